#pragma once
// Plays a queue of full-screen movies of the data folder one after the other through the
// movie back end, and survives the application going inactive in the middle of a movie.
// Synchronous playback (the intro) spins the main run loop until the last movie finished; the
// asynchronous mode steps the queue from a timer on the main run loop instead. Playback work
// runs on the main thread; movies may be queued from any thread.
#include "Platform/MovieBackend.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Movie states.
enum MovieState : int {
    kMovieQueued = 0,       // also: to be played again
    kMovieCreated = 1,      // the player exists
    kMoviePlaying = 3,
    kMoviePaused = 4,       // paused or interrupted
    kMovieFinished = 5,
};

// One queued movie. It owns its file name until it is freed: a movie sent back to the queue
// is made again from it.
struct MovieObject {
    std::string fileName;
    float startTime = -1.0f;   // seconds; -1 when not given
    float endTime = -1.0f;
    int state = kMovieQueued;
    // 0 no controls, no touch (cannot be skipped); 1 no controls, a touch stops the movie;
    // 2 or more the player's full-screen controls.
    int playMode = 0;
    // Failed playbacks so far; a movie that fails again after its retry counts as finished.
    int failures = 0;
};

class MoviePlayer : public MovieObserver {
public:
    // Application states.
    static constexpr int kAppActive = 1;
    static constexpr int kAppInactive = 2;

    // --- the shared player ----------------------------------------------------------------
    // Queue a movie, making the shared player when missing.
    static void addMovieObject(const char* file, int playMode);
    static void addMovieObject(const char* file, int playMode, float startTime, float endTime);
    static void setDisplayWindow(kzf::PlatformWindow* window);
    // Synchronous mode: plays the queue on the main thread (waiting for it from elsewhere),
    // then releases the shared player. Asynchronous mode: starts the 0.2 s update timer and
    // returns. Without a shared player: logs and does nothing.
    static void startMoviePlay();
    static bool isMoviePlaying();
    static void setAsyncMode(bool async);
    static bool isAsyncMode();
    // Releases the shared player of the asynchronous mode on the main thread, waiting for it.
    static void releaseMoviePlayer();
    // Recorded only; playback does not consult it.
    static void supportPortraitMode(bool support);
    static MoviePlayer* GetSharedInstance();
    // The asynchronous mode's timer (0 when none).
    static int GetUpdateTimer();

    // The view controller's rules: landscape only.
    static bool shouldAutorotateToInterfaceOrientation(int orientation) { return orientation != 1 && orientation != 2; }
    static int supportedInterfaceOrientations() { return 24; }

    ~MoviePlayer() override;
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    void registerInterruptObserver();
    void removeInterruptObserver();
    void releaseMoviePlayerOnMainThread();
    bool isAllMoviesPlayed() const;
    int getCrtMoviePlayMode() const;
    int getCrtMovieState() const;
    // Append to the queue (the player owns the movie from then on).
    void addMovieObjectIns(MovieObject* movie);
    void addMovieObject(MovieObject* movie);
    void appWillResignActive();
    void appDidBecomeActive();
    void deviceDidRotate();
    // Makes and shows the player for the movie; false (logged) when no player could be made.
    bool initWithMovieObject(MovieObject* movie);
    // Makes a player for a data-folder file: no controls, full screen, no touch.
    bool initWithFile(const char* file);
    void playMovie();
    void pauseMovie();
    void stopMovie();
    void freeMovie();
    // Synchronous playback on the main thread (see startMoviePlay).
    void stuckHerePlayMovie();
    // One step of the queue.
    void updateMovieState();

    // The player's notifications.
    void moviePreloadDidFinish() override;
    void moviePlayBackDidFinish(int reason) override;
    void moviePlayBackStateChange(int state) override;
    // A touch on the player's view stops a mode-1 movie.
    void movieViewTouched() override;

    bool movieFinished() const { return movieFinished_.load(std::memory_order_acquire); }
    int curMovieIdx() const { return curMovieIdx_.load(std::memory_order_acquire); }
    void setCurMovieIdx(int index) { curMovieIdx_.store(index, std::memory_order_release); }
    kzf::PlatformWindow* mainWindow() const { return mainWindow_.load(std::memory_order_acquire); }
    void setMainWindow(kzf::PlatformWindow* window) { mainWindow_.store(window, std::memory_order_release); }
    int appState() const { return m_appState; }
    int oldAppState() const { return m_oldAppState; }
    MovieController* currentPlayer() const { return m_pMoviePlayer.get(); }
    size_t movieCount() const;
    // The queued movie at the index (null past the end); the player keeps owning it.
    MovieObject* movieAt(size_t index) const;

private:
    MoviePlayer();
    static MoviePlayer* SharedCreatingIfMissing();
    MovieObject* currentMovie() const;

    std::unique_ptr<MovieController> m_pMoviePlayer;
    // Players let go of while one of their own notifications may still be running; they go
    // at the next step of the queue.
    std::vector<std::unique_ptr<MovieController>> retiredPlayers_;
    mutable std::mutex queueMutex_;
    std::vector<std::unique_ptr<MovieObject>> m_moviesToPlay;
    std::atomic<bool> movieFinished_{false};
    std::atomic<kzf::PlatformWindow*> mainWindow_{nullptr};
    std::atomic<int> curMovieIdx_{0};
    int m_appState = kAppActive;
    int m_oldAppState = kAppInactive;
    int observerId_ = 0;
};
