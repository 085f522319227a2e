// The mission's watchers and the drive-care commands over real characters and vehicles of a
// level made in the test: the countdown, staying near an actor, following one unseen, the
// vehicle care gauge (as a mission watcher and as a waiting command), frame by frame on the
// test's clock; the removal of a watched object; both commands compiled by the script compiler
// and run by the script runner.
#include "Game/Scripts/DriveCareCommands.h"
#include "Game/Scripts/MissionWatchers.h"

#include "Core/StandInCalls.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Achievements/Achievements.h"
#include "Game/HUD/HudGauge.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/InGameTextLayout.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/Mission.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "StateMachine/StateMachine.h"

#include "MissionTableBytes.h"
#include "ScriptCompiler.h"
#include "ScriptKit.h"
#include "../../DeviceApplication.h"
#include "../Vehicles/VehicleKit.h"
#include "../World/LevelObjectKit.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using quarra::vector3d;

namespace {

constexpr int32_t kObjective = 12300;

class Watchers : public leveltest::LevelObjects {
protected:
    Watchers() {
        Reset();
        manager->markerSlots = {0, 0, 0};
        manager->markerIcons = {1, 2, 3};
        people_ = AddMetaType("ped", 10);
        manager->metaTypes[size_t(people_)].kindMask |= GameObjectManager::kCharacterBit;
        cars_ = AddMetaType("car", 2, {}, true);
        huts_ = AddMetaType("hut", StayWithinWatcher::kUnmappedKind);
        NativeMenuMgr::GetInstance()->inGameTextLayout = true;
        Achievements::GetInstance()->statistics.assign(Achievements::kStatistics, Statistic());
        hero = MakeCharacter("hero", {0, 0, 0});
        SetPlayerObject(hero);
        // One main mission, running, so that a failing watcher fails it.
        const gametest::Bytes table = gametest::MissionTableBytes({{kMissionMain, 1, 1, 1}});
        EXPECT_TRUE(kztest::writeFile(app_.data() + "/Missions.gmap", std::string(table.begin(), table.end())));
        EXPECT_TRUE(mission()->LoadRecords("./Missions.gmap"));
        mission()->currentIndex = 0;
        mission()->state = kMissionRunning;
        mission()->objectiveText = kObjective;
        TakeStandInCalls();
    }
    ~Watchers() override {
        // The player goes first: the removals below would tell a deleted player.
        SetPlayerObject(nullptr);
        mission()->ClearConditions();
        commands_.clear();
        for (Character* c : characters_) {
            c->m_currentVehicle = nullptr;
            if (c->list) manager->RemoveFromList(c);
            delete c;
        }
        for (TestVehicle* v : vehicles_) {
            for (int32_t i = 0; i < v->GetSeatCount(); ++i) v->GetSeat(i)->occupant = nullptr;
            if (v->list) manager->RemoveFromList(v);
            delete v;
        }
        Achievements::GetInstance()->statistics.clear();
        NativeMenuMgr::GetInstance()->inGameTextLayout = false;
        manager->markerSlots.clear();
        manager->markerIcons.clear();
        Reset();
    }
    static void Reset() {
        StoryManager::GetInstance()->Reset();
        ScriptManager* scripts = ScriptManager::GetInstance();
        scripts->Clear();
        scripts->SetCinematicPlaying(false);
        scripts->SetSkippingCinematic(false);
        CHudManager::GetInstance()->Reset();
        InGameTextLayout::GetInstance()->Reset();
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        WantedLevelManager::GetInstance()->level = 0;
        SetPlayerObject(nullptr);
        StayWithinWatcher::activeStayWithin = nullptr;
        TakeStandInCalls();
    }
    static Mission* mission() { return StoryManager::GetInstance()->GetMission(); }
    static ScriptManager* scripts() { return ScriptManager::GetInstance(); }
    static CHudManager* hud() { return CHudManager::GetInstance(); }
    static InGameTextLayout* layout() { return InGameTextLayout::GetInstance(); }
    static float GaugeShows() { return hud()->GetScriptGauge()->GetRemaining(); }
    // The HUD timer as "m:s.h", or "hidden".
    static std::string Timer() {
        const InGameTextLayout* l = layout();
        return l->timerShown ? Digits({l->timerMinutes, l->timerSeconds, l->timerHundredths}) : "hidden";
    }
    static std::string Digits(const TimerDigits& t) {
        return std::to_string(t.minutes) + ":" + std::to_string(t.seconds) + "." + std::to_string(t.hundredths);
    }

    Character* MakeCharacter(const std::string& name, const vector3d& at) {
        auto* c = new Character(false);
        c->name = name;
        c->SetMetaType(people_);
        c->sceneNode = new quarra::CEmptySceneNode(-1);
        c->flags |= LevelObject::kFlagActive;
        c->SetPosition(at);
        manager->AddToList(c, 0);
        characters_.push_back(c);
        return c;
    }
    // A car on its four wheels, at full health (1000), with one seat.
    TestVehicle* MakeVehicle(const std::string& name, const vector3d& at) {
        auto* v = new TestVehicle(false);
        v->name = name;
        v->SetMetaType(cars_);
        v->sceneNode = new quarra::CEmptySceneNode(-1);
        v->flags |= LevelObject::kFlagActive;
        v->SetPosition(at);
        v->SetWheelCount(4);
        SetGrounded(v, true);
        v->m_health = v->m_maxHealth = 1000;
        v->SetSeatCount(1);
        manager->AddToList(v, 0);
        vehicles_.push_back(v);
        return v;
    }
    static void SetGrounded(Vehicle* v, bool grounded) {
        for (int32_t i = 0; i < 4; ++i) v->getWheel(i)->m_contact = grounded;
    }
    static void Seat(Character* c, Vehicle* v) {
        if (Vehicle* old = c->m_currentVehicle) old->GetSeat(0)->occupant = nullptr;
        c->m_currentVehicle = v;
        if (v) {
            v->GetSeat(0)->occupant = c;
            c->m_stateFlags |= Character::kStateSeated;
        } else {
            c->m_stateFlags &= ~uint32_t(Character::kStateSeated);
        }
    }
    // Story scripts that hold once started; their indices in order.
    std::vector<int32_t> HeldScripts(int32_t n) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < n; ++i) {
            Script* s = scripttest::AddHeldScript(("warn" + std::to_string(i)).c_str());
            out.push_back(scripts()->GetScriptIndex(s));
        }
        return out;
    }
    static Script* StoryScript(int32_t index) { return scripts()->GetScript(index, kStoryScript); }
    // Which of the listed scripts run now, as a string of 0 and 1.
    static std::string Running(const std::vector<int32_t>& list) {
        std::string out;
        for (int32_t i : list) out += StoryScript(i)->state == kScriptRunning ? '1' : '0';
        return out;
    }
    static void StopAll(const std::vector<int32_t>& list) {
        for (int32_t i : list) StoryScript(i)->Stop();
    }
    template <class C>
    C* Cmd(const std::vector<int32_t>& list) {
        auto* c = new C(owner_.get());
        c->id = C::kId;
        c->scripts.values = list;
        commands_.emplace_back(c);
        return c;
    }
    static void AddHits(int32_t n) {
        for (int32_t i = 0; i < n; ++i) Achievements::GetInstance()->CountContactEvent();
    }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
    int32_t people_ = -1, cars_ = -1, huts_ = -1;
    Character* hero = nullptr;
    std::vector<Character*> characters_;
    std::vector<TestVehicle*> vehicles_;
    std::unique_ptr<Script> owner_ = std::make_unique<Script>(1, kStoryScript);
    std::vector<std::unique_ptr<ScriptCommand>> commands_;
};

// --- countdown ---------------------------------------------------------------------------------

TEST_F(Watchers, CountdownShowsTheTimeBeforeEachFrameAndFailsAfterReachingZero) {
    EXPECT_EQ(Digits(SplitTimer(61234)), "1:1.23");
    EXPECT_EQ(Digits(SplitTimer(1500)), "0:1.50");
    {
        CountdownWatcher w(1500, 7);
        ASSERT_EQ(w.Update(16), 1);
        EXPECT_EQ(Timer(), "0:1.50") << "the time before the frame's subtraction";
        EXPECT_EQ(w.timeLeft, 1484);
        // 1500 / 16: after 94 frames the time is -4; the 95th update reports the failure.
        int32_t frames = 1;
        while (w.Update(16) == 1) ++frames;
        EXPECT_EQ(frames, 94);
        EXPECT_EQ(w.timeLeft, -4);
        EXPECT_EQ(scripts()->failScriptIndex, 7);
        EXPECT_EQ(Timer(), "hidden") << "hidden on expiry";
        scripts()->SetFailScript(-1);
        EXPECT_EQ(w.Update(16), 0);
        EXPECT_EQ(scripts()->failScriptIndex, 7) << "set again in every frame at zero";
    }
    {
        // Not interactive (a cinematic, then a fade to black): hidden and held.
        CountdownWatcher w(5000, -1);
        w.Update(100);
        EXPECT_TRUE(layout()->timerShown);
        scripts()->SetCinematicPlaying(true);
        EXPECT_EQ(w.Update(100), 1);
        EXPECT_FALSE(layout()->timerShown);
        scripts()->SetCinematicPlaying(false);
        scripts()->fadeAlpha = 255;
        EXPECT_EQ(w.Update(100), 1);
        EXPECT_EQ(w.timeLeft, 4900);
        scripts()->fadeAlpha = ScriptManager::kNoFade;
        w.Update(100);
        EXPECT_EQ(Timer(), "0:4.90");
    }
    EXPECT_FALSE(layout()->timerShown) << "destruction hides the timer";
    {
        // Without the text layout the time runs and nothing is shown.
        NativeMenuMgr::GetInstance()->inGameTextLayout = false;
        CountdownWatcher w(20, 3);
        TakeStandInCalls();
        EXPECT_EQ(w.Update(16), 1);
        EXPECT_EQ(w.Update(16), 1);
        EXPECT_EQ(w.Update(16), 0);
        EXPECT_TRUE(TakeStandInCalls().empty());
        NativeMenuMgr::GetInstance()->inGameTextLayout = true;
    }
    // Through the mission: the failure carries text 12806 and the fail script.
    scripts()->SetFailScript(-1);
    ASSERT_TRUE(mission()->AddCondition(std::make_unique<CountdownWatcher>(10, 5)));
    mission()->Update(16);
    EXPECT_EQ(mission()->GetState(), kMissionRunning);
    mission()->Update(16);
    EXPECT_EQ(mission()->GetState(), kMissionFailed);
    EXPECT_EQ(mission()->GetFailText(), CountdownWatcher::kFailText);
    EXPECT_EQ(scripts()->failScriptIndex, 5);
    EXPECT_EQ(mission()->GetConditionCount(), 0);
}

// --- stay within -------------------------------------------------------------------------------

TEST_F(Watchers, StayWithinMeasuresInHundredthsAndCountsTheGraceDown) {
    Character* guide = MakeCharacter("guide", {0, 0, 0});
    struct Case {
        int32_t radius;
        float distance;
        bool out;
    } cases[] = {
        {250, 299.0f, true},    // (2)^2 = 4 < 8
        {250, 200.0f, false},   // 4 is not above 4
        {250, 209.0f, false},   // 4.37 truncates to 4
        {250, 224.0f, true},    // 5.0176
        {299, 250.0f, true},    // 299 / 100 = 2 before squaring: 6 > 4 (2.99^2 would hold it)
        {99, 1.0f, false},      // radius 0: 0.0001 truncates to 0
        {99, 100.0f, true},     // 1 > 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.radius) + " at " + std::to_string(c.distance));
        hero->SetPosition({c.distance, 0, 0});
        StayWithinWatcher w(guide, c.radius, 900, 4, true, 901);
        EXPECT_EQ(w.radiusSq, (c.radius / 100) * (c.radius / 100));
        EXPECT_EQ(w.Update(100), 1);
        EXPECT_EQ(w.timeLeft, c.out ? 9900 : 10000);
        EXPECT_EQ(w.shownWarning, c.out ? 900 : -1);
        EXPECT_EQ(w.countdownShown, c.out);
    }

    // Frames: out, out, back (reset at once), out for the whole grace, then the fail script in
    // every frame.
    hero->SetPosition({0, 0, 0});
    StayWithinWatcher w(guide, 250, 900, 4, true, 901);
    struct Frame {
        float at;
        int32_t ms;
        int32_t result;
        int32_t timeLeft;
        int32_t failScript;
    } frames[] = {
        {500, 3000, 1, 7000, -1}, {500, 3000, 1, 4000, -1}, {100, 16, 1, 10000, -1},
        {500, 9000, 1, 1000, -1}, {500, 2000, 0, 0, 4},     {500, 16, 0, 0, 4},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.timeLeft);
        hero->SetPosition({f.at, 0, 0});
        scripts()->SetFailScript(-1);
        EXPECT_EQ(w.Update(f.ms), f.result);
        EXPECT_EQ(w.timeLeft, f.timeLeft) << "clamped at 0";
        EXPECT_EQ(scripts()->failScriptIndex, f.failScript);
    }
    EXPECT_EQ(w.GetFailText(), 901);

    // Measured from the player's vehicle when it drives one.
    StayWithinWatcher fromCar(guide, 250, 900, 4, false, 901);
    TestVehicle* car = MakeVehicle("car", {1000, 0, 0});
    hero->SetPosition({0, 0, 0});
    Seat(hero, car);
    fromCar.Update(100);
    EXPECT_EQ(fromCar.timeLeft, 9900);
    EXPECT_FALSE(fromCar.countdownShown) << "no countdown asked for";
    Seat(hero, nullptr);
}

TEST_F(Watchers, StayWithinOutsideTheStreamedWorldAndInTheMenuBackground) {
    // An actor without a scene node counts as near unless it is of kind 11, which is measured
    // (from the world origin, where a node-less object is).
    Character* far = MakeCharacter("far", {0, 0, 0});
    LevelObject* hut = new LevelObject(false);
    hut->name = "hut";
    hut->SetMetaType(huts_);
    std::unique_ptr<LevelObject> hutOwner(hut);
    hero->SetPosition({5000, 0, 0});
    far->sceneNode = nullptr;
    StayWithinWatcher unseen(far, 250, 900, 4, true, 901);
    EXPECT_EQ(unseen.Update(100), 1);
    EXPECT_EQ(unseen.timeLeft, 10000);
    TakeStandInCalls();
    StayWithinWatcher measured(hut, 250, 900, 4, true, 901);
    EXPECT_TRUE(TakeStandInCalls().empty()) << "kind 11 gets no minimap entry";
    EXPECT_FALSE(NativeMenuMgr::GetInstance()->HasMapPoint(hut)) << "nor a pause-map entry";
    EXPECT_EQ(hut->markerVariant, 1);
    EXPECT_EQ(measured.Update(100), 1);
    EXPECT_EQ(measured.timeLeft, 9900);

    // Behind the main menu the grace still runs out, but it is neither held at 0 nor shown.
    Character* guide = MakeCharacter("guide", {0, 0, 0});
    StayWithinWatcher behind(guide, 250, 900, 4, true, 901);
    GetStateStackFlags().mainMenuOverCity = true;
    EXPECT_EQ(behind.Update(10500), 0);
    GetStateStackFlags().mainMenuOverCity = false;
    EXPECT_EQ(behind.timeLeft, -500);
    EXPECT_FALSE(behind.countdownShown);
    EXPECT_EQ(behind.shownWarning, 900);
}

TEST_F(Watchers, StayWithinHudShowsTheWatcherWithTheLeastGraceAndItsWarning) {
    Character* a = MakeCharacter("a", {0, 0, 0});
    Character* b = MakeCharacter("b", {10000, 0, 0});
    auto* wa = new StayWithinWatcher(a, 300, 801, -1, true, 901);
    auto* wb = new StayWithinWatcher(b, 300, 802, -1, true, 902);
    ASSERT_TRUE(mission()->AddCondition(std::unique_ptr<MissionCondition>(wa)));
    ASSERT_TRUE(mission()->AddCondition(std::unique_ptr<MissionCondition>(wb)));
    EXPECT_EQ(NativeMenuMgr::GetInstance()->mapPoints.size(), 2u);
    EXPECT_EQ(a->markerVariant, 1);
    // The player between them, far from both: both count down, b's grace started later.
    hero->SetPosition({5000, 0, 0});
    mission()->Update(1000);
    EXPECT_EQ(StayWithinWatcher::activeStayWithin, wa);
    mission()->Draw();
    EXPECT_EQ(Timer(), "0:9.0");
    EXPECT_EQ(layout()->text7, 801);
    // Near b: b is back to full grace, a keeps counting and stays shown.
    hero->SetPosition({9900, 0, 0});
    mission()->Update(2500);
    mission()->Draw();
    EXPECT_EQ(wa->timeLeft, 6500);
    EXPECT_EQ(wb->timeLeft, 10000);
    EXPECT_EQ(Timer(), "0:6.50");
    // Near a: a is back to full grace, and b, now with less, is shown with its own warning.
    hero->SetPosition({100, 0, 0});
    mission()->Update(16);
    EXPECT_EQ(StayWithinWatcher::activeStayWithin, wb);
    mission()->Draw();
    EXPECT_EQ(Timer(), "0:9.98");
    EXPECT_EQ(layout()->text7, 802);
    // The mission drops them: everything comes off the HUD and the maps.
    mission()->ClearConditions();
    EXPECT_EQ(StayWithinWatcher::activeStayWithin, nullptr);
    EXPECT_TRUE(NativeMenuMgr::GetInstance()->mapPoints.empty());
    EXPECT_EQ(a->markerVariant, -1);
    EXPECT_EQ(b->markerVariant, -1);
    EXPECT_FALSE(layout()->timerShown);
    EXPECT_EQ(layout()->text7, -1);
}

TEST_F(Watchers, StayWithinADeadActorEndsTheWatchAndTheMarkerFollowsIntoVehicles) {
    Character* a = MakeCharacter("a", {0, 0, 0});
    Character* b = MakeCharacter("b", {0, 0, 0});
    auto* wa = new StayWithinWatcher(a, 300, 801, -1, true, 901);
    auto* wb = new StayWithinWatcher(b, 300, 802, -1, true, 902);
    mission()->AddCondition(std::unique_ptr<MissionCondition>(wa));
    mission()->AddCondition(std::unique_ptr<MissionCondition>(wb));
    hero->SetPosition({5000, 0, 0});
    a->m_stateFlags |= Character::kStateDead;
    mission()->Update(1000);
    EXPECT_EQ(mission()->GetState(), kMissionRunning);
    ASSERT_EQ(mission()->GetConditionCount(), 1);
    EXPECT_EQ(mission()->GetCondition(0), wb);
    EXPECT_EQ(wb->timeLeft, 9000) << "the next watcher is still asked in the same frame";
    EXPECT_EQ(a->markerVariant, -1);

    // b gets into a car: the marker moves once b is seated, and back when b is out.
    TestVehicle* car = MakeVehicle("car", {0, 0, 0});
    struct Step {
        bool inVehicle;
        bool seated;
        int32_t actorMarker;
        int32_t carMarker;
    } steps[] = {
        {true, false, 1, -1},   // getting in: nothing changes
        {true, true, -1, 1},    // seated
        {true, false, -1, 1},   // getting out: nothing changes
        {false, false, 1, -1},  // out
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.inVehicle) + std::to_string(s.seated));
        b->m_currentVehicle = s.inVehicle ? car : nullptr;
        if (s.seated) b->m_stateFlags |= Character::kStateSeated;
        else b->m_stateFlags &= ~uint32_t(Character::kStateSeated);
        mission()->Draw();
        EXPECT_EQ(b->markerVariant, s.actorMarker);
        EXPECT_EQ(car->markerVariant, s.carMarker);
    }
    Seat(b, car);
    mission()->Draw();
    EXPECT_EQ(car->markerVariant, 1);
    mission()->ClearConditions();
    EXPECT_EQ(car->markerVariant, -1) << "the vehicle's marker goes with the watcher";
    Seat(b, nullptr);
}

TEST_F(Watchers, ARemovedActorOrVehicleIsLetGoOf) {
    Character* guide = MakeCharacter("guide", {0, 0, 0});
    Character* spied = MakeCharacter("spied", {0, 0, 0});
    TestVehicle* car = MakeVehicle("car", {0, 0, 0});
    Seat(hero, car);
    auto* stay = new StayWithinWatcher(guide, 300, 801, -1, true, 901);
    auto* spy = new SpyWatcher(spied, 1000.0f, 10.0f);
    auto* care = new VehicleCareWatcher(car, nullptr, 0);
    for (MissionCondition* c : std::initializer_list<MissionCondition*>{stay, spy, care})
        mission()->AddCondition(std::unique_ptr<MissionCondition>(c));
    ASSERT_EQ(NativeMenuMgr::GetInstance()->mapPoints.size(), 2u);
    // The player far from both actors, and the car damaged: each watcher would act on its
    // object.
    hero->SetPosition({50000, 0, 0});
    car->m_health = 1;

    // The actors leave the streamed world; the car is deleted outright.
    guide->OnDespawn();
    spied->OnDespawn();
    EXPECT_EQ(stay->actor, nullptr);
    EXPECT_EQ(spy->actor, nullptr);
    EXPECT_TRUE(NativeMenuMgr::GetInstance()->mapPoints.empty()) << "their map entries go with them";
    Seat(hero, nullptr);
    vehicles_.erase(std::find(vehicles_.begin(), vehicles_.end(), car));
    manager->RemoveFromList(car);
    delete car;
    EXPECT_EQ(care->vehicle, nullptr);
    for (int frame = 0; frame < 3; ++frame) mission()->Update(5000);
    ASSERT_EQ(mission()->GetState(), kMissionRunning) << "the lost actors count as out of the streamed world";
    EXPECT_EQ(stay->timeLeft, 10000);
    EXPECT_FALSE(hud()->IsScriptGaugeShown()) << "the care watcher counts nothing more";
    mission()->ClearConditions();

    // A vehicle deleted without leaving a list first (the destructor's report).
    auto* lone = new TestVehicle(false);
    lone->m_health = 1000;
    VehicleCareWatcher w(lone, nullptr, 0);
    delete lone;
    EXPECT_EQ(w.vehicle, nullptr);
    EXPECT_EQ(w.Update(16), 1);
}

// --- spy ---------------------------------------------------------------------------------------

TEST_F(Watchers, SpyFailsWhenLostOrSpottedAndShowsWhereBetweenTheLimitsThePlayerIs) {
    Character* spied = MakeCharacter("spied", {0, 0, 0});
    TestVehicle* theirCar = MakeVehicle("theirCar", {0, 0, 0});
    TestVehicle* ourCar = MakeVehicle("ourCar", {0, 0, 0});
    Character* driver = MakeCharacter("driver", {0, 0, 0});
    Seat(driver, theirCar);
    struct Case {
        const char* what;
        LevelObject* actor;
        float playerAt;
        bool inOurCar;
        bool dead;
        LevelObject* target;
        int32_t result;
        int32_t failText;
        float gauge;
    } cases[] = {
        {"between", spied, 3000, false, false, nullptr, 1, -1, 0.5f},
        {"near limit", spied, 1000, false, false, nullptr, 1, -1, 0.0f},
        {"far limit", spied, 5000, false, false, nullptr, 1, -1, 1.0f},
        {"too far", spied, 5001, false, false, nullptr, 0, 12510, -1},
        {"too near", spied, 999, false, false, nullptr, 0, 12511, -1},
        {"dead", spied, 3000, false, true, nullptr, 0, 12511, -1},
        {"targets the player", spied, 3000, false, false, hero, 0, 12511, -1},
        {"targets our car", spied, 3000, true, false, ourCar, 0, 12511, -1},
        {"targets our car on foot", spied, 3000, false, false, ourCar, 1, -1, 0.5f},
        {"measured from our car", spied, 3000, true, false, nullptr, 1, -1, 0.5f},
        {"driver targets the player", theirCar, 4000, false, false, hero, 0, 12511, -1},
        {"driver targets nothing", theirCar, 4000, false, false, nullptr, 1, -1, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hero->SetPosition({c.playerAt, 0, 0});
        ourCar->SetPosition({c.playerAt, 0, 0});
        Seat(hero, c.inOurCar ? ourCar : nullptr);
        if (c.inOurCar) hero->SetPosition({0, 0, 0});
        Character* aiming = c.actor == spied ? spied : driver;
        aiming->m_target = c.target;
        if (c.dead) spied->m_stateFlags |= Character::kStateDead;
        hud()->GetScriptGauge()->SetRemaining(-1.0f);
        {
            SpyWatcher w(c.actor, 5000.0f, 1000.0f);
            EXPECT_TRUE(hud()->IsScriptGaugeShown());
            EXPECT_EQ(hud()->GetScriptGaugeStyle(), 0);
            EXPECT_EQ(c.actor->markerVariant, 0);
            EXPECT_EQ(w.Update(16), c.result);
            EXPECT_EQ(w.GetFailText(), c.failText);
            if (c.gauge >= 0.0f) {
                EXPECT_NEAR(GaugeShows(), c.gauge, 1e-6f);
            } else {
                EXPECT_EQ(GaugeShows(), 0.0f) << "not set";
            }
        }
        EXPECT_FALSE(hud()->IsScriptGaugeShown());
        EXPECT_EQ(c.actor->markerVariant, -1);
        EXPECT_TRUE(NativeMenuMgr::GetInstance()->mapPoints.empty());
        aiming->m_target = nullptr;
        spied->m_stateFlags &= ~uint32_t(Character::kStateDead);
    }
    Seat(hero, nullptr);
    // Outside the streamed world: nothing is asked, even of a dead actor.
    spied->m_stateFlags |= Character::kStateDead;
    spied->sceneNode = nullptr;
    SpyWatcher w(spied, 5000.0f, 1000.0f);
    EXPECT_EQ(w.Update(16), 1);
}

// --- the care watcher --------------------------------------------------------------------------

TEST_F(Watchers, CareWatcherFramesCostRegainAndWarn) {
    TestVehicle* car = MakeVehicle("car", {0, 0, 0});
    Seat(hero, car);
    const std::vector<int32_t> warnings = HeldScripts(3);
    // Marks 250, 500, 750 belong to the third, second and first script.
    VehicleCareWatcher w(car, warnings.data(), 3);
    EXPECT_TRUE(hud()->IsScriptGaugeShown());
    EXPECT_EQ(hud()->GetScriptGaugeStyle(), 2);
    struct Frame {
        const char* what;
        int32_t health;     // the vehicle's health this frame
        int32_t hits;       // things hit this frame
        int32_t wanted;     // wanted level this frame
        float speed;        // km/h
        bool airborne, skid, impact;
        int32_t ms;
        float gauge;        // after the frame
        float cap;
        const char* running;
    } frames[] = {
        // 1000 -> 500 passes 750 (the first script's mark) but not 500.
        {"-100 health costs 500", 900, 0, 0, 0, false, false, false, 16, 500.32f, 666.6667f, "100"},
        {"regains up to 666.67 only", 900, 0, 0, 0, false, false, false, 10000, 666.6667f, 666.6667f, "100"},
        {"a hit 10 and an impact 25", 900, 1, 0, 0, false, false, true, 0, 631.6667f, 666.6667f, "100"},
        {"speed, air, skid: 25+50+50 a second", 900, 0, 0, 90, true, true, false, 1000, 526.6667f, 666.6667f, "100"},
        {"wanted 0 -> 2: 200, and 10 a second", 900, 0, 2, 0, false, false, false, 1000, 336.6667f, 666.6667f, "110"},
        {"below 333.33 the cap falls", 880, 0, 2, 0, false, false, false, 100, 237.6667f, 333.33334f, "111"},
        {"at 0 the running ones are rewound", 800, 0, 2, 0, false, false, false, 16, -162.1733f, 333.33334f, "000"},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.what);
        car->m_health = f.health;
        AddHits(f.hits);
        WantedLevelManager::GetInstance()->level = f.wanted;
        car->m_speed = f.speed / 3.6f;
        SetGrounded(car, !f.airborne);
        car->m_skid = f.skid ? 0.5f : 0.0f;
        if (f.impact) car->m_freeTumble |= 2;
        const int32_t result = w.Update(f.ms);
        EXPECT_EQ(result, f.gauge > 0.0f ? 1 : 0);
        EXPECT_NEAR(w.gauge, f.gauge, 0.01f);
        EXPECT_NEAR(w.cap, f.cap, 0.001f);
        EXPECT_EQ(Running(warnings), f.running);
        EXPECT_EQ(car->m_freeTumble & 2, 0) << "the impact flag is read and cleared";
    }
}

TEST_F(Watchers, CareWatcherMarksAndThePlayersVehicle) {
    TestVehicle* car = MakeVehicle("car", {0, 0, 0});
    TestVehicle* other = MakeVehicle("other", {0, 0, 0});
    Seat(hero, car);
    const std::vector<int32_t> warnings = HeldScripts(3);
    struct Case {
        float from;
        int32_t loss;   // health lost in one frame (× 5 points)
        const char* running;
    } cases[] = {
        {1000, 50, "100"},   // 1000 -> 750: mark 750, the first script
        {1000, 49, "000"},   // 755: no mark
        {760, 104, "001"},   // 760 -> 240: 250, 500 and 750 passed, only the lowest starts
        {500, 1, "000"},     // 500 -> 495: 500 is not below 500
        {501, 1, "010"},     // 501 -> 496
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        StopAll(warnings);
        car->m_health = 1000;
        VehicleCareWatcher w(car, warnings.data(), 3);
        w.gauge = c.from;
        car->m_health = 1000 - c.loss;
        w.Update(0);
        EXPECT_EQ(Running(warnings), c.running);
    }
    // A gauge at 700 that falls to 600 regains up to 666.67 only, however long it waits.
    {
        StopAll(warnings);
        car->m_health = 1000;
        VehicleCareWatcher w(car, warnings.data(), 3);
        w.gauge = 700.0f;
        w.Update(0);
        EXPECT_FLOAT_EQ(w.cap, 1000.0f);
        car->m_health = 980;
        w.Update(0);
        EXPECT_FLOAT_EQ(w.gauge, 600.0f);
        for (int frame = 0; frame < 10; ++frame) w.Update(1000);
        EXPECT_NEAR(w.gauge, 666.6667f, 0.001f);
    }
    // In another vehicle, or on foot, the gauge is not shown; a cinematic stops everything.
    car->m_health = 1000;
    VehicleCareWatcher w(car, warnings.data(), 3);
    Seat(hero, other);
    w.Update(16);
    EXPECT_FALSE(hud()->IsScriptGaugeShown());
    Seat(hero, car);
    w.Update(16);
    EXPECT_TRUE(hud()->IsScriptGaugeShown());
    scripts()->SetCinematicPlaying(true);
    car->m_health = 0;
    hud()->UseDefaultScriptGaugeStyle();
    Seat(hero, nullptr);
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(w.Update(1000), 1);
    EXPECT_FLOAT_EQ(w.gauge, 1000.0f);
    EXPECT_TRUE(hud()->IsScriptGaugeShown()) << "nothing at all happens during a cinematic";
    EXPECT_EQ(hud()->GetScriptGaugeStyle(), 0);
    scripts()->SetCinematicPlaying(false);
    EXPECT_EQ(w.Update(16), 0) << "5000 points at once";
    EXPECT_EQ(w.GetFailText(), -1);
}

// --- ActorDriveWell and ActorDriveBad ----------------------------------------------------------

TEST_F(Watchers, DriveWellHandsAWatcherToTheMissionOnlyFromAVehicle) {
    const std::vector<int32_t> warnings = HeldScripts(2);
    auto* well = Cmd<ActorDriveWell>(warnings);
    well->Start();
    EXPECT_EQ(mission()->GetConditionCount(), 0) << "on foot: nothing";
    EXPECT_FALSE(hud()->IsScriptGaugeShown());
    StoryScript(warnings[1])->Start();
    well->Rewind();
    EXPECT_EQ(Running(warnings), "00") << "the rewind rewinds the running listed scripts";

    TestVehicle* car = MakeVehicle("car", {0, 0, 0});
    Seat(hero, car);
    well->Start();
    ASSERT_EQ(mission()->GetConditionCount(), 1);
    auto* w = dynamic_cast<VehicleCareWatcher*>(mission()->GetCondition(0));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vehicle, car);
    EXPECT_EQ(w->scripts, warnings);
    EXPECT_TRUE(hud()->IsScriptGaugeShown());

    // A full mission refuses the watcher, which is destroyed and takes the gauge down.
    mission()->ClearConditions();
    for (int i = 0; i < Mission::kMaxConditions; ++i)
        EXPECT_TRUE(mission()->AddCondition(std::make_unique<CountdownWatcher>(1000, -1)));
    TakeStandInCalls();
    well->Start();
    EXPECT_EQ(mission()->GetConditionCount(), Mission::kMaxConditions);
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_EQ(calls, (std::vector<std::string>{"CHudManager::ShowScriptGauge 1", "CHudManager::ScriptGaugeStyle 2",
                                               "CHudManager::ShowScriptGauge 0", "CHudManager::ScriptGaugeStyle 0"}));
    Seat(hero, nullptr);
}

TEST_F(Watchers, DriveBadFramesOnTheGauge) {
    TestVehicle* car = MakeVehicle("car", {0, 0, 0});
    const std::vector<int32_t> warnings = HeldScripts(3);
    auto* bad = Cmd<ActorDriveBad>(warnings);
    WantedLevelManager::GetInstance()->level = 1;
    bad->Start();
    EXPECT_EQ(hud()->GetScriptGaugeStyle(), 1);
    EXPECT_TRUE(hud()->IsScriptGaugeShown());
    EXPECT_EQ(scripts()->savedObjective, kObjective);
    EXPECT_EQ(bad->Update(16), 0) << "waits for the player to sit in a vehicle";
    EXPECT_EQ(bad->vehicle, nullptr);
    Seat(hero, car);
    struct Frame {
        const char* what;
        int32_t health;
        int32_t wanted;
        int32_t hits;
        bool grounded, impact, skid;
        float speed;
        int32_t ms;
        float gauge;         // after the frame
        int32_t result;
        const char* running;
    } frames[] = {
        // Marks: 250 for the first script, 500 the second, 750 the third.
        {"first seen: counts from here, never above 1000", 1000, 1, 0, true, false, false, 0, 16, 1000.0f, 0, "000"},
        {"a loss of 100 costs 180, at most", 900, 1, 0, true, false, false, 0, 0, 820.0f, 0, "000"},
        {"wanted 1 -> 3: 200, 10 a second, 10 back", 900, 3, 0, true, false, false, 0, 1000, 620.0f, 0, "001"},
        {"impact 50, hit 10, skid 50, speed 25", 900, 0, 1, true, true, true, 90, 1000, 495.0f, 0, "011"},
        {"regains 10 a second", 900, 0, 0, true, false, false, 0, 500, 500.0f, 0, "011"},
        {"a loss in the air", 700, 0, 0, false, false, false, 0, 0, 320.0f, 0, "011"},
        {"another", 500, 0, 0, false, false, false, 0, 0, 140.0f, 0, "111"},
        {"used up in the air: waits", 300, 0, 0, false, false, false, 0, 0, 0.0f, 0, "111"},
        {"still in the air at 0", 300, 0, 0, false, false, false, 0, 16, 0.16f, 0, "111"},
        {"grounded at 0: done, the warnings rewound", 200, 0, 0, true, false, false, 0, 16, 0.0f, 1, "000"},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.what);
        car->m_health = f.health;
        WantedLevelManager::GetInstance()->level = f.wanted;
        AddHits(f.hits);
        SetGrounded(car, f.grounded);
        if (f.impact) car->m_freeTumble |= 2;
        car->m_skid = f.skid ? 1.0f : 0.0f;
        car->m_speed = f.speed / 3.6f;
        EXPECT_EQ(bad->Update(f.ms), f.result);
        if (f.result == 0) {
            EXPECT_NEAR(bad->gauge, f.gauge, 0.01f);
        }
        EXPECT_GE(bad->gauge, 0.0f);
        EXPECT_LE(bad->gauge, 1000.0f);
        EXPECT_EQ(Running(warnings), f.running);
    }
    EXPECT_FALSE(hud()->IsScriptGaugeShown());
    EXPECT_EQ(scripts()->savedObjective, -1);
    Seat(hero, nullptr);
}

TEST_F(Watchers, DriveBadMarksTruncationAndAnEmptyList) {
    TestVehicle* car = MakeVehicle("car", {0, 0, 0});
    Seat(hero, car);
    const std::vector<int32_t> warnings = HeldScripts(3);
    struct Case {
        float from;
        int32_t loss;
        const char* running;
    } cases[] = {
        {760.0f, 104, "001"},   // 520 capped at 180: 760 -> 580 passes the 750 mark only
        {251.0f, 1, "100"},     // 251 -> 246: the 250 mark, the first script
        {751.0f, 1, "001"},     // 751 -> 746: the 750 mark, the third script
        {500.0f, 1, "000"},     // 500 -> 495: 500 is not below 500
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        StopAll(warnings);
        auto* bad = Cmd<ActorDriveBad>(warnings);
        bad->Start();
        car->m_health = 1000;
        bad->Update(0);
        bad->gauge = c.from;
        car->m_health = 1000 - c.loss;
        EXPECT_EQ(bad->Update(0), 0);
        EXPECT_EQ(Running(warnings), c.running);
    }
    // The gauge before the frame is truncated: from 750.6, skidding for 8 ms (750.2, then 750.28)
    // passes nothing, nor does skidding for 20 ms (749.8): 750 is not below 750.
    for (int32_t ms : {8, 20}) {
        SCOPED_TRACE(ms);
        StopAll(warnings);
        auto* truncated = Cmd<ActorDriveBad>(warnings);
        truncated->Start();
        truncated->Update(0);
        truncated->gauge = 750.6f;
        car->m_skid = 1.0f;
        truncated->Update(ms);
        car->m_skid = 0.0f;
        EXPECT_NEAR(truncated->gauge, 750.6f - float(ms) * 0.04f, 0.001f);
        EXPECT_EQ(Running(warnings), "000");
    }

    // The drop 760 -> 240 in one frame, as things hit (no cap): only the 250 mark's script.
    StopAll(warnings);
    auto* hits = Cmd<ActorDriveBad>(warnings);
    hits->Start();
    hits->Update(0);
    hits->gauge = 760.0f;
    AddHits(52);
    hits->Update(0);
    EXPECT_NEAR(hits->gauge, 240.0f, 0.001f);
    EXPECT_EQ(Running(warnings), "100");

    // No scripts: the gauge runs and ends the command.
    auto* empty = Cmd<ActorDriveBad>({});
    empty->Start();
    empty->Update(0);
    int32_t frames = 0;
    car->m_health = 1000;
    while (empty->Update(16) == 0 && frames < 20) {
        car->m_health -= 40;
        ++frames;
    }
    EXPECT_EQ(frames, 6) << "180 a frame: 1000 lasts six frames";
    Seat(hero, nullptr);
}

TEST_F(Watchers, DriveBadFollowsThePlayerInAndOutOfVehicles) {
    TestVehicle* car = MakeVehicle("car", {0, 0, 0});
    TestVehicle* other = MakeVehicle("other", {0, 0, 0});
    const std::vector<int32_t> warnings = HeldScripts(1);
    auto* bad = Cmd<ActorDriveBad>(warnings);
    bad->Start();
    Seat(hero, car);
    bad->Update(0);
    car->m_health = 900;
    bad->Update(0);
    EXPECT_FLOAT_EQ(bad->gauge, 820.0f);
    // Out: the objective asks the player back, the car is marked, the gauge hides and refills.
    Seat(hero, nullptr);
    TakeStandInCalls();
    EXPECT_EQ(bad->Update(1000), 0);
    EXPECT_EQ(mission()->GetObjectiveText(), ScriptManager::GetReturnToVehicleText(car));
    EXPECT_EQ(scripts()->savedObjective, kObjective);
    EXPECT_EQ(car->markerVariant, 1);
    EXPECT_EQ(NativeMenuMgr::GetInstance()->mapPoints.size(), 1u);
    EXPECT_FALSE(hud()->IsScriptGaugeShown());
    EXPECT_FLOAT_EQ(bad->gauge, 830.0f);
    car->m_health = 500;
    bad->Update(1000);
    EXPECT_FLOAT_EQ(bad->gauge, 840.0f) << "damage while away is not counted";
    EXPECT_EQ(scripts()->savedObjective, kObjective) << "asked back once only";
    // Back in: the objective comes back, the mark goes, the health is taken as it is now.
    Seat(hero, car);
    bad->Update(0);
    EXPECT_EQ(mission()->GetObjectiveText(), kObjective);
    EXPECT_EQ(car->markerVariant, -1);
    EXPECT_TRUE(NativeMenuMgr::GetInstance()->mapPoints.empty());
    EXPECT_TRUE(hud()->IsScriptGaugeShown());
    EXPECT_FLOAT_EQ(bad->gauge, 840.0f);
    // Another vehicle starts again at 1000.
    Seat(hero, other);
    bad->Update(0);
    EXPECT_EQ(bad->vehicle, other);
    EXPECT_FLOAT_EQ(bad->gauge, 1000.0f);
    // Pause and resume hide and show the gauge; a cinematic skip ends the command.
    bad->Pause();
    EXPECT_FALSE(hud()->IsScriptGaugeShown());
    bad->Resume();
    EXPECT_TRUE(hud()->IsScriptGaugeShown());
    StoryScript(warnings[0])->Start();
    scripts()->SetSkippingCinematic(true);
    EXPECT_EQ(bad->Update(16), 1);
    EXPECT_EQ(Running(warnings), "0");
    EXPECT_FALSE(hud()->IsScriptGaugeShown());
    scripts()->SetSkippingCinematic(false);
    // The rewind: the vehicle's map entries and the gauge go, the running listed scripts rewind.
    Seat(hero, nullptr);
    bad->Start();
    Seat(hero, car);
    bad->Update(0);
    Seat(hero, nullptr);
    bad->Update(0);
    ASSERT_EQ(NativeMenuMgr::GetInstance()->mapPoints.size(), 1u);
    StoryScript(warnings[0])->Start();
    TakeStandInCalls();
    bad->Rewind();
    EXPECT_TRUE(NativeMenuMgr::GetInstance()->mapPoints.empty());
    EXPECT_EQ(Running(warnings), "0");
    EXPECT_FALSE(hud()->IsScriptGaugeShown());
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "CHudManager::SetObjectOnMiniMap car 0 1"), calls.end());
}

// --- compiled and run --------------------------------------------------------------------------

class CompiledDriveCare : public Watchers {
protected:
    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
};

TEST_F(CompiledDriveCare, BothCommandsAreAssembledAndRunByTheRunner) {
    scriptc::CompiledFiles files;
    std::string error;
    ASSERT_TRUE(scriptc::Compile(R"(
category story
script Bad
  ActorDriveBad scripts=[@Warn]
end
script Well
  ActorDriveWell scripts=[@Warn]
end
script Warn
  VarWait index=10 value=1
end
)",
                                 "care.txt", files, &error))
        << error;
    ASSERT_TRUE(scriptc::WriteFiles(files, app_.data(), &error)) << error;
    scripts()->LoadScriptNames();
    ASSERT_TRUE(scripts()->LoadScripts("./allscripts_pyarray.bin", kStoryScript));
    Script* bad = scripts()->GetScriptByName("Bad", kStoryScript);
    Script* well = scripts()->GetScriptByName("Well", kStoryScript);
    Script* warn = scripts()->GetScriptByName("Warn", kStoryScript);
    ASSERT_TRUE(bad && well && warn);
    const std::vector<int32_t> list = {scripts()->GetScriptIndex(warn)};
    auto* badCommand = dynamic_cast<ActorDriveBad*>(bad->GetCommandAt(0));
    auto* wellCommand = dynamic_cast<ActorDriveWell*>(well->GetCommandAt(0));
    ASSERT_TRUE(badCommand && wellCommand);
    EXPECT_EQ(badCommand->scripts.values, list);
    EXPECT_EQ(wellCommand->scripts.values, list);

    // One warning script: its mark is 500 for both. Each frame the runner runs both scripts,
    // then the mission asks its watcher.
    TestVehicle* car = MakeVehicle("car", {0, 0, 0});
    Seat(hero, car);
    bad->Start();
    well->Start();
    // Once the mission has failed it shows no objective, so ActorDriveBad restores its saved one
    // every frame and takes the health afresh: only the things hit count then.
    struct Frame {
        int32_t health;
        int32_t hits;
        float badGauge;
        bool badRunning;
        bool warnRunning;
        int32_t missionState;
    } frames[] = {
        {1000, 0, 1000, true, false, kMissionRunning},
        {960, 0, 820, true, false, kMissionRunning},    // the watcher: 800
        {900, 0, 640, true, true, kMissionRunning},     // the watcher: 500, its mark starts the warning
        {800, 0, 460, true, false, kMissionFailed},     // the watcher used up: the warning rewound
        {700, 20, 260, true, false, kMissionFailed},
        {600, 30, 0, false, false, kMissionFailed},     // used up on the ground
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.health);
        car->m_health = f.health;
        AddHits(f.hits);
        bad->Update(0);
        well->Update(0);
        mission()->Update(0);
        if (f.badRunning) {
            EXPECT_NEAR(badCommand->gauge, f.badGauge, 0.001f);
        }
        EXPECT_EQ(bad->state == kScriptRunning, f.badRunning);
        EXPECT_EQ(warn->state == kScriptRunning, f.warnRunning);
        EXPECT_EQ(well->state, kScriptIdle) << "ActorDriveWell is done at once";
        EXPECT_EQ(mission()->GetState(), f.missionState);
    }
    EXPECT_EQ(bad->finishCount, 1);
    EXPECT_EQ(well->finishCount, 1);
    Seat(hero, nullptr);
}

} // namespace
