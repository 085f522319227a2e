// The driving inputs and steps of a vehicle: the driver's controls, the drive force against
// hand computation in the gears of a box, the brake cases, the gear choice and the traffic's
// cruise speed.
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/Gearbox.h"

#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "VehicleKit.h"
#include "../World/LevelTestKit.h"

#include <memory>

#include <cmath>

namespace {

// A vehicle with a driver in its single seat.
struct Driven {
    Driven() {
        car.name = "car";
        car.SetSeatCount(1);
        car.m_seats[0].occupant = &driver;
        driver.setVehicle(&car);
    }
    ~Driven() {
        car.m_seats[0].occupant = nullptr;
        driver.setVehicle(nullptr);
    }
    Character driver{false};
    TestVehicle car;
};

constexpr float kKmh = 1.0f / 3.6f;

} // namespace

TEST(VehicleDrive, CruiseSpeedByLevelAndRoadClass) {
    EXPECT_NEAR(Vehicle::ComputeDrivingSpeed(1, 3, 0), 11.111f, 0.001f) << "40 km/h on class 3";
    EXPECT_NEAR(Vehicle::ComputeDrivingSpeed(3, 1, 0), 24.0f * kKmh, 1e-4f) << "level 3 drives 20 % faster";
    EXPECT_NEAR(Vehicle::ComputeDrivingSpeed(1, 2, 0), 25.0f * kKmh, 1e-4f);
    EXPECT_NEAR(Vehicle::ComputeDrivingSpeed(1, 0, 0), 20.0f * kKmh, 1e-4f) << "the default class";
    EXPECT_NEAR(Vehicle::ComputeDrivingSpeed(1, 7, 0), 20.0f * kKmh, 1e-4f) << "an unknown class";
    // 3 % of the maximum speed, which the caller truncates to whole metres per second.
    EXPECT_NEAR(Vehicle::ComputeDrivingSpeed(1, 1, 50), 20.0f * kKmh + 1.5f, 1e-4f);

    const struct {
        uint8_t attribute;
        int32_t roadClass;
    } classes[] = {{0, 0}, {63, 0}, {64, 1}, {127, 1}, {128, 2}, {192, 3}, {255, 3}};
    for (const auto& c : classes) EXPECT_EQ(Vehicle::RoadClassOfAttribute(c.attribute), c.roadClass) << int(c.attribute);
}

TEST(VehicleDrive, SpeedLockKeepsTheScriptsSpeed) {
    TestVehicle car;
    car.setTargetSpeed(10.0f, false);
    EXPECT_EQ(car.m_targetSpeed, 10.0f);
    car.m_driveFlags |= Vehicle::kDriveSpeedLocked;
    car.setTargetSpeed(20.0f, false);
    EXPECT_EQ(car.m_targetSpeed, 10.0f) << "unforced speeds are ignored under the lock";
    car.setTargetSpeed(30.0f, true);
    EXPECT_EQ(car.m_targetSpeed, 30.0f) << "a forced one is taken";
    // The cruise reset keeps the locked speed too.
    car.m_driveFlags |= Vehicle::kDriveSiren | Vehicle::kDriveReckless | Vehicle::kDriveCruiseBit14;
    car.resetCruiseSpeed();
    EXPECT_EQ(car.m_targetSpeed, 30.0f);
    EXPECT_EQ(car.m_driveFlags & (Vehicle::kDriveSiren | Vehicle::kDriveReckless | Vehicle::kDriveCruiseBit14), 0u);
}

TEST(VehicleDrive, ControlsSetTheDriveBits) {
    Driven d;
    Vehicle& car = d.car;
    d.driver.m_driveFactor = 0.5f;
    car.accelerate(0.8f);
    EXPECT_FLOAT_EQ(car.m_accelerate, 0.4f) << "scaled by the driver's drive factor";
    EXPECT_EQ(car.m_driveFlags & 0xFu, Vehicle::kDriveThrottle);
    car.reverse(0.3f);
    EXPECT_EQ(car.m_brakeForce, 0.3f);
    EXPECT_EQ(car.m_driveFlags & 0xFu, Vehicle::kDriveReverse);
    car.brake(0.6f);
    EXPECT_EQ(car.m_driveFlags & 0xFu, Vehicle::kDriveBrake);
    car.accelerate(1.0f);
    EXPECT_FLOAT_EQ(car.m_accelerate, 0.4f) << "the throttle is ignored while braking";
    EXPECT_EQ(car.m_driveFlags & 0xFu, Vehicle::kDriveBrake);
    car.setSteering(false, 0.7f);
    EXPECT_EQ(car.m_steerRight, 0);
    EXPECT_EQ(car.m_steerAmount, 0.7f);
    EXPECT_TRUE(car.m_driveFlags & Vehicle::kDriveSteer);

    // Without a driver the throttle is not taken; nitro takes the player's throttle even so.
    TestVehicle empty;
    empty.accelerate(1.0f);
    EXPECT_EQ(empty.m_accelerate, 0.0f);
    EXPECT_EQ(empty.m_driveFlags, 0u);
    SetPlayerObject(&d.driver);
    car.m_nitroActive = true;
    car.accelerate(0.9f);
    EXPECT_EQ(car.m_nitroThrottle, 0.9f);
    SetPlayerObject(nullptr);
}

// Box 0: drive curve 1.4, 1.0, 0.8, 0.23, 0.15; shifts at 0.38, 0.6, 0.87, 0.93, 1.0 of the
// gear top speed. Each speed lies halfway through its gear's band.
TEST(VehicleDrive, DriveForceFollowsTheGearsBand) {
    const struct {
        int32_t gear;
        float kmh;
        float force;
    } cases[] = {
        {1, 38.0f, 1200.0f},    // 0.19 of 200: half of gear 1's band, 1400 to 1000
        {-1, 38.0f, 1200.0f},   // gear -1 moving forward drives as gear 1
        {2, 98.0f, 900.0f},     // 0.49: half way from 0.38 to 0.6, 1000 to 800
        {5, 193.0f, 150.0f},    // top gear: its own curve value at both ends
        {2, 400.0f, 800.0f},    // past the band: its upper end
        {2, 10.0f, 1000.0f},    // below the band: its lower end
    };
    for (const auto& c : cases) {
        TestVehicle car;
        car.m_gearbox = 0;
        car.m_enginePower = 1000.0f;
        car.m_gearTopSpeed = 200.0f;
        car.m_maxSpeed = 200.0f * kKmh;
        car.m_accelerate = 1.0f;
        car.m_motionState = 1;
        car.m_gear = c.gear;
        car.m_speed = c.kmh * kKmh;
        car.m_brakeRamp = 5.0f;
        car.UpdateDrive(100.0f);
        EXPECT_NEAR(car.m_appliedBrake, c.force, 0.05f) << "gear " << c.gear << " at " << c.kmh;
        EXPECT_FLOAT_EQ(car.m_brakeRamp, 4.0f);
    }
}

TEST(VehicleDrive, DriveForceOfOneGearBoxesBackwardAndDegenerateVehicles) {
    TestVehicle car;
    car.m_enginePower = 1000.0f;
    car.m_accelerate = 0.5f;
    car.m_motionState = 1;

    // Box 13 (one gear, floor 0): the whole curve value, in whatever gear it was left.
    car.m_gearbox = 13;
    car.m_gear = -1;
    car.UpdateDrive(16.0f);
    EXPECT_NEAR(car.m_appliedBrake, 500.0f, 1e-3f);

    // Box 14 (floor 1): the force falls with the share of the top speed reached.
    car.m_gearbox = 14;
    car.m_gear = 1;
    car.m_maxSpeed = 20.0f;
    car.m_speed = 10.0f;
    car.UpdateDrive(16.0f);
    EXPECT_NEAR(car.m_appliedBrake, 0.5f * 1250.0f * 0.75f, 1e-2f);
    car.m_maxSpeed = 0.0f;
    car.UpdateDrive(16.0f);
    EXPECT_NEAR(car.m_appliedBrake, 0.5f * 1250.0f, 1e-2f) << "no top speed: no share of it";

    // No gear top speed: the lower end of the band, never NaN.
    car.m_gearbox = 0;
    car.m_gear = 3;
    car.m_gearTopSpeed = 0.0f;
    car.UpdateDrive(16.0f);
    EXPECT_NEAR(car.m_appliedBrake, 0.5f * 800.0f, 1e-2f);

    // Moving backward the throttle works against the braking.
    car.m_braking = 300.0f;
    car.m_motionState = 3;
    car.UpdateDrive(16.0f);
    EXPECT_NEAR(car.m_appliedBrake, 150.0f, 1e-3f);
}

TEST(VehicleDrive, BrakeCases) {
    Driven d;
    Vehicle& car = d.car;
    car.m_braking = 400.0f;
    car.m_brakePower = 100.0f;
    car.m_brakeForce = 0.5f;

    car.m_motionState = 1;
    car.UpdateBrake(16.0f);
    EXPECT_EQ(car.m_appliedBrake, -200.0f) << "moving forward: the braking";
    EXPECT_EQ(car.m_brakeRamp, 80.0f);

    // A non-player driver at rest stops outright (Reset) unless the vehicle tumbles.
    car.m_motionState = 0;
    car.m_appliedBrake = 0.0f;
    d.car.Take();
    car.UpdateBrake(16.0f);
    EXPECT_EQ(d.car.Take(), std::vector<std::string>{"Reset"});
    EXPECT_TRUE(car.m_driveFlags & Vehicle::kDriveBrake);
    car.m_freeTumble = 1;
    car.UpdateBrake(16.0f);
    EXPECT_TRUE(d.car.Take().empty());
    car.m_freeTumble = 0;

    // The player: held while parked, else the brake power.
    SetPlayerObject(&d.driver);
    car.m_driveFlags |= Vehicle::kDriveParkedHeld;
    car.UpdateBrake(16.0f);
    EXPECT_EQ(car.m_appliedBrake, 0.0f);
    car.m_driveFlags &= ~uint32_t(Vehicle::kDriveParkedHeld);
    car.UpdateBrake(16.0f);
    EXPECT_EQ(car.m_appliedBrake, -50.0f);
    EXPECT_TRUE(d.car.Take().empty());
    SetPlayerObject(nullptr);

    car.UpdateReverse(16.0f);
    EXPECT_EQ(car.m_appliedBrake, -50.0f);
}

TEST(VehicleDrive, IdleStopsACoastingVehicleAtWalkingPace) {
    TestVehicle car;
    car.m_coasting = true;
    car.m_speed = 0.5f;
    car.UpdateIdle(16.0f);
    EXPECT_EQ(car.Take(), std::vector<std::string>{"Reset"});
    car.m_speed = 0.6f;
    car.UpdateIdle(16.0f);
    car.m_speed = 0.1f;
    car.m_freeTumble = 1;
    car.UpdateIdle(16.0f);
    EXPECT_TRUE(car.Take().empty());
}

TEST(VehicleDrive, GearChoiceAtTheShiftPoints) {
    TestVehicle car;
    car.m_gearbox = 0;
    car.m_gearTopSpeed = 100.0f;
    car.m_motionState = 1;
    car.m_gear = 1;
    car.selectGear(37.99f);
    EXPECT_EQ(car.m_gear, 1);
    car.selectGear(38.0f);
    EXPECT_EQ(car.m_gear, 2) << "up at 0.38 of the top speed";
    car.selectGear(59.99f);
    EXPECT_EQ(car.m_gear, 2);
    car.selectGear(37.99f);
    EXPECT_EQ(car.m_gear, 1) << "down below gear 1's shift point";
    car.m_gear = 5;
    car.selectGear(1000.0f);
    EXPECT_EQ(car.m_gear, 5) << "no gear above the top";
    car.m_motionState = 3;
    car.selectGear(20.0f);
    EXPECT_EQ(car.m_gear, -1) << "backward is -1 whatever the speed";
    car.m_motionState = 1;
    car.selectGear(0.0f);
    EXPECT_EQ(car.m_gear, 1);

    // One-gear boxes, with and without shift fractions, never shift.
    for (int32_t box : {9, 10, 13, 14}) {
        car.m_gearbox = box;
        car.m_gear = 1;
        car.selectGear(1000.0f);
        car.selectGear(0.0f);
        EXPECT_EQ(car.m_gear, 1) << "box " << box;
    }
}

TEST(VehicleDrive, LiftFollowsTheAccelerationBranches) {
    Driven d;
    Vehicle& car = d.car;
    SetPlayerObject(&d.driver);
    NativeMenuMgr::GetInstance()->liftInput = true;
    car.m_fullWheelPhysics = true;
    car.m_liftScale = 1.0f;
    d.driver.m_secondaryInput = 0.5f;
    // Forward is -y without a scene node; 10 m/s forward.
    const struct {
        float dv;   // forward velocity change over a 100 ms frame
        float c;
    } cases[] = {{20.0f, 100.0f}, {-20.0f, -100.0f}, {5.0f, 50.0f}};
    for (const auto& c : cases) {
        car.m_prevLiftInput = 0.5f;
        car.m_prevVelocity = quarra::vector3d(0, -10.0f, 0);
        car.m_velocity = quarra::vector3d(0, -10.0f - c.dv, 0);
        car.updateLiftInput(quarra::vector3d(1, 0, 0), quarra::vector3d(2, 0, 0), 100.0f);
        const float vf = 10.0f + c.dv;
        const float l = c.c == 100.0f ? 960.0f : c.c == -100.0f ? -960.0f : c.c * 9.6f;
        const float w = c.c >= 0.0f ? 0.5f : 0.0f;
        EXPECT_NEAR(car.m_frontLift, l + c.c * w * 144.0f + 0.5f * vf * 45.0f, 0.05f) << c.dv;
        EXPECT_FLOAT_EQ(car.m_liftGroundRatio, 0.75f);
    }
    NativeMenuMgr::GetInstance()->liftInput = false;
    SetPlayerObject(nullptr);
}

// Traffic on a written road level: two road squares, one of attribute 128 (class 2, 25 km/h)
// and one without attribute data (20 km/h), each at level 1. Twenty vehicles cruise and run
// their update for 600 frames; every one keeps its road's speed and no value turns to NaN.
TEST(VehicleDrive, TrafficKeepsItsRoadSpeed) {
    leveltest::Level level;
    leveltest::Builder b(level);
    b.Sector();
    const int a[3] = {0, 0, 0}, bb[3] = {4000, 0, 0}, c[3] = {4000, 4000, 0}, d[3] = {0, 4000, 0};
    const uint32_t fast = b.Triangle(kNavRoad, a, bb, c, 1, 128);
    b.Triangle(kNavRoad, a, c, d, 1, 128);
    level.sectors.back().layers[0].hasEdgeBytes = true;
    b.Sector();
    const uint32_t plain = b.Triangle(kNavRoad, a, bb, c, 1, 0);
    b.Triangle(kNavRoad, a, c, d, 1, 0);
    b.OneLeaf();
    PhysicMgr mgr;
    leveltest::ScopedInstance scoped(mgr);
    ASSERT_TRUE(leveltest::Read(mgr, level));

    std::vector<std::unique_ptr<TestVehicle>> cars;
    for (int i = 0; i < 20; ++i) {
        cars.push_back(std::make_unique<TestVehicle>());
        TestVehicle& v = *cars.back();
        v.m_maxSpeed = 33.9f;   // 3 % of 33 m/s
        v.m_gearbox = i % 15;
        v.physicAttributes = new PhysicAttributes(1, nullptr, false);
        v.physicAttributes->GetCurrentPart()->triangle = i % 2 ? plain : fast;
    }
    for (int frame = 0; frame < 600; ++frame)
        for (auto& v : cars) {
            v->cruise();
            v->m_velocity = quarra::vector3d(0.0f, -v->m_speed, 0.0f);
            v->Update(16.0f);
        }
    for (size_t i = 0; i < cars.size(); ++i) {
        TestVehicle& v = *cars[i];
        const float road = (i % 2 ? 20.0f : 25.0f) / 3.6f + 0.99f;
        EXPECT_NEAR(v.m_targetSpeed, road, 1e-4f) << i;
        EXPECT_NEAR(v.m_speed, road, 1e-4f) << i;
        for (float f : {v.m_speed, v.m_targetSpeed, v.m_appliedBrake, v.m_heading.X, v.m_heading.Y, v.m_velocity.Y,
                        v.m_brakeRamp})
            EXPECT_FALSE(std::isnan(f)) << i;
        DestroyPhysicAttributes(v.physicAttributes);
        v.physicAttributes = nullptr;
    }
}
