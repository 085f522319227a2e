// The Actor commands of weapons, fights, AI settings and animation over listed characters that
// note the weapon selections they are handed, the player among them with an inventory of its own.
#include "Game/AI/Behavior.h"
#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/Scripts/ActorAnimationCommands.h"
#include "Game/Scripts/ActorCombatStandIns.h"
#include "Game/Scripts/ActorCommands.h"
#include "Game/Scripts/ActorOrderStandIns.h"
#include "Game/Scripts/ActorFightCommands.h"
#include "Game/Scripts/ActorWeaponCommands.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/CharacterValues.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Scripts/ScriptCommands.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/PlayerStandIn.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "StateMachine/StateMachine.h"
#include "physics/Body.h"

#include "ScriptKit.h"
#include "../Varkon/MovementKit.h"
#include "../../LogCapture.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using quarra::vector3d;

namespace {

// A character that notes the weapon selections it is handed; with an inventory it selects in it,
// as the player does.
class Fighter : public Character {
public:
    Fighter() : Character(false) { sceneNode = new quarra::CEmptySceneNode(-1); }
    // The base class's selection is replaced: the call is noted, and with an inventory the manager
    // selects in it, so that getCurrentWeapon gives a result the tests can check. With m_weapons
    // null the call is only noted.
    void selectWeapon(int32_t id) override {
        calls.push_back("select " + std::to_string(id));
        if (m_weapons) WeaponManager::GetInstance()->SelectWeapon(this, id, *m_weapons);
    }
    // Unlike lowerWeapon and PlaySound, which only leave a note, this one still runs the base
    // class's version.
    void stopAction() override {
        calls.push_back("stopAction");
        Character::stopAction();
    }
    void lowerWeapon(int32_t clear) override { calls.push_back("lower " + std::to_string(clear)); }
    int32_t PlaySound(int32_t sound, int32_t, int32_t) override {
        calls.push_back("sound " + std::to_string(sound));
        return 0;
    }
    // Hands out the notes and leaves the list empty, so each expectation sees only the calls since
    // the last Take. Tests also call it after their setup to discard the selections made there.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;
};

class ActorCombat : public movekit::Movement, protected scripttest::CommandMaker {
protected:
    using Lines = std::vector<std::string>;

    // Reset comes first because it clears the script manager: an owner added before it would be
    // gone. Added right after it, the owner becomes story script 0, on which the test of the
    // scripted behaviour's script relies.
    ActorCombat() {
        Reset();
        // The player's record as a new game has it (selecting by slot), whatever an earlier test
        // left in it: the save file tests leave it selecting by index, which refuses every weapon.
        SetPlayerObject(nullptr);
        WeaponManager::SetSelectByIndex(PlayerStandIn::GetInstance()->inventory, false);
        WeaponManager::GetInstance()->ResetInventory(PlayerStandIn::GetInstance()->inventory);
        // The bit is added to the type that Fig gives its characters, leaving the type's other
        // kinds as they are.
        manager->metaTypes[size_t(ped_)].kindMask |= GameObjectManager::kCharacterBit;
        owner = scripttest::AddHeldScript("owner");
    }
    // The inventories are declared after the fighters and so are destroyed before them; clearing
    // m_weapons keeps a dying fighter from reaching a freed inventory. The objects leave the
    // manager's lists here for the same reason, as those lists would otherwise hold pointers to
    // destroyed fighters.
    ~ActorCombat() override {
        commands_.clear();
        for (auto& f : fighters_) f->m_weapons = nullptr;
        for (LevelObject* o : listed_)
            if (o->list) manager->RemoveFromList(o);
        SetPlayerObject(nullptr);
        WeaponManager::GetInstance()->ResetInventory(PlayerStandIn::GetInstance()->inventory);
        Reset();
    }
    static void Reset() {
        ScriptManager::GetInstance()->Clear();
        StoryManager::GetInstance()->Reset();
        actororders::ForgetAll();
        actorcombat::ForgetAll();
        TakeStandInCalls();
    }
    // The active flag counts as being in the world; the fast-forward of ActorSetWeapon passes over
    // an actor without it. listed_ only remembers the pointer, it does not own the object.
    void List(LevelObject* o, const char* name) {
        o->name = name;
        o->flags |= LevelObject::kFlagActive;
        manager->AddToList(o, 0);
        listed_.push_back(o);
    }
    // A named, listed character with a fresh inventory of its own (not from the pool, whose
    // records keep the instances earlier tests tuned), selected by kind for a non-player, whose
    // one assigned weapon it holds.
    Fighter* Fig(const char* name, bool player = false) {
        // The fixture owns both the fighter and its inventory until the test ends. Drop only takes
        // the fighter out of the lists, so pointers from an earlier case stay valid, and the next
        // case can use the same name again.
        fighters_.push_back(std::make_unique<Fighter>());
        Fighter* f = fighters_.back().get();
        f->SetMetaType(ped_);
        inventories_.push_back(std::make_unique<WeaponInventory>());
        f->m_weapons = inventories_.back().get();
        if (!player) WeaponManager::SetSelectByIndex(*f->m_weapons, true);
        List(f, name);
        // Only a fighter made with player set becomes the player object. Its inventory is still
        // its own and not the record in PlayerStandIn, a difference that the rewind of
        // ActorSetWeapon makes visible.
        if (player) SetPlayerObject(f);
        return f;
    }
    // Every listed object out of the lists and no player: the next case's names resolve afresh.
    void Drop() {
        for (LevelObject* o : listed_)
            if (o->list) manager->RemoveFromList(o);
        listed_.clear();
        SetPlayerObject(nullptr);
        TakeStandInCalls();
    }
    // The inventory's instance of a kind, tuned (the level has no weapon templates).
    static Weapon* Kind(WeaponInventory& inventory, int32_t kind, int32_t slot, int32_t type, int32_t flags = 0) {
        // A clip size of 10 makes the expected counts easy to follow (three clips are 30 rounds),
        // and the maximum of 500 lies above every count the tests set. The flags are overwritten,
        // not added to, so calling it again for the same kind clears a lock.
        Weapon* w = WeaponManager::GetInstance()->GetWeapon(kind, inventory);
        w->classSlot = slot;
        w->ammoType = type;
        w->maxAmmo = 500;
        w->clipSize = 10;
        w->weaponFlags = flags;
        return w;
    }

    std::vector<std::unique_ptr<Fighter>> fighters_;
    std::vector<std::unique_ptr<WeaponInventory>> inventories_;
    std::vector<LevelObject*> listed_;
};

constexpr int32_t kPistol = 8, kRifle = 12;

// The ammunition type whose counts the weapon of that kind caps (-1: none).
int32_t AmmoOf(int32_t kind) {
    // Searches the manager's table backwards, from kind to type. If several types led to the same
    // kind, the lowest would be returned.
    for (int32_t type = 0; type < WeaponManager::kAmmoTypes; ++type)
        if (WeaponManager::GetWeaponIndexForAmmoType(type) == kind) return type;
    return -1;
}

// --- weapons -------------------------------------------------------------------------------------

TEST_F(ActorCombat, SetWeaponArmsAndDisarmsThePlayerAndANonPlayer) {
    // Two guns whose own ammunition they cap (the counts are capped by the kind of the type).
    std::vector<int32_t> guns;
    // The guns are looked up instead of named because SetAmmo caps a count by the kind that
    // belongs to the type; a gun without such a type would give no usable count. The ASSERT after
    // the loop guards the access to guns[1].
    for (int32_t kind = 6; kind < 28 && guns.size() < 2; ++kind)
        if (AmmoOf(kind) >= 0 && kind != 28) guns.push_back(kind);
    ASSERT_EQ(guns.size(), 2u);
    // These locals hide the file's constants of the same names, so in this test the pistol and the
    // rifle are the two kinds just found, not 8 and 12.
    const int32_t kPistol = guns[0], kRifle = guns[1];
    // In steps a positive weapon is given, a negative one taken away, and 0 takes everything. For
    // the player, clips raise the ammunition to clips × 10 at least: 5 rounds with 3 clips become
    // 30, while 50 stay 50. A non-player's count stays at 5 whatever the clips. restore is the
    // weapon remembered for a later taking away, -1 once nothing is remembered.
    struct Case {
        const char* what;
        bool player;
        int32_t ammoBefore;
        std::vector<std::pair<int32_t, int32_t>> steps;  // (weapon, clips)
        int32_t ammoAfter;
        int32_t current;  // the weapon in hand afterwards
        bool pistolLocked;
        int32_t restore;  // m_savedWeaponId afterwards
    };
    const std::vector<Case> cases = {
        {"player: 0 leaves the fists and no ammunition", true, 50, {{0, 3}}, 0, 1, true, kRifle},
        {"player: clips 0 leave the ammunition", true, 5, {{kPistol, 0}}, 5, kPistol, false, kRifle},
        {"player: clips 3 top it up to three clips", true, 5, {{kPistol, 3}}, 30, kPistol, false, kRifle},
        {"player: clips 3 never lower it", true, 50, {{kPistol, 3}}, 50, kPistol, false, kRifle},
        {"player: taking the fists locks nothing", true, 5, {{-1, 0}}, 5, 1, false, -1},
        {"player: taking away gives back the remembered weapon", true, 5, {{kPistol, 0}, {-kPistol, 0}}, 5, kRifle,
         true, -1},
        {"player: taking away another weapon keeps the one in hand", true, 5, {{kPistol, 0}, {-4, 0}}, 5, kPistol,
         false, -1},
        {"non-player: given", false, 5, {{kPistol, 3}}, 5, kPistol, false, kRifle},
        {"non-player: taking away gives back the remembered weapon", false, 5, {{kPistol, 0}, {-kPistol, 0}}, 5,
         kRifle, false, -1},
        {"weapon ids outside the kinds do nothing", true, 5, {{44, 3}, {-44, 0}}, 5, kRifle, false, -1},
    };
    WeaponManager* wm = WeaponManager::GetInstance();
    const int32_t kPistolAmmo = AmmoOf(kPistol), kRifleAmmo = AmmoOf(kRifle);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fighter* f = Fig(c.player ? "hero" : "guard", c.player);
        WeaponInventory& inv = *f->m_weapons;
        Kind(inv, 1, 0, -1);
        Kind(inv, 4, 1, -1, Weapon::kFlagMelee);
        Kind(inv, kPistol, 2, kPistolAmmo);
        Kind(inv, kRifle, 3, kRifleAmmo);
        wm->GiveWeapon(inv, 1, false);
        wm->GiveWeapon(inv, kRifle, false);
        wm->SetAmmo(kPistolAmmo, c.ammoBefore, inv);
        wm->SetAmmo(kRifleAmmo, 40, inv);
        // Checks the setup: if the cap cut the 40 rounds, the later expectation that weapon 0
        // clears every count would prove nothing.
        ASSERT_EQ(wm->GetAmmo(kRifleAmmo, inv), 40);
        // Each case starts with the rifle both assigned and in hand, which is why it is the weapon
        // remembered and given back. Take discards the selection made here.
        f->m_weaponIndex = kRifle;
        f->selectWeapon(kRifle);
        f->Take();
        // Each step is a new command, so what a later step gives back must come from the
        // character's m_savedWeaponId and not from the command.
        for (const auto& [weapon, clips] : c.steps) {
            auto* cmd = Cmd<ActorSetWeapon>();
            cmd->actor = T(c.player ? "hero" : "guard");
            cmd->weapon = weapon;
            cmd->clips = clips;
            cmd->Start();
        }
        EXPECT_EQ(wm->GetAmmo(kPistolAmmo, inv), c.ammoAfter);
        if (c.steps[0].first == 0) EXPECT_EQ(wm->GetAmmo(kRifleAmmo, inv), 0) << "every count cleared";
        ASSERT_NE(f->getCurrentWeapon(), nullptr);
        EXPECT_EQ(f->getCurrentWeapon()->GetWeaponId(), c.current);
        EXPECT_EQ(inv.weapons[kPistol]->IsLocked(), c.pistolLocked);
        EXPECT_EQ(inv.weapons[1]->IsLocked(), false) << "the fists are never locked";
        EXPECT_EQ(f->m_savedWeaponId, c.restore);
        // Checked only for a single step, since the second step of the other non-player case takes
        // the pistol away again.
        if (!c.player && c.steps.size() == 1) EXPECT_EQ(f->m_weaponIndex, kPistol) << "the assigned weapon";
        Drop();
    }
}

TEST_F(ActorCombat, SetWeaponFastForwardsOnlyAnActiveActorByNameAndRewindsToASlottedWeapon) {
    WeaponManager* wm = WeaponManager::GetInstance();
    Fighter* hero = Fig("hero", true);
    Fighter* guard = Fig("guard");
    for (Fighter* f : {hero, guard}) {
        Kind(*f->m_weapons, kPistol, 2, -1);
        Kind(*f->m_weapons, kRifle, 3, -1);
    }
    // The player's record, which the rewind asks: the rifle's class slot empty.
    WeaponInventory& playerRecord = PlayerStandIn::GetInstance()->inventory;
    Kind(playerRecord, kRifle, 3, -1);
    // The slot and the override are emptied by hand, so the record knows the rifle's class slot
    // but holds nothing in it. The hero's own inventory plays no part in this.
    playerRecord.slots[3] = nullptr;
    playerRecord.overrideWeapon = nullptr;
    guard->m_weaponIndex = kRifle;
    guard->selectWeapon(kRifle);
    guard->Take();

    // Fast-forward: by name, not by role (the owner's roles know no "guard" here), and only while
    // the actor is in the world.
    auto* give = Cmd<ActorSetWeapon>();
    give->actor = T("guard");
    give->weapon = kPistol;
    // With the flag off, neither the assigned weapon nor the notes may change. The same command is
    // then run again with the flag on, so the flag is the only difference.
    guard->flags &= ~LevelObject::kFlagActive;
    give->FastForward();
    EXPECT_EQ(guard->m_weaponIndex, kRifle);
    EXPECT_TRUE(guard->Take().empty());
    guard->flags |= LevelObject::kFlagActive;
    give->FastForward();
    EXPECT_EQ(guard->m_weaponIndex, kPistol);
    // The fast-forward saves the weapon that was assigned before it, the rifle, in the command
    // itself; this is the id the rewind selects below.
    EXPECT_EQ(give->savedWeaponId, kRifle);

    // Rewind: the saved weapon comes back only while the player's inventory holds a weapon in its
    // class slot.
    guard->Take();
    give->Rewind();
    EXPECT_TRUE(guard->Take().empty()) << "the player's rifle slot is empty";
    // Giving the rifle fills class slot 3 of the player's record. Nothing about the guard has
    // changed, yet the same rewind now selects 12.
    wm->GiveWeapon(playerRecord, kRifle, false);
    give->Rewind();
    EXPECT_EQ(guard->Take(), Lines{"select 12"});

    // An actor that names nothing: nothing, one line.
    gametest::LogCapture log;
    auto* none = Cmd<ActorSetWeapon>();
    none->actor = T("nobody");
    none->weapon = kPistol;
    // Three calls on one unknown name leave three lines, but not with the same text, because the
    // fast-forward looks for its actor by another way than the start.
    none->Start();
    none->FastForward();
    none->Rewind();
    EXPECT_EQ(log.count("names no object"), 2u);
    EXPECT_EQ(log.count("no active character"), 1u);
}

TEST_F(ActorCombat, EquipCommandsChooseTheWeaponByWhoHoldsIt) {
    WeaponManager* wm = WeaponManager::GetInstance();
    struct Case {
        const char* what;
        bool player;
        std::function<void(Fighter*, WeaponInventory&)> setUp;
        int32_t melee;
    };
    // For the player the choice goes through 4, 3 and 2 and takes the first that is locked, else
    // the fists; the first case locks both 4 and 3 to show the order. For a non-player the baton
    // flag comes before the assigned weapon. An assigned melee weapon is used as it is, and a
    // ranged one only if the weapon can strike and the character's flag allows it; with just one
    // of the two, the fists remain.
    const std::vector<Case> cases = {
        {"player: the machete locked", true,
         [wm](Fighter*, WeaponInventory& i) {
             wm->LockWeapon(4, i);
             wm->LockWeapon(3, i);
         },
         4},
        {"player: the nail bat locked", true, [wm](Fighter*, WeaponInventory& i) { wm->LockWeapon(3, i); }, 3},
        {"player: the aluminium bat locked", true, [wm](Fighter*, WeaponInventory& i) { wm->LockWeapon(2, i); }, 2},
        {"player: nothing locked", true, [](Fighter*, WeaponInventory&) {}, 1},
        {"non-player: the baton flag", false,
         [](Fighter* f, WeaponInventory&) { actorcombat::State(f).usesBaton = true; }, 5},
        {"non-player: a melee weapon assigned", false, [](Fighter* f, WeaponInventory&) { f->m_weaponIndex = 3; }, 3},
        {"non-player: a ranged weapon and no flags", false, [](Fighter*, WeaponInventory&) {}, 1},
        {"non-player: a striking ranged weapon without the strike flag", false,
         [](Fighter*, WeaponInventory& i) { i.weapons[kPistol]->weaponFlags |= Weapon::kFlagMeleeAttack; }, 1},
        {"non-player: a striking ranged weapon with the strike flag", false,
         [](Fighter* f, WeaponInventory& i) {
             i.weapons[kPistol]->weaponFlags |= Weapon::kFlagMeleeAttack;
             actorcombat::State(f).strikeWithRanged = true;
         },
         kPistol},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fighter* f = Fig(c.player ? "hero" : "guard", c.player);
        WeaponInventory& inv = *f->m_weapons;
        // All five kinds exist and are melee weapons, with the fists alone in slot 0, so the
        // outcome depends on the locks and flags and not on a missing weapon.
        for (int32_t kind = 1; kind <= 5; ++kind) Kind(inv, kind, kind == 1 ? 0 : 1, -1, Weapon::kFlagMelee);
        Kind(inv, kPistol, 2, -1);
        // Has to come before setUp, because one case replaces the assigned pistol with weapon 3.
        f->m_weaponIndex = kPistol;
        c.setUp(f, inv);
        auto* melee = Cmd<ActorEquipMeleeWeapon>();
        melee->actor = T(f->name);
        melee->Start();
        EXPECT_EQ(f->Take(), Lines{"select " + std::to_string(c.melee)});
        Drop();
    }

    // The best weapon for the player (the highest unlocked kind), the assigned one for others;
    // both take it in hand with the stance only when they are no player.
    Fighter* hero = Fig("hero", true);
    Fighter* guard = Fig("guard");
    Kind(*hero->m_weapons, kRifle, 3, 5);
    // Kind 20 is higher than the rifle but locked, so the best weapon for the player is still 12.
    Kind(*hero->m_weapons, 20, 4, 6, Weapon::kFlagLocked);
    guard->m_weaponIndex = kPistol;
    Kind(*guard->m_weapons, kPistol, 2, -1);
    for (Fighter* f : {hero, guard}) {
        auto* equip = Cmd<ActorEquipWeapon>();
        equip->actor = T(f->name);
        equip->Start();
        auto* unequip = Cmd<ActorUnequipWeapon>();
        unequip->actor = T(f->name);
        unequip->Start();
    }
    EXPECT_EQ(hero->Take(), (Lines{"select 12", "select 1"}));
    EXPECT_EQ(guard->Take(), (Lines{"select 8", "select 1"}));
    EXPECT_EQ(TakeStandInCalls(), (Lines{"Character::equipWeapon guard 1 1", "Character::equipWeapon guard 1 1"}))
        << "the pistol, then the fists taken in hand, by the guard alone";
}

TEST_F(ActorCombat, ReloadWeaponReadiesTheProjectileOfLaunchersAndThrowablesOnlyForNonPlayers) {
    struct Case {
        int32_t kind;
        bool readies;
    };
    // The cases include kind 31, which lies between kinds that ready a projectile but does not do
    // so itself; a plain range check from 28 to 34 would fail on it.
    const std::vector<Case> cases = {{28, true}, {29, true}, {30, true}, {33, true}, {34, true}, {kPistol, false},
                                     {31, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Fighter* hero = Fig("hero", true);
        Fighter* guard = Fig("guard");
        for (Fighter* f : {hero, guard}) {
            Kind(*f->m_weapons, c.kind, 3, 9);
            // With unlimited ammunition the reload cannot fail for lack of rounds, so a clip that
            // stays at 0 means that the command left the player alone.
            WeaponManager::SetUnlimitedAmmo(*f->m_weapons, true);
            f->m_weaponIndex = c.kind;
            f->selectWeapon(c.kind);
            // Emptied after the selection, so the 10 rounds found later, one full clip, can only
            // come from the command.
            f->m_weapons->weapons[c.kind]->clip = 0;
            auto* reload = Cmd<ActorReloadWeapon>();
            reload->actor = T(f->name);
            reload->Start();
        }
        EXPECT_EQ(hero->m_weapons->weapons[c.kind]->clip, 0) << "nothing for the player";
        EXPECT_EQ(guard->m_weapons->weapons[c.kind]->clip, 10);
        // Readying draws the weapon (the level has no projectile to put in it).
        EXPECT_EQ((guard->m_weapons->weapons[c.kind]->flags & Weapon::kFlagDrawn) != 0, c.readies);
        Drop();
    }
}

// --- combat ----------------------------------------------------------------------------------------

TEST_F(ActorCombat, AttackTurnsTheFactionsAgainstEachOtherUntilTheRewind) {
    FactionsManager* factions = FactionsManager::GetInstance();
    struct Case {
        const char* what;
        bool playerAttacks;
        int32_t attackerFaction, targetFaction;
        const char* target;
        bool targeted;
        int32_t range;  // m_engageDistance afterwards
        int32_t there, back;  // the relations after the attack
    };
    // An attack on a named character of another faction turns 2 → 5 and 5 → 2 from 0 to -1. Within
    // one faction the relation stays 1, and with "Random" or the player as attacker no relation
    // changes. The minimum range of 300 reaches m_engageDistance only when a non-player has a
    // target.
    const std::vector<Case> cases = {
        {"police against syndicate", false, 2, 5, "victim", true, 300, -1, -1},
        {"the same faction", false, 2, 2, "victim", true, 300, 1, 1},
        {"\"Random\"", false, 2, 5, "Random", false, 0, 0, 0},
        {"the player attacks", true, 0, 5, "victim", true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The relations live in a singleton and the rewind restores only one direction, so each
        // case needs the table put back.
        factions->SetDefaults();
        Fighter* attacker = Fig("attacker", c.playerAttacks);
        Fighter* victim = Fig("victim");
        attacker->m_faction = c.attackerFaction;
        victim->m_faction = c.targetFaction;
        auto* attack = Cmd<ActorAttack>();
        attack->actor = T("attacker");
        attack->target = T(c.target);
        attack->minimumRange = 300;
        attack->Start();
        EXPECT_EQ(attacker->m_target, c.targeted ? victim : nullptr);
        EXPECT_EQ(attacker->m_engageDistance, c.range);
        EXPECT_TRUE(attacker->m_wantFlags & Character::kWantAttack);
        EXPECT_EQ(factions->GetRelation(c.attackerFaction, c.targetFaction), c.there);
        EXPECT_EQ(factions->GetRelation(c.targetFaction, c.attackerFaction), c.back);

        attack->Rewind();
        EXPECT_EQ(attacker->m_target, nullptr);
        EXPECT_EQ(attacker->m_engageDistance, 0);
        if (!c.playerAttacks) EXPECT_FALSE(attacker->m_wantFlags & Character::kWantAttack);
        // The default relation is 1 within a faction and 0 between the factions used here. The
        // rewind returns attacker → target to it, while target → attacker keeps its -1.
        const int32_t before = c.attackerFaction == c.targetFaction ? 1 : 0;
        if (!c.playerAttacks) EXPECT_EQ(factions->GetRelation(c.attackerFaction, c.targetFaction), before);
        EXPECT_EQ(factions->GetRelation(c.targetFaction, c.attackerFaction), c.back) << "one direction only";
        Drop();
    }
    factions->SetDefaults();

    // A target that names nothing ends the attack and the pursuit of the old target.
    Fighter* attacker = Fig("attacker");
    Fighter* old = Fig("old");
    // The old target is both attacked and pursued, so the test can show that a target that cannot
    // be found clears both and lowers the wish to attack.
    attacker->m_target = old;
    attacker->setMoveTarget(old);
    auto* lost = Cmd<ActorAttack>();
    lost->actor = T("attacker");
    lost->target = T("nobody");
    lost->Start();
    EXPECT_EQ(attacker->m_target, nullptr);
    EXPECT_EQ(attacker->m_moveTarget, nullptr);
    EXPECT_FALSE(attacker->m_wantFlags & Character::kWantAttack);
}

TEST_F(ActorCombat, StunEndsAfterTwoSecondsAndArrestNeedsACharacterTarget) {
    Fighter* cop = Fig("cop");
    owner->subject = cop;
    // A stunStart of 0 means not stunned. The clock moves on by 1000 ms twice: the first start
    // leaves the value alone, the second, at 2000 ms, clears it. The command gets no actor and
    // works on the owner's subject.
    actorcombat::State(cop).stunStart = clock_.now;
    auto* stunned = Cmd<ActorStunned>();
    clock_.now += 1000;
    stunned->Start();
    EXPECT_NE(actorcombat::State(cop).stunStart, 0u) << "one second: still stunned";
    clock_.now += 1000;
    stunned->Start();
    EXPECT_EQ(actorcombat::State(cop).stunStart, 0u);

    Fighter* thief = Fig("thief");
    LevelObject* crate = MakePlain({});
    List(crate, "crate");
    auto* arrest = Cmd<ActorArrestTarget>();
    arrest->actor = T("cop");
    // One command is started three times: with no target, with a crate, and with a character. Only
    // the last one busts its target and plays sound 14; the first two must leave no note at all.
    arrest->Start();
    cop->m_target = crate;
    arrest->Start();
    EXPECT_TRUE(cop->Take().empty()) << "no target, then no character";
    cop->m_target = thief;
    arrest->Start();
    EXPECT_TRUE(thief->m_isBusted);
    EXPECT_EQ(cop->Take(), Lines{"sound 14"});
}

TEST_F(ActorCombat, DieMakesDieTheRootUnlessItIsAndLeavesTheDeadUnderItAlone) {
    Behavior die, walk;
    // The static pointer is aimed at a local behaviour for this test and has to be put back at the
    // end, as the local is gone once the test returns.
    Behavior* kept = BehaviorManager::dieBehavior;
    BehaviorManager::dieBehavior = &die;
    struct Case {
        const char* what;
        const Behavior* root;
        bool dead;
        bool dies;  // the death (and the dropped weapon) happen
    };
    // Being dead counts only when "Die" is already the root: a dead character with another root
    // still goes through the death and drops its weapon. Only the combination of root and dead
    // does nothing.
    const std::vector<Case> cases = {
        {"another root", &walk, false, true},
        {"another root, already dead", &walk, true, true},
        {"\"Die\" as root, alive", &die, false, true},
        {"\"Die\" as root, already dead", &die, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fighter* f = Fig("victim");
        f->getBehavior()->SetBehavior(c.root);
        f->m_health = 60;
        if (c.dead) f->m_stateFlags |= Character::kStateDead;
        auto* cmd = Cmd<ActorDie>();
        cmd->actor = T("victim");
        cmd->slowDeath = 0;
        cmd->dropWeapon = 1;
        cmd->Start();
        EXPECT_EQ(owner->subject, f);
        EXPECT_EQ(f->getBehavior()->GetBehavior(), &die);
        // Health falls to 0 only where the command had to replace the root. With "Die" already in
        // place it keeps the 60 set above, even in the case where the character then dies.
        EXPECT_EQ(f->m_health, c.root == &die ? 60 : 0);
        EXPECT_EQ(TakeStandInCalls(), c.dies ? Lines{"Character::dropWeapon victim"} : Lines{});
        if (c.dies) EXPECT_TRUE(f->IsDead());
        Drop();
    }
    BehaviorManager::dieBehavior = kept;
}

TEST_F(ActorCombat, GetInCoverAndItsRewindAndTheGuardsWatch) {
    Fighter* hero = Fig("hero", true);
    Fighter* guard = Fig("guard");
    for (Fighter* f : {hero, guard}) {
        auto* cover = Cmd<ActorGetInCover>();
        cover->actor = T(f->name);
        cover->value = 1;
        cover->Start();
        EXPECT_TRUE(f->m_wantFlags & Character::kWantTakeCover);
        // The wish for cover is set for both characters, the search only for the guard; the rewind
        // clears both for either of them.
        EXPECT_EQ(f->m_pollForCover, f == guard) << "only a non-player searches";
        cover->Rewind();
        EXPECT_FALSE(f->m_wantFlags & Character::kWantTakeCover);
        EXPECT_FALSE(f->m_pollForCover);
    }

    // The guard sees the player only within its detection range (nothing stands between them).
    auto* watch = Cmd<ActorGuard>();
    watch->actor = T("guard");
    // A radius of 1000 puts the hero out of range at 5000 units and within it at 500.
    guard->m_guardDetectionRadius = 1000;
    guard->m_guardDetectionAngle = 180;
    hero->SetPosition({5000, 0, 0});
    watch->Start();
    EXPECT_EQ(guard->m_target, nullptr) << "out of range";
    hero->SetPosition({500, 0, 0});
    // The hero is already in range at this point, so the cinematic is the only thing left that can
    // keep the target empty. The state is set back to 0 before the next start.
    ScriptManager::GetInstance()->cinematicState.store(1);
    watch->Start();
    EXPECT_EQ(guard->m_target, nullptr) << "nothing while a cinematic plays";
    ScriptManager::GetInstance()->cinematicState.store(0);
    watch->Start();
    EXPECT_EQ(guard->m_target, hero);

    // A character target it cannot see (a stealthed one) is dropped; an object that is no character is kept.
    guard->m_target = nullptr;
    // The hero moves out of range first; otherwise the guard could pick him up in place of the
    // target it drops. The thief stands well inside the radius at 300 units, so only the stealth
    // hides him.
    hero->SetPosition({5000, 0, 0});
    Fighter* thief = Fig("thief");
    thief->SetPosition({300, 0, 0});
    thief->m_stealthed = true;
    guard->m_target = thief;
    watch->Start();
    EXPECT_EQ(guard->m_target, nullptr);
    LevelObject* crate = MakePlain({300, 0, 0});
    guard->m_target = crate;
    watch->Start();
    EXPECT_EQ(guard->m_target, crate);
}

// --- AI settings -----------------------------------------------------------------------------------

TEST_F(ActorCombat, SetGuardPlacesTheZoneRaisesTheVisionAndKeepsAConeOfMinusOne) {
    struct Case {
        const char* what;
        float cone, radius;
        float angle, vision, zone;
        bool postMoved;
    };
    // The vision becomes the larger of the base value 800 and the radius: 500 leaves 800, 1500
    // raises it to 1500. The zone takes the radius as given, including 0, and with 0 the post
    // stays where it was.
    const std::vector<Case> cases = {
        {"a cone and a radius below the base vision", 45, 500, 45, 800, 500, true},
        {"cone -1 keeps the cone", -1, 500, 30, 800, 500, true},
        {"a radius above the base vision raises the vision", 45, 1500, 45, 1500, 1500, true},
        {"radius 0 switches guarding off and leaves the post", 45, 0, 45, 800, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fighter* guard = Fig("guard");
        Transformation& post = *guard->m_post;
        // The post and the guard start at different places, so a post that moved to the guard's
        // position can be told from one left alone.
        post.SetPosition({0, 0, 0});
        guard->SetPosition({100, 200, 0});
        guard->m_guardDetectionAngle = 30;
        guard->m_guardDetectionRadius = guard->m_defaultGuardDetectionRadius = 800;
        // The starting zone of 700 and the starting angle of 30 match no radius or cone of the
        // cases, so an unchanged value cannot pass for one that was set.
        guard->m_guardZoneRadius = 700;
        auto* set = Cmd<ActorSetGuard>();
        set->actor = T("guard");
        set->coneAngle = c.cone;
        set->radius = c.radius;
        set->guardFlag = 1;
        set->Start();
        EXPECT_EQ(guard->m_guardDetectionAngle, c.angle);
        EXPECT_EQ(guard->m_guardDetectionRadius, c.vision);
        EXPECT_EQ(guard->m_guardZoneRadius, c.zone);
        EXPECT_EQ(post.GetPosition() == vector3d(100, 200, 0), c.postMoved);
        Drop();
    }
}

TEST_F(ActorCombat, ScriptedBehaviourRewindsToTheOppositeAndTokensAndFactionsCheckTheirActor) {
    Fighter* thug = Fig("thug");
    auto* set = Cmd<ActorSetScriptedBehavior>();
    set->actor = T("thug");
    set->active = 1;
    set->script = -1;
    // The value 0 writes false over the true set below it, and the rewind then writes true, the
    // opposite of 0. That the flag was also true before the command is a coincidence the rewind
    // does not look at.
    set->propertyValue = 0;
    thug->m_isScripted = true;
    set->Start();
    EXPECT_FALSE(thug->m_isScripted);
    EXPECT_TRUE(thug->m_forceScripted);
    set->Rewind();
    EXPECT_TRUE(thug->m_isScripted) << "the opposite of the command's value, not the earlier one";
    EXPECT_FALSE(thug->m_forceScripted);
    EXPECT_EQ(actorcombat::State(thug).scriptedBehaviorScript, -1);

    // Without a scripted behaviour script activation does nothing, also on rewind (no log line).
    gametest::LogCapture log;
    auto* activate = Cmd<ActorActivateScriptedBehaviorScript>();
    activate->actor = T("thug");
    activate->Start();
    activate->Rewind();
    EXPECT_EQ(log.count("ActorActivateScriptedBehaviorScript"), 0u);

    // The player asks for no token; a holder with fewer than two queued attackers keeps it.
    Fighter* hero = Fig("hero", true);
    Fighter* victim = Fig("victim");
    hero->m_target = victim;
    thug->m_target = victim;
    thug->m_canFight = true;
    auto* request = Cmd<ActorRequestToken>();
    // The hero has a target like the others, so the queue stays empty because he is the player and
    // not for want of someone to attack.
    owner->subject = hero;
    request->Start();
    EXPECT_TRUE(victim->m_attackTokenQueue.empty());
    victim->m_attackTokenHolder = thug;
    // The queue holds a single attacker, the holder itself, so relinquishing has nobody to pass
    // the token to and the holder stays.
    victim->m_attackTokenQueue = {thug};
    thug->m_attackTokenTarget = victim;
    owner->subject = thug;
    Cmd<ActorRelinquishToken>()->Start();
    EXPECT_EQ(victim->m_attackTokenHolder, thug);

    // Factions outside the table: nothing, one line.
    auto* faction = Cmd<ActorSetFaction>();
    faction->actor = T("thug");
    // 7 is the first faction past the table and 6 the last inside it. The refused value must leave
    // the 3 set on the next line, and the accepted one must add no second log line.
    faction->faction = 7;
    thug->m_faction = 3;
    faction->Start();
    EXPECT_EQ(thug->m_faction, 3);
    EXPECT_EQ(log.count("outside the table"), 1u);
    faction->faction = 6;
    faction->Start();
    EXPECT_EQ(thug->m_faction, 6);
}

TEST_F(ActorCombat, ActivatingTheScriptedBehaviourStartsItsStoryScriptAndTheRewindStopsIt) {
    Fighter* thug = Fig("thug");
    // The owner is story script 0; the behaviour's script is the next one.
    Script* behaviour = scripttest::AddHeldScript("behaviour");
    // The number written to set->script below is only right if the second held script really has
    // index 1, hence the ASSERT.
    ASSERT_EQ(ScriptManager::GetInstance()->GetScript(1, 0), behaviour);
    auto* set = Cmd<ActorSetScriptedBehavior>();
    set->actor = T("thug");
    set->active = 1;
    set->script = 1;
    set->propertyValue = 1;
    set->Start();
    auto* activate = Cmd<ActorActivateScriptedBehaviorScript>();
    activate->actor = T("thug");
    activate->Start();
    // The activation names only the actor; which script it starts comes from the character's
    // state, where ActorSetScriptedBehavior stored index 1.
    EXPECT_TRUE(scripttest::WasStarted(behaviour));
    activate->Rewind();
    EXPECT_EQ(behaviour->GetState(), kScriptIdle);

    // An index naming no story script: nothing, one line.
    gametest::LogCapture log;
    // Written straight into the state, past the command that normally sets it, to reach an index
    // with no story script behind it.
    actorcombat::State(thug).scriptedBehaviorScript = 40;
    activate->Start();
    EXPECT_EQ(log.count("no story script 40"), 1u);
}

// --- animation -------------------------------------------------------------------------------------

TEST_F(ActorCombat, SetAnimPlaysNothingOnTheDeadAndPicksAmongThreeVariantsWhateverTheRate) {
    struct Case {
        const char* what;
        int32_t random;
        float rate;
        bool dead;
    };
    // Any random value other than 0 asks for a random run, -1 included, and its size does not
    // matter: 7 still gives three variants.
    const std::vector<Case> cases = {
        {"random 1 at rate 0.5", 1, 0.5f, false},
        {"random 7 at rate 2", 7, 2.0f, false},
        {"random -1 at rate 1", -1, 1.0f, false},
        {"plain", 0, 2.0f, false},
        {"dead", 1, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Eight fixed seeds put several draws through the range check and give the same ones on
        // each run.
        for (unsigned seed = 1; seed <= 8; ++seed) {
            std::srand(seed);
            Fighter* f = Fig("dancer");
            // A random run is already going, with base 200 and two variants. The dead keep it, a
            // plain animation ends it with base -1, and a new random run replaces it with 40 to
            // 42.
            f->m_randomAnimBase = 200;
            f->m_randomAnimCount = 2;
            f->m_randomAnimCurrent = 201;
            if (c.dead) f->m_stateFlags |= Character::kStateDead;
            auto* anim = Cmd<ActorSetAnim>();
            anim->actor = T("dancer");
            anim->animation = 40;
            anim->random = c.random;
            anim->rate = c.rate;
            anim->Start();
            if (c.dead) {
                EXPECT_EQ(f->m_randomAnimBase, 200) << "untouched";
            } else if (c.random != 0) {
                EXPECT_EQ(f->m_randomAnimBase, 40);
                EXPECT_EQ(f->m_randomAnimCount, 3);
                EXPECT_GE(f->m_randomAnimCurrent, 40);
                EXPECT_LE(f->m_randomAnimCurrent, 42);
                // The request must carry the variant that was drawn. Random runs blend over 300 ms
                // at speed 1, whereas the plain animation below blends over 125 ms and does use
                // the command's rate.
                EXPECT_EQ(f->m_animator.m_request.logical, f->m_randomAnimCurrent);
                EXPECT_EQ(f->m_animator.m_request.speed, 1.0f) << "whatever the rate";
                EXPECT_EQ(f->m_animator.m_request.blendTime, 300);
            } else {
                EXPECT_EQ(f->m_randomAnimBase, -1) << "the random run cleared";
                EXPECT_EQ(f->m_animator.m_request.logical, 40);
                EXPECT_EQ(f->m_animator.m_request.speed, c.rate);
                EXPECT_EQ(f->m_animator.m_request.blendTime, 125);
            }
            Drop();
        }
    }
}

TEST_F(ActorCombat, WaitAndSetCountsTheDelayDownFrameByFrameAndStartsAgain) {
    // A behaviour's update script, executed whole every frame.
    Fighter* f = Fig("timer");
    // A script of its own and not the owner, as ExecuteAll has to run the whole script again in
    // each frame.
    Script ai(1, kAIScript);
    auto* wait = new ActorWaitAndSet(&ai);
    wait->id = ActorWaitAndSet::kId;
    ASSERT_TRUE(ai.AddCommand(wait));
    ai.subject = f;
    wait->property = CharacterValue::ScriptValue0;
    wait->value = 7;
    wait->delay = 50;
    // Sets the frame time the command counts with. Three frames make 48 ms, short of the 50, and
    // the fourth makes 64, so the value arrives in frame four and the rest is not carried over
    // into the next count.
    StateMachine::GetInstance()->Update(16.0);
    std::vector<int32_t> seen;
    for (int32_t frame = 0; frame < 8; ++frame) {
        ai.ExecuteAll();
        seen.push_back(f->m_scriptValue0);
        // Cleared after each frame; otherwise the value 7 would stay and the second setting could
        // not be told from the first.
        f->m_scriptValue0 = 0;
    }
    // 50 ms at 16 ms a frame: set in the fourth frame, then again four frames later.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 0, 7, 0, 0, 0, 7}));
    EXPECT_EQ(wait->remaining, ActorWaitAndSet::kNotCounting);
    // The state machine is a singleton, so its frame time goes back to 0 for the tests that
    // follow.
    StateMachine::GetInstance()->Update(0.0);
}

TEST_F(ActorCombat, AnimationBoundSettersWaitForTheirLayerAndTheHurdleForItsEnd) {
    struct Case {
        bool upper;
        bool upperEnded, fullEnded;
        bool sets;
    };
    // Channel 1 is the upper body and channel 0 the full body. In each case the other channel is
    // in the opposite state, so a command that looked at the wrong layer would fail all four.
    const std::vector<Case> cases = {
        {true, false, true, false}, {true, true, false, true}, {false, true, false, false}, {false, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.upper ? "upper" : "full") + (c.sets ? " ended" : " playing"));
        Fighter* f = Fig("runner");
        owner->subject = f;
        f->m_animator.m_channel[1].finished = c.upperEnded;
        f->m_animator.m_channel[0].finished = c.fullEnded;
        auto* wait = Cmd<ActorWaitCurrentAnimAndSet>();
        wait->property = CharacterValue::ScriptValue1;
        wait->value = 3;
        wait->upperBody = c.upper;
        wait->Start();
        EXPECT_EQ(f->m_scriptValue1, c.sets ? 3 : 0);
        Drop();
    }

    Fighter* f = Fig("vaulter");
    f->m_isAiming = true;
    // The same command runs once before and once after the end of channel 0. Only the second run
    // may clear the aiming flag, so the command can be called in each frame of the hurdle.
    f->m_animator.m_channel[0].finished = 0;
    auto* update = Cmd<ActorUpdateHurdle>();
    update->actor = T("vaulter");
    update->Start();
    EXPECT_TRUE(f->m_isAiming) << "before the hurdle's end nothing happens";
    f->m_animator.m_channel[0].finished = 1;
    update->Start();
    EXPECT_FALSE(f->m_isAiming);

    gametest::LogCapture log;
    auto* mood = Cmd<ActorSetMood>();
    mood->actor = T("vaulter");
    mood->mood = 100000;
    mood->Start();
    EXPECT_EQ(log.count("no animation set 100000"), 1u);
}

// --- climbing --------------------------------------------------------------------------------------

// A climber with a body and an animation root, every set entry numbered so that a remapped entry
// shows the index it was pointed at.
class Climbing : public ActorCombat {
protected:
    Climbing() {
        if (!PhysicMgr::GetWorld()) CreatePhysicsWorld();
    }
    // Runs before the base class's destructor, while the fighters still exist. Bodies and
    // attributes have to go before the physics world they belong to, and the pointer is cleared so
    // that the fighter's own destructor does not meet freed attributes.
    ~Climbing() override {
        for (auto& f : fighters_) {
            f->releaseBody();
            if (f->physicAttributes) DestroyPhysicAttributes(f->physicAttributes);
            f->physicAttributes = nullptr;
        }
        if (PhysicMgr::GetWorld()) DestroyPhysicsWorld();
    }
    Fighter* Climber(const char* name, vector3d root) {
        Fighter* f = Fig(name);
        // Entry i holds 1000 + i, so after a remap PointedAt gives the source index: if entry 43
        // holds 1053, Climb points at 53. An entry that was not remapped gives its own index.
        for (int32_t i = 0; i < Anim::kSetEntries; ++i) f->m_animator.m_set.entries[i] = 1000 + i;
        f->createBody();
        auto* node = new quarra::CEmptySceneNode(-1);
        // The reference in roots_ keeps the node alive for the test, whatever the binding does
        // with its pointer.
        roots_.emplace_back(node);
        node->setPosition(root);
        SkeletonBinding binding;
        binding.rootBone = node;
        f->m_animator.setBinding(binding);
        return f;
    }
    static int32_t PointedAt(const Fighter& f, int32_t index) { return f.m_animator.m_set.entries[index] - 1000; }
    std::vector<quarra::RefPtr<quarra::ISceneNode>> roots_;
};

TEST_F(Climbing, StartClimbPlaysTheWaitingPartByKindAndAlwaysSwitchesTheBodyOff) {
    // Kept leaves the height values alone and turns no following on. Rise takes the root's present
    // height as base and leaves the offset. Lift sets both to 0 and starts a new tween of 5000.
    // The last two turn m_verticalFollow on.
    enum Height { Kept, Rise, Lift };
    struct Case {
        int32_t stage;
        bool waiting;
        int32_t clip;  // what Climb (43) points at afterwards
        Height height;
    };
    // Stages 1 to 10 each have a clip, though not in one run: 1 gives 53, 2 to 4 give 50 to 52,
    // and 5 to 10 give 44 to 49. Stages 0 and 11 lie just outside; they still play Climb, but with
    // its own entry 43. In the last case no part is waiting, so a valid stage changes nothing but
    // the body.
    const std::vector<Case> cases = {
        {1, true, 53, Kept},  {2, true, 50, Kept},  {3, true, 51, Rise},  {4, true, 52, Lift},
        {5, true, 44, Kept},  {6, true, 45, Rise},  {7, true, 46, Lift},  {8, true, 47, Kept},
        {9, true, 48, Rise},  {10, true, 49, Lift}, {0, true, 43, Kept},  {11, true, 43, Kept},
        {3, false, 43, Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("stage " + std::to_string(c.stage) + (c.waiting ? "" : ", no part waiting"));
        Fighter* f = Climber("climber", {0, 0, 25});
        ASSERT_TRUE(f->m_body && f->m_body->IsActive());
        f->m_climbStage = c.stage;
        f->m_climbStageChanged = c.waiting;
        // The base of 3, the offset of 7 and the finished tween differ from everything the command
        // writes, so each field shows whether it was set or left alone.
        f->m_vertical.base = 3.0f;
        f->m_vertical.offset = 7.0f;
        f->m_vertical.tween.progress = 1.0f;
        auto* start = Cmd<ActorStartClimb>();
        start->actor = T("climber");
        start->Start();
        EXPECT_FALSE(f->m_body->IsActive()) << "the body is off whatever follows";
        EXPECT_EQ(PointedAt(*f, Anim::Climb), c.clip);
        EXPECT_EQ(f->m_animEndAction, c.waiting ? Anim::Climb : -1);
        // Starting uses up the waiting part, so a second start for the same stage would not play
        // it again.
        EXPECT_FALSE(f->m_climbStageChanged);
        if (c.waiting) {
            EXPECT_EQ(f->m_animator.m_request.logical, Anim::Climb);
            EXPECT_EQ(f->m_animator.m_request.blendTime, 0);
        }
        EXPECT_EQ(f->m_verticalFollow, c.height != Kept);
        const VerticalFollow& v = f->m_vertical;
        switch (c.height) {
        case Kept:
            EXPECT_EQ(v.base, 3.0f);
            EXPECT_EQ(v.offset, 7.0f);
            break;
        case Rise:
            EXPECT_EQ(v.base, 25.0f) << "the root's height at the ledge";
            EXPECT_EQ(v.offset, 7.0f);
            break;
        case Lift:
            EXPECT_EQ(v.base, 0.0f);
            EXPECT_EQ(v.offset, 0.0f);
            EXPECT_TRUE(v.started);
            EXPECT_EQ(v.tween.progress, 0.0f);
            EXPECT_EQ(v.tween.duration, 5000.0f);
            break;
        }
        Drop();
    }
}

// The root at (10, 4, 30) is turned by the character's half turn into (-10, -4), so (100, 200)
// becomes (90, 196). The height comes from the climb's offset and not from the root: 50 + 120 =
// 170.
TEST_F(Climbing, ExitClimbPlacesTheCharacterWhereTheRootTookItAndLiftsItByTheClimb) {
    Fighter* f = Climber("climber", {10, 4, 30});
    f->SetPosition({100, 200, 50});
    // A half turn: the root's offset points the other way in the world.
    f->sceneNode->setRotation(quarra::quaternion(0, 0, 1, 0));
    // The base has two uses in a fixed order: the root bone is put back to (0, 0, 15) from it, and
    // only then may it be cleared to 0. Clearing it first would leave the root at height 0.
    f->m_vertical.base = 15.0f;
    f->m_vertical.offset = 120.0f;
    f->m_verticalFollow = true;
    f->m_isShooting = true;
    // Leaves the body as it is during a climb, so that the later check of IsActive shows the exit
    // switching it on again.
    f->disableCollisions(false);
    auto* exit = Cmd<ActorExitClimb>();
    exit->actor = T("climber");
    exit->Start();
    const vector3d at = f->GetPosition();
    EXPECT_NEAR(at.X, 90.0f, 1e-3f);
    EXPECT_NEAR(at.Y, 196.0f, 1e-3f);
    EXPECT_NEAR(at.Z, 170.0f, 1e-3f);
    EXPECT_EQ(f->m_animator.getBinding().rootBone->getPosition(), vector3d(0, 0, 15));
    EXPECT_TRUE(f->m_body->IsActive());
    EXPECT_FALSE(f->m_isShooting) << "no longer hanging";
    EXPECT_FALSE(f->m_verticalFollow);
    EXPECT_EQ(f->m_vertical.base, 0.0f);
    EXPECT_EQ(f->m_vertical.offset, 0.0f);
    EXPECT_EQ(f->m_animator.m_request.logical, Character::kAnimIdle);
    EXPECT_EQ(f->m_animator.m_request.blendTime, 500);

    gametest::LogCapture log;
    // The same command is pointed at a name that is not listed; it has to stop there with a single
    // log line.
    exit->actor = T("nobody");
    exit->Start();
    EXPECT_EQ(log.count("names no object"), 1u);
}

} // namespace
