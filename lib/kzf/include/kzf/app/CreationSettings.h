#pragma once
#include <cstdint>

namespace kzf {

class GraphicsContext;

// The view and context creation record: the application fills it, the platform shell
// completes it (drawable size, content scale, driver type) and the views read it. Fields
// marked "carried" are stored and copied for the application; the framework does not read
// them.
struct CreationSettings {
    static constexpr int32_t kUnset = 0x12345678;

    int32_t windowPosX = kUnset;
    int32_t windowPosY = kUnset;
    int32_t windowWidth = kUnset;    // drawable size in pixels, written by the view set-up
    int32_t windowHeight = kUnset;
    bool createWindow = false;       // carried
    bool waitVSync = false;          // carried
    bool useInterlace = false;       // carried
    bool useStencilbuffer = false;   // asks for an 8-bit stencil buffer
    bool isFullScreen = false;       // carried
    bool hiddenWindow = false;       // carried
    // Frame driver: 1 display link, 2 repeating timer, 3 update thread, 4 event pump.
    int32_t updateMode = 1;
    bool enableStereoDisplay = true;        // carried
    const char* deviceName = nullptr;       // carried
    float screenScale = 1.0f;               // content scale, written by the view set-up
    // Renderer bits: bit 0 OpenGL ES 1, bit 1 OpenGL ES 2; also handed to the debugger.
    int32_t driverType = 4;
    uint8_t pixelSize = 16;                 // carried
    uint8_t zBufferSize = 16;               // depth bits requested
    int32_t antiAliasSetting = 0;           // 0 off, 1 two samples, 2 and 3 four samples
    int32_t bufferingMode = 0;              // carried
    bool swapBuffersOnPresent = false;      // carried
    int32_t extraContexts = 0;              // shared contexts to create; at most 1 is used
    int32_t defaultOrientation = 0;         // carried
    int32_t supportedOrientations = 0;      // orientation bits; 0 means 12 (both landscapes)
    char appName[64] = "appname";
    char params[8][64] = {};                // carried
    uint32_t numParams = 0;                 // carried
};

// Nine words the application sets and the shell receives unchanged, and the slot where the
// shell puts the shared graphics context it created.
struct AppViewInfo {
    uint32_t words[9] = {};
    GraphicsContext* sharedContext = nullptr;
};

// Orientation bits.
enum Orientation : int32_t {
    kPortrait = 1,
    kPortraitUpsideDown = 2,
    kLandscapeHomeRight = 4,
    kLandscapeHomeLeft = 8,
};

struct ScreenInfo {
    bool multitaskingSupported = false;
    float contentScale = 1.0f;
    int32_t width = 0;    // drawable size in pixels
    int32_t height = 0;
};

} // namespace kzf
