// The motorbike's own steps as tables of cases: the brake while sliding sideways, the rider's
// pose and the resets of a stopping bike, the grip of a brake turn, the lean and its shrink at
// low speed, the kick of a push, and the riding tutorial.
#include "Game/Varkon/Vehicle/Motorbike.h"

#include "Core/StandInCalls.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/VehicleTypeRecords.h"
#include "IO/Audio/SoundManager.h"

#include "physics/Body.h"
#include "physics/World.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using quarra::vector3d;

namespace {

// A bike without a scene node: it faces -y and its side axis is +x. The rider is the player
// unless asked otherwise.
struct TestBike {
    explicit TestBike(bool playerRides = true) : bike(false) {
        bike.SetSeatCount(1);
        bike.m_seats[0].occupant = &rider;
        rider.setVehicle(&bike);
        if (playerRides) SetPlayerObject(&rider);
        bike.m_braking = 1000.0f;
        bike.m_brakeForce = 1.0f;
        bike.m_brakePower = 300.0f;
        bike.m_maxSpeed = 30.0f;
        bike.m_tireGrip = 1.2f;
        bike.m_tireGripBrakingFactor = 0.5f;
        bike.m_snapToWater = false;
    }
    ~TestBike() {
        bike.m_seats[0].occupant = nullptr;
        rider.setVehicle(nullptr);
        if (GetPlayerObject() == &rider) SetPlayerObject(nullptr);
    }
    Character rider{false};
    Moto bike;
};

} // namespace

TEST(Moto, IsAVehicleOfTwoWheelsUnderItsOwnName) {
    Moto bike(false);
    EXPECT_EQ(bike.GetTypeRecord(), &kMotoTypeRecord);
    EXPECT_EQ(AsMoto(&bike), &bike);
    EXPECT_EQ(bike.m_wheelCount, 2);
    EXPECT_STREQ(bike.GetExplodeAnimFile(), "./anim_bike_explode.bdae");
}

// The player's brake while skidding: no force once the velocity points more than about 26
// degrees off the heading; a standing bike is not sliding (its direction would be NaN).
TEST(Moto, ThePlayersBrakeLetsGoWhileSlidingSideways) {
    const struct {
        const char* what;
        bool player;
        float skid;
        float cosine;   // of the velocity's angle to the heading
        float speed;
        float applied;
    } cases[] = {
        {"unit dot 0.89", true, 0.5f, 0.89f, 8.0f, 0.0f},
        {"unit dot 0.91", true, 0.5f, 0.91f, 8.0f, -1000.0f},
        {"straight on", true, 0.5f, 1.0f, 8.0f, -1000.0f},
        {"no skid", true, 0.0f, 0.5f, 8.0f, -1000.0f},
        {"standing", true, 0.5f, 1.0f, 0.0f, -1000.0f},
        {"another rider", false, 0.5f, 0.5f, 8.0f, -1000.0f},
    };
    for (const auto& c : cases) {
        TestBike t(c.player);
        t.bike.m_motionState = 1;
        t.bike.m_skid = c.skid;
        const float sine = std::sqrt(1.0f - c.cosine * c.cosine);
        t.bike.m_velocity = vector3d(sine * c.speed, -c.cosine * c.speed, 0.0f);
        t.bike.UpdateBrake(0.016f);
        EXPECT_EQ(t.bike.m_appliedBrake, c.applied) << c.what;
        EXPECT_GE(t.bike.m_brakeRamp, 80.0f) << c.what;
    }
}

// Braking without moving forward: a non-player bike is reset unless it rolls freely; the player
// holds a posed or parked bike and brakes an unposed one with the brake power.
TEST(Moto, ABikeThatStopsMovingForwardResetsOrCoasts) {
    const struct {
        const char* what;
        bool player;
        uint8_t freeTumble;
        bool posed;
        bool posedAfter, coasting;
        float applied;
    } cases[] = {
        {"non-player", false, 0, true, false, false, 0.0f},
        {"non-player rolling freely", false, 1, true, true, true, 0.0f},
        {"player posed", true, 0, true, true, true, 0.0f},
        {"player not posed", true, 0, false, false, false, -300.0f},
    };
    for (const auto& c : cases) {
        TestBike t(c.player);
        t.bike.m_motionState = 0;
        t.bike.m_freeTumble = c.freeTumble;
        t.bike.m_riderPosed = c.posed;
        t.bike.UpdateBrake(0.016f);
        EXPECT_EQ(t.bike.m_riderPosed, c.posedAfter) << c.what;
        EXPECT_EQ(t.bike.m_coasting, c.coasting) << c.what;
        EXPECT_EQ(t.bike.m_appliedBrake, c.applied) << c.what;
        EXPECT_EQ((t.bike.m_driveFlags & Vehicle::kDriveBrake) != 0, !c.player) << c.what;
    }
}

// Idle: a coasting bike at walking pace is reset and its rider unposed, unless it tumbles
// freely or runs a burnout.
TEST(Moto, ACoastingBikeAtRestUnposesItsRider) {
    const struct {
        const char* what;
        float speed;
        bool coasting, burnout;
        uint8_t freeTumble;
        bool posedAfter;
    } cases[] = {
        {"coasting at 0.5", 0.5f, true, false, 0, false},
        {"coasting at 0.6", 0.6f, true, false, 0, true},
        {"not coasting", 0.0f, false, false, 0, true},
        {"burnout", 0.0f, true, true, 0, true},
        {"rolling freely", 0.0f, true, false, 1, true},
    };
    for (const auto& c : cases) {
        TestBike t;
        t.bike.m_speed = c.speed;
        t.bike.m_coasting = c.coasting;
        t.bike.m_burnout = c.burnout;
        t.bike.m_freeTumble = c.freeTumble;
        t.bike.m_riderPosed = true;
        t.bike.UpdateIdle(0.016f);
        EXPECT_EQ(t.bike.m_riderPosed, c.posedAfter) << c.what;
    }
    // A reset unposes the rider.
    TestBike t;
    t.bike.m_riderPosed = true;
    t.bike.Reset();
    EXPECT_FALSE(t.bike.m_riderPosed);
}

// The first drive step with a rider poses it, a rider busy with a target included; a burnout
// or an empty saddle does not.
TEST(Moto, TheFirstDriveStepPosesTheRider) {
    const struct {
        const char* what;
        bool seated, target, burnout;
        bool posed;
    } cases[] = {
        {"rider", true, false, false, true},
        {"rider with a target", true, true, false, true},
        {"burnout", true, false, true, false},
        {"nobody", false, false, false, false},
    };
    for (const auto& c : cases) {
        TestBike t;
        Character other(false);
        if (c.target) t.rider.m_target = &other;
        if (!c.seated) t.bike.m_seats[0].occupant = nullptr;
        t.bike.m_burnout = c.burnout;
        t.bike.UpdateDrive(0.016f);
        EXPECT_EQ(t.bike.m_riderPosed, c.posed) << c.what;
        t.rider.m_target = nullptr;
    }
}

// The grip: the brake-turn factor for the player only, the tweak values while overridden.
TEST(Moto, TheBrakeTurnLowersThePlayersGrip) {
    const struct {
        const char* what;
        bool player, override_;
        bool handbrake;
        float steer;
        float grip;
    } cases[] = {
        {"player riding", true, false, false, 1.0f, 1.2f},
        {"player's brake turn", true, false, true, 1.0f, 0.6f},
        {"brake without a turn", true, false, true, 0.25f, 1.2f},
        {"another rider's brake turn", false, false, true, 1.0f, 1.2f},
        {"tweaked brake turn", true, true, true, 1.0f, 1.5f * 0.2f},
        {"tweaks for another rider", false, true, true, 1.0f, 1.2f},
    };
    for (const auto& c : cases) {
        Moto::s_tweaks = Moto::Tweaks();
        Moto::s_tweaks.overrideSpecs = c.override_;
        Moto::s_tweaks.tireGrip = 1.5f;
        Moto::s_tweaks.tireGripBrakingFactor = 0.2f;
        TestBike t(c.player);
        if (c.handbrake) t.bike.m_driveFlags |= Vehicle::kDriveBrake;
        t.bike.m_steerAmount = c.steer;
        t.bike.Simulate(0.01f);
        EXPECT_FLOAT_EQ(t.bike.GetTireGrip(), c.grip) << c.what;
        EXPECT_EQ(t.bike.m_stepTime, 0.01f) << c.what;
    }
    Moto::s_tweaks = Moto::Tweaks();
    // The brake turn's grip lasts half a second after the turn.
    TestBike t;
    t.bike.m_driveFlags |= Vehicle::kDriveBrake;
    t.bike.m_steerAmount = 1.0f;
    t.bike.Simulate(0.01f);
    t.bike.m_driveFlags = 0;
    for (int i = 0; i < 49; ++i) t.bike.Simulate(0.01f);
    EXPECT_LT(t.bike.GetTireGrip(), 1.2f) << "0.49 s after";
    t.bike.Simulate(0.02f);
    EXPECT_FLOAT_EQ(t.bike.GetTireGrip(), 1.2f) << "0.51 s after";
    EXPECT_EQ(t.bike.m_brakeTurnTime, 0.0f);
}

// One lean step, by hand: rate 0.75 r + 0.25 (1 - r) with r = speed / 30, the target of the
// shaped steering (or of a sideways slide), and the shrink by sqrt(speed / 10) below 10 m/s.
TEST(Moto, TheLeanFollowsTheTurnAndShrinksAtLowSpeed) {
    const struct {
        const char* what;
        bool player;
        float speed;
        vector3d velocity;
        float shapedSteer;
        int32_t steerRight;
        float leanBefore;
        float appliedBrake;
        bool posed, burnout;
        float lean;
    } cases[] = {
        // rate 0.75, target 1: 0.01 / 0.75.
        {"left turn at 30", true, 30.0f, {0, -30, 0}, 0.5f, 0, 0.0f, 0.0f, true, false, 0.0133333f},
        {"right turn at 30", true, 30.0f, {0, -30, 0}, 0.5f, 1, 0.0f, 0.0f, true, false, -0.0133333f},
        // rate 0.41667: 0.024, unshrunk at 10 m/s.
        {"left turn at 10", true, 10.0f, {0, -10, 0}, 0.5f, 0, 0.0f, 0.0f, true, false, 0.024f},
        // rate 0.29167: 0.034286, halved by sqrt(2.5 / 10).
        {"left turn at 2.5", true, 2.5f, {0, -2.5f, 0}, 0.5f, 0, 0.0f, 0.0f, true, false, 0.0171429f},
        {"standstill", true, 0.0f, {0, -0.05f, 0}, 0.5f, 0, 0.8f, 0.0f, true, false, 0.0f},
        {"no velocity", true, 0.0f, {0, 0, 0}, 0.5f, 0, 0.8f, 0.0f, true, false, 0.0f},
        {"braking unposed", true, 30.0f, {0, -30, 0}, 0.5f, 0, 0.8f, -100.0f, false, false, 0.0f},
        {"braking posed", true, 30.0f, {0, -30, 0}, 0.5f, 0, 0.0f, -100.0f, true, false, 0.0133333f},
        {"burnout", true, 30.0f, {0, -30, 0}, 0.5f, 0, 0.8f, 0.0f, true, true, 0.0f},
        // A sideways slide to +x: target 1.5, lean limited to 1.
        {"sliding sideways", true, 30.0f, {30, 0, 0}, 0.0f, 0, 0.999f, 0.0f, true, false, 1.0f},
        // Held at full lean with the target back at 0.5: the player's rate is quartered.
        {"player leaving full lean", true, 30.0f, {0, -30, 0}, 0.25f, 0, 1.0f, 0.0f, true, false, 0.9733333f},
        {"rider leaving full lean", false, 30.0f, {0, -30, 0}, 0.25f, 0, 1.0f, 0.0f, true, false, 0.9933333f},
        // Another rider's target scales with speed / top speed: half of 1 at 15 m/s, rate 0.5.
        {"rider at half speed", false, 15.0f, {0, -15, 0}, 0.5f, 0, 0.0f, 0.0f, true, false, 0.01f},
    };
    for (const auto& c : cases) {
        TestBike t(c.player);
        t.bike.m_speed = c.speed;
        t.bike.m_velocity = c.velocity;
        t.bike.m_shapedSteer = c.shapedSteer;
        t.bike.m_steerRight = c.steerRight;
        t.bike.m_bodyTilt[1] = c.leanBefore;
        t.bike.m_appliedBrake = c.appliedBrake;
        t.bike.m_riderPosed = c.posed;
        t.bike.m_burnout = c.burnout;
        t.bike.m_stepTime = 0.01f;
        t.bike.updateLean();
        EXPECT_NEAR(t.bike.m_bodyTilt[1], c.lean, 1e-5f) << c.what;
    }
}

// A push kicks the wheels by its forward part only, each kick within 0 to 500.
TEST(Moto, APushKicksOneWheelByItsForwardPart) {
    const struct {
        vector3d impulse;
        float front, back;
    } cases[] = {
        {{0, -10, 0}, 0.0f, 150.0f},   // forward
        {{0, 10, 0}, 150.0f, 0.0f},    // backward
        {{0, -100, 0}, 0.0f, 500.0f},  // limited
        {{50, 0, 40}, 0.0f, 0.0f},     // sideways and up
    };
    for (const auto& c : cases) {
        Moto bike(false);
        bike.m_wheels[0].m_contact = bike.m_wheels[1].m_contact = true;
        bike.ApplyImpulseAt(c.impulse, 30.0f);
        EXPECT_EQ(bike.m_wheels[0].m_verticalSpeed, c.front);
        EXPECT_EQ(bike.m_wheels[1].m_verticalSpeed, c.back);
        EXPECT_FALSE(bike.m_wheels[0].m_contact);
        EXPECT_FALSE(bike.m_wheels[1].m_contact);
    }
}

// The riding tutorial: on the first engine start with the player riding, never during a
// cinematic, never without the story's tutorials, never twice.
TEST(Moto, TheRidingTutorialShowsOnceOnThePlayersFirstStart) {
    auto tutorials = [] {
        const std::vector<std::string> calls = TakeStandInCalls();
        return std::count(calls.begin(), calls.end(), "menu tutorial 12594 12595 0");
    };
    const struct {
        const char* what;
        bool player, cinematic;
        uint32_t storyWord;
        bool shown;
    } cases[] = {
        {"player", true, false, 1, true},
        {"another rider", false, false, 1, false},
        {"during a cinematic", true, true, 1, false},
        {"story word bit 0 clear", true, false, 2, false},
    };
    for (const auto& c : cases) {
        Moto::s_tutorialShown = false;
        StoryManager::GetInstance()->tutorialsEnabled = c.storyWord;
        ScriptManager::GetInstance()->SetCinematicPlaying(c.cinematic);
        TestBike t(c.player);
        TakeStandInCalls();
        t.bike.StartEngine();
        EXPECT_EQ(tutorials(), c.shown ? 1 : 0) << c.what;
        EXPECT_EQ(Moto::s_tutorialShown, c.shown) << c.what;
        ScriptManager::GetInstance()->SetCinematicPlaying(false);
    }
    StoryManager::GetInstance()->tutorialsEnabled = 1;
    // Once per run: a second bike's start shows nothing.
    Moto::s_tutorialShown = false;
    {
        TestBike t;
        t.bike.StartEngine();
    }
    TakeStandInCalls();
    TestBike second;
    second.bike.StartEngine();
    EXPECT_EQ(tutorials(), 0);
}

// The load moving between the wheels after a step, by hand: the front spring gains
// travel x 25 a / 2744 / 3 with a the velocity change along the steer matrix's first row, the
// back the same lost, each within the travel limits.
TEST(Moto, TheLoadMovesBetweenTheWheelsAsComputedByHand) {
    const struct {
        const char* what;
        float a;
        bool tweaked;
        float front, back;
    } cases[] = {
        {"steady", 0.0f, false, 0.0f, 0.0f},
        {"a = 2", 2.0f, false, 0.1214772f, -0.1214772f},
        {"a = -2", -2.0f, false, -0.1214772f, 0.1214772f},
        {"limited", 1000.0f, false, 10.0f, -10.0f},
        // The player's tweaked springs: 30 of travel, limits 20 over and 10 under.
        {"tweaked a = 2", 2.0f, true, 0.1822157f, -0.1822157f},
        {"tweaked limited", -1000.0f, true, -10.0f, 20.0f},
    };
    for (const auto& c : cases) {
        Moto::s_tweaks = Moto::Tweaks();
        Moto::s_tweaks.overrideSpecs = c.tweaked;
        Moto::s_tweaks.springLengthOver = 20.0f;
        Moto::s_tweaks.springLengthUnder = 10.0f;
        Moto::s_tweaks.mass = 350.0f;
        TestBike t;
        t.bike.m_mass = 200;
        t.bike.m_springLengthOver = t.bike.m_springLengthUnder = 10.0f;
        t.bike.m_weightTransfer = 1.0f;
        t.bike.m_steerMatrix[0] = 1.0f;
        t.bike.m_velocity = vector3d(c.a, 0.0f, 0.0f);
        t.bike.transferLoad();
        EXPECT_NEAR(t.bike.m_wheels[Moto::kFront].m_springOffset, c.front, 1e-5f) << c.what;
        EXPECT_NEAR(t.bike.m_wheels[Moto::kBack].m_springOffset, c.back, 1e-5f) << c.what;
    }
    Moto::s_tweaks = Moto::Tweaks();
}

// The pitch over the suspension: the angle between the wheel line and the sprung line, positive
// with the front up, at most 0.9 rad either way.
TEST(Moto, TheBodyPitchesOverTheSuspensionWithinALimit) {
    const struct {
        float front, back;   // spring displacements, the wheels 200 apart
        float pitch;
    } cases[] = {
        {10.0f, -10.0f, 0.0996687f}, {-10.0f, 10.0f, -0.0996687f}, {5.0f, 5.0f, 0.0f},
        {100.0f, -100.0f, 0.7853982f}, {200.0f, -200.0f, 0.9f},    {-200.0f, 200.0f, -0.9f},
    };
    for (const auto& c : cases) {
        Moto bike(false);
        bike.m_wheels[Moto::kFront].m_worldPos = vector3d(0, -100, 0);
        bike.m_wheels[Moto::kBack].m_worldPos = vector3d(0, 100, 0);
        bike.m_wheels[Moto::kFront].m_springOffset = c.front;
        bike.m_wheels[Moto::kBack].m_springOffset = c.back;
        bike.m_bodyTilt[1] = 0.5f;
        bike.tiltBody(vector3d(0, 0, 1));
        EXPECT_NEAR(bike.m_bodyTilt[0], c.pitch, 1e-5f) << c.front << " " << c.back;
        EXPECT_EQ(bike.m_bodyTilt[1], 0.5f) << "the lean is kept";
    }
}

// The steering of a bike lifted off one wheel: with m_lodDistanceA at 0.5 it is unchanged up to
// a lift ratio of 0.5 and halved at 1 (the wheel line upright); the shaped amount follows the
// power curve, and the angle falls off with speed.
TEST(Moto, ALiftedBikeSteersLess) {
    const struct {
        float lift;
        float amount;   // after the cut
    } cases[] = {{0.0f, 1.0f}, {0.3f, 1.0f}, {0.5f, 1.0f}, {0.75f, 0.75f}, {1.0f, 0.5f}, {2.0f, 0.0f}};
    for (const auto& c : cases) {
        TestBike t;
        t.bike.m_maxSteerAngle = 40.0f;
        t.bike.m_steerRight = 1;
        t.bike.m_steerAmount = 1.0f;
        t.bike.m_lodDistanceA = 0.5f;
        t.bike.m_liftGroundRatio = c.lift;
        t.bike.updateSteering();
        EXPECT_FLOAT_EQ(t.bike.m_steerAmount, c.amount) << c.lift;
        const float shaped = c.amount == 0.0f ? 0.0f : std::pow(c.amount, 1.6180340051651f);
        EXPECT_NEAR(t.bike.m_shapedSteer, shaped, 1e-6f) << c.lift;
        EXPECT_NEAR(t.bike.m_steerAngle, -40.0f * 3.14159265f / 180.0f * shaped, 1e-6f) << c.lift;
    }
    // Nobody riding: no cut and no angle.
    Moto bike(false);
    bike.m_steerAmount = 1.0f;
    bike.m_liftGroundRatio = 1.0f;
    bike.m_lodDistanceA = 0.5f;
    bike.updateSteering();
    EXPECT_EQ(bike.m_steerAmount, 1.0f);
    EXPECT_EQ(bike.m_steerAngle, 0.0f);
}

// The bike's nodes by name: the two wheels, the morpher as root, the body node; the wheel base
// from the wheel nodes' positions.
TEST(Moto, FindsItsPartNodesAndWheelBase) {
    Moto bike(false);
    auto make = [](const char* name, const vector3d& at) {
        quarra::RefPtr<quarra::ISceneNode> n(new quarra::CEmptySceneNode(0));
        n->setName(name);
        n->setPosition(at);
        return n;
    };
    quarra::RefPtr<quarra::ISceneNode> root = make("bike", {});
    quarra::RefPtr<quarra::ISceneNode> morpher = make("car_body-mesh-morpher", {});
    quarra::RefPtr<quarra::ISceneNode> body = make("car_body-node", {});
    quarra::RefPtr<quarra::ISceneNode> front = make("wheel_front-node", {0, -70, 30});
    quarra::RefPtr<quarra::ISceneNode> back = make("wheel_back-node", {2, 80, 30});
    root->addChild(morpher.get());
    morpher->addChild(body.get());
    body->addChild(front.get());
    body->addChild(back.get());
    bike.sceneNode = root;
    bike.FindPartNodes();
    EXPECT_EQ(bike.m_wheels[Moto::kFront].m_node, front.get());
    EXPECT_EQ(bike.m_wheels[Moto::kBack].m_node, back.get());
    EXPECT_EQ(bike.m_rootNode, morpher.get());
    EXPECT_EQ(bike.GetBodyMeshNode(), morpher.get());
    EXPECT_EQ(bike.m_bikeBodyNode, body.get());
    bike.ComputeWheelBase();
    EXPECT_EQ(bike.m_wheels[Moto::kFront].m_localPos, vector3d(0, -70, 0));
    EXPECT_EQ(bike.m_wheels[Moto::kBack].m_localPos, vector3d(2, 80, 0));
    EXPECT_EQ(bike.m_wheelCentre, vector3d(1, 5, 0));
    bike.sceneNode = nullptr;
}

// The bike's sounds with the player aboard: the brake loop on the handbrake slide of either
// wheel, the landing once, the start burn of metatype 292 once when it moves forward.
TEST(Moto, BrakeLandingAndStartBurnSoundsPlayOnce) {
    const struct {
        const char* what;
        int32_t metaType;
        bool frontOnly;
        std::vector<std::string> sounds;
    } cases[] = {
        {"front wheel slides", 10, true, {"brake_long", "env_bike_impact_small"}},
        {"back wheel slides", 10, false, {"brake_long", "env_bike_impact_small"}},
        {"start burn", Moto::kStartBurnMetaType, false, {"brake_long", "env_bike_start_burn", "env_bike_impact_small"}},
    };
    SoundManager* sound = SoundManager::GetInstance();
    for (const auto& c : cases) {
        sound->ResetEmitters();
        TestBike t;
        t.bike.metaTypeIndex = c.metaType;
        t.bike.m_driveFlags |= Vehicle::kDriveEngineOn | Vehicle::kDriveBrake;
        t.bike.m_motionState = 1;
        t.bike.m_tankStartRequest = true;
        t.bike.m_wheels[c.frontOnly ? Moto::kFront : Moto::kBack].m_contact = true;
        TakeStandInCalls();
        for (int frame = 0; frame < 3; ++frame) t.bike.PlayContactSounds(16.0f);
        EXPECT_TRUE(sound->isEmitterPlaying(t.bike.m_engineSound2)) << c.what;
        // Airborne, then down again: one landing.
        t.bike.m_driveFlags &= ~uint32_t(Vehicle::kDriveBrake);
        t.bike.m_wheels[0].m_contact = t.bike.m_wheels[1].m_contact = false;
        t.bike.PlayContactSounds(16.0f);
        EXPECT_FALSE(sound->isEmitterPlaying(t.bike.m_engineSound2)) << c.what;
        t.bike.m_wheels[0].m_contact = t.bike.m_wheels[1].m_contact = true;
        for (int frame = 0; frame < 3; ++frame) t.bike.PlayContactSounds(16.0f);
        std::vector<std::string> sounds;
        for (const std::string& call : TakeStandInCalls())
            if (call.rfind("sound play ", 0) == 0) sounds.push_back(call.substr(11, call.find(' ', 11) - 11));
        EXPECT_EQ(sounds, c.sounds) << c.what;
        EXPECT_EQ(t.bike.m_tankStartRequest, c.metaType != Moto::kStartBurnMetaType) << c.what;
    }
}

// The wheels' spin of one 16.67 ms frame at 5 m/s: 0.2 rad, the front wheel's negative while
// moving forward and positive backward; the speed sums grow by |v|^2.
TEST(Moto, TheWheelsSpinWithTheSpeedAtThem) {
    const struct {
        int32_t motionState;
        float spin;
    } cases[] = {{1, -0.2f}, {3, 0.2f}};
    for (const auto& c : cases) {
        ph::phWorld world(ph::Vec2(0.0f, 0.0f), false);
        ph::BodyDef def;
        def.type = ph::kDynamicBody;
        def.linearVelocity = ph::Vec2(0.0f, -5.0f);
        TestBike t;
        t.bike.m_body = world.CreateBody(&def);
        t.bike.m_motionState = c.motionState;
        t.bike.m_velocity = vector3d(0.0f, -5.0f, 0.0f);
        t.bike.UpdateKindEffects(16.666666f);
        EXPECT_NEAR(t.bike.m_spinAngle, c.spin, 1e-5f);
        EXPECT_FLOAT_EQ(t.bike.m_speedSquareSum, 25.0f);
        EXPECT_FLOAT_EQ(t.bike.m_speedGainSum, 25.0f);
        world.DestroyBody(t.bike.m_body);
        t.bike.m_body = nullptr;
    }
}

// A reset puts the body where the scene node stands, facing its heading, and computes the
// wheel base again.
TEST(Moto, AResetPutsTheBodyWhereTheNodeStands) {
    ph::phWorld world(ph::Vec2(0.0f, 0.0f), false);
    ph::BodyDef def;
    def.type = ph::kDynamicBody;
    Moto bike(false);
    bike.flags |= LevelObject::kFlagActive;
    bike.m_body = world.CreateBody(&def);
    quarra::RefPtr<quarra::ISceneNode> root(new quarra::CEmptySceneNode(0));
    quarra::RefPtr<quarra::ISceneNode> front(new quarra::CEmptySceneNode(1));
    front->setPosition(vector3d(0, -70, 30));
    root->addChild(front.get());
    bike.m_wheels[Moto::kFront].m_node = front.get();
    root->setPosition(vector3d(300, -400, 50));
    quarra::quaternion q;
    q.fromEulerRadians(0.0f, 0.0f, 0.5f);
    root->setRotation(q);
    root->updateAbsoluteTransformation(1);
    bike.sceneNode = root;
    bike.m_settleTimer = 0.0f;
    bike.ResetBodyPosition();
    EXPECT_NEAR(bike.m_body->GetPosition().x, 3.0f, 1e-5f);
    EXPECT_NEAR(bike.m_body->GetPosition().y, -4.0f, 1e-5f);
    EXPECT_NEAR(bike.m_body->GetAngle(), 0.5f, 1e-4f);
    EXPECT_EQ(bike.m_wheels[Moto::kFront].m_localPos, vector3d(0, -70, 0));
    EXPECT_EQ(bike.m_settleTimer, 1000.0f);
    world.DestroyBody(bike.m_body);
    bike.m_body = nullptr;
    bike.m_wheels[Moto::kFront].m_node = nullptr;
    bike.sceneNode = nullptr;
}
