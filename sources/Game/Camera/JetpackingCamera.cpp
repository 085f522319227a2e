/*
 * Each frame it turns the jetpack's climb, speed and heading into a look-at offset and a camera
 * distance, then leaves the movement itself to the follow camera's steps. Activate resets the
 * camera settings before it places the camera, so the placement already works with the jetpack's
 * values. The pull-back is a millisecond counter kept between frames, from which Update rebuilds
 * the distance. The jetpack pointer is borrowed, so Forget has to be called before that object
 * goes.
 */
#include "Game/Camera/JetpackingCamera.h"

#include "Game/Varkon/Vehicle/Jetpack.h"
#include "Game/World/GameObjectManager.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

namespace {
// The tweak values a placement resets.
constexpr float kElevation = 70.0f;
constexpr float kLookAtHeight = 50.0f;
constexpr float kHorizOffset = 15.0f;
constexpr float kUpOffset = 25.0f;
constexpr float kDownOffset = 75.0f;
// The jetpack moving away from the camera this much (cosine) and this fast (share of its top
// speed) pulls the camera back; between the slow mark and this one the pull-back holds.
constexpr float kFacingAway = 0.7f;
constexpr float kFast = 0.7f;
constexpr float kSlow = 0.6f;
// The placement mode that keeps the settings (the jetpack camera has no distance modes).
constexpr int32_t kKeepSettings = 2;

// Eases in and out on [0, 1]: 0.25 gives 0.1875 - 0.03125 = 0.15625, and 0.5 gives 0.5. The caller
// clamps first, since outside that range the cubic turns back.
float SmoothStep(float x) {
    return 3.0f * x * x - 2.0f * x * x * x;
}

} // namespace

JetpackingCamera::JetpackingCamera(LevelObject* followed, quarra::CEmptySceneNode** anchorHolder)
    : FollowCamera(nullptr, anchorHolder) {
    mode_ = kKeepSettings;
    if (followed) Activate(followed, 0);
}

void JetpackingCamera::ResetSettings() {
    CameraSettings& s = GetCameraSettings();
    s.distance = kBaseDistance;
    s.elevation = kElevation;
    s.minAngle = FollowCamera::kMinAngle;
    s.maxAngle = FollowCamera::kMaxAngle;
    s.lookAtHeight = kLookAtHeight;
    s.lookAtDepth = 0.0f;
    s.jetpackHorizOffset = kHorizOffset;
    s.jetpackUpOffset = kUpOffset;
    s.jetpackDownOffset = kDownOffset;
}

void JetpackingCamera::Activate(LevelObject* followed, int32_t placement) {
    ResetSettings();
    Place(followed, placement);
    settled_ = false;
    pullBackMs_ = 0;
    // A jetpack by its metatype's kind (the class itself for the flight values).
    if (followed && (followed->GetKind() == Jetpack::kTypeId ||
                     GameObjectManager::GetInstance()->IsJetpackType(followed->metaTypeIndex)))
        if (auto* pack = dynamic_cast<Jetpack*>(followed)) jetpack_ = pack;
}

void JetpackingCamera::Forget(const LevelObject* object) {
    if (jetpack_ && static_cast<const LevelObject*>(jetpack_) == object) jetpack_ = nullptr;
}

float JetpackingCamera::VerticalOffset(float v) {
    const CameraSettings& s = GetCameraSettings();
    v = std::clamp(v, -1.0f, 1.0f);
    // With the reset offsets of 25 up and 75 down, a ratio of 0.5 raises the point by 12.5 and
    // -0.5 lowers it by 37.5.
    return v > 0.0f ? s.jetpackUpOffset * SmoothStep(v) : -s.jetpackDownOffset * SmoothStep(-v);
}

void JetpackingCamera::Update(float dt) {
    if (!followed_) return;
    if (!PlacedForFrame()) return;
    CameraSettings& s = GetCameraSettings();
    vector3d translation(0.0f, -s.lookAtDepth, s.lookAtHeight);
    // Starts from the base each frame; adding the pull-back to last frame's distance would pile it
    // up.
    s.distance = kBaseDistance;
    // Activating on something other than a jetpack leaves the earlier pointer in place, so it
    // counts only while it is the object followed.
    if (jetpack_ && static_cast<LevelObject*>(jetpack_) == followed_) {
        const Jetpack* pack = jetpack_;
        const float climb = pack->GetVerticalSpeedRatio();
        const float vertical = VerticalOffset(climb);
        const float top = pack->GetMaxSpeed();
        const float speed = top > 0.0f ? std::fabs(pack->m_speed) / top : 0.0f;
        const float horizontal = s.jetpackHorizOffset * speed;
        const vector3d look = AnchorPosition();
        const vector3d h = FlatUnit(position_ - look);
        vector3d facing = pack->GetNegYAxis();
        facing.Z = std::fabs(facing.Z);
        const vector3d f = FlatUnit(facing);
        const float dot = h.dotProduct(f);
        // Whole milliseconds, the fraction dropped: a frame of 1/60 s counts as 16.
        const int32_t ms = int32_t(dt * 1000.0f);
        if (dot > kFacingAway && speed > kFast) {
            if (pullBackMs_ < kPullBackMs) pullBackMs_ = std::min(kPullBackMs, pullBackMs_ + ms);
        } else if (!(dot > kFacingAway && speed >= kSlow && speed <= kFast)) {
            pullBackMs_ = std::max(0, pullBackMs_ - ms);
        }
        // A counter of 500 adds 40 and gives a distance of 490; the full 1000 gives 530.
        s.distance += kPullBack * float(pullBackMs_) / float(kPullBackMs);
        const vector3d n = UnitOrZero(position_ - look);
        const float tilt = pack->m_tilt;
        // The shift is whole with the camera level with the point (n.Z 0) and fades to nothing
        // with the camera straight above it (n.Z 1).
        const float k = horizontal * (1.0f - n.Z);
        translation = vector3d(0.0f, -s.lookAtDepth - std::cos(tilt) * k, s.lookAtHeight + std::sin(tilt) * k + vertical);
    }
    if (quarra::CEmptySceneNode* anchor = GetAnchor()) anchor->setPosition(translation);
    const vector3d a = AnchorPosition();
    if (Screen::IsDragging()) {
        FreeLookStep(a);
        return;
    }
    FollowStep(a);
}
