// DirectDraw Surface files: textures of every format the header can name, and S3TC images.
#include "quarra/core/Log.h"
#include "quarra/video/IImageLoader.h"

#include "detail/ImageFileSupport.h"

#include <algorithm>
#include <cstring>

namespace quarra {

using namespace video;
using namespace video::detail;

namespace {

constexpr uint32_t kHeaderBytes = 124;
constexpr uint32_t kDataStart = 128;

constexpr uint32_t fourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// The header fields, named by their offsets in the file.
struct DDSHeader {
    uint32_t size, flags, height, width, pitchOrLinearSize, depth, mipMapCount;
    uint32_t pfSize, pfFlags, pfFourCC, pfBitCount, pfMasks[4];
    uint32_t caps, caps2;

    void parse(const uint8_t* h) {
        auto at = [h](uint32_t fileOffset) { return le32(h + fileOffset - 4); };
        size = at(4);
        flags = at(8);
        height = at(12);
        width = at(16);
        pitchOrLinearSize = at(20);
        depth = at(24);
        mipMapCount = at(28);
        pfSize = at(76);
        pfFlags = at(80);
        pfFourCC = at(84);
        pfBitCount = at(88);
        for (int i = 0; i < 4; ++i) pfMasks[i] = at(92 + 4 * i);
        caps = at(108);
        caps2 = at(112);
    }
};

class CImageLoaderDDS : public IImageLoader {
public:
    bool isALoadableFileExtension(const char* fileName) const override {
        return fileName && std::strstr(fileName, ".dds");
    }

    bool isALoadableFileFormat(IReadFile* file) const override {
        char magic[4];
        return file && readExact(file, magic, 4) && std::memcmp(magic, "DDS ", 4) == 0;
    }

    bool loadsTexturesDirectly() const override { return true; }

    RefPtr<CImage> loadImage(IReadFile* file) const override {
        if (!file) return nullptr;
        const char* name = nameOf(file);
        uint8_t bytes[kHeaderBytes];
        int32_t got = file->seek(4) ? file->read(bytes, kHeaderBytes) : 0;
        DDSHeader h;
        if (got == int32_t(kHeaderBytes)) h.parse(bytes);
        if (got != int32_t(kHeaderBytes) || h.size != kHeaderBytes || h.pfSize != 32 ||
            (h.flags & 0x1001) != 0x1001) {
            printLogf(ELL_ERROR, "loading %s: invalid DDS header", name);
            return nullptr;
        }
        if (h.depth && (h.flags & 0x800000)) {
            printLogWithHint("UNSUPORTED DDS FORMAT TEXTURE", name, ELL_ERROR);
            return nullptr;
        }
        if (!(h.pfFlags & 0x4)) {
            printLogWithHint("UNKNOWN DDS FORMAT TEXTURE", name, ELL_ERROR);
            return nullptr;
        }
        EPixelFormat format;
        switch (h.pfFourCC) {
        case fourCC("DXT1"):
            printLogWithHint("DDS : EPF_DXT1 format", name, ELL_INFORMATION);
            format = EPF_COMPRESSED_RGBA_S3TC_DXT1;
            break;
        case fourCC("DXT2"):
        case fourCC("DXT3"):
            printLogWithHint("DDS : EPF_DXT3 format", name, ELL_INFORMATION);
            format = EPF_COMPRESSED_RGBA_S3TC_DXT3;
            break;
        case fourCC("DXT4"):
        case fourCC("DXT5"):
            printLogWithHint("DDS : EPF_DXT5 format", name, ELL_INFORMATION);
            format = EPF_COMPRESSED_RGBA_S3TC_DXT5;
            break;
        default: return nullptr;
        }
        const uint32_t levels = std::max(1u, h.mipMapCount);
        if (!h.width || !h.height || levels > fullChainLevels(std::max(h.width, h.height))) {
            printLogf(ELL_ERROR, "loading %s: invalid DDS size %u x %u with %u levels", name,
                      h.width, h.height, h.mipMapCount);
            return nullptr;
        }
        // Everything the levels take must be in the file before anything is allocated.
        const uint64_t chain = chainSize64(format, h.width, h.height, levels);
        const uint32_t available = uint32_t(std::max(file->getSize(), int32_t(kDataStart))) - kDataStart;
        if (chain > available || chain > kMaxDecodedImageBytes) {
            printLogf(ELL_ERROR, "loading %s: DDS data of %u bytes is short of its %llu-byte chain",
                      name, available, static_cast<unsigned long long>(chain));
            return nullptr;
        }
        TaggedBuffer block(size_t(chain), "quarra/video/CImageLoaderDDS");
        if (!block.get()) {
            printLogf(ELL_ERROR, "loading %s: out of memory", name);
            return nullptr;
        }
        if (!file->seek(int32_t(kDataStart)) || !readExact(file, block.get(), uint32_t(chain))) {
            printLogf(ELL_ERROR, "loading %s: read error", name);
            return nullptr;
        }
        return new CImage(format, h.width, h.height, block.release(), uint32_t(chain), levels - 1,
                          true, true);
    }
};

} // namespace

RefPtr<IImageLoader> createImageLoaderDDS() {
    return new CImageLoaderDDS;
}

} // namespace quarra
