/*
 * Turns touches into a first-person aim. A settled update reads the touches, moves the view by
 * drag, glide or recoil, and with a sniper rifle rebuilds the eye and target from the player's
 * rotation and the pitch. Sideways motion is written into the followed object itself, while the
 * tilt is kept in pitch. A current position of zero means "no new sample" between the touch step
 * and the motion step, so they run in that order. Recoil uses the same speed values as the glide
 * and locks touches out until its return has died down.
 */
#include "Game/Camera/FPSCamera.h"

#include "Core/Application.h"
#include "Core/TouchTracker.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/LevelObject.h"
#include "quarra/core/Quaternion.h"
#include "quarra/scene/ISceneNode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using quarra::vector3d;

namespace {

constexpr float kScopeToDegrees = 57.2957763671875f;

// The vector turned about the unit axis by the angle (right hand).
vector3d ScopeTurned(const vector3d& v, const vector3d& axis, float radians) {
    // The half angle gives a quaternion with vector part q and scalar c. For X turned 90 degrees
    // about Z, t is (0, 1.414, 0), t * c is (0, 1, 0) and q x t is (-1, 0, 0), which sums to (0,
    // 1, 0).
    const float s = std::sin(radians * 0.5f), c = std::cos(radians * 0.5f);
    const vector3d q(axis.X * s, axis.Y * s, axis.Z * s);
    const vector3d t = q.crossProduct(v) * 2.0f;
    return v + t * c + q.crossProduct(t);
}

Character* ScopeOwner(LevelObject* object) {
    return dynamic_cast<Character*>(object);
}

// The active touches' positions, in the tracker's order.
std::vector<TouchPoint> ScopeTouches() {
    std::vector<TouchPoint> out;
    TouchTracker* touches = GetTouchTracker();
    if (!touches) return out;
    for (int32_t slot : touches->GetActiveTouchList())
        if (const TouchPoint* p = touches->GetPosition(slot)) out.push_back(*p);
    return out;
}

int32_t ScopeSpread(const TouchPoint& a, const TouchPoint& b) {
    const float dx = float(a.x - b.x), dy = float(a.y - b.y);
    return int32_t(std::sqrt(dx * dx + dy * dy));
}

} // namespace

FPSCameraSettings& GetFPSCameraSettings() {
    static FPSCameraSettings settings;
    return settings;
}

// Only the limit being approached is tested. At step 0.1 a spread from 200 to 260 pixels takes 50
// degrees down to 44.
float PinchFov(float fov, int32_t before, int32_t now, float step) {
    const float d = float(std::abs(now - before));
    if (now > before) return std::max(FPSCamera::kMinFov, fov - d * step);
    if (now < before) return std::min(FPSCamera::kMaxFov, fov + d * step);
    return fov;
}

bool PinchStep(float& fov, int32_t& pinchDistance, int32_t now, float step) {
    const float zoomed = PinchFov(fov, pinchDistance, now, step);
    // Stored even when the zoom is at its limit, so reversing the fingers acts at once instead of
    // first undoing the excess.
    pinchDistance = now;
    if (zoomed == fov) return false;
    fov = zoomed;
    return true;
}

FPSCamera::FPSCamera() : Camera(nullptr) {
    Activate(nullptr, 0);
    pitch = 0.0f;
    settled_ = false;
}

vector3d FPSCamera::Eye(LevelObject* player) const {
    vector3d eye = player->GetPosition();
    const Character* c = ScopeOwner(player);
    const Weapon* weapon = c ? c->getCurrentWeapon() : nullptr;
    if (weapon) {
        quarra::ISceneNode* scope = weapon->secondModel ? weapon->secondModel.get() : weapon->sceneNode.get();
        if (scope) eye.Z = scope->getAbsolutePosition().Z;
    }
    return eye;
}

void FPSCamera::Activate(LevelObject* player, int32_t) {
    Attach(player);
    if (player) {
        const vector3d eye = Eye(player);
        const Character* c = ScopeOwner(player);
        vector3d aim;
        if (c && c->m_target) {
            aim = c->m_target->GetPosition();
            aim.Z += float(int32_t(c->m_target->GetMarkerHeight()));
        } else {
            aim = eye + player->GetNegYAxis() * kAimDistance;
        }
        position_ = eye;
        target_ = aim;
    }
    settled_ = false;
}

void FPSCamera::OnSettled() {
    pitch = 0.0f;
    Character* c = ScopeOwner(followed_);
    if (c && c->m_target) {
        const vector3d eye = Eye(followed_);
        const vector3d view = UnitOrZero(target_ - eye);
        const vector3d a = UnitOrZero(ScopeTurned(followed_->GetNegYAxis(), followed_->GetNegXAxis(), 0.0f) * kAimDistance);
        // The clamp keeps rounding from pushing the cosine past 1, where acos gives no number.
        // acos carries no sign, so a view at or above the horizon is made negative, the upward
        // side of pitch.
        pitch = std::acos(std::clamp(view.dotProduct(a), -1.0f, 1.0f)) * kScopeToDegrees;
        if (view.Z >= 0.0f) pitch = -pitch;
        c->lookAt(c->m_target->GetPosition());
    }
    settled_ = true;
}

void FPSCamera::Update(float) {
    Player* player = dynamic_cast<Player*>(followed_);
    if (!settled_) {
        if (player && CameraManager::GetInstance()->GetPositionBlend().t >= 0.1f) player->m_scopeView = true;
        return;
    }
    TakeTouches();
    Move();
    const Character* c = ScopeOwner(followed_);
    const Weapon* weapon = c ? c->getCurrentWeapon() : nullptr;
    if (followed_ && weapon && weapon->IsSniperRifle()) {
        const vector3d eye = Eye(followed_);
        // A positive turn about this axis raises the aim while a positive pitch looks down, hence
        // the minus. For an upright player, pitch 30 puts the target 150 units below the eye.
        const float angle = -pitch * 0.017453292f;
        position_ = eye;
        target_ = eye + ScopeTurned(followed_->GetNegYAxis(), UnitOrZero(followed_->GetNegXAxis()), angle) * kAimDistance;
    }
    // The breath sways the aim even without a rifle.
    const float t = float(Application::GetDeviceTimeMs());
    const float w = GetFPSCameraSettings().wobbleFactor;
    // With a sniper rifle target_ was rebuilt just above, so the sway stays an offset of at most
    // wobbleFactor on each axis. The three rates differ, so the path does not simply run along a
    // line.
    target_ += vector3d(std::sin(0.002f * t), std::sin(0.0025f * t), std::sin(0.0027f * t)) * w;
}

void FPSCamera::TakeTouches() {
    const std::vector<TouchPoint> touches = ScopeTouches();
    if (touchBlock || returnX * returnX + returnY * returnY > 0.1f) {
        // No real count equals -1, so the first update after the block starts the touch anew, and
        // the finger's travel in the meantime causes no jump.
        touchCount = -1;
        previousX = previousY = currentX = currentY = 0;
        return;
    }
    const int32_t n = int32_t(touches.size());
    if (n != touchCount) {
        touchCount = n;
        if (n == 2) {
            pinchDistance = ScopeSpread(touches.front(), touches.back());
            kickX = kickY = 0.0f;
        } else if (n == 1) {
            previousX = currentX = touches[0].x;
            previousY = currentY = touches[0].y;
            kickX = kickY = returnX = returnY = 0.0f;
        } else {
            // With no finger down both samples read zero, so Move mixes in no travel and the last
            // speed fades by inertiaFactor each update.
            previousX = previousY = 0;
        }
        return;
    }
    if (n == 2) {
        if (PinchStep(fov, pinchDistance, ScopeSpread(touches.front(), touches.back()), fovStep)) ZoomIn(fov);
    } else if (n == 1) {
        currentX = touches[0].x;
        currentY = touches[0].y;
    }
}

void FPSCamera::Move() {
    const FPSCameraSettings& s = GetFPSCameraSettings();
    const bool sample = currentX != 0 || currentY != 0;
    const bool returning = returnX * returnX + returnY * returnY > 0.1f;
    if (!sample && kickX * kickX + kickY * kickY <= 0.01f && !returning) {
        kickX = kickY = 0.0f;
        return;
    }
    const float f = CameraManager::GetInstance()->GetFov();
    int32_t width = 0, height = 0;
    Application::GetRenderTargetSize(width, height);
    const float w = float(std::max(width, 1)), h = float(std::max(height, 1));
    float turn = 0.0f, tilt = 0.0f;
    // With the default settings a shot's kickY of 5.75 fades to 5.175, 4.6575 and 4.19 over three
    // updates. That is below the cutoff of 4.5, so the fourth drops it and starts the return.
    if (kickY < s.recoilReturnCutoff && returning) {
        kickX = kickY = 0.0f;
        returnX *= s.recoilReturnInertiaFactor;
        returnY *= s.recoilReturnInertiaFactor;
        turn = returnX * kDragGain * f / w;
        tilt = returnY * kDragGain * f / h;
    } else {
        const float keep = s.inertiaFactor;
        kickX = (1.0f - keep) * float(previousX - currentX) + keep * kickX;
        kickY = (1.0f - keep) * float(previousY - currentY) + keep * kickY;
        previousX = currentX;
        previousY = currentY;
        // Marks the sample as used; a single finger still down writes a new one before the next
        // step.
        currentX = currentY = 0;
        // The zoom scales the turn: a speed of 5 on a 1000 pixel wide target turns 0.5 degrees at
        // a field of view of 50, but 0.06 at 6.
        turn = kickX * kDragGain * f / w;
        tilt = kickY * kDragGain * f / h;
    }
    if (followed_) {
        const double half = double(turn) * 0.017453292 * 0.5;
        const quarra::quaternion z(0.0f, 0.0f, float(std::sin(half)), float(std::cos(half)));
        followed_->SetRotation(followed_->GetRotation() * z);
    }
    // Each limit is tested before the step, so the last step may pass it.
    if (tilt < 0.0f && pitch < kPitchDown) pitch -= tilt;
    else if (tilt > 0.0f && pitch > kPitchUp) pitch -= tilt;
}

void FPSCamera::ZoomIn(float degrees) {
    if (degrees >= kMinFov && degrees <= kMaxFov) CameraManager::GetInstance()->SetFovDegrees(degrees);
}

void FPSCamera::ApplyRecoil() {
    const FPSCameraSettings& s = GetFPSCameraSettings();
    kickY = s.recoilY;
    kickX = s.recoilX * ((std::rand() & 1) ? 1.0f : -1.0f);
    // Opposite to the kick and smaller: 5.75 * 0.31 gives -1.78, whose square exceeds the 0.1
    // threshold, so TakeTouches ignores fingers from the next update on.
    returnY = -(s.recoilY * s.recoilReturnRatioY);
    returnX = -(s.recoilX * s.recoilReturnRatioX);
}

void FPSCamera::Deactivate() {
    touchCount = pinchDistance = 0;
    previousX = previousY = currentX = currentY = 0;
    fov = kMaxFov;
    fovStep = 0.1f;
    kickX = kickY = 0.0f;
    CameraManager::GetInstance()->SetFovDegrees(kMaxFov);
    if (auto* player = dynamic_cast<Player*>(followed_)) player->m_scopeView = false;
    settled_ = false;
}
