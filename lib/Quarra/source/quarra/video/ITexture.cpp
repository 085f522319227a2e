/*
 * Holds the driver-independent half of a texture: description and sampler state packed into words,
 * client pixels addressed through a table of level offsets, and one needs-upload bit per face and
 * level. init builds this from a description, and reset does it again while carrying the id and
 * sampler state over. Pixels arrive through setClientData or map, which mark levels dirty, and
 * bind passes pending work to the driver's bindImpl. Sampler setters such as setMinFilter ignore
 * unchanged values and record changes in DirtyBits. The texture manager's table holds a reference
 * of its own, so drop treats the last outside release specially.
 */
#include "quarra/video/ITexture.h"

#include "quarra/core/Log.h"
#include "quarra/debugger/CDebugger.h"
#include "quarra/io/CAttributes.h"
#include "quarra/io/IReadFile.h"
#include "quarra/video/CTextureManager.h"
#include "quarra/video/CTextureMemoryPolicy.h"
#include "quarra/video/IVideoDriver.h"

#include "kzf/debugger/Profiler.h"
#include "kzf/memory/Memory.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace quarra {

namespace {

constexpr const char* kTag = "quarra/video/ITexture";

// Packed-state fields: shift and width.
constexpr uint32_t kMinFilterShift = 13;
constexpr uint32_t kMagFilterShift = 16;
// Three axes of 3 bits each start here: axis 2 sits at 19 + 3 * 2 = 25 and ends at bit 27, just
// below the compare bit at 28. Together with the compare function in bits 29 to 31 the word is
// full, so a new field needs another word.
constexpr uint32_t kWrapShift = 19;
constexpr uint32_t kCompareShift = 28;
constexpr uint32_t kCompareFuncShift = 29;

bool isPow2(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// Reports a texture map or unmap to the engine debugger for the call's duration.
class MapEventScope {
public:
    // The debugger pointer is read once and kept, so that begin and end reach the same instance.
    // With no debugger both do nothing.
    explicit MapEventScope(int32_t kind) : debugger_(CDebugger::getInstance()) {
        if (debugger_) debugger_->beginEvent(kind);
    }
    ~MapEventScope() {
        if (debugger_) debugger_->endEvent();
    }
    MapEventScope(const MapEventScope&) = delete;
    MapEventScope& operator=(const MapEventScope&) = delete;

private:
    CDebugger* debugger_;
};

// An upper bound of the bytes of level 0 of one face, in 64 bits, to refuse sizes whose level
// table would not fit the 32-bit offsets.
uint64_t level0Bound(video::EPixelFormat format, uint32_t w, uint32_t h, uint32_t d) {
    const video::SPixelFormatDesc& desc = video::getPixelFormatDesc(format);
    // A block size of 0 is taken as 1 to keep the divisions below valid. Compressed sizes round up
    // to whole blocks: 5x5 with 4x4 blocks gives (5 + 3) / 4 = 2 blocks each way, so 4 blocks.
    const uint64_t bw = desc.blockWidth ? desc.blockWidth : 1;
    const uint64_t bh = desc.blockHeight ? desc.blockHeight : 1;
    uint64_t bytes;
    if (video::isCompressedPixelFormat(format))
        bytes = (w + bw - 1) / bw * ((h + bh - 1) / bh) * desc.bytesPerPixel;
    else
        bytes = uint64_t(w) * desc.bitsPerPixel / 8 * h;
    return bytes * d + desc.minimumSize;
}

} // namespace

// The editable sampling state that reset carries over.
struct ITexture::SSamplerState {
    // Filled by captureSamplerState before init overwrites the packed word, and written back by
    // applySamplerState through the ordinary setters.
    uint32_t minFilter, magFilter, wrap[3], compareFunc;
    bool compareRToTexture;
    float anisotropy, lodBias, minLod, maxLod;
};

ITexture::ITexture(const char* name, IVideoDriver* driver, const STextureDesc& desc)
    : Name(name ? name : ""), Driver(driver) {
    init(desc);
}

ITexture::~ITexture() {
    // The driver's part is gone: nothing of this texture is bound any more from here on.
    Flags = uint8_t(Flags & ~ETF_BOUND);
    if (Policy) Policy->remove(this);
    // Has to run before freeLevelTable, because setClientData ends by recomputing the size from
    // the level table. It also frees the pixels if the texture owns them.
    setClientData(nullptr, true, false);
    Override = nullptr;
    AlphaTexture = nullptr;
    setBlendPartner(nullptr);
    Proxy = nullptr;
    freeLevelTable();
    setSourceFile(nullptr);
}

void ITexture::onLastRelease() {
    // Evictions may still be looking at the texture through the budget's list: it leaves the
    // list while its driver part still exists.
    if (CTextureMemoryPolicy* policy = Policy) {
        // Cleared before the call, so that the destructor, which also checks Policy, does not
        // remove the texture a second time.
        Policy = nullptr;
        policy->remove(this);
    }
}

// Releases one reference and also notices when the manager's table is left as the only holder.
// From 3 the count goes to 2 without any lock. From 2 it goes to 1 under the manager's mutex, and
// the texture is then taken out of the table. From 1 it goes to 0 and the texture is deleted here.
// The object may be gone when this returns true.
bool ITexture::drop() const {
    std::atomic<int32_t>& count = referenceCounter();
    int32_t c = count.load(std::memory_order_relaxed);
    // Above 2 the release can neither destroy the texture nor leave it to the table alone.
    while (c > 2) {
        // On failure the exchange reloads c with the current count, so the loop condition is
        // tested again on fresh data.
        if (count.compare_exchange_weak(c, c - 1)) return false;
    }
    ITexture* self = const_cast<ITexture*>(this);
    CTextureManager* manager = (getId() != 0xFFFF && Driver) ? Driver->getTextureManager() : nullptr;
    // Without an id or a manager there is no table reference to allow for, and plain counting is
    // enough.
    if (!manager) return IRefCounted::drop();

    // The table's reference changes only under the manager's mutex, so once the count reads 1
    // under it the table is the last holder.
    RefPtr<ITexture> companion;
    bool gone;
    {
        kzf::LockGuard<kzf::Mutex> guard(manager->getMutex());
        const int32_t left = count.fetch_sub(1) - 1;
        if (left == 0) {
            self->onLastRelease();
            delete self;
            return true;
        }
        // Other holders remain, or the texture lost its id before the mutex was obtained; either
        // way there is no table entry to remove.
        if (left != 1 || getId() == 0xFFFF) return false;
        // This extra reference keeps the companion alive until the guard is released. Its own drop
        // may take the same mutex, so it must not happen inside this block.
        companion = AlphaTexture;
        gone = manager->removeTexture(self);
    }
    // May in turn remove the companion.
    companion = nullptr;
    return gone;
}

// --- initialisation ----------------------------------------------------------------------------

void ITexture::init(const STextureDesc& desc) {
    Width = desc.Width;
    Height = desc.Height;
    const uint32_t depth = desc.Type == ETT_3D ? desc.Depth : 1;
    // The low 30 bits hold the depth and the top two the companion's channel, where 3 goes with
    // having no companion. Types other than 3D store a depth of 1.
    DepthWord = (depth & 0x3FFFFFFFu) | 0xC0000000u;
    Flags = desc.IsRenderTarget ? ETF_RENDER_TARGET : 0;
    MapCount = 0;
    MapLocation = 0;
    MipCount = 1;
    // A full chain down to 1 has as many levels as the largest dimension has bits: 256x64 gives
    // bit_width(256) = 9 levels, 256 down to 1. The 1u keeps the count at 1 for zero dimensions.
    if (desc.HasMipmaps) MipCount = uint8_t(std::bit_width(std::max({Width, Height, getDepth(), 1u})));

    Anisotropy = 1.0f;
    LODBias = 0.0f;
    MinLOD = 0.0f;
    Proxy = nullptr;
    Override = nullptr;
    // The depth word now says "no companion"; the link goes with it.
    AlphaTexture = nullptr;
    LastBoundFrame = Driver ? Driver->getFrameNumber() : 0;
    Size = 0;

    State = (desc.Type & 0x7u) | (desc.Layout & 0x3u) << 3 | (uint32_t(desc.PixelFormat) & 0x3Fu) << 5 |
            (desc.Usage & 0x3u) << 11 | uint32_t(desc.HasMipmaps ? ETFT_LINEAR_MIPMAP_NEAREST : ETFT_LINEAR)
                                            << kMinFilterShift |
            uint32_t(ETFT_LINEAR) << kMagFilterShift;
    // Clamp is written directly as the fallback, then repeat is requested through setWrap. If the
    // driver cannot repeat this size, setWrap refuses and the clamp stays.
    for (uint32_t axis = 0; axis < 3; ++axis)
        setStateField(kWrapShift + 3 * axis, 3, ETW_CLAMP_TO_EDGE);
    setStateField(kCompareFuncShift, 3, ECF_NEVER);
    for (uint32_t axis = 0; axis < 3; ++axis) setWrap(axis, ETW_REPEAT);

    MaxLOD = float(MipCount - 1);
    // Needs State, the dimensions and MipCount in place, since format, layout and face count are
    // read back from them. The upload bits set below live in the block allocated here.
    buildLevelTable();
    const uint32_t bits = getFaceCount() * MipCount;
    for (uint32_t i = 0; i < bits; ++i) uploadBits()[i / 32] |= 1u << (i % 32);
    Size = computeSize();
}

void ITexture::buildLevelTable() {
    freeLevelTable();
    // One block holds MipCount + 1 offsets and a bit for each face and level. A cube with 9 levels
    // needs 10 offsets and 54 bits, which round up to 2 words, so 12 words in all.
    const uint32_t words = MipCount + 1 + (getFaceCount() * MipCount + 31) / 32;
    LevelTable = static_cast<uint32_t*>(MemAllocTagged(words * sizeof(uint32_t), kTag));
    if (!LevelTable) {
        printLogf(ELL_ERROR, "texture %s: out of memory", Name.c_str());
        std::abort();
    }
    std::memset(LevelTable, 0, words * sizeof(uint32_t));
    const video::EPixelFormat format = getPixelFormat();
    // Sizes whose offsets would not fit 32 bits leave an empty table (Size 0): such a
    // texture cannot have client data.
    const uint64_t bound = level0Bound(format, Width, Height, getDepth());
    // Doubling level 0 covers the smaller levels, and 128 * 6 covers the rounding of each face. A
    // 16384x16384 texture at 4 bytes a pixel has 2^30 bytes in level 0: with one face 2^31 passes,
    // with six faces 12 * 2^30 does not.
    if (bound * 2 * getFaceCount() + 128 * 6 > 0xFFFFFFFFull) return;
    const bool keepWidth = getLayout() == ETL_LINEAR_UNIFORM_PITCH;
    // Running sums: entry n is where level n starts, the difference to the next entry is its size,
    // and entry MipCount is the total for one face.
    for (uint32_t level = 0; level < MipCount; ++level)
        LevelTable[level + 1] =
            LevelTable[level] + video::computeMipLevelSize(format, Width, Height, getDepth(), level, keepWidth);
}

void ITexture::freeLevelTable() {
    MemFree(LevelTable);
    LevelTable = nullptr;
}

// Bytes of client data for the whole texture. For a cube the last face needs no padding, while the
// other five take 128-byte steps, and 5 * 128 = 640. A face of 340 bytes gives 340 + 3 * 640 =
// 2260.
uint32_t ITexture::computeSize() const {
    const uint32_t b = hasOnlyLevel0() ? LevelTable[1] - LevelTable[0] : LevelTable[MipCount];
    if (getType() == ETT_CUBE_MAP) return b + (b + 127) / 128 * 640;
    return b;
}

// Replaces one field of the packed word. Value bits beyond the field's width are masked off, so
// they cannot spill into a neighbour.
void ITexture::setStateField(uint32_t shift, uint32_t bits, uint32_t value) {
    const uint32_t mask = ((1u << bits) - 1) << shift;
    State = (State & ~mask) | ((value << shift) & mask);
}

// Rebuilds the texture for a new description while it stays the same object with the same id. The
// client data goes before the level table, which setClientData still reads, and the texture leaves
// the memory budget before its size changes.
void ITexture::reset(const STextureDesc& desc) {
    SSamplerState sampler;
    captureSamplerState(sampler);
    const uint16_t id = getId();
    // All other dirty flags are replaced by ETD_INITIAL, but a pending task must still be known
    // afterwards.
    const uint16_t pending = uint16_t(DirtyBits & ETD_TASK_PENDING);
    setClientData(nullptr, true, false);
    if (CTextureMemoryPolicy* policy = Policy) policy->remove(this);
    freeLevelTable();
    DirtyBits = uint16_t(ETD_INITIAL | pending);
    init(desc);
    setId(id);
    // Going through the setters lets the new shape refuse what it cannot do. A mipmap min filter,
    // for instance, is not taken over when the new texture has a single level.
    applySamplerState(sampler);
}

void ITexture::captureSamplerState(SSamplerState& out) const {
    out.minFilter = getMinFilter();
    out.magFilter = getMagFilter();
    for (uint32_t axis = 0; axis < 3; ++axis) out.wrap[axis] = getWrap(axis);
    out.compareFunc = getCompareFunc();
    out.compareRToTexture = getCompareRToTexture();
    out.anisotropy = Anisotropy;
    out.lodBias = LODBias;
    out.minLod = MinLOD;
    out.maxLod = MaxLOD;
}

void ITexture::applySamplerState(const SSamplerState& s) {
    setMinFilter(s.minFilter);
    setMagFilter(s.magFilter);
    for (uint32_t axis = 0; axis < 3; ++axis) setWrap(axis, s.wrap[axis]);
    setCompareRToTexture(s.compareRToTexture);
    setCompareFunc(s.compareFunc);
    setAnisotropy(s.anisotropy);
    setLODBias(s.lodBias);
    setMinLOD(s.minLod);
    setMaxLOD(s.maxLod);
}

// --- description -------------------------------------------------------------------------------

void ITexture::getDescription(STextureDesc& out) const {
    out = STextureDesc{};
    out.Type = getType();
    out.PixelFormat = getPixelFormat();
    out.Layout = getLayout();
    out.Usage = getUsage();
    out.Width = Width;
    out.Height = Height;
    out.Depth = getDepth();
    out.HasMipmaps = MipCount > 1;
    out.IsRenderTarget = isRenderTarget();
}

bool ITexture::isPowerOfTwo() const {
    return isPow2(Width) && isPow2(Height) && isPow2(getDepth());
}

// With a uniform pitch every level uses the row length of level 0. Otherwise the width halves per
// level and stops at 1: width 100 at level 3 gives 12. Levels of 32 and more are caught first,
// because shifting a 32-bit value that far is undefined.
uint32_t ITexture::getPitch(uint32_t level) const {
    uint32_t w = Width;
    if (getLayout() != ETL_LINEAR_UNIFORM_PITCH) {
        w = level >= 32 ? 0 : Width >> level;
        if (w == 0) w = 1;
    }
    return video::computePitch(getPixelFormat(), w);
}

// --- client data -------------------------------------------------------------------------------

uint32_t ITexture::setClientData(void* data, bool ownsData, bool hasOnlyLevel0) {
    const bool changed = data != ClientData;
    if (changed) {
        // The flag still describes the old block here, so this test must come before the ownership
        // bits are rewritten below.
        if (Flags & ETF_OWNS_CLIENT_DATA) MemFree(ClientData);
        ClientData = data;
    }
    if (data) {
        Flags = uint8_t(ownsData ? (Flags | ETF_OWNS_CLIENT_DATA) : (Flags & ~ETF_OWNS_CLIENT_DATA));
        if (MipCount > 1 && hasOnlyLevel0) {
            // On the change to level-0-only data, upload requests for the other levels are wiped,
            // as there are no pixels behind them any more. markAllLevelsDirty then sets level 0 of
            // each face.
            if (!(Flags & ETF_HAS_ONLY_LEVEL0)) {
                const uint32_t words = (getFaceCount() * MipCount + 31) / 32;
                std::memset(uploadBits(), 0, words * sizeof(uint32_t));
            }
            Flags |= ETF_HAS_ONLY_LEVEL0;
        } else {
            Flags = uint8_t(Flags & ~ETF_HAS_ONLY_LEVEL0);
        }
        if (changed) markAllLevelsDirty(false);
    } else {
        // With the pixels gone a bound texture has nothing left to upload, so the request is
        // withdrawn.
        if (isBound()) DirtyBits = uint16_t(DirtyBits & ~ETD_UPLOAD);
        DirtyBits = uint16_t(DirtyBits & ~ETD_GENERATED_MIPMAPS);
        Flags = uint8_t((Flags & ~(ETF_OWNS_CLIENT_DATA | ETF_HAS_ONLY_LEVEL0)) |
                        ((hasOnlyLevel0 && MipCount > 1) ? (ETF_OWNS_CLIENT_DATA | ETF_HAS_ONLY_LEVEL0)
                                                          : ETF_OWNS_CLIENT_DATA));
    }

    // Data for level 0 alone relies on the driver to generate the rest of the chain. Compressed
    // formats need a second feature for that. Without support the texture falls back to a single
    // level, and the min filter is set to nearest because mipmap filters need more than one level.
    if ((DirtyBits & ETD_UPLOAD) && (Flags & ETF_HAS_ONLY_LEVEL0) && Driver) {
        const bool compressed = video::isCompressedPixelFormat(getPixelFormat());
        const bool canGenerate = Driver->queryFeature(EVDF_MIPMAP_GENERATION) &&
                                 (!compressed || Driver->queryFeature(EVDF_COMPRESSED_MIPMAP_GENERATION));
        if (!canGenerate) {
            printLogf(ELL_ERROR,
                      "texture %s: disablin mipmaps for texture with level 0 only data because %smipmap "
                      "generation is not supported",
                      Name.c_str(), compressed ? "compressed pixel format " : "");
            // The needs-upload bits are laid out by level count: the table follows it.
            MipCount = 1;
            Flags = uint8_t(Flags & ~ETF_HAS_ONLY_LEVEL0);
            buildLevelTable();
            markAllLevelsDirty(true);
            if (getMinFilter() != ETFT_NEAREST) {
                setStateField(kMinFilterShift, 3, ETFT_NEAREST);
                DirtyBits |= ETD_MIN_FILTER;
            }
        }
    }
    Size = computeSize();
    return Size;
}

// In a full chain each face starts at a multiple of 128 bytes: with 340 bytes per face, (340 +
// 127) / 128 * 128 = 384, so face 2 begins at 768 and the level offset is added to that. With
// level 0 only, faces follow each other without padding and the level argument is not used.
void* ITexture::getClientDataPointer(uint32_t face, uint32_t level) const {
    if (!ClientData) return nullptr;
    auto* data = static_cast<uint8_t*>(ClientData);
    if (hasOnlyLevel0()) return data + size_t(face) * (LevelTable[1] - LevelTable[0]);
    return data + LevelTable[level] + size_t((LevelTable[MipCount] + 127u) / 128u * 128u) * face;
}

// Without client data the call does nothing unless forced, which setClientData uses after
// rebuilding the table.
void ITexture::markAllLevelsDirty(bool force) {
    if (!ClientData && !force) return;
    const uint32_t faces = getFaceCount();
    for (uint32_t face = 0; face < faces; ++face) {
        const uint32_t levels = hasOnlyLevel0() ? 1 : MipCount;
        for (uint32_t level = 0; level < levels; ++level) {
            // The index steps by MipCount per face even if only level 0 is stored, so clearing and
            // testing find the same bit. With 9 levels, face 2 level 0 is bit 18.
            const uint32_t bit = face * MipCount + level;
            uploadBits()[bit / 32] |= 1u << (bit % 32);
        }
    }
    DirtyBits |= ETD_UPLOAD;
}

// map passes force so that the level it hands out is uploaded later.
void ITexture::markLevelDirty(uint32_t face, uint32_t level, bool force) {
    if (!ClientData && !force) return;
    if (face < getFaceCount() && level < MipCount && (level == 0 || !hasOnlyLevel0())) {
        const uint32_t bit = face * MipCount + level;
        uploadBits()[bit / 32] |= 1u << (bit % 32);
    }
    DirtyBits |= ETD_UPLOAD;
}

bool ITexture::isLevelDirty(uint32_t face, uint32_t level) const {
    if (face >= getFaceCount() || level >= MipCount) return false;
    const uint32_t bit = face * MipCount + level;
    return (uploadBits()[bit / 32] >> (bit % 32) & 1u) != 0;
}

void ITexture::clearLevelDirty(uint32_t face, uint32_t level) {
    if (face >= getFaceCount() || level >= MipCount) return;
    const uint32_t bit = face * MipCount + level;
    uploadBits()[bit / 32] &= ~(1u << (bit % 32));
}

// Clears the bits and the summary flag together; bind looks only at the flag to decide whether a
// bound texture needs work.
void ITexture::clearAllLevelsDirty() {
    std::memset(uploadBits(), 0, (getFaceCount() * MipCount + 31) / 32 * sizeof(uint32_t));
    DirtyBits = uint16_t(DirtyBits & ~ETD_UPLOAD);
}

// --- sampler state -----------------------------------------------------------------------------

void ITexture::setMinFilter(uint32_t filter) {
    if (filter > ETFT_LINEAR_MIPMAP_LINEAR || filter == getMinFilter()) return;
    // A texture with one level takes only nearest or linear, since the other filters read between
    // or from further levels.
    if (MipCount <= 1 && filter != ETFT_NEAREST && filter != ETFT_LINEAR) return;
    setStateField(kMinFilterShift, 3, filter);
    DirtyBits |= ETD_MIN_FILTER;
}

void ITexture::setMagFilter(uint32_t filter) {
    if (filter > ETFT_LINEAR_MIPMAP_LINEAR || filter == getMagFilter()) return;
    setStateField(kMagFilterShift, 3, filter);
    DirtyBits |= ETD_MAG_FILTER;
}

// Returns whether the axis now has the requested mode. Repeat and mirror need power-of-two sizes
// or EVDF_NPOT_REPEAT, and mirror also needs EVDF_MIRRORED_REPEAT. A refused mode leaves the old
// one in place and logs a warning.
bool ITexture::setWrap(uint32_t axis, uint32_t mode) {
    if (axis > 2) return false;
    if (getWrap(axis) == mode) return true;
    bool accepted = mode <= ETW_MIRROR;
    if (accepted && (mode == ETW_REPEAT || mode == ETW_MIRROR)) {
        if (!isPowerOfTwo() && !(Driver && Driver->queryFeature(EVDF_NPOT_REPEAT))) accepted = false;
        if (mode == ETW_MIRROR && !(Driver && Driver->queryFeature(EVDF_MIRRORED_REPEAT))) accepted = false;
    }
    if (!accepted) {
        const char* name = mode <= ETW_MIRROR ? getTextureWrapNames()[mode] : "unknown";
        printLogf(ELL_WARNING, "set wrap mode %s failed", name);
        return false;
    }
    setStateField(kWrapShift + 3 * axis, 3, mode);
    // The flags of the three axes are adjacent, so shifting the S flag by the axis gives the right
    // one.
    DirtyBits |= uint16_t(ETD_WRAP_S << axis);
    return true;
}

void ITexture::setAnisotropy(float anisotropy) {
    // 1 means no anisotropic filtering, so lower requests count as 1 and are not seen as a change
    // when it is already 1.
    const float value = std::max(1.0f, anisotropy);
    if (value == Anisotropy) return;
    Anisotropy = value;
    DirtyBits |= ETD_ANISOTROPY;
}

void ITexture::setLODBias(float bias) {
    if (bias == LODBias) return;
    LODBias = bias;
    DirtyBits |= ETD_LOD_BIAS;
}

void ITexture::setMinLOD(float lod) {
    if (lod == MinLOD) return;
    MinLOD = lod;
    DirtyBits |= ETD_MIN_LOD;
}

void ITexture::setMaxLOD(float lod) {
    if (lod == MaxLOD) return;
    MaxLOD = lod;
    DirtyBits |= ETD_MAX_LOD;
}

void ITexture::setCompareRToTexture(bool enable) {
    if (enable == getCompareRToTexture()) return;
    setStateField(kCompareShift, 1, enable ? 1u : 0u);
    DirtyBits |= ETD_COMPARE;
}

void ITexture::setCompareFunc(uint32_t func) {
    if (func <= ECF_ALWAYS) setStateField(kCompareFuncShift, 3, func);
}

// Uses the setters so that differing values are marked dirty and unsupported ones are refused for
// this texture.
void ITexture::copySamplerState(const ITexture* from) {
    if (!from || from == this) return;
    setAnisotropy(from->Anisotropy);
    setLODBias(from->LODBias);
    setMinLOD(from->MinLOD);
    setMaxLOD(from->MaxLOD);
    setMinFilter(from->getMinFilter());
    setMagFilter(from->getMagFilter());
    setWrap(0, from->getWrap(0));
    setWrap(1, from->getWrap(1));
}

// --- mapping -----------------------------------------------------------------------------------

void* ITexture::map(uint32_t access, uint32_t face, uint32_t level) {
    MapEventScope event(CDebugger::EEK_TEXTURE_MAP);
    if (face >= getFaceCount() || level >= MipCount) return nullptr;
    if (isMapped()) {
        if (face != (MapLocation & 0x7u) || level != uint32_t(MapLocation >> 3)) return nullptr;
        // The nesting count has 5 bits; at 31 a further map is refused because it would run into
        // the access bits above.
        if ((MapCount & 0x1Fu) == 0x1Fu) return nullptr;
        ++MapCount;
        return (Flags & ETF_MAPPED_BY_DRIVER) ? getMappedDataImpl() : getClientDataPointer(face, level);
    }
    auto record = [&] {
        // Count and access share one byte, and the location packs the face into 3 bits below the
        // level: face 2 at level 4 is 2 | 32 = 34.
        MapCount = uint8_t(1u | (access & 0x7u) << 5);
        MapLocation = uint8_t(face | level << 3);
        if (face == 0 && level == 0) Flags |= ETF_MAPPED_BASE_LEVEL;
    };
    // A bound texture is read from the driver. It is also written there when no client copy
    // exists; if there is one, writes go to it and are uploaded later.
    if (isBound() && (access < ETA_WRITE || !ClientData)) {
        record();
        Flags |= ETF_MAPPED_BY_DRIVER;
        void* pixels = mapImpl((access & 1u) | 2u, face, level);
        // A failed driver mapping must leave the texture unmapped, so everything recorded above is
        // taken back.
        if (!pixels) {
            MapCount = 0;
            MapLocation = 0;
            Flags = uint8_t(Flags & ~(ETF_MAPPED_BY_DRIVER | ETF_MAPPED_BASE_LEVEL));
        }
        return pixels;
    }
    if (!ClientData) {
        // Client memory is made on first use and owned by the texture. Size is 0 when the level
        // offsets would not fit 32 bits, and map then returns null.
        void* buffer = Size ? MemAllocTagged(Size, kTag) : nullptr;
        if (buffer) setClientData(buffer, true, hasOnlyLevel0());
        if (!ClientData) return nullptr;
        // The level count may have dropped to 1 with the new data.
        if (level >= MipCount) return nullptr;
    }
    record();
    markLevelDirty(face, level, true);
    return getClientDataPointer(face, level);
}

void ITexture::unmap() {
    MapEventScope event(CDebugger::EEK_TEXTURE_UNMAP);
    if (!isMapped()) return;
    // Only the outermost unmap ends the driver mapping and forgets the location; inner ones just
    // lower the count.
    if ((MapCount & 0x1Fu) < 2) {
        if (Flags & ETF_MAPPED_BY_DRIVER) unmapImpl();
        MapCount = 0;
        MapLocation = 0;
        Flags = uint8_t(Flags & ~(ETF_MAPPED_BY_DRIVER | ETF_MAPPED_BASE_LEVEL));
    } else {
        --MapCount;
    }
}

// --- the GPU copy ------------------------------------------------------------------------------

bool ITexture::bind(uint32_t flags, uint32_t unit) {
    if (isBound() && !(DirtyBits & ETD_UPLOAD)) return true;
    bool bound;
    {
        kzf::ProfileScope scope("[Quarra] bind texture");
        bound = bindImpl(flags, unit);
    }
    if (!bound) return false;
    if (flags & ETBF_RELEASE_SOURCE) setComplete(true);
    if (Driver && Driver->queryFeature(EVDF_FORCE_TEXTURE_COMMIT) && !(flags & ETBF_NO_FORCED_UPLOAD))
        Driver->forceTextureUpload(this, flags);
    return true;
}

bool ITexture::unbind(uint32_t flags, uint32_t unit) {
    if (!isBound()) return false;
    if (!releaseGLTexture(flags, unit)) return false;
    // The source was given up when the texture became complete, so leaving the driver with this
    // flag also ends that state.
    if (flags & ETBF_RELEASE_SOURCE) Flags = uint8_t(Flags & ~ETF_COMPLETE);
    return true;
}

void ITexture::setComplete(bool complete) {
    if (complete) {
        Flags |= ETF_COMPLETE;
        setSourceFile(nullptr);
    } else {
        Flags = uint8_t(Flags & ~ETF_COMPLETE);
    }
}

void ITexture::setSourceFile(IReadFile* file) {
    RefPtr<IReadFile> old;
    {
        kzf::SpinLockGuard guard(SourceLock);
        old = std::move(SourceFile);
        SourceFile = file;
    }
    // The last release of the old file happens outside the lock.
}

RefPtr<IReadFile> ITexture::getSourceFile() const {
    kzf::SpinLockGuard guard(SourceLock);
    return SourceFile;
}

// --- links and memory --------------------------------------------------------------------------

bool ITexture::setAlphaTexture(ITexture* companion, uint32_t channel) {
    // The companion must have the same texture type. Its channel, 0 to 3, goes into the top two
    // bits of the depth word, and the depth below is kept.
    if (channel > 3) return false;
    if (companion && companion->getType() != getType()) return false;
    AlphaTexture = companion;
    DepthWord = (DepthWord & 0x3FFFFFFFu) | (companion ? channel : 3u) << 30;
    return true;
}

namespace {

// Formats a shader may blend: colours of the same kind of storage.
bool blendsWith(video::EPixelFormat a, video::EPixelFormat b) {
    const uint32_t excluded = video::EPFF_DEPTH | video::EPFF_STENCIL;
    if ((video::getPixelFormatDesc(a).flags | video::getPixelFormatDesc(b).flags) & excluded) return false;
    return video::isCompressedPixelFormat(a) == video::isCompressedPixelFormat(b);
}

} // namespace

// A texture cannot be its own partner, so that request clears the link. Differing types, or
// formats that blendsWith rejects, are refused and leave the existing partner.
bool ITexture::setBlendPartner(ITexture* partner) {
    if (partner == this) partner = nullptr;
    if (partner && (partner->getType() != getType() || !blendsWith(partner->getPixelFormat(), getPixelFormat())))
        return false;
    RefPtr<ITexture> old;
    {
        kzf::SpinLockGuard guard(PartnerLock);
        old = std::move(BlendPartner);
        BlendPartner = partner;
    }
    // The old partner's last release (which may remove it from its manager) happens outside
    // the lock.
    return true;
}

RefPtr<ITexture> ITexture::getBlendPartner() const {
    kzf::SpinLockGuard guard(PartnerLock);
    return BlendPartner;
}

uint32_t ITexture::getClientMemorySize() const {
    uint32_t bytes = ClientData ? Size : 0;
    if (Proxy) bytes += Proxy->getClientMemorySize();
    return bytes;
}

// Estimates from level 0 rather than the table's total: a chain where each level has a quarter of
// the pixels adds up to 4/3. 1 MiB becomes about 1.33 MiB. The result is capped at 32 bits.
uint32_t ITexture::getEstimatedMemorySize() const {
    uint64_t bytes = uint64_t(LevelTable[1] - LevelTable[0]) * getFaceCount();
    if (MipCount > 1) bytes = bytes * 4 / 3;
    if (Proxy) bytes += Proxy->getEstimatedMemorySize();
    return uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
}

// --- attributes --------------------------------------------------------------------------------

namespace {

constexpr const char* kSamplingState = "Sampling State";

} // namespace

void ITexture::getAttributes(CAttributes* attributes) const {
    if (!attributes) return;
    attributes->addString("Name", Name.c_str(), true);
    attributes->addInt("Id", getId(), true);
    attributes->addEnum("Type", int32_t(getType()), getTextureTypeNames(), true);
    attributes->addEnum("Layout", int32_t(getLayout()), getTextureLayoutNames(), true);
    attributes->addEnum("Usage", int32_t(getUsage()), getTextureUsageNames(), true);
    attributes->addEnum("Pixel Format", int32_t(getPixelFormat()), video::getPixelFormatNames(), true);
    attributes->addInt("Width", int32_t(Width), true);
    attributes->addInt("Height", int32_t(Height), true);
    attributes->addInt("Depth", int32_t(getDepth()), true);
    attributes->addInt("Size", int32_t(Size), true);
    attributes->addInt("Pitch", int32_t(getPitch(0)), true);
    attributes->addInt("Slice Pitch", int32_t(getPitch(0) * Height), true);
    attributes->addInt("Mipmap Count", int32_t(MipCount), true);
    attributes->addBool("Has Only Client Level 0", hasOnlyLevel0(), true);
    attributes->addBool("Is Render Target", isRenderTarget(), true);
    attributes->addString("Bind Status",
                          isBound() ? "bound" : ((Flags & ETF_BIND_FAILED) ? "failed" : "not bound"), true);

    // setAttributes looks for this group and these names, so a changed name here must be changed
    // there too; the mag filter goes under "Max Filter" in both.
    attributes->beginGroup(kSamplingState);
    attributes->addEnum("Min Filter", int32_t(getMinFilter()), getTextureFilterNames());
    attributes->addEnum("Max Filter", int32_t(getMagFilter()), getTextureFilterNames());
    attributes->addEnum("Wrap S", int32_t(getWrap(0)), getTextureWrapNames());
    attributes->addEnum("Wrap T", int32_t(getWrap(1)), getTextureWrapNames());
    attributes->addEnum("Wrap R", int32_t(getWrap(2)), getTextureWrapNames());
    attributes->addBool("Compare R To Texture", getCompareRToTexture());
    attributes->addEnum("Compare Mode", int32_t(getCompareFunc()), getCompareFunctionNames());
    attributes->addFloat("Anisotropy", Anisotropy);
    attributes->addFloat("LOD Bias", LODBias);
    attributes->addFloat("Min LOD", MinLOD);
    attributes->addFloat("Max LOD", MaxLOD);
    attributes->endGroup();
}

// Reads back the sampler group and nothing else. Attributes that are absent leave their values
// alone, and the setters still reject what the texture or driver cannot do.
void ITexture::setAttributes(CAttributes* attributes) {
    if (!attributes) return;
    int32_t group = -1;
    // Groups are entered one at a time to read their names, and each is left again before the
    // next. The one found is entered anew below.
    for (int32_t i = 0; i < attributes->getGroupCount() && group < 0; ++i) {
        attributes->enterGroup(i);
        if (std::strcmp(attributes->getGroupName(), kSamplingState) == 0) group = i;
        attributes->endGroup();
    }
    if (group < 0) return;
    attributes->enterGroup(group);
    auto enumIndex = [&](const char* name, const char* const* literals) {
        return attributes->existsAttribute(name) ? attributes->getEnumIndex(name, literals) : -1;
    };
    int32_t value = enumIndex("Min Filter", getTextureFilterNames());
    if (value >= 0) setMinFilter(uint32_t(value));
    value = enumIndex("Max Filter", getTextureFilterNames());
    if (value >= 0) setMagFilter(uint32_t(value));
    static const char* const wrapNames[3] = {"Wrap S", "Wrap T", "Wrap R"};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        value = enumIndex(wrapNames[axis], getTextureWrapNames());
        if (value >= 0) setWrap(axis, uint32_t(value));
    }
    if (attributes->existsAttribute("Compare R To Texture"))
        setCompareRToTexture(attributes->getBool("Compare R To Texture"));
    value = enumIndex("Compare Mode", getCompareFunctionNames());
    if (value >= 0) setCompareFunc(uint32_t(value));
    if (attributes->existsAttribute("Anisotropy")) setAnisotropy(attributes->getFloat("Anisotropy"));
    if (attributes->existsAttribute("LOD Bias")) setLODBias(attributes->getFloat("LOD Bias"));
    if (attributes->existsAttribute("Min LOD")) setMinLOD(attributes->getFloat("Min LOD"));
    if (attributes->existsAttribute("Max LOD")) setMaxLOD(attributes->getFloat("Max LOD"));
    attributes->endGroup();
}

bool ITexture::removeFromManager() {
    CTextureManager* manager = Driver ? Driver->getTextureManager() : nullptr;
    return manager && manager->removeTexture(this);
}

} // namespace quarra
