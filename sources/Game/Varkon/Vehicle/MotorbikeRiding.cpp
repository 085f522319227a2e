// The motorbike's riding step and the placement of its node after each world step. The bike
// rides as the car drives, with its two wheels for the two axles: weaker lateral grip at the
// front, its own skid constants, a skid that ends at once, the reverse cap of an unposed rider,
// water taken at height 0, and springs that always feel gravity and rest on the ground itself.
#include "Game/Varkon/Vehicle/Motorbike.h"
#include "Game/Varkon/Vehicle/Car.h"
#include "Game/Varkon/Vehicle/NodePlacement.h"
#include "Game/Varkon/Vehicle/WheeledStep.h"

#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "quarra/core/Matrix4.h"

#include "physics/Body.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;
using wheeled::scaledTo;
using wheeled::velocityAt;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kGravityUnits = -1961.33f;
constexpr float kNoseStand = 0.95f;
constexpr float kMaxNodePitch = kPi / 3.0f;

ph::Vec2 metres(const vector3d& p) {
    return ph::Vec2(p.X / 100.0f, p.Y / 100.0f);
}

vector3d unit(const vector3d& v) {
    const float l = v.getLength();
    return l > 0.0f ? v * (1.0f / l) : v;
}

} // namespace

bool Moto::handbrakeSlides() const {
    return (m_driveFlags & kDriveBrake) && m_wheels[kBack].m_contact && m_motionState == 1;
}

void Moto::simulateSkid(float dt, float skidAtStart, ph::Vec2& front, ph::Vec2& back, float mass) {
    const bool handbrake = (m_driveFlags & kDriveBrake) != 0;
    const bool tweaked = tweaksApply();
    const float returnTime = m_brakeRatioReturnTime;
    const float ratioPlain = tweaked ? s_tweaks.frontRearRatio : m_frontRearRatio;
    const float ratioBraking = tweaked ? s_tweaks.frontRearRatioBraking : m_frontRearRatioBraking;
    if (handbrake && !isMovingBackward()) s_handbrakeClock = returnTime;
    float s = 0.0f;
    if (s_handbrakeClock > 0.0f) {
        s = returnTime > 0.0f ? s_handbrakeClock / returnTime : 1.0f;
        s_handbrakeClock = std::max(0.0f, s_handbrakeClock - dt);
    }
    const float ratio = (1.0f - s) * ratioPlain + s * ratioBraking;
    const float g = GetTireGrip();
    const float slide = back.Length() * 250.0f / mass;
    const float q = slide * slide;
    const float k = mass * 0.24f / 250.0f;
    bool started = false;
    if (m_skid > 0.0f) {
        m_skid = std::min(1.0f, m_skid + 0.5f * dt);
        back = ((1.0f - m_skid) + m_skid * k * ratio) * back;
        front = ((1.0f - m_skid) + m_skid * k) * front;
        if (q < 20000.0f * g) m_skid = 0.0f;
    } else if (q > 20000.0f * g) {
        m_skid = handbrake ? 1.0f : 0.5f;
        started = true;
    } else if (handbrake && q > 5000.0f * g) {
        m_skid = 1.0f;
        started = true;
    }
    // A bike's skid ends at once below the decay speed (a car's fades), and in the air.
    if (m_speed < m_skidDecaySpeed) m_skid = 0.0f;
    const bool airborne = isAirborne();
    if (airborne) m_skid = 0.0f;
    wheeled::runDriftClock(s_driftClock, skidAtStart, m_skid, airborne, dt);
    // The front wheel's smoke is left alone in a burnout; the back wheel's follows it.
    wheeled::updateSmoke(*this, started, handbrakeSlides(), 1);
}

void Moto::Simulate(float dt) {
    m_stepTime = dt;
    const bool playerRides = isPlayerDriving();
    if (playerRides) {
        if ((m_driveFlags & kDriveBrake) && m_steerAmount > 0.25f) m_brakeTurnTime = 0.5f;
        else m_brakeTurnTime = std::max(0.0f, m_brakeTurnTime - dt);
    }
    if (!m_body || dt <= 0.0f) return;
    const float mass = std::max(1.0f, tweakedMass());
    const float skidAtStart = m_skid;

    // Both wheels follow the node every step.
    m_settleTimer = std::max(0.0f, m_settleTimer - 1000.0f * dt);
    if (sceneNode) {
        const quarra::matrix4& m = sceneNode->getAbsoluteTransformation();
        for (int32_t i = 0; i < 2; ++i) m_wheels[i].m_worldPos = m.transformVect(m_wheels[i].m_localPos);
    }

    Character* rider = getOccupant(0);
    if (rider) {
        updateDriverAnimation();
    } else {
        m_steerAmount = 0.0f;
        m_lean = 0.0f;
        m_accelerate = 0.0f;
        m_brakeForce = 0.0f;
    }

    const ph::Vec2 side = m_body->xf.R.col1;
    const ph::Vec2 axis = m_body->xf.R.col2;
    const ph::Vec2 forward = -1.0f * axis;
    const ph::Vec2 frontPoint = metres(m_wheels[kFront].m_worldPos);
    const ph::Vec2 backPoint = metres(m_wheels[kBack].m_worldPos);

    if (m_burnoutAllowed) updateBurnoutAnchor(m_wheels[kBack].m_contact, m_wheels[kFront].m_worldPos);

    // Lateral grip: the front wheel holds little, the back much unless another character rides.
    const ph::Vec2 wheelDir = std::cos(m_steerAngle) * side + std::sin(m_steerAngle) * axis;
    const float frontLateral = ph::Dot(wheelDir, velocityAt(m_body, frontPoint));
    const float backLateral = ph::Dot(side, velocityAt(m_body, backPoint));
    const float backGrip = playerRides || !rider ? 0.7f : 0.15f;
    ph::Vec2 jFront = (-0.1f * mass * frontLateral) * wheelDir;
    ph::Vec2 jBack = (-backGrip * mass * backLateral) * side;

    if (playerRides) simulateSkid(dt, skidAtStart, jFront, jBack, mass);
    const bool slides = handbrakeSlides();

    ph::Vec2 drag(0.0f, 0.0f);
    if (m_coasting && m_speed > 0.5f) drag = scaledTo(velocityAt(m_body, backPoint), m_dragForce);
    const ph::Vec2 drive = (2.0f * m_appliedBrake) * forward;
    m_driveForceVec[0] = drive.x;
    m_driveForceVec[1] = drive.y;

    // On the ground (the bike does not look for the water level first).
    const vector3d position = GetPosition();
    if (!(m_freeTumble & 1) && !(m_driveFlags & kDriveParked) && anyWheelTouching()) {
        // Rolling backward before the rider has taken the pose: the reverse cap.
        const bool backward = m_velocity.X * forward.x + m_velocity.Y * forward.y < 0.0f;
        float cap = backward && !m_riderPosed ? float(m_reverseSpeedCap) : wheeled::healthCap(*this);
        if (m_driveFlags & kDriveActivated) {
            Character* player = AsCharacter(GetPlayerObject());
            if (Vehicle* followed = player ? player->m_currentVehicle : nullptr) {
                cap *= 1.0f - 0.7f * m_steerAmount;
                const vector3d to = followed->GetPosition() - position;
                const float d = std::clamp((to.X * forward.x + to.Y * forward.y) / 4500.0f, -1.0f, 1.0f);
                cap += cap * 0.67f * d;
            }
        }
        // The bike takes height 0 for the water surface, and is not sunk for being airborne.
        wheeled::driveThroughWater(*this, rider, {frontPoint, backPoint, forward, drive, drag, jFront, jBack, cap, slides},
                                   0.0f, false, dt);
    }

    if (m_freeTumble & 1) wheeled::dampFreeRolling(*this, dt);
    wheeled::pushOffSteepGround(*this);
    wheeled::pushBackFromMapEdge(*this);
    updateSteering();
    simulateWheels(dt);

    if (isAirborne()) {
        m_jumping = true;
    } else if (m_jumping) {
        m_jumping = false;
        if (playerRides && !Car::s_rewardsSuspended) Player::GetInstance()->awardJump();
    }
    postSimulate(dt);
    if (playerRides && m_fullWheelPhysics) simulateStunts(dt);
    // An untouched bike stops turning.
    if (m_accelerate == 0.0f && m_brakeForce == 0.0f && m_steerAmount == 0.0f)
        m_body->angularVelocity = approach(m_body->angularVelocity, 0.0f, 0.2f, 1.0f, dt).value;
    m_snapToWater = false;
}

void Moto::simulateWheels(float dt) {
    const float boxHeight = m_rootNode ? m_rootNode->getBoundingBox().MaxEdge.Z - m_rootNode->getBoundingBox().MinEdge.Z
                                       : 150.0f;
    // Gravity and the lift of the lean input, every step.
    const float lift = m_frontLift * dt;
    m_wheels[kFront].m_verticalSpeed += dt * kGravityUnits + lift;
    m_wheels[kBack].m_verticalSpeed += dt * kGravityUnits - lift * m_rearLiftRatio;
    if (physicAttributes) m_baseHeight = physicAttributes->UpdateGround(GetPosition(), boxHeight, 0, 0.0f);
    {
        const vector3d line = m_wheels[kFront].m_worldPos - m_wheels[kBack].m_worldPos;
        updateLiftInput(vector3d(line.X, line.Y, 0.0f), line, dt * 1000.0f);
    }
    // The tweaked springs: stiffness and damping whoever rides, the travel for the player.
    const bool tweakedSprings = s_tweaks.overrideSpecs;
    const bool tweakedTravel = tweaksApply();
    const float stiffness = tweakedSprings ? s_tweaks.springStiffness : m_springStiffness;
    const float damping = tweakedSprings ? s_tweaks.springDamping : m_springDamping;
    const float over = tweakedTravel ? s_tweaks.springLengthOver : m_springLengthOver;
    const float under = tweakedTravel ? s_tweaks.springLengthUnder : m_springLengthUnder;
    for (int32_t i = 0; i < 2; ++i) {
        VehicleWheel& w = m_wheels[i];
        PhysicPart* part = physicAttributes ? physicAttributes->GetPart(i + 1) : nullptr;
        const vector3d n = part ? part->normal : vector3d(0.0f, 0.0f, 1.0f);
        const float ground = physicAttributes ? physicAttributes->UpdateGround(w.m_worldPos, boxHeight, i + 1, 0.0f)
                                              : 0.0f;
        w.m_groundHeight = ground;
        const float c = std::clamp((ground - w.m_worldPos.Z) * n.Z, -under, over);
        w.m_depth = c;
        w.m_worldPos.Z += w.m_verticalSpeed * dt;
        if (w.m_contact && w.m_verticalSpeed < 0.0f) w.m_verticalSpeed = -n.dotProduct(m_velocity) * 100.0f;
        // The wheel touches within a unit of its rest and then rests on the ground itself.
        const float rest = m_canCrush && w.m_onCrushedVehicle ? w.m_crushRestOffset : 0.0f;
        if (w.m_worldPos.Z <= ground + 1.0f + rest) {
            w.m_worldPos.Z = ground + rest;
            w.m_contact = true;
        } else {
            w.m_contact = false;
            const float ceiling = part ? part->specialHeight : kNoGround;
            if (w.m_worldPos.Z + boxHeight > ceiling) {
                w.m_worldPos.Z = ceiling - boxHeight;
                w.m_verticalSpeed = 0.0f;
            }
        }
        const float load = w.m_load != 0.0f ? w.m_load : 1.0f;
        const float acc = (-1000.0f * stiffness) * w.m_springOffset / load - damping * w.m_springSpeed - 9.8f;
        w.m_springSpeed += acc * dt;
        w.m_springOffset += w.m_springSpeed * dt - (c - w.m_prevDepth);
        w.m_springOffset = std::clamp(w.m_springOffset, -under, over);
        w.m_prevDepth = c;
    }
}

void Moto::simulateStunts(float dt) {
    const bool front = m_wheels[kFront].m_contact, back = m_wheels[kBack].m_contact;
    if (!front && !back) return;
    const float speed = m_velocity.getLength();
    if (back && !front) {
        m_wheelieDistance += speed * dt;
        return;
    }
    if (front && !back) {
        m_stoppieDistance += speed * dt;
        return;
    }
    wheeled::payStunt(m_wheelieDistance, 3, 12825, "recordLongestWheelie");
    wheeled::payStunt(m_stoppieDistance, 6, 12826, "recordLongestStoppie");
}

void Moto::SyncTransform() {
    if (!m_body || !sceneNode) {
        // Without a body the lean and the rider's blend still follow the last step.
        updateLean();
        updateRiderBlend();
        return;
    }
    m_rotatedCentre = sceneNode->getAbsoluteTransformation().rotateVect(m_wheelCentre);
    const ph::Vec2 bp = m_body->GetPosition();
    const vector3d scenePos(bp.x * 100.0f, bp.y * 100.0f,
                            0.5f * (m_wheels[kFront].m_worldPos.Z + m_wheels[kBack].m_worldPos.Z) - m_rotatedCentre.Z);
    // The frame: forward along the wheels, the side from the body (a bike has no wheel pair).
    const vector3d forward = unit(m_wheels[kFront].m_worldPos - m_wheels[kBack].m_worldPos);
    const vector3d side(m_body->xf.R.col1.x, m_body->xf.R.col1.y, 0.0f);
    const vector3d up = unit(forward.crossProduct(side));
    m_body->SetHeight(scenePos.Z / 100.0f, ph::Vec3(up.X, up.Y, up.Z));
    // On its nose or tail the bike refreshes its wheels from the node for a second.
    if (std::fabs(forward.Z) > kNoseStand) {
        m_wheels[kFront].m_contact = m_wheels[kBack].m_contact = false;
        m_settleTimer = 1000.0f;
    }
    updateLean();
    updateRiderBlend();
    // The car's pitch, bounded as the car's; the lean is the roll.
    const vector3d h = unit(vector3d(forward.X, forward.Y, 0.0f));
    float pitch = std::acos(std::clamp(forward.dotProduct(h), -1.0f, 1.0f));
    if (forward.Z > 0.0f) pitch = -pitch;
    pitch = std::clamp(pitch, -kMaxNodePitch, kMaxNodePitch);
    const float yaw = m_body->GetAngle();
    m_bodyYawDeg = yaw * kRadToDeg;
    updateHeading(m_bodyYawDeg, yaw);
    quarra::quaternion q;
    q.fromEulerRadians(pitch, m_bodyTilt[1], yaw);
    vehiclenode::SetRotation(sceneNode.get(), q);
    vehiclenode::SetPosition(sceneNode.get(), scenePos);
    sceneNode->updateAbsoluteTransformation(0);
    wheeled::recordDrivenDistance(*this, scenePos);
}

void Moto::updateRiderBlend() {
    Character* rider = AsCharacter(getOccupant(0));
    if (rider && m_motionState != 0 && m_motionState != 3 && !m_burnout)
        rider->setDriveBlend(std::max(-1.0f, -4.0f * m_bodyTilt[1]), 0.0f);
}
