// The day cycle's clock, its phases from the sky-light scene's clips and the lighting update's
// values as the driver's global parameters and the lights hold them.
#include "Game/Varkon/DayTime.h"

#include "../../DeviceApplication.h"
#include "../../GameDataKit.h"
#include "../Render/SkyMeshKit.h"
#include "TestSupport.h"

#include "Game/Render/SunOcclusionManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/Player.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "../World/PhysicsSceneKit.h"

#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CSceneManager.h"

#include "quarra/collada/CClipTimelineController.h"
#include "quarra/debugger/Tweakable.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CLightSceneNode.h"
#include "quarra/scene/ISceneNodeAnimator.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/IVideoDriver.h"

#include <gtest/gtest.h>

#include <string>

using quarra::colorf;

namespace {

constexpr int64_t kHour = 3600000;
constexpr int64_t kMinute = 60000;

int64_t At(int h, int m) {
    return h * kHour + m * kMinute;
}

// Scene nodes with the source ids the cycle looks for.
class UidNode : public quarra::CEmptySceneNode {
public:
    explicit UidNode(const char* uid) : CEmptySceneNode(-1), uid_(uid) {}
    const char* getUID() const override { return uid_.c_str(); }

private:
    std::string uid_;
};

class UidLight : public quarra::CLightSceneNode {
public:
    explicit UidLight(const char* uid) : uid_(uid) {}
    const char* getUID() const override { return uid_.c_str(); }

private:
    std::string uid_;
};

// The sky-light scene's animator: only its clip timeline matters here.
class ClipAnimator : public quarra::ISceneNodeAnimator {
public:
    void animateNode(quarra::ISceneNode*, float) override {}
    quarra::RefPtr<quarra::ISceneNodeAnimator> createClone() override { return nullptr; }
};

class DayTimeTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override {
        Reset();
        g_dayPhases = DayPhaseTable();
    }
    void Reset() {
        DayTime* d = day();
        d->DetachSkyScene();
        d->ResetLightZone();
        d->clockStopped = false;
        d->tweakTime = false;
        d->speed = 1.0f;
        d->sunGlare = 0.0f;
        d->phase = Dawn;
        d->clockMs = 27000000;
        g_carShopLighting = g_gunShopLighting = false;
    }
    static DayTime* day() { return DayTime::GetInstance(); }

    quarra::CGlobalMaterialParameterManager* globals() const {
        return app_.GetVideoDriver() ? app_.GetVideoDriver()->getGlobalMaterialParameterManager() : nullptr;
    }
    float Float(const char* name) const {
        float v = -99.0f;
        EXPECT_TRUE(globals()->getParameterValue(globals()->getParameterID(name), 0, quarra::ESPVT_FLOAT, &v)) << name;
        return v;
    }
    colorf Color(const char* name) const {
        colorf c(-1, -1, -1, -1);
        EXPECT_TRUE(globals()->getParameterValue(globals()->getParameterID(name), 0, quarra::ESPVT_COLORF, &c)) << name;
        return c;
    }

    // A sky-light scene with clips of 10, 40, 10 and 20 units: dawn 03:00-06:00, day to 18:00,
    // dusk to 21:00, night to 03:00; its sun dummy above and a "sun-light" under it.
    void AttachScene(const LightZone* zone) {
        ranges_[0] = {{}, "dawn", 0, 10};
        ranges_[1] = {{}, "day", 10, 50};
        ranges_[2] = {{}, "dusk", 50, 60};
        ranges_[3] = {{}, "night", 60, 80};
        table_.Items = ranges_;
        table_.Count = 4;
        quarra::RefPtr<quarra::CClipTimelineController> timeline(new quarra::CClipTimelineController());
        timeline->setClipTable(&table_);
        quarra::RefPtr<ClipAnimator> animator(new ClipAnimator());
        animator->setController(timeline.get());
        root_ = quarra::RefPtr<quarra::ISceneNode>(new UidNode("sky"));
        root_->addAnimator(animator.get());
        quarra::RefPtr<quarra::ISceneNode> dummy(new UidNode("sun_dummy-node"));
        dummy->setPosition({300, 0, 400});
        root_->addChild(dummy.get());
        quarra::RefPtr<UidLight> light(new UidLight("sun-light"));
        light->getLight()->Type = quarra::ELT_DIRECTIONAL;
        dummy->addChild(light.get());
        root_->updateAbsoluteTransformation(1);
        day()->AttachSkyScene(root_.get(), zone);
    }

    gametest::DeviceApplication app_{0};
    quarra::SColladaRange ranges_[4];
    quarra::SAnimationClipTable table_;
    quarra::RefPtr<quarra::ISceneNode> root_;
};

// A day zone: the sun red from 06:00 to white at 18:00 and back; the moon blue.
const char* const kZone = R"({"zones": [{"name": "city", "keys": [
  {"hour": 6, "ambient": [10, 20, 30], "lightmap": [0.5, 0.5, 0.5, 0.25],
   "lights": [{"diffuse": [255, 0, 0], "specular": [100, 100, 100], "specularColor": [1, 2, 3]}, {"diffuse": [0, 0, 200]}],
   "sky": {"enabled": true, "fogStart": 100, "fogEnd": 200}},
  {"hour": 18, "ambient": [50, 60, 70], "lightmap": [1, 0.5, 0.25, 0.75],
   "lights": [{"diffuse": [255, 255, 255], "specular": [200, 200, 200]}, {"diffuse": [0, 0, 200]}],
   "sky": {"enabled": true, "colors": [[1,1,1],[1,1,1],[1,1,1],[1,1,1],[1,1,1],[1,1,1],[1,1,1],[1,1,1],[1,1,1],[1,1,1],
           [255, 0, 0]], "fogStart": 300, "fogEnd": 400}}]}]})";

} // namespace

TEST_F(DayTimeTest, TheClockAdvancesStopsSetsAndWraps) {
    DayTime* d = day();
    struct Advance {
        double frameMs;
        float speed;
        int64_t advance;
    };
    // The frame time counts up to 100 ms, twenty game milliseconds each, times the speed.
    for (const Advance& c : {Advance{16, 1.0f, 320}, Advance{250, 1.0f, 2000}, Advance{250, 0.5f, 1000}, Advance{100, 2.0f, 4000}}) {
        d->clockMs = At(7, 30);
        d->speed = c.speed;
        d->Update(c.frameMs);
        EXPECT_EQ(d->clockMs, At(7, 30) + c.advance) << c.frameMs << " ms at speed " << c.speed;
        EXPECT_EQ(d->previousClockMs, At(7, 30));
        EXPECT_EQ(d->lastAdvanceMs, c.advance);
    }
    d->speed = 1.0f;

    // Stopped: the clock and its two companions stay while the lighting still runs (it enters
    // the night of the phase table).
    g_dayPhases = {3 * kHour, 3 * kHour, 6 * kHour, 12 * kHour, 18 * kHour, 3 * kHour, 21 * kHour, 6 * kHour};
    d->clockMs = At(22, 0);
    d->previousClockMs = 5;
    d->lastAdvanceMs = 7;
    d->clockStopped = true;
    d->phase = Day;
    d->Update(250);
    EXPECT_EQ(d->clockMs, At(22, 0));
    EXPECT_EQ(d->previousClockMs, 5);
    EXPECT_EQ(d->lastAdvanceMs, 7);
    EXPECT_EQ(d->lastDtMs, 100);
    EXPECT_EQ(d->phase, Night);
    EXPECT_TRUE(d->phaseChanged);
    d->clockStopped = false;

    struct Set {
        int32_t hour, minute, h, m;
    };
    for (const Set& c : {Set{25, 61, 1, 1}, Set{-1, -1, 23, 59}, Set{0, 0, 0, 0}, Set{23, 59, 23, 59}}) {
        d->SetTime(c.hour, c.minute);
        EXPECT_EQ(d->GetHour(), c.h) << c.hour << ":" << c.minute;
        EXPECT_EQ(d->GetMinute(), c.m) << c.hour << ":" << c.minute;
    }
    d->SetTime(23, 45);
    d->AddHour();
    EXPECT_EQ(d->clockMs, 0) << "the next full hour after 23:45";
    d->clockMs = 3 * 86400000LL + At(13, 30);
    EXPECT_EQ(d->GetHour(), 13) << "the clock may run past one day";
    EXPECT_FLOAT_EQ(d->GetHourFloat(), 13.5f);

    // Daylight from the start of dawn to the start of night.
    struct Light {
        int64_t t;
        bool daylight;
    };
    for (const Light& c : {Light{3 * kHour - 1, false}, Light{3 * kHour, true}, Light{21 * kHour - 1, true},
                           Light{21 * kHour, false}, Light{0, false}}) {
        d->clockMs = c.t;
        EXPECT_EQ(d->IsDaylight(), c.daylight) << c.t;
    }

    // The debug page's forced hour.
    d->tweakTime = true;
    d->time = 6.5f;
    d->Update(16);
    EXPECT_EQ(d->clockMs, At(6, 30));
}

TEST_F(DayTimeTest, ThePhasesFollowTheSkySceneClipsAndSleepKeepsTheShareOfThePhase) {
    DayTime* d = day();
    AttachScene(nullptr);
    d->clockStopped = true;
    d->Update(16);
    const DayPhaseTable& p = g_dayPhases;
    EXPECT_EQ(p.dawnStart, 3 * kHour);
    EXPECT_EQ(p.dawnLength, 3 * kHour);
    EXPECT_EQ(p.dayStart, 6 * kHour);
    EXPECT_EQ(p.dayLength, 12 * kHour);
    EXPECT_EQ(p.duskStart, 18 * kHour);
    EXPECT_EQ(p.nightStart, 21 * kHour);
    EXPECT_EQ(p.nightLength, 6 * kHour);
    ASSERT_NE(d->sunDummy, nullptr);
    EXPECT_EQ(d->sunHolder->getParent(), d->sunDummy);
    EXPECT_EQ(d->sceneLights.size(), 1u) << "a light that is no sun, moon or ambient light is kept";

    struct Sleep {
        int h, m;
        int64_t wake;
    };
    // By day (dawn 3 to night 21, 18 hours) to the same share of the night (6 hours): 12:00 is
    // 9/18, so 21 + 3 = 00:10. By night to the day: 23:00 is 1 hour before midnight: k = 1,
    // 3 + (int)(18 × 1/6) = 06:10; 01:00: k = 1 + 24 - 21 - 3 = 1, 06:10 too.
    for (const Sleep& c : {Sleep{12, 0, At(0, 10)}, Sleep{3, 0, At(21, 10)}, Sleep{23, 0, At(6, 10)}, Sleep{1, 0, At(6, 10)}}) {
        d->SetTime(c.h, c.m);
        d->Sleep();
        EXPECT_EQ(d->clockMs, c.wake) << c.h << ":" << c.m;
    }
}

TEST_F(DayTimeTest, TheLightingSetsTheNightCubeMapFactorTheFadingLightAndTheLightmaps) {
    std::string out;
    ASSERT_TRUE(gametest::RunTool("light_zone_file.py", "write /dev/stdin " + kztest::shellQuote(app_.data()), kZone, &out))
        << out;
    LightsManager lights;
    lights.Load();
    const LightZone* zone = lights.FindZone("city");
    ASSERT_NE(zone, nullptr);
    ASSERT_NE(globals(), nullptr);
    // A shader read the second lightmap weight first and registered it as its vec4.
    ASSERT_NE(globals()->addParameter("lmpercentage1", quarra::ESPT_CONSTANT, quarra::ESPVT_FLOAT4, 1, 255), 0xFFFF);
    DayTime* d = day();
    AttachScene(zone);
    d->clockStopped = true;

    // The night (21:00 for six hours) ramps the cube-map factor up over its first tenth and down
    // over its last, across midnight; other phases write 0 on entry.
    struct Cube {
        int64_t t;
        float factor;
    };
    const Cube cubes[] = {{At(21, 18), 0.75f}, {At(23, 59), 1.5f}, {At(0, 30), 1.5f}, {At(2, 42), 0.75f},
                          {At(12, 0), 0.0f},   {At(21, 48), 1.5f}, {At(4, 0), 0.0f}};
    for (const Cube& c : cubes) {
        d->clockMs = c.t;
        d->Update(16);
        EXPECT_NEAR(Float("cubeMapColorFactor"), c.factor, 1e-4f) << c.t;
    }

    // Dusk at 20:59: the sun's colour, faded by nothing, lights the main light.
    d->clockMs = At(20, 59);
    d->Update(16);
    ASSERT_EQ(d->phase, Dusk);
    const quarra::CLight* main = d->mainLight->getLight();
    EXPECT_EQ(main->Type, quarra::ELT_DIRECTIONAL);
    // From white at 18 towards red at 6: w = 179/720, green 255 - 63.4.
    EXPECT_NEAR(main->DiffuseColor.G, 191 / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(main->DiffuseColor.R, 1.0f);
    // Entering the night freezes it into the fading light, at full strength while the night's
    // fade starts and gone after 1 % of the night (3.6 minutes).
    d->clockMs = At(21, 0);
    d->Update(16);
    ASSERT_EQ(d->phase, Night);
    EXPECT_EQ(d->savedDiffuse.R, 255);
    EXPECT_NEAR(d->savedDiffuse.G, 191, 1);
    const quarra::CLight* fading = d->fadingLight->getLight();
    EXPECT_FLOAT_EQ(fading->DiffuseColor.R, 1.0f);
    EXPECT_NEAR(fading->DiffuseColor.G, d->savedDiffuse.G / 255.0f, 1e-6f);
    EXPECT_EQ(fading->Type, main->Type);
    d->clockMs = At(21, 0) + 216000;
    d->Update(16);
    EXPECT_FLOAT_EQ(fading->DiffuseColor.R, 0.0f);
    EXPECT_FLOAT_EQ(fading->DiffuseColor.G, 0.0f);
    EXPECT_NEAR(main->DiffuseColor.B, 200 / 255.0f, 1e-6f) << "the moon, at full strength after its fade";

    // The lightmaps cross-fade over one game minute from each start.
    struct Weights {
        int64_t t;
        float w0, w1, nightLevel;
        int32_t occlusionSet;
    };
    const Weights weights[] = {
        {At(19, 0), 0.0f, 1.0f, 0.2f, 2},  {At(19, 1), 1.0f, 0.0f, 1.0f, 2},  {At(19, 0) + 30000, 0.5f, 0.5f, 0.6f, 2},
        {At(4, 0), 1.0f, 0.0f, 1.0f, 2},   {At(9, 30), 0.0f, 1.0f, 0.2f, 1},  {At(4, 30) + 15000, 0.25f, 0.75f, 0.8f, 0},
        {At(14, 30), 1.0f, 0.0f, 0.2f, 2},
    };
    for (const Weights& c : weights) {
        d->clockMs = c.t;
        d->Update(16);
        EXPECT_NEAR(g_lightmapWeights[0], c.w0, 1e-5f) << c.t;
        EXPECT_NEAR(g_lightmapWeights[1], c.w1, 1e-5f) << c.t;
        EXPECT_NEAR(d->nightLevel, c.nightLevel, 1e-5f) << c.t;
        EXPECT_EQ(SunOcclusionManager::GetInstance()->currentSet, c.occlusionSet) << c.t;
    }

    // The zone's values as the global parameters read them back at 12:00 (half way).
    d->clockMs = At(12, 0);
    d->Update(16);
    const colorf fog = Color("FogColor");
    EXPECT_NEAR(fog.R, 255 / 255.0f, 1e-6f);
    EXPECT_NEAR(fog.G, 127 / 255.0f, 1e-6f);
    float fogRange[2] = {};
    ASSERT_TRUE(globals()->getParameterValue(globals()->getParameterID("FogStartEnd"), 0, quarra::ESPVT_FLOAT2, fogRange));
    EXPECT_FLOAT_EQ(fogRange[0], 200.0f);
    EXPECT_FLOAT_EQ(fogRange[1], 300.0f);
    EXPECT_FLOAT_EQ(Float("lmboost"), 0.5f);
    const colorf lm0 = Color("lmpercentage0");
    EXPECT_FLOAT_EQ(lm0.R, 0.75f * g_lightmapWeights[0]);
    float lm1[4] = {-1, -1, -1, -1};
    ASSERT_TRUE(globals()->getParameterValue(globals()->getParameterID("lmpercentage1"), 0, quarra::ESPVT_FLOAT4, lm1));
    EXPECT_FLOAT_EQ(lm1[0], 0.75f * g_lightmapWeights[1]);
    EXPECT_FLOAT_EQ(lm1[3], 1.0f);
    EXPECT_NEAR(main->AmbientColor.R, 30 / 255.0f, 1e-6f);
    const colorf spec = Color("SpecColor");
    EXPECT_NEAR(spec.R, 128 / 255.0f, 1e-6f);

    // Without a zone the lights keep their state.
    const colorf before = main->DiffuseColor;
    d->envLightZone = nullptr;
    d->clockMs = At(15, 0);
    d->Update(16);
    EXPECT_EQ(main->DiffuseColor.G, before.G);
}

// The glow and lens flare by the angle to the sun, the moon's alpha over the day and the fade
// after the sun comes into view.
TEST_F(DayTimeTest, GlowFlareMoonAlphaAndTheVisibilityFade) {
    DayTime* d = day();
    struct Angle {
        float angle, elevation, glow;
        int32_t flare;
    };
    const Angle angles[] = {
        {50.0f, 1.0f, 0.5f, 0},     // glow 1 - 40/80, past the flare's 40 degrees
        {5.0f, 0.75f, 1.0f, 127},   // full flare halved by the elevation: (0.75 - 0.5) × 2
        {5.0f, 0.4f, 1.0f, 0},      // too low for a flare
        {10.0f, 1.0f, 1.0f, 218},   // flare 1 - 5/35
        {90.0f, 1.0f, 0.0f, 0},
    };
    for (const Angle& c : angles) {
        EXPECT_NEAR(d->GlowFactor(c.angle), c.glow, 1e-6f) << c.angle;
        EXPECT_EQ(d->FlareAlpha(c.angle, c.elevation), c.flare) << c.angle << " at elevation " << c.elevation;
    }
    struct Moon {
        int64_t t;
        float alpha;
    };
    for (const Moon& c : {Moon{At(1, 0), 1.0f}, Moon{At(2, 30), 0.5f}, Moon{At(12, 0), 0.0f}, Moon{At(18, 30), 0.5f},
                          Moon{At(22, 0), 1.0f}})
        EXPECT_NEAR(d->MoonAlpha(c.t), c.alpha, 1e-6f) << c.t;

    // Hidden, then visible: k is 0 on the switching update and 1 once 140 ms have passed.
    d->sunVisible = d->previousSunVisible = false;
    d->visibilityFadeMs = 0;
    EXPECT_FLOAT_EQ(d->StepVisibility(false, 16), 1.0f);
    EXPECT_FLOAT_EQ(d->StepVisibility(true, 16), 0.0f);
    EXPECT_NEAR(d->StepVisibility(true, 70), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(d->StepVisibility(true, 70), 1.0f);
    // Hidden again: the fade runs down from 1.
    EXPECT_FLOAT_EQ(d->StepVisibility(false, 16), 1.0f);
    EXPECT_NEAR(d->StepVisibility(false, 35), 0.75f, 1e-6f);
    d->sunVisible = d->previousSunVisible = false;
    d->visibilityFadeMs = 0;
}

// With a sky box the cycle colours its dome once per update from the zone's sky record, gives it
// the night and points its sun along the sun dummy.
TEST_F(DayTimeTest, TheSkyBoxIsColouredOncePerUpdateAndFollowsTheNight) {
    std::string out;
    ASSERT_TRUE(gametest::RunTool("light_zone_file.py", "write /dev/stdin " + kztest::shellQuote(app_.data()), kZone, &out))
        << out;
    LightsManager lights;
    lights.Load();
    const LightZone* zone = lights.FindZone("city");
    ASSERT_NE(zone, nullptr);
    quarra::IVideoDriver* driver = app_.GetVideoDriver();
    quarra::RefPtr<quarra::ISceneNode> scene(new quarra::CEmptySceneNode(-1));
    scene->addChild(skytest::MeshNode(driver, "sky-mesh", {{0, 0, 0.0f, 0, 0, {}}, {0, 0, 1.0f, 0, 0, {}}}).get());
    scene->addChild(skytest::MeshNode(driver, "farcity-mesh", {{0, 0, 1.0f, 0, 0.5f, {}}, {0, 0, -1.0f, 0, 0.5f, {}}}).get());
    DayTime* d = day();
    d->skyBox = quarra::RefPtr<CustomSkyBoxSceneNode>(new CustomSkyBoxSceneNode(scene.get(), nullptr));
    d->skyBox->sunBody = createSkyBody(driver, "./add-sun.tga", false);
    AttachScene(zone);
    d->clockStopped = true;
    d->clockMs = At(12, 0);
    for (int i = 0; i < 3; ++i) d->Update(16);
    EXPECT_EQ(d->skyBox->getColorWrites(), 3);
    EXPECT_FALSE(d->skyBox->isNight());
    // Noon: the dome's bottom (group 0) takes colour 7, half way from white at 6 to (1, 1, 1)
    // at 18; the skyline's upper half colour 8, the same.
    const skytest::Vertex* dome = skytest::Vertices(*d->skyBox->getSkyBuffer());
    EXPECT_EQ(skytest::ColorOf(dome[0]), quarra::color(128, 128, 128, 255));
    EXPECT_EQ(skytest::ColorOf(skytest::Vertices(*d->skyBox->getFarCityBuffer(0))[0]), quarra::color(128, 128, 128, 255));
    const quarra::vector3d sun = d->skyBox->sunBody->direction;
    EXPECT_NEAR(sun.X, 600.0f, 1e-3f) << "the dummy at (300, 0, 400) scaled to 1000";
    EXPECT_NEAR(sun.Z, 800.0f, 1e-3f);
    d->clockMs = At(22, 0);
    d->Update(16);
    EXPECT_TRUE(d->skyBox->isNight());
    EXPECT_FLOAT_EQ(skytest::Vertices(*d->skyBox->getFarCityBuffer(0))[0].v, 0.625f);
    d->clockMs = At(12, 0);
    d->Update(16);
    EXPECT_FALSE(d->skyBox->isNight());
    EXPECT_EQ(d->skyBox->getColorWrites(), 5);
    d->skyBox = nullptr;
}

// The "Daytweak" page: made once, its buttons jump the clock, its values are the cycle's own.
TEST_F(DayTimeTest, TheDaytweakPageJumpsTheClockAndBindsTheSettings) {
    DayTime* d = day();
    d->CreateDebugPage();
    quarra::Tweakable* page = d->GetDebugPage();
    ASSERT_NE(page, nullptr);
    d->CreateDebugPage();
    EXPECT_EQ(d->GetDebugPage(), page) << "made once";
    EXPECT_STREQ(page->getName().c_str(), "Daytweak");
    d->SetTime(23, 45);
    EXPECT_TRUE(page->press("Add hour"));
    EXPECT_EQ(d->clockMs, 0);
    EXPECT_TRUE(page->isButton("Sleep"));
    EXPECT_TRUE(page->setFloat("speed", 3.0f));
    EXPECT_EQ(d->speed, 3.0f);
    EXPECT_TRUE(page->setFloat("Lens Flare Max Angle: ", 30.0f));
    EXPECT_EQ(d->lensFlareMaxAngle, 30.0f);
    EXPECT_EQ(page->getFloat("skyboxOffsetZ"), -110.0f);
    EXPECT_EQ(page->getFloat("startShowing"), 18.0f);
    EXPECT_TRUE(page->setFloat("Car Shop Ambient.r", 0.5f));
    EXPECT_EQ(d->carShopAmbient.R, 127);
    const float ground = GetGroundSpecFactor();
    EXPECT_TRUE(page->setFloat("Ground Specular Factor", 2.5f));
    EXPECT_EQ(GetGroundSpecFactor(), 2.5f);
    SetGroundSpecFactor(ground);
    d->DestroyDebugPage();
    EXPECT_EQ(d->GetDebugPage(), nullptr);
    d->speed = 1.0f;
    d->lensFlareMaxAngle = 40.0f;
    d->carShopAmbient = quarra::color(204, 204, 204, 255);
}

namespace {

// The sun's visibility is tested along the ray to it, every fourth update once a player exists:
// a wall in the way hides it, a sun more than 10 units below the camera is hidden without a test.
TEST_F(DayTimeTest, TheRayTestHidesTheSunBehindAWallOnceAPlayerExists) {
    std::string out;
    ASSERT_TRUE(gametest::RunTool("light_zone_file.py", "write /dev/stdin " + kztest::shellQuote(app_.data()), kZone, &out))
        << out;
    LightsManager lights;
    lights.Load();
    const LightZone* zone = lights.FindZone("city");
    ASSERT_NE(zone, nullptr);
    quarra::CSceneManager* scene = app_.GetDevice()->getSceneManager();
    ASSERT_NE(scene, nullptr);
    // The camera at 100 units looking east and up, at the sun dummy's (300, 0, 400).
    quarra::RefPtr<quarra::CCameraSceneNode> camera(new quarra::CCameraSceneNode(-1, {0, 0, 100}, {300, 0, 500}, false));
    scene->getRootSceneNode()->addChild(camera.get());
    scene->setActiveCamera(camera.get());
    camera->updateAbsoluteTransformation(0);
    AttachScene(zone);
    DayTime* d = day();
    d->clockStopped = true;
    d->clockMs = At(12, 0);
    d->sunVisible = d->previousSunVisible = true;
    d->visibilityFadeMs = 0;
    d->visibilityTestCounter = 0;
    CreatePhysicsWorld();
    // A wall 200 units east, 500 wide and 5000 high: the ray along (600, 0, 800) × 20 meets it.
    auto wall = std::make_unique<physkit::WorldBody>(quarra::vector3d(200, 0, 0));
    physkit::AddBox(wall->body, 20, 250, 0, 5000);
    auto updates = [d](int n) {
        for (int i = 0; i < n; ++i) d->Update(16);
    };
    // No player: nothing tests the ray, the sun stays as it was.
    updates(8);
    EXPECT_TRUE(d->sunVisible);
    EXPECT_EQ(d->visibilityTestCounter, 0);
    {
        Player player(false);
        ASSERT_EQ(Player::GetCurrent(), &player);
        updates(2);
        EXPECT_TRUE(d->sunVisible) << "no test on the first two updates";
        updates(2);
        EXPECT_FALSE(d->sunVisible) << "the wall hides the sun";
        EXPECT_GT(d->visibilityFadeMs, 0) << "the hiding fade runs";
        // The wall gone: visible again at the next test, with the revealing fade.
        wall.reset();
        updates(4);
        EXPECT_TRUE(d->sunVisible);
        // The sun's dummy 11 units below the camera's height: hidden without a ray.
        d->sunDummy->setPosition({1000, 0, -11});
        root_->updateAbsoluteTransformation(1);
        updates(4);
        EXPECT_FALSE(d->sunVisible);
        Player::releaseCurrent();
    }
    DestroyPhysicsWorld();
    camera->remove();
    d->sunVisible = d->previousSunVisible = false;
    d->visibilityFadeMs = 0;
}

} // namespace
