#pragma once
// The base of the mesh node types (plain, scene-file and streamed batch meshes): they can be
// shadow receivers and hand themselves to the culler's visitor.
#include "quarra/scene/ISceneNode.h"

namespace quarra {

class IMesh;

class IMeshSceneNode : public ISceneNode {
public:
    IMeshSceneNode(int32_t id, const vector3d& position, const quaternion& rotation, const vector3d& scale)
        : ISceneNode(id, position, rotation, scale) {}

    // Sets or clears EFlagShadowReceiver.
    void setShadowReceiver(bool receiver) override { setFlag(EFlagShadowReceiver, receiver); }
    // Hands the node to the visitor (argument 0), so that the default culler registers it.
    void getCullingData(ICullingVisitor* visitor) override;

    // The mesh drawn from now on (counted), or none.
    virtual void setMesh(IMesh* mesh) = 0;
    // The mesh drawn, or null.
    virtual RefPtr<IMesh> getMesh() const = 0;
};

} // namespace quarra
