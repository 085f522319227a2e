// The path-following step on writer-made navigation levels and in box worlds: progress and
// advance, the carrot, the route asked again on long routes, the lane's cruise speed, sharp
// corners, arrival, going around a box (detour point, side probe, undone progress, the end of
// the avoidance), and a walker led through a street block by its steering point alone.
#include "Game/World/PhysicQueries.h"

#include "../World/LevelTestKit.h"
#include "../World/PhysicsSceneKit.h"
#include "MovementKit.h"

#include <algorithm>
#include <cmath>
#include <functional>

using leveltest::Builder;
using levelfile::Level;
using movekit::Actor;
using quarra::vector3d;

namespace {

class Follow : public movekit::Movement {
public:
    Follow() { CreatePhysicsWorld(); }
    ~Follow() override {
        bodies_.clear();
        owned_.clear();
        DestroyPhysicsWorld();
    }

    // A static box of the world (no owner) centred on (x, y), 300 high.
    physkit::WorldBody* Box(float x, float y, float hx, float hy) {
        bodies_.push_back(std::make_unique<physkit::WorldBody>(vector3d(x, y, 0)));
        physkit::AddBox(bodies_.back()->body, hx, hy, 0, 300);
        return bodies_.back().get();
    }
    // An edge of an object's own body from a to b (world units), 300 high.
    physkit::Actor* OwnedEdge(const vector3d& a, const vector3d& b) {
        owned_.push_back(std::make_unique<physkit::Actor>("wall", physkit::Class::Plain, vector3d(0, 0, 0)));
        physkit::AddWall(owned_.back()->body, a.X, a.Y, b.X, b.Y, 0, 300);
        return owned_.back().get();
    }
    // A road strip of `squares` squares of 400 along x from the origin, every triangle of it
    // marked with the edge byte, on a road-network layer; the squares listed go onto a
    // junction layer (a road-network layer of intersections).
    void Strip(int squares, uint8_t edgeByte, const std::vector<int>& junctionSquares = {}) {
        Level level;
        Builder b(level);
        b.Sector();
        for (int i = 0; i < squares; ++i) {
            const bool junction = std::find(junctionSquares.begin(), junctionSquares.end(), i) != junctionSquares.end();
            const int category = junction ? levelfile::kIntersection : levelfile::kRoad;
            const int x0 = i * 400, x1 = x0 + 400;
            const int p[4][3] = {{x0, -200, 0}, {x1, -200, 0}, {x1, 200, 0}, {x0, 200, 0}};
            b.Triangle(category, p[0], p[1], p[2], 1, edgeByte);
            b.Triangle(category, p[0], p[2], p[3], 1, edgeByte);
        }
        for (levelfile::Layer& layer : level.sectors[0].layers) layer.hasEdgeBytes = true;
        levelfile::FindNeighbours(level);
        levelfile::BuildKdTree(level);
        ASSERT_TRUE(leveltest::Read(mgr_, level));
    }
    uint32_t TriangleAt(const vector3d& p) {
        uint32_t id = kNoTriangle;
        float h = kNoHeightYet;
        mgr_.GetTriangleFromPos(id, p, h);
        return id;
    }
    // A walker standing on the level.
    Actor* Placed(const char* label, const vector3d& at) {
        Actor* c = MakeWalker(label, at);
        c->physicAttributes->SetPosition(at, 180.0f);
        return c;
    }

    PhysicMgr mgr_;
    leveltest::ScopedInstance scoped_{mgr_};
    std::vector<std::unique_ptr<physkit::WorldBody>> bodies_;
    std::vector<std::unique_ptr<physkit::Actor>> owned_;
};

// --- progress, advance and the carrot ------------------------------------------------------------

TEST_F(Follow, AStraightDestinationAdvancesOverItsZeroSegmentAndHoldsOnTheLastWaypoint) {
    Actor* c = MakeWalker("walker", {0, 0, 0});
    c->setDestination({1000, 200, 0}, 50, false);
    NavPath& nav = c->physicAttributes->path;
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        c->followPath();
        EXPECT_EQ(nav.waypointIndex, 0) << "the zero-length segment was passed, the last waypoint kept";
        EXPECT_EQ(nav.followerProgress, 1.0f) << "exactly 1 on the last waypoint";
        EXPECT_EQ(c->m_steerPoint.X, 1000.0f);
        EXPECT_EQ(c->m_steerPoint.Y, 200.0f);
        EXPECT_EQ(nav.lastSteerPoint, c->m_steerPoint);
        EXPECT_TRUE(c->m_hasDestination);
    }
}

TEST_F(Follow, WithoutRouteOrPathOnlyTheArrivalIsTested) {
    struct Case {
        const char* what;
        vector3d at;
        bool driver;
        int32_t manoeuvre;
        bool arrives;
    };
    const std::vector<Case> cases = {
        {"within the arrival distance", {60, 0, 0}, false, 0, true},
        {"outside it", {120, 0, 0}, false, 0, false},
        {"a driver", {60, 0, 0}, true, 0, true},
        {"a driver in a manoeuvre never arrives", {60, 0, 0}, true, 1, false},
        {"a manoeuvre on foot does not hold the order", {60, 0, 0}, false, 1, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Actor* c = MakeWalker("walker", k.at);
        c->m_destination = vector3d(0, 0, 500);
        c->m_arrivalDistance = 100;
        c->m_hasDestination = true;
        c->m_steerPoint = vector3d(7, 7, 7);
        if (k.driver) c->m_stateFlags |= Character::kStateSeated | Character::kStateWantToDrive;
        c->m_driveManoeuvre = k.manoeuvre;
        c->followPath();
        EXPECT_EQ(c->m_hasDestination, !k.arrives);
        EXPECT_EQ(c->m_steerPoint, vector3d(7, 7, 7));
        EXPECT_EQ(c->hasReachedDestination(), k.at.X <= 100.0f);
    }
}

TEST_F(Follow, ALongRouteIsAskedForAgainAtWaypoint46ButNotByADriverOnAJunction) {
    struct Case {
        const char* what;
        bool driver;
        bool junctionAt46;
        bool asksAgain;
    };
    const std::vector<Case> cases = {
        {"a walker", false, false, true},
        {"a walker on a junction", false, true, true},
        {"a driver on the road", true, false, true},
        {"a driver on a junction", true, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Strip(40, 0x40, k.junctionAt46 ? std::vector<int>{22, 23, 24, 25, 26} : std::vector<int>{});
        const vector3d goal(40 * 400 - 200, 0, 0);
        Actor* c = Placed("walker", {200, 0, 0});
        c->m_pathRequest = int32_t(TriangleAt(goal));
        c->setDestination(goal, 100, true, true);
        ASSERT_FALSE(c->m_pathFailed);
        NavPath& nav = c->physicAttributes->path;
        ASSERT_GE(nav.stepCount, 48);
        // Far along the route while still standing at its start.
        nav.waypointIndex = 46;
        uint32_t at46 = kNoTriangle;
        ASSERT_TRUE(NavPath::GetStepTriangle(c->physicAttributes, 46, at46));
        ASSERT_EQ(mgr_.CategoryOfTriangle(at46), k.junctionAt46 ? levelfile::kIntersection : levelfile::kRoad);
        if (k.driver) c->m_stateFlags |= Character::kStateSeated | Character::kStateWantToDrive;
        c->followPath();
        if (k.asksAgain)
            EXPECT_LT(nav.waypointIndex, 10) << "a new route from where it stands";
        else
            EXPECT_GE(nav.waypointIndex, 46);
        EXPECT_EQ(c->m_arrivalDistance, k.asksAgain ? (k.driver ? 500 : 100) : 100);
    }
}

TEST_F(Follow, ANewLaneCountSetsTheCruiseSpeedOfTheLaneAndTheRoadLevel) {
    // Two lanes (top bits 2) on a road of level 2.
    Strip(6, 0x80);
    const vector3d goal(6 * 400 - 200, 0, 0);
    TestVehicle* car = MakeVehicle(car_, {200, 0, 0});
    car->m_maxSpeed = 33.7f;
    // The search starts from the ground under the car.
    car->physicAttributes = new PhysicAttributes(1, nullptr, false);
    car->physicAttributes->SetPosition({200, 0, 0}, 180.0f);
    Actor* c = Placed("driver", {200, 0, 0});
    characterkit::Seat(c, car, 0);
    c->m_stateFlags |= Character::kStateWantToDrive;
    c->m_pathRequest = int32_t(TriangleAt(goal));
    c->setDestination(goal, 100, true, true);
    ASSERT_FALSE(c->m_pathFailed);
    const std::vector<int> draws = gameclock::SeededDraws(7, 1);
    car->m_targetSpeed = -1.0f;
    c->followPath();
    PhysicPart& part = c->physicAttributes->parts[0];
    EXPECT_EQ(part.laneCount, 2);
    EXPECT_EQ(part.lane, draws[0] % 2 + 1);
    EXPECT_FLOAT_EQ(car->m_targetSpeed, Vehicle::ComputeDrivingSpeed(part.lane, 2, 33));
    // The same count again: the speed stays as it was set since.
    car->m_targetSpeed = 5.0f;
    c->followPath();
    EXPECT_EQ(car->m_targetSpeed, 5.0f);
    DestroyPhysicAttributes(car->physicAttributes);
    car->physicAttributes = nullptr;
}

TEST_F(Follow, ADriverMarksTheFirstStepFromTheRoadOntoAJunction) {
    for (const bool scared : {false, true}) {
        SCOPED_TRACE(scared ? "scared" : "calm");
        Strip(12, 0x40, {6, 7});
        const vector3d goal(12 * 400 - 200, 0, 0);
        Actor* c = Placed("driver", {200, 0, 0});
        c->m_stateFlags |= Character::kStateSeated | Character::kStateWantToDrive;
        c->m_isScared = scared;
        c->m_pathRequest = int32_t(TriangleAt(goal));
        c->setDestination(goal, 100, true, true);
        ASSERT_FALSE(c->m_pathFailed);
        c->followPath();
        const NavPath& nav = c->physicAttributes->path;
        if (scared) {
            EXPECT_EQ(nav.followerFlag, 0) << "no look-ahead while scared";
            continue;
        }
        ASSERT_EQ(nav.followerFlag, 1);
        // The last road step before the junction, and the junction's first triangle.
        int32_t i = 0;
        uint32_t id = kNoTriangle, next = kNoTriangle;
        for (; NavPath::GetStepTriangle(c->physicAttributes, i + 1, next); ++i) {
            NavPath::GetStepTriangle(c->physicAttributes, i, id);
            if (mgr_.CategoryOfTriangle(next) == levelfile::kIntersection) break;
        }
        EXPECT_EQ(mgr_.CategoryOfTriangle(id), levelfile::kRoad);
        EXPECT_EQ(nav.junctionTriangle, next);
        vector3d w;
        NavPath::GetWaypoint(w, c->physicAttributes, i, 0, 1);
        EXPECT_EQ(nav.followerPoint, vector3d(w.X, w.Y, w.Z + 50.0f));
        EXPECT_GE(nav.followerPoint.X, 2000.0f);
        EXPECT_LE(nav.followerPoint.X, 2400.0f);
    }
}

TEST_F(Follow, ARecklessDriverMarksCornersSharperThan30Degrees) {
    for (const float degrees : {0.0f, 30.0f, 31.0f, 90.0f}) {
        SCOPED_TRACE(degrees);
        const float r = degrees * 3.14159265f / 180.0f;
        Path* p = MakePath({{0, 0, 0},
                            {1000, 0, 0},
                            {1000 + 1000 * std::cos(r), 1000 * std::sin(r), 0},
                            {1000 + 2000 * std::cos(r), 2000 * std::sin(r), 0}});
        TestVehicle* car = MakeVehicle(car_, {-1000, 0, 0});
        Actor* c = MakeWalker("racer", {-1000, 0, 0});
        characterkit::Seat(c, car, 0);
        c->m_stateFlags |= Character::kStateWantToDrive | Character::kStateDriveReckless;
        c->setPath(p, false, false, false, 1, 0);
        c->followPath();
        const NavPath& nav = c->physicAttributes->path;
        EXPECT_EQ(c->m_pathIndex, 0);
        if (degrees > 30.0f) {
            EXPECT_EQ(nav.followerFlag, 1);
            EXPECT_EQ(nav.followerPoint, vector3d(1000, 0, 50)) << "the point before the turn";
        } else {
            // Exactly 30 is no corner.
            EXPECT_EQ(nav.followerFlag, 0);
        }
        EXPECT_EQ(nav.endOfPath, 0);
    }
}

TEST_F(Follow, TheEndOfAScriptPathIsMarkedForTheDriver) {
    Path* p = MakePath({{0, 0, 0}, {1000, 0, 0}});
    // Just before the first point: the look-ahead of 500 carries it onto the last segment.
    TestVehicle* car = MakeVehicle(car_, {-100, 0, 0});
    Actor* c = MakeWalker("driver", {-100, 0, 0});
    characterkit::Seat(c, car, 0);
    c->m_stateFlags |= Character::kStateWantToDrive;
    c->m_pathSpeed.lead = 300;
    c->m_animator.m_speedFactor = 0.5f;
    c->setPath(p, false, false, false, 1, 0);
    c->followPath();
    const NavPath& nav = c->physicAttributes->path;
    EXPECT_EQ(c->m_pathIndex, 1);
    EXPECT_EQ(nav.followerFlag, 1);
    EXPECT_EQ(nav.endOfPath, 1);
    EXPECT_EQ(nav.followerPoint, vector3d(1000, 0, 0));
    EXPECT_EQ(c->m_pathSpeed.lead, 0);
    EXPECT_EQ(c->m_animator.m_speedFactor, 1.0f);
}

// --- avoidance --------------------------------------------------------------------------------

TEST_F(Follow, ABoxInTheWayGivesTheDetourPointOnTheCrossProductsSide) {
    struct Case {
        const char* what;
        bool driver;
        // The steering point before: above or below the line to the box.
        float steerY;
        uint8_t side;
        vector3d detour;
    };
    // The box's face at x = 900 faces -x; the way runs along +x at height 50.
    const std::vector<Case> cases = {
        {"on foot, steering left of the box", false, 100.0f, 1, {900 - 10 - 60, 30, 50}},
        {"on foot, steering right of it", false, -100.0f, 0, {900 - 10 - 60, -30, 50}},
        {"a driver, left", true, 100.0f, 1, {900 - 50 - 200, 150, 50}},
        {"a driver, right", true, -100.0f, 0, {900 - 50 - 200, -150, 50}},
    };
    Box(1000, 0, 100, 100);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Actor* c = MakeWalker("walker", {0, 0, 0});
        if (k.driver) {
            TestVehicle* car = MakeVehicle(car_, {0, 0, 0});
            characterkit::Seat(c, car, 0);
            c->m_stateFlags |= Character::kStateWantToDrive;
        }
        c->setDestination({2000, 0, 0}, 50, false);
        NavPath& nav = c->physicAttributes->path;
        nav.lastSteerPoint = vector3d(0, 0, 50);
        c->m_steerPoint = vector3d(500, k.steerY, 0);
        c->followPath();
        EXPECT_EQ(nav.avoiding, 1);
        EXPECT_EQ(nav.avoidSide, k.side);
        EXPECT_NEAR(nav.obstaclePoint[0], 10.0f, 1e-4f);
        EXPECT_NEAR(nav.obstaclePoint[1], 0.0f, 1e-4f);
        EXPECT_NEAR(c->m_steerPoint.X, k.detour.X, 0.01f);
        EXPECT_NEAR(c->m_steerPoint.Y, k.detour.Y, 0.01f);
        EXPECT_NEAR(c->m_steerPoint.Z, k.detour.Z, 0.01f);
        EXPECT_EQ(nav.steerPointValid, 1);
        EXPECT_TRUE(c->m_hasDestination);
    }
}

TEST_F(Follow, ABlockedSideProbeOnALongEdgeFlipsTheSide) {
    struct Case {
        const char* what;
        float edgeEnd;
        bool flips;
    };
    // The probe from beside the walker to the detour point (830, 30) crosses x = 500 at y of
    // about 19; the edges start at y = 10, above the way itself.
    const std::vector<Case> cases = {
        {"an edge of 14.9 physics units", 1500.0f, true},
        {"an edge of 8.9", 900.0f, false},
    };
    Box(1000, 0, 100, 100);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        physkit::Actor* wall = OwnedEdge({500, 10, 0}, {500, k.edgeEnd, 0});
        Actor* c = MakeWalker("walker", {0, 0, 0});
        c->setDestination({2000, 0, 0}, 50, false);
        NavPath& nav = c->physicAttributes->path;
        nav.lastSteerPoint = vector3d(0, 0, 50);
        c->m_steerPoint = vector3d(500, 100, 0);
        c->followPath();
        EXPECT_EQ(nav.avoiding, 1);
        EXPECT_EQ(nav.avoidSide, k.flips ? 0 : 1);
        EXPECT_EQ(nav.avoidSideSwitched, k.flips ? 1 : 0);
        EXPECT_EQ(c->m_steerPoint, vector3d(500, 100, 0)) << "a blocked probe keeps the old steering point";
        // The obstacle is now the edge: its midpoint.
        EXPECT_NEAR(nav.obstaclePoint[0], 5.0f, 1e-4f);
        EXPECT_NEAR(nav.obstaclePoint[1], (10.0f + k.edgeEnd) / 200.0f, 1e-4f);
        PhysicMgr::GetWorld()->DestroyBody(wall->body);
        wall->body = nullptr;
    }
}

TEST_F(Follow, TheFramesProgressIsUndoneWhileBlockedAndAFreeRayEndsTheAvoidance) {
    Path* p = MakePath({{0, 0, 0}, {1000, 0, 0}, {2000, 0, 0}});
    auto walker = [&] {
        Actor* c = MakeWalker("walker", {950, 0, 0});
        c->setPath(p, false, false, false, 0, 0);
        NavPath& nav = c->physicAttributes->path;
        c->m_pathIndex = nav.waypointIndex = 1;
        nav.followerProgress = 0.3f;
        nav.lastSteerPoint = vector3d(1050, 300, 50);
        c->m_steerPoint = vector3d(1, 2, 3);
        return c;
    };
    // Free: on to the next point with the progress carried over.
    Actor* free = walker();
    free->followPath();
    EXPECT_EQ(free->m_pathIndex, 2);
    EXPECT_EQ(free->physicAttributes->path.waypointIndex, 2);
    EXPECT_NEAR(free->physicAttributes->path.followerProgress, 0.05f, 1e-4f);
    EXPECT_NEAR(free->m_steerPoint.X, 1050.0f, 0.01f);

    // Blocked, with the last steering point still seeing the carrot: everything as before.
    physkit::WorldBody* box = Box(1000, 0, 10, 10);
    Actor* blocked = walker();
    blocked->followPath();
    NavPath& nav = blocked->physicAttributes->path;
    EXPECT_EQ(blocked->m_pathIndex, 1);
    EXPECT_EQ(nav.waypointIndex, 1);
    EXPECT_EQ(nav.followerProgress, 0.3f);
    EXPECT_EQ(blocked->m_steerPoint, vector3d(1, 2, 3));
    EXPECT_EQ(nav.avoiding, 0);

    // Going around it, then the box goes: the next free ray ends the avoidance.
    nav.lastSteerPoint = vector3d(950, 0, 50);
    blocked->followPath();
    ASSERT_EQ(nav.avoiding, 1);
    PhysicMgr::GetWorld()->DestroyBody(box->body);
    box->body = nullptr;
    blocked->followPath();
    EXPECT_EQ(nav.avoiding, 0);
    EXPECT_NEAR(blocked->m_steerPoint.X, 1050.0f, 0.01f);
    EXPECT_NEAR(blocked->m_steerPoint.Y, 0.0f, 0.01f);
}

// --- a walk through a street block --------------------------------------------------------------

TEST_F(Follow, AWalkerLedByItsSteeringPointReachesThePathsEndWithoutEnteringAWall) {
    // Four blocks of 1000 x 1000 with streets of 600 between them; the path runs down the
    // middle of the streets round one block and back across.
    struct Block {
        float x, y;
    };
    const std::vector<Block> blocks = {{0, 0}, {1600, 0}, {0, 1600}, {1600, 1600}};
    for (const Block& b : blocks) Box(b.x, b.y, 500, 500);
    Path* p = MakePath({{800, -800, 0}, {800, 800, 0}, {-800, 800, 0}, {-800, 2400, 0}, {2400, 2400, 0}});
    Actor* c = MakeWalker("walker", {800, -1400, 0});
    c->m_arrivalDistance = 100;
    c->setPath(p, false, false, false, 0, 0);
    ASSERT_EQ(c->m_destination, vector3d(2400, 2400, 0));
    auto insideAWall = [&](const vector3d& at) {
        for (const Block& b : blocks)
            if (std::fabs(at.X - b.x) < 500.0f && std::fabs(at.Y - b.y) < 500.0f) return true;
        return false;
    };
    constexpr float kStep = 25.0f;
    int frame = 0;
    for (; frame < 2000 && c->m_hasDestination; ++frame) {
        c->followPath();
        vector3d at = c->GetPosition();
        vector3d to = c->m_steerPoint - at;
        to.Z = 0.0f;
        const float length = std::sqrt(to.getLengthSQ());
        if (length > kStep) to *= kStep / length;
        at += to;
        ASSERT_FALSE(insideAWall(at)) << "frame " << frame << " at " << at.X << ", " << at.Y;
        c->SetPosition(at);
    }
    EXPECT_FALSE(c->m_hasDestination) << "still walking after " << frame << " frames";
    EXPECT_GT(frame, 300) << "the walk is some 8000 units at 25 a frame";
    const vector3d end = c->GetPosition();
    EXPECT_LE(std::hypot(end.X - 2400.0f, end.Y - 2400.0f), 100.0f);
    EXPECT_EQ(c->m_pathIndex, 4);
}

} // namespace

namespace {

// --- the order carried out on foot -----------------------------------------------------------------

// updateMovement: the step along the route, then on foot the walk towards the steering point (a
// look at it, the moving bit and the walk or run order's locomotion) while the order runs, and a
// stand once it has ended; a character that cannot walk now is left as it is.
TEST_F(Follow, AnOrderOnFootWalksTowardsTheSteeringPointAndStandsOnArrival) {
    constexpr uint32_t kMoving = Character::kStateMoving;
    constexpr uint32_t kWalk = Character::kStateWalkForward;
    constexpr uint32_t kRun = Character::kStateRunForward;
    struct Case {
        const char* what;
        vector3d at;
        bool ordered;                     // a destination at (1000, 0, 0), arrival 100
        std::function<void(Actor*)> set;  // before the step
        bool looks;                       // looks at the steering point
        uint32_t flags;                   // moving and direction bits after the step
    };
    const std::vector<Case> cases = {
        {"walks to its destination", {0, 0, 0}, true, [](Actor*) {}, true, kMoving | kWalk},
        {"runs with its run order", {0, 0, 0}, true, [](Actor* c) { c->m_stateFlags |= kRun; }, true, kMoving | kRun},
        {"within the arrival distance it stands", {950, 0, 0}, true,
         [](Actor* c) { c->m_stateFlags |= kMoving | kWalk; }, false, 0},
        {"an order that ended stops the walk", {0, 0, 0}, false,
         [](Actor* c) { c->m_stateFlags |= kMoving | kRun; }, false, 0},
        {"a walk order without a destination stays an order", {0, 0, 0}, false,
         [](Actor* c) { c->m_stateFlags |= kWalk; }, false, kWalk},
        {"seated it does not walk", {0, 0, 0}, true,
         [this](Actor* c) { characterkit::Seat(c, MakeVehicle(car_, {0, 0, 0}), 1); }, false, 0},
        {"in a seat transition it does not walk", {0, 0, 0}, true, [](Actor* c) { c->m_inSeatTransition = true; },
         false, 0},
        {"dead it does not walk", {0, 0, 0}, true, [](Actor* c) { c->m_stateFlags |= Character::kStateDead; }, false, 0},
        {"aiming it takes no step", {0, 0, 0}, true, [](Actor* c) { c->m_isAiming = true; }, false, 0},
        {"blocked it takes no step", {0, 0, 0}, true,
         [](Actor* c) { c->m_stateFlags |= Character::kStateBlocked; }, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Actor* c = MakeWalker("walker", k.at);
        if (k.ordered) c->setDestination({1000, 0, 0}, 100, false);
        c->m_lookAtPending = false;
        k.set(c);
        c->updateMovement();
        EXPECT_EQ(c->m_lookAtPending, k.looks);
        if (k.looks) {
            EXPECT_EQ(c->m_lookAtPoint, c->m_steerPoint);
            EXPECT_EQ(c->m_steerPoint.X, 1000.0f);
            EXPECT_TRUE(c->m_faceTowards);
        }
        EXPECT_EQ(c->m_stateFlags & (kMoving | Character::kStateDirectionMask), k.flags);
        EXPECT_EQ(c->isStopped(), (k.flags & kMoving) == 0 || c->isSeated());
    }
}

// A walker on a looping path to and fro keeps walking at both ends.
TEST_F(Follow, AWalkerToAndFroKeepsItsOrderAtBothEnds) {
    Path* p = MakePath({{0, 0, 0}, {1000, 0, 0}});
    Actor* c = MakeWalker("walker", {0, 0, 0});
    c->setPath(p, true, true, false, 0, 0);
    float furthest = 0.0f, back = 2000.0f;
    for (int frame = 0; frame < 600; ++frame) {
        c->updateMovement();
        ASSERT_TRUE(c->m_hasDestination) << "frame " << frame;
        // (The first step starts at the path's first point, where the walker stands.)
        if (frame > 0) ASSERT_TRUE(c->m_stateFlags & Character::kStateMoving) << "frame " << frame;
        // The step the walk clip would take, 10 units a frame towards the steering point.
        vector3d at = c->GetPosition(), to = c->m_steerPoint - at;
        to.Z = 0.0f;
        const float length = std::sqrt(to.getLengthSQ());
        if (length > 10.0f) to *= 10.0f / length;
        c->SetPosition(at + to);
        furthest = std::max(furthest, c->GetPosition().X);
        if (furthest > 850.0f) back = std::min(back, c->GetPosition().X);
    }
    // It turns where its look-ahead (100) reaches the end.
    EXPECT_GT(furthest, 850.0f) << "came to the far end";
    EXPECT_LT(back, 150.0f) << "and back to the first";
}

} // namespace
