/*
 * Supplies a video driver that renders nothing, so code written against IVideoDriver can run
 * without a graphics API. The texture and render target classes answer each bind or map with an
 * empty result, while transforms, buffers, viewports and frame statistics are still kept. The
 * constructor pushes one render target as the bottom of the stack, and getScissor later reads its
 * viewport from there.
 */
#include "quarra/video/CNullDriver.h"

#include "quarra/IDevice.h"
#include "quarra/core/Log.h"
#include "quarra/core/Timer.h"
#include "quarra/video/CNullShaderManager.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/detail/CUnbindableBuffer_impl.h"

#include <algorithm>
#include <cstdint>

namespace quarra {

namespace {

class CNullTexture : public ITexture {
public:
    using ITexture::ITexture;

    // Reports failure, yet clears bits 1 and 2 of DirtyBits: 0x0007 becomes 0x0001, so that work
    // does not stay pending on a texture which can never do it.
    bool bindImpl(uint32_t, uint32_t) override {
        DirtyBits &= uint16_t(~0x0006u);
        return false;
    }
    bool releaseGLTexture(uint32_t, uint32_t) override { return false; }
    // Callers have to expect null here, as there is no storage to write to.
    void* mapImpl(uint32_t, uint32_t, uint32_t) override { return nullptr; }
    void unmapImpl() override {}
    void* getMappedDataImpl() override { return nullptr; }
    void generateMipmaps() override {}
};

class CNullRenderTarget : public IRenderTarget {
public:
    using IRenderTarget::IRenderTarget;

    void bind() override {}
    void unbind() override {}
    void setOrientation(uint32_t) override {}
};

} // namespace

CNullDriver::CNullDriver(IDevice* device) : CNullDriver(device, nullptr, nullptr, nullptr, nullptr) {}

CNullDriver::CNullDriver(IDevice* device, CMaterialRendererManager* materialRendererManager,
                         CTextureManager* textureManager, CLookUpTableManager* lutManager,
                         CGlobalMaterialParameterManager* globalParameters)
    : IVideoDriver(device, new CNullShaderManager(), materialRendererManager, textureManager, lutManager,
                   globalParameters, nullptr) {
    for (matrix4& m : Transforms) m.makeIdentity();
    Name = "NullDriver";
    Description = "Not available on this driver.";
    printLog("    Driver : Null", ELL_INFORMATION);
    printLog("    Renderer : NullDriver", ELL_INFORMATION);

    uint32_t width = 0;
    uint32_t height = 0;
    // Without a device the target is 0 by 0.
    if (device) {
        width = device->getCreationParameters().windowSize.Width;
        height = device->getCreationParameters().windowSize.Height;
    }
    // Sizes are unsigned but the target takes signed ones, so 0x80000000 is cut to 0x7FFFFFFF
    // instead of turning negative.
    pushRenderTarget(RefPtr<IRenderTarget>(
        new CNullRenderTarget(this, int32_t(std::min<uint32_t>(width, INT32_MAX)),
                              int32_t(std::min<uint32_t>(height, INT32_MAX)), 0)));
    // The two zeros stand where the GL ES 2 driver passes its stencil bits and its texture unit
    // count.
    initGlobalParameters(1, 1, 0, 0);
}

CNullDriver::~CNullDriver() {
    releaseDrawResources();
}

bool CNullDriver::endScene() {
    FrameRate.registerFrame(Timer::getTime(), PrimitivesDrawn, DrawCalls3D, DrawCalls2D, TextureBindings);
    return true;
}

void CNullDriver::setTransform(uint32_t state, const matrix4& matrix) {
    // States out of range are ignored here and read back as the identity in getTransform.
    if (state < ETS_COUNT) Transforms[state] = matrix;
}

const matrix4& CNullDriver::getTransform(uint32_t state) const {
    return state < ETS_COUNT ? Transforms[state] : IdentityMatrix;
}

RefPtr<IBuffer> CNullDriver::createBuffer(uint8_t type, uint8_t usage, uint32_t size, void* data, bool ownsData) {
    return RefPtr<IBuffer>(new CUnbindableBuffer(type, usage, size, data, ownsData));
}

rect CNullDriver::getScissor() const {
    const IRenderTarget* target = getCurrentRenderTarget();
    return target ? target->getViewport() : rect();
}

RefPtr<ITexture> CNullDriver::createTextureImpl(const char* name, const STextureDesc& desc) {
    return RefPtr<ITexture>(new CNullTexture(name, this, desc));
}

bool CNullDriver::reinitTexture(ITexture* texture, const STextureDesc& desc) {
    // Null is the one failure; otherwise the same object takes the new description, so its holders
    // keep their pointer.
    if (!texture) return false;
    texture->reset(desc);
    return true;
}

RefPtr<IVideoDriver> createNullDriver(IDevice* device) {
    return RefPtr<IVideoDriver>(new CNullDriver(device));
}

} // namespace quarra
