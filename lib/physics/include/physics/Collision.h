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

class phCircleShape;
class phPolygonShape;
class Shape;

// Identifies a manifold point by the features that made it, so that impulses carry over from
// step to step. The four bytes also read as one 32-bit key (first byte lowest).
struct ContactID {
    uint8_t referenceEdge;
    uint8_t incidentEdge;
    uint8_t incidentVertex;
    uint8_t flip;

    uint32_t Key() const {
        return uint32_t(referenceEdge) | uint32_t(incidentEdge) << 8 | uint32_t(incidentVertex) << 16 |
               uint32_t(flip) << 24;
    }
    void SetKey(uint32_t key) {
        referenceEdge = uint8_t(key);
        incidentEdge = uint8_t(key >> 8);
        incidentVertex = uint8_t(key >> 16);
        flip = uint8_t(key >> 24);
    }
};

struct ManifoldPoint {
    Vec2 localPoint;        // meaning by the manifold's type
    float normalImpulse;    // owned by the solver
    float tangentImpulse;
    ContactID id;
};

// Up to two contact points in local coordinates with a normal:
// circles: localPoint is circle A's centre, each point's localPoint circle B's centre;
// face of A: localNormal and localPoint are the reference face's normal and a point on it in
// A's frame, the points are the clip points in B's frame; face of B: the same with A and B
// exchanged.
struct Manifold {
    enum Type : int32_t { kCircles = 0, kFaceA = 1, kFaceB = 2 };

    ManifoldPoint points[kMaxManifoldPoints];
    Vec2 localNormal;
    Vec2 localPoint;
    int32_t type;
    int32_t pointCount;
};

// A manifold in world coordinates; the normal points from A towards B.
struct WorldManifold {
    void Initialize(const Manifold* manifold, const Transform& xfA, float radiusA, const Transform& xfB,
                    float radiusB);

    Vec2 normal;
    Vec2 points[kMaxManifoldPoints];
};

struct ClipVertex {
    Vec2 v;
    ContactID id;
};

// Keeps the part of the segment in front of (or on) the line dot(normal, x) = offset; returns
// the number of points kept (0, 1 or 2).
int32_t ClipSegmentToLine(ClipVertex vOut[2], const ClipVertex vIn[2], const Vec2& normal, float offset);

void CollideCircles(Manifold* manifold, const phCircleShape* circleA, const Transform& xfA,
                    const phCircleShape* circleB, const Transform& xfB);
// A two-vertex polygon (a wall) collides on the side of its first normal only.
void CollidePolygonAndCircle(Manifold* manifold, const phPolygonShape* polygonA, const Transform& xfA,
                             const phCircleShape* circleB, const Transform& xfB);
void CollidePolygons(Manifold* manifold, const phPolygonShape* polygonA, const Transform& xfA,
                     const phPolygonShape* polygonB, const Transform& xfB);

// The largest separation of poly2 from poly1's edges, found by climbing from the edge facing
// poly2's centroid; the edge comes back in edgeIndex.
float FindMaxSeparation(int32_t* edgeIndex, const phPolygonShape* poly1, const Transform& xf1,
                        const phPolygonShape* poly2, const Transform& xf2);
float EdgeSeparation(const phPolygonShape* poly1, const Transform& xf1, int32_t edge1,
                     const phPolygonShape* poly2, const Transform& xf2);

// Whether two shapes overlap (GJK distance below ten times epsilon, radii included).
bool TestOverlap(const Shape* shapeA, const Shape* shapeB, const Transform& xfA, const Transform& xfB);

} // namespace ph
