// The segment cast through the level's kd tree (against brute force over every triangle) and
// the spawn locations of navigation triangles with their road orientations.
#include "Game/World/LevelTriangleQueries.h"

#include "LevelTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using leveltest::Builder;
using leveltest::Level;
using quarra::vector3d;

// The result of one cast. The tests read result 0 as a hit and 1 as a miss, so -1, which Cast puts
// there first, can only mean that no result was stored.
struct Hit {
    int result;
    vector3d point, normal;
};

// Compares each axis on its own with a tolerance of 1e-3, so a point may be off by slightly more
// than that in straight distance and still pass.
void ExpectNear(const vector3d& got, const vector3d& want, const char* what = "") {
    EXPECT_NEAR(got.X, want.X, 1e-3f) << what;
    EXPECT_NEAR(got.Y, want.Y, 1e-3f) << what;
    EXPECT_NEAR(got.Z, want.Z, 1e-3f) << what;
}

Hit Cast(PhysicMgr& mgr, const vector3d& origin, const vector3d& delta, bool all) {
    // The sevens are a sentinel. A miss has to leave both outputs untouched, and a test can only
    // see that if they start from a value no expected hit produces.
    Hit h{-1, {7, 7, 7}, {7, 7, 7}};
    h.result = RayCastLevelTriangles(mgr, nullptr, origin, delta, &h.point, &h.normal, all);
    return h;
}

TEST(LevelRayCast, WallsFromTheFrontOnly) {
    Level level;
    Builder b(level);
    b.Sector();
    b.Wall(levelfile::kBuildingBase, 0, 0, 400, 0, 0, 200);   // faces -y
    b.Square(levelfile::kRoad, 0, -400, 400, 0, 0);            // ground, kind 0
    b.OneLeaf();
    PhysicMgr mgr;
    ASSERT_TRUE(leveltest::Read(mgr, level));
    for (bool all : {false, true}) {
        // The segment runs from y = -100 to y = 100 and meets the wall at y = 0, halfway along, so
        // the expected point keeps the x and z of the origin.
        Hit h = Cast(mgr, {100, -100, 50}, {0, 200, 0}, all);
        ASSERT_EQ(h.result, 0) << all;
        ExpectNear(h.point, vector3d(100, 0, 50));
        EXPECT_NEAR(h.normal.Y, -1.0f, 1e-6f);
        // Squares the two sideways components, so that neither a sign nor a negative zero matters.
        // Together with Y near -1 this pins the normal to the wall's front side.
        EXPECT_NEAR(h.normal.X * h.normal.X + h.normal.Z * h.normal.Z, 0.0f, 1e-9f);
        h = Cast(mgr, {100, 100, 50}, {0, -200, 0}, all);
        EXPECT_EQ(h.result, 1) << "from behind, all " << all;
        EXPECT_EQ(h.point, vector3d(7, 7, 7)) << "nothing written on a miss";
    }
    // The ground is a kind-0 triangle: only allTriangles sees it.
    EXPECT_EQ(Cast(mgr, {100, -300, 100}, {0, 0, -200}, false).result, 1);
    // From z = 100 down by 200 the ground at z = 0 is met at half the segment. The point (100,
    // -300) lies inside the square, which covers x 0 to 400 and y -400 to 0.
    const Hit g = Cast(mgr, {100, -300, 100}, {0, 0, -200}, true);
    ASSERT_EQ(g.result, 0);
    ExpectNear(g.point, vector3d(100, -300, 0));
    EXPECT_EQ(g.normal, vector3d(0, 0, 1));
    // Outputs are optional; a segment that ends before the wall, or starts behind it, misses.
    EXPECT_EQ(RayCastLevelTriangles(mgr, nullptr, {100, -100, 50}, {0, 200, 0}, nullptr, nullptr, false), 0);
    // Ends at y = -1, one unit short of the wall. The wall's plane lies ahead, but the hit would
    // be past the end of the segment.
    EXPECT_EQ(Cast(mgr, {100, -100, 50}, {0, 99, 0}, false).result, 1);
    // Starts at y = 1, one unit behind the wall, and moves away from it, so the plane would only
    // be met at a negative parameter.
    EXPECT_EQ(Cast(mgr, {100, 1, 50}, {0, 200, 0}, false).result, 1);
    // A segment of zero length hits nothing, even lying on a triangle.
    EXPECT_EQ(Cast(mgr, {100, 0, 50}, {0, 0, 0}, true).result, 1);
    EXPECT_EQ(Cast(mgr, {100, -300, 0}, {0, 0, 0}, true).result, 1);
    // No data: no hit.
    PhysicMgr empty;
    // This manager has read no level. The cast must report a plain miss here and not depend on a
    // tree being present.
    EXPECT_EQ(Cast(empty, {100, -100, 50}, {0, 200, 0}, true).result, 1);
}

// Both floors sit in the same leaf, so the cast cannot stop at the first triangle that is hit. It
// has to test the whole list and keep the smallest parameter.
TEST(LevelRayCast, SmallerOfTwoHitsInALeafWins) {
    for (bool reversed : {false, true}) {
        Level level;
        Builder b(level);
        b.Sector();
        b.Square(levelfile::kRoad, 0, 0, 400, 400, 0);
        b.Square(levelfile::kSidewalk, 0, 0, 400, 400, 100);
        b.OneLeaf();
        // Reversing the leaf's list puts the floors in the other order. Run both ways, the test
        // fails for a cast that keeps the first or the last hit of the list, whichever of the two
        // it is.
        if (reversed) std::reverse(level.kd[0].ids.begin(), level.kd[0].ids.end());
        PhysicMgr mgr;
        ASSERT_TRUE(leveltest::Read(mgr, level));
        // From z = 500 down by 1000 the upper floor is met at 0.4 of the segment (z = 100) and the
        // lower at 0.5 (z = 0), so the upper one has to win.
        Hit h = Cast(mgr, {300, 100, 500}, {0, 0, -1000}, true);
        ASSERT_EQ(h.result, 0);
        ExpectNear(h.point, vector3d(300, 100, 100), reversed ? "reversed" : "");
        // From between the floors only the lower one is in front.
        h = Cast(mgr, {300, 100, 50}, {0, 0, -1000}, true);
        ASSERT_EQ(h.result, 0);
        EXPECT_NEAR(h.point.Z, 0.0f, 1e-3f);
    }
}

// A root split at x = 0 with a leaf each side; one ground triangle listed in both.
Level TwoLeaves(bool farOnly) {
    Level level;
    Builder b(level);
    b.Sector();
    // The corners lie on both sides of x = 0, so the triangle crosses the split plane. At y = 0 it
    // reaches from x = -200 to x = 200, which covers the hits at x = 50 and x = -50 used below.
    const int a[3] = {-400, -400, 0}, c[3] = {400, -400, 0}, d[3] = {0, 400, 0};
    b.Triangle(levelfile::kRoad, a, c, d);
    // Three nodes: the root at index 0 and its two leaves at 1 and 2. The ids go into the leaves,
    // and the root carries only the axis and the split.
    level.kd.resize(3);
    level.kd[0].axis = 0;
    level.kd[0].split = 0;
    level.kd[1] = {0, 0, 1, 0, {}};   // low
    level.kd[2] = {0, 0, 0, 0, {}};   // high
    // With farOnly the low leaf stays empty, although the triangle reaches into its half. A hit at
    // x below 0 then cannot be found, which shows that a leaf answers for its own part of the
    // segment only.
    if (!farOnly) level.kd[1].ids = {levelfile::MakeTriangleId(0, 0, 0)};
    level.kd[2].ids = {levelfile::MakeTriangleId(0, 0, 0)};
    return level;
}

TEST(LevelRayCast, TriangleSpanningTwoLeavesIsFoundInTheFartherOne) {
    // From x = -50 down and to +x: the hit (x = 50) lies in the high leaf's part of the
    // segment. The low leaf tests the triangle first and must leave it for the high leaf.
    for (bool farOnly : {false, true}) {
        PhysicMgr mgr;
        ASSERT_TRUE(leveltest::Read(mgr, TwoLeaves(farOnly)));
        // The segment crosses the split x = 0 at a quarter of its length and the ground at half,
        // where x = -50 + 100 = 50. The low leaf therefore owns the parameters 0 to 0.25, and the
        // hit at 0.5 lies beyond them.
        Hit h = Cast(mgr, {-50, 0, 100}, {200, 0, -200}, true);
        ASSERT_EQ(h.result, 0) << farOnly;
        EXPECT_NEAR(h.point.X, 50.0f, 1e-4f);
        EXPECT_NEAR(h.point.Z, 0.0f, 1e-4f);
        // The other way round: the high leaf comes first.
        h = Cast(mgr, {50, 0, 100}, {-200, 0, -200}, true);
        // Mirrored, the hit falls at x = 50 - 100 = -50. The high leaf lists the triangle and sees
        // the hit, but must not report it, since it lies past that leaf's part. With farOnly
        // nobody else can.
        if (farOnly) {
            EXPECT_EQ(h.result, 1) << "the hit lies in the low leaf, which does not list it";
        } else {
            ASSERT_EQ(h.result, 0);
            EXPECT_NEAR(h.point.X, -50.0f, 1e-4f);
        }
    }
}

// Every triangle, in level order, through the cast's own test.
struct Brute {
    bool hit = false;
    // Starts at the end of the segment. As only a smaller parameter replaces it, a hit exactly at
    // the end or past it never counts.
    float t = 1.0f;
};

// The Möller-Trumbore test with u and v left scaled by det, run over all triangles without a tree.
// The random test takes its result as the truth, so its comparisons have to treat borders as the
// cast does.
Brute BruteCast(const Level& level, const vector3d& o, const vector3d& d, bool all) {
    Brute best;
    for (uint32_t s = 0; s < level.sectors.size(); ++s)
        for (const levelfile::Layer& layer : level.sectors[s].layers)
            for (const levelfile::Triangle& t : layer.triangles) {
                // Bits 1 and 2 of the state hold the kind, and without the all flag only kind 1
                // takes part. A state of 2 or 3 gives (state >> 1) & 3 = 1 and is tested, while 0
                // or 1 gives kind 0 and is skipped.
                if (!all && ((t.state >> 1) & 3) != 1) continue;
                float c[3][3];
                level.Corners(s, t, c);
                const vector3d v0(c[0][0], c[0][1], c[0][2]), v1(c[1][0], c[1][1], c[1][2]), v2(c[2][0], c[2][1], c[2][2]);
                const vector3d e1 = v1 - v0, e2 = v2 - v0;
                const vector3d p = d.crossProduct(e2);
                const float det = e1.dotProduct(p);
                // A negative determinant means the segment comes from behind, and one near zero
                // that it runs along the plane or has no length. One comparison drops them all,
                // which makes the triangles one-sided.
                if (det <= 0.000001f) continue;
                const vector3d sv = o - v0;
                const float u = sv.dotProduct(p);
                // u is still multiplied by det, so the upper bound is det and not 1. The division
                // is put off until a triangle has passed both edge tests.
                if (u < 0 || u > det) continue;
                const vector3d q = sv.crossProduct(e1);
                const float v = d.dotProduct(q);
                if (v < 0 || u + v > det) continue;
                const float tt = e2.dotProduct(q) / det;
                // Both comparisons are strict. A segment that starts on a triangle does not hit
                // it, and of two equal parameters the earlier triangle stays, which changes
                // nothing here because only t is compared.
                if (tt > 0 && tt < best.t) {
                    best.t = tt;
                    best.hit = true;
                }
            }
    return best;
}

TEST(LevelRayCast, RandomSegmentsMatchBruteForceOnGeneratedLevels) {
    for (uint32_t seed : {1u, 2u}) {
        const Level level = leveltest::City(seed, 5000, 5);
        PhysicMgr mgr;
        ASSERT_TRUE(leveltest::Read(mgr, level));
        // The bounds start inverted, so the first vertex replaces both ends on every axis.
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (const levelfile::Sector& s : level.sectors)
            for (const levelfile::Vertex& v : s.vertices) {
                // Stored x and y are in steps of four units and z is in single units. The origins
                // are drawn from these bounds, so without the factor they would all fall into a
                // small part of the level.
                const float w[3] = {v.x * 4.0f, v.y * 4.0f, float(v.z)};
                for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], w[a]), hi[a] = std::max(hi[a], w[a]);
            }
        std::mt19937 rng(seed * 77);
        // The height range is widened by 100 on both sides, so that some segments also start below
        // the lowest vertex and above the highest.
        std::uniform_real_distribution<float> x(lo[0], hi[0]), y(lo[1], hi[1]), z(lo[2] - 100, hi[2] + 100),
            length(200, 2000), unit(-1, 1);
        int hits = 0, misses = 0;
        for (int n = 0; n < 3000; ++n) {
            const vector3d origin(x(rng), y(rng), z(rng));
            // Every third direction may be steep. The others have their z cut to a fifth and run
            // flatter, which carries them sideways through more of the level and its walls.
            vector3d dir(unit(rng), unit(rng), unit(rng) * (n % 3 == 0 ? 1.0f : 0.2f));
            // A y of exactly zero means the segment never moves along that axis. The tree walk
            // then meets splits in y that it cannot cross, a case that random directions would
            // practically never produce.
            if (n % 7 == 0) dir = vector3d(dir.X, 0, dir.Z);   // along a grid axis now and then
            if (dir.getLength() == 0) continue;
            const vector3d delta = dir.normalize() * length(rng);
            for (bool all : {false, true}) {
                vector3d point;
                const int got = RayCastLevelTriangles(mgr, nullptr, origin, delta, &point, nullptr, all);
                const Brute want = BruteCast(level, origin, delta, all);
                // Hit or miss must agree before the points are looked at, because after a miss the
                // point holds nothing to compare. The message prints the whole segment so a
                // failure can be replayed.
                ASSERT_EQ(got == 0, want.hit) << n << " all " << all << " origin " << origin.X << " " << origin.Y
                                              << " " << origin.Z << " delta " << delta.X << " " << delta.Y << " "
                                              << delta.Z << " t " << want.t;
                if (want.hit) {
                    const vector3d expected = origin + delta * want.t;
                    EXPECT_NEAR(point.X, expected.X, 1e-2f) << n;
                    EXPECT_NEAR(point.Y, expected.Y, 1e-2f) << n;
                    EXPECT_NEAR(point.Z, expected.Z, 1e-2f) << n;
                    ++hits;
                } else {
                    ++misses;
                }
            }
        }
        // Each seed makes at most 6000 casts, two for each segment. Requiring more than 500 hits
        // and 500 misses keeps the comparison from passing on levels where nearly every segment
        // ends the same way.
        EXPECT_GT(hits, 500) << seed;
        EXPECT_GT(misses, 500) << seed;
    }
}

// --- spawn locations -------------------------------------------------------------------------

const quarra::box3d kEverywhere({-1e6f, -1e6f, 5000}, {1e6f, 1e6f, 5000});

// The level of Spawns with the ids its tests expect. For a square only the first triangle's id is
// kept. The second is that id + 2, as bit 0 is the marker and the triangle index starts above it.
struct SpawnLevel {
    Level level;
    uint32_t road[2], walk, park, water, cliff;
};

SpawnLevel Spawns() {
    SpawnLevel l;
    Builder b(l.level);
    b.Sector();
    const int a[3] = {0, 0, 0}, bb[3] = {400, 0, 0}, c[3] = {400, 400, 0}, d[3] = {0, 400, 0};
    l.road[0] = b.Triangle(levelfile::kRoad, a, bb, c, 1, 0x10);   // bits 4-5: 1 -> v2 - v0
    l.road[1] = b.Triangle(levelfile::kRoad, a, c, d, 1, 0x02);    // bits 0-1: 2 -> v2 - v1
    // The squares lie at different heights, so an expected centre also checks z, and a location
    // taken from the wrong square cannot match by accident.
    l.walk = b.Square(levelfile::kSidewalk, 400, 0, 800, 400, 10).first;
    l.park = b.Square(levelfile::kPark, 800, 0, 1200, 400, 20).first;
    l.cliff = b.Square(levelfile::kCliff, 0, 400, 400, 800, 30).first;
    // The second sector holds its own sidewalk, added after the water and so in layer 1. A
    // collection that stops after one sector, or assumes the same layer index in each, loses these
    // two triangles.
    b.Sector();
    l.water = b.Square(levelfile::kWater, 0, -400, 400, 0, -300).first;
    b.Square(levelfile::kSidewalk, 0, -800, 400, -400, 0);
    l.level.sectors[1].categoryLayer[levelfile::kPark] = 9;   // names no layer
    l.level.sectors[0].layers[0].hasEdgeBytes = true;
    b.OneLeaf();
    return l;
}

TEST(SpawnTriangles, ModesAskForTheirCategories) {
    SpawnLevel l = Spawns();
    PhysicMgr mgr;
    ASSERT_TRUE(leveltest::Read(mgr, l.level));
    struct Case {
        int mode, subMode;
        // The order matters as well as the content: the sidewalks of both sectors come first, then
        // the park. Kind 2 goes with sidewalk, 3 with road, and 1 with park and with water.
        std::vector<std::pair<uint8_t, uint32_t>> want;   // kind, id without the marker
    } cases[] = {
        {0, 0, {{2, l.walk}, {2, l.walk + 2}, {2, NavMakeId(1, 1, 0)}, {2, NavMakeId(1, 1, 1)}, {1, l.park}, {1, l.park + 2}}},
        {5, 7, {{2, l.walk}, {2, l.walk + 2}, {2, NavMakeId(1, 1, 0)}, {2, NavMakeId(1, 1, 1)}, {1, l.park}, {1, l.park + 2}}},
        {1, 0, {{3, l.road[0]}, {3, l.road[1]}}},
        {1, 1, {{3, l.road[0]}, {3, l.road[1]}}},
        {1, 2, {{1, l.water}, {1, l.water + 2}}},
        {1, 3, {}},
        {1, -1, {}},
        {2, 0, {}},
        {3, 2, {}},
        {-1, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<SpawnLocation> out(1);   // appended to, never cleared
        CollectSpawnTriangles(mgr, c.mode, c.subMode, kEverywhere, out);
        // One more than wanted, for the entry that was in the vector before the call. The loop
        // below skips it by reading from i + 1.
        ASSERT_EQ(out.size(), c.want.size() + 1) << c.mode << "/" << c.subMode;
        for (size_t i = 0; i < c.want.size(); ++i) {
            const SpawnLocation& s = out[i + 1];
            EXPECT_EQ(s.kind, c.want[i].first) << c.mode << "/" << c.subMode << " " << i;
            // The expected ids are written without the marker, while collected locations carry it,
            // hence the or with 1.
            EXPECT_EQ(s.triangle, c.want[i].second | 1u) << c.mode << "/" << c.subMode << " " << i;
            EXPECT_EQ(s.object, nullptr);
            vector3d corners[3];
            ASSERT_TRUE(mgr.GetCorners(s.triangle, corners));
            // Compared exactly below, so the arithmetic matters: a sum times 1/3 can differ in the
            // last bit from a sum divided by 3.
            const vector3d centre = (corners[0] + corners[1] + corners[2]) * (1.0f / 3.0f);
            EXPECT_EQ(s.position, centre);
            // Each triangle is half of a 400 by 400 square, 160000 / 2 = 80000. The weight of a
            // location is the area of its triangle.
            EXPECT_FLOAT_EQ(s.weight, 80000.0f);
            EXPECT_FLOAT_EQ(NavTriangleArea(mgr, s.triangle), 80000.0f);
            if (s.kind != 3) {
                // Off the road all four components are zero, the last one too. That is not the
                // identity rotation, so such a location cannot be used as a turn directly.
                for (float q : s.rotation) EXPECT_EQ(q, 0.0f);
            }
        }
    }
    // The process instance.
    leveltest::ScopedInstance scoped(mgr);
    std::vector<SpawnLocation> out;
    CollectSpawnTriangles(1, 2, kEverywhere, out);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(NavTriangleArea(mgr, kNoTriangle), 0.0f);
}

TEST(SpawnTriangles, TheBoxTestsCentresInXAndYOnly) {
    SpawnLevel l = Spawns();
    PhysicMgr mgr;
    ASSERT_TRUE(leveltest::Read(mgr, l.level));
    // The road triangles' centres: (800/3, 400/3) and (400/3, 800/3).
    const float cx = (0.0f + 400.0f + 400.0f) * (1.0f / 3.0f), cy = (0.0f + 0.0f + 400.0f) * (1.0f / 3.0f);
    struct Case {
        quarra::box3d box;
        size_t count;
        const char* what;
    } cases[] = {
        {{{cx, cy, -1e9f}, {cx, cy, -1e9f}}, 1, "a box that is one centre, far below"},
        {{{0, 0, 0}, {cx, cy, 0}}, 1, "the centre on the box's corner"},
        {{{0, 0, 0}, {300, 300, 0}}, 2, "both"},
        {{{cx + 1, 0, 0}, {1000, 1000, 0}}, 0, "past the first in x, below the second in x"},
        {{{0, 0, 0}, {1000, cy - 1, 0}}, 0, "below both in y"},
        {{{1, 1, 1}, {0, 0, 0}}, 0, "an empty box"},
    };
    // Mode 1 with sub-mode 0 yields the two road triangles, with centres near (266.7, 133.3) and
    // (133.3, 266.7). A box up to the first centre takes that one because borders count as inside,
    // and rejects the second, whose y is too large.
    for (const Case& c : cases) {
        std::vector<SpawnLocation> out;
        CollectSpawnTriangles(mgr, 1, 0, c.box, out);
        EXPECT_EQ(out.size(), c.count) << c.what;
    }
}

// The stored orientation of a road direction at angle a (degrees, folded into [0, 360)) is
// the rotation about z by -a.
void ExpectTurn(const float q[4], double degrees, const char* what) {
    // Half the angle in radians, negated. For 90 degrees it is -pi/4, which gives z = -0.7071 and
    // w = 0.7071. For 270 it is -3pi/4 and w turns negative, so the sign of the quaternion is
    // checked as well.
    const double half = -degrees * 3.14159265358979323846 / 360.0;
    EXPECT_NEAR(q[0], 0.0, 1e-6) << what;
    EXPECT_NEAR(q[1], 0.0, 1e-6) << what;
    // Single precision: a direction near -x loses digits in 1 + D.x.
    EXPECT_NEAR(q[2], std::sin(half), 2e-5) << what;
    EXPECT_NEAR(q[3], std::cos(half), 2e-5) << what;
}

TEST(SpawnTriangles, RoadOrientations) {
    struct Case {
        vector3d corners[3];
        uint8_t edge;
        double degrees;   // of the direction; < 0: the identity
        const char* what;
    } cases[] = {
        {{{0, 0, 0}, {400, 0, 0}, {400, 400, 0}}, 0x10, 45, "bits 4-5 = 1: v2 - v0"},
        {{{0, 0, 0}, {400, 0, 0}, {400, 400, 0}}, 0x20, 180, "bits 4-5 = 2: v0 - v1, D.x = -1"},
        {{{0, 0, 0}, {400, 0, 0}, {400, 400, 0}}, 0x30, 270, "bits 4-5 = 3: v1 - v2"},
        {{{0, 0, 0}, {400, 0, 0}, {400, 400, 0}}, 0x01, 0, "bits 0-1 = 1: v1 - v0, D.x = 1"},
        {{{0, 0, 0}, {400, 0, 0}, {400, 400, 0}}, 0x02, 90, "bits 0-1 = 2: v2 - v1"},
        {{{0, 0, 0}, {400, 0, 0}, {400, 400, 0}}, 0x03, 225, "bits 0-1 = 3: v0 - v2"},
        {{{0, 0, 0}, {400, 0, 0}, {400, 400, 0}}, 0x13, 45, "bits 4-5 win over bits 0-1"},
        {{{0, 0, 0}, {400, 0, 0}, {400, 400, 0}}, 0xC0, -1, "no direction: the identity"},
        {{{0, 0, 0}, {-400, 4, 90}, {0, 400, 0}}, 0x01, 180.0 - 0.5729386, "height ignored, nearly -x"},
        {{{0, 0, 0}, {-400, 0, 90}, {0, 400, 0}}, 0x01, 180, "D.x exactly -1"},
        {{{0, 0, 0}, {40, -300, 0}, {400, 400, 0}}, 0x01, 360.0 - 82.40536, "a direction below the x axis"},
    };
    for (const Case& c : cases) {
        // Filled with nines so that a component RoadOrientation fails to write shows up as a wrong
        // value.
        float q[4] = {9, 9, 9, 9};
        RoadOrientation(c.corners, c.edge, q);
        // A negative angle is the table's sign for no direction. The identity is then compared
        // exactly, as no arithmetic on a direction is involved.
        if (c.degrees < 0) {
            EXPECT_EQ(q[0], 0.0f) << c.what;
            EXPECT_EQ(q[1], 0.0f) << c.what;
            EXPECT_EQ(q[2], 0.0f) << c.what;
            EXPECT_EQ(q[3], 1.0f) << c.what;
        } else {
            ExpectTurn(q, c.degrees, c.what);
        }
    }
    // A road location carries its triangle's orientation.
    SpawnLevel l = Spawns();
    PhysicMgr mgr;
    ASSERT_TRUE(leveltest::Read(mgr, l.level));
    std::vector<SpawnLocation> out;
    CollectSpawnTriangles(mgr, 1, 0, kEverywhere, out);
    ASSERT_EQ(out.size(), 2u);
    // The edge byte 0x10 selects v2 - v0, here (400, 400), which points 45 degrees from the x
    // axis.
    ExpectTurn(out[0].rotation, 45, "first road triangle");
    ExpectTurn(out[1].rotation, 180, "second road triangle: v2 - v1 of (a, c, d)");
}

} // namespace
