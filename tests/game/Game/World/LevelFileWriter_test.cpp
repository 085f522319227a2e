// The level file writer of tools/levelfile: its bytes against tools/level_file.py (struct
// module alone), neighbours from shared edges, and the kd tree's leaves.
#include "LevelTestKit.h"

#include "../../GameDataKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using leveltest::Builder;
using leveltest::Level;

// The JSON goes to the script as its input and the written file is read back as the result. A
// failed run is recorded with the script's output but does not stop the test, so the caller's
// comparison still runs and fails as well.
std::vector<uint8_t> PythonBytes(const std::string& json) {
    kztest::TempDir dir;
    const std::string out = dir.file("level.bin");
    std::string printed;
    EXPECT_TRUE(gametest::RunTool("level_file.py", "- " + kztest::shellQuote(out), json, &printed)) << printed;
    return kztest::readFile(out);
}

// A level small enough to reason about that still sets optional parts: two sectors, an edge byte,
// an area, a link and a kd tree. Both writers are fed from it, so a field added to the format can
// be covered by setting it here.
Level Small() {
    Level level;
    Builder b(level);
    b.Sector();
    b.Square(levelfile::kRoad, 0, 0, 400, 400, 0);
    b.Square(levelfile::kSidewalk, 400, 0, 480, 400, 4);
    b.Wall(levelfile::kBuildingBase, 480, 0, 480, 400, 4, 300);
    b.Sector();
    b.Square(levelfile::kPark, 0, 400, 400, 800, -12);
    level.sectors[0].layers[0].hasEdgeBytes = true;
    level.sectors[0].layers[0].triangles[1].edgeByte = 0x21;
    level.sectors[1].layers[0].hasAreas = true;
    level.sectors[1].layers[0].triangles[0].area = 0;
    level.areas = {{200.5f, 600, -12, 7}};
    // The first link leads out of its own sector, to sector 1, layer 0, triangle 1. The second
    // holds the no-triangle value, so a used and an empty link are both written.
    level.sectors[0].layers[1].triangles[1].links = {levelfile::MakeTriangleId(1, 0, 1, true), levelfile::kNoTriangle};
    levelfile::KdBuildOptions kd;
    // The three squares alone bring six triangles, more than the three a leaf may hold, so the
    // builder has cause to split. The tree is built last because its leaves list the triangles
    // added above.
    kd.maxLeafTriangles = 3;
    levelfile::BuildKdTree(level, kd);
    return level;
}

TEST(LevelFileWriter, PythonWriterWritesTheSameBytes) {
    struct Case {
        const char* what;
        Level level;
        levelfile::WriteOptions options;
    };
    Level withNeighbours = Small();
    levelfile::FindNeighbours(withNeighbours);
    std::vector<Case> cases;
    cases.push_back({"a small level", withNeighbours, {}});
    cases.push_back({"capacity hints", withNeighbours, {1000, 3, 0}});
    cases.push_back({"a generated city", leveltest::City(4, 1500, 3), {}});
    for (const Case& c : cases) {
        const std::vector<uint8_t> cpp = leveltest::Bytes(c.level, c.options);
        // The same options go to the JSON and to the C++ writer; a hint given to one side alone
        // would show up as a byte difference.
        EXPECT_EQ(PythonBytes(levelfile::ToJson(c.level, c.options)), cpp) << c.what;
    }
    // The Python writer finds the neighbours itself from the level without them.
    std::string json = levelfile::ToJson(Small(), {});
    // Position 1 is just behind the opening brace, so the new member comes first and its trailing
    // comma joins it to the members already there.
    json.insert(1, "\"findNeighbours\":true,");
    EXPECT_EQ(PythonBytes(json), leveltest::Bytes(withNeighbours));
    // Noise only changes the ignored fields: the reader sees the same level (PhysicMgr tests);
    // the bytes differ exactly where they lie.
    const std::vector<uint8_t> quiet = leveltest::Bytes(withNeighbours);
    const std::vector<uint8_t> noisy = leveltest::Bytes(withNeighbours, {-1, -1, 5});
    // Asserted rather than expected, since the loop below indexes both vectors up to the length of
    // the quiet one.
    ASSERT_EQ(quiet.size(), noisy.size());
    size_t differing = 0;
    for (size_t i = 0; i < quiet.size(); ++i) differing += quiet[i] != noisy[i];
    EXPECT_GT(differing, 8u);
    // At most 2 * 8 * 4 = 64 bytes may differ. The check is a range because a noisy byte can
    // happen to equal the quiet one.
    EXPECT_LE(differing, 2 * 8 * 4u);
}

TEST(LevelFileWriter, NeighboursFromSharedEdges) {
    Level level;
    Builder b(level);
    b.Sector();
    const auto road = b.Square(levelfile::kRoad, 0, 0, 400, 400, 0);
    const auto walk = b.Square(levelfile::kSidewalk, 400, 0, 800, 400, 0);
    b.Sector();
    const auto next = b.Square(levelfile::kRoad, 0, 400, 400, 800, 0);
    const auto higher = b.Square(levelfile::kPark, 0, -400, 400, 0, 5);   // no shared heights
    levelfile::FindNeighbours(level);
    // The result of Find is dereferenced unchecked, so pass only ids of triangles that exist, such
    // as those Square returned.
    auto n = [&](uint32_t id) { return level.Find(id)->neighbour; };
    // Square corners a b c d: first (a, b, c), second (a, c, d).
    const int32_t none = -1;
    EXPECT_EQ(n(road.first)[0], none);                      // a-b: below is the raised park
    // Slot k holds the neighbour across the edge from corner k to the next corner. The road's b-c
    // runs from (400, 0) to (400, 400) and the sidewalk's d-a from (400, 400) to (400, 0): the
    // same edge, walked the other way.
    EXPECT_EQ(n(road.first)[1], int32_t(walk.second));      // b-c against the sidewalk's d-a
    EXPECT_EQ(n(road.first)[2], int32_t(road.second));      // c-a, the diagonal
    EXPECT_EQ(n(road.second)[0], int32_t(road.first));
    EXPECT_EQ(n(road.second)[1], int32_t(next.first));      // c-d against the next sector's a-b
    EXPECT_EQ(n(road.second)[2], none);
    // The links are checked from the far side too, as a neighbour has to be entered in both
    // triangles.
    EXPECT_EQ(n(walk.second)[2], int32_t(road.first));
    EXPECT_EQ(n(next.first)[0], int32_t(road.second));
    for (int k = 0; k < 3; ++k) EXPECT_NE(n(higher.first)[k], int32_t(road.first));
    // Only sectors 0 and 1 exist, so an id in sector 2 gives null.
    EXPECT_EQ(level.Find(levelfile::MakeTriangleId(2, 0, 0)), nullptr);
}

// Works out each node's region from the splits above it, then compares each leaf with a plain
// search over the whole level. The expected lists do not depend on how the builder distributes
// triangles.
TEST(LevelFileWriter, KdLeavesListEveryTriangleTheirRegionTouches) {
    const Level level = leveltest::City(8, 3000, 4);
    ASSERT_GT(level.kd.size(), 1u);
    struct Region {
        // The root has no bounds of its own, so it starts with limits far outside the level and
        // each split narrows one of them.
        float lo[3] = {-1e30f, -1e30f, -1e30f}, hi[3] = {1e30f, 1e30f, 1e30f};
    };
    std::vector<Region> regions(level.kd.size());
    std::vector<bool> inner(level.kd.size(), false);
    size_t listed = 0;
    for (size_t i = 0; i < level.kd.size(); ++i) {
        const levelfile::KdNode& node = level.kd[i];
        if (node.parent < 0) {
            EXPECT_EQ(i, 0u);
            continue;
        }
        // A child copies its parent's region in this same pass, so the parent's must already be
        // finished. The assert also keeps the index below in range.
        ASSERT_LT(size_t(node.parent), i) << "parents precede their children";
        const levelfile::KdNode& parent = level.kd[size_t(node.parent)];
        EXPECT_LT(parent.axis, 2) << "splits on x and y only";
        EXPECT_TRUE(parent.ids.empty());
        inner[size_t(node.parent)] = true;
        // The child takes over the whole parent region and then moves one bound to the split. With
        // a split at x = 200, a child with side set gets hi[0] = 200 and the other gets lo[0] =
        // 200.
        regions[i] = regions[size_t(node.parent)];
        (node.side ? regions[i].hi : regions[i].lo)[parent.axis] = parent.split;
    }
    for (size_t i = 0; i < level.kd.size(); ++i) {
        if (inner[i]) continue;
        const Region& r = regions[i];
        // Filled in ascending sector, layer and triangle order. The vectors are compared element
        // by element, so a leaf has to list its ids in that order as well.
        std::vector<uint32_t> want;
        for (uint32_t s = 0; s < level.sectors.size(); ++s)
            for (uint32_t l = 0; l < level.sectors[s].layers.size(); ++l)
                for (uint32_t t = 0; t < level.sectors[s].layers[l].triangles.size(); ++t) {
                    float c[3][3];
                    level.Corners(s, level.sectors[s].layers[l].triangles[t], c);
                    bool touches = true;
                    for (int a = 0; a < 2; ++a) {
                        // The test uses the triangle's bounding box in x and y, not its exact
                        // shape, and both comparisons include equality. A triangle that ends
                        // exactly on a split therefore belongs to the leaves on both sides.
                        const float lo = std::min({c[0][a], c[1][a], c[2][a]}), hi = std::max({c[0][a], c[1][a], c[2][a]});
                        touches = touches && lo <= r.hi[a] && hi >= r.lo[a];
                    }
                    if (touches) want.push_back(levelfile::MakeTriangleId(s, l, t));
                }
        EXPECT_EQ(level.kd[i].ids, want) << "leaf " << i;
        listed += level.kd[i].ids.size();
    }
    // A triangle crossing a split is listed in more than one leaf, so the sum may exceed the
    // triangle count but must not fall below it.
    EXPECT_GE(listed, level.TriangleCount());
}

TEST(LevelFileWriter, CountsBeyondTheirFieldsAreRefused) {
    Level level;
    level.sectors.resize(1);
    // 70000 is above 65535, the largest value a 16-bit count can hold, so the writer must return
    // false instead of writing a wrapped number.
    level.sectors[0].vertices.resize(70000);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(levelfile::WriteLevel(level, {}, bytes, &error));
    EXPECT_NE(error.find("65535 vertices"), std::string::npos) << error;
    kztest::TempDir dir;
    EXPECT_FALSE(levelfile::SaveFile(dir.file("no/such/folder/x.bin"), {1, 2}, &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    ASSERT_TRUE(levelfile::SaveFile(dir.file("x.bin"), {1, 2}, &error)) << error;
    EXPECT_EQ(kztest::readFile(dir.file("x.bin")), (std::vector<uint8_t>{1, 2}));
}

} // namespace
