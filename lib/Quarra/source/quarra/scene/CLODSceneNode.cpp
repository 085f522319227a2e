// STAND-IN for the level-of-detail group node: see the header.
#include "quarra/scene/CLODSceneNode.h"

#include "kzf/memory/Memory.h"

namespace quarra {

namespace {
constexpr const char* kSourceTag = "scene/CLODSceneNode";

void freeChildren(SLODLevel& level) {
    for (SLODLevel* child : level.Children) CLODSceneNode::freeLevel(child);
    level.Children.clear();
}
} // namespace

CLODSceneNode::CLODSceneNode(ILODSelector* selector, int32_t id)
    : ISceneNode(id, vector3d(0, 0, 0), quaternion(), vector3d(1, 1, 1)), Selector(selector) {}

CLODSceneNode::~CLODSceneNode() {
    freeChildren(Root);
}

SLODLevel* CLODSceneNode::allocateLevel() {
    return new (0, 0, kSourceTag, __LINE__) SLODLevel();
}

void CLODSceneNode::freeLevel(SLODLevel* level) {
    if (!level) return;
    freeChildren(*level);
    delete level;
}

void CLODSceneNode::adopt(SLODLevel& level) {
    if (level.Node) addChild(level.Node.get());
    for (const RefPtr<ISceneNode>& node : level.Nodes)
        if (node) addChild(node.get());
    for (SLODLevel* child : level.Children)
        if (child) adopt(*child);
}

void CLODSceneNode::finish() {
    adopt(Root);
    if (Root.Node) Box = Root.Node->getBoundingBox();
}

} // namespace quarra
