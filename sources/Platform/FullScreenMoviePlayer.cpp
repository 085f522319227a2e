/*
 * Runs one movie at a time: playMovie(path) retires the previous player, builds and places a new
 * one, and queues its presentation on the main thread. One mutex guards the players, the parent
 * view and the movie number, while the finished flag is atomic so that polling it takes no lock.
 * Each start takes a new number, which comes back through the receiver to Finished.
 */
#include "Platform/FullScreenMoviePlayer.h"

#include "Platform/MainRunLoop.h"
#include "Platform/SystemUI.h"
#include "kzf/app/AppDelegate.h"

MP::MP() = default;

MP::~MP() {
    std::lock_guard<std::mutex> guard(mutex_);
    Release(std::move(m_MoviePlayer));
    Release(std::move(finishedPlayer_));
}

void MP::OnMainThread(const PlayerRef& player, void (*work)(MovieController&)) {
    if (!player) return;
    // The queued task holds its own reference, so the player stays alive until the task has run,
    // even if it is replaced meanwhile.
    MainRunLoop::Perform([player, work] { work(*player); }, false);
}

void MP::Release(PlayerRef player) {
    if (!player) return;
    // The last reference goes on the main thread, after what was queued before.
    MainRunLoop::Perform(
        [player = std::move(player)]() mutable {
            player->setObserver(nullptr);
            player->removeViewFromSuperview();
            // Dropped inside the task, not whenever the queue happens to destroy the closure; this
            // is why the lambda is mutable.
            player.reset();
        },
        false);
}

void MP::setParentView(kzf::PlatformWindow* view) {
    std::lock_guard<std::mutex> guard(mutex_);
    m_ParentView = view;
}

kzf::PlatformWindow* MP::parentView() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return m_ParentView;
}

MovieController* MP::currentPlayer() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return m_MoviePlayer.get();
}

void MP::stopMovie() {
    std::lock_guard<std::mutex> guard(mutex_);
    OnMainThread(m_MoviePlayer, [](MovieController& p) { p.stop(); });
}

void MP::playMovie() {
    std::lock_guard<std::mutex> guard(mutex_);
    OnMainThread(m_MoviePlayer, [](MovieController& p) { p.play(); });
}

void MP::pauseMovie() {
    std::lock_guard<std::mutex> guard(mutex_);
    OnMainThread(m_MoviePlayer, [](MovieController& p) { p.pause(); });
}

void MP::playMovie(const char* path) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The previous movie's player goes first, with its view; its reports no longer count.
    Release(std::move(m_MoviePlayer));
    Release(std::move(finishedPlayer_));
    // Outdates the previous movie's reports: once movie 2 starts, Finished(1) returns without
    // raising the flag.
    ++movie_;
    m_bIsFinish.store(false, std::memory_order_release);

    kzf::AppDelegate* delegate = kzf::AppDelegate::Get();
    // The default window is stored, so later movies use it too until setParentView changes it.
    if (!m_ParentView && delegate) m_ParentView = delegate->mainWindow();

    std::unique_ptr<MovieController> player = GetMovieBackend()->CreatePlayer(path ? path : "");
    if (!player) {
        // Nothing to wait for.
        m_bIsFinish.store(true, std::memory_order_release);
        // m_MoviePlayer is empty here, so play, pause and stop do nothing until a later start
        // succeeds.
        return;
    }
    MoviePresentation& p = player->presentation();
    p.window = m_ParentView;
    p.frame = kzf::RectF{};
    kzf::WindowSystem* windows = delegate ? delegate->GetWindowSystem() : nullptr;
    if (m_ParentView && windows) {
        const kzf::SizeF size = windows->GetWindowSize(m_ParentView);
        p.frame = kzf::RectF{0.0f, 0.0f, size.width, size.height};
    }
    // With a 960 by 640 window the centre is (480, 320); without a window or window system the
    // frame and centre stay at zero.
    p.centreX = p.frame.width / 2.0f;
    p.centreY = p.frame.height / 2.0f;
    p.rotation = RotationFor(SystemUI::GetDeviceOrientation());
    p.fullscreen = true;
    p.controlStyle = kMovieControlNone;

    receivers_.push_back(std::make_unique<Receiver>(*this, movie_));
    player->setObserver(receivers_.back().get());
    m_MoviePlayer = std::move(player);
    // Shown over the parent view, the player starts by itself.
    OnMainThread(m_MoviePlayer, [](MovieController& p) { p.presentInWindow(); });
}

void MP::myMovieFinishedCallback() {
    uint64_t movie;
    {
        // The lock ends with this block because Finished takes the same non-recursive mutex.
        std::lock_guard<std::mutex> guard(mutex_);
        movie = movie_;
    }
    Finished(movie);
}

void MP::Finished(uint64_t movie) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (movie != movie_) return;
    m_bIsFinish.store(true, std::memory_order_release);
    if (!m_MoviePlayer) return;
    // On the main thread already (the notification's thread).
    m_MoviePlayer->setObserver(nullptr);
    m_MoviePlayer->removeViewFromSuperview();
    finishedPlayer_ = std::move(m_MoviePlayer);
}
