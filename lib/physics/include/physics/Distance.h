#pragma once
// GJK distance between two convex shapes, warm-started by a cache of support indexes, and the
// time of impact of two shapes moving along their sweeps. Both work in the plane only.
#include "physics/Collision.h"

namespace ph {

class Shape;

// A shape seen as a convex point set with a radius.
struct DistanceProxy {
    DistanceProxy() : vertices(nullptr), count(0), radius(0.0f) {}
    // A copy of a capsule's proxy points at its own copy of the two points.
    DistanceProxy(const DistanceProxy& other) { *this = other; }
    DistanceProxy& operator=(const DistanceProxy& other) {
        count = other.count;
        radius = other.radius;
        buffer[0] = other.buffer[0];
        buffer[1] = other.buffer[1];
        vertices = other.vertices == other.buffer ? buffer : other.vertices;
        return *this;
    }

    // Circle: its centre; polygon: its vertices; capsule: its two points.
    void Set(const Shape* shape);
    // Index of the vertex farthest along d (the first one on ties).
    int32_t GetSupport(const Vec2& d) const;
    const Vec2& GetVertex(int32_t index) const { return vertices[index]; }

    const Vec2* vertices;
    int32_t count;
    float radius;
    Vec2 buffer[2];   // a capsule's points
};

// Support indexes of the last simplex, with the metric they had.
struct SimplexCache {
    float metric;    // length of the segment or twice the signed area of the triangle
    uint16_t count;
    uint8_t indexA[3];
    uint8_t indexB[3];
};

struct DistanceInput {
    DistanceProxy proxyA;
    DistanceProxy proxyB;
    Transform transformA;
    Transform transformB;
    bool useRadii;
};

struct DistanceOutput {
    Vec2 pointA;
    Vec2 pointB;
    float distance;
    int32_t iterations;
};

void Distance(DistanceOutput* output, SimplexCache* cache, const DistanceInput* input);

struct TOIInput {
    DistanceProxy proxyA;
    DistanceProxy proxyB;
    Sweep sweepA;
    Sweep sweepB;
    float tMax;
};

struct TOIOutput {
    enum State : int32_t { kUnknown = 0, kFailed = 1, kOverlapped = 2, kTouching = 3, kSeparated = 4 };
    int32_t state;
    float t;
};

void TimeOfImpact(TOIOutput* output, const TOIInput* input);

// The separation of the two proxies along an axis chosen from the last simplex, as a function
// of the sweeps' time.
struct SeparationFunction {
    enum Type : int32_t { kPoints = 0, kFaceA = 1, kFaceB = 2 };

    // Returns the separation at t1.
    float Initialize(const SimplexCache* cache, const DistanceProxy* proxyA, const Sweep& sweepA,
                     const DistanceProxy* proxyB, const Sweep& sweepB, float t1);
    // The deepest points along the axis at t and their separation.
    float FindMinSeparation(int32_t* indexA, int32_t* indexB, float t) const;
    // The separation of the given points at t.
    float Evaluate(int32_t indexA, int32_t indexB, float t) const;

    const DistanceProxy* proxyA;
    const DistanceProxy* proxyB;
    Sweep sweepA, sweepB;
    int32_t type;
    Vec2 localPoint;
    Vec2 axis;
};

} // namespace ph
