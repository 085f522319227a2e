/*
 * Turns touches and queued moves into the position and target of a free view. Activation places
 * the eye behind and above the object and clears the settled flag, and updates do nothing until
 * OnSettled sets it. After that an update first lets TakeTouches add to the pitch and yaw offsets
 * or change the field of view, then applies offsets and moves to the current direction and zeroes
 * them.
 */
#include "Game/Camera/DebugCamera.h"

#include "Core/Application.h"
#include "Core/TouchTracker.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/World/LevelObject.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/ISceneNode.h"

#include <algorithm>
#include <cmath>
#include <vector>

using quarra::vector3d;

namespace {

constexpr float kDebugToRadians = 0.017453292f;
constexpr float kDebugToDegrees = 57.2957763671875f;
constexpr float kDebugBack = 100.0f;
constexpr float kDebugUp = 100.0f;
constexpr float kDebugAhead = 300.0f;
// The drag's degrees per field-of-view share of the screen.
constexpr float kDebugLookFactor = 1.0f;

} // namespace

DebugCamera::DebugCamera() : Camera(nullptr) {
    Activate(nullptr, 0);
    settled_ = false;
}

void DebugCamera::Activate(LevelObject* object, int32_t) {
    Attach(object);
    if (!object) {
        settled_ = false;
        return;
    }
    CHudManager::GetInstance()->HideHud();
    const vector3d f = object->GetNegYAxis();
    vector3d up(0.0f, 0.0f, 1.0f);
    if (object->sceneNode) {
        const quarra::matrix4& m = object->sceneNode->getAbsoluteTransformation();
        up = vector3d(m[8], m[9], m[10]);
    }
    // The target lies 300 ahead of the eye along the object's own facing, so the view runs
    // parallel to that facing instead of tilting down at the object.
    const vector3d eye = object->GetPosition() - f * kDebugBack + up * kDebugUp;
    position_ = eye;
    target_ = eye + f * kDebugAhead;
    settled_ = false;
}

void DebugCamera::OnSettled() {
    pitchOffset = yawOffset = 0.0f;
    moveForward = moveRight = moveUp = 0;
    settled_ = true;
}

void DebugCamera::Deactivate() {
    CHudManager::GetInstance()->ShowHud();
    CameraManager::GetInstance()->SetFovDegrees(FPSCamera::kMaxFov);
    settled_ = false;
}

void DebugCamera::ZoomIn(float degrees) {
    CameraManager::GetInstance()->SetFovDegrees(degrees);
}

void DebugCamera::TakeTouches() {
    std::vector<TouchPoint> touches;
    if (TouchTracker* tracker = GetTouchTracker())
        for (int32_t slot : tracker->GetActiveTouchList())
            if (const TouchPoint* p = tracker->GetPosition(slot)) touches.push_back(*p);
    const int32_t n = int32_t(touches.size());
    auto distance = [&] {
        const float dx = float(touches.front().x - touches.back().x), dy = float(touches.front().y - touches.back().y);
        return int32_t(std::sqrt(dx * dx + dy * dy));
    };
    // A change in the number of fingers only records new reference values; measuring against the
    // old ones would make the view jump.
    if (n != touchCount) {
        touchCount = n;
        if (n == 2) {
            pinchDistance = distance();
        } else if (n == 1) {
            lastX = touches[0].x;
            lastY = touches[0].y;
        }
        return;
    }
    if (n == 2) {
        if (PinchStep(fov, pinchDistance, distance(), fovStep)) ZoomIn(fov);
    } else if (n == 1) {
        const float f = CameraManager::GetInstance()->GetFov();
        int32_t width = 0, height = 0;
        Application::GetRenderTargetSize(width, height);
        const float w = float(std::max(width, 1)), h = float(std::max(height, 1));
        // A drag across the whole screen turns the view by one field of view: at 50 degrees and a
        // height of 480, 48 pixels give 5 degrees. A zoomed view therefore turns more slowly.
        pitchOffset -= f / h * float(lastY - touches[0].y) * kDebugLookFactor;
        yawOffset += f / w * float(lastX - touches[0].x) * kDebugLookFactor;
        lastX = touches[0].x;
        lastY = touches[0].y;
    }
}

void DebugCamera::Update(float) {
    if (!settled_) return;
    TakeTouches();
    if (!followed_) return;
    vector3d d;
    GetDirection(d);
    const vector3d h = UnitOrZero(vector3d(d.X, d.Y, 0.0f));
    float pitch = std::acos(std::clamp(h.dotProduct(d), -1.0f, 1.0f)) * kDebugToDegrees;
    if (d.Z < 0.0f) pitch = -pitch;
    // Yaw counts from +Y and grows towards -X, matching the sine and cosine below: a heading of
    // (1, 0) gives 90, negated to -90.
    float yaw = std::acos(std::clamp(h.Y, -1.0f, 1.0f)) * kDebugToDegrees;
    if (h.X > 0.0f) yaw = -yaw;
    // Stopping at 89 degrees keeps a flat part in the direction; the next update needs it to find
    // the heading.
    pitch = std::clamp(pitch - pitchOffset, -kPitchLimit, kPitchLimit);
    yaw += yawOffset;
    const float p = pitch * kDebugToRadians, y = yaw * kDebugToRadians;
    const vector3d direction =
        UnitOrZero(vector3d(-std::sin(y) * std::cos(p), std::cos(y) * std::cos(p), std::sin(p)));
    pitchOffset = yawOffset = 0.0f;
    // Moves follow the flat heading from before this update's turn, so looking up or down does not
    // change the height.
    position_ += vector3d(h.X, h.Y, 0.0f) * float(moveForward) + vector3d(h.Y, -h.X, 0.0f) * float(moveRight) +
                 vector3d(0.0f, 0.0f, float(moveUp));
    moveForward = moveRight = moveUp = 0;
    target_ = position_ + direction * kDebugAhead;
}
