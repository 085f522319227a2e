/*
 * Fills the function table `gl` once through eglGetProcAddress and puts wrappers into the
 * multisample and discard entries that are still empty. At each call a wrapper asks which backing
 * applies: the extension's function, an OpenGL ES 3 equivalent, or none, when it does nothing.
 * That choice needs a current context, so it is made at first use, not at load time, and then kept
 * in an atomic. loadGLFunctions must run first: until then the `backing` pointers are null and the
 * queries answer none or 0.
 */
#include "quarra/video/detail/GLFunctions.h"

#include "quarra/core/Log.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace quarra {

SGLFunctions gl;

namespace {

// The platform's own entry points behind the extension entries, and what the backing needs;
// taken from EGL, never from the table, so that a tool watching the table sees one call.
struct SBackingFunctions {
    PFNGLGETSTRINGPROC getString = nullptr;
    PFNGLGETINTEGERVPROC getIntegerv = nullptr;
    PFNGLRENDERBUFFERSTORAGEMULTISAMPLEAPPLEPROC storageApple = nullptr;
    PFNGLRESOLVEMULTISAMPLEFRAMEBUFFERAPPLEPROC resolveApple = nullptr;
    PFNGLDISCARDFRAMEBUFFEREXTPROC discardExt = nullptr;
    PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC storage = nullptr;
    PFNGLBLITFRAMEBUFFERPROC blit = nullptr;
    PFNGLINVALIDATEFRAMEBUFFERPROC invalidate = nullptr;
    PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC attachmentParameter = nullptr;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
    PFNGLGETRENDERBUFFERPARAMETERIVPROC renderbufferParameter = nullptr;
};
SBackingFunctions backing;
// EGLExtensionBacking + 1 once decided, 0 before.
std::atomic<int> multisampleBacking{0};
std::atomic<int> discardBacking{0};

template <class F>
void loadRaw(F& f, const char* name) {
    f = reinterpret_cast<F>(eglGetProcAddress(name));
}

// Matches whole names only. Searching "GL_EXT_foo_bar GL_EXT_foo" for GL_EXT_foo rejects the first
// hit because '_' follows it, steps past it and accepts the second, which ends at the terminator.
bool hasExtension(const char* all, const char* name) {
    const size_t length = std::strlen(name);
    for (const char* p = all; (p = std::strstr(p, name)) != nullptr; p += length)
        if ((p == all || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0')) return true;
    return false;
}

// The major version of an "OpenGL ES X.Y ..." context; 0 when unknown.
int esMajorVersion(const char* version) {
    int major = 0, minor = 0;
    // "OpenGL ES 3.2" gives 3; "OpenGL ES-CM 1.1" stops matching at the '-' and gives 0.
    if (!version || std::sscanf(version, "OpenGL ES %d.%d", &major, &minor) != 2) return 0;
    return major;
}

// The first context that answers decides for the whole process, and a result of none is kept too.
// Only unloaded pointers or a missing context leave the question open for the next call.
EGLExtensionBacking decide(std::atomic<int>& cached, const char* extension, bool es3Functions, const char* how) {
    const int known = cached.load(std::memory_order_acquire);
    if (known) return EGLExtensionBacking(known - 1);
    if (!backing.getString) return EGEB_NONE;
    const char* extensions = reinterpret_cast<const char*>(backing.getString(GL_EXTENSIONS));
    const char* version = reinterpret_cast<const char*>(backing.getString(GL_VERSION));
    // Without a current context there is nothing to decide on yet.
    if (!extensions || !version) return EGEB_NONE;
    // The extension wins when both ways exist. The version is checked besides the pointers because
    // eglGetProcAddress may return a non-null address for a function the context does not support.
    EGLExtensionBacking result = EGEB_NONE;
    if (hasExtension(extensions, extension)) result = EGEB_EXTENSION;
    else if (esMajorVersion(version) >= 3 && es3Functions) result = EGEB_ES3;
    // Several threads may get here together: one exchange succeeds, only that thread may log, and
    // the reload makes them all return the stored decision.
    int expected = 0;
    if (cached.compare_exchange_strong(expected, int(result) + 1) && result == EGEB_ES3)
        printLogf(ELL_INFORMATION, "%s: %s", extension, how);
    return EGLExtensionBacking(cached.load(std::memory_order_acquire) - 1);
}

void GL_APIENTRY storageMultisample(GLenum target, GLsizei samples, GLenum internal, GLsizei width, GLsizei height) {
    switch (getGLFramebufferMultisampleBacking()) {
    case EGEB_EXTENSION: backing.storageApple(target, samples, internal, width, height); break;
    case EGEB_ES3: backing.storage(target, samples, internal, width, height); break;
    case EGEB_NONE: break;
    }
}

// The resolve of the extension covers the whole frame buffer: the blit takes the size of the
// multisampled colour buffer being read.
void GL_APIENTRY resolveMultisample() {
    switch (getGLFramebufferMultisampleBacking()) {
    case EGEB_EXTENSION: backing.resolveApple(); return;
    case EGEB_NONE: return;
    case EGEB_ES3: break;
    }
    // The type stays GL_NONE if the query fails, so that case, like a texture attachment, ends
    // without a blit.
    GLint type = GL_NONE, name = 0;
    backing.attachmentParameter(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type != GL_RENDERBUFFER) return;
    backing.attachmentParameter(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    GLint bound = 0, width = 0, height = 0;
    // A size can be queried only from the bound render buffer, so the attachment is bound for the
    // two queries and the caller's binding is put back.
    backing.getIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    backing.bindRenderbuffer(GL_RENDERBUFFER, GLuint(name));
    backing.renderbufferParameter(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    backing.renderbufferParameter(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    backing.bindRenderbuffer(GL_RENDERBUFFER, GLuint(bound));
    // Both rectangles are the same because OpenGL ES 3 rejects a multisampled blit that scales or
    // moves: a 640x480 buffer goes from (0, 0)-(640, 480) to the same corners of the draw frame
    // buffer.
    backing.blit(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void GL_APIENTRY discardFramebuffer(GLenum target, GLsizei count, const GLenum* attachments) {
    switch (getGLDiscardFramebufferBacking()) {
    case EGEB_EXTENSION: backing.discardExt(target, count, attachments); break;
    case EGEB_ES3: backing.invalidate(target, count, attachments); break;
    case EGEB_NONE: break;
    }
}

void loadBacking() {
    loadRaw(backing.getString, "glGetString");
    loadRaw(backing.getIntegerv, "glGetIntegerv");
    loadRaw(backing.storageApple, "glRenderbufferStorageMultisampleAPPLE");
    loadRaw(backing.resolveApple, "glResolveMultisampleFramebufferAPPLE");
    loadRaw(backing.discardExt, "glDiscardFramebufferEXT");
    loadRaw(backing.storage, "glRenderbufferStorageMultisample");
    loadRaw(backing.blit, "glBlitFramebuffer");
    loadRaw(backing.invalidate, "glInvalidateFramebuffer");
    loadRaw(backing.attachmentParameter, "glGetFramebufferAttachmentParameteriv");
    loadRaw(backing.bindRenderbuffer, "glBindRenderbuffer");
    loadRaw(backing.renderbufferParameter, "glGetRenderbufferParameteriv");
}

} // namespace

EGLExtensionBacking getGLFramebufferMultisampleBacking() {
    // Covers each pointer the ES 3 paths of storageMultisample and resolveMultisample call, so
    // neither tests for null there.
    const bool es3 = backing.storage && backing.blit && backing.attachmentParameter && backing.bindRenderbuffer &&
                     backing.renderbufferParameter && backing.getIntegerv;
    return decide(multisampleBacking, "GL_APPLE_framebuffer_multisample", es3,
                  "backed by OpenGL ES 3 multisampled render buffers and framebuffer blits");
}

int getGLESMajorVersion() {
    if (!backing.getString) return 0;
    return esMajorVersion(reinterpret_cast<const char*>(backing.getString(GL_VERSION)));
}

EGLExtensionBacking getGLDiscardFramebufferBacking() {
    return decide(discardBacking, "GL_EXT_discard_framebuffer", backing.invalidate != nullptr,
                  "backed by OpenGL ES 3 framebuffer invalidation");
}

bool loadGLFunctions() {
    static std::once_flag once;
    static bool complete = false;
    std::call_once(once, [] {
        complete = true;
// An entry that is already set is kept. A missing one is logged and loading goes on, so a single
// run reports every core function that is absent.
#define QUARRA_GL_LOAD_CORE(name, NAME)                                                                  \
    if (!gl.gl##name) gl.gl##name = reinterpret_cast<PFNGL##NAME##PROC>(eglGetProcAddress("gl" #name)); \
    if (!gl.gl##name) {                                                                                  \
        printLogf(ELL_ERROR, "OpenGL ES function %s not found", "gl" #name);                            \
        complete = false;                                                                                \
    }
        QUARRA_GL_CORE_FUNCTIONS(QUARRA_GL_LOAD_CORE)
#undef QUARRA_GL_LOAD_CORE
        loadBacking();
        // These come before the extension list, which fills only null entries, so a driver's own
        // address cannot replace a wrapper.
        if (!gl.glRenderbufferStorageMultisampleAPPLE) gl.glRenderbufferStorageMultisampleAPPLE = &storageMultisample;
        if (!gl.glResolveMultisampleFramebufferAPPLE) gl.glResolveMultisampleFramebufferAPPLE = &resolveMultisample;
        if (!gl.glDiscardFramebufferEXT) gl.glDiscardFramebufferEXT = &discardFramebuffer;
#define QUARRA_GL_LOAD_EXTENSION(name, NAME) \
    if (!gl.gl##name) gl.gl##name = reinterpret_cast<PFNGL##NAME##PROC>(eglGetProcAddress("gl" #name));
        // A missing extension function stays null and leaves `complete` alone, so a true result
        // says nothing about these entries.
        QUARRA_GL_EXTENSION_FUNCTIONS(QUARRA_GL_LOAD_EXTENSION)
#undef QUARRA_GL_LOAD_EXTENSION
    });
    return complete;
}

} // namespace quarra
