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
#include "Game/Combat/SpawnManager.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/MatrixPerfTest.h"
#include "Game/States/SceneUtilities.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/Varkon/WantedLevel.h"
#include "Game/World/World.h"
#include "../../GameDataKit.h"
#include "Game/Menus/GSBustedMenu.h"
#include "StateMachine/StateMachine.h"
#include "kzf/debugger/Profiler.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../../DeviceApplication.h"
#include "../World/LevelObjectKit.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <algorithm>
#include <memory>
#include <random>

namespace {

uint32_t g_now = 0;

// The world (no city parts here) is ready while texture streaming has no work left.
void SetWorldReady(bool ready) {
    CStreamTextureManager::GetInstance()->SetDidWork(!ready);
}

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
                                            "update lock", "destructible", "World::UpdateStreaming"};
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
    auto place = [this](int32_t metaType, float x, uint32_t flags) {
        auto* o = new LevelObject(true);
        if (metaType >= 0) o->SetMetaType(metaType);
        o->flags |= flags;
        o->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
        manager->AddToList(o, 0);
        o->SetPosition(quarra::vector3d(x, 0, 0));
        return o;
    };
    struct Case {
        const char* what;
        int32_t metaType;
        float x;
        uint32_t flags;
        std::function<void(LevelObject*)> set;
        bool stays;
    };
    auto actor = [](LevelObject* o) -> ActorState& { return ActorStateTable()[o]; };
    // The player stands at the origin, both spawn centres lie at x = centre.
    const float far = 50000.0f, centre = -1e6f;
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
         [](LevelObject*) { SpawnManager::GetInstance()->vehicleSpawnCentre[0] = 1e6f; }, false},
        {"a vehicle within 6000 of the vehicle centre", car, centre + 5999, kSpawned, nullptr, true},
        {"a vehicle at 6000 from it", car, centre + 6000, kSpawned, nullptr, false},
        {"a character driving", npc, far, kSpawned,
         [](LevelObject* o) {
             GroundStateTable()[o].vehicle = o;
             GroundStateTable()[o].driving = true;
         },
         true},
        {"a busy character driving", npc, far, kSpawned,
         [&](LevelObject* o) {
             GroundStateTable()[o].vehicle = o;
             GroundStateTable()[o].driving = true;
             actor(o).busy = true;
         },
         false},
        {"a marked cop in a pursuit near the player", cop, 14999, kSpawned,
         [&](LevelObject* o) {
             SetWantedLevel(1);
             actor(o).marker = 1;
         },
         true},
        {"a cop marked by its flag byte", cop, 14999, kSpawned,
         [&](LevelObject* o) {
             SetWantedLevel(1);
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
        {"the player's car inside its spawn record's radius", car, 100, kSpawned,
         [](LevelObject* o) {
             Player::GetInstance()->heldObjects[1] = o;
             Player::GetInstance()->spawnRecords[0] = {true, 10001};
         },
         true},
        {"the player's car at the radius", car, 100, kSpawned,
         [](LevelObject* o) {
             Player::GetInstance()->heldObjects[1] = o;
             Player::GetInstance()->spawnRecords[0] = {true, 10000};
         },
         false},
        {"the player's boat: the second record, only with the first", boat, 100, kSpawned,
         [](LevelObject* o) {
             Player::GetInstance()->heldObjects[0] = o;
             Player::GetInstance()->spawnRecords[1] = {true, 20000};
         },
         false},
        {"the player's boat with both records", boat, 100, kSpawned,
         [](LevelObject* o) {
             Player::GetInstance()->heldObjects[0] = o;
             Player::GetInstance()->spawnRecords[0] = {true, 1};
             Player::GetInstance()->spawnRecords[1] = {true, 20000};
         },
         true},
        {"a car with a named driver", car, far, kSpawned,
         [&](LevelObject* o) {
             LevelObject* driver = place(npc, far, 0);
             driver->name = "driver";
             VehicleSeatTable()[o].driver = driver;
         },
         true},
        {"a car whose named driver has flag 0x800", car, far, kSpawned,
         [&](LevelObject* o) {
             LevelObject* driver = place(npc, far, 0x800);
             driver->name = "driver";
             VehicleSeatTable()[o].driver = driver;
         },
         false},
        {"a car whose ragdoll driver is shown", car, far, kSpawned,
         [&](LevelObject* o) {
             LevelObject* driver = place(npc, far, 0);
             actor(driver).ragdoll = true;
             VehicleSeatTable()[o].driver = driver;
         },
         true},
        {"a car whose driver is neither", car, far, kSpawned,
         [&](LevelObject* o) { VehicleSeatTable()[o].driver = place(npc, far, 0); }, false},
        {"a near car within 10000", car, 9999, kSpawned, [&](LevelObject* o) { actor(o).nearFlag = true; }, true},
        {"a near car at 10000", car, 10000, kSpawned, [&](LevelObject* o) { actor(o).nearFlag = true; }, false},
        {"a near car on the player", car, 0, kSpawned, [&](LevelObject* o) { actor(o).nearFlag = true; }, false},
        {"a driven cop car near the player", copCar, 14999, kSpawned,
         [&](LevelObject* o) { VehicleSeatTable()[o].driver = place(npc, far, 0); }, true},
        {"an empty cop car near the player", copCar, 14999, kSpawned, nullptr, false},
        {"the player's target", car, far, kSpawned, [](LevelObject* o) { Player::GetInstance()->target = o; }, true},
        {"the player's proximity vehicle", car, far, kSpawned,
         [](LevelObject* o) { Player::GetInstance()->proximityVehicle = o; }, true},
        {"the player's last vehicle", car, far, kSpawned, [](LevelObject* o) { Player::GetInstance()->lastVehicle = o; }, true},
        {"the player's target with the keep byte", car, far, kSpawned,
         [&](LevelObject* o) {
             Player::GetInstance()->target = o;
             actor(o).keep = 1;
         },
         false},
        {"a car near its active linked character", car, far, kSpawned,
         [&](LevelObject* o) {
             LevelObject* c = place(npc, far + 14000, 0);
             c->flags |= LevelObject::kFlagActive;
             actor(o).linkedCharacter = c;
         },
         true},
        {"a car near its inactive linked character", car, far, kSpawned,
         [&](LevelObject* o) {
             LevelObject* c = place(npc, far + 100, 0);
             c->flags &= ~LevelObject::kFlagActive;
             actor(o).linkedCharacter = c;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->ClearAll();
        ActorStateTable().clear();
        GroundStateTable().clear();
        VehicleSeatTable().clear();
        Player::GetInstance()->Reset();
        SpawnManager::GetInstance()->Reset();
        SpawnManager::GetInstance()->vehicleSpawnCentre[0] = SpawnManager::GetInstance()->pedestrianSpawnCentre[0] = centre;
        SetWantedLevel(0);
        LevelObject* player = place(-1, 0, 0);
        SetPlayerObject(player);
        LevelObject* o = place(c.metaType, c.x, c.flags);
        LevelObject* follower = place(prop, far, 0);
        if (c.set) c.set(o);
        LevelObject* next = state_->checkForDespawn(o);
        if (c.stays) {
            EXPECT_EQ(next, o);
        } else {
            EXPECT_EQ(next, follower) << "destroyed at once, its follower next";
        }
    }
    SetPlayerObject(nullptr);
    SetWantedLevel(0);
    ActorStateTable().clear();
    GroundStateTable().clear();
    VehicleSeatTable().clear();
    SpawnManager::GetInstance()->Reset();
}

TEST_F(InGameUpdate, PresetPursuitRewardPendingWorkDrivingModeAndTheMatrixStep) {
    // The city's preset comes back once the player may act.
    std::string out;
    const std::string file = app_.data() + "/Locations.gmap";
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
    struct RewardCase {
        int32_t pursuit, after;
        int32_t points;
    };
    for (const RewardCase& c : {RewardCase{90000, 0, 75}, RewardCase{15001, 200, 12}, RewardCase{15000, 0, 0},
                                RewardCase{20000, 20000, 0}, RewardCase{20000, 30000, 0}}) {
        SCOPED_TRACE(c.pursuit);
        Player::GetInstance()->respectPoints = 100;
        SetPursuitTime(c.pursuit);
        Frame(16);
        TakeStandInCalls();
        SetPursuitTime(c.after);
        Frame(16);
        EXPECT_EQ(Player::GetInstance()->respectPoints, 100 + c.points);
        EXPECT_EQ(Calls("menu in-game text 11").size(), c.points ? 1u : 0u);
        SetPursuitTime(0);
        Frame(16);
    }
    NativeMenuMgr::GetInstance()->inGameTextLayout = false;
    struct TextCase {
        const char* text;
        const char* expected;
    };
    for (const TextCase& c : {TextCase{"%d s: %d points", "90 s: 75 points"}, TextCase{"%i/%u/%d", "90/75/%d"},
                              TextCase{"%s %n %x %d%%", "%s %n %x 90%"}, TextCase{"100%", "100%"}, TextCase{"", ""}})
        EXPECT_EQ(FormatTextCounts(c.text, 90, 75), c.expected) << c.text;

    // The scripts' pending work runs once.
    TakeStandInCalls();
    scripts->pendingWork = true;
    Frame(16);
    Frame(16);
    EXPECT_EQ(Calls("ScriptManager::RunPendingWork").size(), 1u);
    EXPECT_FALSE(scripts->pendingWork);

    // The world's LOD tables follow the player's driving (in a vehicle with the driving bit).
    Player* player = Player::GetInstance();
    player->inVehicle = true;
    Frame(16);
    EXPECT_FALSE(world->GetDrivingMode()) << "the driving bit is missing";
    player->stateFlags |= Player::kDrivingBit;
    Frame(16);
    EXPECT_TRUE(world->GetDrivingMode());
    player->inVehicle = false;
    Frame(16);
    EXPECT_FALSE(world->GetDrivingMode());

    // The matrix step: four forms, each under its label, the scoped one once per product.
    RecordingProfiler profiler;
    kzf::setProfiler(&profiler);
    GetInGameTweaks().matrixPerfTest = true;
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

TEST(MatrixPerfTest, EveryFormIsGlmsProduct) {
    std::mt19937 random(84);
    std::uniform_real_distribution<float> value(-10, 10);
    for (int round = 0; round < 50; ++round) {
        glm::mat4 a, b;
        quarra::matrix4 qa, qb, qout;
        for (int i = 0; i < 16; ++i) {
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
            EXPECT_NEAR(indexed[i], e, 1e-3f) << i;
            EXPECT_NEAR(noIndex[i], e, 1e-3f) << i;
            EXPECT_NEAR(qout.pointer()[i], e, 1e-3f) << i;
        }
    }
}

} // namespace
