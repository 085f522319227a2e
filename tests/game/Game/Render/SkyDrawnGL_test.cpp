// The generated city's sky (tools/sky_files.py: the sky-light scene, the sky box, the lens
// flare and their textures) under the day cycle, drawn on the OpenGL ES 2 driver on headless
// Mesa: the phases come from the sky-light scene's clips, the sun follows the generator's path,
// the dome's colours at noon and at night are those the light-zone evaluator gives for the
// generated zone, and the sun's disc is drawn where its dummy points.
#include "Core/Application.h"
#include "Game/Lights/LightsManager.h"
#include "Game/Render/CCustomSceneManager.h"
#include "Game/Render/CustomSkyBoxSceneNode.h"
#include "Game/Varkon/DayTime.h"
#include "kzf/app/AppPlatform.h"
#include "quarra/IDevice.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CMeshBuffer.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/IMesh.h"
#include "quarra/scene/IMeshSceneNode.h"
#include "quarra/video/CVertexStreams.h"
#include "quarra/video/EVertexAttribute.h"
#include "quarra/video/IBuffer.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/IVideoDriver.h"

#include "GLTestContext.h"

#include "../../GLApplication.h"
#include "../../GameDataKit.h"
#include "../../PictureKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int64_t kHour = 3600000;

using gametest::Compare;
using gametest::Difference;
using gametest::Picture;
using quarra::vector3d;

class SkyDrawnGL : public ::testing::Test {
protected:
    void SetUp() override {
        kztest::GLTestContext& gl = kztest::GLTestContext::get();
        ASSERT_TRUE(gl.ok()) << gl.error();
        ASSERT_TRUE(gl.makeCurrent());
        target_ = std::make_unique<kztest::GLOffscreenTarget>(kWidth, kHeight);
        target_->bind();
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kWidth, kHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        shell_.framebuffer = int(target_->framebuffer());
        // The application makes the pack folder the working folder; it is put back after.
        char* cwd = getcwd(nullptr, 0);
        ASSERT_NE(cwd, nullptr);
        cwd_ = cwd;
        std::free(cwd);
        ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(documents())), 0);
        shell_.SetFolders(KZ_CITY_DATA, documents(), documents());
        kzf::AppPlatform::Get()->SetShell(&shell_);
        app_ = std::make_unique<gametest::GLApplication>(KZ_CITY_DATA, documents(), kWidth, kHeight);
        ASSERT_NE(Application::GetVideoDriver(), nullptr);
        ASSERT_TRUE(app_->EnterPackFolder(app_->GetDevice()));
        scene_ = app_->GetDevice()->getSceneManager();
        camera_ = new quarra::CCameraSceneNode(-1, {0, 0, 100}, {0, 100, 100}, false);
        scene_->getRootSceneNode()->addChild(camera_.get());
        scene_->setActiveCamera(camera_.get());
        lights_.Load();
        zone_ = lights_.FindZone("city_day");
        ASSERT_NE(zone_, nullptr);
    }
    void TearDown() override {
        DayTime* d = DayTime::GetInstance();
        d->DetachSkyScene();
        d->clockStopped = false;
        d->clockMs = 27000000;
        g_dayPhases = DayPhaseTable();
        GetSceneRenderSwitches() = SceneRenderSwitches();
        if (camera_) camera_->remove();
        camera_ = nullptr;
        app_.reset();
        if (depth_) glDeleteRenderbuffers(1, &depth_);
        target_.reset();
        kztest::resetGLBindings();
        kzf::AppPlatform::Get()->SetShell(nullptr);
        if (!cwd_.empty()) EXPECT_EQ(chdir(cwd_.c_str()), 0);
    }

    // The cycle over the generated sky-light scene and sky box, with the clock standing.
    DayTime* Cycle() {
        DayTime* d = DayTime::GetInstance();
        d->AttachSkyScene(Application::LoadScene("tarsa_lights.bdae", true).get(), zone_);
        d->CreateNodes(scene_);
        d->CreateSkyBox(scene_);
        d->clockStopped = true;
        return d;
    }

    // The clock at t: the cycle sets the scene's clip time, the scene animates to it, and the
    // cycle reads the dummies again.
    void At(DayTime* d, int64_t t) {
        d->clockMs = t;
        for (int i = 0; i < 2; ++i) {
            d->Update(16);
            scene_->animate(0, 0);
            scene_->getRootSceneNode()->updateAbsoluteTransformation(1);
        }
        d->Update(16);
    }

    // The sky alone, drawn from the eye towards the target on black.
    Picture Draw(DayTime* d, const vector3d& eye, const vector3d& target) {
        camera_->setPosition(eye);
        camera_->setTarget(target);
        camera_->setUpVector({0, 0, 1});
        camera_->setFOV(1.0f);
        camera_->setAspectRatio(float(kWidth) / kHeight);
        camera_->setNearValue(10.0f);
        camera_->setFarValue(20000.0f);
        camera_->updateAbsoluteTransformation(0);
        quarra::IVideoDriver* driver = Application::GetVideoDriver();
        target_->bind();
        driver->beginScene();
        driver->setColorMask(true, true, true, true);
        driver->setDepthMask(true);
        driver->setClearColor(quarra::color(0, 0, 0, 255));
        driver->clearBuffers(3);
        d->skyBox->render(0);
        driver->endScene();
        const std::vector<uint8_t> rgba = target_->readPixels();
        Picture p;
        p.width = kWidth;
        p.height = kHeight;
        p.rgb.resize(size_t(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    p.rgb[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(c)] = rgba[(size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4 + size_t(c)];
        return p;
    }

    // The generated day zone's sky colours at t, as the independent evaluator reads the files.
    std::vector<int> SkyColours(int64_t t) {
        std::ostringstream q;
        q << R"([{"zone": 0, "kind": "sky", "t": )" << t << R"(, "key": -1}])";
        std::string out;
        EXPECT_TRUE(gametest::RunTool("light_zone_file.py", "flat . /dev/stdin", q.str(), &out)) << out;
        std::istringstream in(out);
        std::vector<int> values;
        for (int v; in >> v;) values.push_back(v);
        return values;
    }

    // The generator's sun direction at an hour.
    vector3d SunDirection(double hour) {
        std::ostringstream command;
        command << "cd " << kztest::shellQuote(kztest::sourceDir() + "/tools") << " && " << kztest::python3()
                << " -c 'import sky_files; print(*sky_files.sun_direction(" << hour << "))'";
        int status = -1;
        std::istringstream in(kztest::runOutput(command.str(), &status));
        vector3d d;
        in >> d.X >> d.Y >> d.Z;
        EXPECT_EQ(status, 0);
        return d;
    }

    std::string documents() const { return folders_.file("Documents"); }

    kztest::TempDir folders_;
    std::string cwd_;
    gametest::OneScreenShell shell_{kWidth, kHeight};
    std::unique_ptr<kztest::GLOffscreenTarget> target_;
    GLuint depth_ = 0;
    std::unique_ptr<gametest::GLApplication> app_;
    quarra::CSceneManager* scene_ = nullptr;
    quarra::RefPtr<quarra::CCameraSceneNode> camera_;
    LightsManager lights_;
    const LightZone* zone_ = nullptr;
};

// The scene files the generator writes give the cycle what it looks for.
TEST_F(SkyDrawnGL, TheGeneratedSkyFilesGiveThePhasesTheSunsPathTheBodiesAndTheFlare) {
    DayTime* d = Cycle();
    ASSERT_TRUE(d->sunDummy && d->moonDummy) << "the dummies of tarsa_lights.bdae";
    ASSERT_TRUE(d->skyBox && d->skyBox->getSkyBuffer()) << "the dome of skybox_skinned.bdae";
    At(d, 12 * kHour);
    // Clips of 4, 10, 3 and 7 units from 03:00.
    EXPECT_EQ(g_dayPhases.dawnStart, 3 * kHour);
    EXPECT_EQ(g_dayPhases.dayStart, 7 * kHour);
    EXPECT_EQ(g_dayPhases.duskStart, 17 * kHour);
    EXPECT_EQ(g_dayPhases.nightStart, 20 * kHour);
    EXPECT_EQ(d->phase, Day);

    // The dome's eight height groups; the skyline on its background texture.
    for (int g = 0; g < 8; ++g) EXPECT_FALSE(d->skyBox->getHeightGroups()[g].empty()) << "group " << g;
    EXPECT_EQ(d->skyBox->getBackgroundTextureName(), "backgroundtex.tga");
    ASSERT_TRUE(d->skyBox->getMaterial(0));

    // The bodies follow the generator's path, the moon opposite the sun.
    for (int hour : {9, 12, 16, 23}) {
        At(d, int64_t(hour) * kHour);
        const vector3d expected = SunDirection(hour) * 1000.0f;
        const vector3d sun = d->skyBox->sunBody->direction, moon = d->skyBox->moonBody->direction;
        EXPECT_NEAR(sun.X, expected.X, 1.0f) << hour;
        EXPECT_NEAR(sun.Y, expected.Y, 1.0f) << hour;
        EXPECT_NEAR(sun.Z, expected.Z, 1.0f) << hour;
        EXPECT_NEAR(moon.Z, -expected.Z, 1.0f) << hour;
    }

    // The bodies draw with the sky effect: the sun added, the moon blended and faded by the
    // time of day.
    struct Body {
        SkyBodyNode* node;
        const char* technique;
    };
    for (const Body& b : {Body{d->skyBox->sunBody.get(), "L0_----_Ad_----_----_----_----"},
                          Body{d->skyBox->moonBody.get(), "L0_----_Al_----_----_----_----"}}) {
        quarra::RefPtr<quarra::CMaterial> m = b.node->getMaterial(0);
        ASSERT_TRUE(m && m->getRenderer()) << b.technique;
        EXPECT_EQ(m->getBaseTechnique(), m->getRenderer()->getTechniqueID(b.technique));
        EXPECT_TRUE(m->getParameterTexture(m->getRenderer()->getParameterID("Diffuse"), 0)) << b.technique;
    }
    quarra::RefPtr<quarra::CMaterial> moon = d->skyBox->moonBody->getMaterial(0);
    const uint16_t alpha = moon->getRenderer()->getParameterID("Object_Alpha");
    struct MoonAt {
        int64_t t;
        float alpha;
    };
    for (const MoonAt& c : {MoonAt{1 * kHour, 1.0f}, MoonAt{int64_t(2.5 * double(kHour)), 0.5f}, MoonAt{12 * kHour, 0.0f},
                            MoonAt{int64_t(18.5 * double(kHour)), 0.5f}}) {
        At(d, c.t);
        float value = -1.0f;
        ASSERT_TRUE(moon->getParameterFloat(alpha, 0, value));
        EXPECT_NEAR(value, c.alpha, 1e-3f) << c.t;
    }

    // The flare's four elements under the camera, the glows made (hidden).
    ASSERT_TRUE(d->lensFlare);
    EXPECT_EQ(d->lensFlare->getParent(), camera_.get());
    for (const char* element : {"lens_flare_05-node", "lens_flare_04-node", "lens_flare_03-node", "lens_flare_02-node"})
        EXPECT_TRUE(d->lensFlare->findNodeByName(element)) << element;
    ASSERT_TRUE(d->sunGlow && d->moonGlow);
    EXPECT_FALSE(d->sunGlow->isVisible());
}

// Drawn: the zenith takes the zone's upper colours of the hour (noon blue, night dark), and the
// sun's disc lies where the sun dummy points.
TEST_F(SkyDrawnGL, TheDomeTakesTheZonesColoursOfTheHourAndTheSunIsDrawnWhereItsDummyPoints) {
    // Without the skyline and the clouds, so that the dome shows alone.
    GetSceneRenderSwitches().drawSkyboxTexture = false;
    DayTime* d = Cycle();
    ASSERT_TRUE(d->skyBox && d->skyBox->getSkyBuffer());
    const vector3d eye(0, 0, 100);
    // Up towards the zenith, turned away from the bodies.
    const vector3d up = eye + vector3d(0, std::cos(1.4f), std::sin(1.4f)) * 100.0f;
    int sums[2] = {};
    const int64_t times[2] = {12 * kHour, 22 * kHour};
    for (int i = 0; i < 2; ++i) {
        At(d, times[i]);
        const Picture p = Draw(d, eye, up);
        gametest::KeepPicture(p, i == 0 ? "sky_noon" : "sky_night");
        const std::vector<int> sky = SkyColours(times[i]);
        ASSERT_GE(sky.size(), 9u);
        // Colours 0 (zenith) and 1 (upper) follow the enabled flag: the centre lies between them.
        const uint8_t* centre = p.at(kWidth / 2, kHeight / 2);
        for (int c = 0; c < 3; ++c) {
            const int a = sky[size_t(1 + c)], b = sky[size_t(5 + c)];
            EXPECT_GE(int(centre[c]), std::min(a, b) - 6) << "channel " << c << " at " << times[i];
            EXPECT_LE(int(centre[c]), std::max(a, b) + 6) << "channel " << c << " at " << times[i];
            sums[i] += centre[c];
        }
    }
    EXPECT_GT(sums[0], sums[1] + 150) << "noon's sky is brighter than the night's";

    // Looking at the sun at noon: its white disc in the middle of the view.
    At(d, 12 * kHour);
    const vector3d sun = d->skyBox->sunBody->direction;
    const Picture p = Draw(d, eye, eye + sun * 0.1f);
    gametest::KeepPicture(p, "sky_sun");
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (p.at(x, y)[0] >= 250 && p.at(x, y)[1] >= 250 && p.at(x, y)[2] >= 240) sx += x, sy += y, ++n;
    ASSERT_GT(n, 20) << "the sun's disc";
    EXPECT_NEAR(sx / n, kWidth / 2.0 - 0.5, 1.5);
    EXPECT_NEAR(sy / n, kHeight / 2.0 - 0.5, 1.5);
    EXPECT_LT(n, kWidth * kHeight / 10) << "a disc, not the whole view";
}

// Drawn against the numpy reference: looking at the horizon at dawn, noon and night, the dome
// (both halves) takes the zone's sky colours of the hour, pulled by the view's turn from the sun
// (tools/sky_reference.py interpolates them over the generator's dome). The views turn 90, 45
// and 135 degrees from the sun's heading, so that the pull differs too. Then the sun's disc, off
// the view's centre, lies where its dummy projects.
TEST_F(SkyDrawnGL, TheHorizonMatchesTheDomeReferenceAtDawnNoonAndNightAndTheSunDiscLiesOnItsDummy) {
    GetSceneRenderSwitches().drawSkyboxTexture = false;
    DayTime* d = Cycle();
    ASSERT_TRUE(d->skyBox && d->skyBox->getSkyBuffer());
    const vector3d eye(0, 0, 100);
    struct View {
        double hour;
        float turn;  // degrees from the sun's heading, counter-clockwise
    };
    for (const View& v : {View{6.0, 90.0f}, View{12.0, -45.0f}, View{22.0, 135.0f}}) {
        const int64_t t = int64_t(v.hour * double(kHour));
        At(d, t);
        vector3d sun = d->skyBox->sunBody->direction;
        const float heading = std::atan2(sun.Y, sun.X) + v.turn / 57.2957795f;
        const vector3d target = eye + vector3d(std::cos(heading), std::sin(heading), 0) * 100.0f;
        // The lighting colours the dome for the camera's heading: the camera turns first.
        camera_->setPosition(eye);
        camera_->setTarget(target);
        camera_->updateAbsoluteTransformation(0);
        At(d, t);
        const Picture p = Draw(d, eye, target);
        std::ostringstream view;
        view << R"({"eye": [0, 0, 100], "target": [)" << target.X << ", " << target.Y << ", " << target.Z
             << R"(], "up": [0, 0, 1], "fov": 1.0, "near": 10, "far": 306000, "width": )" << kWidth << R"(, "height": )"
             << kHeight << R"(, "clear": [0, 0, 0], "zones": ")" << KZ_CITY_DATA << R"(/_pack", "zone": 0, "t": )" << t
             << R"(, "intensity": )" << d->skyboxIntensityFactor << R"(, "blend": [)" << d->skyboxMtColorBlend << ", "
             << d->skyboxMbColorBlend << ", " << d->skyboxBColorBlend << "]}";
        const std::string ppm = folders_.file("sky_reference.ppm");
        std::string out;
        ASSERT_TRUE(gametest::RunTool("sky_reference.py", "/dev/stdin " + ppm, view.str(), &out)) << out;
        Picture reference;
        ASSERT_TRUE(gametest::ReadPpm(ppm, reference));
        const std::string name = "horizon_" + std::to_string(int(v.hour));
        gametest::KeepPicture(p, name);
        gametest::KeepPicture(reference, name + "_reference");
        const Difference diff = Compare(p, reference, 8.0);
        std::printf("%02d:00: mean block difference %.2f\n", int(v.hour), diff.mean);
        EXPECT_LT(diff.mean, 2.0) << v.hour;
        EXPECT_GT(diff.within, 0.97) << v.hour;
        // The picture is no flat fill: the horizon's ring and the one above it differ.
        int spread = 0;
        for (int c = 0; c < 3; ++c) spread += std::abs(int(p.at(kWidth / 2, 2)[c]) - int(p.at(kWidth / 2, kHeight / 2)[c]));
        EXPECT_GT(spread, 20) << v.hour;
    }

    // The sun at 09:00, the view turned 14 degrees left of it and 9 degrees above it (the sun
    // right of and below the centre): the disc's centre lies where the dummy's direction projects
    // through the camera.
    At(d, 9 * kHour);
    vector3d toSun = d->sunDummy->getAbsolutePosition();
    toSun.normalize();
    const float yaw = std::atan2(toSun.Y, toSun.X) + 14.0f / 57.2957795f;
    const float pitch = std::asin(toSun.Z) + 9.0f / 57.2957795f;
    const vector3d forward(std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), std::sin(pitch));
    const Picture p = Draw(d, eye, eye + forward * 100.0f);
    gametest::KeepPicture(p, "sky_sun_aside");
    // The camera's basis: right = forward x up, up' = right x forward; a direction's place on the
    // screen by the vertical field of view (1 radian) and the aspect.
    vector3d right = forward.crossProduct(vector3d(0, 0, 1));
    right.normalize();
    const vector3d up = right.crossProduct(forward);
    const float depth = toSun.dotProduct(forward), f = 1.0f / std::tan(0.5f);
    const float ndcX = toSun.dotProduct(right) / depth * f / (float(kWidth) / kHeight), ndcY = toSun.dotProduct(up) / depth * f;
    const double expectedX = (ndcX + 1.0) * 0.5 * kWidth - 0.5, expectedY = (1.0 - ndcY) * 0.5 * kHeight - 0.5;
    ASSERT_GT(expectedX, kWidth / 2.0 + 10.0) << "the sun lies right of the centre";
    ASSERT_LT(expectedX, kWidth - 20.0);
    ASSERT_GT(expectedY, kHeight / 2.0 + 5.0) << "and below it";
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (p.at(x, y)[0] >= 250 && p.at(x, y)[1] >= 250 && p.at(x, y)[2] >= 240) sx += x, sy += y, ++n;
    ASSERT_GT(n, 20) << "the sun's disc";
    EXPECT_LT(n, kWidth * kHeight / 10);
    EXPECT_NEAR(sx / n, expectedX, 1.5);
    EXPECT_NEAR(sy / n, expectedY, 1.5);
}

// The first vertex colour of the first mesh under a node, read from its colour stream.
quarra::color FirstVertexColour(quarra::ISceneNode* node) {
    if (auto* mesh = dynamic_cast<quarra::IMeshSceneNode*>(node))
        if (mesh->getMesh() && mesh->getMesh()->getMeshBufferCount() > 0) {
            quarra::RefPtr<quarra::CMeshBuffer> buffer = mesh->getMesh()->getMeshBuffer(0);
            const quarra::SVertexStream* s = buffer->VertexStreams ? buffer->VertexStreams->findStream(quarra::EVA_COLOR0) : nullptr;
            if (!s || !s->Buffer) return quarra::color(0, 0, 0, 0);
            const auto* bytes = static_cast<const uint8_t*>(s->Buffer->map(quarra::EBA_READ));
            quarra::color c(0, 0, 0, 0);
            if (bytes) c = quarra::color(bytes[s->Offset], bytes[s->Offset + 1], bytes[s->Offset + 2], bytes[s->Offset + 3]);
            s->Buffer->unmap();
            return c;
        }
    for (quarra::ISceneNode* child : node->getChildren()) {
        const quarra::color c = FirstVertexColour(child);
        if (c.A) return c;
    }
    return quarra::color(0, 0, 0, 0);
}

// The lens flare in view of the sun: placed 1000 units ahead of the camera with its elements on
// the line from the view's centre through the sun, its alpha by the angle in its vertices; the
// glare by the glow's angle factor.
TEST_F(SkyDrawnGL, TheLensFlareFollowsTheViewAndTakesItsAlphaInItsVertices) {
    DayTime* d = Cycle();
    ASSERT_TRUE(d->lensFlare && d->skyBox);
    At(d, 12 * kHour);
    const vector3d eye(0, 0, 100);
    const vector3d sun = d->skyBox->sunBody->direction;
    vector3d toSun = sun;
    toSun.normalize();
    // The sun in view and high (elevation factor 1): the flare is full at 0 degrees, 1 - 25/35
    // at 30, nothing from 40 on; the glare 1, 1 - 20/80, 1 - 40/80.
    struct Case {
        float degrees;
        int alpha;
        float glare;
    };
    for (const Case& c : {Case{0.0f, 255, 1.0f}, Case{30.0f, 72, 0.75f}, Case{50.0f, 0, 0.5f}}) {
        // Turned away from the sun sideways by the angle.
        const float a = c.degrees / 57.2957795f;
        vector3d side = toSun.crossProduct(vector3d(0, 0, 1));
        side.normalize();
        const vector3d view = toSun * std::cos(a) + side * std::sin(a);
        camera_->setPosition(eye);
        camera_->setTarget(eye + view * 100.0f);
        camera_->updateAbsoluteTransformation(0);
        d->sunVisible = d->previousSunVisible = true;
        d->visibilityFadeMs = 0;
        d->Update(16);
        const uint8_t expected = uint8_t(c.alpha);
        EXPECT_TRUE(d->lensFlare->isVisible()) << c.degrees;
        EXPECT_EQ(FirstVertexColour(d->lensFlare.get()), quarra::color(expected, expected, expected, 255))
            << c.degrees;
        EXPECT_NEAR(d->sunGlare, c.glare, 1e-3f) << c.degrees;
        // 1000 units ahead of the camera; the last element 351 units along u, the direction
        // from the camera's target to the sun's body.
        EXPECT_EQ(d->lensFlare->getParent(), camera_.get());
        const vector3d ahead = d->lensFlare->getPosition();
        EXPECT_NEAR(ahead.getLength(), 1000.0f, 0.5f);
        EXPECT_NEAR(ahead.dotProduct(view) / view.getLength(), 1000.0f, 0.5f);
        vector3d u = d->skyBox->sunBody->getAbsolutePosition() - camera_->getTarget();
        u.normalize();
        const vector3d last = d->lensFlare->findNodeByName("lens_flare_02-node")->getPosition();
        EXPECT_NEAR(last.getDistanceFrom(u * 351.0f), 0.0f, 0.5f) << c.degrees;
    }
    // Hidden (no player: the test sets what the ray test would): the glare fades out over 140
    // ms while the flare still shows; after the fade the flare stays hidden.
    d->sunVisible = false;
    float glare = d->sunGlare;
    for (int i = 0; i < 9; ++i) {
        d->Update(16);
        // The switching update starts the fade at full strength.
        if (i == 0) EXPECT_EQ(d->sunGlare, glare);
        else EXPECT_LT(d->sunGlare, glare) << "update " << i;
        glare = d->sunGlare;
    }
    EXPECT_LT(glare, 0.05f);
    for (int i = 0; i < 3; ++i) d->Update(16);
    EXPECT_FALSE(d->lensFlare->isVisible());
}

} // namespace
