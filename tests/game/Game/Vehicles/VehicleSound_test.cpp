// The vehicle's engine sounds: the engine value from the gearbox, what the vehicle writes into
// its engine-sound input, the engine start with its radio, the shared controller, and the two
// loops of the other vehicles as the sound manager records them.
#include "Core/StandInCalls.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Vehicles/Gearbox.h"
#include "IO/Audio/SoundManager.h"
#include "IO/Audio/VehicleSoundPacks.h"

#include "VehicleKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The player seated in the vehicle's seat, let go again at the end.
struct SeatedPlayer {
    // Takes the address of the `player` member, so a SeatedPlayer has to be declared after the
    // vehicle and stay in place while it is in use. Without the global player object the sound
    // code would treat the vehicle as somebody else's.
    SeatedPlayer(Vehicle& v, int32_t seat) : vehicle(v), seat(seat) {
        SetPlayerObject(&player);
        // The seat must exist before it is indexed on the next line. A vehicle that already has
        // enough seats keeps its count, so seat 1 of a two-seater can be taken without resizing.
        if (vehicle.GetSeatCount() <= seat) vehicle.SetSeatCount(seat + 1);
        vehicle.m_seats[seat].occupant = &player;
        // The player character's own vehicle is the player's.
        player.m_currentVehicle = &vehicle;
    }
    // The body runs before the `player` member is destroyed, so the seat and the global pointer
    // are cleared while the character still exists. The seat itself must still be there at this
    // point.
    ~SeatedPlayer() {
        vehicle.m_seats[seat].occupant = nullptr;
        player.m_currentVehicle = nullptr;
        SetPlayerObject(nullptr);
    }
    // Held by reference: the vehicle has to outlive the seating.
    Vehicle& vehicle;
    int32_t seat;
    Character player{false};
};

// A profile of one layer a bank, pitches idle 1000, range 5000, top 6000, start 1500.
VehicleSoundPack Profile() {
    VehicleSoundPack p;
    // The two ranges of the profile. The tests below feed pitches from 1000 to 6000, which lie
    // inside 500 to 7000.
    p.ranges[0] = 500;
    p.ranges[1] = 7000;
    p.listA = {"engine_on"};
    p.listB = {"engine_off"};
    // Both members decay to pointers here, so the loop writes into the profile's own arrays and
    // not into copies. Each slot gets a list of one value, to match the single name in listA and
    // listB.
    for (auto* v : {p.listAValues, p.listBValues}) {
        v[0] = {3000};
        v[1] = {0};
        v[2] = {7000};
    }
    // The order is top, idle, range, start. Idle plus range gives the top pitch (1000 + 5000 =
    // 6000), so an engine value equal to the gear's top speed lands on the top pitch.
    p.values14[0] = 6000;
    p.values14[1] = 1000;
    p.values14[2] = 5000;
    p.values14[3] = 1500;
    return p;
}

// The sound manager, the loop counter and the recorded calls are shared by the whole test program,
// so each test starts from emptied ones. The manager's radioEnabled and the cinematic flag are not
// reset here; a test that changes them puts them back itself.
struct VehicleSound : ::testing::Test {
    VehicleSound() {
        SoundManager::GetInstance()->ResetEmitters();
        SoundManager::GetInstance()->radioStation = -1;
        Vehicle::s_npcLoopsPlaying = 0;
        // The result is dropped on purpose: it empties the record of calls left by earlier tests.
        TakeStandInCalls();
    }
    ~VehicleSound() override {
        SoundManager::GetInstance()->ResetEmitters();
        Vehicle::s_npcLoopsPlaying = 0;
    }
    // Takes the whole record of calls and keeps those that start with the prefix. The others are
    // gone afterwards, so a second call sees just what was recorded since, and two prefixes cannot
    // be asked about the same stretch.
    static std::vector<std::string> Calls(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& c : TakeStandInCalls())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
};

} // namespace

// Works out the band position by hand. Gear 1 at 19 km/h of 100 is a ratio of 0.19, half of the
// first up-shift at 0.38. Gear 3 at 73.5 is 0.735, halfway between 0.6 and 0.87. Reverse at 76
// would be twice the first band and is held at 1.
TEST_F(VehicleSound, EngineValueFromTheGearboxCurves) {
    const GearboxEntry* box = GetGearbox(0);   // five gears, up-shifts at 0.38, 0.6, 0.87, ...
    ASSERT_NE(box, nullptr);
    struct Case {
        const char* name;
        int32_t gear;
        float topSpeed, kmh, band, curve;
    } cases[] = {
        {"gear 1, half its band", 1, 100.0f, 19.0f, 0.5f, box->curveA[0] + 0.5f * (box->curveB[0] - box->curveA[0])},
        {"gear 3", 3, 100.0f, 73.5f, 0.5f, box->curveA[2] + 0.5f * (box->curveB[2] - box->curveA[2])},
        {"reverse within the first band", -1, 100.0f, 19.0f, 0.5f,
         box->curveA[0] + 0.5f * (box->curveB[0] - box->curveA[0])},
        {"reverse past the first band holds B[0]", -1, 100.0f, 76.0f, 1.0f, box->curveB[0]},
        {"a top speed of 0 has no ratio", 1, 0.0f, 40.0f, 0.0f, box->curveA[0]},
    };
    // A new vehicle for each case, so that no band position or engine value carries over from the
    // one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestVehicle v;
        v.m_gearbox = 0;
        v.m_gear = c.gear;
        v.m_gearTopSpeed = c.topSpeed;
        v.updateEngineRevs(c.kmh);
        EXPECT_NEAR(v.m_bandPosition, c.band, 1e-5f);
        // The value is a fifth of the speed plus 0.6 of the top speed scaled by the curve. For
        // gear 1 at 19 km/h that is 3.8 + 60 * curve; with a top speed of 0 the curve drops out
        // and 0.2 * 40 = 8 is left.
        EXPECT_NEAR(v.m_engineValue, 0.2f * c.kmh + 0.6f * c.topSpeed * c.curve, 1e-3f);
    }
    {
        SCOPED_TRACE("a one-gear box: the speed squared over the top speed squared");
        const GearboxEntry* one = GetGearbox(13);
        ASSERT_NE(one, nullptr);
        // Guards the choice of box 13: if the table gave it more gears, the formula below would no
        // longer be the one under test.
        ASSERT_LT(one->gearCount, 2);
        TestVehicle v;
        v.m_gearbox = 13;
        v.m_gearTopSpeed = 50.0f;
        // A speed of 5, so 25 over a maximum of 10 squared gives the 0.25 expected below. The 20
        // passed to updateEngineValue enters through its own share alone: 0.2 * 20 = 4, and 0.6 *
        // 50 = 30 scales the curve.
        v.m_velocity = quarra::vector3d(3.0f, 4.0f, 0.0f);
        // The maximum of 0 comes second on the same vehicle, so the band position has to go back
        // to 0 and not stay at 0.25.
        for (float maxSpeed : {10.0f, 0.0f}) {
            v.m_maxSpeed = maxSpeed;
            v.updateEngineValue(20.0f);
            const float t = maxSpeed > 0.0f ? 0.25f : 0.0f;
            EXPECT_NEAR(v.m_bandPosition, t, 1e-6f);
            EXPECT_NEAR(v.m_engineValue, 4.0f + 30.0f * (one->curveA[0] + t * (one->curveB[0] - one->curveA[0])),
                        1e-3f);
        }
    }
}

// One vehicle is taken through start, shift, burnout, reverse, a zero top speed and re-entry. The
// steps build on each other: gear, throttle and shift hold carry over, so their order matters.
TEST_F(VehicleSound, ThePlayersEngineInputPitchShiftAndRadio) {
    // Declared before the vehicle, which keeps a pointer to it.
    const VehicleSoundPack profile = Profile();
    TestVehicle v;
    v.SetSeatCount(2);
    v.m_gearbox = 0;
    v.m_gearTopSpeed = 100.0f;
    v.m_soundProfile = &profile;
    v.m_spawnRadioStation = 4;
    SeatedPlayer seated(v, 0);
    v.StartEngine();
    ASSERT_NE(v.m_engineSoundController, nullptr);
    ASSERT_NE(v.m_engineSoundInput, nullptr);
    EXPECT_EQ(v.m_engineState, 2);
    EXPECT_EQ(v.m_currentPitch, 6000);
    EXPECT_TRUE(v.m_startCheck);
    EXPECT_EQ(Calls("sound radio start"), std::vector<std::string>{"sound radio start 4"});
    EXPECT_TRUE(v.m_driveFlags & Vehicle::kDriveRadioUsed);
    const EngineSoundInput& in = *v.m_engineSoundInput;

    // The first frame: starting, no shift yet.
    v.m_gear = 1;
    v.m_lastGear = 1;
    v.m_engineValue = 50.0f;
    v.m_driveFlags |= Vehicle::kDriveThrottle;
    // UpdateEngineSound takes no time itself. This call passes the 16 ms frame, and the shift hold
    // further down falls by 16 for an update.
    v.UpdateNpcEngineSound(16.0f);
    v.UpdateEngineSound();
    EXPECT_EQ(in.m_trigger, 1);
    // Idle 1000 plus the engine value over the top speed, 50 / 100, of the range 5000.
    EXPECT_EQ(in.m_rpm, 1000 + 2500);
    EXPECT_EQ(in.m_load, 0) << "no shift while starting";
    // The first update ends the starting phase, which is why the trigger is 1 here and 0 after the
    // next update.
    EXPECT_FALSE(v.m_engineStarting);

    // Running: the throttle in a held gear is the shift flag; its hold is the box's shift time.
    const int32_t hold = GetGearbox(0)->shiftMs;
    v.UpdateEngineSound();
    EXPECT_EQ(in.m_trigger, 0);
    EXPECT_EQ(in.m_load, 1);
    // The hold is set to the box's shift time and already lowered by one frame within the same
    // update.
    EXPECT_EQ(v.m_shiftHold, hold - 16);
    v.m_driveFlags &= ~uint32_t(Vehicle::kDriveThrottle);
    v.UpdateEngineSound();
    EXPECT_EQ(in.m_load, 1) << "held while the hold runs";
    // Forty frames of 16 ms take off up to 640 ms, more than is left of the hold, so the count has
    // to stop at 0 and not go negative.
    for (int i = 0; i < 40; ++i) v.UpdateEngineSound();
    EXPECT_EQ(v.m_shiftHold, 0) << "stops at 0";
    v.UpdateEngineSound();
    EXPECT_EQ(in.m_load, 0);

    // A burnout revs at the top pitch with the shift flag.
    v.m_burnout = true;
    v.UpdateEngineSound();
    EXPECT_EQ(in.m_rpm, 6000);
    EXPECT_EQ(in.m_load, 1);
    v.m_burnout = false;

    // Gear -1 clears the shift and keeps the last forward gear in the record.
    v.m_gear = -1;
    v.UpdateEngineSound();
    EXPECT_EQ(in.m_load, 0);
    EXPECT_EQ(in.m_gear, 1);

    // A top speed of 0 gives the idle pitch.
    v.m_gear = 2;
    // The engine value over a top speed of 0 must not be divided; the range's share falls away and
    // the idle pitch remains.
    v.m_gearTopSpeed = 0.0f;
    v.UpdateEngineSound();
    EXPECT_EQ(in.m_rpm, 1000);
    EXPECT_FLOAT_EQ(in.m_pitch[0], 1000.0f);
    // For this metatype the first pitch is four fifths of the idle pitch, 800 of 1000, while the
    // second stays at 1000.
    v.metaTypeIndex = 292;
    // Hold and flag are cleared by hand so that nothing from the steps above still counts as a
    // shift.
    v.m_shiftHold = 0;
    v.m_shifting = false;
    v.m_lastGear = 3;   // a gear change: not shifting
    v.UpdateEngineSound();
    EXPECT_FLOAT_EQ(in.m_pitch[0], 800.0f);
    EXPECT_FLOAT_EQ(in.m_pitch[1], 1000.0f);

    // Leaving keeps the station; entering again takes it, not the spawn station.
    SoundManager::GetInstance()->startRadio(7);
    v.StopEffects(false);
    EXPECT_EQ(v.m_radioStation, 7);
    EXPECT_EQ(v.m_engineState, 0);
    // Empties the record, so the start of station 7 checked below can come from StartEngine alone.
    TakeStandInCalls();
    v.StartEngine();
    EXPECT_EQ(Calls("sound radio start"), std::vector<std::string>{"sound radio start 7"});
    SoundManager::GetInstance()->radioEnabled = false;
    v.StartEngine();
    EXPECT_TRUE(Calls("sound radio start").empty()) << "radio off";
    // The fixture does not reset this switch, so it is turned on again for the tests that follow.
    SoundManager::GetInstance()->radioEnabled = true;
    v.releaseEngineSound();
}

// The first case is the one that tunes in; each of the others changes a single condition from it,
// so a failure points at that condition.
TEST_F(VehicleSound, TheEngineStartTunesTheRadioOnlyForThePlayerDrivingOutsideACinematic) {
    const VehicleSoundPack profile = Profile();
    struct Case {
        const char* name;
        int32_t seat;
        bool cinematic, enabled, tuned;
    } cases[] = {
        {"the player drives", 0, false, true, true},
        {"a cinematic plays", 0, true, true, false},
        {"the player rides as a passenger", 1, false, true, false},
        {"the radio is switched off", 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestVehicle v;
        v.SetSeatCount(2);
        v.m_gearbox = 0;
        v.m_gearTopSpeed = 100.0f;
        v.m_soundProfile = &profile;
        v.m_spawnRadioStation = 4;
        ScriptManager::GetInstance()->SetCinematicPlaying(c.cinematic);
        SoundManager::GetInstance()->radioEnabled = c.enabled;
        {
            // The inner scope unseats the player before the shared switches are put back and
            // before the vehicle goes.
            SeatedPlayer seated(v, c.seat);
            v.StartEngine();
            EXPECT_EQ(v.m_engineState, 2) << "the engine starts either way";
            EXPECT_EQ(Calls("sound radio start"),
                      c.tuned ? std::vector<std::string>{"sound radio start 4"} : std::vector<std::string>{});
            // A radio held back leaves the spawn station for the first real tune-in.
            EXPECT_EQ(bool(v.m_driveFlags & Vehicle::kDriveRadioUsed), c.tuned);
            v.releaseEngineSound();
        }
        ScriptManager::GetInstance()->SetCinematicPlaying(false);
        SoundManager::GetInstance()->radioEnabled = true;
    }
    {
        // startVehicleRadio is called directly, with nobody seated: it tunes in during a cinematic
        // too, and only leaves out the banner. Holding the radio back during a cinematic is thus
        // StartEngine's part.
        SCOPED_TRACE("the driving camera tunes in during a cinematic: the station without its banner");
        TestVehicle v;
        v.m_spawnRadioStation = 6;
        for (bool cinematic : {true, false}) {
            ScriptManager::GetInstance()->SetCinematicPlaying(cinematic);
            v.startVehicleRadio();
            EXPECT_EQ(Calls("hud radio station"),
                      std::vector<std::string>{cinematic ? "hud radio station 6" : "hud radio station 6 banner"});
        }
        ScriptManager::GetInstance()->SetCinematicPlaying(false);
    }
}

// Two vehicles of the shared metatype must get one controller, and one of them letting go must not
// take it from the other or from a later setup.
TEST_F(VehicleSound, TheSharedMetatypeKeepsItsController) {
    const VehicleSoundPack profile = Profile();
    TestVehicle a, b, c;
    for (TestVehicle* v : {&a, &b, &c}) {
        v->metaTypeIndex = Vehicle::kSharedEngineSoundMetaType;
        v->m_soundProfile = &profile;
    }
    // Set after the loop, which gave all three the shared metatype; c is the contrast with a
    // controller of its own.
    c.metaTypeIndex = 10;
    a.setupEngineSound();
    b.setupEngineSound();
    c.setupEngineSound();
    ASSERT_NE(a.m_engineSoundController, nullptr);
    EXPECT_EQ(a.m_engineSoundController, b.m_engineSoundController);
    EXPECT_NE(c.m_engineSoundController, a.m_engineSoundController);
    // Remembered here because releasing clears the vehicle's own pointer.
    EngineSoundController* shared = a.m_engineSoundController;
    a.releaseEngineSound();
    EXPECT_EQ(a.m_engineSoundController, nullptr);
    EXPECT_EQ(Vehicle::s_sharedEngineSound, shared);
    EXPECT_EQ(b.m_engineSoundController, shared);
    a.setupEngineSound();
    EXPECT_EQ(a.m_engineSoundController, shared);
    a.releaseEngineSound();
    b.releaseEngineSound();
    c.releaseEngineSound();
    EXPECT_EQ(c.m_engineSoundController, nullptr);
}

TEST_F(VehicleSound, OtherVehiclesLoopsByTheirSpeed) {
    SoundManager* sound = SoundManager::GetInstance();
    // Each gain expected below carries this factor of 0.5.
    sound->interfaceGroupGain = 0.5f;
    // Never made the player object, so the vehicles it sits in count as other vehicles. It is
    // declared ahead of them because their seats point to it.
    Character driver(false);
    auto make = [&](float speed) {
        auto v = std::make_unique<TestVehicle>();
        v->SetSeatCount(1);
        v->m_seats[0].occupant = &driver;
        v->m_gearbox = 0;
        v->m_maxSpeed = 40.0f;   // the pitch's limit is 14
        v->m_speed = speed;
        v->m_idleLoopName = "npc_idle";
        v->m_driveLoopName = "npc_drive";
        return v;
    };
    {
        SCOPED_TRACE("no loop names: silent");
        auto v = make(10.0f);
        // The idle loop keeps its name, yet nothing may play: one missing name silences both
        // loops.
        v->m_driveLoopName.clear();
        v->UpdateNpcEngineSound(16.0f);
        EXPECT_TRUE(Calls("sound play").empty());
        EXPECT_TRUE(v->m_driveLoop.IsEmpty());
    }
    struct Case {
        const char* name;
        float speed;
        bool idle, drive;
        float driveGainOverVolume;
    } cases[] = {
        {"s >= 1: the drive loop alone", 7.0f, false, true, 0.5f},
        {"s <= 0: the idle loop alone", 0.0f, true, false, 0.0f},
        {"between: both, the drive loop by s", 2.0f, true, true, 0.5f * 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = make(c.speed);
        // Two updates are needed, as the first only starts the loops at volume 0. The second
        // brings the volume to 0.25, so at speed 2 the drive loop's gain is 0.5 * 0.6 * 0.25 =
        // 0.075.
        v->UpdateNpcEngineSound(500.0f);   // starts: volume 0
        v->UpdateNpcEngineSound(500.0f);   // a quarter of the fade-in
        EXPECT_EQ(sound->isEmitterPlaying(v->m_idleLoop), c.idle);
        EXPECT_EQ(sound->isEmitterPlaying(v->m_driveLoop), c.drive);
        EXPECT_EQ(Vehicle::s_npcLoopsPlaying, int(c.idle) + int(c.drive));
        if (c.drive) {
            const SoundManager::Emitter* e = sound->GetEmitter(v->m_driveLoop);
            ASSERT_NE(e, nullptr);
            EXPECT_NEAR(e->gain, c.driveGainOverVolume * 0.25f, 1e-5f);
            EXPECT_TRUE(e->positioned);
            // Pitch: a base of 0.5 + 1.2 v / 14 plus a varying share of 0.5 v / 14, read with the
            // clock at 7500 ms.
            const float v14 = std::min(c.speed, 14.0f) / 14.0f;
            // The clock starts at 8000 and has run down by 500, so it stands 5900 above the 1600
            // mark. The variation is then about 0.6847, and at speed 7 the pitch is 0.5 + 0.6 +
            // 0.25 * 0.6847, about 1.271.
            const float variation = 0.65793872f + 0.34206128f * (1.0f - 5900.0f / 6400.0f);
            EXPECT_NEAR(e->pitch, 0.5f + 1.2f * v14 + 0.5f * v14 * variation, 1e-4f);
        }
        if (c.idle && !c.drive) {
            const SoundManager::Emitter* e = sound->GetEmitter(v->m_idleLoop);
            ASSERT_NE(e, nullptr);
            EXPECT_NEAR(e->gain, 0.5f * 0.25f, 1e-5f);
            EXPECT_FLOAT_EQ(e->pitch, 1.0f);
        }
        // Stopping gives the loops back to the shared counter, so the next case counts from 0.
        v->StopEffects(true);
        EXPECT_EQ(Vehicle::s_npcLoopsPlaying, 0);
    }
    {
        SCOPED_TRACE("the variation at 8000, 1600 and near 0 ms");
        auto v = make(7.0f);
        const float v14 = 0.5f;
        // The clock runs down from 8000. Above 1600 the variation climbs in a line from 0.6579 to
        // 1; at 1600 it drops to 0 and follows a sine, which is back near 0.6579 as the clock
        // reaches 0 and restarts.
        struct Step {
            int32_t clockBefore;
            float dt, variation;
        } steps[] = {
            {1, 16.0f, 0.65793872f},                           // restarts at 8000
            {1617, 16.0f, 0.65793872f + 0.34206128f * (1.0f - 1.0f / 6400.0f)},   // at 1601
            {1616, 16.0f, 0.0f},                               // at 1600: the sine from 0
            {17, 16.0f, std::sin(1599.0f / 3500.0f * 1.57079632679f)},   // at 1 ms
        };
        for (const Step& s : steps) {
            // The clock is set by hand before each update, which first takes off dt: 1617 is read
            // at 1601, 1616 at 1600.
            v->m_npcEngineCycle = s.clockBefore;
            v->UpdateNpcEngineSound(s.dt);
            const SoundManager::Emitter* e = sound->GetEmitter(v->m_driveLoop);
            ASSERT_NE(e, nullptr);
            EXPECT_NEAR(e->pitch, 0.5f + 1.2f * v14 + 0.5f * v14 * s.variation, 1e-4f) << s.clockBefore;
        }
        // With one gear the varying share counts in full, so the pitch is 0.5 + 0.6 + 0.25 = 1.35
        // wherever the clock stands.
        v->m_gearbox = 13;   // one gear: no variation
        v->UpdateNpcEngineSound(16.0f);
        EXPECT_NEAR(sound->GetEmitter(v->m_driveLoop)->pitch, 0.5f + 1.2f * v14 + 0.5f * v14, 1e-4f);
        v->m_maxSpeed = 0.0f;   // no limit: no ratio
        v->UpdateNpcEngineSound(16.0f);
        EXPECT_NEAR(sound->GetEmitter(v->m_driveLoop)->pitch, 0.5f, 1e-5f);
        v->StopEffects(true);
    }
    {
        SCOPED_TRACE("at most four loops while the player drives; a player vehicle of spawn byte 0 silences them");
        TestVehicle own;
        own.m_spawnByte2 = true;
        SeatedPlayer seated(own, 0);
        std::vector<std::unique_ptr<TestVehicle>> traffic;
        // The vehicles are updated in order, so the first four take the loops and the fifth, index
        // 4, finds none left.
        for (int i = 0; i < 6; ++i) {
            traffic.push_back(make(7.0f));
            traffic.back()->UpdateNpcEngineSound(16.0f);
        }
        EXPECT_EQ(Vehicle::s_npcLoopsPlaying, 4);
        EXPECT_TRUE(traffic[4]->m_driveLoop.IsEmpty());
        own.m_spawnByte2 = false;
        // Loops that already play must stop on their next update; it is not enough that no new
        // ones start.
        for (auto& t : traffic) t->UpdateNpcEngineSound(16.0f);
        EXPECT_EQ(Vehicle::s_npcLoopsPlaying, 0);
        for (auto& t : traffic) EXPECT_TRUE(t->m_driveLoop.IsEmpty());
    }
}

TEST_F(VehicleSound, StoppingTheEngineHidesTheWheelSmokeAndZeroesTheInputs) {
    TestVehicle v;
    v.SetWheelCount(2);
    PooledNode smoke;
    smoke.node = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
    // Made visible first, so that the check below sees a change.
    smoke.node->setVisible(true);
    v.m_wheels[1].m_smokeNode = &smoke;
    v.m_driveFlags |= Vehicle::kDriveEngineOn;
    v.m_driveInput[0] = 1.0f;
    v.m_lean = 0.5f;
    v.StopEngine();
    EXPECT_FALSE(smoke.node->isVisible());
    EXPECT_FALSE(v.m_driveFlags & Vehicle::kDriveEngineOn);
    EXPECT_EQ(v.m_driveInput[0], 0.0f);
    EXPECT_EQ(v.m_lean, 0.0f);
    // Pins the order as well: StopEngine is recorded first, then the effects it stops.
    EXPECT_EQ(v.Take(), (std::vector<std::string>{"StopEngine", "StopEffects 0"}));
    // `smoke` is declared after the vehicle and so is destroyed before it; the wheel must not be
    // left pointing at it.
    v.m_wheels[1].m_smokeNode = nullptr;
}
