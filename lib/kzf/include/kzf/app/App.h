#pragma once
#include "kzf/app/CreationSettings.h"
#include "kzf/event/EventListener.h"
#include "kzf/event/EventManager.h"
#include "kzf/input/InputManager.h"
#include "kzf/io/FileSystem.h"
#include "kzf/thread/SpinLock.h"

#include <atomic>
#include <cstdint>

namespace kzf {

class App;
class AppPlatform;

// Forwards presentation to the shell and keeps the machine name.
class AppDisplay {
public:
    explicit AppDisplay(App* app) : app_(app) {}
    virtual ~AppDisplay() = default;
    virtual const char* GetMachineName() const { return machineName_; }
    // Presents the screen (0 main, 1 external).
    virtual void Present(int screen);

    void SetMachineName(const char* name);
    App* GetApp() const { return app_; }

private:
    App* app_;
    char machineName_[256] = {};
};

// The framework application base that the game's application derives from. It owns the
// event manager and the input manager, keeps the creation settings, the drawable size,
// content scale and orientation, hands shared graphics contexts to worker threads and runs
// the frame. Made once, on the main thread; its constructor makes it the process
// application and a listener of all its own events (priority 200).
class App : public EventListener {
public:
    static constexpr int32_t kListenerPriority = 200;

    App();
    // Removes itself from its event manager and lets go of the main thread when Start
    // attached it.
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    static AppPlatform* GetPlatform();
    // The application made last, or null before one exists.
    static App* GetInstance();

    EventManager& GetEventManager() { return events_; }
    InputManager& GetInputManager() { return input_; }
    // The file-system root, its folders set up from the shell at construction.
    FileSystem& GetDataRoot() { return dataRoot_; }
    CreationSettings& GetCreationSettings() { return settings_; }
    AppViewInfo& GetViewInfo() { return viewInfo_; }
    const ScreenInfo& GetScreenInfo() const { return screenInfo_; }
    // The main screen's window was resized to this many pixels; the engine's device takes the
    // size from its next frame. Between frames only.
    void SetMainScreenSize(int width, int height) {
        if (width <= 0 || height <= 0) return;
        screenInfo_.width = width;
        screenInfo_.height = height;
    }
    AppDisplay& GetDisplay() { return display_; }

    // --- virtual operations -------------------------------------------------------------
    bool OnEvent(Event& event) override = 0;
    virtual void SetCreationSettings(const CreationSettings& settings);
    virtual void SetViewInfo(const AppViewInfo& info);
    // The base opens the view; the game fills the settings first. 1 on success.
    virtual int Init(CreationSettings& settings);
    // Ends the main thread's attachment made by Start: end hooks, thread-local values, the
    // context thread. Does nothing when Start did not attach it.
    virtual void ReleaseMainThread();
    // Sets the running flag and calls Update until Stop clears it.
    virtual void Run();
    // Deletes the application.
    virtual void Destroy();
    // The frame: the debugger's modules, the input frame end, then the queued events.
    virtual void Update();
    // Profiling points of the framework; empty here.
    virtual void ProfileBegin(const char* name);
    virtual void ProfileEnd();
    // A view position in points to a packed pixel position in the current orientation.
    virtual uint32_t ConvertTouchPosition(float x, float y);
    // While on, the asynchronous file reader reports each read as "read" and each callback
    // as "callback" to ProfileBegin and ProfileEnd of the application.
    void EnableAsyncReadProfiling(bool flag);

    // --- start and view -----------------------------------------------------------------
    // Attaches the calling (main) thread and runs Init with the application's own settings;
    // 0 when Init fails, else 1 (after giving the main thread what Init registered).
    int Start();
    // Opens the view through the shell with the settings and takes the drawable size, scale
    // and supported orientations from them (0 becomes 12). Returns 1.
    int InitView(CreationSettings& settings);

    bool IsRunning() const { return running_.load(std::memory_order_acquire); }
    void Stop() { running_.store(false, std::memory_order_release); }

    int32_t GetOrientation() const { return orientation_.load(std::memory_order_acquire); }
    int32_t GetSupportedOrientations() const { return supportedOrientations_; }
    // Stores the bit and returns 1 when it is supported; otherwise 0, orientation unchanged.
    int SetOrientation(int32_t bit);

    // Packed pixel position to 0..1 floats (x by width, y by height; swapped in landscape)
    // and back, truncated.
    static void NormalizePosition(float out[2], const App* app, uint32_t packed);
    static uint32_t DenormalizePosition(const App* app, const float position[2]);

    // --- graphics contexts --------------------------------------------------------------
    // Makes the main context current on the calling thread and makes it the context thread.
    bool MakeMainContextCurrent();
    static bool IsContextThread();
    bool HasCurrentContext();
    // Hands the next shared context to the calling thread: false when it already has a
    // context current or all extraContexts are in use.
    bool AcquireSharedContext();
    // Takes the calling thread's shared context back: false when it has none, has the main
    // context, or clearing fails. Thread end hooks call it.
    bool ReleaseSharedContext();
    int32_t SharedContextsInUse();

    // --- screens (0 main, 1 external) ---------------------------------------------------
    bool Prepare(int screen);
    void CallDisplay(int screen);
    int GetFrameBuffer(int screen);
    bool ConnectDisplay(int screen);
    bool DisconnectDisplay(int screen);
    int GetDisplayStatus(int screen);
    // Screen 0: the drawable size in pixels; other screens as the shell reports them.
    void GetWindowSize(int screen, int& width, int& height);

private:
    static constexpr int kSharedContextSlots = 1;

    std::atomic<bool> running_{false};
    EventManager events_;
    InputManager input_;
    FileSystem dataRoot_;
    std::atomic<int32_t> orientation_{0};
    int32_t supportedOrientations_ = 15;
    ScreenInfo screenInfo_;
    AppViewInfo viewInfo_;
    int32_t sharedInUse_ = 0;
    SpinLock contextLock_;
    CreationSettings settings_;
    AppDisplay display_;
    bool attached_ = false;
};

} // namespace kzf
