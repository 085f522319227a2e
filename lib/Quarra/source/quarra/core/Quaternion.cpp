#include "quarra/core/Quaternion.h"

#include "quarra/core/EulerHalfAngles.h"
#include "quarra/core/Matrix4.h"

#include <cmath>

namespace quarra {

void quaternion::getMatrix(matrix4& out) const {
    float* m = out.pointer();
    m[0] = 1.0f - 2.0f * Y * Y - 2.0f * Z * Z;
    m[1] = 2.0f * X * Y + 2.0f * Z * W;
    m[2] = 2.0f * X * Z - 2.0f * Y * W;
    m[3] = 0.0f;
    m[4] = 2.0f * X * Y - 2.0f * Z * W;
    m[5] = 1.0f - 2.0f * X * X - 2.0f * Z * Z;
    m[6] = 2.0f * Z * Y + 2.0f * X * W;
    m[7] = 0.0f;
    m[8] = 2.0f * X * Z + 2.0f * Y * W;
    m[9] = 2.0f * Z * Y - 2.0f * X * W;
    m[10] = 1.0f - 2.0f * X * X - 2.0f * Y * Y;
    m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

quaternion& quaternion::fromMatrix(const matrix4& mat) {
    const float* m = mat.pointer();
    float t = m[0] + m[5] + m[10];
    if (t > 0.0f) {
        float s = std::sqrt(t + 1.0f);
        float r = 0.5f / s;
        W = s * 0.5f;
        X = (m[9] - m[6]) * r;
        Y = (m[2] - m[8]) * r;
        Z = (m[4] - m[1]) * r;
    } else if (m[0] > m[5] && m[0] > m[10]) {
        float s = std::sqrt(1.0f + m[0] - m[5] - m[10]);
        float r = 0.5f / s;
        X = s * 0.5f;
        Y = (m[1] + m[4]) * r;
        Z = (m[2] + m[8]) * r;
        W = (m[9] - m[6]) * r;
    } else if (m[5] > m[10]) {
        float s = std::sqrt(1.0f + m[5] - m[0] - m[10]);
        float r = 0.5f / s;
        X = (m[1] + m[4]) * r;
        Y = s * 0.5f;
        Z = (m[6] + m[9]) * r;
        W = (m[2] - m[8]) * r;
    } else {
        float s = std::sqrt(1.0f + m[10] - m[0] - m[5]);
        float r = 0.5f / s;
        X = (m[2] + m[8]) * r;
        Y = (m[6] + m[9]) * r;
        Z = s * 0.5f;
        W = (m[4] - m[1]) * r;
    }
    X = -X;
    Y = -Y;
    Z = -Z;
    return normalize();
}

void halfAngleSinCos(float radians, double& s, double& c) {
    s = std::sin(radians * 0.5);
    c = std::cos(radians * 0.5);
}

quaternion quaternionFromHalfAngles(const EulerHalfAngles& h) {
    const double cycz = h.cy * h.cz, sysz = h.sy * h.sz, cysz = h.cy * h.sz, sycz = h.sy * h.cz;
    quaternion q(static_cast<float>(h.sx * cycz - h.cx * sysz), static_cast<float>(h.sx * cysz + h.cx * sycz),
                 static_cast<float>(h.cx * cysz - h.sx * sycz), static_cast<float>(h.cx * cycz + h.sx * sysz));
    q.normalize();
    return q;
}

quaternion& quaternion::fromEulerRadians(float x, float y, float z) {
    EulerHalfAngles h;
    halfAngleSinCos(x, h.sx, h.cx);
    halfAngleSinCos(y, h.sy, h.cy);
    halfAngleSinCos(z, h.sz, h.cz);
    return *this = quaternionFromHalfAngles(h);
}

quaternion& quaternion::normalize() {
    float n = X * X + Y * Y + Z * Z + W * W;
    if (n == 0.0f) return *this;
    float inv = 1.0f / std::sqrt(n);
    X *= inv;
    Y *= inv;
    Z *= inv;
    W *= inv;
    return *this;
}

} // namespace quarra
