// The system commands: music and sound in their first update, the menus and shops they open and
// close, the HUD switch and its restore flag, random values (and the empty range), the spawn and
// streaming switches, world presets, light zones, the three-phase streaming wait with its hold
// of the other scripts, and the mission skip's steps in order.
#include "Game/Scripts/SystemCommands.h"

#include "Core/StandInCalls.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/FlashMenuBridge.h"
#include "Game/Menus/GSCarRentalMenu.h"
#include "Game/Menus/MenuStates.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/Scripts/Mission.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Transformation.h"
#include "Game/World/World.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "StateMachine/StateMachine.h"
#include "kzot/TrackingManager.h"

#include "MissionTableBytes.h"
#include "ScriptCompiler.h"
#include "ScriptKit.h"
#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A placed object that counts its resets and answers properties as told.
class Thing : public Transformation {
public:
    explicit Thing(const char* label) : Transformation(false) { name = label; }
    void Reset() override { ++resets; }
    int32_t GetProperty(int32_t id) const override {
        if (id == 55) return aiming;
        if (id == 131) return falling;
        return 0;
    }
    void SetProperty(int32_t id, int32_t value) override { set.emplace_back(id, value); }
    int resets = 0;
    int32_t aiming = 0;
    int32_t falling = 0;
    std::vector<std::pair<int32_t, int32_t>> set;
};

// A state derived from the in-game menu (its own class record under the menu's).
const RttiRecord& DerivedMenuRtti() {
    static const RttiRecord record = {kRttiMagic, &GSInGameMenuRtti(), "DerivedMenu"};
    return record;
}
class DerivedMenu : public GSInGameMenu {
public:
    const RttiRecord& GetRtti() const override { return DerivedMenuRtti(); }
};
class OtherState : public GameState {
public:
    const RttiRecord& GetRtti() const override { return StateBaseRtti(); }
};

int g_sleeps = 0;
void CountSleep(uint32_t ms) {
    EXPECT_EQ(ms, 16u);
    ++g_sleeps;
}

std::vector<std::string> Starting(const std::vector<std::string>& calls, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

class SystemCommands : public ::testing::Test {
protected:
    SystemCommands() {
        Reset();
        auto script = std::make_unique<Script>(1, kStoryScript);
        owner = ScriptManager::GetInstance()->AddScript(std::move(script), "owner");
        GameObjectManager::GetInstance()->AddToList(&player, 0);
        GameObjectManager::GetInstance()->AddToList(&walker, 0);
        GameObjectManager::GetInstance()->AddToList(&car, 0);
        SetPlayerObject(&player);
        owner->subject = &walker;
        characterType.kindMask = uint64_t(1) << 1;
        walker.metaType = &characterType;
        SetStreamingWaitSleep(&CountSleep);
        g_sleeps = 0;
        TakeStandInCalls();
    }
    ~SystemCommands() override {
        for (Thing* t : {&player, &walker, &car}) GameObjectManager::GetInstance()->RemoveFromList(t);
        SetStreamingWaitSleep(nullptr);
        Reset();
    }
    static void Reset() {
        ScriptManager::GetInstance()->Clear();
        StateMachine::GetInstance()->Clear();
        StoryManager::GetInstance()->Reset();
        NativeMenuMgr::GetInstance()->ResetMainMenuSide();
        FlashMenuBridge::GetInstance()->Reset();
        SetCinematicOverlay(false);
        SpawnMgr::GetInstance()->spawnEnabled = true;
        SpawnMgr::GetInstance()->spawnSuspended = false;
        SpawnMgr::GetInstance()->preventSpawnInFrontOf = nullptr;
        SetWorldStreamingOn(true);
        SetWaitingForWorld(false);
        ResetStreamingTransition();
        CStreamTextureManager::GetInstance()->SetDidWork(false);
        SetPlayerObject(nullptr);
        GetPlayerState() = PlayerState();
        character::ForgetAll();
        TakeStandInCalls();
    }

    template <class Command>
    Command* Make() {
        auto* command = new Command(owner);
        command->id = Command::kId;
        commands_.emplace_back(command);
        return command;
    }
    static void Text(ScriptText& field, const std::string& text) { field.Assign(text.data(), text.size()); }

    Script* owner = nullptr;
    // The walker is a character by its metatype.
    MetaType characterType;
    Thing player{"Hero"};
    Thing walker{"walker"};
    Thing car{"car"};
    std::vector<std::unique_ptr<ScriptCommand>> commands_;
};

TEST_F(SystemCommands, MusicAndSoundActInTheFirstUpdate) {
    ScriptManager* m = ScriptManager::GetInstance();
    struct Case {
        const char* what;
        ScriptCommand* command;
        std::vector<std::string> update;
        std::vector<std::string> skipWithoutScene;
        std::vector<std::string> skipWithScene;
        std::vector<std::string> rewind;
    };
    auto* loops = Make<SystemPlayMusic>();
    loops->loop = 1;
    Text(loops->label, "theme");
    auto* once = Make<SystemPlayMusic>();
    once->loop = 2;
    Text(once->label, "theme");
    auto* stopMusic = Make<SystemStopMusic>();
    Text(stopMusic->label, "theme");
    auto* sfx = Make<SystemPlaySfx>();
    Text(sfx->label, "bang");
    auto* stopSfx = Make<SystemStopSfx>();
    Text(stopSfx->label, "bang");
    const Case cases[] = {
        {"music with loop 1 loops", loops, {"sound play theme 1 1 0"}, {}, {}, {"sound stop theme 1"}},
        {"music with loop 2 plays once", once, {"sound play theme 0 1 0"}, {}, {}, {"sound stop theme 1"}},
        {"stopping music", stopMusic, {"sound stop theme 1"}, {"sound stop theme 1"}, {"sound stop theme 1"}, {}},
        {"an effect", sfx, {"sound play bang 0 1 0"}, {}, {"sound stop bang 0.5"}, {"sound stop bang 0.5"}},
        {"stopping an effect", stopSfx, {"sound stop bang 0.5"}, {}, {"sound stop bang 0.5"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TakeStandInCalls();
        c.command->Start();
        EXPECT_TRUE(TakeStandInCalls().empty()) << "nothing before the first update";
        EXPECT_EQ(c.command->Update(16), 1);
        EXPECT_EQ(TakeStandInCalls(), c.update);
        m->SetCinematicSceneLoaded(false);
        c.command->Skip();
        EXPECT_EQ(TakeStandInCalls(), c.skipWithoutScene);
        m->SetCinematicSceneLoaded(true);
        c.command->Skip();
        EXPECT_EQ(TakeStandInCalls(), c.skipWithScene);
        m->SetCinematicSceneLoaded(false);
        c.command->Rewind();
        EXPECT_EQ(TakeStandInCalls(), c.rewind);
    }
}

TEST_F(SystemCommands, ShopsOpenByTheirNamesFirstMatch) {
    struct Case {
        const char* name;
        const RttiRecord* state;
        const char* init;
    };
    const Case cases[] = {
        {"CheckpointShopClothes_01", &GSCustomShopMenuRtti(), "GSCustomShopMenu::Init 1 CheckpointShopClothes_01"},
        {"x_Marker_SAFEHOUSE_WARDROBE", &GSCustomShopMenuRtti(), "GSCustomShopMenu::Init 0 x_Marker_SAFEHOUSE_WARDROBE"},
        {"Marker_SAFEHOUSE_GUNRACK", &GSWeaponShopMenuRtti(), "GSWeaponShopMenu::Init 0 Marker_SAFEHOUSE_GUNRACK"},
        {"CheckpointShopWeapon_7", &GSWeaponShopMenuRtti(), "GSWeaponShopMenu::Init 1 CheckpointShopWeapon_7"},
        {"CheckpointShopCarRental_2", &GSCarRentalMenuRtti(), "GSCarRentalMenu::Init 1 0 CheckpointShopCarRental_2"},
        // Both a weapon shop and a clothes shop by name: the clothes pattern comes first.
        {"CheckpointShopWeapon_CheckpointShopClothes_", &GSCustomShopMenuRtti(),
         "GSCustomShopMenu::Init 1 CheckpointShopWeapon_CheckpointShopClothes_"},
        {"Marker_SAFEHOUSE_GUNRACK_CheckpointShopCarRental_", &GSWeaponShopMenuRtti(),
         "GSWeaponShopMenu::Init 0 Marker_SAFEHOUSE_GUNRACK_CheckpointShopCarRental_"},
        {"checkpointshopclothes_01", nullptr, nullptr},
        {"Bakery", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateMachine::GetInstance()->Clear();
        Thing shop(c.name);
        GameObjectManager::GetInstance()->AddToList(&shop, 2);
        auto* open = Make<SystemOpenShop>();
        Text(open->shopObject, c.name);
        TakeStandInCalls();
        open->Start();
        GameState* top = StateMachine::GetInstance()->GetTopState();
        if (c.state) {
            ASSERT_NE(top, nullptr);
            EXPECT_EQ(&top->GetRtti(), c.state);
            EXPECT_EQ(TakeStandInCalls(), std::vector<std::string>{c.init});
        } else {
            EXPECT_EQ(top, nullptr);
        }
        GameObjectManager::GetInstance()->RemoveFromList(&shop);
    }
    // A shop name that names nothing: nothing opens, one line.
    StateMachine::GetInstance()->Clear();
    auto* open = Make<SystemOpenShop>();
    Text(open->shopObject, "NoSuchShop");
    gametest::LogCapture log;
    open->Start();
    EXPECT_EQ(StateMachine::GetInstance()->GetTopState(), nullptr);
    EXPECT_EQ(log.count("SystemOpenShop: no shop object \"NoSuchShop\""), 1u);

    // The pushed menus: 1 clothes, 0 weapons, others nothing.
    for (int32_t menu : {1, 0, 2, -1}) {
        StateMachine::GetInstance()->Clear();
        auto* push = Make<SystemPushMenu>();
        push->menu = menu;
        push->Start();
        GameState* top = StateMachine::GetInstance()->GetTopState();
        const RttiRecord* expected = menu == 1 ? &GSCustomShopMenuRtti() : menu == 0 ? &GSWeaponShopMenuRtti() : nullptr;
        EXPECT_EQ(top ? &top->GetRtti() : nullptr, expected) << menu;
    }
}

TEST_F(SystemCommands, ClosingTheShopRestsOnlyAFreePlayer) {
    struct Case {
        const char* what;
        bool inVehicle;
        int32_t aiming;
        int32_t falling;
        int resets;
    };
    const Case cases[] = {
        {"on foot", false, 0, 0, 1},
        {"in a vehicle", true, 0, 0, 0},
        {"aiming", false, 1, 0, 0},
        {"falling", false, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player.resets = 0;
        player.aiming = c.aiming;
        player.falling = c.falling;
        GetPlayerState().currentVehicle = c.inVehicle ? &car : nullptr;
        NativeMenuMgr::GetInstance()->SetShopsActive(true);
        TakeStandInCalls();
        Make<SystemCloseShop>()->Start();
        EXPECT_FALSE(NativeMenuMgr::GetInstance()->shopsActive);
        EXPECT_EQ(TakeStandInCalls(), std::vector<std::string>{"menu shops active 0"});
        EXPECT_EQ(player.resets, c.resets);
    }
}

TEST_F(SystemCommands, TheInGameMenuOpensAndClosesByItsNameOnly) {
    StateMachine* states = StateMachine::GetInstance();
    auto* openOther = Make<SystemOpenMenu>();
    Text(openOther->menuName, "ingame");
    openOther->Start();
    EXPECT_EQ(states->GetTopState(), nullptr);

    auto* open = Make<SystemOpenMenu>();
    Text(open->menuName, "InGameMenu");
    open->Start();
    ASSERT_NE(states->GetTopState(), nullptr);
    EXPECT_TRUE(states->GetTopState()->IsKindOf(GSInGameMenuRtti()));
    EXPECT_TRUE(FlashMenuBridge::GetInstance()->inGameMenuOpen);

    auto* closeOther = Make<SystemCloseMenu>();
    Text(closeOther->menuName, "InGameMenuX");
    closeOther->Start();
    states->Update(16);
    EXPECT_EQ(states->StateCount(), 1u) << "another name closes nothing";

    // Another state on top: the menu below is not asked.
    states->PushState(new OtherState());
    auto* close = Make<SystemCloseMenu>();
    Text(close->menuName, "InGameMenu");
    close->Start();
    states->PopState();
    states->Update(16);
    EXPECT_EQ(states->StateCount(), 1u);

    // On top it leaves at its next update.
    close->Start();
    EXPECT_EQ(states->StateCount(), 1u);
    states->Update(16);
    EXPECT_EQ(states->StateCount(), 0u);
    EXPECT_FALSE(FlashMenuBridge::GetInstance()->inGameMenuOpen);

    // A state derived from the in-game menu closes the same way.
    states->PushState(new DerivedMenu());
    close->Start();
    states->Update(16);
    EXPECT_EQ(states->StateCount(), 0u);
}

TEST_F(SystemCommands, TheHudComesBackOnlyWhenAMenuAskedForIt) {
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    const std::vector<std::string> off = {"CHudManager::HideHud", "CHudManager::DisableScreenTouch", "CHudManager::BlockInput"};
    const std::vector<std::string> on = {"CHudManager::ShowHud", "CHudManager::EnableScreenTouch", "CHudManager::UnblockInput"};
    struct Case {
        const char* what;
        bool restorePending;
        bool overlay;
        std::vector<std::string> calls;
        bool pendingAfter;
    };
    const Case cases[] = {
        {"no menu asked", false, false, {}, false},
        {"a menu asked", true, false, on, false},
        {"a menu asked under the cinematic overlay", true, true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* hide = Make<SystemActivateHud>();
        hide->on = 0;
        hide->Start();
        EXPECT_EQ(TakeStandInCalls(), off);
        menus->hudRestorePending = c.restorePending;
        SetCinematicOverlay(c.overlay);
        auto* show = Make<SystemActivateHud>();
        show->on = 1;
        show->Start();
        EXPECT_EQ(TakeStandInCalls(), c.calls);
        EXPECT_EQ(menus->hudRestorePending, c.pendingAfter);
        SetCinematicOverlay(false);
    }
}

TEST_F(SystemCommands, RandomValuesFollowRandAndAnEmptyRangeGivesTheMinimum) {
    struct Case {
        int32_t maximum;
        int32_t minimum;
        bool draws;
    };
    const Case cases[] = {
        {10, 3, true}, {4, 3, true}, {3, 3, false}, {2, 3, false}, {-5, 7, false},
        {INT32_MAX, INT32_MIN, true}, {0, -100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maximum) + " " + std::to_string(c.minimum));
        std::srand(77);
        const int64_t first = std::rand();
        const int64_t second = std::rand();
        const int32_t expected = c.draws ? int32_t(c.minimum + first % (int64_t(c.maximum) - c.minimum)) : c.minimum;
        std::srand(77);
        walker.set.clear();
        auto* random = Make<SystemRandom>();
        random->maximum = c.maximum;
        random->minimum = c.minimum;
        random->propertyId = 42;
        random->Start();
        ASSERT_EQ(walker.set.size(), 1u);
        EXPECT_EQ(walker.set[0], std::make_pair(int32_t(42), expected));
        EXPECT_GE(walker.set[0].second, c.minimum);
        EXPECT_TRUE(!c.draws || walker.set[0].second < c.maximum);
        // Without a range nothing was drawn: the next draw is still the first.
        EXPECT_EQ(std::rand(), c.draws ? second : first);
    }
}

TEST_F(SystemCommands, RepeatRandomDrawsAtOnceThenWhenItsCountdownRunsOut) {
    auto* repeat = Make<SystemRepeatRandom>();
    repeat->period = 100;
    repeat->maximum = 1000;
    repeat->minimum = 0;
    repeat->Start();
    EXPECT_TRUE(walker.set.empty()) << "the start draws nothing";
    std::vector<int> drawnAt;
    // 4 ms frames take 40 from the countdown: a draw, then one every third frame.
    for (int frame = 1; frame <= 10; ++frame) {
        const size_t before = walker.set.size();
        EXPECT_EQ(repeat->Update(4), 1);
        if (walker.set.size() != before) drawnAt.push_back(frame);
    }
    EXPECT_EQ(drawnAt, (std::vector<int>{1, 4, 7, 10}));
    for (const auto& s : walker.set) EXPECT_EQ(s.first, 0);
    // A huge frame does not wrap the countdown.
    walker.set.clear();
    repeat->countdown = 5;
    repeat->Update(INT32_MAX);
    EXPECT_EQ(walker.set.size(), 1u);
    EXPECT_EQ(repeat->countdown, 100);
}

TEST_F(SystemCommands, SpawnStreamingLightAndLocationSwitches) {
    SpawnMgr* spawn = SpawnMgr::GetInstance();
    auto* enable = Make<SystemSpawnEnable>();
    enable->on = 0;
    enable->Start();
    EXPECT_FALSE(spawn->spawnEnabled);
    enable->FastForward();
    EXPECT_TRUE(spawn->spawnEnabled);
    enable->Start();
    enable->Rewind();
    EXPECT_TRUE(spawn->spawnEnabled) << "a rewind switches spawning back on whatever was asked";

    auto* activate = Make<SystemActivateSpawn>();
    activate->on = 0;
    activate->Start();
    EXPECT_TRUE(spawn->spawnSuspended);
    activate->on = 1;
    activate->Start();
    EXPECT_FALSE(spawn->spawnSuspended);

    auto* front = Make<SystemPreventSpawnInFrontOfVehicle>();
    front->on = 1;
    Text(front->vehicle, "car");
    front->Start();
    EXPECT_EQ(spawn->preventSpawnInFrontOf, &car);
    front->Rewind();
    EXPECT_EQ(spawn->preventSpawnInFrontOf, nullptr);
    front->Start();
    front->on = 0;
    front->Start();
    EXPECT_EQ(spawn->preventSpawnInFrontOf, nullptr);

    auto* streaming = Make<SystemActivateStreaming>();
    streaming->on = 0;
    streaming->Start();
    EXPECT_FALSE(IsWorldStreamingOn());
    streaming->on = 1;
    streaming->Start();
    EXPECT_TRUE(IsWorldStreamingOn());

    auto* light = Make<SystemSetLightZone>();
    light->value = 3;
    Text(light->zoneName, "harbour");
    light->Start();
    // No zone of that name: the script's key is kept, the zone is none.
    EXPECT_EQ(DayTime::GetInstance()->scriptLightKey, 3);
    EXPECT_EQ(DayTime::GetInstance()->scriptLightZone, nullptr);
    DayTime::GetInstance()->ResetLightZone();
}

TEST_F(SystemCommands, SwitchingToTheActiveLocationSelectsTheCity) {
    gametest::DeviceApplication app;
    std::string out;
    const std::string file = app.data() + "/Locations.gmap";
    ASSERT_TRUE(gametest::RunTool("city_data.py", "locations " + kztest::shellQuote(file) + " -",
                                  R"({"locations": [{"player": true, "anchor": "", "texture": "map_beach"},
                                      {"player": true, "anchor": "", "texture": "map_docks"},
                                      {"player": true, "anchor": "", "texture": "map_city"}]})",
                                  &out))
        << out;
    World::GetInstance()->LoadLocations(file.c_str());
    ResetWorldPreset();
    struct Case {
        int32_t preset;
        int32_t active;
    };
    // The first asks for 0; asked again, 0 is active and the city (2) comes; 1 is selected; 2
    // while active stays 2.
    const Case cases[] = {{0, 0}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    for (const Case& c : cases) {
        auto* location = Make<SystemSwitchLocation>();
        location->preset = c.preset;
        location->Start();
        EXPECT_EQ(GetWorldPreset(), c.active) << c.preset;
    }
    ResetWorldPreset();
    World::GetInstance()->LoadLocations("");
}

TEST_F(SystemCommands, TheStreamingWaitTakesItsThreePhases) {
    ScriptManager* m = ScriptManager::GetInstance();
    NativeMenuMgr::GetInstance()->inGameTextLayout = true;
    struct Case {
        const char* what;
        // Updates in the wait phase whose world is not ready, and the frame time.
        int notReady;
        int32_t frameMs;
        bool textShown;
    };
    const Case cases[] = {
        {"a ready world", 0, 16, false},
        {"three frames not ready", 3, 16, false},
        {"long frames show the wait text", 30, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_sleeps = 0;
        auto* wait = Make<SystemWaitForStreaming>();
        wait->holdScripts = 0;
        wait->Start();
        EXPECT_FALSE(m->waitForStreaming.load()) << "without hold the other scripts run on";
        TakeStandInCalls();
        int updates = 0;
        int notReadyLeft = c.notReady;
        bool sawWaitingForWorld = false;
        int32_t result = 0;
        while (result == 0 && updates < 1000) {
            // Not ready from the wait phase's first update, for so many updates.
            const bool ready = !(wait->phase == 1 && notReadyLeft > 0);
            if (wait->phase == 1 && notReadyLeft > 0) --notReadyLeft;
            CStreamTextureManager::GetInstance()->SetDidWork(!ready);
            result = wait->Update(c.frameMs);
            ++updates;
            if (wait->phase == 1) {
                sawWaitingForWorld |= IsWaitingForWorld();
                EXPECT_FALSE(GetPlayerState().streamingReady);
            }
        }
        CStreamTextureManager::GetInstance()->SetDidWork(false);
        EXPECT_EQ(result, 1);
        // Settling (5 counted, then the step), the wait (4 ready ones in a row, then the step;
        // a frame not ready counts as the first of them), the finish (11 counted, then the
        // end): at least 5 + 4 + 11 and the frames not ready.
        EXPECT_TRUE(c.notReady != 0 || updates == 6 + 5 + 12) << updates;
        EXPECT_GE(updates, 5 + 4 + 11 + c.notReady);
        EXPECT_LE(updates, 6 + 5 + 12 + c.notReady);
        EXPECT_EQ(g_sleeps, c.notReady) << "one sleep in each update the world was not ready";
        EXPECT_TRUE(sawWaitingForWorld);
        EXPECT_FALSE(IsWaitingForWorld());
        EXPECT_TRUE(GetPlayerState().streamingReady);
        const std::vector<std::string> calls = TakeStandInCalls();
        EXPECT_EQ(Starting(calls, "Character::resetMovementState"),
                  (std::vector<std::string>{"Character::resetMovementState walker", "Character::resetMovementState Hero"}))
            << "the characters of the active list and the player, once";
        const bool shown = std::find(calls.begin(), calls.end(), "menu in-game text 9 16384") != calls.end();
        const bool hidden = std::find(calls.begin(), calls.end(), "menu in-game text 9 -1") != calls.end();
        EXPECT_EQ(shown, c.textShown);
        EXPECT_EQ(hidden, c.textShown);
        EXPECT_FALSE(m->streamingWaitShown.load());
    }
    // The skip counts the player as streamed in.
    GetPlayerState().streamingReady = false;
    Make<SystemWaitForStreaming>()->Skip();
    EXPECT_TRUE(GetPlayerState().streamingReady);
    // With hold the script manager holds the scripts as well.
    auto* hold = Make<SystemWaitForStreaming>();
    hold->holdScripts = 1;
    hold->Start();
    EXPECT_TRUE(m->waitForStreaming.load());
}

TEST_F(SystemCommands, WithoutHoldTheOtherScriptsRunOnDuringTheWait) {
    gametest::DeviceApplication app;
    DataFileSystem fileSystem;
    for (int hold : {0, 1}) {
        SCOPED_TRACE(hold);
        ScriptManager* m = ScriptManager::GetInstance();
        m->Clear();
        ResetStreamingTransition();
        scriptc::CompiledFiles files;
        std::string error;
        const std::string source =
            "category story\nscript Waiter\n  SystemWaitForStreaming holdScripts=" + std::to_string(hold) + "\nend\n";
        ASSERT_TRUE(scriptc::Compile(source, "wait.txt", files, &error)) << error;
        ASSERT_TRUE(scriptc::WriteFiles(files, app.data(), &error)) << error;
        m->LoadScriptNames();
        m->LoadAllScripts();
        Script* waiter = m->GetScriptByName("Waiter", kStoryScript);
        ASSERT_NE(waiter, nullptr);
        Script* other = scripttest::AddHeldScript("Other");
        other->Start();
        // The world is not ready for ten frames.
        CStreamTextureManager::GetInstance()->SetDidWork(true);
        waiter->Start();
        m->Update(16);
        const int32_t updates = scripttest::HeldBy(other)->updates;
        for (int frame = 0; frame < 10; ++frame) m->Update(16);
        EXPECT_EQ(scripttest::HeldBy(other)->updates - updates, hold ? 0 : 10);
        EXPECT_EQ(m->waitForStreaming.load(), hold == 1) << "held until the world is ready";
        EXPECT_EQ(waiter->finishCount, 0);
        CStreamTextureManager::GetInstance()->SetDidWork(false);
        for (int frame = 0; frame < 40 && waiter->state == kScriptRunning; ++frame) m->Update(16);
        EXPECT_EQ(waiter->finishCount, 1);
        EXPECT_FALSE(m->waitForStreaming.load());
        EXPECT_FALSE(IsWaitingForWorld());
        m->Clear();
        ResetStreamingTransition();
    }
}

TEST_F(SystemCommands, SkippingTheCurrentMissionTakesItsStepsInOrder) {
    ScriptManager* m = ScriptManager::GetInstance();
    gametest::DeviceApplication app;
    const gametest::Bytes table = gametest::MissionTableBytes({{kMissionMain, 1, 1, 1}});
    ASSERT_TRUE(kztest::writeFile(app.data() + "/Missions.gmap", std::string(table.begin(), table.end())));
    Mission* mission = StoryManager::GetInstance()->GetMission();
    ASSERT_TRUE(mission->LoadRecords("./Missions.gmap"));
    // A command whose rewind and fast-forward are recorded: the stop rewinds the owner's
    // commands, the mission's skip fast-forwards the mission script.
    class Noted : public ScriptCommandOf<StoryWaitParams> {
    public:
        Noted(Script* owner, const char* what) : ScriptCommandOf(owner), what_(what) { id = kId; }
        int32_t Update(int32_t) override { return 0; }
        void Rewind() override { RecordStandInCall(what_ + " rewound"); }
        void FastForward() override { RecordStandInCall(what_ + " fast-forwarded"); }

    private:
        std::string what_;
    };
    for (bool withMission : {false, true}) {
        SCOPED_TRACE(withMission);
        m->Clear();
        auto script = std::make_unique<Script>(2, kStoryScript);
        Script* s = script.get();
        script->AddCommand(new Noted(s, "owner"));
        auto* skip = new SystemSkipCurrentMission(s);
        skip->id = SystemSkipCurrentMission::kId;
        script->AddCommand(skip);
        m->AddScript(std::move(script), "Skipper");
        s->Start();
        s->current = 1;
        mission->currentIndex = withMission ? 0 : -1;
        if (withMission) {
            auto missionScript = std::make_unique<Script>(1, kStoryScript);
            missionScript->AddCommand(new Noted(missionScript.get(), "mission"));
            m->missionScript = m->AddScript(std::move(missionScript), "Mission");
            m->missionScript->Start();
        }
        TakeStandInCalls();
        skip->Start();
        std::vector<std::string> steps;
        for (const std::string& c : TakeStandInCalls())
            if (c.find(" rewound") != std::string::npos || c.find(" fast-forwarded") != std::string::npos ||
                c == "sound play menu_ok 0 1 0" || c.rfind("Player::prepareForMission", 0) == 0)
                steps.push_back(c);
        std::vector<std::string> expected = {"owner rewound"};
        if (withMission) {
            expected.push_back("sound play menu_ok 0 1 0");
            // The skip runs the mission script to its end.
            expected.push_back("mission fast-forwarded");
        }
        expected.push_back("Player::prepareForMission 386");
        EXPECT_EQ(steps, expected);
        EXPECT_EQ(s->state, kScriptIdle);
        EXPECT_TRUE(m->waitForStreaming.load()) << "the scripts wait for streaming last";
        m->waitForStreaming = false;
    }
    mission->currentIndex = -1;
    kzot::TrackingManager::Destroy();
}

} // namespace
