#pragma once
// A node that prints a text at the screen position of its place.
#include "quarra/core/Color.h"
#include "quarra/scene/ISceneNode.h"

namespace quarra {

class ITextSceneNode : public ISceneNode {
public:
    ITextSceneNode(int32_t id, const vector3d& position)
        : ISceneNode(id, position, quaternion(), vector3d(1, 1, 1)) {}

    virtual void setText(const wchar_t* text) = 0;
    virtual void setTextColour(color c) = 0;
};

} // namespace quarra
