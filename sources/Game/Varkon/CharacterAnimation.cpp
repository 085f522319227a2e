// A character's animation requests: the interrupt rules and the end action that guard them, the
// requests queued per layer, the standard end callback with each animation's reaction, and the
// small weapon, mass and body switches those reactions share.
#include "Game/Varkon/Character.h"

#include "Core/Application.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/WeaponManager.h"

#include "physics/Body.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/ISceneNode.h"

using namespace quarra;

namespace {

// The three values sit far apart: kLightMass is the largest, 100 times kPlayerMass and 200 times
// kMass. setMass hands one of them over as it is, with no scaling.
constexpr float kPlayerMass = 1e-4f;
constexpr float kMass = 5e-5f;
constexpr float kLightMass = 0.01f;
// The body's circle lying after a knock-down.
constexpr float kLyingHeight = 0.1f;
// The description root-motion value a stop request carries.
constexpr int32_t kStopRootMotion = 6;

// Matches the results of shootingLayerAnimation except its fallback, Anim::Aim. An aim animation
// added there has to be added here too, or keepFireHeld will ignore it.
bool isShooting(int32_t logical) {
    switch (logical) {
    case Anim::AimBackRun:
    case Anim::AimBackWalk:
    case Anim::AimIdle:
    case Anim::AimRun:
    case Anim::AimWalk:
    case Anim::VehicleDriverAim:
    case Anim::VehicleRightPassengerAim:
        return true;
    default:
        return false;
    }
}

// Weapons whose projectile is readied after a reload or a throw (grenades, rocket launchers).
bool readiesProjectile(int32_t id, bool withLaunchers) {
    // Ids 33 and 34 count only when the caller asks for them: the end of a reload does, while the
    // reaction to a shot from cover passes false and so covers 28 to 30 alone.
    return id == 28 || id == 29 || id == 30 || (withLaunchers && (id == 33 || id == 34));
}

} // namespace

// Resolves the logical index through the character's current set and copies the clip data found
// there, without playing anything. The request keeps both numbers: logical says what was asked
// for, description says which clip answered. A remap therefore has to be done before this call to
// affect the request.
void Character::fillRequest(AnimationChannel& request, int32_t index, float speed, int32_t blend,
                            AnimationEndHandler end) const {
    const AnimationManager* manager = AnimationManager::GetInstance();
    const int32_t description = manager->getClip(m_animator.m_set, index);
    const AnimationDescription& d = manager->getDescription(description);
    // m_request and the queued slots are reused, so the reset keeps values of an earlier request
    // out of the fields not assigned below.
    request = AnimationChannel();
    request.clip = d.clip;
    request.loop = d.loop ? 1 : 0;
    request.rootMotion = d.rootMotion;
    request.description = description;
    request.logical = index;
    request.speed = speed;
    request.blendTime = blend;
    request.endHandler = end;
}

// Goes straight to the animator: neither the interrupt rules nor the pending end action are
// consulted, and m_request is left alone. setAnimation is the guarded way in.
bool Character::playAnimation(int32_t logical, float speed, int32_t fade, AnimationEndHandler end) {
    AnimationChannel request;
    fillRequest(request, logical, speed, fade, end);
    return m_animator.play(request, fade);
}

// Works in a fixed order: cancel a grenade, settle the pending end action, apply the interrupt
// rules, then build and play the request. It returns 0 when a rule refuses or the animator does. A
// refused call can still have had effects, since the random base is reset, and a grenade may be
// cancelled or an end action run, before the last refusal. With force set, the refusals are
// skipped, but an action that does not guard its animation may still run.
int32_t Character::setAnimation(int32_t index, float speed, int32_t blend, AnimationEndHandler end, bool force) {
    const AnimationManager* manager = AnimationManager::GetInstance();
    CharacterAnimator& animator = m_animator;
    const AnimationChannel& whole = animator.m_channel[0];
    const AnimationChannel& upper = animator.m_channel[1];
    m_randomAnimBase = -1;

    const int32_t description = manager->getClip(animator.m_set, index);
    // Asking again for the animation already on the whole-body channel leaves the grenade alone.
    // Otherwise it is cancelled when the player is taking cover, or is falling while the channel
    // holds an index from Aim to AimWalk; that range test relies on the order of the Anim values.
    if (index != whole.logical && IsPlayer(this) && isAimingGrenade()) {
        const bool leavesAim = whole.logical >= Anim::Aim && whole.logical <= Anim::AimWalk && m_isFallingDown;
        if (whole.logical == Anim::TakeCover || leavesAim) cancelGrenade();
    }

    const bool locking = manager->isFullBodyKind(description);
    const bool secondary = manager->isUpperBodyKind(description);
    const bool cinematic = ScriptManager::GetInstance()->IsCinematicPlaying();
    if (m_animEndAction != -1) {
        const int32_t actionDescription = manager->getClip(animator.m_set, m_animEndAction);
        const bool actionSecondary = manager->isUpperBodyKind(actionDescription);
        // This action belongs to the animation on the whole-body channel and does not guard it, so
        // it runs as soon as a request is about to replace that animation. An upper-body request
        // replaces nothing there, and the action stays pending.
        if (m_animEndAction == whole.logical && (m_animEndDone || !m_animEndOnInterrupt)) {
            if (locking || (!secondary && !actionSecondary)) runAnimEndAction();
        } else if (!force && !cinematic && !m_animEndDone && m_animEndOnInterrupt && m_animEndAction != index) {
            // The pending action protects its animation from a request for the same layer.
            if (locking || secondary == actionSecondary) return 0;
            // Reached when the request and the action use different layers and the request is not
            // full-body: the new animation is let through, and the guarded action runs now instead
            // of at its clip's end.
            runAnimEndAction();
        }
    }

    // A request outside the upper-body kind needs the whole-body channel to be finished or
    // interruptible. An upper-body request looks at its own channel first: if that is finished it
    // passes, otherwise it also fails while a full-body clip holds channel 0. Cinematics and
    // forced requests bypass both tests.
    if (!force && !cinematic) {
        if (!secondary) {
            if (!whole.finished && !manager->canInterrupt(whole.logical, whole.description, animator.m_set)) return 0;
        } else if (!upper.finished && (manager->isFullBodyKind(whole.description) ||
                                       !manager->canInterrupt(upper.logical, upper.description, animator.m_set))) {
            return 0;
        }
    }

    // A one-shot override: the next request that gets past the refusals uses the default blend
    // time in place of the caller's, and the mark is used up. A refused request leaves it set for
    // a later one.
    if (animator.m_resetBlendTime) {
        blend = AnimationChannel::kDefaultBlendTime;
        animator.m_resetBlendTime = 0;
    }
    AnimationChannel& request = animator.m_request;
    fillRequest(request, index, speed, blend, end);

    if (index != Anim::Melee && index != Anim::Walk) {
        if (Weapon* weapon = getCurrentWeapon(); weapon && weapon->metaTypeIndex == 80) weapon->PlayClip("idle");
    }
    return animator.play(request, blend) ? 1 : 0;
}

bool Character::isInSkippableAnimation() const {
    // The seated idles and walking may skip a frame unseen; nothing may while a cinematic plays.
    if (ScriptManager::GetInstance()->IsCinematicPlaying()) return false;
    return AnimationManager::isSeatedIdle(m_animator.m_channel[0].logical);
}

// Only stores the request; nothing is played or checked here. The layer follows from the kind of
// the resolved clip, not from the index, and a request already waiting in that slot is
// overwritten.
void Character::setLayerAnimation(int32_t index, float speed, int32_t blend, AnimationEndHandler end) {
    const AnimationManager* manager = AnimationManager::GetInstance();
    const int32_t description = manager->getClip(m_animator.m_set, index);
    fillRequest(m_animator.m_queued[manager->isUpperBodyKind(description) ? 1 : 0], index, speed, blend, end);
}

// Changes what the index stands for in this character's set, and the change lasts until the entry
// is set again. Requests made afterwards keep the logical index but carry the source's clip, which
// is how onAnimationEnd can tell the variants of one index apart.
void Character::remapAnimation(int32_t index, int32_t source) {
    AnimationManager::GetInstance()->setEntry(m_animator.m_set, index, m_animator.m_set, source);
}

void Character::playRemappedAnimation(int32_t index, int32_t clip, float speed, int32_t fade) {
    remapAnimation(index, clip);
    playAnimation(index, speed, fade, &Character::onAnimationEnd);
}

// Replaces a pending action without running it. With onInterrupt set, setAnimation refuses
// requests for the action's layer; without it, the action runs when its animation is replaced.
void Character::setAnimEndAction(int32_t index, bool onInterrupt) {
    m_animEndAction = index;
    m_animEndOnInterrupt = onInterrupt;
    m_animEndDone = false;
}

void Character::clearAnimEndAction() {
    m_animEndAction = -1;
    m_animEndOnInterrupt = false;
    m_animEndDone = true;
}

// Plays a request that has no real clip, only the stop marker. It is built from a fresh channel,
// so it does not inherit the end handler of the request m_request held before.
void Character::stopUpperBody(int32_t blend) {
    AnimationChannel& request = m_animator.m_request;
    request = AnimationChannel();
    request.clip = AnimationChannel::kStopped;
    request.rootMotion = kStopRootMotion;
    request.blendTime = blend;
    m_animator.play(request, blend);
}

// Undoes fallDownEnded: the mass goes back to normal and the circle to standing height. The hit
// pointers are dropped only here, at the end of the fall, because fallDownEnded still needs them
// to decide on the lying height.
void Character::restoreBodyAfterFall() {
    resetMass();
    enableBody();
    setBodyHeight(kBodyHeight);
    m_hitByVehicle = nullptr;
    m_hitByObject = nullptr;
}

// The circle is lowered only if a vehicle or object hit is recorded and one of the car-hit clips
// is playing. After another kind of fall the height stays, while the mass changes in both cases.
void Character::fallDownEnded() {
    if ((m_hitByVehicle || m_hitByObject) &&
        (m_animator.isPlaying(Anim::CarHitFront) || m_animator.isPlaying(Anim::CarHitBack01) ||
         m_animator.isPlaying(Anim::CarHitBack02) || m_animator.isPlaying(Anim::CarHitLeft) ||
         m_animator.isPlaying(Anim::CarHitRight))) {
        setBodyHeight(kLyingHeight);
    }
    stopShooting();
    setMass(kLightMass);
}

// Brings the fall, climb, aim and vertical-follow state back to rest after a landing. The state is
// cleared before the idle is requested, and the cleared blend mark lets that idle use the blend
// time it passes.
void Character::recoverFromFall() {
    m_fallState = 0;
    m_animator.m_resetBlendTime = 0;
    m_animator.m_skipVelocityOnce = 0;
    m_airborne = false;
    m_verticalFollow = false;
    m_vertical.base = 0.0f;
    m_vertical.offset = 0.0f;
    m_vertical.tween = InitialVerticalFollow().tween;
    m_climbStage = 0;
    m_isAiming = false;
    m_isShooting = false;
    if (IsPlayer(this)) CameraManager::GetInstance()->SetFollowCameraOnBone(0);
    // Land01 deals damage equal to full health just before calling this, so the test keeps an idle
    // from being started on a character who died on landing.
    if (!IsDead()) playIdle(AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
}

// The action is copied and cleared before its reaction runs, so anything the reaction starts finds
// no action pending and cannot trigger it a second time.
void Character::runAnimEndAction() {
    const int32_t action = m_animEndAction;
    clearAnimEndAction();
    reactToEndAction(action);
}

// Holds the reactions that must happen even if the clip is cut short, such as giving the body back
// after a fall. Unlike onAnimationEnd it starts no follow-up animation itself, since another
// request is usually about to play. It has no ended channel to inspect either, so it tells clip
// variants apart by what is playing now.
void Character::reactToEndAction(int32_t action) {
    Weapon* weapon = getCurrentWeapon();
    switch (action) {
    case Anim::DownToIdle:
        restoreBodyAfterFall();
        break;
    case Anim::FallDown:
        fallDownEnded();
        break;
    case Anim::Flinch:
        if (m_animator.isPlaying(Anim::WaterFlinch)) {
            m_hitByVehicle = nullptr;
            m_hitByObject = nullptr;
            m_property42 = false;
            TakeDamage(0.0f, 14, nullptr, -1);
        }
        break;
    case Anim::Melee:
        if (weapon) weapon->EndAction();
        break;
    case Anim::Shoot:
        if (!m_inCover) break;
        // In cover, the player's throw gets its weapon reselected and lowered and the fire state
        // cleared. Other characters reload and ready the next projectile, but only with ids 28 to
        // 30.
        if (IsPlayer(this)) {
            if (m_animator.isPlaying(Anim::ThrowIdle)) {
                setThrowReady();
                if (weapon) selectWeapon(weapon->GetWeaponId());
                lowerWeapon(1);
                m_lastFireTime = 0;
                m_fireHeld = false;
            }
        } else if (weapon && readiesProjectile(weapon->GetWeaponId(), false)) {
            weapon->Reload(m_weapons);
            weapon->PrepareProjectile(m_weapons);
        }
        break;
    case Anim::VehicleUseDoor:
        if (m_animator.isPlaying(Anim::VehicleCloseDoorLeft) || m_animator.isPlaying(Anim::VehicleCloseDoorRight))
            restoreWeaponAfterVehicle();
        break;
    default:
        break;
    }
}

// Also serves as the end handler of the melee flinch return. Pose is requested in both cases,
// while Idle comes first only when the character has no weapon or one that is not two-handed.
int32_t Character::onPickupEnd(AnimatorOwner* owner, const AnimationChannel&) {
    auto* c = static_cast<Character*>(owner);
    c->m_property42 = false;
    c->m_stampTime = Application::GetDeviceTimeMs();
    const Weapon* weapon = c->getCurrentWeapon();
    if (!weapon || !weapon->IsTwoHanded())
        c->setAnimation(Anim::Idle, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
    c->setAnimation(Anim::Pose, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
    return 0;
}

// The logical index selects the reaction, and the description tells which clip was mapped to that
// index. Follow-ups go through setAnimation, so its interrupt rules can still refuse them.
int32_t Character::onAnimationEnd(AnimatorOwner* owner, const AnimationChannel& channel) {
    auto* c = static_cast<Character*>(owner);
    CharacterAnimator& animator = c->m_animator;
    const AnimationManager* manager = AnimationManager::GetInstance();
    const int32_t index = channel.logical;
    // The clip that ended, against the clips the set gives other indices.
    const auto ended = [&](int32_t logical) { return channel.description == animator.getClip(logical); };
    const auto play = [c](int32_t logical, int32_t blend) {
        c->setAnimation(logical, 1.0f, blend, &Character::onAnimationEnd);
    };
    constexpr int32_t kBlend = AnimationChannel::kDefaultBlendTime;
    const bool dying = (c->m_stateFlags & kStateDying) != 0;
    Weapon* weapon = c->getCurrentWeapon();

    switch (index) {
    case Anim::Aim:
    case Anim::Pose:
        c->m_fireHeld = true;
        break;
    case Anim::Bumped:
        c->setMass(kLightMass);
        play(Anim::Idle, kBlend);
        // A character that wants to attack gets its normal mass back at once, overriding the
        // kLightMass set a few lines above.
        if (c->m_wantFlags & kWantAttack) {
            c->m_lightBody = false;
            c->resetMass();
        }
        break;
    case Anim::Climb: {
        // Climbing plays several clips under the one index Climb, so the stage is derived from the
        // clip that ended. For a 50cm climb, part 1 leads to stage 3 and part 2 to stage 4; the
        // end of part 3 resets the stage to 0 and marks the climb finished.
        static constexpr struct {
            int32_t part;
            int32_t nextStage;
        } kParts[] = {
            {Anim::Climb50cmPart1, 3},  {Anim::Climb50cmPart2, 4},  {Anim::Climb100cmPart1, 6},
            {Anim::Climb100cmPart2, 7}, {Anim::Climb300cmPart1, 9}, {Anim::Climb300cmPart2, 10},
        };
        if (ended(Anim::ClimbWater) || ended(Anim::Climb50cmPart3) || ended(Anim::Climb100cmPart3) ||
            ended(Anim::Climb300cmPart3)) {
            c->m_climbStage = 0;
            c->m_climbFinished = true;
            break;
        }
        for (const auto& part : kParts) {
            if (!ended(part.part)) continue;
            c->m_climbStage = part.nextStage;
            c->m_climbStageChanged = true;
            break;
        }
        break;
    }
    case Anim::DeadIdle:
        c->makeDeadBody();
        break;
    case Anim::DeadIdleWater:
        // The body is switched off only for a dying character, but makeDeadBody runs either way,
        // unlike in the Die and DownKicked cases below.
        if (dying && c->m_body) c->m_body->SetActive(false);
        c->makeDeadBody();
        break;
    case Anim::Die:
    case Anim::DownKicked:
        if (dying) {
            if (c->m_body) c->m_body->SetActive(false);
            c->makeDeadBody();
        }
        break;
    case Anim::DownIdle:
        if (dying) {
            if (c->m_body) c->m_body->SetActive(false);
            c->makeDeadBody();
        } else {
            // A request without a clip only drops the queued upper-body request.
            AnimationChannel& request = animator.m_request;
            request = AnimationChannel();
            request.rootMotion = kStopRootMotion;
            animator.play(request, kBlend);
        }
        break;
    case Anim::DownToIdle:
        c->restoreBodyAfterFall();
        play(Anim::Idle, kBlend);
        break;
    case Anim::FallDown:
        c->fallDownEnded();
        break;
    case Anim::Flinch:
        if (ended(Anim::WaterFlinch)) {
            c->m_hitByVehicle = nullptr;
            c->m_hitByObject = nullptr;
            c->m_property42 = false;
            play(Anim::SwimIdle, kBlend);
        } else if (ended(Anim::GunFlinch)) {
            c->m_property42 = false;
        } else if (c->m_meleeHitCount < 2) {
            c->PlaySound(20, 0, 0);
            // The hit count picks the return clip: 0 gives MeleeFlinchReturn01 and 1 the index
            // after it, while from 2 on there is no return. The remap has to precede the request,
            // and onPickupEnd as its handler keeps the end of the return clip from coming back
            // into this case.
            c->remapAnimation(Anim::Flinch, Anim::MeleeFlinchReturn01 + c->m_meleeHitCount);
            c->setAnimation(Anim::Flinch, 1.0f, 1, &Character::onPickupEnd);
            c->m_meleeHitCount = -1;
        }
        c->TakeDamage(0.0f, 14, nullptr, -1);
        break;
    case Anim::JumpRun:
    case Anim::JumpWalk:
        c->m_fallState = 6;
        c->m_airborne = true;
        break;
    case Anim::JumpRunGrabClimb:
        // The grab runs as a chain in which each step checks the state left by the one before: 3
        // starts part 2 and sets 4, 4 starts the climb and sets 5, and 5 finishes and sets 0. If
        // something else changes m_fallState midway, the chain stops there.
        if (c->m_fallState == 5) {
            if (ISceneNode* root = animator.getBinding().rootBone) {
                const vector3d at = root->getAbsolutePosition();
                // The character is moved to where the clip carried the root bone, keeping its own
                // Z. This is read before the idles are requested with no blend, while the bone
                // still holds the end of the climb.
                c->SetPosition(vector3d(at.X, at.Y, c->LevelObject::GetPosition().Z));
            }
            play(Anim::Idle, 0);
            play(Anim::Idle_Sub, 0);
            c->m_fallState = 0;
        }
        break;
    case Anim::JumpRunGrabPart1:
        if (c->m_fallState == 3) {
            play(Anim::JumpRunGrabPart2, kBlend);
            c->m_fallState = 4;
        }
        break;
    case Anim::JumpRunGrabPart2:
        if (c->m_fallState == 4) {
            play(Anim::JumpRunGrabClimb, kBlend);
            c->m_fallState = 5;
        }
        break;
    case Anim::JumpRunLand:
    case Anim::Land02:
    case Anim::Land03:
        c->recoverFromFall();
        break;
    case Anim::Land01:
        // The amount is the maximum health, not the current one.
        c->TakeDamage(float(c->m_maxHealth), 8, nullptr, -1);
        c->recoverFromFall();
        break;
    case Anim::LeaveCover:
        // The aim follows only after one of the two clips that lead out of cover, and only if the
        // current set has a clip for AimIdle.
        if ((ended(Anim::IdleLeftToShoot) || ended(Anim::IdleRightToShoot)) &&
            manager->getClipId(animator.m_set, Anim::AimIdle) != -1)
            play(Anim::AimIdle, kBlend);
        break;
    case Anim::Reload:
        if (!weapon) break;
        if (!c->m_inCover) {
            c->stopUpperBody(0);
        } else {
            play(c->m_coverLeft ? Anim::IdleLeft : Anim::IdleRight, kBlend);
        }
        weapon->Reload(c->m_weapons);
        // A player who was zoomed with a sniper rifle returns to aiming, and the wish for cover is
        // dropped. That branch excludes readying a projectile, which here includes ids 33 and 34.
        if (IsPlayer(c) && c->m_aimZoom && weapon->IsSniperRifle()) {
            c->m_wantFlags &= ~uint32_t(kWantCover);
            c->m_aimRequested = true;
            c->m_aimZoom = false;
        } else if (readiesProjectile(weapon->GetWeaponId(), true)) {
            weapon->PrepareProjectile(c->m_weapons);
        }
        if (!c->m_inCover) c->m_fireHeld = true;
        c->m_property60 = false;
        c->m_property60b = false;
        c->m_weaponUseTime = Application::GetDeviceTimeMs();
        break;
    case Anim::RunToIdle:
        play(Anim::Idle, kBlend);
        break;
    case Anim::Shoot:
        // Shoot may be mapped to a clip of either layer; the upper body is stopped only if the
        // clip played there. The rest is shared with the interrupted case.
        if (manager->isUpperBodyKind(channel.description)) c->stopUpperBody(0);
        c->reactToEndAction(Anim::Shoot);
        break;
    case Anim::Sneeze:
        play(Anim::Walk_Sub, kBlend);
        break;
    case Anim::TakeCover:
        if (ended(Anim::ShootToIdleLeft)) {
            play(Anim::IdleLeft, kBlend);
        } else if (ended(Anim::ShootToIdleRight)) {
            play(Anim::IdleRight, kBlend);
        }
        c->m_coverStance = 1;
        if (c->m_body) c->setBodyHeight(Character::kCoverBodyHeight);
        break;
    case Anim::Throw:
        c->stopUpperBody(kBlend);
        if (IsPlayer(c)) {
            c->setThrowReady();
            if (weapon) c->selectWeapon(weapon->GetWeaponId());
            c->lowerWeapon(1);
            c->m_lastFireTime = 0;
            c->m_fireHeld = false;
        }
        if (c->isTargetLocked()) {
            // Aim is pointed at the variant that fits the current movement or seat before being
            // queued, so the layer shows, say, AimRun while its logical index stays Aim.
            manager->setEntry(animator.m_set, Anim::Aim, animator.m_set, c->shootingLayerAnimation());
            c->setLayerAnimation(Anim::Aim, 1.0f, kBlend, &Character::onAnimationEnd);
        }
        break;
    case Anim::VehicleEject: {
        c->enableBody();
        c->m_stateFlags &= ~uint32_t(kStateCondition39);
        if (c->m_isFallingDown) {
            c->m_isFallingDown = false;
            c->m_isLyingDown = true;
        } else if (c->m_fallState == 0) {
            play(Anim::Idle, 0);
        }
        // The node turns to the heading the clip ended in and the skeleton turns back by as
        // much, so the pose stays where it is.
        if (ISceneNode* node = c->sceneNode.get()) {
            constexpr float kQuarterTurn = 1.57079633f;
            quaternion turn;
            turn.fromEulerRadians(0.0f, 0.0f, kQuarterTurn);
            quaternion rotation = node->getRotation();
            node->setRotation((rotation * turn).normalize());
            if (ISceneNode* root = animator.getBinding().rootBone) {
                quaternion back;
                back.fromEulerRadians(0.0f, 0.0f, -kQuarterTurn);
                matrix4 m;
                back.getMatrix(m);
                quaternion boneRotation = back * root->getRotation();
                root->setRotation(boneRotation.normalize());
                // The root's offset is expressed in the node's space, which has just turned, so
                // the position needs the same counter-turn as the rotation; otherwise the skeleton
                // would swing around the node.
                root->setPosition(m.rotateVect(root->getPosition()));
            }
            node->updateAbsoluteTransformation(1);
        }
        break;
    }
    case Anim::VehicleEnter:
        c->m_inSeatTransition = true;
        break;
    case Anim::VehicleExit:
        c->m_inSeatTransition = false;
        break;
    case Anim::VehicleUseDoor:
        if (ended(Anim::VehicleCloseDoorLeft) || ended(Anim::VehicleCloseDoorRight)) c->restoreWeaponAfterVehicle();
        break;
    case Anim::WalkInDaShit:
        play(Anim::Walk, kBlend);
        break;
    case Anim::WalkPutHairInPlace:
        play(Anim::Walk_Sub, kBlend);
        break;
    default:
        break;
    }
    // The reaction has already run above, so the matching action is dropped rather than run. The
    // test for -1 keeps a channel without an index from matching the value that means no action.
    if (index != -1 && index == c->m_animEndAction) c->clearAnimEndAction();
    return 0;
}

// Does nothing while an aim is requested or no weapon is held. In cover, each call that gets
// through uses up one of the cover shots.
void Character::stopShooting() {
    Weapon* weapon = getCurrentWeapon();
    if (!weapon || m_aimRequested) return;
    weapon->StopFireSound(this);
    if (m_inCover) --m_coverShotsLeft;
}

void Character::stopAction() {
    lowerWeapon(1);
    m_lastFireTime = 0;
    m_fireHeld = false;
}

void Character::keepFireHeld() {
    if (isShooting(m_animator.m_channel[0].logical)) m_fireHeld = true;
}

void Character::setShooting(bool shooting) {
    // The camera is set before the check for a change, so a repeated call still puts the player's
    // camera back on the right bone.
    if (IsPlayer(this)) CameraManager::GetInstance()->SetFollowCameraOnBone(shooting ? 1 : 0);
    if (shooting == m_isShooting) return;
    m_isShooting = shooting;
    if (shooting) m_isSprinting = false;
}

void Character::noteWeaponUse() {
    m_weaponUseTime = Application::GetDeviceTimeMs();
}

// Only records the value and marks it as changed; the physics body is not touched here.
void Character::setMass(float mass) {
    m_mass = mass;
    m_massDirty = true;
}

void Character::resetMass() {
    setMass(IsPlayer(this) ? kPlayerMass : kMass);
}

namespace {

void applyFilter(ph::phBody* body, const ph::Filter& filter, bool onlyColliding) {
    for (ph::phFixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        const ph::Filter& old = f->filter;
        // Fixtures whose filter is already all zero are skipped, so disabling twice does not set
        // them again. enableBody passes false because those are the very fixtures it has to
        // restore.
        if (onlyColliding && old.categoryBits == 0 && old.maskBits == 0 && old.groupIndex == 0) continue;
        f->SetFilterData(filter);
    }
}

} // namespace

// Reverses both forms of disableCollisions: it reactivates the body and writes the stored filter
// back to its fixtures.
void Character::enableBody() {
    if (!m_body) return;
    m_body->SetActive(true);
    ph::Filter filter;
    filter.categoryBits = m_collisionFilter.category;
    filter.maskBits = m_collisionFilter.mask;
    filter.groupIndex = m_collisionFilter.group;
    applyFilter(m_body, filter, false);
}

// With keepActive the body stays active and only its filters are cleared; without it the body is
// deactivated and the filters are left as they are.
void Character::disableCollisions(bool keepActive) {
    if (!m_body) return;
    if (!keepActive) {
        m_body->SetActive(false);
        return;
    }
    ph::Filter none;
    none.categoryBits = 0;
    none.maskBits = 0;
    none.groupIndex = 0;
    applyFilter(m_body, none, true);
}

void Character::setBodyHeight(float height) {
    if (!m_body) return;
    for (ph::phFixture* f = m_body->GetFixtureList(); f; f = f->GetNext())
        if (f->GetType() == ph::Shape::kCircle) static_cast<ph::phCircleShape*>(f->GetShape())->SetTop(height);
    // The body keeps its own copy of the top, which has to agree with the circles changed above.
    // Other shapes keep their size.
    m_body->upper = height;
    // The fixtures' vertical ranges follow the shapes' new top.
    m_body->SetHeight(m_body->xf.z, m_body->xf.up);
}

// The seat is considered before movement. Seat 0 gives the driver's aim; another seat gives
// AimIdle if shooting is allowed there, and the passenger aim if not or if the seat is not found.
// On foot, standing gives AimIdle and the first direction flag that matches decides the rest, so
// running backward wins over walking forward.
int32_t Character::shootingLayerAnimation() const {
    int32_t index = Anim::Aim;
    if (m_currentVehicle && (m_stateFlags & kStateSeated)) {
        if (m_seat == 0) {
            index = Anim::VehicleDriverAim;
        } else {
            const VehicleSeat* seat = m_currentVehicle->GetSeat(m_seat);
            index = seat && seat->shootAllowed ? Anim::AimIdle : Anim::VehicleRightPassengerAim;
        }
    } else if (!(m_stateFlags & kStateMoving)) {
        index = Anim::AimIdle;
    } else if (m_stateFlags & kStateRunBackward) {
        index = Anim::AimBackRun;
    } else if (m_stateFlags & kStateWalkBackward) {
        index = Anim::AimBackWalk;
    } else if (m_stateFlags & kStateWalkForward) {
        index = Anim::AimWalk;
    } else if (m_stateFlags & kStateRunForward) {
        index = Anim::AimRun;
    }
    // Sets may lack some variants, so a missing clip falls back to Aim. Moving with no direction
    // flag set also ends up as Aim.
    if (AnimationManager::GetInstance()->getClipId(m_animator.m_set, index) == -1) return Anim::Aim;
    return index;
}
