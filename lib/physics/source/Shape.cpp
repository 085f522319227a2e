/*
 * Circles, polygons and capsules answer the same queries here: point tests, height ranges, ray
 * casts, bounding boxes and mass. Flat geometry and height are handled apart, with xf.z lifting
 * the vertical range. Polygon and capsule ray casts move the ray into the shape's frame and rotate
 * the normal back, while the circle moves its centre into the world instead. A polygon needs Set
 * or SetAsEdge before its queries mean anything, since they depend on the stored normals and
 * vertex count; two vertices make an edge, which most polygon methods treat separately. Clone and
 * Destroy pair up through the block size of each type.
 */
#include "physics/Shape.h"

#include "physics/BlockAllocator.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace ph {
namespace {

constexpr float kThird = 0.33333334f;

// The block has exactly the size of T, which SizeOfType must report again when Destroy frees the
// copy. Null means the allocation failed.
template <class T>
Shape* CloneInto(const T& shape, BlockAllocator* allocator) {
    void* memory = allocator->Allocate(int32_t(sizeof(T)));
    if (!memory) return nullptr;
    return new (memory) T(shape);
}

// Circle ray cast in one frame: a ray that starts inside the circle misses it.
bool RayCastCircle(const Vec2& center, float radius, const RayCastInput& input, float* fraction,
                   Vec2* normal) {
    Vec2 s = input.p1 - center;
    // Solves |s + a * r| = radius for a. With centre (0,0), radius 1 and a ray from (-3,0) to
    // (1,0): b = 8, c = -12, rr = 16 and sigma = 16, so a = 8 and the fraction is 8 / 16 = 0.5, at
    // x = -1.
    float b = Dot(s, s) - radius * radius;
    Vec2 r = input.p2 - input.p1;
    float c = Dot(s, r);
    float rr = Dot(r, r);
    float sigma = c * c - rr * b;
    // A negative sigma means the line passes the circle by. The length test also keeps a ray of
    // almost no length from reaching the division by rr.
    if (sigma < 0.0f || rr < kEpsilon) return false;
    // This is the smaller root, the entry point. From inside the circle b is negative, so the root
    // exceeds |c| and a turns negative, which the range test rejects.
    float a = -(c + std::sqrt(sigma));
    // The range is compared while a is still scaled by rr, so the division is left for a hit. The
    // outputs stay untouched on a miss.
    if (0.0f <= a && a <= input.maxFraction * rr) {
        a /= rr;
        *fraction = a;
        *normal = s + a * r;
        normal->Normalize();
        return true;
    }
    return false;
}

// Signed doubled area of the vertices about the first one, and the size it is measured
// against; the fan about the local origin loses its accuracy far from the origin, this one
// does not.
bool VerticesEncloseNoArea(const Vec2* v, int32_t n) {
    if (n < 3) return true;
    float area2 = 0.0f;
    float extent2 = 0.0f;
    for (int32_t i = 1; i < n; ++i) {
        Vec2 e = v[i] - v[0];
        extent2 = Max(extent2, e.LengthSquared());
        // The triangles fan out from v[0]. The unit square gives 1 + 1 = 2, twice its area, with
        // extent2 = 2 from its diagonal.
        if (i + 1 < n) area2 += Cross(e, v[i + 1] - v[0]);
    }
    // The threshold grows with the squared extent, so scaling a polygon does not change the
    // answer, and Abs makes the winding irrelevant. The negated comparison also sends a NaN area
    // to the no-area side.
    return !(Abs(area2) > kEpsilon * extent2) || extent2 == 0.0f;
}

// Divides by n, so n must be above zero.
Vec2 VertexMean(const Vec2* v, int32_t n) {
    Vec2 sum(0.0f, 0.0f);
    for (int32_t i = 0; i < n; ++i) sum += v[i];
    return (1.0f / float(n)) * sum;
}

} // namespace

// Each size must match the block taken by CloneInto; an unknown type gives 0.
int32_t Shape::SizeOfType(int32_t type) {
    switch (type) {
        case kCircle: return int32_t(sizeof(phCircleShape));
        case kPolygon: return int32_t(sizeof(phPolygonShape));
        case kCapsule: return int32_t(sizeof(CapsuleShape));
        default: return 0;
    }
}

void Shape::Destroy(Shape* shape, BlockAllocator* allocator) {
    if (!shape) return;
    // The type must be read before the destructor ends the object's life.
    int32_t size = SizeOfType(shape->type);
    shape->~Shape();
    if (size > 0) allocator->Free(shape, size);
}

// --- circle ----------------------------------------------------------------------------------

Shape* phCircleShape::Clone(BlockAllocator* allocator) const {
    return CloneInto(*this, allocator);
}

bool phCircleShape::TestPoint(const Transform& xf, const Vec2& point) const {
    Vec2 center = Mul(xf, p);
    Vec2 d = point - center;
    // Squared distances avoid a root, and a point exactly on the rim counts as inside.
    return Dot(d, d) <= radius * radius;
}

HeightRange phCircleShape::HeightRangeAt(const Transform& xf, const Vec2&) const {
    return {xf.z + bottom, xf.z + top};
}

bool phCircleShape::RayCast(RayCastOutput* output, const RayCastInput& input, const Transform& xf) const {
    if (!RayCastCircle(Mul(xf, p), radius, input, &output->fraction, &output->normal)) return false;
    // A circle has no edges to number, so a hit reports -1.
    output->edgeIndex = -1;
    return true;
}

void phCircleShape::ComputeAABB(AABB* aabb, const Transform& xf) const {
    Vec2 c = Mul(xf, p);
    aabb->lower.Set(c.x - radius, c.y - radius);
    aabb->upper.Set(c.x + radius, c.y + radius);
    aabb->bottom = xf.z + bottom;
    aabb->top = xf.z + top;
}

void phCircleShape::ComputeMass(MassData* massData, float density) const {
    massData->mass = density * kPi * radius * radius;
    massData->center = p;
    // Half of m * r² is the inertia about the circle's own centre; m * |p|² moves it to the local
    // origin. Radius 2 and p = (3,0) give m * (2 + 9) = 11m.
    massData->I = massData->mass * (0.5f * radius * radius + Dot(p, p));
}

// --- polygon ---------------------------------------------------------------------------------

phPolygonShape::phPolygonShape() : Shape(kPolygon, kPolygonRadius), centroid(0.0f, 0.0f), vertexCount(0) {
    // Clearing every slot gives an empty polygon defined contents: ComputeAABB reads vertices[0]
    // even when the count is zero.
    for (int32_t i = 0; i < kMaxPolygonVertices; ++i) {
        vertices[i].SetZero();
        normals[i].SetZero();
    }
    for (float& h : heights) h = 0.0f;
}

Shape* phPolygonShape::Clone(BlockAllocator* allocator) const {
    return CloneInto(*this, allocator);
}

// An edge of two vertices also reports true.
bool phPolygonShape::HasNoArea() const {
    return VerticesEncloseNoArea(vertices, vertexCount);
}

void phPolygonShape::Set(const Vec2* vs, int32_t n, const float* hs) {
    // Street-prop polygons come from files: a count the arrays cannot hold changes nothing.
    PH_ASSERT(2 <= n && n <= kMaxPolygonVertices);
    if (n < 2 || n > kMaxPolygonVertices) return;

    vertexCount = n;
    for (int32_t i = 0; i < n; ++i) vertices[i] = vs[i];
    // The first n values are the tops and the next n the bottoms, so four vertices use 0 to 3 and
    // 4 to 7. With a null hs the earlier heights stay and are read with the new n.
    if (hs)
        for (int32_t i = 0; i < 2 * n; ++i) heights[i] = hs[i];

    for (int32_t i = 0; i < n; ++i) {
        Vec2 edge = vertices[(i + 1) % n] - vertices[i];
        // Turns the edge a quarter turn clockwise, which points outward when the vertices run
        // counterclockwise: a bottom edge (1,0) gives (0,-1). With two vertices the index wraps,
        // and the second normal is the opposite of the first.
        normals[i].Set(edge.y, -edge.x);
        normals[i].Normalize();
    }

    if (n == 2) {
        centroid = 0.5f * (vertices[0] + vertices[1]);
        return;
    }
    // Without this exit the centroid would be divided by an area at or near zero.
    if (VerticesEncloseNoArea(vertices, n)) {
        centroid = VertexMean(vertices, n);
        return;
    }
    Vec2 c(0.0f, 0.0f);
    float area = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const Vec2& e1 = vertices[i];
        const Vec2& e2 = vertices[(i + 1) % n];
        float triangleArea = 0.5f * Cross(e1, e2);
        area += triangleArea;
        // Each triangle has the local origin as its third corner, so its centroid is (e1 + e2) /
        // 3, weighted by signed area. A clockwise order negates both the sum and the area, and the
        // signs cancel in the division.
        c += (triangleArea * kThird) * (e1 + e2);
    }
    centroid = (1.0f / area) * c;
}

// Gives the same vertices, normals and centroid as Set with two points, and leaves the heights as
// they were. From (0,0) to (2,0) the normals are (0,-1) and (0,1).
void phPolygonShape::SetAsEdge(const Vec2& a, const Vec2& b) {
    vertexCount = 2;
    vertices[0] = a;
    vertices[1] = b;
    centroid = 0.5f * (a + b);
    normals[0].Set(b.y - a.y, -(b.x - a.x));
    normals[0].Normalize();
    normals[1] = -normals[0];
}

bool phPolygonShape::TestPoint(const Transform& xf, const Vec2& p) const {
    // The point is taken into the local frame once, instead of turning each vertex and normal into
    // the world. The stored radius does not widen this test.
    Vec2 local = MulT(xf.R, p - xf.position);
    for (int32_t i = 0; i < vertexCount; ++i)
        if (Dot(normals[i], local - vertices[i]) > 0.0f) return false;
    return true;
}

HeightRange phPolygonShape::HeightRangeAt(const Transform& xf, const Vec2& p) const {
    const int32_t n = vertexCount;
    if (n == 2) {
        Vec2 w0 = Mul(xf, vertices[0]);
        Vec2 w1 = Mul(xf, vertices[1]);
        float t;
        // Interpolating along the longer axis keeps the divisor as large as possible and, in this
        // branch, away from zero.
        if (Abs(w0.x - w1.x) > Abs(w0.y - w1.y))
            t = (p.x - w0.x) / (w1.x - w0.x);
        else if (w1.y != w0.y)
            t = (p.y - w0.y) / (w1.y - w0.y);
        else
            t = 0.0f;   // both ends at one point: the first end's heights
        // A point beyond either end takes that end's heights.
        t = Min(t, 1.0f);
        t = Max(t, 0.0f);
        // With two vertices the tops are at 0 and 1, the bottoms at 2 and 3. Tops 3 and 5 with t =
        // 0.5 give 4.
        float lower0 = heights[2], lower1 = heights[3];
        float upper0 = heights[0], upper1 = heights[1];
        return {xf.z + lower0 + t * (lower1 - lower0), xf.z + upper0 + t * (upper1 - upper0)};
    }
    if (n < 2) return {xf.z, xf.z};

    // Barycentric weights in the first three vertices; points outside extrapolate.
    Vec2 w0 = Mul(xf, vertices[0]);
    Vec2 e1 = Mul(xf, vertices[1]) - w0;
    Vec2 e2 = Mul(xf, vertices[2]) - w0;
    Vec2 d = p - w0;
    // Solves d = l1 * e1 + l2 * e2 by cross products. For e1 = (4,0), e2 = (0,2) and d = (1,1),
    // det is 8, l1 = 2 / 8 = 0.25 and l2 = 4 / 8 = 0.5, leaving 0.25 for the first vertex.
    float det = Cross(e1, e2);
    float l1, l2;
    if (det != 0.0f) {
        float inv = 1.0f / det;
        l1 = Cross(d, e2) * inv;
        l2 = Cross(e1, d) * inv;
    } else {
        // A triangle of no area has no weights: take the mean of its three corners.
        l1 = kThird;
        l2 = kThird;
    }
    float l0 = 1.0f - l1 - l2;
    // The heights of the first three vertices define the plane; those of a fourth or later vertex
    // have no influence here.
    float lower = l0 * heights[n] + l1 * heights[n + 1] + l2 * heights[n + 2];
    float upper = l0 * heights[0] + l1 * heights[1] + l2 * heights[2];
    // The interpolated heights are scaled by the up axis before xf.z is added, whereas the edge
    // branch above adds its heights unscaled.
    return {xf.z + xf.up.z * lower, xf.z + xf.up.z * upper};
}

bool phPolygonShape::RayCast(RayCastOutput* output, const RayCastInput& input, const Transform& xf) const {
    Vec2 p1 = MulT(xf.R, input.p1 - xf.position);
    Vec2 p2 = MulT(xf.R, input.p2 - xf.position);
    Vec2 d = p2 - p1;

    if (vertexCount == 2) {
        Vec2 v1 = vertices[0];
        Vec2 v2 = vertices[1];
        Vec2 normal = normals[0];
        float numerator = Dot(normal, v1 - p1);
        float denominator = Dot(normal, d);
        // A ray parallel to the edge is a miss, even when it runs along it.
        if (denominator == 0.0f) return false;
        float t = numerator / denominator;
        if (t < 0.0f || input.maxFraction < t) return false;
        Vec2 q = p1 + t * d;
        Vec2 r = v2 - v1;
        float rr = Dot(r, r);
        if (rr == 0.0f) return false;
        // s is the position along the segment, 0 at v1 and 1 at v2; outside that range the ray
        // crosses the line but not the edge.
        float s = Dot(q - v1, r) / rr;
        if (s < 0.0f || 1.0f < s) return false;
        output->fraction = t;
        output->edgeIndex = 0;
        // An edge can be hit from both sides. A positive numerator means the ray starts behind the
        // stored normal, so the normal is flipped to face the start.
        output->normal = numerator > 0.0f ? -Mul(xf.R, normal) : Mul(xf.R, normal);
        return true;
    }

    // Clips the ray against each edge's half-plane: lower is the latest entry so far, upper the
    // earliest exit. For a box from x = -1 to 1 and a ray from (-3,0) to (1,0), the left edge
    // gives -2 / -4, so lower becomes 0.5.
    float lower = 0.0f, upper = input.maxFraction;
    int32_t index = -1;
    for (int32_t i = 0; i < vertexCount; ++i) {
        float numerator = Dot(normals[i], vertices[i] - p1);
        float denominator = Dot(normals[i], d);
        if (denominator == 0.0f) {
            // The ray runs parallel to this edge and starts outside it, so it cannot enter.
            if (numerator < 0.0f) return false;
        } else if (denominator < 0.0f && numerator < lower * denominator) {
            // The test above multiplies instead of dividing; as the denominator is negative,
            // numerator < lower * denominator means that the quotient is greater than lower.
            lower = numerator / denominator;
            index = i;
        } else if (denominator > 0.0f && numerator < upper * denominator) {
            upper = numerator / denominator;
        }
        if (upper < lower) return false;
    }
    // No edge moved the entry past 0, as happens when the ray starts inside; that is reported as a
    // miss.
    if (index < 0) return false;
    output->fraction = lower;
    output->normal = Mul(xf.R, normals[index]);
    output->edgeIndex = index;
    return true;
}

namespace {

using Lanes = float __attribute__((vector_size(16)));
using LaneInts = int32_t __attribute__((vector_size(16)));

// The box of a four-vertex polygon's vertices, two to a vector: each vertex placed as Mul
// places it, and the lowest and highest taken in the scalar loop's order, so that even the
// sign of a zero comes out as it does there.
inline void FourVertexBox(const Vec2* vertices, const Transform& xf, Vec2* lower, Vec2* upper) {
    // Each vector holds x, y, x, y of two neighbouring vertices. The copies rely on Vec2 being two
    // packed floats, 16 bytes for two of them.
    Lanes v01, v23;
    std::memcpy(&v01, vertices, sizeof v01);
    std::memcpy(&v23, vertices + 2, sizeof v23);
    const Lanes c1 = {xf.R.col1.x, xf.R.col1.y, xf.R.col1.x, xf.R.col1.y};
    const Lanes c2 = {xf.R.col2.x, xf.R.col2.y, xf.R.col2.x, xf.R.col2.y};
    const Lanes p = {xf.position.x, xf.position.y, xf.position.x, xf.position.y};
    // The shuffles repeat each vertex's x, then its y, over its two lanes, so that x scales the
    // first rotation column and y the second.
    const Lanes w01 = p + (c1 * __builtin_shuffle(v01, LaneInts{0, 0, 2, 2}) + c2 * __builtin_shuffle(v01, LaneInts{1, 1, 3, 3}));
    const Lanes w23 = p + (c1 * __builtin_shuffle(v23, LaneInts{0, 0, 2, 2}) + c2 * __builtin_shuffle(v23, LaneInts{1, 1, 3, 3}));
    // Brings the second vertex of each pair into the low two lanes. From here on just those lanes
    // matter; the upper ones are carried along and not read.
    const Lanes w1 = __builtin_shuffle(w01, LaneInts{2, 3, 2, 3});
    const Lanes w3 = __builtin_shuffle(w23, LaneInts{2, 3, 2, 3});
    // The vertices are folded in the order 0, 1, 2, 3. On a tie the comparison is false and the
    // later operand is taken, which settles whether a zero is negative, so neither operand order
    // nor sequence may be changed freely.
    Lanes low = w01 < w1 ? w01 : w1;
    Lanes high = w01 > w1 ? w01 : w1;
    low = low < w23 ? low : w23;
    high = high > w23 ? high : w23;
    low = low < w3 ? low : w3;
    high = high > w3 ? high : w3;
    *lower = Vec2(low[0], low[1]);
    *upper = Vec2(high[0], high[1]);
}

// The lowest of a four-vertex polygon's bottoms and the highest of its tops.
inline void FourHeightRange(const float* heights, float* bottom, float* top) {
    *bottom = kMaxFloat;
    *top = -kMaxFloat;
    // With four vertices the tops occupy 0 to 3 and the bottoms 4 to 7.
    for (int32_t i = 0; i < 4; ++i) {
        *bottom = Min(*bottom, heights[4 + i]);
        *top = Max(*top, heights[i]);
    }
}

// The box of a four-vertex polygon with its radius and height range, placed at xf.
inline void FourVertexAABB(const Vec2* vertices, float radius, float bottom, float top, const Transform& xf,
                           AABB* aabb) {
    Vec2 lower, upper;
    FourVertexBox(vertices, xf, &lower, &upper);
    // The radius widens the box sideways but does not extend its height range.
    const Vec2 r(radius, radius);
    aabb->lower = lower - r;
    aabb->upper = upper + r;
    aabb->bottom = xf.z + bottom;
    aabb->top = xf.z + top;
}

} // namespace

// Combines the boxes of the two end poses; poses in between are not sampled. For four vertices the
// height range does not depend on the pose, so it is found once and used for both.
void phPolygonShape::ComputeSweptAABB(AABB* aabb, const Transform& xf1, const Transform& xf2) const {
    AABB aabb1, aabb2;
    if (vertexCount == 4) {
        float bottom, top;
        FourHeightRange(heights, &bottom, &top);
        FourVertexAABB(vertices, radius, bottom, top, xf1, &aabb1);
        FourVertexAABB(vertices, radius, bottom, top, xf2, &aabb2);
    } else {
        ComputeAABB(&aabb1, xf1);
        ComputeAABB(&aabb2, xf2);
    }
    aabb->Combine(aabb1, aabb2);
}

void phPolygonShape::ComputeAABB(AABB* aabb, const Transform& xf) const {
    if (vertexCount == 4) {
        float bottom, top;
        FourHeightRange(heights, &bottom, &top);
        FourVertexAABB(vertices, radius, bottom, top, xf, aabb);
        return;
    }
    // Starting from a real vertex avoids sentinel values. An empty polygon reads its first slot,
    // which the constructor set to zero.
    Vec2 lower = Mul(xf, vertices[0]);
    Vec2 upper = lower;
    for (int32_t i = 1; i < vertexCount; ++i) {
        Vec2 v = Mul(xf, vertices[i]);
        lower = Min(lower, v);
        upper = Max(upper, v);
    }
    Vec2 r(radius, radius);
    aabb->lower = lower - r;
    aabb->upper = upper + r;
    float bottom = kMaxFloat, top = -kMaxFloat;
    for (int32_t i = 0; i < vertexCount; ++i) {
        bottom = Min(bottom, heights[vertexCount + i]);
        top = Max(top, heights[i]);
    }
    // With no vertices the loop leaves the two extremes at their sentinels; this reduces the range
    // to xf.z.
    if (vertexCount == 0) bottom = top = 0.0f;
    aabb->bottom = xf.z + bottom;
    aabb->top = xf.z + top;
}

void phPolygonShape::ComputeMass(MassData* massData, float density) const {
    const int32_t n = vertexCount;
    if (n == 2) {
        massData->center = 0.5f * (vertices[0] + vertices[1]);
        massData->mass = 0.0f;
        massData->I = 0.0f;
        return;
    }
    if (n < 2 || VerticesEncloseNoArea(vertices, n)) {
        // No area, no mass: the same answer as for a wall edge.
        massData->center = n > 0 ? VertexMean(vertices, n) : Vec2(0.0f, 0.0f);
        massData->mass = 0.0f;
        massData->I = 0.0f;
        return;
    }
    Vec2 center(0.0f, 0.0f);
    float area = 0.0f;
    float I = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const Vec2& e1 = vertices[i];
        const Vec2& e2 = vertices[(i + 1) % n];
        float D = Cross(e1, e2);
        float triangleArea = 0.5f * D;
        area += triangleArea;
        center += (triangleArea * kThird) * (e1 + e2);
        // The triangle to the local origin contributes D / 12 times these two sums. For e1 = (1,0)
        // and e2 = (0,1), D is 1 and both sums are 1, giving 2 / 12.
        float intx2 = e1.x * e1.x + e2.x * e1.x + e2.x * e2.x;
        float inty2 = e1.y * e1.y + e2.y * e1.y + e2.y * e2.y;
        I += (kThird * 0.25f * D) * (intx2 + inty2);
    }
    // The area is signed, so the vertices must run counterclockwise for a positive mass.
    massData->mass = density * area;
    massData->center = (1.0f / area) * center;
    // This inertia is about the local origin, not the centre of mass, in line with the circle and
    // the capsule.
    massData->I = density * I;
}

// --- capsule ---------------------------------------------------------------------------------

Shape* CapsuleShape::Clone(BlockAllocator* allocator) const {
    return CloneInto(*this, allocator);
}

bool CapsuleShape::TestPoint(const Transform& xf, const Vec2& p) const {
    Vec2 local = MulT(xf, p);
    Vec2 e = p2 - p1;
    float ee = Dot(e, e);
    // Finds the nearest point on the segment, clamped to its ends. A segment of no length uses t =
    // 0, and the capsule then acts as a circle around p1.
    float t = ee > 0.0f ? Clamp(Dot(local - p1, e) / ee, 0.0f, 1.0f) : 0.0f;
    Vec2 d = local - (p1 + t * e);
    return Dot(d, d) <= radius * radius;
}

HeightRange CapsuleShape::HeightRangeAt(const Transform& xf, const Vec2&) const {
    float e = VerticalExtent();
    return {xf.z - e, xf.z + e};
}

bool CapsuleShape::RayCast(RayCastOutput* output, const RayCastInput& input, const Transform& xf) const {
    // In the capsule's frame: the two end circles and the two sides, the nearest entry wins.
    RayCastInput local = input;
    local.p1 = MulT(xf, input.p1);
    local.p2 = MulT(xf, input.p2);
    // The test must come before the casts below: a ray starting midway along a long capsule is
    // outside both end circles and could otherwise report a hit on one of them from within.
    if (TestPoint(xf, input.p1)) return false;   // from inside, as for circles

    float best = kMaxFloat;
    Vec2 bestNormal(0.0f, 0.0f);
    float f;
    Vec2 n;
    if (RayCastCircle(p1, radius, local, &f, &n) && f < best) { best = f; bestNormal = n; }
    if (RayCastCircle(p2, radius, local, &f, &n) && f < best) { best = f; bestNormal = n; }

    Vec2 axis = p2 - p1;
    float length = axis.Normalize();
    // A capsule of no length has no direction and no sides, so the circles alone decide.
    if (length > 0.0f) {
        Vec2 side(axis.y, -axis.x);
        Vec2 d = local.p2 - local.p1;
        for (float sign : {1.0f, -1.0f}) {
            Vec2 normal = sign * side;
            float denominator = Dot(normal, d);
            if (denominator >= 0.0f) continue;   // only entries through the outside face
            // a is p1 moved out to the side line. With p1 = (0,0), p2 = (4,0), radius 1 and a ray
            // from (2,3) to (2,-1), the upper side has a = (0,1) and t = -2 / -4 = 0.5, the point
            // (2,1).
            Vec2 a = p1 + radius * normal;
            float t = Dot(normal, a - local.p1) / denominator;
            if (t < 0.0f || t > local.maxFraction) continue;
            // axis has unit length by now, so s is a true distance from p1's end. Beyond 0 to
            // length the surface is round and belongs to the end circles.
            float s = Dot(local.p1 + t * d - a, axis);
            if (s < 0.0f || s > length) continue;
            if (t < best) { best = t; bestNormal = normal; }
        }
    }
    // best still at its starting value means that neither circles nor sides were hit.
    if (best == kMaxFloat) return false;
    output->fraction = best;
    output->normal = Mul(xf.R, bestNormal);
    output->edgeIndex = -1;
    return true;
}

void CapsuleShape::ComputeAABB(AABB* aabb, const Transform& xf) const {
    Vec2 a = Mul(xf, p1);
    Vec2 b = Mul(xf, p2);
    Vec2 r(radius, radius);
    // The ends may lie in either order, so each coordinate takes its own minimum and maximum.
    aabb->lower = Min(a, b) - r;
    aabb->upper = Max(a, b) + r;
    float e = VerticalExtent();
    aabb->bottom = xf.z - e;
    aabb->top = xf.z + e;
}

void CapsuleShape::ComputeMass(MassData* massData, float density) const {
    // A rectangle of the segment's length and twice the radius, and the two half discs at its
    // ends, which together make one disc.
    float length = Distance(p1, p2);
    float r2 = radius * radius;
    float rectMass = density * 2.0f * radius * length;
    float discMass = density * kPi * r2;
    Vec2 center = 0.5f * (p1 + p2);
    // A half disc's centroid lies 4r/3π from its flat side, which sits at length/2 from the
    // centre; about its own centroid it has m(r²/2 − d²).
    float d = 4.0f * radius / (3.0f * kPi);
    // A rectangle with sides length and 2r has m * (length² + (2r)²) / 12 about its centre.
    float rectI = rectMass * (length * length + 4.0f * r2) / 12.0f;
    // Moving each half disc out by length / 2 + d adds (length / 2 + d)²; its d² cancels the one
    // subtracted above, leaving length² / 4 + length * d. At length 0 this is a plain disc, m * r²
    // / 2.
    float discI = discMass * (0.5f * r2 + 0.25f * length * length + length * d);
    massData->mass = rectMass + discMass;
    massData->center = center;
    // The last term moves the inertia from the capsule's centre to the local origin.
    massData->I = rectI + discI + massData->mass * Dot(center, center);
}

} // namespace ph
