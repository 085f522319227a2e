#pragma once
// The process-wide owner of the camera kinds and of the engine camera node that renders the game.
// Each frame the active camera says where the view should be and what it looks at; the manager
// keeps the view out of walls and above the ground, blends its node towards that pose, adds the
// explosions' shake and a roll, and places the sound listener. A switch of kind blends from the
// old camera's pose to the new one's over the caller's time.
//
// Kinds: 0 on foot (FollowCamera), 1 driving, 2 flight, 3 the scene-camera slot a script fills,
// 4 the sniper scope (FPSCamera), 5 the debug camera,
// 6 the cut-scene's own camera node, 7 the jetpack.
//
// Without a player character to follow (or with the program's --fly-camera) the flying camera
// circles the level's loop on a node of its own instead.
#include "Game/Camera/Camera.h"
#include "Game/Camera/FlyLoopCamera.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/core/Vector.h"

#include <cstdint>
#include <memory>

class LevelObject;
class FollowCamera;
class DrivingCamera;
class FlightCamera;
class JetpackingCamera;
class FPSCamera;
class DebugCamera;
class SceneCamera;
class CinematicCamera;

namespace quarra {
class ICameraSceneNode;
class ISceneNode;
} // namespace quarra

struct CameraFrustum {
    // Outward normals: a point lies inside when no plane has it in front (distance above 0).
    quarra::plane3d planes[6];
    quarra::box3d box;
};

class CameraManager {
public:
    static constexpr int32_t kKindCount = 8;
    static constexpr float kNear = 20.0f;
    static constexpr float kFar = 8000.0f;
    static constexpr float kFov = 0.8726646f;
    // The ids of the flying camera's node and of the manager's own node.
    static constexpr int32_t kFlyingCameraId = 0x464C59;
    static constexpr int32_t kFollowCameraId = 0x464F4C;

    static CameraManager* GetInstance();
    // Lets go of the node and the cameras' followed objects: the next use starts afresh.
    static void Destroy();
    // An object going away: no camera follows it or holds it any longer (nothing when the
    // manager was never made).
    static void ForgetObject(const LevelObject* object);
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;
    ~CameraManager();

    // --- the camera family ---------------------------------------------------------------------
    void SetCamera(int32_t kind, LevelObject* followed, float blendTime, int32_t placement = 0);
    // dt in seconds, after all objects moved. Also takes the frame's explosion shake.
    void Update(float dt);
    // The blended position while blending, else the active camera's, else the last one placed
    // (or set).
    quarra::vector3d GetPosition() const;
    // The active camera's target, else the last one placed (or set).
    quarra::vector3d GetTarget() const;
    void GetTarget(quarra::vector3d& out) const { out = GetTarget(); }
    bool IsCamera(int32_t kind) const { return active_ && kind_ == kind; }
    int32_t GetActiveKind() const { return kind_; }
    Camera* GetActiveCamera() const { return active_; }
    Camera* GetCamera(int32_t kind) const;
    void SetFollowedObject(LevelObject* object);
    LevelObject* GetFollowedObject() const;
    bool IsActiveCameraSettled() const { return active_ && active_->IsSettled(); }
    bool IsBlending() const { return blending_; }
    bool IsKindChanged() const { return kindChanged_; }
    const CameraInterpolator& GetPositionBlend() const { return positionBlend_; }
    const CameraInterpolator& GetTargetBlend() const { return targetBlend_; }
    void SetTargetFactor(float rollRadians) { rollTarget_ = rollRadians; }
    float GetRoll() const { return roll_; }
    void ZoomIn(float amount, float blendTime);
    void ResetZoom(float blendTime);
    void SetFollowMode(int32_t mode);
    void SetFollowCameraOnBone(int32_t on);
    // A cut-scene's camera node (null at its end: the manager's node renders again).
    void SetCinematicNode(quarra::ICameraSceneNode* node);
    // The scene-camera slot (kind 3): a script's camera, not owned.
    void SetSceneCamera(SceneCamera* camera) { sceneCamera_ = camera; }
    SceneCamera* GetSceneCamera() const { return sceneCamera_; }
    FollowCamera* GetFollow() const { return follow_.get(); }
    DrivingCamera* GetDriving() const { return driving_.get(); }
    FlightCamera* GetFlight() const { return flight_.get(); }
    JetpackingCamera* GetJetpack() const { return jetpack_.get(); }
    FPSCamera* GetScope() const { return scope_.get(); }
    DebugCamera* GetDebug() const { return debug_.get(); }
    CinematicCamera* GetCinematic() const { return cinematic_.get(); }
    quarra::CEmptySceneNode* GetAnchor() const { return anchor_; }
    void SetListenerEnabled(bool on) { listenerEnabled_ = on; }
    bool IsListenerEnabled() const { return listenerEnabled_; }
    // The wall-avoidance latch: set by a drag, it makes the camera pull in rather than orbit.
    bool IsOrbitLatched() const { return orbitLatch_; }
    void SetOrbitLatch(bool on) { orbitLatch_ = on; }
    // Restart both blends from the node's pose at the next update.
    void RequestBlendReset() { resetBlend_ = true; }

    // The field of view in degrees (the manager's node; 50 without one).
    float GetFov() const;
    void SetFovDegrees(float degrees);
    // Widens (narrows) the view by the step for each 50 ms of the elapsed time while it is below
    // (above) the limit; nothing under the cinematic camera.
    void IncreaseFov(float elapsedMs, float maxDegrees, float stepDegrees);
    void DecreaseFov(float elapsedMs, float minDegrees, float stepDegrees);
    // STAND-IN for the field-of-view jump and its timed return of the player's hurt effect, and
    // the reset of the camera's special mode; recorded ("camera fov jump <degrees>", "camera fov
    // return <ms>", "camera special mode reset").
    void JumpFov(float degrees);
    void ReturnFov(float seconds);
    void ResetSpecialMode();

    // --- what the rest of the game reads -------------------------------------------------------
    // Where the camera looks: its target less its position.
    quarra::vector3d GetViewDirection() const { return GetTarget() - GetPosition(); }
    // The unit view direction (zero with the camera on its target).
    quarra::vector3d GetDirection() const;
    // The active camera's kick after a shot (recorded: "camera recoil").
    void ApplyRecoil();
    // The rendering camera's frustum; null before any camera was placed.
    const CameraFrustum* GetFrustum() const { return hasFrustum_ ? &frustum_ : nullptr; }
    void SetFrustum(const CameraFrustum& frustum) {
        frustum_ = frustum;
        hasFrustum_ = true;
    }
    // The node rendering the game: the cut-scene's node while the cinematic camera is active,
    // else the scene manager's active camera (null without a device).
    quarra::ICameraSceneNode* GetActiveCameraNode() const;
    // The manager's own node (null until a camera was switched to with a device).
    quarra::ICameraSceneNode* GetNode() const { return node_.get(); }
    // Where the camera is without an active camera (tests, tools).
    void SetPosition(const quarra::vector3d& position) { position_ = position; }
    void SetTarget(const quarra::vector3d& target) { target_ = target; }
    // No active camera, position at the origin, no flying camera, the settings of a fresh start
    // (the --fly-camera request kept).
    void Reset();

    // --- the in-game state's camera ------------------------------------------------------------
    // The follow camera on the current player (switched to once; later calls keep whatever kind
    // is active), or without a player or with SetFlyCamera the flying camera; recorded ("camera
    // follows the player").
    void FollowPlayer();
    void SetFlyCamera(bool on) { flyCamera_ = on; }
    bool IsFlyCamera() const { return flyCamera_; }
    quarra::vector3d GetShakeOffset() const { return shakeOffset_; }
    // The frame's own step after the update: the flying camera moves on its loop; for the
    // family the mouse's right-button drag becomes free look (while the camera takes input) and
    // the frustum follows the node. Recorded ("camera run").
    void RunActiveCamera();
    const FlyLoopCamera* GetFlyLoop() const { return flying_ ? &flyLoop_ : nullptr; }
    // The follow camera while the family renders on foot; null otherwise.
    const FollowCamera* GetFollowCamera() const;
    void SetMode(int32_t mode);
    void DropCinematicCamera();
    void SetInputEnabled(bool enabled);
    bool IsInputEnabled() const { return inputEnabled_; }

private:
    // From where the node is to where the active camera stands at its new zoom, over blendTime.
    void BlendToZoom(float blendTime);
    CameraManager();

    // The manager's node in the device's scene (made on first need); null without a device.
    quarra::ICameraSceneNode* EnsureNode();
    // The blend-duration rule of a restart towards `to`.
    float BlendDuration(const quarra::vector3d& from, const quarra::vector3d& to, bool testSpeed) const;
    // Wall avoidance of the orbiting kinds: P moved out of the walls between T and P.
    void AvoidWalls(quarra::vector3d& p, const quarra::vector3d& t, float dt);
    void PlaceListener();
    // Copies the node's pose and frustum into the reported ones.
    void TakeNodePose(quarra::ICameraSceneNode* node);
    void PlaceFlyingCamera(quarra::ICameraSceneNode* node);
    quarra::ICameraSceneNode* FlyingNode() const;
    void UseCameraNode(quarra::ICameraSceneNode* node);
    static bool IsOrbiting(int32_t kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 7; }

    bool resetBlend_ = false;
    quarra::RefPtr<quarra::ICameraSceneNode> node_;
    int32_t kind_ = 0;
    Camera* active_ = nullptr;
    std::unique_ptr<FollowCamera> follow_;
    std::unique_ptr<DrivingCamera> driving_;
    std::unique_ptr<FlightCamera> flight_;
    std::unique_ptr<JetpackingCamera> jetpack_;
    std::unique_ptr<FPSCamera> scope_;
    std::unique_ptr<DebugCamera> debug_;
    SceneCamera* sceneCamera_ = nullptr;
    std::unique_ptr<CinematicCamera> cinematic_;
    quarra::CEmptySceneNode* anchor_ = nullptr;
    bool blending_ = false;
    bool kindChanged_ = false;
    bool listenerEnabled_ = false;
    CameraInterpolator positionBlend_;
    CameraInterpolator targetBlend_;
    float roll_ = 0.0f;
    float rollTarget_ = 0.0f;
    float rollPrevious_ = 0.0f;
    bool orbitLatch_ = false;
    // The right button's drag is the free look in progress.
    bool rightDrag_ = false;

    quarra::vector3d position_;
    quarra::vector3d target_;
    CameraFrustum frustum_;
    bool hasFrustum_ = false;
    bool inputEnabled_ = true;
    quarra::vector3d shakeOffset_;
    FlyLoopCamera flyLoop_;
    bool flying_ = false;
    bool flyCamera_ = false;
    quarra::vector3d fixedEye_;
    quarra::vector3d fixedTarget_;
    // The field of view in degrees while there is no node.
    float fov_ = 50.0f;
    int32_t screenWidth_ = 0;
    int32_t screenHeight_ = 0;
    // The camera the cut-scene's node replaced as the scene's active camera.
    quarra::RefPtr<quarra::ICameraSceneNode> usedNode_;
    quarra::RefPtr<quarra::ICameraSceneNode> ownCamera_;
};
