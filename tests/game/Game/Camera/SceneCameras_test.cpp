// The cut-scene, scene and jetpack cameras: a scene camera fixed in the world or carried with an
// object, the scene and cut-scene camera records the level data writer writes loading through
// the game-object manager, and the jetpack camera's look-at offsets and pull-back.
#include "Game/Camera/CinematicCamera.h"
#include "Game/Camera/JetpackingCamera.h"
#include "Game/Camera/SceneCamera.h"

#include "Game/World/GameObjectManager.h"
#include "Game/World/Transformation.h"
#include "IO/DataStream/DataStream.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../Vehicles/JetpackKit.h"
#include "../Vehicles/VehicleRecordKit.h"
#include "../World/LevelObjectKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using quarra::vector3d;

void ExpectNear(const vector3d& a, const vector3d& b, float tolerance = 0.05f) {
    EXPECT_NEAR(a.X, b.X, tolerance);
    EXPECT_NEAR(a.Y, b.Y, tolerance);
    EXPECT_NEAR(a.Z, b.Z, tolerance);
}

// A scene camera placed at `at` looking at `look`.
std::unique_ptr<SceneCamera> Placed(const vector3d& at, const vector3d& look) {
    auto camera = std::make_unique<SceneCamera>(false);
    SceneCameraData record;
    // The record stores whole numbers and the cast cuts off any fraction, so callers should pass
    // integral coordinates: 100.7 would load as 100 and fail the checks made against the original
    // point.
    record.position[0] = int32_t(at.X);
    record.position[1] = int32_t(at.Y);
    record.position[2] = int32_t(at.Z);
    record.rotation[0] = 2147483647;
    record.lookAt[0] = int32_t(look.X);
    record.lookAt[1] = int32_t(look.Y);
    record.lookAt[2] = int32_t(look.Z);
    camera->Load(record);
    return camera;
}

} // namespace

TEST(SceneCameras, ASceneCameraStaysFixedOrGoesWithItsObject) {
    // One object serves all the cases. It starts 1000 along x, so a camera carried with it shows a
    // clear shift from its placed position.
    Transformation object(false);
    object.position = vector3d(1000, 0, 0);
    struct Case {
        const char* what;
        bool withObject;
        bool attached;
        vector3d position;
        vector3d target;
    } cases[] = {
        {"no object: where it was placed", false, true, {100, 200, 300}, {0, 0, 50}},
        {"unattached with an object: in place, watching it", true, false, {100, 200, 300}, {1000, 0, 0}},
        {"attached: carried with the object", true, true, {1100, 200, 300}, {1000, 0, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<SceneCamera> camera = Placed(vector3d(100, 200, 300), vector3d(0, 0, 50));
        // Set after the record is loaded and before Activate, so the case's value holds, whatever
        // loading left in the flag.
        camera->attached = c.attached;
        camera->Activate(c.withObject ? &object : nullptr, 0);
        camera->Update(0.033f);
        // The qualified call picks Camera's GetPosition, since a scene camera is also a
        // LevelObject, which has a GetPosition too. In the attached case the placed (100, 200,
        // 300) plus the object's (1000, 0, 0) gives (1100, 200, 300), and the look-at (0, 0, 50)
        // becomes (1000, 0, 50).
        ExpectNear(camera->Camera::GetPosition(), c.position);
        vector3d target;
        camera->GetTarget(target);
        ExpectNear(target, c.target);
        // The object moves on.
        object.position = vector3d(1000, 500, 0);
        camera->Update(0.033f);
        camera->GetTarget(target);
        // Both ways lead to 500: the attached camera adds the object's y to its local look-at y of
        // 0, and the unattached one looks straight at the object. Without an object the target
        // stays at the placed y of 0.
        if (c.withObject) EXPECT_EQ(target.Y, c.attached ? 500.0f : 500.0f);
        else EXPECT_EQ(target.Y, 0.0f);
        // Only the target may follow the object here; the camera itself has to remain where it was
        // placed.
        if (c.withObject && !c.attached) ExpectNear(camera->Camera::GetPosition(), c.position);
        // Put the shared object back, or the next case would start with it at y 500.
        object.position = vector3d(1000, 0, 0);
    }
}

class CameraRecords : public leveltest::LevelObjects {};

TEST_F(CameraRecords, TheWritersCameraRecordsLoadThroughTheObjectManager) {
    // Both records are written before any loading, and `scene` is kept whole because the last
    // block loads a shortened copy of it.
    std::vector<uint8_t> scene, cinematic;
    ASSERT_TRUE(vehiclekit::WriteObjectRecord(
        R"({"records": [{"type": "scenecamera", "name": "SceneCamera_a", "position": [100, 200, 300],
             "sceneCamera": {"flag": true, "values": [1.5, 2.5, 3.5], "lookAt": [10, 20, 30]}}]})", scene));
    ASSERT_TRUE(vehiclekit::WriteObjectRecord(
        R"({"records": [{"type": "cinematiccamera", "name": "CinematicCamera_a", "position": [5, 6, 7]}]})", cinematic));
    {
        // The stream is given the address of `bytes`, so `bytes` is declared first and is
        // destroyed after it.
        leveltest::ByteStream bytes(scene);
        DataStream stream(&bytes, 0);
        // The caller owns what LoadGameObject returns; the unique_ptr deletes it at the end of the
        // block.
        std::unique_ptr<LevelObject> object(GameObjectManager::GetInstance()->LoadGameObject(stream));
        ASSERT_NE(object, nullptr);
        // Type records are compared by address. This match is what justifies the static_cast
        // below, which makes no check of its own at run time.
        EXPECT_EQ(object->GetTypeRecord(), &SceneCamera::kTypeRecord);
        auto* camera = static_cast<SceneCamera*>(object.get());
        EXPECT_EQ(object->name, "SceneCamera_a");
        ExpectNear(camera->Camera::GetPosition(), vector3d(100, 200, 300));
        ExpectNear(camera->localTarget, vector3d(10, 20, 30));
        vector3d target;
        camera->GetTarget(target);
        // The camera was never activated with an object, so its world target equals the local
        // look-at point even though `attached` is set.
        ExpectNear(target, vector3d(10, 20, 30));
        EXPECT_TRUE(camera->attached);
    }
    {
        leveltest::ByteStream bytes(cinematic);
        DataStream stream(&bytes, 0);
        std::unique_ptr<LevelObject> object(GameObjectManager::GetInstance()->LoadGameObject(stream));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetTypeRecord(), &CinematicCamera::kTypeRecord);
        EXPECT_EQ(object->name, "CinematicCamera_a");
        ExpectNear(object->GetPosition(), vector3d(5, 6, 7));
    }
    // A scene camera record cut inside its own part loads with its look-at point left at zero.
    {
        // Dropping six bytes must not make the load fail as a whole: an object still comes back.
        // All three axes are expected to be zero, so a half-read point, such as x 10 with the rest
        // missing, does not count as a pass.
        leveltest::ByteStream bytes(std::vector<uint8_t>(scene.begin(), scene.end() - 6));
        DataStream stream(&bytes, 0);
        std::unique_ptr<LevelObject> object(GameObjectManager::GetInstance()->LoadGameObject(stream));
        ASSERT_NE(object, nullptr);
        ExpectNear(static_cast<SceneCamera*>(object.get())->localTarget, vector3d());
    }
}

TEST(SceneCameras, TheJetpackCameraRaisesItsViewWithTheClimbAndPullsBack) {
    JetpackingCamera::ResetSettings();
    const struct {
        float climb;
        float offset;
    } climbs[] = {{0.0f, 0.0f}, {1.0f, 25.0f}, {-1.0f, -75.0f}, {0.5f, 12.5f}, {-0.5f, -37.5f}, {3.0f, 25.0f}};
    // Climbing scales by 25 and sinking by 75, so 0.5 gives 12.5 and -0.5 gives -37.5. Climb is
    // capped at 1, which is why 3.0 still gives 25.
    for (const auto& c : climbs) EXPECT_NEAR(JetpackingCamera::VerticalOffset(c.climb), c.offset, 1e-4f) << c.climb;

    MetaType meta;
    meta.kind = Jetpack::kTypeId;
    meta.isVehicle = true;
    Jetpack pack(false);
    pack.metaType = &meta;
    jetkit::Build(pack, vector3d(0, 0, 500));
    // With a top speed of 10, the speeds set below read as tenths of the maximum: 10 pulls the
    // camera back, 6.5 holds it and 0 lets it return.
    pack.m_maxSpeed = 10.0f;
    // Passed by address so that the camera can fill it in. The node can outlive the camera, so the
    // test releases it at the end.
    quarra::CEmptySceneNode* anchor = nullptr;
    {
        JetpackingCamera camera(nullptr, &anchor);
        // In front of the pack (it faces -y), which flies fast: the camera backs off by 80 over
        // one second, and comes back over one second once the pack is slow.
        camera.Activate(&pack, 1);
        ASSERT_EQ(camera.GetJetpackVehicle(), &pack);
        pack.m_speed = 10.0f;
        // Five steps of 0.1 s make 500 ms, half of the full second, so half of the 80 is added:
        // 450 + 40 = 490.
        for (int i = 0; i < 5; ++i) camera.Update(0.1f);
        EXPECT_EQ(camera.GetPullBackMs(), 500);
        EXPECT_NEAR(GetCameraSettings().distance, 450.0f + 40.0f, 1e-3f);
        // Six more steps would make 1100 ms; the timer stops at 1000, and the distance at 450 + 80
        // = 530.
        for (int i = 0; i < 6; ++i) camera.Update(0.1f);
        EXPECT_EQ(camera.GetPullBackMs(), 1000);
        EXPECT_NEAR(GetCameraSettings().distance, 530.0f, 1e-3f);
        // Between the marks the pull-back holds.
        pack.m_speed = 6.5f;
        camera.Update(0.1f);
        EXPECT_EQ(camera.GetPullBackMs(), 1000);
        pack.m_speed = 0.0f;
        // The way back runs at the same rate, so ten steps take the timer from 1000 to 0.
        for (int i = 0; i < 10; ++i) camera.Update(0.1f);
        EXPECT_EQ(camera.GetPullBackMs(), 0);
        EXPECT_NEAR(GetCameraSettings().distance, 450.0f, 1e-3f);
        // A new activation starts without pull-back.
        pack.m_speed = 10.0f;
        // Builds up some pull-back first; without it the zero expected after Activate would prove
        // nothing.
        camera.Update(0.5f);
        camera.Activate(&pack, 1);
        EXPECT_EQ(camera.GetPullBackMs(), 0);
    }
    // `meta` is a local that the pack only borrows, so the pointer is cleared before the pack is
    // destroyed.
    pack.metaType = nullptr;
    // The camera's block has ended, so the node is no longer in use by it. remove() takes it out
    // of its parent and drop() gives up the reference.
    if (anchor) {
        anchor->remove();
        anchor->drop();
    }
    // The camera writes its distance into settings shared by the whole program; defaults are
    // restored so that later tests don't inherit them.
    GetCameraSettings() = CameraSettings();
}
