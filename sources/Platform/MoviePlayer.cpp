/*
 * Steps through a queue of movies with one state machine, updateMovieState, driven by the
 * synchronous loop, the asynchronous timer and application notifications. A step makes the player
 * for a queued movie, resumes or pauses it, or moves the index past a finished one; the player's
 * notifications change the current movie's state and retire the player, and a later step acts on
 * that. The shared instance is created on first use and deleted on the main thread, after
 * synchronous playback or by an explicit release in asynchronous mode. g_sharedMutex guards its
 * creation and deletion, queueMutex_ the queue.
 */
#include "Platform/MoviePlayer.h"

#include "Platform/AppNotifications.h"
#include "Platform/MainRunLoop.h"
#include "Platform/SystemUI.h"
#include "kzf/app/AppDelegate.h"
#include "kzf/app/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace {

std::mutex g_sharedMutex;
std::atomic<MoviePlayer*> g_shared{nullptr};
std::atomic<bool> g_asyncMode{false};
std::atomic<bool> g_portraitSupported{false};
// Main thread only.
int g_updateTimer = 0;

// The main screen's bounds in portrait terms (the shorter side as the width), as the phone
// reports them.
kzf::SizeF PortraitScreenBounds() {
    kzf::AppDelegate* delegate = kzf::AppDelegate::Get();
    kzf::WindowSystem* ws = delegate ? delegate->GetWindowSystem() : nullptr;
    if (!ws) return kzf::SizeF{};
    kzf::SizeF b = ws->GetScreenBounds(0);
    // An 800 by 480 screen comes back as 480 by 800.
    return kzf::SizeF{std::min(b.width, b.height), std::max(b.width, b.height)};
}

} // namespace

// ---------------------------------------------------------------------------------------
// The shared player

MoviePlayer::MoviePlayer() {
    registerInterruptObserver();
}

MoviePlayer::~MoviePlayer() {
    // The observer's callback captures this, so it goes first. freeMovie only moves the player
    // into retiredPlayers_, so the clear has to follow it.
    removeInterruptObserver();
    freeMovie();
    retiredPlayers_.clear();
    std::lock_guard<std::mutex> guard(queueMutex_);
    m_moviesToPlay.clear();
}

// The mutex makes two threads that queue the first movie at once share one instance. It is not
// recursive, and both deletions run while holding it, so the destructor must not lead back here.
MoviePlayer* MoviePlayer::SharedCreatingIfMissing() {
    std::lock_guard<std::mutex> guard(g_sharedMutex);
    MoviePlayer* shared = g_shared.load(std::memory_order_acquire);
    if (!shared) {
        shared = new MoviePlayer;
        g_shared.store(shared, std::memory_order_release);
    }
    return shared;
}

MoviePlayer* MoviePlayer::GetSharedInstance() {
    return g_shared.load(std::memory_order_acquire);
}

int MoviePlayer::GetUpdateTimer() {
    return g_updateTimer;
}

void MoviePlayer::addMovieObject(const char* file, int playMode) {
    addMovieObject(file, playMode, -1.0f, -1.0f);
}

void MoviePlayer::addMovieObject(const char* file, int playMode, float startTime, float endTime) {
    MoviePlayer* shared = SharedCreatingIfMissing();
    auto* movie = new MovieObject;
    movie->fileName = file ? file : "";
    movie->startTime = startTime;
    movie->endTime = endTime;
    movie->playMode = playMode;
    movie->state = kMovieQueued;
    shared->addMovieObjectIns(movie);
}

void MoviePlayer::setDisplayWindow(kzf::PlatformWindow* window) {
    SharedCreatingIfMissing()->setMainWindow(window);
}

void MoviePlayer::startMoviePlay() {
    MoviePlayer* shared = GetSharedInstance();
    if (!shared) {
        PlatformLog("[Movie Player]No movie has been added \n");
        return;
    }
    if (isAsyncMode()) {
        MainRunLoop::Perform(
            [] {
                kzf::RunLoop* loop = MainRunLoop::Get();
                // A second start finds the timer running and adds none. The timer looks the shared
                // player up on each tick instead of capturing it, so it never holds a pointer to a
                // deleted one.
                if (!loop || g_updateTimer != 0) return;
                g_updateTimer = loop->AddTimer(double(0.2f), true, [] {
                    if (MoviePlayer* p = GetSharedInstance()) p->updateMovieState();
                });
            },
            true);
        return;
    }
    // The release happens with the playback, on the main thread, so that a caller that stops
    // waiting (the loop is quitting) leaves nothing half released.
    MainRunLoop::Perform(
        [shared] {
            shared->stuckHerePlayMovie();
            // Taken only after playback, so other threads can still queue movies while it runs.
            // The exchange deletes the player only if it is still the shared one.
            std::lock_guard<std::mutex> guard(g_sharedMutex);
            MoviePlayer* expected = shared;
            if (g_shared.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) delete shared;
        },
        true);
}

// In synchronous mode the player's existence is the answer, so this is true from the moment a
// movie is queued, even before startMoviePlay, until the player is deleted after playback.
bool MoviePlayer::isMoviePlaying() {
    MoviePlayer* shared = GetSharedInstance();
    if (isAsyncMode()) return shared && !shared->isAllMoviesPlayed();
    return shared != nullptr;
}

void MoviePlayer::setAsyncMode(bool async) {
    g_asyncMode.store(async, std::memory_order_release);
}

bool MoviePlayer::isAsyncMode() {
    return g_asyncMode.load(std::memory_order_acquire);
}

void MoviePlayer::releaseMoviePlayer() {
    MainRunLoop::Perform(
        [] {
            if (MoviePlayer* shared = GetSharedInstance()) shared->releaseMoviePlayerOnMainThread();
        },
        true);
}

void MoviePlayer::supportPortraitMode(bool support) {
    g_portraitSupported.store(support, std::memory_order_release);
}

// Does nothing in synchronous mode, where startMoviePlay deletes the player itself once the loop
// that uses it has ended.
void MoviePlayer::releaseMoviePlayerOnMainThread() {
    if (!isAsyncMode()) return;
    std::lock_guard<std::mutex> guard(g_sharedMutex);
    MoviePlayer* shared = g_shared.load(std::memory_order_acquire);
    if (!shared) return;
    if (kzf::RunLoop* loop = MainRunLoop::Get()) loop->InvalidateTimer(g_updateTimer);
    g_updateTimer = 0;
    g_asyncMode.store(false, std::memory_order_release);
    g_shared.store(nullptr, std::memory_order_release);
    // May be this very object: nothing after it.
    delete shared;
}

// ---------------------------------------------------------------------------------------
// Queue and application state

void MoviePlayer::registerInterruptObserver() {
    // Starting from inactive makes the first step of an active application only record the change:
    // no player exists yet, so the resume branch plays nothing. The queued movie gets its player
    // at the second step.
    m_appState = kAppActive;
    m_oldAppState = kAppInactive;
    if (observerId_ != 0) return;
    observerId_ = AppNotifications::AddObserver([this](AppNotification n) {
        if (n == AppNotification::kWillResignActive) appWillResignActive();
        else if (n == AppNotification::kDidBecomeActive) appDidBecomeActive();
    });
}

void MoviePlayer::removeInterruptObserver() {
    AppNotifications::RemoveObserver(observerId_);
    observerId_ = 0;
}

size_t MoviePlayer::movieCount() const {
    std::lock_guard<std::mutex> guard(queueMutex_);
    return m_moviesToPlay.size();
}

// The pointer stays valid after the lock is released: appending moves only the unique_ptrs, and
// entries are removed only by the destructor.
MovieObject* MoviePlayer::movieAt(size_t index) const {
    std::lock_guard<std::mutex> guard(queueMutex_);
    return index < m_moviesToPlay.size() ? m_moviesToPlay[index].get() : nullptr;
}

MovieObject* MoviePlayer::currentMovie() const {
    int index = curMovieIdx();
    return index < 0 ? nullptr : movieAt(size_t(index));
}

bool MoviePlayer::isAllMoviesPlayed() const {
    int index = curMovieIdx();
    // With two movies, index 2 means both are done. An empty queue at index 0 also counts as all
    // played.
    return index >= 0 && size_t(index) >= movieCount();
}

int MoviePlayer::getCrtMoviePlayMode() const {
    MovieObject* m = currentMovie();
    return m ? m->playMode : 0;
}

int MoviePlayer::getCrtMovieState() const {
    MovieObject* m = currentMovie();
    return m ? m->state : 0;
}

void MoviePlayer::addMovieObjectIns(MovieObject* movie) {
    addMovieObject(movie);
}

void MoviePlayer::addMovieObject(MovieObject* movie) {
    if (!movie) return;
    std::lock_guard<std::mutex> guard(queueMutex_);
    m_moviesToPlay.emplace_back(movie);
}

void MoviePlayer::appWillResignActive() {
    PlatformLog("application will resign active\n");
    m_appState = kAppInactive;
    updateMovieState();
}

void MoviePlayer::appDidBecomeActive() {
    PlatformLog("application did become active\n");
    m_appState = kAppActive;
    updateMovieState();
}

void MoviePlayer::deviceDidRotate() {
    PlatformLog("device did rotate\n");
}

// ---------------------------------------------------------------------------------------
// Playback

void MoviePlayer::stuckHerePlayMovie() {
    setCurMovieIdx(0);
    // Each turn lets the main loop deliver notifications for 0.1 s and then takes one step.
    // movieFinished_ is never reset, so a player serves one such run.
    while (!movieFinished()) {
        // A program that quits (or a loop that cannot run) ends the playback.
        if (!MainRunLoop::RunFor(0.1)) {
            if (m_pMoviePlayer) m_pMoviePlayer->stop();
            freeMovie();
            movieFinished_.store(true, std::memory_order_release);
            return;
        }
        updateMovieState();
    }
    // Gives work already queued on the main loop one more turn before startMoviePlay deletes this
    // player.
    MainRunLoop::RunFor(0.1);
}

void MoviePlayer::updateMovieState() {
    // Players retired by a notification are destroyed here, a step later, once that notification
    // has returned.
    retiredPlayers_.clear();
    MovieObject* m = currentMovie();
    // Past the end of the queue. In asynchronous mode the timer keeps stepping, so a movie added
    // later is picked up: with the index at 2, a third movie becomes current.
    if (!m) {
        movieFinished_.store(true, std::memory_order_release);
        return;
    }
    // The application was inactive at the last step. Modes 2 and up resume at once; lower modes
    // only have the change recorded below and resume through the paused case on the next step.
    if (m_oldAppState == kAppInactive) {
        if (m_appState == kAppActive && m->playMode >= 2) playMovie();
    } else if (m_appState == kAppActive) {
        switch (m->state) {
        case kMovieQueued:
            m->state = kMovieCreated;
            // A file that is not there is skipped rather than waited for.
            if (!initWithMovieObject(m)) m->state = kMovieFinished;
            break;
        case kMoviePaused:
            // Modes 2 and up are left paused, since the pause may come from the viewer through the
            // full-screen controls.
            if (m->playMode < 2) playMovie();
            break;
        case kMovieFinished:
            setCurMovieIdx(curMovieIdx() + 1);
            break;
        default:
            break;
        }
    } else {
        m_oldAppState = kAppInactive;
        // Only a playing movie is paused. Its state becomes paused when the player reports it, not
        // here.
        if (m->state == kMoviePlaying) pauseMovie();
    }
    m_oldAppState = m_appState;
}

bool MoviePlayer::initWithMovieObject(MovieObject* movie) {
    if (!movie) return false;
    freeMovie();
    std::unique_ptr<MovieController> player = GetMovieBackend()->CreatePlayer(movie->fileName);
    if (!player) {
        PlatformLog("[Debug]initWithFile m_pMoviePlayer == nil \n");
        return false;
    }
    m_pMoviePlayer = std::move(player);
    // presentInWindow starts playback, so the observer and the whole presentation have to be in
    // place before it.
    m_pMoviePlayer->setObserver(this);
    MoviePresentation& p = m_pMoviePlayer->presentation();
    if (movie->playMode <= 0) {
        p.controlStyle = kMovieControlNone;
        p.touchEnabled = false;
    } else if (movie->playMode == 1) {
        p.controlStyle = kMovieControlNone;
        p.touchEnabled = true;
    } else {
        p.controlStyle = kMovieControlFullscreen;
        p.touchEnabled = true;
    }
    p.initialPlaybackTime = movie->startTime;
    p.endPlaybackTime = movie->endTime;
    p.scalingMode = 1;
    p.fullscreen = true;
    p.useApplicationAudioSession = true;

    // Landscape over the portrait screen: the bounds with the sides exchanged, centred on the
    // window and turned a quarter the way the status bar says.
    kzf::SizeF screen = PortraitScreenBounds();
    p.window = mainWindow();
    // A 320 by 480 screen gives a 480 by 320 frame; centred at 160, 240 in a window of that size
    // and turned a quarter, its long side runs along the window's 480.
    p.frame = kzf::RectF{0.0f, 0.0f, screen.height, screen.width};
    kzf::AppDelegate* delegate = kzf::AppDelegate::Get();
    kzf::WindowSystem* ws = delegate ? delegate->GetWindowSystem() : nullptr;
    kzf::SizeF window = ws && p.window ? ws->GetWindowSize(p.window) : kzf::SizeF{};
    p.centreX = window.width / 2.0f;
    p.centreY = window.height / 2.0f;
    p.rotation = SystemUI::GetStatusBarOrientation() == 4 ? float(-M_PI / 2.0) : float(M_PI / 2.0);
    m_pMoviePlayer->presentInWindow();
    return true;
}

bool MoviePlayer::initWithFile(const char* file) {
    freeMovie();
    std::unique_ptr<MovieController> player = GetMovieBackend()->CreatePlayer(file ? file : "");
    if (!player) {
        PlatformLog("[Debug]initWithFile m_pMoviePlayer == nil \n");
        return false;
    }
    m_pMoviePlayer = std::move(player);
    MoviePresentation& p = m_pMoviePlayer->presentation();
    p.controlStyle = kMovieControlNone;
    p.fullscreen = true;
    p.touchEnabled = false;
    PlatformLog("[Debug]initWithFile return \n");
    return true;
}

void MoviePlayer::playMovie() {
    if (!currentMovie() || !m_pMoviePlayer || !m_pMoviePlayer->hasView()) return;
    // The game's window is already the key window here; the view comes to the front of it.
    m_pMoviePlayer->setViewHidden(false);
    m_pMoviePlayer->bringViewToFront();
    m_pMoviePlayer->play();
}

void MoviePlayer::pauseMovie() {
    PlatformLog("[Debug]pauseMovie \n");
    if (m_pMoviePlayer) m_pMoviePlayer->pause();
}

void MoviePlayer::stopMovie() {
    // A movie whose player exists but has not reported playing yet is not stopped, so an early
    // touch is ignored.
    if (getCrtMovieState() == kMovieCreated) return;
    if (m_pMoviePlayer && m_pMoviePlayer->hasView()) m_pMoviePlayer->stop();
}

void MoviePlayer::freeMovie() {
    if (!m_pMoviePlayer) return;
    // Cut off first, so the player cannot report about a movie that is no longer its own.
    m_pMoviePlayer->setObserver(nullptr);
    m_pMoviePlayer->removeViewFromSuperview();
    retiredPlayers_.push_back(std::move(m_pMoviePlayer));
}

// ---------------------------------------------------------------------------------------
// Notifications

void MoviePlayer::moviePreloadDidFinish() {}

void MoviePlayer::moviePlayBackDidFinish(int reason) {
    PlatformLog("movie playback did finish\n");
    MovieObject* m = currentMovie();
    if (!m) {
        freeMovie();
        return;
    }
    // Leaving a mode-0 movie sends it back to the queue, since that mode cannot be skipped. An
    // error does so once: failures goes to 1 and the movie is replayed, then to 2 and it is
    // finished.
    if ((reason == kMovieFinishUserExited && m->playMode == 0) || reason == kMovieFinishPlaybackError) {
        if (reason == kMovieFinishPlaybackError && ++m->failures >= 2) {
            // Played again once and failed again: it would fail for ever.
            PlatformLog("[Movie Player]%s cannot be played, skipped \n", m->fileName.c_str());
            m->state = kMovieFinished;
        } else {
            m->state = kMovieQueued;
        }
    } else {
        if (m->state == kMovieFinished) {
            PlatformLog("MoviePlayer already stopped \n");
            return;
        }
        m->state = kMovieFinished;
    }
    freeMovie();
}

void MoviePlayer::moviePlayBackStateChange(int state) {
    MovieObject* m = currentMovie();
    if (!m) return;
    switch (state) {
    case kMoviePlaybackPaused:
        m->state = kMoviePaused;
        break;
    case kMoviePlaybackInterrupted:
        PlatformLog("MoviePlayer MPMoviePlaybackStateInterrupted \n");
        m->state = kMoviePaused;
        break;
    case kMoviePlaybackPlaying:
        PlatformLog("MoviePlayer MPMoviePlaybackStatePlaying \n");
        m->state = kMoviePlaying;
        break;
    case kMoviePlaybackStopped:
        PlatformLog("MoviePlayer MPMoviePlaybackStateStopped \n");
        if (m->playMode == 0) {
            m->state = kMovieQueued;
        } else {
            if (m->state == kMovieFinished) {
                PlatformLog("MoviePlayer already stopped \n");
                return;
            }
            m->state = kMovieFinished;
        }
        freeMovie();
        break;
    case kMoviePlaybackSeekingForward:
        PlatformLog("MoviePlayer MPMoviePlaybackStateSeekingForward \n");
        break;
    case kMoviePlaybackSeekingBackward:
        PlatformLog("MoviePlayer MPMoviePlaybackStateSeekingBackward \n");
        break;
    default:
        PlatformLog("MoviePlayer other state change \n");
        break;
    }
}

void MoviePlayer::movieViewTouched() {
    // With no current movie the mode reads as 0, so a touch does nothing.
    if (getCrtMoviePlayMode() == 1) stopMovie();
}
