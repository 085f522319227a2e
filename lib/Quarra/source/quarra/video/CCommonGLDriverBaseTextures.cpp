// The texture units, pixel formats and render-buffer list of the GL drivers.
#include "quarra/video/CCommonGLDriverBase.h"

#include "quarra/video/CGLTexture.h"
#include "quarra/video/CTextureMemoryPolicy.h"
#include "quarra/video/detail/GLFunctions.h"

#include <algorithm>

namespace quarra {

namespace {

// Bits 3 to 13 of a texture's dirty mask. When any of them is set, bindTextureToUnit calls
// flushSamplerState.
constexpr uint16_t kSamplerDirty = 0x3FF8;

} // namespace

uint32_t CCommonGLDriverBase::getTextureUnitCount() const {
    // Stays between 1 and the size of the UnitTextures rows, so a reported count of 0 still gives
    // one unit.
    return std::clamp<uint32_t>(MaxTextureUnits, 1, kTextureUnitCount);
}

// Returns false only for a unit or type out of range. A null texture or a failed creation clears
// the cache entry and still returns true.
bool CCommonGLDriverBase::bindTextureToUnit(uint32_t unit, ITexture* texture, uint32_t type) {
    if (unit >= getTextureUnitCount() || type >= kTextureTypeCount) return false;
    std::atomic<ITexture*>& cached = UnitTextures[type][unit];
    if (!texture) {
        // No GL call is made: the old texture stays bound in GL, but the next bind on this unit is
        // no longer skipped.
        cached.store(nullptr, std::memory_order_relaxed);
        return true;
    }
    auto touch = [&] {
        texture->setLastBoundFrame(FrameNumber);
        if (CTextureMemoryPolicy* policy = texture->getMemoryPolicy()) policy->touch(texture);
    };
    // The cast is unchecked, so callers must pass textures that really are CGLTexture objects.
    auto* glTexture = static_cast<CGLTexture*>(texture);
    if (cached.load(std::memory_order_relaxed) == texture && texture->isBound()) {
        touch();
        if (!(texture->getDirtyBits() & (ETD_UPLOAD | kSamplerDirty))) return true;
        // Sampler and upload calls act on the active unit's texture, so the unit must be selected
        // even when no bind is needed.
        setActiveTextureUnit(unit);
    } else {
        touch();
        ++TextureBindings;
        if (!texture->isBound()) {
            // Made and filled on the scratch unit; a failed creation leaves no GL texture to
            // make current.
            texture->bind(ETBF_DRIVER | ETBF_RELEASE_SOURCE, 0);
            if (!texture->isBound()) {
                cached.store(nullptr, std::memory_order_relaxed);
                return true;
            }
        }
        // Creation may have left another unit active, and bindTexture returns before selecting one
        // when its entry already matches.
        setActiveTextureUnit(unit);
        bindTexture(unit, type, texture, getGLTextureTarget(type), glTexture->getGLName());
    }
    if (texture->getDirtyBits() & kSamplerDirty) glTexture->flushSamplerState();
    if (texture->getDirtyBits() & ETD_UPLOAD) glTexture->upload(false);
    return true;
}

void CCommonGLDriverBase::initPixelFormats(const IGLExtensionQuery& extensions) {
    PixelFormats.fill(extensions);
    // An OpenGL ES 3 context pairs the sized half-float formats with the core type; the
    // extension's type is refused there.
    if (getGLESMajorVersion() >= 3) {
        for (video::EPixelFormat format : {video::EPF_RGB16F, video::EPF_RGBA16F}) {
            SGLPixelFormat& row = PixelFormats.at(format);
            // Rows that hold another type are left as they were filled.
            if (row.Type == GL_HALF_FLOAT_OES) row.Type = 0x140B; // GL_HALF_FLOAT
        }
    }
    Capabilities.TextureMaxLevel = extensions.hasExtension("GL_APPLE_texture_max_level");
    Capabilities.LimitedNPOT = extensions.hasExtension("GL_APPLE_texture_2D_limited_npot");
    // Multisampled render buffers: the extension, or the GL layer's backing of it.
    Capabilities.SamplingCaps &= ~2u;
    Capabilities.MaxSamples = 0;
    if (extensions.hasExtension("GL_APPLE_framebuffer_multisample") ||
        getGLFramebufferMultisampleBacking() != EGEB_NONE) {
        // Stays 0 if the query fails, which leaves multisampling off. A reported maximum of 1
        // counts as none too.
        GLint samples = 0;
        gl.glGetIntegerv(GL_MAX_SAMPLES_APPLE, &samples);
        if (samples >= 2) {
            Capabilities.SamplingCaps |= 2u;
            Capabilities.MaxSamples = samples;
        }
    }
}

uint32_t CCommonGLDriverBase::getSampleCount(int32_t sampleLevel) const {
    if (!(Capabilities.SamplingCaps & 2u)) return 0;
    uint32_t samples = 0;
    if (sampleLevel == 1) samples = 2;
    else if (sampleLevel == 2 || sampleLevel == 3) samples = 4;
    // Limits the request to what GL offers: level 3 asks for 4 samples but gets 2 when MaxSamples
    // is 2. The inner max keeps a negative value from turning into a huge unsigned one.
    return std::min<uint32_t>(samples, uint32_t(std::max(Capabilities.MaxSamples, 0)));
}

// Returns a copy taken under the lock, so callers can walk it without holding the lock. The
// pointers are plain ones and do not keep the buffers alive.
std::vector<CGLRenderBuffer*> CCommonGLDriverBase::getRenderBuffers() const {
    kzf::SpinLockGuard guard(RenderBuffersLock);
    return RenderBuffers;
}

void CCommonGLDriverBase::registerRenderBuffer(CGLRenderBuffer* buffer) {
    kzf::SpinLockGuard guard(RenderBuffersLock);
    RenderBuffers.push_back(buffer);
}

void CCommonGLDriverBase::unregisterRenderBuffer(CGLRenderBuffer* buffer) {
    kzf::SpinLockGuard guard(RenderBuffersLock);
    // Removes every entry equal to the pointer and does nothing if there is none.
    RenderBuffers.erase(std::remove(RenderBuffers.begin(), RenderBuffers.end(), buffer), RenderBuffers.end());
}

} // namespace quarra
