#pragma once
#include "kzf/app/GLView.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <pthread.h>

// The game's OpenGL ES view. Its first draw starts the game update thread, and from then on
// every game frame runs there: the frame mutex held, the render buffer bound, the
// application's frame, and the present of what the frame drew (once, and none for a frame
// that drew nothing). The main thread keeps the events and the delegate; it
// touches the view's context only under the frame mutex. The view also owns the motion
// manager of the gyroscope input.
//
// A context is current on one thread at a time here, so each frame gives the context back
// before it lets go of the frame mutex, and the first draw hands it over from the main
// thread.
class GameView : public kzf::MainGLView {
public:
    using ThreadCreator = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

    GameView();
    // Ends the update thread first.
    ~GameView() override;

    // The view made last, or null.
    static GameView* GetInstance();

    // The framework view's set-up; then records the view and sets the delegate's animation
    // interval to 1/60 second.
    bool initWithFrame(const kzf::RectF& frame) override;
    // Runs on the update thread as it starts: motion manager, gyroscope, the context.
    void init();
    // Under the frame mutex, the context made current; then asks for the animation.
    void layoutSubviews() override;
    void restartAnimation();
    void setAnimationTimer(int timer);
    void setAnimationInterval(double seconds);
    // Makes the view's context current and binds its frame buffer.
    bool setRenderBuffer();
    void presentRenderBuffer();
    // Inside a frame of the update thread: marks the frame to be presented when it ends (the
    // frame's presents become one). Elsewhere: presents at once.
    void present() override;
    // Starts the update thread once; a thread that cannot be made ends the process with
    // status 1.
    void startGameThread();
    // The first call starts the update thread; later calls do nothing. True: the frames are
    // the thread's.
    bool drawView() override;

    void initOSMotion();
    bool isGyroscopeEnable();
    bool enableGyroscope();
    void disableGyroscope();
    void drawGyro();

    // Main-thread context work under the frame mutex, never inside a frame.
    void runContextWork(const std::function<void()>& work) override;
    // Clears the running flag and joins the update thread; it never starts again.
    void stopDrawing() override;

    int32_t drawCalls() const { return drawCalls_.load(std::memory_order_acquire); }
    bool isThreadRunning() const { return threadRunning_.load(std::memory_order_acquire); }
    int64_t framesRun() const { return frames_.load(std::memory_order_acquire); }
    // Whether the update thread runs frames now: update mode 0, the window taking more frames
    // (no frame limit reached), and with the game's delegate rendering enabled (not in the
    // background) and no link-out open. Otherwise it sleeps.
    bool framesWanted() const;
    // 0 runs frames; anything else makes the thread idle.
    int32_t updateMode() const { return updateMode_.load(std::memory_order_acquire); }
    void setUpdateMode(int32_t mode) { updateMode_.store(mode, std::memory_order_release); }
    // How threads are made (pthread_create unless replaced; null restores it).
    static void SetThreadCreator(ThreadCreator creator);

private:
    struct MotionManager;

    static void* GameUpdateThread(void* view);
    void RunFrame();

    std::unique_ptr<MotionManager> m_motionManager;
    kzf::Attitude m_referenceAttitude;
    pthread_mutex_t frameMutex_;
    std::atomic<bool> threadRunning_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<int32_t> drawCalls_{0};
    std::atomic<int32_t> updateMode_{0};
    std::atomic<int64_t> frames_{0};
    pthread_t thread_{};
    // The frame being run asked for a present (the update thread's own).
    bool presentWanted_ = false;
    bool hasThread_ = false;
};
