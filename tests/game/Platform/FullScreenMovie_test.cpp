/*
 * Tests the movie object against two back ends. The recording one makes players that only append
 * to a list, so the exact order of making, showing, removing and releasing can be compared, and
 * the test itself reports the end of playback. The platform's own one plays a file from a
 * temporary data folder, and there the finish arrives only while the main loop is being run. The
 * back end is set for the whole process, so a recording one must be in place before a test's first
 * Play and must outlive the players it made.
 */
#include "PlatformDoubles.h"

#include "Core/FullScreenMovie.h"
#include "Platform/FullScreenMoviePlayer.h"
#include "Platform/SystemUI.h"
#include "kzf/app/HeadlessShell.h"

#include "../../kzf/KzfTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using platformtest::AttachedLoop;

namespace {

// Players that report nothing by themselves and record their making and release.
class RecordingMovies : public MovieBackend {
public:
    // Writes to its owner even from the destructor, so the back end has to be destroyed after
    // every player. The tests get this by declaring the back end before the movie that plays on
    // it.
    class Player : public MovieController {
    public:
        Player(RecordingMovies& owner, std::string file) : owner_(owner), file_(std::move(file)) {}
        ~Player() override { owner_.events.push_back("release " + file_); }
        void presentInWindow() override { owner_.events.push_back("present " + file_); }
        bool hasView() const override { return true; }
        void setViewHidden(bool) override {}
        void bringViewToFront() override {}
        void removeViewFromSuperview() override { owner_.events.push_back("remove view " + file_); }
        void play() override { owner_.events.push_back("play " + file_); }
        void pause() override { owner_.events.push_back("pause " + file_); }
        void stop() override { owner_.events.push_back("stop " + file_); }

    private:
        RecordingMovies& owner_;
        std::string file_;
    };

    RecordingMovies() { SetMovieBackend(this); }
    // Null puts the platform's own back end in charge again, which the FullScreenMovieLinux tests
    // rely on.
    ~RecordingMovies() override { SetMovieBackend(nullptr); }
    std::unique_ptr<MovieController> CreatePlayer(const std::string& file) override {
        // A refused file leaves no event, so playing "missing.m4v" shows up only through what
        // happens to the player before it.
        if (file.find("missing") != std::string::npos) return nullptr;
        events.push_back("make " + file);
        return std::make_unique<Player>(*this, file);
    }
    // Empties the list as it hands it over, so each check sees just the events since the last one.
    std::vector<std::string> Take() { return std::exchange(events, {}); }

    std::vector<std::string> events;
};

TEST(FullScreenMovie, AFreshMovieIsNotFinishedAndOneWithoutPlayerIsFinishedAndIgnoresCalls) {
    FullScreenMovie fresh;
    ASSERT_NE(fresh.GetPlayer(), nullptr);
    EXPECT_FALSE(fresh.IsFinished());

    RecordingMovies movies;
    FullScreenMovie none(nullptr);
    EXPECT_TRUE(none.IsFinished());
    none.Play("intro.m4v");
    none.Play();
    none.Pause();
    none.Stop();
    EXPECT_TRUE(movies.events.empty());
    EXPECT_TRUE(none.IsFinished());
}

TEST(FullScreenMovie, ThePresentationIsFullScreenWithoutControlsAndTurnedByTheDeviceOrientation) {
    RecordingMovies movies;
    struct Case {
        int orientation;
        float rotation;
    };
    // Only orientation 3 turns the picture the other way; every other value from 0 to 6 gives the
    // same negative quarter turn in radians. The comparison is exact, so the player must carry
    // these very float values.
    const Case cases[] = {{0, -1.5708f}, {1, -1.5708f}, {2, -1.5708f}, {3, 1.5708f},
                          {4, -1.5708f}, {5, -1.5708f}, {6, -1.5708f}};
    FullScreenMovie movie;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        SystemUI::SetDeviceOrientation(c.orientation);
        movie.Play("intro.m4v");
        MovieController* player = movie.GetPlayer()->currentPlayer();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->presentation().rotation, c.rotation);
        EXPECT_TRUE(player->presentation().fullscreen);
        EXPECT_EQ(player->presentation().controlStyle, kMovieControlNone);
        EXPECT_FALSE(movie.IsFinished());
    }
    SystemUI::SetDeviceOrientation(0);
    // Without a main window to show over, the frame is empty.
    const MoviePresentation& p = movie.GetPlayer()->currentPlayer()->presentation();
    EXPECT_EQ(p.window, nullptr);
    EXPECT_EQ(p.frame.width, 0.0f);
    EXPECT_EQ(p.frame.height, 0.0f);
}

TEST(FullScreenMovie, ASecondPlayReleasesTheFirstPlayerAndTheOperationsReachTheCurrentOne) {
    RecordingMovies movies;
    {
        FullScreenMovie movie;
        movie.Play("a.m4v");
        movie.Pause();
        movie.Play();
        movie.Play("b.m4v");
        movie.Stop();
        // The first player is removed and released before the second is made, so two never exist
        // side by side.
        EXPECT_EQ(movies.Take(), (std::vector<std::string>{"make a.m4v", "present a.m4v", "pause a.m4v", "play a.m4v",
                                                            "remove view a.m4v", "release a.m4v", "make b.m4v",
                                                            "present b.m4v", "stop b.m4v"}));
        // The end of playback takes the view down; the player goes at the next play.
        movie.GetPlayer()->myMovieFinishedCallback();
        EXPECT_TRUE(movie.IsFinished());
        EXPECT_EQ(movies.Take(), std::vector<std::string>{"remove view b.m4v"});
        // A file that cannot be played counts as finished at once.
        movie.Play("missing.m4v");
        EXPECT_TRUE(movie.IsFinished());
        // The view of b is removed a second time here: once at the end of playback, and again when
        // the next Play drops the player that was still held.
        EXPECT_EQ(movies.Take(), (std::vector<std::string>{"remove view b.m4v", "release b.m4v"}));
        movie.Play("c.m4v");
        EXPECT_FALSE(movie.IsFinished());
    }
    // The movie takes its player, and the player its movie, with it.
    EXPECT_EQ(movies.Take(), (std::vector<std::string>{"make c.m4v", "present c.m4v", "remove view c.m4v", "release c.m4v"}));
}

// The platform's own back end over a data folder.
class FullScreenMovieLinux : public testing::Test {
protected:
    // The install takes the shell's address, so shell_ must stay declared before install_.
    FullScreenMovieLinux() : install_(&shell_) { shell_.SetFolders(dir_.path(), "", ""); }

    kztest::TempDir dir_;
    kzf::HeadlessShell shell_;
    kzftest::ShellInstall install_;
    AttachedLoop main_;
};

TEST_F(FullScreenMovieLinux, AMovieOfTheDataFolderFinishesAndStaysFinishedUntilTheNextPlay) {
    // The file only has to exist. Its content is no movie, yet Play starts unfinished and the loop
    // brings the end, while a name that is not in the folder finishes inside Play.
    ASSERT_TRUE(kztest::writeFile(dir_.file("intro.m4v"), "not a movie"));
    FullScreenMovie movie;
    // The second round shows that a new Play clears the finished state left by the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        movie.Play("intro.m4v");
        EXPECT_FALSE(movie.IsFinished());
        ASSERT_TRUE(main_.RunUntil([&] { return movie.IsFinished(); }));
        EXPECT_EQ(movie.GetPlayer()->currentPlayer(), nullptr);
        // Nothing late takes it back.
        main_.RunUntil([] { return false; }, 50);
        EXPECT_TRUE(movie.IsFinished());
    }
    movie.Play("missing.m4v");
    EXPECT_TRUE(movie.IsFinished());
}

} // namespace
