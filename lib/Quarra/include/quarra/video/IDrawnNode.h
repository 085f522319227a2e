#pragma once
#include "quarra/core/Geometry.h"

namespace quarra {

// What the driver needs of the node being drawn: something counted with a world-space bounding
// box, at whose centre irradiance is sampled. Scene nodes are such nodes.
class IDrawnNode {
public:
    virtual void grab() const = 0;
    virtual bool drop() const = 0;
    // The node's bounding box in world space.
    virtual box3d getDrawnBoundingBox() const = 0;

protected:
    ~IDrawnNode() = default;
};

} // namespace quarra
