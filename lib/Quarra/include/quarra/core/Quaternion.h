#pragma once
#include "quarra/core/Vector.h"

namespace quarra {

class matrix4;

// Degrees to radians as the engine converts stored Euler angles.
inline constexpr float DEGTORAD = 0.017453292f;

// A rotation (X, Y, Z, W); the default is the identity (0, 0, 0, 1).
struct quaternion {
    float X = 0, Y = 0, Z = 0, W = 1;

    constexpr quaternion() = default;
    constexpr quaternion(float x, float y, float z, float w) : X(x), Y(y), Z(z), W(w) {}
    constexpr bool operator==(const quaternion& o) const = default;

    // The rotation matrix (flag clear, no translation).
    void getMatrix(matrix4& out) const;
    // The rotation part of `m` by the trace method, normalised; the inverse of getMatrix.
    quaternion& fromMatrix(const matrix4& m);
    // From Euler angles in radians.
    quaternion& fromEulerRadians(float x, float y, float z);
    // Scales to length 1, unless the squared length is exactly 0.
    quaternion& normalize();

    constexpr float dotProduct(const quaternion& o) const { return X * o.X + Y * o.Y + Z * o.Z + W * o.W; }
    // The rotation `o` followed by this one.
    constexpr quaternion operator*(const quaternion& o) const {
        return {W * o.X + X * o.W + Y * o.Z - Z * o.Y, W * o.Y - X * o.Z + Y * o.W + Z * o.X,
                W * o.Z + X * o.Y - Y * o.X + Z * o.W, W * o.W - X * o.X - Y * o.Y - Z * o.Z};
    }
    constexpr quaternion operator-() const { return {-X, -Y, -Z, -W}; }
};

} // namespace quarra
