#pragma once
// The attribute classes that containers create. Most code reaches them through IAttribute and
// CAttributes; they are public for code that builds attributes itself.
#include "quarra/io/IAttribute.h"

#include <cstddef>
#include <span>

namespace quarra {

class IVideoDriver;

// Reads one number at `text` and moves `text` past it: an optional '-', then "nan", "inf" or
// "infinity" (any case), or decimal digits, after a '.' fraction digits, and an exponent 'e'
// or 'E' with an optional sign and at least one digit; everything the float texts of the
// attributes are written as reads back to the same float. Nothing is skipped first, so " 5"
// reads as 0. An integer part of more than nine digits wraps as an unsigned 32-bit number.
float scanAttributeNumber(const char*& text);
// Whether a number starts at text as scanAttributeNumber reads one (for skipping separators).
bool startsAttributeNumber(const char* text);

// A fixed count of numbers, held as floats or as 32-bit integers, that reads and writes as
// every numeric type: vectors, colours, rectangles, matrices, quaternions, boxes, planes,
// triangles, segments and plain number lists. Missing components read 0; setters zero every
// number and then fill as many as the value has.
class CNumberListAttribute : public IAttribute {
public:
    // A plain list ("floatlist" or "intlist") of `count` zeros.
    CNumberListAttribute(int32_t count, bool isFloat);

    int32_t getInt() const override;
    float getFloat() const override;
    colorf getColorf() const override;
    color getColor() const override;
    // The numbers separated by ", ": floats as "%g", integers as "%d".
    EngineString getString() const override;
    EngineWString getStringW() const override;
    bool getBool() const override;
    vector3d getVector3d() const override;
    vector4d getVector4d() const override;
    rect getRect() const override;
    quaternion getQuaternion() const override;
    matrix4 getMatrix() const override;
    triangle3d getTriangle() const override;
    vector2d getVector2d() const override;
    vector2di getVector2di() const override;
    vector3di getVector3di() const override;
    vector4di getVector4di() const override;
    line2d getLine2d() const override;
    line2di getLine2di() const override;
    line3d getLine3d() const override;
    line3di getLine3di() const override;
    dimension2di getDimension2di() const override;
    box3d getBox3d() const override;
    plane3d getPlane() const override;

    void setInt(int32_t value) override;
    void setFloat(float value) override;
    // Every character other than a digit or '-' separates numbers; numbers the text does not
    // supply are 0.
    void setString(const char* text) override;
    void setColorf(const colorf& value) override;
    void setColor(const color& value) override;
    void setBool(bool value) override;
    void setVector2d(const vector2d& value) override;
    void setVector3d(const vector3d& value) override;
    void setVector4d(const vector4d& value) override;
    void setRect(const rect& value) override;
    void setQuaternion(const quaternion& value) override;
    void setMatrix(const matrix4& value) override;
    void setTriangle(const triangle3d& value) override;
    void setVector2di(const vector2di& value) override;
    void setVector3di(const vector3di& value) override;
    void setVector4di(const vector4di& value) override;
    void setLine2d(const line2d& value) override;
    void setLine2di(const line2di& value) override;
    void setLine3d(const line3d& value) override;
    void setLine3di(const line3di& value) override;
    void setDimension2di(const dimension2di& value) override;
    void setBox3d(const box3d& value) override;
    void setPlane(const plane3d& value) override;

    E_ATTRIBUTE_TYPE getType() const override { return IsFloat ? EAT_FLOATLIST : EAT_INTLIST; }

    // Every number, converted to the kind asked for.
    std::vector<float> getFloatArray() const;
    std::vector<int32_t> getIntArray() const;
    // Zero every number, then copy as many values as both sides have.
    void setFloatArray(std::span<const float> values);
    void setIntArray(std::span<const int32_t> values);
    bool isNumbers() const { return true; }
    bool isFloat() const { return IsFloat; }
    int32_t getCount() const { return Count; }

protected:
    // Number i (0 past the end) as a float, and truncated toward zero as an integer.
    float numberAt(int32_t i) const;
    int32_t intAt(int32_t i) const;
    void setNumbers(const float* values, size_t n);
    void setNumbers(const int32_t* values, size_t n);

private:
    std::vector<float, EngineAllocator<float>> Floats;
    std::vector<int32_t, EngineAllocator<int32_t>> Ints;
    int32_t Count;
    bool IsFloat;
};

// The colour classes read and write the integer form A | R<<8 | G<<16 | B<<24.
class CColorfAttribute : public CNumberListAttribute {
public:
    explicit CColorfAttribute(const colorf& value);
    int32_t getInt() const override;
    float getFloat() const override;
    void setInt(int32_t value) override;
    void setFloat(float value) override;
    E_ATTRIBUTE_TYPE getType() const override { return EAT_COLORF; }
};

// Its wide text is eight hex digits alpha, red, green, blue ("ffff0000" is opaque red) and
// text is read the same way; its narrow text stays the list of numbers.
class CColorAttribute : public CColorfAttribute {
public:
    explicit CColorAttribute(const color& value);
    EngineWString getStringW() const override;
    void setString(const char* text) override;
    E_ATTRIBUTE_TYPE getType() const override { return EAT_COLOR; }
};

class CVector2dAttribute : public CNumberListAttribute {
public:
    explicit CVector2dAttribute(const vector2d& value);
    matrix4 getMatrix() const override { return matrix4(); }
    E_ATTRIBUTE_TYPE getType() const override { return EAT_VECTOR2D; }
};

// Read as a matrix: the translation by the vector.
class CVector3dAttribute : public CNumberListAttribute {
public:
    explicit CVector3dAttribute(const vector3d& value);
    matrix4 getMatrix() const override;
    E_ATTRIBUTE_TYPE getType() const override { return EAT_VECTOR3D; }
};

// Read as a matrix: the vector in m12..m15.
class CVector4dAttribute : public CNumberListAttribute {
public:
    explicit CVector4dAttribute(const vector4d& value);
    matrix4 getMatrix() const override;
    E_ATTRIBUTE_TYPE getType() const override { return EAT_VECTOR4D; }
};

class CVector2diAttribute : public CNumberListAttribute {
public:
    explicit CVector2diAttribute(const vector2di& value);
    matrix4 getMatrix() const override { return matrix4(); }
    E_ATTRIBUTE_TYPE getType() const override { return EAT_VECTOR2DI; }
};

class CVector3diAttribute : public CNumberListAttribute {
public:
    explicit CVector3diAttribute(const vector3di& value);
    matrix4 getMatrix() const override { return matrix4(); }
    E_ATTRIBUTE_TYPE getType() const override { return EAT_VECTOR3DI; }
};

class CVector4diAttribute : public CNumberListAttribute {
public:
    explicit CVector4diAttribute(const vector4di& value);
    matrix4 getMatrix() const override { return matrix4(); }
    E_ATTRIBUTE_TYPE getType() const override { return EAT_VECTOR4DI; }
};

class CRectAttribute : public CNumberListAttribute {
public:
    explicit CRectAttribute(const rect& value);
    E_ATTRIBUTE_TYPE getType() const override { return EAT_RECT; }
};

// Read as a quaternion: the rotation of its matrix.
class CMatrixAttribute : public CNumberListAttribute {
public:
    explicit CMatrixAttribute(const matrix4& value);
    quaternion getQuaternion() const override;
    E_ATTRIBUTE_TYPE getType() const override { return EAT_MATRIX; }
};

// Read as a matrix: the rotation matrix (identity flag clear).
class CQuaternionAttribute : public CNumberListAttribute {
public:
    explicit CQuaternionAttribute(const quaternion& value);
    matrix4 getMatrix() const override;
    E_ATTRIBUTE_TYPE getType() const override { return EAT_QUATERNION; }
};

class CBox3dAttribute : public CNumberListAttribute {
public:
    explicit CBox3dAttribute(const box3d& value);
    E_ATTRIBUTE_TYPE getType() const override { return EAT_BOX3D; }
};

class CPlaneAttribute : public CNumberListAttribute {
public:
    explicit CPlaneAttribute(const plane3d& value);
    E_ATTRIBUTE_TYPE getType() const override { return EAT_PLANE; }
};

// Read as a plane: the plane through its three points.
class CTriangleAttribute : public CNumberListAttribute {
public:
    explicit CTriangleAttribute(const triangle3d& value);
    plane3d getPlane() const override;
    E_ATTRIBUTE_TYPE getType() const override { return EAT_TRIANGLE; }
};

class CLine2dAttribute : public CNumberListAttribute {
public:
    explicit CLine2dAttribute(const line2d& value);
    E_ATTRIBUTE_TYPE getType() const override { return EAT_LINE2D; }
};

class CLine3dAttribute : public CNumberListAttribute {
public:
    explicit CLine3dAttribute(const line3d& value);
    E_ATTRIBUTE_TYPE getType() const override { return EAT_LINE3D; }
};

class CIntAttribute : public IAttribute {
public:
    explicit CIntAttribute(int32_t value) : Value(value) {}
    int32_t getInt() const override { return Value; }
    float getFloat() const override { return float(Value); }
    bool getBool() const override { return Value != 0; }
    EngineString getString() const override;
    EngineWString getStringW() const override;
    void setInt(int32_t value) override { Value = value; }
    void setFloat(float value) override;
    void setBool(bool value) override { Value = value ? 1 : 0; }
    // The C library's atoi: leading spaces and a sign, up to the first non-digit.
    void setString(const char* text) override;
    E_ATTRIBUTE_TYPE getType() const override { return EAT_INT; }

private:
    int32_t Value;
};

class CFloatAttribute : public IAttribute {
public:
    explicit CFloatAttribute(float value) : Value(value) {}
    int32_t getInt() const override;
    float getFloat() const override { return Value; }
    bool getBool() const override { return Value != 0; }
    // "%g".
    EngineString getString() const override;
    EngineWString getStringW() const override;
    void setInt(int32_t value) override { Value = float(value); }
    void setFloat(float value) override { Value = value; }
    void setBool(bool value) override { Value = value ? 1.0f : 0.0f; }
    // The number scanner from the first character.
    void setString(const char* text) override;
    E_ATTRIBUTE_TYPE getType() const override { return EAT_FLOAT; }

private:
    float Value;
};

class CBoolAttribute : public IAttribute {
public:
    explicit CBoolAttribute(bool value) : Value(value) {}
    int32_t getInt() const override { return Value ? 1 : 0; }
    float getFloat() const override { return Value ? 1.0f : 0.0f; }
    bool getBool() const override { return Value; }
    EngineString getString() const override;
    EngineWString getStringW() const override;
    void setInt(int32_t value) override { Value = value != 0; }
    void setFloat(float value) override { Value = value != 0; }
    void setBool(bool value) override { Value = value; }
    // True only for exactly "true".
    void setString(const char* text) override;
    E_ATTRIBUTE_TYPE getType() const override { return EAT_BOOL; }

private:
    bool Value;
};

// Narrow or wide text, kept in the width it was created with; reads convert (narrowing keeps
// the low eight bits of each character, widening zero-extends each byte).
class CStringAttribute : public IAttribute {
public:
    CStringAttribute(const char* text);
    CStringAttribute(const wchar_t* text);

    int32_t getInt() const override;
    float getFloat() const override;
    // True for "true" in any case.
    bool getBool() const override;
    EngineString getString() const override;
    EngineWString getStringW() const override;
    // Decodes hex pairs into the zeroed buffer, up to length bytes or the end of the text.
    void getBinary(void* buffer, int32_t length) const override;
    void setInt(int32_t value) override;
    void setFloat(float value) override;
    void setBool(bool value) override;
    void setString(const char* text) override;
    void setStringW(const wchar_t* text) override;
    // Two lower-case hex digits per byte, high nibble first.
    void setBinary(const void* data, int32_t length) override;
    E_ATTRIBUTE_TYPE getType() const override { return EAT_STRING; }

    bool isWide() const { return IsWide; }

private:
    EngineString Text;
    EngineWString WideText;
    bool IsWide;
};

// Bytes held as their hex text.
class CBinaryAttribute : public CStringAttribute {
public:
    CBinaryAttribute(const void* data, int32_t length);
    E_ATTRIBUTE_TYPE getType() const override { return EAT_BINARY; }
};

// A current literal and the list of literals it is meant to be one of (not checked).
class CEnumAttribute : public IAttribute {
public:
    CEnumAttribute(const char* literal, const char* const* literals);

    // The current literal's position in the list, ignoring case; -1 when it is not there.
    int32_t getInt() const override;
    float getFloat() const override { return float(getInt()); }
    bool getBool() const override { return getInt() != 0; }
    EngineString getString() const override { return Literal; }
    EngineWString getStringW() const override;
    const char* getEnum() const override { return Literal.c_str(); }
    // The literal at that position, the empty literal outside the list.
    void setInt(int32_t value) override;
    void setFloat(float value) override;
    void setString(const char* text) override;
    // Adds the literals to the list (those held stay), then sets the literal.
    void setEnum(const char* literal, const char* const* literals) override;
    E_ATTRIBUTE_TYPE getType() const override { return EAT_ENUM; }

    const EngineStringArray& getLiterals() const { return Literals; }

private:
    EngineString Literal;
    EngineStringArray Literals;
};

// A list of wide texts; it has no text form of its own.
class CStringWArrayAttribute : public IAttribute {
public:
    explicit CStringWArrayAttribute(const EngineWStringArray& list) : List(list) {}
    EngineWStringArray getArray() const override { return List; }
    void setArray(const EngineWStringArray& list) override { List = list; }
    E_ATTRIBUTE_TYPE getType() const override { return EAT_STRINGWARRAY; }

private:
    EngineWStringArray List;
};

// A counted texture with the driver whose texture manager names and finds it. The text is the
// manager's file name of the texture ("<null>" when it has none), ';' and the texture's name.
class CTextureAttribute : public IAttribute {
public:
    CTextureAttribute(ITexture* texture, IVideoDriver* driver);
    ~CTextureAttribute() override;

    bool getBool() const override;
    EngineString getString() const override;
    EngineWString getStringW() const override;
    RefPtr<ITexture> getTexture() const override;
    // The text splits at its first ';' into file name and texture name (without one, both are
    // the whole text); the manager's answer, possibly null, becomes the texture. A null or
    // empty text holds no texture.
    void setString(const char* text) override;
    void setTexture(ITexture* texture) override;
    E_ATTRIBUTE_TYPE getType() const override { return EAT_TEXTURE; }

    // The text into the caller's buffer of `size` bytes, truncated and terminated.
    void getString(char* buffer, size_t size) const;

protected:
    // The two calls into the driver's texture manager.
    virtual const char* getTextureFileName(ITexture* texture) const;
    virtual RefPtr<ITexture> findTexture(const char* fileName, const char* textureName) const;
    IVideoDriver* getDriver() const;

private:
    RefPtr<ITexture> Texture;
    RefPtr<IVideoDriver> Driver;
};

// A counted light. Its narrow text is always "light", its wide text "light" only while it
// holds one; no text sets it.
class CLightAttribute : public IAttribute {
public:
    CLightAttribute(CLight* light, IVideoDriver* driver);
    ~CLightAttribute() override;

    bool getBool() const override;
    EngineString getString() const override;
    EngineWString getStringW() const override;
    RefPtr<CLight> getLight() const override;
    void setLight(CLight* light) override;
    E_ATTRIBUTE_TYPE getType() const override { return EAT_LIGHT; }

    // "light" (the empty text without a light) into the caller's buffer of `size` bytes.
    void getString(char* buffer, size_t size) const;

private:
    RefPtr<CLight> Light;
    RefPtr<IVideoDriver> Driver;
};

// A pointer-sized value, as text "0x" and its hex digits (all of them, on 64-bit as well).
// It has no wide text, so attribute files never carry one.
class CUserPointerAttribute : public IAttribute {
public:
    explicit CUserPointerAttribute(void* value) : Value(value) {}
    // The low 32 bits.
    int32_t getInt() const override;
    bool getBool() const override { return Value != nullptr; }
    EngineString getString() const override;
    void* getUserPointer() const override { return Value; }
    // Reads "0x" and hex digits; other texts leave the value.
    void setString(const char* text) override;
    void setUserPointer(void* value) override { Value = value; }
    E_ATTRIBUTE_TYPE getType() const override { return EAT_USER_POINTER; }

    void getString(char* buffer, size_t size) const;

private:
    void* Value;
};

} // namespace quarra
