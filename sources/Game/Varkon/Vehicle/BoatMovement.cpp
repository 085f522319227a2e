// The boat's movement: the body's grip, thrust, drag and limits in the horizontal plane, and the
// four hull points floating on the water with a spring model of their own, which give the hull
// its height and attitude.
#include "Game/Varkon/Vehicle/Boat.h"
#include "Game/Varkon/Vehicle/NodePlacement.h"

#include "Core/StandInCalls.h"
#include "Game/Render/ShadowManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"

#include "quarra/core/Matrix4.h"
#include "quarra/core/Quaternion.h"

#include <algorithm>
#include <cmath>
#include <string>

using quarra::vector3d;

namespace {

// In centimetres per second squared, to match the hull points' heights: twice standard gravity (2
// × 980.665).
constexpr float kGravity = 1961.33f;
// 45 degrees in radians (pi / 4), the largest pitch and roll SyncTransform gives the boat's node.
constexpr float kQuarterTurn = 0.7853982f;
// About 13 degrees. This bounds the extra lean of the hull in a turn, which is kept apart from the
// roll that the hull points give.
constexpr float kMaxRoll = 0.225f;
// The cosine of 40 degrees: a ground normal with a smaller Z belongs to a slope steeper than that.
constexpr float kSteepGround = 0.766f;
// In centimetres from the origin along X or Y, so the band runs from 940 m to 980 m.
constexpr float kBorderStart = 94000.0f, kBorderEnd = 98000.0f;
constexpr int kLayerRoad = 0, kLayerNoSlide = 7;

// Points kept in this type are in metres like the body's, while vector3d positions are in
// centimetres, so each crossing between the two needs a factor of 100.
struct V2 {
    float x = 0.0f, y = 0.0f;
};
inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, float k) { return {a.x * k, a.y * k}; }
inline float Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
// The Z part of the 3D cross product. A positive result is a counterclockwise turn, the same sense
// as the body's angle and angular velocity.
inline float Cross(V2 a, V2 b) { return a.x * b.y - a.y * b.x; }
inline float Length(V2 a) { return std::sqrt(Dot(a, a)); }

// The body operations of the step: forces and impulses act on a dynamic body only and wake it;
// velocities are set on any body that moves and wake it when not zero.
void ApplyForce(ph::phBody* body, V2 force, V2 at) {
    if (body->GetType() != ph::kDynamicBody) return;
    body->SetAwake(true);
    // Adds to the body's force and torque totals and leaves its velocity alone, so a later
    // Velocity(body) in the same step does not show it.
    body->force.x += force.x;
    body->force.y += force.y;
    const V2 c{body->GetWorldCenter().x, body->GetWorldCenter().y};
    body->torque += Cross(at - c, force);
}

void ApplyImpulse(ph::phBody* body, V2 impulse, V2 at) {
    if (body->GetType() != ph::kDynamicBody) return;
    body->SetAwake(true);
    // Changes the velocity at once, unlike ApplyForce: whatever reads the body's velocity later in
    // the step sees the result.
    body->linearVelocity.x += impulse.x * body->invMass;
    body->linearVelocity.y += impulse.y * body->invMass;
    const V2 c{body->GetWorldCenter().x, body->GetWorldCenter().y};
    // Only the part of the impulse across the lever arm from the centre of mass turns the body; an
    // impulse through the centre gives no spin.
    body->angularVelocity += Cross(at - c, impulse) * body->invI;
}

void SetVelocity(ph::phBody* body, V2 v) {
    if (body->GetType() == ph::kStaticBody) return;
    body->linearVelocity = ph::Vec2(v.x, v.y);
    if (v.x != 0.0f || v.y != 0.0f) body->SetAwake(true);
}

void SetAngularVelocity(ph::phBody* body, float w) {
    if (body->GetType() == ph::kStaticBody) return;
    body->angularVelocity = w;
    if (w != 0.0f) body->SetAwake(true);
}

V2 Velocity(const ph::phBody* body) { return {body->linearVelocity.x, body->linearVelocity.y}; }

// The velocity of a point (metres) of the body.
V2 PointVelocity(const ph::phBody* body, V2 p) {
    const V2 r = p - V2{body->GetWorldCenter().x, body->GetWorldCenter().y};
    // The turn adds a speed at right angles to the arm r: at 1 rad/s a point 2 m along +y of the
    // centre gains (-2, 0) m/s.
    return Velocity(body) + V2{-r.y, r.x} * body->angularVelocity;
}

// A quarter of the way about an axis: the rotation of angle radians about the unit axis.
quarra::quaternion AxisAngle(float x, float y, float z, float angle) {
    // The axis must have unit length, or the result is not a unit quaternion. The parts are in the
    // order x, y, z, w.
    const float s = std::sin(angle / 2.0f);
    return {x * s, y * s, z * s, std::cos(angle / 2.0f)};
}

vector3d Normalised(vector3d v) {
    // A zero vector comes back as zero instead of dividing by zero.
    const float l = v.getLength();
    return l > 0.0f ? v * (1.0f / l) : vector3d();
}

// The arc cosine of the unit vector against its horizontal part.
float TiltOf(const vector3d& v) {
    // The result has no sign, so the caller takes the direction from v.Z. For (0.8, 0, 0.6) the
    // dot product is 0.8 and the tilt about 0.64 rad (37 degrees). A vertical v has a zero
    // horizontal part and gives 90 degrees.
    const vector3d h = Normalised(vector3d(v.X, v.Y, 0.0f));
    // Rounding can take the dot product just past 1, where acos would return NaN.
    return std::acos(std::clamp(v.dotProduct(h), -1.0f, 1.0f));
}

// Compares signs across the two diagonals and the two sides; a split between front and back does
// not count. The tests are strict, so a point with a depth of exactly 0 is on neither side. The
// member pointer picks which depth is read.
bool IsSplit(const VehicleWheel* w, float VehicleWheel::*depth) {
    auto neg = [&](int i) { return w[i].*depth < 0.0f; };
    auto pos = [&](int i) { return w[i].*depth > 0.0f; };
    return (neg(0) && neg(3) && pos(1) && pos(2)) || (neg(1) && neg(2) && pos(0) && pos(3)) ||
           (neg(0) && neg(2) && pos(1) && pos(3)) || (neg(1) && neg(3) && pos(0) && pos(2));
}

} // namespace

void Boat::ComputeWheelBase() {
    if (m_wheelCount < 4) return;
    // Without the nodes the hull is 3 m long about its origin.
    const float front = m_wheels[0].m_node ? m_wheels[0].m_node->getPosition().Y : -150.0f;
    // The back has the larger Y because the boat faces its own -Y; Simulate takes GetNegYAxis as
    // forward.
    const float back = m_wheels[2].m_node ? m_wheels[2].m_node->getPosition().Y : 150.0f;
    // Only the length comes from the nodes. The half width of 50 cm and the height of 30 cm are
    // fixed for each boat.
    m_wheels[0].m_localPos = vector3d(50.0f, front, 30.0f);
    m_wheels[1].m_localPos = vector3d(-50.0f, front, 30.0f);
    m_wheels[2].m_localPos = vector3d(50.0f, back, 30.0f);
    m_wheels[3].m_localPos = vector3d(-50.0f, back, 30.0f);
    // The mean of the four points. SyncTransform subtracts its rotated height from the points'
    // average to find the height of the node's origin.
    m_wheelCentre = vector3d(0.0f, (front + back) / 2.0f, 30.0f);
}

void Boat::RefreshHullPoints() {
    if (!sceneNode) return;
    const quarra::matrix4& m = sceneNode->getAbsoluteTransformation();
    // This overwrites the heights the springs gave the points, which puts the four back on one
    // rigid rectangle.
    for (int32_t i = 0; i < 4; ++i) m_wheels[i].m_worldPos = m.transformVect(m_wheels[i].m_localPos);
}

// Horizontal motion goes through the physics body as forces, impulses and velocities; vertical
// motion is integrated here on each point's m_worldPos.Z. The order matters: the grip uses the
// steering angle left by the previous step, and steps 9, 10 and 14 read contacts and depths that
// step 15 then renews.
void Boat::Simulate(float dt) {
    if (m_wheelCount < 4) return;
    VehicleWheel* w = m_wheels;
    // 1.
    m_stepDt = dt;
    // 2. The points follow the node unless they are split over an edge.
    if ((!IsSplit(w, &VehicleWheel::m_prevDepth) && m_speed > 0.01f) || m_settleTimer > 0.0f) {
        // The timer is in milliseconds and dt in seconds: from 1000, steps of 0.02 s take off 20
        // each, so the points are tied to the node for about one second, even at rest.
        m_settleTimer = std::max(0.0f, m_settleTimer - dt * 1000.0f);
        RefreshHullPoints();
    }
    // 3.
    Character* driver = getOccupant(0);
    if (driver) {
        updateDriverAnimation();
    } else {
        // With no driver the inputs must not keep old values. All zero, they also meet the
        // condition of step 18, which brings the turning to rest.
        m_steerAmount = m_lean = m_accelerate = m_brakeForce = 0.0f;
    }
    // 4. The controls act as far as the propeller turns.
    if (m_propellerNode) {
        if (m_propellerState == kPropellerSpinningDown) {
            m_steerAmount = m_accelerate = 0.0f;
        } else if (m_propellerState == kPropellerSpinningUp && m_propellerMaxRate != 0.0f) {
            // For example, a rate of 0.015 against a maximum of 0.03 halves both steering and
            // throttle.
            const float share = m_propellerRate / m_propellerMaxRate;
            m_steerAmount *= share;
            m_accelerate *= share;
        }
    }

    const bool playerDrives = driver && IsPlayer(driver);
    PhysicAttributes* attrs = physicAttributes;
    ph::phBody* body = m_body;
    const vector3d position = GetPosition();
    // Dividing by 200 averages the two points and turns centimetres into metres: X of 1000 and
    // 1100 gives 10.5.
    const V2 frontMid{(w[0].m_worldPos.X + w[1].m_worldPos.X) / 200.0f, (w[0].m_worldPos.Y + w[1].m_worldPos.Y) / 200.0f};
    const V2 rearMid{(w[2].m_worldPos.X + w[3].m_worldPos.X) / 200.0f, (w[2].m_worldPos.Y + w[3].m_worldPos.Y) / 200.0f};
    const vector3d forward = GetNegYAxis();

    if (body) {
        const float theta = body->GetAngle();
        // The body's own axes in the world: X across the hull, Y toward the stern.
        const V2 X{std::cos(theta), std::sin(theta)}, Y{-std::sin(theta), std::cos(theta)};
        // 5. Lateral grip at the two midpoints.
        const float frontAngle = playerDrives ? m_steerAngle : 0.3f * m_steerAngle;
        // The player's boat steers at the front alone. Other drivers split the angle between both
        // ends: 0.5 becomes 0.15 in front and -0.35 behind, still 0.5 between the two.
        const float rearAngle = playerDrives ? 0.0f : -0.7f * m_steerAngle;
        const V2 F = X * std::cos(frontAngle) + Y * std::sin(frontAngle);
        const V2 B = X * std::cos(rearAngle) + Y * std::sin(rearAngle);
        const float k = playerDrives ? 1.5f : 1.2f;
        const float M = float(m_mass);
        const V2 vFront = PointVelocity(body, frontMid), vRear = PointVelocity(body, rearMid);
        // The impulse opposes the sideways speed at the front point, along an axis turned by the
        // steering angle; this is what turns a moving boat. Its share of mass times sideways speed
        // is 1.5 × 0.15 = 0.225 for the player and 0.18 for others, taken per step. It is worked
        // out here but applied only in the free-running branch of step 8.
        const V2 jFront = F * (-k * M * Dot(F, vFront) * 0.15f);
        const V2 jRear = B * (-k * M * Dot(B, vRear) * 0.15f);
        // 6. Drag while coasting.
        const float rearSpeed = Length(vRear);
        V2 K;
        // K has the size of m_dragForce and the direction of the stern's motion. Step 8 subtracts
        // it, and the test on rearSpeed avoids a division by zero.
        if (m_coasting && m_speed > 0.5f && rearSpeed > 0.0f) K = vRear * (m_dragForce / rearSpeed);
        // 7.
        const V2 drive = Y * (-2.0f * m_appliedBrake);
        m_driveForceVec[0] = drive.x;
        m_driveForceVec[1] = drive.y;

        // 8. Thrust.
        if (!(m_freeTumble & 1) && !(m_driveFlags & kDriveParked)) {
            // In centimetres, unlike rearMid, because the water height is looked up in world
            // units.
            const vector3d P = (w[2].m_worldPos + w[3].m_worldPos) * 0.5f;
            const bool onWater = OnWaterTriangle();
            const bool rearSubmerged = attrs && P.Z < attrs->GetWaterHeight(P) && onWater;
            // With no point touching and the stern out of the water, neither thrust nor grip acts,
            // so a boat in the air keeps its horizontal motion through this step.
            if (anyWheelTouching() || rearSubmerged) {
                const float r = m_maxHealth != 0 ? float(m_health) / float(m_maxHealth) : 0.0f;
                // C is the speed from which thrust stops. Above 30 percent health it is the full
                // maximum; at 0.2 it is 0.4 of it, and from 0.15 down it stays at 0.3. A maximum
                // health of 0 counts as no health.
                float C = r > 0.3f ? m_maxSpeed : 2.0f * std::max(0.15f, r) * m_maxSpeed;
                if (m_driveFlags & kDriveActivated) {
                    const Character* player = AsCharacter(GetPlayerObject());
                    if (const Vehicle* chased = player ? player->m_currentVehicle : nullptr) {
                        const float f =
                            std::clamp((chased->GetPosition() - position).dotProduct(forward) / 4500.0f, -1.0f, 1.0f);
                        // The limit stretches with the distance to the player's vehicle along the
                        // boat's heading: 45 m or more ahead gives 1.67 times, 22.5 m gives 1.335,
                        // and 45 m or more behind gives 0.33. Full steering cuts it to 0.3 of
                        // that.
                        C = C * (1.0f - 0.7f * m_steerAmount) * (1.0f + 0.67f * f);
                    }
                }
                if (!onWater && !rearSubmerged && !m_alwaysAfloat) {
                    m_steerAmount *= 0.75f;
                    // Off the water no thrust is left, and the drag becomes 5 × 0.75 = 3.75 times
                    // m_dragForce in place of any coasting drag. The reduced steering also carries
                    // into step 12.
                    C = 0.0f;
                    if (rearSpeed > 0.0f) K = vRear * (5.0f * m_dragForce * 0.75f / rearSpeed);
                }
                if (attrs && attrs->contact) {
                    const PhysicPart* ground = GetGroundRecord();
                    const quarra::vector2d wall = attrs->contactRecord.normals[0];
                    // A ground normal that points downward supplies the direction to push away
                    // from; otherwise the normal of the recorded contact does.
                    V2 N = ground && ground->normal.Z < 0.0f ? V2{ground->normal.X, ground->normal.Y} : V2{wall.X, wall.Y};
                    const float nl = Length(N);
                    if (nl > 0.0f) N = N * (1.0f / nl);
                    // A negative dot product means heading into the surface. Either the thrust or
                    // the present motion doing so stops the boat; a boat pulling away is still
                    // driven.
                    if (Dot(drive, N) < 0.0f || Dot(Velocity(body), N) < 0.0f) {
                        SetVelocity(body, V2{});
                        SetAngularVelocity(body, 0.0f);
                        for (int32_t i = 0; i < 4; ++i) w[i].m_verticalSpeed = 0.0f;
                        // Both are cleared together so that their difference in step 13 is zero
                        // and the sudden stop does not kick the hull points.
                        m_velocity = m_prevVelocity = vector3d();
                    } else {
                        ApplyForce(body, drive, rearMid);
                    }
                    // The contact is used up here, so the next step runs freely unless a new one
                    // is recorded.
                    attrs->contact = false;
                } else {
                    if (driver && driver->m_path) {
                        const float route = driver->getRouteSpeed(m_maxSpeed);
                        // A negative route speed leaves the target speed as it was.
                        if (route >= 0.0f) setTargetSpeed(route, true);
                    }
                    const V2 v = Velocity(body);
                    const float v2 = Dot(v, v);
                    if (v2 > m_targetSpeed * m_targetSpeed) {
                        // Held at the target speed: the velocity keeps its direction.
                        SetVelocity(body, v * (m_targetSpeed / std::sqrt(v2)));
                    } else {
                        // At or above C only the drag acts, which lets a boat over its limit coast
                        // instead of being cut back.
                        ApplyForce(body, m_speed < C ? drive - K : V2{} - K, rearMid);
                    }
                    ApplyImpulse(body, jRear, rearMid);
                    ApplyImpulse(body, jFront, frontMid);
                }
            }
        }

        // 9. A tumbling boat slows down on what it lies on and rights itself once still.
        if (m_freeTumble & 1) {
            int32_t n = 0;
            for (int32_t i = 0; i < 4; ++i)
                if (w[i].m_contact || w[i].m_groundHeight < 0.0f) ++n;
            // Each point on the ground, or with ground below height 0, adds to the braking: four
            // points at a dt of 0.02 give 1 - 0.375 × 4 × 0.02 = 0.97. With none, the speed is
            // kept.
            const float g = std::clamp(1.0f - 0.25f * 1.5f * float(n) * dt, 0.0f, 1.0f);
            SetVelocity(body, Velocity(body) * g);
            SetAngularVelocity(body, body->angularVelocity * g);
            const V2 v = Velocity(body);
            // Speed and spin must both be small. Clearing the flag here lets step 12 steer in this
            // same step, while thrust returns with the next.
            if (Dot(v, v) + body->angularVelocity * body->angularVelocity < 0.001f) {
                Reset();
                m_freeTumble = 0;
            }
        }

        // 10. Steep ground pushes the boat down the slope.
        if (attrs && attrs->partCount >= 5) {
            const PhysicMgr& mgr = PhysicMgr::GetInstance();
            V2 sum;
            int32_t count = 0;
            for (int32_t i = 0; i < 4; ++i) {
                // Part 0 belongs to the body and parts 1 to 4 to the hull points, hence the check
                // for at least five.
                const PhysicPart& part = attrs->parts[i + 1];
                if (part.normal.Z < kSteepGround && w[i].m_contact && !mgr.IsTriangleInLayer(part.triangle, kLayerNoSlide) &&
                    !mgr.IsTriangleInLayer(part.triangle, kLayerRoad)) {
                    // The push grows with the slope: a normal Z of 0.554 gives (0.766 - 0.554) /
                    // 0.424 = 0.5 of the normal's horizontal part, in metres per second.
                    sum = sum + V2{part.normal.X, part.normal.Y} * ((kSteepGround - part.normal.Z) / 0.424f);
                    ++count;
                }
            }
            // Averaged over the steep points, so four of them push no harder than one on the same
            // slope.
            if (count >= 1) SetVelocity(body, Velocity(body) + sum * (1.0f / float(count)));
        }

        // 11. The world's border pushes back.
        const float ax = std::fabs(position.X), ay = std::fabs(position.Y);
        // A negative value means outside the band. X is tested first and decides in a corner where
        // both lie in the band; past kBorderEnd an axis gives no push.
        float push = -1.0f;
        if (ax > kBorderStart && ax < kBorderEnd)
            push = ax - kBorderStart;
        else if (ay > kBorderStart && ay < kBorderEnd)
            push = ay - kBorderStart;
        const float reach = position.getLength();
        // The push points to the origin and grows with depth into the band: at X = 96000 it is
        // 2000 / 1000 = 2 m/s for each step.
        if (push >= 0.0f && reach > 0.0f)
            SetVelocity(body, Velocity(body) - V2{position.X / reach, position.Y / reach} * (push / 1000.0f));
    }

    // 12. The steering angle for the next step.
    if (!(m_freeTumble & 1)) {
        if (!driver) {
            m_steerAngle = 0.0f;
        } else if (!playerDrives && driver->m_crashCorrectState == 2) {
            const vector3d to = driver->m_steerPoint - position;
            const vector3d d = Normalised(vector3d(to.X, to.Y, 0.0f));
            // With the boat facing -Y, its right is -X. A right turn gives a negative angle,
            // clockwise seen from above.
            m_steerRight = d.dotProduct(GetNegXAxis()) > 0.0f;
            const vector3d f = Normalised(vector3d(forward.X, forward.Y, 0.0f));
            const float angle = std::min(std::acos(std::clamp(d.dotProduct(f), -1.0f, 1.0f)),
                                         m_maxSteerAngle * 3.1415927f / 180.0f);
            m_steerAngle = -angle * (m_steerRight ? 1.0f : -1.0f);
        } else {
            // The power softens small inputs: 0.5 becomes about 0.33, while 0 and 1 stay as they
            // are.
            const float a = m_steerAmount == 0.0f || m_steerAmount == 1.0f ? m_steerAmount
                                                                            : std::pow(m_steerAmount, 1.61803f);
            // Steering weakens with speed: with a falloff of 0.5, full speed leaves half the
            // angle.
            const float share = m_maxSpeed != 0.0f ? m_speed / m_maxSpeed : 0.0f;
            const float s = m_steerRight ? 1.0f : -1.0f;
            m_steerAngle =
                -(a * m_maxSteerAngle * 3.1415927f / 180.0f * s * (1.0f - share * m_steerSpeedFalloff) * m_steerScale);
        }
    }

    // 13. Buoyancy.
    const vector3d dv = m_velocity - m_prevVelocity;
    for (int32_t i = 0; i < 4; ++i) {
        VehicleWheel& p = w[i];
        float a = -kGravity * dt;
        // The change in the boat's velocity along the ground normal also presses on the point:
        // speeding up into a slope raises it. The 100 turns metres into centimetres.
        if (attrs) a -= dv.dotProduct(attrs->parts[i + 1].normal) * 100.0f * dt;
        const float h = attrs ? attrs->GetWaterHeight(p.m_worldPos) : 0.0f;
        float& z = p.m_worldPos.Z;
        float s = p.m_verticalSpeed;
        if (m_snapToWater) {
            // Sets the point at its resting height with no speed. The request lasts one step, as
            // m_snapToWater is cleared at the end.
            z = h + m_floatDepth;
            p.m_verticalSpeed = 0.0f;
        } else if (z < h) {
            // A float depth of 0 (a record without one) gives no buoyancy rather than a division
            // by zero.
            const float b = m_floatDepth != 0.0f ? -a * (z - h) / m_floatDepth : 0.0f;
            // The water slows the point by 600 cm/s² and caps it at 750 cm/s: with a dt of 0.02,
            // 100 becomes 88 and 1000 becomes 750.
            if (s > 0.0f)
                s = std::min(s - 600.0f * dt, 750.0f);
            else if (s < 0.0f)
                s = std::max(s + 600.0f * dt, -750.0f);
            p.m_verticalSpeed = a + b + s;
        } else {
            p.m_verticalSpeed = a + s;
        }
    }

    // 14. Points split over an edge stop rising or falling.
    auto neg = [&](int i) { return w[i].m_depth < 0.0f; };
    auto pos = [&](int i) { return w[i].m_depth > 0.0f; };
    if ((neg(0) && neg(3) && pos(1) && pos(2)) || (neg(1) && neg(2) && pos(0) && pos(3))) {
        for (int32_t i = 0; i < 4; ++i) w[i].m_verticalSpeed = 0.0f;
    } else if (neg(0) && neg(2) && pos(1) && pos(3)) {
        w[1].m_verticalSpeed = w[3].m_verticalSpeed = 0.0f;
    } else if (neg(1) && neg(3) && pos(0) && pos(2)) {
        w[0].m_verticalSpeed = w[2].m_verticalSpeed = 0.0f;
    }

    // 15. Ground.
    const quarra::box3d box = GetBoundingBox();
    const float boxHeight = box.isEmpty() ? 0.0f : box.MaxEdge.Z - box.MinEdge.Z;
    // Part 0 gives the ground height under the boat itself, on which PostPhysicsUpdate lays the
    // shadow.
    if (attrs && attrs->partCount >= 5) m_baseHeight = attrs->UpdateGround(position, boxHeight, 0, 0.0f);
    for (int32_t i = 0; i < 4; ++i) {
        VehicleWheel& p = w[i];
        PhysicPart* part = attrs && attrs->partCount >= 5 ? &attrs->parts[i + 1] : nullptr;
        float& z = p.m_worldPos.Z;
        float g = -kNoGround;
        if (part) {
            // m_contact still holds the previous step's result here, so it must not be cleared
            // before this choice.
            g = p.m_contact && part->triangle != kNoTriangle ? attrs->UpdateGround(p.m_worldPos, boxHeight, i + 1, 0.0f)
                                                             : attrs->FindGround(p.m_worldPos, *part, boxHeight);
        }
        p.m_groundHeight = g;
        const vector3d n = part ? part->normal : vector3d(0.0f, 0.0f, 1.0f);
        // Multiplying the vertical gap by n.Z gives the distance to the sloping surface: 10 cm
        // below ground with a normal Z of 0.5 is a depth of 5. Positive means below ground,
        // measured before the point moves.
        const float depth = (g - z) * n.Z;
        // (Bounds that cross, from a record that gives them so, meet at the lower one.)
        p.m_depth = i < 2 ? std::clamp(depth, 0.0f, std::max(0.0f, m_springLengthOver + 100.0f))
                          : std::clamp(depth, -m_springLengthUnder, std::max(-m_springLengthUnder, m_springLengthOver));
        p.m_contact = false;
        z += p.m_verticalSpeed * dt;
        if (z < g) {
            z = g;
            // The point follows the slope: 10 m/s against a normal with -0.6 along the motion
            // gives 600 cm/s upward. Level motion on flat ground gives 0.
            p.m_verticalSpeed = -n.dotProduct(m_velocity) * 100.0f;
        } else if (part && z + boxHeight > part->specialHeight) {
            // Keeps the full height of the hull under the part's specialHeight.
            z = part->specialHeight - boxHeight;
        }
        // Within 1 cm above the ground still counts as touching.
        p.m_contact = z <= g + 1.0f;
        p.m_prevDepth = p.m_depth;
    }

    // 16. A jump ends on the ground.
    if (isAirborne() && !isUnderWater()) {
        m_jumping = true;
    } else if (m_jumping) {
        m_jumping = false;
        if (playerDrives) Player::GetInstance()->awardJump();
    }
    // 17.
    postSimulate(dt);
    // 18. Let go, the boat stops turning.
    if (body && m_accelerate == 0.0f && m_brakeForce == 0.0f && m_steerAmount == 0.0f)
        SetAngularVelocity(body, approach(body->angularVelocity, 0.0f, 0.2f, 1.0f, dt).value);
    // 19.
    m_snapToWater = false;
}

// Rebuilds the node's transform: X, Y and heading come from the body, height, pitch and roll from
// the hull points. The lean uses m_steerAmount and m_stepDt, so this has to run after Simulate and
// before PostPhysicsUpdate clears the steering.
void Boat::SyncTransform() {
    if (m_wheelCount < 4 || !sceneNode) return;
    VehicleWheel* w = m_wheels;
    // 1.
    m_rotatedCentre = sceneNode->getAbsoluteTransformation().rotateVect(m_wheelCentre);
    // 2.
    vector3d position = GetPosition();
    if (m_body) position = vector3d(m_body->GetPosition().x * 100.0f, m_body->GetPosition().y * 100.0f, position.Z);
    // The points lie above the node's origin: for a level boat with an average of 130 and a centre
    // 30 up, the node goes to 100.
    position.Z = (w[0].m_worldPos.Z + w[1].m_worldPos.Z + w[2].m_worldPos.Z + w[3].m_worldPos.Z) / 4.0f - m_rotatedCentre.Z;
    // 3.
    const vector3d L = Normalised((w[0].m_worldPos + w[1].m_worldPos) * 0.5f - (w[2].m_worldPos + w[3].m_worldPos) * 0.5f);
    // From the +x side toward the -x side, so a positive S.Z means the -x side is higher.
    const vector3d S = Normalised((w[1].m_worldPos + w[3].m_worldPos) * 0.5f - (w[0].m_worldPos + w[2].m_worldPos) * 0.5f);
    // The long axis is within about 18 degrees of vertical. The points lose contact and are tied
    // to the node for a second, whose pitch is limited below.
    if (std::fabs(L.Z) > 0.95f) {
        for (int32_t i = 0; i < 4; ++i) w[i].m_contact = false;
        m_settleTimer = 1000.0f;
    }
    // 4.
    float pitch = TiltOf(L), roll = TiltOf(S);
    // A turn about +x by a negative angle lifts the bow, which lies toward -Y.
    if (L.Z > 0.0f) pitch = -pitch;
    if (S.Z > 0.0f) roll = -roll;
    if (std::fabs(pitch) > kQuarterTurn || std::fabs(roll) > kQuarterTurn) {
        pitch = std::clamp(pitch, -kQuarterTurn, kQuarterTurn);
        roll = std::clamp(roll, -kQuarterTurn, kQuarterTurn);
        // At the limit the points stop, so that they do not carry on past an attitude the node
        // cannot take.
        for (int32_t i = 0; i < 4; ++i) w[i].m_verticalSpeed = 0.0f;
    }
    // 5. The hull leans into turns.
    if (!m_alwaysAfloat) {
        const float v2 = m_velocity.dotProduct(m_velocity);
        float& r = m_bodyTilt[1];
        if (v2 == 0.0f) {
            r = 0.0f;
        } else {
            const float along = S.dotProduct(m_velocity);
            // The share of the motion that goes sideways, from 0 to 1; a boat sliding broadside
            // does not lean.
            const float d = v2 > 0.01f ? along * along / v2 : 0.0f;
            const float share = m_maxSpeed != 0.0f ? m_speed / m_maxSpeed : 0.0f;
            const float target =
                std::clamp((1.0f - d) * (m_steerRight ? 1.0f : -1.0f) * 0.35f * m_steerAmount * share, -1.25f, 1.25f);
            // Moves toward the target with a time constant of 0.75 s: from 0 toward 0.35, a step
            // of 0.02 s adds about 0.009. Full steering at full speed asks for 0.35 but is held at
            // 0.225.
            r = std::clamp(r + (target - r) / 0.75f * m_stepDt, -kMaxRoll, kMaxRoll);
        }
    }
    // 6.
    const float heading = m_body ? m_body->GetAngle() : m_bodyYawDeg / 57.29578f;
    m_bodyYawDeg = heading * 57.29578f;
    updateHeading(m_bodyYawDeg, heading);
    // 7. Heading, then pitch about the side axis and roll about the long axis. The roll is
    // measured along S, toward -x: a turn about +y by -roll raises the side S rises to.
    const quarra::quaternion q =
        AxisAngle(0.0f, 0.0f, 1.0f, heading) * AxisAngle(1.0f, 0.0f, 0.0f, pitch) * AxisAngle(0.0f, 1.0f, 0.0f, -roll);
    vehiclenode::SetRotation(sceneNode.get(), q);
    vehiclenode::SetPosition(sceneNode.get(), position);
    // The absolute matrix must be current before it is read for the body below.
    sceneNode->updateAbsoluteTransformation(0);
    // 8. The player's statistics.
    const Character* driver = getOccupant(0);
    if (driver && IsPlayer(driver)) {
        // In centimetres since the last call with the player driving, vertical movement included.
        const float distance = (position - m_lastDrivenPosition).getLength();
        if (Player* player = Player::GetCurrent()) {
            player->addTravelDistance(distance, 3);
            // Fast driving counts as the stunt distance the car's drift counts.
            if (m_skid > 0.0f) player->addStuntDistance(int32_t(distance));
            if (m_jumping) player->addJumpDistance(int32_t(distance));
        }
        m_lastDrivenPosition = position;
    }
    // 9.
    if (m_body) {
        const quarra::matrix4& m = sceneNode->getAbsoluteTransformation();
        m_body->SetHeight(position.Z / 100.0f, ph::Vec3(m[8], m[9], m[10]));
    }
}

// Takes the results back from the physics step: velocity and heading are read from the body, then
// the effects, hull, part nodes, shadow and collision mesh are placed to match.
void Boat::PostPhysicsUpdate() {
    if (!IsActive()) return;
    // 1. The driver leans with the steering.
    Character* driver = getOccupant(0);
    // This must come before the steering is cleared below, or the driver would sit straight in
    // every turn.
    if (!HasDriverLean() && !HasFixedDriverPose() && driver && driver->m_currentVehicle &&
        (driver->m_stateFlags & Character::kStateSeated) && driver->m_weaponUseTime == 0)
        driver->setDriveBlend(-m_steerAmount, 0.0f);
    // (A boat leaves no marks: the vehicle's marks need wheels.)
    if (driver && IsPlayer(driver)) DrawWheelMarks(192);
    // 2. Inputs hold for one frame.
    m_driveFlags &= ~uint32_t(0xF);
    m_steerRight = 0;
    m_steerAmount = 0.0f;
    // 3.
    m_prevVelocity = m_velocity;
    if (m_body) {
        // Only X and Y come from the body, which moves in the plane. The old value was saved just
        // before, and step 13 of Simulate uses the difference.
        m_velocity.X = m_body->linearVelocity.x;
        m_velocity.Y = m_body->linearVelocity.y;
    }
    // 4. The wakes follow the speed on the water.
    const float r = m_maxSpeed > 0.0f ? (m_speed - 0.2f * m_maxSpeed) / (0.8f * m_maxSpeed) : 0.0f;
    const bool waking = r > 0.0f && GetPosition().Z >= 0.0f && OnWaterTriangle();
    for (int32_t i = 0; i < 2; ++i) {
        quarra::ISceneNode* effect = i == 0 ? m_wakeEffect0.get() : m_wakeEffect1.get();
        quarra::ISceneNode* dummy = i == 0 ? m_wakeDummy0 : m_wakeDummy1;
        if (!effect || !dummy) continue;
        effect->setVisible(true);
        // r is 0 at a fifth of the maximum speed and 1 at the maximum. With a maximum of 20 and
        // rates of 10 and 50, a speed of 12 gives r = 0.5 and a rate of 15. A boat that makes no
        // wake drops to the minimum rate.
        SetWakeRate(i, waking ? std::trunc(r * (m_wakeMinRate + m_wakeMaxRate) / 2.0f) : m_wakeMinRate);
    }
    // 5.
    UpdateWaterLoop();
    // 6.
    if (m_body) {
        m_bodyYawDeg = m_body->GetAngle() * 57.29578f;
        updateHeading(m_bodyYawDeg, m_body->GetAngle());
    }
    // 7. The hull rolls on the boat's node.
    if (!m_alwaysAfloat && m_bodyNode) {
        // The lean goes on the hull's node and not the boat's, so the hull points and the
        // collision mesh, which follow the boat's node, stay free of it.
        vehiclenode::SetPosition(m_bodyNode, vector3d());
        if (!m_destroyed) {
            quarra::quaternion q = AxisAngle(0.0f, 1.0f, 0.0f, m_bodyTilt[1]);
            vehiclenode::SetRotation(m_bodyNode, q.normalize());
        } else {
            vehiclenode::SetRotation(m_bodyNode, quarra::quaternion());
        }
    }
    // 8.
    if (m_wheelCount >= 4) {
        for (int32_t pair = 0; pair < 2; ++pair) {
            quarra::ISceneNode* node = m_wheels[pair * 2].m_node;
            if (!node) continue;
            // Each pair shares one node, placed midway between its two points and raised by the
            // wheel radius.
            vector3d at = (m_wheels[pair * 2].m_localPos + m_wheels[pair * 2 + 1].m_localPos) * 0.5f;
            at.Z += float(m_wheelRadius);
            vehiclenode::SetPosition(node, at);
        }
    }
    // 9. The shadow lies on the ground under the boat.
    if (m_shadowProjector) {
        const vector3d p = GetPosition();
        // Lifted 3 cm off the ground.
        vehiclenode::SetPosition(m_shadowProjector, vector3d(p.X, p.Y, m_baseHeight + 3.0f));
        const PhysicPart* ground = physicAttributes ? GetGroundRecord() : nullptr;
        const vector3d n = ground ? Normalised(ground->normal) : vector3d(0.0f, 0.0f, 1.0f);
        quarra::quaternion tilt;
        // Straight down, up × n vanishes and gives no axis, so a half turn about X is used.
        if (n.Z < -0.9999f) {
            tilt = AxisAngle(1.0f, 0.0f, 0.0f, 3.1415927f);
        } else {
            // The shortest turn from up to the normal: about up × n.
            const vector3d axis = Normalised(vector3d(-n.Y, n.X, 0.0f));
            const float angle = std::acos(std::clamp(n.Z, -1.0f, 1.0f));
            // On flat ground the axis is zero and the tilt stays at no rotation.
            if (angle > 0.0f && axis.getLength() > 0.0f) tilt = AxisAngle(axis.X, axis.Y, axis.Z, angle);
        }
        // The heading turns about the vertical first, and the tilt then lays the result on the
        // slope.
        vehiclenode::SetRotation(m_shadowProjector, tilt * AxisAngle(0.0f, 0.0f, 1.0f, m_bodyYawDeg / 57.29578f));
    }
    // 10.
    if (sceneNode) m_collisionMesh.Transform(sceneNode->getAbsoluteTransformation());
}

// Works the other way from SyncTransform: the body takes its place, height and heading from the
// node, for when the node has been moved directly.
void Boat::ResetBodyPosition() {
    if (!IsActive()) return;
    if (sceneNode) {
        const quarra::matrix4& m = sceneNode->getAbsoluteTransformation();
        const vector3d degrees = m.getRotationDegrees();
        const vector3d p = sceneNode->getAbsolutePosition();
        if (m_body) {
            m_body->SetHeight(p.Z / 100.0f, ph::Vec3(m[8], m[9], m[10]));
            m_body->SetTransform(ph::Vec2(p.X / 100.0f, p.Y / 100.0f), degrees.Z * quarra::DEGTORAD);
        }
    }
    syncCentreAndLastPosition();
    ComputeWheelBase();
    // The world positions of the hull points are still the old ones; for the next second Simulate
    // takes them from the node, even if the boat stands still.
    m_settleTimer = 1000.0f;
}
