#include "Platform/GameView.h"

#include "Core/Application.h"
#include "Platform/GameDelegate.h"
#include "kzf/app/App.h"
#include "kzf/app/AppDelegate.h"
#include "kzf/console/Console.h"
#include "kzf/console/Format.h"
#include "kzf/thread/Thread.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <sched.h>
#include <unistd.h>

namespace {

std::atomic<GameView*> g_view{nullptr};
std::atomic<GameView::ThreadCreator> g_creator{nullptr};
// The view whose context work the calling thread is inside: work posted from inside it (an
// event listener that lays out the view) runs at once instead of waiting for itself.
thread_local const GameView* t_inContextWork = nullptr;
// The view whose frame the calling thread runs: the presents asked inside it wait for its end.
thread_local const GameView* t_inFrame = nullptr;
// How long the update thread sleeps while it has no frames to run.
constexpr useconds_t kIdleSleepUs = 10000;

} // namespace

// The device-motion manager: on this platform the window system's gyroscope.
struct GameView::MotionManager {
    kzf::WindowSystem* windowSystem = nullptr;
    bool updating = false;
};

GameView::GameView() {
    pthread_mutex_init(&frameMutex_, nullptr);
}

GameView::~GameView() {
    stopDrawing();
    disableGyroscope();
    GameView* self = this;
    g_view.compare_exchange_strong(self, nullptr);
    pthread_mutex_destroy(&frameMutex_);
}

GameView* GameView::GetInstance() {
    return g_view.load(std::memory_order_acquire);
}

void GameView::SetThreadCreator(ThreadCreator creator) {
    g_creator.store(creator, std::memory_order_release);
}

bool GameView::initWithFrame(const kzf::RectF& frame) {
    bool built = MainGLView::initWithFrame(frame);
    g_view.store(this, std::memory_order_release);
    if (kzf::AppDelegate* owner = delegate()) owner->setAnimationInterval(double(1.0f / 60.0f));
    return built;
}

void GameView::init() {
    initOSMotion();
    enableGyroscope();
    // The context is this thread's inside the frames; taking it once here shows early when
    // it cannot be.
    pthread_mutex_lock(&frameMutex_);
    if (windowSystem()) {
        if (!windowSystem()->MakeCurrent(context(), window()))
            kzf::ReportError("GameView: the context could not be made current on the update thread\n");
        windowSystem()->MakeCurrent(nullptr, nullptr);
    }
    pthread_mutex_unlock(&frameMutex_);
}

void GameView::runContextWork(const std::function<void()>& work) {
    if (t_inContextWork == this) {
        work();
        return;
    }
    pthread_mutex_lock(&frameMutex_);
    t_inContextWork = this;
    kzf::WindowSystem* ws = windowSystem();
    bool hadIt = ws && ws->GetCurrentContext() == context();
    if (ws) ws->MakeCurrent(context(), window());
    work();
    // Once the update thread runs, the main thread holds the context only for this work.
    if (ws && !hadIt) ws->MakeCurrent(nullptr, nullptr);
    t_inContextWork = nullptr;
    pthread_mutex_unlock(&frameMutex_);
}

bool GameView::framesWanted() const {
    if (updateMode_.load(std::memory_order_acquire) != 0) return false;
    // Once the window has shown the frames it was limited to, no other one is drawn.
    if (windowSystem() && !windowSystem()->AcceptsMoreFrames()) return false;
    // In the background, or while a page outside the game is open, no frame is run or shown.
    const GameDelegate* game = dynamic_cast<const GameDelegate*>(delegate());
    return !game || (game->isRenderEnabled() && !game->hasEnteredLink());
}

void GameView::layoutSubviews() {
    runContextWork([] {});
    restartAnimation();
}

void GameView::restartAnimation() {
    if (kzf::AppDelegate* owner = delegate()) owner->startAnimation();
}

void GameView::setAnimationTimer(int timer) {
    if (kzf::AppDelegate* owner = delegate()) owner->setAnimationTimer(timer);
}

void GameView::setAnimationInterval(double seconds) {
    kzf::AppDelegate* owner = delegate();
    if (!owner) return;
    owner->setAnimationInterval(seconds);
    if (owner->animationTimer() != 0) restartAnimation();
}

bool GameView::setRenderBuffer() {
    return bind();
}

void GameView::presentRenderBuffer() {
    flush();
}

void GameView::present() {
    if (t_inFrame == this) {
        presentWanted_ = true;
        return;
    }
    flush();
}

void GameView::startGameThread() {
    if (stopped_.load(std::memory_order_acquire)) return;
    bool expected = false;
    if (!threadRunning_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return;
    // The main thread made the context current while it built the view; the update thread
    // takes it from here.
    if (kzf::WindowSystem* ws = windowSystem())
        if (ws->GetCurrentContext() == context()) ws->MakeCurrent(nullptr, nullptr);
    ThreadCreator creator = g_creator.load(std::memory_order_acquire);
    if (!creator) creator = &pthread_create;
    if (creator(&thread_, nullptr, &GameView::GameUpdateThread, this) != 0) {
        kzf::ReportError("failed to create the update game thread");
        std::exit(1);
    }
    hasThread_ = true;
}

bool GameView::drawView() {
    if (drawCalls_.fetch_add(1, std::memory_order_acq_rel) == 0) startGameThread();
    return true;
}

void GameView::RunFrame() {
    kzf::App* app = delegate() && delegate()->application() ? delegate()->application() : kzf::App::GetInstance();
    pthread_mutex_lock(&frameMutex_);
    // Without its context (the window was closed or lost since the last frame) the frame runs
    // nothing: a load step would hand its GL work to this very thread and wait for it for
    // ever, holding the frame while the main thread waits to take the window's loss.
    if (!setRenderBuffer() && windowSystem()) {
        windowSystem()->MakeCurrent(nullptr, nullptr);
        pthread_mutex_unlock(&frameMutex_);
        usleep(kIdleSleepUs);
        return;
    }
    presentWanted_ = false;
    t_inFrame = this;
    if (app) app->Update();
    t_inFrame = nullptr;
    // The frame presents what it drew, once: the application's own present (its driver's swap
    // comes here through the delegate) is carried out now. A frame that drew nothing presents
    // nothing: showing the last picture again would only wait for another vertical blank, and a
    // frame limit counts the frames shown.
    if (presentWanted_) presentRenderBuffer();
    // A frame being timed counts its swap.
    if (auto* game = dynamic_cast<Application*>(app)) game->OnFramePresented();
    if (windowSystem()) windowSystem()->MakeCurrent(nullptr, nullptr);
    frames_.fetch_add(1, std::memory_order_acq_rel);
    pthread_mutex_unlock(&frameMutex_);
}

void* GameView::GameUpdateThread(void* argument) {
    GameView* view = static_cast<GameView*>(argument);
    kzf::GetCurrentThread();
    view->init();
    while (view->threadRunning_.load(std::memory_order_acquire)) {
        if (!view->framesWanted()) {
            usleep(kIdleSleepUs);
            continue;
        }
        view->RunFrame();
        sched_yield();
    }
    kzf::OnThreadEnd();
    return nullptr;
}

void GameView::stopDrawing() {
    stopped_.store(true, std::memory_order_release);
    threadRunning_.store(false, std::memory_order_release);
    if (hasThread_) {
        pthread_join(thread_, nullptr);
        hasThread_ = false;
    }
}

void GameView::initOSMotion() {
    if (!m_motionManager) {
        m_motionManager.reset(new MotionManager);
        m_motionManager->windowSystem = windowSystem();
    }
    m_referenceAttitude = kzf::Attitude();
}

bool GameView::isGyroscopeEnable() {
    return m_motionManager && m_motionManager->windowSystem && m_motionManager->windowSystem->HasGyroscope();
}

bool GameView::enableGyroscope() {
    if (!isGyroscopeEnable()) return false;
    m_referenceAttitude = m_motionManager->windowSystem->GetAttitude();
    m_motionManager->updating = m_motionManager->windowSystem->StartGyroscope();
    return m_motionManager->updating;
}

void GameView::disableGyroscope() {
    if (!isGyroscopeEnable() || !m_motionManager->updating) return;
    m_motionManager->windowSystem->StopGyroscope();
    m_motionManager->updating = false;
}

void GameView::drawGyro() {
    if (!m_motionManager || !m_motionManager->windowSystem) return;
    kzf::Attitude attitude = m_motionManager->windowSystem->GetAttitude();
    const double degrees = 180.0 / M_PI;
    char text[256];
    kzf::Format(text, sizeof text, "roll = %f... pitch = %f... yaw%f\n", attitude.roll * degrees,
                attitude.pitch * degrees, attitude.yaw * degrees);
    kzf::PrintTagged(text);
}
