#include "swfplayer/movie/BitmapTags.h"

#include "swfplayer/base/SwfByteBuffer.h"
#include "swfplayer/base/SwfFile.h"
#include "swfplayer/base/SwfImage.h"
#include "swfplayer/base/SwfLog.h"
#include "swfplayer/movie/BitmapCharacter.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/movie/SwfStream.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace swfplayer {

namespace {

// zlib never makes more than about 1032 bytes out of one; sizes a tag claims beyond that
// cannot come from its bytes and are refused before memory is taken.
constexpr int64_t kInflateRatio = 1032;
constexpr int64_t kInflateSlack = 64;
constexpr int32_t kInflateChunk = 4096;

bool fitsTag(int64_t inflatedSize, int32_t tagBytes) {
    return inflatedSize <= int64_t(tagBytes) * kInflateRatio + kInflateSlack && inflatedSize < INT32_MAX;
}

// Premultiplied colour c of alpha a back to straight colour, c * 255 / a, as a table: the
// division per channel would dominate decoding a large image.
struct Unpremultiply {
    uint8_t table[256][256];
    Unpremultiply() {
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c) table[a][c] = a == 0 ? 0 : uint8_t(c * 255 / a);
    }
};

const Unpremultiply& unpremultiply() {
    static const Unpremultiply table;
    return table;
}

void addBitmap(MovieDefinitionSub* definition, int id, BitmapInfo* info) {
    SwfPtr<BitmapInfo> held(info);
    SwfPtr<BitmapCharacter> character(new BitmapCharacter(definition->getPlayer(), info));
    if (character) definition->addBitmapCharacter(id, character.get());
}

// Rows of colour-table indices (each padded to 4 bytes) after a table of count entries.
void decodeColorMapped(SwfFile* file, int32_t limit, bool alpha, int32_t count, SwfImage* image) {
    const int32_t entry = alpha ? 4 : 3;
    const int64_t rowBytes = (int64_t(image->width) + 3) & ~int64_t(3);
    const int64_t size = int64_t(count) * entry + rowBytes * image->height;
    uint8_t* data = new (std::nothrow) uint8_t[size_t(size)];
    if (!data) return;
    inflateWrapper(file, data, int32_t(size), limit);
    // Indices past the table's end read as transparent black.
    uint8_t table[256][4] = {};
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(table[i], data + i * entry, size_t(entry));
        if (!alpha) table[i][3] = 255;
    }
    const uint8_t* indices = data + int64_t(count) * entry;
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* in = indices + rowBytes * y;
        uint8_t* out = image->rowPointer(y);
        for (int32_t x = 0; x < image->width; ++x, out += entry) std::memcpy(out, table[in[x]], size_t(entry));
    }
    delete[] data;
}

// 5-6-5 pixels, little-endian, rows padded to 4 bytes.
void decodeRgb565(SwfFile* file, int32_t limit, bool alpha, SwfImage* image) {
    const int64_t rowBytes = (2 * int64_t(image->width) + 3) & ~int64_t(3);
    const int64_t size = rowBytes * image->height;
    uint8_t* data = new (std::nothrow) uint8_t[size_t(size)];
    if (!data) return;
    inflateWrapper(file, data, int32_t(size), limit);
    for (int32_t y = 0; y < image->height; ++y) {
        const uint8_t* in = data + rowBytes * y;
        uint8_t* out = image->rowPointer(y);
        for (int32_t x = 0; x < image->width; ++x, in += 2) {
            const uint32_t value = uint32_t(in[0]) | uint32_t(in[1]) << 8;
            *out++ = uint8_t(in[1] & 0xF8);
            *out++ = uint8_t((value >> 3) & 0xFC);
            *out++ = uint8_t(in[0] << 3);
            if (alpha) *out++ = 255;
        }
    }
    delete[] data;
}

// Four bytes a pixel: reserved (or alpha), then red, green and blue.
void decodeRgb32(SwfFile* file, int32_t limit, bool alpha, SwfImage* image) {
    const int64_t size = int64_t(image->width) * image->height * 4;
    if (alpha) {
        // An RGBA image's rows are unpadded: the pixels inflate straight into it and turn
        // from premultiplied (a, r, g, b) to straight (r, g, b, a) in place.
        inflateWrapper(file, image->data, int32_t(size), limit);
        const Unpremultiply& u = unpremultiply();
        uint8_t* p = image->data;
        for (int64_t i = 0; i < size; i += 4, p += 4) {
            const uint8_t* row = u.table[p[0]];
            const uint8_t a = p[0];
            p[0] = row[p[1]];
            p[1] = row[p[2]];
            p[2] = row[p[3]];
            p[3] = a;
        }
        return;
    }
    uint8_t* data = new (std::nothrow) uint8_t[size_t(size)];
    if (!data) return;
    inflateWrapper(file, data, int32_t(size), limit);
    const uint8_t* in = data;
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* out = image->rowPointer(y);
        for (int32_t x = 0; x < image->width; ++x, in += 4, out += 3) {
            out[0] = in[1];
            out[1] = in[2];
            out[2] = in[3];
        }
    }
    delete[] data;
}

} // namespace

bool inflateWrapper(SwfFile* file, void* destination, int32_t size, int32_t limit) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    zs.next_out = out;
    zs.avail_out = uInt(size > 0 ? size : 0);
    int result = inflateInit(&zs);
    if (result != Z_OK) {
        swf_log("error: inflate_wrapper() inflateInit() returned %d\n", result);
        if (size > 0) std::memset(out, 0, size_t(size));
        return false;
    }
    // The input is read a chunk at a time (one byte a call would cost more than inflating),
    // never past the limit: the tag loop puts the file at the tag's end afterwards anyway.
    uint8_t chunk[kInflateChunk];
    bool whole = false;
    for (;;) {
        if (zs.avail_in == 0 && limit > 0) {
            const int32_t want = limit < kInflateChunk ? limit : kInflateChunk;
            const int32_t got = file ? file->readBytes(chunk, want) : 0;
            if (got > 0) {
                limit -= got;
                zs.next_in = chunk;
                zs.avail_in = uInt(got);
            } else {
                limit = 0;
            }
        }
        result = inflate(&zs, Z_SYNC_FLUSH);
        if (result == Z_OK) continue;
        if (result == Z_STREAM_END) {
            whole = zs.avail_out == 0;
            break;
        }
        swf_log("error: inflate_wrapper() inflate() returned %d\n", result);
        break;
    }
    // Pixels a broken stream did not deliver read as zero, not as whatever the memory held.
    if (zs.avail_out > 0) std::memset(zs.next_out, 0, zs.avail_out);
    const int end = inflateEnd(&zs);
    if (end != Z_OK) swf_log("error: inflate_wrapper() inflateEnd() return %d\n", end);
    return whole;
}

void defineBitsJpegLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition) {
    const int id = in->readU16();
    if (tagCode == TAG_DEFINE_BITS_JPEG3) in->readU32();   // where the alpha data starts
    if (definition->skipsBitmapData() == 0) {
        if (tagCode == TAG_DEFINE_BITS_JPEG3)
            swf_log("swfplayer is not linked to jpeglib/zlib -- can't load jpeg/zipped image data!\n");
        else
            swf_log("swfplayer is not linked to jpeglib -- can't load jpeg image data!\n");
    }
    addBitmap(definition, id, createBitmapInfoEmpty(1, 1));
}

void defineBitsLosslessLoader(SwfStream* in, int tagCode, MovieDefinitionSub* definition) {
    const bool alpha = tagCode == TAG_DEFINE_BITS_LOSSLESS2;
    const int id = in->readU16();
    const int format = in->readU8();
    const int32_t width = in->readU16();
    const int32_t height = in->readU16();
    // No pixels to read (or an image of no area): a placeholder of the declared size.
    if (definition->skipsBitmapData() != 0 || in->getPosition() >= in->getTagEndPosition() || width == 0 ||
        height == 0) {
        addBitmap(definition, id, createBitmapInfoEmpty(width, height));
        return;
    }
    const int32_t tableCount = format == 3 ? int32_t(in->readU8()) + 1 : 0;
    const int32_t limit = in->bytesLeftInTag();
    const int64_t pixelBytes = format == 3   ? ((int64_t(width) + 3) & ~int64_t(3)) * height + tableCount * 4
                               : format == 4 ? ((2 * int64_t(width) + 3) & ~int64_t(3)) * height
                                             : int64_t(width) * height * 4;
    if (!fitsTag(pixelBytes, limit)) {
        swf_log("bitmap %d: %d x %d pixels cannot come from %d bytes\n", id, int(width), int(height), int(limit));
        addBitmap(definition, id, createBitmapInfoEmpty(width, height));
        return;
    }
    SwfImage* image = alpha ? static_cast<SwfImage*>(make_image_rgba(width, height))
                            : static_cast<SwfImage*>(make_image_rgb(width, height));
    if (!image) {
        addBitmap(definition, id, createBitmapInfoEmpty(width, height));
        return;
    }
    SwfFile* file = in->getFile();
    switch (format) {
    case 3: decodeColorMapped(file, limit, alpha, tableCount, image); break;
    case 4: decodeRgb565(file, limit, alpha, image); break;
    case 5: decodeRgb32(file, limit, alpha, image); break;
    default:
        // Shown as it was made; zeroed so that no stale memory reaches the screen.
        if (image->data) std::memset(image->data, 0, size_t(int64_t(image->pitch) * image->height));
        break;
    }
    BitmapInfo* info = alpha ? createBitmapInfoRgba(static_cast<SwfImageRgba*>(image))
                             : createBitmapInfoRgb(static_cast<SwfImageRgb*>(image));
    delete image;
    addBitmap(definition, id, info);
}

void defineBitmapFileLoader(SwfStream* in, int, MovieDefinitionSub* definition) {
    const int id = in->readU16();
    const int32_t width = in->readU16();
    const int32_t height = in->readU16();
    const bool compressed = in->readU8() != 0;
    const uint32_t length = in->readU32();
    const int32_t left = in->bytesLeftInTag();
    const bool fits = compressed ? fitsTag(int64_t(length), left) : int64_t(length) <= left;
    SwfByteBuffer* bytes = fits ? new (std::nothrow) SwfByteBuffer() : nullptr;
    if (!bytes || !bytes->resize(int32_t(length))) {
        if (!fits) swf_log("bitmap %d: %u bytes of image data cannot come from %d bytes\n", id, length, int(left));
        delete bytes;
        addBitmap(definition, id, createBitmapInfoEmpty(width, height));
        return;
    }
    if (compressed)
        inflateWrapper(in->getFile(), bytes->data(), int32_t(length), left);
    else if (in->getFile()->readBytes(bytes->data(), int32_t(length)) != int32_t(length))
        std::memset(bytes->data(), 0, length);
    bytes->setSize(int32_t(length));
    addBitmap(definition, id, createBitmapInfoEncoded(width, height, bytes));
}

} // namespace swfplayer
