// The per-frame step every vehicle kind runs, and the nitro boost.
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Render/CGameFactory.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Render/ShadowManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/DebugDraw.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/PhysicAttributes.h"

#include "quarra/core/Randomizer.h"

#include "physics/Body.h"

#include "kzf/console/Console.h"
#include "kzf/debugger/Profiler.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

namespace {

// Multiplies the gear top speed, the speed limit and the engine power while the boost runs.
// stopNitro divides the engine power by the same constant, so the two places must keep using one
// value.
constexpr float kNitroFactor = 1.4000001f;
// Boost length in milliseconds, compared with a clock that grows by the frame time while the
// player drives.
constexpr int32_t kNitroMs = 10000;

// Passes no handle and no position, so the caller keeps nothing by which to stop or move the sound
// later.
void playPlain(const char* label) {
    SoundManager::GetInstance()->playEx(nullptr, label, nullptr, false, 0.0f);
}

void playAt(const char* label, const vector3d& p) {
    const float at[3] = {p.X, p.Y, p.Z};
    SoundManager::GetInstance()->playEx(nullptr, label, at, false, 0.0f);
}

// Keeps a sound that is already playing on the moving vehicle; the siren and turret steps call it
// each frame instead of starting the sound again.
void moveTo(const EmitterHandle& handle, const vector3d& p) {
    const float at[3] = {p.X, p.Y, p.Z};
    SoundManager::GetInstance()->setEmitterPosition(handle, at);
}

// updateSiren indexes this table with a random number modulo 4, so the count there must change
// along with the table.
constexpr const char* kSirens[4] = {"sfx_cop_siren_1", "sfx_cop_siren_2", "sfx_cop_siren_3", "sfx_cop_siren_4"};
constexpr int32_t kSirenMetaType = 161;
// The script property of the siren.
constexpr int32_t kSirenProperty = 63;
// The metatypes for which Update runs the turret sound step; other kinds may still set the turret
// flag in aimTurret, but Update starts no turret sound for them.
constexpr int32_t kTankMetaTypes[2] = {491, 492};
constexpr int32_t kSplashVehicleMetaType = 285;
// Also used as a divisor to turn radians back into degrees.
constexpr float kDegToRad = 0.0174533f;

// The node's forward axis (the negated second row of its absolute transformation).
vector3d nodeForward(quarra::ISceneNode* node) {
    const quarra::matrix4& m = node->getAbsoluteTransformation();
    return vector3d(-m[4], -m[5], -m[6]);
}

// Goes through a matrix because the node stores a quaternion. Together with setEulerDegrees it
// lets aimTurret change one angle and write the other two back.
vector3d eulerDegrees(const quarra::ISceneNode* node) {
    quarra::matrix4 m;
    node->getRotation().getMatrix(m);
    return m.getRotationDegrees();
}

void setEulerDegrees(quarra::ISceneNode* node, const vector3d& degrees) {
    quarra::quaternion q;
    q.fromEulerRadians(degrees.X * kDegToRad, degrees.Y * kDegToRad, degrees.Z * kDegToRad);
    node->setRotation(q);
}

// Where a driver aims at its target: a character on foot by its head when armed, else its hip;
// a seated character by its vehicle; any other object by its position.
vector3d aimPoint(LevelObject* target) {
    // The target must not be null: when the conversion yields no character, the pointer itself is
    // asked for its position.
    Character* c = AsCharacter(target);
    if (!c) return target->GetPosition();
    if (c->m_currentVehicle) return c->m_currentVehicle->GetPosition();
    const SkeletonBinding& bones = c->m_animator.getBinding();
    quarra::ISceneNode* bone = c->getCurrentWeapon() ? bones.head : bones.rootBone;
    // A skeleton without the wanted bone falls back to the character's own position, so an aim
    // point always comes back.
    return bone ? bone->getAbsolutePosition() : c->GetPosition();
}

} // namespace

// While this is false, Update leaves the window mode as it is; when true, the setting is compared
// each frame and applied only on a difference.
bool Vehicle::s_windowModeFromSettings = false;

// Takes the frame time from the application and hands it to the timed overload, with 0 when no
// application exists. The returned value is a constant and carries no result.
float Vehicle::Update() {
    const Application* app = Application::GetInstance();
    Update(app ? float(app->GetFrameTime()) : 0.0f);
    return 0.0f;
}

// The early return matters because the engine power is scaled in place: a second start would
// multiply it again, while stopNitro divides it just once. The speeds are computed from their base
// values, so a road speed of 50 gives a limit of 70.
void Vehicle::startNitro() {
    if (m_nitroActive) return;
    m_gearTopSpeed = m_gearTopSpeedBase * kNitroFactor;
    m_maxSpeed = m_targetSpeed = m_roadSpeed * kNitroFactor;
    m_enginePower *= kNitroFactor;
    m_nitroActive = true;
    m_nitroClock = 0;
    attachNitroFlame();
}

// Leaves an effect that is already attached alone. A failed file lookup (slot 255) or an acquire
// that gives no node ends quietly, and the boost then runs without a flame.
void Vehicle::attachNitroFlame() {
    if (m_nitroEffect.node) return;
    const uint8_t slot = SceneNodeManager::GetInstance()->FindFile(m_wheelCount > 2 ? "./p_nitro.bdae" : "./p_nitro_moto.bdae");
    if (slot == 255) return;
    m_nitroEffect.Acquire(slot);
    if (!m_nitroEffect.node) return;
    if (sceneNode) sceneNode->addChild(m_nitroEffect.node.get());
    m_nitroEffect.node->setPosition(vector3d());
    m_nitroEffect.PlayAnimation(true, 0);
}

// Undoes the engine power but not the speed limits; step 1 of Update resets those on the next
// frame the player drives. The sound is handled outside the active check, so a nitro emitter still
// playing is ended even when the boost is already off.
void Vehicle::stopNitro() {
    if (m_nitroActive) {
        m_enginePower /= kNitroFactor;
        m_nitroActive = false;
        m_nitroEffect.Release();
    }
    SoundManager* sound = SoundManager::GetInstance();
    if (sound->isEmitterPlaying(m_nitroSound)) {
        sound->stopEmitter(m_nitroSound, 0.0f);
        sound->resetEmitter(m_nitroSound);
        playPlain("sfx_nitro_end");
    }
}

// Turns the gun about Z towards a direction and pitches the barrel, if there is one. The step is
// in seconds and the turn rate in degrees per second. Unforced calls give way while the driver has
// a target, because updateMountedWeapon then aims with forced set and the two would pull against
// each other.
void Vehicle::aimTurret(const vector3d& direction, float step, bool forced) {
    if (m_destroyed || m_crushState != 0 || m_onFire || !m_mountedWeapon) return;
    Character* driver = getOccupant(0);
    if (!forced && driver && driver->m_target) return;
    quarra::ISceneNode* gun = m_mountedWeapon->sceneNode.get();
    if (!gun) return;
    const vector3d fwd = nodeForward(gun);
    const float curLen = std::sqrt(fwd.X * fwd.X + fwd.Y * fwd.Y);
    const float wantLen = std::sqrt(direction.X * direction.X + direction.Y * direction.Y);
    // A gun or direction with no horizontal part has no heading to compare, and the divisions
    // below would be by zero. The pitch is left alone too.
    if (curLen <= 0.0f || wantLen <= 0.0f) {
        m_driveFlags &= ~uint32_t(kDriveTurretSound);
        return;
    }
    const float cx = fwd.X / curLen, cy = fwd.Y / curLen;
    const float wx = direction.X / wantLen, wy = direction.Y / wantLen;
    // Rounding can push the dot product of two unit vectors just past 1, where acos would return
    // NaN and spoil the rotation.
    const float angle = std::acos(std::clamp(cx * wx + cy * wy, -1.0f, 1.0f));
    // Limits the turn to what the rate allows in this step: at 60 degrees per second and 0.016 s,
    // at most 0.96 degrees. A smaller remaining angle is taken whole, so the gun does not
    // overshoot.
    const float turn = std::min(angle, m_mountedWeapon->turretTurnRate * step * kDegToRad);
    // Towards the wanted side: counter-clockwise when it lies to the left of the gun.
    const float signedTurn = cx * wy - cy * wx >= 0.0f ? turn : -turn;
    vector3d rotation = eulerDegrees(gun);
    // fmod keeps the sign of its first operand, so a result of -10 needs the correction below to
    // become 350.
    rotation.Z = std::fmod(rotation.Z + signedTurn / kDegToRad, 360.0f);
    if (rotation.Z < 0.0f) rotation.Z += 360.0f;
    setEulerDegrees(gun, rotation);
    // Refreshes the absolute transformation at once, since nodeForward reads the gun's heading
    // from it.
    gun->updateAbsoluteTransformation(1);
    // Turns of a hundredth of a degree or less count as standing still, so tiny corrections do not
    // keep the turret sound alive.
    if (turn / kDegToRad > 0.01f)
        m_driveFlags |= kDriveTurretSound;
    else
        m_driveFlags &= ~uint32_t(kDriveTurretSound);
    if (m_gunBarrelNode) {
        // The length cannot be zero here, because a direction without a horizontal part has
        // already returned.
        const float len = std::sqrt(direction.X * direction.X + direction.Y * direction.Y + direction.Z * direction.Z);
        const float wanted = std::asin(std::clamp(direction.Z / len, -1.0f, 1.0f)) / kDegToRad;
        const float maxStep = m_mountedWeapon->turretTurnRate * step;
        // The two pitch limits may be given in either order; std::clamp needs the lower one first.
        const float lo = std::min(m_mountedWeapon->turretPitchLimits[0], m_mountedWeapon->turretPitchLimits[1]);
        const float hi = std::max(m_mountedWeapon->turretPitchLimits[0], m_mountedWeapon->turretPitchLimits[1]);
        vector3d barrel = eulerDegrees(m_gunBarrelNode);
        // Moves by at most one step, then applies the limits: from 5 degrees towards 20 with a
        // step of 0.96 the barrel reaches 5.96, unless the upper limit is lower.
        const float moved = barrel.X + std::clamp(wanted - barrel.X, -maxStep, maxStep);
        barrel.X = std::clamp(moved, lo, hi);
        setEulerDegrees(m_gunBarrelNode, barrel);
    }
}

// Runs the numbered steps in order, with dt in milliseconds. Two places leave early: a finished
// fade-out, and a destroyed or crushed vehicle that is not burning. Anything that must also run
// for wrecks has to stand before step 12.
void Vehicle::Update(float dt) {
    kzf::ProfileScope scope("vehicle::update");
    SoundManager* sound = SoundManager::GetInstance();
    const uint32_t now = Application::GetDeviceTimeMs();
    const bool playerDrives = isPlayerDriving();

    // 1. Nitro, and the field of view it widens.
    if (playerDrives) {
        CameraManager* camera = CameraManager::GetInstance();
        if (!m_nitroActive) {
            // After a boost the vehicle may still be faster than its road speed. The limit then
            // follows the current speed down instead of dropping at once, and returns to the road
            // speed when the vehicle has slowed to it.
            if (m_speed <= m_roadSpeed) {
                m_maxSpeed = m_targetSpeed = m_roadSpeed;
                m_gearTopSpeed = m_gearTopSpeedBase;
            } else {
                m_maxSpeed = m_targetSpeed = m_speed;
                // The gear top speed is in km/h while m_speed is in m/s: 50 m/s becomes 180.
                m_gearTopSpeed = m_speed * 3600.0f / 1000.0f;
            }
            if (camera->GetFov() > 50.0f) camera->DecreaseFov(dt, 50.0f, 1.0f);
        } else {
            m_nitroClock += int32_t(dt);
            if (m_nitroClock <= kNitroMs) {
                // Letting go of the nitro throttle narrows the view and ends the sound, but the
                // clock above has already advanced, so boost time is spent either way.
                if (m_nitroThrottle <= 0.0f) {
                    if (camera->GetFov() > 50.0f) camera->DecreaseFov(dt, 50.0f, 1.0f);
                    if (sound->isEmitterPlaying(m_nitroSound)) {
                        sound->stopEmitter(m_nitroSound, 0.0f);
                        sound->resetEmitter(m_nitroSound);
                        playPlain("sfx_nitro_end");
                    }
                } else {
                    camera->IncreaseFov(dt, 75.0f, m_nitroThrottle);
                    const vector3d p = GetPosition();
                    const float at[3] = {p.X, p.Y, p.Z};
                    if (!sound->isEmitterPlaying(m_nitroSound))
                        sound->playEx(&m_nitroSound, "sfx_nitro", at, true, 0.0f);
                    else
                        sound->setEmitterPosition(m_nitroSound, at);
                }
            } else {
                stopNitro();
            }
        }
    }

    // 2. Contact facing; the recorded contact is charged here, once.
    if (m_impactDirty) {
        const vector3d dir = GetNegYAxis();
        // The first contact stores the facing. A later one that finds the vehicle facing against
        // the contact normal (negative dot product) drops the flag, so the contact after that
        // stores a new facing.
        if (!(m_driveFlags & kDriveFacingStored)) {
            m_facing = dir;
            m_driveFlags |= kDriveFacingStored;
        } else if (dir.X * m_impactNormal.X + dir.Y * m_impactNormal.Y + dir.Z * m_impactNormal.Z < 0.0f) {
            m_driveFlags &= ~uint32_t(kDriveFacingStored);
        }
        m_impactDirty = false;
    }
    if (m_contactCount > 0) {
        ProcessCollision();
        m_contactCount = 0;
    }

    // 3.
    if (s_windowModeFromSettings) {
        const bool on = GetWindowSetting();
        if (on != (m_windowMode != 0)) setWindowMode(on);
    }

    // 4.
    LevelObject::Update();

    // 5. A pending seat swap waits until its second seat is free.
    if (m_swapSeatA >= 0 && m_swapSeatA < m_seatCount && m_swapSeatB >= 0 && m_swapSeatB < m_seatCount &&
        m_seats[m_swapSeatA].occupant && !m_seats[m_swapSeatB].occupant) {
        Character* moving = m_seats[m_swapSeatA].occupant;
        // The old seat is emptied before changeSeat receives the character. Setting both indices
        // to -1 then makes the range checks above fail until another swap is requested.
        m_seats[m_swapSeatA].occupant = nullptr;
        changeSeat(moving, m_swapSeatA, m_swapSeatB);
        m_swapSeatA = m_swapSeatB = -1;
    }

    // 6. Occupants are held while the interior is out of sight.
    if (!m_interiorAtLod1 && !anyDoorActive() && !m_lod0Shown) {
        // Both loops touch only occupants whose visibility does not match the chosen branch, so
        // the flag calls are not repeated for those who already agree.
        for (int32_t i = 0; i < m_seatCount; ++i)
            if (Character* c = m_seats[i].occupant; c && c->IsSceneNodeVisible()) c->setHoldFlag(false);
    } else {
        for (int32_t i = 0; i < m_seatCount; ++i)
            if (Character* c = m_seats[i].occupant; c && !c->IsSceneNodeVisible()) c->clearHoldFlag(false);
    }

    // 7. Fade-in over a second.
    if (m_fadingIn) {
        // A named or aliased vehicle skips the rest of the fade and is shown in full at once.
        if (IsNamedOrAliased()) {
            m_fadingIn = false;
            SetFade(false, 1.0f);
        } else {
            m_fadeInTime -= int32_t(dt);
            if (m_fadeInTime >= 1) {
                // The timer counts down: 1000 ms left gives alpha 0, 250 ms left gives 0.75.
                // Larger values are clamped to 0.
                SetFade(true, std::clamp(1.0f - float(m_fadeInTime) / 1000.0f, 0.0f, 1.0f));
            } else {
                m_fadingIn = false;
                SetFade(false, 1.0f);
            }
        }
    }

    // 8. Fade-out: 5 s visible, 3 s fading, then removable.
    if (m_fadingOut && !IsNamedOrAliased()) {
        m_fadeTime += int32_t(dt);
        // A negative timer clamps to full alpha, which forms the visible wait. At 1500 alpha is
        // 0.5, and from 3000 on it is exactly 0, which the test below relies on.
        const float alpha = std::clamp(1.0f - float(m_fadeTime) / 3000.0f, 0.0f, 1.0f);
        SetFade(true, alpha);
        if (alpha == 0.0f) {
            StopEffects(true);
            flags |= 0x1000u;
            return;
        }
    }

    // 9. The crush flattens the body over a second.
    if (m_crushState == 2) {
        if (m_crushTimer == 0) {
            Wreck();
            if (!m_kinematic) makeKinematic();
            const vector3d p = GetPosition();
            const float at[3] = {p.X, p.Y, p.Z};
            sound->playEx(nullptr, "env_tank_crush_car", at, false, 0.0f);
        }
        if (m_crushTimer <= 1000) {
            m_crushTimer += int32_t(dt);
            // The last step can pass 1000, for example 990 + 16 = 1006, so the weight is capped at
            // 1.
            setMorphBaseWeight(m_morph, std::min(1.0f, float(m_crushTimer) / 1000.0f));
        } else {
            m_crushState = 3;
            // Five seconds below zero, so that step 8, when fading out, holds the body fully
            // visible until the timer has climbed to 0.
            m_fadeTime = -5000;
        }
    }

    // 10. The shadow follows the global switch while the vehicle is shown at a near level: a far
    // level's body stands on the ground, over all but a rim of the shadow, which would cost a
    // draw of its own.
    if (m_shadowProjector && IsSceneNodeVisible())
        m_shadowProjector->setVisible(ShadowManager::GetInstance()->enabled && (lodGroup < 2 || lodGroup == 255));

    // 11. Engine start and stop.
    Character* driver = getOccupant(0);
    // An empty vehicle keeps its engine until it has come to rest. Starting needs the player at
    // the wheel with both state bits set, seated and wanting to drive; one alone is not enough.
    if (!driver && m_startCheck && IsAtRest()) {
        m_startCheck = false;
        StopEngine();
    } else if (!(m_driveFlags & kDriveEngineOn) && playerDrives &&
               (driver->m_stateFlags & (Character::kStateSeated | Character::kStateWantToDrive)) ==
                   (Character::kStateSeated | Character::kStateWantToDrive)) {
        StartEngine();
    }

    // 12. Destruction and fire.
    if (m_onFire) {
        UpdateFire(dt);
        // Unsigned subtraction keeps this interval right even when the millisecond clock wraps
        // round.
        if (now - m_fireDamageTime > 1000u) {
            TakeDamage(10.0f, 4, nullptr, -1);
            m_fireDamageTime = now;
        }
        // Ending the fire lets the next frame take one of the other two branches, wrecked or
        // intact.
        if (now - m_fireStartTime > 3000u || m_health < 1) m_onFire = false;
    } else if (m_destroyed || m_crushState != 0) {
        if (m_driveFlags & kDriveMission) {
            setMissionVehicle(false, false);
            ScriptManager::GetInstance()->OnTrackedObjectRemoved();
        }
        stopFireParticles();
        if (m_fireSoundOn || sound->isEmitterPlaying(m_fireSound)) {
            sound->stopEmitter(m_fireSound, 0.0f);
            m_fireSoundOn = false;
        }
        // A wreck takes no further part in the frame: no input, drive step, gear choice or engine
        // sound.
        return;
    } else {
        HandleDestruction(dt);
        updateMountedWeapon(dt, driver);
        // 12.4. The siren of metatype 161 follows its driver's reckless bit.
        if (metaTypeIndex == kSirenMetaType && driver)
            SetProperty(kSirenProperty, (driver->m_stateFlags & Character::kStateDriveReckless) != 0);
        updateSiren();
        // 12.6. The radio moves to its next song every minute.
        if (playerDrives && sound->radioEnabled && !ScriptManager::GetInstance()->IsCinematicPlaying()) {
            m_radioTimer -= int32_t(dt);
            if (m_radioTimer <= 0) {
                // Adding the minute rather than assigning it carries the overshoot along: a timer
                // at -4 restarts at 59996.
                m_radioTimer += 60000;
                sound->nextRadioSong();
            }
        }
    }

    // 13. The tanks' turret sound.
    if (metaTypeIndex == kTankMetaTypes[0] || metaTypeIndex == kTankMetaTypes[1]) updateTurretSound();

    // 14. Water splash.
    const vector3d position = GetPosition();
    if (isInWaterArea() && position.Z < m_riderHeight) {
        // Played only on the frame that enters the water; m_splashing blocks repeats until the
        // vehicle has left it.
        if (!m_splashing) playAt(metaTypeIndex == kSplashVehicleMetaType ? "env_splash_vehicle" : "env_splash_body", position);
        m_splashing = true;
    } else {
        m_splashing = false;
    }

    // 15. The wall triangles round the vehicle's box.
    if (physicAttributes) {
        const quarra::box3d box = GetBoundingBox();
        // The box edges are offsets from the position. An empty box shrinks the query to the
        // position itself.
        const vector3d low = box.isEmpty() ? position : position + box.MinEdge;
        const vector3d high = box.isEmpty() ? position : position + box.MaxEdge;
        const float corners[6] = {low.X, low.Y, low.Z, high.X, high.Y, high.Z};
        physicAttributes->Update(int32_t(dt), corners);
    }

    // 16. Motion state.
    m_prevMotionState = m_motionState;
    // States: 0 inactive or practically still, 1 moving forwards, 3 backwards, 2 exactly sideways.
    // The limit applies to the squared horizontal speed, so it stands for a speed of 0.00001.
    if (IsActive() && m_body &&
        m_body->linearVelocity.x * m_body->linearVelocity.x + m_body->linearVelocity.y * m_body->linearVelocity.y >
            1e-10f) {
        const vector3d dir = GetNegYAxis();
        const float along = m_body->linearVelocity.x * dir.X + m_body->linearVelocity.y * dir.Y;
        m_motionState = along > 0.0f ? 1 : along < 0.0f ? 3 : 2;
    } else {
        m_motionState = 0;
    }

    // 17. Impact watch.
    const float velocityKmh =
        std::sqrt(m_velocity.X * m_velocity.X + m_velocity.Y * m_velocity.Y + m_velocity.Z * m_velocity.Z) * 3.6f;
    // The collision mark stays until the vehicle is faster than the speed kept from the last
    // impact; until then it also blocks the parking step below.
    if ((m_driveFlags & kDriveCollision) && velocityKmh > m_lastImpactSpeed) m_driveFlags &= ~uint32_t(kDriveCollision);

    // 18. Parking: a player's car coming to rest with the brake holds still for 200 ms.
    if (playerDrives && m_skid <= 0.0f) {
        // Looks for the change from forward motion to rest or reverse, which is why step 16 saves
        // the previous state before working out the new one.
        if ((m_motionState == 0 || m_motionState == 3) && m_prevMotionState == 1 && allWheelsTouching() &&
            !(m_driveFlags & kDriveCollision)) {
            Reset();
            m_driveFlags |= kDriveParked | kDriveParkedHeld;
            m_parkTime = int32_t(now);
        }
        if ((m_driveFlags & kDriveParked) && now - uint32_t(m_parkTime) > 199u)
            m_driveFlags &= ~uint32_t(kDriveParked | kDriveParkedHeld);
    }

    // 19. Drive input.
    m_driveClock += int32_t(dt);
    const float throttle = m_driveInput[0];
    // One signed axis serves both pedals: -0.5 brakes with strength 0.5, +0.5 accelerates with it,
    // and 0 calls neither.
    if (throttle < 0.0f) {
        brake(-throttle);
    } else if (throttle > 0.0f) {
        accelerate(throttle);
    }
    if (m_driveInput[1] != 0.0f) setSteering(m_driveInput[1] > 0.0f, std::fabs(m_driveInput[1]));
    if (m_useSecondAxis && m_tiltInput[0] != 0.0f) setSteering(m_tiltInput[0] > 0.0f, std::fabs(m_tiltInput[0]));
    if (m_lean != 0.0f) setLean(m_lean);

    // 20. Drive step.
    m_coasting = false;
    m_appliedBrake = 0.0f;
    // At most one drive step runs per frame. Throttle wins over brake and brake over reverse when
    // several flags are set; with none, the vehicle coasts.
    if (m_driveFlags & kDriveThrottle)
        UpdateDrive(dt);
    else if (m_driveFlags & kDriveBrake)
        UpdateBrake(dt);
    else if (m_driveFlags & kDriveReverse)
        UpdateReverse(dt);
    else
        m_coasting = true;

    // 21. Speed and heading.
    m_speed = std::sqrt(m_velocity.X * m_velocity.X + m_velocity.Y * m_velocity.Y + m_velocity.Z * m_velocity.Z);
    if (!(m_driveFlags & kDriveSteer)) {
        // The turn grows with both time and speed: 16 ms at speed 10 gives k = 80. A standing
        // vehicle gets k = 0 and keeps its direction.
        const float k = dt * (m_speed * 100.0f / 200.0f);
        const vector3d turned(m_heading.X - k * m_steerMatrix[0], m_heading.Y - k * m_steerMatrix[1], m_heading.Z);
        const float len = std::sqrt(turned.X * turned.X + turned.Y * turned.Y + turned.Z * turned.Z);
        // A turn that cancels the heading keeps the previous one.
        if (len > 0.0f && std::isfinite(len)) m_heading = turned * (1.0f / len);
    }
    if (playerDrives) offerTopSpeed(int32_t(m_speed / 1000.0f * 3600.0f));

    // 22. Kind steps.
    UpdateIdle(dt);
    UpdateKindEffects();

    // 23. Gear.
    selectGear(m_speed * 3.6f);

    // 24. Moving flag.
    const float kmh = m_speed * 3.6f;
    // The gap between 3 and 1 km/h prevents flicker: at 2 km/h the flag keeps its value, and each
    // request is raised only when the flag changes.
    if (kmh > 3.0f && m_moving == 0) {
        m_moving = 1;
        m_tankStartRequest = true;
    } else if (kmh < 1.0f && m_moving == 1) {
        m_moving = 0;
        m_airBrakeRequest = true;
    }

    // 25.
    PlayContactSounds();

    // 26.
    {
        kzf::ProfileScope npcEngine("UpdateNPCEngine");
        UpdateNpcEngineSound(dt);
    }

    // 27. Doors close once the vehicle is under way.
    if (kmh > 10.0f && m_hasDoorAnims)
        for (int32_t i = 0; i < m_doorCount; ++i)
            if (m_doors[i].state == 2) closeDoor(i);

    // 28.
    if (m_driveFlags & kDriveEngineOn) {
        kzf::ProfileScope carSound("car sound");
        UpdateEngineSound();
    }

    // 29. Contact flag.
    if (m_contactFlags && now - m_contactTime > 500u) m_contactFlags = 0;

    // 30.
    if (m_debugDummies || m_debugVelocity) drawDebug();

    // 31.
    if (m_debugSpeed) kzf::Println("%s %.1f km/h", name.c_str(), double(GetSpeed()));
}

void Vehicle::updateMountedWeapon(float dt, Character* driver) {
    if (!m_mountedWeapon) return;
    const int32_t kind = m_mountedWeapon->GetWeaponId();
    // The order of the conditions matters: PrepareProjectile is called for these kinds whoever
    // drives, while the reload sound follows only when it succeeds and the player is driving.
    if ((kind == 40 || kind == 41 || kind == 42) && m_mountedWeapon->PrepareProjectile(nullptr) && isPlayerDriving())
        m_mountedWeapon->PlayReloadSound(driver);
    if (!driver || !driver->m_target) return;
    const vector3d aim = aimPoint(driver->m_target);
    // Aims from the barrel when there is one, else from the weapon's own node.
    quarra::ISceneNode* gunNode = m_gunBarrelNode ? m_gunBarrelNode : m_mountedWeapon->sceneNode.get();
    if (!gunNode) return;
    vector3d towards = aim - gunNode->getAbsolutePosition();
    const float len = std::sqrt(towards.X * towards.X + towards.Y * towards.Y + towards.Z * towards.Z);
    // A target exactly at the gun has no direction, and the normalisation below would divide by
    // zero.
    if (len <= 0.0f) return;
    // Converts milliseconds to the seconds aimTurret expects. Forced must be true, since the
    // driver's target would otherwise make the call return at once.
    aimTurret(towards * (1.0f / len), dt * 0.001f, true);
}

// Brings the emitter in line with the siren flag: stops it with the flag off, moves it with the
// flag on, and starts it when it is neither playing nor paused.
void Vehicle::updateSiren() {
    SoundManager* sound = SoundManager::GetInstance();
    if (sound->isEmitterPlaying(m_siren)) {
        if (!(m_driveFlags & kDriveSiren)) {
            sound->stopEmitter(m_siren, 1.0f);
            sound->resetEmitter(m_siren);
            return;
        }
        moveTo(m_siren, GetPosition());
        // The variant is requested when the siren starts and selected on a later update that finds
        // the emitter playing.
        if (m_sirenVariantPending) {
            sound->selectEventItem(m_siren, m_smokeStarted ? "damaged" : "good");
            m_sirenVariantPending = false;
        }
    } else if ((m_driveFlags & kDriveSiren) && !sound->isEmitterPaused(m_siren)) {
        const vector3d p = GetPosition();
        const float at[3] = {p.X, p.Y, p.Z};
        // The cast to unsigned keeps the index within 0 to 3; a negative number would give a
        // negative remainder.
        sound->playEx(&m_siren, kSirens[uint32_t(quarra::Randomizer::rand()) % 4u], at, true, 0.0f);
        m_sirenVariantPending = true;
    }
}

// Turns the flag left by aimTurret into sound. One occupant in any seat is enough, and the search
// stops at the first.
void Vehicle::updateTurretSound() {
    bool occupied = false;
    for (int32_t i = 0; i < m_seatCount && !occupied; ++i) occupied = m_seats[i].occupant != nullptr;
    if (!occupied) {
        m_driveFlags &= ~uint32_t(kDriveTurretSound);
        return;
    }
    SoundManager* sound = SoundManager::GetInstance();
    const bool turning = (m_driveFlags & kDriveTurretSound) != 0;
    if (sound->isEmitterPlaying(m_turretSound)) {
        if (turning) {
            moveTo(m_turretSound, GetPosition());
        } else {
            sound->stopEmitter(m_turretSound, 0.5f);
            sound->resetEmitter(m_turretSound);
        }
    } else if (turning) {
        const vector3d p = GetPosition();
        const float at[3] = {p.X, p.Y, p.Z};
        sound->playEx(&m_turretSound, "tank_turret_move", at, true, 0.0f);
        // Comes after playEx, which fills in the handle that the gain call needs.
        sound->setEmitterGain(m_turretSound, 0.25f);
    }
}

void Vehicle::offerTopSpeed(int32_t kmh) {
    Achievements::GetInstance()->RecordVehicleBestB(kmh);
}

void Vehicle::drawDebug() {
    if (m_debugDummies) {
        // Doors and seats may lack a node; those are skipped. The line shows which way the node
        // faces.
        auto marker = [](quarra::ISceneNode* node) {
            if (!node) return;
            const vector3d at = node->getAbsolutePosition();
            DebugDraw::AddCircle(at, 10.0f, 8, 0xFFFFFFFFu);
            DebugDraw::AddLine(at, at + nodeForward(node) * 20.0f, 0xFFFFFFFFu);
        };
        for (int32_t i = 0; i < m_doorCount; ++i) marker(m_doors[i].node);
        for (int32_t i = 0; i < m_seatCount; ++i) marker(m_seats[i].dummy);
    }
    // The wheel count is checked because the vertical part is read from the first wheel.
    if (m_debugVelocity && m_body && m_wheelCount > 0) {
        const vector3d at = GetPosition();
        // Horizontal velocity is scaled by 100 before drawing. The first line below shows the
        // combined vector, the other three its X, Y and Z parts.
        const float vx = m_body->linearVelocity.x * 100.0f, vy = m_body->linearVelocity.y * 100.0f;
        const float up = m_wheels[0].m_verticalSpeed;
        DebugDraw::AddLine(at, at + vector3d(vx, vy, up), 0xFFFFFFFFu);
        DebugDraw::AddLine(at, at + vector3d(vx, 0.0f, 0.0f), 0xFF0000FFu);
        DebugDraw::AddLine(at, at + vector3d(0.0f, vy, 0.0f), 0xFF00FF00u);
        DebugDraw::AddLine(at, at + vector3d(0.0f, 0.0f, up), 0xFFFF0000u);
    }
}

