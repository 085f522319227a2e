// What a scripted driver does each frame through its vehicle's drive inputs: steers towards the
// steering point followPath gave it, slows for the junction or the end of its path ahead and
// waits its turn at a junction, backs out of a crash, stops, and keeps a boat in deep water.
#include "Game/Varkon/Character.h"

#include "Core/Application.h"
#include "Game/States/DebugDraw.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/CharacterValues.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/JunctionQueues.h"
#include "Game/World/PhysicAttributes.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

namespace {

constexpr float kHalfPi = 1.5707964f;

// The drive towards a point: the steering side and amount (0 straight ahead, 1 at a right angle
// or more), the point taken in the horizontal plane.
struct Steer {
    bool side = false;
    float amount = 0.0f;
    float lengthSq = 0.0f;
    // f · (v turned a quarter turn about the vertical).
    float cross = 0.0f;
    // v · f / (|v| |f|), limited to -1 .. 1; only meaningful when lengthSq is not small.
    float cosine = 1.0f;
};

Steer steerTowards(const vector3d& point, const Vehicle& vehicle) {
    Steer s;
    const vector3d at = vehicle.GetPosition();
    const vector3d v(point.X - at.X, point.Y - at.Y, 0.0f);
    const vector3d f = vehicle.GetNegYAxis();
    s.cross = f.X * -v.Y + f.Y * v.X;
    s.side = s.cross >= 0.0f;
    s.lengthSq = v.getLengthSQ();
    if (s.lengthSq < 0.1f) return s;
    const float fLength = std::sqrt(f.X * f.X + f.Y * f.Y + f.Z * f.Z);
    if (fLength <= 0.0f) return s;
    s.cosine = std::clamp((v.X * f.X + v.Y * f.Y) / (std::sqrt(s.lengthSq) * fLength), -1.0f, 1.0f);
    const float angle = std::acos(s.cosine);
    s.amount = angle > kHalfPi ? 1.0f : angle / kHalfPi;
    return s;
}

} // namespace

void Character::driveTowardSteerPoint() {
    Vehicle* vehicle = m_currentVehicle;
    if (!vehicle) return;
    if (m_stateFlags & kStateCatchup) {
        LevelObject* player = GetPlayerObject();
        if (player && character::getCurrentVehicle(player)) vehicle->m_driveFlags |= Vehicle::kDriveActivated;
    }
    const Steer s = steerTowards(m_steerPoint, *vehicle);
    setVehicleInput(s.side, s.amount);
    if (m_driveManoeuvre != 7) vehicle->accelerate((m_stateFlags & kStateDriveReckless) ? 1.0f : 0.5f);
}

void Character::approachIntersection(bool arriveOnly) {
    Vehicle* vehicle = m_currentVehicle;
    PhysicAttributes* attrs = physicAttributes;
    if (!vehicle || !attrs) return;
    NavPath& nav = attrs->path;
    const vector3d direction = vehicle->GetNegYAxis();
    const vector3d front = vehicle->GetPosition() + direction * (vehicle->m_bodyExtent[0] * 0.5f);
    const vector3d toPoint = nav.followerPoint - front;
    const float dist = std::sqrt(toPoint.getLengthSQ()) / 100.0f;
    const float speed = vehicle->m_speed;
    const bool ahead = toPoint.dotProduct(direction) > 0.0f;
    const int32_t dt = m_frameMs;
    // Towards the point at a speed of its distance: a frame of no time applies no control.
    auto speedControl = [&] {
        if (dt <= 0) return;
        if (speed < dist)
            vehicle->accelerate(std::min(1.0f, std::max(0.0f, (dist - speed) * 30.0f / float(dt))));
        else
            vehicle->brake(std::min(1.0f, std::max(0.0f, (speed - dist) * 30.0f / float(dt))));
    };
    const bool stoppedThere = speed <= 0.5f && dist <= 0.5f;

    if (nav.endOfPath) {
        if (!stoppedThere && ahead) {
            speedControl();
        } else if (speed > 0.1f) {
            vehicle->brake(1.0f);
        } else {
            nav.endOfPath = 0;
            SetProperty(CharacterValue::LookAheadPoint, 0);
            m_hasDestination = false;
        }
        return;
    }
    if (arriveOnly) {
        // The distance is in metres but the limits are the squared centimetres of the
        // original range test: beyond 40 m/s the brake is 0.5 at any distance that occurs.
        if (speed <= 40.0f)
            SetProperty(CharacterValue::LookAheadPoint, 0);
        else if (dist < 250000.0f)
            vehicle->brake(0.5f);
        else if (dist < 2000000.0f)
            vehicle->brake(((dist - 360000.0f) / -1640000.0f + 1.0f) * 0.5f);
        return;
    }
    if (!stoppedThere && ahead) {
        speedControl();
        return;
    }
    JunctionQueues& junctions = JunctionQueues::Get();
    const int32_t junction = junctions.JunctionOf(nav.junctionTriangle);
    JunctionQueue* queue = junctions.Queue(junction);
    if (!queue) return;
    if (queue->first && queue->first->character == this) {
        // First in line: drive on.
        SetProperty(CharacterValue::LookAheadPoint, 0);
        return;
    }
    if (!queue->Find(this)) {
        queue->Append(this);
        nav.waitQueue = queue;
        nav.waitJunction = junction;
        nav.waiting = 1;
    }
    vehicle->brake(1.0f);
    if (m_debugSwitches[9]) {
        DebugDraw::AddBox(vehicle->GetPosition() + vector3d(0.0f, 0.0f, 300.0f), 50.0f, 50.0f, 0xFFFF0000u);
    }
}

void Character::stopForObject() {
    brakeVehicle(1.0f);
}

void Character::correctCrash() {
    Vehicle* vehicle = m_currentVehicle;
    if (!vehicle) return;
    vehicle->reverse((m_stateFlags & kStateDriveReckless) ? 1.0f : 0.5f);
    const Steer s = steerTowards(m_steerPoint, *vehicle);
    const float c = s.cross;
    const vector3d f = vehicle->GetNegYAxis();
    const bool turnedAway = f.dotProduct(vehicle->m_facing) < 0.0f;
    const uint32_t now = Application::GetDeviceTimeMs();
    bool restart;
    if (m_crashCorrectStart != 0 && now - m_crashCorrectStart < 3001u) {
        if (m_crashCorrectState == 2) m_crashCorrectState = c > 0.0f ? 1 : 0;
        vehicle->setSteering(m_crashCorrectState == 0, 1.0f);
        restart = turnedAway;
    } else {
        vehicle->setSteering(c <= 0.0f, 1.0f);
        if (m_crashCorrectState == 2) m_crashCorrectState = c > 0.0f ? 1 : 0;
        // The angle is only looked at for a point off the vehicle: on it there is none.
        restart = turnedAway || s.lengthSq < 0.1f || std::acos(s.cosine) < 0.2f ||
                  (m_crashCorrectState == 1 && c <= 0.0f) || (m_crashCorrectState == 0 && c > 0.0f);
    }
    if (!restart) return;
    vehicle->m_driveFlags &= ~uint32_t(Vehicle::kDriveFacingStored);
    m_crashCorrectState = 2;
    m_crashCorrectStart = now;
}

void Character::steerTowardDeepWater() {
    Vehicle* vehicle = m_currentVehicle;
    if (!vehicle) return;
    if (m_driveManoeuvre != 7) vehicle->accelerate((m_stateFlags & kStateDriveReckless) ? 1.0f : 0.5f);
    PhysicAttributes* attrs = physicAttributes;
    const VehicleWheel* left = vehicle->getWheel(0);
    const VehicleWheel* right = vehicle->getWheel(1);
    if (!attrs || !left || !right) return;
    const float window = collisionBoxHeight();
    const float h0 = attrs->UpdateGround(left->m_worldPos, window, 0, 0.0f);
    const float h1 = attrs->UpdateGround(right->m_worldPos, window, 0, 0.0f);
    vehicle->setSteering(h0 >= h1, h1 / 250.0f + 1.0f);
}
