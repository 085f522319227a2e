// Windows bitmaps: 1-, 4- and 8-bit palette images (plain or run-length encoded), 16- and
// 32-bit images with or without bit fields, and 24-bit images, stored bottom-up.
#include "quarra/core/Log.h"
#include "quarra/video/IImageLoader.h"

#include "detail/ImageFileSupport.h"

#include <algorithm>
#include <cstring>

namespace quarra {

using namespace video;
using namespace video::detail;

namespace {

// Decodes a Windows bitmap into a new image, or returns null at the first check that fails.
// loadImage checks every header field and size before it allocates for them, then reads the table
// of palette entries or masks, then the pixel data. Run-length data is first expanded into plain
// index rows, so palette images share one path from there on. Deeper images have their unused
// alpha bits set in the read buffer and are then converted in one call. The loader keeps no state
// between calls, and the helpers work only on the buffers passed to them.
constexpr const char* kTag = "quarra/video/CImageLoaderBMP";
constexpr uint32_t kHeaderBytes = 54;

enum : uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

// Expands run-length data into rows of `bits`-bit indexes (8 or 4) of the given pitch; stops at
// the end of the input, at the end-of-bitmap escape or below the last row.
void expandRLE(const uint8_t* in, size_t n, uint32_t bits, uint8_t* out, uint32_t pitch,
               uint32_t width, uint32_t height) {
    // The position counts rows in stored order, so y = 0 is the first row in the file and not the
    // top of the picture.
    uint32_t x = 0, y = 0;
    // Writes one index and steps right. An index outside the image is dropped but x still
    // advances, so damaged data can't write past the buffer. With 4 bits the even pixel takes the
    // high half of a byte: x = 3 changes only the low half of row[1].
    auto put = [&](uint32_t index) {
        if (x < width && y < height) {
            uint8_t* row = out + size_t(y) * pitch;
            if (bits == 8) {
                row[x] = uint8_t(index);
            } else {
                uint8_t& b = row[x / 2];
                b = (x & 1) ? uint8_t((b & 0xF0) | (index & 0x0F)) : uint8_t((b & 0x0F) | index << 4);
            }
        }
        ++x;
    };
    size_t i = 0;
    // Each step needs a whole two-byte code, so a single byte left at the end is ignored.
    while (i + 1 < n && y < height) {
        const uint32_t count = in[i], value = in[i + 1];
        i += 2;
        if (count) {
            // A run is cut at the right edge and never wraps to the next row. In 4-bit data the
            // two halves of the value alternate: count 5 with value 0x12 gives 1, 2, 1, 2, 1.
            for (uint32_t k = 0; k < count && x < width; ++k)
                put(bits == 8 ? value : ((k & 1) ? value & 0x0F : value >> 4));
            continue;
        }
        // A count of zero makes the second byte an escape: 0 ends the row, 1 ends the bitmap, 2
        // moves the position by the next two bytes, and 3 or more starts an absolute run of that
        // length.
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            // The move needs two more bytes. The pixels it jumps over are not written and keep
            // what the caller put in the buffer.
            if (i + 1 >= n) return;
            x += in[i];
            y += in[i + 1];
            i += 2;
        } else {
            // An absolute run of `value` indexes, padded to a 16-bit boundary.
            const size_t bytes = bits == 8 ? value : (value + 1) / 2;
            // A run that claims more bytes than the input has left is shortened to what is there,
            // and the check in the loop below stops at that point.
            const size_t available = std::min(bytes, n - i);
            for (uint32_t k = 0; k < value; ++k) {
                const size_t at = bits == 8 ? k : k / 2;
                if (at >= available) break;
                put(bits == 8 ? in[i + at] : ((k & 1) ? in[i + at] & 0x0F : in[i + at] >> 4));
            }
            // The step uses the full padded length even for a shortened run, which then ends the
            // outer loop. Five 4-bit indexes take 3 bytes and advance i by 4.
            i += (bytes + 1) & ~size_t(1);
        }
    }
}

// Whether every index of the w x h rows is below `entries`.
bool indexesInPalette(const uint8_t* rows, uint32_t pitch, uint32_t bits, uint32_t width,
                      uint32_t height, uint32_t entries) {
    // A full palette covers each value an index can hold, for example 256 entries at 8 bits, so
    // the pixels need no scan.
    if (entries >= (1u << bits)) return true;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = rows + size_t(y) * pitch;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t index;
            // Indexes are packed from the high bits down. At 1 bit, x = 10 is bit 5 of row[1],
            // since 7 - (10 & 7) = 5.
            if (bits == 8)
                index = row[x];
            else if (bits == 4)
                index = (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
            else
                index = (row[x / 8] >> (7 - (x & 7))) & 1;
            // With no entries at all the first pixel already fails, so an image that has no
            // palette is refused here unless the caller supplied colours.
            if (index >= entries) return false;
        }
    }
    return true;
}

// Sets the given bits in every 16- or 32-bit pixel of the rows.
void setBits(uint8_t* rows, uint32_t pitch, uint32_t bytesPerPixel, uint32_t width,
             uint32_t height, uint32_t mask) {
    // Only the w pixels of each row are changed; the padding up to the pitch stays as it was read.
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* p = rows + size_t(y) * pitch;
        for (uint32_t x = 0; x < width; ++x, p += bytesPerPixel) {
            if (bytesPerPixel == 2)
                putLe16(p, le16(p) | mask);
            else
                putLe32(p, le32(p) | mask);
        }
    }
}

// The format of a bit-field image: one of the plain formats of that pixel size, else unknown.
EPixelFormat formatOfMasks(uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint32_t bytes) {
    // The descriptor is fetched before the test for EPF_UNKNOWN, so getPixelFormatDesc has to
    // accept that value too.
    const EPixelFormat f = findPixelFormatByMasks(r, g, b, a);
    const SPixelFormatDesc& d = getPixelFormatDesc(f);
    // The masks alone don't settle the pixel size, so the size is compared as well. Compressed,
    // float, depth and stencil formats are refused because the caller goes on to treat the data as
    // plain colour pixels.
    if (f == EPF_UNKNOWN || d.bytesPerPixel != bytes || isCompressedPixelFormat(f) ||
        (d.flags & (EPFF_FLOAT | EPFF_DEPTH | EPFF_STENCIL)))
        return EPF_UNKNOWN;
    return f;
}

class CImageLoaderBMP : public IImageLoader {
public:
    bool isALoadableFileExtension(const char* fileName) const override {
        return fileName && (std::strstr(fileName, ".bmp") || std::strstr(fileName, ".BMP"));
    }

    // Reads from the current position without seeking first, so the file must stand at its start.
    // The two bytes stay consumed; loadImage does its own seek.
    bool isALoadableFileFormat(IReadFile* file) const override {
        uint8_t magic[2];
        return file && readExact(file, magic, 2) && magic[0] == 'B' && magic[1] == 'M';
    }

    // The order of the checks matters: later arithmetic and allocations rely on the width, height,
    // depth and offset having been accepted. Failures past the null and signature tests are
    // logged, except those of the final conversions, which just return null.
    RefPtr<CImage> loadImage(IReadFile* file) const override {
        if (!file) return nullptr;
        const char* name = nameOf(file);
        uint8_t h[kHeaderBytes];
        file->seek(0);
        const int32_t got = file->read(h, kHeaderBytes);
        // A wrong signature returns quietly, before the length test. A file that starts with BM
        // but is shorter than 54 bytes is logged as a read error.
        if (got >= 2 && (h[0] != 'B' || h[1] != 'M')) return nullptr;
        if (got != int32_t(kHeaderBytes)) {
            printLogf(ELL_ERROR, "loading %s: read error", name);
            return nullptr;
        }
        // Offsets into h count from the start of the file: 14 bytes of file header, then the
        // information header, whose first field is its own size.
        const uint32_t dataOffset = le32(h + 10);
        // The information header: 40 bytes, or the later forms that extend it (52, 56, 108 and
        // 124 bytes, whose masks stand where the 40-byte form's follow). OS/2 headers lay out
        // the fields differently.
        const uint32_t headerSize = le32(h + 14);
        if (headerSize == 12 || headerSize == 16 || headerSize == 64) {
            printLogf(ELL_ERROR, "loading %s: OS/2 BMP (%u-byte header) not supported", name, headerSize);
            return nullptr;
        }
        if (headerSize < 40 || headerSize > 124) {
            printLogf(ELL_ERROR, "loading %s: BMP header of %u bytes not supported", name, headerSize);
            return nullptr;
        }
        const int32_t width = int32_t(le32(h + 18));
        const int32_t height = int32_t(le32(h + 22));
        const uint32_t bpp = le16(h + 28);
        const uint32_t compression = le32(h + 30);
        uint32_t imageSize = le32(h + 34);
        if (compression >= 4) {
            printLogWithHint("Compression mode not supported.", name, ELL_ERROR);
            return nullptr;
        }
        if (height < 0) {
            printLogf(ELL_ERROR, "loading %s: top-down BMP rows (negative height) not supported",
                      name);
            return nullptr;
        }
        if (width <= 0 || height == 0) {
            printLogf(ELL_ERROR, "loading %s: invalid BMP size %d x %d", name, width, height);
            return nullptr;
        }
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
            printLogf(ELL_ERROR, "loading %s: BMP depth %u not supported", name, bpp);
            return nullptr;
        }
        // The expansion reads indexes in the width of bpp, so the run-length mode must agree with
        // it. This also means that run-length data never reaches the 16-, 24- and 32-bit code
        // below.
        if ((compression == BI_RLE8 && bpp != 8) || (compression == BI_RLE4 && bpp != 4)) {
            printLogf(ELL_ERROR, "loading %s: BMP run-length mode does not match depth %u", name,
                      bpp);
            return nullptr;
        }
        const uint32_t w = uint32_t(width), hgt = uint32_t(height);
        // A negative size from the file counts as 0, so the cast can't turn it into a huge length.
        const uint32_t fileSize = uint32_t(std::max(file->getSize(), 0));
        if (dataOffset > fileSize) {
            printLogf(ELL_ERROR, "loading %s: BMP pixel data offset %u is past the file", name,
                      dataOffset);
            return nullptr;
        }
        // The decoded image takes 2, 3 or 4 bytes per pixel.
        const uint32_t imageBytesPerPixel = bpp <= 16 ? 2 : bpp / 8;
        // The product is formed in 64 bits. Both sides are below 2^31 and a pixel takes at most 4
        // bytes, so it can't wrap before it is compared.
        if (uint64_t(w) * hgt * imageBytesPerPixel > kMaxDecodedImageBytes) {
            printLogf(ELL_ERROR, "loading %s: BMP of %u x %u is too large", name, w, hgt);
            return nullptr;
        }

        // Palette or masks: the words between the headers and the pixel data; more than 256
        // entries are never looked at. A palette follows the whole information header; masks
        // follow (or, in the longer headers, are) the header's first 40 bytes.
        const uint32_t tableStart = bpp <= 8 ? 14 + headerSize : kHeaderBytes;
        // An offset at or before the table gives 0 words instead of wrapping. With a 40-byte
        // header and pixel data at 1078, (1078 - 54) / 4 = 256 entries.
        const uint32_t paletteWords = dataOffset > tableStart ? (dataOffset - tableStart) / 4 : 0;
        const uint32_t keptWords = std::min(paletteWords, 256u);
        // At least one word is allocated even without a table, so a null pointer here means that
        // memory ran out.
        ScratchBuffer paletteBlock(size_t(std::max(keptWords, 1u)) * 4);
        uint8_t* palette = paletteBlock.get();
        if (!palette) {
            printLogf(ELL_ERROR, "loading %s: out of memory", name);
            return nullptr;
        }
        std::memset(palette, 0, size_t(std::max(keptWords, 1u)) * 4);
        if (keptWords && (!file->seek(int32_t(tableStart)) || !readExact(file, palette, keptWords * 4))) {
            printLogf(ELL_ERROR, "loading %s: read error", name);
            return nullptr;
        }

        // Pixel data: the stored size, or everything after the offset; it must be in the file.
        const uint32_t available = fileSize - dataOffset;
        if (imageSize == 0) imageSize = available;
        if (imageSize > available) {
            printLogf(ELL_ERROR, "loading %s: BMP data size %u exceeds the %u bytes in the file",
                      name, imageSize, available);
            return nullptr;
        }
        // Rounds up to whole 4-byte words and clears the 0 to 3 added bytes. A single 24-bit row 5
        // pixels wide, stored without its padding, has 15 bytes; it becomes 16 and so passes the
        // length test against its pitch.
        const size_t rounded = (size_t(imageSize) + 3) & ~size_t(3);
        TaggedBuffer dataBlock(rounded, kTag);
        uint8_t* data = dataBlock.get();
        if (!data) {
            printLogf(ELL_ERROR, "loading %s: out of memory", name);
            return nullptr;
        }
        std::memset(data + imageSize, 0, rounded - imageSize);
        if (!file->seek(int32_t(dataOffset)) || !readExact(file, data, imageSize)) {
            printLogf(ELL_ERROR, "loading %s: read error", name);
            return nullptr;
        }

        // Stored rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
        // words, a pitch of 16 bytes.
        const uint32_t rowPitch = uint32_t(((uint64_t(w) * bpp + 31) / 32) * 4);
        const uint8_t* rows = data;
        // Declared outside the branch because rows may point into it until the end of the
        // function. Images that are not run-length encoded ask for 0 bytes and don't use it.
        TaggedBuffer expanded(compression == BI_RLE8 || compression == BI_RLE4
                                  ? size_t(rowPitch) * hgt
                                  : 0,
                              kTag);
        if (compression == BI_RLE8 || compression == BI_RLE4) {
            if (!expanded.get()) {
                printLogf(ELL_ERROR, "loading %s: out of memory", name);
                return nullptr;
            }
            // Pixels that the run-length data skips or never reaches must read as index 0, so the
            // buffer is cleared first.
            std::memset(expanded.get(), 0, size_t(rowPitch) * hgt);
            expandRLE(data, imageSize, bpp, expanded.get(), rowPitch, w, hgt);
            rows = expanded.get();
        } else if (uint64_t(rowPitch) * hgt > rounded) {
            printLogf(ELL_ERROR, "loading %s: BMP data of %u bytes is too short for %u x %u",
                      name, imageSize, w, hgt);
            return nullptr;
        }

        if (bpp <= 8) {
            uint16_t colours[256] = {};
            uint32_t entries;
            entries = keptWords;
            // The fourth byte of a stored entry is not an alpha value. It is overwritten so that
            // the conversion from EPF_B8G8R8A8 gives opaque colours.
            for (uint32_t i = 0; i < entries; ++i) palette[i * 4 + 3] = 0xFF;
            if (entries && !convertPixels(EPF_B8G8R8A8, palette, 0, EPF_R5G5B5A1, colours, 0,
                                          entries, 1, 0))
                return nullptr;
            if (bpp == 1 && entries < 2) {
                // A two-colour image without its palette is black on white, as its index
                // values say; a palette entry that is there is used.
                if (entries == 0) colours[0] = 0x0001; // opaque black
                colours[1] = 0xFFFF;                   // opaque white
                entries = 2;
            }
            // Has to come before the unpacking, which looks colours up by these indexes; entries
            // past the palette would otherwise be taken from the zeroed rest of the table.
            if (!indexesInPalette(rows, rowPitch, bpp, w, hgt, entries)) {
                printLogf(ELL_ERROR, "loading %s: BMP palette index beyond the %u palette entries",
                          name, entries);
                return nullptr;
            }
            RefPtr<CImage> image = new CImage(EPF_R5G5B5A1, w, hgt);
            if (!image->getData() ||
                !unpackPalettizedPixels(rows, rowPitch, bpp, EPF_R5G5B5A1, colours,
                                        image->getData(), image->getPitch(), w, hgt, 1))
                return nullptr;
            return image;
        }

        EPixelFormat fileFormat, imageFormat;
        uint32_t* masks = nullptr;
        uint32_t maskValues[4] = {0, 0, 0, 0};
        if (compression == BI_BITFIELDS) {
            // For these depths the table starts at byte 54, right after the first 40 header bytes,
            // so its first words are the red, green, blue and alpha masks. Words that are not
            // there stay 0.
            for (uint32_t i = 0; i < 4 && i < keptWords; ++i) maskValues[i] = le32(palette + i * 4);
            masks = maskValues;
        }
        if (bpp == 16) {
            uint32_t alphaBits;
            if (masks) {
                // The bits that no colour mask claims. Masks 0x7C00, 0x03E0 and 0x001F leave
                // 0x8000; 565 masks leave 0.
                const uint32_t complement = ~(masks[0] | masks[1] | masks[2]) & 0xFFFF;
                fileFormat = formatOfMasks(masks[0], masks[1], masks[2], complement, 2);
                if (fileFormat == EPF_UNKNOWN) {
                    printLogWithHint("BMP format not supported", name, ELL_ERROR);
                    return nullptr;
                }
                // Formats with alpha in the top bits are converted to their counterparts with
                // alpha in the lowest bits; others, such as 565, keep their layout.
                imageFormat = fileFormat == EPF_A1R5G5B5   ? EPF_R5G5B5A1
                              : fileFormat == EPF_A4R4G4B4 ? EPF_R4G4B4A4
                                                           : fileFormat;
                // The file's alpha is kept only if its fourth mask names exactly the leftover
                // bits. Otherwise those bits are set in each pixel, which makes the image opaque.
                const bool ownAlpha = keptWords >= 4 && masks[3] == complement;
                alphaBits = ownAlpha ? 0 : complement;
            } else {
                fileFormat = EPF_A1R5G5B5;
                imageFormat = EPF_R5G5B5A1;
                alphaBits = 0x8000;
            }
            // Changes the read buffer in place, so it must run before convertPixels reads the same
            // data.
            if (alphaBits) setBits(data, rowPitch, 2, w, hgt, alphaBits);
        } else if (bpp == 24) {
            fileFormat = EPF_B8G8R8;
            imageFormat = EPF_R8G8B8;
        } else if (masks) {
            const uint32_t complement = ~(masks[0] | masks[1] | masks[2]);
            fileFormat = imageFormat = formatOfMasks(masks[0], masks[1], masks[2], complement, 4);
            if (fileFormat == EPF_UNKNOWN) {
                printLogWithHint("BMP format not supported", name, ELL_ERROR);
                return nullptr;
            }
            // With a fourth mask of 0 beside colour masks that cover the low 24 bits, complement
            // is 0xFF000000 and every alpha byte becomes 0xFF.
            if (keptWords >= 4 && masks[3] != complement && complement != 0)
                setBits(data, rowPitch, 4, w, hgt, complement);
        } else {
            fileFormat = imageFormat = EPF_B8G8R8A8;
        }

        RefPtr<CImage> image = new CImage(imageFormat, w, hgt);
        if (!image->getData() || !convertPixels(fileFormat, data, rowPitch, imageFormat,
                                                image->getData(), image->getPitch(), w, hgt, 1))
            return nullptr;
        return image;
    }
};

} // namespace

// The class is local to this source file, so this function is the way to get an instance.
RefPtr<IImageLoader> createImageLoaderBMP() {
    return new CImageLoaderBMP;
}

} // namespace quarra
