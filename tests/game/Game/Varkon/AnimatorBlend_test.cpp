// The locomotion blends of the character blend tree: the eight-direction aiming blend against a
// direct solve, the seated turn, the vehicle lean, and the vertical-follow tween.
#include "Game/Varkon/AnimatorBlend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Base clip index passed to the blends. Expected clips are written as offsets from it, c - 1 to c
// + 7, so a failure shows which slot was picked.
constexpr int32_t c = 100;

TEST(AnimatorBlend, DirectionsPickTheirOctantsClipsAndRebuildTheDirection) {
    struct Case {
        const char* what;
        float x, y;
        int32_t a, b;
        float wA, wB;
    };
    // The axis and diagonal rows pin which of two neighbouring octants owns a border: (1, 0) pairs
    // right with forward-right, not with back-right, and (-1, -1) pairs back-left with back, not
    // with left. Changing a comparison at a border moves these rows even where the blended pose
    // stays the same.
    const Case cases[] = {
        {"(0, 0): the first octant, nothing of the pair", 0, 0, c + 6, c + 7, 0, 0},
        {"(1, 0): all of the right clip", 1, 0, c + 4, c + 6, 1, 0},
        {"forward", 0, 1, c + 6, c + 7, 0, 1},
        {"forward-right", 0.5f, 1, c + 6, c + 7, 0.5f, 0.5f},
        {"right, a little forward", 1, 0.5f, c + 4, c + 6, 0.5f, 0.5f},
        {"right, a little back", 1, -0.5f, c + 4, c + 5, 0.5f, 0.5f},
        {"back, a little right", 0.5f, -1, c + 5, c - 1, 0.5f, 0.5f},
        {"left, a little back", -1, -0.5f, c + 1, c + 2, 0.5f, 0.5f},
        {"back, a little left", -0.5f, -1, c + 2, c - 1, 0.5f, 0.5f},
        {"forward, a little left", -0.5f, 1, c + 3, c + 7, 0.5f, 0.5f},
        {"left, a little forward", -1, 0.5f, c + 1, c + 3, 0.5f, 0.5f},
        {"back-left exactly: the diagonal's own clip", -1, -1, c + 2, c - 1, 1, 0},
        {"forward-left exactly", -1, 1, c + 1, c + 3, 0, 1},
    };
    for (const Case& k : cases) {
        const DirectionalBlend d = ComputeDirectionalBlend(c, k.x, k.y);
        EXPECT_EQ(d.clipA, k.a) << k.what;
        EXPECT_EQ(d.clipB, k.b) << k.what;
        EXPECT_NEAR(d.wA, k.wA, 1e-6f) << k.what;
        EXPECT_NEAR(d.wB, k.wB, 1e-6f) << k.what;
        // Each nonzero direction in the table has weights summing to 1, so upper is {1, 0}. For
        // (0, 0) the sum is 0 and upper turns to {0, 1}, leaving the directional pair no share.
        const float s = k.wA + k.wB;
        EXPECT_NEAR(d.upper[0], std::fabs(s), 1e-6f) << k.what;
        EXPECT_NEAR(d.upper[1], std::fabs(1 - s), 1e-6f) << k.what;
        EXPECT_NEAR(d.directional[0], std::max(0.0f, k.wA), 1e-6f) << k.what;
        EXPECT_NEAR(d.directional[0] + d.directional[1], 1.0f, 1e-6f) << k.what;
    }

    // Random directions: the pair's unit directions, weighted, give the direction back, and
    // both weights are at least 0 inside the octant.
    const float unit[9][2] = {{0, -1}, {0, 0}, {-1, 0}, {-1, -1}, {-1, 1}, {1, 0}, {1, -1}, {1, 1}, {0, 1}};
    // A fixed seed repeats the same sequence, so a failing direction comes back on the next run.
    std::mt19937 random(113);
    std::uniform_real_distribution<float> coordinate(-2, 2);
    for (int i = 0; i < 2000; ++i) {
        const float x = coordinate(random), y = coordinate(random);
        const DirectionalBlend d = ComputeDirectionalBlend(c, x, y);
        // Back is clip c - 1, so adding 1 makes it row 0. For (1, -0.5) the clips c + 4 and c + 5
        // give rows {1, 0} and {1, -1}, and half of each sums to (1, -0.5).
        const float* ea = unit[d.clipA - c + 1];
        const float* eb = unit[d.clipB - c + 1];
        // The weights are not normalised: coordinates reach 2, and (2, 1) needs 1 of right plus 1
        // of forward-right. ASSERT stops at the first bad direction instead of reporting up to
        // 2000.
        ASSERT_NEAR(d.wA * ea[0] + d.wB * eb[0], x, 1e-4f) << x << ", " << y;
        ASSERT_NEAR(d.wA * ea[1] + d.wB * eb[1], y, 1e-4f) << x << ", " << y;
        ASSERT_GE(d.wA, -1e-5f) << x << ", " << y;
        ASSERT_GE(d.wB, -1e-5f) << x << ", " << y;
    }
}

TEST(AnimatorBlend, TurnAndLean) {
    struct Turn {
        float turn;
        int32_t clip4;
        float w;
    };
    // The second clip's weight is the turn's size over 160, capped at 1: 80 gives 0.5, -40 gives
    // 0.25, and 320 and -1000 both give 1. The sign picks c + 1 or c + 2, and a zero turn has no
    // second clip, marked by -1.
    for (const Turn& t : {Turn{0, -1, 0}, Turn{80, c + 1, 0.5f}, Turn{-40, c + 2, 0.25f}, Turn{320, c + 1, 1},
                          Turn{-1000, c + 2, 1}}) {
        const TurnBlend b = ComputeTurnBlend(c, t.turn);
        EXPECT_EQ(b.clip0, c) << t.turn;
        EXPECT_EQ(b.clip4, t.clip4) << t.turn;
        EXPECT_FLOAT_EQ(b.lower[1], t.w) << t.turn;
        EXPECT_FLOAT_EQ(b.lower[0], 1 - t.w) << t.turn;
    }

    // Distinct values, so the result tells which argument was chosen.
    enum { kCentre = 1, kLeft, kRight, kBack, kForward };
    struct Lean {
        const char* what;
        float steer, lean;
        int32_t clip0, clip4;
        float h, g;
    };
    // With one input alone, its size is the weight of its clip and the centre clip takes the rest,
    // in whichever slot the other input would have used. With both, the centre drops out: -0.5 and
    // 1.5 have sizes summing to 2, giving 0.25 and 0.75.
    const Lean cases[] = {
        {"still", 0, 0, kCentre, kCentre, 1, 0},
        {"steering right alone", 0.25f, 0, kRight, kCentre, 0.25f, 0.75f},
        {"leaning back alone", 0, -0.25f, kCentre, kBack, 0.75f, 0.25f},
        {"both: shared by their sizes", -0.5f, 1.5f, kLeft, kForward, 0.25f, 0.75f},
    };
    for (const Lean& l : cases) {
        const LeanBlend b = ComputeLeanBlend(kCentre, kLeft, kRight, kBack, kForward, l.steer, l.lean);
        EXPECT_EQ(b.clip0, l.clip0) << l.what;
        EXPECT_EQ(b.clip4, l.clip4) << l.what;
        EXPECT_FLOAT_EQ(b.lower[0], l.h) << l.what;
        EXPECT_FLOAT_EQ(b.lower[1], l.g) << l.what;
    }
}

TEST(AnimatorBlend, TweenModes) {
    struct Case {
        const char* what;
        int32_t mode;
        float duration;
        std::vector<float> steps, progress;
    };
    // Overshoot is carried, not dropped. Restarting, 0.6 + 0.6 = 1.2 wraps to 0.2. Back and forth,
    // 1.2 reflects to 0.8, then 0.2, then -0.4 reflects to 0.4. A duration of zero or less must
    // not be divided by, so each mode has its own fixed answer.
    const Case cases[] = {
        {"once: stops at the end", 1, 100, {40, 40, 40}, {0.4f, 0.8f, 1.0f}},
        {"restarting", 2, 100, {60, 60}, {0.6f, 0.2f}},
        {"back and forth", 3, 100, {60, 60, 60, 60}, {0.6f, 0.8f, 0.2f, 0.4f}},
        {"another mode does nothing", 0, 100, {60}, {0.0f}},
        {"once, no duration: the end at once", 1, 0, {1}, {1.0f}},
        {"restarting, no duration: the start", 2, -5, {1}, {0.0f}},
        {"back and forth, no duration: flips", 3, 0, {1, 1}, {1.0f, 0.0f}},
    };
    for (const Case& k : cases) {
        Tween t;
        t.from = 10;
        t.to = 20;
        t.mode = k.mode;
        t.duration = k.duration;
        for (size_t i = 0; i < k.steps.size(); ++i) {
            t.advance(k.steps[i]);
            EXPECT_NEAR(t.progress, k.progress[i], 1e-5f) << k.what << " step " << i;
            // The value is the point between 10 and 20 at the current progress, checked just for
            // the modes that move it.
            if (k.mode >= 1 && k.mode <= 3) {
                EXPECT_NEAR(t.value, 10 + 10 * k.progress[i], 1e-4f) << k.what;
            }
        }
    }
}

} // namespace
