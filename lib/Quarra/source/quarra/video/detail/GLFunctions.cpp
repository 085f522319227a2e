#include "quarra/video/detail/GLFunctions.h"

#include "quarra/core/Log.h"

#include <EGL/egl.h>

#include <mutex>

namespace quarra {

SGLFunctions gl;

bool loadGLFunctions() {
    static std::once_flag once;
    static bool complete = false;
    std::call_once(once, [] {
        complete = true;
#define QUARRA_GL_LOAD_CORE(name, NAME)                                                                  \
    if (!gl.gl##name) gl.gl##name = reinterpret_cast<PFNGL##NAME##PROC>(eglGetProcAddress("gl" #name)); \
    if (!gl.gl##name) {                                                                                  \
        printLogf(ELL_ERROR, "OpenGL ES function %s not found", "gl" #name);                            \
        complete = false;                                                                                \
    }
        QUARRA_GL_CORE_FUNCTIONS(QUARRA_GL_LOAD_CORE)
#undef QUARRA_GL_LOAD_CORE
#define QUARRA_GL_LOAD_EXTENSION(name, NAME) \
    if (!gl.gl##name) gl.gl##name = reinterpret_cast<PFNGL##NAME##PROC>(eglGetProcAddress("gl" #name));
        QUARRA_GL_EXTENSION_FUNCTIONS(QUARRA_GL_LOAD_EXTENSION)
#undef QUARRA_GL_LOAD_EXTENSION
    });
    return complete;
}

} // namespace quarra
