// The orders a character's frame carries out: the sprint's stamina, turning to a point, looking
// at one, and the seat test for shooting.
#include "Game/Varkon/Character.h"

#include "Core/Application.h"
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "quarra/core/Matrix4.h"
#include "quarra/scene/ISceneNode.h"

#include <algorithm>
#include <cmath>

using quarra::ISceneNode;
using quarra::quaternion;
using quarra::vector3d;

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// The rotation about the vertical axis by the angle (radians).
quaternion yawRotation(float radians) {
    quaternion q;
    q.fromEulerRadians(0.0f, 0.0f, radians);
    return q;
}

} // namespace

void Character::stopSprint() {
    if (!m_isSprinting) return;
    const uint32_t now = Application::GetDeviceTimeMs();
    if (m_sprintStop == 0) m_sprintStop = now;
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
        if (m_sprintStamina + rested >= 1.0f) {
            m_sprintStamina = 1.0f;
            m_sprintExhausted = false;
        }
        return;
    }
    const float used = m_sprintDuration ? float(now - m_sprintStart) / float(m_sprintDuration) : 1.0f;
    if (m_sprintStamina - used > 0.0f) return;
    if (IsPlayer(this) && rageTimeLeft() > 0) return;
    m_sprintStamina = 0.0f;
    m_sprintExhausted = true;
    m_isSprinting = false;
    if (m_sprintStop == 0) m_sprintStop = now;
}

bool Character::turnTowards(const vector3d& point, float degrees) {
    ISceneNode* node = sceneNode.get();
    if (!node) return false;
    const float side = GetNegXAxis().dotProduct(point) > 0.0f ? 1.0f : -1.0f;
    node->setRotation(node->getRotation() * yawRotation(side * degrees * kDegToRad));
    node->updateAbsoluteTransformation(0);
    return GetNegYAxis().dotProduct(point) < -0.99f;
}

void Character::cancelTurn(bool faceAway) {
    ISceneNode* node = sceneNode.get();
    if (faceAway && node) {
        // The forward axis (negative local y) against the point's direction.
        const vector3d d = m_turnToPoint;
        if (d.X != 0.0f || d.Y != 0.0f) {
            node->setRotation(yawRotation(std::atan2(-d.X, d.Y)));
            node->updateAbsoluteTransformation(0);
        }
    }
    m_turnToPending = false;
    m_turnToPoint = vector3d(0.0f, 0.0f, 0.0f);
}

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
    const vector3d raised = node->getAbsolutePosition() + vector3d(0.0f, 0.0f, height);
    // The relative position that puts the node there under its parent.
    quarra::matrix4 inverse;
    ISceneNode* parent = node->getParent();
    if (parent && parent->getAbsoluteTransformation().getInverse(inverse))
        node->setPosition(inverse.transformVect(raised));
    else
        node->setPosition(raised);
    node->updateAbsoluteTransformation(0);
}
