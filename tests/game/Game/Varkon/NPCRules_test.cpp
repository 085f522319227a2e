// A non-player character's rules that need no whole object: the cash drop's arithmetic at the
// int32 edges, the corpse fade and the spawn fade-in over frames, whose damage is ignored, the
// player's kill credit, and the cover and pursuit draws (a zero maximum or period from the spawn
// record must not divide by zero).
#include "Game/Varkon/NPCRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(NpcRules, CashDrop) {
    struct Case {
        int32_t cash, bonus, factor, expected;
    };
    const Case cases[] = {
        {100, 10, 1, 110},             // the outfit's tenth on top
        {100, 0, 1, 100},              // no bonus: exactly the cash
        {100, 10, 0, 100},             // no shop factor
        {0, 10, 1, 0},                 // nothing to drop
        {-5, 10, 1, 0},
        {7, 10, 1, 7},                 // 70 / 100 truncates to 0
        {7, -10, 1, 7},                // -70 / 100 truncates towards zero, not to -1
        {150, -10, 1, 135},
        {kMax, 1, 1, kMax},            // the sum passes int32: clamped
        {kMax, kMax, kMax, kMax},      // the product passes 64 bits: clamped by its sign
        {kMax, kMax, -kMax, kMin},
        {kMax, kMin, kMin, kMax},
        {1000000, 1000000, 100, kMax}, // 10^14 fits 64 bits, the sum does not fit 32
        {2000000000, -100, 1, 0},      // cash + -cash
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NpcRules::CashDropAmount(c.cash, c.bonus, c.factor), c.expected)
            << c.cash << " " << c.bonus << " " << c.factor;
    }
}

TEST(NpcRules, CorpseStaysOpaqueFiveSecondsThenFadesOverThree) {
    int32_t t = -5000; // as a character starts
    std::vector<float> alphas;
    bool removed = false;
    int frames = 0;
    while (!removed && frames < 1000) {
        const NpcRules::CorpseFadeStep step = NpcRules::AdvanceCorpseFade(t, 100);
        alphas.push_back(step.alpha);
        removed = step.remove;
        ++frames;
        EXPECT_GE(step.alpha, 0.0f);
        EXPECT_LE(step.alpha, 1.0f);
    }
    EXPECT_EQ(frames, 80) << "5 s opaque and 3 s fading in 100 ms frames";
    for (int i = 0; i < 50; ++i) EXPECT_EQ(alphas[size_t(i)], 1.0f) << i;
    EXPECT_NEAR(alphas[64], 0.5f, 1e-5f) << "half-way through the fade";
    for (size_t i = 51; i < alphas.size(); ++i) EXPECT_LT(alphas[i], alphas[i - 1]) << i;
    EXPECT_EQ(alphas.back(), 0.0f);

    // A huge frame does not wrap the time back to opaque.
    t = kMax - 10;
    const NpcRules::CorpseFadeStep late = NpcRules::AdvanceCorpseFade(t, 1000);
    EXPECT_TRUE(late.remove);
    EXPECT_EQ(t, kMax);
}

TEST(NpcRules, FadeIn) {
    int32_t left = NpcRules::kFadeInMs;
    NpcRules::FadeInStep step = NpcRules::AdvanceFadeIn(left, 250, false);
    EXPECT_FALSE(step.ended);
    EXPECT_FLOAT_EQ(step.alpha, 0.25f);
    EXPECT_EQ(left, 750);
    step = NpcRules::AdvanceFadeIn(left, 500, false);
    EXPECT_FLOAT_EQ(step.alpha, 0.75f);
    step = NpcRules::AdvanceFadeIn(left, 249, false);
    EXPECT_FALSE(step.ended) << "1 ms left still fades";
    step = NpcRules::AdvanceFadeIn(left, 1, false);
    EXPECT_TRUE(step.ended) << "below 1 ms the fade ends";
    EXPECT_EQ(step.alpha, 1.0f);

    left = NpcRules::kFadeInMs;
    step = NpcRules::AdvanceFadeIn(left, 16, true);
    EXPECT_TRUE(step.ended) << "a named or aliased NPC never fades in";
    EXPECT_EQ(step.alpha, 1.0f);
}

TEST(NpcRules, IgnoredDamageAndKillCredit) {
    // Stand-in identities: only the addresses are compared.
    alignas(8) char storage[3];
    const auto* player = reinterpret_cast<const Character*>(&storage[0]);
    const auto* leader = reinterpret_cast<const Character*>(&storage[1]);
    const auto* other = reinterpret_cast<const Character*>(&storage[2]);

    struct Ignore {
        const Character *source, *follow;
        bool friendly, ignored;
    };
    const Ignore ignores[] = {
        {leader, leader, false, true},   // the followed character, whatever the faction
        {leader, leader, true, true},
        {player, player, false, true},   // following the player: the player's shots too
        {other, leader, true, true},     // a friendly faction
        {other, leader, false, false},
        {player, leader, true, false},   // the player is never a friend here
        {nullptr, nullptr, true, false}, // no source: not "from the followed" when none is followed
        {nullptr, leader, true, false},
    };
    for (const Ignore& c : ignores) {
        EXPECT_EQ(NpcRules::IgnoresDamageFrom(c.source, c.follow, player, c.friendly), c.ignored)
            << (c.source == player) << (c.source == leader) << (c.source == other) << c.friendly;
    }

    struct Credit {
        const Character *source, *lastAttacker;
        int32_t kind;
        bool credited;
    };
    const Credit credits[] = {
        {player, nullptr, 0, true},  {player, other, 5, true},    {other, player, 12, false},
        {nullptr, player, 12, true}, {nullptr, player, 14, true}, {nullptr, player, 13, false},
        {nullptr, other, 12, false}, {nullptr, nullptr, 14, false},
    };
    for (const Credit& c : credits) {
        EXPECT_EQ(NpcRules::PlayerGetsCredit(c.source, c.lastAttacker, player, c.kind), c.credited)
            << (c.source == player) << (c.lastAttacker == player) << c.kind;
    }
    EXPECT_FALSE(NpcRules::PlayerGetsCredit(nullptr, nullptr, nullptr, 12)) << "no player, no credit";
}

TEST(NpcRules, CoverAndPursuitDraws) {
    struct Case {
        int32_t bound, draw, shots, peek;
    };
    const Case cases[] = {
        {0, 12345, 1, 0}, // a record with 0: one shot, no peek time, no division
        {-3, 7, 1, 0},
        {1, 999, 1, 1},
        {4, 0, 1, 4},
        {4, 3, 4, 1},
        {4, 7, 4, 1},
        {1000, 250, 251, 750},
        {5, kMax, int32_t(kMax % 5) + 1, 5 - kMax % 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NpcRules::CoverShotsDraw(c.bound, c.draw), c.shots) << c.bound << " " << c.draw;
        EXPECT_EQ(NpcRules::CoverPeekDraw(c.bound, c.draw), c.peek) << c.bound << " " << c.draw;
    }
    const std::pair<int32_t, int32_t> pursuit[] = {{0, 2},  {19, 2}, {20, 1}, {39, 1}, {40, 6},
                                                   {59, 6}, {60, 5}, {79, 5}, {80, 4}, {199, 4}};
    for (auto [draw, maneuver] : pursuit) EXPECT_EQ(NpcRules::PursuitManeuverDraw(draw), maneuver) << draw;
}

} // namespace
