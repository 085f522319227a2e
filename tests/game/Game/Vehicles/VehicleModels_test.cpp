// The vehicles' generated model files read back through the scene database: the car's nodes
// are what a vehicle and its pooled node cache look up, and every shared pool file is a scene.
#include "Core/SceneLoading.h"
#include "Game/Render/CGameFactory.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Render/ShadowManager.h"
#include "Game/Varkon/Vehicle/Car.h"
#include "Game/Varkon/Vehicle/VehicleDoorsAndSeats.h"
#include "Game/Varkon/Vehicle/VehicleEffects.h"

#include "TestSupport.h"
#include "VehicleKit.h"
#include "VehicleModelFiles.h"
#include "../World/LevelObjectKit.h"
#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "../../../Quarra/core/EngineTestSupport.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaMorphingMesh.h"
#include "quarra/collada/CColladaSkinnedMesh.h"
#include "quarra/collada/CColladaSkinnedMeshSceneNode.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CRootSceneNode.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

std::string BinaryDir() {
    const char* dir = std::getenv("KZ_BINARY_DIR");
    return dir && *dir ? dir : ".";
}

class VehicleModels : public leveltest::LevelObjects {
protected:
    VehicleModels()
        : fileSystem_(new quarra::CKzfFileSystem(nullptr)),
          cache_(new quarra::CColladaResFileManager(nullptr, fileSystem_.get())) {
        Vehicle::ForgetNodeCaches();
        VehicleDoorsAndSeats::Free();
        // The command line writes them all.
        EXPECT_EQ(kztest::run(kztest::shellQuote(BinaryDir() + "/tools/vehiclemodels/vehicle_models") + " " +
                              kztest::shellQuote(dir_.path())),
                  0);
    }
    ~VehicleModels() override {
        Vehicle::ForgetNodeCaches();
        VehicleDoorsAndSeats::Free();
    }
    quarra::RefPtr<quarra::CRootSceneNode> Load(const std::string& file) {
        quarra::CColladaDatabase db(dir_.file(file).c_str());
        return db.isLoaded() ? db.constructScene(nullptr, 0) : nullptr;
    }

    kztest::ScopedEngine engine_;
    kztest::TempDir dir_;
    quarra::RefPtr<quarra::CKzfFileSystem> fileSystem_;
    quarra::RefPtr<quarra::CColladaResFileManager> cache_;
};

// With the application's data folder, where the doors-and-seats table is read from, and its
// file system, through which the animations' keys are read.
class VehicleModelDoors : public VehicleModels {
protected:
    ~VehicleModelDoors() override {
        SetSceneAnimationMaker(nullptr);
        VehicleDoorsAndSeats::Free();
    }
    gametest::DeviceApplication app_;
    DataFileSystem dataFiles_;
};

} // namespace

TEST_F(VehicleModels, EverySharedPoolFileIsASceneTheLevelRegisters) {
    std::vector<std::string> registered;
    for (const VehicleEffectPool& p : VehicleEffectPools()) {
        std::string file = p.file;
        if (file.rfind("./", 0) == 0) file = file.substr(2);
        registered.push_back(file);
    }
    EXPECT_EQ(vehiclemodels::PoolFiles(), registered);
    for (const std::string& file : vehiclemodels::PoolFiles()) {
        quarra::RefPtr<quarra::CRootSceneNode> root = Load(file);
        ASSERT_TRUE(root) << file;
        const std::string node = file.substr(0, file.rfind('.')) + "-node";
        EXPECT_TRUE(root->findNodeByName(node.c_str())) << file;
    }
}

TEST_F(VehicleModels, TheGeneratedCarGivesAPooledVehicleEveryNodeItLooksUp) {
    quarra::RefPtr<quarra::CRootSceneNode> model = Load("car_sedan.bdae");
    ASSERT_TRUE(model);
    for (const std::string& name : vehiclemodels::CarNodeNames()) EXPECT_TRUE(model->findNodeByName(name.c_str())) << name;
    // The parts no one sees from outside the closed body load hidden (they would cost a draw a
    // car), the ones seen shown.
    const std::pair<const char*, bool> shown[] = {{"interior-mesh", false}, {"windows1-mesh", false},
                                                  {"collision-mesh", false}, {"windows-mesh", true},
                                                  {"car_body-mesh-morpher-skin", true}, {"door_fl-mesh", true}};
    for (const auto& [part, visible] : shown) {
        quarra::RefPtr<quarra::ISceneNode> node = model->findNodeByName(part);
        ASSERT_TRUE(node) << part;
        EXPECT_EQ(node->isVisible(), visible) << part;
    }

    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    const uint8_t slot = pool->RegisterFile("car_sedan.bdae", 2, nullptr);
    pool->SetModelMaker([this](const std::string& file) -> quarra::RefPtr<quarra::ISceneNode> { return Load(file); });
    TestVehicle car;
    const int32_t type = AddMetaType("car", 1, {}, true);
    manager->metaTypes[size_t(type)].poolSlot = slot;
    car.SetMetaType(type);
    car.m_layout = -1;
    car.m_cacheMorphTarget = true;
    ASSERT_NE(car.CreateSceneNode(0, nullptr, 1), nullptr);
    auto name = [](const quarra::ISceneNode* node) { return node ? std::string(node->getName()) : std::string("none"); };
    const std::pair<int32_t, const char*> lod[] = {
        {0, "car_body-node"},       {1, "interior-node"},      {2, "windows-node"},         {3, "windows1-node"},
        {12, "windows_lod1-node"},  {13, "car_body_lod2-node"}, {14, "car_body_lod3-node"}, {15, "wheel_back-node"},
        {16, "wheel_front-node"},
    };
    for (const auto& [slotIndex, node] : lod) EXPECT_EQ(name(car.m_lodNodes[slotIndex]), node) << slotIndex;
    EXPECT_EQ(name(car.m_bodyMeshNode), "car_body-mesh-morpher-skin");
    // The body deforms: base, front and rear, the front target dented at the front (negative
    // y) and the rear one at the back; the cache's deformation drives the mesh's weights.
    ASSERT_TRUE(car.m_morph);
    quarra::CColladaMorphingMesh* morph = car.m_morph;
    ASSERT_EQ(morph->getMorphEntryCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(morph->getMorphEntry(i).Mesh) << i;
    const quarra::box3d base = morph->getMorphEntry(0).Mesh->getBoundingBox();
    const quarra::box3d front = morph->getMorphEntry(1).Mesh->getBoundingBox();
    const quarra::box3d rear = morph->getMorphEntry(2).Mesh->getBoundingBox();
    EXPECT_GT(front.MinEdge.Y, base.MinEdge.Y);
    EXPECT_EQ(front.MaxEdge.Y, base.MaxEdge.Y);
    EXPECT_LT(rear.MaxEdge.Y, base.MaxEdge.Y);
    EXPECT_EQ(rear.MinEdge.Y, base.MinEdge.Y);
    EXPECT_EQ(morph->getMorphEntry(1).Weight, 0.0f);
    setMorphWeight1(car.m_morph, 0.5f);
    EXPECT_EQ(morph->getMorphEntry(1).Weight, 0.5f);
    EXPECT_EQ(name(car.m_particleAttachNode), "dummy_p_smoke_00-node");
    EXPECT_EQ(name(car.m_shadowProjector), "shadow-node");
    EXPECT_EQ(car.m_shadowProjector->getParent(), ShadowManager::GetInstance()->GetShadowRoot());
    // Levels 0 and 2 show their own groups.
    EXPECT_EQ(car.SelectNodeGroup(2), 2);
    EXPECT_TRUE(car.m_lodNodes[13]->isVisible());
    EXPECT_FALSE(car.m_lodNodes[0]->isVisible());
    EXPECT_EQ(car.SelectNodeGroup(0), 0);
    EXPECT_TRUE(car.m_lodNodes[0]->isVisible() && car.m_lodNodes[3]->isVisible());
    EXPECT_FALSE(car.m_lodNodes[13]->isVisible());
    car.ReleaseSceneNode();
}

// The car's four tyres are one skinned draw: each tyre where its wheel's node is, moving with
// it; the front left wheel's box still gives the wheels' radius, and the levels without wheels
// and the wrecked car's frozen wheels hide all four.
TEST_F(VehicleModels, TheGeneratedCarsTyresAreOneSkinThatFollowsTheWheelNodes) {
    quarra::RefPtr<quarra::CRootSceneNode> model = Load("car_sedan.bdae");
    ASSERT_TRUE(model);
    quarra::RefPtr<quarra::ISceneNode> tyres = model->findNodeByName("wheels-mesh");
    ASSERT_TRUE(tyres);
    EXPECT_EQ(tyres->getParent(), model->findNodeByName("wheel_front_left-node").get());
    quarra::CColladaSkinnedMeshSceneNode* skin = nullptr;
    for (quarra::ISceneNode* child : tyres->getChildren())
        if (child->getType() == quarra::CColladaSkinnedMeshSceneNode::kType)
            skin = static_cast<quarra::CColladaSkinnedMeshSceneNode*>(child);
    ASSERT_TRUE(skin);
    quarra::IColladaSkinnedMesh* mesh = skin->getSkinnedMesh();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->getMeshBufferCount(), 1u);
    // Tyres 30 wide, 70 long and 70 high round wheels at (+-80, +-130).
    const auto expectBox = [&](const quarra::vector3d& min, const quarra::vector3d& max) {
        model->updateAbsoluteTransformation(1);
        mesh->onAnimate(0);
        const quarra::box3d box = skin->getTransformedBoundingBox();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR((&box.MinEdge.X)[k], (&min.X)[k], 0.01f) << k;
            EXPECT_NEAR((&box.MaxEdge.X)[k], (&max.X)[k], 0.01f) << k;
        }
    };
    expectBox({-95, -165, 0}, {95, 165, 70});
    // A wheel that moves takes its tyre along: the box grows on that side alone.
    quarra::RefPtr<quarra::ISceneNode> backRight = model->findNodeByName("wheel_back_right-node");
    backRight->setPosition(backRight->getPosition() + quarra::vector3d(0, 100, 30));
    expectBox({-95, -165, 0}, {95, 265, 100});
    backRight->setPosition(backRight->getPosition() - quarra::vector3d(0, 100, 30));

    // The car reads the wheels' radius off the front left wheel's box: the tyres' height. The
    // boxes above it hold the four tyres where they stand (a car without a collision mesh is
    // shaped after its root's box); the other wheels' empty nodes add their unit boxes.
    const quarra::box3d wheelBox = model->findNodeByName("wheel_front_left-node")->getBoundingBox();
    EXPECT_NEAR((wheelBox.MaxEdge.Z - wheelBox.MinEdge.Z) * 0.5f, 35.0f, 0.01f);
    EXPECT_EQ(model->findNodeByName("wheel_front-node")->getBoundingBox(), quarra::box3d({-95, -165, -1}, {95, 165, 70}));

    TestVehicle car;
    car.SetMetaType(AddMetaType("car", 1, {}, true));
    car.m_layout = -1;
    car.sceneNode = model;
    car.FindLodNodes(model.get());
    car.SetWheelCount(4);
    const char* const wheels[] = {"wheel_front_left-node", "wheel_front_right-node", "wheel_back_left-node",
                                  "wheel_back_right-node"};
    for (int32_t i = 0; i < 4; ++i) car.getWheel(i)->m_node = model->findNodeByName(wheels[i]).get();
    EXPECT_EQ(car.SelectNodeGroup(0), 0);
    EXPECT_TRUE(ShowsMesh(model.get(), "wheels-mesh"));
    EXPECT_EQ(car.SelectNodeGroup(2), 2);
    EXPECT_FALSE(ShowsMesh(model.get(), "wheels-mesh"));
    EXPECT_EQ(car.SelectNodeGroup(1), 1);
    EXPECT_TRUE(ShowsMesh(model.get(), "wheels-mesh"));
    car.FreezeWheels();
    EXPECT_FALSE(ShowsMesh(model.get(), "wheels-mesh"));
}

TEST_F(VehicleModelDoors, TheGeneratedCarsDoorsOpenAndCloseThroughTheirAnimationFiles) {
    // The doors-and-seats layout of the car: each door with its file, a seat behind each.
    std::string doors, seats;
    for (size_t i = 0; i < vehiclemodels::DoorAnimations().size(); ++i) {
        const vehiclemodels::DoorAnimation& d = vehiclemodels::DoorAnimations()[i];
        doors += std::string(i ? ", " : "") + R"({"node": ")" + d.node + R"(", "anim": ")" + d.file +
                 R"(", "seats": [)" + std::to_string(i) + "]}";
        seats += std::string(i ? ", " : "") + R"({"node": "seat_)" + std::to_string(i) + R"(-node", "doors": [)" +
                 std::to_string(i) + ", " + std::to_string(i) + "]}";
    }
    ASSERT_TRUE(gametest::RunTool("vehicle_tables.py",
                                  "doors-and-seats " + kztest::shellQuote(app_.data() + "/VehicleDoorsAndSeats.gmap") + " -",
                                  R"([{"doors": [)" + doors + R"(], "seats": [)" + seats + "]}]"));
    VehicleDoorsAndSeats::Free();
    // The vehicle's animation loading reads the generated files as the engine does.
    SetSceneAnimationMaker([this](const std::string& file) -> quarra::RefPtr<quarra::ISceneNodeAnimator> {
        quarra::CColladaDatabase db(dir_.file(file).c_str());
        return db.isLoaded() ? db.createAnimatorSet(dir_.file(file).c_str(), db.getFactory()) : nullptr;
    });
    quarra::RefPtr<quarra::CRootSceneNode> model = Load("car_sedan.bdae");
    ASSERT_TRUE(model);
    TestVehicle car;
    car.SetMetaType(AddMetaType("car", 1, {}, true));
    car.BuildSeatsAndDoors(0);
    car.BindDoorAndSeatNodes(model.get());
    ASSERT_EQ(car.GetDoorCount(), 2);
    ASSERT_TRUE(car.m_hasDoorAnims);
    // A closed door's panel is left to the body; it draws from the opening until it is shut.
    const auto panelShown = [](const VehicleDoor* door) { return !ShownMeshes(door->node).empty(); };
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const vehiclemodels::DoorAnimation& d = vehiclemodels::DoorAnimations()[size_t(i)];
        VehicleDoor* door = car.GetDoor(i);
        ASSERT_TRUE(door->node && door->animator);
        EXPECT_FALSE(panelShown(door));
        EXPECT_EQ(door->openClip, 0);
        EXPECT_EQ(door->closeClip, 1);
        // Bound, the door stands closed at its node's place beside the body (the file's last
        // clip, the closing one, starts with it open).
        door->animator->animateNode(door->node, 0.0f);
        EXPECT_NEAR(door->node->getPosition().X, d.side * vehiclemodels::kDoorNodeX, 0.01f);
        car.openDoor(i);
        EXPECT_EQ(door->state, 1);
        EXPECT_TRUE(panelShown(door));
        // Halfway through the opening the door stands half out on its side.
        door->animator->animateNode(door->node, float(vehiclemodels::kDoorClipMs) / 2);
        EXPECT_NEAR(door->node->getPosition().X, d.side * (vehiclemodels::kDoorNodeX + vehiclemodels::kDoorSwing / 2), 0.01f);
        door->animator->animateNode(door->node, float(vehiclemodels::kDoorClipMs));
        EXPECT_EQ(door->state, 2);
        EXPECT_NEAR(door->node->getPosition().X, d.side * (vehiclemodels::kDoorNodeX + vehiclemodels::kDoorSwing), 0.01f);
        EXPECT_TRUE(panelShown(door));
        car.closeDoor(i);
        EXPECT_EQ(door->state, 3);
        EXPECT_TRUE(panelShown(door));
        door->animator->animateNode(door->node, float(vehiclemodels::kDoorClipMs) + 1);
        EXPECT_EQ(door->state, 0);
        EXPECT_FALSE(panelShown(door));
        EXPECT_NEAR(door->node->getPosition().X, d.side * vehiclemodels::kDoorNodeX, 0.01f);
    }
    // The far levels' bodies stand for the doors too: their panels go out of sight there and
    // come back nearer, the door nodes (where characters get in) shown throughout.
    car.FindLodNodes(model.get());
    for (const auto& [level, panels] : {std::pair{0, true}, std::pair{2, false}, std::pair{3, false}, std::pair{1, true}}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(car.SelectNodeGroup(level), level);
        for (int32_t i = 0; i < 2; ++i) {
            quarra::ISceneNode* door = car.GetDoor(i)->node;
            EXPECT_TRUE(door->isVisible()) << i;
            ASSERT_FALSE(door->getChildren().empty()) << i;
            for (quarra::ISceneNode* panel : door->getChildren()) EXPECT_EQ(panel->isVisible(), panels) << i;
        }
    }
}

// The generated explode animation, loaded as the engine loads animations, plays on the car's
// node: with the effect it throws the body up and freezes the wheels only when it ends; without
// it the car takes its end pose and the next step freezes them. A repair takes the animation off
// (its end call with it) and puts the thrown body back in its place.
TEST_F(VehicleModelDoors, TheGeneratedExplodeAnimationThrowsTheBodyUntilTheWheelsFreeze) {
    SetSceneAnimationMaker([this](const std::string& file) -> quarra::RefPtr<quarra::ISceneNodeAnimator> {
        quarra::CColladaDatabase db(dir_.file(file).c_str());
        return db.isLoaded() ? db.createAnimatorSet(dir_.file(file).c_str(), db.getFactory()) : nullptr;
    });
    const struct {
        bool withEffect;
        float firstStep;
        float bodyZ;
        bool frozen;
    } cases[] = {
        {true, float(vehiclemodels::kExplodePeakMs), vehiclemodels::kExplodeLift, false},
        {false, 1.0f, 0.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.withEffect);
        quarra::RefPtr<quarra::CRootSceneNode> model = Load("car_sedan.bdae");
        ASSERT_TRUE(model);
        quarra::ISceneNode* body = model->findNodeByName("car_body-node").get();
        ASSERT_TRUE(body);
        TestVehicle car;
        car.SetMetaType(AddMetaType("car", 1, {}, true));
        car.m_layout = -1;
        car.m_maxHealth = car.m_health = 100;
        car.sceneNode = model;
        car.m_interiorNode = model->findNodeByName("interior-node").get();
        car.m_bodyMeshNode = model->findNodeByName("car_body-mesh-morpher-skin").get();
        car.SetWheelCount(2);
        car.getWheel(0)->m_node = model->findNodeByName("wheel_front_left-node").get();
        car.getWheel(1)->m_node = model->findNodeByName("wheel_back_right-node").get();
        car.LoadExplodeAnim((std::string("./") + vehiclemodels::kExplodeAnimFile).c_str());
        quarra::ISceneNodeAnimator* animation = car.m_explodeAnimator.get();
        ASSERT_TRUE(animation);

        car.Explode(false, c.withEffect);
        EXPECT_TRUE(car.m_exploded && car.m_wrecked);
        EXPECT_TRUE(car.m_bodyDoorsOpen);
        EXPECT_EQ(car.lodGroup, 0);
        ASSERT_EQ(model->getAnimators().size(), 1u);
        EXPECT_FALSE(car.m_destroyed) << "the wheels freeze when the animation ends";
        animation->animateNode(model.get(), c.firstStep);
        EXPECT_NEAR(body->getPosition().Z, c.bodyZ, 0.01f);
        EXPECT_EQ(car.m_destroyed, c.frozen);
        EXPECT_EQ(car.getWheel(0)->m_node->isVisible(), !c.frozen);
        if (c.withEffect) {
            animation->animateNode(model.get(), float(vehiclemodels::kExplodeClipMs));
            EXPECT_TRUE(car.m_destroyed);
            EXPECT_FALSE(car.getWheel(1)->m_node->isVisible());
            EXPECT_NEAR(body->getPosition().Z, 0.0f, 0.01f);
        }

        // Thrown again and repaired halfway.
        car.repair(false);
        EXPECT_TRUE(model->getAnimators().empty());
        EXPECT_FALSE(car.m_bodyDoorsOpen);
        car.Explode(false, true);
        animation->animateNode(model.get(), float(vehiclemodels::kExplodePeakMs));
        EXPECT_NEAR(body->getPosition().Z, vehiclemodels::kExplodeLift, 0.01f);
        car.repair(false);
        EXPECT_TRUE(model->getAnimators().empty());
        EXPECT_NEAR(body->getPosition().Z, 0.0f, 0.01f) << "the repair puts the body back";
        EXPECT_TRUE(car.getWheel(0)->m_node->isVisible() && car.getWheel(1)->m_node->isVisible());
        animation->animateNode(model.get(), float(vehiclemodels::kExplodeClipMs));
        EXPECT_FALSE(car.m_destroyed) << "the repair dropped the end call";
        EXPECT_NEAR(model->getPosition().Z, 0.0f, 0.01f);
    }
    // A node that outlives its vehicle mid-explosion keeps no call back into it.
    quarra::RefPtr<quarra::CRootSceneNode> model = Load("car_sedan.bdae");
    ASSERT_TRUE(model);
    quarra::RefPtr<quarra::ISceneNodeAnimator> animation;
    {
        TestVehicle car;
        car.SetMetaType(AddMetaType("car", 1, {}, true));
        car.m_layout = -1;
        car.sceneNode = model;
        car.LoadExplodeAnim((std::string("./") + vehiclemodels::kExplodeAnimFile).c_str());
        animation = car.m_explodeAnimator;
        ASSERT_TRUE(animation);
        car.Explode(false, true);
    }
    EXPECT_TRUE(model->getAnimators().empty());
    animation->animateNode(model.get(), float(vehiclemodels::kExplodeClipMs) + 1);
    SetSceneAnimationMaker(nullptr);
}

// The crushed-car dust of the generated pool file plays its "crush" clip when a car is crushed.
TEST_F(VehicleModelDoors, TheGeneratedCrushDustPlaysItsCrushClip) {
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    pool->Reset();
    pool->RegisterFile("./p_crushed_car_00.bdae", 1, nullptr);
    pool->SetModelMaker([this](const std::string& file) -> quarra::RefPtr<quarra::ISceneNode> {
        quarra::CColladaDatabase db(dir_.file(file).c_str());
        return db.isLoaded() ? db.constructScene(nullptr, quarra::CColladaDatabase::ECF_ANIMATOR_SET) : nullptr;
    });
    {
        TestVehicle car;
        car.SetMetaType(AddMetaType("car", 1, {}, true));
        car.m_layout = -1;
        car.m_maxHealth = car.m_health = 100;
        car.sceneNode = new quarra::CEmptySceneNode(-1);
        car.Crush(nullptr);
        ASSERT_TRUE(car.m_crushNode && car.m_crushNode->node);
        quarra::ISceneNode* dust = car.m_crushNode->node.get();
        EXPECT_TRUE(dust->isVisible());
        ASSERT_EQ(dust->getAnimators().size(), 1u);
        quarra::ISceneNodeAnimator* animator = *dust->getAnimators().begin();
        quarra::IClipTimelineController* clip = animator->getController().get();
        ASSERT_TRUE(clip);
        EXPECT_STREQ(clip->getClipName(clip->getCurrentClip()), "crush");
        EXPECT_EQ(clip->getCurrentClipLength(), float(vehiclemodels::kCrushClipMs));
        quarra::ISceneNode* spread = dust->findNodeByName("p_crushed_car_00-node").get();
        ASSERT_TRUE(spread);
        animator->animateNode(dust, float(vehiclemodels::kCrushClipMs) / 2);
        EXPECT_NEAR(spread->getScale().X, (1.0f + vehiclemodels::kCrushDustScale) / 2, 0.01f);
        car.ReleaseEffectNodes();
    }
    pool->Reset();
}

// A crushed car plays the generated flat-tire animations on its four wheels (loaded once,
// however often it is crushed), and lets go of them with its body.
TEST_F(VehicleModelDoors, ACrushedCarFlattensItsTiresThroughTheGeneratedAnimations) {
    SetSceneAnimationMaker([this](const std::string& file) -> quarra::RefPtr<quarra::ISceneNodeAnimator> {
        quarra::CColladaDatabase db(dir_.file(file).c_str());
        return db.isLoaded() ? db.createAnimatorSet(dir_.file(file).c_str(), db.getFactory()) : nullptr;
    });
    quarra::RefPtr<quarra::CRootSceneNode> model = Load("car_sedan.bdae");
    ASSERT_TRUE(model);
    Car car(false);
    car.SetMetaType(AddMetaType("car", 4, {}, true));
    car.m_layout = -1;
    car.m_maxHealth = car.m_health = 100;
    car.sceneNode = model;
    car.FindPartNodes();
    for (int32_t i = 0; i < 4; ++i) ASSERT_TRUE(car.m_wheels[i].m_node) << i;
    const int32_t loads = Car::s_tireAnimLoads;
    car.Crush(nullptr);
    car.Crush(nullptr);
    EXPECT_EQ(Car::s_tireAnimLoads - loads, 1);
    const size_t animators = model->getAnimators().size();
    for (const auto* anim : {&car.m_tireAnimFrontLeft, &car.m_tireAnimFrontRight, &car.m_tireAnimBackLeft,
                             &car.m_tireAnimBackRight})
        ASSERT_TRUE(*anim);
    for (quarra::ISceneNodeAnimator* a : {car.m_tireAnimFrontLeft.get(), car.m_tireAnimFrontRight.get(),
                                          car.m_tireAnimBackLeft.get(), car.m_tireAnimBackRight.get()})
        a->animateNode(model.get(), float(vehiclemodels::kTireClipMs));
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(car.m_wheels[i].m_node->getScale().Z, vehiclemodels::kFlatTireScale, 0.01f) << i;
    car.ReleaseBody();
    EXPECT_EQ(model->getAnimators().size(), animators - 4);
    EXPECT_FALSE(car.hasTireAnimations());
    car.sceneNode = nullptr;
}
