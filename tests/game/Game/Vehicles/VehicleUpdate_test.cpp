// The vehicle's per-frame step: fades, the crush, nitro, parking, seat swaps, the moving flag,
// the heading and the contact charged once.
#include "Core/StandInCalls.h"
#include "Game/Render/BodyMorph.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"

#include "VehicleKit.h"

#include <algorithm>
#include <cmath>

namespace {

std::string LastFade(TestVehicle& v) {
    std::string last;
    for (const std::string& c : v.Take())
        if (c.rfind("SetFade", 0) == 0) last = c;
    return last;
}

} // namespace

TEST(VehicleUpdate, FadeInAndOut) {
    TestVehicle v;
    v.m_fadingIn = true;
    v.m_fadeInTime = 1000;
    v.Update(500.0f);
    EXPECT_EQ(LastFade(v), "SetFade 1 5") << "half way after 500 ms";
    v.Update(500.0f);
    EXPECT_EQ(LastFade(v), "SetFade 0 10");
    EXPECT_FALSE(v.m_fadingIn);

    TestVehicle out;
    out.m_fadingOut = true;
    out.m_fadeTime = -5000;
    out.Update(5000.0f);
    EXPECT_EQ(LastFade(out), "SetFade 1 10") << "fully visible for 5 s";
    out.Update(1500.0f);
    EXPECT_EQ(LastFade(out), "SetFade 1 5") << "half at 6.5 s";
    EXPECT_FALSE(out.flags & 0x1000u);
    out.Update(1500.0f);
    EXPECT_TRUE(out.flags & 0x1000u) << "removable after 8 s";

    TestVehicle named;
    named.m_fadingOut = true;
    named.m_fadeTime = 0;
    named.name = "named";
    named.flags |= LevelObject::kFlagActive;
    // Named vehicles never fade (tested through IsNamedOrAliased when a name table is loaded).
    if (named.IsNamedOrAliased()) {
        named.Update(10000.0f);
        EXPECT_FALSE(named.flags & 0x1000u);
    }
}

TEST(VehicleUpdate, CrushFlattensOverASecond) {
    TestVehicle v;
    BodyMorph morph;
    v.m_morph = &morph;
    v.Crush(nullptr);
    v.Update(500.0f);
    EXPECT_NEAR(morph.weights[0], 0.5f, 1e-6f);
    EXPECT_TRUE(v.m_wrecked);
    v.Update(500.0f);
    EXPECT_EQ(morph.weights[0], 1.0f);
    EXPECT_EQ(v.m_crushState, 2);
    v.Update(16.0f);
    EXPECT_EQ(v.m_crushState, 2) << "a timer of 1000 still flattens";
    v.Update(16.0f);
    EXPECT_EQ(v.m_crushState, 3);
    EXPECT_EQ(v.m_fadeTime, -5000);
    v.m_morph = nullptr;
}

TEST(VehicleUpdate, NitroBoostsForTenSeconds) {
    TestVehicle v;
    Character player(false);
    SetPlayerObject(&player);
    v.SetSeatCount(1);
    v.m_seats[0].occupant = &player;
    v.m_roadSpeed = v.m_maxSpeed = 20.0f;
    v.m_gearTopSpeedBase = v.m_gearTopSpeed = 72.0f;
    v.m_enginePower = 1000.0f;
    v.startNitro();
    EXPECT_NEAR(v.m_maxSpeed, 28.0f, 1e-4f);
    EXPECT_NEAR(v.m_targetSpeed, 28.0f, 1e-4f);
    EXPECT_NEAR(v.m_gearTopSpeed, 100.8f, 1e-3f);
    EXPECT_NEAR(v.m_enginePower, 1400.0f, 1e-2f);
    v.m_nitroThrottle = 1.0f;
    TakeStandInCalls();
    v.Update(5000.0f);
    v.Update(5000.0f);
    EXPECT_TRUE(v.m_nitroActive);
    v.Update(16.0f);
    EXPECT_FALSE(v.m_nitroActive) << "over after 10000 ms";
    EXPECT_NEAR(v.m_enginePower, 1000.0f, 1e-2f);
    v.Update(16.0f);
    const auto calls = TakeStandInCalls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("sound play sfx_nitro_end", 0) == 0; }),
              1);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("sound play sfx_nitro ", 0) == 0; }),
              1) << "the loop starts once";
    v.m_seats[0].occupant = nullptr;
    SetPlayerObject(nullptr);
}

TEST(VehicleUpdate, PendingSwapWaitsForItsSeat) {
    TestVehicle v;
    Character a(false), b(false);
    v.SetSeatCount(3);
    v.m_seats[1].occupant = &a;
    v.m_seats[2].occupant = &b;
    a.setVehicle(&v);
    b.setVehicle(&v);
    v.m_swapSeatA = 1;
    v.m_swapSeatB = 2;
    v.Update(16.0f);
    EXPECT_EQ(v.m_seats[1].occupant, &a);
    EXPECT_EQ(v.m_swapSeatA, 1) << "still pending";
    v.m_seats[2].occupant = nullptr;
    b.setVehicle(nullptr);
    v.Update(16.0f);
    EXPECT_EQ(v.m_seats[1].occupant, nullptr);
    EXPECT_EQ(v.m_seats[2].occupant, &a);
    EXPECT_EQ(v.m_swapSeatA, -1);
    v.m_seats[2].occupant = nullptr;
    a.setVehicle(nullptr);
}

TEST(VehicleUpdate, MovingFlagRequestsAndHeading) {
    TestVehicle v;
    v.m_velocity = quarra::vector3d(0.0f, 3.1f / 3.6f, 0.0f);
    v.Update(16.0f);
    EXPECT_EQ(v.m_moving, 1);
    EXPECT_TRUE(v.m_tankStartRequest);
    v.m_velocity = quarra::vector3d(0.0f, 0.9f / 3.6f, 0.0f);
    v.Update(16.0f);
    EXPECT_EQ(v.m_moving, 0);
    EXPECT_TRUE(v.m_airBrakeRequest);

    // A steer vector that cancels the heading keeps it, never NaN.
    v.m_velocity = quarra::vector3d(0.0f, 2.0f, 0.0f);
    v.m_heading = quarra::vector3d(0.0f, 1.0f, 0.0f);
    v.m_steerMatrix[1] = 1.0f / 16.0f;   // dt × speed × 100 / 200 = 16
    v.Update(16.0f);
    EXPECT_FALSE(std::isnan(v.m_heading.Y));
    EXPECT_EQ(v.m_heading.Y, 1.0f);
}

TEST(VehicleUpdate, ContactChargedOnce) {
    TestVehicle v;
    v.flags |= LevelObject::kFlagActive;
    v.m_crashFactor = 1.0f;
    v.RecordContact(quarra::vector3d(0.0f, -140.0f / 3.6f, 0.0f), quarra::vector3d(), 3, nullptr);
    v.RecordContact(quarra::vector3d(0.0f, -140.0f / 3.6f, 0.0f), quarra::vector3d(), 3, nullptr);
    v.Update(16.0f);
    EXPECT_EQ(v.m_health, 75) << "the last contact, once";
    v.Update(16.0f);
    EXPECT_EQ(v.m_health, 75);
}
