#pragma once
#include "quarra/core/Vector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarra {

// An integer rectangle: the first corner and the second corner.
struct rect {
    vector2di UpperLeftCorner;
    vector2di LowerRightCorner;

    constexpr rect() = default;
    constexpr rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) : UpperLeftCorner(x0, y0), LowerRightCorner(x1, y1) {}
    constexpr rect(const vector2di& a, const vector2di& b) : UpperLeftCorner(a), LowerRightCorner(b) {}
    constexpr bool operator==(const rect& o) const = default;

    constexpr int32_t getWidth() const { return LowerRightCorner.X - UpperLeftCorner.X; }
    constexpr int32_t getHeight() const { return LowerRightCorner.Y - UpperLeftCorner.Y; }
    constexpr bool isValid() const { return getWidth() >= 0 && getHeight() >= 0; }
    // Half-open: the second corner is outside.
    constexpr bool isPointInside(const vector2di& p) const {
        return p.X >= UpperLeftCorner.X && p.Y >= UpperLeftCorner.Y && p.X < LowerRightCorner.X && p.Y < LowerRightCorner.Y;
    }
    // Cuts this rectangle down to its overlap with `other` (empty when there is none).
    void clipAgainst(const rect& other) {
        UpperLeftCorner.X = std::max(UpperLeftCorner.X, other.UpperLeftCorner.X);
        UpperLeftCorner.Y = std::max(UpperLeftCorner.Y, other.UpperLeftCorner.Y);
        LowerRightCorner.X = std::max(UpperLeftCorner.X, std::min(LowerRightCorner.X, other.LowerRightCorner.X));
        LowerRightCorner.Y = std::max(UpperLeftCorner.Y, std::min(LowerRightCorner.Y, other.LowerRightCorner.Y));
    }
};

struct line2d {
    vector2d start{0, 0};
    vector2d end{1, 1};

    constexpr line2d() = default;
    constexpr line2d(const vector2d& a, const vector2d& b) : start(a), end(b) {}
    constexpr bool operator==(const line2d& o) const = default;

    constexpr vector2d getVector() const { return end - start; }
    constexpr vector2d getMiddle() const { return (start + end) * 0.5f; }
    float getLength() const { return getVector().getLength(); }
};

struct line3d {
    vector3d start{0, 0, 0};
    vector3d end{1, 1, 1};

    constexpr line3d() = default;
    constexpr line3d(const vector3d& a, const vector3d& b) : start(a), end(b) {}
    constexpr bool operator==(const line3d& o) const = default;

    constexpr vector3d getVector() const { return end - start; }
    constexpr vector3d getMiddle() const { return (start + end) * 0.5f; }
    float getLength() const { return getVector().getLength(); }
};

// A plane: points p with Normal . p + D = 0.
struct plane3d {
    vector3d Normal{0, 1, 0};
    float D = -0.0f;

    constexpr plane3d() = default;
    constexpr plane3d(const vector3d& normal, float d) : Normal(normal), D(d) {}
    // Through `point` with the given normal.
    static plane3d fromPointNormal(const vector3d& point, const vector3d& normal) {
        return plane3d(normal, -point.dotProduct(normal));
    }
    // Through three points: normal (b - a) x (c - a), normalised.
    static plane3d fromPoints(const vector3d& a, const vector3d& b, const vector3d& c) {
        vector3d n = (b - a).crossProduct(c - a);
        n.normalize();
        return plane3d(n, -n.dotProduct(a));
    }
    constexpr bool operator==(const plane3d& o) const = default;

    // Signed distance when the normal has length 1.
    constexpr float getDistanceTo(const vector3d& p) const { return Normal.dotProduct(p) + D; }
    // The line where this plane meets `other` (a point on it and its direction N x M); false,
    // with the outputs untouched, when the planes are parallel.
    bool intersectWithPlane(const plane3d& other, vector3d& outLinePoint, vector3d& outLineDirection) const {
        // The Gram determinant of the two normals: squared lengths, so that normals of any
        // length are judged parallel when they are and the line point lies on both planes.
        const float a = Normal.getLengthSQ(), b = other.Normal.getLengthSQ(), c = Normal.dotProduct(other.Normal);
        const float det = a * b - c * c;
        if (std::fabs(double(det)) < 1e-8) return false;
        const double inv = 1.0 / double(det);
        const double s = (double(b) * -double(D) + double(c) * double(other.D)) * inv;
        const double t = (double(a) * -double(other.D) + double(c) * double(D)) * inv;
        outLineDirection = Normal.crossProduct(other.Normal);
        outLinePoint = Normal * float(s) + other.Normal * float(t);
        return true;
    }
    // Where the line through `origin` along `direction` meets the plane; false when parallel.
    bool getIntersectionWithLine(const vector3d& origin, const vector3d& direction, vector3d& out) const {
        float t2 = Normal.dotProduct(direction);
        if (t2 == 0) return false;
        float t = -(Normal.dotProduct(origin) + D) / t2;
        out = origin + direction * t;
        return true;
    }
};

struct triangle3d {
    vector3d pointA, pointB, pointC;

    constexpr triangle3d() = default;
    constexpr triangle3d(const vector3d& a, const vector3d& b, const vector3d& c) : pointA(a), pointB(b), pointC(c) {}
    constexpr bool operator==(const triangle3d& o) const = default;

    // Not normalised.
    constexpr vector3d getNormal() const { return (pointB - pointA).crossProduct(pointC - pointA); }
    plane3d getPlane() const { return plane3d::fromPoints(pointA, pointB, pointC); }
};

// An axis-aligned box. The empty box has its minimum at the largest finite float and its
// maximum at its negation, so that adding any point makes that point both corners.
struct box3d {
    static constexpr float kEmptyMin = std::numeric_limits<float>::max();

    vector3d MinEdge{kEmptyMin, kEmptyMin, kEmptyMin};
    vector3d MaxEdge{-kEmptyMin, -kEmptyMin, -kEmptyMin};

    constexpr box3d() = default;
    constexpr box3d(const vector3d& minEdge, const vector3d& maxEdge) : MinEdge(minEdge), MaxEdge(maxEdge) {}
    constexpr bool operator==(const box3d& o) const = default;

    void makeEmpty() { *this = box3d(); }
    // Empty when some minimum component is above its maximum.
    constexpr bool isEmpty() const { return MinEdge.X > MaxEdge.X || MinEdge.Y > MaxEdge.Y || MinEdge.Z > MaxEdge.Z; }
    void reset(const vector3d& p) { MinEdge = MaxEdge = p; }
    void addInternalPoint(const vector3d& p) {
        MinEdge.X = std::min(MinEdge.X, p.X);
        MinEdge.Y = std::min(MinEdge.Y, p.Y);
        MinEdge.Z = std::min(MinEdge.Z, p.Z);
        MaxEdge.X = std::max(MaxEdge.X, p.X);
        MaxEdge.Y = std::max(MaxEdge.Y, p.Y);
        MaxEdge.Z = std::max(MaxEdge.Z, p.Z);
    }
    // Adding an empty box changes nothing.
    void addInternalBox(const box3d& b) {
        if (b.isEmpty()) return;
        addInternalPoint(b.MinEdge);
        addInternalPoint(b.MaxEdge);
    }
    constexpr vector3d getCenter() const { return (MinEdge + MaxEdge) * 0.5f; }
    constexpr vector3d getExtent() const { return MaxEdge - MinEdge; }
    constexpr bool isPointInside(const vector3d& p) const {
        return p.X >= MinEdge.X && p.X <= MaxEdge.X && p.Y >= MinEdge.Y && p.Y <= MaxEdge.Y && p.Z >= MinEdge.Z &&
               p.Z <= MaxEdge.Z;
    }
    constexpr bool intersectsWithBox(const box3d& o) const {
        return MinEdge.X <= o.MaxEdge.X && MinEdge.Y <= o.MaxEdge.Y && MinEdge.Z <= o.MaxEdge.Z &&
               MaxEdge.X >= o.MinEdge.X && MaxEdge.Y >= o.MinEdge.Y && MaxEdge.Z >= o.MinEdge.Z;
    }
};

} // namespace quarra
