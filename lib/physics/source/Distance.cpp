/*
 * Finds the closest points of two convex shapes with the GJK algorithm, by seeking the point
 * nearest the origin among the differences wB - wA. A DistanceProxy reduces a shape to core points
 * plus a radius, and a Simplex holds up to three of the differences. Distance seeds the simplex
 * from the cache, then alternately reduces it to the part nearest the origin and adds a support
 * point towards the origin, until the origin is enclosed, no progress is made or the iteration
 * limit is reached. The final simplex goes back to the cache, and the radii are applied last.
 */
#include "physics/Distance.h"

#include "physics/Shape.h"

namespace ph {

void DistanceProxy::Set(const Shape* shape) {
    switch (shape->type) {
        case Shape::kCircle: {
            auto* circle = static_cast<const phCircleShape*>(shape);
            // The point is borrowed from the shape, as a polygon's vertices are below, so the
            // shape must outlive any use of the proxy.
            vertices = &circle->p;
            count = 1;
            radius = circle->radius;
            break;
        }
        case Shape::kPolygon: {
            auto* polygon = static_cast<const phPolygonShape*>(shape);
            vertices = polygon->vertices;
            count = polygon->vertexCount;
            radius = polygon->radius;
            break;
        }
        case Shape::kCapsule: {
            auto* capsule = static_cast<const CapsuleShape*>(shape);
            // A capsule's end points are copied so that they lie side by side as an array;
            // vertices then points into this proxy itself.
            buffer[0] = capsule->p1;
            buffer[1] = capsule->p2;
            vertices = buffer;
            count = 2;
            radius = capsule->radius;
            break;
        }
        default:
            PH_ASSERT(false);
            vertices = nullptr;
            count = 0;
            radius = 0.0f;
            break;
    }
}

int32_t DistanceProxy::GetSupport(const Vec2& d) const {
    // Needs at least one vertex, since vertices[0] is read unconditionally. Ties keep the lowest
    // index: for d = (1, 0) on the square (0,0), (1,0), (1,1), (0,1) the values are 0, 1, 1, 0 and
    // the result is 1.
    int32_t bestIndex = 0;
    float bestValue = Dot(vertices[0], d);
    for (int32_t i = 1; i < count; ++i) {
        float value = Dot(vertices[i], d);
        if (value > bestValue) {
            bestIndex = i;
            bestValue = value;
        }
    }
    return bestIndex;
}

namespace {

// The indices are kept beside the points because they are what the cache stores and what the
// repeat test in Distance compares.
struct SimplexVertex {
    Vec2 wA;        // support point on A
    Vec2 wB;        // support point on B
    Vec2 w;         // wB − wA
    float a;        // barycentric weight of the closest point
    int32_t indexA;
    int32_t indexB;
};

// Entries 0 to count - 1 are live. The solvers move surviving vertices to the front, so a vertex
// can change its slot from one pass to the next.
struct Simplex {
    void ReadCache(const SimplexCache* cache, const DistanceProxy* proxyA, const Transform& xfA,
                   const DistanceProxy* proxyB, const Transform& xfB) {
        // The cache holds indices, not points, so the points are recomputed under the current
        // transforms. The indices must belong to these same proxies; a count of 0 requests a fresh
        // start.
        count = cache->count;
        SimplexVertex* vertices = v;
        for (int32_t i = 0; i < count; ++i) {
            SimplexVertex* sv = vertices + i;
            sv->indexA = cache->indexA[i];
            sv->indexB = cache->indexB[i];
            sv->wA = Mul(xfA, proxyA->GetVertex(sv->indexA));
            sv->wB = Mul(xfB, proxyB->GetVertex(sv->indexB));
            sv->w = sv->wB - sv->wA;
            sv->a = 0.0f;
        }
        // A simplex that changed shape much since it was cached starts afresh.
        if (count > 1) {
            // For a cached length of 4, a new one from 2 to 8 is kept, while 1.9 or 8.1 is
            // dropped. The kEpsilon test also rejects coinciding points, flat triangles and
            // triangles whose signed metric is negative.
            float metric1 = cache->metric;
            float metric2 = GetMetric();
            if (metric2 < 0.5f * metric1 || 2.0f * metric1 < metric2 || metric2 < kEpsilon) count = 0;
        }
        if (count == 0) {
            SimplexVertex* sv = vertices;
            sv->indexA = 0;
            sv->indexB = 0;
            sv->wA = Mul(xfA, proxyA->GetVertex(0));
            sv->wB = Mul(xfB, proxyB->GetVertex(0));
            sv->w = sv->wB - sv->wA;
            sv->a = 1.0f;
            count = 1;
        }
    }

    void WriteCache(SimplexCache* cache) const {
        cache->metric = GetMetric();
        cache->count = uint16_t(count);
        const SimplexVertex* vertices = v;
        for (int32_t i = 0; i < count; ++i) {
            // Each index is stored in one byte, so vertex indices must stay below 256.
            cache->indexA[i] = uint8_t(vertices[i].indexA);
            cache->indexB[i] = uint8_t(vertices[i].indexB);
        }
    }

    Vec2 GetSearchDirection() const {
        if (count == 1) return -v[0].w;
        Vec2 e12 = v[1].w - v[0].w;
        // For w1 = (-1, 2) and w2 = (3, 2), e12 is (4, 0) and sgn is 4 * -2 = -8, so the
        // perpendicular pointing down to the origin is taken.
        float sgn = Cross(e12, -v[0].w);
        // The origin's side of the segment.
        return sgn > 0.0f ? Cross(1.0f, e12) : Cross(e12, 1.0f);
    }

    void GetWitnessPoints(Vec2* pA, Vec2* pB) const {
        switch (count) {
            case 1:
                *pA = v[0].wA;
                *pB = v[0].wB;
                break;
            case 2:
                *pA = v[0].a * v[0].wA + v[1].a * v[1].wA;
                *pB = v[0].a * v[0].wB + v[1].a * v[1].wB;
                break;
            // With the origin inside, the weighted sum of w is zero and both points coincide;
            // copying pA keeps rounding from giving a small false distance.
            case 3:
                *pA = v[0].a * v[0].wA + v[1].a * v[1].wA + v[2].a * v[2].wA;
                *pB = *pA;
                break;
            default:
                PH_ASSERT(false);
                break;
        }
    }

    float GetMetric() const {
        // A length for two vertices, twice the signed area for three. ReadCache compares it only
        // with a metric cached for the same count.
        switch (count) {
            case 1: return 0.0f;
            case 2: return Distance(v[0].w, v[1].w);
            case 3: return Cross(v[1].w - v[0].w, v[2].w - v[0].w);
            default: return 0.0f;
        }
    }

    // Closest point of the segment to the origin, by barycentric weights; a vertex region
    // drops the other vertex.
    void Solve2() {
        // For w1 = (-1, 2) and w2 = (3, 2), d12_1 is 12 and d12_2 is 4, giving weights 0.75 and
        // 0.25 and the closest point (0, 2).
        Vec2 w1 = v[0].w;
        Vec2 w2 = v[1].w;
        Vec2 e12 = w2 - w1;
        float d12_2 = -Dot(w1, e12);
        if (d12_2 <= 0.0f) {
            v[0].a = 1.0f;
            count = 1;
            return;
        }
        float d12_1 = Dot(w2, e12);
        if (d12_1 <= 0.0f) {
            v[1].a = 1.0f;
            count = 1;
            v[0] = v[1];
            return;
        }
        // Both terms are positive here, so the sum, which equals the squared edge length, cannot
        // be zero.
        float inv = 1.0f / (d12_1 + d12_2);
        v[0].a = d12_1 * inv;
        v[1].a = d12_2 * inv;
        count = 2;
    }

    // Closest point of the triangle: vertex, edge and interior regions; the interior means
    // the origin is inside.
    void Solve3() {
        Vec2 w1 = v[0].w;
        Vec2 w2 = v[1].w;
        Vec2 w3 = v[2].w;

        Vec2 e12 = w2 - w1;
        float d12_1 = Dot(w2, e12);
        float d12_2 = -Dot(w1, e12);
        Vec2 e13 = w3 - w1;
        float d13_1 = Dot(w3, e13);
        float d13_2 = -Dot(w1, e13);
        Vec2 e23 = w3 - w2;
        float d23_1 = Dot(w3, e23);
        float d23_2 = -Dot(w2, e23);

        // Multiplying by n123 makes the signs of the three area terms independent of the
        // triangle's winding.
        float n123 = Cross(e12, e13);
        float d123_1 = n123 * Cross(w2, w3);
        float d123_2 = n123 * Cross(w3, w1);
        float d123_3 = n123 * Cross(w1, w2);

        if (d12_2 <= 0.0f && d13_2 <= 0.0f) {
            v[0].a = 1.0f;
            count = 1;
            return;
        }
        if (d12_1 > 0.0f && d12_2 > 0.0f && d123_3 <= 0.0f) {
            float inv = 1.0f / (d12_1 + d12_2);
            v[0].a = d12_1 * inv;
            v[1].a = d12_2 * inv;
            count = 2;
            return;
        }
        if (d13_1 > 0.0f && d13_2 > 0.0f && d123_2 <= 0.0f) {
            float inv = 1.0f / (d13_1 + d13_2);
            v[0].a = d13_1 * inv;
            v[2].a = d13_2 * inv;
            count = 2;
            v[1] = v[2];
            return;
        }
        if (d12_1 <= 0.0f && d23_2 <= 0.0f) {
            v[1].a = 1.0f;
            count = 1;
            v[0] = v[1];
            return;
        }
        if (d13_1 <= 0.0f && d23_1 <= 0.0f) {
            v[2].a = 1.0f;
            count = 1;
            v[0] = v[2];
            return;
        }
        if (d23_1 > 0.0f && d23_2 > 0.0f && d123_1 <= 0.0f) {
            float inv = 1.0f / (d23_1 + d23_2);
            v[1].a = d23_1 * inv;
            v[2].a = d23_2 * inv;
            count = 2;
            // Vertex 2 fills the vacated slot 0 and vertex 1 stays put; the swapped order does no
            // harm, as each weight travels with its vertex.
            v[0] = v[2];
            return;
        }
        // For (-1, -1), (2, -1) and (-1, 2), n123 is 9 and each term is 9 * 3 = 27, so every
        // weight is 27 / 81 = 1/3.
        float inv = 1.0f / (d123_1 + d123_2 + d123_3);
        v[0].a = d123_1 * inv;
        v[1].a = d123_2 * inv;
        v[2].a = d123_3 * inv;
        count = 3;
    }

    SimplexVertex v[3];
    int32_t count;
};

constexpr int32_t kMaxDistanceIterations = 20;

} // namespace

void Distance(DistanceOutput* output, SimplexCache* cache, const DistanceInput* input) {
    const DistanceProxy* proxyA = &input->proxyA;
    const DistanceProxy* proxyB = &input->proxyB;
    const Transform& xfA = input->transformA;
    const Transform& xfB = input->transformB;

    Simplex simplex;
    simplex.ReadCache(cache, proxyA, xfA, proxyB, xfB);
    SimplexVertex* vertices = simplex.v;

    int32_t saveA[3], saveB[3];
    int32_t iter = 0;
    while (iter < kMaxDistanceIterations) {
        int32_t saveCount = simplex.count;
        // Saved before solving, because the solvers drop and move vertices; a dropped vertex that
        // comes back must still count as a repeat.
        for (int32_t i = 0; i < saveCount; ++i) {
            saveA[i] = vertices[i].indexA;
            saveB[i] = vertices[i].indexB;
        }

        switch (simplex.count) {
            case 1: break;
            case 2: simplex.Solve2(); break;
            case 3: simplex.Solve3(); break;
            default: PH_ASSERT(false); break;
        }
        if (simplex.count == 3) break;   // the origin is inside: overlap

        Vec2 d = simplex.GetSearchDirection();
        // With one vertex, d is as long as its distance from the origin, so a tiny d means the
        // core points already meet. With two, its length is that of the edge.
        if (d.LengthSquared() < kEpsilon * kEpsilon) break;

        SimplexVertex* vertex = vertices + simplex.count;
        // The largest wB - wA along d pairs B's furthest vertex along d with A's furthest against
        // it. Rotating d into each local frame is enough, since translation does not change which
        // vertex wins.
        vertex->indexA = proxyA->GetSupport(MulT(xfA.R, -d));
        vertex->wA = Mul(xfA, proxyA->GetVertex(vertex->indexA));
        vertex->indexB = proxyB->GetSupport(MulT(xfB.R, d));
        vertex->wB = Mul(xfB, proxyB->GetVertex(vertex->indexB));
        vertex->w = vertex->wB - vertex->wA;
        ++iter;

        // A support pair seen before means no progress.
        bool duplicate = false;
        for (int32_t i = 0; i < saveCount; ++i) {
            if (vertex->indexA == saveA[i] && vertex->indexB == saveB[i]) {
                duplicate = true;
                break;
            }
        }
        // Leaving before the increment keeps the repeated vertex out of the simplex, whose weights
        // are already solved.
        if (duplicate) break;
        ++simplex.count;
    }

    simplex.GetWitnessPoints(&output->pointA, &output->pointB);
    output->distance = Distance(output->pointA, output->pointB);
    output->iterations = iter;
    simplex.WriteCache(cache);

    if (input->useRadii) {
        float rA = proxyA->radius;
        float rB = proxyB->radius;
        // For a core distance of 5 and radii 1 and 2 the result is 2, with each point moved onto
        // its own surface. The kEpsilon test keeps Normalize from a vector of no usable length.
        if (output->distance > rA + rB && output->distance > kEpsilon) {
            output->distance -= rA + rB;
            Vec2 normal = output->pointB - output->pointA;
            normal.Normalize();
            output->pointA += rA * normal;
            output->pointB -= rB * normal;
        } else {
            // The rounded shapes touch or overlap: both points become the midpoint of the core
            // points, and no penetration depth is reported.
            Vec2 p = 0.5f * (output->pointA + output->pointB);
            output->pointA = p;
            output->pointB = p;
            output->distance = 0.0f;
        }
    }
}

} // namespace ph
