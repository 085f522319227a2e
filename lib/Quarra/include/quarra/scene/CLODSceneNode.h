#pragma once
// STAND-IN: the level-of-detail group node as far as the scene database fills one from a scene
// file: a node over a counted selector holding a tree of levels (each level a scene node,
// further scene nodes of the same level and nested levels) that its creator fills; finishing
// makes the nodes of every level its children and takes the first level node's box. Level
// selection and drawing come with the engine's level-of-detail group node, which replaces this
// file and its source.
#include "quarra/scene/ILODSelector.h"
#include "quarra/scene/ISceneNode.h"

#include <vector>

namespace quarra {

// One level of a level-of-detail node. Levels are plain records owned by their node.
struct SLODLevel {
    RefPtr<ISceneNode> Node;
    SLODLevel* Parent = nullptr;
    std::vector<RefPtr<ISceneNode>> Nodes;
    std::vector<SLODLevel*> Children;
};

class CLODSceneNode : public ISceneNode {
public:
    static constexpr uint32_t kType = makeSceneNodeType('l', 'o', 'd', '_');

    explicit CLODSceneNode(ILODSelector* selector, int32_t id = 0);
    // Releases every level.
    ~CLODSceneNode() override;

    // A new zeroed level (owned by the node once it is in the node's tree).
    static SLODLevel* allocateLevel();
    static void freeLevel(SLODLevel* level);

    ILODSelector* getSelector() const { return Selector.get(); }
    SLODLevel& getRootLevel() { return Root; }
    const SLODLevel& getRootLevel() const { return Root; }

    // Makes the nodes of every level (depth first) children of this node and takes the box of
    // the root level's node.
    void finish();

    void render(uint32_t) override {}
    const box3d& getBoundingBox() const override { return Box; }
    uint32_t getType() const override { return kType; }
    RefPtr<ISceneNode> clone() override { return nullptr; }

private:
    void adopt(SLODLevel& level);

    RefPtr<ILODSelector> Selector;
    SLODLevel Root;
    box3d Box{vector3d(-1, -1, -1), vector3d(1, 1, 1)};
};

} // namespace quarra
