// The boat as an object: made from a record that tools/level_data.py wrote, its registration,
// the propeller's states, the hull kicks, the landing splash, the water loop by speed, the
// stranded value and its destruction.
#include "BoatKit.h"

#include "Game/Render/CCustomSceneManager.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/World/ObjectTypeRegistry.h"
#include "IO/DataStream/BufferStream.h"
#include "quarra/collada/IColladaParticleSystemSceneNode.h"
#include "quarra/particlesystem/CParticleSystem.h"
#include "IO/DataStream/DataStream.h"

#include "../../GameDataKit.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using boatkit::BoatWorld;
using quarra::vector3d;

namespace {

size_t Count(const std::vector<std::string>& calls, const std::string& prefix) {
    return size_t(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// The first record of a level objects file the writer made of the JSON.
std::vector<uint8_t> WrittenRecord(const std::string& json) {
    kztest::TempDir dir;
    const std::string out = dir.file("objects.bin");
    std::string printed;
    EXPECT_TRUE(gametest::RunTool("level_data.py", "objects " + kztest::shellQuote(out) + " -", json, &printed)) << printed;
    const std::vector<uint8_t> file = kztest::readFile(out);
    if (file.size() < 8) return {};
    int32_t size = 0;
    std::memcpy(&size, &file[4], 4);
    if (size < 0 || size_t(size) > file.size() - 8) return {};
    return std::vector<uint8_t>(file.begin() + 8, file.begin() + 8 + size);
}

} // namespace

class BoatObject : public BoatWorld {};

TEST_F(BoatObject, LevelDataMakesABoatWithItsTrailer) {
    const ObjectTypeEntry* entry = nullptr;
    int registered = 0;
    for (int32_t i = 0; i < GetObjectTypes().Count(); ++i)
        if (!std::strcmp(GetObjectTypes().At(i)->name, "Boat")) entry = GetObjectTypes().At(i), ++registered;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(registered, 1);
    EXPECT_EQ(entry->typeId, 6);
    std::unique_ptr<LevelObject> plain(entry->create(0));
    EXPECT_NE(AsBoat(plain.get()), nullptr);

    struct Case {
        const char* label;
        int floatDepth;
        bool afloat;
        int value;
        bool logged;
    };
    const Case cases[] = {
        {"afloat", -25, true, 77, false},
        {"plain", -10, false, -3, false},
        // A float depth of 0 would divide the buoyancy by zero: the boat is named in the log.
        {"no depth", 0, false, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string json = R"({"records": [{"type": "boat", "name": "speedboat", "vehicle": {"floatDepth": )" +
                                 std::to_string(c.floatDepth) + R"(, "mass": 900}, "trailer": {"unused0": 1, "alwaysAfloat": )" +
                                 (c.afloat ? "true" : "false") + R"(, "recordValue": )" + std::to_string(c.value) +
                                 R"(, "unused3": 4}}]})";
        const std::vector<uint8_t> bytes = WrittenRecord(json);
        ASSERT_FALSE(bytes.empty());
        gametest::LogCapture log;
        BufferStream buffer(0, int32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        DataStream stream(&buffer, 0);
        std::unique_ptr<LevelObject> object(manager->LoadGameObject(stream));
        Boat* boat = AsBoat(object.get());
        ASSERT_NE(boat, nullptr);
        EXPECT_EQ(stream.Tell(), int32_t(bytes.size())) << "the trailer is read to its end";
        EXPECT_EQ(boat->m_alwaysAfloat, c.afloat ? 1 : 0);
        EXPECT_EQ(boat->m_recordValue, float(c.value));
        EXPECT_EQ(boat->m_floatDepth, float(c.floatDepth));
        EXPECT_EQ(boat->m_mass, 900);
        EXPECT_EQ(boat->m_wheelCount, 4);
        EXPECT_EQ(log.contains("Boat speedboat: float depth 0"), c.logged);
        EXPECT_NE(AsVehicle(object.get()), nullptr);
        EXPECT_FALSE(boat->HasWheels());
        EXPECT_TRUE(boat->CanEnter(nullptr));
        EXPECT_TRUE(boat->CanEnterByDoor(0, nullptr, nullptr, true));
    }
}

TEST_F(BoatObject, ZeroFloatDepthGivesNoBuoyancy) {
    Boat* b = Make(vector3d(0, 0, -200));
    b->m_floatDepth = 0.0f;
    for (int i = 0; i < 4; ++i) b->m_wheels[i].m_verticalSpeed = 0.0f;
    const float dt = 0.02f;
    b->Simulate(dt);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isfinite(b->m_wheels[i].m_verticalSpeed));
        // Only gravity: nothing lifts the point.
        EXPECT_NEAR(b->m_wheels[i].m_verticalSpeed, -1961.33f * dt, 1e-2f) << i;
    }
}

TEST_F(BoatObject, PropellerSpinsUpAndDownInTwoSeconds) {
    Boat* b = Make(vector3d(0, 0, 0), 0.0f, false);
    quarra::RefPtr<quarra::ISceneNode> propeller(new quarra::CEmptySceneNode(0));
    b->m_propellerNode = propeller.get();
    struct Step {
        const char* action;  // "start", "stop" or "" (none)
        float ms;
        int state;
        float rate;
    };
    const Step steps[] = {
        {"start", 0, 1, 0.0f},     {"", 1000, 1, 0.015f}, {"", 999, 1, 0.02998500f}, {"", 1, 2, 0.03f},
        {"", 5000, 2, 0.03f},      {"stop", 0, 3, 0.03f}, {"", 1000, 3, 0.015f},
        // A restart while spinning down goes on from the rate it has.
        {"start", 0, 1, 0.015f},   {"", 500, 1, 0.0225f}, {"", 500, 2, 0.03f},
        {"stop", 0, 3, 0.03f},     {"", 2000, 0, 0.0f},   {"", 1000, 0, 0.0f},
    };
    float angle = 0.0f;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.action) + " " + std::to_string(s.ms));
        if (!std::strcmp(s.action, "start")) b->StartEngine();
        if (!std::strcmp(s.action, "stop")) b->StopEngine();
        const int stateBefore = b->m_propellerState;
        b->UpdateKindEffects(s.ms);
        if (stateBefore != 0) angle += s.ms * b->m_propellerRate;
        EXPECT_EQ(b->m_propellerState, s.state);
        EXPECT_NEAR(b->m_propellerRate, s.rate, 1e-6f);
    }
    // The propeller turns about the model's y axis by the angle it went through.
    const quarra::quaternion q = propeller->getRotation();
    EXPECT_NEAR(q.X, 0.0f, 1e-6f);
    EXPECT_NEAR(q.Z, 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(q.W), std::fabs(std::cos(-b->m_spinAngle / 2.0f)), 1e-4f);
    EXPECT_NEAR(std::fabs(q.Y), std::fabs(std::sin(-b->m_spinAngle / 2.0f)), 1e-4f);

    // Without a propeller the engine leaves it alone, and the controls act in full.
    Boat* bare = Make(vector3d(0, 0, 0), 0.0f, false);
    bare->StartEngine();
    EXPECT_EQ(bare->m_propellerState, 0);
    Drive(bare);
    bare->m_steerAmount = 0.8f;
    bare->m_accelerate = 0.6f;
    bare->m_propellerState = 1;
    bare->m_propellerRate = 0.01f;
    bare->Simulate(0.016f);
    EXPECT_FLOAT_EQ(bare->m_steerAmount, 0.8f);
    EXPECT_FLOAT_EQ(bare->m_accelerate, 0.6f);
    // With one, a propeller at a third of its rate gives a third of the controls; spinning down,
    // none.
    b->m_seats[0].occupant = &player;
    for (int state : {1, 3}) {
        b->m_propellerState = state;
        b->m_propellerRate = 0.01f;
        b->m_steerAmount = 0.9f;
        b->m_accelerate = 0.6f;
        b->Simulate(0.016f);
        EXPECT_NEAR(b->m_steerAmount, state == 1 ? 0.3f : 0.0f, 1e-6f) << state;
        EXPECT_NEAR(b->m_accelerate, state == 1 ? 0.2f : 0.0f, 1e-6f) << state;
    }
    b->m_seats[0].occupant = nullptr;
}

TEST_F(BoatObject, HullKicksLiftCornersWithinBounds) {
    // At heading 0 the right axis is -x and the forward axis -y.
    struct Case {
        vector3d impulse;
        float kicks[4];
    };
    const Case cases[] = {
        // From the right: a = 10, b = 0.
        {{-10, 0, 0}, {150, 0, 150, 0}},
        // From behind: b = 20: only the back corners, each 300.
        {{0, -20, 0}, {0, 0, 300, 300}},
        // Both: a = 4, b = 6.
        {{-4, -6, 0}, {0, 0, 150, 30}},
        // A large one: capped at 700 per corner.
        {{-1000, -1000, 0}, {0, 0, 700, 0}},
        {{1000, 1000, 0}, {0, 700, 0, 0}},
        // Straight up: no corner is kicked.
        {{0, 0, 500}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.impulse.X << " " << c.impulse.Y << " " << c.impulse.Z);
        Fresh();
        Boat* b = Make(vector3d(0, 0, 0), 0.0f, false);
        for (int i = 0; i < 4; ++i) {
            b->m_wheels[i].m_verticalSpeed = -5.0f;
            b->m_wheels[i].m_contact = true;
        }
        b->ApplyImpulseAt(c.impulse, 0.0f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(b->m_wheels[i].m_verticalSpeed, -5.0f + c.kicks[i], 1e-3f) << i;
            EXPECT_FALSE(b->m_wheels[i].m_contact);
        }
    }
}

TEST_F(BoatObject, SplashOncePerLanding) {
    Boat* b = Make(vector3d(0, 0, 0), 0.0f, false);
    Drive(b);
    b->m_driveFlags |= Vehicle::kDriveEngineOn;
    auto touch = [&](bool down) {
        for (int i = 0; i < 4; ++i) b->m_wheels[i].m_contact = down && i == 2;
    };
    // Each row: the hull's contact over three frames, then the splashes heard so far.
    struct Row {
        bool down;
        bool snapPending;
        size_t splashes;
    };
    const Row rows[] = {
        {true, false, 0},   // on the ground from the start: no landing
        {false, false, 0},  // in the air
        {true, false, 1},   // lands: one splash, not one per frame
        {true, false, 1},
        {false, true, 1},   // lifted while a snap to water is pending: not a jump
        {true, false, 1},
        {false, false, 1},
        {true, false, 2},
    };
    size_t heard = 0;
    for (const Row& r : rows) {
        b->m_snapToWater = r.snapPending;
        for (int frame = 0; frame < 3; ++frame) {
            touch(r.down);
            b->PlayContactSounds(16.0f);
        }
        heard += Count(TakeStandInCalls(), "sound play env_boat_impact_small");
        EXPECT_EQ(heard, r.splashes);
    }
    // Nobody aboard, nothing heard.
    b->m_seats[0].occupant = nullptr;
    touch(false);
    b->PlayContactSounds(16.0f);
    touch(true);
    b->PlayContactSounds(16.0f);
    EXPECT_EQ(Count(TakeStandInCalls(), "sound play env_boat_impact_small"), 0u);
}

TEST_F(BoatObject, WaterLoopFollowsTheSpeed) {
    Boat* b = Make(vector3d(0, 0, 0));
    Drive(b);
    for (int i = 0; i < 30; ++i) Frame(b);
    ASSERT_LT(b->GetPosition().Z, 0.0f);
    ASSERT_TRUE(b->OnWaterTriangle());
    SoundManager* sound = SoundManager::GetInstance();
    sound->interfaceGroupGain = 0.8f;
    struct Case {
        float speed;
        bool plays;
        float gain;
        float pitch;
    };
    const Case cases[] = {
        {2.0f, false, 0, 0},
        {6.0f, true, 0.25f, 0.85f},
        {10.0f, true, 0.5f, 1.0f},
        {14.0f, true, 0.75f, 1.05f},
        {18.0f, true, 1.0f, 1.1f},
        {40.0f, true, 1.0f, 1.1f},
        {1.0f, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        b->m_speed = c.speed;
        b->UpdateWaterLoop();
        const SoundManager::Emitter* e = sound->GetEmitter(b->m_waterLoopSound);
        const bool playing = sound->isEmitterPlaying(b->m_waterLoopSound);
        EXPECT_EQ(playing, c.plays);
        if (!c.plays || !e) continue;
        EXPECT_EQ(e->label, "boat_water_loop");
        EXPECT_TRUE(e->loop);
        EXPECT_FALSE(e->positioned);
        EXPECT_NEAR(e->gain, c.gain * 0.8f, 1e-5f);
        EXPECT_NEAR(e->pitch, c.pitch, 1e-5f);
    }
    TakeStandInCalls();
    b->m_speed = 8.0f;
    b->UpdateWaterLoop();
    b->UpdateWaterLoop();
    EXPECT_EQ(Count(TakeStandInCalls(), "sound play boat_water_loop"), 1u) << "started once, then tuned";
    // Not the player's boat: silent.
    b->m_seats[0].occupant = nullptr;
    b->UpdateWaterLoop();
    EXPECT_FALSE(sound->isEmitterPlaying(b->m_waterLoopSound));
    sound->interfaceGroupGain = 1.0f;
}

TEST_F(BoatObject, StrandedOnLandOutOfTheWorld) {
    struct Case {
        const char* label;
        vector3d at;
        float speed;
        bool stranded;
    };
    const Case cases[] = {
        {"afloat", vector3d(0, 0, 0), 0.0f, false},
        {"on the park, still", vector3d(8000, 0, 300), 0.0f, true},
        {"on the park at 1 km/h", vector3d(8000, 0, 300), 1.0f / 3.6f, true},
        {"on the park, moving", vector3d(8000, 0, 300), 2.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fresh();
        Boat* b = Make(c.at);
        for (int i = 0; i < 20; ++i) Frame(b);
        b->m_speed = c.speed;
        EXPECT_EQ(b->GetValue(Boat::kValueStranded) != 0, c.stranded);
        EXPECT_EQ(b->IsInWorld(), !c.stranded);
        EXPECT_EQ(b->GetProperty(Boat::kValueStranded) != 0, c.stranded);
    }
}

TEST_F(BoatObject, DestroyedBoatBurnsThenExplodesOnce) {
    Boat* b = Make(vector3d(0, 0, 0));
    quarra::RefPtr<quarra::ISceneNode> clip(new quarra::CEmptySceneNode(0));
    quarra::RefPtr<quarra::ISceneNode> attach(new quarra::CEmptySceneNode(0));
    b->sceneNode->addChild(clip.get());
    b->sceneNode->addChild(attach.get());
    b->m_waterClipMesh = clip.get();
    b->m_particleAttachNode = attach.get();
    for (int i = 0; i < 10; ++i) Frame(b);
    TakeStandInCalls();
    b->m_health = 0;
    // Under the water line, as a floating boat is, it still burns.
    ASSERT_LT(b->GetPosition().Z, 0.0f);
    for (int i = 0; i < 5; ++i) b->HandleDestruction(1000.0f);
    std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_EQ(Count(calls, "sound play car_fire"), 1u);
    EXPECT_FALSE(b->m_exploded) << "5000 ms";
    EXPECT_TRUE(clip->isVisible());
    b->HandleDestruction(999.0f);
    EXPECT_FALSE(b->m_exploded) << "5999 ms";
    b->HandleDestruction(1.0f);
    EXPECT_TRUE(b->m_exploded) << "6000 ms";
    EXPECT_FALSE(clip->isVisible());
    EXPECT_EQ(b->m_burnTime, 0);
    for (int i = 0; i < 10; ++i) b->HandleDestruction(1000.0f);
    calls = TakeStandInCalls();
    EXPECT_EQ(Count(calls, "sound play car_explode"), 1u);
    EXPECT_EQ(b->m_explodeAnimator, nullptr) << "a boat has no explode animation";
}

TEST_F(BoatObject, SceneNodeFindsItsPartsAndLayersTheClippingMesh) {
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    const uint8_t model = pool->RegisterFile("speedboat.bdae", 2, nullptr);
    const uint8_t bare = pool->RegisterFile("dinghy.bdae", 2, nullptr);
    pool->RegisterFile("./p_water_boat_00.bdae", 4, nullptr);
    pool->RegisterFile("./light_boat_speedboat_police.bdae", 2, nullptr);
    pool->SetModelMaker([](const std::string& file) {
        auto node = [](quarra::ISceneNode* parent, const char* name, const vector3d& at = vector3d()) {
            quarra::RefPtr<quarra::ISceneNode> n(new quarra::CEmptySceneNode(-1));
            n->setName(name);
            n->setPosition(at);
            if (parent) parent->addChild(n.get());
            return n;
        };
        quarra::RefPtr<quarra::ISceneNode> root = node(nullptr, file.c_str());
        if (file != "speedboat.bdae" && file != "dinghy.bdae") return root;
        quarra::RefPtr<quarra::ISceneNode> hull = node(root.get(), "car_body-node");
        node(root.get(), "wheel_front-node", vector3d(0, -180, 0));
        node(root.get(), "wheel_back-node", vector3d(0, 160, 0));
        node(root.get(), "water_clipping-mesh");
        node(root.get(), "dummy_p_water_boat_00-node", vector3d(40, 200, 0));
        node(root.get(), "dummy_p_water_boat_01-node", vector3d(-40, 200, 0));
        if (file == "speedboat.bdae") node(hull.get(), "propellor-mesh");
        return root;
    });
    for (uint8_t slot : {model, bare}) {
        SCOPED_TRACE(int(slot));
        Fresh();
        manager->metaTypes[size_t(boatType)].poolSlot = slot;
        Boat* b = Make(vector3d(0, 0, 0), 0.0f, false);
        b->sceneNode = nullptr;
        b->m_spawnInts = {0};  // a police boat: its light bar
        ASSERT_TRUE(b->CreateSceneNode(0, nullptr, 0));
        b->AttachShadow();
        ASSERT_NE(b->m_bodyNode, nullptr);
        ASSERT_NE(b->m_waterClipMesh, nullptr);
        EXPECT_EQ(b->m_propellerNode != nullptr, slot == model);
        // Off the context thread no material is made: it waits for the context thread.
        EXPECT_FALSE(b->m_clipMaterialSet);
        EXPECT_EQ(b->m_wheelRadius, 20u);
        // The clipping mesh is drawn in the solid pass, which comes before the water's, and,
        // by its lower layer, after the hull.
        EXPECT_EQ(b->m_waterClipMesh->getRenderingLayer(), Boat::kClipMeshLayer);
        EXPECT_EQ(b->m_lodNodes[0]->getRenderingLayer(), Boat::kHullLayer);
        const quarra::SSolidEntry clip{b->m_waterClipMesh, 0, nullptr, Boat::kClipMeshLayer};
        const quarra::SSolidEntry hull{b->m_lodNodes[0], 0, nullptr, Boat::kHullLayer};
        EXPECT_TRUE(SolidOrder(hull, clip));
        EXPECT_FALSE(SolidOrder(clip, hull));
        // Hidden wakes under their dummies, the light bar under the hull.
        ASSERT_TRUE(b->m_wakeEffect0 && b->m_wakeEffect1);
        EXPECT_EQ(b->m_wakeEffect0->getParent(), b->m_wakeDummy0);
        EXPECT_EQ(b->m_wakeEffect1->getParent(), b->m_wakeDummy1);
        EXPECT_FALSE(b->m_wakeEffect0->isVisible());
        ASSERT_NE(b->m_lightBarNode, nullptr);
        EXPECT_EQ(b->m_lightBarNode->getParent(), b->m_bodyNode);
        // The hull points from the front and back nodes.
        b->ComputeWheelBase();
        EXPECT_EQ(b->m_wheels[0].m_localPos, vector3d(50, -180, 30));
        EXPECT_EQ(b->m_wheels[1].m_localPos, vector3d(-50, -180, 30));
        EXPECT_EQ(b->m_wheels[2].m_localPos, vector3d(50, 160, 30));
        EXPECT_EQ(b->m_wheels[3].m_localPos, vector3d(-50, 160, 30));
        EXPECT_EQ(b->m_wheelCentre, vector3d(0, -10, 30));
        // Fast on the water the wakes show.
        b->m_maxSpeed = 10.0f;
        b->m_speed = 10.0f;
        b->PostPhysicsUpdate();
        EXPECT_TRUE(b->m_wakeEffect0->isVisible());
        b->ReleaseSceneNode();
        EXPECT_FALSE(b->m_wakeEffect0 || b->m_wakeEffect1 || b->m_lightBarNode || b->m_waterClipMesh);
        EXPECT_EQ(pool->GetTakes(), pool->GetGiveBacks()) << "every instance went back";
    }
    manager->metaTypes[size_t(boatType)].poolSlot = 255;
}

namespace {

// A wake effect as the pool hands it out: a particle system node whose emitter has a birth rate
// (and no variation of it, so that its maximum is the same).
class WakeNode : public quarra::IColladaParticleSystemSceneNode {
public:
    WakeNode() : IColladaParticleSystemSceneNode(nullptr, "wake"), system_(new quarra::CParticleSystem) {
        *system_->getFloatParameter("BirthRate") = 16.0f;
    }
    quarra::CParticleSystem* getParticleSystem() const override { return system_.get(); }
    float rate() const { return *system_->getFloatParameter("BirthRate"); }

private:
    quarra::RefPtr<quarra::CParticleSystem> system_;
};

} // namespace

TEST_F(BoatObject, WakesFollowTheSpeedOnTheWater) {
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    pool->RegisterFile("./p_water_boat_00.bdae", 4, nullptr);
    pool->SetModelMaker([](const std::string&) { return quarra::RefPtr<quarra::ISceneNode>(new WakeNode); });
    Boat* b = Make(vector3d(0, 0, 0));
    for (int i = 0; i < 30; ++i) Frame(b);
    ASSERT_TRUE(b->OnWaterTriangle());
    quarra::RefPtr<quarra::ISceneNode> dummies[2] = {new quarra::CEmptySceneNode(0), new quarra::CEmptySceneNode(0)};
    b->m_wakeDummy0 = dummies[0].get();
    b->m_wakeDummy1 = dummies[1].get();
    b->m_wakePoolIndex = pool->FindFile("./p_water_boat_00.bdae");
    b->AttachShadow(false);
    ASSERT_TRUE(b->m_wakeEffect0 && b->m_wakeEffect1);
    EXPECT_EQ(b->m_wakeMinRate, 16.0f);
    EXPECT_EQ(b->m_wakeMaxRate, 16.0f);
    b->m_maxSpeed = 10.0f;
    struct Case {
        float speed;
        float height;  // of the boat's node
        float rate;
    };
    const Case cases[] = {
        // r = (speed - 2) / 8; the rate is r times the mean of the bounds, truncated.
        {10.0f, 10.0f, 16.0f},
        {6.0f, 10.0f, 8.0f},
        {7.0f, 0.0f, 10.0f},
        {3.0f, 10.0f, 2.0f},
        // Slow, or under the surface: back to the minimum.
        {1.5f, 10.0f, 16.0f},
        {2.0f, 10.0f, 16.0f},
        {10.0f, -1.0f, 16.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " " << c.height);
        b->m_speed = c.speed;
        vector3d at = b->sceneNode->getPosition();
        at.Z = c.height;
        b->sceneNode->setPosition(at);
        b->sceneNode->updateAbsoluteTransformation(0);
        b->PostPhysicsUpdate();
        EXPECT_TRUE(b->m_wakeEffect0->isVisible());
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(b->m_wakeRate[i], c.rate) << i;
            EXPECT_EQ(static_cast<WakeNode*>((i == 0 ? b->m_wakeEffect0 : b->m_wakeEffect1).get())->rate(), c.rate) << i;
        }
    }
    b->ReleaseSceneNode();
    EXPECT_EQ(pool->GetTakes(), pool->GetGiveBacks());
}
