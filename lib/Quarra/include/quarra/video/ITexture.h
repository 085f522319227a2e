#pragma once
#include "quarra/core/EngineString.h"
#include "quarra/core/IRefCounted.h"
#include "quarra/video/EPixelFormat.h"
#include "quarra/video/EVideoTypes.h"
#include "quarra/video/STextureDesc.h"

#include "kzf/thread/SpinLock.h"

#include <atomic>
#include <cstdint>

namespace quarra {

class CAttributes;
class CTextureMemoryPolicy;
class IReadFile;
class IVideoDriver;

// Bits of ITexture's flags.
enum ETextureFlag : uint8_t {
    // The client data is owned (freed when replaced).
    ETF_OWNS_CLIENT_DATA = 0x01,
    // The client data holds level 0 only; the driver generates the other levels.
    ETF_HAS_ONLY_LEVEL0 = 0x02,
    ETF_RENDER_TARGET = 0x04,
    // The texture exists on the GPU (set and cleared by the driver).
    ETF_BOUND = 0x08,
    ETF_BIND_FAILED = 0x10,
    // The open mapping went through the driver.
    ETF_MAPPED_BY_DRIVER = 0x20,
    ETF_MAPPED_BASE_LEVEL = 0x40,
    // The data are final: the source file is no longer needed.
    ETF_COMPLETE = 0x80,
};

// Bits of ITexture's dirty word.
enum ETextureDirtyBit : uint16_t {
    ETD_TASK_PENDING = 0x0001,
    ETD_UPLOAD = 0x0002,
    ETD_GENERATED_MIPMAPS = 0x0004,
    ETD_MIN_FILTER = 0x0008,
    ETD_MAG_FILTER = 0x0010,
    ETD_WRAP_S = 0x0020,
    ETD_WRAP_T = 0x0040,
    ETD_WRAP_R = 0x0080,
    ETD_ANISOTROPY = 0x0100,
    ETD_LOD_BIAS = 0x0200,
    ETD_MIN_LOD = 0x0400,
    ETD_MAX_LOD = 0x0800,
    ETD_COMPARE = 0x1000,
    // What a new texture has to send to the driver.
    ETD_INITIAL = 0x3FFA,
};

// Access modes of ITexture::map.
enum ETextureAccess : uint32_t { ETA_READ = 1, ETA_WRITE = 4, ETA_READ_WRITE = 5 };

// Bits of the flags of ITexture::bind and unbind.
enum ETextureBindFlag : uint32_t {
    ETBF_RELEASE_CLIENT_DATA = 0x1,
    ETBF_DRIVER = 0x2,
    // Binding drops the source file and marks the texture complete; unbinding clears that mark.
    ETBF_RELEASE_SOURCE = 0x4,
    ETBF_NO_FORCED_UPLOAD = 0x8,
};

// The driver-independent base of every texture: its description, sampler state, an optional
// client-side copy of its pixels with a per-level needs-upload record, and the links that the
// texture manager and the memory budget keep on it. Drivers make textures (after validating
// the description) and implement the six driver operations.
//
// Releasing a reference follows one extra rule: when the count then stands at exactly 1 and
// the texture is registered, only the manager's table still holds it, so the texture removes
// itself from the manager (and is destroyed).
class ITexture : public IRefCounted {
public:
    ITexture(const char* name, IVideoDriver* driver, const STextureDesc& desc);
    ~ITexture() override;

    // The release rule above. Hides IRefCounted::drop for every counted reference to a texture.
    bool drop() const;
    // Forgets the texture's memory policy while the texture is still whole.
    void onLastRelease() override;

    // --- identity and description ---------------------------------------------------------
    const EngineString& getName() const { return Name; }
    IVideoDriver* getDriver() const { return Driver; }
    // The index in the manager's table; 0xFFFF while unregistered.
    uint16_t getId() const { return Id.load(std::memory_order_relaxed); }
    void setId(uint16_t id) { Id.store(id, std::memory_order_relaxed); }

    // HasMipmaps reads as MipCount > 1, DiscardOnLowMemory as false.
    void getDescription(STextureDesc& out) const;
    uint32_t getType() const { return State & 0x7u; }
    uint32_t getLayout() const { return State >> 3 & 0x3u; }
    uint32_t getUsage() const { return State >> 11 & 0x3u; }
    uint32_t getWidth() const { return Width; }
    uint32_t getHeight() const { return Height; }
    uint32_t getDepth() const { return DepthWord & 0x3FFFFFFFu; }
    uint32_t getMipCount() const { return MipCount; }
    // 6 for a cube map, 1 for every other type.
    uint32_t getFaceCount() const { return getType() == ETT_CUBE_MAP ? 6 : 1; }
    bool isPowerOfTwo() const;
    // Row pitch of a level; every level keeps the level-0 pitch with Linear Uniform Pitch.
    uint32_t getPitch(uint32_t level) const;
    // Byte offset of a level within one face (level MipCount gives the size of one face).
    uint32_t getLevelOffset(uint32_t level) const { return level <= MipCount ? LevelTable[level] : 0; }
    // Bytes of the client data of all faces.
    uint32_t getSize() const { return Size; }

    // Re-initialises from a new description, keeping the index and the editable sampler
    // state (each value applied again through its setter's rules).
    void reset(const STextureDesc& desc);

    // --- client data ----------------------------------------------------------------------
    // Installs (or, with null, drops) the client-side pixels; returns the new Size. A
    // texture that cannot have its mip levels generated from level-0-only data gives up its
    // mip chain.
    virtual uint32_t setClientData(void* data, bool ownsData, bool hasOnlyLevel0);
    void* getClientData() const { return ClientData; }
    void* getClientDataPointer(uint32_t face, uint32_t level) const;
    // Mark levels for upload; only when client data exists, or with force.
    void markAllLevelsDirty(bool force);
    void markLevelDirty(uint32_t face, uint32_t level, bool force);
    bool isLevelDirty(uint32_t face, uint32_t level) const;
    // For drivers: a level was uploaded / everything was uploaded.
    void clearLevelDirty(uint32_t face, uint32_t level);
    void clearAllLevelsDirty();

    // --- sampler state (setters are no-ops for unchanged values) ---------------------------
    uint32_t getMinFilter() const { return State >> 13 & 0x7u; }
    uint32_t getMagFilter() const { return State >> 16 & 0x7u; }
    // axis 0 = S, 1 = T, 2 = R.
    uint32_t getWrap(uint32_t axis) const { return axis < 3 ? (State >> (19 + 3 * axis) & 0x7u) : 0; }
    bool getCompareRToTexture() const { return (State >> 28 & 1u) != 0; }
    uint32_t getCompareFunc() const { return State >> 29; }
    float getAnisotropy() const { return Anisotropy; }
    float getLODBias() const { return LODBias; }
    float getMinLOD() const { return MinLOD; }
    float getMaxLOD() const { return MaxLOD; }

    // Mipmap filters apply only to textures with more than one level.
    void setMinFilter(uint32_t filter);
    void setMagFilter(uint32_t filter);
    // Repeat and Mirror need power-of-two sizes unless the driver repeats any size; Mirror
    // also needs mirrored repeat. A refusal is logged and changes nothing.
    bool setWrap(uint32_t axis, uint32_t mode);
    // Never below 1.
    void setAnisotropy(float anisotropy);
    void setLODBias(float bias);
    void setMinLOD(float lod);
    void setMaxLOD(float lod);
    void setCompareRToTexture(bool enable);
    // Stored without a dirty bit.
    void setCompareFunc(uint32_t func);
    // Anisotropy, LOD values, both filters, wrap S and T (not R), through the setters.
    void copySamplerState(const ITexture* from);

    // --- mapping --------------------------------------------------------------------------
    // The pixels of one level of one face, or null. A second map of the same face and level
    // nests (and needs its own unmap); any other face or level fails while a mapping is open.
    void* map(uint32_t access, uint32_t face, uint32_t level);
    void unmap();
    bool isMapped() const { return (MapCount & 0x1Fu) != 0; }

    // --- the GPU copy ---------------------------------------------------------------------
    // Uploads what awaits upload (nothing when bound with nothing pending); true when the
    // driver's bind succeeded or nothing was needed.
    bool bind(uint32_t flags, uint32_t unit);
    // Releases the driver's copy of a bound texture; true when the driver released it.
    bool unbind(uint32_t flags, uint32_t unit);

    // --- links ----------------------------------------------------------------------------
    // Accepted for channels 0 to 3 and a companion (or none) of the same texture type.
    bool setAlphaTexture(ITexture* companion, uint32_t channel);
    ITexture* getAlphaTexture() const { return AlphaTexture.get(); }
    // 0 to 3; 3 also without a companion.
    uint32_t getAlphaChannel() const { return DepthWord >> 30; }
    // The blend partner: a second texture of the same type and format family (both compressed
    // or both not, neither depth nor stencil) that shaders blend with this one, the lightmaps
    // of two times of day. The link is counted and may change on a loading thread while the
    // frame thread draws. A texture given itself, or null, has none (shaders then read the
    // texture itself). False, and nothing changes, for a partner of another type or family.
    bool setBlendPartner(ITexture* partner);
    RefPtr<ITexture> getBlendPartner() const;
    ITexture* getProxy() const { return Proxy.get(); }
    void setProxy(ITexture* proxy) { Proxy = proxy; }
    ITexture* getOverride() const { return Override.get(); }
    void setOverride(ITexture* texture) { Override = texture; }
    CTextureMemoryPolicy* getMemoryPolicy() const { return Policy; }
    void setMemoryPolicy(CTextureMemoryPolicy* policy) { Policy = policy; }
    const EngineString& getSourceFileName() const { return SourceFileName; }
    void setSourceFileName(const char* fileName) { SourceFileName = fileName ? fileName : ""; }
    // A counted reference: a loading task may release the file on its thread meanwhile.
    RefPtr<IReadFile> getSourceFile() const;
    void setSourceFile(IReadFile* file);
    uint32_t getLastBoundFrame() const { return LastBoundFrame; }
    void setLastBoundFrame(uint32_t frame) { LastBoundFrame = frame; }
    // The engine timer tick at which the memory budget last saw the texture in use.
    uint32_t getLastUseTick() const { return LastUseTick.load(std::memory_order_relaxed); }
    void setLastUseTick(uint32_t tick) { LastUseTick.store(tick, std::memory_order_relaxed); }

    // --- state bits -----------------------------------------------------------------------
    uint8_t getFlags() const { return Flags.load(); }
    bool isBound() const { return (Flags & ETF_BOUND) != 0; }
    bool isComplete() const { return (Flags & ETF_COMPLETE) != 0; }
    bool hasOnlyLevel0() const { return (Flags & ETF_HAS_ONLY_LEVEL0) != 0; }
    bool isRenderTarget() const { return (Flags & ETF_RENDER_TARGET) != 0; }
    // For the texture manager's loading: the data are final.
    void setComplete(bool complete);
    uint16_t getDirtyBits() const { return DirtyBits.load(); }
    void setDirtyBits(uint16_t bits) { DirtyBits.fetch_or(bits); }
    void clearDirtyBits(uint16_t bits) { DirtyBits.fetch_and(uint16_t(~bits)); }

    // --- memory ---------------------------------------------------------------------------
    // Size with client data (else 0), plus the proxy's.
    virtual uint32_t getClientMemorySize() const;
    // Level 0 of all faces, times 4/3 with mip levels, plus the proxy's estimate.
    virtual uint32_t getEstimatedMemorySize() const;
    virtual video::EPixelFormat getPixelFormat() const { return video::EPixelFormat(State >> 5 & 0x3Fu); }

    // Asks the manager of the driver to remove the texture.
    bool removeFromManager();

    // --- attributes -----------------------------------------------------------------------
    // Writes the state into the current group: read-only entries, then the editable
    // "Sampling State" group.
    void getAttributes(CAttributes* attributes) const;
    // Applies the entries of the current group's "Sampling State" group through the setters'
    // rules; the container's current group is left as it was.
    void setAttributes(CAttributes* attributes);

    // --- the driver's operations ----------------------------------------------------------
    // Creates and uploads as needed; true when the driver bound (uploaded) the texture.
    virtual bool bindImpl(uint32_t flags, uint32_t unit) = 0;
    // Releases the driver's copy; true when released.
    virtual bool releaseGLTexture(uint32_t flags, uint32_t unit) = 0;
    virtual void* mapImpl(uint32_t access, uint32_t face, uint32_t level) = 0;
    virtual void unmapImpl() = 0;
    virtual void* getMappedDataImpl() = 0;
    virtual void generateMipmaps() = 0;

protected:
    // Both words are atomic: a loading task on a worker thread fills a texture while the frame
    // thread asks whether it is complete or has a task pending.
    std::atomic<uint16_t> DirtyBits{ETD_INITIAL};
    std::atomic<uint8_t> Flags{0};

private:
    struct SSamplerState;

    void init(const STextureDesc& desc);
    void buildLevelTable();
    void freeLevelTable();
    uint32_t computeSize() const;
    void setStateField(uint32_t shift, uint32_t bits, uint32_t value);
    void captureSamplerState(SSamplerState& out) const;
    void applySamplerState(const SSamplerState& state);
    uint32_t* uploadBits() const { return LevelTable + MipCount + 1; }

    EngineString Name;
    EngineString SourceFileName;
    RefPtr<IReadFile> SourceFile;
    // Guards SourceFile.
    mutable kzf::SpinLock SourceLock;
    CTextureMemoryPolicy* Policy = nullptr;
    uint32_t Width = 1;
    uint32_t Height = 1;
    // Depth in the low 30 bits, the alpha companion's channel in the top 2 (3: none).
    uint32_t DepthWord = 0xC0000001u;
    void* ClientData = nullptr;
    // MipCount + 1 level offsets, then the needs-upload bits (face x MipCount + level).
    uint32_t* LevelTable = nullptr;
    IVideoDriver* Driver;
    // Type 0-2, layout 3-4, pixel format 5-10, usage 11-12, min filter 13-15, mag filter
    // 16-18, wrap S 19-21, T 22-24, R 25-27, compare R to texture 28, compare function 29-31.
    uint32_t State = 0;
    std::atomic<uint16_t> Id{0xFFFF};
    // Nesting count in bits 0-4, access in bits 5-7.
    uint8_t MapCount = 0;
    // Face in bits 0-2, level in bits 3-7.
    uint8_t MapLocation = 0;
    uint8_t MipCount = 1;
    float Anisotropy = 1.0f;
    float LODBias = 0.0f;
    float MinLOD = 0.0f;
    float MaxLOD = 0.0f;
    RefPtr<ITexture> Proxy;
    RefPtr<ITexture> AlphaTexture;
    RefPtr<ITexture> BlendPartner;
    // Guards BlendPartner.
    mutable kzf::SpinLock PartnerLock;
    uint32_t LastBoundFrame = 0;
    RefPtr<ITexture> Override;
    // Written by the budget's touch on the frame thread, read by evictions elsewhere.
    std::atomic<uint32_t> LastUseTick{0};
    uint32_t Size = 0;
};

} // namespace quarra
