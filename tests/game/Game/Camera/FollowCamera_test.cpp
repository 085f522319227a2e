// The follow camera: behind the player along its heading, turned by a sideways drag, and the
// camera manager taking it as the scene's active camera whenever a player character exists (the
// flying camera only without one, or when asked for), turned by a right-button drag of the mouse.
#include "Game/Camera/CameraManager.h"
#include "Game/Camera/FollowCamera.h"

#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/Path.h"
#include "StateMachine/StateMachine.h"
#include "kzf/event/EventManager.h"
#include "kzf/input/InputDevice.h"
#include "kzf/input/InputManager.h"
#include "quarra/IDevice.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"

#include "../../DeviceApplication.h"
#include "../World/LevelObjectKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using quarra::vector3d;
constexpr float kPi = 3.14159265358979f;

void ExpectNear(const vector3d& a, const vector3d& b, float tolerance = 0.01f) {
    EXPECT_NEAR(a.X, b.X, tolerance);
    EXPECT_NEAR(a.Y, b.Y, tolerance);
    EXPECT_NEAR(a.Z, b.Z, tolerance);
}

// Where the camera stands for a player at `at` with the camera's heading.
vector3d EyeFor(const vector3d& at, float heading) {
    return at - vector3d(std::cos(heading), std::sin(heading), 0) * FollowCamera::kDistance +
           vector3d(0, 0, FollowCamera::kEyeHeight);
}

} // namespace

TEST(FollowCamera, StartsBehindTheFacingAndADragTurnsIt) {
    struct Case {
        const char* what;
        vector3d facing;
        float drag;
        float heading;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"facing +x", {1, 0, 0}, 0, 0},
        {"facing +y, its height ignored", {0, 2, 5}, 0, kPi / 2},
        {"facing -x", {-3, 0, 0}, 0, kPi},
        {"no facing keeps the heading", {0, 0, 0}, 0, 0},
        {"straight up keeps the heading", {0, 0, 1}, 0, 0},
        {"a facing that is no number keeps the heading", {nan, 1, 0}, 0, 0},
        {"a drag to the right looks further right", {0, 1, 0}, 100, kPi / 2 - 100 * FollowCamera::kTurnPerPoint},
        {"a drag to the left looks further left", {0, 1, 0}, -100, kPi / 2 + 100 * FollowCamera::kTurnPerPoint},
        {"past the half turn it wraps", {-1, 0, 0}, -100, -kPi + 100 * FollowCamera::kTurnPerPoint},
        {"a drag that is no number is ignored", {1, 0, 0}, nan, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FollowCamera camera;
        camera.Start(c.facing);
        camera.Drag(c.drag);
        EXPECT_NEAR(camera.GetHeading(), c.heading, 1e-4f);
        EXPECT_GT(camera.GetHeading(), -kPi);
        EXPECT_LE(camera.GetHeading(), kPi);
        vector3d eye, target;
        const vector3d at(100, -200, 30);
        camera.Pose(at, eye, target);
        ExpectNear(eye, EyeFor(at, c.heading));
        ExpectNear(target, at + vector3d(0, 0, FollowCamera::kLookHeight));
        // Looking from the eye to the target is looking along the forward direction.
        vector3d flat(target.X - eye.X, target.Y - eye.Y, 0);
        ExpectNear(flat.normalize(), camera.Forward(), 1e-4f);
    }
}

class FollowingCamera : public leveltest::LevelObjects {
protected:
    FollowingCamera() {
        CameraManager::GetInstance()->Reset();
        Player::GetInstance()->Reset();
        SetWaitingForWorld(false);
        // The level's loop is there too: the player still takes the camera.
        auto* path = new Path(true);
        path->name = FlyLoopCamera::kLoopName;
        for (const vector3d& p : {vector3d(0, 0, 100), vector3d(1000, 0, 100), vector3d(1000, 1000, 100)}) path->AddPoint(p);
        manager->AddToList(path, 0);
    }
    ~FollowingCamera() override {
        if (quarra::ICameraSceneNode* active = Scene()->getActiveCamera()) active->remove();
        player_.reset();
        CameraManager::GetInstance()->SetFlyCamera(false);
        CameraManager::GetInstance()->Reset();
        Player::GetInstance()->Reset();
        SetPlayerObject(nullptr);
        StateMachine::GetInstance()->Update(0.0);
    }
    quarra::CSceneManager* Scene() { return app_.GetDevice()->getSceneManager(); }
    // A player at the point facing along +x (its model looks along its negative local y).
    Player* MakePlayer(const vector3d& at) {
        player_ = std::make_unique<Player>(false);
        player_->sceneNode = new quarra::CEmptySceneNode(-1);
        quarra::quaternion yaw;
        yaw.fromEulerRadians(0, 0, kPi / 2);
        player_->sceneNode->setRotation(yaw);
        Move(at);
        return player_.get();
    }
    void Move(const vector3d& at) {
        player_->LevelObject::SetPosition(at);
        player_->sceneNode->updateAbsoluteTransformation(0);
    }
    // One frame of mouse events into the devices; the frame then ends.
    void Mouse(int32_t type, int32_t button, int16_t x, int16_t y) {
        kzf::InputManager& input = app_.GetInputManager();
        kzf::MouseEvent m;
        m.type = uint16_t(type);
        m.device = input.GetMouse();
        m.button = button;
        m.x = x;
        m.y = y;
        app_.GetEventManager().QueueEvent(m);
        app_.GetEventManager().DispatchQueued();
    }
    void EndFrame() { app_.GetInputManager().EndFrame(); }

    gametest::DeviceApplication app_{0, 320, 240};
    std::unique_ptr<Player> player_;
};

TEST_F(FollowingCamera, APlayerTakesTheCameraBehindItWhichARightDragTurns) {
    const vector3d at(1000, 2000, 0);
    MakePlayer(at);
    CameraManager* cameras = CameraManager::GetInstance();
    cameras->FollowPlayer();
    quarra::ICameraSceneNode* node = Scene()->getActiveCamera();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getID(), CameraManager::kFollowCameraId);
    EXPECT_EQ(cameras->GetFlyLoop(), nullptr);
    ASSERT_NE(cameras->GetFollowCamera(), nullptr);
    ExpectNear(cameras->GetFollowCamera()->Forward(), {1, 0, 0}, 1e-4f);
    ExpectNear(node->getAbsolutePosition(), EyeFor(at, 0), 0.05f);
    ExpectNear(cameras->GetPosition(), node->getAbsolutePosition());
    ExpectNear(cameras->GetTarget(), at + vector3d(0, 0, FollowCamera::kLookHeight), 0.05f);
    // The player is in its frustum, what lies behind the camera is not.
    const CameraFrustum* frustum = cameras->GetFrustum();
    ASSERT_NE(frustum, nullptr);
    auto inside = [frustum](const vector3d& p) {
        for (const quarra::plane3d& plane : frustum->planes)
            if (plane.Normal.dotProduct(p) + plane.D > 0) return false;
        return true;
    };
    EXPECT_TRUE(inside(at + vector3d(0, 0, 100)));
    EXPECT_FALSE(inside(at - vector3d(1000, 0, 0)));

    // The camera keeps behind the player as it goes.
    const vector3d on(1300, 2100, 0);
    Move(on);
    cameras->RunActiveCamera();
    ExpectNear(node->getAbsolutePosition(), EyeFor(on, 0), 0.05f);

    // Sideways drags of 50 points: only the right button's turns the camera, and only while the
    // camera takes the player's input.
    struct Drag {
        const char* what;
        int32_t button;
        bool input;
        float turn;
    };
    const Drag drags[] = {
        {"right button", kzf::kMouseButtonRight, true, -50 * FollowCamera::kTurnPerPoint},
        {"left button", kzf::kMouseButtonLeft, true, 0},
        {"right button, the camera taking no input", kzf::kMouseButtonRight, false, 0},
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.what);
        const float before = cameras->GetFollowCamera()->GetHeading();
        cameras->SetInputEnabled(d.input);
        Mouse(kzf::IET_MOUSE_MOVED, 0, 100, 100);
        Mouse(kzf::IET_MOUSE_BTN_DOWN, d.button, 100, 100);
        EndFrame();
        Mouse(kzf::IET_MOUSE_MOVED, 0, 150, 100);
        cameras->RunActiveCamera();
        EndFrame();
        Mouse(kzf::IET_MOUSE_BTN_UP, d.button, 150, 100);
        EndFrame();
        cameras->SetInputEnabled(true);
        const float heading = cameras->GetFollowCamera()->GetHeading();
        EXPECT_NEAR(heading, before + d.turn, 1e-4f);
        ExpectNear(node->getAbsolutePosition(), EyeFor(on, heading), 0.05f);
    }
    // Following the player again keeps the camera as it is.
    cameras->FollowPlayer();
    EXPECT_EQ(Scene()->getActiveCamera(), node);
    EXPECT_NEAR(cameras->GetFollowCamera()->GetHeading(), -50 * FollowCamera::kTurnPerPoint, 1e-4f);
}

// Getting into a vehicle the player hangs under the door node, at the node's origin: the camera
// follows where it stands in the world, not its place in the door's frame.
TEST_F(FollowingCamera, APlayerUnderADoorNodeIsFollowedWhereItStands) {
    MakePlayer(vector3d(1000, 2000, 0));
    CameraManager* cameras = CameraManager::GetInstance();
    cameras->FollowPlayer();
    quarra::ICameraSceneNode* node = Scene()->getActiveCamera();
    ASSERT_NE(node, nullptr);
    quarra::RefPtr<quarra::ISceneNode> door(new quarra::CEmptySceneNode(-1));
    const vector3d at(1300, 2100, 0);
    door->setPosition(at);
    door->updateAbsoluteTransformation(0);
    door->addChild(player_->sceneNode.get());
    player_->sceneNode->setPosition(vector3d());
    cameras->RunActiveCamera();
    ExpectNear(node->getAbsolutePosition(), EyeFor(at, cameras->GetFollowCamera()->GetHeading()), 0.05f);
    player_->sceneNode->remove();
}

TEST_F(FollowingCamera, TheFlyingCameraWithoutAPlayerOrWhenAskedFor) {
    CameraManager* cameras = CameraManager::GetInstance();
    // No player character: the flying camera, which a player coming later replaces.
    cameras->FollowPlayer();
    quarra::ICameraSceneNode* flying = Scene()->getActiveCamera();
    ASSERT_NE(flying, nullptr);
    EXPECT_EQ(flying->getID(), CameraManager::kFlyingCameraId);
    EXPECT_EQ(cameras->GetFollowCamera(), nullptr);
    MakePlayer(vector3d(0, 0, 0));
    cameras->FollowPlayer();
    ASSERT_NE(Scene()->getActiveCamera(), nullptr);
    EXPECT_EQ(Scene()->getActiveCamera()->getID(), CameraManager::kFollowCameraId);
    EXPECT_EQ(cameras->GetFlyLoop(), nullptr);

    // Asked for, the flying camera flies though a player exists; a reset keeps the request.
    Scene()->getActiveCamera()->remove();
    cameras->SetFlyCamera(true);
    cameras->Reset();
    EXPECT_TRUE(cameras->IsFlyCamera());
    cameras->FollowPlayer();
    ASSERT_NE(Scene()->getActiveCamera(), nullptr);
    EXPECT_EQ(Scene()->getActiveCamera()->getID(), CameraManager::kFlyingCameraId);
    ASSERT_NE(cameras->GetFlyLoop(), nullptr);
    EXPECT_TRUE(cameras->GetFlyLoop()->HasLoop());
    EXPECT_EQ(cameras->GetFollowCamera(), nullptr);
}
