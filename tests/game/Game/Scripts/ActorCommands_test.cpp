// The Actor commands of movement, driving and getting in and out of vehicles over characters that
// log the vehicle steps they are handed: the waits and their first frame, walking and running
// with their skips, paths, turning, following, the watchers, the driving orders and manoeuvres,
// the orders to get in and out, their waits and skips, the permissions and the single steps.
#include "Game/Scripts/ActorCommands.h"
#include "Game/AI/Behavior.h"
#include "Game/AI/BehaviorController.h"
#include "Game/Scripts/ActorDrivingCommands.h"
#include "Game/Scripts/ActorMovementCommands.h"
#include "Game/Scripts/ActorOrderStandIns.h"
#include "Game/Scripts/ActorVehicleCommands.h"
#include "Game/Scripts/HeldObjectWatch.h"
#include "Game/Scripts/Mission.h"
#include "Game/Scripts/MissionWatchers.h"
#include "Game/Scripts/ObjectOrderStandIns.h"
#include "Game/Scripts/ScriptCommands.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/CharacterState.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "ScriptCompiler.h"
#include "ScriptKit.h"
#include "../../DeviceApplication.h"
#include "../Combat/ParkingKit.h"
#include "../Varkon/MovementKit.h"
#include "../../LogCapture.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

using quarra::vector3d;

namespace {

// A character that logs the vehicle steps and requests it is handed.
class Recorder : public Character {
public:
    Recorder() : Character(false) { sceneNode = new quarra::CEmptySceneNode(-1); }
    // The overrides replace the base class's steps with a log line, so none of them seats, moves
    // or frees the character. Tests that need a seated character put it there with SeatAt, and a
    // logged "exit" leaves the character seated.
    void openVehicleDoor(Vehicle* v) override { Note("openVehicleDoor", v); }
    void closeVehicleDoor(Vehicle* v) override { Note("closeVehicleDoor", v); }
    void forceVehicleDoor(Vehicle* v, int32_t d) override { Note("waitAtVehicleDoor", v, d); }
    void getInVehicle(Vehicle* v, int32_t d) override { Note("climbIntoVehicle", v, d); }
    void sitInVehicle(Vehicle* v, int32_t d) override { Note("settleInVehicle", v, d); }
    void startExitVehicle(Vehicle* v) override { Note("climbOutOfVehicle", v); }
    void finishExitVehicle() override { Note("finishClimbingOut"); }
    void ejectFromVehicle(Vehicle* v) override { Note("jumpOutOfVehicle", v); }
    void finishEject() override { Note("finishJumpingOut"); }
    void getThrownOut(Vehicle* v) override { Note("bailOutOfVehicle", v); }
    void finishThrownOut() override { Note("finishBailingOut"); }
    void throwDriverOut(Vehicle* v, int32_t d) override { Note("carjack", v, d); }
    // The logged words are not the method names: cancelVehicleEntry writes "releaseCarjackedSeat"
    // and pushOutPassenger writes "pullOutOccupant". The expected lists in the tests use the
    // logged words, so a change here must be made there too.
    void cancelVehicleEntry(Vehicle* v, int32_t d) override { Note("releaseCarjackedSeat", v, d); }
    void pushOutPassenger(Vehicle* v, int32_t d) override { Note("pullOutOccupant", v, d); }
    void moveToDriverSeat() override { Note("takeDriverSeat"); }
    void putInVehicle(Vehicle* v, bool d) override { Note("putInVehicle", v, d); }
    void leaveVehicleAtOnce() override { Note("leaveVehicleAtOnce"); }
    // The first flag goes into the words and the last one is logged as 0 or 1, so
    // requestVehicleEntry(true, car, false) reads "enter close car 0". The exit request has no
    // vehicle to name, so requestVehicleExit(false, false) reads "exit 0".
    void requestVehicleEntry(bool close, Vehicle* v, bool d) override { Note(close ? "enter close" : "enter", v, d); }
    void requestVehicleExit(bool close, bool jump) override { Note(close ? "exit close" : "exit", nullptr, jump); }
    void beginVehicleAction(bool) override { Note("beginVehicleSequence"); }
    void onSeated(bool) override { Note("finishEnteringVehicle"); }
    void beginLeaveVehicle(bool) override { Note("markVehicleBusy"); }
    void onLeftVehicle(bool) override { Note("clearVehicleSeat"); }

    // The value -100 stands for no value, so doors and flags of 0 and also -1 are still written.
    // Note("carjack", car, 1) on a vehicle named "car" logs "carjack car 1";
    // Note("takeDriverSeat") logs the bare words.
    void Note(const char* what, Vehicle* v = nullptr, int32_t value = -100) {
        std::string line = what;
        if (v) line += " " + v->name;
        if (value != -100) line += " " + std::to_string(value);
        calls.push_back(line);
    }
    // Hands over the log and leaves it empty, so each check sees just the calls made since the
    // last Take. A test that skips a Take finds the earlier calls in its next one.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;
};

// The fixture of the tests below. It owns the characters in recorders_, keeps plain pointers to
// what it listed in listed_, and gives the commands a script, owner, whose subject they read and
// set. Commands find their objects by name, so a test that uses a name again in its next case
// first takes the earlier object off the manager's list.
class ActorCommands : public movekit::Movement, protected scripttest::CommandMaker {
protected:
    using Lines = std::vector<std::string>;

    // Reset comes first because it clears the script manager, and a script added before it would
    // go with the rest.
    ActorCommands() {
        Reset();
        manager->metaTypes[size_t(ped_)].kindMask |= GameObjectManager::kCharacterBit;
        owner = scripttest::AddHeldScript("owner");
    }
    // The order matters while everything is still alive: first the mission's watchers and the
    // commands, which can point at characters, then the links between characters, lists and seats.
    // The members themselves are destroyed after this body.
    ~ActorCommands() override {
        StoryManager::GetInstance()->GetMission()->ClearConditions();
        commands_.clear();
        for (auto& r : recorders_) {
            // The character is cut loose from its vehicle by hand, without any of the steps of
            // getting out. Its physics attributes were made in Rec and are destroyed here, with
            // the pointer cleared so that nothing uses them afterwards.
            r->m_currentVehicle = nullptr;
            if (r->physicAttributes) DestroyPhysicAttributes(r->physicAttributes);
            r->physicAttributes = nullptr;
        }
        // Tests that loop over cases have already taken some of these objects off their list, so
        // one without a list is passed over.
        for (LevelObject* o : listed_)
            if (o->list) manager->RemoveFromList(o);
        // The recorders are members of this class and the vehicles belong to a base, so the
        // characters are destroyed first. Without this loop the seats would still point at them
        // while the vehicles are torn down.
        for (auto& v : vehicles_)
            for (int32_t i = 0; i < v->GetSeatCount(); ++i) v->GetSeat(i)->occupant = nullptr;
        SetPlayerObject(nullptr);
        Reset();
    }
    static void Reset() {
        ScriptManager::GetInstance()->Clear();
        StoryManager::GetInstance()->Reset();
        character::ForgetAll();
        actororders::ForgetAll();
        TakeStandInCalls();
    }
    // Makes an object one that the commands can find: named, active and on the manager's list. It
    // is also noted in listed_, so that the destructor can take it off again; the list does not
    // own it.
    void List(LevelObject* o, const char* name) {
        o->name = name;
        o->flags |= LevelObject::kFlagActive;
        manager->AddToList(o, 0);
        listed_.push_back(o);
    }
    // A named, listed character with its route (physics attributes).
    Recorder* Rec(const char* name, vector3d at = {}) {
        recorders_.push_back(std::make_unique<Recorder>());
        Recorder* r = recorders_.back().get();
        r->SetMetaType(ped_);
        r->SetPosition(at);
        // Allocated here and released in the fixture's destructor through DestroyPhysicAttributes,
        // not by the recorder's own owner pointer.
        r->physicAttributes = new PhysicAttributes(1, nullptr, false);
        List(r, name);
        return r;
    }
    // A named car with two seats behind doors 0 and 1.
    TestVehicle* Car(const char* name, vector3d at = {}, int32_t metaType = -1) {
        // A negative metaType stands for the fixture's plain car type, which lets most callers
        // leave the argument out. The vehicle is owned by vehicles_; the returned pointer is only
        // borrowed.
        TestVehicle* v = characterkit::AddVehicle(vehicles_, name, metaType < 0 ? car_ : metaType, at, 2, 2);
        // The value is kept squared: a distance of 250 is stored as 62500.
        v->m_spawnSquare = 250 * 250;
        List(v, name);
        return v;
    }
    LevelObject* Plain(const char* name, vector3d at) {
        LevelObject* o = MakePlain(at);
        List(o, name);
        return o;
    }
    Path* NamedPath(const char* name, const std::vector<vector3d>& points) {
        Path* p = MakePath(points);
        List(p, name);
        return p;
    }
    // With driving false the character sits in the seat but the order to drive is not set. Tests
    // use that to show that a command sets the flag by itself, as ActorDriveTo and ActorFollow do.
    static void SeatAt(Character* c, TestVehicle* v, int32_t seat, bool driving) {
        characterkit::Seat(c, v, seat);
        if (driving) c->m_stateFlags |= Character::kStateWantToDrive;
    }
    static Mission* mission() { return StoryManager::GetInstance()->GetMission(); }
    static Lines CallsOf(const std::string& prefix) { return Calls(prefix); }

    std::vector<std::unique_ptr<Recorder>> recorders_;
    std::vector<LevelObject*> listed_;
};

// Short names for the orders that the movement commands set and clear. kPaces joins the two
// backward paces, since the tests check that stopping drops both.
constexpr uint32_t kWalk = Character::kStateWalkForward;
constexpr uint32_t kRun = Character::kStateRunForward;
constexpr uint32_t kPaces = Character::kStateWalkBackward | Character::kStateRunBackward;
constexpr uint32_t kDrive = Character::kStateWantToDrive;

// --- movement ------------------------------------------------------------------------------------

TEST_F(ActorCommands, WaitStopIsNeverDoneInItsFirstFrameAndWaitsForArrival) {
    // frames holds what each successive Update(16) must return, 0 for waiting and 1 for done, so
    // its length is also the number of frames run. brakes tells whether the car must be braking
    // afterwards; it is checked in the cases on foot too, where the car has to be left alone.
    struct Case {
        const char* what;
        std::function<void(Recorder*, TestVehicle*)> setUp;
        std::vector<int32_t> frames;
        bool brakes = false;
    };
    // Two points are enough for both situations: at index 0 there is a next point to wait for, at
    // index 1 there is none.
    Path* route = NamedPath("route", {{0, 0, 0}, {500, 0, 0}});
    const std::vector<Case> cases = {
        {"standing", [](Recorder*, TestVehicle*) {}, {0, 1}},
        {"dead", [](Recorder* c, TestVehicle*) { c->m_stateFlags |= Character::kStateDead; }, {0, 1}},
        {"moving", [](Recorder* c, TestVehicle*) { c->m_stateFlags |= Character::kStateMoving; }, {0, 0}},
        {"stopped with a pending path", [route](Recorder* c, TestVehicle*) { c->m_nextPath = route; }, {0, 0}},
        {"stopped on a path with a next point",
         [route](Recorder* c, TestVehicle*) { c->setPath(route, false, false, false, 0, 0); }, {0, 0}},
        {"stopped at the end of its path",
         [route](Recorder* c, TestVehicle*) {
             c->setPath(route, false, false, false, 0, 0);
             c->m_pathIndex = 1;
         },
         {0, 1}},
        {"heading for a destination it has not reached (property 75)",
         [](Recorder* c, TestVehicle*) {
             // The character stands at the origin, 5000 from its destination with an arrival
             // distance of 100, so it has not arrived. In the next case the destination is 50
             // away, which lies within the same 100, and the wait ends in its second frame.
             c->m_hasDestination = true;
             c->m_destination = vector3d(5000, 0, 0);
             c->m_arrivalDistance = 100;
         },
         {0, 0}},
        {"at its destination (property 75)",
         [](Recorder* c, TestVehicle*) {
             c->m_hasDestination = true;
             c->m_destination = vector3d(50, 0, 0);
             c->m_arrivalDistance = 100;
         },
         {0, 1}},
        {"a driver arrived, rolling at 1.08 km/h",
         [](Recorder* c, TestVehicle* car) {
             // Speeds are in metres a second: 0.3 times 3.6 is 1.08 km/h and keeps the wait going,
             // while 0.25 gives 0.9 km/h and ends it. The limit lies between the two. Nothing
             // moves the car here, so the speed stays as set, and the third frame shows that the
             // wait does not simply run out.
             SeatAt(c, car, 0, true);
             car->m_speed = 0.3f;
         },
         {0, 0, 0},
         true},
        {"a driver arrived, rolling at 0.9 km/h",
         [](Recorder* c, TestVehicle* car) {
             SeatAt(c, car, 0, true);
             car->m_speed = 0.25f;
         },
         {0, 1},
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Recorder* c = Rec("walker");
        TestVehicle* car = Car("car");
        k.setUp(c, car);
        auto* wait = Cmd<ActorWaitStop>();
        wait->actor = T("walker");
        wait->Start();
        // Start makes the named actor the subject of the script that owns the command. The skips
        // further down rely on this, as they act on the subject.
        EXPECT_EQ(owner->subject, c);
        for (size_t f = 0; f < k.frames.size(); ++f) EXPECT_EQ(wait->Update(16), k.frames[f]) << "frame " << f;
        EXPECT_EQ((car->m_driveFlags & Vehicle::kDriveBrake) != 0, k.brakes);
        if (k.brakes) EXPECT_FLOAT_EQ(car->m_brakeForce, 1.0f);
        // Each case makes a new "walker" and a new "car". The old pair leaves the list so that the
        // names lead to the new one; the objects themselves live until the fixture ends.
        manager->RemoveFromList(c);
        manager->RemoveFromList(car);
    }

    // A skip places the subject at its move target and drops the move target.
    Recorder* late = Rec("late");
    LevelObject* door = Plain("door", {300, 200, 0});
    late->setMoveTarget(door);
    auto* skipped = Cmd<ActorWaitStop>();
    skipped->actor = T("late");
    skipped->Start();
    // The character stood at the origin, so the position checked next can come only from the door
    // it was sent to.
    skipped->Skip();
    EXPECT_EQ(late->GetPosition(), vector3d(300, 200, 0));
    EXPECT_EQ(late->m_moveTarget, nullptr);

    // A name of nothing counts as done (after its first frame), with one log line.
    gametest::LogCapture log;
    auto* wait = Cmd<ActorWaitStop>();
    wait->actor = T("nobody");
    wait->Start();
    EXPECT_EQ(wait->Update(16), 0);
    EXPECT_EQ(wait->Update(16), 1);
    EXPECT_EQ(log.count("ActorWaitStop: \"nobody\" names no object"), 1u);
}

// The player is treated differently from other characters: once stopped it counts as done even
// with a path point still ahead, where another character would keep waiting. Its path is taken
// away only if it is scripted, stopped and at the last point.
TEST_F(ActorCommands, WaitStopOfThePlayerEndsItsScriptedPathWhenStopped) {
    Path* route = NamedPath("route", {{0, 0, 0}, {500, 0, 0}});
    // done is the answer of the second frame, as the first one is 0 in each case. pathCleared
    // tells whether the path must be gone after those two frames.
    struct Case {
        const char* what;
        bool scripted, moving;
        int32_t index;
        int32_t done;
        bool pathCleared;
    };
    const std::vector<Case> cases = {
        {"scripted, stopped at the end", true, false, 1, 1, true},
        {"scripted, stopped before the end", true, false, 0, 1, false},
        {"not scripted, stopped at the end", false, false, 1, 1, false},
        {"scripted, still moving at the end", true, true, 1, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Recorder* hero = Rec("hero");
        SetPlayerObject(hero);
        // The path is set first and the index afterwards, because the case needs the hero at a
        // chosen point: 0 has a next point on this route, 1 is its end.
        hero->setPath(route, false, false, false, 0, 0);
        hero->m_pathIndex = k.index;
        hero->m_isScripted = k.scripted;
        if (k.moving) hero->m_stateFlags |= Character::kStateMoving;
        auto* wait = Cmd<ActorWaitStop>();
        wait->actor = T("Player");
        wait->Start();
        EXPECT_EQ(wait->Update(16), 0);
        EXPECT_EQ(wait->Update(16), k.done);
        EXPECT_EQ(hero->m_path == nullptr, k.pathCleared);
        SetPlayerObject(nullptr);
        manager->RemoveFromList(hero);
    }
}

// Shows which orders each command replaces and which it leaves. ActorWalkTo and ActorRunTo drop
// the order to drive and the other pace; ActorStop drops the paces but keeps driving and the move
// target.
TEST_F(ActorCommands, WalkRunStopAndTheirSkips) {
    Recorder* c = Rec("walker");
    LevelObject* door = Plain("door", {300, 0, 0});
    LevelObject* gate = Plain("gate", {0, 900, 0});
    // The Before fields are the state given to the walker ahead of the command; flags, moveTarget
    // and at are what must be there after it. flags is compared for the walking, running, backward
    // and driving orders only.
    struct Case {
        const char* what;
        std::function<void()> run;
        uint32_t flagsBefore;
        LevelObject* moveTargetBefore;
        uint32_t flags;
        LevelObject* moveTarget;
        vector3d at;
    };
    auto walkTo = [&](const char* to, bool skip) {
        auto* walk = Cmd<ActorWalkTo>();
        walk->destination = T(to);
        walk->actor = T("walker");
        walk->Start();
        // The move target changes before the skip: the skip takes the one of its moment.
        if (skip) {
            c->setMoveTarget(gate);
            walk->Skip();
        }
    };
    auto runTo = [&](const char* to, bool skip) {
        auto* run = Cmd<ActorRunTo>();
        run->destination = T(to);
        run->actor = T("walker");
        run->Start();
        if (skip) {
            // The move target becomes the gate here as well, but a skipped run has to end at the
            // door it was ordered to. This is where it differs from the skipped walk, which goes
            // to the gate.
            c->setMoveTarget(gate);
            run->Skip();
        }
    };
    // For the commands that need an actor and nothing else. The auto parameter keeps the command's
    // own type, since the actor field is set on it directly.
    auto one = [&](auto* command) {
        command->actor = T("walker");
        command->Start();
    };
    // The table also separates two ways of running: ActorRunTo turns a walk into a run, so walk is
    // gone afterwards, while ActorRun adds the run order to a walk that stays set. ActorWalk goes
    // the other way and removes the run order.
    const std::vector<Case> cases = {
        {"walk to the door", [&] { walkTo("door", false); }, kRun | kDrive, nullptr, kWalk, door, {}},
        {"run to the door", [&] { runTo("door", false); }, kWalk | kDrive, nullptr, kRun, door, {}},
        {"walk to nothing keeps the move target", [&] { walkTo("nowhere", false); }, kRun, gate, kWalk, gate, {}},
        {"run to nothing keeps the move target", [&] { runTo("nowhere", false); }, kWalk | kDrive, gate, kRun, gate,
         {}},
        // Snapped there: the character's snap lets go of its move target and stops its
        // locomotion, so it stands where the walk would have ended instead of walking on.
        {"a skipped walk ends at the move target of its moment, standing", [&] { walkTo("door", true); }, 0, nullptr,
         0, nullptr, {0, 900, 0}},
        {"a skipped run ends at its own destination, standing", [&] { runTo("door", true); }, 0, nullptr, 0, nullptr,
         {300, 0, 0}},
        {"walk clears the run order", [&] { one(Cmd<ActorWalk>()); }, kRun | kWalk, nullptr, kWalk, nullptr, {}},
        {"run sets it", [&] { one(Cmd<ActorRun>()); }, kWalk, nullptr, kWalk | kRun, nullptr, {}},
        {"stop keeps driving and the move target", [&] { one(Cmd<ActorStop>()); }, kWalk | kRun | kPaces | kDrive,
         door, kDrive, door, {}},
    };
    const uint32_t kOrders = kWalk | kRun | kPaces | kDrive;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c->SetPosition({});
        // Only the orders under test are replaced; the other state bits of the character stay as
        // they are. All cases share one walker, so position, orders and move target must be set
        // anew each time.
        c->m_stateFlags = (c->m_stateFlags & ~kOrders) | k.flagsBefore;
        c->m_moveTarget = k.moveTargetBefore;
        k.run();
        EXPECT_EQ(c->m_stateFlags & kOrders, k.flags);
        EXPECT_EQ(c->m_moveTarget, k.moveTarget);
        EXPECT_EQ(c->GetPosition(), k.at);
    }
}

// A path is followed by single steps, each made by a new command. The progress is therefore kept
// in the character, in m_path and m_pathIndex, and not in the command, which is why an older step
// can later be rewound or skipped.
TEST_F(ActorCommands, PathsOneStepAtATime) {
    Recorder* c = Rec("walker");
    Path* lone = NamedPath("lone", {{100, 0, 0}});
    Path* line = NamedPath("line", {{0, 0, 0}, {1000, 0, 0}, {2000, 0, 0}});
    // Returns the started command so that the end of the test can skip it. The pause of 250 is
    // what must later be found in m_pathWait.
    auto setPath = [&](const char* path, bool loop, bool backAndForth) {
        auto* set = Cmd<ActorSetPath>();
        set->path = T(path);
        set->actor = T("walker");
        set->loop = loop;
        set->backAndForth = backAndForth;
        set->pauseTime = 250;
        set->Start();
        return set;
    };
    auto follow = [&] {
        auto* step = Cmd<ActorFollowPath>();
        step->actor = T("walker");
        step->Start();
        return step;
    };

    // A one-point path drops looping and turning back.
    c->m_moveTarget = Plain("door", {});
    setPath("lone", true, true);
    EXPECT_EQ(c->m_path, lone);
    EXPECT_FALSE(c->m_pathLoop);
    EXPECT_FALSE(c->m_pathPingPong);
    EXPECT_EQ(c->m_moveTarget, nullptr);
    EXPECT_EQ(c->m_pathWait, 250);

    // Along a plain path point by point (the actor not yet heading for a destination: property 75
    // false); at its end the path is cleared.
    setPath("line", false, false);
    // The steps take the indices 0, 1 and 2, with destinations at x = 0, 1000 and 2000.
    // m_hasDestination is cleared before each one, because a step gives the actor a destination
    // and the next step would then wait for it to come nearer. On foot the arrival distance is
    // 100.
    for (int32_t point = 0; point < 3; ++point) {
        SCOPED_TRACE(point);
        c->m_hasDestination = false;
        follow();
        EXPECT_EQ(owner->subject, c);
        EXPECT_EQ(c->m_pathIndex, point);
        EXPECT_EQ(c->m_destination, vector3d(1000.0f * float(point), 0, 0));
        EXPECT_EQ(c->m_arrivalDistance, 100);
    }
    // The fourth step finds no point after index 2. As the path neither loops nor turns back, it
    // is dropped.
    c->m_hasDestination = false;
    follow();
    EXPECT_EQ(c->m_path, nullptr);

    // Property 75 moves on only an actor strictly nearer the next point than its current point is.
    struct Near {
        float x;
        int32_t index;
    };
    // The current point 0 lies 1000 from point 1. At x = 0 the walker is also 1000 away, which is
    // not nearer, so the index stays 0. At x = 1 it is 999 away and the step moves on to index 1.
    for (const Near& n : {Near{0.0f, 0}, Near{1.0f, 1}}) {
        SCOPED_TRACE(n.x);
        setPath("line", false, false);
        c->m_pathIndex = 0;
        c->m_hasDestination = true;
        // Property 75 has to read 1 for this part to test anything, so the fields are set for it
        // and the assertion below confirms it before the step is taken.
        c->m_pathFailed = false;
        ASSERT_EQ(c->GetProperty(75), 1);
        c->SetPosition({n.x, 0, 0});
        follow();
        EXPECT_EQ(c->m_pathIndex, n.index);
    }

    // A rewind starts again from the first point; a skip places the subject at its next point, or
    // the vehicle it drives.
    setPath("line", false, false);
    c->m_hasDestination = false;
    auto* step = follow();
    follow();
    // Rewinding puts the index to -1, ahead of the first point, so the next point is point 0. The
    // skip then places the walker at the origin; it stood at x = 1 from the loop above, so the
    // move can be seen.
    step->Rewind();
    EXPECT_EQ(c->m_pathIndex, -1);
    step->Skip();
    EXPECT_EQ(c->GetPosition(), vector3d(0, 0, 0));
    TestVehicle* car = Car("car", {5, 5, 0});
    // Seated without the order to drive, so the flag checked after setPath can come only from that
    // command.
    SeatAt(c, car, 0, false);
    setPath("line", false, false);
    EXPECT_TRUE(c->m_stateFlags & kDrive) << "a path for the driver is driven";
    c->m_hasDestination = false;
    follow();
    EXPECT_EQ(c->m_arrivalDistance, 500);
    // The follow before it left the index at 0, so the next point is index 1 at x = 1000. The
    // subject now drives, so the car is placed there and not the character. Driving also widened
    // the arrival distance from 100 to 500.
    step->Skip();
    EXPECT_EQ(car->GetPosition(), vector3d(1000, 0, 0));

    // A path of nothing clears the path; skip and rewind clear path and move target.
    setPath("nothing", false, false);
    EXPECT_EQ(c->m_path, nullptr);
    auto* set = setPath("line", false, false);
    // A move target is given by hand so that the skip has both a path and a target to clear.
    c->m_moveTarget = car;
    set->Skip();
    EXPECT_EQ(c->m_path, nullptr);
    EXPECT_EQ(c->m_moveTarget, nullptr);
}

// Some of these commands act on the actor they name, others on the script's subject even though an
// actor is named. Each case runs with a subject that is not the walker and checks that the change
// reached the right one of the two.
TEST_F(ActorCommands, OneStepOrdersReachTheirActorOrTheSubject) {
    Recorder* c = Rec("walker");
    Recorder* other = Rec("other", {0, 0, 0});
    Recorder* quarry = Rec("quarry", {400, 300, 0});
    TestVehicle* boat = Car("boat");
    Path* line = NamedPath("line", {{0, 0, 0}, {1000, 0, 0}});
    // The subject is another character than the named actor: the commands that act on the
    // subject must leave the named one alone.
    struct Case {
        // actor is the character that must have changed, and done is asked about that one. For the
        // commands marked as acting on the subject it is other, although the command names the
        // walker.
        const char* what;
        std::function<void()> run;
        std::function<bool(Recorder*)> done;
        Recorder* actor;
    };
    auto named = [&](auto* command) {
        command->actor = T("walker");
        command->Start();
    };
    const std::vector<Case> cases = {
        {"ActorFlee", [&] { auto* f = Cmd<ActorFlee>(); f->flee = 1; named(f); },
         [](Recorder* r) { return (r->m_stateFlags & Character::kStateWantToFlee) != 0; }, c},
        {"ActorAllowCatchup (subject)", [&] { named(Cmd<ActorAllowCatchup>()); },
         [](Recorder* r) { return (r->m_stateFlags & Character::kStateCatchup) != 0; }, other},
        {"ActorSearchForWanted", [&] { c->m_target = quarry; named(Cmd<ActorSearchForWanted>()); },
         [](Recorder* r) { return r->m_hasDestination && r->m_destination == vector3d(400, 300, 0) && r->m_arrivalDistance == 100; },
         c},
        // Heading for the quarry since the search: the step moves the route point on, and the look
        // follows the moved point.
        {"ActorMove looks at its route point after the step",
         [&] { c->m_steerPoint = vector3d(5, 6, 0); named(Cmd<ActorMove>()); },
         [](Recorder* r) {
             return r->m_lookAtPending && r->m_steerPoint != vector3d(5, 6, 0) && r->m_lookAtPoint == r->m_steerPoint;
         },
         c},
        {"ActorSetPathDestination leaves the subject's path",
         [&] {
             // Leaving a path does not lose it: it moves from m_path to m_nextPath, and resuming
             // moves it back. The next case needs the state that this one leaves behind, so the
             // two must stay together and in this order.
             other->setPath(line, false, false, false, 0, 0);
             auto* leave = Cmd<ActorSetPathDestination>();
             leave->leavePath = 1;
             leave->Start();
         },
         [line](Recorder* r) { return !r->m_path && r->m_nextPath == line; }, other},
        {"ActorSetPathDestination resumes it",
         [&] {
             auto* resume = Cmd<ActorSetPathDestination>();
             resume->leavePath = 0;
             resume->Start();
         },
         [line](Recorder* r) { return r->m_path == line && !r->m_nextPath; }, other},
        {"ActorSail drives the subject's boat",
         [&] {
             // The walker is named but has no vehicle; only the subject sits at a wheel. The
             // throttle on the boat thus shows whose vehicle the command drives.
             SeatAt(other, boat, 0, true);
             named(Cmd<ActorSail>());
         },
         [boat](Recorder*) { return (boat->m_driveFlags & Vehicle::kDriveThrottle) != 0; }, other},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Set again for each case, because starting a command can make its named actor the
        // subject, as ActorWaitStop does.
        owner->subject = other;
        // Takes the flags of the character that must not be touched, which is the walker when the
        // subject is to change and the other way round.
        const uint32_t before = (k.actor == c ? other : c)->m_stateFlags;
        k.run();
        EXPECT_TRUE(k.done(k.actor));
        EXPECT_EQ((k.actor == c ? other : c)->m_stateFlags, before) << "the other character is left alone";
    }
}

// The number in which picks what the subject turns to. A missing object leaves the character as it
// was, with no look pending, and so does choice 6 while the character is aiming.
TEST_F(ActorCommands, TurnTowardLooksAtARelatedObjectAndFaceTargetChangesNothing) {
    Recorder* c = Rec("walker");
    Recorder* leader = Rec("leader", {0, 700, 0});
    Recorder* hero = Rec("hero", {-300, 0, 0});
    SetPlayerObject(hero);
    LevelObject* door = Plain("door", {300, 0, 0});
    // The guard zone is the character's own post.
    Transformation& post = *c->GetPost();
    // The post is turned by 90 degrees so that it differs from the character's reset rotation.
    // With equal rotations the comparison in the loop could not tell a turn from no turn.
    post.SetRotationEuler({0, 0, 90});
    struct Case {
        const char* what;
        int32_t which;
        std::function<void()> setUp;
        bool looks;
        vector3d at;
        bool turnsToPost = false;
    };
    // Choice 6 has two sources: with a follow target the character looks at it, and without one,
    // but with a guard radius above zero, it takes over the rotation of its post. The second is a
    // rotation and not a look, so looks is false there.
    const std::vector<Case> cases = {
        {"6: the follow target", 6, [&] { c->m_followTarget = leader; }, true, {0, 700, 0}},
        {"6: aiming, nothing", 6, [&] { c->m_followTarget = leader, c->m_isAiming = true; }, false, {}},
        {"6: the guard zone's rotation", 6, [&] { c->m_guardZoneRadius = 200; }, false, {}, true},
        {"6: no guard radius, nothing", 6, [] {}, false, {}},
        {"2: the destination", 2, [&] { c->m_moveTarget = door; }, true, {300, 0, 0}},
        {"2: no destination, nothing", 2, [] {}, false, {}},
        {"5: the player", 5, [] {}, true, {-300, 0, 0}},
        {"7: the follow target", 7, [&] { c->m_followTarget = leader; }, true, {0, 700, 0}},
        {"11: no role, nothing", 11, [] {}, false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The cases share one character and their setUp functions only add what they need.
        // Whatever the last case set has to be cleared here, or its follow target would answer for
        // the next one.
        c->m_followTarget = nullptr;
        c->m_moveTarget = nullptr;
        c->m_isAiming = false;
        c->m_guardZoneRadius = 0;
        c->m_lookAtPending = false;
        c->SetRotationEuler({0, 0, 0});
        // ActorTurnToward is given no actor in this test and works on the subject.
        owner->subject = c;
        k.setUp();
        auto* turn = Cmd<ActorTurnToward>();
        turn->which = k.which;
        turn->Start();
        EXPECT_EQ(c->m_lookAtPending, k.looks);
        if (k.looks) EXPECT_EQ(c->m_lookAtPoint, k.at);
        EXPECT_EQ(c->GetRotation() == post.GetRotation(), k.turnsToPost);
    }

    // ActorFaceTarget: nothing of the character changes.
    c->m_lookAtPending = false;
    // A follow target is present, so there would be something to face; the checks show that flags,
    // look and rotation stay the same all the same.
    c->m_followTarget = leader;
    const uint32_t flags = c->m_stateFlags;
    auto* face = Cmd<ActorFaceTarget>();
    face->flag = 1;
    face->actor = T("walker");
    face->Start();
    EXPECT_EQ(face->Update(16), 1);
    EXPECT_FALSE(c->m_lookAtPending);
    EXPECT_EQ(c->m_stateFlags, flags);
    EXPECT_EQ(c->GetRotation(), quarra::quaternion());
}

// The follower may be named as a character or as a vehicle. For a vehicle the order goes to
// whoever sits in the driver's seat, and that character is also told to drive.
TEST_F(ActorCommands, FollowingByFootOrByTheDriverAndItsRewind) {
    Recorder* leader = Rec("leader", {0, 700, 0});
    Recorder* walker = Rec("walker");
    Recorder* driver = Rec("driver");
    TestVehicle* car = Car("car");
    // The driver is seated without the order to drive, so the check in the loop sees the flag that
    // ActorFollow sets.
    SeatAt(driver, car, 0, false);
    for (const char* follower : {"walker", "car"}) {
        SCOPED_TRACE(follower);
        Character* c = std::string(follower) == "car" ? static_cast<Character*>(driver) : walker;
        auto* follow = Cmd<ActorFollow>();
        follow->follower = T(follower);
        follow->leader = T("leader");
        follow->Start();
        EXPECT_EQ(c->m_followTarget, leader);
        EXPECT_TRUE(c->m_stateFlags & Character::kStateWantToFollowTarget);
        EXPECT_EQ((c->m_stateFlags & kDrive) != 0, c == driver) << "the driver follows by driving";
        // ActorFollow only records whom to follow; this second command turns the follow target
        // into the move target. The name comes from the character itself, so for the car it is
        // "driver".
        auto* target = Cmd<ActorFollowTarget>();
        target->actor = T(c->name);
        target->Start();
        EXPECT_EQ(c->m_moveTarget, leader);
        // The rewind clears the follow target and the order to follow. The move target set in
        // between is not checked here.
        follow->Rewind();
        EXPECT_EQ(c->m_followTarget, nullptr);
        EXPECT_FALSE(c->m_stateFlags & Character::kStateWantToFollowTarget);
    }
    // An empty car follows nobody.
    TestVehicle* empty = Car("empty");
    (void)empty;
    gametest::LogCapture log;
    auto* follow = Cmd<ActorFollow>();
    follow->follower = T("empty");
    follow->leader = T("leader");
    follow->Start();
    EXPECT_EQ(log.count("names no character and no driven vehicle"), 1u);
}

// Watchers are conditions that the mission owns once it has accepted them. The commands only build
// them, and ActorSneakFrom also keeps a pointer to its own so that it can take exactly that one
// away again.
TEST_F(ActorCommands, WatchersGoToTheMissionAndTheSneakWatchGoesOnItsRewind) {
    Recorder* guard = Rec("guard", {0, 500, 0});
    Recorder* hero = Rec("hero");
    SetPlayerObject(hero);
    auto* spy = Cmd<ActorSpyTarget>();
    spy->distanceA = 3000;
    spy->distanceB = 400;
    spy->actor = T("guard");
    spy->Start();
    auto* stay = Cmd<ActorStayWithin>();
    stay->radius = 2000;
    stay->actor = T("guard");
    stay->Start();
    ASSERT_EQ(mission()->GetConditionCount(), 2);
    auto* spied = dynamic_cast<SpyWatcher*>(mission()->GetCondition(0));
    ASSERT_NE(spied, nullptr);
    EXPECT_EQ(spied->actor, guard);
    // distanceA becomes the greatest and distanceB the smallest distance allowed, so with 3000 and
    // 400 swapped fields would show here.
    EXPECT_FLOAT_EQ(spied->maxDistance, 3000.0f);
    EXPECT_FLOAT_EQ(spied->minDistance, 400.0f);
    EXPECT_NE(dynamic_cast<StayWithinWatcher*>(mission()->GetCondition(1)), nullptr);

    auto* sneak = Cmd<ActorSneakFrom>();
    sneak->actor = T("guard");
    sneak->Start();
    ASSERT_EQ(mission()->GetConditionCount(), 3);
    EXPECT_EQ(sneak->watcher, mission()->GetCondition(2));
    // The watcher leaves the mission and the command forgets it in the same step, since the
    // mission was its owner and the pointer must not be used again.
    sneak->Rewind();
    EXPECT_EQ(mission()->GetConditionCount(), 2);
    EXPECT_EQ(sneak->watcher, nullptr);

    // A full mission destroys the watcher it refuses; the rewind then takes nothing away.
    while (mission()->GetConditionCount() < Mission::kMaxConditions)
        mission()->AddCondition(std::make_unique<CountdownWatcher>(1000, -1));
    // The mission has no room left, so the command must not keep a pointer to the watcher it
    // built: that one is already destroyed. With nothing kept, the rewind has to leave the count
    // at the maximum.
    sneak->Start();
    EXPECT_EQ(sneak->watcher, nullptr);
    sneak->Rewind();
    EXPECT_EQ(mission()->GetConditionCount(), Mission::kMaxConditions);

    // A watcher over no character is not made.
    mission()->ClearConditions();
    gametest::LogCapture log;
    LevelObject* crate = Plain("crate", {});
    (void)crate;
    // "crate" is an object but no character and "nobody" is no object at all, which gives two
    // different messages. Two commands meet each name, hence the count of 2 for each message.
    for (const char* actor : {"crate", "nobody"}) {
        sneak->actor = T(actor);
        sneak->Start();
        spy->actor = T(actor);
        spy->Start();
    }
    EXPECT_EQ(mission()->GetConditionCount(), 0);
    EXPECT_EQ(log.count("names no character"), 2u);
    EXPECT_EQ(log.count("names no object"), 2u);
}

// --- driving -------------------------------------------------------------------------------------

TEST_F(ActorCommands, DrivingOrdersAndSteps) {
    Recorder* c = Rec("driver");
    TestVehicle* car = Car("car");
    // Seated without the order to drive, so that the flag checked after ActorDriveTo comes from
    // the command.
    SeatAt(c, car, 0, false);
    LevelObject* gate = Plain("gate", {0, -3000, 0});

    // An unresolved destination still switches to driving and keeps the move target.
    c->m_moveTarget = gate;
    auto* to = Cmd<ActorDriveTo>();
    to->destination = T("nowhere");
    to->actor = T("driver");
    to->Start();
    EXPECT_TRUE(c->m_stateFlags & kDrive);
    EXPECT_EQ(c->m_moveTarget, gate);

    // The skip places the Subject at the subject's move target, not the command's actor.
    Recorder* other = Rec("other", {50, 50, 0});
    LevelObject* far = Plain("far", {7000, 0, 0});
    other->m_moveTarget = far;
    // The subject is changed between Start and Skip. The actor named by the command is still the
    // driver, so its unchanged position at the origin shows that the skip did not use that name.
    owner->subject = other;
    to->Skip();
    EXPECT_EQ(other->GetPosition(), vector3d(7000, 0, 0));
    EXPECT_EQ(c->GetPosition(), vector3d(0, 0, 0));

    // One drive step: the throttle by the driving style and the manoeuvre.
    struct Case {
        const char* what;
        bool reckless;
        int32_t manoeuvre;
        bool throttle;
        float amount;
    };
    const std::vector<Case> cases = {
        {"plain", false, 0, true, 0.5f},
        {"reckless", true, 0, true, 1.0f},
        {"manoeuvre 7", false, 7, false, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The car and the driver are shared by the cases. Throttle, amount and reckless flag are
        // cleared so that the third case, where manoeuvre 7 gives no throttle, cannot pass or fail
        // on what the second one left.
        car->m_driveFlags = 0;
        car->m_accelerate = 0;
        c->m_stateFlags &= ~uint32_t(Character::kStateDriveReckless);
        if (k.reckless) c->m_stateFlags |= Character::kStateDriveReckless;
        c->m_driveManoeuvre = k.manoeuvre;
        auto* drive = Cmd<ActorDrive>();
        drive->actor = T("driver");
        drive->Start();
        EXPECT_EQ((car->m_driveFlags & Vehicle::kDriveThrottle) != 0, k.throttle);
        EXPECT_FLOAT_EQ(car->m_accelerate, k.amount);
    }

    // Engine, shutdown and stopping for an object (a fleeing driver gets out and flees on foot).
    owner->subject = c;
    // These two commands are given no actor and work on the subject, which is why it was set to
    // the driver just before.
    Cmd<ActorStartDriving>()->Start();
    Cmd<ActorStopDriving>()->Start();
    EXPECT_EQ(c->m_moveTarget, nullptr);
    EXPECT_EQ(CallsOf("Vehicle::"), (Lines{"Vehicle::startEngine car", "Vehicle::stopEngine car"}));
    Recorder* passenger = Rec("passenger");
    SeatAt(passenger, car, 1, false);
    owner->subject = passenger;
    // The subject sits in seat 1 while the driver still holds seat 0, so the engine must be left
    // running. The check counts on the earlier engine calls having been read already.
    Cmd<ActorStopDriving>()->Start();
    EXPECT_TRUE(CallsOf("Vehicle::").empty()) << "somebody else holds the driver's seat";

    // The brake flag may still be set from earlier steps, so it is cleared before the stop is
    // ordered.
    car->m_driveFlags = 0;
    auto* stop = Cmd<ActorStopForObject>();
    stop->actor = T("driver");
    stop->Start();
    EXPECT_TRUE(car->m_driveFlags & Vehicle::kDriveBrake);
    EXPECT_TRUE(c->Take().empty());
    // The same command now takes another way. Instead of only braking, the fleeing driver is asked
    // to get out, logged as "exit 0" for an exit that is neither close by nor a jump.
    actororders::setFleeing(c, true);
    stop->Start();
    EXPECT_EQ(c->Take(), (Lines{"exit 0"}));
    EXPECT_TRUE(c->m_stateFlags & Character::kStateWantToFlee);
}

// Each command is run once on a fresh chase that begins in state 1. An expected state of 1
// therefore means that the manoeuvre goes on, and any other number means that the command ended
// it.
TEST_F(ActorCommands, ManoeuvresEndInTheirStates) {
    struct Case {
        const char* what;
        // command is a function that makes the command, and not a finished one, so the command is
        // created only when its case runs and the chase has been set up.
        std::function<void(Chase&)> setUp;
        std::function<ScriptCommand*()> command;
        int32_t state;
        bool destination;
        Lines exits;
    };
    auto named = [this](auto* command) {
        command->actor = T("driver");
        return static_cast<ScriptCommand*>(command);
    };
    const std::vector<Case> cases = {
        {"overtake on contact: 3 with no destination", [](Chase& k) { k.driver->m_contactVehicle = k.targetCar; },
         [&] { return named(Cmd<ActorOvertakeManeuver>()); }, 3, false, {}},
        {"overtake far behind: aims at the target", [](Chase& k) { k.MoveDriver({0, 5000, 0}); },
         [&] { return named(Cmd<ActorOvertakeManeuver>()); }, 1, true, {}},
        {"cut-off on contact: 7", [](Chase& k) { k.driver->m_contactVehicle = k.targetCar; },
         [&] { return named(Cmd<ActorCutoffManeuver>()); }, 7, false, {}},
        {"bump without contact: aims at the vehicle", [](Chase&) {}, [&] { return named(Cmd<ActorBumpManeuver>()); },
         1, true, {}},
        {"bump on contact: 7", [](Chase& k) { k.driver->m_contactVehicle = k.targetCar; },
         [&] { return named(Cmd<ActorBumpManeuver>()); }, 7, false, {}},
        {"police stop at contact, rolling at 3.6 km/h: brakes on", [](Chase& k) {
             k.driver->m_contactVehicle = k.targetCar;
             // A speed of 1 metre a second is 3.6 km/h. The officer stays in the car and in state
             // 1; the next case has the same contact without this speed and ends with the officer
             // getting out.
             k.car->m_speed = 1.0f;
         },
         [&] { return named(Cmd<ActorCopStop>()); }, 1, false, {}},
        {"police stop at contact, stopped: out, 0", [](Chase& k) { k.driver->m_contactVehicle = k.targetCar; },
         [&] { return named(Cmd<ActorCopStop>()); }, 0, false, {"keep"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Chase chase = MakeChase({0, 1000, 0});
        List(chase.driver, "driver");
        chase.driver->m_driveManoeuvre = 1;
        // Cleared before the case's setUp, so a destination found afterwards was set by the
        // command under test.
        chase.driver->m_hasDestination = false;
        k.setUp(chase);
        k.command()->Start();
        EXPECT_EQ(chase.driver->m_driveManoeuvre, k.state);
        EXPECT_EQ(chase.driver->m_hasDestination, k.destination);
        EXPECT_EQ(chase.driver->exits, k.exits);
        manager->RemoveFromList(chase.driver);
    }
    // A boat's police officer stays aboard.
    Chase boat = MakeChase({0, 1000, 0}, true);
    List(boat.driver, "driver");
    // Begins at 9 so that the 0 checked below is a change. The state ends as it does for a car,
    // but no exit is asked for.
    boat.driver->m_driveManoeuvre = 9;
    boat.driver->m_contactVehicle = boat.targetCar;
    named(Cmd<ActorCopStop>())->Start();
    EXPECT_EQ(boat.driver->m_driveManoeuvre, 0);
    EXPECT_TRUE(boat.driver->exits.empty());
}

// --- getting in and out --------------------------------------------------------------------------

TEST_F(ActorCommands, GetInOrdersReserveAndPermit) {
    // chosenDoor is the door the character had picked before the command, door the one the command
    // names. calls is the request that must reach the character, and driverHint the hint that its
    // order state must hold afterwards.
    struct Case {
        const char* what;
        bool player, seated;
        int32_t chosenDoor, door;
        Lines calls;
        bool driverHint;
    };
    const std::vector<Case> cases = {
        {"a pedestrian by the driver's door", false, false, -1, 0, {"enter close car 0"}, true},
        {"a pedestrian that chose door 0 before, now door 1", false, false, 0, 1, {"enter close car 1"}, false},
        {"already seated: no order", false, true, -1, 0, {}, true},
        {"the player: no driver hint", true, false, -1, 0, {"enter close car 0"}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Recorder* c = Rec("ped");
        TestVehicle* car = Car("car");
        TestVehicle* other = Car("other");
        if (k.player) SetPlayerObject(c);
        // The seat is in another vehicle than the one ordered. Being seated anywhere is enough to
        // hold the request back.
        if (k.seated) SeatAt(c, other, 0, false);
        c->m_doorIndex = k.chosenDoor;
        auto* in = Cmd<ActorGetIn>();
        in->door = k.door;
        in->actor = T("ped");
        in->vehicle = T("car");
        // The two permissions are given opposite values so that a mix-up between them would show.
        in->hijackable = 0;
        in->throwable = 1;
        in->Start();
        EXPECT_EQ(c->Take(), k.calls);
        EXPECT_EQ(actororders::State(c).driverHint, k.driverHint);
        // Only a character on foot that is not the player is noted as expected by the car. The
        // checks below hold in every case: door, reservation and permissions are set even when no
        // request goes out because the character is already seated.
        EXPECT_EQ(actororders::State(c).expectedVehicle, !k.player && !k.seated ? car : nullptr);
        EXPECT_EQ(c->m_doorIndex, k.door);
        EXPECT_EQ(car->getDoorReservation(k.door), c);
        EXPECT_FALSE(c->m_isHijackable);
        EXPECT_TRUE(c->m_isThrowableOutOfVehicle);
        SetPlayerObject(nullptr);
        for (LevelObject* o : {static_cast<LevelObject*>(c), static_cast<LevelObject*>(car),
                               static_cast<LevelObject*>(other)})
            manager->RemoveFromList(o);
    }
}

// The waits look at the state of the character and not at the vehicle it was sent to. Nothing
// moves by itself here, so each condition is made by hand between two frames.
TEST_F(ActorCommands, WaitingForGettingInAndOut) {
    Recorder* c = Rec("ped");
    TestVehicle* car = Car("car");
    TestVehicle* van = Car("van");
    auto* in = Cmd<ActorWaitGetIn>();
    in->actor = T("ped");
    in->vehicle = T("car");
    in->Start();
    EXPECT_EQ(in->Update(16), 0);
    EXPECT_EQ(in->Update(16), 0);
    // The command names the car and the character sits down in the van, which still ends the wait.
    SeatAt(c, van, 1, false);
    EXPECT_EQ(in->Update(16), 1) << "any vehicle will do";

    auto* out = Cmd<ActorWaitGetOut>();
    out->actor = T("ped");
    out->Start();
    EXPECT_EQ(out->Update(16), 0);
    EXPECT_EQ(out->Update(16), 0);
    c->m_stateFlags |= Character::kStateDead;
    EXPECT_EQ(out->Update(16), 1) << "dead in its seat";
    c->m_stateFlags &= ~uint32_t(Character::kStateDead);
    actororders::leaveVehicleAtOnce(c);
    // The character has left its seat, but while it is moving the wait goes on. Only an empty seat
    // together with a character at rest ends it.
    c->m_stateFlags |= Character::kStateMoving;
    EXPECT_EQ(out->Update(16), 0) << "still busy with the vehicle";
    c->m_stateFlags &= ~uint32_t(Character::kStateMoving);
    EXPECT_EQ(out->Update(16), 1);

    // Skipping the wait to get in seats the subject behind its chosen door at once.
    TakeStandInCalls();
    c->Take();
    // Door 1 leads to seat 1, the passenger's. The logged flag is therefore 0, as the character is
    // not put at the wheel. The override only logs, so the seat checked here was filled by the
    // skip's own code.
    c->m_doorIndex = 1;
    in->Start();
    in->Skip();
    EXPECT_TRUE(c->isSeated());
    EXPECT_EQ(c->m_currentVehicle, car);
    EXPECT_EQ(c->m_seat, 1);
    EXPECT_EQ(car->getOccupant(1), c);
    EXPECT_EQ(c->Take(), (Lines{"putInVehicle car 0"}));
    // And skipping the wait to get out takes it out at once.
    out->Start();
    out->Skip();
    EXPECT_FALSE(c->isSeated());
    EXPECT_EQ(car->getOccupant(1), nullptr);

    // A subject that dies before it gets in will never get in: done.
    c->m_stateFlags |= Character::kStateDead;
    in->actor = T("ped");
    in->Start();
    EXPECT_EQ(in->Update(16), 0) << "not in its first frame";
    EXPECT_EQ(in->Update(16), 1);
    c->m_stateFlags &= ~uint32_t(Character::kStateDead);

    // Missing subjects count as done.
    in->actor = T("nobody");
    in->Start();
    EXPECT_EQ(in->Update(16), 0);
    EXPECT_EQ(in->Update(16), 1);
    out->actor = T("nobody");
    out->Start();
    EXPECT_EQ(out->Update(16), 0);
    EXPECT_EQ(out->Update(16), 1);
}

// Door 1 is ordered while the actor sits at the wheel, so the two occupants change seats first.
// That change happens even when the exit itself is not permitted; the permission only decides what
// follows.
TEST_F(ActorCommands, GetOutNeedsMayGetOutUnlessAtOnceOrSkipped) {
    struct Case {
        const char* what;
        bool mayGetOut, atOnce, skip, seated;
        Lines calls;
    };
    // Seated in the driver's seat, the actor first changes places with the passenger behind door 1.
    const std::vector<Case> cases = {
        {"may get out: the exit is ordered", true, false, false, true, {"settleInVehicle car 1", "exit close 0"}},
        {"may not: stays seated", false, false, false, true, {"settleInVehicle car 1"}},
        {"may not, at once: out", false, true, false, true, {"settleInVehicle car 1", "leaveVehicleAtOnce"}},
        {"may not, skipped: out", false, false, true, true, {"settleInVehicle car 1", "leaveVehicleAtOnce"}},
        {"on foot: nothing", true, false, false, false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Recorder* c = Rec("ped");
        TestVehicle* car = Car("car");
        Recorder* passenger = Rec("passenger");
        if (k.seated) SeatAt(c, car, 0, true);
        SeatAt(passenger, car, 1, false);
        // The permission is overruled by atOnce and by a skip. With neither, a value of false
        // leaves the actor sitting in its new seat.
        c->m_canGetOutOfVehicle = k.mayGetOut;
        auto* out = Cmd<ActorGetOut>();
        out->door = 1;
        out->actor = T("ped");
        out->atOnce = k.atOnce;
        // The skip is called on a command that was never started, so it has to do the whole order
        // by itself, including the change of seats.
        if (k.skip)
            out->Skip();
        else
            out->Start();
        EXPECT_EQ(c->Take(), k.calls);
        // "exit" only asks: the character is still seated until its own exit runs.
        EXPECT_EQ(c->isSeated(), k.seated && !(k.atOnce || k.skip));
        // The passenger keeps the driver's seat whether or not the actor has gone. Seat 1 holds
        // the actor while it is still seated and is empty once it has been taken out.
        if (k.seated) {
            EXPECT_EQ(car->getOccupant(0), passenger);
            EXPECT_EQ(car->getOccupant(1), c->isSeated() ? c : nullptr);
            EXPECT_EQ(c->m_doorIndex, 1);
        }
        for (LevelObject* o : {static_cast<LevelObject*>(c), static_cast<LevelObject*>(car),
                               static_cast<LevelObject*>(passenger)})
            manager->RemoveFromList(o);
    }
}

TEST_F(ActorCommands, PermissionsTurretAndSingleSteps) {
    Recorder* c = Rec("ped");
    TestVehicle* car = Car("car");
    // Rewinds give the opposite of the command's value, whatever was before.
    for (uint8_t value : {0, 1}) {
        SCOPED_TRACE(int(value));
        auto* hijack = Cmd<ActorSetHijackable>();
        hijack->value = value;
        hijack->actor = T("ped");
        auto* thrown = Cmd<ActorSetThrowable>();
        thrown->value = value;
        thrown->actor = T("ped");
        auto* out = Cmd<ActorCanGetOut>();
        out->value = value;
        out->actor = T("ped");
        hijack->Start();
        thrown->Start();
        out->Start();
        EXPECT_EQ(c->m_isHijackable, value != 0);
        EXPECT_EQ(c->m_isThrowableOutOfVehicle, value != 0);
        EXPECT_EQ(c->m_canGetOutOfVehicle, value != 0);
        // Both already hold the command's value, so a rewind that left things alone would be
        // noticed. The permission to get out is not rewound in this test.
        c->m_isHijackable = c->m_isThrowableOutOfVehicle = value != 0;
        hijack->Rewind();
        thrown->Rewind();
        EXPECT_EQ(c->m_isHijackable, value == 0);
        EXPECT_EQ(c->m_isThrowableOutOfVehicle, value == 0);
    }

    // The turret: the flag, the place, and the player's vehicle brought near.
    LevelObject* turret = Plain("turret", {800, 0, 0});
    Recorder* hero = Rec("hero");
    SetPlayerObject(hero);
    // The player's last vehicle (unnamed) and a free parking spot by the turret.
    TestVehicle* parked = Car("");
    parked->SetPosition({0, 0, 0});
    hero->m_previousVehicle = parked;
    // The spot lies about 58 from the turret at x = 800, while the vehicle starts 800 away from
    // it.
    parkingkit::ParkingSpot spot({850, 30, 0});
    // The pass for the pedestrian has to come first: it shows that the player's vehicle stays at
    // the origin. The second pass moves that vehicle to the spot for good.
    for (bool player : {false, true}) {
        SCOPED_TRACE(player);
        auto* at = Cmd<ActorSetInTurret>();
        at->actor = T(player ? "Player" : "ped");
        at->turret = T("turret");
        at->Start();
        Character* who = player ? static_cast<Character*>(hero) : c;
        EXPECT_TRUE(who->m_stateFlags & actororders::kStateOnTurret);
        EXPECT_EQ(who->GetPosition(), turret->GetPosition());
        EXPECT_EQ(parked->GetPosition(), player ? vector3d(850, 30, 0) : vector3d(0, 0, 0));
    }
    hero->m_previousVehicle = nullptr;

    // The single steps, with the chosen door; 11 and 28 change nothing.
    c->m_doorIndex = 1;
    // The expected lines are in the order of the calls. Steps 17, 19 and 21 mark the vehicle busy
    // before the character leaves, and steps 18, 20 and 22 clear the seat only after it has
    // finished. The trailing 1 is the door chosen just above.
    const std::vector<std::pair<int32_t, Lines>> steps = {
        {11, {}},
        {12, {"openVehicleDoor car"}},
        {13, {"closeVehicleDoor car"}},
        {14, {"waitAtVehicleDoor car 1"}},
        {15, {"beginVehicleSequence", "climbIntoVehicle car 1"}},
        {16, {"settleInVehicle car 1"}},
        {17, {"markVehicleBusy", "climbOutOfVehicle car"}},
        {18, {"finishClimbingOut", "clearVehicleSeat"}},
        {19, {"markVehicleBusy", "jumpOutOfVehicle car"}},
        {20, {"finishJumpingOut", "clearVehicleSeat"}},
        {21, {"markVehicleBusy", "bailOutOfVehicle car"}},
        {22, {"finishBailingOut", "clearVehicleSeat"}},
        {23, {"carjack car 1"}},
        {24, {"releaseCarjackedSeat car 1"}},
        {25, {"pullOutOccupant car 1"}},
        {26, {"takeDriverSeat"}},
        {27, {"finishEnteringVehicle"}},
        {28, {}},
    };
    for (const auto& [step, calls] : steps) {
        SCOPED_TRACE(step);
        const uint32_t flags = c->m_stateFlags;
        auto* interact = Cmd<ActorInteractWithVehicle>();
        interact->step = step;
        interact->actor = T("ped");
        interact->vehicle = T("car");
        interact->Start();
        EXPECT_EQ(c->Take(), calls);
        // The flags are compared only for the steps that log nothing, as those are the ones that
        // must change nothing.
        if (calls.empty()) EXPECT_EQ(c->m_stateFlags, flags);
    }
}

// Order states are kept apart from the characters and found by their address. They must be dropped
// when the character goes, and a vehicle that goes must vanish from the states that expect it,
// without touching the other entries.
TEST_F(ActorCommands, OrderStatesGoWithTheirCharacterAndVehicle) {
    Recorder* c = Rec("ped");
    TestVehicle* car = Car("car");
    Recorder* other = Rec("other");
    actororders::setFleeing(c, true);
    actororders::State(other).expectedVehicle = car;
    HeldObjectWatch::NotifyRemoved(car);
    EXPECT_EQ(actororders::State(other).expectedVehicle, nullptr);
    EXPECT_TRUE(actororders::isFleeing(c));
    HeldObjectWatch::NotifyRemoved(c);
    EXPECT_FALSE(actororders::isFleeing(c)) << "a later character at the same address starts afresh";
}

// Each command is tried with an object that is no character and with a name that nothing has. The
// destination and the vehicle do exist, so the actor is the only thing that cannot be found.
TEST_F(ActorCommands, ReferencesToNoCharacterDoNothingWithALogLine) {
    Plain("crate", {});
    TestVehicle* car = Car("car");
    gametest::LogCapture log;
    for (const char* actor : {"crate", "nobody"}) {
        auto* walk = Cmd<ActorWalkTo>();
        walk->destination = T("car");
        walk->actor = T(actor);
        walk->Start();
        walk->Skip();
        auto* drive = Cmd<ActorDrive>();
        drive->actor = T(actor);
        drive->Start();
        auto* in = Cmd<ActorGetIn>();
        in->actor = T(actor);
        in->vehicle = T("car");
        in->Start();
    }
    // Four calls meet each name: the walk's Start and Skip, the drive's Start and the order to get
    // in. The three waits below bring this to seven, so a wait logs once even though it is updated
    // twice.
    EXPECT_EQ(log.count("\"crate\" names no character; the command does nothing"), 4u);
    EXPECT_EQ(log.count("\"nobody\" names no object; the command does nothing"), 4u);
    // The waits count such an actor as done, after their first frame.
    for (const char* actor : {"crate", "nobody"}) {
        SCOPED_TRACE(actor);
        auto* stop = Cmd<ActorWaitStop>();
        stop->actor = T(actor);
        auto* in = Cmd<ActorWaitGetIn>();
        in->actor = T(actor);
        in->vehicle = T("car");
        auto* out = Cmd<ActorWaitGetOut>();
        out->actor = T(actor);
        for (ScriptCommand* wait : std::initializer_list<ScriptCommand*>{stop, in, out}) {
            SCOPED_TRACE(wait->GetName());
            wait->Start();
            EXPECT_EQ(wait->Update(16), 0);
            EXPECT_EQ(wait->Update(16), 1);
        }
    }
    EXPECT_EQ(log.count("\"crate\" names no character; the command does nothing"), 7u);
    EXPECT_EQ(log.count("\"nobody\" names no object; the command does nothing"), 7u);
    EXPECT_EQ(car->getDoorReservation(0), nullptr);
    // A vehicle text that names no vehicle: no order.
    Recorder* c = Rec("ped");
    auto* in = Cmd<ActorGetIn>();
    in->actor = T("ped");
    // The crate is found but is no vehicle, and this time the actor is a real character. The order
    // is dropped with a message of its own.
    in->vehicle = T("crate");
    in->Start();
    EXPECT_TRUE(c->Take().empty());
    EXPECT_EQ(log.count("ActorGetIn: \"crate\" names no vehicle"), 1u);
}

// --- from compiled scripts ---------------------------------------------------------------------

class CompiledActorScripts : public ActorCommands {
protected:
    // Takes a script the whole way: compiled from text, written to the application's data folder
    // and loaded again through the script manager. A failed ASSERT leaves only this function and
    // not the test, which is why the tests check each script for null before they use it.
    void Load(const std::string& text) {
        scriptc::CompiledFiles files;
        std::string error;
        ASSERT_TRUE(scriptc::Compile(text, "actors.txt", files, &error)) << error;
        ASSERT_TRUE(scriptc::WriteFiles(files, app_.data(), &error)) << error;
        // Only the compiled scripts: the fixture's own command owner goes.
        owner = nullptr;
        ScriptManager::GetInstance()->Clear();
        ScriptManager::GetInstance()->LoadScriptNames();
        ScriptManager::GetInstance()->LoadAllScripts();
    }
    // Runs n frames of 16 milliseconds on this one script. Neither the characters nor the vehicles
    // are updated, so the tests change their state by hand between the calls.
    static void Frames(Script* script, int n) {
        for (int i = 0; i < n; ++i) script->Update(16);
    }

    // The application is declared first, so it exists before the file system and outlives it.
    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
};

// Shows two ways of running the same kind of commands: a story script stops at a wait and goes on
// in a later frame, while a behaviour's script runs through all of its commands on each update.
TEST_F(CompiledActorScripts, TheRunnerWaitsOnTheOrdersAndBehavioursRunTheirStepsWholeEachFrame) {
    Load(R"S(category story
script Getaway
  ActorSetPath finishAtEnd=0 loop=0 path="lane" backAndForth=0 actor="target" pauseTime=0
  ActorFollowPath actor="target"
  ActorWaitStop actor="target"
  ActorGetIn door=0 hijackable=1 actor="target" throwable=0 vehicle="getaway"
  ActorWaitGetIn actor="target" vehicle="getaway"
  VarSet index=2 value=7
end
category ai
script Ram
  ActorDriveRecklessly reckless=1 actor="Subject"
  ActorOvertakeManeuver actor="Subject"
end
)S");
    Recorder* target = Rec("target");
    NamedPath("lane", {{0, 0, 0}, {1000, 0, 0}});
    TestVehicle* getaway = Car("getaway", {1200, 0, 0});
    ScriptManager* scripts = ScriptManager::GetInstance();
    Script* story = scripts->GetScriptByName("Getaway", kStoryScript);
    ASSERT_NE(story, nullptr);
    story->Start();
    Frames(story, 3);
    // The path is the target's to walk (a named character heads for its set destination, so the
    // path step waits for it to come nearer its next point).
    EXPECT_EQ(target->m_path, scripts->FindObjectByName("lane"));
    EXPECT_EQ(target->m_destination, vector3d(1000, 0, 0));
    EXPECT_EQ(story->subject, target);
    EXPECT_TRUE(target->Take().empty()) << "waits while the path has a next point";
    // At the path's end and standing: the order to get in, then the wait for the seat.
    target->m_pathIndex = 1;
    Frames(story, 3);
    EXPECT_EQ(target->Take(), (Lines{"enter close getaway 0"}));
    EXPECT_EQ(getaway->getDoorReservation(0), target);
    EXPECT_NE(scripts->vars[2], 7);
    // The recorder only logged the request, so the test seats the target itself. That is what
    // ActorWaitGetIn is waiting for, and VarSet after it shows that the script went on.
    SeatAt(target, getaway, 0, false);
    Frames(story, 3);
    EXPECT_EQ(scripts->vars[2], 7);
    EXPECT_EQ(story->state, kScriptIdle);

    // A behaviour's update script: every command at once, each frame.
    // AI scripts have no names: the behaviour table names them by index.
    Script* ram = scripts->GetScript(0, kAIScript);
    ASSERT_NE(ram, nullptr);
    Chase chase = MakeChase({0, 5000, 0});
    chase.driver->m_driveManoeuvre = 1;
    Behavior chasing;
    chasing.updateScript = ram;
    BehaviorController controller(chase.driver);
    controller.SetBehavior(&chasing);
    // One update runs both commands: the driver is reckless and aims at the target, and with no
    // contact yet the manoeuvre stays in state 1.
    controller.Update();
    EXPECT_TRUE(chase.driver->m_stateFlags & Character::kStateDriveReckless);
    EXPECT_TRUE(chase.driver->m_hasDestination);
    EXPECT_EQ(chase.driver->m_driveManoeuvre, 1);
    // Contact is made between two updates. The second one runs the script from its first command
    // again, and the overtaking step now ends in state 3.
    chase.driver->m_contactVehicle = chase.targetCar;
    controller.Update();
    EXPECT_EQ(chase.driver->m_driveManoeuvre, 3);
}

// Runs the story text that is kept with the tools, so the object names, the weapon number and the
// animation numbers checked here must agree with that file.
TEST_F(CompiledActorScripts, TheDefaultStorysTargetWalksItsPathAndGetsIntoItsCarAndTheStrangerFlees) {
    const std::vector<uint8_t> text = kztest::readFile(kztest::sourceDir() + "/tools/default_story.txt");
    Load(std::string(text.begin(), text.end()));
    ScriptManager* scripts = ScriptManager::GetInstance();
    auto story = [scripts](const char* name) { return scripts->GetScriptByName(name, kStoryScript); };
    // The objects under the names the mission gives them when it spawns them.
    Recorder* target = Rec("Mission1_Target", {1000, 2000, 0});
    Path* path = NamedPath("Mission1_path", {{1000, 2000, 0}, {0, 2000, 0}, {0, 4000, 0}});
    TestVehicle* car = Car("Mission1_Car", {0, 4000, 0});

    Script* walk = story("Mission1_Walk");
    ASSERT_NE(walk, nullptr);
    walk->Start();
    Frames(walk, 2);
    EXPECT_EQ(walk->state, kScriptIdle);
    EXPECT_EQ(target->m_path, path);
    EXPECT_TRUE(target->m_pathKeepAtEnd);
    EXPECT_EQ(target->m_destination, vector3d(0, 4000, 0)) << "the path's end";

    Script* getaway = story("Mission1_Getaway");
    ASSERT_NE(getaway, nullptr);
    getaway->Start();
    // Three frames bring the script to its wait for the seat. It stays running there, as the
    // recorder logs the request without sitting down.
    Frames(getaway, 3);
    EXPECT_EQ(target->Take(), (Lines{"enter close Mission1_Car 0"}));
    EXPECT_EQ(car->getDoorReservation(0), target);
    EXPECT_EQ(getaway->state, kScriptRunning) << "waits for the target to sit in its car";
    // The hero is created and made the player before the target is seated, so that it is there
    // when the script goes on and picks whom to attack.
    Recorder* hero = Rec("hero", {0, 4500, 0});
    SetPlayerObject(hero);
    SeatAt(target, car, 0, false);
    Frames(getaway, 2);
    EXPECT_EQ(getaway->state, kScriptIdle);
    // Cornered in its car, the target fights back: armed, it goes for the player at the wheel.
    EXPECT_EQ(target->m_weaponIndex, 8);
    EXPECT_EQ(target->m_target, hero);
    EXPECT_TRUE(target->m_wantFlags & Character::kWantAttack);
    EXPECT_TRUE(target->m_stateFlags & Character::kStateDriveReckless);

    // The encounter's stranger flees.
    Recorder* stranger = Rec("Encounter1_Stranger");
    Script* encounter = story("Encounter1");
    ASSERT_NE(encounter, nullptr);
    int32_t fleeAt = -1;
    // The place of the flee command is looked up by its id and not written as a number, so
    // commands may be added before it. With several of them the last one would be taken.
    for (int32_t i = 0; i < encounter->GetCount(); ++i)
        if (encounter->GetCommandAt(i)->GetId() == ActorFlee::kId) fleeAt = i;
    // At least 1 and not 0, because the command just before it is started as well. The two are
    // started directly, without running the earlier part of the encounter.
    ASSERT_GE(fleeAt, 1);
    // First one of the three talk animations.
    encounter->GetCommandAt(fleeAt - 1)->Start();
    EXPECT_EQ(stranger->m_randomAnimBase, 163);
    EXPECT_EQ(stranger->m_randomAnimCount, 3);
    encounter->GetCommandAt(fleeAt)->Start();
    EXPECT_TRUE(actororders::isFleeing(stranger));
    EXPECT_TRUE(stranger->m_stateFlags & Character::kStateWantToFlee);
}

} // namespace
