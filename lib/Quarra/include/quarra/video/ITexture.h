#pragma once
// STAND-IN: the least of the texture base that the engine core's texture texts and the video
// driver need: a counted object made by a driver from a name and a validated description, with
// its index in the texture manager, its dirty bits and the six operations a driver implements.
// The texture base replaces this file and its source.
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/video/STextureDesc.h"

#include <cstdint>

namespace quarra {

class IVideoDriver;

class ITexture : public IRefCounted {
public:
    // Only drivers construct textures, after their driver validated the description.
    ITexture(const char* name, IVideoDriver* driver, const STextureDesc& desc);

    const EngineString& getName() const { return Name; }
    IVideoDriver* getDriver() const { return Driver; }
    // The texture's index in its manager's table; 0xFFFF while unregistered.
    uint16_t getId() const { return Id; }
    void setId(uint16_t id) { Id = id; }

    // HasMipmaps reads as MipCount > 1.
    void getDescription(STextureDesc& out) const;
    uint32_t getType() const { return Desc.Type; }
    uint32_t getWidth() const { return Desc.Width; }
    uint32_t getHeight() const { return Desc.Height; }
    uint8_t getMipCount() const { return MipCount; }
    // Re-initialises from a new description, keeping the index.
    void reset(const STextureDesc& desc);

    // 0x0002 levels await upload, 0x0004 cleared with the client data; a new texture has
    // everything to send (0x3FFA).
    uint16_t getDirtyBits() const { return DirtyBits; }

    // The driver's side, in this order: upload, release the driver's copy, map and unmap
    // through the driver, the driver's mapping, mip generation.
    virtual int32_t bindImpl(uint32_t flags, uint32_t unit) = 0;
    virtual int32_t releaseGLTexture(uint32_t flags, uint32_t unit) = 0;
    virtual void* mapImpl(uint32_t access, uint32_t face, uint32_t level) = 0;
    virtual void unmapImpl() = 0;
    virtual void* getMappedDataImpl() = 0;
    virtual void generateMipmaps() = 0;

protected:
    uint16_t DirtyBits = 0x3FFA;

private:
    void init(const STextureDesc& desc);

    EngineString Name;
    IVideoDriver* Driver;
    STextureDesc Desc;
    uint8_t MipCount = 1;
    uint16_t Id = 0xFFFF;
};

} // namespace quarra
