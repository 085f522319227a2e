// The constructors and shared overrides of the camera and mesh node interfaces, and the shadow
// receiver target's camera.
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/ICuller.h"
#include "quarra/scene/IMeshSceneNode.h"
#include "quarra/scene/IShadowReceiverTarget.h"

namespace quarra {

namespace {

quaternion rotationOfEulerRadians(const vector3d& radians) {
    quaternion q;
    q.fromEulerRadians(radians.X, radians.Y, radians.Z);
    return q;
}

} // namespace

// Takes the rotation as Euler angles in radians, unlike the "Rotation" attribute, whose vector
// form is in degrees; the base class wants a quaternion.
ICameraSceneNode::ICameraSceneNode(int32_t id, const vector3d& position, const vector3d& rotationRadians,
                                   const vector3d& scale)
    : ISceneNode(id, position, rotationOfEulerRadians(rotationRadians), scale) {
    enabled = true;
}

void ICameraSceneNode::getCullingData(ICullingVisitor* visitor) {
    if (visitor) visitor->visit(this, 0);
}

void IMeshSceneNode::getCullingData(ICullingVisitor* visitor) {
    if (visitor) visitor->visit(this, 0);
}

// Gives back the reference that setCamera took on the current camera.
IShadowReceiverTarget::~IShadowReceiverTarget() {
    setCamera(nullptr);
}

void IShadowReceiverTarget::setCamera(ICameraSceneNode* camera) {
    // Grabbing first keeps the camera alive when the same one is set again: a count of 1 goes to 2
    // and back to 1, where dropping first would reach 0.
    if (camera) camera->grab();
    if (Camera) Camera->drop();
    Camera = camera;
}

} // namespace quarra
