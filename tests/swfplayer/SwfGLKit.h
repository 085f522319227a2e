#pragma once
// The start of the movie player's GL tests: an offscreen screen on the shared GLES2 context,
// an engine device drawing into it whose file system reads the source data and the build's
// generated files (the player's effects file), the player's render handler on it, movies shown
// through their root movie, and the screen read back and compared with a reference picture.
#include "swfplayer/host/PlayerContext.h"
#include "swfplayer/swf/swfplayer_render_handler_quarra.h"

#include "quarra/CKzfDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/video/CImage.h"
#include "quarra/video/IVideoDriver.h"

#include "GLDriverTestKit.h"
#include "GLTestContext.h"
#include "SwfTestKit.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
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
        device->getFileSystem()->addFolderFileArchive(std::string(KZ_GENERATED_DIR).c_str(), false, false);
    }
    // A render handler on the screen's driver (the rest of its set-up from params), made the
    // process's until removeHandler; a failure ends the SetUp.
    void installHandler(swfplayer::PlayerInitRecord params = {}) {
        params.videoDriver = driver;
        handler.reset(static_cast<swfplayer::QuarraRenderHandler*>(swfplayer::createQuarraRenderHandler(params)));
        ASSERT_TRUE(handler);
        previousHandler_ = swfplayer::swf_get_render_handler();
        swfplayer::swf_set_render_handler(handler.get());
        installed_ = true;
    }
    // The handler goes and the one before it is the process's again.
    void removeHandler() {
        if (installed_) swfplayer::swf_set_render_handler(previousHandler_);
        installed_ = false;
        handler.reset();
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

    // A movie description (tools/movie_file.py) of these tags (a JSON list's items) and a frame,
    // the size of the screen.
    std::string screenMovie(const std::string& tags) const {
        return R"({"version": 10, "rect": [0, )" + std::to_string(width_ * 20) + ", 0, " +
               std::to_string(height_ * 20) + R"(], "tags": [)" + tags + R"(, {"tag": "ShowFrame"}, {"tag": "End"}]})";
    }
    // tools/movie_reference.py's picture of the description over the background ("r,g,b"), as
    // compareWithReferencePixels takes it; empty (with a failure) when the tool fails. extraArgs
    // follow the output file (the frame, then the buttons' state).
    std::vector<uint8_t> movieReference(const std::string& spec, const char* background,
                                        const std::string& extraArgs = "") {
        kztest::TempDir dir;
        kztest::writeFile(dir.file("spec.json"), spec);
        int status = -1;
        std::vector<std::string> args = {dir.file("spec.json"), std::to_string(width_), std::to_string(height_),
                                         background, dir.file("out.rgba")};
        for (size_t at = 0; at < extraArgs.size();) {
            const size_t space = std::min(extraArgs.find(' ', at), extraArgs.size());
            if (space > at) args.push_back(extraArgs.substr(at, space - at));
            at = space + 1;
        }
        const std::string out = kztest::runTool("movie_reference.py", args, &status);
        EXPECT_EQ(status, 0) << out;
        return status == 0 ? kztest::readFile(dir.file("out.rgba")) : std::vector<uint8_t>();
    }
    // The movie shown at the screen's size through its root movie over the clear colour, in a
    // frame of its own (before runs first, on the loaded movie).
    void showMovie(const std::vector<uint8_t>& bytes, quarra::color clear,
                   const std::function<void(PlayedMovie&)>& before = nullptr) {
        PlayedMovie movie(bytes);
        if (before) before(movie);
        movie.root->setViewport(0, 0, width_, height_);
        movie.root->setDisplayViewport(0, 0, width_, height_, 0);
        driver->beginScene();
        driver->setClearColor(clear);
        driver->clearBuffers(3);
        movie.root->display();
        driver->endScene();
        if (handler) handler->resetState();
    }

    std::unique_ptr<gltest::FramebufferScreen> screen;
    quarra::RefPtr<quarra::CKzfDevice> device;
    quarra::IVideoDriver* driver = nullptr;
    std::unique_ptr<swfplayer::QuarraRenderHandler> handler;

private:
    int width_ = 0;
    int height_ = 0;
    swfplayer::RenderHandler* previousHandler_ = nullptr;
    bool installed_ = false;
};

} // namespace swftest
