// The in-game state's per-frame update with injected time: the frame time and its tweaks, the
// physics steps, the camera without physics, the busted menu and the penalties, the object
// passes and the order of the step labels.
#include "Game/States/GS3DStuff.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/WorldReadiness.h"
#include "Game/Menus/GSBustedMenu.h"
#include "StateMachine/StateMachine.h"
#include "kzf/debugger/Profiler.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../../DeviceApplication.h"
#include "../World/LevelObjectKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

uint32_t g_now = 0;

// Notes the top-level labels it is given.
class RecordingProfiler : public kzf::Profiler {
public:
    void Begin(const kzf::ProfilerScopeRecord& scope) override { labels.push_back(scope.name); }
    void End() override {}
    std::vector<std::string> labels;
};

// An object that notes its updates into a shared list.
class Noted : public LevelObject {
public:
    Noted(std::vector<std::string>* log, const char* label) : LevelObject(true), log_(log) { name = label; }
    float Update() override {
        log_->push_back(name);
        return 0;
    }

private:
    std::vector<std::string>* log_;
};

class InGameUpdate : public leveltest::LevelObjects {
protected:
    InGameUpdate() {
        g_now = 100000;
        Application::SetFrameClock([] { return g_now; });
        Application::SetFrameSleep([](uint32_t) {});
        StateMachine::GetInstance()->Clear();
        ResetInGameUpdate();
        SetWorldReady(true);
        Player::GetInstance()->Reset();
        state_ = new GS3DStuff();
        StateMachine::GetInstance()->SwitchState(state_);
        state_->StartFrameTime();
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
        kzf::setProfiler(nullptr);
    }
    // One frame of ms milliseconds.
    void Frame(uint32_t ms) {
        g_now += ms;
        state_->Update(*StateMachine::GetInstance());
    }
    static std::vector<std::string> CameraUpdates() { return Calls("camera update"); }

    gametest::DeviceApplication app_;
    GS3DStuff* state_ = nullptr;
};

TEST_F(InGameUpdate, FrameTimeAndPhysicsSteps) {
    // A fixed step overrides the clock; the divider slows it.
    GetInGameTweaks().fixedTimeStep = 30;
    Frame(5);
    EXPECT_EQ(GetFrameDt(), 33.0f);
    GetInGameTweaks().fixedTimeStep = 0;
    GetInGameTweaks().dtDivider = 2.0f;
    Frame(40);
    EXPECT_EQ(GetFrameDt(), 20.0f);
    GetInGameTweaks().dtDivider = 1.0f;

    // 16 ms frames: one step in most frames, none once the remainder has run out.
    ResetPhysicsClock();
    int ones = 0, nones = 0;
    for (int i = 0; i < 60; ++i) {
        Frame(16);
        const int32_t steps = GetPhysicsStepCount();
        ASSERT_LE(steps, 1);
        (steps == 1 ? ones : nones)++;
    }
    EXPECT_GT(ones, 50);
    EXPECT_GT(nones, 0);
    // 200 ms frames count as 1/15 s: three steps from an empty accumulator, then four.
    ResetPhysicsClock();
    Frame(200);
    EXPECT_EQ(GetPhysicsStepCount(), 3);
    EXPECT_GT(GetPhysicsAccumulator(), 0.9f / 60.0f);
    EXPECT_LT(GetPhysicsAccumulator(), 1.0f / 60.0f);
    Frame(200);
    EXPECT_EQ(GetPhysicsStepCount(), 4);

    // Physics off: the camera once with dt in seconds, and once more when the player walks.
    GetInGameTweaks().togglePhysic = false;
    TakeStandInCalls();
    Frame(100);
    EXPECT_EQ(CameraUpdates(), (std::vector<std::string>{"camera update 0.100000", "camera update 0.100000"}));
    Player::GetInstance()->inVehicle = true;
    Frame(100);
    EXPECT_EQ(CameraUpdates(), (std::vector<std::string>{"camera update 0.100000"}));
    EXPECT_EQ(GetPhysicsStepCount(), 0);
}

TEST_F(InGameUpdate, BustedMenuAndPenalties) {
    // A delay of 100 with frames of 100 ms reaches 0 in the first frame and pushes the busted
    // menu in the next.
    SetBustedMenuDelay(100);
    Frame(100);
    EXPECT_EQ(GetBustedMenuDelay(), 0);
    EXPECT_FALSE(StateMachine::GetInstance()->IsTopStateOfKind(GSBustedMenuRtti()));
    Frame(100);
    EXPECT_TRUE(StateMachine::GetInstance()->IsTopStateOfKind(GSBustedMenuRtti()));
    EXPECT_EQ(GetBustedMenuDelay(), -9999);
    StateMachine::GetInstance()->PopState();

    // Penalties need the player.
    auto* player = new LevelObject(true);
    manager->AddToList(player, 0);
    SetPlayerObject(player);
    Player* p = Player::GetInstance();
    p->cash = 10000;
    p->equippedWeaponValue = 300;
    struct Case {
        const char* what;
        int32_t arrest, death;
        int32_t charged;
        int32_t text;
    };
    const Case cases[] = {
        {"arrest at 1700 charges nothing yet", 1700, -9999, 0, 0},
        {"arrest at 1699 charges the fee and the weapons", 1699, -9999, 800, 12527},
        {"death at 1699 charges the fee", -9999, 1699, 500, 12525},
        {"the arrest goes first", 1000, 1000, 800, 12527},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetInGameUpdate();
        SetPenaltyTimers(c.arrest, c.death);
        p->cash = 10000;
        TakeStandInCalls();
        Frame(1);
        EXPECT_EQ(10000 - p->cash, c.charged);
        const std::vector<std::string> texts = Calls("CHudManager::ShowText");
        EXPECT_EQ(texts.empty(), c.text == 0);
        if (c.text) {
            EXPECT_EQ(texts[0], "CHudManager::ShowText " + std::to_string(c.text));
        }
    }
    // Charged once; the text every frame until the timer goes idle.
    ResetInGameUpdate();
    SetPenaltyTimers(1699, -9999);
    p->cash = 10000;
    TakeStandInCalls();
    Frame(1000);
    Frame(1000);
    EXPECT_EQ(10000 - p->cash, 800);
    EXPECT_EQ(Calls("CHudManager::ShowText").size(), 2u);
    EXPECT_EQ(GetArrestPenaltyTimer(), -9999);
    // Without the player, or with infinite money, both timers go idle.
    SetPenaltyTimers(1000, 1000);
    p->infiniteMoney = true;
    Frame(1);
    EXPECT_EQ(GetArrestPenaltyTimer(), -9999);
    EXPECT_EQ(GetDeathPenaltyTimer(), -9999);
    SetPlayerObject(nullptr);
}

TEST_F(InGameUpdate, ObjectsInTheirOrderAndTheStepLabels) {
    std::vector<std::string> log;
    const int32_t car = AddMetaType("car", 3, {}, true), person = AddMetaType("person", 5);
    auto add = [&](const char* label, int32_t list, int32_t metaType, bool visible) {
        auto* o = new Noted(&log, label);
        if (metaType >= 0) o->SetMetaType(metaType);
        if (metaType == person) o->SetMetaTypeFlag(1);
        if (visible) o->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
        manager->AddToList(o, list);
        return o;
    };
    // List 0 in list order; the invisible prop is passed over.
    add("vehicle", 0, car, true);
    add("npc", 0, person, false);
    add("prop", 0, -1, true);
    add("hidden prop", 0, -1, false);
    add("sign", 0, -1, true);
    add("far", 1, -1, false);
    // Invisible objects every fourth frame.
    for (int frame = 0; frame < 8; ++frame) {
        log.clear();
        Frame(16);
        const bool fourth = frame % 4 == 3;
        std::vector<std::string> expected;
        if (fourth) expected.push_back("far");
        for (const char* l : {"prop", "sign", "npc", "vehicle"}) expected.push_back(l);
        EXPECT_EQ(log, expected) << frame;
    }
    // The input registration on the second update.
    EXPECT_EQ(state_->IsSceneReady(), 1);

    RecordingProfiler profiler;
    kzf::setProfiler(&profiler);
    GetInGameTweaks().flushMemoryMap = true;
    EnterMapMode();
    Frame(16);
    kzf::setProfiler(nullptr);
    const std::vector<std::string> order = {"flush memory map", "trimAllInOnes", "streaming update", "sm::Update init",
                                            "EnvZoneMgr update", "UpdateInvisible", "UpdateVisible", "purge",
                                            "UpdateCharacters", "UpdateNpc", "UpdatePlayers", "UpdatePlayer",
                                            "UpdateVehicules", "UpdateStaticCollisions", "AllPhysics", "misc updates",
                                            "sm::update misc end", "proximity", "scripts", "wanted + trail",
                                            "update lock", "destructible"};
    std::vector<std::string> seen;
    for (const std::string& l : profiler.labels)
        if (std::find(order.begin(), order.end(), l) != order.end() && std::find(seen.begin(), seen.end(), l) == seen.end())
            seen.push_back(l);
    EXPECT_EQ(seen, order);
    ResetStreamingTransition();
}

} // namespace
