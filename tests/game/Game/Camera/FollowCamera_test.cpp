// The follow camera and the camera manager's switches and frame step on an object whose node
// hangs in a device's scene: placement behind the followed node (or marked while it is hidden),
// free look held to its angles, the line-up behind a locked target, the anchor on the root bone
// and back, and an elevation above the distance; the manager's switch table, its roll, its
// blends and a frame that allocates nothing; the manager's frame over a writer-made level (water,
// ground, walls and a roof). And the in-game state's use: the player takes the manager's node,
// the flying camera flies without one.
#include "Game/Camera/CameraManager.h"
#include "Game/Camera/CinematicCamera.h"
#include "Game/Camera/FollowCamera.h"

#include "Core/StandInCalls.h"
#include "Game/Scripts/CinematicServices.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/Path.h"
#include "Game/World/Transformation.h"
#include "StateMachine/StateMachine.h"
#include "kzf/memory/Memory.h"
#include "quarra/IDevice.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"

#include "Game/Camera/DebugCamera.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "../../DeviceApplication.h"
#include "../Vehicles/VehicleKit.h"
#include "../World/LevelObjectKit.h"
#include "../World/LevelTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

using quarra::vector3d;
constexpr float kPi = 3.14159265358979f;

void ExpectNear(const vector3d& a, const vector3d& b, float tolerance = 0.05f) {
    EXPECT_NEAR(a.X, b.X, tolerance);
    EXPECT_NEAR(a.Y, b.Y, tolerance);
    EXPECT_NEAR(a.Z, b.Z, tolerance);
}

// A follow camera whose pending free-look offsets the test sets.
class TurnedFollowCamera : public FollowCamera {
public:
    using FollowCamera::FollowCamera;
    void Turn(float x, float y) {
        freeLookX_ = x;
        freeLookY_ = y;
    }
};

// The character's root bone, found by its identifier.
class BoneNode : public quarra::CEmptySceneNode {
public:
    BoneNode() : CEmptySceneNode(-1) {}
    const char* getUID() const override { return "Bip01-node"; }
};

class CameraFamily : public leveltest::LevelObjects {
protected:
    CameraFamily() {
        CameraManager::GetInstance()->Reset();
        Player::GetInstance()->Reset();
        SetWaitingForWorld(false);
        TakeStandInCalls();
    }
    ~CameraFamily() override {
        Screen::SetDragging(false);
        CameraManager::GetInstance()->SetFlyCamera(false);
        CameraManager::Destroy();
        GetCameraSettings() = CameraSettings();
        if (anchor_) {
            anchor_->remove();
            anchor_->drop();
        }
        player_.reset();
        Player::GetInstance()->Reset();
        SetPlayerObject(nullptr);
        StateMachine::GetInstance()->Update(0.0);
        TakeStandInCalls();
    }
    quarra::CSceneManager* Scene() { return app_.GetDevice()->getSceneManager(); }
    // The player at the point facing +x (its model looks along its negative local y), its node
    // in the scene.
    Player* MakePlayer(const vector3d& at) {
        player_ = std::make_unique<Player>(false);
        player_->sceneNode = new quarra::CEmptySceneNode(-1);
        Scene()->getRootSceneNode()->addChild(player_->sceneNode.get());
        quarra::quaternion yaw;
        yaw.fromEulerRadians(0, 0, kPi / 2);
        player_->sceneNode->setRotation(yaw);
        Move(at);
        return player_.get();
    }
    void Move(const vector3d& at) {
        player_->LevelObject::SetPosition(at);
        player_->sceneNode->setPosition(at);
        player_->sceneNode->updateAbsoluteTransformation(1);
    }

    gametest::DeviceApplication app_{0, 320, 240};
    std::unique_ptr<Player> player_;
    quarra::CEmptySceneNode* anchor_ = nullptr;
};

// The follow camera's spots on a level written by the level file writer and read as the game
// reads it, with the physics world the wall avoidance asks: water west of x 2000, a road east of
// it, both at height 0; a wall across the view behind the spot at y 2000, one covering only the
// left of the view behind the spot at y 3000 (both facing east, the camera's side of the
// player), and behind the spot at y 4000 a beam from 260 up, above the view line, across the way
// up to 50 over the camera. (The writer keeps x and y in steps of 4.)
class CameraOnALevel : public CameraFamily {
protected:
    static constexpr int kWallX = 5748;
    static constexpr int kBeamX = 5600;
    CameraOnALevel() {
        levelfile::Level level;
        leveltest::Builder b(level);
        b.Sector();
        b.Square(levelfile::kWater, 0, 0, 2000, 5000, 0);
        b.Square(levelfile::kRoad, 2000, 0, 12000, 5000, 0);
        b.Wall(levelfile::kBuildingBase, kWallX, 1700, kWallX, 2300, 0, 1000);
        b.Wall(levelfile::kBuildingBase, kWallX, 3004, kWallX, 3300, 0, 1000);
        b.Wall(levelfile::kBuildingBase, kBeamX, 3700, kBeamX, 4300, 260, 1000);
        levelfile::FindNeighbours(level);
        levelfile::BuildKdTree(level);
        EXPECT_TRUE(leveltest::Read(mgr_, level));
        CreatePhysicsWorld();
        // The walls get their bodies as they do round a moving object.
        const float everywhere[6] = {0, 0, -100, 12000, 5000, 1000};
        QueryAABBKdTree(nullptr, 0, everywhere);
        PhysicAttributes::UpdateStaticCollisions();
    }
    ~CameraOnALevel() override {
        // The cameras' probes hold triangles of this level, the player a body in the world.
        CameraManager::Destroy();
        player_.reset();
        DestroyPhysicsWorld();
    }

    PhysicMgr mgr_;
    leveltest::ScopedInstance scoped_{mgr_};
};

} // namespace

TEST_F(CameraOnALevel, TheFrameKeepsTheViewAboveWaterAndGroundAndOutOfWalls) {
    constexpr float kFlat = 444.5222f;   // sqrt(450^2 - 70^2)
    // With the elevation at -170: 10 above the ground.
    const float lowFlat = std::sqrt(450.0f * 450.0f - 170.0f * 170.0f);
    constexpr float kTurn = 360.0f * 0.033f * kPi / 180.0f;
    // Pulled in by a wall at kWallX: 5 short of the hit, at the height the view line has there.
    const float wallShare = (6000.0f - 5.0f - kWallX) / kFlat;
    const float wallHeight = 180.0f + 70.0f * wallShare;
    // The ray from the anchor to 50 above the camera meets the beam above the view line, where
    // the wall rays pass under it.
    const float beamHeight = 180.0f + 120.0f * (6000.0f - kBeamX) / kFlat;
    struct Case {
        const char* what;
        int32_t kind;
        vector3d at;         // the player (kind 0) or the debug camera (kind 5)
        float elevation;     // kind 0: the tweak's elevation for the frame (0: as placed)
        bool dragging;
        bool latched;
        bool dead;
        vector3d expected;
        bool latchedAfter;
    } cases[] = {
        {"over water a follow camera under 25 rises to 25, not to 50", 0, {2200, 1000, 0}, -170, false, false, false,
         {2200 - lowFlat, 1000, 25}, false},
        {"over water the debug camera under 25 rises to 25", 5, {1000, 1000, 10}, 0, false, false, false, {1000, 1000, 25}, false},
        {"on the ground the follow camera stays 50 above it", 0, {6000, 1000, 0}, -170, false, false, false,
         {6000 - lowFlat, 1000, 50}, false},
        {"on the ground the debug camera may go lower", 5, {6000, 500, 10}, 0, false, false, false, {6000, 500, 10}, false},
        {"nothing in the way: the camera where the follow camera put it", 0, {6000, 1000, 0}, 0, false, false, false,
         {6000 - kFlat, 1000, 250}, false},
        {"a wall across the view pulls the camera in before it", 0, {6000, 2000, 0}, 0, false, false, false,
         {kWallX + 5.0f, 2000, wallHeight}, false},
        {"a wall over one ray orbits the camera towards the free side", 0, {6000, 3000, 0}, 0, false, false, false,
         {6000 - kFlat * std::cos(kTurn), 3000 - kFlat * std::sin(kTurn), 250}, false},
        {"the same wall during a drag pulls in and sets the latch", 0, {6000, 3000, 0}, 0, true, false, false,
         {kWallX + 5.0f, 3000, wallHeight}, true},
        {"the latch a live player's camera finds is let go: it orbits", 0, {6000, 3000, 0}, 0, false, true, false,
         {6000 - kFlat * std::cos(kTurn), 3000 - kFlat * std::sin(kTurn), 250}, false},
        {"latched over a dead player the camera keeps pulling in", 0, {6000, 3000, 0}, 0, false, true, true,
         {kWallX + 5.0f, 3000, wallHeight}, true},
        {"a beam over the view: the ray stops the camera 50 below where it meets it", 0, {6000, 4000, 0}, 0, false,
         false, false, {float(kBeamX), 4000, beamHeight - 50.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraManager* cameras = CameraManager::GetInstance();
        cameras->Reset();
        Player* player = MakePlayer(c.kind == 0 ? c.at : vector3d(8000, 4500, 0));
        if (c.dead) player->m_stateFlags |= Character::kStateDead;
        if (c.kind == 0) {
            cameras->SetCamera(0, player, 0.0f, 0);
            if (c.elevation != 0.0f) GetCameraSettings().elevation = c.elevation;
        } else {
            cameras->GetDebug()->SetPosition(c.at);
            cameras->GetDebug()->SetTarget(c.at + vector3d(300, 0, 0));
            cameras->SetCamera(c.kind, nullptr, 0.0f, 0);
        }
        ASSERT_EQ(cameras->GetActiveKind(), c.kind);
        cameras->SetOrbitLatch(c.latched);
        Screen::SetDragging(c.dragging);
        cameras->Update(0.033f);
        Screen::SetDragging(false);
        ExpectNear(cameras->GetNode()->getPosition(), c.expected, 0.5f);
        ExpectNear(cameras->GetPosition(), c.expected, 0.5f);
        EXPECT_EQ(cameras->IsOrbitLatched(), c.latchedAfter);
    }
}

// The frames' wall query, ray test and ground look-ups over the level take no memory of their
// own: the player walks past the walls and the beam.
TEST_F(CameraOnALevel, AFrameAmongWallsAllocatesNothing) {
    CameraManager* cameras = CameraManager::GetInstance();
    Player* player = MakePlayer(vector3d(6000, 1500, 0));
    cameras->SetCamera(0, player, 0.0f, 0);
    // Warm: the stand-in record's lines have their storage.
    for (int i = 0; i < 300; ++i) cameras->Update(0.033f);
    TakeStandInCalls();
    const int32_t before = MemGetStats().numAllocs;
    for (int i = 0; i < 200; ++i) {
        Move(vector3d(6000, 1500 + float(i) * 15.0f, 0));
        cameras->Update(0.033f);
    }
    EXPECT_EQ(MemGetStats().numAllocs - before, 0);
}

TEST_F(CameraFamily, PlacementStandsBehindTheFollowedNodeOrWaitsForItToShow) {
    const vector3d at(1000, 2000, 0);
    Player* player = MakePlayer(at);
    // Placements round the player facing +x: behind is -x, in front +x; the model's x axis
    // points along +y, and placements 2 and 3 stand against and along it.
    struct Case {
        int32_t placement;
        vector3d flat;
    } cases[] = {{0, {-1, 0, 0}}, {1, {1, 0, 0}}, {2, {0, 1, 0}}, {3, {0, -1, 0}}};
    const CameraSettings& s = GetCameraSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placement);
        FollowCamera camera(nullptr, &anchor_);
        camera.Place(player, c.placement);
        EXPECT_FALSE(camera.NeedsPlacement());
        EXPECT_EQ(s.distance, 450.0f);
        EXPECT_EQ(s.elevation, 70.0f);
        EXPECT_EQ(s.lookAtHeight, 180.0f);
        const vector3d anchor = at + vector3d(0, 0, 180);
        vector3d target;
        camera.GetTarget(target);
        ExpectNear(target, anchor);
        const float flat = std::sqrt(450.0f * 450.0f - 70.0f * 70.0f);
        ExpectNear(camera.GetPosition(), anchor + c.flat * flat + vector3d(0, 0, 70));
    }
    // A hidden node only marks the placement; the first update with it shown places.
    FollowCamera camera(nullptr, &anchor_);
    player->sceneNode->setVisible(false);
    camera.Activate(player, 0);
    EXPECT_TRUE(camera.NeedsPlacement());
    ExpectNear(camera.GetPosition(), vector3d());
    camera.Update(0.03f);
    EXPECT_TRUE(camera.NeedsPlacement());
    player->sceneNode->setVisible(true);
    camera.Update(0.03f);
    EXPECT_FALSE(camera.NeedsPlacement());
    EXPECT_NEAR(camera.GetPosition().X, at.X - std::sqrt(450.0f * 450.0f - 70.0f * 70.0f), 0.05f);
}

TEST_F(CameraFamily, TheCameraLinesUpBehindALockedTarget) {
    Player* player = MakePlayer(vector3d(0, 0, 0));
    FollowCamera camera(nullptr, &anchor_);
    camera.Activate(player, 0);
    const float flat = std::sqrt(450.0f * 450.0f - 70.0f * 70.0f);
    // The player steps sideways. There is no level here: without ground under it the camera is
    // placed behind the player again rather than trailed.
    Move(vector3d(0, 300, 0));
    camera.Update(0.03f);
    const vector3d anchor(0, 300, 180);
    ExpectNear(camera.GetPosition(), anchor + vector3d(-flat, 0, 70), 0.1f);
    // Locked on a target north-east: target, player and camera in one line seen from above.
    Transformation target(false);
    target.position = vector3d(400, 700, 0);
    player->m_manualLock = true;
    player->m_target = &target;
    camera.Update(0.03f);
    const vector3d away = vector3d(-400, -400, 0).normalize();
    ExpectNear(camera.GetPosition(), anchor + away * flat + vector3d(0, 0, 70), 0.1f);
    player->m_manualLock = false;
    player->m_target = nullptr;
}

TEST_F(CameraFamily, FreeLookPitchIsHeldWithinTheAnglesAndYawIsNot) {
    Player* player = MakePlayer(vector3d(0, 0, 0));
    struct Case {
        const char* what;
        float x, y;
        float pitch;
        float yawTurn;
    } cases[] = {
        {"a small turn up", 0, -10, 0, 0},
        {"far up stops at 65", 0, -500, 65, 0},
        {"far down stops at -20", 0, 500, -20, 0},
        {"sideways turns the yaw by the offset", 30, 0, 0, -30},
        {"round past the half turn", 200, 0, 0, -200},
    };
    Screen::SetDragging(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TurnedFollowCamera camera(nullptr, &anchor_);
        camera.Activate(player, 0);
        camera.Update(0.0f);
        const vector3d before = camera.GetViewDirection();
        const float pitchBefore = std::asin(before.Z) * 180.0f / kPi;
        const float yawBefore = std::atan2(before.Y, before.X) * 180.0f / kPi;
        camera.Turn(c.x, c.y);
        camera.Update(0.03f);
        const vector3d v = camera.GetViewDirection();
        const float pitch = std::asin(std::clamp(v.Z, -1.0f, 1.0f)) * 180.0f / kPi;
        const float expected = c.pitch != 0.0f ? c.pitch : c.y != 0.0f ? pitchBefore - c.y : pitchBefore;
        EXPECT_NEAR(pitch, expected, 0.05f);
        const float yaw = std::atan2(v.Y, v.X) * 180.0f / kPi;
        EXPECT_NEAR(std::remainder(yaw - yawBefore - c.yawTurn, 360.0f), 0.0f, 0.05f);
        EXPECT_NEAR(GetCameraSettings().elevation, camera.GetViewDistance() * v.Z, 0.01f);
        ExpectNear(camera.GetPosition(), vector3d(0, 0, 180) + v * camera.GetViewDistance(), 0.1f);
        EXPECT_EQ(camera.GetFreeLookX(), 0.0f);
    }
}

// A view straight up or down has no flat direction to read its angles against: the follow
// camera reads it as a quarter turn (then held to its angles), the vehicles' cameras as level;
// either way the turned view is a unit vector within the angles, never a number-less one.
TEST(FreeLook, AViewStraightUpOrDownTurnsToADirectionWithinTheAngles) {
    struct Case {
        const char* what;
        float viewZ;
        bool verticalAsFlat;
        float minAngle, maxAngle;
        float pitch;
    } cases[] = {
        {"follow camera, straight up: held at the top", 1, false, -20, 65, 65},
        {"follow camera, straight down: held at the bottom", -1, false, -20, 65, -20},
        {"vehicle camera, straight up: level", 1, true, -5, 45, 0},
        {"vehicle camera, straight down: level", -1, true, -5, 45, 0},
    };
    const CameraSettings saved = GetCameraSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GetCameraSettings().minAngle = c.minAngle;
        GetCameraSettings().maxAngle = c.maxAngle;
        const vector3d v = TurnedByFreeLook(vector3d(0, 0, c.viewZ), 0.0f, 0.0f, c.verticalAsFlat);
        ASSERT_TRUE(std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z));
        EXPECT_NEAR(v.getLength(), 1.0f, 1e-5f);
        EXPECT_NEAR(std::asin(v.Z) * 180.0f / kPi, c.pitch, 0.01f);
    }
    GetCameraSettings() = saved;
}

// The elevation above the distance took the root of a negative number: the camera stood at no
// number. It is held to the distance: straight above the anchor.
TEST_F(CameraFamily, AnElevationAboveTheDistanceIsHeldToIt) {
    Player* player = MakePlayer(vector3d(0, 0, 0));
    FollowCamera camera(nullptr, &anchor_);
    camera.SetMode(2);
    CameraSettings& s = GetCameraSettings();
    s.distance = 450.0f;
    s.elevation = 600.0f;
    s.lookAtHeight = 180.0f;
    camera.Activate(player, 0);
    const vector3d p = camera.GetPosition();
    ASSERT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z));
    ExpectNear(p, vector3d(0, 0, 180 + 450));
    s.elevation = 900.0f;
    camera.Update(0.03f);
    ASSERT_TRUE(std::isfinite(camera.GetPosition().X));
    EXPECT_NEAR(camera.GetPosition().Z, 180 + 450, 0.05f);
}

TEST_F(CameraFamily, ModesSetTheDistanceAndTheBoneSwitchGivesTheHeightBack) {
    Player* player = MakePlayer(vector3d(0, 0, 0));
    quarra::RefPtr<BoneNode> bone(new BoneNode);
    bone->setPosition(vector3d(0, 0, 95));
    player->sceneNode->addChild(bone.get());
    FollowCamera camera(nullptr, &anchor_);
    camera.Activate(player, 0);
    CameraSettings& s = GetCameraSettings();
    camera.SetMode(1);
    EXPECT_EQ(s.distance, 350.0f);
    camera.SetMode(0);
    EXPECT_EQ(s.distance, 450.0f);
    s.distance = 777.0f;
    camera.SetMode(2);
    EXPECT_EQ(s.distance, 777.0f) << "other modes keep the settings";
    const float height = s.lookAtHeight;
    camera.SetOnBone(true);
    EXPECT_EQ(s.lookAtHeight, height - 95.0f);
    EXPECT_EQ(anchor_->getParent(), bone.get());
    camera.SetOnBone(true);
    EXPECT_EQ(s.lookAtHeight, height - 95.0f) << "unchanged: no effect";
    camera.SetOnBone(false);
    EXPECT_EQ(s.lookAtHeight, height);
    EXPECT_EQ(anchor_->getParent(), player->sceneNode.get());
}

TEST_F(CameraFamily, SwitchesSnapBlendOrChangeNothing) {
    Player* player = MakePlayer(vector3d(0, 0, 0));
    CameraManager* cameras = CameraManager::GetInstance();
    // The first switch snaps and settles at once.
    cameras->SetCamera(0, player, 1.0f, 0);
    EXPECT_FALSE(cameras->IsBlending());
    EXPECT_TRUE(cameras->IsActiveCameraSettled());
    EXPECT_TRUE(player->m_refreshControlReference) << "the player takes its stick's reference again";
    ASSERT_NE(cameras->GetNode(), nullptr);
    ExpectNear(cameras->GetNode()->getPosition(), cameras->GetFollow()->GetPosition());
    EXPECT_NEAR(cameras->GetFov(), 50.0f, 1e-3f);

    // A blend ends (t reaches 1) on the update that steps it there; the one after settles it.
    struct Case {
        const char* what;
        int32_t kind;
        float blend;
        bool blending;
        float tAfterOneFrame;
        int32_t kindAfter;
    } cases[] = {
        {"blend time 0 ends on the next update", 0, 0.0f, true, 1.0f, 0},
        {"half a second is a fifteenth of the way after a frame", 0, 0.5f, true, 0.066f, 0},
        {"a kind above 7 keeps the active camera", 9, 0.5f, false, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cameras->Update(1.0f);
        cameras->Update(1.0f);
        ASSERT_FALSE(cameras->IsBlending());
        Camera* before = cameras->GetActiveCamera();
        cameras->SetCamera(c.kind, player, c.blend, 0);
        EXPECT_EQ(cameras->IsBlending(), c.blending);
        EXPECT_EQ(cameras->GetActiveKind(), c.kindAfter);
        EXPECT_EQ(cameras->GetActiveCamera(), before);
        cameras->Update(0.033f);
        EXPECT_NEAR(cameras->GetPositionBlend().t, c.tAfterOneFrame, 1e-3f);
        if (c.blending && c.tAfterOneFrame == 1.0f) {
            cameras->Update(0.033f);
            EXPECT_FALSE(cameras->IsBlending());
            EXPECT_TRUE(cameras->IsActiveCameraSettled());
        }
    }
    // The switch locked: nothing at all, not even the drag cleared.
    cameras->Update(1.0f);
    cameras->Update(1.0f);
    GetCameraSettings().disableSwitch = true;
    Screen::SetDragging(true);
    Camera* before = cameras->GetActiveCamera();
    const int32_t kind = cameras->GetActiveKind();
    cameras->SetCamera(1, player, 0.5f, 0);
    EXPECT_EQ(cameras->GetActiveKind(), kind);
    EXPECT_EQ(cameras->GetActiveCamera(), before);
    EXPECT_FALSE(cameras->IsBlending());
    EXPECT_TRUE(Screen::IsDragging());
    GetCameraSettings().disableSwitch = false;
    Screen::SetDragging(false);
}

// The cut-scene's camera: no activation, no deactivation, the field of view left as it was when
// another kind takes over again; a node made with near 1 gets 20.
TEST_F(CameraFamily, TheCinematicKindBypassesActivationAndKeepsTheFieldOfView) {
    Player* player = MakePlayer(vector3d(0, 0, 0));
    CameraManager* cameras = CameraManager::GetInstance();
    cameras->SetCamera(0, player, 0.0f, 0);
    quarra::RefPtr<quarra::CCameraSceneNode> scene(
        new quarra::CCameraSceneNode(-1, vector3d(100, 0, 50), vector3d(0, 0, 50), false));
    scene->setNearValue(1.0f);
    Scene()->getRootSceneNode()->addChild(scene.get());
    cine::SetCameraSceneNode(scene.get());
    cameras->SetFovDegrees(70.0f);
    cameras->SetCamera(6, nullptr, 0.5f, 0);
    EXPECT_EQ(cameras->GetActiveKind(), 6);
    EXPECT_EQ(cameras->GetActiveCameraNode(), scene.get());
    EXPECT_FALSE(cameras->IsBlending());
    cameras->SetFovDegrees(30.0f);
    EXPECT_NEAR(cameras->GetFov(), 70.0f, 1e-3f) << "no change under the cinematic camera";
    cameras->Update(0.033f);
    EXPECT_EQ(scene->getNearValue(), 20.0f);
    ExpectNear(cameras->GetPosition(), vector3d(100, 0, 50));
    // A near value other than 1 stays.
    scene->setNearValue(5.0f);
    cameras->Update(0.033f);
    EXPECT_EQ(scene->getNearValue(), 5.0f);
    cameras->SetCamera(0, player, 0.0f, 0);
    EXPECT_NEAR(cameras->GetFov(), 70.0f, 1e-3f) << "leaving the cinematic camera keeps the field of view";
    EXPECT_NE(cameras->GetActiveCameraNode(), scene.get());
    // Between other kinds the field of view goes back to 50.
    cameras->SetCamera(0, player, 0.0f, 0);
    EXPECT_NEAR(cameras->GetFov(), 50.0f, 1e-3f);
    cine::SetCameraSceneNode(nullptr);
    scene->remove();
}

TEST_F(CameraFamily, RollClosesAQuarterOfItsGapPerFrame) {
    Player* player = MakePlayer(vector3d(0, 0, 0));
    CameraManager* cameras = CameraManager::GetInstance();
    cameras->SetCamera(0, player, 0.0f, 0);
    cameras->SetTargetFactor(1.0f);
    const struct {
        float dt;
        float roll;
    } frames[] = {{0.033f, 0.25f}, {0.033f, 0.4375f}, {0.0165f, 0.4375f + 0.5625f * 0.125f}, {1.0f, 1.0f}};
    for (const auto& f : frames) {
        cameras->Update(f.dt);
        EXPECT_NEAR(cameras->GetRoll(), f.roll, 1e-4f);
    }
    // The up vector is (0, 0, 1) turned by the roll about the view.
    quarra::ICameraSceneNode* node = cameras->GetNode();
    const vector3d d = (node->getTarget() - node->getPosition()).normalize();
    const vector3d up = node->getUpVector();
    EXPECT_NEAR(up.Z, std::cos(1.0f) + d.Z * d.Z * (1.0f - std::cos(1.0f)), 2e-3f);
    EXPECT_NEAR(up.getLength(), 1.0f, 1e-3f);
}

TEST_F(CameraFamily, AJumpEasesInOnlyWhenThePlayerMovesAtAnotherSpeed) {
    Player* player = MakePlayer(vector3d(0, 0, 0));
    CameraManager* cameras = CameraManager::GetInstance();
    struct Case {
        const char* what;
        float factor;
        float jump;
        float share;
    } cases[] = {
        {"normal speed follows at once", 1.0f, 1000.0f, 1.0f},
        {"another speed eases a jump over 100 in 0.1 s", 1.4f, 1000.0f, 0.5f},
        {"another speed follows a small move at once", 1.4f, 60.0f, 1.0f},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cameras->SetCamera(0, player, 0.0f, 0);
        cameras->Update(1.0f);
        player->m_animator.m_rootMotionScale = c.factor;
        const vector3d before = cameras->GetNode()->getPosition();
        x += c.jump;
        Move(vector3d(x, 0, 0));
        cameras->Update(0.05f);
        const float moved = cameras->GetNode()->getPosition().X - before.X;
        EXPECT_NEAR(moved / c.jump, c.share, 0.02f);
        player->m_animator.m_rootMotionScale = 1.0f;
    }
}

TEST_F(CameraFamily, AFrameOfTheFollowCameraAllocatesNothing) {
    Player* player = MakePlayer(vector3d(0, 0, 0));
    CameraManager* cameras = CameraManager::GetInstance();
    cameras->SetCamera(0, player, 0.0f, 0);
    // Warm: the stand-in record's lines have their storage.
    for (int i = 0; i < 300; ++i) cameras->Update(0.033f);
    TakeStandInCalls();
    const int32_t before = MemGetStats().numAllocs;
    for (int i = 0; i < 200; ++i) {
        Move(vector3d(float(i) * 5.0f, float(i % 7) * 20.0f, 0));
        cameras->Update(0.033f);
    }
    EXPECT_EQ(MemGetStats().numAllocs - before, 0);
}

TEST_F(CameraFamily, ThePlayerTakesTheManagersNodeAndTheFlyingCameraFliesWithoutOne) {
    // The level's loop is there too: the player still takes the camera.
    auto* path = new Path(true);
    path->name = FlyLoopCamera::kLoopName;
    for (const vector3d& p : {vector3d(0, 0, 100), vector3d(1000, 0, 100), vector3d(1000, 1000, 100)}) path->AddPoint(p);
    manager->AddToList(path, 0);
    CameraManager* cameras = CameraManager::GetInstance();
    cameras->FollowPlayer();
    ASSERT_NE(Scene()->getActiveCamera(), nullptr);
    EXPECT_EQ(Scene()->getActiveCamera()->getID(), CameraManager::kFlyingCameraId);
    EXPECT_EQ(cameras->GetFollowCamera(), nullptr);

    const vector3d at(1000, 2000, 0);
    MakePlayer(at);
    cameras->FollowPlayer();
    quarra::ICameraSceneNode* node = Scene()->getActiveCamera();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node, cameras->GetNode());
    EXPECT_EQ(cameras->GetFlyLoop(), nullptr);
    ASSERT_NE(cameras->GetFollowCamera(), nullptr);
    EXPECT_EQ(node->getNearValue(), 20.0f);
    EXPECT_EQ(node->getFarValue(), 8000.0f);
    // Behind the player facing +x, looking at the anchor above it.
    EXPECT_LT(cameras->GetPosition().X, at.X - 400.0f);
    ExpectNear(cameras->GetTarget(), at + vector3d(0, 0, 180));
    cameras->RunActiveCamera();
    const CameraFrustum* frustum = cameras->GetFrustum();
    ASSERT_NE(frustum, nullptr);
    auto inside = [frustum](const vector3d& p) {
        for (const quarra::plane3d& plane : frustum->planes)
            if (plane.Normal.dotProduct(p) + plane.D > 0) return false;
        return true;
    };
    EXPECT_TRUE(inside(at + vector3d(0, 0, 100)));
    EXPECT_FALSE(inside(at - vector3d(2000, 0, 0)));
    // Following again keeps the camera; asked for, the flying camera flies though a player is
    // there, and a reset keeps the request.
    cameras->FollowPlayer();
    EXPECT_EQ(Scene()->getActiveCamera(), node);
    cameras->SetFlyCamera(true);
    cameras->Reset();
    EXPECT_TRUE(cameras->IsFlyCamera());
    cameras->FollowPlayer();
    ASSERT_NE(Scene()->getActiveCamera(), nullptr);
    EXPECT_EQ(Scene()->getActiveCamera()->getID(), CameraManager::kFlyingCameraId);
    ASSERT_NE(cameras->GetFlyLoop(), nullptr);
    EXPECT_TRUE(cameras->GetFlyLoop()->HasLoop());
    Scene()->getActiveCamera()->remove();
}

// An object destroyed while a camera follows it: every camera that followed it lets go, and the
// frames after it read nothing of it (the sanitizer would tell).
TEST_F(CameraFamily, ACameraLetsGoOfAFollowedObjectThatIsDestroyed) {
    CameraManager* cameras = CameraManager::GetInstance();
    struct Case {
        const char* what;
        int32_t kind;
        bool vehicle;
    } cases[] = {{"the follow camera, a character", 0, false},
                 {"the driving camera, a car", 1, true},
                 {"the flight camera, an aircraft", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<LevelObject> object;
        if (c.vehicle) object = std::make_unique<TestVehicle>();
        else object = std::make_unique<Player>(false);
        object->sceneNode = new quarra::CEmptySceneNode(-1);
        Scene()->getRootSceneNode()->addChild(object->sceneNode.get());
        object->sceneNode->updateAbsoluteTransformation(1);
        cameras->SetCamera(c.kind, object.get(), 0.0f, 0);
        cameras->Update(0.033f);
        ASSERT_EQ(cameras->GetFollowedObject(), object.get());
        object->sceneNode->remove();
        object.reset();
        EXPECT_EQ(cameras->GetFollowedObject(), nullptr);
        for (int i = 0; i < 3; ++i) cameras->Update(0.033f);
        EXPECT_EQ(cameras->GetActiveKind(), c.kind) << "the camera stays where it was";
    }
}

// The sound listener: once the in-game state turns it on, every frame puts it at the player,
// facing the way the camera looks along the ground, and it moves with the player; off, the frames
// leave it where it was.
TEST_F(CameraFamily, TheListenerStandsAtThePlayerFacingTheCamerasWay) {
    Player* player = MakePlayer(vector3d(1000, 2000, 0));
    CameraManager* cameras = CameraManager::GetInstance();
    cameras->SetCamera(0, player, 0.0f, 0);
    struct Case {
        const char* what;
        bool on;
        vector3d at;
        bool heard;
    } cases[] = {
        {"off: no listener", false, vector3d(1000, 2000, 0), false},
        {"on: at the player, facing +x as the camera behind it does", true, vector3d(1000, 2000, 0), true},
        {"the player moved on: the listener with it", true, vector3d(1500, 2000, 0), true},
        {"off again: the frames leave it", false, vector3d(1800, 2000, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cameras->SetListenerEnabled(c.on);
        Move(c.at);
        TakeStandInCalls();
        cameras->Update(0.033f);
        std::string last;
        for (const std::string& call : TakeStandInCalls())
            if (call.rfind("sound listener ", 0) == 0) last = call;
        ASSERT_EQ(!last.empty(), c.heard) << last;
        if (!c.heard) continue;
        float p[3], f[3], u[3];
        ASSERT_EQ(std::sscanf(last.c_str(), "sound listener %f %f %f / %f %f %f / %f %f %f", &p[0], &p[1], &p[2], &f[0],
                              &f[1], &f[2], &u[0], &u[1], &u[2]),
                  9)
            << last;
        ExpectNear(vector3d(p[0], p[1], p[2]), c.at);
        ExpectNear(vector3d(f[0], f[1], f[2]), vector3d(1, 0, 0), 1e-3f);
        ExpectNear(vector3d(u[0], u[1], u[2]), vector3d(0, 0, 1), 1e-6f);
    }
    cameras->SetListenerEnabled(false);
}
