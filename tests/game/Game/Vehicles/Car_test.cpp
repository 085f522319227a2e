// The car on the game's physics world: its driving step's edge cases as tables (steering,
// caps, the overspeed rule, the map edge, stunts, jumps), its body and node placement after the
// world step, the post-physics bookkeeping, its sounds and scene nodes, and driving over a
// writer-made level with scripted and with seeded random inputs.
#include "Game/Varkon/Vehicle/Car.h"

#include "Core/tweak/TweakRegistry.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/Player.h"
#include "IO/Audio/SoundManager.h"

#include "Game/World/ObjectTypeRegistry.h"
#include "IO/DataStream/DataStream.h"
#include "TestSupport.h"

#include "../../GameDataKit.h"
#include "../Varkon/GameClockKit.h"
#include "../World/CoverKit.h"
#include "../World/LevelObjectKit.h"
#include "../World/LevelTestKit.h"
#include "../World/PhysicsSceneKit.h"
#include "../World/PresentationKit.h"

#include "physics/Body.h"
#include "physics/World.h"
#include "quarra/core/Matrix4.h"
#include "quarra/debugger/Tweakable.h"
#include "quarra/scene/CRootSceneNode.h"

#include <cmath>
#include <thread>
#include <memory>
#include <random>

using quarra::vector3d;

namespace {

constexpr float kPi = 3.14159265f;

// A car of the tests: a 2 m by 4.5 m box, four wheel nodes, a player or another character at
// the wheel, its body in the scene's world.
struct TestCar {
    explicit TestCar(const vector3d& at, int32_t metaTypeIndex = 10, bool playerDrives = true) : car(false) {
        car.name = "car";
        type.kind = Car::kTypeId;
        type.isVehicle = true;
        car.metaType = &type;
        car.metaTypeIndex = metaTypeIndex;
        car.flags |= LevelObject::kFlagActive;
        root = quarra::RefPtr<quarra::ISceneNode>(
            new coverkit::BoxNode(quarra::box3d(vector3d(-100, -225, 0), vector3d(100, 225, 150))));
        car.sceneNode = root;
        car.m_rootNode = root.get();
        // Left wheels on -x: the side axis (right minus left) is +x and the car looks along -y.
        const vector3d wheels[4] = {{-80, -140, 0}, {80, -140, 0}, {-80, 140, 0}, {80, 140, 0}};
        for (int32_t i = 0; i < 4; ++i) {
            wheelNodes[i] = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(i));
            wheelNodes[i]->setPosition(wheels[i]);
            root->addChild(wheelNodes[i].get());
            car.m_wheels[i].m_node = wheelNodes[i].get();
        }
        car.m_wheelRadius = 35;
        car.m_mass = 1500;
        car.m_maxSpeed = 30.0f;
        car.m_maxSteerAngle = 35.0f;
        car.m_tireGrip = 1.0f;
        car.m_braking = 12000.0f;
        car.m_enginePower = 9000.0f;
        car.m_frontRearRatio = 0.4f;
        car.m_frontRearRatioBraking = 0.2f;
        car.m_brakeRatioReturnTime = 1.0f;
        car.m_skidDecaySpeed = 2.0f;
        car.m_dragForce = 500.0f;
        car.m_floatDepth = 100.0f;
        car.m_springStiffness = 30.0f;
        car.m_springDamping = 8.0f;
        car.m_springLengthOver = 10.0f;
        car.m_springLengthUnder = 10.0f;
        car.m_weightTransfer = 1.0f;
        car.m_steerSpeedFalloff = 0.5f;
        car.m_steerScale = 1.0f;
        car.m_gearbox = 0;
        car.m_health = car.m_maxHealth = 100;
        car.m_snapToWater = false;
        // As the spawn record's top speed of 108 km/h gives them.
        car.m_roadSpeed = car.m_targetSpeed = car.m_maxSpeed;
        car.m_gearTopSpeed = car.m_gearTopSpeedBase = 108.0f;
        car.SetSeatCount(1);
        car.m_seats[0].occupant = &driver;
        driver.setVehicle(&car);
        if (playerDrives) SetPlayerObject(&driver);
        root->setPosition(at);
        root->updateAbsoluteTransformation(1);
        car.CreateBody();
        // The sea lies a metre under the road.
        car.physicAttributes->waterLevel = -100.0f;
        for (int32_t i = 0; i < 4; ++i) car.m_wheels[i].m_worldPos = root->getAbsoluteTransformation().transformVect(car.m_wheels[i].m_localPos);
        car.m_lastDrivenPosition = at;
        car.m_driveFlags |= Vehicle::kDriveEngineOn;
    }
    ~TestCar() {
        car.m_seats[0].occupant = nullptr;
        driver.setVehicle(nullptr);
        if (GetPlayerObject() == &driver) SetPlayerObject(nullptr);
        car.ReleaseBody();
        car.sceneNode = nullptr;
        car.metaType = nullptr;
    }

    // One frame of the game's order: the vehicle update, two sub-steps of the driving step, the
    // world step and the node placement, then the post-physics update.
    void Frame(ph::phWorld* world, float ms = 16.0f) {
        car.Update(ms);
        const float h = ms * 0.0005f;
        for (int s = 0; s < 2; ++s) {
            car.ResetContacts();
            car.Simulate(h);
            world->Step(h, 10, 10);
            car.SyncTransform();
        }
        car.PostPhysicsUpdate();
    }
    float speed() const { return car.m_body->linearVelocity.Length(); }
    void Grounded() {
        for (int32_t i = 0; i < 4; ++i) car.m_wheels[i].m_contact = true;
    }

    MetaType type;
    Character driver{false};
    Car car;
    quarra::RefPtr<quarra::ISceneNode> root;
    quarra::RefPtr<quarra::ISceneNode> wheelNodes[4];
};

// The test level: a straight road 160 m wide and 1.2 km long (x, y within ±8000, ±60000), a
// pool west of it (floor 4 m down, under the sea level of the cars), a 45 degree park slope
// east of it rising 10 m, and a ramp on the road (y from -2000 to 0, up to 150 units).
levelfile::Level MakeLevel() {
    levelfile::Level level;
    leveltest::Builder b(level);
    b.Sector();
    b.Square(kNavRoad, -8000, 0, 8000, 60000, 0);
    b.Square(kNavRoad, -8000, -60000, 8000, -2000, 0);
    b.Square(kNavRoad, -8000, -2000, -2000, 0, 0);
    b.Square(kNavRoad, 2000, -2000, 8000, 0, 0);
    {
        // The ramp across the middle of the road: rising towards -y, then a drop. Counter-
        // clockwise seen from above, as the ground lookup wants them.
        const int a[3] = {-2000, -2000, 150}, bb[3] = {2000, -2000, 150}, c[3] = {2000, 0, 0}, d[3] = {-2000, 0, 0};
        b.Triangle(kNavRoad, a, bb, c);
        b.Triangle(kNavRoad, a, c, d);
    }
    b.Square(kNavWater, -12000, -4000, -8000, 4000, -400);
    {
        const int a[3] = {8000, -4000, 0}, bb[3] = {9000, -4000, 1000}, c[3] = {9000, 4000, 1000}, d[3] = {8000, 4000, 0};
        b.Triangle(kNavPark, a, bb, c);
        b.Triangle(kNavPark, a, c, d);
    }
    b.OneLeaf();
    return level;
}

// The test level's ground height on the road and its ramp.
float GroundOf(const vector3d& p) {
    if (std::fabs(p.X) < 2000.0f && p.Y > -2000.0f && p.Y < 0.0f) return 150.0f * -p.Y / 2000.0f;
    return 0.0f;
}

class CarScene : public physkit::PhysicsScene {
protected:
    CarScene() : scoped_(mgr_) {
        EXPECT_TRUE(leveltest::Read(mgr_, MakeLevel()));
        Car::s_tweaks = Car::Tweaks();
        Car::s_handbrakeClock = Car::s_driftClock = 0.0f;
        Car::s_rewardsSuspended = false;
        *Player::GetInstance() = PlayerStandIn();
    }
    ~CarScene() override { SceneNodeManager::GetInstance()->Reset(); }
    PhysicMgr mgr_;
    leveltest::ScopedInstance scoped_;
};

} // namespace

// The steering angle of one step for steering inputs and speeds: the power curve of the input
// and the falloff with speed.
TEST_F(CarScene, SteeringFollowsThePowerCurveAndFallsOffWithSpeed) {
    const struct {
        float amount;
        float speedShare;   // of m_maxSpeed
        float share;        // of the full turning angle at rest
    } cases[] = {{1.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 0.326f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.5f}, {0.5f, 1.0f, 0.163f}};
    for (const auto& c : cases) {
        TestCar t({0, 0, 100});
        t.car.m_speed = c.speedShare * t.car.m_maxSpeed;
        t.car.m_steerRight = 1;
        t.car.m_steerAmount = c.amount;
        t.car.Simulate(1.0f / 60.0f);
        EXPECT_NEAR(std::fabs(t.car.m_steerAngle), 35.0f * kPi / 180.0f * c.share, 0.002f)
            << c.amount << " at " << c.speedShare;
    }
}

// Inputs that are not written again after the frame read as none: the post-physics update
// clears them.
TEST_F(CarScene, InputsAreClearedEveryFrame) {
    TestCar t({0, 0, 0});
    t.car.accelerate(1.0f);
    t.car.setSteering(true, 1.0f);
    t.car.PostPhysicsUpdate();
    EXPECT_EQ(t.car.m_driveFlags & 0xFu, 0u);
    EXPECT_EQ(t.car.m_steerAmount, 0.0f);
    EXPECT_EQ(t.car.m_accelerate, 0.0f);
    t.car.Simulate(1.0f / 60.0f);
    EXPECT_EQ(t.car.m_steerAngle, 0.0f) << "no steering in the next step";
}

// The speed cap of a damaged car, seen through the drive force it still gets.
TEST_F(CarScene, DamagedCarsAreCapped) {
    const struct {
        int32_t health;
        float cap;   // of m_maxSpeed
    } cases[] = {{100, 1.0f}, {31, 1.0f}, {20, 0.4f}, {10, 0.3f}, {1, 0.3f}};
    for (const auto& c : cases) {
        for (const float share : {c.cap - 0.02f, c.cap + 0.02f}) {
            TestCar t({0, 0, 0});
            t.car.m_health = c.health;
            t.car.m_targetSpeed = 1000.0f;
            t.car.m_appliedBrake = 1000.0f;
            t.car.m_speed = share * t.car.m_maxSpeed;
            t.Grounded();
            t.car.Simulate(1.0f / 60.0f);
            const bool driven = t.car.m_body->force.LengthSquared() > 0.0f;
            EXPECT_EQ(driven, share < c.cap) << c.health << "% at " << share;
        }
    }
}

// Above the target speed the velocity is scaled to the target: 20 m/s with a target of 10
// leaves 10 m/s, whatever the direction.
TEST_F(CarScene, OverspeedIsCutToTheTarget) {
    const struct {
        ph::Vec2 velocity;
        float target;
        float after;
    } cases[] = {{{0, -20}, 10, 10}, {{12, -16}, 10, 10}, {{0, -8}, 10, 8}, {{0, -20}, 0, 0}};
    for (const auto& c : cases) {
        TestCar t({0, 0, 0});
        t.car.m_targetSpeed = c.target;
        t.car.m_body->linearVelocity = c.velocity;
        t.Grounded();
        t.car.Simulate(1.0f / 60.0f);
        // The lateral grip works on the velocity afterwards: only the forward part is compared.
        EXPECT_NEAR(std::fabs(t.car.m_body->linearVelocity.y), std::fabs(c.velocity.y) * c.after / c.velocity.Length(), 0.05f)
            << c.velocity.x << "," << c.velocity.y << " to " << c.target;
    }
}

// The map edge pushes a car between 94000 and 98000 units back towards the centre.
TEST_F(CarScene, MapEdgePushesBackInsideItsBand) {
    const struct {
        vector3d at;
        ph::Vec2 push;
    } cases[] = {{{96000, 0, 0}, {-2, 0}},  {{-96000, 0, 0}, {2, 0}}, {{0, 96000, 0}, {0, -2}},
                 {{99000, 0, 0}, {0, 0}},   {{93000, 0, 0}, {0, 0}},  {{0, -97000, 0}, {0, 3}}};
    for (const auto& c : cases) {
        TestCar t(c.at);
        t.car.m_targetSpeed = 1000.0f;
        t.car.Simulate(1.0f / 60.0f);
        EXPECT_NEAR(t.car.m_body->linearVelocity.x, c.push.x, 1e-3f) << c.at.X << "," << c.at.Y;
        EXPECT_NEAR(t.car.m_body->linearVelocity.y, c.push.y, 1e-3f) << c.at.X << "," << c.at.Y;
    }
}

// A wheelie or stoppie ends with another contact pattern and pays above 10 m only.
TEST_F(CarScene, StuntsPayAboveTenMetres) {
    const struct {
        bool wheelie;
        float metres;
        int32_t respect;
    } cases[] = {{true, 9.9f, 0}, {true, 25.7f, 7}, {false, 9.9f, 0}, {false, 25.7f, 15}, {true, 10.5f, 3}};
    for (const auto& c : cases) {
        TestCar t({0, 0, 0});
        t.car.m_fullWheelPhysics = true;
        Player::GetInstance()->respectPoints = 100;
        (c.wheelie ? t.car.m_wheelieDistance : t.car.m_stoppieDistance) = c.metres;
        TakeStandInCalls();
        t.car.Simulate(1.0f / 60.0f);   // all four wheels down: the stunt ends
        EXPECT_EQ(Player::GetInstance()->respectPoints, 100 + c.respect) << c.metres;
        EXPECT_EQ(t.car.m_wheelieDistance + t.car.m_stoppieDistance, 0.0f);
    }
}

// Metatype 328 builds its own body: a chassis capped by two circles, four wheel boxes, a sensor
// ahead, and the inertia of the whole box.
TEST_F(CarScene, TheOwnBodyOf328HasTheInertiaOfItsBox) {
    TestCar t({0, 0, 0}, Car::kOwnBodyMetaType);
    ASSERT_NE(t.car.m_body, nullptr);
    EXPECT_NEAR(t.car.m_bodyMassData[3], 1500.0f * 24.25f / 12.0f, 0.5f);
    EXPECT_NEAR(t.car.m_body->I, 1500.0f * 24.25f / 12.0f, 0.5f);
    int fixtures = 0, sensors = 0, circles = 0;
    for (const ph::phFixture* f = t.car.m_body->GetFixtureList(); f; f = f->GetNext()) {
        ++fixtures;
        sensors += f->IsSensor();
        circles += f->GetType() == ph::Shape::kCircle;
    }
    EXPECT_EQ(fixtures, 8);
    EXPECT_EQ(sensors, 1);
    EXPECT_EQ(circles, 2);
    EXPECT_EQ(t.car.m_attitudeAngle, 0.5f);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(t.car.m_wheels[i].m_load, 375.0f);
}

// A freely rolling car counts its spin by its square in the rest test: spinning either way it
// is not at rest, and only a still one is reset.
TEST_F(CarScene, AFreeRollIsAtRestOnlyWithoutSpin) {
    const struct {
        float spin;
        bool reset;
    } cases[] = {{-0.5f, false}, {0.5f, false}, {0.0f, true}};
    for (const auto& c : cases) {
        TestCar t({0, 30000, 0}, 10, false);
        t.car.m_freeTumble = 1;
        t.car.m_body->angularVelocity = c.spin;
        t.car.Simulate(1.0f / 60.0f);
        EXPECT_EQ((t.car.m_freeTumble & 1) == 0, c.reset) << "spin " << c.spin;
    }
}

// An impulse kicks the wheel points up by its parts along and across the car (15 times, each
// between 0 and 700) and lifts them off the ground; the impact speed, 0 included, changes
// nothing.
TEST_F(CarScene, AnImpulseKicksTheWheelPointsWhateverTheImpactSpeed) {
    const struct {
        vector3d impulse;
        float kicks[4];   // front left, front right, back left, back right
    } cases[] = {
        {{0, -10, 0}, {0, 0, 150, 150}},      // from behind, along the nose (-y)
        {{100, 0, 0}, {0, 700, 0, 700}},       // from the left: the right side up, capped
        {{0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        for (const float speed : {0.0f, 50.0f}) {
            TestCar t({0, 30000, 0}, 10, false);
            t.Grounded();
            t.car.ApplyImpulseAt(c.impulse, speed);
            for (int32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(t.car.m_wheels[i].m_verticalSpeed, c.kicks[i]) << i << " at " << speed;
                EXPECT_FALSE(t.car.m_wheels[i].m_contact) << i;
            }
        }
    }
}

// The node follows the body and the wheel frame: position from the body and the wheels'
// heights, the yaw from the body, the pitch and roll from the wheels (a rotation oracle built
// from the axes).
TEST_F(CarScene, SyncTransformPlacesTheNodeAsBodyAndWheelsSay) {
    const struct {
        float yaw;
        float frontRise;   // of the front wheels
        float leftRise;    // of the left wheels
    } cases[] = {{0, 0, 0}, {0.7f, 0, 0}, {0, 40, 0}, {-1.2f, -30, 20}};
    for (const auto& c : cases) {
        TestCar t({0, 0, 0});
        t.car.m_body->SetTransform(ph::Vec2(5.0f, -3.0f), c.yaw);
        const float s = std::sin(c.yaw), co = std::cos(c.yaw);
        for (int32_t i = 0; i < 4; ++i) {
            const vector3d l = t.car.m_wheels[i].m_localPos;
            const float z = 20.0f + (i < 2 ? c.frontRise : 0.0f) + (i % 2 == 0 ? c.leftRise : 0.0f);
            t.car.m_wheels[i].m_worldPos = vector3d(500 + co * l.X - s * l.Y, -300 + s * l.X + co * l.Y, z);
        }
        t.car.SyncTransform();
        const quarra::matrix4& m = t.root->getAbsoluteTransformation();
        EXPECT_NEAR(m[12], 500.0f, 0.01f);
        EXPECT_NEAR(m[13], -300.0f, 0.01f);
        // The node's axes: its forward (-y) along the front minus back wheels, its x along right
        // minus left.
        const auto& w = t.car.m_wheels;
        vector3d fwd = (w[0].m_worldPos + w[1].m_worldPos) - (w[2].m_worldPos + w[3].m_worldPos);
        vector3d side = (w[1].m_worldPos + w[3].m_worldPos) - (w[0].m_worldPos + w[2].m_worldPos);
        fwd.normalize();
        side.normalize();
        EXPECT_NEAR(-m[4], fwd.X, 0.02f) << c.yaw;
        EXPECT_NEAR(-m[5], fwd.Y, 0.02f) << c.yaw;
        EXPECT_NEAR(-m[6], fwd.Z, 0.02f) << c.frontRise;
        EXPECT_NEAR(t.car.m_bodyYawDeg, c.yaw * 57.29578f, 0.01f);
    }
}

// A car on its nose loses its wheel contacts and refreshes its wheels for a second; the pitch
// stays within a third of a half turn.
TEST_F(CarScene, ACarOnItsNoseRefreshesItsWheels) {
    TestCar t({0, 0, 0});
    auto& w = t.car.m_wheels;
    for (int32_t i = 0; i < 4; ++i) w[i].m_contact = true;
    t.car.m_settleTimer = 0.0f;
    w[0].m_worldPos = vector3d(-80, -5, 0);
    w[1].m_worldPos = vector3d(80, -5, 0);
    w[2].m_worldPos = vector3d(-80, 0, 280);
    w[3].m_worldPos = vector3d(80, 0, 280);
    t.car.SyncTransform();
    for (int32_t i = 0; i < 4; ++i) EXPECT_FALSE(w[i].m_contact);
    EXPECT_EQ(t.car.m_settleTimer, 1000.0f);
    const quarra::matrix4& m = t.root->getAbsoluteTransformation();
    EXPECT_NEAR(std::asin(std::fabs(m[6])), kPi / 3.0f, 0.01f) << "the pitch is held at 60 degrees";
}

// A standing car keeps its driver's lean; a moving one eases it towards the steering.
TEST_F(CarScene, AStandingCarKeepsItsDriverLean) {
    TestCar t({0, 0, 0});
    t.car.m_driverLean = true;
    t.car.m_driverLeanBlend = 0.4f;
    t.car.m_stepTime = 0.02f;
    t.car.m_steerAmount = 1.0f;
    t.car.SyncTransform();
    EXPECT_EQ(t.car.m_driverLeanBlend, 0.4f);
    t.car.m_velocity = vector3d(0, -10, 0);
    t.car.m_speed = 10.0f;
    t.car.SyncTransform();
    EXPECT_NE(t.car.m_driverLeanBlend, 0.4f);
}

// Load transfer: none at rest; braking moves load to the front (the front springs give).
TEST_F(CarScene, LoadMovesForwardUnderBrakingOnly) {
    TestCar t({0, 0, 0});
    t.car.updateHeading(0.0f, 0.0f);
    t.car.PostPhysicsUpdate();
    for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(t.car.m_wheels[i].m_springOffset, 0.0f, 1e-4f) << i;
    // Moving forward (-y) at 10 m/s, then slowing to 8 m/s in a frame.
    t.car.m_velocity = vector3d(0, -10, 0);
    t.car.m_body->linearVelocity = ph::Vec2(0, -8);
    t.car.PostPhysicsUpdate();
    const auto& w = t.car.m_wheels;
    EXPECT_LT(w[0].m_springOffset + w[1].m_springOffset, w[2].m_springOffset + w[3].m_springOffset)
        << "the front dips";
}

// With the override on, the player's car takes the tweak grip and braking; another driver's
// car keeps its own.
TEST_F(CarScene, TheOverrideAppliesToThePlayersCarOnly) {
    Car::s_tweaks.overrideSpecs = true;
    Car::s_tweaks.tireGrip = 7.0f;
    Car::s_tweaks.braking = 1000.0f;
    {
        TestCar player({0, 0, 0}, 10, true);
        EXPECT_EQ(player.car.GetTireGrip(), 7.0f);
        EXPECT_EQ(player.car.GetBraking(), 1125.0f);
    }
    TestCar other({0, 0, 0}, 10, false);
    EXPECT_EQ(other.car.GetTireGrip(), 1.0f);
    EXPECT_EQ(other.car.GetBraking(), 12000.0f);
    // The refresh takes the car's values and turns the switch off.
    Car::refreshTweakSpecs(&other.car);
    EXPECT_FALSE(Car::s_tweaks.overrideSpecs);
    EXPECT_NEAR(Car::s_tweaks.braking, 12000.0f / 1.125f, 0.01f);
    EXPECT_EQ(Car::s_tweaks.mass, 1500.0f);
    EXPECT_EQ(Car::s_tweaks.tireGrip, 7.0f) << "the grip keeps its tweak value";
    // The page's button runs it on the player's car.
    quarra::Tweakable* page = TweakRegistry::GetPage("Car");
    const bool made = !page;
    if (made) {
        TweakRegistry::CreateAll(nullptr);
        page = TweakRegistry::GetPage("Car");
    }
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isButton("Refresh"));
    TestCar player({0, 0, 0}, 10, true);
    player.car.m_braking = 2250.0f;
    EXPECT_TRUE(page->press("Refresh"));
    EXPECT_NEAR(Car::s_tweaks.braking, 2000.0f, 0.01f);
    if (made) TweakRegistry::DestroyAll();
}

// After a jump the landing sound plays once, on the first frame with a wheel down; a car
// snapped to the water never arms it. The jump award comes once, with the landing.
TEST_F(CarScene, OneLandingSoundAndOneJumpAward) {
    for (const bool snapped : {false, true}) {
        TestCar t({0, 0, 0});
        auto& w = t.car.m_wheels;
        TakeStandInCalls();
        for (int32_t i = 0; i < 4; ++i) w[i].m_contact = false;
        t.car.m_snapToWater = snapped;
        t.car.PlayContactSounds(16.0f);
        t.car.m_jumping = true;
        for (int frame = 0; frame < 3; ++frame) {
            w[frame % 4].m_contact = true;
            t.car.PlayContactSounds(16.0f);
        }
        int landings = 0;
        for (const std::string& c : TakeStandInCalls()) landings += c.find("env_car_impact_small") != std::string::npos;
        EXPECT_EQ(landings, snapped ? 0 : 1) << snapped;
    }
    TestCar t({0, 50000, 100});
    t.car.m_jumping = true;
    for (int frame = 0; frame < 60; ++frame) t.Frame(world());
    EXPECT_EQ(Player::GetInstance()->jumpsAwarded, 1);
}

// Only the police metatypes carry a roof light, and the car holds one however often the
// shadow is attached; the tire animations load on the first crush only.
TEST_F(CarScene, RoofLightsAndTireAnimations) {
    const struct {
        int32_t metaType;
        bool light;
    } cases[] = {{161, true}, {397, true}, {160, false}, {10, false}, {328, false}};
    SceneNodeManager::GetInstance()->SetModelMaker(
        [](const std::string&) { return quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(7)); });
    for (const auto& c : cases) {
        TestCar t({0, 0, 0}, c.metaType);
        // What the node cache gives the car.
        const char* file = Car::CopLightFile(c.metaType);
        t.car.m_copLightNodeId = file ? SceneNodeManager::GetInstance()->RegisterFile(file, 0, nullptr) : -1;
        const int32_t before = SceneNodeManager::GetInstance()->GetTakes();
        for (int i = 0; i < 3; ++i) t.car.AttachShadow(i == 0);
        EXPECT_EQ(SceneNodeManager::GetInstance()->GetTakes() - before, c.light ? 1 : 0) << c.metaType;
        EXPECT_EQ(t.car.m_lightBarNode != nullptr, c.light) << c.metaType;
        if (t.car.m_lightBarNode) EXPECT_FALSE(t.car.m_lightBarNode->isVisible());
    }
    TestCar t({0, 0, 0});
    const int32_t loads = Car::s_tireAnimLoads;
    t.car.Crush(nullptr);
    t.car.Crush(nullptr);
    EXPECT_EQ(Car::s_tireAnimLoads - loads, 1);
}

// At rest on the ground the springs settle: after two seconds the wheels' depths agree within
// a unit and no longer move.
TEST_F(CarScene, AtRestTheSpringsSettle) {
    TestCar t({0, 30000, 30});
    for (int frame = 0; frame < 125; ++frame) t.Frame(world());
    float depth[4];
    for (int32_t i = 0; i < 4; ++i) depth[i] = t.car.m_wheels[i].m_prevDepth;
    for (int32_t i = 1; i < 4; ++i) EXPECT_NEAR(depth[i], depth[0], 1.0f);
    const vector3d before = t.car.GetPosition();
    for (int frame = 0; frame < 30; ++frame) t.Frame(world());
    EXPECT_NEAR(t.car.GetPosition().Z, before.Z, 0.5f) << "no jitter";
    EXPECT_LT(t.speed(), 0.05f);
}

// A parked car, asleep without a driver, hands its wheels and its shadow nothing new: after each
// frame's transformation walk neither is marked for another, and the wheels keep their
// rotations to the bit (its springs keep moving by fractions of a unit, and the suspension node
// with them). A wheel turned by a rolling car still turns.
TEST_F(CarScene, AParkedCarLeavesItsWheelsAndShadowAsTheyAre) {
    // Made first, so that it outlives the car, which may take it off its parent when it goes.
    quarra::RefPtr<quarra::ISceneNode> shadow(new quarra::CEmptySceneNode(9));
    TestCar t({0, 30000, 30}, 10, false);
    t.car.m_seats[0].occupant = nullptr;
    t.driver.setVehicle(nullptr);
    t.car.m_shadowProjector = shadow.get();
    // The wheels stopped where an earlier drive left them, not at a whole turn.
    for (int32_t i = 0; i < 4; ++i) {
        quarra::quaternion q;
        q.fromEulerRadians(1.234f + 0.5f * float(i), 0.0f, 0.0f);
        t.wheelNodes[i]->setRotation(q);
    }
    // The vehicle's frame, then the walk that refreshes what it marked.
    const auto frame = [&] {
        t.Frame(world());
        t.car.UpdateKindEffects(16.0f);
    };
    const auto walk = [&] {
        t.root->updateAbsoluteTransformation(1);
        shadow->updateAbsoluteTransformation(1);
    };
    for (int i = 0; i < 90; ++i) {
        frame();
        walk();
    }
    ASSERT_FALSE(t.car.m_body->IsAwake());
    quarra::quaternion rotations[4];
    for (int32_t i = 0; i < 4; ++i) rotations[i] = t.wheelNodes[i]->getRotation();
    constexpr uint32_t kMarked = quarra::ISceneNode::EFlagRelativeDirty | quarra::ISceneNode::EFlagTransformChanged;
    for (int i = 0; i < 20; ++i) {
        frame();
        for (int32_t w = 0; w < 4; ++w) {
            EXPECT_EQ(t.wheelNodes[w]->getFlags() & kMarked, 0u) << "frame " << i << " wheel " << w;
            EXPECT_TRUE(t.wheelNodes[w]->getRotation() == rotations[w]) << "frame " << i << " wheel " << w;
        }
        EXPECT_EQ(shadow->getFlags() & kMarked, 0u) << "frame " << i;
        walk();
    }
    t.car.m_body->linearVelocity = ph::Vec2(0.0f, -5.0f);
    t.car.m_velocity = vector3d(0.0f, -5.0f, 0.0f);
    t.car.UpdateKindEffects(16.0f);
    EXPECT_FALSE(t.wheelNodes[Car::kBackLeft]->getRotation() == rotations[Car::kBackLeft]);
}

// Beyond the level's ground the lookup answers a wheel's own height: a car driven off the road's
// end, and one standing where no ground ever was, keep their height instead of rising a unit
// each step towards the sky.
TEST_F(CarScene, OffTheGroundACarKeepsItsHeight) {
    const struct {
        vector3d at;
        bool throttle;
    } cases[] = {{{0, -58500, 0}, true}, {{8600, 30000, 0}, false}};
    for (const auto& c : cases) {
        const int row = int(&c - cases);
        TestCar t(c.at, 10, true);
        float highest = -1e9f, lowest = 1e9f;
        int offFrames = 0;
        for (int frame = 0; frame < 360; ++frame) {
            if (c.throttle) t.car.accelerate(1.0f);
            t.Frame(world());
            const vector3d p = t.car.GetPosition();
            if (c.throttle && p.Y > -60400.0f) continue;
            ++offFrames;
            highest = std::max(highest, p.Z);
            lowest = std::min(lowest, p.Z);
            for (int32_t i = 0; i < 4; ++i) EXPECT_LT(t.car.m_wheels[i].m_worldPos.Z, 3.0f) << "row " << row << " frame " << frame;
        }
        EXPECT_GT(offFrames, 120) << "row " << row << " leaves the ground for two seconds";
        EXPECT_LT(highest, 3.0f) << "row " << row;
        EXPECT_GT(lowest, -3.0f) << "row " << row;
    }
}

// A car standing still sleeps in the world (its zero drive and grip leave it asleep) until
// something moves it: the throttle, or a velocity set on it without a force or impulse, as the
// map edge's push does, which wakes it in the step that sets it.
TEST_F(CarScene, AStillCarSleepsUntilSomethingMovesIt) {
    const struct {
        bool driver, throttle;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        const int row = int(&c - cases);
        TestCar t({0, 30000, 30}, 10, c.driver);
        if (!c.driver) {
            t.car.m_seats[0].occupant = nullptr;
            t.driver.setVehicle(nullptr);
        }
        for (int frame = 0; frame < 60; ++frame) t.Frame(world());
        int awake = 0;
        for (int frame = 0; frame < 30; ++frame) {
            t.Frame(world());
            awake += t.car.m_body->IsAwake();
        }
        EXPECT_EQ(awake, 0) << "row " << row << ": frames awake while still";
        const vector3d still = t.car.GetPosition();
        for (int frame = 0; frame < 30; ++frame) {
            if (c.throttle) t.car.accelerate(1.0f);
            t.Frame(world());
            if (frame == 0) EXPECT_EQ(t.car.m_body->IsAwake(), c.throttle) << "row " << row;
        }
        const vector3d moved = t.car.GetPosition() - still;
        if (c.throttle)
            EXPECT_LT(moved.Y, -20.0f) << "row " << row << " drives forwards";
        else
            EXPECT_TRUE(moved.X == 0.0f && moved.Y == 0.0f && std::fabs(moved.Z) < 0.5f) << "row " << row;
    }
    // Asleep in the edge band: the push is a velocity, set after the grip and drive; the world
    // step that follows moves the car.
    TestCar band({96000, 0, 0}, 10, false);
    band.car.m_seats[0].occupant = nullptr;
    band.driver.setVehicle(nullptr);
    band.car.m_body->SetAwake(false);
    const float x = band.car.m_body->GetPosition().x;
    band.car.Update(16.0f);
    band.car.ResetContacts();
    band.car.Simulate(0.008f);
    world()->Step(0.008f, 10, 10);
    EXPECT_TRUE(band.car.m_body->IsAwake());
    EXPECT_LT(band.car.m_body->GetPosition().x, x) << "pushed back in the same step";
}

// An asleep car without a driver asks for its ground once and then keeps the answer, and the
// car it wakes up as is the car that asked every step: two runs of a car parked, asleep, then
// driven away, one with the body woken before every frame of the parked time (so every step
// walks the ground), give the same car to the bit.
TEST_F(CarScene, AnAsleepCarWithoutADriverKeepsItsGroundAndDrivesOffTheSame) {
    struct End {
        vector3d position, wheels[4];
        float springs[4], angle;
    } ends[2];
    for (int run = 0; run < 2; ++run) {
        const bool walkEveryStep = run == 1;
        TestCar t({0, 30000, 30}, 10, false);
        t.car.m_seats[0].occupant = nullptr;
        t.driver.setVehicle(nullptr);
        for (int frame = 0; frame < 60; ++frame) t.Frame(world());
        ASSERT_FALSE(t.car.m_body->IsAwake()) << "run " << run;
        const uint16_t stamp = mgr_.GetVisitStamp();
        for (int frame = 0; frame < 30; ++frame) {
            // A still body woken keeps its zero velocity: the world step leaves it where it is.
            if (walkEveryStep) t.car.m_body->SetAwake(true);
            t.Frame(world());
        }
        // Every walk takes a new visit stamp: the asleep car took none.
        EXPECT_EQ(mgr_.GetVisitStamp() != stamp, walkEveryStep) << "run " << run;
        t.car.m_seats[0].occupant = &t.driver;
        t.driver.setVehicle(&t.car);
        for (int frame = 0; frame < 30; ++frame) {
            t.car.accelerate(1.0f);
            t.Frame(world());
        }
        End& e = ends[run];
        e.position = t.car.GetPosition();
        e.angle = t.car.m_body->GetAngle();
        for (int32_t i = 0; i < 4; ++i) {
            e.wheels[i] = t.car.m_wheels[i].m_worldPos;
            e.springs[i] = t.car.m_wheels[i].m_springOffset;
        }
        EXPECT_LT(e.position.Y, 30000.0f - 20.0f) << "run " << run << " drives off";
    }
    EXPECT_EQ(ends[0].position, ends[1].position);
    EXPECT_EQ(ends[0].angle, ends[1].angle);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ends[0].wheels[i], ends[1].wheels[i]) << "wheel " << i;
        EXPECT_EQ(ends[0].springs[i], ends[1].springs[i]) << "wheel " << i;
    }
}

// From rest with the throttle held the car approaches its top speed without passing it,
// shifting up one gear at a time; braking then stops it and it stays parked.
TEST_F(CarScene, DrivesUpToTopSpeedThenBrakesToAStop) {
    TestCar t({0, 55000, 0});
    float top = 0.0f;
    int32_t gear = t.car.m_gear;
    for (int frame = 0; frame < 60 * 30 && t.car.GetPosition().Y > 5000.0f; ++frame) {
        t.car.accelerate(1.0f);
        t.Frame(world());
        top = std::max(top, t.speed());
        EXPECT_LE(t.car.m_gear, gear + 1) << "one gear at a time, frame " << frame;
        EXPECT_GE(t.car.m_gear, gear) << "no shift down while accelerating, frame " << frame;
        gear = t.car.m_gear;
    }
    EXPECT_GT(top, 0.85f * t.car.m_maxSpeed);
    EXPECT_LE(top, t.car.m_maxSpeed * 1.02f);
    EXPECT_GT(gear, 1);
    int frames = 0;
    while (t.speed() > 0.05f && frames < 60 * 20) {
        t.car.brake(1.0f);
        t.Frame(world());
        ++frames;
    }
    EXPECT_LT(frames, 60 * 20) << "it stops";
    const vector3d parked = t.car.GetPosition();
    for (int frame = 0; frame < 120; ++frame) t.Frame(world());
    EXPECT_LT((t.car.GetPosition() - parked).getLength(), 5.0f) << "and stays";
}

// A handbrake turn at speed starts a full skid with wheel smoke.
TEST_F(CarScene, AHandbrakeTurnSkidsWithSmoke) {
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    pool->SetModelMaker([](const std::string&) { return quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(5)); });
    pool->RegisterFile("./p_smoke_01.bdae", 0, nullptr);
    TestCar t({0, 50000, 0});
    t.car.FindPartNodes();
    t.car.m_smokeMinSpeed = 3.0f;
    for (int frame = 0; frame < 240; ++frame) {
        t.car.accelerate(1.0f);
        t.Frame(world());
    }
    ASSERT_GT(t.speed(), 10.0f);
    float skid = 0.0f;
    bool smoke = false;
    for (int frame = 0; frame < 60; ++frame) {
        t.car.brake(1.0f);
        t.car.setSteering(true, 1.0f);
        t.Frame(world());
        skid = std::max(skid, t.car.m_skid);
        for (int32_t i = 0; i < 4; ++i) smoke = smoke || t.car.m_wheels[i].m_smokeOn;
    }
    EXPECT_EQ(skid, 1.0f);
    EXPECT_TRUE(smoke);
    EXPECT_TRUE(t.car.m_wheelSmoke[2].node && t.car.m_wheelSmoke[2].node->isVisible() == t.car.m_wheels[2].m_smokeOn);
}

// A burnout pins the front axle with one joint and swings the rear; letting go frees it.
TEST_F(CarScene, ABurnoutPinsTheFrontAxle) {
    TestCar t({0, 50000, 0});
    t.car.m_burnoutAllowed = true;
    t.driver.m_stateFlags |= Character::kStateSeated | Character::kStateWantToDrive;
    t.driver.m_secondaryInput = -1.0f;
    for (int frame = 0; frame < 20; ++frame) t.Frame(world());
    const float heading = t.car.m_body->GetAngle();
    const ph::Vec2 front = 0.005f * (ph::Vec2(t.car.m_wheels[0].m_worldPos.X, t.car.m_wheels[0].m_worldPos.Y) +
                                     ph::Vec2(t.car.m_wheels[1].m_worldPos.X, t.car.m_wheels[1].m_worldPos.Y));
    for (int frame = 0; frame < 180; ++frame) {
        t.car.accelerate(1.0f);
        t.car.setSteering(true, 1.0f);
        t.Frame(world());
        ASSERT_TRUE(t.car.m_burnout) << frame;
        ASSERT_NE(t.car.getBurnoutJoint(), nullptr);
    }
    int joints = 0;
    for (ph::Joint* j = world()->GetJointList(); j; j = j->GetNext()) ++joints;
    EXPECT_EQ(joints, 1);
    // The push is 5000 N·s per second at the back axle: a slow swing.
    EXPECT_GT(std::fabs(t.car.m_body->GetAngle() - heading), 0.05f) << "the rear swings";
    const ph::Vec2 frontNow = 0.005f * (ph::Vec2(t.car.m_wheels[0].m_worldPos.X, t.car.m_wheels[0].m_worldPos.Y) +
                                        ph::Vec2(t.car.m_wheels[1].m_worldPos.X, t.car.m_wheels[1].m_worldPos.Y));
    EXPECT_LT((frontNow - front).Length(), 0.3f) << "the front stays";
    t.driver.m_secondaryInput = 0.0f;
    t.Frame(world());
    EXPECT_FALSE(t.car.m_burnout);
    EXPECT_EQ(t.car.getBurnoutJoint(), nullptr);
}

// A wall reported ahead stops the car dead; one beside it lets it drive on.
TEST_F(CarScene, AWallAheadStopsTheCarDead) {
    const struct {
        float nx, ny;
        bool stops;
    } cases[] = {{0, 1, true}, {0, -1, false}};
    for (const auto& c : cases) {
        TestCar t({0, 50000, 0});
        t.car.m_body->linearVelocity = ph::Vec2(0, -10);
        t.car.m_velocity = vector3d(0, -10, 0);
        t.car.m_appliedBrake = 1000.0f;
        t.Grounded();
        t.car.physicAttributes->contact = true;
        t.car.physicAttributes->contactRecord.normals[0] = quarra::vector2d(c.nx, c.ny);
        t.car.Simulate(1.0f / 60.0f);
        EXPECT_EQ(t.speed() == 0.0f, c.stops) << c.ny;
        EXPECT_EQ(t.car.m_velocity == vector3d(), c.stops) << c.ny;
        EXPECT_FALSE(t.car.physicAttributes->contact) << "the report is used up";
    }
}

// The level's ground lookup finds the ramp; over it the car climbs, leaves the ground at its
// crest and comes down beyond it, jumping once and landing once.
TEST_F(CarScene, TheRampGivesOneJumpAndOneLanding) {
    {
        TestCar probe({0, 6000, 0});
        const struct {
            float y, ground;
        } heights[] = {{1000.0f, 0.0f}, {-500.0f, 37.5f}, {-1000.0f, 75.0f}, {-1900.0f, 142.5f}, {-3000.0f, 0.0f}};
        for (const auto& h : heights)
            EXPECT_NEAR(probe.car.physicAttributes->UpdateGround(vector3d(0.0f, h.y, 300.0f), 400.0f, 0, 0.0f), h.ground, 1.0f)
                << h.y;
    }
    TestCar t({0, 6000, 0});
    // The car is set down first (the vehicle update runs the contact sounds).
    t.Frame(world());
    t.Frame(world());
    TakeStandInCalls();
    float climbed = 0.0f, leftAt = 1e9f, peak = 0.0f;
    for (int frame = 0; frame < 60 * 8 && t.car.GetPosition().Y > -8000.0f; ++frame) {
        t.car.accelerate(1.0f);
        t.Frame(world());
        const vector3d at = t.car.GetPosition();
        if (at.Y > -2000.0f && at.Y < 0.0f && !t.car.isAirborne()) climbed = std::max(climbed, at.Z);
        if (t.car.isAirborne()) {
            leftAt = std::min(leftAt, -at.Y);
            if (at.Y < -2000.0f) peak = std::max(peak, at.Z - GroundOf(at));
        }
    }
    EXPECT_GT(climbed, 100.0f) << "up the ramp";
    EXPECT_GT(leftAt, 1800.0f) << "off its crest";
    EXPECT_LT(leftAt, 1e9f) << "into the air";
    EXPECT_GT(peak, 50.0f) << "clear of the road beyond";
    EXPECT_EQ(Player::GetInstance()->jumpsAwarded, 1);
    int landings = 0;
    for (const std::string& c : TakeStandInCalls()) landings += c.find("env_car_impact_small") != std::string::npos;
    EXPECT_EQ(landings, 1);
}

// Driving into the pool: under water the car is in water and gets no drive; on the 45 degree
// slope it is pushed back down.
TEST_F(CarScene, ThePoolStopsTheDriveAndTheSlopePushesDown) {
    TestCar pool({-10000, 0, -400});
    for (int frame = 0; frame < 30; ++frame) {
        pool.car.accelerate(1.0f);
        pool.Frame(world());
    }
    EXPECT_TRUE(pool.car.m_inWater);
    EXPECT_LT(pool.speed(), 0.5f) << "a zero cap";
    TestCar slope({8500, 0, 500});
    slope.car.m_body->SetTransform(ph::Vec2(85.0f, 0.0f), kPi / 2.0f);
    for (int frame = 0; frame < 30; ++frame) slope.Frame(world());
    EXPECT_LT(slope.car.m_body->GetPosition().x, 85.0f) << "downhill is -x";
}

// Ten simulated minutes of seeded random inputs near the ramp: the car rides on and jumps,
// nothing turns to NaN and the car never sinks below the ground under it.
TEST_F(CarScene, TenMinutesOfRandomInputsStaySound) {
    std::mt19937 rng(128);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // The game's clock runs with the frames: a car braked to rest holds for 200 ms of it.
    gameclock::ScopedClock clock(1000);
    TestCar t({0, 3000, 0});
    t.car.m_burnoutAllowed = true;
    t.car.m_fullWheelPhysics = true;
    t.driver.m_stateFlags |= Character::kStateSeated | Character::kStateWantToDrive;
    int hold = 0;
    float throttle = 0, steer = 0;
    int action = 0;
    // What the run did: metres driven and frames in the air.
    float driven = 0.0f;
    int airborne = 0;
    for (int frame = 0; frame < 60 * 600; ++frame) {
        if (hold-- <= 0) {
            hold = int(unit(rng) * 90);
            action = int(unit(rng) * 5);
            throttle = unit(rng);
            steer = unit(rng);
            t.driver.m_secondaryInput = unit(rng) < 0.1f ? -1.0f : 0.0f;
        }
        switch (action) {
        case 0: t.car.accelerate(throttle); break;
        case 1: t.car.brake(throttle); break;
        case 2: t.car.reverse(throttle); break;
        default: break;
        }
        if (steer > 0.3f) t.car.setSteering(steer > 0.65f, steer);
        t.Frame(world());
        clock.now += 16;
        const ph::Vec2 p = t.car.m_body->GetPosition();
        driven += t.speed() * 0.016f;
        airborne += t.car.isAirborne();
        // Kept on the road: far out, the car is put back before the ramp.
        if (std::fabs(p.x) > 70.0f || std::fabs(p.y) > 550.0f) {
            t.car.m_body->SetTransform(ph::Vec2(0.0f, 30.0f), t.car.m_body->GetAngle());
            for (int32_t i = 0; i < 4; ++i) {
                t.car.m_wheels[i].m_worldPos.X -= p.x * 100.0f;
                t.car.m_wheels[i].m_worldPos.Y += (30.0f - p.y) * 100.0f;
            }
        }
        const vector3d at = t.car.GetPosition();
        ASSERT_TRUE(std::isfinite(at.X) && std::isfinite(at.Y) && std::isfinite(at.Z)) << frame;
        ASSERT_TRUE(std::isfinite(t.car.m_body->angularVelocity) && std::isfinite(t.car.m_skid)) << frame;
        for (int32_t i = 0; i < 4; ++i) {
            const VehicleWheel& w = t.car.m_wheels[i];
            ASSERT_TRUE(std::isfinite(w.m_worldPos.Z) && std::isfinite(w.m_springOffset)) << frame;
            ASSERT_GE(w.m_worldPos.Z, GroundOf(w.m_worldPos) - 5.0f) << frame << " wheel " << i;
        }
    }
    EXPECT_GT(driven, 2000.0f);
    EXPECT_GT(airborne, 0);
}

// With the full model shown, the update looks at the model's materials and lets them go again:
// one that only the model's list holds leaves the list with that release; one held elsewhere
// too stays listed. At another group, or before the full model was shown, every material stays.
TEST_F(CarScene, TheFullModelLetsGoOfMaterialsOnlyItsListHolds) {
    gametest::DeviceApplication app;
    const quarra::RefPtr<quarra::CMaterialRenderer> renderer = presenttest::Renderer("Generic", {"only"}, {});
    const struct {
        uint8_t group;
        bool shown, unheldGoes;
    } cases[] = {{0, true, true}, {1, true, false}, {0, false, false}};
    for (const auto& c : cases) {
        TestCar t({0, 50000, 0});
        quarra::RefPtr<quarra::CRootSceneNode> model(new quarra::CRootSceneNode());
        quarra::RefPtr<quarra::CMaterial> held = quarra::CMaterial::allocate(renderer.get(), "held");
        model->addMaterial(held.get());
        {
            // A material the list alone holds: the maker's reference goes while the material
            // is not linked to the list, so that its release does not take it off.
            quarra::RefPtr<quarra::CMaterial> unheld = quarra::CMaterial::allocate(renderer.get(), "unheld");
            model->addMaterial(unheld.get());
            unheld->setRootSceneNode(nullptr);
            quarra::CMaterial* listed = unheld.get();
            unheld = nullptr;
            listed->setRootSceneNode(model.get());
            ASSERT_EQ(listed->getReferenceCount(), 1);
        }
        t.car.sceneNode = model;
        t.car.lodGroup = c.group;
        t.car.m_lod0Shown = c.shown;
        t.car.Update(16.0f);
        EXPECT_EQ(model->getMaterialCount(), c.unheldGoes ? 1u : 2u) << int(c.group) << c.shown;
        EXPECT_EQ(held->getRootSceneNode(), model.get()) << "a material held elsewhere stays listed";
        EXPECT_EQ(held->getReferenceCount(), 2);
        t.car.sceneNode = t.root;
    }
}

// A car's node is made with its body mesh in the closed state, as when the last door has
// closed, whatever state the car held before.
TEST_F(CarScene, ANewNodeClosesTheBodyMesh) {
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    pool->SetModelMaker([](const std::string&) {
        quarra::RefPtr<quarra::ISceneNode> model(new quarra::CEmptySceneNode(1));
        quarra::RefPtr<quarra::ISceneNode> mesh(new quarra::CEmptySceneNode(2));
        mesh->setName("car_body-mesh-morpher-skin");
        model->addChild(mesh.get());
        return model;
    });
    TestCar t({0, 50000, 0});
    t.type.poolSlot = pool->RegisterFile("car_sedan.bdae", 2, nullptr);
    // Its body is already made: the node alone is asked for.
    t.car.flags &= ~LevelObject::kFlagActive;
    t.car.sceneNode = nullptr;
    t.car.m_bodyDoorsOpen = true;
    ASSERT_NE(t.car.CreateSceneNode(0, nullptr, 1), nullptr);
    ASSERT_NE(t.car.m_bodyMeshNode, nullptr);
    EXPECT_STREQ(t.car.m_bodyMeshNode->getName(), "car_body-mesh-morpher-skin");
    EXPECT_FALSE(t.car.m_bodyDoorsOpen);
    t.car.ReleaseSceneNode();
    t.car.sceneNode = t.root;
    t.car.m_rootNode = t.root.get();
}

// A police car's node made off the thread that owns the graphics context gets no roof light
// yet; the shadow attached on the context thread (the tests' own), as the game does it there,
// brings the one light.
TEST_F(CarScene, ANodeMadeOffTheContextThreadWaitsForItsRoofLight) {
    ASSERT_TRUE(kzf::App::IsContextThread());
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    pool->SetModelMaker(
        [](const std::string&) { return quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(1)); });
    TestCar t({0, 50000, 0}, 161);
    t.type.poolSlot = pool->RegisterFile("car_sedan.bdae", 2, nullptr);
    t.car.flags &= ~LevelObject::kFlagActive;
    t.car.sceneNode = nullptr;
    const int32_t before = pool->GetTakes();
    quarra::ISceneNode* made = nullptr;
    bool offContext = false;
    std::thread loader([&] {
        offContext = !kzf::App::IsContextThread();
        made = t.car.CreateSceneNode(0, nullptr, 1);
    });
    loader.join();
    ASSERT_TRUE(offContext);
    ASSERT_NE(made, nullptr);
    ASSERT_GE(t.car.m_copLightNodeId, 0) << "the node cache knows the light's pool";
    EXPECT_EQ(t.car.m_lightBarNode, nullptr);
    const int32_t afterNode = pool->GetTakes();
    t.car.AttachShadow(true);
    EXPECT_EQ(pool->GetTakes() - afterNode, 1);
    EXPECT_NE(t.car.m_lightBarNode, nullptr);
    EXPECT_GE(afterNode - before, 1) << "the node itself came from the pool";
    t.car.ReleaseSceneNode();
    t.car.sceneNode = t.root;
    t.car.m_rootNode = t.root.get();
}

// A car record written by the level data tool comes back through the object loader's kind-4
// row as a Car with the record's values; the registry knows the class by its name.
TEST_F(CarScene, AWrittenCarRecordLoadsAsACar) {
    kztest::TempDir dir;
    const std::string out = dir.file("objects.bin");
    const std::string json = R"({"records": [{"type": "car", "name": "police", "flags": 1,)"
                             R"( "rotation": [2147483647, 0, 0, 0], "vehicle": {"mass": 1700, "topSpeedKmh": 144,)"
                             R"( "maxSteerAngle": 40, "tireGrip": 2.5}}]})";
    std::string printed;
    ASSERT_TRUE(gametest::RunTool("level_data.py", "objects " + kztest::shellQuote(out) + " -", json, &printed))
        << printed;
    const std::vector<uint8_t> file = kztest::readFile(out);
    ASSERT_GT(file.size(), 8u);
    leveltest::ByteStream bytes(std::vector<uint8_t>(file.begin() + 8, file.end()));
    DataStream stream(&bytes, 0);
    std::unique_ptr<LevelObject> object(GameObjectManager::GetInstance()->LoadGameObject(stream));
    Car* car = AsCar(object.get());
    ASSERT_NE(car, nullptr);
    EXPECT_STREQ(car->GetTypeRecord()->name, "Car");
    EXPECT_EQ(car->GetTypeRecord()->parent, &Vehicle::kTypeRecord);
    EXPECT_EQ(car->m_wheelCount, 4);
    EXPECT_EQ(car->m_mass, 1700);
    EXPECT_NEAR(car->m_maxSpeed, 40.0f, 1e-4f);
    EXPECT_EQ(car->GetTireGrip(), 2.5f);
    if (object->list) GameObjectManager::GetInstance()->RemoveFromList(object.get());

    const ObjectTypeEntry* entry = nullptr;
    for (int32_t i = 0; i < GetObjectTypes().Count(); ++i)
        if (std::string(GetObjectTypes().At(i)->name) == "Car") entry = GetObjectTypes().At(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->typeId, Car::kTypeId);
    std::unique_ptr<LevelObject> made(entry->create(0));
    EXPECT_NE(AsCar(made.get()), nullptr);
}

// The skid and brake loops: each starts once while its slide lasts and stops when it ends; the
// bus has its own brake sound; nothing without the engine.
TEST_F(CarScene, SkidAndBrakeLoopsStartAndStopOnce) {
    const struct {
        int32_t metaType;
        bool engine;
        const char* brake;
    } cases[] = {{10, true, "brake_long"}, {Car::kBusMetaType, true, "bus_brake"}, {10, false, nullptr}};
    for (const auto& c : cases) {
        TestCar t({0, 0, 0}, c.metaType);
        if (!c.engine) t.car.m_driveFlags &= ~uint32_t(Vehicle::kDriveEngineOn);
        t.Grounded();
        t.car.m_motionState = 1;
        TakeStandInCalls();
        SoundManager* sound = SoundManager::GetInstance();
        for (int frame = 0; frame < 6; ++frame) {
            const bool sliding = frame < 3;
            t.car.m_skid = sliding ? 1.0f : 0.0f;
            t.car.m_driveFlags = sliding ? t.car.m_driveFlags | Vehicle::kDriveBrake : t.car.m_driveFlags & ~uint32_t(Vehicle::kDriveBrake);
            t.car.PlayContactSounds(16.0f);
            EXPECT_EQ(sound->isEmitterPlaying(t.car.m_engineSound), sliding && c.engine) << frame;
            EXPECT_EQ(sound->isEmitterPlaying(t.car.m_engineSound2), sliding && c.engine) << frame;
        }
        std::vector<std::string> sounds;
        for (const std::string& call : TakeStandInCalls())
            if (call.rfind("sound ", 0) == 0) sounds.push_back(call);
        if (!c.brake) {
            EXPECT_TRUE(sounds.empty());
            continue;
        }
        EXPECT_EQ(sounds, (std::vector<std::string>{"sound play skid_long 1 0 0", std::string("sound play ") + c.brake + " 1 0 0"}))
            << c.metaType;
    }
}
