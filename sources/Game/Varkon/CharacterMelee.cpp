// Hand-to-hand fighting against the character's target: attack requests and their chaining,
// blows, kicks and the finisher, the area blow of heavy weapons and the snap to the weapon's
// reach. A blow only gives its victim pending damage; the victim's flinch end, the kick's end or
// a blow on an object applies it with one type-14 hit.
#include "Game/Varkon/Character.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PhysicQueries.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/World.h"

#include <cstdlib>

using quarra::vector3d;

// Set elsewhere when the player's weapon must change while a blow plays. onMeleeBlowEnd acts on it
// for the player and clears it again.
bool Character::s_weaponSwapDuringMelee = false;
// The value onMeleeBlowEnd puts back into the player's m_canFlinch when a blow ends.
bool Character::s_defaultFlinch = true;

namespace {

// Two uses: a request at most this long after m_lastFireTime keeps the chain open, and a blow that
// ends sooner than this after it still waits for one.
constexpr uint32_t kChainMs = 300;
constexpr uint32_t kAiRetryMs = 1000;
constexpr uint32_t kTauntGapMs = 10000;
constexpr uint32_t kSpeechGapMs = 2000;
constexpr int32_t kSoundTauntArmed = 38;
constexpr int32_t kSoundTaunt = 12;
constexpr int32_t kApplyPending = 14;
// Steps run 0, 1, 2. The last one can strike an area and takes no further requests.
constexpr int32_t kFinisherStep = 2;
constexpr float kNoWeaponReach = 125.0f;
constexpr float kSnapRayRaise = 50.0f;
constexpr float kPlayerMass = 1e-4f;
constexpr float kMass = 5e-5f;

// The metatype lists weapons (a first entry that is one).
bool HasWeaponList(const LevelObject* object) {
    return object && object->metaType && !object->metaType->blips.empty() && object->metaType->blips[0] >= 0;
}

// Asked right after remapAnimation has pointed Melee at a step's clip; -1 means the character's
// animation set has none, and the caller then plays nothing.
bool HasClip(const Character& c, int32_t index) {
    return AnimationManager::GetInstance()->getClipId(c.m_animator.m_set, index) != -1;
}

bool IsChainsaw(const Weapon* weapon) {
    return weapon && weapon->metaTypeIndex == Weapon::kChainsawMetaType;
}

} // namespace

// Step -1 means no attack is under way, while 0 is already the first blow, so the step must not be
// reset to 0.
void Character::resetMelee() {
    m_meleeCombo = 0;
    m_meleeAttack = -1;
    m_meleeActive = false;
}

// Registers a request only: it queues at most one blow in m_meleeCombo, stamps the time and
// answers the current step. meleeHit and onMeleeBlowEnd use up the queued request.
int32_t Character::meleeAttack() {
    if (m_meleeAttack == kFinisherStep) return m_meleeAttack;
    const bool player = isPlayerType();
    if (isInCoverStance() || (player && CControlManager::GetInstance()->IsLocked())) {
        resetMelee();
        return 0;
    }
    const uint32_t now = Application::GetDeviceTimeMs();
    // The unsigned difference stays right when the millisecond clock wraps round.
    const uint32_t d = now - m_lastFireTime;
    if (!player) {
        const int32_t r = std::rand() % 100;
        const bool armed = HasWeaponList(this);
        const int32_t chance = armed ? (m_meleeAttack <= 0 ? 4 : 16) : (m_meleeAttack <= 0 ? 2 : 8);
        // A non-player's request passes freely after 1000 ms, never between 301 and 999 ms, and by
        // chance up to 300 ms. With a weapon list and step 1 the chance is 16 in 100: at d = 200 a
        // roll of 15 passes and 16 is refused. A refused request leaves the time stamp alone.
        if (d < kAiRetryMs && (d > kChainMs || r >= chance)) return m_meleeAttack;
    }
    // Only the first two steps can open the chain, and only with no target or a character as
    // target; an object gets single blows.
    if (m_meleeAttack == 0 || m_meleeAttack == 1)
        m_meleeActive = d <= kChainMs && (!m_target || AsCharacter(m_target));
    // Hammering the button cannot store up blows: a count of 1 stays 1.
    if (m_meleeCombo < 1) ++m_meleeCombo;
    m_lastFireTime = now;

    // The taunt.
    if (m_target && now >= m_stampTime2 + kTauntGapMs) {
        int32_t sound = -1;
        if (HasWeaponList(m_target))
            sound = kSoundTauntArmed;
        else if (AsCharacter(m_target))
            sound = kSoundTaunt;
        if (sound != -1 && now >= m_lastSpeechTime + kSpeechGapMs) {
            PlaySound(sound, 0, 0);
            m_lastSpeechTime = now;
        }
        // Stamped even when no sound was due or the speech gap held it back, so the next try comes
        // ten seconds later in each case.
        m_stampTime2 = now;
    }
    return m_meleeAttack;
}

// Plays the current step's clip and deals its damage at once. The clip plays even without a target
// in reach; only the snap and the damage need one.
void Character::meleeHit() {
    if (isInCoverStance() || (isPlayerType() && CControlManager::GetInstance()->IsLocked())) {
        resetMelee();
        return;
    }
    // A blow that plays closes the chain until the next attack opens it.
    if (m_animator.isPlaying(Anim::Melee) && !m_meleeActive) return;
    // The first blow uses up the queued request here. Later steps are counted on by
    // onMeleeBlowEnd, so the request must not be taken twice.
    if (m_meleeCombo > 0 && m_meleeAttack < 0) {
        --m_meleeCombo;
        m_meleeAttack = 0;
    }
    remapAnimation(Anim::Melee, Anim::MeleeHit01 + m_meleeAttack);
    if (!HasClip(*this, Anim::Melee)) return;
    playAnimation(Anim::Melee, 1.0f, 1, &Character::onMeleeBlowEnd);
    setAnimEndAction(Anim::Melee, false);
    Weapon* weapon = getCurrentWeapon();
    if (IsChainsaw(weapon)) {
        weapon->StartChainsawBlood();
        weapon->PlayClip("cut");
    }
    if (!m_target || !inAttackRange(m_target)) return;
    Character* victim = AsCharacter(m_target);
    if (victim && victim->m_inCover) {
        victim->leaveCover(true);
        // A victim that aims or shoots keeps its own facing; any other turns to the attacker once
        // it is out of cover.
        if (!victim->m_isAiming && !victim->m_isShooting) {
            victim->m_lookAtPoint = GetPosition();
            victim->m_lookAtPending = true;
        }
    }
    snapToMeleeRange();
    // The area blow replaces the single hit, so the target is not also struck through TakeDamage
    // here.
    if (m_meleeAttack == kFinisherStep && weapon && weapon->strikesArea)
        meleeAreaBlow();
    else if (m_target)
        m_target->TakeDamage(weapon ? -float(weapon->GetMeleeDamage()) : 0.0f, weapon ? weapon->meleeDamageType : 0,
                             this, weapon ? weapon->metaTypeIndex : -1);
    if (m_meleeAttack == kFinisherStep) {
        // Nothing may follow the finisher, so a request still queued is dropped.
        m_meleeCombo = 0;
        if (IsChainsaw(weapon) && victim) RecordStandInCall("Weapon::PlayHitSound");
    }
}

// Gathers everything in a box around the attacker and leaves the choice by radius and cone to the
// callback, at twice the weapon's melee damage.
void Character::meleeAreaBlow() {
    const Weapon* weapon = getCurrentWeapon();
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (!weapon || !world) return;
    const float r = float(weapon->areaRadius);
    TargetQueryCallback query(TargetQueryCallback::kCone);
    query.source = this;
    query.attacker = this;
    query.radius = r;
    query.damage = 2 * weapon->GetMeleeDamage();
    query.damageType = weapon->meleeDamageType;
    query.weaponId = weapon->metaTypeIndex;
    query.coneAngle = weapon->areaParameter;
    const vector3d facing = GetNegYAxis();
    query.coneDirection[0] = facing.X;
    query.coneDirection[1] = facing.Y;
    query.coneDirection[2] = facing.Z;
    // One physics unit is 100 world units.
    const vector3d at = GetPosition();
    // With r = 200 and at.X = 1000 the box runs from 8 to 12 in physics units along X.
    const ph::AABB box{ph::Vec2((at.X - r) / 100.0f, (at.Y - r) / 100.0f),
                       ph::Vec2((at.X + r) / 100.0f, (at.Y + r) / 100.0f), (at.Z - r) / 100.0f, (at.Z + r) / 100.0f};
    world->QueryAABB(&query, box);
}

// A kick does not climb the steps: it sets step 0 each time and picks one of two clips at random.
// onMeleeKickEnd, not onMeleeBlowEnd, finishes it.
void Character::meleeKick() {
    if (isInCoverStance() || (isPlayerType() && CControlManager::GetInstance()->IsLocked())) {
        resetMelee();
        return;
    }
    if (m_animator.isPlaying(Anim::Melee) && !m_meleeActive) return;
    if (m_meleeCombo > 0 && m_meleeAttack < 0) --m_meleeCombo;
    m_meleeAttack = 0;
    remapAnimation(Anim::Melee, Anim::MeleeKick01 + std::rand() % 2);
    if (!HasClip(*this, Anim::Melee)) return;
    playAnimation(Anim::Melee, 1.0f, 1, &Character::onMeleeKickEnd);
    if (!m_target || !inAttackRange(m_target)) return;
    snapToMeleeRange();
    const Character* victim = AsCharacter(m_target);
    // Someone falling or getting up takes no damage, though the attacker has already snapped into
    // place and the kick plays on.
    if (victim && (victim->m_isGettingUp || victim->m_isFallingDown)) return;
    const Weapon* weapon = getCurrentWeapon();
    if (m_target)
        m_target->TakeDamage(weapon ? -float(weapon->GetMeleeDamage()) : 0.0f, weapon ? weapon->meleeDamageType : 0,
                             this, weapon ? weapon->metaTypeIndex : -1);
}

// Decides at the end of each blow whether to wait, go on to the next step or play the return clip
// that closes the chain.
int32_t Character::onMeleeBlowEnd(AnimatorOwner* owner, const AnimationChannel&) {
    auto* c = static_cast<Character*>(owner);
    const bool player = c->isPlayerType();
    const uint32_t now = Application::GetDeviceTimeMs();
    if (player && s_weaponSwapDuringMelee) {
        if (Weapon* weapon = c->getCurrentWeapon()) c->selectWeapon(weapon->GetWeaponId());
        c->lowerWeapon(1);
        // A zero time makes the wait below fail, so the swap is not held up for another request.
        c->m_lastFireTime = 0;
        c->m_fireHeld = false;
        s_weaponSwapDuringMelee = false;
    }
    // Nothing is queued yet but the 300 ms are not over: the function leaves before any chain
    // state changes, so a late request can still continue the chain.
    if (c->m_meleeCombo <= 0 && now - c->m_lastFireTime < kChainMs) return 1;
    c->clearAnimEndAction();
    Weapon* weapon = c->getCurrentWeapon();
    if (IsChainsaw(weapon)) weapon->StopChainsawBlood();

    // Plays the return clip belonging to the step reached. On false no clip exists, and the caller
    // must clear the step itself, because onMeleeFinisherEnd will not run to do it.
    const auto finisher = [c] {
        c->remapAnimation(Anim::Melee, Anim::MeleeHitReturn01 + c->m_meleeAttack);
        if (!HasClip(*c, Anim::Melee)) return false;
        c->playAnimation(Anim::Melee, 1.0f, 1, &Character::onMeleeFinisherEnd);
        c->m_animEndAction = Anim::Melee;
        return true;
    };
    if (Character* victim = AsCharacter(c->m_target)) {
        // A victim that is down or dead ends the chain even if another blow is queued.
        if (victim->m_isFallingDown || victim->m_isGettingUp || victim->IsDead() || victim->m_health <= 0) {
            c->m_meleeActive = false;
            if (!finisher()) {
                c->playAnimation(Anim::Pose, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
                c->m_meleeAttack = -1;
            }
            c->endHitCamera();
            return 0;
        }
    } else if (c->m_target) {
        c->m_target->TakeDamage(0.0f, kApplyPending, nullptr, -1);
    }

    if (c->m_meleeCombo > 0 && c->m_meleeActive) {
        // A queued request at step 0 gives step 1, an empty queue and a fresh 300 ms from now; the
        // next one gives step 2, the finisher.
        const int32_t old = c->m_meleeAttack++;
        if (old >= kFinisherStep) {
            c->m_meleeActive = false;
            c->m_meleeAttack = -1;
            c->playAnimation(Anim::Pose, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
            c->endHitCamera();
        }
        --c->m_meleeCombo;
        c->m_lastFireTime = now;
    } else {
        c->m_meleeActive = false;
        if (c->m_meleeAttack < 0)
            c->playAnimation(Anim::Pose, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
        else if (!finisher())
            c->m_meleeAttack = -1;
    }
    if (player) c->m_canFlinch = s_defaultFlinch;
    return 0;
}

int32_t Character::onMeleeFinisherEnd(AnimatorOwner* owner, const AnimationChannel&) {
    auto* c = static_cast<Character*>(owner);
    c->endHitCamera();
    c->resetMelee();
    // setMoveInput refuses the stick while the full-body pose plays with a step set and this flag
    // false, so both are settled before the pose starts.
    c->m_meleeDone = true;
    c->m_animEndAction = -1;
    c->playAnimation(Anim::Pose, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
    return 0;
}

int32_t Character::onMeleeKickEnd(AnimatorOwner* owner, const AnimationChannel&) {
    auto* c = static_cast<Character*>(owner);
    c->endHitCamera();
    // A request made during the kick is used up here and leaves step 0 ready instead of ending the
    // attack.
    if (c->m_meleeCombo > 0) {
        --c->m_meleeCombo;
        c->m_meleeAttack = 0;
    } else {
        c->m_meleeAttack = -1;
    }
    if (c->m_target && !AsCharacter(c->m_target)) c->m_target->TakeDamage(0.0f, kApplyPending, nullptr, -1);
    c->playAnimation(Anim::Pose, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
    return 0;
}

// Puts the attacker on the line between the two, exactly the weapon's reach from the target. With
// reach 125, an attacker 300 away is pulled in and one 50 away is pushed back, both to 125.
void Character::snapToMeleeRange() {
    LevelObject* target = m_target;
    if (!target) return;
    const vector3d at = target->GetPosition();
    if (!m_isAiming && !m_isShooting) m_lookAtPoint = at;
    m_lookAtPending = true;
    const Weapon* weapon = getCurrentWeapon();
    const float reach = weapon ? float(weapon->GetMeleeDistance()) : kNoWeaponReach;
    vector3d u = GetPosition() - at;
    const float distance = u.getLength();
    // On the target's very spot there is no side to stand on: the attacker stays.
    if (distance != reach && distance > 0.0f) {
        u *= 1.0f / distance;
        const vector3d from(at.X, at.Y, at.Z + kSnapRayRaise);
        vector3d delta = u * reach;
        ph::phFixture* fixture = nullptr;
        // The ray runs from above the target towards the new place, so a wall between them is
        // found before the attacker is moved through it.
        const bool free = TestRay(target, from, delta, false, false, false, true, nullptr, nullptr, &fixture, nullptr) != 0;
        const ph::phBody* body = fixture ? fixture->GetBody() : nullptr;
        // The attacker's own body or one that can move does not block the snap; a static one does.
        const bool movable = body && (body == m_body || body == GetBody() || body->GetType() != ph::kStaticBody);
        if (free || movable) SetPosition(at + u * reach);
    }
    // A victim made light gets its normal mass back before the blow takes effect; m_massDirty
    // marks the change.
    if (Character* victim = AsCharacter(target); victim && victim->m_lightBody) {
        victim->m_lightBody = false;
        victim->m_mass = victim->isPlayerType() ? kPlayerMass : kMass;
        victim->m_massDirty = true;
    }
}
