// The in-game state's per-frame update with injected time: the frame time and its tweaks, the
// physics steps, the camera without physics, the busted menu and the penalties, the object
// passes and the order of the step labels.
#include "Game/AI/WantedLevelManager.h"
#include "Game/States/GS3DStuff.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Game/States/MatrixPerfTest.h"
#include "Game/States/SceneUtilities.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/World.h"
#include "Game/Varkon/BulletTraceManager.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/NPCRoundRobinManager.h"
#include "Game/Varkon/Vehicle/VehicleDoorsAndSeats.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "Game/Trail/Trail.h"
#include "Core/tweak/TweakRegistry.h"
#include "quarra/debugger/Tweakable.h"
#include "../../GameDataKit.h"
#include "Game/Menus/GSBustedMenu.h"
#include "StateMachine/StateMachine.h"
#include "kzf/debugger/Profiler.h"
#include "kzf/debugger/PerfCounters.h"
#include "physics/Body.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../../DeviceApplication.h"
#include "../World/LevelObjectKit.h"
#include "../Vehicles/VehicleKit.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <algorithm>
#include <memory>
#include <random>

namespace {

void SetWantedLevel(int32_t level) {
    WantedLevelManager::GetInstance()->SetWantedLevel(level);
}

// A pursuit that has lasted ms by the end of the next 16 ms frame (none for 0).
void SetPursuitTime(int32_t ms) {
    // The fields are written directly so that the state sees a pursuit in its escaping phase at a
    // chosen age, with the player unseen and the escape not yet begun. Passing 0 drops both level
    // and heat, which is how the tests end a pursuit.
    WantedLevelManager* w = WantedLevelManager::GetInstance();
    w->level = ms > 0 ? 1 : 0;
    w->heat = w->level * 100;
    // The next Frame(16) adds its own 16 ms, so 15001 is stored as 14985 and reads 15001 when that
    // frame has run. A frame of another length would miss the value, and the reward test has
    // limits that are exact to the millisecond.
    w->timeWanted = ms > 0 ? ms - 16 : 0;
    w->spotted = false;
    w->escaping = true;
    w->escapeTimer = 0.0;
}

// The fake time in milliseconds. It lives outside the fixture because the clock is a lambda
// without captures, which can read a variable of the namespace but not a member.
uint32_t g_now = 0;

// The world (no city parts here) is ready while texture streaming has no work left.
void SetWorldReady(bool ready) {
    // The flag has the opposite sense: ready stores "no work done". The fixture's destructor
    // passes false and so leaves the flag set for whatever runs next.
    CStreamTextureManager::GetInstance()->SetDidWork(!ready);
}

// Notes the top-level labels it is given.
class RecordingProfiler : public kzf::Profiler {
public:
    // Only the opening of a scope is noted, so nested scopes appear flat in the order they were
    // entered, and a scope entered twice is listed twice. The name is copied into a string and
    // stays readable after the scope has closed.
    void Begin(const kzf::ProfilerScopeRecord& scope) override { labels.push_back(scope.name); }
    void End() override {}
    std::vector<std::string> labels;
};

// Puts each label into the stand-in call record as "[label]", so that the owners' calls and the
// steps' labels read as one sequence.
class InterleavingProfiler : public kzf::Profiler {
public:
    // The brackets keep labels apart from owners' calls in the one record: a search for "camera
    // update" cannot hit a label, and "[cam]" can be found as a whole entry.
    void Begin(const kzf::ProfilerScopeRecord& scope) override { RecordStandInCall(std::string("[") + scope.name + "]"); }
    void End() override {}
};

// An object that notes its updates into a shared list.
class Noted : public LevelObject {
public:
    // The log is borrowed, not owned. It has to outlive every frame in which the object can still
    // be updated, which is why the test declares it before it creates any object.
    Noted(std::vector<std::string>* log, const char* label) : LevelObject(true), log_(log) { name = label; }
    float Update() override {
        log_->push_back(name);
        return 0;
    }

private:
    std::vector<std::string>* log_;
};

// Runs each test on a new GS3DStuff state with a clock that moves only when g_now is raised and a
// sleep that does nothing, so a frame lasts exactly the milliseconds asked for. The singletons
// outlive a test, so both ends of the fixture put them back.
class InGameUpdate : public leveltest::LevelObjects {
protected:
    InGameUpdate() {
        // Each test starts from the same time, whatever the one before added. It has to be set
        // before StartFrameTime, from which the first frame is measured.
        g_now = 100000;
        Application::SetFrameClock([] { return g_now; });
        Application::SetFrameSleep([](uint32_t) {});
        StateMachine::GetInstance()->Clear();
        ResetInGameUpdate();
        SetWorldReady(true);
        Player::GetInstance()->Reset();
        // The fixture keeps a plain pointer and never deletes the state itself. The state is
        // handed to the state machine, which is cleared at both ends of the fixture.
        state_ = new GS3DStuff();
        StateMachine::GetInstance()->SwitchState(state_);
        // Comes after the switch and before any Frame, so that the first frame counts in full. The
        // busted menu test depends on this: its first Frame(100) has to use up a delay of 100.
        state_->StartFrameTime();
        // Throws away the calls that the set-up itself caused, so a test's first look at the
        // record shows only its own frames.
        TakeStandInCalls();
    }
    ~InGameUpdate() override {
        StateMachine::GetInstance()->Clear();
        ResetInGameUpdate();
        SetWorldReady(false);
        Player::GetInstance()->Reset();
        Application::SetFrameClock(nullptr);
        Application::SetFrameSleep(nullptr);
        GetEventDispatcher()->FlushRequests();
        // The recording profilers are local variables of the tests. Clearing the pointer here
        // keeps the next test from starting with one that no longer exists.
        kzf::setProfiler(nullptr);
    }
    // One frame of ms milliseconds.
    void Frame(uint32_t ms) {
        // The clock moves before the update, so the update sees exactly ms elapsed since the frame
        // before. It calls the state directly, so the state is updated even while another state
        // lies on top of it.
        g_now += ms;
        state_->Update(*StateMachine::GetInstance());
    }
    // Reading calls also empties the record. That is why two checks in a row, each after its own
    // Frame, count only the calls of their own frame.
    static std::vector<std::string> CameraUpdates() { return Calls("camera update"); }

    // As a member it exists before the constructor's body runs and outlives the destructor's body,
    // so both can use the application.
    gametest::DeviceApplication app_;
    GS3DStuff* state_ = nullptr;
};

TEST_F(InGameUpdate, FrameTimeAndPhysicsSteps) {
    // A fixed step overrides the clock; the divider slows it.
    GetInGameTweaks().fixedTimeStep = 30;
    Frame(5);
    // The 5 ms that the clock moved do not matter. A setting of 30 gives 33, the whole part of
    // 1000 / 30, so it acts as a rate per second and not as a length in milliseconds.
    EXPECT_EQ(GetFrameDt(), 33.0f);
    GetInGameTweaks().fixedTimeStep = 0;
    GetInGameTweaks().dtDivider = 2.0f;
    Frame(40);
    // 40 ms divided by 2. The fixed step had to go back to 0 first, since it would win over the
    // clock.
    EXPECT_EQ(GetFrameDt(), 20.0f);
    GetInGameTweaks().dtDivider = 1.0f;

    // 16 ms frames: one step in most frames, none once the remainder has run out.
    ResetPhysicsClock();
    // A step is 16.67 ms long, so each 16 ms frame brings slightly less than one. Sixty frames
    // bring 960 ms, enough for 57 steps, which leaves about three frames without any. The limits
    // below are loose enough for rounding at the edges.
    int ones = 0, nones = 0;
    for (int i = 0; i < 60; ++i) {
        Frame(16);
        const int32_t steps = GetPhysicsStepCount();
        // Two steps in one frame cannot happen here: a remainder below 16.67 ms plus 16 ms stays
        // under the 33.33 ms that two steps need.
        ASSERT_LE(steps, 1);
        (steps == 1 ? ones : nones)++;
    }
    EXPECT_GT(ones, 50);
    EXPECT_GT(nones, 0);
    // 200 ms frames count as 1/15 s: three steps from an empty accumulator, then four.
    ResetPhysicsClock();
    Frame(200);
    // 1/15 s is four steps of 1/60 s on paper, but rounding leaves the fourth just short. It stays
    // in the accumulator, which is why that is checked to lie between 0.9 and 1.0 of a step.
    EXPECT_EQ(GetPhysicsStepCount(), 3);
    EXPECT_GT(GetPhysicsAccumulator(), 0.9f / 60.0f);
    EXPECT_LT(GetPhysicsAccumulator(), 1.0f / 60.0f);
    Frame(200);
    // The nearly full step left over plus four new ones would be close to five. Four run and the
    // rest waits again.
    EXPECT_EQ(GetPhysicsStepCount(), 4);

    // Physics off: the camera once with dt in seconds, and once more when the player walks.
    GetInGameTweaks().togglePhysic = false;
    // The frames above had physics and may have moved the camera, so their calls are dropped
    // before counting.
    TakeStandInCalls();
    Frame(100);
    // The full 100 ms arrive as 0.1 s. The limit of 1/15 s seen above belongs to the physics steps
    // and does not shorten the camera's time.
    EXPECT_EQ(CameraUpdates(), (std::vector<std::string>{"camera update 0.100000", "camera update 0.100000"}));
    Player::GetInstance()->inVehicle = true;
    // Both the vehicle mark and the driving bit are set, which removes the second, walking camera
    // update. With physics off the first one remains, so a driver's camera still moves.
    Player::GetInstance()->stateFlags |= Player::kDrivingBit;
    Frame(100);
    EXPECT_EQ(CameraUpdates(), (std::vector<std::string>{"camera update 0.100000"}));
    EXPECT_EQ(GetPhysicsStepCount(), 0);
}

TEST_F(InGameUpdate, BustedMenuAndPenalties) {
    // A delay of 100 with frames of 100 ms reaches 0 in the first frame and pushes the busted
    // menu in the next.
    SetBustedMenuDelay(100);
    Frame(100);
    // 0 is not the idle value. The timer has run out but the menu is still to come, and only the
    // next frame pushes it and sets the delay to -9999.
    EXPECT_EQ(GetBustedMenuDelay(), 0);
    EXPECT_FALSE(StateMachine::GetInstance()->IsTopStateOfKind(GSBustedMenuRtti()));
    Frame(100);
    EXPECT_TRUE(StateMachine::GetInstance()->IsTopStateOfKind(GSBustedMenuRtti()));
    EXPECT_EQ(GetBustedMenuDelay(), -9999);
    StateMachine::GetInstance()->PopState();

    // Penalties need the player.
    auto* player = new LevelObject(true);
    // The player has to be an object the manager knows as well as the current player object. The
    // pointer is taken back at the end of the test because the object stays behind in the
    // manager's list.
    manager->AddToList(player, 0);
    SetPlayerObject(player);
    PlayerStandIn* p = Player::GetInstance();
    // The expected charges come from these values: a fee of 500, to which an arrest adds the 300
    // of the equipped weapons, making 800. A death charges the 500 alone.
    p->cash = 10000;
    p->equippedWeaponValue = 300;
    struct Case {
        const char* what;
        // Timer values before the frame, where -9999 means idle.
        int32_t arrest, death;
        bool layout;
        int32_t charged;
        // The id of the text expected in the HUD, or 0 when none may be set.
        int32_t text;
    };
    // The limit is tested before the countdown. The frame lasts 1 ms, so if the timer went down
    // first, the arrest at 1700 would already stand at 1699 and charge. With both timers at 1000
    // only the arrest is charged, 800 and not 1300.
    const Case cases[] = {
        {"arrest at 1700 charges nothing yet", 1700, -9999, true, 0, 0},
        {"arrest at 1699 charges the fee and the weapons", 1699, -9999, true, 800, 12527},
        {"the arrest text needs no layout", 1699, -9999, false, 800, 12527},
        {"death at 1699 charges the fee", -9999, 1699, true, 500, 12525},
        {"the death text only with the menus' in-game layout", -9999, 1699, false, 500, 0},
        {"the arrest goes first", 1000, 1000, true, 800, 12527},
    };
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A penalty is charged only once, so nothing that an earlier case charged or timed may
        // carry over into this one.
        ResetInGameUpdate();
        SetPenaltyTimers(c.arrest, c.death);
        menus->inGameTextLayout = c.layout;
        p->cash = 10000;
        TakeStandInCalls();
        Frame(1);
        EXPECT_EQ(10000 - p->cash, c.charged);
        const std::vector<std::string> texts = Calls("CHudManager::SetInGameText");
        EXPECT_EQ(texts, c.text ? std::vector<std::string>{"CHudManager::SetInGameText " + std::to_string(c.text) + " 4000"}
                                : std::vector<std::string>{});
    }
    menus->inGameTextLayout = false;
    // Charged once; the text every frame until the timer goes idle.
    ResetInGameUpdate();
    SetPenaltyTimers(1699, -9999);
    p->cash = 10000;
    TakeStandInCalls();
    // 1699 falls to 699 in the first frame and below 0 in the second, where the timer goes idle.
    // Both frames set the text, but only the first takes the money.
    Frame(1000);
    Frame(1000);
    EXPECT_EQ(10000 - p->cash, 800);
    EXPECT_EQ(Calls("CHudManager::SetInGameText").size(), 2u);
    EXPECT_EQ(GetArrestPenaltyTimer(), -9999);
    // Without the player, or with infinite money, both timers go idle.
    SetPenaltyTimers(1000, 1000);
    // Infinite money ends the penalties at once: a 1 ms frame takes both timers from 1000 to idle,
    // far more than a countdown would.
    p->infiniteMoney = true;
    Frame(1);
    EXPECT_EQ(GetArrestPenaltyTimer(), -9999);
    EXPECT_EQ(GetDeathPenaltyTimer(), -9999);
    SetPlayerObject(nullptr);
}

TEST_F(InGameUpdate, ObjectsInTheirOrderAndTheStepLabels) {
    std::vector<std::string> log;
    // The vehicle types are the ones added with true as the last argument, here and in the tests
    // below.
    const int32_t car = AddMetaType("car", 3, {}, true), person = AddMetaType("person", 5);
    auto add = [&](const char* label, int32_t list, int32_t metaType, bool visible) {
        auto* o = new Noted(&log, label);
        if (metaType >= 0) o->SetMetaType(metaType);
        if (metaType == person) o->SetMetaTypeFlag(1);
        // The scene node is what makes a plain object count as shown. Objects without one still
        // sit in the manager's lists.
        if (visible) o->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
        manager->AddToList(o, list);
        return o;
    };
    // List 0 in list order; the invisible prop is passed over.
    add("vehicle", 0, car, true);
    // The pedestrian has no node and is still updated in each frame, while the plain object
    // "hidden prop", also without a node in list 0, never is.
    add("npc", 0, person, false);
    add("prop", 0, -1, true);
    add("hidden prop", 0, -1, false);
    add("sign", 0, -1, true);
    add("far", 1, -1, false);
    // Invisible objects every fourth frame.
    for (int frame = 0; frame < 8; ++frame) {
        log.clear();
        Frame(16);
        // True for frames 3 and 7. The object in list 1 is updated then, ahead of those of list 0.
        const bool fourth = frame % 4 == 3;
        std::vector<std::string> expected;
        if (fourth) expected.push_back("far");
        // The objects were added as vehicle, npc, prop, sign, so an update in plain list order
        // would fail here. Plain objects go first in their list order, then the characters, then
        // the vehicles.
        for (const char* l : {"prop", "sign", "npc", "vehicle"}) expected.push_back(l);
        EXPECT_EQ(log, expected) << frame;
    }
    // The input registration on the second update.
    EXPECT_EQ(state_->IsSceneReady(), 1);

    RecordingProfiler profiler;
    kzf::setProfiler(&profiler);
    // The flush is labelled only in a frame that does one, so it has to be requested for its label
    // to show up in the order.
    GetInGameTweaks().flushMemoryMap = true;
    EnterMapMode();
    Frame(16);
    kzf::setProfiler(nullptr);
    const std::vector<std::string> order = {"flush memory map", "trimAllInOnes", "streaming update", "sm::Update init",
                                            "EnvZoneMgr update", "UpdateInvisible", "UpdateVisible", "purge",
                                            "UpdateCharacters", "UpdateNpc", "UpdatePlayers", "UpdatePlayer",
                                            "UpdateVehicules", "UpdateStaticCollisions", "AllPhysics", "misc updates",
                                            "sm::update misc end", "proximity", "scripts", "wanted + trail",
                                            "update lock", "destructible", "World::UpdateStreaming"};
    // Holds the first appearance of each label from the order above. Other scopes are passed over,
    // so a new inner scope does not disturb the test, while a step that is missing or has moved
    // does.
    std::vector<std::string> seen;
    for (const std::string& l : profiler.labels)
        if (std::find(order.begin(), order.end(), l) != order.end() && std::find(seen.begin(), seen.end(), l) == seen.end())
            seen.push_back(l);
    EXPECT_EQ(seen, order);
    ResetStreamingTransition();
}

TEST_F(InGameUpdate, DespawnKeepsWhatThePlayerOrItsKindHoldsAndDestroysTheRest) {
    const int32_t prop = AddMetaType("prop", 0), kind20 = AddMetaType("kept kind", 20);
    const int32_t npc = AddMetaType("npc", 10), cop = AddMetaType("cop", 10, {0}, false);
    const int32_t car = AddMetaType("car", 4, {}, true), copCar = AddMetaType("cop car", 4, {0}, true);
    const int32_t boat = AddMetaType("boat", 6, {}, true);
    constexpr uint32_t kSpawned = LevelObject::kFlagSpawned;
    // Vehicles are vehicles of the tests' kind with a driver seat, drivers are characters.
    auto place = [=, this](int32_t metaType, float x, uint32_t flags) {
        LevelObject* o = nullptr;
        if (metaType == car || metaType == copCar || metaType == boat) {
            // One seat is enough for placeDriver, which needs a driver's seat to put its character
            // in.
            auto* v = new TestVehicle(true);
            v->SetSeatCount(1);
            o = v;
        } else {
            o = new LevelObject(true);
        }
        // A negative metatype leaves the object without one, as for the placement that serves as
        // the player.
        if (metaType >= 0) o->SetMetaType(metaType);
        o->flags |= flags;
        o->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
        manager->AddToList(o, 0);
        o->SetPosition(quarra::vector3d(x, 0, 0));
        return o;
    };
    auto placeDriver = [this](LevelObject* vehicle, int32_t metaType, float x, uint32_t flags) {
        auto* c = new Character(true);
        c->SetMetaType(metaType);
        c->flags |= flags;
        c->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
        manager->AddToList(c, 0);
        c->SetPosition(quarra::vector3d(x, 0, 0));
        TakeDriverSeat(c, vehicle);
        return c;
    };
    // A character that stands for the player in place of the placement.
    auto playerCharacter = [this]() {
        auto* c = new Character(true);
        c->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
        manager->AddToList(c, 0);
        // Replaces the plain object that the loop made the player. That object stays in the list
        // but is no longer asked what it holds.
        SetPlayerObject(c);
        return c;
    };
    struct Case {
        const char* what;
        int32_t metaType;
        // The position along the x axis. As the player stands at 0, it is also the distance to the
        // player.
        float x;
        uint32_t flags;
        std::function<void(LevelObject*)> set;
        bool stays;
    };
    auto actor = [](LevelObject* o) -> ActorState& { return ActorStateTable()[o]; };
    // The player stands at the origin, both spawn centres lie at x = centre.
    const float far = 50000.0f, centre = -1e6f;
    // The distance limits are tried on both sides, and an object exactly at a limit is no longer
    // held: 2999 stays and 3000 goes, and the same holds for 6000, 10000 and 15000. With the
    // centres a million units away, an object at 50000 is near neither of them. Floats of that
    // size still step by 0.0625, so centre + 2999 is exact.
    const Case cases[] = {
        {"not spawned", prop, far, 0, nullptr, true},
        {"spawned with a name", prop, far, kSpawned, [](LevelObject* o) { o->name = "named"; }, true},
        {"spawned, far from the pedestrian centre", prop, far, kSpawned, nullptr, false},
        {"flag 0x10 alone makes a candidate", prop, far, 0x10, nullptr, false},
        {"flag 0x800 alone makes a candidate", prop, far, 0x800, nullptr, false},
        {"near the pedestrian centre", prop, centre + 2999, kSpawned, nullptr, true},
        {"at 3000 from it", prop, centre + 3000, kSpawned, nullptr, false},
        {"near it with flag 0x1000", prop, centre + 10, kSpawned | 0x1000, nullptr, false},
        {"near it, of kind 20", kind20, centre + 10, kSpawned, nullptr, false},
        {"a vehicle near the pedestrian centre only", car, centre + 10, kSpawned,
         [](LevelObject*) { SpawnMgr::GetCenterForKind(kSpawnVehicle)->outerPoint.X = 1e6f; }, false},
        {"a vehicle within 6000 of the vehicle centre", car, centre + 5999, kSpawned, nullptr, true},
        {"a vehicle at 6000 from it", car, centre + 6000, kSpawned, nullptr, false},
        {"a character driving", npc, far, kSpawned,
         [](LevelObject* o) {
             // The character serves as its own vehicle. The check needs some vehicle and the
             // driving mark, not a real car.
             GroundStateTable()[o].vehicle = o;
             GroundStateTable()[o].driving = true;
         },
         true},
        {"a busy character driving", npc, far, kSpawned,
         [&](LevelObject* o) {
             GroundStateTable()[o].vehicle = o;
             GroundStateTable()[o].driving = true;
             // The only difference from the case before, so it is the busy state that takes the
             // protection of driving away.
             actor(o).busy = true;
         },
         false},
        {"a marked cop in a pursuit near the player", cop, 14999, kSpawned,
         [&](LevelObject* o) {
             // The pursuit is half of the condition. The cases below show that neither the marker
             // without a wanted level nor the wanted level without a marker keeps the cop.
             SetWantedLevel(1);
             actor(o).marker = 1;
         },
         true},
        {"a cop marked by its flag byte", cop, 14999, kSpawned,
         [&](LevelObject* o) {
             SetWantedLevel(1);
             // Bit 0x10 of the flag byte does the same as the marker, which stays unset here.
             actor(o).flagByte = 0x10;
         },
         true},
        {"a marked cop at 15000", cop, 15000, kSpawned,
         [&](LevelObject* o) {
             SetWantedLevel(1);
             actor(o).marker = 1;
         },
         false},
        {"a marked cop without a pursuit", cop, 100, kSpawned, [&](LevelObject* o) { actor(o).marker = 1; }, false},
        {"an unmarked cop in a pursuit", cop, 14999, kSpawned, [](LevelObject*) { SetWantedLevel(2); }, false},
        {"a car with a named driver", car, far, kSpawned,
         [&](LevelObject* o) {
             // The name is on the driver and not on the car, so the car is kept for the sake of
             // the character in its seat.
             placeDriver(o, npc, far, 0)->name = "driver";
         },
         true},
        {"a car whose named driver has flag 0x800", car, far, kSpawned,
         [&](LevelObject* o) {
             // The same named driver as above, but flag 0x800 on the driver cancels the protection
             // and the car goes.
             placeDriver(o, npc, far, 0x800)->name = "driver";
         },
         false},
        {"a car whose ragdoll driver is shown", car, far, kSpawned,
         [&](LevelObject* o) {
             // placeDriver gives the character a scene node, so the driver counts as shown. It has
             // no name, which leaves the ragdoll as the only reason to keep the car.
             actor(placeDriver(o, npc, far, 0)).ragdoll = true;
         },
         true},
        {"a car whose driver is neither", car, far, kSpawned,
         [&](LevelObject* o) { placeDriver(o, npc, far, 0); }, false},
        {"a near car within 10000", car, 9999, kSpawned, [&](LevelObject* o) { AsVehicle(o)->m_nearFlag = true; }, true},
        {"a near car at 10000", car, 10000, kSpawned, [&](LevelObject* o) { AsVehicle(o)->m_nearFlag = true; }, false},
        {"a near car on the player", car, 0, kSpawned, [&](LevelObject* o) { AsVehicle(o)->m_nearFlag = true; }, false},
        {"a driven cop car near the player", copCar, 14999, kSpawned,
         [&](LevelObject* o) { placeDriver(o, npc, far, 0); }, true},
        {"an empty cop car near the player", copCar, 14999, kSpawned, nullptr, false},
        // Without a Player, the character standing for the player keeps its own; a placement
        // standing for it keeps nothing.
        {"the player character's target", car, far, kSpawned, [&](LevelObject* o) { playerCharacter()->m_target = o; },
         true},
        {"the player character's proximity vehicle", car, far, kSpawned,
         [&](LevelObject* o) { playerCharacter()->m_candidateVehicle = AsVehicle(o); }, true},
        {"the player character's last vehicle", car, far, kSpawned,
         [&](LevelObject* o) { playerCharacter()->m_previousVehicle = AsVehicle(o); }, true},
        {"another character's target", car, far, kSpawned,
         [&](LevelObject* o) { AsCharacter(placeDriver(place(car, far, 0), npc, far, 0))->m_target = o; }, false},
        {"the player character's target with the keep byte", car, far, kSpawned,
         [&](LevelObject* o) {
             playerCharacter()->m_target = o;
             // Setting this byte takes the hold away: the same car with only the target set stays,
             // and with the byte it goes.
             AsVehicle(o)->m_keep = 1;
         },
         false},
        {"a car near its active linked character", car, far, kSpawned,
         [&](LevelObject* o) {
             // The character stands at 64000, which is 14000 from the car, and that is still near
             // enough.
             LevelObject* c = place(npc, far + 14000, 0);
             c->flags |= LevelObject::kFlagActive;
             AsVehicle(o)->m_linkedCharacter = c;
         },
         true},
        {"a car near its inactive linked character", car, far, kSpawned,
         [&](LevelObject* o) {
             LevelObject* c = place(npc, far + 100, 0);
             // Much nearer than in the case above, at 100 units, so it is the missing active flag
             // that lets the car go and not the distance.
             c->flags &= ~LevelObject::kFlagActive;
             AsVehicle(o)->m_linkedCharacter = c;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->ClearAll();
        // Both tables are keyed by object address. The objects were just destroyed, and a new one
        // may get an old address and would then inherit the state of an earlier case.
        ActorStateTable().clear();
        GroundStateTable().clear();
        Player::GetInstance()->Reset();
        // One case moves the vehicle centre on its own, so the centres start from their defaults
        // each time before both are put at the same far place.
        SpawnMgr::ResetCentersToDefaults();
        SpawnMgr::GetCenterForKind(kSpawnVehicle)->outerPoint.X = centre;
        SpawnMgr::GetCenterForKind(kSpawnCivilian)->outerPoint.X = centre;
        SetWantedLevel(0);
        // A plain object and not a Character, so it holds no target or vehicle of its own. The
        // cases that need such a hold call playerCharacter.
        LevelObject* player = place(-1, 0, 0);
        SetPlayerObject(player);
        LevelObject* o = place(c.metaType, c.x, c.flags);
        // Placed right behind o and before the case's own set-up adds drivers or characters, so
        // that the object following o in the list is known.
        LevelObject* follower = place(prop, far, 0);
        if (c.set) c.set(o);
        // The call answers with the object to go on with: o itself if it was kept, its follower if
        // it was destroyed. In the second case o is gone, and only the returned pointer may be
        // looked at.
        LevelObject* next = state_->checkForDespawn(o);
        if (c.stays) {
            EXPECT_EQ(next, o);
        } else {
            EXPECT_EQ(next, follower) << "destroyed at once, its follower next";
        }
    }
    // The last case's player is still in the manager's list, and the centres and the wanted level
    // are shared by the whole process, so all of it is put back here.
    SetPlayerObject(nullptr);
    SetWantedLevel(0);
    ActorStateTable().clear();
    GroundStateTable().clear();
    SpawnMgr::ResetCentersToDefaults();
}

// With a current player the frame asks it, not the saved record, which says the opposite each
// time: the penalties charge its cash and stop for its infinite money, an ended pursuit raises its
// respect, it runs its own frame, and the despawn keeps what it holds (a rented vehicle inside its
// return point's radius, its target, the vehicle it is near and the one it last used).
TEST_F(InGameUpdate, TheFrameAsksTheCurrentPlayer) {
    // The test owns the player and puts it into no list, so clearing the manager after each
    // despawn case leaves it alive.
    auto player = std::make_unique<Player>(false);
    player->sceneNode = new quarra::CEmptySceneNode(-1);
    PlayerStandIn* record = Player::GetInstance();
    record->cash = 777;
    record->equippedWeaponValue = 300;
    // If the frame asked the record, this alone would stop the penalty timer and the player would
    // pay nothing.
    record->infiniteMoney = true;

    // The arrest charges the fee and the (empty) equipment's value off the player's cash.
    player->setCash(10000);
    SetPenaltyTimers(1699, -9999);
    Frame(1);
    // With the record's weapon value of 300 it would be 9200. The player carries no equipment, so
    // only the fee of 500 goes.
    EXPECT_EQ(player->getCash(), 10000 - 500);
    EXPECT_EQ(record->cash, 10000 - 500) << "the record mirrors the player's cash";
    // The player's infinite money stops both timers; the record's alone does not.
    ResetInGameUpdate();
    // The two are swapped: now the player has infinite money and the record does not, so timers
    // that stop can only have followed the player.
    record->infiniteMoney = false;
    player->setInfiniteMoney(true);
    SetPenaltyTimers(1000, 1000);
    Frame(1);
    EXPECT_EQ(GetArrestPenaltyTimer(), -9999);
    EXPECT_EQ(GetDeathPenaltyTimer(), -9999);
    player->setInfiniteMoney(false);

    // A pursuit of 90 s ended: 75 respect for the player.
    player->m_respect = 100;
    // The record starts from a different number than the player, so points that went to the wrong
    // one would leave the player at 100.
    record->respectPoints = 5;
    SetPursuitTime(90000);
    Frame(16);
    TakeStandInCalls();
    // The pursuit counts as ended when its time falls from one frame to the next. The frame above
    // noted 90000 ms, this one finds 0, and int(90 / 60 x 50) = 75 points are added to the 100.
    SetPursuitTime(0);
    Frame(16);
    EXPECT_EQ(player->getRespect(), 175);
    EXPECT_EQ(Calls("Player::Update").size(), 1u) << "the player's frame";

    // The despawn.
    const int32_t car = AddMetaType("rental car", 4, {}, true);
    // Moves the vehicle spawn centre a million units away, so that it cannot be the reason why a
    // car near the origin stays.
    SpawnMgr::GetCenterForKind(kSpawnVehicle)->outerPoint.X = -1e6f;
    SpawnCenter returns = *SpawnMgr::GetCenterForKind(kSpawnVehicle);
    // The radius is compared with a squared distance: 100 x 100 = 10000 lies below 10001, while
    // 101 x 101 = 10201 lies above it. The copied outer point at -1e6 plays no part in this, or
    // neither car would be inside.
    returns.outerRadius = 10001.0f;
    SpawnPoint point(false);
    // The point borrows the address of a local variable. The centre is declared first and so is
    // destroyed after the point.
    point.center = &returns;
    const int32_t boat = AddMetaType("rental boat", 6, {}, true);
    SpawnCenter small = returns;
    // Small enough that a vehicle 100 units away is outside. If a boat were measured by the first
    // return point, the case with both points would fail.
    small.outerRadius = 1.0f;
    SpawnPoint tiny(false);
    tiny.center = &small;
    struct Case {
        const char* what;
        float x;
        std::function<void(Player&, LevelObject*)> set;
        bool stays;
    };
    const Case cases[] = {
        {"a rented car inside its return point's radius", 100, [&](Player& p, LevelObject* o) {
             p.m_rentalVehicle[0] = o;
             p.m_rentalPoint[0] = &point;
         }, true},
        {"a rented car at the radius", 101, [&](Player& p, LevelObject* o) {
             p.m_rentalVehicle[0] = o;
             p.m_rentalPoint[0] = &point;
         }, false},
        {"a rented car without a return point", 1, [](Player& p, LevelObject* o) { p.m_rentalVehicle[0] = o; }, false},
        {"any of the three rented vehicles", 100, [&](Player& p, LevelObject* o) {
             // The vehicle sits in the third place and the return point in the first. The places
             // are not paired by index: a car is measured by the first point wherever it is
             // stored.
             p.m_rentalVehicle[2] = o;
             p.m_rentalPoint[0] = &point;
         }, true},
        // A boat takes the second return point, and only while the first is there too.
        {"a rented boat with the second return point alone", 100, [&](Player& p, LevelObject* o) {
             o->SetMetaType(boat);
             p.m_rentalVehicle[0] = o;
             // The point would be near enough, yet the boat goes, because the first return point
             // is empty.
             p.m_rentalPoint[1] = &point;
         }, false},
        {"a rented boat with both return points", 100, [&](Player& p, LevelObject* o) {
             o->SetMetaType(boat);
             p.m_rentalVehicle[0] = o;
             // The first point has to be there but is not the one measured: the boat is outside
             // its radius and inside that of the second.
             p.m_rentalPoint[0] = &tiny;
             p.m_rentalPoint[1] = &point;
         }, true},
        {"the player's target", 50000, [](Player& p, LevelObject* o) { p.m_target = o; }, true},
        {"the vehicle the player is near", 50000, [](Player& p, LevelObject* o) { p.m_candidateVehicle = AsVehicle(o); }, true},
        {"the vehicle the player last used", 50000, [](Player& p, LevelObject* o) { p.m_previousVehicle = AsVehicle(o); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* v = new TestVehicle(true);
        v->SetSeatCount(1);
        v->SetMetaType(car);
        v->flags |= LevelObject::kFlagSpawned;
        v->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
        manager->AddToList(v, 0);
        v->SetPosition(quarra::vector3d(c.x, 0, 0));
        auto* follower = new LevelObject(true);
        manager->AddToList(follower, 0);
        c.set(*player, v);
        LevelObject* next = state_->checkForDespawn(v);
        EXPECT_EQ(next, c.stays ? static_cast<LevelObject*>(v) : follower);
        // The player lives through all the cases while the vehicle does not, so each pointer to it
        // is cleared before the manager destroys the objects. A pointer left behind would also
        // hold on in the next case.
        for (int32_t k = 0; k < 3; ++k) player->m_rentalVehicle[k] = nullptr, player->m_rentalPoint[k] = nullptr;
        player->m_target = nullptr;
        player->m_candidateVehicle = player->m_previousVehicle = nullptr;
        record->Reset();
        manager->ClearAll();
    }
    point.Unload();
    tiny.Unload();
    SpawnMgr::ResetCentersToDefaults();
    player.reset();
}

TEST_F(InGameUpdate, PresetPursuitRewardPendingWorkDrivingModeAndTheMatrixStep) {
    // The city's preset comes back once the player may act.
    std::string out;
    const std::string file = app_.data() + "/Locations.gmap";
    // Builds the locations file with three textures, "city" being the third. Its index 2 is the
    // preset expected below. ASSERT ends the test here, since without the file the rest would fail
    // for no useful reason.
    ASSERT_TRUE(gametest::RunTool("city_data.py", "locations " + kztest::shellQuote(file) + " -",
                                  R"({"locations": [{"texture": "a"}, {"texture": "b"}, {"texture": "city"}]})", &out))
        << out;
    World* world = World::GetInstance();
    world->LoadLocations(file.c_str());
    ResetWorldPreset();
    ScriptManager* scripts = ScriptManager::GetInstance();
    struct PresetCase {
        bool flag, cinematic, paused;
        int32_t expected;
    };
    // Only the last case meets the whole condition: the flag set, no cinematic and no pause. The
    // other three leave the preset at -1, the value after a reset.
    for (const PresetCase& c : {PresetCase{false, false, false, -1}, PresetCase{true, true, false, -1},
                                PresetCase{true, false, true, -1}, PresetCase{true, false, false, 2}}) {
        ResetWorldPreset();
        world->cityPresetFlag = c.flag;
        scripts->SetCinematicPlaying(c.cinematic);
        scripts->paused = c.paused;
        Frame(16);
        EXPECT_EQ(GetWorldPreset(), c.expected) << c.flag << c.cinematic << c.paused;
    }
    world->cityPresetFlag = false;
    scripts->SetCinematicPlaying(false);
    scripts->paused = false;
    ResetWorldPreset();
    world->LoadLocations("");

    // An ended pursuit of s seconds gives int(s / 60 x 50) respect and the text in slot 11.
    NativeMenuMgr::GetInstance()->inGameTextLayout = true;
    // The pursuit's age at the end of the first frame, and its age at the end of the second. A
    // smaller second value means that the pursuit ended in between.
    struct RewardCase {
        int32_t pursuit, after;
        int32_t points;
    };
    // 15001 ms give int(15.001 / 60 x 50) = 12, while 15000 ms give nothing, so a pursuit has to
    // last longer than 15 s. With 200 afterwards a new pursuit is already running, and the old one
    // is still rewarded. An age that stays the same or grows is not an end.
    for (const RewardCase& c : {RewardCase{90000, 0, 75}, RewardCase{15001, 200, 12}, RewardCase{15000, 0, 0},
                                RewardCase{20000, 20000, 0}, RewardCase{20000, 30000, 0}}) {
        SCOPED_TRACE(c.pursuit);
        Player::GetInstance()->respectPoints = 100;
        SetPursuitTime(c.pursuit);
        // This frame notes the pursuit's age, against which the next one is compared. Its calls
        // are dropped, so that only a text from the second frame counts.
        Frame(16);
        TakeStandInCalls();
        SetPursuitTime(c.after);
        Frame(16);
        EXPECT_EQ(Player::GetInstance()->respectPoints, 100 + c.points);
        EXPECT_EQ(Calls("menu in-game text 11").size(), c.points ? 1u : 0u);
        // Ends any pursuit that the case left running. Its reward is given here, before the next
        // case sets the respect back to 100.
        SetPursuitTime(0);
        Frame(16);
    }
    NativeMenuMgr::GetInstance()->inGameTextLayout = false;
    struct TextCase {
        const char* text;
        const char* expected;
    };
    // The two numbers fill %d, %i and %u in turn, 90 first, and a third one is left as it stands.
    // %s, %n and %x are copied unchanged and use up no number, %% becomes a single %, and a lone %
    // at the end stays. A real printf would read arguments that were never passed for some of
    // these texts.
    for (const TextCase& c : {TextCase{"%d s: %d points", "90 s: 75 points"}, TextCase{"%i/%u/%d", "90/75/%d"},
                              TextCase{"%s %n %x %d%%", "%s %n %x 90%"}, TextCase{"100%", "100%"}, TextCase{"", ""}})
        EXPECT_EQ(FormatTextCounts(c.text, 90, 75), c.expected) << c.text;

    // The cinematic's models are synchronised once.
    TakeStandInCalls();
    scripts->modelSyncRequest = true;
    Frame(16);
    Frame(16);
    EXPECT_FALSE(scripts->modelSyncRequest) << "the draw synchronised them";

    // The world's LOD tables follow the player's driving (in a vehicle with the driving bit).
    PlayerStandIn* player = Player::GetInstance();
    player->inVehicle = true;
    Frame(16);
    EXPECT_FALSE(world->GetDrivingMode()) << "the driving bit is missing";
    player->stateFlags |= Player::kDrivingBit;
    Frame(16);
    EXPECT_TRUE(world->GetDrivingMode());
    // The driving bit stays set, so the frame below also shows that the bit without a vehicle is
    // not enough.
    player->inVehicle = false;
    Frame(16);
    EXPECT_FALSE(world->GetDrivingMode());

    // The matrix step: four forms, each under its label, the scoped one once per product.
    RecordingProfiler profiler;
    kzf::setProfiler(&profiler);
    GetInGameTweaks().matrixPerfTest = true;
    // With three products the scoped label is expected four times: once for the form as a whole
    // and once for each product. The other forms open their label once, whatever the count.
    GetInGameTweaks().matrixPerfTestCount = 3;
    Frame(16);
    kzf::setProfiler(nullptr);
    std::vector<std::string> matrix;
    for (const std::string& l : profiler.labels)
        if (l.rfind("MatrixPerf", 0) == 0 || l == "multMatrixNEON") matrix.push_back(l);
    EXPECT_EQ(matrix, (std::vector<std::string>{"MatrixPerfTimeOriginal", "MatrixPerfTimeNoIndex", "MatrixPerfTimeNoIndexScoped",
                                                "MatrixPerfTimeNoIndexScoped", "MatrixPerfTimeNoIndexScoped",
                                                "MatrixPerfTimeNoIndexScoped", "multMatrixNEON"}));
}

// The city of the step tests: the player and a pedestrian (characters) and a car, all shown.
class InGameCity : public InGameUpdate {
protected:
    InGameCity() {
        person_ = AddMetaType("person", 5);
        car_ = AddMetaType("car", 3, {}, true);
        player_ = Place("player", person_, quarra::vector3d(0, 0, 0));
        npc_ = Place("npc", person_, quarra::vector3d(500, 0, 0));
        carObject_ = Place("car", car_, quarra::vector3d(1000, 0, 0));
        SetPlayerObject(player_);
        // The tables are keyed by object address and belong to the process. A new object may have
        // got the address of one from an earlier test, so old entries are removed after the
        // objects are placed.
        ActorStateTable().clear();
        GroundStateTable().clear();
        GetWatchedGroups().clear();
    }
    ~InGameCity() override {
        // The records that point at the placed objects are emptied first, and the manager destroys
        // the objects only after that. In the other order the player pointer, the tables and the
        // watched groups would name objects that are gone.
        SetPlayerObject(nullptr);
        VehicleDoorsAndSeats::Free();
        SetTrailSet(nullptr);
        ActorStateTable().clear();
        GroundStateTable().clear();
        GetWatchedGroups().clear();
        GetPhysicsDebugSwitches() = PhysicsDebugSwitches();
        DebugDraw::Clear();
        manager->ClearAll();
        // The process's texture streaming idle again: the textures the frames queued never load
        // here, and a later test's world would wait for them.
        CStreamTextureManager::GetInstance()->Clear();
    }
    // Gives an object what the steps look for: a name, a metatype, the active flag and a node of
    // its own. Without o it creates a plain LevelObject, so the fixture's player, pedestrian and
    // car are not Characters or Vehicles. A caller that needs a real one passes it in.
    LevelObject* Place(const char* name, int32_t metaType, const quarra::vector3d& at, int32_t list = 0,
                       LevelObject* o = nullptr) {
        if (!o) o = new LevelObject(true);
        o->name = name;
        if (metaType >= 0) o->SetMetaType(metaType);
        if (metaType == person_) o->SetMetaTypeFlag(1);
        o->flags |= LevelObject::kFlagActive;
        o->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
        manager->AddToList(o, list);
        o->SetPosition(at);
        return o;
    }
    // The frame's owner calls and step labels ("[label]") in their order.
    std::vector<std::string> RecordedFrame(uint32_t ms) {
        InterleavingProfiler profiler;
        // Empties the record before the frame, and the return below empties it again. A call to
        // Calls after this method therefore finds nothing of this frame, and the caller has to
        // search the returned list.
        TakeStandInCalls();
        kzf::setProfiler(&profiler);
        Frame(ms);
        kzf::setProfiler(nullptr);
        return TakeStandInCalls();
    }

    // A car the proximity pass can offer: a vehicle with two seats, each with its door, the door
    // nodes 70 units to either side of it; unnamed, entry radius 250.
    TestVehicle* PlaceCar(float x) {
        if (!doorsTable_) {
            doorsTable_ = std::make_unique<DataFileSystem>();
            // Drops a table that may have been loaded earlier, so that the file built below is the
            // one used. The table is made once for each test, by the first car.
            VehicleDoorsAndSeats::Free();
            // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in
            // a method that returns a pointer.
            EXPECT_TRUE(gametest::RunTool("vehicle_tables.py",
                                          "doors-and-seats " +
                                              kztest::shellQuote(app_.data() + "/VehicleDoorsAndSeats.gmap") + " -",
                                          R"([{"doors": [{"node": "door_l-node", "seats": [0]},
                                                         {"node": "door_r-node", "seats": [1]}],
                                               "seats": [{"node": "seat_0-node", "doors": [0, 0]},
                                                         {"node": "seat_1-node", "doors": [1, 1]}]}])"));
        }
        auto* v = new TestVehicle(true);
        // The name is left empty on purpose of the rule tested below: a pedestrian is not offered
        // a car that has a name.
        Place("", car_, quarra::vector3d(x, 0, 0), 0, v);
        for (const char* door : {"door_l-node", "door_r-node"}) {
            quarra::RefPtr<quarra::ISceneNode> node(new quarra::CEmptySceneNode(0));
            node->setName(door);
            // Character 5 of the node name is the l or the r, which puts the left door at y = 70
            // and the right one at y = -70.
            node->setPosition(quarra::vector3d(0, door[5] == 'l' ? 70.0f : -70.0f, 0));
            v->sceneNode->addChild(node.get());
        }
        v->BuildSeatsAndDoors(0);
        // The entry radius is kept squared, so distances are compared without a square root.
        v->m_spawnSquare = 250 * 250;
        MoveCar(v, x);
        return v;
    }
    static void MoveCar(TestVehicle* v, float x) {
        v->SetPosition(quarra::vector3d(x, 0, 0));
        // The doors are child nodes, and their absolute positions follow the car only once the
        // transformation is updated. Moving a car without this method would leave the proximity
        // check measuring the old doors.
        v->sceneNode->updateAbsoluteTransformation(true);
        v->BindDoorAndSeatNodes(v->sceneNode.get());
    }
    // A character of the person metatype standing at x, outside the object lists.
    Character* MakeCharacter(float x) {
        // The fixture owns these characters until the test ends. They are held by pointer, so the
        // addresses given out stay valid when the vector grows.
        characters_.push_back(std::make_unique<Character>(false));
        Character* c = characters_.back().get();
        c->SetMetaType(person_);
        c->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
        c->SetPosition(quarra::vector3d(x, 0, 0));
        return c;
    }

    int32_t person_ = -1, car_ = -1;
    LevelObject* player_ = nullptr;
    LevelObject* npc_ = nullptr;
    LevelObject* carObject_ = nullptr;
    std::unique_ptr<DataFileSystem> doorsTable_;
    std::vector<std::unique_ptr<Character>> characters_;
};

TEST_F(InGameCity, EachStepCallsItsOwnersInItsOrder) {
    GetInGameTweaks().useTrain = true;
    auto* trails = new TrailPool();
    // The third argument, 600, is the life a new mark starts with, which the check further down
    // relies on.
    ASSERT_TRUE(trails->Init(60, 0, 600, 25.0f, 0.15f));
    // A mark on the last trail, to see the frame age it by one.
    trails->GetTrail(3).AddPoint(quarra::vector3d(0, 0, 0), quarra::vector3d(0, 0, 1), false);
    SetTrailSet(trails);
    ResetPhysicsClock();
    // An earlier test of the process may have left a physics world. Only one that was made here is
    // destroyed at the end.
    const bool madeWorld = PhysicMgr::GetWorld() == nullptr;
    if (madeWorld) CreatePhysicsWorld();
    CameraManager::GetInstance()->SetPosition(quarra::vector3d(1, 2, 3));
    const std::string w = std::to_string(Application::GetScreenWidth()), h = std::to_string(Application::GetScreenHeight());
    // 20 ms on foot: one physics step of 1/60 s.
    WantedLevelManager::Destroy();
    std::vector<std::string> frame = RecordedFrame(20);
    // The manager was destroyed just before the frame, so this is a new one, whose timer holds
    // this single frame's 20 ms and nothing older.
    EXPECT_EQ(WantedLevelManager::GetInstance()->loseTimer, 20.0) << "the wanted level takes the frame time";
    // The static collisions' own inner scopes are theirs; they make collisions for the triangles
    // near the player only when a level an earlier test of the process loaded is still there.
    frame.erase(std::remove_if(frame.begin(), frame.end(),
                               [](const std::string& c) {
                                   return c == "[QueryAABBKdTree]" || c == "[PhysicAttributes::UpdateStaticCollisions()]" ||
                                          c == "[PhysicAttributes::CreateCollisionForTri()]" ||
                                          c == "[PhysicAttributes::s_triCollisionMap.insert]";
                               }),
                frame.end());
    // The lock marker loads its scene on its first use, which may be this frame's.
    frame.erase(std::remove(frame.begin(), frame.end(), "[db]"), frame.end());
    const std::string t = std::to_string(StateMachine::GetInstance()->GetFrameTime());
    // The numbers are turned to text in the same way as in the record, with six decimals, so that
    // 1/60 reads 0.016667 on both sides.
    const std::string step = std::to_string(1.0f / 60.0f), ms = std::to_string(20.0f);
    // On foot no camera update follows "[cam]": the camera moves later, under "wanted + trail",
    // with the frame's 0.02 s and not with a physics step. The player's animation appears twice,
    // once as one of the visible characters and once as the player. A step that is added, removed
    // or moved has to be changed here too.
    const std::vector<std::string> walking = {
        "[trimAllInOnes]",
        "[sm::Update init]", "SunOcclusionManager::Update 20", "[daynight cycle]",
        "CHudManager::ScreenTouchZones " + w + " " + h,
        "[SceneNodeManager::update]", "[physics dynamic tree rebalance]",
        "[EnvZoneMgr update]",
        "[UpdateInvisible]", "[UpdateVisible]", "[purge]",
        "[UpdateCharacters]", "[UpdateNpc]", "[UpdatePlayers]", "[UpdatePlayer]",
        "Player::Update " + ms,
        "[UpdateVehicules]",
        "[UpdateTrain]",
        "[UpdateStaticCollisions]",
        "[AllPhysics]", "[VehiculePhysics]", "Vehicle::PreStep car " + step, "[WorldPhysic]",
        "[VehiculeStepPhysics]", "Vehicle::PostStep car", "[cam]",
        "[misc updates]", "Character::ApplyAnimation npc", "Character::ApplyAnimation player",
        "Character::ApplyAnimation player", "Vehicle::PostPhysics car",
        "[sm::update misc end]", "[proximity]",
        "[scripts]", "RandomEncounterManager::Update " + ms, "[mission update]", "[scripts update]",
        "[wanted + trail]", "camera update " + std::to_string(0.02f),
        "[SpawnMgr::Update]", "[SpawnMgr::UpdateSpawnCenters]", "[SpawnMgr::UpdateSpawnZones]",
        "[SpawnMgr::GetVisibleSpawnZones]", "[notifyInRange]", "[notifyOutOfRange]",
        "[UpdateGarbageCollector]", "[Count]", "[CheckDelayed]",
        "[update lock]",
        "[destructible]", "UpdateDestructibles 20",
        "camera run",
    };
    const auto end = std::find(frame.begin(), frame.end(), "camera run");
    // The range below ends one past this entry, which would run beyond the vector if the call were
    // missing. What follows "camera run" in the frame is not compared.
    ASSERT_NE(end, frame.end());
    EXPECT_EQ(std::vector<std::string>(frame.begin(), end + 1), walking);
    // From 600 to 599 in a frame of 20 ms: a mark ages by one for each frame and not by the time
    // that passed.
    EXPECT_EQ(GetTrailSet()->GetTrail(3).GetPoint(0)->life, 599);
    // The object counters: the three objects updated and drawn, and the objects alive.
    int32_t value = -1;
    kzf::PerfCounters* counters = kzf::PerfCounters::GetInstance();
    ASSERT_TRUE(counters->Get("LevelObject.UpdateAndDraw", &value));
    EXPECT_EQ(value, 3);
    ASSERT_TRUE(counters->Get("LevelObject.NumInstances", &value));
    EXPECT_EQ(value, GameObjectManager::GetLiveObjectCount());
    const int32_t alive = value;
    {
        // The object is in no list and still counts, so the counter follows the objects alive and
        // not the ones the manager holds. It leaves the count at the end of this block.
        LevelObject extra(false);
        Frame(16);
        ASSERT_TRUE(counters->Get("LevelObject.NumInstances", &value));
        EXPECT_EQ(value, alive + 1);
        ASSERT_TRUE(counters->Get("LevelObject.TotalSize", &value));
        // The total is the number of objects times the size of the base type, not a sum of real
        // sizes.
        EXPECT_EQ(value, (alive + 1) * int32_t(sizeof(LevelObject)));
    }

    // Driving a vehicle of the side missions (type 404) with the drive move: the side missions
    // run (and choose the vehicle's job), the camera follows each physics step, the player's
    // animation stays with the vehicle.
    PlayerStandIn* player = Player::GetInstance();
    player->inVehicle = true;
    player->stateFlags = Player::kDrivingBit | 0x800000;
    carObject_->metaTypeIndex = 404;
    GetPlayerState().currentVehicle = carObject_;
    SideMissionManager::Create();
    frame = RecordedFrame(20);
    // Both helpers hold the frame by reference and so search whatever was recorded last, including
    // the later recording without trains.
    auto has = [&frame](const std::string& call) { return std::find(frame.begin(), frame.end(), call) != frame.end(); };
    // A call that is missing gives the length of the frame, which is larger than any real place.
    // It would pass as "later" in a comparison, so presence is checked separately.
    const auto at = [&frame](const std::string& call) { return std::find(frame.begin(), frame.end(), call) - frame.begin(); };
    EXPECT_TRUE(has("[UpdateSideMissions]"));
    EXPECT_EQ(SideMissionManager::current, SideMissionManager::collectionJob);
    EXPECT_LT(at("Player::Update " + ms), at("[UpdateSideMissions]"));
    EXPECT_LT(at("[UpdateSideMissions]"), at("[UpdateVehicules]"));
    SideMissionManager::Destroy();
    // While driving, the camera is updated inside the physics step and with the step's 1/60 s,
    // directly after its label.
    EXPECT_EQ(at("[cam]") + 1, at("camera update " + step));
    EXPECT_EQ(std::count(frame.begin(), frame.end(), "Character::ApplyAnimation player"), 0);
    EXPECT_FALSE(has("camera update " + std::to_string(0.02f))) << "no walking camera while driving";

    // Trains and random encounters off: neither runs.
    GetInGameTweaks().useTrain = false;
    GetInGameTweaks().randomEncounter = false;
    frame = RecordedFrame(20);
    // Compared by the start of the text, because the encounters' call carries the frame time
    // behind its name.
    for (const char* call : {"[UpdateTrain]", "RandomEncounterManager::Update"})
        EXPECT_EQ(std::count_if(frame.begin(), frame.end(), [call](const std::string& c) { return c.rfind(call, 0) == 0; }), 0)
            << call;
    EXPECT_TRUE(has("[scripts update]"));
    GetPlayerState().currentVehicle = nullptr;
    CameraManager::GetInstance()->Reset();
    if (madeWorld) DestroyPhysicsWorld();
}

// The frame's step 11 is the NPC update budget's pass: a distant character beyond a budget of 0
// skips its frame while the budget is on, and updates while it is off.
TEST_F(InGameCity, TheFrameRunsTheNPCUpdateBudget) {
    NPCRoundRobinManager* budget = NPCRoundRobinManager::GetInstance();
    // The budget is shared by the process, so its four settings are saved here and written back at
    // the end.
    const bool activated = budget->activated, skippable = budget->testSkippableAnimation;
    const int32_t perFrame = budget->npcsPerFrame;
    const float distance = budget->skipDistance;
    Character* far = MakeCharacter(100000);
    budget->Add(far);
    budget->npcsPerFrame = 0;
    budget->testSkippableAnimation = false;
    budget->skipDistance = 30;
    for (const bool on : {true, false, true}) {
        SCOPED_TRACE(on);
        budget->activated = on;
        // Set to the opposite of what is expected, so that a frame that never touched the mark
        // would fail in either direction.
        far->m_animateThisFrame = on;
        CameraManager::GetInstance()->SetPosition(quarra::vector3d(0, 0, 0));
        Frame(16);
        EXPECT_EQ(far->m_animateThisFrame, !on);
    }
    // The budget keeps a pointer to the character, and the fixture destroys the character after
    // the test, so it is taken out here.
    budget->Remove(far);
    budget->activated = activated;
    budget->testSkippableAnimation = skippable;
    budget->npcsPerFrame = perFrame;
    budget->skipDistance = distance;
}

// The current player stands among the visible characters of list 0, as the level leaves it: it
// runs its update once a frame (its rage timer counts the frame once), after the controls.
TEST_F(InGameCity, TheCurrentPlayerRunsItsUpdateOnceAFrame) {
    auto hero = std::make_unique<Player>(false);
    hero->SetMetaType(person_);
    hero->SetMetaTypeFlag(1);
    hero->flags |= LevelObject::kFlagActive;
    hero->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
    hero->SetPosition(quarra::vector3d(0, 0, 0));
    manager->AddToList(hero.get(), 0);
    SetPlayerObject(hero.get());
    ASSERT_EQ(Player::GetCurrent(), hero.get());
    hero->m_rageTimeMs = 5000;
    Frame(20);
    // One update leaves 4980 of the 5000. A player that ran once as a visible character and once
    // more as the player would stand at 4960.
    EXPECT_EQ(hero->m_rageTimeMs, 5000 - int32_t(GetFrameDt()));
    // The player belongs to the unique_ptr here and not to the manager, so it has to leave the
    // list before it is destroyed below.
    manager->RemoveFromList(hero.get());
    SetPlayerObject(player_);
    hero.reset();
}

TEST_F(InGameCity, TheSideMissionsVehicleMissionNeedsBothBitsItsVehiclesAndNoHold) {
    LevelObject* vehicle = Place("ride", car_, quarra::vector3d(0, 0, 0), 2);
    GetPlayerState().currentVehicle = vehicle;
    struct Case {
        // The first three cases carry both bits. The cases with 0x000100 or 0x800000 alone show
        // that one of them is not enough.
        uint32_t flags;
        int32_t type;
        bool waiting, paused;
        bool runs;
    };
    const Case cases[] = {
        {0x800100, 11, false, false, true},  {0x800100, 404, false, false, true}, {0x800100, 496, false, false, true},
        {0x800100, 12, false, false, false}, {0x000100, 11, false, false, false}, {0x800000, 11, false, false, false},
        {0x800100, 11, true, false, false},  {0x800100, 11, false, true, false},
    };
    ScriptManager* scripts = ScriptManager::GetInstance();
    for (const Case& c : cases) {
        Player::GetInstance()->stateFlags = c.flags;
        vehicle->metaTypeIndex = c.type;
        SetWaitingForWorld(c.waiting);
        scripts->paused = c.paused;
        // A new manager for each case, so that a job chosen by an earlier one cannot pass for a
        // job of this frame.
        SideMissionManager::Create();
        Frame(16);
        // A frame of the side missions chooses the vehicle's job.
        EXPECT_EQ(SideMissionManager::current != nullptr, c.runs)
            << std::hex << c.flags << std::dec << " type " << c.type << " waiting " << c.waiting << " paused " << c.paused;
    }
    SideMissionManager::Destroy();
    SetWaitingForWorld(false);
    scripts->paused = false;
    GetPlayerState().currentVehicle = nullptr;
}

TEST_F(InGameCity, AnimationsGoOntoTheNodesOfActiveShownCharactersThatNeitherDriveNorFall) {
    struct Case {
        const char* what;
        std::function<void(LevelObject*)> set;
        bool npcApplied;
    };
    const Case cases[] = {
        {"an active shown pedestrian", nullptr, true},
        {"inactive", [](LevelObject* o) { o->flags &= ~LevelObject::kFlagActive; }, false},
        {"without a node: not even in the visible lists", [](LevelObject* o) { o->sceneNode = nullptr; }, false},
        {"driving", [](LevelObject* o) { GroundStateTable()[o] = GroundOwnerState{}, GroundStateTable()[o].vehicle = o, GroundStateTable()[o].driving = true; }, false},
        {"in a vehicle as a passenger", [](LevelObject* o) { GroundStateTable()[o].vehicle = o; }, true},
        {"in a ragdoll", [](LevelObject* o) { ActorStateTable()[o].ragdoll = true; }, false},
        {"ignored", [](LevelObject* o) { ActorStateTable()[o].ignored = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActorStateTable().clear();
        GroundStateTable().clear();
        // Two of the cases take away the active flag or the node, so both are given back before
        // the next one is set up.
        npc_->flags |= LevelObject::kFlagActive;
        npc_->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
        if (c.set) c.set(npc_);
        TakeStandInCalls();
        Frame(16);
        EXPECT_EQ(Calls("Character::ApplyAnimation npc").size(), c.npcApplied ? 1u : 0u);
    }
    // The player itself is not asked for activity or a node: once as a visible player, once as
    // the player, and only as the player when it is neither.
    player_->flags &= ~LevelObject::kFlagActive;
    TakeStandInCalls();
    Frame(16);
    // One and not two: the inactive player is left out as a visible character but is still
    // animated as the player.
    EXPECT_EQ(Calls("Character::ApplyAnimation player").size(), 1u);
    // The ragdoll stops the second way as well, so the player gets no animation at all.
    ActorStateTable()[player_].ragdoll = true;
    Frame(16);
    EXPECT_EQ(Calls("Character::ApplyAnimation player").size(), 0u);
    // The ground normal goes back up for the characters and the vehicles settled.
    ActorStateTable().clear();
    player_->flags |= LevelObject::kFlagActive;
    carObject_->physicAttributes = new PhysicAttributes(1, nullptr, false);
    // Tipped over to the y axis. Z is up here, and one frame puts the normal upright again.
    carObject_->physicAttributes->groundNormal = quarra::vector3d(0, 1, 0);
    Frame(16);
    EXPECT_EQ(carObject_->physicAttributes->groundNormal, quarra::vector3d(0, 0, 1));
}

TEST_F(InGameCity, CharacterObjectsStepWithTheFrameTimeAndStandWhereTheSolverMovedThem) {
    const bool madeWorld = PhysicMgr::GetWorld() == nullptr;
    if (madeWorld) CreatePhysicsWorld();
    auto* c = new Character(true);
    c->name = "ped";
    c->SetMetaType(person_);
    c->SetMetaTypeFlag(1);
    c->flags |= LevelObject::kFlagActive;
    c->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
    manager->AddToList(c, 0);
    // Needs the physics world and the node that were set up above. The body is released again
    // before a world made here is destroyed.
    c->createBody();
    ASSERT_NE(c->m_body, nullptr);
    c->physicAttributes->waterLevel = -100000.0f;
    c->m_killTimer = 1000;
    ResetPhysicsClock();
    Frame(20);
    // The first frame already ran the timer down, so it is set again and the 980 below measures
    // the second frame alone.
    c->m_killTimer = 1000;
    // 60 m/s for the one physics step of 1/60 s of a 20 ms frame: one metre, 100 units.
    c->m_body->linearVelocity = ph::Vec2(60.0f, 0.0f);
    TakeStandInCalls();
    Frame(20);
    // The timer takes the whole frame of 20 ms and not the physics step of 16.67 ms.
    EXPECT_EQ(c->m_killTimer, 980);
    // The pedestrian of the fixture is a plain object and leaves this call in the record. A real
    // Character leaves none.
    EXPECT_TRUE(Calls("Character::ApplyAnimation ped").empty());
    EXPECT_NEAR(c->sceneNode->getPosition().X, 100.0f, 1.0f);
    c->releaseBody();
    DestroyPhysicAttributes(c->physicAttributes);
    c->physicAttributes = nullptr;
    if (madeWorld) DestroyPhysicsWorld();
}

TEST_F(InGameCity, WatchedGroupsKeepTheObjectsWhoseVehiclesStayInside) {
    // Groups centred at the origin, radius 1000 (squared 1e6). The car's node box (-1..1) scaled
    // by (100, 50, 25) puts its box centre (100, 50, 25) from its position: inside while
    // (x + 100)^2 + 3125 < 1e6, up to x = 898.
    carObject_->sceneNode->setScale(quarra::vector3d(100, 50, 25));
    LevelObject* walker = Place("walker", person_, quarra::vector3d(0, 0, 0), 2);
    LevelObject* rider = Place("rider", person_, quarra::vector3d(0, 0, 0), 2);
    struct Case {
        const char* what;
        LevelObject* object;
        float carX;
        // Whether the object carries the member mark. A car without it is not measured, and so it
        // stays although it is far outside.
        bool member;
        bool stays;
    };
    // At x = 898 the sum is 998 x 998 + 3125 = 999129, just inside. At 899 it is 999 x 999 + 3125
    // = 1001126, just outside. The walker has neither a vehicle nor the mark and is dropped all
    // the same, even at the centre.
    const Case cases[] = {
        {"a car inside", carObject_, 0, true, true},
        {"a car just inside by its box centre", carObject_, 898, true, true},
        {"a car whose box centre is past the radius", carObject_, 899, true, false},
        {"a car outside but not a member", carObject_, 5000, false, true},
        {"a rider measured by its car", rider, 5000, true, false},
        {"a rider whose car is inside", rider, 0, true, true},
        {"a walker has no vehicle", walker, 0, false, false},
    };
    GroundStateTable()[rider].vehicle = carObject_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        carObject_->SetPosition(quarra::vector3d(c.carX, 0, 0));
        GetWatchedGroups().clear();
        // The objects, the centre and the squared radius. The group is built again for each case,
        // because the frame removes objects from it.
        GetWatchedGroups().push_back(WatchedGroup{{c.object}, quarra::vector3d(0, 0, 0), 1e6f});
        ActorState& flags = ActorStateTable()[c.object];
        flags.watchedMember = c.member;
        flags.watchedFlag = true;
        Frame(16);
        EXPECT_EQ(GetWatchedGroups()[0].objects.size(), c.stays ? 1u : 0u);
        // An object that leaves the group also loses its marks in the table, not only its place in
        // the list.
        EXPECT_EQ(ActorStateTable()[c.object].watchedFlag, c.stays);
        EXPECT_EQ(ActorStateTable()[c.object].watchedMember, c.stays && c.member);
    }
    // With the collision boxes drawn, a car inside is outlined (12 edges), one outside is not.
    GetPhysicsDebugSwitches().collisionAABB = true;
    for (float x : {0.0f, 5000.0f}) {
        carObject_->SetPosition(quarra::vector3d(x, 0, 0));
        GetWatchedGroups().clear();
        GetWatchedGroups().push_back(WatchedGroup{{carObject_}, quarra::vector3d(0, 0, 0), 1e6f});
        DebugDraw::Clear();
        Frame(16);
        // A box has 12 edges, each drawn as a line with two points, which makes 24.
        EXPECT_EQ(DebugDraw::GetPointCount(), x == 0.0f ? 24u : 0u) << x;
    }
}

TEST_F(InGameCity, TheNearestEnterableVehicle) {
    // A pedestrian at the origin; real cars along x, their doors 70 to either side, entry radius
    // 250: a door at x = 240 lies exactly on it (240² + 70² = 250²). The fixture's plain car is
    // no vehicle and stays out of sight.
    carObject_->sceneNode = nullptr;
    Character* walker = MakeCharacter(0);
    TestVehicle* car = PlaceCar(200);
    TestVehicle* second = PlaceCar(2000);
    auto facts = [](LevelObject* o) -> ActorState& { return ActorStateTable()[o]; };
    struct Case {
        const char* what;
        float carX;
        // -1 uses the vehicle's own entry radius and -2 lets sight decide. Any other value is a
        // squared radius, so 320 x 320 reaches 320 units.
        int32_t radius;
        std::function<void()> set;
        bool answer;
        LevelObject* expected;  // null: cleared; walker: left as it was
    };
    // The walker is no vehicle, so its address can mark "left as it was" without being mistaken
    // for a real answer.
    LevelObject* kept = walker;
    // The radius includes its edge: 240 gives exactly 62500, while 241 gives 58081 + 4900 = 62981
    // and is out. At 245 the car's own centre would be inside with 60025, but its doors at 64925
    // are not. That is why the same distance passes once the door nodes are gone.
    const Case cases[] = {
        {"within the entry radius of the door", 200, -1, nullptr, true, car},
        {"a door exactly at the entry radius", 240, -1, nullptr, true, car},
        {"a door just beyond it", 241, -1, nullptr, false, nullptr},
        {"the door counts, not the car", 245, -1, nullptr, false, nullptr},
        {"without door nodes the car itself counts", 245, -1,
         [&] { car->GetDoor(0)->node = car->GetDoor(1)->node = nullptr; }, true, car},
        {"a radius of its own", 300, 320 * 320, nullptr, true, car},
        {"a named car is not for a pedestrian", 200, -1, [&] { car->name = "named"; }, false, nullptr},
        {"a destroyed car takes no passenger", 200, -1, [&] { car->m_health = 0; }, false, nullptr},
        {"a full car of strangers takes no passenger", 200, -1,
         [&] {
             car->GetSeat(0)->occupant = MakeCharacter(200);
             car->GetSeat(1)->occupant = MakeCharacter(200);
             // Both occupants are of another faction than the walker and neither can be hijacked,
             // so no seat is left to offer.
             car->GetSeat(0)->occupant->m_faction = car->GetSeat(1)->occupant->m_faction = 3;
             car->GetSeat(0)->occupant->m_isHijackable = car->GetSeat(1)->occupant->m_isHijackable = false;
             walker->m_faction = 1;
         },
         false, nullptr},
        {"sight decides with -2, however far", 1500, -2, nullptr, true, car},
        {"without sight -2 keeps the old one", 1500, -2, [&] { facts(walker).canSee = false; }, true, kept},
        {"driving clears it", 200, -1,
         [&] {
             walker->setVehicle(second);
             walker->m_seat = 0;
         },
         false, nullptr},
        {"a lock flag clears it", 200, -1, [&] { facts(walker).lockFlags[0] = true; }, false, nullptr},
        {"the other lock flag too", 200, -1, [&] { facts(walker).lockFlags[1] = true; }, false, nullptr},
        {"the nearer car wins", 3000, 1 << 30, nullptr, true, second},
        {"equal distances: the first in list order", 2000, 1 << 30, nullptr, true, car},
    };
    FactionsManager::GetInstance()->SetDefaults();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActorStateTable().clear();
        GroundStateTable().clear();
        car->name.clear();
        car->m_health = 100;
        // One case fills the seats. They are emptied before the next, or the car would go on
        // turning passengers away.
        for (int32_t seat = 0; seat < 2; ++seat) car->GetSeat(seat)->occupant = nullptr;
        walker->setVehicle(nullptr);
        walker->m_faction = 0;
        // Moving the car also binds its door nodes again, which one of the cases had removed.
        MoveCar(car, c.carX);
        Frame(16);  // the visible vehicles of this frame
        // The case is set up after the frame, so that the frame cannot alter it before the check
        // is called.
        if (c.set) c.set();
        // A character's nearest enterable vehicle is its candidate vehicle.
        Vehicle* before = second;
        // Starts out filled, so that a candidate that was cleared can be told from one that was
        // left alone.
        walker->m_candidateVehicle = before;
        // Lets the quarter second between two checks go by. The check reads the clock itself, so
        // no frame is needed.
        g_now += 250;
        EXPECT_EQ(UpdateProximityVehicle(walker, c.radius), c.answer);
        EXPECT_EQ(walker->m_candidateVehicle, c.expected == kept ? before : c.expected);
        EXPECT_EQ(facts(walker).proximityVehicle, nullptr) << "the table keeps none for a character";
    }
    for (int32_t seat = 0; seat < 2; ++seat) car->GetSeat(seat)->occupant = nullptr;
    // Only a vehicle offers seats, and only to a character: a plain object of a vehicle
    // metatype, and the pedestrian of the fixture, find nothing.
    second->sceneNode->setVisible(false);
    car->sceneNode->setVisible(false);
    carObject_->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
    carObject_->SetPosition(quarra::vector3d(100, 0, 0));
    Frame(16);
    // Makes sure that the plain object really is offered to the check. Otherwise the refusal below
    // would prove nothing.
    ASSERT_EQ(GetVisibleVehicles(), std::vector<LevelObject*>{carObject_});
    g_now += 250;
    EXPECT_FALSE(UpdateProximityVehicle(walker, 1 << 30));
    MoveCar(car, 100);
    car->sceneNode->setVisible(true);
    carObject_->sceneNode = nullptr;
    Frame(16);
    g_now += 250;
    EXPECT_FALSE(UpdateProximityVehicle(npc_, 1 << 30));
    EXPECT_EQ(facts(npc_).proximityVehicle, nullptr);
    g_now += 250;
    // The same car and the same radius as for the pedestrian above. Here a Character asks and gets
    // the car, so the refusal was due to who asked.
    EXPECT_TRUE(UpdateProximityVehicle(walker, 1 << 30));
    // No visible vehicle: cleared.
    car->sceneNode = nullptr;
    second->sceneNode = nullptr;
    Frame(16);
    ActorStateTable().clear();
    walker->m_candidateVehicle = second;
    // Only 16 ms have gone by since the last check, yet the candidate is cleared: with no vehicle
    // in sight the call does not wait for the quarter second.
    EXPECT_FALSE(UpdateProximityVehicle(walker, -1));
    EXPECT_EQ(walker->m_candidateVehicle, nullptr);
}

TEST_F(InGameCity, TheProximityPassesRunEveryQuarterSecond) {
    // The player's vehicle check keeps its own time; a call inside 250 ms answers false and
    // changes nothing.
    carObject_->sceneNode = nullptr;
    Character* player = MakeCharacter(0);
    SetPlayerObject(player);
    TestVehicle* car = PlaceCar(100);
    Frame(16);
    g_now += 1000;
    EXPECT_TRUE(UpdateProximityVehicle(player, -1));
    EXPECT_EQ(player->m_candidateVehicle, car) << "a character player keeps it as its own";
    player->m_candidateVehicle = nullptr;
    // One millisecond short of the interval. The refused call does not restart the time, since a
    // single millisecond more is enough below.
    g_now += 249;
    EXPECT_FALSE(UpdateProximityVehicle(player, -1));
    EXPECT_EQ(player->m_candidateVehicle, nullptr);
    g_now += 1;
    EXPECT_TRUE(UpdateProximityVehicle(player, -1));
    SetPlayerObject(player_);

    // In the update: the pickups' clock starts at the first frame; the candidate is cleared on
    // the frames the pass runs (no weapon in reach), which are 250 ms apart.
    ResetInGameUpdate();
    std::vector<int> runs;
    for (int frame = 0; frame < 40; ++frame) {
        TakeStandInCalls();
        Frame(20);
        if (!Calls("WeaponManager::ClearPendingPickup").empty()) runs.push_back(frame);
    }
    // Frame 0 starts the clock. Twelve frames of 20 ms make 240, which is too short, and thirteen
    // make 260, so the pass runs in frame 13. The clock then starts again from that frame, not
    // from the 250 ms mark, which gives 26 and 39.
    EXPECT_EQ(runs, (std::vector<int>{13, 26, 39}));
    // A busy player has no proximity pass.
    ActorStateTable()[player_].busy = true;
    // Twenty frames last 400 ms, longer than the interval, so a pass would have come due if the
    // player were not busy.
    for (int frame = 0; frame < 20; ++frame) {
        TakeStandInCalls();
        Frame(20);
        EXPECT_TRUE(Calls("WeaponManager::ClearPendingPickup").empty());
    }
}

TEST_F(InGameCity, TheNearestHighlightInRangeGetsItsMarkerAndHint) {
    manager->markerSlots = {0, 0, 0, 0};
    manager->markerIcons = {1, 2, 3, 4};
    NativeMenuMgr::GetInstance()->inGameTextLayout = true;
    LevelObject* a = Place("a", -1, quarra::vector3d(100, 0, 0), 2);
    LevelObject* b = Place("b", -1, quarra::vector3d(0, 100, 0), 2);
    LevelObject* c = Place("c", -1, quarra::vector3d(300, 0, 0), 2);
    // Records: object, marker colour, hint text id, squared range.
    manager->SetInteraction(a, 0, 0, 1, 501, 200.0f * 200.0f);
    manager->SetInteraction(b, 0, 0, 2, 502, 200.0f * 200.0f);
    manager->SetInteraction(c, 0, 0, 3, 503, 1e9f);
    PlayerStandIn* player = Player::GetInstance();
    // The first call after the reset only starts the clock, and the second, 250 ms later, does the
    // work. With one call alone nothing would change.
    auto pass = [this] {
        GS3DStuff::ResetProximityClocks();
        GS3DStuff::UpdateNearestHighlight(g_now);
        GS3DStuff::UpdateNearestHighlight(g_now + 250);
    };
    struct Case {
        const char* what;
        quarra::vector3d playerAt;
        LevelObject* winner;
        std::vector<std::string> texts;
    };
    // From (0, 90) the squared distance is 100 to b and 18100 to a. From (400, 400) both a and b
    // lie at 250000, beyond their 40000, while c at 170000 is inside its 1e9. A change of winner
    // first takes the old hint away with -1 and then sets the new one.
    const Case cases[] = {
        {"a and b at the same distance: the first record", {0, 0, 0}, a, {"menu in-game text 10 501"}},
        {"the same winner changes nothing", {1, 1, 0}, a, {}},
        {"nearer to b", {0, 90, 0}, b, {"menu in-game text 10 -1", "menu in-game text 10 502"}},
        {"out of a's and b's range, c's is wide", {400, 400, 0}, c, {"menu in-game text 10 -1", "menu in-game text 10 503"}},
        {"out of every range", {1e6f, 0, 0}, nullptr, {"menu in-game text 10 -1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        player_->SetPosition(k.playerAt);
        TakeStandInCalls();
        pass();
        EXPECT_EQ(player->currentHighlight, k.winner);
        EXPECT_EQ(Calls("menu in-game text 10"), k.texts);
        // The winner shows the colour of its own record, and the other two are back at -1.
        for (LevelObject* o : {a, b, c}) EXPECT_EQ(o->markerVariant, o == k.winner ? (o == a ? 1 : o == b ? 2 : 3) : -1) << o->name;
    }
    // Without the in-game text layout the markers change and the texts do not.
    NativeMenuMgr::GetInstance()->inGameTextLayout = false;
    player_->SetPosition(quarra::vector3d(0, 0, 0));
    TakeStandInCalls();
    pass();
    EXPECT_EQ(player->currentHighlight, a);
    EXPECT_EQ(a->markerVariant, 1);
    EXPECT_TRUE(Calls("menu in-game text").empty());
    // A highlighted object that goes takes its record along: the next winner is marked without
    // touching it.
    manager->DestroyObject(a, true);
    player_->SetPosition(quarra::vector3d(0, 90, 0));
    pass();
    EXPECT_EQ(player->currentHighlight, b);
    // The record outlives the test's objects, so it must not go on pointing at b.
    player->currentHighlight = nullptr;
    manager->markerSlots.clear();
    manager->markerIcons.clear();
}

TEST_F(InGameCity, TheTweakPageAndTheMemoryMapFlush) {
    TweakRegistry::CreateAll(nullptr);
    quarra::Tweakable* page = TweakRegistry::GetPage("InGame");
    ASSERT_NE(page, nullptr);
    std::vector<std::string> names;
    for (const auto& n : page->getVariableNames()) names.push_back(n.c_str());
    // The order counts as well as the names, so a new entry on the page has to be added here in
    // its place.
    EXPECT_EQ(names, (std::vector<std::string>{"Dt divider", "Fixed Time Step", "flushMemoryMap", "flushMemoryMapFrameInterval",
                                               "gTogglePhysic", "useTrain", "Random encounter", "g_MatrixPerfTest",
                                               "g_MatrixPerfTestCount"}));
    EXPECT_EQ(page->getFloat("Dt divider"), 1.0f);
    EXPECT_STREQ(page->getRange("Dt divider"), "[0.1,10]");
    EXPECT_EQ(page->getInt("Fixed Time Step"), 0);
    EXPECT_EQ(page->getInt("flushMemoryMapFrameInterval"), -1);
    EXPECT_TRUE(page->getBool("gTogglePhysic"));
    EXPECT_TRUE(page->getBool("Random encounter"));
    EXPECT_TRUE(page->getBool("useTrain"));
    EXPECT_FALSE(page->getBool("g_MatrixPerfTest"));
    EXPECT_EQ(page->getInt("g_MatrixPerfTestCount"), 10000);
    EXPECT_STREQ(page->getRange("g_MatrixPerfTestCount"), "[1,100000]");
    // The debugger's edits reach the update.
    ASSERT_TRUE(page->setValue("Fixed Time Step", "30"));
    Frame(5);
    EXPECT_EQ(GetFrameDt(), 33.0f);
    ASSERT_TRUE(page->setValue("Fixed Time Step", "0"));

    // The flush: once on request, then every third frame with the interval 3.
    auto flushes = [this](int frames) {
        std::vector<int> at;
        for (int i = 0; i < frames; ++i) {
            // A new profiler for each frame, so that a label found can be tied to the number of
            // its frame.
            RecordingProfiler profiler;
            kzf::setProfiler(&profiler);
            Frame(16);
            kzf::setProfiler(nullptr);
            if (std::find(profiler.labels.begin(), profiler.labels.end(), "flush memory map") != profiler.labels.end()) at.push_back(i);
        }
        return at;
    };
    ASSERT_TRUE(page->setValue("flushMemoryMap", "true"));
    EXPECT_EQ(flushes(3), std::vector<int>{0});
    EXPECT_FALSE(page->getBool("flushMemoryMap")) << "a one-shot request";
    ASSERT_TRUE(page->setValue("flushMemoryMapFrameInterval", "3"));
    // The flush comes at the end of each interval: frames 0 and 1 only count, frame 2 flushes, and
    // then frame 5.
    EXPECT_EQ(flushes(7), (std::vector<int>{2, 5}));
    TweakRegistry::DestroyAll();
}

TEST(MatrixPerfTest, EveryFormIsGlmsProduct) {
    // The seed is fixed, so a failure comes back with the same numbers on the next run.
    std::mt19937 random(84);
    std::uniform_real_distribution<float> value(-10, 10);
    for (int round = 0; round < 50; ++round) {
        glm::mat4 a, b;
        quarra::matrix4 qa, qb, qout;
        for (int i = 0; i < 16; ++i) {
            // glm takes the column first and the row second, so element i is at [i / 4][i % 4].
            // Both matrices then hold the same 16 numbers in the same order in memory, and the
            // products can be compared by index.
            a[i / 4][i % 4] = qa.pointer()[i] = value(random);
            b[i / 4][i % 4] = qb.pointer()[i] = value(random);
        }
        const glm::mat4 expected = a * b;
        float indexed[16], noIndex[16];
        MatrixProductIndexed(qa.pointer(), qb.pointer(), indexed);
        MatrixProductNoIndex(qa.pointer(), qb.pointer(), noIndex);
        Matrix4Multiply(qa, qb, qout);
        for (int i = 0; i < 16; ++i) {
            const float e = expected[i / 4][i % 4];
            // An element is a sum of four products of at most 100 each, so up to 400. The three
            // forms may add in a different order and round differently, which the tolerance allows
            // for.
            EXPECT_NEAR(indexed[i], e, 1e-3f) << i;
            EXPECT_NEAR(noIndex[i], e, 1e-3f) << i;
            EXPECT_NEAR(qout.pointer()[i], e, 1e-3f) << i;
        }
    }
}

} // namespace
