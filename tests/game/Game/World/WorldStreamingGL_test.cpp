// Headless GL frames (SDL offscreen, Mesa) of a two-part city from tools/city_data.py streamed by
// the world's update: the part the camera stands in is the one drawn, and a billboard seen
// edge-on faces the camera once the billboards have turned.
#include "LevelObjectKit.h"

#include "Batching/StreamedBatchMesh.h"
#include "Core/PerformanceProfile.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/Varkon/Player.h"
#include "Game/World/World.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/thread/Time.h"
#include "quarra/IDevice.h"
#include "quarra/core/Timer.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CStreamedBatchSceneNode.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/video/IVideoDriver.h"

#include "../../GLApplication.h"
#include "../../GameDataKit.h"
#include "GLTestContext.h"
#include "TestSupport.h"

#include <array>
#include <chrono>
#include <memory>

namespace {

using Pixel = std::array<int, 3>;
constexpr Pixel kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

// Part 0: a red ground quad around the origin (150 below it) and a blue billboard at the origin
// in the x-z plane; part 1: a green ground quad around x = 150000 (outside the city box).
const char* const kCity = R"({"archives": {
    "city_in": {"streams": {"grid": {"min": [-1000, -1000, -200], "max": [1000, 1000, 400], "cells": [4, 4, 1]},
        "batches": [{}, {"streams": [{"attribute": 0, "type": 6, "components": 3},
                                     {"attribute": 17, "type": 6, "components": 3},
                                     {"attribute": 18, "type": 1, "components": 4}]}],
        "objects": [{"box": [-900, -900, -151, 900, 900, -149], "quad": [255, 0, 0, 255]},
                    {"box": [-20, -1, 0, 20, 1, 40], "batch": 1, "billboard": [0, 0, 255, 255], "ext": {"kind": 1}}]}},
    "city_out": {"streams": {"grid": {"min": [149000, -1000, -200], "max": [151000, 1000, 400], "cells": [4, 4, 1]},
        "batches": [{}],
        "objects": [{"box": [149100, -900, -151, 150900, 900, -149], "quad": [0, 255, 0, 255]}]}}}})";

class StreamedCityGL : public leveltest::LevelObjects {
protected:
    void SetUp() override {
        PerformanceProfile* p = GetPerformanceProfile();
        saved_ = *p;
        p->worldBufferKb = 2048;
        p->streamingRadiusInner = 1500;
        p->streamingRadiusOuter = 2000;
        p->streamingLookAheadFactor = 0.f;
        p->snipingViewRangeMod = 0;
        p->useBillboardOptim = false;
        Player::GetInstance()->Reset();
        ASSERT_NO_FATAL_FAILURE(gametest::AttachOffscreenScreen(shell_, target_));
        // The built-in renderers' shaders (found before the application changes folders).
        const std::string shaders = gametest::AbsoluteDataFolder();
        ASSERT_FALSE(shaders.empty());
        std::string out;
        ASSERT_TRUE(gametest::RunTool("city_data.py", "assemble " + kztest::shellQuote(bundle_.path()) + " -", kCity, &out))
            << out;
        app_ = std::make_unique<gametest::GLApplication>(bundle_.path(), folders_.path());
        driver_ = Application::GetVideoDriver();
        ASSERT_NE(driver_, nullptr);
        ASSERT_TRUE(Application::GetDevice()->getFileSystem()->addFolderFileArchive((shaders + "/").c_str(), false, false));
        quarra::CCpuTaskHandler::setWorkerCount(1, 65536);
        World::GetInstance()->Init("world.gmap");
        ASSERT_EQ(World::GetInstance()->GetParts().size(), 2u);
        quarra::CSceneManager* scene = Application::GetDevice()->getSceneManager();
        camera_ = new quarra::CCameraSceneNode(-1, {0, 0, 0}, {1, 0, 0}, false);
        camera_->setUpVector({0, 0, 1});
        camera_->setNearValue(1.f);
        camera_->setFarValue(5000.f);
        camera_->setAspectRatio(float(gametest::kWidth) / gametest::kHeight);
        scene->getRootSceneNode()->addChild(camera_.get());
        scene->setActiveCamera(camera_.get());
    }
    void TearDown() override {
        WaitForPasses();
        if (camera_) camera_->remove();
        camera_ = nullptr;
        // What the world made from this test's driver goes before the device does.
        World::GetInstance()->ReleaseDeviceObjects();
        quarra::CCpuTaskHandler::setWorkerCount(0, 0);
        *GetPerformanceProfile() = saved_;
        Player::GetInstance()->Reset();
        CStreamTextureManager::GetInstance()->SetDidWork(false);
        CStreamTextureManager::GetInstance()->TakeNotices();
        app_.reset();
        target_.reset();
        kztest::resetGLBindings();
        kzf::AppPlatform::Get()->SetShell(nullptr);
    }

    void WaitForPasses() {
        if (!app_) return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (const CityPart& part : World::GetInstance()->GetParts()) {
            while (part.batchMesh && !part.batchMesh->isPassDone() && std::chrono::steady_clock::now() < end) {
                Application::GetDevice()->getFrameTaskConsumer()->consume(false);
                kzf::Sleep(0);
            }
            ASSERT_TRUE(!part.batchMesh || part.batchMesh->isPassDone()) << "a pass that never ends";
        }
    }
    // The camera at eye looking at target, the world streamed around the eye until its pass
    // is over (and once more, to apply what the pass brought).
    void StandAt(const quarra::vector3d& eye, const quarra::vector3d& target) {
        camera_->setPosition(eye);
        camera_->setTarget(target);
        camera_->updateAbsoluteTransformation(0);
        World* world = World::GetInstance();
        for (int i = 0; i < 2; ++i) {
            world->UpdateStreaming(eye, 1500.f, 2000.f);
            WaitForPasses();
        }
        world->UpdateStreaming(eye, 1500.f, 2000.f);
    }
    // Draws the scene as a frame does (the geometry changed since the last frame uploaded
    // first) and reads the pixel at (x, y) from the top left.
    Pixel Frame(int x, int y) {
        for (const CityPart& part : World::GetInstance()->GetParts()) part.batchMesh->flushVertexUploads();
        quarra::CSceneManager* scene = Application::GetDevice()->getSceneManager();
        quarra::Timer::tick();
        driver_->beginScene();
        driver_->setColorMask(true, true, true, true);
        driver_->setDepthMask(true);
        driver_->setClearColor(quarra::color(0, 0, 0, 255));
        driver_->clearBuffers(3);
        scene->animate(0, 0);
        scene->drawAll(nullptr, false, true);
        driver_->endScene();
        glFinish();
        return gametest::PixelAt(target_->readPixels(), gametest::kWidth, gametest::kHeight, x, y);
    }

    PerformanceProfile saved_;
    kztest::TempDir bundle_;
    kztest::TempDir folders_;
    gametest::TwoScreenShell shell_;
    std::unique_ptr<kztest::GLOffscreenTarget> target_;
    std::unique_ptr<gametest::GLApplication> app_;
    quarra::IVideoDriver* driver_ = nullptr;
    quarra::RefPtr<quarra::CCameraSceneNode> camera_;
};

} // namespace

TEST_F(StreamedCityGL, TheCameraSeesThePartItStandsInAndBillboardsFacingIt) {
    World* world = World::GetInstance();
    constexpr int cx = gametest::kWidth / 2, cy = gametest::kHeight / 2;
    // Looking down on each part's ground from above it.
    struct Case {
        quarra::vector3d eye;
        size_t part;
        Pixel ground;
    };
    const Case cases[] = {
        {{0, -300, 600}, 0, kRed},
        {{150000, -300, 600}, 1, kGreen},
        {{0, -300, 600}, 0, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "eye x " << c.eye.X);
        StandAt(c.eye, {c.eye.X, 0, -150});
        ASSERT_EQ(world->GetActivePart(), &world->GetParts()[c.part]);
        EXPECT_EQ(Frame(cx, cy), c.ground);
        EXPECT_EQ(Frame(2, gametest::kHeight - 3), c.ground) << "the ground fills the lower view";
    }

    // The billboard lies in the x-z plane; looked at along x it would be a line no pixel shows,
    // but the frame turns the billboards towards the camera before it registers them.
    StandAt({-300, 0, 20}, {0, 0, 20});
    EXPECT_EQ(Frame(cx, cy), kBlue) << "turned towards the camera";
    EXPECT_EQ(Frame(cx - 1, cy - 1), kBlue);
    EXPECT_EQ(Frame(cx, 2), kBlack) << "above the billboard";
    EXPECT_EQ(kztest::takeGLError(), GLenum(GL_NO_ERROR));
}
