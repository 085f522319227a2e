// Combat's visual effects: the gunshot traces and their impact flashes, the explosions' instance
// rotation and camera shake, on the effect scenes the city generator writes; drawn on the
// headless GL context, three traces and a curved tyre-mark trail against the pictures
// tools/effects_reference.py draws of the same triangles, and the target lock marker's colours.
#include "Game/Combat/ExplosionEffects.h"
#include "Game/Trail/Trail.h"
#include "Game/Varkon/BulletTraceManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Lock.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/World.h"

#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ISceneNodeRegistrar.h"

#include "../../DeviceApplication.h"
#include "../../GLApplication.h"
#include "../Varkon/GameClockKit.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace {

using quarra::vector3d;

// CopyEffectScenes copies this list into the data folder, and the missing-scenes test deletes the
// same list again, so a scene added here is covered by both.
constexpr const char* kEffectFiles[] = {"sfx_muzzle_flash.bdae",       "sfx_muzzle_flash_large.bdae",
                                        "p_explosion_regular_00.bdae", "p_explosion_large_00.bdae",
                                        "p_explosion_01.bdae",         "p_explosion_grenade_00.bdae",
                                        "p_explosion_cannon_00.bdae",  "p_explosion_rpg_00.bdae"};

// The generated city's effect scenes in the application's data folder.
bool CopyEffectScenes(const std::string& to) {
    // An empty read counts as a failure, so an absent or zero-length scene stops the fixture in
    // SetUp instead of surfacing later as a null model.
    for (const char* name : kEffectFiles) {
        const std::vector<uint8_t> bytes = kztest::readFile(std::string(KZ_CITY_DATA) + "/_pack/" + name);
        if (bytes.empty() || !kztest::writeFile(to + "/" + name, bytes.data(), bytes.size())) return false;
    }
    return true;
}

// Where the node's rotation sends (0, -1, 0).
vector3d Turned(quarra::ISceneNode* node) {
    // rotateVect applies the rotation without the translation, so the result is a pure direction
    // and can be compared with a surface normal wherever the node stands.
    return node->getAbsoluteTransformation().rotateVect(vector3d(0.0f, -1.0f, 0.0f));
}

// Runs the effects without drawing. ExplosionEffects keeps its instances and its shake in static
// state, so both are reset before and after a test. The tests run inside the application's data
// folder because the effect paths are relative, such as ./p_explosion_rpg_00.bdae.
class CombatEffects : public ::testing::Test {
protected:
    void SetUp() override {
        ExplosionEffects::ReleaseAll();
        ExplosionEffects::SetCameraShake(0.0f);
        // A failed ASSERT here skips the test body, but TearDown still runs, so the cleanup must
        // cope with a half-finished SetUp.
        ASSERT_TRUE(CopyEffectScenes(app_.data()));
        ASSERT_EQ(chdir(app_.data().c_str()), 0);
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the instances are released
        // while app_ still exists.
        ExplosionEffects::ReleaseAll();
        ExplosionEffects::SetCameraShake(0.0f);
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
    }

    // Declared before app_, so the folder is recorded before the application is constructed. With
    // a null buffer getcwd allocates the string itself, hence the free; on failure the path falls
    // back to ".".
    std::string cwd_ = [] {
        char* cwd = getcwd(nullptr, 0);
        std::string out = cwd ? cwd : ".";
        std::free(cwd);
        return out;
    }();
    gametest::DeviceApplication app_{0};
};

// Follows traces through their life: progress starts at -0.001, the first animation takes it to
// 0.999 and the trace is still there to draw, and the second finishes it and starts the impact.
// The steps come from the number of calls, since the time passed in is 0 throughout.
TEST_F(CombatEffects, ATraceIsDrawnInOneFrameAndItsImpactPlaysOnTheNext) {
    quarra::RefPtr<BulletTraceManager> traces(new BulletTraceManager());
    for (int slot = 0; slot < BulletTraceManager::kMaxTraces; ++slot) {
        ASSERT_NE(traces->GetImpactModel(slot, false), nullptr);
        ASSERT_NE(traces->GetImpactModel(slot, true), nullptr);
        EXPECT_NE(traces->GetImpactModel(slot, false), traces->GetImpactModel(slot, true));
        EXPECT_FALSE(traces->GetImpactModel(slot, false)->isVisible());
    }
    // Nothing waits: the node does not ask to be drawn.
    EXPECT_EQ(traces->onRegisterSceneNode(0), 0);
    // A shot that hit nothing shows no impact.
    traces->AddTrace({0, 0, 0}, {1000, 0, 0}, false, {}, 10.0f, 0);
    // Two calls are needed to finish the shot: after the first, the trace still counts as live.
    traces->onAnimate(0.0f);
    traces->onAnimate(0.0f);
    EXPECT_EQ(traces->GetTraceCount(), 0);
    for (int slot = 0; slot < BulletTraceManager::kMaxTraces; ++slot)
        for (bool large : {false, true}) EXPECT_FALSE(traces->GetImpactModel(slot, large)->isVisible());

    // A short shot is stretched to 400 along itself; a ninth shot in a frame is dropped.
    traces->AddTrace({0, 0, 0}, {100, 0, 0}, false, {}, 10.0f, 0);
    // Together with the short shot above this offers nine shots. Y carries the shot's number so
    // that a slot shows which shot it holds, and i & 1 asks for the large impact on the odd ones.
    for (int i = 1; i < 9; ++i) traces->AddTrace({0, float(i), 0}, {1000, float(i), 0}, true, {0, 0, 1}, 10.0f, i & 1);
    ASSERT_EQ(traces->GetTraceCount(), 8);
    // The shot is 100 long along +X, so its end moves out to 400 in the same direction: (100, 0,
    // 0) becomes (400, 0, 0).
    EXPECT_EQ(traces->GetTrace(0).to, vector3d(400, 0, 0));
    EXPECT_EQ(traces->GetTrace(7).from, vector3d(0, 7, 0)) << "the ninth shot took no slot";
    // Starting just below zero keeps the trace alive for one full frame: -0.001 + 1 = 0.999 is
    // still under 1.
    EXPECT_FLOAT_EQ(traces->GetTrace(0).progress, -0.001f);

    traces->onAnimate(0.0f);
    EXPECT_EQ(traces->GetTraceCount(), 8) << "drawn this frame";
    EXPECT_FLOAT_EQ(traces->GetTrace(0).progress, 0.999f);
    // slot & 1 picks the model of the size that the slot's shot asked for. It must stay hidden
    // while the streak itself is being drawn.
    for (int slot = 0; slot < 8; ++slot) EXPECT_FALSE(traces->GetImpactModel(slot, slot & 1)->isVisible());

    traces->onAnimate(0.0f);
    EXPECT_EQ(traces->GetTraceCount(), 0) << "gone the frame after";
    // Each finished trace is replaced by the last one, which is looked at in the same slot: all
    // eight end in slot 0, and the shots with impacts play that slot's models, large or not.
    for (int slot = 0; slot < 8; ++slot)
        for (bool large : {false, true}) {
            quarra::ISceneNode* model = traces->GetImpactModel(slot, large);
            // Shots 1 to 7 have impacts in both sizes, so both models of slot 0 end up visible,
            // while the models of slots 1 to 7 are never started.
            EXPECT_EQ(model->isVisible(), slot == 0) << slot << " " << large;
            if (slot == 0) {
                // Several shots with different Y play on the same model, so the comparison uses X,
                // which is 1000 for every shot with an impact.
                EXPECT_FLOAT_EQ(model->getPosition().X, 1000.0f);
            }
        }
}

// Spawns an impact for a range of surface directions and checks that the model's (0, -1, 0) axis
// ends up along the normal. Every round finishes its trace, so the next one uses slot 0 again.
TEST_F(CombatEffects, ImpactsTurnTheirDownAxisOntoTheSurfaceNormal) {
    quarra::RefPtr<BulletTraceManager> traces(new BulletTraceManager());
    // The first normal needs no turn and the second is the exact opposite, where the cross product
    // with the down axis vanishes and gives no rotation axis. The last is off the axes but still
    // of unit length: 0.36 + 0.64 = 1.
    const vector3d normals[] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0.6f, 0, 0.8f}};
    for (const vector3d& n : normals) {
        // The normal is passed at three times unit length while the result is compared with n
        // itself, so the rotation has to depend on the direction alone.
        traces->AddTrace({0, 0, 0}, {500, 500, 0}, true, n * 3.0f, 10.0f, 1);
        traces->onAnimate(0.0f);
        // The impact is placed when the trace finishes, which is on this second call.
        traces->onAnimate(0.0f);
        quarra::ISceneNode* model = traces->GetImpactModel(0, true);
        ASSERT_TRUE(model->isVisible());
        const vector3d got = Turned(model);
        EXPECT_NEAR(got.X, n.X, 1e-5f) << n.X << " " << n.Y << " " << n.Z;
        EXPECT_NEAR(got.Y, n.Y, 1e-5f) << n.X << " " << n.Y << " " << n.Z;
        EXPECT_NEAR(got.Z, n.Z, 1e-5f) << n.X << " " << n.Y << " " << n.Z;
        EXPECT_EQ(model->getPosition(), vector3d(500, 500, 0));
    }
    // The opposite normal is checked apart from the loop because many half turns would satisfy it.
    // This one is about the Z axis, with a last component that is zero but for float rounding.
    const quarra::quaternion opposite = BulletTraceManager::ImpactRotation({0, 1, 0});
    EXPECT_EQ(opposite, quarra::quaternion(0.0f, 0.0f, -1.0f, -4.371139e-8f));
}

// Start and end coincide, so there is no direction along which to stretch the shot to 400. The end
// must stay where it was, and the impact must still appear there two frames later.
TEST_F(CombatEffects, APointBlankShotDrawsNothingButItsImpactStillPlays) {
    quarra::RefPtr<BulletTraceManager> traces(new BulletTraceManager());
    traces->AddTrace({5, 5, 5}, {5, 5, 5}, true, {0, 0, 1}, 10.0f, 0);
    const BulletTraceManager::Trace& t = traces->GetTrace(0);
    EXPECT_EQ(t.to, vector3d(5, 5, 5));
    // Normalising a zero-length vector by plain division would give NaN, and a NaN position would
    // spread to whatever is placed from it.
    EXPECT_FALSE(std::isnan(t.to.X));
    traces->onAnimate(0.0f);
    traces->onAnimate(0.0f);
    EXPECT_TRUE(traces->GetImpactModel(0, false)->isVisible());
    EXPECT_EQ(traces->GetImpactModel(0, false)->getPosition(), vector3d(5, 5, 5));
}

TEST_F(CombatEffects, MissingEffectScenesAreLoggedOnceAndShowNothing) {
    // The files must go before the manager is constructed, because it looks for its impact models
    // while being built.
    for (const char* name : kEffectFiles) std::remove((app_.data() + "/" + name).c_str());
    kztest::ScopedLogger log;
    // Counts log lines that contain the text, not occurrences within a line. The two muzzle flash
    // names are not substrings of one another, so their counts stay separate.
    auto count = [&log](const std::string& text) {
        size_t n = 0;
        for (const kztest::RecordingLogger::Line& line : log->lines()) n += line.text.find(text) != std::string::npos;
        return n;
    };
    // There are several slots for either size, yet a missing file is reported once and not once a
    // slot.
    quarra::RefPtr<BulletTraceManager> traces(new BulletTraceManager());
    EXPECT_EQ(count("no impact model ./sfx_muzzle_flash.bdae"), 1u);
    EXPECT_EQ(count("no impact model ./sfx_muzzle_flash_large.bdae"), 1u);
    traces->AddTrace({0, 0, 0}, {1000, 0, 0}, true, {0, 0, 1}, 10.0f, 0);
    traces->onAnimate(0.0f);
    traces->onAnimate(0.0f);
    // A trace whose impact model is missing still has to finish and free its slot.
    EXPECT_EQ(traces->GetTraceCount(), 0);
    ExplosionEffects::Spawn(3, {0, 0, 0}, {1, 1, 1}, true);
    // Index 1 is the instance a first Spawn turns to, as the rotation steps before it uses an
    // instance.
    EXPECT_EQ(ExplosionEffects::GetInstance(3, 1), nullptr);
    EXPECT_EQ(count("no explosion model ./p_explosion_grenade_00.bdae"), 1u);
    EXPECT_EQ(ExplosionEffects::GetCameraShake(), 1000.0f) << "the shake does not need the model";
}

// Spawns four explosions of a kind to see the three instances taken in turn and the oldest reused.
// Kinds outside the known range, here 9 and -1, share the model and the instances of kind 0.
TEST_F(CombatEffects, ExplosionsRotateThroughThreeInstancesAKind) {
    struct Case {
        int32_t kind;
        int32_t slotKind;   // whose instances it uses
        const char* file;
    };
    const Case cases[] = {{3, 3, "./p_explosion_grenade_00.bdae"},
                          {0, 0, "./p_explosion_regular_00.bdae"},
                          {5, 5, "./p_explosion_rpg_00.bdae"},
                          {9, 0, "./p_explosion_regular_00.bdae"},
                          {-1, 0, "./p_explosion_regular_00.bdae"}};
    // A shake under way is left as it is by explosions without one.
    ExplosionEffects::SetCameraShake(300.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Releasing also restarts the rotation. Without that, kind 9 would carry on from where
        // kind 0 left the shared counter, and its first instance would not be 1.
        ExplosionEffects::ReleaseAll();
        EXPECT_STREQ(ExplosionEffects::ModelFile(c.kind), c.file);
        // The counter steps first and wraps at three, so from 0 the spawns take 1, 2, 0 and then 1
        // again.
        const int32_t expected[] = {1, 2, 0, 1};
        for (int i = 0; i < 4; ++i) {
            // A different X for every spawn shows whether the instance was really moved to the new
            // explosion.
            const vector3d at(float(100 * i), 0, 0);
            ExplosionEffects::Spawn(c.kind, at, {1, 1, 1}, false);
            ASSERT_EQ(ExplosionEffects::GetNextInstance(c.kind), expected[i]);
            quarra::ISceneNode* node = ExplosionEffects::GetInstance(c.kind, expected[i]);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node, ExplosionEffects::GetInstance(c.slotKind, expected[i]));
            EXPECT_TRUE(node->isVisible());
            EXPECT_EQ(node->getPosition(), at);
        }
        // The third spawn, at X = 200, took instance 0. The fourth went to instance 1, so instance
        // 0 must not have moved.
        EXPECT_EQ(ExplosionEffects::GetInstance(c.kind, 0)->getPosition(), vector3d(200, 0, 0));
        EXPECT_EQ(ExplosionEffects::GetCameraShake(), 300.0f) << "no shake asked";
    }
    // Preparing ahead loads the next instance hidden.
    ExplosionEffects::ReleaseAll();
    // Prepares the instance that the next Spawn would use, which is 1 after a release, and leaves
    // the counter's other instances unloaded.
    ExplosionEffects::PrepareEffect(4);
    ASSERT_NE(ExplosionEffects::GetInstance(4, 1), nullptr);
    EXPECT_FALSE(ExplosionEffects::GetInstance(4, 1)->isVisible());
    EXPECT_EQ(ExplosionEffects::GetInstance(4, 0), nullptr);
}

// Checks that asking for the offset is what runs the shake down: the elapsed milliseconds are
// subtracted first, the remainder sets the amplitude, and the value stops at zero.
TEST_F(CombatEffects, TheCameraShakeFadesOverASecondAndIsConsumedByTheFrame) {
    EXPECT_EQ(ExplosionEffects::GetCameraShakeOffset(16), vector3d());
    // 8 - 16 falls below zero, so the shake is floored at 0 and the offset for that same frame is
    // already zero.
    ExplosionEffects::SetCameraShake(8.0f);
    EXPECT_EQ(ExplosionEffects::GetCameraShakeOffset(16), vector3d()) << "the amplitude is taken after the decrease";
    EXPECT_EQ(ExplosionEffects::GetCameraShake(), 0.0f);

    // The components are drawn x, y, z from rand: ((r mod 201) - 100) x 0.01 x 25.
    std::srand(7);
    // Seeding twice with the same value lets the test predict the three draws. It holds as long as
    // Spawn takes nothing from rand between the second seed and the offset.
    int r[3];
    for (int& v : r) v = std::rand();
    std::srand(7);
    ExplosionEffects::Spawn(2, {0, 0, 0}, {1, 1, 1}, true);
    EXPECT_EQ(ExplosionEffects::GetCameraShake(), 1000.0f);
    // With no time elapsed the amplitude is full. A draw with r mod 201 = 150 gives (150 - 100) x
    // 0.25 = 12.5, and the extremes 0 and 200 give -25 and 25.
    const vector3d offset = ExplosionEffects::GetCameraShakeOffset(0);
    const float expected[3] = {float((r[0] % 201) - 100) * 0.25f, float((r[1] % 201) - 100) * 0.25f,
                               float((r[2] % 201) - 100) * 0.25f};
    EXPECT_FLOAT_EQ(offset.X, expected[0]);
    EXPECT_FLOAT_EQ(offset.Y, expected[1]);
    EXPECT_FLOAT_EQ(offset.Z, expected[2]);
    // Zero elapsed time leaves the shake at 1000, so the 200 draws all sample the full amplitude:
    // within 25 and on whole steps of 0.25.
    for (int i = 0; i < 200; ++i) {
        const vector3d o = ExplosionEffects::GetCameraShakeOffset(0);
        for (float v : {o.X, o.Y, o.Z}) {
            EXPECT_LE(std::fabs(v), 25.0f);
            EXPECT_NEAR(v / 0.25f, std::round(v / 0.25f), 1e-3f) << v;
        }
    }
    // 1000 - 500 leaves half the shake, which halves the largest possible offset from 25 to 12.5.
    const vector3d later = ExplosionEffects::GetCameraShakeOffset(500);
    EXPECT_EQ(ExplosionEffects::GetCameraShake(), 500.0f);
    EXPECT_LE(std::fabs(later.X), 12.5f);
    // 600 is more than the 500 left, so the value must stop at 0 and not go negative.
    ExplosionEffects::GetCameraShakeOffset(600);
    EXPECT_EQ(ExplosionEffects::GetCameraShake(), 0.0f);
}

// --- drawn --------------------------------------------------------------------------------------

constexpr int kWidth = 64, kHeight = 48;
// The scene camera and the reference picture both take these values, so a change moves the two
// together.
constexpr float kFov = 1.0f, kNear = 10.0f, kFar = 10000.0f;
// Reference writes the target out again as [0, 0, 0], so moving kTarget means changing it there
// too.
const vector3d kEye(0, -1000, 300), kTarget(0, 0, 0);

// Draws through the real driver into an offscreen target and compares the pixels with a picture
// the reference tool makes of the same triangles. A test adds its nodes to the scene, calls Draw,
// passes the vertices it reads back to Reference, and counts the differences with Compare. Setup
// goes from shell and target to application to camera, and TearDown undoes it in reverse.
class CombatEffectsGL : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is kept because EnterPackFolder changes it for the whole process, and
        // TearDown has to restore it for later tests.
        char* cwd = getcwd(nullptr, 0);
        ASSERT_NE(cwd, nullptr);
        cwd_ = cwd;
        std::free(cwd);
        // A fatal failure inside a helper returns from the helper alone. This wrapper makes it
        // stop SetUp as well, before an application is built on a missing target.
        ASSERT_NO_FATAL_FAILURE(gametest::AttachOffscreenScreen(shell_, target_));
        app_ = std::make_unique<gametest::GLApplication>(KZ_CITY_DATA, folders_.path(), kWidth, kHeight);
        ASSERT_NE(Application::GetVideoDriver(), nullptr);
        ASSERT_TRUE(app_->EnterPackFolder(app_->GetDevice()));
        quarra::CSceneManager* scene = Application::GetDevice()->getSceneManager();
        camera_ = new quarra::CCameraSceneNode(-1, kEye, kTarget, false);
        scene->getRootSceneNode()->addChild(camera_.get());
        camera_->setUpVector({0, 0, 1});
        camera_->setFOV(kFov);
        // The cast keeps the division in floating point: 64 / 48 in integers would be 1 instead of
        // 1.333.
        camera_->setAspectRatio(float(kWidth) / kHeight);
        camera_->setNearValue(kNear);
        camera_->setFarValue(kFar);
        scene->setActiveCamera(camera_.get());
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that stopped early, so the device, the camera and the
        // saved folder are tested before use.
        if (Application::GetDevice()) Application::GetDevice()->getSceneManager()->setActiveCamera(nullptr);
        if (camera_) camera_->remove();
        camera_ = nullptr;
        // The application goes before the target it draws on, and the camera has left the scene by
        // then.
        app_.reset();
        target_.reset();
        kztest::resetGLBindings();
        // shell_ is a member that dies after TearDown, so the platform must let go of it here or
        // keep a dangling pointer.
        kzf::AppPlatform::Get()->SetShell(nullptr);
        if (!cwd_.empty()) {
            EXPECT_EQ(chdir(cwd_.c_str()), 0);
        }
    }

    // Animates the scene once, draws it over the clear colour and reads it back, top row first,
    // RGB.
    std::vector<uint8_t> Draw(const quarra::color& clear) {
        quarra::CSceneManager* scene = Application::GetDevice()->getSceneManager();
        quarra::IVideoDriver* driver = Application::GetVideoDriver();
        // The target is bound first so that the clear and the drawing land in it.
        target_->bind();
        driver->beginScene();
        // In GL a clear obeys the colour mask, so a channel left masked by earlier drawing would
        // keep its old contents.
        driver->setColorMask(true, true, true, true);
        driver->setClearColor(clear);
        driver->clearBuffers(1);
        // One animation step a call matters to the traces: it brings them to 0.999, still drawn,
        // while a second Draw would finish them.
        scene->animate(0, 0);
        scene->drawAll(nullptr, false, true);
        driver->endScene();
        const std::vector<uint8_t> rgba = target_->readPixels();
        std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
        // The pixels come back bottom row first, so picture row 0 is read from row 47. The alpha
        // byte is dropped, turning four bytes a pixel into three.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(c)] =
                        rgba[(size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4 + size_t(c)];
        return rgb;
    }

    // The reference of the triangles (each vertex x y z r g b a u v) drawn by the tool.
    std::vector<uint8_t> Reference(const std::string& triangles, const quarra::color& clear, const char* blend,
                                   const std::string& texture) {
        // Describes the view to the tool as JSON, with the same eye, lens and size as camera_, so
        // that differences come from the drawing and not the projection.
        std::ostringstream view;
        view << R"({"eye": [)" << kEye.X << ", " << kEye.Y << ", " << kEye.Z << R"(], "target": [0, 0, 0], "up": [0, 0, 1],)"
             << R"( "fov": )" << kFov << R"(, "near": )" << kNear << R"(, "far": )" << kFar << R"(, "width": )" << kWidth
             << R"(, "height": )" << kHeight << R"(, "clear": [)" << int(clear.R) << ", " << int(clear.G) << ", "
             << int(clear.B) << R"(], "blend": ")" << blend << R"(", "texture": ")"
             << texture << R"(", "triangles": [)" << triangles << "]}";
        const std::string json = folders_.file("view.json"), png = folders_.file("reference.png"),
                          raw = folders_.file("reference.rgb");
        // ASSERT needs a function returning void, so these steps use EXPECT and carry on. If the
        // tool fails and no picture results, the size check in Compare catches it.
        EXPECT_TRUE(kztest::writeFile(json, view.str()));
        const std::string tool = kztest::sourceDir() + "/tools/effects_reference.py";
        EXPECT_EQ(kztest::run(std::string(kztest::python3()) + " " + kztest::shellQuote(tool) + " " +
                              kztest::shellQuote(json) + " " + kztest::shellQuote(png)), 0);
        // ImageMagick reads the picture back as plain RGB bytes.
        EXPECT_EQ(kztest::run("convert " + kztest::shellQuote(png) + " -depth 8 rgb:" + kztest::shellQuote(raw)), 0);
        return kztest::readFile(raw);
    }

    // Pixels differing from the reference by more than `tolerance` in a channel, and pixels the
    // reference draws on (other than the clear colour).
    static void Compare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, const quarra::color& clear,
                        int tolerance, int& off, int& lit) {
        // Zeroed before the size check, so after a mismatch the caller's test on lit fails too and
        // never reads unset counts.
        off = lit = 0;
        ASSERT_EQ(got.size(), want.size());
        for (size_t p = 0; p < got.size(); p += 3) {
            bool differs = false;
            // Collects the channels into one flag, so a pixel wrong in all three still counts
            // once.
            for (size_t c = 0; c < 3; ++c) differs |= std::abs(int(got[p + c]) - int(want[p + c])) > tolerance;
            off += differs;
            // Lit pixels are judged on the reference, not on the drawn picture, which gives the
            // callers a stable area to set the permitted number of differences against.
            lit += want[p] != clear.R || want[p + 1] != clear.G || want[p + 2] != clear.B;
        }
    }

    kztest::TempDir folders_;
    std::string cwd_;
    gametest::TwoScreenShell shell_;
    std::unique_ptr<kztest::GLOffscreenTarget> target_;
    std::unique_ptr<gametest::GLApplication> app_;
    quarra::RefPtr<quarra::CCameraSceneNode> camera_;
};

// Turns one vertex from the buffer into a JSON array for the tool: the position from byte 0, four
// colour bytes at colourAt and two floats at uvAt. A uvAt of 0 means no texture coordinates, since
// that offset holds the position.
std::string Vertex(const uint8_t* bytes, size_t colourAt, size_t uvAt) {
    float xyz[3], uv[2] = {0, 0};
    // Copying avoids reading floats through a byte pointer, which need not be aligned for them.
    std::memcpy(xyz, bytes, sizeof xyz);
    if (uvAt) std::memcpy(uv, bytes + uvAt, sizeof uv);
    const uint8_t* c = bytes + colourAt;
    std::ostringstream out;
    // The colour bytes are cast to int because a stream would print a uint8_t as a character.
    out << "[" << xyz[0] << ", " << xyz[1] << ", " << xyz[2] << ", " << int(c[0]) << ", " << int(c[1]) << ", "
        << int(c[2]) << ", " << int(c[3]) << ", " << uv[0] << ", " << uv[1] << "]";
    return out.str();
}

TEST_F(CombatEffectsGL, ThreeTracesDrawAsTheReferenceInOneCall) {
    quarra::RefPtr<BulletTraceManager> traces(new BulletTraceManager());
    ASSERT_NE(traces->GetMaterial(), nullptr);
    Application::GetDevice()->getSceneManager()->getRootSceneNode()->addChild(traces.get());
    traces->setAutomaticCulling(1);
    // None of the three shots hit anything, so no impact model can add pixels that the reference
    // lacks.
    traces->AddTrace({-300, -200, 0}, {300, 200, 100}, false, {}, 60.0f, 0);
    traces->AddTrace({-300, 300, 150}, {200, -100, 0}, false, {}, 50.0f, 0);
    traces->AddTrace({0, -300, 250}, {0, 300, -100}, false, {}, 70.0f, 0);
    quarra::IVideoDriver* driver = Application::GetVideoDriver();
    // The streaks add their light to what lies behind them.
    const quarra::color clear(60, 60, 120, 255);
    const std::vector<uint8_t> got = Draw(clear);
    // Three traces in one draw call means that they share a single batch.
    EXPECT_EQ(driver->getDrawCallCount3D(), 1u);
    std::string triangles;
    // A trace is one triangle, so trace t starts at vertex 3 * t: the middle vertex of the last
    // trace is 3 * 2 + 1 = 7. The bytes are read after Draw, so the tool gets the triangles as
    // they were drawn.
    for (int t = 0; t < 3; ++t) {
        triangles += t ? ", [" : "[";
        for (int v = 0; v < 3; ++v) {
            if (v) triangles += ", ";
            triangles += Vertex(traces->GetVertexBytes() + (3 * t + v) * BulletTraceManager::kVertexSize,
                                BulletTraceManager::kColourOffset, 0);
        }
        triangles += "]";
    }
    const std::vector<uint8_t> want = Reference(triangles, clear, "add", "");
    int off = 0, lit = 0;
    // A channel may differ by up to 24, and a tenth of the lit pixels may differ by more, which
    // leaves room for the two rasterisers to disagree along edges.
    Compare(got, want, clear, 24, off, lit);
    EXPECT_GT(lit, 50) << "the streaks cross the view";
    EXPECT_LE(off, lit / 10) << off << " of " << lit;
    // Takes the node out of the scene before the fixture tears the scene down.
    traces->remove();
}

// Lays a tyre mark along a sine arc, ages it, compares the textured ribbon with the reference,
// then ages it further to the exact frame on which it disappears.
TEST_F(CombatEffectsGL, ACurvedTrailDrawsAsTheReferenceWithItsTexture) {
    Trail trail;
    ASSERT_TRUE(trail.Init(24, 0, 600, 200.0f, 0.15f));
    ASSERT_TRUE(trail.HasTexture());
    Application::GetDevice()->getSceneManager()->getRootSceneNode()->addChild(trail.GetNode());
    trail.colour = quarra::color(255, 230, 200, 255);
    for (int i = 0; i < 20; ++i) {
        // Twenty points run from X = -400 to 360 in steps of 40, while the angle goes from 0 to
        // 2.85, a little short of half a period, so the path rises and comes back down.
        const float a = float(i) * 0.15f;
        trail.AddPoint({-400.0f + 40.0f * float(i), 300.0f * std::sin(a) - 150.0f, 0.0f}, {0, 0, 1}, false);
    }
    // Ages the marks by 150 of their 600 frames before drawing, so the picture is taken partway
    // through their life.
    for (int i = 0; i < 150; ++i) trail.Update();
    ASSERT_TRUE(trail.IsShown());
    const quarra::color clear(40, 90, 40, 255);
    const std::vector<uint8_t> got = Draw(clear);
    std::string triangles;
    const uint16_t* indices = trail.GetIndices();
    // The ribbon is indexed, so a triangle's corners are found through the index list and not by
    // counting vertices as with the traces.
    for (uint32_t i = 0; i < trail.GetDrawnIndexCount(); i += 3) {
        triangles += i ? ", [" : "[";
        for (uint32_t k = 0; k < 3; ++k) {
            if (k) triangles += ", ";
            triangles += Vertex(trail.GetVertexBytes() + size_t(indices[i + k]) * Trail::kVertexSize,
                                Trail::kColourOffset, Trail::kTexCoordOffset);
        }
        triangles += "]";
    }
    const std::vector<uint8_t> want =
        Reference(triangles, clear, "alpha", std::string(KZ_CITY_DATA) + "/_pack/trail.tga");
    int off = 0, lit = 0;
    Compare(got, want, clear, 24, off, lit);
    EXPECT_GT(lit, 60) << "the ribbon crosses the view";
    EXPECT_LE(off, lit / 8) << off << " of " << lit;
    // 600 frames after the last push the marks are gone and the ribbon hides.
    for (int i = 0; i < 449; ++i) trail.Update();
    EXPECT_TRUE(trail.IsShown());
    // 150 + 449 makes 599 updates, with the ribbon still shown; this one is the 600th and must
    // hide it.
    trail.Update();
    EXPECT_FALSE(trail.IsShown());
    EXPECT_EQ(trail.GetDrawnIndexCount(), 0u);
}

} // namespace

namespace {

// A character standing at a place, its node in the scene.
class LockedMan : public Character {
public:
    explicit LockedMan(const vector3d& at) : Character(false), position(at) {
        type.kindMask = 1ull << 1;
        // Points at the object's own type, so the test can turn one man into the player without
        // changing the other.
        metaType = &type;
        sceneNode = new quarra::CEmptySceneNode(-1);
        // The node and GetPosition carry the same place separately, so they agree as long as
        // neither is moved alone.
        sceneNode->setPosition(at);
    }
    // Members are destroyed before the base class destructor runs, so the pointer is cleared while
    // type still exists and Character cannot reach a dead object.
    ~LockedMan() override { metaType = nullptr; }
    vector3d GetPosition() const override { return position; }
    MetaType type;
    vector3d position;
};

// The pixel at the centre of the view.
quarra::color CentrePixel(const std::vector<uint8_t>& rgb) {
    // Row 24, column 32 of a 64 wide picture: (24 x 64 + 32) x 3 = byte 4704.
    const size_t at = (size_t(kHeight / 2) * kWidth + kWidth / 2) * 3;
    return quarra::color(rgb[at], rgb[at + 1], rgb[at + 2], 255);
}

} // namespace

// Reads the marker's colour from the centre pixel, where the target stands, through full health,
// the white blink and a knock-out. The clock is fixed at 10000 and moves when the test adds to it,
// so the blink's phase is exact.
TEST_F(CombatEffectsGL, TheLockMarkerDrawsInItsHealthColourAndBlinksWhite) {
    gameclock::ScopedClock clock(10000);
    // Drops any marker kept from earlier, so that GetInstance builds one with the current
    // application.
    Lock::Destroy();
    Lock* lock = Lock::GetInstance();
    ASSERT_TRUE(lock->IsUsable());
    quarra::ISceneNode* root = Application::GetDevice()->getSceneManager()->getRootSceneNode();
    LockedMan man({0, 0, 0}), player({0, 20000, 0});
    player.type.kind = Character::kPlayerKind;
    // The player is a local object, so this pointer has to be cleared again before the test
    // returns.
    SetPlayerObject(&player);
    root->addChild(man.sceneNode.get());
    lock->SetTarget(&man, false);
    lock->Update();
    ASSERT_TRUE(lock->marker->isVisible());
    // Full health: green through the texture; drawn additively over black.
    const quarra::color black(0, 0, 0, 255);
    // Additive drawing over black leaves the marker's own light in the pixel, so its tint can be
    // read directly.
    const quarra::color green = CentrePixel(Draw(black));
    EXPECT_GT(green.G, 150) << int(green.R) << " " << int(green.G) << " " << int(green.B);
    EXPECT_LT(green.R, 30);
    EXPECT_LT(green.B, 30);
    // 300 ms into the blink: white through the texture.
    clock.now += 300;
    lock->Update();
    const quarra::color white = CentrePixel(Draw(black));
    EXPECT_GT(white.R, 200) << int(white.R) << " " << int(white.G) << " " << int(white.B);
    EXPECT_GT(white.G, 150);
    // Knocked out: red, once the blink's next cycle starts (at 375 ms, keeping white).
    clock.now += 100;
    // 400 ms into the blink the cycle of 375 has run out. The first Update ends it still in white,
    // and the one a millisecond later takes up the red, so both calls are needed.
    man.m_isKnockOut = true;
    lock->Update();
    clock.now += 1;
    lock->Update();
    const quarra::color red = CentrePixel(Draw(black));
    EXPECT_GT(red.R, 200) << int(red.R) << " " << int(red.G) << " " << int(red.B);
    EXPECT_LT(red.G, 30);
    // The lock must let go of the man before he goes out of scope.
    lock->SetTarget(nullptr);
    man.sceneNode->remove();

    // The scene file's own material was left white: another copy of the marker draws untinted.
    quarra::RefPtr<quarra::ISceneNode> other = Application::LoadSceneNode(Lock::kModelFile);
    ASSERT_NE(other, nullptr);
    other->setScale(vector3d(4, 4, 4));
    root->addChild(other.get());
    const quarra::color own = CentrePixel(Draw(black));
    // Red above 200 rules out the green tint and green above 150 rules out the red one, so
    // together they show that no tint stuck to the shared material.
    EXPECT_GT(own.R, 200) << int(own.R) << " " << int(own.G) << " " << int(own.B);
    EXPECT_GT(own.G, 150);
    other->remove();
    SetPlayerObject(nullptr);
    Lock::Destroy();
}
