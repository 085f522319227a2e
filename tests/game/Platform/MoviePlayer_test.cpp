/*
 * Drives the static MoviePlayer queue through whole playbacks and checks the order of players
 * made, the log lines and the state that is left. The first fixture swaps real playback for
 * ScriptedMovies, whose scripts set how long each name plays and how it finishes, while created
 * and events record what the player did. Tests either run startMoviePlay to its end on the
 * attached main loop or step updateMovieState by hand to stop at a chosen state. The second
 * fixture runs the same queue over LinuxMovieBackend and a temporary data folder. The queue, the
 * shared player and the async flag are static and outlive a test, so they must be put back after
 * each one.
 */
#include "PlatformDoubles.h"

#include "Platform/AppNotifications.h"
#include "Platform/MoviePlayer.h"
#include "Platform/SystemUI.h"
#include "kzf/app/AppPlatform.h"

#include "../../kzf/KzfTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using platformtest::AttachedLoop;
using platformtest::LogCapture;
using platformtest::ScriptedMovies;

namespace {

// Measured on the steady clock, so a change of the system time cannot disturb the limits below;
// 250 ms come back as 0.25.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Each test starts without a shared player and in the synchronous mode.
class MoviePlayerTest : public testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body but still run TearDown, so a player left
    // by an earlier test fails one test and is then released.
    void SetUp() override { ASSERT_EQ(MoviePlayer::GetSharedInstance(), nullptr); }
    void TearDown() override {
        // The release is done in asynchronous mode, as in the tests that expect the shared player
        // to be gone straight afterwards. The flag goes back to false last, because the next test
        // relies on it.
        MoviePlayer::setAsyncMode(true);
        MoviePlayer::releaseMoviePlayer();
        MoviePlayer::setAsyncMode(false);
        SystemUI::SetStatusBarOrientation(1);
    }

    // The shared player's first steps by hand: the first only takes the application state,
    // the second makes the player of the first movie.
    MoviePlayer* StartByHand() {
        MoviePlayer* player = MoviePlayer::GetSharedInstance();
        player->setCurMovieIdx(0);
        player->updateMovieState();
        player->updateMovieState();
        return player;
    }

    // Declared before the movies, so it is destroyed after them.
    AttachedLoop main;
    ScriptedMovies movies;
};

// The movies run one after the other, so 0.3 s and 0.3 s give the lower bound of 0.6 s. An early
// return or overlapping playback would fall below it.
TEST_F(MoviePlayerTest, SynchronousPlaybackReturnsOnlyAfterTheLastMovieFinished) {
    movies.scripts["a.m4v"].playSeconds = 0.3;
    movies.scripts["b.m4v"].playSeconds = 0.3;
    MoviePlayer::addMovieObject("a.m4v", 0);
    MoviePlayer::addMovieObject("b.m4v", 2, 1.5f, 4.0f);
    ASSERT_TRUE(MoviePlayer::isMoviePlaying());
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(main.Bounded(&MoviePlayer::startMoviePlay));
    EXPECT_GE(Seconds(start), 0.6);
    EXPECT_EQ(movies.created, (std::vector<std::string>{"a.m4v", "b.m4v"}));
    // The queue is released with the playback.
    EXPECT_EQ(MoviePlayer::GetSharedInstance(), nullptr);
    EXPECT_FALSE(MoviePlayer::isMoviePlaying());
}

// Called directly, without the bounded loop, since with nothing queued the call has to return by
// itself. It must not create the shared player either.
TEST_F(MoviePlayerTest, StartWithoutAQueueOnlyLogs) {
    LogCapture log;
    MoviePlayer::startMoviePlay();
    EXPECT_TRUE(log.contains("[Movie Player]No movie has been added \n"));
    EXPECT_TRUE(movies.created.empty());
    EXPECT_EQ(MoviePlayer::GetSharedInstance(), nullptr);
}

TEST_F(MoviePlayerTest, AMissingFileLogsTheNilPlayerAndIsSkipped) {
    LogCapture log;
    // The bare subscript is enough to give this movie a script with default values; the missing
    // one gets none.
    movies.scripts["there.m4v"];
    MoviePlayer::addMovieObject("missing.m4v", 0);
    MoviePlayer::addMovieObject("there.m4v", 0);
    ASSERT_TRUE(main.Bounded(&MoviePlayer::startMoviePlay));
    EXPECT_TRUE(log.contains("[Debug]initWithFile m_pMoviePlayer == nil \n"));
    EXPECT_EQ(movies.created, std::vector<std::string>{"there.m4v"});
}

// Each row queues one movie and stops right after its player is made, then reads the presentation
// it was given. In the rows, modes 0 and 1 have no controls, and mode 0 alone refuses touches.
// Status bar value 4 turns the picture by minus a quarter, while 3 and 1 turn it by plus a
// quarter.
TEST_F(MoviePlayerTest, ThePlayerIsSetUpByPlayModeAndStatusBar) {
    struct Case {
        int mode;
        int style;
        bool touch;
        int statusBar;
        float rotation;
    };
    const float quarter = float(M_PI / 2.0);
    const Case cases[] = {
        {0, kMovieControlNone, false, 4, -quarter},
        {1, kMovieControlNone, true, 3, quarter},
        {2, kMovieControlFullscreen, true, 1, quarter},
        {5, kMovieControlFullscreen, true, 4, -quarter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A play time of -1 is used wherever the movie must not end by itself during the test.
        movies.scripts["m.m4v"].playSeconds = -1.0;
        SystemUI::SetStatusBarOrientation(c.statusBar);
        MoviePlayer::addMovieObject("m.m4v", c.mode, 2.0f, 7.5f);
        MoviePlayer* player = StartByHand();
        ASSERT_NE(movies.current, nullptr);
        const MoviePresentation& p = movies.current->presentation();
        EXPECT_EQ(p.controlStyle, c.style);
        EXPECT_EQ(p.touchEnabled, c.touch);
        EXPECT_EQ(p.initialPlaybackTime, 2.0f);
        EXPECT_EQ(p.endPlaybackTime, 7.5f);
        EXPECT_EQ(p.scalingMode, 1);
        EXPECT_TRUE(p.fullscreen);
        EXPECT_TRUE(p.useApplicationAudioSession);
        EXPECT_FLOAT_EQ(p.rotation, c.rotation);
        EXPECT_EQ(player->getCrtMovieState(), kMovieCreated);
        EXPECT_EQ(player->getCrtMoviePlayMode(), c.mode);
        // Dropping the player here gives the next row a fresh queue, so that index 0 in
        // StartByHand is that row's own movie.
        MoviePlayer::setAsyncMode(true);
        MoviePlayer::releaseMoviePlayer();
        EXPECT_EQ(MoviePlayer::GetSharedInstance(), nullptr);
    }
}

// Mode 2 resumes inside the notification itself: the play event is checked before the loop runs
// again. The state follows only as the loop runs, hence the second wait.
TEST_F(MoviePlayerTest, GoingInactivePausesAModeTwoMovieAndBecomingActiveResumesIt) {
    movies.scripts["m.m4v"].playSeconds = -1.0;
    MoviePlayer::addMovieObject("m.m4v", 2);
    MoviePlayer* player = StartByHand();
    ASSERT_TRUE(main.RunUntil([&] { return player->getCrtMovieState() == kMoviePlaying; }));

    AppNotifications::Post(AppNotification::kWillResignActive);
    EXPECT_EQ(player->appState(), MoviePlayer::kAppInactive);
    ASSERT_TRUE(main.RunUntil([&] { return player->getCrtMovieState() == kMoviePaused; }));
    EXPECT_EQ(movies.events.back(), "pause m.m4v");

    AppNotifications::Post(AppNotification::kDidBecomeActive);
    EXPECT_EQ(movies.events.back(), "play m.m4v");
    ASSERT_TRUE(main.RunUntil([&] { return player->getCrtMovieState() == kMoviePlaying; }));
    EXPECT_FALSE(movies.current->hidden());
    // One creation in all shows that the paused player was resumed and not replaced by a new one.
    EXPECT_EQ(movies.CreatedCount("m.m4v"), 1u);
}

TEST_F(MoviePlayerTest, ModesZeroAndOneResumeThroughTheirPausedState) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        movies.scripts["m.m4v"].playSeconds = -1.0;
        // The recorder belongs to the fixture and lives through both modes, so old events are
        // dropped before the last one is examined.
        movies.events.clear();
        MoviePlayer::addMovieObject("m.m4v", mode);
        MoviePlayer* player = StartByHand();
        ASSERT_TRUE(main.RunUntil([&] { return player->getCrtMovieState() == kMoviePlaying; }));
        AppNotifications::Post(AppNotification::kWillResignActive);
        ASSERT_TRUE(main.RunUntil([&] { return player->getCrtMovieState() == kMoviePaused; }));
        // Becoming active does not play it at once...
        AppNotifications::Post(AppNotification::kDidBecomeActive);
        EXPECT_EQ(movies.events.back(), "pause m.m4v");
        // ...the next step does, from the paused state.
        player->updateMovieState();
        EXPECT_EQ(movies.events.back(), "play m.m4v");
        ASSERT_TRUE(main.RunUntil([&] { return player->getCrtMovieState() == kMoviePlaying; }));
        MoviePlayer::setAsyncMode(true);
        MoviePlayer::releaseMoviePlayer();
    }
}

TEST_F(MoviePlayerTest, ATouchEndsAModeOneMovieAndTheQueueMovesOn) {
    movies.scripts["skip.m4v"].playSeconds = -1.0;
    // The touch comes from the playing callback, and current is looked up at that moment, so it
    // reaches the movie then on screen. With no end of its own, skip.m4v would otherwise hold up
    // the queue.
    movies.scripts["skip.m4v"].onPlaying = [this] { movies.current->Touch(); };
    movies.scripts["next.m4v"];
    MoviePlayer::addMovieObject("skip.m4v", 1);
    MoviePlayer::addMovieObject("next.m4v", 1);
    ASSERT_TRUE(main.Bounded(&MoviePlayer::startMoviePlay));
    EXPECT_EQ(movies.created, (std::vector<std::string>{"skip.m4v", "next.m4v"}));
    EXPECT_NE(std::find(movies.events.begin(), movies.events.end(), "stop skip.m4v"), movies.events.end());
}

TEST_F(MoviePlayerTest, ATouchCannotEndAModeZeroMovie) {
    movies.scripts["m.m4v"].playSeconds = -1.0;
    MoviePlayer::addMovieObject("m.m4v", 0);
    MoviePlayer* player = StartByHand();
    ASSERT_TRUE(main.RunUntil([&] { return player->getCrtMovieState() == kMoviePlaying; }));
    // The view takes no touches; one that reached the player anyway changes nothing.
    movies.current->Touch();
    // Calls the handler directly, past the view, so the mode check in the player is tested too.
    // The single loop pass lets queued work run before the state is read.
    player->movieViewTouched();
    main.loop.RunOnce(0);
    EXPECT_EQ(player->getCrtMovieState(), kMoviePlaying);
    EXPECT_EQ(movies.events.back(), "play m.m4v");
}

// Reasons are used up one per playback, and a playback beyond the list finishes normally. One user
// exit in mode 0 therefore gives two plays: the one left and the full one. In the last row the
// movie is given up after the second error, so the third reason is never reached.
TEST_F(MoviePlayerTest, HowAFinishEndsAMovieDependsOnReasonAndMode) {
    struct Case {
        int mode;
        std::vector<int> reasons;
        size_t plays;   // how often the movie is made
        bool skippedLine;
    };
    const Case cases[] = {
        // A user who leaves a mode-0 movie sees it again from the start.
        {0, {kMovieFinishUserExited}, 2, false},
        {1, {kMovieFinishUserExited}, 1, false},
        {2, {kMovieFinishUserExited}, 1, false},
        // A failed playback is retried once...
        {2, {kMovieFinishPlaybackError}, 2, false},
        // ...and a movie that fails again counts as finished.
        {0, {kMovieFinishPlaybackError, kMovieFinishPlaybackError, kMovieFinishPlaybackError}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        LogCapture log;
        // The created list would otherwise carry the plays of earlier rows into this row's count.
        movies.created.clear();
        movies.scripts["m.m4v"].playSeconds = 0.02;
        movies.scripts["m.m4v"].finishReasons = c.reasons;
        MoviePlayer::addMovieObject("m.m4v", c.mode);
        EXPECT_TRUE(main.Bounded(&MoviePlayer::startMoviePlay));
        EXPECT_EQ(movies.CreatedCount("m.m4v"), c.plays);
        EXPECT_EQ(log.contains("[Movie Player]m.m4v cannot be played, skipped"), c.skippedLine);
    }
}

// Two user exits give three creations, so leaving is not limited to one replay as an error is.
// Overwriting the caller's string shows that the queue keeps its own copy of the name, which each
// replay needs.
TEST_F(MoviePlayerTest, AReplayedMovieIsMadeAgainFromItsOwnName) {
    movies.scripts["replay.m4v"].playSeconds = 0.02;
    movies.scripts["replay.m4v"].finishReasons = {kMovieFinishUserExited, kMovieFinishUserExited};
    {
        // The caller's text is gone before the movie plays.
        std::string name = "replay.m4v";
        MoviePlayer::addMovieObject(name.c_str(), 0);
        name.assign(name.size(), 'x');
    }
    ASSERT_TRUE(main.Bounded(&MoviePlayer::startMoviePlay));
    EXPECT_EQ(movies.created, (std::vector<std::string>{"replay.m4v", "replay.m4v", "replay.m4v"}));
}

TEST_F(MoviePlayerTest, TheAsynchronousModeEndsThroughItsTimer) {
    movies.scripts["a.m4v"].playSeconds = 0.05;
    movies.scripts["b.m4v"].playSeconds = 0.05;
    MoviePlayer::setAsyncMode(true);
    MoviePlayer::addMovieObject("a.m4v", 0);
    MoviePlayer::addMovieObject("b.m4v", 0);
    auto start = std::chrono::steady_clock::now();
    MoviePlayer::startMoviePlay();
    // The two movies last 0.05 s each, so a start that waited for them would need at least 0.1 s.
    EXPECT_LT(Seconds(start), 0.1);
    int timer = MoviePlayer::GetUpdateTimer();
    ASSERT_NE(timer, 0);
    EXPECT_TRUE(main.loop.TimerRepeats(timer));
    // The interval is a single-precision 0.2 widened to double, which differs from the double
    // literal 0.2, so the exact comparison needs the cast.
    EXPECT_EQ(main.loop.TimerInterval(timer), double(0.2f));
    EXPECT_TRUE(MoviePlayer::isMoviePlaying());

    ASSERT_TRUE(main.RunUntil([] { return !MoviePlayer::isMoviePlaying(); }, 10000));
    EXPECT_EQ(movies.created, (std::vector<std::string>{"a.m4v", "b.m4v"}));
    // The end of playback does not release the player; the caller does. The release also clears
    // the timer handle and returns to the synchronous mode.
    MoviePlayer::releaseMoviePlayer();
    EXPECT_FALSE(main.loop.IsTimerValid(timer));
    EXPECT_EQ(MoviePlayer::GetUpdateTimer(), 0);
    EXPECT_EQ(MoviePlayer::GetSharedInstance(), nullptr);
    EXPECT_FALSE(MoviePlayer::isAsyncMode());
}

TEST_F(MoviePlayerTest, PlaybackAskedForFromAnotherThreadWaitsForTheMainThread) {
    movies.scripts["m.m4v"].playSeconds = 0.1;
    MoviePlayer::addMovieObject("m.m4v", 0);
    std::atomic<bool> returned{false};
    std::thread game([&] {
        MoviePlayer::startMoviePlay();
        returned = true;
    });
    // The main thread has to keep its loop running while the other thread waits in startMoviePlay.
    // Joining first would block the loop that the playback depends on.
    EXPECT_TRUE(main.RunUntil([&] { return returned.load(); }, 10000));
    game.join();
    EXPECT_EQ(movies.created, std::vector<std::string>{"m.m4v"});
}

// The Linux back end against a data folder of its own.
class LinuxMovieTest : public testing::Test {
protected:
    // The shell is declared before install_, which takes its address, so it is built first and
    // destroyed after it.
    LinuxMovieTest() : install_(&shell_) { shell_.SetFolders(dir_.path(), "", ""); }
    void TearDown() override { MoviePlayer::setAsyncMode(false); }

    kztest::TempDir dir_;
    kzf::HeadlessShell shell_;
    kzftest::ShellInstall install_;
    AttachedLoop main_;
};

TEST_F(LinuxMovieTest, APlayerExistsOnlyForARegularFileOfTheDataFolder) {
    LinuxMovieBackend backend;
    // The content is no video on purpose: a player depends on the file being there, not on what it
    // holds. The directory below carries a movie's name to show that existing is not enough.
    ASSERT_TRUE(kztest::writeFile(dir_.file("kzogo.m4v"), "not a movie"));
    ASSERT_EQ(kztest::run("mkdir " + kztest::shellQuote(dir_.file("folder.m4v"))), 0);
    EXPECT_NE(backend.CreatePlayer("kzogo.m4v"), nullptr);
    EXPECT_EQ(backend.CreatePlayer("missing.m4v"), nullptr);
    EXPECT_EQ(backend.CreatePlayer("folder.m4v"), nullptr);
    EXPECT_EQ(backend.CreatePlayer(""), nullptr);
}

TEST_F(LinuxMovieTest, WithoutVideoAMovieReportsPlayingThenFinishedWithinASecond) {
    ASSERT_TRUE(kztest::writeFile(dir_.file("kzogo.m4v"), "not a movie"));
    LogCapture log;
    MoviePlayer::addMovieObject("kzogo.m4v", 0);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(main_.Bounded(&MoviePlayer::startMoviePlay));
    EXPECT_LT(Seconds(start), 1.0);
    std::string text = log.text();
    size_t playing = text.find("MoviePlayer MPMoviePlaybackStatePlaying \n");
    size_t finished = text.find("movie playback did finish\n");
    // Both positions are checked before they are compared: npos is the largest size_t, so a
    // missing finish line would pass as coming later.
    ASSERT_NE(playing, std::string::npos) << text;
    ASSERT_NE(finished, std::string::npos) << text;
    EXPECT_LT(playing, finished);
    EXPECT_EQ(MoviePlayer::GetSharedInstance(), nullptr);
}

// The data folder is left empty, so no player can be made. The queue must still run to its end
// without reporting a playing state, or a synchronous start would keep its caller waiting.
TEST_F(LinuxMovieTest, AMissingIntroGivesNoPlayerAndEndsWithinASecond) {
    LogCapture log;
    MoviePlayer::addMovieObject("kzogo.m4v", 0);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(main_.Bounded(&MoviePlayer::startMoviePlay));
    EXPECT_LT(Seconds(start), 1.0);
    EXPECT_TRUE(log.contains("[Debug]initWithFile m_pMoviePlayer == nil \n"));
    EXPECT_FALSE(log.contains("MPMoviePlaybackStatePlaying"));
}

} // namespace
