#pragma once
// The grouping node: a transformation for its children, a fixed local box from (-1, -1, -1) to
// (1, 1, 1), and nothing drawn or registered.
#include "quarra/scene/ISceneNode.h"

namespace quarra {

class CEmptySceneNode : public ISceneNode {
public:
    explicit CEmptySceneNode(int32_t id);

    void render(uint32_t) override {}
    const box3d& getBoundingBox() const override { return Box; }
    uint32_t getType() const override { return ESNT_EMPTY; }
    // A new empty node with the common members and the box of this one, in no scene.
    RefPtr<ISceneNode> clone() override;

protected:
    box3d Box{vector3d(-1, -1, -1), vector3d(1, 1, 1)};
};

} // namespace quarra
