// A non-player character's rules that need no whole object: the cash drop's arithmetic at the
// int32 edges, the corpse fade and the spawn fade-in over frames, whose damage is ignored, the
// player's kill credit, the cover and pursuit draws (a zero maximum or period from the spawn
// record must not divide by zero), and the record's values copied into a character.
#include "Game/Varkon/NPCRules.h"

#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/Character.h"
#include "IO/FileSystem/FileSystemBase.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../../LogCapture.h"
#include "../World/LevelObjectKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <limits>
#include <memory>
#include <string>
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

class NpcRecord : public leveltest::LevelObjects {
protected:
    void SetUp() override { AnimationManager::destroy(); }
    void TearDown() override { AnimationManager::destroy(); }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
};

TEST_F(NpcRecord, ValuesGoToTheCharacterAndAnUnknownAnimationSetIsLeftAlone) {
    ASSERT_TRUE(gametest::RunTool("animation_tables.py", "write " + kztest::shellQuote(app_.data()) + " -",
                                  R"({"descriptions": [{"clip": 10}, {"clip": 20}, {"clip": 30}],
                                      "sets": [{"fill": 0}, {"fill": 1}, {"fill": 2}]})"));
    const int32_t type = AddMetaType("npc_type", 10);
    auto character = std::make_unique<Character>(false);
    character->name = "npc_1";
    character->SetMetaType(type);
    Character& c = *character;

    NpcData r;
    r.health = 140;
    r.faction = 3;
    r.factionGroup = 4;
    r.weaponIndex = 5;
    r.firingRate = 0.5f;
    r.burstLengths = {200, 400, 9};
    r.burstWaits = {500};
    r.coverShots = 6;
    r.coverPeekPeriod = 1300;
    r.engageFactorNear = 0.25f;
    r.engageFactorFar = 0.75f;
    r.reloadSpeed = 1.5f;
    r.cash = 77;
    r.nameId = 15;
    r.modelIndex = 16;
    r.fightsBack = true;
    r.prefersThrowable = true;
    r.attackPlayerOnSight = 2;
    r.guardZoneRadius = 10;
    r.guardDetectionRadius = 11;
    r.guardProximityRadius = 12;
    r.guardDetectionAngle = 45;
    r.voiceIndex = 8;
    r.followerClass = 2;
    r.animationSet = 2;
    c.m_burstWaitMax = 999;
    c.m_engageDistance = 300;

    EXPECT_EQ(NpcRules::ApplyRecord(c, r), 77) << "the cash is the NPC's own";
    EXPECT_EQ(c.m_health, 140);
    EXPECT_EQ(c.m_maxHealth, 140);
    EXPECT_EQ(c.m_baseMaxHealth, 140);
    EXPECT_EQ(c.m_faction, 3);
    EXPECT_EQ(c.m_factionGroup, 4);
    EXPECT_EQ(c.m_weaponIndex, 5);
    EXPECT_FLOAT_EQ(c.m_firingRate, 0.5f);
    EXPECT_EQ(c.m_burstLengthMin, 200);
    EXPECT_EQ(c.m_burstLengthMax, 400);
    EXPECT_EQ(c.m_burstWaitMin, 500);
    EXPECT_EQ(c.m_burstWaitMax, 999) << "a list of one keeps the maximum it lacks";
    EXPECT_EQ(c.m_coverShotsMax, 6);
    EXPECT_EQ(c.m_coverPeekPeriod, 1300);
    EXPECT_FLOAT_EQ(c.m_engageFactorNear, 0.25f);
    EXPECT_FLOAT_EQ(c.m_engageFactorFar, 0.75f);
    EXPECT_FLOAT_EQ(c.m_recordValues[3], 1.5f);
    EXPECT_EQ(c.m_engageDistance, 0) << "the weapon's ranges decide";
    EXPECT_EQ(c.m_nameId, 15);
    EXPECT_EQ(c.m_modelIndex, 16);
    EXPECT_TRUE(c.m_forceScriptedRole);
    EXPECT_FALSE(c.m_prefersMelee);
    EXPECT_TRUE(c.m_prefersThrowable);
    EXPECT_TRUE(c.m_attackPlayerOnSight);
    EXPECT_FLOAT_EQ(c.m_defaultGuardZoneRadius, 10);
    EXPECT_FLOAT_EQ(c.m_defaultGuardDetectionRadius, 11);
    EXPECT_FLOAT_EQ(c.m_defaultGuardProximityRadius, 12);
    EXPECT_FLOAT_EQ(c.m_defaultGuardDetectionAngle, 45);
    EXPECT_EQ(c.m_voiceIndex, 8);
    EXPECT_EQ(c.m_level, 2);
    const AnimationSet* row = AnimationManager::GetInstance()->getSet(2);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(c.m_animator.m_baseSet, 2);
    EXPECT_TRUE(std::equal(std::begin(row->entries), std::end(row->entries), std::begin(c.m_animator.m_set.entries)));

    // Outside the table: the set stays, with a log line, and nothing is read past the table.
    for (int32_t index : {3, -1, std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(index);
        const AnimationSet before = c.m_animator.m_set;
        gametest::LogCapture log;
        r.animationSet = index;
        NpcRules::ApplyRecord(c, r);
        EXPECT_EQ(c.m_animator.m_baseSet, 2);
        EXPECT_TRUE(std::equal(std::begin(before.entries), std::end(before.entries),
                               std::begin(c.m_animator.m_set.entries)));
        EXPECT_TRUE(log.contains("animation set " + std::to_string(index))) << log.text();
    }
}

} // namespace
