// STAND-IN for the collision manager: see the header.
#include "quarra/scene/CCollisionManager.h"

#include "quarra/core/Matrix4.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/video/IRenderTarget.h"
#include "quarra/video/IVideoDriver.h"

namespace quarra {

vector2di CCollisionManager::projectToScreen(const vector3d& position, ICameraSceneNode* camera) {
    if (!Manager || !Driver) return {-1000, -1000};
    if (!camera) camera = Manager->getActiveCamera();
    if (!camera) return {-1000, -1000};

    const matrix4& projection = camera->getProjectionMatrix();
    const matrix4& view = camera->getViewMatrix();
    matrix4 transform(matrix4::EM4CONST_NOTHING);
    if (view.getDefinitelyIdentityMatrix())
        transform = projection;
    else if (projection.getDefinitelyIdentityMatrix())
        transform = view;
    else
        matrix4::multiply(projection, view, transform);

    const float x = position.X, y = position.Y, z = position.Z;
    const float cx = transform[0] * x + transform[4] * y + transform[8] * z + transform[12];
    const float cy = transform[1] * x + transform[5] * y + transform[9] * z + transform[13];
    const float w = transform[3] * x + transform[7] * y + transform[11] * z + transform[15];
    if (w < 0) return {-10000, -10000};

    rect viewport;
    if (const IRenderTarget* target = Driver->getCurrentRenderTarget()) viewport = target->getViewport();
    const int32_t halfWidth = viewport.getWidth() / 2;
    const int32_t halfHeight = viewport.getHeight() / 2;
    const float scale = w == 0 ? 1.0f : 1.0f / w;
    return {halfWidth + int32_t(float(halfWidth) * (cx * scale) + 0.5f),
            halfHeight - int32_t(float(halfHeight) * (cy * scale) + 0.5f)};
}

} // namespace quarra
