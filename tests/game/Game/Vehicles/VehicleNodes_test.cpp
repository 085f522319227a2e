// The vehicle's LOD nodes and groups on node trees made here, the shadow projector, and the
// light pairs on pooled light models: the headlights' flicker by the front deformation (seeded),
// the brake and reverse lights by the motion, the light bar by the siren bit.
#include "../Render/MorphKit.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Render/ShadowManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/Vehicle/VehicleDoorsAndSeats.h"
#include "Game/Varkon/Vehicle/VehicleEffects.h"

#include "quarra/core/Randomizer.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "VehicleKit.h"
#include "../World/LevelObjectKit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using quarra::vector3d;

namespace {

// The local RefPtr lets go on return, so the raw pointer handed back lives on the parent's
// reference: use it only while the node stays in the parent's tree.
quarra::ISceneNode* AddNode(quarra::ISceneNode* parent, const std::string& name) {
    quarra::RefPtr<quarra::ISceneNode> node(new quarra::CEmptySceneNode(-1));
    node->setName(name.c_str());
    parent->addChild(node.get());
    return node.get();
}

// Builds vehicles over hand-made node trees. The hour and the shadow switch sit in singletons that
// outlast a test, so the destructor puts back noon and shadows on; otherwise a night set by one
// test would reach the next.
class VehicleNodes : public leveltest::LevelObjects {
protected:
    ~VehicleNodes() override {
        DayTime::GetInstance()->SetHour(12);
        ShadowManager::GetInstance()->enabled = true;
    }
    // A vehicle whose own node holds the named nodes.
    TestVehicle* Make(const std::vector<std::string>& names, int32_t kind = 1) {
        // The vehicle goes into made_ first, so its size gives a fresh type name: the first
        // vehicle gets "vehicle1", the second "vehicle2".
        made_.push_back(std::make_unique<TestVehicle>());
        TestVehicle* v = made_.back().get();
        v->SetMetaType(AddMetaType("vehicle" + std::to_string(made_.size()), kind, {}, true));
        v->sceneNode = new quarra::CEmptySceneNode(-1);
        // The children must hang under the vehicle's node before FindLodNodes runs below, since it
        // fills the slots from the names it finds there.
        for (const std::string& n : names) nodes_[v][n] = AddNode(v->sceneNode.get(), n);
        v->FindLodNodes(v->sceneNode.get());
        return v;
    }
    bool Shown(TestVehicle* v, const std::string& name) { return nodes_[v][name]->isVisible(); }
    // Lists the visible nodes that hold a LOD slot. The map walks its keys in character order, so
    // expected strings must be sorted that way too: "windows-node" comes before "windows0-node"
    // because '-' sorts before '0'. A node that got no slot is left out even when visible, as
    // "windows03-node" is in the full car.
    std::string ShownNames(TestVehicle* v) {
        std::string out;
        for (auto& [name, node] : nodes_[v])
            if (node->isVisible() && std::count(std::begin(v->m_lodNodes), std::end(v->m_lodNodes), node))
                out += (out.empty() ? "" : " ") + name;
        return out;
    }

    // Members are destroyed in reverse order, so the vehicles in made_ go before the characters
    // that sit in them.
    std::vector<std::unique_ptr<Character>> people_;
    std::vector<std::unique_ptr<TestVehicle>> made_;
    std::map<TestVehicle*, std::map<std::string, quarra::ISceneNode*>> nodes_;
};

// The window numbers are uneven on purpose of the slot search: number 1 is absent, 2 has just the
// two-digit spelling, and 3 has both spellings.
const std::vector<std::string> kFullCar = {
    "car_body-node", "interior-node", "windows-node", "windows0-node", "windows02-node", "windows3-node",
    "windows03-node", "windows_lod1-node", "car_body_lod02-node", "car_body_lod3-node", "wheel_back-node",
    "wheel_front-node"};

} // namespace

TEST_F(VehicleNodes, LodNodesAreFoundByNameAndPacked) {
    TestVehicle* v = Make(kFullCar);
    // An empty slot holds null, which reads here as an empty string, so a slot can be compared
    // without a separate null check.
    auto name = [&](int32_t slot) { return v->m_lodNodes[slot] ? std::string(v->m_lodNodes[slot]->getName()) : ""; };
    EXPECT_EQ(name(0), "car_body-node");
    EXPECT_EQ(name(1), "interior-node");
    EXPECT_EQ(name(2), "windows-node");
    // Numbers 0, 2 and 3 exist; the plain number wins over the two-digit one.
    EXPECT_EQ(name(3), "windows0-node");
    // Number 1 is absent and leaves no gap: number 2 moves up into slot 4, and its two-digit name
    // is taken because no "windows2-node" exists.
    EXPECT_EQ(name(4), "windows02-node");
    EXPECT_EQ(name(5), "windows3-node");
    EXPECT_EQ(name(6), "");
    // Slots from 12 on are fixed by role. Three numbered windows fill slots 3 to 5, and the level
    // 1 windows still sit at 12, not at 6.
    EXPECT_EQ(name(12), "windows_lod1-node");
    EXPECT_EQ(name(13), "car_body_lod02-node");
    EXPECT_EQ(name(14), "car_body_lod3-node");
    EXPECT_EQ(name(15), "wheel_back-node");
    EXPECT_EQ(name(16), "wheel_front-node");
    EXPECT_TRUE(v->HasAltLodNodes());
    // This car has level 0 names alone, so there is nothing to switch to at a distance.
    EXPECT_FALSE(Make({"car_body-node", "windows-node", "windows0-node"})->HasAltLodNodes());
}

// SelectNodeGroup returns the level it really shows, which can be nearer than the one asked. A
// missing body steps down one level at a time: asked for 3 without slot 14 it gives 2, and without
// slot 13 as well it gives 1. Kind 5 stays at level 0 although it has the same nodes.
TEST_F(VehicleNodes, SelectNodeGroupShowsEachLevelsNodes) {
    const std::string level0 = "car_body-node interior-node wheel_back-node wheel_front-node windows-node "
                               "windows0-node windows02-node windows3-node";
    const std::string level1 = "car_body-node wheel_back-node wheel_front-node windows_lod1-node";
    struct Case {
        const char* what;
        std::vector<std::string> missing;
        int32_t kind;
        int32_t asked;
        int32_t shown;
        std::string names;
    };
    const Case cases[] = {
        {"level 0", {}, 1, 0, 0, level0},
        {"level 1", {}, 1, 1, 1, level1},
        {"level 2", {}, 1, 2, 2, "car_body_lod02-node"},
        {"level 3", {}, 1, 3, 3, "car_body_lod3-node"},
        {"level 2 without slot 13", {"car_body_lod02-node"}, 1, 2, 1, level1},
        {"level 3 without slot 14", {"car_body_lod3-node"}, 1, 3, 2, "car_body_lod02-node"},
        {"level 3 without 13 and 14", {"car_body_lod3-node", "car_body_lod02-node"}, 1, 3, 1, level1},
        {"a motorbike", {}, 5, 3, 0, level0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        // Copies the full car's names except the missing ones, so a case differs from the full car
        // just by the nodes it lacks.
        for (const std::string& n : kFullCar)
            if (std::find(c.missing.begin(), c.missing.end(), n) == c.missing.end()) names.push_back(n);
        TestVehicle* v = Make(names, c.kind);
        EXPECT_EQ(v->SelectNodeGroup(c.asked), c.shown) << c.what;
        EXPECT_EQ(ShownNames(v), c.names) << c.what;
    }
    // The interior at level 1 only with its flag.
    TestVehicle* v = Make(kFullCar);
    // Set before the selection, because the flag is read while the level's nodes are being shown.
    // The expected list is level 1 plus the interior.
    v->m_interiorAtLod1 = true;
    v->SelectNodeGroup(1);
    EXPECT_EQ(ShownNames(v), "car_body-node interior-node wheel_back-node wheel_front-node windows_lod1-node");
    EXPECT_FALSE(v->m_lod0Shown);
    v->SelectNodeGroup(0);
    EXPECT_TRUE(v->m_lod0Shown);
}

TEST_F(VehicleNodes, DoorsWrecksAndExplosionsHoldTheirLevels) {
    // A door open (or moving) shows the full model.
    TestVehicle* v = Make(kFullCar);
    v->SetSeatCount(1);
    v->m_doorCount = 1;
    v->m_doors = new VehicleDoor[1];
    v->m_doors[0].state = 1;
    // A door state other than 0 overrides the asked level 3 and gives 0; with the state back at 0
    // the same request gives 3.
    EXPECT_EQ(v->SelectNodeGroup(3), 0);
    v->m_doors[0].state = 0;
    EXPECT_EQ(v->SelectNodeGroup(3), 3);
    // A wreck hides its windows and keeps its level.
    v->lodGroup = 1;
    // Level 1 is put in place before the wreck flag, since a wreck holds the level it already has.
    // The later request for 3 then returns 1, and the list is level 1 without "windows_lod1-node".
    v->SelectNodeGroup(1);
    v->m_wrecked = true;
    EXPECT_EQ(v->SelectNodeGroup(3), 1);
    EXPECT_EQ(ShownNames(v), "car_body-node wheel_back-node wheel_front-node");
    // So does a crushed one.
    TestVehicle* crushed = Make(kFullCar);
    crushed->lodGroup = 0;
    crushed->SelectNodeGroup(0);
    // The same hold at level 0: the request for 2 returns 0, and the four window nodes drop out of
    // the list.
    crushed->m_crushState = 3;
    EXPECT_EQ(crushed->SelectNodeGroup(2), 0);
    EXPECT_EQ(ShownNames(crushed), "car_body-node interior-node wheel_back-node wheel_front-node");
    // An exploded vehicle at level 0 stays there.
    TestVehicle* exploded = Make(kFullCar);
    exploded->m_exploded = true;
    exploded->lodGroup = 0;
    EXPECT_EQ(exploded->SelectNodeGroup(2), 0);
    // Only lodGroup changes between the two requests, so it decides the outcome: at 0 the exploded
    // vehicle refuses level 2, at 1 it follows the request.
    exploded->lodGroup = 1;
    EXPECT_EQ(exploded->SelectNodeGroup(2), 2);
}

TEST_F(VehicleNodes, TheShadowProjectorHangsUnderTheShadowRootWhileShadowsAreOnAndHidesWithTheBody) {
    TestVehicle* v = Make({});
    quarra::RefPtr<quarra::ISceneNode> projector(new quarra::CEmptySceneNode(-1));
    v->m_shadowProjector = projector.get();
    // The disabled case runs first, while the projector has no parent yet; after a successful
    // attach a null parent could no longer show that the call did nothing.
    ShadowManager::GetInstance()->enabled = false;
    v->AttachShadow();
    EXPECT_EQ(projector->getParent(), nullptr);
    ShadowManager::GetInstance()->enabled = true;
    v->AttachShadow();
    EXPECT_EQ(projector->getParent(), ShadowManager::GetInstance()->GetShadowRoot());
    // Hiding the body hides its shadow, which hangs elsewhere.
    v->HideNode();
    EXPECT_FALSE(v->sceneNode->isVisible());
    EXPECT_FALSE(projector->isVisible());
    // The shadow root belongs to the singleton, not to this vehicle, so the projector is taken off
    // it by hand and does not stay there for later tests.
    projector->remove();
}

namespace {

// A car with lamp attach nodes and its three light files registered.
class VehicleLights : public VehicleNodes {
protected:
    VehicleLights() {
        SceneNodeManager* pool = SceneNodeManager::GetInstance();
        for (const char* file : {"light_car_light_00.bdae", "light_car_headlight_00.bdae", "light_car_light_01.bdae"})
            pool->RegisterFile(file, 2, nullptr);
        // Models are bare nodes named after their file, so the lights can be taken from the pool
        // without any scene data.
        pool->SetModelMaker([](const std::string& file) {
            quarra::RefPtr<quarra::ISceneNode> node(new quarra::CEmptySceneNode(-1));
            node->setName(file.c_str());
            return node;
        });
        // The broken side and its blinking come from the random generator; resetting it gives each
        // test the same sequence.
        quarra::Randomizer::reset();
    }
    // Makes a car whose lights can work: the attach nodes exist before BindLights looks for them,
    // and seat 0 has an occupant, without whom the headlights stay off. All cars of a test point
    // at the one morph_, so a weight set there changes every one of them.
    TestVehicle* MakeCar() {
        TestVehicle* v = Make({"dummy_light_01-node", "dummy_light_02-node", "dummy_headlight_01-node",
                               "dummy_headlight_02-node"});
        v->BindLights(v->sceneNode.get());
        v->m_morph = morph_.get();
        people_.push_back(std::make_unique<Character>(false));
        v->SetSeatCount(1);
        v->GetSeat(0)->occupant = people_.back().get();
        return v;
    }
    // Runs before the base fixture destroys the vehicles, so lights still on hand their instances
    // back while the vehicles exist.
    ~VehicleLights() override {
        for (auto& v : made_) {
            v->m_headLights.off();
            v->m_brakeLights.off();
            v->m_reverseLights.off();
        }
    }
    morphkit::MorphingMesh morph_{2};
};

} // namespace

TEST_F(VehicleLights, HeadlightsByNightFollowTheFrontDeformation) {
    TestVehicle* v = MakeCar();
    DayTime::GetInstance()->SetHour(12);
    v->updateLights(0.02f);
    EXPECT_FALSE(v->m_headLights.isOn());
    DayTime::GetInstance()->SetHour(22);
    struct Case {
        float weight;
        bool on;
    };
    // 1.0 and 0.9 dark, 0.3 steady.
    for (const Case& c : {Case{1.0f, false}, Case{0.9f, false}, Case{0.3f, true}, Case{0.0f, true}}) {
        // Weight 1 is the front deformation and weight 2, used further down, the rear. The car
        // reads it through m_morph, so the new value counts from the next updateLights.
        morph_.setWeight(1, c.weight);
        // Fifty updates of 20 ms cover one second, long enough for a flicker to show up where a
        // steady state is expected.
        for (int i = 0; i < 50; ++i) {
            v->updateLights(0.02f);
            ASSERT_EQ(v->m_headLights.isOn(), c.on) << c.weight;
            if (c.on) {
                ASSERT_TRUE(v->m_headLights.isLit(0) && v->m_headLights.isLit(1)) << c.weight;
            }
        }
        // A side of -1 means that neither lamp is singled out, which holds both for a whole front
        // and for one too broken to shine.
        EXPECT_EQ(v->m_headLights.side, -1);
    }
    // Without a driver the lights go off.
    v->GetSeat(0)->occupant = nullptr;
    v->updateLights(0.02f);
    EXPECT_FALSE(v->m_headLights.isOn());
    // The pool got every instance back.
    EXPECT_EQ(SceneNodeManager::GetInstance()->GetTakes(), SceneNodeManager::GetInstance()->GetGiveBacks());
}

TEST_F(VehicleLights, AFrontHalfBrokenMakesOneSideFlickerBlackoutThenFlash) {
    TestVehicle* v = MakeCar();
    DayTime::GetInstance()->SetHour(2);
    // 0.6 lies between the steady 0.3 and the dark 0.9 of the previous test, in the range where
    // one lamp fails and the other keeps shining.
    morph_.setWeight(1, 0.6f);
    // 5 s at 20 ms: the first 4 s the one side blinks, then a 100 ms flash, then it stays dark.
    int32_t litEarly = 0, darkEarly = 0, litFlash = 0, framesFlash = 0, litLate = 0;
    int32_t side = -1;
    for (int32_t t = 20; t <= 5000; t += 20) {
        v->updateLights(0.02f);
        ASSERT_TRUE(v->m_headLights.isOn());
        side = v->m_headLights.side;
        ASSERT_TRUE(side == 0 || side == 1);
        ASSERT_TRUE(v->m_headLights.isLit(1 - side)) << t;
        const bool lit = v->m_headLights.isLit(side);
        // The counting windows keep clear of the changes near 4000 and 4100 ms, so a frame of
        // rounding does not matter. Early covers t = 20 to 3960, the flash covers the three frames
        // 4040, 4060 and 4080, and late starts at 4160; frames in between are not counted.
        if (t < 3980) (lit ? litEarly : darkEarly)++;
        if (t >= 4040 && t <= 4080) ++framesFlash, litFlash += lit;
        if (t >= 4160) litLate += lit;
    }
    EXPECT_GT(litEarly, 10);
    EXPECT_GT(darkEarly, 10);
    EXPECT_EQ(litFlash, framesFlash);
    EXPECT_EQ(litLate, 0);
    // The side stays chosen while the damage lasts.
    EXPECT_EQ(v->m_headLights.side, side);
    // The same seed gives the same side and trace.
    quarra::Randomizer::reset();
    // The weight is still 0.6 through the shared morph_, and the first car is not updated again,
    // so it draws no random numbers between the reset and this car's choice.
    TestVehicle* again = MakeCar();
    again->updateLights(0.02f);
    EXPECT_EQ(again->m_headLights.side, side);
}

// One brake flag serves both pairs and the motion state picks between them: 1 lights the brake
// pair, 3 the reverse pair. The rear limit lies between the cases 0.34, still lit, and 0.35, dark.
TEST_F(VehicleLights, BrakeAndReverseLightsFollowTheMotionUnlessTheRearIsBroken) {
    TestVehicle* v = MakeCar();
    struct Case {
        const char* what;
        float rear;
        bool braking;
        int32_t motion;
        bool brake;
        bool reverse;
    };
    const Case cases[] = {
        {"braking forward", 0.0f, true, 1, true, false},
        {"braking backward", 0.0f, true, 3, false, true},
        {"rear 0.34", 0.34f, true, 1, true, false},
        {"rear 0.35", 0.35f, true, 1, false, false},
        {"not braking", 0.0f, false, 1, false, false},
    };
    for (const Case& c : cases) {
        morph_.setWeight(2, c.rear);
        v->m_motionState = c.motion;
        v->m_driveFlags = c.braking ? uint32_t(Vehicle::kDriveBrake) : 0u;
        v->updateLights(0.02f);
        EXPECT_EQ(v->m_brakeLights.isOn(), c.brake) << c.what;
        EXPECT_EQ(v->m_reverseLights.isOn(), c.reverse) << c.what;
        // An update without the flag turns the lights off, so the next case cannot pass on what
        // this one left lit.
        v->m_driveFlags = 0;
        v->updateLights(0.02f);
    }
    // Without a morpher the rear counts as whole.
    v->m_morph = nullptr;
    v->m_motionState = 1;
    v->m_driveFlags = Vehicle::kDriveBrake;
    v->updateLights(0.02f);
    EXPECT_TRUE(v->m_brakeLights.isOn());
    EXPECT_STREQ(v->m_brakeLights.instance0->getParent()->getName(), "dummy_light_01-node");
}

TEST_F(VehicleLights, TheLightBarFollowsTheSirenBit) {
    TestVehicle* v = MakeCar();
    quarra::ISceneNode* bar = AddNode(v->sceneNode.get(), "lightbar");
    v->m_lightBarNode = bar;
    // Hidden at the start, so that the bar being visible below can only come from the update with
    // the siren bit.
    bar->setVisible(false);
    v->m_driveFlags = Vehicle::kDriveSiren;
    v->updateLights(0.02f);
    EXPECT_TRUE(bar->isVisible());
    v->m_driveFlags = 0;
    v->updateLights(0.02f);
    EXPECT_FALSE(bar->isVisible());
}

// Here the files come from PreloadVehicleEffects alone, as this fixture registers none. With n =
// 10, the counts 20, 10 and 40 equal 2n, n and 4n.
TEST_F(VehicleNodes, TheSharedPoolsHoldInstancesForTheVehicleSlotsAndGoWithTheTable) {
    PreloadVehicleEffects(8);
    struct Case {
        const char* file;
        int32_t instances;
    };
    // n = 8 slots + 2.
    const Case cases[] = {
        {"light_car_light_00.bdae", 20}, {"light_car_headlight_00.bdae", 20}, {"./p_smoke_00.bdae", 10},
        {"./p_fire_00.bdae", 10},        {"./p_water_boat_00.bdae", 4},       {"./p_smoke_01.bdae", 40},
        {"./p_jetpack_smoke.bdae", 2},   {"./p_crushed_car_00.bdae", 4},      {"./light_car_bearcat.bdae", 6},
        {"./p_heavy_hit.bdae", 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VehicleEffectInstances(c.file), c.instances) << c.file;
        // 255 is the slot number that stands for no file, so anything else means the file was
        // registered.
        EXPECT_NE(SceneNodeManager::GetInstance()->FindFile(c.file), 255) << c.file;
    }
    EXPECT_EQ(int32_t(VehicleEffectPools().size()), 17);
    // The lights of a car bind to the registered slots.
    TestVehicle* v = Make({"dummy_light_01-node"});
    v->BindLights(v->sceneNode.get());
    EXPECT_EQ(v->m_headLights.poolKind, SceneNodeManager::GetInstance()->FindFile("light_car_headlight_00.bdae"));
    EXPECT_NE(v->m_brakeLights.attach0, nullptr);
    // The car has just the first lamp node; the second attach point stays null.
    EXPECT_EQ(v->m_brakeLights.attach1, nullptr);
    // The release takes the doors-and-seats table with it: the next use reads it again.
    VehicleDoorsAndSeats::Get();
    const int32_t reads = VehicleDoorsAndSeats::GetReadCount();
    ReleaseVehicleEffects();
    EXPECT_EQ(VehicleEffectInstances("./p_fire_00.bdae"), 0);
    VehicleDoorsAndSeats::Get();
    EXPECT_EQ(VehicleDoorsAndSeats::GetReadCount(), reads + 1);
    // The table is shared by all vehicles, so it is dropped here and the next test starts without
    // it.
    VehicleDoorsAndSeats::Free();
}
