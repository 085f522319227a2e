// The shared parts of the car's and the motorbike's driving steps and of their bookkeeping after
// the physics.
#include "Game/Varkon/Vehicle/WheeledStep.h"

#include "Core/StandInCalls.h"
#include "Game/HUD/HudManager.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "quarra/gui/ITimelineController.h"

#include "physics/Body.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace wheeled {

namespace {

constexpr float kRadToDeg = 57.29578f;
// Ground steeper than this (the normal's z) pushes the vehicle down.
constexpr float kSteepNormalZ = 0.766f;

} // namespace

// The arm runs from the body's centre of mass to p, so a spinning body gives different velocities
// front and rear. driveOnGround and driveThroughWater use this for the motion of the back point.
ph::Vec2 velocityAt(const ph::phBody* body, const ph::Vec2& p) {
    return body->linearVelocity + ph::Cross(body->angularVelocity, p - body->GetWorldCenter());
}

ph::Vec2 scaledTo(const ph::Vec2& v, float length) {
    const float l = v.Length();
    return l > 0.0f ? (length / l) * v : ph::Vec2(0.0f, 0.0f);
}

// A zero force or impulse changes nothing, so it leaves a sleeping body asleep: a parked vehicle
// has its drive and grip applied every step, all zero, and would otherwise never sleep.
void applyForce(ph::phBody* body, const ph::Vec2& f, const ph::Vec2& at) {
    if (f.x == 0.0f && f.y == 0.0f) return;
    body->SetAwake(true);
    body->force += f;
    body->torque += ph::Cross(at - body->GetWorldCenter(), f);
}

// Unlike applyForce, which adds to the force and torque gathered for the step, this changes the
// velocities at once, so code later in the same step already sees the new values. An impulse
// through the centre has no arm and leaves the spin alone.
void applyImpulse(ph::phBody* body, const ph::Vec2& j, const ph::Vec2& at) {
    if (j.x == 0.0f && j.y == 0.0f) return;
    body->SetAwake(true);
    body->linearVelocity += body->invMass * j;
    body->angularVelocity += body->invI * ph::Cross(at - body->GetWorldCenter(), j);
}

// With 20 of 100 health the ratio is 0.2 and the cap 0.4 of the top speed; at 5 of 100 the floor
// of 0.15 holds it at 0.3. The cap jumps at the threshold: 0.6 at a ratio of 0.3, the full speed
// just above it. A maximum health of 0 counts as a ratio of 0.
float healthCap(const Vehicle& v) {
    const float health = v.m_maxHealth != 0 ? float(v.m_health) / float(v.m_maxHealth) : 0.0f;
    return health <= 0.3f ? 2.0f * std::max(0.15f, health) * v.m_maxSpeed : v.m_maxSpeed;
}

void setSmoke(VehicleWheel& w, bool on) {
    PooledNode* smoke = w.m_smokeNode;
    // The flag is set before the node is tested, so it follows the request even when there is
    // nothing to show.
    w.m_smokeOn = on;
    if (!smoke || !smoke->node) return;
    smoke->node->setVisible(on);
    if (quarra::IClipTimelineController* clip = FirstClipController(smoke->node.get())) {
        const float start = clip->getCurrentClipStart();
        clip->setTime(on ? start + clip->getCurrentClipLength() * 0.5f : start);
        clip->setSpeed(on ? 1.0f : 0.0f);
    }
}

void updateSmoke(Vehicle& v, bool skidStarted, bool handbrakeSlides, int32_t frontWheels) {
    const bool fast = v.m_speed >= v.m_smokeMinSpeed || v.m_burnout;
    for (int32_t i = 0; i < v.m_wheelCount; ++i) {
        VehicleWheel& w = v.m_wheels[i];
        // The skipped front wheels keep the smoke state they had when the burnout began.
        if (!w.m_smokeNode || (v.m_burnout && i < frontWheels)) continue;
        if (!w.m_smokeOn) {
            // Starting needs an event, while staying on needs only a skid above 0 or the handbrake
            // slide. A burnout is absent from the second test and holds through the m_skid of 1
            // that driveOnGround writes.
            if (w.m_contact && fast && (skidStarted || v.m_burnout || handbrakeSlides)) setSmoke(w, true);
        } else if (!((v.m_skid > 0.0f || handbrakeSlides) && w.m_contact && fast)) {
            setSmoke(w, false);
        }
    }
}

// A slide still running on the ground leaves the clock as it is. A new slide that begins before
// the clock has run out therefore halts it, and the clock is set to 0.5 again when that slide
// ends, so both belong to one stunt.
void runDriftClock(float& clock, float skidAtStart, float skid, bool airborne, float dt) {
    // The drift award waits half a second after the slide ends.
    if (!airborne && skid > 0.6f) return;
    // This is reached only when the skid has dropped to 0.6 or less, or the vehicle has left the
    // ground.
    if (skidAtStart > 0.6f) {
        clock = 0.5f;
    } else if (clock > 0.0f) {
        clock -= dt;
        if (clock < 0.0f) {
            clock = 0.0f;
            if (Player* player = Player::GetCurrent()) player->endStunt();
        }
    }
}

// g is a copy, so the changed drag and cap reach driveOnGround but not the caller. Out of the
// water both pass through unchanged.
void driveThroughWater(Vehicle& v, Character* driver, GroundDrive g, float waterHeight, bool sinkWhenAirborne,
                       float dt) {
    v.m_inWater = false;
    const quarra::vector3d position = v.GetPosition();
    const PhysicPart* part = v.physicAttributes ? v.physicAttributes->GetCurrentPart() : nullptr;
    if (part && position.Z < waterHeight && PhysicMgr::GetInstance().IsTriangleInLayer(part->triangle, kNavWater)) {
        // The depth is negative below the surface. At 75 units down, sink is 0.5: the drag is 2.5
        // times m_dragForce and the cap is halved. At a sink of 1 the cap is 0, which leaves the
        // drive force only to a handbrake slide.
        const float depth = position.Z - waterHeight;
        float sink;
        if (depth < -150.0f || (sinkWhenAirborne && v.isAirborne())) {
            sink = 1.0f;
            v.m_inWater = true;
        } else {
            sink = depth / -150.0f;
        }
        g.drag = scaledTo(velocityAt(v.m_body, g.backPoint), 5.0f * sink * v.m_dragForce);
        g.cap *= 1.0f - sink;
    }
    driveOnGround(v, driver, g, dt);
}

// The cases exclude each other in this order: burnout, wall contact, normal driving. The first two
// return early, so they skip the target speed, the drag and the lateral impulses.
void driveOnGround(Vehicle& v, Character* driver, const GroundDrive& g, float dt) {
    ph::phBody* body = v.m_body;
    if (v.m_burnout) {
        // The heading is turned by up to a quarter circle: an amount of 1 gives 90 degrees, 0.5
        // gives 45, counter-clockwise when m_steerRight is 0 and clockwise otherwise.
        const float turn = (v.m_steerRight == 0 ? 1.0f : -1.0f) * 0.5f * 3.14159265f * v.m_steerAmount;
        const ph::Vec2 dir(std::cos(turn) * g.forward.x - std::sin(turn) * g.forward.y,
                           std::sin(turn) * g.forward.x + std::cos(turn) * g.forward.y);
        const ph::Vec2 drive = (5000.0f * dt) * dir;
        v.m_driveForceVec[0] = drive.x;
        v.m_driveForceVec[1] = drive.y;
        ph::Vec2 hold(0.0f, 0.0f);
        // While coasting, a force of fixed length 1000 acts against the back point's motion. At
        // 0.5 or slower it is left out.
        if (v.m_coasting && v.m_speed > 0.5f) hold = scaledTo(velocityAt(body, g.backPoint), 1000.0f);
        applyForce(body, drive - hold, g.backPoint);
        // recordDrivenDistance counts stunt distance above a skid of 0.6, so a burnout that moves
        // the player's vehicle counts too.
        v.m_skid = 1.0f;
        return;
    }
    PhysicAttributes* attributes = v.physicAttributes;
    if (attributes && attributes->contact) {
        const ph::Vec2 n(attributes->contactRecord.normals[0].X, attributes->contactRecord.normals[0].Y);
        // Both the drive and the present motion must point along the contact normal or away from
        // the wall; reversing out while still rolling into it also stops the vehicle.
        if (ph::Dot(g.drive, n) >= 0.0f && ph::Dot(body->linearVelocity, n) >= 0.0f) {
            applyForce(body, g.drive, g.backPoint);
        } else {
            // Into the wall: the vehicle stops dead.
            body->linearVelocity = ph::Vec2(0.0f, 0.0f);
            body->angularVelocity = 0.0f;
            for (int32_t i = 0; i < v.m_wheelCount; ++i) v.m_wheels[i].m_verticalSpeed = 0.0f;
            v.m_velocity = v.m_prevVelocity = quarra::vector3d();
        }
        // The contact is used up here, so it governs one step unless it is set again.
        attributes->contact = false;
        return;
    }
    // This must come before the target speed is read below, so that a route's speed counts in the
    // same step. A negative route speed leaves the target alone.
    if (driver && driver->m_pathSpeed.reference) {
        const float route = driver->getRouteSpeed(v.m_scriptedSpeed);
        if (route >= 0.0f) v.setTargetSpeed(route, true);
    }
    const float v2 = body->linearVelocity.LengthSquared();
    const float target2 = v.m_targetSpeed * v.m_targetSpeed;
    // v2 is above a square here, so the division never meets zero. At speed 20 with a target of 15
    // the factor is sqrt(225 / 400) = 0.75, which gives 15.
    if (v2 > target2) {
        // The cap holds the target speed: the velocity is scaled by the ratio of the speeds.
        body->linearVelocity = (std::sqrt(target2 / v2)) * body->linearVelocity;
        // The grip leaves the vehicle a hair above the target after every step: a brake must
        // still reach it there.
        if (ph::Dot(g.drive, body->linearVelocity) < 0.0f) applyForce(body, g.drive - g.drag, g.backPoint);
    } else if (v2 < target2) {
        // At the cap the drive is dropped but the drag still acts, so the vehicle slows back under
        // it. A handbrake slide keeps its drive whatever the cap.
        const ph::Vec2 f = v.m_speed < g.cap || g.slides ? g.drive : ph::Vec2(0.0f, 0.0f);
        applyForce(body, f - g.drag, g.backPoint);
    }
    applyImpulse(body, g.jFront, g.frontPoint);
    applyImpulse(body, g.jBack, g.backPoint);
}

void dampFreeRolling(Vehicle& v, float dt) {
    ph::phBody* body = v.m_body;
    int32_t n = 0;
    for (int32_t i = 0; i < v.m_wheelCount; ++i) n += v.m_wheels[i].m_contact || v.m_wheels[i].m_groundHeight < 0.0f;
    // Four wheels down and a dt of 0.1 give 1 - 0.375 * 4 * 0.1 = 0.85. The clamp keeps a long
    // step from turning the factor negative and reversing the motion.
    const float factor = std::clamp(1.0f - 0.375f * float(n) * dt, 0.0f, 1.0f);
    body->linearVelocity = factor * body->linearVelocity;
    body->angularVelocity *= factor;
    // The spin counts by its square: a vehicle turning either way is not at rest.
    const float w = body->angularVelocity;
    if (body->linearVelocity.LengthSquared() + w * w < 0.001f) {
        v.Reset();
        // Only the lowest bit is cleared; the others keep their values.
        v.m_freeTumble &= uint8_t(~1u);
    }
}

void pushOffSteepGround(Vehicle& v) {
    PhysicAttributes* attributes = v.physicAttributes;
    if (!attributes) return;
    ph::Vec2 push(0.0f, 0.0f);
    bool pushed = false;
    const PhysicMgr& mgr = PhysicMgr::GetInstance();
    // Part 0 belongs to the body, so wheel i reads part i + 1, and the second bound keeps the loop
    // inside a shorter part array.
    for (int32_t i = 0; i < v.m_wheelCount && i + 1 < attributes->partCount; ++i) {
        const PhysicPart& part = attributes->parts[i + 1];
        if (!v.m_wheels[i].m_contact || part.normal.Z >= kSteepNormalZ) continue;
        if (mgr.IsTriangleInLayer(part.triangle, kNavDeathWater) || mgr.IsTriangleInLayer(part.triangle, kNavRoad))
            continue;
        // The normal's horizontal part points down the slope. A normal Z of 0.554 gives a weight
        // of 0.212 / 0.424 = 0.5. The wheels add up, so more wheels on the slope push harder.
        push += ((kSteepNormalZ - part.normal.Z) / 0.424f) * ph::Vec2(part.normal.X, part.normal.Y);
        pushed = true;
    }
    if (pushed) v.m_body->linearVelocity += 0.5f * push;
}

void pushBackFromMapEdge(Vehicle& v) {
    ph::phBody* body = v.m_body;
    // The body's position is in metres and the limits are in units, hence the 100.
    const ph::Vec2 p = 100.0f * body->GetPosition();
    const float len = p.Length();
    const ph::Vec2 out = len > 0.0f ? (1.0f / len) * p : ph::Vec2(0.0f, 0.0f);
    const float ex = std::fabs(p.x) - 94000.0f;
    const float ey = std::fabs(p.y) - 94000.0f;
    // The push runs along the line to the centre, not along the axis: at x = 96000, y = 0 the
    // velocity changes by 2 towards the centre. When x is outside its band, the y test still runs.
    if (ex > 0.0f && std::fabs(p.x) < 98000.0f)
        body->linearVelocity += (-ex / 1000.0f) * out;
    else if (ey > 0.0f && std::fabs(p.y) < 98000.0f)
        body->linearVelocity += (-ey / 1000.0f) * out;
}

void payStunt(float& distance, int32_t share, int32_t textId, const char* stat) {
    if (distance > 10.0f) {
        const int32_t metres = int32_t(distance);
        // Multiplying first keeps the fraction until the end: 25.7 m with a share of 5 gives 25 *
        // 5 / 10 = 12 respect.
        const int32_t respect = metres * share / 10;
        Player::GetInstance()->addRespect(respect);
        TextManager* texts = TextManager::GetInstance();
        const char* format = texts ? texts->GetString(textId) : "";
        char line[256];
        // The text serves as the format and receives the metres first, then the respect. A missing
        // or empty text falls back to the two bare numbers.
        std::snprintf(line, sizeof line, format && *format ? format : "%d %d", int(metres), int(respect));
        CHudManager::GetInstance()->SetText(11, line);
        RecordStandInCall(std::string("Stats::") + stat + " " + std::to_string(metres));
    }
    // This stands outside the test, so a stunt too short to pay does not add to the next one.
    distance = 0.0f;
}

void recordDrivenDistance(Vehicle& v, const quarra::vector3d& scenePos) {
    const float d = (scenePos - v.m_lastDrivenPosition).getLength();
    Player* player = Player::GetCurrent();
    if (player && v.isPlayerDriving()) {
        player->addTravelDistance(d, 1);
        if (v.m_skid > 0.6f) player->addStuntDistance(int32_t(d));
        if (v.m_jumping && v.physicAttributes && scenePos.Z > v.physicAttributes->GetWaterHeight(scenePos))
            player->addJumpDistance(int32_t(d));
    }
    // If this were done only for the player, the way covered under another driver would be
    // credited on the player's first step.
    v.m_lastDrivenPosition = scenePos;
}

// The order matters: the driver's blend reads the steering before it is cleared, and the inputs
// are cleared before the body test, so a vehicle without a body does not keep old ones.
bool postPhysicsPreamble(Vehicle& v) {
    Character* driver = v.getOccupant(0);
    if (driver && !v.HasDriverLean() && !v.HasFixedDriverPose() && driver->m_currentVehicle &&
        (driver->m_stateFlags & Character::kStateSeated) && driver->m_weaponUseTime == 0)
        driver->setDriveBlend(v.m_steerRight ? v.m_steerAmount : -v.m_steerAmount, v.m_lean);
    if (v.isPlayerAboard()) v.DrawWheelMarks(192);
    // The inputs are written again before the next step.
    v.m_driveFlags &= ~uint32_t(Vehicle::kDriveThrottle | Vehicle::kDriveBrake | Vehicle::kDriveSteer |
                                Vehicle::kDriveReverse);
    v.m_steerRight = 0;
    v.m_steerAmount = 0.0f;
    if (!v.m_body) return false;
    // The old velocity has to be saved before X and Y are overwritten. Z is not touched here, as
    // the body moves only in the plane.
    v.m_prevVelocity = v.m_velocity;
    v.m_velocity.X = v.m_body->linearVelocity.x;
    v.m_velocity.Y = v.m_body->linearVelocity.y;
    const float yaw = v.m_body->GetAngle();
    v.m_bodyYawDeg = yaw * kRadToDeg;
    v.updateHeading(v.m_bodyYawDeg, yaw);
    return true;
}

} // namespace wheeled
