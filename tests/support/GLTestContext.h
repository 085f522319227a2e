#pragma once
// A real OpenGL ES 2 context for tests: a hidden SDL window on the offscreen video driver (Mesa
// llvmpipe through EGL when no display is set), an ES 2.0 context current on the calling
// thread, and helpers to draw into an offscreen frame buffer and read it back.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kztest {

class GLTestContext {
public:
    // The process's one context, created on first use and made current on the calling thread.
    // It lives until the process ends: Mesa leaves allocations of its shader compiler behind
    // when a context that has drawn is destroyed, which the leak checker would report. Check
    // ok(); error() says what failed otherwise. SDL_VIDEODRIVER defaults to "offscreen".
    static GLTestContext& get();
    // Ends the shared context, if one was made, with its windows and SDL's video: run by the
    // test executable's main once the tests are over.
    static void end();
    // Makes the shared context (below), once, on the thread that made this one; the main
    // context stays current there. False when it cannot be made.
    bool createSharedContext();

    bool ok() const { return context_ != nullptr; }
    const std::string& error() const { return error_; }
    // Makes the context current on the calling thread (again), or releases it from there.
    bool makeCurrent();
    void releaseCurrent();
    // Makes current the second context that createSharedContext made: in the share group of
    // this one, on a hidden window of its own, for one other thread at a time (a loader thread
    // with a shared context). False when there is none.
    bool makeSharedCurrent();
    // Releases whatever context is current on the calling thread, and SDL's records of the
    // thread: call it before a thread that made the shared context current ends.
    void releaseShared();
    // The context current on the calling thread (this one, the shared one or none), as SDL
    // keeps it: a thread-local read, cheap enough to ask before every GL operation.
    static void* currentContext();
    // Whether the GL_EXTENSIONS string names the extension.
    bool hasExtension(const char* name) const;
    std::string renderer() const;

    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

private:
    GLTestContext();

    void* window_ = nullptr;  // SDL_Window
    void* context_ = nullptr; // SDL_GLContext
    void* sharedWindow_ = nullptr;
    void* sharedContext_ = nullptr;
    std::string error_;
};

// An RGBA8 colour texture attached to a frame-buffer object, the draw target while bound; with
// depth, a 16-bit depth buffer as well.
class GLOffscreenTarget {
public:
    GLOffscreenTarget(int width, int height, bool depth = false);
    ~GLOffscreenTarget();
    GLOffscreenTarget(const GLOffscreenTarget&) = delete;
    GLOffscreenTarget& operator=(const GLOffscreenTarget&) = delete;

    bool ok() const { return complete_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Binds the frame buffer and sets the viewport to the whole target.
    void bind();
    // RGBA bytes, width x 4 per row, GL's bottom row first.
    std::vector<uint8_t> readPixels();
    GLuint framebuffer() const { return fbo_; }
    GLuint colourTexture() const { return texture_; }

private:
    int width_, height_;
    GLuint fbo_ = 0, texture_ = 0, depth_ = 0;
    bool complete_ = false;
};

// A program linked from the two stages' sources, the attributes bound to locations 0, 1, ... in
// the order given; 0 when a stage does not compile or the program does not link, with the
// compiler's or linker's log in *log when asked.
GLuint linkProgram(const char* vertex, const char* fragment, std::initializer_list<const char*> attributes,
                   std::string* log = nullptr);

// Draws a 2D texture over the whole bound target with nearest sampling (texture row 0 lands
// on the target's bottom row), so that a texture of the target's size is copied texel for
// pixel. Returns false when the program could not be built.
bool drawTextureFullscreen(GLuint texture);

// glGetError drained; GL_NO_ERROR when no error was pending.
GLenum takeGLError();

// Puts back the GL state a driver under test leaves behind, so that the tests after it in the
// same process start from GL's defaults: every attribute array disabled, no program, no array,
// element-array or frame buffer bound, unit 0 active, no error pending.
void resetGLBindings();

} // namespace kztest
