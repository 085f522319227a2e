#pragma once
#include "kzf/app/GLView.h"
#include "kzf/app/HeadlessShell.h"
#include "kzf/app/RunLoop.h"
#include "kzf/app/WindowSystem.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kzf {

class App;
class Thread;

// The framework's application delegate over a window system: turns lifecycle changes into
// system events, makes the application on the first activation, builds the main window, the
// OpenGL ES contexts and the views from the creation settings, drives frames in one of four
// modes and offers a second screen to the application. It is the platform shell the
// framework application talks to (install it with AppPlatform::SetShell); the device
// questions are answered as the headless shell answers them.
//
// The game derives from it to add its own behaviour and its own view class (NewGLView); the
// process entry hands it the game's application factory. Everything runs on the main thread
// unless noted.
class AppDelegate : public HeadlessShell {
public:
    using ApplicationFactory = App* (*)(int argc, char** argv);

    enum UpdateMode : int32_t {
        kDisplayLink = 1,
        kRepeatingTimer = 2,
        kUpdateThread = 3,
        kEventPump = 4,
    };

    AppDelegate();
    // Stops the frame driver and releases the views, windows and contexts left.
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The delegate recorded by didFinishLaunchingWithOptions, or null.
    static AppDelegate* Get();

    void SetWindowSystem(WindowSystem* windowSystem);
    WindowSystem* GetWindowSystem() const { return windowSystem_; }
    void SetApplicationFactory(ApplicationFactory factory) { factory_ = factory; }
    RunLoop& GetRunLoop() { return runLoop_; }

    // --- lifecycle ------------------------------------------------------------------------
    // Records this delegate as the process's delegate; true.
    virtual bool didFinishLaunchingWithOptions();
    // Foreground; the first time makes and starts the application; posts code 1.
    virtual void applicationDidBecomeActive();
    virtual void applicationWillResignActive();       // code 2
    virtual void applicationWillTerminate();          // code 3
    virtual void applicationDidEnterBackground();     // code 4
    virtual void applicationWillEnterForeground();    // code 5
    virtual void applicationDidReceiveMemoryWarning(); // code 6
    // Posts an orientation event for a device orientation (0 unknown, 1 portrait, 2 upside
    // down, 3 landscape left, 4 landscape right, 5 face up, 6 face down).
    void didRotate(int deviceOrientation);

    // --- platform shell ---------------------------------------------------------------------
    void InitView(CreationSettings& settings, AppViewInfo& viewInfo) override;
    GraphicsContext* GetMainContext() override { return context_; }
    bool Prepare(int screen) override;
    void Present(int screen) override;
    int GetFrameBuffer(int screen) override;
    void GetWindowSize(int screen, int& width, int& height) override;
    bool ConnectDisplay(int screen) override;
    bool DisconnectDisplay(int screen) override;
    int GetDisplayStatus(int screen) override;
    bool SetCurrentContext(GraphicsContext* context) override;
    GraphicsContext* GetCurrentContext() override;

    // --- view and context set-up ----------------------------------------------------------
    void createGLContexts(AppViewInfo& viewInfo);
    void createMainWindow();
    void createSecondWindow(int screen);
    GenericGLView* createViewForScreen(int screen, PlatformWindow* window);
    // A MainGLView for the main screen, a GenericGLView otherwise; the game returns its own.
    virtual GenericGLView* NewGLView(bool mainScreen);

    // --- frame drivers ----------------------------------------------------------------------
    void startAnimation();
    void stopAnimation();
    // Values of 0 or less are ignored; a running driver restarts with the new interval.
    void setAnimationFrameInterval(int32_t interval);
    // The frame: the main view draws, or (when it leaves that to the delegate) the
    // application's Update runs.
    virtual void drawView();
    void drawViewEventPump();
    // Handles pending sources while there are any, draws when asked, then sleeps.
    void PumpEvents(int microseconds, bool draw);

    // --- screens ----------------------------------------------------------------------------
    void addScreen(int screen);
    void removeScreen(int screen);
    void handleScreenConnectNotification(int screen);
    void handleScreenDisconnectNotification(int screen);

    // --- the main loop ---------------------------------------------------------------------
    void HandlePlatformEvent(const PlatformEvent& event);
    // Runs the main loop until the program is asked to end.
    void Run();
    // Stops the frames: the frame driver, then whatever draws for the views; the calling
    // thread then holds the main context as the context thread.
    void StopFrames();
    // Releases the application, then the views, windows and contexts, in that order.
    void Shutdown();

    // --- state ------------------------------------------------------------------------------
    App* application() const { return application_; }
    GraphicsContext* context() const { return context_; }
    GenericGLView* mainView() const { return mainView_.get(); }
    GenericGLView* secondView() const { return secondView_.get(); }
    PlatformWindow* mainWindow() const { return mainWindow_; }
    PlatformWindow* secondWindow() const { return secondWindow_.load(); }
    bool animating() const { return animating_; }
    int32_t updateMode() const { return updateMode_; }
    bool isMultipleScreenSupported() const { return multipleScreenSupported_; }
    int32_t animationFrameInterval() const { return animationFrameInterval_; }
    double animationInterval() const { return animationInterval_; }
    void setAnimationInterval(double seconds) { animationInterval_ = seconds; }
    // The run-loop timer of modes 1, 2 and 4 (0 when none).
    int animationTimer() const { return animationTimer_; }
    // Replaces the animation timer, invalidating the old one.
    void setAnimationTimer(int timer);
    bool hasDisplayLink() const { return displayLink_; }
    Thread* updateThread() const { return updateThread_.get(); }
    bool isForeground() const { return isForeground_.load(std::memory_order_seq_cst); }
    bool useEventPump() const { return useEventPump_.load(std::memory_order_seq_cst); }
    void setUseEventPump(bool on) { useEventPump_.store(on, std::memory_order_seq_cst); }
    CreationSettings& creationSettings() { return creationSettings_; }

protected:
    // Runs work through the main view's context work: on this thread, between the frames of
    // an update thread (directly when there is no main view).
    void WithContext(const std::function<void()>& work);

private:
    void PostSystemEvent(int32_t code);
    void RunFrame();
    void ReleaseSecondScreen();

    WindowSystem* windowSystem_ = nullptr;
    ApplicationFactory factory_ = nullptr;
    RunLoop runLoop_;
    App* application_ = nullptr;

    GraphicsContext* context_ = nullptr;
    std::vector<GraphicsContext*> extraContexts_;
    PlatformWindow* mainWindow_ = nullptr;
    std::atomic<PlatformWindow*> secondWindow_{nullptr};
    std::unique_ptr<GenericGLView> mainView_;
    std::unique_ptr<GenericGLView> secondView_;
    bool animating_ = false;
    int32_t updateMode_ = 0;
    bool multipleScreenSupported_ = false;
    std::unique_ptr<Thread> updateThread_;
    int32_t animationFrameInterval_ = 0;
    bool displayLink_ = false;
    int animationTimer_ = 0;
    double animationInterval_ = 1.0 / 60.0;
    std::atomic<bool> isForeground_{false};
    std::atomic<bool> useEventPump_{true};
    CreationSettings creationSettings_;
};

} // namespace kzf
