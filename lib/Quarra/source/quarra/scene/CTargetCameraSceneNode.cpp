/*
 * Keeps a camera aimed at a target each time it registers. With a target node it takes that node's
 * position and turns the camera to it; without one it derives the target from the camera's current
 * orientation.
 */
#include "quarra/scene/CTargetCameraSceneNode.h"

#include <cmath>

namespace quarra {

CTargetCameraSceneNode::~CTargetCameraSceneNode() {
    TargetNode = nullptr;
}

int32_t CTargetCameraSceneNode::onRegisterSceneNode(intptr_t context) {
    if (TargetNode) {
        Target = TargetNode->getAbsolutePosition();
        // faceTarget reads the absolute position, so that has to be current first.
        updateAbsoluteTransformation(0);
        faceTarget();
    } else {
        Target = getAbsoluteTransformation().transformVect(vector3d(0, 0, -100));
    }
    return CCameraSceneNode::onRegisterSceneNode(context);
}

void CTargetCameraSceneNode::faceTarget() {
    const vector3d position = getAbsolutePosition();
    // The camera's local +Z axis points away from what it looks at.
    vector3d z = position - Target;
    // With camera and target at the same point there is no direction, so the old rotation stays.
    if (z.getLengthSQ() == 0) return;
    z.normalize();
    vector3d up = UpVector;
    up.normalize();
    const float dot = std::fabs(z.dotProduct(up));
    // Looking straight up with up (0, 1, 0) would give a zero cross product; (0.5, 1, 0) yields x
    // = (0, 0, 1).
    if (dot + 1e-6f >= 1.0f && dot - 1e-6f <= 1.0f) up.X += 0.5f;
    vector3d x = up.crossProduct(z);
    x.normalize();
    const vector3d y = z.crossProduct(x);
    matrix4 basis;
    float* m = basis.pointer();
    const vector3d axes[3] = {x, y, z};
    for (int c = 0; c < 3; ++c) {
        m[4 * c] = axes[c].X;
        m[4 * c + 1] = axes[c].Y;
        m[4 * c + 2] = axes[c].Z;
    }
    // The orientation in the parent's frame; position and scale stay as they are.
    matrix4 relative = basis;
    matrix4 inverse(matrix4::EM4CONST_NOTHING);
    if (Parent && Parent->getAbsoluteTransformation().getInverse(inverse)) {
        matrix4::multiply(inverse, basis, relative);
        float* r = relative.pointer();
        for (int c = 0; c < 3; ++c) {
            vector3d axis(r[4 * c], r[4 * c + 1], r[4 * c + 2]);
            // Normalising removes the parent's scale before the quaternion is extracted.
            axis.normalize();
            r[4 * c] = axis.X;
            r[4 * c + 1] = axis.Y;
            r[4 * c + 2] = axis.Z;
        }
    }
    quaternion rotation;
    rotation.fromMatrix(relative);
    setRotation(rotation);
}

} // namespace quarra
