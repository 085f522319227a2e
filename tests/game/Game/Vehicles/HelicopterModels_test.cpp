// The helicopter's generated model files read back through the scene database and taken by a
// helicopter from the scene-node pool: the rotor, tail rotor, skids, interior, body and
// collision mesh it looks up, the rotor disc its body gets, the winged model's wing body, and
// the explode animation.
#include "Core/StandInCalls.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/Vehicle/Helicopter.h"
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

namespace {

std::string BinaryDir() {
    const char* dir = std::getenv("KZ_BINARY_DIR");
    return dir && *dir ? dir : ".";
}

class HelicopterModels : public leveltest::LevelObjects {
protected:
    HelicopterModels()
        : fileSystem_(new quarra::CKzfFileSystem(nullptr)),
          cache_(new quarra::CColladaResFileManager(nullptr, fileSystem_.get())) {
        Vehicle::ForgetNodeCaches();
        EXPECT_EQ(kztest::run(kztest::shellQuote(BinaryDir() + "/tools/vehiclemodels/vehicle_models") + " " +
                              kztest::shellQuote(dir_.path())),
                  0);
        CreatePhysicsWorld();
    }
    ~HelicopterModels() override {
        for (Helicopter* h : {&plain_, &winged_})
            if (h->list) manager->RemoveFromList(h);
        plain_.Unload();
        winged_.Unload();
        DestroyPhysicsWorld();
        SceneNodeManager::GetInstance()->SetModelMaker(nullptr);
        Vehicle::ForgetNodeCaches();
    }
    quarra::RefPtr<quarra::CRootSceneNode> Load(const std::string& file) {
        quarra::CColladaDatabase db(dir_.file(file).c_str());
        return db.isLoaded() ? db.constructScene(nullptr, 0) : nullptr;
    }
    // A helicopter of a metatype whose pool gives it the file's model.
    void Take(Helicopter& h, const char* file, int32_t metaTypeIndex) {
        SceneNodeManager* pool = SceneNodeManager::GetInstance();
        const uint8_t slot = pool->RegisterFile(file, 2, nullptr);
        pool->SetModelMaker([this](const std::string& name) -> quarra::RefPtr<quarra::ISceneNode> { return Load(name); });
        const int32_t type = AddMetaType(file, Helicopter::kTypeId, {}, true);
        manager->metaTypes[size_t(type)].poolSlot = slot;
        h.SetMetaType(type);
        h.metaTypeIndex = metaTypeIndex;
        h.m_layout = -1;
        h.m_mass = 800;
        h.flags |= LevelObject::kFlagActive;
        ASSERT_NE(h.CreateSceneNode(0, nullptr, 1), nullptr);
    }

    kztest::ScopedEngine engine_;
    kztest::TempDir dir_;
    quarra::RefPtr<quarra::CKzfFileSystem> fileSystem_;
    quarra::RefPtr<quarra::CColladaResFileManager> cache_;
    Helicopter plain_{false};
    Helicopter winged_{false};
};

std::string NameOf(const quarra::ISceneNode* node) {
    return node ? std::string(node->getName()) : std::string("none");
}

} // namespace

TEST_F(HelicopterModels, APooledHelicopterTakesEveryPartItLooksUp) {
    Take(plain_, "heli_city.bdae", 21);
    TakeStandInCalls();
    plain_.PostLoad();
    // Its instances are prepared with blocks of the vehicle's size.
    EXPECT_EQ(SceneNodeManager::GetInstance()->GetBlockWords(plain_.GetSceneNodeSlot()), 37);
    EXPECT_EQ(NameOf(plain_.m_rotorNode), "Helis_00-node");
    EXPECT_EQ(NameOf(plain_.m_tailRotorNode), "Helis_01-node");
    EXPECT_EQ(NameOf(plain_.m_interiorNode), "interior-node");
    EXPECT_EQ(NameOf(plain_.m_bodyMeshNode), "car_body-mesh-morpher-skin");
    const char* skids[4] = {"wheel_front_left-node", "wheel_front_right-node", "wheel_back_left-node",
                            "wheel_back_right-node"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(NameOf(plain_.m_wheels[i].m_node), skids[i]) << i;
    EXPECT_EQ(plain_.m_wheelRadius, uint32_t(vehiclemodels::kHeliSkidY + 20)) << "half the first skid's depth";
    EXPECT_EQ(plain_.m_rotorRadius, vehiclemodels::kHeliRotorRadius);
    // The collision mesh is built and hidden; the body is made with the rotor disc.
    ASSERT_NE(plain_.m_collisionNode, nullptr);
    quarra::ISceneNode* collision = plain_.sceneNode->findNodeByName("collision-mesh").get();
    ASSERT_NE(collision, nullptr);
    EXPECT_FALSE(collision->isVisible());
    EXPECT_TRUE(plain_.m_collisionNode == collision || plain_.m_collisionNode->getParent() == collision);
    EXPECT_EQ(plain_.m_collisionNode->getBoundingBox(),
              quarra::box3d(quarra::vector3d(-100, -400, 0), quarra::vector3d(100, 400, 300)));
    ASSERT_NE(plain_.m_body, nullptr);
    const ph::phFixture* disc = nullptr;
    for (const ph::phFixture* f = plain_.m_body->GetFixtureList(); f; f = f->GetNext())
        if (f->IsSensor() && f->GetType() == ph::Shape::kCircle) disc = f;
    ASSERT_NE(disc, nullptr);
    EXPECT_FLOAT_EQ(disc->GetShape()->radius, vehiclemodels::kHeliRotorRadius / 100.0f);
    // The skid points' base is the middle of the four.
    EXPECT_EQ(plain_.m_wheelCentre, quarra::vector3d(0, 0, 0));
    EXPECT_EQ(plain_.m_wheels[3].m_localPos, quarra::vector3d(vehiclemodels::kHeliSkidX, vehiclemodels::kHeliSkidY, 0));
    // The rotor's frame turns both rotors and shows the spin.
    plain_.m_rotorState = Helicopter::kRotorSpinningUp;
    const quarra::quaternion tail = plain_.m_tailRotorNode->getRotation();
    plain_.UpdateRotor(100.0f);
    EXPECT_NEAR(plain_.GetSpinLookAlpha(), 0.05f, 1e-5f);
    EXPECT_FALSE(plain_.m_tailRotorNode->getRotation() == tail);
    EXPECT_NE(plain_.m_rotorNode->getRotation().Z, 0.0f);
}

TEST_F(HelicopterModels, EachLevelOfDetailShowsItsPartsAndTheRotors) {
    Take(plain_, "heli_city.bdae", 21);
    const std::pair<int32_t, const char*> slots[] = {{0, "car_body-node"},       {1, "interior-node"},
                                                     {13, "car_body_lod2-node"}, {14, "car_body_lod3-node"},
                                                     {15, "wheel_back-node"},    {16, "wheel_front-node"}};
    for (const auto& [slot, node] : slots) EXPECT_EQ(NameOf(plain_.m_lodNodes[slot]), node) << slot;
    // The rotors turn at every distance; the far levels draw one box for body, interior and skids.
    // At rest the rotors draw their hubs alone, and the two skids are one skinned draw.
    const std::vector<std::string> rotors = {"Helis_00-mesh", "Helis_01-mesh"};
    const std::vector<std::string> skids = {"skids-mesh"};
    const struct {
        int32_t level;
        std::vector<std::string> parts;
    } rows[] = {
        {0, {"car_body-mesh-morpher-skin", "interior-mesh"}},
        {1, {"car_body-mesh-morpher-skin"}},
        {2, {"car_body_lod2-mesh"}},
        {3, {"car_body_lod3-mesh"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level);
        std::vector<std::string> expected = row.parts;
        expected.insert(expected.end(), rotors.begin(), rotors.end());
        if (row.level < 2) expected.insert(expected.end(), skids.begin(), skids.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(plain_.SelectNodeGroup(row.level), row.level);
        EXPECT_EQ(ShownMeshes(plain_.sceneNode.get()), expected);
    }
    // The spin looks show from the first step of the spin on and go with its last.
    const char* const looks[] = {"Helis_00-node", "Helis_01-node"};
    plain_.m_rotorState = Helicopter::kRotorSpinningUp;
    plain_.UpdateRotor(100.0f);
    for (const char* look : looks) EXPECT_TRUE(ShowsMesh(plain_.sceneNode.get(), look)) << look;
    plain_.m_rotorState = Helicopter::kRotorSpinningDown;
    for (int i = 0; i < 10 && plain_.GetSpinLookAlpha() > 0.0f; ++i) plain_.UpdateRotor(100.0f);
    EXPECT_EQ(plain_.GetSpinLookAlpha(), 0.0f);
    for (const char* look : looks) EXPECT_FALSE(ShowsMesh(plain_.sceneNode.get(), look)) << look;
}

TEST_F(HelicopterModels, TheWingedModelFliesOnItsWings) {
    Take(winged_, "heli_winged.bdae", Helicopter::kWingedMetaType);
    ASSERT_NE(winged_.m_body, nullptr);
    int wings = 0, hulls = 0;
    for (const ph::phFixture* f = winged_.m_body->GetFixtureList(); f; f = f->GetNext()) {
        if (f->GetType() != ph::Shape::kPolygon) continue;
        (f->filter.categoryBits == Vehicle::kCategoryBody ? wings : hulls) += 1;
    }
    EXPECT_EQ(wings, 2);
    EXPECT_EQ(hulls, 1);
    // The fuselage is half the distance between the inner wing points wide on each side.
    EXPECT_EQ(winged_.m_body->mass, 800.0f);
    EXPECT_NEAR(winged_.m_body->I, 800.0f * (4.0f + 100.0f) / 12.0f, 1.0f);
}

TEST_F(HelicopterModels, TheExplodeAnimationLoads) {
    quarra::RefPtr<quarra::CRootSceneNode> model = Load(vehiclemodels::kHeliExplodeAnimFile);
    EXPECT_TRUE(model);
    EXPECT_STREQ(Helicopter(false).GetExplodeAnimFile() + 2, vehiclemodels::kHeliExplodeAnimFile);
}
