// The subtree walks over a deep chain and a wide tree: counts, no recursion (they run on a thread
// with a small stack) and no heap allocation; the culling record tree.
#include "SceneTestKit.h"

#include "quarra/core/RecordPools.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>

using namespace quarra;
using namespace scenetest;

namespace {

// Counts notices without allocating.
class CountingCuller : public ICuller {
public:
    void registerSceneNodes(CSceneManager*, const RefPtr<ISceneNode>&) override {}
    void registerSceneNodeArray(CSceneManager*, const SSceneNodeArray&) override {}
    void onNodeChanged(ISceneNode*, ISceneNode*) override { ++notices; }
    void onVisibilityChanged(ISceneNode*) override { ++notices; }
    void onNodeSceneManagerChanged(CSceneManager*, ISceneNode*) override { ++notices; }
    int notices = 0;
};

// Runs `work` on a thread whose stack is far too small for one frame per node of a deep chain.
void runOnSmallStack(const std::function<void()>& work) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
    pthread_t thread;
    auto* task = new std::function<void()>(work);
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      auto* f = static_cast<std::function<void()>*>(p);
                      (*f)();
                      delete f;
                      return nullptr;
                  },
                  task),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Every walk over the subtree of `top` (n nodes in a scene, all visible and active), with the
// heap counter running. `leaf` is the node found last in pre-order.
void walkEverything(TestNode* top, ISceneNode* scene, uint32_t n, const char* leafName) {
    SSceneNodeArray found;
    found.reserve(n);
    AllocationCounter allocations;
    top->setPosition({1, 0, 0});
    EXPECT_EQ(top->updateAbsoluteTransformation(1), n);
    EXPECT_EQ(top->updateAbsoluteTransformation(1), n);  // unchanged: nothing to refresh
    EXPECT_EQ(top->onAnimateSubtree(16), n);
    EXPECT_EQ(top->onPostAnimateSubtree(16), n);
    EXPECT_EQ(top->findNodesByType(ESNT_ANY, found), n);
    EXPECT_EQ(found.size(), n);
    RefPtr<ISceneNode> leaf = top->findNodeByName(leafName);
    EXPECT_NE(leaf, nullptr);
    EXPECT_EQ(top->findNodeByName("nowhere"), nullptr);
    top->setVisible(false);
    EXPECT_FALSE(leaf->isTrulyVisible());
    top->setVisible(true);
    EXPECT_TRUE(leaf->isTrulyVisible());
    top->setSceneManager(scene->getSceneManager());
    leaf = nullptr;
    found.clear();
    EXPECT_EQ(allocations.count(), 0);
    // Hiding, showing and the manager: three notices for the whole subtree.
    EXPECT_EQ(static_cast<CountingCuller*>(scene->getSceneManager()->getCuller())->notices, 3);
}

} // namespace

constexpr uint32_t kNodes = 100000;

TEST(SceneNodeWalks, DeepChainWithoutRecursionOrAllocation) {
    runOnSmallStack([] {
        RefPtr<CountingCuller> culler(new CountingCuller());
        RefPtr<CSceneManager> manager = makeManager(culler.get());
        RefPtr<TestNode> scene(new TestNode("scene"));
        scene->setSceneManager(manager.get());

        RefPtr<TestNode> top(new TestNode("n0"));
        ISceneNode* last = top.get();
        for (uint32_t i = 1; i < kNodes; ++i) {
            RefPtr<TestNode> n(new TestNode(i == kNodes - 1 ? "leaf" : "", {1, 0, 0}));
            last->addChild(n.get());
            last = n.get();
        }
        scene->addChild(top.get());
        culler->notices = 0;
        walkEverything(top.get(), scene.get(), kNodes, "LEAF");
        EXPECT_EQ(last->getAbsolutePosition(), vector3d(float(kNodes), 0, 0));

        // The culling records mirror the chain: per node a group holding the node, then the
        // group of its child.
        SCullingRecord* record = allocCullingRecord();
        top->buildCullingTree(record);
        uint32_t depth = 0;
        for (ISceneNode* n = top.get(); n; n = n->getFirstChild(), ++depth) {
            ASSERT_EQ(record->kind, 1) << depth;
            ASSERT_EQ(record->subRecords.size(), n->getFirstChild() ? 2u : 1u) << depth;
            ASSERT_EQ(record->subRecords.front()->kind, 0);
            ASSERT_EQ(record->subRecords.front()->node, n) << depth;
            record = record->subRecords.back();
        }
        EXPECT_EQ(depth, kNodes);

        // A copy of the whole chain, and the release of both from the top.
        RefPtr<ISceneNode> copy = top->clone();
        SSceneNodeArray all;
        EXPECT_EQ(copy->findNodesByType(ESNT_ANY, all), kNodes);
        EXPECT_EQ(all.back()->getName(), std::string("leaf"));
        EXPECT_EQ(all.back()->getParent(), all[kNodes - 2].get());
        all.clear();
        copy = nullptr;
        top->remove();
        top = nullptr;
        scene = nullptr;
        manager = nullptr;
    });
}

TEST(SceneNodeWalks, WideTreeCountsAndOrder) {
    RefPtr<CountingCuller> culler(new CountingCuller());
    RefPtr<CSceneManager> manager = makeManager(culler.get());
    RefPtr<TestNode> scene(new TestNode("scene"));
    scene->setSceneManager(manager.get());
    RefPtr<TestNode> top(new TestNode("top"));
    for (int i = 0; i < 100; ++i) {
        RefPtr<TestNode> mid(new TestNode(("m" + std::to_string(i)).c_str(), {float(i), 0, 0}));
        top->addChild(mid.get());
        for (int j = 0; j < 100; ++j) {
            RefPtr<TestNode> leaf(new TestNode(("l" + std::to_string(i) + "." + std::to_string(j)).c_str(), {0, float(j), 0}));
            mid->addChild(leaf.get());
        }
    }
    scene->addChild(top.get());
    culler->notices = 0;
    walkEverything(top.get(), scene.get(), 10101, "l99.99");
    RefPtr<ISceneNode> l = top->findNodeByName("l42.7");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->getAbsolutePosition(), vector3d(43, 7, 0));

    // Pre-order: each middle node before its leaves, the middle nodes in insertion order.
    SSceneNodeArray all;
    top->findNodesByType(ESNT_ANY, all);
    EXPECT_EQ(std::string(all[1]->getName()), "m0");
    EXPECT_EQ(std::string(all[101]->getName()), "l0.99");
    EXPECT_EQ(std::string(all[102]->getName()), "m1");
}

TEST(SceneNodeWalks, CullingRecordsMirrorTheSubtree) {
    RefPtr<TestNode> a(new TestNode("a")), b(new TestNode("b")), c(new TestNode("c")), d(new TestNode("d"));
    a->addChild(b.get());
    b->addChild(c.get());
    a->addChild(d.get());
    a->buildCullingTree(nullptr);  // nothing

    SCullingRecord* r = allocCullingRecord();
    a->buildCullingTree(r);
    // Writes the record tree as text: a group is (members), a single node its name.
    std::function<std::string(const SCullingRecord*)> text = [&](const SCullingRecord* rec) -> std::string {
        if (rec->kind == 0) return rec->node ? rec->node->getName() : "-";
        std::string s = "(";
        for (const SCullingRecord* sub : rec->subRecords) s += (s.size() > 1 ? " " : "") + text(sub);
        return s + ")";
    };
    EXPECT_EQ(text(r), "(a (b (c)) (d))");
}
