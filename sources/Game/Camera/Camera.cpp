/*
 * Turns drags into view directions, eases a point between two ends, and gives the cameras their
 * shared ground, zoom and anchor services. One process-wide settings object links these parts:
 * free look reads its factors and limits, zooming rewrites its distance and elevation, and the
 * debugger page edits it in place. Each camera owns one ground probe, which every ground or water
 * query moves. The anchor is a scene node hung under a parent, and its world position is worked
 * out from that parent's matrix.
 */
#include "Game/Camera/Camera.h"

#include "Game/Camera/FPSCamera.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/Varkon/Player.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "quarra/core/Matrix4.h"
#include "quarra/debugger/Tweakable.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

namespace {
// The probe searches ground within this height above a point.
constexpr float kProbeWindow = 10.0f;
} // namespace

// Built on the first call, so it can be used during static initialisation. Callers get the object
// itself, and a zoom by one camera therefore shows in all of them.
CameraSettings& GetCameraSettings() {
    static CameraSettings settings;
    return settings;
}

// A vertical or zero vector gives the zero vector, which callers test for as "no heading".
vector3d FlatUnit(const vector3d& v) {
    const float length = std::sqrt(v.X * v.X + v.Y * v.Y);
    return length > 0.0f ? vector3d(v.X / length, v.Y / length, 0.0f) : vector3d();
}

vector3d UnitOrZero(const vector3d& v) {
    const float length = v.getLength();
    return length > 0.0f ? v * (1.0f / length) : v;
}

// Splits v into pitch and yaw in degrees, subtracts the offsets and rebuilds a unit vector. Yaw 0
// is +Y and grows towards -X: with level pitch allowed, (0, 1, 0) and offsetX 90 give yaw -90,
// which is (1, 0, 0). v has to be of unit length, because its dot product with n is read as the
// cosine of the pitch.
vector3d TurnedByFreeLook(const vector3d& v, float offsetX, float offsetY, bool verticalAsFlat) {
    constexpr double kDegrees = 57.2957763671875;
    constexpr double kRadians = 0.017453292519943295;
    const CameraSettings& s = GetCameraSettings();
    const vector3d flat = FlatUnit(v);
    // A vertical v has no heading. With verticalAsFlat it is compared with itself, so its pitch
    // starts at 0 instead of 90 degrees.
    const vector3d n = verticalAsFlat && flat.X == 0.0f && flat.Y == 0.0f ? v : flat;
    double pitch = std::acos(std::clamp(double(n.dotProduct(v)), -1.0, 1.0)) * kDegrees;
    // acos returns no sign, so the sign of Z tells down from up; the sign of X does the same for
    // the yaw below.
    if (v.Z < 0.0f) pitch = -pitch;
    pitch -= offsetY;
    // Limited after the offset is applied, so a long drag stops at the limit.
    if (pitch > s.maxAngle) pitch = s.maxAngle;
    else if (pitch < s.minAngle) pitch = s.minAngle;
    double yaw = std::acos(std::clamp(double(n.Y), -1.0, 1.0)) * kDegrees;
    if (n.X > 0.0f) yaw = -yaw;
    yaw -= offsetX;
    const double p = pitch * kRadians, w = yaw * kRadians;
    vector3d dir(float(-std::sin(w) * std::cos(p)), float(std::cos(w) * std::cos(p)), float(std::sin(p)));
    const float length = dir.getLength();
    return length > 0.0f ? dir * (1.0f / length) : dir;
}

// --- the interpolator ---------------------------------------------------------------------------

void CameraInterpolator::Start(const vector3d& start, const vector3d& end, float seconds) {
    // The mode goes back to a single run, so a loop or ping-pong has to be chosen after this call.
    from = current = start;
    to = end;
    t = 0.0f;
    mode = kOnce;
    forward = true;
    duration = seconds;
}

// Both ends are equal, so a later Step in any mode still yields this point.
void CameraInterpolator::Hold(const vector3d& at) {
    from = current = to = at;
    t = 1.0f;
}

// With a duration of 2 and dt 0.5, t moves by 0.25 and a single run arrives after four steps.
void CameraInterpolator::Step(float dt) {
    // A zero or negative duration would divide by zero or run backwards, so it jumps straight to
    // an end.
    const bool instant = !(duration > 0.0f);
    const float step = instant ? 0.0f : dt / duration;
    switch (mode) {
    case kOnce:
        t = instant ? 1.0f : std::min(1.0f, t + step);
        break;
    case kLoop:
        t = instant ? 0.0f : t + step;
        // The overshoot is dropped: 0.9 plus 0.2 restarts at 0, not at 0.1.
        if (t > 1.0f) t = 0.0f;
        break;
    case kPingPong:
        if (forward) {
            t = instant ? 1.0f : t + step;
            if (t >= 1.0f) {
                t = 1.0f;
                forward = false;
            }
        } else {
            t = instant ? 0.0f : t - step;
            if (t <= 0.0f) {
                t = 0.0f;
                forward = true;
            }
        }
        break;
    default:
        return;
    }
    current = from + (to - from) * t;
}

// --- the camera base ----------------------------------------------------------------------------

Camera::Camera(quarra::CEmptySceneNode** anchorHolder)
    : anchorHolder_(anchorHolder), probe_(new PhysicAttributes(1, nullptr, false)) {}

Camera::~Camera() {
    delete probe_;
}

// Queries the ground afresh at the camera's position, since the probe may last have been used for
// another point.
bool Camera::IsOverWater() {
    probe_->UpdateGround(position_, kProbeWindow, 0, 0.0f);
    const PhysicPart* part = probe_->GetPart(0);
    return part && part->triangle != kNoTriangle && PhysicMgr::GetInstance().IsTriangleInLayer(part->triangle, kNavWater);
}

void Camera::GetDirection(vector3d& out) const {
    out = target_ - position_;
    const float length = out.getLength();
    if (length > 0.0f) out = out * (1.0f / length);
}

// The offsets are replaced on each call, not added up.
void Camera::FreeLook(int32_t dx, int32_t dy) {
    int32_t width = 0, height = 0;
    Application::GetRenderTargetSize(width, height);
    // Without a screen there is nothing to turn by.
    if (width <= 0 || height <= 0) return;
    const CameraSettings& s = GetCameraSettings();
    freeLookX_ = s.horizontalFactor * 100.0f * float(dx) / float(height);
    if (s.invertHorizontal) freeLookX_ = -freeLookX_;
    freeLookY_ = s.verticalFactor * 100.0f * float(dy) / float(width);
    if (s.invertVertical) freeLookY_ = -freeLookY_;
}

// The distance stops at 1, and the elevation shrinks in the same ratio to keep the viewing angle.
// Distance 10 and elevation 4 zoomed by 5 become 5 and 2.
void Camera::ZoomIn(float amount) {
    CameraSettings& s = GetCameraSettings();
    // Saved on the first zoom only, so that repeated zooms still return to the starting distance.
    if (!zoomed_) savedDistance_ = s.distance;
    const float old = s.distance;
    const float now = std::max(s.distance - amount, 1.0f);
    if (old != 0.0f) s.elevation *= now / old;
    s.distance = now;
    zoomed_ = true;
}

void Camera::ResetZoom() {
    CameraSettings& s = GetCameraSettings();
    if (zoomed_ && s.distance != 0.0f) {
        // Scaled back, not restored, so an elevation edited while zoomed keeps its change in
        // proportion.
        s.elevation *= savedDistance_ / s.distance;
        s.distance = savedDistance_;
    }
    zoomed_ = false;
}

// The ground update comes last so that it works with the part just copied. Null ends the following
// and skips the copy and the update.
void Camera::Attach(LevelObject* followed) {
    followed_ = followed;
    PhysicAttributes::SetPartSurface(probe_, 0, 1);
    if (!followed) return;
    if (followed->physicAttributes && followed->physicAttributes->partCount > 0)
        PhysicAttributes::CopyPart(probe_, followed->physicAttributes, 0, 0);
    probe_->UpdateGround(followed->GetPosition(), kProbeWindow, 0, 0.0f);
}

float Camera::GroundHeightAt(const vector3d& point) {
    return probe_->UpdateGround(point, kProbeWindow, 0, 0.0f);
}

// When the player is seated, the parent's tilt is left out. For a heading along +X, an anchor hung
// at depth 5 and height 2 lies at the parent's position plus (5, 0, 2).
vector3d Camera::AnchorPosition() const {
    quarra::CEmptySceneNode* anchor = GetAnchor();
    if (!anchor) return vector3d();
    const vector3d local = anchor->getPosition();
    quarra::ISceneNode* parent = anchor->getParent();
    if (!parent) return local;
    const quarra::matrix4& m = parent->getAbsoluteTransformation();
    const Player* player = Player::GetCurrent();
    if (player && player->isSeated()) {
        // Only the heading of the parent: its forward axis (the negated second row) flattened.
        const vector3d forward = FlatUnit(m.rotateVect(vector3d(0.0f, -1.0f, 0.0f)));
        // A parent pointing straight up or down has no heading and falls through to the full
        // rotation.
        if (forward.X != 0.0f || forward.Y != 0.0f) {
            // The local axes turned to that heading: -y along forward, x to its right.
            const vector3d x(-forward.Y, forward.X, 0.0f);
            const vector3d y(-forward.X, -forward.Y, 0.0f);
            return m.getTranslation() + x * local.X + y * local.Y + vector3d(0.0f, 0.0f, local.Z);
        }
    }
    return m.getTranslation() + m.rotateVect(local);
}

// Callers that pass the same holder share one anchor, created by the first of them.
quarra::CEmptySceneNode* MakeCameraAnchor(quarra::CEmptySceneNode** holder) {
    if (!holder) return nullptr;
    if (!*holder) {
        // The holder keeps a counted reference of its own; the manager lets go of it.
        *holder = new quarra::CEmptySceneNode(-1);
        (*holder)->grab();
        (*holder)->setName("CameraAnchor");
    }
    return *holder;
}

void HangCameraAnchor(quarra::CEmptySceneNode* anchor, quarra::ISceneNode* parent, float depth, float height) {
    if (!anchor) return;
    anchor->setRotation(quarra::quaternion());
    // Forward is -y in the parent's space, so a positive depth lies ahead of it.
    anchor->setPosition(vector3d(0.0f, -depth, height));
    anchor->setVisible(true);
    if (!parent) return;
    if (anchor->getParent() != parent) {
        // Removing the node gives up the old parent's reference, so this one keeps it alive until
        // the new parent holds its own.
        anchor->grab();
        if (anchor->getParent()) anchor->remove();
        parent->addChild(anchor);
        anchor->drop();
    }
    // AnchorPosition reads the parent's absolute matrix, so it is refreshed now.
    parent->updateAbsoluteTransformation(1);
}

// --- the camera's debugger page --------------------------------------------------------------------

namespace {

// The settings bound in place: an edit takes effect at the next frame.
class CameraDebugsPage : public quarra::Tweakable {
public:
    CameraDebugsPage() : Tweakable("CameraDebugs") {
        CameraSettings& s = GetCameraSettings();
        BeginGroup("Camera");
        AddBool("Disable camera switch", &s.disableSwitch);
        AddBool("Disable camera update", &s.disableUpdate);
        EndGroup();
        BeginGroup("Hardlock Smoothing");
        AddBool("Use smoothing", &s.useSmoothing);
        AddFloat("Switch target time", &s.switchTargetTime);
        AddFloat("Freelook end time", &s.freeLookEndTime);
        EndGroup();
        // A distance edited during a zoom is lost when ResetZoom puts the saved one back.
        AddFloat("camera distance", &s.distance);
        AddFloat("camera elevation", &s.elevation);
        AddFloat("look-at height", &s.lookAtHeight);
        AddFloat("look-at depth", &s.lookAtDepth);
        AddFloat("min angle", &s.minAngle);
        AddFloat("max angle", &s.maxAngle);
        AddBool("debug look-at", &s.debugLookAt);
        AddBool("lock freelook mode", &s.lockFreeLook);
        AddInt("keyboard pan speed", &s.keyboardPanSpeed);
        BeginGroup("FreeLook");
        AddBool("Invert horizontal", &s.invertHorizontal);
        AddBool("Invert vertical", &s.invertVertical);
        AddFloat("Horizontal factor", &s.horizontalFactor);
        AddFloat("Vertical factor", &s.verticalFactor);
        // The two angle limits are bound a second time here; both entries edit the same values.
        AddFloat("Min vertical angle", &s.minAngle);
        AddFloat("Max vertical angle", &s.maxAngle);
        EndGroup();
        FPSCameraSettings& scope = GetFPSCameraSettings();
        BeginGroup("FPSCamera");
        AddFloat("g_wobbleFactor", &scope.wobbleFactor);
        AddFloat("g_inertiaFactor", &scope.inertiaFactor);
        AddFloat("g_recoilReturnInertiaFactor", &scope.recoilReturnInertiaFactor);
        AddFloat("g_recoilReturnCutoff", &scope.recoilReturnCutoff);
        AddFloat("g_recoilX", &scope.recoilX);
        AddFloat("g_recoilReturnRatioX", &scope.recoilReturnRatioX);
        AddFloat("g_recoilY", &scope.recoilY);
        AddFloat("g_recoilReturnRatioY", &scope.recoilReturnRatioY);
        EndGroup();
        BeginGroup("Jetpack Camera");
        AddFloat("lookAt HorizOffset", &s.jetpackHorizOffset);
        AddFloat("lookAt UpOffset", &s.jetpackUpOffset);
        AddFloat("lookAt DownOffset", &s.jetpackDownOffset);
        EndGroup();
    }
};

quarra::Tweakable* CreateCameraDebugsPage(void*) {
    return new CameraDebugsPage;
}

// The initialiser registers the factory at program start; the page itself is built only when the
// factory is called.
const bool g_cameraPageRegistered = TweakRegistry::Register("CameraDebugs", &CreateCameraDebugsPage);

} // namespace
