// The driving and flight cameras on a vehicle standing at the origin (forward -y): placement
// behind it from the vehicle's camera values, the rules that start and end free look, the hold
// that counts only moving time, the swing behind a vehicle driving the other way and the
// flight camera's chase.
#include "Game/Camera/DrivingCamera.h"
#include "Game/Camera/FlightCamera.h"

#include "Game/World/GameObjectManager.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../Vehicles/VehicleKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using quarra::vector3d;
constexpr float kPi = 3.14159265358979f;

class VehicleCameras : public testing::Test {
protected:
    VehicleCameras() {
        GetCameraSettings() = CameraSettings();
        vehicle_.sceneNode = new quarra::CEmptySceneNode(-1);
        vehicle_.sceneNode->updateAbsoluteTransformation(1);
        meta_.kind = 4;
        meta_.isVehicle = true;
        vehicle_.metaType = &meta_;
    }
    ~VehicleCameras() override {
        Screen::SetDragging(false);
        vehicle_.metaType = nullptr;
        vehicle_.m_mountedWeapon = nullptr;
        if (anchor_) {
            anchor_->remove();
            anchor_->drop();
        }
        GetCameraSettings() = CameraSettings();
    }
    // Kilometres an hour as the vehicle's speed.
    void Drive(float kmh, int32_t motion) {
        vehicle_.m_speed = kmh / 3.6f;
        vehicle_.m_motionState = motion;
    }

    MetaType meta_;
    TestVehicle vehicle_;
    quarra::CEmptySceneNode* anchor_ = nullptr;
};

} // namespace

TEST_F(VehicleCameras, BothStandBehindTheVehicleAtItsCameraValues) {
    vehicle_.m_cameraDistance = 500;
    vehicle_.m_cameraElevation = 300;
    vehicle_.m_lookAtHeight = 100;
    DrivingCamera driving(nullptr, &anchor_);
    FlightCamera flight(nullptr, &anchor_);
    EXPECT_EQ(GetCameraSettings().minAngle, -5.0f);
    EXPECT_EQ(GetCameraSettings().maxAngle, 45.0f);
    for (VehicleCamera* camera : {static_cast<VehicleCamera*>(&driving), static_cast<VehicleCamera*>(&flight)}) {
        camera->Activate(&vehicle_, 0);
        vector3d target;
        camera->GetTarget(target);
        EXPECT_NEAR(target.Z, 100.0f, 1e-3f);
        // 400 behind (+y, the vehicle faces -y) and 300 up.
        EXPECT_NEAR(camera->GetPosition().X, 0.0f, 1e-3f);
        EXPECT_NEAR(camera->GetPosition().Y, 400.0f, 1e-2f);
        EXPECT_NEAR(camera->GetPosition().Z, 400.0f, 1e-2f);
        EXPECT_EQ(GetCameraSettings().distance, 500.0f);
        EXPECT_FALSE(camera->IsSettled());
    }
}

TEST_F(VehicleCameras, FreeLookStartsByTheKindsRules) {
    Weapon* turret = reinterpret_cast<Weapon*>(&meta_);  // only its presence is read
    struct Case {
        const char* what;
        bool flight;
        int32_t kind;
        bool weapon;
        bool drag;
        bool freeLook;
    } cases[] = {
        {"driving, a mounted weapon at rest: at once", false, 4, true, false, true},
        {"flight, a mounted weapon at rest: not without a drag", true, 4, true, false, false},
        {"driving, a drag", false, 4, false, true, true},
        {"flight, a drag", true, 7, false, true, true},
        {"driving a helicopter, a drag: no free look", false, 7, false, true, false},
        {"driving, nothing", false, 4, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        meta_.kind = c.kind;
        vehicle_.m_mountedWeapon = c.weapon ? turret : nullptr;
        Drive(0.0f, 0);
        Screen::SetDragging(c.drag);
        std::unique_ptr<VehicleCamera> camera;
        if (c.flight) camera = std::make_unique<FlightCamera>(&vehicle_, &anchor_);
        else camera = std::make_unique<DrivingCamera>(&vehicle_, &anchor_);
        camera->Update(0.033f);
        EXPECT_EQ(camera->IsFreeLook(), c.freeLook);
    }
}

TEST_F(VehicleCameras, AfterADragThePlaceHoldsForTwoSecondsOfMovingTime) {
    DrivingCamera camera(&vehicle_, &anchor_);
    Screen::SetDragging(true);
    camera.Update(0.1f);
    ASSERT_TRUE(camera.IsFreeLook());
    Screen::SetDragging(false);
    // Standing still counts nothing.
    for (int i = 0; i < 50; ++i) camera.Update(0.1f);
    EXPECT_TRUE(camera.IsFreeLook());
    EXPECT_TRUE(camera.IsHolding());
    // The first moving frame ends the free look and starts the clock at its own length.
    Drive(30.0f, 1);
    camera.Update(0.1f);
    EXPECT_FALSE(camera.IsFreeLook());
    EXPECT_EQ(camera.GetHoldMs(), 100);
    // A stop in between counts nothing either.
    for (int i = 0; i < 18; ++i) camera.Update(0.1f);
    EXPECT_EQ(camera.GetHoldMs(), 1900);
    Drive(0.0f, 0);
    for (int i = 0; i < 20; ++i) camera.Update(0.1f);
    EXPECT_TRUE(camera.IsHolding());
    Drive(30.0f, 1);
    camera.Update(0.1f);
    EXPECT_EQ(camera.GetHoldMs(), 2000);
    EXPECT_TRUE(camera.IsHolding());
    camera.Update(0.1f);
    EXPECT_FALSE(camera.IsHolding()) << "follows again";
}

// Driving forward at 100 km/h with the camera in front looking back swings it 500 degrees a
// second; reversing with the camera behind swings only while the swing stays within the half
// turn.
TEST_F(VehicleCameras, TheSwingBehindAVehicleDrivingTheOtherWay) {
    DrivingCamera camera(&vehicle_, &anchor_);
    const vector3d anchor = vector3d(0, 0, float(vehicle_.m_lookAtHeight));
    const float flat = std::sqrt(650.0f * 650.0f - 180.0f * 180.0f);
    struct Case {
        const char* what;
        int32_t motion;
        float side;       // degrees of the camera's bearing from straight in front (-y)
        float turn;       // expected change of the bearing, degrees
    } cases[] = {
        {"forward, looking back from ahead and a little aside", 1, 20.0f, 5.0f},
        {"forward, looking back from the other side", 1, -20.0f, -5.0f},
        {"forward, the camera behind: no swing", 1, 180.0f, 0.0f},
        {"standing: no swing", 0, 20.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drive(100.0f, c.motion);
        const float a = c.side * kPi / 180.0f;
        // Bearing measured from -y towards +x.
        camera.SetPosition(anchor + vector3d(std::sin(a) * flat, -std::cos(a) * flat, 180.0f));
        camera.Update(0.01f);
        const vector3d offset = camera.GetPosition() - anchor;
        const float bearing = std::atan2(offset.X, -offset.Y) * 180.0f / kPi;
        const float i = std::cos(a);  // forward . (anchor - camera) direction, flattened
        // The swing scales with |I|: the camera is not exactly ahead.
        EXPECT_NEAR(std::remainder(bearing - c.side, 360.0f), c.turn == 0.0f ? 0.0f : c.turn * std::fabs(i) * 0.96f, 0.25f);
        EXPECT_NEAR((offset - vector3d(0, 0, offset.Z)).getLength(), flat, 0.5f);
    }
}

TEST_F(VehicleCameras, TheFlightCameraChasesAPointBehindByTheFrameTime) {
    vehicle_.m_cameraDistance = 500;
    vehicle_.m_cameraElevation = 300;
    FlightCamera camera(&vehicle_, &anchor_);
    const vector3d goal = camera.GetPosition();
    struct Case {
        float dt;
        float share;
    } cases[] = {{0.05f, 0.25f}, {0.2f, 1.0f}, {0.3f, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        const vector3d start = goal + vector3d(200, 0, 0);
        camera.SetPosition(start);
        Drive(50.0f, 1);
        camera.Update(c.dt);
        EXPECT_NEAR(camera.GetPosition().X, 200.0f - 200.0f * c.share, 0.05f) << "the factor is not clamped";
    }
}
