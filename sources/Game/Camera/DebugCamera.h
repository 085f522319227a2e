#pragma once
// The debug camera (kind 5): a free-flying view for inspection with the HUD hidden. One-finger
// drags turn it, pinches zoom it and the debug control mode's keys move it; it acts only once
// the manager's blend to it has settled.
#include "Game/Camera/FPSCamera.h"

#include <cstdint>

class DebugCamera : public Camera {
public:
    static constexpr int32_t kKind = 5;
    static constexpr float kPitchLimit = 89.0f;

    DebugCamera();

    void Activate(LevelObject* object, int32_t placement) override;
    void Update(float dt) override;
    void OnSettled() override;
    void Deactivate() override;
    void Reserved() override {}
    void ZoomIn(float fov) override;

    // The debug control mode's moves, in world units, consumed by the next update.
    void SetMoveForward(int32_t amount) { moveForward = amount; }
    void SetMoveRight(int32_t amount) { moveRight = amount; }
    void SetMoveUp(int32_t amount) { moveUp = amount; }

    void TakeTouches();

    float pitchOffset = 0.0f;
    float yawOffset = 0.0f;
    int32_t moveForward = 0;
    int32_t moveRight = 0;
    int32_t moveUp = 0;
    int32_t touchCount = 0;
    int32_t pinchDistance = 0;
    int32_t lastX = 0, lastY = 0;
    float fov = FPSCamera::kMaxFov;
    float fovStep = 0.1f;
};
