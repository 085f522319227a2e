#pragma once
// The camera interface: a scene node that turns its place, a target and an up vector into a
// view transform, keeps a projection from its lens values and derives the view frustum from
// both. The scene manager holds one camera as its active camera; cameras are never culled and
// hand themselves to the culler's visitor so that they register every frame.
#include "quarra/core/IEventReceiver.h"
#include "quarra/scene/ISceneNode.h"

namespace quarra {

struct ViewFrustum;

class ICameraSceneNode : public ISceneNode, public IEventReceiver {
public:
    // The rotation is given as Euler angles in radians.
    ICameraSceneNode(int32_t id, const vector3d& position, const vector3d& rotationRadians, const vector3d& scale);

    // 0: a camera is never culled.
    uint32_t getAutomaticCulling() const override { return 0; }
    // Hands the camera to the visitor (argument 0).
    void getCullingData(ICullingVisitor* visitor) override;

    // Takes the matrix as the projection (identity flag included) until a lens setter runs.
    virtual void setProjectionMatrix(const matrix4& projection, bool orthogonal) = 0;
    // Rebuilt first when a lens value changed.
    virtual const matrix4& getProjectionMatrix() = 0;
    // As of the last update.
    virtual const matrix4& getViewMatrix() const = 0;
    virtual void setTarget(const vector3d& target) = 0;
    virtual const vector3d& getTarget() const = 0;
    // The node the camera follows, or null.
    virtual RefPtr<ISceneNode> getTargetNode() const = 0;
    virtual void setUpVector(const vector3d& up) = 0;
    virtual const vector3d& getUpVector() const = 0;
    virtual float getNearValue() const = 0;
    virtual float getFarValue() const = 0;
    virtual float getAspectRatio() const = 0;
    virtual float getFOV() const = 0;
    virtual bool isInfiniteFar() const = 0;
    virtual void setNearValue(float value) = 0;
    virtual void setFarValue(float value) = 0;
    virtual void setAspectRatio(float value) = 0;
    virtual void setFOV(float radians) = 0;
    virtual void setInfiniteFar(bool infinite) = 0;
    // As of the last update.
    virtual const ViewFrustum& getViewFrustum() const = 0;
    virtual void setInputReceiverEnabled(bool enabled) = 0;
    virtual bool isInputReceiverEnabled() const = 0;
    virtual bool isOrthogonal() const { return IsOrthogonal; }
    virtual float getOrthoHalfHeight() const = 0;
    virtual void setOrthoHalfHeight(float value) = 0;
    virtual void recalculateProjectionMatrix() = 0;
    // Recomputes the projection (when a lens value changed), the view, the combined and inverse
    // matrices and the frustum from the camera's absolute place.
    virtual void updateMatrices() = 0;

protected:
    bool IsOrthogonal = false;
};

} // namespace quarra
