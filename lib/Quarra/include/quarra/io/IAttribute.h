#pragma once
#include "quarra/core/Color.h"
#include "quarra/core/EngineString.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/Quaternion.h"
#include "quarra/core/Vector.h"

#include <cstdint>
#include <vector>

namespace quarra {

class CLight;
class ITexture;

using EngineStringArray = std::vector<EngineString, EngineAllocator<EngineString>>;
using EngineWStringArray = std::vector<EngineWString, EngineAllocator<EngineWString>>;

// The value types an attribute holds; the type names are what getTypeName answers and what
// attribute blocks in XML use as element names.
enum E_ATTRIBUTE_TYPE : int32_t {
    EAT_INT = 0,          // "int"
    EAT_FLOAT = 1,        // "float"
    EAT_STRING = 2,       // "string"
    EAT_BOOL = 3,         // "bool"
    EAT_ENUM = 4,         // "enum"
    EAT_COLOR = 5,        // "color"
    EAT_COLORF = 6,       // "colorf"
    EAT_VECTOR2D = 7,     // "vector2d"
    EAT_VECTOR3D = 8,     // "vector3d"
    EAT_VECTOR4D = 9,     // "vector4d"
    EAT_VECTOR2DI = 10,   // "vector2di"
    EAT_VECTOR3DI = 11,   // "vector3di"
    EAT_VECTOR4DI = 12,   // "vector4di"
    EAT_RECT = 13,        // "rect"
    EAT_MATRIX = 14,      // "matrix"
    EAT_QUATERNION = 15,  // "quaternion"
    EAT_BOX3D = 16,       // "box3d"
    EAT_PLANE = 17,       // "plane"
    EAT_TRIANGLE = 18,    // "triangle"
    EAT_LINE2D = 19,      // "line2d"
    EAT_LINE3D = 20,      // "line3d"
    EAT_STRINGWARRAY = 21, // "stringwarray"
    EAT_FLOATLIST = 22,   // "floatlist"
    EAT_INTLIST = 23,     // "intlist"
    EAT_BINARY = 24,      // "binary"
    EAT_TEXTURE = 25,     // "texture"
    EAT_LIGHT = 26,       // "light"
    EAT_USER_POINTER = 27, // "userPointer"
    // What a container answers for an attribute it does not have ("unknown").
    EAT_UNKNOWN = 29
};

// The type name of a type id; "unknown" for ids without a type.
const wchar_t* getAttributeTypeName(int32_t type);

// Integer forms of a 2D segment, a 3D segment and a size that attributes can carry.
struct line2di {
    vector2di start{0, 0};
    vector2di end{1, 1};
    constexpr bool operator==(const line2di& o) const = default;
};
struct line3di {
    vector3di start{0, 0, 0};
    vector3di end{1, 1, 1};
    constexpr bool operator==(const line3di& o) const = default;
};
struct dimension2di {
    int32_t Width = 0, Height = 0;
    constexpr bool operator==(const dimension2di& o) const = default;
};

// A named value in an attribute container. Every value can be read and written as every
// type: each class answers the types its value converts to and inherits the fallbacks below
// for the rest (reads give a fixed value, writes are ignored).
class IAttribute : public IRefCounted {
public:
    virtual int32_t getInt() const { return 0; }
    virtual float getFloat() const { return 0.0f; }
    virtual colorf getColorf() const { return colorf(1, 1, 1, 1); }
    virtual color getColor() const { return color(255, 255, 255, 255); }
    // The narrowed wide text unless the class says otherwise.
    virtual EngineString getString() const;
    virtual EngineWString getStringW() const { return EngineWString(); }
    virtual EngineWStringArray getArray() const { return EngineWStringArray(); }
    virtual bool getBool() const { return false; }
    // Leaves the buffer untouched unless the class holds bytes.
    virtual void getBinary(void* buffer, int32_t length) const {
        (void)buffer;
        (void)length;
    }
    virtual vector3d getVector3d() const { return vector3d(); }
    virtual vector4d getVector4d() const { return vector4d(); }
    virtual rect getRect() const { return rect(); }
    virtual quaternion getQuaternion() const { return quaternion(0, 0, 0, 1); }
    virtual matrix4 getMatrix() const { return matrix4(); }
    virtual triangle3d getTriangle() const { return triangle3d(); }
    virtual vector2d getVector2d() const { return vector2d(); }
    virtual vector2di getVector2di() const { return vector2di(); }
    virtual vector3di getVector3di() const { return vector3di(); }
    virtual vector4di getVector4di() const { return vector4di(); }
    virtual line2d getLine2d() const { return line2d(); }
    virtual line2di getLine2di() const { return line2di(); }
    virtual line3d getLine3d() const { return line3d(); }
    virtual line3di getLine3di() const { return line3di(); }
    virtual dimension2di getDimension2di() const { return dimension2di(); }
    // The empty box.
    virtual box3d getBox3d() const { return box3d(); }
    virtual plane3d getPlane() const { return plane3d(); }
    virtual RefPtr<ITexture> getTexture() const;
    virtual RefPtr<CLight> getLight() const;
    virtual const char* getEnum() const { return nullptr; }
    virtual void* getUserPointer() const { return nullptr; }

    virtual void setInt(int32_t value) { (void)value; }
    virtual void setFloat(float value) { (void)value; }
    virtual void setString(const char* text) { (void)text; }
    // Narrows the text (low eight bits of each character) and sets it as narrow text.
    virtual void setStringW(const wchar_t* text);
    virtual void setArray(const EngineWStringArray& list) { (void)list; }
    virtual void setColorf(const colorf& value) { (void)value; }
    virtual void setColor(const color& value) { (void)value; }
    virtual void setBool(bool value) { (void)value; }
    virtual void setBinary(const void* data, int32_t length) {
        (void)data;
        (void)length;
    }
    virtual void setVector2d(const vector2d& value) { (void)value; }
    virtual void setVector3d(const vector3d& value) { (void)value; }
    virtual void setVector4d(const vector4d& value) { (void)value; }
    virtual void setRect(const rect& value) { (void)value; }
    virtual void setQuaternion(const quaternion& value) { (void)value; }
    virtual void setMatrix(const matrix4& value) { (void)value; }
    virtual void setTriangle(const triangle3d& value) { (void)value; }
    virtual void setVector2di(const vector2di& value) { (void)value; }
    virtual void setVector3di(const vector3di& value) { (void)value; }
    virtual void setVector4di(const vector4di& value) { (void)value; }
    virtual void setLine2d(const line2d& value) { (void)value; }
    virtual void setLine2di(const line2di& value) { (void)value; }
    virtual void setLine3d(const line3d& value) { (void)value; }
    virtual void setLine3di(const line3di& value) { (void)value; }
    virtual void setDimension2di(const dimension2di& value) { (void)value; }
    virtual void setBox3d(const box3d& value) { (void)value; }
    virtual void setPlane(const plane3d& value) { (void)value; }
    virtual void setUserPointer(void* value) { (void)value; }
    // literals: a null-terminated array of zero-terminated texts, or null.
    virtual void setEnum(const char* literal, const char* const* literals) {
        (void)literal;
        (void)literals;
    }
    virtual void setTexture(ITexture* texture) { (void)texture; }
    virtual void setLight(CLight* light) { (void)light; }

    virtual E_ATTRIBUTE_TYPE getType() const = 0;
    virtual const wchar_t* getTypeName() const { return getAttributeTypeName(getType()); }

    EngineString Name;
    // Given when the attribute is added; kept for the owner, never interpreted here.
    bool IsReadOnly = false;
};

} // namespace quarra
