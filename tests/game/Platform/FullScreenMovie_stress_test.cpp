#include "PlatformDoubles.h"

#include "Core/FullScreenMovie.h"
#include "Platform/FullScreenMoviePlayer.h"
#include "kzf/app/HeadlessShell.h"

#include "../../kzf/KzfTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platformtest::AttachedLoop;

// The game thread plays, pauses, stops, plays again before the end and waits for the end,
// while the main thread delivers the players' reports and does the players' work.
TEST(FullScreenMovieStress, TheGameThreadPlaysWhileTheMainThreadEndsMovies) {
    kztest::TempDir dir;
    kzf::HeadlessShell shell;
    kzftest::ShellInstall install(&shell);
    shell.SetFolders(dir.path(), "", "");
    ASSERT_TRUE(kztest::writeFile(dir.file("intro.m4v"), "not a movie"));
    AttachedLoop main;

    std::atomic<bool> done{false};
    std::atomic<int> finishedRounds{0};
    constexpr int kRounds = 150;
    std::thread game([&] {
        FullScreenMovie movie;
        for (int round = 0; round < kRounds; ++round) {
            movie.Play("intro.m4v");
            if (round % 3 == 0) movie.Pause();
            if (round % 5 == 0) movie.Play("intro.m4v");
            if (round % 7 == 0) movie.Stop();
            movie.Play();
            if (kztest::waitFor([&] { return movie.IsFinished(); }, std::chrono::seconds(5))) ++finishedRounds;
        }
        done = true;
    });
    EXPECT_TRUE(main.RunUntil([&] { return done.load(); }, 60000));
    game.join();
    // The movie's release was queued for the main thread: let it run.
    main.RunUntil([] { return false; }, 50);
    EXPECT_EQ(finishedRounds.load(), kRounds);
}
