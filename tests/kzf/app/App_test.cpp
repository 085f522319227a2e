#include "kzf/app/App.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/thread/Thread.h"

#include "../KzfTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <sys/utsname.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Gives a distinct non-null address for each index from 0 to 3, and the same one each time, so
// contexts can be compared. The pointers are handles only: there is no GraphicsContext behind them
// and they must not be dereferenced.
kzf::GraphicsContext* Token(int i) {
    static char tokens[4];
    return reinterpret_cast<kzf::GraphicsContext*>(&tokens[i]);
}

// A shell with a main context and one shared context, whose current context is per thread
// and whose every make-current call is recorded.
class RecordingShell : public kzf::HeadlessShell {
public:
    // One context change that took effect; a null context means the thread cleared its current
    // one.
    struct Call {
        std::thread::id thread;
        kzf::GraphicsContext* context;
    };

    // Two different tokens, so a logged call shows which of the two contexts was made current.
    kzf::GraphicsContext* main = Token(0);
    kzf::GraphicsContext* shared = Token(1);
    // While set, clearing the current context fails: the call returns false, logs nothing and
    // leaves the thread's context as it was. It is atomic because SetCurrentContext may run on
    // several threads.
    std::atomic<bool> failClear{false};
    std::vector<int> presented;
    // Left empty it means that the device gives no answer, which the construction test relies on.
    std::optional<bool> multitasking;

    // The base fills in the view first, then the shared token is added on top. With extraContexts
    // at 0 no shared context is offered, so tests that want one must raise it before InitView.
    void InitView(kzf::CreationSettings& settings, kzf::AppViewInfo& info) override {
        HeadlessShell::InitView(settings, info);
        if (settings.extraContexts > 0) info.sharedContext = shared;
    }
    kzf::GraphicsContext* GetMainContext() override { return main; }
    bool SetCurrentContext(kzf::GraphicsContext* context) override {
        // Returning ahead of the log keeps failed clears out of Calls(), which the call counts
        // depend on.
        if (!context && failClear) return false;
        {
            // The lock covers only the log, which threads share; current_ is per thread and needs
            // none.
            std::lock_guard<std::mutex> guard(mutex_);
            calls_.push_back(Call{std::this_thread::get_id(), context});
        }
        current_ = context;
        return true;
    }
    kzf::GraphicsContext* GetCurrentContext() override { return current_; }
    void Present(int screen) override { presented.push_back(screen); }
    std::optional<bool> IsMultitaskingSupported() override { return multitasking; }

    // Returns a copy made under the lock, so a test can examine it without holding the mutex.
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }

private:
    // Being static, this is shared by all RecordingShell objects on a thread. A context left
    // current on the main thread would still be seen by the next test's shell, so the tests make
    // contexts current on short-lived threads.
    static thread_local kzf::GraphicsContext* current_;
    std::mutex mutex_;
    std::vector<Call> calls_;
};
thread_local kzf::GraphicsContext* RecordingShell::current_ = nullptr;

// Runs a function on a framework thread (whose end hooks release its shared context).
class FnThread : public kzf::Thread {
public:
    explicit FnThread(std::function<void()> fn) : Thread("app-test", 0), fn_(std::move(fn)) {}
    // Joins here and not later, because Run() uses fn_, which is destroyed before the base class
    // destructor runs.
    ~FnThread() override { Join(); }
    void Run() override { fn_(); }

private:
    std::function<void()> fn_;
};

// Runs a function on a plain thread and returns its result.
bool OnOtherThread(const std::function<bool()>& fn) {
    // Needs no lock: the thread writes it and the caller reads it only after join(). Each call
    // uses a new thread, so RecordingShell's current context starts out null there.
    bool result = false;
    std::thread t([&] { result = fn(); });
    t.join();
    return result;
}

} // namespace

TEST(App, ConstructionSetsDefaultsAndRegistersTheApplication) {
    {
        // The inner scope ends the app's life before the checks below that the instance and the
        // platform's application are null again.
        kzftest::TestApp app;
        EXPECT_EQ(kzf::App::GetInstance(), &app);
        EXPECT_EQ(kzf::App::GetPlatform()->application, &app);
        EXPECT_TRUE(app.enabled);
        EXPECT_FALSE(app.IsRunning());
        EXPECT_EQ(app.GetSupportedOrientations(), 15);
        EXPECT_EQ(app.SharedContextsInUse(), 0);
        // The app is its own listener for all event types, which is how TestApp::OnEvent comes to
        // see queued events.
        EXPECT_EQ(app.GetEventManager().ListenersOf(kzf::kAllEventTypes), (std::vector<kzf::EventListener*>{&app}));

        const kzf::CreationSettings& s = app.GetCreationSettings();
        EXPECT_EQ(s.windowPosX, 0x12345678);
        EXPECT_EQ(s.windowHeight, 0x12345678);
        EXPECT_EQ(s.updateMode, 1);
        EXPECT_TRUE(s.enableStereoDisplay);
        EXPECT_FALSE(s.useStencilbuffer);
        EXPECT_EQ(s.deviceName, nullptr);
        EXPECT_EQ(s.screenScale, 1.0f);
        EXPECT_EQ(s.driverType, 4);
        EXPECT_EQ(s.pixelSize, 16);
        EXPECT_EQ(s.zBufferSize, 16);
        EXPECT_EQ(s.extraContexts, 0);
        EXPECT_EQ(s.supportedOrientations, 0);
        EXPECT_STREQ(s.appName, "appname");
        EXPECT_EQ(s.params[7][0], '\0');

        // The expected name is read from uname() at run time, so the check holds on any machine.
        utsname names;
        ASSERT_EQ(uname(&names), 0);
        EXPECT_STREQ(app.GetDisplay().GetMachineName(), names.machine);
        EXPECT_TRUE(app.GetScreenInfo().multitaskingSupported);
    }
    EXPECT_EQ(kzf::App::GetInstance(), nullptr);
    EXPECT_EQ(kzf::App::GetPlatform()->application, nullptr);

    // A device that does not answer leaves multitasking off.
    RecordingShell shell;
    // The shell has to be in place before the app is built, since this check calls no InitView and
    // reads what construction left behind.
    kzftest::ShellInstall install(&shell);
    kzftest::TestApp silent;
    EXPECT_FALSE(silent.GetScreenInfo().multitaskingSupported);
}

TEST(App, InitViewTakesTheScreenAndTurnsNoOrientationsInto12) {
    kzftest::TestApp app;
    kzf::CreationSettings settings;
    // The requested scale does not win: contentScale is expected to be 1 after InitView, not 3.
    settings.screenScale = 3.0f;
    EXPECT_EQ(app.InitView(settings), 1);
    // The mask 0 is replaced by 12, that is bits 4 and 8, both in the caller's settings and in the
    // app.
    EXPECT_EQ(settings.supportedOrientations, 12);
    EXPECT_EQ(app.GetSupportedOrientations(), 12);
    EXPECT_EQ(app.GetScreenInfo().width, 1024);
    EXPECT_EQ(app.GetScreenInfo().height, 768);
    EXPECT_EQ(app.GetScreenInfo().contentScale, 1.0f);
    // The headless shell completes the driver type like any shell: neither low bit gives 3.
    EXPECT_EQ(settings.driverType, 3);

    // A mask that is not zero is taken as it is, so kPortrait alone stays 1 and is not widened to
    // 12.
    kzf::CreationSettings portrait;
    portrait.supportedOrientations = kzf::kPortrait;
    app.InitView(portrait);
    EXPECT_EQ(app.GetSupportedOrientations(), 1);
}

TEST(App, SetOrientationRefusesUnsupportedBitsAndKeepsTheOldOne) {
    kzftest::TestApp app;
    kzf::CreationSettings settings;
    // The settings name no orientations, so the app supports mask 12. That is why home-left is
    // accepted below with 1 and upside-down portrait is refused with 0.
    app.InitView(settings);
    EXPECT_EQ(app.SetOrientation(kzf::kLandscapeHomeLeft), 1);
    EXPECT_EQ(app.SetOrientation(kzf::kPortraitUpsideDown), 0);
    EXPECT_EQ(app.GetOrientation(), kzf::kLandscapeHomeLeft);
    // Zero is refused like an unsupported bit; it does not clear the current orientation.
    EXPECT_EQ(app.SetOrientation(0), 0);
    EXPECT_EQ(app.GetOrientation(), kzf::kLandscapeHomeLeft);
}

TEST(App, ConvertTouchPositionOverOrientationsAndScales) {
    // The expected result is in pixels of the rotated screen. At scale 1, portrait keeps (10, 20)
    // and upside down gives (1024 - 10, 768 - 20) = (1014, 748). Home-right gives (20, 1024 - 10)
    // = (20, 1014) and home-left (768 - 20, 10) = (748, 10). Scale 2 doubles each number.
    struct Case {
        float scale;
        int32_t orientation;
        int x, y;
    };
    // The point (10, 20) on a 1024 x 768 point screen.
    const Case cases[] = {
        {1, kzf::kPortrait, 10, 20},           {1, kzf::kPortraitUpsideDown, 1014, 748},
        {1, kzf::kLandscapeHomeRight, 20, 1014}, {1, kzf::kLandscapeHomeLeft, 748, 10},
        {2, kzf::kPortrait, 20, 40},           {2, kzf::kPortraitUpsideDown, 2028, 1496},
        {2, kzf::kLandscapeHomeRight, 40, 2028}, {2, kzf::kLandscapeHomeLeft, 1496, 20},
    };
    for (const Case& c : cases) {
        kzf::HeadlessShell shell(1024, 768, c.scale);
        kzftest::ShellInstall install(&shell);
        kzftest::TestApp app;
        kzf::CreationSettings settings;
        // All four bits are needed here: a mask of 0 would become 12 and the portrait cases would
        // fail in SetOrientation.
        settings.supportedOrientations = 15;
        app.InitView(settings);
        ASSERT_EQ(app.SetOrientation(c.orientation), 1);
        uint32_t packed = app.ConvertTouchPosition(10.0f, 20.0f);
        EXPECT_EQ(kzf::PackedX(packed), c.x) << "scale " << c.scale << " orientation " << c.orientation;
        EXPECT_EQ(kzf::PackedY(packed), c.y) << "scale " << c.scale << " orientation " << c.orientation;

        // Every pixel position survives normalising and denormalising.
        bool landscape = c.orientation == kzf::kLandscapeHomeRight || c.orientation == kzf::kLandscapeHomeLeft;
        // In landscape the two sides swap, so x runs along the screen's height and y along its
        // width.
        int w = landscape ? app.GetScreenInfo().height : app.GetScreenInfo().width;
        int h = landscape ? app.GetScreenInfo().width : app.GetScreenInfo().height;
        float n[2];
        // Half the width and the full height must give 0.5 and 1.0, so the far edge itself counts
        // as a valid position.
        kzf::App::NormalizePosition(n, &app, kzf::PackPosition(w / 2, h));
        EXPECT_FLOAT_EQ(n[0], 0.5f);
        EXPECT_FLOAT_EQ(n[1], 1.0f);
        // Counting the misses gives one message per case instead of one for each x.
        int failures = 0;
        for (int x = 0; x <= w; x += 1) {
            // Spreads y over 0 to h inclusive while x moves by one. With h = 768, x = 110 gives
            // 770 % 769 = 1.
            int y = (x * 7) % (h + 1);
            kzf::App::NormalizePosition(n, &app, kzf::PackPosition(x, y));
            failures += kzf::App::DenormalizePosition(&app, n) != kzf::PackPosition(x, y);
        }
        EXPECT_EQ(failures, 0) << "scale " << c.scale << " orientation " << c.orientation;
    }
}

TEST(App, StartGivesZeroWhenInitFails) {
    kzftest::MainThreadRestore restore;
    kzftest::TestApp app;
    int calls = 0;
    app.init = [&](kzf::CreationSettings& settings) {
        ++calls;
        // Compares addresses: Init must get the app's own settings and not a copy, or its changes
        // would be lost.
        EXPECT_EQ(&settings, &app.GetCreationSettings());
        return 0;
    };
    EXPECT_EQ(app.Start(), 0);
    EXPECT_EQ(calls, 1);
    // Even a failed start leaves the calling thread marked as the context thread.
    EXPECT_TRUE(kzf::App::IsContextThread());
}

TEST(App, StartRunsInitWithItsOwnSettingsAndGivesOne) {
    kzftest::MainThreadRestore restore;
    kzftest::TestApp app;
    app.init = [&](kzf::CreationSettings& settings) {
        // With the mask at 0, InitView writes 12 into these settings. Reading 12 from the app
        // after Start shows that Init worked on the stored object.
        settings.supportedOrientations = 0;
        return app.InitView(settings);
    };
    EXPECT_EQ(app.Start(), 1);
    EXPECT_EQ(app.GetCreationSettings().supportedOrientations, 12);
    EXPECT_TRUE(kzf::App::IsContextThread());
    // The mark belongs to the thread that called Start; another thread gets false.
    EXPECT_FALSE(OnOtherThread([] { return kzf::App::IsContextThread(); }));
}

TEST(App, UpdateEndsTheInputFrameThenDispatchesQueuedEvents) {
    kzftest::TestApp app;
    kzf::GamepadButtonEvent press;
    press.type = kzf::IET_GAMEPAD_BUTTON_PRESSED;
    press.device = app.GetInputManager().GetGamepad();
    // Queueing only stores the event: the app sees nothing until Update dispatches it.
    app.GetEventManager().QueueEvent(press);
    EXPECT_TRUE(app.seen.empty());
    app.Update();
    EXPECT_EQ(app.seen, (std::vector<int>{kzf::IET_GAMEPAD_BUTTON_PRESSED}));
    // The order inside Update shows in these values. The press arrives after the first frame has
    // ended, so the button still reads 0x8001, and only the next Update turns it into 0xC000.
    // Dispatching before the frame end would let the first Update age the press already.
    EXPECT_EQ(app.GetInputManager().GetGamepad()->GetButton(0), 0x8001);
    app.Update();
    EXPECT_EQ(app.GetInputManager().GetGamepad()->GetButton(0), 0xC000);
}

TEST(App, RunCallsUpdateUntilStopped) {
    struct Counting : kzftest::TestApp {
        int frames = 0;
        void Update() override {
            App::Update();
            // Stop is called from inside the third Update, so Run must finish that frame and not
            // begin a fourth.
            if (++frames == 3) Stop();
        }
    } app;
    app.Run();
    EXPECT_EQ(app.frames, 3);
    EXPECT_FALSE(app.IsRunning());
}

TEST(App, ScreensForwardToTheShell) {
    {
        kzftest::TestApp app;
        kzf::CreationSettings settings;
        app.InitView(settings);
        EXPECT_EQ(app.GetDisplayStatus(0), kzf::kScreenInUse);
        EXPECT_EQ(app.GetDisplayStatus(1), kzf::kScreenAbsent);
        EXPECT_TRUE(app.Prepare(0));
        EXPECT_FALSE(app.Prepare(1));
        EXPECT_EQ(app.GetFrameBuffer(1), -1);
        EXPECT_FALSE(app.ConnectDisplay(1));
        // Starting from -1 shows that GetWindowSize writes zeros for an absent screen and does not
        // leave the variables untouched.
        int w = -1, h = -1;
        app.GetWindowSize(1, w, h);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
    }
    RecordingShell shell;
    kzftest::ShellInstall install(&shell);
    kzftest::TestApp app;
    kzf::CreationSettings settings;
    app.InitView(settings);
    int w = 0, h = 0;
    app.GetWindowSize(0, w, h);   // the drawable size in pixels
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    // Each index must reach the shell's Present unchanged and in call order.
    app.CallDisplay(0);
    app.CallDisplay(1);
    EXPECT_EQ(shell.presented, (std::vector<int>{0, 1}));
}

TEST(App, SharedContextGoesToOneThreadAtATime) {
    RecordingShell shell;
    kzftest::ShellInstall install(&shell);
    kzftest::TestApp app;
    // Set on the app's own settings and before InitView, because RecordingShell offers its shared
    // context only for a count above 0.
    app.GetCreationSettings().extraContexts = 1;
    app.InitView(app.GetCreationSettings());
    ASSERT_EQ(app.GetViewInfo().sharedContext, shell.shared);

    // Forces one fixed order on the two threads: first acquires (1), second is refused (2), first
    // releases (3), second acquires and releases. Each thread waits for the other's number before
    // it goes on.
    std::atomic<int> step{0};
    // Plain bools are enough, as each is written by one thread and read only after both joins.
    bool firstAcquired = false, secondRefused = false, released = false, secondAfter = false, secondReleased = false;
    std::thread first([&] {
        firstAcquired = app.AcquireSharedContext();
        step = 1;
        while (step.load() != 2) std::this_thread::yield();
        released = app.ReleaseSharedContext();
        step = 3;
    });
    std::thread second([&] {
        while (step.load() != 1) std::this_thread::yield();
        secondRefused = !app.AcquireSharedContext();
        step = 2;
        while (step.load() != 3) std::this_thread::yield();
        secondAfter = app.AcquireSharedContext();
        secondReleased = app.ReleaseSharedContext();
    });
    first.join();
    second.join();
    EXPECT_TRUE(firstAcquired);
    EXPECT_TRUE(secondRefused);
    EXPECT_TRUE(released);
    EXPECT_TRUE(secondAfter);
    EXPECT_TRUE(secondReleased);
    EXPECT_EQ(app.SharedContextsInUse(), 0);
    // Both threads made the shared context current and cleared it again; the refused attempt
    // made nothing current.
    std::vector<RecordingShell::Call> calls = shell.Calls();
    // Two calls for each thread, a set and a clear. A refused attempt that touched the context
    // would show up as a fifth.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].context, shell.shared);
    EXPECT_EQ(calls[1].context, nullptr);
    EXPECT_EQ(calls[0].thread, calls[1].thread);
    EXPECT_EQ(calls[2].context, shell.shared);
    EXPECT_EQ(calls[3].context, nullptr);
    EXPECT_NE(calls[2].thread, calls[0].thread);
}

TEST(App, SharedContextRefusalsAndReleaseAtThreadEnd) {
    RecordingShell shell;
    kzftest::ShellInstall install(&shell);
    kzftest::TestApp app;
    app.GetCreationSettings().extraContexts = 2;   // one slot exists, however many are asked for
    app.InitView(app.GetCreationSettings());

    // A thread with a context current gets none; the main context is never released.
    EXPECT_TRUE(OnOtherThread([&] {
        // Done on another thread because it makes that thread the context thread and leaves a
        // context current on it. Release fails here because the current context is the main one,
        // not the shared one.
        bool made = app.MakeMainContextCurrent();
        bool has = app.HasCurrentContext();
        bool acquire = app.AcquireSharedContext();
        bool release = app.ReleaseSharedContext();
        bool contextThread = kzf::App::IsContextThread();
        return made && has && !acquire && !release && contextThread;
    }));
    EXPECT_FALSE(kzf::App::IsContextThread());
    kzf::GetThreadRegistry()->SetContextThread();   // the main thread owns it again
    EXPECT_EQ(app.SharedContextsInUse(), 0);
    // Releasing with nothing current fails.
    EXPECT_FALSE(OnOtherThread([&] { return app.ReleaseSharedContext(); }));

    // A failing clear keeps the context counted.
    EXPECT_TRUE(OnOtherThread([&] {
        bool acquired = app.AcquireSharedContext();
        // The failed release must leave both the context current and the count at one, or the
        // second release would have nothing to give back.
        shell.failClear = true;
        bool released = app.ReleaseSharedContext();
        shell.failClear = false;
        bool again = app.ReleaseSharedContext();
        return acquired && !released && again;
    }));
    EXPECT_EQ(app.SharedContextsInUse(), 0);

    // Only one of the two asked for is handed out, and a framework thread's end gives it back.
    std::atomic<bool> second{true};
    {
        // The worker ends without releasing, so the context can only come back through the
        // framework thread's end. The inner attempt runs while the worker still holds it. Its flag
        // starts as true, so false afterwards shows that the attempt ran and was refused.
        FnThread worker([&] {
            EXPECT_TRUE(app.AcquireSharedContext());
            second = OnOtherThread([&] { return app.AcquireSharedContext(); });
        });
        // The closing brace joins the worker, so the count below is read after the thread has
        // ended.
        worker.Start(0);
    }
    EXPECT_FALSE(second.load());
    EXPECT_EQ(app.SharedContextsInUse(), 0);

    // Fresh settings ask for 0 extra contexts, and that alone makes the app refuse, without
    // another InitView.
    kzf::CreationSettings none;
    app.SetCreationSettings(none);
    EXPECT_FALSE(OnOtherThread([&] { return app.AcquireSharedContext(); }));
}

TEST(App, StartClearsTheSharedContextSlot) {
    kzftest::MainThreadRestore restore;
    kzftest::TestApp app;
    kzf::AppViewInfo info;
    // A token that RecordingShell does not use, set by hand because no InitView runs in this test.
    info.sharedContext = Token(2);
    info.words[3] = 77;
    app.SetViewInfo(info);
    EXPECT_EQ(app.GetViewInfo().sharedContext, Token(2));
    // This Init does not set up a view, so nothing can fill the slot again after Start has cleared
    // it.
    app.init = [](kzf::CreationSettings&) { return 1; };
    EXPECT_EQ(app.Start(), 1);
    EXPECT_EQ(app.GetViewInfo().sharedContext, nullptr);
    // Only the context slot is cleared; the rest of the view info keeps its values.
    EXPECT_EQ(app.GetViewInfo().words[3], 77u);
}
