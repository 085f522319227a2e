#pragma once
// A camera that looks at another scene node, or, following none, straight ahead along its own
// negative Z axis (100 units).
#include "quarra/scene/CCameraSceneNode.h"

namespace quarra {

class CTargetCameraSceneNode : public CCameraSceneNode {
public:
    CTargetCameraSceneNode(int32_t id, const vector3d& position, const vector3d& target, bool infiniteFar)
        : CCameraSceneNode(id, position, target, infiniteFar) {}
    ~CTargetCameraSceneNode() override;

    // Aims at the followed node (turning the camera's local -Z axis towards it) or ahead, then
    // registers as a camera.
    int32_t onRegisterSceneNode(intptr_t context) override;
    uint32_t getType() const override { return ESNT_TARGET_CAMERA; }
    void setTarget(const vector3d& target) override { Target = target; }
    RefPtr<ISceneNode> getTargetNode() const override { return TargetNode; }
    // The node followed from now on (counted), or none. The scene database binds it.
    void setTargetNode(ISceneNode* node) { TargetNode = node; }

protected:
    // The rotation that turns the local -Z axis towards the target with the camera's up vector
    // kept upright; nothing when the target is at the camera.
    void faceTarget();

    RefPtr<ISceneNode> TargetNode;
};

} // namespace quarra
