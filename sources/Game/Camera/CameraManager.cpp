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
#include "Game/World/World.h"
#include "StateMachine/StateMachine.h"
#include "kzf/console/Console.h"
#include "kzf/event/Event.h"
#include "kzf/input/InputDevice.h"
#include "kzf/input/InputManager.h"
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
    following_ = false;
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
    quarra::CSceneManager* scene = DeviceScene();
    Player* player = flyCamera_ ? nullptr : Player::GetCurrent();
    if (player) {
        if (FollowNode() || !scene) return;
        // Behind the way the player faces: its model looks along its negative local y.
        quarra::vector3d facing(0.0f, 1.0f, 0.0f);
        if (player->sceneNode) facing = player->sceneNode->getAbsoluteTransformation().rotateVect(quarra::vector3d(0.0f, -1.0f, 0.0f));
        follow_.Start(facing);
        if (quarra::ICameraSceneNode* flying = FlyingNode()) flying->remove();
        flying_ = false;
        quarra::ICameraSceneNode* node = MakeActiveNode(kFollowCameraId);
        following_ = true;
        PlaceFollowCamera(node);
        const quarra::vector3d forward = follow_.Forward();
        // Components within rounding of 0 print as 0.000, not -0.000.
        auto shown = [](float v) { return std::fabs(v) < 0.0005f ? 0.0 : double(v); };
        kzf::Println("camera: follows the player from behind, looking along (%.3f, %.3f)", shown(forward.X),
                     shown(forward.Y));
        return;
    }
    if (FlyingNode() || !scene) return;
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
    if (quarra::ICameraSceneNode* follow = FollowNode()) follow->remove();
    following_ = false;
    quarra::ICameraSceneNode* node = MakeActiveNode(kFlyingCameraId);
    flying_ = true;
    PlaceFlyingCamera(node);
}

quarra::ICameraSceneNode* CameraManager::MakeActiveNode(int32_t id) {
    quarra::CSceneManager* scene = DeviceScene();
    quarra::RefPtr<quarra::CCameraSceneNode> node(
        new quarra::CCameraSceneNode(id, quarra::vector3d(), quarra::vector3d(0.0f, 1.0f, 0.0f), false));
    node->setUpVector(quarra::vector3d(0.0f, 0.0f, 1.0f));
    node->setFOV(kFlyingFov);
    node->setNearValue(kFlyingNear);
    node->setFarValue(kFlyingFar);
    scene->getRootSceneNode()->addChild(node.get());
    scene->setActiveCamera(node.get());
    return node.get();
}

quarra::ICameraSceneNode* CameraManager::OwnNode(bool made, int32_t id) const {
    if (!made) return nullptr;
    quarra::CSceneManager* scene = DeviceScene();
    quarra::ICameraSceneNode* active = scene ? scene->getActiveCamera() : nullptr;
    return active && active->getID() == id ? active : nullptr;
}

void CameraManager::PlaceFlyingCamera(quarra::ICameraSceneNode* node) {
    quarra::vector3d eye = fixedEye_, target = fixedTarget_;
    if (flyLoop_.HasLoop()) flyLoop_.PoseAt(flyLoop_.GetDistance(), eye, target);
    PlaceNode(node, eye, target);
}

void CameraManager::PlaceFollowCamera(quarra::ICameraSceneNode* node) {
    // Without a current player (gone with its level) the camera stays where it was.
    const Player* player = Player::GetCurrent();
    if (!player) return;
    // Getting into or out of a vehicle the player hangs under the vehicle's door node, its own
    // position then in the door's frame: the camera follows where it stands in the world.
    quarra::vector3d at = player->GetPosition();
    if (quarra::ISceneNode* own = player->sceneNode.get(); own && !player->isSeated()) {
        const World* world = World::GetIfMade();
        if (quarra::ISceneNode* parent = own->getParent(); parent && (!world || parent != world->GetRootNode())) {
            own->updateAbsoluteTransformation(1);
            at = own->getAbsolutePosition();
        }
    }
    quarra::vector3d eye, target;
    follow_.Pose(at, eye, target);
    PlaceNode(node, eye, target);
}

void CameraManager::PlaceNode(quarra::ICameraSceneNode* node, quarra::vector3d eye, quarra::vector3d target) {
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
    if (quarra::ICameraSceneNode* node = FollowNode()) {
        // A drag with the right button held turns the camera round the player.
        Application* app = Application::GetInstance();
        const kzf::Mouse* mouse = app ? app->GetInputManager().GetMouse() : nullptr;
        const kzf::Cursor* cursor = mouse ? mouse->GetCursor(0) : nullptr;
        if (inputEnabled_ && cursor && kzf::ButtonState::IsDown(mouse->GetButton(kzf::kMouseButtonRight)))
            follow_.Drag(float(kzf::PackedX(cursor->position) - kzf::PackedX(cursor->previous)));
        PlaceFollowCamera(node);
        return;
    }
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

void CameraManager::TurnFollowCamera(float heading) {
    if (std::isfinite(heading)) follow_.Start(quarra::vector3d(std::cos(heading), std::sin(heading), 0.0f));
}
