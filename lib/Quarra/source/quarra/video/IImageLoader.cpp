// The data transfer the texture-loading image loaders share: pixel data from a file into the
// levels of a texture.
#include "quarra/video/IImageLoader.h"

#include "quarra/core/Log.h"
#include "quarra/io/IReadFile.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/STextureDesc.h"

#include "detail/ImageFileSupport.h"

#include <algorithm>
#include <optional>

namespace quarra {

using namespace video;
using namespace video::detail;

namespace {

constexpr const char* kTag = "quarra/video/IImageLoader";

uint32_t atLevel(uint32_t size, uint32_t level) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the test. A size of 20 gives 2 at
    // level 3, and at level 5 the shift gives 0, which is raised to 1.
    const uint32_t v = level >= 32 ? 0 : size >> level;
    return v ? v : 1;
}

// Uncompressed data whose storage units are wider than a byte has a byte order.
bool hasByteOrder(EPixelFormat format) {
    const SPixelFormatDesc& d = getPixelFormatDesc(format);
    return !isCompressedPixelFormat(format) && d.componentType != EPCT_UNSIGNED_BYTE && d.componentType != EPCT_NONE;
}

// Where the levels of the file's data lie: each face starts after the source's data offset and
// holds the levels that are read, then the rest of the file's chain.
class FileLayout {
public:
    // Splits one face at levelsRead: with 5 levels in the chain and 1 read, readBytes_ is the size
    // of level 0 and trailingBytes_ the sum of levels 1 to 4.
    FileLayout(const SImageDataSource& source, EPixelFormat format, uint32_t width, uint32_t height, uint32_t depth,
               uint32_t levelsRead, uint32_t chainLevels)
        : source_(source), format_(format), width_(width), height_(height), depth_(depth) {
        for (uint32_t level = 0; level < chainLevels; ++level) {
            if (level < levelsRead)
                readBytes_ += levelBytes(level);
            else
                trailingBytes_ += levelBytes(level);
        }
    }

    // The file's row pitch of a level.
    uint32_t pitch(uint32_t level) const {
        // A pitch of 0 from the source means it states none, and the pitch is computed from the
        // format and the level's width.
        const uint32_t p = source_.getLevelPitch(level);
        return p ? p : computePitch(format_, atLevel(width_, level));
    }

    uint64_t levelBytes(uint32_t level) const {
        const uint64_t slices = atLevel(depth_, level);
        if (const uint32_t p = source_.getLevelPitch(level)) {
            const SPixelFormatDesc& d = getPixelFormatDesc(format_);
            uint64_t rows = atLevel(height_, level);
            // Compressed rows are counted in blocks, rounded up: 10 pixel rows with a block height
            // of 4 give (10 + 3) / 4 = 3 rows of blocks.
            if (isCompressedPixelFormat(format_) && d.blockHeight) rows = (rows + d.blockHeight - 1) / d.blockHeight;
            // Small levels still take the format's minimum size in each slice. The product is
            // formed in 64 bits so that large images do not wrap.
            return std::max<uint64_t>(uint64_t(p) * rows, d.minimumSize) * slices;
        }
        return levelSize64(format_, width_, height_, level) * slices;
    }

    // Bytes of the levels read, and of the levels after them, in one face.
    uint64_t readBytes() const { return readBytes_; }
    uint64_t trailingBytes() const { return trailingBytes_; }

private:
    // Held by reference, so the source has to outlive the layout.
    const SImageDataSource& source_;
    EPixelFormat format_;
    uint32_t width_, height_, depth_;
    uint64_t readBytes_ = 0;
    uint64_t trailingBytes_ = 0;
};

} // namespace

// Loads by one of three ways: through a scratch buffer when pixel size or row pitch differ,
// straight into client memory, or level by level through mappings. A null file or texture returns
// false silently; other failures are logged. After the first successful map, control always
// reaches the unmapping at the end, even when reading or converting fails, and the texture may
// then be partly filled.
bool IImageLoader::loadTextureData(IReadFile* file, const SImageDataSource& source, const STextureDesc& fileDesc,
                                   ITexture* texture) {
    if (!file || !texture) return false;
    const char* name = nameOf(file);
    const EPixelFormat fileFormat = fileDesc.PixelFormat;
    const EPixelFormat textureFormat = texture->getPixelFormat();
    // The dimensions come from the texture and not from fileDesc, so the caller must have created
    // the texture in the size of the file's image.
    const uint32_t width = texture->getWidth(), height = texture->getHeight(), depth = texture->getDepth();

    const bool swap = !source.isNativeByteOrder() && hasByteOrder(fileFormat);
    const uint32_t pitch0 = source.getLevelPitch(0);
    // Bytes can go straight into the texture only if pixels and rows have the same size on both
    // sides. A 24-bit file for a 32-bit texture needs the scratch buffer, and so does a source
    // pitch of 416 where the texture format's computed pitch is 400.
    const bool throughScratch = getPixelFormatDesc(fileFormat).bitsPerPixel !=
                                    getPixelFormatDesc(textureFormat).bitsPerPixel ||
                                (pitch0 && pitch0 != computePitch(textureFormat, width));
    const uint32_t dataSize = source.getDataSize();
    std::optional<TaggedBuffer> scratch;
    if (throughScratch) {
        scratch.emplace(dataSize, kTag);
        if (!scratch->get()) {
            printLogf(ELL_ERROR, "loading %s: out of memory", name);
            return false;
        }
    }
    const bool convert = throughScratch || fileFormat != textureFormat;
    const bool sizesDiffer = !throughScratch && dataSize != texture->getSize();
    const bool superfluous = texture->getMipCount() < 2 && fileDesc.HasMipmaps;
    // Formats that differ but have equal bits per pixel are converted within the texture's own
    // memory, with no second buffer.
    const bool inPlace = convert && !throughScratch;
    const bool flip = source.flipRows();

    const uint32_t faces = texture->getFaceCount();
    // The levels read and the levels the file holds can differ. For a 256 by 256 file with 9
    // levels and a texture with level 0 alone, one level per face is read and the other 8 are
    // skipped.
    const uint32_t levels = texture->hasOnlyLevel0() ? 1 : texture->getMipCount();
    // A file with mip levels holds the whole chain of the texture's size in every face.
    const uint32_t chain = fileDesc.HasMipmaps ? fullChainLevels(std::max({width, height, depth})) : 1;
    // Taking the larger count makes the layout cover the levels that are read even when the file
    // description claims no mipmaps.
    const FileLayout layout(source, fileFormat, width, height, depth, levels, std::max(levels, chain));
    const uint32_t offset = source.getDataOffset();

    while (texture->isMapped()) texture->unmap();
    // Swapping and in-place conversion read back the bytes just loaded, so write access alone
    // would not do.
    const uint32_t access = (inPlace || swap) ? ETA_READ_WRITE : ETA_WRITE;
    // This mapping also serves as a probe: the texture's flags afterwards tell whether the driver
    // or client memory provided it, and that decides between perLevel and one long mapping.
    if (!texture->map(access, 0, 0)) {
        printLogf(ELL_ERROR, "loading %s: map failed", name);
        return false;
    }
    const bool clientMapping = !(texture->getFlags() & ETF_MAPPED_BY_DRIVER);
    const bool perLevel = !clientMapping || superfluous;
    if (superfluous)
        printLogf(ELL_WARNING,
                  "loading %s: superfluous texture data (texture file has mipmaps but texture requests none)", name);
    // Level by level, every level is mapped on its own.
    if (perLevel) texture->unmap();

    auto readError = [&] {
        printLogf(ELL_ERROR, "loading %s: read error", name);
        return false;
    };
    // The size is compared in 64 bits with what is left in the file before it is cut to 32 bits
    // for readExact.
    auto read = [&](void* to, uint64_t bytes) {
        return bytes <= remainingBytes(file) && readExact(file, to, uint32_t(bytes));
    };
    // Skipping nothing succeeds without touching the file; otherwise the seek is relative to the
    // current position.
    auto skip = [&](uint64_t bytes) {
        return bytes == 0 || (bytes <= remainingBytes(file) && file->seek(int32_t(bytes), true));
    };
    // A level's size is the distance to the next level's offset, so the offset one past the last
    // level is asked for as well.
    auto levelBytesOfTexture = [&](uint32_t level) {
        return uint64_t(texture->getLevelOffset(level + 1)) - texture->getLevelOffset(level);
    };
    // From the file's bytes of a level (in the file's format and pitch) into the texture's.
    auto transfer = [&](const void* from, uint32_t fromPitch, void* to, uint32_t level) {
        // The slices of a volume lie one below the other, so they are converted as a single tall
        // image.
        const uint32_t w = atLevel(width, level), h = atLevel(height, level) * atLevel(depth, level);
        return convertPixels(fileFormat, from, fromPitch, textureFormat, to, texture->getPitch(level), w, h,
                             flip ? 1 : 0) == 1;
    };
    auto conversionFailed = [&] {
        printLogf(ELL_ERROR, "loading %s: pixel conversion failed", name);
        return false;
    };

    bool ok = true;
    if (throughScratch) {
        // Face by face into the scratch buffer, each face's levels one after the other (the
        // data offset and the levels not read stay in the file); then every level is converted
        // from there into the texture.
        uint8_t* data = scratch->get();
        const uint64_t faceBytes = layout.readBytes();
        for (uint32_t face = 0; ok && face < faces; ++face) {
            // The test against dataSize comes first and keeps the read inside the scratch buffer.
            // The trailing levels are not skipped after the last face, so a file that ends there
            // still loads.
            ok = ((face + 1) * faceBytes <= dataSize && skip(offset) && read(data + face * faceBytes, faceBytes) &&
                  (face + 1 == faces || skip(layout.trailingBytes()))) ||
                 readError();
        }
        // Client memory is written through plain pointers here, with no mapping per level to note
        // the change.
        if (ok && !perLevel) texture->markAllLevelsDirty(false);
        // Advances by the same level sizes that made up faceBytes, so it follows the faces and
        // levels in the order they were read.
        uint64_t at = 0;
        for (uint32_t face = 0; ok && face < faces; ++face) {
            for (uint32_t level = 0; ok && level < levels; ++level) {
                const uint64_t bytes = layout.levelBytes(level);
                // The swap comes before the conversion, which then works on values in native
                // order.
                if (swap) swapPixelDataEndianness(fileFormat, data + at, uint32_t(bytes), 0, data + at);
                void* to = perLevel ? texture->map(ETA_WRITE, face, level) : texture->getClientDataPointer(face, level);
                if (!to) {
                    printLogf(ELL_ERROR, "loading %s: map failed", name);
                    ok = false;
                    break;
                }
                ok = transfer(data + at, layout.pitch(level), to, level) || conversionFailed();
                if (perLevel) texture->unmap();
                at += bytes;
            }
        }
    } else if (!perLevel) {
        texture->markAllLevelsDirty(false);
        if (!sizesDiffer && offset == 0) {
            // The file's data is the texture's client data as it stands.
            ok = read(texture->getClientData(), texture->getSize()) || readError();
        } else {
            // Within a face the texture's levels are consecutive, so the offset of level number
            // levels is the byte count of all the levels read. With level 0 alone, the distance
            // between the first two offsets is used.
            const uint64_t faceBytes = texture->hasOnlyLevel0() ? levelBytesOfTexture(0)
                                                                : uint64_t(texture->getLevelOffset(levels));
            for (uint32_t face = 0; ok && face < faces; ++face) {
                ok = (skip(offset) && read(texture->getClientDataPointer(face, 0), faceBytes) &&
                      (face + 1 == faces || skip(layout.trailingBytes()))) ||
                     readError();
            }
        }
        // Runs after all faces are read; if a read failed, ok is false and no pixels are touched.
        for (uint32_t face = 0; ok && face < faces; ++face) {
            for (uint32_t level = 0; ok && level < levels; ++level) {
                void* pixels = texture->getClientDataPointer(face, level);
                if (swap) swapPixelDataEndianness(fileFormat, pixels, uint32_t(levelBytesOfTexture(level)), 0, pixels);
                // A flip goes through the converter too, even when both formats are the same.
                if (inPlace || flip) ok = transfer(pixels, texture->getPitch(level), pixels, level) || conversionFailed();
            }
        }
    } else {
        for (uint32_t face = 0; ok && face < faces; ++face) {
            // The data offset is passed over at the start of every face, not just once for the
            // file.
            if (!skip(offset)) {
                ok = readError();
                break;
            }
            for (uint32_t level = 0; ok && level < levels; ++level) {
                void* pixels = texture->map(access, face, level);
                if (!pixels) {
                    printLogf(ELL_ERROR, "loading %s: map failed", name);
                    ok = false;
                    break;
                }
                const uint64_t bytes = levelBytesOfTexture(level);
                ok = read(pixels, bytes) || readError();
                if (ok && swap) swapPixelDataEndianness(fileFormat, pixels, uint32_t(bytes), 0, pixels);
                if (ok && (inPlace || flip))
                    ok = transfer(pixels, texture->getPitch(level), pixels, level) || conversionFailed();
                // Unmapped also after a failed read or conversion, before ok ends the loops.
                texture->unmap();
            }
            if (ok && face + 1 < faces && !skip(layout.trailingBytes())) ok = readError();
        }
    }

    while (texture->isMapped()) texture->unmap();
    return ok;
}

} // namespace quarra
