#pragma once
// The camera family's base: one object per camera kind computes where the view should be and
// what it looks at; the camera manager keeps it out of walls, blends the engine camera towards
// it and adds shake. The shared settings all kinds read and write live in one process-wide
// record, edited through the "CameraDebugs" tweak page.
#include "Game/HUD/Elements/Screen.h"
#include "quarra/core/Vector.h"

#include <cstdint>

class LevelObject;
class PhysicAttributes;
struct RttiRecord;

namespace quarra {
class CEmptySceneNode;
class ISceneNode;
} // namespace quarra

// The camera settings: the switches of the manager, the follow distances and angles that each
// camera writes when it is placed (zero until then), and the free-look factors.
struct CameraSettings {
    bool disableSwitch = false;
    bool disableUpdate = false;
    bool useSmoothing = true;
    float switchTargetTime = 0.1f;
    float freeLookEndTime = 0.3f;
    float distance = 0.0f;
    float elevation = 0.0f;
    float lookAtHeight = 0.0f;
    float lookAtDepth = 0.0f;
    float minAngle = 0.0f;
    float maxAngle = 0.0f;
    bool debugLookAt = false;
    bool lockFreeLook = false;
    int32_t keyboardPanSpeed = 10;
    bool invertHorizontal = false;
    bool invertVertical = true;
    float horizontalFactor = 2.0f;
    float verticalFactor = 1.2f;
    // The jetpack camera's look-at offsets.
    float jetpackHorizOffset = 0.0f;
    float jetpackUpOffset = 0.0f;
    float jetpackDownOffset = 0.0f;
};
CameraSettings& GetCameraSettings();

// A position blend between two points.
struct CameraInterpolator {
    enum Mode : int32_t { kOnce = 1, kLoop = 2, kPingPong = 3 };

    quarra::vector3d from;
    quarra::vector3d to;
    quarra::vector3d current;
    float t = 0.0f;
    int32_t mode = kOnce;
    bool forward = true;
    // Seconds; 0 or less reaches the end at the first step.
    float duration = 0.0f;

    // A fresh blend from `start` to `end` over the duration, in mode 1.
    void Start(const quarra::vector3d& start, const quarra::vector3d& end, float seconds);
    // Standing at the point: from, current and to all there, finished.
    void Hold(const quarra::vector3d& at);
    void Step(float dt);
};

class Camera {
public:
    explicit Camera(quarra::CEmptySceneNode** anchorHolder);
    virtual ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    virtual const quarra::vector3d& GetPosition() const { return position_; }
    virtual void GetTarget(quarra::vector3d& out) const { out = target_; }
    // Whether the ground under the position is water.
    virtual bool IsOverWater();
    virtual void Activate(LevelObject* followed, int32_t placement) = 0;
    // dt in seconds.
    virtual void Update(float dt) = 0;
    // The blend into the camera is over (the control handlers wait for it).
    virtual void OnSettled() { settled_ = true; }
    virtual void Deactivate() {}
    // The unit vector from the position to the target (left as is when zero).
    virtual void GetDirection(quarra::vector3d& out) const;
    // A drag of the free look, in points; consumed by the next update of kinds with free look.
    virtual void FreeLook(int32_t dx, int32_t dy);
    virtual void Reserved() = 0;
    virtual void ZoomIn(float amount);
    virtual void ResetZoom();
    virtual void SetSideView(int32_t) {}
    virtual void AttachTo(LevelObject*) {}
    virtual void ApplyRecoil() {}

    // Stores the followed object; with one, the probe takes its ground and finds the ground
    // under it.
    void Attach(LevelObject* followed);
    void SetPosition(const quarra::vector3d& p) { position_ = p; }
    void SetTarget(const quarra::vector3d& p) { target_ = p; }
    PhysicAttributes* GetProbe() const { return probe_; }
    // The ground height under the point, or the point's own height without ground.
    float GroundHeightAt(const quarra::vector3d& point);

    LevelObject* GetFollowed() const { return followed_; }
    bool IsSettled() const { return settled_; }
    float GetFreeLookX() const { return freeLookX_; }
    float GetFreeLookY() const { return freeLookY_; }
    // The anchor node (null when none was made).
    quarra::CEmptySceneNode* GetAnchor() const { return anchorHolder_ ? *anchorHolder_ : nullptr; }
    // The anchor's world position, exact before the nodes' absolute transformations are
    // refreshed; for the player in a vehicle only the parent's heading turns it, so that the
    // vehicle's pitch and roll do not swing the view. Zero without an anchor.
    quarra::vector3d AnchorPosition() const;

protected:
    LevelObject* followed_ = nullptr;
    quarra::vector3d position_;
    quarra::vector3d target_;
    bool settled_ = false;
    float savedDistance_ = 0.0f;
    bool zoomed_ = false;
    float freeLookX_ = 0.0f;
    float freeLookY_ = 0.0f;
    quarra::CEmptySceneNode** anchorHolder_ = nullptr;
    PhysicAttributes* probe_ = nullptr;
};

// The anchor node made when none exists (tagged with the maker), with an empty relative
// transformation.
quarra::CEmptySceneNode* MakeCameraAnchor(quarra::CEmptySceneNode** holder);
// The anchor hung under the parent at (0, -depth, height), visible, the parent's transformation
// refreshed with its children.
void HangCameraAnchor(quarra::CEmptySceneNode* anchor, quarra::ISceneNode* parent, float depth, float height);
// The flat unit vector (x, y, 0) or zero.
quarra::vector3d FlatUnit(const quarra::vector3d& v);
// The vector scaled to unit length; a zero vector stays as it is.
quarra::vector3d UnitOrZero(const quarra::vector3d& v);
// The unit view direction turned by a free look's offsets (degrees): the pitch held within the
// settings' "min angle" and "max angle", the yaw free. The angles are read against the view's
// flat part; a view straight up or down has none, and `verticalAsFlat` reads it against the
// view itself (level, as the vehicles' cameras take it) rather than against no direction (a
// quarter turn, then held to the angles, as the follow camera takes it).
quarra::vector3d TurnedByFreeLook(const quarra::vector3d& view, float offsetX, float offsetY, bool verticalAsFlat);
