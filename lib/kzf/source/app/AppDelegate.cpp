/*
 * Connects the platform's run loop and window system to the application: it creates contexts,
 * windows and views, drives the frames, and turns platform events into system, display and input
 * events. InitView builds the contexts, then the main window with its view, then a second screen
 * if there is one, and starts the frame driver last. That driver is a run loop timer or an update
 * thread, chosen by the update mode. The application is created on the first activation, so many
 * methods must cope with a null application. Shutdown takes things down in order: frames,
 * application, views, windows, contexts.
 */
#include "kzf/app/AppDelegate.h"

#include "kzf/app/App.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/app/DeviceClass.h"
#include "kzf/console/Console.h"
#include "kzf/console/Format.h"
#include "kzf/event/Event.h"
#include "kzf/thread/Thread.h"
#include "kzf/thread/ThreadRegistry.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <unistd.h>

namespace kzf {

namespace {

// Published with release order once launching has finished and read with acquire order in Get, so
// a thread that sees the pointer also sees what was written to the delegate before it.
std::atomic<AppDelegate*> g_delegate{nullptr};

// Log texts that carry their own line ends.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    VFormat(text, sizeof text, format, args);
    va_end(args);
    PrintTagged(text);
}

// Clamps a screen side into int16_t, because converting a float outside that range is undefined.
// The negated test also sends NaN to 0; 1920.5 becomes 1920 and 40000 becomes 32767.
int16_t ModeSide(float side) {
    if (!(side > 0.0f)) return 0;
    return side >= 32767.0f ? int16_t(32767) : int16_t(side);
}

// The update thread of mode 3: frames while the application runs.
class UpdateThread : public Thread {
public:
    explicit UpdateThread(AppDelegate* delegate) : Thread("kzf update", 0), delegate_(delegate) {}
    // Joins here, while delegate_ still exists, since Run reads it. Destroying the object
    // therefore blocks until Run returns, which needs the application to have stopped running
    // first.
    ~UpdateThread() override { Join(); }
    void Run() override {
        // The application is read once, as the thread starts. It must already exist and be running
        // by then, or the thread ends at once without a frame.
        App* app = delegate_->application();
        if (!app || !app->IsRunning()) return;
        while (app->IsRunning()) app->Update();
    }

private:
    AppDelegate* delegate_;
};

} // namespace

// Returns -1, 0 or 1. Runs of digits compare as numbers and other characters as bytes, so "3.10"
// is above "3.9": after the equal "3." the run "10" is longer than "9". A plain string comparison
// would order them the other way round.
int CompareVersions(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // std::isdigit is undefined for negative values, which a plain char can hold, hence the
        // casts to unsigned char.
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[j]);
        if (std::isdigit(ca) && std::isdigit(cb)) {
            size_t ei = i;
            size_t ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            // Compare the runs as numbers of any length: skip leading zeros, then the longer
            // run is larger, then the first differing digit decides.
            size_t si = i;
            // The zero skipping below stops one short of the run's end, so a run of zeros keeps
            // one digit: "0" and "00" compare equal, as do "3.01" and "3.1".
            size_t sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            for (; si < ei; ++si, ++sj)
                if (a[si] != b[sj]) return a[si] < b[sj] ? -1 : 1;
            // Equal runs are skipped whole, from their own ends, because the two may differ in
            // length through leading zeros.
            i = ei;
            j = ej;
            continue;
        }
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One string ran out while everything before was equal; the one with text left is the larger,
    // so "3.1.0" is above "3.1".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

AppDelegate::AppDelegate() {
    runLoop_.SetEventHandler([this](const PlatformEvent& event) { HandlePlatformEvent(event); });
}

// Shutdown still calls the window system, so that object must outlive the delegate. The exchange
// clears the global pointer only if it still names this delegate, leaving a later one in place.
AppDelegate::~AppDelegate() {
    Shutdown();
    AppDelegate* self = this;
    g_delegate.compare_exchange_strong(self, nullptr);
}

AppDelegate* AppDelegate::Get() {
    return g_delegate.load(std::memory_order_acquire);
}

// Views receive the window system when they are created and are not told of a change here, so set
// it before InitView.
void AppDelegate::SetWindowSystem(WindowSystem* windowSystem) {
    windowSystem_ = windowSystem;
    runLoop_.SetWindowSystem(windowSystem);
}

// ---------------------------------------------------------------------------------------
// Lifecycle

bool AppDelegate::didFinishLaunchingWithOptions() {
    g_delegate.store(this, std::memory_order_release);
    return true;
}

void AppDelegate::PostSystemEvent(int32_t code) {
    if (!application_) return;
    SystemEvent event;
    event.type = AET_SYSTEM;
    event.code = code;
    // Dispatched at once, but between frames: the update thread's frame must not see the
    // game change under it.
    WithContext([&] { application_->GetEventManager().PostEvent(event); });
}

void AppDelegate::applicationDidBecomeActive() {
    // The flag changes before the event goes out, so a handler that asks for the foreground state
    // already gets the new one.
    isForeground_.store(true, std::memory_order_seq_cst);
    // Only the first activation creates the application; later ones just post the event. If the
    // factory returns null, the next activation tries again. The event follows Start, so a new
    // application hears of its own first activation too.
    if (!application_ && factory_) {
        // The application reads its own launch options from the process's arguments.
        AppPlatform* platform = AppPlatform::Get();
        application_ = platform ? factory_(platform->argc, platform->argv) : factory_(0, nullptr);
        if (application_) application_->Start();
    }
    PostSystemEvent(kSystemBecameActive);
}

void AppDelegate::applicationWillResignActive() {
    isForeground_.store(false, std::memory_order_seq_cst);
    PostSystemEvent(kSystemWillResignActive);
}

void AppDelegate::applicationWillTerminate() {
    isForeground_.store(false, std::memory_order_seq_cst);
    // No device orientation notifications to stop on this platform.
    PostSystemEvent(kSystemWillTerminate);
}

void AppDelegate::applicationDidEnterBackground() {
    isForeground_.store(false, std::memory_order_seq_cst);
    PostSystemEvent(kSystemEnteredBackground);
}

void AppDelegate::applicationWillEnterForeground() {
    isForeground_.store(true, std::memory_order_seq_cst);
    PostSystemEvent(kSystemWillEnterForeground);
}

void AppDelegate::applicationDidReceiveMemoryWarning() {
    PostSystemEvent(kSystemMemoryWarning);
}

void AppDelegate::didRotate(int deviceOrientation) {
    if (!application_) return;
    SystemEvent event;
    event.type = AET_ORIENTATION;
    // Shifts orientations 1 to 6 down to 0 to 5: 3 becomes 2, while 0 or 7 becomes
    // kOrientationUnknown.
    event.code = deviceOrientation >= 1 && deviceOrientation <= 6 ? deviceOrientation - 1 : kOrientationUnknown;
    WithContext([&] { application_->GetEventManager().PostEvent(event); });
}

// ---------------------------------------------------------------------------------------
// View and context set-up

void AppDelegate::InitView(CreationSettings& settings, AppViewInfo& viewInfo) {
    // The settings come in as a request and leave with the resolved scale, pixel size and driver
    // type. Bounds of 768x1024 with a scale of 2 give a window of 1536x2048.
    SizeF bounds = windowSystem_ ? windowSystem_->GetScreenBounds(0) : SizeF{};
    float scale = 1.0f;
    if (windowSystem_) {
        std::optional<float> screenScale = windowSystem_->GetScreenScale(0);
        std::optional<SizeF> mode = windowSystem_->GetScreenCurrentMode(0);
        if (screenScale && mode) {
            float longer = std::max(mode->width, mode->height);
            float shorter = std::min(mode->width, mode->height);
            // The screen's own scale counts only for a mode with a 3:2 shape and a longer side of
            // at least 960, or with a longer side above 1024. 960x640 qualifies by its ratio of
            // exactly 1.5 and 1136x640 by its length; 1024x768 does neither and stays at 1. The
            // test of the shorter side keeps the division from a zero.
            if ((longer >= 960.0f && shorter > 0.0f && longer / shorter == 1.5f) || longer > 1024.0f) scale = *screenScale;
        }
    }
    // This device class overrides whatever the mode gave. initWithFrame uses the same 1.41 for the
    // window's content scale, so the two values must change together.
    if (QueryDeviceClass() == kThirdGenTabletDeviceClass) scale = 1.41f;
    // Written as a negation so that NaN ends up as 1 as well as values below 1.
    if (!(scale >= 1.0f)) scale = 1.0f;

    settings.screenScale = scale;
    settings.windowWidth = int32_t(bounds.width * scale);
    settings.windowHeight = int32_t(bounds.height * scale);
    // Bit 2 allows API 2 and bit 1 allows API 1. With neither set both are allowed, and
    // createGLContexts tries 2 first.
    if ((settings.driverType & 3) == 0) settings.driverType = 3;

    // The copy must come before createGLContexts, which reads the member. The views keep a pointer
    // to this copy, so changes the caller makes to its own settings later do not reach them.
    creationSettings_ = settings;
    createGLContexts(viewInfo);

    updateMode_ = settings.updateMode;
    std::string version = windowSystem_ ? windowSystem_->GetSystemVersion() : std::string();
    // The display link needs version 3.1 or later; below that the mode becomes the repeating
    // timer. Without a window system the version is empty and sorts below both limits, so there is
    // no second screen either.
    if (updateMode_ == kDisplayLink && CompareVersions(version, "3.1") < 0) updateMode_ = kRepeatingTimer;
    multipleScreenSupported_ = CompareVersions(version, "3.2") >= 0;
    Log("Multiple screen supported: %d\n", multipleScreenSupported_ ? 1 : 0);

    // The order matters: addScreen does its context work through the main view, GetDisplayStatus
    // needs multipleScreenSupported_ from above, and the frame driver starts last so that its
    // first frame finds the views in place.
    createMainWindow();
    if (GetDisplayStatus(1) == kScreenAvailable) addScreen(1);
    // No device orientation notifications here; screen notifications come as events of the
    // window system and count while external screens are supported.
    startAnimation();
}

void AppDelegate::createGLContexts(AppViewInfo& viewInfo) {
    int32_t driverType = creationSettings_.driverType;
    if ((driverType & 3) == 0 || !windowSystem_) return;
    // API 1 is tried only when no API 2 context came out. The error at the end covers both a
    // missing context and one that could not be made current.
    if (driverType & 2) context_ = windowSystem_->CreateContext(2, nullptr);
    if (!context_ && (driverType & 1)) context_ = windowSystem_->CreateContext(1, nullptr);
    if (context_) {
        // A shared context asks for the API the main context really got, which may be the
        // fallback. A failed one is skipped and leaves the view info untouched.
        int api = windowSystem_->GetContextApi(context_);
        // The view info has one slot for a shared context.
        int32_t extra = std::min<int32_t>(creationSettings_.extraContexts, 1);
        for (int32_t i = 0; i < extra; ++i) {
            GraphicsContext* shared = windowSystem_->CreateContext(api, context_);
            if (!shared) continue;
            extraContexts_.push_back(shared);
            viewInfo.sharedContext = shared;
        }
        // No window exists yet, so the context becomes current without one; createMainWindow
        // attaches it to the window later.
        if (windowSystem_->MakeCurrent(context_, nullptr)) return;
    }
    ReportError("Error while creating OpenGL context....");
}

GenericGLView* AppDelegate::NewGLView(bool mainScreen) {
    return mainScreen ? new MainGLView : new GenericGLView;
}

// The setters come before initWithFrame because that call builds the framebuffer from the
// settings, context, screen and window. The caller owns the returned view.
GenericGLView* AppDelegate::createViewForScreen(int screen, PlatformWindow* window) {
    GenericGLView* view = NewGLView(screen == 0);
    view->setDelegate(this);
    view->setCreationSettings(&creationSettings_);
    view->setScreen(screen);
    view->setContext(context_);
    view->setWindow(windowSystem_, window);
    SizeF bounds = windowSystem_ ? windowSystem_->GetScreenBounds(screen) : SizeF{};
    view->initWithFrame(RectF{0.0f, 0.0f, bounds.width, bounds.height});
    return view;
}

void AppDelegate::createMainWindow() {
    if (!windowSystem_) return;
    SizeF bounds = windowSystem_->GetScreenBounds(0);
    mainWindow_ = windowSystem_->CreateWindow(0, RectF{0.0f, 0.0f, bounds.width, bounds.height}, creationSettings_.appName);
    if (!mainWindow_) {
        ReportError("AppDelegate: the main window could not be created\n");
        return;
    }
    // The view draws into the window from the start, so the context takes it as its surface.
    if (context_) windowSystem_->MakeCurrent(context_, mainWindow_);
    mainView_.reset(createViewForScreen(0, mainWindow_));
    windowSystem_->ShowWindow(mainWindow_, true);
}

void AppDelegate::createSecondWindow(int screen) {
    if (!windowSystem_) return;
    SizeF bounds = windowSystem_->GetScreenBounds(screen);
    PlatformWindow* window =
        windowSystem_->CreateWindow(screen, RectF{0.0f, 0.0f, bounds.width, bounds.height}, creationSettings_.appName);
    if (!window) {
        ReportError("AppDelegate: the second window could not be created\n");
        return;
    }
    // The view is built before the window pointer is stored. GetDisplayStatus reports the screen
    // as in use from that pointer, so a caller on another thread does not see it in use while its
    // view is still missing.
    secondView_.reset(createViewForScreen(screen, window));
    secondWindow_ = window;
    windowSystem_->ShowWindow(window, true);
    Log("Second window created: %fx%f\n", double(bounds.width), double(bounds.height));
}

// ---------------------------------------------------------------------------------------
// Platform shell

bool AppDelegate::Prepare(int screen) {
    // The main screen counts as ready even before it has a view; the second one only while its
    // view exists.
    if (screen == 0) {
        if (mainView_) mainView_->bind();
        return true;
    }
    if (screen == 1 && secondView_) {
        secondView_->bind();
        return true;
    }
    return false;
}

void AppDelegate::Present(int screen) {
    if (screen == 0 && mainView_) mainView_->present();
    else if (screen == 1 && secondView_) secondView_->present();
}

int AppDelegate::GetFrameBuffer(int screen) {
    GenericGLView* view = screen == 0 ? mainView_.get() : screen == 1 ? secondView_.get() : nullptr;
    // The value for no view is -1 because 0 is a valid framebuffer name in GL.
    return view ? int(view->viewFramebuffer()) : -1;
}

void AppDelegate::GetWindowSize(int screen, int& width, int& height) {
    GenericGLView* view = screen == 0 ? mainView_.get() : screen == 1 ? secondView_.get() : nullptr;
    // This is the size of the view's frame, not the pixel size of its buffers.
    width = view ? int(view->frame().width) : 0;
    height = view ? int(view->frame().height) : 0;
}

bool AppDelegate::ConnectDisplay(int screen) {
    if (screen != 1 || GetDisplayStatus(1) != kScreenAvailable) return false;
    // The work is handed to the main thread, so true means that the request was taken, not that
    // the screen is in use. The application can still refuse the offer in addScreen.
    runLoop_.PerformOnMainThread([this] { addScreen(1); });
    return true;
}

bool AppDelegate::DisconnectDisplay(int screen) {
    if (screen != 1 || GetDisplayStatus(1) != kScreenInUse) return false;
    runLoop_.PerformOnMainThread([this] { removeScreen(1); });
    return true;
}

// The second window decides first: while it exists the screen is in use, whatever the screen count
// says. Screens other than 0 and 1 are reported as absent.
int AppDelegate::GetDisplayStatus(int screen) {
    if (screen == 0) return kScreenInUse;
    if (screen != 1) return kScreenAbsent;
    if (secondWindow_.load(std::memory_order_acquire)) return kScreenInUse;
    if (multipleScreenSupported_ && windowSystem_ && windowSystem_->GetScreenCount() > 1) return kScreenAvailable;
    return kScreenAbsent;
}

bool AppDelegate::SetCurrentContext(GraphicsContext* context) {
    if (!windowSystem_) return context == nullptr;
    // The main context is bound with the main window as its surface, any other context with none.
    // Without a window system the only request that succeeds is for no context.
    return windowSystem_->MakeCurrent(context, context && context == context_ ? mainWindow_ : nullptr);
}

GraphicsContext* AppDelegate::GetCurrentContext() {
    return windowSystem_ ? windowSystem_->GetCurrentContext() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Frame drivers

void AppDelegate::startAnimation() {
    // Starting twice would leave a second timer running. An unknown mode returns before animating_
    // is set, so stopAnimation then has nothing to undo.
    if (animating_) return;
    switch (updateMode_) {
    case kDisplayLink: {
        // The display link: a tick per frame interval of the display's refresh; the swaps
        // themselves wait for the vertical blank.
        double refresh = windowSystem_ ? windowSystem_->GetRefreshRate(0) : 60.0;
        if (!(refresh > 0.0)) refresh = 60.0;
        // An interval of 2 on a 60 Hz display gives 2 / 60, about 0.033 seconds, and so 30 ticks a
        // second. The lower bound of 1 keeps the period above zero.
        double period = double(std::max<int32_t>(1, animationFrameInterval_)) / refresh;
        animationTimer_ = runLoop_.AddTimer(period, true, [this] { drawView(); });
        displayLink_ = true;
        break;
    }
    case kRepeatingTimer:
        animationTimer_ = runLoop_.AddTimer(animationInterval_, true, [this] { drawView(); });
        break;
    case kUpdateThread:
        if (!updateThread_) {
            updateThread_.reset(new UpdateThread(this));
            updateThread_->Start(31);
        }
        break;
    case kEventPump:
        // A one-shot timer, because its handler may stay in the pump loop for a long time. The
        // handler arms the next one itself when it is done.
        animationTimer_ = runLoop_.AddTimer(animationInterval_, false, [this] { drawViewEventPump(); });
        break;
    default:
        return;
    }
    animating_ = true;
}

void AppDelegate::stopAnimation() {
    if (!animating_) return;
    switch (updateMode_) {
    case kDisplayLink:
        runLoop_.InvalidateTimer(animationTimer_);
        animationTimer_ = 0;
        displayLink_ = false;
        break;
    case kUpdateThread:
        // Stop must come before the reset: the reset joins the thread, whose loop ends only once
        // the application is no longer running.
        if (application_) application_->Stop();
        updateThread_.reset();
        break;
    default:
        runLoop_.InvalidateTimer(animationTimer_);
        animationTimer_ = 0;
        break;
    }
    animating_ = false;
}

void AppDelegate::setAnimationFrameInterval(int32_t interval) {
    if (interval <= 0) return;
    animationFrameInterval_ = interval;
    if (animating_) {
        stopAnimation();
        startAnimation();
    }
}

void AppDelegate::setAnimationTimer(int timer) {
    if (animationTimer_ != timer) runLoop_.InvalidateTimer(animationTimer_);
    animationTimer_ = timer;
}

void AppDelegate::RunFrame() {
    if (!application_) return;
    // If the view reports true the frame ends here. Otherwise the application is updated directly,
    // which also covers the time before a main view exists.
    if (mainView_ && mainView_->drawView()) return;
    application_->Update();
}

void AppDelegate::drawView() {
    RunFrame();
}

void AppDelegate::drawViewEventPump() {
    // With the pump in use this timer callback does not return after one frame; it serves the run
    // loop's sources itself. The loop checks all its conditions on every round because the events
    // it serves can change them.
    if (isForeground()) {
        if (useEventPump()) {
            Println("Start pump events");
            while (useEventPump() && isForeground() && !runLoop_.IsStopping()) PumpEvents(1000, true);
            Println("Stop pump events");
        } else {
            drawView();
        }
    } else {
        // In the background the frame goes on without the delegate's own drawing step.
        RunFrame();
    }
    // The one-shot timer has fired, so a stop and a start arm the next. If the frames were stopped
    // during this call, animating_ is false and nothing is armed again.
    if (animating_) {
        stopAnimation();
        startAnimation();
    }
}

// One round serves at most 1000 waiting sources, then draws if asked, then pauses this thread. The
// pump loop passes 1000 microseconds, a pause of one millisecond. A negative pause is skipped, as
// it would turn into a huge unsigned one.
void AppDelegate::PumpEvents(int microseconds, bool draw) {
    // Sources that keep coming (a flood of pointer motion) must not starve the frame.
    for (int i = 0; i < 1000 && runLoop_.RunOneSource(); ++i) {
    }
    if (draw) drawView();
    if (microseconds > 0) usleep(useconds_t(microseconds));
}

// ---------------------------------------------------------------------------------------
// Screens

void AppDelegate::WithContext(const std::function<void()>& work) {
    if (mainView_) mainView_->runContextWork(work);
    else work();
}

void AppDelegate::addScreen(int screen) {
    // A screen already in use is released first, so a repeated connect does not leave the earlier
    // window behind.
    removeScreen(screen);
    if (!windowSystem_ || windowSystem_->GetScreenCount() < 2 || screen != 1) return;

    DisplayEvent offer;
    offer.type = AET_DISPLAY;
    offer.status = kDisplayOffered;
    offer.screenIndex = 1;
    std::vector<SizeF> modes = windowSystem_->GetScreenModes(1);
    // The event has room for kMaxModes entries; modes beyond that are not offered.
    int count = std::min<int>(int(modes.size()), DisplayEvent::kMaxModes);
    float smallest = 0.0f;
    int selected = 0;
    for (int i = 0; i < count; ++i) {
        Log("Screen mode #%d %fx%f\n", i, double(modes[size_t(i)].width), double(modes[size_t(i)].height));
        offer.modes[i].width = ModeSide(modes[size_t(i)].width);
        offer.modes[i].height = ModeSide(modes[size_t(i)].height);
        float area = modes[size_t(i)].width * modes[size_t(i)].height;
        // Preselects the mode with the smallest area, the first one on a tie. Of 1920x1080,
        // 1280x720 and 720x480 that is index 2.
        if (i == 0 || area < smallest) {
            smallest = area;
            selected = i;
        }
    }
    offer.selectedMode = uint8_t(selected);
    offer.modeCount = uint8_t(count);

    // The result is read as soon as WithContext returns, so the work must have run by then.
    // Without an application it stays false and the offer counts as refused. The range check also
    // refuses an empty mode list, since 0 < 0 is false.
    bool accepted = false;
    if (application_) WithContext([&] { accepted = application_->GetEventManager().PostEvent(offer); });
    if (accepted && offer.selectedMode < offer.modeCount) {
        int chosen = offer.selectedMode;
        // Set before the window is created, because createSecondWindow takes its size from the
        // screen's bounds.
        windowSystem_->SetScreenMode(1, chosen);
        WithContext([this, screen] { createSecondWindow(screen); });
        DisplayEvent inUse;
        inUse.type = AET_DISPLAY;
        inUse.status = kDisplayInUse;
        inUse.screenIndex = 1;
        // This event carries just the chosen mode, moved to the front: choosing index 2 gives one
        // mode at index 0. The application cannot be null here, as only it can accept.
        inUse.modes[0] = offer.modes[chosen];
        inUse.selectedMode = 0;
        inUse.modeCount = 1;
        application_->GetEventManager().QueueEvent(inUse);
    } else {
        Log("User abort usage of second display\n");
    }
}

void AppDelegate::ReleaseSecondScreen() {
    // The exchange hands the window to a single caller and ends the in-use status at once. The
    // view goes next, with the context current for deleting its GL objects, and the window last,
    // because the view refers to it until then.
    PlatformWindow* window = secondWindow_.exchange(nullptr, std::memory_order_acq_rel);
    if (window && windowSystem_) windowSystem_->ShowWindow(window, false);
    WithContext([this] { secondView_.reset(); });
    if (window && windowSystem_) windowSystem_->DestroyWindow(window);
}

void AppDelegate::removeScreen(int screen) {
    if (screen != 1 || !secondWindow_.load(std::memory_order_acquire)) return;
    // The application hears that the screen is going while its window and view still exist, so it
    // can let go of what it holds there. The released event is queued after both are gone.
    DisplayEvent going;
    going.type = AET_DISPLAY;
    going.status = kDisplayGoing;
    going.screenIndex = 1;
    going.modeCount = 1;
    going.selectedMode = 0;
    if (application_) WithContext([&] { application_->GetEventManager().PostEvent(going); });
    ReleaseSecondScreen();
    Log("Second window destroyed\n");
    DisplayEvent released = going;
    released.status = kDisplayReleased;
    if (application_) application_->GetEventManager().QueueEvent(released);
}

void AppDelegate::handleScreenConnectNotification(int screen) {
    Log("handleScreenConnectNotification\n");
    addScreen(screen);
}

void AppDelegate::handleScreenDisconnectNotification(int screen) {
    Log("handleScreenDisconnectNotification\n");
    removeScreen(screen);
}

// ---------------------------------------------------------------------------------------
// Main loop

void AppDelegate::HandlePlatformEvent(const PlatformEvent& event) {
    switch (event.kind) {
    case PlatformEvent::kLifecycle:
        switch (event.code) {
        case kSystemBecameActive: applicationDidBecomeActive(); break;
        case kSystemWillResignActive: applicationWillResignActive(); break;
        // This only ends the loop; applicationWillTerminate, which tells the application, is not
        // called from this handler.
        case kSystemWillTerminate: runLoop_.Stop(); break;
        case kSystemEnteredBackground: applicationDidEnterBackground(); break;
        case kSystemWillEnterForeground: applicationWillEnterForeground(); break;
        case kSystemMemoryWarning: applicationDidReceiveMemoryWarning(); break;
        default: break;
        }
        break;
    case PlatformEvent::kQuit:
        runLoop_.Stop();
        break;
    case PlatformEvent::kTouchBegan:
    case PlatformEvent::kTouchMoved:
    case PlatformEvent::kTouchEnded:
    case PlatformEvent::kTouchCancelled: {
        // The null check matters: an event without a window would otherwise equal an absent second
        // window and pick a view that does not exist. Such events go to the main view. NewGLView
        // gives the second screen a plain GenericGLView, so the cast fails there and its touches
        // are dropped.
        GenericGLView* target = event.window && event.window == secondWindow_.load() ? secondView_.get() : mainView_.get();
        MainGLView* view = dynamic_cast<MainGLView*>(target);
        if (!view) break;
        std::vector<TouchPoint> touches{TouchPoint{event.touchId, event.x, event.y}};
        if (event.kind == PlatformEvent::kTouchBegan) view->touchesBegan(touches);
        else if (event.kind == PlatformEvent::kTouchMoved) view->touchesMoved(touches);
        else if (event.kind == PlatformEvent::kTouchEnded) view->touchesEnded(touches);
        else view->touchesCancelled(touches);
        break;
    }
    case PlatformEvent::kKeyDown:
    case PlatformEvent::kKeyUp: {
        // The keyboard belongs to the main view, whichever window had the focus.
        MainGLView* view = dynamic_cast<MainGLView*>(mainView_.get());
        if (!view) break;
        if (event.kind == PlatformEvent::kKeyDown) view->keyDown(event.code);
        else view->keyUp(event.code);
        break;
    }
    case PlatformEvent::kMouseDown:
    case PlatformEvent::kMouseUp:
    case PlatformEvent::kMouseMoved:
    case PlatformEvent::kMouseWheel: {
        GenericGLView* target = event.window && event.window == secondWindow_.load() ? secondView_.get() : mainView_.get();
        MainGLView* view = dynamic_cast<MainGLView*>(target);
        if (!view) break;
        if (event.kind == PlatformEvent::kMouseDown) view->mouseDown(event.code, event.x, event.y);
        else if (event.kind == PlatformEvent::kMouseUp) view->mouseUp(event.code, event.x, event.y);
        else if (event.kind == PlatformEvent::kMouseMoved) view->mouseMoved(event.x, event.y);
        else view->scrollWheel(event.code, event.x, event.y);
        break;
    }
    case PlatformEvent::kScreenConnected:
        if (multipleScreenSupported_) handleScreenConnectNotification(event.code);
        break;
    case PlatformEvent::kScreenDisconnected:
        if (multipleScreenSupported_) handleScreenDisconnectNotification(event.code);
        break;
    case PlatformEvent::kWindowResized:
        if (event.window && event.window == secondWindow_.load()) {
            if (secondView_) secondView_->layoutSubviews();
        } else if (mainView_) {
            // A desktop window can be resized: the picture takes the new size (the engine
            // follows the view's size from its next frame) instead of being stretched into it.
            if (windowSystem_ && event.window == mainWindow_) {
                const SizeF size = windowSystem_->GetWindowSize(mainWindow_);
                GenericGLView* view = mainView_.get();
                App* app = application_;
                // Between frames: the frame sees the old screen or the new one whole.
                view->runContextWork([view, size, app] {
                    // The resize comes first, as it rebuilds the buffers and so refreshes the
                    // backing size that the application is given next.
                    view->resizeTo(size);
                    if (app) app->SetMainScreenSize(view->backingWidth(), view->backingHeight());
                });
            }
            mainView_->layoutSubviews();
        }
        break;
    case PlatformEvent::kWindowClosed:
        // Closing the second window gives up only that screen; closing any other ends the main
        // loop.
        if (event.window && event.window == secondWindow_.load()) removeScreen(1);
        else runLoop_.Stop();
        break;
    default:
        break;
    }
}

void AppDelegate::Run() {
    runLoop_.Run();
}

void AppDelegate::StopFrames() {
    // The timer or thread ends before the views stop drawing, so no new frame starts in between.
    stopAnimation();
    if (mainView_) mainView_->stopDrawing();
    if (secondView_) secondView_->stopDrawing();
    // No frame runs any more: the main thread takes the context, and with it the frame thread's
    // place, for what comes after (the application's last frame as it hears that the program
    // ends, its releases): graphics work handed to a frame thread would wait for frames that
    // never come, and whoever waited for it with it.
    if (windowSystem_ && context_ && windowSystem_->MakeCurrent(context_, mainWindow_))
        if (ThreadRegistry* registry = GetThreadRegistry()) registry->SetContextThread();
}

void AppDelegate::Shutdown() {
    StopFrames();
    if (application_) {
        App* app = application_;
        // Cleared before Destroy, so calls that reach the delegate while the application goes down
        // find none and return early. Each pointer released below is cleared too, which makes a
        // second call, such as the destructor's, harmless.
        application_ = nullptr;
        app->Destroy();
    }
    PlatformWindow* second = secondWindow_.exchange(nullptr);
    // The views delete GL objects as they go, so they must be destroyed while the context is still
    // current, before it is detached below.
    secondView_.reset();
    mainView_.reset();
    if (!windowSystem_) return;
    windowSystem_->MakeCurrent(nullptr, nullptr);
    if (second) windowSystem_->DestroyWindow(second);
    if (mainWindow_) windowSystem_->DestroyWindow(mainWindow_);
    mainWindow_ = nullptr;
    // The shared contexts go before the main context they were created from.
    for (GraphicsContext* shared : extraContexts_) windowSystem_->DestroyContext(shared);
    extraContexts_.clear();
    if (context_) windowSystem_->DestroyContext(context_);
    context_ = nullptr;
}

} // namespace kzf
