#pragma once
// Boxes with a vertical range, ray-cast records, and (with the narrow phase) manifolds.
#include "physics/Math.h"

namespace ph {

// A plane rectangle with a vertical range beside it. Touching boxes overlap.
struct AABB {
    Vec2 lower;
    Vec2 upper;
    float bottom;
    float top;

    Vec2 GetCenter() const { return 0.5f * (lower + upper); }
    Vec2 GetExtents() const { return 0.5f * (upper - lower); }

    void Combine(const AABB& a, const AABB& b) {
        lower = Min(a.lower, b.lower);
        upper = Max(a.upper, b.upper);
        bottom = Min(a.bottom, b.bottom);
        top = Max(a.top, b.top);
    }

    // Whether this box holds the other entirely, vertically too.
    bool Contains(const AABB& b) const {
        return lower.x <= b.lower.x && lower.y <= b.lower.y && b.upper.x <= upper.x &&
               b.upper.y <= upper.y && bottom <= b.bottom && b.top <= top;
    }

    bool ContainsVertically(float b, float t) const { return bottom <= b && t <= top; }
};

inline bool TestOverlap(const AABB& a, const AABB& b) {
    Vec2 d1 = b.lower - a.upper;
    Vec2 d2 = a.lower - b.upper;
    if (d1.x > 0.0f || d1.y > 0.0f) return false;
    if (d2.x > 0.0f || d2.y > 0.0f) return false;
    if (a.bottom > b.top || b.bottom > a.top) return false;
    return true;
}

// A segment from p1 towards p2, up to maxFraction of its length, with a vertical range from
// zA to zB (used by the world's tree walk; the shapes cast in the plane).
struct RayCastInput {
    Vec2 p1, p2;
    float zA, zB;
    float maxFraction;
};

struct RayCastOutput {
    Vec2 normal;
    float fraction;
    int32_t edgeIndex;
};

} // namespace ph
