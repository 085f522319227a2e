// PowerVR texture files with the legacy header, from images (and, through the shared routine,
// from textures).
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

// The pixel type with its alpha and twiddle bits; 0xFFFFFFFF where PVR has no type.
uint32_t flagsOf(EPixelFormat f) {
    switch (f) {
    case EPF_L8: return 0x0007;
    case EPF_L16: return 0x003B;
    case EPF_A8: return 0x8039;
    case EPF_L8A8: return 0x8008;
    case EPF_R5G6B5: return 0x0002;
    case EPF_A4R4G4B4: return 0x8000;
    case EPF_R4G4B4A4: return 0x8010;
    case EPF_A1R5G5B5: return 0x8001;
    case EPF_R5G5B5A1: return 0x8011;
    case EPF_R8G8B8: return 0x0004;
    case EPF_B8G8R8A8: return 0x8005;
    case EPF_R8G8B8A8: return 0x8012;
    case EPF_RGBA16F: return 0x8056;
    case EPF_RGBA32F: return 0x8050;
    case EPF_A2B10G10R10: return 0x802A;
    case EPF_COMPRESSED_RGB_S3TC_DXT1: return 0x0020;
    case EPF_COMPRESSED_RGBA_S3TC_DXT1: return 0x8020;
    case EPF_COMPRESSED_RGBA_S3TC_DXT3: return 0x8021;
    case EPF_COMPRESSED_RGBA_S3TC_DXT5: return 0x8023;
    case EPF_COMPRESSED_RGB_PVRTC_2BPP: return 0x020C;
    case EPF_COMPRESSED_RGBA_PVRTC_2BPP: return 0x820C;
    case EPF_COMPRESSED_RGB_PVRTC_4BPP: return 0x020D;
    case EPF_COMPRESSED_RGBA_PVRTC_4BPP: return 0x820D;
    case EPF_COMPRESSED_ETC1_RGB8: return 0x0036;
    case EPF_COMPRESSED_ETC1_RGB8_NATIVE_DMP: return 0x0060;
    case EPF_COMPRESSED_ETC1_ALPHA_RGB8_A4_NATIVE_DMP: return 0x8060;
    case EPF_RGB32F: return 0x8053;
    default: return 0xFFFFFFFF;
    }
}

uint32_t floorLog2(uint32_t v) {
    return fullChainLevels(v ? v : 1) - 1;
}

class CImageWriterPVR : public IImageWriter {
public:
    bool isAWriteableFileExtension(const char* fileName) const override {
        return fileName && (std::strstr(fileName, ".pvr") || std::strstr(fileName, ".PVR"));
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
        return writePVRFile(file, desc, levels.data(), 1, levelCount);
    }

    bool writeTexture(IWriteFile* file, ITexture* texture) const override {
        SImageFileDesc desc;
        std::vector<const void*> levels;
        uint32_t faces = 0, levelCount = 0;
        if (!file || !describeTextureForWriting(texture, desc, levels, faces, levelCount)) return false;
        return writePVRFile(file, desc, levels.data(), faces, levelCount);
    }
};

} // namespace

namespace video {
namespace detail {

bool writePVRFile(IWriteFile* file, const SImageFileDesc& desc, const void* const* levels,
                  uint32_t faces, uint32_t levelCount) {
    uint32_t flags = desc.format <= EPF_RGBA32F ? flagsOf(desc.format) : 0xFFFFFFFF;
    if (flags == 0xFFFFFFFF) {
        printLogf(ELL_ERROR, "Pixel format %0x04u not supported by PVR", unsigned(desc.format));
        return false;
    }
    const SPixelFormatDesc& pf = getPixelFormatDesc(desc.format);
    uint32_t mipMapCount = 0;
    if (desc.hasMipmaps) {
        flags |= 0x100;
        mipMapCount = std::max({floorLog2(desc.width), floorLog2(desc.height), floorLog2(desc.depth)});
    }
    uint8_t b[52];
    putLe32(b, 52);
    putLe32(b + 4, desc.height);
    putLe32(b + 8, desc.width);
    putLe32(b + 12, mipMapCount);
    putLe32(b + 16, flags);
    putLe32(b + 20, computeMipChainSize2D(desc.format, desc.width, desc.height, levelCount, false));
    putLe32(b + 24, pf.bitsPerPixel);
    putLe32(b + 28, pf.redMask);
    putLe32(b + 32, pf.greenMask);
    putLe32(b + 36, pf.blueMask);
    putLe32(b + 40, pf.alphaMask);
    std::memcpy(b + 44, "PVR!", 4);
    putLe32(b + 48, faces);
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

RefPtr<IImageWriter> createImageWriterPVR() {
    return new CImageWriterPVR;
}

} // namespace quarra
