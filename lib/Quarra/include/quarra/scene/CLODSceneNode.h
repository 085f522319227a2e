#pragma once
// Several representations of one object at different levels of detail, of which only those of
// the level a selector picks for the active camera show. The representations form a tree: the
// root stands for the whole object at the coarsest level, and each deeper tree level splits it
// into finer pieces that finer levels keep. The group draws nothing; once per engine frame, as
// it is animated, it switches the visibility of its children.
//
// The scene database fills the tree (records from the process-wide tree record pool) and
// attaches it; the group gives its records back to the pool when it goes.
#include "quarra/scene/ILODSelector.h"
#include "quarra/scene/ISceneNode.h"

#include <vector>

namespace quarra {

// One node of the representation tree (the scene database knows it as a level).
struct SLODLevel {
    // This tree node as one piece.
    RefPtr<ISceneNode> Node;
    SLODLevel* Parent = nullptr;
    // The pieces of this tree node that finer levels keep as they are.
    std::vector<RefPtr<ISceneNode>> Nodes;
    std::vector<SLODLevel*> Children;
};
using SLODTreeNode = SLODLevel;

class CLODSceneNode : public ISceneNode {
public:
    static constexpr uint32_t kType = ESNT_LOD;

    explicit CLODSceneNode(ILODSelector* selector, int32_t id = 0);
    // Gives the child records (and the references they hold) back to the pool.
    ~CLODSceneNode() override;

    // A new empty tree record from the pool; null when memory is exhausted.
    static SLODTreeNode* allocateLevel();
    // Gives a record and its children back to the pool, dropping their references.
    static void freeLevel(SLODTreeNode* level);
    // Records of the pool handed out and not given back.
    static size_t getPooledLevelCount();

    ILODSelector* getSelector() const { return Selector.get(); }
    SLODTreeNode& getRootLevel() { return Root; }
    const SLODTreeNode& getRootLevel() const { return Root; }

    // Makes the tree's nodes the children (each tree node's node, its pieces, then its child
    // records, depth first) and takes the root node's world box.
    void attachTree();
    void finish() { attachTree(); }
    // The level shown (-1 before the first selection).
    int32_t getCurrentLevel() const { return CurrentLevel; }

    // The walk without culler: every child visible. The group then shows every level until the
    // next selection changes the level.
    int32_t registerSceneNode(intptr_t context) override;
    // Selects the level (once per engine frame), then runs the animators.
    void onAnimate(float timeMs) override;
    void render(uint32_t) override {}
    // A group record holding the root node's record, then a record of the kept pieces and the
    // child tree nodes' groups; the group node itself does not appear.
    void buildCullingTree(SCullingRecord* record) override;
    // The union of the world boxes of the nodes shown.
    const box3d& getBoundingBox() const override { return Box; }
    uint32_t getType() const override { return kType; }
    // Groups are not cloned.
    RefPtr<ISceneNode> clone() override { return nullptr; }

    void selectLevel();

private:
    void adopt(SLODTreeNode& level);
    void showLevel(SLODTreeNode& level, int32_t depth, int32_t wanted);
    static void buildTreeRecord(const SLODTreeNode& level, SCullingRecord* record);

    RefPtr<ILODSelector> Selector;
    SLODTreeNode Root;
    box3d Box;
    int32_t CurrentLevel = -1;
    int64_t LastFrame = -1;
};

} // namespace quarra
