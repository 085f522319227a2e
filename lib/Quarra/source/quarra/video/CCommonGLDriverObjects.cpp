// Texture, render-target and render-buffer creation of the GL drivers.
#include "quarra/video/CCommonGLDriver.h"

#include "quarra/core/Log.h"
#include "quarra/video/CGLRenderTarget.h"
#include "quarra/video/CGLTexture.h"

#include "kzf/app/App.h"

#include <cstdio>

namespace quarra {

using namespace video;

RefPtr<ITexture> CCommonGLDriver::createTextureImpl(const char* name, const STextureDesc& desc) {
    // The check gets a local copy and the texture is made from that copy, so the caller's desc
    // stays as it was passed.
    STextureDesc checked = desc;
    if (!checkGLTextureDesc(name, checked, PixelFormats, Capabilities.LimitedNPOT)) return nullptr;
    return RefPtr<ITexture>(new CGLTexture(name, this, checked));
}

bool CCommonGLDriver::reinitTexture(ITexture* texture, const STextureDesc& desc) {
    // A null texture or a refused description returns false before anything is released, so the
    // texture keeps its present storage and settings.
    if (!texture) return false;
    STextureDesc checked = desc;
    if (!checkGLTextureDesc(texture->getName().c_str(), checked, PixelFormats, Capabilities.LimitedNPOT)) return false;
    // The GL texture has the old description's size and format.
    if (texture->isBound()) texture->releaseGLTexture(0, 0);
    texture->reset(checked);
    return true;
}

RefPtr<IRenderTarget> CCommonGLDriver::createScreenRenderTarget(uint32_t width, uint32_t height,
                                                                uint32_t framebufferName) {
    uint32_t name = 0;
    // Without framebuffer support the name stays 0, GL's default framebuffer, even if the caller
    // passed another one. With it, a nonzero framebufferName wins and the app's framebuffer 0 is
    // asked for only as a fallback.
    if (queryFeature(EVDF_FRAMEBUFFER_TEXTURES)) {
        name = framebufferName;
        if (name == 0) {
            kzf::App* app = kzf::App::GetInstance();
            const int screen = app ? app->GetFrameBuffer(0) : 0;
            // The sign is tested before the cast: -1 would otherwise become 4294967295 and be
            // taken for a framebuffer name.
            name = screen > 0 ? uint32_t(screen) : 0;
        }
    }
    return RefPtr<IRenderTarget>(new CScreenRenderTarget(this, int32_t(width), int32_t(height), name));
}

RefPtr<IRenderTarget> CCommonGLDriver::createRenderTarget(int32_t sampleLevel) {
    return RefPtr<IRenderTarget>(new CFrameBufferRenderTarget(this, sampleLevel));
}

RefPtr<IRenderTarget> CCommonGLDriver::createTextureRenderTarget(ITexture* texture, uint32_t mipLevel,
                                                                 int32_t sampleLevel) {
    if (!texture) return nullptr;
    const EPixelFormat format = texture->getPixelFormat();
    const EPixelFormat substitute = PixelFormats.getRenderTargetFormat(format);
    // The texture already exists in its own format, so a substitute can only be suggested in the
    // log. createRenderBuffer, which makes new storage, goes on with the substitute instead.
    if (substitute != format) {
        char hint[128];
        std::snprintf(hint, sizeof hint, "%s (%s is suggested instead)", getPixelFormatDisplayName(format),
                      getPixelFormatDisplayName(substitute));
        printLogWithHint("Texture has an unsupported render target pixel format", hint, ELL_ERROR);
        return nullptr;
    }
    RefPtr<CFrameBufferRenderTarget> target(new CFrameBufferRenderTarget(this, sampleLevel));
    target->attachTexture(EAK_COLOR, texture, 0, mipLevel);
    return RefPtr<IRenderTarget>(target);
}

RefPtr<IRenderBuffer> CCommonGLDriver::createRenderBuffer(uint32_t width, uint32_t height, EPixelFormat format) {
    if (!queryFeature(EVDF_FRAMEBUFFER_TEXTURES)) return nullptr;
    const EPixelFormat substitute = PixelFormats.getRenderTargetFormat(format);
    // Unknown must be ruled out before the mismatch test below, which only logs and would let
    // EPF_UNKNOWN through to the new buffer.
    if (substitute == EPF_UNKNOWN) {
        printLogWithHint("Render buffer format not supported", getPixelFormatDisplayName(format), ELL_ERROR);
        return nullptr;
    }
    if (substitute != format) {
        char hint[128];
        std::snprintf(hint, sizeof hint, "using %s instead of %s", getPixelFormatDisplayName(substitute),
                      getPixelFormatDisplayName(format));
        printLogWithHint("Render buffer format not supported", hint, ELL_ERROR);
    }
    // The buffer gets the substitute, so its format can differ from the one asked for; code that
    // depends on the format must not assume the requested one.
    return RefPtr<IRenderBuffer>(new CGLRenderBuffer(this, width, height, substitute));
}

} // namespace quarra
