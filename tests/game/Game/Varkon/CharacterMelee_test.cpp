// Melee: attack requests and their chaining (the player's 300 ms window, the AI's chance over
// seeded draws), blows and kicks on a bound animator with the pending damage they leave, and on
// the game's physics world the area blow's cone and the snap to the weapon's reach.
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/Character.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"

#include "quarra/scene/CEmptySceneNode.h"

#include "../World/PhysicsSceneKit.h"
#include "CharacterRigKit.h"
#include "GameClockKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using quarra::vector3d;

// Far enough from 0 that every gap, 5000 ms at most, can be subtracted without wrapping the
// unsigned time, and that a last attack at time 0 counts as long past.
constexpr uint32_t kNow = 100000;

// A character holding the weapon it is given, noting where it is placed.
class Fighter : public Character {
public:
    // Every set entry numbered, so that no animation reads as playing before one starts.
    explicit Fighter(bool deleteOnUnload = false) : Character(deleteOnUnload) {
        for (int32_t i = 0; i < Anim::kSetEntries; ++i) m_animator.m_set.entries[i] = 1000 + i;
    }
    // Null unless a test sets it, so the request and snap tests run with no weapon at all.
    Weapon* getCurrentWeapon() const override { return weapon; }
    // Notes each call before passing it on. The snap test counts these entries; the blow tests
    // read only the last, since their SetUp already adds one.
    void SetPosition(const vector3d& at) override {
        placed.push_back(at);
        Character::SetPosition(at);
    }
    Weapon* weapon = nullptr;
    std::vector<vector3d> placed;
};

// A weapon of the melee kind, freed with its holder's test.
struct HeldWeapon {
    HeldWeapon(int32_t damage, int32_t bonus, int32_t type) : weapon(WeaponManager::CreateWeapon(2)) {
        weapon->meleeDamage = damage;
        weapon->meleeDamageBonus = bonus;
        weapon->meleeDamageType = type;
        // With -1 here the blow test still expects a reach of 125, the same as the snap test gets
        // with no weapon.
        weapon->meleeDistance = -1;
    }
    ~HeldWeapon() { weapon->Unload(); }
    Weapon* weapon;
};

// --- requests -------------------------------------------------------------------------------

class MeleeRequests : public ::testing::Test {
protected:
    MeleeRequests() : clock_(kNow) {
        hero_.kind = Character::kPlayerKind;
        // In the AI test this type doubles the chance: 16 % against 8 % for step 1 at 200 ms.
        armed_.kind = 10;
        armed_.blips = {5};
    }
    // The control manager is a singleton, so a lock left by a test would carry over into later
    // ones. Unlocking in the destructor also covers a test that stops early.
    ~MeleeRequests() override { CControlManager::GetInstance()->Unlock(); }
    gameclock::ScopedClock clock_;
    MetaType hero_, armed_;
};

TEST_F(MeleeRequests, ThePlayersAttacksChainWithin300Ms) {
    struct Case {
        uint32_t gap;
        bool chains;
    };
    // The gaps bracket the window's edge: exactly 300 ms still chains.
    for (const Case& k : {Case{250, true}, Case{300, true}, Case{350, false}}) {
        Fighter f;
        f.metaType = &hero_;
        // With the clock at 100000 the last attack lies 100 s back, so the first request opens a
        // new chain.
        f.m_lastFireTime = 0;
        f.meleeAttack();
        EXPECT_EQ(f.m_meleeCombo, 1);
        // The blow takes the queued attack as step 0 (no clips here: nothing plays).
        f.meleeHit();
        EXPECT_EQ(f.m_meleeAttack, 0);
        EXPECT_EQ(f.m_meleeCombo, 0);
        // The first request was made at kNow, so the next one comes exactly gap ms after it. The
        // clock goes back to kNow at the end of each pass to keep the cases independent.
        clock_.now += k.gap;
        f.meleeAttack();
        EXPECT_EQ(f.m_meleeActive, k.chains) << k.gap << " ms";
        EXPECT_EQ(f.m_lastFireTime, clock_.now);
        f.metaType = nullptr;
        clock_.now = kNow;
    }
    // Locked controls and the cover stance reset the combo.
    Fighter f;
    f.metaType = &hero_;
    // Puts the character in mid-chain, so that the reset to 0 and -1 shows as a change.
    f.m_meleeCombo = 1;
    f.m_meleeAttack = 1;
    CControlManager::GetInstance()->Lock();
    EXPECT_EQ(f.meleeAttack(), 0);
    EXPECT_EQ(f.m_meleeCombo, 0);
    EXPECT_EQ(f.m_meleeAttack, -1);
    f.metaType = nullptr;
}

TEST_F(MeleeRequests, AnAisAttackSoonAfterTheLastGoesThroughAtItsChance) {
    struct Case {
        uint32_t gap;
        int32_t step;
        bool armed;
        double percent;
    };
    // Below 500 ms the chance depends on the step and the type; the rows at 500 and 999 ms expect
    // no attack, and from 1000 ms on each one goes through.
    const std::vector<Case> cases = {
        {200, -1, false, 2}, {200, 1, false, 8}, {200, 0, true, 4}, {200, 1, true, 16},
        {500, 0, false, 0},  {999, 1, true, 0},  {1000, 0, false, 100}, {5000, 1, true, 100},
    };
    constexpr int kDraws = 10000;
    for (const Case& k : cases) {
        // Reseeded per case, so a case draws the same sequence whatever rows stand before it.
        std::srand(1234);
        Fighter f;
        if (k.armed) f.metaType = &armed_;
        int through = 0;
        for (int i = 0; i < kDraws; ++i) {
            // A request that goes through changes this state, so all three fields are set again
            // before each draw.
            f.m_meleeAttack = k.step;
            f.m_meleeCombo = 0;
            f.m_lastFireTime = clock_.now - k.gap;
            f.meleeAttack();
            // A request that goes through stamps the current time. No gap is 0, so an untouched
            // stamp stays below it: 99800 against 100000 for a gap of 200.
            through += f.m_lastFireTime == clock_.now;
        }
        const double percent = 100.0 * through / kDraws;
        // Three standard deviations of 10,000 draws at 16 % are 1.1 points.
        EXPECT_NEAR(percent, k.percent, 1.2) << k.gap << " ms at step " << k.step << (k.armed ? " armed" : "");
        f.metaType = nullptr;
    }
}

// --- blows on a bound animator ---------------------------------------------------------------

class MeleeBlows : public animatorkit::CharacterRig<Fighter> {
protected:
    std::string Tables() const override { return animatorkit::EveryIndexTablesJson(); }
    void SetUp() override {
        CharacterRig::SetUp();
        // A fatal failure in the base SetUp only returns from that function; without this check
        // the rest would run on a half-built rig.
        if (HasFatalFailure()) return;
        hero_.kind = Character::kPlayerKind;
        c_.metaType = &hero_;
        c_.weapon = held_.weapon;
        c_.SetPosition({0, 0, 0});
        victim_.name = "victim";
        victim_.sceneNode = new quarra::CEmptySceneNode(-1);
        // Inside the reach of 125, so the snap has to move the attacker back.
        victim_.SetPosition({100, 0, 0});
        victim_.m_faction = 3;
        victim_.flags |= Character::kObjectTargetable;
        c_.m_target = &victim_;
        // Taken before any blow, because a blow overwrites the Melee entry and blowFrom() compares
        // against the untouched set.
        original_ = c_.m_animator.m_set;
    }
    void TearDown() override {
        c_.metaType = nullptr;
        // The two characters point at each other, and victim_ is destroyed before the base
        // fixture's members, so both links are cut first.
        c_.m_target = nullptr;
        victim_.m_lastAttacker = nullptr;
        CharacterRig::TearDown();
    }
    // The index whose original entry entry 119 now holds.
    int32_t blowFrom() const {
        // The Melee entry itself is skipped, as it would match whenever no blow has replaced it;
        // -1 then means that no other index supplied the clip.
        for (int32_t i = 0; i < Anim::kSetEntries; ++i)
            if (original_.entries[i] == c_.m_animator.m_set.entries[Anim::Melee] && i != Anim::Melee) return i;
        return -1;
    }
    gameclock::ScopedClock clock_{kNow};
    MetaType hero_;
    HeldWeapon held_{10, 5, 3};
    Fighter victim_;
    AnimationSet original_;
};

TEST_F(MeleeBlows, AComboLeavesPendingDamageThatLandsWhenTheFlinchEnds) {
    c_.meleeAttack();
    c_.meleeHit();
    EXPECT_EQ(blowFrom(), Anim::MeleeHit01);
    EXPECT_TRUE(c_.m_animator.isPlaying(Anim::Melee));
    // 10 damage plus 5 bonus; health stays untouched until the flinch ends.
    EXPECT_EQ(victim_.m_pendingDamage, 15);
    EXPECT_EQ(victim_.m_health, 100);
    EXPECT_EQ(c_.placed.back(), vector3d(100 - 125, 0, 0)) << "snapped to the reach on its own side";

    clock_.now += 250;
    c_.meleeAttack();
    ASSERT_TRUE(c_.m_meleeActive);
    // The end of the blow moves the queued attack from step 0 to step 1, which the following
    // meleeHit() then plays. It has to come before that call.
    EXPECT_EQ(Character::onMeleeBlowEnd(&c_, c_.m_animator.m_channel[0]), 0);
    EXPECT_EQ(c_.m_meleeAttack, 1);
    c_.meleeHit();
    EXPECT_EQ(blowFrom(), Anim::MeleeHit02);
    EXPECT_EQ(victim_.m_pendingDamage, 30);
    EXPECT_EQ(victim_.m_health, 100) << "blows only pend";

    // The victim's flinch ends: the pending damage lands at once.
    AnimationChannel ended;
    // A hand-made channel naming the flinch stands in for a clip that has run out. The two blows
    // of 15 then take health from 100 to 70.
    ended.logical = Anim::Flinch;
    ended.description = -7;
    Character::onAnimationEnd(&victim_, ended);
    EXPECT_EQ(victim_.m_health, 70);
    EXPECT_EQ(victim_.m_pendingDamage, 0);

    // Nothing queued and the window passed: the chain ends with the return of step 1.
    clock_.now += 400;
    // The last request is now 400 ms old, so this end plays the return clip; only the finisher's
    // end sets the step back to -1.
    EXPECT_EQ(Character::onMeleeBlowEnd(&c_, c_.m_animator.m_channel[0]), 0);
    EXPECT_FALSE(c_.m_meleeActive);
    EXPECT_EQ(blowFrom(), Anim::MeleeHitReturn02);
    Character::onMeleeFinisherEnd(&c_, c_.m_animator.m_channel[0]);
    EXPECT_EQ(c_.m_meleeAttack, -1);
    EXPECT_TRUE(c_.m_meleeDone);
}

TEST_F(MeleeBlows, AKickPicksOneOfTwoClipsAndSparesAFallingTarget) {
    bool seen[2] = {false, false};
    // The clip is drawn at random, so several fixed seeds are tried until both have turned up.
    for (unsigned seed = 1; seed <= 16; ++seed) {
        std::srand(seed);
        // Each kick starts afresh: without these resets the damage would add up to 30 and the
        // earlier clip would still occupy the channel.
        c_.resetMelee();
        c_.m_animator.m_channel[0] = AnimationChannel();
        victim_.m_pendingDamage = 0;
        victim_.m_isFallingDown = false;
        c_.meleeKick();
        const int32_t from = blowFrom();
        ASSERT_TRUE(from == Anim::MeleeKick01 || from == Anim::MeleeKick02) << from;
        // Relies on MeleeKick02 directly following MeleeKick01; the assertion above keeps the
        // index at 0 or 1.
        seen[from - Anim::MeleeKick01] = true;
        EXPECT_EQ(c_.m_meleeAttack, 0);
        EXPECT_EQ(victim_.m_pendingDamage, 15);
    }
    EXPECT_TRUE(seen[0] && seen[1]);
    victim_.m_pendingDamage = 0;
    victim_.m_isFallingDown = true;
    c_.m_animator.m_channel[0] = AnimationChannel();
    c_.meleeKick();
    EXPECT_EQ(victim_.m_pendingDamage, 0);
}

// --- on the physics world ---------------------------------------------------------------------

using Brawler = physkit::ActorOf<Fighter>;

class MeleeWorld : public physkit::PhysicsScene {
protected:
    std::unique_ptr<physkit::CharacterActor> Body(const std::string& label, const vector3d& at, int32_t faction) {
        auto c = std::make_unique<physkit::CharacterActor>(label, physkit::Class::Character, at, 10);
        physkit::AddCircle(c->GetBody(), 30, 0, 180);
        c->m_faction = faction;
        // The query reads the factions from the actor records.
        c->state().faction = faction;
        return c;
    }
};

TEST_F(MeleeWorld, TheAreaBlowHitsEveryoneInItsConeWithTwiceTheDamage) {
    // Sets the attacker's faction 3 against faction 1, to which all the bodies but the ally
    // belong.
    FactionsManager::GetInstance()->SetRelation(3, 1, -1);
    Brawler attacker("attacker", physkit::Class::Character, {0, 0, 0}, 10);
    physkit::AddCircle(attacker.GetBody(), 30, 0, 180);
    attacker.m_faction = 3;
    attacker.state().faction = 3;
    HeldWeapon held(10, 5, 2);
    held.weapon->strikesArea = true;
    held.weapon->areaRadius = 300;
    held.weapon->areaParameter = 45.0f;
    attacker.weapon = held.weapon;
    // The attacker faces -y (no node).
    auto ahead = Body("ahead", {0, -100, 0}, 1);
    // About 14 degrees off the facing and 206 away, so it is hit, for 9 after truncation.
    auto aside = Body("aside", {50, -200, 0}, 1);
    // Each of the remaining bodies fails on one condition alone: this one is near enough but at
    // the attacker's back, the far one is straight ahead but beyond 300, the wide one is 224 away
    // but 63 degrees off, and the ally differs only in faction.
    auto behind = Body("behind", {0, 100, 0}, 1);
    auto far = Body("far", {0, -400, 0}, 1);
    auto wide = Body("wide", {200, -100, 0}, 1);
    auto ally = Body("ally", {0, -150, 0}, 3);
    attacker.meleeAreaBlow();
    // 2 × (10 + 5) = 30, falling off linearly to 0 at the radius.
    const auto took = [](const physkit::CharacterActor& c) { return c.damage.empty() ? -1.0f : c.damage[0].amount; };
    // 30 × 200 / 300 = 20. A body without any damage record reads as -1, which keeps a miss apart
    // from a hit of 0.
    EXPECT_EQ(took(*ahead), std::trunc(30.0f * (300.0f - 100.0f) / 300.0f));
    EXPECT_EQ(took(*aside), std::trunc(30.0f * (300.0f - std::sqrt(50.0f * 50 + 200 * 200)) / 300.0f));
    EXPECT_EQ(took(*behind), -1.0f);
    EXPECT_EQ(took(*far), -1.0f);
    EXPECT_EQ(took(*wide), -1.0f) << "outside the 45 degrees";
    EXPECT_EQ(took(*ally), -1.0f) << "friends are spared";
    ASSERT_EQ(ahead->damage.size(), 1u);
    EXPECT_EQ(ahead->damage[0].kind, 2);
    EXPECT_EQ(ahead->damage[0].source, &attacker);
}

TEST_F(MeleeWorld, TheSnapStandsAtTheReachUnlessAStaticBodyIsInTheWay) {
    struct Case {
        const char* what;
        vector3d from;
        int32_t obstacle; // 0 none, 1 a static wall, 2 a moving crate
        bool placed;
        // Read only when placed is true.
        vector3d at;
    };
    // The spot lies 125 from the target along the line to the attacker: from 300 it moves in, from
    // 40 it moves out. On the target's spot there is no direction to follow, and at 125 there is
    // nothing to move.
    const std::vector<Case> cases = {
        {"in the open", {300, 0, 0}, 0, true, {125, 0, 0}},
        {"too close", {0, -40, 0}, 0, true, {0, -125, 0}},
        {"a wall between", {300, 0, 0}, 1, false, {}},
        {"a crate between", {300, 0, 0}, 2, true, {125, 0, 0}},
        {"on the target's spot", {0, 0, 0}, 0, false, {}},
        {"at the reach already", {125, 0, 0}, 0, false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto target = Body("target", {0, 0, 0}, 1);
        // Set beforehand so that the check below sees the snap clear it.
        target->m_lightBody = true;
        Brawler attacker("attacker", physkit::Class::Character, k.from, 10);
        attacker.m_target = target.get();
        std::unique_ptr<physkit::WorldBody> wall;
        std::unique_ptr<physkit::Actor> crate;
        if (k.obstacle == 1) {
            wall = std::make_unique<physkit::WorldBody>(vector3d(60, 0, 0));
            physkit::AddBox(wall->body, 5, 200, 0, 300);
        } else if (k.obstacle == 2) {
            crate = std::make_unique<physkit::Actor>("crate", physkit::Class::Plain, vector3d(60, 0, 0), 0, true);
            physkit::AddBox(crate->GetBody(), 20, 20, 0, 100);
        }
        attacker.snapToMeleeRange();
        // Exactly one call or none, which also shows that building the attacker adds no entry.
        ASSERT_EQ(attacker.placed.size(), k.placed ? 1u : 0u);
        if (k.placed) {
            EXPECT_NEAR(attacker.placed[0].X, k.at.X, 0.01f);
            EXPECT_NEAR(attacker.placed[0].Y, k.at.Y, 0.01f);
        }
        // These effects on the attacker and the target are expected in every case, even when the
        // attacker is not moved.
        EXPECT_TRUE(attacker.m_lookAtPending);
        EXPECT_FALSE(target->m_lightBody);
        EXPECT_FLOAT_EQ(target->m_mass, 5e-5f);
        attacker.m_target = nullptr;
    }
}

} // namespace
