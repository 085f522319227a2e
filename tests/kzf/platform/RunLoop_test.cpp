/*
 * Drives a RunLoop on the test's own thread and checks its timers, re-entry from a timer callback,
 * and work and stops sent from other threads. Most steps go through RunUntil, whose time limit
 * turns a lost callback into a failure.
 */
#include "kzf/app/RunLoop.h"

#include "TestSupport.h"
#include "kzf/thread/Time.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Runs the loop until the predicate holds (at most two seconds).
bool RunUntil(kzf::RunLoop& loop, const std::function<bool()>& done) {
    double end = kzf::RunLoop::Now() + 2.0;
    while (!done() && kzf::RunLoop::Now() < end) loop.RunOnce(5);
    return done();
}

} // namespace

TEST(RunLoop, TimersFireOnceOrRepeatUntilInvalidated) {
    kzf::RunLoop loop;
    int once = 0;
    int repeated = 0;
    int oneShot = loop.AddTimer(0.0, false, [&] { ++once; });
    int repeating = loop.AddTimer(0.001, true, [&] { ++repeated; });
    EXPECT_NE(oneShot, 0);
    EXPECT_NE(oneShot, repeating);
    EXPECT_TRUE(loop.TimerRepeats(repeating));
    EXPECT_FALSE(loop.TimerRepeats(oneShot));
    EXPECT_DOUBLE_EQ(loop.TimerInterval(repeating), 0.001);
    ASSERT_TRUE(RunUntil(loop, [&] { return repeated >= 3; }));
    // Three repeats take several passes, so a one-shot timer that stayed would have fired again.
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(loop.IsTimerValid(oneShot));
    loop.InvalidateTimer(repeating);
    // Neither 0 nor an unknown number may disturb the loop.
    loop.InvalidateTimer(0);
    loop.InvalidateTimer(12345);
    int seen = repeated;
    for (int i = 0; i < 5; ++i) loop.RunOnce(2);
    EXPECT_EQ(repeated, seen);
    EXPECT_EQ(loop.TimerCount(), 0u);
}

TEST(RunLoop, ATimerNeverFiresInsideItsOwnCallback) {
    kzf::RunLoop loop;
    int depth = 0;
    int deepest = 0;
    int fired = 0;
    int self = 0;
    int other = 0;
    // self is assigned before the callback reads it, because timers fire only once the loop runs.
    self = loop.AddTimer(0.0, true, [&] {
        ++fired;
        ++depth;
        deepest = std::max(deepest, depth);
        // The callback runs the loop again, as the event pump does.
        for (int i = 0; i < 3; ++i) {
            // The pause makes the zero-interval timer due again during its own callback; if it
            // nested, deepest would reach 2.
            kzf::Sleep(1);
            while (loop.RunOneSource()) {
            }
        }
        --depth;
        if (fired == 3) loop.InvalidateTimer(self);
    });
    loop.AddTimer(0.0, false, [&] { ++other; });
    ASSERT_TRUE(RunUntil(loop, [&] { return fired == 3; }));
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(other, 1);
    EXPECT_FALSE(loop.IsTimerValid(self));
}

TEST(RunLoop, WorkFromOtherThreadsRunsOnTheLoopsThreadInOrder) {
    kzf::RunLoop loop;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::thread other([&] {
        for (int i = 0; i < 5; ++i)
            loop.PerformOnMainThread([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    });
    // All five pieces are queued before the loop first runs.
    other.join();
    ASSERT_TRUE(RunUntil(loop, [&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (std::thread::id id : threads) EXPECT_EQ(id, std::this_thread::get_id());
    // Stop from another thread ends Run.
    std::thread stopper([&] {
        // Gives Run time to start, so that the stop reaches a waiting loop.
        kzf::Sleep(20);
        loop.Stop();
    });
    loop.Run();
    stopper.join();
    EXPECT_TRUE(loop.IsStopping());
}
