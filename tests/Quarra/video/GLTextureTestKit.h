#pragma once
// Helpers of the GL texture and render-target tests: a GL driver with the real textures, targets
// and render buffers (and the state cache) but no shaders or drawing, started the way the
// OpenGL ES 2 driver starts on Mesa's context; the frame thread's rig; and read-back helpers
// that draw or read through raw GL and leave the driver's cached GL state as they found it.
#include "quarra/video/CCommonGLDriver.h"
#include "quarra/video/CGLPixelFormatTable.h"
#include "quarra/video/CGLRenderTarget.h"
#include "quarra/video/CGLTexture.h"
#include "quarra/video/CNullShaderManager.h"
#include "quarra/video/CTextureManager.h"

#include "GLDriverTestKit.h"

#include <GLES3/gl3.h>

#include "kzf/memory/Memory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace gltex {

using namespace quarra;

// --- raw-GL read-back ---------------------------------------------------------------------------

// GL state that the helpers below change and put back, so that the driver's cache stays true.
class SavedGLState {
public:
    SavedGLState() {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer_);
        glGetIntegerv(GL_VIEWPORT, viewport_);
        glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture2D_);
        glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &textureCube_);
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler_);
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment_);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor_);
        glGetBooleanv(GL_COLOR_WRITEMASK, colorMask_);
        for (size_t i = 0; i < std::size(kCaps); ++i) enabled_[i] = glIsEnabled(kCaps[i]);
        for (GLenum cap : kCaps) glDisable(cap);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    ~SavedGLState() {
        for (size_t i = 0; i < std::size(kCaps); ++i)
            if (enabled_[i]) glEnable(kCaps[i]);
        glColorMask(colorMask_[0], colorMask_[1], colorMask_[2], colorMask_[3]);
        glClearColor(clearColor_[0], clearColor_[1], clearColor_[2], clearColor_[3]);
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment_);
        glBindSampler(0, GLuint(sampler_));
        glBindTexture(GL_TEXTURE_CUBE_MAP, GLuint(textureCube_));
        glBindTexture(GL_TEXTURE_2D, GLuint(texture2D_));
        glActiveTexture(GLenum(activeTexture_));
        glUseProgram(GLuint(program_));
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer_));
    }
    SavedGLState(const SavedGLState&) = delete;
    SavedGLState& operator=(const SavedGLState&) = delete;

private:
    static constexpr GLenum kCaps[] = {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_CULL_FACE,
                                       GL_DITHER};
    GLint framebuffer_ = 0, viewport_[4] = {}, program_ = 0, activeTexture_ = 0, texture2D_ = 0, textureCube_ = 0,
          sampler_ = 0, packAlignment_ = 4;
    GLfloat clearColor_[4] = {};
    GLboolean colorMask_[4] = {};
    GLboolean enabled_[std::size(kCaps)] = {};
};

inline GLuint compileProgram(const char* vertex, const char* fragment) {
    auto stage = [](GLenum type, const char* text) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            glDeleteShader(shader);
            return GLuint(0);
        }
        return shader;
    };
    GLuint vs = stage(GL_VERTEX_SHADER, vertex);
    GLuint fs = stage(GL_FRAGMENT_SHADER, fragment);
    GLuint program = 0;
    if (vs && fs) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return program;
}

// The pixels of the frame buffer, as glReadPixels gives them (RGBA, bottom row first).
inline std::vector<uint8_t> readFramebuffer(GLuint framebuffer, int width, int height) {
    SavedGLState saved;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Fills the frame buffer with one colour through raw GL.
inline void fillFramebuffer(GLuint framebuffer, float r, float g, float b, float a) {
    SavedGLState saved;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Texels of a 2D texture level, or of a cube face level (target GL_TEXTURE_CUBE_MAP_POSITIVE_X +
// face), as RGBA bytes, row t = 0 first, whatever the texture's format and sampler state:
// drawn into an RGBA8 frame buffer with texelFetch (cube faces are read by attaching them).
inline std::vector<uint8_t> fetchTexels(GLuint texture, GLenum target, uint32_t level, int width, int height) {
    SavedGLState saved;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (target != GL_TEXTURE_2D) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, GLint(level));
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glDeleteFramebuffers(1, &framebuffer);
        return pixels;
    }
    GLuint colour = 0;
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    static GLuint program = compileProgram(
        "#version 300 es\n"
        "void main() {\n"
        "    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
        "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
        "}\n",
        "#version 300 es\n"
        "precision highp float;\n"
        "uniform highp sampler2D image;\n"
        "uniform int level;\n"
        "out vec4 colour;\n"
        "void main() { colour = texelFetch(image, ivec2(gl_FragCoord.xy), level); }\n");
    if (program) {
        glViewport(0, 0, width, height);
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "image"), 0);
        glUniform1i(glGetUniformLocation(program, "level"), GLint(level));
        glBindSampler(0, 0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &colour);
    return pixels;
}

// Draws into whatever frame buffer and viewport GL has, through raw GL: a solid triangle (three
// clip-space points), or the texture current on a unit over the whole viewport (texture row 0
// at the bottom). The driver's cached state is left true.
inline void drawRaw(const float* points, int vertexCount, GLenum mode, const char* fragment, int unit) {
    SavedGLState saved;
    GLint arrayBuffer = 0, attribEnabled = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attribEnabled);
    GLuint program = compileProgram("attribute vec2 position;\n"
                                    "varying vec2 uv;\n"
                                    "void main() {\n"
                                    "    uv = position * 0.5 + 0.5;\n"
                                    "    gl_Position = vec4(position, 0.0, 1.0);\n"
                                    "}\n",
                                    fragment);
    if (!program) return;
    glBindAttribLocation(program, 0, "position");
    glLinkProgram(program);
    glUseProgram(program);
    if (unit >= 0) glUniform1i(glGetUniformLocation(program, "image"), unit);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, points);
    glDrawArrays(mode, 0, vertexCount);
    if (!attribEnabled) glDisableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
    glUseProgram(0);
    glDeleteProgram(program);
}

inline void drawTriangle(const float points[6], float r, float g, float b) {
    char fragment[160];
    std::snprintf(fragment, sizeof fragment,
                  "precision mediump float;\nvoid main() { gl_FragColor = vec4(%f, %f, %f, 1.0); }\n", r, g, b);
    drawRaw(points, 3, GL_TRIANGLES, fragment, -1);
}

inline void drawUnitTexture(int unit) {
    static const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    drawRaw(quad, 4, GL_TRIANGLE_STRIP,
            "precision mediump float;\nvarying vec2 uv;\nuniform sampler2D image;\n"
            "void main() { gl_FragColor = texture2D(image, uv); }\n",
            unit);
}

// The largest difference between two byte strings (255 when the lengths differ).
inline int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 255;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// Features and capabilities as the OpenGL ES 2 driver's start-up sets them on this context.
class TextureGLDriver : public CCommonGLDriver {
public:
    // extensions: null for the context's own.
    explicit TextureGLDriver(const char* extensions = nullptr);

    void setExtensions(const char* extensions);

    bool begin2DMode() override { return true; }
    bool end2DMode() override { return true; }
    void draw2DTexturedQuad(const rect&, const rect&, const color[4], const rect*) override {}
    uint32_t getDriverType() const override { return 8; }
    void setTransform(uint32_t state, const matrix4& matrix) override {
        if (state < ETS_COUNT) Transforms[state] = matrix;
        ++transformSets;
    }
    const matrix4& getTransform(uint32_t state) const override { return Transforms[state < ETS_COUNT ? state : 0]; }
    CImage* createScreenShot() override { return nullptr; }
    bool swapBuffers(uint32_t) override { return true; }
    // Clears with the cached clear values, as the real driver's clear does.
    void clearBuffers(uint32_t flags) override;
    int32_t getMaxClipPlanes() const override { return 0; }
    uint32_t drawImpl(CVertexStreams*, const SPrimitiveDescription&, void*) override { return 0; }
    uint32_t redrawImpl(const SPrimitiveDescription&) override { return 0; }
    void applyFirstPass() override {}
    void applyFirstPassRenderStates(CMaterialRenderer*) override {}
    void setViewInfo(const kzf::AppViewInfo&) override {}
    void setTextureUnitCount(uint32_t units) { MaxTextureUnits = units; }

    int transformSets = 0;
    int clears = 0;

private:
    matrix4 Transforms[ETS_COUNT];
};

// The frame thread of a texture test: the main context current here, the platform's context
// questions answered from SDL, a driver whose main target is the screen over an off-screen
// frame buffer of 64 x 64, and the frame queue drained on request.
class GLTextureRig {
public:
    explicit GLTextureRig(const char* extensions = nullptr);
    ~GLTextureRig();

    void drain();
    // Runs the work on another thread (no context unless it makes one current) while this
    // thread drains the frame queue; true when it ended in time.
    bool runElsewhere(const std::function<void()>& work);

    // A texture of the description; with pixels, client data of the texture's size that begins
    // with them (the rest zero).
    RefPtr<CGLTexture> make(const char* name, const STextureDesc& desc, const std::vector<uint8_t>& pixels = {});
    static STextureDesc desc2D(video::EPixelFormat format, uint32_t width, uint32_t height, bool mipmaps = false);

    bool ok = false;
    gltest::GLPlatformScope platform;
    std::unique_ptr<kztest::GLOffscreenTarget> screenBuffer;
    RefPtr<TextureGLDriver> driver;
    CFrameTaskConsumer frame;
};

// --- driver and rig ------------------------------------------------------------------------------

inline TextureGLDriver::TextureGLDriver(const char* extensions)
    : CCommonGLDriver(nullptr, new CNullShaderManager()) {
    // The features the OpenGL ES 2 driver always has, and those of Mesa's extensions.
    for (uint32_t feature : {0u, 2u, 4u, 5u, 6u, 8u, 12u, 18u, 19u, 25u, 26u, 28u, 31u}) addFeature(feature);
    removeFeature(EVDF_FORCE_TEXTURE_COMMIT);
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    MaxTextureUnits = uint32_t(std::min(units, 8));
    setExtensions(extensions);
}

inline void TextureGLDriver::setExtensions(const char* extensions) {
    const std::string all = extensions ? extensions : reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    CGLExtensionList list(all.c_str());
    if (list.hasExtension("GL_OES_texture_npot")) addFeature(7);
    if (list.hasExtension("GL_OES_texture_3D")) addFeature(11);
    if (list.hasExtension("GL_EXT_texture_filter_anisotropic")) {
        addFeature(24);
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &getCapabilities().MaxAnisotropy);
    }
    initPixelFormats(list);
}

inline void TextureGLDriver::clearBuffers(uint32_t flags) {
    ++clears;
    GLbitfield mask = 0;
    if (flags & 1) mask |= GL_COLOR_BUFFER_BIT;
    if (flags & 2) mask |= GL_DEPTH_BUFFER_BIT;
    if (flags & 4) mask |= GL_STENCIL_BUFFER_BIT;
    gl.glClear(mask);
}

inline GLTextureRig::GLTextureRig(const char* extensions) {
    kztest::GLTestContext& context = kztest::GLTestContext::get();
    ok = context.ok() && context.createSharedContext();
    screenBuffer = std::make_unique<kztest::GLOffscreenTarget>(64, 64);
    driver = RefPtr<TextureGLDriver>(new TextureGLDriver(extensions));
    driver->pushRenderTarget(driver->createScreenRenderTarget(64, 64, screenBuffer->framebuffer()));
    driver->restoreShadowState();
}

inline GLTextureRig::~GLTextureRig() {
    drain();
    driver = nullptr;
    drain();
    screenBuffer.reset();
}

inline void GLTextureRig::drain() {
    while (frame.consume(false)) {
    }
}

inline bool GLTextureRig::runElsewhere(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
        work();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool inTime = true;
    while (!done) {
        if (std::chrono::steady_clock::now() > deadline) {
            inTime = false;
            break;
        }
        if (!frame.consume(false)) std::this_thread::yield();
    }
    thread.join();
    drain();
    return inTime;
}

inline STextureDesc GLTextureRig::desc2D(video::EPixelFormat format, uint32_t width, uint32_t height, bool mipmaps) {
    STextureDesc d;
    d.PixelFormat = format;
    d.Width = width;
    d.Height = height;
    d.HasMipmaps = mipmaps;
    return d;
}

inline RefPtr<CGLTexture> GLTextureRig::make(const char* name, const STextureDesc& desc,
                                             const std::vector<uint8_t>& pixels) {
    RefPtr<ITexture> texture = driver->createTexture(name, desc);
    if (!texture) return nullptr;
    if (!pixels.empty()) {
        const uint32_t bytes = texture->getSize();
        void* data = MemAllocTagged(std::max<uint32_t>(bytes, 1), "tests/GLTextureTestKit");
        std::memset(data, 0, bytes);
        std::memcpy(data, pixels.data(), std::min<size_t>(bytes, pixels.size()));
        texture->setClientData(data, true, false);
    }
    return RefPtr<CGLTexture>(static_cast<CGLTexture*>(texture.get()));
}

} // namespace gltex
