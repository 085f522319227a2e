#pragma once
// The engine's OpenGL ES 2 driver: start-up over the context the framework's view made
// current (GL version, shading-language check, extensions, capabilities, pixel formats, the
// driver's name, the global parameters and the screen target), the driver information, and the
// present of each frame.
#include "quarra/video/CProgrammableGLDriver.h"
#include "quarra/video/GLExtensions.h"

#include <cstdint>

namespace kzf {
struct AppViewInfo;
}

namespace quarra {

class IDevice;

class COpenGLES2Driver : public CProgrammableGLDriver {
public:
    explicit COpenGLES2Driver(IDevice* device);
    ~COpenGLES2Driver() override;

    uint32_t getDriverType() const override { return 8; }
    // Keeps the third to sixth words of the view information.
    void setViewInfo(const kzf::AppViewInfo& info) override;
    // Reads what the context offers and makes the driver ready to draw into a screen of that
    // size. False, with nothing usable, below OpenGL ES 2.0 or GLSL ES 1.0. Context thread.
    bool initDriver(uint32_t screenWidth, uint32_t screenHeight);
    // Presents screen 0 through the framework application (unless the debug settings skip
    // presenting), then clears with the flags when they are not 0.
    bool presentAndClear(uint32_t clearFlags) override;

    // What start-up read.
    uint32_t getGLVersion() const { return GLVersion; }
    const CGLExtensionSet& getExtensions() const { return Extensions; }
    uint32_t getTextureUnitCount() const { return TextureUnitCount; }
    int32_t getMaxVertexAttribs() const { return MaxVertexAttribs; }
    const uint32_t* getViewInfoWords() const { return ViewInfoWords; }

private:
    uint32_t GLVersion = 0;
    CGLExtensionSet Extensions;
    uint32_t TextureUnitCount = 0;
    int32_t MaxVertexAttribs = 0;
    uint32_t ViewInfoWords[4] = {};
};

// A driver over the current context, sized as the device's screen, with one reference for the
// caller; null (the driver destroyed) when start-up fails.
RefPtr<COpenGLES2Driver> createOpenGLES2Driver(IDevice* device);

} // namespace quarra
