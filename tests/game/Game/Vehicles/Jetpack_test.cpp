// The jetpack: its class and tuning page, the controls and small answers, the boost's sounds
// and timers, the engine's start and stop with the pickup state and the first-use hint, the
// damage that goes to the rider, the attitude interpolation against glm, the cone of fire through
// the physics world's area query, and flights over a writer-made level with a lake.
#include "Game/Varkon/Vehicle/Jetpack.h"

#include "Core/StandInCalls.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Vehicles/VehicleTypeRecords.h"
#include "Game/World/ObjectTypeRegistry.h"
#include "Game/World/PhysicAttributes.h"

#include "../../GameDataKit.h"
#include "../../LogCapture.h"
#include "VehicleRecordKit.h"
#include "../World/LevelObjectKit.h"
#include "../World/LevelTestKit.h"
#include "../World/PhysicsSceneKit.h"
#include "JetpackKit.h"

#include "physics/Body.h"
#include "physics/World.h"
#include "IO/DataStream/DataStream.h"
#include "TestSupport.h"
#include "kzf/memory/Memory.h"
#include "quarra/debugger/Tweakable.h"

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using quarra::quaternion;
using quarra::vector3d;

namespace {

// Update takes milliseconds while Simulate and the world's step take seconds, so both forms of the
// same 16 ms frame are kept here.
constexpr float kFrameMs = 16.0f;
constexpr float kStep = kFrameMs / 1000.0f;
constexpr float kPi = 3.14159265358979f;

// A rider whose hits and ejection are noted (its health is the plain number).
class Rider : public Character {
public:
    Rider() : Character(false) {}
    // Returning 1 lets a test see the rider's answer passed on by the pack's own TakeDamage. The
    // base class is not called, so health changes by nothing but the subtraction below.
    int32_t TakeDamage(float amount, int32_t kind, LevelObject*, int32_t) override {
        hits.push_back({amount, kind});
        // The amount is truncated before it is subtracted: 74.9 takes 74 from the health, while
        // the noted hit keeps the full 74.9.
        m_health -= int32_t(amount);
        return 1;
    }
    void leaveVehicleAtOnce() override { ++left; }
    struct Hit {
        float amount;
        int32_t kind;
    };
    std::vector<Hit> hits;
    int32_t left = 0;
};

// A pack that already has seats keeps them, so seating again just replaces the first occupant. The
// seat holds a plain pointer: the rider has to outlive its stay there.
void Seat(Jetpack& pack, Character* rider) {
    if (pack.GetSeatCount() == 0) pack.SetSeatCount(1);
    pack.m_seats[0].occupant = rider;
}

// Clears every seat before the pack or its rider goes away, so that unloading a pack does not
// reach a rider through a stale pointer. A pack with no seats is left as it is.
void Unseat(Jetpack& pack) {
    for (int32_t i = 0; i < pack.GetSeatCount(); ++i) pack.m_seats[i].occupant = nullptr;
}

// Compares the components as they stand, so q and -q count as different. It suits checks where the
// sign the code picks is part of the expected result.
void ExpectQuat(const quaternion& got, const quaternion& want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got.X, want.X, tolerance) << what;
    EXPECT_NEAR(got.Y, want.Y, tolerance) << what;
    EXPECT_NEAR(got.Z, want.Z, tolerance) << what;
    EXPECT_NEAR(got.W, want.W, tolerance) << what;
}

// The same rotation (q and -q are one).
void ExpectSameRotation(const quaternion& got, const quaternion& want, float tolerance, const std::string& what) {
    // A negative dot product means the two lie on opposite sides of the 4D sphere, so the result
    // is flipped to the wanted side before the components are compared.
    const float sign = got.dotProduct(want) < 0.0f ? -1.0f : 1.0f;
    ExpectQuat(quaternion(got.X * sign, got.Y * sign, got.Z * sign, got.W * sign), want, tolerance, what);
}

bool Finite(const vector3d& v) {
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

// Puts the shared state these tests touch back to a known start, both on entry and on exit: the
// tuning values, the hint flag, the cinematic and tutorial switches, emitters, camera and recorded
// calls. Declared first in a test, it is destroyed last, after the packs whose teardown may still
// touch that state.
struct Cleanup {
    Cleanup() { Reset(); }
    ~Cleanup() { Reset(); }
    static void Reset() {
        JetpackTuning::Reset();
        Jetpack::s_hintShown = false;
        ScriptManager::GetInstance()->SetCinematicPlaying(false);
        StoryManager::GetInstance()->tutorialsEnabled = 1;
        SoundManager::GetInstance()->ResetEmitters();
        CameraManager::GetInstance()->Reset();
        // Taking the recorded calls also empties the list, so a test does not find calls left by
        // an earlier one.
        TakeStandInCalls();
    }
};

} // namespace

// --- the class ----------------------------------------------------------------------------------

TEST(Jetpack, ANewPackAndItsRegistration) {
    Cleanup clean;
    Jetpack pack(false);
    EXPECT_STREQ(pack.GetTypeRecord()->name, "Jetpack");
    EXPECT_EQ(pack.GetTypeRecord()->parent, &Vehicle::kTypeRecord);
    EXPECT_EQ(Jetpack::FromObject(&pack), &pack);
    EXPECT_EQ(AsVehicle(&pack), &pack);
    EXPECT_EQ(pack.m_wheelCount, 1);
    EXPECT_FALSE(pack.HasWheels());
    EXPECT_STREQ(pack.GetExplodeAnimFile(), "./anim_heli_explode.bdae");
    EXPECT_EQ(pack.m_powerFactor, 1.0f);
    EXPECT_EQ(pack.m_boostSoundTimer, -1);
    EXPECT_EQ(pack.m_boostStopTimer, -1);
    EXPECT_EQ(pack.m_submergeTimer, -1);
    EXPECT_EQ(pack.m_orientation, quaternion(0, 0, 0, 1));
    EXPECT_EQ(pack.m_sounds.size(), 4u);
    EXPECT_EQ(pack.m_soundGains, std::vector<float>(4, 0.0f));
    EXPECT_EQ(pack.m_boostFlames.size(), 2u);
    EXPECT_EQ(pack.m_thrustFlames.size(), 2u);
    EXPECT_EQ(pack.m_idleFlames.size(), 2u);
    EXPECT_EQ(pack.m_nozzleNodes.size(), 2u);
    const ObjectTypeEntry* entry = nullptr;
    // The registry is searched by type id and not by name, so the name compared below is a real
    // check of the entry.
    for (int32_t i = 0; i < GetObjectTypes().Count(); ++i)
        if (GetObjectTypes().At(i)->typeId == Jetpack::kTypeId) entry = GetObjectTypes().At(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "Jetpack");
    EXPECT_EQ(entry->createFromStream, &Jetpack::CreateFromStream);
    // Init gives every gain layer 1.
    pack.Init();
    EXPECT_EQ(pack.m_soundGains, std::vector<float>(4, 1.0f));
}

TEST(Jetpack, ALevelDataRecordLoadsWithItsTrailer) {
    const std::string json =
        R"({"records": [{"type": "jetpack", "name": "pack", "flags": 1,)"
        R"( "rotation": [2147483647, 0, 0, 0], "vehicle": {"mass": 120, "topSpeedKmh": 72},)"
        R"( "trailer": {"unusedLabel": "x", "impactSound": "jet_hit", "unused": 3}}]})";
    std::vector<uint8_t> record;
    ASSERT_TRUE(vehiclekit::WriteObjectRecord(json, record));
    {
        leveltest::ByteStream bytes(record);
        DataStream stream(&bytes, 0);
        // The unique_ptr owns what the loader made; the Jetpack pointer below is a second view of
        // the same object, and FromObject gives null if the record produced another type.
        std::unique_ptr<LevelObject> object(GameObjectManager::GetInstance()->LoadGameObject(stream));
        Jetpack* pack = Jetpack::FromObject(object.get());
        ASSERT_NE(pack, nullptr);
        EXPECT_EQ(pack->name, "pack");
        EXPECT_EQ(pack->m_mass, 120);
        EXPECT_EQ(pack->m_impactSound, "jet_hit");
        // The sound named in the trailer comes back even at a speed of 0, because kind 10 bypasses
        // the choice by speed.
        EXPECT_EQ(pack->GetImpactSound(0.0f, 10, nullptr), "jet_hit");
        EXPECT_EQ(pack->m_wheelCount, 1);
    }
    // A record cut inside its trailer makes no jetpack, and says so.
    vehiclekit::ExpectCutRecordsFail(record, {record.size() - 3, record.size() / 2, size_t(4)}, Jetpack::CreateFromStream);
}

TEST(Jetpack, TheTuningPageBindsEveryLabel) {
    Cleanup clean;
    quarra::Tweakable* page = TweakRegistry::GetPage("Update2");
    // The page may already exist when other tests have run in the same process. The test creates
    // the registry only when the page is absent, and tears down only what it created.
    const bool made = !page;
    if (made) {
        TweakRegistry::CreateAll(nullptr);
        page = TweakRegistry::GetPage("Update2");
    }
    ASSERT_NE(page, nullptr);
    JetpackTuning& t = JetpackTuning::Get();
    const struct {
        const char* label;
        float* field;
        float initial;
    } rows[] = {
        {"Air Drag", &t.airDrag, 0.25f},
        {"Ground Drag", &t.groundDrag, 0.66f},
        {"Max Tilt", &t.maxTilt, 95.0f},
        {"Up Thrust Scalar", &t.upThrustScalar, 1.66f},
        {"Thrust Scalar 2D", &t.thrustScalar2D, 1.0f},
        {"Min Thrust", &t.minThrust, 0.66f},
        {"Max Down Speed", &t.maxDownSpeed, -3000.0f},
        {"Max Up Speed", &t.maxUpSpeed, 2000.0f},
        {"Max Z", &t.maxZ, 20000.0f},
        {"Max Z FullSpeed", &t.maxZFullSpeed, 17000.0f},
        {"Backward Thresdhold (max intensity)", &t.backwardIntensity, 0.7f},
        {"Backward Threshold (angle)", &t.backwardAngle, -0.5031437f},
        {"Forward Threshold (max intensity)", &t.forwardIntensity, 0.7f},
        {"Forward Threshold (angle)", &t.forwardAngle, -0.5031437f},
        {"Min dmg speed", &t.minDamageSpeed, -800.0f},
        {"dmg at full speed", &t.damageAtFullSpeed, 75.0f},
        {"Medium Impact Speed", &t.mediumImpactSpeed, 0.3f},
        {"Hard Impact Speed", &t.hardImpactSpeed, 0.8f},
        {"Fire Damage", &t.fireDamage, 5.0f},
        {"Fire Range", &t.fireRange, 200.0f},
        {"Fire Angle", &t.fireAngle, 25.0f},
        {"Boost Damage", &t.boostDamage, 8.0f},
        {"Boost Range", &t.boostRange, 600.0f},
        {"Boost Angle", &t.boostAngle, 35.0f},
        {"GroundBoost BasePower", &t.groundBoostBasePower, 0.75f},
        {"GroundBoost MaxTilt (0 == no tilt, 1 == full tilt)", &t.groundBoostMaxTilt, 0.5f},
        {"lookAt HorizOffset", &t.lookAtHorizOffset, 15.0f},
        {"lookAt UpOffset", &t.lookAtUpOffset, 25.0f},
        {"lookAt DownOffset", &t.lookAtDownOffset, 75.0f},
    };
    for (const auto& row : rows) {
        // The initial value is read before the write, so one row checks both the default and the
        // binding. 12.5 is exact in a float, which is why plain equality works. A label bound to
        // the wrong field leaves its own field unchanged and fails the last check. Cleanup
        // restores the values afterwards.
        EXPECT_EQ(*row.field, row.initial) << row.label;
        EXPECT_TRUE(page->setFloat(row.label, 12.5f)) << row.label;
        EXPECT_EQ(*row.field, 12.5f) << row.label;
    }
    const struct {
        const char* label;
        bool* field;
    } bools[] = {{"Update lean from jetpack", &t.updateLeanFromJetpack},
                 {"Debug  Jetpack", &t.debugJetpack},
                 {"Can despawn Jetpack", &t.canDespawnJetpack}};
    // All three switches start on, so writing false is the change that proves the label reaches
    // its field.
    for (const auto& b : bools) {
        EXPECT_TRUE(*b.field) << b.label;
        EXPECT_TRUE(page->setBool(b.label, false)) << b.label;
        EXPECT_FALSE(*b.field) << b.label;
    }
    EXPECT_TRUE(page->isButton("Spawn Jetpack"));
    // No jetpack metatype loaded: the spawn makes nothing and does not fail.
    EXPECT_TRUE(page->press("Spawn Jetpack"));
    if (made) TweakRegistry::DestroyAll();
}

TEST(Jetpack, ControlsAndSmallAnswers) {
    Cleanup clean;
    JetpackTuning& t = JetpackTuning::Get();
    // The vertical speed ratio, a limit of 0 included.
    const struct {
        float s, up, down, want;
    } ratios[] = {
        {1000, 2000, -3000, 0.5f}, {-1500, 2000, -3000, -0.5f}, {0, 2000, -3000, 0.0f},
        {1000, 0, -3000, 0.0f},    {-1000, 2000, 0, 0.0f},      {-1000, 0, 0, 0.0f},
    };
    // The speed is divided by the limit of its own direction and keeps its sign: 1000 / 2000 = 0.5
    // upwards, and -1500 against -3000 gives -0.5. A limit of 0 on the side in use gives 0 instead
    // of a division by zero.
    for (const auto& r : ratios) {
        Jetpack pack(false);
        t.maxUpSpeed = r.up;
        t.maxDownSpeed = r.down;
        pack.point().m_verticalSpeed = r.s;
        EXPECT_EQ(pack.GetVerticalSpeedRatio(), r.want) << r.s << " " << r.up << " " << r.down;
    }
    // The last ratio row leaves both speed limits at 0, so the defaults are restored before the
    // pack below is used.
    JetpackTuning::Reset();

    // The stick and the boost; the boost climbs only with a rider.
    Rider rider;
    Jetpack pack(false);
    // The direction comes first, in radians, and the strength second.
    pack.setThrust(1.25f, 0.6f);
    EXPECT_EQ(pack.m_stickDirection, 1.25f);
    EXPECT_EQ(pack.m_thrust, 0.6f);
    pack.setBoost(1.0f);
    // The boost input is stored with or without a rider; what depends on the rider is the climb in
    // m_accelerate.
    EXPECT_EQ(pack.m_boost, 1.0f);
    EXPECT_EQ(pack.m_accelerate, 0.0f) << "no rider";
    Seat(pack, &rider);
    pack.setBoost(1.0f);
    EXPECT_GT(pack.m_accelerate, 0.0f);

    // The speed in km/h, as every caller compares it.
    pack.m_speed = 10.0f;
    // 10 m/s * 3.6 = 36 km/h.
    EXPECT_FLOAT_EQ(pack.GetSpeed(), 36.0f);

    // Impact sounds: a collision's km/h against shares of the top speed (20 m/s: medium above
    // 6 m/s, hard above 16 m/s); kinds 10 and 13 take the pack's own sound.
    pack.m_maxSpeed = 20.0f;
    pack.m_impactSound = "jet_own";
    pack.m_impactSoundSmall = "small";
    pack.m_impactSoundMedium = "medium";
    pack.m_impactSoundBig = "big";
    // In km/h the bounds are 0.3 * 20 * 3.6 = 21.6 and 0.8 * 20 * 3.6 = 57.6. So 21.5 is still
    // small, 30 is medium and 60 is big. The two rows with kinds 10 and 13 show that the speed
    // does not matter there.
    const struct {
        float kmh;
        int32_t kind;
        const char* want;
    } sounds[] = {{20, 4, "small"}, {21.5f, 4, "small"}, {30, 4, "medium"}, {60, 4, "big"}, {60, 10, "jet_own"}, {5, 13, "jet_own"}};
    for (const auto& s : sounds) EXPECT_EQ(pack.GetImpactSound(s.kmh, s.kind, nullptr), s.want) << s.kmh << " " << s.kind;
    // 16.5 m/s lies just over the 16 m/s bound. Read as km/h it would be about 4.6 m/s and give
    // the small sound, so this catches a mix-up of units.
    EXPECT_EQ(pack.ImpactSoundAt(16.5f, 41), "big") << "the landing passes m/s";

    // A collision's kick: -15 times the impulse along the forward axis (0, -1, 0), 0 to 700.
    const struct {
        float along, want;
    } kicks[] = {{-10, 150}, {-100, 700}, {10, 0}, {0, 0}};
    // The impulse is built along y, so an entry of -10 becomes (0, 10, 0), whose share along the
    // forward axis is -10: the kick is 150. At -100 the product 1500 is cut to 700, and a push
    // from behind gives a negative product that is raised to 0.
    for (const auto& k : kicks) {
        Jetpack p(false);
        p.point().m_contact = true;
        p.ApplyImpulseAt(vector3d(0, -k.along, 0), 3.0f);
        EXPECT_EQ(p.point().m_verticalSpeed, k.want) << k.along;
        // Contact is dropped in all four cases, also where the kick itself is 0.
        EXPECT_FALSE(p.point().m_contact);
    }
    Unseat(pack);
}

// --- sounds, start, stop and damage -------------------------------------------------------------

namespace {

// A pack with a rider, engine started, on no world.
struct Started {
    // The order matters: Init sets the gain layers to 1 and StartEngine then silences the flames
    // layer, and the rider is seated before the start so the engine starts with someone aboard.
    explicit Started(bool withRider = true) {
        pack.flags |= LevelObject::kFlagActive;
        pack.Init();
        if (withRider) Seat(pack, &rider);
        pack.StartEngine();
    }
    ~Started() { Unseat(pack); }
    // The emitter is looked up again at each call through the pack's current handle, so a sound
    // restarted by the pack is seen as it is now.
    const SoundManager::Emitter* sound(int32_t i) const {
        return SoundManager::GetInstance()->GetEmitter(pack.m_sounds[size_t(i)]);
    }
    bool playing(int32_t i) const { return SoundManager::GetInstance()->isEmitterPlaying(pack.m_sounds[size_t(i)]); }
    // The rider is declared before the pack and so outlives it; the destructor empties the seat
    // before either is destroyed.
    Rider rider;
    Jetpack pack{false};
};

} // namespace

TEST(Jetpack, TheBoostStopSoundOnlyAfterALongBoost) {
    Cleanup clean;
    // Frames of 16 ms: the first boost frame arms 800 ms, each later one spends 16.
    const struct {
        int32_t frames;
        bool stopSound;
    } cases[] = {{1, false}, {10, false}, {50, false}, {51, false}, {52, true}, {100, true}};
    // After frame n of boost the timer holds 800 - 16 (n - 1) ms. At frame 51 that is exactly 0,
    // which does not yet count as run out; frame 52 goes past it, and from then on letting go
    // plays the stop sound.
    for (const auto& c : cases) {
        // The count below is by sound name over all emitters, so a stop sound from the previous
        // case has to be cleared or it would be counted again.
        SoundManager::GetInstance()->ResetEmitters();
        Started s;
        for (int32_t i = 0; i < c.frames; ++i) {
            s.pack.setBoost(1.0f);
            s.pack.Update(kFrameMs);
        }
        EXPECT_EQ(s.pack.m_boostFlamesOn, 1) << c.frames;
        s.pack.setBoost(0.0f);
        s.pack.Update(kFrameMs);
        EXPECT_EQ(s.pack.m_boostFlamesOn, 0) << c.frames;
        EXPECT_EQ(SoundManager::GetInstance()->PlayingCount("sfx_jetpack_boost_stop"), c.stopSound ? 1 : 0)
            << c.frames << " frames of boost";
        EXPECT_EQ(s.sound(Jetpack::kSoundMain)->item, "initial") << c.frames;
        // The delay before the boost sound is disarmed on release, so -1 again means that no start
        // is waiting.
        EXPECT_EQ(s.pack.m_boostSoundTimer, -1);
    }
}

TEST(Jetpack, TheBoostSoundStarts150msAfterTheInput) {
    Cleanup clean;
    Started s;
    EXPECT_EQ(s.pack.m_soundGains[Jetpack::kSoundFlames], 0.0f) << "the start silences the flames layer";
    s.pack.setBoost(1.0f);
    // The first update with boost arms the delay without spending its own 5 ms: the timer still
    // reads the full 150 afterwards.
    s.pack.Update(5.0f);
    EXPECT_EQ(s.pack.m_boostSoundTimer, 150);
    EXPECT_EQ(s.sound(Jetpack::kSoundMain)->item, "ride");
    EXPECT_EQ(s.pack.m_soundGains[Jetpack::kSoundFlames], 1.0f);
    EXPECT_TRUE(s.pack.m_flamesShown[Jetpack::kFlamesBoost]);
    // Thirty updates of 5 ms use up the 150 ms exactly. At 0 the sound is still held back; it
    // takes the one further update after the loop to start it.
    for (int32_t ms = 5; ms <= 150; ms += 5) {
        s.pack.setBoost(1.0f);
        s.pack.Update(5.0f);
        EXPECT_EQ(SoundManager::GetInstance()->PlayingCount("env_jetpack_boost"), 0) << ms << " ms after the input";
    }
    s.pack.setBoost(1.0f);
    s.pack.Update(5.0f);
    EXPECT_EQ(SoundManager::GetInstance()->PlayingCount("env_jetpack_boost"), 1) << "155 ms after the input";
    // The flames layer drops from 1 to 0.5 once the boost sound joins in.
    EXPECT_EQ(s.pack.m_soundGains[Jetpack::kSoundFlames], 0.5f);
    // Released: the hover layer follows the thrust, and the boost sound fades over 0.2 s.
    s.pack.setBoost(0.0f);
    s.pack.setThrust(0.0f, 0.5f);
    s.pack.Update(5.0f);
    // The hover gain is 0.8 * (0.3 + 0.7 * thrust), here 0.8 * 0.65 = 0.52. Even with no thrust it
    // would keep 0.8 * 0.3 = 0.24.
    EXPECT_NEAR(s.pack.m_soundGains[Jetpack::kSoundFlames], 0.8f * (0.3f + 0.7f * 0.5f), 1e-6f);
    EXPECT_EQ(s.sound(Jetpack::kSoundBoost)->stopFade, 0.2f);
    // The layer's gain has to reach the emitter as well; the pack's own number alone would change
    // nothing audible.
    EXPECT_NEAR(s.sound(Jetpack::kSoundFlames)->gain, 0.8f * (0.3f + 0.7f * 0.5f), 1e-6f);
    EXPECT_TRUE(s.pack.m_thrustFlamesOn);
    s.pack.setThrust(0.0f, 0.0f);
    s.pack.Update(5.0f);
    EXPECT_FALSE(s.pack.m_thrustFlamesOn);
}

TEST(Jetpack, StartStopPickupAndADeadEngine) {
    Cleanup clean;
    {
        Started s;
        EXPECT_EQ(s.pack.m_disabled, 0);
        EXPECT_EQ(s.pack.flags & Jetpack::kFlagPickup, 0u);
        EXPECT_EQ(s.pack.flags & Jetpack::kFlagFlying, Jetpack::kFlagFlying);
        EXPECT_TRUE(s.playing(Jetpack::kSoundMain));
        EXPECT_TRUE(s.playing(Jetpack::kSoundFlames));
        EXPECT_TRUE(s.sound(Jetpack::kSoundMain)->loop);
        EXPECT_TRUE(s.sound(Jetpack::kSoundMain)->positioned);
        EXPECT_FALSE(s.playing(Jetpack::kSoundBoost));
        EXPECT_TRUE(s.pack.m_flamesShown[Jetpack::kFlamesIdle]);
        // Stopped on land it waits to be picked up.
        s.pack.StopEngine();
        // Disabled and waiting for pickup go together here, and the flying flag is dropped at the
        // same time.
        EXPECT_EQ(s.pack.m_disabled, 1);
        EXPECT_EQ(s.pack.flags & Jetpack::kFlagPickup, Jetpack::kFlagPickup);
        EXPECT_EQ(s.pack.flags & Jetpack::kFlagFlying, 0u);
        EXPECT_EQ(s.pack.m_flameRate[Jetpack::kFlamesThrust], 0.0f);
    }
    {
        // Stopped in the water it does not.
        Started s;
        s.pack.m_inWater = true;
        s.pack.StopEngine();
        // In the water the stop leaves the pack enabled and without the pickup flag, so nobody can
        // be offered a pack that floats or sinks.
        EXPECT_EQ(s.pack.m_disabled, 0);
        EXPECT_EQ(s.pack.flags & Jetpack::kFlagPickup, 0u);
    }
    {
        // Dead under water: the engine does not start again.
        Started s;
        // With 10 ms left, one 16 ms update carries the submersion timer past its end, so a single
        // frame is enough to see the engine die.
        s.pack.m_submergeTimer = 10;
        s.pack.m_flightMode = Jetpack::kDead;
        s.pack.Update(kFrameMs);
        EXPECT_EQ(s.pack.m_disabled, 1);
        EXPECT_TRUE(s.pack.m_inWater);
        EXPECT_TRUE(s.pack.isWrecked());
        EXPECT_FALSE(s.pack.IsInWorld());
        // The emitters are cleared so that a playing main sound below could come from nothing but
        // the second start.
        SoundManager::GetInstance()->ResetEmitters();
        s.pack.StartEngine();
        EXPECT_EQ(s.pack.m_disabled, 1);
        EXPECT_FALSE(s.playing(Jetpack::kSoundMain));
    }
}

TEST(Jetpack, TheHintShowsOnceAndNeverInACinematic) {
    Cleanup clean;
    const std::vector<std::string> hint = {"menu tutorial 12883 12884 0", "CHudManager::HighlightElement 13",
                                           "CHudManager::HighlightElement 0"};
    // The cinematic has to be running before the engine starts, because the start is where the
    // hint is either shown or put off.
    ScriptManager::GetInstance()->SetCinematicPlaying(true);
    Started s;
    EXPECT_FALSE(Jetpack::s_hintShown);
    EXPECT_TRUE(s.pack.m_hintPending);
    s.pack.Update(kFrameMs);
    // Taking the calls empties the record, so the next take holds only what the frame after the
    // cinematic did.
    std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), hint[0]), 0) << "not during the cinematic";
    ScriptManager::GetInstance()->SetCinematicPlaying(false);
    s.pack.Update(kFrameMs);
    calls = TakeStandInCalls();
    // The filter keeps the order of the calls. The highlight has to follow the tutorial text, so
    // the whole list is compared and not just counted.
    std::vector<std::string> shown;
    for (const std::string& c : calls)
        if (c.rfind("menu tutorial", 0) == 0 || c.rfind("CHudManager::HighlightElement", 0) == 0) shown.push_back(c);
    EXPECT_EQ(shown, hint) << "after the cinematic, in order";
    // Once per run, for any pack.
    s.pack.StopEngine();
    s.pack.StartEngine();
    // The shown flag is static, so a second pack is bound by the hint the first one has already
    // given.
    Started other;
    other.pack.Update(kFrameMs);
    calls = TakeStandInCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), hint[0]), 0);
    // With the hints switched off nothing is shown or held back.
    Jetpack::s_hintShown = false;
    // The shown flag was cleared just before, so the switched-off tutorials are the one thing left
    // that can hold the hint back.
    StoryManager::GetInstance()->tutorialsEnabled = 0;
    Started off;
    EXPECT_FALSE(off.pack.m_hintPending);
    calls = TakeStandInCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), hint[0]), 0);
}

TEST(Jetpack, DamageGoesToTheRider) {
    Cleanup clean;
    const struct {
        const char* what;
        bool rider;
        int32_t riderHealth;
        float amount;
        int32_t taken;
        bool thrownOff;
    } cases[] = {
        {"no rider", false, 100, 50, 0, false},
        {"a rider who survives", true, 100, 30, 1, false},
        {"a rider left with 1", true, 31, 30, 1, false},
        {"a rider killed", true, 30, 30, 1, true},
    };
    // The pack hands the hit on and returns the rider's answer, or 0 with nobody aboard. Its own
    // health stays put as long as the rider lives. The border lies at 0: 31 - 30 = 1 survives, 30
    // - 30 = 0 kills, and then the rider leaves at once while the pack is disabled with health 0.
    for (const auto& c : cases) {
        SoundManager::GetInstance()->ResetEmitters();
        Started s(c.rider);
        s.rider.m_health = c.riderHealth;
        // Read after Init, so the comparison is with the health the pack really started from.
        const int32_t health = s.pack.m_health;
        EXPECT_EQ(s.pack.TakeDamage(c.amount, 4, nullptr, -1), c.taken) << c.what;
        EXPECT_EQ(s.rider.hits.size(), c.rider ? 1u : 0u) << c.what;
        EXPECT_EQ(s.rider.left, c.thrownOff ? 1 : 0) << c.what;
        EXPECT_EQ(s.pack.m_disabled, c.thrownOff ? 1 : 0) << c.what;
        EXPECT_EQ(s.pack.m_health, c.thrownOff ? 0 : health) << c.what;
        EXPECT_EQ((s.pack.flags & LevelObject::kFlagSpawnClear) != 0, c.thrownOff) << c.what;
        if (c.thrownOff) {
            EXPECT_EQ(s.sound(Jetpack::kSoundMain)->stopFade, 0.2f);
            EXPECT_FALSE(s.playing(Jetpack::kSoundFlames));
        } else {
            EXPECT_TRUE(s.playing(Jetpack::kSoundMain)) << c.what;
        }
    }
}

// --- the attitude -------------------------------------------------------------------------------

TEST(JetpackAttitude, TheOppositeBranchGivesItsConstants) {
    // The input is brought to unit length because the expected values below take a and its partner
    // as unit quaternions.
    const quaternion a = quaternion(0.1f, -0.2f, 0.3f, 0.9f).normalize();
    // B' = (-A.y, A.x, -A.w, A.z), weighed by sin(pi (0.5 - t)) and sin(pi t).
    const quaternion p(-a.Y, a.X, -a.W, a.Z);
    // At t = 0.2 the weights are sin(0.3 pi) = 0.809017 and sin(0.2 pi) = 0.587785. Their squares
    // add up to 1, and the partner is at right angles to a (the products cancel in pairs), so the
    // result keeps unit length.
    const struct {
        float t, wa, wb;
    } cases[] = {{0.2f, 0.809017f, 0.587785f}, {0.05f, 0.987688f, 0.156434f}};
    for (const auto& c : cases) {
        const quaternion b = -a;
        // The dot product is passed in separately from b, which lets the test pick the branch
        // directly: -1 gives 1 + d = 0, and -0.96 further down gives 0.04, still under the bound.
        const quaternion r = jetpack::SlerpBranches(a, b, -1.0f, c.t);
        ExpectQuat(r, quaternion(a.X * c.wa + p.X * c.wb, a.Y * c.wa + p.Y * c.wb, a.Z * c.wa + p.Z * c.wb, a.W * c.wa + p.W * c.wb),
                   1e-5f, "t " + std::to_string(c.t));
        // The branch holds up to 1 + d = 0.05, whatever d says of b.
        ExpectQuat(jetpack::SlerpBranches(a, b, -0.96f, c.t), r, 1e-6f, "within the bound");
    }
}

TEST(JetpackAttitude, NearPairsLerpAndTheRestMatchGlm) {
    // The seed is fixed, so the same 2000 pairs come up on each run and a failing index can be
    // found again.
    std::mt19937 random(1357);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto randomQuat = [&] {
        quaternion q(u(random), u(random), u(random), u(random));
        return q.normalize();
    };
    int32_t generic = 0, near = 0;
    for (int32_t i = 0; i < 2000; ++i) {
        const quaternion a = randomQuat();
        quaternion b = randomQuat();
        // Random pairs are seldom close, so every fourth is made close: the offset is at most 0.05
        // in each component, at most 0.1 in length, which keeps the dot product near 0.995 or
        // above. Every eighth pair is also negated, which puts the neighbour on the far side while
        // leaving the rotation the same.
        if (i % 4 == 0) {
            // A neighbour of a, on either side.
            b = quaternion(a.X + 0.05f * u(random), a.Y + 0.05f * u(random), a.Z + 0.05f * u(random), a.W + 0.05f * u(random));
            b.normalize();
            if (i % 8 == 0) b = -b;
        }
        const float t = (u(random) + 1.0f) * 0.5f;
        const float d = std::fabs(a.dotProduct(b));
        const quaternion got = jetpack::Slerp(a, b, t);
        if (1.0f - d < 0.05f) {
            ++near;
            // For a negative dot product it is a that is flipped, not b, so the path ends exactly
            // at b. The comparison by components holds the code to that choice of sign.
            const float s = a.dotProduct(b) < 0.0f ? -1.0f : 1.0f;
            quaternion lerp(s * a.X * (1 - t) + b.X * t, s * a.Y * (1 - t) + b.Y * t, s * a.Z * (1 - t) + b.Z * t,
                              s * a.W * (1 - t) + b.W * t);
            ExpectQuat(got, lerp.normalize(), 1e-6f, "near pair " + std::to_string(i));
            continue;
        }
        ++generic;
        // glm's constructor takes w first. On a negative dot product glm flips the second
        // quaternion instead of the first, so its result can differ in sign and is compared as a
        // rotation.
        const glm::quat g = glm::slerp(glm::quat(a.W, a.X, a.Y, a.Z), glm::quat(b.W, b.X, b.Y, b.Z), t);
        ExpectSameRotation(got, quaternion(g.x, g.y, g.z, g.w), 1e-5f, "pair " + std::to_string(i));
    }
    // These counts make sure both branches were really tried; without them a change in the pair
    // generation could leave one of them untested unnoticed.
    EXPECT_GT(generic, 1000);
    EXPECT_GT(near, 100);
}

TEST(JetpackAttitude, TheStickSeenFromTheCamera) {
    const vector3d pack(300, -200, 500);
    const struct {
        const char* what;
        vector3d camera;
        float stick;
        quaternion want;
    } cases[] = {
        {"camera at the pack", pack, 0.7f, quaternion(0, 0, 0, 1)},
        {"camera straight above", pack + vector3d(0, 0, 800), 0.7f, quaternion(0, 0, 0, 1)},
        {"camera behind, stick ahead", pack + vector3d(0, 1000, 200), 0.0f, quaternion(0, 0, 0, 1)},
        {"opposite", pack + vector3d(0, -1000, 0), 0.0f, quaternion(0, 0, 1, 0)},
        {"stick back from behind", pack + vector3d(0, 1000, 0), kPi, quaternion(0, 0, 1, 0)},
        {"a quarter turn", pack + vector3d(0, 1000, 0), kPi / 2, jetpack::AxisAngle(0, 0, 1, kPi / 2)},
        {"camera to the left", pack + vector3d(-1000, 0, 0), 0.0f, jetpack::AxisAngle(0, 0, 1, kPi / 2)},
    };
    // What counts is the horizontal line from camera to pack, so the 200 of extra height changes
    // nothing. With the camera at the pack or straight above it that line has no length, and the
    // stick is ignored in favour of no turn. A camera to the left looks along +x, a quarter turn
    // from the pack's own -y.
    for (const auto& c : cases) {
        const quaternion q = jetpack::StickRotation(c.camera, pack, c.stick);
        ExpectSameRotation(q, c.want, 1e-5f, c.what);
        EXPECT_TRUE(std::isfinite(q.X) && std::isfinite(q.W)) << c.what;
    }
}

// --- flights ------------------------------------------------------------------------------------

namespace {

// The land's height: a landing hurts only above 0.
constexpr float kGround = 1000.0f;
// The hover height of the rider's reference over the land.
constexpr float kHover = kGround + 30.0f;

// Land (a road square at height kGround) west of x = 0, a lake east of it (water triangles 600
// below the surface at height 0).
levelfile::Level LakeLevel() {
    levelfile::Level level;
    leveltest::Builder b(level);
    b.Sector();
    b.Square(levelfile::kRoad, -20000, -20000, 0, 20000, int32_t(kGround));
    b.Square(levelfile::kWater, 0, -20000, 20000, 20000, -600);
    levelfile::FindNeighbours(level);
    levelfile::BuildKdTree(level);
    return level;
}

class JetpackFlight : public testing::Test {
protected:
    // The level is read before the physics world is created, and the scoped instance puts this
    // fixture's manager in place for code that asks for the current one.
    JetpackFlight() : scoped_(mgr_) {
        EXPECT_TRUE(leveltest::Read(mgr_, LakeLevel()));
        CreatePhysicsWorld();
    }
    ~JetpackFlight() override {
        // The seats are emptied first, then each pack gives up its body while the world is still
        // there. The player object may point at the fixture's rider, so it is cleared before the
        // members go.
        for (auto& p : made_) {
            Unseat(*p);
            p->Unload();
        }
        made_.clear();
        SetPlayerObject(nullptr);
        DestroyPhysicsWorld();
    }

    // A pack at the place (its point there), ridden unless told, engine started, the camera
    // 1000 behind it (the pack faces -y).
    Jetpack& Make(const vector3d& at, bool ridden = true) {
        made_.push_back(std::make_unique<Jetpack>(false));
        Jetpack& p = *made_.back();
        // The packs share one type record held by the fixture; each keeps a plain pointer to it,
        // so the record has to outlive them.
        type_.kind = Jetpack::kTypeId;
        type_.isVehicle = true;
        p.metaType = &type_;
        p.name = "jetpack";
        p.flags |= LevelObject::kFlagActive;
        p.m_maxSpeed = p.m_roadSpeed = 20.0f;
        // The rider's reference lies this far below the point: a pack placed at height 1130 has
        // its rider at 1030, which is the hover height over land at 1000.
        p.m_riderHeight = 100.0f;
        jetkit::Build(p, at);
        // Building the parts makes a body when a world exists, and a second one must not be added
        // on top of it.
        if (!p.m_body) p.CreateBody();
        p.Init();
        p.SetSeatCount(1);
        if (ridden) p.m_seats[0].occupant = &rider_;
        p.StartEngine();
        // The reset at the start may have set it down for pickup: back to the place.
        p.sceneNode->setPosition(at);
        p.sceneNode->updateAbsoluteTransformation(1);
        // The place is kept in the node, the body and the point, and the three have to agree or
        // the next step starts from a mix of them. The body is flat and counts in metres: (-5000,
        // 0, 1130) becomes (-50, 0) with the height 11.3 set on its own.
        p.m_body->SetTransform(ph::Vec2(at.X / 100.0f, at.Y / 100.0f), 0.0f);
        p.m_body->SetHeight(at.Z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
        p.point().m_worldPos = at;
        CameraManager::GetInstance()->SetPosition(at + vector3d(0, 1000, 0));
        return p;
    }
    // Simulate puts the forces on the body, the world's step moves it, and SyncTransform carries
    // the result back to the node. In another order the node would show the previous frame.
    void Step(Jetpack& p, float dt = kStep) {
        p.Simulate(dt);
        PhysicMgr::GetWorld()->Step(dt, 8, 3);
        p.SyncTransform();
    }
    // A full frame adds the velocity history and then the timers and sounds. Tests that look at
    // motion alone use Step and leave the timers standing.
    void Frame(Jetpack& p) {
        Step(p);
        p.PostPhysicsUpdate();
        p.Update(kFrameMs);
    }
    static float RiderZ(const Jetpack& p) { return p.point().m_worldPos.Z - p.m_riderHeight; }

    Cleanup clean_;
    PhysicMgr mgr_;
    leveltest::ScopedInstance scoped_;
    MetaType type_;
    Rider rider_;
    // Declared last so that, if anything is left in it, the packs go before the rider and the type
    // record they point at.
    std::vector<std::unique_ptr<Jetpack>> made_;
};

} // namespace

TEST_F(JetpackFlight, TheRiderLeansWithTheVelocity) {
    // The velocity in the pack's right (-x), forward (-y) and up axes over 1000 units: the
    // horizontal phase (1 - atan2(right, -forward) / pi) / 2, the vertical one (1 - up) / 2.
    const struct {
        const char* what;
        float vx, vy, vz;  // body m/s, point cm/s
        float h, v;
    } cases[] = {
        {"forward, climbing", 0, -10, 500, 0.0f, 0.25f},
        {"to the right", -10, 0, 0, 0.25f, 0.5f},
        {"backward, falling", 0, 5, -500, 0.5f, 0.75f},
    };
    // The rider's animation set names a clip for every entry (none of them is playing).
    for (int32_t i = 0; i < Anim::kSetEntries; ++i) rider_.m_animator.m_set.entries[i] = 1000 + i;
    // Flying forward at 10 m/s is 1000 units, so forward is 1 and atan2(0, -1) = pi gives phase 0;
    // climbing at 500 gives (1 - 0.5) / 2 = 0.25. Moving to the right gives atan2(1, 0) = pi / 2
    // and so 0.25. Falling backward gives 0.5 and (1 + 0.5) / 2 = 0.75.
    for (const auto& c : cases) {
        Jetpack& p = Make(vector3d(-5000, 0, kGround + 500));
        p.m_body->linearVelocity = ph::Vec2(c.vx, c.vy);
        p.point().m_verticalSpeed = c.vz;
        p.updateRiderLean();
        EXPECT_NEAR(rider_.lastJetpackPhases[0], c.h, 1e-4f) << c.what;
        EXPECT_NEAR(rider_.lastJetpackPhases[1], c.v, 1e-4f) << c.what;
        // There is one rider for the whole fixture, so this pack's seat is emptied before the next
        // one takes the rider.
        Unseat(p);
    }
    // Switched off, the rider is left alone.
    JetpackTuning::Get().updateLeanFromJetpack = false;
    Jetpack& p = Make(vector3d(-5000, 3000, kGround + 500));
    // The phases lie between 0 and 1, so -1 can survive only if nothing wrote to them.
    rider_.lastJetpackPhases[0] = rider_.lastJetpackPhases[1] = -1.0f;
    p.m_body->linearVelocity = ph::Vec2(0.0f, -10.0f);
    p.updateRiderLean();
    EXPECT_EQ(rider_.lastJetpackPhases[0], -1.0f);
}

TEST_F(JetpackFlight, RestIdleExplosionAndTheVelocityHistory) {
    Jetpack& p = Make(vector3d(-5000, 0, kHover + 100.0f));
    // About a second of frames lets the hover spring settle before rest is judged.
    for (int32_t i = 0; i < 60; ++i) Frame(p);
    ASSERT_TRUE(p.point().m_contact);
    EXPECT_TRUE(p.IsAtRest()) << "still on the hover spring";
    // The velocity history: the previous frame's and this frame's body velocity.
    p.m_body->linearVelocity = ph::Vec2(2.0f, -1.0f);
    p.PostPhysicsUpdate();
    EXPECT_EQ(p.m_velocity, vector3d(2.0f, -1.0f, 0.0f));
    EXPECT_FALSE(p.IsAtRest());
    p.m_body->linearVelocity = ph::Vec2(0.0f, 0.0f);
    // The second call moves the earlier velocity into the previous slot. Calling this more than
    // once in a frame would lose the real previous velocity.
    p.PostPhysicsUpdate();
    EXPECT_EQ(p.m_prevVelocity, vector3d(2.0f, -1.0f, 0.0f));
    EXPECT_EQ(p.m_velocity, vector3d());
    // Idle: a still, coasting pack resets (its point's vertical speed goes to 0); a moving
    // point keeps it.
    p.m_speed = 0.0f;
    p.m_coasting = true;
    p.point().m_verticalSpeed = 0.0f;
    // The flag serves as a marker here: the idle reset clears it, so whether it is still set tells
    // whether the reset ran.
    p.m_startCheck = true;
    p.UpdateIdle(kFrameMs);
    EXPECT_FALSE(p.m_startCheck);
    p.m_startCheck = true;
    p.point().m_verticalSpeed = 5.0f;
    p.UpdateIdle(kFrameMs);
    EXPECT_TRUE(p.m_startCheck);
    // The rotation set from outside is the attitude's target too.
    const quaternion turn = jetpack::AxisAngle(0, 0, 1, 1.0f);
    p.SetRotation(turn);
    // If the attitude's target were not set along with the node, the next syncs would slowly turn
    // the pack back to the old one.
    EXPECT_EQ(p.m_orientation, turn);
    EXPECT_EQ(p.GetRotation(), turn);
    // Exploded: hidden, the body asleep, disabled; the flight step then does nothing.
    p.Explode(false, false);
    EXPECT_EQ(p.m_disabled, 1);
    EXPECT_NE(p.flags & LevelObject::kFlagSpawnClear, 0u);
    EXPECT_FALSE(p.m_body->IsActive());
    const float z = p.point().m_worldPos.Z;
    // The step still stores its time step, but it leaves before moving the point.
    p.Simulate(kStep);
    EXPECT_EQ(p.point().m_worldPos.Z, z);
    EXPECT_EQ(p.m_stepDt, kStep);
}

TEST_F(JetpackFlight, TheTiltLimitFollowsTheHeightAboveGround) {
    const struct {
        float height, limit;
    } cases[] = {{100, 40}, {200, 40}, {600, 67.5f}, {1000, 95}, {3000, 95}};
    // The limit is 40 degrees up to 200 above the ground and 95 from 1000 on, with a straight line
    // between: at 600 it is 40 + (400 / 800) * 55 = 67.5.
    for (const auto& c : cases) {
        Jetpack& p = Make(vector3d(-5000, 0, kGround + c.height));
        // The ground height is set by hand so that the step measures from the height the row
        // assumes.
        p.point().m_groundHeight = kGround;
        p.Simulate(kStep);
        EXPECT_NEAR(p.m_tiltLimit, c.limit, 1e-3f) << c.height << " above the ground";
        EXPECT_NEAR(p.m_tilt, 0.0f, 1e-3f);
    }
}

TEST_F(JetpackFlight, DeepUnderWaterNoThrustAndTheEngineDies) {
    // The player rides it (a still vehicle under water without the player sinks at once).
    SetPlayerObject(&rider_);
    Jetpack& p = Make(vector3d(5000, 0, -450));
    p.setThrust(0.0f, 1.0f);
    p.m_tiltLimit = 40.0f;
    // It sinks to the lake's bed, more than 300 below the surface.
    for (int32_t i = 0; i < 10 && p.m_flightMode != Jetpack::kDead; ++i) Frame(p);
    ASSERT_EQ(p.m_flightMode, Jetpack::kDead);
    EXPECT_NE(p.m_submergeTimer, -1);
    // Tilted forward and thrusting: no force, and the speed limit holds the body still.
    p.sceneNode->setRotation(jetpack::AxisAngle(1, 0, 0, 0.5f));
    p.m_body->linearVelocity = ph::Vec2(3.0f, 0.0f);
    // Cleared so that whatever force is found after the step was added by that step.
    p.m_body->force = ph::Vec2(0.0f, 0.0f);
    p.Simulate(kStep);
    EXPECT_EQ(p.m_body->force.x, 0.0f);
    EXPECT_EQ(p.m_body->force.y, 0.0f);
    EXPECT_EQ(p.m_body->linearVelocity.x, 0.0f);
    // The engine dies once the submersion timer runs out (1000 ms from its start).
    int32_t frames = 0;
    while (!p.m_disabled && frames < 200) {
        Frame(p);
        ++frames;
    }
    EXPECT_EQ(p.m_disabled, 1);
    // 1000 / 16 is 62 in whole numbers, and 62 frames spend only 992 ms, so one more frame is
    // allowed for the timer to run out. The 200 in the loop is just a guard against hanging.
    EXPECT_LE(frames, 1000 / int32_t(kFrameMs) + 1);
    EXPECT_TRUE(p.m_inWater);
    EXPECT_TRUE(p.isWrecked());
    p.StartEngine();
    EXPECT_EQ(p.m_disabled, 1) << "a dead engine does not start";
}

TEST_F(JetpackFlight, LandingDamage) {
    const JetpackTuning& t = JetpackTuning::Get();
    const struct {
        float s;
        int32_t damage;
    } rule[] = {{-3000, 75}, {-800, 0}, {-799, 0}, {-801, 0}, {-1900, 18}, {-2450, 42}, {-5000, 75 * 4}};
    // The damage is 75 times the square of the share between -800 and -3000, cut to a whole
    // number. At -1900 the share is 0.5: 75 * 0.25 = 18.75, so 18. At -2450 it is 0.75: 75 *
    // 0.5625 = 42.2, so 42.
    for (const auto& r : rule) {
        // Beyond the limit the share exceeds 1 and the result is not capped at 75. Such a row is
        // held only to being over 75; its listed damage is not compared.
        if (r.s < t.maxDownSpeed) {
            // Faster than the limit is only reached by the limit.
            EXPECT_GT(jetpack::LandingDamage(r.s, t), 75);
            continue;
        }
        EXPECT_EQ(jetpack::LandingDamage(r.s, t), r.damage) << r.s;
    }
    // A fall from high up at the speed limit: the rider takes nearly the full 75, of kind 10;
    // a gentle landing nothing.
    const struct {
        float height, speed;
        bool damaged;
    } falls[] = {{kGround + 3000, -3000, true}, {kGround + 160, -500, false}};
    for (const auto& f : falls) {
        rider_.hits.clear();
        // Far more health than one landing can cost, so the rider stays aboard and the pack stays
        // enabled through the whole fall.
        rider_.m_health = 1000;
        Jetpack& p = Make(vector3d(-5000, 0, f.height));
        // The field is set directly because setBoost with a rider aboard would also start the
        // climb.
        p.m_boost = 1.0f;  // no hover spring
        p.point().m_verticalSpeed = f.speed;
        for (int32_t i = 0; i < 200 && !p.point().m_contact; ++i) Step(p);
        // A few more steps after touchdown would show a second hit if the landing were charged
        // again while the pack stays on the ground.
        for (int32_t i = 0; i < 5; ++i) Step(p);
        if (f.damaged) {
            ASSERT_EQ(rider_.hits.size(), 1u) << f.height;
            // The limit keeps the fall from exceeding 75, and the hit may fall just short of it.
            EXPECT_GE(rider_.hits[0].amount, 74.0f);
            EXPECT_LE(rider_.hits[0].amount, 75.0f);
            EXPECT_EQ(rider_.hits[0].kind, Jetpack::kLandingDamageKind);
        } else {
            EXPECT_TRUE(rider_.hits.empty()) << f.height;
        }
        EXPECT_GE(RiderZ(p), kGround - 1.0f) << "on the ground, not under it";
        Unseat(p);
    }
}

TEST_F(JetpackFlight, TheCeilingStopsTheClimb) {
    const JetpackTuning& t = JetpackTuning::Get();
    // At the ceiling a climb stops there; above it the pack is eased back down.
    Jetpack& p = Make(vector3d(-5000, 0, t.maxZ + 100.0f));
    p.point().m_verticalSpeed = 500.0f;
    p.setBoost(1.0f);
    p.Simulate(kStep);
    EXPECT_EQ(p.point().m_worldPos.Z, t.maxZ + p.m_riderHeight);
    EXPECT_EQ(p.point().m_verticalSpeed, 0.0f);
    Jetpack& above = Make(vector3d(-6000, 0, t.maxZ + 100.0f + 30.0f));
    above.point().m_verticalSpeed = 500.0f;
    above.setBoost(1.0f);
    above.Simulate(kStep);
    // Being 30 over the ceiling is measured against the 3000 between the full-speed height and the
    // ceiling, times the top climb speed: -30 / 3000 * 2000 = -20.
    EXPECT_NEAR(above.point().m_verticalSpeed, -30.0f / 3000.0f * 2000.0f, 1e-3f);
    EXPECT_LT(above.point().m_worldPos.Z, t.maxZ + 130.0f);
    // Climbing at full boost from below the slow-down height never passes the ceiling.
    Jetpack& q = Make(vector3d(-3000, 0, t.maxZFullSpeed - 2000.0f));
    float top = 0.0f;
    // 1500 frames are 24 seconds, ample for the roughly 5100 left to the ceiling, so the pack also
    // spends a long time pressing against it.
    for (int32_t i = 0; i < 1500; ++i) {
        q.setBoost(1.0f);
        Frame(q);
        top = std::max(top, RiderZ(q));
    }
    // Shows that the climb really reached the band where it slows down; otherwise the ceiling
    // check below would prove little.
    EXPECT_GT(top, t.maxZFullSpeed);
    EXPECT_LE(top, t.maxZ + 1e-2f);
    EXPECT_NEAR(q.point().m_verticalSpeed, 0.0f, 20.0f);
}

TEST_F(JetpackFlight, NoRiderNoThrustYetTheHoverSpringHolds) {
    // Without a rider thrust and climb give no force; near the hover height the spring holds.
    const struct {
        float above;  // rider height above the hover height
        bool falls;
    } cases[] = {{150, false}, {-100, false}, {600, true}};
    for (const auto& c : cases) {
        // The 100 makes up for the rider's place under the point, so the row's number is the
        // rider's own distance from the hover height.
        Jetpack& p = Make(vector3d(-5000, 0, kHover + 100.0f + c.above), false);
        p.setThrust(0.0f, 1.0f);
        // Set directly, since setBoost would leave it at 0 without a rider. It is the missing
        // rider, and not a missing input, that has to stop the force.
        p.m_accelerate = 1.0f;
        // On a tilted pack any thrust would have a sideways share, which would appear in the
        // body's flat force.
        p.sceneNode->setRotation(jetpack::AxisAngle(1, 0, 0, 0.3f));
        p.sceneNode->updateAbsoluteTransformation(1);
        p.m_body->force = ph::Vec2(0.0f, 0.0f);
        p.Simulate(kStep);
        EXPECT_EQ(p.m_body->force.x, 0.0f) << c.above;
        EXPECT_EQ(p.m_body->force.y, 0.0f) << c.above;
        if (c.falls) {
            EXPECT_LT(p.point().m_verticalSpeed, -20.0f) << "out of the spring's reach it falls";
        }
        // Almost ten seconds, with the climb asked for again in each frame; even the pack that
        // starts out of the spring's reach has to end up resting on it.
        for (int32_t i = 0; i < 600; ++i) {
            p.m_accelerate = 1.0f;
            Frame(p);
        }
        EXPECT_NEAR(RiderZ(p), kHover, 60.0f) << c.above;
        EXPECT_NEAR(p.point().m_verticalSpeed, 0.0f, 30.0f) << c.above;
        EXPECT_TRUE(p.point().m_contact);
    }
}

TEST_F(JetpackFlight, TheModeChangesOnlyAtOrBelowTheThresholds) {
    // The camera behind the pack: stick 0 points ahead (c = 1), stick pi behind (c = -1).
    const struct {
        int32_t from;
        float thrust, stick;
        int32_t to;
        bool orientationKept;
    } cases[] = {
        {Jetpack::kHover, 0.8f, 0.0f, Jetpack::kHover, true},
        {Jetpack::kHover, 0.8f, kPi, Jetpack::kHover, true},
        {Jetpack::kHover, 0.7f, 0.0f, Jetpack::kForward, false},
        {Jetpack::kHover, 0.5f, kPi, Jetpack::kBackward, false},
        {Jetpack::kForward, 0.5f, kPi, Jetpack::kBackward, false},
        {Jetpack::kBackward, 0.5f, 0.0f, Jetpack::kForward, false},
        {Jetpack::kBackward, 0.5f, kPi, Jetpack::kBackward, false},
        {Jetpack::kForward, 0.9f, kPi, Jetpack::kForward, false},
        {Jetpack::kDead, 0.5f, 0.0f, Jetpack::kDead, true},
        {Jetpack::kHover, 0.5f, kPi / 2, Jetpack::kForward, false},
    };
    // A change of mode needs a thrust of at most 0.7. Above that a hovering pack stays as it is,
    // while one already flying forward keeps its mode but still turns. A stick to the side has c =
    // 0, above the -0.503 bound, and so counts as forward. A dead pack ignores the stick.
    for (const auto& c : cases) {
        Jetpack& p = Make(vector3d(-5000, 0, kGround + 150));
        p.m_flightMode = c.from;
        // SyncTransform reads the limit that Simulate would have set. No step is run here, so it
        // is given by hand.
        p.m_tiltLimit = 40.0f;
        // An odd heading that no row would produce by itself, so exact equality afterwards means
        // the target was left alone.
        const quaternion before = jetpack::AxisAngle(0, 0, 1, 0.3f);
        p.m_orientation = before;
        p.setThrust(c.stick, c.thrust);
        p.SyncTransform();
        EXPECT_EQ(p.m_flightMode, c.to) << c.from << " " << c.thrust << " " << c.stick;
        EXPECT_EQ(p.m_orientation == before, c.orientationKept) << c.from << " " << c.thrust << " " << c.stick;
        if (c.to == Jetpack::kForward && !c.orientationKept) {
            // Turned to the stick and tipped forward: its up axis leans toward the stick.
            const vector3d up = jetpack::Rotate(p.m_orientation, vector3d(0, 0, 1));
            const vector3d stick = jetpack::Rotate(jetpack::AxisAngle(0, 0, 1, c.stick), vector3d(0, -1, 0));
            EXPECT_GT(up.X * stick.X + up.Y * stick.Y, 0.0f);
            // The angle of the up axis from the vertical is the limit times the thrust: 40 degrees
            // at 0.7 gives 28.
            EXPECT_NEAR(std::acos(up.Z), 40.0f * 0.01745329f * c.thrust, 1e-4f);
        }
        if (c.to == Jetpack::kBackward) {
            const vector3d up = jetpack::Rotate(p.m_orientation, vector3d(0, 0, 1));
            const vector3d facing = jetpack::Rotate(p.m_orientation, vector3d(0, -1, 0));
            const vector3d stick = jetpack::Rotate(jetpack::AxisAngle(0, 0, 1, c.stick), vector3d(0, -1, 0));
            // Flying backward the pack turns its back to the stick and leans that way, so its up
            // axis points along the stick while its facing points against it.
            EXPECT_GT(up.X * stick.X + up.Y * stick.Y, 0.0f) << "leans toward the stick";
            EXPECT_LT(facing.X * stick.X + facing.Y * stick.Y, -0.95f) << "faces away from it";
            // Backward the lean is half as large: 0.5 * 40 * 0.5 = 10 degrees. A lean that small
            // leaves a horizontal facing of about 0.98, within the 0.95 asked for above.
            EXPECT_NEAR(std::acos(up.Z), 0.5f * 40.0f * 0.01745329f * c.thrust, 1e-4f);
        }
    }
}

TEST_F(JetpackFlight, AReleasedStickTurnsThePackUprightKeepingItsHeading) {
    const struct {
        int32_t mode;
        quaternion lean;
        float heading;  // the facing to keep (radians about z)
    } cases[] = {
        {Jetpack::kForward, jetpack::AxisAngle(0, 0, 1, 0.7f) * jetpack::AxisAngle(1, 0, 0, 0.5f), 0.7f},
        {Jetpack::kBackward,
         jetpack::AxisAngle(0, 0, 1, 0.7f) * jetpack::AxisAngle(0, 0, 1, kPi) * jetpack::AxisAngle(1, 0, 0, -0.25f),
         0.7f + kPi},
    };
    for (const auto& c : cases) {
        Jetpack& p = Make(vector3d(-5000, 0, kGround + 150));
        // The node and the target both start at the lean, so the first frame's turn begins from a
        // known attitude.
        p.sceneNode->setRotation(c.lean);
        p.sceneNode->updateAbsoluteTransformation(1);
        p.m_flightMode = c.mode;
        p.m_orientation = c.lean;
        p.setThrust(0.0f, 0.0f);
        p.SyncTransform();
        EXPECT_EQ(p.m_flightMode, Jetpack::kHover);
        ExpectSameRotation(p.m_orientation, jetpack::AxisAngle(0, 0, 1, c.heading), 1e-4f, "upright, heading kept");
        // A twentieth of the way each frame.
        ExpectQuat(p.sceneNode->getRotation(), jetpack::Slerp(c.lean, p.m_orientation, 0.05f), 1e-6f, "first frame");
        // Worked out before the sync, which overwrites the rotation it starts from.
        const quaternion second = jetpack::Slerp(p.sceneNode->getRotation(), p.m_orientation, 0.05f);
        p.SyncTransform();
        ExpectQuat(p.sceneNode->getRotation(), second, 1e-6f, "second frame");
        // Each frame leaves 95% of the way, so after some 300 of them next to nothing remains.
        for (int32_t i = 0; i < 300; ++i) p.SyncTransform();
        ExpectSameRotation(p.sceneNode->getRotation(), p.m_orientation, 1e-3f, "upright in the end");
    }
}

TEST_F(JetpackFlight, TakeOffHoverForwardBackwardAndLanding) {
    Jetpack& p = Make(vector3d(-5000, 0, kHover + 100.0f));
    for (int32_t i = 0; i < 30; ++i) Frame(p);
    EXPECT_NEAR(RiderZ(p), kHover, 40.0f) << "hovering at the start";
    // Take-off: two seconds of boost.
    for (int32_t i = 0; i < 125; ++i) {
        // The boost is given again in each frame, as held input would be; 125 frames of 16 ms make
        // the two seconds.
        p.setBoost(1.0f);
        Frame(p);
    }
    EXPECT_GT(RiderZ(p), kHover + 600.0f);
    EXPECT_GT(p.point().m_verticalSpeed, 100.0f);
    // Let go: down to the hover height, where it stays.
    p.setBoost(0.0f);
    for (int32_t i = 0; i < 600; ++i) Frame(p);
    EXPECT_NEAR(RiderZ(p), kHover, 40.0f);
    EXPECT_TRUE(p.point().m_contact);
    // Forward: the stick ahead (the camera behind the pack, which faces -y).
    const vector3d start = p.GetPosition();
    for (int32_t i = 0; i < 300; ++i) {
        // The stick is read from the camera, so the camera moves along with the pack and keeps 0
        // meaning -y through the flight.
        CameraManager::GetInstance()->SetPosition(p.GetPosition() + vector3d(0, 1000, 0));
        p.setThrust(0.0f, 0.6f);
        Frame(p);
        // The thrust of 0.6 is under the 0.7 bound, so the mode changes in the very first frame.
        if (i == 0) {
            EXPECT_EQ(p.m_flightMode, Jetpack::kForward);
        }
    }
    const vector3d ahead = p.GetPosition();
    EXPECT_LT(ahead.Y - start.Y, -300.0f) << "moved along the stick";
    EXPECT_NEAR(ahead.X, start.X, 100.0f);
    // Let go: the ground drag stops it, upright and facing as it flew.
    for (int32_t i = 0; i < 300; ++i) {
        p.setThrust(0.0f, 0.0f);
        Frame(p);
    }
    EXPECT_EQ(p.m_flightMode, Jetpack::kHover);
    EXPECT_LT(p.m_body->linearVelocity.Length(), 0.5f);
    // Taken after the stop, so the backward flight is measured from rest and not from where the
    // forward flight began.
    const vector3d stopped = p.GetPosition();
    EXPECT_LT(p.GetNegYAxis().Y, -0.99f) << "still facing -y";
    // Backward: the stick behind; the pack leans back toward it and keeps facing away.
    for (int32_t i = 0; i < 300; ++i) {
        // Here the pack flies toward the camera. One left standing 1000 behind could be passed,
        // and the same stick would then point the other way.
        CameraManager::GetInstance()->SetPosition(p.GetPosition() + vector3d(0, 1000, 0));
        p.setThrust(kPi, 0.6f);
        Frame(p);
    }
    EXPECT_EQ(p.m_flightMode, Jetpack::kBackward);
    EXPECT_GT(p.GetPosition().Y, stopped.Y + 100.0f);
    // Looser than after the stop, because the pack leans while it flies and its facing dips from
    // the horizontal.
    EXPECT_LT(p.GetNegYAxis().Y, -0.9f) << "facing away from the stick";
    // Landing: let go, slow down and stop; the engine stop leaves it waiting for pickup.
    for (int32_t i = 0; i < 600; ++i) {
        p.setThrust(0.0f, 0.0f);
        Frame(p);
    }
    EXPECT_EQ(p.m_flightMode, Jetpack::kHover);
    EXPECT_NEAR(RiderZ(p), kHover, 40.0f);
    EXPECT_LT(p.m_body->linearVelocity.Length(), 1.0f);
    p.StopEngine();
    EXPECT_EQ(p.m_disabled, 1);
    // The stop sets the pack down from its hover at a fixed 75 over the land, measured at the
    // pack's position and not at the rider's.
    EXPECT_NEAR(p.GetPosition().Z, kGround + 75.0f, 1.0f) << "75 above the ground";
    for (const float v : {p.GetPosition().X, p.GetPosition().Y}) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(JetpackFlight, TenMinutesOfSeededInputsStayFinite) {
    Jetpack& p = Make(vector3d(-8000, 0, kHover + 100.0f));
    Jetpack& q = Make(vector3d(-2000, 3000, kHover + 100.0f));
    std::mt19937 random(4242);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    float thrust[2] = {0, 0}, stick[2] = {0, 0}, boost[2] = {0, 0};
    const JetpackTuning& t = JetpackTuning::Get();
    // 600000 ms / 16 = 37500 frames.
    constexpr int32_t kFrames = 10 * 60 * 1000 / int32_t(kFrameMs);
    for (int32_t i = 0; i < kFrames; ++i) {
        Jetpack* packs[2] = {&p, &q};
        for (int32_t k = 0; k < 2; ++k) {
            Jetpack& j = *packs[k];
            // Each pack gets new input every 90 frames, and the second is 45 frames behind the
            // first, so the two do not change together. Between the draws the input is held, which
            // gives the flight time to develop.
            if (i % 90 == k * 45) {
                thrust[k] = u(random) < 0.2f ? 0.0f : u(random);
                stick[k] = (u(random) * 2.0f - 1.0f) * kPi;
                boost[k] = u(random) < 0.25f ? 1.0f : 0.0f;
            }
            j.setThrust(stick[k], thrust[k]);
            j.setBoost(boost[k]);
        }
        // The camera follows the first pack, so the second sees its stick from directions that
        // keep changing.
        CameraManager::GetInstance()->SetPosition(p.GetPosition() + vector3d(300, 900, 200));
        p.Simulate(kStep);
        q.Simulate(kStep);
        // The world is stepped once, after both packs have put in their forces. A step inside each
        // pack's turn would move the other pack twice a frame.
        PhysicMgr::GetWorld()->Step(kStep, 8, 3);
        for (Jetpack* j : packs) {
            j->SyncTransform();
            j->PostPhysicsUpdate();
            j->Update(kFrameMs);
            const quaternion r = j->sceneNode->getRotation();
            // The loop stops at the first bad value: NaN spreads, and the frame where it appears
            // is the useful one.
            if (!Finite(j->GetPosition()) || !std::isfinite(j->point().m_verticalSpeed) || !std::isfinite(r.W) ||
                !std::isfinite(r.X) || !std::isfinite(j->m_orientation.W)) {
                ADD_FAILURE() << "not finite at frame " << i;
                return;
            }
            ASSERT_LE(RiderZ(*j), t.maxZ + 1.0f) << i;
        }
    }
}

TEST_F(JetpackFlight, TheFlightAllocatesNothing) {
    Jetpack& p = Make(vector3d(-5000, 0, kHover + 100.0f));
    Jetpack& q = Make(vector3d(-5000, 2000, kGround + 2000.0f));
    // The frames leave out Update, so the timers and sounds are not part of the count: it covers
    // the step, the world, the sync and the velocity history.
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            p.setThrust(0.5f, 0.6f);
            q.setBoost(i % 100 < 50 ? 1.0f : 0.0f);
            p.Simulate(kStep);
            q.Simulate(kStep);
            PhysicMgr::GetWorld()->Step(kStep, 8, 3);
            for (Jetpack* j : {&p, &q}) {
                j->SyncTransform();
                j->PostPhysicsUpdate();
            }
        }
    };
    // The first run lets buffers grow to the size they need. The boost repeats every 100 frames,
    // so the second 200 go through the same inputs again.
    frames(200);
    const int32_t before = MemGetStats().numAllocs;
    frames(200);
    EXPECT_EQ(MemGetStats().numAllocs, before);
}

// --- the cone of fire ---------------------------------------------------------------------------

namespace {

// The circle on the body gives the physics world's area query something to find; the base class
// records the damage taken.
class Person : public physkit::ActorOf<Character> {
public:
    Person(const std::string& label, const vector3d& at, int32_t faction)
        : ActorOf(label, physkit::Class::Character, at, 10) {
        m_faction = faction;
        physkit::AddCircle(body, 30, -200, 200);
    }
};

class NozzleFire : public physkit::PhysicsScene {};

} // namespace

TEST_F(NozzleFire, WhatStandsBelowInTheConeBurns) {
    Cleanup clean;
    const vector3d at(0, 0, 1000);
    // The rider stands at the pack's own place, where a query around the nozzles could find it
    // too.
    Person rider("rider", at, 0);
    Jetpack pack(false);
    jetkit::Build(pack, at);
    Seat(pack, &rider);
    // Damage trunc((R - d) / R * D) within the cone and the range, none beyond.
    const struct {
        const char* what;
        vector3d at;
        float fire, boost;  // -1: not hit
    } cases[] = {
        {"50 below", {0, 0, 950}, 3, 7},
        {"100 below", {0, 0, 900}, 2, 6},
        {"31 degrees off the axis", {60, 0, 900}, -1, 6},
        {"300 below", {0, 0, 700}, 0, 4},
        {"above", {0, 0, 1100}, -1, -1},
        {"beside", {150, 0, 1000}, -1, -1},
    };
    // Fire reaches 200 with 5 damage, boost 600 with 8. At 50 below that is 0.75 * 5 = 3.75, so 3,
    // and 550 / 600 * 8 = 7.3, so 7. The person 60 aside and 100 down is 116.6 away at 31 degrees:
    // outside the fire's 25, inside the boost's 35, with 6.4 cut to 6.
    for (const bool boosting : {false, true}) {
        // New people for each pass, so the hits of the first do not count in the second.
        std::vector<std::unique_ptr<Person>> people;
        for (const auto& c : cases) people.push_back(std::make_unique<Person>(c.what, c.at, 1));
        pack.m_thrust = 0.5f;
        pack.m_boost = boosting ? 1.0f : 0.0f;
        pack.applyNozzleDamage();
        for (size_t i = 0; i < std::size(cases); ++i) {
            const float want = boosting ? cases[i].boost : cases[i].fire;
            // The hits are summed, so a wanted 0 passes with no hit as well as with a hit of 0. A
            // wanted -1 demands that there was no hit.
            float total = 0.0f;
            for (const auto& d : people[i]->damage) total += d.amount;
            if (want < 0.0f) {
                EXPECT_TRUE(people[i]->damage.empty()) << cases[i].what << (boosting ? " boosting" : "");
            } else {
                EXPECT_EQ(total, want) << cases[i].what << (boosting ? " boosting" : "");
            }
            // The damage is charged to the rider, not to the pack.
            for (const auto& d : people[i]->damage) EXPECT_EQ(d.source, &rider);
        }
    }
    // The rider itself is never burnt; a pack without a rider burns nothing.
    EXPECT_TRUE(rider.damage.empty());
    // The boost is still on from the last pass, so this person would lose 7 if the pack had a
    // rider.
    Person below("below", {0, 0, 950}, 1);
    Unseat(pack);
    pack.applyNozzleDamage();
    EXPECT_TRUE(below.damage.empty());
}
