// The player's weapons: selection with its refusals and clip cut, cycling, the fire button, the
// grenade held, thrown at its fuse or released, the close-range grenade attack, and the debug
// ray of the state refresh.
#include "Game/Varkon/Player.h"

#include "Core/Application.h"
#include "Game/HUD/HudControls.h"
#include "Game/HUD/HudManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "IO/Audio/SoundManager.h"

#include "kzf/console/Console.h"

using quarra::vector3d;

namespace {

constexpr int32_t kThrowableSlot = 4;
constexpr int32_t kFuseGrenade = 28;

// The grenade in hand, shared by the buttons and the frame: a grenade held ready to throw, the
// press that threw it, whether a new throw may start and when the hold began; and the crosshair
// of the weapon last taken in hand.
struct GrenadeState {
    bool aiming = false;
    bool thrownThisPress = false;
    bool throwReady = true;
    uint32_t holdStart = 0;
    float crosshair[2] = {0.0f, 0.0f};
    // The knock-out state the close-range attack put aside.
    bool savedKnockOut = false;
};
// There is one instance for the whole process, not one per character, which is why isAimingGrenade
// also asks whether the caller is the player.
GrenadeState g_grenade;

void PlayInterfaceSound(const char* label) {
    SoundManager::GetInstance()->playEx(nullptr, label, nullptr, false, 0.0f);
}

void CopyCrosshair(const Weapon* weapon) {
    g_grenade.crosshair[0] = weapon->minCone;
    g_grenade.crosshair[1] = weapon->maxCone;
}

// The close-range grenade blow has ended: the player's knock-out state back, the weapon that was
// in hand taken up again.
int32_t OnGrenadeAttackEnd(AnimatorOwner* owner, const AnimationChannel&) {
    // The cast relies on this callback being handed over only in onThrowPressed, where a Player
    // starts its own melee animation.
    auto* player = static_cast<Player*>(owner);
    player->m_isKnockOut = g_grenade.savedKnockOut;
    if (const Weapon* weapon = player->getCurrentWeapon()) player->selectWeapon(weapon->GetWeaponId());
    return 0;
}

} // namespace

// --- selection -------------------------------------------------------------------------------

void Player::selectWeapon(int32_t id) {
    // The refusals come in two stages. Up to the seat check nothing has been touched. Past it, the
    // weapon in hand has already had its action and fire sound ended, even when the chosen weapon
    // is then missing or has no rounds.
    if (!m_weapons) return;
    if (isSeated() && m_currentVehicle->m_mountedWeapon) return;
    WeaponManager* manager = WeaponManager::GetInstance();
    if (Weapon* current = getCurrentWeapon()) {
        current->EndAction();
        current->StopFireSound(this);
    }
    Weapon* chosen = manager->GetWeapon(id, *m_weapons);
    if (!chosen) return;
    // Only a weapon of an ammunition type, from a limited inventory, counts its rounds: an empty
    // firearm with nothing to load stays where it is, and a clip holds no more than is left.
    const int32_t loaded = chosen->clip;
    // With 12 rounds in the clip and 5 left in the inventory, the clip becomes 5. With an empty
    // clip and 30 left, the weapon is still selected and its clip stays at 0.
    if (chosen->ammoType >= 0 && !m_weapons->unlimitedAmmo) {
        const int32_t left = manager->GetAmmo(chosen->ammoType, *m_weapons);
        if (loaded == 0 && !chosen->IsMelee() && left <= 0) return;
        if (left < loaded) chosen->clip = left;
    }

    manager->SelectWeapon(this, id, *m_weapons);
    // HUD and crosshair describe the current player only, so another Player object can change
    // weapon without disturbing them.
    const bool current = GetCurrent() == this;
    if (current && !chosen->IsThrowable()) HudControls::GetInstance()->ShowWeapon(id);
    equipWeapon(chosen, true, false);
    if (current) CopyCrosshair(chosen);
    if (m_target && m_target->GetKind() == 10) m_target->SetProperty(45, 1);
    if (chosen->metaTypeIndex == Weapon::kChainsawMetaType) chosen->PlayClip("init");
    // Another weapon ends the kill streak.
    m_killStreak = 0;
    m_lastKillTimeMs = 0;
}

void Player::cycleWeapon(int32_t direction, bool withSound) {
    if (m_weaponSwitchLocked || !m_weapons) return;
    const Weapon* before = getCurrentWeapon();
    // The direction is reduced to one step either way: 3 becomes 1, while 0 and negative values
    // become -1.
    const int32_t next = WeaponManager::GetInstance()->CycleFromCurrent(this, *m_weapons, direction > 0 ? 1 : -1);
    if (next >= 0) selectWeapon(next);
    // The selection can be refused, so the weapon in hand is compared before and after, and the
    // sound plays only on a real change.
    if (getCurrentWeapon() != before && withSound) PlayInterfaceSound("menu_list");
    // While a reload is playing, the use time and the property are left as they are; the same test
    // follows the other automatic switches here.
    if (!m_animator.isPlayingOn(Anim::Reload, true)) {
        m_weaponUseTime = 0;
        m_property60 = false;
    }
}

// Looks for the next weapon starting at the given id. If the search finds none, a weapon still in
// hand is kept, and the fists are taken only when the hand is empty.
void Player::selectNextOrFists(int32_t from) {
    if (!m_weapons) return;
    const int32_t next = WeaponManager::GetInstance()->CycleWeapon(this, *m_weapons, 1, from);
    if (next >= 0)
        selectWeapon(next);
    else if (!getCurrentWeapon())
        selectWeapon(WeaponManager::kFists);
}

// Moves on only when the given id is the weapon in hand; for another id the selection stays.
void Player::dropWeaponSelection(int32_t index) {
    const Weapon* current = getCurrentWeapon();
    if (current && current->GetWeaponId() == index) selectNextOrFists(index);
}

void Player::selectBestWeapon() {
    if (m_weaponSwitchLocked) return;
    const int32_t best = WeaponManager::GetPreferredWeapon(this);
    if (best >= 0) selectWeapon(best);
    if (!m_animator.isPlayingOn(Anim::Reload, true)) {
        m_weaponUseTime = 0;
        m_property60 = false;
    }
}

void Player::equipBestWeapon() {
    const int32_t best = WeaponManager::GetBestWeapon(m_weapons);
    if (best >= 0) selectWeapon(best);
}

void Player::equipMeleeWeapon() {
    if (!m_weapons) return;
    // The strongest blow the inventory holds, the fists when nothing better.
    int32_t best = WeaponManager::kFists;
    // Starting below zero lets a melee weapon with 0 damage qualify. The comparison is strict, so
    // with damages 10, 25 and 25 the first of the two 25s is taken.
    int32_t bestDamage = -1;
    for (const Weapon* weapon : m_weapons->weapons)
        if (weapon && weapon->IsMelee() && !weapon->IsLocked() && weapon->GetMeleeDamage() > bestDamage) {
            best = weapon->GetWeaponId();
            bestDamage = weapon->GetMeleeDamage();
        }
    selectWeapon(best);
}

// On foot the weapon manager decides. In a seat, a mounted weapon is enough by itself; otherwise
// the weapon in hand must be one the manager allows this player to use.
bool Player::hasUsableWeapon() const {
    if (!isSeated()) return WeaponManager::HasUsableEquippedWeapon(this);
    if (m_currentVehicle->m_mountedWeapon) return true;
    const Weapon* current = getCurrentWeapon();
    return current && WeaponManager::CanUseWeapon(this, current);
}

// Finds a weapon usable from the seat, and remembers a selection for which the search failed so
// that repeated calls do not search again until the selection changes. Leaving the seat forgets
// the failure.
void Player::takeSeatWeapon() {
    if (!isSeated() || !m_weapons) {
        m_seatWeaponTry = kNoSeatWeaponTry;
        return;
    }
    if (m_weaponSwitchLocked || hasUsableWeapon()) return;
    if (m_seatWeaponTry == m_weapons->selection) return;
    const Weapon* current = getCurrentWeapon();
    selectNextOrFists(current ? current->GetWeaponId() : -1);
    // The selection is read after the search, because the search itself may change it. A value
    // taken beforehand would not match on the next call, and the search would run again.
    m_seatWeaponTry = hasUsableWeapon() ? kNoSeatWeaponTry : m_weapons->selection;
}

// --- the fire button -------------------------------------------------------------------------

void Player::onFirePressed() {
    Weapon* weapon = getCurrentWeapon();
    if (!weapon) return;
    // Press, hold and release make this same split, so a throwable goes through the three grenade
    // handlers and does not reach the shooting or melee code below.
    if (weapon->IsThrowable()) {
        onThrowPressed();
        return;
    }
    weapon->PullTrigger(this);
    if (m_isSprinting) stopSprint();
    HudControls::GetInstance()->HideActionButton(true, Application::GetDeviceTimeMs());
    if (canMeleeWithWeapon(m_target)) {
        // An empty firearm is dealt with before the blow: reloaded if the inventory has rounds for
        // it, otherwise swapped for the fists.
        if (!weapon->IsMelee() && weapon->clip <= 0) {
            if (weapon->HasAmmo(m_weapons))
                weapon->Reload(m_weapons);
            else
                selectWeapon(WeaponManager::kFists);
        }
        // A target the player locked by hand is respected; without such a lock the best one is
        // locked just before the blow.
        if (!m_manualLock)
            if (LevelObject* best = findBestTarget()) setLockTarget(best, false);
        meleeAttack();
        return;
    }
    // Out of melee reach, a firearm with neither clip nor reserve gives way to the preferred
    // weapon, unless switching is locked. A negative id means there is none, and the empty weapon
    // stays.
    if (!weapon->IsMelee() && weapon->clip <= 0 && !weapon->HasAmmo(m_weapons) && !m_weaponSwitchLocked) {
        const int32_t preferred = WeaponManager::GetPreferredWeapon(this);
        if (preferred >= 0) selectWeapon(preferred);
        if (!m_animator.isPlayingOn(Anim::Reload, true)) {
            m_weaponUseTime = 0;
            m_property60 = false;
        }
    }
}

void Player::onFireDown() {
    Weapon* weapon = getCurrentWeapon();
    if (weapon && weapon->IsThrowable()) {
        onThrowHeld();
        return;
    }
    // Within melee reach the hold neither pulls the trigger nor leaves cover, since the press has
    // already struck the blow.
    if (weapon && !canMeleeWithWeapon(m_target)) {
        if (!weapon->IsMelee())
            pressTrigger();
        else if (m_inCover)
            releaseCover();
    }
    m_scriptControl = true;
}

void Player::onFireReleased() {
    Weapon* weapon = getCurrentWeapon();
    if (weapon && weapon->IsThrowable()) {
        onThrowReleased();
        return;
    }
    stopShooting();
    m_scriptControl = false;
}

// --- grenades --------------------------------------------------------------------------------

void Player::prepareGrenade() {
    // Equips the throwable directly instead of through selectWeapon, so the ammunition refusals,
    // the clip cut and the kill streak reset do not apply. The old weapon's fire sound must be
    // stopped here, before it is replaced.
    if (Weapon* current = getCurrentWeapon()) current->StopFireSound(this);
    Weapon* throwable = WeaponManager::GetWeaponInSlot(this, kThrowableSlot);
    if (!throwable) return;
    equipWeapon(throwable, false, false);
    CopyCrosshair(throwable);
    throwable->PrepareProjectile(m_weapons);
    m_property60 = false;
}

bool Player::isAimingGrenade() const {
    return IsPlayer(this) && g_grenade.aiming;
}

void Player::setThrowReady() {
    g_grenade.throwReady = true;
}

void Player::onThrowPressed() {
    GrenadeState& g = g_grenade;
    // Cleared before the readiness test, so even a press that is refused below lifts the block
    // that cancelGrenade or endGrenadeAim put on holding and releasing.
    g.thrownThisPress = false;
    if (!g.throwReady) return;
    Weapon* throwable = WeaponManager::GetWeaponInSlot(this, kThrowableSlot);
    if (!throwable || !throwable->HasAmmo(m_weapons)) return;
    const uint32_t now = Application::GetDeviceTimeMs();
    HudControls* hud = HudControls::GetInstance();
    if (m_isSprinting) stopSprint();
    hud->HideActionButton(true, now);
    if (!m_target) m_secondaryTarget = findBestTarget();

    // In cover, in a seat or out of attack range the grenade is readied for a throw. Only a player
    // on foot, in the open and in range goes on to the blow below.
    if (m_inCover || isSeated() || !inAttackRange(nullptr)) {
        prepareGrenade();
        throwable->PullTrigger(this);
        setMoveInput(0.0f, 0.0f);
        g.holdStart = now;
        // Only this weapon kind has its fuse started at the press; onThrowHeld makes the same test
        // before it compares the hold with the fuse.
        if (throwable->weaponKind == kFuseGrenade) {
            PlayInterfaceSound("grenade_arm");
            throwable->StartProjectileFuse();
        } else {
            PlayInterfaceSound("molotov_arm");
        }
        hud->throwBlinking = false;
        // The throw timer fills from this press; it shows only while flashed, so the hold
        // keeps flashing it.
        CHudManager::GetInstance()->FlashThrowTimer(false);
        // Further presses are refused from here until readiness is given back by setThrowReady, by
        // cancelling or ending the aim, or by a hold or release that finds nothing to throw.
        g.throwReady = false;
        g.aiming = true;
        return;
    }

    // Close to the target: the grenade is a club.
    if (!m_manualLock)
        if (LevelObject* best = findBestTarget()) setLockTarget(best, false);
    Character* victim = AsCharacter(m_target);
    if (!victim || victim->isSeated() || victim->m_isFallingDown) return;
    // Read before prepareGrenade changes the equipment, so that the same weapon can be taken up
    // again if the animation turns out to be missing.
    const Weapon* held = getCurrentWeapon();
    prepareGrenade();
    remapAnimation(Anim::Melee, Anim::MeleeHit03);
    // The remap may lead to a clip this animation set does not have. The attack is then given up
    // before damage is dealt or a grenade is spent.
    if (AnimationManager::GetInstance()->getClipId(m_animator.m_set, Anim::Melee) == -1) {
        if (held) selectWeapon(held->GetWeaponId());
        Character::stopAction();
        return;
    }
    // Saved before it is cleared, and put back by OnGrenadeAttackEnd when the animation ends.
    g.savedKnockOut = m_isKnockOut;
    m_isKnockOut = false;
    setAnimation(Anim::Melee, 1.0f, 1, &OnGrenadeAttackEnd);
    snapToMeleeRange();
    // The damage is passed as a negative amount: a grenade damage of 80 arrives as -80.
    victim->TakeDamage(-float(throwable->GetDamage()), throwable->damageType, this, throwable->GetWeaponId());
    victim->m_weaponSlotId = throwable->ammoType;
    if (throwable->ammoType >= 0) WeaponManager::GetInstance()->SubtractAmmo(throwable->ammoType, 1, *m_weapons);
    victim->lookAt(GetPosition());
    AnimationManager::GetInstance()->applyWeaponSet(victim->animationOwner(), throwable);
    // The remap has to precede the animation started below, so that the fall plays as the flinch
    // matching this blow.
    victim->remapAnimation(Anim::FallDown, Anim::MeleeFlinch03);
    victim->setFallingDown();
    victim->setAnimation(Anim::FallDown, 1.0f, 1, &Character::onAnimationEnd, true);
    victim->m_property42 = false;
    g.aiming = true;
}

void Player::onThrowHeld() {
    GrenadeState& g = g_grenade;
    if (g.thrownThisPress) return;
    if (isOnFoot() && !m_inCover && inAttackRange(nullptr)) {
        m_scriptControl = true;
        return;
    }
    Weapon* throwable = WeaponManager::GetWeaponInSlot(this, kThrowableSlot);
    if (throwable && throwable->projectile && g.aiming) {
        if (throwable->weaponKind == kFuseGrenade) {
            // Unsigned subtraction stays right when the millisecond clock wraps: a hold begun at
            // 0xFFFFFFF0 and read at 0x10 gives 32.
            const uint32_t held = Application::GetDeviceTimeMs() - g.holdStart;
            const int32_t fuse = throwable->GetProjectileFuse();
            // Both sides are widened so that an unsigned and a signed value compare correctly.
            // With a fuse of 3000 ms, blinking starts at 1501 ms and the grenade leaves the hand
            // at 3001 ms.
            if (int64_t(held) > int64_t(fuse)) {
                // Held past its fuse: it leaves the hand at once.
                m_targetDistance = 0.0f;
                throwable->gunshot(this);
                g.aiming = false;
                if (const Weapon* current = getCurrentWeapon()) selectWeapon(current->GetWeaponId());
            } else if (int64_t(held) * 2 > int64_t(fuse)) {
                HudControls::GetInstance()->throwBlinking = true;
            }
        }
        // Still in hand: the timer stays in sight, blinking with the button past half the fuse.
        if (g.aiming) CHudManager::GetInstance()->FlashThrowTimer(HudControls::GetInstance()->throwBlinking);
        noteWeaponUse();
    } else {
        g.aiming = false;
        g.throwReady = true;
    }
    m_scriptControl2 = true;
}

void Player::onThrowReleased() {
    GrenadeState& g = g_grenade;
    // In melee range the press was a blow, not a throw, so the release only hands back control and
    // leaves the grenade state alone.
    if (isOnFoot() && !m_inCover && inAttackRange(nullptr)) {
        m_scriptControl = false;
        m_scriptControl2 = false;
        return;
    }
    Weapon* throwable = WeaponManager::GetWeaponInSlot(this, kThrowableSlot);
    if (throwable && throwable->projectile && g.aiming && !g.thrownThisPress) {
        // The strength set on the HUD scales the weapon's range: 0.5 with a range of 2000 throws
        // to a distance of 1000. It must be set before gunshot launches the grenade.
        m_targetDistance = HudControls::GetInstance()->throwStrength * float(throwable->GetRange());
        playShootAnimation();
        noteWeaponUse();
        HudControls::GetInstance()->throwBlinking = false;
        throwable->gunshot(this);
        // Readiness is not restored on this path, unlike in the branch below where nothing was
        // thrown.
        g.aiming = false;
    } else {
        g.aiming = false;
        g.throwReady = true;
    }
    m_scriptControl2 = false;
}

void Player::cancelGrenade() {
    // These flags are set before onThrowReleased is called, which sends it into its branch without
    // a throw; the call then only resets control.
    g_grenade.thrownThisPress = true;
    g_grenade.aiming = false;
    g_grenade.throwReady = true;
    onThrowReleased();
    HudControls::GetInstance()->fireShown = true;
}

void Player::endGrenadeAim() {
    GrenadeState& g = g_grenade;
    g.aiming = false;
    g.thrownThisPress = true;
    g.throwReady = true;
    HudControls::GetInstance()->throwBlinking = false;
    HudControls::GetInstance()->fireShown = true;
    Weapon* throwable = WeaponManager::GetWeaponInSlot(this, kThrowableSlot);
    // Taking the current weapon up again is skipped when the throwable itself is current, as that
    // would put back in hand what is being hidden below.
    if (const Weapon* current = getCurrentWeapon(); current && current != throwable)
        selectWeapon(current->GetWeaponId());
    if (throwable) throwable->Hide();
}

uint32_t GetPlayerThrowStartMs() {
    // Keeps the time of the last readied throw after the grenade has gone, and is 0 before the
    // first, so it measures a hold only while isAimingGrenade is true.
    return g_grenade.holdStart;
}
