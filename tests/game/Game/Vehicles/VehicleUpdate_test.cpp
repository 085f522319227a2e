// The vehicle's per-frame step: fades, the crush, nitro, parking, seat swaps, the moving flag,
// the heading and the contact charged once.
#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Render/ShadowManager.h"
#include "Game/Camera/CameraManager.h"
#include "../Render/MorphKit.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/SkidMarks.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "quarra/core/Matrix4.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "VehicleKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Gives the last entry that starts with SetFade, or an empty string when the drained log holds
// none, so an update that sets no fade fails the comparison.
std::string LastFade(TestVehicle& v) {
    std::string last;
    for (const std::string& c : v.Take())
        if (c.rfind("SetFade", 0) == 0) last = c;
    return last;
}

// rfind with position 0 can match at the start alone, which makes it a starts-with test; a label
// in the middle of an entry does not count.
size_t CountCalls(const std::vector<std::string>& calls, const std::string& prefix) {
    return size_t(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// The player seated in the vehicle's seat, let go again at the end.
struct SeatedPlayer {
    // Seats the player by writing the occupant pointer directly; setVehicle is not called, so the
    // character's own link to the vehicle is not set here. The seat list grows when it is too
    // short and is never shrunk.
    SeatedPlayer(Vehicle& v, int32_t seat) : vehicle(v), seat(seat) {
        SetPlayerObject(&player);
        if (vehicle.GetSeatCount() <= seat) vehicle.SetSeatCount(seat + 1);
        vehicle.m_seats[seat].occupant = &player;
    }
    // Runs before the player member is destroyed, so neither the seat nor the global player
    // pointer is left dangling. The vehicle is held by reference and must outlive this object:
    // declare it first.
    ~SeatedPlayer() {
        vehicle.m_seats[seat].occupant = nullptr;
        SetPlayerObject(nullptr);
    }
    Vehicle& vehicle;
    int32_t seat;
    Character player{false};
};

// The gun's horizontal angle (radians) to the direction.
float GunAngleTo(quarra::ISceneNode* gun, const quarra::vector3d& d) {
    // The gun's horizontal direction is read as the negated elements 4 and 5 of its absolute
    // transform, so an unrotated node points along -Y. The result is unsigned, from 0 to pi, and
    // both horizontal lengths must be non-zero because they are divided by.
    const quarra::matrix4& m = gun->getAbsoluteTransformation();
    const float fx = -m[4], fy = -m[5];
    const float lf = std::sqrt(fx * fx + fy * fy), ld = std::sqrt(d.X * d.X + d.Y * d.Y);
    // Rounding can push the cosine slightly past 1, where acos gives NaN; the clamp keeps an exact
    // hit at angle 0.
    return std::acos(std::clamp((fx * d.X + fy * d.Y) / (lf * ld), -1.0f, 1.0f));
}

} // namespace

// The last number of a SetFade entry is a level out of 10. Fading in, 500 of 1000 ms gives 5, and
// the full time gives 10 and ends the fade.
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
    // A negative fade time is a delay before the fade starts. From -5000, 5000 ms reach 0 (level
    // 10), 1500 more give level 5, and another 1500 complete the 3000 ms fade and set flag 0x1000.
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
        // With the time starting at 0 there is no delay, so 10000 ms would be far more than an
        // unnamed vehicle needs to become removable.
        named.Update(10000.0f);
        EXPECT_FALSE(named.flags & 0x1000u);
    }
}

// The first morph weight follows the crush timer over 1000 ms: 500 ms give 0.5 and 1000 ms give 1.
// The vehicle already counts as wrecked half way through.
TEST(VehicleUpdate, CrushFlattensOverASecond) {
    TestVehicle v;
    morphkit::MorphingMesh morph(2);
    v.m_morph = morph.get();
    v.Crush(nullptr);
    v.Update(500.0f);
    EXPECT_NEAR(morph.weight(0), 0.5f, 1e-6f);
    EXPECT_TRUE(v.m_wrecked);
    v.Update(500.0f);
    EXPECT_EQ(morph.weight(0), 1.0f);
    EXPECT_EQ(v.m_crushState, 2);
    // Reaching exactly 1000 does not end the flattening, so this update stays in state 2. The next
    // one moves to state 3 and sets the fade time to -5000, the same five-second wait as in the
    // fade test.
    v.Update(16.0f);
    EXPECT_EQ(v.m_crushState, 2) << "a timer of 1000 still flattens";
    v.Update(16.0f);
    EXPECT_EQ(v.m_crushState, 3);
    EXPECT_EQ(v.m_fadeTime, -5000);
    // The mesh is declared after the vehicle and is destroyed before it, so the pointer has to be
    // dropped here.
    v.m_morph = nullptr;
}

// Starting nitro multiplies the top speed, the gear's top speed and the engine power by 1.4: 20
// becomes 28, 72 becomes 100.8 and 1000 becomes 1400. The end has to bring the power back to 1000,
// or repeated boosts would add up.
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
    // Drains the log, so the counts below cover the updates and not what startNitro itself
    // recorded.
    TakeStandInCalls();
    // Two steps of 5000 ms land exactly on the limit, where nitro is still active; the following
    // 16 ms pass it.
    v.Update(5000.0f);
    v.Update(5000.0f);
    EXPECT_TRUE(v.m_nitroActive);
    v.Update(16.0f);
    EXPECT_FALSE(v.m_nitroActive) << "over after 10000 ms";
    EXPECT_NEAR(v.m_enginePower, 1000.0f, 1e-2f);
    // One more update after the end, so that an end sound repeated on each frame would show up in
    // the count.
    v.Update(16.0f);
    const auto calls = TakeStandInCalls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("sound play sfx_nitro_end", 0) == 0; }),
              1);
    // The space after sfx_nitro matters: without it the prefix would also match sfx_nitro_end and
    // the count would be 2.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("sound play sfx_nitro ", 0) == 0; }),
              1) << "the loop starts once";
    v.m_seats[0].occupant = nullptr;
    SetPlayerObject(nullptr);
}

// A pending swap moves the occupant of seat A into seat B once B is empty. Until then both the
// occupant and the request stay as they are; afterwards the request is reset to -1.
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
    // The characters are destroyed before the vehicle, so the seat must not keep pointing at one
    // of them.
    v.m_seats[2].occupant = nullptr;
    a.setVehicle(nullptr);
}

TEST(VehicleUpdate, MovingFlagRequestsAndHeading) {
    TestVehicle v;
    // Velocity is in metres per second, so dividing by 3.6 lets the test state km/h. 3.1 km/h sets
    // the moving flag and raises the start request; 0.9 km/h clears it and raises the air brake
    // request.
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
    // 1/16 is exact in floating point, so the steer vector comes out at exactly 1 and takes the
    // heading to a zero vector. Normalising that would divide zero by zero, so the old heading has
    // to survive.
    v.m_steerMatrix[1] = 1.0f / 16.0f;   // dt × speed × 100 / 200 = 16
    v.Update(16.0f);
    EXPECT_FALSE(std::isnan(v.m_heading.Y));
    EXPECT_EQ(v.m_heading.Y, 1.0f);
}

TEST(VehicleUpdate, ContactChargedOnce) {
    TestVehicle v;
    v.flags |= LevelObject::kFlagActive;
    v.m_crashFactor = 1.0f;
    // Both contacts are the same 140 km/h hit, worth 25 health. Charging each of them would leave
    // 50 rather than 75, and a contact not consumed by the first update would cost another 25 in
    // the second.
    v.RecordContact(quarra::vector3d(0.0f, -140.0f / 3.6f, 0.0f), quarra::vector3d(), 3, nullptr);
    v.RecordContact(quarra::vector3d(0.0f, -140.0f / 3.6f, 0.0f), quarra::vector3d(), 3, nullptr);
    v.Update(16.0f);
    EXPECT_EQ(v.m_health, 75) << "the last contact, once";
    v.Update(16.0f);
    EXPECT_EQ(v.m_health, 75);
}

TEST(VehicleUpdate, KindHelpers) {
    TestVehicle v;
    // One touching wheel of two separates the "any" helper from the "all" helper; with none or
    // both touching they would agree.
    v.SetWheelCount(2);
    EXPECT_FALSE(v.anyWheelTouching());
    EXPECT_FALSE(v.allWheelsTouching());
    v.m_wheels[0].m_contact = true;
    EXPECT_TRUE(v.anyWheelTouching());
    EXPECT_FALSE(v.allWheelsTouching());
    v.m_wheels[1].m_contact = true;
    EXPECT_TRUE(v.allWheelsTouching());

    struct Case {
        uint32_t bits;
        bool driving;
    };
    // Driving needs the engine and the throttle bits together. The single-bit cases would catch a
    // test that accepts either one, and the last shows that the brake does not stand in for the
    // throttle.
    for (const Case& c : {Case{Vehicle::kDriveThrottle, false}, Case{Vehicle::kDriveEngineOn, false},
                          Case{Vehicle::kDriveEngineOn | Vehicle::kDriveThrottle, true},
                          Case{Vehicle::kDriveEngineOn | Vehicle::kDriveBrake, false}}) {
        v.m_driveFlags = c.bits;
        EXPECT_EQ(v.isDriving(), c.driving) << c.bits;
    }

    v.m_targetSpeed = 12.5f;
    EXPECT_EQ(v.getTargetSpeed(), 12.5f);

    EXPECT_FALSE(v.isPlayerAboard());
    {
        // Seat 1 makes the player a passenger: aboard, but not driving. The inner scope empties
        // the seat again before the next check.
        SeatedPlayer passenger(v, 1);
        EXPECT_TRUE(v.isPlayerAboard());
        EXPECT_FALSE(v.isPlayerDriving());
    }
    EXPECT_FALSE(v.isPlayerAboard());

    // The two arguments are the same angle in different units. The degrees are stored as they are,
    // while the radians fill the matrix as cos, sin, -sin, cos, which for a quarter turn is 0, 1,
    // -1, 0.
    v.updateHeading(90.0f, 1.5707964f);
    EXPECT_EQ(v.m_bodyYawDeg, 90.0f);
    EXPECT_NEAR(v.m_steerMatrix[0], 0.0f, 1e-6f);
    EXPECT_NEAR(v.m_steerMatrix[1], 1.0f, 1e-6f);
    EXPECT_NEAR(v.m_steerMatrix[2], -1.0f, 1e-6f);
    EXPECT_NEAR(v.m_steerMatrix[3], 0.0f, 1e-6f);
}

TEST(VehicleUpdate, PostSimulateClosesTrailsOnlyWhenNoMarkIsDue) {
    SkidMarkManager* marks = SkidMarkManager::GetInstance();
    struct Case {
        const char* what;
        uint32_t bits;
        int32_t motion;
        float skid, nitro;
        bool closed;
    };
    const Case cases[] = {
        {"coasting", 0, 1, 0.0f, 0.0f, true},
        {"braking forward", Vehicle::kDriveBrake, 1, 0.0f, 0.0f, false},
        {"braking at rest", Vehicle::kDriveBrake, 0, 0.0f, 0.0f, true},
        {"skidding", 0, 1, 0.1f, 0.0f, false},
        {"nitro", 0, 1, 0.0f, 0.02f, false},
        {"nitro barely pressed", 0, 1, 0.0f, 0.01f, true},
    };
    for (const Case& c : cases) {
        TestVehicle v;
        v.SetWheelCount(2);
        // The trails come from the shared manager and stay readable after the wheels drop them,
        // which the check of open below relies on. Clear at the end removes them for later tests.
        SkidTrail* trails[2] = {marks->CreateTrail(10), marks->CreateTrail(10)};
        v.m_wheels[0].m_skidTrail = trails[0];
        v.m_wheels[1].m_skidTrail = trails[1];
        v.m_driveFlags = c.bits;
        v.m_motionState = c.motion;
        v.m_skid = c.skid;
        v.m_nitroThrottle = c.nitro;
        v.postSimulate(0.016f);
        // Closing has two halves that must go together: the trail is marked closed and the wheel
        // forgets it. A wheel keeping a closed trail would fail the second check.
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(!trails[i]->open, c.closed) << c.what;
            EXPECT_EQ(v.m_wheels[i].m_skidTrail == nullptr, c.closed) << c.what;
        }
    }
    marks->Clear();
}

// A burnout starts with the secondary input held back, the throttle pressed, and the vehicle at
// rest or rolling backward (states 0 and 3). Rolling forward prevents a start but does not end a
// burnout already running, so the result depends on the previous value as well as the inputs.
TEST(VehicleUpdate, BurnoutFollowsTheSecondaryInputAndThrottle) {
    struct Case {
        const char* what;
        bool allowed;
        uint32_t driverBits;
        float input, accelerate;
        int32_t motion;
        bool before, after;
    };
    constexpr uint32_t kWheel = Character::kStateSeated | Character::kStateWantToDrive;
    const Case cases[] = {
        {"held back at rest", true, kWheel, -1.0f, 1.0f, 0, false, true},
        {"held back rolling backward", true, kWheel, -1.0f, 1.0f, 3, false, true},
        {"held back rolling forward", true, kWheel, -1.0f, 1.0f, 1, false, false},
        {"kept while rolling forward", true, kWheel, -1.0f, 1.0f, 1, true, true},
        {"throttle let go", true, kWheel, -1.0f, 0.0f, 0, true, false},
        {"input let go", true, kWheel, 0.0f, 1.0f, 0, true, false},
        {"not allowed", false, kWheel, -1.0f, 1.0f, 0, false, false},
        {"driver not at the wheel", true, Character::kStateSeated, -1.0f, 1.0f, 0, false, false},
    };
    for (const Case& c : cases) {
        TestVehicle v;
        Character driver(false);
        v.SetSeatCount(1);
        v.m_seats[0].occupant = &driver;
        driver.m_stateFlags |= c.driverBits;
        driver.m_secondaryInput = c.input;
        v.m_burnoutAllowed = c.allowed;
        v.m_accelerate = c.accelerate;
        v.m_motionState = c.motion;
        v.m_burnout = c.before;
        // Called directly, so the motion state and throttle set above reach it without a whole
        // update in between.
        v.updateDriverAnimation();
        EXPECT_EQ(v.m_burnout, c.after) << c.what;
        v.m_seats[0].occupant = nullptr;
    }
}

TEST(VehicleUpdate, NitroWidensTheFieldOfViewAndNarrowsItBack) {
    TestVehicle v;
    SeatedPlayer driver(v, 0);
    CameraManager* camera = CameraManager::GetInstance();
    // The camera is shared between tests; the sums below need it to start at 50 degrees.
    camera->Reset();
    v.m_roadSpeed = v.m_maxSpeed = 20.0f;
    v.startNitro();
    // The view widens by the throttle's degrees for each 50 ms, and narrows by a degree for
    // each 50 ms; a step may pass its limit.
    v.m_nitroThrottle = 0.5f;
    // With 16 ms frames the view goes from 50 to 50.16 at half throttle, to 49.84 with the
    // throttle released, and back to 50.16 at full throttle. The step of 0.32 passes below 50
    // because it is not cut off at the limit.
    v.Update(16.0f);
    EXPECT_NEAR(camera->GetFov(), 50.0f + 0.5f * 16.0f / 50.0f, 1e-3f);
    v.m_nitroThrottle = 0.0f;
    v.Update(16.0f);
    EXPECT_NEAR(camera->GetFov(), 50.0f + 0.5f * 16.0f / 50.0f - 16.0f / 50.0f, 1e-3f);
    v.m_nitroThrottle = 1.0f;
    v.Update(16.0f);
    EXPECT_NEAR(camera->GetFov(), 50.0f + 16.0f / 50.0f - 0.5f * 16.0f / 50.0f, 1e-3f);
    v.stopNitro();
    // One narrowing step of 0.32 from 50.16 gives 49.84, which is why below 50 is expected and not
    // exactly 50.
    v.Update(16.0f);
    EXPECT_LT(camera->GetFov(), 50.0f) << "narrowed back once nitro ended";
    camera->Reset();
}

TEST(VehicleUpdate, SirenFollowsBit27AndChoosesItsEntryOnce) {
    SoundManager* sound = SoundManager::GetInstance();
    sound->ResetEmitters();
    // Adds up all four labels, so the test does not depend on which siren the vehicle picks and
    // would still notice two playing together.
    auto sirensPlaying = [&] {
        int32_t n = 0;
        for (const char* label : {"sfx_cop_siren_1", "sfx_cop_siren_2", "sfx_cop_siren_3", "sfx_cop_siren_4"})
            n += sound->PlayingCount(label);
        return n;
    };
    TestVehicle v;
    v.Update(16.0f);
    EXPECT_EQ(sirensPlaying(), 0);
    v.m_driveFlags |= Vehicle::kDriveSiren;
    v.Update(16.0f);
    EXPECT_EQ(sirensPlaying(), 1);
    v.Update(16.0f);
    ASSERT_NE(sound->GetEmitter(v.m_siren), nullptr);
    EXPECT_EQ(sound->GetEmitter(v.m_siren)->item, "good");
    // Changing the entry by hand exposes a repeated choice: if the update selected again, "good"
    // would come back.
    sound->selectEventItem(v.m_siren, "other");
    v.Update(16.0f);
    EXPECT_EQ(sound->GetEmitter(v.m_siren)->item, "other") << "chosen once";
    EXPECT_EQ(sirensPlaying(), 1) << "one siren all along";

    v.m_driveFlags &= ~uint32_t(Vehicle::kDriveSiren);
    v.Update(16.0f);
    EXPECT_EQ(sirensPlaying(), 0);

    // Metatype 161 sounds its siren while its driver drives recklessly.
    TestVehicle police;
    // For this metatype the update itself sets and clears the siren bit from the driver's reckless
    // state, so the bit follows the driver in both directions.
    police.metaTypeIndex = 161;
    Character driver(false);
    police.SetSeatCount(1);
    police.m_seats[0].occupant = &driver;
    driver.m_stateFlags |= Character::kStateDriveReckless;
    police.Update(16.0f);
    EXPECT_TRUE(police.m_driveFlags & Vehicle::kDriveSiren);
    driver.m_stateFlags &= ~uint32_t(Character::kStateDriveReckless);
    police.Update(16.0f);
    EXPECT_FALSE(police.m_driveFlags & Vehicle::kDriveSiren);
    police.m_seats[0].occupant = nullptr;
    sound->ResetEmitters();
}

// The turn rate is in degrees per second and the step in seconds, so one call turns the gun by at
// most 90 x 0.1 = 9 degrees, about 0.157 radians.
TEST(VehicleUpdate, TurretTurnsAtMostItsRateTowardsTheAim) {
    TestVehicle v;
    Weapon gun(false);
    gun.sceneNode = new quarra::CEmptySceneNode(-1);
    quarra::RefPtr<quarra::ISceneNode> barrel(new quarra::CEmptySceneNode(-1));
    gun.sceneNode->addChild(barrel.get());
    gun.turretTurnRate = 90.0f;
    gun.turretPitchLimits[0] = 20.0f;
    gun.turretPitchLimits[1] = -5.0f;
    v.m_mountedWeapon = &gun;
    v.m_gunBarrelNode = barrel.get();
    quarra::ISceneNode* node = gun.sceneNode.get();
    // GunAngleTo reads the absolute transform, so it has to be built once before the first
    // reading.
    node->updateAbsoluteTransformation(1);

    for (float side : {1.0f, -1.0f}) {
        const quarra::vector3d aim(side, 0.0f, 1.0f);
        float angle = GunAngleTo(node, aim);
        int32_t steps = 0;
        // From -Y the first side is 90 degrees away, or 10 steps; the opposite side is then 180
        // degrees away, or 20 steps. That just fits the cap, so a lower rate or a shorter step
        // needs a higher one.
        while (angle > 1e-3f && steps < 20) {
            v.aimTurret(aim, 0.1f, true);
            const float next = GunAngleTo(node, aim);
            EXPECT_LE(angle - next, 9.0f * 0.0174533f + 1e-4f) << "at most rate x step";
            EXPECT_LT(next, angle) << "towards the aim, side " << side;
            EXPECT_TRUE(v.m_driveFlags & Vehicle::kDriveTurretSound);
            angle = next;
            ++steps;
        }
        EXPECT_LE(angle, 1e-3f) << side;
        // One more call with nothing left to turn has to clear the sound bit, or the turret would
        // go on sounding while still.
        v.aimTurret(aim, 0.1f, true);
        EXPECT_FALSE(v.m_driveFlags & Vehicle::kDriveTurretSound) << "on target: not turning";
    }
    quarra::matrix4 m;
    barrel->getRotation().getMatrix(m);
    // The aim is 45 degrees up, beyond both limits, so the barrel must stop at one of them. An
    // angle may be reported as negative or wrapped into 0 to 360, hence the accepted values 340
    // and 355 for -20 and -5.
    const float pitch = m.getRotationDegrees().X;
    EXPECT_TRUE(std::fabs(pitch - 20.0f) < 0.01f || std::fabs(pitch + 5.0f) < 0.01f || std::fabs(pitch - 340.0f) < 0.01f ||
                std::fabs(pitch - 355.0f) < 0.01f)
        << "the barrel stops at a pitch limit: " << pitch;

    // A driver with its own target keeps the gun unless forced; a burning vehicle never turns it.
    Character driver(false), target(false);
    v.SetSeatCount(1);
    v.m_seats[0].occupant = &driver;
    driver.m_target = &target;
    // The gun now points sideways, a quarter turn from this aim, so any turn would change the
    // angle and exact equality proves that it stood still.
    const float before = GunAngleTo(node, quarra::vector3d(0.0f, 1.0f, 0.0f));
    v.aimTurret(quarra::vector3d(0.0f, 1.0f, 0.0f), 0.1f, false);
    EXPECT_EQ(GunAngleTo(node, quarra::vector3d(0.0f, 1.0f, 0.0f)), before);
    // The target is removed and the call below is forced, which leaves the fire as the one reason
    // for the gun not to turn.
    driver.m_target = nullptr;
    v.m_onFire = true;
    v.aimTurret(quarra::vector3d(0.0f, 1.0f, 0.0f), 0.1f, true);
    EXPECT_EQ(GunAngleTo(node, quarra::vector3d(0.0f, 1.0f, 0.0f)), before);
    v.m_seats[0].occupant = nullptr;
    v.m_mountedWeapon = nullptr;
    v.m_gunBarrelNode = nullptr;
}

// An empty tank loses the turret sound bit in the update before a sound can start. With someone
// aboard the bit starts one emitter at gain 0.25, and clearing the bit stops it.
TEST(VehicleUpdate, TankTurretSoundFollowsBit15) {
    SoundManager* sound = SoundManager::GetInstance();
    sound->ResetEmitters();
    TestVehicle tank;
    tank.metaTypeIndex = 491;
    tank.m_driveFlags |= Vehicle::kDriveTurretSound;
    tank.Update(16.0f);
    EXPECT_FALSE(tank.m_driveFlags & Vehicle::kDriveTurretSound) << "nobody aboard";
    EXPECT_EQ(sound->PlayingCount("tank_turret_move"), 0);

    Character gunner(false);
    tank.SetSeatCount(2);
    // Seat 0 stays empty: a gunner alone is enough to keep the bit.
    tank.m_seats[1].occupant = &gunner;
    tank.m_driveFlags |= Vehicle::kDriveTurretSound;
    tank.Update(16.0f);
    // The second update shows that a sound already playing is kept and not started again.
    tank.Update(16.0f);
    EXPECT_EQ(sound->PlayingCount("tank_turret_move"), 1);
    ASSERT_NE(sound->GetEmitter(tank.m_turretSound), nullptr);
    EXPECT_EQ(sound->GetEmitter(tank.m_turretSound)->gain, 0.25f);
    tank.m_driveFlags &= ~uint32_t(Vehicle::kDriveTurretSound);
    tank.Update(16.0f);
    EXPECT_EQ(sound->PlayingCount("tank_turret_move"), 0);
    tank.m_seats[1].occupant = nullptr;
    sound->ResetEmitters();
}

// The first update changes the song at once and leaves 60000 - 16 = 59984 ms. After 59000 more,
// 984 remain, and the next 1000 run past the end for another change.
TEST(VehicleUpdate, RadioMovesOnEveryMinuteForTheDrivingPlayer) {
    TestVehicle v;
    SeatedPlayer driver(v, 0);
    TakeStandInCalls();
    v.Update(16.0f);
    EXPECT_EQ(CountCalls(TakeStandInCalls(), "sound radio next song"), 1u);
    EXPECT_EQ(v.m_radioTimer, 60000 - 16);
    v.Update(59000.0f);
    EXPECT_EQ(CountCalls(TakeStandInCalls(), "sound radio next song"), 0u);
    v.Update(1000.0f);
    EXPECT_EQ(CountCalls(TakeStandInCalls(), "sound radio next song"), 1u);
    SoundManager::GetInstance()->radioEnabled = false;
    // A whole minute passes, so a change would be due if the radio were on.
    v.Update(60000.0f);
    EXPECT_EQ(CountCalls(TakeStandInCalls(), "sound radio next song"), 0u);
    SoundManager::GetInstance()->radioEnabled = true;
}

TEST(VehicleUpdate, ADestroyedMissionVehicleIsUntrackedOnceAndStopsThere) {
    ScriptManager* scripts = ScriptManager::GetInstance();
    scripts->trackedObjectCount = 2;
    TestVehicle v;
    v.m_destroyed = true;
    v.m_driveFlags |= Vehicle::kDriveMission;
    // 10 m/s is 36 km/h, far above the speed that sets the moving flag, so a flag still at 0 shows
    // that the update returned early.
    v.m_velocity = quarra::vector3d(0.0f, 10.0f, 0.0f);
    v.Update(16.0f);
    // The first update clears the mission bit, and that keeps the second from lowering the count
    // again, to 0.
    v.Update(16.0f);
    EXPECT_EQ(scripts->trackedObjectCount, 1);
    EXPECT_FALSE(v.m_driveFlags & Vehicle::kDriveMission);
    EXPECT_EQ(v.m_moving, 0) << "the update ends before the motion";
    scripts->trackedObjectCount = 0;
}

TEST(VehicleUpdate, OccupantsAreHeldWhileTheInteriorIsOutOfSight) {
    TestVehicle v;
    Character a(false);
    a.sceneNode = new quarra::CEmptySceneNode(-1);
    v.SetSeatCount(1);
    v.m_seats[0].occupant = &a;
    v.Update(16.0f);
    EXPECT_TRUE(a.m_stateFlags & Character::kStateHold);
    // With the interior shown the hidden occupant is let go; a shown one keeps its flag.
    v.m_lod0Shown = true;
    v.Update(16.0f);
    EXPECT_TRUE(a.m_stateFlags & Character::kStateHold);
    // Showing the interior was not enough to release the occupant; its own node must be hidden
    // too.
    a.sceneNode->setVisible(false);
    v.Update(16.0f);
    EXPECT_FALSE(a.m_stateFlags & Character::kStateHold);
    v.m_seats[0].occupant = nullptr;
}

TEST(VehicleUpdate, TheShadowShowsWithTheSwitchAtTheNearLevelsOnly) {
    TestVehicle v;
    v.sceneNode = new quarra::CEmptySceneNode(-1);
    quarra::RefPtr<quarra::ISceneNode> projector(new quarra::CEmptySceneNode(-1));
    v.m_shadowProjector = projector.get();
    ShadowManager* shadows = ShadowManager::GetInstance();
    const bool enabled = shadows->enabled;
    // 255: no level chosen (a model without levels).
    const struct {
        bool enabled;
        uint8_t level;
        bool shown;
    } cases[] = {{true, 255, true}, {true, 0, true}, {true, 1, true}, {true, 2, false},
                 {true, 3, false},  {false, 0, false}, {false, 255, false}};
    for (const auto& c : cases) {
        shadows->enabled = c.enabled;
        v.lodGroup = c.level;
        // Starts each case from the opposite of the expected state, so a pass means the update
        // really set the visibility.
        projector->setVisible(!c.shown);
        v.Update(16.0f);
        EXPECT_EQ(projector->isVisible(), c.shown) << c.enabled << " " << int(c.level);
    }
    // A hidden vehicle leaves its shadow as it was (hidden with the body).
    shadows->enabled = true;
    v.lodGroup = 0;
    // The switch is on and the level is near, which would show the shadow of a visible vehicle;
    // the hidden body is what keeps the update from touching it.
    v.sceneNode->setVisible(false);
    projector->setVisible(false);
    v.Update(16.0f);
    EXPECT_FALSE(projector->isVisible());
    shadows->enabled = enabled;
    v.m_shadowProjector = nullptr;
    v.sceneNode = nullptr;
}

TEST(VehicleUpdate, ThePlayersTopSpeedIsOffered) {
    Achievements* tracker = Achievements::GetInstance();
    // The statistics need their full size before counter 41 can be written or read.
    tracker->statistics.resize(Achievements::kStatistics);
    tracker->SetCounter(41, 0);
    TestVehicle v;
    v.Update(16.0f);
    v.m_velocity = quarra::vector3d(0.0f, 30.0f, 0.0f);
    v.Update(16.0f);
    EXPECT_EQ(tracker->GetCounter(41), 0) << "only the player's vehicle";
    SeatedPlayer driver(v, 0);
    // 30 m/s x 3.6 gives the 108 km/h stored. The later 10 m/s offers just 36 and must not replace
    // it.
    v.Update(16.0f);
    EXPECT_EQ(tracker->GetCounter(41), 108);
    v.m_velocity = quarra::vector3d(0.0f, 10.0f, 0.0f);
    v.Update(16.0f);
    EXPECT_EQ(tracker->GetCounter(41), 108) << "a maximum";
    tracker->Release();
}

TEST(VehicleUpdate, ParkingHoldsThePlayersCarFor200Ms) {
    TestVehicle v;
    SeatedPlayer driver(v, 0);
    v.SetWheelCount(2);
    // Parking needs the player driving, every wheel on the ground, no skid and no recent
    // collision; the loop at the end breaks one of these at a time on a fresh vehicle.
    v.m_wheels[0].m_contact = v.m_wheels[1].m_contact = true;
    v.m_motionState = 1;
    v.Take();
    v.Update(16.0f);
    EXPECT_TRUE(v.m_driveFlags & Vehicle::kDriveParked);
    EXPECT_TRUE(v.m_driveFlags & Vehicle::kDriveParkedHeld);
    const auto calls = v.Take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Reset"), calls.end());
    // Cleared once 200 ms of the clock have passed.
    v.m_parkTime -= 150;
    v.Update(16.0f);
    EXPECT_TRUE(v.m_driveFlags & Vehicle::kDriveParked);
    v.m_parkTime -= 50;
    v.Update(16.0f);
    EXPECT_FALSE(v.m_driveFlags & (Vehicle::kDriveParked | Vehicle::kDriveParkedHeld));

    // Not while skidding, not with a wheel in the air, not after a collision.
    for (int32_t c = 0; c < 3; ++c) {
        TestVehicle w;
        SeatedPlayer p(w, 0);
        w.SetWheelCount(2);
        w.m_wheels[0].m_contact = w.m_wheels[1].m_contact = true;
        if (c == 0) w.m_skid = 0.5f;
        if (c == 1) w.m_wheels[1].m_contact = false;
        if (c == 2) {
            w.m_driveFlags |= Vehicle::kDriveCollision;
            w.m_lastImpactSpeed = 100.0f;
        }
        w.m_motionState = 1;
        w.Update(16.0f);
        EXPECT_FALSE(w.m_driveFlags & Vehicle::kDriveParked) << c;
    }
}

TEST(VehicleUpdate, AFireHitBurnsThreeSecondsAtTenASecond) {
    TestVehicle v;
    v.flags |= LevelObject::kFlagActive;
    v.setOnFire(true);
    // Frames of 90 ms, the clocks 50 ms ahead: the real time the loop takes moves no tick.
    v.m_fireStartTime += 50;
    v.m_fireDamageTime += 50;
    int32_t elapsed = 0;
    // Burning is measured on clock stamps, so each pass moves both back by the frame's 90 ms. With
    // the 50 ms lead, frame 33 reads 2920 ms and frame 34 reads 3010, the first past 3000: 34 x 90
    // = 3060. The 10000 cap ends the loop if the fire never goes out.
    while (v.m_onFire && elapsed < 10000) {
        v.m_fireStartTime -= 90;
        v.m_fireDamageTime -= 90;
        elapsed += 90;
        v.Update(90.0f);
    }
    EXPECT_EQ(elapsed, 3060) << "ends past 3000 ms";
    // A tick past each 1000 ms since the last: at 1.08 s and 2.16 s; the third would come after
    // the end.
    EXPECT_EQ(v.m_health, 80);
}

TEST(VehicleUpdate, ASplashPlaysOnceOnEnteringWaterBelowTheRiderHeight) {
    struct Case {
        int32_t metaType;
        const char* sound;
    };
    // The metatype picks the sound: 285 plays the vehicle splash and 7 the body splash, both under
    // the same rules.
    for (const Case& c : {Case{285, "sound play env_splash_vehicle"}, Case{7, "sound play env_splash_body"}}) {
        TestVehicle v;
        v.metaTypeIndex = c.metaType;
        v.physicAttributes = new PhysicAttributes(1, nullptr, false);
        v.physicAttributes->parts[0].surface = 6;
        v.m_riderHeight = 100.0f;
        TakeStandInCalls();
        v.Update(16.0f);
        // The surface is still water in the second update; the splashing flag set by the first
        // keeps the sound from repeating on every frame.
        v.Update(16.0f);
        EXPECT_EQ(CountCalls(TakeStandInCalls(), c.sound), 1u) << c.metaType;
        EXPECT_TRUE(v.m_splashing);
        // Lowering the rider height puts the vehicle above it without moving it. That clears the
        // splashing flag, so coming back below counts as a new entry and plays the sound again.
        v.m_riderHeight = -100.0f;
        v.Update(16.0f);
        EXPECT_FALSE(v.m_splashing) << "above the rider height";
        v.m_riderHeight = 100.0f;
        v.Update(16.0f);
        EXPECT_EQ(CountCalls(TakeStandInCalls(), c.sound), 1u) << "again after leaving";
        // The test created the attributes and frees them itself; the pointer is cleared so the
        // vehicle does not end its life holding freed memory.
        DestroyPhysicAttributes(v.physicAttributes);
        v.physicAttributes = nullptr;
    }
}
