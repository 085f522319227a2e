#pragma once
// STAND-IN: the collision manager as far as the text scene node uses it: the screen position of
// a world point as a camera sees it. The collision manager with its ray, triangle and picking
// queries replaces this file and its source.
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"

namespace quarra {

class CSceneManager;
class ICameraSceneNode;
class IVideoDriver;

class CCollisionManager : public IRefCounted {
public:
    CCollisionManager(CSceneManager* manager, IVideoDriver* driver) : Manager(manager), Driver(driver) {}

    // The pixel position of `position` in the current viewport as `camera` (null: the manager's
    // active camera) sees it; (-1000, -1000) without manager, driver or camera, and
    // (-10000, -10000) for a point behind the camera.
    vector2di projectToScreen(const vector3d& position, ICameraSceneNode* camera = nullptr);

private:
    CSceneManager* Manager;
    IVideoDriver* Driver;
};

} // namespace quarra
