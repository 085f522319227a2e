/*
 * Gives scripts the Point, Matrix, ColorTransform, Transform and Color objects, plus the `flash`
 * object that holds the constructors of the first four. The native methods check `this` and their
 * object arguments by class id and do nothing when these don't fit. Point, Matrix and
 * ColorTransform hold plain values of their own, so changing one does not alter a character on the
 * display. Changes reach a character when a script assigns a Transform's matrix or colorTransform,
 * or calls one of Color's setters; both objects act on the character they were made for.
 */
#include "swfplayer/builtins/ASGeometry.h"

#include "swfplayer/base/SwfHash.h"
#include "swfplayer/base/SwfUtf8.h"
#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/Globals.h"

#include <cfloat>
#include <cmath>

namespace swfplayer {

// Out-of-range input becomes 0, not the nearest limit: 1e39, an infinity and NaN all give 0. The
// range test comes before the cast because converting a double beyond float's range is undefined
// in C++.
float swf_clamped_float(double value) {
    if (std::isnan(value) || value > FLT_MAX || value < -FLT_MAX) return 0.0f;
    return float(value);
}

namespace {

// The calling environment's player comes first, then that of `this`. With neither the answer is
// null, which callers hand on to the objects they create.
SwfPlayer* playerOf(const NativeCallInfo& fn) {
    if (fn.environment) return fn.environment->getPlayer();
    return fn.thisObject ? fn.thisObject->getPlayer() : nullptr;
}

// T and classId must name the same class: the cast relies wholly on the isA test, and the compiler
// cannot check that the two agree.
template <typename T>
T* thisAs(const NativeCallInfo& fn, int32_t classId) {
    ASObject* object = fn.thisObject;
    return object && object->isA(classId) ? static_cast<T*>(object) : nullptr;
}

// A missing argument, a value that is no object and an object of another class all give null, so
// callers need a single test.
template <typename T>
T* argAs(const NativeCallInfo& fn, int32_t n, int32_t classId) {
    if (fn.argCount <= n) return nullptr;
    ASObject* object = fn.arg(n).getObject();
    return object && object->isA(classId) ? static_cast<T*>(object) : nullptr;
}

void setResult(const NativeCallInfo& fn, ASObject* object) {
    if (fn.result) fn.result->setObject(object);
}

bool nameIs(const SwfString& name, const char* text) {
    return swf_stricmp(name.c_str(), text) == 0;
}

// --- Point -----------------------------------------------------------------------------------

void point_add_or_subtract(const NativeCallInfo& fn, float sign) {
    Point* self = thisAs<Point>(fn, CLASS_POINT);
    Point* other = argAs<Point>(fn, 0, CLASS_POINT);
    if (!self || !other) return;
    // The answer is a new point and neither operand changes: (5, 7) minus (2, 3), with sign -1,
    // gives (3, 4).
    SwfPtr<Point> sum(new Point(playerOf(fn), self->x + sign * other->x, self->y + sign * other->y));
    setResult(fn, sum.get());
}

void point_add(const NativeCallInfo& fn) { point_add_or_subtract(fn, 1.0f); }
void point_subtract(const NativeCallInfo& fn) { point_add_or_subtract(fn, -1.0f); }

// Changes the point in place and sets no result. Normalizing (3, 4) to 10 has a scale of 10 / 5 =
// 2 and gives (6, 8); a negative length also turns the point to the opposite direction.
void point_normalize(const NativeCallInfo& fn) {
    Point* self = thisAs<Point>(fn, CLASS_POINT);
    if (!self || fn.argCount < 1) return;
    const float length = float(fn.arg(0).toNumber());
    // A length of 0 leaves the point as it was instead of collapsing it to the origin.
    if (length == 0.0f) return;
    // A zero point divides by zero here and holds non-finite values after, as it should.
    const float scale = length / std::sqrt(self->x * self->x + self->y * self->y);
    self->x *= scale;
    self->y *= scale;
}

// --- Matrix ----------------------------------------------------------------------------------

void matrix_translate(const NativeCallInfo& fn) {
    Matrix* self = thisAs<Matrix>(fn, CLASS_MATRIX);
    if (!self || fn.argCount < 2) return;
    const float dx = swf_clamped_float(fn.arg(0).toNumber());
    const float dy = swf_clamped_float(fn.arg(1).toNumber());
    // Added as doubles so that a sum beyond float's range is still finite when swf_clamped_float
    // tests it; such a sum resets the offset to 0.
    self->matrix.tx = swf_clamped_float(double(self->matrix.tx) + dx);
    self->matrix.ty = swf_clamped_float(double(self->matrix.ty) + dy);
}

void matrix_rotate(const NativeCallInfo& fn) {
    Matrix* self = thisAs<Matrix>(fn, CLASS_MATRIX);
    if (!self || fn.argCount < 1) return;
    // The angle is in radians. A quarter turn has cosine 0 and sine 1, so the rows used by
    // transformPoint take (1, 0) to (0, 1).
    const float angle = float(fn.arg(0).toNumber());
    SwfMatrix r;
    r.a = std::cos(angle);
    r.b = -std::sin(angle);
    r.c = std::sin(angle);
    r.d = std::cos(angle);
    self->applyAfter(r);
}

void matrix_scale(const NativeCallInfo& fn) {
    Matrix* self = thisAs<Matrix>(fn, CLASS_MATRIX);
    if (!self || fn.argCount < 2) return;
    // Only the diagonal is set; the other terms keep what a default SwfMatrix holds. Since
    // applyAfter also multiplies the existing offset, scaling by 2 turns a tx of 10 into 20.
    SwfMatrix r;
    r.a = float(fn.arg(0).toNumber());
    r.d = float(fn.arg(1).toNumber());
    self->applyAfter(r);
}

void matrix_concat(const NativeCallInfo& fn) {
    Matrix* self = thisAs<Matrix>(fn, CLASS_MATRIX);
    Matrix* other = argAs<Matrix>(fn, 0, CLASS_MATRIX);
    if (!self || !other) return;
    // Copied because a script may pass the matrix to itself, and applyAfter would then overwrite
    // the terms of r while still reading them.
    const SwfMatrix r = other->matrix;
    self->applyAfter(r);
}

// Copies the matrix values only; members a script has stored on the original are not carried over.
void matrix_clone(const NativeCallInfo& fn) {
    Matrix* self = thisAs<Matrix>(fn, CLASS_MATRIX);
    if (!self) return;
    SwfPtr<Matrix> copy(new Matrix(playerOf(fn), &self->matrix));
    setResult(fn, copy.get());
}

void matrix_invert(const NativeCallInfo& fn) {
    Matrix* self = thisAs<Matrix>(fn, CLASS_MATRIX);
    if (!self) return;
    // The inverse is written over self->matrix, so its source has to be a separate copy.
    const SwfMatrix m = self->matrix;
    self->matrix.setInverse(m);
}

void matrix_transform_point(const NativeCallInfo& fn) {
    Matrix* self = thisAs<Matrix>(fn, CLASS_MATRIX);
    Point* p = argAs<Point>(fn, 0, CLASS_POINT);
    if (!self || !p) return;
    // The rows are (a, b, tx) for x and (c, d, ty) for y. With a = d = 2, b = c = 0, tx = 10 and
    // ty = 0, the point (3, 4) becomes (16, 8). The point passed in is left alone.
    const SwfMatrix& m = self->matrix;
    SwfPtr<Point> out(new Point(playerOf(fn), m.a * p->x + m.b * p->y + m.tx, m.c * p->x + m.d * p->y + m.ty));
    setResult(fn, out.get());
}

// --- ColorTransform member names -------------------------------------------------------------

enum ColorMember : int32_t {
    // The order matters: colorMemberField turns these numbers into channel indices by subtraction,
    // and kNames must list its names in the same sequence. A value added between the multipliers
    // or offsets would shift the channels after it.
    RED_MULTIPLIER = 1,
    GREEN_MULTIPLIER,
    BLUE_MULTIPLIER,
    ALPHA_MULTIPLIER,
    RED_OFFSET,
    GREEN_OFFSET,
    BLUE_OFFSET,
    ALPHA_OFFSET,
    // Stands for the colour as a whole and not for a single float, so colorMemberField gives null
    // for it and the callers handle it themselves.
    RGB,
    NOT_A_MEMBER,
};

int32_t colorMemberNumber(const SwfString& name) {
    // Built on the first lookup and kept from then on. The key traits ignore letter case, so
    // "REDOFFSET" finds the same number as "redOffset".
    static const SwfHash<SwfString, int32_t, SwfStringNoCaseTraits>* table = [] {
        static SwfHash<SwfString, int32_t, SwfStringNoCaseTraits> names;
        static const char* const kNames[] = {"redMultiplier", "greenMultiplier", "blueMultiplier",
                                             "alphaMultiplier", "redOffset",     "greenOffset",
                                             "blueOffset",     "alphaOffset",    "rgb"};
        // Numbers follow the position in kNames: "greenOffset" is the sixth name and gets 6, which
        // is GREEN_OFFSET.
        int32_t number = RED_MULTIPLIER;
        for (const char* n : kNames) names.add(SwfString(n), number++);
        return &names;
    }();
    const int32_t* found = table->find(name);
    return found ? *found : NOT_A_MEMBER;
}

// The float a member number names: channel (0 red ... 3 alpha) and 0 multiplier, 1 offset.
float* colorMemberField(SwfCxform& cxform, int32_t number) {
    // GREEN_OFFSET, 6, fails this test and passes the next, giving m[6 - 5][1], the green offset.
    // The pointer leads into the caller's cxform and must not outlive it.
    if (number >= RED_MULTIPLIER && number <= ALPHA_MULTIPLIER) return &cxform.m[number - RED_MULTIPLIER][0];
    if (number >= RED_OFFSET && number <= ALPHA_OFFSET) return &cxform.m[number - RED_OFFSET][1];
    return nullptr;
}

// The eight values of the colour `rgb` or setRGB gives: the colour as offsets, no
// multiplier, the alpha as given.
void setSolidColor(SwfCxform* cxform, int32_t rgb, float alphaMultiplier, float alphaOffset) {
    // With the colour multipliers at 0 nothing of the original colour remains. For 0x336699 the
    // offsets are 51, 102 and 153; bits above the low 24 are ignored.
    cxform->m[0][0] = 0;
    cxform->m[0][1] = float((rgb >> 16) & 0xFF);
    cxform->m[1][0] = 0;
    cxform->m[1][1] = float((rgb >> 8) & 0xFF);
    cxform->m[2][0] = 0;
    cxform->m[2][1] = float(rgb & 0xFF);
    cxform->m[3][0] = alphaMultiplier;
    cxform->m[3][1] = alphaOffset;
}

// --- Color -----------------------------------------------------------------------------------

DisplayCharacter* colorTarget(const NativeCallInfo& fn) {
    Color* self = thisAs<Color>(fn, CLASS_COLOR);
    // Null both when `this` is not a Color and when the Color has no target, so the methods treat
    // the two alike.
    return self ? self->target() : nullptr;
}

// A multiplier as a whole number on the 0..255 scale, rounded up.
int32_t channelByte(float multiplier) {
    // 1.0 gives 255, and 0.5 gives 127.5, which rounds up to 128. Values outside 0 to 1 are not
    // limited to a byte.
    const float scaled = std::ceil(multiplier * 255.0f);
    // Written as a negated range test so that NaN, which fails any comparison, also ends at 0.
    // float(INT32_MAX) rounds up to 2147483648, so the strict comparison is needed to keep the
    // cast in range.
    if (!(scaled > float(INT32_MIN) && scaled < float(INT32_MAX))) return 0;
    return int32_t(scaled);
}

void color_get_rgb(const NativeCallInfo& fn) {
    DisplayCharacter* target = colorTarget(fn);
    if (!target || !fn.result) return;
    const SwfCxform& cx = target->colorTransform();
    const uint32_t rgb = (uint32_t(channelByte(cx.m[0][0])) << 16) | (uint32_t(channelByte(cx.m[1][0])) << 8) |
                         uint32_t(channelByte(cx.m[2][0]));
    fn.result->setNumber(double(int32_t(rgb)));
}

void color_set_rgb(const NativeCallInfo& fn) {
    DisplayCharacter* target = colorTarget(fn);
    if (!target || fn.argCount < 1) return;
    SwfCxform cx;
    // Multiplier 1 and offset 0 leave the character's own alpha as it is, while the colour is
    // replaced entirely.
    setSolidColor(&cx, fn.arg(0).toInt32(), 1.0f, 0.0f);
    target->setColorTransform(cx);
}

// Rows follow the channel order of SwfCxform, red, green, blue, alpha. In color_set_transform the
// first name of a pair is the multiplier in percent and the second the offset.
const char* const kTransformMembers[4][2] = {{"ra", "rb"}, {"ga", "gb"}, {"ba", "bb"}, {"aa", "ab"}};

void color_get_transform(const NativeCallInfo& fn) {
    DisplayCharacter* target = colorTarget(fn);
    if (!target) return;
    SwfPtr<ASObject> values(new ASObject(playerOf(fn)));
    const SwfCxform& cx = target->colorTransform();
    for (int channel = 0; channel < 4; ++channel) {
        const int32_t h = channelByte(cx.m[channel][0]);
        values->setMember(SwfString(kTransformMembers[channel][0]), ASValue(double(float(h) / 255.0f * 100.0f)));
        values->setMember(SwfString(kTransformMembers[channel][1]), ASValue(double(h)));
    }
    setResult(fn, values.get());
}

void color_set_transform(const NativeCallInfo& fn) {
    DisplayCharacter* target = colorTarget(fn);
    if (!target || fn.argCount < 1) return;
    ASObject* values = fn.arg(0).getObject();
    if (!values) return;
    // Both objects are read or written again after the member reads and number conversions below,
    // so they are held until the new transform has been applied.
    SwfPtr<ASObject> hold(values);
    SwfPtr<DisplayCharacter> holdTarget(target);
    // Starts from a new transform rather than the character's current one: members the object
    // lacks become multiplier 1 and offset 0, not what the character had before.
    SwfCxform cx;
    for (int channel = 0; channel < 4; ++channel) {
        ASValue v;
        // A percentage, so an `ra` of 50 becomes a multiplier of 0.5.
        cx.m[channel][0] = values->getMember(SwfString(kTransformMembers[channel][0]), &v)
                               ? swf_clamped_float(double(float(v.toNumber()) / 100.0f))
                               : 1.0f;
        // v is used again for the offset, so the multiplier read into it is cleared first.
        v.setUndefined();
        cx.m[channel][1] =
            values->getMember(SwfString(kTransformMembers[channel][1]), &v) ? swf_clamped_float(v.toNumber()) : 0.0f;
    }
    target->setColorTransform(cx);
}

} // namespace

// --- Point -----------------------------------------------------------------------------------

Point::Point(SwfPlayer* player, float x, float y) : ASObject(player), x(x), y(y) {
    setHiddenMember("add", ASValue::nativeFunction(point_add));
    setHiddenMember("subtract", ASValue::nativeFunction(point_subtract));
    setHiddenMember("normalize", ASValue::nativeFunction(point_normalize));
}

// x, y and length come from the fields and hide any stored member of the same name, in any letter
// case. length is worked out on each read, 5 for (3, 4), and has no counterpart in setMember. A
// null result only asks whether the name exists.
bool Point::getMember(const SwfString& name, ASValue* result) {
    if (nameIs(name, "x")) {
        if (result) result->setNumber(x);
        return true;
    }
    if (nameIs(name, "y")) {
        if (result) result->setNumber(y);
        return true;
    }
    if (nameIs(name, "length")) {
        if (result) result->setNumber(std::sqrt(x * x + y * y));
        return true;
    }
    return ASObject::getMember(name, result);
}

bool Point::setMember(const SwfString& name, const ASValue& value) {
    if (nameIs(name, "x")) {
        x = float(value.toNumber());
        return true;
    }
    if (nameIs(name, "y")) {
        y = float(value.toNumber());
        return true;
    }
    return ASObject::setMember(name, value);
}

void as_global_point_ctor(const NativeCallInfo& fn) {
    float x = 0, y = 0;
    // Takes both coordinates or none: with any other number of arguments the point is (0, 0).
    if (fn.argCount == 2) {
        x = float(fn.arg(0).toNumber());
        y = float(fn.arg(1).toNumber());
    }
    SwfPtr<Point> point(new Point(playerOf(fn), x, y));
    setResult(fn, point.get());
}

// --- Matrix ----------------------------------------------------------------------------------

Matrix::Matrix(SwfPlayer* player, const SwfMatrix* m) : ASObject(player) {
    // Copies the values, so the object keeps no tie to the matrix it was made from; null leaves
    // the default matrix.
    if (m) matrix = *m;
    static const struct {
        const char* name;
        NativeEntry entry;
    } kMethods[] = {
        {"translate", matrix_translate}, {"rotate", matrix_rotate}, {"scale", matrix_scale},
        {"concat", matrix_concat},       {"clone", matrix_clone},   {"invert", matrix_invert},
        {"transformPoint", matrix_transform_point},
    };
    for (const auto& method : kMethods) setHiddenMember(method.name, ASValue::nativeFunction(method.entry));
}

// Puts r behind the current matrix, as the product r * matrix: a point passes through the old
// matrix first and r second. Swapping the order would, for instance, leave the existing offset out
// of a later rotation. A term that overflows or turns into NaN is stored as 0.
void Matrix::applyAfter(const SwfMatrix& r) {
    // The assignments below overwrite terms that later lines still need, so the old values are
    // read from this copy.
    const SwfMatrix m = matrix;
    matrix.a = swf_clamped_float(double(r.a * m.a + r.b * m.c));
    matrix.b = swf_clamped_float(double(r.a * m.b + r.b * m.d));
    matrix.tx = swf_clamped_float(double(r.a * m.tx + r.b * m.ty + r.tx));
    matrix.c = swf_clamped_float(double(r.c * m.a + r.d * m.c));
    matrix.d = swf_clamped_float(double(r.c * m.b + r.d * m.d));
    matrix.ty = swf_clamped_float(double(r.c * m.tx + r.d * m.ty + r.ty));
}

void as_global_matrix_ctor(const NativeCallInfo& fn) {
    SwfPtr<Matrix> matrix(new Matrix(playerOf(fn), nullptr));
    float* const fields[6] = {&matrix->matrix.a, &matrix->matrix.b, &matrix->matrix.c,
                              &matrix->matrix.d, &matrix->matrix.tx, &matrix->matrix.ty};
    // Arguments fill a, b, c, d, tx, ty in that order. With two given, the other four keep their
    // defaults, and arguments past the sixth are ignored.
    for (int32_t i = 0; i < fn.argCount && i < 6; ++i) *fields[i] = swf_clamped_float(fn.arg(i).toNumber());
    setResult(fn, matrix.get());
}

// --- ColorTransform --------------------------------------------------------------------------

ColorTransform::ColorTransform(SwfPlayer* player, const SwfCxform* cx) : ASObject(player) {
    if (cx) cxform = *cx;
}

bool ColorTransform::getMember(const SwfString& name, ASValue* result) {
    const int32_t number = colorMemberNumber(name);
    // The names of the eight floats are found here before the base class is asked, so they read
    // the live fields and not stored members.
    if (float* field = colorMemberField(cxform, number)) {
        if (result) result->setNumber(*field);
        return true;
    }
    // Reported as found but undefined; the combined colour is only ever written, through
    // setMember.
    if (number == RGB) {
        if (result) result->setUndefined();
        return true;
    }
    return ASObject::getMember(name, result);
}

bool ColorTransform::setMember(const SwfString& name, const ASValue& value) {
    const int32_t number = colorMemberNumber(name);
    if (float* field = colorMemberField(cxform, number)) {
        *field = swf_clamped_float(value.toNumber());
        return true;
    }
    if (number == RGB) {
        // Multipliers of 0 and an alpha offset of 255 make the colour fully opaque, unlike Color's
        // setRGB. 0xFF8000 gives the offsets 255, 128, 0 and 255.
        setSolidColor(&cxform, value.toInt32(), 0.0f, 255.0f);
        return true;
    }
    return ASObject::setMember(name, value);
}

void as_global_color_transform_ctor(const NativeCallInfo& fn) {
    SwfPtr<ColorTransform> object(new ColorTransform(playerOf(fn), nullptr));
    // The sixth argument has i = 5 and goes to m[1][1], the green offset. With more than eight
    // arguments none is used and the default transform stays.
    if (fn.argCount >= 1 && fn.argCount <= 8) {
        // Multipliers first, then offsets, each red, green, blue, alpha.
        for (int32_t i = 0; i < fn.argCount; ++i)
            object->cxform.m[i % 4][i / 4] = swf_clamped_float(fn.arg(i).toNumber());
    }
    setResult(fn, object.get());
}

// --- Transform -------------------------------------------------------------------------------

Transform::Transform(SwfPlayer* player, DisplayCharacter* character) : ASObject(player), target_(character) {
    // Without a character the object gets none of the members below.
    if (!character) return;
    // Stored past this class's own assignment rules, which would refuse the concatenated forms
    // and give the character copies of what it already has.
    auto store = [this](const char* name, const ASValue& value) {
        // The flag is set on a copy, as value is const; it keeps these members out of a script's
        // enumeration.
        ASValue hidden(value);
        hidden.setFlags(ASValue::DONT_ENUM);
        ASObject::setMember(SwfString(name), hidden);
    };
    // The stored objects are copies taken now. Changing a field of transform.matrix or
    // transform.colorTransform does not touch the character until the script assigns the object
    // back.
    SwfPtr<ColorTransform> colorTransform(new ColorTransform(player, &character->colorTransform()));
    store("colorTransform", ASValue(colorTransform.get()));
    SwfPtr<ColorTransform> worldColor(new ColorTransform(player, &character->getWorldColorTransform()));
    store("concatenatedColorTransform", ASValue(worldColor.get()));
    SwfPtr<Matrix> matrix(new Matrix(player, &character->matrix()));
    store("matrix", ASValue(matrix.get()));
    SwfPtr<Matrix> worldMatrix(new Matrix(player, &character->getWorldMatrix()));
    store("concatenatedMatrix", ASValue(worldMatrix.get()));
    const CharacterExtras* extras = character->extras();
    // These three exist only on a sprite that is already 3D when the Transform is made, and hold
    // its values from that moment.
    if (character->isA(CLASS_SPRITE) && extras && extras->is3D) {
        store("_z", ASValue(double(extras->z)));
        store("_xrotation", ASValue(double(extras->xRotation)));
        store("_yrotation", ASValue(double(extras->yRotation)));
    }
}

Transform::~Transform() = default;

// Can be null, so callers test it before use.
DisplayCharacter* Transform::target() const {
    return target_.get();
}

bool Transform::setMember(const SwfString& name, const ASValue& value) {
    // Members are told apart by standard property number, so this depends on
    // getStandardPropertyNumber keeping 42 to 45 for these four names.
    switch (getStandardPropertyNumber(name)) {
    case 42: {   // matrix
        ASObject* object = value.getObject();
        // A value of the wrong kind is dropped but reported as handled: the stored matrix and the
        // character both stay as they were.
        if (!object || !object->isA(CLASS_MATRIX)) return true;
        // Keeps the matrix alive across the store, since its values are read again afterwards.
        SwfPtr<ASObject> hold(object);
        ASObject::setMember(name, value);
        if (DisplayCharacter* character = target_.get()) character->setMatrix(static_cast<Matrix*>(object)->matrix);
        return true;
    }
    case 44: {   // colorTransform
        ASObject* object = value.getObject();
        if (!object || !object->isA(CLASS_COLOR_TRANSFORM)) return true;
        SwfPtr<ASObject> hold(object);
        ASObject::setMember(name, value);
        // The member is stored even when the character is gone; only this update is skipped.
        if (DisplayCharacter* character = target_.get())
            character->setColorTransform(static_cast<ColorTransform*>(object)->cxform);
        return true;
    }
    case 43:   // concatenatedMatrix
    // Read-only for scripts: the assignment counts as handled but stores nothing.
    case 45:   // concatenatedColorTransform
        return true;
    default:
        return ASObject::setMember(name, value);
    }
}

bool Transform::getMember(const SwfString& name, ASValue* result) {
    const bool found = ASObject::getMember(name, result);
    // The world colour depends on the parents too, so it is fetched anew on each read. It is
    // written into the stored object, so a script that kept the object from an earlier read sees
    // the new values as well.
    if (found && result && getStandardPropertyNumber(name) == 45) {
        ASObject* object = result->getObject();
        DisplayCharacter* character = target_.get();
        if (object && object->isA(CLASS_COLOR_TRANSFORM) && character)
            static_cast<ColorTransform*>(object)->cxform = character->getWorldColorTransform();
    }
    return found;
}

void as_global_transform_ctor(const NativeCallInfo& fn) {
    if (!fn.result) return;
    // Set before the checks so that a call with the wrong arguments yields null instead of
    // whatever the result held.
    fn.result->setNull();
    if (fn.argCount != 1) return;
    ASObject* object = fn.arg(0).getObject();
    if (!object || !object->isA(CLASS_DISPLAY_CHARACTER)) return;
    SwfPtr<Transform> transform(new Transform(playerOf(fn), static_cast<DisplayCharacter*>(object)));
    setResult(fn, transform.get());
}

// --- Color -----------------------------------------------------------------------------------

Color::Color(SwfPlayer* player, DisplayCharacter* character) : ASObject(player), target_(character) {
    setHiddenMember("getRGB", ASValue::nativeFunction(color_get_rgb));
    setHiddenMember("setRGB", ASValue::nativeFunction(color_set_rgb));
    setHiddenMember("getTransform", ASValue::nativeFunction(color_get_transform));
    setHiddenMember("setTransform", ASValue::nativeFunction(color_set_transform));
    setConstructorValue(ASValue::nativeFunction(as_global_color_ctor));
}

Color::~Color() = default;

// The setters and getters fetch the character through this on each call, and a null means they do
// nothing.
DisplayCharacter* Color::target() {
    return target_.get();
}

// Needs exactly one display character. Otherwise the result is left untouched, where the Transform
// constructor sets it to null.
void as_global_color_ctor(const NativeCallInfo& fn) {
    if (fn.argCount != 1) return;
    ASObject* object = fn.arg(0).getObject();
    if (!object || !object->isA(CLASS_DISPLAY_CHARACTER)) return;
    SwfPtr<Color> color(new Color(playerOf(fn), static_cast<DisplayCharacter*>(object)));
    setResult(fn, color.get());
}

// --- the package -----------------------------------------------------------------------------

ASValue createFlashPackage(SwfPlayer* player) {
    SwfPtr<ASObject> geom(new ASObject(player));
    geom->setHiddenMember("Point", ASValue::nativeFunction(as_global_point_ctor));
    geom->setHiddenMember("Matrix", ASValue::nativeFunction(as_global_matrix_ctor));
    geom->setHiddenMember("Transform", ASValue::nativeFunction(as_global_transform_ctor));
    geom->setHiddenMember("ColorTransform", ASValue::nativeFunction(as_global_color_transform_ctor));

    SwfPtr<ASObject> mouseEvent(new ASTaggedObject(player, CLASS_MOUSE_EVENT));
    ASValue click;
    // Interning needs a player; without one, or when it gives no string, the text is set directly
    // and scripts read the same "click".
    if (SwfString* interned = player ? player->internString("click") : nullptr) click.setStringRef(*interned);
    else click.setString("click");
    mouseEvent->setHiddenMember("CLICK", click);
    SwfPtr<ASObject> events(new ASTaggedObject(player, CLASS_EVENTS));
    events->setHiddenMember("MouseEvent", ASValue(mouseEvent.get()));

    // Put together from the inside out, giving the paths flash.geom.Point and
    // flash.Events.MouseEvent.CLICK. The members are hidden ones at each level.
    SwfPtr<ASObject> flash(new ASObject(player));
    flash->setHiddenMember("geom", ASValue(geom.get()));
    flash->setHiddenMember("Events", ASValue(events.get()));
    return ASValue(flash.get());
}

} // namespace swfplayer
