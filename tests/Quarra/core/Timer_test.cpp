/*
 * Checks the process-wide timer, its counted facade and the random number sequence. Virtual time
 * is compared with real sleeps, so most bounds are one-sided or leave a millisecond of slack. The
 * fixture checks the timer's state before each timer test and restores it afterwards, since a stop
 * or speed left behind would spoil the next one. The random number test puts the generator back to
 * its start for the same reason.
 */
#include "quarra/core/Randomizer.h"
#include "quarra/core/Timer.h"

#include "quarra/core/IRefCounted.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace quarra;
using namespace std::chrono_literals;

namespace {

// The timer is process-wide: every test leaves it running at speed 1.
class TimerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Timer::isStopped());
        ASSERT_EQ(Timer::getSpeed(), 1.0f);
    }
    // Runs even when a fatal assertion ended the test between a stop and its start. Stops nest, so
    // one start may not be enough.
    void TearDown() override {
        while (Timer::isStopped()) Timer::start();
        Timer::setSpeed(1.0f);
    }
};

} // namespace

TEST_F(TimerTest, RealTimeFollowsTheMonotonicClock) {
    const uint32_t ms = Timer::getRealTime();
    const uint64_t us = Timer::getRealTimeMicroseconds();
    // The milliseconds are read first, so they can't be ahead of the later microsecond reading by
    // more than rounding.
    EXPECT_LE(uint64_t(ms), us / 1000 + 1);
    std::this_thread::sleep_for(30ms);
    EXPECT_GE(Timer::getRealTime() - ms, 29u);
    EXPECT_GE(Timer::getRealTimeMicroseconds() - us, 29000u);
}

TEST_F(TimerTest, VirtualTimeMovesOnlyAtTick) {
    Timer::tick();
    const uint32_t t0 = Timer::getTime();
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(Timer::getTime(), t0);
    // The return value is a running count of ticks, one higher at each call.
    const uint32_t ticks = Timer::tick();
    EXPECT_EQ(Timer::tick(), ticks + 1);
    EXPECT_GE(Timer::getTime() - t0, 39u);
}

TEST_F(TimerTest, StopsNestAndAStoppedSpanIsNotCounted) {
    Timer::setTime(5000);
    Timer::stop();
    Timer::stop();
    Timer::start();
    EXPECT_TRUE(Timer::isStopped());
    std::this_thread::sleep_for(40ms);
    Timer::tick();
    EXPECT_EQ(Timer::getTime(), 5000u);
    Timer::start();
    EXPECT_FALSE(Timer::isStopped());
    // The real times restarted at the last start: the stopped 40 ms do not count.
    Timer::tick();
    // Counting the stopped span would give at least 40. A time before 5000 would fail as well,
    // since the unsigned difference wraps to a huge value.
    EXPECT_LT(Timer::getTime() - 5000u, 30u);
    // A start with no stop to undo counts as a stop.
    Timer::start();
    EXPECT_TRUE(Timer::isStopped());
    Timer::stop();
    EXPECT_FALSE(Timer::isStopped());
}

TEST_F(TimerTest, SpeedScalesVirtualTimeAndNeverGoesBelowZero) {
    Timer::setSpeed(-2.0f);
    EXPECT_EQ(Timer::getSpeed(), 0.0f);
    Timer::setSpeed(std::nanf(""));
    EXPECT_EQ(Timer::getSpeed(), 0.0f);
    Timer::setTime(100);
    std::this_thread::sleep_for(20ms);
    Timer::tick();
    EXPECT_EQ(Timer::getTime(), 100u);

    Timer::setSpeed(4.0f);
    std::this_thread::sleep_for(50ms);
    Timer::tick();
    // 50 ms at speed 4 are about 200 units of virtual time; one real millisecond of slack leaves 4
    // * 49 = 196.
    EXPECT_GE(Timer::getTime() - 100u, 4u * 49u);
    // A speed change keeps the time gone by at the old speed.
    const uint32_t before = Timer::getTime();
    Timer::setSpeed(1.0f);
    EXPECT_EQ(Timer::getTime(), before);
}

TEST_F(TimerTest, CountedFacadeForwardsToTheProcessTimer) {
    RefPtr<CTimer> timer(new CTimer());
    timer->setTime(777);
    EXPECT_EQ(Timer::getTime(), 777u);
    timer->stop();
    EXPECT_TRUE(Timer::isStopped());
    EXPECT_TRUE(timer->isStopped());
    timer->start();
    timer->setSpeed(2.0f);
    EXPECT_EQ(timer->getSpeed(), 2.0f);
    const uint32_t ticks = timer->tick();
    EXPECT_EQ(Timer::tick(), ticks + 1);
    EXPECT_LE(timer->getRealTime(), Timer::getRealTime());
}

TEST(Randomizer, MatchesTheCongruentialSequenceFromItsStart) {
    Randomizer::reset();
    // The product needs 64 bits: it can reach about 8.7e13. The remainder stays below 2147483399
    // and so fits a positive int32_t.
    uint64_t reference = 0x0F0F0F0F;
    for (int i = 0; i < 100000; ++i) {
        reference = reference * 40692u % 2147483399u;
        const int32_t value = Randomizer::rand();
        ASSERT_EQ(uint64_t(value), reference) << "step " << i;
        ASSERT_GT(value, 0);
    }
    // Every run starts the same sequence.
    Randomizer::reset();
    EXPECT_EQ(uint64_t(Randomizer::rand()), uint64_t(0x0F0F0F0F) * 40692u % 2147483399u);
    Randomizer::reset();
}
