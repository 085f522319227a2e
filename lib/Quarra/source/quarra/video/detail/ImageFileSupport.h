#pragma once
// What the image file loaders and writers share: exact reads and writes, little-endian fields,
// sizes computed without 32-bit wrap-around, and the limit on what a decoded file may claim.
#include "quarra/core/IRefCounted.h"
#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/io/IReadFile.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/video/EPixelFormat.h"
#include "quarra/video/IImageLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quarra {
namespace video {
namespace detail {

// A file claiming more decoded pixels than this is refused before anything is allocated: no
// device the engine runs on takes a texture that large, and a few header bytes must not make
// the loader ask for gigabytes.
inline constexpr uint64_t kMaxDecodedImageBytes = 256u << 20;

inline uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void putLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline bool readExact(IReadFile* file, void* buffer, uint32_t size) {
    return file->read(buffer, size) == int32_t(size);
}
inline bool writeExact(IWriteFile* file, const void* buffer, uint32_t size) {
    return file->write(buffer, size) == int32_t(size);
}

inline const char* nameOf(IReadFile* file) {
    const char* n = file ? file->getFileName() : nullptr;
    return n ? n : "";
}
inline const char* nameOf(IWriteFile* file) {
    const char* n = file ? file->getFileName() : nullptr;
    return n ? n : "";
}

// Bytes from the current position to the end of the file (0 when past it).
inline uint32_t remainingBytes(IReadFile* file) {
    const int32_t size = file->getSize(), pos = file->getPos();
    return size > pos && pos >= 0 ? uint32_t(size - pos) : 0;
}

// floor(log2 v) + 1 for v >= 1: the number of levels of a full chain down to 1.
inline uint32_t fullChainLevels(uint32_t largest) {
    uint32_t n = 1;
    while (largest > 1) {
        largest >>= 1;
        ++n;
    }
    return n;
}

// The byte size of one level of one slice, in 64 bits.
inline uint64_t levelSize64(EPixelFormat format, uint32_t width, uint32_t height, uint32_t level) {
    const SPixelFormatDesc& d = getPixelFormatDesc(format);
    uint64_t w = level >= 32 ? 0 : width >> level, h = level >= 32 ? 0 : height >> level;
    if (!w) w = 1;
    if (!h) h = 1;
    uint64_t size;
    if (isCompressedPixelFormat(format))
        size = ((w + d.blockWidth - 1) / d.blockWidth) * ((h + d.blockHeight - 1) / d.blockHeight) *
               d.bytesPerPixel;
    else
        size = (w * d.bitsPerPixel / 8) * h;
    return size < d.minimumSize ? d.minimumSize : size;
}

inline uint64_t chainSize64(EPixelFormat format, uint32_t width, uint32_t height, uint32_t levels) {
    uint64_t total = 0;
    for (uint32_t level = 0; level < levels && level < 64; ++level)
        total += levelSize64(format, width, height, level);
    return total;
}

// A block from the engine's tagged allocator, freed with the holder (null when none could be had).
class TaggedBuffer {
public:
    TaggedBuffer(size_t bytes, const char* tag);
    ~TaggedBuffer();
    TaggedBuffer(const TaggedBuffer&) = delete;
    TaggedBuffer& operator=(const TaggedBuffer&) = delete;
    uint8_t* get() const { return p_; }
    // Hands the block over to the caller, who frees it with MemFree.
    uint8_t* release() {
        uint8_t* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    uint8_t* p_;
};

// A buffer from the calling thread's scratch heap, released with the holder.
class ScratchBuffer {
public:
    explicit ScratchBuffer(size_t bytes) : p_(static_cast<uint8_t*>(allocProcessBuffer(bytes))) {}
    ~ScratchBuffer() { freeProcessBuffer(p_); }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    uint8_t* get() const { return p_; }

private:
    uint8_t* p_;
};

} // namespace detail
} // namespace video
} // namespace quarra

namespace quarra {
namespace video {
namespace detail {

// The data sources of the engine's loaders: one pitch for level 0 (0 for natural), natural
// pitches for the other levels, native byte order.
class CFileDataSource : public SImageDataSource {
public:
    CFileDataSource(uint32_t dataSize, uint32_t dataOffset, uint32_t level0Pitch, bool flip)
        : dataSize_(dataSize), dataOffset_(dataOffset), level0Pitch_(level0Pitch), flip_(flip) {}
    uint32_t getDataSize() const override { return dataSize_; }
    uint32_t getLevelPitch(uint32_t level) const override { return level == 0 ? level0Pitch_ : 0; }
    uint32_t getDataOffset() const override { return dataOffset_; }
    bool isNativeByteOrder() const override { return true; }
    bool flipRows() const override { return flip_; }

private:
    uint32_t dataSize_, dataOffset_, level0Pitch_;
    bool flip_;
};

// The bytes of the levels of a chain before the level whose size is wantedWidth x wantedHeight
// (block-aware sizes of the format); false when the chain has no such level.
inline bool bytesBeforeLevel(EPixelFormat format, uint32_t width, uint32_t height, uint32_t depth,
                             uint32_t wantedWidth, uint32_t wantedHeight, uint64_t& out) {
    const int32_t level = CImage::findMipLevelOfSize(width, height, wantedWidth, wantedHeight);
    if (level < 0) return false;
    out = 0;
    for (int32_t l = 0; l < level; ++l) {
        const uint32_t slices = l < 32 && (depth >> l) ? depth >> l : 1;
        out += levelSize64(format, width, height, uint32_t(l)) * slices;
    }
    return true;
}

// What the DDS and PVR writers need to know of the picture they write.
struct SImageFileDesc {
    enum Kind { Flat, CubeMap, Volume };
    Kind kind = Flat;
    EPixelFormat format = EPF_UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    bool hasMipmaps = false;
};

// Writes a header and then, face by face, levelCount levels from levels[face * levelCount +
// level]; a null level is written as zeros. False on an unsupported format or a short write.
bool writeDDSFile(IWriteFile* file, const SImageFileDesc& desc, const void* const* levels,
                  uint32_t faces, uint32_t levelCount);
bool writePVRFile(IWriteFile* file, const SImageFileDesc& desc, const void* const* levels,
                  uint32_t faces, uint32_t levelCount);

// Writes count zero bytes.
bool writeZeros(IWriteFile* file, uint32_t count);

// The description and level pointers (faces first, levels within a face) of a texture's
// client data, for the writers: level-0-only data gives one level without mip maps. False when
// the texture has no client data.
bool describeTextureForWriting(ITexture* texture, SImageFileDesc& desc, std::vector<const void*>& levels,
                               uint32_t& faces, uint32_t& levelCount);


} // namespace detail
} // namespace video
} // namespace quarra
