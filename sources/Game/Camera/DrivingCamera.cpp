/*
 * Keeps a camera at a set distance from an anchor node hung on the vehicle. Activation loads the
 * vehicle's own distances, and an update lets ChooseMode pick between free look, which turns the
 * stored view direction around the anchor, and Follow. The driving kind tows its old position
 * along and swings it round in some motion states; the flight kind eases towards a point behind
 * the vehicle. The view direction and the previous anchor height carry over between updates, so
 * both placements refresh them.
 */
#include "Game/Camera/DrivingCamera.h"

#include "Game/Camera/FlightCamera.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

namespace {

constexpr double kDegrees = 57.2957763671875;
constexpr double kRadians = 0.017453292519943295;
constexpr int32_t kHelicopterKind = 7;
constexpr float kMinAngle = -5.0f;
constexpr float kMaxAngle = 45.0f;

// The flat distance at the distance and elevation, the elevation held within the distance.
float Flat(float distance, float elevation) {
    // A distance of 500 with an elevation of 300 leaves 400 on the flat. An elevation of 600 is
    // held to 500 and leaves 0, not the root of a negative number.
    const double d = distance, e = std::min(std::fabs(double(elevation)), std::fabs(d));
    return float(std::sqrt(d * d - e * e));
}

} // namespace

VehicleCamera::VehicleCamera(quarra::CEmptySceneNode** anchorHolder) : Camera(anchorHolder) {
    CameraSettings& s = GetCameraSettings();
    s.minAngle = kMinAngle;
    s.maxAngle = kMaxAngle;
}

Vehicle* VehicleCamera::GetVehicle() const {
    return AsVehicle(followed_);
}

vector3d VehicleCamera::BackAxis() const {
    quarra::CEmptySceneNode* anchor = GetAnchor();
    quarra::ISceneNode* parent = anchor ? anchor->getParent() : nullptr;
    if (!parent) return vector3d();
    // The vehicle's front is its -Y axis, so +Y points backwards. The axis comes from the anchor's
    // parent, which is why the anchor must be hung before this is called.
    const vector3d back = parent->getAbsoluteTransformation().rotateVect(vector3d(0.0f, 1.0f, 0.0f));
    return FlatUnit(back);
}

void VehicleCamera::Activate(LevelObject* object, int32_t) {
    Attach(object);
    settled_ = freeLook_ = hold_ = false;
    Vehicle* vehicle = GetVehicle();
    if (!vehicle || !vehicle->sceneNode) return;
    CameraSettings& s = GetCameraSettings();
    s.distance = float(vehicle->m_cameraDistance);
    s.lookAtDepth = float(vehicle->m_lookAtDepth);
    s.lookAtHeight = float(vehicle->m_lookAtHeight);
    HangCameraAnchor(MakeCameraAnchor(anchorHolder_), vehicle->sceneNode.get(), s.lookAtDepth, s.lookAtHeight);
    const vector3d a = AnchorPosition();
    previousAnchorHeight_ = a.Z;
    s.elevation = float(vehicle->m_cameraElevation);
    const vector3d b = BackAxis();
    const float g = Flat(s.distance, s.elevation);
    followOffset_ = vector3d(g * b.X, g * b.Y, s.elevation);
    position_ = a + followOffset_;
    viewDir_ = UnitOrZero(position_ - a);
}

void VehicleCamera::StartFreeLook() {
    // Starting from where the camera stands now keeps the view from jumping when free look takes
    // over.
    viewDir_ = UnitOrZero(position_ - AnchorPosition());
    freeLook_ = true;
    hold_ = true;
}

void VehicleCamera::CountHold(float dt, float speedKmh) {
    // Standing still never uses up the hold, so the chosen view of a parked vehicle stays until it
    // moves.
    if (speedKmh == 0.0f) return;
    const int32_t ms = int32_t(dt * 1000.0f);
    if (freeLook_) {
        // The first moving update after the drag ends free look and restarts the count, but hold_
        // stays set, so Update keeps the free placement until kHoldMs has been driven.
        freeLook_ = false;
        holdMs_ = ms;
    } else if (holdMs_ >= kHoldMs) {
        hold_ = false;
    } else {
        holdMs_ += ms;
    }
}

void VehicleCamera::Update(float dt) {
    Vehicle* vehicle = GetVehicle();
    CameraSettings& s = GetCameraSettings();
    if (quarra::CEmptySceneNode* anchor = GetAnchor(); anchor && vehicle && vehicle->sceneNode)
        anchor->setPosition(vector3d(0.0f, -s.lookAtDepth, s.lookAtHeight));
    const float speed = vehicle ? vehicle->GetSpeed() : 0.0f;
    ChooseMode(dt, Screen::IsDragging(), speed);
    if (freeLook_ || hold_ || s.lockFreeLook) {
        FreeLookPlacement();
        return;
    }
    if (!vehicle || !vehicle->sceneNode) return;
    Follow(dt);
}

void VehicleCamera::FreeLookPlacement() {
    CameraSettings& s = GetCameraSettings();
    const vector3d a = AnchorPosition();
    previousAnchorHeight_ = a.Z;
    viewDir_ = TurnedByFreeLook(viewDir_, freeLookX_, freeLookY_, true);
    freeLookX_ = freeLookY_ = 0.0f;
    s.elevation = s.distance * viewDir_.Z;
    position_ = a + viewDir_ * s.distance;
}

void VehicleCamera::OnSettled() {
    // Activation clears the flag, so the radio is started once per activation, however often this
    // is called.
    if (settled_) return;
    if (Vehicle* vehicle = GetVehicle()) vehicle->startVehicleRadio();
    settled_ = true;
}

void VehicleCamera::SetSideView(int32_t side) {
    Vehicle* vehicle = GetVehicle();
    if (!vehicle) return;
    const vector3d axis = vehicle->GetNegXAxis();
    const vector3d a = side == 1 ? axis : axis * -1.0f;
    // This offset is subtracted from the vehicle's position, unlike in Activate, so the negated
    // elevation still raises the camera.
    followOffset_ = vector3d(a.X * float(vehicle->m_cameraDistance), a.Y * float(vehicle->m_cameraDistance),
                             -float(vehicle->m_cameraElevation));
    position_ = vehicle->GetPosition() - followOffset_;
}

// --- the driving camera ---------------------------------------------------------------------------

DrivingCamera::DrivingCamera(LevelObject* vehicle, quarra::CEmptySceneNode** anchorHolder) : VehicleCamera(anchorHolder) {
    Activate(vehicle, 0);
}

void DrivingCamera::SetDistance(int32_t distance) {
    GetCameraSettings().distance = float(distance);
}

void DrivingCamera::ChooseMode(float dt, bool touching, float speedKmh) {
    Vehicle* vehicle = GetVehicle();
    // At a standstill a mounted weapon opens free look without a touch; testing hold_ keeps it
    // from starting again on every update.
    if (speedKmh == 0.0f && vehicle && vehicle->m_mountedWeapon && !hold_) {
        StartFreeLook();
    } else if (!touching) {
        CountHold(dt, speedKmh);
    } else if (!freeLook_ && !(vehicle && vehicle->GetKind() == kHelicopterKind)) {
        StartFreeLook();
    }
}

void DrivingCamera::Follow(float dt) {
    Vehicle* vehicle = GetVehicle();
    CameraSettings& s = GetCameraSettings();
    const vector3d anchor = AnchorPosition();
    const int32_t m = vehicle->m_motionState;
    const float speed = vehicle->GetSpeed();
    const vector3d v = UnitOrZero(anchor - position_);
    const vector3d side = vehicle->GetNegXAxis();
    const vector3d fwd = vehicle->GetNegYAxis();
    // The bearing runs from the anchor's new place to the camera's old one, and only its length is
    // reset below. The camera is thus towed, and its offset turns as the vehicle drives away.
    float k = position_.X - anchor.X, j = position_.Y - anchor.Y;
    const float h = side.dotProduct(v), i = fwd.dotProduct(v);
    // A negative i means the camera looks against the vehicle's front. Straight ahead of a moving
    // vehicle, towing would only push the camera along, so state 1 adds a swing there; state 3
    // does so for the opposite side.
    if ((m == 1 && i < 0.0f) || (m == 3 && i > 0.0f)) {
        const vector3d b = BackAxis();
        const float lengths = std::sqrt(k * k + j * j) * std::sqrt(b.X * b.X + b.Y * b.Y);
        double a = lengths > 0.0f ? std::acos(std::clamp(double((k * b.X + j * b.Y) / lengths), -1.0, 1.0)) * kDegrees : 0.0;
        if (!(h > 0.0f)) a = -a;
        const float sign = h > 0.0f ? -1.0f : 1.0f;
        const double c = double(sign * speed * i * -kDrivingSwingRate * dt);
        // In state 3 a step that would reach or pass 180 degrees from the back axis is dropped:
        // 170 plus 2 is applied, 179 plus 2 is not.
        if (m == 1 || (-180.0 < a + c && a + c < 180.0)) {
            const double theta = -c * kRadians;
            const double ct = std::cos(theta), st = std::sin(theta);
            const double nk = k * ct - j * st, nj = k * st + j * ct;
            k = float(nk);
            j = float(nj);
        }
    }
    // Measured against the previous anchor height, so the camera rises with the vehicle: a camera
    // at 350 over an anchor at 100 gives 250, and with the anchor now at 120 it goes to 370. The
    // stored height must be replaced only after this.
    const float l = position_.Z - previousAnchorHeight_;
    s.elevation = l;
    previousAnchorHeight_ = anchor.Z;
    const float flat = Flat(s.distance, l);
    const float length = std::sqrt(k * k + j * j);
    if (length > 0.0f) {
        k /= length;
        j /= length;
    }
    followOffset_ = vector3d(flat * k, flat * j, std::clamp(l, -std::fabs(s.distance), std::fabs(s.distance)));
    position_ = anchor + followOffset_;
    viewDir_ = UnitOrZero(position_ - anchor);
}

void DrivingCamera::AttachTo(LevelObject* object) {
    if (!object) return;
    CameraSettings& s = GetCameraSettings();
    float depth = s.lookAtDepth, height = s.lookAtHeight;
    const Vehicle* vehicle = object->metaType && object->metaType->isVehicle ? AsVehicle(object) : nullptr;
    // An object that is no vehicle keeps the look-at depth and height already set.
    if (vehicle) {
        depth = s.lookAtDepth = float(vehicle->m_lookAtDepth);
        height = s.lookAtHeight = float(vehicle->m_lookAtHeight);
    }
    HangCameraAnchor(MakeCameraAnchor(anchorHolder_), object->sceneNode.get(), depth, height);
    // The next Follow then measures its elevation from this anchor, not from the one left behind.
    previousAnchorHeight_ = AnchorPosition().Z;
}

// --- the flight camera ----------------------------------------------------------------------------

FlightCamera::FlightCamera(LevelObject* vehicle, quarra::CEmptySceneNode** anchorHolder) : VehicleCamera(anchorHolder) {
    Activate(vehicle, 0);
}

void FlightCamera::ChooseMode(float dt, bool touching, float speedKmh) {
    if (touching) {
        if (!freeLook_) {
            StartFreeLook();
            previousAnchorHeight_ = AnchorPosition().Z;
        }
        return;
    }
    CountHold(dt, speedKmh);
}

void FlightCamera::Follow(float dt) {
    Vehicle* vehicle = GetVehicle();
    CameraSettings& s = GetCameraSettings();
    const vector3d anchor = AnchorPosition();
    const float e = float(vehicle->m_cameraElevation);
    s.elevation = e;
    previousAnchorHeight_ = anchor.Z;
    const vector3d f = vehicle->GetNegYAxis();
    const float m = Flat(s.distance, e);
    // The offset runs back along the nose, so climbing lowers the camera: with a flat distance of
    // 400, elevation 300 and a front of (0, 0.8, 0.6) it is (0, -320, 60).
    followOffset_ = vector3d(-m * f.X, -m * f.Y, e - m * f.Z);
    const vector3d goal = anchor + followOffset_;
    // Covers only a share of the remaining way, so the camera trails the vehicle: at a share of
    // 0.1 a gap of 50 shrinks to 45.
    position_ = position_ + (goal - position_) * (dt / kChaseSeconds);
    viewDir_ = UnitOrZero(position_ - anchor);
}
