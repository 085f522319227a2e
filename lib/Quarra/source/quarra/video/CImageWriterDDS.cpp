// DirectDraw Surface files from images (and, through the shared routine, from textures).
#include "quarra/core/Log.h"
#include "quarra/io/IWriteFile.h"
#include "quarra/video/IImageWriter.h"

#include "detail/ImageFileSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quarra {

using namespace video;
using namespace video::detail;

namespace {

constexpr uint32_t fourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

uint32_t fourCCOf(EPixelFormat f) {
    switch (f) {
    case EPF_COMPRESSED_RGBA_S3TC_DXT1: return fourCC("DXT1");
    case EPF_COMPRESSED_RGBA_S3TC_DXT3: return fourCC("DXT3");
    case EPF_COMPRESSED_RGBA_S3TC_DXT5: return fourCC("DXT5");
    case EPF_COMPRESSED_3DC_X: return fourCC("ATI1");
    case EPF_COMPRESSED_3DC_XY: return fourCC("ATI2");
    case EPF_COMPRESSED_RGBA_PVRTC_2BPP: return fourCC("PTC2");
    case EPF_COMPRESSED_RGBA_PVRTC_4BPP: return fourCC("PTC4");
    case EPF_COMPRESSED_ETC1_RGB8: return fourCC("ETC0");
    case EPF_COMPRESSED_ATC_RGB: return fourCC("ATC ");
    case EPF_COMPRESSED_ATC_RGBA_EXPLICIT_ALPHA: return fourCC("ATCA");
    case EPF_COMPRESSED_ATC_RGBA_INTERPOLATED_ALPHA: return fourCC("ATCI");
    default: return 0;
    }
}

class CImageWriterDDS : public IImageWriter {
public:
    bool isAWriteableFileExtension(const char* fileName) const override {
        return fileName && (std::strstr(fileName, ".dds") || std::strstr(fileName, ".DDS"));
    }

    bool writeImage(IWriteFile* file, CImage* image, uint32_t) const override {
        if (!file || !image || !image->getData()) return false;
        SImageFileDesc desc;
        desc.format = image->getPixelFormat();
        desc.width = image->getWidth();
        desc.height = image->getHeight();
        desc.hasMipmaps = image->hasMipMaps();
        const uint32_t levelCount =
            desc.hasMipmaps ? fullChainLevels(std::max(desc.width, desc.height)) : 1;
        // Levels the image does not have are written as zeros, never read.
        std::vector<const void*> levels(levelCount);
        for (uint32_t i = 0; i < levelCount; ++i) levels[i] = image->getMipLevelData(i);
        return writeDDSFile(file, desc, levels.data(), 1, levelCount);
    }

    bool writeTexture(IWriteFile* file, ITexture* texture) const override {
        SImageFileDesc desc;
        std::vector<const void*> levels;
        uint32_t faces = 0, levelCount = 0;
        if (!file || !describeTextureForWriting(texture, desc, levels, faces, levelCount)) return false;
        return writeDDSFile(file, desc, levels.data(), faces, levelCount);
    }
};

} // namespace

namespace video {
namespace detail {

bool writeDDSFile(IWriteFile* file, const SImageFileDesc& desc, const void* const* levels,
                  uint32_t faces, uint32_t levelCount) {
    const SPixelFormatDesc& pf = getPixelFormatDesc(desc.format);
    uint8_t b[128] = {};
    auto put = [&b](uint32_t fileOffset, uint32_t v) { putLe32(b + fileOffset, v); };
    std::memcpy(b, "DDS ", 4);
    put(4, 124);
    put(76, 32);
    put(12, desc.height);
    put(16, desc.width);
    uint32_t flags = 0x1007, caps = 0x1000, caps2 = 0;
    if (desc.kind == SImageFileDesc::CubeMap) {
        caps = 0x1008;
        caps2 = 0xFE00;
    } else if (desc.kind == SImageFileDesc::Volume) {
        caps2 = 0x200000;
    }
    if (desc.depth >= 2) {
        put(24, desc.depth);
        flags = 0x801007;
    } else {
        put(24, 1);
    }
    if (desc.hasMipmaps) {
        flags |= 0x20000;
        caps |= 0x400000;
        put(28, fullChainLevels(std::max({desc.width, desc.height, desc.depth})));
    }
    if (const uint32_t code = fourCCOf(desc.format)) {
        put(80, 0x4);
        put(84, code);
        flags |= 0x80000;
    } else {
        uint32_t pfFlags = (pf.flags & EPFF_LUMINANCE) ? 0x20000 : 0;
        if (pf.componentCount > 2) {
            pfFlags |= 0x40;
            put(92, pf.redMask);
            put(96, pf.greenMask);
            put(100, pf.blueMask);
        }
        if (pf.flags & EPFF_ALPHA) {
            pfFlags |= 0x3;
            put(104, pf.alphaMask);
        }
        put(80, pfFlags);
        put(88, pf.bitsPerPixel);
        flags |= 0x8;
    }
    put(8, flags);
    put(20, isCompressedPixelFormat(desc.format)
                ? computeImageSize(desc.format, desc.width, desc.height, desc.depth)
                : computePitch(desc.format, desc.width));
    put(108, caps);
    put(112, caps2);
    if (!writeExact(file, b, sizeof b)) return false;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < levelCount; ++level) {
            const uint32_t size =
                computeMipLevelSize2D(desc.format, desc.width, desc.height, level, false);
            const void* data = levels[face * levelCount + level];
            if (!(data ? writeExact(file, data, size) : writeZeros(file, size))) return false;
        }
    }
    // Written only once it has landed.
    return file->flush();
}

} // namespace detail
} // namespace video

RefPtr<IImageWriter> createImageWriterDDS() {
    return new CImageWriterDDS;
}

} // namespace quarra
