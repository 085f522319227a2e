// STAND-IN for the camera manager: see the header.
#include "Game/Camera/CameraManager.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/Combat/ExplosionEffects.h"
#include "Game/Scripts/CinematicServices.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/Player.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "Game/World/Path.h"
#include "StateMachine/StateMachine.h"
#include "kzf/console/Console.h"
#include "quarra/IDevice.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/video/IRenderTarget.h"
#include "quarra/video/IVideoDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The flying camera's lens: the whole sample city lies within its far plane.
constexpr float kFlyingFov = 1.0f;
constexpr float kFlyingNear = 10.0f;
constexpr float kFlyingFar = 30000.0f;
// Without a loop the camera stands this far behind (-y) and above the player's place.
constexpr float kStandBack = 900.0f;
constexpr float kStandUp = 600.0f;

quarra::CSceneManager* DeviceScene() {
    quarra::IDevice* device = Application::GetDevice();
    return device ? device->getSceneManager() : nullptr;
}

} // namespace

CameraManager* CameraManager::GetInstance() {
    static CameraManager instance;
    return &instance;
}

void CameraManager::Reset() {
    position_ = quarra::vector3d();
    target_ = quarra::vector3d();
    frustum_ = CameraFrustum();
    hasFrustum_ = false;
    flyLoop_.SetLoop({});
    flying_ = false;
    shakeOffset_ = quarra::vector3d();
    fov_ = 50.0f;
    activeKind_ = 0;
    usedNode_ = nullptr;
    ownCamera_ = nullptr;
}

void CameraManager::IncreaseFov(float, float target, float) {
    if (fov_ >= target) return;
    fov_ = target;
    RecordStandInCall("camera fov " + std::to_string(int(target)));
}

void CameraManager::DecreaseFov(float, float target, float) {
    if (fov_ <= target) return;
    fov_ = target;
    RecordStandInCall("camera fov " + std::to_string(int(target)));
}

void CameraManager::JumpFov(float degrees) {
    fov_ = degrees;
    RecordStandInCall("camera fov jump " + std::to_string(int(degrees)));
}

void CameraManager::ReturnFov(float seconds) {
    fov_ = 50.0f;
    RecordStandInCall("camera fov return " + std::to_string(int(seconds * 1000.0f + 0.5f)));
}

void CameraManager::ResetSpecialMode() {
    RecordStandInCall("camera special mode reset");
}

void CameraManager::FollowPlayer() {
    RecordStandInCall("camera follows the player");
    if (FlyingNode()) return;
    quarra::CSceneManager* scene = DeviceScene();
    if (!scene) return;
    std::vector<quarra::vector3d> corners;
    LevelObject* loop = GameObjectManager::GetInstance()->FindObject(FlyLoopCamera::kLoopName, false);
    if (loop && loop->GetTypeRecord() == &Path::kTypeRecord) corners = static_cast<Path*>(loop)->points;
    if (flyLoop_.SetLoop(corners)) {
        kzf::Println("camera: flies the loop \"%s\" (%d corners, %.0f units round)", FlyLoopCamera::kLoopName,
                     int(corners.size()), double(flyLoop_.GetLength()));
    } else {
        const quarra::vector3d at = Player::GetInstance()->getPosition();
        fixedEye_ = at + quarra::vector3d(0.0f, -kStandBack, kStandUp);
        fixedTarget_ = at;
        kzf::Println("camera: the level has no loop \"%s\"; the camera looks at the player's place",
                     FlyLoopCamera::kLoopName);
    }
    quarra::RefPtr<quarra::CCameraSceneNode> node(
        new quarra::CCameraSceneNode(kFlyingCameraId, quarra::vector3d(), quarra::vector3d(0.0f, 1.0f, 0.0f), false));
    node->setUpVector(quarra::vector3d(0.0f, 0.0f, 1.0f));
    node->setFOV(kFlyingFov);
    node->setNearValue(kFlyingNear);
    node->setFarValue(kFlyingFar);
    scene->getRootSceneNode()->addChild(node.get());
    scene->setActiveCamera(node.get());
    flying_ = true;
    PlaceFlyingCamera(node.get());
}

quarra::ICameraSceneNode* CameraManager::FlyingNode() const {
    if (!flying_) return nullptr;
    quarra::CSceneManager* scene = DeviceScene();
    quarra::ICameraSceneNode* active = scene ? scene->getActiveCamera() : nullptr;
    return active && active->getID() == kFlyingCameraId ? active : nullptr;
}

void CameraManager::PlaceFlyingCamera(quarra::ICameraSceneNode* node) {
    // The screen's shape can change under the camera (a resized window): the lens follows it,
    // or the picture is stretched. The camera took the shape it was made with itself.
    quarra::CSceneManager* scene = DeviceScene();
    quarra::IVideoDriver* driver = scene ? scene->getVideoDriver() : nullptr;
    const quarra::IRenderTarget* screen = driver ? driver->getMainRenderTarget() : nullptr;
    if (screen && screen->getWidth() > 0 && screen->getHeight() > 0) {
        const int32_t width = screen->getWidth(), height = screen->getHeight();
        if (screenWidth_ != 0 && (width != screenWidth_ || height != screenHeight_))
            node->setAspectRatio(float(width) / float(height));
        screenWidth_ = width;
        screenHeight_ = height;
    }
    quarra::vector3d eye = fixedEye_, target = fixedTarget_;
    if (flyLoop_.HasLoop()) flyLoop_.PoseAt(flyLoop_.GetDistance(), eye, target);
    eye += shakeOffset_;
    target += shakeOffset_;
    node->setPosition(eye);
    node->setTarget(target);
    node->updateAbsoluteTransformation(0);
    node->updateMatrices();
    position_ = eye;
    target_ = target;
    const quarra::ViewFrustum& view = node->getViewFrustum();
    for (int i = 0; i < 6; ++i) frustum_.planes[i] = view.planes[i];
    frustum_.box = view.boundingBox;
    hasFrustum_ = true;
}

void CameraManager::Update(float seconds) {
    RecordStandInCall("camera update " + std::to_string(seconds));
    shakeOffset_ = ExplosionEffects::GetCameraShakeOffset(int32_t(std::lround(std::clamp(seconds, 0.0f, 1e6f) * 1000.0f)));
}

void CameraManager::RunActiveCamera() {
    RecordStandInCall("camera run");
    quarra::ICameraSceneNode* node = FlyingNode();
    if (!node) return;
    // While the world streams in after a jump the camera waits with the player.
    if (!IsWaitingForWorld()) flyLoop_.Advance(float(StateMachine::GetInstance()->GetFrameTime()) * 0.001f);
    PlaceFlyingCamera(node);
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

quarra::vector3d CameraManager::GetDirection() const {
    const quarra::vector3d view = GetViewDirection();
    const float length = view.getLength();
    return length > 0.0f ? view * (1.0f / length) : quarra::vector3d();
}

void CameraManager::ApplyRecoil() {
    RecordStandInCall("camera recoil");
}

void CameraManager::SetFollowCameraOnBone(int32_t on) {
    RecordStandInCall("camera follows a bone " + std::to_string(on));
}

void CameraManager::UseCameraNode(quarra::ISceneNode* node) {
    quarra::CSceneManager* scene = DeviceScene();
    auto* camera = dynamic_cast<quarra::ICameraSceneNode*>(node);
    if (scene && camera) {
        if (!usedNode_) ownCamera_ = quarra::RefPtr<quarra::ICameraSceneNode>(scene->getActiveCamera());
        usedNode_ = quarra::RefPtr<quarra::ICameraSceneNode>(camera);
        scene->setActiveCamera(camera);
        return;
    }
    // Another device's scene, or one that moved on to a camera of its own, keeps what it has.
    if (scene && usedNode_ && scene->getActiveCamera() == usedNode_.get()) scene->setActiveCamera(ownCamera_.get());
    usedNode_ = nullptr;
    ownCamera_ = nullptr;
}

void CameraManager::SetCamera(int32_t kind, LevelObject* target, float transition, int32_t placement) {
    if (kind == 6) UseCameraNode(cine::GetCameraSceneNode());
    else if (usedNode_) UseCameraNode(nullptr);
    activeKind_ = kind;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", double(transition));
    RecordStandInCall("camera set " + std::to_string(kind) + " " + (target ? target->name : std::string("none")) +
                      " " + seconds + " " + std::to_string(placement));
}
