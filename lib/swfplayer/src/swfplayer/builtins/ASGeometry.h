#pragma once
// The geometry and colour classes scripts reach as flash.geom (Point, Matrix, Transform,
// ColorTransform), the flash package that holds them with its Events.MouseEvent constant, and
// the older global Color class. Transform and Color act on a display character through a weak
// link: once the character is gone they change nothing.
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/ASValue.h"

#include <cstdint>

namespace swfplayer {

class DisplayCharacter;

// A number as the 32-bit float these classes store: NaN and values beyond the largest finite
// float become 0.
float swf_clamped_float(double value);

// A plain object answering the is-a test for one more class id (the package's event objects).
class ASTaggedObject : public ASObject {
public:
    ASTaggedObject(SwfPlayer* player, int32_t classId) : ASObject(player), classId_(classId) {}
    bool isA(int32_t classId) const override { return classId == classId_ || ASObject::isA(classId); }

private:
    int32_t classId_;
};

class Point : public ASObject {
public:
    Point(SwfPlayer* player, float x, float y);

    bool isA(int32_t classId) const override { return classId == CLASS_POINT || ASObject::isA(classId); }
    // x, y and length, the names compared without case.
    bool getMember(const SwfString& name, ASValue* result) override;
    bool setMember(const SwfString& name, const ASValue& value) override;

    float x;
    float y;
};

class Matrix : public ASObject {
public:
    // A copy of the matrix, or the identity.
    Matrix(SwfPlayer* player, const SwfMatrix* matrix);

    bool isA(int32_t classId) const override { return classId == CLASS_MATRIX || ASObject::isA(classId); }
    // r applied after this matrix, every element clamped.
    void applyAfter(const SwfMatrix& r);

    SwfMatrix matrix;
};

class ColorTransform : public ASObject {
public:
    // A copy of the colour transform, or the identity.
    ColorTransform(SwfPlayer* player, const SwfCxform* cxform);

    bool isA(int32_t classId) const override {
        return classId == CLASS_COLOR_TRANSFORM || ASObject::isA(classId);
    }
    // The multipliers and offsets by name (without case); rgb is write-only and reads as
    // undefined.
    bool getMember(const SwfString& name, ASValue* result) override;
    bool setMember(const SwfString& name, const ASValue& value) override;

    SwfCxform cxform;
};

class Transform : public ASObject {
public:
    // Copies of the character's colour transform and matrix and their world forms, stored as
    // hidden members; a 3D movie clip also gets _z, _xrotation and _yrotation.
    Transform(SwfPlayer* player, DisplayCharacter* character);
    ~Transform() override;

    bool isA(int32_t classId) const override { return classId == CLASS_TRANSFORM || ASObject::isA(classId); }
    // matrix and colorTransform take only objects of their class and change the character;
    // the concatenated forms are read-only.
    bool setMember(const SwfString& name, const ASValue& value) override;
    // concatenatedColorTransform is refreshed from the character's world colour first.
    bool getMember(const SwfString& name, ASValue* result) override;

    DisplayCharacter* target() const;

private:
    SwfWeakPtr<DisplayCharacter> target_;
};

class Color : public ASObject {
public:
    Color(SwfPlayer* player, DisplayCharacter* character);
    ~Color() override;

    bool isA(int32_t classId) const override { return classId == CLASS_COLOR || ASObject::isA(classId); }
    // The character while it lives (a dead link is dropped).
    DisplayCharacter* target();

private:
    SwfWeakPtr<DisplayCharacter> target_;
};

// The flash package: geom with the four constructors, Events with MouseEvent.CLICK.
ASValue createFlashPackage(SwfPlayer* player);

void as_global_point_ctor(const NativeCallInfo& fn);
void as_global_matrix_ctor(const NativeCallInfo& fn);
void as_global_transform_ctor(const NativeCallInfo& fn);
void as_global_color_transform_ctor(const NativeCallInfo& fn);
// new Color(clip): undefined unless given exactly one display character.
void as_global_color_ctor(const NativeCallInfo& fn);

} // namespace swfplayer
