// The car's driving step, its own body, the placement of its node after the world step, the
// per-frame bookkeeping after the physics and the wheels' spin.
//
// The world is two-dimensional in metres; the car integrates its height, its wheels' heights and
// its springs itself, in world units (centimetres).
#include "Game/Varkon/Vehicle/Car.h"
#include "Game/Varkon/Vehicle/NodePlacement.h"
#include "Game/Varkon/Vehicle/WheeledStep.h"

#include "Core/StandInCalls.h"
#include "Game/HUD/HudManager.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "kzf/debugger/Profiler.h"
#include "quarra/core/Matrix4.h"
#include "quarra/gui/ITimelineController.h"

#include "physics/Body.h"
#include "physics/World.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using quarra::vector3d;
using wheeled::applyForce;
using wheeled::applyImpulse;
using wheeled::scaledTo;
using wheeled::velocityAt;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegToRad = kPi / 180.0f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kGravityUnits = -1961.33f;
// Exponent of the steering curve in Simulate. It makes small inputs gentle and leaves full input
// alone: an input of 0.5 gives about 0.33 of the full angle, and 1 still gives 1.
constexpr float kGoldenPower = 1.6180340051651f;
// A car whose forward axis points steeper than this stands on its nose or tail.
constexpr float kNoseStand = 0.95f;
// Ground steeper than this (the normal's z) pushes the car down.
constexpr float kSteepNormalZ = 0.766f;
constexpr float kMaxPitch = kPi / 3.0f;

// Drops the height but keeps centimetres, so a caller that needs body coordinates in metres still
// has to scale the result by 0.01.
ph::Vec2 toVec2(const vector3d& v) {
    return ph::Vec2(v.X, v.Y);
}

vector3d normalised(const vector3d& v) {
    // A vector of zero length comes back unchanged instead of being divided by zero, so callers
    // must not count on a unit length when wheel positions coincide.
    const float l = v.getLength();
    return l > 0.0f ? v * (1.0f / l) : v;
}

float clampUnit(float x) {
    // Rounding can push the dot product of two unit vectors slightly past 1, and acos would then
    // return NaN, which would spread into the node's rotation.
    return std::clamp(x, -1.0f, 1.0f);
}

// The four previous (or current) depths split into two below 0 and two above: which pair.
enum class TwoWheels { None, Diagonal, Left, Right };
TwoWheels restsOnTwo(const float d[4]) {
    // A depth is the ground's height minus the wheel's, so a negative one means the ground lies
    // lower than the wheel. The result names the pair with negative depths: {-2, 3, -1, 4} gives
    // Left. A depth of exactly 0 fits neither test, so a single zero gives None.
    const auto below = [&](int i) { return d[i] < 0.0f; };
    const auto above = [&](int i) { return d[i] > 0.0f; };
    if ((below(0) && below(3) && above(1) && above(2)) || (below(1) && below(2) && above(0) && above(3)))
        return TwoWheels::Diagonal;
    if (below(0) && below(2) && above(1) && above(3)) return TwoWheels::Left;
    if (below(1) && below(3) && above(0) && above(2)) return TwoWheels::Right;
    return TwoWheels::None;
}

} // namespace

// --- body -----------------------------------------------------------------------------------------

void Car::ComputeWheelBase() {
    // Only the left wheels are read. Each right wheel, stored directly after its left partner,
    // gets the mirrored X, so a left wheel at (-70, -130, 12) yields (-70, -130, 0) and (70, -130,
    // 0). Z is dropped because PostPhysicsUpdate moves the wheel nodes up and down with the
    // suspension, and that travel must not leak into the base. A wheel without a node keeps its
    // earlier position.
    for (int32_t i : {kFrontLeft, kBackLeft}) {
        quarra::ISceneNode* node = m_wheels[i].m_node;
        const vector3d p = node ? node->getPosition() : m_wheels[i].m_localPos;
        m_wheels[i].m_localPos = vector3d(p.X, p.Y, 0.0f);
        m_wheels[i + 1].m_localPos = vector3d(-p.X, p.Y, 0.0f);
    }
    vector3d sum;
    for (int32_t i = 0; i < 4; ++i) sum += m_wheels[i].m_localPos;
    // Mirroring cancels the X parts, so the centre lies on the car's long axis. SyncTransform uses
    // it to get from the mean wheel height to the height of the node's origin.
    m_wheelCentre = sum * 0.25f;
}

void Car::CreateBody() {
    // Cars of one meta type get the hand-built body below and the rest use the base class. Without
    // a world, or when a body already exists, nothing happens, so a second call does not add a
    // second body.
    if (metaTypeIndex != kOwnBodyMetaType) {
        Vehicle::CreateBody();
        return;
    }
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (!world || m_body) return;
    if (sceneNode) {
        sceneNode->setPosition(vector3d());
        sceneNode->setScale(vector3d(1.0f, 1.0f, 1.0f));
        sceneNode->setRotation(quarra::quaternion());
        sceneNode->updateAbsoluteTransformation(1);
    }
    // The most specific shape wins: the collision node, then the root node, then the whole scene
    // node. Its box sets the size of the body, so a different choice here changes how wide and
    // long the car is for collisions.
    quarra::ISceneNode* shapeNode = m_collisionNode ? m_collisionNode : m_rootNode ? m_rootNode : sceneNode.get();
    if (!shapeNode) return;
    const quarra::box3d box = shapeNode->getBoundingBox();
    const float lower = box.MinEdge.Z / 100.0f, upper = box.MaxEdge.Z / 100.0f;
    ph::BodyDef def;
    def.type = ph::kDynamicBody;
    def.awake = true;
    def.allowSleep = true;
    def.lower = lower;
    def.upper = upper;
    m_body = world->CreateBody(&def);
    if (!m_body) return;
    // Part 0 stands for the body and part i + 1 for wheel i. simulateWheels asks for ground
    // heights with the same numbering, so the two have to stay in step.
    if (!physicAttributes) physicAttributes = new PhysicAttributes(m_wheelCount + 1, m_body, false);
    for (int32_t i = 0; i < m_wheelCount; ++i) PhysicAttributes::SetPartSurface(physicAttributes, i + 1, 1);
    m_bodyExtent[0] = box.MaxEdge.Y - box.MinEdge.Y;
    m_bodyExtent[1] = box.MaxEdge.X - box.MinEdge.X;

    ph::Filter solid;
    solid.categoryBits = kCategoryBody;
    solid.maskBits = 0xFFFF;
    solid.groupIndex = int16_t(physicAttributes->slot + 1);
    const auto fixture = [&](ph::Shape& shape, const ph::Filter& filter, bool sensor) {
        ph::FixtureDef f;
        f.shape = &shape;
        f.friction = 0.2f;
        f.restitution = 0.0f;
        f.density = sensor ? 0.0f : 1.0f;
        f.isSensor = sensor;
        f.filter = filter;
        m_body->CreateFixture(&f);
    };
    const auto polygon = [&](const ph::Vec2* v, float bottom, float top, const ph::Filter& filter, bool sensor) {
        ph::phPolygonShape shape;
        // One height per corner: the first four belong to the top face and the last four to the
        // bottom face, both over the same outline.
        const float heights[8] = {top, top, top, top, bottom, bottom, bottom, bottom};
        shape.Set(v, 4, heights);
        fixture(shape, filter, sensor);
    };
    const auto rect = [&](float x0, float x1, float y0, float y1, float bottom, float top) {
        const ph::Vec2 v[4] = {ph::Vec2(x0, y0), ph::Vec2(x1, y0), ph::Vec2(x1, y1), ph::Vec2(x0, y1)};
        polygon(v, bottom, top, solid, false);
    };

    // The main shape is a rectangle with a circle at each end, their centres drawn in by half the
    // width. A box 180 wide and 440 long, centred on the origin, gives w = 0.9 and centres at -1.3
    // and 1.3. The circles' radius of 1.1 then reaches 0.2 m past the box at both ends.
    const float w = box.MaxEdge.X / 100.0f;
    float yLow = box.MinEdge.Y / 100.0f + w, yHigh = box.MaxEdge.Y / 100.0f - w;
    // A car shorter than it is wide would get its centres in reverse order. With a length of 160
    // and w = 0.9 they come out as 0.1 and -0.1. Swapping them keeps the rectangle's corner order
    // and a positive distance for the inertia below.
    if (yLow > yHigh) std::swap(yLow, yHigh);
    const float L = box.MaxEdge.Y - box.MinEdge.Y;
    // Half the length plus one metre, negative because the nose points along -Y. A car 440 long
    // gives c = -3.2, so the sensor covers -5.2 to -1.2: it overlaps the front of the car and
    // extends ahead of it.
    const float c = -(L + 200.0f) / 200.0f;
    ph::Filter sensor;
    sensor.categoryBits = kCategorySensor;
    sensor.maskBits = kCategoryBody;
    const ph::Vec2 quad[4] = {ph::Vec2(-(w + 0.2f), c - 2.0f), ph::Vec2(w, c - 2.0f), ph::Vec2(w, c + 2.0f),
                              ph::Vec2(-w, c + 2.0f)};
    polygon(quad, lower, upper, sensor, true);
    for (const float y : {yLow, yHigh}) {
        ph::phCircleShape circle;
        circle.radius = w + 0.2f;
        circle.p = ph::Vec2(0.0f, y);
        circle.bottom = lower;
        circle.top = upper;
        fixture(circle, solid, false);
    }
    const vector3d p = GetPosition();
    // The heading comes from the stored yaw and not from the node, whose rotation was cleared at
    // the top of this method.
    m_body->SetTransform(ph::Vec2(p.X / 100.0f, p.Y / 100.0f), m_bodyYawDeg * kDegToRad);
    m_body->SetHeight(p.Z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
    rect(-w, w, yLow, yHigh, lower, upper);
    // These four boxes have fixed positions and sizes in metres and do not follow the measured
    // box, so a model of another size keeps the same ones.
    constexpr float kWheelCentres[4][2] = {{-1.42f, 1.3f}, {-1.42f, -2.1f}, {1.42f, -2.1f}, {1.42f, 1.3f}};
    for (const auto& wc : kWheelCentres)
        rect(wc[0] - 0.3f, wc[0] + 0.3f, wc[1] - 0.65f, wc[1] + 0.65f, 0.69f - 0.1f, 0.69f + 0.6f);

    ph::MassData mass;
    // The mass and inertia are set by hand in place of values derived from the fixtures'
    // densities. The inertia is that of a solid rectangle as long as the rounded shape: with w =
    // 0.9 and centres 2.6 apart it is mass * (1.8² + 4.4²) / 12, about 1.88 times the mass.
    mass.mass = float(m_mass);
    mass.center = ph::Vec2(0.0f, 0.0f);
    const float W = 2.0f * w;
    const float length = W + (yHigh - yLow);
    mass.I = mass.mass * (W * W + length * length) / 12.0f;
    m_body->ResetMassData();
    m_body->SetMassData(&mass);
    m_bodyMassData[0] = mass.mass;
    m_bodyMassData[1] = m_bodyMassData[2] = 0.0f;
    m_bodyMassData[3] = mass.I;
    auto* record = new BodyUserRecord;
    record->owner = this;
    m_body->userData = record;
    ComputeWheelBase();
    for (int32_t i = 0; i < m_wheelCount; ++i) {
        // A quarter of the mass is the load of a wheel at rest. PostPhysicsUpdate compares against
        // it, so a car whose velocity does not change sees no load transfer.
        m_wheels[i].m_load = mass.mass * 0.25f;
        m_wheels[i].m_springOffset = 0.0f;
    }
    m_attitudeAngle = 0.5f;
}

void Car::ResetBodyPosition() {
    // Works in the opposite direction to SyncTransform: the node's pose is pushed into the body,
    // of which only position, height and yaw survive. Call it after moving the node from outside,
    // or the next sync would pull the node back to the old place.
    if (!IsActive() || !m_body || !sceneNode) return;
    const vector3d p = sceneNode->getPosition();
    quarra::matrix4 m;
    sceneNode->getRotation().getMatrix(m);
    const float yaw = m.getRotationDegrees().Z * kDegToRad;
    m_body->SetHeight(p.Z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
    m_body->SetTransform(ph::Vec2(p.X / 100.0f, p.Y / 100.0f), yaw);
    computeWheelCentreWorld();
    ComputeWheelBase();
    // In milliseconds. While it runs, Simulate takes the wheels' world positions from the node
    // even for a standing car, which would otherwise keep the wheel positions of its former place.
    m_settleTimer = 1000.0f;
}

// --- the driving step -----------------------------------------------------------------------------

void Car::simulateSkid(float dt, float skidAtStart, ph::Vec2& front, ph::Vec2& back, float mass) {
    // Scales the two sideways grip impulses in place, so it has to run after Simulate computes
    // them and before they are handed on. m_skid goes from 0, full grip, to 1, full slide, and the
    // rear impulse alone decides when a slide starts or ends.
    const bool handbrake = (m_driveFlags & kDriveBrake) != 0;
    const bool tweaked = tweaksApply();
    const float returnTime = tweaked ? s_tweaks.frontRearRatioBreakingReturnTime : m_brakeRatioReturnTime;
    const float ratioPlain = tweaked ? s_tweaks.frontRearRatio : m_frontRearRatio;
    const float ratioBraking = tweaked ? s_tweaks.frontRearRatioBreaking : m_frontRearRatioBraking;
    // 6.1.
    if (handbrake && !isMovingBackward()) s_handbrakeClock = returnTime;
    float s = 0.0f;
    // The clock is refilled while the handbrake is held and then runs down, so the rear grip ratio
    // fades back instead of jumping. With a return time of 0.5 s and 0.25 s left, s is 0.5 and the
    // ratio is the mean of the two settings.
    if (s_handbrakeClock > 0.0f) {
        s = returnTime > 0.0f ? s_handbrakeClock / returnTime : 1.0f;
        s_handbrakeClock = std::max(0.0f, s_handbrakeClock - dt);
    }
    const float ratio = (1.0f - s) * ratioPlain + s * ratioBraking;
    // 6.2.
    const float g = GetTireGrip();
    // Dividing by the mass leaves a measure of sideways speed alone: the rear impulse is 0.225 *
    // mass * speed, so slide is 225 times the rear axle's sideways speed in m/s. It is taken
    // before the impulse is scaled down, so a running slide is judged by the same measure as a new
    // one.
    const float slide = back.Length() * 1000.0f / mass;
    const float q = slide * slide;
    // 6.3, 6.4.
    bool started = false;
    // With grip 1, a slide starts above about 0.63 m/s sideways, or 0.31 m/s with the handbrake,
    // and ends below about 0.54. The gap between 20000 and 15000 stops it flickering on and off
    // near the limit.
    if (m_skid > 0.0f) {
        m_skid = std::min(1.0f, m_skid + dt);
        // Blends from the full impulse at 0 to a reduced one at 1. For a mass of 1200 the reduced
        // factor is 0.36, and at the rear it is also multiplied by the handbrake ratio.
        back = ((1.0f - m_skid) + m_skid * 0.0003f * mass * ratio) * back;
        front = ((1.0f - m_skid) + m_skid * 0.0003f * mass) * front;
        if (q < 15000.0f * g) m_skid = 0.0f;
    } else if (q > 20000.0f * g) {
        // Without the handbrake the slide starts half way and builds up by dt per step, so full
        // slide takes another half second. The impulses of this step are still unscaled, and the
        // reduction begins with the next one.
        m_skid = handbrake ? 1.0f : 0.5f;
        started = true;
    } else if (handbrake && q > 5000.0f * g) {
        m_skid = 1.0f;
        started = true;
    }
    // 6.5, 6.6.
    if (m_speed < m_skidDecaySpeed && m_skid > 0.0f) m_skid = std::max(0.0f, m_skid - dt);
    const bool airborne = isAirborne();
    if (airborne) m_skid = 0.0f;
    // 6.7.
    wheeled::runDriftClock(s_driftClock, skidAtStart, m_skid, airborne, dt);
    // 6.8.
    wheeled::updateSmoke(*this, started, handbrakeSlides(), 2);
}

void Car::Simulate(float dt) {
    // One step in a fixed order: wheel positions, sideways grip, the player's skid, drive and
    // ground forces, steering, then the wheels' vertical motion. Steering is computed after the
    // grip, so the grip uses the angle of the previous step.
    if (!m_body || dt <= 0.0f) return;
    // 1.
    const bool tweaked = tweaksApply();
    // The lower bound of 1 keeps the division by mass in simulateSkid defined.
    const float mass = std::max(1.0f, tweaked ? s_tweaks.mass : float(m_mass));
    const float turning = tweaked ? s_tweaks.turning : m_maxSteerAngle;
    // SyncTransform runs without a dt of its own and takes this one to blend the driver's lean.
    m_stepTime = dt;
    const float skidAtStart = m_skid;

    // 2. Wheel refresh.
    {
        float prev[4];
        for (int32_t i = 0; i < 4; ++i) prev[i] = m_wheels[i].m_prevDepth;
        // A car that stands, or has its wheels split two against two, keeps the wheel heights that
        // simulateWheels integrated. Reading them back from the node would replace them with its
        // tilted pose. The settle timer overrides this for as long as it runs.
        const bool still = restsOnTwo(prev) != TwoWheels::None || m_speed <= 0.01f;
        if (!still || m_settleTimer > 0.0f) {
            m_settleTimer = std::max(0.0f, m_settleTimer - 1000.0f * dt);
            if (sceneNode) {
                const quarra::matrix4& m = sceneNode->getAbsoluteTransformation();
                for (int32_t i = 0; i < 4; ++i) m_wheels[i].m_worldPos = m.transformVect(m_wheels[i].m_localPos);
            }
        }
    }

    // 3. Driver.
    Character* driver = getOccupant(0);
    if (driver) {
        updateDriverAnimation();
    } else {
        // With no driver the last inputs would otherwise stay in force and the empty car would go
        // on steering and accelerating.
        m_steerAmount = 0.0f;
        m_lean = 0.0f;
        m_accelerate = 0.0f;
        m_brakeForce = 0.0f;
    }
    const bool playerDrives = driver && IsPlayer(driver);

    const ph::Vec2 side = m_body->xf.R.col1;
    const ph::Vec2 axis = m_body->xf.R.col2;
    // The model's nose points along its negative Y axis, so the body's second column points to the
    // back.
    const ph::Vec2 forward = -1.0f * axis;
    // 0.005 does two jobs: half for the mean of the two wheels and a hundredth to turn centimetres
    // into metres.
    const ph::Vec2 frontAxle = 0.005f * (toVec2(m_wheels[kFrontLeft].m_worldPos) + toVec2(m_wheels[kFrontRight].m_worldPos));
    const ph::Vec2 backAxle = 0.005f * (toVec2(m_wheels[kBackLeft].m_worldPos) + toVec2(m_wheels[kBackRight].m_worldPos));

    // 4. Burnout anchor.
    if (m_burnoutAllowed)
        updateBurnoutAnchor(m_wheels[kBackLeft].m_contact && m_wheels[kBackRight].m_contact,
                            vector3d(frontAxle.x * 100.0f, frontAxle.y * 100.0f, 0.0f));

    // 5. Lateral grip.
    const ph::Vec2 wheelDir = std::cos(m_steerAngle) * side + std::sin(m_steerAngle) * axis;
    const float frontLateral = ph::Dot(wheelDir, velocityAt(m_body, frontAxle));
    const float backLateral = ph::Dot(side, velocityAt(m_body, backAxle));
    // A player's car and an empty one grip at the front with a quarter of the strength other
    // drivers get. The rear uses the full factor for every car.
    const float k = playerDrives || !driver ? -0.375f : -1.5f;
    ph::Vec2 jFront = (k * 0.15f * mass * frontLateral) * wheelDir;
    ph::Vec2 jBack = (-1.5f * 0.15f * mass * backLateral) * side;

    // 6. Skid (the player's car).
    if (playerDrives) simulateSkid(dt, skidAtStart, jFront, jBack, mass);
    const bool slides = handbrakeSlides();

    // 7. Rolling drag.
    ph::Vec2 drag(0.0f, 0.0f);
    if (m_coasting && m_speed > 0.5f) drag = scaledTo(velocityAt(m_body, backAxle), m_dragForce);

    // 8. Drive force.
    ph::Vec2 drive = (2.0f * m_appliedBrake) * forward;
    m_driveForceVec[0] = drive.x;
    m_driveForceVec[1] = drive.y;

    // 9. Ground and water.
    const vector3d position = GetPosition();
    const float water = waterUnder(position);
    // Grip, drag and drive are passed on only if the car is neither tumbling nor parked and has a
    // wheel on the ground or is in water. In the air it keeps its motion.
    if (!(m_freeTumble & 1) && !(m_driveFlags & kDriveParked) && (anyWheelTouching() || position.Z < water)) {
        float cap = wheeled::healthCap(*this);
        if (m_driveFlags & kDriveActivated) {
            Character* player = AsCharacter(GetPlayerObject());
            if (Vehicle* followed = player ? player->m_currentVehicle : nullptr) {
                // Full steering cuts the cap to 0.3 of its value. The distance along the nose to
                // the player's vehicle then scales it: 750 units ahead gives 1.4 times, 1500 or
                // more ahead gives 1.8 times, and 1500 or more behind gives 0.2 times.
                cap *= 1.0f - 0.7f * m_steerAmount;
                const vector3d to = followed->GetPosition() - position;
                const float d = clampUnit((to.X * forward.x + to.Y * forward.y) / 1500.0f);
                cap += cap * 0.8f * d;
            }
        }
        wheeled::driveThroughWater(*this, driver, {frontAxle, backAxle, forward, drive, drag, jFront, jBack, cap, slides},
                                   water, true, dt);
    }

    // 10. Free rolling.
    if (m_freeTumble & 1) wheeled::dampFreeRolling(*this, dt);

    // 11. Steep ground.
    wheeled::pushOffSteepGround(*this);

    // 12. Map edge.
    wheeled::pushBackFromMapEdge(*this);

    // 13. Steering.
    if (!(m_freeTumble & 1)) {
        float angle = 0.0f;
        if (driver) {
            const float sign = m_steerRight == 0 ? -1.0f : 1.0f;
            if (playerDrives || driver->m_crashCorrectState != 2) {
                const float a = m_steerAmount;
                const float p = a == 0.0f ? 0.0f : a == 1.0f ? 1.0f : std::pow(std::fabs(a), kGoldenPower);
                // The available angle shrinks linearly with speed: with a falloff of 0.6, 0.4 of
                // it is left at top speed. A maximum speed of zero skips the division and keeps
                // the full angle.
                const float falloff = m_maxSpeed > 0.0f ? 1.0f - m_speed / m_maxSpeed * m_steerSpeedFalloff : 1.0f;
                angle = turning * kDegToRad * p * sign * falloff * m_steerScale;
            } else {
                // A driver in this state steers at a point. acos gives the size of the angle but
                // not the side, so the side still comes from m_steerRight, and the angle is capped
                // at the turning limit.
                const vector3d to = driver->m_steerPoint - position;
                const ph::Vec2 d = scaledTo(ph::Vec2(to.X, to.Y), 1.0f);
                angle = std::min(std::acos(clampUnit(ph::Dot(d, forward))), turning * kDegToRad) * sign;
            }
        }
        m_steerAngle = -angle;
    }

    // 14. Vertical motion of the wheels.
    simulateWheels(dt);

    // 15. Jumps.
    if (isAirborne()) {
        m_jumping = true;
    } else if (m_jumping) {
        m_jumping = false;
        if (playerDrives && !s_rewardsSuspended) Player::GetInstance()->awardJump();
    }

    // 16.
    postSimulate(dt);

    // 17.
    if (playerDrives && m_fullWheelPhysics) simulateStunts(dt);

    // 18. An untouched car stops turning.
    if (m_accelerate == 0.0f && m_brakeForce == 0.0f && m_steerAmount == 0.0f)
        m_body->angularVelocity = approach(m_body->angularVelocity, 0.0f, 0.2f, 1.0f, dt).value;

    // 19.
    m_snapToWater = false;
}

float Car::groundUnder(int32_t partIndex, const vector3d& point, float window, bool reuse, bool* found) {
    // Callers check physicAttributes first, as it is used here without a test. A walk over the
    // ground is repeated only when something changed, which matters for cars standing asleep
    // without a driver.
    const PhysicPart* part = physicAttributes->GetPart(partIndex);
    // Only the body and its four wheels keep an answer.
    if (partIndex < 0 || partIndex >= static_cast<int32_t>(std::size(m_groundQueries))) {
        const float ground = physicAttributes->UpdateGround(point, window, partIndex, 0.0f);
        if (found) *found = part && part->groundFound;
        return ground;
    }
    GroundQuery& q = m_groundQueries[partIndex];
    // A walk that crossed a link ends elsewhere than the next one from there would start.
    if (reuse && q.valid && part && !part->linkSwitched && q.point == point && q.window == window && q.triangle == part->triangle &&
        q.groundPoint == part->groundPoint) {
        if (found) *found = q.found;
        return q.result;
    }
    q.result = physicAttributes->UpdateGround(point, window, partIndex, 0.0f);
    q.valid = part != nullptr;
    q.found = part && part->groundFound;
    if (found) *found = q.found;
    q.point = point;
    q.window = window;
    if (part) {
        q.triangle = part->triangle;
        q.groundPoint = part->groundPoint;
    }
    return q.result;
}

float Car::waterUnder(const vector3d& point) const {
    // Without attributes the water lies far below everything, so nothing counts as submerged. A
    // point above the highest wave gets that height directly, which answers the test for being
    // under water without looking up the exact surface.
    if (!physicAttributes) return -kNoGround;
    const float top = physicAttributes->GetWaveTop();
    return point.Z > top ? top : physicAttributes->GetWaterHeight(point);
}

void Car::simulateWheels(float dt) {
    // Integrates each wheel's height and spring. The first loop changes the vertical speeds, the
    // second moves the wheels, decides contact and advances the springs. PostPhysicsUpdate and
    // SyncTransform then build the car's pose from the results.
    const vector3d dv = m_velocity - m_prevVelocity;
    const float boxHeight = m_rootNode ? m_rootNode->getBoundingBox().MaxEdge.Z - m_rootNode->getBoundingBox().MinEdge.Z
                                       : 150.0f;
    // 14.1.
    float gain = 0.0f;
    for (int32_t i = 0; i < 4; ++i) {
        VehicleWheel& w = m_wheels[i];
        const PhysicPart* part = physicAttributes ? physicAttributes->GetPart(i + 1) : nullptr;
        const vector3d n = part ? part->normal : vector3d(0.0f, 0.0f, 1.0f);
        const float a = -dv.dotProduct(n) * 100.0f * dt;
        gain = dt * kGravityUnits + a;
        const float waterAt = waterUnder(w.m_worldPos);
        if (w.m_worldPos.Z < waterAt) {
            // Water slows vertical motion in both directions by 600 units per second each second,
            // and a speed of exactly zero is left alone.
            if (w.m_verticalSpeed < 0.0f)
                w.m_verticalSpeed += 600.0f * dt;
            else if (w.m_verticalSpeed > 0.0f)
                w.m_verticalSpeed -= 600.0f * dt;
            const float floatDepth = m_floatDepth != 0.0f ? m_floatDepth : 1.0f;
            w.m_verticalSpeed += gain - gain * (w.m_worldPos.Z - waterAt) / floatDepth;
        } else {
            w.m_verticalSpeed += gain;
        }
    }
    // 14.2.
    {
        float depth[4];
        // These depths stem from the previous step, since the new ones are computed further down.
        // When two wheels on one side hang over lower ground, the opposite pair stops moving
        // vertically while the hanging pair keeps its speed.
        for (int32_t i = 0; i < 4; ++i) depth[i] = m_wheels[i].m_depth;
        switch (restsOnTwo(depth)) {
        case TwoWheels::Diagonal:
            for (int32_t i = 0; i < 4; ++i) m_wheels[i].m_verticalSpeed = 0.0f;
            break;
        case TwoWheels::Left:
            m_wheels[kFrontRight].m_verticalSpeed = m_wheels[kBackRight].m_verticalSpeed = 0.0f;
            break;
        case TwoWheels::Right:
            m_wheels[kFrontLeft].m_verticalSpeed = m_wheels[kBackLeft].m_verticalSpeed = 0.0f;
            break;
        case TwoWheels::None: break;
        }
    }
    // 14.3.
    const vector3d position = GetPosition();
    // Only a sleeping body with nobody at the wheel may reuse ground answers. Anything else has to
    // query again.
    const bool resting = m_body && !m_body->IsAwake() && !getOccupant(0);
    if (physicAttributes) m_baseHeight = groundUnder(0, position, boxHeight, resting);
    {
        const vector3d whole = m_wheels[kFrontLeft].m_worldPos - m_wheels[kBackRight].m_worldPos;
        updateLiftInput(vector3d(whole.X, whole.Y, 0.0f), whole, dt * 1000.0f);
    }
    // 14.4, 14.5.
    const float lift = m_frontLift * dt;
    for (int32_t i = 0; i < 4; ++i) {
        VehicleWheel& w = m_wheels[i];
        PhysicPart* part = physicAttributes ? physicAttributes->GetPart(i + 1) : nullptr;
        const vector3d n = part ? part->normal : vector3d(0.0f, 0.0f, 1.0f);
        if (m_fullWheelPhysics) {
            w.m_verticalSpeed += gain;
            // The first two wheels are the front pair. A lift of 30 with a rear ratio of 0.5 adds
            // 30 to each front wheel and takes 15 from each rear one.
            w.m_verticalSpeed += i < 2 ? lift : -lift * m_rearLiftRatio;
        }
        bool found = true;
        const float ground = physicAttributes ? groundUnder(i + 1, w.m_worldPos, boxHeight, resting, &found) : 0.0f;
        w.m_groundHeight = ground;
        // Measured before the wheel moves in this step. The vertical gap is projected on the
        // ground's normal, so ground 12 units higher on a slope with n.Z = 0.8 counts as 9.6, and
        // the result stays within the spring's travel.
        const float c = std::clamp((ground - w.m_worldPos.Z) * n.Z, -m_springLengthUnder, m_springLengthOver);
        w.m_depth = c;
        w.m_worldPos.Z += w.m_verticalSpeed * dt;
        // A wheel that was touching and sinks gets the vertical speed that follows the slope
        // instead. Driving at 10 m/s against a normal of (-0.6, 0, 0.8) gives +600, so it climbs
        // with the ground. The new speed moves the wheel from the next step on.
        if (w.m_contact && w.m_verticalSpeed < 0.0f) w.m_verticalSpeed = -n.dotProduct(m_velocity) * 100.0f;
        // Over no ground the answer is the wheel's own height, and a wheel resting a unit above
        // it would climb a unit every step: there it keeps its height instead.
        const float rest = !found ? 0.0f : m_canCrush && w.m_onCrushedVehicle ? w.m_crushRestOffset : 1.0f;
        if (w.m_worldPos.Z <= ground + rest) {
            w.m_worldPos.Z = ground + rest;
            w.m_contact = true;
        } else {
            w.m_contact = false;
            const float ceiling = part ? part->specialHeight : kNoGround;
            // Only a wheel off the ground is held under the ceiling, with the body's height kept
            // free above it. Its speed is cleared so that it does not go on pressing upwards.
            if (w.m_worldPos.Z + boxHeight > ceiling) {
                w.m_worldPos.Z = ceiling - boxHeight;
                w.m_verticalSpeed = 0.0f;
            }
        }
        const float load = w.m_load != 0.0f ? w.m_load : 1.0f;
        const float acc = (-1000.0f * m_springStiffness) * w.m_springOffset / load - m_springDamping * w.m_springSpeed - 9.8f;
        w.m_springSpeed += acc * dt;
        // When the ground lifts a wheel, the spring gives way by the same amount: a depth going
        // from 0 to 5 lowers the offset by 5, so the body above stays where it was and then
        // follows. m_prevDepth must therefore be updated after this line.
        w.m_springOffset += w.m_springSpeed * dt - (c - w.m_prevDepth);
        w.m_springOffset = std::clamp(w.m_springOffset, -m_springLengthUnder, m_springLengthOver);
        w.m_prevDepth = c;
    }
}

void Car::simulateStunts(float dt) {
    // Collects the metres driven on the rear pair or the front pair alone. Leaving the ground
    // entirely keeps the sums, so a hop does not end a stunt. Any other mix of contacts reaches
    // the payout.
    const bool fl = m_wheels[kFrontLeft].m_contact, fr = m_wheels[kFrontRight].m_contact;
    const bool bl = m_wheels[kBackLeft].m_contact, br = m_wheels[kBackRight].m_contact;
    const float speed = m_velocity.getLength();
    if (!fl && !fr && !bl && !br) return;
    if (!fl && !fr && bl && br) {
        m_wheelieDistance += speed * dt;
        return;
    }
    if (fl && fr && !bl && !br) {
        m_stoppieDistance += speed * dt;
        return;
    }
    wheeled::payStunt(m_wheelieDistance, 3, 12825, "recordLongestWheelie");
    wheeled::payStunt(m_stoppieDistance, 6, 12826, "recordLongestStoppie");
}

// --- after the world step -------------------------------------------------------------------------

void Car::SyncTransform() {
    // Joins two sources into one pose: position in the plane and yaw come from the physics body,
    // height, pitch and roll from the four wheels. It belongs after the world step, when the body
    // has its new place.
    if (!m_body || !sceneNode) return;
    // 1.
    m_rotatedCentre = sceneNode->getAbsoluteTransformation().rotateVect(m_wheelCentre);
    // 2.
    const ph::Vec2 bp = m_body->GetPosition();
    float wheelZ = 0.0f;
    for (int32_t i = 0; i < 4; ++i) wheelZ += m_wheels[i].m_worldPos.Z;
    // The wheels' mean height belongs to the wheel centre, not to the node's origin. With a mean
    // of 120 and a rotated centre 3 units up, the node goes to 117.
    const vector3d scenePos(bp.x * 100.0f, bp.y * 100.0f, wheelZ * 0.25f - m_rotatedCentre.Z);
    // 3.
    const vector3d forward = normalised((m_wheels[kFrontLeft].m_worldPos + m_wheels[kFrontRight].m_worldPos) -
                                        (m_wheels[kBackLeft].m_worldPos + m_wheels[kBackRight].m_worldPos));
    const vector3d side = normalised((m_wheels[kFrontRight].m_worldPos + m_wheels[kBackRight].m_worldPos) -
                                     (m_wheels[kFrontLeft].m_worldPos + m_wheels[kBackLeft].m_worldPos));
    const vector3d up = normalised(forward.crossProduct(side));
    m_body->SetHeight(scenePos.Z / 100.0f, ph::Vec3(up.X, up.Y, up.Z));
    // 4. On its nose or tail the car refreshes its wheels from the node for a second.
    if (std::fabs(forward.Z) > kNoseStand) {
        // With the contacts dropped, simulateWheels does not replace a falling wheel's speed by
        // the slope-following one in the next step.
        for (int32_t i = 0; i < 4; ++i) m_wheels[i].m_contact = false;
        m_settleTimer = 1000.0f;
    }
    // 5. Driver lean.
    const float v2 = m_velocity.dotProduct(m_velocity);
    Character* driver = getOccupant(0);
    if (driver && HasDriverLean() && v2 > 0.0f) {
        const float sv = side.dotProduct(m_velocity);
        // The share of the squared speed that goes sideways: 0 when driving straight, 1 in a full
        // sideways slide. It fades out the lean from steering and adds twice its own value towards
        // the side of the slide, so a share of 0.3 alone leans by 0.6.
        const float f = v2 > 0.01f ? sv * sv / v2 : 0.0f;
        const float s = sv >= 0.0f ? 1.0f : -1.0f;
        const float l = m_steerRight == 0 ? 1.0f : -1.0f;
        const float ratio = m_maxSpeed > 0.0f ? m_speed / m_maxSpeed : 0.0f;
        const float target = clampUnit(clampUnit(ratio * m_steerAmount * (1.0f - f) * l) + 2.0f * s * f);
        // Closes the gap over about 0.2 s: a step of 0.02 covers a tenth of it. The clamp holds
        // the blend in range when a long step overshoots.
        m_driverLeanBlend = clampUnit(m_driverLeanBlend + (target - m_driverLeanBlend) / 0.2f * m_stepTime);
        if (m_motionState != 3) driver->setDriveBlend(-m_driverLeanBlend, m_lean);
    }
    // 6. Rotation.
    const vector3d h1 = normalised(vector3d(forward.X, forward.Y, 0.0f));
    const vector3d h2 = normalised(vector3d(side.X, side.Y, 0.0f));
    // acos gives the angle to the horizontal without a sign, so the sign is taken from Z
    // afterwards. A nose with forward.Z = 0.5 is 30 degrees up and becomes a pitch of -30 degrees.
    float pitch = std::acos(clampUnit(forward.dotProduct(h1)));
    float roll = std::acos(clampUnit(side.dotProduct(h2)));
    if (forward.Z > 0.0f) pitch = -pitch;
    if (side.Z < 0.0f) roll = -roll;
    // Beyond a third of a half turn the car is on its nose: the pitch stops there.
    pitch = std::clamp(pitch, -kMaxPitch, kMaxPitch);
    const float yaw = m_body->GetAngle();
    m_bodyYawDeg = yaw * kRadToDeg;
    updateHeading(m_bodyYawDeg, yaw);
    quarra::quaternion q;
    q.fromEulerRadians(pitch, roll, yaw);
    vehiclenode::SetRotation(sceneNode.get(), q);
    vehiclenode::SetPosition(sceneNode.get(), scenePos);
    // Recomputed at once because PostPhysicsUpdate and the wheel refresh in Simulate read the
    // absolute matrix and need the new pose.
    sceneNode->updateAbsoluteTransformation(0);
    // 7. The player's statistics.
    wheeled::recordDrivenDistance(*this, scenePos);
}

void Car::PostPhysicsUpdate() {
    // Turns the result of the step into what is seen: load transfer into the springs, the springs
    // into the body's tilt, then the nodes of body, wheels and shadow. The order matters, since
    // the tilt is measured from the offsets changed here.
    if (!IsActive()) return;
    // 1. to 5.
    if (!wheeled::postPhysicsPreamble(*this)) return;
    // 6. Load transfer.
    const float mass = std::max(1.0f, tweakedMass());
    const vector3d dv = m_velocity - m_prevVelocity;
    // a1 the sideways change of the velocity (it moves load between left and right), a2 the
    // change along the heading (between front and back: braking loads the front).
    const float a1 = dv.X * m_steerMatrix[0] + dv.Y * m_steerMatrix[1];
    const float a2 = -(dv.X * m_steerMatrix[2] + dv.Y * m_steerMatrix[3]);
    constexpr float kBase = 0.0003125f;
    const float pitchShare = 5000.0f * a1 / (9.8f * 1600.0f * 1600.0f);
    const float P = kBase + pitchShare, Q = kBase - pitchShare;
    const float F = mass * (1600.0f * 9.8f - 5.0f * 5000.0f * a2) / 2.0f;
    const float B = mass * (1600.0f * 9.8f + 5.0f * 5000.0f * a2) / 2.0f;
    // Without a velocity change each share divided by 9.8 is a quarter of the mass, equal to the
    // load set in CreateBody. With a2 = 0.1 the front wheels carry about 0.21 of it each and the
    // rear ones 0.29.
    const float shares[4] = {P * F, Q * F, P * B, Q * B};
    const float travel = m_springLengthOver + m_springLengthUnder;
    for (int32_t i = 0; i < 4; ++i) {
        VehicleWheel& w = m_wheels[i];
        // Extra load compresses the spring: a wheel carrying 0.35 of the mass instead of 0.25,
        // with a travel of 30, drops by 1 unit times m_weightTransfer.
        w.m_springOffset += travel * (w.m_load - shares[i] / 9.8f) / mass / 3.0f * m_weightTransfer;
        w.m_springOffset = std::clamp(w.m_springOffset, -m_springLengthUnder, m_springLengthOver);
    }
    if (!sceneNode) return;
    // 7. Body tilt.
    const quarra::matrix4& abs = sceneNode->getAbsoluteTransformation();
    const vector3d nodeUp(abs[8], abs[9], abs[10]);
    vector3d sprung[4];
    // The points where the springs hold the body above each wheel. Comparing the axes through them
    // with the axes through the wheels gives the body's tilt relative to the wheels, and the
    // normal U supplies the sign that acos loses.
    for (int32_t i = 0; i < 4; ++i) sprung[i] = m_wheels[i].m_worldPos + nodeUp * m_wheels[i].m_springOffset;
    const vector3d Fs = normalised(sprung[0] + sprung[1] - sprung[2] - sprung[3]);
    const vector3d Ss = normalised(sprung[1] + sprung[3] - sprung[0] - sprung[2]);
    const vector3d Fw = normalised(m_wheels[0].m_worldPos + m_wheels[1].m_worldPos - m_wheels[2].m_worldPos -
                                   m_wheels[3].m_worldPos);
    const vector3d Sw = normalised(m_wheels[1].m_worldPos + m_wheels[3].m_worldPos - m_wheels[0].m_worldPos -
                                   m_wheels[2].m_worldPos);
    const vector3d U = Fw.crossProduct(Sw);
    m_bodyTilt[0] = std::acos(clampUnit(Fs.dotProduct(Fw)));
    if (Fs.dotProduct(U) < 0.0f) m_bodyTilt[0] = -m_bodyTilt[0];
    m_bodyTilt[1] = std::acos(clampUnit(Ss.dotProduct(Sw)));
    if (Ss.dotProduct(U) < 0.0f) m_bodyTilt[1] = -m_bodyTilt[1];
    // 8. Suspension visuals.
    if (m_rootNode && m_rootNode != sceneNode.get()) {
        if (IsDestroyed()) {
            vehiclenode::SetPosition(m_rootNode, vector3d());
            vehiclenode::SetRotation(m_rootNode, quarra::quaternion());
        } else {
            float offset = 0.0f;
            for (int32_t i = 0; i < 4; ++i) offset += m_wheels[i].m_springOffset;
            // The body rides at the mean of the four offsets and shows half of the measured tilt.
            // A destroyed car has its body put back to rest instead.
            vehiclenode::SetPosition(m_rootNode, vector3d(0.0f, 0.0f, offset * 0.25f));
            quarra::quaternion q;
            q.fromEulerRadians(-0.5f * m_bodyTilt[0], -0.5f * m_bodyTilt[1], 0.0f);
            vehiclenode::SetRotation(m_rootNode, q);
        }
        if (m_bodyMeshNode && m_bodyMeshNode != m_rootNode) {
            vehiclenode::SetPosition(m_bodyMeshNode, m_rootNode->getPosition());
            vehiclenode::SetRotation(m_bodyMeshNode, m_rootNode->getRotation());
        }
    }
    for (int32_t i = 0; i < 4; ++i)
        if (quarra::ISceneNode* node = m_wheels[i].m_node) {
            const vector3d& l = m_wheels[i].m_localPos;
            // The wheel's centre sits one radius above its contact point, and the depth moves it
            // along with the ground.
            vehiclenode::SetPosition(node, vector3d(l.X, l.Y, l.Z + m_wheels[i].m_depth + float(m_wheelRadius)));
        }
    // 9. Shadow.
    if (m_shadowProjector) {
        const vector3d at = GetPosition();
        vehiclenode::SetPosition(m_shadowProjector, vector3d(at.X, at.Y, m_baseHeight + 3.0f));
        const vector3d n = physicAttributes ? physicAttributes->groundNormal : vector3d(0.0f, 0.0f, 1.0f);
        quarra::quaternion tilt;
        // A normal pointing straight down makes the half-way rotation zero, which cannot be
        // normalised, so a half turn is given directly. For n.Z = 0.8 the formula yields a tilt of
        // about 37 degrees, and for a level normal the default rotation stays.
        if (n.Z <= -1.0f) {
            tilt = quarra::quaternion(1.0f, 0.0f, 0.0f, 0.0f);
        } else if (n.Z < 1.0f) {
            // The half-way rotation from (0, 0, 1) to n.
            const vector3d axis = vector3d(0.0f, 0.0f, 1.0f).crossProduct(n);
            const float w = 1.0f + n.Z;
            tilt = quarra::quaternion(axis.X, axis.Y, axis.Z, w);
            tilt.normalize();
        }
        quarra::quaternion heading;
        heading.fromEulerRadians(0.0f, 0.0f, m_bodyYawDeg * kDegToRad);
        vehiclenode::SetRotation(m_shadowProjector, tilt * heading);
    }
    // 10.
    for (int32_t i = 0; i < 4; ++i) m_wheels[i].m_groundHeight = 0.0f;
    if (m_collisionNode && m_rootNode) m_collisionMesh.Transform(m_rootNode->getAbsoluteTransformation());
    // Acceleration counts for one update only and has to be set again, or Simulate treats it as
    // released.
    m_accelerate = 0.0f;
}

void Car::UpdateKindEffects(float frameMs) {
    // 1.
    const float v2 = m_velocity.dotProduct(m_velocity);
    m_speedSquareSum += v2;
    m_speedGainSum += v2 - m_prevVelocity.dotProduct(m_prevVelocity);
    // The speed sums above run even without a body. A radius of zero leaves here because the spin
    // divides by it.
    if (!m_body || m_wheelRadius == 0) return;
    // 2. Wheel spin.
    const float k = (frameMs * 0.001f) / (float(m_wheelRadius) * 0.01f);
    const bool backward = m_motionState == 3;
    const auto speedAt = [&](const vector3d& p) {
        const ph::Vec2 v = velocityAt(m_body, ph::Vec2(p.X / 100.0f, p.Y / 100.0f));
        return v.Length();
    };
    for (int32_t i : {kBackLeft, kBackRight}) {
        quarra::ISceneNode* node = m_wheels[i].m_node;
        if (!node) continue;
        const float spin = m_burnout ? 50.0f * frameMs : (backward ? -1.0f : 1.0f) * speedAt(m_wheels[i].m_worldPos) * k;
        // A wheel that does not turn keeps its rotation as it is: the trip through the angles
        // would hand the node a rotation that differs in its last bits, every frame of a parked car.
        if (spin == 0.0f) continue;
        quarra::matrix4 m;
        node->getRotation().getMatrix(m);
        // The rear wheels keep their spin in the node's own rotation, so it is read, advanced and
        // written back. The front wheels also carry the steering angle and are rebuilt each time
        // from m_spinAngle.
        vector3d euler = m.getRotationDegrees() * kDegToRad;
        euler.X += spin;
        euler.X = std::remainder(euler.X, 2.0f * kPi);
        quarra::quaternion q;
        q.fromEulerRadians(euler.X, euler.Y, euler.Z);
        node->setRotation(q);
    }
    const vector3d frontMid = (m_wheels[kFrontLeft].m_worldPos + m_wheels[kFrontRight].m_worldPos) * 0.5f;
    m_spinAngle += (backward ? 1.0f : -1.0f) * speedAt(frontMid) * k;
    // Wrapped to half a turn either way so that the angle does not grow and lose precision on long
    // drives.
    m_spinAngle = std::remainder(m_spinAngle, 2.0f * kPi);
    // A standing car without the player at the wheel shows its front wheels straight.
    const bool turn = v2 > 0.0f || isPlayerDriving();
    for (int32_t i : {kFrontLeft, kFrontRight}) {
        quarra::ISceneNode* node = m_wheels[i].m_node;
        if (!node) continue;
        quarra::quaternion q;
        q.fromEulerRadians(-m_spinAngle, 0.0f, turn ? m_steerAngle : 0.0f);
        vehiclenode::SetRotation(node, q);
    }
}

void Car::ApplyImpulseAt(const vector3d& impulse, float speedKmh) {
    (void)speedKmh;   // the impact speed scales both sides of the kick alike: it cancels out
    if (!sceneNode) return;
    const quarra::matrix4& m = sceneNode->getAbsoluteTransformation();
    const vector3d forward(-m[4], -m[5], -m[6]);
    const vector3d side(-m[0], -m[1], -m[2]);
    const float a = impulse.dotProduct(forward);
    const float b = impulse.dotProduct(side);
    // One kick per wheel, in the order front left, front right, back left, back right. A push of
    // 20 straight against the nose gives a = -20 and b = 0, so the front wheels get 300 each and
    // the rear ones -300, which the clamp turns into 0.
    const float kicks[4] = {15.0f * (b - a), 15.0f * (-a - b), 15.0f * (a + b), 15.0f * (a - b)};
    for (int32_t i = 0; i < 4; ++i) {
        m_wheels[i].m_verticalSpeed += std::clamp(kicks[i], 0.0f, 700.0f);
        m_wheels[i].m_contact = false;
    }
}
