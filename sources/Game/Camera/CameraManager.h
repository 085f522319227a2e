#pragma once
// STAND-IN: the camera manager as the level objects meet it: the current camera position and
// target and the view frustum of the active camera (six planes with outward normals and the
// frustum's bounding box), set by whoever drives the camera (tests, later the camera family). The
// camera manager and the engine's camera frustum replace this file and its source.
#include "quarra/core/Geometry.h"
#include "quarra/core/Vector.h"

namespace quarra {
class ICameraSceneNode;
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
    // The active camera's frustum; null while there is no active camera.
    const CameraFrustum* GetFrustum() const { return hasFrustum_ ? &frustum_ : nullptr; }
    void SetFrustum(const CameraFrustum& frustum) {
        frustum_ = frustum;
        hasFrustum_ = true;
    }
    // The engine camera node used for rendering: the scene manager's active camera (null
    // without a device or an active camera).
    quarra::ICameraSceneNode* GetActiveCameraNode() const;
    // Position at the origin, no active camera.
    void Reset();
    // STAND-IN for what the in-game state asks of the camera family, recorded as stand-in calls
    // ("camera ..."): the camera of kind 0 on the player, one update (seconds), a run of the
    // active camera's operation, the camera mode of a world preset and dropping the cinematic
    // camera node.
    void FollowPlayer();
    void Update(float seconds);
    void RunActiveCamera();
    void SetMode(int32_t mode);
    void DropCinematicCamera();
    // Whether the camera takes the player's input; changes are recorded ("camera input <0|1>").
    void SetInputEnabled(bool enabled);
    bool IsInputEnabled() const { return inputEnabled_; }
    // The camera follows a bone of the player (1) or not (0), recorded.
    void SetFollowCameraOnBone(int32_t on);

private:
    CameraManager() = default;

    quarra::vector3d position_;
    quarra::vector3d target_;
    CameraFrustum frustum_;
    bool hasFrustum_ = false;
    bool inputEnabled_ = true;
};
