// The application's two off-screen render targets on the OpenGL ES 2 driver on headless Mesa:
// what InitRenderTargets makes (drawn into and shown on the screen, read back), their release,
// and the "Perf" page's profile switch and field edit that ask for them.
#include "Core/Application.h"
#include "Core/PerfTweak.h"
#include "Core/PerformanceProfile.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "StateMachine/StateMachine.h"
#include "kzf/app/AppPlatform.h"
#include "quarra/IDevice.h"
#include "quarra/video/C2DHelper.h"
#include "quarra/video/CGLRenderTarget.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/IVideoDriver.h"

#include "GLTestContext.h"

#include "../GLApplication.h"
#include "../GameDataKit.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using gametest::GLApplication;
using gametest::kHeight;
using gametest::kWidth;
using Pixel = std::array<int, 3>;

// Each test runs against an application built on an off-screen GL framebuffer that takes the place
// of the screen, so drawn pixels can be read back. The checks come from three sides: the
// application's getters, the driver's texture manager searched by name, and the pixels. PerfPageGL
// adds two performance profiles and the page object that edits them. The shell, the state machine
// and the profiles are global, so set-up puts them in a known state before the application exists,
// and tear-down takes the application away before the things it draws to.
class RenderTargetsGL : public ::testing::Test {
protected:
    void SetUp() override {
        kztest::GLTestContext& gl = kztest::GLTestContext::get();
        ASSERT_TRUE(gl.ok()) << gl.error();
        ASSERT_TRUE(gl.makeCurrent());
        screen_ = std::make_unique<kztest::GLOffscreenTarget>(kWidth, kHeight);
        ASSERT_TRUE(screen_->ok());
        // The shell hands out this framebuffer as its first one. It has to be set before the
        // application is built, so that what goes to the screen lands in screen_.
        shell_.framebuffers[0] = int(screen_->framebuffer());
        // The bundle holds the shader configuration the driver reads as it starts.
        const std::string bundle = gametest::AbsoluteDataFolder();
        ASSERT_FALSE(bundle.empty());
        shell_.SetFolders(bundle, folders_.path(), folders_.path());
        // The platform gets a plain pointer to a fixture member, so TearDown sets it back to null
        // before the fixture is destroyed.
        kzf::AppPlatform::Get()->SetShell(&shell_);
        StateMachine::GetInstance()->Clear();
        ResetPerformanceProfiles();
        app_ = std::make_unique<GLApplication>(bundle, folders_.path());
        // This is a borrowed pointer, fetched once the application exists; it must not be used
        // after app_ is reset.
        driver_ = Application::GetVideoDriver();
        ASSERT_NE(driver_, nullptr);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when an assertion in SetUp failed, so app_ and screen_ may
        // still be null here; resetting a null unique_ptr does nothing. The application goes
        // first, while its screen framebuffer and shell still exist.
        app_.reset();
        ResetPerformanceProfiles();
        screen_.reset();
        kztest::resetGLBindings();
        kzf::AppPlatform::Get()->SetShell(nullptr);
    }

    // The texture of that name in the driver's texture manager, or null.
    quarra::ITexture* registered(const char* name) {
        // The search holds a reference only while it looks at a texture. The plain pointer it
        // returns is kept alive by other owners, so use it at once, for comparison or a null
        // check.
        quarra::CTextureManager* textures = driver_->getTextureManager();
        const uint32_t count = textures->getTextureCount();
        for (uint32_t i = 0; i < count; ++i) {
            quarra::RefPtr<quarra::ITexture> texture = textures->getTextureByIndex(uint16_t(i));
            if (texture && texture->getName() == name) return texture.get();
        }
        return nullptr;
    }

    // Clears the target to the colour and draws a rectangle of the second colour into it.
    void drawInto(quarra::IRenderTarget* target, quarra::color clear, quarra::color mark, quarra::rect area) {
        // The counted reference keeps the target alive at least until the end of the call, after
        // the pop.
        quarra::RefPtr<quarra::IRenderTarget> held(target);
        driver_->pushRenderTarget(held);
        // GL applies the colour mask to clears as well as to draws, so a mask left over from
        // earlier drawing would drop channels from the clear colour.
        driver_->setColorMask(true, true, true, true);
        driver_->setClearColor(clear);
        driver_->clearBuffers(1 | 2);
        Application::GetDevice()->get2DHelper()->draw2DRectangle(mark, area, nullptr);
        driver_->popRenderTarget();
    }

    Pixel at(const std::vector<uint8_t>& pixels, int x, int y) { return gametest::PixelAt(pixels, kWidth, kHeight, x, y); }

    kztest::TempDir folders_;
    gametest::TwoScreenShell shell_;
    std::unique_ptr<kztest::GLOffscreenTarget> screen_;
    std::unique_ptr<GLApplication> app_;
    quarra::IVideoDriver* driver_ = nullptr;
};

TEST_F(RenderTargetsGL, TwoTargetsOfTheScreensSizeTakeWhatIsDrawnIntoThem) {
    // Option 1 is turned on here and off in the next test; together they show that
    // InitRenderTargets leaves either setting as it found it.
    driver_->setOption(1, true);
    // Taken before the targets are made, so that a target left bound by InitRenderTargets would
    // show up in the comparison below.
    quarra::IRenderTarget* screen = driver_->getCurrentRenderTarget();
    ASSERT_TRUE(app_->InitRenderTargets());
    EXPECT_EQ(kztest::takeGLError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(app_->HasRenderTargets());
    // The driver's option word is as it was, and the screen is still the target drawn into.
    EXPECT_NE(driver_->getOptions() & 1u, 0u);
    EXPECT_EQ(driver_->getCurrentRenderTarget(), screen);

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        quarra::ITexture* texture = app_->GetRenderTargetTexture(i);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(registered(("MRTColorTarget" + std::to_string(i)).c_str()), texture);
        EXPECT_EQ(texture->getWidth(), uint32_t(kWidth));
        EXPECT_EQ(texture->getHeight(), uint32_t(kHeight));
        EXPECT_EQ(texture->getMipCount(), 1u);
        EXPECT_EQ(texture->getMinFilter(), uint32_t(quarra::ETFT_NEAREST));
        EXPECT_EQ(texture->getMagFilter(), uint32_t(quarra::ETFT_NEAREST));
        for (uint32_t axis = 0; axis < 3; ++axis) EXPECT_EQ(texture->getWrap(axis), uint32_t(quarra::ETW_CLAMP_TO_EDGE));
        auto* target = dynamic_cast<quarra::CFrameBufferRenderTarget*>(app_->GetRenderTarget(i));
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->getWidth(), kWidth);
        EXPECT_EQ(target->getHeight(), kHeight);
        EXPECT_EQ(target->hasAttachment(quarra::EAK_COLOR), 1u);
        // For depth it is enough that something is attached; the colour check above wants exactly
        // 1.
        EXPECT_NE(target->hasAttachment(quarra::EAK_DEPTH), 0u);
        EXPECT_EQ(target->getDepthFormat(), quarra::video::EPF_DEPTH16);
        // The copy material draws its own target's texture.
        quarra::CMaterial* copy = app_->GetRenderTargetMaterial(i);
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy->getRenderer(), nullptr);
        EXPECT_EQ(copy->getParameterTexture(copy->getRenderer()->getParameterIDByType(quarra::ESPT_TEXTURE), 0).get(), texture);
    }
    EXPECT_NE(app_->GetRenderTargetTexture(0), app_->GetRenderTargetTexture(1));
    // The valid indices are 0 and 1; one past the end and a negative index both answer null.
    EXPECT_EQ(app_->GetRenderTarget(2), nullptr);
    EXPECT_EQ(app_->GetRenderTargetTexture(-1), nullptr);

    // Each target keeps its own picture; the screen shows both textures side by side.
    const quarra::color red(230, 20, 20, 255), blue(20, 20, 230, 255), white(250, 250, 250, 255), black(0, 0, 0, 255);
    quarra::C2DHelper* helper = Application::GetDevice()->get2DHelper();
    driver_->beginScene();
    driver_->begin2DMode();
    // The marks sit in opposite corners, 8 by 8 pixels each, so swapped textures or a flipped
    // picture would fail the probes.
    drawInto(app_->GetRenderTarget(0), red, white, quarra::rect(0, 0, 8, 8));
    drawInto(app_->GetRenderTarget(1), blue, white, quarra::rect(kWidth - 8, kHeight - 8, kWidth, kHeight));
    // A target's first bind makes its texture in GL, and the engine's forced upload draws a
    // point with it while the new frame buffer has no colour attachment yet: GL refuses that
    // draw (harmless, the texture exists). Only what follows must be clean.
    kztest::takeGLError();
    // drawInto changed the clear colour, last to blue, so the screen's own clear sets its state
    // again.
    driver_->setColorMask(true, true, true, true);
    driver_->setClearColor(black);
    driver_->clearBuffers(1);
    // Each full-size picture is squeezed into half the screen's width while its height stays.
    // Screen x = 1 therefore shows about target x = 2, and an 8 pixel wide mark covers only 4
    // pixels on the screen.
    const int half = kWidth / 2;
    helper->draw2DImage(app_->GetRenderTargetTexture(0), quarra::rect(0, 0, half, kHeight), quarra::rect(0, 0, kWidth, kHeight),
                        nullptr, nullptr, false);
    helper->draw2DImage(app_->GetRenderTargetTexture(1), quarra::rect(half, 0, kWidth, kHeight),
                        quarra::rect(0, 0, kWidth, kHeight), nullptr, nullptr, false);
    driver_->end2DMode();
    driver_->endScene();
    // Blocks until GL has carried out the drawing, before the pixels are read.
    glFinish();
    const std::vector<uint8_t> pixels = screen_->readPixels();
    struct Probe {
        int x, y;
        Pixel expected;
        const char* what;
    };
    // The probes near the corners fall inside the 4 pixel wide marks or where the other target has
    // its mark. The one at (20, 30) shows about target x = 40, well clear of the 8 pixel mark.
    const Probe probes[] = {
        {1, 1, {250, 250, 250}, "target 0's mark at its top left"},
        {20, 30, {230, 20, 20}, "target 0's clear colour"},
        {half - 1, kHeight - 1, {230, 20, 20}, "target 0 has no mark at its bottom right"},
        {half + 1, 1, {20, 20, 230}, "target 1 has no mark at its top left"},
        {half + 20, 20, {20, 20, 230}, "target 1's clear colour"},
        {kWidth - 1, kHeight - 1, {250, 250, 250}, "target 1's mark at its bottom right"},
    };
    // The colours are compared exactly. Nearest filtering, checked above, means that the squeeze
    // blends no neighbouring pixels.
    for (const Probe& p : probes) EXPECT_EQ(at(pixels, p.x, p.y), p.expected) << p.what;
    EXPECT_EQ(kztest::takeGLError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderTargetsGL, AnOptionOneTurnedOffStaysOffAndTheTargetsAreMadeOnceAtATime) {
    driver_->setOption(1, false);
    ASSERT_TRUE(app_->InitRenderTargets());
    EXPECT_EQ(driver_->getOptions() & 1u, 0u);
    // Made again: the earlier pair leaves the texture manager first.
    ASSERT_TRUE(app_->InitRenderTargets());
    EXPECT_NE(app_->GetRenderTargetTexture(0), nullptr);
    EXPECT_EQ(registered("MRTColorTarget0"), app_->GetRenderTargetTexture(0));
    int named = 0;
    for (uint32_t i = 0; i < driver_->getTextureManager()->getTextureCount(); ++i) {
        quarra::RefPtr<quarra::ITexture> texture = driver_->getTextureManager()->getTextureByIndex(uint16_t(i));
        // The prefix is 14 characters long, so this counts the targets' textures whatever number
        // follows. A pair left behind by the first call would make the count 4.
        if (texture && texture->getName().compare(0, 14, "MRTColorTarget") == 0) ++named;
    }
    EXPECT_EQ(named, 2);

    app_->ReleaseRenderTargets();
    EXPECT_FALSE(app_->HasRenderTargets());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(app_->GetRenderTarget(i), nullptr);
        EXPECT_EQ(app_->GetRenderTargetTexture(i), nullptr);
        EXPECT_EQ(app_->GetRenderTargetMaterial(i), nullptr);
    }
    // Release must also take the textures out of the driver's manager, not just clear the
    // application's pointers.
    EXPECT_EQ(registered("MRTColorTarget0"), nullptr);
    EXPECT_EQ(registered("MRTColorTarget1"), nullptr);
    // Released twice is released.
    app_->ReleaseRenderTargets();
    EXPECT_FALSE(app_->HasRenderTargets());
}

TEST_F(RenderTargetsGL, TheManagersStartUpMakesThemOnlyWhenTheProfileAndTheDriverBothAllow) {
    // InitRenderTargets itself works with option 1 off, as the test above shows; the choice tested
    // here is the one InitManagers makes.
    struct Case {
        const char* what;
        bool profileAsks, optionOne, madeBefore;
        bool made;
    } cases[] = {
        {"the profile asks and the driver's option 1 is on", true, true, false, true},
        {"the driver's option 1 is off", true, false, false, false},
        {"the profile does not ask", false, true, false, false},
        {"the profile does not ask: earlier targets go", false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One application serves all the rows, so each row first sets whether targets exist.
        // Without the release, the targets made by the first row would still be there in the
        // second.
        if (c.madeBefore) ASSERT_TRUE(app_->InitRenderTargets());
        else app_->ReleaseRenderTargets();
        GetPerformanceProfile()->useRenderTarget = c.profileAsks;
        driver_->setOption(1, c.optionOne);
        app_->InitManagers();
        EXPECT_EQ(app_->HasRenderTargets(), c.made);
        EXPECT_EQ(registered("MRTColorTarget0") != nullptr, c.made);
        // The start stage ends at the same value in all four rows, so going without render targets
        // does not stop the start-up.
        EXPECT_EQ(app_->GetStartStage(), 20);
    }
}

// The "Perf" page's effects that need a driver able to make render targets.
class PerfPageGL : public RenderTargetsGL {
protected:
    void SetUp() override {
        RenderTargetsGL::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so this one has to
        // stop by itself before it builds on a half-made fixture.
        if (HasFatalFailure()) return;
        std::vector<PerformanceProfile>& profiles = GetPerformanceProfiles();
        // The chosen profile is an element of this vector, so the vector gets its size before a
        // profile is chosen; resizing later could leave a pointer to it dangling.
        profiles.resize(2);
        profiles[0].profileName = "phone";
        profiles[0].deviceTags = {"iphone4"};
        profiles[1].profileName = "tablet";
        profiles[1].deviceTags = {"ipad2"};
        profiles[1].useRenderTarget = true;
        ChoosePerformanceProfile(0);
        page_ = std::make_unique<PerfTweak>();
    }
    void TearDown() override {
        // The page goes before the base class takes down the application and resets the profiles
        // it works on.
        page_.reset();
        RenderTargetsGL::TearDown();
    }
    std::unique_ptr<PerfTweak> page_;
};

TEST_F(PerfPageGL, SwitchingToAProfileWithRenderTargetsMakesThem) {
    ASSERT_FALSE(app_->HasRenderTargets());
    ASSERT_TRUE(page_->setInt("profile", 1));
    EXPECT_EQ(GetPerformanceProfile(), &GetPerformanceProfiles()[1]);
    EXPECT_TRUE(app_->HasRenderTargets());
    // Kept to compare with after the switches: the same pointer at the end means that the targets
    // were not made anew.
    quarra::ITexture* made = app_->GetRenderTargetTexture(0);
    // Back and forth: the targets that exist stay.
    ASSERT_TRUE(page_->setInt("profile", 0));
    ASSERT_TRUE(page_->setInt("profile", 1));
    EXPECT_EQ(app_->GetRenderTargetTexture(0), made);
}

TEST_F(PerfPageGL, TheRenderTargetFieldMakesThemThenTheMenusPrepareTheirsOnce) {
    ASSERT_FALSE(app_->HasRenderTargets());
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    // The menu manager is a singleton and may carry a count from earlier tests, so the checks are
    // relative to this value.
    const int32_t prepared = menus->GetRenderTargetPreparations();
    EXPECT_TRUE(page_->setBool("useRenderTarget", true));
    EXPECT_TRUE(app_->HasRenderTargets());
    // The first edit makes only the application's targets. The menus' resources are checked after
    // the second edit, when those targets already exist.
    EXPECT_EQ(menus->GetRenderTargetPreparations(), prepared);
    EXPECT_TRUE(page_->setBool("useRenderTarget", true));
    EXPECT_TRUE(menus->HasRenderTargetResources());
    EXPECT_TRUE(page_->setBool("useRenderTarget", true));
    // At most one preparation over three edits; it is none if the menus already had their
    // resources when the test began.
    EXPECT_LE(menus->GetRenderTargetPreparations(), prepared + 1);
}

} // namespace
