// A character's damage entry: refusals, the pool and the armour, the rule of each damage type
// (ticks, knock-outs, kills, heals, killed-by events, pending melee damage), who hit last, and
// the hit reactions with and without a source.
#include "Core/StandInCalls.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/WeaponManager.h"

#include "quarra/scene/CEmptySceneNode.h"

#include "../World/LevelObjectKit.h"
#include "GameClockKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using quarra::vector3d;

// Large enough that the tick and speech times, set to 0 before each case, lie further back than
// the longest interval tested, so the first tick of a case lands.
constexpr uint32_t kNow = 100000;

// A character that notes the sounds it plays and the hit camera it is asked for; every entry
// of its set numbered so that a remapped entry shows the index it was pointed at.
class Victim : public Character {
public:
    explicit Victim(const std::string& label) : Character(false) {
        name = label;
        sceneNode = new quarra::CEmptySceneNode(-1);
        // Entry i holds 1000 + i. If Flinch is pointed at the clip of GunFlinch it holds 1000 +
        // GunFlinch, and pointedAt gives the index back by taking off the 1000.
        for (int32_t i = 0; i < Anim::kSetEntries; ++i) m_animator.m_set.entries[i] = 1000 + i;
    }
    int32_t PlaySound(int32_t sound, int32_t, int32_t) override {
        sounds.push_back(sound);
        return 1;
    }
    void startHitCamera() override { ++hitCameras; }
    // The index whose clip the entry was pointed at.
    int32_t pointedAt(int32_t index) const { return m_animator.m_set.entries[index] - 1000; }
    std::vector<int32_t> sounds;
    int32_t hitCameras = 0;
};

// Owns the characters of a test and sets up who is friend or foe. The faction manager outlives the
// test, so it is put on its defaults both before and after.
class CharacterDamage : public leveltest::LevelObjects {
protected:
    CharacterDamage() : clock_(kNow) {
        FactionsManager* factions = FactionsManager::GetInstance();
        // The defaults come first, because they would otherwise overwrite the relations set below.
        factions->SetDefaults();
        for (int32_t f = 0; f < FactionsManager::kFactionCount; ++f) factions->SetEnabled(f, true);
        // 1 and 2 are friends; 3 hates both.
        for (auto [a, b, r] : std::vector<std::tuple<int, int, int>>{{1, 2, 1}, {2, 1, 1}, {3, 1, -1}, {1, 3, -1}})
            factions->SetRelation(a, b, r);
        ped_ = AddMetaType("ped", 0);
        hero_ = AddMetaType("hero", Character::kPlayerKind);
    }
    ~CharacterDamage() override {
        // The player pointer is dropped before the characters it may point to are destroyed. Each
        // inventory goes back to the weapon manager and its pointer is nulled while its owner
        // still exists.
        SetPlayerObject(nullptr);
        for (auto& c : people_) {
            if (c->m_weapons) WeaponManager::GetInstance()->ReleaseInventory(c->m_weapons);
            c->m_weapons = nullptr;
        }
        people_.clear();
        FactionsManager::GetInstance()->SetDefaults();
    }
    // people_ owns the character, and the pointer returned stays valid until the fixture is
    // destroyed, since a growing vector moves the unique_ptr and not the object. The targetable
    // flag is set because the player's hits are refused without it.
    Victim* Make(const std::string& label, int32_t faction = 1, bool player = false) {
        people_.push_back(std::make_unique<Victim>(label));
        Victim* c = people_.back().get();
        c->SetMetaType(player ? hero_ : ped_);
        c->m_faction = faction;
        c->flags |= Character::kObjectTargetable;
        return c;
    }

    gameclock::ScopedClock clock_;
    std::vector<std::unique_ptr<Victim>> people_;
    int32_t ped_ = -1, hero_ = -1;
};

TEST_F(CharacterDamage, EachHitFollowsItsTypeRule) {
    struct Hit {
        float amount;
        int32_t type;
        // Who hits: 0 nobody, 1 a hostile gangster, 2 a friendly policeman, 3 the player.
        int32_t by;
        uint32_t after; // ms after the previous hit
        int32_t returned;
    };
    // The hits land in order on one victim, health is what remains after the last of them, and
    // check looks at whatever else the type's rule changed.
    struct Case {
        const char* what;
        std::function<void(Victim&)> setup;
        std::vector<Hit> hits;
        int32_t health;
        std::function<void(Victim&, Victim& attacker)> check;
    };
    const auto none = [](Victim&) {};
    // A pool is spent before health: 20 against 30 lets 10 through, 40 against 30 keeps 10.
    // Ticking types return 1 even when the hit falls between ticks and costs nothing. The gas hits
    // come at 0, 50, 100, 1100 and 2100 ms; the one at 50 is skipped and four cost 1 each, leaving
    // 96, while the coughs fall at 0 and 2100.
    const std::vector<Case> cases = {
        {"a bullet of 10 through armour 3 absorbing 50 %",
         [](Victim& v) {
             // Half of 10 would be 5, but the armour has 3 to give, so 7 reach the health of 100
             // and leave 93.
             v.m_armor = 3.0f;
             v.m_armorAbsorbPercent = 50.0f;
         },
         {{10, 0, 1, 0, 1}}, 93,
         [](Victim& v, Victim&) {
             EXPECT_EQ(v.m_armor, 0.0f);
             EXPECT_EQ(v.sounds, std::vector<int32_t>{20});
             EXPECT_EQ(v.pointedAt(Anim::Flinch), Anim::GunFlinch);
             EXPECT_TRUE(v.m_property42);
         }},
        {"armour that lasts keeps its whole part: 8 of 20 at 40 %",
         [](Victim& v) {
             // The armour takes 40 % of 20, which is 8, and keeps 12. Of the 12 let through, the
             // bias of 30 takes off another 6, matching 30 % of the full 20, so the health ends at
             // 94.
             v.m_armor = 20.0f;
             v.m_armorAbsorbPercent = 40.0f;
             v.m_damageTakenBias = 30.0f;
         },
         {{20, 1, 1, 0, 1}}, 100 - (12 - 6),
         [](Victim& v, Victim&) { EXPECT_EQ(v.m_armor, 12.0f); }},
        {"a pool of 20 hit by 30",
         [](Victim& v) { v.m_damagePool = 20; },
         {{30, 4, 0, 0, 1}}, 90, [](Victim& v, Victim&) { EXPECT_EQ(v.m_damagePool, 0); }},
        {"a pool of 40 hit by 30", [](Victim& v) { v.m_damagePool = 40; }, {{30, 4, 0, 0, 1}}, 100,
         [](Victim& v, Victim&) { EXPECT_EQ(v.m_damagePool, 10); }},
        {"a blast leaving 15 of 100 knocks a gangster out", [](Victim& v) { v.m_faction = 3; },
         {{85, 2, 0, 0, 1}}, 15,
         [](Victim& v, Victim&) {
             EXPECT_TRUE(v.m_isKnockOut);
             EXPECT_TRUE(v.m_isFallingDown);
         }},
        {"a blast that would kill leaves 1", [](Victim& v) { v.m_faction = 3; }, {{150, 2, 0, 0, 1}}, 1,
         [](Victim& v, Victim&) { EXPECT_TRUE(v.m_isKnockOut); }},
        {"a knocked-out character has no protection",
         [](Victim& v) {
             // Already knocked out, the character loses the full 150 instead of stopping at 1.
             // Health is not held at zero: 100 - 150 gives -50.
             v.m_faction = 3;
             v.m_isKnockOut = true;
         },
         {{150, 2, 0, 0, 1}}, -50, nullptr},
        {"a blast on a character getting up protects its health but does not knock it out",
         [](Victim& v) { v.m_isGettingUp = true; }, {{150, 2, 0, 0, 1}}, 1,
         [](Victim& v, Victim&) { EXPECT_FALSE(v.m_isKnockOut); }},
        {"faction 6 is never knocked out", [](Victim& v) { v.m_faction = 6; }, {{90, 2, 0, 0, 1}}, 10,
         [](Victim& v, Victim&) { EXPECT_FALSE(v.m_isKnockOut); }},
        {"no health left refuses", [](Victim& v) { v.m_health = 0; }, {{10, 0, 0, 0, 0}}, 0, nullptr},
        {"fire 150 ms apart burns once (5 % of 100)", none, {{0, 6, 0, 0, 1}, {0, 6, 0, 150, 1}}, 95, nullptr},
        {"fire 200 ms apart burns twice", none, {{0, 6, 0, 0, 1}, {0, 6, 0, 200, 1}}, 90, nullptr},
        {"gas every 100 ms, coughing at most every 2 s", none,
         {{0, 7, 0, 0, 1}, {0, 7, 0, 50, 1}, {0, 7, 0, 50, 1}, {0, 7, 0, 1000, 1}, {0, 7, 0, 1000, 1}}, 96,
         [](Victim& v, Victim&) { EXPECT_EQ(v.sounds, (std::vector<int32_t>{52, 52})); }},
        {"type 9 every 1000 ms", none, {{0, 9, 0, 0, 1}, {0, 9, 0, 999, 1}, {0, 9, 0, 1, 1}}, 80, nullptr},
        {"negative amounts only pend until a type-14 hit", none,
         {{-10, 3, 1, 0, 1}, {-5, 3, 1, 10, 1}}, 100,
         [](Victim& v, Victim&) {
             // The two negative amounts add up as a positive 10 + 5. The type-14 hit brings no
             // amount of its own; it takes the pending 15 from the health and empties the store.
             EXPECT_EQ(v.m_pendingDamage, 15);
             EXPECT_EQ(v.TakeDamage(0, 14, nullptr, -1), 1);
             EXPECT_EQ(v.m_health, 85);
             EXPECT_EQ(v.m_pendingDamage, 0);
         }},
        {"type 12 kills", none, {{1, 12, 0, 0, 1}}, 0, nullptr},
        {"type 13 takes a percentage of the health", [](Victim& v) { v.m_health = 60; }, {{25, 13, 0, 0, 1}}, 45,
         nullptr},
        {"type 17 without a character source is refused", none, {{10, 17, 0, 0, 0}}, 100,
         [](Victim& v, Victim&) { EXPECT_EQ(v.m_pendingDamage, 0); }},
        {"type 17 by a character pends twice the health", none, {{-1, 17, 1, 0, 1}}, 100,
         [](Victim& v, Victim&) { EXPECT_EQ(v.m_pendingDamage, 1 + 200); }},
        {"type 15 heals the source", none, {{20, 15, 1, 0, 1}}, 80,
         [](Victim&, Victim& a) { EXPECT_EQ(a.m_health, 70); }},
        {"type 16 queues a killed-by event", [](Victim& v) { v.flags |= 0x80000; }, {{0, 16, 1, 0, 1}}, 100,
         [](Victim& v, Victim& a) {
             // The hit costs no health, but it still records the attacker and queues exactly one
             // event, naming the victim first.
             EXPECT_EQ(v.m_lastAttacker, &a);
             EXPECT_TRUE(v.flags & 0x800);
             EXPECT_EQ(TakeStandInCalls(), std::vector<std::string>{"GameObjectManager::QueueKilledBy victim gangster"});
         }},
        {"a friendly character's hit is refused", none, {{10, 0, 2, 0, 0}}, 100,
         [](Victim& v, Victim&) { EXPECT_EQ(v.m_lastAttacker, nullptr); }},
        {"the player's hit on a character that is not targetable is refused",
         [](Victim& v) { v.flags &= ~uint32_t(Character::kObjectTargetable); }, {{10, 3, 3, 0, 0}}, 100, nullptr},
        {"the player's hit on a targetable character lets it fight the player",
         [](Victim& v) { v.m_canFight = false; }, {{10, 3, 3, 0, 1}}, 90,
         [](Victim& v, Victim& a) {
             EXPECT_TRUE(v.m_canFight);
             EXPECT_EQ(v.m_lastAttacker, &a);
         }},
        {"invulnerable keeps its health", [](Victim& v) { v.m_invulnerable = true; }, {{50, 3, 0, 0, 1}}, 100,
         nullptr},
        {"a lethal blast holds the body", none, {{120, 5, 0, 0, 1}}, -20,
         [](Victim& v, Victim&) { EXPECT_TRUE(v.m_stateFlags & Character::kStateHold); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Victim* v = Make("victim");
        Victim* gangster = Make("gangster", 3);
        // Below full health, so that the 20 healed by type 15 has room to show.
        gangster->m_health = 50;
        Victim* police = Make("police", 2);
        Victim* player = Make("player", 1, true);
        SetPlayerObject(player);
        k.setup(*v);
        // Making the characters may have recorded calls; the killed-by case compares the whole
        // log.
        TakeStandInCalls();
        v->m_lastTickDamageTime = 0;
        v->m_lastSpeechTime = 0;
        for (const Hit& h : k.hits) {
            // The clock moves before the hit, so a row's delay is the gap since the hit before it.
            clock_.now += h.after;
            LevelObject* by = h.by == 1 ? gangster : h.by == 2 ? police : h.by == 3 ? player : nullptr;
            EXPECT_EQ(v->TakeDamage(h.amount, h.type, by, 7), h.returned) << h.amount << " of type " << h.type;
        }
        EXPECT_EQ(v->m_health, k.health);
        // The first hit decides which attacker the check gets: the player if he struck it,
        // otherwise the gangster, even where nobody or the policeman did.
        if (k.check) k.check(*v, k.hits[0].by == 3 ? *player : *gangster);
        SetPlayerObject(nullptr);
        // Each case starts at the same time, however far its hits moved the clock.
        clock_.now = kNow;
    }
}

TEST_F(CharacterDamage, AnAmountThatIsNoNumberIsRefused) {
    Victim* v = Make("victim");
    // Comparisons with NaN are false, so a plain range check can let it slip through; it has to be
    // refused as such.
    EXPECT_EQ(v->TakeDamage(std::nanf(""), 0, nullptr, 0), 0);
    // Converting a float beyond the integer range is undefined in C++, so the amount must be
    // bounded first. The health ends at 0 here, just as it does for a type-12 hit of 1.
    EXPECT_EQ(v->TakeDamage(1e30f, 12, nullptr, 0), 1) << "a huge amount is bounded, not undefined";
    EXPECT_EQ(v->m_health, 0);
}

// The hit reactions of blasts and blows: a source to turn to, or none (blasts, scripts).
TEST_F(CharacterDamage, FlinchTurnsOnlyToASourceAndFallsAtTheFinisher) {
    struct Case {
        const char* what;
        bool withSource;
        int32_t sourceStep; // the attacker's combo step
        int32_t pending;
        int32_t flinchFrom; // the index entry 71 (or 70) is pointed at
        bool falls;
    };
    // The attacker's step picks the clip, 1 giving MeleeFlinch02 and 2 giving MeleeFlinch03, the
    // one that also makes the victim fall. In the last row the pending 500 exceeds the health of
    // 100, so the finisher plays although the step is 0.
    const std::vector<Case> cases = {
        {"a blast with no source", false, 0, 0, Anim::MeleeFlinch01 - 1, false},
        {"the second blow", true, 1, 0, Anim::MeleeFlinch02, false},
        {"the finisher", true, 2, 0, Anim::MeleeFlinch03, true},
        {"pending damage beyond the health", true, 0, 500, Anim::MeleeFlinch03, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Victim* v = Make("victim");
        Victim* a = Make("attacker", 3);
        // Away from the origin, so that the look-at point must have come from the attacker.
        a->SetPosition({300, 0, 0});
        a->m_meleeAttack = k.sourceStep;
        v->m_pendingDamage = k.pending;
        v->flinch(k.withSource ? a : nullptr);
        EXPECT_EQ(v->m_lookAtPending, k.withSource);
        if (k.withSource) {
            EXPECT_EQ(v->m_lookAtPoint, vector3d(300, 0, 0));
        }
        EXPECT_EQ(v->m_isFallingDown, k.falls);
        // A victim that falls is not marked as flinching as well: the finisher goes to the
        // FallDown entry, the other reactions to Flinch.
        EXPECT_EQ(v->m_property42, !k.falls);
        EXPECT_EQ(v->pointedAt(k.falls ? Anim::FallDown : Anim::Flinch), k.flinchFrom);
    }
    // A moving player does not flinch: the pending damage lands at once.
    Victim* p = Make("player", 1, true);
    p->m_stateFlags |= Character::kStateMoving;
    p->m_pendingDamage = 30;
    p->flinch(nullptr);
    // The pending 30 comes straight off the 100 without waiting for a flinch.
    EXPECT_EQ(p->m_health, 70);
    EXPECT_FALSE(p->m_property42);
}

} // namespace
