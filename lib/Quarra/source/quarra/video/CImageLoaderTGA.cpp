// Truevision TGA: true-colour (plain and run-length encoded) images of 8, 16, 24 and 32 bits,
// and grey images of 8 bits and of 16 (grey and alpha). Besides images, the loader fills
// textures straight from the file.
#include "quarra/core/Log.h"
#include "quarra/io/IReadFile.h"
#include "quarra/video/IImageLoader.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/STextureDesc.h"

#include "detail/ImageFileSupport.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quarra {

using namespace video;
using namespace video::detail;

namespace {

constexpr const char* kTag = "quarra/video/CImageLoaderTGA";
constexpr uint32_t kHeaderBytes = 18;
// The 17 characters and the closing zero fill the array exactly, so comparing 18 bytes includes
// the zero.
constexpr char kSignature[18] = "TRUEVISION-XFILE.";

// Holds the fields the loader uses, filled one by one in readTGAHeader; it does not mirror the
// layout of the 18 header bytes.
struct TGAHeader {
    uint8_t idLength;
    uint8_t colourMapType;
    uint8_t imageType;
    uint16_t colourMapLength;
    uint8_t colourMapEntrySize;
    uint16_t width;
    uint16_t height;
    uint8_t depth;
    uint8_t descriptor;

    uint32_t bytesPerPixel() const { return depth / 8u; }
    // Entry sizes are rounded up to whole bytes: 256 entries of 15 bits take 512 bytes. Without a
    // colour map the result is 0, whatever the other fields say.
    uint32_t colourMapBytes() const {
        return colourMapType ? uint32_t(colourMapLength) * ((colourMapEntrySize + 7u) / 8u) : 0;
    }
    // When this bit is clear, the first row in the file is the bottom one and the loaders ask for
    // a flip.
    bool topDown() const { return (descriptor & 0x20) != 0; }
    // A 16-bit colour image whose descriptor declares no alpha bits: bit 15 is not alpha, and
    // the image is opaque.
    bool opaque16() const { return imageType != 3 && depth == 16 && (descriptor & 0x0F) == 0; }
};

// Grey images (type 3) of 16 bits hold grey and alpha, one byte each.
EPixelFormat fileFormatOf(const TGAHeader& h) {
    if (h.imageType == 3) return h.depth == 16 ? EPF_L8A8 : EPF_L8;
    switch (h.depth) {
    case 8: return EPF_L8;
    case 16: return EPF_A1R5G5B5;
    case 24: return EPF_B8G8R8;
    default: return EPF_B8G8R8A8;
    }
}

// Only 24-bit pixels change format, from blue first to red first. The pixel size stays the same,
// which lets loadImage convert inside one buffer.
EPixelFormat imageFormatOf(const TGAHeader& h) {
    return h.depth == 24 ? EPF_R8G8B8 : fileFormatOf(h);
}

// Sets the alpha bit of every 16-bit pixel.
void makeOpaque16(uint8_t* pixels, size_t bytes) {
    // Pixels are stored low byte first, so bit 15 is the top bit of every second byte: 0x7C00 lies
    // as 00 7C and becomes 00 FC.
    for (size_t i = 1; i < bytes; i += 2) pixels[i] |= 0x80;
}

// Reads the header, skips the ID field and the colour map and checks type and depth; leaves
// the file at the first pixel byte.
bool readTGAHeader(IReadFile* file, TGAHeader& h) {
    const char* name = nameOf(file);
    uint8_t b[kHeaderBytes];
    if (!file->seek(0) || !readExact(file, b, kHeaderBytes)) {
        printLogf(ELL_ERROR, "loading %s: read error", name);
        return false;
    }
    h.idLength = b[0];
    h.colourMapType = b[1];
    h.imageType = b[2];
    h.colourMapLength = le16(b + 5);
    h.colourMapEntrySize = b[7];
    h.width = le16(b + 12);
    h.height = le16(b + 14);
    h.depth = b[16];
    h.descriptor = b[17];
    // A relative seek from the end of the header. The ID field comes before the colour map, so the
    // two skips must stay in this order.
    if (!file->seek(h.idLength, true)) {
        printLogf(ELL_ERROR, "loading %s: read error", name);
        return false;
    }
    // Type 10 is the run-length form of type 2. Colour-mapped and run-length grey images are
    // refused here, but a colour map attached to an accepted type is merely skipped.
    if (h.imageType != 2 && h.imageType != 3 && h.imageType != 10) {
        printLogWithHint("Unsupported TGA file type", name, ELL_ERROR);
        return false;
    }
    // At most 65535 entries of 32 bytes, about 2 MB, so the cast to a signed offset cannot
    // overflow.
    if (h.colourMapBytes() && !file->seek(int32_t(h.colourMapBytes()), true)) {
        printLogf(ELL_ERROR, "loading %s: read error", name);
        return false;
    }
    if (h.depth != 8 && h.depth != 16 && h.depth != 24 && h.depth != 32) {
        printLogWithHint("Unsupported TGA format", name, ELL_ERROR);
        return false;
    }
    if (h.imageType == 3 && h.depth != 8 && h.depth != 16) {
        printLogf(ELL_ERROR, "loading %s: grey TGA of %u bits not supported", name, unsigned(h.depth));
        return false;
    }
    if (!h.width || !h.height) {
        printLogf(ELL_ERROR, "loading %s: empty TGA image", name);
        return false;
    }
    // Catches an ID field or colour map that reaches beyond the end of the file, in case the seeks
    // themselves went through.
    if (file->getPos() > file->getSize()) {
        printLogf(ELL_ERROR, "loading %s: read error", name);
        return false;
    }
    return true;
}

} // namespace

namespace video {
namespace detail {

// Expands run-length packets into outBytes bytes; false when the input ends first. A packet
// reaching past the end of the output is cut.
bool expandTGARunLength(const uint8_t* in, size_t n, uint32_t bytesPerPixel, uint8_t* out,
                        size_t outBytes) {
    size_t i = 0, o = 0;
    while (o < outBytes) {
        if (i >= n) return false;
        const uint32_t packet = in[i++];
        if (packet & 0x80) {
            if (n - i < bytesPerPixel) return false;
            const uint8_t* pixel = in + i;
            i += bytesPerPixel;
            // A set top bit marks a run of the low seven bits plus one: 0x83 is 131, and 131 - 127
            // gives 4 copies of the pixel.
            for (uint32_t k = 0, count = packet - 127; k < count && o < outBytes; ++k) {
                const size_t part = std::min<size_t>(bytesPerPixel, outBytes - o);
                std::memcpy(out + o, pixel, part);
                o += part;
            }
        } else {
            // A raw packet holds one pixel more than its value: 2 means 3 pixels, or 9 bytes at 24
            // bits. Only the part that still fits the output has to be present in the input.
            const size_t bytes = size_t(packet + 1) * bytesPerPixel;
            const size_t part = std::min(bytes, outBytes - o);
            if (n - i < part) return false;
            std::memcpy(out + o, in + i, part);
            i += part;
            o += part;
        }
    }
    return true;
}

// Reads run-length pixel data from the file's position into out; logs and fails on a file
// that ends early or cannot hold that many pixels.
bool readTGARunLength(IReadFile* file, uint32_t bytesPerPixel, uint8_t* out, size_t outBytes) {
    const char* name = nameOf(file);
    const uint32_t remaining = remainingBytes(file);
    // A packet of 1 + bytesPerPixel bytes gives at most 128 pixels.
    if (outBytes > uint64_t(remaining) * 128) {
        printLogf(ELL_ERROR, "loading %s: TGA run-length data ends early", name);
        return false;
    }
    TaggedBuffer input(remaining, "quarra/video/CImageLoaderTGA");
    if (!input.get()) {
        printLogf(ELL_ERROR, "loading %s: out of memory", name);
        return false;
    }
    if (!readExact(file, input.get(), remaining)) {
        printLogf(ELL_ERROR, "loading %s: read error", name);
        return false;
    }
    if (!expandTGARunLength(input.get(), remaining, bytesPerPixel, out, outBytes)) {
        printLogf(ELL_ERROR, "loading %s: TGA run-length data ends early", name);
        return false;
    }
    return true;
}

} // namespace detail
} // namespace video

namespace {

class CImageLoaderTGA : public IImageLoader {
public:
    bool isALoadableFileExtension(const char* fileName) const override {
        return fileName && (std::strstr(fileName, ".tga") || std::strstr(fileName, ".TGA"));
    }

    // Recognises files by the signature in their last 18 bytes; one without that footer can be
    // chosen only by its extension. The file is left at its end, which does no harm because
    // readTGAHeader seeks to the start.
    bool isALoadableFileFormat(IReadFile* file) const override {
        if (!file || file->getSize() < 26) return false;
        char footer[18];
        return file->seek(file->getSize() - 18) && readExact(file, footer, 18) &&
               std::memcmp(footer, kSignature, 18) == 0;
    }

    bool loadsTexturesDirectly() const override { return true; }

    bool readHeader(IReadFile* file, STextureDesc& desc) const override {
        TGAHeader h;
        if (!file || !readTGAHeader(file, h)) return false;
        desc.Type = ETT_2D;
        desc.Layout = ETL_LINEAR;
        // The texture path keeps the file's own order, blue first at 24 bits, whereas loadImage
        // delivers red first.
        desc.PixelFormat = fileFormatOf(h);
        desc.Width = h.width;
        desc.Height = h.height;
        desc.Depth = 1;
        desc.HasMipmaps = false;
        return true;
    }

    // Pixels go to the texture straight from the file where possible. Run-length and opaque 16-bit
    // data must be changed first and take a detour through a buffer in memory.
    bool loadData(IReadFile* file, ITexture* texture, const STextureDesc& desc) const override {
        if (!file || !texture) return false;
        TGAHeader h;
        if (!readTGAHeader(file, h)) return false;
        const char* name = nameOf(file);
        // A TGA file holds a single level, so a description of a smaller size cannot be served.
        if (desc.Width != h.width || desc.Height != h.height) {
            printLogWithHint("TGA Format does not support loading of low res mipmap", name, ELL_ERROR);
            return false;
        }
        STextureDesc fileDesc = desc;
        fileDesc.PixelFormat = fileFormatOf(h);
        fileDesc.HasMipmaps = false;
        if (h.imageType != 10 && !h.opaque16()) {
            // readTGAHeader has left the file at the first pixel byte, so what remains begins with
            // the pixels. The last argument asks for a flip when the rows run from bottom to top.
            const CFileDataSource source(remainingBytes(file), 0, 0, !h.topDown());
            return loadTextureData(file, source, fileDesc, texture);
        }
        // Run-length data is expanded first, and the alpha bit of opaque 16-bit pixels set,
        // and the pixels are read from memory, under the file's name.
        const uint64_t bytes = uint64_t(h.width) * h.height * h.bytesPerPixel();
        if (bytes > kMaxDecodedImageBytes) {
            printLogf(ELL_ERROR, "loading %s: TGA of %u x %u is too large", name, h.width, h.height);
            return false;
        }
        uint8_t* expanded = new (std::nothrow) uint8_t[size_t(bytes)];
        if (!expanded) {
            printLogf(ELL_ERROR, "loading %s: out of memory", name);
            return false;
        }
        const bool read = h.imageType == 10 ? readTGARunLength(file, h.bytesPerPixel(), expanded, size_t(bytes))
                                            : bytes <= remainingBytes(file) && readExact(file, expanded, uint32_t(bytes));
        if (!read) {
            // readTGARunLength has already logged its own failure; only the plain read still needs
            // a message.
            if (h.imageType != 10) printLogf(ELL_ERROR, "loading %s: read error", name);
            delete[] expanded;
            return false;
        }
        if (h.opaque16()) makeOpaque16(expanded, size_t(bytes));
        // The final true hands the array to the memory file, so it is deleted here only if no file
        // was made. The file stays alive until loadTextureData has returned.
        RefPtr<IReadFile> memory = createMemoryReadFile(expanded, int32_t(bytes), name, true);
        if (!memory) {
            delete[] expanded;
            return false;
        }
        const CFileDataSource source(uint32_t(bytes), 0, 0, !h.topDown());
        return loadTextureData(memory.get(), source, fileDesc, texture);
    }

    RefPtr<CImage> loadImage(IReadFile* file) const override {
        if (!file) return nullptr;
        TGAHeader h;
        if (!readTGAHeader(file, h)) return nullptr;
        const char* name = nameOf(file);
        const uint32_t bpp = h.bytesPerPixel();
        const uint64_t bytes = uint64_t(h.width) * h.height * bpp;
        if (bytes > kMaxDecodedImageBytes) {
            printLogf(ELL_ERROR, "loading %s: TGA of %u x %u is too large", name, h.width, h.height);
            return nullptr;
        }
        // Plain data has a known length, so a short file is refused before the image is allocated.
        // For run-length data readTGARunLength makes its own test.
        if (h.imageType != 10 && bytes > remainingBytes(file)) {
            printLogf(ELL_ERROR, "loading %s: read error", name);
            return nullptr;
        }
        const EPixelFormat fileFormat = fileFormatOf(h);
        const EPixelFormat imageFormat = imageFormatOf(h);
        // No error jumps cross this function, unlike the JPEG and PNG decoders, so the RefPtr can
        // release the image on each early return.
        RefPtr<CImage> image = new CImage(imageFormat, h.width, h.height);
        uint8_t* data = static_cast<uint8_t*>(image->getData());
        if (!data) {
            printLogf(ELL_ERROR, "loading %s: out of memory", name);
            return nullptr;
        }
        if (h.imageType == 10) {
            if (!readTGARunLength(file, bpp, data, size_t(bytes))) return nullptr;
        } else if (!readExact(file, data, uint32_t(bytes))) {
            printLogf(ELL_ERROR, "loading %s: read error", name);
            return nullptr;
        }
        if (h.opaque16()) makeOpaque16(data, size_t(bytes));
        // Source and destination are the same memory. The call is made even when both formats are
        // equal, because it also turns bottom-up rows over: the last argument is 1 unless the file
        // is top-down.
        if (!convertPixels(fileFormat, data, image->getPitch(), imageFormat, data,
                           image->getPitch(), h.width, h.height, h.topDown() ? 0 : 1))
            return nullptr;
        return image;
    }
};

} // namespace

RefPtr<IImageLoader> createImageLoaderTGA() {
    return new CImageLoaderTGA;
}

} // namespace quarra
