#pragma once
// Helpers of the GL layer tests: a GL driver with everything but the state cache, buffers and
// window rectangles stubbed out, render targets that only take their place on the stack, a
// shell that reports the real GL context of each thread, and the application the framework's
// context questions go through.
#include "quarra/CKzfDevice.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/video/CCommonGLDriver.h"
#include "quarra/video/CGLBuffer.h"
#include "quarra/video/CNullShaderManager.h"
#include "quarra/video/IRenderTarget.h"

#include "kzf/app/App.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/app/HeadlessShell.h"

#include "GLCallRecorder.h"
#include "GLTestContext.h"

#include <GLES3/gl3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace gltest {

using namespace quarra;

// A thread has a graphics context exactly when the test context (or its shared one) is
// current on it.
class ContextShell : public kzf::HeadlessShell {
public:
    kzf::GraphicsContext* GetCurrentContext() override {
        return static_cast<kzf::GraphicsContext*>(kztest::GLTestContext::currentContext());
    }
};

class TestApp : public kzf::App {
public:
    bool OnEvent(kzf::Event&) override { return false; }
};

// The shell and an application for as long as it lives.
class GLPlatformScope {
public:
    GLPlatformScope() {
        kzf::AppPlatform::Get()->SetShell(&shell_);
        app_ = std::make_unique<TestApp>();
    }
    ~GLPlatformScope() {
        app_.reset();
        kzf::AppPlatform::Get()->SetShell(nullptr);
    }
    GLPlatformScope(const GLPlatformScope&) = delete;
    GLPlatformScope& operator=(const GLPlatformScope&) = delete;

private:
    ContextShell shell_;
    std::unique_ptr<TestApp> app_;
};

// The shell and an application as GLPlatformScope has them, with screen 0 drawn into a frame
// buffer of the test's (the test context's window is too small to look at). The test context
// must be current. Whatever GL bindings a driver leaves are put back at the end, so that the
// tests after this one start from GL's defaults.
class FramebufferScreen {
public:
    // With depth, the screen has a depth buffer.
    FramebufferScreen(int width, int height, bool depth = false)
        : target_(std::make_unique<kztest::GLOffscreenTarget>(width, height, depth)), width_(width), height_(height) {
        shell_.framebuffer = target_->framebuffer();
        kzf::AppPlatform::Get()->SetShell(&shell_);
        app_ = std::make_unique<TestApp>();
    }
    ~FramebufferScreen() {
        target_.reset();
        kztest::resetGLBindings();
        app_.reset();
        kzf::AppPlatform::Get()->SetShell(nullptr);
    }
    FramebufferScreen(const FramebufferScreen&) = delete;
    FramebufferScreen& operator=(const FramebufferScreen&) = delete;

    bool ok() const { return target_->ok(); }
    TestApp& app() { return *app_; }
    GLuint framebuffer() const { return target_->framebuffer(); }
    // An engine device on the GLES2 driver drawing into this screen at its size.
    quarra::RefPtr<quarra::CKzfDevice> createDevice() {
        app_->GetCreationSettings().driverType = 2;
        app_->GetCreationSettings().windowWidth = width_;
        app_->GetCreationSettings().windowHeight = height_;
        return quarra::RefPtr<quarra::CKzfDevice>(new quarra::CKzfDevice(app_.get()));
    }

private:
    class Shell : public ContextShell {
    public:
        int GetFrameBuffer(int screen) override { return screen == 0 ? int(framebuffer) : -1; }
        GLuint framebuffer = 0;
    };
    Shell shell_;
    std::unique_ptr<TestApp> app_;
    std::unique_ptr<kztest::GLOffscreenTarget> target_;
    int width_;
    int height_;
};

// The window: its placement follows the screen orientation.
class TestScreenTarget : public IScreenRenderTarget {
public:
    TestScreenTarget(IVideoDriver* driver, int32_t width, int32_t height)
        : IScreenRenderTarget(driver, width, height, 0) {}
    void bind() override {}
    void unbind() override {}
};

class TestOffscreenTarget : public IRenderTarget {
public:
    TestOffscreenTarget(IVideoDriver* driver, int32_t width, int32_t height) : IRenderTarget(driver, width, height, 0) {}
    void bind() override {}
    void unbind() override {}
};

// The GL layer's state cache and buffers with nothing else: no shaders, no drawing. Counts the
// batch flushes and can run a hook inside each.
class TestGLDriver : public CCommonGLDriver {
public:
    TestGLDriver() : CCommonGLDriver(nullptr, new CNullShaderManager()) {}

    void flushBatch() override {
        ++flushes;
        if (onFlush) onFlush();
    }

    bool begin2DMode() override { return true; }
    bool end2DMode() override { return true; }
    void draw2DTexturedQuad(const rect&, const rect&, const color[4], const rect*) override {}
    uint32_t getDriverType() const override { return 8; }
    void setTransform(uint32_t, const matrix4&) override {}
    const matrix4& getTransform(uint32_t) const override { return identity_; }
    RefPtr<IRenderBuffer> createRenderBuffer(uint32_t, uint32_t, video::EPixelFormat) override { return nullptr; }
    RefPtr<IRenderTarget> createTextureRenderTarget(ITexture*, uint32_t, int32_t) override { return nullptr; }
    RefPtr<IRenderTarget> createRenderTarget(int32_t) override { return nullptr; }
    CImage* createScreenShot() override { return nullptr; }
    bool swapBuffers(uint32_t) override { return true; }
    void clearBuffers(uint32_t) override {}
    int32_t getMaxClipPlanes() const override { return 0; }
    uint32_t drawImpl(CVertexStreams*, const SPrimitiveDescription&, void*) override { return 0; }
    uint32_t redrawImpl(const SPrimitiveDescription&) override { return 0; }
    RefPtr<ITexture> createTextureImpl(const char*, const STextureDesc&) override { return nullptr; }
    bool reinitTexture(ITexture*, const STextureDesc&) override { return false; }
    void applyFirstPass() override {}
    void setViewInfo(const kzf::AppViewInfo&) override {}

    // Pushes a target as the driver's stack expects it.
    template <class T, class... A>
    T* push(A&&... args) {
        RefPtr<T> target(new T(this, std::forward<A>(args)...));
        pushRenderTarget(RefPtr<IRenderTarget>(target));
        return target.get();
    }

    // The technique a material commit would have made current.
    void setCurrentTechnique(uint8_t technique) { CurrentTechnique = technique; }

    int flushes = 0;
    std::function<void()> onFlush;

private:
    matrix4 identity_;
};

// The frame thread of a buffer test: the calling thread with the main context current, the
// platform's context questions answered from SDL, a driver with the screen on its stack, and
// the frame queue drained on request.
class GLBufferRig {
public:
    GLBufferRig() {
        kztest::GLTestContext& context = kztest::GLTestContext::get();
        ok = context.ok() && context.createSharedContext();
        driver = RefPtr<TestGLDriver>(new TestGLDriver);
        driver->push<TestScreenTarget>(64, 64);
        driver->restoreShadowState();
    }
    ~GLBufferRig() {
        drain();
        driver = nullptr;
        drain();
    }

    // Runs every queued frame task.
    void drain() {
        while (frame.consume(false)) {
        }
    }
    // Runs frame tasks until the condition holds (false after ten seconds).
    bool drainUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (!frame.consume(false)) std::this_thread::yield();
        }
        return true;
    }
    // Runs the work on another thread (without a context unless it makes one current) while
    // this thread drains the frame queue; true when it ended in time.
    bool runElsewhere(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread thread([&] {
            work();
            done = true;
        });
        const bool inTime = drainUntil([&] { return done.load(); });
        thread.join();
        drain();
        return inTime;
    }

    // A buffer of `size` bytes 0, 1, 2, ... owned by the buffer.
    RefPtr<CGLBuffer> makeBuffer(uint8_t type, uint8_t usage, uint32_t size) {
        auto* bytes = new uint8_t[size];
        for (uint32_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 1);
        RefPtr<IBuffer> buffer = driver->createBuffer(type, usage, size, bytes, true);
        return RefPtr<CGLBuffer>(static_cast<CGLBuffer*>(buffer.get()));
    }

    // The GL object's bytes, read through the ES 3 copy-read binding so that the driver's
    // cached bindings stay as they are.
    static std::vector<uint8_t> readBack(GLuint name, uint32_t size) {
        std::vector<uint8_t> out(size);
        glBindBuffer(GL_COPY_READ_BUFFER, name);
        if (const void* p = glMapBufferRange(GL_COPY_READ_BUFFER, 0, GLsizeiptr(size), GL_MAP_READ_BIT)) {
            std::memcpy(out.data(), p, size);
            glUnmapBuffer(GL_COPY_READ_BUFFER);
        } else {
            out.clear();
        }
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        return out;
    }
    static std::vector<uint8_t> clientBytes(const IBuffer& buffer) {
        const auto* p = static_cast<const uint8_t*>(buffer.Data);
        return p ? std::vector<uint8_t>(p, p + buffer.Size) : std::vector<uint8_t>();
    }

    bool ok = false;
    GLPlatformScope platform;
    RefPtr<TestGLDriver> driver;
    CFrameTaskConsumer frame;
};

} // namespace gltest
