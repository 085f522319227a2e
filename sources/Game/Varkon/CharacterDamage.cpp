// How a character loses health: the refusals by faction and target flags, the damage pool and
// the armour, the rule of each damage type (ticking fire and gas, knock-outs, kills, heals and
// the pending melee damage), the hit reactions and the health that is left.
#include "Game/Varkon/Character.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Weapon.h"

#include "kzf/console/Console.h"

#include <cmath>

namespace {

// The damage types with rules of their own.
enum DamageType : int32_t {
    kBullet = 0,
    kBullet2 = 1,
    kBlast = 2,
    kHit3 = 3,
    kHit4 = 4,
    kLethalBlast = 5,
    kFire = 6,
    kGas = 7,
    kKill8 = 8,
    kDrain = 9,
    kWater = 10,
    kKill11 = 11,
    kKill = 12,
    kPercent = 13,
    kApplyPending = 14,
    kLeech = 15,
    kKilledBy = 16,
    kBeating = 17,
};

// The ticking types share m_lastTickDamageTime, so a tick of one also delays the next tick of
// another.
constexpr uint32_t kFireTickMs = 200;
constexpr uint32_t kGasTickMs = 100;
constexpr uint32_t kDrainTickMs = 1000;
constexpr uint32_t kSpeechGapMs = 2000;
constexpr int32_t kSoundHit = 20;
constexpr int32_t kSoundCough = 52;
// The faction that is never knocked out and lends its victims set 116 when it hits.
constexpr int32_t kStoryFaction = 6;
constexpr int32_t kStorySet = 116;
constexpr float kKnockOutFraction = 0.2f;
constexpr uint32_t kNoKnockOutTypeFlag = 1u << 18;
constexpr uint32_t kObjectKilledByWatched = 0x80000;
constexpr uint32_t kObjectKilledByMark = 0x800;
// A flinching player must stand still and not have fired for this long.
constexpr uint32_t kPlayerFlinchQuietMs = 500;
// Amounts beyond this are no damage any hit deals: bounded before the cut to int.
constexpr float kAmountLimit = 1.0e9f;

// Takes in the player object and characters of the player type; a vehicle is covered by the next
// function.
bool IsPlayerSide(const LevelObject* object) {
    if (!object) return false;
    if (IsPlayer(object)) return true;
    const Character* c = AsCharacter(object);
    return c && c->isPlayerType();
}

// The player, or the vehicle the player sits in.
bool IsPlayerOrPlayersVehicle(const LevelObject* object) {
    if (!object) return false;
    if (IsPlayerSide(object)) return true;
    if (object == PlayerVehicle()) return true;
    // Compares with the vehicle in the player's own record as well, in case it is not the one
    // PlayerVehicle() returns.
    if (const Character* player = AsCharacter(GetPlayerObject())) return object == player->m_currentVehicle;
    return false;
}

// STAND-IN until the object events land: the killed-by event the scripts read is recorded.
void QueueKilledBy(const LevelObject* victim, const LevelObject* killer) {
    RecordStandInCall("GameObjectManager::QueueKilledBy " + victim->name + " " + (killer ? killer->name : "-"));
}

} // namespace

// Takes damage from the pool first and returns what is left over. With a pool of 30, a hit of 10
// returns 0 and leaves 20, while a hit of 50 empties it and returns 20.
int32_t Character::absorbByPool(int32_t amount) {
    if (m_damagePool <= 0) return amount;
    if (m_damagePool >= amount) {
        m_damagePool -= amount;
        return 0;
    }
    const int32_t old = m_damagePool;
    m_damagePool = 0;
    m_effects[kFxSkulls1].Release();
    m_effects[kFxSkulls2].Release();
    return amount - old;
}

int32_t Character::absorbByArmor(int32_t amount) {
    // The armour takes a percentage of the hit while it lasts. At 50 percent a hit of 40 asks for
    // 20: with 100 armour, 80 stay and 20 pass through; with 5 armour, none is left and 35 pass.
    const float b = float(amount) * m_armorAbsorbPercent * 0.01f;
    if (b > m_armor) {
        const float armour = m_armor;
        m_armor = 0.0f;
        return int32_t(float(amount) - b + (b - armour));
    }
    // The rest is cut to a whole number, so fractions of armour are lost with each hit.
    m_armor = float(int32_t(m_armor - b));
    return int32_t(float(amount) - b);
}

// Returns 0 for a refused hit and 1 for one that went through the rules, even when a tick was not
// yet due or the character is invulnerable. A negative amount is a melee blow: it adds to the
// pending damage, which a later call of type kApplyPending takes from the health.
int32_t Character::TakeDamage(float amountIn, int32_t type, LevelObject* source, int32_t kind) {
    if (!std::isfinite(amountIn)) {
        kzf::Println("Character %s: a hit of type %d with no amount is refused", name.c_str(), int(type));
        return 0;
    }
    // The cut drops fractions, so 0.9 becomes 0. The bound keeps the value inside int range and
    // makes the negation below free of overflow.
    const int32_t amount = int32_t(std::fmax(-kAmountLimit, std::fmin(kAmountLimit, amountIn)));
    const bool player = isPlayerType();
    Character* attacker = AsCharacter(source);

    // 1. Refusals.
    if (indestructible) return 0;
    // The player's side can hurt a non-player character just when it is flagged as targetable.
    if (!player && IsPlayerSide(source) && !(flags & kObjectTargetable)) return 0;
    if (m_health < 1) return 0;
    // The faction test spares the player's side, so its hits on friendly characters are decided by
    // the flag above.
    if (attacker && !IsPlayerSide(attacker) &&
        FactionsManager::GetInstance()->IsFriendly(m_faction, attacker->m_faction))
        return 0;

    // 2. The pool; a melee blow only builds up pending damage.
    int32_t work;
    if (amount >= 0) {
        work = absorbByPool(amount);
    } else {
        // A blow of -15 with an empty pool adds 15 to the pending damage and leaves the health as
        // it is, because the subtraction at the end asks for an amount of 0 or more.
        work = absorbByPool(-amount);
        m_pendingDamage += work;
    }

    // 3. The hit flinch.
    remapAnimation(Anim::Die, Anim::IdleToDead01);

    const uint32_t now = Application::GetDeviceTimeMs();
    const auto reaction = [&] {
        if (m_isLyingDown)
            hitWhileLying();
        else if (m_canFlinch)
            flinch(source);
    };
    // 4, 5. The rule of the type.
    if (type == kKill) {
        // Uses the whole health whatever amount was passed, and passes over the pool and the
        // armour.
        work = m_health;
    } else if (type == kApplyPending) {
        work = m_pendingDamage;
        // The hit camera starts when the pending damage lands, not when the blow is struck. It
        // relies on m_lastAttacker, since the calls that apply it here pass no source.
        if (work > 0 && IsPlayerSide(m_lastAttacker))
            if (Character* hitter = AsCharacter(m_lastAttacker)) hitter->startHitCamera();
        m_pendingDamage = 0;
    } else {
        // Kept out of the two branches above, so applying pending damage does not replace the kind
        // of the blow that caused it.
        m_lastDamageKind = kind;
        switch (type) {
        case kBullet:
        case kBullet2: {
            work = absorbByArmor(work);
            // The bias is a percentage of the original amount, not of what armour left. A hit of
            // 40 cut to 20 by armour, with a bias of 25, ends at 10.
            work -= int32_t(double(float(amount) * m_damageTakenBias) * 0.01);
            updateTargetHostility(source, 1);
            if (!isSeated()) {
                PlaySound(kSoundHit, 0, 0);
                if (!m_isFallingDown && !m_inCover) {
                    remapAnimation(Anim::Flinch, Anim::GunFlinch);
                    m_property42 = !player;
                }
            }
            break;
        }
        case kBlast: {
            // The scale is the share taken off: at 0.25 a blast of 40 does 30.
            work -= int32_t(float(work) * m_damageTakenScale);
            reaction();
            updateTargetHostility(source, 1);
            // A blast that would leave a fifth of the health or less knocks the character out.
            // Someone already knocked out fails this test, so a further blast can kill.
            if (!player && m_faction != kStoryFaction && !m_isKnockOut &&
                float(m_health - work) <= float(m_maxHealth) * kKnockOutFraction) {
                if (!m_isGettingUp) {
                    m_isKnockOut = true;
                    if (!m_isLyingDown) m_isFallingDown = true;
                }
                // Knocked out, not killed: the subtraction below leaves 1.
                if (m_health - work < 1) m_health = work + 1;
            }
            break;
        }
        case kHit3:
            work -= int32_t(float(work) * m_damageTakenScale);
            reaction();
            updateTargetHostility(source, 1);
            break;
        case kHit4:
            work -= int32_t(float(work) * m_damageTakenScale);
            break;
        case kLethalBlast:
            // The result is dropped: the armour wears down, but the full amount still counts
            // against the health.
            absorbByArmor(work);
            updateTargetHostility(source, 1);
            break;
        case kFire:
            if (now >= m_lastTickDamageTime + kFireTickMs) {
                // The passed amount is replaced by 5 percent of the maximum health, so a character
                // with 200 loses 10 each tick before the pool. Armour wears down but does not
                // lessen it.
                work = absorbByPool(int32_t(float(m_maxHealth * 5) * 0.01f));
                absorbByArmor(work);
                m_lastTickDamageTime = now;
            } else {
                work = 0;
            }
            break;
        case kGas:
            if (now >= m_lastTickDamageTime + kGasTickMs) {
                // One point every 100 ms at most. The cough is heard just when a point gets past
                // the pool, and not more than once in two seconds.
                work = absorbByPool(1);
                m_lastTickDamageTime = now;
                if (work >= 1 && now >= m_lastSpeechTime + kSpeechGapMs) {
                    PlaySound(kSoundCough, 0, 0);
                    m_lastSpeechTime = now;
                }
            } else {
                work = 0;
            }
            break;
        case kKill8:
            work = m_health;
            if (player && !ScriptManager::GetInstance()->IsCinematicPlaying())
                RecordStandInCall("Statistics::PlayerKilled 8");
            break;
        case kDrain:
            if (now >= m_lastTickDamageTime + kDrainTickMs) {
                work = absorbByPool(10);
                m_lastTickDamageTime = now;
            } else {
                work = 0;
            }
            break;
        case kWater:
            updateTargetHostility(source, 1);
            if (isUnderWater()) {
                remapAnimation(Anim::Flinch, Anim::WaterFlinch);
                if (player) playAnimation(Anim::Flinch, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
                setAnimEndAction(Anim::Flinch, true);
                m_property42 = true;
            }
            break;
        case kKill11:
            // With the flag set the hit is not a kill; it does the amount left after the pool.
            if (!(m_stateFlags & kNoKnockOutTypeFlag)) work = m_health;
            break;
        case kPercent:
            // The amount is a percentage of the current health: 25 at 80 health takes 20. The
            // product is made in 64 bits so that large values do not overflow.
            work = int32_t(float(int64_t(m_health) * work) / 100.0f);
            break;
        case kLeech:
            break;
        case kKilledBy:
            m_lastAttacker = source;
            if (flags & kObjectKilledByWatched) flags |= kObjectKilledByMark;
            QueueKilledBy(this, source);
            break;
        case kBeating:
            if (!attacker) return 0;
            // Twice the health puts the pending damage above the health, so flinch() chooses the
            // fall over the standing flinch. It is added before reaction() because flinch() reads
            // it.
            work = 2 * m_health;
            m_pendingDamage += work;
            reaction();
            updateTargetHostility(source, 1);
            break;
        default:
            break;
        }
    }

    // 6. Who hit last.
    if (source) m_lastAttacker = source;
    if (IsPlayerOrPlayersVehicle(m_lastAttacker) && m_canFightPlayer) m_canFight = true;

    // 7. The health.
    if (!m_invulnerable) {
        // The attacker gains the full amount, even if the victim has less health than that, and
        // nothing if the victim is invulnerable.
        if (type == kLeech && work > 0 && attacker) attacker->addHealth(work, false);
        // Tested before the subtraction, so equal health and damage already count as a death. An
        // effect that still has its node is not started again.
        if (type == kLethalBlast && m_health <= work) {
            setHoldFlag(false);
            if (!m_effects[kFxExplosionBlood].node) playExplosionBlood();
        }
        // Armour and bias together can push the damage below zero; such a result is skipped and
        // does not heal.
        if (work >= 0 && amount >= 0) m_health -= work;
    }
    return 1;
}

// The kick is animated first and its pending damage is taken in onLyingHitEnd(). Without a clip
// this returns early and the damage stays pending.
void Character::hitWhileLying() {
    if (m_isGettingUp || m_isFallingDown) return;
    remapAnimation(Anim::Melee, Anim::DownKicked);
    if (AnimationManager::GetInstance()->getClipId(m_animator.m_set, Anim::Melee) == -1) return;
    playAnimation(Anim::Melee, 1.0f, 1, &Character::onLyingHitEnd);
    m_animEndAction = Anim::Melee;
    m_animEndOnInterrupt = false;
    m_animEndDone = false;
}

int32_t Character::onLyingHitEnd(AnimatorOwner* owner, const AnimationChannel&) {
    auto* c = static_cast<Character*>(owner);
    c->PlaySound(kSoundHit, 0, 0);
    // This type calls no reaction, so the hit cannot start another animation and loop back here.
    // The null source leaves the attacker on record.
    c->TakeDamage(0.0f, kApplyPending, nullptr, -1);
    // Back to the lying pose after the kick, using the same Melee slot.
    c->remapAnimation(Anim::Melee, Anim::DownIdle);
    if (AnimationManager::GetInstance()->getClipId(c->m_animator.m_set, Anim::Melee) != -1) {
        c->playAnimation(Anim::Melee, 1.0f, 1, &Character::onAnimationEnd);
        c->m_animEndAction = Anim::Melee;
    }
    return 0;
}

void Character::flinch(LevelObject* source) {
    // Seated or falling characters show no flinch, and their pending damage is not applied here.
    if (isSeated() || m_isFallingDown) return;
    if (isPlayerType()) {
        const uint32_t now = Application::GetDeviceTimeMs();
        // A player who is moving or has just fired keeps control: the pending damage is taken at
        // once instead of with a flinch.
        if ((m_stateFlags & kStateMoving) || now - m_lastFireTime <= kPlayerFlinchQuietMs) {
            TakeDamage(0.0f, kApplyPending, nullptr, -1);
            return;
        }
    }
    // Blasts and scripted hits come without a source: nothing to turn to and no weapon whose
    // reactions to take.
    Character* hitter = AsCharacter(source);
    if (source && !isPlayerType() && !m_isAiming && !m_isShooting) {
        m_lookAtPoint = source->GetPosition();
        m_lookAtPending = true;
    }
    if (hitter) {
        const AnimationManager* manager = AnimationManager::GetInstance();
        const AnimationOwner& owner = animationOwner();
        // The set of reactions comes from the hitter: the fixed set for this faction, otherwise
        // that of the weapon in hand. It is applied before the flinch or fall is mapped below.
        if (hitter->m_faction == kStoryFaction) {
            if (const AnimationSet* row = manager->getSet(kStorySet)) manager->applySet(owner, m_animator.m_set, *row);
        } else if (const Weapon* weapon = hitter->getCurrentWeapon()) {
            manager->applyWeaponSet(owner, weapon);
        }
    }
    m_meleeHitCount = hitter ? hitter->m_meleeAttack : -1;
    // Attack 2 knocks the victim down whatever health is left, and so does pending damage above
    // the health. At 20 health, 20 pending still gives a flinch and 21 a fall.
    if (m_meleeHitCount != 2 && m_health >= m_pendingDamage) {
        // The attack number is an offset into consecutive flinches: 0 plays MeleeFlinch01 and 1
        // the next. Attack 2 takes the fall below, which uses MeleeFlinch03.
        remapAnimation(Anim::Flinch, Anim::MeleeFlinch01 + m_meleeHitCount);
        m_property42 = true;
    } else {
        remapAnimation(Anim::FallDown, Anim::MeleeFlinch03);
        m_isFallingDown = true;
        m_property42 = false;
    }
}
