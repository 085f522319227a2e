#pragma once
// The start of the movie player's GL tests: an offscreen screen on the shared GLES2 context,
// an engine device drawing into it whose file system reads the source data and the build's
// generated files (the player's effects file), and the screen read back.
#include "quarra/CKzfDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/video/CImage.h"
#include "quarra/video/IVideoDriver.h"

#include "GLDriverTestKit.h"
#include "GLTestContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace swftest {

class SwfGLTest : public testing::Test {
protected:
    // Call from SetUp; a failure ends the SetUp.
    void openScreen(int width, int height) {
        kztest::GLTestContext& context = kztest::GLTestContext::get();
        ASSERT_TRUE(context.ok()) << context.error();
        context.makeCurrent();
        width_ = width;
        height_ = height;
        screen = std::make_unique<gltest::FramebufferScreen>(width, height);
        ASSERT_TRUE(screen->ok());
        device = screen->createDevice();
        ASSERT_TRUE(device);
        driver = device->getVideoDriver();
        ASSERT_NE(driver, nullptr);
        device->getFileSystem()->addFolderFileArchive(kztest::sourceDataDir().c_str(), false, false);
        device->getFileSystem()->addFolderFileArchive(KZ_GENERATED_DIR, false, false);
    }
    // Call last from TearDown.
    void closeScreen() {
        device = nullptr;
        screen.reset();
    }
    // The screen as the last frame left it, RGB, top row first (empty when it cannot be read).
    std::vector<uint8_t> readScreen() {
        std::vector<uint8_t> rgb;
        quarra::CImage* shot = driver->createScreenShot();
        if (!shot) return rgb;
        for (int y = 0; y < height_; ++y) {
            const auto* row = static_cast<const uint8_t*>(shot->getData()) + size_t(y) * shot->getPitch();
            rgb.insert(rgb.end(), row, row + width_ * 3);
        }
        shot->drop();
        return rgb;
    }

    std::unique_ptr<gltest::FramebufferScreen> screen;
    quarra::RefPtr<quarra::CKzfDevice> device;
    quarra::IVideoDriver* driver = nullptr;

private:
    int width_ = 0;
    int height_ = 0;
};

} // namespace swftest
