// The per-frame step every vehicle kind runs, and the nitro boost.
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "Core/Application.h"
#include "Game/Render/BodyMorph.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"

#include "physics/Body.h"

#include "kzf/console/Console.h"
#include "kzf/debugger/Profiler.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

namespace {

constexpr float kNitroFactor = 1.4000001f;
constexpr int32_t kNitroMs = 10000;

void playPlain(const char* label) {
    SoundManager::GetInstance()->playEx(nullptr, label, nullptr, false, 0.0f);
}

} // namespace

float Vehicle::Update() {
    const Application* app = Application::GetInstance();
    Update(app ? float(app->GetFrameTime()) : 0.0f);
    return 0.0f;
}

void Vehicle::startNitro() {
    if (m_nitroActive) return;
    m_gearTopSpeed = m_gearTopSpeedBase * kNitroFactor;
    m_maxSpeed = m_targetSpeed = m_roadSpeed * kNitroFactor;
    m_enginePower *= kNitroFactor;
    m_nitroActive = true;
    m_nitroClock = 0;
    attachNitroFlame();
}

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

void Vehicle::Update(float dt) {
    kzf::ProfileScope scope("vehicle::update");
    SoundManager* sound = SoundManager::GetInstance();
    const uint32_t now = Application::GetDeviceTimeMs();
    const bool playerDrives = isPlayerDriving();

    // 1. Nitro.
    if (playerDrives) {
        if (!m_nitroActive) {
            if (m_speed <= m_roadSpeed) {
                m_maxSpeed = m_targetSpeed = m_roadSpeed;
                m_gearTopSpeed = m_gearTopSpeedBase;
            } else {
                m_maxSpeed = m_targetSpeed = m_speed;
                m_gearTopSpeed = m_speed * 3600.0f / 1000.0f;
            }
        } else {
            m_nitroClock += int32_t(dt);
            if (m_nitroClock <= kNitroMs) {
                if (m_nitroThrottle <= 0.0f) {
                    if (sound->isEmitterPlaying(m_nitroSound)) {
                        sound->stopEmitter(m_nitroSound, 0.0f);
                        sound->resetEmitter(m_nitroSound);
                        playPlain("sfx_nitro_end");
                    }
                } else {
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

    // 4.
    LevelObject::Update();

    // 5. A pending seat swap waits until its second seat is free.
    if (m_swapSeatA >= 0 && m_swapSeatA < m_seatCount && m_swapSeatB >= 0 && m_swapSeatB < m_seatCount &&
        m_seats[m_swapSeatA].occupant && !m_seats[m_swapSeatB].occupant) {
        Character* moving = m_seats[m_swapSeatA].occupant;
        m_seats[m_swapSeatA].occupant = nullptr;
        changeSeat(moving, m_swapSeatA, m_swapSeatB);
        m_swapSeatA = m_swapSeatB = -1;
    }

    // 7. Fade-in over a second.
    if (m_fadingIn) {
        if (IsNamedOrAliased()) {
            m_fadingIn = false;
            SetFade(false, 1.0f);
        } else {
            m_fadeInTime -= int32_t(dt);
            if (m_fadeInTime >= 1) {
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
            if (m_morph) {
                m_morph->weights[0] = std::min(1.0f, float(m_crushTimer) / 1000.0f);
                m_morph->changed = true;
            }
        } else {
            m_crushState = 3;
            m_fadeTime = -5000;
        }
    }

    // 11. Engine start and stop.
    Character* driver = getOccupant(0);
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
        if (now - m_fireDamageTime > 1000u) {
            TakeDamage(10.0f, 4, nullptr, -1);
            m_fireDamageTime = now;
        }
        if (now - m_fireStartTime > 3000u || m_health < 1) m_onFire = false;
    } else if (m_destroyed || m_crushState != 0) {
        if (m_driveFlags & kDriveMission) setMissionVehicle(false, false);
        if (m_fireSoundOn) {
            sound->stopEmitter(m_fireSound, 0.0f);
            m_fireSoundOn = false;
        }
        return;
    } else {
        HandleDestruction(dt);
    }

    // 16. Motion state.
    m_prevMotionState = m_motionState;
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
    if ((m_driveFlags & kDriveCollision) && velocityKmh > m_lastImpactSpeed) m_driveFlags &= ~uint32_t(kDriveCollision);

    // 18. Parking: a player's car coming to rest with the brake holds still for 200 ms.
    if (playerDrives && m_skid <= 0.0f) {
        if ((m_motionState == 0 || m_motionState == 3) && m_prevMotionState == 1 && everyWheelTouches() &&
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
        const float k = dt * (m_speed * 100.0f / 200.0f);
        const vector3d turned(m_heading.X - k * m_steerMatrix[0], m_heading.Y - k * m_steerMatrix[1], m_heading.Z);
        const float len = std::sqrt(turned.X * turned.X + turned.Y * turned.Y + turned.Z * turned.Z);
        // A turn that cancels the heading keeps the previous one.
        if (len > 0.0f && std::isfinite(len)) m_heading = turned * (1.0f / len);
    }

    // 22. Kind steps.
    UpdateIdle(dt);
    UpdateKindEffects();

    // 23. Gear.
    selectGear(m_speed * 3.6f);

    // 24. Moving flag.
    const float kmh = m_speed * 3.6f;
    if (kmh > 3.0f && m_moving == 0) {
        m_moving = 1;
        m_tankStartRequest = true;
    } else if (kmh < 1.0f && m_moving == 1) {
        m_moving = 0;
        m_airBrakeRequest = true;
    }

    // 25.
    PlayContactSounds();

    // 27. Doors close once the vehicle is under way.
    if (kmh > 10.0f && m_hasDoorAnims)
        for (int32_t i = 0; i < m_doorCount; ++i)
            if (m_doors[i].state == 2) closeDoor(i);

    // 28.
    if (m_driveFlags & kDriveEngineOn) UpdateEngineSound();

    // 29. Contact flag.
    if (m_contactFlags && now - m_contactTime > 500u) m_contactFlags = 0;

    // 31.
    if (m_debugSpeed) kzf::Println("%s %.1f km/h", name.c_str(), double(GetSpeed()));
}
