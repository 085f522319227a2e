// The airplane's tuning on the "Physic" page and the numeric rules of its flight and sounds,
// each at the edges where its branches meet.
#include "Game/Varkon/Vehicle/AirplaneTuning.h"

#include "Core/tweak/TweakRegistry.h"

#include "quarra/debugger/Tweakable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace airplane;

TEST(AirplaneTuning, PhysicPageListsTheNineteenValuesAndAnEditReachesTheRules) {
    quarra::Tweakable* page = TweakRegistry::GetPage("Physic");
    // Remembers whether this test created the pages, so that only then does it destroy them at the
    // end.
    const bool made = !page;
    if (made) {
        TweakRegistry::CreateAll(nullptr);
        page = TweakRegistry::GetPage("Physic");
    }
    ASSERT_NE(page, nullptr);
    const struct {
        const char* label;
        float start;
    } rows[] = {
        {"max pitch rate (deg)", 20},
        {"fall force (XY)", 100000},
        {"fall force (Z)", 100},
        {"throttle force scaler (Z)", 1},
        {"air drag force", 10000},
        {"max control loss speed (cm/s)", 1000},
        {"max control loss (%)", 30},
        {"scale user input pitch influence (%)", 100},
        {"scale xy velocity pitch influence (%)", 200},
        {"scale z velocity pitch influence (%)", 100},
        {"max up speed (km/h)", -200},
        {"max down speed (km/h)", 200},
        {"scale roll capping influence (%)", 100},
        {"roll force (Z)", -10},
        {"min stall influence on pitch (%)", 40},
        {"safe water landing speed (km/h)", 40},
        {"fatal water landing speed (km/h)", 80},
        {"safe ground landing speed (km/h)", 30},
        {"fatal ground landing speed (km/h)", 60},
    };
    const auto names = page->getVariableNames();
    size_t at = 0;
    while (at < names.size() && std::string(names[at].c_str()) != rows[0].label) ++at;
    // If the first label is missing, at equals names.size() and this fails, which keeps the loop
    // below from reading past the end.
    ASSERT_LE(at + std::size(rows), names.size()) << "the labels are listed together";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Advancing at once per row requires the labels to be adjacent and in this order, not
        // merely present.
        EXPECT_EQ(std::string(names[at++].c_str()), row.label);
        EXPECT_EQ(page->getFloat(row.label), row.start);
        EXPECT_STREQ(page->getDescription(row.label), "Airplane");
    }
    // An edit is what the next step reads: a lower climb limit and a stronger bank term.
    const AirplaneTuning saved = AirplaneTuning::Get();
    ASSERT_TRUE(page->setValue("max up speed (km/h)", "-100"));
    ASSERT_TRUE(page->setValue("roll force (Z)", "-20"));
    // Full bank opens the whole climb limit: -100 km/h is -2777.78 cm/s. Negative vertical speed
    // is upwards.
    EXPECT_NEAR(VerticalLimitsAt(0.0f, 1.0f, AirplaneTuning::Get()).lower, -2777.78f, 0.01f);
    // The bank term is the bank times the roll force, 0.5 * -20 = -10.
    EXPECT_EQ(BankTerm(0.5f, AirplaneTuning::Get()), -10.0f);
    AirplaneTuning::Get() = saved;
    if (made) TweakRegistry::DestroyAll();
}

TEST(AirplaneRules, StallSpeedFromTheRecordsKmh) {
    // Kilometres per hour become metres per second: 180 / 3.6 = 50.
    EXPECT_NEAR(StallSpeedFromKmh(180), 50.0f, 1e-4f);
    EXPECT_EQ(StallSpeedFromKmh(0), 0.0f);
}

TEST(AirplaneRules, PropellerLoopsFollowTheRevs) {
    // The idle loop's pitch is revs / 1600 and its gain is the same value capped at 1. The ride
    // loop's pitch is revs / 3200 and its gain (revs - 1600) / 1600, so 2400 gives 0.75 and 0.5,
    // and 4000 gives 1.25 and a gain cut from 1.5 to 1.
    const struct {
        float revs;
        bool ride;
        float ridePitch, rideGain, idlePitch, idleGain;
    } rows[] = {
        {2400, true, 0.75f, 0.5f, 1.5f, 1.0f},
        {1600, true, 0.5f, 0.0f, 1.0f, 1.0f},   // the ride loop starts at 1600
        {1599, false, 0.0f, 0.0f, 1599 / 1600.0f, 1599 / 1600.0f},
        {800, false, 0.0f, 0.0f, 0.5f, 0.5f},
        {4000, true, 1.25f, 1.0f, 2.5f, 1.0f},  // gains at most 1
        {0, false, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.revs);
        const PropellerSound s = PropellerSoundAt(row.revs);
        EXPECT_EQ(s.ride, row.ride);
        // Without the ride loop its pitch and gain are left unchecked.
        if (row.ride) {
            EXPECT_NEAR(s.ridePitch, row.ridePitch, 1e-5f);
            EXPECT_NEAR(s.rideGain, row.rideGain, 1e-5f);
        }
        EXPECT_NEAR(s.idlePitch, row.idlePitch, 1e-5f);
        EXPECT_NEAR(s.idleGain, row.idleGain, 1e-5f);
    }
}

TEST(AirplaneRules, JetLoopsCrossFadeWithTheRevs) {
    // From 1600 up the level is 0.5 + (revs - 1600) / 7800, at most 1. Below that, 800 gives 800 /
    // 3200 = 0.25, but 0 is expected on the upper line, about 0.295. The first loop fades into the
    // second between 1600 and 2500: at 2000 the shares are 500 / 900 and 400 / 900. At 3750 the
    // second and third are equal.
    const struct {
        float revs;
        float level;
        float loops[3];
    } rows[] = {
        {2000, 0.5f + 400 / 7800.0f, {5 / 9.0f, 4 / 9.0f, 0}},
        {5500, 0.5f + 3900 / 7800.0f, {0, 0, 1}},
        {7000, 1.0f, {0, 0, 0}},  // above 6000 the jet is silent
        {800, 0.25f, {1, 0, 0}},
        {1600, 0.5f, {1, 0, 0}},
        {2500, 0.5f + 900 / 7800.0f, {0, 1, 0}},
        {3750, 0.5f + 2150 / 7800.0f, {0, 0.5f, 0.5f}},
        {6000, 1.0f, {0, 0, 1}},
        {0, 0.5f - 1600 / 7800.0f, {0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.revs);
        const JetSound s = JetSoundAt(row.revs);
        EXPECT_NEAR(s.level, row.level, 1e-5f);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.loops[i], row.loops[i], 1e-5f) << "loop " << i + 1;
    }
}

TEST(AirplaneRules, SeaplaneWaterLoopRisesWithSpeed) {
    // The gain is (speed - 2) / 16, at most 1, so 6 gives 0.25 and 18 reaches full gain. A speed
    // of exactly 2 is still silent. The pitch climbs faster up to 10, where it is 1, than from
    // there to its top of 1.1 at 18.
    const struct {
        float speed;
        bool play;
        float gain, pitch;
    } rows[] = {
        {2, false, 0, 0}, {1, false, 0, 0}, {6, true, 0.25f, 0.85f}, {10, true, 0.5f, 1.0f},
        {14, true, 0.75f, 1.05f}, {18, true, 1.0f, 1.1f}, {30, true, 1.0f, 1.1f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.speed);
        const WaterTaxiSound s = WaterTaxiSoundAt(row.speed);
        EXPECT_EQ(s.play, row.play);
        if (!row.play) continue;
        EXPECT_NEAR(s.gain, row.gain, 1e-5f);
        EXPECT_NEAR(s.pitch, row.pitch, 1e-5f);
    }
}

TEST(AirplaneRules, VerticalLimitsAndBankTerm) {
    // A fresh object rather than the shared one, so edits made through the page cannot change
    // these results.
    const AirplaneTuning t;
    // The climb limit takes p + r as its share and the dive limit p alone. In the last row 0.5 +
    // 0.75 = 1.25 is cut to 1, giving the full -200 km/h, while the dive limit is half of 200
    // km/h, 2777.78 cm/s.
    const struct {
        float p, r;
        float lower, upper;
    } rows[] = {
        {0, 0, 0, 0},                  // level flight keeps its height
        {0, 0.5f, -2777.78f, 0},       // a 45 degree bank
        {1, 0, -5555.56f, 5555.56f},   // straight down: the fastest dive and climb
        {0.5f, 0.75f, -5555.56f, 2777.78f},  // the climb share is capped at 1
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.p << " " << row.r);
        const VerticalLimits v = VerticalLimitsAt(row.p, row.r, t);
        EXPECT_NEAR(v.lower, row.lower, 0.01f);
        EXPECT_NEAR(v.upper, row.upper, 0.01f);
    }
    EXPECT_EQ(BankTerm(0.5f, t), -5.0f);
}

TEST(AirplaneRules, FlightPitchStep) {
    const AirplaneTuning t;
    // One rate is 20 degrees per second over 0.05 s, one degree in radians. Pitch is in radians,
    // positive nose down, and kept within plus and minus maxPitch.
    const float dt = 0.05f, rate = 20 * kDegToRad * dt, maxPitch = 0.5f;
    // In the first row the input of 0.5 gives half a rate, and half the full speed at the 200
    // percent scale adds the other half. In the third the climb takes away exactly what the input
    // gave.
    const struct {
        const char* what;
        float pitch, u;
        bool stalled;
        float hs, vz;
        float expected;
    } rows[] = {
        {"input 0.5 at half speed adds one rate", 0, 0.5f, false, 50, 0, rate},
        {"no input, not stalled: unchanged", 0.1f, 0, false, 50, 0, 0.1f},
        {"climbing fast damps the input", 0, 0.5f, false, 0, 9.80665f / 3, rate * 0.5f - rate * 0.5f},
        {"stalled at the maximum stays clamped", maxPitch, 0, true, 0, 0, maxPitch},
        {"stalled nose high drops at the least share, one rate", -maxPitch, 1, true, 0, 0, -maxPitch + rate},
        {"stalled level: still the least share", 0, 0, true, 0, 0, rate},
        {"stalled nose low drops faster", 0.3f, 0, true, 0, 0, 0.3f + rate * 1.2f},
        {"input clamped at the other end", -maxPitch, -1, false, 100, 0, -maxPitch},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_NEAR(FlightPitchStep(row.pitch, dt, row.u, row.stalled, row.hs, 100, row.vz, maxPitch, t),
                    row.expected, 1e-6f);
    }
}

TEST(AirplaneRules, TouchDownDamage) {
    const AirplaneTuning t;
    // The rule takes cm/s while the tuning limits are in km/h: 60 km/h is about 1666.67 cm/s.
    const auto cms = [](float kmh) { return kmh * kKmhToMs * 100.0f; };
    // On water the damage rises evenly between the safe 40 and the fatal 80: at 60 it is 20 / 40
    // of 100, so 50. On the ground the rows jump from 0 at 55 to 100 at 60. The seaplane flag
    // spares the airplane on water only.
    const struct {
        const char* what;
        float kmh;
        bool water, seaplane;
        int32_t damage;
    } rows[] = {
        {"water at 60", 60, true, false, 50},  {"water at 35", 35, true, false, 0},
        {"water at 40", 40, true, false, 0},   {"water at 100", 100, true, false, 100},
        {"seaplane at 60", 60, true, true, 0}, {"seaplane at 100", 100, true, true, 0},
        {"ground at 55", 55, false, false, 0}, {"ground at 60", 60, false, false, 100},
        {"ground at 90", 90, false, false, 100}, {"seaplane on ground at 60", 60, false, true, 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(TouchDownDamage(cms(row.kmh), row.water, row.seaplane, t), row.damage);
        EXPECT_EQ(TouchDownDamage(-cms(row.kmh), row.water, row.seaplane, t), row.damage) << "either sign";
    }
}

TEST(AirplaneRules, SteeringCurveAndWorldEdge) {
    // The curve keeps both ends exact and softens the middle, so half input steers by about a
    // third.
    EXPECT_NEAR(SteerCurve(0.5f), 0.3257f, 1e-4f);
    EXPECT_EQ(SteerCurve(0.0f), 0.0f);
    EXPECT_EQ(SteerCurve(1.0f), 1.0f);
    // The push depends on the distance from the centre, not the sign: (96000 - 94000) / 1000 = 2
    // on either side. It begins above 94000, reaches 3.999 at 97999 and is 0 again by 99000.
    const struct {
        float coordinate, push;
    } rows[] = {{96000, 2}, {-96000, 2}, {99000, 0}, {94000, 0}, {50000, 0}, {97999, 3.999f}};
    for (const auto& row : rows) EXPECT_NEAR(EdgePushSpeed(row.coordinate), row.push, 1e-3f) << row.coordinate;
}

// The touch-down speed divides by whole milliseconds; a frame shorter than one has none.
TEST(AirplaneRules, TouchDownImpactOverWholeMilliseconds) {
    // Impact is move * 1000 / whole milliseconds and keeps the sign of the move: -10 over 1 ms
    // gives -10000.
    const struct {
        float move, frameMs;
        bool checked;
        float impact;
    } rows[] = {
        {-16.0f, 16.0f, true, -1000.0f},
        {-16.0f, 16.9f, true, -1000.0f},  // truncated to 16
        {-10.0f, 1.0f, true, -10000.0f},
        {-1.0f, 0.5f, false, 0.0f},       // a fixed step below 1 ms: no check
        {-1.0f, 0.0f, false, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.frameMs);
        // Starts at a value no row expects, so the unchecked rows prove that the rule writes 0 and
        // does not just leave the output alone.
        float impact = 123.0f;
        EXPECT_EQ(TouchDownImpact(row.move, row.frameMs, impact), row.checked);
        EXPECT_NEAR(impact, row.impact, 1e-3f);
    }
}

TEST(AirplaneRules, SteeringAngleShapedAndUnshaped) {
    const float deg = kDegToRad;
    // Shaping applies SteerCurve and the speed falloff: full input at speed 50 of 100 with a
    // falloff of 0.5 keeps 1 - 0.5 * 0.5 = 0.75 of 30 degrees. Unshaped, input 0.5 gives a plain
    // 15 degrees at that same speed. Right turns are negative.
    const struct {
        const char* what;
        float u;
        bool right, shaped;
        float speed;
        float expected;
    } rows[] = {
        {"half input, standing, left", 0.5f, false, true, 0, 0.3257f * 30 * deg},
        {"half input, standing, right", 0.5f, true, true, 0, -0.3257f * 30 * deg},
        {"full input at half speed eases by half the falloff", 1, false, true, 50, 30 * deg * 0.75f},
        {"unshaped takes the input as it is at speed", 0.5f, false, false, 50, 0.5f * 30 * deg},
        {"no input", 0, true, true, 10, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_NEAR(SteeringAngle(row.u, row.right, row.shaped, 30, row.speed, 100, 0.5f, 1), row.expected, 1e-4f);
    }
}
