#pragma once
// Vectors, small matrices, transforms and sweeps of the solver. Everything is single
// precision; the library is built without contraction of multiplies and adds, so every
// expression rounds as written.
#include "physics/Common.h"

#include <cmath>

namespace ph {

struct Vec2 {
    float x, y;

    Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

    void SetZero() { x = 0.0f; y = 0.0f; }
    void Set(float x_, float y_) { x = x_; y = y_; }

    Vec2 operator-() const { return Vec2(-x, -y); }
    void operator+=(const Vec2& v) { x += v.x; y += v.y; }
    void operator-=(const Vec2& v) { x -= v.x; y -= v.y; }
    void operator*=(float s) { x *= s; y *= s; }

    float Length() const { return std::sqrt(x * x + y * y); }
    float LengthSquared() const { return x * x + y * y; }

    // Makes the vector unit length and returns the old length; a vector shorter than
    // kEpsilon is left as it is and 0 returned.
    float Normalize() {
        float length = Length();
        if (length < kEpsilon) return 0.0f;
        float inv = 1.0f / length;
        x *= inv;
        y *= inv;
        return length;
    }

    bool IsValid() const { return std::isfinite(x) && std::isfinite(y); }
};

struct Vec3 {
    float x, y, z;

    Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    void SetZero() { x = 0.0f; y = 0.0f; z = 0.0f; }
    void Set(float x_, float y_, float z_) { x = x_; y = y_; z = z_; }
    Vec3 operator-() const { return Vec3(-x, -y, -z); }
    void operator+=(const Vec3& v) { x += v.x; y += v.y; z += v.z; }
    void operator-=(const Vec3& v) { x -= v.x; y -= v.y; z -= v.z; }
    void operator*=(float s) { x *= s; y *= s; z *= s; }
};

inline Vec2 operator+(const Vec2& a, const Vec2& b) { return Vec2(a.x + b.x, a.y + b.y); }
inline Vec2 operator-(const Vec2& a, const Vec2& b) { return Vec2(a.x - b.x, a.y - b.y); }
inline Vec2 operator*(float s, const Vec2& a) { return Vec2(s * a.x, s * a.y); }
inline bool operator==(const Vec2& a, const Vec2& b) { return a.x == b.x && a.y == b.y; }

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vec3 operator*(float s, const Vec3& a) { return Vec3(s * a.x, s * a.y, s * a.z); }

inline float Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
// The planar cross products: vector × vector is a scalar, vector × scalar and scalar × vector
// are the vector turned by a right angle and scaled.
inline float Cross(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }
inline Vec2 Cross(const Vec2& a, float s) { return Vec2(s * a.y, -s * a.x); }
inline Vec2 Cross(float s, const Vec2& a) { return Vec2(-s * a.y, s * a.x); }

inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

inline float Distance(const Vec2& a, const Vec2& b) { return (a - b).Length(); }
inline float DistanceSquared(const Vec2& a, const Vec2& b) { return (a - b).LengthSquared(); }

inline float Abs(float a) { return a > 0.0f ? a : -a; }
inline Vec2 Abs(const Vec2& a) { return Vec2(Abs(a.x), Abs(a.y)); }
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }
inline Vec2 Min(const Vec2& a, const Vec2& b) { return Vec2(Min(a.x, b.x), Min(a.y, b.y)); }
inline Vec2 Max(const Vec2& a, const Vec2& b) { return Vec2(Max(a.x, b.x), Max(a.y, b.y)); }
inline float Clamp(float a, float low, float high) { return Max(low, Min(a, high)); }
inline int Min(int a, int b) { return a < b ? a : b; }
inline int Max(int a, int b) { return a > b ? a : b; }

// A 2×2 matrix by columns; as a rotation, col1 = (cos a, sin a) and col2 = (-sin a, cos a).
struct Mat22 {
    Vec2 col1, col2;

    Mat22() = default;
    constexpr Mat22(const Vec2& c1, const Vec2& c2) : col1(c1), col2(c2) {}
    explicit Mat22(float angle) { Set(angle); }

    void Set(float angle) {
        float c = std::cos(angle), s = std::sin(angle);
        col1.x = c; col2.x = -s;
        col1.y = s; col2.y = c;
    }
    void SetIdentity() { col1.Set(1.0f, 0.0f); col2.Set(0.0f, 1.0f); }
    void SetZero() { col1.SetZero(); col2.SetZero(); }
    float GetAngle() const { return std::atan2(col1.y, col1.x); }

    // The inverse; a singular matrix gives the zero matrix.
    Mat22 GetInverse() const {
        float a = col1.x, b = col2.x, c = col1.y, d = col2.y;
        float det = a * d - b * c;
        if (det != 0.0f) det = 1.0f / det;
        return Mat22(Vec2(det * d, -det * c), Vec2(-det * b, det * a));
    }

    // x with this·x = b; a singular matrix gives the zero vector.
    Vec2 Solve(const Vec2& b) const {
        float a11 = col1.x, a12 = col2.x, a21 = col1.y, a22 = col2.y;
        float det = a11 * a22 - a12 * a21;
        if (det != 0.0f) det = 1.0f / det;
        return Vec2(det * (a22 * b.x - a12 * b.y), det * (a11 * b.y - a21 * b.x));
    }
};

inline Vec2 Mul(const Mat22& A, const Vec2& v) {
    return Vec2(A.col1.x * v.x + A.col2.x * v.y, A.col1.y * v.x + A.col2.y * v.y);
}
// Transposed product: the inverse rotation for a rotation matrix.
inline Vec2 MulT(const Mat22& A, const Vec2& v) { return Vec2(Dot(v, A.col1), Dot(v, A.col2)); }

struct Mat33 {
    Vec3 col1, col2, col3;

    Mat33() = default;
    constexpr Mat33(const Vec3& c1, const Vec3& c2, const Vec3& c3) : col1(c1), col2(c2), col3(c3) {}
    void SetZero() { col1.SetZero(); col2.SetZero(); col3.SetZero(); }

    // x with this·x = b by Cramer's rule; a zero determinant gives the zero vector.
    Vec3 Solve33(const Vec3& b) const {
        float det = Dot(col1, Cross(col2, col3));
        if (det != 0.0f) det = 1.0f / det;
        Vec3 x;
        x.x = det * Dot(b, Cross(col2, col3));
        x.y = det * Dot(col1, Cross(b, col3));
        x.z = det * Dot(col1, Cross(col2, b));
        return x;
    }

    // The same for the upper-left 2×2 block.
    Vec2 Solve22(const Vec2& b) const {
        float a11 = col1.x, a12 = col2.x, a21 = col1.y, a22 = col2.y;
        float det = a11 * a22 - a12 * a21;
        if (det != 0.0f) det = 1.0f / det;
        return Vec2(det * (a22 * b.x - a12 * b.y), det * (a11 * b.y - a21 * b.x));
    }
};

inline Vec3 Mul(const Mat33& A, const Vec3& v) { return v.x * A.col1 + v.y * A.col2 + v.z * A.col3; }

// A body's placement: plane position and rotation, plus its vertical position z and up axis.
// The plane routines read position and R only.
struct Transform {
    Vec2 position;
    Mat22 R;
    float z;
    Vec3 up;

    Transform() = default;
    constexpr Transform(const Vec2& p, const Mat22& r, float z_, const Vec3& up_)
        : position(p), R(r), z(z_), up(up_) {}

    void SetIdentity() {
        position.SetZero();
        R.SetIdentity();
        z = 0.0f;
        up.SetZero();
    }
    void Set(const Vec2& p, float angle) {
        position = p;
        R.Set(angle);
    }
    float GetAngle() const { return std::atan2(R.col1.y, R.col1.x); }
};

inline Vec2 Mul(const Transform& T, const Vec2& v) { return T.position + Mul(T.R, v); }
inline Vec2 MulT(const Transform& T, const Vec2& v) { return MulT(T.R, v - T.position); }

// The motion of a body's centre of mass over one step.
struct Sweep {
    Vec2 localCenter;
    Vec2 c0, c;
    float a0, a;

    // Position and rotation at the fraction t of the step; z and up of the transform stay.
    void GetTransform(Transform* xf, float t) const {
        xf->position = (1.0f - t) * c0 + t * c;
        float angle = (1.0f - t) * a0 + t * a;
        xf->R.Set(angle);
        xf->position -= Mul(xf->R, localCenter);
    }

    // Moves the start of the sweep to the fraction t and makes it the current place too.
    void AdvanceTo(float t) {
        c0 = (1.0f - t) * c0 + t * c;
        a0 = (1.0f - t) * a0 + t * a;
        c = c0;
        a = a0;
    }
};

inline constexpr Vec2 kVec2Zero(0.0f, 0.0f);
inline constexpr Mat22 kMat22Identity(Vec2(1.0f, 0.0f), Vec2(0.0f, 1.0f));
inline constexpr Transform kTransformIdentity(Vec2(0.0f, 0.0f), kMat22Identity, 0.0f, Vec3(0.0f, 0.0f, 0.0f));

} // namespace ph
