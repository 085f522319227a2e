// The application's launch options, lists and frame: option tables, the drawable order, timed
// actions and updatables, and the frame time with an injected clock and sleep.
#include "Batching/SegmentExt.h"
#include "Core/AccelerometerHandler.h"
#include "Core/Application.h"
#include "Core/FrameTweak.h"
#include "Core/LaunchSettings.h"
#include "Core/StandInCalls.h"
#include "Core/TouchTracker.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Achievements/Achievements.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/HudSprites.h"
#include "Game/Menus/FlashMenuBridge.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/PreferencesFile.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Persistence/TrackingLog.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Varkon/SceneAnimationSet.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Social/KZLiveControllers.h"
#include "IO/Audio/SoundManager.h"
#include "Platform/GameDelegate.h"
#include "Platform/Senders.h"
#include "StateMachine/StateMachine.h"
#include "kzf/debugger/PerfCounters.h"
#include "kzf/debugger/Profiler.h"
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/ISceneNode.h"

#include "ColladaFileBuilder.h"

#include "../DeviceApplication.h"

#include "CharacterLibrary.h"
#include "../Game/Scripts/ScriptKit.h"
#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The setter goes through the manager while the getter below reads the stored field itself, so the
// key tests compare what was really kept, including the limits at 0 and 5.
void SetWantedLevel(int32_t level) {
    WantedLevelManager::GetInstance()->SetWantedLevel(level);
}

int32_t GetWantedLevel() {
    return WantedLevelManager::GetInstance()->level;
}

// --- launch options ------------------------------------------------------------------------------

TEST(LaunchOptions, Table) {
    // One command line and the checks on the settings it must give. The first entry stands for the
    // program name, as in main, so real options start at index 1.
    struct Case {
        std::vector<const char*> args;
        std::function<void(const LaunchSettings&)> check;
    };
    const Case cases[] = {
        {{"varkon"},
         [](const LaunchSettings& s) {
             // Both tracking flags are set to true by the loop before the parse, so finding them
             // false here shows that the parse itself switches them off.
             EXPECT_FALSE(s.memoryTracking || s.wasteTracking || s.mute || s.useZip || s.design || s.hideCursor);
             EXPECT_TRUE(s.textureStreaming);
             EXPECT_EQ(s.profileOverride, "default");
             EXPECT_EQ(s.width, LaunchSettings::kUnset);
             EXPECT_EQ(s.height, LaunchSettings::kUnset);
             EXPECT_FALSE(s.language.has_value());
         }},
        {{"varkon", "-width", "-height", "600"},
         [](const LaunchSettings& s) {
             // The option after -width begins with a dash, so it is not taken as the width. The
             // width stays unset and -height is still read as an option with its own value, 600.
             EXPECT_EQ(s.width, LaunchSettings::kUnset);
             EXPECT_EQ(s.height, 600);
         }},
        {{"varkon", "-ipad3", "-width", "1000"},
         [](const LaunchSettings& s) {
             // A size given by hand wins over the size of a device option. Here the width comes
             // after -ipad3 and replaces its width, while the height of 1536 stays.
             EXPECT_EQ(s.width, 1000);
             EXPECT_EQ(s.height, 1536);
             EXPECT_EQ(s.profileOverride, "ipad3");
         }},
        {{"varkon", "-width", "1000", "-ipad3"},
         [](const LaunchSettings& s) {
             // The same options in the other order give the same result: a device option does not
             // overwrite a width that was already given.
             EXPECT_EQ(s.width, 1000);
             EXPECT_EQ(s.height, 1536);
         }},
        {{"varkon", "-IPAD"}, [](const LaunchSettings& s) { EXPECT_EQ(s.profileOverride, "ipad1"); }},
        {{"varkon", "-lang", "-mute", "fr", "-swfFile"},
         [](const LaunchSettings& s) {
             EXPECT_FALSE(s.language.has_value()) << "a value beginning with '-' is not taken";
             EXPECT_TRUE(s.mute) << "it is read as the next option";
             EXPECT_TRUE(s.flashTestFile.empty()) << "no value after the last option";
         }},
        {{"varkon", "-lang", "fr", "-loadCityParts", "docks", "-swfFile", "menu.swf", "-width", "wide", "-height", "768x"},
         [](const LaunchSettings& s) {
             EXPECT_EQ(s.language.value_or(""), "fr");
             EXPECT_EQ(s.cityParts.value_or(""), "docks");
             EXPECT_EQ(s.flashTestFile, "menu.swf");
             // Numbers are read from their leading digits: "768x" gives 768, and "wide", which has
             // none, gives 0 and not kUnset. Text that is no number therefore still counts as a
             // size that was set.
             EXPECT_EQ(s.width, 0) << "not a number";
             EXPECT_EQ(s.height, 768);
         }},
        {{"varkon", "-trackMem", "-TRACKWASTED", "-useZip", "-rotate", "-design", "-notexstreaming", "-hideCursor", "-deletesave",
          "-lgsu660", "-iphone5", "mute", "--mute"},
         [](const LaunchSettings& s) {
             // Option names match in any letter case, and -trackwasted is accepted here as well as
             // the -trackwaste of the next case.
             EXPECT_TRUE(s.memoryTracking && s.wasteTracking && s.useZip && s.rotate && s.design && s.hideCursor && s.deleteSave);
             EXPECT_FALSE(s.textureStreaming);
             EXPECT_FALSE(s.mute) << "no dash, or an unknown name, is ignored";
             EXPECT_EQ(s.profileOverride, "iPhone5");
             EXPECT_EQ(s.width, 800);
             EXPECT_EQ(s.height, 480);
         }},
        {{"varkon", "-trackwaste", "-ipad2"},
         [](const LaunchSettings& s) {
             // Only waste tracking was asked for, so memory tracking must go from the true set
             // before the parse to false. Leftover tracking would show up here.
             EXPECT_FALSE(s.memoryTracking);
             EXPECT_TRUE(s.wasteTracking);
             EXPECT_EQ(s.width, 1024);
             EXPECT_EQ(s.height, 768);
         }},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        SCOPED_TRACE(line);
        // The settings are one shared object, and a parse leaves alone the options it does not
        // meet, apart from the tracking flags. Without this reset a case would inherit values from
        // the case before it.
        GetLaunchSettings() = LaunchSettings();
        GetLaunchSettings().memoryTracking = GetLaunchSettings().wasteTracking = true;   // on before the parse
        // The argument array has no null entry after its last element, so the parser has to stop
        // by the count. The case ending in -swfFile covers an option that looks for a value past
        // the end.
        ParseLaunchOptions(int(c.args.size()), c.args.data());
        c.check(GetLaunchSettings());
    }
    // Only the program name changes nothing but the tracking.
    GetLaunchSettings().mute = true;
    const char* only[] = {"varkon"};
    ParseLaunchOptions(1, only);
    EXPECT_TRUE(GetLaunchSettings().mute);
    // The settings outlive this test, so the defaults are put back for the tests that run after
    // it.
    GetLaunchSettings() = LaunchSettings();
}

// --- lists ---------------------------------------------------------------------------------------

std::vector<std::string> g_log;

// A drawable that logs its name when drawn. The ".scene" suffix tells a 3D scene draw from a 2D
// draw, so one log can show both kinds and their order.
class Order : public Drawable {
public:
    Order(int32_t order, std::string name, int32_t visible = 1) : order_(order), visible_(visible), name_(std::move(name)) {}
    int32_t GetDrawOrder() override { return order_; }
    int32_t IsVisible() override { return visible_; }
    void Draw() override { g_log.push_back(name_); }
    void DrawScene() override { g_log.push_back(name_ + ".scene"); }

private:
    int32_t order_;
    int32_t visible_;
    std::string name_;
};

// An updatable that logs the time step it was given, cut to whole milliseconds, and adds " pulse"
// when the settings-change pulse is on during the update. A step of 33 gives "name 33".
class Recorder : public Updatable {
public:
    explicit Recorder(std::string name, int active = 1) : name_(std::move(name)), active_(active) {}
    void Update(double ms) override {
        g_log.push_back(name_ + " " + std::to_string(int(ms)) + (Application::IsSettingsChangePulse() ? " pulse" : ""));
    }
    int IsActive() override { return active_; }

private:
    std::string name_;
    int active_;
};

// A timed action that logs its firing and its destruction, so that a test sees both when it ran
// and when the application deleted it. Tests create it with new and hand it over.
class Action : public TimedAction {
public:
    // The remaining time belongs to the base class, so it is assigned in the body and cannot be
    // set in the initializer list.
    Action(std::string name, int32_t delay, int32_t rearm) : name_(std::move(name)), rearm_(rearm) { remaining = delay; }
    ~Action() override { g_log.push_back("~" + name_); }
    void Fire() override {
        g_log.push_back(name_ + " fired");
        // A new remaining time set inside Fire keeps the action in the list; otherwise it is
        // deleted after firing. With rearm 1 the first firing sets 20 ms and the second sets
        // nothing, so the action fires twice in all.
        if (rearm_-- > 0) remaining = 20;
    }

private:
    std::string name_;
    int32_t rearm_;
};

// The injected clock in milliseconds. It moves only when a test changes it, and the injected sleep
// just records its argument, so a test that wants slept time to pass must add it here itself.
uint32_t g_now = 0;
std::vector<uint32_t> g_sleeps;

// Common ground for the frame tests: an application with a hand-moved clock, recorded sleeps,
// default frame tweaks and an empty state stack. The log, the clock and the sleeps are globals so
// that lambdas without captures can reach them.
class AppFrame : public ::testing::Test {
protected:
    // The application member is already built when this body runs, so whatever its construction
    // logged is cleared here and does not appear in a test's first comparison.
    AppFrame() {
        g_log.clear();
        g_now = 100000;
        g_sleeps.clear();
        Application::SetFrameClock([] { return g_now; });
        Application::SetFrameSleep([](uint32_t ms) { g_sleeps.push_back(ms); });
        GetFrameTweaks() = FrameTweaks();
        StateMachine::GetInstance()->Clear();
        GetStateStackFlags() = StateStackFlags();
    }
    // This body runs before the application member is destroyed, so the states leave the stack
    // while the application still exists. The rest puts back statics and singletons that outlive
    // the fixture.
    ~AppFrame() override {
        StateMachine::GetInstance()->Clear();
        Application::SetFrameClock(nullptr);
        Application::SetFrameSleep(nullptr);
        Application::SetSkipFrames(false);
        GetFrameTweaks() = FrameTweaks();
        ScriptManager::GetInstance()->SetCinematicSceneLoaded(false);
    }

    // Built anew for each test. Its documents() and data() give the directories in which the tests
    // write save files and scene files.
    gametest::DeviceApplication app_;
};

TEST_F(AppFrame, DrawablesSortStablyAndUpdatablesAndTimedActionsRun) {
    // The entries are added in an order that differs from their draw order. Two share order 3 to
    // test stability, and one is invisible, which must still be kept in the list and only be
    // passed over when drawing.
    Order five(5, "5"), one(1, "1"), three(3, "3"), threeAgain(3, "3b"), hidden(0, "hidden", 0), second(2, "second");
    // This mask puts the entry on the second screen. None is in use here, so it must turn up among
    // the main screen's draws, at its place between orders 1 and 3.
    second.screenMask = 4;
    for (Drawable* d : std::vector<Drawable*>{&five, &one, &three, &threeAgain, &hidden, &second}) app_.AddDrawable(d);
    std::vector<int32_t> orders;
    for (Drawable* d : app_.GetDrawables()) orders.push_back(d->GetDrawOrder());
    EXPECT_EQ(orders, (std::vector<int32_t>{0, 1, 2, 3, 3, 5}));
    // The sorted list is 0, 1, 2, 3, 3, 5, so index 3 holds the first of the two entries with
    // order 3. That must be "3", which was added before "3b".
    EXPECT_EQ(*std::next(app_.GetDrawables().begin(), 3), &three) << "equal orders keep their insertion order";

    Recorder on("on"), off("off", 0);
    app_.AddUpdatable(&off);
    // A null entry is accepted and dropped: the list ends with two updatables, not three.
    app_.AddUpdatable(nullptr);
    app_.AddUpdatable(&on);
    // The time is taken off before the test for firing. With 16 ms steps "once" goes 30, 14, -2
    // and fires in the second frame. "twice" goes 16, 0 and fires in the first, is set to 20, then
    // goes 4, -12 and fires again in the third.
    app_.AddTimedAction(new Action("once", 30, 0));
    app_.AddTimedAction(new Action("twice", 16, 1));
    app_.UpdateAll(16);
    // Timed actions run before the updatables of the same pass, which is why the firing comes
    // first in the log. The inactive updatable leaves no entry.
    EXPECT_EQ(g_log, (std::vector<std::string>{"twice fired", "on 16"}));
    g_log.clear();
    app_.UpdateAll(16);
    EXPECT_EQ(g_log, (std::vector<std::string>{"once fired", "~once", "on 16"})) << "30 ms fires in the second frame";
    g_log.clear();
    app_.UpdateAll(16);
    app_.UpdateAll(16);
    EXPECT_EQ(g_log, (std::vector<std::string>{"twice fired", "~twice", "on 16", "on 16"})) << "the re-armed action stayed";
    EXPECT_EQ(app_.GetTimedActionCount(), 0u);
    EXPECT_EQ(app_.GetUpdatables().size(), 2u) << "the inactive updatable is kept";

    // The 2D list draws in order, visible entries only, then the top state; while no second
    // screen is in use its entries draw on the main screen too.
    class Ready : public GameState {
    public:
        const RttiRecord& GetRtti() const override { return StateBaseRtti(); }
        void Draw2D(StateMachine&) override { g_log.push_back("state"); }
    };
    // The state machine takes the new state. The log is cleared after the switch, so that only the
    // draw pass below is compared.
    StateMachine::GetInstance()->SwitchState(new Ready);
    g_log.clear();
    app_.DrawAll();
    EXPECT_EQ(g_log, (std::vector<std::string>{"1", "second", "3", "3b", "5", "state"}));
    // Left in the list, deleted with the application.
    app_.AddTimedAction(new Action("left", 1000, 0));
}

TEST_F(AppFrame, FrameTimes) {
    // A frame that starts the given number of milliseconds after the one before it, under one set
    // of tweaks. The frame time is what the game gets, the raw time is what the clock said, and
    // the sleeps are listed in the order they were asked for.
    struct Case {
        const char* what;
        FrameTweaks tweaks;
        bool cinematic;
        uint32_t start;
        uint32_t elapsed;
        int32_t frameTime;
        int32_t raw;
        std::vector<uint32_t> sleeps;
    };
    auto cap = [](int32_t fps) {
        FrameTweaks t;
        t.frameRateCap = fps;
        return t;
    };
    // The step is cut to whole milliseconds: 1000 / 60 gives 16. It replaces both the longer 120
    // ms and the shorter 3 ms, while the raw time keeps the measured value.
    FrameTweaks fixed;
    fixed.fixedStep = 60;
    FrameTweaks sleepy;
    sleepy.sleepPerFrame = 7;
    // The rate becomes a sleep of one period, 1000 / 30 = 33 ms, after the draw. It comes on top
    // of the 7 ms sleep per frame and after it, hence the expected pair 7, 33.
    sleepy.afterDrawSleepRate = 30.0f;
    // In play a frame time is held to 50 ms, so a stall of 120 gives 50, but a cinematic gets the
    // full 120. Under a cap of 30 a 10 ms frame sleeps 33 - 10 = 23 and counts as 33, while a 40
    // ms frame is over the step and neither sleeps nor changes. For the wrapping timer, 0xFFFFFFF8
    // + 16 is 8 in 32 bits, and the unsigned difference is still 16.
    const Case cases[] = {
        {"a stall", {}, false, 5000, 120, 50, 120, {}},
        {"a stall in a cinematic", {}, true, 5000, 120, 120, 120, {}},
        {"a short frame under a cap of 30", cap(30), false, 5000, 10, 33, 10, {23}},
        {"a long frame under a cap of 30", cap(30), false, 5000, 40, 40, 40, {}},
        {"a fixed step of 60", fixed, false, 5000, 120, 16, 120, {}},
        {"a fixed step of 60, short", fixed, false, 5000, 3, 16, 3, {}},
        {"the timer wrapping", {}, false, 0xFFFFFFF8u, 16, 16, 16, {}},
        {"the sleeps", sleepy, false, 5000, 16, 16, 16, {7, 33}},
    };
    Recorder recorder("update");
    app_.AddUpdatable(&recorder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This first frame runs with default tweaks and only stamps the start time. Its own frame
        // time depends on the case before, so its sleeps and log entries are thrown away before
        // the measured frame.
        GetFrameTweaks() = FrameTweaks();
        g_now = c.start;
        app_.OneFrame();
        GetFrameTweaks() = c.tweaks;
        // Set after the first frame, so that the cinematic flag acts on the measured frame alone.
        // It is cleared at the end of the case because the next case starts with a play frame.
        ScriptManager::GetInstance()->SetCinematicSceneLoaded(c.cinematic);
        // The addition is done in 32 bits and may wrap, just as the clock's own value would.
        g_now = c.start + c.elapsed;
        g_sleeps.clear();
        g_log.clear();
        app_.OneFrame();
        EXPECT_EQ(app_.GetFrameTime(), c.frameTime);
        EXPECT_EQ(app_.GetRawFrameTime(), c.raw);
        EXPECT_EQ(g_sleeps, c.sleeps);
        // The updatable must get the adjusted time and not the raw one, and must run once. A stall
        // of 120 ms in play therefore logs "update 50".
        EXPECT_EQ(g_log, (std::vector<std::string>{"update " + std::to_string(c.frameTime)}));
        ScriptManager::GetInstance()->SetCinematicSceneLoaded(false);
    }
    // Resuming restarts the clock 1 ms back.
    g_now = 90000;
    // The last frame was stamped at 5016, so without the restart the jump to 90000 would count as
    // a stall and give 50. With the stamp at 89999 the next frame measures 1.
    app_.RestartFrameClock();
    app_.OneFrame();
    EXPECT_EQ(app_.GetFrameTime(), 1);
}

// With the stepped clock (a recording) the game's time goes 1/30 s a frame however long the
// frame took, and a cap holds the frames to its rate on the wall clock: frames quicker than that
// sleep out the rest of their step, so that a second of the game's time takes a second of the
// sound output's (to the millisecond over a second of 1000 / 30 ms steps), and a frame that came
// late is not made up for by shorter ones after it.
TEST_F(AppFrame, ACapHoldsSteppedFramesToItsRateOnTheWallClock) {
    // The stepped clock is a static setting that the fixture does not reset, so the test sets it
    // back to 0 at its end.
    Application::SetSteppedClock(30);
    GetFrameTweaks().fixedStep = 30;
    GetFrameTweaks().frameRateCap = 30;
    // The first frame below is run at this time, so the whole schedule is measured from here.
    const uint32_t start = g_now;
    app_.OneFrame();
    EXPECT_TRUE(g_sleeps.empty()) << "the first frame starts the schedule";
    for (int frame = 1; frame <= 30; ++frame) {
        // Traced from a start of 0: frame 1 is due at 33.3, the work ends at 10, and the sleep of
        // 23.3 is rounded up to 24. Frame 2 starts its work at 34, is at 44 and is due at 66.7, so
        // it sleeps 23 and ends at 67. Frame 3 sleeps 23 and lands on 100. That is why a sleep is
        // either 23 or 24.
        g_now += 10;   // the frame's work
        g_sleeps.clear();
        app_.OneFrame();
        // An assertion that stops the test, since the lines below read the first sleep and an
        // empty list would have none.
        ASSERT_EQ(g_sleeps.size(), 1u) << "frame " << frame;
        EXPECT_GE(g_sleeps[0], 23u);
        EXPECT_LE(g_sleeps[0], 24u);
        // The injected sleep does not move the clock, so the slept time is added by hand. Without
        // it the frames would fall further behind the schedule than the wall clock they stand for.
        g_now += g_sleeps[0];
        EXPECT_EQ(app_.GetFrameTime(), 33) << "the game's step stays the stepped clock's";
    }
    // Thirty frames after the first: a second on the wall clock, the last sleep rounded up.
    EXPECT_GE(g_now - start, 1000u);
    EXPECT_LE(g_now - start, 1001u);
    // A frame that took 80 ms starts when it can; the one after it gets a whole step again.
    g_now += 80;
    g_sleeps.clear();
    // The next frame was due about 33 ms after the last one and starts after 80, so there is
    // nothing to sleep. The schedule then starts over from this late frame.
    app_.OneFrame();
    EXPECT_TRUE(g_sleeps.empty());
    g_now += 10;
    app_.OneFrame();
    ASSERT_EQ(g_sleeps.size(), 1u);
    // The new step is due 33.3 ms after the late frame and 10 ms are used, which leaves 23.3,
    // rounded up to 24. A schedule kept from before the stall would already be overdue here and
    // would give no sleep.
    EXPECT_EQ(g_sleeps[0], 24u) << "33.3 ms from the late frame's start, not caught up";
    // Without a cap a stepped frame does not sleep.
    GetFrameTweaks().frameRateCap = 0;
    g_sleeps.clear();
    g_now += 1;
    app_.OneFrame();
    EXPECT_TRUE(g_sleeps.empty());
    Application::SetSteppedClock(0);
}

TEST_F(AppFrame, DrawsSkipsPausesAndPulses) {
    Recorder recorder("update");
    app_.AddUpdatable(&recorder);
    // A state that switches the stack in its first update: that frame is not drawn, the next is.
    class Next : public GameState {
    public:
        const RttiRecord& GetRtti() const override { return StateBaseRtti(); }
    };
    // This state replaces itself while the update pass is running, so the frame that started with
    // it ends with another state on the stack.
    class Switching : public GameState {
    public:
        const RttiRecord& GetRtti() const override { return StateBaseRtti(); }
        void Update(StateMachine& m) override { m.SwitchState(new Next); }
    };
    StateMachine::GetInstance()->SwitchState(new Switching);
    app_.OneFrame();
    // The switch happened during the first frame's update, so that frame must end without a draw.
    // The second frame finds the stack settled and is counted.
    EXPECT_EQ(app_.GetDrawnFrameCount(), 0);
    app_.OneFrame();
    EXPECT_EQ(app_.GetDrawnFrameCount(), 1);

    // Skipping frames: no update, no draw.
    Application::SetSkipFrames(true);
    // Time is moved on as well, so an update that did slip through would have a real step to log.
    g_log.clear();
    g_now += 500;
    app_.OneFrame();
    Application::SetSkipFrames(false);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(app_.GetDrawnFrameCount(), 1);

    // The social screens stop the frame; the first frame after them resumes the sound.
    SoundManager::GetInstance()->pauseAll();
    kzliveViewController::sharedSingleton()->reset();
    kzliveViewControllerIPad::sharedSingleton()->reset();
    // Both controllers are held open before they are started, so that they are still up when the
    // next frame looks at them. The reset further down lets go of both.
    kzliveViewController::sharedSingleton()->setHoldOpen(true);
    kzliveViewControllerIPad::sharedSingleton()->setHoldOpen(true);
    kzliveViewController::sharedSingleton()->startKZLIVE(0, nullptr, nullptr);
    kzliveViewControllerIPad::sharedSingleton()->startKZLIVE(0, nullptr, nullptr, 0);
    app_.OneFrame();
    EXPECT_TRUE(g_log.empty());
    // The stopped frame must not touch the sound. The resume belongs to the first frame after the
    // screens have gone.
    EXPECT_TRUE(SoundManager::GetInstance()->IsAllPaused());
    kzliveViewController::sharedSingleton()->reset();
    kzliveViewControllerIPad::sharedSingleton()->reset();
    g_now += 16;
    app_.OneFrame();
    EXPECT_FALSE(SoundManager::GetInstance()->IsAllPaused());
    // The frame that resumes the sound is also a normal one again: it runs exactly one update.
    EXPECT_EQ(g_log.size(), 1u);

    // The settings-changed request is a pulse of one frame.
    Application::RequestSettingsChange();
    g_log.clear();
    app_.OneFrame();
    app_.OneFrame();
    // The clock does not move between these frames, so both steps are 0. The first frame turns the
    // request into the pulse, and the second no longer sees it.
    EXPECT_EQ(g_log, (std::vector<std::string>{"update 0 pulse", "update 0"}));
    EXPECT_FALSE(Application::IsSettingsChangeRequested());
}

// The objects shutdown lets go of record when they go.
class GoneAccelerometer : public AccelerometerHandler {
public:
    explicit GoneAccelerometer(kzf::InputManager* input) : AccelerometerHandler(input) {}
    ~GoneAccelerometer() override { g_log.push_back("~accelerometer"); }
};
class GoneTouchTracker : public TouchTracker {
public:
    ~GoneTouchTracker() override { g_log.push_back("~touch"); }
};
// Each case shuts the same application down after setting its state up again. The states on the
// stack act as witnesses: at their exit they log which steps have already been done, which pins
// the order and not just the final result.
TEST_F(AppFrame, ShutdownRunsItsStepsInOrder) {
    // The last field says whether the save file is expected. The preferences file is expected in
    // all the cases, even with saving off.
    struct Case {
        const char* what;
        bool saving;
        bool mainMenuOverCity;
        int32_t missionState;
        bool progressWritten;
    };
    // Progress is written in the first case only. The other three each change one condition from
    // it: saving switched off, the main menu lying over the city, or the mission state being 5
    // where the others have 2.
    const Case cases[] = {
        {"playing", true, false, 2, true},
        {"saving off", false, false, 2, false},
        {"the main menu over the city", true, true, 2, false},
        {"mission state 5", true, false, 5, false},
    };
    auto exists = [this](const std::string& name) {
        struct stat st;
        return stat((app_.documents() + "/" + name).c_str(), &st) == 0;
    };
    // Each state leaving the stack sees what the steps before it did (files written, music and
    // sound pack gone, achievements' tables freed) and what the steps after it have not done.
    class Exiting : public GameState {
    public:
        // The callback is run at the moment of the exit, not when the state is made, so it
        // describes the application in the middle of its shutdown.
        explicit Exiting(std::function<std::string()> look) : look_(std::move(look)) {}
        const RttiRecord& GetRtti() const override { return StateBaseRtti(); }
        void Exit(StateMachine&) override { g_log.push_back("exit " + look_()); }

    private:
        std::function<std::string()> look_;
    };
    // The null driver renders nothing, so a real scene manager can be built without a device. Its
    // reference count then shows whether the application let go of it.
    quarra::RefPtr<quarra::IVideoDriver> driver = quarra::createNullDriver(nullptr);
    quarra::RefPtr<quarra::CSceneManager> sceneManager(
        new quarra::CSceneManager(driver.get(), nullptr, nullptr, nullptr, nullptr, nullptr));
    // An animation library in the three slots; this handle keeps its file.
    const std::string libraryPath = app_.data() + "/library.bdae";
    ASSERT_TRUE(animlib::saveLibrary(animlib::makeCharacterLibrary(0), libraryPath));
    const quarra::CColladaDatabase library(libraryPath.c_str());
    ASSERT_TRUE(library.isLoaded());
    // The count while only this test's own handle and loading hold the file. Filling the three
    // shared slots must add 3 to it, and the shutdown must bring it back to this number.
    const int32_t libraryRefs = library.getFile()->getReferenceCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink((app_.documents() + "/" + GetSaveFileName()).c_str());
        ::unlink((app_.documents() + "/" + GetPreferencesFileName()).c_str());
        // The files of the case before were removed just above, so a file found during this
        // shutdown was written by it.
        SetDataSaveEnabled(c.saving);
        GetStateStackFlags().mainMenuOverCity = c.mainMenuOverCity;
        StoryManager::GetInstance()->GetMission()->state = c.missionState;
        SoundManager::GetInstance()->PlayMenuMusic();
        SoundManager::GetInstance()->LoadSoundPack("sfx.pak");
        app_.SetMusicStarted(true);
        // The table is filled so that the statistic count is not zero. A "-" in its place at exit
        // then shows that the shutdown freed it, and not that it was empty from the start.
        Achievements::GetInstance()->statistics.assign(84, Statistic());
        // Both objects pass to the application, which deletes them in the shutdown. They are also
        // put in the update list, so deleting them has to take them out of it, or the list would
        // keep dangling pointers.
        auto* accelerometer = new GoneAccelerometer(&app_.GetInputManager());
        auto* touch = new GoneTouchTracker;
        app_.SetAccelerometerHandler(accelerometer);
        app_.SetTouchTracker(touch);
        app_.AddUpdatable(accelerometer);
        app_.AddUpdatable(touch);
        app_.SetGameSceneManager(sceneManager.get());
        // Read after the scene manager was handed over, so the count includes the application's
        // reference. The shutdown must lower it by exactly 1.
        const int32_t sceneManagerRefs = sceneManager->getReferenceCount();
        for (int i = 0; i < SceneAnimationSet::kSharedTemplateCount; ++i) SceneAnimationSet::SetLibrary(i, library);
        EXPECT_EQ(library.getFile()->getReferenceCount(), libraryRefs + 3);
        // One letter per resource in a fixed place, "-" for one that is gone: preferences file,
        // save file, menu music, sound pack, achievement statistics, story mission, text manager.
        // Before a shutdown everything but the two files would read as a letter.
        auto look = [&, c] {
            std::string seen;
            seen += exists(GetPreferencesFileName()) ? "P" : "-";
            seen += exists(GetSaveFileName()) ? "S" : "-";
            seen += SoundManager::GetInstance()->IsMenuMusicPlaying() ? "M" : "-";
            seen += SoundManager::GetInstance()->GetLoadedSoundPack().empty() ? "-" : "K";
            seen += Achievements::GetInstance()->GetStatisticCount() ? "A" : "-";
            seen += StoryManager::GetInstance()->GetMission() ? "T" : "-";
            seen += app_.GetTextManager() ? "X" : "-";
            return seen;
        };
        StateMachine::GetInstance()->SwitchState(new Exiting(look));
        // A second state on the stack shows that every state gets its exit and that both see the
        // same point of the shutdown, since the two log lines must be equal.
        StateMachine::GetInstance()->PushState(new Exiting(look));
        const int32_t logSaves = TrackingLog::GetInstance()->SaveCount();
        g_log.clear();
        app_.Shutdown();
        // In the first case this is "exit PS---T-": both files are written, music, sound pack,
        // statistics and text manager are gone, and the story's mission is still there. In the
        // others the S becomes a dash.
        const std::string exit = std::string("exit P") + (c.progressWritten ? "S" : "-") + "---T-";
        // The input objects go after the states, the accelerometer before the touch tracker. A
        // state may therefore still use them in its exit.
        EXPECT_EQ(g_log, (std::vector<std::string>{exit, exit, "~accelerometer", "~touch"}));
        // The tracking log is saved once per shutdown, whether or not the case writes progress.
        // The count runs on over the cases, so only the difference is compared.
        EXPECT_EQ(TrackingLog::GetInstance()->SaveCount(), logSaves + 1);
        EXPECT_EQ(StateMachine::GetInstance()->StateCount(), 0u);
        EXPECT_EQ(StoryManager::GetInstance()->GetMission()->GetState(), kMissionNone) << "the story is reset";
        EXPECT_EQ(app_.GetTextManager(), nullptr);
        EXPECT_EQ(app_.GetAccelerometerHandler(), nullptr);
        EXPECT_EQ(app_.GetOwnedTouchTracker(), nullptr);
        EXPECT_TRUE(app_.GetUpdatables().empty()) << "the deleted input objects left the list";
        EXPECT_EQ(Application::GetGameSceneManager(), nullptr);
        // The test's own pointer keeps the scene manager alive, so the same one serves the next
        // case.
        EXPECT_EQ(sceneManager->getReferenceCount(), sceneManagerRefs - 1);
        for (int i = 0; i < SceneAnimationSet::kSharedTemplateCount; ++i)
            EXPECT_EQ(SceneAnimationSet::GetLibrary(i), nullptr) << "the animation libraries are let go";
        EXPECT_EQ(library.getFile()->getReferenceCount(), libraryRefs);
        // A second shutdown (the destructor after it) has nothing left to let go of.
        g_log.clear();
        app_.Shutdown();
        EXPECT_TRUE(g_log.empty());
    }
    // The switch is shared with the other tests and is left off for them.
    SetDataSaveEnabled(false);
}

// --- drawing phases, debug digits, orientation, accessors ----------------------------------------

class RecordingProfiler : public kzf::Profiler {
public:
    // The object is the active profiler for exactly as long as it lives. Made as a local in a
    // test, it stops recording before the fixture's application is torn down.
    RecordingProfiler() { kzf::setProfiler(this); }
    ~RecordingProfiler() override { kzf::setProfiler(nullptr); }
    void Begin(const kzf::ProfilerScopeRecord& scope) override { names.push_back(scope.name ? scope.name : "?"); }
    void End() override { ++ends; }
    // Hands out the scope names recorded so far and leaves the list empty, so each call covers
    // what happened since the last one. The count of ended scopes is not reset with it.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(names);
        return out;
    }
    std::vector<std::string> names;
    int ends = 0;
};

// It reports the type record of GS3DStuff, which is what makes the application treat it as being
// in play. The draw, orientation and overlay checks depend on that record, not on this class.
class InGame : public GameState {
public:
    const RttiRecord& GetRtti() const override { return GS3DStuffRtti(); }
    void DrawScene(StateMachine&) override { g_log.push_back("state.scene"); }
    void Draw2D(StateMachine&) override { g_log.push_back("state"); }
};

// The order of a draw pass is read from the profiler scopes it opens. Each case changes one switch
// and lists the scopes and the draws that must remain, so a phase that moves, goes missing or runs
// twice is noticed.
TEST_F(AppFrame, DrawPhasesFollowTheScreensAndMenus) {
    using Strings = std::vector<std::string>;
    struct Case {
        const char* what;
        std::function<void()> set;
        Strings phases;
        Strings drawn;
    };
    FlashMenuBridge* menus = FlashMenuBridge::GetInstance();
    ScriptManager* scripts = ScriptManager::GetInstance();
    // Scopes that open and close the frame in all the cases below. Only what lies between them
    // changes.
    const Strings head{"DrawAll", "prepare", "beginScene", "SceneManagerUpdate"};
    const Strings tail{"endScene", "swapBuffers", "present"};
    auto join = [](std::initializer_list<Strings> parts) {
        Strings all;
        for (const Strings& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const Strings twoD{"Draw2d", "debug console", "drawable", "rest"};
    // Hiding the world, by the script's switch or by a full fade of 255, takes away the scene list
    // and keeps the 2D pass. A full-screen menu does more: it also drops the 2D drawables and the
    // state's own drawing, though the 2D pass is still opened. Turning 2D off leaves the scene
    // alone. A pending menu action adds the scene manager's own draw before the scene list.
    const Case cases[] = {
        {"a plain frame", [] {}, join({head, {"DrawableSceneList"}, twoD, tail}),
         {"state.scene", "1", "3", "5", "state"}},
        {"a menu action pending: the scene manager draws", [] { Application::SetPendingMenuAction(1); },
         join({head, {"SceneManagerDrawAll", "DrawableSceneList"}, twoD, tail}), {"state.scene", "1", "3", "5", "state"}},
        {"the in-game menu open", [menus] { menus->inGameMenuOpen = true; }, join({head, {"DrawableSceneList"}, twoD, tail}),
         {"state.scene", "1", "3", "5", "state"}},
        {"a full-screen menu", [] { NativeMenuMgr::GetInstance()->fullScreenMenu = true; }, join({head, {"Draw2d", "debug console"}, tail}), {}},
        {"the world not drawn", [scripts] { scripts->worldDrawOff = true; }, join({head, twoD, tail}),
         {"1", "3", "5", "state"}},
        {"the screen faded out", [scripts] { scripts->screenFade = 255; }, join({head, twoD, tail}), {"1", "3", "5", "state"}},
        {"2D drawing off", [] { GetFrameTweaks().draw2D = false; }, join({head, {"DrawableSceneList"}, tail}), {"state.scene"}},
        {"debug numbers", [] {
             // The digits are drawn with the sprite font, so the case provides the font along with
             // the switch. Their scope comes after the whole 2D pass.
             GetFrameTweaks().debugNumbers = true;
             HudSprites::GetInstance()->hasSpriteFont = true;
         },
         join({head, {"DrawableSceneList"}, twoD, {"dbg sprite"}, tail}), {"state.scene", "1", "3", "5", "state"}},
    };
    Order five(5, "5"), one(1, "1"), three(3, "3"), hidden(2, "hidden", 0);
    for (Drawable* d : std::vector<Drawable*>{&five, &one, &three, &hidden}) app_.AddDrawable(d);
    // The state machine itself is a scene drawable and passes the call on to the state on top,
    // which is where "state.scene" comes from.
    app_.AddSceneDrawable(StateMachine::GetInstance());
    StateMachine::GetInstance()->SwitchState(new InGame);
    RecordingProfiler profiler;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // These switches live in singletons, so each case starts from the defaults and then
        // applies its own change. The recorder and the log are emptied only after that, so nothing
        // the setup does is counted.
        menus->Reset();
        NativeMenuMgr::GetInstance()->fullScreenMenu = false;
        scripts->worldDrawOff = false;
        scripts->screenFade = 0;
        GetFrameTweaks() = FrameTweaks();
        HudSprites::GetInstance()->hasSpriteFont = false;
        Application::SetPendingMenuAction(0);
        c.set();
        profiler.Take();
        profiler.ends = 0;
        g_log.clear();
        app_.DrawAll();
        EXPECT_EQ(profiler.Take(), c.phases);
        // A scope left open would not show in the names, so the number of ends is compared as
        // well.
        EXPECT_EQ(profiler.ends, int(c.phases.size())) << "every scope closes";
        EXPECT_EQ(g_log, c.drawn);
    }
    // The fixture does not reset these singletons, so the test does it, for the checks below and
    // for later tests.
    menus->Reset();
    scripts->worldDrawOff = false;
    scripts->screenFade = 0;
    Application::SetPendingMenuAction(0);
    HudSprites::GetInstance()->hasSpriteFont = false;

    // The in-game state on top of a drawn scene gets the developer overlay and its line batch.
    const int32_t overlays = GetPhysicsDebugDrawCount(), flushes = DebugDraw::GetFlushCount();
    app_.DrawAll();
    EXPECT_EQ(GetPhysicsDebugDrawCount(), overlays + 1);
    EXPECT_EQ(DebugDraw::GetFlushCount(), flushes + 1);
    scripts->worldDrawOff = true;
    app_.DrawAll();
    scripts->worldDrawOff = false;
    EXPECT_EQ(GetPhysicsDebugDrawCount(), overlays + 1) << "not over a scene that was not drawn";
    // A scene that is not ready draws nothing at all.
    class NotReady : public GameState {
    public:
        const RttiRecord& GetRtti() const override { return StateBaseRtti(); }
        int IsSceneReady() override { return 0; }
    };
    StateMachine::GetInstance()->SwitchState(new NotReady);
    profiler.Take();
    g_log.clear();
    app_.DrawAll();
    // Just the outer scope opens. Not even the prepare and swap phases run for a scene that is not
    // ready.
    EXPECT_EQ(profiler.Take(), Strings{"DrawAll"});
    EXPECT_TRUE(g_log.empty());
}

TEST_F(AppFrame, DebugDigitsUseTheDigitFramesAndPlacements) {
    HudSprites* hud = HudSprites::GetInstance();
    // With a frame of 10 by 16 every position below can be worked out: each character moves on by
    // 10, and the margin to the screen's edge is 4.
    hud->frameWidth = 10;
    hud->frameHeight = 16;
    // Calls recorded before this point are thrown away, so that the comparison below holds the
    // digits only.
    TakeStandInCalls();
    // The text is "1.50". A digit d uses frame 65 + d, so 1, 5 and 0 give 66, 70 and 65, and the
    // point uses frame 75. Placement -1, -1 starts at the left and top margins, 4,4.
    app_.DebugDigits("%.02f", 1.5, -1, -1);
    EXPECT_EQ(TakeStandInCalls(), (std::vector<std::string>{"hud frame 66 4,4", "hud frame 75 14,4", "hud frame 70 24,4",
                                                            "hud frame 65 34,4"}));
    // No render target here: right and bottom placements count from 0.
    app_.DebugDigits("%02d", 7, 1, 1);
    // The text is "07", two characters of 10, so a right placement starts at 0 - 20 - 4 = -24. The
    // height of 16 and the margin put the row at 0 - 16 - 4 = -20.
    EXPECT_EQ(TakeStandInCalls(), (std::vector<std::string>{"hud frame 65 -24,-20", "hud frame 72 -14,-20"}));
}

TEST_F(AppFrame, OrientationFollowsTheModeAndTheDevice) {
    // The event is the orientation the device reports, and the expected code is what the screen
    // ends with. Reported 4 gives code 3 and reported 8 gives code 1.
    struct Case {
        const char* what;
        int32_t mode;
        const char* model;
        bool inGamePlay;
        int32_t event;
        int32_t expectedCode;
    };
    const Case cases[] = {
        {"fixed orientation 4 ignores the device", 0, "iPhone 4", false, 8, 3},
        {"following the device", 1, "iPhone 4", false, 8, 1},
        {"a phone during play keeps its orientation", 1, "iPhone 4", true, 8, 3},
        {"a tablet during play turns", 1, "iPad 3", true, 8, 1},
        {"fixed orientation 8", 2, "iPhone 4", false, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stack is emptied first, because a phone in play would refuse the turn back to the
        // starting orientation.
        StateMachine::GetInstance()->Clear();
        Application::SetDeviceModelName(c.model);
        app_.SetOrientation(4);
        app_.SetOrientationMode(1);
        app_.OneFrame();
        // Every case has to begin at code 3. Otherwise a case that expects no change could pass or
        // fail because of the one before it.
        ASSERT_EQ(GetScreenOrientation(), 3);
        app_.SetOrientationMode(c.mode);
        // The state in play goes on the stack after the starting frame and before the new event,
        // since it is the event during play that a phone ignores and a tablet follows.
        if (c.inGamePlay) StateMachine::GetInstance()->SwitchState(new InGame);
        app_.SetOrientation(c.event);
        // Setting an orientation takes effect with the next frame, so a frame runs before the code
        // is read.
        app_.OneFrame();
        EXPECT_EQ(GetScreenOrientation(), c.expectedCode);
        EXPECT_EQ(Application::IsScreenRotated90(), c.expectedCode == 1);
        EXPECT_EQ(Application::GetOrientationMode(), c.mode);
    }
    // Orientation is static state. The frame is needed to apply the restored value, and the model
    // name is dropped last.
    StateMachine::GetInstance()->Clear();
    app_.SetOrientationMode(1);
    app_.SetOrientation(4);
    app_.OneFrame();
    Application::SetDeviceModelName(nullptr);
}

TEST_F(AppFrame, AccessorsProfilingAndSceneLoading) {
    float sx = 0, sy = 0;
    Application::GetScreenScale(sx, sy);
    EXPECT_EQ(sx, 1.0f);
    EXPECT_EQ(sy, 1.0f);
    app_.SetSecondScreen(true, 1000, 800);
    int32_t mx = 0, my = 0;
    Application::GetSecondScreenMargins(mx, my);
    // The margin is a fortieth of each side: 1000 / 40 = 25 and 800 / 40 = 20.
    EXPECT_EQ(mx, 25);
    EXPECT_EQ(my, 20);
    EXPECT_FALSE(Application::HasSecondScreen()) << "no target before a frame made one";
    app_.SetSecondScreen(false, 0, 0);
    EXPECT_FALSE(Application::IsReducedScaleTablet()) << "a PC is no tablet";
    Application::SetPendingMenuAction(3);
    EXPECT_EQ(Application::GetPendingMenuAction(), 3);
    Application::SetPendingMenuAction(0);

    RecordingProfiler profiler;
    app_.ProfileBegin("read");
    app_.ProfileEnd();
    EXPECT_EQ(profiler.Take(), std::vector<std::string>{"read"});
    EXPECT_EQ(profiler.ends, 1);
    {
        gametest::LogCapture log;
        { Application::ScopedTimer timer("loading"); }
        // The timer logs when its scope ends, which is why it has a block of its own inside the
        // capture. The duration varies from run to run, so only the text around it is compared.
        EXPECT_TRUE(log.contains("loading took ")) << log.text();
        EXPECT_TRUE(log.contains(" ms")) << log.text();
    }

    // Only scene files are opened; a missing one gives no node either.
    const std::string plain = app_.data() + "/scene.dae";
    // The file exists but is not a scene file, which separates this case from the missing files
    // below.
    ASSERT_TRUE(kztest::writeFile(plain, std::string("not a scene")));
    EXPECT_EQ(Application::LoadScene(plain.c_str(), true).get(), nullptr);
    EXPECT_EQ(profiler.Take(), std::vector<std::string>{"db"}) << "no construction without a database";
    EXPECT_EQ(Application::LoadSceneNode((app_.data() + "/missing.bdae").c_str()).get(), nullptr);
    EXPECT_EQ(Application::LoadSceneWithAnimations((app_.data() + "/missing.bdae").c_str(), "root").get(), nullptr);
}

// Scene files written by the scene file writer: a node "n" in a visual scene, with or
// without an animation of it.
std::string WriteSceneFile(const std::string& path, bool animated) {
    scenefile::CSceneFileWriter w;
    // The builder fills the writer it is given, so the writer is declared first and outlives it.
    scenefile::CColladaFileBuilder b(w);
    b.setVersion("0,0,0,826");
    scenefile::SNodeDesc n;
    n.Id = n.Name = "n";
    b.addVisualScene("v", "v", {n});
    // The instance refers to the visual scene by its id with a leading "#", so this name has to
    // stay in step with the "v" above.
    b.addSceneInstance(6, "#v");
    if (animated) {
        scenefile::SAnimationDesc a;
        a.Name = "move";
        // One empty sampler for the one channel. The channel finds its node by name, so the target
        // has to match the node "n" made above.
        a.Samplers.push_back({});
        scenefile::SChannelDesc channel;
        channel.TargetName = "n";
        channel.Type = 1;
        a.Channels.push_back(channel);
        b.addAnimation(a);
    }
    // The builder must be finished before the writer turns its contents into a file.
    b.finish();
    scenefile::SSceneFile file;
    std::string error;
    // These are checks that go on after a failure, since the stopping kind cannot be used in a
    // function that returns a value. A caller gets the path even if writing failed.
    EXPECT_TRUE(w.build(file, &error)) << error;
    EXPECT_TRUE(file.save(path)) << path;
    return path;
}

TEST_F(AppFrame, WrittenSceneFilesLoad) {
    const std::string animated = WriteSceneFile(app_.data() + "/animated.bdae", true);
    const std::string still = WriteSceneFile(app_.data() + "/still.bdae", false);
    // A way of loading and the file it loads. The file is kept as a pointer to its path, because
    // the root node's id is compared with that path.
    struct Case {
        const char* what;
        std::function<quarra::RefPtr<quarra::ISceneNode>()> load;
        const std::string* file;
    };
    // The engine's default scene factory makes the root of the scene (named after the file);
    // the animator set and the nodes come with the factories that build them.
    const Case cases[] = {
        {"the whole scene, no animations", [&] { return Application::LoadScene(animated.c_str(), false); }, &animated},
        {"the whole scene with its animator set", [&] { return Application::LoadScene(animated.c_str(), true); }, &animated},
        {"LoadSceneNode", [&] { return Application::LoadSceneNode(still.c_str()); }, &still},
        {"a node's tree", [&] { return Application::LoadSceneWithAnimations(animated.c_str(), "n"); }, &animated},
    };
    RecordingProfiler profiler;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        profiler.Take();
        quarra::RefPtr<quarra::ISceneNode> node = c.load();
        // The load must give a node before its id is read, so a failure stops the test here.
        ASSERT_TRUE(node);
        EXPECT_STREQ(node->getUID(), c.file->c_str());
        EXPECT_EQ(profiler.Take(), (std::vector<std::string>{"db", "construct"}));
    }
    // The file itself is valid and has a node "n", so this null is due to the name alone.
    EXPECT_FALSE(Application::LoadSceneWithAnimations(animated.c_str(), "absent")) << "no such node";
}

struct CountingUserInfoSender : UserInfoSender {
    void SendUserInfo() override { ++sent; }
    int sent = 0;
};

TEST_F(AppFrame, TheFramePublishesItsCountersAndSendsTheUserInfoOnce) {
    // The batching counters after the frame, the cached scene files' bytes before it.
    SegmentExt::gNumInst = 7;
    SegmentExt::gNum = 2;
    SegmentExt::gNumGroup = 3;
    SegmentExt::gNumGroupLod = 4;
    const std::string path = WriteSceneFile(app_.data() + "/cached.bdae", false);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    {
        quarra::CColladaDatabase held(path.c_str());
        ASSERT_TRUE(held.isLoaded());
        // The handle keeps the scene file in the cache during this frame. It is let go at the end
        // of the block, but the published value stands until the next frame publishes again.
        app_.Update();
    }
    auto counter = [](const char* name) {
        // A value that no counter here should have, so a missing counter also fails the comparison
        // of its value.
        int32_t value = -1;
        EXPECT_TRUE(kzf::PerfCounters::GetInstance()->Get(name, &value)) << name;
        return value;
    };
    // With a single file cached, the total equals the file's size on disk.
    EXPECT_EQ(counter("totalBdaeSize"), int32_t(st.st_size));
    EXPECT_EQ(counter("seg.gNumInst"), 7);
    EXPECT_EQ(counter("seg.gNum"), 2);
    EXPECT_EQ(counter("seg.gNumGroup"), 3);
    EXPECT_EQ(counter("seg.gNumGroupLod"), 4);
    EXPECT_EQ(counter("seg.total"), 9);
    app_.Update();
    EXPECT_EQ(counter("totalBdaeSize"), 0) << "the file left the cache with its last handle";
    SegmentExt::gNumInst = SegmentExt::gNum = SegmentExt::gNumGroup = SegmentExt::gNumGroupLod = 0;

    // A notification token: the user information goes out when the network is reachable;
    // either way the request is used up.
    CountingUserInfoSender sender;
    Senders::SetUserInfoSender(&sender);
    std::atomic<bool>& request = GetGameDelegateFlags().userInfoRequest;
    for (bool reachable : {false, true}) {
        SCOPED_TRACE(reachable ? "reachable" : "unreachable");
        // The plus turns each lambda into a plain function pointer. Without it the two sides of
        // the conditional would have different types.
        SetNetworkReachableQuery(reachable ? +[] { return true; } : +[] { return false; });
        sender.sent = 0;
        request = true;
        app_.OneFrame();
        // The second frame shows that the request is used up by the first. A request that stayed
        // set would send twice when the network is reachable.
        app_.OneFrame();
        EXPECT_EQ(sender.sent, reachable ? 1 : 0);
        EXPECT_FALSE(request.load());
    }
    // Even while the frames only dispatch events.
    request = true;
    Application::SetSkipFrames(true);
    app_.OneFrame();
    Application::SetSkipFrames(false);
    // The last pass of the loop left the count at 1 and the network reachable, so this frame's
    // sending makes it 2.
    EXPECT_EQ(sender.sent, 2);
    SetNetworkReachableQuery(nullptr);
    // The sender is a local object, so the registration is taken back before it goes.
    Senders::SetUserInfoSender(nullptr);
}

TEST_F(AppFrame, TheUpdatePassClearsTheVehicleRecordOnlyWithBothPlayerFlags) {
    struct Case {
        bool seated;
        uint32_t flags;
        bool cleared;
    };
    // Clearing needs a vehicle and both bits, 0x100 and 0x800000. Either bit alone is not enough,
    // and a further bit such as 0x1 does not get in the way.
    const Case cases[] = {
        {true, 0x100 | 0x800000, true},
        {true, 0x100 | 0x800000 | 0x1, true},
        {true, 0x100, false},
        {true, 0x800000, false},
        {false, 0x100 | 0x800000, false},
    };
    // The smallest vehicle that can be made: the overrides do nothing, so the position record
    // changes only through the update pass.
    struct Car : Vehicle {
        Car() : Vehicle(false) {}
        const char* GetExplodeAnimFile() const override { return ""; }
        void Simulate(float) override {}
        void ApplyImpulseAt(const quarra::vector3d&, float) override {}
    } car;
    {
        // Before a player exists nothing is cleared.
        car.m_recordedPosition[0] = 5.0f;
        app_.UpdateAll(16);
        EXPECT_EQ(car.m_recordedPosition[0], 5.0f);
    }
    // Made only now, so that the check above runs without a player. The update pass finds it by
    // itself; it is not handed over anywhere.
    Player player(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.seated << " 0x" << std::hex << c.flags);
        player.m_currentVehicle = c.seated ? &car : nullptr;
        player.m_stateFlags = c.flags;
        car.m_recordedPosition[0] = 5.0f;
        car.m_recordedPosition[1] = 6.0f;
        app_.UpdateAll(16);
        EXPECT_EQ(car.m_recordedPosition[0], c.cleared ? 0.0f : 5.0f);
        // Only the first component is cleared. The second keeps its 6, so a change that wipes the
        // whole position would fail here.
        EXPECT_EQ(car.m_recordedPosition[1], 6.0f);
    }
    player.m_currentVehicle = nullptr;
}

class AppInput : public AppFrame {
protected:
    // Puts a keyboard event in the queue with the library's key number, not a character code.
    // Nothing reacts until the next frame polls the queue.
    void key(int32_t index, bool down) {
        kzf::KeyEvent e;
        e.type = uint16_t(down ? kzf::IET_KEY_PRESSED : kzf::IET_KEY_RELEASED);
        e.device = app_.GetInputManager().GetKeyboard();
        e.key = index;
        app_.GetEventManager().QueueEvent(e);
    }
    void shift(bool down) { key(kzf::kKeyLeftShift, down); }
};

TEST_F(AppInput, PollInputKeysAndMenus) {
    // One key or mouse button in a prepared situation. The wanted level and the list of menu calls
    // are compared in every case, so an action that also touched them would be caught. The
    // optional check covers the rest.
    struct Case {
        const char* what;
        std::function<void()> set;
        int32_t device;   // 0 keyboard (the game's character code), 1 mouse
        int32_t index;
        // For actions that happen when the key comes up. The press then gets a frame of its own
        // before the release is sent.
        bool onRelease;
        int32_t wanted;
        std::vector<std::string> calls;
        std::function<void()> check;
    };
    FlashMenuBridge* menus = FlashMenuBridge::GetInstance();
    ScriptManager* scripts = ScriptManager::GetInstance();
    PlayerStandIn* player = Player::GetInstance();
    // The developer jump's world: the player character, a checkpoint, a car to steal or to sit
    // in, and the story race's next marker.
    class Jumper : public Character {
    public:
        // The node and the active flag are given here because the positions set below and the jump
        // both work on a live character with a place in the world.
        Jumper() : Character(false) {
            sceneNode = new quarra::CEmptySceneNode(-1);
            flags |= kFlagActive;
        }
        // Notes the vehicle and does not seat the character, so a check can tell that the jump
        // asked for it and with which vehicle.
        void putInVehicle(Vehicle* vehicle, bool) override { into = vehicle; }
        Vehicle* into = nullptr;
    };
    class Car : public Vehicle {
    public:
        Car() : Vehicle(false) {
            sceneNode = new quarra::CEmptySceneNode(-1);
            flags |= kFlagActive;
        }
        const char* GetExplodeAnimFile() const override { return ""; }
        void Simulate(float) override {}
        void ApplyImpulseAt(const quarra::vector3d&, float) override {}
    };
    Jumper hero;
    Car car;
    LevelObject checkpoint(false), marker(false);
    for (LevelObject* o : {&checkpoint, &marker}) o->sceneNode = new quarra::CEmptySceneNode(-1);
    // The targets lie at different places, away from where the player and the car are put, so an
    // equal position afterwards can only come from the jump.
    checkpoint.SetPosition(quarra::vector3d(7, 0, 0));
    marker.SetPosition(quarra::vector3d(0, 0, -3));
    // A walking target to begin with. A jump on foot must clear it, while a jump in the car leaves
    // it as it is, which the checks tell apart by this pointer.
    LevelObject elsewhere(false);
    // The player placed away from everything, on foot or seated in the car.
    auto place = [&](bool seated) {
        hero.SetPosition(quarra::vector3d(100, 100, 0));
        car.SetPosition(quarra::vector3d(200, 100, 0));
        // The vehicle and the seated flag are set together, so that both ways of asking whether
        // the player sits in a car agree.
        hero.m_currentVehicle = seated ? &car : nullptr;
        hero.m_stateFlags = seated ? Character::kStateSeated : 0;
        hero.into = nullptr;
        hero.setMoveTarget(&elsewhere);
        SetPlayerObject(&hero);
    };
    // A running story script waiting with the command of that id on the object.
    auto waiting = [scripts](int32_t commandId, LevelObject* subject) {
        // The jump takes its target from a story script that is running and standing at a waiting
        // command. The script gets a single held command, its id is replaced, and index 0 makes it
        // the current one.
        Script* wait = scripttest::AddHeldScript("Wait");
        scripttest::HeldBy(wait)->id = commandId;
        wait->state = kScriptRunning;
        wait->current = 0;
        wait->subject = subject;
    };
    // The key numbers are character codes: 121 is y, 122 is z, 120 is x, 118 is v and 117 is u,
    // with 91 standing for the back key.
    const Case cases[] = {
        {"wanted level up", [] { SetWantedLevel(2); }, 0, 121, false, 3, {}, nullptr},
        {"wanted level up stops at 5", [] { SetWantedLevel(5); }, 0, 121, false, 5, {}, nullptr},
        {"wanted level down", [] { SetWantedLevel(1); }, 0, 122, false, 0, {}, nullptr},
        {"wanted level down stops at 0", [] { SetWantedLevel(0); }, 0, 122, false, 0, {}, nullptr},
        {"shift with y is 'Y', which does nothing", [this] {
             // The level starts at 2 and must stay there, so that a shifted key taken for the
             // plain one would show as 3. Shift goes down before the letter, because the character
             // is made from both.
             SetWantedLevel(2);
             shift(true);
         },
         0, 121, false, 2, {}, nullptr},
        {"a jump onto the checkpoint on foot",
         [&] {
             place(false);
             waiting(kCmdStoryWaitCheckpoint, &checkpoint);
         },
         0, 120, false, 0, {},
         [&] {
             EXPECT_EQ(hero.GetPosition(), checkpoint.GetPosition());
             EXPECT_EQ(hero.m_moveTarget, nullptr);
             EXPECT_TRUE(IsInMapMode()) << "the streaming transition runs";
         }},
        {"a seated jump takes the car onto the checkpoint",
         [&] {
             place(true);
             waiting(kCmdStoryWaitCheckpoint, &checkpoint);
         },
         0, 120, false, 0, {},
         [&] {
             // When seated, the car is what moves. The character's own target is left alone,
             // unlike in the jump on foot.
             EXPECT_EQ(car.GetPosition(), checkpoint.GetPosition());
             EXPECT_EQ(hero.m_moveTarget, &elsewhere);
             EXPECT_TRUE(IsInMapMode());
         }},
        {"a jump into the vehicle to steal",
         [&] {
             place(false);
             waiting(217, &car);
         },
         0, 120, false, 0, {}, [&] {
             EXPECT_EQ(hero.into, &car);
             EXPECT_EQ(hero.m_moveTarget, nullptr);
             EXPECT_TRUE(IsInMapMode());
         }},
        {"a jump onto the race's marker",
         [&] {
             place(true);
             // The race keeps a pointer to a local object. The reset at the top of the loop does
             // not touch it, so the check of this case takes it back.
             StoryManager::GetInstance()->GetRace().checkpointMarker = &marker;
         },
         0, 120, false, 0, {}, [&] {
             EXPECT_EQ(car.GetPosition(), marker.GetPosition());
             EXPECT_TRUE(IsInMapMode());
             StoryManager::GetInstance()->GetRace().checkpointMarker = nullptr;
         }},
        {"on foot the race's marker is no jump",
         [&] {
             // The same marker with the player on foot: a race target counts only for a seated
             // player, so no transition may start.
             place(false);
             StoryManager::GetInstance()->GetRace().checkpointMarker = &marker;
         },
         0, 120, false, 0, {}, [&] {
             EXPECT_FALSE(IsInMapMode());
             StoryManager::GetInstance()->GetRace().checkpointMarker = nullptr;
         }},
        {"no jump: the cinematic is skipped", [scripts] { scripts->SetCinematicPlaying(true); }, 0, 120, false, 0, {},
         [scripts] { EXPECT_TRUE(scripts->IsSkippingCinematic()); }},
        {"no jump and no cinematic: nothing", [] {}, 0, 120, false, 0, {}, [] { EXPECT_FALSE(IsInMapMode()); }},
        {"restart the character's scripts", [scripts] { scripts->fadeAlpha = 200; }, 0, 118, false, 0, {},
         [scripts] { EXPECT_EQ(scripts->fadeAlpha.load(), ScriptManager::kNoFade) << "the restart drops the fade"; }},
        {"back over the city", [menus] {
             menus->hasMain = true;
             GetStateStackFlags().mainMenuOverCity = true;
         },
         0, 91, true, 0, {"menu main event release_device_btn_back"}, nullptr},
        {"back during play opens the menu", [menus] { menus->hasMain = true; }, 0, 91, true, 0, {},
         [scripts] { EXPECT_TRUE(scripttest::WasStarted(scripts->GetScriptByName("OpenInGameMenu", 0))); }},
        {"back while aiming gives the controls back", [&] {
             // A main menu is present here too, so without the aiming state this press would open
             // the in-game menu as in the case before.
             menus->hasMain = true;
             SetPlayerObject(&hero);
             CControlManager::GetInstance()->SetResting(CControlManager::kSniper);
         },
         0, 91, true, 0, {},
         [] {
             // The scope is left for the on-foot handler, with its camera.
             const CControlManager* controls = CControlManager::GetInstance();
             EXPECT_NE(controls->state, CControlManager::kStateIdle);
             EXPECT_EQ(controls->pendingType, CControlManager::kOnFoot);
             EXPECT_EQ(controls->switchCamera, 1);
         }},
        {"back in the open in-game menu", [menus, scripts] {
             menus->hasInGame = true;
             menus->inGameMenuOpen = true;
             // Set so that the check can see the back event use it up.
             menus->pendingBack = true;
             scripts->streamingWaitShown = true;
         },
         0, 91, true, 0, {"menu ingame event release_device_btn_back"}, [menus] { EXPECT_FALSE(menus->pendingBack); }},
        {"117 over the city does nothing", [menus] {
             menus->hasMain = true;
             GetStateStackFlags().mainMenuOverCity = true;
         },
         0, 117, true, 0, {}, nullptr},
        {"117 during play opens the menu", [menus] { menus->hasMain = true; }, 0, 117, true, 0, {},
         [scripts] { EXPECT_TRUE(scripttest::WasStarted(scripts->GetScriptByName("OpenInGameMenu", 0))); }},
        {"117 in the open menu closes it", [menus, scripts] {
             menus->hasMain = true;
             menus->inGameMenuOpen = true;
             scripts->streamingWaitShown = true;
         },
         0, 117, true, 0, {}, [scripts] {
             EXPECT_TRUE(scripttest::WasStarted(scripts->GetScriptByName("CloseInGameMenu", 0)));
             EXPECT_EQ(Application::GetPendingMenuAction(), 1);
         }},
        {"117 while the menu script runs", [menus, scripts] {
             menus->hasMain = true;
             menus->inGameMenuOpen = true;
             scripts->streamingWaitShown = true;
             // While the opening script is still running the menu may not be closed by the key, so
             // the closing script must not have been started.
             scripts->GetScriptByName("OpenInGameMenu", ScriptManager::kStoryScripts)->state = kScriptRunning;
         },
         0, 117, true, 0, {}, [scripts] {
             EXPECT_FALSE(scripttest::WasStarted(scripts->GetScriptByName("CloseInGameMenu", 0)));
         }},
        {"wheel up zooms the open menu's map", [menus] {
             // Button 3 is the wheel turned up and button 4 the wheel turned down. They zoom by
             // 2000 and -2000, and only while the in-game menu is open.
             menus->hasInGame = true;
             menus->inGameMenuOpen = true;
         },
         1, 3, false, 0, {"menu ingame zoom 2000"}, nullptr},
        {"wheel down", [menus] {
             menus->hasInGame = true;
             menus->inGameMenuOpen = true;
         },
         1, 4, false, 0, {"menu ingame zoom -2000"}, nullptr},
        {"the wheel without the open menu", [menus] { menus->hasInGame = true; }, 1, 3, false, 0, {}, nullptr},
    };
    auto send = [this](int32_t device, int32_t index, bool down) {
        if (device == 0) {
            // Letters are the letter keys, 91 the back key (Escape here).
            key(index == 91 ? kzf::kKeyEscape : kzf::kKeyA + (index - 'a'), down);
        } else {
            kzf::MouseEvent e;
            e.type = uint16_t(down ? kzf::IET_MOUSE_BTN_DOWN : kzf::IET_MOUSE_BTN_UP);
            e.device = app_.GetInputManager().GetMouse();
            e.button = index;
            app_.GetEventManager().QueueEvent(e);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Everything a case may change is put back before its setup runs. The two menu scripts are
        // added after the clearing, since several cases look them up by name.
        menus->Reset();
        player->Reset();
        CControlManager::GetInstance()->Reset();
        scripts->Clear();
        scripts->AddScript("OpenInGameMenu", ScriptManager::kStoryScripts);
        scripts->AddScript("CloseInGameMenu", ScriptManager::kStoryScripts);
        SetPlayerObject(nullptr);
        scripts->SetCinematicPlaying(false);
        scripts->streamingWaitShown = false;
        GetStateStackFlags() = StateStackFlags();
        SetWantedLevel(0);
        Application::SetPendingMenuAction(0);
        // The jump cases are judged by whether the transition runs, so one left over from the case
        // before would make a key that did nothing look like a jump.
        ResetStreamingTransition();
        c.set();
        send(c.device, c.index, true);
        if (c.onRelease) {
            app_.OneFrame();
            send(c.device, c.index, false);
        }
        // Calls from the setup and from the frame of the press are dropped, so the list holds just
        // the calls of the frame that is judged.
        TakeStandInCalls();
        app_.OneFrame();
        std::vector<std::string> calls;
        // Only calls that start with "menu" or "Script" are kept, and the routine update calls
        // among them are left out. Otherwise every frame's normal traffic would have to be listed
        // in each case.
        for (const std::string& call : TakeStandInCalls())
            if (call.rfind("menu", 0) == 0 || call.rfind("Script", 0) == 0)
                if (call.find(" update ") == std::string::npos) calls.push_back(call);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(GetWantedLevel(), c.wanted);
        if (c.check) c.check();
        // Keys still held are let go, shift in any case, and one more frame delivers the releases.
        // The next case then starts with nothing pressed.
        if (!c.onRelease) send(c.device, c.index, false);
        shift(false);
        app_.OneFrame();
    }
    menus->Reset();
    player->Reset();
    CControlManager::GetInstance()->Reset();
    scripts->Clear();
    // The player object points to a local character, so it is taken back before the test ends.
    SetPlayerObject(nullptr);
    // The target was declared after the character and is destroyed before it, so the character
    // must not keep pointing to it.
    hero.setMoveTarget(nullptr);
    scripts->streamingWaitShown = false;
    SetWantedLevel(0);
    Application::SetPendingMenuAction(0);
    ResetStreamingTransition();
    HudSprites::GetInstance()->screenTouchEnabled = true;
    HudSprites::GetInstance()->inputBlocked = false;
}

TEST_F(AppFrame, TheFramePageEditsTheFrameValues) {
    FrameTweak page;
    // The page sets values by name and writes straight into the shared frame tweaks, where the
    // frame reads them.
    EXPECT_TRUE(page.setInt("frameRateCap", 30));
    // A value may also come as text, and is then converted to the field's own type.
    EXPECT_TRUE(page.setValue("afterDrawSleepRate", "12.5"));
    EXPECT_TRUE(page.setBool("draw2D", false));
    EXPECT_EQ(GetFrameTweaks().frameRateCap, 30);
    EXPECT_EQ(GetFrameTweaks().afterDrawSleepRate, 12.5f);
    EXPECT_FALSE(GetFrameTweaks().draw2D);
    // Sizes outside the table and negative times are put back.
    EXPECT_TRUE(page.setInt("viewportSize", 9));
    EXPECT_TRUE(page.setInt("sleepPerFrame", -5));
    EXPECT_EQ(GetFrameTweaks().viewportSize, 0);
    EXPECT_EQ(GetFrameTweaks().sleepPerFrame, 0);
    // The switch is a request that the next frame turns into a pulse.
    EXPECT_TRUE(page.setBool("settingsChanged", true));
    EXPECT_TRUE(Application::IsSettingsChangeRequested());
    // The switch reads as off right after it was set, because it starts a request and does not
    // hold a value.
    EXPECT_FALSE(page.getBool("settingsChanged"));
    // No frame runs in this test to use the request up, so it is cleared by hand, or the next
    // test's first frame would pulse.
    Application::ClearSettingsChangeRequest();
}

} // namespace
