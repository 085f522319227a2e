/*
 * Ties the application object to the platform shell and drives its frames. Constructing an App
 * publishes it as the global instance and registers it for events; Start then attaches the main
 * thread, runs Init, which brings up the view, and runs the thread hooks again, after which Run
 * repeats Update until the running flag clears. Touches arrive in window points and leave as
 * packed pixels turned to the current orientation, which the normalize and denormalize pair maps
 * to and from fractions of the screen. Worker threads borrow a shared graphics context through an
 * acquire and release pair guarded by one spin lock.
 */
#include "kzf/app/App.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/console/StringUtils.h"
#include "kzf/debugger/DebugModuleRegistry.h"
#include "kzf/io/FileStream.h"
#include "kzf/thread/Thread.h"

#include <atomic>
#include <cmath>

namespace kzf {

namespace {

std::atomic<App*> g_app{nullptr};

// NaN becomes 0 and the ends are clamped before the cast, because converting an out-of-range float
// to an integer is undefined. The rest truncates toward zero: -1.9 gives -1.
int32_t TruncateToInt16(float v) {
    if (!(v == v)) return 0;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return int32_t(v);
}

} // namespace

void AppDisplay::Present(int screen) {
    GetShell().Present(screen);
}

void AppDisplay::SetMachineName(const char* name) {
    StrCopy(machineName_, sizeof machineName_, name ? name : "");
}

App::App() : events_(this), input_(&events_, this), display_(this) {
    enabled = true;
    if (AppPlatform* platform = AppPlatform::Get()) platform->application = this;
    g_app.store(this, std::memory_order_release);

    PlatformShell& shell = GetShell();
    screenInfo_.multitaskingSupported = false;
    if (std::optional<bool> multitasking = shell.IsMultitaskingSupported())
        screenInfo_.multitaskingSupported = *multitasking;
    dataRoot_.SetUpFolders(shell);
    display_.SetMachineName(shell.GetMachineName().c_str());

    events_.AddListener(this, kListenerPriority);
}

App::~App() {
    events_.RemoveListener(this);
    ReleaseMainThread();
    App* self = this;
    // Clears the pointer only while it still names this app, so destroying an older App leaves a
    // newer one published.
    g_app.compare_exchange_strong(self, nullptr);
    if (AppPlatform* platform = AppPlatform::Get())
        if (platform->application == this) platform->application = nullptr;
}

AppPlatform* App::GetPlatform() {
    return AppPlatform::Get();
}

App* App::GetInstance() {
    return g_app.load(std::memory_order_acquire);
}

void App::SetCreationSettings(const CreationSettings& settings) {
    settings_ = settings;
}

void App::SetViewInfo(const AppViewInfo& info) {
    viewInfo_ = info;
}

int App::Init(CreationSettings& settings) {
    return InitView(settings);
}

int App::Start() {
    {
        // The slot is read under the same lock when a thread acquires the shared context.
        SpinLockGuard guard(contextLock_);
        viewInfo_.sharedContext = nullptr;
    }
    if (ThreadRegistry* registry = GetThreadRegistry()) {
        registry->AttachMainThread();
        attached_ = true;
    }
    // On failure attached_ stays set, so the destructor still releases the main thread.
    if (Init(settings_) != 1) return 0;
    // Hooks and thread-local variables registered during Init reach the main thread too.
    OnThreadStart();
    return 1;
}

void App::ReleaseMainThread() {
    if (!attached_) return;
    attached_ = false;
    if (ThreadRegistry* registry = GetThreadRegistry()) registry->ReleaseMainThread();
}

int App::InitView(CreationSettings& settings) {
    // Stored before the call so that code running inside the shell's InitView sees the requested
    // scale, and again afterwards with whatever settings then holds.
    screenInfo_.contentScale = settings.screenScale;
    GetShell().InitView(settings, viewInfo_);
    screenInfo_.width = settings.windowWidth;
    screenInfo_.height = settings.windowHeight;
    screenInfo_.contentScale = settings.screenScale;
    if (settings.supportedOrientations == 0) settings.supportedOrientations = kLandscapeHomeRight | kLandscapeHomeLeft;
    DebugModuleRegistry::Get().Start(settings.driverType, 0, -1);
    if (settings.supportedOrientations != 0) supportedOrientations_ = settings.supportedOrientations;
    return 1;
}

void App::Run() {
    // Set here, so clearing the flag before Run begins has no effect. It is tested between
    // updates, and an update under way always completes.
    running_.store(true, std::memory_order_release);
    while (running_.load(std::memory_order_acquire)) Update();
}

void App::Destroy() {
    // The object must come from new, and the caller must not touch it afterwards.
    delete this;
}

void App::Update() {
    DebugModuleRegistry::Get().Update();
    input_.EndFrame();
    events_.DispatchQueued();
}

void App::ProfileBegin(const char*) {}

void App::ProfileEnd() {}

void App::EnableAsyncReadProfiling(bool flag) {
    SetAsyncReadProfiling(flag);
}

// Scales points to pixels, then rotates. With a 1000x600 window at scale 2, a touch at (100, 50)
// is pixel (200, 100); home left packs (500, 200), home right (100, 800), upside down (800, 500).
uint32_t App::ConvertTouchPosition(float x, float y) {
    int32_t px = TruncateToInt16(x * screenInfo_.contentScale);
    int32_t py = TruncateToInt16(y * screenInfo_.contentScale);
    const int32_t w = screenInfo_.width;
    const int32_t h = screenInfo_.height;
    switch (GetOrientation()) {
    case kLandscapeHomeLeft: return PackPosition(h - py, px);
    case kLandscapeHomeRight: return PackPosition(py, w - px);
    case kPortraitUpsideDown: return PackPosition(w - px, h - py);
    default: return PackPosition(px, py);
    }
}

int App::SetOrientation(int32_t bit) {
    // Zero or an unsupported orientation is refused and the current one stays.
    if ((bit & supportedOrientations_) == 0) return 0;
    orientation_.store(bit, std::memory_order_release);
    return 1;
}

void App::NormalizePosition(float out[2], const App* app, uint32_t packed) {
    float x = PackedX(packed);
    float y = PackedY(packed);
    float w = app ? float(app->screenInfo_.width) : 0.0f;
    float h = app ? float(app->screenInfo_.height) : 0.0f;
    int32_t orientation = app ? app->GetOrientation() : 0;
    // Rotated positions span the height in x and the width in y, so the sizes swap: (500, 200) in
    // a 1000x600 window divides by 600 and 1000, giving about (0.83, 0.2).
    if (orientation == kLandscapeHomeRight || orientation == kLandscapeHomeLeft) {
        float t = w;
        w = h;
        h = t;
    }
    // Without a drawable size there is nothing to scale against.
    out[0] = w != 0.0f ? x / w : 0.0f;
    out[1] = h != 0.0f ? y / h : 0.0f;
}

// The reverse of NormalizePosition, except that fractions of a pixel are cut off. A null app gives
// sizes of 0 and so position (0, 0).
uint32_t App::DenormalizePosition(const App* app, const float position[2]) {
    float w = app ? float(app->screenInfo_.width) : 0.0f;
    float h = app ? float(app->screenInfo_.height) : 0.0f;
    int32_t orientation = app ? app->GetOrientation() : 0;
    if (orientation == kLandscapeHomeRight || orientation == kLandscapeHomeLeft) {
        float t = w;
        w = h;
        h = t;
    }
    return PackPosition(TruncateToInt16(position[0] * w), TruncateToInt16(position[1] * h));
}

bool App::MakeMainContextCurrent() {
    PlatformShell& shell = GetShell();
    bool made = shell.SetCurrentContext(shell.GetMainContext());
    if (ThreadRegistry* registry = GetThreadRegistry()) registry->SetContextThread();
    return made;
}

bool App::IsContextThread() {
    ThreadRegistry* registry = GetThreadRegistry();
    return registry && registry->IsContextThread();
}

bool App::HasCurrentContext() {
    return GetShell().GetCurrentContext() != nullptr;
}

bool App::AcquireSharedContext() {
    PlatformShell& shell = GetShell();
    SpinLockGuard guard(contextLock_);
    // A thread that already has a context current, main or shared, gets no second one.
    if (shell.GetCurrentContext() != nullptr) return false;
    // The view info has one slot, whatever extraContexts asks for.
    int32_t available = settings_.extraContexts < kSharedContextSlots ? settings_.extraContexts : kSharedContextSlots;
    // Contexts below index sharedInUse_ are lent out and the next free one sits at that index.
    // With extraContexts 0 even the first request fails.
    if (sharedInUse_ >= available) return false;
    GraphicsContext** contexts = &viewInfo_.sharedContext;
    if (!shell.SetCurrentContext(contexts[sharedInUse_])) return false;
    ++sharedInUse_;
    return true;
}

bool App::ReleaseSharedContext() {
    PlatformShell& shell = GetShell();
    SpinLockGuard guard(contextLock_);
    GraphicsContext* current = shell.GetCurrentContext();
    if (!current || current == shell.GetMainContext()) return false;
    // Unbound before the slot is given back, since a context can be current on only one thread at
    // a time.
    if (!shell.SetCurrentContext(nullptr)) return false;
    GraphicsContext** contexts = &viewInfo_.sharedContext;
    for (int32_t i = 0; i < sharedInUse_; ++i) {
        if (contexts[i] == current) {
            // Swaps the returned context with the last lent one, keeping the lent ones at the
            // front; with a single slot it stays in place.
            contexts[i] = contexts[sharedInUse_ - 1];
            contexts[sharedInUse_ - 1] = current;
            --sharedInUse_;
            break;
        }
    }
    return true;
}

int32_t App::SharedContextsInUse() {
    SpinLockGuard guard(contextLock_);
    return sharedInUse_;
}

bool App::Prepare(int screen) {
    return GetShell().Prepare(screen);
}

void App::CallDisplay(int screen) {
    display_.Present(screen);
}

int App::GetFrameBuffer(int screen) {
    return GetShell().GetFrameBuffer(screen);
}

bool App::ConnectDisplay(int screen) {
    return GetShell().ConnectDisplay(screen);
}

bool App::DisconnectDisplay(int screen) {
    return GetShell().DisconnectDisplay(screen);
}

int App::GetDisplayStatus(int screen) {
    return GetShell().GetDisplayStatus(screen);
}

void App::GetWindowSize(int screen, int& width, int& height) {
    // Screen 0 answers from the size InitView stored, the same one the touch conversion uses.
    if (screen == 0) {
        width = screenInfo_.width;
        height = screenInfo_.height;
        return;
    }
    GetShell().GetWindowSize(screen, width, height);
}

} // namespace kzf
