// The motorbike's generated model file read back through the scene database and taken by a bike
// from the scene-node pool: the wheels, the morpher as its root, the body node it pitches, the
// wheel radius and base, its body, and the explode animation.
#include "Core/StandInCalls.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/Vehicle/Motorbike.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "TestSupport.h"
#include "VehicleModelFiles.h"
#include "../../GameDataKit.h"
#include "../World/LevelObjectKit.h"
#include "../../../Quarra/core/EngineTestSupport.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/scene/CRootSceneNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::string BinaryDir() {
    // An unset variable and an empty one are treated alike: both fall back to the current
    // directory.
    const char* dir = std::getenv("KZ_BINARY_DIR");
    return dir && *dir ? dir : ".";
}

// A missing node becomes the name "none", so a part that was not found fails as a readable
// mismatch instead of a null dereference.
std::string NameOf(const quarra::ISceneNode* node) {
    return node ? std::string(node->getName()) : std::string("none");
}

class BikeModels : public leveltest::LevelObjects {
protected:
    BikeModels()
        : fileSystem_(new quarra::CKzfFileSystem(nullptr)),
          cache_(new quarra::CColladaResFileManager(nullptr, fileSystem_.get())) {
        // The vehicle node caches are static, so they are emptied here and again in the destructor
        // to keep one test's models out of the next.
        Vehicle::ForgetNodeCaches();
        // The generator runs as a separate process and must finish before a test loads a file from
        // the folder. A constructor cannot use the ASSERT macros, so a failed run is recorded and
        // the test body still goes on.
        EXPECT_EQ(kztest::run(kztest::shellQuote(BinaryDir() + "/tools/vehiclemodels/vehicle_models") + " " +
                              kztest::shellQuote(dir_.path())),
                  0);
        CreatePhysicsWorld();
    }
    ~BikeModels() override {
        // The bike is a member of the fixture and not owned by the manager, so it is unlisted
        // first. Its Unload then comes before the physics world that its body lives in is
        // destroyed.
        if (bike_.list) manager->RemoveFromList(&bike_);
        bike_.Unload();
        DestroyPhysicsWorld();
        // The maker set by the pool test captures this fixture, while the pool is a singleton that
        // outlives it, so the maker must be dropped here.
        SceneNodeManager::GetInstance()->SetModelMaker(nullptr);
        Vehicle::ForgetNodeCaches();
    }
    quarra::RefPtr<quarra::CRootSceneNode> Load(const std::string& file) {
        quarra::CColladaDatabase db(dir_.file(file).c_str());
        // A file that does not load gives a null pointer, which callers see as a missing model.
        return db.isLoaded() ? db.constructScene(nullptr, 0) : nullptr;
    }

    // Members are destroyed in reverse order: the bike goes first, then the cache before the file
    // system it was given, and the engine last.
    kztest::ScopedEngine engine_;
    kztest::TempDir dir_;
    quarra::RefPtr<quarra::CKzfFileSystem> fileSystem_;
    quarra::RefPtr<quarra::CColladaResFileManager> cache_;
    Moto bike_{false};
};

} // namespace

TEST_F(BikeModels, APooledBikeTakesEveryPartItLooksUp) {
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    const uint8_t slot = pool->RegisterFile("bike_city.bdae", 2, nullptr);
    pool->SetModelMaker([this](const std::string& name) -> quarra::RefPtr<quarra::ISceneNode> { return Load(name); });
    const int32_t type = AddMetaType("bike_city.bdae", Moto::kTypeId, {}, true);
    // The metatype is what links the bike to the registered file, so the slot must be in place
    // before PostLoad and CreateSceneNode use it.
    manager->metaTypes[size_t(type)].poolSlot = slot;
    bike_.SetMetaType(type);
    bike_.m_mass = 200;
    bike_.flags |= LevelObject::kFlagActive;
    TakeStandInCalls();
    bike_.PostLoad();
    // Its instances are prepared with blocks of the vehicle's size.
    EXPECT_EQ(SceneNodeManager::GetInstance()->GetBlockWords(bike_.GetSceneNodeSlot()), 28);
    ASSERT_NE(bike_.CreateSceneNode(0, nullptr, 1), nullptr);
    EXPECT_EQ(NameOf(bike_.m_wheels[Moto::kFront].m_node), "wheel_front-node");
    EXPECT_EQ(NameOf(bike_.m_wheels[Moto::kBack].m_node), "wheel_back-node");
    EXPECT_EQ(NameOf(bike_.m_rootNode), "car_body-mesh-morpher");
    EXPECT_EQ(bike_.GetBodyMeshNode(), bike_.m_rootNode);
    EXPECT_EQ(NameOf(bike_.m_bikeBodyNode), "car_body-node");
    EXPECT_EQ(bike_.m_wheelRadius, uint32_t(vehiclemodels::kBikeWheelRadius));
    ASSERT_NE(bike_.m_body, nullptr) << "an active bike gets its body";
    EXPECT_EQ(bike_.m_wheels[Moto::kFront].m_localPos, quarra::vector3d(0, -vehiclemodels::kBikeWheelY, 0));
    EXPECT_EQ(bike_.m_wheels[Moto::kBack].m_localPos, quarra::vector3d(0, vehiclemodels::kBikeWheelY, 0));
    // The wheels sit at equal distances on either side along y, so their midpoint is the origin.
    EXPECT_EQ(bike_.m_wheelCentre, quarra::vector3d(0, 0, 0));
    // Let go and taken again, the bike finds its words again.
    bike_.ReleaseSceneNode();
    // The part pointers are cleared along with the scene node, so none is left pointing into a
    // model the bike no longer holds.
    EXPECT_EQ(bike_.m_bikeBodyNode, nullptr);
    EXPECT_EQ(bike_.m_wheels[Moto::kFront].m_node, nullptr);
}

TEST_F(BikeModels, TheExplodeAnimationLoads) {
    quarra::RefPtr<quarra::CRootSceneNode> model = Load(vehiclemodels::kBikeExplodeAnimFile);
    EXPECT_TRUE(model);
    // Adding 2 steps over the leading "./" so that only the bare file names are compared.
    EXPECT_STREQ(Moto(false).GetExplodeAnimFile() + 2, vehiclemodels::kBikeExplodeAnimFile);
}

// Bike templates written by the level data tool, the start-burning metatype 292 among them, make
// bikes of their metatypes with their trailers' reverse caps.
TEST_F(BikeModels, WrittenBikeTemplatesMakeBikesOfTheirMetatypes) {
    const std::string file = dir_.file("metatypes.gmap");
    const std::string json = R"({"templates": [)"
                             R"({"index": 20, "type": "moto", "isVehicle": true, "name": "Scooter",)"
                             R"( "vehicle": {"mass": 150}, "trailer": {"reverseSpeedCap": 4}},)"
                             R"({"index": 292, "type": "moto", "isVehicle": true, "name": "Chopper",)"
                             R"( "vehicle": {"mass": 220}, "trailer": {"reverseSpeedCap": 9}}]})";
    std::string printed;
    ASSERT_TRUE(gametest::RunTool("level_data.py", "metatypes " + kztest::shellQuote(file) + " -", json, &printed))
        << printed;
    const std::vector<uint8_t> bytes = kztest::readFile(file);
    // Reading past the end gives 0 instead of touching memory outside the buffer, and memcpy
    // avoids an unaligned read.
    const auto int32At = [&](size_t at) {
        int32_t v = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    // The manager may already hold metatypes, so every index from the file is shifted by this
    // amount.
    const size_t first = manager->metaTypes.size();
    // The file starts with a 4-byte count. Each template follows as a 4-byte size and then that
    // many bytes.
    size_t at = 4;
    for (int32_t i = 0; i < int32At(0) && at + 4 <= bytes.size(); ++i) {
        const size_t size = size_t(int32At(at));
        at += 4;
        ASSERT_LE(at + size, bytes.size());
        manager->metaTypes.emplace_back();
        manager->metaTypes.back().SetTemplate(bytes.data() + at, int32_t(size));
        at += size;
    }
    manager->IndexMetaTypes();
    // The highest index written is 292, so the file must hold entries 0 to 292, which is 293 with
    // the gaps counted. Only then does first + index reach the right template.
    ASSERT_EQ(manager->metaTypes.size(), first + 293);
    const struct {
        int32_t index;
        int32_t mass;
        uint32_t cap;
    } cases[] = {{20, 150, 4}, {Moto::kStartBurnMetaType, 220, 9}};
    for (const auto& c : cases) {
        std::unique_ptr<LevelObject> made(manager->CreateFromMetaType(int32_t(first) + c.index));
        Moto* bike = AsMoto(made.get());
        ASSERT_NE(bike, nullptr) << c.index;
        EXPECT_EQ(bike->m_mass, c.mass) << c.index;
        EXPECT_EQ(bike->m_reverseSpeedCap, c.cap) << c.index;
        EXPECT_EQ(bike->m_wheelCount, 2) << c.index;
        // The unique_ptr deletes the bike at the end of the pass, so a listed one is taken out
        // first or the manager would keep a dangling pointer.
        if (made->list) manager->RemoveFromList(made.get());
    }
}
