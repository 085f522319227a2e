// The player's powers on a player object: one table of uses (empty powers, heal at full and
// partial health, defense with a full, partial and missing shield, rage started, renewed within a
// second and renewed in its last second, the summon's tutorial mark and three followers around
// the player) with the sounds and HUD calls each makes; the charge count past full; and the
// player's side: selection wrapping, the use of the selected power, and pickups reaching the
// current player's powers through the saved-values record.
#include "Game/Varkon/PlayerPower.h"

#include "Core/StandInCalls.h"
#include "Game/Varkon/Player.h"

#include "quarra/scene/CEmptySceneNode.h"

#include "../../DeviceApplication.h"
#include "../../LogCapture.h"
#include "../World/LevelObjectKit.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using quarra::vector3d;

namespace {

class Powers : public leveltest::LevelObjects {
protected:
    Powers() {
        Player::GetInstance()->Reset();
        Player::s_followerTutorialShown = false;
        player_ = std::make_unique<Player>(false);
        p = player_.get();
        p->name = "hero";
        p->sceneNode = new quarra::CEmptySceneNode(-1);
        TakeStandInCalls();
    }
    ~Powers() override {
        player_.reset();
        Player::s_followerTutorialShown = false;
        Player::GetInstance()->Reset();
        TakeStandInCalls();
    }
    // The sound, HUD and spawn calls since the last take.
    static std::vector<std::string> Calls() {
        std::vector<std::string> out;
        for (const std::string& c : TakeStandInCalls())
            if (c.rfind("sound play", 0) == 0 || c.rfind("CHudManager::", 0) == 0 || c.rfind("SpawnMgr::", 0) == 0)
                out.push_back(c);
        return out;
    }

    gametest::DeviceApplication app_;
    std::unique_ptr<Player> player_;
    Player* p = nullptr;
};

TEST_F(Powers, UsingAPowerTakesEffectAndSpendsOneChargeOrKeepsIt) {
    const std::string rageSound = "sound play sfx_potion_of_ancestors_rage 0 1 0";
    const std::string defenseSound = "sound play sfx_potion_of_ancestors_defense 0 1 0";
    struct Case {
        const char* what;
        int32_t kind;
        int32_t charges;
        std::function<void(Player&)> setup;
        int32_t used;
        int32_t chargesAfter;
        std::function<bool(Player&)> check;
        std::vector<std::string> calls;
    };
    auto health = [](int32_t value, int32_t max) {
        return [=](Player& q) {
            q.m_health = value;
            q.m_maxHealth = max;
        };
    };
    auto shield = [](int32_t value, int32_t max) {
        return [=](Player& q) {
            q.m_damagePool = value;
            q.m_damagePoolMax = max;
        };
    };
    auto rageLeft = [](int32_t ms) { return [=](Player& q) { q.m_rageTimeMs = ms; }; };
    const Case cases[] = {
        {"empty heal", PlayerPower::kHeal, 0, health(100, 1000), 0, 0, [](Player& q) { return q.m_health == 100; }, {}},
        {"empty rage", PlayerPower::kRage, 0, rageLeft(0), 0, 0, [](Player& q) { return q.m_rageTimeMs == 0; }, {}},
        {"empty summon", PlayerPower::kSummon, 0, [](Player&) {}, 0, 0,
         [](Player&) { return !Player::s_followerTutorialShown; }, {}},
        {"empty defense", PlayerPower::kDefense, 0, shield(0, 0), 0, 0,
         [](Player& q) { return q.m_damagePool == 0 && q.m_damagePoolMax == 0; }, {}},
        {"heal at full health", PlayerPower::kHeal, 2, health(1000, 1000), 0, 2,
         [](Player& q) { return q.m_health == 1000; }, {}},
        {"heal at 100 of 1000", PlayerPower::kHeal, 2, health(100, 1000), 1, 1,
         [](Player& q) { return q.m_health == 400 && q.m_maxHealth == 1000; },
         {"CHudManager::FlashHealthBar 1"}},
        {"heal near full stops at the maximum", PlayerPower::kHeal, 1, health(900, 1000), 1, 0,
         [](Player& q) { return q.m_health == 1000 && q.m_maxHealth == 1000; },
         {"CHudManager::FlashHealthBar 1"}},
        {"defense with a full shield", PlayerPower::kDefense, 1, shield(300, 300), 0, 1,
         [](Player& q) { return q.m_damagePool == 300 && q.m_damagePoolMax == 300; }, {}},
        {"defense without a shield", PlayerPower::kDefense, 1, shield(0, 0), 1, 0,
         [](Player& q) { return q.m_damagePool == 300 && q.m_damagePoolMax == 300; },
         {"CHudManager::BlinkShieldBar", defenseSound}},
        {"defense with a worn shield", PlayerPower::kDefense, 3, shield(120, 500), 1, 2,
         [](Player& q) { return q.m_damagePool == 300 && q.m_damagePoolMax == 300; },
         {"CHudManager::BlinkShieldBar", defenseSound}},
        {"rage from none", PlayerPower::kRage, 2, rageLeft(0), 1, 1,
         [](Player& q) { return q.m_rageTimeMs == 5000 && !q.m_rageExitShown; },
         {"CHudManager::EnterBloodlust 0 0", rageSound}},
        // Used again within a second: the time is set back to 5000 and the display stays.
        {"rage again at 4200 left", PlayerPower::kRage, 1, rageLeft(4200), 1, 0,
         [](Player& q) { return q.m_rageTimeMs == 5000; }, {rageSound}},
        {"rage at 1000 left", PlayerPower::kRage, 1, rageLeft(1000), 1, 0,
         [](Player& q) { return q.m_rageTimeMs == 5000; }, {rageSound}},
        // In its last second the exit was shown: the display comes back with what was left.
        {"rage at 999 left", PlayerPower::kRage, 1,
         [](Player& q) {
             q.m_rageTimeMs = 999;
             q.m_rageExitShown = true;
         },
         1, 0, [](Player& q) { return q.m_rageTimeMs == 5000 && !q.m_rageExitShown; },
         {"CHudManager::EnterBloodlust 99 0", rageSound}},
        // The followers' places are the spawn manager's (Spawn tests); this table has none of
        // their metatypes, so only the power's own sound is heard.
        {"summon", PlayerPower::kSummon, 5, [](Player& q) { q.SetPosition(vector3d(1000, 2000, 50)); }, 1, 4,
         [](Player&) { return Player::s_followerTutorialShown; }, {"sound play sfx_vodoo_scroll 0 1 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerPower* power = p->getPower(c.kind);
        ASSERT_NE(power, nullptr);
        EXPECT_EQ(power->kind, c.kind);
        EXPECT_EQ(power->owner, p);
        power->charges = c.charges;
        c.setup(*p);
        TakeStandInCalls();
        EXPECT_EQ(power->Use(), c.used);
        EXPECT_EQ(power->charges, c.chargesAfter);
        EXPECT_TRUE(c.check(*p));
        EXPECT_EQ(Calls(), c.calls);
        Player::s_followerTutorialShown = false;
    }
}

TEST_F(Powers, ChargesCountPastFullAndThePowersAreMadeByKind) {
    PlayerPower* heal = p->getPower(PlayerPower::kHeal);
    heal->charges = 4;
    EXPECT_FALSE(heal->IsFull());
    EXPECT_TRUE(heal->AddCharge());
    EXPECT_TRUE(heal->IsFull());
    // Nothing stops a sixth: callers ask IsFull first.
    EXPECT_TRUE(heal->AddCharge());
    EXPECT_EQ(heal->charges, 6);
    EXPECT_FALSE(heal->IsFull());
    EXPECT_TRUE(heal->RemoveCharge());
    EXPECT_TRUE(heal->IsFull());
    heal->charges = 0;
    EXPECT_TRUE(heal->IsEmpty());

    EXPECT_NE(dynamic_cast<HealPower*>(p->getPower(0)), nullptr);
    EXPECT_NE(dynamic_cast<RagePower*>(p->getPower(1)), nullptr);
    EXPECT_NE(dynamic_cast<SummonPower*>(p->getPower(2)), nullptr);
    EXPECT_NE(dynamic_cast<DefensePower*>(p->getPower(3)), nullptr);
    EXPECT_EQ(p->getPower(4), nullptr);
    EXPECT_EQ(p->getPower(-1), nullptr);
    EXPECT_EQ(std::unique_ptr<PlayerPower>(PlayerPower::Create(4, p)), nullptr);
    // A power without an owner does nothing and keeps its charge.
    std::unique_ptr<PlayerPower> loose(PlayerPower::Create(PlayerPower::kDefense, nullptr));
    loose->charges = 2;
    EXPECT_EQ(loose->Use(), 0);
    EXPECT_EQ(loose->charges, 2);
}

TEST_F(Powers, ThePlayerSelectsWithWrappingAndUsesTheSelectedPower) {
    struct Step {
        std::function<void()> action;
        int32_t selected;
        std::vector<std::string> calls;
    };
    const Step steps[] = {
        {[&] { p->cyclePower(-1); }, 3, {"CHudManager::ShowPower 3"}},
        {[&] { p->cyclePower(1); }, 0, {"CHudManager::ShowPower 0"}},
        {[&] { p->cyclePower(1); }, 1, {"CHudManager::ShowPower 1"}},
        {[&] { p->setPower(3); }, 3, {"CHudManager::ShowPower 3"}},
        {[&] { p->cyclePower(1); }, 0, {"CHudManager::ShowPower 0"}},
        {[&] { p->cyclePower(-1); }, 3, {"CHudManager::ShowPower 3"}},
        // An index outside 0..3 is not taken.
        {[&] { p->setPower(4); }, 3, {}},
    };
    for (const Step& s : steps) {
        s.action();
        EXPECT_EQ(p->m_currentPower, s.selected);
        EXPECT_EQ(Calls(), s.calls);
    }
    // A script's index outside them is left with a log line, whatever its size.
    for (int32_t index : {4, -1, INT32_MIN, INT32_MAX}) {
        gametest::LogCapture log;
        p->setPower(index);
        EXPECT_EQ(p->m_currentPower, 3) << index;
        EXPECT_TRUE(log.contains("Player: power " + std::to_string(index) + " does not exist")) << index;
    }
    EXPECT_EQ(p->nextPowerIndex(2), 3);
    EXPECT_EQ(p->previousPowerIndex(2), 1);

    // A pickup charges the current player's power through the saved-values record.
    PlayerStandIn* record = Player::GetInstance();
    record->powers[PlayerPower::kHeal].AddCharge();
    EXPECT_EQ(&record->powers[PlayerPower::kHeal], p->getPower(PlayerPower::kHeal));
    EXPECT_EQ(p->getPower(PlayerPower::kHeal)->charges, 1);
    // The selected power is used unless empty.
    p->m_health = 100;
    p->m_maxHealth = 1000;
    p->setPower(PlayerPower::kDefense);
    p->usePower();
    EXPECT_EQ(p->m_damagePool, 0);
    p->setPower(PlayerPower::kHeal);
    p->usePower();
    EXPECT_EQ(p->m_health, 400);
    EXPECT_EQ(p->getPower(PlayerPower::kHeal)->charges, 0);
    p->usePower();
    EXPECT_EQ(p->m_health, 400);

    // Without a current player the record keeps charges of its own.
    player_.reset();
    p = nullptr;
    record->powers[PlayerPower::kSummon].AddCharge();
    EXPECT_EQ(record->powers[PlayerPower::kSummon].charges, 1);
    EXPECT_EQ(record->powers[PlayerPower::kSummon].Use(), 0);
    EXPECT_EQ(record->powers[PlayerPower::kSummon].charges, 1);
    EXPECT_EQ(record->powers[7].charges, 0);
}

} // namespace
