// The maps, the minimap and the GPS: the map conversions and the main map, the minimap's zoom,
// rim and markers, the GPS routes on writer-made navigation levels, the path filter and the
// ribbon mesh.
#include "Game/HUD/GPS.h"
#include "Game/HUD/MapView.h"
#include "Game/HUD/Minimap.h"

#include "Core/StandInCalls.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/Player.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "HudKit.h"
#include "../../DeviceApplication.h"
#include "../Vehicles/VehicleKit.h"
#include "../World/LevelTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using quarra::vector3d;

namespace {

// Map textures of the test's sizes (no texture object).
void UseMapSizes(const std::map<std::string, int>& sizes) {
    // The lambda holds its own copy of the sizes, so it stays valid after the caller's temporary
    // map is gone. A name that isn't listed reports 0 by 0, which stands for a texture that failed
    // to load.
    MapView::SetTextureSource([sizes](const std::string& name, int32_t& w, int32_t& h) {
        auto it = sizes.find(name);
        w = h = it == sizes.end() ? 0 : it->second;
        return quarra::RefPtr<quarra::ITexture>();
    });
}

// Takes the maxima before the minima, while the MapTexture bounds further down start with the
// minima. With flag 0 the preset becomes the main map when it is loaded; with flag 1 it converts
// through the main map of the last preset loaded with flag 0.
WorldPreset Preset(uint8_t flag, int maxX, int maxY, int minX, int minY, const char* texture) {
    WorldPreset p;
    p.usesMainMap = flag;
    p.bounds[0] = maxX;
    p.bounds[1] = maxY;
    p.bounds[2] = minX;
    p.bounds[3] = minY;
    p.mapTexture = texture;
    return p;
}

// MapView keeps its loaded maps and its texture source in static state, so both are set before a
// test and dropped after it. Otherwise an index loaded by one test would keep its map in the next.
class MapViewTest : public testing::Test {
protected:
    void SetUp() override {
        MapView::Clear();
        UseMapSizes({{"city.png", 1024}, {"area.png", 256}, {"east.png", 2048}});
    }
    void TearDown() override {
        MapView::Clear();
        MapView::SetTextureSource(nullptr);
    }
};

} // namespace

TEST_F(MapViewTest, ConversionsFollowTheMainMapOfTheLastPresetWithoutTheFlag) {
    // Steps: a preset loaded (index >= 0) or none, then a conversion on a preset's map.
    struct Step {
        const char* what;
        int load;
        WorldPreset preset;
        int map;
        bool toMap;
        int x, y;
        int wantX, wantY;
    };
    // 1024 texels over 102400 units: 100 units a texel, the origin at texel 512.
    const WorldPreset city = Preset(0, 51200, 51200, -51200, -51200, "city.png");
    // Its own 256 texels over 1000 units would put world x 0 at pixel 128. The expected 512 can
    // therefore only come from the city's values.
    const WorldPreset area = Preset(1, 500, 500, -500, -500, "area.png");
    // 2048 texels over 40000 units, with x starting at 0 and y 0 halfway down. World (20000, 0) is
    // thus the centre pixel (1024, 1024), and world (0, 0) is pixel (0, 1024).
    const WorldPreset east = Preset(0, 40000, 20000, 0, -20000, "east.png");
    // The steps build on each other through MapView's state and must stay in this order. World (0,
    // 0) on map 1 gives (0, 1024) because east was loaded just before; with the city still the
    // main map it would give (512, 512).
    const Step steps[] = {
        {"the origin is the centre pixel", 0, city, 0, true, 0, 0, 512, 512},
        {"y 0 gives 512, maxY gives 0", -1, {}, 0, true, 0, 51200, 512, 0},
        {"the far corner", -1, {}, 0, true, 51200, -51200, 1024, 1024},
        {"back from a pixel: exact for symmetric bounds", -1, {}, 0, false, 612, 412, 10000, 10000},
        {"a preset with the flag converts through the main map", 1, area, 1, true, 0, 51200, 512, 0},
        {"a second preset without the flag replaces the main values", 2, east, 2, true, 20000, 0, 1024, 1024},
        {"the flagged preset now converts through them", -1, {}, 1, true, 0, 0, 0, 1024},
        {"the first preset keeps its own", -1, {}, 0, true, 0, 0, 512, 512},
        {"back from a pixel: not the point it came from for unsymmetric bounds", -1, {}, 2, false, 1024, 1024, 10000, -10000},
    };
    for (const Step& s : steps) {
        if (s.load >= 0) MapView::LoadMapTexture(s.preset, s.load);
        MapTexture* m = MapView::GetMapTexture(s.map);
        ASSERT_NE(m, nullptr) << s.what;
        // Starting at -1 shows that the conversion wrote its results, since 0 is a valid answer.
        int32_t x = -1, y = -1;
        if (s.toMap)
            MapView::WorldToMap(m, s.x, s.y, x, y);
        else
            MapView::MapToWorld(m, s.x, s.y, x, y);
        EXPECT_EQ(x, s.wantX) << s.what;
        EXPECT_EQ(y, s.wantY) << s.what;
    }
    // Every pixel of the symmetric map goes back to the point it came from.
    for (int wx = -51200; wx <= 51200; wx += 3200)
        for (int wy = -51200; wy <= 51200; wy += 6400) {
            // The strides of 3200 and 6400 are multiples of the 100 units a texel covers, so each
            // point falls exactly on a pixel and no rounding enters the round trip.
            int32_t px, py, bx, by;
            MapView::WorldToMap(MapView::GetMapTexture(0), wx, wy, px, py);
            MapView::MapToWorld(MapView::GetMapTexture(0), px, py, bx, by);
            ASSERT_EQ(bx, wx);
            ASSERT_EQ(by, wy);
        }
    // Loading an index again keeps the first map; an index never loaded has none.
    MapView::LoadMapTexture(east, 0);
    // The east map is 2048 wide, so a width of 1024 shows that the city stayed at index 0.
    EXPECT_EQ(MapView::GetMapTexture(0)->width, 1024);
    EXPECT_EQ(MapView::GetMapTexture(5), nullptr);
}

TEST_F(MapViewTest, TheMapViewScrollsAThirdPastTheLeftEdgeAtMost) {
    // The limits are fractions of the screen, so the test needs a fixed size: 960 / 3 = 320 past
    // the left edge, 960 / 9 = 106 (truncated) past the right, 640 / 8 = 80 past the top and
    // bottom.
    gametest::DeviceApplication app(0, 960, 640);
    int32_t w = 0, h = 0;
    Application::GetRenderTargetSize(w, h);
    ASSERT_EQ(w, 960);
    ASSERT_EQ(h, 640);
    MapView::LoadMapTexture(Preset(0, 51200, 51200, -51200, -51200, "city.png"), 2);
    MapView::Reset(MapView::GetMapTexture(2));
    // CentreOn writes the visible rectangle into the map that was given to Reset, so this one
    // pointer shows the result of each case.
    const MapTexture* m = MapView::GetMapTexture(2);
    struct Case {
        const char* what;
        float x, y;
        int x0, y0;
    };
    // At 100 units a texel, world x 51200 is texel 1024. The right edge case starts at 106 + 1024
    // - 960 = 170 and ends at 1130, which is 106 texels past the map. The rectangle keeps the
    // screen's full size there; it is shifted, not clipped.
    const Case cases[] = {
        {"the centre", 0, 0, 512 - 480, 512 - 320},
        {"the left edge: a third of the screen past it", -51200, 0, -320, 512 - 320},
        {"the right edge: a ninth past it", 51200, 0, 106 + 1024 - 960, 512 - 320},
        {"the top edge: an eighth past it", 0, 51200, 512 - 480, -80},
        {"the bottom edge: an eighth past it", 0, -51200, 512 - 480, 80 + 1024 - 640},
    };
    for (const Case& c : cases) {
        MapView::CentreOn(c.x, c.y);
        EXPECT_EQ(m->source[0], c.x0) << c.what;
        EXPECT_EQ(m->source[1], c.y0) << c.what;
        EXPECT_EQ(m->source[2] - m->source[0], 960) << c.what;
        EXPECT_EQ(m->source[3] - m->source[1], 640) << c.what;
        EXPECT_EQ(m->zoom, 1.0f) << c.what;
    }
}

TEST_F(MapViewTest, AMapWithoutItsTextureAnswersTheOriginAndTakesNoWaypoint) {
    // The texture failed to load: size 0. Nothing divides by it.
    MapView::LoadMapTexture(Preset(0, 51200, 51200, -51200, -51200, "missing.png"), 0);
    MapView::LoadMapTexture(Preset(1, 500, 500, -500, -500, "area.png"), 1);
    // Map 1 has a good texture of its own, but its flag sends it through map 0, whose size is 0.
    // It must therefore give the origin as well.
    for (int map : {0, 1}) {
        int32_t x = -1, y = -1;
        MapView::WorldToMap(MapView::GetMapTexture(map), 100, 100, x, y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        x = y = -1;
        MapView::MapToWorld(MapView::GetMapTexture(map), 100, 100, x, y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
    }
    GPS* gps = GPS::GetInstance();
    gps->Reset();
    gps->SetMapTexture(MapView::GetMapTexture(0));
    EXPECT_FALSE(gps->SetWaypointFromMap(10, 10));
    EXPECT_FALSE(gps->PlayerRoute().active);
    MapView::GetMapTexture(0)->Draw();
    // The GPS is a singleton that works on the map through this pointer, and TearDown clears the
    // maps, so the pointer is dropped first.
    gps->SetMapTexture(nullptr);
}

// --- the ribbon ---------------------------------------------------------------------------------

namespace {

// A map of 1024 texels over (0, 0)-(1024, 1024) world units: a world unit is a texel, and the
// map's y runs down (pixel y = 1024 - world y).
MapTexture UnitMap() {
    MapTexture m;
    m.width = m.height = 1024;
    // Minimum x and y come first, then maximum x and y; the last two repeat the minimum, as in the
    // other maps of these tests.
    const float b[6] = {0, 0, 1024, 1024, 0, 0};
    std::copy(b, b + 6, m.bounds);
    m.texelsPerUnit = m.unitsPerTexel = 1.0f;
    return m;
}

// Gives the pixel of a world point on UnitMap, worked out apart from the code under test: world
// (100, 100) is pixel (100, 924).
vector3d Pixel(float x, float y) {
    return vector3d(x, 1024.0f - y, 0.0f);
}

} // namespace

// Checks the ribbon's vertex and index counts, then its limits, then the exact layout of the first
// cross-section. The mesh has three lanes side by side, a coloured one between two that fade out.
TEST(GPSRibbon, TheMeshOfTwoThreeAndBentRoutes) {
    const MapTexture map = UnitMap();
    const quarra::color c(255, 180, 30, 255);
    const float w = 1.5f;
    struct Case {
        const char* what;
        std::vector<vector3d> points;
        size_t vertices, indices;
    };
    // The two ends have 4 vertices each and an interior point has 6, so n points give 6n - 4. A
    // segment takes 18 indices (three lanes of two triangles) and a joint 9, which gives 18(n - 1)
    // + 9(n - 2). Five points: 26 vertices and 72 + 27 = 99 indices.
    const Case cases[] = {
        {"two points", {{100, 100, 0}, {300, 100, 0}}, 8, 18},
        {"three points", {{100, 100, 0}, {300, 100, 0}, {300, 300, 0}}, 14, 45},
        {"five points", {{100, 100, 0}, {300, 100, 0}, {300, 300, 0}, {100, 300, 0}, {100, 500, 0}}, 26, 99},
        {"one point: nothing", {{100, 100, 0}}, 0, 0},
    };
    for (const Case& k : cases) {
        std::vector<vector3d> V;
        std::vector<quarra::color> C;
        std::vector<uint16_t> I;
        GPSRoute::CreateGeometry(&map, k.points, w, c, V, C, I);
        EXPECT_EQ(V.size(), k.vertices) << k.what;
        EXPECT_EQ(C.size(), k.vertices) << k.what;
        EXPECT_EQ(I.size(), k.indices) << k.what;
        for (uint16_t i : I) ASSERT_LT(i, V.size()) << k.what;
        // The outer lanes fade to nothing, the inner ones carry the colour.
        for (size_t v = 0; v < C.size(); ++v) EXPECT_TRUE(C[v] == c || C[v] == quarra::color(c.R, c.G, c.B, 0)) << k.what;
    }
    // No map: nothing. 16-bit indices reach 10,923 points; a longer route gets no mesh rather
    // than indices that wrap.
    std::vector<vector3d> V;
    // These vectors are reused by the calls below without being emptied, so the checks also show
    // that CreateGeometry replaces what an earlier call left in them.
    std::vector<quarra::color> C;
    std::vector<uint16_t> I;
    GPSRoute::CreateGeometry(nullptr, cases[0].points, w, c, V, C, I);
    EXPECT_TRUE(V.empty() && I.empty());
    std::vector<vector3d> zigzag;
    // The alternating x keeps neighbouring points apart and makes the line bend, so the large mesh
    // consists of real segments and joints.
    for (int i = 0; i < 10924; ++i) zigzag.emplace_back(float(i % 2 ? 110 : 100), float(100 + i % 700), 0.0f);
    GPSRoute::CreateGeometry(&map, std::vector<vector3d>(zigzag.begin(), zigzag.end() - 1), w, c, V, C, I);
    // 10923 points give 65534 vertices, the last at index 65533, which fits in 16 bits. One point
    // more gives 65540 vertices, and the highest index, 65539, would wrap.
    EXPECT_EQ(V.size(), 6u * 10923 - 4);
    EXPECT_EQ(*std::max_element(I.begin(), I.end()), 6 * 10923 - 5);
    GPSRoute::CreateGeometry(&map, zigzag, w, c, V, C, I);
    EXPECT_TRUE(V.empty() && I.empty());

    // The first cross-section of a route along +x in the world: the map's y runs down, the
    // left normal points down the map; lanes at -(w + 1), -w, +w, +(w + 1).
    GPSRoute::CreateGeometry(&map, cases[0].points, w, c, V, C, I);
    // The start is pixel (100, 924). With w = 1.5 the four lanes lie at y 921.5, 922.5, 925.5 and
    // 926.5.
    const vector3d p = Pixel(100, 100), n(0, 1, 0);
    const vector3d first[4] = {p - n * (w + 1), p - n * w, p + n * w, p + n * (w + 1)};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(V[size_t(k)], first[k]) << k;
    EXPECT_EQ(C[0].A, 0);
    EXPECT_EQ(C[1], c);
    EXPECT_EQ(C[2], c);
    EXPECT_EQ(C[3].A, 0);
    // Vertices 0 to 3 are the first cross-section and 4 to 7 the second. Each lane between them is
    // two triangles: the first lane is (4, 0, 5) and (5, 0, 1).
    const uint16_t stitched[18] = {4, 0, 5, 5, 0, 1, 5, 1, 6, 6, 1, 2, 6, 2, 7, 7, 2, 3};
    EXPECT_EQ(I, std::vector<uint16_t>(stitched, stitched + 18));
}

// Covers the two interior points where a turn has no ordinary miter: one without any change of
// direction and one that goes straight back.
TEST(GPSRibbon, StraightAndReversingInteriorPoints) {
    const MapTexture map = UnitMap();
    const quarra::color c(255, 180, 30, 255);
    const float w = 1.5f;
    struct Case {
        const char* what;
        std::vector<vector3d> points;
        // Interior vertices (4..9) that lie on the point itself.
        int onPoint;
    };
    const Case cases[] = {
        {"straight: the turn >= 0 layout with the miter the normal", {{100, 100, 0}, {200, 100, 0}, {300, 100, 0}}, 0},
        {"a reversal: the miter stays zero", {{100, 100, 0}, {200, 100, 0}, {100, 100, 0}}, 2},
    };
    for (const Case& k : cases) {
        std::vector<vector3d> V;
        std::vector<quarra::color> C;
        std::vector<uint16_t> I;
        GPSRoute::CreateGeometry(&map, k.points, w, c, V, C, I);
        // Of the 14 vertices the first end takes 0 to 3, the interior point 4 to 9 and the last
        // end 10 to 13. That is why the loop below runs from 4 up to 10.
        ASSERT_EQ(V.size(), 14u) << k.what;
        const vector3d p = Pixel(k.points[1].X, k.points[1].Y);
        int on = 0;
        // On a reversal the miter is zero, so the two vertices that are offset along it fall on
        // the point itself. The other four still use the segments' normals.
        for (size_t v = 4; v < 10; ++v) on += V[v] == p;
        EXPECT_EQ(on, k.onPoint) << k.what;
    }
    // The straight point: p - (w+1) n, p - w n twice (incoming and outgoing alike), then p + w m
    // and p + (w+1) m with m = n: the turn >= 0 layout, colours 0, c, 0, c, c, 0.
    std::vector<vector3d> V;
    std::vector<quarra::color> C;
    std::vector<uint16_t> I;
    GPSRoute::CreateGeometry(&map, cases[0].points, w, c, V, C, I);
    const vector3d p = Pixel(200, 100), n(0, 1, 0);
    const vector3d want[6] = {p - n * (w + 1), p - n * w, p - n * (w + 1), p - n * w, p + n * w, p + n * (w + 1)};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(V[size_t(4 + k)], want[k]) << k;
    const uint8_t alpha[6] = {0, 255, 0, 255, 255, 0};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(C[size_t(4 + k)].A, alpha[k]) << k;
    // The joint of a turn >= 0 point: both triangles of lanes 0-1, the first of lanes 1-2.
    const uint16_t joint[9] = {6, 4, 7, 7, 4, 5, 7, 5, 8};
    // The first segment takes indices 0 to 17, so the joint starts at 18. On this straight point
    // vertex 4 equals 6 and 5 equals 7, so the three joint triangles have no area. They are still
    // written, which keeps the index count independent of the angle.
    EXPECT_EQ(std::vector<uint16_t>(I.begin() + 18, I.begin() + 27), std::vector<uint16_t>(joint, joint + 9));
}

// --- the path filter ----------------------------------------------------------------------------

TEST(GPSFilter, TheFilterOnPlainPaths) {
    // The filter takes the path from the destination's end, so the first point is the one nearest
    // the place to reach.
    struct Case {
        const char* what;
        std::vector<vector3d> points;
        vector3d destination;
        std::vector<vector3d> want;
    };
    // Except for the trim case and the single point, the destination is the first point, so
    // trimming there changes nothing and the other rules show alone. In the overlap case, 0 to
    // 8000 and 4000 to 20000 share 4000 to 8000, so the detour between them goes and 0, 4000,
    // 20000 remain. In the next case the segments end at 8000 and start at 12000, so nothing is
    // cut.
    const Case cases[] = {
        {"parallel streets far apart keep every point between them",
         {{0, 0, 0}, {10000, 0, 0}, {10000, 5000, 0}, {0, 5000, 0}, {0, 10000, 0}, {10000, 10000, 0}},
         {0, 0, 0},
         {{0, 0, 0}, {10000, 0, 0}, {10000, 5000, 0}, {0, 5000, 0}, {0, 10000, 0}, {10000, 10000, 0}}},
        {"parallel segments on one line that overlap are cut",
         {{0, 0, 0}, {8000, 0, 0}, {8000, 4000, 0}, {4000, 4000, 0}, {4000, 0, 0}, {20000, 0, 0}},
         {0, 0, 0},
         {{0, 0, 0}, {4000, 0, 0}, {20000, 0, 0}}},
        {"parallel segments on one line apart are kept",
         {{0, 0, 0}, {8000, 0, 0}, {8000, 4000, 0}, {12000, 4000, 0}, {12000, 0, 0}, {20000, 0, 0}},
         {0, 0, 0},
         {{0, 0, 0}, {8000, 0, 0}, {8000, 4000, 0}, {12000, 4000, 0}, {12000, 0, 0}, {20000, 0, 0}}},
        {"crossing segments cut the loop between them",
         {{0, 0, 0}, {10000, 0, 0}, {10000, 5000, 0}, {5000, 5000, 0}, {5000, -5000, 0}, {0, -8000, 0}},
         {0, 0, 0},
         {{0, 0, 0}, {5000, 5000, 0}, {5000, -5000, 0}, {0, -8000, 0}}},
        {"the point closest to the destination on segment 1 starts the path, then P1",
         {{0, 0, 0}, {10000, 0, 0}, {10000, 10000, 0}, {20000, 10000, 0}},
         {11000, 5000, 0},
         {{10000, 5000, 0}, {10000, 0, 0}, {10000, 10000, 0}, {20000, 10000, 0}}},
        {"close points merge into their midpoint",
         {{0, 0, 0}, {10000, 0, 0}, {10400, 0, 0}, {20000, 0, 0}},
         {0, 0, 0},
         {{0, 0, 0}, {10200, 0, 0}, {20000, 0, 0}}},
        {"a spike is removed",
         {{0, 0, 0}, {10000, 0, 0}, {2000, 1500, 0}, {2000, 20000, 0}},
         {0, 0, 0},
         {{0, 0, 0}, {2000, 1500, 0}, {2000, 20000, 0}}},
        {"exact duplicates go", {{0, 0, 0}, {0, 0, 0}}, {0, 0, 0}, {{0, 0, 0}}},
        {"one point is kept", {{5, 5, 0}}, {0, 0, 0}, {{5, 5, 0}}},
    };
    for (const Case& k : cases) {
        // FilterPath changes the vector in place, so it works on a copy and the case table stays
        // as written.
        std::vector<vector3d> p = k.points;
        GPSRoute::FilterPath(k.destination, p);
        EXPECT_EQ(p, k.want) << k.what;
    }
}

// Checks both results of the search: the closest point, held within the ends of a segment, and the
// index of the vertex where that segment starts.
TEST(GPSFilter, ClosestPointsOnAPath) {
    const std::vector<vector3d> path = {{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}};
    struct Case {
        const char* what;
        vector3d p;
        int index;
        vector3d at;
    };
    // For (1500, -500) the corner (1000, 0) is the closest point of both segments, and the index
    // is that of the later one, 1. Past the end the index is 2, the last vertex, where no segment
    // starts, so a caller can't assume that a point follows the index.
    const Case cases[] = {
        {"on the first segment", {500, 300, 0}, 0, {500, 0, 0}},
        {"before the start: the first vertex", {-500, -10, 0}, 0, {0, 0, 0}},
        {"beyond the corner: its vertex, the next segment's index", {1500, -500, 0}, 1, {1000, 0, 0}},
        {"on the second segment", {1200, 600, 0}, 1, {1000, 600, 0}},
        {"past the end: the last vertex", {1000, 2000, 0}, 2, {1000, 1000, 0}},
    };
    for (const Case& k : cases) {
        vector3d at;
        EXPECT_EQ(GPSRoute::ClosestPointOnPath(k.p, path, at), k.index) << k.what;
        EXPECT_EQ(at, k.at) << k.what;
    }
    // Starting at (1, 1, 1) shows that an empty path resets the point as well as returning -1.
    vector3d at(1, 1, 1);
    EXPECT_EQ(GPSRoute::ClosestPointOnPath({5, 5, 0}, {}, at), -1);
    EXPECT_EQ(at, vector3d());
}

// --- the routes on a navigation level -----------------------------------------------------------

namespace {

// The time in milliseconds that the GPS reads. It moves only when Frame adds to it, so the limit
// of one reattachment a second can be tested to the millisecond.
uint32_t g_gpsClock = 0;
uint32_t GpsClock() {
    return g_gpsClock;
}

// A road of 1000-unit squares from x 0 to 40000 (y 0 to 1000), a park square at each end,
// water beyond the far park, and the player in a car on it.
class GPSRoutes : public hudtest::HudTest {
protected:
    // The level is written, read into mgr_ and given a map before the car and the player are made.
    // The GPS is then reset, so that it starts without routes from an earlier test.
    void SetUp() override {
        HudTest::SetUp();
        levelfile::Level level;
        leveltest::Builder b(level);
        b.Sector();
        b.Square(levelfile::kPark, -2000, 0, 0, 1000, 0);
        // Forty squares that share their edges, so that FindNeighbours can join them into one
        // strip.
        for (int x = 0; x < 40000; x += 1000) b.Square(levelfile::kRoad, x, 0, x + 1000, 1000, 0);
        b.Square(levelfile::kPark, 40000, 0, 42000, 1000, 0);
        b.Square(levelfile::kWater, 42000, 0, 44000, 1000, 0);
        // Neighbours and tree are worked out from the squares, so both steps come after the last
        // square and before the level is read.
        levelfile::FindNeighbours(level);
        levelfile::BuildKdTree(level);
        ASSERT_TRUE(leveltest::Read(mgr_, level));

        map_.width = map_.height = 1024;
        const float bounds[6] = {-2000, -20000, 44000, 21000, -2000, -20000};
        std::copy(bounds, bounds + 6, map_.bounds);
        // The map is 46000 units wide, from -2000 to 44000, over 1024 texels.
        map_.texelsPerUnit = 1024.0f / 46000.0f;

        car_.name = "car";
        // Kind 4 makes the vehicle a car for the GPS; the first route test switches it to 6 for a
        // boat.
        carType_.kind = 4;
        carType_.isVehicle = true;
        car_.metaType = &carType_;
        car_.sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
        car_.physicAttributes = new PhysicAttributes(1, nullptr, false);
        player_ = std::make_unique<Player>(false);
        player_->name = "hero";
        player_->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
        // MoveTo writes through this pointer for the player as well as for the car, so a null one
        // has to stop the test here.
        ASSERT_NE(player_->physicAttributes, nullptr);
        player_->makeCurrent();

        g_gpsClock = 1000;
        GPS::SetClock(&GpsClock);
        gps_ = GPS::GetInstance();
        gps_->Reset();
        gps_->SetMapTexture(&map_);
        TakeStandInCalls();
    }
    // Player and car are unlinked first, while both exist. The GPS then lets go of map_, a member
    // of this fixture, before the fixture is destroyed. The car's physics object was allocated in
    // SetUp and is deleted by hand here.
    void TearDown() override {
        Walk();
        gps_->Reset();
        gps_->SetMapTexture(nullptr);
        GPS::SetClock(nullptr);
        player_.reset();
        delete car_.physicAttributes;
        car_.physicAttributes = nullptr;
        HudTest::TearDown();
    }
    // Puts the player in the car by pointer and flags alone: no seat is filled and no callback
    // runs. Both flags are set here, and Walk clears the same two.
    void Drive() {
        player_->m_currentVehicle = &car_;
        player_->m_stateFlags |= Character::kStateSeated | Character::kStateWantToDrive;
    }
    void Walk() {
        player_->m_currentVehicle = nullptr;
        player_->m_stateFlags &= ~(Character::kStateSeated | Character::kStateWantToDrive);
    }
    // Puts the car (and the player) at a place and onto its triangle.
    void MoveTo(float x, float y) {
        // The triangle is looked up from 100 units above the ground and stored in the first
        // physics part, because the route tests need to know which square an object stands on.
        // Moving the node alone would leave the old triangle in place.
        for (LevelObject* o : {static_cast<LevelObject*>(&car_), static_cast<LevelObject*>(player_.get())}) {
            o->sceneNode->setPosition(vector3d(x, y, 0));
            o->sceneNode->updateAbsoluteTransformation(false);
            uint32_t id = kNoTriangle;
            float height = kNoHeightYet;
            mgr_.GetTriangleFromPos(id, vector3d(x, y, 100), height);
            o->physicAttributes->parts[0].triangle = id;
        }
    }
    // The clock moves before the update, so the GPS sees the new time in this same call. The false
    // makes it an ordinary update; tests that need a forced one call Update themselves with true.
    void Frame(uint32_t ms = 16) {
        g_gpsClock += ms;
        gps_->Update(car_.GetPosition(), false);
    }

    // Declared before scoped_, which refers to it, so that it is destroyed after it.
    PhysicMgr mgr_;
    leveltest::ScopedInstance scoped_{mgr_};
    MapTexture map_;
    MetaType carType_;
    TestVehicle car_;
    std::unique_ptr<Player> player_;
    GPS* gps_ = nullptr;
};

} // namespace

TEST_F(GPSRoutes, DestinationsOnFootOffTheMeshAndOnTheExcludedLayer) {
    GPSRoute& route = gps_->MissionRoute();
    struct Case {
        const char* what;
        vector3d destination;
        bool active;
    };
    const Case cases[] = {
        {"on the road", {30500, 500, 0}, true},
        {"off the mesh", {30500, 9000, 0}, false},
        {"on the excluded layer (water)", {43000, 500, 0}, false},
    };
    MoveTo(500, 500);
    for (const Case& c : cases) {
        // Without this the next waypoint would be a second destination, and two destinations
        // switch the route off.
        gps_->ClearDestinations();
        gps_->AddMissionWaypoint(c.destination);
        EXPECT_EQ(route.active != 0, c.active) << c.what;
        EXPECT_TRUE(route.points.empty()) << c.what << ": nothing is computed on foot";
    }
    // On foot: active, nothing computed; in the car the forced update computes the route.
    gps_->ClearDestinations();
    ASSERT_TRUE(gps_->AddMissionWaypoint({30500, 500, 0}));
    Frame();
    EXPECT_TRUE(route.points.empty());
    Drive();
    gps_->Update(car_.GetPosition(), true);
    // The points run from the destination back to the car, so front() is the far end and back() is
    // the end that follows the car.
    ASSERT_GE(route.points.size(), 2u);
    EXPECT_NEAR(route.points.front().X, 30500, 500.0f) << "the route runs from the destination";
    EXPECT_LT(route.points.back().X, 3000) << "to the car";
    EXPECT_FALSE(route.indices.empty());
    // The road is straight along x, so the route's length is the difference in x between its ends.
    EXPECT_NEAR(gps_->GetMissionRouteLength(), route.points.front().X - route.points.back().X, 1.0f);
    // A car the level placed is on no triangle before its first drive: taken with the route
    // waiting (set on foot), it is put onto the ground and the route runs from it.
    Walk();
    car_.physicAttributes->parts[0].triangle = kNoTriangle;
    // Emptied by hand, so that points found afterwards must come from the update below.
    route.points.clear();
    Drive();
    gps_->Update(car_.GetPosition(), true);
    EXPECT_NE(car_.physicAttributes->parts[0].triangle, kNoTriangle);
    EXPECT_GE(route.points.size(), 2u) << "routed from the car taken";
    // In a boat nothing more is computed.
    carType_.kind = 6;
    route.points.clear();
    gps_->Update(car_.GetPosition(), true);
    EXPECT_TRUE(route.points.empty());
    carType_.kind = 4;
}

TEST_F(GPSRoutes, OffRoadEndsAreTrimmedToTheRoad) {
    Drive();
    // The car stands in the park square from -2000 to 0 and the destination lies in the one from
    // 40000 to 42000. Both ends are thus off the road and have to be cut back to it.
    MoveTo(-1500, 500);
    ASSERT_TRUE(gps_->AddMissionWaypoint({41500, 500, 0}));
    const std::vector<vector3d>& points = gps_->MissionRoute().points;
    ASSERT_GE(points.size(), 2u);
    for (const vector3d& p : points) {
        EXPECT_GE(p.X, 0.0f);
        EXPECT_LE(p.X, 40000.0f);
    }
}

// Follows one route through its life: reattached as the car moves, recomputed, given a new
// destination, switched off by a second waypoint and cleared on arrival. The parts share the clock
// and the count, so they depend on their order.
TEST_F(GPSRoutes, ReattachmentsRecomputesArrivalAndWaypoints) {
    Drive();
    MoveTo(500, 500);
    GPSRoute& route = gps_->MissionRoute();
    ASSERT_TRUE(gps_->AddMissionWaypoint({39500, 500, 0}));
    ASSERT_FALSE(route.points.empty());
    EXPECT_EQ(route.attachCount, 0);

    // Moves of 4000 units (beyond 3500) back and forth: one reattachment per second at most; six
    // reattachments, then a full recompute (count 1), then five.
    struct Move {
        uint32_t afterMs;
        float x;
        int count;
    };
    // The wait has to exceed 1000 ms. The 500 ms step comes too soon after the last reattachment
    // and leaves the count at 1; 600 ms more make 1100, and the count becomes 2. After 6 the
    // recompute counts as 1 and not 0, so the next one is due after five more moves, not six.
    const Move moves[] = {{0, 4500, 0},    {1, 4500, 1},    {500, 500, 1},   {600, 500, 2},  {1001, 4500, 3},
                          {1001, 500, 4},  {1001, 4500, 5}, {1001, 500, 6},  {1001, 4500, 1}, {1001, 500, 2},
                          {1001, 4500, 3}, {1001, 500, 4},  {1001, 4500, 5}, {1001, 500, 6},  {1001, 4500, 1}};
    int step = 0;
    for (const Move& m : moves) {
        MoveTo(m.x, 500);
        Frame(m.afterMs);
        EXPECT_EQ(route.attachCount, m.count) << "move " << step;
        EXPECT_TRUE(route.active) << "move " << step;
        EXPECT_GE(route.points.size(), 2u) << "move " << step;
        ++step;
    }
    // A new destination keeps the count.
    gps_->ClearDestinations();
    ASSERT_TRUE(gps_->AddMissionWaypoint({39000, 500, 0}));
    EXPECT_EQ(route.attachCount, 1);

    // A second waypoint switches the route off; removing one of the two does not switch it on.
    gps_->AddMissionWaypoint({20000, 500, 0});
    EXPECT_FALSE(route.active);
    EXPECT_EQ(gps_->GetDestinations().size(), 2u);
    // The position needn't match exactly: 20050 removes the waypoint at 20000.
    gps_->RemoveMissionWaypoint({20050, 500, 0});
    EXPECT_EQ(gps_->GetDestinations().size(), 1u);
    EXPECT_FALSE(route.active);
    gps_->RemoveMissionWaypoint({39000, 500, 0});
    EXPECT_TRUE(gps_->GetDestinations().empty());

    // Arriving within 3000 clears the route and the destination marker.
    ASSERT_TRUE(gps_->AddMissionWaypoint({30000, 500, 0}));
    MiniMap* minimap = GetHudMiniMap();
    ASSERT_NE(minimap, nullptr);
    const int32_t at[3] = {30000, 500, 0};
    // The marker is placed by hand with the glyph for destinations, so that its removal on arrival
    // can be seen.
    minimap->AddMarkerAt(at, GPS::kDestinationGlyph, 0);
    MoveTo(26500, 500);
    Frame(1001);
    EXPECT_TRUE(route.active) << "3500 away";
    // 2900 units from the destination at 30000, inside the 3000 that count as arrival.
    MoveTo(27100, 500);
    Frame(1001);
    EXPECT_FALSE(route.active);
    EXPECT_TRUE(route.points.empty());
    EXPECT_TRUE(minimap->GetMarkers().empty());
}

TEST_F(GPSRoutes, TheRibbonIsBuiltOnlyWhenTheRouteChanges) {
    Drive();
    MoveTo(500, 500);
    GPSRoute& route = gps_->MissionRoute();
    ASSERT_TRUE(gps_->AddMissionWaypoint({39500, 500, 0}));
    // Read after the waypoint is added, because that already builds the ribbon once. The checks
    // below count from here.
    const uint32_t built = route.geometryBuilds;
    // The last step is at 500 + 49 * 10 = 990, so the car is at most 490 units from where the
    // route was made, under the 600 that would change it.
    for (int i = 0; i < 50; ++i) {
        MoveTo(500.0f + float(i) * 10.0f, 500);
        Frame();
    }
    EXPECT_EQ(route.geometryBuilds, built) << "moves within 600 units change nothing";
    // 1300 units from the start is over the limit of 600 but under the 3500 that lead to a
    // reattachment, so the route is shortened and its mesh is built once more.
    MoveTo(1800, 500);
    Frame();
    EXPECT_EQ(route.geometryBuilds, built + 1) << "the driven part is cut";
    const vector3d end = route.points.back();
    EXPECT_GT(end.X, 1000.0f);
}

TEST_F(GPSRoutes, AttachPointsOnTheMiddleSegmentCutOnTheLastKeep) {
    Drive();
    GPSRoute& route = gps_->MissionRoute();
    MoveTo(10000, 500);
    // Adding a real waypoint gives the route its destination and makes it active. The loop then
    // replaces just its points.
    ASSERT_TRUE(gps_->AddMissionWaypoint({39500, 500, 0}));
    struct Case {
        const char* what;
        float carX;
        std::vector<float> kept;
        float end;
    };
    const Case cases[] = {
        {"the last segment keeps the whole route", 5000, {39500, 30000, 20000}, 5000},
        {"the middle segment cuts the route before it", 25000, {39500}, 25000},
    };
    for (const Case& c : cases) {
        // Written afresh in each case because AttachToPath changes the points. The destination is
        // first, so the last segment, 20000 to 10000, is the one nearest the car's end.
        route.points = {{39500, 500, 0}, {30000, 500, 0}, {20000, 500, 0}, {10000, 500, 0}};
        // The car needs a triangle at its new place as well as a position, since the piece that
        // joins it to the route is found on the mesh.
        MoveTo(c.carX, 500);
        route.AttachToPath(vector3d(c.carX, 500, 0));
        ASSERT_GE(route.points.size(), c.kept.size() + 1) << c.what;
        for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(route.points[i].X, c.kept[i]) << c.what << " " << i;
        EXPECT_NEAR(route.points.back().X, c.end, 1500.0f) << c.what;
        if (c.kept.size() == 1) {
            EXPECT_GT(route.points[1].X, 20000.0f) << c.what << ": 30000 and 20000 are gone";
        }
    }
}

// Checks how hiding for a mission and the player's own option work together, then sets a waypoint
// from a map pixel.
TEST_F(GPSRoutes, ActivationHidesOnlyTheMissionRoute) {
    struct Step {
        const char* what;
        // Call 1 is Activate and 0 is Deactivate. Setting 1 changes the option, which is kept in
        // automatic; setting 0 hides or shows the route for the time being. While automatic is
        // off, Activate(0) leaves the route hidden.
        int call, setting;
        bool missionVisible, automatic;
    };
    const Step steps[] = {
        {"hidden for a side mission", 0, 0, false, true},
        {"shown again", 1, 0, true, true},
        {"the option off", 0, 1, false, false},
        {"a side mission's end does not show it", 1, 0, false, false},
        {"the option on", 1, 1, true, true},
    };
    for (const Step& s : steps) {
        if (s.call)
            gps_->Activate(s.setting);
        else
            gps_->Deactivate(s.setting);
        EXPECT_EQ(gps_->MissionRoute().visible != 0, s.missionVisible) << s.what;
        EXPECT_EQ(gps_->MissionRoute().automatic != 0, s.automatic) << s.what;
        EXPECT_TRUE(gps_->PlayerRoute().visible) << s.what;
        EXPECT_EQ(gps_->IsActive(), s.missionVisible) << s.what;
    }
    // The player's route from a map pixel: the map's centre is the world's origin.
    Drive();
    MoveTo(500, 500);
    // The GPS holds a pointer to map_, so changing it here is enough. 40000 units over 1000 texels
    // are 40 units a texel: pixel x 750 is 250 * 40 = 10000, and pixel y 488 is 12 texels above
    // the centre, 480 units. Pixel y 300 would be 8000, far off the road.
    map_.width = map_.height = 1000;
    const float bounds[6] = {-20000, -20000, 20000, 20000, -20000, -20000};
    std::copy(bounds, bounds + 6, map_.bounds);
    EXPECT_TRUE(gps_->SetWaypointFromMap(500 + 250, 500 - 12));
    EXPECT_NEAR(gps_->PlayerRoute().destination.X, 10000.0f, 0.01f);
    EXPECT_NEAR(gps_->PlayerRoute().destination.Y, 480.0f, 0.01f);
    EXPECT_FALSE(gps_->SetWaypointFromMap(500, 300)) << "off the mesh";
}

// --- the minimap --------------------------------------------------------------------------------

namespace {

class MiniMapTest : public hudtest::HudTest {
protected:
    // Sets up a map of 100 units a texel, a tracked object at the origin and a camera south of it
    // that looks along +y, so that +y is up on the minimap.
    void SetUp() override {
        HudTest::SetUp();
        minimap_ = GetHudMiniMap();
        ASSERT_NE(minimap_, nullptr);
        map_.width = map_.height = 1024;
        const float bounds[6] = {-51200, -51200, 51200, 51200, -51200, -51200};
        std::copy(bounds, bounds + 6, map_.bounds);
        map_.texelsPerUnit = 0.01f;
        minimap_->SetMapTexture(&map_);
        tracked_.name = "tracked";
        tracked_.sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
        minimap_->SetTrackedObject(&tracked_);
        minimap_->Show();
        CameraManager::GetInstance()->SetPosition(vector3d(0, -100, 100));
        CameraManager::GetInstance()->SetTarget(vector3d(0, 0, 0));
    }
    // The objects go before the HUD is taken down, because an object that is destroyed removes its
    // markers from the minimap.
    void TearDown() override {
        CameraManager::GetInstance()->Reset();
        objects_.clear();
        HudTest::TearDown();
    }
    // Makes an object that is ready for AddMarker. With node false it has no scene node, like one
    // that isn't spawned; with onMap false the flag that AddMarker asks for stays clear. The
    // returned pointer stays valid as objects_ grows, since the vector holds pointers and not the
    // objects.
    LevelObject* Object(const char* name, uint8_t icon, vector3d at, bool node = true, bool onMap = true) {
        objects_.push_back(std::make_unique<LevelObject>(false));
        LevelObject* o = objects_.back().get();
        o->name = name;
        o->SetMapIcon(icon);
        if (onMap) o->flags |= LevelObject::kFlagMinimapMarker;
        if (node) {
            o->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
            o->sceneNode->setPosition(at);
            o->sceneNode->updateAbsoluteTransformation(false);
        }
        return o;
    }

    MiniMap* minimap_ = nullptr;
    MapTexture map_;
    LevelObject tracked_{false};
    std::vector<std::unique_ptr<LevelObject>> objects_;
};

} // namespace

TEST_F(MiniMapTest, TheZoomFollowsTheSpeed) {
    struct Case {
        float kmh, target;
    };
    // The zoom stays at 0.6 up to 20 km/h and at 1.2 from 100, and is linear in between: 60 is
    // halfway and gives 0.9.
    const Case cases[] = {{0, 0.6f}, {20, 0.6f}, {60, 0.9f}, {100, 1.2f}, {180, 1.2f}};
    for (const Case& c : cases) EXPECT_NEAR(MiniMap::TargetZoom(c.kmh), c.target, 1e-6f) << c.kmh;
    // From 0.6 to 0.9 at 0.0003 a millisecond: reached, with the snap, by the frame that covers
    // the 1000th millisecond.
    minimap_->zoom = 0.6f;
    TestVehicle car;
    car.sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
    // m_speed is in metres a second and GetSpeed answers in km/h, so 60 km/h goes in as 16.67.
    car.m_speed = 60.0f * 1000.0f / 3600.0f;
    ASSERT_NEAR(car.GetSpeed(), 60.0f, 1e-3f);
    minimap_->SetTrackedObject(&car);
    int ms = 0;
    minimap_->Update(16.0);
    ms += 16;
    EXPECT_NEAR(minimap_->zoom, 0.6f + 16 * 0.0003f, 1e-6f);
    // The exact comparison can end the loop because the last step snaps to the target. The limit
    // of 2000 ms keeps a zoom that doesn't arrive from looping forever.
    while (minimap_->zoom != MiniMap::TargetZoom(car.GetSpeed()) && ms < 2000) {
        minimap_->Update(16.0);
        ms += 16;
    }
    // The change of 0.3 takes 1000 ms at this rate. In frames of 16 ms, 62 of them make 992, too
    // few, and the 63rd ends at 1008.
    EXPECT_LT(ms - 16, 1000);
    EXPECT_GE(ms, 1000);
    // The car is a local of this test, so the minimap is pointed back at the fixture's object
    // before the car is destroyed.
    minimap_->SetTrackedObject(&tracked_);
}

TEST_F(MiniMapTest, MarkersOnTheMapOnTheRimOrHidden) {
    int32_t ax, ay, W, H;
    ASSERT_TRUE(minimap_->MapArea(ax, ay, W, H));
    ASSERT_EQ(W, 50);
    ASSERT_EQ(H, 30);
    const int i = MiniMap::kRimInset;
    struct Case {
        const char* what;
        vector3d at;
        // Hides a marker that would otherwise be moved to the rim; a marker inside the window is
        // shown with or without it.
        bool hide;
        bool shown;
        int x, y;
    };
    // The camera looks along +y; a world unit is 0.01 texel, at zoom 1 a texel a pixel.
    const Case cases[] = {
        {"straight ahead beyond the window: the rim's top centre", {0, 100000, 0}, false, true, W / 2, i},
        {"behind: the bottom centre", {0, -100000, 0}, false, true, W / 2, H - i},
        {"to the right beyond: the right rim's middle", {100000, 0, 0}, false, true, W - i, H / 2},
        {"ahead on the map", {0, 500, 0}, false, true, W / 2, H / 2 - 5},
        {"on the inset line: to the rim", {-1900, 0, 0}, false, true, i, H / 2},
        {"on the inset line, hidden with its flag", {-1900, 0, 0}, true, false, -1 - ax, -1 - ay},
        {"at the tracked object: the centre", {0, 0, 0}, true, true, W / 2, H / 2},
    };
    for (const Case& c : cases) {
        int32_t x = 0, y = 0;
        EXPECT_EQ(minimap_->CalculateXYOffset(c.at, false, c.hide, x, y), c.shown) << c.what;
        // The table's positions are relative to the map area, so its corner is added here. A
        // hidden marker gets -1 in both coordinates, which the table writes as -1 - ax and -1 - ay
        // to cancel this. The point at y 500 is 5 texels ahead, so 5 pixels above the centre.
        EXPECT_EQ(x, c.x + ax) << c.what;
        EXPECT_EQ(y, c.y + ay) << c.what;
    }
    // The north marker with the camera looking east: on the left rim's middle.
    CameraManager::GetInstance()->SetPosition(vector3d(-100, 0, 100));
    int32_t x = 0, y = 0;
    // With true the vector is taken as a direction and not a place: a point one unit from the
    // tracked object would land at the centre, not on the rim. The camera now looks along +x, so
    // +y is to the left.
    minimap_->CalculateXYOffset(vector3d(0, 1, 0), true, false, x, y);
    EXPECT_EQ(x, ax + i);
    EXPECT_EQ(y, ay + H / 2);
}

TEST_F(MiniMapTest, MarkerEntriesAndWhatIsDrawn) {
    LevelObject* shop = Object("shop", 5, {0, 100000, 0});
    LevelObject* hidden = Object("hidden", 43, {0, 100000, 0});
    LevelObject* offer = Object("offer", 36, {0, 500, 0});
    LevelObject* noIcon = Object("none", 255, {0, 500, 0});
    LevelObject* offMap = Object("off", 5, {0, 500, 0}, true, false);
    EXPECT_NE(minimap_->AddMarker(shop, 0), nullptr);
    EXPECT_EQ(minimap_->AddMarker(shop, 1), &minimap_->GetMarkers().front()) << "one entry an object";
    EXPECT_NE(minimap_->AddMarker(hidden, 1), nullptr);
    EXPECT_EQ(minimap_->AddMarker(offer, 0), nullptr) << "no mission-offering script waits at it";
    EXPECT_EQ(minimap_->AddMarker(noIcon, 0), nullptr);
    EXPECT_EQ(minimap_->AddMarker(offMap, 0), nullptr) << "its on-map flag is clear";
    const int32_t fixed[3] = {0, -100000, 0};
    minimap_->AddMarkerAt(fixed, GPS::kDestinationGlyph, 0);
    minimap_->AddMarkerAt(fixed, -1, 0);
    // The shop, the icon-43 object and the fixed point. The second call for the shop added no
    // entry, and neither did glyph -1.
    ASSERT_EQ(minimap_->GetMarkers().size(), 3u);

    // A draw places the markers it draws: the shop on the rim, the fixed point at the bottom;
    // the icon-43 marker beyond the window is hidden (below coordinate 1: not drawn).
    for (const MiniMap::Marker& m : minimap_->GetMarkers()) m.animation->setPosition(-50, -50, 0);
    minimap_->Draw();
    int32_t ax, ay, W, H;
    minimap_->MapArea(ax, ay, W, H);
    // The markers come in the order they were added, and the steps of the iterator below rely on
    // that.
    auto it = minimap_->GetMarkers().begin();
    EXPECT_EQ(it->animation->getX(), float(ax + W / 2));
    EXPECT_EQ(it->animation->getY(), float(ay + MiniMap::kRimInset));
    ++it;
    // Still the position set before the draw, so Draw didn't place this marker.
    EXPECT_EQ(it->animation->getX(), -50.0f) << "hidden";
    ++it;
    EXPECT_EQ(it->animation->getY(), float(ay + H - MiniMap::kRimInset));

    // Removal by object and by glyph; the HUD's switch keeps the flag.
    minimap_->RemoveMarkerById(GPS::kDestinationGlyph);
    minimap_->RemoveMarker(shop);
    ASSERT_EQ(minimap_->GetMarkers().size(), 1u);
    CHudManager::SetObjectOnMiniMap(hidden, false, 1);
    EXPECT_TRUE(minimap_->GetMarkers().empty());
    CHudManager::SetObjectOnMiniMap(hidden, true, 1);
    ASSERT_EQ(minimap_->GetMarkers().size(), 1u);
    EXPECT_TRUE(minimap_->GetMarkers().front().animate);
}

TEST_F(MiniMapTest, ThePurgeRemovesOnlyAnUnspawnedVehiclesMarker) {
    MetaType vehicleType, propType;
    vehicleType.isVehicle = true;
    // It has no scene node either, but it isn't a vehicle, so the purge has to leave its marker
    // alone.
    LevelObject* prop = Object("prop", 5, {0, 0, 0}, false);
    prop->metaType = &propType;
    LevelObject* parked = Object("parked", 5, {0, 0, 0}, true);
    parked->metaType = &vehicleType;
    LevelObject* gone = Object("gone", 5, {0, 0, 0}, true);
    gone->metaType = &vehicleType;
    for (LevelObject* o : {prop, parked, gone}) ASSERT_NE(minimap_->AddMarker(o, 0), nullptr);
    // The node is taken away after the marker was added, as when a vehicle is unspawned while it
    // is on the map. That leaves the stale entry the purge looks for.
    gone->sceneNode = nullptr;
    minimap_->PurgeStaleMarker();
    std::vector<std::string> left;
    for (const MiniMap::Marker& m : minimap_->GetMarkers()) left.push_back(m.object->name);
    EXPECT_EQ(left, (std::vector<std::string>{"prop", "parked"}));
    minimap_->PurgeStaleMarker();
    EXPECT_EQ(minimap_->GetMarkers().size(), 2u);
    // An object going away takes its markers along.
    objects_.erase(objects_.begin());
    // The first object was the prop, so of the two markers the parked vehicle's is left.
    EXPECT_EQ(minimap_->GetMarkers().size(), 1u);
    // The two types are locals of this test, while the objects live until TearDown, so their
    // pointers are cleared first.
    for (auto& o : objects_) o->metaType = nullptr;
}

TEST_F(MiniMapTest, TheRouteIsDrawnAtTheMinimapsScale) {
    // At zoom 0.6 a route segment of L texels is drawn L / 0.6 pixels long, turned with the map.
    GPS* gps = GPS::GetInstance();
    gps->Reset();
    gps->SetMapTexture(&map_);
    // The route is filled in by hand, without a level or a search, because the test needs nothing
    // but the transform it is drawn with.
    GPSRoute& route = gps->PlayerRoute();
    route.active = 1;
    route.points = {{0, 0, 0}, {10000, 0, 0}};
    minimap_->zoom = 0.6f;
    minimap_->Draw();
    // Read after Draw, since drawing the minimap sets this transform from the zoom, the camera and
    // the tracked object.
    const quarra::matrix4 t = gps->DrawTransform();
    // Pixels 512 and 612 are the route's two ends: 10000 units at 0.01 texel a unit are 100
    // texels. At zoom 0.6 they lie 166.7 pixels apart. The length is compared, not x, because the
    // map may be turned.
    const vector3d a = t.transformVect(vector3d(512, 512, 0)), b = t.transformVect(vector3d(612, 512, 0));
    EXPECT_NEAR((b - a).getLength(), 100.0f / 0.6f, 1e-3f);
    // The tracked object's pixel lands on the map area's centre.
    int32_t ax, ay, W, H;
    minimap_->MapArea(ax, ay, W, H);
    EXPECT_NEAR(a.X, float(ax + W / 2), 1.0f);
    EXPECT_NEAR(a.Y, float(ay + H / 2), 1.0f);
    // This fixture's TearDown doesn't touch the GPS, so the route and the pointer to map_ are
    // cleared here.
    gps->Reset();
    gps->SetMapTexture(nullptr);
}
