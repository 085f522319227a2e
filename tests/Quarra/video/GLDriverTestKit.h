#pragma once
// Helpers of the GL layer tests: a GL driver with everything but the state cache, buffers and
// window rectangles stubbed out, render targets that only take their place on the stack, a
// shell that reports the real EGL context of each thread, and the application the framework's
// context questions go through.
#include "quarra/video/CCommonGLDriver.h"
#include "quarra/video/CNullShaderManager.h"
#include "quarra/video/IRenderTarget.h"

#include "kzf/app/App.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/app/HeadlessShell.h"

#include "GLCallRecorder.h"
#include "GLTestContext.h"

#include <EGL/egl.h>

#include <functional>
#include <memory>

namespace gltest {

using namespace quarra;

// A thread has a graphics context exactly when EGL has one current on it.
class EglShell : public kzf::HeadlessShell {
public:
    kzf::GraphicsContext* GetCurrentContext() override {
        return reinterpret_cast<kzf::GraphicsContext*>(eglGetCurrentContext());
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
    EglShell shell_;
    std::unique_ptr<TestApp> app_;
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
    void applyFirstPassRenderStates(CMaterialRenderer*) override {}
    void setViewInfo(const kzf::AppViewInfo&) override {}

    // Pushes a target as the driver's stack expects it.
    template <class T, class... A>
    T* push(A&&... args) {
        RefPtr<T> target(new T(this, std::forward<A>(args)...));
        pushRenderTarget(RefPtr<IRenderTarget>(target));
        return target.get();
    }

    int flushes = 0;
    std::function<void()> onFlush;

private:
    matrix4 identity_;
};

} // namespace gltest
