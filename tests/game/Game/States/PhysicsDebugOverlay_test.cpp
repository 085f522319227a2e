// The developer overlay over test-filled sources: the navigation triangles by kind, and each
// switch drawing its own source only.
#include "Game/States/DebugDraw.h"
#include "Game/States/GS3DStuff.h"

#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/DebugOverlaySources.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"
#include "quarra/debugger/Tweakable.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../World/LevelObjectKit.h"
#include "../World/LevelTestKit.h"

#include <cmath>
#include <functional>
#include <set>

namespace {

class PhysicsDebugOverlay : public leveltest::LevelObjects {
protected:
    PhysicsDebugOverlay() { Reset(); }
    ~PhysicsDebugOverlay() override {
        Reset();
        if (PhysicMgr::GetWorld()) DestroyPhysicsWorld();
    }
    void Reset() {
        GetPhysicsDebugSwitches() = PhysicsDebugSwitches();
        DebugDraw::Clear();
        Player::GetInstance()->Reset();
        SpawnMgr::GetInstance()->showSpawnCircle = false;
        SpawnMgr::ResetCentersToDefaults();
        JumpMarkerLinkTable().clear();
        GetPendingIntersectionQueries().clear();
    }
    // The lines one overlay pass adds.
    size_t Lines() {
        DebugDraw::Clear();
        DrawPhysicsDebug();
        return DebugDraw::GetPointCount() / 2;
    }
    static quarra::vector3d Point(size_t i) {
        const std::vector<float>& p = DebugDraw::GetPositions();
        return {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
    }
    static std::set<uint32_t> Colours() {
        std::set<uint32_t> out;
        for (const quarra::color& c : DebugDraw::GetColours()) out.insert(uint32_t(c.A) << 24 | uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B);
        return out;
    }
};

TEST_F(PhysicsDebugOverlay, HeightmapKindsDrawTheirOwnTriangles) {
    // One triangle per category layer at x = 100 k, and in a second sector (a sector has at most
    // eight layers) a layer that no category names.
    leveltest::Level level;
    leveltest::Builder b(level);
    b.Sector();
    for (int k = 0; k < 8; ++k) {
        const int a[3] = {100 * k, 0, 10 + k}, c[3] = {100 * k + 40, 0, 10 + k}, d[3] = {100 * k, 40, 10 + k};
        b.Triangle(k, a, c, d);
    }
    b.Sector();
    levelfile::Sector& sector = level.sectors.back();
    sector.layers.emplace_back();
    levelfile::Triangle other;
    other.v[0] = b.Vertex(800, 0, 18);
    other.v[1] = b.Vertex(840, 0, 18);
    other.v[2] = b.Vertex(800, 40, 18);
    other.state = 1;
    sector.layers.back().triangles.push_back(other);
    b.OneLeaf();
    PhysicMgr nav;
    ASSERT_TRUE(leveltest::Read(nav, level));
    leveltest::ScopedInstance scoped(nav);

    // The water switch alone: the water triangle's three edges, 30 up, at its world corners.
    GetPhysicsDebugSwitches().heightmapKind[kNavWater] = true;
    ASSERT_EQ(Lines(), 3u);
    EXPECT_EQ(Colours(), std::set<uint32_t>{0xFFFF0000u});
    EXPECT_EQ(Point(0), quarra::vector3d(600, 0, 16 + 30));
    EXPECT_EQ(Point(1), quarra::vector3d(640, 0, 16 + 30));
    EXPECT_EQ(Point(2), quarra::vector3d(640, 0, 16 + 30));
    EXPECT_EQ(Point(3), quarra::vector3d(600, 40, 16 + 30));

    // Every kind, in its colour; the uncategorised layer is "other".
    GetPhysicsDebugSwitches() = PhysicsDebugSwitches();
    GetPhysicsDebugSwitches().allHeightmap = true;
    ASSERT_EQ(Lines(), 27u);
    EXPECT_EQ(Colours(), (std::set<uint32_t>{0xFF0000FFu, 0xFFFFFFFFu, 0xFF00FF00u, 0xFF0F0F0Fu, 0xFF00000Fu, 0xFF000000u,
                                             0xFFFF0000u, 0xFF0F0000u, 0xFF00FFFFu}));
    EXPECT_EQ(Point(2 * 24), quarra::vector3d(800, 0, 18 + 30));
    EXPECT_EQ(DebugDraw::GetColours()[2 * 24], DebugDraw::ToColour(0xFF00FFFFu));

    // The current triangle of a character standing on one, 3 up, with its marker.
    const int32_t person = AddMetaType("person", 5);
    auto* walker = new LevelObject(true);
    walker->SetMetaType(person);
    walker->SetMetaTypeFlag(1);
    manager->AddToList(walker, 0);
    walker->physicAttributes = new PhysicAttributes(1, nullptr, false);
    walker->physicAttributes->parts[0].triangle = NavMakeId(0, uint32_t(nav.LayerOfCategory(0, kNavPark)), 0);
    GetPhysicsDebugSwitches() = PhysicsDebugSwitches();
    GetPhysicsDebugSwitches().currentTriangle = true;
    ASSERT_EQ(Lines(), 6u);
    EXPECT_EQ(Point(0), quarra::vector3d(200, 0, 12 + 3));
    EXPECT_EQ(DebugDraw::GetColours()[0], DebugDraw::ToColour(0xFF0000FFu));
    EXPECT_EQ(DebugDraw::GetColours()[6], DebugDraw::ToColour(0xFFFF0000u));
}

TEST_F(PhysicsDebugOverlay, EachSwitchDrawsItsOwnSource) {
    // Sources for every switch.
    SpawnMgr::GetCenterForKind(kSpawnCivilian)->innerRadius = 100;
    SpawnMgr::GetCenterForKind(kSpawnCivilian)->outerRadius = 200;
    // The player's character at (1000, 0, 0), on foot and allowed to climb: its climb probes
    // are in use.
    Character hero(false);
    hero.sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
    hero.SetPosition(quarra::vector3d(1000, 0, 0));
    SetPlayerObject(&hero);
    const int32_t car = AddMetaType("car", 3, {}, true), crate = AddMetaType("crate", 7),
                  marker = AddMetaType("jump", kJumpMarkerType), cop = AddMetaType("cop", 5, {4});
    manager->metaTypes[size_t(crate)].boxed = true;
    auto add = [&](int32_t metaType) {
        auto* o = new LevelObject(true);
        o->SetMetaType(metaType);
        manager->AddToList(o, 0);
        return o;
    };
    LevelObject* vehicle = add(car);
    vehicle->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(1));
    add(crate)->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(2));
    LevelObject* jump = add(marker);
    JumpMarkerLinkTable()[jump] = JumpMarkerLinks{1, {vehicle, nullptr}};
    JumpMarkerLinkTable()[add(marker)] = JumpMarkerLinks{0, {vehicle, vehicle}};
    add(cop);
    GetPendingIntersectionQueries().push_back({quarra::vector3d(5, 5, 5), 400});
    // A world with a square and a circle on one body.
    CreatePhysicsWorld();
    ph::BodyDef def;
    def.position = ph::Vec2(1, 2);
    ph::phBody* body = PhysicMgr::GetWorld()->CreateBody(&def);
    ph::phPolygonShape square;
    const ph::Vec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    square.Set(corners, 4);
    ph::phCircleShape circle;
    circle.radius = 0.5f;
    ph::FixtureDef fixture;
    fixture.shape = &square;
    body->CreateFixture(&fixture);
    fixture.shape = &circle;
    body->CreateFixture(&fixture);

    struct Case {
        const char* what;
        std::function<void(PhysicsDebugSwitches&)> set;
        size_t lines;
    };
    const Case cases[] = {
        {"every switch off", [](PhysicsDebugSwitches&) {}, 0},
        // Two circles for each of the six centres.
        {"the spawn manager's own switch", [](PhysicsDebugSwitches&) { SpawnMgr::GetInstance()->showSpawnCircle = true; }, 6 * 64},
        // Four probe boxes, the player's box, the vehicle's node box, the boxed crate's box.
        {"bounding boxes", [](PhysicsDebugSwitches& s) { s.boundingBoxes = true; }, 7 * 12},
        // A player that may not climb probes nothing: the vehicle's and the crate's boxes.
        {"bounding boxes, no climbing", [&hero](PhysicsDebugSwitches& s) {
             s.boundingBoxes = true;
             hero.m_climbAllowed = false;
         }, 2 * 12},
        // The marker with entries and its one link.
        {"jump markers", [](PhysicsDebugSwitches& s) { s.jumpMarkers = true; }, 2 * 12},
        {"look-at axes", [](PhysicsDebugSwitches& s) { s.debugLookAt = true; }, 3},
        {"intersection queue", [](PhysicsDebugSwitches& s) { s.intersectionQueue = true; }, 360},
        // Square and 16-sided circle, then the player's frame.
        {"collision shapes", [](PhysicsDebugSwitches& s) { s.collisionShape = true; }, 4 + 16 + 3},
        {"shapes with their boxes", [](PhysicsDebugSwitches& s) { s.collisionAABB = true; }, 4 + 16 + 2 * 12},
        {"shapes with their fat boxes", [](PhysicsDebugSwitches& s) { s.collisionFatAABB = true; }, 4 + 16 + 2 * 12},
        {"objects with markers", [](PhysicsDebugSwitches& s) { s.debugCopPosition = true; }, 1},
        {"no contacts", [](PhysicsDebugSwitches& s) { s.collisionContactPair = true; }, 0},
        {"no paths", [](PhysicsDebugSwitches& s) { s.pathFinding = true; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GetPhysicsDebugSwitches() = PhysicsDebugSwitches();
        SpawnMgr::GetInstance()->showSpawnCircle = false;
        hero.m_climbAllowed = true;
        c.set(GetPhysicsDebugSwitches());
        EXPECT_EQ(Lines(), c.lines);
    }
    // The circle of the queue: its radius from the squared one, 50 above the point.
    GetPhysicsDebugSwitches() = PhysicsDebugSwitches();
    GetPhysicsDebugSwitches().intersectionQueue = true;
    Lines();
    EXPECT_NEAR((Point(0) - quarra::vector3d(5, 5, 55)).getLength(), 20.0f, 1e-3f);
    EXPECT_EQ(Point(0).Z, 55.0f);
    // In engine units at the body's place: the circle (the newer fixture comes first), then the
    // square.
    GetPhysicsDebugSwitches() = PhysicsDebugSwitches();
    GetPhysicsDebugSwitches().collisionShape = true;
    Lines();
    EXPECT_EQ(Point(0), quarra::vector3d(150, 200, 0));
    EXPECT_EQ(Point(2 * 16), quarra::vector3d(100, 200, 0));
    EXPECT_EQ(Point(2 * 16 + 1), quarra::vector3d(200, 200, 0));
    EXPECT_EQ(DebugDraw::GetColours()[0], DebugDraw::ToColour(DebugDraw::kBlack));
    // Two overlapping bodies make a contact after a step: their bodies joined, and their height
    // ranges, which overlap, in green.
    for (float x : {10.0f, 10.5f}) {
        ph::BodyDef moving;
        moving.type = ph::kDynamicBody;
        moving.position = ph::Vec2(x, 10);
        ph::FixtureDef round;
        round.shape = &circle;
        round.density = 1;
        PhysicMgr::GetWorld()->CreateBody(&moving)->CreateFixture(&round);
    }
    PhysicMgr::GetWorld()->Step(1.0f / 60.0f, 1, 1);
    ASSERT_EQ(PhysicMgr::GetWorld()->GetContactCount(), 1);
    GetPhysicsDebugSwitches() = PhysicsDebugSwitches();
    GetPhysicsDebugSwitches().collisionContactPair = true;
    ASSERT_EQ(Lines(), 3u);
    EXPECT_EQ(Colours(), (std::set<uint32_t>{0xFF0000FFu, 0xFF00FF00u}));
    // The marker line from the player, both ends raised by 100.
    GetPhysicsDebugSwitches() = PhysicsDebugSwitches();
    GetPhysicsDebugSwitches().debugCopPosition = true;
    Lines();
    EXPECT_EQ(Point(0), quarra::vector3d(1000, 0, 100));
    // Without a player object nothing is drawn from it.
    SetPlayerObject(nullptr);
    EXPECT_EQ(Lines(), 0u);
    GetPhysicsDebugSwitches() = PhysicsDebugSwitches();
    GetPhysicsDebugSwitches().boundingBoxes = true;
    EXPECT_EQ(Lines(), 2u * 12u) << "the vehicle's and the crate's boxes only";
    DebugDraw::Clear();
}

TEST_F(PhysicsDebugOverlay, TheSwitchesAreOnThePhysicPage) {
    quarra::Tweakable page("Physic test");
    BindPhysicsDebugSwitches(page);
    ASSERT_TRUE(page.setBool("gDebugCollisionShape", true));
    ASSERT_TRUE(page.setBool("show deathWater", true));
    EXPECT_TRUE(GetPhysicsDebugSwitches().collisionShape);
    EXPECT_TRUE(GetPhysicsDebugSwitches().heightmapKind[kNavDeathWater]);
    EXPECT_STREQ(page.getDescription("show road"), "heightmap");
    const std::vector<quarra::EngineString> names = page.getVariableNames();
    EXPECT_EQ(names.size(), 12u + 9u);
}

} // namespace
