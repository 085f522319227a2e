// A character's frame: its steps in their fixed order, and the orders it carries out (the
// sprint's stamina, turning to a point, looking at one, the return to the stance, the random
// idle, firing) and the seat test for shooting.
#include "Game/Varkon/Character.h"

#include "Core/Application.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Combat/AiSwitch.h"
#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/ControlHandlers/AimingNotice.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/PhysicAttributes.h"

#include "kzf/debugger/Profiler.h"
#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"

#include "quarra/core/Matrix4.h"
#include "quarra/scene/ISceneNode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using quarra::ISceneNode;
using quarra::quaternion;
using quarra::vector3d;

namespace {

// Multiplying by it turns degrees into radians; angleBetweenDegrees divides by it to go the other
// way.
constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// The rotation about the vertical axis by the angle (radians).
quaternion yawRotation(float radians) {
    quaternion q;
    q.fromEulerRadians(0.0f, 0.0f, radians);
    return q;
}

} // namespace

// Books the stamina the sprint has used. During a sprint m_sprintStamina keeps its starting value
// and the use is worked out from the start time, so a sprint ended without this step would cost
// nothing. With a duration of 10000 ms, stopping after 4000 ms takes 1.0 down to 0.6.
void Character::stopSprint() {
    if (!m_isSprinting) return;
    const uint32_t now = Application::GetDeviceTimeMs();
    // A stop time already set is kept. It is the moment from which updateSprintStamina counts the
    // rest.
    if (m_sprintStop == 0) m_sprintStop = now;
    // A duration of 0 counts as fully used, which also avoids the division by zero.
    const float used = m_sprintDuration ? float(now - m_sprintStart) / float(m_sprintDuration) : 1.0f;
    m_sprintStamina = std::max(0.0f, m_sprintStamina - used);
    m_isSprinting = false;
    m_sprintBlocked = false;
}

void Character::updateSprintStamina() {
    if (!m_isSprinting && !m_sprintExhausted && m_sprintStamina >= 1.0f) return;
    const uint32_t now = Application::GetDeviceTimeMs();
    if (!m_isSprinting) {
        // The stored stamina stays until the rest has filled it.
        const float rested = m_sprintRecovery ? float(now - m_sprintStop) / float(m_sprintRecovery) : 1.0f;
        // Recovery is all or nothing: 0.6 in store with a recovery time of 5000 ms becomes 1.0
        // once 2000 ms have passed, and reads 0.6 until then.
        if (m_sprintStamina + rested >= 1.0f) {
            m_sprintStamina = 1.0f;
            m_sprintExhausted = false;
        }
        return;
    }
    const float used = m_sprintDuration ? float(now - m_sprintStart) / float(m_sprintDuration) : 1.0f;
    if (m_sprintStamina - used > 0.0f) return;
    // The player sprints on with no stamina left while rage lasts. Nothing is written here, so the
    // first frame after the rage ends falls through to the exhaustion below.
    if (IsPlayer(this) && rageTimeLeft() > 0) return;
    m_sprintStamina = 0.0f;
    m_sprintExhausted = true;
    m_isSprinting = false;
    if (m_sprintStop == 0) m_sprintStop = now;
}

// Turns one step of the given degrees per call, so the caller repeats it until it returns true.
// The point is used as a direction, not a position, and must have unit length for the -0.99 to
// mean what it does: the forward axis within about 8 degrees of pointing directly away from it.
bool Character::turnTowards(const vector3d& point, float degrees) {
    ISceneNode* node = sceneNode.get();
    if (!node) return false;
    const float side = GetNegXAxis().dotProduct(point) > 0.0f ? 1.0f : -1.0f;
    node->setRotation(node->getRotation() * yawRotation(side * degrees * kDegToRad));
    node->updateAbsoluteTransformation(0);
    return GetNegYAxis().dotProduct(point) < -0.99f;
}

// Ends a pending turn. With faceAway the body takes in one step the heading turnTowards would have
// reached gradually; without it the body stays as it is.
void Character::cancelTurn(bool faceAway) {
    ISceneNode* node = sceneNode.get();
    if (faceAway && node) {
        // The forward axis (negative local y) against the point's direction.
        const vector3d d = m_turnToPoint;
        // A direction with no horizontal part has no heading. Without this test atan2 would yield
        // 0 and swing the body round to yaw 0.
        if (d.X != 0.0f || d.Y != 0.0f) {
            node->setRotation(yawRotation(std::atan2(-d.X, d.Y)));
            node->updateAbsoluteTransformation(0);
        }
    }
    m_turnToPending = false;
    m_turnToPoint = vector3d(0.0f, 0.0f, 0.0f);
}

// Only records the wish; Update turns the body later in the frame step. While the character aims
// or shoots the call is ignored and an earlier pending point stays.
void Character::lookAt(const vector3d& point) {
    if (m_isAiming || m_isShooting) return;
    m_lookAtPoint = point;
    m_lookAtPending = true;
}

bool Character::canShootFromSeat() const {
    if (!m_currentVehicle || !(m_stateFlags & kStateSeated)) return false;
    const VehicleSeat* seat = m_currentVehicle->GetSeat(m_seat);
    return seat && seat->shootAllowed;
}

void Character::raiseSceneNode(float height) {
    ISceneNode* node = sceneNode.get();
    if (!node) return;
    // The height is added in world space, so the node rises vertically even under a tilted parent.
    const vector3d raised = node->getAbsolutePosition() + vector3d(0.0f, 0.0f, height);
    // The relative position that puts the node there under its parent.
    quarra::matrix4 inverse;
    ISceneNode* parent = node->getParent();
    // With no parent, or one whose transformation cannot be inverted, the world position is set as
    // the relative one.
    if (parent && parent->getAbsoluteTransformation().getInverse(inverse))
        node->setPosition(inverse.transformVect(raised));
    else
        node->setPosition(raised);
    node->updateAbsoluteTransformation(0);
}

// --- the frame ----------------------------------------------------------------------------------

namespace {

constexpr int32_t kFireKind = 6;
constexpr int32_t kSinkingKind = 7;
constexpr uint32_t kBurnMs = 3000;
constexpr uint32_t kLyingMs = 2000;
constexpr uint32_t kLowerWeaponMs = 1500;
constexpr float kSinkingHeight = 200.0f;
// Update fires a weapon with this id again on each frame while fire is held, apart from any aim
// request.
constexpr int32_t kRepeatingWeapon = 32;
constexpr int32_t kBareHands = 1;
constexpr int32_t kOutOfAmmo = 13;
// Compared with the vehicle's GetKind. It shares its number with kFireKind, which is a kind of
// damage, so the two constants are not interchangeable.
constexpr int32_t kBoatKind = 6;
constexpr float kHullAground = -250.0f;

// The falls and landings whose clips keep the fall state alive.
constexpr int32_t kFallClips[] = {Anim::Fall,     Anim::Land01,           Anim::Land02,           Anim::JumpRun,
                                  Anim::JumpWalk, Anim::JumpRunLand,      Anim::JumpRunGrabPart1, Anim::JumpRunGrabPart2,
                                  Anim::JumpRunGrabClimb, Anim::VehicleEject};

// The unit vector from `from` to `to`, false for a zero direction.
bool directionTo(const vector3d& from, const vector3d& to, vector3d& out) {
    out = to - from;
    const float length = out.getLength();
    // Written as a negated comparison so that a length that is not a number is refused too. On
    // false, out holds the raw difference and must not be used as a direction.
    if (!(length > 1e-6f)) return false;
    out = out * (1.0f / length);
    return true;
}

// The horizontal unit direction from `from` to `to`, false when they stand one over the other.
bool flatDirectionTo(const vector3d& from, const vector3d& to, vector3d& out) {
    return directionTo(vector3d(from.X, from.Y, 0.0f), vector3d(to.X, to.Y, 0.0f), out);
}

// The angle between two unit vectors in degrees; a dot a rounding step past 1 stays defined.
float angleBetweenDegrees(const vector3d& a, const vector3d& b) {
    return std::acos(std::clamp(a.dotProduct(b), -1.0f, 1.0f)) / kDegToRad;
}

} // namespace

float Character::Update() {
    const Application* app = Application::GetInstance();
    Update(app ? app->GetFrameTime() : 0);
    return 0.0f;
}

// Runs one frame in an order the steps depend on: health and falls, vehicle and weapon, aiming,
// then the base update and the AI, then the animation requests, the animation itself and physics,
// and last the body's facing and the state refresh. Moving a step can make it work on values from
// the frame before.
void Character::Update(int32_t dt) {
    kzf::ProfileScope scope("UpdateCharacter");
    m_frameMs = dt;
    const uint32_t now = Application::GetDeviceTimeMs();
    CharacterAnimator& animator = m_animator;

    if (m_killTimer > 0) {
        m_killTimer -= dt;
        // Health drops to -1 ahead of the death check, so the character starts dying in this same
        // frame. A timer at 10 with a dt of 16 ends at -6 and, no longer positive, is not counted
        // again.
        if (m_killTimer <= 0) m_health = -1;
    }
    ReleaseEffectNodes();

    // Death: once, unless the character already lies in its fall (a fall clip alone, with no
    // effect on the body).
    const Behavior* die = BehaviorManager::dieBehavior;
    // Both the state flags and the running behaviour are checked, so that death is not started
    // anew on later frames while health stays below 1.
    if (m_health < 1 && !(m_stateFlags & (kStateDying | kStateDead)) && m_behavior && die &&
        m_behavior->GetBehavior() != die) {
        const int32_t whole = animator.m_channel[0].logical;
        const bool lying = (whole == Anim::FallDown || whole == Anim::Flinch) &&
                           animator.m_queued[1].clip == AnimationChannel::kNoClip && !m_effects[kFxBody].node &&
                           !m_effects[kFxExplosionBlood].node;
        if (!lying) m_behavior->SetBehavior(die);
    }

    // Out of cover, the body stands full height again.
    if (!m_inCover && isInCoverStance()) {
        m_coverStance = 0;
        setBodyHeight(kBodyHeight);
    }

    const bool underWater = isUnderWater();
    // Water ends a fall, a rise or a lying spell at once. The pending end action is cleared as
    // well, since the animation it belonged to no longer decides what comes next. The fall state
    // set here lasts until the clip check further down finds none of kFallClips playing.
    if (underWater && (m_isFallingDown || m_isGettingUp || m_isLyingDown)) {
        m_isFallingDown = m_isGettingUp = m_isLyingDown = false;
        m_fallState = 8;
        clearAnimEndAction();
    } else if (!underWater && m_isLyingDown && !m_lyingTimeout) {
        // The dt is held at 0 or more before the cast, as a negative one would become a huge
        // unsigned number and end the wait at once. At 16 ms a frame the 2000 ms are reached on
        // frame 125.
        m_lyingTime += uint32_t(std::max(dt, 0));
        m_lyingTime2 += uint32_t(std::max(dt, 0));
        if (m_lyingTime2 >= kLyingMs) m_property124 = true;
        // Once m_lyingTimeout is set this branch is no longer entered, so the counters restart
        // only after something clears it.
        if (m_lyingTime >= kLyingMs) {
            m_lyingTime = m_lyingTime2 = 0;
            m_lyingTimeout = true;
        }
    }

    if (m_onFire) {
        TakeDamage(0.0f, kFireKind, nullptr, 0);
        // The unsigned subtraction gives the right span even when the millisecond clock wraps
        // round. Releasing the body effect also matters to the death check above, which does not
        // count a body with an effect node as merely lying.
        if (now - m_fireStartTime > kBurnMs) {
            m_onFire = false;
            m_effects[kFxBody].Release();
        }
    }

    // A wanted entry or exit takes its next step.
    updateVehicleSequence();

    // Fetched after the vehicle step and then used for the rest of the frame, here and in the
    // firing below.
    Weapon* weapon = getCurrentWeapon();
    if ((m_stateFlags & kStateSeated) && m_currentVehicle) {
        Vehicle* vehicle = m_currentVehicle;
        // With a mounted weapon on the vehicle, the visibility of the character's own weapon is
        // left alone.
        if (!vehicle->m_mountedWeapon && weapon) {
            if (m_weaponUseTime != 0 || canShootFromSeat())
                weapon->Show();
            else
                weapon->Hide();
        }
        // The damage is 1 per frame, not per unit of time, so a higher frame rate drains health
        // faster.
        if (vehicle->isInWater() && vehicle->GetPosition().Z < kSinkingHeight) {
            TakeDamage(1.0f, kSinkingKind, nullptr, 0);
            // The character gets out only once the vehicle has all but stopped. The player needs
            // m_interiorAtLod1 besides; others do not.
            if (vehicle->GetSpeed() <= 1.0f && (vehicle->m_interiorAtLod1 || !IsPlayer(this))) {
                leaveVehicleAtOnce();
                m_leftSinkingVehicle = true;
            }
        }
        // The member is tested again, not the local pointer, because leaving the sinking vehicle
        // just above may have ended the seat.
        if (m_currentVehicle && !canShootFromSeat() && !isTargetLocked() && m_weaponUseTime != 0 &&
            now - m_weaponUseTime >= kLowerWeaponMs) {
            setAnimation(m_seat == 0 ? Anim::VehicleDriver : Anim::VehiclePassenger, 1.0f,
                         AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
            // Zero means no weapon in use. On the next frame the visibility test above then hides
            // the weapon of a seat that does not allow shooting.
            m_weaponUseTime = 0;
        }
    }

    if (weapon) {
        weapon->Update(dt);
        if (weapon->GetWeaponId() == kRepeatingWeapon && m_fireHeld) fireWeapon(weapon);
    }
    // The count may end below 0 and stops there: 10 left with a dt of 16 gives -6.
    if (m_pathWaitLeft > 0) m_pathWaitLeft -= dt;

    // Seated aiming follows the target (or the camera's view).
    if ((m_stateFlags & kStateSeated) && weapon && WeaponManager::CanUseWeapon(this, weapon) &&
        (animator.isPlayingUpper(Anim::VehicleDriverAim) || animator.isPlayingUpper(Anim::VehicleRightPassengerAim))) {
        vector3d d;
        bool aimed;
        if (m_target) {
            aimed = directionTo(GetPosition(), m_target->GetPosition(), d);
        } else {
            const CameraManager* camera = CameraManager::GetInstance();
            aimed = directionTo(camera->GetPosition(), camera->GetTarget(), d);
        }
        const vector3d f = GetNegYAxis();
        // The first value is the size of the angle and has no side; the second is the vertical
        // part of the cross product, whose sign gives the side. Facing (0, -1) with the target
        // towards (1, 0) gives 90 degrees and +1; a target towards (-1, 0) gives 90 and -1.
        if (aimed) setAimAngles(angleBetweenDegrees(d, f), f.X * d.Y - f.Y * d.X);
        if (m_currentVehicle && m_currentVehicle->GetKind() == kBoatKind) {
            const VehicleWheel* a = m_currentVehicle->getWheel(0);
            const VehicleWheel* b = m_currentVehicle->getWheel(1);
            // One wheel above the limit is enough. The flag is refreshed only during seated aiming
            // and otherwise keeps its last value.
            if ((a && a->m_groundHeight > kHullAground) || (b && b->m_groundHeight > kHullAground))
                m_stateFlags |= kStateBoatAground;
            else
                m_stateFlags &= ~uint32_t(kStateBoatAground);
        }
    }

    {
        const vector3d v = GetVelocity();
        // Converts metres per second into kilometres per hour, so 10 becomes 36. The vertical part
        // is left out, so falling does not count as speed.
        const float kmh = std::sqrt(v.X * v.X + v.Y * v.Y) / 1000.0f * 3600.0f;
        // A running average that moves 1 percent of the way each frame. From rest at a steady 36
        // it reads 0.36 after one frame and about 23 after a hundred; it follows the number of
        // frames, not the time.
        m_speedKmh = m_speedKmh * 0.99f + kmh * 0.01f;
    }

    // A request lives until one of the branches deals with it. If neither applies, for instance
    // because fire is not held, it stays for a later frame.
    if (m_aimRequested) {
        const bool outOfAmmo = GetValue(kOutOfAmmo) != 0;
        // The player's sniper rifle only takes aim while fire is held: the body is turned towards
        // the target or the shot point and the aiming notice is sent, but no shot is fired here.
        if (IsPlayer(this) && weapon && weapon->IsSniperRifle() && m_fireHeld) {
            if (m_inCover && !outOfAmmo) m_fireHoldTime = now + 300;
            if (!m_target) {
                if (!m_isAiming && !m_isShooting) {
                    m_lookAtPoint = m_shotTarget;
                    m_lookAtPending = true;
                }
            } else {
                m_lookAtPoint = m_target->GetPosition();
                m_lookAtPending = true;
                setAimAngles(0.0f, 0.0f);
            }
            NotifyAimingShot(1);
            m_aimRequested = false;
        } else if (m_fireHeld && !m_isAiming) {
            if (m_inCover && !outOfAmmo) m_fireHoldTime = now + 300;
            fireWeapon(weapon);
        }
        // True when the sniper branch or fireWeapon cleared the request. fireWeapon leaves it set
        // when it returns early for want of a usable weapon, and then shooting is not stopped.
        // Either kind of script control also keeps the shooting going.
        if (!m_aimRequested && !m_scriptControl && !m_scriptControl2) stopShooting();
    }

    LevelObject::Update();

    // Taken after the base update and kept, so the physics box here and the contact vehicle below
    // are judged by the same answer even if the AI changes the flags in between.
    const bool drives = (m_stateFlags & kStateSeated) && (m_stateFlags & kStateWantToDrive);
    if (!drives && physicAttributes && sceneNode) {
        kzf::ProfileScope physics("GetPhysicAttributes()->Update");
        const quarra::box3d box = GetBoundingBox();
        const vector3d at = sceneNode->getAbsolutePosition();
        // An empty box is replaced by a vertical line from the node's position up to the collision
        // height, so the attributes still receive usable corners.
        const vector3d low = box.isEmpty() ? at : at + box.MinEdge;
        const vector3d high = box.isEmpty() ? at + vector3d(0.0f, 0.0f, collisionBoxHeight()) : at + box.MaxEdge;
        const float corners[6] = {low.X, low.Y, low.Z, high.X, high.Y, high.Z};
        physicAttributes->Update(dt, corners);
    }

    // The default comes back each frame before the AI runs, so whatever the behaviour sets
    // afterwards holds for this frame. A default of 0 means there is none to restore.
    if (m_secondaryInputDefault != 0.0f && !(m_stateFlags2 & kState2KeepSecondaryInput))
        m_secondaryInput = m_secondaryInputDefault;

    if (IsAiEnabled() && m_behavior) {
        kzf::ProfileScope ai("UpdateAi");
        m_behavior->Update();
        m_outOfRange = false;
    }
    if (drives) m_contactVehicle = nullptr;

    // Requests deferred until their layer was free try again.
    for (int32_t layer = 0; layer < 2; ++layer) {
        // Copied, not referenced: setAnimation may rewrite the queue entry while its speed, blend
        // time and end handler are still being passed.
        const AnimationChannel queued = animator.m_queued[layer];
        if (queued.clip == AnimationChannel::kNoClip || queued.logical < 0) continue;
        setAnimation(queued.logical, queued.speed, queued.blendTime, queued.endHandler);
        // The lower clip may have changed while the idle stance waited, so the stance is chosen
        // afresh from what the lower layer plays now.
        if (layer == 1 && queued.logical == Anim::Idle_Sub) returnToStance();
    }

    // The two bits from bit 12 up are read as one number. A value of 2 holds the turn back unless
    // the character is aiming; the request itself stays pending.
    if (m_turnToPending && m_health > 0 && (((m_stateFlags >> 12) & 3u) != 2u || m_isAiming)) {
        if (!(m_stateFlags & kStateSeated)) {
            // One step of m_turnToParameter degrees per frame, not scaled by dt. The idle
            // animation starts only in the frame that completes the turn.
            if (turnTowards(m_turnToPoint, m_turnToParameter)) {
                setAnimation(Anim::Idle, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
                m_turnToPending = false;
            }
        } else {
            // A seated character cannot turn its body, so the request is dropped and does not fire
            // after it gets out.
            m_turnToPending = false;
        }
    }

    if (!m_airborne) setContactNormal(0.0f, 0.0f);
    if (m_fallState != 0) {
        bool inFall = false;
        // The fall state outlives the landing by as long as any of these clips still plays, and
        // the distance fallen is forgotten together with it.
        for (int32_t index : kFallClips) inFall = inFall || animator.isPlaying(index);
        if (!inFall) {
            m_fallState = 0;
            m_fallDistance = 0.0f;
        }
    }
    // The flag waits until the cover stance is reached and is then cleared, so the body is turned
    // to the cover once for each cover found.
    if (m_coverFound && m_inCover && isInCoverStance()) {
        faceCover();
        m_coverFound = false;
    }

    updateVisibility();
    if (m_randomAnimBase != -1) updateRandomAnimation();
    // A held player's animation stands still, while the physics step after it still runs.
    if (!(IsPlayer(this) && (m_stateFlags & kStateHold))) animator.animate(dt);
    UpdatePhysic(dt);

    const bool seatedBlind = (m_stateFlags & kStateSeated) && m_currentVehicle && !canShootFromSeat();
    if (!m_isAiming && !m_isShooting && !m_isFallingDown && !m_isLyingDown && !m_isGettingUp && !seatedBlind) {
        if (m_lookAtPending && sceneNode) {
            const vector3d at = GetPosition();
            vector3d d;
            // The ends swap with m_faceTowards. For a character at the origin and a point at (0,
            // -5), facing it gives the direction (0, -1) and a yaw of 0; facing away gives (0, 1)
            // and half a turn. A point directly above or below gives no direction and the body
            // stays as it is.
            if (flatDirectionTo(m_faceTowards ? at : m_lookAtPoint, m_faceTowards ? m_lookAtPoint : at, d)) {
                sceneNode->setRotation(yawRotation(std::atan2(d.X, -d.Y)));
                sceneNode->updateAbsoluteTransformation(0);
            }
        }
        // The aim: none in the cover stance or while taking cover, and none without a weapon in use.
        if (isInCoverStance() || m_animator.isPlaying(Anim::TakeCover)) {
            m_aimOverride = false;
        } else if (m_weaponUseTime != 0) {
            computeAimAngles();
            applyAimPose();
        }
        // Cleared only inside this block: a look request made before a shot or a fall waits until
        // that is over and is carried out then.
        m_lookAtPending = false;
    }

    // The side probes along the cover, drawn while the cover is debugged.
    if (m_debugSwitches[kDebugCover] && isInCoverStance()) {
        coverContinuesOnSide(1);
        coverContinuesOnSide(0);
    }

    updateSprintStamina();

    if (m_massDirty) {
        if (m_body && m_body->GetWorld() && !m_body->GetWorld()->IsLocked()) {
            // The fixtures' inertia scaled to the new mass.
            float fixtureMass = 0.0f, fixtureInertia = 0.0f;
            for (ph::phFixture* f = m_body->GetFixtureList(); f; f = f->GetNext()) {
                ph::MassData md;
                // A fixture with no density would weigh nothing and drop out of the ratio, so it
                // is counted with a density of 1.
                f->GetShape()->ComputeMass(&md, f->density > 0.0f ? f->density : 1.0f);
                fixtureMass += md.mass;
                fixtureInertia += md.I;
            }
            // Scaling keeps the way the mass is spread: fixtures of mass 2 and inertia 4 give 160
            // for a new mass of 80. A body without fixture mass gets 0 in place of a division by
            // zero.
            const float inertia = fixtureMass > 0.0f ? fixtureInertia * (m_mass / fixtureMass) : 0.0f;
            const ph::MassData mass{m_mass, m_body->sweep.localCenter,
                                    inertia + m_mass * ph::Dot(m_body->sweep.localCenter, m_body->sweep.localCenter)};
            m_body->SetMassData(&mass);
        }
        m_massDirty = false;
    }

    if (ISceneNode* node = sceneNode.get()) {
        const float scale = node->getScale().getLengthSQ();
        // The squared length of the scale (1, 1, 1) is 3, so this accepts only small drift: a
        // uniform 1.01 gives 3.06 and passes, 1.02 gives 3.12 and is reset. The rotation is reset
        // with it, so the heading is lost as well.
        if (scale < 2.9f || scale > 3.1f) {
            node->setScale(vector3d(1.0f, 1.0f, 1.0f));
            node->setRotation(quaternion());
        }
    }
    refreshState();
}

void Character::Reset() {
    LevelObject::Reset();
    // Clears only the lowest eight state flags; the higher ones are left as they are.
    m_stateFlags &= ~0xFFu;
    // Movement stops only for a living character that is on foot, not blocked, not landing and not
    // held by either of the two second-word flags. Otherwise its input and sprint are left
    // untouched.
    if (m_health > 0 && !(m_currentVehicle && (m_stateFlags & kStateSeated)) && !(m_stateFlags & kStateBlocked) &&
        !(m_stateFlags2 & (kState2KeepSecondaryInput | kState2WantToCloseVehicleDoor)) &&
        !m_animator.isPlaying(Anim::Land01)) {
        stopSprint();
        setMoveInput(0.0f, 0.0f);
    }
    if (m_currentVehicle) m_currentVehicle->Reset();
}

// Values arriving while no aim or shoot clip plays are dropped without notice, so the last angles
// stay. A seated character is judged by its upper layer alone.
void Character::setAimAngles(float first, float second) {
    const CharacterAnimator& animator = m_animator;
    const bool seated = (m_stateFlags & kStateSeated) && m_currentVehicle;
    const bool aims = seated ? animator.isPlayingUpper(Anim::VehicleDriverAim) ||
                                   animator.isPlayingUpper(Anim::VehicleRightPassengerAim)
                             : animator.isPlaying(Anim::Aim) || animator.isPlaying(Anim::Shoot);
    if (!aims) return;
    m_aimAngles[0] = first;
    m_aimAngles[1] = second;
}

void Character::returnToStance() {
    const AnimationManager* manager = AnimationManager::GetInstance();
    const AnimationChannel& whole = m_animator.m_channel[0];
    const AnimationChannel& upper = m_animator.m_channel[1];
    const bool upperPlays = upper.clip != AnimationChannel::kStopped && upper.clip != AnimationChannel::kNoClip;
    // A full-body clip on the upper layer owns the whole figure, so no stance may replace it.
    if (upperPlays && manager->isFullBodyKind(upper.description)) return;
    // A lower request waiting for the running clip keeps the upper layer as it is, unless that
    // layer asks for its stance or a cinematic moves the character.
    if (m_animator.m_queued[0].clip != AnimationChannel::kNoClip && !whole.finished) {
        const bool cinematicMove = (m_stateFlags & kStateMoving) && ScriptManager::GetInstance()->IsCinematicPlaying();
        if (!upper.started && !cinematicMove) return;
    }
    if (upperPlays && (upper.logical == Anim::Aim || upper.logical == Anim::Reload || upper.logical == Anim::Shoot))
        return;
    int32_t stance = Anim::Idle_Sub;
    // The stance follows the lower body so that both halves move in step. The comparison with
    // VehicleUseDoor relies on the numeric order of the animation indices, so renumbering them
    // changes which clips fall back to the idle stance.
    if (whole.logical == Anim::Walk)
        stance = Anim::Walk_Sub;
    else if (whole.logical > Anim::VehicleUseDoor)
        stance = Anim::Idle_Sub;
    else if (whole.logical == Anim::Backrun || whole.logical == Anim::Run)
        stance = Anim::Run_Sub;
    else if (whole.logical == Anim::Backwalk)
        stance = Anim::Backwalk_Sub;
    setAnimation(stance, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
}

void Character::updateRandomAnimation() {
    const AnimationManager* manager = AnimationManager::GetInstance();
    const int32_t description = manager->getClip(m_animator.m_set, m_randomAnimCurrent);
    // The current random clip decides which layer has to be free: the lower for a lower-body kind,
    // otherwise the upper. The next one is started only when that layer has finished or holds no
    // clip.
    const bool wholeBody = manager->isLowerBodyKind(description);
    const AnimationChannel& layer = m_animator.m_channel[wholeBody ? 0 : 1];
    const bool free = layer.finished || layer.clip == AnimationChannel::kStopped || layer.clip == AnimationChannel::kNoClip;
    if (!free) return;
    playRandomAnimation(m_randomAnimBase, m_randomAnimCount);
}

// Fires once and picks the matching animation. A seated character's mounted weapon replaces the
// one passed in, so callers may hand over the carried weapon, or null, without checking the
// vehicle.
void Character::fireWeapon(Weapon* weapon) {
    const bool seated = (m_stateFlags & kStateSeated) && m_currentVehicle;
    bool mounted = false;
    if (seated && m_currentVehicle->m_mountedWeapon) {
        weapon = m_currentVehicle->m_mountedWeapon;
        mounted = true;
    }
    // Returns before the request is cleared or any time is noted, so Update sees m_aimRequested
    // still set.
    if (!weapon || weapon->GetWeaponId() == kBareHands) return;
    // Measured before the shot, so the distance is up to date when gunshot receives the character.
    // The player's is not touched here.
    if (!IsPlayer(this) && m_target) m_targetDistance = (m_target->GetPosition() - GetPosition()).getLength();

    // The pose changes only when gunshot reports success for a carried weapon that is not thrown.
    if (weapon->gunshot(this) && !weapon->IsThrowable() && !mounted) {
        int32_t clip;
        if (!seated || canShootFromSeat()) {
            // The first matching flag wins, so backward movement goes before forward and running
            // backward before walking backward. Moving with none of the four flags uses the
            // standing clip.
            if (!(m_stateFlags & kStateMoving))
                clip = Anim::ShootIdle;
            else if (m_stateFlags & kStateRunBackward)
                clip = Anim::ShootBackRun;
            else if (m_stateFlags & kStateWalkBackward)
                clip = Anim::ShootBackWalk;
            else if (m_stateFlags & kStateWalkForward)
                clip = Anim::ShootWalk;
            else if (m_stateFlags & kStateRunForward)
                clip = Anim::ShootRun;
            else
                clip = Anim::ShootIdle;
        } else {
            clip = m_seat == 0 ? Anim::VehicleDriverAim : Anim::VehicleRightPassengerAim;
        }
        // The chosen clip is put behind the one index Shoot, so tests such as the one in
        // setAimAngles need not know the variants. The remap must come before setAnimation, which
        // asks for that index.
        remapAnimation(Anim::Shoot, clip);
        // A blend time of 0 starts the shot pose at once.
        setAnimation(Anim::Shoot, 1.0f, 0, &Character::onAnimationEnd);
        const int32_t layer = shootingLayerAnimation();
        // An animation set may lack a clip for this layer, shown by -1; the layer then keeps what
        // it plays.
        if (AnimationManager::GetInstance()->getClipId(m_animator.m_set, layer) != -1)
            setAnimation(layer, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
    }
    const uint32_t now = Application::GetDeviceTimeMs();
    // Noted even when gunshot returned false, so this is the time of the last attempt with a
    // usable weapon, not of the last shot that went off.
    m_lastFireTime = now;
    if (GetValue(kOutOfAmmo) == 0) m_fireHoldTime = now;
    // Marks the request as carried out, which lets Update go on to stopShooting when no script
    // controls the character.
    m_aimRequested = false;
}
