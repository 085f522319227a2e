// Movement orders: the move target's arrival distances, destinations with and without a found
// route, script paths (one point, plain loop, ping-pong, suspend), and the five driving
// manoeuvres run frame by frame with their vehicle inputs.
#include "MovementKit.h"

using movekit::Actor;
using movekit::Movement;
using quarra::vector3d;

namespace {

// --- the move target ----------------------------------------------------------------------------

struct TargetCase {
    const char* what;
    // Makes the target (null: none) and may change the mover.
    std::function<LevelObject*(Movement&, Actor&)> make;
    // The expected m_arrivalDistance after the call.
    int32_t arrival;
    // The move target is the target's vehicle rather than the target.
    bool takesVehicle;
    // The mover starts with door 1, so 1 means the choice was kept and -1 that it was dropped.
    int32_t doorIndex;
    // The destination follows the target at once (a vehicle walked to needs a door for that).
    bool goal;
};

// Each case gives setMoveTarget a new mover and one kind of target, then compares the distance,
// the door, the stored target and whether a destination was set in the same call.
TEST_F(Movement, TheMoveTargetSetsTheArrivalDistanceByItsKind) {
    const std::vector<TargetCase> cases = {
        {"a character seated in a vehicle: that vehicle, the tuning distance",
         [](Movement& f, Actor&) {
             Actor* t = f.Make("target");
             characterkit::Seat(t, f.MakeVehicle(f.car_, {3000, 0, 0}), 0);
             return t;
         },
         90, true, 1, false},
        {"a character on foot", [](Movement& f, Actor&) { return f.Make("target", -1, {3000, 0, 0}); }, 85, false,
         1, true},
        {"a vehicle neither targeted nor the move target: its radius, no door",
         [](Movement& f, Actor&) { return f.MakeVehicle(f.car_, {3000, 0, 0}); }, 250, false, -1, false},
        {"the vehicle already targeted keeps the door",
         [](Movement& f, Actor& c) {
             TestVehicle* v = f.MakeVehicle(f.car_, {3000, 0, 0});
             // This has to be in place before the call. It is the one difference from the case
             // above, where the same kind of vehicle loses the door.
             c.m_targetVehicle = v;
             return v;
         },
         250, false, 1, false},
        {"anything else, for a driver",
         [](Movement& f, Actor& c) {
             // With both bits set a plain object is reached at 500; without them, in the next
             // case, at 15.
             c.m_stateFlags |= Character::kStateSeated | Character::kStateWantToDrive;
             return f.MakePlain({3000, 0, 0});
         },
         500, false, 1, true},
        {"anything else, on foot", [](Movement& f, Actor&) { return f.MakePlain({3000, 0, 0}); }, 15, false, 1, true},
        {"nothing, on foot", [](Movement&, Actor&) -> LevelObject* { return nullptr; }, 15, false, 1, false},
    };
    for (const TargetCase& k : cases) {
        SCOPED_TRACE(k.what);
        Actor* c = MakeWalker("mover", {0, 0, 0});
        c->m_doorIndex = 1;
        // Starting from true shows that the call itself withdraws an old destination, for instance
        // when the target is null.
        c->m_hasDestination = true;
        LevelObject* target = k.make(*this, *c);
        c->setMoveTarget(target);
        EXPECT_EQ(c->m_arrivalDistance, k.arrival);
        EXPECT_EQ(c->m_doorIndex, k.doorIndex);
        // Only the seated character is replaced by its vehicle. The position check below therefore
        // uses the object really stored, not the one passed in.
        LevelObject* want = k.takesVehicle ? AsCharacter(target)->m_currentVehicle : target;
        EXPECT_EQ(c->m_moveTarget, want);
        EXPECT_EQ(c->m_hasDestination, k.goal);
        if (k.goal) EXPECT_EQ(c->m_destination, want->GetPosition());
    }
}

TEST_F(Movement, ATargetNotYetPlacedIsTakenAsItIs) {
    Actor* c = MakeWalker("mover", {0, 0, 0});
    // 33 is none of the distances a target kind gives, so finding it again shows that no kind was
    // applied.
    c->m_arrivalDistance = 33;
    Actor* ghost = Make("ghost", -1, {500, 0, 0});
    // Without a scene node the target counts as not yet placed: it is remembered, but gives
    // neither a distance nor a destination.
    ghost->sceneNode = nullptr;
    c->setMoveTarget(ghost);
    EXPECT_EQ(c->m_moveTarget, ghost);
    EXPECT_EQ(c->m_arrivalDistance, 33);
    EXPECT_FALSE(c->m_hasDestination) << "no goal to go to yet";
}

// --- destinations -------------------------------------------------------------------------------

TEST_F(Movement, AFailedSearchStillSetsTheDestinationAndTellsTheFailure) {
    Actor* c = MakeWalker("mover", {0, 0, 0});
    // No level is loaded: the stored request finds no route.
    c->m_pathRequest = -1;
    // The third argument asks for a route search; the next test passes false and gets a straight
    // line. The destination and its distance are stored even though the search fails, and the
    // failure is told only by m_pathFailed.
    c->setDestination({1000, 0, 0}, 70, true, true);
    EXPECT_TRUE(c->m_hasDestination);
    EXPECT_TRUE(c->m_pathFailed);
    EXPECT_EQ(c->m_arrivalDistance, 70);
    // Having a destination isn't enough here: the failed search makes it unreachable although
    // m_hasDestination is true.
    EXPECT_TRUE(c->hasReachableDestination() == false);
}

TEST_F(Movement, AStraightDestinationIsOneWaypointAndStartsTheRouteAfresh) {
    Actor* c = MakeWalker("mover", {0, 0, 0});
    NavPath& nav = c->physicAttributes->path;
    // The follower is filled with leftovers of an earlier route. Each of them must be back at its
    // starting value afterwards, or the new route would begin partway along.
    nav.followerProgress = 0.7f;
    nav.avoiding = 1;
    nav.steerPointValid = 1;
    nav.waypointIndex = 5;
    c->setDestination({1000, 200, 0}, 40, false);
    EXPECT_EQ(c->m_destination, vector3d(1000, 200, 0));
    EXPECT_EQ(nav.destination, vector3d(1000, 200, 0));
    EXPECT_EQ(nav.stepCount, 1);
    EXPECT_EQ(nav.straightLine, 1);
    // -1 stands before the first waypoint, so the leftover index of 5 must not survive.
    EXPECT_EQ(nav.waypointIndex, -1);
    EXPECT_EQ(nav.followerProgress, 0.0f);
    EXPECT_EQ(nav.avoiding, 0);
    EXPECT_EQ(nav.steerPointValid, 0);
    EXPECT_TRUE(c->m_hasDestination);
}

TEST_F(Movement, WithoutPhysicsAttributesADestinationChangesNothing) {
    // Make, unlike MakeWalker, leaves the character without physics attributes, and so without a
    // path to fill in.
    Actor* c = Make("bare", -1, {0, 0, 0});
    c->m_coverPosition = vector3d(5, 5, 5);
    c->setDestination({1000, 0, 0}, 40, true);
    c->assignDestination(15);
    EXPECT_FALSE(c->m_hasDestination);
    // 100 is the distance the character had before; the 40 passed above must not have been stored.
    EXPECT_EQ(c->m_arrivalDistance, 100);
    EXPECT_EQ(c->m_destination, vector3d());
}

// The number passed picks the goal: 15 the cover position with distance 31, 11 the look point with
// distance 100, and 12 sets none.
TEST_F(Movement, AssignmentsGoToTheCoverOrTheLookPoint) {
    Actor* c = MakeWalker("mover", {0, 0, 0});
    c->m_coverPosition = vector3d(300, 0, 0);
    c->assignDestination(15);
    EXPECT_EQ(c->m_destination, vector3d(300, 0, 0));
    EXPECT_EQ(c->m_arrivalDistance, 31);
    // Cleared by hand between the calls, as a true left by the previous assignment would hide
    // whether the next one did anything.
    c->m_hasDestination = false;
    c->m_lookPoint = vector3d(0, 900, 0);
    c->assignDestination(11);
    EXPECT_FALSE(c->m_hasDestination) << "no look point of its own yet";
    c->setOwnLookPoint(true);
    c->assignDestination(11);
    EXPECT_TRUE(c->m_hasDestination);
    EXPECT_EQ(c->m_destination, vector3d(0, 900, 0));
    EXPECT_EQ(c->m_arrivalDistance, 100);
    c->m_hasDestination = false;
    c->assignDestination(12);
    EXPECT_FALSE(c->m_hasDestination);
}

// --- script paths -------------------------------------------------------------------------------

TEST_F(Movement, AOnePointPathThatLoopsActsAsAPlainPath) {
    // With a single point there is nothing to loop over or turn back to, so setPath drops both
    // flags although both are asked for.
    Actor* c = MakeWalker("mover", {0, 0, 0});
    Path* p = MakePath({{400, 0, 0}});
    c->setPath(p, true, true, false, 0, 500);
    EXPECT_FALSE(c->m_pathLoop);
    EXPECT_FALSE(c->m_pathPingPong);
    EXPECT_EQ(c->m_destination, vector3d(400, 0, 0)) << "a looping path's destination would be the origin";
    EXPECT_EQ(c->physicAttributes->path.stepCount, 0);
    EXPECT_EQ(c->physicAttributes->path.waypointIndex, -1);
    vector3d at;
    // The first advance goes from before the path to point 0 and reports a change; the second
    // finds no further point and leaves the index where it is.
    EXPECT_TRUE(c->advancePathPoint(at));
    EXPECT_EQ(at, vector3d(400, 0, 0));
    EXPECT_FALSE(c->advancePathPoint(at)) << "nowhere further";
    EXPECT_EQ(c->m_pathIndex, 0);
    // A wait of 500 was given, but waits restart where a path wraps or turns, and a plain path
    // does neither.
    EXPECT_EQ(c->m_pathWaitLeft, 0);
    EXPECT_FALSE(c->hasNextPathPoint());
    EXPECT_FALSE(c->getNextPathPoint(at));
}

struct PathWalkCase {
    const char* what;
    bool loop, pingPong;
    // The index after each advance, and whether the advance reported a change.
    std::vector<std::pair<int32_t, bool>> steps;
    // The advances (1-based) after which the wait restarts.
    std::vector<int32_t> waits;
};

// One path of three points is walked in the three ways, one advance at a time. Every advance is
// checked for its index, its return value, the restarted wait and the point handed back.
TEST_F(Movement, PathsAdvanceByTheirLoopAndPingPong) {
    // A loop wraps from 2 to 0 within one advance, the fourth, and waits there. A ping-pong spends
    // a whole advance on turning: the fourth stays at 2 and the seventh at 0, both reporting no
    // change and restarting the wait.
    const std::vector<PathWalkCase> cases = {
        {"plain", false, false, {{0, true}, {1, true}, {2, true}, {2, false}, {2, false}}, {}},
        {"loop", true, false, {{0, true}, {1, true}, {2, true}, {0, true}, {1, true}}, {4}},
        {"ping-pong",
         true,
         true,
         {{0, true}, {1, true}, {2, true}, {2, false}, {1, true}, {0, true}, {0, false}, {1, true}, {2, true}},
         {4, 7}},
    };
    for (const PathWalkCase& k : cases) {
        SCOPED_TRACE(k.what);
        Actor* c = MakeWalker("walker", {0, 0, 0});
        Path* p = MakePath({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}});
        c->setPath(p, k.loop, k.pingPong, false, 0, 750);
        // A plain path heads for its last point at once. A looping one has no last point, so its
        // destination stays at the origin.
        EXPECT_EQ(c->m_destination, k.loop ? vector3d() : vector3d(200, 0, 0));
        for (size_t i = 0; i < k.steps.size(); ++i) {
            SCOPED_TRACE(i + 1);
            // Zeroed before every advance, so that a 750 seen afterwards must come from this
            // advance and not from an earlier one.
            c->m_pathWaitLeft = 0;
            // Asked before the advance, because the answer depends on the index the advance is
            // about to change.
            const bool expectedNext = c->hasNextPathPoint();
            vector3d at;
            const bool changed = c->advancePathPoint(at);
            EXPECT_EQ(c->m_pathIndex, k.steps[i].first);
            EXPECT_EQ(changed, k.steps[i].second);
            EXPECT_EQ(expectedNext, changed) << "hasNextPathPoint foretells the advance";
            // The points lie 100 apart, so the position follows from the index. The point is
            // handed back even when the advance reports no change.
            EXPECT_EQ(at, vector3d(100.0f * float(k.steps[i].first), 0, 0));
            const bool waits = std::find(k.waits.begin(), k.waits.end(), int32_t(i + 1)) != k.waits.end();
            EXPECT_EQ(c->m_pathWaitLeft, waits ? 750 : 0);
            vector3d here;
            ASSERT_TRUE(c->getPathPoint(here));
            EXPECT_EQ(here, at);
        }
    }
}

// Suspending moves the path from m_path to m_nextPath, and startPath moves it back. The index
// lives on through both, so the walk goes on where it stopped.
TEST_F(Movement, SuspendingKeepsThePathForTheNextStartAndClearingForgetsIt) {
    Actor* c = MakeWalker("walker", {0, 0, 0});
    Path* p = MakePath({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}});
    c->setPath(p, false, false, true, 1, 0);
    vector3d at;
    c->advancePathPoint(at);
    c->suspendPath();
    EXPECT_EQ(c->m_path, nullptr);
    EXPECT_EQ(c->m_nextPath, p);
    // Cleared so that the true below can only come from startPath.
    c->m_hasDestination = false;
    c->startPath();
    EXPECT_EQ(c->m_path, p);
    EXPECT_EQ(c->m_nextPath, nullptr);
    EXPECT_TRUE(c->m_hasDestination);
    EXPECT_EQ(c->physicAttributes->path.scriptStartIndex, 0);
    // Kept at its end: once at the last point a suspended path does not come back.
    c->advancePathPoint(at);
    c->advancePathPoint(at);
    // Reaching 2 with two advances shows that the walk went on from index 0. It is fatal because
    // the suspend below is only meant for the last point.
    ASSERT_EQ(c->m_pathIndex, 2);
    c->suspendPath();
    EXPECT_EQ(c->m_nextPath, nullptr);
    // Loop, ping-pong, speed mode and wait are set to values other than their defaults, so that
    // clearPath has something to reset.
    c->setPath(p, true, true, false, 1, 300);
    c->clearPath();
    EXPECT_EQ(c->m_path, nullptr);
    EXPECT_FALSE(c->m_pathLoop || c->m_pathPingPong || c->m_pathKeepAtEnd || c->m_pathReverse);
    EXPECT_EQ(c->m_pathIndex, -1);
    EXPECT_EQ(c->m_pathWait, 0);
    EXPECT_EQ(c->m_pathSpeedMode, 0);
}

TEST_F(Movement, WithoutAPathAGuardGoesToItsPost) {
    Actor* c = MakeWalker("guard", {0, 0, 0});
    // Fatal, since the next line dereferences the post.
    ASSERT_NE(c->m_post, nullptr) << "every character has its post";
    Transformation& post = *c->m_post;
    post.SetPosition({700, 0, 0});
    c->startPath();
    EXPECT_FALSE(c->m_hasDestination) << "no guard zone: nothing";
    // The zone's radius decides whether the guard returns at all; where it goes is decided by the
    // post.
    c->m_guardZoneRadius = 400.0f;
    c->startPath();
    EXPECT_TRUE(c->m_hasDestination);
    EXPECT_EQ(c->m_destination, vector3d(700, 0, 0));
    EXPECT_EQ(c->m_arrivalDistance, 100);
    vector3d at;
    // Without a path the post serves as its only point: the first advance hands it out and the
    // second reports nothing new.
    EXPECT_TRUE(c->advancePathPoint(at));
    EXPECT_EQ(at, vector3d(700, 0, 0));
    EXPECT_FALSE(c->advancePathPoint(at));
    // With a path the post moves along it.
    Path* p = MakePath({{10, 20, 0}, {30, 40, 0}});
    c->setPath(p, false, false, false, 0, 0);
    c->advancePathPoint(at);
    c->advancePathPoint(at);
    // The post is moved, not replaced, so a reference taken before the walk still sees the new
    // position.
    EXPECT_EQ(c->getPost(), &post);
    EXPECT_EQ(post.GetPosition(), vector3d(30, 40, 0));
}

// --- driving manoeuvres -------------------------------------------------------------------------

TEST_F(Movement, OvertakingPassesOnTheSideOfItsManoeuvre) {
    struct Case {
        int32_t manoeuvre;
        vector3d driverAt;
        vector3d aim;
        int32_t after;
    };
    // The target faces -y with its side axis -x.
    const std::vector<Case> cases = {
        {1, {0, 5000, 0}, {0, 0, 0}, 1},        // far: at the target
        {1, {0, 1500, 0}, {-500, -300, 0}, 1},  // near: the side axis' side, ahead
        {2, {0, 1500, 0}, {500, -300, 0}, 2},   // near: the other side
        {1, {-400, -200, 0}, {-500, -300, 0}, 3},   // there: done
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.manoeuvre);
        // Every case gets its own chase, because a finished manoeuvre changes the driver's state.
        Chase chase = MakeChase(k.driverAt);
        chase.driver->m_driveManoeuvre = k.manoeuvre;
        chase.driver->overtakeManeuver();
        EXPECT_EQ(chase.driver->m_destination, k.aim);
        EXPECT_EQ(chase.driver->m_arrivalDistance, 100);
        EXPECT_EQ(chase.driver->m_driveManoeuvre, k.after);
    }
    Chase touching = MakeChase({0, 1500, 0});
    touching.driver->m_driveManoeuvre = 1;
    touching.driver->m_contactVehicle = touching.targetCar;
    touching.driver->overtakeManeuver();
    // Contact ends the overtaking too, even with the driver placed 1500 away from the target.
    EXPECT_EQ(touching.driver->m_driveManoeuvre, 3);
}

TEST_F(Movement, PitCutoffAndBumpRunThroughTheirSteps) {
    // Pit: far, alongside the rear, then ramming; in contact it ends.
    Chase pit = MakeChase({0, 5000, 0});
    pit.driver->m_driveManoeuvre = 5;
    pit.driver->pitManeuver();
    EXPECT_EQ(pit.driver->m_destination, vector3d(0, 0, 0));
    pit.MoveDriver({0, 1500, 0});
    pit.driver->pitManeuver();
    // The target faces -y, so 150 in y is behind it: the aim is beside the rear, 250 to the left
    // or right in x. Manoeuvre 6 mirrors 5.
    EXPECT_EQ(pit.driver->m_destination, vector3d(-250, 150, 0));
    pit.driver->m_driveManoeuvre = 6;
    pit.driver->pitManeuver();
    EXPECT_EQ(pit.driver->m_destination, vector3d(250, 150, 0));
    // About 158 from the aim at (250, 150), close enough to begin ramming.
    pit.MoveDriver({200, 300, 0});
    // A marker no step aims at, so the ram's destination must have been written by this very call.
    pit.driver->m_destination = vector3d(-1, -1, -1);
    pit.driver->pitManeuver();
    EXPECT_EQ(pit.driver->m_destination, pit.targetCar->GetPosition()) << "ram";
    EXPECT_EQ(pit.driver->m_driveManoeuvre, 6);
    pit.driver->m_contactVehicle = pit.targetCar;
    pit.driver->pitManeuver();
    // The pit ends with no manoeuvre at all, while contact in the cutoff and the bump leads to 7.
    EXPECT_EQ(pit.driver->m_driveManoeuvre, 0);

    // Cutoff: 600 ahead of the target, done there; touching it means no throttle (7).
    Chase cut = MakeChase({0, 1500, 0});
    cut.driver->m_driveManoeuvre = 8;
    cut.driver->cutoffManeuver();
    EXPECT_EQ(cut.driver->m_destination, vector3d(0, -600, 0));
    // 100 short of the aim at (0, -600), which counts as having arrived and clears the manoeuvre.
    cut.MoveDriver({0, -500, 0});
    cut.driver->cutoffManeuver();
    EXPECT_EQ(cut.driver->m_driveManoeuvre, 0);
    // Arriving has just cleared the manoeuvre, so it is ordered again to see the other ending, the
    // one by contact.
    cut.driver->m_driveManoeuvre = 8;
    cut.driver->m_contactVehicle = cut.targetCar;
    cut.driver->cutoffManeuver();
    EXPECT_EQ(cut.driver->m_driveManoeuvre, 7);

    // Bump: at the target's vehicle until contact.
    Chase bump = MakeChase({0, 1500, 0});
    bump.driver->m_driveManoeuvre = 4;
    bump.driver->bumpManeuver();
    EXPECT_EQ(bump.driver->m_destination, bump.targetCar->GetPosition());
    EXPECT_EQ(bump.driver->m_driveManoeuvre, 4);
    bump.driver->m_contactVehicle = bump.targetCar;
    bump.driver->bumpManeuver();
    EXPECT_EQ(bump.driver->m_driveManoeuvre, 7);
}

// Braking begins on arrival or when no route was found; getting out also needs the vehicle to have
// stopped. The columns brakes and leaves keep the two apart.
TEST_F(Movement, ACopStopBrakesAndTheOfficerGetsOutOnceStopped) {
    struct Case {
        const char* what;
        bool boat;
        bool pathFailed;
        vector3d driverAt;
        float speedMs;
        bool brakes;
        bool leaves;
    };
    const std::vector<Case> cases = {
        {"far: heads 600 ahead of the target", false, false, {0, 3000, 0}, 20.0f, false, false},
        {"there, still moving: full brake", false, false, {0, -500, 0}, 20.0f, true, false},
        {"there, stopped: out", false, false, {0, -500, 0}, 0.2f, true, true},
        {"no route: brake where it is", false, true, {0, 3000, 0}, 20.0f, true, false},
        {"no route, stopped: out", false, true, {0, 3000, 0}, 0.0f, true, true},
        {"a boat's officer stays aboard", true, true, {0, 3000, 0}, 0.0f, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Chase chase = MakeChase(k.driverAt, k.boat);
        Actor* cop = chase.driver;
        cop->m_driveManoeuvre = 9;
        // A failed route makes the officer brake on the spot, although the target is still 3000
        // away.
        cop->m_pathFailed = k.pathFailed;
        chase.car->m_speed = k.speedMs;
        cop->copStop();
        EXPECT_EQ((chase.car->m_driveFlags & Vehicle::kDriveBrake) != 0, k.brakes);
        if (k.brakes) {
            EXPECT_EQ(chase.car->m_brakeForce, 1.0f);
        } else {
            EXPECT_EQ(cop->m_destination, vector3d(0, -600, 0));
        }
        // The speed is in metres per second and the limit is 1 km/h: 0.2 gives 0.72 and counts as
        // stopped, 20 gives 72 and does not.
        const bool stopped = k.brakes && k.speedMs * 3.6f <= 1.0f;
        // The boat's officer is the one who stops without an exit, yet the order below ends for
        // him as well.
        EXPECT_EQ(cop->exits.size(), k.leaves ? 1u : 0u);
        EXPECT_EQ(cop->m_driveManoeuvre, stopped ? 0 : 9);
        // Stopping also clears the failed route, so it doesn't stay behind once the order is over.
        EXPECT_EQ(cop->m_pathFailed, stopped ? false : k.pathFailed);
    }
}

TEST_F(Movement, RecklessDrivingRaisesTheCruiseSpeedAndItsEndDropsTheOrder) {
    Actor* c = MakeWalker("driver", {0, 0, 0});
    TestVehicle* car = MakeVehicle(car_, {0, 0, 0});
    characterkit::Seat(c, car, 0);
    // Set before the order, because the cruise speed is raised to the vehicle's maximum.
    car->m_maxSpeed = 40.0f;
    c->setDriveReckless(true);
    EXPECT_EQ(car->m_targetSpeed, 40.0f);
    EXPECT_TRUE(car->m_driveFlags & Vehicle::kDriveReckless);
    // The order is marked on the vehicle and on the driver, and its end has to clear both.
    EXPECT_TRUE(c->m_stateFlags & Character::kStateDriveReckless);
    // A manoeuvre, a target and a destination are set by hand, so that ending the reckless driving
    // has a whole order to drop.
    c->m_driveManoeuvre = 5;
    c->m_moveTarget = car;
    c->m_hasDestination = true;
    c->setDriveReckless(false);
    EXPECT_FALSE(car->m_driveFlags & Vehicle::kDriveReckless);
    EXPECT_FALSE(c->m_stateFlags & Character::kStateDriveReckless);
    EXPECT_EQ(c->m_driveManoeuvre, 0);
    EXPECT_EQ(c->m_moveTarget, nullptr);
    EXPECT_FALSE(c->m_hasDestination);
}

} // namespace
