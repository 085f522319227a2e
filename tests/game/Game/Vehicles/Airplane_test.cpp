// The airplane: its registration, a level-data record with its tail, the single front wheel,
// the names it answers and the sounds its engine stop and water taxiing leave.
#include "Game/Varkon/Vehicle/Airplane.h"

#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/EngineSoundController.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/GameObjectManager.h"
#include "Core/StandInCalls.h"
#include "Game/World/ObjectTypeRegistry.h"

#include "../../GameDataKit.h"
#include "../../LogCapture.h"
#include "VehicleRecordKit.h"
#include "../World/LevelTestKit.h"
#include "HelicopterKit.h"

#include "TestSupport.h"
#include "quarra/core/Matrix4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using quarra::vector3d;

// FromObject acts as a checked cast here: an airplane comes back as itself and another vehicle
// type as null. The record test below relies on that to tell what the loader built.
TEST(Airplane, ANewAirplaneAndItsRegistration) {
    Airplane a(false);
    EXPECT_TRUE(a.m_jetUpEnabled);
    EXPECT_FALSE(a.m_stalled);
    EXPECT_FALSE(a.m_singleFrontWheel);
    EXPECT_EQ(a.m_rotorState, Airplane::kRotorOff);
    EXPECT_FALSE(a.HasWheels());
    EXPECT_STREQ(a.GetExplodeAnimFile(), "./anim_heli_explode.bdae");
    EXPECT_STREQ(a.GetTypeRecord()->name, "Airplane");
    EXPECT_EQ(Airplane::FromObject(&a), &a);
    Helicopter h(false);
    EXPECT_EQ(Airplane::FromObject(&h), nullptr);
    const ObjectTypeEntry* entry = nullptr;
    // The scan has no early exit, so with two entries for the type id the later one would be
    // checked. A type that was not registered leaves entry null and stops at the assert before it
    // is dereferenced.
    for (int32_t i = 0; i < GetObjectTypes().Count(); ++i)
        if (GetObjectTypes().At(i)->typeId == Airplane::kTypeId) entry = GetObjectTypes().At(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "Airplane");
    EXPECT_EQ(entry->createFromStream, &Airplane::CreateFromStream);
    // Kinds 10 and 13 take the second name.
    a.m_impactSoundName = "plane_hit";
    a.m_impactSoundNameAlt = "plane_scrape";
    // Kinds 0 and 4 are the controls: they must keep the first name, so an airplane that always
    // answered with the second would fail.
    for (const int32_t kind : {0, 4, 10, 13})
        EXPECT_EQ(a.GetImpactSound(0.0f, kind, nullptr), kind == 10 || kind == 13 ? "plane_scrape" : "plane_hit");
}

TEST(Airplane, ALevelDataRecordLoadsWithItsTail) {
    // The two flags change together, so each is read once as false and once as true, even though
    // they sit in different parts of the record.
    const struct {
        bool singleFront;
        bool seaplane;
    } rows[] = {{false, false}, {true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.singleFront);
        // The front wheel flag travels as spawnByte31 in the vehicle part, while the seaplane
        // flag, the angles, the sounds and the stall speed come from the trailer.
        const std::string json =
            std::string(R"({"records": [{"type": "airplane", "name": "plane", "flags": 1,)"
                        R"( "rotation": [2147483647, 0, 0, 0], "vehicle": {"mass": 1200, "spawnByte31": )") +
            (row.singleFront ? "true" : "false") + R"(}, "trailer": {"seaplane": )" + (row.seaplane ? "true" : "false") +
            R"(, "maxBankDeg": 45, "maxPitchDeg": 30, "impactSound": "plane_hit", "impactSoundAlt": "plane_scrape",)"
            R"( "stallSpeedKmh": 180}}]})";
        std::vector<uint8_t> record;
        ASSERT_TRUE(vehiclekit::WriteObjectRecord(json, record));
        {
            // The inner block destroys the airplane and its stream before the same bytes are cut
            // short and loaded again below.
            leveltest::ByteStream bytes(record);
            DataStream stream(&bytes, 0);
            std::unique_ptr<LevelObject> object(GameObjectManager::GetInstance()->LoadGameObject(stream));
            Airplane* a = Airplane::FromObject(object.get());
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->m_mass, 1200);
            // The record gives km/h and the field holds metres per second: 180 / 3.6 = 50.
            EXPECT_NEAR(a->m_stallSpeed, 50.0f, 1e-4f);
            // Degrees in the record become radians in the field: 45 * pi / 180 = 0.7854 here, and
            // 30 gives 0.5236 for the pitch.
            EXPECT_NEAR(a->m_maxBank, 0.7853981f, 1e-5f);
            EXPECT_NEAR(a->m_maxPitch, 0.5235987f, 1e-5f);
            EXPECT_EQ(a->m_seaplane, row.seaplane);
            EXPECT_EQ(a->m_singleFrontWheel, row.singleFront);
            // A single front wheel does not lower the count: there are still four records, and the
            // first two share one node.
            EXPECT_EQ(a->m_wheelCount, 4);
            EXPECT_EQ(a->GetImpactSound(0.0f, 13, nullptr), "plane_scrape");
            // The parts of a model: a single front wheel fills both front records.
            a->sceneNode = helikit::Model();
            // TakeParts finds the wheels and the propeller by looking in the scene node, so the
            // model has to be set first.
            a->TakeParts();
            ASSERT_NE(a->m_wheels[0].m_node, nullptr);
            EXPECT_EQ(a->m_wheels[0].m_node->getName(), std::string("wheel_front_left-node"));
            EXPECT_EQ(a->m_wheels[1].m_node->getName(),
                      std::string(row.singleFront ? "wheel_front_left-node" : "wheel_front_right-node"));
            EXPECT_EQ(a->m_wheels[3].m_node->getName(), std::string("wheel_back_right-node"));
            EXPECT_NE(a->m_propellerNode, nullptr) << "the propeller is Helis_00-node";
            EXPECT_EQ(a->m_wheelRadius, 20u);
        }
        // A record cut inside its tail makes no airplane, and says so.
        vehiclekit::ExpectCutRecordsFail(record, {record.size() - 3, record.size() / 2}, Airplane::CreateFromStream);
    }
}

// Stopping the engine fades all seven sounds over 4 s and spins the engine down; the water
// loop needs a seaplane with the player aboard on water, so a pilotless one stops it.
TEST(Airplane, StoppingFadesEverySoundOverFourSeconds) {
    // The sound manager is one instance shared by the tests, so its emitters are reset at both
    // ends to keep sounds from leaking from one test into another.
    SoundManager* sound = SoundManager::GetInstance();
    sound->ResetEmitters();
    Airplane a(false);
    // These point at the airplane's own handle fields, so playEx fills the fields in place and the
    // last loop can see what StopEngine did to them.
    EmitterHandle* handles[] = {&a.m_jetUpSound, &a.m_rideSound, &a.m_idleSound, &a.m_jetLoop1,
                                &a.m_jetLoop2,   &a.m_jetLoop3,  &a.m_waterSound};
    std::vector<EmitterHandle> before;
    for (EmitterHandle* h : handles) {
        sound->playEx(h, "plane_idle", nullptr, true, 0.0f);
        // The copy is needed because StopEngine clears the airplane's handles; without it the
        // fading emitters could no longer be looked up.
        before.push_back(*h);
    }
    a.m_tiltInput[1] = 0.5f;
    a.StopEngine();
    EXPECT_EQ(a.m_rotorState, Airplane::kRotorSpinningDown);
    EXPECT_EQ(a.m_tiltInput[1], 0.0f);
    for (const EmitterHandle& h : before) {
        // A fading emitter still exists under its old handle, although isEmitterPlaying already
        // answers false for it. Both facts are checked, since a sound cut dead would also not be
        // playing.
        const SoundManager::Emitter* e = sound->GetEmitter(h);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->stopFade, 4.0f);
        EXPECT_FALSE(sound->isEmitterPlaying(h));
    }
    for (EmitterHandle* h : handles) EXPECT_EQ(sound->GetEmitter(*h), nullptr) << "the handles are let go of";
    sound->playEx(&a.m_waterSound, "boat_water_loop", nullptr, true, 0.0f);
    // The seaplane flag and a speed are set so that neither of them can be the reason the loop
    // stops.
    a.m_seaplane = true;
    a.m_speed = 10.0f;
    a.UpdateWaterSound();
    EXPECT_FALSE(sound->isEmitterPlaying(a.m_waterSound)) << "no player aboard";
    sound->ResetEmitters();
}

// The engine spins up in 2 s (125 frames of 16 ms) with a pilot aboard and down again; the end
// of the spin-down fades the propeller's loops over 4 s. The propeller turns about its y axis
// by the spin times the frame time; the jet's does not turn.
TEST(Airplane, TheEngineSpinsUpAndDownAndThePropellerTurns) {
    SoundManager* sound = SoundManager::GetInstance();
    sound->ResetEmitters();
    constexpr float kFrameMs = 16.0f;
    for (const bool jet : {false, true}) {
        SCOPED_TRACE(jet);
        Character pilot(false);
        Airplane a(false);
        a.metaTypeIndex = jet ? Airplane::kJetMetaType : 0;
        a.SetWheelCount(4);
        a.sceneNode = helikit::Model();
        a.TakeParts();
        ASSERT_NE(a.m_propellerNode, nullptr);
        a.SetSeatCount(1);
        a.m_seats[0].occupant = &pilot;
        a.m_rotorState = Airplane::kRotorSpinningUp;
        // 124 frames of 16 ms make 1984 ms, just short of the 2000 ms spin-up. The single frame
        // after this reaches 2000 and switches the state to running.
        for (int i = 0; i < 124; ++i) a.UpdateEngine(kFrameMs);
        EXPECT_EQ(a.m_rotorState, Airplane::kRotorSpinningUp) << "124 frames";
        const quarra::quaternion before = a.m_propellerNode->getRotation();
        quarra::matrix4 m0;
        before.getMatrix(m0);
        // This angle only goes into the failure message further down; nothing is compared with it.
        const float y0 = m0.getRotationDegrees().Y;
        a.UpdateEngine(kFrameMs);
        EXPECT_EQ(a.m_rotorState, Airplane::kRotorRunning);
        // The comparison is exact, so after 125 steps the spin has to be 0.03 itself, with no
        // rounding left over.
        EXPECT_EQ(a.m_rotorSpin, 0.03f);
        // Starting from no rotation makes the next frame's turn readable as an absolute angle,
        // free of what the spin-up added.
        a.m_propellerNode->setRotation(quarra::quaternion());
        a.UpdateEngine(kFrameMs);
        quarra::matrix4 m1;
        a.m_propellerNode->getRotation().getMatrix(m1);
        // At full spin one frame turns the propeller by 0.03 * 16 = 0.48 radians, and dividing by
        // the radians in a degree gives about 27.5 degrees.
        EXPECT_NEAR(m1.getRotationDegrees().Y, jet ? 0.0f : 0.48f / 0.01745329f, 0.05f) << "from " << y0;
        sound->playEx(&a.m_idleSound, "plane_idle", nullptr, true, 0.0f);
        // The handle is copied so the emitter can be inspected after the spin-down, whatever the
        // airplane does with its own.
        const EmitterHandle idle = a.m_idleSound;
        a.m_rotorState = Airplane::kRotorSpinningDown;
        // The same count as on the way up: after 1984 ms the loop must still play at full length,
        // and only the 125th frame turns the rotor off and starts the fade.
        for (int i = 0; i < 124; ++i) a.UpdateEngine(kFrameMs);
        EXPECT_TRUE(sound->isEmitterPlaying(idle)) << "still spinning down";
        a.UpdateEngine(kFrameMs);
        EXPECT_EQ(a.m_rotorState, Airplane::kRotorOff);
        EXPECT_EQ(a.m_rotorSpin, 0.0f);
        ASSERT_NE(sound->GetEmitter(idle), nullptr);
        EXPECT_EQ(sound->GetEmitter(idle)->stopFade, 4.0f);
        // The seat holds a plain pointer to the local pilot, so it is emptied while both objects
        // still exist.
        a.m_seats[0].occupant = nullptr;
    }
    sound->ResetEmitters();
}

// The engine sound by revs: the propeller's two loops, the jet's three cross-faded loops
// times its overall level, nothing of the jet above 6000.
TEST(Airplane, EngineSoundsByRevs) {
    SoundManager* sound = SoundManager::GetInstance();
    // In the 2000 row the cross-fade weights 5/9 and 4/9 add up to one, and the overall level is
    // 0.5 + 400 / 7800 = 0.5513, so the two loops should be heard at about 0.306 and 0.245.
    const struct {
        bool jet;
        int32_t revs;
        const char* label[3];
        float gain[3];
    } rows[] = {
        {false, 2400, {"plane_ride", "plane_idle", nullptr}, {0.5f, 1.0f, 0}},
        {true, 2000, {"jet_loop_1", "jet_loop_2", nullptr}, {5 / 9.0f * (0.5f + 400 / 7800.0f), 4 / 9.0f * (0.5f + 400 / 7800.0f), 0}},
        {true, 5500, {"jet_loop_3", nullptr, nullptr}, {1.0f, 0, 0}},
        {true, 7000, {nullptr, nullptr, nullptr}, {0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.revs);
        sound->ResetEmitters();
        Airplane a(false);
        a.metaTypeIndex = row.jet ? Airplane::kJetMetaType : 0;
        a.m_engineSoundController = new EngineSoundController;
        a.m_engineSoundInput = new EngineSoundInput;
        a.m_engineState = 2;
        // The revs are fed in through m_idlePitch, which takes the rev figure directly.
        a.m_idlePitch = row.revs;
        a.UpdateEngineSound();
        EmitterHandle* all[] = {&a.m_rideSound, &a.m_idleSound, &a.m_jetLoop1, &a.m_jetLoop2, &a.m_jetLoop3};
        // All five handles are counted, not just the expected ones, so a loop that should be
        // silent fails the row too.
        int heard = 0;
        for (EmitterHandle* h : all) heard += sound->isEmitterPlaying(*h) ? 1 : 0;
        int expected = 0;
        for (int i = 0; i < 3; ++i) {
            if (!row.label[i]) continue;
            ++expected;
            EXPECT_EQ(sound->PlayingCount(row.label[i]), 1) << row.label[i];
        }
        EXPECT_EQ(heard, expected);
        const struct {
            EmitterHandle* h;
            const char* label;
        } named[] = {{&a.m_rideSound, "plane_ride"}, {&a.m_idleSound, "plane_idle"}, {&a.m_jetLoop1, "jet_loop_1"},
                     {&a.m_jetLoop2, "jet_loop_2"}, {&a.m_jetLoop3, "jet_loop_3"}};
        // PlayingCount only shows that a sound with the label plays somewhere. Matching labels to
        // handles here proves that it plays on the right field, with the right gain and looping.
        for (int i = 0; i < 3; ++i)
            for (const auto& n : named)
                if (row.label[i] && !std::strcmp(row.label[i], n.label)) {
                    ASSERT_NE(sound->GetEmitter(*n.h), nullptr) << n.label;
                    EXPECT_NEAR(sound->GetEmitter(*n.h)->gain, row.gain[i], 1e-5f) << n.label;
                    EXPECT_TRUE(sound->GetEmitter(*n.h)->loop) << n.label;
                }
        a.releaseEngineSound();
    }
    sound->ResetEmitters();
}

// The tutorial shows when the player starts an airplane, once per run; another pilot's start
// shows nothing and leaves it for the player.
TEST(Airplane, TheTutorialIsThePlayersOncePerRun) {
    SoundManager::GetInstance()->ResetEmitters();
    // The flag is static and outlives each airplane, so it is cleared to start a new run whatever
    // earlier tests did.
    Airplane::s_tutorialShown = false;
    StoryManager::GetInstance()->tutorialsEnabled = 1;
    const auto tutorials = [] {
        const std::vector<std::string> calls = TakeStandInCalls();
        // The whole text has to match, so a tutorial opened with other ids would count as none.
        return std::count(calls.begin(), calls.end(), "menu tutorial 12558 12559 0");
    };
    // The order of the rows matters because the static flag carries over: the other pilot must not
    // use it up, the player then sees the tutorial, and the player's second start finds it spent.
    const struct {
        bool player;
        long shown;
    } rows[] = {{false, 0}, {true, 1}, {true, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.player);
        Character pilot(false);
        if (row.player) SetPlayerObject(&pilot);
        Airplane a(false);
        a.SetSeatCount(1);
        a.m_seats[0].occupant = &pilot;
        // Calls recorded during the setup are thrown away, so the count below covers StartEngine
        // alone.
        TakeStandInCalls();
        a.StartEngine();
        EXPECT_EQ(a.m_rotorState, Airplane::kRotorSpinningUp);
        EXPECT_EQ(tutorials(), row.shown);
        a.m_seats[0].occupant = nullptr;
        a.releaseEngineSound();
        // The player object is global and the pilot is local to this row, so the pointer must be
        // reset before the pilot is destroyed.
        SetPlayerObject(nullptr);
    }
    SoundManager::GetInstance()->ResetEmitters();
}

// After the physics step the turn, accelerate and brake inputs are spent, the pitch input
// stays for the next frame's attitude, and the velocity history moves on.
TEST(Airplane, PostPhysicsKeepsThePitchInput) {
    Airplane a(false);
    a.flags |= LevelObject::kFlagActive;
    a.SetWheelCount(4);
    a.m_steerAmount = 0.5f;
    a.m_accelerate = 1.0f;
    a.m_brakeForce = 0.3f;
    a.m_tiltInput[1] = -0.4f;
    // All five low bits are set going in. 0x10 is expected back, so the lower four are cleared
    // with the inputs and the fifth survives.
    a.m_driveFlags = 0x1Fu;
    a.m_velocity = vector3d(3, 4, 0);
    a.PostPhysicsUpdate();
    EXPECT_EQ(a.m_steerAmount, 0.0f);
    EXPECT_EQ(a.m_accelerate, 0.0f);
    EXPECT_EQ(a.m_brakeForce, 0.0f);
    EXPECT_EQ(a.m_tiltInput[1], -0.4f);
    EXPECT_EQ(a.m_driveFlags, 0x10u);
    EXPECT_EQ(a.m_prevVelocity, vector3d(3, 4, 0));
}
