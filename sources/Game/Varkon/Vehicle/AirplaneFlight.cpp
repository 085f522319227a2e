// The airplane's flight step: car-like tyre forces on the two-dimensional body while it rolls,
// the engine's pull along its nose, and the heights of the four wheel points driven by the
// pitch, the bank and the engine within pitch-dependent limits; then the node's attitude from
// the pitch and turn inputs, with the nose dropping while the airplane is stalled.
#include "Game/Varkon/Vehicle/Airplane.h"
#include "Game/Varkon/Vehicle/NodePlacement.h"

#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/AirplaneTuning.h"
#include "Game/Varkon/Vehicle/WheeledStep.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"

#include "quarra/core/Matrix4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using quarra::vector3d;
using wheeled::applyForce;
using wheeled::applyImpulse;
using wheeled::scaledTo;
using wheeled::velocityAt;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi * 0.5f;
constexpr float kCeiling = 20000.0f;
constexpr float kSteepNormalZ = 0.766f;
constexpr float kDrownDepth = -150.0f;
constexpr int32_t kLandingDamageKind = 13;

ph::Vec2 toVec2(const vector3d& v) { return ph::Vec2(v.X, v.Y); }

bool isWater(uint32_t triangle) {
    return triangle != kNoTriangle && PhysicMgr::GetInstance().IsTriangleInLayer(triangle, kNavWater);
}

// isWater for the triangles of one step, asked again for the same one (the wheels mostly
// stand in the body's) without the layer lookup.
class WaterTest {
public:
    bool operator()(uint32_t triangle) {
        if (triangle != last_) {
            last_ = triangle;
            water_ = isWater(triangle);
        }
        return water_;
    }

private:
    uint32_t last_ = kNoTriangle;
    bool water_ = false;
};

// Both rocking patterns: two diagonal corners above their ground, the other two below.
bool rocksDiagonally(const float* w) {
    return (w[0] < 0 && w[3] < 0 && w[1] > 0 && w[2] > 0) || (w[1] < 0 && w[2] < 0 && w[0] > 0 && w[3] > 0);
}
bool rocksLeftSide(const float* w) { return w[0] < 0 && w[2] < 0 && w[1] > 0 && w[3] > 0; }
bool rocksRightSide(const float* w) { return w[1] < 0 && w[3] < 0 && w[0] > 0 && w[2] > 0; }

} // namespace

void Airplane::Simulate(float dt) {
    const AirplaneTuning& tuning = AirplaneTuning::Get();
    PhysicAttributes* attrs = physicAttributes;
    ph::phBody* body = m_body;
    const bool fourPoints = m_wheelCount >= 4;
    float w[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < 4 && i < m_wheelCount; ++i) w[i] = m_wheels[i].m_depth;

    // 1. The wheel points follow the node unless the airplane rocks on two corners.
    m_stepTime = dt;
    m_settleTimer = std::max(0.0f, m_settleTimer - dt * 1000.0f);
    const bool rocking = fourPoints && (rocksDiagonally(w) || rocksLeftSide(w) || rocksRightSide(w));
    if (sceneNode && ((m_speed > 0.01f && !rocking) || m_settleTimer > 0.0f)) {
        // The wheel points are in the node's own frame: its children need no refresh.
        sceneNode->updateAbsoluteTransformation(0);
        const quarra::matrix4& m = sceneNode->getAbsoluteTransformation();
        for (int32_t i = 0; i < m_wheelCount; ++i) m_wheels[i].m_worldPos = m.transformVect(m_wheels[i].m_localPos);
    }

    // 2. The pilot.
    Character* pilot = getOccupant(0);
    if (!pilot || m_health <= 0) {
        m_accelerate = m_steerAmount = m_brakeForce = 0.0f;
        m_tiltInput[1] = 0.0f;
        m_coasting = true;
    } else if (m_rotorState == kRotorSpinningDown || m_rotorState == kRotorSpinningUp) {
        const float k = m_rotorState == kRotorSpinningUp ? m_rotorSpin / 0.03f : 0.0f;
        m_steerAmount *= k;
        m_tiltInput[1] *= k;
        m_accelerate *= k;
    }
    if (!body || !fourPoints) {
        postSimulate(dt);
        return;
    }
    const bool playerFlies = pilot && IsPlayer(pilot);
    const float mass = float(uint32_t(std::max(m_mass, 0)));

    // 3. Tyre forces.
    const ph::Vec2 frontAxle = 0.005f * (toVec2(m_wheels[0].m_worldPos) + toVec2(m_wheels[1].m_worldPos));
    const ph::Vec2 backAxle = 0.005f * (toVec2(m_wheels[2].m_worldPos) + toVec2(m_wheels[3].m_worldPos));
    const ph::Vec2 e1 = body->xf.R.col1;
    const ph::Vec2 e2 = body->xf.R.col2;
    const ph::Vec2 frontAxis = std::cos(m_steerAngle) * e1 + std::sin(m_steerAngle) * e2;
    const float frontK = playerFlies || !pilot ? -0.375f : -1.5f;
    ph::Vec2 jFront = (ph::Dot(velocityAt(body, frontAxle), frontAxis) * frontK * mass * 0.15f) * frontAxis;
    ph::Vec2 jBack = (ph::Dot(velocityAt(body, backAxle), e1) * -1.5f * mass * 0.15f) * e1;

    // 4. Drift, the player's on the ground.
    const bool airborne = isAirborne();
    if (playerFlies && !airborne && mass > 0.0f) {
        const float slide = jBack.Length() * 1000.0f / mass;
        if (m_skid > 0.0f) {
            m_skid = std::min(1.0f, m_skid + dt);
            const float a = m_skid;
            jBack = ((1.0f - a) + a * 0.3f * mass / 1000.0f * m_frontRearRatio) * jBack;
            jFront = ((1.0f - a) + a * 0.3f * mass / 1000.0f) * jFront;
            const float q = jBack.Length() * 1000.0f / mass;
            if (q * q < m_tireGrip * 15000.0f) {
                m_skid = 0.0f;
                if (Player* player = Player::GetCurrent()) player->endStunt();
            }
        } else {
            const bool brake = (m_driveFlags & kDriveBrake) != 0;
            if (slide * slide > m_tireGrip * 20000.0f || (brake && slide * slide > m_tireGrip * 5000.0f))
                m_skid = brake ? 1.0f : 0.5f;
        }
    }

    // 5. Attitude and stall.
    float pitch = 0.0f, bank = 0.0f;
    if (sceneNode) {
        // The first two of the rotation's Euler angles (about x, then y, then z), read off the
        // quaternion itself: x in (-pi, pi], y within a right angle.
        const quarra::quaternion& q = sceneNode->getRotation();
        pitch = std::atan2(2.0f * (q.W * q.X + q.Y * q.Z), 1.0f - 2.0f * (q.X * q.X + q.Y * q.Y));
        bank = std::asin(std::clamp(2.0f * (q.W * q.Y - q.Z * q.X), -1.0f, 1.0f));
    }
    const float p = std::fabs(pitch) / kHalfPi, rb = std::fabs(bank) / kHalfPi;
    const float ratio = m_stallSpeed > 0.0f ? body->linearVelocity.Length() / m_stallSpeed : 0.0f;
    if (ratio < 1.0f)
        m_stalled = true;
    else if (ratio > 1.0f && (m_tiltInput[1] != 0.0f || m_accelerate != 0.0f))
        m_stalled = false;

    // 6. Coasting drag.
    ph::Vec2 drag(0.0f, 0.0f);
    if (m_coasting && m_speed > 0.5f)
        drag = scaledTo(velocityAt(body, backAxle), airborne ? m_dragForce : 2.0f * m_dragForce);

    // 7. Thrust.
    const vector3d position = GetPosition();
    // The wave's height is asked for only where it decides something (a nose-down airplane in
    // the air, and the jet's water) and only below the wave's top: above it the airplane is
    // above the water whatever the wave does, and every comparison with the height comes out
    // as it would with the height itself.
    const bool aboveWaves = attrs && position.Z >= attrs->GetWaveTop();
    float water = -kNoGround;
    bool waterKnown = !attrs;
    auto waterHeight = [&] {
        if (!waterKnown) {
            water = attrs->GetWaterHeight(position);
            waterKnown = true;
        }
        return water;
    };
    const bool noseDown = pitch > 0.0f && airborne && (aboveWaves || position.Z >= waterHeight());
    const float fxy = noseDown ? p * tuning.fallForceXY : 0.0f;
    const float fz = noseDown ? -p * tuning.fallForceZ : 0.0f;
    const float thrust = (1.0f - p) * m_appliedBrake + fxy;
    const ph::Vec2 drive = -thrust * e2;
    m_driveForceVec[0] = drive.x;
    m_driveForceVec[1] = drive.y;
    const float d = noseDown && m_appliedBrake > 0.0f ? -m_appliedBrake : std::max(m_appliedBrake, 0.0f);
    const float tz = tuning.throttleForceScalerZ != 0.0f ? p * d / tuning.throttleForceScalerZ : 0.0f;
    const float rz = airplane::BankTerm(rb, tuning);

    if (!(m_freeTumble & 1) && !(m_driveFlags & kDriveParked)) {
        // 8. Cruise speed.
        float cruise = wheeled::healthCap(*this);
        if (m_driveFlags & kDriveActivated) {
            Character* player = AsCharacter(GetPlayerObject());
            if (Vehicle* followed = player ? player->m_currentVehicle : nullptr) {
                const vector3d to = followed->GetPosition() - position;
                const float ahead = std::clamp((to.X * -e2.x + to.Y * -e2.y) / 1500.0f, -1.0f, 1.0f);
                cruise *= (1.0f - 0.7f * m_steerAmount) * (1.0f + 0.8f * ahead);
            }
        }
        // 9. The jet's water.
        m_inWater = false;
        if (IsJet() && attrs && attrs->partCount > 0 && !aboveWaves && isWater(attrs->parts[0].triangle) &&
            position.Z < waterHeight()) {
            const float depth = position.Z - water;
            float f = depth / kDrownDepth;
            if (depth < kDrownDepth || airborne) {
                f = 1.0f;
                m_inWater = true;
            }
            cruise *= 1.0f - f;
            drag += scaledTo(velocityAt(body, backAxle), 5.0f * f * m_dragForce);
        }
        if (attrs && attrs->contact) {
            // 10. A blocking contact.
            if (!m_inWater) {
                ph::Vec2 n(attrs->contactRecord.normals[0].X, attrs->contactRecord.normals[0].Y);
                const ph::Vec2 n2(attrs->contactRecord.normals[1].X, attrs->contactRecord.normals[1].Y);
                // The steeper normal has the longer horizontal part.
                if (n2.LengthSquared() > n.LengthSquared()) n = n2;
                if (ph::Dot(drive, n) < 0.0f || ph::Dot(body->linearVelocity, n) < 0.0f) {
                    body->linearVelocity = ph::Vec2(0.0f, 0.0f);
                    body->angularVelocity = 0.0f;
                    for (int32_t i = 0; i < m_wheelCount; ++i) m_wheels[i].m_verticalSpeed = 0.0f;
                    m_velocity = m_prevVelocity = vector3d();
                } else {
                    applyForce(body, drive - drag, frontAxle);
                }
            }
            attrs->contact = false;
        } else {
            // 11. The cap holds the target speed: the velocity is scaled by the ratio of the
            // speeds (not of their squares).
            const float v2 = body->linearVelocity.LengthSquared();
            const float target = getTargetSpeed();
            if (v2 > target * target && v2 > 0.0f) body->linearVelocity = (target / std::sqrt(v2)) * body->linearVelocity;
            applyForce(body, (m_speed < cruise ? drive : ph::Vec2(0.0f, 0.0f)) - drag, frontAxle);
            applyImpulse(body, jFront, frontAxle);
            applyImpulse(body, jBack, backAxle);
        }
    }

    // 12. Tumbling to rest.
    if (m_freeTumble & 1) wheeled::dampFreeRolling(*this, dt);

    // 13. Steep ground pushes down its slope.
    if (attrs) {
        ph::Vec2 push(0.0f, 0.0f);
        int32_t pushes = 0;
        const PhysicMgr& mgr = PhysicMgr::GetInstance();
        for (int32_t i = 0; i < 4 && i + 1 < attrs->partCount; ++i) {
            const PhysicPart& part = attrs->parts[i + 1];
            if (!m_wheels[i].m_contact || part.normal.Z >= kSteepNormalZ) continue;
            if (mgr.IsTriangleInLayer(part.triangle, kNavDeathWater) || mgr.IsTriangleInLayer(part.triangle, kNavRoad))
                continue;
            push += ((kSteepNormalZ - part.normal.Z) / 0.424f) * ph::Vec2(part.normal.X, part.normal.Y);
            ++pushes;
        }
        if (pushes > 0) body->linearVelocity += (1.0f / float(pushes)) * push;
    }

    // 14. The world's edge.
    wheeled::pushBackFromMapEdge(*this);

    // 15. The front axle's steering angle.
    if (!(m_freeTumble & 1)) {
        const bool shaped = pilot && (playerFlies || pilot->m_crashCorrectState != 2);
        m_steerAngle = airplane::SteeringAngle(m_steerAmount, m_steerRight != 0, shaped, m_maxSteerAngle, m_speed,
                                               m_maxSpeed, m_steerSpeedFalloff, m_steerScale);
    }

    // 16, 17. The wheel points' vertical speeds within the pitch's limits, and the rocking guard.
    const airplane::VerticalLimits limits = airplane::VerticalLimitsAt(p, rb, tuning);
    for (int32_t i = 0; i < 4; ++i) {
        float& vz = m_wheels[i].m_verticalSpeed;
        vz = std::clamp(vz + tz + fz + rz, limits.lower, std::max(limits.lower, limits.upper));
    }
    if (rocksDiagonally(w))
        for (int32_t i = 0; i < 4; ++i) m_wheels[i].m_verticalSpeed = 0.0f;
    if (rocksLeftSide(w)) m_wheels[1].m_verticalSpeed = m_wheels[3].m_verticalSpeed = 0.0f;
    if (rocksRightSide(w)) m_wheels[0].m_verticalSpeed = m_wheels[2].m_verticalSpeed = 0.0f;

    // 18. Ground, water and roof.
    const quarra::box3d box = GetBoundingBox();
    const float boxHeight = box.isEmpty() ? 0.0f : box.MaxEdge.Z - box.MinEdge.Z;
    // The body's ground is not touched by the wheels' updates: what they take from it is found
    // with it.
    PhysicAttributes::PartGroundShare bodyGround;
    if (attrs) m_baseHeight = attrs->UpdateGroundAndShare(position, boxHeight, 0, 0.0f, bodyGround);
    const vector3d bodyNormal = attrs && attrs->partCount > 0 ? attrs->parts[0].normal : vector3d(0, 0, 1);
    bool damaged = false;
    auto touchDown = [&](bool onWater) {
        float impact = 0.0f;
        if (damaged || !airplane::TouchDownImpact(bodyNormal.dotProduct(GetPosition() - m_lastDrivenPosition), m_frameMs,
                                                  impact))
            return;
        const int32_t amount = airplane::TouchDownDamage(std::fabs(impact), onWater, m_seaplane, tuning);
        if (amount > 0) {
            damaged = true;
            TakeDamage(float(amount), kLandingDamageKind, nullptr, -1);
        }
    };
    WaterTest wheelOnWater;
    for (int32_t i = 0; i < 4; ++i) {
        VehicleWheel& wheel = m_wheels[i];
        const int32_t partIndex = i + 1;
        PhysicPart* part = attrs ? attrs->GetPart(partIndex) : nullptr;
        float& z = wheel.m_worldPos.Z;
        float& vz = wheel.m_verticalSpeed;
        float ground = z;
        vector3d normal(0, 0, 1);
        if (attrs && part) {
            if (wheel.m_contact && part->triangle != kNoTriangle)
                ground = attrs->UpdateGround(wheel.m_worldPos, boxHeight, partIndex, 0.0f);
            else
                ground = attrs->UpdateGroundFromPart(bodyGround, boxHeight, wheel.m_worldPos, partIndex);
            normal = part->normal;
        }
        wheel.m_groundHeight = ground;
        wheel.m_depth = std::clamp((ground - z) * normal.Z, -m_springLengthUnder, m_springLengthOver);
        if (z >= kCeiling && vz >= 0.0f) {
            z = kCeiling;
            vz = 0.0f;
        } else {
            z += vz * dt;
        }
        // Only over water triangles and below the wave's top (above it no wave reaches the
        // point): the layer and the wave are asked nowhere else.
        const float waterFloor = attrs && part && !(z >= attrs->GetWaveTop() + m_floatDepth) &&
                                         wheelOnWater(part->triangle)
                                     ? attrs->GetWaterHeight(wheel.m_worldPos) + m_floatDepth
                                     : -kNoGround;
        if (z < waterFloor) {
            z = waterFloor;
            vz = -m_velocity.dotProduct(bodyNormal) * 100.0f;
            touchDown(true);
        } else if (z < ground) {
            z = ground;
            vz = -m_velocity.dotProduct(bodyNormal) * 100.0f;
            touchDown(false);
        } else if (part && part->specialHeight != kNoGround && z + boxHeight > part->specialHeight) {
            z = part->specialHeight - boxHeight;
            if (!damaged) {
                damaged = true;
                TakeDamage(0.0f, kLandingDamageKind, nullptr, -1);
            }
        }
        wheel.m_contact = z <= ground + 5.0f;
        wheel.m_prevDepth = wheel.m_depth;
    }

    // 19.
    postSimulate(dt);
    if (!isDriving())
        for (int32_t i = 0; i < m_wheelCount; ++i)
            if (m_wheels[i].m_smokeNode) wheeled::setSmoke(m_wheels[i], false);
    if (m_accelerate == 0.0f && m_brakeForce == 0.0f && m_steerAmount == 0.0f)
        body->angularVelocity = Vehicle::approach(body->angularVelocity, 0.0f, 0.2f, 1.0f, dt).value;
}

void Airplane::SyncTransform() {
    quarra::ISceneNode* node = sceneNode.get();
    if (!node || !m_body || m_wheelCount < 4) return;
    const AirplaneTuning& tuning = AirplaneTuning::Get();
    const float dt = m_stepTime;
    // 1. The node over the body, at the wheel points' mean height; water under a wheel point.
    const quarra::matrix4& m = node->getAbsoluteTransformation();
    const vector3d centre = m.rotateVect(m_wheelCentre);
    float heights = 0.0f, verticalSpeeds = 0.0f;
    bool onWater = false;
    WaterTest wheelOnWater;
    for (int32_t i = 0; i < 4; ++i) {
        const VehicleWheel& wheel = m_wheels[i];
        heights += wheel.m_worldPos.Z;
        verticalSpeeds += wheel.m_verticalSpeed;
        // Once one is found, and above the wave's top, there is nothing more to ask.
        if (onWater || !physicAttributes ||
            !(wheel.m_worldPos.Z <= physicAttributes->GetWaveTop() + m_floatDepth + 5.0f))
            continue;
        const PhysicPart* part = physicAttributes->GetPart(i + 1);
        if (part && wheelOnWater(part->triangle) &&
            wheel.m_worldPos.Z <= physicAttributes->GetWaterHeight(wheel.m_worldPos) + m_floatDepth + 5.0f)
            onWater = true;
    }
    const ph::Vec2& bp = m_body->GetPosition();
    const vector3d position(bp.x * 100.0f, bp.y * 100.0f, heights * 0.25f - centre.Z);

    float pitch = m_bodyTilt[0], bank = m_bodyTilt[1];
    const float speed = m_body->linearVelocity.Length();
    const float ratio = m_stallSpeed > 0.0f ? std::clamp(speed / m_stallSpeed, 0.0f, 1.0f) : 0.0f;
    const float u = m_tiltInput[1];
    if ((onWater || !isAirborne()) && !(u < 0.0f && ratio >= 1.0f)) {
        // 2. On the ground or the water: the plane through the wheel points (the nose down and
        // the right side down are positive).
        const vector3d front = (m_wheels[0].m_worldPos + m_wheels[1].m_worldPos) * 0.5f;
        const vector3d back = (m_wheels[2].m_worldPos + m_wheels[3].m_worldPos) * 0.5f;
        const vector3d left = (m_wheels[0].m_worldPos + m_wheels[2].m_worldPos) * 0.5f;
        const vector3d right = (m_wheels[1].m_worldPos + m_wheels[3].m_worldPos) * 0.5f;
        const float along = std::hypot(front.X - back.X, front.Y - back.Y);
        const float across = std::hypot(left.X - right.X, left.Y - right.Y);
        pitch = along > 0.0f ? std::atan2(back.Z - front.Z, along) : 0.0f;
        bank = across > 0.0f ? std::atan2(left.Z - right.Z, across) : 0.0f;
        if (speed / std::max(m_stallSpeed, 1e-6f) > 0.95f) m_settleTimer = 1000.0f;
    } else {
        // 3. In flight: the pitch input, the stall's nose drop, and the bank toward the turn.
        // The vertical speed damps the input in m/s against gravity: in cm/s a climb of a few
        // centimetres a second would already outweigh a full input.
        pitch = airplane::FlightPitchStep(pitch, dt, u, m_stalled, speed, m_maxSpeed, verticalSpeeds * 0.25f / 100.0f,
                                         m_maxPitch, tuning);
        const float scale = m_stallSpeed > 0.0f ? std::min(1.0f, std::max(0.0f, m_velocity.getLength() / m_stallSpeed))
                                                : 0.0f;
        const float target = m_steerAmount * (m_steerRight != 0 ? -1.0f : 1.0f) * m_maxBank * scale;
        bank += dt * (target - bank);
    }
    m_bodyTilt[0] = pitch;
    m_bodyTilt[1] = bank;

    // 4. The rotation of pitch, bank and the body's heading.
    const float angle = m_body->GetAngle();
    m_bodyYawDeg = angle / airplane::kDegToRad;
    updateHeading(m_bodyYawDeg, angle);
    m_syncedHeading = angle;
    // The rotation fromEulerRadians(pitch, bank, angle) makes, bit for bit. Pitch and bank are
    // compared as bits: a NaN or a signed zero makes its own sines again.
    quarra::EulerHalfAngles& half = m_rotationHalves;
    if (std::memcmp(&pitch, &m_rotationTilt[0], sizeof pitch) != 0) {
        quarra::halfAngleSinCos(pitch, half.sx, half.cx);
        m_rotationTilt[0] = pitch;
    }
    if (std::memcmp(&bank, &m_rotationTilt[1], sizeof bank) != 0) {
        quarra::halfAngleSinCos(bank, half.sy, half.cy);
        m_rotationTilt[1] = bank;
    }
    quarra::halfAngleSinCos(angle, half.sz, half.cz);
    const quarra::quaternion rotation = quarra::quaternionFromHalfAngles(half);
    // The touch-down speed is the move of the frame before.
    m_lastDrivenPosition = node->getPosition();
    vehiclenode::SetRotation(node, rotation);
    vehiclenode::SetPosition(node, position);
    node->updateAbsoluteTransformation(0);
    m_body->SetHeight(position.Z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
}
