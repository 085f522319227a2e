#pragma once
// The engine's camera: a view transform from its absolute position, a look-at target and an up
// vector; a projection from its lens values (or a matrix set directly); and the view frustum
// the culler tests boxes against, all refreshed when the camera is registered for a frame.
// Only the scene's active camera enters the camera pass, where its render hands projection
// and view to the driver.
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/ViewFrustum.h"

namespace quarra {

class CCameraSceneNode : public ICameraSceneNode {
public:
    // Rotation none, scale 1; lens values: 72-degree vertical field of view, aspect 4/3, near 1,
    // far 3000, orthographic half-height 1.
    CCameraSceneNode(int32_t id, const vector3d& position, const vector3d& target, bool infiniteFar);

    // After the node's own: "Target", "UpVector", "Fovy", "Aspect", "ZNear", "ZFar".
    void serializeAttributes(CAttributes* attributes, const SAttributeOptions* options) const override;
    // Reads them back; an absent entry keeps the current value. The aspect ratio is the current
    // render target's, not the written one.
    void deserializeAttributes(CAttributes* attributes, const SAttributeOptions* options) override;
    // Refreshes the matrices; the active camera also registers for the camera pass.
    int32_t onRegisterSceneNode(intptr_t context) override;
    // Projection, then view (times the debugger's override while it is on) to the driver.
    void render(uint32_t data) override;
    // The frustum's box (world space).
    const box3d& getBoundingBox() const override { return Frustum.boundingBox; }
    // The active camera of its scene stops being it first.
    void remove() override;
    uint32_t getType() const override { return ESNT_CAMERA; }
    // Cameras are not copied.
    RefPtr<ISceneNode> clone() override { return nullptr; }
    // The aspect ratio of the driver's current render target (4/3 without one).
    void onSceneManagerChanged() override;

    void setProjectionMatrix(const matrix4& projection, bool orthogonal) override;
    const matrix4& getProjectionMatrix() override;
    const matrix4& getViewMatrix() const override { return Frustum.transforms[ViewFrustum::VF_VIEW]; }
    void setTarget(const vector3d& target) override { Target = target; }
    const vector3d& getTarget() const override { return Target; }
    RefPtr<ISceneNode> getTargetNode() const override { return nullptr; }
    void setUpVector(const vector3d& up) override { UpVector = up; }
    const vector3d& getUpVector() const override { return UpVector; }
    float getNearValue() const override { return NearValue; }
    float getFarValue() const override { return FarValue; }
    float getAspectRatio() const override { return AspectRatio; }
    float getFOV() const override { return FieldOfView; }
    bool isInfiniteFar() const override { return InfiniteFar; }
    // The lens setters store the value unchecked and mark the projection for a rebuild.
    void setNearValue(float value) override;
    void setFarValue(float value) override;
    void setAspectRatio(float value) override;
    void setFOV(float radians) override;
    void setInfiniteFar(bool infinite) override;
    const ViewFrustum& getViewFrustum() const override { return Frustum; }
    void setInputReceiverEnabled(bool enabled) override { InputReceiverEnabled = enabled; }
    bool isInputReceiverEnabled() const override { return InputReceiverEnabled; }
    // False when input is off; else the first animator that takes events and consumes it.
    bool OnEvent(kzf::Event& event) override;
    float getOrthoHalfHeight() const override { return OrthoHalfHeight; }
    void setOrthoHalfHeight(float value) override;
    void recalculateProjectionMatrix() override;
    void updateMatrices() override;

    bool areMatricesValid() const { return MatricesValid; }
    bool isProjectionDirty() const { return (CameraFlags & kProjectionDirty) != 0; }

protected:
    static constexpr uint16_t kProjectionDirty = 2;

    // The ratio of the driver's current render target, or 4/3.
    float currentTargetAspectRatio() const;

    vector3d Target;
    vector3d UpVector{0, 1, 0};
    float OrthoHalfHeight = 1.0f;
    float FieldOfView = 1.2566371f;
    float AspectRatio = 1.3333334f;
    float NearValue = 1.0f;
    float FarValue = 3000.0f;
    bool InfiniteFar;
    bool InputReceiverEnabled = true;
    ViewFrustum Frustum;
    uint16_t CameraFlags = kProjectionDirty;
    bool MatricesValid = false;
};

} // namespace quarra
