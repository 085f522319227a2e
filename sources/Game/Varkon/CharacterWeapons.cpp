// How a character holds and uses its weapon: the aim angles towards its target and the aim pose
// of its upper body, the body turned when the aim lies behind it, the drive and jetpack blends
// of a rider, the weapon's meshes in the hands, raising and lowering it, the trigger, the shot's
// animation, the reload and the small queries the controls and the AI ask.
#include "Game/Varkon/Character.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/Camera/CameraManager.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/AnimatorTree.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"

#include "quarra/core/Matrix4.h"
#include "quarra/scene/ISceneNode.h"

#include <algorithm>
#include <cmath>

using quarra::quaternion;
using quarra::vector3d;

// Shared by all characters: the switches and rates that setJetpackBlend reads for smoothing and
// for holding an axis still.
LeanSettings Character::s_lean;
// These five keep the last blend values so that the next call can limit its step from them. They
// are static, hence shared: steer, lean and the two jetpack phases are stored only when
// isPlayerType() holds, while s_jetpackWeight is stored for whichever rider's set has the vertical
// clip.
float Character::s_driveSteer = 0.0f;
float Character::s_driveLean = 0.0f;
float Character::s_jetpackWeight = 0.0f;
float Character::s_jetpackHorizontal = 0.0f;
float Character::s_jetpackVertical = 0.0f;

namespace {

constexpr float kPi = 3.14159265f;
// An eighth of pi, 22.5 degrees: the furthest the aim tilts up or down.
constexpr float kMaxPitch = 0.3926991f;
// Largest change of steer and lean per second. In a 20 ms frame steer moves by at most 2.5 * 20 /
// 1000 = 0.05.
constexpr float kSteerRate = 2.5f;
constexpr float kLeanRate = 2.0f;
constexpr int32_t kBikeKind = 5;
constexpr int32_t kBoatKind = 6;
constexpr int32_t kBikeMetaType = 5;
constexpr int32_t kFists = 1;

// A rotation of angle radians about the unit axis.
quaternion AxisAngle(const vector3d& axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    return quaternion(axis.X * s, axis.Y * s, axis.Z * s, std::cos(angle * 0.5f));
}

// The value moved towards the wanted one by at most the step.
float Limited(float last, float wanted, float step) {
    // The step must not be negative, or the two bounds would cross. From 0.2 towards 1 with a step
    // of 0.05 the result is 0.25.
    return std::clamp(wanted, last - step, last + step);
}

// A clip id of -1 means that the character's set has nothing for this index.
bool HasClip(const Character& c, int32_t index) {
    return AnimationManager::GetInstance()->getClipId(c.m_animator.m_set, index) != -1;
}

// The upper-body shooting and stance animations play at speed 1 with the standard fade.
void Play(Character& c, int32_t index) {
    c.setAnimation(index, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
}

} // namespace

// --- aiming ----------------------------------------------------------------------------------------

quarra::ISceneNode* Character::aimNode() const {
    // Can be null, so callers fall back to the object's position or leave the pose alone.
    return m_animator.getBinding().spine1;
}

// A seat that cannot be looked up counts as closed. isSeated() has to come first, because the
// vehicle pointer is used without a check of its own.
bool Character::onOpenSeat() const {
    if (!isSeated()) return false;
    const VehicleSeat* seat = m_currentVehicle->GetSeat(m_seat);
    return seat && !seat->HasDoor();
}

// Fills m_aimAngles for applyAimPose: [0] is the pitch, [1] the yaw from the body's facing, [2] to
// [4] the horizontal aim direction and [5] to [7] the horizontal axis to its right. A character
// target is measured from spine to spine, another target from position to position, and without a
// target the camera's direction is used.
void Character::computeAimAngles() {
    vector3d d;
    const Character* target = AsCharacter(m_target);
    if (target) {
        quarra::ISceneNode* mine = aimNode();
        quarra::ISceneNode* theirs = target->aimNode();
        d = (theirs ? theirs->getAbsolutePosition() : target->GetPosition()) -
            (mine ? mine->getAbsolutePosition() : GetPosition());
    } else if (m_target) {
        d = m_target->GetPosition() - GetPosition();
    } else {
        d = CameraManager::GetInstance()->GetDirection();
    }
    const float length = d.getLength();
    // With the target exactly on the aim point, all earlier angles stay. Written this way round,
    // the test also turns away a NaN length.
    if (!(length > 0.0f)) return;
    d *= 1.0f / length;

    // Straight above or below there is no horizontal direction: the last one stays.
    vector3d dir(d.X, d.Y, 0.0f);
    const float flat = dir.getLength();
    if (flat > 0.0f) {
        dir *= 1.0f / flat;
        // The direction turned a quarter clockwise seen from +z: aiming along +y gives +x as
        // right.
        const vector3d right(dir.Y, -dir.X, 0.0f);
        m_aimAngles[2] = dir.X;
        m_aimAngles[3] = dir.Y;
        m_aimAngles[4] = dir.Z;
        m_aimAngles[5] = right.X;
        m_aimAngles[6] = right.Y;
        m_aimAngles[7] = right.Z;
    }
    // Read back from the array rather than from d, so that a vertical aim still has a heading to
    // measure pitch and yaw against.
    dir = vector3d(m_aimAngles[2], m_aimAngles[3], m_aimAngles[4]);
    const vector3d right(m_aimAngles[5], m_aimAngles[6], m_aimAngles[7]);

    // Rounding can push the dot product slightly past 1, where acos gives NaN, hence the clamp.
    // acos also loses the sign, which d.Z restores. A target 10 ahead and 10 above gives 0.785,
    // cut to 0.3927.
    float pitch = std::acos(std::clamp(d.dotProduct(dir), -1.0f, 1.0f));
    if (d.Z < 0.0f) pitch = -pitch;
    m_aimAngles[0] = std::clamp(pitch, -kMaxPitch, kMaxPitch);
    const vector3d facing = GetNegYAxis();
    float yaw = std::acos(std::clamp(facing.dotProduct(dir), -1.0f, 1.0f));
    // The sign comes from the side on which the facing lies of the aim. Facing +y and aiming at
    // +x, right is -y, the product is -1 and the yaw stays positive; aiming at -x makes it
    // negative.
    if (facing.dotProduct(right) >= 0.0f) yaw = -yaw;
    m_aimAngles[1] = yaw;

    // Up to a quarter turn to either side is left to the upper body. Beyond that the whole body is
    // turned below.
    if (std::fabs(yaw) <= kPi / 2.0f) {
        m_aimOverride = false;
        return;
    }
    m_aimOverride = true;
    // Turning the body round while it moves would reverse its steps, so forward and backward trade
    // places in both m_faceTowards and the state flags.
    if (m_stateFlags & kStateMoving) {
        const bool wasForward = m_faceTowards;
        m_faceTowards = !m_faceTowards;
        // The next move animation cuts over at once, and the one after blends as usual again.
        m_animator.m_defaultBlend = 1;
        m_animator.m_resetBlendTime = 1;
        // Trades one flag for its opposite and tells whether it was set, so the run pair is tried
        // only when the walk pair did not apply.
        const auto move = [this](uint32_t from, uint32_t to) {
            if (!(m_stateFlags & from)) return false;
            m_stateFlags = (m_stateFlags & ~from) | to;
            return true;
        };
        if (wasForward) {
            if (!move(kStateWalkForward, kStateWalkBackward)) move(kStateRunForward, kStateRunBackward);
        } else {
            if (!move(kStateWalkBackward, kStateWalkForward)) move(kStateRunBackward, kStateRunForward);
        }
    }
    // A pending look-at suppresses the half turn, but not the flag changes above. On an open seat
    // the turn starts from the node's relative rotation, elsewhere from its absolute one.
    // m_aimAngles[1] keeps the yaw measured before the turn.
    if (!m_lookAtPending) turnBody(kPi, !onOpenSeat());
}

// Applies the same turn about z to the scene node and to the skeleton's root bone, skipping
// whichever is missing. The choice of absolute or relative concerns the scene node alone; the bone
// is always read relative to its parent.
void Character::turnBody(float angle, bool fromAbsolute) {
    const quaternion turn = AxisAngle(vector3d(0, 0, 1), angle);
    if (sceneNode) {
        quaternion q;
        if (fromAbsolute)
            q.fromMatrix(sceneNode->getAbsoluteTransformation());
        else
            q.fromMatrix(sceneNode->getRelativeTransformation());
        q = turn * q;
        // Normalised because a rotation read from a matrix and then multiplied can drift from unit
        // length.
        sceneNode->setRotation(q.normalize());
    }
    if (quarra::ISceneNode* root = m_animator.getBinding().rootBone) {
        quaternion q;
        q.fromMatrix(root->getRelativeTransformation());
        q = turn * q;
        root->setRotation(q.normalize());
    }
}

void Character::applyAimPose() {
    quarra::ISceneNode* node = aimNode();
    if (!node) return;
    const vector3d right(m_aimAngles[5], m_aimAngles[6], m_aimAngles[7]);
    // Needs the angles and the right axis from computeAimAngles.
    quaternion aim = AxisAngle(vector3d(0, 0, 1), m_aimAngles[1]) * AxisAngle(right, m_aimAngles[0]);
    // Without the override the aim is combined with the bone's present rotation, so a second call
    // before the animation rewrites the bone would add the angles again.
    if (!m_animator.m_aimPoseOverride) aim = aim * node->getRotation();
    node->setRotation(aim);
}

// --- rider blends ------------------------------------------------------------------------------------

void Character::setDriveBlend(float steer, float lean) {
    // The limiting comes before the early returns, so the stored values keep following the input
    // even while no blend is shown. Other characters get their steer and lean unsmoothed.
    if (isPlayerType()) {
        const float dt = float(m_frameMs);
        steer = Limited(s_driveSteer, steer, kSteerRate * dt / 1000.0f);
        lean = Limited(s_driveLean, lean, kLeanRate * dt / 1000.0f);
        s_driveSteer = steer;
        s_driveLean = lean;
    }
    // With a target, or while one of these animations plays, the lean blend must not replace the
    // pose.
    if (!m_currentVehicle || m_target) return;
    const CharacterAnimator& a = m_animator;
    if (a.isPlaying(Anim::VehicleDriverAim) || a.isPlaying(Anim::VehicleRightPassengerAim) ||
        a.isPlaying(Anim::VehicleReverse))
        return;
    const int32_t kind = m_currentVehicle->GetKind();
    const bool bike = kind == kBikeKind || kind == kBoatKind || m_currentVehicle->metaTypeIndex == kBikeMetaType;
    const AnimationManager* manager = AnimationManager::GetInstance();
    const auto clip = [&](int32_t index) { return manager->getClipId(m_animator.m_set, index); };
    int32_t clips[5];
    // The order is fixed: neutral, left, right, back, forward. Bikes and boats by kind use all
    // five with lean; the bike meta type loads the same five but holds lean at 0.
    if (bike) {
        clips[0] = clip(Anim::VehicleMovingIdle);
        clips[1] = clip(Anim::VehicleTurnLeft);
        clips[2] = clip(Anim::VehicleTurnRight);
        clips[3] = clip(Anim::VehicleLeanBack);
        clips[4] = clip(Anim::VehicleLeanForward);
        if (m_currentVehicle->metaTypeIndex == kBikeMetaType) lean = 0.0f;
    } else {
        clips[0] = clip(Anim::VehicleDriver);
        clips[1] = clip(Anim::VehicleTurnLeft);
        clips[2] = clip(Anim::VehicleTurnRight);
        // Fillers, not looked up. The check below covers only the first three clips here, and lean
        // is 0.
        clips[3] = 0;
        clips[4] = 0;
        lean = 0.0f;
    }
    // One missing clip drops the whole blend, and lastLeanBlend keeps its earlier contents.
    for (int32_t i = 0; i < (bike ? 5 : 3); ++i)
        if (clips[i] == -1) return;
    if (AnimatorTree* tree = m_animator.getBinding().tree)
        tree->setLeanBlend(clips[0], clips[1], clips[2], clips[3], clips[4], steer, lean);
    // Recorded even when there is no animator tree to receive the blend.
    for (int32_t i = 0; i < 5; ++i) lastLeanBlend.clips[i] = clips[i];
    lastLeanBlend.steer = steer;
    lastLeanBlend.lean = lean;
}

// Blends two still clips, one per axis: x and y choose the pose inside each clip, and weight
// shares them out, with 1 for horizontal alone and 0 for vertical alone.
void Character::setJetpackBlend(float x, float y, float weight) {
    if (m_animator.isPlaying(Anim::VehicleDriverAim)) return;
    Play(*this, Anim::JetpackHorizontal);
    const int32_t horizontal = m_animator.getClip(Anim::JetpackHorizontal);
    const int32_t vertical = m_animator.getClip(Anim::JetpackVertical);
    const AnimationManager* manager = AnimationManager::GetInstance();
    m_animator.setTrackClips(manager->getDescription(horizontal).clip, manager->getDescription(vertical).clip);
    // The tracks stand still because the phases set at the end pick the pose; running playback
    // would move them away from it.
    m_animator.setTrackSpeeds(0.0f, 0.0f);
    const float dt = float(m_frameMs);
    // Without a vertical clip the horizontal one takes the full weight, and s_jetpackWeight is
    // left as it was.
    if (!HasClip(*this, Anim::JetpackVertical)) {
        m_animator.setLeanWeights(1.0f, 0.0f);
        lastJetpackWeights[0] = 1.0f;
        lastJetpackWeights[1] = 0.0f;
    } else {
        float w = weight;
        if (s_lean.smoothWeights) w = Limited(s_jetpackWeight, w, s_lean.maxWeightsRate * dt / 1000.0f);
        // The switches come after the smoothing and override it. With both axes off the second one
        // wins and w is 1.
        if (!s_lean.updateHorizontal) w = 0.0f;
        if (!s_lean.updateVertical) w = 1.0f;
        s_jetpackWeight = w;
        m_animator.setLeanWeights(w, 1.0f - w);
        lastJetpackWeights[0] = w;
        lastJetpackWeights[1] = 1.0f - w;
    }
    // Maps the input to a clip phase with the direction reversed: 1 gives 0, 0 gives 0.5 and -1
    // gives 1.
    float h = (1.0f - x) / 2.0f;
    float v = (1.0f - y) / 2.0f;
    if (isPlayerType()) {
        if (s_lean.smoothHorizontal) h = Limited(s_jetpackHorizontal, h, s_lean.maxHorizontalRate * dt / 1000.0f);
        if (s_lean.smoothVertical) v = Limited(s_jetpackVertical, v, s_lean.maxVerticalRate * dt / 1000.0f);
        s_jetpackHorizontal = h;
        s_jetpackVertical = v;
    }
    // An axis that is switched off rests at 0.5, the pose for an input of 0, while its smoothed
    // value is still tracked above.
    lastJetpackPhases[0] = s_lean.updateHorizontal ? h : 0.5f;
    lastJetpackPhases[1] = s_lean.updateVertical ? v : 0.5f;
    m_animator.setTrackPhases(lastJetpackPhases[0], lastJetpackPhases[1]);
}

// --- the weapon in hand --------------------------------------------------------------------------------

void Character::attachWeaponMesh(quarra::ISceneNode* hand, quarra::ISceneNode* mesh) {
    // The hand is emptied first, so it holds one weapon mesh at a time, and the mesh leaves its
    // old parent before it gets a new one. Its local transform is then reset, or an offset from
    // its former place would carry over into the hand.
    if (!hand || !mesh) return;
    hand->removeAll();
    mesh->remove();
    hand->addChild(mesh);
    mesh->setPosition(vector3d());
    mesh->setRotation(quaternion());
    mesh->setScale(vector3d(1, 1, 1));
    mesh->setVisible(true);
    hand->setVisible(true);
}

// Puts the weapon in the hands, applies its animation set and, when playStance is set and the
// character's state allows, takes up a matching pose. A null or excluded weapon changes nothing.
void Character::equipWeapon(Weapon* weapon, bool playStance, bool clearUse) {
    if (!weapon || weapon->IsExcludedFromArsenal()) return;
    RecordStandInCall("Character::equipWeapon " + name + " " + (playStance ? "1 " : "0 ") + (clearUse ? "1" : "0"));
    // Fists have no mesh to attach, so the hand nodes are left untouched.
    if (weapon->GetWeaponId() != kFists) {
        quarra::ISceneNode* main = weapon->sceneNode.get();
        quarra::ISceneNode* second = weapon->IsTwoHanded() ? weapon->secondModel.get() : nullptr;
        quarra::ISceneNode* mainHand = m_rightHandNode;
        quarra::ISceneNode* secondHand = m_leftHandNode;
        // In seat 0 of a vehicle that is no bike, boat or jetpack, the hands trade places and the
        // main mesh goes to the left hand node.
        if (isSeated() && m_seat == 0) {
            const int32_t kind = m_currentVehicle->GetKind();
            const bool rider = m_currentVehicle->metaTypeIndex == kBikeMetaType || kind == kBikeKind ||
                               kind == kBoatKind ||
                               GameObjectManager::GetInstance()->IsJetpackType(m_currentVehicle->metaTypeIndex);
            if (!rider) std::swap(mainHand, secondHand);
        }
        attachWeaponMesh(mainHand, main);
        if (second) attachWeaponMesh(secondHand, second);
    }
    AnimationManager::GetInstance()->applyWeaponSet(animationOwner(), weapon);
    m_weaponEquipped = true;
    // Must come before the cover test below: with the time cleared, a character in cover settles
    // through coverMove instead of playing its aim stance.
    if (clearUse) m_weaponUseTime = 0;
    // From here on only the pose is at stake; the weapon is already in hand and counts as
    // equipped.
    if (!playStance || IsDead() || m_fallState != 0 || m_isFallingDown || m_isGettingUp || m_isLyingDown ||
        m_isBusted || s_playerArrested)
        return;
    if (isInCoverStance()) {
        if (m_weaponUseTime == 0) {
            coverMove(0.0f, 0.0f);
        } else {
            const int32_t stance = shootingLayerAnimation();
            if (HasClip(*this, stance)) {
                remapAnimation(Anim::Aim, stance);
                Play(*this, Anim::Aim);
            }
        }
        return;
    }
    // Still marked as in cover but no longer in its stance, so the cover is given up before a
    // normal stance is taken.
    if (m_inCover) leaveCover(true);
    if (isSeated() && !onOpenSeat()) return;
    if ((m_stateFlags & kStateBlocked) || (m_stateFlags2 & 0x3)) return;
    returnToStance();
    // The mask is 0x780000, bits 19 to 22; the standing animation is set only when none of them
    // is.
    if (!(m_stateFlags & (0x78u << 16))) setMoveAnimation(0.0f, m_faceTowards);
    if (m_weaponUseTime != 0) lowerWeapon(1);
}

// Ends aiming and firing. A busy character only has its upper body stopped, since an idle
// animation would break into what it is doing; a free one goes to its seat or idle pose. A nonzero
// clear also forgets when the weapon was last used.
void Character::lowerWeapon(int32_t clear) {
    const AnimationManager* manager = AnimationManager::GetInstance();
    const CharacterAnimator& a = m_animator;
    const bool reloading = a.isPlayingUpper(Anim::Reload);
    const bool busy = !manager->isFullBodyKind(a.m_channel[0].description) || reloading ||
                      (m_stateFlags & kStateMoving) || IsDead() || m_fallState != 0 || m_isFallingDown ||
                      m_isGettingUp || m_isLyingDown || m_isBusted || s_playerArrested || m_inCover ||
                      (m_stateFlags & kStateBlocked) || (m_stateFlags2 & kState2KeepSecondaryInput) ||
                      a.isPlayingOn(Anim::Land01, true);
    if (busy) {
        // A reload on the upper body is allowed to play on.
        if (!reloading) stopUpperBody(AnimationChannel::kDefaultBlendTime);
    } else if (isSeated() && !onOpenSeat()) {
        Play(*this, m_seat != 0 ? Anim::VehiclePassenger : Anim::VehicleDriver);
    } else {
        Play(*this, isUnderWater() ? Anim::SwimIdle : Anim::Idle);
        const int32_t idle = manager->getClip(m_animator.m_set, Anim::Idle);
        // An idle clip that is not a full-body one gets Idle_Sub played as well.
        if (!manager->isFullBodyKind(idle)) Play(*this, Anim::Idle_Sub);
    }
    returnToStance();
    // Done on both paths, so that no half-finished burst carries over to the next time the weapon
    // is raised.
    m_coverShotsLeft = m_burstTimer = m_burstLength = m_burstWait = 0;
    m_property60 = false;
    m_meleeDone = false;
    if (clear) m_weaponUseTime = 0;
    if (Weapon* weapon = getCurrentWeapon()) weapon->StopFireSound(GetPosition(), this);
    if (!m_emitter.IsEmpty()) SoundManager::GetInstance()->stopEmitter(m_emitter, 0.0f);
}

void Character::raiseWeapon() {
    const CharacterAnimator& a = m_animator;
    const bool coverStance = isInCoverStance();
    // An unfinished reload or melee blow is not cut short by the stance.
    if (a.isPlayingOn(Anim::Reload, coverStance) && !a.hasFinished(coverStance)) return;
    if (a.isPlayingOn(Anim::Melee, true) && !a.hasFinished(true)) return;
    Weapon* weapon = getCurrentWeapon();
    // In a seat, or on the way into or out of one, the weapon manager decides; on foot the state
    // flags do.
    if (isSeated() || m_inSeatTransition) {
        if (!WeaponManager::CanUseWeapon(this, weapon)) return;
    } else if ((m_stateFlags2 & kState2KeepSecondaryInput) || (m_stateFlags & kStateBlocked)) {
        return;
    }
    int32_t stance;
    // A gun with a melee attack counts as melee only within attack range, while a pure melee
    // weapon always does.
    const bool melee = weapon && (weapon->IsMelee() || (weapon->HasMeleeAttack() && inAttackRange(nullptr)));
    if (!m_inCover && !isSeated() && melee && !(isPlayerType() && s_weaponSwapDuringMelee))
        stance = Anim::Pose;
    else
        stance = shootingLayerAnimation();
    // An index of 0 or below stands for no stance.
    if (stance > 0 && HasClip(*this, stance)) Play(*this, stance);
}

// A fall rules everything out. Otherwise a seated character is always free, and one on foot only
// while it is neither under water, aiming nor shooting.
bool Character::isFreeToAct() const {
    if (m_fallState != 0) return false;
    if (!isUnderWater() && !isAimingWeapon() && !m_isShooting) return true;
    return isSeated();
}

void Character::pressTrigger() {
    // A running melee animation lets the trigger through although the character is not free.
    if (!isFreeToAct() && !m_animator.isPlaying(Anim::Melee)) return;
    Weapon* weapon = getCurrentWeapon();
    if (isPlayerType() && weapon && weapon->IsSniperRifle() && !isAimingWeapon()) {
        // The sniper rifle aims before it fires: the press stores a point along the camera's
        // direction, asks for the aim and gives up cover.
        m_shotTarget = GetPosition() + CameraManager::GetInstance()->GetDirection();
        m_aimRequested = true;
        if (isInCoverStance()) m_wantFlags &= ~uint32_t(kWantCover);
    } else if (isAimingWeapon() || !sceneNode || !sceneNode->isVisible()) {
        // Fires at once when already aiming or when no visible body could show the aim. On foot,
        // isFreeToAct has already turned away an aiming character unless Anim::Melee is playing.
        fireWeapon(weapon);
    } else if (isSeated() && m_currentVehicle->m_mountedWeapon) {
        // The vehicle's gun fires whatever the hands hold; fireWeapon takes it in their place.
        fireWeapon(weapon);
    } else if (m_inCover && isInCoverStance()) {
        // With an empty clip the character stays in cover.
        if (weapon && weapon->clip > 0) {
            m_wantFlags &= ~uint32_t(kWantCover);
            m_aimRequested = true;
        }
    } else if (isSeated()) {
        if (onOpenSeat() && m_fireHeld)
            m_aimRequested = true;
        else if (m_animator.isPlaying(Anim::VehicleDriverAim) || m_animator.isPlaying(Anim::VehicleRightPassengerAim))
            m_aimRequested = true;
        else
            Play(*this, shootingLayerAnimation());
    } else if (m_fireHeld) {
        m_aimRequested = true;
    }
    // Stamped even when no branch fired or asked for an aim; only the early return above leaves
    // the time alone.
    m_weaponUseTime = Application::GetDeviceTimeMs();
}

void Character::playShootAnimation() {
    if (!isFreeToAct() && !m_animator.isPlaying(Anim::Melee)) return;
    // In cover the shot uses ThrowIdle, and the layer beneath holds the idle pose of the side the
    // character leans to.
    if (m_inCover && isInCoverStance()) {
        remapAnimation(Anim::Shoot, Anim::ThrowIdle);
        Play(*this, Anim::Shoot);
        m_animEndAction = Anim::Shoot;
        setLayerAnimation(m_coverLeft ? Anim::IdleLeft : Anim::IdleRight, 1.0f, AnimationChannel::kDefaultBlendTime,
                          &Character::onAnimationEnd);
        return;
    }
    int32_t shot;
    // The first match wins, so backward flags are tested before forward ones. Moving with none of
    // the four set falls back to Throw, as does a set without the chosen clip.
    if (isSeated() && !onOpenSeat()) {
        shot = m_seat == 0 ? Anim::VehicleDriverAim : Anim::VehicleRightPassengerAim;
    } else if (!(m_stateFlags & kStateMoving)) {
        shot = Anim::ShootIdle;
    } else if (m_stateFlags & kStateRunBackward) {
        shot = Anim::ShootBackRun;
    } else if (m_stateFlags & kStateWalkBackward) {
        shot = Anim::ShootBackWalk;
    } else if (m_stateFlags & kStateWalkForward) {
        shot = Anim::ShootWalk;
    } else if (m_stateFlags & kStateRunForward) {
        shot = Anim::ShootRun;
    } else {
        Play(*this, Anim::Throw);
        return;
    }
    if (!HasClip(*this, shot)) {
        Play(*this, Anim::Throw);
        return;
    }
    // Anim::Shoot is a slot: it has to be pointed at the chosen clip before it is played, and
    // m_animEndAction names the slot, not the clip.
    remapAnimation(Anim::Shoot, shot);
    Play(*this, Anim::Shoot);
    m_animEndAction = Anim::Shoot;
    setLayerAnimation(Anim::Throw, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
}

void Character::reload() {
    const CharacterAnimator& a = m_animator;
    if (a.isPlayingOn(Anim::Reload, true) || a.isPlayingUpper(Anim::Shoot) || a.isPlayingUpper(Anim::Throw) ||
        isUnderWater())
        return;
    Weapon* weapon = getCurrentWeapon();
    if (isSeated() && weapon) {
        const uint32_t now = Application::GetDeviceTimeMs();
        // Zero means that no seated reload is running. With a reloadTime of 2000, a first call at
        // 10000 starts the wait and goes on below; a call at 12000 fills the clip, provided the
        // checks at the top let it pass. The unsigned difference survives a wrap of the clock.
        if (m_passengerReloadStart == 0) m_passengerReloadStart = now;
        if (now - m_passengerReloadStart >= weapon->reloadTime) {
            m_passengerReloadStart = 0;
            weapon->Reload(m_weapons);
            return;
        }
    }
    const bool player = isPlayerType();
    if (isInCoverStance()) {
        // In cover the idle and sideways walking animations may be interrupted, others have to
        // finish. A player with a sniper rifle is let through regardless.
        const bool free = a.isPlayingOn(Anim::IdleRight, true) || a.isPlayingOn(Anim::IdleLeft, true) ||
                          a.isPlayingOn(Anim::Reload, true) || a.isPlayingOn(Anim::WalkLeft, true) ||
                          a.isPlayingOn(Anim::WalkRight, true) || a.hasFinished(true);
        if (!free && !(player && weapon && weapon->IsSniperRifle())) return;
    } else if (!a.hasFinished(false)) {
        return;
    }
    // An aiming player first goes back to the default controls; this call starts no reload.
    if (player && isAimingWeapon()) {
        m_aimZoom = true;
        m_shotTarget = GetPosition() + CameraManager::GetInstance()->GetDirection();
        CControlManager::GetInstance()->SwitchToDefault(true);
        return;
    }
    if (!HasClip(*this, Anim::Reload)) return;
    m_coverFound = true;
    // Here only the animation and the sound start; the clip is filled directly in the seated
    // branch alone.
    playAnimation(Anim::Reload, m_recordValues[3], 0, &Character::onAnimationEnd);
    if (weapon) weapon->PlayReloadSound(this);
}

bool Character::isClipFull() const {
    const Weapon* weapon = getCurrentWeapon();
    // Having no weapon counts as not full.
    return weapon && weapon->IsClipFull();
}

bool Character::canMeleeWithWeapon(LevelObject* target) const {
    if (m_inCover || isSeated()) return false;
    const Weapon* weapon = getCurrentWeapon();
    if (!weapon) return false;
    if (weapon->IsMelee()) return true;
    // Only a gun's secondary blow depends on the distance to the target; a pure melee weapon has
    // returned true above.
    return weapon->HasMeleeAttack() && inAttackRange(target);
}
