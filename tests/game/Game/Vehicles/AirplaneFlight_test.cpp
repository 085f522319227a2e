// The airplane's flight step on the real solver: a writer-made level with a runway west of a
// lake; take-off, climb, bank, stall and landings, frame by frame as the game runs them.
#include "Game/Varkon/Vehicle/Airplane.h"

#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/AirplaneTuning.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Core/StandInCalls.h"

#include "../World/LevelObjectKit.h"
#include "../World/LevelTestKit.h"
#include "../World/PhysicsSceneKit.h"
#include "HelicopterKit.h"

#include "TestSupport.h"
#include "physics/Body.h"
#include "physics/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using quarra::vector3d;

namespace {

constexpr float kFrameMs = 16.0f;
constexpr float kStep = kFrameMs / 1000.0f;

// The level: a runway (road at height 0) west of x = 0, a lake east of it (water triangles 600
// below the surface at height 0).
levelfile::Level RunwayLevel() {
    levelfile::Level level;
    leveltest::Builder b(level);
    b.Sector();
    b.Square(levelfile::kRoad, -90000, -90000, 0, 90000, 0);
    b.Square(levelfile::kWater, 0, -90000, 90000, 90000, -600);
    levelfile::FindNeighbours(level);
    levelfile::BuildKdTree(level);
    return level;
}

class AirplaneFlight : public testing::Test {
protected:
    AirplaneFlight() : scoped_(mgr_) {
        EXPECT_TRUE(leveltest::Read(mgr_, RunwayLevel()));
        CreatePhysicsWorld();
        SoundManager::GetInstance()->ResetEmitters();
        TakeStandInCalls();
        saved_ = AirplaneTuning::Get();
    }
    ~AirplaneFlight() override {
        AirplaneTuning::Get() = saved_;
        for (auto& a : made_) {
            for (int32_t i = 0; i < a->GetSeatCount(); ++i) a->m_seats[i].occupant = nullptr;
            a->Unload();
        }
        made_.clear();
        DestroyPhysicsWorld();
        SoundManager::GetInstance()->ResetEmitters();
    }

    // A piloted airplane at the place, nose toward -y, engine running, stall speed 20 m/s.
    Airplane& Make(const vector3d& at, bool seaplane = false) {
        made_.push_back(std::make_unique<Airplane>(false));
        Airplane& a = *made_.back();
        type_.kind = Airplane::kTypeId;
        type_.isVehicle = true;
        a.metaType = &type_;
        a.metaTypeIndex = 0;
        a.name = "plane";
        a.flags |= LevelObject::kFlagActive;
        a.m_maxSpeed = a.m_roadSpeed = 60.0f;
        a.m_targetSpeed = 60.0f;
        a.m_enginePower = 30000.0f;
        a.m_brakePower = 20000.0f;
        a.m_dragForce = 3000.0f;
        a.m_tireGrip = 1.0f;
        a.m_maxSteerAngle = 30.0f;
        a.m_floatDepth = 0.0f;
        a.m_springLengthOver = a.m_springLengthUnder = 100.0f;
        a.m_stallSpeed = 20.0f;
        a.m_maxBank = 45.0f * airplane::kDegToRad;
        a.m_maxPitch = 30.0f * airplane::kDegToRad;
        a.m_seaplane = seaplane;
        a.m_health = a.m_maxHealth = 100;
        a.SetWheelCount(4);
        a.sceneNode = helikit::Model();
        a.m_mass = 1200;
        a.sceneNode->setPosition(at);
        a.sceneNode->updateAbsoluteTransformation(1);
        a.TakeParts();
        a.SetPosition(at);
        a.sceneNode->updateAbsoluteTransformation(1);
        a.SetSeatCount(1);
        a.m_seats[0].occupant = &pilot_;
        a.m_rotorState = Airplane::kRotorRunning;
        a.m_rotorSpin = 0.03f;
        a.m_driveFlags |= Vehicle::kDriveEngineOn;
        return a;
    }

    // A frame as the game's 3D state runs it: the inputs, the step, the world, the attitude, the
    // post-physics bookkeeping and the vehicle's update.
    void Frame(Airplane& a, float throttle, float pitch = 0.0f, float turn = 0.0f) {
        a.m_driveInput[0] = throttle;
        a.m_driveInput[1] = turn;
        a.m_tiltInput[1] = pitch;
        a.Update(kFrameMs);
        a.Simulate(kStep);
        PhysicMgr::GetWorld()->Step(kStep, 8, 3);
        a.SyncTransform();
        a.PostPhysicsUpdate();
    }
    static float Speed(const Airplane& a) { return a.m_body->linearVelocity.Length(); }
    static float Height(const Airplane& a) { return a.GetPosition().Z; }

    PhysicMgr mgr_;
    leveltest::ScopedInstance scoped_;
    MetaType type_;
    Character pilot_{false};
    AirplaneTuning saved_;
    std::vector<std::unique_ptr<Airplane>> made_;
};

} // namespace

TEST_F(AirplaneFlight, TakeOffClimbBankStallAndLand) {
    Airplane& a = Make(vector3d(-30000, 50000, 0));
    ASSERT_NE(a.m_body, nullptr);
    for (int i = 0; i < 30; ++i) Frame(a, 0.0f);
    EXPECT_FALSE(a.isAirborne()) << "stands on its wheels";
    EXPECT_NEAR(Height(a), 0.0f, 2.0f);
    // The take-off run: full throttle until past the stall speed, still on the runway.
    int frames = 0;
    while (Speed(a) <= a.m_stallSpeed * 1.2f && frames < 2000) {
        Frame(a, 1.0f);
        ++frames;
    }
    ASSERT_GT(Speed(a), a.m_stallSpeed) << frames << " frames";
    EXPECT_FALSE(a.isAirborne()) << "no pitch input, no lift";
    EXPECT_LT(a.GetPosition().Y, 50000.0f) << "rolls nose first (toward -y)";
    // The climb under the nose-up input.
    for (int i = 0; i < 150; ++i) Frame(a, 1.0f, -1.0f);
    EXPECT_TRUE(a.isAirborne());
    EXPECT_LT(a.m_bodyTilt[0], -0.2f) << "nose up";
    EXPECT_FALSE(a.m_stalled);
    const float climbed = Height(a);
    EXPECT_GT(climbed, 300.0f);
    // Level again: the input the other way until the pitch is gone; the height then holds.
    frames = 0;
    while (a.m_bodyTilt[0] < -0.005f && frames < 300) {
        Frame(a, 1.0f, 0.5f);
        ++frames;
    }
    a.m_bodyTilt[0] = 0.0f;
    for (int i = 0; i < 3; ++i) Frame(a, 1.0f);
    const float level = Height(a);
    for (int i = 0; i < 60; ++i) Frame(a, 1.0f);
    EXPECT_NEAR(Height(a), level, 1.0f) << "level flight keeps its height";
    // A bank turns it.
    const float heading = a.m_body->GetAngle();
    for (int i = 0; i < 120; ++i) Frame(a, 1.0f, 0.0f, 1.0f);
    EXPECT_GT(std::fabs(a.m_bodyTilt[1]), 0.2f) << "banks";
    EXPECT_GT(std::fabs(a.m_body->GetAngle() - heading), 0.2f) << "turns";
    EXPECT_LT(Height(a), level) << "the bank costs height";
    // Throttle off: below the stall speed the nose drops until the speed is back.
    frames = 0;
    while (!a.m_stalled && frames < 3000) {
        Frame(a, 0.0f);
        ++frames;
    }
    ASSERT_TRUE(a.m_stalled) << frames << " frames";
    const float stallPitch = a.m_bodyTilt[0];
    for (int i = 0; i < 30; ++i) Frame(a, 0.0f);
    EXPECT_GT(a.m_bodyTilt[0], stallPitch) << "the nose drops";
    frames = 0;
    while (a.m_stalled && a.isAirborne() && frames < 3000) {
        Frame(a, 1.0f);
        ++frames;
    }
    EXPECT_FALSE(a.m_stalled) << "speed is back after " << frames << " frames";
    // A gentle landing: slightly nose down at low throttle until the wheels touch.
    const float health = a.m_health;
    frames = 0;
    while (a.isAirborne() && frames < 4000) {
        const float pitch = a.m_bodyTilt[0] < 0.05f ? 0.3f : (a.m_bodyTilt[0] > 0.08f ? -0.3f : 0.0f);
        Frame(a, 0.3f, pitch);
        ++frames;
    }
    EXPECT_FALSE(a.isAirborne()) << frames << " frames";
    EXPECT_EQ(a.m_health, health) << "a gentle landing deals no damage";
}

// A dive at the steepest pitch touches down at about 1850 cm/s (67 km/h): on the runway past the
// fatal ground speed, on the lake between the safe and fatal water speeds, and a seaplane takes
// no damage from water.
TEST_F(AirplaneFlight, TouchDownsAtTheSteepestDive) {
    const struct {
        const char* what;
        float x;
        bool seaplane;
        int32_t damage;
    } rows[] = {
        {"runway", -30000, false, 100},
        {"lake", 30000, false, int32_t((1851.85f - 1111.11f) / 1111.11f * 100.0f)},
        {"seaplane on the lake", 30000, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Airplane& a = Make(vector3d(row.x, 0, 2000), row.seaplane);
        a.m_body->linearVelocity = ph::Vec2(0.0f, -35.0f);
        a.m_bodyTilt[0] = a.m_maxPitch;
        int frames = 0;
        float fastest = 0.0f;
        int32_t firstDamage = 0;
        while (frames < 200) {
            fastest = std::min(fastest, a.m_wheels[0].m_verticalSpeed);
            Frame(a, 0.0f);
            ++frames;
            // At most one damage a step: the first touch-down's is the landing's.
            if (a.m_health != 100) {
                firstDamage = 100 - a.m_health;
                break;
            }
        }
        EXPECT_NEAR(fastest, -1851.85f, 2.0f) << "the dive's limit";
        EXPECT_NEAR(float(firstDamage), float(row.damage), 1.0f) << frames << " frames";
        EXPECT_LT(a.GetPosition().Z, 120.0f) << "down";
    }
}

// A seaplane floats on the lake and taxis with the player aboard, its water loop sounding.
TEST_F(AirplaneFlight, ASeaplaneTaxisOnTheLakeWithItsWaterLoop) {
    Airplane& a = Make(vector3d(30000, 0, -30), true);
    // The floats ride 30 below the surface: the wave lifts them, nothing pulls them down.
    a.m_floatDepth = -30.0f;
    SetPlayerObject(&pilot_);
    for (int i = 0; i < 30; ++i) Frame(a, 0.0f);
    EXPECT_NEAR(Height(a), -30.0f, 16.0f) << "floats";
    EXPECT_FALSE(SoundManager::GetInstance()->isEmitterPlaying(a.m_waterSound)) << "still";
    int frames = 0;
    while (Speed(a) < 6.0f && frames < 600) {
        Frame(a, 0.3f);
        ++frames;
    }
    EXPECT_GE(Speed(a), 6.0f) << frames << " frames";
    EXPECT_TRUE(SoundManager::GetInstance()->isEmitterPlaying(a.m_waterSound));
    EXPECT_NEAR(Height(a), -30.0f, 16.0f) << "stays on the water";
    EXPECT_EQ(a.m_health, 100);
    SetPlayerObject(nullptr);
}

// At rest it is reset only when every wheel point is still.
TEST_F(AirplaneFlight, IdleRestNeedsStillWheelPoints) {
    Airplane& a = Make(vector3d(-30000, 0, 0));
    for (const float vz : {5.0f, 0.0f}) {
        a.m_body->linearVelocity = ph::Vec2(0.01f, 0.0f);
        a.m_speed = 0.01f;
        a.m_coasting = true;
        a.m_wheels[2].m_verticalSpeed = vz;
        a.UpdateIdle(kFrameMs);
        EXPECT_EQ(a.m_body->linearVelocity.x, vz != 0.0f ? 0.01f : 0.0f) << vz;
    }
}
