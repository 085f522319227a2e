// The vehicles' generated model files read back through the scene database: the car's nodes
// are what a vehicle and its pooled node cache look up, and every shared pool file is a scene.
#include "Game/Render/BodyMorph.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Render/ShadowManager.h"
#include "Game/Varkon/Vehicle/VehicleDoorsAndSeats.h"
#include "Game/Varkon/Vehicle/VehicleEffects.h"

#include "TestSupport.h"
#include "VehicleKit.h"
#include "VehicleModelFiles.h"
#include "../World/LevelObjectKit.h"
#include "../../../Quarra/core/EngineTestSupport.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaMorphingMesh.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/io/CKzfFileSystem.h"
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
    quarra::RefPtr<quarra::CRootSceneNode> model = Load("car.bdae");
    ASSERT_TRUE(model);
    for (const std::string& name : vehiclemodels::CarNodeNames()) EXPECT_TRUE(model->findNodeByName(name.c_str())) << name;

    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    const uint8_t slot = pool->RegisterFile("car.bdae", 2, nullptr);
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
    ASSERT_TRUE(car.m_morph && car.m_morph->mesh);
    quarra::CColladaMorphingMesh* morph = car.m_morph->mesh;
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
