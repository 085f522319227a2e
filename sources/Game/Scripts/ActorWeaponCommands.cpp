/*
 * Carries out the weapon commands by resolving the actor and then calling the character, the
 * weapon manager and the inventory. Give and TakeAway work as a pair around m_savedWeaponId: a
 * Give that finds it at -1 stores the weapon to come back to, and TakeAway hands that weapon back
 * and sets the field to -1 again. The player goes through inventory locks and ammunition, while
 * for a non-player the assigned id in m_weaponIndex decides. The equip commands change what is in
 * hand without writing either field here.
 */
#include "Game/Scripts/ActorWeaponCommands.h"

#include "Core/Application.h"
#include "Game/Scripts/ActorCombatStandIns.h"
#include "Game/Scripts/ActorOrderStandIns.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Weapon/WeaponManager.h"

#include "kzf/console/Console.h"

#include <cstdlib>

namespace {

namespace ao = actororders;
namespace ac = actorcombat;

constexpr int32_t kFists = WeaponManager::kFists;
constexpr int32_t kPoliceBaton = 5;

WeaponManager* Weapons() {
    return WeaponManager::GetInstance();
}

// Empty hands give 0. That can't match the id TakeAway compares with, since SetWeapon passes it at
// least 1.
int32_t CurrentWeaponId(const Character* c) {
    const Weapon* weapon = c->getCurrentWeapon();
    return weapon ? weapon->GetWeaponId() : 0;
}

// Selects the weapon; a non-player also takes it in hand with its equip stance.
void SelectAndEquip(Character* c, int32_t id) {
    // The selection comes first because equipWeapon is handed whatever getCurrentWeapon returns
    // after it.
    c->selectWeapon(id);
    if (!IsPlayer(c)) c->equipWeapon(c->getCurrentWeapon(), true, true);
}

// Clips count only for the player; for a non-player the id is assigned and selected, and no
// ammunition is touched.
void Give(Character* c, int32_t id, int32_t clips) {
    const bool player = IsPlayer(c);
    // Saved only when nothing waits yet, so two gives in a row keep the first weapon: holding 3,
    // then given 7 and 9, the character still has 3 to return to.
    if (c->m_savedWeaponId == -1) {
        if (!player) {
            // Must run before m_weaponIndex is overwritten below, or the new id would be saved as
            // the old one.
            c->saveWeaponId(c->m_weaponIndex);
        } else if (const Weapon* held = c->getCurrentWeapon(); held && !held->IsExcludedFromArsenal()) {
            c->saveWeaponId(held->GetWeaponId());
        }
    }
    if (!player) {
        c->m_weaponIndex = id;
        c->selectWeapon(id);
        return;
    }
    WeaponInventory* inventory = ac::Inventory(c);
    const Weapon* weapon = inventory ? Weapons()->GetWeapon(id, *inventory) : nullptr;
    // Without an inventory or a weapon the type is -1 and the ammunition is skipped, as it is for
    // 0 clips, which TakeAway passes.
    if (const int32_t type = weapon ? weapon->GetAmmoType() : -1; type >= 0 && clips > 0) {
        // Multiplied in 64 bits and capped, so a huge clip count can't wrap to a negative need.
        // With a clip size of 30 and 3 clips the need is 90: a stock of 40 is raised to 90, a
        // stock of 120 stays.
        const int64_t need = int64_t(weapon->GetClipSize()) * clips;
        const int32_t cappedNeed = int32_t(need > INT32_MAX ? INT32_MAX : need);
        if (Weapons()->GetAmmo(type, *inventory) < cappedNeed) Weapons()->SetAmmo(type, cappedNeed, *inventory);
    }
    ac::addWeapon(c, id, true);
}

void TakeAway(Character* c, int32_t id) {
    if (IsPlayer(c) && id != kFists) {
        if (WeaponInventory* inventory = ac::Inventory(c)) Weapons()->LockWeapon(id, *inventory);
        c->stopAction();
    }
    const int32_t restore = c->m_savedWeaponId;
    // With nothing saved the character falls back to the fists. With 3 saved, taking away 7 brings
    // 3 back only if 7 is in hand; if 9 is in hand, no other weapon is given.
    if (restore == -1)
        Give(c, kFists, 0);
    else if (id == CurrentWeaponId(c))
        Give(c, restore, 0);
    // Must follow the calls to Give: when nothing was saved, Give stores the current weapon again,
    // and this clears it.
    c->saveWeaponId(-1);
    c->lowerWeapon(1);
}

void SetWeapon(const ScriptCommand& command, Character* c, int32_t weapon, int32_t clips) {
    if (std::abs(weapon) > WeaponManager::kWeaponCount) {
        kzf::Println("%s: weapon %d is no weapon kind; the command does nothing", command.GetName(), weapon);
        return;
    }
    if (weapon > 0) {
        Give(c, weapon, clips);
    } else if (weapon < 0) {
        // The sign is only the order to take away, so -8 arrives as weapon 8.
        TakeAway(c, -weapon);
    } else {
        // Give also saves the weapon held so far when none is saved, so a later take-away can
        // return it.
        Give(c, kFists, clips);
        if (WeaponInventory* inventory = ac::Inventory(c)) Weapons()->LockAllWeapons(*inventory);
    }
}

// A melee weapon the non-player may take: the baton, the assigned weapon when it is one for
// melee (or strikes, when the character may strike with it), else the fists.
int32_t NonPlayerMeleeWeapon(Character* c) {
    // The baton flag is tested first and wins even over an assigned melee weapon.
    const ActorCombatState& state = ac::State(c);
    if (state.usesBaton) return kPoliceBaton;
    const int32_t assigned = c->m_weaponIndex;
    WeaponInventory* inventory = ac::Inventory(c);
    // The range is checked before the lookup; an assigned id outside it leaves the weapon null and
    // ends in the fists.
    const Weapon* weapon = inventory && assigned >= kFists && assigned <= WeaponManager::kWeaponCount
                               ? Weapons()->GetWeapon(assigned, *inventory)
                               : nullptr;
    if (weapon && (weapon->IsMelee() || (state.strikeWithRanged && weapon->HasMeleeAttack()))) return assigned;
    return kFists;
}

} // namespace

void ActorSetWeapon::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    // Read before SetWeapon changes the hand, because Rewind selects this id again.
    savedWeaponId = CurrentWeaponId(c);
    SetWeapon(*this, c, weapon, clips);
}

void ActorSetWeapon::FastForward() {
    LevelObject* object = ScriptManager::GetInstance()->FindObjectByName(actor.c_str());
    Character* c = AsCharacter(object);
    // One log line covers an unknown name, an object that is no character and a character that is
    // not active.
    if (!c || !c->IsActive()) {
        kzf::Println("%s: no active character \"%s\"; the command does nothing", GetName(), actor.c_str());
        return;
    }
    savedWeaponId = CurrentWeaponId(c);
    SetWeapon(*this, c, weapon, clips);
}

// Only the selection is turned back here; locks, ammunition and the assigned and saved ids are not
// restored.
void ActorSetWeapon::Rewind() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    WeaponManager* weapons = Weapons();
    if (weapons->GetPlayerWeaponInSlot(weapons->GetPlayerWeaponClassSlot(savedWeaponId))) c->selectWeapon(savedWeaponId);
}

void ActorEquipWeapon::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    if (IsPlayer(c))
        c->selectWeapon(WeaponManager::GetBestWeapon(ac::Inventory(c)));
    else
        SelectAndEquip(c, c->m_weaponIndex);
}

void ActorEquipMeleeWeapon::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    if (!IsPlayer(c)) {
        SelectAndEquip(c, NonPlayerMeleeWeapon(c));
        return;
    }
    const WeaponInventory* inventory = ac::Inventory(c);
    c->selectWeapon(inventory ? WeaponManager::GetFirstLockedMeleeWeapon(*inventory) : kFists);
}

// The assigned id in m_weaponIndex is not written here, and ActorEquipWeapon reads it to arm a
// non-player again.
void ActorUnequipWeapon::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) SelectAndEquip(c, kFists);
}

void ActorRaiseWeapon::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->raiseWeapon();
}

void ActorLowerWeapon::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->stopAction();
}

void ActorShoot::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c) return;
    Weapon* weapon = c->getCurrentWeapon();
    if (weapon && weapon->IsThrowable())
        ac::throwWeapon(c);
    else
        c->fireWeapon(weapon);
    // Stamped after a throw as well as a shot, in the same field that ActorAimTarget sets without
    // shooting.
    c->m_weaponUseTime = Application::GetDeviceTimeMs();
}

void ActorStopShooting::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->stopShooting();
}

void ActorReload::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->reload();
}

void ActorReloadWeapon::Start() {
    Character* c = ao::ResolveActor(*this, actor);
    if (!c || IsPlayer(c)) return;
    Weapon* weapon = c->getCurrentWeapon();
    if (!weapon) return;
    weapon->Reload(c->m_weapons);
    switch (weapon->GetWeaponId()) {
    // These ids ready a projectile after the refill; any other id gets the refill alone.
    case 28: case 29: case 30: case 33: case 34:
        weapon->PrepareProjectile(c->m_weapons);
        break;
    default:
        break;
    }
}

void ActorAimTarget::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->m_weaponUseTime = Application::GetDeviceTimeMs();
}

void ActorMeleeReset::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->resetMelee();
}

void ActorMeleeHit::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->meleeHit();
}

void ActorMeleeKick::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->meleeKick();
}

void ActorMeleeAttack::Start() {
    if (Character* c = ao::ResolveActor(*this, actor)) c->meleeAttack();
}

// A new command of this group needs its own line here, or this function leaves it without a
// creator.
void RegisterActorWeaponCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<ActorSetWeapon>(creators);
    RegisterScriptCommand<ActorEquipWeapon>(creators);
    RegisterScriptCommand<ActorEquipMeleeWeapon>(creators);
    RegisterScriptCommand<ActorUnequipWeapon>(creators);
    RegisterScriptCommand<ActorRaiseWeapon>(creators);
    RegisterScriptCommand<ActorLowerWeapon>(creators);
    RegisterScriptCommand<ActorShoot>(creators);
    RegisterScriptCommand<ActorStopShooting>(creators);
    RegisterScriptCommand<ActorReload>(creators);
    RegisterScriptCommand<ActorReloadWeapon>(creators);
    RegisterScriptCommand<ActorAimTarget>(creators);
    RegisterScriptCommand<ActorMeleeReset>(creators);
    RegisterScriptCommand<ActorMeleeHit>(creators);
    RegisterScriptCommand<ActorMeleeKick>(creators);
    RegisterScriptCommand<ActorMeleeAttack>(creators);
}
