/*
 * Opens a hidden SDL window with an ES 2 context for the whole process, plus an optional second
 * context sharing its objects, and gives tests the GL helpers to draw and check results.
 * GLTestContext::get builds the context once, registers its teardown with atEndOfTests and makes
 * it current on the caller's thread; the GL helpers below it then act on whichever context is
 * current there, so get or makeSharedCurrent has to come first. Failures are kept as text or
 * returned as false or 0 rather than thrown.
 */
#include "GLTestContext.h"
#include "TestSupport.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace kztest {

GLTestContext::GLTestContext() {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Each early return below undoes what was set up before it and copies SDL_GetError first,
    // since the cleanup calls may replace SDL's message.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error_ = std::string("SDL video: ") + SDL_GetError();
        return;
    }
    // SDL chooses the window's pixel format from these attributes, so they have to be set before
    // SDL_CreateWindow, not just before the context is created.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_Window* window = SDL_CreateWindow("test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) {
        error_ = std::string("SDL window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        error_ = std::string("GLES2 context: ") + SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    // Stored only once both exist, so ok() and end() see either a window with its context or
    // neither.
    window_ = window;
    context_ = context;
}

namespace {
GLTestContext* g_context = nullptr;
} // namespace

GLTestContext& GLTestContext::get() {
    // The static's initialiser runs once even when threads race here, so one context is built and
    // its teardown registered once. A failed build is kept too: later calls return the same object
    // with ok() false and do not try again.
    static GLTestContext* context = [] {
        g_context = new GLTestContext;
        atEndOfTests(&GLTestContext::end);
        return g_context;
    }();
    // Runs on each call, not just the first, because a test may have released the context or made
    // another one current.
    context->makeCurrent();
    return *context;
}

void GLTestContext::end() {
    // Reads g_context instead of calling get(), which would create a context just to end it in a
    // run that never used GL.
    GLTestContext* context = g_context;
    if (!context || !context->context_) return;
    // The context is released before it is deleted, and each context goes before the window it was
    // made on.
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(context->window_), nullptr);
    if (context->sharedContext_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context->sharedContext_));
    if (context->sharedWindow_) SDL_DestroyWindow(static_cast<SDL_Window*>(context->sharedWindow_));
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context->context_));
    SDL_DestroyWindow(static_cast<SDL_Window*>(context->window_));
    // The object itself stays allocated. With the pointers null, a second end() returns at the
    // check above, ok() turns false and makeCurrent() fails without calling SDL.
    context->sharedContext_ = context->sharedWindow_ = context->context_ = context->window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void GLTestContext::releaseCurrent() {
    // A context can be current on one thread at a time, so this thread has to let go before
    // another can take it.
    if (context_) SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window_), nullptr);
}

bool GLTestContext::makeCurrent() {
    return context_ && SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window_),
                                          static_cast<SDL_GLContext>(context_)) == 0;
}

bool GLTestContext::createSharedContext() {
    if (sharedContext_) return true;
    // The main context must be current here, since SDL shares a new context with whichever one is
    // current when it is created.
    if (!context_ || !makeCurrent()) return false;
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_Window* window = SDL_CreateWindow("shared", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 16, 16,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    // Switched off on success and failure alike, so that a context created later by other code
    // does not join the share group by accident.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // SDL_GL_CreateContext leaves the new context current; this gives the thread back its main
    // one.
    makeCurrent();
    if (!context) {
        if (window) SDL_DestroyWindow(window);
        return false;
    }
    sharedWindow_ = window;
    sharedContext_ = context;
    return true;
}

bool GLTestContext::makeSharedCurrent() {
    return sharedContext_ && SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sharedWindow_),
                                                static_cast<SDL_GLContext>(sharedContext_)) == 0;
}

void GLTestContext::releaseShared() {
    if (sharedContext_) SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sharedWindow_), nullptr);
    // SDL keeps per-thread records that threads it did not start must free themselves.
    SDL_TLSCleanup();
}

void* GLTestContext::currentContext() {
    return SDL_GL_GetCurrentContext();
}

bool GLTestContext::hasExtension(const char* name) const {
    // glGetString returns null when no context is current, which is answered as false.
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!all || !name || !*name) return false;
    const size_t length = std::strlen(name);
    // A plain substring search would also accept longer names, so a hit counts only between spaces
    // or the string's ends. Looking for "GL_OES_depth" in "GL_OES_depth24 GL_OES_depth", the first
    // hit is followed by '2' and refused; p moves on 12 characters and the second hit, after a
    // space and before the terminator, is accepted.
    for (const char* p = all; (p = std::strstr(p, name)) != nullptr; p += length) {
        bool startOk = p == all || p[-1] == ' ';
        bool endOk = p[length] == ' ' || p[length] == '\0';
        if (startOk && endOk) return true;
    }
    return false;
}

std::string GLTestContext::renderer() const {
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return r ? r : "";
}

// Leaves the new frame buffer bound and the viewport set, so a test can draw straight away. The
// context current now must also be the one current at destruction, because frame-buffer objects
// are not shared between contexts.
GLOffscreenTarget::GLOffscreenTarget(int width, int height, bool depth) : width_(width), height_(height) {
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter needs mipmaps. Only level 0 is allocated, so without this the
    // texture would be incomplete when sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    if (depth) {
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glViewport(0, 0, width, height);
}

GLOffscreenTarget::~GLOffscreenTarget() {
    // Frame buffer 0 is bound afterwards even if another target was in use, so that one needs
    // bind() again before more drawing.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (depth_) glDeleteRenderbuffers(1, &depth_);
    if (texture_) glDeleteTextures(1, &texture_);
}

void GLOffscreenTarget::bind() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width_, height_);
}

std::vector<uint8_t> GLOffscreenTarget::readPixels() {
    bind();
    // The cast comes first so that the product is computed in size_t; a 16 x 16 target gives 1024
    // bytes.
    std::vector<uint8_t> pixels(size_t(width_) * height_ * 4);
    // Rows are packed with no padding whatever a test set before. With an alignment of 8, a row 3
    // pixels wide would take 16 bytes instead of 12 and overrun the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

namespace {

// Returns 0 on failure with the shader already deleted. The log is appended to, not replaced, and
// cut at 1023 characters.
GLuint compileShader(GLenum type, const char* text, std::string* log) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (!status) {
        if (log) {
            char buffer[1024] = {};
            glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
            *log += buffer;
        }
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

GLuint linkProgram(const char* vertex, const char* fragment, std::initializer_list<const char*> attributes,
                   std::string* log) {
    // Both stages are compiled before either is checked, so one call can report the errors of
    // both.
    const GLuint vs = compileShader(GL_VERTEX_SHADER, vertex, log);
    const GLuint fs = compileShader(GL_FRAGMENT_SHADER, fragment, log);
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    GLuint location = 0;
    // Attribute locations take effect at link time, so binding them after glLinkProgram would
    // change nothing.
    for (const char* name : attributes) glBindAttribLocation(program, location++, name);
    glLinkProgram(program);
    // An attached shader is only marked for deletion and goes with the program, so neither path
    // below has to delete it.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        if (log) {
            char buffer[1024] = {};
            glGetProgramInfoLog(program, sizeof buffer, nullptr, buffer);
            *log += buffer;
        }
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

bool drawTextureFullscreen(GLuint texture) {
    static const char* vertexText =
        "attribute vec2 position;\n"
        "varying vec2 uv;\n"
        "void main() {\n"
        "    uv = position * 0.5 + 0.5;\n"
        "    gl_Position = vec4(position, 0.0, 1.0);\n"
        "}\n";
    static const char* fragmentText =
        "precision highp float;\n"
        "varying vec2 uv;\n"
        "uniform sampler2D image;\n"
        "void main() { gl_FragColor = texture2D(image, uv); }\n";
    const GLuint program = linkProgram(vertexText, fragmentText, {"position"});
    if (!program) return false;
    // Four corners in strip order. The vertex shader maps -1 to 0 and 1 to 1, so the corner (-1,
    // -1) samples the texture's origin.
    static const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glUseProgram(program);
    // glUniform1i writes to the program in use, hence after glUseProgram; the 0 is the texture
    // unit activated next.
    glUniform1i(glGetUniformLocation(program, "image"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With a buffer bound, the quad pointer below would be taken as an offset into that buffer
    // instead of an address.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Whatever a driver tested before left switched on must not touch the copy.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Location 0 is "position", the only name given to linkProgram.
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glUseProgram(0);
    glDeleteProgram(program);
    return true;
}

// Returns the oldest error and drops the others. The limit of 32 keeps the loop from running
// forever where glGetError goes on reporting an error, as it may without a usable context.
GLenum takeGLError() {
    GLenum first = glGetError();
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
    return first;
}

void resetGLBindings() {
    GLint attributes = 0;
    // The count stays 0 if the query fails, and the loop then does nothing.
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    for (GLint i = 0; i < attributes; ++i) glDisableVertexAttribArray(GLuint(i));
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
    // Comes last so that errors raised by the calls above are dropped along with the older ones.
    takeGLError();
}

} // namespace kztest
