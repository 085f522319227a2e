/*
 * Exercises the collision routines on shapes with known answers and on random ones. Small builders
 * make transforms, shapes and sweeps; RunDistance and RunToi pack them into the library's input
 * structs. Random shapes carry a Hull, a double-precision copy of their world points, and plain
 * geometry on it supplies the expected distances. The manifold checks go through WorldManifold to
 * compare world points and normals with that geometry. The contact tests at the end build fixtures
 * in an unstepped world and create, evaluate and destroy contacts by hand.
 */
#include "PhysicsTestKit.h"
#include "physics/Collision.h"
#include "physics/Contact.h"
#include "physics/Distance.h"
#include "physics/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

namespace {

using ph::CapsuleShape;
using ph::ContactID;
using ph::Manifold;
using ph::phCircleShape;
using ph::phPolygonShape;
using ph::Transform;
using ph::Vec2;
using ph::Vec3;
using ph::WorldManifold;

// Fills in the whole transform, including the height z and an upright up vector. The sweeps write
// only position and rotation, so their callers begin from a transform made here.
Transform At(Vec2 position, float angle = 0.0f) {
    Transform xf;
    xf.position = position;
    xf.R.Set(angle);
    xf.z = 0.0f;
    xf.up = Vec3(0, 0, 1);
    return xf;
}

// The corners run counter-clockwise from the lower left, the winding that keeps the outward side
// of each edge on its right. hx and hy are half extents, so Box(5, 0.5f) is 10 wide and 1 high.
phPolygonShape Box(float hx, float hy) {
    const Vec2 v[4] = {Vec2(-hx, -hy), Vec2(hx, -hy), Vec2(hx, hy), Vec2(-hx, hy)};
    phPolygonShape box;
    box.Set(v, 4);
    return box;
}

// A two-vertex polygon whose vertex order picks the front: it faces the right-hand side when
// walking from a to b. Swapping a and b turns the wall round and makes it ignore circles it used
// to stop.
phPolygonShape Wall(Vec2 a, Vec2 b) {
    phPolygonShape wall;
    const Vec2 v[2] = {a, b};
    wall.Set(v, 2);
    return wall;
}

// p is the centre in the body's frame, so a nonzero p makes the circle orbit the body origin when
// the body turns.
phCircleShape Circle(float radius, Vec2 p = Vec2(0, 0)) {
    phCircleShape c;
    c.radius = radius;
    c.p = p;
    return c;
}

// --- manifolds -----------------------------------------------------------------------------------

TEST(Manifold, CircleAndPolygonCases) {
    Manifold m;
    phCircleShape one = Circle(1), two = Circle(2);
    // Exactly the radius sum apart: one point (the test is strict).
    ph::CollideCircles(&m, &one, At(Vec2(0, 0)), &two, At(Vec2(3, 0)));
    EXPECT_EQ(m.pointCount, 1);
    EXPECT_EQ(m.type, Manifold::kCircles);
    // A gap of 0.0001 beyond the radius sum of 3 already gives no point. Together with the case at
    // exactly 3, this pins the comparison from both sides.
    ph::CollideCircles(&m, &one, At(Vec2(0, 0)), &two, At(Vec2(3.0001f, 0)));
    EXPECT_EQ(m.pointCount, 0);

    // Centred on a face: face of A with that face's normal.
    phPolygonShape box = Box(1, 1);
    phCircleShape small = Circle(0.25f);
    ph::CollidePolygonAndCircle(&m, &box, At(Vec2(0, 0)), &small, At(Vec2(1, 0.3f)));
    ASSERT_EQ(m.pointCount, 1);
    EXPECT_EQ(m.type, Manifold::kFaceA);
    EXPECT_EQ(m.localNormal, Vec2(1, 0));
    EXPECT_EQ(m.points[0].id.Key(), 0u);

    // A wall from (-2, 0) to (2, 0) faces -y. Behind it nothing, even overlapping (also past
    // its ends); in front one point, also beyond its ends.
    phPolygonShape wall = Wall(Vec2(-2, 0), Vec2(2, 0));
    // The circle's radius is 0.5 and the wall adds its skin of 0.01, so a centre 0.52 in front is
    // just out of reach. Past an end the distance to the end vertex counts: (2.2, -0.2) is about
    // 0.28 from (2, 0) and touches. A centre exactly on the line counts as behind.
    const struct {
        Vec2 center;
        int points;
    } cases[] = {{Vec2(0, -0.3f), 1}, {Vec2(0, 0.3f), 0}, {Vec2(0, 0), 0}, {Vec2(1.9f, 0.45f), 0},
                 {Vec2(2.2f, -0.2f), 1}, {Vec2(-2.3f, 0.1f), 0}, {Vec2(-2.3f, -0.1f), 1},
                 {Vec2(0, -0.52f), 0}};
    phCircleShape half = Circle(0.5f);
    for (const auto& c : cases) {
        ph::CollidePolygonAndCircle(&m, &wall, At(Vec2(0, 0)), &half, At(c.center));
        EXPECT_EQ(m.pointCount, c.points) << c.center.x << "," << c.center.y;
    }
}

TEST(Manifold, BoxRestingOnBoxKeepsItsIdsWhileSliding) {
    phPolygonShape ground = Box(5, 0.5f), box = Box(0.5f, 0.5f);
    Manifold m;
    // The ground's top is at 0.5 and the box's bottom at 0.995 - 0.5 = 0.495, an overlap of 0.005.
    // The box lies well inside the ground's width, so both points come from its own bottom
    // corners.
    ph::CollidePolygons(&m, &ground, At(Vec2(0, 0)), &box, At(Vec2(0.3f, 0.995f)));
    ASSERT_EQ(m.pointCount, 2);
    // The ids must differ within a manifold, or the two points could not be told apart from one
    // call to the next. They share the reference edge, so the incident vertex has to make the
    // difference.
    EXPECT_NE(m.points[0].id.Key(), m.points[1].id.Key());
    EXPECT_EQ(m.points[0].id.referenceEdge, m.points[1].id.referenceEdge);
    EXPECT_NE(m.points[0].id.incidentVertex, m.points[1].id.incidentVertex);
    // Saved before the next call because that call overwrites m. The box then moves 0.05 sideways
    // and 0.001 up, which changes the points but not the features they come from, so keys and
    // their order must stay equal.
    uint32_t keys[2] = {m.points[0].id.Key(), m.points[1].id.Key()};
    ph::CollidePolygons(&m, &ground, At(Vec2(0, 0)), &box, At(Vec2(0.35f, 0.996f)));
    ASSERT_EQ(m.pointCount, 2);
    EXPECT_EQ(m.points[0].id.Key(), keys[0]);
    EXPECT_EQ(m.points[1].id.Key(), keys[1]);
}

TEST(Manifold, ReferenceFaceChoiceAndWorldNormals) {
    phPolygonShape a = Box(1, 1), b = Box(1, 1);
    Manifold m;
    // Equal separations, and separations within 0.98 / 0.001: A provides the face.
    for (Vec2 p : {Vec2(1.9f, 0.0f), Vec2(1.9f, 0.5f)}) {
        ph::CollidePolygons(&m, &a, At(Vec2(0, 0)), &b, At(p));
        EXPECT_EQ(m.type, Manifold::kFaceA) << p.y;
    }
    // A turned so that its corner pokes into B's face: B's separation is clearly larger and
    // B provides the face.
    ph::CollidePolygons(&m, &a, At(Vec2(0, 0), 0.785398f), &b, At(Vec2(2.3f, 0.0f)));
    EXPECT_EQ(m.type, Manifold::kFaceB);

    // The world normal points from A to B for all three manifold types.
    struct Case {
        const ph::Shape* a;
        Transform xa;
        const ph::Shape* b;
        Transform xb;
        int type;
    };
    phCircleShape circle = Circle(0.7f);
    phPolygonShape small = Box(0.5f, 0.5f);
    const Case cases[] = {
        {&circle, At(Vec2(1, 1)), &circle, At(Vec2(0.2f, 0.5f)), Manifold::kCircles},
        {&a, At(Vec2(0, 0), 0.3f), &circle, At(Vec2(-1.2f, 1.0f)), Manifold::kFaceA},
        {&a, At(Vec2(0, 0)), &small, At(Vec2(-1.4f, 0.2f)), Manifold::kFaceA},
        {&small, At(Vec2(0, 0), 0.785398f), &a, At(Vec2(0.2f, -1.6f)), Manifold::kFaceB},
    };
    for (const Case& c : cases) {
        if (c.a->type == ph::Shape::kCircle)
            ph::CollideCircles(&m, static_cast<const phCircleShape*>(c.a), c.xa,
                               static_cast<const phCircleShape*>(c.b), c.xb);
        else if (c.b->type == ph::Shape::kCircle)
            ph::CollidePolygonAndCircle(&m, static_cast<const phPolygonShape*>(c.a), c.xa,
                                        static_cast<const phCircleShape*>(c.b), c.xb);
        else
            ph::CollidePolygons(&m, static_cast<const phPolygonShape*>(c.a), c.xa,
                                static_cast<const phPolygonShape*>(c.b), c.xb);
        ASSERT_GT(m.pointCount, 0);
        EXPECT_EQ(m.type, c.type);
        WorldManifold wm;
        // The radii go in separately because the manifold stores only local points and a normal.
        // They must be given in the same A and B order as the transforms.
        wm.Initialize(&m, c.xa, c.a->radius, c.xb, c.b->radius);
        // In the kFaceB case the manifold's own normal belongs to B's face and points towards A,
        // so this holds only if Initialize turns it round.
        EXPECT_GT(ph::Dot(wm.normal, c.xb.position - c.xa.position), 0.0f) << c.type;
        EXPECT_NEAR(wm.normal.Length(), 1.0f, 1e-6f);
    }
}

// A point clipped out by a side plane is replaced by the crossing point, which takes the id
// of the vertex it replaces: the two points of a manifold keep distinct ids.
TEST(Manifold, ClippedPointsTakeTheIdOfTheVertexTheyReplace) {
    // The plane keeps points whose dot product with the normal is at most the offset. For x ≤ 1
    // the ends at -1 and 3 lie 2 inside and 2 outside, so the crossing is halfway, at -1 + 0.5 * 4
    // = 1.
    ph::ClipVertex in[2], out[2];
    in[0].v = Vec2(-1, 0);
    in[0].id.SetKey(0x00000100);
    in[1].v = Vec2(3, 0);
    in[1].id.SetKey(0x00010200);
    // Keep x ≤ 1.
    ASSERT_EQ(ph::ClipSegmentToLine(out, in, Vec2(1, 0), 1.0f), 2);
    EXPECT_EQ(out[0].v, Vec2(-1, 0));
    EXPECT_EQ(out[0].id.Key(), in[0].id.Key());
    EXPECT_FLOAT_EQ(out[1].v.x, 1.0f);
    EXPECT_EQ(out[1].id.Key(), in[1].id.Key());
    // Keep x ≥ 1 (the other vertex inside).
    ASSERT_EQ(ph::ClipSegmentToLine(out, in, Vec2(-1, 0), -1.0f), 2);
    // The surviving vertex is written first and the crossing second, so in[1] now lands in out[0].
    // The crossing carries the id of in[0], the vertex that was cut off.
    EXPECT_EQ(out[0].v, Vec2(3, 0));
    EXPECT_EQ(out[1].id.Key(), in[0].id.Key());
    // Wholly outside: nothing.
    EXPECT_EQ(ph::ClipSegmentToLine(out, in, Vec2(1, 0), -5.0f), 0);

    // The id's key is its four bytes, first byte lowest.
    ContactID id;
    // Four different byte values make a swapped or misplaced field show up. Reading the key back
    // at the end checks that packing is the inverse of unpacking.
    id.SetKey(0x04030201u);
    EXPECT_EQ(id.referenceEdge, 1);
    EXPECT_EQ(id.incidentEdge, 2);
    EXPECT_EQ(id.incidentVertex, 3);
    EXPECT_EQ(id.flip, 4);
    EXPECT_EQ(id.Key(), 0x04030201u);
}

// --- distance and time of impact ---------------------------------------------------------------------

ph::DistanceOutput RunDistance(const ph::Shape& a, Transform xa, const ph::Shape& b, Transform xb, bool radii,
                               ph::SimplexCache* cache = nullptr) {
    ph::DistanceInput input;
    input.proxyA.Set(&a);
    input.proxyB.Set(&b);
    input.transformA = xa;
    input.transformB = xb;
    input.useRadii = radii;
    // A cache with count 0 holds no simplex, which gives a cold start. Distance also writes its
    // result to the cache, so a caller that passes its own finds it changed afterwards.
    ph::SimplexCache empty;
    empty.count = 0;
    ph::DistanceOutput out;
    ph::Distance(&out, cache ? cache : &empty, &input);
    return out;
}

TEST(Distance, DescribedCases) {
    phCircleShape unit = Circle(1);
    // Centres 3 apart less two radii of 1 leave 1. Without radii the answer is the centre distance
    // itself, and at 1.5 the swollen circles overlap, which reports 0 and not a negative depth.
    EXPECT_FLOAT_EQ(RunDistance(unit, At(Vec2(0, 0)), unit, At(Vec2(3, 0)), true).distance, 1.0f);
    EXPECT_FLOAT_EQ(RunDistance(unit, At(Vec2(0, 0)), unit, At(Vec2(3, 0)), false).distance, 3.0f);
    EXPECT_EQ(RunDistance(unit, At(Vec2(0, 0)), unit, At(Vec2(1.5f, 0)), true).distance, 0.0f);

    // A cache of the last call starts the next one at once; a cache whose metric changed by
    // more than a factor of 2 is dropped and the search starts afresh.
    phPolygonShape a = Box(1, 1), b = Box(0.5f, 2);
    Transform xa = At(Vec2(0, 0)), xb = At(Vec2(4, 0.3f), 0.3f);
    ph::SimplexCache cache;
    cache.count = 0;
    ph::DistanceOutput fresh = RunDistance(a, xa, b, xb, false, &cache);
    ASSERT_EQ(cache.count, 2);
    // Each run gets its own copy because the call overwrites the cache it is given. The original
    // stays as the first search left it and serves all later variations.
    ph::SimplexCache kept = cache;
    ph::DistanceOutput warm = RunDistance(a, xa, b, xb, false, &kept);
    EXPECT_LT(warm.iterations, fresh.iterations);
    EXPECT_FLOAT_EQ(warm.distance, fresh.distance);
    // Dividing the stored metric by factor makes the simplex measure factor times what the cache
    // claims. 0.49 and 2.01 lie just outside the range from a half to 2, so the iteration count
    // must equal that of the cold start.
    for (float factor : {0.49f, 2.01f, 3.0f}) {
        ph::SimplexCache changed = cache;
        changed.metric = cache.metric / factor;
        ph::DistanceOutput again = RunDistance(a, xa, b, xb, false, &changed);
        EXPECT_EQ(again.iterations, fresh.iterations) << factor;
    }
    // Both factors lie inside the allowed range, so the cached simplex is used and the count
    // matches the warm run.
    for (float factor : {0.55f, 1.9f}) {
        ph::SimplexCache similar = cache;
        similar.metric = cache.metric / factor;
        EXPECT_EQ(RunDistance(a, xa, b, xb, false, &similar).iterations, warm.iterations) << factor;
    }
}

// Start and end poses are equal, so the body is at the same place for every t. The local centre is
// zero, which makes the sweep's centre the body origin too.
ph::Sweep StillSweep(Vec2 c, float a) {
    ph::Sweep s;
    s.localCenter = Vec2(0, 0);
    s.c0 = s.c = c;
    s.a0 = s.a = a;
    return s;
}

// c0 and a0 are the pose at t = 0, c and a the pose at t = 1. The angles are taken as they are, so
// a difference of more than a whole turn means a real spin.
ph::Sweep MovingSweep(Vec2 c0, Vec2 c, float a0, float a) {
    ph::Sweep s;
    s.localCenter = Vec2(0, 0);
    s.c0 = c0;
    s.c = c;
    s.a0 = a0;
    s.a = a;
    return s;
}

ph::TOIOutput RunToi(const ph::Shape& a, const ph::Sweep& sa, const ph::Shape& b, const ph::Sweep& sb, float tMax = 1.0f) {
    ph::TOIInput input;
    input.proxyA.Set(&a);
    input.proxyB.Set(&b);
    input.sweepA = sa;
    input.sweepB = sb;
    input.tMax = tMax;
    ph::TOIOutput out;
    ph::TimeOfImpact(&out, &input);
    return out;
}

TEST(TimeOfImpact, DescribedCases) {
    phPolygonShape box = Box(0.5f, 0.5f);
    phCircleShape circle = Circle(0.3f);
    // Overlapping at the start.
    ph::TOIOutput o = RunToi(box, StillSweep(Vec2(0, 0), 0), box, MovingSweep(Vec2(0.5f, 0), Vec2(5, 0), 0, 0));
    EXPECT_EQ(o.state, ph::TOIOutput::kOverlapped);
    EXPECT_EQ(o.t, 0.0f);
    // Never closer than the target: separated at tMax.
    o = RunToi(box, StillSweep(Vec2(0, 0), 0), circle, MovingSweep(Vec2(3, 2), Vec2(-3, 2), 0, 0), 0.8f);
    EXPECT_EQ(o.state, ph::TOIOutput::kSeparated);
    EXPECT_EQ(o.t, 0.8f);
    // A hit on the way.
    o = RunToi(box, StillSweep(Vec2(0, 0), 0), circle, MovingSweep(Vec2(5, 0), Vec2(-5, 0), 0, 0));
    EXPECT_EQ(o.state, ph::TOIOutput::kTouching);
    // The centre has to travel from 5 to about 0.8 out of a path of 10, giving t = 0.42. The
    // margin is needed because the search stops at a small target overlap of the skins, slightly
    // later than bare contact.
    EXPECT_NEAR(o.t, (5.0f - 0.5f - 0.3f) / 10.0f, 0.002f);

    // Whole turns chosen by the start angle come off both angles: 7 and 13 behave as
    // 0.7168145 and 6.7168145, bit for bit.
    EXPECT_EQ(7.0f - 6.2831855f * std::floor(7.0f / 6.2831855f), 0.7168145f);
    // The end angle loses the start angle's one turn, not its own two. Taking two off 13 would
    // leave about 0.43 and turn a spin of 6 radians forward into a short one backward.
    EXPECT_EQ(13.0f - 6.2831855f * std::floor(7.0f / 6.2831855f), 6.7168145f);
    phPolygonShape bar = Box(2, 0.1f);
    const struct {
        float a0, a, shiftedA0, shiftedA;
        // A state of -1 means no particular outcome is required, only that the turned and the
        // shifted run agree.
        int state;
    } turns[] = {{7, 13, 0.7168145f, 6.7168145f, -1}, {7, 8, 0.7168145f, 1.7168145f, ph::TOIOutput::kTouching}};
    for (const auto& c : turns) {
        ph::TOIOutput turned = RunToi(bar, MovingSweep(Vec2(0, 0), Vec2(0, 0), c.a0, c.a), box, StillSweep(Vec2(0.3f, 1.5f), 0));
        ph::TOIOutput shifted =
            RunToi(bar, MovingSweep(Vec2(0, 0), Vec2(0, 0), c.shiftedA0, c.shiftedA), box, StillSweep(Vec2(0.3f, 1.5f), 0));
        EXPECT_EQ(turned.state, shifted.state);
        EXPECT_EQ(turned.t, shifted.t);
        if (c.state >= 0) {
            EXPECT_EQ(turned.state, c.state);
        }
    }
}

// --- random shapes against brute force ------------------------------------------------------------------

struct Hull {
    // The winding matters for Inside. Loops over the edges wrap from the last point to the first,
    // so a single point gives one edge of zero length and a segment gives the same edge in both
    // directions.
    std::vector<Vec2> v;   // world points, counter-clockwise (1: a point, 2: a segment)
    double radius = 0;
};

double PointSegment(double px, double py, Vec2 a, Vec2 b) {
    double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
    double ee = ex * ex + ey * ey;
    // A zero-length edge would divide by zero, so t stays 0 and the result is the distance to a.
    // That is what lets a circle's one-point hull go through the same code.
    double t = ee > 0 ? std::clamp(((px - a.x) * ex + (py - a.y) * ey) / ee, 0.0, 1.0) : 0.0;
    double dx = px - (a.x + t * ex), dy = py - (a.y + t * ey);
    return std::sqrt(dx * dx + dy * dy);
}

// The point must not lie to the right of any edge, which is valid only for convex,
// counter-clockwise hulls. Points on the boundary count as inside. Points and segments have no
// interior.
bool Inside(const Hull& h, double px, double py) {
    if (h.v.size() < 3) return false;
    for (size_t i = 0; i < h.v.size(); ++i) {
        Vec2 a = h.v[i], b = h.v[(i + 1) % h.v.size()];
        if ((double(b.x) - a.x) * (py - a.y) - (double(b.y) - a.y) * (px - a.x) < 0) return false;
    }
    return true;
}

// True only for a proper crossing, where each segment's ends lie strictly on opposite sides of the
// other. Touching ends and collinear overlaps return false, and the vertex-to-edge distances then
// come out as 0 anyway.
bool SegmentsCross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    auto orient = [](Vec2 p, Vec2 q, Vec2 r) { return (double(q.x) - p.x) * (double(r.y) - p.y) - (double(q.y) - p.y) * (double(r.x) - p.x); };
    double o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
    return o1 * o2 < 0 && o3 * o4 < 0;
}

// Distance between the two point sets' convex hulls (radii not applied); 0 when they overlap.
double BruteDistance(const Hull& a, const Hull& b) {
    for (Vec2 p : a.v)
        if (Inside(b, p.x, p.y)) return 0;
    for (Vec2 p : b.v)
        if (Inside(a, p.x, p.y)) return 0;
    size_t na = a.v.size(), nb = b.v.size();
    // Two long boxes laid as a plus sign overlap with no vertex of one inside the other, so edges
    // must be tested as well. A one-point hull has no edge to cross and is skipped.
    for (size_t i = 0; i < na && na > 1; ++i)
        for (size_t j = 0; j < nb && nb > 1; ++j)
            if (SegmentsCross(a.v[i], a.v[(i + 1) % na], b.v[j], b.v[(j + 1) % nb])) return 0;
    double best = 1e30;
    // Once overlap is ruled out, the nearest pair of points of two convex hulls can be chosen with
    // a vertex at one end. Testing every vertex against every edge both ways therefore finds the
    // minimum.
    for (size_t i = 0; i < na; ++i)
        for (size_t j = 0; j < nb; ++j) {
            best = std::min(best, PointSegment(a.v[i].x, a.v[i].y, b.v[j], b.v[(j + 1) % nb]));
            best = std::min(best, PointSegment(b.v[j].x, b.v[j].y, a.v[i], a.v[(i + 1) % na]));
        }
    return best;
}

// Signed distance from a point to the surface of a hull swollen by its radius.
double SurfaceDistance(const Hull& h, double px, double py) {
    double outside = 1e30;
    size_t n = h.v.size();
    for (size_t i = 0; i < n; ++i) outside = std::min(outside, PointSegment(px, py, h.v[i], h.v[(i + 1) % n]));
    // Inside the bare hull the distance to the nearest edge becomes negative, and the radius is
    // then taken off. A point 0.2 inside a hull of radius 0.01 gives -0.21.
    if (Inside(h, px, py)) outside = -outside;
    return outside - h.radius;
}

struct RandomShape {
    std::unique_ptr<ph::Shape> shape;
    Transform xf;
    Hull hull;
};

// Kind 0 is a circle, 1 a segment and 2 a polygon of three or four vertices. The hull holds the
// same points already moved to the world by xf, so whoever changes xf later must move the hull
// with it.
RandomShape MakeRandom(phtest::Random& random, int kind, Vec2 at) {
    RandomShape r;
    r.xf = At(at, random.Float(-3.1f, 3.1f));
    if (kind == 0) {
        auto c = std::make_unique<phCircleShape>(Circle(random.Float(0.2f, 1.5f), Vec2(random.Float(-0.5f, 0.5f), random.Float(-0.5f, 0.5f))));
        // The hull is filled before the move, since c is null once the shape has taken over the
        // pointer.
        r.hull.v = {ph::Mul(r.xf, c->p)};
        r.hull.radius = c->radius;
        r.shape = std::move(c);
        return r;
    }
    int n = kind == 1 ? 2 : random.Int(3, 4);
    std::vector<Vec2> v;
    // Sorted angles on an ellipse give a convex polygon in counter-clockwise order without
    // computing a hull. A draw with neighbours within 0.2 of each other or with no area is thrown
    // away and redrawn. Segments skip the area test, which they could never pass.
    for (;;) {
        std::vector<float> angles;
        for (int k = 0; k < n; ++k) angles.push_back(random.Float(0, 6.2831853f));
        std::sort(angles.begin(), angles.end());
        float rx = random.Float(0.3f, 1.5f), ry = random.Float(0.3f, 1.5f);
        v.clear();
        for (float a : angles) v.push_back(Vec2(rx * std::cos(a), ry * std::sin(a)));
        bool ok = true;
        for (int k = 0; k < n; ++k) ok = ok && ph::Distance(v[size_t(k)], v[size_t((k + 1) % n)]) > 0.2f;
        phPolygonShape probe;
        probe.Set(v.data(), n);
        if (ok && (n == 2 || !probe.HasNoArea())) break;
    }
    auto p = std::make_unique<phPolygonShape>();
    p->Set(v.data(), n);
    for (Vec2 q : v) r.hull.v.push_back(ph::Mul(r.xf, q));
    r.hull.radius = p->radius;
    r.shape = std::move(p);
    return r;
}

TEST(Distance, AgreesWithBruteForceOnRandomShapes) {
    phtest::Random random(119);
    int separated = 0;
    for (int i = 0; i < 3000; ++i) {
        RandomShape a = MakeRandom(random, random.Int(0, 2), Vec2(0, 0));
        RandomShape b = MakeRandom(random, random.Int(0, 2), Vec2(random.Float(-4, 4), random.Float(-4, 4)));
        ph::DistanceOutput out = RunDistance(*a.shape, a.xf, *b.shape, b.xf, false);
        double brute = BruteDistance(a.hull, b.hull);
        ASSERT_NEAR(out.distance, brute, 1e-4) << i;
        if (brute > 0) ++separated;
        // With radii: the gap between the swollen shapes, or 0.
        ph::DistanceOutput withRadii = RunDistance(*a.shape, a.xf, *b.shape, b.xf, true);
        double gap = std::max(0.0, brute - a.hull.radius - b.hull.radius);
        ASSERT_NEAR(withRadii.distance, gap, 1e-4) << i;
    }
    // Guards against the test losing its point: if nearly all pairs overlapped, both sides would
    // be 0 and agree trivially.
    EXPECT_GT(separated, 1000);
}

// Picks the routine from the shape types. A circle may come first only when b is a circle too,
// because the last branch casts both shapes to polygons.
void Collide(Manifold* m, const RandomShape& a, const RandomShape& b) {
    if (a.shape->type == ph::Shape::kCircle && b.shape->type == ph::Shape::kCircle)
        ph::CollideCircles(m, static_cast<phCircleShape*>(a.shape.get()), a.xf, static_cast<phCircleShape*>(b.shape.get()), b.xf);
    else if (b.shape->type == ph::Shape::kCircle)
        ph::CollidePolygonAndCircle(m, static_cast<phPolygonShape*>(a.shape.get()), a.xf, static_cast<phCircleShape*>(b.shape.get()), b.xf);
    else
        ph::CollidePolygons(m, static_cast<phPolygonShape*>(a.shape.get()), a.xf, static_cast<phPolygonShape*>(b.shape.get()), b.xf);
}

// Pairs brought into slight overlap (up to the slop) get manifold points on both surfaces
// within the slop; pairs farther apart than their radii get none.
TEST(Manifold, PointsLieOnBothSurfacesForRandomShapes) {
    phtest::Random random(118);
    int touching = 0;
    double maxSurface = 0;
    for (int i = 0; i < 3000; ++i) {
        // Polygons (3 or 4 vertices) against polygons and circles, circles against circles.
        int kindA = random.Int(0, 1) ? 2 : 0;
        // A circle for A forces a circle for B, so a mixed pair has the polygon first, the order
        // Collide needs.
        int kindB = kindA == 0 ? 0 : (random.Int(0, 1) ? 2 : 0);
        RandomShape a = MakeRandom(random, kindA, Vec2(0, 0));
        float angle = random.Float(0, 6.2831853f);
        Vec2 dir(std::cos(angle), std::sin(angle));
        RandomShape b = MakeRandom(random, kindB, 6.0f * dir);
        double rsum = a.hull.radius + b.hull.radius;
        // Places B's vertex mean at A's plus s along the direction: from s = 0 the two
        // convex shapes overlap, and the overlap ends once along the way.
        auto mean = [](const Hull& h) {
            Vec2 m(0, 0);
            for (Vec2 p : h.v) m += p;
            return (1.0f / float(h.v.size())) * m;
        };
        auto placeAt = [&](float s) {
            // The shift is measured from where B stands now, so repeated calls do not add up.
            // Transform and hull move by the same vector; moving only one would compare the
            // manifold with a shape that is somewhere else.
            Vec2 shift = mean(a.hull) + s * dir - mean(b.hull);
            b.xf.position += shift;
            for (Vec2& p : b.hull.v) p += shift;
        };
        bool apart = random.Int(0, 3) == 0;
        // Bisect along the direction for the distance where the swollen shapes touch.
        float lo = 0.0f, hi = 6.0f;
        for (int k = 0; k < 40; ++k) {
            float mid = 0.5f * (lo + hi);
            placeAt(mid);
            (BruteDistance(a.hull, b.hull) > rsum ? hi : lo) = mid;
        }
        // A negative depth moves B beyond touching by 0.01 to 0.3, a positive one pushes it in by
        // at most 0.005. The move is along dir, so the true overlap across a slanted face can be
        // smaller.
        float depth = apart ? -random.Float(0.01f, 0.3f) : random.Float(0.0005f, 0.005f);
        placeAt(hi - depth);
        double gap = BruteDistance(a.hull, b.hull) - rsum;
        Manifold m;
        Collide(&m, a, b);
        if (apart) {
            ASSERT_GT(gap, 0.0);
            ASSERT_EQ(m.pointCount, 0) << i;
            continue;
        }
        ASSERT_GE(m.pointCount, 1) << i << " gap " << gap << " kinds " << kindA << kindB << " depth " << depth;
        ++touching;
        WorldManifold wm;
        wm.Initialize(&m, a.xf, a.shape->radius, b.xf, b.shape->radius);
        // On the incident shape's surface, and on the reference face's plane (which the clip
        // region follows a skin's width past the face's ends, where a rounded corner would
        // fall away). A tilted incident edge and a reference face chosen within the 0.98
        // tolerance put points up to a skin's width further: circles meet the slop, polygons
        // the slop plus their skins.
        const RandomShape& incident = m.type == Manifold::kFaceB ? a : b;
        const RandomShape& reference = m.type == Manifold::kFaceB ? b : a;
        Vec2 planePoint = ph::Mul(reference.xf, m.localPoint);
        // The world normal points from A to B, so when B owns the reference face it is negated to
        // point out of that face.
        Vec2 faceNormal = m.type == Manifold::kFaceB ? -wm.normal : wm.normal;
        // Two polygons with skins of 0.01 get 0.005 + 0.0001 + 0.02 = 0.0251, while two circles
        // get only 0.0051.
        double tolerance = 0.005 + 1e-4 + (m.type == Manifold::kCircles ? 0.0 : rsum);
        for (int k = 0; k < m.pointCount; ++k) {
            Vec2 p = wm.points[k];
            ASSERT_LE(std::abs(SurfaceDistance(incident.hull, p.x, p.y)), tolerance) << i << " point " << k;
            double toReference = m.type == Manifold::kCircles
                                     ? SurfaceDistance(reference.hull, p.x, p.y)
                                     : ph::Dot(p - planePoint, faceNormal) - reference.shape->radius;
            ASSERT_LE(std::abs(toReference), tolerance) << i << " point " << k;
            maxSurface = std::max(maxSurface, std::abs(toReference));
            maxSurface = std::max(maxSurface, std::abs(SurfaceDistance(incident.hull, p.x, p.y)));
        }
    }
    EXPECT_GT(touching, 1500);
    // In practice every point stays within the position solver's success bound of both.
    EXPECT_LT(maxSurface, 0.0075);
}

// For touching results the shapes are target ± tolerance apart at t, and no earlier sampled
// time brings them closer than that.
TEST(TimeOfImpact, TouchingResultsAreTheFirstApproachOnRandomSweeps) {
    phtest::Random random(117);
    int touching = 0;
    for (int i = 0; i < 800; ++i) {
        RandomShape a = MakeRandom(random, random.Int(0, 2), Vec2(0, 0));
        RandomShape b = MakeRandom(random, random.Int(0, 2), Vec2(0, 0));
        ph::Sweep sa = MovingSweep(Vec2(random.Float(-1, 1), random.Float(-1, 1)), Vec2(random.Float(-1, 1), random.Float(-1, 1)),
                                   random.Float(-3, 3), random.Float(-3, 3));
        float angle = random.Float(0, 6.2831853f);
        Vec2 from = 6.0f * Vec2(std::cos(angle), std::sin(angle));
        ph::Sweep sb = MovingSweep(from, -1.0f * from + Vec2(random.Float(-2, 2), random.Float(-2, 2)), random.Float(-3, 3),
                                   random.Float(-3, 3));
        ph::TOIOutput out = RunToi(*a.shape, sa, *b.shape, sb);
        // Separated and other outcomes promise no distance at t, so only touching results are
        // checked. The count at the end makes sure enough of them remain.
        if (out.state != ph::TOIOutput::kTouching) continue;
        ++touching;
        // The target lies 0.015 inside the sum of the radii but never under 0.005. Two polygon
        // skins give 0.02 - 0.015 = 0.005; a circle of 0.5 against a polygon gives 0.495. It is
        // compared with distances measured without radii.
        float target = std::max(0.005f, a.shape->radius + b.shape->radius - 0.015f);
        auto distanceAt = [&](float t) {
            // The sweeps set position and rotation only; the rest comes from a whole transform.
            Transform xa = At(Vec2(0, 0)), xb = xa;
            sa.GetTransform(&xa, t);
            sb.GetTransform(&xb, t);
            xa.z = xb.z = 0;
            return RunDistance(*a.shape, xa, *b.shape, xb, false).distance;
        };
        ASSERT_NEAR(distanceAt(out.t), target, 0.00125f + 1e-5f) << i;
        // The samples run from 0 up to 199/200 of out.t. A distance below the target at one of
        // them would mean the search had stepped over an earlier contact.
        for (int k = 0; k < 200; ++k) {
            float t = out.t * float(k) / 200.0f;
            ASSERT_GE(distanceAt(t), target - 0.00125f - 1e-5f) << i << " at " << t;
        }
    }
    EXPECT_GT(touching, 400);
}

// --- contacts of shape pairs -------------------------------------------------------------------------

struct ContactWorld {
    // No gravity, and the tests never step the world, so bodies stay where Fixture puts them and
    // contacts exist only when a test creates them.
    std::unique_ptr<ph::phWorld> world = std::make_unique<ph::phWorld>(Vec2(0, 0), true);
    ph::phFixture* Fixture(const ph::Shape& shape, Vec2 at) {
        ph::BodyDef def;
        def.type = ph::kDynamicBody;
        def.position = at;
        ph::phBody* body = world->CreateBody(&def);
        ph::FixtureDef fd;
        fd.shape = &shape;
        fd.density = 1;
        return body->CreateFixture(&fd);
    }
};

TEST(Contact, PairClassesPutTheFixturesInTheirOrder) {
    ContactWorld w;
    phCircleShape circle = Circle(0.5f);
    phPolygonShape box = Box(1, 1);
    CapsuleShape capsule;
    capsule.radius = 0.3f;
    capsule.p1 = Vec2(-0.5f, 0);
    capsule.p2 = Vec2(0.5f, 0.2f);
    ph::phFixture* fc = w.Fixture(circle, Vec2(0, 0));
    ph::phFixture* fp = w.Fixture(box, Vec2(0.5f, 0));
    ph::phFixture* fk = w.Fixture(capsule, Vec2(0, 0.5f));
    // Create and Destroy must be given the same allocator, as the contact's memory comes from it
    // and goes back to it.
    ph::BlockAllocator* allocator = &w.world->blockAllocator;

    const struct {
        ph::phFixture *a, *b;
        const std::type_info& type;
        ph::phFixture* first;
    } cases[] = {
        {fc, fc, typeid(ph::CircleContact), fc},
        {fc, fp, typeid(ph::PolygonAndCircleContact), fp},
        {fp, fc, typeid(ph::PolygonAndCircleContact), fp},
        {fp, fp, typeid(ph::PolygonContact), fp},
        {fk, fp, typeid(ph::PolygonAndCapsuleContact), fp},
        {fp, fk, typeid(ph::PolygonAndCapsuleContact), fp},
        {fk, fc, typeid(ph::CapsuleAndCircleContact), fk},
        {fc, fk, typeid(ph::CapsuleAndCircleContact), fk},
        {fk, fk, typeid(ph::CapsuleContact), fk},
    };
    for (const auto& c : cases) {
        ph::Contact* contact = ph::Contact::Create(c.a, c.b, allocator);
        ASSERT_NE(contact, nullptr);
        // typeid on the dereferenced pointer yields the dynamic class, so this checks which class
        // Create picked. The next check shows that mixed pairs end up in one fixed order whichever
        // fixture was passed first.
        EXPECT_EQ(typeid(*contact), c.type);
        EXPECT_EQ(contact->fixtureA, c.first);
        EXPECT_EQ(contact->flags, ph::Contact::kEnabledFlag);
        EXPECT_EQ(contact->manifold.pointCount, 0);
        ph::Contact::Destroy(contact, allocator);
    }
}

TEST(Contact, ACapsuleEvaluatesAsATwoVertexPolygonWithItsRadius) {
    ContactWorld w;
    phPolygonShape box = Box(1, 1);
    CapsuleShape capsule;
    capsule.radius = 0.3f;
    capsule.p1 = Vec2(-0.6f, -0.1f);
    capsule.p2 = Vec2(0.7f, 0.1f);
    ph::phFixture* fp = w.Fixture(box, Vec2(0, 0));
    ph::phFixture* fk = w.Fixture(capsule, Vec2(0.2f, 1.25f));
    ph::Contact* contact = ph::Contact::Create(fk, fp, &w.world->blockAllocator);
    // The contact was created with the capsule first but stores the box as fixture A. Evaluate
    // expects the transforms in the stored order, hence the box's first.
    Transform xa = fp->body->xf, xb = fk->body->xf;
    contact->Evaluate(&contact->manifold, xa, xb);

    phPolygonShape edge = Wall(capsule.p1, capsule.p2);
    // The capsule's lower end is at y = 1.25 - 0.1 = 1.15, which is 0.15 above the box's top. A
    // radius of 0.3 reaches it, whereas two default skins of 0.01 do not, so the radius alone
    // decides whether there are points.
    edge.radius = 0.3f;
    Manifold expected;
    ph::CollidePolygons(&expected, &box, xa, &edge, xb);
    ASSERT_GT(expected.pointCount, 0);
    EXPECT_EQ(contact->manifold.pointCount, expected.pointCount);
    EXPECT_EQ(contact->manifold.type, expected.type);
    EXPECT_EQ(contact->manifold.localNormal, expected.localNormal);
    for (int i = 0; i < expected.pointCount; ++i) {
        EXPECT_EQ(contact->manifold.points[i].localPoint, expected.points[i].localPoint);
        EXPECT_EQ(contact->manifold.points[i].id.Key(), expected.points[i].id.Key());
    }
    // The default skin would give points where the capsule's radius does not reach.
    edge.radius = ph::kPolygonRadius;
    ph::CollidePolygons(&expected, &box, xa, &edge, xb);
    EXPECT_EQ(expected.pointCount, 0);
    ph::Contact::Destroy(contact, &w.world->blockAllocator);
}

TEST(Contact, DestroyingATouchingContactWakesBothBodies) {
    ContactWorld w;
    phCircleShape circle = Circle(0.5f);
    ph::phFixture* a = w.Fixture(circle, Vec2(0, 0));
    ph::phFixture* b = w.Fixture(circle, Vec2(0.8f, 0));
    for (bool touching : {false, true}) {
        // Both bodies are put to sleep again in each pass, so that one found awake at the end was
        // woken during that pass.
        a->body->SetAwake(false);
        b->body->SetAwake(false);
        ph::Contact* contact = ph::Contact::Create(a, b, &w.world->blockAllocator);
        // The circles overlap in both passes, with centres 0.8 apart and radii adding up to 1.
        // Only evaluating fills the manifold, so the first pass shows that overlap without
        // manifold points wakes nobody.
        if (touching) contact->Evaluate(&contact->manifold, a->body->xf, b->body->xf);
        ASSERT_EQ(contact->manifold.pointCount, touching ? 1 : 0);
        ph::Contact::Destroy(contact, &w.world->blockAllocator);
        EXPECT_EQ(a->body->IsAwake(), touching);
        EXPECT_EQ(b->body->IsAwake(), touching);
    }
}

} // namespace
