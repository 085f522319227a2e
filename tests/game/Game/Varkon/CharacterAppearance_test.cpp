// A character's looks on pooled instances of generated model files: the mesh node, options set
// by name within their group, the looks copied between meshes whose groups differ, the skins an
// instance holds, and the animation kind of a pooled node.
#include "CharacterPoolKit.h"

#include "Game/Varkon/CharacterAppearance.h"

#include "quarra/collada/CColladaModularSkinnedMesh.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <map>

namespace {

using poolkit::Pool;
using quarra::CColladaModularSkinnedMeshSceneNode;
using quarra::ISceneNode;
using quarra::RefPtr;

// Option shown per group, by name.
std::map<std::string, std::string> looks(ISceneNode* node) {
    std::map<std::string, std::string> shown;
    const CColladaModularSkinnedMeshSceneNode* mesh = findMeshNode(node);
    if (!mesh) return shown;
    for (int32_t g = 0; g < mesh->getCategoryCount(); ++g) {
        const char* option = mesh->getPartName(g, mesh->getCurrentPart(g));
        shown[mesh->getCategoryName(g)] = option ? option : "";
    }
    return shown;
}

class Appearance : public Pool {
protected:
    void SetUp() override {
        Pool::SetUp();
        // The first story character shares only the head group, and offers a cap there at
        // another index than the pedestrians do.
        const std::vector<animlib::ModelPartGroup> groups = {
            {"arms", {"#arms_bare", "#arms_gloves"}, "Bip01_L_Forearm-node", 80},
            {"head", {"#head_helmet", "#head_cap", "#head_bare"}, "Bip01_Head-node", 110},
        };
        std::string error;
        ASSERT_TRUE(animlib::saveModelFile({"char_story01", "char_story01_lod0"},
                                           app_.data() + "/" + GetCharacterModelTable()[3].file, &error, groups))
            << error;
        buildCharacterPool();
    }
};

TEST_F(Appearance, OptionsAreSetByNameWithinTheirGroup) {
    RefPtr<ISceneNode> cop = GrabCharacterNode("char_cop");
    ASSERT_NE(cop, nullptr);
    CColladaModularSkinnedMeshSceneNode* mesh = findMeshNode(cop.get());
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->getParent()->getName(), "char_cop_lod0") << "the shown model's first level";
    const std::map<std::string, std::string> defaults = {
        {"head", "#head_bare"}, {"torso", "#torso_shirt"}, {"legs", "#legs_jeans"}};
    EXPECT_EQ(looks(cop.get()), defaults);
    struct Case {
        const char* group;
        const char* option;
        bool set;
    };
    const Case cases[] = {
        {"torso", "#torso_vest", true},
        {"head", "#head_cap", true},
        {"hat", "#head_cap", false},          // no such group
        {"head", "#head_crown", false},       // no such option
        {"head", "#torso_jacket", false},     // another group's option: the mesh's own lookup
                                              // would answer its index there (1) for the head
        {"legs", nullptr, false},
        {nullptr, "#legs_shorts", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group ? c.group : "null") + " " + (c.option ? c.option : "null"));
        const std::map<std::string, std::string> before = looks(cop.get());
        EXPECT_EQ(setAppearanceOption(cop.get(), c.group, c.option), c.set);
        std::map<std::string, std::string> expected = before;
        if (c.set) expected[c.group] = c.option;
        EXPECT_EQ(looks(cop.get()), expected);
    }
    RefPtr<ISceneNode> bare(new quarra::CEmptySceneNode(-1));
    EXPECT_EQ(findMeshNode(bare.get()), nullptr);
    EXPECT_EQ(findMeshNode(nullptr), nullptr);
    EXPECT_FALSE(setAppearanceOption(bare.get(), "head", "#head_cap"));
}

TEST_F(Appearance, CopyTakesEachSharedGroupsOptionByName) {
    RefPtr<ISceneNode> cop = GrabCharacterNode("char_cop");
    RefPtr<ISceneNode> thug = GrabCharacterNode("char_thug");
    RefPtr<ISceneNode> story = GrabCharacterNode("char_story01");
    ASSERT_TRUE(cop && thug && story);
    ASSERT_TRUE(setAppearanceOption(cop.get(), "head", "#head_cap"));
    ASSERT_TRUE(setAppearanceOption(cop.get(), "legs", "#legs_shorts"));
    ASSERT_TRUE(setAppearanceOption(story.get(), "arms", "#arms_gloves"));

    // Same groups: every option.
    EXPECT_TRUE(copyAppearance(cop.get(), thug.get()));
    EXPECT_EQ(looks(thug.get()), looks(cop.get()));
    // Only the head is shared, and the cap sits at another index there; the arms stay.
    EXPECT_TRUE(copyAppearance(cop.get(), story.get()));
    EXPECT_EQ(looks(story.get()), (std::map<std::string, std::string>{{"arms", "#arms_gloves"}, {"head", "#head_cap"}}));
    // The story's helmet is no option of the cop's head: nothing changes.
    const std::map<std::string, std::string> cops = looks(cop.get());
    ASSERT_TRUE(setAppearanceOption(story.get(), "head", "#head_helmet"));
    EXPECT_TRUE(copyAppearance(story.get(), cop.get()));
    EXPECT_EQ(looks(cop.get()), cops);

    RefPtr<ISceneNode> bare(new quarra::CEmptySceneNode(-1));
    EXPECT_FALSE(copyAppearance(bare.get(), cop.get()));
    EXPECT_FALSE(copyAppearance(cop.get(), bare.get()));
    EXPECT_EQ(looks(cop.get()), cops);
}

TEST_F(Appearance, AnInstanceHoldsTheSkinsOfTheShownModelOnly) {
    RefPtr<ISceneNode> root = GrabCharacterNode("char_thug");
    ASSERT_NE(root, nullptr);
    const AllInOneInfo* instance = nullptr;
    for (const AllInOneInfo* i : GetCharacterModelTable()[0].instances)
        if (i->root.get() == root.get()) instance = i;
    ASSERT_NE(instance, nullptr);
    for (size_t m = 0; m < instance->models.size(); ++m)
        for (const AllInOneInfo::Level& level : instance->models[m]) {
            if (!level.node) continue;
            SCOPED_TRACE(level.node->getName());
            if (int32_t(m) != instance->selected) {
                EXPECT_EQ(level.skin, nullptr);
                continue;
            }
            ASSERT_NE(level.skin, nullptr);
            EXPECT_EQ(level.skin->getType(), CColladaModularSkinnedMeshSceneNode::kType);
            EXPECT_EQ(level.skin->getParent(), level.node.get());
        }
}

TEST_F(Appearance, AnimationKindOfPooledNodes) {
    RefPtr<ISceneNode> cop = GrabCharacterNode("char_cop");
    RefPtr<ISceneNode> nurse = GrabCharacterNode("char_nurse");
    RefPtr<ISceneNode> story = GrabCharacterNode("char_story01");
    RefPtr<ISceneNode> bare(new quarra::CEmptySceneNode(-1));
    EXPECT_EQ(getAnimationKind(cop.get()), 0);
    EXPECT_EQ(getAnimationKind(nurse.get()), 1);
    EXPECT_EQ(getAnimationKind(story.get()), 0);
    EXPECT_EQ(getAnimationKind(bare.get()), -1);
    // Given back, the node is no character's any more.
    RefPtr<ISceneNode> holder(new quarra::CEmptySceneNode(-1));
    holder->addChild(nurse.get());
    ASSERT_TRUE(ReleaseNodeChildren(holder.get()));
    EXPECT_EQ(getAnimationKind(nurse.get()), -1);
}

} // namespace
