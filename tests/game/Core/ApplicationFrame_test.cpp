// The application's launch options, lists and frame: option tables, the drawable order, timed
// actions and updatables, and the frame time with an injected clock and sleep.
#include "Core/Application.h"
#include "Core/LaunchSettings.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Persistence/PreferencesFile.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Persistence/TrackingLog.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Social/KZLiveControllers.h"
#include "IO/Audio/SoundManager.h"
#include "StateMachine/StateMachine.h"

#include "../DeviceApplication.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

// --- launch options ------------------------------------------------------------------------------

TEST(LaunchOptions, Table) {
    struct Case {
        std::vector<const char*> args;
        std::function<void(const LaunchSettings&)> check;
    };
    const Case cases[] = {
        {{"varkon"},
         [](const LaunchSettings& s) {
             EXPECT_FALSE(s.memoryTracking || s.wasteTracking || s.mute || s.useZip || s.design || s.hideCursor);
             EXPECT_TRUE(s.textureStreaming);
             EXPECT_EQ(s.profileOverride, "default");
             EXPECT_EQ(s.width, LaunchSettings::kUnset);
             EXPECT_EQ(s.height, LaunchSettings::kUnset);
             EXPECT_FALSE(s.language.has_value());
         }},
        {{"varkon", "-width", "-height", "600"},
         [](const LaunchSettings& s) {
             EXPECT_EQ(s.width, LaunchSettings::kUnset);
             EXPECT_EQ(s.height, 600);
         }},
        {{"varkon", "-ipad3", "-width", "1000"},
         [](const LaunchSettings& s) {
             EXPECT_EQ(s.width, 1000);
             EXPECT_EQ(s.height, 1536);
             EXPECT_EQ(s.profileOverride, "ipad3");
         }},
        {{"varkon", "-width", "1000", "-ipad3"},
         [](const LaunchSettings& s) {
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
             EXPECT_EQ(s.width, 0) << "not a number";
             EXPECT_EQ(s.height, 768);
         }},
        {{"varkon", "-trackMem", "-TRACKWASTED", "-useZip", "-rotate", "-design", "-notexstreaming", "-hideCursor", "-deletesave",
          "-lgsu660", "-iphone5", "mute", "--mute"},
         [](const LaunchSettings& s) {
             EXPECT_TRUE(s.memoryTracking && s.wasteTracking && s.useZip && s.rotate && s.design && s.hideCursor && s.deleteSave);
             EXPECT_FALSE(s.textureStreaming);
             EXPECT_FALSE(s.mute) << "no dash, or an unknown name, is ignored";
             EXPECT_EQ(s.profileOverride, "iPhone5");
             EXPECT_EQ(s.width, 800);
             EXPECT_EQ(s.height, 480);
         }},
        {{"varkon", "-trackwaste", "-ipad2"},
         [](const LaunchSettings& s) {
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
        GetLaunchSettings() = LaunchSettings();
        GetLaunchSettings().memoryTracking = GetLaunchSettings().wasteTracking = true;   // on before the parse
        ParseLaunchOptions(int(c.args.size()), c.args.data());
        c.check(GetLaunchSettings());
    }
    // Only the program name changes nothing but the tracking.
    GetLaunchSettings().mute = true;
    const char* only[] = {"varkon"};
    ParseLaunchOptions(1, only);
    EXPECT_TRUE(GetLaunchSettings().mute);
    GetLaunchSettings() = LaunchSettings();
}

// --- lists ---------------------------------------------------------------------------------------

std::vector<std::string> g_log;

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

class Action : public TimedAction {
public:
    Action(std::string name, int32_t delay, int32_t rearm) : name_(std::move(name)), rearm_(rearm) { remaining = delay; }
    ~Action() override { g_log.push_back("~" + name_); }
    void Fire() override {
        g_log.push_back(name_ + " fired");
        if (rearm_-- > 0) remaining = 20;
    }

private:
    std::string name_;
    int32_t rearm_;
};

uint32_t g_now = 0;
std::vector<uint32_t> g_sleeps;

class AppFrame : public ::testing::Test {
protected:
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
    ~AppFrame() override {
        StateMachine::GetInstance()->Clear();
        Application::SetFrameClock(nullptr);
        Application::SetFrameSleep(nullptr);
        Application::SetSkipFrames(false);
        GetFrameTweaks() = FrameTweaks();
        ScriptManager::GetInstance()->SetCinematicSceneLoaded(false);
    }

    gametest::DeviceApplication app_;
};

TEST_F(AppFrame, DrawablesSortStablyAndUpdatablesAndTimedActionsRun) {
    Order five(5, "5"), one(1, "1"), three(3, "3"), threeAgain(3, "3b"), hidden(0, "hidden", 0), second(2, "second");
    second.screenMask = 4;
    for (Drawable* d : std::vector<Drawable*>{&five, &one, &three, &threeAgain, &hidden, &second}) app_.AddDrawable(d);
    std::vector<int32_t> orders;
    for (Drawable* d : app_.GetDrawables()) orders.push_back(d->GetDrawOrder());
    EXPECT_EQ(orders, (std::vector<int32_t>{0, 1, 2, 3, 3, 5}));
    EXPECT_EQ(*std::next(app_.GetDrawables().begin(), 3), &three) << "equal orders keep their insertion order";

    Recorder on("on"), off("off", 0);
    app_.AddUpdatable(&off);
    app_.AddUpdatable(nullptr);
    app_.AddUpdatable(&on);
    app_.AddTimedAction(new Action("once", 30, 0));
    app_.AddTimedAction(new Action("twice", 16, 1));
    app_.UpdateAll(16);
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

    // The 2D list draws in order, visible main-screen entries only, then the top state.
    class Ready : public GameState {
    public:
        const RttiRecord& GetRtti() const override { return StateBaseRtti(); }
        void Draw2D(StateMachine&) override { g_log.push_back("state"); }
    };
    StateMachine::GetInstance()->SwitchState(new Ready);
    g_log.clear();
    app_.DrawAll();
    EXPECT_EQ(g_log, (std::vector<std::string>{"1", "3", "3b", "5", "state"}));
    // Left in the list, deleted with the application.
    app_.AddTimedAction(new Action("left", 1000, 0));
}

TEST_F(AppFrame, FrameTimes) {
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
    FrameTweaks fixed;
    fixed.fixedStep = 60;
    FrameTweaks sleepy;
    sleepy.sleepPerFrame = 7;
    sleepy.afterDrawSleepRate = 30.0f;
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
        GetFrameTweaks() = FrameTweaks();
        g_now = c.start;
        app_.OneFrame();
        GetFrameTweaks() = c.tweaks;
        ScriptManager::GetInstance()->SetCinematicSceneLoaded(c.cinematic);
        g_now = c.start + c.elapsed;
        g_sleeps.clear();
        g_log.clear();
        app_.OneFrame();
        EXPECT_EQ(app_.GetFrameTime(), c.frameTime);
        EXPECT_EQ(app_.GetRawFrameTime(), c.raw);
        EXPECT_EQ(g_sleeps, c.sleeps);
        EXPECT_EQ(g_log, (std::vector<std::string>{"update " + std::to_string(c.frameTime)}));
        ScriptManager::GetInstance()->SetCinematicSceneLoaded(false);
    }
    // Resuming restarts the clock 1 ms back.
    g_now = 90000;
    app_.RestartFrameClock();
    app_.OneFrame();
    EXPECT_EQ(app_.GetFrameTime(), 1);
}

TEST_F(AppFrame, DrawsSkipsPausesAndPulses) {
    Recorder recorder("update");
    app_.AddUpdatable(&recorder);
    // A state that switches the stack in its first update: that frame is not drawn, the next is.
    class Next : public GameState {
    public:
        const RttiRecord& GetRtti() const override { return StateBaseRtti(); }
    };
    class Switching : public GameState {
    public:
        const RttiRecord& GetRtti() const override { return StateBaseRtti(); }
        void Update(StateMachine& m) override { m.SwitchState(new Next); }
    };
    StateMachine::GetInstance()->SwitchState(new Switching);
    app_.OneFrame();
    EXPECT_EQ(app_.GetDrawnFrameCount(), 0);
    app_.OneFrame();
    EXPECT_EQ(app_.GetDrawnFrameCount(), 1);

    // Skipping frames: no update, no draw.
    Application::SetSkipFrames(true);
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
    kzliveViewController::sharedSingleton()->setHoldOpen(true);
    kzliveViewControllerIPad::sharedSingleton()->setHoldOpen(true);
    kzliveViewController::sharedSingleton()->startKZLIVE(0, nullptr, nullptr);
    kzliveViewControllerIPad::sharedSingleton()->startKZLIVE(0, nullptr, nullptr, 0);
    app_.OneFrame();
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(SoundManager::GetInstance()->IsAllPaused());
    kzliveViewController::sharedSingleton()->reset();
    kzliveViewControllerIPad::sharedSingleton()->reset();
    g_now += 16;
    app_.OneFrame();
    EXPECT_FALSE(SoundManager::GetInstance()->IsAllPaused());
    EXPECT_EQ(g_log.size(), 1u);

    // The settings-changed request is a pulse of one frame.
    Application::RequestSettingsChange();
    g_log.clear();
    app_.OneFrame();
    app_.OneFrame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"update 0 pulse", "update 0"}));
    EXPECT_FALSE(Application::IsSettingsChangeRequested());
}

TEST_F(AppFrame, ShutdownWritesWhatItMayAndPopsEveryState) {
    struct Case {
        const char* what;
        bool saving;
        bool mainMenuOverCity;
        int32_t missionState;
        bool progressWritten;
    };
    const Case cases[] = {
        {"playing", true, false, 2, true},
        {"saving off", false, false, 2, false},
        {"the main menu over the city", true, true, 2, false},
        {"mission state 5", true, false, 5, false},
    };
    class Exiting : public GameState {
    public:
        const RttiRecord& GetRtti() const override { return StateBaseRtti(); }
        void Exit(StateMachine&) override { g_log.push_back("exit"); }
    };
    auto exists = [this](const char* name) {
        struct stat st;
        return stat((app_.documents() + "/" + name).c_str(), &st) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink((app_.documents() + "/" + GetSaveFileName()).c_str());
        ::unlink((app_.documents() + "/" + GetPreferencesFileName()).c_str());
        SetDataSaveEnabled(c.saving);
        GetStateStackFlags().mainMenuOverCity = c.mainMenuOverCity;
        StoryManager::GetInstance()->GetOrCreateMission()->state = c.missionState;
        StateMachine::GetInstance()->SwitchState(new Exiting);
        StateMachine::GetInstance()->PushState(new Exiting);
        Achievements::GetInstance()->statistics.assign(84, Statistic());
        const int32_t logSaves = TrackingLog::GetInstance()->SaveCount();
        g_log.clear();
        app_.Shutdown();
        EXPECT_TRUE(exists(GetPreferencesFileName()));
        EXPECT_EQ(exists(GetSaveFileName()), c.progressWritten);
        EXPECT_EQ(TrackingLog::GetInstance()->SaveCount(), logSaves + 1);
        EXPECT_EQ(g_log, (std::vector<std::string>{"exit", "exit"}));
        EXPECT_EQ(StateMachine::GetInstance()->StateCount(), 0u);
        EXPECT_EQ(Achievements::GetInstance()->GetStatisticCount(), 0);
        EXPECT_EQ(StoryManager::GetInstance()->GetMission(), nullptr) << "the story is reset";
        EXPECT_EQ(app_.GetTextManager(), nullptr);
    }
    SetDataSaveEnabled(false);
}

} // namespace
