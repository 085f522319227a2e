/*
 * Works out where two shapes touch and stores the result as a manifold in the shapes' own frames,
 * which WorldManifold::Initialize later turns into a world normal and points. Circles are compared
 * by distance, a polygon and a circle by the nearest face or corner, and two polygons by finding
 * the face of greatest separation and clipping the other's facing edge against it. Each collide
 * function sets pointCount to zero first, so an early return means no contact. TestOverlap answers
 * only yes or no, through the distance routine.
 */
#include "physics/Collision.h"
#include "physics/Distance.h"
#include "physics/Shape.h"

namespace ph {

void CollideCircles(Manifold* manifold, const phCircleShape* circleA, const Transform& xfA,
                    const phCircleShape* circleB, const Transform& xfB) {
    manifold->pointCount = 0;
    Vec2 pA = Mul(xfA, circleA->p);
    Vec2 pB = Mul(xfB, circleB->p);
    Vec2 d = pB - pA;
    float distSqr = Dot(d, d);
    float radius = circleA->radius + circleB->radius;
    // Squared lengths avoid a square root. Circles that just touch, at a distance equal to the
    // radius sum, still count as a contact.
    if (distSqr > radius * radius) return;

    manifold->type = Manifold::kCircles;
    manifold->localPoint = circleA->p;
    // No normal is stored for two circles; WorldManifold::Initialize derives it from the two
    // centres.
    manifold->localNormal.SetZero();
    manifold->pointCount = 1;
    manifold->points[0].localPoint = circleB->p;
    // The single point has a constant id, so Contact::Update matches it with the previous one and
    // its impulses carry over.
    manifold->points[0].id.SetKey(0);
}

void CollidePolygonAndCircle(Manifold* manifold, const phPolygonShape* polygonA, const Transform& xfA,
                             const phCircleShape* circleB, const Transform& xfB) {
    manifold->pointCount = 0;
    Vec2 c = Mul(xfB, circleB->p);
    // Moving one centre into the polygon's frame saves transforming every vertex and normal.
    Vec2 cLocal = MulT(xfA, c);

    int32_t normalIndex = 0;
    float separation = -kMaxFloat;
    float radius = polygonA->radius + circleB->radius;
    int32_t vertexCount = polygonA->vertexCount;
    const Vec2* vertices = polygonA->vertices;
    const Vec2* normals = polygonA->normals;
    // A wall is solid on its first side only: its back face is never a candidate.
    int32_t tested = vertexCount == 2 ? 1 : vertexCount;
    for (int32_t i = 0; i < tested; ++i) {
        // Keeps the face the centre lies furthest outside of, and gives up once one face is
        // further away than the radius. For a box from -1 to 1 and a centre at (1.5, 0), the right
        // face gives 0.5 and the others are negative, so the right face wins.
        float s = Dot(normals[i], cLocal - vertices[i]);
        if (s > radius) return;
        if (s > separation) {
            separation = s;
            normalIndex = i;
        }
    }

    int32_t vertIndex1 = normalIndex;
    int32_t vertIndex2 = vertIndex1 + 1 < vertexCount ? vertIndex1 + 1 : 0;
    Vec2 v1 = vertices[vertIndex1];
    Vec2 v2 = vertices[vertIndex2];

    if (separation < kEpsilon) {
        // The centre is inside the polygon, or behind the wall.
        if (vertexCount == 2) return;
        manifold->pointCount = 1;
        manifold->type = Manifold::kFaceA;
        // From inside, the face with the largest separation is the shortest way out, so its normal
        // is used directly.
        manifold->localNormal = normals[normalIndex];
        manifold->localPoint = 0.5f * (v1 + v2);
        manifold->points[0].localPoint = circleB->p;
        manifold->points[0].id.SetKey(0);
        return;
    }

    // Tells which part of the edge is nearest. For v1 = (0, 0) and v2 = (4, 0), a centre at (-1,
    // 1) gives u1 = -4 and belongs to v1; one at (1, 1) gives u1 = 4 and u2 = 12 and belongs to
    // the face.
    float u1 = Dot(cLocal - v1, v2 - v1);
    float u2 = Dot(cLocal - v2, v1 - v2);
    if (u1 <= 0.0f) {
        // The face test alone lets corners through: with radius 1, corner (1, 1) and centre (1.9,
        // 1.9), the separation is 0.9, but the squared distance is 1.62, so there is no contact.
        if (DistanceSquared(cLocal, v1) > radius * radius) return;
        manifold->localNormal = cLocal - v1;
        manifold->localNormal.Normalize();
        manifold->localPoint = v1;
    } else if (u2 <= 0.0f) {
        if (DistanceSquared(cLocal, v2) > radius * radius) return;
        manifold->localNormal = cLocal - v2;
        manifold->localNormal.Normalize();
        manifold->localPoint = v2;
    } else {
        Vec2 faceCenter = 0.5f * (v1 + v2);
        if (Dot(cLocal - faceCenter, normals[vertIndex1]) > radius) return;
        manifold->localNormal = normals[vertIndex1];
        manifold->localPoint = faceCenter;
    }
    manifold->pointCount = 1;
    manifold->type = Manifold::kFaceA;
    manifold->points[0].localPoint = circleB->p;
    manifold->points[0].id.SetKey(0);
}

// Signed gap between edge1 of poly1 and the vertex of poly2 lying furthest against its normal:
// positive when apart, negative when overlapping. The radii are not included, so callers compare
// the result with their sum.
float EdgeSeparation(const phPolygonShape* poly1, const Transform& xf1, int32_t edge1,
                     const phPolygonShape* poly2, const Transform& xf2) {
    Vec2 normal1World = Mul(xf1.R, poly1->normals[edge1]);
    Vec2 normal1 = MulT(xf2.R, normal1World);

    int32_t index = 0;
    float minDot = kMaxFloat;
    // The normal was brought into poly2's frame so that the vertices can be used untransformed.
    for (int32_t i = 0; i < poly2->vertexCount; ++i) {
        float dot = Dot(poly2->vertices[i], normal1);
        if (dot < minDot) {
            minDot = dot;
            index = i;
        }
    }
    Vec2 v1 = Mul(xf1, poly1->vertices[edge1]);
    Vec2 v2 = Mul(xf2, poly2->vertices[index]);
    return Dot(v2 - v1, normal1World);
}

// Climbs to the best edge instead of testing them all. It starts at the edge whose normal points
// most towards the other centroid, then walks in the direction in which the separation grows.
float FindMaxSeparation(int32_t* edgeIndex, const phPolygonShape* poly1, const Transform& xf1,
                        const phPolygonShape* poly2, const Transform& xf2) {
    int32_t count1 = poly1->vertexCount;
    Vec2 d = Mul(xf2, poly2->centroid) - Mul(xf1, poly1->centroid);
    Vec2 dLocal1 = MulT(xf1.R, d);

    int32_t edge = 0;
    float maxDot = -kMaxFloat;
    for (int32_t i = 0; i < count1; ++i) {
        float dot = Dot(poly1->normals[i], dLocal1);
        if (dot > maxDot) {
            maxDot = dot;
            edge = i;
        }
    }

    float s = EdgeSeparation(poly1, xf1, edge, poly2, xf2);
    // Neighbours wrap around: with four edges, the one before 0 is 3. With two vertices both
    // neighbours are the same edge, and the tie goes to the forward direction.
    int32_t prevEdge = edge - 1 >= 0 ? edge - 1 : count1 - 1;
    float sPrev = EdgeSeparation(poly1, xf1, prevEdge, poly2, xf2);
    int32_t nextEdge = edge + 1 < count1 ? edge + 1 : 0;
    float sNext = EdgeSeparation(poly1, xf1, nextEdge, poly2, xf2);

    int32_t bestEdge;
    float bestSeparation;
    int32_t increment;
    if (sPrev > s && sPrev > sNext) {
        increment = -1;
        bestEdge = prevEdge;
        bestSeparation = sPrev;
    } else if (sNext > s) {
        increment = 1;
        bestEdge = nextEdge;
        bestSeparation = sNext;
    } else {
        *edgeIndex = edge;
        return s;
    }

    for (;;) {
        if (increment == -1)
            edge = bestEdge - 1 >= 0 ? bestEdge - 1 : count1 - 1;
        else
            edge = bestEdge + 1 < count1 ? bestEdge + 1 : 0;
        s = EdgeSeparation(poly1, xf1, edge, poly2, xf2);
        // The strict comparison ends the walk: the separation must grow with each step, so equal
        // edges cannot send it round for ever.
        if (s > bestSeparation) {
            bestEdge = edge;
            bestSeparation = s;
        } else {
            break;
        }
    }
    *edgeIndex = bestEdge;
    return bestSeparation;
}

namespace {

void FindIncidentEdge(ClipVertex c[2], const phPolygonShape* poly1, const Transform& xf1, int32_t edge1,
                      const phPolygonShape* poly2, const Transform& xf2) {
    // The reference normal in poly2's frame; the incident edge faces it most.
    Vec2 normal1 = MulT(xf2.R, Mul(xf1.R, poly1->normals[edge1]));
    int32_t index = 0;
    float minDot = kMaxFloat;
    for (int32_t i = 0; i < poly2->vertexCount; ++i) {
        float dot = Dot(normal1, poly2->normals[i]);
        if (dot < minDot) {
            minDot = dot;
            index = i;
        }
    }
    int32_t i1 = index;
    int32_t i2 = i1 + 1 < poly2->vertexCount ? i1 + 1 : 0;

    c[0].v = Mul(xf2, poly2->vertices[i1]);
    // The ids are built from edge numbers, not positions, so a point keeps its key from one update
    // to the next while the same features touch.
    c[0].id.referenceEdge = uint8_t(edge1);
    c[0].id.incidentEdge = uint8_t(i1);
    c[0].id.incidentVertex = 0;
    c[0].id.flip = 0;
    c[1].v = Mul(xf2, poly2->vertices[i2]);
    c[1].id.referenceEdge = uint8_t(edge1);
    c[1].id.incidentEdge = uint8_t(i2);
    c[1].id.incidentVertex = 1;
    c[1].id.flip = 0;
}

} // namespace

// Keeps the part of the segment where Dot(normal, v) is at most offset and returns how many points
// are left. From x = 0 to 4 with normal (1, 0) and offset 3, the distances are -3 and 1; the first
// end stays, and interp = 0.75 puts the new point at x = 3.
int32_t ClipSegmentToLine(ClipVertex vOut[2], const ClipVertex vIn[2], const Vec2& normal, float offset) {
    int32_t numOut = 0;
    float distance0 = Dot(normal, vIn[0].v) - offset;
    float distance1 = Dot(normal, vIn[1].v) - offset;
    if (distance0 <= 0.0f) vOut[numOut++] = vIn[0];
    if (distance1 <= 0.0f) vOut[numOut++] = vIn[1];
    if (distance0 * distance1 < 0.0f) {
        // The new point stands in for the vertex it cuts away and takes its id, so the two
        // points of a manifold never share one.
        float interp = distance0 / (distance0 - distance1);
        vOut[numOut].v = vIn[0].v + interp * (vIn[1].v - vIn[0].v);
        vOut[numOut].id = distance0 > 0.0f ? vIn[0].id : vIn[1].id;
        ++numOut;
    }
    return numOut;
}

void CollidePolygons(Manifold* manifold, const phPolygonShape* polyA, const Transform& xfA,
                     const phPolygonShape* polyB, const Transform& xfB) {
    manifold->pointCount = 0;
    float totalRadius = polyA->radius + polyB->radius;

    int32_t edgeA = 0;
    float separationA = FindMaxSeparation(&edgeA, polyA, xfA, polyB, xfB);
    if (separationA > totalRadius) return;
    int32_t edgeB = 0;
    float separationB = FindMaxSeparation(&edgeB, polyB, xfB, polyA, xfA);
    if (separationB > totalRadius) return;

    const phPolygonShape* poly1;
    const phPolygonShape* poly2;
    Transform xf1, xf2;
    int32_t edge1;
    uint8_t flip;
    const float kRelativeTol = 0.98f;
    const float kAbsoluteTol = 0.001f;
    // B becomes the reference only when it is clearly better, so nearly equal faces do not swap
    // roles between updates, which would change the ids and lose the impulses. With separationA =
    // -0.1 the limit is -0.097: -0.098 stays with A, and -0.09 goes to B.
    if (separationB > kRelativeTol * separationA + kAbsoluteTol) {
        poly1 = polyB;
        poly2 = polyA;
        xf1 = xfB;
        xf2 = xfA;
        edge1 = edgeB;
        manifold->type = Manifold::kFaceB;
        flip = 1;
    } else {
        poly1 = polyA;
        poly2 = polyB;
        xf1 = xfA;
        xf2 = xfB;
        edge1 = edgeA;
        manifold->type = Manifold::kFaceA;
        flip = 0;
    }

    ClipVertex incidentEdge[2];
    FindIncidentEdge(incidentEdge, poly1, xf1, edge1, poly2, xf2);

    int32_t count1 = poly1->vertexCount;
    Vec2 v11 = poly1->vertices[edge1];
    Vec2 v12 = poly1->vertices[edge1 + 1 < count1 ? edge1 + 1 : 0];

    Vec2 localTangent = v12 - v11;
    localTangent.Normalize();
    Vec2 localNormal = Cross(localTangent, 1.0f);
    Vec2 planePoint = 0.5f * (v11 + v12);

    Vec2 tangent = Mul(xf1.R, localTangent);
    Vec2 normal = Cross(tangent, 1.0f);
    v11 = Mul(xf1, v11);
    v12 = Mul(xf1, v12);

    float frontOffset = Dot(normal, v11);
    // The side planes stand at the ends of the reference edge, moved outwards by the radii: an
    // edge from 0 to 4 with a total radius of 0.1 keeps -0.1 to 4.1.
    float sideOffset1 = -Dot(tangent, v11) + totalRadius;
    float sideOffset2 = Dot(tangent, v12) + totalRadius;

    ClipVertex clipPoints1[2];
    ClipVertex clipPoints2[2];
    if (ClipSegmentToLine(clipPoints1, incidentEdge, -tangent, sideOffset1) < 2) return;
    if (ClipSegmentToLine(clipPoints2, clipPoints1, tangent, sideOffset2) < 2) return;

    manifold->localNormal = localNormal;
    manifold->localPoint = planePoint;
    int32_t pointCount = 0;
    for (int32_t i = 0; i < kMaxManifoldPoints; ++i) {
        float separation = Dot(normal, clipPoints2[i].v) - frontOffset;
        // Clipping bounds the points only sideways, so each is still checked against the face
        // itself. One or both may drop out here.
        if (separation <= totalRadius) {
            ManifoldPoint* cp = manifold->points + pointCount;
            // Stored in the frame of the body that does not own the reference face: B's for
            // kFaceA, A's for kFaceB. Initialize relies on this.
            cp->localPoint = MulT(xf2, clipPoints2[i].v);
            cp->id = clipPoints2[i].id;
            cp->id.flip = flip;
            ++pointCount;
        }
    }
    manifold->pointCount = pointCount;
}

// The normal points from A to B in all three cases, and each point lies midway between the two
// surfaces. An empty manifold leaves normal and points unwritten, so callers must check pointCount
// first.
void WorldManifold::Initialize(const Manifold* manifold, const Transform& xfA, float radiusA,
                               const Transform& xfB, float radiusB) {
    if (manifold->pointCount == 0) return;
    switch (manifold->type) {
        case Manifold::kCircles: {
            // Centres that practically coincide give no direction, so this fixed normal stays.
            normal.Set(1.0f, 0.0f);
            Vec2 pointA = Mul(xfA, manifold->localPoint);
            Vec2 pointB = Mul(xfB, manifold->points[0].localPoint);
            if (DistanceSquared(pointA, pointB) > kEpsilon * kEpsilon) {
                normal = pointB - pointA;
                normal.Normalize();
            }
            Vec2 cA = pointA + radiusA * normal;
            Vec2 cB = pointB - radiusB * normal;
            // With centres at x = 0 and 1.5 and radii of 1, the surfaces are at 1 and 0.5, and the
            // point is at 0.75.
            points[0] = 0.5f * (cA + cB);
            break;
        }
        case Manifold::kFaceA: {
            normal = Mul(xfA.R, manifold->localNormal);
            Vec2 planePoint = Mul(xfA, manifold->localPoint);
            for (int32_t i = 0; i < manifold->pointCount; ++i) {
                Vec2 clipPoint = Mul(xfB, manifold->points[i].localPoint);
                // Projects the point onto A's face and moves it out by A's radius. A point 0.1
                // above the face with both radii 0.05 gives 0.05 for both surfaces.
                Vec2 cA = clipPoint + (radiusA - Dot(clipPoint - planePoint, normal)) * normal;
                Vec2 cB = clipPoint - radiusB * normal;
                points[i] = 0.5f * (cA + cB);
            }
            break;
        }
        case Manifold::kFaceB: {
            normal = Mul(xfB.R, manifold->localNormal);
            Vec2 planePoint = Mul(xfB, manifold->localPoint);
            for (int32_t i = 0; i < manifold->pointCount; ++i) {
                Vec2 clipPoint = Mul(xfA, manifold->points[i].localPoint);
                Vec2 cB = clipPoint + (radiusB - Dot(clipPoint - planePoint, normal)) * normal;
                Vec2 cA = clipPoint - radiusA * normal;
                points[i] = 0.5f * (cA + cB);
            }
            // The points needed B's outward normal; it is turned only afterwards, to keep the
            // direction from A to B.
            normal = -normal;
            break;
        }
        default:
            break;
    }
}

bool TestOverlap(const Shape* shapeA, const Shape* shapeB, const Transform& xfA, const Transform& xfB) {
    DistanceInput input;
    input.proxyA.Set(shapeA);
    input.proxyB.Set(shapeB);
    input.transformA = xfA;
    input.transformB = xfB;
    input.useRadii = true;
    SimplexCache cache;
    // An empty cache makes the distance search start afresh, with no simplex left from an earlier
    // call.
    cache.count = 0;
    DistanceOutput output;
    Distance(&output, &cache, &input);
    return output.distance < 10.0f * kEpsilon;
}

} // namespace ph
