// The generated default city (the build's data folder) loaded by the world and drawn on the
// OpenGL ES 2 driver on headless Mesa under a light of the test's, compared with the picture an
// independent software rasteriser (tools/city_reference.py, numpy) draws from the generator's
// own triangles, the same light and the same camera, at low resolution with a tolerance.
#include "Core/Application.h"
#include "Core/PerformanceProfile.h"
#include "Game/Render/CCustomSceneManager.h"
#include "Game/Render/CustomBillboardSceneNode.h"
#include "Game/World/Item.h"
#include "Game/Menus/GSMissionIntro.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Scripts/Mission.h"
#include "Game/Scripts/RandomEncounterManager.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptKeyEvent.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Scripts/StoryTargetCommands.h"
#include "Game/SideMissions/SideMissionJobs.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Combat/ExplosionEffects.h"
#include "Game/Varkon/NPC.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/AI/BehaviorController.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "StateMachine/StateMachine.h"
#include "Batching/StreamedBatchMesh.h"
#include "Core/StandInCalls.h"
#include "Core/tweak/TweakRegistry.h"
#include "Game/Varkon/BulletTraceManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/CharacterPool.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/Lock.h"
#include "Game/Varkon/Vehicle/VehicleEffects.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/VehicleEffects.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "Utils/GameDataFilesMgr.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/World.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/app/HeadlessShell.h"
#include "kzf/io/FileSystem.h"
#include "kzf/memory/Memory.h"
#include "kzf/thread/Time.h"
#include "quarra/CKzfDevice.h"
#include "quarra/IDevice.h"
#include "quarra/core/Timer.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CLightSceneNode.h"
#include "quarra/scene/CRegularGridStreaming.h"
#include "quarra/scene/ViewFrustum.h"
#include "quarra/scene/CDefaultCuller.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/SceneNodeWalk.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CLight.h"
#include "quarra/video/CMaterial.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/irradiance/CIrradianceManager.h"
#include "quarra/video/CProgrammableGLDriver.h"
#include "quarra/video/IVideoDriver.h"

#include "GLTestContext.h"
#include "RecordingLogger.h"
#include "LevelObjectKit.h"

#include "../../GameDataKit.h"
#include "../../GLApplication.h"
#include "../../PictureKit.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr float kFov = 1.0f, kNear = 10.f, kFar = 20000.f;
const quarra::color kSky(120, 160, 220, 255);

using gametest::Compare;
using gametest::Difference;
using gametest::Picture;
using gametest::ReadPpm;

// The light the city is drawn under: a directional light in the scene's light pass (the day
// cycle's main light in the game) and the lightmap globals the lighting update sets, each term
// of the city's lit effect away from its neutral value.
struct CityLight {
    float ambient[3], diffuse[3], direction[3], lightmap[2][3], boost;
};
constexpr CityLight kCityLight{{0.35f, 0.35f, 0.4f}, {0.7f, 0.65f, 0.55f}, {0.48f, -0.36f, 0.8f},
                               {{0.6f, 0.6f, 0.7f}, {0.3f, 0.3f, 0.2f}}, 0.5f};

// The global of that name set to four floats, whichever of colour and vector a shader or the
// lighting registered it as; registered as a colour when nobody has yet.
void SetGlobal4(const char* name, float r, float g, float b, float a) {
    quarra::CGlobalMaterialParameterManager* globals = Application::GetVideoDriver()->getGlobalMaterialParameterManager();
    uint16_t id = globals->getParameterID(name);
    if (id == 0xFFFF) id = globals->addParameter(name, quarra::ESPT_CONSTANT, quarra::ESPVT_COLORF, 1, 255);
    if (!globals->setParameterColorf(id, 0, quarra::colorf(r, g, b, a)))
        EXPECT_TRUE(globals->setParameterFloat4(id, 0, quarra::vector4d(r, g, b, a))) << name;
}

void SetGlobal1(const char* name, float value) {
    quarra::CGlobalMaterialParameterManager* globals = Application::GetVideoDriver()->getGlobalMaterialParameterManager();
    uint16_t id = globals->getParameterID(name);
    if (id == 0xFFFF) id = globals->addParameter(name, quarra::ESPT_CONSTANT, quarra::ESPVT_FLOAT, 1, 255);
    EXPECT_TRUE(globals->setParameterFloat(id, 0, value)) << name;
}

class GeneratedCityGL : public leveltest::LevelObjects {
protected:
    void SetUp() override {
        // The city's navigation data goes into an instance of the test's: the process's stays as
        // the tests after this one expect it (a random destination on no level is the origin).
        PhysicMgr::SetInstance(&level_);
        kztest::GLTestContext& gl = kztest::GLTestContext::get();
        ASSERT_TRUE(gl.ok()) << gl.error();
        ASSERT_TRUE(gl.makeCurrent());
        target_ = std::make_unique<kztest::GLOffscreenTarget>(kWidth, kHeight);
        // The city needs a depth buffer.
        target_->bind();
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kWidth, kHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        shell_.framebuffer = int(target_->framebuffer());
        // The application makes its data folder the working folder: the reference's path is made
        // absolute, and the working folder is put back for the tests after this one.
        char* cwd = getcwd(nullptr, 0);
        ASSERT_NE(cwd, nullptr);
        cwd_ = cwd;
        std::free(cwd);
        char* tools = realpath((kztest::sourceDir() + "/tools").c_str(), nullptr);
        ASSERT_NE(tools, nullptr);
        tools_ = tools;
        std::free(tools);
        // The user's folders: the work files go to "../tmp" of the documents folder.
        ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(documents()) + " " + kztest::shellQuote(folders_.file("tmp"))), 0);
        shell_.SetFolders(KZ_CITY_DATA, documents(), folders_.file("tmp"));
        kzf::AppPlatform::Get()->SetShell(&shell_);

        PerformanceProfile* p = GetPerformanceProfile();
        saved_ = *p;
        // The whole part streams in from anywhere inside it.
        p->worldBufferKb = 4096;
        p->streamingRadiusInner = 8000;
        p->streamingRadiusOuter = 9000;
        p->streamingLookAheadFactor = 0.f;
        p->snipingViewRangeMod = 0;
        p->useBillboardOptim = false;
        p->farPlaneHighResDist = 100000;
        Player::GetInstance()->Reset();
        quarra::CCpuTaskHandler::setWorkerCount(1, 65536);
        app_ = std::make_unique<gametest::GLApplication>(KZ_CITY_DATA, documents(), kWidth, kHeight);
        ASSERT_NE(Application::GetVideoDriver(), nullptr);
        // As start-up does: the game's files are found in the pack folder.
        ASSERT_TRUE(app_->EnterPackFolder(app_->GetDevice()));
    }
    void TearDown() override {
        WaitForPasses();
        if (camera_) camera_->remove();
        camera_ = nullptr;
        DayTime::GetInstance()->ClearExtraLights();
        if (light_) light_->remove();
        light_ = nullptr;
        World::GetInstance()->ReleaseDeviceObjects();
        // What the load made with this test's device and scene manager goes with them, as in
        // the game's teardown: the NPCs' binding records (they keep pooled instances) and the
        // boats' clipping material.
        NPC::ForgetNodeRecords();
        ReleaseVehicleEffects();
        // The level physics world Init made.
        if (PhysicMgr::GetWorld()) DestroyPhysicsWorld();
        PhysicMgr::SetInstance(nullptr);
        quarra::CCpuTaskHandler::setWorkerCount(0, 0);
        *GetPerformanceProfile() = saved_;
        Player::GetInstance()->Reset();
        app_.reset();
        if (depth_) glDeleteRenderbuffers(1, &depth_);
        target_.reset();
        kztest::resetGLBindings();
        kzf::AppPlatform::Get()->SetShell(nullptr);
        if (!cwd_.empty()) {
            EXPECT_EQ(chdir(cwd_.c_str()), 0);
        }
    }

    void WaitForPasses() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (const CityPart& part : World::GetInstance()->GetParts())
            while (part.batchMesh && !part.batchMesh->isPassDone() && std::chrono::steady_clock::now() < end) {
                Application::GetDevice()->getFrameTaskConsumer()->consume(false);
                kzf::Sleep(0);
            }
    }

    // Streams the city around the eye and draws it from there towards the target; with a node,
    // through that camera as it stands (its own lens).
    Picture Frame(const quarra::vector3d& eye, const quarra::vector3d& target, quarra::ICameraSceneNode* node = nullptr) {
        World* world = World::GetInstance();
        // A frame of the engine's, as the program's frame starts one: the nodes that register
        // once a frame (the city's batches) tell the frames apart by it.
        Application::GetDevice()->run();
        // The camera first: the streaming's levels of detail are chosen for it.
        quarra::CSceneManager* scene = Application::GetDevice()->getSceneManager();
        if (node) {
            scene->setActiveCamera(node);
        } else {
            if (!camera_) {
                camera_ = new quarra::CCameraSceneNode(-1, eye, target, false);
                scene->getRootSceneNode()->addChild(camera_.get());
            }
            camera_->setPosition(eye);
            camera_->setTarget(target);
            camera_->setUpVector({0, 0, 1});
            camera_->setFOV(kFov);
            camera_->setAspectRatio(float(kWidth) / kHeight);
            camera_->setNearValue(kNear);
            camera_->setFarValue(kFar);
            camera_->updateAbsoluteTransformation(0);
            scene->setActiveCamera(camera_.get());
        }
        for (int i = 0; i < 3; ++i) {
            world->UpdateStreaming(eye, 8000.f, 9000.f);
            WaitForPasses();
        }
        // The frame's upload of the streamed vertices.
        if (StreamedBatchMesh* mesh = world->GetActiveBatchMesh()) mesh->flushVertexUploads();
        Light(scene);
        quarra::IVideoDriver* driver = Application::GetVideoDriver();
        target_->bind();
        driver->beginScene();
        driver->setColorMask(true, true, true, true);
        driver->setDepthMask(true);
        driver->setClearColor(kSky);
        driver->clearBuffers(3);
        scene->animate(0, 0);
        scene->drawAll(nullptr, false, true);
        driver->endScene();
        draws_ = driver->getDrawCallCount3D();
        primitives_ = driver->getPrimitiveCountDrawn(0);
        const std::vector<uint8_t> rgba = target_->readPixels();
        Picture p;
        p.width = kWidth;
        p.height = kHeight;
        p.rgb.resize(size_t(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    p.rgb[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(c)] =
                        rgba[(size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4 + size_t(c)];
        return p;
    }

    // kCityLight in the scene and the globals.
    void Light(quarra::CSceneManager* scene) {
        const CityLight& l = kCityLight;
        const bool made = !light_;
        if (made) light_ = new quarra::CLightSceneNode();
        quarra::CLight* light = light_->getLight();
        light->Type = quarra::ELT_DIRECTIONAL;
        light->AmbientColor = quarra::colorf(l.ambient[0], l.ambient[1], l.ambient[2], 1.0f);
        light->DiffuseColor = quarra::colorf(l.diffuse[0], l.diffuse[1], l.diffuse[2], 1.0f);
        // A directional light shines along its third axis' opposite: the axis points at it.
        quarra::matrix4 m;
        m.makeIdentity();
        m[8] = l.direction[0];
        m[9] = l.direction[1];
        m[10] = l.direction[2];
        m.setDefinitelyIdentityMatrix(false);
        light_->setAbsoluteTransformation(m);
        // As the day cycle's lights: in the scene and registered by the cycle's light pass, which
        // takes it from its first frame on.
        if (made) {
            scene->getRootSceneNode()->addChild(light_.get());
            DayTime::GetInstance()->AddExtraLight(light_.get());
        }
        SetGlobal4("lmpercentage0", l.lightmap[0][0], l.lightmap[0][1], l.lightmap[0][2], 1.0f);
        SetGlobal4("lmpercentage1", l.lightmap[1][0], l.lightmap[1][1], l.lightmap[1][2], 1.0f);
        SetGlobal1("lmboost", l.boost);
    }

    // The reference picture of the same view.
    bool Reference(int part, const quarra::vector3d& eye, const quarra::vector3d& target, Picture& out, float far = kFar,
                   const std::string& extra = "", float fov = kFov, float nearValue = kNear) {
        std::ostringstream view;
        view.precision(9);
        view << R"({"seed": 1, "part": )" << part << R"(, "data": ")" << KZ_CITY_DATA << R"(/_pack", "eye": [)" << eye.X << ", "
             << eye.Y << ", " << eye.Z << R"(], "target": [)" << target.X << ", " << target.Y << ", " << target.Z
             << R"(], "up": [0, 0, 1], "fov": )" << fov << R"(, "near": )" << nearValue << R"(, "far": )" << far << extra
             << R"(, "width": )" << kWidth << R"(, "height": )" << kHeight << R"(, "clear": [)" << int(kSky.R) << ", "
             << int(kSky.G) << ", " << int(kSky.B) << "]";
        const CityLight& l = kCityLight;
        auto triple = [&view](const float* v) { view << "[" << v[0] << ", " << v[1] << ", " << v[2] << "]"; };
        view << R"(, "light": {"ambient": )";
        triple(l.ambient);
        view << R"(, "diffuse": )";
        triple(l.diffuse);
        view << R"(, "direction": )";
        triple(l.direction);
        view << R"(, "lightmap": [)";
        triple(l.lightmap[0]);
        view << ", ";
        triple(l.lightmap[1]);
        view << R"(], "boost": )" << l.boost << "}}";
        const std::string json = folders_.file("view.json"), ppm = folders_.file("reference.ppm");
        if (!kztest::writeFile(json, view.str())) return false;
        const int status = kztest::run(std::string(kztest::python3()) + " " +
                                       kztest::shellQuote(tools_ + "/city_reference.py") + " " +
                                       kztest::shellQuote(json) + " " + kztest::shellQuote(ppm));
        return status == 0 && ReadPpm(ppm, out);
    }

    std::string documents() const { return folders_.file("Documents"); }

    // Before the in-game load: the process's work files hold the level's collision (read by the
    // test's instance), as in the program; the lighting phase's volumes go into work files of
    // the test's (lightFiles_), which close before the driver goes.
    void PrepareInGameLoad() {
        ASSERT_TRUE(GameDataFilesMgr::GetInstance().Init());
        // One manager holds the work files of a folder: the test's lie beside documents of their
        // own (the process's manager may have been made in this test's folder).
        lightFiles_ = std::make_unique<GameDataFilesMgr>();
        kzf::FileSystem* root = kzf::GetFileSystemRoot();
        ASSERT_NE(root, nullptr);
        const std::string data = root->GetDataPath(), documents = root->GetDocumentsPath(),
                          temporary = root->GetTemporaryPath(), own = folders_.file("light");
        ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(own + "/Documents") + " " + kztest::shellQuote(own + "/tmp")), 0);
        ASSERT_TRUE(root->SetFolders(data.c_str(), (own + "/Documents").c_str(), temporary.c_str()));
        const bool made = lightFiles_->Init();
        ASSERT_TRUE(root->SetFolders(data.c_str(), documents.c_str(), temporary.c_str()));
        ASSERT_TRUE(made);
        ASSERT_NE(lightFiles_->Find(GameDataFilesMgr::kIrradianceFile), nullptr);
        SetLoadDataFiles(lightFiles_.get());
        ResetLoadPhaseWeights();
    }
    // What the in-game load made goes as the game's teardown lets it go.
    void ReleaseInGameLoad() {
        ReleaseLoadDeviceObjects();
        // The level's objects go before the characters' pool: the player character wears a
        // model of the pool; and the lock marker the player made goes while the device of its
        // textures is there.
        manager->ClearAll();
        // The weapons the characters gave back keep models drawn with this test's driver; they
        // go back to the scene-node pool, which the NPCs' binding records name, and the pool's
        // nodes go with this test's scene manager.
        WeaponManager::GetInstance()->DestroyFreeInventories();
        NPC::ForgetNodeRecords();
        SceneNodeManager::GetInstance()->clear();
        // The vehicles' shared parts as the level's teardown lets them go: the moored boat's
        // clipping material among them, while the driver that made it is still there (held to
        // the process's end it was freed after the driver).
        ReleaseVehicleEffects();
        Lock::Destroy();
        ReleaseCharacterModels();
        SetLoadDataFiles(nullptr);
        lightFiles_.reset();
        TweakRegistry::DestroyAll();
        SetDataSaveEnabled(false);
        SetBulletTraceManager(nullptr);
        SetTrailSet(nullptr);
        SetPlayerObject(nullptr);
        ResetLoadPhaseWeights();
        TakeStandInCalls();
    }

    kztest::TempDir folders_;
    std::unique_ptr<GameDataFilesMgr> lightFiles_;
    std::string tools_, cwd_;
    gametest::OneScreenShell shell_{kWidth, kHeight};
    std::unique_ptr<kztest::GLOffscreenTarget> target_;
    uint32_t draws_ = 0, primitives_ = 0;
    GLuint depth_ = 0;
    PerformanceProfile saved_;
    std::unique_ptr<gametest::GLApplication> app_;
    quarra::RefPtr<quarra::CCameraSceneNode> camera_;
    quarra::RefPtr<quarra::CLightSceneNode> light_;
    PhysicMgr level_;
};

// Whether the box's centre lies on the inner side of the frustum's six planes.
bool CentreInView(const quarra::ViewFrustum& f, const quarra::box3d& b) {
    const quarra::vector3d c = b.getCenter();
    for (const quarra::plane3d& p : f.planes)
        if (p.Normal.dotProduct(c) + p.D > 0) return false;
    return true;
}

} // namespace

TEST_F(GeneratedCityGL, TwoViewsMatchTheReferenceRasteriser) {
    kztest::ScopedLogger log;
    World* world = World::GetInstance();
    world->Init("world.gmap");
    ASSERT_EQ(world->GetParts().size(), 2u);
    struct View {
        const char* name;
        int part;
        quarra::vector3d eye, target;
    };
    // Down the inner part's west avenue, and over the outer part from above its south-west corner.
    const View views[] = {
        {"street", 0, {98064, 1500, 250}, {98064, -1400, 150}},
        {"overview", 1, {100400, -2400, 2200}, {102400, 0, 0}},
    };
    std::vector<Picture> frames;
    std::vector<std::pair<uint32_t, uint32_t>> counts;
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        const Picture frame = Frame(v.eye, v.target);
        gametest::KeepPicture(frame, std::string(v.name) + "_engine");
        ASSERT_EQ(world->GetActivePart(), &world->GetParts()[size_t(v.part)]);
        Picture reference;
        ASSERT_TRUE(Reference(v.part, v.eye, v.target, reference));
        gametest::KeepPicture(reference, std::string(v.name) + "_reference");
        ASSERT_EQ(reference.width, kWidth);
        // Filtering and rasterisation rules differ at edges and in far facades: most 4 x 4 blocks
        // agree closely, and on average the pictures are near.
        const Difference d = Compare(frame, reference, 24.0);
        EXPECT_LT(d.mean, 6.0);
        EXPECT_GT(d.within, 0.97);
        std::printf("%s: mean block difference %.1f, %.0f %% of the blocks within 24\n", v.name, d.mean, d.within * 100);
        frames.push_back(frame);
        counts.emplace_back(draws_, primitives_);
    }
    for (const auto& line : log->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
    // The two views differ.
    EXPECT_GT(Compare(frames[0], frames[1], 24.0).mean, 20.0);

    // Back in the city box: the inner part streams in again and is drawn again as it was, in as
    // many draws (one a batch) and triangles, the near towers at their finer level as before
    // (their finer segments are in no grid cell: the culler reaches them through the towers'
    // base segments); the counters are the frame's own.
    const Picture again = Frame(views[0].eye, views[0].target);
    gametest::KeepPicture(again, "street_again_engine");
    EXPECT_EQ(world->GetActivePart(), &world->GetParts()[0]);
    std::printf("street again: %u draws for %u triangles (first time %u for %u)\n", draws_, primitives_, counts[0].first,
                counts[0].second);
    EXPECT_GT(counts[0].first, 0u);
    EXPECT_GT(counts[1].second, 0u);
    EXPECT_EQ(draws_, counts[0].first);
    EXPECT_EQ(primitives_, counts[0].second);
    EXPECT_LT(Compare(again, frames[0], 1.0).mean, 0.5);
    // Every shown finer-level segment in view was registered in this frame.
    const StreamedBatchMesh* mesh = world->GetActiveBatchMesh();
    ASSERT_NE(mesh, nullptr);
    const uint32_t gridIds = world->GetActiveGridStreaming()->getObjectCount();
    const uint16_t frame = uint16_t(quarra::Timer::getTickCount());
    int finer = 0;
    for (uint32_t id = gridIds; id < gridIds + 4096; ++id) {
        const quarra::SStreamedSegment* s = mesh->getSegment(id);
        if (!s || !(s->Flags & 1) || !CentreInView(camera_->getViewFrustum(), s->Box)) continue;
        ++finer;
        EXPECT_EQ(s->FrameStamp, frame) << "finer segment " << id;
    }
    EXPECT_GT(finer, 0) << "the street sees a tower at its finer level";

    // The same view drawn again, frame after frame: the lists, the culler's cell lists and bits,
    // the water list and the batch node's records keep their storage, so drawing allocates
    // nothing.
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    quarra::CSceneManager* scene = Application::GetDevice()->getSceneManager();
    int32_t allocations = 0;
    for (int i = 0; i < 5; ++i) {
        Application::GetDevice()->run();
        driver->beginScene();
        driver->clearBuffers(3);
        const int32_t before = MemGetStats().numAllocs;
        scene->drawAll(nullptr, false, true);
        if (i >= 2) allocations += MemGetStats().numAllocs - before;
        driver->endScene();
    }
    EXPECT_EQ(allocations, 0) << "allocations in three frames";
}

// The far slice: with a short render distance, the part is drawn up to it and the far scene's
// ground and landmark beyond (from 2000 units before it to the far distance), behind it; from
// above the inner part, looking north past the city to the landmark, the picture matches the
// reference's drawing of the far models behind the part.
TEST_F(GeneratedCityGL, TheFarSceneBeyondTheRenderDistanceMatchesTheReference) {
    kztest::ScopedLogger log;
    PerformanceProfile* p = GetPerformanceProfile();
    p->farPlaneHighResDist = 6000;
    p->farPlaneLowResDist = 40000;
    World* world = World::GetInstance();
    world->Init("world.gmap");
    auto* scene = dynamic_cast<CCustomSceneManager*>(Application::GetDevice()->getSceneManager());
    ASSERT_NE(scene, nullptr);
    // As the in-game load makes the far scene.
    quarra::RefPtr<quarra::ISceneNode> ground = Application::LoadSceneNode("./ground_lowres.bdae");
    quarra::RefPtr<quarra::ISceneNode> landmark = Application::LoadSceneNode("./far_pelvor.bdae");
    ASSERT_TRUE(ground && landmark);
    scene->createLowResSceneManager(ground.get());
    CLowResSceneManager* low = scene->getLowResSceneManager();
    ASSERT_NE(low, nullptr);
    low->getRootSceneNode()->addChild(landmark.get());
    // The shore's water (foam under the rest) and the sea, as the in-game load lays them out.
    quarra::RefPtr<quarra::ISceneNode> water = Application::LoadScene("./tarsa_water.bdae", false);
    quarra::RefPtr<quarra::ISceneNode> ocean = Application::LoadScene("./ocean.bdae", false);
    ASSERT_TRUE(water && ocean);
    quarra::walkSceneNodes(water.get(), [](quarra::ISceneNode* n) {
        const char* parent = n->getParent() ? n->getParent()->getName() : nullptr;
        if (n->getType() == quarra::makeSceneNodeType('d', 'a', 'e', 'm'))
            n->setRenderingLayer(parent && std::strstr(parent, "foam") ? -151 : -150);
        return quarra::ESceneWalk::Descend;
    });
    quarra::walkSceneNodes(ocean.get(), [](quarra::ISceneNode* n) {
        if (n->getType() == quarra::makeSceneNodeType('d', 'a', 'e', 'm')) n->setRenderingLayer(1);
        return quarra::ESceneWalk::Descend;
    });
    ocean->setAutomaticCulling(2);
    world->GetRootNode()->addChild(water.get());
    world->GetRootNode()->addChild(ocean.get());
    scene->SetSeaNode(ocean.get());

    const quarra::vector3d eye(99000, -1200, 1500), target(100200, 17700, 2500);
    const Picture frame = Frame(eye, target);
    gametest::KeepPicture(frame, "far_engine");
    const float renderDistance = GetRenderDistanceSetting(), farDistance = low->getLowResFarDistance();
    EXPECT_FLOAT_EQ(renderDistance, 6000.0f);
    EXPECT_FLOAT_EQ(farDistance, 40000.0f);
    std::ostringstream far;
    far << R"(, "sea": true, "far_scene": {"near": )" << renderDistance - 2000.0f << R"(, "far": )" << farDistance << "}";
    Picture reference;
    ASSERT_TRUE(Reference(0, eye, target, reference, renderDistance, far.str()));
    gametest::KeepPicture(reference, "far_reference");
    const Difference d = Compare(frame, reference, 24.0);
    std::printf("far: mean block difference %.1f, %.0f %% of the blocks within 24\n", d.mean, d.within * 100);
    EXPECT_LT(d.mean, 6.0);
    EXPECT_GT(d.within, 0.97);
    // Without the far scene and the sea the reference differs: the landmark, the far ground and
    // the sea are seen.
    Picture bare;
    ASSERT_TRUE(Reference(0, eye, target, bare, renderDistance));
    EXPECT_GT(Compare(bare, reference, 24.0).mean, 2.0);
    for (const auto& line : log->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
    scene->SetSeaNode(nullptr);
    water->remove();
    ocean->remove();
    low->getRootSceneNode()->removeAll();
}

// The follow camera behind a player placed on the street, facing east down it: the camera
// manager's own node, with its own lens, draws what the reference draws from the position and
// target the manager reports with that lens.
TEST_F(GeneratedCityGL, TheFollowCameraBehindAPlacedPlayerMatchesTheReference) {
    kztest::ScopedLogger log;
    World* world = World::GetInstance();
    world->Init("world.gmap");
    // The manager's node and the lock marker the player made belong to this test's scene and
    // driver: they go before those do, after the player.
    struct Release {
        ~Release() {
            CameraManager::Destroy();
            Lock::Destroy();
        }
    } release;
    // A lock-on an earlier test left would turn the camera towards its target, and the shake of
    // an explosion it set off (a vehicle's, say) would still move the camera.
    Lock::Destroy();
    ExplosionEffects::SetCameraShake(0.0f);
    quarra::CSceneManager* scene = Application::GetDevice()->getSceneManager();
    const quarra::vector3d at(98700, -432, 0);
    Player player(false);
    player.sceneNode = new quarra::CEmptySceneNode(-1);
    scene->getRootSceneNode()->addChild(player.sceneNode.get());
    // Its model looks along its negative y: a quarter turn faces it east.
    quarra::quaternion yaw;
    yaw.fromEulerRadians(0, 0, 1.5707964f);
    player.sceneNode->setRotation(yaw);
    player.LevelObject::SetPosition(at);
    player.sceneNode->setPosition(at);
    player.sceneNode->updateAbsoluteTransformation(1);
    CameraManager* cameras = CameraManager::GetInstance();
    cameras->Reset();
    cameras->SetCamera(0, &player, 0.0f, 0);
    for (int i = 0; i < 3; ++i) cameras->Update(0.033f);
    quarra::ICameraSceneNode* node = cameras->GetNode();
    ASSERT_NE(node, nullptr);
    const quarra::vector3d eye = cameras->GetPosition(), target = cameras->GetTarget();
    // Behind the player, looking at the anchor above it.
    EXPECT_LT(eye.X, at.X - 400.0f);
    EXPECT_NEAR(eye.Y, at.Y, 1.0f);
    EXPECT_NEAR(target.X, at.X, 1.0f);
    EXPECT_GT(target.Z, at.Z + 100.0f);
    const Picture frame = Frame(eye, target, node);
    gametest::KeepPicture(frame, "follow_engine");
    EXPECT_EQ(world->GetActivePart(), &world->GetParts()[0]);
    Picture reference;
    ASSERT_TRUE(Reference(0, eye, target, reference, CameraManager::kFar, "", CameraManager::kFov, CameraManager::kNear));
    gametest::KeepPicture(reference, "follow_reference");
    const Difference d = Compare(frame, reference, 24.0);
    std::printf("follow: mean block difference %.1f, %.0f %% of the blocks within 24\n", d.mean, d.within * 100);
    EXPECT_LT(d.mean, 6.0);
    EXPECT_GT(d.within, 0.97);
    // The lens counts: the same pose drawn with the street views' wider one is another picture.
    Picture wider;
    ASSERT_TRUE(Reference(0, eye, target, wider, CameraManager::kFar));
    EXPECT_GT(Compare(wider, reference, 24.0).mean, 6.0);
    for (const auto& line : log->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
    scene->setActiveCamera(nullptr);
    player.sceneNode->remove();
}

// The driver's batching runs of the game's scene manager: twelve copies of a small model (the
// landmark's far model, one box of one material) drawn by the game's manager go out in one or
// two draws, and look as the engine's manager draws them one by one.
TEST_F(GeneratedCityGL, SmallMeshesOfOneMaterialGoOutInFewDraws) {
    kztest::ScopedLogger log;
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    quarra::RefPtr<quarra::CSceneManager> game(Application::GetDevice()->getSceneManager());
    ASSERT_NE(dynamic_cast<CCustomSceneManager*>(game.get()), nullptr);
    quarra::RefPtr<quarra::CSceneManager> engine(new quarra::CSceneManager(
        driver, Application::GetDevice()->getFileSystem(), quarra::RefPtr<quarra::ICuller>(new quarra::CDefaultCuller).get(),
        nullptr, nullptr, nullptr));
    constexpr int kCopies = 12;
    std::vector<quarra::RefPtr<quarra::ISceneNode>> nodes;
    struct Drawn {
        Picture picture;
        uint32_t draws = 0, triangles = 0;
    };
    auto draw = [&](quarra::CSceneManager* scene) {
        // The ring of copies round the origin, and a camera above it looking at its middle.
        quarra::RefPtr<quarra::ISceneNode> first;
        float size = 0;
        quarra::vector3d centre;
        for (int i = 0; i < kCopies; ++i) {
            quarra::RefPtr<quarra::ISceneNode> node = Application::LoadSceneNode("./far_pelvor.bdae");
            if (!node) {
                ADD_FAILURE() << "./far_pelvor.bdae does not load";
                return Drawn{};
            }
            if (!first) {
                node->updateAbsoluteTransformation(true);
                const quarra::box3d box = node->getTransformedBoundingBox();
                size = std::max(box.MaxEdge.X - box.MinEdge.X, box.MaxEdge.Y - box.MinEdge.Y);
                // The model stands where the landmark stands: each copy is moved to its place.
                centre = box.getCenter();
                first = node;
            }
            const float a = 6.2831855f * float(i) / kCopies;
            node->setPosition(quarra::vector3d(1.5f * size * std::cos(a), 1.5f * size * std::sin(a), 0) - centre);
            scene->getRootSceneNode()->addChild(node.get());
            nodes.push_back(node);
        }
        EXPECT_GT(size, 0.f);
        quarra::RefPtr<quarra::CCameraSceneNode> camera(
            new quarra::CCameraSceneNode(-1, {0, -4.0f * size, 3.0f * size}, {0, 0, 0}, false));
        camera->setUpVector({0, 0, 1});
        camera->setFOV(kFov);
        camera->setAspectRatio(float(kWidth) / kHeight);
        camera->setNearValue(size * 0.1f);
        camera->setFarValue(size * 20.0f);
        scene->getRootSceneNode()->addChild(camera.get());
        scene->setActiveCamera(camera.get());
        nodes.push_back(camera);
        driver->setOption(quarra::EVDO_DYNAMIC_BATCHING, false);
        target_->bind();
        driver->beginScene();
        driver->setColorMask(true, true, true, true);
        driver->setDepthMask(true);
        driver->setClearColor(kSky);
        driver->clearBuffers(3);
        scene->animate(0, 0);
        scene->drawAll(nullptr, false, true);
        driver->endScene();
        driver->setOption(quarra::EVDO_DYNAMIC_BATCHING, false);
        Drawn d;
        d.draws = driver->getDrawCallCount3D();
        d.triangles = driver->getPrimitiveCountDrawn(0);
        const std::vector<uint8_t> rgba = target_->readPixels();
        d.picture.width = kWidth;
        d.picture.height = kHeight;
        d.picture.rgb.resize(size_t(kWidth) * kHeight * 3);
        for (size_t p = 0; p < size_t(kWidth) * kHeight; ++p)
            for (size_t c = 0; c < 3; ++c) d.picture.rgb[p * 3 + c] = rgba[p * 4 + c];
        return d;
    };
    const Drawn plain = draw(engine.get());
    const Drawn batched = draw(game.get());
    std::printf("engine: %u draws for %u triangles; game: %u draws for %u triangles\n", plain.draws, plain.triangles,
                batched.draws, batched.triangles);
    EXPECT_EQ(plain.draws, uint32_t(kCopies));
    EXPECT_GE(batched.draws, 1u);
    EXPECT_LE(batched.draws, 2u);
    EXPECT_EQ(batched.triangles, plain.triangles);
    EXPECT_GT(plain.triangles, 0u);
    // The batch's vertices are moved on the processor instead of the GPU: a few edge pixels may
    // round the other way.
    ASSERT_EQ(plain.picture.rgb.size(), batched.picture.rgb.size());
    int differing = 0, drawn = 0;
    for (size_t p = 0; p < size_t(kWidth) * kHeight; ++p) {
        differing += std::memcmp(&plain.picture.rgb[p * 3], &batched.picture.rgb[p * 3], 3) != 0;
        drawn += plain.picture.rgb[p * 3] != kSky.R || plain.picture.rgb[p * 3 + 1] != kSky.G ||
                 plain.picture.rgb[p * 3 + 2] != kSky.B;
    }
    EXPECT_GT(drawn, kWidth * kHeight / 20);
    EXPECT_LE(differing, drawn / 50) << "of " << drawn << " drawn pixels";
    for (const quarra::RefPtr<quarra::ISceneNode>& n : nodes) n->remove();
    engine->clear();
    for (const auto& line : log->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
}

// The meshes beneath a node, with the name of each one's parent.
std::vector<std::pair<std::string, quarra::ISceneNode*>> MeshesUnder(quarra::ISceneNode* node) {
    std::vector<std::pair<std::string, quarra::ISceneNode*>> out;
    if (!node) return out;
    quarra::walkSceneNodes(node, [&out](quarra::ISceneNode* n) {
        if (n->getType() == quarra::makeSceneNodeType('d', 'a', 'e', 'm')) {
            const char* parent = n->getParent() ? n->getParent()->getName() : nullptr;
            out.emplace_back(parent ? parent : "", n);
        }
        return quarra::ESceneWalk::Descend;
    });
    return out;
}

// The in-game load, phase after phase, on the generated data: every phase runs and the load
// ends in success, the player stands at the spawn point, and no phase misses a file of its own.
// The water lies round the city below its ground (the foam on its own layer), the ocean is
// tuned as the load tunes it, and the far view's ground and landmark are there. The release of
// what the load made for the device leaves nothing of the driver's in the work files: they close
// (at the process's end, in the program) while the driver may still be there.
TEST_F(GeneratedCityGL, TheInGameLoadRunsEveryPhaseOnTheGeneratedData) {
    ASSERT_NO_FATAL_FAILURE(PrepareInGameLoad());
    // Tables an earlier load left behind (its teardown never ran), read from data that had none:
    // this load reads its own, or its characters have no behaviours and no clips.
    {
        struct NoFiles : DataFileSystem {
            DataFile* OpenFile(const char*) override { return new DataFile(nullptr); }
            DataFile* Open(const char*) override { return new DataFile(nullptr); }
            DataFile* OpenRead(const char*) override { return new DataFile(nullptr); }
        } none;
        BehaviorManager::Destroy();
        BehaviorManager::Load();
        AnimationManager::destroy();
        ASSERT_EQ(AnimationManager::GetInstance()->GetSetCount(), 0u);
        ASSERT_EQ(BehaviorManager::dieBehavior, nullptr);
    }
    // The game's file system, which the application makes at start-up (the animation tables).
    DataFileSystem gameFiles;
    kztest::ScopedLogger engineLog;
    gametest::LogCapture log;
    int32_t progress = 0, phase = 0, steps = 0;
    {
        GS3DStuff state;
        while (phase != GS3DStuff::kLoadDone && phase != GS3DStuff::kLoadFailed && ++steps < 40)
            phase = state.InitStep(phase, &progress);
        EXPECT_EQ(phase, GS3DStuff::kLoadDone) << GS3DStuff::GetLoadFailureReason() << "\n" << log.text();
        EXPECT_EQ(progress, 101);
        EXPECT_NE(BehaviorManager::dieBehavior, nullptr);
        EXPECT_GT(AnimationManager::GetInstance()->GetSetCount(), 0u);
        EXPECT_NE(GetMultilightRenderer(false), nullptr);
        EXPECT_NE(GetMultilightRenderer(true), nullptr);
        // The player is the level's player character, standing at the player's placement.
        LevelObject* player = GetPlayerObject();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player, Player::GetCurrent());
        const LevelObject* placement = manager->FindObject(GS3DStuff::kPlayerPlacementName, false);
        ASSERT_NE(placement, nullptr);
        EXPECT_LT((player->GetPosition() - placement->GetPosition()).getLength(), 1.0f);
        WaitForPasses();

        // The water and the ocean: under the world's root, each mesh below the ground and beside
        // the city (none covers the player's place), together round it; below them the ocean's
        // floor under the island.
        quarra::ISceneNode* root = World::GetInstance()->GetRootNode();
        ASSERT_NE(GetWaterNode(), nullptr);
        ASSERT_NE(GetOceanNode(), nullptr);
        EXPECT_EQ(GetWaterNode()->getParent(), root);
        EXPECT_EQ(GetOceanNode()->getParent(), root);
        const quarra::vector3d at = player->GetPosition();
        quarra::box3d all;
        int foam = 0, water = 0;
        for (quarra::ISceneNode* scene : {GetWaterNode(), GetOceanNode()}) {
            for (const auto& [parent, mesh] : MeshesUnder(scene)) {
                SCOPED_TRACE(parent);
                const quarra::box3d& box = mesh->getTransformedBoundingBox();
                EXPECT_LT(box.MaxEdge.Z, 0.f) << "below the city's ground";
                // The sea's floor under the island fills the holes of parts not streamed yet.
                const bool under = parent == "ocean_under";
                EXPECT_EQ(box.MinEdge.X < at.X && at.X < box.MaxEdge.X && box.MinEdge.Y < at.Y && at.Y < box.MaxEdge.Y, under)
                    << "the water covers the player's place, or the sea does not lie under it";
                all.addInternalBox(box);
                if (scene == GetOceanNode()) {
                    EXPECT_EQ(mesh->getRenderingLayer(), 1);
                    quarra::RefPtr<quarra::CMaterial> material = mesh->getMaterialCount() ? mesh->getMaterial(0) : nullptr;
                    ASSERT_TRUE(material);
                    // The device's technique (the effect has no wave inputs for the load's values).
                    EXPECT_EQ(material->getTechnique(), GetPerformanceProfile()->useHDWaterShaders ? 1 : 0);
                } else if (parent.find("foam") != std::string::npos) {
                    ++foam;
                    EXPECT_EQ(mesh->getRenderingLayer(), -151);
                } else {
                    ++water;
                    EXPECT_EQ(mesh->getRenderingLayer(), -150);
                }
            }
        }
        EXPECT_EQ(GetOceanNode()->getAutomaticCulling(), 2u);
        // The characters' pool: the data's model files, preloaded as the device profile says.
        EXPECT_EQ(GetCharacterModelTable()[0].instances.size(), size_t(GetPerformanceProfile()->maxMalePedestrianPreloadedInstances));
        EXPECT_EQ(GetCharacterModelTable()[2].instances.size(), 1u);
        EXPECT_NE(GrabCharacterNode("char_maincharacter"), nullptr);
        EXPECT_GT(foam, 0);
        EXPECT_GT(water, 0);
        EXPECT_TRUE(all.MinEdge.X < at.X && at.X < all.MaxEdge.X && all.MinEdge.Y < at.Y && at.Y < all.MaxEdge.Y)
            << "the water lies round the city";
    }
    // The items stand on their model files' camera-facing roots (the items' factory), the glow
    // and its clip with them; the pickup beside the start draws where it stands: shown, the
    // view of it differs from the same view with it hidden.
    {
        auto* power = dynamic_cast<Item*>(manager->FindObject("PowerPickupHeal_start", false));
        ASSERT_NE(power, nullptr);
        ASSERT_TRUE(power->sceneNode);
        auto* root = dynamic_cast<CustomBillboardSceneNode*>(power->sceneNode.get());
        ASSERT_NE(root, nullptr) << "an item's model root faces the camera";
        EXPECT_TRUE(root->findNodeByName("pickup_glow-node"));
        // In the camera's reach the item shows itself where it stands.
        power->Activate();
        power->Show();
        ASSERT_EQ(root->getParent(), World::GetInstance()->GetRootNode());
        ASSERT_TRUE(root->isVisible());
        const quarra::vector3d at = power->GetPosition();
        const Picture shown = Frame(at + quarra::vector3d(0, -150, 60), at + quarra::vector3d(0, 0, 15));
        root->setVisible(false);
        const Picture hidden = Frame(at + quarra::vector3d(0, -150, 60), at + quarra::vector3d(0, 0, 15));
        root->setVisible(true);
        gametest::KeepPicture(shown, "city_pickup");
        int changed = 0;
        for (int y = kHeight / 4; y < kHeight * 3 / 4; ++y)
            for (int x = kWidth / 4; x < kWidth * 3 / 4; ++x)
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(shown.at(x, y)[c]) - int(hidden.at(x, y)[c])) > 24) {
                        ++changed;
                        break;
                    }
        EXPECT_GT(changed, kWidth * kHeight / 40) << "the pickup is drawn in the middle of the view";
    }
    // The zones' cars and boats (traffic, parked, police), spawned from their templates, wear the
    // city's car and boat models and take their driving values: without them they stood undrawn,
    // of mass 0 and health 0.
    for (const auto& [index, body] : {std::pair{643, "car_body-node"}, {644, "car_body-node"}, {645, nullptr},
                                      {646, "car_body-node"}, {647, nullptr}}) {
        SCOPED_TRACE(index);
        Vehicle* vehicle = AsVehicle(manager->SpawnFromMetaType(index));
        ASSERT_NE(vehicle, nullptr);
        // Their models come from the scene-node pools: a node is taken once the vehicle wants one.
        ASSERT_TRUE(vehicle->HasSceneNode()) << "a model in the pool";
        vehicle->flags |= LevelObject::kFlagNodeWanted;
        vehicle->Update();
        ASSERT_TRUE(vehicle->sceneNode) << "a model";
        if (body) EXPECT_TRUE(vehicle->sceneNode->findNodeByName(body));
        EXPECT_GT(vehicle->m_mass, 100);
        EXPECT_EQ(vehicle->GetMaxHealth(), 100);
    }
    // The far view's ground and its landmark make the far scene.
    auto* scene = dynamic_cast<CCustomSceneManager*>(Application::GetDevice()->getSceneManager());
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->getLowResSceneManager(), nullptr);
    EXPECT_EQ(scene->getLowResSceneManager()->getRootSceneNode()->getChildren().size(), 2u) << "ground and landmark";
    const std::string text = log.text();
    std::fprintf(stderr, "%s", text.c_str());
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        for (const char* miss : {"does not open", "not found", "cannot", "missing", "not mounted", "failed"})
            if (line.find(miss) != std::string::npos) ADD_FAILURE() << line;
    for (const auto& line : engineLog->lines())
        if (line.level >= 2) ADD_FAILURE() << line.text;
    // The driver's irradiance volumes live in the work file: the release takes them and the
    // list that held them, and the work files close while the driver stays.
    auto* driver = dynamic_cast<quarra::CProgrammableGLDriver*>(Application::GetVideoDriver());
    quarra::CIrradianceManager* light = driver ? driver->getIrradianceManager() : nullptr;
    EXPECT_NE(light, nullptr);
    if (light) {
        EXPECT_EQ(light->getVolumeCount(), 1u);
    }
    ReleaseInGameLoad();
    if (light) {
        EXPECT_EQ(light->getVolumeCount(), 0u);
    }
}

namespace {

uint32_t g_storyClock = 0;

// The default story, played from a new game in the generated city by the in-game frame, the
// cinematic played (false) or skipped (true).
class DefaultStoryGL : public GeneratedCityGL, public testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        // The game's state and story go first, then what the load made, however the run ended.
        StateMachine::GetInstance()->Clear();
        state_.reset();
        ScriptManager::GetInstance()->Clear();
        StoryManager::GetInstance()->Reset();
        RandomEncounterManager::GetInstance()->Reset();
        SideMissionManager::Destroy();
        SpawnMgr::GetInstance()->Reset();
        CameraManager::GetInstance()->Reset();
        Application::SetFrameClock(nullptr);
        NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
        menus->inGameTextLayout = false;
        menus->missionIntroDone = false;
        menus->popupAnswered = false;
        if (lightFiles_) ReleaseInGameLoad();
        GeneratedCityGL::TearDown();
    }
    std::unique_ptr<GS3DStuff> state_;
};

// The number after `key` in the first line of the log that holds `line`; NaN without one.
double NumberAfter(const std::string& log, const std::string& line, const std::string& key) {
    const size_t at = log.find(line);
    if (at == std::string::npos) return std::nan("");
    const size_t end = log.find('\n', at);
    const size_t k = log.find(key, at);
    if (k == std::string::npos || k > end) return std::nan("");
    return std::strtod(log.c_str() + k + key.size(), nullptr);
}

} // namespace

// The whole default story, from a new game in the generated city, in the in-game frame: the
// test acts for the player through the game's own operations (a snap onto a place or into a
// vehicle, a vehicle moved onto a place, a hit of the damage operation, the buttons of the
// intro, the skip and the offer screens) and reads each step in the log, as a run with
// KZF_CONSOLE=1 shows it. The first mission is offered at its checkpoint a block from the spawn
// and starts there; its cinematic plays (or is skipped), the objective comes, the player reaches
// the second checkpoint, kills the target, and the mission completes, pays and saves. In the
// taxi by the spawn, the taxi job is offered and its first stage picks up and delivers. Back at
// the spawn, a random encounter starts 3500 to 6000 units away, its script runs to its end and
// pays, and its spot is taken out of the world.
TEST_P(DefaultStoryGL, ANewGamePlaysTheFirstMissionTheTaxiJobAndARandomEncounter) {
    const bool skipCinematic = GetParam();
    ASSERT_NO_FATAL_FAILURE(PrepareInGameLoad());
    DataFileSystem gameFiles;
    gametest::LogCapture log;
    StateMachine* machine = StateMachine::GetInstance();
    machine->Clear();
    ScriptManager* scripts = ScriptManager::GetInstance();
    scripts->Clear();
    StoryManager* story = StoryManager::GetInstance();
    story->Reset();
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    menus->inGameTextLayout = true;
    g_storyClock = 1000;
    // The game's clock steps with the frames; the waits for the world's streaming sleep for real,
    // as the loader's threads need the time.
    Application::SetFrameClock([] { return g_storyClock; });
    {
        state_ = std::make_unique<GS3DStuff>();
        GS3DStuff& state = *state_;
        int32_t progress = 0, phase = 0, steps = 0;
        while (phase != GS3DStuff::kLoadDone && phase != GS3DStuff::kLoadFailed && ++steps < 40)
            phase = state.InitStep(phase, &progress);
        ASSERT_EQ(phase, GS3DStuff::kLoadDone) << GS3DStuff::GetLoadFailureReason() << "\n" << log.text();
        Player* player = Player::GetCurrent();
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(GetPlayerObject(), player);
        LevelObject* spawn = manager->FindObject(GS3DStuff::kPlayerPlacementName, false);
        LevelObject* offer = manager->FindObject("city_in_checkpoint_1", false);
        LevelObject* second = manager->FindObject("city_in_checkpoint_0", false);
        Vehicle* taxi = AsVehicle(manager->FindObject("Taxi_start", false));
        ASSERT_TRUE(spawn && offer && second && taxi);
        Script* mission = scripts->GetScriptByName("Mission1", kStoryScript);
        Script* dialogue = scripts->GetScriptByName("Mission1_Dialogue", kStoryScript);
        Script* encounter = scripts->GetScriptByName("Encounter1", kStoryScript);
        ASSERT_TRUE(mission && dialogue && encounter);
        PlayerStandIn* wallet = Player::GetInstance();
        auto* tasks = Application::GetDevice()->getFrameTaskConsumer();

        // The in-game frame as the program runs it: the state's update, then the engine's
        // animation walk (the characters' clips, their root motion and the ends of their deaths,
        // a cinematic's timeline) and the frame thread's work; the intro screen's button.
        state.StartFrameTime();
        quarra::CSceneManager* scene = Application::GetDevice()->getSceneManager();
        auto frame = [&](uint32_t ms) {
            g_storyClock += ms;
            if (GSMissionIntro::IsActive()) menus->missionIntroDone = true;
            machine->Update(double(ms));
            state.Update(*machine);
            scene->animate(float(ms), 0);
            tasks->consume(false);
        };
        auto runUntil = [&](const std::function<bool()>& done, int32_t frames, uint32_t ms = 33) {
            for (int32_t i = 0; i < frames && !done(); ++i) frame(ms);
            return done();
        };
        auto logged = [&](const std::string& line) { return log.contains(line); };

        // A new game, as the menu starts it and, leaving, puts the camera behind the player: the
        // mission's script offers it at its checkpoint.
        EXPECT_FALSE(story->StartGame(true));
        CameraManager::GetInstance()->FollowPlayer();
        EXPECT_TRUE(logged("StoryManager: a new game starts; story scripts running: StartUp")) << log.text();
        const std::string offered = "Story: Mission1 offers mission 0 at city_in_checkpoint_1 (";
        ASSERT_TRUE(runUntil([&] { return logged(offered); }, 30)) << log.text();
        EXPECT_LT(NumberAfter(log.text(), offered, "), "), 1500.0) << "a block from the spawn";
        EXPECT_FALSE(story->IsMissionRunning());

        // Onto the checkpoint: the mission starts, its intro answered, then its cinematic.
        player->SnapTo(offer);
        ASSERT_TRUE(runUntil([&] { return scripts->HasCinematicScene(); }, 3000)) << "command " << mission->current << "\n"
                                                                                   << log.text();
        EXPECT_TRUE(logged("Mission: mission 0 starts\n"));
        EXPECT_TRUE(logged("ScriptManager: the cinematic mission1_cine starts at city_in_checkpoint_1"));
        const uint32_t sceneFrom = g_storyClock;
        if (skipCinematic) {
            ASSERT_TRUE(runUntil([&] { return scripts->GetCinematicTime() > 0.0f; }, 6000)) << "the scene plays";
            const ScriptKeyEvent skip(ScriptKeyEvent::kSkipKey, ScriptKeyEvent::kPressed);
            scripts->OnEvent(&skip);
        }
        // The scene waits for the world to stream in around it, on the loader's threads.
        ASSERT_TRUE(runUntil([&] { return !scripts->HasCinematicScene(); }, 6000))
            << "streaming: world ready " << World::GetInstance()->IsReady() << ", transition " << GetStreamingTransition().state.load()
            << "\n" << log.text();
        const uint32_t sceneTook = g_storyClock - sceneFrom;
        if (skipCinematic) {
            EXPECT_TRUE(logged(", skipped\n")) << log.text();
        } else {
            EXPECT_GE(sceneTook, 5000u) << "the whole scene";
            EXPECT_FALSE(logged(", skipped\n")) << log.text();
        }
        EXPECT_EQ(dialogue->finishCount, 1) << "its dialogue spoken once";
        ASSERT_TRUE(runUntil([&] { return story->GetMission()->objectiveText == 12300; }, 6000)) << log.text();
        EXPECT_TRUE(logged("Mission: mission 0's objective is text 12300"));
        EXPECT_TRUE(story->IsMissionRunning());

        // The target comes; on the second checkpoint the mission asks for its death.
        Character* target = nullptr;
        ASSERT_TRUE(runUntil(
            [&] {
                target = AsCharacter(scripts->FindObjectByName("Mission1_Target"));
                return target != nullptr;
            },
            100));
        player->SnapTo(second);
        ASSERT_TRUE(runUntil([&] { return dynamic_cast<StoryWaitKilled*>(mission->GetCommandAt(mission->current)); }, 300))
            << log.text();
        EXPECT_TRUE(logged("Story: Mission1 reached city_in_checkpoint_0"));
        EXPECT_GT(target->GetHealth(), 0);

        // The player's hit kills it: the mission completes, pays, and its script's end saves.
        const int32_t cash = wallet->cash, respect = wallet->respectPoints;
        EXPECT_EQ(target->TakeDamage(float(target->GetHealth()) + 1000.0f, 0, player, 8), 1);
        ASSERT_TRUE(runUntil([&] { return mission->finishCount == 1; }, 600))
            << "the target: health " << target->GetHealth() << ", dead " << target->IsDead() << ", behaviour "
            << (target->getBehavior() ? target->getBehavior()->GetBehavior() : nullptr) << "\n" << log.text();
        EXPECT_TRUE(logged("Story: Mission1's targets are dead"));
        EXPECT_TRUE(logged("Mission: mission 0 completed: 500 cash and 100 respect"));
        EXPECT_EQ(wallet->cash, cash + 500);
        EXPECT_EQ(wallet->respectPoints, respect + 100);
        ASSERT_TRUE(runUntil([&] { return log.text().rfind("SaveFile::SaveMissions: Missions.sav written") >
                                          log.text().find("Mission: mission 0 completed"); },
                             30));
        const std::string tool =
            std::string(kztest::python3()) + " " + kztest::shellQuote(kztest::sourceDir() + "/tools/save_file.py");
        ASSERT_TRUE(kztest::writeFile(folders_.file("missions.json"),
                                      R"({"MMSK": [[0, 1], [1, 0], [2, 0], [3, 0], [4, 0], [5, 0], [6, 0], [7, 0]]})"));
        int32_t status = -1;
        const std::string saved = kztest::runOutput(tool + " check-plain " +
                                                        kztest::shellQuote(documents() + "/" + GetMissionsSaveFileName()) + " " +
                                                        kztest::shellQuote(folders_.file("missions.json")) + " 2>&1",
                                                    &status);
        EXPECT_EQ(status, 0) << saved;
        EXPECT_TRUE(logged("SaveFile::Save: Varkon3.sav written"));

        // Into the taxi beside the spawn: its job is offered; the offer's OK starts stage 1, the
        // taxi is moved onto the pickup, then onto the delivery point, and the stage pays.
        player->SnapTo(taxi);
        EXPECT_TRUE(player->isSeated());
        ASSERT_TRUE(runUntil([&] { return SideMissionManager::managerState == kSideMissionOffered; }, 300)) << log.text();
        EXPECT_TRUE(logged("SideMissionManager: the taxi job is offered"));
        SideMissionManager::OnButtonPressed();
        menus->popupAnswer = 2;
        menus->popupAnswered = true;
        auto* job = static_cast<TaxiJob*>(SideMissionManager::taxiJob);
        ASSERT_TRUE(runUntil([&] { return job->jobState == kJobToPickup && job->target; }, 30)) << log.text();
        EXPECT_TRUE(logged("SideMission: the taxi job's stage 1 of 10 starts"));
        taxi->MoveTo(job->target);
        ASSERT_TRUE(runUntil([&] { return job->jobState == kJobDelivering && job->target; }, 600)) << log.text();
        EXPECT_TRUE(logged("SideMission: the taxi job's stage 1: picked up"));
        const int32_t beforeFare = wallet->cash;
        const int32_t fare = job->GetReward();
        EXPECT_GT(fare, 0);
        taxi->MoveTo(job->target);
        ASSERT_TRUE(runUntil([&] { return job->stage == 2; }, 600)) << log.text();
        ASSERT_TRUE(runUntil([&] { return logged("SideMissionManager: the taxi job's stage has ended"); }, 10));
        EXPECT_TRUE(logged("SideMission: the taxi job's stage 1 is delivered"));
        EXPECT_EQ(wallet->cash, beforeFare + fare);

        // Out at the spawn: an encounter starts in the ring, runs its script and ends (one that
        // started before the mission was ended by the mission's start).
        player->SnapTo(spawn);
        EXPECT_FALSE(player->isSeated());
        const int32_t beforeEncounter = wallet->cash;
        const int32_t finished = encounter->finishCount;
        const size_t from = log.text().size();
        auto since = [&] { return log.text().substr(from); };
        const std::string started = "RandomEncounter: Encounter1 started at EncounterMarker_";
        const std::string ended = "RandomEncounter: Encounter1 ended, EncounterCamp_0 taken out of the world";
        ASSERT_TRUE(runUntil([&] { return since().find(ended) != std::string::npos; }, 1500, 50)) << log.text();
        const std::string encounterLog = since();
        ASSERT_NE(encounterLog.find(started), std::string::npos) << encounterLog;
        const double away = NumberAfter(encounterLog, started, "), ");
        EXPECT_GE(away, 3500.0);
        EXPECT_LE(away, 6000.0);
        EXPECT_LT(encounterLog.find(started), encounterLog.find(ended));
        EXPECT_NE(encounterLog.find("NPC Encounter1_Stranger: in the world"), std::string::npos) << "its stranger came";
        EXPECT_EQ(encounter->finishCount, finished + 1) << "its script ran to its end";
        EXPECT_EQ(wallet->cash, beforeEncounter + 150) << "and paid";

        // The steps as the run logged them.
        std::istringstream lines(log.text());
        for (std::string line; std::getline(lines, line);)
            for (const char* step : {"StoryManager: ", "Story: ", "Mission: ", "ScriptManager: the cinematic", "SaveFile::",
                                     "SideMission", "RandomEncounter: "})
                if (line.rfind(step, 0) == 0) {
                    std::fprintf(stderr, "%s\n", line.c_str());
                    break;
                }

    }
}

INSTANTIATE_TEST_SUITE_P(Cinematic, DefaultStoryGL, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Skipped" : "Played"; });
