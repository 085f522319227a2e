#pragma once
// A textured rectangle that always faces the active camera.
#include "quarra/core/Color.h"
#include "quarra/core/Dimension2.h"
#include "quarra/scene/ISceneNode.h"

namespace quarra {

class IBillboardSceneNode : public ISceneNode {
public:
    IBillboardSceneNode(int32_t id, const vector3d& position)
        : ISceneNode(id, position, quaternion(), vector3d(1, 1, 1)) {}
    ~IBillboardSceneNode() override;

    // Width and height; a zero one is stored as 1.
    virtual void setSize(const dimension2df& size) = 0;
    virtual const dimension2df& getSize() const = 0;
    // One colour for all four corners.
    virtual void setColor(const color& c) = 0;
    // The upper corners take the top colour, the lower ones the bottom colour.
    virtual void setColor(const color& top, const color& bottom) = 0;
    virtual void getColor(color& top, color& bottom) const = 0;
};

} // namespace quarra
