#pragma once
// A scene node's setters mark it for a new world matrix, its subtree with it, and its world box
// for rebuilding, whatever the value they store. A vehicle at rest hands its root, suspension,
// wheels and shadow the same values frame after frame; these pass a value on only when it differs,
// so that a parked vehicle's subtree costs the next walks and the culler nothing. Equality is
// exact: any change, however small, still reaches the node.
#include "quarra/core/Quaternion.h"
#include "quarra/core/Vector.h"
#include "quarra/scene/ISceneNode.h"

namespace vehiclenode {

inline void SetPosition(quarra::ISceneNode* node, const quarra::vector3d& position) {
    if (!(node->getPosition() == position)) node->setPosition(position);
}

inline void SetRotation(quarra::ISceneNode* node, const quarra::quaternion& rotation) {
    if (!(node->getRotation() == rotation)) node->setRotation(rotation);
}

} // namespace vehiclenode
