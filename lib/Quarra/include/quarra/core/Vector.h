/*
 * Does component-wise arithmetic, dot products and lengths for vectors of two, three and four
 * components, with the cross product and normalising for three. The binary operators return new
 * values, while the compound assignments and normalize change the vector in place and return it,
 * so calls can be chained. The lengths build on getLengthSQ, which works in the component type,
 * and only the square root is taken in double. No state is shared between vectors.
 */
#pragma once
#include <cmath>
#include <cstdint>

namespace quarra {

// Small vectors, copied by value and stored inline. Float vectors hold 32-bit IEEE floats,
// integer vectors 32-bit signed integers, in the order X, Y(, Z(, W)).

template <class T>
struct TVector2 {
    // A default-constructed vector is zero, so it can start a sum without being set first.
    T X = 0, Y = 0;

    constexpr TVector2() = default;
    constexpr TVector2(T x, T y) : X(x), Y(y) {}

    constexpr TVector2 operator-() const { return {-X, -Y}; }
    constexpr TVector2 operator+(const TVector2& o) const { return {X + o.X, Y + o.Y}; }
    constexpr TVector2 operator-(const TVector2& o) const { return {X - o.X, Y - o.Y}; }
    // Multiplies component by component: (2, 3) * (4, 5) is (8, 15). The scalar product is
    // dotProduct.
    constexpr TVector2 operator*(const TVector2& o) const { return {X * o.X, Y * o.Y}; }
    constexpr TVector2 operator*(T s) const { return {X * s, Y * s}; }
    // With integer components each quotient truncates toward zero, so (7, -7) / 2 is (3, -3); s
    // must not be 0 there.
    constexpr TVector2 operator/(T s) const { return {X / s, Y / s}; }
    TVector2& operator+=(const TVector2& o) { X += o.X; Y += o.Y; return *this; }
    TVector2& operator-=(const TVector2& o) { X -= o.X; Y -= o.Y; return *this; }
    TVector2& operator*=(T s) { X *= s; Y *= s; return *this; }
    // Compares each component exactly, without a tolerance, so floats that differ only by rounding
    // are unequal.
    constexpr bool operator==(const TVector2& o) const = default;

    constexpr T dotProduct(const TVector2& o) const { return X * o.X + Y * o.Y; }
    constexpr T getLengthSQ() const { return X * X + Y * Y; }
    // The cast back to T drops the fraction for integer vectors: (1, 1) has length 1. The squared
    // sum is formed in T before it is widened, so for integers it has to fit 32 signed bits.
    T getLength() const { return static_cast<T>(std::sqrt(static_cast<double>(getLengthSQ()))); }
};

template <class T>
struct TVector3 {
    T X = 0, Y = 0, Z = 0;

    constexpr TVector3() = default;
    constexpr TVector3(T x, T y, T z) : X(x), Y(y), Z(z) {}

    constexpr TVector3 operator-() const { return {-X, -Y, -Z}; }
    constexpr TVector3 operator+(const TVector3& o) const { return {X + o.X, Y + o.Y, Z + o.Z}; }
    constexpr TVector3 operator-(const TVector3& o) const { return {X - o.X, Y - o.Y, Z - o.Z}; }
    constexpr TVector3 operator*(const TVector3& o) const { return {X * o.X, Y * o.Y, Z * o.Z}; }
    constexpr TVector3 operator*(T s) const { return {X * s, Y * s, Z * s}; }
    constexpr TVector3 operator/(T s) const { return {X / s, Y / s, Z / s}; }
    TVector3& operator+=(const TVector3& o) { X += o.X; Y += o.Y; Z += o.Z; return *this; }
    TVector3& operator-=(const TVector3& o) { X -= o.X; Y -= o.Y; Z -= o.Z; return *this; }
    TVector3& operator*=(T s) { X *= s; Y *= s; Z *= s; return *this; }
    constexpr bool operator==(const TVector3& o) const = default;

    constexpr T dotProduct(const TVector3& o) const { return X * o.X + Y * o.Y + Z * o.Z; }
    // Perpendicular to both inputs, and the order matters: (1, 0, 0) with (0, 1, 0) gives (0, 0,
    // 1), swapped it gives (0, 0, -1). Parallel vectors give zero.
    constexpr TVector3 crossProduct(const TVector3& o) const {
        return {Y * o.Z - Z * o.Y, Z * o.X - X * o.Z, X * o.Y - Y * o.X};
    }
    constexpr T getLengthSQ() const { return X * X + Y * Y + Z * Z; }
    T getLength() const { return static_cast<T>(std::sqrt(static_cast<double>(getLengthSQ()))); }
    T getDistanceFrom(const TVector3& o) const { return (*this - o).getLength(); }
    // Scales to length 1; a zero vector stays zero.
    TVector3& normalize() {
        double l = static_cast<double>(getLengthSQ());
        // Returning here avoids dividing by zero below. Float components so small that their
        // squares underflow to 0 also leave the vector unchanged.
        if (l == 0) return *this;
        // One reciprocal serves all three components: (3, 0, 4) has l = 25 and inv = 0.2, giving
        // (0.6, 0, 0.8).
        double inv = 1.0 / std::sqrt(l);
        X = static_cast<T>(X * inv);
        Y = static_cast<T>(Y * inv);
        Z = static_cast<T>(Z * inv);
        return *this;
    }
};

template <class T>
struct TVector4 {
    T X = 0, Y = 0, Z = 0, W = 0;

    constexpr TVector4() = default;
    constexpr TVector4(T x, T y, T z, T w) : X(x), Y(y), Z(z), W(w) {}

    constexpr TVector4 operator-() const { return {-X, -Y, -Z, -W}; }
    constexpr TVector4 operator+(const TVector4& o) const { return {X + o.X, Y + o.Y, Z + o.Z, W + o.W}; }
    constexpr TVector4 operator-(const TVector4& o) const { return {X - o.X, Y - o.Y, Z - o.Z, W - o.W}; }
    constexpr TVector4 operator*(const TVector4& o) const { return {X * o.X, Y * o.Y, Z * o.Z, W * o.W}; }
    constexpr TVector4 operator*(T s) const { return {X * s, Y * s, Z * s, W * s}; }
    TVector4& operator+=(const TVector4& o) { X += o.X; Y += o.Y; Z += o.Z; W += o.W; return *this; }
    TVector4& operator*=(T s) { X *= s; Y *= s; Z *= s; W *= s; return *this; }
    constexpr bool operator==(const TVector4& o) const = default;

    constexpr T dotProduct(const TVector4& o) const { return X * o.X + Y * o.Y + Z * o.Z + W * o.W; }
    // W counts like the other components, so a point stored with W = 1 has that 1 in its length.
    constexpr T getLengthSQ() const { return dotProduct(*this); }
    T getLength() const { return static_cast<T>(std::sqrt(static_cast<double>(getLengthSQ()))); }
};

using vector2d = TVector2<float>;
using vector3d = TVector3<float>;
using vector4d = TVector4<float>;
using vector2di = TVector2<int32_t>;
using vector3di = TVector3<int32_t>;
using vector4di = TVector4<int32_t>;

// Three and four 4-byte components with no padding; an added field or virtual method would change
// the size and stop the build here.
static_assert(sizeof(vector3d) == 12 && sizeof(vector4di) == 16, "stored inline as plain components");

} // namespace quarra
