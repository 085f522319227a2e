#pragma once
// The platform side of the game's full-screen movie: plays one movie file through the movie
// back end, full screen, without controls, turned a quarter to landscape over the main view,
// and raises a finished flag when playback ends. The game thread plays, stops and asks; the
// end of playback arrives on the main thread. Whatever is done to a player (showing, playing,
// pausing, stopping, taking its view down, releasing it) runs on the main thread, queued in
// the order asked, as the back end's players expect.
#include "Platform/MovieBackend.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class MP {
public:
    // The turn of the player's view: a quarter one way for landscape left (3), the other way
    // for every other device orientation. The value is the platform's literal, not pi / 2.
    static constexpr float kQuarterTurn = 1.5708f;
    static float RotationFor(int deviceOrientation) { return deviceOrientation == 3 ? kQuarterTurn : -kQuarterTurn; }

    MP();
    ~MP();
    MP(const MP&) = delete;
    MP& operator=(const MP&) = delete;

    // The window the movie is shown over; null means the application's main window (taken
    // when the next movie starts).
    void setParentView(kzf::PlatformWindow* view);
    kzf::PlatformWindow* parentView() const;
    // 1 once the current movie has finished; 0 from playMovie(path) until then.
    bool isFinish() const { return m_bIsFinish.load(std::memory_order_acquire); }
    // The player's own operations (nothing without a player).
    void stopMovie();
    void playMovie();
    void pauseMovie();
    // Releases the previous movie's player, then makes a player for the file and starts it.
    // A file that cannot be played counts as finished at once.
    void playMovie(const char* path);
    // The end of playback (main thread): the flag goes up, the view comes down and the player
    // is let go of.
    void myMovieFinishedCallback();

    // The current player (null when none, or after it finished); for tests.
    MovieController* currentPlayer() const;

    using PlayerRef = std::shared_ptr<MovieController>;

private:
    // The receiver of one movie's notifications; a report of an earlier movie is dropped.
    class Receiver : public MovieObserver {
    public:
        Receiver(MP& owner, uint64_t movie) : owner_(owner), movie_(movie) {}
        void moviePreloadDidFinish() override {}
        void moviePlayBackDidFinish(int) override { owner_.Finished(movie_); }
        void moviePlayBackStateChange(int) override {}
        void movieViewTouched() override {}

    private:
        MP& owner_;
        uint64_t movie_;
    };

    void Finished(uint64_t movie);
    // The player's release, on the main thread after what was queued before (the caller
    // holds the lock).
    static void Release(PlayerRef player);
    static void OnMainThread(const PlayerRef& player, void (*work)(MovieController&));

    mutable std::mutex mutex_;
    kzf::PlatformWindow* m_ParentView = nullptr;
    std::atomic<bool> m_bIsFinish{false};
    PlayerRef m_MoviePlayer;
    // A finished movie's player, let go of at the next play: its own notification may still
    // be returning through it.
    PlayerRef finishedPlayer_;
    // Receivers stay for the object's life, so that a late report reaches a live one.
    std::vector<std::unique_ptr<Receiver>> receivers_;
    uint64_t movie_ = 0;
};
