// The flying camera: points and poses along its closed loop, and the camera manager flying it as
// the scene's active camera from the level's "FlyLoop" path.
#include "Game/Camera/CameraManager.h"
#include "Game/Camera/FlyLoopCamera.h"

#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/Player.h"
#include "Game/World/Path.h"
#include "StateMachine/StateMachine.h"
#include "quarra/IDevice.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"

#include "../../DeviceApplication.h"
#include "../World/LevelObjectKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using quarra::vector3d;

// A square street block of side 1000 at height 100.
const std::vector<vector3d> kSquare = {{0, 0, 100}, {1000, 0, 100}, {1000, 1000, 100}, {0, 1000, 100}};

void ExpectNear(const vector3d& a, const vector3d& b) {
    EXPECT_NEAR(a.X, b.X, 0.01f);
    EXPECT_NEAR(a.Y, b.Y, 0.01f);
    EXPECT_NEAR(a.Z, b.Z, 0.01f);
}

} // namespace

TEST(FlyLoopCamera, PointsAlongTheLoopWrapBothWaysAndTheLastCornerJoinsTheFirst) {
    FlyLoopCamera loop;
    ASSERT_TRUE(loop.SetLoop(kSquare));
    EXPECT_FLOAT_EQ(loop.GetLength(), 4000.0f);
    const struct {
        float d;
        vector3d at;
    } cases[] = {
        {0, {0, 0, 100}},        {500, {500, 0, 100}},   {1000, {1000, 0, 100}}, {1500, {1000, 500, 100}},
        {3500, {0, 500, 100}},   {4000, {0, 0, 100}},    {8500, {500, 0, 100}},  {-500, {0, 500, 100}},
        {-4500, {0, 500, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        ExpectNear(loop.PointAt(c.d), c.at);
    }
    // The eye looks at the point ahead along the loop (round the corner here), lower than itself.
    vector3d eye, target;
    loop.PoseAt(0, eye, target);
    ExpectNear(eye, {0, 0, 100});
    ExpectNear(target, {1000, FlyLoopCamera::kLookAhead - 1000, 100 - FlyLoopCamera::kLookDown});
    // Heights between corners are interpolated.
    ASSERT_TRUE(loop.SetLoop({{0, 0, 100}, {1000, 0, 500}}));
    EXPECT_FLOAT_EQ(loop.GetLength(), 2.0f * std::sqrt(1000.0f * 1000.0f + 400.0f * 400.0f));
    ExpectNear(loop.PointAt(loop.GetLength() / 4), {500, 0, 300});
    ExpectNear(loop.PointAt(loop.GetLength() * 3 / 4), {500, 0, 300});
}

TEST(FlyLoopCamera, NoLoopWithoutTwoCornersOrALengthAndTimeMovesItOn) {
    FlyLoopCamera loop;
    EXPECT_FALSE(loop.SetLoop({}));
    EXPECT_FALSE(loop.SetLoop({{5, 5, 5}}));
    EXPECT_FALSE(loop.SetLoop({{5, 5, 5}, {5, 5, 5}}));
    EXPECT_FALSE(loop.HasLoop());
    ExpectNear(loop.PointAt(100), {0, 0, 0});
    EXPECT_EQ(loop.Advance(1.0f), 0.0f);

    ASSERT_TRUE(loop.SetLoop(kSquare));
    EXPECT_FLOAT_EQ(loop.Advance(0.5f), 0.5f * FlyLoopCamera::kSpeed);
    EXPECT_FLOAT_EQ(loop.Advance(-1.0f), 0.5f * FlyLoopCamera::kSpeed) << "time does not run back";
    // Round the loop and on: the distance stays within it.
    EXPECT_FLOAT_EQ(loop.Advance(4000.0f / FlyLoopCamera::kSpeed), 0.5f * FlyLoopCamera::kSpeed);
    // A new loop starts at its first corner.
    ASSERT_TRUE(loop.SetLoop(kSquare));
    EXPECT_EQ(loop.GetDistance(), 0.0f);
}

class FlyingCamera : public leveltest::LevelObjects {
protected:
    FlyingCamera() {
        CameraManager::GetInstance()->Reset();
        Player::GetInstance()->Reset();
        SetWaitingForWorld(false);
    }
    ~FlyingCamera() override {
        if (quarra::ICameraSceneNode* active = Scene()->getActiveCamera()) active->remove();
        CameraManager::GetInstance()->Reset();
        Player::GetInstance()->Reset();
        SetWaitingForWorld(false);
        StateMachine::GetInstance()->Update(0.0);
    }
    quarra::CSceneManager* Scene() { return app_.GetDevice()->getSceneManager(); }
    // The frame's time as the state stack hands it on.
    static void FrameTime(double ms) { StateMachine::GetInstance()->Update(ms); }

    gametest::DeviceApplication app_{0, 320, 240};
};

TEST_F(FlyingCamera, TheLevelsLoopGivesTheActiveCameraWhichFliesByTheFrameTime) {
    auto* path = new Path(true);
    path->name = FlyLoopCamera::kLoopName;
    for (const vector3d& p : kSquare) path->AddPoint(p);
    manager->AddToList(path, 0);

    CameraManager* cameras = CameraManager::GetInstance();
    cameras->FollowPlayer();
    quarra::ICameraSceneNode* node = Scene()->getActiveCamera();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getID(), CameraManager::kFlyingCameraId);
    ASSERT_NE(cameras->GetFlyLoop(), nullptr);
    EXPECT_FLOAT_EQ(cameras->GetFlyLoop()->GetLength(), 4000.0f);
    ExpectNear(node->getAbsolutePosition(), {0, 0, 100});
    ExpectNear(cameras->GetPosition(), {0, 0, 100});
    ExpectNear(cameras->GetTarget(), node->getTarget());
    // The level objects see its frustum: the street ahead is in it, the street behind is not.
    const CameraFrustum* frustum = cameras->GetFrustum();
    ASSERT_NE(frustum, nullptr);
    auto inside = [frustum](const vector3d& p) {
        for (const quarra::plane3d& plane : frustum->planes)
            if (plane.Normal.dotProduct(p) + plane.D > 0) return false;
        return true;
    };
    EXPECT_TRUE(inside({600, 100, 0}));
    EXPECT_FALSE(inside({-600, 0, 0}));

    // 500 ms of frame time: 1200 units on, round the first corner.
    FrameTime(500);
    cameras->RunActiveCamera();
    ExpectNear(node->getAbsolutePosition(), {1000, 0.5f * FlyLoopCamera::kSpeed - 1000, 100});
    ExpectNear(cameras->GetPosition(), node->getAbsolutePosition());
    // While the world streams in around it the camera waits.
    SetWaitingForWorld(true);
    cameras->RunActiveCamera();
    SetWaitingForWorld(false);
    ExpectNear(node->getAbsolutePosition(), {1000, 0.5f * FlyLoopCamera::kSpeed - 1000, 100});
    // Following the player again keeps the same camera where it is.
    cameras->FollowPlayer();
    EXPECT_EQ(Scene()->getActiveCamera(), node);
    EXPECT_FLOAT_EQ(cameras->GetFlyLoop()->GetDistance(), 0.5f * FlyLoopCamera::kSpeed);
}

TEST_F(FlyingCamera, WithoutTheLoopTheCameraStandsBehindThePlayersPlace) {
    // A path of another name is not the loop.
    auto* path = new Path(true);
    path->name = "Elsewhere";
    for (const vector3d& p : kSquare) path->AddPoint(p);
    manager->AddToList(path, 0);
    Player::GetInstance()->position[0] = 2000;
    Player::GetInstance()->position[1] = 3000;
    CameraManager* cameras = CameraManager::GetInstance();
    cameras->FollowPlayer();
    quarra::ICameraSceneNode* node = Scene()->getActiveCamera();
    ASSERT_NE(node, nullptr);
    ASSERT_NE(cameras->GetFlyLoop(), nullptr);
    EXPECT_FALSE(cameras->GetFlyLoop()->HasLoop());
    ExpectNear(node->getAbsolutePosition(), {2000, 2100, 600});
    ExpectNear(node->getTarget(), {2000, 3000, 0});
    FrameTime(500);
    cameras->RunActiveCamera();
    ExpectNear(node->getAbsolutePosition(), {2000, 2100, 600});
}
