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
#include <cstring>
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

// The node's rotation is the one fromEulerRadians makes of the pitch, the bank and the body's
// heading, bit for bit, in every frame: while the pitch changes, while it stays and the bank and
// the heading turn, and after the pitch is set from outside.
TEST_F(AirplaneFlight, TheRotationIsTheEulerRotationOfPitchBankAndHeading) {
    Airplane& a = Make(vector3d(-30000, 50000, 3000));
    a.m_body->linearVelocity = ph::Vec2(0.0f, -40.0f);
    const auto same = [&](int frame) {
        quarra::quaternion expected;
        expected.fromEulerRadians(a.m_bodyTilt[0], a.m_bodyTilt[1], a.m_body->GetAngle());
        const quarra::quaternion& got = a.sceneNode->getRotation();
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << "frame " << frame;
    };
    const struct {
        float pitch, turn;
        int frames;
    } legs[] = {{-0.5f, 0.0f, 40}, {0.0f, 0.0f, 20}, {0.0f, 1.0f, 60}, {0.4f, 1.0f, 30}, {0.0f, 0.0f, 10}};
    int frame = 0;
    for (const auto& leg : legs)
        for (int i = 0; i < leg.frames; ++i) {
            Frame(a, 1.0f, leg.pitch, leg.turn);
            same(frame++);
        }
    a.m_bodyTilt[0] = 0.0f;
    Frame(a, 1.0f);
    same(frame++);
    EXPECT_TRUE(a.isAirborne()) << "flew throughout";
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

// One flight step of an airplane 20 m up over the runway (or the lake), its ground parts found
// by a first step, with the thrust and speed set as the drive step would leave them: the force
// on the body is the step's drive less its drag.
class AirplaneStep : public AirplaneFlight {
protected:
    Airplane& Aloft(const vector3d& at, int32_t metaType = 0) {
        Airplane& a = Make(at);
        a.metaTypeIndex = metaType;
        a.Simulate(kStep);
        return a;
    }
    static ph::Vec2 Step(Airplane& a, float speed, const ph::Vec2& velocity = ph::Vec2(0.0f, 0.0f)) {
        a.m_body->force = ph::Vec2(0.0f, 0.0f);
        a.m_body->linearVelocity = velocity;
        a.m_appliedBrake = 8000.0f;
        a.m_accelerate = 1.0f;
        a.m_coasting = false;
        a.m_speed = speed;
        a.Simulate(kStep);
        return a.m_body->force;
    }
};

// A chasing airplane cruises by where the player's vehicle is along its nose: 1.8 times its
// cap with the player 15 m or more ahead, 0.2 times behind, less 70 % of its turn input; the
// engine pulls only below that speed (the cap here 60 m/s, the airplane at 40).
TEST_F(AirplaneStep, AChaserCruisesByWhereThePlayersVehicleIs) {
    Airplane& followed = Make(vector3d(-30000, 0, 2000));
    Character player(false);
    player.m_currentVehicle = &followed;
    SetPlayerObject(&player);
    const struct {
        const char* what;
        bool chasing;
        float aheadY;   // the followed vehicle's place along y (the nose points to -y)
        float turn;
        bool pulls;
    } rows[] = {
        {"not chasing", false, 3000, 0.0f, true},
        {"the player ahead", true, -3000, 0.0f, true},
        {"the player behind", true, 3000, 0.0f, false},
        {"the player ahead, turning hard", true, -3000, 1.0f, false},
        {"the player ahead, turning a little", true, -3000, 0.2f, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Airplane& a = Aloft(vector3d(-30000, 50000, 2000));
        followed.SetPosition(vector3d(-30000, 50000 + row.aheadY, 2000));
        if (row.chasing) a.m_driveFlags |= Vehicle::kDriveActivated;
        a.setSteering(false, row.turn);
        const ph::Vec2 force = Step(a, 40.0f);
        if (row.pulls)
            EXPECT_NEAR(force.y, -8000.0f, 1.0f) << "the engine pulls along the nose";
        else
            EXPECT_EQ(force.y, 0.0f) << "at its cruise speed already";
    }
    player.m_currentVehicle = nullptr;
    SetPlayerObject(nullptr);
}

// A jet sinking into the lake: 1.5 m down it is in the water, its cruise speed gone and five
// times its drag against it; a propeller plane at the same place, and the jet above the
// surface, keep flying.
TEST_F(AirplaneStep, AJetInTheLakeLosesItsThrust) {
    const struct {
        const char* what;
        int32_t metaType;
        float z;
        bool inWater;
    } rows[] = {
        {"jet 2 m down", Airplane::kJetMetaType, -200.0f, true},
        {"propeller 2 m down", 0, -200.0f, false},
        {"jet above the surface", Airplane::kJetMetaType, 50.0f, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Airplane& a = Aloft(vector3d(30000, 0, row.z), row.metaType);
        const ph::Vec2 force = Step(a, 10.0f, ph::Vec2(0.0f, -10.0f));
        EXPECT_EQ(a.m_inWater, row.inWater);
        if (row.inWater)
            EXPECT_NEAR(force.y, 5.0f * a.m_dragForce, 1.0f) << "no pull, five times the drag";
        else
            EXPECT_NEAR(force.y, -8000.0f, 1.0f) << "the engine pulls, no water drag";
    }
}

// A blocking contact stops the airplane dead when it drives or moves into the contact's
// normal; otherwise the engine pulls. Either way the contact is used up.
TEST_F(AirplaneStep, ABlockingContactStopsItDead) {
    const struct {
        const char* what;
        quarra::vector2d normal;
        ph::Vec2 velocity;
        bool stops;
    } rows[] = {
        {"a wall ahead of the nose", {0, 1}, {0.0f, -10.0f}, true},
        {"a wall it backs into", {0, -1}, {0.0f, 5.0f}, true},
        {"a wall behind it, moving away", {0, -1}, {0.0f, -10.0f}, false},
        {"a wall to the side it slides into", {1, 0}, {-3.0f, -10.0f}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Airplane& a = Aloft(vector3d(-30000, 50000, 2000));
        PhysicAttributes* attrs = a.physicAttributes;
        ASSERT_NE(attrs, nullptr);
        attrs->contact = true;
        attrs->contactRecord.normals[0] = row.normal;
        attrs->contactRecord.normals[1] = quarra::vector2d(0, 0);
        a.m_body->angularVelocity = 0.5f;
        for (int32_t i = 0; i < 4; ++i) a.m_wheels[i].m_verticalSpeed = 30.0f;
        const ph::Vec2 force = Step(a, row.velocity.Length(), row.velocity);
        EXPECT_FALSE(attrs->contact);
        if (row.stops) {
            EXPECT_EQ(a.m_body->linearVelocity.Length(), 0.0f);
            EXPECT_EQ(a.m_body->force.Length(), 0.0f);
        } else {
            EXPECT_EQ(a.m_body->linearVelocity.y, -10.0f);
            EXPECT_NEAR(force.y, -8000.0f, 1.0f);
        }
    }
}

// Two diagonal wheel points above their ground and the other two below (or one side's two
// above, the other's below): the guard holds the rocking points' heights for the step.
TEST_F(AirplaneStep, TheRockingGuardHoldsTheRockingPoints) {
    const struct {
        const char* what;
        float depths[4];   // front left, front right, back left, back right
        bool held[4];
    } rows[] = {
        {"diagonal", {-5, 5, 5, -5}, {true, true, true, true}},
        {"the other diagonal", {5, -5, -5, 5}, {true, true, true, true}},
        {"left side up", {-5, 5, -5, 5}, {false, true, false, true}},
        {"right side up", {5, -5, 5, -5}, {true, false, true, false}},
        {"level", {5, 5, 5, 5}, {false, false, false, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Airplane& a = Aloft(vector3d(-30000, 50000, 2000));
        // Banked 45 degrees: the points may sink (at level attitude both limits are 0).
        quarra::quaternion banked;
        banked.fromEulerRadians(0.0f, 0.785f, 0.0f);
        a.sceneNode->setRotation(banked);
        for (int32_t i = 0; i < 4; ++i) {
            a.m_wheels[i].m_depth = row.depths[i];
            a.m_wheels[i].m_verticalSpeed = -100.0f;
        }
        Step(a, 30.0f, ph::Vec2(0.0f, -30.0f));
        for (int32_t i = 0; i < 4; ++i) {
            if (row.held[i])
                EXPECT_EQ(a.m_wheels[i].m_verticalSpeed, 0.0f) << i;
            else
                EXPECT_NE(a.m_wheels[i].m_verticalSpeed, 0.0f) << i;
        }
    }
}

// Under a low roof (an awning 2 m over the street, reached by the street's links) the wheel
// points are pressed down until the airplane's box fits under it.
TEST_F(AirplaneStep, ALowRoofPressesTheWheelPointsDown) {
    levelfile::Level level;
    leveltest::Builder b(level);
    b.Sector();
    const auto street = b.Square(levelfile::kRoad, 0, 0, 2000, 2000, 0);
    const auto awning =
        b.Square(levelfile::kBuildingBase, 0, 0, 2000, 2000, 200, levelfile::MakeState(levelfile::kNoGroundLookup));
    for (uint32_t id : {street.first, street.second})
        const_cast<levelfile::Triangle&>(*level.Find(id)).links = {awning.first, awning.second};
    level.kd.assign(1, levelfile::KdNode{});
    level.kd[0].ids = {street.first, street.second};
    levelfile::FindNeighbours(level);
    ASSERT_TRUE(leveltest::Read(mgr_, level));
    Airplane& a = Make(vector3d(1000, 1000, 0));
    a.Simulate(kStep);
    const quarra::box3d box = a.GetBoundingBox();
    const float boxHeight = box.MaxEdge.Z - box.MinEdge.Z;
    ASSERT_LT(200.0f, boxHeight) << "the box reaches above the awning";
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(a.physicAttributes->parts[i + 1].specialHeight, 200.0f) << i;
        EXPECT_NEAR(a.m_wheels[i].m_worldPos.Z, 200.0f - boxHeight, 1e-3f) << i;
    }
}
