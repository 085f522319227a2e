#pragma once
#include "quarra/video/ITexture.h"

#include <cstdint>

namespace quarra {

class CCommonGLDriverBase;

// The GL target of a texture type: GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP and so on; the shadow
// types use their plain counterparts and projection textures are 2D. 0 for none.
uint32_t getGLTextureTarget(uint32_t type);
// The GL value of a filter (0 to 5) and of a wrap mode (0 to 4).
uint32_t getGLTextureFilter(uint32_t filter);
uint32_t getGLTextureWrap(uint32_t wrap);

// The texture level of the GL drivers: the GL texture name and the client-side mapping.
class CTexture : public ITexture {
public:
    CTexture(const char* name, CCommonGLDriverBase* driver, const STextureDesc& desc);

    uint32_t getGLName() const { return GLName; }
    CCommonGLDriverBase* getGLDriver() const { return GLDriver; }

    // The GL side keeps no copy the engine could map: mapping goes through the client copy,
    // made here (and marked for upload) when the texture has none.
    void* mapImpl(uint32_t access, uint32_t face, uint32_t level) override;
    void unmapImpl() override {}
    void* getMappedDataImpl() override { return nullptr; }

protected:
    CCommonGLDriverBase* GLDriver;
    uint32_t GLName = 0;
};

// The texture the GL driver makes. GL objects are made and filled on the frame thread, or on a
// loader thread that has a shared context current (which unbinds and finishes after each bind
// and leaves the frame thread's unit cache alone); a thread without a context posts the bind to
// the frame thread.
class CGLTexture : public CTexture {
public:
    using CTexture::CTexture;
    ~CGLTexture() override;

    // Creates the GL texture, sends the dirty sampler state and uploads the dirty levels. Flag
    // 0x1 drops the client copy after a successful upload; flag 0x2 makes a thread without a
    // context wait for the frame thread, at most `timeout` milliseconds (0: no limit). True when
    // an upload was made and succeeded.
    bool bindImpl(uint32_t flags, uint32_t timeout) override;
    // Deletes the GL texture (on the frame thread when it may still be current on a unit there)
    // and marks every level for upload again.
    bool releaseGLTexture(uint32_t flags, uint32_t unit) override;
    void generateMipmaps() override;

    // For the driver, with the texture bound on the active unit: sends the dirty sampler fields
    // and clears the sampler-dirty bits; uploads the dirty levels (true when the upload went
    // through without a GL error).
    void flushSamplerState();
    bool upload(bool firstTime);

private:
    // Makes the texture current for GL work on this thread: the driver's scratch unit on the
    // frame thread, a plain bind elsewhere. True when the caller must unbind and finish.
    bool bindForWork();
    // generateMipmaps for a texture already bound on the calling thread.
    void generateBoundMipmaps();
};

} // namespace quarra
