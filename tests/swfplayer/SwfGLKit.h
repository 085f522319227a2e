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
#include <cstdlib>
#include <memory>
#include <vector>

namespace swftest {

class SwfGLTest : public testing::Test {
protected:
    // Call from SetUp; a failure ends the SetUp. With depth, the screen has a depth buffer
    // (masks are drawn into it).
    void openScreen(int width, int height, bool depth = false) {
        kztest::GLTestContext& context = kztest::GLTestContext::get();
        ASSERT_TRUE(context.ok()) << context.error();
        context.makeCurrent();
        width_ = width;
        height_ = height;
        screen = std::make_unique<gltest::FramebufferScreen>(width, height, depth);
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

    // Every pixel of the drawn screen (RGB) that the reference (r, g, b, a and an uncertain
    // flag a pixel, as tools/swf_raster_reference.py and tools/movie_reference.py write it)
    // is certain of matches it within the tolerance on each channel; returns how many pixels
    // were compared.
    int compareWithReferencePixels(const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& reference,
                                   int tolerance) {
        const size_t pixels = size_t(width_) * size_t(height_);
        EXPECT_EQ(reference.size(), pixels * 5);
        EXPECT_EQ(rgb.size(), pixels * 3);
        if (reference.size() != pixels * 5 || rgb.size() != pixels * 3) return 0;
        int compared = 0, wrong = 0;
        for (size_t p = 0; p < pixels; ++p) {
            if (reference[5 * p + 4]) continue;
            ++compared;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(rgb[3 * p + c]) - int(reference[5 * p + c])) > tolerance) {
                    if (++wrong <= 5)
                        ADD_FAILURE() << "pixel (" << p % width_ << ", " << p / width_ << ") channel " << c
                                      << ": drawn " << int(rgb[3 * p + c]) << ", reference "
                                      << int(reference[5 * p + c]);
                    break;
                }
        }
        EXPECT_EQ(wrong, 0) << "of " << compared << " pixels";
        return compared;
    }

    std::unique_ptr<gltest::FramebufferScreen> screen;
    quarra::RefPtr<quarra::CKzfDevice> device;
    quarra::IVideoDriver* driver = nullptr;

private:
    int width_ = 0;
    int height_ = 0;
};

} // namespace swftest
