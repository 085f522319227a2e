// The main-menu state over writer-made data: the loader stepping the city's load phases (a
// recording phase runner stands in for the in-game state's), the blocking alerts and the quit,
// the start-of-play events, and the reentry controller with its version alerts.
#include "Game/States/GSMain.h"

#include "Core/Application.h"
#include "Core/GameQueries.h"
#include "Core/StandInCalls.h"
#include "Core/TouchTracker.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudSprites.h"
#include "Game/Menus/GSSpaceCheckAtStartup.h"
#include "Game/Menus/MainMenu.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/PreferencesFile.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Persistence/TrackParamsFile.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "IO/Audio/SoundManager.h"
#include "Platform/GameDelegate.h"
#include "Platform/ProcessExit.h"
#include "Platform/SystemUI.h"
#include "Utils/DeviceUtils.h"
#include "Utils/GameDataFilesMgr.h"
#include "kzot/TrackingManager.h"
#include "quarra/IDevice.h"
#include "quarra/core/Timer.h"

#include "../Scripts/ScriptKit.h"
#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<int>& Quits() {
    static std::vector<int> quits;
    return quits;
}

void RecordQuit(int status) {
    Quits().push_back(status);
}

double g_now = 0.0;
double Now() {
    return g_now;
}

// What every test starts from: no state, a fresh menu side, nothing done once yet.
class MainMenuTest : public ::testing::Test {
protected:
    MainMenuTest() {
        StateMachine::GetInstance()->Clear();
        NativeMenuMgr::GetInstance()->ResetMainMenuSide();
        GSMain::ResetOncePerProcess();
        Application::SetAlertFlag(false);
        Application::SetQuitForStore(false);
        GameDelegateFlags& flags = GetGameDelegateFlags();
        flags.newVersionAvailable = false;
        flags.launchedFromNotification = false;
        flags.pushAlert = false;
        GameDataFilesMgr::GetInstance().SetNotEnoughSpace(false);
        GetStateStackFlags() = StateStackFlags();
        SetLanguageChoicePending(false);
        SetStartupLoading(true);
        SetPreferencesVersionText("");
        TrackParamsFile::SetValues(TrackParams());
        ScriptManager::GetInstance()->Clear();
        SoundManager::GetInstance()->StopMenuMusic();
        SoundManager::GetInstance()->userMusicPlaying = false;
        Quits().clear();
        ProcessExit::SetHandler(&RecordQuit);
        g_now = 1.0e12;
        Application::SetTrackingClock(&Now);
        // The menu stays up once the city has loaded (the stand-in's start of the game has a
        // test of its own).
        MainMenu::SetStartsGame(false);
        TakeStandInCalls();
    }
    ~MainMenuTest() override {
        MainMenu::SetStartsGame(true);
        StateMachine::GetInstance()->Clear();
        NativeMenuMgr::GetInstance()->ResetMainMenuSide();
        GetStateStackFlags() = StateStackFlags();
        ResetStreamingTransition();
        ProcessExit::SetHandler(nullptr);
        Application::SetTrackingClock(nullptr);
        Application::SetAlertFlag(false);
        Application::SetQuitForStore(false);
        GameDataFilesMgr::GetInstance().SetNotEnoughSpace(false);
        SetStartupLoading(true);
        SetPreferencesVersionText("");
        kzot::TrackingManager::Destroy();
        TakeStandInCalls();
    }

    // A main menu state on the stack with the controller.
    GSMain* PushMain(MenuController* controller = nullptr) {
        auto* state = new GSMain;
        StateMachine::GetInstance()->PushState(state);
        if (controller) state->SetController(controller);
        return state;
    }
    static void Frame(double ms = 16.0) { StateMachine::GetInstance()->Update(ms); }
    static NativeMenuMgr* Menu() { return NativeMenuMgr::GetInstance(); }
    static MainMenu* Main() { return Menu()->mainMenu.get(); }

    gametest::DeviceApplication app_;
};

// --- the loader ---------------------------------------------------------------------------------

// Records the phases it is asked for, adds a weight of its own and fails where told.
struct PhaseScript {
    std::vector<int32_t> ran;
    int32_t weight = 7;
    int32_t failAt = -1;
    int32_t sleepAt = -1;
    int32_t clockJumpAt = -1;
};
PhaseScript g_script;

int32_t ScriptedPhase(int32_t phase, int32_t* counter) {
    g_script.ran.push_back(phase);
    // The phase takes 30 ms of real time while the device's clock stands still ...
    if (phase == g_script.sleepAt) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // ... or the device's clock jumps a second while no time passes (as a headless run steps it).
    if (phase == g_script.clockJumpAt) {
        quarra::CTimer* timer = Application::GetDevice()->getTimer();
        timer->setTime(timer->getTime() + 1000);
    }
    if (phase == g_script.failAt) return GS3DStuff::kLoadFailed;
    *counter += g_script.weight;
    return phase + 1;
}

const char* ScriptedReason() {
    return "the irradiance work file is missing";
}

class LoaderTest : public MainMenuTest {
protected:
    LoaderTest() { g_script = PhaseScript(); }
    MainMenuLoader* PushLoader() {
        auto* loader = new MainMenuLoader(&ScriptedPhase, &ScriptedReason);
        PushMain(loader);
        return loader;
    }
};

TEST_F(LoaderTest, OnePhaseAFrameThenLoadedOnThePhase16FrameAndFinishedOneFrameLater) {
    TouchTracker touches;
    MainMenuLoader* loader = PushLoader();
    // Construction: the scripts see the city loading, the HUD is hidden and takes no input.
    EXPECT_EQ(TakeStandInCalls(), (std::vector<std::string>{"scripts city loading 1", "hud hide", "hud block input 1"}));
    EXPECT_TRUE(ScriptManager::GetInstance()->IsCityLoading());

    for (int32_t frame = 1; frame <= 16; ++frame) {
        Frame();
        ASSERT_EQ(g_script.ran.size(), size_t(frame));
        EXPECT_EQ(g_script.ran.back(), frame - 1);
        EXPECT_EQ(loader->GetPhase(), frame);
        EXPECT_FALSE(Menu()->worldLoaded);
        // The menu's bar follows the counter, capped at 100.
        EXPECT_EQ(Menu()->GetMainLoadingProgress(), std::min(100, frame * 7));
    }
    touches.OnTouchBegan(TouchPoint{10, 10}, 0);
    ASSERT_NE(touches.GetPosition(0), nullptr);
    Frame();
    EXPECT_EQ(g_script.ran.back(), 16);
    EXPECT_EQ(loader->GetPhase(), 17);
    EXPECT_TRUE(Menu()->worldLoaded);
    EXPECT_FALSE(IsStartupLoading());
    EXPECT_EQ(touches.GetPosition(0), nullptr);
    EXPECT_FALSE(app_.IsSoundInitPending());
    EXPECT_TRUE(app_.IsMusicStarted());
    EXPECT_TRUE(SoundManager::GetInstance()->IsMenuMusicPlaying());
    EXPECT_FALSE(loader->IsFinished());
    EXPECT_FALSE(Menu()->menuReady);

    Frame();
    EXPECT_EQ(loader->GetPhase(), 18);
    EXPECT_TRUE(loader->IsFinished());
    EXPECT_TRUE(Menu()->menuReady);
    EXPECT_EQ(Menu()->GetMainLoadingProgress(), 100);
    Frame();
    EXPECT_EQ(g_script.ran.size(), 17u) << "no phase runs after 16";

    // Replacing the loader clears the touches and the loading mark.
    touches.OnTouchBegan(TouchPoint{10, 10}, 0);
    TakeStandInCalls();
    StateMachine::GetInstance()->PopState();
    EXPECT_EQ(touches.GetPosition(0), nullptr);
    EXPECT_FALSE(ScriptManager::GetInstance()->IsCityLoading());
}

TEST_F(LoaderTest, NoProgressWhileTheLanguageChoiceIsOpen) {
    MainMenuLoader* loader = PushLoader();
    Frame();
    SetLanguageChoicePending(true);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(g_script.ran, std::vector<int32_t>{0});
    EXPECT_EQ(loader->GetPhase(), 1);
    SetLanguageChoicePending(false);
    Frame();
    EXPECT_EQ(g_script.ran, (std::vector<int32_t>{0, 1}));
}

// Each phase's time is real time: the device's clock moves once a frame (and a headless run steps
// it by a fixed time), so it told nothing of how long a phase took.
TEST_F(LoaderTest, EachPhaseIsTimedUnderItsLabel) {
    g_script.sleepAt = 2;
    g_script.clockJumpAt = 3;
    gametest::LogCapture log;
    PushLoader();
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_GE(MainMenuLoader::GetPhaseTime(2), 30);
    EXPECT_LT(MainMenuLoader::GetPhaseTime(2), 1000);
    EXPECT_LT(MainMenuLoader::GetPhaseTime(3), 30);
    for (int phase : {2, 3}) {
        const std::string line = std::string(GS3DStuff::GetLoadPhaseLabel(phase)) + " took " +
                                 std::to_string(MainMenuLoader::GetPhaseTime(phase)) + " ms";
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
    }
    for (const char* label : {"SceneNodeManager took ", "Driver took "}) EXPECT_TRUE(log.contains(label)) << label;
    EXPECT_FALSE(log.contains("City3_0 took "));
}

TEST_F(LoaderTest, AFailedPhaseStopsTheLoadAndNothingTellsOfALoadedCity) {
    g_script.failAt = 6;
    g_script.weight = 40;
    SoundManager::GetInstance()->PlayMenuMusic("menu", true);
    gametest::LogCapture log;
    MainMenuLoader* loader = PushLoader();
    for (int i = 0; i < 12; ++i) Frame();
    EXPECT_EQ(g_script.ran, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(loader->HasFailed());
    EXPECT_FALSE(loader->IsFinished());
    EXPECT_TRUE(log.contains("phase 6 (City3_2): the irradiance work file is missing")) << log.text();
    EXPECT_FALSE(Menu()->worldLoaded);
    EXPECT_FALSE(Menu()->menuReady);
    EXPECT_TRUE(IsStartupLoading());
    // The bar shows the failure, though the counter went past 100.
    EXPECT_GT(loader->GetCounter(), 100);
    EXPECT_EQ(Menu()->GetMainLoadingProgress(), -1);
    // The menu and its music go on.
    EXPECT_TRUE(SoundManager::GetInstance()->IsMenuMusicPlaying());
    const int32_t updates = Main()->updateCount;
    Frame();
    EXPECT_EQ(Main()->updateCount, updates + 1);
}

// A state below the menu, as the in-game state is.
class CityBelow : public GameState {
public:
    const RttiRecord& GetRtti() const override { return StateBaseRtti(); }
    void Resume(StateMachine&) override { ++resumed; }
    int resumed = 0;
};

// The stand-in menu starts the game (a new one without a saved game) the frame after the loader
// finished: the main menu proper comes up (the reentry controller replaces the loader) and
// leaves at once, so the menu state goes and the state beneath it runs; never before the load
// finished, after a failed load, or while a pop-up waits for the player's answer.
TEST_F(LoaderTest, TheStandInMenuStartsTheGameOnceTheCityHasLoaded) {
    struct Case {
        const char* what;
        int32_t failAt;
        bool popup;
        bool starts;
    };
    const Case cases[] = {
        {"loaded", -1, false, true},
        {"the load failed", 6, false, false},
        {"a pop-up waits", -1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateMachine* machine = StateMachine::GetInstance();
        machine->Clear();
        Menu()->ResetMainMenuSide();
        GetStateStackFlags() = StateStackFlags();
        g_script = PhaseScript();
        g_script.failAt = c.failAt;
        MainMenu::SetStartsGame(true);
        auto* below = new CityBelow;
        machine->PushState(below);
        gametest::LogCapture log;
        MainMenuLoader* loader = PushLoader();
        if (c.popup) Main()->ShowAlert(16391);
        // Phases 0 to 16, then the frame that finishes the loader: the menu is still up.
        for (int i = 0; i < 18; ++i) Frame();
        ASSERT_EQ(machine->StateCount(), 2u);
        EXPECT_EQ(loader->IsFinished(), c.failAt < 0);
        TakeStandInCalls();
        Frame();
        EXPECT_EQ(machine->StateCount(), c.starts ? 1u : 2u);
        EXPECT_EQ(machine->GetTopState() == below, c.starts);
        EXPECT_EQ(below->resumed, c.starts ? 1 : 0);
        EXPECT_EQ(Menu()->leave, c.starts);
        EXPECT_EQ(log.contains("MainMenu: the city has loaded; the game starts"), c.starts) << log.text();
        const std::vector<std::string> calls = TakeStandInCalls();
        // The way back to the game is the reentry controller's: the camera goes to the player
        // and the city fades in once the world around it has streamed in.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "camera follows the player"), c.starts ? 1 : 0);
        // Without a saved game the player's "play" is a new game.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "StoryManager::ResetProgress 0 -1"), c.starts ? 1 : 0);
        EXPECT_EQ(log.contains("StoryManager: a new game starts"), c.starts);
        EXPECT_EQ(IsInMapMode(), c.starts);
        EXPECT_FALSE(GetStateStackFlags().mainMenuOverCity);
        ResetStreamingTransition();
    }
}

TEST_F(LoaderTest, TheInGameStatesPhasesStopWhereTheCityIsMissing) {
    // The in-game state's own phases without a world file: the world holds no city part after
    // phase 2, so the loading stops there with the weights of phases 1 and 2 (the weights of all
    // seventeen, 101 in all, are the in-game loading's own tests).
    ResetLoadPhaseWeights();
    auto* loader = new MainMenuLoader;
    PushMain(loader);
    for (int i = 0; i < 6; ++i) Frame();
    EXPECT_EQ(loader->GetCounter(), 2);
    EXPECT_EQ(GS3DStuff::GetLoadFailure(), GS3DStuff::LoadFailure::kNoCityPart);
    EXPECT_FALSE(Menu()->worldLoaded);
    ResetLoadPhaseWeights();
}

// A first start in a language the game does not know opens the language choice, which no menu
// answers yet: it once waited for ever (a black screen). It takes the default language at once.
TEST_F(LoaderTest, TheStorageCheckSettlesAnOpenLanguageChoiceThenPutsTheMenuWithItsLoaderOverTheCity) {
    SetLanguageChoicePending(true);
    StateMachine* machine = StateMachine::GetInstance();
    machine->SwitchState(new GSSpaceCheckAtStartup);
    Frame();
    EXPECT_FALSE(IsLanguageChoicePending());
    ASSERT_EQ(machine->StateCount(), 2u);
    EXPECT_TRUE(machine->GetState(0)->IsKindOf(GS3DStuffRtti()));
    auto* menu = dynamic_cast<GSMain*>(machine->GetState(1));
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(dynamic_cast<MainMenuLoader*>(menu->GetController()), nullptr);
    ASSERT_NE(Main(), nullptr);
    EXPECT_EQ(Main()->GetFile(), "./main.abc");
    EXPECT_EQ(Main()->GetName(), "MainMenu");
}

// --- the update: alerts, the confirmation, the start of play -------------------------------------

TEST_F(MainMenuTest, BlockingAlertsShowOnceAndQuitOnlyAfterTheStoreAnswer) {
    struct Case {
        const char* what;
        bool worldLoaded;
        bool alertFlag;
        bool lowStorage;
        std::vector<int32_t> alerts;
    };
    const Case cases[] = {
        {"the application's alert", true, true, false, {16391}},
        {"low storage", true, false, true, {16389}},
        {"both: the application's alert only", true, true, true, {16391}},
        {"no alert", true, false, false, {}},
        {"the city not loaded yet", false, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateMachine::GetInstance()->Clear();
        Menu()->ResetMainMenuSide();
        Quits().clear();
        Application::SetQuitForStore(false);
        Menu()->worldLoaded = c.worldLoaded;
        Application::SetAlertFlag(c.alertFlag);
        GameDataFilesMgr::GetInstance().SetNotEnoughSpace(c.lowStorage);
        GSMain* state = PushMain();
        for (int i = 0; i < 3; ++i) Frame();
        EXPECT_EQ(Main()->alerts, c.alerts);
        EXPECT_EQ(state->IsAlertShown(), !c.alerts.empty());
        EXPECT_TRUE(Quits().empty());
        // The player's answer: to the store.
        Application::SetQuitForStore(true);
        Frame();
        EXPECT_EQ(Quits(), c.alerts.empty() ? std::vector<int>{} : std::vector<int>{1});
        EXPECT_EQ(Main()->alerts, c.alerts);
    }
}

TEST_F(MainMenuTest, TheNewVersionConfirmationShowsOncePerProcessOverTheCity) {
    GameDelegateFlags& flags = GetGameDelegateFlags();
    Menu()->worldLoaded = true;
    flags.newVersionAvailable = true;
    // Not over the city: it waits.
    PushMain();
    Frame();
    EXPECT_TRUE(Main()->confirms.empty());
    EXPECT_TRUE(flags.newVersionAvailable.load());
    // Not while the application's alert is up.
    GetStateStackFlags().mainMenuOverCity = true;
    Application::SetAlertFlag(true);
    Frame();
    EXPECT_TRUE(Main()->confirms.empty());
    Application::SetAlertFlag(false);
    StateMachine::GetInstance()->Clear();
    PushMain();
    Frame();
    EXPECT_EQ(Main()->confirms, std::vector<int32_t>{16390});
    EXPECT_FALSE(flags.newVersionAvailable.load());
    // Raised again, and another visit: not again in this process.
    flags.newVersionAvailable = true;
    StateMachine::GetInstance()->Clear();
    PushMain();
    Frame();
    EXPECT_TRUE(Main()->confirms.empty());
}

// The tracked start-of-play events as "id/priority-kind:values".
class StartOfPlayTest : public MainMenuTest {
protected:
    StartOfPlayTest() {
        tracker_ = kzot::TrackingManager::Create("1.4.1c", 1, 1);
        const std::vector<std::string> names = {"v1", "v2", "v3", "v4", "v5", "v6", "v7"};
        for (auto [id, count] : {std::pair{20961, 1}, std::pair{9181, 7}, std::pair{9171, 6}}) {
            kzot::EventDefinition d;
            d.parameters.assign(names.begin(), names.begin() + count);
            tracker_->SetDefinition(id, d);
        }
    }
    std::vector<std::string> Events() {
        std::vector<std::string> out;
        for (const kzot::CollectedEvent& e : tracker_->TakeCollected()) {
            Json::Value root;
            std::string errors;
            std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
            EXPECT_TRUE(reader->parse(e.text.data(), e.text.data() + e.text.size(), &root, &errors)) << e.text;
            std::string line = std::to_string(e.eventId) + "/" + std::to_string(e.kind) + ":";
            for (const char* key : {"v1", "v2", "v3", "v4", "v5", "v6", "v7"}) {
                const Json::Value& v = root["data"][key];
                if (v.isNull()) break;
                line += (key[1] == '1' ? "" : ",") + (v.isDouble() ? std::to_string(int64_t(v.asDouble())) : v.asString());
            }
            out.push_back(line);
        }
        return out;
    }
    kzot::TrackingManager* tracker_;
};

TEST_F(StartOfPlayTest, TheStartOfPlayEventsGoOncePerProcessWithTheLaunchValues) {
    DeviceInfo device;
    FillDeviceInfo(device);
    const std::string country = device.countryCode.empty() ? "XX" : device.countryCode;
    const std::string permission = AreRemoteNotificationsEnabled() ? "25532" : "25533";
    struct Case {
        const char* what;
        bool fromNotification;
        bool pushAlert;
        int32_t launches;
        double awayMs;   // the time since the end of the previous run; negative: in the future
        std::vector<std::string> events;
    };
    // Stored: 93,600 ms of play, counters 5 and 6. Away 150,000 ms is 2.5 minutes.
    const Case cases[] = {
        {"first launch", false, false, 0, 150000.0,
         {"20961/0:" + permission, "9171/0:94,5,6,0," + country + ",1"}},
        {"a later launch", false, false, 4, 150000.0, {"9171/0:94,5,6,3," + country + ",5"}},
        {"the previous run ends in the future", false, false, 4, -5000.0, {"9171/0:94,5,6,0," + country + ",5"}},
        {"first launch from a notification", true, false, 0, 150000.0,
         {"20961/0:" + permission, "9181/1:20876,93600,150000,5,6," + country + ",1"}},
        {"a later launch from a promotion", true, true, 2, 150000.0, {"9181/1:9195,93600,150000,5,6," + country + ",3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GSMain::ResetOncePerProcess();
        StateMachine::GetInstance()->Clear();
        TrackParams stored;
        stored.playTimeMs = 93600;
        stored.trackedCounters[0] = 5;
        stored.trackedCounters[1] = 6;
        stored.launchCount = c.launches;
        stored.lastTimeMs = g_now - c.awayMs;
        TrackParamsFile::SetValues(stored);
        GetGameDelegateFlags().launchedFromNotification = c.fromNotification;
        GetGameDelegateFlags().pushAlert = c.pushAlert;
        Menu()->worldLoaded = true;
        Events();
        GSMain* state = PushMain();
        Frame();
        EXPECT_TRUE(state->IsTrackingDone());
        EXPECT_EQ(Events(), c.events);
        EXPECT_EQ(TrackParamsFile::Values().launchCount, c.launches + 1);
        EXPECT_FALSE(GetGameDelegateFlags().launchedFromNotification.load());
        // Another visit in the same process sends nothing.
        StateMachine::GetInstance()->Clear();
        PushMain();
        Frame();
        EXPECT_TRUE(Events().empty());
        EXPECT_EQ(TrackParamsFile::Values().launchCount, c.launches + 1);
    }
    GetGameDelegateFlags().pushAlert = false;
}

TEST_F(MainMenuTest, ThePreferencesAreReadOncePerVisitOnceTheCityHasLoaded) {
    NativeMenuMgr* menu = Menu();
    menu->floatSetting = 0.5f;
    ASSERT_TRUE(PreferencesFile().Save());
    menu->floatSetting = 0.0f;
    PushMain();
    Frame();
    EXPECT_EQ(menu->floatSetting, 0.0f) << "not before the city has loaded";
    menu->worldLoaded = true;
    Frame();
    EXPECT_EQ(menu->floatSetting, 0.5f);
    menu->floatSetting = 0.0f;
    Frame();
    EXPECT_EQ(menu->floatSetting, 0.0f) << "once a visit";
    StateMachine::GetInstance()->Clear();
    PushMain();
    Frame();
    EXPECT_EQ(menu->floatSetting, 0.5f) << "again on the next visit";
}

TEST_F(MainMenuTest, TheMenuMusic) {
    struct Case {
        const char* what;
        bool worldLoaded;
        bool userMusic;
        bool playingBefore;
        bool started;
        bool playingAfter;
    };
    const Case cases[] = {
        {"city loaded", true, false, false, true, true},
        {"city loaded, already playing: started again", true, false, true, true, true},
        {"the player's own music plays", true, true, true, false, false},
        {"city not loaded", false, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Menu()->worldLoaded = c.worldLoaded;
        SoundManager* sound = SoundManager::GetInstance();
        sound->userMusicPlaying = c.userMusic;
        if (c.playingBefore) sound->PlayMenuMusic("other", false);
        else sound->StopMenuMusic();
        TakeStandInCalls();
        GSMain* state = PushMain();
        EXPECT_EQ(StartMenuMusic(*state), c.started);
        EXPECT_EQ(sound->IsMenuMusicPlaying(), c.playingAfter);
        if (c.started) {
            EXPECT_EQ(TakeStandInCalls(), (std::vector<std::string>{"sound stop menu music", "sound play menu music menu 1"}));
        }
        StateMachine::GetInstance()->Clear();
    }
    SoundManager* sound = SoundManager::GetInstance();
    sound->userMusicPlaying = false;
    sound->StopMenuMusic();
    EXPECT_TRUE(EnsureMenuMusic());
    EXPECT_EQ(sound->GetMenuMusicName(), "menu");
    TakeStandInCalls();
    EXPECT_TRUE(EnsureMenuMusic());
    EXPECT_TRUE(TakeStandInCalls().empty()) << "a playing music is left alone";
}

// --- the reentry controller ---------------------------------------------------------------------

class ReentryTest : public MainMenuTest {
protected:
    void WriteVersionAlerts(const std::string& rows) {
        ASSERT_TRUE(gametest::RunTool("table_file.py",
                                      "version-alerts " + kztest::shellQuote(app_.data() + "/VersionAlert.gmap") + " -", rows));
    }
};

TEST_F(ReentryTest, ComingBackToTheMenuSetsTheMenuUpInOrder) {
    Script* looping = scripttest::AddHeldScript("MainMenuLooping0_Script", ScriptManager::kStoryScripts);
    // A story script of the player's character: suspended under the menu, running again after.
    Script* story = scripttest::AddHeldScript("story", ScriptManager::kStoryScripts);
    story->Start();
    SoundManager::GetInstance()->PlayMenuMusic("menu", true);
    SystemUI::SetStatusBarHidden(false);
    TakeStandInCalls();
    {
        MainMenuReentry reentry;
        EXPECT_EQ(TakeStandInCalls(),
                  (std::vector<std::string>{"sound stop menu music", "scripts menu flag 1", "hud hide", "hud block input 1", "camera input 0",
                                            "sound listener -1e+06 1e+06 0 / 0 1 0 / 0 0 1"}));
        EXPECT_EQ(looping->state, kScriptRunning);
        EXPECT_EQ(story->state, kScriptSuspended);
        EXPECT_EQ(scripttest::HeldBy(looping)->updates, 1) << "started and run through its first frame";
        EXPECT_TRUE(SystemUI::IsStatusBarHidden());
        EXPECT_EQ(Application::GetPendingMenuAction(), 1);
        EXPECT_TRUE(GetStateStackFlags().mainMenuOverCity);
        EXPECT_TRUE(PreferencesFile::Exists());
        Application::SetPendingMenuAction(7);
        ScriptManager::GetInstance()->fadeAlpha = 255;
        ScriptManager::GetInstance()->fadeRemaining = 3;
    }
    EXPECT_EQ(TakeStandInCalls(),
              (std::vector<std::string>{"camera follows the player", "scripts menu flag 0", "StoryManager::Resume",
                                        "hud block input 0", "hud show", "camera input 1"}));
    EXPECT_EQ(Application::GetPendingMenuAction(), 1);
    EXPECT_EQ(story->state, kScriptRunning) << "suspended with the looping script, then resumed";
    EXPECT_EQ(looping->state, kScriptRunning);
    EXPECT_EQ(ScriptManager::GetInstance()->fadeAlpha.load(), -999);
    EXPECT_EQ(ScriptManager::GetInstance()->fadeRemaining.load(), -999);
    EXPECT_FALSE(GetStateStackFlags().mainMenuOverCity);
    EXPECT_TRUE(IsInMapMode()) << "the city fades in through the streaming transition";
    EXPECT_TRUE(HudSprites::GetInstance()->shown.load());
    EXPECT_TRUE(CameraManager::GetInstance()->IsInputEnabled());

    // Without the background script and with the music off, neither is touched.
    ScriptManager::GetInstance()->Clear();
    {
        MainMenuReentry reentry;
        std::vector<std::string> calls = TakeStandInCalls();
        EXPECT_EQ(calls.front(), "scripts menu flag 1");
    }
}

TEST_F(ReentryTest, VersionAlertsQueueTheRowsAboveTheStoredVersion) {
    // The running version is "1.4.1c"; texts compare byte by byte.
    WriteVersionAlerts(R"([{"textId": 10, "version": "1.4.0", "skipped": 77},
                           {"textId": 11, "version": "1.4.1b"},
                           {"textId": 12, "version": "1.4.0\u00e9"},
                           {"textId": 13, "version": "1.4.0a"}])");
    struct Case {
        const char* what;
        std::string stored;
        bool lowStorage;
        bool alertFlag;
        std::vector<int32_t> queued;
        std::string storedAfter;
    };
    const Case cases[] = {
        {"stored 1.4.0z: a row above it (bytes above 127 count high), two below", "1.4.0z", false, false, {11, 12}, "1.4.1c"},
        {"stored 1.4.1: only the row above", "1.4.1", false, false, {11}, "1.4.1c"},
        {"an empty stored version", "", false, false, {}, ""},
        {"the running version", "1.4.1c", false, false, {}, "1.4.1c"},
        {"a later version", "1.5", false, false, {}, "1.5"},
        {"low storage", "1.4.1", true, false, {}, "1.4.1"},
        {"the application's alert", "1.4.1", false, true, {}, "1.4.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetPreferencesVersionText(c.stored);
        GameDataFilesMgr::GetInstance().SetNotEnoughSpace(c.lowStorage);
        Application::SetAlertFlag(c.alertFlag);
        MainMenuReentry reentry;
        EXPECT_EQ(reentry.GetPendingAlerts(), c.queued);
        EXPECT_EQ(PreferencesVersionText(), c.storedAfter);
    }
}

TEST_F(ReentryTest, AMissingOrDamagedTableQueuesNothing) {
    SetPreferencesVersionText("1.4.1");
    {
        MainMenuReentry reentry;
        EXPECT_TRUE(reentry.GetPendingAlerts().empty());
        EXPECT_EQ(PreferencesVersionText(), "1.4.1c");
    }
    // A row count far beyond the bytes: cut to the rows there are.
    ASSERT_TRUE(gametest::RunTool("table_file.py", "write " + kztest::shellQuote(app_.data() + "/VersionAlert.gmap") + " -",
                                  R"([{"int": 2000000000}, {"int": 0}, {"int": 21}, {"string": "1.9"}])"));
    EXPECT_EQ(MainMenuReentry::ReadVersionAlerts("./VersionAlert.gmap", "1.4.1"), std::vector<int32_t>{21});
}

TEST_F(ReentryTest, OneAlertAFrameWhileNoPopupShowsAndTheLeaveFlagPopsTheMenu) {
    WriteVersionAlerts(R"([{"textId": 31, "version": "1.4.1a"}, {"textId": 32, "version": "1.4.1b"}])");
    SetPreferencesVersionText("1.4.1");
    StateMachine* machine = StateMachine::GetInstance();
    machine->SwitchState(new GS3DStuff);
    PushMain(new MainMenuReentry);
    Frame();
    EXPECT_EQ(Main()->alerts, std::vector<int32_t>{31});
    Frame();
    EXPECT_EQ(Main()->alerts, std::vector<int32_t>{31}) << "the first is still up";
    Main()->AnswerPopup();
    Main()->ShowConfirm(16390);
    Frame();
    EXPECT_EQ(Main()->alerts, std::vector<int32_t>{31}) << "a confirmation is up";
    Main()->AnswerPopup();
    Frame();
    EXPECT_EQ(Main()->alerts, (std::vector<int32_t>{31, 32}));

    TakeStandInCalls();
    Menu()->leave = true;
    Frame();
    ASSERT_EQ(machine->StateCount(), 1u);
    EXPECT_TRUE(machine->IsTopStateOfKind(GS3DStuffRtti()));
    EXPECT_EQ(Main(), nullptr) << "the menu went with the state";
    // The in-game state's own update below the menu (its owners' frames, its camera's updates
    // and step) is not the menu's: only the menus' calls and the camera's controller are kept.
    std::vector<std::string> calls;
    for (const std::string& c : TakeStandInCalls())
        if (c.rfind("menu ", 0) == 0 || c == "camera follows the player") calls.push_back(c);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "menu release idle textures");
    EXPECT_EQ(calls[1], "menu release idle textures");
    EXPECT_EQ(calls[2], "camera follows the player") << "the controller goes last";
}

} // namespace
