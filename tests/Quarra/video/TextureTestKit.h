#pragma once
// Helpers of the texture tests: a null driver whose textures behave like GPU textures (a bind
// makes them bound, an unbind releases them) and record what the texture base asks of them.
#include "quarra/video/CNullDriver.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/ITexture.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace texturetest {

using namespace quarra;

struct TextureLog {
    struct Bind {
        uint32_t flags;
        const void* clientData;
    };
    std::vector<Bind> binds;
    std::vector<uint32_t> releases;
    std::vector<uint32_t> driverMaps;
    int unmaps = 0;
};

// Binds succeed unless failBinds is set; a bind with flag 0x1 releases the client copy as the
// GL texture does after a successful upload.
class RecordingTexture : public ITexture {
public:
    RecordingTexture(const char* name, IVideoDriver* driver, const STextureDesc& desc, std::atomic<int>* destroyed)
        : ITexture(name, driver, desc), destroyed_(destroyed) {}
    ~RecordingTexture() override {
        if (destroyed_) ++*destroyed_;
    }

    bool bindImpl(uint32_t flags, uint32_t) override {
        log.binds.push_back({flags, getClientData()});
        if (failBinds) return false;
        Flags |= ETF_BOUND;
        clearAllLevelsDirty();
        if ((flags & ETBF_RELEASE_CLIENT_DATA) && getClientData()) setClientData(nullptr, true, hasOnlyLevel0());
        return true;
    }
    bool releaseGLTexture(uint32_t flags, uint32_t) override {
        log.releases.push_back(flags);
        Flags = uint8_t(Flags & ~ETF_BOUND);
        markAllLevelsDirty(false);
        return true;
    }
    // Levels of up to 64 bytes map to driverPixels, larger ones to a buffer of their size.
    void* mapImpl(uint32_t access, uint32_t, uint32_t level) override {
        log.driverMaps.push_back(access);
        const uint32_t bytes = getLevelOffset(level + 1) - getLevelOffset(level);
        if (bytes <= sizeof driverPixels) return mapped_ = driverPixels;
        driverLevel.assign(bytes, 0);
        return mapped_ = driverLevel.data();
    }
    void unmapImpl() override { ++log.unmaps; }
    void* getMappedDataImpl() override { return mapped_; }
    void generateMipmaps() override {}

    // Marks the texture bound without a driver call, as a texture already on the GPU.
    void markBound() { Flags |= ETF_BOUND; }

    TextureLog log;
    bool failBinds = false;
    uint8_t driverPixels[64] = {};
    std::vector<uint8_t> driverLevel;

private:
    std::atomic<int>* destroyed_;
    void* mapped_ = driverPixels;
};

// A null driver making recording textures; NPOT and non-square sizes and cube maps allowed.
class TextureDriver : public CNullDriver {
public:
    explicit TextureDriver(IDevice* device = nullptr) : CNullDriver(device) {
        addFeature(EVDF_NON_SQUARE_TEXTURES);
        addFeature(EVDF_NPOT_TEXTURES);
        addFeature(uint32_t(EVDF_TEXTURE_TYPE) + ETT_CUBE_MAP);
        addFeature(uint32_t(EVDF_TEXTURE_TYPE) + ETT_3D);
        addFeature(EVDF_MIPMAP_GENERATION);
        addFeature(EVDF_COMPRESSED_MIPMAP_GENERATION);
    }

    RefPtr<ITexture> createTextureImpl(const char* name, const STextureDesc& desc) override {
        return RefPtr<ITexture>(new RecordingTexture(name, this, desc, &destroyed));
    }

    std::atomic<int> destroyed{0};
};

inline RecordingTexture* recording(ITexture* texture) {
    return static_cast<RecordingTexture*>(texture);
}

inline STextureDesc desc2D(uint32_t w, uint32_t h, video::EPixelFormat format = video::EPF_A8R8G8B8,
                           bool mipmaps = false) {
    STextureDesc d;
    d.Width = w;
    d.Height = h;
    d.PixelFormat = format;
    d.HasMipmaps = mipmaps;
    return d;
}

} // namespace texturetest
