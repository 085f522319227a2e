// The OpenGL ES 2 driver under the engine device on Mesa: 2D drawing through the device's 2D
// helper into the screen and into a texture render target, read back.
#include "quarra/CKzfDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/video/C2DHelper.h"
#include "quarra/video/CImage.h"
#include "quarra/video/COpenGLES2Driver.h"
#include "quarra/video/CTextureManager.h"

#include "GLDriverTestKit.h"
#include "GLTestContext.h"
#include "TestSupport.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace quarra;

namespace {

// The framebuffer and the device's window settings both take this size, so a coordinate passed to
// the 2D helper can be checked at the same coordinate in the screenshot.
constexpr int kWidth = 96;
constexpr int kHeight = 64;


using Pixel = std::array<uint8_t, 3>;

// Each test gets a fresh screen and device. A test draws between beginScene and endScene, then
// either calls takeShot and compares single pixels through at, or reads back a framebuffer of its
// own.
class GLES2Frame : public ::testing::Test {
protected:
    void SetUp() override {
        kztest::GLTestContext& context = kztest::GLTestContext::get();
        ASSERT_TRUE(context.ok()) << context.error();
        // The context has to be current before the framebuffer and the driver are created, since
        // both rely on GL calls.
        context.makeCurrent();
        screen_ = std::make_unique<gltest::FramebufferScreen>(kWidth, kHeight);
        ASSERT_TRUE(screen_->ok());
        // The settings are filled in before the device is constructed, because the device receives
        // this app in its constructor.
        screen_->app().GetCreationSettings().driverType = 2;
        screen_->app().GetCreationSettings().windowWidth = kWidth;
        screen_->app().GetCreationSettings().windowHeight = kHeight;
        device_ = new CKzfDevice(&screen_->app());
        ASSERT_NE(device_->getVideoDriver(), nullptr);
        ASSERT_TRUE(device_->getFileSystem()->addFolderFileArchive(kztest::sourceDataDir().c_str(), false, false));
        driver_ = device_->getVideoDriver();
        helper_ = device_->get2DHelper();
        ASSERT_NE(helper_, nullptr);
    }
    // The order matters: the device was built on a pointer to the screen's app, so the screenshot
    // and the device are released while the screen still exists.
    void TearDown() override {
        shot_ = nullptr;
        device_ = nullptr;
        screen_.reset();
    }

    // The screen read back through the driver, top row first.
    void takeShot() {
        CImage* shot = driver_->createScreenShot();
        ASSERT_NE(shot, nullptr);
        shot_ = RefPtr<CImage>(shot);
        // The RefPtr holds its own reference, so the one that came with createScreenShot is given
        // up here and shot_ alone keeps the image alive.
        shot->drop();
    }
    // Needs a prior takeShot. Pixels are three bytes wide and rows are a pitch apart, so at(4, 6)
    // reads the three bytes from offset 6 * pitch + 12.
    Pixel at(int x, int y) const {
        const auto* p = static_cast<const uint8_t*>(shot_->getData()) + size_t(y) * shot_->getPitch() + size_t(x) * 3;
        return {p[0], p[1], p[2]};
    }

    std::unique_ptr<gltest::FramebufferScreen> screen_;
    RefPtr<CKzfDevice> device_;
    // Borrowed from device_ and not reference counted here, so neither pointer may be used once
    // the device is released.
    IVideoDriver* driver_ = nullptr;
    C2DHelper* helper_ = nullptr;
    RefPtr<CImage> shot_;
};

} // namespace

TEST_F(GLES2Frame, FlatRectanglesAndTheClearReachTheScreen) {
    kztest::ScopedLogger log;
    driver_->beginScene();
    driver_->setClearColor(color(10, 20, 30, 255));
    driver_->clearBuffers(3);
    driver_->begin2DMode();
    // The right and bottom edges are exclusive: this fills columns 4 to 19 and rows 6 to 15, which
    // the checks on both sides of the corner (19, 15) pin down.
    helper_->draw2DRectangle(color(200, 100, 50, 255), rect(4, 6, 20, 16), nullptr);
    driver_->end2DMode();
    driver_->endScene();
    takeShot();
    EXPECT_EQ(at(0, 0), (Pixel{10, 20, 30}));
    EXPECT_EQ(at(4, 6), (Pixel{200, 100, 50}));
    EXPECT_EQ(at(19, 15), (Pixel{200, 100, 50}));
    EXPECT_EQ(at(20, 15), (Pixel{10, 20, 30}));
    EXPECT_EQ(at(19, 16), (Pixel{10, 20, 30}));
    // Correct pixels are not enough: a log line of level 2 or above also fails the test.
    for (const auto& line : log->lines()) if (line.level >= 2) ADD_FAILURE() << line.text;
}

TEST_F(GLES2Frame, ATextureRenderTargetIsDrawnIntoAndShownOnAQuad) {
    kztest::ScopedLogger log;
    CTextureManager* textures = driver_->getTextureManager();
    driver_->setOption(EVDO_CREATE_MIPMAPS, false);
    RefPtr<ITexture> texture = textures->addTexture(16, 16, "target", video::EPF_R8G8B8A8);
    ASSERT_TRUE(texture);
    // Nearest filtering together with the 16 by 16 quad drawn below gives one texel per screen
    // pixel, so edge colours stay unblended and can be compared exactly.
    texture->setMinFilter(ETFT_NEAREST);
    texture->setMagFilter(ETFT_NEAREST);
    RefPtr<IRenderTarget> target = driver_->createTextureRenderTarget(texture.get(), 0, 0);
    ASSERT_TRUE(target);

    driver_->beginScene();
    driver_->setClearColor(color(10, 20, 30, 255));
    driver_->clearBuffers(3);
    driver_->begin2DMode();
    driver_->pushRenderTarget(target);
    // The clear writes what the colour mask lets through; the material that made the texture
    // upload at its first bind left it shut.
    driver_->setColorMask(true, true, true, true);
    driver_->setClearColor(color(250, 160, 20, 255));
    driver_->clearBuffers(1);
    helper_->draw2DRectangle(color(20, 40, 220, 255), rect(2, 2, 10, 6), nullptr);
    driver_->popRenderTarget();
    driver_->setClearColor(color(10, 20, 30, 255));
    // Texel (0, 0) lands on (40, 8), so the blue rectangle appears in columns 42 to 49 and rows 10
    // to 13. Drawn upside down it would fill rows 18 to 21 instead, and the check at (42, 10)
    // would fail.
    helper_->draw2DImage(texture.get(), rect(40, 8, 56, 24), rect(0, 0, 16, 16), nullptr, nullptr, false);
    driver_->end2DMode();
    driver_->endScene();
    takeShot();
    EXPECT_EQ(at(0, 0), (Pixel{10, 20, 30}));
    // The screen's corners keep the first clear colour, which shows that the orange clear stayed
    // inside the texture.
    EXPECT_EQ(at(0, kHeight - 1), (Pixel{10, 20, 30}));
    EXPECT_EQ(at(40, 8), (Pixel{250, 160, 20}));
    EXPECT_EQ(at(42, 10), (Pixel{20, 40, 220}));
    EXPECT_EQ(at(49, 13), (Pixel{20, 40, 220}));
    EXPECT_EQ(at(50, 13), (Pixel{250, 160, 20}));
    EXPECT_EQ(at(42, 14), (Pixel{250, 160, 20}));
    EXPECT_EQ(at(55, 23), (Pixel{250, 160, 20}));
    EXPECT_EQ(at(56, 23), (Pixel{10, 20, 30}));
    for (const auto& line : log->lines()) if (line.level >= 2) ADD_FAILURE() << line.text;
}

TEST_F(GLES2Frame, AScreenTargetOfAnotherSizeIsDrawnFromItsOwnTopLeft) {
    // An external display's view: its own frame buffer and size, smaller than the main screen.
    kztest::GLOffscreenTarget external(32, 24);
    ASSERT_TRUE(external.ok());
    // The target draws into the framebuffer owned by external, which therefore has to outlive its
    // use. Its size differs from the main screen's in both directions, so a mapping based on the
    // wrong size would move or scale the rectangle.
    RefPtr<IRenderTarget> target = driver_->createScreenRenderTarget(32, 24, external.framebuffer());
    ASSERT_TRUE(target);
    driver_->beginScene();
    driver_->pushRenderTarget(target);
    driver_->setClearColor(color(10, 20, 30, 255));
    driver_->clearBuffers(1);
    driver_->begin2DMode();
    helper_->draw2DRectangle(color(200, 100, 50, 255), rect(2, 3, 8, 6), nullptr);
    driver_->end2DMode();
    driver_->popRenderTarget();
    driver_->endScene();
    glFinish();
    const std::vector<uint8_t> pixels = external.readPixels();
    // Rows come bottom first.
    auto at = [&](int x, int y) {
        // Four bytes per pixel, with the row flipped to count from the top: at(2, 3) reads row 20,
        // at byte (20 * 32 + 2) * 4 = 2568.
        const uint8_t* p = pixels.data() + (size_t(23 - y) * 32 + size_t(x)) * 4;
        return Pixel{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(2, 3), (Pixel{200, 100, 50}));
    EXPECT_EQ(at(7, 5), (Pixel{200, 100, 50}));
    EXPECT_EQ(at(8, 5), (Pixel{10, 20, 30}));
    EXPECT_EQ(at(7, 6), (Pixel{10, 20, 30}));
    // Diagonally just outside the rectangle's first pixel (2, 3), so a shift towards the top left
    // is caught as well.
    EXPECT_EQ(at(1, 2), (Pixel{10, 20, 30}));
}
