// STAND-IN for the camera manager: see the header.
#include "Game/Camera/CameraManager.h"

CameraManager* CameraManager::GetInstance() {
    static CameraManager instance;
    return &instance;
}

void CameraManager::Reset() {
    position_ = quarra::vector3d();
    frustum_ = CameraFrustum();
    hasFrustum_ = false;
}
