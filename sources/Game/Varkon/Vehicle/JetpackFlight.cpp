// The jetpack's split flight model: the horizontal motion a two-dimensional body pushed by the
// nozzles' thrust and held back by drag, the height the point's own integration (gravity, the
// hover spring, the climb thrust, limits, the ceiling and the landing); the attitude turned
// toward the stick's direction; the body.
#include "Game/Varkon/Vehicle/Jetpack.h"

#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PhysicQueries.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"

#include "quarra/core/Matrix4.h"

#include <algorithm>
#include <cmath>

using quarra::quaternion;
using quarra::vector3d;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegToRad = 0.01745329f;
// Twice gravity in centimetres per second squared: full thrust holds the weight against it.
constexpr float kGravity = 1961.33f;
constexpr int kWaterLayer = 6;
// The depth (units below the surface) at which the pack is fully submerged.
constexpr float kFullDepth = -300.0f;
// Above the hover height by up to this the spring holds the pack.
constexpr float kHoverReach = 200.0f;
// Added to the higher of ground and water to give H, the height the hover spring pulls riderZ
// toward.
constexpr float kHoverOffset = 30.0f;
// A ground lookup that jumps by more than this is asked again.
constexpr float kGroundJump = 1000.0f;
// Speeds shorter than this get a zero drag direction instead of a division by almost nothing.
constexpr float kMinLength = 0.00000012f;

// Looks at the first part's triangle alone. Missing attributes, no parts or no triangle count as
// dry, so callers need no null check.
bool onWater(const PhysicAttributes* attrs) {
    if (!attrs || attrs->partCount <= 0) return false;
    const uint32_t triangle = attrs->parts[0].triangle;
    return triangle != kNoTriangle && PhysicMgr::GetInstance().IsTriangleInLayer(triangle, kWaterLayer);
}

// Drops the height and scales the rest to length one. A vertical or zero vector gives the zero
// vector, which callers test for as "no direction".
vector3d horizontalUnit(const vector3d& v) {
    const float l = std::sqrt(v.X * v.X + v.Y * v.Y);
    return l > 0.0f ? vector3d(v.X / l, v.Y / l, 0.0f) : vector3d();
}

} // namespace

namespace jetpack {

// The quaternion holds half the angle. The axis must already be one long, or the result is not a
// unit quaternion and Rotate would scale what it turns.
quaternion AxisAngle(float x, float y, float z, float angle) {
    const float s = std::sin(angle * 0.5f);
    return {x * s, y * s, z * s, std::cos(angle * 0.5f)};
}

vector3d Rotate(const quaternion& q, const vector3d& v) {
    // v + 2w (u × v) + 2 u × (u × v), u the vector part.
    const vector3d u(q.X, q.Y, q.Z);
    const vector3d t = u.crossProduct(v) * 2.0f;
    return v + t * q.W + u.crossProduct(t);
}

int32_t LandingDamage(float s, const JetpackTuning& t) {
    // Written as a negated test so that a NaN speed also gives 0. The second test keeps the
    // division below from a zero span. With the default tuning, s = -1900 gives a share of -1100 /
    // -2200 = 0.5 and 75 * 0.25 = 18.75, truncated to 18.
    if (!(s < t.minDamageSpeed) || t.maxDownSpeed == t.minDamageSpeed) return 0;
    const float share = (s - t.minDamageSpeed) / (t.maxDownSpeed - t.minDamageSpeed);
    return int32_t(std::trunc(t.damageAtFullSpeed * share * share));
}

// Angle 0 points straight away from the camera, and positive angles turn counter-clockwise seen
// from above. With the pack due +Y of the camera, a quarter turn gives (-1, 0, 0).
vector3d StickDirection(const vector3d& camera, const vector3d& pack, float angle) {
    const vector3d v = horizontalUnit(pack - camera);
    // The camera over the pack gives no direction.
    if (v.X == 0.0f && v.Y == 0.0f) return vector3d();
    // Turning a unit vector keeps it one long.
    const float c = std::cos(angle), s = std::sin(angle);
    return vector3d(v.X * c - v.Y * s, v.X * s + v.Y * c, 0.0f);
}

quaternion RotationOnto(const vector3d& b) {
    if (b.X == 0.0f && b.Y == 0.0f) return quaternion();
    // From (0, -1, 0) to b: the axis (0, -1, 0) × b = (0, 0, b.x), w = 1 + (0, -1, 0) · b.
    const float w = 1.0f - b.Y;
    // For b near (0, 1, 0) both b.X and w vanish and the normalisation would divide by almost
    // zero, so the half turn about the vertical is returned directly. An ordinary case: b = (1, 0,
    // 0) gives w = 1 and (0, 0, 0.707, 0.707), a quarter turn.
    if (w <= 1e-6f) return quaternion(0.0f, 0.0f, 1.0f, 0.0f);
    const float k = 1.0f / std::sqrt(b.X * b.X + w * w);
    return quaternion(0.0f, 0.0f, b.X * k, w * k);
}

quaternion StickRotation(const vector3d& camera, const vector3d& pack, float angle) {
    return RotationOnto(StickDirection(camera, pack, angle));
}

} // namespace jetpack

quaternion Jetpack::stickDirectionInCamera(float direction) const {
    return jetpack::StickRotation(CameraManager::GetInstance()->GetPosition(), GetPosition(), direction);
}

// --- the flight step ----------------------------------------------------------------------------

void Jetpack::Simulate(float dt) {
    const JetpackTuning& t = JetpackTuning::Get();
    // 1.
    m_stepDt = dt;
    // The step length is stored even for a pack that does not fly. Without a wheel record, point()
    // would hand out the spare one, so the step ends here.
    if (m_disabled || m_wheelCount < 1) return;
    // The node's own transform: the flight reads no child's.
    if (sceneNode) sceneNode->updateAbsoluteTransformation(0);
    PhysicAttributes* attrs = physicAttributes;
    VehicleWheel& p = point();
    const vector3d position = GetPosition();

    // 2. A smoking pack loses power.
    float h = 1.0f;
    if (m_smokeStarted) {
        const float r = healthRatio();
        // The two branches meet at 0.3 when r is 0.15, so power does not jump there; r = 0.4 gives
        // 0.8. The factor h scales the speed limit S, the horizontal thrust, any upward speed
        // change and the top climb speed.
        h = r >= 0.15f ? 2.0f * r : 0.3f;
    }
    float S = h * m_maxSpeed;
    if (m_powerFactor != h) {
        m_powerFactor = h;
        m_soundGainsDirty = 1;
    }

    // 3. Water.
    float w = 0.0f;
    float power = 1.0f;
    const bool waterBelow = onWater(attrs);
    const float waterHere = attrs ? attrs->GetWaterHeight(position) : 0.0f;
    // Both tests are needed: the surface found below must be water, and the node must be under it.
    // The depth d and kFullDepth are both negative, so w runs from 0 to 1. At 150 under, w = 0.5,
    // and with a fresh timer power is 0.6 + 0.2 = 0.8 while S is halved.
    if (waterBelow && position.Z < waterHere) {
        const float d = position.Z - waterHere;
        // -1 means the timer is not running. It is armed once on going under and cleared on coming
        // out, so each new dive starts with the full time.
        if (m_submergeTimer == -1) m_submergeTimer = kSubmergeMs;
        w = d < kFullDepth ? 1.0f : d / kFullDepth;
        if (w >= 1.0f) m_flightMode = kDead;
        power = float(m_submergeTimer) * 0.6f / 1000.0f + (1.0f - w) * 0.4f;
        S *= 1.0f - w;
    } else {
        m_submergeTimer = -1;
    }
    if (m_powerFactor != power) {
        m_powerFactor = power;
        m_soundGainsDirty = 1;
    }

    // 4. The ground effect.
    const float above = p.m_worldPos.Z - std::max(0.0f, p.m_groundHeight);
    float a;
    if (above < t.groundEffectNear)
        a = 1.0f;
    else if (above < t.groundEffectFar)
        a = 1.0f - (above - t.groundEffectNear) / (t.groundEffectFar - t.groundEffectNear);
    else
        a = 0.0f;
    // Degrees; SyncTransform multiplies it by the stick's thrust to get the lean. At 600 above the
    // ground a = 1 - 400 / 800 = 0.5, which gives 20 + 47.5 = 67.5.
    m_tiltLimit = a * t.groundTilt + (1.0f - a) * t.maxTilt;

    // 5.
    if (sceneNode) p.m_worldPos = sceneNode->getAbsoluteTransformation().transformVect(p.m_localPos);

    // 6. The node's up axis: the third row of its transformation (unscaled).
    vector3d U(0.0f, 0.0f, 1.0f);
    if (sceneNode) {
        const quarra::matrix4& m = sceneNode->getAbsoluteTransformation();
        U = vector3d(m[8], m[9], m[10]);
    }
    // Rounding can leave U.Z slightly outside -1..1, where acos returns NaN, and that would spread
    // into the spring and the landing. The result is in radians, 0 when upright.
    m_tilt = std::acos(std::clamp(U.Z, -1.0f, 1.0f));

    // 7.
    float G = 1.0f;
    // Extra lift near the ground, strongest when upright. With a = 1 and a tilt of 0.25, G = 1 +
    // 0.75 * 0.5 = 1.375. The last test guards the division.
    if (a > 0.0f && m_tilt < t.groundBoostMaxTilt && t.groundBoostMaxTilt > 0.0f)
        G = 1.0f + a * t.groundBoostBasePower * (1.0f - m_tilt / t.groundBoostMaxTilt);

    // 8. Thrust.
    float thrust = 0.0f;
    // An empty front seat gives no thrust at all. Climbing uses the full scalar with the ground
    // boost; the stick alone lifts only in proportion to a, so that lift is gone at
    // groundEffectFar and above.
    if (getOccupant(0)) thrust = m_accelerate > 0.0f ? G * m_accelerate * t.upThrustScalar : a * m_thrust * t.minThrust;
    const float T = thrust * kGravity;
    // The tilt does the steering: the horizontal part of the up axis pushes the pack, and an
    // upright pack gets no sideways force. Tz leaves out h because step 14 applies it to the total
    // when that is upward.
    const float fx = U.X * T * t.thrustScalar2D * h, fy = U.Y * T * t.thrustScalar2D * h;
    float Tz = U.Z * T;

    // 9. Drag.
    ph::phBody* body = m_body;
    float vx = 0.0f, vy = 0.0f;
    // At or below this speed the velocity is read as zero, so no drag is applied.
    if (body && m_speed > 0.05f) {
        vx = body->linearVelocity.x;
        vy = body->linearVelocity.y;
    }
    const float v2 = vx * vx + vy * vy;
    const float speed = std::sqrt(v2);
    const float nx = speed >= kMinLength ? vx / speed : 0.0f, ny = speed >= kMinLength ? vy / speed : 0.0f;
    float drag = v2 * 6.0f * 3.0f * 0.45f;
    // With no stick and no boost, a pack that is not airborne is braked harder. The 1 / speed term
    // grows as the pack slows, so it really stops: at 2 m/s the addition is 2.5 times the mass.
    // The v2 test keeps the reciprocal finite.
    if (!isAirborne() && m_thrust == 0.0f && m_boost == 0.0f && v2 > 0.0f)
        drag += float(m_mass) * (speed + 1.0f / speed);
    const float c = (1.0f - a) * t.airDrag + a * t.groundDrag;

    // 10.
    if (body && body->GetType() == ph::kDynamicBody) {
        // Thrust and drag both fade with depth and are gone when fully submerged.
        const ph::Vec2 force((fx - c * drag * nx) * (1.0f - w), (fy - c * drag * ny) * (1.0f - w));
        body->force += force;
        // The force acts at the body's origin, so an offset from the mass centre would also turn
        // the body. CreateBody puts the mass centre on the origin.
        const ph::Vec2 arm = body->GetPosition() - body->GetWorldCenter();
        body->torque += arm.x * force.y - arm.y * force.x;
        // Writing the force field directly does not wake the body, and a sleeping one would ignore
        // the force.
        body->SetAwake(true);
    }

    // 11.
    if (body && body->GetType() != ph::kStaticBody) {
        // Caps the speed but keeps its direction: with S = 20, (30, 40) becomes (12, 16). Fully
        // under water S is 0 and the pack stops dead sideways.
        const float l2 = body->linearVelocity.LengthSquared();
        if (l2 > S * S) {
            const float l = std::sqrt(l2);
            body->linearVelocity = S > 0.0f ? (S / l) * body->linearVelocity : ph::Vec2(0.0f, 0.0f);
        }
    }

    // 12. Gravity and the hover spring.
    const float gdt = -kGravity * dt;
    float s = p.m_verticalSpeed;
    const float riderZ = p.m_worldPos.Z - m_riderHeight;
    // The point lies within the pack's width of the node, over which the wave does not change.
    const float waterAtPoint = attrs ? waterHere : p.m_groundHeight;
    const float H = std::max(p.m_groundHeight, waterAtPoint) + kHoverOffset;
    float P = 0.0f;
    // The spring works only within reach of H and without boost, so boosting breaks free of it at
    // once.
    if (std::fabs(riderZ - H) < kHoverReach && m_boost == 0.0f) {
        const float k = (H - riderZ) / kHoverReach;
        // The 1 cancels gravity, leaving a pull of -gdt * k toward H. With dt = 0.02 and riderZ 50
        // below H, k = 0.25 and the net change is about +9.8 cm/s. At the upper end of the reach k
        // = -1 and P = 0, so the spring lets go without a jerk.
        P = -gdt * (k + 1.0f);
        float L = 0.5f * std::fabs(gdt * k);
        // The damping step L is the smaller of half the spring's pull and this tilt term, which
        // reaches zero at 45 degrees. Speeds within L of zero are left alone below, so the damping
        // itself cannot reverse the motion.
        const float tiltDamp = std::max(0.0f, 500.0f * dt * std::cos(2.0f * m_tilt));
        if (tiltDamp <= L) L = tiltDamp;
        if (s > L)
            P -= L;
        else if (s < -L)
            P += L;
    }

    // 13. The climb eases off toward the speed limits.
    if (m_accelerate > 0.0f) {
        const float Z = s >= 0.0f ? t.maxUpSpeed : t.maxDownSpeed;
        const float q = Z != 0.0f ? 1.0f - s / Z : 1.0f;
        const float f = s >= 0.0f ? t.climbScaleUp : t.climbScaleDown;
        // The factor is 1 at rest and f at the limit. Rising at 1000 it is 0.5 + 0.5 * 0.8 = 0.9;
        // falling at -1500 it is 0.5 + 0.5 * 1.6 = 1.3, so the climb thrust catches a falling pack
        // more strongly.
        Tz *= q + (1.0f - q) * f;
    }

    // 14.
    float delta = gdt + P + Tz * (1.0f - w) * dt;
    if (delta > 0.0f) delta *= h;
    // Lost power lowers the climb limit but not the fall limit.
    s = std::max(std::min(s + delta, t.maxUpSpeed * h), t.maxDownSpeed);

    // 15. In the air the vertical speed fades.
    if (!(riderZ <= waterAtPoint && waterBelow)) s = approach(s, 0.0f, 100.0f, 1.0f, dt).value;

    // 16. The ceiling.
    float& z = p.m_worldPos.Z;
    // The climb limit shrinks linearly across the band under the ceiling: at 18500 it is half of
    // maxUpSpeed. Above maxZ the share turns negative, so a rising pack is sent down.
    if (riderZ > t.maxZFullSpeed && s > 0.0f && t.maxZ != t.maxZFullSpeed)
        s = std::max(std::min(s, (t.maxZ - riderZ) / (t.maxZ - t.maxZFullSpeed) * t.maxUpSpeed), t.maxDownSpeed);
    if (riderZ >= t.maxZ && s >= 0.0f) {
        // z is a reference into the wheel record, so this moves the point itself. The ceiling is
        // measured on riderZ, hence the added rider height.
        z = t.maxZ + m_riderHeight;
        s = 0.0f;
    } else {
        z += s * dt;
    }

    // 17. The ground.
    const quarra::box3d box = GetBoundingBox();
    const float boxHeight = box.isEmpty() ? 0.0f : box.MaxEdge.Z - box.MinEdge.Z;
    float g = p.m_groundHeight;
    if (attrs) {
        g = attrs->UpdateGround(p.m_worldPos, boxHeight, 0, 0.0f);
        // The second answer is kept whatever it is, so a real drop of more than the limit is still
        // accepted.
        if (std::fabs(g - p.m_groundHeight) > kGroundJump) g = attrs->UpdateGround(p.m_worldPos, boxHeight, 0, 0.0f);
    }
    p.m_groundHeight = g;
    m_baseHeight = g;

    // 18. The landing.
    const float zr = z - m_riderHeight;
    // The same as z - m_riderHeight * cos(tilt) < g, so it agrees with the resting height set
    // below. With a rider height of 100 an upright pack touches at g + 100, one tilted 60 degrees
    // at g + 50.
    if (zr + m_riderHeight * (1.0f - std::cos(m_tilt)) < g) {
        if (s < t.minDamageSpeed && zr > 0.0f)
            TakeDamage(float(jetpack::LandingDamage(s, t)), kLandingDamageKind, nullptr, -1);
        // Maps the fall onto the top speed's scale, because ImpactSoundAt compares with shares of
        // the top speed. Falling at half of maxDownSpeed counts as half of m_maxSpeed.
        const float impact = t.maxDownSpeed != 0.0f ? std::fabs(s * m_maxSpeed / t.maxDownSpeed) : 0.0f;
        const std::string& sound = ImpactSoundAt(impact, kLandingSoundKind);
        if (!sound.empty()) {
            const vector3d at = GetPosition();
            const float where[3] = {at.X, at.Y, at.Z};
            SoundManager::GetInstance()->playEx(nullptr, sound, where, false, 0.0f);
        }
        z = g + m_riderHeight * std::cos(m_tilt);
        const vector3d n = attrs && attrs->partCount > 0 ? attrs->parts[0].normal : vector3d();
        // Replaces the fall speed, so damage and sound must be worked out first. The ground's
        // slope turns travel into height: a normal of (-0.6, 0, 0.8) and a velocity of (5, 0, 0)
        // m/s give +300 cm/s uphill. Without a contact part the normal is zero and so is s.
        s = -n.dotProduct(m_velocity) * 100.0f;
    } else if (attrs && attrs->partCount > 0 && attrs->parts[0].specialHeight != kNoGround &&
               z + boxHeight > attrs->parts[0].specialHeight) {
        z = attrs->parts[0].specialHeight - boxHeight;
    }

    // 19.
    p.m_contact = z <= g + 200.0f;
    p.m_verticalSpeed = s;
}

// --- the attitude -------------------------------------------------------------------------------

void Jetpack::SyncTransform() {
    if (m_disabled || !sceneNode || m_wheelCount < 1) return;
    const JetpackTuning& t = JetpackTuning::Get();
    quarra::ISceneNode* node = sceneNode.get();
    // 1.
    m_rotatedCentre = node->getAbsoluteTransformation().rotateVect(m_wheelCentre);
    const float tilt = m_tiltLimit * kDegToRad * m_thrust;
    const quaternion rotation = node->getRotation();
    const vector3d forward = GetNegYAxis();
    vector3d F = forward;
    // The expression is the height of the rotated up axis. Once the pack has tipped past
    // horizontal, its forward axis points the wrong way on the ground plane, so it is turned
    // round.
    if (1.0f - 2.0f * (rotation.X * rotation.X + rotation.Y * rotation.Y) < 0.0f) F = -F;
    F = horizontalUnit(F);
    m_targetAxis = F.X == 0.0f && F.Y == 0.0f ? forward : F;

    if (m_thrust > 0.0f) {
        // 2.
        // Qs turns the forward axis onto the stick's direction D (the identity and the forward
        // axis itself when the camera stands over the pack).
        const vector3d stick =
            jetpack::StickDirection(CameraManager::GetInstance()->GetPosition(), GetPosition(), m_stickDirection);
        const quaternion Qs = jetpack::RotationOnto(stick);
        const vector3d D = stick.X == 0.0f && stick.Y == 0.0f ? vector3d(0.0f, -1.0f, 0.0f) : stick;
        // 3.
        const float c = D.dotProduct(F);
        // c is the cosine between stick and facing, and the default -0.503 lies near 120 degrees.
        // The mode changes only while the stick is at or under the intensity threshold, so a hard
        // push keeps the lean it began with. kDead matches neither test, and m_orientation then
        // stays as it was.
        if ((m_flightMode == kHover || m_flightMode == kForward) && m_thrust <= t.backwardIntensity && c < t.backwardAngle)
            m_flightMode = kBackward;
        else if ((m_flightMode == kHover || m_flightMode == kBackward) && m_thrust <= t.forwardIntensity &&
                 c > t.forwardAngle)
            m_flightMode = kForward;
        if (m_flightMode == kForward)
            m_orientation = Qs * jetpack::AxisAngle(1.0f, 0.0f, 0.0f, tilt);
        else if (m_flightMode == kBackward)
            m_orientation = Qs * jetpack::AxisAngle(0.0f, 0.0f, 1.0f, kPi) *
                            jetpack::AxisAngle(1.0f, 0.0f, 0.0f, -t.backwardLean * tilt);
    } else if (m_flightMode != kHover) {
        // The stick let go: upright, keeping the heading the lean gave.
        const quaternion Qb = jetpack::Slerp(rotation, m_orientation, 0.2f);
        // In both leans the up axis tips toward the stick, so its horizontal part gives the
        // stick's direction. A backward lean faces away from the stick, which is why H is negated
        // next.
        vector3d H = horizontalUnit(jetpack::Rotate(Qb, vector3d(0.0f, 0.0f, 1.0f)));
        if (m_flightMode == kBackward) H = -H;
        // Upright already: the facing itself is the heading.
        if (H.X == 0.0f && H.Y == 0.0f) H = horizontalUnit(m_targetAxis);
        // The signed angle from the model's forward (0, -1, 0) to H; acos alone loses the side,
        // which H.X restores. H = (1, 0, 0) gives a quarter turn.
        float psi = std::acos(std::clamp(-H.Y, -1.0f, 1.0f));
        if (H.X < 0.0f) psi = -psi;
        m_orientation = jetpack::AxisAngle(0.0f, 0.0f, 1.0f, psi);
        // Back in kHover, this branch is not taken again until a push changes the mode, so the
        // heading is fixed once per release while the node goes on turning toward it.
        m_flightMode = kHover;
    }
    // 4. A twentieth of the way each frame.
    node->setRotation(jetpack::Slerp(rotation, m_orientation, 0.05f));

    // 5.
    vector3d position = GetPosition();
    // Horizontal position comes from the physics body, in metres, and height from the point that
    // Simulate moved, in centimetres.
    if (m_body) position = vector3d(m_body->GetPosition().x * 100.0f, m_body->GetPosition().y * 100.0f, position.Z);
    position.Z = point().m_worldPos.Z;
    node->setPosition(position);
    node->updateAbsoluteTransformation(0);

    // 6.
    Character* rider = getOccupant(0);
    if (rider && IsPlayer(rider))
        if (Player* player = Player::GetCurrent()) player->addTravelDistance((position - m_lastDrivenPosition).getLength(), 2);
    // Updated with an empty seat too, so a new rider is not credited with distance the pack
    // covered before. It must follow the distance call, which measures from the old value.
    m_lastDrivenPosition = position;
    if (m_body) m_body->SetHeight(position.Z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
}

void Jetpack::PostPhysicsUpdate() {
    if (!IsActive()) return;
    m_driveFlags &= ~0xFu;
    // The velocity history, as the boat's.
    m_prevVelocity = m_velocity;
    if (m_body) {
        m_velocity.X = m_body->linearVelocity.x;
        m_velocity.Y = m_body->linearVelocity.y;
        m_bodyYawDeg = m_body->GetAngle() * 57.29578f;
        updateHeading(m_bodyYawDeg, m_body->GetAngle());
    }
    const vector3d p = GetPosition();
    if (m_shadowProjector) {
        const bool shown = !m_disabled && p.Z - m_baseHeight <= 1000.0f;
        m_shadowProjector->setVisible(shown);
        if (shown) {
            m_shadowProjector->setPosition(vector3d(p.X, p.Y, m_baseHeight + 3.0f));
            vector3d n(0.0f, 0.0f, 1.0f);
            if (physicAttributes && physicAttributes->partCount > 0) n = physicAttributes->parts[0].normal;
            quaternion onGround;
            // For a normal straight down, the quaternion below would have zero length and could
            // not be normalised, so a half turn about X stands in for it.
            if (n.Z <= -1.0f) {
                onGround = quaternion(1.0f, 0.0f, 0.0f, 0.0f);
            } else {
                // The unnormalised shortest rotation from (0, 0, 1) to n: the vector part is their
                // cross product and w is one plus their dot product.
                onGround = quaternion(-n.Y, n.X, 0.0f, 1.0f + n.Z);
                onGround.normalize();
            }
            m_shadowProjector->setRotation(onGround * jetpack::AxisAngle(0.0f, 0.0f, 1.0f, m_bodyYawDeg * kDegToRad));
        }
    }
    if (m_collisionNode && sceneNode) m_collisionMesh.Transform(sceneNode->getAbsoluteTransformation());
}

// --- the body -----------------------------------------------------------------------------------

void Jetpack::CreateBody() {
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (!world || m_body) return;
    // The box is read off the node at the origin, unscaled and unturned; the node goes back to
    // where it stood, which the body starts from.
    const vector3d at = GetPosition();
    const quaternion turn = GetRotation();
    if (sceneNode) {
        sceneNode->setPosition(vector3d());
        sceneNode->setScale(vector3d(1.0f, 1.0f, 1.0f));
        sceneNode->setRotation(quaternion());
        sceneNode->updateAbsoluteTransformation(1);
    }
    quarra::ISceneNode* shapeNode = m_collisionNode ? m_collisionNode : m_rootNode ? m_rootNode : sceneNode.get();
    // Reached with null only when there is no scene node either, so the return never leaves the
    // node moved to the origin.
    if (!shapeNode) return;
    const quarra::box3d box = shapeNode->getBoundingBox();
    if (sceneNode) {
        sceneNode->setPosition(at);
        sceneNode->setRotation(turn);
        sceneNode->updateAbsoluteTransformation(1);
    }
    const vector3d centre = box.getCenter();
    auto* record = new BodyUserRecord;
    record->owner = this;
    ph::BodyDef def;
    def.type = ph::kDynamicBody;
    def.position = ph::Vec2(centre.X / 100.0f, centre.Y / 100.0f);
    def.lower = box.MinEdge.Z / 100.0f;
    def.upper = box.MaxEdge.Z / 100.0f;
    def.userData = record;
    m_body = world->CreateBody(&def);
    if (!m_body) {
        // No body took the record as its user data, so it is freed here.
        delete record;
        return;
    }
    if (!physicAttributes) physicAttributes = new PhysicAttributes(m_wheelCount + 1, m_body, false);
    for (int32_t i = 0; i < physicAttributes->partCount; ++i) physicAttributes->parts[i].surface = 1;
    // Dividing by 200 halves the edge and turns centimetres into metres: a 120 cm edge gives 0.6.
    const float hx = (box.MaxEdge.X - box.MinEdge.X) / 200.0f, hy = (box.MaxEdge.Y - box.MinEdge.Y) / 200.0f;
    ph::phPolygonShape shape;
    // The outline is centred on the body's origin rather than on the box centre.
    const ph::Vec2 v[4] = {ph::Vec2(-hx, -hy), ph::Vec2(hx, -hy), ph::Vec2(hx, hy), ph::Vec2(-hx, hy)};
    const float top = box.MaxEdge.Z / 100.0f, bottom = box.MinEdge.Z / 100.0f;
    const float heights[8] = {top, top, top, top, bottom, bottom, bottom, bottom};
    shape.Set(v, 4, heights);
    ph::FixtureDef fixture;
    fixture.shape = &shape;
    fixture.friction = 0.2f;
    fixture.density = 1.0f;
    m_body->CreateFixture(&fixture);
    m_body->SetHeight(at.Z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
    m_body->SetTransform(ph::Vec2(at.X / 100.0f, at.Y / 100.0f), m_bodyYawDeg * kDegToRad);
    const float length = 2.0f * hy, width = 2.0f * hx;
    ph::MassData mass;
    mass.mass = float(m_mass);
    mass.center = ph::Vec2(0.0f, 0.0f);
    // Moment of inertia of a solid rectangle about its centre: 100 kg at 1.2 by 0.6 m gives 100 *
    // 1.8 / 12 = 15. It is set after the fixture is made, so it replaces the mass derived from the
    // density.
    mass.I = mass.mass * (length * length + width * width) / 12.0f;
    m_body->SetMassData(&mass);
    m_bodyMassData[0] = mass.mass;
    m_bodyMassData[1] = m_bodyMassData[2] = 0.0f;
    m_bodyMassData[3] = mass.I;
    ComputeWheelBase();
    for (int32_t i = 0; i < m_wheelCount; ++i) m_wheels[i].m_load = float(m_mass) / 4.0f;
}
