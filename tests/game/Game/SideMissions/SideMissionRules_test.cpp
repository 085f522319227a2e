// The side-mission jobs' arithmetic: the stage rings, the delivery allowance, the pay, the
// point radius, the point shuffle, the offer delay and the timer's reading.
#include "Game/SideMissions/SideMissionRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using quarra::vector3d;

TEST(SideMissionRules, DistanceBandStepsInWholeHundreds) {
    struct Case {
        int32_t stage, nearAt0, farAt0, nearAt10, farAt10;
        float min, max;
    };
    const Case cases[] = {
        {0, 300, 400, 600, 700, 30000.0f, 40000.0f},
        {1, 300, 400, 600, 700, 33000.0f, 43000.0f},
        {10, 300, 400, 600, 700, 60000.0f, 70000.0f},
        // The step is divided before it is multiplied: 305 / 10 is 30, not 30.5.
        {10, 300, 400, 605, 705, 60000.0f, 70000.0f},
        // A ring that narrows with the stages.
        {5, 600, 700, 300, 400, 45000.0f, 55000.0f},
    };
    for (const Case& c : cases) {
        const DistanceRange band = DistanceBand(c.stage, c.nearAt0, c.farAt0, c.nearAt10, c.farAt10);
        EXPECT_EQ(band.min, c.min) << "stage " << c.stage << " near " << c.nearAt10;
        EXPECT_EQ(band.max, c.max) << "stage " << c.stage << " far " << c.farAt10;
    }
    EXPECT_EQ(SideMissionStageBand(1).min, 33000.0f);
    EXPECT_EQ(SideMissionStageBand(10).max, 70000.0f);
}

TEST(SideMissionRules, TimeLimitFollowsTheRouteAndNeverFallsBelow45Seconds) {
    struct Case {
        vector3d to;
        int32_t factor, stage;
        float route;
        int32_t ms;
    };
    const Case cases[] = {
        // No route yet: 1.6 × 1 × 100 × 97.5 % = 156 s.
        {{100000, 0, 0}, 100, 1, 0.0f, 156000},
        // 0.75 × 32 = 24 s, raised to the floor.
        {{20000, 0, 0}, 100, 10, 0.0f, 45000},
        // A known route longer than the line is used as it stands: 0.975 × 200.
        {{100000, 0, 0}, 100, 1, 200000.0f, 195000},
        // A route no longer than the line (stale, or equal) falls back to 1.6 times the line.
        {{100000, 0, 0}, 100, 1, 50000.0f, 156000},
        {{100000, 0, 0}, 100, 1, 100000.0f, 156000},
        // The height counts: |(30000, 40000, 120000)| = 130000; 0.975 × 208 = 202.8, truncated.
        {{30000, 40000, 120000}, 100, 1, 0.0f, 202000},
        // The collection and taxi factors at the tenth stage: 0.75 × 80 × 1.6, 0.75 × 120 × 1.6.
        {{100000, 0, 0}, 80, 10, 0.0f, 96000},
        {{100000, 0, 0}, 120, 10, 0.0f, 144000},
        // Just above the floor a stage-0 allowance is kept; just under it, raised.
        {{0, 0, 0}, 100, 0, 46000.0f, 46000},
        {{0, 0, 0}, 100, 0, 44990.0f, 45000},
        // Out-of-world coordinates stay a defined, capped allowance.
        {{3e30f, 0, 0}, 100, 1, 0.0f, 2000000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeLimit({0, 0, 0}, c.to, c.factor, c.stage, c.route), c.ms)
            << "to " << c.to.X << "," << c.to.Y << "," << c.to.Z << " factor " << c.factor
            << " stage " << c.stage << " route " << c.route;
    // The allowance is measured from wherever the pickup was, not from the origin.
    EXPECT_EQ(TimeLimit({50000, 50000, 0}, {150000, 50000, 0}, 100, 1, 0.0f), 156000);
}

TEST(SideMissionRules, RewardGrowsWithStageFactorAndDistance) {
    EXPECT_FLOAT_EQ(RewardFor({0, 0, 0}, {200000, 0, 0}, 75, 4), 600.0f);
    EXPECT_FLOAT_EQ(RewardFor({100000, 0, 0}, {-100000, 0, 0}, 75, 4), 600.0f);
    EXPECT_FLOAT_EQ(RewardFor({0, 0, 0}, {0, 60000, 80000}, 100, 10), 1000.0f);
    EXPECT_FLOAT_EQ(RewardFor({0, 0, 0}, {200000, 0, 0}, 50, 0), 0.0f);
}

TEST(SideMissionRules, APointCountsUpToAndIncludingItsRadius) {
    struct Case {
        vector3d point;
        float radius;
        bool within;
    };
    const Case cases[] = {
        {{300, 400, 0}, 500.0f, true},   // exactly on the rim
        {{300, 400, 0}, 499.9f, false},
        {{2, 3, 6}, 7.0f, true},          // the height is part of the distance
        {{0, 0, 500.5f}, 500.0f, false},  // straight above, just out of reach
        {{0, 0, 0}, 0.0f, true},          // a point of no size still holds its centre
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsWithin(c.point, {0, 0, 0}, c.radius), c.within)
            << c.point.X << "," << c.point.Y << "," << c.point.Z << " radius " << c.radius;
    EXPECT_TRUE(IsWithin({1300, 1400, 50}, {1000, 1000, 50}, 500.0f));
}

// The next rand() after `draws` draws from `seed`.
int NextDrawAfter(unsigned seed, int draws) {
    std::srand(seed);
    for (int i = 0; i < draws; ++i)
        std::rand();
    return std::rand();
}

TEST(SideMissionRules, ShuffleKeepsThePointsAndDrawsOncePerEntryAfterTheFirst) {
    for (const std::size_t size : {0u, 1u, 2u, 7u}) {
        std::vector<int> points(size);
        for (std::size_t i = 0; i < size; ++i)
            points[i] = static_cast<int>(i) * 10;
        std::srand(31);
        ShuffleSideMissionPoints(points);
        const int next = std::rand();
        const int draws = size < 2 ? 0 : static_cast<int>(size) - 1;
        EXPECT_EQ(next, NextDrawAfter(31, draws)) << "size " << size;
        std::vector<int> sorted = points;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < size; ++i)
            EXPECT_EQ(sorted[i], static_cast<int>(i) * 10) << "size " << size;
    }
    // The same seed gives the same order, and some seed moves the first entry away.
    bool moved = false;
    for (unsigned seed = 1; seed < 20; ++seed) {
        std::vector<int> a{1, 2, 3, 4, 5}, b = a;
        std::srand(seed);
        ShuffleSideMissionPoints(a);
        std::srand(seed);
        ShuffleSideMissionPoints(b);
        EXPECT_EQ(a, b) << "seed " << seed;
        moved = moved || a[0] != 1;
    }
    EXPECT_TRUE(moved);
}

TEST(SideMissionRules, OfferComesTwoToThreeSecondsLater) {
    int lowest = 1 << 30, highest = -1;
    for (unsigned seed = 0; seed < 200; ++seed) {
        std::srand(seed);
        const int expected = 2000 + std::rand() % 1000;
        std::srand(seed);
        const int32_t delay = SideMissionOfferDelay();
        EXPECT_EQ(delay, expected) << "seed " << seed;
        lowest = std::min(lowest, delay);
        highest = std::max(highest, delay);
    }
    EXPECT_GE(lowest, 2000);
    EXPECT_LE(highest, 2999);
}

TEST(SideMissionRules, TimerShowsTruncatedMinutesSecondsAndHundredths) {
    struct Case {
        int32_t ms;
        bool shown;
        int32_t minutes, seconds, hundredths;
    };
    const Case cases[] = {
        {65432, true, 1, 5, 43},
        {59999, true, 0, 59, 99},
        {3600000, true, 60, 0, 0},
        {9, true, 0, 0, 0},
        {0, true, 0, 0, 0},
        {-1, false, 0, 0, 0},
        {kSideMissionNoTimer, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const TimerReading r = ReadSideMissionTimer(c.ms);
        EXPECT_EQ(r.shown, c.shown) << c.ms;
        EXPECT_EQ(r.minutes, c.minutes) << c.ms;
        EXPECT_EQ(r.seconds, c.seconds) << c.ms;
        EXPECT_EQ(r.hundredths, c.hundredths) << c.ms;
    }
}

struct FadeFrame {
    SideMissionFadePhase phase;
    int32_t alpha, remaining;
};

std::vector<FadeFrame> RunFade(bool fadingOut, float frameMs, int32_t alpha, int32_t remaining,
                               int maxCalls = 100) {
    std::vector<FadeFrame> frames;
    for (int i = 0; i < maxCalls; ++i) {
        const SideMissionFadePhase phase = StepSideMissionFade(fadingOut, kSideMissionFadeMs, frameMs, alpha, remaining);
        frames.push_back({phase, alpha, remaining});
        if (phase == kFadeDone)
            break;
    }
    return frames;
}

void ExpectFrames(const std::vector<FadeFrame>& got, const std::vector<FadeFrame>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].phase, want[i].phase) << what << " call " << i;
        EXPECT_EQ(got[i].alpha, want[i].alpha) << what << " call " << i;
        EXPECT_EQ(got[i].remaining, want[i].remaining) << what << " call " << i;
    }
}

TEST(SideMissionRules, FadesStartStepAndEndOnTheScriptManagersFields) {
    // Out: clear to black in 100 ms frames; the end comes on the call after the time ran out.
    ExpectFrames(RunFade(true, 100.0f, -999, -999),
                 {{kFadeStarted, 0, 300}, {kFadeRunning, 85, 200}, {kFadeRunning, 170, 100},
                  {kFadeRunning, 255, 0}, {kFadeDone, 255, -999}},
                 "fade out");
    // In, straight after the fade out left the screen black.
    ExpectFrames(RunFade(false, 100.0f, 255, -999),
                 {{kFadeStarted, 255, 300}, {kFadeRunning, 170, 200}, {kFadeRunning, 85, 100},
                  {kFadeRunning, 0, 0}, {kFadeDone, 0, -999}},
                 "fade in");
    // A long last frame overshoots the time: the shade holds at its end, never past it.
    ExpectFrames(RunFade(true, 250.7f, -999, -999),
                 {{kFadeStarted, 0, 300}, {kFadeRunning, 213, 50}, {kFadeRunning, 255, -200},
                  {kFadeDone, 255, -999}},
                 "fade out, long frames");
    ExpectFrames(RunFade(false, 250.7f, 255, -999),
                 {{kFadeStarted, 255, 300}, {kFadeRunning, 42, 50}, {kFadeRunning, 0, -200},
                  {kFadeDone, 0, -999}},
                 "fade in, long frames");
}

TEST(SideMissionRules, FadesStepByWholeMillisecondsOfTheFrame) {
    // 16.67 ms frames take 16 ms each: 19 steps to use up 300 ms, not 18.
    const std::vector<FadeFrame> frames = RunFade(true, 16.67f, -999, -999);
    ASSERT_EQ(frames.size(), 21u);
    EXPECT_EQ(frames[1].remaining, 284);
    EXPECT_EQ(frames[1].alpha, 14);
    EXPECT_EQ(frames[18].remaining, 12);
    EXPECT_EQ(frames[19].remaining, -4);
    // A frame of no time (or a nonsense one) holds the fade where it is.
    for (const float frameMs : {0.0f, 0.9f, -16.0f}) {
        int32_t alpha = 0, remaining = 300;
        EXPECT_EQ(StepSideMissionFade(true, kSideMissionFadeMs, frameMs, alpha, remaining), kFadeRunning);
        EXPECT_EQ(remaining, 300) << frameMs;
        EXPECT_EQ(alpha, 0) << frameMs;
    }
}

}  // namespace
