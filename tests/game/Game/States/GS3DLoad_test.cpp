// Loading the city: the phases' weights and order, the explicit load failure, the render
// distances, the look-up textures and the empty pivots.
#include "Game/AI/WantedLevelManager.h"
#include "Game/States/GS3DStuff.h"

#include "Core/Application.h"
#include "Core/PerformanceProfile.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Core/StandInCalls.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/Varkon/BulletTraceManager.h"
#include "Game/Varkon/CharacterPool.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Trail/Trail.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/ParentMarker.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Utils/GameDataFilesMgr.h"
#include "kzf/memory/Memory.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/video/CImage.h"

#include "Game/World/World.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"
#include "../World/LevelObjectKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

class InGameLoad : public leveltest::LevelObjects {
protected:
    InGameLoad() {
        ResetLoadPhaseWeights();
        TakeStandInCalls();
    }
    ~InGameLoad() override {
        ResetLoadPhaseWeights();
        // The characters' pool is the process's: a load's build would stand for the next test's.
        ReleaseCharacterModels();
        TweakRegistry::DestroyAll();
        SetDataSaveEnabled(false);
        SetBulletTraceManager(nullptr);
        SetTrailSet(nullptr);
        SetPlayerObject(nullptr);
        Player::GetInstance()->Reset();
    }
    // The stand-in calls of the loading since the last take.
    static std::vector<std::string> LoadCalls() { return Calls("load: "); }

    gametest::DeviceApplication app_;
};

TEST_F(InGameLoad, WeightsCountOncePhasesOutsideTheRangeEndTheLoading) {
    static const char* const kLabels[] = {"SceneNodeManager", "Driver", "City1", "City2", "City3_0", "City3_1",
                                          "City3_2", "GameObjects", "PhysicAttributes", "SkyBox", "SunGlow",
                                          "PlayerStep", "RegisterGameObjects", "Scripts", "Managers", "Misc", "End"};
    int progress = 0;
    // Each phase on a state of its own: a phase that fails here (no world, no work file, no
    // player) still counts its weight, once.
    for (int phase = 0; phase < GS3DStuff::kLoadDone; ++phase) {
        GS3DStuff state;
        const int before = progress;
        state.InitStep(phase, &progress);
        EXPECT_STREQ(GS3DStuff::GetLoadPhaseLabel(phase), kLabels[phase]);
        const int weights[] = {0, 1, 1, 18, 4, 1, 53, 1, 12, 1, 1, 1, 1, 1, 3, 1, 1};
        EXPECT_EQ(progress - before, weights[phase]) << phase;
        state.InitStep(phase, &progress);
        EXPECT_EQ(progress - before, weights[phase]) << "phase " << phase << " run again";
    }
    EXPECT_EQ(progress, 101);
    // Phases outside 0 to 16 end the loading; 4, 10 and 11 do nothing but go on.
    GS3DStuff state;
    for (int phase : {-1, 17, 18, 1000}) EXPECT_EQ(state.InitStep(phase, &progress), GS3DStuff::kLoadDone) << phase;
    TakeStandInCalls();
    for (int phase : {4, 10, 11}) {
        EXPECT_EQ(state.InitStep(phase, &progress), phase + 1);
        EXPECT_TRUE(TakeStandInCalls().empty()) << phase;
    }
    EXPECT_EQ(progress, 101);
    EXPECT_EQ(state.GetLoadFailure(), GS3DStuff::LoadFailure::kNone);
}

TEST_F(InGameLoad, ACityThatCannotRunEndsTheLoadingWithItsReason) {
    struct Case {
        const char* what;
        int phase;
        GS3DStuff::LoadFailure failure;
        const char* reason;
    };
    const Case cases[] = {
        {"no city part (no world file)", 2, GS3DStuff::LoadFailure::kNoCityPart, "the world holds no city part"},
        {"no irradiance work file", 6, GS3DStuff::LoadFailure::kNoIrradianceRegion, "the irradiance work file is missing"},
        {"no player placement", 12, GS3DStuff::LoadFailure::kNoPlayerPlacement, "the player's placement is not found"},
    };
    // Work files that were never made.
    GameDataFilesMgr none;
    SetLoadDataFiles(&none);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GS3DStuff state;
        int progress = 0;
        gametest::LogCapture log;
        EXPECT_EQ(state.InitStep(c.phase, &progress), GS3DStuff::kLoadFailed);
        EXPECT_EQ(state.GetLoadFailure(), c.failure);
        EXPECT_STREQ(state.GetLoadFailureReason(), c.reason);
        EXPECT_TRUE(log.contains("loading failed in phase " + std::to_string(c.phase))) << log.text();
        EXPECT_TRUE(log.contains(c.reason));
        // No later phase runs on this state.
        TakeStandInCalls();
        for (int next = c.phase + 1; next < GS3DStuff::kLoadDone; ++next)
            EXPECT_EQ(state.InitStep(next, &progress), GS3DStuff::kLoadFailed) << next;
        EXPECT_TRUE(TakeStandInCalls().empty());
        EXPECT_EQ(GetBulletTraceManager(), nullptr);
    }

    // With the work files the lighting phase goes on (its missing files are only logged), and
    // with the player's placement the player phase finds and activates it.
    GameDataFilesMgr files;
    ASSERT_TRUE(files.Init());
    SetLoadDataFiles(&files);
    GS3DStuff lit;
    int progress = 0;
    EXPECT_EQ(lit.InitStep(6, &progress), 7);
    EXPECT_EQ(GetSpecularLut(false), nullptr) << "no driver, no look-up texture";
    auto* player = new LevelObject(true);
    player->name = GS3DStuff::kPlayerPlacementName;
    manager->AddToList(player, 2);
    EXPECT_EQ(lit.InitStep(12, &progress), 13);
    EXPECT_EQ(GetPlayerObject(), player);
    EXPECT_TRUE(player->IsActive());
    EXPECT_EQ(lit.GetLoadFailure(), GS3DStuff::LoadFailure::kNone);
    SetLoadDataFiles(nullptr);
}

// A city of the project's writers (city_data.py's two-part city with the player's placement,
// its metatypes, levels of detail and locations; level_data.py's highlights) in the data folder.
class InGameCityLoad : public InGameLoad {
protected:
    void SetUp() override {
        std::string out;
        const std::string city = std::string(R"({"objects": {"city_in.bin": {"records": [)") +
                                 (withPlayer_ ? R"({"type": "transformation", "name": "Player", "flags": 1, "position": [10, 20, 0]},)" : "") +
                                 extraRecords_ + R"({"type": "transformation", "name": "spot_in", "flags": 1}]},
                                    "city_out.bin": {"records": [{"type": "transformation", "name": "spot_out", "flags": 1}]}})" +
                                 (metaTypes_.empty() ? "" : R"(, "metatypes": {"templates": [)" + metaTypes_ + "]}") + "}";
        ASSERT_TRUE(gametest::RunTool("city_data.py", "assemble " + kztest::shellQuote(app_.data()) + " -", city, &out)) << out;
        // The city's preset 2 (the player phase selects it) is the third location.
        ASSERT_TRUE(gametest::RunTool("city_data.py", "locations " + kztest::shellQuote(app_.data() + "/Locations.gmap") + " -",
                                      R"({"locations": [{"anchor": "spot_in", "interior": true, "rect": [100, 0, -100, -50], "texture": "map_in.png"},
                                                        {"anchor": "spot_out", "rect": [200, 0, -200, -50], "texture": "map_out.png"},
                                                        {"player": true, "anchor": "", "rect": [1000, 0, -1000, -800], "texture": "map.png"}]})",
                                      &out))
            << out;
        ASSERT_TRUE(gametest::RunTool("level_data.py", "highlights " + kztest::shellQuote(app_.data() + "/Highlights.array") + " -",
                                      R"({"models": ["marker_a.bdae", "marker_b.bdae"], "icons": [7, 9, 11]})", &out))
            << out;
        const std::vector<uint8_t> world = kztest::readFile(app_.data() + "/world.gmap");
        world_.assign(world.begin(), world.end());
        ASSERT_FALSE(world_.empty());
        ASSERT_TRUE(files_.Init());
        SetLoadDataFiles(&files_);
    }
    void TearDown() override {
        SetLoadDataFiles(nullptr);
        // The parts let go of the city's files before the folders go.
        World::GetInstance()->Init("no_world.gmap");
    }
    // Runs the phases as the menu's loader does, one at a time from 0, until the loading ends;
    // answers the last result and the stand-in calls of each phase that ran.
    int Load(std::vector<std::vector<std::string>>& calls) {
        int phase = 0;
        TakeStandInCalls();
        while (phase >= 0 && phase < GS3DStuff::kLoadDone) {
            const int next = state_.InitStep(phase, &progress_);
            calls.push_back(LoadCalls());
            phase = next;
        }
        return phase;
    }

    bool withPlayer_ = true;
    // More records of "city_in.bin" (each followed by a comma), and the metatypes' templates
    // instead of the city's own.
    std::string extraRecords_, metaTypes_;
    std::string world_;
    GameDataFilesMgr files_;
    GS3DStuff state_;
    int progress_ = 0;
};

// The whole load, phase by phase: the result, the counter, each phase's calls in order, and
// what the tables of the data folder gave.
TEST_F(InGameCityLoad, EveryPhaseRunsItsCallsInOrderOverTheWritersCity) {
    gametest::LogCapture log;
    std::vector<std::vector<std::string>> calls;
    WantedLevelManager::Destroy();
    BehaviorManager::Destroy();
    EXPECT_EQ(Load(calls), GS3DStuff::kLoadDone);
    EXPECT_NE(WantedLevelManager::Peek(), nullptr) << "the load makes the wanted level";
    EXPECT_NE(SideMissionManager::taxiJob, nullptr) << "the load makes the side missions' jobs";
    EXPECT_EQ(progress_, 101);
    // The behaviour table was asked for once (the writers' city has none, and the test no data
    // file system): the table is there, empty, and the log says why.
    ASSERT_NE(BehaviorManager::GetInstance(), nullptr);
    EXPECT_EQ(BehaviorManager::GetInstance()->GetCount(), 0);
    EXPECT_EQ(log.count("Behaviors_pyarray.bin: "), 1u) << log.text();
    EXPECT_EQ(state_.GetLoadFailure(), GS3DStuff::LoadFailure::kNone);
    using Calls = std::vector<std::string>;
    const std::vector<Calls> expected = {
        /* 0 */ {},
        /* 1 */ {"load: start stage 100"},
        /* 2 */ {},
        /* 3 */ {},
        /* 4 */ {},
        /* 5 */ {},
        /* 6 */ {"load: sunOcclusion.soc"},
        /* 7 */ {},
        /* 8 */ {"load: random encounters"},
        /* 9 */ {},
        /* 10 */ {},
        /* 11 */ {},
        /* 12 */ {"load: player set up"},
        /* 13 */ {},
        /* 14 */ {},
        /* 15 */ {},
        /* 16 */ {"load: HUD touch element", "load: control handlers", "load: HUD post-load", "load: camera reference unset"},
    };
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t phase = 0; phase < expected.size(); ++phase) EXPECT_EQ(calls[phase], expected[phase]) << "phase " << phase;

    // The memory monitor counts waste; the tables: metatypes and levels of detail (phase 0),
    // locations (8), highlights (14).
    EXPECT_GE(MemGetStats().wastedCategory, 0);
    EXPECT_EQ(manager->metaTypes.size(), 1u);
    EXPECT_EQ(manager->lodClasses.size(), 1u);
    EXPECT_EQ(World::GetInstance()->GetLocationCount(), 3u);
    EXPECT_EQ(manager->markerSlots.size(), 2u);
    EXPECT_EQ(manager->markerIcons, (std::vector<int32_t>{7, 9, 11}));
    // The characters' particle files have their pools (14), in their order.
    for (int32_t file = 0; file < Character::kParticleFileCount; ++file) {
        const int32_t slot = Character::GetParticleSlot(file);
        ASSERT_GE(slot, 0) << file;
        EXPECT_EQ(SceneNodeManager::GetInstance()->GetFile(uint8_t(slot)), Character::kParticleFiles[file]);
    }
    // The player's placement is the player, active; the kept objects of the last phases.
    LevelObject* player = GetPlayerObject();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->name, GS3DStuff::kPlayerPlacementName);
    EXPECT_TRUE(player->IsActive());
    EXPECT_EQ(GetWorldPreset(), 2);
    EXPECT_TRUE(IsDataSaveEnabled());
    EXPECT_NE(GetBulletTraceManager(), nullptr);
    EXPECT_EQ(Application::GetPendingMenuAction(), 1);

    // A second load in the same process reads the scripts' and story's tables no more, and its
    // weights count nothing.
    GS3DStuff again;
    int progress = 0;
    TakeStandInCalls();
    for (int phase = 0; phase < GS3DStuff::kLoadDone; phase = again.InitStep(phase, &progress)) {
    }
    EXPECT_EQ(progress, 0);
    const std::vector<std::string> second = LoadCalls();
    // The writers' city has no story tables: the one read of each says so.
    EXPECT_EQ(log.count("./Missions.gmap is missing"), 1u) << log.text();
    EXPECT_EQ(log.count("./ReputationLevels.array is missing"), 1u);
    EXPECT_EQ(std::count(second.begin(), second.end(), "load: player set up"), 1);
}

// A city with a stunt jump: its marker (metatype 291), the camera, the start and the landing
// zone, and a car (metatype 292) for the player.
class InGameCityLoadWithAJump : public InGameCityLoad {
protected:
    InGameCityLoadWithAJump() {
        extraRecords_ = R"({"type": "transformation", "name": "SceneCamera_Jump_00", "flags": 1},
            {"type": "jump", "name": "JumpParentMarker_Start_00", "listIndex": 2, "boxMax": [100, 600, 100], "boxMin": [-100, 400, -100]},
            {"type": "jump", "name": "JumpParentMarker_End0_00", "listIndex": 2, "boxMax": [100, 3100, 100], "boxMin": [-100, 2900, -100]},
            {"type": "jump", "name": "JumpParentMarker_00", "listIndex": 2, "boxMax": [100, 100, 100], "boxMin": [-100, -100, -100],
             "children": ["SceneCamera_Jump_00", "JumpParentMarker_Start_00", "JumpParentMarker_End0_00"]},
            {"type": "car", "name": "Car_a", "flags": 1},)";
        metaTypes_ = R"({"type": "transformation", "name": "spot"})";
        for (int i = 1; i < JumpParentMarker::kMetaType; ++i) metaTypes_ += R"(, {"name": "filler"})";
        metaTypes_ += R"(, {"type": "jump", "name": "JumpParentMarker"}, {"type": "car", "name": "Car"})";
    }
    std::string tool(const std::string& command, const std::string& json) {
        std::string out;
        return gametest::RunTool("save_file.py", command + " " + kztest::shellQuote(app_.documents() + "/" + GetSaveFileName()) + " -",
                                 json, &out)
                   ? "ok"
                   : out;
    }
};

// The load sets the jumps up once the level's objects are there: a jump arms when the player
// drives into its box, a save holds its record, and a saved completion survives the next save.
TEST_F(InGameCityLoadWithAJump, TheJumpsAreSetUpArmAndSave) {
    std::vector<std::vector<std::string>> calls;
    ASSERT_EQ(Load(calls), GS3DStuff::kLoadDone);
    EXPECT_EQ(GetJumpState().jumpCount, 1);
    auto* jump = dynamic_cast<JumpParentMarker*>(manager->FindObject("JumpParentMarker_00", false));
    ASSERT_NE(jump, nullptr);
    EXPECT_TRUE(jump->HasChildTable());
    EXPECT_EQ(jump->list, manager->GetList(0)) << "a jump runs from list 0";

    LevelObject* car = manager->FindObject("Car_a", false);
    ASSERT_NE(car, nullptr);
    GetPlayerState().currentVehicle = car;
    GetPlayerState().stateFlags = 0x100 | 0x800000;
    static_cast<Transformation*>(GetPlayerObject())->position = quarra::vector3d(0, 0, 0);
    jump->UpdateBy(16);
    EXPECT_EQ(GetJumpState().armedJumpId, 0);
    GetPlayerState() = PlayerState();

    ASSERT_TRUE(SaveFile().Save(GetSaveFileName()));
    EXPECT_EQ(tool("check-progress", R"({"JUMP": [[0, 0]]})"), "ok");
    // A game whose jump was done keeps it through a load and a save.
    ASSERT_EQ(tool("write-progress", R"({"records": [{"tag": "JUMP", "kind": "jump", "value": [0, 1]}]})"), "ok");
    ASSERT_TRUE(SaveFile().Load(GetSaveFileName())) << SaveFile::GetLastError();
    EXPECT_TRUE(GetJumpState().IsDone(0));
    ASSERT_TRUE(SaveFile().Save(GetSaveFileName()));
    EXPECT_EQ(tool("check-progress", R"({"JUMP": [[0, 1]]})"), "ok");
    GetJumpState() = JumpState();
}

// The failures of a whole load, one table: the failed result with its reason, one log line
// naming the phase and the cause, the counter where it stopped and no later phase run.
class InGameCityLoadWithoutPlayer : public InGameCityLoad {
protected:
    InGameCityLoadWithoutPlayer() { withPlayer_ = false; }
};

TEST_F(InGameCityLoadWithoutPlayer, ACityThatCannotRunStopsAtItsPhase) {
    struct Case {
        const char* what;
        int phase;
        GS3DStuff::LoadFailure failure;
        const char* reason;
        int progress;
    };
    GameDataFilesMgr none;
    const Case cases[] = {
        {"no city part", 2, GS3DStuff::LoadFailure::kNoCityPart, "the world holds no city part", 2},
        {"no irradiance work file", 6, GS3DStuff::LoadFailure::kNoIrradianceRegion, "the irradiance work file is missing", 78},
        {"no player placement", 12, GS3DStuff::LoadFailure::kNoPlayerPlacement, "the player's placement is not found", 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetLoadPhaseWeights();
        ASSERT_TRUE(kztest::writeFile(app_.data() + "/world.gmap", c.phase == 2 ? std::string(4, '\0') : world_));
        SetLoadDataFiles(c.phase == 6 ? &none : &files_);
        GS3DStuff state;
        int progress = 0;
        std::vector<int> ran;
        gametest::LogCapture log;
        int phase = 0;
        while (phase >= 0 && phase < GS3DStuff::kLoadDone) {
            ran.push_back(phase);
            phase = state.InitStep(phase, &progress);
        }
        EXPECT_EQ(phase, GS3DStuff::kLoadFailed);
        EXPECT_EQ(ran.back(), c.phase) << "no later phase runs";
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(state.GetLoadFailure(), c.failure);
        EXPECT_STREQ(state.GetLoadFailureReason(), c.reason);
        const std::string line = "GS3DStuff: loading failed in phase " + std::to_string(c.phase) + " (" +
                                 GS3DStuff::GetLoadPhaseLabel(c.phase) + "): " + c.reason;
        size_t count = 0;
        for (size_t at = log.text().find("loading failed"); at != std::string::npos; at = log.text().find("loading failed", at + 1)) ++count;
        EXPECT_EQ(count, 1u) << log.text();
        EXPECT_TRUE(log.contains(line)) << log.text();
        // Asked again, the failed state stays failed and runs nothing.
        TakeStandInCalls();
        EXPECT_EQ(state.InitStep(c.phase + 1, &progress), GS3DStuff::kLoadFailed);
        EXPECT_TRUE(TakeStandInCalls().empty());
        EXPECT_EQ(GetBulletTraceManager(), nullptr);
    }
}

TEST_F(InGameLoad, TheLastPhasesKeepTheirObjectsAndEndTheLoading) {
    // A world without parts: its root node takes the bullet traces.
    World::GetInstance()->Init("no_world.gmap");
    GS3DStuff state;
    int progress = 0;
    EXPECT_EQ(state.InitStep(14, &progress), 15);
    EXPECT_TRUE(IsDataSaveEnabled());
    EXPECT_EQ(state.InitStep(15, &progress), 16);
    ASSERT_NE(GetBulletTraceManager(), nullptr);
    EXPECT_EQ(GetBulletTraceManager()->getAutomaticCulling(), 1u);
    ASSERT_NE(GetTrailSet(), nullptr);
    for (int32_t i = 0; i < TrailPool::kTrailCount; ++i) {
        Trail& t = GetTrailSet()->GetTrail(i);
        EXPECT_EQ(t.GetCapacity(), 60);
        EXPECT_EQ(t.GetLifetime(), 600);
        EXPECT_EQ(t.GetWidth(), 25.0f);
        // The minimum distance is 0.15: 0.1 further only moves the newest point.
        t.AddPoint(quarra::vector3d(0, 0, 0), quarra::vector3d(0, 0, 1), false);
        t.AddPoint(quarra::vector3d(1, 0, 0), quarra::vector3d(0, 0, 1), false);
        EXPECT_FALSE(t.AddPoint(quarra::vector3d(1.1f, 0, 0), quarra::vector3d(0, 0, 1), false));
        EXPECT_TRUE(t.AddPoint(quarra::vector3d(1.2f, 0, 0), quarra::vector3d(0, 0, 1), false));
    }
    // Run again, the traces replace the first run's under the world's root.
    BulletTraceManager* first = GetBulletTraceManager();
    quarra::ISceneNode* root = World::GetInstance()->GetRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(first->getParent(), root);
    EXPECT_EQ(state.InitStep(15, &progress), 16);
    EXPECT_NE(GetBulletTraceManager(), first);
    int traces = 0;
    for (quarra::ISceneNode* child : root->getChildren()) traces += dynamic_cast<BulletTraceManager*>(child) != nullptr;
    EXPECT_EQ(traces, 1);
    EXPECT_EQ(state.InitStep(16, &progress), GS3DStuff::kLoadDone);
    // Phase 13 runs kind 10's Init, gives the pickups of item type 367 their mini-map marker
    // with their icon, and removes empty pivots beneath the objects of lists 0 to 2.
    manager->metaTypes.reserve(370);
    for (int i = 0; i < 367; ++i) AddMetaType("filler", 0);
    const int32_t marked = AddMetaType("marked pickup", 24), other = AddMetaType("other pickup", 24);
    ASSERT_EQ(marked, 367);
    const std::pair<const char*, int32_t> pickups[] = {{"marked", marked}, {"unmarked", other}, {"marked too", marked}};
    for (auto [name, type] : pickups) {
        auto* pickup = new LevelObject(true);
        pickup->name = name;
        pickup->SetMetaType(type);
        pickup->SetMapIcon(5);
        manager->AddToList(pickup, type == marked && std::string(name) == "marked too" ? 2 : 0);
    }
    auto* holder = new LevelObject(true);
    holder->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
    quarra::RefPtr<quarra::ISceneNode> pivot(new quarra::CEmptySceneNode(1));
    pivot->setName("wheel_PIVOT");
    holder->sceneNode->addChild(pivot.get());
    manager->AddToList(holder, 1);
    TakeStandInCalls();
    EXPECT_EQ(state.InitStep(13, &progress), 14);
    EXPECT_EQ(Calls("Minimap::"), (std::vector<std::string>{"Minimap::Add marked 5", "Minimap::Add marked too 5"}));
    EXPECT_TRUE(holder->sceneNode->getChildren().empty());
}

TEST_F(InGameLoad, RenderDistancesFollowTheFlightHeight) {
    PerformanceProfile* profile = GetPerformanceProfile();
    const PerformanceProfile saved = *profile;
    profile->farPlaneHighResDist = 10000;
    profile->farPlaneLowResDist = 30000;
    const int32_t plane = AddMetaType("plane", 7);
    auto* vehicle = new LevelObject(true);
    vehicle->SetMetaType(plane);
    manager->AddToList(vehicle, 0);
    PlayerStandIn* player = Player::GetInstance();
    struct Case {
        bool flying;
        float height;
        float first, second, factor;
    };
    // The factor below 5000 keeps the previous value: 15 after the climb, 3 after 5000.
    const Case cases[] = {
        {false, 20000, 10000, 30000, -1},   // not flying: the profile's distances
        {true, 20000, 4000, 54000, 15},      {true, 30000, 4000, 54000, 15}, {true, 4999, 10000, 30000, 15},
        {true, 5000, 10000, 30000, 3},       {true, 0, 10000, 30000, 3},
        {true, 12500, 4000 + 0.75f * 6000, 30000 + std::sqrt(0.5f) * 24000, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        GetPlayerState().currentVehicle = c.flying ? vehicle : nullptr;
        player->position[2] = c.height;
        UpdateRenderDistances();
        EXPECT_NEAR(GetRenderDistanceSetting(), c.first, 0.01f);
        EXPECT_NEAR(GetSecondRenderDistance(), c.second, 0.01f);
        if (c.factor >= 0) {
            EXPECT_NEAR(GetFlightRenderFactor(), c.factor, 1e-4f);
        }
    }
    GetPlayerState().currentVehicle = nullptr;
    *profile = saved;
}

TEST(SpecularLut, RadialAndLinearRamps) {
    quarra::RefPtr<quarra::CImage> radial(new quarra::CImage(quarra::video::EPF_A8, 64, 64));
    FillSpecularLut(*radial, 64, 5.0f, true);
    EXPECT_EQ(radial->getPixel(32, 32).A, 255) << "the centre";
    // From a distance of c = 32 outward.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 32}, {32, 0}, {63, 63}, {0, 0}})
        EXPECT_EQ(radial->getPixel(uint32_t(x), uint32_t(y)).A, 0) << x << "," << y;
    // Halfway out: (1/2)^5 of 255.
    EXPECT_EQ(radial->getPixel(48, 32).A, int(std::pow(0.5f, 5.0f) * 255));
    quarra::RefPtr<quarra::CImage> linear(new quarra::CImage(quarra::video::EPF_A8, 256, 1));
    FillSpecularLut(*linear, 256, 6.0f, false);
    EXPECT_EQ(linear->getPixel(0, 0).A, 0);
    EXPECT_EQ(linear->getPixel(255, 0).A, int(std::pow(255.0f / 256.0f, 6.0f) * 255));
    EXPECT_EQ(linear->getPixel(128, 0).A, int(std::pow(0.5f, 6.0f) * 255));
}

TEST(EmptyPivots, GoChildrenFirst) {
    auto node = [](quarra::ISceneNode* parent, const char* name) {
        quarra::RefPtr<quarra::ISceneNode> n(new quarra::CEmptySceneNode(0));
        n->setName(name);
        if (parent) parent->addChild(n.get());
        return n;
    };
    quarra::RefPtr<quarra::ISceneNode> root = node(nullptr, "root");
    quarra::RefPtr<quarra::ISceneNode> outer = node(root.get(), "door_PIVOT");
    node(outer.get(), "hinge_PIVOT");
    node(node(outer.get(), "handle_PIVOT").get(), "knob_PIVOT");
    quarra::RefPtr<quarra::ISceneNode> kept = node(root.get(), "wheel_PIVOT");
    node(kept.get(), "tyre");
    node(root.get(), "plain");
    RemoveEmptyPivots(root.get());
    std::vector<std::string> left;
    for (quarra::ISceneNode* child : root->getChildren()) left.push_back(child->getName());
    EXPECT_EQ(left, (std::vector<std::string>{"wheel_PIVOT", "plain"}));
    EXPECT_EQ(kept->getChildren().size(), 1u);
    RemoveEmptyPivots(nullptr);
}

} // namespace
