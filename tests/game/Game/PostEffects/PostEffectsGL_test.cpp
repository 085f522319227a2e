// The post effects on the OpenGL ES 2 driver on headless Mesa, with the application's two render
// targets and the "Bloom" effect of a PostEffects.bdae written by the city's effects writer: the
// frame hooks (target switching, "FrameBuffer", the composite's material) and the drawn frame
// against tools/bloom_reference.py's numpy composite.
#include "Core/Application.h"
#include "Core/PerformanceProfile.h"
#include "Game/PostEffects/PostEffects.h"
#include "kzf/app/AppPlatform.h"
#include "quarra/IDevice.h"
#include "quarra/debugger/Tweakable.h"
#include "quarra/video/C2DHelper.h"
#include "quarra/video/CGlobalMaterialParameterManager.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/EShaderParameterType.h"
#include "quarra/video/IRenderTarget.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/IVideoDriver.h"

#include "GLTestContext.h"

#include "../../GLApplication.h"
#include "../../GameDataKit.h"
#include "../../PictureKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kW = 160;
constexpr int kH = 120;
const quarra::color kDark(30, 40, 50, 255);
const quarra::color kBright(250, 240, 200, 255);
// The quad is 40 by 40 and centred on (80, 60), the middle of the frame, where the tests sample
// its colour.
const quarra::rect kQuad(60, 40, 100, 80);

// SetUp builds a bundle folder, sets the performance profile and starts the application on an
// offscreen framebuffer that serves as the screen. Frame() then draws the scene with or without
// the hooks and reads that framebuffer, and Reference() turns a plain frame into the expected
// picture.
class PostEffectsGL : public ::testing::Test {
protected:
    void SetUp() override {
        // The context must be current before the offscreen target is made, as that creates GL
        // objects.
        kztest::GLTestContext& gl = kztest::GLTestContext::get();
        ASSERT_TRUE(gl.ok()) << gl.error();
        ASSERT_TRUE(gl.makeCurrent());
        screen_ = std::make_unique<kztest::GLOffscreenTarget>(kW, kH);
        ASSERT_TRUE(screen_->ok());
        // The shell passes on this framebuffer as the screen's, so whatever the application draws
        // to the screen lands where Read() looks.
        shell_.framebuffer = int(screen_->framebuffer());
        kzf::AppPlatform::Get()->SetShell(&shell_);
        const std::string data = gametest::AbsoluteDataFolder();
        ASSERT_FALSE(data.empty());
        // The shaders are linked from the data folder, while the bundle itself is a real folder,
        // so PostEffects.bdae can be written into it without touching the shared data.
        ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(dir_.file("bundle")) + " " + kztest::shellQuote(dir_.file("docs")) +
                              " && ln -s " + kztest::shellQuote(data + "/glsl.config") + " " +
                              kztest::shellQuote(data + "/GLSL") + " " + kztest::shellQuote(dir_.file("bundle"))),
                  0);
        ASSERT_EQ(kztest::run(kztest::shellQuote(KZ_CITY_ASSETS) + " effects " +
                              kztest::shellQuote(dir_.file("bundle/PostEffects.bdae")) + " Bloom"),
                  0);
        // The profile is shared state, reset here and in TearDown. Its switches are set before the
        // application and its render targets are created.
        ResetPerformanceProfiles();
        profile_ = GetPerformanceProfile();
        profile_->useRenderTarget = true;
        profile_->usePostEffects = true;
        profile_->frameBufferScale = 1.0f;
        app_ = std::make_unique<gametest::GLApplication>(dir_.file("bundle"), dir_.file("docs"), kW, kH);
        driver_ = Application::GetVideoDriver();
        ASSERT_NE(driver_, nullptr);
        ASSERT_TRUE(app_->InitRenderTargets());
        // Made with the targets when the driver's capabilities allow it; made here otherwise.
        if (!app_->GetPostEffects()) app_->SetPostEffects(new PostEffects(nullptr, kH));
        post_ = app_->GetPostEffects();
        ASSERT_EQ(PostEffects::GetInstance(), post_);
        post_->SetSize(kW, kH);
        quarra::CGlobalMaterialParameterManager* globals = driver_->getGlobalMaterialParameterManager();
        frameBufferId_ = globals->getParameterID("FrameBuffer");
        // 0xFFFF means that no parameter has this name. It is then added as one 2D sampler, so the
        // hooks have a slot to bind the previous frame to.
        if (frameBufferId_ == 0xFFFF)
            frameBufferId_ = globals->addParameter("FrameBuffer", quarra::ESPT_TEXTURE, quarra::ESPVT_SAMPLER2D, 1, 0);
        ASSERT_NE(frameBufferId_, 0xFFFF);
    }
    void TearDown() override {
        // The application goes first, while the screen's framebuffer and the shell still exist.
        // The shell is a member of the fixture, so the platform's pointer to it must be cleared
        // before the fixture dies.
        app_.reset();
        ResetPerformanceProfiles();
        screen_.reset();
        kztest::resetGLBindings();
        kzf::AppPlatform::Get()->SetShell(nullptr);
    }

    // The test scene: a dark screen with one bright quad.
    void DrawScene() {
        quarra::C2DHelper* helper = Application::GetDevice()->get2DHelper();
        driver_->begin2DMode();
        // The dark rectangle covers the whole frame and must come first, or it would hide the
        // quad.
        helper->draw2DRectangle(kDark, quarra::rect(0, 0, kW, kH), nullptr);
        helper->draw2DRectangle(kBright, kQuad, nullptr);
        driver_->end2DMode();
    }
    // One frame: the scene between the post effects' hooks (or straight to the screen), read back.
    gametest::Picture Frame(bool hooks) {
        driver_->beginScene();
        // A colour mask left by earlier drawing would keep channels from being written, so all
        // four are opened.
        driver_->setColorMask(true, true, true, true);
        if (hooks) post_->BeginFrame();
        DrawScene();
        if (hooks) post_->EndFrame();
        driver_->endScene();
        // Draws still waiting in the batch would be missing from the pixels read back.
        driver_->flushBatch();
        glFinish();
        return Read();
    }
    gametest::Picture Read() {
        const std::vector<uint8_t> rgba = screen_->readPixels();
        gametest::Picture p;
        p.width = kW;
        p.height = kH;
        p.rgb.resize(size_t(kW) * kH * 3);
        // GL's first row is the bottom one and the picture's is the top one, so picture row 0
        // comes from row 119. Alpha is dropped, 4 bytes becoming 3.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c)
                    p.rgb[(size_t(y) * kW + size_t(x)) * 3 + size_t(c)] = rgba[(size_t(kH - 1 - y) * kW + size_t(x)) * 4 + size_t(c)];
        return p;
    }
    // The numpy composite of the plain frame ("blit" or "bloom T F S").
    gametest::Picture Reference(const gametest::Picture& plain, const std::string& mode) {
        const std::string in = dir_.file("plain.ppm"), out = dir_.file("reference.ppm");
        EXPECT_TRUE(gametest::WritePpm(in, plain));
        EXPECT_TRUE(gametest::RunTool("bloom_reference.py", kztest::shellQuote(in) + " " + kztest::shellQuote(out) + " " + mode));
        gametest::Picture p;
        EXPECT_TRUE(gametest::ReadPpm(out, p));
        return p;
    }
    static int MaxDifference(const gametest::Picture& a, const gametest::Picture& b) {
        // 256 is more than two bytes can differ by, so pictures of unequal size fail any
        // tolerance.
        if (a.rgb.size() != b.rgb.size()) return 256;
        int worst = 0;
        for (size_t i = 0; i < a.rgb.size(); ++i) worst = std::max(worst, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
        return worst;
    }

    kztest::TempDir dir_;
    gametest::OneScreenShell shell_{kW, kH};
    std::unique_ptr<kztest::GLOffscreenTarget> screen_;
    std::unique_ptr<gametest::GLApplication> app_;
    quarra::IVideoDriver* driver_ = nullptr;
    PerformanceProfile* profile_ = nullptr;
    PostEffects* post_ = nullptr;
    uint16_t frameBufferId_ = 0xFFFF;
};

// The reference is released on return, so the pointer is borrowed from whoever else holds the
// texture. The tests just compare it.
quarra::ITexture* GlobalTexture(quarra::IVideoDriver* driver, uint16_t id) {
    quarra::RefPtr<quarra::ITexture> texture;
    driver->getGlobalMaterialParameterManager()->getParameterTexture(id, 0, texture);
    return texture.get();
}

} // namespace

TEST_F(PostEffectsGL, TheFrameHooksSwitchTargetsBindThePreviousFrameAndChooseTheCompositeMaterial) {
    ASSERT_NE(post_->GetBloom(), nullptr);
    ASSERT_NE(post_->GetBloom()->GetMaterial(), nullptr) << "the Bloom effect of the written PostEffects.bdae";
    quarra::Tweakable* page = quarra::Tweakable::find(PostEffects::kPageName);
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->getRange("ActiveEffect"), "-1=None;0=Bloom;1=BloomHD;");
    // The tweak page is bound to the effect's own array, with ".y" at element 1, so an edit there
    // changes the effect directly.
    EXPECT_EQ(page->getBinding("Bloom_sceneFactor.y"), &post_->GetBloom()->sceneFactor[1]);
    // Taken before any hook runs, this is the target that EndFrame has to restore.
    quarra::IRenderTarget* screen = driver_->getCurrentRenderTarget();

    // Two frames render into different targets, each binding the other's texture.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        const int32_t before = PostEffects::GetFrameBufferIndex();
        post_->BeginFrame();
        const int32_t index = PostEffects::GetFrameBufferIndex();
        EXPECT_EQ(index, 1 - before);
        EXPECT_EQ(driver_->getCurrentRenderTarget(), app_->GetRenderTarget(index));
        EXPECT_EQ(GlobalTexture(driver_, frameBufferId_), app_->GetRenderTargetTexture(1 - index));
        post_->EndFrame();
        EXPECT_EQ(driver_->getCurrentRenderTarget(), screen) << "back on the screen";
        // EndFrame leaves the composite's material current, and that tells which composite was
        // drawn.
        EXPECT_EQ(driver_->getCurrentMaterial(), post_->GetBloom()->GetMaterial()) << "the bloom composite";
        EXPECT_EQ(app_->GetRenderTargetTexture(index)->getMinFilter(), uint32_t(quarra::ETFT_NEAREST));
    }

    struct Case {
        const char* what;
        bool renderTarget, postEffects;
        int32_t active;
        bool switches, bloom;
    } cases[] = {
        {"render targets and post effects", true, true, PostEffects::kBloom, true, true},
        {"post effects off blit", true, false, PostEffects::kBloom, true, false},
        {"no effect blits", true, true, PostEffects::kNone, true, false},
        {"the HD bloom has no effect and draws as none", true, true, PostEffects::kBloomHD, true, false},
        {"without render targets nothing switches and the composite still blits", false, false, PostEffects::kBloom,
         false, false},
    };
    // Elements 1 to 9 are the nine numbers of the "bloom" reference mode in the next test. Element
    // 7 is the first scene factor, 0.7.
    const float zone[10] = {0.5f, 0.3f, 0.3f, 0.3f, 0.9f, 0.6f, 0.3f, 0.7f, 0.8f, 0.9f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The profile has to be set before SetZoneValues, which looks at usePostEffects to decide
        // whether the values reach the bloom.
        profile_->useRenderTarget = c.renderTarget;
        profile_->usePostEffects = c.postEffects;
        post_->ActiveEffect = c.active;
        BloomEffect* bloom = post_->GetBloom();
        // 0.25 differs from the zone's 0.7, so the check can tell an ignored call from one that
        // was applied.
        bloom->sceneFactor[0] = 0.25f;
        post_->SetZoneValues(zone);
        EXPECT_EQ(bloom->sceneFactor[0], c.postEffects ? 0.7f : 0.25f) << "the zone's values reach the bloom only with post effects";
        // Clearing the slot keeps a texture bound in the previous case from passing for one bound
        // by this BeginFrame.
        driver_->getGlobalMaterialParameterManager()->setParameterTexture(frameBufferId_, 0, nullptr);
        const int32_t before = PostEffects::GetFrameBufferIndex();
        post_->BeginFrame();
        EXPECT_EQ(PostEffects::GetFrameBufferIndex() != before, c.switches);
        EXPECT_EQ(driver_->getCurrentRenderTarget() != screen, c.switches);
        EXPECT_EQ(GlobalTexture(driver_, frameBufferId_) != nullptr, c.switches);
        post_->EndFrame();
        EXPECT_EQ(driver_->getCurrentRenderTarget(), screen);
        // The index is read after the frame: it names the target just drawn, or the unchanged one
        // when nothing switched.
        quarra::CMaterial* blit = app_->GetRenderTargetMaterial(PostEffects::GetFrameBufferIndex());
        EXPECT_EQ(driver_->getCurrentMaterial(), c.bloom ? post_->GetBloom()->GetMaterial() : blit);
    }
}

TEST_F(PostEffectsGL, ABrightQuadBloomsAsTheReferenceAndWithoutEffectsTheFrameIsThePlainOne) {
    // Drawn without hooks, this frame is both the input of the reference and the measure for the
    // blit cases.
    const gametest::Picture plain = Frame(false);
    ASSERT_EQ(plain.at(kW / 2, kH / 2)[0], kBright.R);
    ASSERT_EQ(plain.at(5, 5)[2], kDark.B);
    gametest::KeepPicture(plain, "post_plain");

    struct Case {
        const char* what;
        bool postEffects;
        int32_t active;
        const char* reference;
    } cases[] = {
        {"bloom at the zone's values", true, PostEffects::kBloom, "bloom 0.3 0.3 0.3 0.9 0.6 0.3 0.7 0.8 0.9"},
        {"post effects off", false, PostEffects::kBloom, "blit"},
        {"no effect", true, PostEffects::kNone, "blit"},
    };
    const float zone[10] = {0.5f, 0.3f, 0.3f, 0.3f, 0.9f, 0.6f, 0.3f, 0.7f, 0.8f, 0.9f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Post effects are switched on for this one call so that the zone's values reach the bloom
        // in all the cases; the case's own setting follows.
        profile_->usePostEffects = true;
        post_->SetZoneValues(zone);
        profile_->usePostEffects = c.postEffects;
        post_->ActiveEffect = c.active;
        const gametest::Picture drawn = Frame(true);
        gametest::KeepPicture(drawn, std::string("post_") + c.reference);
        const gametest::Picture expected = Reference(plain, c.reference);
        // Three steps of 255 allow for rounding differences between the GPU path and numpy.
        EXPECT_LE(MaxDifference(drawn, expected), 3);
        if (std::string(c.reference) == "blit") {
            // Only the quad's edges take an eighth of their neighbour.
            int differing = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    if (std::abs(int(drawn.at(x, y)[1]) - int(plain.at(x, y)[1])) > 1) ++differing;
            // The outline of the 40 by 40 quad is 160 pixels, so at most 161 may differ by more
            // than one step in green.
            EXPECT_LE(differing, 2 * (kQuad.getWidth() + kQuad.getHeight()) + 1);
            EXPECT_LE(std::abs(int(drawn.at(kW / 2, kH / 2)[0]) - int(kBright.R)), 1);
        } else {
            // The glow reaches past the quad into the dark, and the dark itself is scaled.
            const int x = kQuad.LowerRightCorner.X + 2, y = kH / 2;
            EXPECT_GT(drawn.at(x, y)[0], plain.at(x, y)[0] + 10) << "glow beside the quad";
            // The dark red of 30 lies below the threshold of 0.3 and is scaled by 0.7, to about
            // 21.
            EXPECT_LT(drawn.at(2, 2)[0], plain.at(2, 2)[0]) << "the scene factor dims the dark far away";
        }
    }
}
