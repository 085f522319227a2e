#pragma once
// The application over a real OpenGL ES 2 device on headless Mesa: a shell whose screens 0 and
// 1 draw into frame buffers of the test's, and the application with an OpenGL ES 2 device of
// the main screen's size whose bundle holds the shader configuration.
#include "Core/Application.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/app/HeadlessShell.h"
#include "quarra/CKzfDevice.h"
#include "quarra/video/IVideoDriver.h"

#include "GLTestContext.h"
#include "GameDataKit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace gametest {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kSecondWidth = 32;
constexpr int kSecondHeight = 24;

// The test context's thread has a context; screen 0 and screen 1 draw into frame buffers of
// the test's (screen 1 has none until one is given).
class TwoScreenShell : public kzf::HeadlessShell {
public:
    TwoScreenShell() : HeadlessShell(kWidth, kHeight) {}
    kzf::GraphicsContext* GetCurrentContext() override {
        return static_cast<kzf::GraphicsContext*>(kztest::GLTestContext::currentContext());
    }
    bool Prepare(int screen) override { return screen == 0 || (screen == 1 && framebuffers[1] >= 0); }
    int GetFrameBuffer(int screen) override { return screen == 0 || screen == 1 ? framebuffers[screen] : -1; }
    void Present(int screen) override { presented.push_back(screen); }
    int framebuffers[2] = {0, -1};
    std::vector<int> presented;
};

class GLApplication : public Application {
public:
    GLApplication(const std::string& bundle, const std::string& folder, int width = kWidth, int height = kHeight)
        : Application(0, nullptr) {
        GetDataRoot().SetFolders(bundle.c_str(), folder.c_str(), folder.c_str());
        GetCreationSettings().driverType = 2;
        GetCreationSettings().windowWidth = width;
        GetCreationSettings().windowHeight = height;
        quarra::RefPtr<quarra::CKzfDevice> device(new quarra::CKzfDevice(this));
        SetDevice(device.get());
    }
};

// Makes the test context current and gives screen 0 of the shell an offscreen target of the
// test size, the shell becoming the platform's (fatal failures when the context cannot be had).
inline void AttachOffscreenScreen(TwoScreenShell& shell, std::unique_ptr<kztest::GLOffscreenTarget>& target) {
    kztest::GLTestContext& gl = kztest::GLTestContext::get();
    ASSERT_TRUE(gl.ok()) << gl.error();
    ASSERT_TRUE(gl.makeCurrent());
    target = std::make_unique<kztest::GLOffscreenTarget>(kWidth, kHeight);
    ASSERT_TRUE(target->ok());
    shell.framebuffers[0] = int(target->framebuffer());
    kzf::AppPlatform::Get()->SetShell(&shell);
}

// The data folder of the sources, absolute ("" when it cannot be found).
inline std::string AbsoluteDataFolder() {
    char* data = realpath((sourceDir() + "/data").c_str(), nullptr);
    std::string path = data ? data : "";
    std::free(data);
    return path;
}

// An RGB pixel of RGBA rows read back bottom row first, x and y from the top left.
inline std::array<int, 3> PixelAt(const std::vector<uint8_t>& pixels, int width, int height, int x, int y) {
    const uint8_t* p = pixels.data() + (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4;
    return {p[0], p[1], p[2]};
}

// A test of the game's drawing: the application over the offscreen screen, with the sources'
// data as its bundle. A fixture that keeps state of its own resets it around these.
class OffscreenApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(AttachOffscreenScreen(shell_, target_));
        const std::string bundle = AbsoluteDataFolder();
        ASSERT_FALSE(bundle.empty());
        gl_ = std::make_unique<GLApplication>(bundle, folders_.path());
        driver_ = Application::GetVideoDriver();
        ASSERT_NE(driver_, nullptr);
    }
    void TearDown() override {
        gl_.reset();
        target_.reset();
        kztest::resetGLBindings();
        kzf::AppPlatform::Get()->SetShell(nullptr);
    }
    // The pixel drawn so far at x, y from the top left.
    std::array<int, 3> At(int x, int y) {
        glFinish();
        const std::vector<uint8_t> pixels = target_->readPixels();
        return PixelAt(pixels, kWidth, kHeight, x, y);
    }

    kztest::TempDir folders_;
    TwoScreenShell shell_;
    std::unique_ptr<kztest::GLOffscreenTarget> target_;
    std::unique_ptr<GLApplication> gl_;
    quarra::IVideoDriver* driver_ = nullptr;
};

} // namespace gametest
