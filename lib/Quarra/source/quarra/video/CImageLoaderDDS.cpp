// DirectDraw Surface files: textures of every format the header can name, and S3TC images.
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

// Reads DirectDraw Surface files in two ways. For textures, readHeader turns the header into a
// description, and loadData later reads the header again and passes the levels to loadTextureData,
// starting at the level whose size the description gives. For images, loadImage accepts only the
// S3TC codes and copies the whole level chain, still compressed, into a CImage. Nothing is
// remembered between the calls, so loadData works out for itself which pixel bits are unused. In
// that case it goes through a patched copy of the data in memory instead of the file.
constexpr uint32_t kHeaderBytes = 124;
constexpr uint32_t kDataStart = 128;

// Packs four characters with the first in the lowest byte, as le32 reads them from the file:
// "DXT1" becomes 0x31545844. It is constexpr so that the results can serve as case labels, and the
// array of 5 holds four characters and the terminator.
constexpr uint32_t fourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// The header fields, named by their offsets in the file.
struct DDSHeader {
    // These have no values until parse has run, so a caller must check that the full header was
    // read before using any of them.
    uint32_t size, flags, height, width, pitchOrLinearSize, depth, mipMapCount;
    uint32_t pfSize, pfFlags, pfFourCC, pfBitCount, pfMasks[4];
    uint32_t caps, caps2;

    void parse(const uint8_t* h) {
        // The buffer starts after the 4-byte magic, hence the subtraction: the height at file
        // offset 12 is at h + 8. The caller must supply all 124 bytes.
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

// Code pairs such as DXT2 and DXT3 share one format, so the difference between them is lost here.
// An unlisted code gives EPF_UNKNOWN, which readHeader reports.
EPixelFormat formatOfFourCC(uint32_t code) {
    switch (code) {
    case fourCC("DXT1"): return EPF_COMPRESSED_RGBA_S3TC_DXT1;
    case fourCC("DXT2"):
    case fourCC("DXT3"): return EPF_COMPRESSED_RGBA_S3TC_DXT3;
    case fourCC("DXT4"):
    case fourCC("DXT5"): return EPF_COMPRESSED_RGBA_S3TC_DXT5;
    case fourCC("ATI1"): return EPF_COMPRESSED_3DC_X;
    case fourCC("ATI2"): return EPF_COMPRESSED_3DC_XY;
    case fourCC("PTC2"): return EPF_COMPRESSED_RGBA_PVRTC_2BPP;
    case fourCC("PTC4"): return EPF_COMPRESSED_RGBA_PVRTC_4BPP;
    case fourCC("ETC0"): return EPF_COMPRESSED_ETC1_RGB8;
    case fourCC("ATC "): return EPF_COMPRESSED_ATC_RGB;
    case fourCC("ATCA"): return EPF_COMPRESSED_ATC_RGBA_EXPLICIT_ALPHA;
    case fourCC("ATCI"): return EPF_COMPRESSED_ATC_RGBA_INTERPOLATED_ALPHA;
    default: return EPF_UNKNOWN;
    }
}

// The uncompressed format of a header's masks and bit count, and in unusedBits the bits of
// each pixel that the file leaves unused (an X8R8G8B8 file is read as B8G8R8A8 whose alpha
// byte is set). Masks match together with the declared bits a pixel: 32-bit data with the
// masks of a 24-bit format is not that format. EPF_UNKNOWN when nothing fits.
EPixelFormat formatOfMasks(const DDSHeader& h, uint32_t& unusedBits) {
    unusedBits = 0;
    uint32_t r = 0, g = 0, b = 0, a = 0;
    // One flag brings three separate colour masks; the other uses the first mask for all three
    // channels. With neither flag the colour masks stay 0, and only a format with no colour bits
    // can match.
    if (h.pfFlags & 0x40) {
        r = h.pfMasks[0];
        g = h.pfMasks[1];
        b = h.pfMasks[2];
    } else if (h.pfFlags & 0x20000) {
        r = g = b = h.pfMasks[0];
    }
    // The alpha mask in the header counts only when a flag announces it; otherwise whatever is
    // stored there is ignored.
    if (h.pfFlags & 0x3) a = h.pfMasks[3];
    auto find = [&](uint32_t alpha) {
        // Walks the whole format table and returns the first match, so the enumeration order
        // decides between formats with equal masks and size.
        for (uint32_t i = 0; i < EPF_COUNT; ++i) {
            const EPixelFormat f = EPixelFormat(i);
            const SPixelFormatDesc& d = getPixelFormatDesc(f);
            if (f != EPF_UNKNOWN && !isCompressedPixelFormat(f) && d.redMask == r && d.greenMask == g &&
                d.blueMask == b && d.alphaMask == alpha && d.bytesPerPixel * 8 == h.pfBitCount)
                return f;
        }
        return EPF_UNKNOWN;
    };
    EPixelFormat format = find(a);
    // The second try treats the unclaimed bits as alpha. Colour masks 0xFF0000, 0xFF00 and 0xFF
    // leave 0xFF000000, which is returned in unusedBits if a format fits. It is limited to 32-bit
    // pixels, and loadData relies on that when it patches 4 bytes at a time.
    if (format == EPF_UNKNOWN && a == 0 && h.pfBitCount == 32 && (r | g | b) != 0) {
        const uint32_t unused = ~(r | g | b);
        format = find(unused);
        if (format != EPF_UNKNOWN) unusedBits = unused;
    }
    return format;
}

// Reads the header of a texture file: 124 bytes after the magic, of the sizes they announce.
bool readTextureHeader(IReadFile* file, DDSHeader& h) {
    uint8_t bytes[kHeaderBytes];
    // A failed seek counts as 0 bytes read, so it ends in the same error as a short file.
    const int32_t got = file->seek(4) ? file->read(bytes, kHeaderBytes) : 0;
    if (got == int32_t(kHeaderBytes)) h.parse(bytes);
    // The length is tested first because h is not filled in after a short read.
    if (got != int32_t(kHeaderBytes) || h.size != uint32_t(got) || h.pfSize != 32) {
        printLogf(ELL_ERROR, "loading %s: invalid DDS header", nameOf(file));
        return false;
    }
    return true;
}

// The texture route is readHeader followed by loadData with a description that may ask for a
// smaller level; loadImage is independent of both.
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

    // Fills in desc step by step, so after a false return it may be partly changed and must not be
    // used.
    bool readHeader(IReadFile* file, STextureDesc& desc) const override {
        if (!file) return false;
        const char* name = nameOf(file);
        DDSHeader h;
        if (!readTextureHeader(file, h)) return false;
        if (h.caps2 & 0x200) {
            // All six bits of this mask must be set; a cube map that lacks one of its faces is
            // refused.
            if ((h.caps2 & 0xFC00) != 0xFC00) {
                printLogf(ELL_ERROR, "loading %s: partial cube map not supported", name);
                return false;
            }
            desc.Type = ETT_CUBE_MAP;
        } else {
            desc.Type = (h.caps2 & 0x200000) ? ETT_3D : ETT_2D;
        }
        desc.Layout = ETL_LINEAR;
        desc.Width = h.width;
        desc.Height = h.height;
        // The depth field counts only when its flag is set. Without it the depth is 1, whatever
        // the field holds, so the zero test below doesn't reject flat textures.
        desc.Depth = (h.flags & 0x800000) ? h.depth : 1;
        if (!desc.Width || !desc.Height || !desc.Depth) {
            printLogf(ELL_ERROR, "loading %s: invalid DDS size %u x %u x %u", name, desc.Width,
                      desc.Height, desc.Depth);
            return false;
        }
        // A count of 0 or 1 both mean that there is just the base level.
        desc.HasMipmaps = h.mipMapCount > 1;
        if (desc.HasMipmaps) {
            // The largest side decides the length of the chain: 256 x 64 needs 9 levels, from 256
            // down to 1.
            const uint32_t expected = fullChainLevels(std::max({desc.Width, desc.Height, desc.Depth}));
            if (h.mipMapCount != expected) {
                printLogf(ELL_ERROR,
                          "loading %s: only complete mipmap chains are supported; expected %u, got %u",
                          name, expected, h.mipMapCount);
                return false;
            }
        }
        // A four-character code takes precedence, and the masks are then not looked at.
        if (h.pfFlags & 0x4) {
            desc.PixelFormat = formatOfFourCC(h.pfFourCC);
            if (desc.PixelFormat == EPF_UNKNOWN) {
                const uint32_t c = h.pfFourCC;
                printLogf(ELL_ERROR, "loading %s: unknown FourCC -- %c%c%c%c", name, char(c),
                          char(c >> 8), char(c >> 16), char(c >> 24));
                return false;
            }
            return true;
        }
        uint32_t unusedBits = 0;
        // The unused bits are dropped here, since the description has no place for them; loadData
        // derives them again from the same header.
        desc.PixelFormat = formatOfMasks(h, unusedBits);
        if (desc.PixelFormat == EPF_UNKNOWN) {
            const bool rgb = (h.pfFlags & 0x40) != 0;
            printLogf(ELL_ERROR,
                      "loading %s: unknown pixel format (0x%08x, 0x%08x, 0x%08x, 0x%08x) of %u bits a pixel",
                      name, h.pfMasks[0], rgb ? h.pfMasks[1] : 0u, rgb ? h.pfMasks[2] : 0u,
                      (h.pfFlags & 0x3) ? h.pfMasks[3] : 0u, h.pfBitCount);
            return false;
        }
        return true;
    }

    // The description may give the size of a smaller level than the file's first one. The data
    // before that level is then skipped, which needs a file with a level count.
    bool loadData(IReadFile* file, ITexture* texture, const STextureDesc& desc) const override {
        if (!file || !texture) return false;
        const char* name = nameOf(file);
        DDSHeader h;
        if (!readTextureHeader(file, h)) return false;
        // Reading starts at the file's level of the description's size.
        uint64_t skipped = 0;
        if (h.mipMapCount) {
            const uint32_t depth = (h.flags & 0x800000) ? h.depth : 1;
            if (!bytesBeforeLevel(desc.PixelFormat, h.width, h.height, depth, desc.Width, desc.Height, skipped))
                return false;
        } else if (h.width != desc.Width || h.height != desc.Height) {
            return false;
        }
        // The stored size describes the file's first level, so it is compared only if reading
        // starts there and the texture keeps the file's format. Otherwise the two sizes would
        // measure different things.
        if (!skipped && (h.flags & 0x80000) && desc.PixelFormat == texture->getPixelFormat() &&
            h.pitchOrLinearSize != texture->getLevelOffset(1) - texture->getLevelOffset(0)) {
            printLogf(ELL_ERROR, "loading %s: level 0 size mismatch", name);
            return false;
        }
        const uint64_t fileSize = uint64_t(std::max(file->getSize(), 0));
        // Added in 64 bits. Passing this test is what keeps the subtractions from fileSize below
        // from wrapping.
        if (skipped + kDataStart > fileSize) {
            printLogf(ELL_ERROR, "loading %s: read error", name);
            return false;
        }
        // Whether there are mipmaps is taken from the file and not from the caller's description,
        // because the source must be read as it is stored.
        STextureDesc fileDesc = desc;
        fileDesc.HasMipmaps = h.mipMapCount > 1;
        // The stored pitch is that of the file's level 0, which is read only when nothing is
        // skipped.
        const uint32_t pitch = ((h.flags & 0x8) && !skipped) ? h.pitchOrLinearSize : 0;
        uint32_t unusedBits = 0;
        // Only unusedBits is wanted; the format itself is already in desc. For four-character
        // codes it stays 0 and the file is read directly.
        if (!(h.pfFlags & 0x4)) formatOfMasks(h, unusedBits);
        if (!unusedBits) {
            // The skipped bytes count from the start of the pixel data, not of the file. Reading
            // the header left the file at byte 128, which is 4 bytes of magic and 124 of header.
            const CFileDataSource source(uint32_t(fileSize - skipped - kDataStart), uint32_t(skipped), pitch, false);
            return loadTextureData(file, source, fileDesc, texture);
        }
        // The unused bits of every pixel are set (an opaque alpha), in a copy of the data read
        // from memory under the file's name.
        const uint64_t bytes = fileSize - kDataStart;
        if (bytes > kMaxDecodedImageBytes) {
            printLogf(ELL_ERROR, "loading %s: DDS data of %llu bytes is too large", name,
                      static_cast<unsigned long long>(bytes));
            return false;
        }
        // The extra byte keeps the allocation above zero even when there is no data, and nothrow
        // turns a failure into a null that can be reported.
        uint8_t* data = new (std::nothrow) uint8_t[size_t(bytes) + 1];
        if (!data) {
            printLogf(ELL_ERROR, "loading %s: out of memory", name);
            return false;
        }
        if (!file->seek(int32_t(kDataStart)) || !readExact(file, data, uint32_t(bytes))) {
            // The buffer is a raw pointer until the memory file exists, so each exit before that
            // has to free it.
            delete[] data;
            printLogf(ELL_ERROR, "loading %s: read error", name);
            return false;
        }
        // Sets the unused bits in whole 4-byte pixels: 0x00102030 becomes 0xFF102030. The whole
        // data area is patched, including levels that are skipped afterwards, and 1 to 3 trailing
        // bytes are left alone.
        for (size_t i = 0; i + 4 <= size_t(bytes); i += 4) putLe32(data + i, le32(data + i) | unusedBits);
        RefPtr<IReadFile> memory = createMemoryReadFile(data, int32_t(bytes), name, true);
        if (!memory) {
            delete[] data;
            return false;
        }
        // The copy starts at the data: no header before it.
        const CFileDataSource source(uint32_t(bytes - skipped), uint32_t(skipped), pitch, false);
        return loadTextureData(memory.get(), source, fileDesc, texture);
    }

    // Stricter than the texture route about the format, but it accepts a mipmap chain that stops
    // early.
    RefPtr<CImage> loadImage(IReadFile* file) const override {
        if (!file) return nullptr;
        const char* name = nameOf(file);
        uint8_t bytes[kHeaderBytes];
        int32_t got = file->seek(4) ? file->read(bytes, kHeaderBytes) : 0;
        DDSHeader h;
        if (got == int32_t(kHeaderBytes)) h.parse(bytes);
        // Both bits of 0x1001 must be set in the flags. As above, the length is tested first
        // because h is empty after a short read.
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
        // Other codes return null without a log line, even those that readHeader accepts for
        // textures.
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
        // A stored count of 0 still means one level. The upper limit below keeps a false count
        // from asking for levels smaller than 1 x 1.
        const uint32_t levels = std::max(1u, h.mipMapCount);
        if (!h.width || !h.height || levels > fullChainLevels(std::max(h.width, h.height))) {
            printLogf(ELL_ERROR, "loading %s: invalid DDS size %u x %u with %u levels", name,
                      h.width, h.height, h.mipMapCount);
            return nullptr;
        }
        // Everything the levels take must be in the file before anything is allocated.
        const uint64_t chain = chainSize64(format, h.width, h.height, levels);
        // The size is raised to at least 128 before the subtraction, so a shorter file gives 0
        // available bytes and doesn't wrap.
        const uint32_t available = uint32_t(std::max(file->getSize(), int32_t(kDataStart))) - kDataStart;
        // Past this test the chain fits in 32 bits, since it is no larger than available, and the
        // casts below lose nothing.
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
        // The image takes over the block, so release must be called only here, after the last step
        // that can fail. The level argument leaves out the base level: a chain of 9 passes 8, and
        // a single level passes 0.
        return new CImage(format, h.width, h.height, block.release(), uint32_t(chain), levels - 1,
                          true, true);
    }
};

} // namespace

RefPtr<IImageLoader> createImageLoaderDDS() {
    return new CImageLoaderDDS;
}

} // namespace quarra
