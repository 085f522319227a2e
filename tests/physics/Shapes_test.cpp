/*
 * Checks the collision shapes one at a time, without a world: normals, centroids, height ranges,
 * bounding boxes, mass, ray casts and cloning. Small builders make the transforms, boxes and rays
 * that the tests feed to the shapes. Expected values come from three sources: hand-worked cases,
 * closed formulas, and slower independent calculations in double precision that act as oracles.
 * The random ray test draws a shape and a ray, moves the ray into the shape's frame for the
 * oracle, and compares the two answers wherever the oracle calls its own answer clear.
 */
#include "PhysicsTestKit.h"
#include "physics/BlockAllocator.h"
#include "physics/Shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using ph::AABB;
using ph::CapsuleShape;
using ph::MassData;
using ph::phCircleShape;
using ph::phPolygonShape;
using ph::RayCastInput;
using ph::RayCastOutput;
using ph::Transform;
using ph::Vec2;
using ph::Vec3;
using phtest::AssertCounter;

// The angle is in radians and turns the shape only in the plane. The height z is kept apart from
// the position and just shifts height ranges.
Transform Upright(Vec2 position, float angle, float z) {
    Transform xf;
    xf.position = position;
    xf.R.Set(angle);
    xf.z = z;
    xf.up = Vec3(0.0f, 0.0f, 1.0f);
    return xf;
}

// The corners run counterclockwise from the lower left, so the edges are 0 bottom, 1 right, 2 top
// and 3 left. The box is turned about its own middle first and then moved to the centre; the other
// order would swing the centre round the origin.
phPolygonShape Box(float hx, float hy, Vec2 center = Vec2(0, 0), float angle = 0.0f) {
    ph::Mat22 R(angle);
    Vec2 v[4] = {Vec2(-hx, -hy), Vec2(hx, -hy), Vec2(hx, hy), Vec2(-hx, hy)};
    for (Vec2& p : v) p = center + ph::Mul(R, p);
    phPolygonShape box;
    box.Set(v, 4);
    return box;
}

// The fraction is measured along p1 to p2. With p1 at x = -3, p2 at x = 3 and a limit of 0.3, the
// ray ends at x = -1.2, short of a box whose side is at -1.
RayCastInput Ray(Vec2 p1, Vec2 p2, float maxFraction = 1.0f) {
    return RayCastInput{p1, p2, 0.0f, 0.0f, maxFraction};
}

// --- the described cases -----------------------------------------------------------------------

TEST(PolygonShape, ATwoVertexPolygonIsAWallWithOppositeNormalsAndNoMass) {
    const Vec2 ends[][2] = {{Vec2(0, 0), Vec2(4, 0)}, {Vec2(-1, 2), Vec2(3, -5)}};
    for (const auto& e : ends) {
        // A wall can be built in two ways, and both must give the same result.
        phPolygonShape set, edge;
        set.Set(e, 2);
        edge.SetAsEdge(e[0], e[1]);
        for (const phPolygonShape* s : {&set, &edge}) {
            EXPECT_EQ(s->vertexCount, 2);
            // For the edge from (0, 0) to (4, 0) the normals are (0, -1) and (0, 1).
            EXPECT_FLOAT_EQ(s->normals[0].x, -s->normals[1].x);
            EXPECT_FLOAT_EQ(s->normals[0].y, -s->normals[1].y);
            EXPECT_NEAR(s->normals[0].Length(), 1.0f, 1e-6f);
            // Turned clockwise from the edge direction.
            EXPECT_LT(ph::Cross(e[1] - e[0], s->normals[0]), 0.0f);
            // With two vertices there is no area to weight by, so the centre is the middle of the
            // edge, and the mass data reports that same point.
            EXPECT_EQ(s->centroid, 0.5f * (e[0] + e[1]));
            MassData md;
            s->ComputeMass(&md, 3.0f);
            EXPECT_EQ(md.mass, 0.0f);
            EXPECT_EQ(md.I, 0.0f);
            EXPECT_EQ(md.center, 0.5f * (e[0] + e[1]));
        }
    }
}

TEST(PolygonShape, HeightRangesFollowTheVertexHeights) {
    // A wall edge: uppers 3 and 5, lowers 0 and 1, interpolated along it and clamped at its ends.
    phPolygonShape wall;
    const Vec2 ends[2] = {Vec2(0, 0), Vec2(4, 0)};
    // The array holds one upper height per vertex first, then one lower height per vertex, so its
    // length is twice the vertex count.
    const float wallHeights[4] = {3, 5, 0, 1};
    wall.Set(ends, 2, wallHeights);
    // A triangle from 0 to 2 on a body at z 1.
    phPolygonShape triangle;
    const Vec2 corners[3] = {Vec2(0, 0), Vec2(2, 0), Vec2(0, 2)};
    // A flat top and bottom: the answer is the same for any point asked, even one far outside the
    // triangle.
    const float triangleHeights[6] = {2, 2, 2, 0, 0, 0};
    triangle.Set(corners, 3, triangleHeights);

    // The first row worked through: the point (1, 0.5) projects a quarter of the way along the
    // wall, so the top is 3 + 0.25 * 2 = 3.5 and the bottom 0 + 0.25 * 1 = 0.25. The distance from
    // the wall plays no part. In the quarter-turned row, (0, 3) becomes (3, 0) in the wall's
    // frame, three quarters along, which gives 0.75 and 4.5.
    const struct {
        const phPolygonShape* shape;
        Transform xf;
        Vec2 point;
        float bottom, top;
    } cases[] = {
        {&wall, Upright(Vec2(0, 0), 0, 0), Vec2(1, 0.5f), 0.25f, 3.5f},
        {&wall, Upright(Vec2(0, 0), 0, 0), Vec2(-2, 0), 0.0f, 3.0f},
        {&wall, Upright(Vec2(0, 0), 0, 0), Vec2(9, 0), 1.0f, 5.0f},
        {&wall, Upright(Vec2(0, 0), 0, 2), Vec2(2, -1), 2.5f, 6.0f},
        // Turned upright: the interpolation follows y.
        {&wall, Upright(Vec2(0, 0), 1.5707964f, 0), Vec2(0, 3), 0.75f, 4.5f},
        {&triangle, Upright(Vec2(0, 0), 0, 1), Vec2(0.5f, 0.5f), 1.0f, 3.0f},
        {&triangle, Upright(Vec2(0, 0), 0, 1), Vec2(7, -3), 1.0f, 3.0f},
        {&triangle, Upright(Vec2(5, 5), 0.4f, 1), Vec2(5.2f, 5.3f), 1.0f, 3.0f},
    };
    for (const auto& c : cases) {
        ph::HeightRange r = c.shape->HeightRangeAt(c.xf, c.point);
        EXPECT_NEAR(r.bottom, c.bottom, 1e-5f) << c.point.x << "," << c.point.y;
        EXPECT_NEAR(r.top, c.top, 1e-5f) << c.point.x << "," << c.point.y;
    }

    // The box runs from the lowest lower height to the highest upper height above z.
    for (float z : {-3.0f, 0.0f, 1.0f, 12.5f}) {
        AABB box;
        triangle.ComputeAABB(&box, Upright(Vec2(1, 1), 0.3f, z));
        EXPECT_EQ(box.bottom, z);
        EXPECT_EQ(box.top, z + 2.0f);
        // The wall's lowest lower height and its highest upper height belong to different ends, 0
        // at the first and 5 at the second, yet the box must span both.
        wall.ComputeAABB(&box, Upright(Vec2(0, 0), 0, z));
        EXPECT_EQ(box.bottom, z);
        EXPECT_EQ(box.top, z + 5.0f);
        // In the plane the box is wider than the vertices by the polygon's radius of 0.01 on
        // either side.
        EXPECT_EQ(box.lower.x, -0.01f);
        EXPECT_EQ(box.upper.x, 4.01f);
    }
}

// A four-vertex polygon's box is worked out two vertices to a vector: it must be, to the bit,
// the box of its vertices placed one by one with the lowest and highest taken in their order,
// with the radius around it and the height range above z, however the polygon is turned (a
// quarter turn puts zeros of both signs side by side), placed and shaped.
TEST(PolygonShape, AFourVertexBoxIsTheBoxOfItsPlacedVertices) {
    phPolygonShape quad;
    const Vec2 corners[4] = {Vec2(-0.7f, -0.2f), Vec2(1.3f, -0.5f), Vec2(0.9f, 0.8f), Vec2(-0.4f, 0.6f)};
    // The lowest lower height, -1, belongs to the third vertex and the highest upper height, 3.5,
    // to the second, so code that looked only at the first vertex or the first pair would be found
    // out.
    const float quadHeights[8] = {2.0f, 3.5f, 1.0f, 2.5f, -0.5f, 0.25f, -1.0f, 0.0f};
    quad.Set(corners, 4, quadHeights);
    const phPolygonShape box = Box(0.25f, 0.05f), offset = Box(0.5f, 2.0f, Vec2(3.0f, -1.0f), 0.6f);
    // Compares bit patterns because == takes 0.0 and -0.0 as equal, and that difference is part of
    // what is tested. Copying with memcpy is the defined way to read a float's bits.
    auto bits = [](float x) {
        uint32_t u;
        std::memcpy(&u, &x, sizeof u);
        return u;
    };
    const phPolygonShape* shapes[] = {&box, &quad, &offset};
    for (const phPolygonShape* shape : shapes)
        for (float angle : {0.0f, 1.5707964f, -1.5707964f, 3.1415927f, 0.3f, -2.2f, 40.0f})
            for (Vec2 at : {Vec2(0, 0), Vec2(-0.0f, 0.0f), Vec2(12.5f, -7.25f), Vec2(-1e4f, 3e3f)}) {
                SCOPED_TRACE(testing::Message() << angle << " " << at.x << "," << at.y);
                const Transform xf = Upright(at, angle, 1.5f);
                ASSERT_EQ(shape->vertexCount, 4);
                // Starting from a real vertex, and not from a huge sentinel, keeps the reference
                // to values that the placed vertices really have.
                Vec2 lower = ph::Mul(xf, shape->vertices[0]), upper = lower;
                float bottom = ph::kMaxFloat, top = -ph::kMaxFloat;
                for (int32_t i = 0; i < 4; ++i) {
                    const Vec2 v = ph::Mul(xf, shape->vertices[i]);
                    // The running value stays the first argument and the vertices keep their
                    // order: when 0.0 meets -0.0, which of them survives can depend on both.
                    lower = ph::Min(lower, v);
                    upper = ph::Max(upper, v);
                    bottom = ph::Min(bottom, shape->LowerHeight(i));
                    top = ph::Max(top, shape->UpperHeight(i));
                }
                AABB aabb;
                shape->ComputeAABB(&aabb, xf);
                // The radius is applied once, after the extremes are found. Widening each vertex
                // first could round differently and spoil the exact comparison.
                const Vec2 r(shape->radius, shape->radius);
                EXPECT_EQ(bits(aabb.lower.x), bits((lower - r).x));
                EXPECT_EQ(bits(aabb.lower.y), bits((lower - r).y));
                EXPECT_EQ(bits(aabb.upper.x), bits((upper + r).x));
                EXPECT_EQ(bits(aabb.upper.y), bits((upper + r).y));
                EXPECT_EQ(bits(aabb.bottom), bits(1.5f + bottom));
                EXPECT_EQ(bits(aabb.top), bits(1.5f + top));
            }
}

// The box of a polygon at two transforms, in one call, is the two boxes combined, to the bit:
// boxes of four vertices and a triangle, turned and moved, at two heights.
TEST(PolygonShape, TheSweptBoxIsTheTwoBoxesCombined) {
    phPolygonShape triangle;
    const Vec2 corners[3] = {Vec2(-0.7f, -0.2f), Vec2(1.3f, -0.5f), Vec2(0.9f, 0.8f)};
    triangle.Set(corners, 3);
    const phPolygonShape box = Box(0.25f, 0.05f), offset = Box(0.5f, 2.0f, Vec2(3.0f, -1.0f), 0.6f);
    const phPolygonShape* shapes[] = {&box, &offset, &triangle};
    // Each placement is paired with each other and with itself, so the sweep is tried in both
    // directions and also with no motion at all.
    const Transform placements[] = {Upright(Vec2(0, 0), 0.0f, 1.5f), Upright(Vec2(-0.0f, 0.0f), 3.1415927f, 1.5f),
                                    Upright(Vec2(12.5f, -7.25f), 0.3f, -2.0f), Upright(Vec2(-1e4f, 3e3f), -2.2f, 0.0f)};
    for (const phPolygonShape* shape : shapes)
        for (const Transform& xf1 : placements)
            for (const Transform& xf2 : placements) {
                AABB a1, a2, combined, swept;
                shape->ComputeAABB(&a1, xf1);
                shape->ComputeAABB(&a2, xf2);
                combined.Combine(a1, a2);
                shape->ComputeSweptAABB(&swept, xf1, xf2);
                // Comparing the whole structure in one go covers the height range as well as the
                // plane, and tells zeros of different sign apart.
                EXPECT_EQ(std::memcmp(&combined, &swept, sizeof swept), 0) << shape->vertexCount;
            }
}

TEST(Shapes, RayCastCases) {
    phCircleShape circle;
    circle.radius = 1.0f;
    RayCastOutput out;
    // From inside a circle: a miss.
    EXPECT_FALSE(circle.RayCast(&out, Ray(Vec2(0.2f, 0.1f), Vec2(5, 0)), Upright(Vec2(0, 0), 0, 0)));
    EXPECT_TRUE(circle.RayCast(&out, Ray(Vec2(-3, 0), Vec2(3, 0)), Upright(Vec2(0, 0), 0, 0)));
    // The ray is 6 long and meets the circle at x = -1, after 2 units.
    EXPECT_NEAR(out.fraction, 2.0f / 6.0f, 1e-6f);
    // A circle has no edges, so the index is -1.
    EXPECT_EQ(out.edgeIndex, -1);

    // A wall on a rotated, moved body: hit from either side, the world normal faces the start.
    phPolygonShape wall;
    wall.SetAsEdge(Vec2(-1, 0), Vec2(1, 0));
    Transform xf = Upright(Vec2(1, 2), 0.9f, 0);
    // The wall lies along its local x axis, so the turned y axis points straight across it.
    Vec2 across = ph::Mul(xf.R, Vec2(0, 1));
    for (float side : {1.0f, -1.0f}) {
        // The ray starts 2 units off one face, shifted 0.3 along the wall, and ends 2 units off
        // the other face. It crosses halfway, 0.15 from the wall's middle and so well inside its
        // length of 2.
        Vec2 start = xf.position + (2.0f * side) * across + 0.3f * ph::Mul(xf.R, Vec2(1, 0));
        Vec2 end = xf.position - (2.0f * side) * across;
        ASSERT_TRUE(wall.RayCast(&out, Ray(start, end), xf)) << side;
        Vec2 hit = start + out.fraction * (end - start);
        // A positive product means that the normal points back towards the start. Since this must
        // hold from both sides, the normal has to flip with the side of approach.
        EXPECT_GT(ph::Dot(out.normal, start - hit), 0.0f) << side;
        EXPECT_NEAR(out.normal.Length(), 1.0f, 1e-6f);
        EXPECT_EQ(out.edgeIndex, 0);
    }

    // Parallel to an edge of a box, outside it: a miss; just inside the box's span: a hit.
    phPolygonShape box = Box(1, 1);
    EXPECT_FALSE(box.RayCast(&out, Ray(Vec2(-3, 1.5f), Vec2(3, 1.5f)), Upright(Vec2(0, 0), 0, 0)));
    EXPECT_FALSE(box.RayCast(&out, Ray(Vec2(1.5f, -3), Vec2(1.5f, 3)), Upright(Vec2(0, 0), 0, 0)));
    EXPECT_TRUE(box.RayCast(&out, Ray(Vec2(-3, 0.5f), Vec2(3, 0.5f)), Upright(Vec2(0, 0), 0, 0)));
    // The ray comes from the left and enters through the last edge, which joins vertex 3 back to
    // vertex 0.
    EXPECT_EQ(out.edgeIndex, 3);
    // Short of the shape: maxFraction ends the segment first.
    EXPECT_FALSE(box.RayCast(&out, Ray(Vec2(-3, 0), Vec2(3, 0), 0.3f), Upright(Vec2(0, 0), 0, 0)));
}

// --- faults mended -------------------------------------------------------------------------------

TEST(PolygonShape, CountsTheArraysCannotHoldLeaveTheShapeAsItWas) {
    AssertCounter asserts;
    phPolygonShape box = Box(1, 2);
    phPolygonShape before = box;
    // The arrays are long enough for the largest count tried, so the call with 6 has valid data
    // behind it and only the count itself is at fault.
    const Vec2 many[6] = {Vec2(0, 0), Vec2(1, 0), Vec2(2, 1), Vec2(1, 2), Vec2(0, 2), Vec2(-1, 1)};
    const float heights[12] = {1, 1, 1, 1, 1, 1, 9, 9, 9, 9, 9, 9};
    for (int32_t n : {5, 6, 1, 0, -3}) box.Set(many, n, heights);
    // Five rejected calls, one assertion for each.
    EXPECT_EQ(asserts.Fired(), AssertCounter::Expected(5));
    EXPECT_EQ(box.vertexCount, 4);
    // The arrays are compared over their full size, so a partial write before the count was
    // refused would show.
    EXPECT_EQ(std::memcmp(box.vertices, before.vertices, sizeof box.vertices), 0);
    EXPECT_EQ(std::memcmp(box.normals, before.normals, sizeof box.normals), 0);
    EXPECT_EQ(std::memcmp(box.heights, before.heights, sizeof box.heights), 0);
    EXPECT_EQ(box.centroid, before.centroid);
}

TEST(PolygonShape, PolygonsOfNoAreaGetTheVertexMeanAndNoMass) {
    // Three points on a line, four points on a line, a line far from the origin where rounding is
    // coarser, and three equal points whose edges have no length. An area-weighted centroid would
    // divide by zero or by rounding noise here.
    const std::vector<std::vector<Vec2>> cases = {
        {Vec2(0, 0), Vec2(1, 1), Vec2(3, 3)},
        {Vec2(0.1f, 0.2f), Vec2(0.4f, 0.8f), Vec2(0.7f, 1.4f), Vec2(1.0f, 2.0f)},
        {Vec2(50.0f, 50.0f), Vec2(51.0f, 50.5f), Vec2(53.0f, 51.5f)},   // far from the origin
        {Vec2(2, 2), Vec2(2, 2), Vec2(2, 2)},
    };
    for (const auto& v : cases) {
        phPolygonShape shape;
        shape.Set(v.data(), int32_t(v.size()));
        Vec2 mean(0, 0);
        for (Vec2 p : v) mean += p;
        // For the first case this is (4/3, 4/3).
        mean = (1.0f / float(v.size())) * mean;
        EXPECT_NEAR(shape.centroid.x, mean.x, 1e-5f);
        EXPECT_NEAR(shape.centroid.y, mean.y, 1e-5f);
        MassData md;
        shape.ComputeMass(&md, 2.0f);
        EXPECT_EQ(md.mass, 0.0f);
        EXPECT_EQ(md.I, 0.0f);
        EXPECT_TRUE(md.center.IsValid());
        EXPECT_NEAR(md.center.x, mean.x, 1e-5f);
        // Height queries must stay finite too, even where the vertices coincide.
        ph::HeightRange r = shape.HeightRangeAt(Upright(Vec2(0, 0), 0, 1), Vec2(0, 0));
        EXPECT_TRUE(std::isfinite(r.bottom) && std::isfinite(r.top));
    }
    // A thin but real triangle keeps its own centroid.
    phPolygonShape thin;
    // The area is only 0.005, so this bounds from above what may count as no area. The centroid
    // lies at a third of the height.
    const Vec2 t[3] = {Vec2(0, 0), Vec2(1, 0), Vec2(0.5f, 0.01f)};
    thin.Set(t, 3);
    EXPECT_NEAR(thin.centroid.y, 0.01f / 3.0f, 1e-6f);
}

// --- against independent math ----------------------------------------------------------------------

TEST(Shapes, MassMatchesClosedForms) {
    const float density = 2.5f;
    const struct {
        float hx, hy;
        Vec2 center;
        float angle;
    } boxes[] = {{1, 1, Vec2(0, 0), 0}, {0.5f, 2, Vec2(0, 0), 0}, {0.5f, 2, Vec2(3, -1), 0},
                 {1.5f, 0.25f, Vec2(-2, 4), 0.6f}};
    for (const auto& b : boxes) {
        MassData md;
        Box(b.hx, b.hy, b.center, b.angle).ComputeMass(&md, density);
        float mass = density * 4.0f * b.hx * b.hy;
        // The moment is taken about the body's origin, not the centroid, so the mass times the
        // squared distance of the centre is added. For half sizes 0.5 and 2 at (3, -1) the mass is
        // 2.5 * 4 = 10, the first term 10 * 4.25 / 3 = 14.17 and the second 10 * 10 = 100.
        float I = mass * (b.hx * b.hx + b.hy * b.hy) / 3.0f + mass * ph::Dot(b.center, b.center);
        EXPECT_NEAR(md.mass, mass, 1e-5f * mass);
        EXPECT_NEAR(md.center.x, b.center.x, 1e-5f);
        EXPECT_NEAR(md.center.y, b.center.y, 1e-5f);
        EXPECT_NEAR(md.I, I, 1e-5f * I);
    }
    // A right triangle: area ab/2, centroid at the corner mean, I about the centroid
    // m(a² + b²)/18 for legs a and b.
    phPolygonShape triangle;
    const Vec2 corners[3] = {Vec2(1, 1), Vec2(4, 1), Vec2(1, 3)};
    triangle.Set(corners, 3);
    MassData md;
    triangle.ComputeMass(&md, density);
    // The legs are 3 and 2 long, so the area is 3; their squares add up to the 13 used in the
    // moment below.
    float mass = density * 3.0f;
    Vec2 c(2.0f, 5.0f / 3.0f);
    EXPECT_NEAR(md.mass, mass, 1e-5f);
    EXPECT_NEAR(md.center.x, c.x, 1e-5f);
    EXPECT_NEAR(md.center.y, c.y, 1e-5f);
    EXPECT_NEAR(md.I, mass * 13.0f / 18.0f + mass * ph::Dot(c, c), 1e-4f);

    for (Vec2 p : {Vec2(0, 0), Vec2(2, -3)}) {
        phCircleShape circle;
        circle.radius = 0.75f;
        circle.p = p;
        circle.ComputeMass(&md, density);
        float m = density * 3.14159265f * 0.75f * 0.75f;
        EXPECT_NEAR(md.mass, m, 1e-5f * m);
        EXPECT_EQ(md.center, p);
        // Half the squared radius is the disc's own part, and the squared offset moves it to the
        // origin. The tolerance grows with the moment, since a float's error does too.
        EXPECT_NEAR(md.I, m * (0.5f * 0.75f * 0.75f + ph::Dot(p, p)), 1e-5f * md.I);
    }
}

// Projects the point onto the segment's line and clamps the parameter to the ends; a segment of no
// length is treated as a point. From (2, 2) to the segment (1, 0.5)-(3, 1.5): t = 3.5 / 5 = 0.7,
// the nearest point is (2.4, 1.2) and the distance about 0.894.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    double ex = bx - ax, ey = by - ay;
    double ee = ex * ex + ey * ey;
    double t = ee > 0 ? std::clamp(((px - ax) * ex + (py - ay) * ey) / ee, 0.0, 1.0) : 0.0;
    double dx = px - (ax + t * ex), dy = py - (ay + t * ey);
    return std::sqrt(dx * dx + dy * dy);
}

TEST(CapsuleShape, MassBoxAndHeightsMatchAnIntegrationOverItsArea) {
    CapsuleShape capsule;
    capsule.radius = 0.5f;
    capsule.p1 = Vec2(1.0f, 0.5f);
    capsule.p2 = Vec2(3.0f, 1.5f);
    MassData md;
    capsule.ComputeMass(&md, 2.0f);
    // Midpoint rule on a fine grid.
    double mass = 0, cx = 0, cy = 0, I = 0;
    const int n = 1200;
    // The capsule spans 0.5 to 3.5 in x and 0 to 2 in y, so the grid encloses it with 0.1 to
    // spare. If the capsule above is changed, these limits and the literal coordinates in the loop
    // must follow.
    const double x0 = 0.4, x1 = 3.6, y0 = -0.1, y1 = 2.1;
    const double dx = (x1 - x0) / n, dy = (y1 - y0) / n;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double x = x0 + (i + 0.5) * dx, y = y0 + (j + 0.5) * dy;
            // A cell counts wholly or not at all, by its midpoint. The error this makes along the
            // outline is what the tolerance of one part in a thousand allows for.
            if (SegmentDistance(x, y, 1.0, 0.5, 3.0, 1.5) > 0.5) continue;
            // The 2.0 is the density passed to ComputeMass above.
            double m = 2.0 * dx * dy;
            mass += m;
            cx += m * x;
            cy += m * y;
            I += m * (x * x + y * y);
        }
    EXPECT_NEAR(md.mass, mass, 1e-3 * mass);
    EXPECT_NEAR(md.center.x, cx / mass, 1e-3);
    EXPECT_NEAR(md.center.y, cy / mass, 1e-3);
    EXPECT_NEAR(md.I, I, 1e-3 * I);

    // The vertical range is z ± (|p1.y − p2.y| + radius) wherever it is asked.
    Transform xf = Upright(Vec2(2, 2), 0.5f, 3.0f);
    // The core's ends differ by 1 in y and the radius is 0.5, so the range is 3 ± 1.5. Neither the
    // far-off point nor the body's turn changes it.
    ph::HeightRange r = capsule.HeightRangeAt(xf, Vec2(-40, 7));
    EXPECT_FLOAT_EQ(r.bottom, 1.5f);
    EXPECT_FLOAT_EQ(r.top, 4.5f);
    AABB box;
    capsule.ComputeAABB(&box, Upright(Vec2(0, 0), 0, 3.0f));
    EXPECT_FLOAT_EQ(box.lower.x, 0.5f);
    EXPECT_FLOAT_EQ(box.upper.y, 2.0f);
    EXPECT_FLOAT_EQ(box.bottom, 1.5f);
    EXPECT_FLOAT_EQ(box.top, 4.5f);
    EXPECT_TRUE(capsule.TestPoint(Upright(Vec2(0, 0), 0, 0), Vec2(2.0f, 1.0f)));
    // This point lies beyond the end of the core, about 0.42 from p2, so it is inside only because
    // of the round cap. The next one is 0.894 from the core and outside.
    EXPECT_TRUE(capsule.TestPoint(Upright(Vec2(0, 0), 0, 0), Vec2(3.3f, 1.8f)));
    EXPECT_FALSE(capsule.TestPoint(Upright(Vec2(0, 0), 0, 0), Vec2(2.0f, 2.0f)));
}

// The first entry of a segment into a convex polygon's boundary, found by intersecting the
// segment with every edge in double precision; -1 when it misses or starts inside.
struct Oracle {
    // A fraction of the segment from p1 to p2; any negative value means no hit.
    double t = -1;
    // In the shape's own frame, so a caller must rotate it before comparing it with a world
    // normal.
    double nx = 0, ny = 0;
    // Set when the answer hangs on a margin so thin that float and double arithmetic may rightly
    // disagree. The caller must then skip the case.
    bool ambiguous = false;
};

// The vertices must run counterclockwise, as the inside test and the normals rely on it. Two
// vertices stand for a wall that can be hit from both sides.
Oracle SegmentAgainstPolygon(const std::vector<Vec2>& v, double p1x, double p1y, double p2x, double p2y,
                             double maxFraction) {
    Oracle o;
    const size_t n = v.size();
    double dx = p2x - p1x, dy = p2y - p1y;
    double dlen = std::sqrt(dx * dx + dy * dy);
    // Starts out true for a real polygon and is cleared as soon as the start lies in front of one
    // edge. A wall has no inside.
    bool inside = n > 2;
    for (size_t i = 0; i < n; ++i) {
        double ax = v[i].x, ay = v[i].y, bx = v[(i + 1) % n].x, by = v[(i + 1) % n].y;
        double ex = bx - ax, ey = by - ay, elen = std::sqrt(ex * ex + ey * ey);
        // The edge turned clockwise, which points outwards when the vertices run counterclockwise.
        double nx = ey / elen, ny = -ex / elen;
        double startSide = (p1x - ax) * nx + (p1y - ay) * ny;
        if (std::abs(startSide) < 1e-4) o.ambiguous = true;
        if (startSide > 0) inside = false;
        if (n == 2 && i == 1) break;   // a wall has one edge
        double den = dx * ey - dy * ex;
        // The divisor is the product of both lengths and the sine of the angle between them, so
        // scaling the limit by the lengths makes it an angle of about 0.001 radians whatever the
        // sizes.
        if (std::abs(den) < 1e-3 * dlen * elen) {   // nearly parallel: no clear crossing point
            o.ambiguous = true;
            continue;
        }
        // Solves for the crossing of the two lines: t runs along the ray and s along the edge. For
        // a ray from (-3, 0.5) to (3, 0.5) and the edge from (-1, 1) to (-1, -1), den is -12, t is
        // -4 / -12 = 1/3 and s is -3 / -12 = 0.25.
        double t = ((ax - p1x) * ey - (ay - p1y) * ex) / den;
        double s = ((ax - p1x) * dy - (ay - p1y) * dx) / den;
        if (t < 0 || s < 0 || s > 1) continue;
        // This must come before the check on maxFraction: a crossing just past the limit is
        // dropped there, but the case still has to be marked as too close to call.
        if (std::abs(t - maxFraction) < 1e-4 || s < 1e-3 || s > 1 - 1e-3) o.ambiguous = true;
        if (t > maxFraction) continue;
        // Keeps the earliest crossing. For a start outside a convex polygon that is the entry; the
        // later one is the exit.
        if (o.t < 0 || t < o.t) {
            o.t = t;
            // A wall approached from behind reports its normal reversed, so that it faces the
            // start.
            double sign = (n == 2 && startSide < 0) ? -1.0 : 1.0;
            o.nx = sign * nx;
            o.ny = sign * ny;
        }
    }
    // A ray from inside still crosses an edge on its way out; that crossing is not an entry and is
    // discarded.
    if (inside) o.t = -1;
    return o;
}

// Solves the quadratic for the distance to the centre being equal to r. For a unit circle at the
// origin and a ray from (-3, 0) to (3, 0): a = 36, b = -36, c = 8, the discriminant is 144 and t =
// (36 - 12) / 72 = 1/3.
Oracle SegmentAgainstCircle(double cx, double cy, double r, double p1x, double p1y, double p2x, double p2y,
                            double maxFraction) {
    Oracle o;
    double sx = p1x - cx, sy = p1y - cy, dx = p2x - p1x, dy = p2y - p1y;
    double a = dx * dx + dy * dy, b = 2 * (sx * dx + sy * dy), c = sx * sx + sy * sy - r * r;
    double disc = b * b - 4 * a * c;
    // A start almost on the circle, or a line that almost touches it, could go either way in
    // float.
    if (std::abs(c) < 1e-3 || std::abs(disc) < 1e-3 * a) o.ambiguous = true;
    if (c < 0 || disc < 0) return o;   // from inside, or no crossing
    // The smaller root is the entry, and a is positive because the ray has length.
    double t = (-b - std::sqrt(disc)) / (2 * a);
    if (std::abs(t - maxFraction) < 1e-4) o.ambiguous = true;
    // A negative root means that the circle lies behind the start.
    if (t < 0 || t > maxFraction) return o;
    o.t = t;
    o.nx = (sx + t * dx) / r;
    o.ny = (sy + t * dy) / r;
    return o;
}

// The first time the segment comes within the radius of the capsule's core, by sampling and
// bisection on the distance in double precision.
Oracle SegmentAgainstCapsule(Vec2 a, Vec2 b, double r, double p1x, double p1y, double p2x, double p2y,
                             double maxFraction) {
    Oracle o;
    // A signed distance: positive outside the capsule, zero on its surface, negative inside.
    auto dist = [&](double t) {
        return SegmentDistance(p1x + t * (p2x - p1x), p1y + t * (p2y - p1y), a.x, a.y, b.x, b.y) - r;
    };
    if (dist(0) <= 1e-3) {
        o.ambiguous = std::abs(dist(0)) < 1e-3;
        return o;
    }
    // The rays drawn by the test below are under 36 units long, so samples lie less than 0.01
    // apart. With a radius of at least 0.2, a ray that dips in and out between two samples passes
    // so close to the surface that the graze check at the end catches it.
    const int steps = 4000;
    double prev = 0, minimum = dist(0);
    for (int i = 1; i <= steps; ++i) {
        double t = maxFraction * i / steps;
        double d = dist(t);
        minimum = std::min(minimum, d);
        if (d <= 0) {
            // The previous sample was outside and this one is not, so the surface lies between
            // them. The halving keeps lo outside and hi on or inside, and 60 rounds narrow the gap
            // to the limit of a double. No normal is worked out here.
            double lo = prev, hi = t;
            for (int k = 0; k < 60; ++k) {
                double mid = 0.5 * (lo + hi);
                (dist(mid) > 0 ? lo : hi) = mid;
            }
            o.t = hi;
            if (std::abs(hi - maxFraction) < 1e-4) o.ambiguous = true;
            return o;
        }
        prev = t;
    }
    if (std::abs(minimum) < 1e-3) o.ambiguous = true;   // a graze
    return o;
}

// Random rays against random convex polygons (walls, triangles, quadrilaterals), circles and
// capsules on random transforms: the same hit or miss as the oracle, fractions within 1e-5.
TEST(Shapes, RayCastsAgreeWithAnalyticIntersection) {
    phtest::Random random(115);
    int hits = 0, checked = 0;
    for (int i = 0; i < 6000; ++i) {
        Transform xf = Upright(Vec2(random.Float(-3, 3), random.Float(-3, 3)), random.Float(-3.1f, 3.1f), 0);
        Vec2 p1(random.Float(-8, 8), random.Float(-8, 8));
        // Every segment passes a point near the shape halfway; many reach the shape.
        Vec2 target = xf.position + Vec2(random.Float(-1.5f, 1.5f), random.Float(-1.5f, 1.5f));
        // Mirrors p1 through the target, which makes the target the segment's midpoint.
        Vec2 p2 = 2.0f * target - p1;
        float maxFraction = random.Float(0.2f, 1.0f);
        RayCastInput input = Ray(p1, p2, maxFraction);
        // The oracle works in the shape's frame, from the float transform's own values.
        Vec2 l1 = ph::MulT(xf, p1), l2 = ph::MulT(xf, p2);
        // Kinds 0 to 2 are polygons of two to four vertices, 3 is a circle and 4 a capsule, 1200
        // rounds of each.
        int kind = i % 5;
        Oracle o;
        RayCastOutput out{};
        bool hit;
        if (kind <= 2) {
            int n = kind + 2;
            std::vector<float> angles;
            for (int k = 0; k < n; ++k) angles.push_back(random.Float(0, 6.2831853f));
            // Points on one circle taken in rising angle form a convex, counterclockwise polygon,
            // which both the shape and the oracle need. Unsorted, the edges of a quadrilateral
            // could cross.
            std::sort(angles.begin(), angles.end());
            float radius = random.Float(0.5f, 3.0f);
            std::vector<Vec2> v;
            for (float a : angles) v.push_back(Vec2(radius * std::cos(a), radius * std::sin(a)));
            phPolygonShape polygon;
            polygon.Set(v.data(), n);
            // Angles drawn close together can leave a sliver with no proper area. Walls are exempt
            // because they never have one.
            if (n > 2 && polygon.HasNoArea()) continue;
            o = SegmentAgainstPolygon(v, l1.x, l1.y, l2.x, l2.y, maxFraction);
            hit = polygon.RayCast(&out, input, xf);
        } else if (kind == 3) {
            phCircleShape circle;
            circle.radius = random.Float(0.3f, 3.0f);
            circle.p = Vec2(random.Float(-1, 1), random.Float(-1, 1));
            o = SegmentAgainstCircle(circle.p.x, circle.p.y, circle.radius, l1.x, l1.y, l2.x, l2.y, maxFraction);
            hit = circle.RayCast(&out, input, xf);
        } else {
            CapsuleShape capsule;
            capsule.radius = random.Float(0.2f, 1.5f);
            capsule.p1 = Vec2(random.Float(-2, 2), random.Float(-2, 2));
            capsule.p2 = Vec2(random.Float(-2, 2), random.Float(-2, 2));
            o = SegmentAgainstCapsule(capsule.p1, capsule.p2, capsule.radius, l1.x, l1.y, l2.x, l2.y, maxFraction);
            hit = capsule.RayCast(&out, input, xf);
        }
        // Counted out before the tally, so the check at the end shows how many clear comparisons
        // were really made.
        if (o.ambiguous) continue;
        ++checked;
        ASSERT_EQ(hit, o.t >= 0) << "case " << i << " kind " << kind;
        if (!hit) continue;
        ++hits;
        ASSERT_NEAR(out.fraction, o.t, 1e-5) << "case " << i << " kind " << kind;
        Vec2 hitPoint = p1 + out.fraction * (p2 - p1);
        ASSERT_GT(ph::Dot(out.normal, p1 - hitPoint), 0.0f) << "case " << i;
        // The capsule oracle gives no normal, so for that kind only the direction check above
        // applies.
        if (kind <= 3) {
            // A normal is a direction, so it is rotated but not moved.
            Vec2 n = ph::Mul(xf.R, Vec2(float(o.nx), float(o.ny)));
            ASSERT_NEAR(out.normal.x, n.x, 1e-4f) << "case " << i;
            ASSERT_NEAR(out.normal.y, n.y, 1e-4f) << "case " << i;
        }
    }
    // Guards against a test that passes by skipping: too many unclear cases or too few hits fail
    // here.
    EXPECT_GT(checked, 5000);
    EXPECT_GT(hits, 2000) << checked;
}

TEST(Shapes, CloneMakesAnIndependentCopyInTheBlockAllocator) {
    ph::BlockAllocator allocator;
    phPolygonShape box = Box(1, 2, Vec2(0.5f, 0.5f));
    const float heights[8] = {3, 3, 3, 3, 1, 1, 1, 1};
    // The box's own vertex array is the source here, so Set has to cope with input that is also
    // its destination.
    box.Set(box.vertices, 4, heights);
    phCircleShape circle;
    circle.radius = 2.0f;
    circle.p = Vec2(1, 1);
    circle.bottom = 0.5f;
    circle.top = 1.5f;
    CapsuleShape capsule;
    capsule.radius = 0.3f;
    capsule.p2 = Vec2(0, 1);

    ph::Shape* copies[3] = {box.Clone(&allocator), circle.Clone(&allocator), capsule.Clone(&allocator)};
    // The originals are changed after cloning, so a copy that still shared data with its source
    // would show the new values below.
    box.vertices[0] = Vec2(9, 9);
    box.heights[0] = 0;
    circle.SetTop(1.85f);
    capsule.p1 = Vec2(5, 5);
    auto* boxCopy = static_cast<phPolygonShape*>(copies[0]);
    auto* circleCopy = static_cast<phCircleShape*>(copies[1]);
    auto* capsuleCopy = static_cast<CapsuleShape*>(copies[2]);
    EXPECT_EQ(boxCopy->type, ph::Shape::kPolygon);
    // The first corner of the box as built: the centre (0.5, 0.5) minus the half sizes 1 and 2.
    EXPECT_EQ(boxCopy->vertices[0], Vec2(-0.5f, -1.5f));
    EXPECT_EQ(boxCopy->heights[0], 3.0f);
    EXPECT_EQ(boxCopy->radius, ph::kPolygonRadius);
    EXPECT_EQ(circleCopy->top, 1.5f);
    EXPECT_EQ(circleCopy->bottom, 0.5f);
    EXPECT_EQ(capsuleCopy->p1, Vec2(0, 0));
    EXPECT_EQ(capsuleCopy->type, ph::Shape::kCapsule);

    // Destroy gives each block back to its class (circle and capsule share one: last in,
    // first out).
    for (ph::Shape* s : copies) ph::Shape::Destroy(s, &allocator);
    EXPECT_EQ(allocator.Allocate(int32_t(sizeof(phPolygonShape))), copies[0]);
    // The copies were destroyed in array order, the capsule last, so the capsule's block must come
    // back before the circle's. Swapping these two calls would break the test.
    EXPECT_EQ(allocator.Allocate(int32_t(sizeof(CapsuleShape))), copies[2]);
    EXPECT_EQ(allocator.Allocate(int32_t(sizeof(phCircleShape))), copies[1]);
}

} // namespace
