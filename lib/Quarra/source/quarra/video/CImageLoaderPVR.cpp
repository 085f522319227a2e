// PowerVR texture files with the 52-byte legacy header ("PVR!").
#include "quarra/core/Log.h"
#include "quarra/video/IImageLoader.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/STextureDesc.h"

#include "detail/ImageFileSupport.h"

#include <algorithm>
#include <cstring>

namespace quarra {

using namespace video;
using namespace video::detail;

namespace {

constexpr uint32_t kHeaderBytes = 52;
constexpr uint32_t kMipmapped = 0x100, kTwiddled = 0x200, kCubeMap = 0x1000, kVolume = 0x4000,
                   kAlpha = 0x8000;

// The header in memory. parse reads each field as little-endian from its byte offset, so neither
// the machine's byte order nor the structure's padding matters.
struct PVRHeader {
    uint32_t headerSize, height, width, mipMapCount, flags, dataSize, bitCount;
    uint32_t masks[4];
    uint8_t identifier[4];
    uint32_t surfaces;

    void parse(const uint8_t* b) {
        headerSize = le32(b);
        height = le32(b + 4);
        width = le32(b + 8);
        // Counts the levels below the full-size one: a file with only its base level has 0 here,
        // and loadImage adds 1 to get the number of levels.
        mipMapCount = le32(b + 12);
        flags = le32(b + 16);
        dataSize = le32(b + 20);
        bitCount = le32(b + 24);
        for (int i = 0; i < 4; ++i) masks[i] = le32(b + 28 + 4 * i);
        std::memcpy(identifier, b + 44, 4);
        surfaces = le32(b + 48);
    }
    // The low byte of flags is the pixel type; the flag constants above all lie in higher bits.
    uint32_t type() const { return flags & 0xFF; }
    bool hasAlpha() const { return (flags & kAlpha) != 0; }
};

// A full chain has one level more than the logarithm: 256 has 9 levels, so the result is 8. Zero
// is treated as 1 and gives 0.
uint32_t floorLog2(uint32_t v) {
    return fullChainLevels(v ? v : 1) - 1;
}

// Reads and checks the header: its size and identifier, a mip count on mipmapped files, six
// surfaces on cube maps and a complete chain.
bool readPVRHeader(IReadFile* file, PVRHeader& h) {
    const char* name = nameOf(file);
    uint8_t b[kHeaderBytes];
    // On success the file is left right behind the header, at the first data byte; loadImage reads
    // on from there.
    if (!file->seek(0) || !readExact(file, b, kHeaderBytes)) {
        printLogf(ELL_ERROR, "loading %s: invalid PVR header", name);
        return false;
    }
    h.parse(b);
    if (h.headerSize != kHeaderBytes || std::memcmp(h.identifier, "PVR!", 4) != 0 ||
        ((h.flags & kMipmapped) && !h.mipMapCount) ||
        ((h.flags & kCubeMap) && h.surfaces != 6)) {
        printLogf(ELL_ERROR, "loading %s: invalid PVR header", name);
        return false;
    }
    if (h.flags & kMipmapped) {
        // A volume keeps its depth in surfaces, and depth shortens with each level like width and
        // height, so it takes part in the maximum.
        const uint32_t d = (h.flags & kVolume) ? h.surfaces : 1;
        // The longest side decides: 256 x 64 needs a count of 8. The test applies only when the
        // mipmap flag is set; a count without the flag passes here and is limited in loadImage.
        if (h.mipMapCount != std::max({floorLog2(h.width), floorLog2(h.height), floorLog2(d)})) {
            printLogf(ELL_ERROR, "loading %s: incomplete mipmap chain not supported", name);
            return false;
        }
    }
    return true;
}

// The formats loadImage decodes.
EPixelFormat imageFormatOf(uint32_t type, bool alpha) {
    switch (type) {
    case 1: return EPF_A1R5G5B5;
    case 16: return EPF_R4G4B4A4;
    case 17: return EPF_R5G5B5A1;
    case 18: return EPF_R8G8B8A8;
    case 19: return EPF_R5G6B5;
    case 21: return EPF_R8G8B8;
    case 22: return EPF_L8;
    case 23: return EPF_L8A8;
    case 24: return alpha ? EPF_COMPRESSED_RGBA_PVRTC_2BPP : EPF_COMPRESSED_RGB_PVRTC_2BPP;
    case 25: return alpha ? EPF_COMPRESSED_RGBA_PVRTC_4BPP : EPF_COMPRESSED_RGB_PVRTC_4BPP;
    case 28: return alpha ? EPF_COMPRESSED_RGBA_PVRTCII_2BPP : EPF_COMPRESSED_RGB_PVRTCII_2BPP;
    case 29: return alpha ? EPF_COMPRESSED_RGBA_PVRTCII_4BPP : EPF_COMPRESSED_RGB_PVRTCII_4BPP;
    case 54: return EPF_COMPRESSED_ETC1_RGB8;
    case 96:
        return alpha ? EPF_COMPRESSED_ETC1_ALPHA_RGB8_A4_NATIVE_DMP
                     : EPF_COMPRESSED_ETC1_RGB8_NATIVE_DMP;
    default: return EPF_UNKNOWN;
    }
}

// The formats a texture can be made of.
EPixelFormat textureFormatOf(uint32_t type, bool alpha) {
    switch (type) {
    case 0: return EPF_A4R4G4B4;
    case 1: return EPF_A1R5G5B5;
    case 2:
    case 19: return EPF_R5G6B5;
    case 4:
    case 21: return EPF_R8G8B8;
    case 5:
    case 26: return EPF_B8G8R8A8;
    case 7:
    case 22: return EPF_L8;
    case 8:
    case 23: return EPF_L8A8;
    case 12:
    case 24: return alpha ? EPF_COMPRESSED_RGBA_PVRTC_2BPP : EPF_COMPRESSED_RGB_PVRTC_2BPP;
    case 13:
    case 25: return alpha ? EPF_COMPRESSED_RGBA_PVRTC_4BPP : EPF_COMPRESSED_RGB_PVRTC_4BPP;
    case 16: return EPF_R4G4B4A4;
    case 17: return EPF_R5G5B5A1;
    case 18: return EPF_R8G8B8A8;
    case 28: return alpha ? EPF_COMPRESSED_RGBA_PVRTCII_2BPP : EPF_COMPRESSED_RGB_PVRTCII_2BPP;
    case 29: return alpha ? EPF_COMPRESSED_RGBA_PVRTCII_4BPP : EPF_COMPRESSED_RGB_PVRTCII_4BPP;
    case 32: return alpha ? EPF_COMPRESSED_RGBA_S3TC_DXT1 : EPF_COMPRESSED_RGB_S3TC_DXT1;
    case 33:
    case 34: return EPF_COMPRESSED_RGBA_S3TC_DXT3;
    case 35:
    case 36: return EPF_COMPRESSED_RGBA_S3TC_DXT5;
    case 42: return EPF_A2B10G10R10;
    case 54: return EPF_COMPRESSED_ETC1_RGB8;
    case 57: return EPF_A8;
    case 59: return EPF_L16;
    case 80: return EPF_RGBA32F;
    case 83: return EPF_RGB32F;
    case 86: return EPF_RGBA16F;
    case 96:
        return alpha ? EPF_COMPRESSED_ETC1_ALPHA_RGB8_A4_NATIVE_DMP
                     : EPF_COMPRESSED_ETC1_RGB8_NATIVE_DMP;
    default: return EPF_UNKNOWN;
    }
}

class CImageLoaderPVR : public IImageLoader {
public:
    bool isALoadableFileExtension(const char* fileName) const override {
        return fileName && std::strstr(fileName, ".pvr");
    }

    // Reads from the current position, so the file must stand at its start. The checks are the
    // header size in the first field and the identifier at offset 44, without the further tests of
    // readPVRHeader.
    bool isALoadableFileFormat(IReadFile* file) const override {
        uint8_t b[kHeaderBytes];
        return file && readExact(file, b, kHeaderBytes) && le32(b) == kHeaderBytes &&
               std::memcmp(b + 44, "PVR!", 4) == 0;
    }

    bool loadsTexturesDirectly() const override { return true; }

    // Fills the description while it checks, so after a false result desc may be partly written
    // and must not be used.
    bool readHeader(IReadFile* file, STextureDesc& desc) const override {
        if (!file) return false;
        const char* name = nameOf(file);
        PVRHeader h;
        if (!readPVRHeader(file, h)) return false;
        const bool cube = (h.flags & kCubeMap) != 0;
        // The cube flag is tested first and wins over the volume flag if both are set.
        if (cube) {
            desc.Type = ETT_CUBE_MAP;
            desc.Depth = 1;
        } else if (h.flags & kVolume) {
            desc.Type = ETT_3D;
            desc.Depth = h.surfaces;
        } else {
            desc.Type = ETT_2D;
            desc.Depth = 1;
        }
        desc.Layout = (h.flags & kTwiddled) ? ETL_SWIZZLED : ETL_LINEAR;
        desc.Width = h.width;
        desc.Height = h.height;
        desc.HasMipmaps = (h.flags & kMipmapped) != 0;
        // dataSize counts one face of a cube map: 4096 bytes per face make 6 x 4096 + 52 = 24628
        // for the file. The match must be exact, so trailing bytes are refused, and the 64-bit sum
        // keeps a huge dataSize from wrapping.
        if (uint64_t(h.dataSize) * (cube ? 6 : 1) + kHeaderBytes != uint64_t(file->getSize())) {
            printLogf(ELL_ERROR, "loading %s: file size mismatches header info", name);
            return false;
        }
        desc.PixelFormat = textureFormatOf(h.type(), h.hasAlpha());
        if (desc.PixelFormat == EPF_UNKNOWN) {
            printLogf(ELL_ERROR, "loading %s: pixel format %0x02u not supported", name, h.type());
            return false;
        }
        // The twiddled order is accepted only for compressed formats, which then carry
        // ETL_SWIZZLED as their layout.
        if ((h.flags & kTwiddled) && !isCompressedPixelFormat(desc.PixelFormat)) {
            printLogf(ELL_ERROR, "loading %s: twiddled format not supported", name);
            return false;
        }
        return true;
    }

    // The description may ask for a smaller size than the file's. The header is read again for the
    // full size, and the larger levels in front are passed over.
    bool loadData(IReadFile* file, ITexture* texture, const STextureDesc& desc) const override {
        if (!file || !texture) return false;
        PVRHeader h;
        if (!readPVRHeader(file, h)) return false;
        // Reading starts at the file's level of the description's size.
        uint64_t skipped = 0;
        if (h.mipMapCount) {
            // For a 256 x 256 file of 4-byte pixels and a 128 x 128 description, the first level
            // of 262144 bytes is skipped.
            if (!bytesBeforeLevel(desc.PixelFormat, h.width, h.height, 1, desc.Width, desc.Height, skipped))
                return false;
        } else if (h.width != desc.Width || h.height != desc.Height) {
            return false;
        }
        const uint64_t fileSize = uint64_t(std::max(file->getSize(), 0));
        // Has to come before the source is built: the subtraction there is unsigned and would wrap
        // to a huge size if header and skipped levels exceeded the file.
        if (skipped + kHeaderBytes > fileSize) {
            printLogf(ELL_ERROR, "loading %s: read error", nameOf(file));
            return false;
        }
        // The copy says what the file contains, which may differ from the mipmap setting the
        // caller wants for the texture.
        STextureDesc fileDesc = desc;
        fileDesc.HasMipmaps = (h.flags & kMipmapped) != 0;
        const CFileDataSource source(uint32_t(fileSize - skipped - kHeaderBytes), uint32_t(skipped), 0, false);
        return loadTextureData(file, source, fileDesc, texture);
    }

    RefPtr<CImage> loadImage(IReadFile* file) const override {
        if (!file) return nullptr;
        const char* name = nameOf(file);
        PVRHeader h;
        if (!readPVRHeader(file, h)) return nullptr;
        // Compared with what lies behind the header, before anything is allocated. Only dataSize
        // bytes are read, so a cube map yields its first face.
        if (h.dataSize > remainingBytes(file)) {
            printLogWithHint("corrupt PVR file", name, ELL_ERROR);
            return nullptr;
        }
        const EPixelFormat format = imageFormatOf(h.type(), h.hasAlpha());
        if (format == EPF_UNKNOWN) {
            printLogWithHint("PVR loader", "unsupported format", ELL_ERROR);
            return nullptr;
        }
        // The levels are placed from the chain, so the surface must hold all of them.
        if (!h.width || !h.height ||
            h.mipMapCount >= fullChainLevels(std::max(h.width, h.height))) {
            printLogf(ELL_ERROR, "loading %s: invalid PVR size %u x %u with %u mipmaps", name,
                      h.width, h.height, h.mipMapCount);
            return nullptr;
        }
        // The +1 adds the base level. A 4 x 4 image of 4-byte pixels with a count of 2 needs 64 +
        // 16 + 4 = 84 bytes.
        const uint64_t chain = chainSize64(format, h.width, h.height, h.mipMapCount + 1);
        // A surface larger than its chain is accepted and kept whole; a smaller one would place
        // the last levels outside the block.
        if (h.dataSize < chain || h.dataSize > kMaxDecodedImageBytes) {
            printLogf(ELL_ERROR, "loading %s: PVR data size %u does not hold its %llu-byte chain",
                      name, h.dataSize, static_cast<unsigned long long>(chain));
            return nullptr;
        }
        TaggedBuffer block(h.dataSize, "quarra/video/CImageLoaderPVR");
        if (!block.get()) {
            printLogf(ELL_ERROR, "loading %s: out of memory", name);
            return nullptr;
        }
        if (!readExact(file, block.get(), h.dataSize)) {
            printLogWithHint("corrupt PVR file", name, ELL_ERROR);
            return nullptr;
        }
        // release() gives the block up to the image, while on the earlier returns the buffer still
        // owns it. The count is passed as in the header, without the base level.
        return new CImage(format, h.width, h.height, block.release(), h.dataSize, h.mipMapCount,
                          true, true);
    }
};

} // namespace

RefPtr<IImageLoader> createImageLoaderPVR() {
    return new CImageLoaderPVR;
}

} // namespace quarra
