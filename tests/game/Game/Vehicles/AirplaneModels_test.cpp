// The airplanes' generated model files read back through the scene database and taken by an
// airplane from the scene-node pool: the wheels (one front wheel standing for both front wheel
// points), the propeller of every model but the jet, the body and collision mesh, and the winged
// body made of the wing points.
#include "Core/StandInCalls.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/Vehicle/Airplane.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "TestSupport.h"
#include "VehicleKit.h"
#include "VehicleModelFiles.h"
#include "../World/LevelObjectKit.h"
#include "../../../Quarra/core/EngineTestSupport.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/scene/CRootSceneNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// An unset or empty variable both fall back to the current directory, so the generator is then
// looked for under ./tools/vehiclemodels.
std::string BinaryDir() {
    const char* dir = std::getenv("KZ_BINARY_DIR");
    return dir && *dir ? dir : ".";
}

// Generates the airplane files into a temporary directory, then hands them out through the shared
// scene-node pool. Tests call Register for the files first and Take for each airplane after that.
class AirplaneModels : public leveltest::LevelObjects {
protected:
    AirplaneModels()
        : fileSystem_(new quarra::CKzfFileSystem(nullptr)),
          cache_(new quarra::CColladaResFileManager(nullptr, fileSystem_.get())) {
        Vehicle::ForgetNodeCaches();
        // The generator must finish before Register or Load can find a file in dir_. The check is
        // non-fatal because GoogleTest's fatal assertions cannot be used in a constructor.
        EXPECT_EQ(kztest::run(kztest::shellQuote(BinaryDir() + "/tools/vehiclemodels/vehicle_models") + " " +
                              kztest::shellQuote(dir_.path())),
                  0);
        CreatePhysicsWorld();
    }
    // The order matters: airplanes leave the manager's list, unload and are destroyed while the
    // physics world that holds their bodies still exists.
    ~AirplaneModels() override {
        for (auto& a : planes_) {
            if (a->list) manager->RemoveFromList(a.get());
            a->Unload();
        }
        planes_.clear();
        DestroyPhysicsWorld();
        // The pool is a singleton that outlives this fixture and its model maker captures this, so
        // the maker is cleared before the fixture is gone.
        SceneNodeManager::GetInstance()->SetModelMaker(nullptr);
        Vehicle::ForgetNodeCaches();
    }
    // Gives null when the database did not load, which then reaches the pool as the model maker's
    // result.
    quarra::RefPtr<quarra::CRootSceneNode> Load(const std::string& file) {
        quarra::CColladaDatabase db(dir_.file(file).c_str());
        return db.isLoaded() ? db.constructScene(nullptr, 0) : nullptr;
    }
    // The file's metatype, whose pool gives its model. All are made before any airplane takes
    // one: a new metatype may move the others.
    int32_t Register(const char* file) {
        SceneNodeManager* pool = SceneNodeManager::GetInstance();
        const uint8_t slot = pool->RegisterFile(file, 2, nullptr);
        // Each registration installs the same maker again. It turns the name the pool passes into
        // a file in dir_, so one maker serves all the registered files.
        pool->SetModelMaker([this](const std::string& name) -> quarra::RefPtr<quarra::ISceneNode> { return Load(name); });
        const int32_t type = AddMetaType(file, Airplane::kTypeId, {}, true);
        manager->metaTypes[size_t(type)].poolSlot = slot;
        return type;
    }
    // Prepares an airplane by hand and takes its model from the pool. The two numbers differ: type
    // picks the metatype record holding the pool slot, while metaTypeIndex is kJetMetaType for the
    // jet and 0 for the other rows.
    void Take(Airplane& h, int32_t type, int32_t metaTypeIndex) {
        h.SetMetaType(type);
        h.metaTypeIndex = metaTypeIndex;
        h.m_layout = -1;
        h.m_mass = 800;
        h.SetWheelCount(4);
        h.flags |= LevelObject::kFlagActive;
        // A fatal failure here leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_NE(h.CreateSceneNode(0, nullptr, 1), nullptr);
    }

    kztest::ScopedEngine engine_;
    kztest::TempDir dir_;
    // Declared before cache_, whose initialiser reads this pointer; members are initialised in
    // declaration order.
    quarra::RefPtr<quarra::CKzfFileSystem> fileSystem_;
    quarra::RefPtr<quarra::CColladaResFileManager> cache_;
    std::vector<std::unique_ptr<Airplane>> planes_;
};

// Null becomes "none", so a part that should be missing, such as the jet's propeller, is compared
// like any other name.
std::string NameOf(const quarra::ISceneNode* node) {
    return node ? std::string(node->getName()) : std::string("none");
}

// Each airplane file, the metatype index it is taken with, and its front wheels and propeller.
struct ModelRow {
    // Also the index into kAirplaneFiles and into the tests' types arrays.
    vehiclemodels::AirplaneModel model;
    int32_t metaTypeIndex;
    bool singleFront;
    bool propeller;
};
const ModelRow kModels[] = {
    {vehiclemodels::AirplaneModel::kPropeller, 0, false, true},
    {vehiclemodels::AirplaneModel::kSingleFrontWheel, 0, true, true},
    {vehiclemodels::AirplaneModel::kSeaplane, 0, false, true},
    {vehiclemodels::AirplaneModel::kJet, Airplane::kJetMetaType, false, false},
};

} // namespace

TEST_F(AirplaneModels, APooledAirplaneTakesEveryPartOfEachModel) {
    int32_t types[4];
    for (int i = 0; i < 4; ++i) types[i] = Register(vehiclemodels::kAirplaneFiles[i]);
    for (const ModelRow& row : kModels) {
        const char* file = vehiclemodels::kAirplaneFiles[int(row.model)];
        SCOPED_TRACE(file);
        planes_.push_back(std::make_unique<Airplane>(false));
        Airplane& a = *planes_.back();
        // Set before Take, so the flag is in place when the airplane picks its parts from the new
        // scene node.
        a.m_singleFrontWheel = row.singleFront;
        Take(a, types[int(row.model)], row.metaTypeIndex);
        EXPECT_EQ(NameOf(a.m_propellerNode), row.propeller ? "Helis_00-node" : "none");
        EXPECT_EQ(NameOf(a.m_interiorNode), "interior-node");
        EXPECT_EQ(NameOf(a.m_bodyMeshNode), "car_body-mesh-morpher-skin");
        // Wheel points run front left, front right, back left, back right. With a single front
        // wheel, points 0 and 1 must both hold the front left node.
        const char* wheels[4] = {"wheel_front_left-node", row.singleFront ? "wheel_front_left-node" : "wheel_front_right-node",
                                 "wheel_back_left-node", "wheel_back_right-node"};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(NameOf(a.m_wheels[i].m_node), wheels[i]) << i;
        EXPECT_EQ(a.m_wheelRadius, uint32_t(vehiclemodels::kPlaneWheelRadius));
        ASSERT_NE(a.m_collisionNode, nullptr);
        EXPECT_FALSE(a.sceneNode->findNodeByName("collision-mesh")->isVisible());
        // The winged body: the fuselage and one wing on each side.
        ASSERT_NE(a.m_body, nullptr);
        int fixtures = 0;
        for (const ph::phFixture* f = a.m_body->GetFixtureList(); f; f = f->GetNext()) ++fixtures;
        EXPECT_EQ(fixtures, 3);
    }
}

TEST_F(AirplaneModels, TheFarLevelsDrawOneBodyAndThePropeller) {
    int32_t types[4];
    for (int i = 0; i < 4; ++i) types[i] = Register(vehiclemodels::kAirplaneFiles[i]);
    for (const ModelRow& row : kModels) {
        SCOPED_TRACE(vehiclemodels::kAirplaneFiles[int(row.model)]);
        planes_.push_back(std::make_unique<Airplane>(false));
        Airplane& a = *planes_.back();
        a.m_singleFrontWheel = row.singleFront;
        Take(a, types[int(row.model)], row.metaTypeIndex);
        std::vector<std::string> propeller;
        if (row.propeller) propeller = {"Helis_00-mesh", "Helis_00-node"};
        std::vector<std::string> nearest = {"car_body-mesh-morpher-skin", "interior-mesh", "wheel_back_left-node",
                                            "wheel_back_right-node", "wheel_front_left-node"};
        // The nearest level differs by model: the seaplane shows five common meshes, the right
        // front wheel, two floats and two propeller meshes, ten in all, while the jet shows six.
        if (!row.singleFront) nearest.push_back("wheel_front_right-node");
        if (row.model == vehiclemodels::AirplaneModel::kSeaplane)
            nearest.insert(nearest.end(), {"float_left-mesh", "float_right-mesh"});
        using Parts = std::vector<std::string>;
        // These checks come before any UpdateEngine call, which would hide a stopped propeller's
        // Helis_00-node and break the expected lists.
        for (const auto& [level, parts] :
             {std::pair{0, nearest}, std::pair{2, Parts{"car_body_lod2-mesh"}}, std::pair{3, Parts{"car_body_lod3-mesh"}}}) {
            SCOPED_TRACE(level);
            std::vector<std::string> expected = parts;
            expected.insert(expected.end(), propeller.begin(), propeller.end());
            // The comparison is element by element, so the expected names are sorted to match the
            // order ShownMeshes gives.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(a.SelectNodeGroup(level), level);
            EXPECT_EQ(ShownMeshes(a.sceneNode.get()), expected);
        }
        // A stopped propeller's spin look (alpha 0) leaves the frame; the spin brings it back.
        if (!row.propeller) continue;
        a.UpdateEngine(33.0f);
        EXPECT_FALSE(ShowsMesh(a.sceneNode.get(), "Helis_00-node"));
        // The state is set directly, so a single further update is enough to show the node again.
        a.m_rotorState = Airplane::kRotorSpinningUp;
        a.UpdateEngine(33.0f);
        EXPECT_TRUE(ShowsMesh(a.sceneNode.get(), "Helis_00-node"));
    }
}
