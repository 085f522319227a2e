// The level's collision and navigation data: files written by tools/levelfile read back, the
// triangle under a position against brute force, layer tests, the visit stamp, bodies, the
// one load through the physics work file, and damaged files.
#include "Game/World/PhysicMgr.h"

#include "Core/LaunchSettings.h"
#include "Game/World/LevelTriangleQueries.h"
#include "Utils/GameDataFilesMgr.h"

#include "kzf/memory/MappedFile.h"
#include "kzf/memory/Memory.h"
#include "physics/World.h"

#include "../../DeviceApplication.h"
#include "../../LogCapture.h"
#include "LevelTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

namespace {

using leveltest::Builder;
using leveltest::Level;
using quarra::vector3d;

// What a lookup leaves behind: the id it wrote and the height in its in/out argument.
struct Found {
    uint32_t id;
    float height;
};

// The height argument works both ways: start goes in as the best height so far, and the height of
// the triangle found comes back in the same variable. The id is output only, so it begins as
// 12345, a value no test expects, and a lookup that failed to write it would show.
Found Ground(PhysicMgr& mgr, float x, float y, float z, float start) {
    Found f{12345, start};
    mgr.GetTriangleFromPos(f.id, vector3d(x, y, z), f.height);
    return f;
}

// --- the triangle under a position ----------------------------------------------------------

TEST(GroundLookup, StackedFloorsWindowsAndStartHeights) {
    // The window's top is z + 150 and a height must be strictly below it. At z = -49 the top is
    // 101, so the floor at 100 fits with a gap of 1. At z = -50 the top is 100, the gap is 0, and
    // the lower floor is taken instead. Among the heights below the top, the one nearest to it
    // wins.
    Level level;
    Builder b(level);
    b.Sector();
    const auto lower = b.Square(levelfile::kRoad, -400, -400, 400, 400, 0);
    const auto upper = b.Square(levelfile::kSidewalk, -400, -400, 400, 400, 100);
    b.OneLeaf();
    PhysicMgr mgr;
    ASSERT_TRUE(leveltest::Read(mgr, level));

    // start picks the rule for the first candidate. From kNoGround a triangle must be under the
    // window's top. From kNoHeightYet the first triangle at the position is taken at whatever
    // height, and a later one replaces it only if that one is under the top.
    struct Case {
        float z, start;
        uint32_t id;
        float height;
        const char* what;
    } cases[] = {
        {0, kNoHeightYet, upper.first, 100, "on the lower floor the upper one is within the window"},
        {0, kNoGround, upper.first, 100, "the same from the other start"},
        {100, kNoHeightYet, upper.first, 100, "on the upper floor the lower one is ignored"},
        {-49, kNoGround, upper.first, 100, "upper floor 149 above: still under the window"},
        {-50, kNoGround, lower.first, 0, "upper floor exactly at the window's top is not under it"},
        {-149, kNoGround, lower.first, 0, "lower floor 149 above"},
        {-200, kNoHeightYet, lower.first, 0, "both above the window: the first, while nothing is below"},
        {-200, kNoGround, kNoTriangle, kNoGround, "both above the window from 999999: nothing"},
        {-200, 150.0f, kNoTriangle, kNoGround, "a best height above the window is replaced only by one below it"},
        {10, 50.0f, upper.first, 100, "a higher triangle under the window replaces a lower best"},
    };
    for (const Case& c : cases) {
        // The row with start 50 at z = 10 shows a real best height being beaten: the top is 160,
        // the upper floor's gap is 60 and the start's gap is 110, so the upper floor wins. The
        // lower floor's gap of 160 would not have been enough.
        const Found f = Ground(mgr, 100, -100, c.z, c.start);
        EXPECT_EQ(f.id, c.id) << c.what;
        EXPECT_EQ(f.height, c.height) << c.what;
    }
}

TEST(GroundLookup, SingleTriangleFarBelow) {
    Level level;
    Builder b(level);
    b.Sector();
    const auto floor = b.Square(levelfile::kRoad, 0, 0, 400, 400, 0);
    b.OneLeaf();
    PhysicMgr mgr;
    ASSERT_TRUE(leveltest::Read(mgr, level));
    // The top is -50 here, so the floor at 0 is above the window. It is still returned, because
    // kNoHeightYet accepts the first triangle at the position whatever its height.
    Found f = Ground(mgr, 300, 100, -200, kNoHeightYet);
    EXPECT_EQ(f.id, floor.first);
    EXPECT_EQ(f.height, 0.0f);
    f = Ground(mgr, 300, 100, -200, kNoGround);
    EXPECT_EQ(f.id, kNoTriangle);
    EXPECT_EQ(f.height, kNoGround);
    // A miss must also replace the start value: kNoHeightYet goes in and kNoGround comes out, so a
    // caller never reads its own start value as a height.
    f = Ground(mgr, 500, 100, 0, kNoHeightYet);
    EXPECT_EQ(f.id, kNoTriangle) << "outside the triangles";
    EXPECT_EQ(f.height, kNoGround);
}

// A later triangle must have a strictly smaller gap to replace the best one. Two halves of equal
// height on their common edge therefore leave the first one examined in place.
TEST(GroundLookup, SharedEdgeGivesTheFirstInLeafOrder) {
    for (bool swapped : {false, true}) {
        Level level;
        Builder b(level);
        b.Sector();
        // A sloped square: both halves give one height on the diagonal.
        const int a[3] = {0, 0, 0}, bb[3] = {400, 0, 40}, c[3] = {400, 400, 80}, d[3] = {0, 400, 40};
        // Both halves contain the edge from a to c. The surface rises by 1 in 10 along x and along
        // y, so (200, 200) has height 20 + 20 = 40 in each half.
        const uint32_t first = b.Triangle(levelfile::kRoad, a, bb, c);
        const uint32_t second = b.Triangle(levelfile::kRoad, a, c, d);
        b.OneLeaf();
        // Only the order inside the leaf changes; ids and geometry stay the same. This shows that
        // the tie is settled by the leaf's list and not by the smaller id.
        if (swapped) std::swap(level.kd[0].ids[0], level.kd[0].ids[1]);
        PhysicMgr mgr;
        ASSERT_TRUE(leveltest::Read(mgr, level));
        for (float start : {kNoHeightYet, kNoGround}) {
            const Found f = Ground(mgr, 200, 200, 40, start);
            EXPECT_EQ(f.id, swapped ? second : first) << swapped;
            EXPECT_FLOAT_EQ(f.height, 40.0f);
        }
        // Corners count too (the bounds are inclusive).
        EXPECT_NE(Ground(mgr, 400, 0, 40, kNoGround).id, kNoTriangle);
    }
}

// Each decoy is placed above the floor and under the window's top of 150 for z = 0. At 50, 60 and
// up to 120 they would all beat the floor at 0 if the lookup did not skip them.
TEST(GroundLookup, ExcludedAndFlatTrianglesAreNeverReturned) {
    Level level;
    Builder b(level);
    b.Sector();
    const auto floor = b.Square(levelfile::kRoad, 0, 0, 400, 400, 0);
    // Kind 2 over the floor, an upright wall through the position (no area from above), and a
    // triangle whose corners are in a line.
    b.Square(levelfile::kPark, 0, 0, 400, 400, 50, levelfile::MakeState(levelfile::kNoGroundLookup));
    // Seen from above this wall is the line y = 200, which runs through the tested position (200,
    // 200). The inclusive edge tests alone would let it pass, so the zero area has to rule it out.
    b.Wall(levelfile::kBuildingBase, 0, 200, 400, 200, 0, 120);
    // These corners lie on the line x = y at height 60, again through (200, 200). With no area
    // there is nothing to divide by when the height is worked out.
    const int p[3] = {0, 0, 60}, q[3] = {200, 200, 60}, r[3] = {400, 400, 60};
    b.Triangle(levelfile::kCliff, p, q, r);
    b.OneLeaf();
    PhysicMgr mgr;
    ASSERT_TRUE(leveltest::Read(mgr, level));
    for (float start : {kNoHeightYet, kNoGround}) {
        // At z = -300 the window's top is -150 and everything lies above it. From kNoHeightYet the
        // floor must still be the one taken, so skipped triangles may not use up the rule that the
        // first triangle is accepted.
        for (float z : {0.0f, -300.0f}) {
            const Found f = Ground(mgr, 200, 200, z, start);
            if (z < 0 && start == kNoGround) {
                EXPECT_EQ(f.id, kNoTriangle);
            } else {
                EXPECT_EQ(f.id, floor.first) << z;
            }
        }
    }
    // Only the excluded and the flat ones: nothing.
    Level only;
    Builder o(only);
    o.Sector();
    o.Square(levelfile::kPark, 0, 0, 400, 400, 50, levelfile::MakeState(levelfile::kNoGroundLookup));
    o.Triangle(levelfile::kCliff, p, q, r);
    o.OneLeaf();
    PhysicMgr other;
    ASSERT_TRUE(leveltest::Read(other, only));
    // With no usable triangle, even the start value that accepts the first candidate must end in
    // kNoTriangle and kNoGround.
    const Found f = Ground(other, 200, 200, 0, kNoHeightYet);
    EXPECT_EQ(f.id, kNoTriangle);
    EXPECT_EQ(f.height, kNoGround);
}

// An instance that has read nothing, and a leaf that lists nothing, must both overwrite the
// caller's values. The start of 5 shows that a usable best height is not handed back when no
// triangle was found.
TEST(GroundLookup, NoDataGivesNothing) {
    PhysicMgr mgr;
    for (float start : {kNoHeightYet, kNoGround, 5.0f}) {
        const Found f = Ground(mgr, 0, 0, 0, start);
        EXPECT_EQ(f.id, kNoTriangle);
        EXPECT_EQ(f.height, kNoGround);
    }
    // An empty leaf gives nothing as well.
    Level level;
    Builder b(level);
    b.Sector();
    b.Square(levelfile::kRoad, 0, 0, 400, 400, 0);
    // Replaces the tree by one default node, a leaf with no ids. The road's triangles are still
    // loaded, so an answer here could only come from a search that does not go through the tree.
    level.kd.assign(1, levelfile::KdNode{});
    ASSERT_TRUE(leveltest::Read(mgr, level));
    const Found f = Ground(mgr, 100, 50, 0, kNoHeightYet);
    EXPECT_EQ(f.id, kNoTriangle);
    EXPECT_EQ(f.height, kNoGround);
    // The process accessor reaches the instance it is pointed at.
    leveltest::ScopedInstance scoped(mgr);
    // These start values differ from the expected result, so the expectation fails if the free
    // function never reaches the instance.
    uint32_t id = 1;
    float height = 0;
    GetTriangleFromPos(id, vector3d(100, 50, 0), height);
    EXPECT_EQ(id, kNoTriangle);
}

// The rule over every triangle of the level: the kd descent must find what brute force finds.
Found BruteGround(const Level& level, float x, float y, float z, float start) {
    // Triangles are visited by sector, layer and index, while the lookup goes by its leaf's list.
    // With start kNoHeightYet and nothing under the top, the first triangle visited is kept, so
    // the two searches agree on height there only if the triangles at that position do.
    const float top = z + 150.0f;
    float best = start;
    uint32_t found = kNoTriangle;
    for (uint32_t s = 0; s < level.sectors.size(); ++s)
        for (uint32_t l = 0; l < level.sectors[s].layers.size(); ++l)
            for (uint32_t i = 0; i < level.sectors[s].layers[l].triangles.size(); ++i) {
                const levelfile::Triangle& t = level.sectors[s].layers[l].triangles[i];
                // Bits 1 and 2 of the state hold the kind, and kind 2 takes no part in ground
                // lookups.
                if (((t.state >> 1) & 3) == 2) continue;
                float c[3][3];
                // Corners come back in world units, whereas the stored vertices are in steps of 4.
                level.Corners(s, t, c);
                // The same arithmetic as the lookup, so that only the leaf can differ.
                const float e0 = (c[1][0] - c[0][0]) * (y - c[0][1]) - (c[1][1] - c[0][1]) * (x - c[0][0]);
                const float e1 = (c[2][0] - c[1][0]) * (y - c[1][1]) - (c[2][1] - c[1][1]) * (x - c[1][0]);
                const float e2 = (c[0][0] - c[2][0]) * (y - c[2][1]) - (c[0][1] - c[2][1]) * (x - c[2][0]);
                // All three values are zero or positive when the position is inside a triangle
                // that runs counter-clockwise seen from above. Zero is an edge or a corner and
                // counts as inside, which matches the lookup's inclusive bounds.
                if (e0 < 0 || e1 < 0 || e2 < 0) continue;
                const float area = (c[1][0] - c[0][0]) * (c[2][1] - c[0][1]) - (c[1][1] - c[0][1]) * (c[2][0] - c[0][0]);
                // Upright walls and triangles with their corners in a line have no area from
                // above, and the next step divides by it.
                if (area == 0) continue;
                // Each corner's height is weighted by the edge value opposite to it. For corners
                // (0,0,0), (400,0,40), (400,400,80) and position (200,200), e0 and e1 are 80000,
                // e2 is 0 and the area is 160000, so h = 80000 * 80 / 160000 = 40.
                const float h = (e1 * c[0][2] + e2 * c[1][2] + e0 * c[2][2]) / area;
                // A candidate wins if it is under the top and either nearer to it than the best
                // height or the best height is itself above the top. The last term accepts the
                // first triangle at the position unconditionally. Once best holds a height that
                // term is false for the rest of the search.
                if ((top - h > 0 && (top - h < top - best || top - best < 0)) || best == kNoHeightYet) {
                    best = h;
                    found = levelfile::MakeTriangleId(s, l, i);
                }
            }
    // Without a hit, best still holds the caller's start value, so it is replaced by kNoGround as
    // in the lookup.
    if (found == kNoTriangle) return {kNoTriangle, kNoGround};
    return {found, best};
}

TEST(GroundLookup, MatchesBruteForceOnAGeneratedCity) {
    const Level level = leveltest::City(11, 6000);
    PhysicMgr mgr;
    ASSERT_TRUE(leveltest::Read(mgr, level));
    // The fixed seed gives the same positions on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    // Finds the level's extent in world units, which is why the stored coordinates are multiplied
    // by 4.
    for (const levelfile::Sector& s : level.sectors)
        for (const levelfile::Vertex& v : s.vertices) {
            lo[0] = std::min(lo[0], v.x * 4.0f), hi[0] = std::max(hi[0], v.x * 4.0f);
            lo[1] = std::min(lo[1], v.y * 4.0f), hi[1] = std::max(hi[1], v.y * 4.0f);
        }
    // Positions reach 50 units past the extent on each side, so misses are compared as well as
    // hits. The z range also puts some positions so low that the ground lies above their window.
    std::uniform_real_distribution<float> x(lo[0] - 50, hi[0] + 50), y(lo[1] - 50, hi[1] + 50), z(-400, 400);
    int hits = 0;
    for (int n = 0; n < 4000; ++n) {
        const float px = x(rng), py = y(rng), pz = z(rng);
        for (float start : {kNoHeightYet, kNoGround}) {
            const Found got = Ground(mgr, px, py, pz, start);
            const Found want = BruteGround(level, px, py, pz, start);
            // Whether anything was found must agree exactly. The test stops at the first
            // difference, since the heights would then have nothing in common to compare.
            ASSERT_EQ(got.id == kNoTriangle, want.id == kNoTriangle) << px << " " << py << " " << pz;
            // Ties between neighbours may differ in id, never in height.
            EXPECT_NEAR(got.height, want.height, 1e-2f) << px << " " << py << " " << pz;
            hits += got.id != kNoTriangle;
        }
    }
    // There are 8000 lookups, 4000 positions with two starts each. More than half have to find
    // ground, otherwise the comparison would mostly be of misses.
    EXPECT_GT(hits, 4000);
}

// --- reading ------------------------------------------------------------------------------

// A level with two sectors, every optional part, links and a kd tree of several levels.
Level Rich() {
    // Other tests rely on this exact shape. Sector 0 has layers of 4, 2 and 2 triangles and sector
    // 1 has two layers of 2, which makes the 12 in the expected log line. The damaged-file cases
    // use indices just past these counts, so a new square here means adjusting them too.
    Level level;
    Builder b(level);
    b.Sector();
    b.Square(levelfile::kRoad, 0, 0, 400, 400, 0);
    b.Square(levelfile::kRoad, 400, 0, 800, 400, 8);
    b.Square(levelfile::kSidewalk, 0, 400, 400, 480, 4);
    b.Wall(levelfile::kBuildingBase, 0, 480, 400, 480, 0, 300);
    b.Sector();
    b.Square(levelfile::kWater, 800, 0, 1200, 400, -300, levelfile::MakeState(levelfile::kGround, false));
    b.Square(levelfile::kPark, 800, 400, 1200, 800, 12);
    // Only this layer carries edge bytes. In every other layer the reader has to supply 0, which
    // ExpectEqual checks.
    level.sectors[0].layers[0].hasEdgeBytes = true;
    level.sectors[0].layers[0].triangles[1].edgeByte = 0x21;
    level.sectors[0].layers[0].triangles[2].edgeByte = 0x03;
    level.sectors[1].layers[1].hasAreas = true;
    level.sectors[1].layers[1].triangles[0].area = 0;
    level.sectors[1].layers[1].triangles[1].area = 7;   // beyond the areas: none
    level.areas = {{1000, 600, 12, 42}, {-4, 8.5f, 0, -1}};
    // The links cover the accepted forms: an id with the marker bit set, a plain id and
    // kNoTriangle. Together with the single link in sector 1 they also test the running start
    // index: this triangle's links begin at 0, and the other's begin at 3.
    level.sectors[0].layers[1].triangles[0].links = {levelfile::MakeTriangleId(1, 1, 1, true),
                                                    levelfile::MakeTriangleId(0, 0, 3), levelfile::kNoTriangle};
    level.sectors[1].layers[0].triangles[1].links = {levelfile::MakeTriangleId(0, 2, 0)};
    // Neighbours and tree are built last, since both depend on the finished triangles. A triangle
    // added after the tree was built would be in no leaf, and lookups would not find it.
    levelfile::FindNeighbours(level);
    levelfile::KdBuildOptions kd;
    // With 12 triangles and at most two wanted in a leaf, the tree gets inner nodes below the
    // root, which the parent and child damage cases need.
    kd.maxLeafTriangles = 2;
    levelfile::BuildKdTree(level, kd);
    return level;
}

// The instance holds exactly what the description says.
void ExpectEqual(const PhysicMgr& mgr, const Level& level) {
    ASSERT_EQ(mgr.GetAreas().size(), level.areas.size());
    for (uint32_t i = 0; i < level.areas.size(); ++i) {
        const NavArea& a = mgr.GetAreas()[i];
        EXPECT_EQ(a.point[0], level.areas[i].x);
        EXPECT_EQ(a.point[1], level.areas[i].y);
        EXPECT_EQ(a.point[2], level.areas[i].z);
        EXPECT_EQ(a.value, level.areas[i].value);
        // Occupants belong to the running game and are not in the file, so each list starts empty.
        EXPECT_EQ(a.first, nullptr);
    }
    ASSERT_EQ(mgr.GetSectors().size(), level.sectors.size());
    // Two counters run across all sectors and layers in file order: running gives the expected
    // state index of each triangle, and links the expected start of its links in the shared link
    // array.
    int32_t running = 0;
    uint32_t links = 0;
    for (uint32_t s = 0; s < level.sectors.size(); ++s) {
        const NavSector& got = mgr.GetSectors()[s];
        const levelfile::Sector& want = level.sectors[s];
        // One byte for each of the eight categories, naming the layer that holds it.
        EXPECT_EQ(0, std::memcmp(got.categoryLayer, want.categoryLayer, 8));
        ASSERT_EQ(got.vertices.size(), want.vertices.size());
        for (uint32_t v = 0; v < want.vertices.size(); ++v) {
            EXPECT_EQ(got.vertices[v].x, want.vertices[v].x);
            EXPECT_EQ(got.vertices[v].y, want.vertices[v].y);
            EXPECT_EQ(got.vertices[v].z, want.vertices[v].z);
        }
        ASSERT_EQ(got.layers.size(), want.layers.size());
        for (uint32_t l = 0; l < want.layers.size(); ++l) {
            const NavLayer& gl = got.layers[l];
            const levelfile::Layer& wl = want.layers[l];
            EXPECT_EQ(gl.hasEdgeBytes, wl.hasEdgeBytes);
            EXPECT_EQ(gl.areaIndex.size(), wl.hasAreas ? wl.triangles.size() : 0u);
            ASSERT_EQ(gl.triangles.size(), wl.triangles.size());
            for (uint32_t i = 0; i < wl.triangles.size(); ++i) {
                const NavTriangle& gt = gl.triangles[i];
                const levelfile::Triangle& wt = wl.triangles[i];
                const uint32_t id = NavMakeId(s, l, i);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(gt.neighbour[k], wt.neighbour[k]);
                    EXPECT_EQ(gt.vertex[k], wt.v[k]);
                }
                // A layer without edge bytes must read as 0 even if the description has a value,
                // because that value is never meant to reach the instance.
                EXPECT_EQ(gt.edgeByte, wl.hasEdgeBytes ? wt.edgeByte : 0);
                if (wl.hasAreas) {
                    EXPECT_EQ(gl.areaIndex[i], wt.area);
                }
                EXPECT_EQ(gt.stateIndex, running++);
                // The low three bits come from the file. The rest of the word is used at run time
                // and must be clear, so that a fresh level carries no visit marks. The cast is
                // needed because StateOf is not const.
                EXPECT_EQ(*const_cast<PhysicMgr&>(mgr).StateOf(id), uint16_t(wt.state & 7)) << "runtime bits start clear";
                ASSERT_EQ(gt.linkCount, wt.links.size());
                // Checked for triangles without links as well: their start index is the number of
                // links before them, not a special value.
                EXPECT_EQ(uint32_t(gt.firstLink), links);
                for (uint32_t k = 0; k < gt.linkCount; ++k)
                    EXPECT_EQ(mgr.GetLinks()[uint32_t(gt.firstLink) + k], wt.links[k]);
                links += gt.linkCount;
                // The id must lead back to this very element, not just to an equal one, which ties
                // the id's parts to the array indices.
                EXPECT_EQ(mgr.GetTriangle(id), &gt);
            }
        }
    }
    EXPECT_EQ(mgr.GetTriangleCount(), uint32_t(running));
    EXPECT_EQ(mgr.GetLinks().size(), links);
    ASSERT_EQ(mgr.GetKdNodes().size(), level.kd.size());
    for (uint32_t n = 0; n < level.kd.size(); ++n) {
        const NavKdNode& got = mgr.GetKdNodes()[n];
        const levelfile::KdNode& want = level.kd[n];
        EXPECT_EQ(got.axis, want.axis);
        EXPECT_EQ(got.split, want.split);
        // The file stores links upwards, from child to parent with a side, while the instance
        // stores them downwards. A set side means the parent's low child and a clear one its high
        // child.
        if (want.parent >= 0) {
            const NavKdNode& parent = mgr.GetKdNodes()[uint32_t(want.parent)];
            EXPECT_TRUE(parent.isInner);
            EXPECT_EQ(want.side ? parent.low : parent.high, int32_t(n));
        }
        // Leaves reuse the two child fields: low is the index of the first id in the shared list
        // and high is the number of ids. isInner therefore has to be tested before either is used
        // as a node index.
        if (!got.isInner) {
            ASSERT_EQ(uint32_t(got.high), want.ids.size());
            for (uint32_t k = 0; k < want.ids.size(); ++k)
                EXPECT_EQ(mgr.GetKdTriangleIds()[uint32_t(got.low) + k], want.ids[k]);
            if (want.ids.empty()) {
                EXPECT_EQ(got.low, -1);
            }
        }
    }
    // The root is node 0, and a level without nodes has a null root instead of a pointer to an
    // empty array.
    EXPECT_EQ(mgr.GetKdRoot(), level.kd.empty() ? nullptr : &mgr.GetKdNodes()[0]);
}

TEST(LevelFile, WrittenLevelsReadBackEqual) {
    struct Case {
        const char* what;
        Level level;
        levelfile::WriteOptions options;
    };
    std::vector<Case> cases;
    cases.push_back({"every optional part", Rich(), {}});
    cases.push_back({"ignored fields full of noise, capacity hints too small", Rich(), {0, 0, 99}});
    cases.push_back({"capacity hints far too large or negative", Rich(), {0x7FFFFFFF, -5, 0}});
    cases.push_back({"a generated city", leveltest::City(3, 4000), {-1, -1, 7}});
    cases.push_back({"nothing at all", Level{}, {}});
    for (Case& c : cases) {
        PhysicMgr mgr;
        // A new capture for each case keeps the triangle count of an earlier level from satisfying
        // the log check below.
        gametest::LogCapture log;
        ASSERT_TRUE(leveltest::Read(mgr, c.level, c.options)) << c.what << "\n" << log.text();
        // The line break is part of the search, so that 12 does not match a logged 120.
        EXPECT_TRUE(log.contains("numTri " + std::to_string(c.level.TriangleCount()) + "\n")) << c.what;
        SCOPED_TRACE(c.what);
        ExpectEqual(mgr, c.level);
        // An empty level reads successfully and still does not count as loaded, because that
        // depends on having sectors.
        EXPECT_EQ(mgr.IsLoaded(), !c.level.sectors.empty());
    }
}

TEST(LevelFile, MoreTrianglesThanTheDefaultStateTable) {
    // Seven sectors of 30,000 triangles on three vertices.
    Level level;
    // Each sector stays under the 32768 triangles a layer may have, so seven of them are needed to
    // reach 7 * 30000 = 210000 states.
    for (int s = 0; s < 7; ++s) {
        levelfile::Sector sector;
        sector.categoryLayer[0] = 0;
        // Stored units are 4 world units, so this triangle's short sides are 40 long and the cast
        // at (8, 8) below falls inside it.
        sector.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
        sector.layers.resize(1);
        sector.layers[0].triangles.resize(30000);
        for (levelfile::Triangle& t : sector.layers[0].triangles) {
            t.v[0] = 0, t.v[1] = 1, t.v[2] = 2;
            // Even sectors get state 1 and odd ones state 3. Sectors 5 and 6 are therefore told
            // apart when their state words are read back.
            t.state = uint16_t(1 + 2 * (s & 1));
        }
        level.sectors.push_back(std::move(sector));
    }
    level.kd.resize(1);
    // The leaf lists just the last and the first triangle, which is enough for the cast to reach
    // the highest state index without searching 210000 triangles.
    level.kd[0].ids = {levelfile::MakeTriangleId(6, 0, 29999), levelfile::MakeTriangleId(0, 0, 0)};
    PhysicMgr mgr;
    ASSERT_TRUE(leveltest::Read(mgr, level));
    EXPECT_EQ(mgr.GetTriangleCount(), 210000u);
    EXPECT_GE(mgr.GetStateCount(), 210000u);
    const uint32_t last = NavMakeId(6, 0, 29999);
    // Indices count from 0 over all sectors: 6 * 30000 + 29999 = 209999.
    EXPECT_EQ(mgr.GetTriangle(last)->stateIndex, 209999);
    EXPECT_EQ(*mgr.StateOf(last), 1);
    EXPECT_EQ(*mgr.StateOf(NavMakeId(5, 0, 0)), 3);
    // The last triangle is a wall: a cast reaches its state word.
    EXPECT_EQ(RayCastLevelTriangles(mgr, nullptr, {8, 8, 10}, {0, 0, -20}, nullptr, nullptr, true), 0);
}

// --- accessors ------------------------------------------------------------------------------

TEST(PhysicMgrLayers, CategoryLayerValuesAndEmptyLayers) {
    // The layers are created in order: road is 0, water is 1 and park is 2. Assignments after that
    // change only the category table, so one layer can be named twice and another name can point
    // past the end.
    Level level;
    Builder b(level);
    b.Sector();
    const uint32_t road = b.Square(levelfile::kRoad, 0, 0, 400, 400, 0).first;
    const uint32_t water = b.Square(levelfile::kWater, 0, 400, 400, 800, -300).first;
    b.Layer(levelfile::kPark);   // a layer without triangles
    level.sectors[0].categoryLayer[levelfile::kCliff] = 7;     // beyond the layers
    level.sectors[0].categoryLayer[levelfile::kDeathWater] = 1; // water's layer too
    b.OneLeaf();
    PhysicMgr mgr;
    ASSERT_TRUE(leveltest::Read(mgr, level));
    // Ids and categories outside the level are ordinary input here: the answer is false, and no
    // array may be indexed before sector, layer and triangle have been checked.
    struct Case {
        uint32_t id;
        int category;
        bool in;
    } cases[] = {
        {road, levelfile::kRoad, true},
        {road | 1, levelfile::kRoad, true},   // the marker bit is ignored
        {water, levelfile::kWater, true},
        {water, levelfile::kDeathWater, true},
        {road, levelfile::kWater, false},
        {road, levelfile::kSidewalk, false},   // 254
        {road, levelfile::kPark, false},       // an empty layer
        {road, levelfile::kCliff, false},      // names no layer
        {NavMakeId(0, 2, 0), levelfile::kPark, false},
        {kNoTriangle, levelfile::kRoad, false},
        {NavMakeId(1, 0, 0), levelfile::kRoad, false},   // no such sector
        {road, -1, false},
        {road, 8, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mgr.IsTriangleInLayer(c.id, c.category), c.in) << std::hex << c.id << " " << std::dec << c.category;
    // A layer without triangles is reported like a missing one, so callers need a single test for
    // -1.
    EXPECT_EQ(mgr.LayerOfCategory(0, levelfile::kPark), -1);
    EXPECT_EQ(mgr.LayerOfCategory(0, levelfile::kCliff), -1);
    EXPECT_EQ(mgr.LayerOfCategory(3, levelfile::kRoad), -1);
    EXPECT_EQ(mgr.CategoryOfTriangle(road), kNavRoad);
    // Both water categories name this layer, and the answer has to be kNavWater.
    EXPECT_EQ(mgr.CategoryOfTriangle(water), kNavWater);
    EXPECT_EQ(mgr.CategoryOfTriangle(kNoTriangle), kNavNoCategory);
    // The road layer has triangles 0 and 1, so index 2 is the first that does not exist.
    EXPECT_EQ(mgr.GetTriangle(NavMakeId(0, 0, 2)), nullptr);
    EXPECT_EQ(mgr.StateOf(kNoTriangle), nullptr);
    vector3d corners[3];
    // Corners are in world units: the values given to the builder come back unchanged, although
    // the file stores quarters of them.
    ASSERT_TRUE(mgr.GetCorners(water, corners));
    EXPECT_EQ(corners[1], vector3d(400, 400, -300));
    EXPECT_FALSE(mgr.GetCorners(NavMakeId(0, 5, 0), corners));
}

// A search marks the triangles it has visited with the current stamp and skips those already
// marked. Stamps run from 1 to 1023 and start over, so marks from the previous round have to be
// cleared at the wrap, or a wall would be skipped as already visited.
TEST(PhysicMgrStamp, WrapClearsMarksSoNoOldMarkLooksCurrent) {
    Level level;
    Builder b(level);
    b.Sector();
    b.Wall(levelfile::kBuildingBase, 0, 0, 400, 0, 0, 200);
    b.OneLeaf();
    PhysicMgr mgr;
    ASSERT_TRUE(leveltest::Read(mgr, level));
    // A cast through the wall from its front (the right of its direction: -y).
    auto cast = [&] { return RayCastLevelTriangles(mgr, nullptr, {200, -100, 100}, {0, 200, 0}, nullptr, nullptr, false); };
    // Phase 0 must come first: it exists only before the first advance, and the loop below would
    // never reach it afterwards. The other phases start the cast near the beginning, the middle
    // and the end of a round.
    for (int phase : {0, 1, 500, 1021, 1022, 1023}) {
        while (mgr.GetVisitStamp() != phase % 1024) mgr.AdvanceVisitStamp();
        // 0 is the result when the wall stops the cast. Were its mark taken for a current one, the
        // wall would be passed over and the result would differ.
        ASSERT_EQ(cast(), 0) << phase;
        // 1023 other searches: the 1024th advance from the cast above must not find its mark.
        for (int i = 0; i < 1023; ++i) mgr.AdvanceVisitStamp();
        EXPECT_EQ(cast(), 0) << phase;
    }
    // The wrap keeps the loaded bits and the collision bit, and never makes 0 current.
    uint16_t* state = mgr.StateOf(NavMakeId(0, 0, 1));
    *state = uint16_t(0xFFFF);
    while (mgr.GetVisitStamp() != 1023) mgr.AdvanceVisitStamp();
    // The stamp after 1023 is 1. Zero is left out because a cleared word holds 0 in its mark and
    // would look visited.
    EXPECT_EQ(mgr.AdvanceVisitStamp(), 1);
    // What remains of 0xFFFF is 0x0007, the three bits loaded from the file, and 0x0020, the
    // collision bit. All other bits are cleared by the wrap.
    EXPECT_EQ(*state, 0x0027);
    // 3000 advances are almost three full rounds, so the wrap is crossed more than once.
    for (int i = 0; i < 3000; ++i) EXPECT_NE(mgr.AdvanceVisitStamp(), 0);
}

TEST(PhysicMgrBodies, DestroyBodyReleasesTheBodyAndItsRecord) {
    ph::phWorld world({0, 0}, true);
    // Creates a body that carries the given record as its user data; null gives a body without
    // one.
    auto make = [&](BodyUserRecord* record) {
        ph::BodyDef def;
        def.userData = record;
        return world.CreateBody(&def);
    };
    // The last argument of DestroyBody decides about the record: 1 deletes it with the body, 0
    // leaves it to its owner. Either way the caller's pointer is set to null.
    ph::phBody* holder = make(new BodyUserRecord);
    PhysicMgr::DestroyBody(&world, &holder, 1);   // ASan finds the record if it stays
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(world.GetBodyList(), nullptr);

    // This record lives on the stack, so it may be passed only with 0 when the body is really
    // destroyed.
    BodyUserRecord kept;
    holder = make(&kept);
    PhysicMgr::DestroyBody(&world, &holder, 0);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(world.GetBodyList(), nullptr);
    // A body without a record must be accepted even when deletion of the record is asked for.
    holder = make(nullptr);
    PhysicMgr::DestroyBody(&world, &holder, 1);
    EXPECT_EQ(holder, nullptr);

    // Nothing to do, and a locked world: the body and its record stay together.
    PhysicMgr::DestroyBody(&world, &holder, 1);
    PhysicMgr::DestroyBody(&world, nullptr, 1);
    // With the world locked the call must change nothing, even with 1 as the last argument. If it
    // deleted the record first and then found the lock, the body would be left pointing at freed
    // memory, and here the delete would hit a stack object.
    holder = make(&kept);
    world.flags |= ph::phWorld::kLocked;
    PhysicMgr::DestroyBody(&world, &holder, 1);
    EXPECT_NE(holder, nullptr);
    // Once unlocked, the same body can be destroyed normally, which shows that the refused call
    // left it intact.
    world.flags &= ~ph::phWorld::kLocked;
    PhysicMgr::DestroyBody(&world, &holder, 0);
    EXPECT_EQ(world.GetBodyList(), nullptr);
}

// The list runs through the occupants themselves, so the area owns none of them. The removals
// cover the middle, the head and the last remaining entry, each of which updates different
// pointers.
TEST(PhysicMgrAreas, OccupantListsLinkAndUnlink) {
    NavArea area;
    NavAreaOccupant a, b, c;
    area.AddOccupant(&a);
    area.AddOccupant(&b);
    area.AddOccupant(&c);
    area.RemoveOccupant(&b);
    EXPECT_EQ(area.first, &a);
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(c.prev, &a);
    area.RemoveOccupant(&a);
    area.RemoveOccupant(&c);
    EXPECT_EQ(area.first, nullptr);
    EXPECT_EQ(area.last, nullptr);
}

// --- loading through the physics work file --------------------------------------------------

TEST(PhysicMgrLoad, FileNameRule) {
    // The name is cut at the first ".bin" and "_design.bin" is put in its place, so whatever
    // followed is dropped: levels/a.bin.bin becomes levels/a_design.bin. A name without ".bin" is
    // left as it is.
    struct Case {
        const char* name;
        bool design;
        const char* file;
    } cases[] = {
        {"city.bin", false, "city.bin"},
        {"city.bin", true, "city_design.bin"},
        {"levels/a.bin.bin", true, "levels/a_design.bin"},
        {"city.binary", true, "city_design.bin"},
        {"city", true, "city"},
        {"", true, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PhysicMgr::LevelFileName(c.name, c.design), c.file) << c.name;
    // The settings are shared by the whole process, so they are copied here and put back at the
    // end for the tests that follow.
    const LaunchSettings saved = GetLaunchSettings();
    // An option that merely begins with the same letters must not switch design on. The match
    // covers the whole word but ignores case, as the second list shows.
    const char* plain[] = {"varkon", "-designer"};
    GetLaunchSettings().design = false;
    ParseLaunchOptions(2, plain);
    EXPECT_FALSE(GetLaunchSettings().design);
    const char* with[] = {"varkon", "-designer", "-DeSiGn"};
    ParseLaunchOptions(3, with);
    EXPECT_TRUE(GetLaunchSettings().design);
    GetLaunchSettings() = saved;
}

// The one test of the process that pushes the loader's arena: the arena records are few.
TEST(PhysicMgrLoad, LoadsOnceIntoTheWorkFileRegion) {
    gametest::DeviceApplication app;
    const Level level = Rich();
    const std::vector<uint8_t> bytes = leveltest::Bytes(level);
    ASSERT_TRUE(kztest::writeFile(app.data() + "/city_design.bin", bytes.data(), bytes.size()));
    // The plain file lacks the second sector and has 8 triangles against 12 in the design file.
    // The logged count therefore tells which of the two was read.
    Level other = Rich();
    other.sectors.pop_back();
    const std::vector<uint8_t> plain = leveltest::Bytes(other);
    ASSERT_TRUE(kztest::writeFile(app.data() + "/city.bin", plain.data(), plain.size()));
    const bool was = GetLaunchSettings().design;
    GetLaunchSettings().design = true;

    PhysicMgr mgr;
    {
        gametest::LogCapture log;
        // Without a region the existing file fails as not loaded, while a missing file fails
        // earlier as one that does not open. Neither attempt may count as the one load, because
        // the same instance loads successfully further down.
        GameDataFilesMgr none;   // not initialised: no region
        mgr.load("city.bin", &none);
        EXPECT_FALSE(mgr.IsLoaded());
        EXPECT_EQ(mgr.GetMappedRegion(), nullptr);
        EXPECT_TRUE(log.contains("city_design.bin not loaded")) << log.text();
        mgr.load("missing.bin", &none);
        EXPECT_TRUE(log.contains("missing_design.bin does not open")) << log.text();
    }

    GameDataFilesMgr files;
    // Reports 2^40 free bytes, so that Init does not depend on how full the test machine's disk
    // is.
    files.SetFreeSpaceQuery([] { return uint64_t(1) << 40; });
    ASSERT_TRUE(files.Init());
    MappedFile* region = files.Find(GameDataFilesMgr::kPhysicsFile);
    ASSERT_NE(region, nullptr);
    {
        gametest::LogCapture log;
        mgr.load("city.bin", &files);
        EXPECT_TRUE(log.contains("numTri 12\n")) << log.text();
    }
    ASSERT_TRUE(mgr.IsLoaded());
    ExpectEqual(mgr, level);
    EXPECT_EQ(mgr.GetMappedRegion(), region);
    // A level of 12 triangles keeps the default table; only a larger level needs a bigger one.
    EXPECT_EQ(mgr.GetStateCount(), PhysicMgr::kDefaultStateCount);
    // Triangles take states 0 to 11, so index 12 is the first entry the level does not write.
    EXPECT_EQ(mgr.GetStates()[12], 1) << "entries beyond the level start at 1";
    EXPECT_EQ(mgr.GetPathCosts()[0][1], 0.3f);
    EXPECT_EQ(mgr.GetPathCosts()[3][6], 500.0f);
    EXPECT_EQ(mgr.GetPathCosts()[2][8], 1.0f);
    EXPECT_EQ(mgr.GetPathCosts()[1][8], 500.0f);

    // The arrays lie in the region, and the region's file holds them.
    const uint8_t* base = static_cast<const uint8_t*>(region->GetAddress());
    const std::vector<uint8_t> onDisk = kztest::readFile(app.temporary() + "/physic.bin");
    // Offsets into the mapping are used directly as offsets into the file's bytes, which is valid
    // only if both have the same length.
    ASSERT_EQ(onDisk.size(), region->GetLength());
    auto inRegion = [&](const void* p, size_t size) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        // The range check comes first, because the offset computed below it is meaningless for a
        // pointer outside the region.
        if (!(b >= base && b + size <= base + region->GetLength())) return false;
        return std::memcmp(onDisk.data() + (b - base), b, size) == 0;
    };
    EXPECT_TRUE(inRegion(mgr.GetSectors().data, mgr.GetSectors().size() * sizeof(NavSector)));
    EXPECT_TRUE(inRegion(mgr.GetAreas().data, mgr.GetAreas().size() * sizeof(NavArea)));
    EXPECT_TRUE(inRegion(mgr.GetLinks().data, mgr.GetLinks().size() * 4));
    EXPECT_TRUE(inRegion(mgr.GetKdNodes().data, mgr.GetKdNodes().size() * sizeof(NavKdNode)));
    EXPECT_TRUE(inRegion(mgr.GetKdTriangleIds().data, mgr.GetKdTriangleIds().size() * 4));
    // The sectors hold pointers to further arrays, so finding the sector array in the region does
    // not prove that vertices and triangles are there too.
    for (const NavSector& s : mgr.GetSectors()) {
        EXPECT_TRUE(inRegion(s.vertices.data, s.vertices.size() * sizeof(NavVertex)));
        for (const NavLayer& l : s.layers) EXPECT_TRUE(inRegion(l.triangles.data, l.triangles.size() * sizeof(NavTriangle)));
    }

    // A second load does nothing, whatever it names.
    const NavSector* sectors = mgr.GetSectors().data;
    {
        gametest::LogCapture log;
        // With design off the name leads to the other, smaller file. Reading it would log a count
        // and change the number of sectors, so both are checked.
        GetLaunchSettings().design = false;
        mgr.load("city.bin", &files);
        EXPECT_FALSE(log.contains("numTri")) << log.text();
    }
    EXPECT_EQ(mgr.GetSectors().data, sectors);
    EXPECT_EQ(mgr.GetSectors().size(), level.sectors.size());
    GetLaunchSettings().design = was;
}

// --- damaged files --------------------------------------------------------------------------

void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
// Copies byte by byte because fields in the file follow each other without padding, and an offset
// need not be a multiple of 4.
void PutI32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }

// Reads the bytes into a fresh instance and into one that holds a level: neither publishes
// anything, both log the file and the cause.
void ExpectRejected(const std::vector<uint8_t>& bytes, const std::string& cause, const std::string& what) {
    gametest::LogCapture log;
    PhysicMgr fresh;
    EXPECT_FALSE(leveltest::Read(fresh, bytes, "damaged.bin")) << what;
    EXPECT_FALSE(fresh.IsLoaded()) << what;
    EXPECT_EQ(fresh.GetKdRoot(), nullptr) << what;
    // 0 is the id of a real triangle, the first of sector 0 layer 0, so the lookup has to write
    // kNoTriangle for the check below to pass.
    uint32_t id = 0;
    float h = kNoHeightYet;
    fresh.GetTriangleFromPos(id, {100, 100, 0}, h);
    EXPECT_EQ(id, kNoTriangle) << what;
    EXPECT_TRUE(log.contains("level file damaged.bin ")) << what << "\n" << log.text();
    EXPECT_TRUE(log.contains(cause)) << what << ": wanted \"" << cause << "\"\n" << log.text();
    // The count is logged only for a level that was accepted, so it must be missing here.
    EXPECT_FALSE(log.contains("numTri")) << what;
}

TEST(LevelFile, DamagedFilesAreRejectedWithTheirCause) {
    const Level level = Rich();
    // Filled while writing with the byte position of each field, so the cases can damage one field
    // without knowing the layout of what comes before it.
    levelfile::FileOffsets at;
    const std::vector<uint8_t> good = leveltest::Bytes(level, {}, &at);
    {
        // The undamaged bytes have to read first. Otherwise the rejections below would prove
        // nothing about the damage.
        PhysicMgr mgr;
        ASSERT_TRUE(leveltest::Read(mgr, good));
    }
    // Every truncation.
    for (size_t n = 0; n < good.size(); ++n)
        ExpectRejected(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)), "", "cut at " + std::to_string(n));

    // Each case changes a single field in a copy of the good file, and cause is the part of the
    // log that must name that field.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* cause;
    };
    // Ids hold the marker in bit 0, the triangle in bits 1 to 15, the layer in bits 16 to 18 and
    // the sector above that. Sector 2 alone is 0x00100000, layer 3 is 0x00030000 and triangle 4 is
    // 0x00000008. The limits of 32768 triangles, 8 layers and 8192 sectors are what these fields
    // can hold.
    const auto& s0 = at.sectors[0];
    const auto& s1 = at.sectors[1];
    // Added offsets step within a record: neighbours take 4 bytes each and vertex indices 2, and a
    // link list follows its 2-byte count. In a kd node the axis is at 0, the side at 5, the parent
    // at 6, the id count at 10 and the ids from 12 on.
    const Case cases[] = {
        {"sector count beyond the bytes", [](auto& b) { PutI32(b, 0, 4000); }, "has 4000 sectors in"},
        {"more than 8192 sectors", [](auto& b) { PutI32(b, 0, 8193); }, "has 8193 sectors (at most 8192)"},
        {"a negative sector count", [](auto& b) { PutI32(b, 0, -1); }, "has -1 sectors"},
        {"area count beyond the bytes", [&](auto& b) { PutU16(b, at.areaCount, 65535); }, "has 65535 areas in"},
        {"more than 8 layers", [&](auto& b) { PutI32(b, s0.layerCount, 9); }, "sector 0 has 9 layers (at most 8)"},
        {"a negative layer count", [&](auto& b) { PutI32(b, s1.layerCount, -2); }, "sector 1 has -2 layers"},
        {"more than 32768 triangles in a layer", [&](auto& b) { PutU16(b, s0.triangleCount[1], 32769); },
         "sector 0 layer 1 has 32769 triangles (at most 32768)"},
        {"triangle count beyond the bytes", [&](auto& b) { PutU16(b, s1.triangleCount[0], 30000); },
         "sector 1 has 30000 triangles in"},
        {"vertex count beyond the bytes", [&](auto& b) { PutU16(b, s1.vertexCount, 60000); },
         "sector 1 has 60000 vertices in"},
        {"link count beyond the bytes", [&](auto& b) { PutU16(b, s1.linkCount[0], 65000); }, "sector 1 has links beyond the end"},
        {"a vertex index beyond the vertices", [&](auto& b) { PutU16(b, s0.vertexIndices[2] + 2, 24); },
         "sector 0 layer 2 triangle 0 uses vertex 24 of 24"},
        {"a neighbour in a missing sector", [&](auto& b) { PutI32(b, s0.neighbours[0] + 4, int32_t(NavMakeId(2, 0, 0))); },
         "sector 0 layer 0 triangle 0 has neighbour 0x00100000, which names no triangle"},
        {"a neighbour in a missing layer", [&](auto& b) { PutI32(b, s1.neighbours[1], int32_t(NavMakeId(1, 2, 0))); },
         "which names no triangle"},
        {"a neighbour past a layer's triangles", [&](auto& b) { PutI32(b, s1.neighbours[0] + 8, int32_t(NavMakeId(0, 0, 4))); },
         "has neighbour 0x00000008"},
        {"a negative neighbour other than -1", [&](auto& b) { PutI32(b, s0.neighbours[0], -2); }, "has neighbour 0xfffffffe"},
        {"a link to a missing triangle", [&](auto& b) { PutI32(b, s1.linkCount[0] + 2 + 2, int32_t(NavMakeId(0, 3, 0))); },
         "links 0x00030000, which names no triangle"},
        {"a kd id of a missing triangle", [&](auto& b) {
             // Inner nodes and empty leaves have no id to damage, so the first node with a count
             // above 0 is used. Sector 1 layer 0 has only two triangles, so triangle 9 is missing;
             // its id is 0x00080000 + 9 * 2 = 0x00080012.
             for (size_t n = 0; n < at.kdNodes.size(); ++n) {
                 uint16_t count;
                 std::memcpy(&count, &b[at.kdNodes[n] + 10], 2);
                 if (count) {
                     PutI32(b, at.kdNodes[n] + 12, int32_t(NavMakeId(1, 0, 9)));
                     return;
                 }
             }
         }, "a kd leaf lists 0x00080012, which names no triangle"},
        {"a kd axis beyond z", [&](auto& b) { b[at.kdNodes[1]] = 3; }, "kd node 1 has axis 3"},
        {"a kd node naming itself as parent", [&](auto& b) { PutI32(b, at.kdNodes[1] + 6, 1); }, "kd node 1 names parent 1"},
        {"a kd parent after its child", [&](auto& b) { PutI32(b, at.kdNodes[1] + 6, 2); }, "kd node 1 names parent 2"},
        {"a kd parent below -1", [&](auto& b) { PutI32(b, at.kdNodes[2] + 6, -7); }, "names parent -7"},
        {"an inner kd node missing a child", [&](auto& b) { b[at.kdNodes[1] + 5] ^= 1; }, "without its"},
        {"kd node count beyond the bytes", [&](auto& b) { PutI32(b, at.kdNodeCount, 100000); }, "kd nodes in"},
        {"a negative kd node count", [&](auto& b) { PutI32(b, at.kdNodeCount, -1); }, "has -1 kd nodes"},
    };
    // Every case starts again from the good bytes, so causes cannot mix.
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        ExpectRejected(bytes, c.cause, c.what);
    }
}

TEST(LevelFile, KdTreesDeeperThanTheWalkStackAreRejected) {
    Level level = Rich();
    // Two nodes more than the limit put the last one, number 65536, exactly one level too deep
    // when each node hangs below the one before it.
    level.kd.resize(PhysicMgr::kMaxKdDepth + 2);
    // Every node is its parent's only child, which is an error too. The expected text requires the
    // depth to be reported rather than the missing child.
    for (size_t i = 1; i < level.kd.size(); ++i) level.kd[i] = {0, 0, 1, int32_t(i - 1), {}};
    ExpectRejected(leveltest::Bytes(level), "kd node 65536 lies deeper than 65535 levels", "a chain of kd nodes");
}

// Queries run on the data as loaded: they allocate nothing.
TEST(LevelFile, QueriesDoNotAllocate) {
    PhysicMgr mgr;
    ASSERT_TRUE(leveltest::Read(mgr, leveltest::City(6, 3000)));
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> x(-2000, 2000), z(-100, 200);
    // Taken after the level has been read, since reading does allocate; from here on the count
    // must not move.
    const int32_t before = MemGetStats().numAllocs;
    for (int i = 0; i < 2000; ++i) {
        uint32_t id;
        float h = kNoHeightYet;
        mgr.GetTriangleFromPos(id, {x(rng), x(rng), z(rng)}, h);
        // The last argument alternates, so both forms of the cast are covered by the count.
        RayCastLevelTriangles(mgr, nullptr, {x(rng), x(rng), z(rng)}, {x(rng), x(rng), z(rng)}, nullptr, nullptr, i & 1);
    }
    EXPECT_EQ(MemGetStats().numAllocs, before);
}

TEST(LevelFile, OpensNothingWithoutAFile) {
    gametest::LogCapture log;
    PhysicMgr mgr;
    EXPECT_FALSE(mgr.ReadLevelData(nullptr));
    EXPECT_TRUE(log.contains("no level file")) << log.text();
}

// Random damage to a generated level: every file reads or is rejected, never out of bounds;
// what is read answers queries.
TEST(LevelFile, MutationFuzz) {
    // A small level keeps counts, ids and tree nodes a larger share of the bytes, so more of the
    // random edits reach them.
    const std::vector<uint8_t> good = leveltest::Bytes(leveltest::City(9, 600, 2));
    std::mt19937 rng(1234);
    // Counts the files that still read. The check at the end wants more than 50 of the 1500, so
    // that the queries on damaged but accepted levels really run.
    int read = 0;
    gametest::LogCapture quiet;
    for (int n = 0; n < 1500; ++n) {
        std::vector<uint8_t> bytes = good;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // The position is taken modulo the current size, which must not be 0. That is why the
            // loop ends as soon as a cut has left no bytes.
            const size_t at = rng() % bytes.size();
            switch (rng() % 4) {
            case 0: bytes[at] = uint8_t(rng()); break;
            case 1: bytes[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 2: {
                // One time in three all bits are set, which is -1 in a signed field. Otherwise the
                // value is below 65536, the range in which counts and indices are plausible.
                const uint32_t v = rng() % 3 == 0 ? 0xFFFFFFFFu : rng() % 0x10000;
                // Near the end fewer than 4 bytes are left, and only those are overwritten.
                std::memcpy(&bytes[at], &v, std::min<size_t>(4, bytes.size() - at));
                break;
            }
            default: bytes.resize(at); break;
            }
            if (bytes.empty()) break;
        }
        PhysicMgr mgr;
        // Rejection is a valid outcome here; what matters is that reading stays within the bytes.
        if (!leveltest::Read(mgr, bytes, "fuzz.bin")) continue;
        ++read;
        // Queries have their own generator seeded with the file's number, so the damage to later
        // files does not depend on how many earlier ones were accepted.
        std::mt19937 q{uint32_t(n)};
        std::uniform_real_distribution<float> x(-3000, 3000), z(-500, 500);
        for (int k = 0; k < 20; ++k) {
            uint32_t id;
            float h = kNoHeightYet;
            mgr.GetTriangleFromPos(id, {x(q), x(q), z(q)}, h);
            // Any id a lookup returns has to name a loaded triangle, even when splits or heights
            // are damaged.
            if (id != kNoTriangle) {
                EXPECT_NE(mgr.GetTriangle(id), nullptr);
            }
            RayCastLevelTriangles(mgr, nullptr, {x(q), x(q), z(q)}, {x(q), x(q), z(q)}, nullptr, nullptr, true);
        }
        std::vector<SpawnLocation> spawns;
        // The box spans a million units each way in x and y, so the search covers the whole level
        // and not just a few leaves.
        CollectSpawnTriangles(mgr, 1, 0, quarra::box3d({-1e6f, -1e6f, 0}, {1e6f, 1e6f, 0}), spawns);
    }
    // Most edits land in data that no check can judge (heights, splits, flags).
    EXPECT_GT(read, 50);
}

} // namespace
