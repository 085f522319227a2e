#pragma once
#include "quarra/io/IAttribute.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarra {

class IVideoDriver;

// A named group of attributes and sub-groups. The parent owns its sub-groups; the parent
// pointer is plain.
class CAttributeGroup : public IRefCounted {
public:
    CAttributeGroup() = default;
    CAttributeGroup(const char* name, CAttributeGroup* parent) : Name(name ? name : ""), Parent(parent) {}
    ~CAttributeGroup() override;

    // Releases every attribute and, without recursion however deep the tree, every sub-group.
    void clear();

    EngineString Name;
    std::vector<RefPtr<IAttribute>, EngineAllocator<RefPtr<IAttribute>>> Attributes;
    std::vector<RefPtr<CAttributeGroup>, EngineAllocator<RefPtr<CAttributeGroup>>> SubGroups;
    CAttributeGroup* Parent = nullptr;
};

// The engine's named property bag: typed values addressed by name or position in a tree of
// named groups. Every operation works on the current group only; names are compared exactly
// and may repeat (lookups find the first). Reads of missing names or positions give fixed
// defaults, sets by position outside the list do nothing, sets by name create. One thread at a
// time.
//
// For each value type T there are six operations: addT (value), addT (wide text, set on the
// new attribute), setT by name (creates when absent), getT by name, getT by position, setT by
// position.
class CAttributes : public IRefCounted {
public:
    // The driver (may be null) is what texture and light attributes hold on to.
    explicit CAttributes(IVideoDriver* driver = nullptr);
    ~CAttributes() override;

    virtual int32_t getAttributeCount() const;
    // Null outside the list.
    virtual const char* getAttributeName(int32_t index) const;
    // EAT_UNKNOWN (29) and "unknown" for a missing attribute.
    virtual E_ATTRIBUTE_TYPE getAttributeType(const char* name) const;
    virtual E_ATTRIBUTE_TYPE getAttributeType(int32_t index) const;
    virtual const wchar_t* getAttributeTypeName(const char* name) const;
    virtual const wchar_t* getAttributeTypeName(int32_t index) const;
    virtual bool existsAttribute(const char* name) const;
    // The position of the first attribute of that name, or -1.
    virtual int32_t findAttribute(const char* name) const;
    // Empties the whole tree (not just the current group) and makes the root current.
    virtual void clear();

    // Finds or creates the sub-group of the current group with that name and makes it current.
    virtual void beginGroup(const char* name);
    // The group name followed by the number ("Material", 3 gives "Material3").
    virtual void beginGroup(const char* name, int32_t number);
    // "group" followed by the number.
    virtual void beginGroup(int32_t number);
    // Back to the parent; ignored at the root.
    virtual void endGroup();
    virtual int32_t getGroupCount() const;
    // Makes that sub-group current; ignored outside the sub-group list.
    virtual void enterGroup(int32_t index);
    // Empty for the root.
    virtual const char* getGroupName() const;

#define QUARRA_ATTRIBUTE_OPERATIONS(Name, Type, Param)                                        \
    virtual void add##Name(const char* name, Param value, bool readOnly = false);              \
    virtual void add##Name(const char* name, const wchar_t* text, bool readOnly = false);      \
    virtual void set##Name(const char* name, Param value);                                     \
    virtual Type get##Name(const char* name) const;                                            \
    virtual Type get##Name(int32_t index) const;                                               \
    virtual void set##Name(int32_t index, Param value);

    // 0 when absent.
    QUARRA_ATTRIBUTE_OPERATIONS(Int, int32_t, int32_t)
    // 0 when absent.
    QUARRA_ATTRIBUTE_OPERATIONS(Float, float, float)

    // Narrow and wide texts. A null text given to setString or setStringW by name removes the
    // first attribute of that name (or nothing); addString with null stores the empty text.
    // The buffer forms copy at most size - 1 characters and always terminate (empty when
    // absent).
    virtual void addString(const char* name, const char* text, bool readOnly = false);
    virtual void setString(const char* name, const char* text);
    virtual EngineString getString(const char* name) const;
    virtual void getString(const char* name, char* buffer, size_t size) const;
    virtual EngineString getString(int32_t index) const;
    virtual void setString(int32_t index, const char* text);
    // Attributes made from wide text keep it wide.
    virtual void addStringW(const char* name, const wchar_t* text, bool readOnly = false);
    virtual void setStringW(const char* name, const wchar_t* text);
    virtual EngineWString getStringW(const char* name) const;
    virtual void getStringW(const char* name, wchar_t* buffer, size_t size) const;
    virtual EngineWString getStringW(int32_t index) const;
    virtual void setStringW(int32_t index, const wchar_t* text);

    // Bytes kept as lower-case hex text. Reads of a missing attribute leave the buffer as it is.
    virtual void addBinary(const char* name, const void* data, int32_t length, bool readOnly = false);
    virtual void addBinary(const char* name, const wchar_t* text, bool readOnly = false);
    virtual void setBinary(const char* name, const void* data, int32_t length);
    virtual void getBinary(const char* name, void* buffer, int32_t length) const;
    virtual void getBinary(int32_t index, void* buffer, int32_t length) const;
    virtual void setBinary(int32_t index, const void* data, int32_t length);

    // Lists of wide texts, copied in and out; empty when absent.
    virtual void addArray(const char* name, const EngineWStringArray& list, bool readOnly = false);
    virtual void setArray(const char* name, const EngineWStringArray& list);
    virtual EngineWStringArray getArray(const char* name) const;
    virtual EngineWStringArray getArray(int32_t index) const;
    virtual void setArray(int32_t index, const EngineWStringArray& list);

    // false when absent.
    QUARRA_ATTRIBUTE_OPERATIONS(Bool, bool, bool)

    // Enumerations: literals is a null-terminated array of texts, or null. getEnumLiteral gives
    // null when absent; getEnumIndex gives the position of the current literal in the caller's
    // array (exact comparison), -1 when absent, without an array or not found. getEnumLiterals
    // copies an enumeration's own literals and leaves the list alone for other attributes.
    virtual void addEnum(const char* name, const char* literal, const char* const* literals, bool readOnly = false);
    virtual void addEnum(const char* name, int32_t index, const char* const* literals, bool readOnly = false);
    virtual void setEnum(const char* name, const char* literal, const char* const* literals);
    virtual const char* getEnumLiteral(const char* name) const;
    virtual int32_t getEnumIndex(const char* name, const char* const* literals) const;
    virtual int32_t getEnumIndex(int32_t index, const char* const* literals) const;
    virtual const char* getEnumLiteral(int32_t index) const;
    virtual void getEnumLiterals(const char* name, EngineStringArray& list) const;
    virtual void getEnumLiterals(int32_t index, EngineStringArray& list) const;
    virtual void setEnum(int32_t index, const char* literal, const char* const* literals);

    // Transparent black (0x00000000) when absent.
    QUARRA_ATTRIBUTE_OPERATIONS(Color, color, const color&)
    // (0, 0, 0, 1) when absent.
    QUARRA_ATTRIBUTE_OPERATIONS(Colorf, colorf, const colorf&)
    // Zeros when absent.
    QUARRA_ATTRIBUTE_OPERATIONS(Vector2di, vector2di, const vector2di&)
    QUARRA_ATTRIBUTE_OPERATIONS(Vector3di, vector3di, const vector3di&)
    QUARRA_ATTRIBUTE_OPERATIONS(Vector4di, vector4di, const vector4di&)
    QUARRA_ATTRIBUTE_OPERATIONS(Vector2d, vector2d, const vector2d&)
    QUARRA_ATTRIBUTE_OPERATIONS(Vector3d, vector3d, const vector3d&)
    QUARRA_ATTRIBUTE_OPERATIONS(Vector4d, vector4d, const vector4d&)
    QUARRA_ATTRIBUTE_OPERATIONS(Rect, rect, const rect&)
    // The identity with its flag set when absent.
    QUARRA_ATTRIBUTE_OPERATIONS(Matrix, matrix4, const matrix4&)
    // (0, 1, 0, 0) when absent: not the identity.
    QUARRA_ATTRIBUTE_OPERATIONS(Quaternion, quaternion, const quaternion&)
    // All six components 0 when absent: not the empty box.
    QUARRA_ATTRIBUTE_OPERATIONS(Box3d, box3d, const box3d&)
    // Normal (0, 1, 0), distance -0.0 when absent.
    QUARRA_ATTRIBUTE_OPERATIONS(Plane, plane3d, const plane3d&)
    // All components 0 when absent.
    QUARRA_ATTRIBUTE_OPERATIONS(Triangle, triangle3d, const triangle3d&)
    QUARRA_ATTRIBUTE_OPERATIONS(Line2d, line2d, const line2d&)
    QUARRA_ATTRIBUTE_OPERATIONS(Line3d, line3d, const line3d&)
    // Counted references; null when absent. Texture texts are looked up through the driver's
    // texture manager.
    QUARRA_ATTRIBUTE_OPERATIONS(Texture, RefPtr<ITexture>, ITexture*)
    QUARRA_ATTRIBUTE_OPERATIONS(Light, RefPtr<CLight>, CLight*)
    // Null when absent.
    QUARRA_ATTRIBUTE_OPERATIONS(UserPointer, void*, void*)

#undef QUARRA_ATTRIBUTE_OPERATIONS

    IVideoDriver* getDriver() const { return Driver.get(); }

private:
    IAttribute* find(const char* name) const;
    int32_t indexOf(const char* name) const;
    IAttribute* at(int32_t index) const;
    // Names the attribute, marks it and appends it to the current group.
    IAttribute* append(IAttribute* attribute, const char* name, bool readOnly);
    // Removes the first attribute of that name from the current group.
    void remove(const char* name);

    CAttributeGroup Root;
    CAttributeGroup* Current = &Root;
    // Members go in reverse order: the driver reference is dropped before the tree.
    RefPtr<IVideoDriver> Driver;
};

} // namespace quarra
