#pragma once
// The geometry of a fixture in its body's frame: circles, convex polygons of two to four
// vertices with a height pair per vertex, and capsules. Every shape also answers a vertical
// range; two-vertex polygons are the level's one-sided walls.
#include "physics/Collision.h"

#include <cstdint>

namespace ph {

class BlockAllocator;

// Mass, centre of mass (local) and rotational inertia about the local origin.
struct MassData {
    float mass;
    Vec2 center;
    float I;
};

struct HeightRange {
    float bottom;
    float top;
};

class Shape {
public:
    enum Type : int32_t { kCircle = 0, kPolygon = 1, kCapsule = 2, kTypeCount = 3 };

    virtual ~Shape() = default;

    // A copy in the block allocator; give it back with Destroy.
    virtual Shape* Clone(BlockAllocator* allocator) const = 0;
    virtual bool TestPoint(const Transform& xf, const Vec2& p) const = 0;
    // Bottom and top height of the shape at a world point.
    virtual HeightRange HeightRangeAt(const Transform& xf, const Vec2& p) const = 0;
    // Casts the input's segment in the plane; true on a hit with the fraction and the world
    // normal in the output.
    virtual bool RayCast(RayCastOutput* output, const RayCastInput& input, const Transform& xf) const = 0;
    virtual void ComputeAABB(AABB* aabb, const Transform& xf) const = 0;
    virtual void ComputeMass(MassData* massData, float density) const = 0;

    // Runs the destructor of a shape made by Clone and gives its block back by its kind;
    // a shape of an unknown kind is not given back.
    static void Destroy(Shape* shape, BlockAllocator* allocator);
    // The record size of a kind, 0 for an unknown kind.
    static int32_t SizeOfType(int32_t type);

    int32_t type;
    float radius;

protected:
    Shape(int32_t t, float r) : type(t), radius(r) {}
    Shape(const Shape&) = default;
    Shape& operator=(const Shape&) = default;
};

class phCircleShape : public Shape {
public:
    phCircleShape() : Shape(kCircle, 0.0f), p(0.0f, 0.0f), bottom(0.0f), top(0.0f) {}

    Shape* Clone(BlockAllocator* allocator) const override;
    bool TestPoint(const Transform& xf, const Vec2& p) const override;
    HeightRange HeightRangeAt(const Transform& xf, const Vec2& p) const override;
    bool RayCast(RayCastOutput* output, const RayCastInput& input, const Transform& xf) const override;
    void ComputeAABB(AABB* aabb, const Transform& xf) const override;
    void ComputeMass(MassData* massData, float density) const override;

    void SetTop(float t) { top = t; }

    Vec2 p;          // centre
    float bottom;    // offsets of the lower and upper end above the body's z
    float top;
};

class phPolygonShape : public Shape {
public:
    phPolygonShape();

    Shape* Clone(BlockAllocator* allocator) const override;
    bool TestPoint(const Transform& xf, const Vec2& p) const override;
    HeightRange HeightRangeAt(const Transform& xf, const Vec2& p) const override;
    bool RayCast(RayCastOutput* output, const RayCastInput& input, const Transform& xf) const override;
    void ComputeAABB(AABB* aabb, const Transform& xf) const override;
    // The box of the shape at both transforms (ComputeAABB at each, combined), in one call and
    // with the heights taken once: what the fixtures' synchronisation asks of every body.
    void ComputeSweptAABB(AABB* aabb, const Transform& xf1, const Transform& xf2) const;
    void ComputeMass(MassData* massData, float density) const override;

    // n vertices, counter-clockwise, 2 to 4 of them (any other count asserts and leaves the
    // shape as it was), with 2n heights: the n upper heights, then the n lower ones (null
    // keeps the heights as they are). Three or four collinear vertices make a polygon of no
    // area: its centroid is the mean of the vertices and its mass 0.
    void Set(const Vec2* vertices, int32_t n, const float* heights = nullptr);
    // A two-vertex polygon from a to b; heights stay.
    void SetAsEdge(const Vec2& a, const Vec2& b);

    float UpperHeight(int32_t i) const { return heights[i]; }
    float LowerHeight(int32_t i) const { return heights[vertexCount + i]; }
    // Whether the vertices enclose no area (two vertices, or collinear ones).
    bool HasNoArea() const;

    Vec2 centroid;
    Vec2 vertices[kMaxPolygonVertices];
    Vec2 normals[kMaxPolygonVertices];
    // Packed by the vertex count: heights[0..n-1] upper, heights[n..2n-1] lower, relative to z.
    float heights[2 * kMaxPolygonVertices];
    int32_t vertexCount;
};

// A segment from p1 to p2 swollen by the radius. Its vertical range is z ± (|p1.y − p2.y| +
// radius), whatever the point.
class CapsuleShape : public Shape {
public:
    CapsuleShape() : Shape(kCapsule, 0.0f), p1(0.0f, 0.0f), p2(0.0f, 0.0f) {}

    Shape* Clone(BlockAllocator* allocator) const override;
    bool TestPoint(const Transform& xf, const Vec2& p) const override;
    HeightRange HeightRangeAt(const Transform& xf, const Vec2& p) const override;
    bool RayCast(RayCastOutput* output, const RayCastInput& input, const Transform& xf) const override;
    void ComputeAABB(AABB* aabb, const Transform& xf) const override;
    void ComputeMass(MassData* massData, float density) const override;

    // The half height of the vertical range.
    float VerticalExtent() const { return Abs(p1.y - p2.y) + radius; }

    Vec2 p1;
    Vec2 p2;
};

static_assert(sizeof(phCircleShape) <= 640, "block-allocated records fit the largest class");
static_assert(sizeof(phPolygonShape) <= 640, "block-allocated records fit the largest class");
static_assert(sizeof(CapsuleShape) <= 640, "block-allocated records fit the largest class");

} // namespace ph
