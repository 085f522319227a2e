#pragma once
// Helpers of the GLSL shader tests: the project's small GLSL ES stages, a device whose file
// system serves a temporary folder, and a GLSL shader manager over that device's driver, on the
// process's one headless OpenGL ES context (current on the test's main thread, which is the
// context thread).
#include "quarra/CKzfDevice.h"
#include "quarra/io/IFileSystem.h"
#include "quarra/video/CGLSLShaderManager.h"
#include "quarra/video/IVideoDriver.h"

#include "../device/DeviceTestKit.h"
#include "GLTestContext.h"
#include "TestSupport.h"

#include <memory>
#include <string>

namespace glsltest {

using namespace quarra;

// A skinned vertex stage: every uniform is used, the bone array through a dynamic index so
// that all of its elements stay active. Wobble is an input the engine has no name for.
inline const char* const kSkinVertex = R"(attribute vec4 Position;
attribute vec2 TexCoord0;
attribute vec4 SkinIndices;
attribute float Wobble;
uniform mat4 WorldViewProjectionMatrix;
uniform vec4 Bones[30];
uniform float x[1];
varying vec2 uv;
void main() {
    uv = TexCoord0;
    gl_Position = WorldViewProjectionMatrix * Position + Bones[int(SkinIndices.x)] + vec4(x[0] + Wobble);
}
)";

// A fragment stage with a sampler whose name means nothing and an array of lights. It states
// its own precision, so it builds without a configuration.
inline const char* const kLitFragment = R"(precision mediump float;
varying vec2 uv;
uniform sampler2D Mystery;
struct SLight { vec3 Position; };
uniform SLight Light[2];
uniform vec4 Tint;
void main() {
    gl_FragColor = texture2D(Mystery, uv) * Tint + vec4(Light[1].Position + Light[0].Position, 1.0);
}
)";

// The same stage without Tint.
inline const char* const kLitFragmentWithoutTint = R"(precision mediump float;
varying vec2 uv;
uniform sampler2D Mystery;
struct SLight { vec3 Position; };
uniform SLight Light[2];
void main() {
    gl_FragColor = texture2D(Mystery, uv) + vec4(Light[1].Position + Light[0].Position, 1.0);
}
)";

// A plain pair: position and colour.
inline const char* const kPlainVertex = R"(attribute vec4 Position;
uniform mat4 WorldViewProjectionMatrix;
void main() {
    gl_Position = WorldViewProjectionMatrix * Position;
}
)";
inline const char* const kPlainFragment = R"(precision mediump float;
uniform vec4 Tint;
void main() {
    gl_FragColor = Tint;
}
)";

// A fragment stage that changes with a define.
inline const char* const kFogFragment = R"(precision mediump float;
uniform vec4 Tint;
void main() {
#ifdef FOG
    gl_FragColor = Tint * 0.5;
#else
    gl_FragColor = Tint;
#endif
}
)";

// A fragment stage that relies on the configuration for its precision.
inline const char* const kConfiguredFragment = R"(uniform vec4 Tint;
void main() {
#ifdef FOG
    gl_FragColor = Tint * 0.5;
#else
    gl_FragColor = Tint;
#endif
}
)";

// Reads a varying the vertex stages do not write: compiles, does not link.
inline const char* const kUnmatchedFragment = R"(precision mediump float;
varying vec3 missing;
void main() {
    gl_FragColor = vec4(missing, 1.0);
}
)";

// No attribute, no uniform.
inline const char* const kBareVertex = "void main() { gl_Position = vec4(0.0); }\n";
inline const char* const kBareFragment = "void main() { gl_FragColor = vec4(1.0); }\n";

// The process's context, current on this thread; null with the reason when there is none.
inline kztest::GLTestContext* context() {
    kztest::GLTestContext& gl = kztest::GLTestContext::get();
    if (!gl.ok()) return nullptr;
    gl.makeCurrent();
    return &gl;
}

// A null-driver device whose file system reads the temporary folder first, and a GLSL shader
// manager over its driver.
class Fixture {
public:
    Fixture() {
        app.GetCreationSettings().driverType = 0;
        device = createKzfDevice(&app);
        if (device) device->getFileSystem()->addFolderFileArchive(dir.path().c_str(), false, false);
        manager = std::make_unique<CGLSLShaderManager>();
        if (device) manager->init(driver(), false);
    }
    ~Fixture() {
        manager.reset();
        device = nullptr;
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    IVideoDriver* driver() const { return device ? device->getVideoDriver() : nullptr; }
    // Writes a file below the folder, making its folders.
    void write(const std::string& name, const std::string& text) const {
        const std::string path = dir.file(name);
        const size_t slash = path.rfind('/');
        kztest::run("mkdir -p " + kztest::shellQuote(path.substr(0, slash)));
        kztest::writeFile(path, text);
    }
    void remove(const std::string& name) const { std::remove(dir.file(name).c_str()); }

    kztest::TempDir dir;
    devicetest::TestApp app;
    RefPtr<CKzfDevice> device;
    std::unique_ptr<CGLSLShaderManager> manager;
};

} // namespace glsltest
