#pragma once
#include "quarra/core/Geometry.h"
#include "quarra/core/Vector.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarra {

struct quaternion;

// A 4x4 float matrix in the element order OpenGL takes for a column-major matrix: m0..m3,
// m4..m7 and m8..m11 are the transformed X, Y and Z axes, m12..m14 the translation, m15 is 1.
// A point (x, y, z) goes to (x*m0 + y*m4 + z*m8 + m12, x*m1 + y*m5 + z*m9 + m13,
// x*m2 + y*m6 + z*m10 + m14).
//
// The byte after m15 promises that the matrix is the identity. A matrix built as the identity
// carries it, every element write clears it, and operations given a flagged matrix skip the
// arithmetic. Equal elements without the flag still make a general matrix.
class matrix4 {
public:
    enum EConstructor { EM4CONST_NOTHING };

    // The identity, flagged.
    constexpr matrix4() : M{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, definitelyIdentity(1) {}
    // Elements left undefined (flag clear), for outputs about to be written.
    explicit matrix4(EConstructor) : definitelyIdentity(0) {}
    // From 16 elements in storage order; flag clear.
    explicit matrix4(const float* elements) : definitelyIdentity(0) { std::memcpy(M, elements, sizeof M); }

    // Writing access clears the identity flag.
    float& operator[](int i) {
        definitelyIdentity = 0;
        return M[i];
    }
    float operator[](int i) const { return M[i]; }
    const float* pointer() const { return M; }
    float* pointer() {
        definitelyIdentity = 0;
        return M;
    }

    bool getDefinitelyIdentityMatrix() const { return definitelyIdentity != 0; }
    void setDefinitelyIdentityMatrix(bool flag) { definitelyIdentity = flag ? 1 : 0; }

    matrix4& makeIdentity() {
        *this = matrix4();
        return *this;
    }
    // Compares the elements only, not the flag.
    bool equals(const matrix4& o) const { return std::memcmp(M, o.M, sizeof M) == 0; }

    // Identity elements with m12..m14 (and m15 for the 4d form) taken from the vector; flag clear.
    static matrix4 translation(const vector3d& v);
    static matrix4 translation(const vector4d& v);

    vector3d getTranslation() const { return {M[12], M[13], M[14]}; }
    matrix4& setTranslation(const vector3d& v) {
        M[12] = v.X;
        M[13] = v.Y;
        M[14] = v.Z;
        definitelyIdentity = 0;
        return *this;
    }

    // The point transformed by the matrix (translation included).
    vector3d transformVect(const vector3d& v) const {
        return {v.X * M[0] + v.Y * M[4] + v.Z * M[8] + M[12], v.X * M[1] + v.Y * M[5] + v.Z * M[9] + M[13],
                v.X * M[2] + v.Y * M[6] + v.Z * M[10] + M[14]};
    }
    // The direction turned by the matrix (no translation).
    vector3d rotateVect(const vector3d& v) const {
        return {v.X * M[0] + v.Y * M[4] + v.Z * M[8], v.X * M[1] + v.Y * M[5] + v.Z * M[9],
                v.X * M[2] + v.Y * M[6] + v.Z * M[10]};
    }

    // out = a * b, all sixteen elements: applying b first, then a. A flagged operand makes the
    // result a copy of the other one. `out` may be `a` or `b`.
    static void multiply(const matrix4& a, const matrix4& b, matrix4& out) {
        if ((a.definitelyIdentity | b.definitelyIdentity) == 0) {
            multiplyElements(a.M, b.M, out.M);
            out.definitelyIdentity = 0;
            return;
        }
        copyFrom(a.definitelyIdentity ? b : a, out);
    }
    // The same product for affine matrices: the fourth element of the first three groups is
    // taken as 0 and m15 as 1, and the result has exactly those. A node's absolute
    // transformation is multiplyAffine(parent's absolute, relative).
    static void multiplyAffine(const matrix4& a, const matrix4& b, matrix4& out) {
        if ((a.definitelyIdentity | b.definitelyIdentity) == 0) {
            multiplyAffineElements(a.M, b.M, out.M);
            out.definitelyIdentity = 0;
            return;
        }
        copyFrom(a.definitelyIdentity ? b : a, out);
    }
    // This = a * b, all sixteen elements, whatever the identity flags say; the flag is cleared.
    // This may be `a` or `b`.
    matrix4& setByProduct(const matrix4& a, const matrix4& b) {
        multiplyElements(a.M, b.M, M);
        definitelyIdentity = 0;
        return *this;
    }
    // The inverse into `out`; false when |determinant| <= 1e-8, and then `out` is left exactly
    // as it was (callers rely on that to keep an earlier value). A flagged matrix gives itself.
    bool getInverse(matrix4& out) const;

    // The 3x3 part from a rotation and a scale (rotation first, then each column scaled by its
    // component of `scale`; no scaling when all three are 1), m3 = m7 = m11 = 0, m15 = 1; the
    // translation is left alone and the flag cleared. With setTranslation this builds T * R * S.
    void setRotationScale(const quaternion& rotation, const vector3d& scale);
    // The lengths of the three columns of the 3x3 part: the scale of a T * R * S matrix.
    vector3d getScale() const {
        return {std::sqrt(M[0] * M[0] + M[1] * M[1] + M[2] * M[2]), std::sqrt(M[4] * M[4] + M[5] * M[5] + M[6] * M[6]),
                std::sqrt(M[8] * M[8] + M[9] * M[9] + M[10] * M[10])};
    }

    // The Euler angles in degrees, each in [0, 360), of the rotation part (the columns'
    // scales divided out): the angles (x, y, z) of the rotation that turns about X by x, then
    // about Y by y, then about Z by z, which quaternion::fromEulerRadians builds. Where the Y
    // angle is 90 or 270 degrees, X and Z turn about one axis; x is then 0.
    vector3d getRotationDegrees() const;

    // The axis-aligned box around `box` transformed by this affine matrix: per output axis i,
    // the translation plus, per input axis j, the smaller (larger) of m[4j+i] * min_j and
    // m[4j+i] * max_j. Exact for affine matrices; no corner is transformed.
    void transformBox(box3d& box) const {
        const float mn[3] = {box.MinEdge.X, box.MinEdge.Y, box.MinEdge.Z};
        const float mx[3] = {box.MaxEdge.X, box.MaxEdge.Y, box.MaxEdge.Z};
        float lo[3], hi[3];
        for (int i = 0; i < 3; ++i) {
            float l = M[12 + i], h = M[12 + i];
            for (int j = 0; j < 3; ++j) {
                const float a = M[4 * j + i] * mn[j];
                const float b = M[4 * j + i] * mx[j];
                l += a < b ? a : b;
                h += a < b ? b : a;
            }
            lo[i] = l;
            hi[i] = h;
        }
        box.MinEdge = {lo[0], lo[1], lo[2]};
        box.MaxEdge = {hi[0], hi[1], hi[2]};
    }

    matrix4 operator*(const matrix4& b) const {
        matrix4 r(EM4CONST_NOTHING);
        multiply(*this, b, r);
        return r;
    }

private:
    static void copyFrom(const matrix4& from, matrix4& to) {
        if (&from != &to) to = from;
    }

    // Column g of the product is sum_k b[4g+k] * (column k of a). Every column of `a` is read
    // before anything is stored, and column g of `b` before column g of `c`, so `c` may be `a`
    // or `b`. Inline: composing transformations is the hottest arithmetic of the engine.
#if defined(__SSE2__)
    static void multiplyElements(const float* a, const float* b, float* c) {
        __m128 a0 = _mm_loadu_ps(a), a1 = _mm_loadu_ps(a + 4), a2 = _mm_loadu_ps(a + 8), a3 = _mm_loadu_ps(a + 12);
        for (int g = 0; g < 4; ++g) {
            __m128 bg = _mm_loadu_ps(b + 4 * g);
            __m128 r = _mm_mul_ps(_mm_shuffle_ps(bg, bg, 0x00), a0);
            r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(bg, bg, 0x55), a1));
            r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(bg, bg, 0xAA), a2));
            r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(bg, bg, 0xFF), a3));
            _mm_storeu_ps(c + 4 * g, r);
        }
    }
    static void multiplyAffineElements(const float* a, const float* b, float* c) {
        const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
        const __m128 w1 = _mm_set_ps(1.0f, 0, 0, 0);
        __m128 a0 = _mm_loadu_ps(a), a1 = _mm_loadu_ps(a + 4), a2 = _mm_loadu_ps(a + 8), a3 = _mm_loadu_ps(a + 12);
        for (int g = 0; g < 3; ++g) {
            __m128 bg = _mm_loadu_ps(b + 4 * g);
            __m128 r = _mm_mul_ps(_mm_shuffle_ps(bg, bg, 0x00), a0);
            r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(bg, bg, 0x55), a1));
            r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(bg, bg, 0xAA), a2));
            // The fourth element is exactly 0, whatever the inputs held there.
            _mm_storeu_ps(c + 4 * g, _mm_and_ps(r, xyz));
        }
        __m128 bt = _mm_loadu_ps(b + 12);
        __m128 t = _mm_mul_ps(_mm_shuffle_ps(bt, bt, 0x00), a0);
        t = _mm_add_ps(t, _mm_mul_ps(_mm_shuffle_ps(bt, bt, 0x55), a1));
        t = _mm_add_ps(t, _mm_mul_ps(_mm_shuffle_ps(bt, bt, 0xAA), a2));
        t = _mm_add_ps(t, a3);
        _mm_storeu_ps(c + 12, _mm_or_ps(_mm_and_ps(t, xyz), w1));
    }
#else
    static void multiplyElements(const float* a, const float* b, float* c) {
        float r[16];
        for (int g = 0; g < 4; ++g)
            for (int j = 0; j < 4; ++j)
                r[4 * g + j] = b[4 * g] * a[j] + b[4 * g + 1] * a[4 + j] + b[4 * g + 2] * a[8 + j] + b[4 * g + 3] * a[12 + j];
        std::memcpy(c, r, sizeof r);
    }
    static void multiplyAffineElements(const float* a, const float* b, float* c) {
        float r[16];
        for (int g = 0; g < 3; ++g) {
            for (int j = 0; j < 3; ++j) r[4 * g + j] = b[4 * g] * a[j] + b[4 * g + 1] * a[4 + j] + b[4 * g + 2] * a[8 + j];
            r[4 * g + 3] = 0;
        }
        for (int j = 0; j < 3; ++j) r[12 + j] = b[12] * a[j] + b[13] * a[4 + j] + b[14] * a[8 + j] + a[12 + j];
        r[15] = 1;
        std::memcpy(c, r, sizeof r);
    }
#endif

    float M[16];
    uint8_t definitelyIdentity;
};

// The identity, flagged: the engine's shared constant.
extern const matrix4 IdentityMatrix;

} // namespace quarra
