// The stick on foot: the heading relative to the camera, the strafe hysteresis while a target
// is locked, the locomotion animation and the sprint's stop; in the cover stance the side
// steps along the cover and letting go of it.
#include "Game/Varkon/Character.h"

#include "Core/Application.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Weapon/Weapon.h"

#include <cmath>

using quarra::vector3d;

namespace {

constexpr float kPi = 3.14159265358979f;
// Bit 0 (moving) and the four direction bits.
constexpr uint32_t kMovingBits = ~0xff87fffeu;
// A rise of the stick by this much or less keeps the strafe facing.
constexpr float kStrafeRise = 0.01f;
// The stick pushed this far within 20 degrees of the cover's axis lets go of the cover.
constexpr float kReleaseAmount = 0.8f;
constexpr float kReleaseCos = 0.9396926f;
constexpr uint32_t kFireSettleMs = 300;

vector3d turnedAboutVertical(const vector3d& v, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    return vector3d(v.X * c - v.Y * s, v.X * s + v.Y * c, v.Z);
}

} // namespace

void Character::setMoveInput(float angle, float amount) {
    if ((m_stateFlags2 & kState2KeepSecondaryInput) || (m_stateFlags & kStateBlocked)) return;
    if (m_inCover) {
        if (isInCoverStance()) coverMove(angle, amount);
        return;
    }
    // Stopping: the moving bits go, the body faces the way it looks, and a sprint ends.
    auto stop = [this] {
        m_stateFlags &= ~kMovingBits;
        if (m_weaponUseTime == 0) m_faceTowards = true;
        stopSprint();
    };
    if (m_isAiming || m_isShooting || m_fallState != 0) {
        if (amount == 0.0f) stop();
        return;
    }
    const CharacterAnimator& animator = m_animator;
    const AnimationChannel& whole = animator.m_channel[0];
    const AnimationManager* manager = AnimationManager::GetInstance();
    if (manager->isFullBodyKind(whole.description) && animator.isPlayingOn(Anim::Pose, true) &&
        m_meleeAttack != -1 && !m_meleeDone)
        return;
    if (animator.isPlayingOn(Anim::Melee, true) && !animator.hasFinished(true)) return;

    m_property42 = false;
    m_meleeActive = false;
    m_meleeCombo = 0;
    m_meleeHitCount = -1;
    m_meleeQueued = -1;

    if (amount == 0.0f) {
        m_controlPushed = false;
        stop();
        // The heading stays; the locomotion comes to its stand (a run that went on after the
        // stick was let go would carry the character on by its root motion).
        setMoveAnimation(amount, m_faceTowards);
        return;
    }
    const bool ahead = std::fabs(angle) < kPi / 2.0f;
    if (!(m_stateFlags & kStateMoving) && m_weaponUseTime != 0) m_faceTowards = ahead;
    m_stateFlags |= kStateMoving;

    bool turn = true;
    const Weapon* weapon = getCurrentWeapon();
    if (isTargetLocked() && !isUnderWater() && weapon && !weapon->IsMelee()) {
        StrafeRecord& r = m_strafe;
        const bool negative = angle < 0.0f;
        if (r.amount < 0.0f) r = StrafeRecord{amount, ahead, negative, m_faceTowards};
        if (amount < r.amount || amount > r.amount + kStrafeRise) {
            // A stick that moves on keeps the body as it was, flipping it once when the stick
            // crossed to the other half.
            if ((ahead != r.forward || negative != r.negative) && m_faceTowards == r.reversed)
                m_faceTowards = !m_faceTowards;
            r.amount = amount;
            turn = false;
        } else {
            r = StrafeRecord{amount, ahead, negative, m_faceTowards};
        }
    }
    if (turn) {
        // Relative to the camera: 0 faces away from it. The reference is the camera's as it was
        // when the stick started or changed (or the camera settled after a switch), not as it
        // is now: the camera swings round behind a character running sideways, and following
        // it every frame would run the character in a circle.
        if (!m_controlPushed || angle != m_controlAngle || m_refreshControlReference ||
            (m_controlReference.X == 0.0f && m_controlReference.Y == 0.0f))
            takeControlReference();
        m_controlPushed = true;
        m_controlAngle = angle;
        if (m_controlReference.X != 0.0f || m_controlReference.Y != 0.0f)
            setHeadingFromDirection(turnedAboutVertical(m_controlReference, m_faceTowards ? angle : angle + kPi));
    }
    setMoveAnimation(amount, m_faceTowards);
}

void Character::takeControlReference() {
    m_refreshControlReference = false;
    const vector3d at = GetPosition();
    const vector3d eye = CameraManager::GetInstance()->GetPosition();
    vector3d d(at.X - eye.X, at.Y - eye.Y, 0.0f);
    const float length = d.getLength();
    // A camera straight above keeps the reference it gave before.
    if (length > 0.0f) m_controlReference = d * (1.0f / length);
}

void Character::coverMove(float angle, float amount) {
    if (!isInCoverStance() || m_scriptControl2) return;
    const CharacterAnimator& animator = m_animator;
    if (animator.isPlaying(Anim::Shoot)) return;
    // A shot settles before the character moves on.
    const uint32_t now = Application::GetDeviceTimeMs();
    if (int32_t(now - m_fireHoldTime) < int32_t(kFireSettleMs)) return;
    if (animator.isPlayingOn(Anim::Reload, true) && !animator.hasFinished(true)) return;

    constexpr int32_t kFade = AnimationChannel::kDefaultBlendTime;
    const int32_t idle = m_coverLeft ? Anim::IdleLeft : Anim::IdleRight;
    if (animator.isPlaying(Anim::Aim)) {
        m_coverFound = true;
        setAnimation(idle, 1.0f, kFade, &Character::onAnimationEnd);
    }
    if (amount >= kReleaseAmount) {
        const float along = turnedAboutVertical(m_coverReferenceView, angle - kPi).dotProduct(m_coverReferenceNormal);
        if (along > kReleaseCos || along < -kReleaseCos) {
            if (IsPlayer(this)) releaseCover();
            return;
        }
    }
    if (amount > 0.0f) {
        if (IsPlayer(this)) chooseCoverSide(angle);
        setAnimation(m_coverLeft ? Anim::WalkLeft : Anim::WalkRight, locomotionSpeed(amount), kFade,
                     &Character::onAnimationEnd);
        return;
    }
    setAnimation(m_coverLeft ? Anim::IdleLeft : Anim::IdleRight, 1.0f, kFade, &Character::onAnimationEnd);
    m_coverResetReference = true;
}
