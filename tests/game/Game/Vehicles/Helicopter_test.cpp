// The helicopter: its rotor state machine and sounds, the kicks and names it answers, the
// flight step's edge cases, flights on the game's physics world over a writer-made level with
// a lake, and rotor strikes through the contact listener.
#include "Game/Varkon/Vehicle/Helicopter.h"

#include "Core/StandInCalls.h"
#include "Game/Varkon/Player.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/World/ObjectTypeRegistry.h"
#include "Game/World/PhysicAttributes.h"

#include "../../GameDataKit.h"
#include "../../LogCapture.h"
#include "VehicleRecordKit.h"
#include "../World/LevelObjectKit.h"
#include "../World/LevelTestKit.h"
#include "../World/PhysicsSceneKit.h"
#include "HelicopterKit.h"

#include "physics/World.h"
#include "TestSupport.h"
#include "kzf/memory/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using quarra::vector3d;

namespace {

constexpr float kFrameMs = 16.0f;
constexpr float kStep = kFrameMs / 1000.0f;

} // namespace

namespace {

// The level: land (a road square at height 0) west of x = 0, a lake east of it (water
// triangles 600 below the surface at height 0).
levelfile::Level LakeLevel() {
    levelfile::Level level;
    leveltest::Builder b(level);
    b.Sector();
    b.Square(levelfile::kRoad, -20000, -20000, 0, 20000, 0);
    b.Square(levelfile::kWater, 0, -20000, 20000, 20000, -600);
    levelfile::FindNeighbours(level);
    levelfile::BuildKdTree(level);
    return level;
}

class HelicopterFlight : public testing::Test {
protected:
    HelicopterFlight() : scoped_(mgr_) {
        EXPECT_TRUE(leveltest::Read(mgr_, LakeLevel()));
        CreatePhysicsWorld();
        SoundManager::GetInstance()->ResetEmitters();
        TakeStandInCalls();
    }
    ~HelicopterFlight() override {
        for (auto& h : made_) {
            for (int32_t i = 0; i < h->GetSeatCount(); ++i) h->m_seats[i].occupant = nullptr;
            h->Unload();
        }
        made_.clear();
        SetPlayerObject(nullptr);
        DestroyPhysicsWorld();
        SoundManager::GetInstance()->ResetEmitters();
    }

    // A piloted helicopter at the place, rotor running, its skids where the ground lets them.
    Helicopter& Make(const vector3d& at, bool piloted = true, bool winged = false, int32_t mass = 1500) {
        made_.push_back(std::make_unique<Helicopter>(false));
        Helicopter& h = *made_.back();
        type_.kind = Helicopter::kTypeId;
        type_.isVehicle = true;
        h.metaType = &type_;
        h.metaTypeIndex = winged ? Helicopter::kWingedMetaType : 21;
        h.name = "heli";
        h.flags |= LevelObject::kFlagActive;
        h.m_maxSpeed = h.m_roadSpeed = 40.0f;
        h.m_floatDepth = 100.0f;
        h.m_springLengthOver = h.m_springLengthUnder = 100.0f;
        helikit::Build(h, at, winged, mass);
        h.SetPosition(at);
        h.sceneNode->updateAbsoluteTransformation(1);
        h.SetSeatCount(1);
        if (piloted) h.m_seats[0].occupant = &pilot_;
        h.m_rotorState = Helicopter::kRotorRunning;
        h.m_rotorSpin = h.m_rotorSpinFull;
        return h;
    }

    // One physics step as the game's 3D state runs it.
    void Step(Helicopter& h, float dt = kStep) {
        h.Simulate(dt);
        PhysicMgr::GetWorld()->Step(dt, 8, 3);
        h.SyncTransform();
    }
    // A frame: the step, the post-physics bookkeeping and the vehicle's update.
    void Frame(Helicopter& h) {
        Step(h);
        h.PostPhysicsUpdate();
        h.Update(kFrameMs);
    }
    static float Height(const Helicopter& h) { return h.GetPosition().Z; }
    static bool AllDown(const Helicopter& h) {
        for (int32_t i = 0; i < 4; ++i)
            if (!h.m_wheels[i].m_contact) return false;
        return true;
    }

    PhysicMgr mgr_;
    leveltest::ScopedInstance scoped_;
    MetaType type_;
    Character pilot_{false};
    std::vector<std::unique_ptr<Helicopter>> made_;
};

} // namespace

// --- the class ----------------------------------------------------------------------------------

TEST(Helicopter, ANewHelicopterAndItsRegistration) {
    Helicopter h(false);
    EXPECT_FALSE(h.m_useSecondAxis) << "the tilt flies it";
    EXPECT_EQ(h.m_wheelCount, 4);
    EXPECT_EQ(h.m_rotorSpinFull, 0.03f);
    EXPECT_EQ(h.m_rotorState, Helicopter::kRotorOff);
    EXPECT_FALSE(h.HasWheels());
    EXPECT_STREQ(h.GetExplodeAnimFile(), "./anim_heli_explode.bdae");
    EXPECT_STREQ(h.GetTypeRecord()->name, "Helicopter");
    EXPECT_EQ(h.GetTypeRecord()->parent, &Vehicle::kTypeRecord);
    EXPECT_EQ(Helicopter::FromObject(&h), &h);
    EXPECT_EQ(AsVehicle(&h), &h);
    TestVehicle other;
    EXPECT_EQ(Helicopter::FromObject(&other), nullptr);
    EXPECT_EQ(Helicopter::FromObject(nullptr), nullptr);
    const ObjectTypeEntry* entry = nullptr;
    for (int32_t i = 0; i < GetObjectTypes().Count(); ++i)
        if (GetObjectTypes().At(i)->typeId == Helicopter::kTypeId) entry = GetObjectTypes().At(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "Helicopter");
    EXPECT_EQ(entry->createFromStream, &Helicopter::CreateFromStream);
}

TEST(Helicopter, ImpactSoundsAndKicks) {
    Helicopter h(false);
    h.m_impactSoundName = "heli_hit";
    struct Sound {
        int32_t kind;
        const char* want;
    };
    for (const Sound& c : {Sound{10, ""}, Sound{13, ""}, Sound{4, "heli_hit"}, Sound{0, "heli_hit"}})
        EXPECT_EQ(h.GetImpactSound(100.0f, c.kind, nullptr), c.want) << "kind " << c.kind;
    h.m_impactSoundNameAlt = "heli_scrape";
    EXPECT_EQ(h.GetImpactSound(0.0f, 13, nullptr), "heli_scrape");

    // Unrotated, the forward axis is (0, -1, 0): an impulse (0, -p, 0) projects to p.
    struct Kick {
        float projection;
        float factor;
        float front, back;
    };
    const Kick kicks[] = {
        {100.0f, 1.0f, 0.0f, 700.0f},  {-100.0f, 1.0f, 700.0f, 0.0f}, {20.0f, 1.0f, 0.0f, 300.0f},
        {-20.0f, 5.0f, 300.0f, 0.0f}, {20.0f, 0.0f, 0.0f, 300.0f},    {0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Kick& k : kicks) {
        Helicopter heli(false);
        for (int i = 0; i < 4; ++i) heli.m_wheels[i].m_contact = true;
        heli.ApplyImpulseAt(vector3d(0.0f, -k.projection, 0.0f), k.factor);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(heli.m_wheels[i].m_verticalSpeed, i < 2 ? k.front : k.back)
                << "projection " << k.projection << " factor " << k.factor << " wheel " << i;
            EXPECT_FALSE(heli.m_wheels[i].m_contact);
        }
    }
}

TEST(Helicopter, TheRotorSpinsUpAndDownWithItsSounds) {
    SoundManager* sound = SoundManager::GetInstance();
    sound->ResetEmitters();
    Helicopter::s_tutorialShown = false;
    StoryManager::GetInstance()->tutorialsEnabled = 1;
    Character pilot(false);
    Helicopter h(false);
    h.SetSeatCount(1);
    h.m_seats[0].occupant = &pilot;
    TakeStandInCalls();
    h.StartEngine();
    EXPECT_EQ(h.m_rotorState, Helicopter::kRotorSpinningUp);
    ASSERT_NE(sound->GetEmitter(h.m_rotorStartSound), nullptr);
    EXPECT_EQ(sound->GetEmitter(h.m_rotorStartSound)->label, "helicopter_start");
    // Spin-up: 2 s, 125 frames of 16 ms.
    for (int i = 0; i < 124; ++i) h.UpdateRotor(kFrameMs);
    EXPECT_EQ(h.m_rotorState, Helicopter::kRotorSpinningUp) << "124 frames";
    EXPECT_NEAR(h.GetSpinLookAlpha(), 124.0f / 125.0f, 1e-4f);
    h.UpdateRotor(kFrameMs);
    EXPECT_EQ(h.m_rotorState, Helicopter::kRotorRunning) << "125 frames";
    EXPECT_EQ(h.m_rotorSpin, h.m_rotorSpinFull);
    EXPECT_EQ(sound->PlayingCount("helicopter_loop"), 1);
    // The tutorial, once per run.
    std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "menu tutorial 12556 12557 0"), 1);
    // The stop while the start sound still plays fades it and fades the stop in.
    h.m_seats[0].occupant = nullptr;
    h.StopEngine();
    EXPECT_EQ(h.m_rotorState, Helicopter::kRotorSpinningDown);
    EXPECT_EQ(sound->PlayingCount("helicopter_loop"), 0);
    ASSERT_NE(sound->GetEmitter(h.m_rotorStopSound), nullptr);
    EXPECT_EQ(sound->GetEmitter(h.m_rotorStartSound)->stopFade, 0.5f);
    // A start right after the stop fades "helicopter_stop" over 0.5 s first.
    h.StartEngine();
    EXPECT_EQ(sound->GetEmitter(h.m_rotorStopSound)->stopFade, 0.5f);
    EXPECT_FALSE(sound->isEmitterPlaying(h.m_rotorStopSound));
    EXPECT_TRUE(sound->isEmitterPlaying(h.m_rotorStartSound));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "sound play helicopter_start 0 0.5 0"), 0);
    calls = TakeStandInCalls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("menu tutorial", 0) == 0; }), 0)
        << "shown once per run";
    // Without a pilot the spin never reaches Running; the spin-down ends at Off.
    for (int i = 0; i < 200; ++i) h.UpdateRotor(kFrameMs);
    EXPECT_EQ(h.m_rotorState, Helicopter::kRotorSpinningUp);
    h.StopEngine();
    for (int i = 0; i < 125; ++i) h.UpdateRotor(kFrameMs);
    EXPECT_EQ(h.m_rotorState, Helicopter::kRotorOff);
    EXPECT_EQ(h.m_rotorSpin, 0.0f);
    EXPECT_EQ(h.GetSpinLookAlpha(), 0.0f);
    sound->ResetEmitters();
}

// --- the flight step's edge cases ---------------------------------------------------------------

TEST_F(HelicopterFlight, LiftAgainstGravityByInput) {
    // One step of a quarter second at 5000 above the land: the skids' vertical speed is the
    // lift's share of gravity (1961.33 per second), damped by 100 per second toward 0.
    struct Case {
        const char* what;
        bool piloted;
        float accelerate, brake;
        float lift;
    };
    const Case cases[] = {
        {"hover", true, 0, 0, 1.0f},
        {"no pilot", false, 0, 0, 0.75f},
        {"full descend", true, 0, 1, 0.4f},
        {"half descend", true, 0, 0.5f, 0.7f},
        {"full climb", true, 1, 0, 2.0f},
        {"the descend input wins", true, 1, 1, 0.4f},
        {"no pilot, whatever the inputs", false, 1, 0, 0.75f},
    };
    const float dt = 0.25f;
    for (const Case& c : cases) {
        Helicopter& h = Make(vector3d(-5000, 0, 5000), c.piloted);
        h.m_accelerate = c.accelerate;
        h.m_brakeForce = c.brake;
        h.Simulate(dt);
        const float raw = (c.lift - 1.0f) * 1961.33f * dt;
        const float want = raw > 0.0f ? std::max(0.0f, raw - 100.0f * dt) : std::min(0.0f, raw + 100.0f * dt);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(h.m_wheels[i].m_verticalSpeed, want, 0.05f) << c.what;
        EXPECT_NEAR(h.m_wheels[0].m_worldPos.Z, 5000.0f + want * dt, 0.05f) << c.what;
    }
}

TEST_F(HelicopterFlight, CeilingGroundPowerAndDepth) {
    // The ceiling: at 20000 rising, it stays.
    Helicopter& high = Make(vector3d(-5000, 0, 20000));
    for (int i = 0; i < 4; ++i) high.m_wheels[i].m_verticalSpeed = 500.0f;
    high.Simulate(kStep);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(high.m_wheels[i].m_worldPos.Z, 20000.0f);
        EXPECT_EQ(high.m_wheels[i].m_verticalSpeed, 0.0f);
    }
    // On its skids the tilt gives no power until it has lifted off.
    Helicopter& standing = Make(vector3d(-3000, 0, 0));
    for (int i = 0; i < 4; ++i) standing.m_wheels[i].m_contact = true;
    standing.m_tiltInput[1] = -1.0f;
    standing.Simulate(kStep);
    EXPECT_EQ(standing.m_flightPower, 0.0f);
    for (int i = 0; i < 4; ++i) standing.m_wheels[i].m_contact = false;
    standing.Simulate(kStep);
    EXPECT_NEAR(standing.m_flightPower, 1.0f, 1e-6f) << "airborne";
    // Deep in the lake: no forces, no speed.
    struct Depth {
        float z;
        bool sinking;
    };
    for (const Depth d : {Depth{-150.0f, true}, Depth{-400.0f, true}}) {
        Helicopter& deep = Make(vector3d(5000, 0, d.z));
        deep.Simulate(kStep);  // finds the lake under it
        deep.m_rotorState = Helicopter::kRotorRunning;
        deep.m_body->force = ph::Vec2(0.0f, 0.0f);
        deep.m_tiltInput[1] = -1.0f;
        deep.m_body->linearVelocity = ph::Vec2(5.0f, 0.0f);
        deep.m_speed = 5.0f;
        deep.Simulate(kStep);
        EXPECT_TRUE(deep.isInWater()) << d.z;
        EXPECT_EQ(deep.m_body->force.x, 0.0f) << d.z;
        EXPECT_EQ(deep.m_body->force.y, 0.0f) << d.z;
        EXPECT_EQ(deep.m_body->linearVelocity.Length(), 0.0f) << "max speed 0 at " << d.z;
        EXPECT_EQ(deep.m_rotorState, Helicopter::kRotorSpinningDown) << "sunk deeper than 37.5";
    }
    // Shallow: floating with a pilot spins the rotor up again.
    Helicopter& shallow = Make(vector3d(5000, 3000, -20));
    shallow.Simulate(kStep);
    shallow.m_rotorState = Helicopter::kRotorOff;
    shallow.Simulate(kStep);
    EXPECT_EQ(shallow.m_rotorState, Helicopter::kRotorSpinningUp);
}

TEST_F(HelicopterFlight, TurnInputAndTheAutoTurn) {
    struct Turn {
        int32_t right;
        float want;
    };
    for (const Turn t : {Turn{1, -2.0f}, Turn{0, 2.0f}}) {
        Helicopter& h = Make(vector3d(-5000, 0, 3000));
        h.m_steerRight = t.right;
        h.m_steerAmount = 1.0f;
        h.Simulate(1.0f);
        EXPECT_FLOAT_EQ(h.m_body->angularVelocity, t.want) << "right " << t.right;
    }
    // The auto-turn toward the lean: its mapping jumps at a right angle to the facing.
    struct Lean {
        float tiltX, tiltY;
        float want;
    };
    const Lean leans[] = {
        {0.001f, -0.3f, -1.0f}, {-0.001f, -0.3f, 1.0f}, {0.001f, 0.3f, 1.0f}, {-0.001f, 0.3f, -1.0f}, {0.3f, 0.0f, 0.0f},
    };
    for (const Lean& l : leans) {
        Helicopter& h = Make(vector3d(-5000, 0, 3000));
        h.m_useSecondAxis = true;
        h.SetFlightInput(0.0f, 1.0f);
        h.m_bodyTilt[0] = l.tiltX;
        h.m_bodyTilt[1] = l.tiltY;
        h.Simulate(1.0f);
        EXPECT_NEAR(h.m_body->angularVelocity, l.want, 0.01f) << l.tiltX << " " << l.tiltY;
    }
}

TEST_F(HelicopterFlight, AFrozenWreckTurnsAndStaysPut) {
    Helicopter& h = Make(vector3d(-5000, 0, 0));
    const float angle = h.m_body->GetAngle();
    h.FreezeWheels();
    EXPECT_NEAR(h.m_body->GetAngle(), angle - 0.5235988f, 1e-6f);
    EXPECT_EQ(h.m_wreckFrozen, 1.0f);
    EXPECT_TRUE(h.m_kinematic);
    const quarra::quaternion rotation = h.sceneNode->getRotation();
    Step(h);
    EXPECT_EQ(h.sceneNode->getRotation(), rotation) << "the wreck's node is left as it lies";
    h.Init();
    EXPECT_EQ(h.m_wreckFrozen, 0.0f);
}

TEST_F(HelicopterFlight, InTheWorldAndAtRest) {
    struct Case {
        const char* what;
        bool inWater;
        int32_t rotor;
        bool inWorld;
    };
    const Case cases[] = {
        {"on land, rotor off", false, Helicopter::kRotorOff, true},
        {"in water, rotor off", true, Helicopter::kRotorOff, false},
        {"in water, rotor spinning down", true, Helicopter::kRotorSpinningDown, true},
        {"in water, rotor running", true, Helicopter::kRotorRunning, true},
    };
    for (const Case& c : cases) {
        Helicopter& h = Make(vector3d(-5000, 0, 0));
        h.flags |= Vehicle::kFlagInWorld;
        h.m_inWater = c.inWater;
        h.m_rotorState = c.rotor;
        EXPECT_EQ(h.IsInWorld(), c.inWorld) << c.what;
    }
    Helicopter& h = Make(vector3d(-5000, 0, 0));
    for (int i = 0; i < 4; ++i) h.m_wheels[i].m_contact = true;
    EXPECT_TRUE(h.IsAtRest()) << "still on its skids";
    h.m_velocity = vector3d(0.5f, 0, 0);
    EXPECT_FALSE(h.IsAtRest());
}

// An unpiloted helicopter standing on its skids gets no force: its body falls asleep like any
// other resting one (kept awake, it was stepped and solved with its contacts in every frame),
// and a pilot's throttle wakes it again.
TEST_F(HelicopterFlight, StandingIdleItsBodySleepsAndThePilotsThrottleWakesIt) {
    Helicopter& h = Make(vector3d(-5000, 0, 0), false);
    h.m_rotorState = Helicopter::kRotorOff;
    h.m_rotorSpin = 0.0f;
    ASSERT_TRUE(h.GetBody());
    bool slept = false;
    for (int i = 0; i < 300 && !slept; ++i) {
        Frame(h);
        slept = !h.GetBody()->IsAwake();
    }
    ASSERT_TRUE(slept) << "awake after 300 idle frames";
    const vector3d rest = h.GetPosition();
    for (int i = 0; i < 30; ++i) Frame(h);
    EXPECT_FALSE(h.GetBody()->IsAwake());
    EXPECT_EQ(h.GetPosition(), rest);
    // Piloted, it climbs off its skids as before and the tilt's thrust wakes the body and moves it.
    h.m_seats[0].occupant = &pilot_;
    h.m_rotorState = Helicopter::kRotorRunning;
    h.m_rotorSpin = h.m_rotorSpinFull;
    for (int i = 0; i < 20; ++i) {
        h.m_accelerate = 1.0f;
        Frame(h);
    }
    EXPECT_TRUE(h.isAirborne());
    for (int i = 0; i < 60; ++i) {
        h.m_tiltInput[1] = -1.0f;
        Frame(h);
    }
    EXPECT_TRUE(h.GetBody()->IsAwake());
    EXPECT_GT((h.GetPosition() - rest).getLength(), 50.0f);
}

// --- flights ------------------------------------------------------------------------------------

TEST_F(HelicopterFlight, TakeOffHoverForwardFlightAndLanding) {
    Helicopter& h = Make(vector3d(-5000, 0, 0));
    for (int i = 0; i < 60; ++i) Frame(h);
    EXPECT_TRUE(AllDown(h)) << "stands on its skids";
    EXPECT_NEAR(Height(h), 0.0f, 1.0f);
    // Take-off with the climb input, then no input until the climb has died away.
    for (int i = 0; i < 20; ++i) {
        h.m_accelerate = 1.0f;
        Frame(h);
    }
    EXPECT_TRUE(h.isAirborne());
    int settle = 0;
    while (std::fabs(h.m_wheels[0].m_verticalSpeed) > 0.5f && settle < 2000) {
        Frame(h);
        ++settle;
    }
    EXPECT_GT(Height(h), 300.0f);
    // Hover for 10 s.
    const float hover = Height(h);
    float low = hover, high = hover;
    for (int i = 0; i < 625; ++i) {
        Frame(h);
        low = std::min(low, Height(h));
        high = std::max(high, Height(h));
    }
    EXPECT_GE(low, hover - 20.0f);
    EXPECT_LE(high, hover + 20.0f);
    // Forward flight under the tilt: it leans, moves and its speed stays bounded.
    const vector3d start = h.GetPosition();
    float fastest = 0.0f;
    for (int i = 0; i < 600; ++i) {
        h.m_tiltInput[1] = -1.0f;
        Frame(h);
        fastest = std::max(fastest, h.m_body->linearVelocity.Length());
    }
    EXPECT_GT(std::fabs(h.m_bodyTilt[0]) + std::fabs(h.m_bodyTilt[1]), 0.3f) << "leans";
    EXPECT_GT((h.GetPosition() - start).getLength(), 1500.0f);
    EXPECT_GT(fastest, 5.0f);
    EXPECT_LE(fastest, h.m_maxSpeed + 0.01f);
    h.m_tiltInput[1] = 0.0f;
    // The landing: descend until all four skids are down.
    int frames = 0;
    while (!AllDown(h) && frames < 2000) {
        h.m_brakeForce = 1.0f;
        Frame(h);
        ++frames;
    }
    EXPECT_TRUE(AllDown(h)) << frames << " frames";
    EXPECT_LT(h.GetPosition().X, 0.0f) << "on the land";
}

TEST_F(HelicopterFlight, DitchedDeepTheRotorSpinsDown) {
    // Without a pilot, who would start it again once it floats.
    Helicopter& h = Make(vector3d(6000, 0, -100), false);
    h.Simulate(kStep);
    Frame(h);
    EXPECT_EQ(h.m_rotorState, Helicopter::kRotorSpinningDown);
    const float spin = h.m_rotorSpin;
    EXPECT_LT(spin, h.m_rotorSpinFull);
    // It sinks to the lake's floor and is lost there; the rotor never comes back.
    for (int i = 0; i < 130; ++i) {
        Frame(h);
        EXPECT_EQ(h.m_rotorState, Helicopter::kRotorSpinningDown) << i;
        EXPECT_LE(h.m_rotorSpin, spin) << i;
    }
    EXPECT_NEAR(Height(h), -600.0f, 1.0f);
    EXPECT_TRUE(h.IsDestroyed());
    EXPECT_EQ(SoundManager::GetInstance()->PlayingCount("helicopter_loop"), 0);
}

// The player's flight counts as travel of the flying kind (2), node step by node step (each add
// truncated to whole units); another pilot's flight counts nothing.
TEST_F(HelicopterFlight, ThePlayersFlightCountsAsItsFlyingTravel) {
    Helicopter& h = Make(vector3d(-8000, 0, 2500), true, false, 500);
    auto hero = std::make_unique<Player>(false);
    hero->disableCollisions(false);
    Frame(h);   // the node's previous position is known from here on
    for (const bool player : {true, false}) {
        SCOPED_TRACE(player ? "the player flies" : "another pilot flies");
        h.m_seats[0].occupant = player ? static_cast<Character*>(hero.get()) : &pilot_;
        for (int32_t& counter : hero->m_distanceCounters) counter = 0;
        float flown = 0.0f;
        vector3d last = h.GetPosition();
        for (int i = 0; i < 60; ++i) {
            h.m_tiltInput[1] = -1.0f;
            Frame(h);
            flown += (h.GetPosition() - last).getLength();
            last = h.GetPosition();
        }
        ASSERT_GT(flown, 200.0f) << "under way";
        EXPECT_EQ(hero->m_distanceCounters[0] + hero->m_distanceCounters[1] + hero->m_distanceCounters[3], 0);
        if (player)
            EXPECT_NEAR(float(hero->m_distanceCounters[2]), flown, 62.0f);
        else
            EXPECT_EQ(hero->m_distanceCounters[2], 0);
    }
    h.m_seats[0].occupant = nullptr;
}

TEST_F(HelicopterFlight, APilotLeavingLeavesADescendingSpiralUntilItLands) {
    // A light one: from a still hover a heavy one gains less than the idle speed in a frame,
    // and the idle step holds it.
    Helicopter& h = Make(vector3d(-8000, 0, 2500), true, false, 500);
    SetPlayerObject(&pilot_);
    // Under way when the engine starts (a helicopter standing still forgets its start) and when
    // the pilot leaves in the air.
    for (int i = 0; i < 60; ++i) {
        h.m_tiltInput[1] = -1.0f;
        Frame(h);
        if (i == 30) h.StartEngine();
    }
    h.m_rotorState = Helicopter::kRotorRunning;
    ASSERT_TRUE(h.m_startCheck);
    h.m_seats[0].occupant = nullptr;
    h.StopEngine();
    ASSERT_TRUE(h.m_startCheck) << "the rotor keeps running";
    EXPECT_EQ(SoundManager::GetInstance()->PlayingCount("helicopter_loop"), 1);
    std::vector<vector3d> track;
    std::vector<float> headings;
    int frames = 0;
    while (h.isAirborne() && frames < 3000) {
        Frame(h);
        track.push_back(h.GetPosition());
        headings.push_back(h.m_body->GetAngle());
        ++frames;
    }
    ASSERT_FALSE(h.isAirborne()) << "lands within " << frames << " frames";
    ASSERT_GT(track.size(), 60u);
    EXPECT_NEAR(track.back().Z, 0.0f, 100.0f) << "on the land";
    // Descending all the way.
    for (size_t i = 1; i < track.size(); ++i) EXPECT_LE(track[i].Z, track[i - 1].Z + 1.0f) << i;
    // A spiral: the leaning thrust takes it sideways while it turns, its course bending.
    float turned = 0.0f;
    for (size_t i = 1; i < headings.size(); ++i) turned += std::fabs(headings[i] - headings[i - 1]);
    EXPECT_GT(turned, 0.1f);
    const size_t third = track.size() / 3;
    const vector3d early = track[third] - track.front(), late = track.back() - track[track.size() - third];
    EXPECT_GT(early.getLength(), 100.0f);
    EXPECT_GT(late.getLength(), 100.0f);
    const float bend = std::fabs(std::remainder(std::atan2(late.Y, late.X) - std::atan2(early.Y, early.X), 2.0f * 3.14159265f));
    EXPECT_GT(bend, 0.1f) << "radians between the early and the late course";
}

TEST_F(HelicopterFlight, TheFlightStepAllocatesNothing) {
    Helicopter& h = Make(vector3d(-5000, 0, 3000));
    Helicopter& w = Make(vector3d(-5000, 3000, 3000), true, true);
    auto steps = [&](int n) {
        for (int i = 0; i < n; ++i) {
            h.m_tiltInput[0] = 0.5f;
            h.m_steerAmount = 0.5f;
            w.m_brakeForce = 0.2f;
            h.Simulate(kStep);
            w.Simulate(kStep);
            PhysicMgr::GetWorld()->Step(kStep, 8, 3);
            h.SyncTransform();
            w.SyncTransform();
            h.PostPhysicsUpdate();
            w.PostPhysicsUpdate();
        }
    };
    // The world's buffers grow to their size in the first steps.
    steps(100);
    const int32_t before = MemGetStats().numAllocs;
    steps(100);
    EXPECT_EQ(MemGetStats().numAllocs, before);
}

TEST_F(HelicopterFlight, TheWingedModelHasWingsAndTheDisc) {
    Helicopter& w = Make(vector3d(-5000, 0, 1000), true, true);
    int polygons = 0, discs = 0;
    for (const ph::phFixture* f = w.m_body->GetFixtureList(); f; f = f->GetNext()) {
        if (f->GetType() == ph::Shape::kPolygon) ++polygons;
        if (f->GetType() == ph::Shape::kCircle && f->IsSensor()) ++discs;
    }
    EXPECT_EQ(polygons, 3) << "two wings and the fuselage";
    EXPECT_EQ(discs, 1);
    EXPECT_EQ(w.m_body->mass, 1500.0f);
    // Span 2 m between the inner wing points: inertia m ((2w)² + (2w + L)²) / 12, L = 8.
    EXPECT_NEAR(w.m_body->I, 1500.0f * (4.0f + 100.0f) / 12.0f, 1.0f);
    Helicopter& plain = Make(vector3d(-5000, 4000, 1000));
    EXPECT_EQ(plain.m_rotorRadius, helikit::kRotorRadius);
}

// --- rotor strikes ------------------------------------------------------------------------------

namespace {

class RotorStrikes : public physkit::PhysicsScene {};

} // namespace

TEST_F(RotorStrikes, ThroughTheContactListener) {
    using physkit::Class;
    physkit::CharacterActor pilot("pilot", Class::Character, {0, 0, 0});
    struct Case {
        const char* what;
        std::function<void(std::vector<std::unique_ptr<LevelObject>>&)> place;
        size_t heliHits;
        bool otherHit;
        float otherAmount;
        int32_t otherKind;
        bool fromPilot;
    };
    std::vector<std::unique_ptr<LevelObject>> keep;
    auto run = [&](auto&& place) {
        // Dynamic: two static bodies never touch.
        physkit::HeliActor heli("heli", {0, 0, 0}, helikit::kRotorHeight, true);
        heli.SeatPilot(&pilot);
        heli.AddDisc();
        keep.clear();
        place(keep);
        for (int i = 0; i < 3; ++i) world()->Step(1.0f / 60.0f, 8, 3);
        std::pair<std::vector<physkit::Damage>, std::vector<physkit::Damage>> out;
        out.first = heli.damage;
        return out;
    };
    // A character under the blades' tips: struck by the pilot, 0 of kind 11.
    {
        physkit::Actor man("man", Class::Character, {440, 0, 0});
        physkit::AddCircle(man.body, 30, 0, 180);
        const auto got = run([](auto&) {});
        EXPECT_TRUE(got.first.empty()) << "the helicopter is not hurt by a character";
        ASSERT_FALSE(man.damage.empty());
        EXPECT_EQ(man.damage[0].amount, 0.0f);
        EXPECT_EQ(man.damage[0].kind, 11);
        EXPECT_EQ(man.damage[0].source, &pilot);
        EXPECT_EQ(man.damage[0].value, -1);
    }
    // A car whose body rises into the disc: both take 1 of kind 4, the car from the pilot.
    {
        physkit::VehicleActor car("car", {600, 0, 0});
        physkit::AddBox(car.body, 150, 100, 0, 400);
        const auto got = run([](auto&) {});
        ASSERT_FALSE(got.first.empty());
        EXPECT_EQ(got.first[0].amount, 1.0f);
        EXPECT_EQ(got.first[0].kind, 4);
        EXPECT_EQ(got.first[0].source, nullptr);
        ASSERT_FALSE(car.damage.empty());
        EXPECT_EQ(car.damage[0].amount, 1.0f);
        EXPECT_EQ(car.damage[0].kind, 4);
        EXPECT_EQ(car.damage[0].source, &pilot);
    }
    // A car below the disc's height: touched, nothing struck.
    {
        physkit::VehicleActor car("low car", {600, 0, 0});
        physkit::AddBox(car.body, 150, 100, 0, 150);
        const auto got = run([](auto&) {});
        EXPECT_TRUE(got.first.empty());
        EXPECT_TRUE(car.damage.empty());
    }
    // A wall of the level: the helicopter takes 1 of kind 4 from no one.
    {
        physkit::WorldBody wall({450, 0, 0});
        physkit::AddBox(wall.body, 20, 200, 0, 1000);
        const auto got = run([](auto&) {});
        ASSERT_FALSE(got.first.empty());
        EXPECT_EQ(got.first[0].amount, 1.0f);
        EXPECT_EQ(got.first[0].kind, 4);
        EXPECT_EQ(got.first[0].source, nullptr);
    }
}

TEST_F(RotorStrikes, TheStrikePointOnTheRim) {
    using physkit::Class;
    physkit::HeliActor heli("heli", {0, 0, 0});
    heli.AddDisc();
    struct Case {
        const char* what;
        float x, y;
        bool hit;
    };
    const Case cases[] = {
        {"at the radius", 5.0f, 0.0f, true},
        {"just outside", 5.001f, 0.0f, false},
        {"inside, slanted", 3.0f, 4.0f, true},
        {"at the hub", 0.0f, 0.0f, true},
    };
    for (const Case& c : cases) {
        heli.damage.clear();
        heli.OnRotorContact(nullptr, c.x, c.y, nullptr);
        EXPECT_EQ(heli.damage.size(), c.hit ? 1u : 0u) << c.what;
    }
    heli.m_rotorState = Helicopter::kRotorOff;
    heli.damage.clear();
    heli.OnRotorContact(nullptr, 1.0f, 0.0f, nullptr);
    EXPECT_TRUE(heli.damage.empty()) << "a still rotor strikes nothing";
    // A contact at the hub strikes there: a character whose box reaches up to the rotor is
    // struck, one below it is not.
    heli.m_rotorState = Helicopter::kRotorRunning;
    physkit::Actor man("man", Class::Character, {0, 0, 0});
    ph::phFixture* manF = physkit::AddCircle(man.body, 30, 0, 180);
    heli.OnRotorContact(&man, 0.0f, 0.0f, manF->GetShape());
    ASSERT_EQ(man.damage.size(), 1u) << "the segment starts in the box";
    EXPECT_EQ(man.damage[0].kind, 11);
    physkit::Actor ghost("ghost", Class::Character, {0, 0, 0});
    ph::phFixture* ghostF = physkit::AddCircle(ghost.body, 30, 0, 180);
    heli.OnRotorContact(&ghost, 1.0f, 0.0f, ghostF->GetShape());
    EXPECT_TRUE(ghost.damage.empty()) << "the sweep from (100, 0, 0) to the rim misses a box around the hub";
}

// --- loading ------------------------------------------------------------------------------------

TEST(Helicopter, ALevelDataRecordLoadsWithItsTail) {
    const std::string json =
        R"({"records": [{"type": "helicopter", "name": "heli", "param0": 7, "flags": 1,)"
        R"( "rotation": [2147483647, 0, 0, 0], "vehicle": {"mass": 900, "topSpeedKmh": 180, "floatDepth": 40},)"
        R"( "trailer": {"impactSound": "heli_hit", "impactSoundAlt": "heli_scrape"}}]})";
    std::vector<uint8_t> record;
    ASSERT_TRUE(vehiclekit::WriteObjectRecord(json, record));
    {
        leveltest::ByteStream bytes(record);
        DataStream stream(&bytes, 0);
        std::unique_ptr<LevelObject> object(GameObjectManager::GetInstance()->LoadGameObject(stream));
        Helicopter* h = Helicopter::FromObject(object.get());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->name, "heli");
        EXPECT_EQ(h->m_mass, 900);
        EXPECT_EQ(h->m_floatDepth, 40.0f);
        EXPECT_EQ(h->GetImpactSound(0.0f, 4, nullptr), "heli_hit");
        EXPECT_EQ(h->GetImpactSound(0.0f, 10, nullptr), "heli_scrape");
        EXPECT_EQ(h->m_wheelCount, 4);
    }
    // A record cut inside its tail makes no helicopter, and says so.
    vehiclekit::ExpectCutRecordsFail(record, {record.size() - 3, record.size() / 2, size_t(4)}, Helicopter::CreateFromStream);
}
