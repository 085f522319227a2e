// The helicopter's flight step: the flight input turned into forces on the two-dimensional body
// and into the heights of the four skid points, the node placed with its visual lean (which the
// next step's thrust leans with), and the inputs cleared after every frame.
#include "Game/Varkon/Vehicle/Helicopter.h"
#include "Game/Varkon/Vehicle/NodePlacement.h"

#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"

#include "quarra/core/Matrix4.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi * 0.5f;
constexpr float kDegToRad = 0.01745329f;
constexpr float kRadToDeg = 57.29578f;
// Twice gravity in centimetres per second squared: full lift holds the weight against it.
constexpr float kLift = 1961.33f;
constexpr float kMaxLean = 35.0f * kDegToRad;
constexpr float kMaxTilt = 0.6108652f;
constexpr int kWaterLayer = 6;
constexpr float kSinkDepth = -37.5f;
constexpr float kDrownDepth = -150.0f;
constexpr float kCeiling = 20000.0f;
constexpr float kFloatEpsilon = 1.1920929e-7f;

float approachValue(float value, float target, float rate, float dt) {
    return Vehicle::approach(value, target, rate, 1.0f, dt).value;
}

bool isWater(uint32_t triangle) {
    return triangle != kNoTriangle && PhysicMgr::GetInstance().IsTriangleInLayer(triangle, kWaterLayer);
}

// (0, 0, 1) turned by the lean angles (about x, then y).
vector3d leanUp(float x, float y) {
    const double sx = std::sin(x * 0.5), cx = std::cos(x * 0.5);
    const double sy = std::sin(y * 0.5), cy = std::cos(y * 0.5);
    double qx = sx * cy, qy = cx * sy, qz = -sx * sy, qw = cx * cy;
    const double n = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
    if (n > 0.0) {
        qx /= n;
        qy /= n;
        qz /= n;
        qw /= n;
    }
    return vector3d(float(2.0 * (qx * qz + qw * qy)), float(2.0 * (qy * qz - qw * qx)),
                    float(1.0 - 2.0 * (qx * qx + qy * qy)));
}

// The horizontal part of v, normalised; (0, 0) when it has none.
void horizontalUnit(const vector3d& v, float& x, float& y) {
    const float len = std::sqrt(v.X * v.X + v.Y * v.Y);
    x = len > 0.0f ? v.X / len : 0.0f;
    y = len > 0.0f ? v.Y / len : 0.0f;
}

} // namespace

void Helicopter::Simulate(float dt) {
    // 1.
    m_stepTime = dt;
    postSimulate(dt);
    if (sceneNode) sceneNode->updateAbsoluteTransformation(1);
    const vector3d position = GetPosition();
    PhysicAttributes* attrs = physicAttributes;
    const bool piloted = getOccupant(0) != nullptr;

    // 2. Water.
    float maxSpeed = m_maxSpeed;
    m_inWater = false;
    bool sinking = false;
    float depthFactor = 0.0f;
    if (attrs && attrs->partCount > 0 && isWater(attrs->parts[0].triangle)) {
        const float h = attrs->GetWaterHeight(position);
        if (position.Z < h) {
            const float depth = position.Z - h;
            m_inWater = true;
            if (depth < kSinkDepth) {
                sinking = true;
                if (m_rotorState == kRotorSpinningUp || m_rotorState == kRotorRunning) m_rotorState = kRotorSpinningDown;
            } else if ((m_rotorState == kRotorOff || m_rotorState == kRotorSpinningDown) && piloted && !m_kinematic) {
                m_rotorState = kRotorSpinningUp;
            }
            depthFactor = depth < kDrownDepth ? 1.0f : depth / kDrownDepth;
            maxSpeed *= 1.0f - depthFactor;
        }
    }
    const float afloat = 1.0f - depthFactor;

    // 3. The device tilt as heading and power.
    if (!m_useSecondAxis) {
        const float x = m_tiltInput[0], y = m_tiltInput[1];
        const float len = std::sqrt(x * x + y * y);
        m_flightPower = std::min(len, 1.0f) * (afloat * 0.95f + 0.05f);
        if (len == 0.0f) {
            m_flightHeading = 0.0f;
        } else {
            m_flightHeading = std::acos(std::clamp(-y / len, -1.0f, 1.0f));
            if (x < 0.0f) m_flightHeading = -m_flightHeading;
        }
    }

    // 4. A rotor that is not at full spin gives that share of the inputs.
    if (m_rotorState == kRotorSpinningDown || m_rotorState == kRotorSpinningUp) {
        const float k = m_rotorState == kRotorSpinningDown ? 0.0f
                      : m_rotorSpinFull != 0.0f            ? m_rotorSpin / m_rotorSpinFull
                                                           : 0.0f;
        m_steerAmount *= k;
        m_flightPower *= k;
        m_accelerate *= k;
    }

    // 5. Standing on its skids it lifts off only by the climb input.
    if (!isAirborne()) m_flightPower = std::min(m_flightPower, m_prevFlightPower);
    m_prevFlightPower = m_flightPower;

    // 6.
    m_settleTimer = std::max(0.0f, m_settleTimer - dt * 1000.0f);

    // 7. The skid points in the world.
    if (sceneNode) {
        const quarra::matrix4& m = sceneNode->getAbsoluteTransformation();
        for (int32_t i = 0; i < m_wheelCount; ++i) m_wheels[i].m_worldPos = m.transformVect(m_wheels[i].m_localPos);
    }

    // 8. The thrust leans with the body by up to 35 degrees at full power.
    const vector3d up = leanUp(m_bodyTilt[0], m_bodyTilt[1]);
    float leanX = 0.0f, leanY = 0.0f;
    horizontalUnit(up, leanX, leanY);
    float a = 0.0f;
    if (leanX != 0.0f || leanY != 0.0f) {
        a = std::acos(std::clamp(-leanY, -1.0f, 1.0f));
        if (up.X > 0.0f) a = -a;
    }
    const float t = -kMaxLean * m_flightPower;
    vector3d d(-std::sin(t) * std::cos(a), std::sin(t) * std::sin(a), std::cos(t));
    d.normalize();

    // 9. Lift.
    float lift = 1.0f;
    if (!piloted)
        lift = 0.75f;
    else if (m_brakeForce > 0.0f)
        lift = (1.0f - m_brakeForce) * 0.6f + 0.4f;
    else if (m_accelerate > 0.0f)
        lift = 1.0f + m_accelerate;

    // 10. Forces.
    const float fz = sinking ? 0.0f : d.Z * lift * kLift;
    const float h = lift * kLift + m_dragForce;
    const float fx = 3.0f * d.Y * h, fy = -3.0f * d.X * h;

    // 11.
    const quarra::box3d box = GetBoundingBox();
    const float boxHeight = box.isEmpty() ? 0.0f : box.MaxEdge.Z - box.MinEdge.Z;
    if (attrs) m_baseHeight = attrs->UpdateGround(position, boxHeight, 0, 0.0f);

    // 12. Drag, and the force on the body.
    ph::phBody* body = m_body;
    const bool dynamic = body && body->GetType() == ph::kDynamicBody;
    float vx = 0.0f, vy = 0.0f;
    if (body && m_speed > 0.05f) {
        vx = body->linearVelocity.x;
        vy = body->linearVelocity.y;
    }
    const float speed = std::sqrt(vx * vx + vy * vy);
    const float nx = speed >= kFloatEpsilon ? vx / speed : vx, ny = speed >= kFloatEpsilon ? vy / speed : vy;
    int32_t grounded = 0;
    for (int32_t i = 0; i < m_wheelCount; ++i) grounded += m_wheels[i].m_contact ? 1 : 0;
    const float s = m_flightPower > 0.0f ? m_flightPower * 35.0f / 90.0f : 1.0f;
    const float linear = 6000.0f * float(grounded) + m_dragForce * s;
    const float drag = 8.1f * speed * speed + linear;
    const ph::Vec2 force((fx - drag * nx) * afloat, (fy - drag * ny) * afloat);
    if (dynamic) {
        body->force += force;
        const ph::Vec2 arm = body->GetPosition() - body->GetWorldCenter();
        body->torque += arm.x * force.y - arm.y * force.x;
        // Only a force wakes the body: a helicopter standing idle on its skids gets none, and
        // kept awake it never slept, stepped and solved with its contacts in every frame.
        if (force.x != 0.0f || force.y != 0.0f) body->SetAwake(true);
    }

    // 13. Speed cap.
    if (body) {
        const float v = body->linearVelocity.Length();
        if (v > maxSpeed) body->linearVelocity = v > 0.0f ? (maxSpeed / v) * body->linearVelocity : ph::Vec2(0, 0);
    }

    // 14. Yaw.
    if (body) {
        float w = body->angularVelocity;
        if (m_steerAmount > 0.0f) {
            const float sign = m_steerRight != 0 ? -1.0f : 1.0f;
            const float target = sinking ? 0.0f : m_steerAmount * sign * afloat * 200.0f / 100.0f;
            w = approachValue(w, target, 3.0f, dt);
        } else if (m_inWater) {
            w = 0.0f;
        } else {
            float fx2 = 0.0f, fy2 = 0.0f, rx = 0.0f, ry = 0.0f;
            horizontalUnit(GetNegYAxis(), fx2, fy2);
            horizontalUnit(GetNegXAxis(), rx, ry);
            float angle = 0.0f;
            if (leanX != 0.0f || leanY != 0.0f) {
                angle = std::acos(std::clamp(fx2 * leanX + fy2 * leanY, -1.0f, 1.0f));
                if (rx * leanX + ry * leanY < 0.0f) angle = -angle;
            }
            float g;
            if (std::fabs(angle) < kHalfPi)
                g = angle / kHalfPi;
            else if (angle >= kHalfPi)
                g = angle / kHalfPi - 2.0f;
            else
                g = angle / kHalfPi + 2.0f;
            w = approachValue(w, -g * m_flightPower * afloat, 3.0f, dt);
        }
        if (body->GetType() != ph::kStaticBody) {
            body->angularVelocity = w;
            if (w != 0.0f) body->SetAwake(true);
        }
    }

    // 15. The skid points' heights.
    const float gravityStep = -kLift * dt;
    const float liftStep = fz * afloat * dt;
    const vector3d velocityChange = m_velocity - m_prevVelocity;
    const vector3d bodyNormal = attrs && attrs->partCount > 0 ? attrs->parts[0].normal : vector3d();
    for (int32_t i = 0; i < m_wheelCount && i < 4; ++i) {
        VehicleWheel& wheel = m_wheels[i];
        const int32_t partIndex = i + 1;
        PhysicPart* part = attrs ? attrs->GetPart(partIndex) : nullptr;
        const vector3d normal = part ? part->normal : vector3d();
        float& z = wheel.m_worldPos.Z;
        float& vz = wheel.m_verticalSpeed;
        // 15.1
        const float n = -velocityChange.dotProduct(normal) * 100.0f * dt;
        // 15.2 A floating helicopter lists to its left.
        bool afloatHere = false;
        float buoyancy = 0.0f;
        // Over land the wave is not asked for.
        if (attrs && part && isWater(part->triangle)) {
            const float water = attrs->GetWaterHeight(wheel.m_worldPos) + ((i == 0 || i == 2) ? 50.0f : -50.0f);
            if (z < water) {
                afloatHere = true;
                // A record without a float depth floats nothing rather than dividing by 0.
                if (m_floatDepth > 0.0f) buoyancy = -(gravityStep + n) * (z - water) / m_floatDepth;
                if (vz != 0.0f) vz = approachValue(vz, 0.0f, 600.0f, dt);
            }
        }
        // 15.3
        vz = std::clamp(vz + gravityStep + n + buoyancy + liftStep, -1000.0f, 1000.0f);
        if (!afloatHere) vz = approachValue(vz, 0.0f, 100.0f, dt);
        // 15.4
        float ground = z;
        if (attrs && part) {
            if (wheel.m_contact && part->triangle != kNoTriangle)
                ground = attrs->UpdateGround(wheel.m_worldPos, boxHeight, partIndex, 0.0f);
            else
                ground = attrs->UpdateGroundFromPart(0, boxHeight, wheel.m_worldPos, partIndex);
        }
        wheel.m_groundHeight = ground;
        wheel.m_depth = std::clamp((ground - z) * normal.Z, -m_springLengthUnder, m_springLengthOver);
        // 15.5
        if (z >= kCeiling && vz >= 0.0f) {
            z = kCeiling;
            vz = 0.0f;
        } else {
            z += vz * dt;
        }
        // 15.6
        if (z < ground) {
            z = ground;
            if (attrs) vz = -m_velocity.dotProduct(bodyNormal) * 100.0f;
        } else if (part && part->specialHeight != kNoGround && z + boxHeight > part->specialHeight) {
            z = part->specialHeight - boxHeight;
        }
        // 15.7
        wheel.m_contact = z <= ground + 5.0f;
        wheel.m_prevDepth = wheel.m_depth;
    }

    // 16.
    if (body) m_bodyAngle = body->GetAngle();
}

void Helicopter::SyncTransform() {
    quarra::ISceneNode* node = sceneNode.get();
    if (!node || !m_body) return;
    // 1. The wheel-base centre turned with the node.
    const quarra::matrix4& m = node->getAbsoluteTransformation();
    const vector3d centre = m.rotateVect(m_wheelCentre);
    // 2.
    float heights = 0.0f;
    for (int32_t i = 0; i < m_wheelCount; ++i) heights += m_wheels[i].m_worldPos.Z;
    const float meanHeight = m_wheelCount > 0 ? heights / float(m_wheelCount) : node->getPosition().Z;
    const ph::Vec2& p = m_body->GetPosition();
    const vector3d position(p.x * 100.0f, p.y * 100.0f, meanHeight - centre.Z);

    // 3. The lean it aims at.
    float target[2] = {0.0f, 0.0f};
    if (!m_inWater) {
        const float tilt = m_flightPower * kMaxTilt;
        float fx = 0.0f, fy = 0.0f;
        horizontalUnit(GetNegYAxis(), fx, fy);
        float b = std::acos(std::clamp(fy, -1.0f, 1.0f));
        if (fx < 0.0f) b = -b;
        const float phi = b - m_flightHeading + kHalfPi;
        target[0] = tilt * std::cos(phi);
        target[1] = tilt * std::sin(phi);
    } else if (m_wheelCount >= 4) {
        // Afloat: the plane through the skid points (the nose down leans forward, the right
        // side down leans right).
        const vector3d front = (m_wheels[0].m_worldPos + m_wheels[1].m_worldPos) * 0.5f;
        const vector3d back = (m_wheels[2].m_worldPos + m_wheels[3].m_worldPos) * 0.5f;
        const vector3d left = (m_wheels[0].m_worldPos + m_wheels[2].m_worldPos) * 0.5f;
        const vector3d right = (m_wheels[1].m_worldPos + m_wheels[3].m_worldPos) * 0.5f;
        const float along = std::hypot(front.X - back.X, front.Y - back.Y);
        const float across = std::hypot(left.X - right.X, left.Y - right.Y);
        target[0] = along > 0.0f ? std::atan2(back.Z - front.Z, along) : 0.0f;
        target[1] = across > 0.0f ? std::atan2(left.Z - right.Z, across) : 0.0f;
    }
    // 4.
    for (int k = 0; k < 2; ++k) m_bodyTilt[k] += (target[k] - m_bodyTilt[k]) * m_stepTime / 0.75f;
    // 5.
    const float angle = m_body->GetAngle();
    m_bodyYawDeg = angle * kRadToDeg;
    updateHeading(m_bodyYawDeg, angle);
    // 6. The lean is the world's: the yaw turns the model first.
    if (m_wreckFrozen == 0.0f) {
        quarra::quaternion tiltRotation;
        tiltRotation.fromEulerRadians(m_bodyTilt[0], m_bodyTilt[1], 0.0f);
        const quarra::quaternion yaw(0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f));
        vehiclenode::SetRotation(node, tiltRotation * yaw);
        vehiclenode::SetPosition(node, position);
        // The node alone: the next step refreshes its parts before it reads them.
        node->updateAbsoluteTransformation(0);
    }
    // 7.
    Character* pilot = getOccupant(0);
    // Flight counts with the jetpack's travel kind, the flying one.
    if (pilot && IsPlayer(pilot) && m_hasPrevNodePosition)
        if (Player* player = Player::GetCurrent()) player->addTravelDistance((position - m_prevNodePosition).getLength(), 2);
    m_prevNodePosition = position;
    m_hasPrevNodePosition = true;
    m_body->SetHeight(position.Z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
}

void Helicopter::PostPhysicsUpdate() {
    if (!IsActive()) return;
    // 1.
    m_driveFlags &= ~0xFu;
    // 2.
    m_prevVelocity = m_velocity;
    if (m_body) {
        m_velocity.X = m_body->linearVelocity.x;
        m_velocity.Y = m_body->linearVelocity.y;
        // 3.
        const float angle = m_body->GetAngle();
        updateHeading(angle * kRadToDeg, angle);
    }
    // 4. The shadow lies on the ground under the helicopter, along its normal.
    if (m_shadowProjector) {
        const vector3d p = GetPosition();
        vehiclenode::SetPosition(m_shadowProjector, vector3d(p.X, p.Y, m_baseHeight + 3.0f));
        vector3d n(0.0f, 0.0f, 1.0f);
        if (physicAttributes && physicAttributes->partCount > 0) n = physicAttributes->parts[0].normal;
        quarra::quaternion onGround;
        if (n.Z <= -1.0f) {
            onGround = quarra::quaternion(1.0f, 0.0f, 0.0f, 0.0f);
        } else {
            // The rotation from (0, 0, 1) to n: axis (0, 0, 1) x n, half the angle.
            const float w = 1.0f + n.Z;
            onGround = quarra::quaternion(-n.Y, n.X, 0.0f, w);
            onGround.normalize();
        }
        quarra::quaternion yaw;
        yaw.fromEulerRadians(0.0f, 0.0f, m_bodyYawDeg * kDegToRad);
        vehiclenode::SetRotation(m_shadowProjector, onGround * yaw);
    }
    // 5.
    for (int32_t i = 0; i < m_wheelCount; ++i) m_wheels[i].m_groundHeight = 0.0f;
    if (m_collisionNode && sceneNode) m_collisionMesh.Transform(sceneNode->getAbsoluteTransformation());
    // 6. Inputs last one frame.
    m_steerAmount = 0.0f;
    m_flightHeading = 0.0f;
    m_flightPower = 0.0f;
    m_accelerate = 0.0f;
    m_brakeForce = 0.0f;
}
