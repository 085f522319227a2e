// How drive inputs reach a vehicle and become the drive or brake force its kind applies: the
// driver's controls, the drive steps, the gear choice, the burnout pin, the wheelie lift and
// the traffic's cruise speed.
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/SkidMarks.h"
#include "Game/Varkon/Character.h"
#include "Game/Vehicles/Gearbox.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/Joints.h"
#include "physics/World.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

namespace {

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// a / b, or 0 when b is 0: a vehicle without a top speed or with a flat gear band has no ratio.
float ratio(float a, float b) {
    return b != 0.0f ? a / b : 0.0f;
}

// Road class speeds in km/h; any other class drives at the first.
float roadClassKmh(int32_t roadClass) {
    switch (roadClass) {
    case 2: return 25.0f;
    case 3: return 40.0f;
    default: return 20.0f;
    }
}

} // namespace

// --- the driver's controls ----------------------------------------------------------------------

bool Vehicle::isPlayerDriving() const {
    // Seat 0 is the driver's, so a player in another seat does not count here; an empty seat gives
    // false. UpdateBrake, the nitro throttle and the wheelie lift all depend on this answer.
    const Character* driver = getOccupant(0);
    return driver && IsPlayer(driver);
}

// Looks through every seat for the one player object, so it is also true for a player who rides as
// a passenger.
bool Vehicle::isPlayerAboard() const {
    const LevelObject* player = GetPlayerObject();
    if (!player) return false;
    for (int32_t i = 0; i < m_seatCount; ++i)
        if (m_seats[i].occupant == player) return true;
    return false;
}

// UpdateDrive and selectGear both take their box from here, so the force curve and the shift
// points belong to the same gearbox.
const GearboxEntry& Vehicle::gearboxEntry() {
    return GearboxOrFallback(m_gearbox, name.c_str(), m_gearboxWarned);
}

// A locked speed gives way only to force. cruise and resetCruiseSpeed write m_targetSpeed directly
// and test the lock themselves.
void Vehicle::setTargetSpeed(float speed, bool force) {
    if ((m_driveFlags & kDriveSpeedLocked) && !force) return;
    m_targetSpeed = speed;
}

// The brake wins over the throttle: while kDriveBrake is set, m_accelerate stays as it was. The
// nitro throttle is stored before that test, so a braking player still updates it.
void Vehicle::accelerate(float throttle) {
    if (m_nitroActive && isPlayerDriving()) m_nitroThrottle = throttle;
    if (m_driveFlags & kDriveBrake) return;
    const Character* driver = getOccupant(0);
    if (!driver) return;
    m_accelerate = throttle * driver->m_driveFactor;
    m_driveFlags = (m_driveFlags & ~uint32_t(kDriveBrake | kDriveReverse)) | kDriveThrottle;
}

// Throttle, brake and reverse exclude each other: each call sets its own flag and clears the other
// two. The brake and the reverse share m_brakeForce, so the later call decides its value.
void Vehicle::brake(float strength) {
    m_brakeForce = strength;
    m_driveFlags = (m_driveFlags & ~uint32_t(kDriveThrottle | kDriveReverse)) | kDriveBrake;
}

void Vehicle::reverse(float strength) {
    m_brakeForce = strength;
    m_driveFlags = (m_driveFlags & ~uint32_t(kDriveThrottle | kDriveBrake)) | kDriveReverse;
}

void Vehicle::setSteering(bool positive, float amount) {
    m_steerRight = positive ? 1 : 0;
    m_steerAmount = amount;
    m_driveFlags |= kDriveSteer;
}

// --- the drive steps ----------------------------------------------------------------------------

void Vehicle::UpdateDrive(float dt) {
    float force = 0.0f;
    // Rolling backward, the throttle works as a brake: the force has the forward sign but the
    // strength of GetBraking, and gears play no part.
    if (isMovingBackward()) {
        force = GetBraking() * m_accelerate;
    } else {
        const GearboxEntry& box = gearboxEntry();
        const int32_t n = std::max(1, box.gearCount);
        const float kmh = m_speed * 3.6f;
        float low = 0.0f, high = 0.0f, t = 0.0f;
        if (n < 2) {
            // A one-gear box has only D[0], whatever gear the vehicle was left in (backward: -1).
            high = m_enginePower * box.drive[0];
            const float floor = clamp01(box.driveFloor);
            // With low at 0, t is the share of D[0] that is applied. For a floor of 0.4 it is 1.2
            // at rest (clamped to 1), 0.9 at half the top speed and 0.6 at top speed; full force
            // lasts up to a third of the top speed.
            t = (1.0f - ratio(m_speed, m_maxSpeed)) * 1.5f * floor + (1.0f - floor);
        } else {
            // The vehicle may still carry the backward gear -1 when it starts to roll forward; it
            // counts as first gear, so the index into drive stays within the box.
            const int32_t g = std::clamp(m_gear == -1 ? 1 : m_gear, 1, n);
            low = m_enginePower * box.drive[g - 1];
            // The top gear has no next value to blend towards, so low and high are equal and its
            // force is flat.
            high = m_enginePower * (g < n ? box.drive[g] : box.drive[g - 1]);
            const float band = ratio(kmh, m_gearTopSpeed);
            // t is the position between the gear's lower and upper shift points. With shift points
            // 0.3 and 0.6 and a gear top speed of 200, gear 2 at 90 km/h has band 0.45 and t 0.5:
            // a force halfway between drive[1] and drive[2]. Without shift points t stays 0 and
            // the gear's own force applies.
            if (box.upShift) {
                if (g == 1)
                    t = ratio(band, box.upShift[0]);
                else
                    t = ratio(band - box.upShift[g - 2], box.upShift[g - 1] - box.upShift[g - 2]);
            }
        }
        force = m_accelerate * (low + (high - low) * clamp01(t));
    }
    // The field carries the drive force as well as the brake force: UpdateBrake and UpdateReverse
    // store theirs negated.
    m_appliedBrake = force;
    // UpdateBrake lifts the ramp to at least 80; driving wears it down by a hundredth of dt, so 80
    // is gone after 8000 units of dt.
    m_brakeRamp = std::max(0.0f, m_brakeRamp - dt / 100.0f);
    if (m_body) m_body->SetAwake(true);
}

void Vehicle::UpdateBrake(float) {
    m_brakeRamp = std::max(m_brakeRamp, 80.0f);
    // In forward motion the brake uses GetBraking. In another motion state a player's brake gives
    // the same force as UpdateReverse, so holding it at rest backs the vehicle up, unless
    // kDriveParkedHeld leaves the force untouched.
    if (m_motionState == 1) {
        m_appliedBrake = -(GetBraking() * m_brakeForce);
    } else if (isPlayerDriving()) {
        if (m_driveFlags & kDriveParkedHeld) return;
        m_appliedBrake = -(m_brakePower * m_brakeForce);
        if (m_body) m_body->SetAwake(true);
    } else {
        // A non-player driver standing on the brake comes to a full stop, unless it tumbles.
        if (!(m_freeTumble & 1)) Reset();
        // Set after Reset, so the brake stays on whatever Reset leaves in the flags.
        m_driveFlags |= kDriveBrake;
    }
}

void Vehicle::UpdateReverse(float) {
    m_appliedBrake = -(m_brakePower * m_brakeForce);
}

// Speeds are in metres per second, so a coasting vehicle is stopped for good at 1.8 km/h or less.
// Bit 0 of m_freeTumble holds this off, as it does in UpdateBrake.
void Vehicle::UpdateIdle(float) {
    if (!(m_freeTumble & 1) && m_speed <= 0.5f && m_coasting) Reset();
}

// Moves by at most one gear per call, and neighbouring gears share one threshold. With shift
// points 0.3 and 0.6, a gear top speed of 200 and three gears, first gear at 130 km/h goes to 2 in
// one call and to 3 in the next; below 120 it drops back to 2. Without shift points a forward gear
// stays as it is.
void Vehicle::selectGear(float kmh) {
    if (isMovingBackward()) {
        m_gear = -1;
        return;
    }
    if (m_gear == -1) m_gear = 1;
    const GearboxEntry& box = gearboxEntry();
    const float* up = box.upShift;
    if (!up) return;
    // A gear outside the box (a changed gearbox) is taken back to the nearest one first.
    m_gear = std::clamp(m_gear, 1, std::max(1, box.gearCount));
    if (m_gear < box.gearCount && kmh >= m_gearTopSpeed * up[m_gear - 1])
        ++m_gear;
    else if (m_gear >= 2 && kmh < m_gearTopSpeed * up[m_gear - 2])
        --m_gear;
}

// --- burnout and lift ---------------------------------------------------------------------------

void Vehicle::updateBurnoutAnchor(bool hold, const vector3d& anchor) {
    if (!m_burnoutAllowed) return;
    ph::phWorld* world = PhysicMgr::GetWorld();
    // While the burnout is held, a revolute joint ties the body to the ground body at the anchor:
    // the vehicle can swing round that point but not drive off.
    if (m_burnout && hold) {
        if (m_body) m_body->SetAwake(true);
        ph::phBody* ground = GetGroundBody();
        // The joint is made once and kept. If the ground or the world is not there yet, a later
        // call tries again.
        if (!m_brakeJoint && m_body && world && ground) {
            ph::RevoluteJointDef def;
            // Physics coordinates are a hundredth of the game's: an anchor at X 250 is pinned at
            // 2.5.
            def.Initialize(m_body, ground, ph::Vec2(anchor.X / 100.0f, anchor.Y / 100.0f));
            m_brakeJoint = world->CreateJoint(&def);
        }
        return;
    }
    // Releasing the hold ends the burnout too. The joint pointer is cleared, so the next burnout
    // makes a new joint instead of relying on a destroyed one.
    m_burnout = false;
    if (m_brakeJoint) {
        if (world) world->DestroyJoint(m_brakeJoint);
        m_brakeJoint = nullptr;
    }
}

namespace {

// A seated driver that is not shooting plays the driving animation of the motion: the reverse
// one backward, the moving idle forward, the driver's idle at rest.
void playDrivingAnimation(Character* driver, int32_t motionState) {
    if (!driver->isSeated() || driver->m_isShooting || !driver->m_animator.isBound()) return;
    if (motionState == 3) {
        if (!driver->m_animator.isPlaying(Anim::VehicleReverse))
            driver->playAnimation(Anim::VehicleReverse, 1.0f, 125, &Character::onAnimationEnd);
        return;
    }
    const int32_t clip = motionState == 1 ? Anim::VehicleMovingIdle : Anim::VehicleDriver;
    // Forward motion and rest share the id VehicleIdle and differ only in the clip mapped to it,
    // so the mapping is refreshed before the check whether it is playing.
    driver->remapAnimation(Anim::VehicleIdle, clip);
    if (!driver->m_animator.isPlaying(Anim::VehicleIdle))
        driver->playAnimation(Anim::VehicleIdle, 1.0f, 125, &Character::onAnimationEnd);
}

} // namespace

void Vehicle::updateBurnout() {
    Character* driver = getOccupant(0);
    if (!driver) return;
    if (!m_burnoutAllowed) {
        playDrivingAnimation(driver, m_motionState);
        return;
    }
    constexpr uint32_t kAtTheWheel = Character::kStateSeated | Character::kStateWantToDrive;
    // Both bits are needed: a driver who is seated but does not want to drive, or the reverse,
    // leaves m_burnout unchanged.
    if ((driver->m_stateFlags & kAtTheWheel) != kAtTheWheel) return;
    const float input = driver->m_secondaryInput;
    if ((input < 0.0f && IsAtRest()) || m_burnout) {
        if (driver->m_animator.isBound() && !driver->m_animator.isPlaying(Anim::Burnout))
            driver->playAnimation(Anim::Burnout, 1.0f, 125, &Character::onAnimationEnd);
    } else {
        playDrivingAnimation(driver, m_motionState);
    }
    // A burnout starts from rest or backward motion, with the secondary input negative and the
    // throttle on. It ends when either is let go. In forward motion with both still held neither
    // branch applies, so a running burnout goes on and a new one cannot start.
    if (input < 0.0f && m_accelerate > 0.0f && (m_motionState == 0 || m_motionState == 3))
        m_burnout = true;
    else if (input >= 0.0f || m_accelerate == 0.0f)
        m_burnout = false;
}

void Vehicle::postSimulate(float dt) {
    // A sleeping body has no velocity: one it has now was set in this step without a force or
    // impulse (pushed off steep ground or from the map's edge), and moves it only awake.
    if (m_body && !m_body->IsAwake() &&
        (m_body->linearVelocity.x != 0.0f || m_body->linearVelocity.y != 0.0f || m_body->angularVelocity != 0.0f))
        m_body->SetAwake(true);
    updateLights(dt);
    // While braking in forward motion, skidding or using nitro the wheels may still be marking the
    // ground, so their trails stay open.
    const bool markDue = m_wheelCount > 0 && (((m_driveFlags & kDriveBrake) && m_motionState == 1) || m_skid > 0.0f ||
                                              m_nitroThrottle > 0.01f);
    if (markDue) return;
    // With no mark due, each open trail is closed and its pointer dropped, so it is closed once
    // and the next mark cannot continue it.
    for (int32_t i = 0; i < m_wheelCount; ++i) {
        if (!m_wheels[i].m_skidTrail) continue;
        SkidMarkManager::GetInstance()->CloseTrail(m_wheels[i].m_skidTrail);
        m_wheels[i].m_skidTrail = nullptr;
    }
}

// Both arguments must be the same angle; nothing here converts one to the other. At 90 degrees the
// rows become (0, 1) and (-1, 0).
void Vehicle::updateHeading(float degrees, float radians) {
    m_bodyYawDeg = degrees;
    const float c = std::cos(radians), s = std::sin(radians);
    // Rows: the body's side and forward axes in the ground plane, then the (unused) offset.
    m_steerMatrix[0] = c;
    m_steerMatrix[1] = s;
    m_steerMatrix[2] = -s;
    m_steerMatrix[3] = c;
    m_steerMatrix[4] = 0.0f;
    m_steerMatrix[5] = 0.0f;
}

void Vehicle::updateLiftInput(const vector3d& a, const vector3d& b, float frameMs) {
    // These two conditions leave m_frontLift as it was; the next test runs after it is zeroed, so
    // a burnout or a driver other than the player means no lift.
    if (!m_fullWheelPhysics || !NativeMenuMgr::GetInstance()->liftInput) return;
    m_frontLift = 0.0f;
    if (!isPlayerDriving() || m_burnout) return;
    const float bb = b.X * b.X + b.Y * b.Y + b.Z * b.Z;
    // One minus the ratio of the squared lengths: if a is half as long as b the result is 0.75,
    // and a zero b gives 1.
    m_liftGroundRatio = 1.0f - ratio(a.X * a.X + a.Y * a.Y + a.Z * a.Z, bb);
    const float input = getOccupant(0)->m_secondaryInput;
    vector3d f = GetNegYAxis();
    f.Z = 0.0f;
    const float fl = std::sqrt(f.X * f.X + f.Y * f.Y);
    if (fl > 0.0f) f = f * (1.0f / fl);
    const float vf = m_velocity.X * f.X + m_velocity.Y * f.Y;
    const vector3d dv = m_velocity - m_prevVelocity;
    // The change of forward velocity, scaled from a frame to a second: 0.5 gained in 25 ms is 20.
    // A frame of no length counts as no acceleration.
    const float acc = frameMs > 0.0f ? (dv.X * f.X + dv.Y * f.Y) * 1000.0f / frameMs : 0.0f;
    float lift = 0.0f;
    // Below a speed of about 0.32 the previous input is not updated, so a change made at a
    // standstill takes effect in the first call after the vehicle moves.
    if (m_velocity.X * m_velocity.X + m_velocity.Y * m_velocity.Y + m_velocity.Z * m_velocity.Z > 0.1f) {
        lift = (input - m_prevLiftInput) * 17500.0f;
        m_prevLiftInput = input;
    }
    float c;
    if (acc > 100.0f) {
        lift += 960.0f;
        c = 100.0f;
    } else if (acc < -100.0f) {
        lift -= 960.0f;
        c = -100.0f;
    } else {
        // Worth 9.6 per unit of acceleration, which reaches 960 at 100, so the lift does not jump
        // where the fixed value takes over.
        lift += acc * 0.1f * 96.0f;
        c = acc;
    }
    float w;
    // Speeding up counts only positive input and slowing down only negative input, each as a
    // weight from 0 to 1: an input of -0.4 weighs 0 in the first case and 0.4 in the second.
    if (c >= 0.0f)
        w = clamp01(input);
    else
        w = input < -1.0f ? 1.0f : input > 0.0f ? 0.0f : -input;
    m_frontLift = m_liftScale * (lift + c * w * 144.0f + input * vf * 45.0f);
}

// --- traffic cruising ---------------------------------------------------------------------------

float Vehicle::ComputeDrivingSpeed(int32_t level, int32_t roadClass, int32_t maxSpeed) {
    // The result is in metres per second. Level 3 on class 2 with a top speed of 120 gives 25 *
    // 1.2 = 30 km/h, or 8.33, plus 3.6: about 11.93.
    return roadClassKmh(roadClass) * (1.0f + 0.1f * float(level - 1)) * 1000.0f / 3600.0f +
           0.03f * float(maxSpeed);
}

// The class is the top two bits of the byte, 0 to 3: 130 gives 2.
int32_t Vehicle::RoadClassOfAttribute(uint8_t attribute) {
    return attribute / 64;
}

bool Vehicle::groundRoad(int32_t& level, int32_t& roadClass) const {
    const PhysicPart* part = GetGroundRecord();
    if (!part || part->triangle == kNoTriangle) return false;
    const PhysicMgr& mgr = PhysicMgr::GetInstance();
    const NavTriangle* triangle = mgr.GetTriangle(part->triangle);
    const NavLayer* layer = mgr.GetLayer(part->triangle);
    if (!triangle || !layer) return false;
    // A layer without edge bytes has no class to read; 0 falls to the default speed of 20 km/h.
    // Both outputs are written only when the function returns true.
    roadClass = layer->hasEdgeBytes ? RoadClassOfAttribute(triangle->edgeByte) : 0;
    level = triangle->fileState;
    return true;
}

void Vehicle::cruise() {
    if (m_kinematic) return;
    int32_t level = 0, roadClass = 0;
    if (!groundRoad(level, roadClass)) return;
    const Character* driver = getOccupant(0);
    // A reckless driver or a locked speed keeps the target it has; otherwise the road under the
    // vehicle sets it anew on each call.
    if ((!driver || !(driver->m_stateFlags & Character::kStateDriveReckless)) && !(m_driveFlags & kDriveSpeedLocked))
        m_targetSpeed = ComputeDrivingSpeed(level, roadClass, int32_t(m_maxSpeed));
    m_speed = m_targetSpeed;
    if (!m_body) return;
    const vector3d dir = GetNegYAxis();
    // Cruising sets the velocity outright along the vehicle's heading instead of applying a force,
    // so whatever sideways motion the body had is lost.
    m_body->linearVelocity = ph::Vec2(m_targetSpeed * dir.X, m_targetSpeed * dir.Y);
    if (m_body->linearVelocity.x != 0.0f || m_body->linearVelocity.y != 0.0f) m_body->SetAwake(true);
    m_velocity.X = m_body->linearVelocity.x;
    m_velocity.Y = m_body->linearVelocity.y;
}

// Without ground both values are 1, which gives 5.56 + 3.6, about 9.16 metres per second. A locked
// target is left alone, and m_speed then starts at that locked value.
void Vehicle::InitCruiseSpeed() {
    const PhysicPart* part = GetGroundRecord();
    const int32_t lane = part ? part->lane : 1, laneCount = part ? part->laneCount : 1;
    setTargetSpeed(ComputeDrivingSpeed(lane, laneCount, 120), false);
    m_speed = m_targetSpeed;
}

// Changes the target but not m_speed, which follows at the next cruise. A locked speed, or ground
// without a road triangle, keeps the old target; the flags are cleared either way.
void Vehicle::resetCruiseSpeed() {
    m_driveFlags &= ~uint32_t(kDriveSiren);
    int32_t level = 0, roadClass = 0;
    if (!(m_driveFlags & kDriveSpeedLocked) && groundRoad(level, roadClass))
        m_targetSpeed = ComputeDrivingSpeed(level, roadClass, int32_t(m_maxSpeed));
    m_driveFlags &= ~uint32_t(kDriveReckless | kDriveCruiseBit14);
}
