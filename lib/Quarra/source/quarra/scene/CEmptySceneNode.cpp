/*
 * Builds a node at the origin with unit scale, and clones it by copying its ID, the members
 * cloneMembers handles, and Box.
 */
#include "quarra/scene/CEmptySceneNode.h"

#include "kzf/memory/Memory.h"

namespace quarra {

CEmptySceneNode::CEmptySceneNode(int32_t id)
    : ISceneNode(id, vector3d(0, 0, 0), quaternion(0, 0, 0, 1), vector3d(1, 1, 1)) {}

RefPtr<ISceneNode> CEmptySceneNode::clone() {
    RefPtr<CEmptySceneNode> copy(new (0, 0, "scene/CEmptySceneNode", __LINE__) CEmptySceneNode(getID()));
    copy->cloneMembers(this);
    copy->Box = Box;
    return copy;
}

} // namespace quarra
