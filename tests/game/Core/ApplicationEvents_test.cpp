// The framework's events as the application takes them: routing by type, suspend and resume,
// the external display's states and the touch transform.
#include "Core/AccelerometerHandler.h"
#include "Core/Application.h"
#include "Core/EventDispatcher.h"
#include "Core/GameQueries.h"
#include "Core/StandInCalls.h"
#include "Game/Menus/FlashMenuBridge.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Render/CCustomQuarraFactory.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/States/GSMain.h"
#include "IO/Audio/SoundManager.h"
#include "StateMachine/StateMachine.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/app/HeadlessShell.h"
#include "kzf/event/EventListener.h"
#include "quarra/video/IVideoDriver.h"

#include "../DeviceApplication.h"
#include "../Game/Scripts/ScriptKit.h"
#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Keeps the type of each event it is shown and gives a fixed answer, so a test can tell being
// called apart from the effect of the answer.
class Listener : public kzf::EventListener {
public:
    explicit Listener(bool answer) : answer_(answer) {}
    bool OnEvent(kzf::Event& event) override {
        types.push_back(event.type);
        return answer_;
    }
    std::vector<int> types;

private:
    bool answer_;
};

// Turns the three kinds of game event the fixture subscribes to into text lines, so a whole
// reaction compares as one vector. An event of another class leaves no line.
class GameEvents : public InputListener {
public:
    int HandleEvent(GameEvent* event, EventDispatcher*) override {
        // The two modifier flags are written without a space between them: key 98 pressed with
        // modifiers 5 has both set and reads "key 98 1 11".
        if (auto* key = dynamic_cast<KeyGameEvent*>(event))
            log.push_back("key " + std::to_string(key->keyCode) + " " + std::to_string(key->down) + " " +
                          std::to_string(key->modifier2) + std::to_string(key->modifier0));
        else if (auto* pointer = dynamic_cast<PointerGameEvent*>(event))
            log.push_back("pointer " + std::to_string(pointer->pressed) + " " + std::to_string(pointer->x) + "," +
                          std::to_string(pointer->y));
        else if (auto* wheel = dynamic_cast<WheelGameEvent*>(event))
            log.push_back("wheel " + std::to_string(wheel->step));
        return 0;
    }
    std::vector<std::string> log;
};

class Events : public ::testing::Test {
protected:
    Events() {
        char buf[4096];
        // The destructor goes back to this folder, so a change of folder during a test does not
        // reach the next one. If getcwd fails the string stays empty and the return is skipped.
        if (getcwd(buf, sizeof buf)) cwd_ = buf;
        // The state machine is a singleton that outlives the fixture, so states left by an earlier
        // test go first.
        StateMachine::GetInstance()->Clear();
        dispatcher_.AddListener(kGameEventKey, &game_);
        dispatcher_.AddListener(kGameEventPointer, &game_);
        dispatcher_.AddListener(kGameEventWheel, &game_);
        app_.SetEventDispatcher(&dispatcher_);
    }
    // What the tests change lives mostly in singletons and statics. Whatever a new test sets there
    // has to be put back here as well, or the outcome starts to depend on the order of the tests.
    ~Events() override {
        StateMachine::GetInstance()->Clear();
        Application::SetSkipFrames(false);
        Application::SetPortraitView(false);
        app_.SetOrientationMode(1);
        *FlashMenuBridge::GetInstance() = FlashMenuBridge();
        ScriptManager::GetInstance()->SetCinematicSceneLoaded(false);
        ScriptManager::GetInstance()->paused = false;
        ScriptManager::GetInstance()->fadeAlpha = 0;
        ScriptManager::GetInstance()->Clear();
        NativeMenuMgr::GetInstance()->worldLoaded = false;
        SoundManager::GetInstance()->StopMenuMusic();
        SoundManager::GetInstance()->resumeAll();
        // Taking the calls also empties the record, so the result can be dropped.
        TakeStandInCalls();
        if (!cwd_.empty()) {
            EXPECT_EQ(chdir(cwd_.c_str()), 0);
        }
    }
    // Sends the code through OnEvent, the full routing, and not straight to a handler, so the
    // answer is the one the framework would get.
    bool System(int32_t code) {
        kzf::SystemEvent event;
        event.type = kzf::AET_SYSTEM;
        event.code = code;
        return app_.OnEvent(event);
    }
    // Suspend and resume act only after InitGame. The states it leaves are cleared because each
    // test puts its own on the machine, and the dispatcher's waiting requests are flushed before
    // events are sent.
    void StartUp() {
        app_.InitGame();
        StateMachine::GetInstance()->Clear();
        dispatcher_.FlushRequests();
    }

    std::string cwd_;
    gametest::DeviceApplication app_{0, 960, 640};
    EventDispatcher dispatcher_;
    GameEvents game_;
};

TEST_F(Events, EachTypeIsRoutedAfterTheListenersWhoCannotStopIt) {
    // The consuming listener is added first and answers true, yet the game events below must still
    // arrive: its answer does not end the routing.
    Listener consuming(true), passing(false);
    app_.AddEventListener(&consuming);
    app_.AddEventListener(&passing);
    dispatcher_.FlushRequests();
    quarra::IVideoDriver* driver = app_.GetVideoDriver();
    ASSERT_NE(driver, nullptr);
    // Kept so that the options can be compared once all the rows have run.
    const uint32_t optionsBefore = driver->getOptions();

    kzf::MouseEvent down;
    down.type = kzf::IET_MOUSE_BTN_DOWN;
    down.button = 1;
    down.x = 10;
    down.y = 20;
    // The copies keep the position 10,20 and differ in type and button, so the two releases show
    // that the button alone decides whether the game hears of them.
    kzf::MouseEvent upOne = down;
    upOne.type = kzf::IET_MOUSE_BTN_UP;
    kzf::MouseEvent upTwo = upOne;
    upTwo.button = 2;
    kzf::MouseEvent wheel;
    wheel.type = kzf::IET_MOUSE_WHEEL;
    wheel.wheel = -3;
    kzf::KeyEvent key98;
    key98.type = kzf::IET_KEY_PRESSED;
    key98.key = 98;
    key98.modifiers = 5;
    kzf::KeyEvent key98Up = key98;
    key98Up.type = kzf::IET_KEY_RELEASED;
    kzf::SystemEvent orientation3;
    orientation3.type = kzf::AET_ORIENTATION;
    orientation3.code = 3;
    kzf::SystemEvent orientation2 = orientation3;
    orientation2.code = 2;
    kzf::SensorEvent tilt;
    tilt.type = kzf::IET_GAMEPAD_SENSOR_ACCELEROMETER_CHANGED;
    tilt.values[0] = 0.5f;
    // StartUp is not called in this test, so the touch comes while no tracker exists; it must
    // still be answered true.
    kzf::TouchEvent touch;
    touch.type = kzf::IET_TOUCHPAD_BEGAN;
    kzf::Event other;
    // Nothing routes this type, so its answer comes from the listeners alone: true here, false
    // once the consuming one is removed.
    other.type = kzf::IET_GAMEPAD_BUTTON_PRESSED;

    struct Case {
        const char* what;
        kzf::Event* event;
        bool answer;
        std::vector<std::string> game;
        int32_t orientation;   // after the event; 0 unchanged
    } cases[] = {
        {"pointer down", &down, true, {"pointer 1 10,20"}, 0},
        {"up of button 1: consumed only", &upOne, true, {}, 0},
        {"up of another button", &upTwo, true, {"pointer 0 10,20"}, 0},
        {"wheel", &wheel, true, {"wheel -3"}, 0},
        {"key 98 pressed toggles the debug option", &key98, true, {"key 98 1 11"}, 0},
        {"and released", &key98Up, true, {"key 98 0 11"}, 0},
        {"orientation 3", &orientation3, true, {}, 8},
        {"orientation 2", &orientation2, true, {}, 4},
        {"acceleration", &tilt, true, {}, 0},
        {"a touch before the start-up made a tracker", &touch, true, {}, 0},
        {"another type: the listeners' answer", &other, true, {}, 0},
    };
    // The rows share one application and run in order, so the orientation and the driver's options
    // carry over from row to row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        consuming.types.clear();
        game_.log.clear();
        EXPECT_EQ(app_.OnEvent(*c.event), c.answer);
        // Exactly one entry: the listener is told once per event, also for types that are routed
        // further.
        EXPECT_EQ(consuming.types, std::vector<int>{c.event->type});
        EXPECT_EQ(game_.log, c.game);
        if (c.orientation) {
            EXPECT_EQ(app_.GetOrientation(), c.orientation);
        }
    }
    // The exclusive or leaves just the bits that changed. Had the release toggled the option too,
    // the two changes would cancel out and give 0.
    EXPECT_EQ(driver->getOptions() ^ optionsBefore, 2u) << "one press toggled option 2";

    // Without the consuming listener an unrouted type is the listeners' "no"; without a device
    // every event is refused.
    app_.RemoveEventListener(&consuming);
    EXPECT_FALSE(app_.OnEvent(other));
    // Both listeners are locals while the application lives on in the fixture, so they must be off
    // its list before the test returns.
    app_.RemoveEventListener(&passing);
}

// The fixture is not used here because its application comes with a device.
TEST(EventsWithoutDevice, EventsBeforeTheDeviceAreRefused) {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    {
        Application* app = Application::Create(0, nullptr);
        Listener listener(true);
        app->AddEventListener(&listener);
        kzf::SystemEvent event;
        event.type = kzf::AET_SYSTEM;
        event.code = kzf::kSystemWillResignActive;
        EXPECT_FALSE(app->OnEvent(event));
        // The refusal comes before the listeners are told, unlike an unrouted type, which they do
        // see.
        EXPECT_TRUE(listener.types.empty());
        // Destroyed while the listener is still in scope, since the application was given its
        // address.
        app->Destroy();
    }
    EXPECT_EQ(chdir(buf), 0);
}

TEST_F(Events, SuspendAndResumeActOnlyAfterTheStartUpAndInPairs) {
    // Before the start-up neither acts.
    EXPECT_FALSE(app_.OnSuspend());
    StartUp();
    // Resume without a suspend: nothing at all.
    TakeStandInCalls();
    EXPECT_FALSE(app_.OnResume());
    EXPECT_TRUE(TakeStandInCalls().empty());

    struct Case {
        const char* what;
        // These four and the next two set the scene: the states on the machine, the menu host, the
        // loaded cinematic, the script fade and the loaded world.
        bool inGame, mainHost, cinematic, interactive;
        bool withMain, worldLoaded;
        // The expected results: whether the pause menu's script starts, the menu music plays, and
        // the sound comes back together with the scripts.
        bool openMenu, musicRestarted, scriptsResumed;
    } cases[] = {
        {"in game, interactive", true, true, false, true, false, false, true, false, false},
        {"in game, not interactive", true, true, false, false, false, false, false, false, false},
        {"in game, a cinematic", true, true, true, true, false, false, false, false, true},
        {"over the main menu", false, false, false, false, true, true, false, true, false},
        {"over the main menu before the city is loaded", false, false, false, false, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateMachine* machine = StateMachine::GetInstance();
        // The singletons keep their values between rows, so each row sets all of its inputs again
        // before suspending.
        machine->Clear();
        if (c.inGame) machine->SwitchState(new GS3DStuff);
        if (c.withMain) machine->SwitchState(new GSMain);
        FlashMenuBridge::GetInstance()->hasMain = c.mainHost;
        ScriptManager* scripts = ScriptManager::GetInstance();
        scripts->Clear();
        // Added again in every row because Clear comes first; without the script there would be
        // nothing for the resume to start.
        Script* openMenu = scripts->AddScript("OpenInGameMenu", ScriptManager::kStoryScripts);
        scripts->SetCinematicSceneLoaded(c.cinematic);
        // A fade of 0 leaves play interactive; 255 is used for play that must not open the pause
        // menu.
        scripts->fadeAlpha = c.interactive ? 0 : 255;
        NativeMenuMgr::GetInstance()->worldLoaded = c.worldLoaded;
        // Stopped beforehand, so that music heard after the resume was started by it.
        SoundManager::GetInstance()->StopMenuMusic();

        EXPECT_TRUE(app_.OnSuspend());
        EXPECT_TRUE(Application::IsSuspended());
        EXPECT_TRUE(Application::IsSkippingFrames());
        EXPECT_FALSE(Application::AreDisplayEventsOn());
        EXPECT_TRUE(SoundManager::GetInstance()->IsAllPaused());
        // Only a cinematic pauses the scripts on suspend; in the other rows they are not paused,
        // although the sound is.
        EXPECT_EQ(scripts->paused.load(), c.cinematic);

        uint32_t now = 5000;
        // The unary plus turns the lambda into a plain function pointer. That works only without a
        // capture, which is why the value is written out inside it.
        Application::SetFrameClock(+[] { return uint32_t(5000); });
        EXPECT_TRUE(app_.OnResume());
        // The fixed clock is taken off at once so that it does not last into later rows or tests.
        Application::SetFrameClock(nullptr);
        (void)now;
        EXPECT_FALSE(Application::IsSuspended());
        EXPECT_FALSE(Application::IsSkippingFrames());
        EXPECT_TRUE(Application::AreDisplayEventsOn());
        EXPECT_FALSE(scripts->paused.load());
        // The sound is checked in the cinematic row alone; the other rows claim nothing about it.
        if (c.scriptsResumed) {
            EXPECT_FALSE(SoundManager::GetInstance()->IsAllPaused()) << "the sound resumed";
        }
        // The game comes back in its pause menu; the main menu plays its music from the start.
        EXPECT_EQ(scripttest::WasStarted(openMenu), c.openMenu);
        EXPECT_EQ(SoundManager::GetInstance()->IsMenuMusicPlaying(), c.musicRestarted);
        if (c.musicRestarted) {
            EXPECT_EQ(SoundManager::GetInstance()->GetMenuMusicName(), "menu");
        }
        // The first resume used up the suspend, so the pair is closed.
        EXPECT_FALSE(app_.OnResume()) << "a second resume has no suspend to end";
    }
}

// A state the resume reaches last: it counts the application's resume notices.
class ResumedState : public GameState {
public:
    // The counter belongs to the test, because the state itself is handed to the machine and is
    // not reachable from the test afterwards.
    explicit ResumedState(int* notices) : notices_(notices) {}
    const RttiRecord& GetRtti() const override { return StateBaseRtti(); }
    void OnApplicationResume(StateMachine&) override { ++*notices_; }

private:
    int* notices_;
};

// A resume ends in one of several ways: the pause menu's script starts, the open in-game menu is
// refreshed, the state on top is told, or, with no menu host or with the script already running,
// none of these.
TEST_F(Events, ResumeOverAnotherStateOpensThePauseMenuOnlyInPlayThatAcceptsIt) {
    StartUp();
    struct Case {
        const char* what;
        // The defaults describe ordinary interactive play, so a row names only what differs from
        // it.
        bool mainHost = true, inGameMenu = false, weaponShop = false, customShop = false, carRental = false;
        bool interactive = true, alreadyRunning = false, cinematic = false;
        // Nothing is expected by default; a row that should start the script or notify the state
        // has to say so.
        int starts = 0, notices = 0;
        bool refreshed = false;
    };
    // Builds a row by letting the lambda change a default case, which keeps the rows short and the
    // table const.
    auto row = [](const char* what, auto change) {
        Case c;
        c.what = what;
        change(c);
        return c;
    };
    const Case cases[] = {
        row("interactive play", [](Case& c) { c.starts = 1; }),
        row("the pause menu's script already runs", [](Case& c) { c.alreadyRunning = true; }),
        row("the in-game menu is up", [](Case& c) { c.inGameMenu = true, c.refreshed = true; }),
        row("the weapon shop's preview", [](Case& c) { c.weaponShop = true, c.notices = 1; }),
        row("the custom shop", [](Case& c) { c.customShop = true, c.notices = 1; }),
        row("the car rental's preview", [](Case& c) { c.carRental = true, c.notices = 1; }),
        row("the scripts hold the controls", [](Case& c) { c.interactive = false, c.notices = 1; }),
        row("no main menu host", [](Case& c) { c.mainHost = false; }),
        row("a cinematic resumes instead", [](Case& c) { c.cinematic = true; }),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int notices = 0;
        StateMachine* machine = StateMachine::GetInstance();
        machine->Clear();
        machine->SwitchState(new ResumedState(&notices));
        FlashMenuBridge* menus = FlashMenuBridge::GetInstance();
        *menus = FlashMenuBridge();
        menus->hasMain = c.mainHost;
        menus->inGameMenuOpen = c.inGameMenu;
        menus->weaponShopPreview = c.weaponShop;
        menus->customShop = c.customShop;
        menus->carRentalPreview = c.carRental;
        ScriptManager* scripts = ScriptManager::GetInstance();
        scripts->Clear();
        Script* openMenu = scripts->AddScript("OpenInGameMenu", ScriptManager::kStoryScripts);
        // The state is set by hand, so the script runs without having been started by the resume;
        // zero starts are expected.
        if (c.alreadyRunning) openMenu->state = kScriptRunning;
        scripts->fadeAlpha = c.interactive ? 0 : 255;
        scripts->SetCinematicSceneLoaded(c.cinematic);

        ASSERT_TRUE(app_.OnSuspend());
        // Drops the calls made by the suspend, so that the list below holds those of the resume
        // only.
        TakeStandInCalls();
        ASSERT_TRUE(app_.OnResume());
        const std::vector<std::string> calls = TakeStandInCalls();
        // WasStarted answers yes or no, so starts is 0 or 1 and would not show a script started
        // twice.
        EXPECT_EQ(scripttest::WasStarted(openMenu) ? 1 : 0, c.starts);
        EXPECT_EQ(notices, c.notices);
        const bool refreshed = std::find(calls.begin(), calls.end(), "in-game menu refresh") != calls.end();
        EXPECT_EQ(refreshed, c.refreshed);
        if (c.cinematic) {
            EXPECT_FALSE(scripts->paused.load());
            EXPECT_FALSE(SoundManager::GetInstance()->IsAllPaused());
        }
    }
}

// The background event locks the mutex and the foreground event unlocks it, both on the calling
// thread, so the two must arrive on the same thread.
TEST_F(Events, BackgroundHoldsTheGraphicsMutexUntilForegroundAndOnlyThen) {
    StartUp();
    std::recursive_mutex& mutex = CCustomQuarraFactory::GetGraphicsMutex();
    // A foreground without a background unlocks nothing (the mutex is not this thread's).
    EXPECT_TRUE(System(kzf::kSystemWillEnterForeground));
    EXPECT_FALSE(app_.HoldsGraphicsMutex());
    EXPECT_TRUE(System(kzf::kSystemEnteredBackground));
    EXPECT_TRUE(app_.HoldsGraphicsMutex());
    // A second background takes it no deeper: one foreground lets it go.
    EXPECT_TRUE(System(kzf::kSystemEnteredBackground));
    EXPECT_TRUE(System(kzf::kSystemWillEnterForeground));
    EXPECT_FALSE(app_.HoldsGraphicsMutex());
    // The mutex is recursive: on this thread try_lock would succeed even while it is held. Only
    // another thread can show that it is free, and it would fail here if the second background had
    // locked it once more.
    std::thread other([&] {
        EXPECT_TRUE(mutex.try_lock()) << "released for good";
        // A mutex must be unlocked by the thread that locked it.
        mutex.unlock();
    });
    other.join();
    EXPECT_TRUE(System(kzf::kSystemMemoryWarning));
}

TEST_F(Events, TheExternalDisplaysModeAndSize) {
    auto offer = [](std::vector<std::pair<int, int>> modes) {
        kzf::DisplayEvent event;
        event.type = kzf::AET_DISPLAY;
        event.screenIndex = 1;
        event.status = kzf::kDisplayOffered;
        // The table has 16 places, so 99 can't be a valid index; finding it afterwards means that
        // no mode was chosen.
        event.selectedMode = 99;
        for (size_t i = 0; i < modes.size() && i < 16; ++i) {
            event.modes[i].width = int16_t(modes[i].first);
            event.modes[i].height = int16_t(modes[i].second);
        }
        // The count is that of the list passed in, while the loop above fills at most 16 places.
        event.modeCount = uint8_t(modes.size());
        return event;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> modes;
        int chosen;   // 99: none written
    } cases[] = {
        {"720 first", {{1920, 1080}, {1280, 720}, {640, 480}}, 1},
        {"the widest up to 1080", {{2560, 1440}, {1920, 1080}, {1024, 768}}, 1},
        {"nothing fits", {{2560, 1440}}, 99},
    };
    // In the first row 1280 x 720 wins although 1920 x 1080 comes before it. In the second there
    // is no 720 mode, 1440 lines are too many, and 1920 x 1080 at index 1 is wider than 1024 x
    // 768.
    for (const Case& c : cases) {
        kzf::DisplayEvent event = offer(c.modes);
        EXPECT_TRUE(app_.OnEvent(event)) << c.what;
        EXPECT_EQ(event.selectedMode, c.chosen) << c.what;
    }
    // A count beyond the table is read as the table: a 720 mode past it is never taken.
    kzf::DisplayEvent many = offer(std::vector<std::pair<int, int>>(16, {2560, 1440}));
    many.modeCount = 40;
    EXPECT_TRUE(app_.OnEvent(many));
    // All 16 modes are 1440 lines high, so none fits and the value stays as it was.
    EXPECT_EQ(many.selectedMode, 99);

    gametest::LogCapture log;
    kzf::DisplayEvent connected = offer({{1280, 720}});
    connected.status = kzf::kDisplayInUse;
    connected.selectedMode = 0;
    EXPECT_TRUE(app_.OnEvent(connected));
    int32_t mx = 0, my = 0;
    Application::GetSecondScreenMargins(mx, my);
    // The margins are a fortieth of the size: 1280 / 40 is 32 and 720 / 40 is 18.
    EXPECT_EQ(mx, 32);
    EXPECT_EQ(my, 18);
    // Connected with no chosen mode sizes nothing and says so.
    kzf::DisplayEvent unchosen = connected;
    // The event lists one mode, so 5 names none of them.
    unchosen.selectedMode = 5;
    // The screen from the step before is taken down first; otherwise its margins of 32 and 18
    // would hide whether this event sized anything.
    app_.SetSecondScreen(false, 0, 0);
    EXPECT_TRUE(app_.OnEvent(unchosen));
    Application::GetSecondScreenMargins(mx, my);
    EXPECT_EQ(mx, 0);
    EXPECT_TRUE(log.contains("without a chosen mode"));
    // Another screen is consumed without effect; unknown states are not handled.
    kzf::DisplayEvent elsewhere = connected;
    elsewhere.screenIndex = 0;
    EXPECT_TRUE(app_.OnEvent(elsewhere));
    Application::GetSecondScreenMargins(mx, my);
    EXPECT_EQ(mx, 0);
    kzf::DisplayEvent odd = connected;
    odd.status = 7;
    // Called directly, without listeners or routing, so the answer is the display handler's own: 7
    // is refused, while 4 is accepted.
    EXPECT_FALSE(app_.OnDisplayEvent(odd));
    odd.status = 4;
    EXPECT_TRUE(app_.OnDisplayEvent(odd));
}

TEST(EventsHighDensity, TheTabletsContentScaleSizesTheSecondScreen) {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    {
        // The profile is chosen from this screen size, which the fixture's 960 x 640 application
        // can't provide, so the test builds its own.
        gametest::DeviceApplication app(0, 1443, 1082);
        app.ChooseDeviceProfile();
        ASSERT_TRUE(Application::GetStartUpValues().highDensityTablet);
        kzf::DisplayEvent connected;
        connected.type = kzf::AET_DISPLAY;
        connected.screenIndex = 1;
        connected.status = kzf::kDisplayInUse;
        // selectedMode is left at its default, which has to pick this single mode for the sizes
        // below to come out.
        connected.modes[0] = {1280, 720};
        connected.modeCount = 1;
        EXPECT_TRUE(app.OnDisplayEvent(connected));
        int32_t mx = 0, my = 0;
        Application::GetSecondScreenMargins(mx, my);
        // 1280 x 720 at 1.41 is 1804 x 1015.
        EXPECT_EQ(mx, 45);
        // Again a fortieth, with the fraction dropped: 1804 / 40 is 45.1 and 1015 / 40 is 25.4.
        EXPECT_EQ(my, 25);
        kzf::DisplayEvent going = connected;
        going.status = kzf::kDisplayGoing;
        EXPECT_TRUE(app.OnDisplayEvent(going));
        Application::GetSecondScreenMargins(mx, my);
        // The display going away takes its size with it, so the margins return to zero.
        EXPECT_EQ(mx, 0);
    }
    // The inner block has already ended the application, so nothing it does can change the folder
    // after this return.
    EXPECT_EQ(chdir(buf), 0);
}

TEST_F(Events, TouchesTurnByTheOrientationMode) {
    // The phones' portrait view on a 960 x 640 screen at scale 2.
    auto at = [&](float x, float y) {
        // The result carries both coordinates in one 32-bit value, so they are unpacked for the
        // comparison.
        const uint32_t packed = app_.TransformTouch(x, y);
        return std::make_pair(int(kzf::PackedX(packed)), int(kzf::PackedY(packed)));
    };
    // A screen of 480 x 320 points at scale 2: 960 x 640 pixels.
    kzf::HeadlessShell shell(480, 320, 2.0f);
    kzf::AppPlatform::Get()->SetShell(&shell);
    kzf::CreationSettings settings = app_.GetCreationSettings();
    ASSERT_EQ(app_.InitView(settings), 1);
    // The shell is a local and the platform holds its address, so it is taken off again as soon as
    // InitView has read the screen.
    kzf::AppPlatform::Get()->SetShell(nullptr);
    int32_t w = 0, h = 0;
    app_.GetWindowSize(0, w, h);
    // The expected values below are worked out from this width and height, so a wrong size stops
    // the test here.
    ASSERT_EQ(w, 960);
    ASSERT_EQ(h, 640);
    struct Case {
        bool portrait;
        int32_t mode;
        std::pair<int, int> expected;
    } cases[] = {
        {true, 0, {40, 940}},   // (Y, W - X)
        {true, 2, {600, 20}},   // (H - Y, X)
        {false, 0, {20, 40}},   // the landscape window keeps its pixels for 4
        {false, 2, {940, 600}}, // and turns half-way for 8
    };
    for (const Case& c : cases) {
        Application::SetPortraitView(c.portrait);
        app_.SetOrientationMode(c.mode);
        // The point (10, 20) is the pixel (20, 40) at scale 2. With W 960 and H 640, portrait mode
        // 0 gives (40, 960 - 20), mode 2 gives (640 - 40, 20), and the half turn gives (960 - 20,
        // 640 - 40).
        EXPECT_EQ(at(10, 20), c.expected) << c.portrait << " " << c.mode;
    }
}

} // namespace
