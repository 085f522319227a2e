#include "quarra/scene/CColladaTransformCameraSceneNode.h"

#include <algorithm>

namespace quarra {

int32_t CColladaTransformCameraSceneNode::onRegisterSceneNode(intptr_t context) {
    const matrix4& m = getAbsoluteTransformation();
    UpVector = m.rotateVect(Record.LocalUp);
    // Only the direction matters for the view; the distance places the point getTarget reports.
    const vector3d p = m.getTranslation();
    const float distance = std::max(1.0f, std::max(p.X, std::max(p.Y, p.Z)));
    Target = m.transformVect(Record.ViewDirection * distance);
    return CCameraSceneNode::onRegisterSceneNode(context);
}

} // namespace quarra
