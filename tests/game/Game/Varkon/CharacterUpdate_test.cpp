// The orders a character's frame carries out: the sprint's stamina on the game clock, turning
// towards a point a step a frame, looking at a point, the shooting seat test, and raising the
// node under a parent.
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"

#include "GameClockKit.h"

#include "../Vehicles/VehicleKit.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using quarra::vector3d;

class Runner : public Character {
public:
    Runner() : Character(false) {}
    int32_t rageTimeLeft() const override { return rage; }
    int32_t rage = 0;
};

class CharacterUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        c_.sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
        c_.sceneNode->updateAbsoluteTransformation(0);
    }
    void TearDown() override {
        SetPlayerObject(nullptr);
        c_.m_currentVehicle = nullptr;
        c_.sceneNode = nullptr;
    }
    // Sprinting since `start` with that much stamina.
    void Sprint(uint32_t start, float stamina) {
        c_.m_isSprinting = true;
        c_.m_sprintStart = start;
        c_.m_sprintStop = 0;
        c_.m_sprintStamina = stamina;
        c_.m_sprintExhausted = false;
    }
    gameclock::ScopedClock clock_{10000};
    Runner c_;
};

TEST_F(CharacterUpdate, SprintBooksItsStaminaRecoversAndExhausts) {
    // 5000 ms of sprint spend the whole stamina; 2500 ms of rest give it all back.
    ASSERT_EQ(c_.m_sprintDuration, 5000u);
    ASSERT_EQ(c_.m_sprintRecovery, 2500u);

    // Stopping books what the sprint used.
    Sprint(clock_.now - 1000, 1.0f);
    c_.stopSprint();
    EXPECT_FALSE(c_.m_isSprinting);
    EXPECT_NEAR(c_.m_sprintStamina, 0.8f, 1e-5f);
    EXPECT_EQ(c_.m_sprintStop, clock_.now);
    c_.stopSprint();
    EXPECT_NEAR(c_.m_sprintStamina, 0.8f, 1e-5f) << "only while sprinting";

    // Recovery: the stored stamina stays until stamina + rest / recovery reaches 1.
    struct Rest {
        uint32_t after;
        float stamina;
    };
    for (const Rest& r : {Rest{499, 0.8f}, Rest{500, 1.0f}}) {
        SCOPED_TRACE(r.after);
        c_.m_sprintStamina = 0.8f;
        c_.m_sprintExhausted = true;
        c_.m_sprintStop = 20000;
        clock_.now = 20000 + r.after;
        c_.updateSprintStamina();
        EXPECT_FLOAT_EQ(c_.m_sprintStamina, r.stamina);
        EXPECT_EQ(c_.m_sprintExhausted, r.stamina < 1.0f);
    }

    // Exhaustion ends the sprint, unless the player has rage time left.
    struct Run {
        const char* what;
        uint32_t sprinted;
        bool player;
        int32_t rage;
        bool exhausted;
    };
    const Run runs[] = {
        {"half the stamina left", 2500, false, 0, false},
        {"used up", 5000, false, 0, true},
        {"the player used up", 5000, true, 0, true},
        {"the player in a rage", 6000, true, 1200, false},
        {"another with rage time", 6000, false, 1200, true},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        clock_.now = 40000;
        Sprint(clock_.now - r.sprinted, 1.0f);
        SetPlayerObject(r.player ? &c_ : nullptr);
        c_.rage = r.rage;
        c_.updateSprintStamina();
        EXPECT_EQ(c_.m_sprintExhausted, r.exhausted);
        EXPECT_EQ(c_.m_isSprinting, !r.exhausted);
        if (r.exhausted) {
            EXPECT_EQ(c_.m_sprintStamina, 0.0f);
            EXPECT_EQ(c_.m_sprintStop, clock_.now);
        } else {
            EXPECT_EQ(c_.m_sprintStamina, 1.0f) << "the stored stamina stays while sprinting";
        }
    }
}

TEST_F(CharacterUpdate, ATurnIsTheSameStepEveryFrameUntilItFacesThePoint) {
    // The point lies to the character's right (its forward axis is negative y).
    const vector3d point(1.0f, 0.0f, 0.0f);
    int frames = 0;
    float previous = 0.0f;
    while (!c_.turnTowards(point, 10.0f) && frames < 40) {
        const vector3d f = c_.GetNegYAxis();
        const float angle = std::atan2(f.Y, f.X);
        if (frames > 0) {
            float step = std::fabs(angle - previous) * 180.0f / 3.14159265f;
            if (step > 180.0f) step = 360.0f - step;
            EXPECT_NEAR(step, 10.0f, 1e-3f) << "frame " << frames;
        }
        previous = angle;
        ++frames;
    }
    // A quarter turn at 10 degrees a frame, aligned when the forward axis' dot with the point
    // falls below -0.99 (within about 8 degrees of facing away from it along -y).
    EXPECT_GE(frames, 7);
    EXPECT_LE(frames, 9);
    EXPECT_LT(c_.GetNegYAxis().dotProduct(point), -0.99f);

    // Cancelling with face-away turns the forward axis against the point's direction.
    c_.m_turnToPending = true;
    c_.m_turnToPoint = vector3d(0.0f, 1.0f, 0.0f);
    c_.cancelTurn(true);
    EXPECT_FALSE(c_.m_turnToPending);
    EXPECT_EQ(c_.m_turnToPoint, vector3d(0.0f, 0.0f, 0.0f));
    EXPECT_NEAR(c_.GetNegYAxis().Y, -1.0f, 1e-5f);
    c_.m_turnToPending = true;
    c_.m_turnToPoint = vector3d(1.0f, 0.0f, 0.0f);
    c_.cancelTurn(false);
    EXPECT_FALSE(c_.m_turnToPending);
    EXPECT_NEAR(c_.GetNegYAxis().Y, -1.0f, 1e-5f) << "no turn without face-away";
}

TEST_F(CharacterUpdate, LookAtIsIgnoredWhileAimingOrShooting) {
    struct Case {
        bool aiming, shooting, pending;
    };
    for (const Case& k : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
        c_.m_isAiming = k.aiming;
        c_.m_isShooting = k.shooting;
        c_.m_lookAtPending = false;
        c_.lookAt(vector3d(5.0f, 6.0f, 7.0f));
        EXPECT_EQ(c_.m_lookAtPending, k.pending);
    }
    EXPECT_EQ(c_.m_lookAtPoint, vector3d(5.0f, 6.0f, 7.0f));
}

TEST_F(CharacterUpdate, ShootingSeats) {
    TestVehicle car;
    car.SetSeatCount(2);
    car.GetSeat(1)->shootAllowed = true;
    struct Case {
        bool inVehicle, seated;
        int32_t seat;
        bool can;
    };
    const Case cases[] = {
        {true, true, 1, true}, {true, true, 0, false}, {true, false, 1, false},
        {false, true, 1, false}, {true, true, 2, false}, {true, true, -1, false},
    };
    for (const Case& k : cases) {
        c_.m_currentVehicle = k.inVehicle ? &car : nullptr;
        c_.m_stateFlags = k.seated ? uint32_t(Character::kStateSeated) : 0u;
        c_.m_seat = k.seat;
        EXPECT_EQ(c_.canShootFromSeat(), k.can) << k.inVehicle << k.seated << k.seat;
    }
}

TEST_F(CharacterUpdate, RaisingTheNodeMovesItUpInTheWorldUnderATurnedParent) {
    quarra::RefPtr<quarra::ISceneNode> parent(new quarra::CEmptySceneNode(-1));
    parent->setPosition(vector3d(100.0f, 0.0f, 50.0f));
    parent->setRotation(quarra::quaternion().fromEulerRadians(1.5707963f, 0.0f, 0.0f));
    parent->addChild(c_.sceneNode.get());
    c_.sceneNode->setPosition(vector3d(0.0f, 10.0f, 0.0f));
    parent->updateAbsoluteTransformation(1);
    const vector3d before = c_.sceneNode->getAbsolutePosition();
    c_.raiseSceneNode(30.0f);
    const vector3d after = c_.sceneNode->getAbsolutePosition();
    EXPECT_NEAR(after.X, before.X, 1e-3f);
    EXPECT_NEAR(after.Y, before.Y, 1e-3f);
    EXPECT_NEAR(after.Z, before.Z + 30.0f, 1e-3f);
    c_.sceneNode->remove();

    c_.setContactNormal(0.5f, -0.25f);
    EXPECT_EQ(c_.m_contactNormal[0], 0.5f);
    EXPECT_EQ(c_.m_contactNormal[1], -0.25f);
    c_.m_verticalSpeed = 100.0f;
    c_.addVerticalSpeed(-40.0f);
    EXPECT_EQ(c_.m_verticalSpeed, 60.0f);
}

} // namespace
