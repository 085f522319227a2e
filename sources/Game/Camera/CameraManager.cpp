// STAND-IN for the camera manager: see the header.
#include "Game/Camera/CameraManager.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "quarra/IDevice.h"
#include "quarra/scene/CSceneManager.h"

#include <string>

CameraManager* CameraManager::GetInstance() {
    static CameraManager instance;
    return &instance;
}

void CameraManager::Reset() {
    position_ = quarra::vector3d();
    target_ = quarra::vector3d();
    frustum_ = CameraFrustum();
    hasFrustum_ = false;
}

void CameraManager::FollowPlayer() {
    RecordStandInCall("camera follows the player");
}

void CameraManager::Update(float seconds) {
    RecordStandInCall("camera update " + std::to_string(seconds));
}

void CameraManager::RunActiveCamera() {
    RecordStandInCall("camera run");
}

void CameraManager::SetMode(int32_t mode) {
    RecordStandInCall("camera mode " + std::to_string(mode));
}

void CameraManager::DropCinematicCamera() {
    RecordStandInCall("camera drops the cinematic camera");
}

void CameraManager::SetInputEnabled(bool enabled) {
    inputEnabled_ = enabled;
    RecordStandInCall(std::string("camera input ") + (enabled ? "1" : "0"));
}

quarra::ICameraSceneNode* CameraManager::GetActiveCameraNode() const {
    quarra::IDevice* device = Application::GetDevice();
    quarra::CSceneManager* scene = device ? device->getSceneManager() : nullptr;
    return scene ? scene->getActiveCamera() : nullptr;
}

void CameraManager::SetFollowCameraOnBone(int32_t on) {
    RecordStandInCall("camera follows a bone " + std::to_string(on));
}
