#pragma once
// The first-person cameras. The scope (kind 4) looks from the player's eye at the height of the
// weapon's scope: a one-finger drag turns the player and tilts the view, two fingers zoom
// between 6 and 50 degrees, the view glides on after a drag, kicks up on a shot and comes back
// part of the way, and sways slowly with the breath. The debug camera (kind 5) flies freely for
// inspection with the HUD hidden: drags turn it, pinches zoom and the debug keys move it. Both
// act only once the manager's blend to them has settled.
#include "Game/Camera/Camera.h"

#include <cstdint>

// The scope's tweakable settings (the "FPSCamera" group).
struct FPSCameraSettings {
    float wobbleFactor = 1.12f;
    float inertiaFactor = 0.9f;
    float recoilReturnInertiaFactor = 0.9f;
    float recoilReturnCutoff = 4.5f;
    float recoilX = 2.0f;
    float recoilReturnRatioX = 0.0f;
    float recoilY = 5.75f;
    float recoilReturnRatioY = 0.31f;
};
FPSCameraSettings& GetFPSCameraSettings();

// Two-finger zoom shared by both cameras: the new field of view for a pinch whose finger
// distance went from `before` to `now` pixels (spreading narrows the view), within [6, 50].
float PinchFov(float fov, int32_t before, int32_t now, float step);
// One pinch move: the view turns from the last finger distance to `now`, which becomes the
// last; true when the field of view changed (the camera then zooms to it).
bool PinchStep(float& fov, int32_t& pinchDistance, int32_t now, float step);

class FPSCamera : public Camera {
public:
    static constexpr int32_t kKind = 4;
    static constexpr float kMinFov = 6.0f;
    static constexpr float kMaxFov = 50.0f;
    static constexpr float kDragGain = 2.0f;
    // Pitch limits of a drag, tested before each step (positive looks down).
    static constexpr float kPitchDown = 30.0f;
    static constexpr float kPitchUp = -60.0f;
    static constexpr float kAimDistance = 300.0f;

    FPSCamera();

    void Activate(LevelObject* player, int32_t placement) override;
    void Update(float dt) override;
    void OnSettled() override;
    void Deactivate() override;
    void Reserved() override {}
    void ZoomIn(float fov) override;
    void ApplyRecoil() override;

    // The sniper handler's block: set while the trigger is held, so touches neither turn nor
    // zoom.
    void SetTouchBlock(bool on) { touchBlock = on; }

    // The touch step and the motion step of a settled update (algorithms of the frame).
    void TakeTouches();
    void Move();

    float pitch = 0.0f;
    int32_t touchCount = 0;
    int32_t pinchDistance = 0;
    int32_t previousX = 0, previousY = 0;
    int32_t currentX = 0, currentY = 0;
    float kickX = 0.0f, kickY = 0.0f;
    float returnX = 0.0f, returnY = 0.0f;
    float fov = kMaxFov;
    float fovStep = 0.1f;
    bool touchBlock = false;

private:
    // The eye: the player's position at the height of the weapon's scope node.
    quarra::vector3d Eye(LevelObject* player) const;
};
