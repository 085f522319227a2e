// Binding a character's animation to a model: a pooled model brings its set and tree, any other
// node gets its own built on it, with the first mesh that is not a helper, and the shadow goes
// to the shadow manager.
#include "CharacterPoolKit.h"

#include "Core/StandInCalls.h"
#include "Game/Render/ShadowManager.h"
#include "Game/Varkon/Character.h"

#include "quarra/scene/IMeshSceneNode.h"

namespace {

using Binding = poolkit::Pool;
using quarra::RefPtr;

TEST_F(Binding, APooledModelBringsItsOwnAndOtherNodesGetTheirs) {
    buildCharacterPool();
    RefPtr<quarra::ISceneNode> pooled = GrabCharacterNode("char_cop");
    ASSERT_TRUE(pooled);
    AllInOneInfo* instance = findHandedInstance(pooled.get());
    ASSERT_NE(instance, nullptr);

    Character c(false);
    SkeletonBinding& binding = c.m_animator.m_binding;
    const int32_t built = Character::GetBuiltBindingCount();
    TakeStandInCalls();
    c.bindAnimation(binding, pooled.get(), true);
    EXPECT_EQ(Character::GetBuiltBindingCount(), built) << "no tree built for a pooled model";
    EXPECT_EQ(binding.set, &instance->animationSet);
    EXPECT_EQ(binding.tree, &instance->tree);
    ASSERT_NE(binding.rootBone, nullptr);
    EXPECT_STREQ(binding.rootBone->getName(), "Bip01-node");
    ASSERT_NE(binding.shadow, nullptr);
    EXPECT_NE(binding.head, nullptr);
    EXPECT_NE(binding.spine, nullptr);
    EXPECT_NE(binding.spine1, nullptr);
    EXPECT_EQ(TakeStandInCalls(), std::vector<std::string>{"ShadowManager::AddShadow shadow-node"});
    ShadowManager::GetInstance()->RemoveShadow(binding.shadow);
    c.m_animator.setBinding(SkeletonBinding());
    ReleaseCharacterRoot(pooled.get());

    // A tree of its own, its helper meshes first: the skin is the first mesh that is none.
    const std::string path = app_.data() + "/own_model.bdae";
    std::string error;
    ASSERT_TRUE(animlib::saveModelFile({"Plane01", "char_jump", "plane_b", "Jumper", "char_cop"}, path, &error))
        << error;
    quarra::CColladaDatabase database(path.c_str());
    RefPtr<quarra::CRootSceneNode> own = database.constructScene(nullptr, 0);
    ASSERT_TRUE(own);
    // Its modular meshes hold the root: the tree goes only when its nodes are taken off it.
    struct Unlink {
        quarra::CRootSceneNode* root;
        ~Unlink() { root->removeAll(); }
    } unlink{own.get()};
    // The writer leaves mesh nodes unnamed; exported models name them after their model.
    for (const char* model : {"Plane01", "char_jump", "plane_b", "Jumper", "char_cop"}) {
        RefPtr<quarra::ISceneNode> holder = own->findNodeByName(model);
        ASSERT_TRUE(holder && holder->getFirstChild()) << model;
        holder->getFirstChild()->setName((std::string(model) + "-mesh").c_str());
    }
    c.bindAnimation(binding, own.get(), false);
    EXPECT_EQ(Character::GetBuiltBindingCount(), built + 1);
    EXPECT_TRUE(c.m_animator.isBound());
    EXPECT_NE(binding.set, &instance->animationSet);
    ASSERT_NE(binding.skin, nullptr);
    EXPECT_STREQ(binding.skin->getName(), "char_cop-mesh");
    RefPtr<quarra::IMesh> mesh = dynamic_cast<quarra::IMeshSceneNode*>(binding.skin)->getMesh();
    EXPECT_EQ(binding.skinMesh, mesh);
    EXPECT_TRUE(TakeStandInCalls().empty()) << "no shadow asked for";

    // A tree without a mesh keeps none and lets the one held before go.
    RefPtr<quarra::ISceneNode> skeleton(own->findNodeByName("Bip01-node"));
    ASSERT_TRUE(skeleton);
    const int32_t references = mesh->getReferenceCount();
    c.bindAnimation(binding, skeleton.get(), false);
    EXPECT_EQ(binding.skin, nullptr);
    EXPECT_FALSE(binding.skinMesh);
    EXPECT_EQ(mesh->getReferenceCount(), references - 1);
    EXPECT_NE(binding.rootBone, nullptr);
    c.m_animator.setBinding(SkeletonBinding());
}

} // namespace
