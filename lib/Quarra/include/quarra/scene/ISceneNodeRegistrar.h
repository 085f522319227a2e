#pragma once
// How node types register their render entries with the scene manager: one entry per material
// and pass, from onRegisterSceneNode.
#include "quarra/core/Vector.h"

#include <cstdint>

namespace quarra {

class CMaterial;
class ISceneNode;

// The render passes, in the order the manager draws them (automatic chooses solid or
// transparent from the material; none is the current pass outside drawing).
enum E_SCENE_NODE_RENDER_PASS : uint32_t {
    ESNRP_CAMERA = 0,
    ESNRP_LIGHT = 1,
    ESNRP_SKY_BOX = 2,
    ESNRP_AUTOMATIC = 3,
    ESNRP_SOLID = 4,
    ESNRP_SHADOW_VOLUME = 5,
    ESNRP_SHADOW = 6,
    ESNRP_SHADOW_RECEIVER = 7,
    ESNRP_TRANSPARENT = 8,
    ESNRP_NONE = 9,
};

// The layer argument that stands for the node's own rendering layer.
inline constexpr int32_t kNodeRenderingLayer = 2147483647;

class ISceneNodeRegistrar {
public:
    virtual ~ISceneNodeRegistrar() = default;
    // Adds an entry for `node` to the list of `pass`; `data` comes back to the node's render.
    // `position` (or null: the node's absolute translation) places transparent entries; layer
    // kNodeRenderingLayer means the node's own. True when an entry was added. The context is
    // the one the culler gave onRegisterSceneNode.
    virtual bool registerNodeForRendering(ISceneNode* node, intptr_t context, CMaterial* material, uint32_t data,
                                          uint32_t pass, const vector3d* position, int32_t layer) = 0;
};

} // namespace quarra
