#include "quarra/video/COpenGLES2Driver.h"

#include "quarra/IDevice.h"
#include "quarra/core/Log.h"
#include "quarra/debugger/CDebugger.h"
#include "quarra/video/detail/GLFunctions.h"

#include "kzf/app/App.h"
#include "kzf/app/CreationSettings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quarra {

namespace {

const char* glText(GLenum name) {
    return reinterpret_cast<const char*>(gl.glGetString(name));
}

// Old PowerVR MBX drivers (build numbers up to 48 in the version's parentheses) update part of
// a compressed level only by sending the whole image.
bool needsFullCompressedUpdate(const char* renderer, const char* version) {
    if (!renderer || !version || std::strncmp(renderer, "PowerVR MBX", 11) != 0) return false;
    const char* open = std::strchr(version, '(');
    if (!open || !(open[1] >= '0' && open[1] <= '9')) return false;
    return std::strtoul(open + 1, nullptr, 10) <= 48;
}

// Mesa's llvmpipe (22.3 at least) filters anisotropically with a loop over the pixel's footprint
// that, for some footprints, does not end: the program's run beside the parked car drew one frame
// for ever, a rasteriser thread spinning in the fragment code of the car's body texture while the
// frame's present waited on it and the program's end on the frame. Its textures are filtered
// without anisotropy (trilinear still).
bool anisotropyCanHang(const char* renderer) {
    return renderer && std::strncmp(renderer, "llvmpipe", 8) == 0;
}

} // namespace

COpenGLES2Driver::COpenGLES2Driver(IDevice* device) : CProgrammableGLDriver(device) {}

COpenGLES2Driver::~COpenGLES2Driver() = default;

void COpenGLES2Driver::setViewInfo(const kzf::AppViewInfo& info) {
    std::copy(info.words + 2, info.words + 6, ViewInfoWords);
}

bool COpenGLES2Driver::initDriver(uint32_t screenWidth, uint32_t screenHeight) {
    // 1. The version, from the first digit of GL_VERSION on.
    const char* version = glText(GL_VERSION);
    GLVersion = parseGLVersion(version);

    // 2. The shading language.
    if (!ShaderHandler.init(nullptr, GLVersion)) return false;

    // 3.
    if (GLVersion > 100)
        printLog("    OpenGL|ES driver version is 1.1 or better.", ELL_INFORMATION);
    else
        printLog("    Warning: OpenGL|ES driver version is not 1.1 or better.", ELL_INFORMATION);

    // 4. Extensions.
    Extensions.clear();
    loadGLExtensions(glText(GL_EXTENSIONS), Extensions);

    // 5, 6. Limits.
    SGLCapabilities& caps = Capabilities;
    if (Extensions.hasExtension("GL_EXT_texture_filter_anisotropic")) {
        GLfloat anisotropy = 1.0f;
        gl.glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        caps.MaxAnisotropy = anisotropy;
        if (anisotropyCanHang(glText(GL_RENDERER))) {
            caps.MaxAnisotropy = 1.0f;
            printLog("    Anisotropic filtering off: this renderer's can draw a frame for ever", ELL_INFORMATION);
        }
    }
    GLint units = 0, textureSize = 0, stencilBits = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSize);
    gl.glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    TextureUnitCount = uint32_t(std::clamp(units, 0, 8));
    MaxTextureUnits = TextureUnitCount;
    MaxTextureSize[0] = MaxTextureSize[1] = uint32_t(std::max(textureSize, 0));

    // 7. Features.
    for (uint32_t feature : {0u, 2u, 4u, 5u, 6u, 8u, 12u, 18u, 19u, 25u, 26u, 28u, 31u}) addFeature(feature);
    if (TextureUnitCount >= 2) addFeature(1);
    if (Extensions.hasExtension("GL_OES_texture_npot")) addFeature(EVDF_NPOT_REPEAT);
    if (Extensions.hasExtension("GL_EXT_texture3D") || Extensions.hasExtension("GL_OES_texture_3D")) addFeature(11);
    if (Extensions.hasExtension("GL_ARB_texture_rectangle") || Extensions.hasExtension("GL_NV_texture_rectangle"))
        addFeature(EVDF_TEXTURE_RECTANGLE);
    if (Extensions.hasExtension("GL_EXT_texture_filter_anisotropic")) addFeature(24);

    // 8. Sampling: coverage here, multisampled render buffers with the pixel formats.
    if (Extensions.hasExtension("GL_NV_coverage_sample")) {
        GLint buffers = 0, samples = 0;
        gl.glGetIntegerv(GL_COVERAGE_BUFFERS_NV, &buffers);
        gl.glGetIntegerv(GL_COVERAGE_SAMPLES_NV, &samples);
        if (buffers * samples >= 1)
            caps.SamplingCaps |= 1u;
        else
            caps.SamplingCaps &= ~1u;
    }

    // 9. Pixel formats.
    initPixelFormats(Extensions);

    // 10. Names.
    printLog("Driver informations:", ELL_INFORMATION);
    Name = makeGLDriverName(version);
    printLogf(ELL_INFORMATION, "    Driver : %s", Name.c_str());
    const char* renderer = glText(GL_RENDERER);
    const char* vendor = glText(GL_VENDOR);
    if (renderer && vendor) {
        printLogf(ELL_INFORMATION, "    Renderer : %s", renderer);
        printLogf(ELL_INFORMATION, "    Vendor  %s", vendor);
        Description = vendor;
    }

    // 11.
    if (needsFullCompressedUpdate(renderer, version)) caps.CompressedUpdateNeedsFullImage = true;

    // 12. Global parameters.
    initGlobalParameters(uint16_t(MaxDynamicLights), uint16_t(std::min<uint32_t>(MaxDynamicLights, 8)),
                         uint8_t(std::clamp(stencilBits, 0, 255)),
                         uint16_t(queryFeature(EVDF_FRAMEBUFFER_TEXTURES) ? TextureUnitCount : 0));

    // 13. The view's frame buffer of screen 0 becomes the bottom of the target stack.
    RefPtr<IRenderTarget> screen = createScreenRenderTarget(screenWidth, screenHeight, 0);
    if (screen) pushRenderTarget(screen);

    // 14.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    ShaderHandler.initShaderManager(ShaderManager);
    GLint attributes = 0;
    gl.glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    MaxVertexAttribs = attributes;

    // 15.
    Mode2D = false;
    restoreShadowState();
    clearBuffers(1);
    createDrawResources();
    return true;
}

bool COpenGLES2Driver::presentAndClear(uint32_t clearFlags) {
    CDebugger* debugger = CDebugger::getInstance();
    if (debugger) debugger->beginEvent(CDebugger::EEK_PRESENT);
    if (!getDebugRenderSettings()->skipPresent)
        if (kzf::App* app = kzf::App::GetInstance()) app->CallDisplay(0);
    if (clearFlags) clearBuffers(clearFlags);
    if (debugger) debugger->endEvent();
    return true;
}

RefPtr<COpenGLES2Driver> createOpenGLES2Driver(IDevice* device) {
    RefPtr<COpenGLES2Driver> driver(new COpenGLES2Driver(device));
    kzf::App* app = kzf::App::GetInstance();
    if (app) driver->setViewInfo(app->GetViewInfo());
    uint32_t width = 0, height = 0;
    if (device) {
        width = device->getCreationParameters().windowSize.Width;
        height = device->getCreationParameters().windowSize.Height;
    }
    if (!driver->initDriver(width, height)) return nullptr;
    return driver;
}

} // namespace quarra
