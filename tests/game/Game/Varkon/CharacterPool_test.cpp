// The character model pool over generated model files: the build, grabs, growth, the trim,
// giving instances back, the bone masks per kind and the release with the game data.
#include "CharacterPoolKit.h"

#include "Core/StandInCalls.h"
#include "Game/Render/BoneMasks.h"

#include "kzf/thread/Mutex.h"

#include "quarra/scene/CEmptySceneNode.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>

namespace {

using poolkit::Pool;
using quarra::ISceneNode;
using quarra::RefPtr;

constexpr uint32_t kTaken = ISceneNode::EFlagSkipHiddenSubtree;

// The model nodes a grab shows: visible, taken and children of the instance's root.
std::set<std::string> shown(const AllInOneInfo& instance) {
    std::set<std::string> names;
    for (ISceneNode* child : instance.root->getChildren())
        if (std::strstr(child->getName(), "char_") && child->isVisible() && (child->getFlags() & kTaken))
            names.insert(child->getName());
    return names;
}

AllInOneInfo* instanceOf(int row, const ISceneNode* root) {
    for (AllInOneInfo* i : GetCharacterModelTable()[row].instances)
        if (i->root.get() == root) return i;
    return nullptr;
}

TEST_F(Pool, BuildReadsTheModelsAndPreloadsTheProfileCounts) {
    EXPECT_EQ(grabAnyCharacterNode(), nullptr) << "before the build";
    buildCharacterPool();
    const CharacterModelEntry* table = GetCharacterModelTable();
    EXPECT_EQ(table[0].instances.size(), 2u);
    EXPECT_EQ(table[0].keepCount, 1);
    EXPECT_EQ(table[1].instances.size(), 1u);
    EXPECT_EQ(table[2].instances.size(), 1u);
    for (int row = 0; row < kCharacterModelCount; ++row) {
        SCOPED_TRACE(row);
        EXPECT_NE(table[row].lock, nullptr);
        EXPECT_FALSE(table[row].scene.isLoaded()) << "the file goes once the instances are built";
        if (row >= 3) {
            EXPECT_TRUE(table[row].models.empty() && table[row].instances.empty());
        }
    }
    ASSERT_EQ(table[0].models.size(), 2u);
    EXPECT_EQ(table[0].models[1].levels[2], "char_thug_lod2");
    const AllInOneInfo& instance = *table[1].instances[0];
    EXPECT_EQ(instance.kind, 1);
    EXPECT_FALSE(instance.inUse.load());
    ASSERT_NE(instance.shadow, nullptr);
    EXPECT_STREQ(instance.shadow->getName(), "shadow-node");
    for (const AllInOneInfo::Level& level : instance.models[0])
        if (level.node) {
            EXPECT_EQ(level.node->getParent(), nullptr) << "models wait detached";
        }
    // A second build does nothing.
    buildCharacterPool();
    EXPECT_EQ(table[0].instances.size(), 2u);
}

TEST_F(Pool, PreloadZeroKeepsTheNamesAndNoScene) {
    GetPerformanceProfile()->maxFemalePedestrianPreloadedInstances = 0;
    buildCharacterPool();
    const CharacterModelEntry& female = GetCharacterModelTable()[1];
    EXPECT_TRUE(female.instances.empty());
    EXPECT_FALSE(female.scene.isLoaded());
    ASSERT_EQ(female.models.size(), 1u);
    // The first grab builds its instance.
    RefPtr<ISceneNode> nurse = GrabCharacterNode("char_nurse");
    ASSERT_NE(nurse, nullptr);
    EXPECT_EQ(female.instances.size(), 1u);
    EXPECT_EQ(ReleaseNodeChildren(nullptr), false);
}

TEST_F(Pool, GrabShowsExactlyTheChosenModel) {
    buildCharacterPool();
    TakeStandInCalls();
    struct Case {
        const char* name;
        int row;                       // -1: null
        std::set<std::string> shown;   // the nodes the instance shows
    };
    const Case cases[] = {
        {"cop", -1, {}},
        {"char_nobody", -1, {}},
        {"char_cop.bdae", 0, {"char_cop_lod0", "char_cop_LOD1", "char_cop_Lod5"}},
        // Letter case ignored; the same instance shows the other model now.
        {"models/CHAR_THUG/char_Thug", 0, {"char_thug", "char_thug_lod2"}},
        {"char_hero", 2, {"char_hero_LOD0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefPtr<ISceneNode> root = GrabCharacterNode(c.name);
        if (c.row < 0) {
            EXPECT_EQ(root, nullptr);
            continue;
        }
        ASSERT_NE(root, nullptr);
        AllInOneInfo* instance = instanceOf(c.row, root.get());
        ASSERT_NE(instance, nullptr);
        EXPECT_TRUE(instance->inUse.load());
        EXPECT_EQ(shown(*instance), c.shown);
        for (size_t m = 0; m < instance->models.size(); ++m)
            for (const AllInOneInfo::Level& level : instance->models[m]) {
                if (!level.node) continue;
                const bool selected = int32_t(m) == instance->selected;
                EXPECT_EQ(level.node->isVisible(), selected) << level.node->getName();
                EXPECT_EQ((level.node->getFlags() & kTaken) != 0, selected) << level.node->getName();
                EXPECT_EQ(level.node->getParent() == instance->root.get(), selected) << level.node->getName();
            }
        // Given back at once, so that the next case finds the same instance free.
        RefPtr<ISceneNode> holder(new quarra::CEmptySceneNode(-1));
        holder->addChild(root.get());
        EXPECT_TRUE(ReleaseNodeChildren(holder.get()));
        EXPECT_FALSE(instance->inUse.load());
    }
    EXPECT_TRUE(TakeStandInCalls().empty()) << "nothing grew";
    EXPECT_EQ(GetCharacterModelTable()[0].instances.size(), 2u);
}

TEST_F(Pool, GrowsWhenEveryInstanceIsInUseAndTrimsBackToTheKeptCount) {
    buildCharacterPool();
    CharacterModelEntry& male = GetCharacterModelTable()[0];
    TakeStandInCalls();
    std::vector<RefPtr<ISceneNode>> roots;
    for (int i = 0; i < 2; ++i) roots.push_back(GrabCharacterNode("char_cop"));
    EXPECT_TRUE(TakeStandInCalls().empty());
    roots.push_back(GrabCharacterNode("char_thug"));
    ASSERT_NE(roots.back(), nullptr);
    EXPECT_TRUE(TakeStandInCalls().empty());
    ASSERT_EQ(male.instances.size(), 3u);
    EXPECT_EQ(male.instances.back()->root.get(), roots.back().get()) << "the new instance is appended";
    EXPECT_EQ(std::set<ISceneNode*>({roots[0].get(), roots[1].get(), roots[2].get()}).size(), 3u);

    // Nothing free: the trim keeps every instance.
    trimAllInOnes();
    EXPECT_EQ(male.instances.size(), 3u);
    // An entry whose lock another thread holds is skipped.
    RefPtr<ISceneNode> holder(new quarra::CEmptySceneNode(-1));
    for (RefPtr<ISceneNode>& root : roots) holder->addChild(root.get());
    EXPECT_TRUE(ReleaseNodeChildren(holder.get()));
    male.lock->Lock();
    std::thread([] { trimAllInOnes(); }).join();
    male.lock->Unlock();
    EXPECT_EQ(male.instances.size(), 3u);
    // One in use again: the trim removes the two free ones, down to the kept one, which is the
    // one in use.
    RefPtr<ISceneNode> again = GrabCharacterNode("char_cop");
    trimAllInOnes();
    ASSERT_EQ(male.instances.size(), 1u);
    EXPECT_EQ(male.instances[0]->root.get(), again.get());
    // The female entry keeps none: its instance goes, and its file with it.
    EXPECT_TRUE(GetCharacterModelTable()[1].instances.empty());
    EXPECT_FALSE(GetCharacterModelTable()[1].scene.isLoaded());
}

TEST_F(Pool, ReleaseNodeChildrenHandsBackInstancesAndDetachesCharacterNodes) {
    buildCharacterPool();
    RefPtr<ISceneNode> holder(new quarra::CEmptySceneNode(-1));
    RefPtr<ISceneNode> rider(new quarra::CEmptySceneNode(-1)), wheel(new quarra::CEmptySceneNode(-1));
    rider->setName("char_rider");
    wheel->setName("wheel");
    holder->addChild(wheel.get());
    EXPECT_FALSE(ReleaseNodeChildren(holder.get())) << "nothing to detach";
    holder->addChild(rider.get());
    RefPtr<ISceneNode> hero = GrabCharacterNode("char_hero");
    holder->addChild(hero.get());
    AllInOneInfo* instance = instanceOf(2, hero.get());
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(ReleaseNodeChildren(holder.get()));
    EXPECT_FALSE(instance->inUse.load());
    EXPECT_EQ(hero->getParent(), nullptr);
    EXPECT_EQ(rider->getParent(), nullptr);
    EXPECT_FALSE(rider->isVisible());
    EXPECT_EQ(wheel->getParent(), holder.get());
    // A root given back once is a plain node afterwards.
    holder->addChild(hero.get());
    RefPtr<ISceneNode> other = GrabCharacterNode("char_hero");
    EXPECT_EQ(other.get(), hero.get()) << "the free instance is taken again";
}

TEST_F(Pool, BoneMasksPerKind) {
    buildCharacterPool();
    const AllInOneInfo& male = *GetCharacterModelTable()[0].instances[0];
    const AllInOneInfo& female = *GetCharacterModelTable()[1].instances[0];
    for (const AllInOneInfo* instance : {&male, &female}) {
        ASSERT_TRUE(instance->tree.isBuilt());
        const auto* root = instance->tree.getMaskedNode();
        for (int32_t mask = 1; mask <= 32; mask <<= 1) {
            SCOPED_TRACE(mask);
            size_t count = 0;
            const char* const* bones = CharacterBoneMask(instance->kind, mask, count);
            const std::set<std::string> listed(bones, bones + count);
            const quarra::CColladaAnimationTrackWeights* weights = instance->tree.getBoneMask(mask);
            ASSERT_NE(weights, nullptr);
            int weighed = 0;
            for (int32_t t = 0; t < root->getTrackCount(); ++t) {
                const bool in = listed.count(root->getTrackTargetName(t)) != 0;
                EXPECT_EQ(weights->getWeight(uint32_t(t)), in ? 1.0f : 0.0f);
                weighed += in;
            }
            EXPECT_EQ(weighed, int(2 * count));
        }
    }
    // Masks 1 to 8 index the library's tracks: every instance of a kind holds the table's one,
    // and the other kind its own; 16 and 32 are each instance's.
    const std::vector<AllInOneInfo*>& males = GetCharacterModelTable()[0].instances;
    ASSERT_GE(males.size(), 2u);
    for (int32_t mask = 1; mask <= 32; mask <<= 1) {
        SCOPED_TRACE(mask);
        const bool shared = mask <= 8;
        EXPECT_EQ(males[0]->tree.getBoneMask(mask) == males[1]->tree.getBoneMask(mask), shared);
        EXPECT_EQ(males[0]->tree.getBoneMask(mask) == GetTrackWeights(0, mask), shared);
        EXPECT_EQ(female.tree.getBoneMask(mask) == GetTrackWeights(1, mask), shared);
        EXPECT_NE(female.tree.getBoneMask(mask), males[0]->tree.getBoneMask(mask));
    }
    const size_t expected[6] = {0, 10, 12, 3, 6, 0};
    for (int i = 0; i < 6; ++i) {
        size_t count = 99;
        CharacterBoneMask(0, 1 << i, count);
        EXPECT_EQ(count, expected[i]) << (1 << i);
        CharacterBoneMask(2, 1 << i, count);
        EXPECT_EQ(count, 0u) << "the alligator lists no bones";
    }
}

TEST_F(Pool, ReleaseWithTheGameDataLeavesTheExitHandlerNothingToFree) {
    EXPECT_EQ(ReleaseCharacterModelTableAtExit(), 0) << "rows never loaded";
    buildCharacterPool();
    RefPtr<ISceneNode> cop = GrabCharacterNode("char_cop");
    // An exit without the game data's release leaves the rows holding engine objects alone.
    EXPECT_EQ(ReleaseCharacterModelTableAtExit(), 3);
    EXPECT_EQ(GetCharacterModelTable()[0].instances.size(), 2u);
    EXPECT_EQ(GetCharacterModelTable()[3].lock, nullptr) << "an empty row is freed";
    ReleaseCharacterModels();
    for (int row = 0; row < kCharacterModelCount; ++row) {
        const CharacterModelEntry& entry = GetCharacterModelTable()[row];
        EXPECT_TRUE(entry.instances.empty() && entry.models.empty() && !entry.scene.isLoaded());
    }
    EXPECT_EQ(grabAnyCharacterNode(), nullptr);
    // Released twice (the exit after the game data): nothing left to free.
    ReleaseCharacterModels();
    EXPECT_EQ(ReleaseCharacterModelTableAtExit(), 0);
    for (int row = 0; row < kCharacterModelCount; ++row) EXPECT_EQ(GetCharacterModelTable()[row].lock, nullptr);
    // The pool can be built again for the next game.
    buildCharacterPool();
    EXPECT_NE(grabAnyCharacterNode(), nullptr);
}

} // namespace
