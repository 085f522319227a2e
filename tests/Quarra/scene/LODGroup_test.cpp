// The level-of-detail group: levels chosen by a scripted selector once per engine frame, the
// nodes each level shows and the box they make, the culling tree, the unculled walk, and the
// tree records going back to their pool with the group.
#include "SceneManagerTestKit.h"

#include "quarra/core/RecordPools.h"
#include "quarra/core/Timer.h"
#include "quarra/scene/CLODSceneNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace quarra;
using namespace scenetest;

namespace {

// Answers the level it is told, counting the questions.
class ScriptedSelector : public ILODSelector {
public:
    uint32_t getLevelCount() const override { return 3; }
    uint32_t select(const ICameraSceneNode* camera, const box3d&, uint32_t current, float bias) override {
        ++calls;
        lastCamera = camera;
        lastCurrent = current;
        lastBias = bias;
        return level;
    }
    uint32_t level = 0;
    int calls = 0;
    const ICameraSceneNode* lastCamera = nullptr;
    uint32_t lastCurrent = 0;
    float lastBias = 0;
};

// A node with a unit box around its position.
class Piece : public ISceneNode {
public:
    Piece(const char* name, const vector3d& at) : ISceneNode(0, at, quaternion(), vector3d(1, 1, 1)) { setName(name); }
    void render(uint32_t) override {}
    const box3d& getBoundingBox() const override { return box_; }
    RefPtr<ISceneNode> clone() override { return nullptr; }

private:
    box3d box_{vector3d(-1, -1, -1), vector3d(1, 1, 1)};
};

// Root R with pieces p1, p2 and children C1 (piece c1a, grandchild G1) and C2 (piece c2a).
struct Group {
    kztest::ScopedEngine engine;
    Trace trace;
    RefPtr<SceneDriver> driver{new SceneDriver(&trace)};
    RefPtr<RecordingCuller> culler{new RecordingCuller(&trace)};
    RefPtr<CSceneManager> manager{new CSceneManager(driver.get(), nullptr, culler.get(), nullptr, nullptr, nullptr)};
    RefPtr<SmallCamera> camera{new SmallCamera("cam", &trace)};
    RefPtr<ScriptedSelector> selector{new ScriptedSelector()};
    RefPtr<CLODSceneNode> lod{new CLODSceneNode(selector.get(), 4)};
    std::map<std::string, RefPtr<ISceneNode>> nodes;

    RefPtr<ISceneNode> piece(const char* name, float x) {
        RefPtr<ISceneNode> n(new Piece(name, {x, 0, 0}));
        nodes[name] = n;
        return n;
    }

    Group() {
        manager->getRootSceneNode()->addChild(camera.get());
        manager->setActiveCamera(camera.get());
        SLODTreeNode& root = lod->getRootLevel();
        root.Node = piece("R", 0);
        root.Nodes = {piece("p1", 1), piece("p2", 2)};
        SLODTreeNode* c1 = CLODSceneNode::allocateLevel();
        SLODTreeNode* c2 = CLODSceneNode::allocateLevel();
        SLODTreeNode* g1 = CLODSceneNode::allocateLevel();
        c1->Parent = c2->Parent = &root;
        c1->Node = piece("C1", 10);
        c1->Nodes = {piece("c1a", 11)};
        c2->Node = piece("C2", 20);
        c2->Nodes = {piece("c2a", 21)};
        g1->Parent = c1;
        g1->Node = piece("G1", 30);
        c1->Children = {g1};
        root.Children = {c1, c2};
        manager->getRootSceneNode()->addChild(lod.get());
        manager->getRootSceneNode()->updateAbsoluteTransformation(1);
        lod->attachTree();
    }
    ~Group() {
        if (lod) lod->remove();
        manager->clear();
    }

    // The names of the visible children, in child order.
    std::string shown() const {
        std::string s;
        for (ISceneNode* child : lod->getChildren())
            if (child->isVisible()) s += std::string(child->getName()) + " ";
        return s;
    }
    box3d boxOf(std::initializer_list<const char*> names) {
        box3d b;
        for (const char* n : names) b.addInternalBox(nodes.at(n)->getTransformedBoundingBox());
        return b;
    }
};

} // namespace

TEST(LODGroup, EachLevelShowsItsNodesAndTheirBox) {
    struct Case {
        uint32_t level;
        const char* shown;
        std::initializer_list<const char*> boxed;
    } cases[] = {
        {2, "R ", {"R"}},
        {1, "p1 p2 C1 C2 ", {"p1", "p2", "C1", "C2"}},
        {0, "p1 p2 c1a G1 c2a ", {"p1", "p2", "c1a", "G1", "c2a"}},
    };
    Group g;
    // Attached depth first: each tree node's node, its pieces, then its children.
    std::string order;
    for (ISceneNode* child : g.lod->getChildren()) order += std::string(child->getName()) + " ";
    EXPECT_EQ(order, "R p1 p2 C1 c1a G1 C2 c2a ");
    EXPECT_EQ(g.lod->getBoundingBox(), g.boxOf({"R"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Timer::tick();
        g.selector->level = c.level;
        g.lod->onAnimate(0);
        EXPECT_EQ(g.shown(), c.shown);
        EXPECT_EQ(g.lod->getBoundingBox(), g.boxOf(c.boxed));
        EXPECT_EQ(g.lod->getCurrentLevel(), int32_t(c.level));
    }
    EXPECT_EQ(g.selector->lastCamera, g.camera.get());
    EXPECT_EQ(g.selector->lastBias, -1.0f);
    EXPECT_EQ(g.selector->lastCurrent, 1u) << "asked with the level shown before";
}

TEST(LODGroup, OneSelectionPerFrameAndNothingTouchedWhenTheLevelStays) {
    Group g;
    Timer::tick();
    g.selector->level = 1;
    g.lod->onAnimate(0);
    g.lod->onAnimate(0);
    EXPECT_EQ(g.selector->calls, 1);

    // The same level in the next frame: visibility and box stay as they are, even where
    // someone else changed them.
    g.nodes["R"]->setVisible(true);
    const box3d before = g.lod->getBoundingBox();
    Timer::tick();
    g.lod->onAnimate(0);
    EXPECT_EQ(g.selector->calls, 2);
    EXPECT_EQ(g.shown(), "R p1 p2 C1 C2 ");
    EXPECT_EQ(g.lod->getBoundingBox(), before);

    // Without a camera: level 0, the selector not asked.
    g.manager->setActiveCamera(nullptr);
    Timer::tick();
    g.lod->onAnimate(0);
    EXPECT_EQ(g.selector->calls, 2);
    EXPECT_EQ(g.lod->getCurrentLevel(), 0);
    EXPECT_EQ(g.shown(), "p1 p2 c1a G1 c2a ");

    // The walk without culler shows everything (until the level changes).
    g.lod->registerSceneNode(0);
    EXPECT_EQ(g.shown(), "R p1 p2 C1 c1a G1 C2 c2a ");
}

TEST(LODGroup, CullingTreeShape) {
    Group g;
    SCullingRecord* record = allocCullingRecord();
    ASSERT_NE(record, nullptr);
    g.lod->buildCullingTree(record);
    // Describes a tree node: kind 2, the node's record, then a kind-1 record of the pieces and
    // the child groups.
    std::function<std::string(const SCullingRecord*)> describe = [&](const SCullingRecord* r) -> std::string {
        std::string s = std::to_string(r->kind);
        if (r->node) s += std::string(":") + r->node->getName();
        if (!r->subRecords.empty()) {
            s += "(";
            for (const SCullingRecord* sub : r->subRecords) s += describe(sub) + " ";
            s.back() = ')';
        }
        return s;
    };
    // A plain node's record is kind 1 holding a record of kind 0 for the node itself.
    EXPECT_EQ(describe(record), "2(1(0:R) 1(1(0:p1) 1(0:p2) 2(1(0:C1) 1(1(0:c1a) 2(1(0:G1) 1))) 2(1(0:C2) 1(1(0:c2a)))))");
}

TEST(LODGroup, TreeRecordsGoBackWithTheGroup) {
    const size_t before = CLODSceneNode::getPooledLevelCount();
    int heldBefore = 0;
    {
        Group g;
        EXPECT_EQ(CLODSceneNode::getPooledLevelCount(), before + 3);
        RefPtr<ISceneNode> grandchild = g.nodes["G1"];
        heldBefore = grandchild->getReferenceCount();
        g.lod->remove();
        g.nodes.clear();
        g.lod = nullptr;
        // The group, its records and its children let go of the node.
        EXPECT_EQ(grandchild->getReferenceCount(), 1);
        EXPECT_EQ(CLODSceneNode::getPooledLevelCount(), before);
    }
    EXPECT_GT(heldBefore, 1);
}
