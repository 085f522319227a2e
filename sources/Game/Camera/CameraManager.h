#pragma once
// STAND-IN: the camera manager as the level objects meet it: the current camera position and
// target and the view frustum of the active camera (six planes with outward normals and the
// frustum's bounding box), set by whoever drives the camera (tests, the flying camera, later the
// camera family). The camera manager and the engine's camera frustum replace this file and its
// source.
#include "Game/Camera/FlyLoopCamera.h"
#include "Game/Camera/FollowCamera.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"

#include <cstdint>

class LevelObject;

namespace quarra {
class ICameraSceneNode;
class ISceneNode;
}

struct CameraFrustum {
    // Outward normals: a point lies inside when no plane has it in front (distance above 0).
    quarra::plane3d planes[6];
    quarra::box3d box;
};

class CameraManager {
public:
    static CameraManager* GetInstance();

    quarra::vector3d GetPosition() const { return position_; }
    void SetPosition(const quarra::vector3d& position) { position_ = position; }
    // The point the camera looks at.
    quarra::vector3d GetTarget() const { return target_; }
    void SetTarget(const quarra::vector3d& target) { target_ = target; }
    // Where the camera looks: its target less its position (zero with the camera on its target).
    quarra::vector3d GetViewDirection() const { return target_ - position_; }
    // The active camera's direction: the view direction as a unit vector (zero with the camera
    // on its target).
    quarra::vector3d GetDirection() const;
    // STAND-IN for the aiming camera's kick after a shot: recorded ("camera recoil").
    void ApplyRecoil();
    // The active camera's frustum; null while there is no active camera.
    const CameraFrustum* GetFrustum() const { return hasFrustum_ ? &frustum_ : nullptr; }
    void SetFrustum(const CameraFrustum& frustum) {
        frustum_ = frustum;
        hasFrustum_ = true;
    }
    // The engine camera node used for rendering: the scene manager's active camera (null
    // without a device or an active camera).
    quarra::ICameraSceneNode* GetActiveCameraNode() const;
    // Position at the origin, no active camera, no flying camera.
    void Reset();
    // STAND-IN for what the in-game state asks of the camera family, recorded as stand-in calls
    // ("camera ..."): the camera of kind 0 on the player, one update (seconds), a run of the
    // active camera's operation, the camera mode of a world preset and dropping the cinematic
    // camera node.
    // With a player character (the current player) the camera on the player is the follow
    // camera: the call makes it the scene's active camera behind the player, and later calls
    // keep it as it is. Without one, or with the flying camera asked for (SetFlyCamera), it is
    // the flying camera: the first call makes it the scene's active camera at the start of the
    // level's loop (or, in a level without the loop, behind and above the player's place,
    // still); later calls keep it where it is.
    void FollowPlayer();
    // The flying camera even where a player character exists (the program's --fly-camera); kept
    // by Reset.
    void SetFlyCamera(bool on) { flyCamera_ = on; }
    bool IsFlyCamera() const { return flyCamera_; }
    // Also takes the frame's camera shake (whole milliseconds) from the explosion effects; the
    // flying camera is moved by it.
    void Update(float seconds);
    quarra::vector3d GetShakeOffset() const { return shakeOffset_; }
    // The flying camera moves on by the frame's time (none while the in-game state waits for the
    // world to stream in around it); the follow camera turns by the frame's right-button drag of
    // the mouse (while the camera takes input) and keeps behind the current player. The
    // manager's position, target and frustum follow the active one.
    void RunActiveCamera();
    // The flying camera: its loop and where it is on it; null until FollowPlayer made it.
    const FlyLoopCamera* GetFlyLoop() const { return flying_ ? &flyLoop_ : nullptr; }
    // The follow camera; null until FollowPlayer made it.
    const FollowCamera* GetFollowCamera() const { return following_ ? &follow_ : nullptr; }
    // The follow camera turned to the heading (radians from +x towards +y), as the vehicle
    // controls' chase behind the player's vehicle turns it.
    void TurnFollowCamera(float heading);
    // The scene-node ids of the flying and the follow camera's nodes.
    static constexpr int32_t kFlyingCameraId = 0x464C59;
    static constexpr int32_t kFollowCameraId = 0x464F4C;
    void SetMode(int32_t mode);
    void DropCinematicCamera();
    // Whether the camera takes the player's input; changes are recorded ("camera input <0|1>").
    void SetInputEnabled(bool enabled);
    bool IsInputEnabled() const { return inputEnabled_; }
    // The camera follows a bone of the player (1) or not (0), recorded.
    void SetFollowCameraOnBone(int32_t on);
    // STAND-IN for the camera family's switch: the active camera becomes the kind (0 on foot,
    // 1 driving, 2 flight, 4 and 5 cover, 7 jetpack) on the target object, blended in over the
    // transition (seconds), with a placement; recorded
    // ("camera set <kind> <target|none> <transition> <placement>"). Kind 6 looks through the
    // cinematic scene's camera node (UseCameraNode); any other kind gives the manager's own
    // camera back.
    void SetCamera(int32_t kind, LevelObject* target, float transition, int32_t placement = 0);
    // STAND-IN for the camera family's node switch: a camera scene node becomes the device scene
    // manager's active camera, the one active before kept as the manager's own; a node that is no
    // camera, or null, gives the manager's own camera back (when the scene still looks through
    // the node it was given).
    void UseCameraNode(quarra::ISceneNode* node);
    // The kind of the camera last set (0 after Reset).
    int32_t GetActiveKind() const { return activeKind_; }
    // STAND-IN for the driving camera's field of view (degrees, 50 after Reset): widening and
    // narrowing towards a target reach it at once; a change is recorded ("camera fov <target>").
    float GetFov() const { return fov_; }
    void IncreaseFov(float dt, float target, float rate);
    void DecreaseFov(float dt, float target, float rate);
    // STAND-IN for the field-of-view jump and its timed return (seconds) of the player's hurt
    // effect, and the reset of the camera's special mode; recorded ("camera fov jump <degrees>",
    // "camera fov return <ms>", "camera special mode reset").
    void JumpFov(float degrees);
    void ReturnFov(float seconds);
    void ResetSpecialMode();

private:
    CameraManager() = default;

    quarra::vector3d position_;
    quarra::vector3d target_;
    CameraFrustum frustum_;
    bool hasFrustum_ = false;
    // The main screen's size the flying camera last saw (0: none yet).
    int32_t screenWidth_ = 0;
    int32_t screenHeight_ = 0;
    bool inputEnabled_ = true;
    float fov_ = 50.0f;
    int32_t activeKind_ = 0;
    quarra::vector3d shakeOffset_;
    // The flying camera's path, and whether FollowPlayer made its node.
    FlyLoopCamera flyLoop_;
    bool flying_ = false;
    // The follow camera, and whether FollowPlayer made its node.
    FollowCamera follow_;
    bool following_ = false;
    bool flyCamera_ = false;
    // The flying or follow camera's node when it is the scene's active camera, else null.
    quarra::ICameraSceneNode* FlyingNode() const { return OwnNode(flying_, kFlyingCameraId); }
    quarra::ICameraSceneNode* FollowNode() const { return OwnNode(following_, kFollowCameraId); }
    quarra::ICameraSceneNode* OwnNode(bool made, int32_t id) const;
    // A new camera node of that id with the cameras' lens, made the scene's active camera.
    quarra::ICameraSceneNode* MakeActiveNode(int32_t id);
    // Puts the node at the flying camera's place and takes its position, target and frustum.
    void PlaceFlyingCamera(quarra::ICameraSceneNode* node);
    // The same for the follow camera behind the current player.
    void PlaceFollowCamera(quarra::ICameraSceneNode* node);
    // Puts the node at the eye looking at the target (shaken) and takes its frustum.
    void PlaceNode(quarra::ICameraSceneNode* node, quarra::vector3d eye, quarra::vector3d target);
    quarra::vector3d fixedEye_;
    quarra::vector3d fixedTarget_;
    // The camera node UseCameraNode gave the scene, and the camera it took the place of.
    quarra::RefPtr<quarra::ICameraSceneNode> usedNode_;
    quarra::RefPtr<quarra::ICameraSceneNode> ownCamera_;
};
