// The motorbike after the world step: the load moving between its two wheels, the bike body's
// pitch over the suspension, and the body, wheel and shadow nodes placed from them.
#include "Game/Varkon/Vehicle/Motorbike.h"
#include "Game/Varkon/Vehicle/NodePlacement.h"
#include "Game/Varkon/Vehicle/WheeledStep.h"

#include "Game/Varkon/Character.h"
#include "Game/World/PhysicAttributes.h"

#include "physics/Body.h"
#include "quarra/core/Matrix4.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

namespace {

constexpr float kRadToDeg = 57.29578f;
constexpr float kDegToRad = 1.0f / kRadToDeg;
// The bike body pitches at most this far over its suspension.
constexpr float kMaxPitch = 0.9f;
constexpr float kPi = 3.14159265f;

vector3d normalised(const vector3d& v) {
    const float l = v.getLength();
    return l > 0.0f ? v * (1.0f / l) : v;
}

} // namespace

float Moto::tweakedMass() const {
    return tweaksApply() ? s_tweaks.mass : float(m_mass);
}

void Moto::transferLoad() {
    const float mass = std::max(1.0f, tweakedMass());
    const vector3d dv = m_velocity - m_prevVelocity;
    // The change of the velocity along the bike: braking loads the front wheel.
    const float a = dv.X * m_steerMatrix[0] + dv.Y * m_steerMatrix[1];
    const float F = mass * (140.0f * 9.8f - 50.0f * a) / 2.0f;
    const float B = mass * (140.0f * 9.8f + 50.0f * a) / 2.0f;
    const float shares[2] = {F / (280.0f * 9.8f), B / (280.0f * 9.8f)};
    const bool tweaked = tweaksApply();
    const float over = tweaked ? s_tweaks.springLengthOver : m_springLengthOver;
    const float under = tweaked ? s_tweaks.springLengthUnder : m_springLengthUnder;
    for (int32_t i = 0; i < 2; ++i) {
        VehicleWheel& w = m_wheels[i];
        w.m_load = mass * 0.25f;
        w.m_springOffset += (over + under) * (w.m_load - shares[i]) / mass / 3.0f * m_weightTransfer;
        w.m_springOffset = std::clamp(w.m_springOffset, -under, over);
    }
}

void Moto::tiltBody(const vector3d& nodeUp) {
    const vector3d front = m_wheels[kFront].m_worldPos, back = m_wheels[kBack].m_worldPos;
    const vector3d L = normalised(front - back);
    const vector3d Ls = normalised((front + nodeUp * m_wheels[kFront].m_springOffset) -
                                   (back + nodeUp * m_wheels[kBack].m_springOffset));
    // The wheel line turned a quarter about the vertical: the side of the bike, level.
    const vector3d turned(-L.Y, L.X, 0.0f);
    const vector3d U = normalised(L.crossProduct(turned));
    float pitch = std::min(kMaxPitch, std::acos(std::clamp(Ls.dotProduct(L), -1.0f, 1.0f)));
    if (Ls.dotProduct(U) < 0.0f) pitch = -pitch;
    m_bodyTilt[0] = pitch;
}

void Moto::PostPhysicsUpdate() {
    if (!IsActive()) return;
    if (!wheeled::postPhysicsPreamble(*this)) return;
    transferLoad();
    if (!sceneNode) return;
    const quarra::matrix4& abs = sceneNode->getAbsoluteTransformation();
    tiltBody(vector3d(abs[8], abs[9], abs[10]));
    // The body node carries the suspension; the bike has no body mesh node to follow.
    if (m_bikeBodyNode) {
        if (IsDestroyed()) {
            vehiclenode::SetPosition(m_bikeBodyNode, vector3d());
            vehiclenode::SetRotation(m_bikeBodyNode, quarra::quaternion());
        } else {
            vehiclenode::SetPosition(
                m_bikeBodyNode, vector3d(0.0f, 0.0f, 0.5f * (m_wheels[kFront].m_springOffset + m_wheels[kBack].m_springOffset)));
            quarra::quaternion q;
            q.fromEulerRadians(-0.5f * m_bodyTilt[0], 0.0f, 0.0f);
            vehiclenode::SetRotation(m_bikeBodyNode, q);
        }
    }
    for (int32_t i = 0; i < 2; ++i)
        if (quarra::ISceneNode* node = m_wheels[i].m_node) {
            const vector3d& l = m_wheels[i].m_localPos;
            vehiclenode::SetPosition(node, vector3d(l.X, l.Y, l.Z + m_wheels[i].m_depth + float(m_wheelRadius)));
        }
    if (m_shadowProjector) {
        const vector3d at = GetPosition();
        vehiclenode::SetPosition(m_shadowProjector, vector3d(at.X, at.Y, m_baseHeight + 3.0f));
        // The bike's shadow follows its heading and the pitch of its wheel line.
        const vector3d L = m_wheels[kFront].m_worldPos - m_wheels[kBack].m_worldPos;
        const float flat = std::sqrt(L.X * L.X + L.Y * L.Y);
        quarra::quaternion q;
        q.fromEulerRadians(std::atan2(L.Z, flat), 0.0f, m_bodyYawDeg * kDegToRad);
        vehiclenode::SetRotation(m_shadowProjector, q);
    }
    for (int32_t i = 0; i < 2; ++i) m_wheels[i].m_groundHeight = 0.0f;
    if (m_collisionNode && m_bikeBodyNode) m_collisionMesh.Transform(m_bikeBodyNode->getAbsoluteTransformation());
    m_accelerate = 0.0f;
}

void Moto::UpdateKindEffects(float frameMs) {
    const float v2 = m_velocity.dotProduct(m_velocity);
    m_speedSquareSum += v2;
    m_speedGainSum += v2 - m_prevVelocity.dotProduct(m_prevVelocity);
    if (!m_body) return;
    // The spin of one frame for a wheel: its point's speed (m/s) / 25, scaled to the frame.
    const auto spinAt = [&](const vector3d& p) {
        const ph::Vec2 at(p.X / 100.0f, p.Y / 100.0f);
        const ph::Vec2 v = m_body->linearVelocity + ph::Cross(m_body->angularVelocity, at - m_body->GetWorldCenter());
        return v.Length() / 25.0f * frameMs / 16.666666f;
    };
    const bool backward = m_motionState == 3;
    const float backSpin = m_burnout ? -50.0f * frameMs : (backward ? -1.0f : 1.0f) * spinAt(m_wheels[kBack].m_worldPos);
    // A wheel that does not turn keeps its rotation as it is (see the car's).
    if (quarra::ISceneNode* node = m_wheels[kBack].m_node; node && backSpin != 0.0f) {
        quarra::matrix4 m;
        node->getRotation().getMatrix(m);
        vector3d euler = m.getRotationDegrees() * kDegToRad;
        euler.X += backSpin;
        euler.X = std::remainder(euler.X, 2.0f * kPi);
        quarra::quaternion q;
        q.fromEulerRadians(euler.X, euler.Y, euler.Z);
        node->setRotation(q);
    }
    m_spinAngle += (backward ? 1.0f : -1.0f) * spinAt(m_wheels[kFront].m_worldPos);
    m_spinAngle = std::remainder(m_spinAngle, 2.0f * kPi);
    if (quarra::ISceneNode* node = m_wheels[kFront].m_node) {
        // A burnout holds the front wheel and shows only its turn; a bike standing without the
        // player shows no turn.
        const bool turn = m_burnout || v2 > 0.0f || isPlayerDriving();
        quarra::quaternion q;
        q.fromEulerRadians(m_burnout ? 0.0f : -m_spinAngle, 0.0f, turn ? m_steerAngle : 0.0f);
        vehiclenode::SetRotation(node, q);
    }
}

void Moto::ResetBodyPosition() {
    if (!IsActive() || !m_body || !sceneNode) return;
    const vector3d p = sceneNode->getPosition();
    quarra::matrix4 m;
    sceneNode->getRotation().getMatrix(m);
    const float yaw = m.getRotationDegrees().Z * kDegToRad;
    m_body->SetHeight(p.Z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
    m_body->SetTransform(ph::Vec2(p.X / 100.0f, p.Y / 100.0f), yaw);
    computeWheelCentreWorld();
    ComputeWheelBase();
    m_settleTimer = 1000.0f;
}
