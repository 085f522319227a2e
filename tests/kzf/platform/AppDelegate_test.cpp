#include "ShellTestKit.h"

#include "kzf/app/DeviceClass.h"
#include "kzf/thread/Thread.h"
#include "kzf/thread/ThreadRegistry.h"

#include "TestSupport.h"

#include <SDL.h>

#include <thread>

using kzftest::DelegateRig;
using kzftest::RecordingApp;

namespace {

int g_deviceClass = 11;
int ScriptedDeviceClass() {
    return g_deviceClass;
}

// Scripts the device class for a scope.
class DeviceClassScope {
public:
    explicit DeviceClassScope(int deviceClass) {
        g_deviceClass = deviceClass;
        kzf::SetDeviceClassQuery(&ScriptedDeviceClass);
    }
    ~DeviceClassScope() { kzf::SetDeviceClassQuery(nullptr); }
};

void PushWindowEvent(kzf::PlatformWindow* window, uint8_t kind) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(kzf::SdlWindowSystem::GetSdlWindow(window));
    e.window.event = kind;
    SDL_PushEvent(&e);
}

} // namespace

TEST(AppDelegate, SecondActivationMakesNoApplicationAndPostsActiveAgain) {
    DelegateRig<> rig;
    ASSERT_TRUE(rig.ok);
    int made = 0;
    kzftest::NextApp() = [&] {
        ++made;
        rig.app = new RecordingApp;
        return rig.app;
    };
    RecordingApp* app = rig.Activate();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(rig.delegate.application(), app);
    EXPECT_TRUE(rig.delegate.isForeground());
    rig.delegate.applicationWillResignActive();
    EXPECT_FALSE(rig.delegate.isForeground());
    rig.delegate.applicationDidBecomeActive();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(rig.delegate.application(), app);
    EXPECT_TRUE(rig.delegate.isForeground());
    EXPECT_EQ(app->SystemCodes(), (std::vector<int>{1, 2, 1}));
}

// At the end of the run no frame thread runs any more: the main thread takes the context and
// the frame thread's place for the application's releases (a graphics release handed to a frame
// thread would never run), however the frames ran before.
TEST(AppDelegate, TheApplicationGoesOnTheMainThreadAsTheContextThread) {
    DelegateRig<> rig;
    ASSERT_TRUE(rig.ok);
    RecordingApp* app = rig.Activate();
    ASSERT_NE(app, nullptr);
    // The frames ran on a thread of their own, which took the context thread's place.
    std::thread frames([] { kzf::GetThreadRegistry()->SetContextThread(); });
    frames.join();
    ASSERT_FALSE(kzf::App::IsContextThread());
    bool contextThread = false, current = false;
    app->onDestroy = [&] {
        contextThread = kzf::App::IsContextThread();
        current = app->HasCurrentContext();
    };
    rig.delegate.Shutdown();
    EXPECT_TRUE(contextThread);
    EXPECT_TRUE(current);
}

// Once the frames stop the main thread holds the context as the context thread: the
// application hears that the program ends there (it draws its last frame then), so graphics work
// it hands on or waits for is not left to a frame thread that no longer runs.
TEST(AppDelegate, AfterTheFramesStopTheApplicationHearsTheEndOnTheContextThread) {
    DelegateRig<> rig;
    ASSERT_TRUE(rig.ok);
    RecordingApp* app = rig.Activate();
    ASSERT_NE(app, nullptr);
    std::thread frames([] { kzf::GetThreadRegistry()->SetContextThread(); });
    frames.join();
    ASSERT_FALSE(kzf::App::IsContextThread());
    bool heard = false, contextThread = false, current = false;
    app->onSystem = [&](int type, int code) {
        if (type != kzf::AET_SYSTEM || code != kzf::kSystemWillTerminate) return;
        heard = true;
        contextThread = kzf::App::IsContextThread();
        current = app->HasCurrentContext();
    };
    rig.delegate.StopFrames();
    EXPECT_TRUE(kzf::App::IsContextThread());
    rig.delegate.applicationWillTerminate();
    EXPECT_TRUE(heard);
    EXPECT_TRUE(contextThread);
    EXPECT_TRUE(current);
    app->onSystem = nullptr;
}

TEST(AppDelegate, LifecycleCallsPostTheirCodesAndOrientationsMapFromTheDevice) {
    DelegateRig<> rig;
    // Every orientation supported, so that none is stopped on its way to the listeners.
    rig.fill = [](kzf::CreationSettings& s) { s.supportedOrientations = 15; };
    RecordingApp* app = rig.Activate();
    ASSERT_NE(app, nullptr);
    rig.delegate.applicationDidEnterBackground();
    EXPECT_FALSE(rig.delegate.isForeground());
    rig.delegate.applicationWillEnterForeground();
    EXPECT_TRUE(rig.delegate.isForeground());
    rig.delegate.applicationDidReceiveMemoryWarning();
    EXPECT_TRUE(rig.delegate.isForeground());
    rig.delegate.applicationWillTerminate();
    EXPECT_FALSE(rig.delegate.isForeground());
    EXPECT_EQ(app->SystemCodes(), (std::vector<int>{1, 4, 5, 6, 3}));

    // Device orientations 0..6 and an unknown value.
    for (int device : {0, 1, 2, 3, 4, 5, 6, 9}) rig.delegate.didRotate(device);
    std::vector<int> orientations;
    for (const RecordingApp::Heard& h : app->HeardEvents())
        if (h.type == kzf::AET_ORIENTATION) orientations.push_back(h.code);
    EXPECT_EQ(orientations, (std::vector<int>{-1, 0, 1, 2, 3, 4, 5, -1}));
}

TEST(AppDelegate, ContentScaleFollowsTheScreenMode) {
    struct Case {
        const char* name;
        kzf::SizeF mode;
        bool answersScale;
        int deviceClass;
        float scale;
    };
    const Case cases[] = {
        {"960x640 takes the screen's scale", {960, 640}, true, 11, 2.0f},
        {"640x960 (portrait) too", {640, 960}, true, 11, 2.0f},
        {"1136x640 (longer side above 1024)", {1136, 640}, true, 11, 2.0f},
        {"1024x768 stays at 1", {1024, 768}, true, 11, 1.0f},
        {"480x320 stays at 1", {480, 320}, true, 11, 1.0f},
        {"a screen that does not answer the scale", {960, 640}, false, 11, 1.0f},
        {"device class 8", {1024, 768}, true, 8, 1.41f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceClassScope deviceClass(c.deviceClass);
        DelegateRig<> rig;
        rig.ws.main.bounds = kzf::SizeF{c.mode.width / 2.0f, c.mode.height / 2.0f};
        rig.ws.main.mode = c.mode;
        rig.ws.main.scale = c.answersScale ? std::optional<float>(2.0f) : std::nullopt;
        RecordingApp* app = rig.Activate();
        ASSERT_NE(app, nullptr);
        const kzf::CreationSettings& s = rig.delegate.creationSettings();
        EXPECT_FLOAT_EQ(s.screenScale, c.scale);
        EXPECT_EQ(s.windowWidth, int(c.mode.width / 2.0f * c.scale));
        EXPECT_EQ(s.windowHeight, int(c.mode.height / 2.0f * c.scale));
        // The application takes the drawable size and scale from the settings.
        EXPECT_EQ(app->GetScreenInfo().width, s.windowWidth);
        EXPECT_FLOAT_EQ(app->GetScreenInfo().contentScale, c.scale);
        // The view's drawable follows its own content scale (the screen's, or 1.41).
        ASSERT_NE(rig.delegate.mainView(), nullptr);
        float viewScale = c.answersScale ? (c.deviceClass == 8 ? 1.41f : 2.0f) : 1.0f;
        EXPECT_EQ(rig.delegate.mainView()->backingWidth(), int(std::round(c.mode.width / 2.0f * viewScale)));
    }
}

TEST(AppDelegate, DriverTypeWithoutRendererBitsBecomesBoth) {
    for (int32_t driverType : {0, 4, 8, 12}) {
        DelegateRig<> rig;
        rig.fill = [driverType](kzf::CreationSettings& s) { s.driverType = driverType; };
        RecordingApp* app = rig.Activate();
        EXPECT_EQ(rig.delegate.creationSettings().driverType, 3);
        EXPECT_EQ(app->GetCreationSettings().driverType, 3);
        EXPECT_NE(rig.delegate.context(), nullptr);
    }
}

TEST(AppDelegate, VersionTextsCompareByNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    const Case cases[] = {{"3.0", "3.1", -1}, {"3.1", "3.1", 0},   {"3.10", "3.2", 1}, {"4", "3.2", 1},
                          {"3.1", "3.1.1", -1}, {"03.1", "3.1", 0}, {"", "3.1", -1},    {"6.0", "3.2", 1}};
    for (const Case& c : cases) EXPECT_EQ(kzf::CompareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(AppDelegate, DisplayLinkModeUnderAnOldSystemRunsARepeatingTimer) {
    struct Case {
        const char* version;
        int32_t mode;
        bool displayLink;
        bool multipleScreens;
    };
    for (const Case& c : {Case{"3.0", 2, false, false}, Case{"3.1", 1, true, false}, Case{"3.2", 1, true, true}}) {
        SCOPED_TRACE(c.version);
        DelegateRig<> rig;
        rig.ws.version = c.version;
        rig.fill = [](kzf::CreationSettings& s) { s.updateMode = 1; };
        RecordingApp* app = rig.Activate();
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(rig.delegate.updateMode(), c.mode);
        EXPECT_EQ(rig.delegate.hasDisplayLink(), c.displayLink);
        EXPECT_EQ(rig.delegate.isMultipleScreenSupported(), c.multipleScreens);
        EXPECT_TRUE(rig.delegate.animating());
        int timer = rig.delegate.animationTimer();
        ASSERT_NE(timer, 0);
        EXPECT_TRUE(rig.delegate.GetRunLoop().TimerRepeats(timer));
        // Either way the driver runs frames.
        EXPECT_TRUE(rig.RunUntil([&] { return app->Updates() >= 3; }));
    }
}

TEST(AppDelegate, FrameIntervalOfZeroChangesNothing) {
    DelegateRig<> rig;
    rig.fill = [](kzf::CreationSettings& s) { s.updateMode = 1; };
    rig.Activate();
    int timer = rig.delegate.animationTimer();
    double interval = rig.delegate.GetRunLoop().TimerInterval(timer);
    rig.delegate.setAnimationFrameInterval(0);
    rig.delegate.setAnimationFrameInterval(-3);
    EXPECT_EQ(rig.delegate.animationFrameInterval(), 0);
    EXPECT_EQ(rig.delegate.animationTimer(), timer);
    EXPECT_TRUE(rig.delegate.animating());
    // A real interval restarts the running driver with it.
    rig.delegate.setAnimationFrameInterval(2);
    EXPECT_EQ(rig.delegate.animationFrameInterval(), 2);
    EXPECT_NE(rig.delegate.animationTimer(), timer);
    EXPECT_FALSE(rig.delegate.GetRunLoop().IsTimerValid(timer));
    EXPECT_NEAR(rig.delegate.GetRunLoop().TimerInterval(rig.delegate.animationTimer()), 2 * interval, 1e-9);
}

TEST(AppDelegate, FrameDriversAndTheirStops) {
    // Mode 2: a repeating timer of the animation interval.
    {
        DelegateRig<> rig;
        rig.fill = [](kzf::CreationSettings& s) { s.updateMode = 2; };
        RecordingApp* app = rig.Activate();
        EXPECT_NEAR(rig.delegate.GetRunLoop().TimerInterval(rig.delegate.animationTimer()), 1.0 / 60.0, 1e-9);
        EXPECT_TRUE(rig.RunUntil([&] { return app->Updates() >= 2; }));
        rig.delegate.stopAnimation();
        EXPECT_FALSE(rig.delegate.animating());
        EXPECT_EQ(rig.delegate.GetRunLoop().TimerCount(), 0u);
    }
    // Mode 3: an update thread, which leaves at once while the application does not run.
    {
        DelegateRig<> rig;
        rig.fill = [](kzf::CreationSettings& s) { s.updateMode = 3; };
        RecordingApp* app = rig.Activate();
        ASSERT_NE(rig.delegate.updateThread(), nullptr);
        EXPECT_TRUE(kztest::waitFor([&] { return rig.delegate.updateThread()->GetState() == kzf::Thread::NotRunning; },
                                    std::chrono::seconds(5)));
        EXPECT_EQ(app->Updates(), 0);
        rig.delegate.stopAnimation();
        EXPECT_EQ(rig.delegate.updateThread(), nullptr);
    }
    // Mode 4: a one-shot timer whose pass pumps events and draws while in the foreground; the
    // pump ends when the application leaves the foreground, and the timer is armed again.
    {
        DelegateRig<> rig;
        rig.fill = [](kzf::CreationSettings& s) { s.updateMode = 4; };
        RecordingApp* app = rig.Activate();
        EXPECT_FALSE(rig.delegate.GetRunLoop().TimerRepeats(rig.delegate.animationTimer()));
        app->onUpdate = [&] {
            if (app->Updates() == 5) rig.delegate.applicationWillResignActive();
        };
        EXPECT_TRUE(rig.RunUntil([&] { return app->Updates() >= 5; }));
        EXPECT_TRUE(rig.delegate.animating());
        EXPECT_NE(rig.delegate.animationTimer(), 0);
        // In the background each pass is one frame.
        app->onUpdate = nullptr;
        int64_t before = app->Updates();
        EXPECT_TRUE(rig.RunUntil([&] { return app->Updates() >= before + 2; }));
        // Without the pump each pass is one frame too.
        rig.delegate.applicationDidBecomeActive();
        rig.delegate.setUseEventPump(false);
        before = app->Updates();
        EXPECT_TRUE(rig.RunUntil([&] { return app->Updates() >= before + 2; }));
    }
    // Any other mode runs nothing.
    {
        DelegateRig<> rig;
        rig.fill = [](kzf::CreationSettings& s) { s.updateMode = 7; };
        rig.Activate();
        EXPECT_FALSE(rig.delegate.animating());
        EXPECT_EQ(rig.delegate.animationTimer(), 0);
    }
}

TEST(AppDelegate, ExternalScreenIsOfferedWithItsSmallestMode) {
    auto external = [] {
        kzftest::ScriptedWindowSystem::Screen s;
        s.bounds = kzf::SizeF{1280, 720};
        s.scale = 1.0f;
        s.mode = kzf::SizeF{1280, 720};
        s.modes = {{1280, 720}, {640, 480}, {1920, 1080}};
        return s;
    };
    // Accepted: the offer names the three modes with 640 x 480 selected, the window is made
    // and status 1 follows through the queue with that size.
    {
        DelegateRig<> rig;
        rig.ws.second = external();
        kzftest::NextApp() = [&] {
            rig.app = new RecordingApp;
            rig.app->acceptDisplay = true;
            return rig.app;
        };
        kzftest::CapturedConsole console;
        RecordingApp* app = rig.Activate();
        std::string log = console.Text();
        EXPECT_NE(log.find("Screen mode #0 1280.000000x720.000000\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Screen mode #1 640.000000x480.000000\n"), std::string::npos);
        EXPECT_NE(log.find("Second window created: 640.000000x480.000000\n"), std::string::npos);
        std::vector<kzf::DisplayEvent> displays = app->Displays();
        ASSERT_EQ(displays.size(), 1u);
        EXPECT_EQ(displays[0].status, kzf::kDisplayOffered);
        EXPECT_EQ(displays[0].screenIndex, 1);
        EXPECT_EQ(displays[0].modeCount, 3);
        EXPECT_EQ(displays[0].selectedMode, 1);
        EXPECT_EQ(displays[0].modes[2].width, 1920);
        EXPECT_EQ(rig.ws.selectedMode, 1);
        EXPECT_EQ(rig.delegate.GetDisplayStatus(1), kzf::kScreenInUse);
        ASSERT_NE(rig.delegate.secondView(), nullptr);
        EXPECT_EQ(rig.delegate.secondView()->backingWidth(), 640);
        int w = 0;
        int h = 0;
        rig.delegate.GetWindowSize(1, w, h);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        EXPECT_TRUE(rig.delegate.Prepare(1));
        EXPECT_EQ(rig.delegate.GetFrameBuffer(1), int(rig.delegate.secondView()->viewFramebuffer()));

        app->GetEventManager().DispatchQueued();
        displays = app->Displays();
        ASSERT_EQ(displays.size(), 2u);
        EXPECT_EQ(displays[1].status, kzf::kDisplayInUse);
        EXPECT_EQ(displays[1].modeCount, 1);
        EXPECT_EQ(displays[1].selectedMode, 0);
        EXPECT_EQ(displays[1].modes[0].width, 640);
        EXPECT_EQ(displays[1].modes[0].height, 480);

        // Removal posts status 2 at once and queues 3; the screen is available again.
        kzftest::CapturedConsole removal;
        rig.delegate.removeScreen(1);
        EXPECT_NE(removal.Text().find("Second window destroyed\n"), std::string::npos);
        displays = app->Displays();
        ASSERT_EQ(displays.size(), 3u);
        EXPECT_EQ(displays[2].status, kzf::kDisplayGoing);
        EXPECT_EQ(rig.delegate.secondView(), nullptr);
        EXPECT_EQ(rig.delegate.GetDisplayStatus(1), kzf::kScreenAvailable);
        EXPECT_FALSE(rig.delegate.Prepare(1));
        EXPECT_EQ(rig.delegate.GetFrameBuffer(1), -1);
        app->GetEventManager().DispatchQueued();
        displays = app->Displays();
        ASSERT_EQ(displays.size(), 4u);
        EXPECT_EQ(displays[3].status, kzf::kDisplayReleased);
        // A listener may choose another mode; connecting again from another thread is carried
        // out on the main thread.
        app->chooseMode = 2;
        bool started = false;
        std::thread other([&] { started = rig.delegate.ConnectDisplay(1); });
        other.join();
        EXPECT_TRUE(started);
        EXPECT_EQ(rig.delegate.secondView(), nullptr);
        EXPECT_TRUE(rig.RunUntil([&] { return rig.delegate.secondView() != nullptr; }));
        EXPECT_EQ(rig.delegate.secondView()->backingWidth(), 1920);
        EXPECT_FALSE(rig.delegate.ConnectDisplay(1));
        EXPECT_TRUE(rig.delegate.DisconnectDisplay(1));
        EXPECT_TRUE(rig.RunUntil([&] { return rig.delegate.secondView() == nullptr; }));
    }
    // Refused: no window, the abort line, and the screen stays available.
    {
        DelegateRig<> rig;
        rig.ws.second = external();
        kzftest::CapturedConsole console;
        RecordingApp* app = rig.Activate();
        EXPECT_NE(console.Text().find("User abort usage of second display\n"), std::string::npos);
        EXPECT_EQ(rig.delegate.secondView(), nullptr);
        EXPECT_EQ(rig.delegate.GetDisplayStatus(1), kzf::kScreenAvailable);
        app->GetEventManager().DispatchQueued();
        EXPECT_EQ(app->Displays().size(), 1u);
    }
    // An accepted offer whose chosen mode is out of range is refused too.
    {
        DelegateRig<> rig;
        rig.ws.second = external();
        kzftest::NextApp() = [&] {
            rig.app = new RecordingApp;
            rig.app->acceptDisplay = true;
            rig.app->chooseMode = 3;
            return rig.app;
        };
        kzftest::CapturedConsole console;
        rig.Activate();
        EXPECT_NE(console.Text().find("User abort usage of second display\n"), std::string::npos);
        EXPECT_EQ(rig.delegate.secondView(), nullptr);
    }
}

TEST(AppDelegate, DisplayStatusOfEachScreen) {
    // Screen 0 is always in use, even before any view exists.
    DelegateRig<> rig;
    EXPECT_EQ(rig.delegate.GetDisplayStatus(0), kzf::kScreenInUse);
    EXPECT_EQ(rig.delegate.GetDisplayStatus(1), kzf::kScreenAbsent);
    rig.ws.version = "3.1";   // no external screens before 3.2
    rig.ws.second = kzftest::ScriptedWindowSystem::Screen{{800, 600}, 1.0f, kzf::SizeF{800, 600}, {{800, 600}}};
    rig.Activate();
    EXPECT_EQ(rig.delegate.GetDisplayStatus(0), kzf::kScreenInUse);
    EXPECT_EQ(rig.delegate.GetDisplayStatus(1), kzf::kScreenAbsent);
    EXPECT_EQ(rig.delegate.GetDisplayStatus(2), kzf::kScreenAbsent);
    EXPECT_EQ(rig.delegate.GetDisplayStatus(-1), kzf::kScreenAbsent);
    EXPECT_FALSE(rig.delegate.ConnectDisplay(1));
    EXPECT_FALSE(rig.delegate.ConnectDisplay(0));
    EXPECT_FALSE(rig.delegate.DisconnectDisplay(1));
    EXPECT_FALSE(rig.delegate.Prepare(2));
    EXPECT_EQ(rig.delegate.GetFrameBuffer(2), -1);
    int w = 7;
    int h = 7;
    rig.delegate.GetWindowSize(1, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    rig.delegate.GetWindowSize(0, w, h);
    EXPECT_EQ(w, 480);   // points, not pixels
    EXPECT_EQ(h, 320);
}

TEST(AppDelegate, ContextsAndTheSharedContextOfAWorker) {
    DelegateRig<> rig;
    rig.fill = [](kzf::CreationSettings& s) { s.extraContexts = 3; };
    RecordingApp* app = rig.Activate();
    ASSERT_NE(app, nullptr);
    ASSERT_NE(rig.delegate.context(), nullptr);
    // One slot: one shared context whatever the settings ask.
    kzf::GraphicsContext* shared = app->GetViewInfo().sharedContext;
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(shared, rig.delegate.context());
    EXPECT_EQ(rig.delegate.GetMainContext(), rig.delegate.context());
    EXPECT_TRUE(app->MakeMainContextCurrent());
    EXPECT_EQ(rig.delegate.GetCurrentContext(), rig.delegate.context());

    // A texture made in the main context is seen by a worker holding the shared one.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t red[4] = {255, 0, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
    glFinish();
    bool acquired = false;
    bool sees = false;
    bool secondRefused = false;
    std::thread worker([&] {
        kzf::GetCurrentThread();
        acquired = app->AcquireSharedContext();
        sees = acquired && glIsTexture(texture) == GL_TRUE;
        secondRefused = !app->AcquireSharedContext();
        app->ReleaseSharedContext();
        kzf::OnThreadEnd();
    });
    worker.join();
    EXPECT_TRUE(acquired);
    EXPECT_TRUE(sees);
    EXPECT_TRUE(secondRefused);
    EXPECT_EQ(app->SharedContextsInUse(), 0);
    glDeleteTextures(1, &texture);
}

TEST(AppDelegate, WindowSystemEventsBecomeLifecycleCodesAndTouches) {
    DelegateRig<> rig;
    rig.fill = [](kzf::CreationSettings& s) { s.updateMode = 0; };
    RecordingApp* app = rig.Activate();
    ASSERT_NE(app, nullptr);
    kzf::PlatformWindow* window = rig.delegate.mainWindow();
    ASSERT_NE(window, nullptr);

    PushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindowEvent(window, SDL_WINDOWEVENT_MINIMIZED);
    PushWindowEvent(window, SDL_WINDOWEVENT_RESTORED);
    PushWindowEvent(window, SDL_WINDOWEVENT_RESTORED);   // not after a minimise: nothing
    PushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED);
    SDL_Event low{};
    low.type = SDL_APP_LOWMEMORY;
    SDL_PushEvent(&low);
    while (rig.delegate.GetRunLoop().RunOneSource()) {
    }
    EXPECT_EQ(app->SystemCodes(), (std::vector<int>{1, 2, 4, 5, 1, 6}));

    // The left mouse button is touch 0; other buttons are no touch.
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = SDL_GetWindowID(kzf::SdlWindowSystem::GetSdlWindow(window));
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 5;
    e.button.y = 5;
    SDL_PushEvent(&e);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 20;
    e.button.y = 40;
    SDL_PushEvent(&e);
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.windowID = e.button.windowID;
    m.motion.x = 30;
    m.motion.y = 50;
    SDL_PushEvent(&m);
    SDL_Event up = e;
    up.type = SDL_MOUSEBUTTONUP;
    up.button.x = 32;
    up.button.y = 52;
    SDL_PushEvent(&up);
    // A finger down when the focus goes ends as a touch-ended event.
    SDL_Event f{};
    f.type = SDL_FINGERDOWN;
    f.tfinger.touchId = 7;
    f.tfinger.fingerId = 3;
    f.tfinger.x = 0.5f;
    f.tfinger.y = 0.25f;
    SDL_PushEvent(&f);
    PushWindowEvent(window, SDL_WINDOWEVENT_FOCUS_LOST);
    // A finger that went with the focus does not end twice.
    f.type = SDL_FINGERUP;
    SDL_PushEvent(&f);
    while (rig.delegate.GetRunLoop().RunOneSource()) {
    }
    app->GetEventManager().DispatchQueued();

    std::vector<kzf::TouchEvent> touches = app->Touches();
    ASSERT_EQ(touches.size(), 5u);
    // The window is 960 x 640 pixels for 480 x 320 points; positions are converted by the
    // application (scale 2, orientation 0).
    EXPECT_EQ(touches[0].type, kzf::IET_TOUCHPAD_BEGAN);
    EXPECT_EQ(touches[0].touchId, 0);
    EXPECT_EQ(touches[0].x, 20);
    EXPECT_EQ(touches[0].y, 40);
    EXPECT_EQ(touches[1].type, kzf::IET_TOUCHPAD_MOVED);
    EXPECT_EQ(touches[1].x, 30);
    EXPECT_EQ(touches[2].type, kzf::IET_TOUCHPAD_ENDED);
    EXPECT_EQ(touches[2].x, 32);
    EXPECT_EQ(touches[3].type, kzf::IET_TOUCHPAD_BEGAN);
    EXPECT_NE(touches[3].touchId, 0);
    EXPECT_EQ(touches[3].x, 480);   // half of 480 points, times the scale of 2
    EXPECT_EQ(touches[3].y, 160);
    EXPECT_EQ(touches[4].type, kzf::IET_TOUCHPAD_ENDED);
    EXPECT_EQ(touches[4].touchId, touches[3].touchId);
    EXPECT_EQ(app->SystemCodes().back(), 2);
}
