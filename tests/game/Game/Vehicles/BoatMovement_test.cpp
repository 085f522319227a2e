// The boat's movement step on the real solver and a writer-made lake: floating at its depth on
// the wave, the snap to water, the speed cap and the overspeed rule, the land rules, the wall
// stop, the world's border, the free tumble, the roll into turns and running up a beach.
#include "BoatKit.h"
#include "Game/Varkon/Player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using boatkit::BoatWorld;
using boatkit::kFloatDepth;
using quarra::vector3d;

namespace {

constexpr float kDt = 1.0f / 60.0f;

float Length(ph::Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

} // namespace

class BoatMovement : public BoatWorld {
protected:
    float WaterAt(Boat* b, const vector3d& p) { return b->physicAttributes->GetWaterHeight(p); }
};

TEST_F(BoatMovement, SettlesAtItsDepthAndRidesTheWave) {
    // Dropped from 1 m above the surface.
    Boat* b = Make(vector3d(0, 0, 100));
    for (int frame = 0; frame < 900; ++frame) {
        Frame(b);
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(std::isfinite(b->m_wheels[i].m_worldPos.Z)) << frame;
        ASSERT_TRUE(std::isfinite(b->GetPosition().Z)) << frame;
        if (frame < 600) continue;
        // Settled: every point at the wave's height plus the float depth, within a few units,
        // while the wave goes up and down by 15.
        for (int i = 0; i < 4; ++i) {
            const vector3d& p = b->m_wheels[i].m_worldPos;
            EXPECT_NEAR(p.Z, WaterAt(b, p) + kFloatDepth, 4.0f) << frame << " " << i;
        }
    }
    EXPECT_LT(b->m_speed, 0.05f) << "left alone it does not drift off";
}

TEST_F(BoatMovement, SnapPutsEveryPointAtItsDepth) {
    Boat* b = Make(vector3d(0, 0, 300));
    for (int i = 0; i < 4; ++i) b->m_wheels[i].m_verticalSpeed = 400.0f;
    b->m_snapToWater = true;
    b->Simulate(kDt);
    for (int i = 0; i < 4; ++i) {
        const vector3d& p = b->m_wheels[i].m_worldPos;
        EXPECT_FLOAT_EQ(p.Z, WaterAt(b, p) + kFloatDepth) << i;
        EXPECT_EQ(b->m_wheels[i].m_verticalSpeed, 0.0f) << i;
    }
    EXPECT_FALSE(b->m_snapToWater);
}

TEST_F(BoatMovement, OverspeedIsHeldAtTheTarget) {
    struct Case {
        float speed;
        float target;
        float after;
        bool pushed;
    };
    const Case cases[] = {
        // Held at the target, in the direction it goes; no thrust in that step.
        {20.0f, 10.0f, 10.0f, false},
        {10.5f, 10.0f, 10.0f, false},
        // At or under it the drive force pushes.
        {10.0f, 10.0f, 10.0f, true},
        {5.0f, 10.0f, 5.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        Fresh();
        Boat* b = Make(vector3d(0, 0, 0));
        for (int i = 0; i < 60; ++i) Frame(b);
        SetVelocity(b, 0.0f, -c.speed);  // straight ahead
        b->m_body->angularVelocity = 0.0f;
        b->m_body->force = ph::Vec2(0, 0);
        b->m_targetSpeed = c.target;
        b->m_appliedBrake = 1000.0f;
        b->Simulate(kDt);
        EXPECT_NEAR(Length(Velocity(b)), c.after, 0.05f);
        EXPECT_NEAR(Velocity(b).x, 0.0f, 0.05f) << "the direction is kept";
        if (c.pushed)
            EXPECT_NEAR(b->m_body->force.y, -2000.0f, 1e-2f) << "twice the longitudinal force, forward";
        else
            EXPECT_EQ(b->m_body->force.y, 0.0f);
    }
}

TEST_F(BoatMovement, FullThrottleReachesItsCapAndStays) {
    struct Case {
        int health;
        float cap;
    };
    const Case cases[] = {
        {100, 12.0f},
        {31, 12.0f},
        // Under 30 % of its health the cap falls to twice the share (at least 0.15) of the top.
        {20, 0.4f * 12.0f},
        {5, 0.3f * 12.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.health);
        Fresh();
        // Heading 90: forward is +x, across the lake.
        Boat* b = Make(vector3d(-3800, 0, 0), 90.0f);
        for (int i = 0; i < 60; ++i) Frame(b);
        b->m_health = c.health;
        int held = 0;
        float top = 0.0f;
        for (int frame = 0; frame < 60 * 20 && b->GetPosition().X < 3500.0f; ++frame) {
            b->m_appliedBrake = 3000.0f;
            Frame(b);
            ASSERT_TRUE(std::isfinite(b->m_speed));
            top = std::max(top, b->m_speed);
            if (frame > 150) {
                EXPECT_GT(b->m_speed, c.cap - 0.5f) << frame;
                ++held;
            }
        }
        EXPECT_GT(held, 200);
        // At most one step's push (6 m/s² for 1/60 s) past the cap.
        EXPECT_LT(top, c.cap + 6.0f * kDt + 0.01f);
        EXPECT_NEAR(b->GetPosition().Y, 0.0f, 5.0f) << "straight on";
    }
}

TEST_F(BoatMovement, LandRules) {
    struct Case {
        const char* label;
        vector3d at;
        bool afloat;
        float steer;      // m_steerAmount after the step (1 given)
        bool driveForce;  // the drive force, else the land drag against the motion
    };
    const Case cases[] = {
        {"water", vector3d(0, 0, 0), false, 1.0f, true},
        {"land", vector3d(8000, 0, 250), false, 0.75f, false},
        {"land, always afloat", vector3d(8000, 0, 250), true, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fresh();
        Boat* b = Make(c.at);
        b->m_alwaysAfloat = c.afloat;
        for (int i = 0; i < 60; ++i) Frame(b);
        ASSERT_TRUE(b->anyWheelTouching() || b->OnWaterTriangle());
        SetVelocity(b, 0.0f, -1.0f);
        b->m_body->angularVelocity = 0.0f;
        b->m_body->force = ph::Vec2(0, 0);
        b->m_body->torque = 0.0f;
        b->m_appliedBrake = 500.0f;
        b->m_steerAmount = 1.0f;
        b->m_seats[0].occupant = &player;
        b->Simulate(kDt);
        b->m_seats[0].occupant = nullptr;
        EXPECT_FLOAT_EQ(b->m_steerAmount, c.steer);
        if (c.driveForce) {
            EXPECT_NEAR(b->m_body->force.y, -1000.0f, 1e-2f);
        } else {
            // No thrust: five times the drag, at three quarters, against the motion (+y).
            EXPECT_NEAR(b->m_body->force.y, 5.0f * 2000.0f * 0.75f, 1.0f);
        }
        EXPECT_NEAR(b->m_body->force.x, 0.0f, 1.0f);
    }
}

TEST_F(BoatMovement, WallStopsTheBoatDeadButLetsItBackAway) {
    // The wall's normal points back along +y: the wall is ahead of the boat.
    struct Case {
        const char* label;
        float appliedBrake;
        float vy;
        bool stops;
    };
    const Case cases[] = {
        {"pushing into it", 800.0f, -0.5f, true},
        {"still, pushing into it", 800.0f, 0.0f, true},
        {"backing away", -800.0f, 0.5f, false},
        {"reversing while drifting into it", -800.0f, -0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fresh();
        Boat* b = Make(vector3d(0, 0, 0));
        for (int i = 0; i < 60; ++i) Frame(b);
        SetVelocity(b, 0.0f, c.vy);
        b->m_body->angularVelocity = 0.3f;
        b->m_body->force = ph::Vec2(0, 0);
        for (int i = 0; i < 4; ++i) b->m_wheels[i].m_verticalSpeed = 50.0f;
        b->m_appliedBrake = c.appliedBrake;
        b->physicAttributes->contact = true;
        b->physicAttributes->contactRecord.normals[0] = quarra::vector2d(0.0f, 1.0f);
        b->Simulate(kDt);
        EXPECT_FALSE(b->physicAttributes->contact) << "the contact is used up";
        if (c.stops) {
            EXPECT_EQ(Velocity(b).x, 0.0f);
            EXPECT_EQ(Velocity(b).y, 0.0f);
            EXPECT_EQ(b->m_body->angularVelocity, 0.0f);
            EXPECT_EQ(b->m_velocity, vector3d());
            EXPECT_EQ(b->m_prevVelocity, vector3d());
            EXPECT_EQ(b->m_body->force.y, 0.0f);
        } else {
            // Only the drive force: no grip, no overspeed rule.
            EXPECT_NEAR(b->m_body->force.y, 1600.0f, 1e-2f);
            EXPECT_NEAR(Velocity(b).y, c.vy, 1e-4f);
        }
    }
}

TEST_F(BoatMovement, WorldBorderPushesBack) {
    struct Case {
        vector3d at;
        float vx, vy;
    };
    const Case cases[] = {
        {vector3d(94500, 0, 0), -0.5f, 0.0f},
        {vector3d(-95000, 0, 0), 1.0f, 0.0f},
        {vector3d(0, 96000, 0), 0.0f, -2.0f},
        {vector3d(94000, 0, 0), 0.0f, 0.0f},
        {vector3d(98500, 0, 0), 0.0f, 0.0f},
        {vector3d(0, -99000, 0), 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.X << " " << c.at.Y);
        Fresh();
        Boat* b = Make(c.at);
        SetVelocity(b, 0.0f, 0.0f);
        b->Simulate(kDt);
        EXPECT_NEAR(Velocity(b).x, c.vx, 1e-4f);
        EXPECT_NEAR(Velocity(b).y, c.vy, 1e-4f);
    }
}

TEST_F(BoatMovement, TumblingBoatSlowsOnTheGroundAndRights) {
    struct Case {
        const char* label;
        float vx;
        float w;
        float factor;  // of v and w after the step
        bool resets;
    };
    const float g = 1.0f - 1.5f * kDt;
    const Case cases[] = {
        {"fast", 3.0f, 0.5f, g, false},
        {"nearly still", 0.02f, 0.0f, 0.0f, true},
        // Spinning one way does not count as still.
        {"spinning, not moving", 0.0f, -0.5f, g, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fresh();
        Boat* b = Make(vector3d(8000, 0, 250));
        for (int i = 0; i < 60; ++i) Frame(b);
        ASSERT_TRUE(b->allWheelsTouching());
        b->m_freeTumble = 1;
        SetVelocity(b, c.vx, 0.0f);
        b->m_body->angularVelocity = c.w;
        b->Simulate(kDt);
        if (c.resets) {
            EXPECT_EQ(b->m_freeTumble, 0);
            EXPECT_EQ(Length(Velocity(b)), 0.0f);
        } else {
            EXPECT_EQ(b->m_freeTumble, 1);
            EXPECT_NEAR(Velocity(b).x, c.vx * c.factor, 1e-5f);
            // Without inputs the turn also fades by 0.2 per second.
            const float w = c.w * c.factor;
            EXPECT_NEAR(b->m_body->angularVelocity, w - std::copysign(0.2f * kDt, w), 1e-5f);
        }
    }
}

TEST_F(BoatMovement, TurnRollsTheHullIntoIt) {
    for (int right : {1, 0}) {
        SCOPED_TRACE(right);
        Fresh();
        Boat* b = Make(vector3d(0, 0, 0), 90.0f);
        quarra::RefPtr<quarra::ISceneNode> hull(new quarra::CEmptySceneNode(0));
        b->sceneNode->addChild(hull.get());
        b->m_bodyNode = hull.get();
        Drive(b);
        for (int i = 0; i < 30; ++i) Frame(b);
        const float heading = b->m_body->GetAngle();
        float most = 0.0f;
        for (int frame = 0; frame < 240; ++frame) {
            b->m_appliedBrake = 2000.0f;
            b->m_steerRight = right;
            b->m_steerAmount = 1.0f;
            Frame(b);
            most = std::max(most, std::fabs(b->m_bodyTilt[1]));
            ASSERT_LE(std::fabs(b->m_bodyTilt[1]), 0.225f + 1e-6f);
        }
        EXPECT_GT(std::fabs(b->m_body->GetAngle() - heading), 0.3f) << "it turned";
        EXPECT_GT(most, 0.1f);
        EXPECT_EQ(b->m_bodyTilt[1] > 0.0f, right == 1);
        // The hull node carries the roll about the model's long axis.
        const quarra::quaternion q = hull->getRotation();
        EXPECT_NEAR(q.Y, std::sin(b->m_bodyTilt[1] / 2.0f), 1e-4f);
        EXPECT_EQ(hull->getPosition(), vector3d());
        b->m_seats[0].occupant = nullptr;
    }
    // An always-afloat boat does not lean.
    Boat* flat = Make(vector3d(0, 1500, 0), 90.0f);
    flat->m_alwaysAfloat = 1;
    Drive(flat);
    for (int frame = 0; frame < 120; ++frame) {
        flat->m_appliedBrake = 2000.0f;
        flat->m_steerRight = 1;
        flat->m_steerAmount = 1.0f;
        Frame(flat);
    }
    EXPECT_EQ(flat->m_bodyTilt[1], 0.0f);
}

TEST_F(BoatMovement, DrivenOntoTheBeachItStops) {
    // Heading 90: forward is +x, toward the beach.
    Boat* b = Make(vector3d(2500, 0, 0), 90.0f);
    for (int i = 0; i < 30; ++i) Frame(b);
    bool beached = false;
    for (int frame = 0; frame < 60 * 30; ++frame) {
        b->m_appliedBrake = 3000.0f;
        Frame(b);
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(std::isfinite(b->m_wheels[i].m_worldPos.Z)) << frame;
        if (!b->OnWaterTriangle() && b->m_speed < 0.05f) {
            beached = true;
            break;
        }
    }
    EXPECT_TRUE(beached);
    const float x = b->GetPosition().X;
    EXPECT_GT(x, 4000.0f);
    EXPECT_LT(x, 6500.0f);
    // Still pushing, it stays where it is.
    for (int frame = 0; frame < 120; ++frame) {
        b->m_appliedBrake = 3000.0f;
        Frame(b);
    }
    EXPECT_NEAR(b->GetPosition().X, x, 30.0f);
    EXPECT_NE(b->GetValue(Boat::kValueStranded), 0);
}

TEST_F(BoatMovement, HullTakesItsAttitudeFromThePoints) {
    struct Case {
        const char* label;
        float lift[4];  // the points' heights
        float heading;  // degrees
        bool limited;
    };
    const Case cases[] = {
        {"level", {-20, -20, -20, -20}, 0.0f, false},
        {"bow up", {10, 10, -30, -30}, 0.0f, false},
        {"stern up", {-30, -30, 10, 10}, 30.0f, false},
        {"listing to -x", {-40, 0, -40, 0}, 0.0f, false},
        {"listing to +x, turned", {20, -20, 20, -20}, -60.0f, false},
        // Past a quarter turn the attitude is held there and the points stop.
        {"standing on its stern", {400, 400, -20, -20}, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fresh();
        Boat* b = Make(vector3d(0, 0, 0), c.heading);
        for (int i = 0; i < 4; ++i) {
            b->m_wheels[i].m_worldPos.Z = c.lift[i];
            b->m_wheels[i].m_verticalSpeed = 33.0f;
        }
        b->SyncTransform();
        const quarra::matrix4& m = b->sceneNode->getAbsoluteTransformation();
        // The node carries each point to its height, as far as a rigid hull can (the points
        // are 1 m apart across and move up and down alone), unless the attitude is clamped.
        for (int i = 0; i < 4; ++i) {
            const vector3d p = m.transformVect(b->m_wheels[i].m_localPos);
            const float want = b->m_wheels[i].m_worldPos.Z;
            if (!c.limited) EXPECT_NEAR(p.Z, want, 4.0f) << i;
            EXPECT_EQ(b->m_wheels[i].m_verticalSpeed, c.limited ? 0.0f : 33.0f) << i;
        }
        const vector3d forward = b->GetNegYAxis();
        EXPECT_NEAR(std::atan2(forward.X, -forward.Y), c.heading * 3.1415927f / 180.0f, 1e-3f) << "the heading kept";
        if (c.limited) EXPECT_NEAR(std::asin(forward.Z), 0.7853982f, 1e-3f);
    }
}

TEST_F(BoatMovement, PlayerJumpsAndDistancesAreCounted) {
    // Dropped from 1.5 m above the lake with the player at the wheel: in the air it is jumping,
    // and each time it is back in the water (it bounces out a few times) one jump is awarded.
    // Every frame's distance counts as the player's boat travel, the airborne part as its jump.
    Boat* b = Make(vector3d(0, 0, 150));
    auto hero = std::make_unique<Player>(false);
    hero->disableCollisions(false);
    b->m_seats[0].occupant = hero.get();
    auto count = [](const std::vector<std::string>& calls, const std::string& prefix) {
        return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    };
    int awards = 0;
    for (int frame = 0; frame < 600; ++frame) {
        const bool was = b->m_jumping;
        const vector3d from = b->m_lastDrivenPosition;
        const int32_t travelled = hero->m_distanceCounters[3], jumped = hero->m_jumpDistance;
        Frame(b);
        const float d = (b->m_lastDrivenPosition - from).getLength();
        const std::vector<std::string> calls = TakeStandInCalls();
        ASSERT_EQ(count(calls, "Player::awardJump"), was && !b->m_jumping ? 1 : 0) << frame;
        ASSERT_EQ(hero->m_distanceCounters[3], int32_t(float(travelled) + d)) << frame;
        // A landing pays the jump and starts the total afresh.
        ASSERT_EQ(hero->m_jumpDistance, b->m_jumping ? jumped + int32_t(d) : was ? 0 : jumped) << frame;
        ASSERT_EQ(hero->m_stuntDistance, 0) << "no skid";
        awards += was && !b->m_jumping;
        if (frame == 0) EXPECT_TRUE(b->m_jumping) << "in the air";
    }
    EXPECT_GE(awards, 1);
    EXPECT_FALSE(b->m_jumping) << "settled in the water";
    // Skidding, the distance also counts as stunt distance; not the player's boat, nothing.
    b->m_skid = 1.0f;
    const int32_t travelled = hero->m_distanceCounters[3];
    b->m_lastDrivenPosition = b->GetPosition() + vector3d(300, 400, 0);
    b->SyncTransform();
    EXPECT_NEAR(float(hero->m_stuntDistance), 500.0f, 2.0f);
    EXPECT_NEAR(float(hero->m_distanceCounters[3] - travelled), 500.0f, 2.0f);
    b->m_seats[0].occupant = nullptr;
    b->m_lastDrivenPosition = b->GetPosition() + vector3d(300, 400, 0);
    b->SyncTransform();
    EXPECT_NEAR(float(hero->m_stuntDistance), 500.0f, 2.0f) << "nothing more";
}
