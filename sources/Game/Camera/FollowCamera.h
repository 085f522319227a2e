#pragma once
// The on-foot camera (kind 0): at the shared distance and height from an anchor that hangs in the
// followed character's scene graph, trailing behind the character as it moves, lined up behind
// it while it is locked on a target, and orbiting the anchor while the player drags (free look).
#include "Game/Camera/Camera.h"

class FollowCamera : public Camera {
public:
    static constexpr int32_t kKind = 0;
    // The follow distance of modes 0 and 1 and the placement defaults.
    static constexpr float kDistanceMode0 = 450.0f;
    static constexpr float kDistanceMode1 = 350.0f;
    static constexpr float kElevation = 70.0f;
    static constexpr float kLookAtHeight = 180.0f;
    static constexpr float kMinAngle = -20.0f;
    static constexpr float kMaxAngle = 65.0f;

    FollowCamera(LevelObject* followed, quarra::CEmptySceneNode** anchorHolder);

    void GetTarget(quarra::vector3d& out) const override { out = AnchorPosition(); }
    void Activate(LevelObject* followed, int32_t placement) override;
    void Update(float dt) override;
    // Asks the followed character to take its control directions from the camera again.
    void OnSettled() override;
    void Reserved() override {}

    // Placement: 0 behind, 1 in front, 2 and 3 along the anchor's x axis, 4 against the
    // character's control direction, 5 diagonally behind on its side.
    void Place(LevelObject* followed, int32_t placement);
    // 0: distance 450, 1: 350, other modes keep the settings; places again.
    void SetMode(int32_t mode);
    // The anchor hangs from the character's root bone, or from its scene node again.
    void SetOnBone(bool onBone);

    int32_t GetMode() const { return mode_; }
    bool NeedsPlacement() const { return needsPlacement_; }
    const quarra::vector3d& GetViewDirection() const { return viewDir_; }
    float GetViewDistance() const { return viewDistance_; }

protected:
    // Whether a frame's step may run: while the followed node is hidden the camera waits to be
    // placed again, and places itself once the node shows.
    bool PlacedForFrame();
    // The free-look step: the view direction turned by the pending offsets (pitch kept within the
    // shared angles) at the view distance from the anchor.
    void FreeLookStep(const quarra::vector3d& anchor);
    // The follow step: the camera pulled along behind the anchor at the shared distance.
    void FollowStep(const quarra::vector3d& anchor);
    // The placement's direction and position once the anchor hangs in place.
    void PlaceAround(LevelObject* followed, int32_t placement);

    float anchorHeight_ = 0.0f;
    bool needsPlacement_ = false;
    quarra::vector3d viewDir_;
    float viewDistance_ = 0.0f;
    int32_t mode_ = 0;
    float boneHeight_ = 0.0f;
    bool onBone_ = false;
};

// The horizontal distance of the camera from the anchor at the shared distance and elevation:
// the elevation is held to the distance (a larger one would put the camera at no number).
double FlatFollowDistance(float distance, float elevation);
// Whether the object's scene node is there and shown.
bool IsFollowedNodeShown(const LevelObject* object);
