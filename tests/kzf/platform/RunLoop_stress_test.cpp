/*
 * Floods one RunLoop with work from six threads while a repeating timer runs, then checks that
 * each sender's numbers arrived complete and in order.
 */
#include "kzf/app/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Many threads hand work to the loop's thread while it runs timers; every piece runs once, on
// the loop's thread, in each sender's order.
TEST(RunLoopStress, WorkFromManyThreadsRunsOnceInEachSendersOrder) {
    constexpr int kThreads = 6;
    constexpr int kEach = 400;
    kzf::RunLoop loop;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> done{0};
    int ticks = 0;
    loop.AddTimer(0.0005, true, [&] { ++ticks; });
    std::thread::id loopThread = std::this_thread::get_id();
    bool wrongThread = false;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                loop.PerformOnMainThread([&, t, i] {
                    if (std::this_thread::get_id() != loopThread) wrongThread = true;
                    seen[size_t(t)].push_back(i);
                    // fetch_add returns the old count, so only the last of the 2400 pieces sees
                    // 2399 + 1 and stops the loop.
                    if (done.fetch_add(1) + 1 == kThreads * kEach) loop.Stop();
                });
        });
    loop.Run();
    // A sender may still be returning from its last call when the loop stops, so the join must
    // come before the loop is destroyed.
    for (std::thread& s : senders) s.join();
    EXPECT_FALSE(wrongThread);
    EXPECT_GT(ticks, 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[size_t(t)].size(), size_t(kEach));
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[size_t(t)][size_t(i)], i);
    }
}
