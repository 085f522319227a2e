// The scripted driving steps through the vehicle's drive inputs: steering towards the steering
// point, the end of a path, the junction queue, the arrive-only brake, a frame of no time, the
// crash correction's turns and the boat's pull towards deep water.
#include "Game/World/JunctionQueues.h"

#include "../World/LevelTestKit.h"
#include "MovementKit.h"

#include <cmath>

using leveltest::Builder;
using levelfile::Level;
using movekit::Actor;
using quarra::vector3d;

namespace {

// JunctionQueues::Get() outlives a single test and its entries point at characters, so it is
// emptied before and after each one. A leftover entry would make the next test's first car queue
// behind a driver that is gone.
class Driving : public movekit::Movement {
public:
    Driving() { JunctionQueues::Get().Clear(); }
    // Runs before the destructor of the base fixture, so the queues are emptied before that part
    // of the fixture goes.
    ~Driving() override { JunctionQueues::Get().Clear(); }

    struct Rig {
        Actor* driver;
        TestVehicle* car;
    };
    // A driver in a car at the point, facing -y, 400 long.
    Rig Driver(const vector3d& at, int32_t metaType = -1) {
        // A negative type stands for car_, which cannot be the default argument itself because it
        // is a non-static member.
        TestVehicle* car = MakeVehicle(metaType < 0 ? car_ : metaType, at);
        // Half of this length is the 200 that the tests below put between the car's position and
        // its front, at y = -200 for a car at the origin.
        car->m_bodyExtent[0] = 400.0f;
        Actor* c = MakeWalker("driver", at);
        characterkit::Seat(c, car, 0);
        c->m_stateFlags |= Character::kStateWantToDrive;
        return {c, car};
    }
    // The inputs stay on the car between calls, so a test that makes several calls clears them
    // first; otherwise a flag from the earlier call would pass for the later one's. The steering
    // side and amount, kDriveActivated and kDriveFacingStored are left alone.
    static void ClearInputs(Vehicle* v) {
        v->m_driveFlags &= ~uint32_t(Vehicle::kDriveThrottle | Vehicle::kDriveBrake | Vehicle::kDriveReverse |
                                     Vehicle::kDriveSteer);
        v->m_brakeForce = v->m_accelerate = 0.0f;
    }
};

TEST_F(Driving, TheSteeringFollowsTheAngleToTheSteeringPoint) {
    struct Case {
        const char* what;
        vector3d point;
        bool side;
        float amount;
    };
    // The car at the origin faces -y; side 1 is the side of -x (f · v turned a quarter turn
    // is not negative).
    const std::vector<Case> cases = {
        {"straight ahead", {0, -1000, 0}, true, 0.0f},
        {"straight ahead, higher up", {0, -1000, 300}, true, 0.0f},
        {"behind", {0, 1000, 0}, true, 1.0f},
        {"half to +x", {1000, -1000, 0}, false, 0.5f},
        {"half to -x", {-1000, -1000, 0}, true, 0.5f},
        {"a right angle to +x", {1000, 0, 0}, false, 1.0f},
        {"on the car", {0, 0, 0}, true, 0.0f},
    };
    // The amounts fit the angle divided by 90 degrees and held at 1: 45 degrees gives 0.5, while
    // 90 and 180 both give 1. The point 300 higher up still gives 0, so height does not count, and
    // a point on the car, which has no direction, has to give 0 too.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new car for each case, so no steering or throttle carries over from the one before.
        Rig r = Driver({0, 0, 0});
        r.driver->m_steerPoint = k.point;
        r.driver->driveTowardSteerPoint();
        // Straight ahead, behind and on the car have no sideways part, and that zero falls on the
        // true side.
        EXPECT_EQ(r.car->m_steerRight != 0, k.side);
        EXPECT_NEAR(r.car->m_steerAmount, k.amount, 1e-5f);
        EXPECT_TRUE(r.car->m_driveFlags & Vehicle::kDriveThrottle);
        EXPECT_EQ(r.car->m_accelerate, 0.5f);
    }
    // Reckless: full throttle; manoeuvre 7: none.
    Rig r = Driver({0, 0, 0});
    r.driver->m_stateFlags |= Character::kStateDriveReckless;
    r.driver->driveTowardSteerPoint();
    EXPECT_EQ(r.car->m_accelerate, 1.0f);
    // The reckless flag stays set, so the next call also shows that manoeuvre 7 wins over it.
    // Without this clearing, the throttle of the call before would still be there.
    ClearInputs(r.car);
    r.driver->m_driveManoeuvre = 7;
    r.driver->driveTowardSteerPoint();
    EXPECT_FALSE(r.car->m_driveFlags & Vehicle::kDriveThrottle);
}

TEST_F(Driving, CatchUpIsGivenToTheCarOnlyWhileThePlayerDrives) {
    Rig r = Driver({0, 0, 0});
    // The request is kept as a state flag on the driver; driveTowardSteerPoint hands it to the car
    // as kDriveActivated.
    r.driver->allowCatchup();
    EXPECT_TRUE(r.driver->m_stateFlags & Character::kStateCatchup);
    Actor* player = Make("player");
    SetPlayerObject(player);
    r.driver->driveTowardSteerPoint();
    EXPECT_FALSE(r.car->m_driveFlags & Vehicle::kDriveActivated) << "the player walks";
    TestVehicle* own = MakeVehicle(car_, {0, 5000, 0});
    characterkit::Seat(player, own, 0);
    // allowCatchup is not called again: the request has to survive the refused call above and take
    // effect once the player has a seat.
    r.driver->driveTowardSteerPoint();
    EXPECT_TRUE(r.car->m_driveFlags & Vehicle::kDriveActivated);
}

TEST_F(Driving, AStoppedCarAtItsPathsEndEndsTheOrder) {
    struct Case {
        const char* what;
        float speed;
        // The look-ahead point relative to the car's front.
        float ahead;
        bool accelerates, brakes;
        float brake;
        bool ends;
    };
    // The sign of the distance in metres less the speed decides: 20 - 2 speeds up, while 5 - 20
    // and -1 - 3 brake, with the force held at 1. Near or past the point at 0.1 or less, the car
    // counts as stopped and the order ends without any input.
    const std::vector<Case> cases = {
        {"far ahead and slow: speeds up", 2.0f, 2000.0f, true, false, 0.0f, false},
        {"near ahead and fast: slows", 20.0f, 500.0f, false, true, 1.0f, false},
        {"passed, still rolling: full brake", 3.0f, -100.0f, false, true, 1.0f, false},
        {"there and stopped", 0.1f, 20.0f, false, false, 0.0f, true},
        {"passed and stopped", 0.05f, -300.0f, false, false, 0.0f, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rig r = Driver({0, 0, 0});
        NavPath& nav = r.driver->physicAttributes->path;
        nav.endOfPath = 1;
        nav.followerFlag = 1;
        // The car faces -y with its front at -200, so 2000 ahead is y = -2200 and -100 is y =
        // -100, a point already under the bonnet.
        nav.followerPoint = vector3d(0, -200 - k.ahead, 0);
        r.driver->m_hasDestination = true;
        // Must not be 0, since a frame of no time applies no speed control.
        r.driver->m_frameMs = 33;
        r.car->m_speed = k.speed;
        r.driver->approachIntersection(false);
        EXPECT_EQ((r.car->m_driveFlags & Vehicle::kDriveThrottle) != 0, k.accelerates);
        EXPECT_EQ((r.car->m_driveFlags & Vehicle::kDriveBrake) != 0, k.brakes);
        if (k.brakes) EXPECT_FLOAT_EQ(r.car->m_brakeForce, k.brake);
        // The end of the path, the look-ahead flag and the destination are cleared together or not
        // at all.
        EXPECT_EQ(nav.endOfPath, k.ends ? 0 : 1);
        EXPECT_EQ(nav.followerFlag, k.ends ? 0 : 1) << "property 76";
        EXPECT_EQ(r.driver->m_hasDestination, !k.ends);
    }
}

TEST_F(Driving, AFrameOfNoTimeAppliesNoSpeedControl) {
    Rig r = Driver({0, 0, 0});
    NavPath& nav = r.driver->physicAttributes->path;
    nav.endOfPath = 1;
    nav.followerPoint = vector3d(0, -3000, 0);
    r.car->m_speed = 2.0f;
    // The frame's length is the divisor of the speed control, so 0 has to be skipped and not
    // divided by.
    r.driver->m_frameMs = 0;
    r.driver->approachIntersection(false);
    EXPECT_FALSE(r.car->m_driveFlags & (Vehicle::kDriveThrottle | Vehicle::kDriveBrake));
    // The same driver and path again: the skipped frame must not have ended the order. The result
    // before the limit is 26 x 30 / 16 = 48.75.
    r.driver->m_frameMs = 16;
    r.driver->approachIntersection(false);
    // (28 m - 2 m/s) x 30 / 16 ms, at most 1.
    EXPECT_EQ(r.car->m_accelerate, 1.0f);
}

TEST_F(Driving, ArriveOnlyBrakesByHalfAboveFortyMetresASecond) {
    // The distance in metres is compared with squared-centimetre limits: the half brake holds at
    // every distance a level has.
    for (const float distance : {5.0f, 300.0f, 2400.0f}) {
        SCOPED_TRACE(distance);
        Rig r = Driver({0, 0, 0});
        NavPath& nav = r.driver->physicAttributes->path;
        nav.followerFlag = 1;
        // 100 units are a metre, measured from the front: 5 m puts the point at y = -700.
        nav.followerPoint = vector3d(0, -200 - distance * 100.0f, 0);
        r.car->m_speed = 45.0f;
        r.driver->approachIntersection(true);
        EXPECT_FLOAT_EQ(r.car->m_brakeForce, 0.5f);
        EXPECT_EQ(nav.followerFlag, 1);
        ClearInputs(r.car);
        // Exactly 40 is no longer above the limit: the brake stays off and the look-ahead flag is
        // cleared, where at 45 it was kept.
        r.car->m_speed = 40.0f;
        r.driver->approachIntersection(true);
        EXPECT_FALSE(r.car->m_driveFlags & Vehicle::kDriveBrake);
        EXPECT_EQ(nav.followerFlag, 0);
    }
}

TEST_F(Driving, ASecondCarAtAnOccupiedJunctionQueuesAndBrakesWhileTheFirstDrivesOn) {
    // Junction 0 is triangle 3 of sector 0's layer 1.
    JunctionQueues& queues = JunctionQueues::Get();
    // Indexed by triangle, with -1 for a triangle that is no junction. The table has five entries,
    // so triangle 9 further down lies outside it.
    queues.SetLayerTable(0, 1, {-1, -1, -1, 0, -1});
    queues.SetJunctionCount(1);
    const uint32_t junction = NavMakeId(0, 1, 3);
    // Sets up a car whose front is exactly on its look-ahead point, with that point on the
    // junction's triangle.
    auto atJunction = [&](const vector3d& at) {
        Rig r = Driver(at);
        NavPath& nav = r.driver->physicAttributes->path;
        nav.followerFlag = 1;
        nav.followerPoint = at + vector3d(0, -200, 0);   // at its front
        nav.junctionTriangle = junction;
        r.driver->m_frameMs = 33;
        return r;
    };
    Rig first = atJunction({0, 0, 0});
    // The cars face -y, so this one stands behind the first, with 400 free between them.
    Rig second = atJunction({0, 800, 0});
    JunctionQueue* queue = queues.Queue(0);
    ASSERT_NE(queue, nullptr);

    // Joining and being let through take two calls: the first call enters the queue and brakes
    // even with nobody ahead, and a later one finds the driver at the head.
    first.driver->approachIntersection(false);
    EXPECT_TRUE(first.car->m_driveFlags & Vehicle::kDriveBrake) << "stops as it joins the empty queue";
    EXPECT_EQ(first.driver->physicAttributes->path.waitQueue, queue);
    EXPECT_EQ(first.driver->physicAttributes->path.waitJunction, 0);
    EXPECT_EQ(first.driver->physicAttributes->path.waiting, 1);
    // Joins after the first driver, which fixes the order checked below.
    second.driver->approachIntersection(false);
    ClearInputs(first.car);
    first.driver->approachIntersection(false);
    second.driver->approachIntersection(false);
    EXPECT_FALSE(first.car->m_driveFlags & Vehicle::kDriveBrake);
    EXPECT_EQ(first.driver->physicAttributes->path.followerFlag, 0) << "first in line: drives on";
    EXPECT_TRUE(second.car->m_driveFlags & Vehicle::kDriveBrake);
    EXPECT_EQ(second.car->m_brakeForce, 1.0f);
    EXPECT_EQ(second.driver->physicAttributes->path.followerFlag, 1);
    // The list is linked both ways, so both directions are checked. The second driver has called
    // twice by now and must still have a single entry.
    ASSERT_NE(queue->first, nullptr);
    EXPECT_EQ(queue->first->character, first.driver);
    ASSERT_NE(queue->first->next, nullptr);
    EXPECT_EQ(queue->first->next->character, second.driver);
    EXPECT_EQ(queue->last->previous, queue->first);
    EXPECT_EQ(queue->first->next->next, nullptr) << "joined once";

    // The first despawns, which takes it out of the queue: the second is first and drives on.
    first.driver->OnDespawn();
    EXPECT_EQ(queue->Find(first.driver), nullptr);
    ClearInputs(second.car);
    // One call is enough here, as this driver is already in the queue and has just become its
    // head.
    second.driver->approachIntersection(false);
    EXPECT_FALSE(second.car->m_driveFlags & Vehicle::kDriveBrake);
    EXPECT_EQ(second.driver->physicAttributes->path.followerFlag, 0);

    // A triangle of no table, or outside it, does nothing.
    for (const uint32_t id : {NavMakeId(0, 2, 3), NavMakeId(0, 1, 9), kNoTriangle}) {
        Rig other = atJunction({0, 2000, 0});
        other.driver->physicAttributes->path.junctionTriangle = id;
        other.driver->approachIntersection(false);
        EXPECT_FALSE(other.car->m_driveFlags & Vehicle::kDriveBrake);
        EXPECT_EQ(other.driver->physicAttributes->path.waiting, 0);
    }
}

TEST_F(Driving, ACrashCorrectionPicksANewSideAfterAtMost3000Ms) {
    Rig r = Driver({0, 0, 0});
    Character* c = r.driver;
    // Facing -y as it was when stored: not turned away. c = f · (v turned) is -x of the point.
    r.car->m_facing = vector3d(0, -1, 0);
    // The car reverses during a correction, so the sides are the opposite of
    // driveTowardSteerPoint's: a point towards +x gives m_steerRight 1 here and 0 there.
    const vector3d plusX(1000, -1000, 0), minusX(-1000, -1000, 0);
    clock_.now = 10000;
    c->m_steerPoint = plusX;
    // State 2 means that no side is chosen yet, 0 goes with a point towards +x and 1 with one
    // towards -x. A start of 0 means that no correction is running.
    c->m_crashCorrectState = 2;
    c->m_crashCorrectStart = 0;
    c->correctCrash();
    EXPECT_TRUE(r.car->m_driveFlags & Vehicle::kDriveReverse);
    EXPECT_EQ(r.car->m_brakeForce, 0.5f);
    EXPECT_EQ(r.car->m_steerRight, 1);
    EXPECT_EQ(r.car->m_steerAmount, 1.0f);
    EXPECT_EQ(c->m_crashCorrectState, 0) << "the side of the point";
    EXPECT_EQ(c->m_crashCorrectStart, 0u) << "the state agrees with the point: no correction";

    // The point crosses over: the state disagrees and a correction starts.
    c->m_steerPoint = minusX;
    // Set by hand so that the check below can see the new correction clear it.
    r.car->m_driveFlags |= Vehicle::kDriveFacingStored;
    clock_.now = 10100;
    c->correctCrash();
    EXPECT_EQ(r.car->m_steerRight, 0);
    EXPECT_EQ(c->m_crashCorrectState, 2);
    EXPECT_EQ(c->m_crashCorrectStart, 10100u);
    EXPECT_FALSE(r.car->m_driveFlags & Vehicle::kDriveFacingStored) << "a new reference facing is taken";

    // Running: the side is chosen once and held, wherever the point goes.
    clock_.now = 10500;
    c->correctCrash();
    EXPECT_EQ(c->m_crashCorrectState, 1);
    EXPECT_EQ(r.car->m_steerRight, 0);
    c->m_steerPoint = plusX;
    // 13100 - 10100 is exactly 3000 ms, which still counts as running, so the old side holds
    // although the point has moved back to +x.
    clock_.now = 13100;
    c->correctCrash();
    EXPECT_EQ(c->m_crashCorrectState, 1);
    EXPECT_EQ(r.car->m_steerRight, 0);
    EXPECT_EQ(c->m_crashCorrectStart, 10100u);
    // 3001 ms on it is over: the side follows the point again and, the state disagreeing, a new
    // correction starts.
    clock_.now = 13101;
    c->correctCrash();
    EXPECT_EQ(r.car->m_steerRight, 1);
    EXPECT_EQ(c->m_crashCorrectState, 2);
    EXPECT_EQ(c->m_crashCorrectStart, 13101u);

    // A steering point on the car itself: no angle to measure, a new correction.
    c->m_steerPoint = r.car->GetPosition();
    // Back to a chosen side and no running correction, so that the 2 and the new start time below
    // can come from this call alone.
    c->m_crashCorrectState = 0;
    c->m_crashCorrectStart = 0;
    clock_.now = 20000;
    c->correctCrash();
    EXPECT_EQ(c->m_crashCorrectState, 2);
    EXPECT_EQ(c->m_crashCorrectStart, 20000u);
    // A direction of no length must not reach the steering as a NaN.
    EXPECT_FALSE(std::isnan(r.car->m_steerAmount));
}

TEST_F(Driving, ATurnedAwayCarRestartsItsCorrection) {
    Rig r = Driver({0, 0, 0});
    Character* c = r.driver;
    // The reference facing is opposite to the car's real one, -y, which is what makes the car
    // count as turned away.
    r.car->m_facing = vector3d(0, 1, 0);
    clock_.now = 5000;
    c->m_steerPoint = vector3d(-1000, -1000, 0);
    c->m_crashCorrectState = 0;
    // Only 1000 ms old at 5000, well inside the 3000 ms, so running out of time cannot be what
    // restarts it.
    c->m_crashCorrectStart = 4000;
    c->correctCrash();
    EXPECT_EQ(c->m_crashCorrectState, 2);
    EXPECT_EQ(c->m_crashCorrectStart, 5000u);
}

TEST_F(Driving, ABoatSteersTowardsTheDeeperSide) {
    // Water floor at -300 for x < 0 and at -100 for x >= 0.
    PhysicMgr mgr;
    // Makes mgr the instance the driving code asks for its ground. Declared after mgr, it is
    // destroyed first, so the instance never refers to a manager that is gone.
    leveltest::ScopedInstance scoped(mgr);
    Level level;
    Builder b(level);
    b.Sector();
    b.Square(levelfile::kWater, -2000, -2000, 0, 2000, -300);
    b.Square(levelfile::kWater, 0, -2000, 2000, 2000, -100);
    // Neighbours and tree are built from the finished triangles, so both steps come after the last
    // Square and before the level is read.
    levelfile::FindNeighbours(level);
    levelfile::BuildKdTree(level);
    ASSERT_TRUE(leveltest::Read(mgr, level));
    struct Case {
        const char* what;
        float x0, x1;
        bool side;
        float amount;
    };
    // Both amounts come from the floor under probe 1, whichever side is deeper: -100 / 250 + 1 =
    // 0.6 and -300 / 250 + 1 = -0.2. The amount can therefore be negative, while the side tells
    // which probe is over the deeper water.
    const std::vector<Case> cases = {
        {"deeper under probe 0", -500, 500, false, -100.0f / 250.0f + 1.0f},
        {"deeper under probe 1", 500, -500, true, -300.0f / 250.0f + 1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rig r = Driver({0, 0, 0}, boat_);
        // The boat's wheels serve as its two depth probes. They have to exist before getWheel, and
        // their world positions are written directly because no physics step places them here.
        r.car->SetWheelCount(2);
        r.car->getWheel(0)->m_worldPos = vector3d(k.x0, 0, 0);
        r.car->getWheel(1)->m_worldPos = vector3d(k.x1, 0, 0);
        r.driver->steerTowardDeepWater();
        EXPECT_EQ(r.car->m_steerRight != 0, k.side);
        EXPECT_NEAR(r.car->m_steerAmount, k.amount, 1e-4f);
        EXPECT_EQ(r.car->m_accelerate, 0.5f);
    }
}

TEST_F(Driving, StoppingForAnObjectBrakesFully) {
    Rig r = Driver({0, 0, 0});
    r.car->m_speed = 12.0f;
    // Neither a path nor a steering point is set up: the full brake does not depend on them.
    r.driver->stopForObject();
    EXPECT_TRUE(r.car->m_driveFlags & Vehicle::kDriveBrake);
    EXPECT_EQ(r.car->m_brakeForce, 1.0f);
}

} // namespace
