// The motorbike's riding step on the game's physics world: its grip and caps as tables of cases,
// the car's mended rules held by the bike, and riding over a writer-made level with a straight,
// a ramp and a curve, with scripted and with seeded random inputs.
#include "Game/Varkon/Vehicle/Motorbike.h"
#include "Game/Varkon/Vehicle/Car.h"

#include "Core/StandInCalls.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/Player.h"

#include "../Varkon/GameClockKit.h"
#include "../World/CoverKit.h"
#include "../World/LevelTestKit.h"
#include "../World/PhysicsSceneKit.h"

#include "physics/Body.h"
#include "physics/World.h"
#include "quarra/core/Matrix4.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

using quarra::vector3d;

namespace {

constexpr float kPi = 3.14159265f;

// A bike of the tests: a body 0.8 m wide and 2.2 m long, the front wheel 70 units ahead (-y) and
// the back wheel 70 behind, the player or another character riding, its body in the world.
struct RideBike {
    explicit RideBike(const vector3d& at, int rider = kPlayer) : bike(false) {
        bike.name = "bike";
        type.kind = Moto::kTypeId;
        type.isVehicle = true;
        bike.metaType = &type;
        bike.metaTypeIndex = 20;
        bike.flags |= LevelObject::kFlagActive;
        root = quarra::RefPtr<quarra::ISceneNode>(
            new coverkit::BoxNode(quarra::box3d(vector3d(-40, -110, 0), vector3d(40, 110, 120))));
        bike.sceneNode = root;
        bike.m_rootNode = root.get();
        const vector3d wheels[2] = {{0, -70, 0}, {0, 70, 0}};
        for (int32_t i = 0; i < 2; ++i) {
            wheelNodes[i] = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(i));
            wheelNodes[i]->setPosition(wheels[i]);
            root->addChild(wheelNodes[i].get());
            bike.m_wheels[i].m_node = wheelNodes[i].get();
        }
        bike.m_wheelRadius = 30;
        bike.m_mass = 200;
        bike.m_maxSpeed = 30.0f;
        bike.m_maxSteerAngle = 30.0f;
        bike.m_tireGrip = 1.0f;
        bike.m_tireGripBrakingFactor = 0.5f;
        bike.m_braking = 1600.0f;
        bike.m_brakePower = 400.0f;
        bike.m_enginePower = 1200.0f;
        bike.m_frontRearRatio = 0.4f;
        bike.m_frontRearRatioBraking = 0.2f;
        bike.m_brakeRatioReturnTime = 1.0f;
        bike.m_skidDecaySpeed = 2.0f;
        bike.m_dragForce = 70.0f;
        bike.m_springStiffness = 4.0f;
        bike.m_springDamping = 8.0f;
        bike.m_springLengthOver = 10.0f;
        bike.m_springLengthUnder = 10.0f;
        bike.m_weightTransfer = 1.0f;
        bike.m_steerSpeedFalloff = 0.5f;
        bike.m_steerScale = 1.0f;
        bike.m_reverseSpeedCap = 3;
        bike.m_gearbox = 0;
        bike.m_health = bike.m_maxHealth = 100;
        bike.m_snapToWater = false;
        bike.m_roadSpeed = bike.m_targetSpeed = bike.m_maxSpeed;
        bike.m_gearTopSpeed = bike.m_gearTopSpeedBase = 108.0f;
        bike.SetSeatCount(1);
        if (rider != kNobody) {
            bike.m_seats[0].occupant = &character;
            character.setVehicle(&bike);
        }
        if (rider == kPlayer) SetPlayerObject(&character);
        root->setPosition(at);
        root->updateAbsoluteTransformation(1);
        bike.CreateBody();
        for (int32_t i = 0; i < 2; ++i)
            bike.m_wheels[i].m_worldPos = root->getAbsoluteTransformation().transformVect(bike.m_wheels[i].m_localPos);
        bike.m_lastDrivenPosition = at;
        bike.m_driveFlags |= Vehicle::kDriveEngineOn;
    }
    ~RideBike() {
        bike.m_seats[0].occupant = nullptr;
        character.setVehicle(nullptr);
        if (GetPlayerObject() == &character) SetPlayerObject(nullptr);
        bike.ReleaseBody();
        bike.sceneNode = nullptr;
        bike.metaType = nullptr;
    }
    static constexpr int kPlayer = 0, kOther = 1, kNobody = 2;

    // One frame of the game's order: the vehicle update, two sub-steps of the riding step, the
    // world step and the node placement, then the post-physics update.
    void Frame(ph::phWorld* world, float ms = 16.0f) {
        bike.Update(ms);
        const float h = ms * 0.0005f;
        for (int s = 0; s < 2; ++s) {
            bike.ResetContacts();
            bike.Simulate(h);
            world->Step(h, 10, 10);
            bike.SyncTransform();
        }
        bike.PostPhysicsUpdate();
    }
    float speed() const { return bike.m_body->linearVelocity.Length(); }
    void Grounded() { bike.m_wheels[0].m_contact = bike.m_wheels[1].m_contact = true; }
    // The node's up axis.
    vector3d up() const {
        const quarra::matrix4& m = root->getAbsoluteTransformation();
        return vector3d(m[8], m[9], m[10]);
    }

    MetaType type;
    Character character{false};
    Moto bike;
    quarra::RefPtr<quarra::ISceneNode> root;
    quarra::RefPtr<quarra::ISceneNode> wheelNodes[2];
};

// The test level: a road 160 m wide and 1.2 km long (x, y within ±8000, ±60000) with a ramp
// across it (y from -2000 to 0, up to 150 units), and a pool west of it whose floor lies 4 m
// below the bike's water surface at height 0.
levelfile::Level MakeLevel() {
    levelfile::Level level;
    leveltest::Builder b(level);
    b.Sector();
    b.Square(kNavRoad, -8000, 0, 8000, 60000, 0);
    b.Square(kNavRoad, -8000, -60000, 8000, -2000, 0);
    b.Square(kNavRoad, -8000, -2000, -2000, 0, 0);
    b.Square(kNavRoad, 2000, -2000, 8000, 0, 0);
    {
        // Counter-clockwise seen from above, as the ground lookup wants them.
        const int a[3] = {-2000, -2000, 150}, bb[3] = {2000, -2000, 150}, c[3] = {2000, 0, 0}, d[3] = {-2000, 0, 0};
        b.Triangle(kNavRoad, a, bb, c);
        b.Triangle(kNavRoad, a, c, d);
    }
    b.Square(kNavWater, -12000, -4000, -8000, 4000, -400);
    b.OneLeaf();
    return level;
}

float GroundOf(const vector3d& p) {
    if (std::fabs(p.X) < 2000.0f && p.Y > -2000.0f && p.Y < 0.0f) return 150.0f * -p.Y / 2000.0f;
    return 0.0f;
}

class BikeScene : public physkit::PhysicsScene {
protected:
    BikeScene() : scoped_(mgr_) {
        EXPECT_TRUE(leveltest::Read(mgr_, MakeLevel()));
        Moto::s_tweaks = Moto::Tweaks();
        Moto::s_handbrakeClock = Moto::s_driftClock = 0.0f;
        Car::s_rewardsSuspended = false;
        *Player::GetInstance() = PlayerStandIn();
    }
    ~BikeScene() override { SceneNodeManager::GetInstance()->Reset(); }
    PhysicMgr mgr_;
    leveltest::ScopedInstance scoped_;
};

} // namespace

// The lateral grip of one step on a bike sliding sideways at 1 m/s: the front wheel takes 0.1 of
// the slide, the back 0.7 for the player and a riderless bike, 0.15 under another rider.
TEST_F(BikeScene, TheBackWheelHoldsBySeat) {
    const struct {
        const char* what;
        int rider;
        float left;   // of the sideways speed after the step
    } cases[] = {{"player", RideBike::kPlayer, 0.2f},
                 {"nobody", RideBike::kNobody, 0.2f},
                 {"another rider", RideBike::kOther, 0.75f}};
    for (const auto& c : cases) {
        RideBike t({0, 30000, 0}, c.rider);
        t.bike.m_targetSpeed = 1000.0f;
        t.bike.m_body->linearVelocity = ph::Vec2(1.0f, 0.0f);
        t.bike.m_speed = 1.0f;
        t.Grounded();
        t.bike.Simulate(1.0f / 60.0f);
        EXPECT_NEAR(t.bike.m_body->linearVelocity.x, c.left, 1e-4f) << c.what;
    }
}

// The player's skid: it starts on a slide, grows by half the step time, and ends at once below
// the decay speed (a car's fades) and in the air; another rider's bike has no skid model.
TEST_F(BikeScene, ASkidEndsAtOnceBelowTheDecaySpeed) {
    const struct {
        const char* what;
        int rider;
        bool grounded;
        float speed;
        float skid;
    } cases[] = {
        {"below", RideBike::kPlayer, true, 1.9f, 0.0f},
        {"at", RideBike::kPlayer, true, 2.0f, 0.805f},
        {"airborne", RideBike::kPlayer, false, 8.0f, 0.0f},
        {"another rider below", RideBike::kOther, true, 1.0f, 0.8f},
    };
    for (const auto& c : cases) {
        RideBike t({0, 30000, 0}, c.rider);
        t.bike.m_targetSpeed = 1000.0f;
        // Sliding sideways at 2 m/s: the slide measure (0.7 x 2 x 250)^2 is far above 20000.
        t.bike.m_body->linearVelocity = ph::Vec2(2.0f, 0.0f);
        t.bike.m_speed = c.speed;
        t.bike.m_skid = 0.8f;
        t.bike.m_wheels[0].m_contact = t.bike.m_wheels[1].m_contact = c.grounded;
        // Well above the ground, a wheel that was not down stays up for the step.
        if (!c.grounded)
            for (int32_t i = 0; i < 2; ++i) t.bike.m_wheels[i].m_localPos.Z = 400.0f;
        t.bike.Simulate(0.01f);
        EXPECT_NEAR(t.bike.m_skid, c.skid, 1e-6f) << c.what;
    }
}

// The drive force under the caps: a bike rolling backward before its rider has taken the pose
// is capped at its reverse cap (3 m/s); posed, or rolling forward, the health cap holds.
TEST_F(BikeScene, AnUnposedRiderRollingBackwardIsCappedAtTheReverseCap) {
    const struct {
        const char* what;
        float vy;   // +y is backward
        bool posed;
        float speed;
        bool driven;
    } cases[] = {
        {"backward unposed below", 1.0f, false, 2.9f, true},  {"backward unposed above", 1.0f, false, 3.1f, false},
        {"backward posed above", 1.0f, true, 3.1f, true},     {"forward unposed above", -1.0f, false, 3.1f, true},
        {"backward at top speed", 1.0f, true, 30.5f, false},
    };
    for (const auto& c : cases) {
        RideBike t({0, 30000, 0});
        t.bike.m_targetSpeed = 1000.0f;
        t.bike.m_appliedBrake = c.vy > 0.0f ? -400.0f : 400.0f;
        t.bike.m_velocity = vector3d(0.0f, c.vy, 0.0f);
        t.bike.m_riderPosed = c.posed;
        t.bike.m_speed = c.speed;
        t.Grounded();
        t.bike.Simulate(1.0f / 60.0f);
        EXPECT_EQ(t.bike.m_body->force.LengthSquared() > 0.0f, c.driven) << c.what;
    }
}

// The rules mended in the car's step hold for the bike: the rest test of a free roll counts the
// spin by its square, the overspeed cut scales the velocity by target / |v|, and the node's pitch
// stops at a third of a half turn.
TEST_F(BikeScene, TheCarsMendedRulesHoldForTheBike) {
    {
        const struct {
            float spin;
            bool reset;
        } cases[] = {{-0.5f, false}, {0.5f, false}, {0.0f, true}};
        for (const auto& c : cases) {
            RideBike t({0, 30000, 0}, RideBike::kNobody);
            t.bike.m_freeTumble = 1;
            t.bike.m_body->angularVelocity = c.spin;
            t.bike.Simulate(1.0f / 60.0f);
            EXPECT_EQ((t.bike.m_freeTumble & 1) == 0, c.reset) << "spin " << c.spin;
        }
    }
    {
        const struct {
            ph::Vec2 velocity;
            float target, after;
        } cases[] = {{{0, -20}, 10, 10}, {{0, -8}, 10, 8}, {{0, -20}, 0, 0}};
        for (const auto& c : cases) {
            RideBike t({0, 30000, 0});
            t.bike.m_targetSpeed = c.target;
            t.bike.m_body->linearVelocity = c.velocity;
            t.Grounded();
            t.bike.Simulate(1.0f / 60.0f);
            EXPECT_NEAR(std::fabs(t.bike.m_body->linearVelocity.y), c.after, 0.05f)
                << c.velocity.y << " to " << c.target;
        }
    }
    {
        // The front wheel 3 m above the back one: the wheel line stands at 65 degrees.
        RideBike t({0, 30000, 0});
        t.bike.m_wheels[Moto::kFront].m_worldPos.Z += 300.0f;
        t.bike.m_settleTimer = 0.0f;
        t.bike.SyncTransform();
        quarra::matrix4 m;
        t.root->getRotation().getMatrix(m);
        EXPECT_NEAR(std::fabs(std::remainder(m.getRotationDegrees().X, 360.0f)), 60.0f, 0.1f);
        EXPECT_EQ(t.bike.m_settleTimer, 0.0f) << "not on its nose yet";
    }
}

// Wheelies ride on the back wheel alone and stoppies on the front; an ended stunt pays above
// 10 m as the car's: 3 / 10 and 6 / 10 respect per whole metre, and the whole metres offered
// to the statistics.
TEST_F(BikeScene, WheeliesAndStoppiesPayAsTheCarsDo) {
    const struct {
        const char* what;
        bool wheelie;
        float metres;
        int32_t respect;
    } cases[] = {{"wheelie 9.9", true, 9.9f, 0},
                 {"wheelie 25.7", true, 25.7f, 7},
                 {"stoppie 9.9", false, 9.9f, 0},
                 {"stoppie 25.7", false, 25.7f, 15}};
    for (const auto& c : cases) {
        RideBike t({0, 30000, 0});
        t.bike.m_fullWheelPhysics = true;
        t.bike.m_targetSpeed = 1000.0f;
        t.bike.m_body->linearVelocity = ph::Vec2(0.0f, -10.0f);
        t.bike.m_velocity = vector3d(0.0f, -10.0f, 0.0f);
        Player::GetInstance()->respectPoints = 100;
        (c.wheelie ? t.bike.m_wheelieDistance : t.bike.m_stoppieDistance) = c.metres;
        // One step with the other wheel thrown up: the stunt goes on by |v| dt.
        t.bike.m_wheels[c.wheelie ? Moto::kFront : Moto::kBack].m_verticalSpeed = 8000.0f;
        t.bike.Simulate(0.01f);
        EXPECT_NEAR(c.wheelie ? t.bike.m_wheelieDistance : t.bike.m_stoppieDistance, c.metres + 0.1f, 1e-3f) << c.what;
        EXPECT_EQ(Player::GetInstance()->respectPoints, 100) << c.what;
        // Both wheels down: it ends and pays.
        for (int32_t i = 0; i < 2; ++i) t.bike.m_wheels[i].m_verticalSpeed = -8000.0f;
        TakeStandInCalls();
        t.bike.Simulate(0.01f);
        EXPECT_EQ(Player::GetInstance()->respectPoints, 100 + c.respect) << c.what;
        EXPECT_EQ(t.bike.m_wheelieDistance + t.bike.m_stoppieDistance, 0.0f) << c.what;
        std::vector<std::string> stats;
        for (const std::string& call : TakeStandInCalls())
            if (call.rfind("Stats::", 0) == 0) stats.push_back(call);
        const std::string stat =
            std::string(c.wheelie ? "Stats::recordLongestWheelie " : "Stats::recordLongestStoppie ") + "25";
        EXPECT_EQ(stats, c.respect > 0 ? std::vector<std::string>{stat} : std::vector<std::string>{}) << c.what;
    }
}

// Water is taken at height 0 over a water triangle: deeper than 150 units the bike is in water
// and gets no drive; half as deep its cap is halved.
TEST_F(BikeScene, TheWaterSurfaceIsAtHeightZero) {
    const struct {
        float z;
        float speedShare;   // of the top speed
        bool inWater, driven;
    } cases[] = {{-200.0f, 0.0f, true, false}, {-75.0f, 0.45f, false, true}, {-75.0f, 0.55f, false, false}};
    for (const auto& c : cases) {
        RideBike t({-10000, 0, c.z});
        t.bike.m_targetSpeed = 1000.0f;
        t.bike.m_appliedBrake = 400.0f;
        t.bike.m_speed = c.speedShare * t.bike.m_maxSpeed;
        t.bike.physicAttributes->UpdateGround(t.bike.GetPosition(), 120.0f, 0, 0.0f);
        t.Grounded();
        t.bike.Simulate(1.0f / 60.0f);
        EXPECT_EQ(t.bike.m_inWater, c.inWater) << c.z;
        EXPECT_EQ(t.bike.m_body->force.LengthSquared() > 0.0f, c.driven) << c.z << " at " << c.speedShare;
    }
}

// Laps of the level: a straight, the ramp and a curve each way. The lean takes the turn's side
// (the node's top towards the turn's centre) and stays within ±1, the bike stays upright, its
// pitch over the suspension within 0.9 rad; over the ramp it jumps and lands once.
TEST_F(BikeScene, LapsOfAStraightARampAndACurve) {
    RideBike t({0, 12000, 0});
    t.Frame(world());
    t.Frame(world());
    TakeStandInCalls();
    bool flew = false;
    float top = 0.0f;
    const auto check = [&](int frame) {
        ASSERT_LE(std::fabs(t.bike.m_bodyTilt[1]), 1.0f) << frame;
        ASSERT_LE(std::fabs(t.bike.m_bodyTilt[0]), 0.9f) << frame;
        ASSERT_GT(t.up().Z, std::cos(1.0f) - 1e-3f) << frame;
    };
    for (int frame = 0; frame < 60 * 20 && t.bike.GetPosition().Y > -10000.0f; ++frame) {
        t.bike.accelerate(1.0f);
        t.Frame(world());
        flew = flew || t.bike.isAirborne();
        top = std::max(top, t.speed());
        check(frame);
    }
    EXPECT_TRUE(flew);
    EXPECT_GT(top, 10.0f);
    EXPECT_EQ(Player::GetInstance()->jumpsAwarded, 1);
    int landings = 0;
    for (const std::string& c : TakeStandInCalls()) landings += c.find("env_bike_impact_small") != std::string::npos;
    EXPECT_EQ(landings, 1);
    // The curves: five seconds each way at part throttle.
    for (const bool right : {false, true}) {
        int inside = 0, leaning = 0;
        for (int frame = 0; frame < 60 * 5; ++frame) {
            t.bike.accelerate(0.6f);
            t.bike.setSteering(right, 0.8f);
            t.Frame(world());
            check(frame);
            if (frame < 60 || std::fabs(t.bike.m_body->angularVelocity) < 0.05f) continue;
            ++leaning;
            // The turn's centre lies to the left of the heading for a counter-clockwise turn.
            const vector3d f = t.bike.GetNegYAxis();
            const vector3d left(-f.Y, f.X, 0.0f);
            const vector3d u = t.up();
            const float towards = u.X * left.X + u.Y * left.Y;
            if (towards * t.bike.m_body->angularVelocity > 0.0f) ++inside;
        }
        EXPECT_GT(leaning, 60) << (right ? "right" : "left");
        EXPECT_EQ(inside, leaning) << (right ? "right" : "left");
    }
}

// Ten simulated minutes of seeded random inputs near the ramp: the bike rides on and jumps,
// nothing turns to NaN and the wheels never sink below the ground under them.
TEST_F(BikeScene, TenMinutesOfRandomInputsStaySound) {
    std::mt19937 rng(130);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // The game's clock runs with the frames: a bike braked to rest holds for 200 ms of it.
    gameclock::ScopedClock clock(1000);
    RideBike t({0, 3000, 0});
    t.bike.m_burnoutAllowed = true;
    t.bike.m_fullWheelPhysics = true;
    t.character.m_stateFlags |= Character::kStateSeated | Character::kStateWantToDrive;
    int hold = 0, action = 0;
    float throttle = 0, steer = 0;
    // What the run did: metres ridden and frames in the air.
    float ridden = 0.0f;
    int airborne = 0;
    for (int frame = 0; frame < 60 * 600; ++frame) {
        if (hold-- <= 0) {
            hold = int(unit(rng) * 90);
            action = int(unit(rng) * 5);
            throttle = unit(rng);
            steer = unit(rng);
            t.character.m_secondaryInput = unit(rng) < 0.1f ? -1.0f : 0.0f;
        }
        switch (action) {
        case 0: t.bike.accelerate(throttle); break;
        case 1: t.bike.brake(throttle); break;
        case 2: t.bike.reverse(throttle); break;
        default: break;
        }
        if (steer > 0.3f) t.bike.setSteering(steer > 0.65f, steer);
        t.Frame(world());
        clock.now += 16;
        const ph::Vec2 p = t.bike.m_body->GetPosition();
        ridden += t.speed() * 0.016f;
        airborne += t.bike.isAirborne();
        if (std::fabs(p.x) > 70.0f || std::fabs(p.y) > 550.0f) {
            t.bike.m_body->SetTransform(ph::Vec2(0.0f, 30.0f), t.bike.m_body->GetAngle());
            for (int32_t i = 0; i < 2; ++i) {
                t.bike.m_wheels[i].m_worldPos.X -= p.x * 100.0f;
                t.bike.m_wheels[i].m_worldPos.Y += (30.0f - p.y) * 100.0f;
            }
        }
        const vector3d at = t.bike.GetPosition();
        ASSERT_TRUE(std::isfinite(at.X) && std::isfinite(at.Y) && std::isfinite(at.Z)) << frame;
        ASSERT_TRUE(std::isfinite(t.bike.m_body->angularVelocity) && std::isfinite(t.bike.m_skid)) << frame;
        ASSERT_TRUE(std::isfinite(t.bike.m_bodyTilt[0]) && std::isfinite(t.bike.m_bodyTilt[1])) << frame;
        for (int32_t i = 0; i < 2; ++i) {
            const VehicleWheel& w = t.bike.m_wheels[i];
            ASSERT_TRUE(std::isfinite(w.m_worldPos.Z) && std::isfinite(w.m_springOffset)) << frame;
            ASSERT_GE(w.m_worldPos.Z, GroundOf(w.m_worldPos) - 5.0f) << frame << " wheel " << i;
        }
    }
    EXPECT_GT(ridden, 2000.0f);
    EXPECT_GT(airborne, 0);
}
