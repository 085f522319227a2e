#pragma once
#include "quarra/core/Vector.h"

#include <cstdint>
#include <cstring>

namespace quarra {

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
    static void multiply(const matrix4& a, const matrix4& b, matrix4& out);
    // The same product for affine matrices: the fourth element of the first three groups is
    // taken as 0 and m15 as 1, and the result has exactly those. A node's absolute
    // transformation is multiplyAffine(parent's absolute, relative).
    static void multiplyAffine(const matrix4& a, const matrix4& b, matrix4& out);
    // The inverse into `out`; false (out undefined) when |determinant| <= 1e-8. A flagged
    // matrix gives itself.
    bool getInverse(matrix4& out) const;

    matrix4 operator*(const matrix4& b) const {
        matrix4 r(EM4CONST_NOTHING);
        multiply(*this, b, r);
        return r;
    }

private:
    float M[16];
    uint8_t definitelyIdentity;
};

// The identity, flagged: the engine's shared constant.
extern const matrix4 IdentityMatrix;

} // namespace quarra
