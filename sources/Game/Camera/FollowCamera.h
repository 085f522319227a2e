#pragma once
// STAND-IN for the camera family's on-foot camera: a camera that stays behind the player at a
// fixed distance and height, looking at a point above the player's feet along its own heading.
// The heading starts behind the way the player faces; dragging the mouse with its right button
// held turns the camera round the player (a drag to the right looks further right). The camera
// family (follow, vehicle and cinematic cameras) replaces it.
#include "quarra/core/Vector.h"

class FollowCamera {
public:
    // Behind the player (flat distance), the eye's height and the height looked at, world units
    // above the player's feet.
    static constexpr float kDistance = 450.0f;
    static constexpr float kEyeHeight = 260.0f;
    static constexpr float kLookHeight = 140.0f;
    // Radians the camera turns per point the mouse is dragged sideways.
    static constexpr float kTurnPerPoint = 0.008f;

    // Behind a player facing `facing` (a direction; only its flat part counts, and a vertical or
    // zero one keeps the heading as it was).
    void Start(const quarra::vector3d& facing);
    // A sideways drag of the mouse, in points (right positive).
    void Drag(float points);
    // The heading: the angle of the flat forward direction from +x towards +y, in (-pi, pi].
    float GetHeading() const { return heading_; }
    // The flat unit direction the camera looks along.
    quarra::vector3d Forward() const;
    // The eye and the point looked at for a player standing at `at`.
    void Pose(const quarra::vector3d& at, quarra::vector3d& eye, quarra::vector3d& target) const;

private:
    float heading_ = 0.0f;
};
