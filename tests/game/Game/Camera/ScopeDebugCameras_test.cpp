// The sniper scope's and the debug camera's own rules: pinch zoom and its limits, the recoil's
// touch block, the pitch limits, the breath's sway, the debug camera's pitch clamp and moves, and
// the HUD hidden while the debug camera is active.
#include "Game/Camera/DebugCamera.h"
#include "Game/Camera/FPSCamera.h"

#include "Core/TouchTracker.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/World/Transformation.h"

#include "../Varkon/GameClockKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using quarra::vector3d;

// The camera and HUD managers are singletons, so both are reset before and after each test to keep
// one test's active camera or hidden HUD out of the next. Touches go through the fixture's own
// tracker: the helpers queue events, and a test then calls Frame before TakeTouches.
class ScopeDebugCameras : public testing::Test {
public:
    void SetUp() override {
        CameraManager::GetInstance()->Reset();
        GetFPSCameraSettings() = FPSCameraSettings();
        CHudManager::GetInstance()->Reset();
    }
    void TearDown() override {
        CameraManager::GetInstance()->Reset();
        CHudManager::GetInstance()->Reset();
    }
    // The explicit casts are required, because brace initialization rejects narrowing an int
    // variable to int16_t.
    void Down(int slot, int x, int y) { tracker_.OnTouchBegan(TouchPoint{int16_t(x), int16_t(y)}, slot); }
    void Move(int slot, int x, int y) { tracker_.OnTouchMoved(TouchPoint{int16_t(x), int16_t(y)}, slot); }
    void Up(int slot, int x, int y) { tracker_.OnTouchEnded(TouchPoint{int16_t(x), int16_t(y)}, slot); }
    void Frame() { tracker_.Update(33.0); }

    TouchTracker tracker_;
    // Holds the game clock under the test's control, so that time-driven effects such as the
    // breath's sway can be computed exactly.
    gameclock::ScopedClock clock_{1000};
};

TEST_F(ScopeDebugCameras, TheManagerSwitchesToBoth) {
    CameraManager* cameras = CameraManager::GetInstance();
    // The cast yields null both for a missing camera and for one of the wrong class, so one check
    // covers both.
    ASSERT_NE(dynamic_cast<FPSCamera*>(cameras->GetCamera(FPSCamera::kKind)), nullptr);
    ASSERT_NE(dynamic_cast<DebugCamera*>(cameras->GetCamera(DebugCamera::kKind)), nullptr);
    cameras->SetCamera(FPSCamera::kKind, nullptr, 0.0f);
    EXPECT_TRUE(cameras->IsCamera(FPSCamera::kKind));
    EXPECT_TRUE(cameras->IsActiveCameraSettled()) << "no blend: settled at once";
    cameras->SetCamera(DebugCamera::kKind, nullptr, 0.0f);
    EXPECT_TRUE(cameras->IsCamera(DebugCamera::kKind));
}

TEST_F(ScopeDebugCameras, ScopeRules) {
    struct Case {
        const char* what;
        // The fixture is passed in as an argument, so the lambdas in the table need no captures
        // and still reach the touch helpers and the clock.
        std::function<void(ScopeDebugCameras&, FPSCamera&)> run;
    };
    const std::vector<Case> cases = {
        {"two fingers spreading by 40 px narrow the view from 50 to 46 degrees",
         [](ScopeDebugCameras& t, FPSCamera& cam) {
             t.Down(0, 100, 300);
             t.Down(1, 200, 300);
             t.Frame();
             cam.TakeTouches();
             // The first reading with two fingers only records their distance, 200 - 100 = 100;
             // zoom comes from later changes to it.
             EXPECT_EQ(cam.pinchDistance, 100);
             t.Move(1, 240, 300);
             t.Frame();
             cam.TakeTouches();
             // The distance grew from 100 to 140, and each pixel is worth 0.1 degree, so 50 - 4 =
             // 46. The manager's value is checked too, since the scope has to pass its field of
             // view on.
             EXPECT_FLOAT_EQ(cam.fov, 46.0f);
             EXPECT_FLOAT_EQ(CameraManager::GetInstance()->GetFov(), 46.0f);
             t.Up(0, 100, 300);
             t.Up(1, 240, 300);
         }},
        {"a pinch never goes below 6 degrees nor above 50",
         [](ScopeDebugCameras& t, FPSCamera& cam) {
             t.Down(0, 0, 300);
             t.Down(1, 10, 300);
             t.Frame();
             cam.TakeTouches();
             // A spread from 10 to 900 px asks for 89 degrees less, far past the limit, so the
             // view stops at 6. Closing again asks for 89 more and stops at 50.
             t.Move(1, 900, 300);
             t.Frame();
             cam.TakeTouches();
             EXPECT_FLOAT_EQ(cam.fov, 6.0f);
             t.Move(1, 10, 300);
             t.Frame();
             cam.TakeTouches();
             EXPECT_FLOAT_EQ(cam.fov, 50.0f);
             t.Up(0, 0, 300);
             t.Up(1, 10, 300);
         }},
        {"a field of view outside [6, 50] given to the scope is ignored",
         [](ScopeDebugCameras&, FPSCamera& cam) {
             cam.ZoomIn(30.0f);
             // Rejected rather than clamped: clamping would leave 6 here and 50 after the next
             // call, but the earlier 30 must survive both.
             cam.ZoomIn(5.0f);
             cam.ZoomIn(51.0f);
             EXPECT_FLOAT_EQ(CameraManager::GetInstance()->GetFov(), 30.0f);
         }},
        {"touches are ignored and reset while the recoil's return is strong",
         [](ScopeDebugCameras& t, FPSCamera& cam) {
             cam.ApplyRecoil();
             EXPECT_FLOAT_EQ(std::fabs(cam.kickX), 2.0f) << "random sign";
             // Only the vertical kick has a return, -5.75 * 0.31 = -1.7825; the sideways kick is
             // not undone.
             EXPECT_FLOAT_EQ(cam.returnX, 0.0f);
             EXPECT_FLOAT_EQ(cam.returnY, -5.75f * 0.31f);
             t.Down(0, 400, 300);
             t.Frame();
             cam.TakeTouches();
             // -1 marks touches as ignored, which differs from a count of fingers. The position is
             // cleared as well, so no drag is left over from the blocked touch.
             EXPECT_EQ(cam.touchCount, -1);
             EXPECT_EQ(cam.currentX, 0);
             // The kick decays by the inertia, then the return turns the view back.
             const float kicks[] = {5.175f, 4.6575f, 4.19175f};
             // Each Move keeps nine tenths of the kick: 5.75 becomes 5.175, then 4.6575, then
             // 4.19175.
             for (float k : kicks) {
                 cam.Move();
                 EXPECT_NEAR(cam.kickY, k, 1e-4f);
             }
             cam.Move();
             // The fourth step ends the kick outright instead of leaving 3.772575. The return has
             // shrunk just once, -1.7825 * 0.9 = -1.60425, so it did not decay while the kick was
             // still running.
             EXPECT_EQ(cam.kickY, 0.0f);
             EXPECT_NEAR(cam.returnY, -1.60425f, 1e-4f);
             t.Up(0, 400, 300);
         }},
        {"the sniper handler's block ignores touches too",
         [](ScopeDebugCameras& t, FPSCamera& cam) {
             cam.SetTouchBlock(true);
             t.Down(0, 400, 300);
             t.Frame();
             cam.TakeTouches();
             EXPECT_EQ(cam.touchCount, -1);
             cam.SetTouchBlock(false);
             // No new touch or frame is needed: the finger already held down counts as soon as the
             // block is lifted.
             cam.TakeTouches();
             EXPECT_EQ(cam.touchCount, 1);
             t.Up(0, 400, 300);
         }},
        {"the pitch stops growing once at 30 and stops falling once at -60, tested before each step",
         [](ScopeDebugCameras&, FPSCamera& cam) {
             // Isolates one vertical drag. The kick is zeroed so that it adds nothing to the
             // pitch, and equal x values rule out sideways motion; they are 1 because a reset
             // touch leaves 0 there.
             auto drag = [&](int dy) {
                 cam.previousY = 100;
                 cam.currentY = 100 + dy;
                 cam.kickX = cam.kickY = 0.0f;
                 cam.currentX = cam.previousX = 1;
                 cam.Move();
             };
             // 29.9 is still under the limit, so the whole step is applied and ends beyond 30; the
             // next is refused and the pitch stays exactly there. The limit can therefore be
             // overshot by one step, and code that reads the pitch can't assume at most 30. The
             // lower end mirrors this at -60.
             cam.pitch = 29.9f;
             drag(10);   // downwards on the screen: the view tilts down
             const float past = cam.pitch;
             EXPECT_GT(past, 30.0f);
             drag(10);
             EXPECT_EQ(cam.pitch, past);
             cam.pitch = -59.9f;
             drag(-10);
             const float above = cam.pitch;
             EXPECT_LT(above, -60.0f);
             drag(-10);
             EXPECT_EQ(cam.pitch, above);
         }},
        {"the breath sways the aim without a sniper rifle",
         [](ScopeDebugCameras& t, FPSCamera& cam) {
             cam.SetTarget(vector3d(0, 300, 0));
             cam.Update(0.033f);
             const float ms = float(t.clock_.now);
             const float w = 1.12f;
             vector3d target;
             cam.GetTarget(target);
             // Each axis adds its own sine to the aim point, with slightly different rates so that
             // they drift apart. At 1000 ms, for instance, x is 1.12 * sin(2.0), about 1.02.
             EXPECT_FLOAT_EQ(target.X, w * std::sin(0.002f * ms));
             EXPECT_FLOAT_EQ(target.Y, 300.0f + w * std::sin(0.0025f * ms));
             EXPECT_FLOAT_EQ(target.Z, w * std::sin(0.0027f * ms));
         }},
        {"leaving restores 50 degrees but keeps the recoil's return",
         [](ScopeDebugCameras&, FPSCamera& cam) {
             cam.ZoomIn(20.0f);
             cam.ApplyRecoil();
             // Called on the camera directly, after a zoom and a recoil, so there is something to
             // restore and something to keep. The surviving return is also why the scope does not
             // count as settled afterwards.
             cam.Deactivate();
             EXPECT_FLOAT_EQ(CameraManager::GetInstance()->GetFov(), 50.0f);
             EXPECT_FLOAT_EQ(cam.fov, 50.0f);
             EXPECT_EQ(cam.kickY, 0.0f);
             EXPECT_NE(cam.returnY, 0.0f);
             EXPECT_FALSE(cam.IsSettled());
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Cases leave zoom, blocks and recoil behind, so each one starts from a reset manager. The
        // scope pointer is fetched again after that, and the assertion confirms that no recoil
        // carried over.
        CameraManager::GetInstance()->Reset();
        CameraManager::GetInstance()->SetCamera(FPSCamera::kKind, nullptr, 0.0f);
        auto* cam = CameraManager::GetInstance()->GetScope();
        ASSERT_TRUE(cam->IsSettled());
        k.run(*this, *cam);
        // Lets the tracker process the fingers lifted at the end of the case before it is cleared.
        Frame();
        tracker_.Reset();
    }
}

TEST_F(ScopeDebugCameras, DebugCameraRules) {
    Transformation object(false);
    object.SetPosition(vector3d(1000, 2000, 0));
    CameraManager* cameras = CameraManager::GetInstance();
    CHudManager* hud = CHudManager::GetInstance();
    ASSERT_TRUE(hud->IsHudShown());
    cameras->SetCamera(DebugCamera::kKind, &object, 0.0f);
    DebugCamera* cam = cameras->GetDebug();
    ASSERT_TRUE(cam->IsSettled());
    EXPECT_FALSE(hud->IsHudShown()) << "hidden while active";
    // Behind and above the object, looking along its facing (-y).
    EXPECT_EQ(cam->GetPosition(), vector3d(1000, 2100, 100));

    struct Case {
        float pitchOffset, yawOffset;
        float wantPitch;   // degrees, of the direction
    };
    // The sign flips: a negative offset tilts the view up. Offsets of 200 stop at 89 degrees,
    // short of vertical, where the heading would be lost. A yaw of 270 must leave the pitch at 0.
    const Case cases[] = {{0.0f, 0.0f, 0.0f}, {-200.0f, 0.0f, 89.0f}, {200.0f, 0.0f, -89.0f}, {0.0f, 270.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitchOffset);
        // Update turns the view, so every case starts again from a level look along -y.
        cam->SetPosition(vector3d(1000, 2100, 100));
        cam->SetTarget(vector3d(1000, 1800, 100));
        cam->pitchOffset = c.pitchOffset;
        cam->yawOffset = c.yawOffset;
        cam->Update(0.033f);
        vector3d d;
        cam->GetDirection(d);
        // The arcsine of z is the pitch only for a direction of length 1; the factor turns radians
        // into degrees.
        EXPECT_NEAR(std::asin(d.Z) * 57.29578f, c.wantPitch, 1e-3f);
        // Offsets are input for a single update; left in place, they would turn the view again on
        // the next one.
        EXPECT_EQ(cam->pitchOffset, 0.0f);
        EXPECT_EQ(cam->yawOffset, 0.0f);
    }
    // Moves along the flat view, sideways and up, consumed by the update.
    cam->SetPosition(vector3d(0, 0, 0));
    cam->SetTarget(vector3d(0, -300, 0));
    cam->SetMoveForward(10);
    cam->SetMoveRight(20);
    cam->SetMoveUp(-30);
    cam->Update(0.033f);
    const vector3d p = cam->GetPosition();
    // Looking along -y, right is -x, so 20 to the right gives x -20, 10 forward gives y -10, and
    // -30 up gives z -30.
    EXPECT_NEAR(p.X, -20.0f, 1e-4f);
    EXPECT_NEAR(p.Y, -10.0f, 1e-4f);
    EXPECT_NEAR(p.Z, -30.0f, 1e-4f);
    EXPECT_EQ(cam->moveForward, 0);

    // Leaving goes through the manager, whose switch to another camera must bring the HUD back and
    // put the field of view at 50.
    cameras->SetCamera(0, nullptr, 0.0f);
    EXPECT_TRUE(hud->IsHudShown()) << "back on leaving";
    EXPECT_FLOAT_EQ(cameras->GetFov(), 50.0f);
}

} // namespace
