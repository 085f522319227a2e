#pragma once
// The value types the display list, the renderer and the script geometry classes share: the
// 2x3 matrix, the colour transform, the rectangle and the colour (with their records in movie
// files), and the 4x4 matrix, quaternion and vector of a clip's 3D placement.
//
// Every matrix and colour-transform operation stores a result that is not a finite float as 0,
// so that one bad value cannot spread NaN through a whole display tree.
#include <cstdint>

namespace swfplayer {

class SwfStream;

// A rectangle in twips.
struct SwfRect {
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;

    // The RECT record of a movie file.
    void read(SwfStream* stream);
};

struct SwfColor {
    uint8_t r = 0, g = 0, b = 0, a = 255;

    // Per byte the integer part of from + t * (to - from) + 0.5.
    void lerp(const SwfColor& from, const SwfColor& to, float t);

    // The RGB (alpha 255) and RGBA records, and the one a tag's type implies (RGBA from
    // type 23 on).
    void readRgb(SwfStream* stream);
    void readRgba(SwfStream* stream);
    void read(SwfStream* stream, int tagType);
};

// Rows (a, b, tx) and (c, d, ty): x' = a x + b y + tx, y' = c x + d y + ty. Translations in
// twips.
struct SwfMatrix {
    float a = 1, b = 0, tx = 0;
    float c = 0, d = 1, ty = 0;

    void setIdentity() { *this = SwfMatrix(); }
    bool isIdentity() const { return a == 1 && b == 0 && tx == 0 && c == 0 && d == 1 && ty == 0; }
    // a = xs cos, b = -ys sin, c = xs sin, d = ys cos; the translation stays.
    void setScaleRotation(float xScale, float yScale, float angle);
    // atan2(c, a), with a negated when the matrix mirrors (negative determinant).
    float getRotation() const;
    // This becomes the inverse of m; a singular m gives the identity with its translation
    // negated.
    void setInverse(const SwfMatrix& m);
    // this = this x m: m applied first.
    void concatenate(const SwfMatrix& m);
    void transformPoint(float x, float y, float* outX, float* outY) const;
    // The axis-aligned bounds of the rectangle's corners through the matrix.
    void transformRect(SwfRect* rect) const;
    // Element-wise from + t * (to - from).
    void lerp(const SwfMatrix& from, const SwfMatrix& to, float t);

    // The MATRIX record of a movie file.
    void read(SwfStream* stream);
};

// (multiply, add) per channel, red, green, blue, alpha: v' = add + multiply * v on the 0..255
// scale.
struct SwfCxform {
    float m[4][2] = {{1, 0}, {1, 0}, {1, 0}, {1, 0}};

    void setIdentity() { *this = SwfCxform(); }
    // This transform applied after o: add += mult * o.add, then mult *= o.mult.
    void concatenate(const SwfCxform& o);
    SwfColor transformColor(const SwfColor& color) const;
    // Multiplies into 0..1, adds into -255..255.
    void clamp();

    // The CXFORM (alpha untouched) and CXFORMWITHALPHA records of a movie file.
    void readRgb(SwfStream* stream);
    void readRgba(SwfStream* stream);
};

// from + (to - from) * t, element-wise over four floats.
void swf_lerp4(const float from[4], const float to[4], float t, float out[4]);
float swf_point_length(float x, float y);

struct SwfVec3 {
    float x = 0, y = 0, z = 0;
    // Scales to unit length (a zero vector gives non-finite components).
    void normalize();
};

struct SwfQuat {
    float x = 0, y = 0, z = 0, w = 1;
    // A rotation of angle degrees about the axis; the identity for an axis of (nearly) zero
    // length.
    void fromAxisAngle(float degrees, float axisX, float axisY, float axisZ);
};

// Row-major (m[4 * row + column]), translation in the fourth column, mapping column vectors.
struct SwfMatrix4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& at(int row, int column) { return m[4 * row + column]; }
    float at(int row, int column) const { return m[4 * row + column]; }
    void setIdentity() { *this = SwfMatrix4(); }
    void fromMatrix(const SwfMatrix& matrix);
    // this = this x T(x, y, z).
    void translate(float x, float y, float z);
    // this = this x R(q), q normalised first (the identity when its squared length is 1e-5 or
    // less).
    void rotate(float x, float y, float z, float w);
    // this = this x b.
    void multiply(const SwfMatrix4& b);
    // this = adjugate / determinant (a singular matrix gives non-finite elements, stored as 0).
    void invert();
};

// Where the ray through p0 and p1 meets the image under m of the plane z = 0, in that plane's
// own x and y (through the inverse of m). False when the ray runs parallel to the plane (within
// the rounding of its normal), which it then never meets.
bool swf_ray_meets_plane(const SwfMatrix4& m, const float p0[3], const float p1[3], float* x, float* y);

} // namespace swfplayer
