// What a pooled vehicle node's cache holds beyond the doors and seats: the body's deformation
// when the spawn record asks for it, the body and damage textures, the weapon mount; and that a
// grab and release of a preloaded pooled node allocates nothing.
#include "Game/Render/CGameFactory.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Render/ShadowManager.h"
#include "Game/Varkon/Vehicle/VehicleDoorsAndSeats.h"
#include "Game/Varkon/Vehicle/VehicleEffects.h"
#include "Game/Weapon/Weapon.h"

#include "kzf/memory/Memory.h"
#include "quarra/scene/CMeshSceneNode.h"
#include "quarra/video/CMaterial.h"

#include "VehicleKit.h"
#include "../Render/MorphKit.h"
#include "../World/PresentationKit.h"
#include "../../../Quarra/video/TextureTestKit.h"

#include <gtest/gtest.h>

#include <memory>

using namespace presenttest;

namespace {

class VehicleNodeCache : public Presentation {
protected:
    VehicleNodeCache() {
        Vehicle::ForgetNodeCaches();
        VehicleDoorsAndSeats::Free();
        textured_ = [] {
            mrtest::RendererBuilder builder;
            builder.addParameter("Object_Alpha", quarra::ESPT_CONSTANT, quarra::ESPVT_FLOAT);
            builder.addParameter("DiffuseSampler", quarra::ESPT_TEXTURE, quarra::ESPVT_SAMPLER2D);
            builder.beginTechnique("t");
            return builder.build(nullptr, "CarShader");
        }();
        quarra::STextureDesc desc;
        desc.Width = desc.Height = 4;
        body_ = RefPtr<quarra::ITexture>(new texturetest::RecordingTexture("body", nullptr, desc, nullptr));
        damaged_ = RefPtr<quarra::ITexture>(new texturetest::RecordingTexture("damaged", nullptr, desc, nullptr));
        pool_ = SceneNodeManager::GetInstance();
        // The registration builds the kept instances: the maker comes first.
        pool_->SetModelMaker([this](const std::string& file) { return MakeModel(file); });
        slot_ = pool_->RegisterFile("car_sedan.bdae", 2, nullptr);
    }
    ~VehicleNodeCache() override {
        made_.clear();
        Vehicle::ForgetNodeCaches();
        VehicleDoorsAndSeats::Free();
        SceneNodeManager::GetInstance()->Reset();
    }

    RefPtr<quarra::ISceneNode> MakeModel(const std::string& file) {
        RefPtr<PartNode> root(new PartNode(file.c_str()));
        if (file != "car_sedan.bdae") return root;
        for (const char* n : {"car_body-node", "car_body-mesh-morpher-skin", "shadow-node", "dummy_weapon_00-node",
                              "dummy_p_smoke_00-node", "dummy_light_01-node", "dummy_light_02-node"})
            root->addChild(RefPtr<quarra::ISceneNode>(new PartNode(n)).get());
        // The body's morphing mesh under its morpher node, as the scene files give it.
        RefPtr<quarra::ISceneNode> mesh(new quarra::CMeshSceneNode(morph_.get(), -1, quarra::vector3d(),
                                                                    quarra::quaternion(), quarra::vector3d(1, 1, 1)));
        root->findNodeByName("car_body-mesh-morpher-skin")->addChild(mesh.get());
        auto textured = [&](const char* name, quarra::ITexture* texture) {
            RefPtr<quarra::CMaterial> m = quarra::CMaterial::allocate(textured_.get(), name);
            m->setParameterTexture(textured_->getParameterID("DiffuseSampler"), 0, texture);
            return m;
        };
        root->materials = {textured("windows", nullptr), textured("car_texture", body_.get()),
                           textured("car_texture_damage", damaged_.get())};
        return root;
    }

    TestVehicle* Car(bool morph) {
        made_.push_back(std::make_unique<TestVehicle>());
        TestVehicle* v = made_.back().get();
        const int32_t type = AddMetaType("car" + std::to_string(made_.size()), 1, {}, true);
        manager->metaTypes[size_t(type)].poolSlot = slot_;
        v->SetMetaType(type);
        v->m_cacheMorphTarget = morph;
        // No doors-and-seats table: the cache holds no doors or seats.
        v->m_layout = -1;
        return v;
    }

    morphkit::MorphingMesh morph_{2};
    RefPtr<quarra::CMaterialRenderer> textured_;
    RefPtr<quarra::ITexture> body_, damaged_;
    SceneNodeManager* pool_ = nullptr;
    uint8_t slot_ = 255;
    std::vector<std::unique_ptr<TestVehicle>> made_;
};

} // namespace

TEST_F(VehicleNodeCache, APooledNodeKeepsItsDeformationTexturesAndWeaponMount) {
    TestVehicle* a = Car(true);
    Weapon gun(false);
    RefPtr<PartNode> gunNode(new PartNode("gun"));
    gunNode->addChild(RefPtr<quarra::ISceneNode>(new PartNode("gun_barrel-node")).get());
    gun.sceneNode = gunNode;
    a->m_mountedWeapon = &gun;

    ASSERT_NE(a->CreateSceneNode(0, nullptr, 1), nullptr);
    ASSERT_EQ(a->m_morph, morph_.get());
    EXPECT_EQ(getMorphWeight1(a->m_morph), 0.0f);
    EXPECT_EQ(a->m_bodyTexture, body_.get());
    EXPECT_EQ(a->m_damagedTexture, damaged_.get());
    ASSERT_NE(gunNode->getParent(), nullptr);
    EXPECT_STREQ(gunNode->getParent()->getName(), "dummy_weapon_00-node");
    ASSERT_NE(a->m_gunBarrelNode, nullptr);
    EXPECT_STREQ(a->m_gunBarrelNode->getName(), "gun_barrel-node");
    setMorphWeight1(a->m_morph, 0.4f);

    // The release hides and detaches the gun and forgets what pointed into the node.
    gunNode->setVisible(true);
    a->ReleaseSceneNode();
    EXPECT_EQ(gunNode->getParent(), nullptr);
    EXPECT_FALSE(gunNode->isVisible());
    EXPECT_EQ(a->m_gunBarrelNode, nullptr);
    EXPECT_EQ(a->m_morph, nullptr);
    EXPECT_EQ(a->m_bodyTexture, nullptr);
    EXPECT_EQ(a->m_damagedTexture, nullptr);
    a->m_mountedWeapon = nullptr;

    // A car without a weapon takes the node back with the cache's deformation.
    pool_->prepareInstances(slot_, a, 0, a->GetNodeCallback());
    TestVehicle* b = Car(true);
    ASSERT_NE(b->CreateSceneNode(0, nullptr, 1), nullptr);
    EXPECT_EQ(b->m_gunBarrelNode, nullptr);
    EXPECT_EQ(b->m_morph, morph_.get());
    EXPECT_EQ(getMorphWeight1(b->m_morph), 0.4f);
    b->ReleaseSceneNode();

    // A spawn record that does not ask for the deformation gets none.
    TestVehicle* c = Car(false);
    SceneNodeManager::GetInstance()->Reset();
    slot_ = pool_->RegisterFile("car_sedan.bdae", 2, nullptr);
    pool_->SetModelMaker([this](const std::string& file) { return MakeModel(file); });
    ASSERT_NE(c->CreateSceneNode(0, nullptr, 1), nullptr);
    EXPECT_EQ(c->m_morph, nullptr);
    EXPECT_EQ(c->m_bodyTexture, body_.get());
    c->ReleaseSceneNode();
}

// A node's setup may register files while the pool prepares the slot's instances (a vehicle's
// cache filler registers its effects): the pool's slots may move meanwhile, and every instance
// is still prepared.
TEST_F(VehicleNodeCache, ASetupThatRegistersFilesStillPreparesEveryInstance) {
    static int32_t setups;
    setups = 0;
    const NodeCallback registering = [](quarra::ISceneNode*, void*) {
        SceneNodeManager* pool = SceneNodeManager::GetInstance();
        for (int i = 0; i < 8; ++i)
            pool->RegisterFile("./effect_" + std::to_string(setups) + "_" + std::to_string(i) + ".bdae", 0, nullptr);
        ++setups;
    };
    pool_->prepareInstances(slot_, nullptr, 0, registering);
    EXPECT_EQ(setups, 2);
    EXPECT_EQ(pool_->GetFreeInstances(slot_), 2);
}

TEST_F(VehicleNodeCache, GrabbingAndReleasingAPreloadedNodeAllocatesNothing) {
    PreloadVehicleEffects(2);
    TestVehicle* v = Car(true);
    pool_->prepareInstances(slot_, v, 0, v->GetNodeCallback());
    ASSERT_EQ(pool_->GetFreeInstances(slot_), 2);
    // The first take settles what a vehicle keeps for good (the lights' attach names).
    ASSERT_NE(v->CreateSceneNode(0, nullptr, 1), nullptr);
    v->ReleaseSceneNode();

    const int64_t before = int64_t(MemGetStats().numAllocs);
    for (int round = 0; round < 3; ++round) {
        v->CreateSceneNode(0, nullptr, 1);
        v->ReleaseSceneNode();
    }
    const int64_t allocations = int64_t(MemGetStats().numAllocs) - before;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(pool_->GetFreeInstances(slot_), 2);
    EXPECT_EQ(Vehicle::GetNodeCacheCount(), 2);

    // The count sees a take that must make its node: a model whose slot was not preloaded.
    TestVehicle* fresh = Car(true);
    const uint8_t other = pool_->RegisterFile("car2.bdae", 2, nullptr);
    manager->metaTypes[size_t(fresh->metaTypeIndex)].poolSlot = other;
    const int64_t unprepared = int64_t(MemGetStats().numAllocs);
    fresh->CreateSceneNode(0, nullptr, 1);
    fresh->ReleaseSceneNode();
    EXPECT_GT(int64_t(MemGetStats().numAllocs) - unprepared, 0);
    ReleaseVehicleEffects();
}
