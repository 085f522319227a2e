// Tyre-mark trails on the null driver: the points and the bytes of the vertex and index buffers
// read back after pushes, merges and fades, the settings refused, and the pool's lending rules.
#include "Game/Trail/Trail.h"

#include "Core/Application.h"
#include "quarra/core/Log.h"
#include "quarra/scene/ISceneNode.h"

#include "../../DeviceApplication.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using quarra::vector3d;

const vector3d kUp(0.0f, 0.0f, 1.0f);

struct Vertex {
    float x, y, z;
    uint8_t r, g, b, a;
    float u, v;
};

Vertex VertexAt(const Trail& trail, int index) {
    const uint8_t* at = trail.GetVertexBytes() + size_t(index) * Trail::kVertexSize;
    Vertex out;
    std::memcpy(&out.x, at, 12);
    std::memcpy(&out.r, at + Trail::kColourOffset, 4);
    std::memcpy(&out.u, at + Trail::kTexCoordOffset, 8);
    return out;
}

class TrailTest : public ::testing::Test {
protected:
    gametest::DeviceApplication app_{0};
};

TEST_F(TrailTest, InitRefusesSettingsThatWouldOverflowTheIndicesOrDivideByZero) {
    struct Case {
        int32_t capacity, style, lifetime;
        bool accepted;
    };
    const Case cases[] = {{2, 0, 1, true},      {32768, 2, 600, true}, {1, 0, 600, false}, {0, 0, 600, false},
                          {-5, 0, 600, false},  {32769, 0, 600, false}, {60, 0, 0, false},  {60, 0, -1, false},
                          {60, 3, 600, false},  {60, -1, 600, false}};
    for (const Case& c : cases) {
        Trail trail;
        kztest::ScopedLogger log;
        EXPECT_EQ(trail.Init(c.capacity, c.style, c.lifetime, 25.0f, 0.15f), c.accepted)
            << c.capacity << " " << c.style << " " << c.lifetime;
        if (c.accepted) {
            EXPECT_EQ(trail.GetCapacity(), c.capacity);
            ASSERT_NE(trail.GetIndices(), nullptr);
            // The last segment's second triangle reaches the last vertex exactly.
            const uint16_t* last = trail.GetIndices() + 6 * (c.capacity - 2);
            EXPECT_EQ(last[3], uint16_t(2 * c.capacity - 1));
        } else {
            EXPECT_EQ(trail.GetCapacity(), 0);
            EXPECT_TRUE(log->contains("Trail: refused", quarra::ELL_ERROR)) << c.capacity << " " << c.style << " " << c.lifetime;
        }
    }
}

TEST_F(TrailTest, SegmentsAreTwoTrianglesOverNeighbouringVertexPairs) {
    Trail trail;
    ASSERT_TRUE(trail.Init(4, 0, 600, 25.0f, 0.15f));
    const uint16_t expected[18] = {0, 1, 2, 3, 2, 1, 2, 3, 4, 5, 4, 3, 4, 5, 6, 7, 6, 5};
    ASSERT_NE(trail.GetIndices(), nullptr);
    EXPECT_EQ(std::memcmp(trail.GetIndices(), expected, sizeof expected), 0);
    EXPECT_EQ(trail.GetNode()->getName(), std::string("TrailMesh"));
    EXPECT_FALSE(trail.IsShown());
}

TEST_F(TrailTest, CloseOrVerticalMovesOnlyMoveTheNewestPointAndForceAlwaysPushes) {
    Trail trail;
    ASSERT_TRUE(trail.Init(60, 0, 600, 25.0f, 0.15f));
    // The first two samples always push: there is nothing to merge with yet.
    EXPECT_TRUE(trail.AddPoint(vector3d(0, 0, 0), kUp, false));
    EXPECT_TRUE(trail.AddPoint(vector3d(0.1f, 0, 0), kUp, false));
    EXPECT_EQ(trail.GetActiveCount(), 2);
    struct Case {
        vector3d at;
        bool force, pushed;
    };
    const Case cases[] = {
        {vector3d(0.2f, 0, 0), false, false},       // 0.1 from the last push
        {vector3d(0.1f, 0, 500.0f), false, false},  // straight up: no horizontal distance
        {vector3d(0.1f, 0.1f, 0), false, false},    // 0.1 sideways
        {vector3d(0.1f, 0.05f, 0), true, true},     // forced
        {vector3d(0.1f, 1.0f, 0), false, true},     // far enough
    };
    int32_t count = 2;
    for (const Case& c : cases) {
        EXPECT_EQ(trail.AddPoint(c.at, kUp, c.force), c.pushed) << c.at.X << " " << c.at.Y << " " << c.at.Z;
        count += c.pushed ? 1 : 0;
        EXPECT_EQ(trail.GetActiveCount(), count);
        EXPECT_EQ(trail.GetPoint(0)->position, c.at);
        EXPECT_EQ(trail.GetPoint(0)->life, 600);
    }
}

TEST_F(TrailTest, TheSixtyFirstPushDropsTheOldestPointAndItsVertices) {
    Trail trail;
    ASSERT_TRUE(trail.Init(60, 0, 600, 25.0f, 0.15f));
    for (int i = 0; i < 61; ++i) EXPECT_TRUE(trail.AddPoint(vector3d(float(10 * i), 0, 0), kUp, false));
    EXPECT_EQ(trail.GetActiveCount(), 60);
    EXPECT_EQ(trail.GetPoint(0)->position.X, 600.0f);
    EXPECT_EQ(trail.GetPoint(59)->position.X, 10.0f);
    // Each pair travelled with its point: the oldest pair lies at x = 10.
    EXPECT_FLOAT_EQ(VertexAt(trail, 118).x, 10.0f);
    EXPECT_FLOAT_EQ(VertexAt(trail, 119).x, 10.0f);
    EXPECT_FLOAT_EQ(VertexAt(trail, 0).x, 600.0f);
}

TEST_F(TrailTest, PairsLieAcrossTheDirectionWithTheBandsAndDistanceAlongU) {
    struct Band {
        int32_t style;
        float left, right;
    };
    for (const Band band : {Band{0, 0.0f, 1.0f}, Band{1, 0.5f, 0.75f}, Band{2, 0.25f, 0.5f}}) {
        Trail trail;
        ASSERT_TRUE(trail.Init(8, band.style, 600, 20.0f, 0.15f));
        trail.colour = quarra::color(10, 20, 30, 200);
        trail.AddPoint(vector3d(0, 0, 0), kUp, false);
        trail.AddPoint(vector3d(300, 0, 0), kUp, false);   // heading +x
        trail.AddPoint(vector3d(300, 400, 0), kUp, false); // then +y, 400 further
        // Point 0 (300, 400) points back along -y: across = -y x z = -x, so its left vertex
        // lies at +x. Point 1 (300, 0) points back along -x: across = -x x z = +y.
        const Vertex p0l = VertexAt(trail, 0), p0r = VertexAt(trail, 1);
        const Vertex p1l = VertexAt(trail, 2), p1r = VertexAt(trail, 3);
        const Vertex p2l = VertexAt(trail, 4);
        EXPECT_FLOAT_EQ(p0l.x, 310.0f);
        EXPECT_FLOAT_EQ(p0r.x, 290.0f);
        EXPECT_FLOAT_EQ(p0l.y, 400.0f);
        EXPECT_FLOAT_EQ(p1l.y, -10.0f);
        EXPECT_FLOAT_EQ(p1r.y, 10.0f);
        EXPECT_FLOAT_EQ(p1l.x, 300.0f);
        // The oldest pair was built from its newer neighbour when the second point came.
        EXPECT_FLOAT_EQ(p2l.y, -10.0f);
        // u grows by distance / 1000 from the older pair's u.
        EXPECT_FLOAT_EQ(p2l.u, 0.0f);
        EXPECT_FLOAT_EQ(p1l.u, 0.3f);
        EXPECT_FLOAT_EQ(p0l.u, 0.7f);
        EXPECT_FLOAT_EQ(p0r.u, 0.7f);
        for (const Vertex& v : {p0l, p1l, p2l}) EXPECT_EQ(v.v, band.left) << band.style;
        for (const Vertex& v : {p0r, p1r}) EXPECT_EQ(v.v, band.right) << band.style;
        EXPECT_EQ(p0l.r, 10);
        EXPECT_EQ(p0r.a, 200);
        EXPECT_EQ(p0l.z, 0.0f);
    }
}

TEST_F(TrailTest, UpdateFadesAlphaByLifeAndCutsTheRibbonAtTheFirstDeadPoint) {
    Trail trail;
    ASSERT_TRUE(trail.Init(10, 0, 600, 25.0f, 0.15f));
    trail.colour = quarra::color(255, 255, 255, 200);
    for (int i = 0; i < 3; ++i) trail.AddPoint(vector3d(float(100 * i), 0, 0), kUp, false);
    for (int i = 0; i < 100; ++i) trail.Update();
    // Two more points, 100 frames younger.
    trail.AddPoint(vector3d(300, 0, 0), kUp, false);
    trail.AddPoint(vector3d(400, 0, 0), kUp, false);
    trail.Update();
    EXPECT_EQ(trail.GetActiveCount(), 5);
    EXPECT_EQ(trail.GetDrawnIndexCount(), 24u);
    // int(200 * 599 / 600) = 199 and int(200 * 499 / 600) = 166, truncated.
    EXPECT_EQ(VertexAt(trail, 0).a, 199);
    EXPECT_EQ(VertexAt(trail, 1).a, 199);
    EXPECT_EQ(VertexAt(trail, 4).a, 166);
    EXPECT_EQ(VertexAt(trail, 9).a, 166);
    // The old points die first: the ribbon ends at the first dead one.
    for (int i = 0; i < 498; ++i) trail.Update();
    EXPECT_EQ(trail.GetPoint(2)->life, 1);
    trail.Update();
    EXPECT_EQ(trail.GetActiveCount(), 2);
    EXPECT_EQ(trail.GetDrawnIndexCount(), 6u);
    EXPECT_EQ(trail.GetPoint(3)->life, 1) << "points behind the cut are not aged";
    for (int i = 0; i < 100; ++i) trail.Update();
    EXPECT_EQ(trail.GetActiveCount(), 0);
    EXPECT_EQ(trail.GetDrawnIndexCount(), 0u);
    EXPECT_TRUE(trail.HasFaded());
}

TEST_F(TrailTest, PoolLendsOnlyTrailsWhoseMarksHaveFaded) {
    TrailPool pool;
    ASSERT_TRUE(pool.Init(60, 0, 600, 25.0f, 0.15f));
    Trail* first = pool.Acquire();
    ASSERT_EQ(first, &pool.GetTrail(0));
    first->AddPoint(vector3d(0, 0, 0), kUp, false);
    first->AddPoint(vector3d(100, 0, 0), kUp, false);
    pool.Release(first);
    // Fresh marks: the released trail is passed over.
    EXPECT_EQ(pool.Acquire(), &pool.GetTrail(1));
    pool.SetWidthAll(40.0f);
    EXPECT_EQ(pool.GetTrail(3).GetWidth(), 40.0f);
    for (int i = 0; i < 599; ++i) pool.UpdateAll();
    EXPECT_FALSE(first->HasFaded());
    EXPECT_EQ(pool.Acquire(), &pool.GetTrail(2));
    pool.UpdateAll();
    EXPECT_TRUE(first->HasFaded());
    EXPECT_EQ(pool.Acquire(), first);
    EXPECT_EQ(pool.Acquire(), &pool.GetTrail(3));
    EXPECT_EQ(pool.Acquire(), nullptr);
    pool.Release(nullptr);
}

TEST_F(TrailTest, AMissingTextureIsLoggedOnceForThePoolAndTheMarksStayHidden) {
    kztest::ScopedLogger log;
    TrailPool pool;
    ASSERT_TRUE(pool.Init(8, 0, 600, 25.0f, 0.15f));
    Trail& trail = pool.GetTrail(0);
    for (int i = 0; i < 4; ++i) trail.AddPoint(vector3d(float(100 * i), 0, 0), kUp, false);
    pool.UpdateAll();
    EXPECT_EQ(trail.GetDrawnIndexCount(), 18u);
    EXPECT_FALSE(trail.HasTexture());
    EXPECT_FALSE(trail.IsShown());
    size_t lines = 0;
    for (const kztest::RecordingLogger::Line& line : log->lines())
        lines += line.text.find("Trail: no texture ./trail.tga") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1u);
}

} // namespace
