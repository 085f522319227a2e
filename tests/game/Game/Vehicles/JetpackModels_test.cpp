// The jetpack's generated model file read back through the scene database and taken by a pack
// from the scene-node pool: the point's node, the body mesh, the nozzles, the engine-light
// dummies and the collision mesh it looks up, its body, and the "pickup" and "idle" clips the
// pickup state plays.
#include "Core/StandInCalls.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/Vehicle/Jetpack.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "TestSupport.h"
#include "VehicleModelFiles.h"
#include "../World/LevelObjectKit.h"
#include "../../../Quarra/core/EngineTestSupport.h"

#include "physics/Body.h"
#include "physics/Fixture.h"

#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/gui/ITimelineController.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/scene/CRootSceneNode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// An unset or empty variable gives ".", so the tool is then looked up relative to the working
// directory.
std::string BinaryDir() {
    const char* dir = std::getenv("KZ_BINARY_DIR");
    return dir && *dir ? dir : ".";
}

// The constructor generates the model files into a temporary directory, so each test reads files
// written for it alone. The fixture then makes the physics world the pack's body needs.
class JetpackModels : public leveltest::LevelObjects {
protected:
    JetpackModels()
        : fileSystem_(new quarra::CKzfFileSystem(nullptr)),
          cache_(new quarra::CColladaResFileManager(nullptr, fileSystem_.get())) {
        Vehicle::ForgetNodeCaches();
        // The generator runs as its own process. A non-zero exit is recorded as a failure but does
        // not stop the constructor, because gtest's ASSERT macros cannot return from one.
        EXPECT_EQ(kztest::run(kztest::shellQuote(BinaryDir() + "/tools/vehiclemodels/vehicle_models") + " " +
                              kztest::shellQuote(dir_.path())),
                  0);
        CreatePhysicsWorld();
    }
    ~JetpackModels() override {
        // The pack lets go of its scene node and body while the world still exists; destroying the
        // world first would leave it a body pointer into a dead world.
        pack_.Unload();
        DestroyPhysicsWorld();
        // The maker set by the test captures this fixture, and the pool is a singleton that
        // outlives it, so the maker has to go before the fixture does.
        SceneNodeManager::GetInstance()->SetModelMaker(nullptr);
        Vehicle::ForgetNodeCaches();
    }
    // Gives null when the file does not load, so callers check the result before using it. The
    // database is local: the scene returned has to stand without it.
    quarra::RefPtr<quarra::CRootSceneNode> Load(const std::string& file) {
        quarra::CColladaDatabase db(dir_.file(file).c_str());
        return db.isLoaded() ? db.constructScene(nullptr, quarra::CColladaDatabase::ECF_ANIMATOR_SET) : nullptr;
    }

    // Members are built in this order and destroyed in reverse: the engine comes up before the
    // file system and cache, and the pack is gone before any of them.
    kztest::ScopedEngine engine_;
    kztest::TempDir dir_;
    quarra::RefPtr<quarra::CKzfFileSystem> fileSystem_;
    quarra::RefPtr<quarra::CColladaResFileManager> cache_;
    Jetpack pack_{false};
};

// A null node gives "none", so a part that was not found shows up as a readable mismatch instead
// of a crash.
std::string NameOf(const quarra::ISceneNode* node) {
    return node ? std::string(node->getName()) : std::string("none");
}

} // namespace

TEST_F(JetpackModels, APooledPackTakesItsPartsAndPlaysItsClips) {
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    const uint8_t slot = pool->RegisterFile("jetpack.bdae", 2, nullptr);
    // The pool asks by file name, and the maker answers from the generated directory rather than
    // from installed game data.
    pool->SetModelMaker([this](const std::string& name) -> quarra::RefPtr<quarra::ISceneNode> { return Load(name); });
    const int32_t type = AddMetaType("jetpack.bdae", Jetpack::kTypeId, {}, true);
    manager->metaTypes[size_t(type)].poolSlot = slot;
    pack_.SetMetaType(type);
    pack_.m_layout = -1;
    pack_.m_mass = 120;
    pack_.flags |= LevelObject::kFlagActive;
    // The pack needs its node before PostLoad looks up parts in it, so a failure here ends the
    // test.
    ASSERT_NE(pack_.CreateSceneNode(0, nullptr, 1), nullptr);
    TakeStandInCalls();
    pack_.PostLoad();
    // Its instances are prepared with blocks of the vehicle's size.
    EXPECT_EQ(SceneNodeManager::GetInstance()->GetBlockWords(pack_.GetSceneNodeSlot()), 27);

    EXPECT_EQ(NameOf(pack_.point().m_node), "wheel-node");
    EXPECT_FALSE(pack_.point().m_node->isVisible());
    EXPECT_EQ(NameOf(pack_.m_bodyMeshNode), "car_body-mesh-morpher-skin");
    EXPECT_EQ(NameOf(pack_.m_nozzleNodes[0]), "p_firejetpack_00-node");
    EXPECT_EQ(NameOf(pack_.m_nozzleNodes[1]), "p_firejetpack_01-node");
    EXPECT_EQ(NameOf(pack_.m_engineLight.attach0), "dummy_enginelight_01-node");
    EXPECT_EQ(NameOf(pack_.m_engineLight.attach1), "dummy_enginelight_02-node");
    ASSERT_NE(pack_.m_collisionNode, nullptr);
    // The reference returned by the lookup ends with this statement; the raw pointer stays good
    // because the pack's tree still holds the node.
    quarra::ISceneNode* collision = pack_.sceneNode->findNodeByName("collision-mesh").get();
    ASSERT_NE(collision, nullptr);
    EXPECT_FALSE(collision->isVisible());

    // The body: one box of the collision box's extents, the mass and the box's inertia.
    ASSERT_NE(pack_.m_body, nullptr);
    int boxes = 0;
    for (const ph::phFixture* f = pack_.m_body->GetFixtureList(); f; f = f->GetNext()) ++boxes;
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(pack_.m_body->mass, 120.0f);
    // A box's inertia is m (w² + h²) / 12. With 0.4 by 0.6 m and 120 kg that is 120 * 0.52 / 12 =
    // 5.2.
    EXPECT_NEAR(pack_.m_body->I, 120.0f * (0.4f * 0.4f + 0.6f * 0.6f) / 12.0f, 1e-4f);
    EXPECT_EQ(pack_.point().m_localPos, quarra::vector3d(0, 0, 0));

    // The pack's animator: "pickup" while it waits, "idle" (still) once taken.
    quarra::IClipTimelineController* clips = pack_.m_riderAnimator;
    ASSERT_NE(clips, nullptr);
    EXPECT_GE(clips->findClip("pickup"), 0);
    EXPECT_GE(clips->findClip("idle"), 0);
    pack_.setPickup(true);
    EXPECT_STREQ(clips->getClipName(clips->getCurrentClip()), "pickup");
    EXPECT_EQ(clips->getSpeed(), 1.0f);
    EXPECT_FALSE(pack_.m_body->IsActive());
    pack_.setPickup(false);
    EXPECT_STREQ(clips->getClipName(clips->getCurrentClip()), "idle");
    EXPECT_EQ(clips->getSpeed(), 0.0f);
    EXPECT_TRUE(pack_.m_body->IsActive());
}

TEST_F(JetpackModels, TheEngineLightLoads) {
    quarra::RefPtr<quarra::CRootSceneNode> light = Load(vehiclemodels::kJetpackEngineLightFile);
    ASSERT_TRUE(light);
    EXPECT_TRUE(light->findNodeByName("light_jetpack_engine_00-node"));
    // These files are only required to load; the streamed name tells which one failed.
    for (const char* flame : {"p_firejetpack_00.bdae", "p_jetpack_fire.bdae", "p_jetpack_smoke.bdae"})
        EXPECT_TRUE(Load(flame)) << flame;
}
