/*
 * Builds translation and rotation-scale matrices, reads Euler angles back and inverts. Elements
 * are stored in groups of four, the basis vectors first and the translation in M[12] to M[14]. The
 * builders here clear definitelyIdentity after writing elements, because getInverse trusts that
 * flag and skips the arithmetic when it is set.
 */
#include "quarra/core/Matrix4.h"

#include "quarra/core/Quaternion.h"

#include <algorithm>
#include <cmath>

namespace quarra {

namespace {

void copyMatrix(const matrix4& from, matrix4& to) {
    if (&from != &to) to = from;
}

} // namespace

matrix4 matrix4::translation(const vector3d& v) {
    matrix4 m;
    m.setTranslation(v);
    return m;
}

matrix4 matrix4::translation(const vector4d& v) {
    matrix4 m;
    m.M[12] = v.X;
    m.M[13] = v.Y;
    m.M[14] = v.Z;
    m.M[15] = v.W;
    m.definitelyIdentity = 0;
    return m;
}

// Expects a unit quaternion, as nothing is normalised here. M[12] to M[14] are not written, so a
// translation already in the matrix stays. A quarter turn about z (z = w = 0.7071) gives M[0] = 0,
// M[1] = 1, M[4] = -1 and M[5] = 0, which turns the x axis onto y.
void matrix4::setRotationScale(const quaternion& q, const vector3d& scale) {
    const float x = q.X, y = q.Y, z = q.Z, w = q.W;
    M[0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    M[1] = 2.0f * x * y + 2.0f * w * z;
    M[2] = 2.0f * x * z - 2.0f * w * y;
    M[3] = 0.0f;
    M[4] = 2.0f * x * y - 2.0f * w * z;
    M[5] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    M[6] = 2.0f * y * z + 2.0f * w * x;
    M[7] = 0.0f;
    M[8] = 2.0f * x * z + 2.0f * w * y;
    M[9] = 2.0f * y * z - 2.0f * w * x;
    M[10] = 1.0f - 2.0f * x * x - 2.0f * y * y;
    M[11] = 0.0f;
    M[15] = 1.0f;
    if (scale.X != 1.0f || scale.Y != 1.0f || scale.Z != 1.0f) {
        const float s[3] = {scale.X, scale.Y, scale.Z};
        // Each stored basis vector is multiplied by its own factor, so the scale acts before the
        // rotation.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) M[4 * c + r] *= s[c];
    }
    definitelyIdentity = 0;
}

vector3d matrix4::getRotationDegrees() const {
    // With R = Rz * Ry * Rx (columns stored one after the other): R20 = -sin y,
    // R21 = cos y sin x, R22 = cos y cos x, R10 = cos y sin z, R00 = cos y cos z.
    const vector3d scale = getScale();
    // A zero scale would divide by zero; its elements are left undivided instead.
    const double sx = scale.X != 0.0f ? 1.0 / scale.X : 1.0;
    const double sy = scale.Y != 0.0f ? 1.0 / scale.Y : 1.0;
    const double sz = scale.Z != 0.0f ? 1.0 / scale.Z : 1.0;
    const double r00 = M[0] * sx, r10 = M[1] * sx, r20 = M[2] * sx;
    const double r01 = M[4] * sy, r11 = M[5] * sy, r21 = M[6] * sy;
    const double r22 = M[10] * sz;
    constexpr double kDegrees = 57.29577951308232;
    // Rounding can push the sine slightly past 1, where asin would give NaN.
    const double y = std::asin(std::clamp(-r20, -1.0, 1.0));
    const double c = std::cos(y);
    double x, z;
    if (std::fabs(c) > 1e-6) {
        x = std::atan2(r21, r22);
        z = std::atan2(r10, r00);
    } else {
        // Gimbal lock: only x - z (y = 90) or x + z (y = -90) is defined.
        x = 0.0;
        // With x fixed at 0, r01 is -sin z and r11 is cos z, so z carries the whole remaining
        // turn.
        z = std::atan2(-r01, r11);
    }
    // Brings an angle into 0 up to but not including 360: -30 becomes 330.
    auto fold = [](double radians) {
        float degrees = float(radians * kDegrees);
        if (degrees < 0.0f) degrees += 360.0f;
        // A tiny negative angle rounds to 360 itself.
        if (degrees >= 360.0f) degrees -= 360.0f;
        return degrees + 0.0f;   // no -0
    };
    return {fold(x), fold(y), fold(z)};
}

// Returns false and leaves out untouched when the determinant is too small. out may be this same
// matrix, since the elements are copied to m first and the result is gathered in r before anything
// is written.
bool matrix4::getInverse(matrix4& out) const {
    if (definitelyIdentity) {
        copyMatrix(*this, out);
        return true;
    }
    double m[16];
    for (int i = 0; i < 16; ++i) m[i] = M[i];

    // Cofactors through the 2x2 minors of the first two and the last two groups.
    double s0 = m[0] * m[5] - m[4] * m[1];
    double s1 = m[0] * m[6] - m[4] * m[2];
    double s2 = m[0] * m[7] - m[4] * m[3];
    double s3 = m[1] * m[6] - m[5] * m[2];
    double s4 = m[1] * m[7] - m[5] * m[3];
    double s5 = m[2] * m[7] - m[6] * m[3];
    double c5 = m[10] * m[15] - m[14] * m[11];
    double c4 = m[9] * m[15] - m[13] * m[11];
    double c3 = m[9] * m[14] - m[13] * m[10];
    double c2 = m[8] * m[15] - m[12] * m[11];
    double c1 = m[8] * m[14] - m[12] * m[10];
    double c0 = m[8] * m[13] - m[12] * m[9];

    // Each minor of elements 0 to 7 is paired with the complementary minor of elements 8 to 15.
    double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // The bound is absolute: a uniform scale of 0.002 has determinant 8e-9 and counts as not
    // invertible.
    if (std::fabs(det) <= 1e-8) return false;
    double inv = 1.0 / det;

    double r[16];
    r[0] = (m[5] * c5 - m[6] * c4 + m[7] * c3) * inv;
    r[1] = (-m[1] * c5 + m[2] * c4 - m[3] * c3) * inv;
    r[2] = (m[13] * s5 - m[14] * s4 + m[15] * s3) * inv;
    r[3] = (-m[9] * s5 + m[10] * s4 - m[11] * s3) * inv;
    r[4] = (-m[4] * c5 + m[6] * c2 - m[7] * c1) * inv;
    r[5] = (m[0] * c5 - m[2] * c2 + m[3] * c1) * inv;
    r[6] = (-m[12] * s5 + m[14] * s2 - m[15] * s1) * inv;
    r[7] = (m[8] * s5 - m[10] * s2 + m[11] * s1) * inv;
    r[8] = (m[4] * c4 - m[5] * c2 + m[7] * c0) * inv;
    r[9] = (-m[0] * c4 + m[1] * c2 - m[3] * c0) * inv;
    r[10] = (m[12] * s4 - m[13] * s2 + m[15] * s0) * inv;
    r[11] = (-m[8] * s4 + m[9] * s2 - m[11] * s0) * inv;
    r[12] = (-m[4] * c3 + m[5] * c1 - m[6] * c0) * inv;
    r[13] = (m[0] * c3 - m[1] * c1 + m[2] * c0) * inv;
    r[14] = (-m[12] * s3 + m[13] * s1 - m[14] * s0) * inv;
    r[15] = (m[8] * s3 - m[9] * s1 + m[10] * s0) * inv;

    for (int i = 0; i < 16; ++i) out.M[i] = static_cast<float>(r[i]);
    // Zero only means that identity is not known, so it costs a later call the full computation
    // but not a wrong result.
    out.definitelyIdentity = 0;
    return true;
}

} // namespace quarra
