#pragma once
// The vehicle cameras: at the shared distance from an anchor fixed to the vehicle, always
// looking at it. A drag turns the camera round the anchor (free look); once the drag has ended,
// the camera keeps its place for two seconds of driving and then follows again. The driving
// camera (kind 1) trails like a towed object and swings behind a vehicle driving the other
// way; the flight camera (kind 2) chases a point behind the aircraft along its forward axis.
#include "Game/Camera/Camera.h"

class Vehicle;

class VehicleCamera : public Camera {
public:
    // Moving time the free-look place is held after a drag, milliseconds.
    static constexpr int32_t kHoldMs = 2000;

    VehicleCamera(quarra::CEmptySceneNode** anchorHolder);

    void GetTarget(quarra::vector3d& out) const override { out = AnchorPosition(); }
    void Activate(LevelObject* vehicle, int32_t placement) override;
    void Update(float dt) override;
    // The first time after each activation: the vehicle's radio starts.
    void OnSettled() override;
    void Reserved() override {}
    // From the vehicle's side (1) or the other side.
    void SetSideView(int32_t side) override;

    bool IsFreeLook() const { return freeLook_; }
    bool IsHolding() const { return hold_; }
    int32_t GetHoldMs() const { return holdMs_; }
    const quarra::vector3d& GetViewDirection() const { return viewDir_; }
    const quarra::vector3d& GetFollowOffset() const { return followOffset_; }

protected:
    // The kind's rules for starting and ending free look; touching = a drag is in progress.
    virtual void ChooseMode(float dt, bool touching, float speedKmh) = 0;
    // The kind's follow step.
    virtual void Follow(float dt) = 0;
    void StartFreeLook();
    // After a drag: the hold ends once the vehicle has moved for kHoldMs.
    void CountHold(float dt, float speedKmh);
    void FreeLookPlacement();
    Vehicle* GetVehicle() const;
    // The flat back axis of the vehicle (the way the camera stands behind it).
    quarra::vector3d BackAxis() const;

    quarra::vector3d followOffset_;
    float previousAnchorHeight_ = 0.0f;
    quarra::vector3d viewDir_;
    bool freeLook_ = false;
    bool hold_ = false;
    int32_t holdMs_ = kHoldMs;
};

class DrivingCamera : public VehicleCamera {
public:
    static constexpr int32_t kKind = 1;

    DrivingCamera(LevelObject* vehicle, quarra::CEmptySceneNode** anchorHolder);
    // The anchor moves to another object: with its own camera values when it is a vehicle.
    void AttachTo(LevelObject* object) override;
    // The keyboard modes' distance.
    void SetDistance(int32_t distance);

protected:
    void ChooseMode(float dt, bool touching, float speedKmh) override;
    void Follow(float dt) override;
};

// The camera-direction degrees per second per km/h of a swing behind a vehicle.
inline constexpr float kDrivingSwingRate = 5.0f;
