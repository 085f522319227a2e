/*
 * Holds a pixel block with optional smaller levels and offers pixel access, filling, clipped
 * copying and area-averaged scaling. Level 0 is Data, and level n is entry n - 1 of the
 * null-terminated MipMaps table. The levels are either separate allocations or pointers into Data;
 * OwnLevels tells which, and DeleteMemory tells whether Data itself is the image's to free. Copies
 * clip first and then pass to convertPixels, except for PVRTC, which is moved block by block. A
 * conversion that fails leaves an empty image, so code that makes temporary images tests their
 * Data.
 */
#include "quarra/video/CImage.h"

#include "kzf/memory/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quarra {

using namespace video;

namespace {

constexpr const char* kTag = "quarra/video/CImage";

// A request for zero bytes gives null, so an image without area has no Data and is turned away by
// the same tests as a failed allocation.
void* allocate(size_t bytes) {
    return bytes ? MemAllocTagged(bytes, kTag) : nullptr;
}

// Never goes below 1, so a long thin image keeps shrinking along one side: 5 becomes 2, then 1,
// and stays 1.
uint32_t halve(uint32_t v) {
    return v > 1 ? v >> 1 : 1;
}

// Gives the same size as calling halve level times: 20 at level 3 is 2, and at level 5 the shift
// gives 0, which is raised to 1. Shifting a 32-bit value by 32 or more is undefined in C++, hence
// the separate case.
uint32_t levelDimension(uint32_t v, uint32_t level) {
    uint32_t shifted = level >= 32 ? 0 : v >> level;
    return shifted ? shifted : 1;
}

// Formats of four unpacked bytes, which the scaled copy reads and writes directly.
bool isFourByteFormat(EPixelFormat f) {
    const SPixelFormatDesc& d = getPixelFormatDesc(f);
    return !isCompressedPixelFormat(f) && d.componentType == EPCT_UNSIGNED_BYTE &&
           d.bytesPerPixel == 4 && d.componentCount == 4 && !(d.flags & EPFF_PACKED);
}

// Relies on the PVRTC formats standing next to each other in the enumeration, between these two
// ends. A format placed inside the range would be treated as PVRTC by copyTo.
bool isPVRTC(EPixelFormat f) {
    return f >= EPF_COMPRESSED_RGB_PVRTC_2BPP && f <= EPF_COMPRESSED_RGBA_PVRTCII_4BPP;
}

// Byte offset of pixel (x, y) in rows of the given pitch (blocks for compressed formats).
size_t pixelOffset(EPixelFormat f, uint32_t pitch, uint32_t x, uint32_t y) {
    // For compressed formats bytesPerPixel counts the bytes of a block. With 4x4 blocks of 8 bytes
    // and a pitch of 32, pixel (9, 5) lies in block (2, 1), at 32 + 16 = 48.
    const SPixelFormatDesc& d = getPixelFormatDesc(f);
    if (isCompressedPixelFormat(f))
        return size_t(y / d.blockHeight) * pitch + size_t(x / d.blockWidth) * d.bytesPerPixel;
    // The multiplication by bits comes before the division, so formats under a byte per pixel keep
    // their place: at 4 bits, x = 3 gives 12 / 8 = byte 1.
    return size_t(y) * pitch + size_t(x) * d.bitsPerPixel / 8;
}

} // namespace

CImage::CImage(EPixelFormat format, uint32_t width, uint32_t height)
    : CImage(format, width, height, false) {}

CImage::CImage(EPixelFormat format, uint32_t width, uint32_t height, bool withMipMaps)
    : Width(width), Height(height), PixelFormat(format) {
    Pitch = computePitch(format, width);
    DataSize = Pitch * height;
    Data = allocate(DataSize);
    DeleteMemory = true;
    // Comes last because allocateLevels depends on Data and the size fields, and makes no levels
    // when the base allocation failed.
    allocateLevels(withMipMaps);
}

// With ownForeignMemory the image uses the caller's block directly, and deleteMemory decides who
// frees it. If that is false, the block must outlive the image. Otherwise the pixels are copied,
// and a null data leaves the new block unfilled.
CImage::CImage(EPixelFormat format, uint32_t width, uint32_t height, void* data,
               bool ownForeignMemory, bool deleteMemory)
    : Width(width), Height(height), PixelFormat(format) {
    Pitch = computePitch(format, width);
    DataSize = Pitch * height;
    if (ownForeignMemory) {
        Data = data;
        DeleteMemory = deleteMemory;
    } else {
        // A copy nobody else knows of is always the image's to free.
        Data = allocate(DataSize);
        if (Data && data) std::memcpy(Data, data, DataSize);
        DeleteMemory = true;
    }
}

// Takes a block in which the base level is followed directly by its smaller levels. mipLevelCount
// does not include the base and is an upper limit, since only levels that fit in dataSize are
// listed.
CImage::CImage(EPixelFormat format, uint32_t width, uint32_t height, void* data,
               uint32_t dataSize, uint32_t mipLevelCount, bool ownForeignMemory,
               bool deleteMemory)
    : Width(width), Height(height), DataSize(dataSize), PixelFormat(format) {
    Pitch = computePitch(format, width);
    if (ownForeignMemory) {
        Data = data;
        DeleteMemory = deleteMemory;
    } else {
        Data = allocate(dataSize);
        if (Data && data) std::memcpy(Data, data, dataSize);
        DeleteMemory = true;
    }
    if (!Data || !mipLevelCount) return;
    // Only levels that lie wholly inside the block are listed.
    uint64_t offset = computeMipLevelSize2D(format, width, height, 0, false);
    uint32_t fitting = 0;
    // With levels of 64, 16 and 4 bytes and a dataSize of 83, the first smaller level ends at 80
    // and is taken, while the next would end at 84 and is not. The sums are 64-bit so that they
    // cannot wrap below dataSize, and the cap of 64 bounds the loop for any requested count.
    while (fitting < mipLevelCount && fitting < 64) {
        uint64_t size = computeMipLevelSize2D(format, width, height, fitting + 1, false);
        if (offset + size > dataSize) break;
        offset += size;
        ++fitting;
    }
    if (!fitting) return;
    MipMaps = static_cast<void**>(allocate(sizeof(void*) * (fitting + 1)));
    if (!MipMaps) return;
    uint8_t* p = static_cast<uint8_t*>(Data) + computeMipLevelSize2D(format, width, height, 0, false);
    for (uint32_t i = 0; i < fitting; ++i) {
        // These pointers lie inside Data and OwnLevels is not set here, so makeEmpty frees the
        // table but not the levels one by one.
        MipMaps[i] = p;
        p += computeMipLevelSize2D(format, width, height, i + 1, false);
    }
    MipMaps[fitting] = nullptr;
    MipLevelCount = fitting;
    HasMipMaps = true;
}

// Makes a copy of the source in another format, converting level 0 only. A null source or a failed
// conversion ends in makeEmpty, which callers can recognise by null Data. A source with zero width
// or height skips the conversion and is not an error.
CImage::CImage(EPixelFormat format, const CImage* source)
    : CImage(format, source ? source->Width : 0, source ? source->Height : 0,
             source && source->HasMipMaps) {
    if (!source || (Width && Height &&
                    (!Data || !source->Data ||
                     !convertPixels(source->PixelFormat, source->Data, source->Pitch, format,
                                    Data, Pitch, Width, Height, 0))))
        makeEmpty();
}

CImage::~CImage() {
    makeEmpty();
}

// Can run twice on one image, as when the converting constructor fails and the destructor follows.
// The pointers are set to null at the end so that the second run does not free the same memory
// again.
void CImage::makeEmpty() {
    if (DeleteMemory) MemFree(Data);
    if (MipMaps) {
        // The walk stops at the null entry, so whoever builds the table must write that entry even
        // when fewer levels were made than planned.
        if (OwnLevels)
            for (void** level = MipMaps; *level; ++level) MemFree(*level);
        // The table is always the image's own.
        MemFree(MipMaps);
    }
    Data = nullptr;
    MipMaps = nullptr;
    Width = Height = Pitch = DataSize = 0;
    PixelFormat = EPF_UNKNOWN;
    MipLevelCount = 0;
    HasMipMaps = OwnLevels = false;
}

void CImage::allocateLevels(bool withMipMaps) {
    if (!withMipMaps || !Data) return;
    uint32_t count = 0;
    // Counts the halvings until both sides are 1, without the base: 8x2 goes to 4x1, 2x1 and 1x1,
    // which makes 3. A 1x1 image has no smaller level but is still marked as having mip maps.
    for (uint32_t w = Width, h = Height; w > 1 || h > 1; w = halve(w), h = halve(h)) ++count;
    HasMipMaps = true;
    if (!count) return;
    // The extra entry is for the closing null that makeEmpty looks for.
    MipMaps = static_cast<void**>(allocate(sizeof(void*) * (count + 1)));
    if (!MipMaps) return;
    OwnLevels = true;
    const uint32_t bpp = getPixelFormatDesc(PixelFormat).bytesPerPixel;
    uint32_t w = Width, h = Height;
    uint32_t made = 0;
    for (; made < count; ++made) {
        w = halve(w);
        h = halve(h);
        size_t bytes = size_t(w) * h * bpp;
        void* level = allocate(bytes);
        // Running out of memory shortens the chain instead of failing the image. The levels made
        // so far stay usable, because the terminator and MipLevelCount are both set from made.
        if (!level) break;
        // Each level is filled with one byte value taken from its index: 0 for level 1, 15 for
        // level 2, 30 for level 3, cut to eight bits.
        std::memset(level, int(uint8_t(15 * made)), bytes);
        MipMaps[made] = level;
    }
    MipMaps[made] = nullptr;
    MipLevelCount = made;
}

// With three smaller levels, level 3 is MipMaps[2] and level 4 gives null. Level 0 may be null as
// well if the image is empty.
void* CImage::getMipLevelData(uint32_t level) const {
    if (level == 0) return Data;
    if (level > MipLevelCount || !MipMaps) return nullptr;
    return MipMaps[level - 1];
}

// Pitches of smaller levels are not stored but computed anew from the level's width, so their rows
// must be laid out as computePitch says.
uint32_t CImage::getLevelPitch(uint32_t level) const {
    return level == 0 ? Pitch : computePitch(PixelFormat, levelDimension(Width, level));
}

// Positions outside the image and formats without a case are ignored silently.
void CImage::setPixel(uint32_t x, uint32_t y, const color& c) {
    if (x >= Width || y >= Height || !Data) return;
    uint8_t* p = static_cast<uint8_t*>(Data) + size_t(y) * Pitch;
    switch (PixelFormat) {
    case EPF_A8: p[x] = c.A; break;
    case EPF_R5G6B5: {
        // Drops the low bits of each channel: R 255, G 128, B 8 become 31, 32 and 1, which pack to
        // 0xFC01. The word is written in the machine's byte order, and getPixel and fill read it
        // back the same way.
        uint16_t v = uint16_t((c.R >> 3) << 11 | (c.G >> 2) << 5 | c.B >> 3);
        std::memcpy(p + x * 2, &v, 2);
        break;
    }
    case EPF_A1R5G5B5: {
        // Alpha keeps only its top bit, so 128 and above is opaque and anything lower reads back
        // as 0.
        uint16_t v = uint16_t((c.A >> 7) << 15 | (c.R >> 3) << 10 | (c.G >> 3) << 5 | c.B >> 3);
        std::memcpy(p + x * 2, &v, 2);
        break;
    }
    case EPF_R8G8B8: p += size_t(x) * 3; p[0] = c.R; p[1] = c.G; p[2] = c.B; break;
    case EPF_A8R8G8B8: p += size_t(x) * 4; p[0] = c.A; p[1] = c.R; p[2] = c.G; p[3] = c.B; break;
    case EPF_B8G8R8A8: p += size_t(x) * 4; p[0] = c.B; p[1] = c.G; p[2] = c.R; p[3] = c.A; break;
    case EPF_R8G8B8A8: p += size_t(x) * 4; p[0] = c.R; p[1] = c.G; p[2] = c.B; p[3] = c.A; break;
    default: break;
    }
}

// Transparent black is returned for a position outside the image, for missing data and for
// unsupported formats, so it cannot be told apart from a real pixel of that value. Formats without
// alpha report 255.
color CImage::getPixel(uint32_t x, uint32_t y) const {
    if (x >= Width || y >= Height || !Data) return color(0, 0, 0, 0);
    const uint8_t* p = static_cast<const uint8_t*>(Data) + size_t(y) * Pitch;
    // Repeats the top bits in the freed low bits so that the full range is reached: 31 becomes 255
    // and 16 becomes 132. A mere shift would end at 248. The six-bit version likewise turns 63
    // into 255.
    auto five = [](uint32_t v) { return uint8_t(v << 3 | v >> 2); };
    auto six = [](uint32_t v) { return uint8_t(v << 2 | v >> 4); };
    auto word = [p](uint32_t at) {
        uint16_t v;
        std::memcpy(&v, p + size_t(at) * 2, 2);
        return uint32_t(v);
    };
    switch (PixelFormat) {
    case EPF_A8: return color(0, 0, 0, p[x]);
    // Luminance is grey: the same value in R, G and B.
    case EPF_L8: return color(p[x], p[x], p[x], 255);
    case EPF_L16: {
        // Scales 0..65535 to 0..255 with rounding to nearest, so 32768 gives 128. The largest
        // product is about 16.7 million and fits in 32 bits.
        const uint8_t l = uint8_t((word(x) * 255 + 32767) / 65535);
        return color(l, l, l, 255);
    }
    case EPF_L8A8: {
        const uint32_t v = word(x);
        // Luminance is the low half of the machine-order word and alpha the high half; EPF_A8L8
        // below has them the other way round.
        return color(uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v >> 8));
    }
    case EPF_A8L8: {
        const uint32_t v = word(x);
        return color(uint8_t(v >> 8), uint8_t(v >> 8), uint8_t(v >> 8), uint8_t(v));
    }
    case EPF_R5G6B5: {
        uint16_t v;
        std::memcpy(&v, p + x * 2, 2);
        return color(five(v >> 11), six((v >> 5) & 0x3F), five(v & 0x1F), 255);
    }
    case EPF_A1R5G5B5: {
        uint16_t v;
        std::memcpy(&v, p + x * 2, 2);
        return color(five((v >> 10) & 0x1F), five((v >> 5) & 0x1F), five(v & 0x1F),
                     (v & 0x8000) ? 255 : 0);
    }
    case EPF_R8G8B8: p += size_t(x) * 3; return color(p[0], p[1], p[2], 255);
    case EPF_A8R8G8B8: p += size_t(x) * 4; return color(p[1], p[2], p[3], p[0]);
    case EPF_B8G8R8A8: p += size_t(x) * 4; return color(p[2], p[1], p[0], p[3]);
    case EPF_R8G8B8A8: p += size_t(x) * 4; return color(p[0], p[1], p[2], p[3]);
    default: return color(0, 0, 0, 0);
    }
}

void CImage::fill(const color& c) {
    uint32_t word;
    switch (PixelFormat) {
    case EPF_R5G6B5:
    case EPF_A1R5G5B5: {
        // A one-pixel image lets setPixel do the packing, so both agree on the bit layout. The
        // 16-bit result is then doubled to fill a 32-bit word: 0xFC01 becomes 0xFC01FC01.
        CImage one(PixelFormat, 1, 1);
        if (!one.Data) return;
        one.setPixel(0, 0, c);
        uint16_t v;
        std::memcpy(&v, one.Data, 2);
        word = uint32_t(v) | uint32_t(v) << 16;
        break;
    }
    case EPF_A8R8G8B8: {
        // The bytes are listed in memory order and copied into the word, so the pattern written
        // out is the same on machines of either byte order.
        const uint8_t b[4] = {c.A, c.R, c.G, c.B};
        std::memcpy(&word, b, 4);
        break;
    }
    case EPF_B8G8R8A8: {
        const uint8_t b[4] = {c.B, c.G, c.R, c.A};
        std::memcpy(&word, b, 4);
        break;
    }
    case EPF_R8G8B8A8: word = c.toWord(); break;
    default: return;
    }
    if (!Data) return;
    uint8_t* p = static_cast<uint8_t*>(Data);
    for (uint32_t i = 0, n = DataSize / 4; i < n; ++i) std::memcpy(p + size_t(i) * 4, &word, 4);
}

// Here level picks the level of the target; the source is read from its level 0 in both overloads.
void CImage::copyTo(CImage* target, const vector2di& pos, uint32_t level) const {
    copyTo(target, pos, rect(0, 0, int32_t(Width), int32_t(Height)), nullptr, level);
}

// Copies the part of sourceRect that lands inside both the clip rectangle and the target level.
// pos is where the rectangle's upper left corner goes and may be negative. Nothing is reported
// when nothing can be copied.
void CImage::copyTo(CImage* target, const vector2di& pos, const rect& sourceRect,
                    const rect* clipRect, uint32_t level) const {
    if (!target || !Data || level > target->MipLevelCount) return;
    uint8_t* targetData = static_cast<uint8_t*>(target->getMipLevelData(level));
    if (!targetData) return;
    const int32_t levelWidth = int32_t(levelDimension(target->Width, level));
    const int32_t levelHeight = int32_t(levelDimension(target->Height, level));
    const rect levelArea(0, 0, levelWidth, levelHeight);
    rect area = clipRect ? *clipRect : levelArea;
    // A clip rectangle reaching past the level would write outside it.
    area.clipAgainst(levelArea);
    rect src = sourceRect;
    src.clipAgainst(rect(0, 0, int32_t(Width), int32_t(Height)));

    // A position left of or above the area moves the source origin by as much.
    int64_t x = pos.X, y = pos.Y;
    int64_t sx = src.UpperLeftCorner.X, sy = src.UpperLeftCorner.Y;
    int64_t w = src.getWidth(), h = src.getHeight();
    if (x < area.UpperLeftCorner.X) {
        int64_t d = area.UpperLeftCorner.X - x;
        sx += d;
        w -= d;
        x = area.UpperLeftCorner.X;
    }
    if (y < area.UpperLeftCorner.Y) {
        int64_t d = area.UpperLeftCorner.Y - y;
        sy += d;
        h -= d;
        y = area.UpperLeftCorner.Y;
    }
    w = std::min<int64_t>(w, area.LowerRightCorner.X - x);
    h = std::min<int64_t>(h, area.LowerRightCorner.Y - y);
    // An empty or negative size means no overlap. It has to be caught here, since the values are
    // cast to unsigned further down and would turn into huge counts.
    if (w <= 0 || h <= 0) return;

    const uint32_t targetPitch = target->getLevelPitch(level);
    // PVRTC blocks are stored in twiddled order and not in rows, so the row-based path below
    // cannot address them. They are moved unchanged, which requires the same format on both sides.
    if (isPVRTC(PixelFormat)) {
        if (target->PixelFormat != PixelFormat) return;
        const SPixelFormatDesc& d = getPixelFormatDesc(PixelFormat);
        const uint32_t bw = d.blockWidth, bh = d.blockHeight;
        // Rounds up to whole blocks, with at least one: a width of 10 with blocks 4 wide needs 3.
        const uint32_t srcBlocksX = std::max(1u, (Width + bw - 1) / bw);
        const uint32_t srcBlocksY = std::max(1u, (Height + bh - 1) / bh);
        const uint32_t dstBlocksX = std::max(1u, (uint32_t(levelWidth) + bw - 1) / bw);
        const uint32_t dstBlocksY = std::max(1u, (uint32_t(levelHeight) + bh - 1) / bh);
        const uint32_t targetSize =
            level == 0 ? target->DataSize
                       : computeMipLevelSize2D(target->PixelFormat, target->Width,
                                               target->Height, level, false);
        const uint32_t bx0 = uint32_t(sx) / bw, by0 = uint32_t(sy) / bh;
        const uint32_t tx0 = uint32_t(x) / bw, ty0 = uint32_t(y) / bh;
        // The start is rounded down and the end up, so blocks touched only in part are copied
        // whole. With blocks 4 wide, x = 6 and w = 5 cover pixels 6 to 10, which gives blocks 1
        // and 2.
        const uint32_t blocksW = uint32_t((x + w + bw - 1) / bw) - tx0;
        const uint32_t blocksH = uint32_t((y + h + bh - 1) / bh) - ty0;
        const uint8_t* from = static_cast<const uint8_t*>(Data);
        for (uint32_t j = 0; j < blocksH; ++j) {
            for (uint32_t i = 0; i < blocksW; ++i) {
                const uint32_t fx = bx0 + i, fy = by0 + j, tx = tx0 + i, ty = ty0 + j;
                // Rounding to blocks can reach beyond the last block of either image, so each pair
                // is tested here, and the byte offsets are tested against both sizes afterwards.
                if (fx >= srcBlocksX || fy >= srcBlocksY || tx >= dstBlocksX || ty >= dstBlocksY)
                    continue;
                const size_t s = size_t(computeTwiddledIndex(srcBlocksX, srcBlocksY, fx, fy)) * 8;
                const size_t t = size_t(computeTwiddledIndex(dstBlocksX, dstBlocksY, tx, ty)) * 8;
                if (s + 8 > DataSize || t + 8 > targetSize) continue;
                std::memcpy(targetData + t, from + s, 8);
            }
        }
        return;
    }
    // The other formats are handled row by row from the clipped corners, and convertPixels bridges
    // any difference in format.
    const uint8_t* from =
        static_cast<const uint8_t*>(Data) + pixelOffset(PixelFormat, Pitch, uint32_t(sx), uint32_t(sy));
    uint8_t* to = targetData + pixelOffset(target->PixelFormat, targetPitch, uint32_t(x), uint32_t(y));
    convertPixels(PixelFormat, from, Pitch, target->PixelFormat, to, targetPitch, uint32_t(w),
                  uint32_t(h), 0);
}

// Resamples level 0 into the target's level 0, weighting each source pixel by the area it shares
// with the target pixel. Equal sizes go to copyTo instead. The target's smaller levels are not
// updated.
void CImage::copyToScaling(CImage* target) const {
    if (!target || !Data || !target->Data) return;
    if (target->Width == Width && target->Height == Height) {
        copyTo(target, vector2di(0, 0));
        return;
    }
    const uint32_t sw = Width, sh = Height, dw = target->Width, dh = target->Height;
    if (!sw || !sh || !dw || !dh) return;

    // The source as four unpacked bytes per pixel.
    const uint8_t* src = static_cast<const uint8_t*>(Data);
    uint32_t srcPitch = Pitch;
    EPixelFormat srcFormat = PixelFormat;
    RefPtr<CImage> srcCopy;
    if (!isFourByteFormat(PixelFormat)) {
        // Averaging works on separate bytes, so other formats are first converted to a temporary
        // image. If that conversion fails, the temporary is empty and the target stays as it was.
        srcCopy = new CImage(EPF_R8G8B8A8, this);
        if (!srcCopy->Data) return;
        src = static_cast<const uint8_t*>(srcCopy->Data);
        srcPitch = srcCopy->Pitch;
        srcFormat = EPF_R8G8B8A8;
    }
    uint8_t* dst = static_cast<uint8_t*>(target->Data);
    uint32_t dstPitch = target->Pitch;
    EPixelFormat dstFormat = target->PixelFormat;
    RefPtr<CImage> dstCopy;
    if (!isFourByteFormat(target->PixelFormat)) {
        // The result is built in this buffer when the target has another format, and is converted
        // into the target at the end.
        dstCopy = new CImage(EPF_R8G8B8A8, dw, dh);
        if (!dstCopy->Data) return;
        dst = static_cast<uint8_t*>(dstCopy->Data);
        dstPitch = dstCopy->Pitch;
        dstFormat = EPF_R8G8B8A8;
    }
    uint8_t map[4] = {0, 1, 2, 3};
    // map[c] is the source channel that feeds target channel c, so two four-byte formats with
    // different channel orders need no extra conversion.
    buildChannelMap(srcFormat, dstFormat, map);

    // Along one axis a destination pixel d covers [d * s, (d + 1) * s) in units where a source
    // texel spans n units (s source texels over n destination pixels); weights are overlaps.
    struct Span {
        uint32_t first;
        std::vector<uint32_t> weights;
    };
    auto spans = [](uint32_t s, uint32_t n) {
        std::vector<Span> out(n);
        for (uint32_t d = 0; d < n; ++d) {
            // Scaling 3 texels to 2 pixels, pixel 0 covers [0, 3) and pixel 1 covers [3, 6), with
            // 2 units per texel. The weights are 2, 1 from texel 0 and 1, 2 from texel 1. Integers
            // keep each sum at exactly s.
            const uint64_t lo = uint64_t(d) * s, hi = uint64_t(d + 1) * s;
            // hi is exclusive, so the last unit covered is hi - 1. Without the subtraction, a span
            // ending on a texel border would take in the next texel, which at the edge lies
            // outside the image.
            const uint32_t first = uint32_t(lo / n), last = uint32_t((hi - 1) / n);
            out[d].first = first;
            for (uint32_t t = first; t <= last; ++t) {
                const uint64_t a = std::max<uint64_t>(lo, uint64_t(t) * n);
                const uint64_t b = std::min<uint64_t>(hi, uint64_t(t + 1) * n);
                out[d].weights.push_back(uint32_t(b - a));
            }
        }
        return out;
    };
    const std::vector<Span> xs = spans(sw, dw), ys = spans(sh, dh);
    // The weights along one axis sum to sw and along the other to sh, so every target pixel has
    // this same divisor.
    const uint64_t total = uint64_t(sw) * sh;
    for (uint32_t dy = 0; dy < dh; ++dy) {
        const Span& ySpan = ys[dy];
        uint8_t* out = dst + size_t(dy) * dstPitch;
        for (uint32_t dx = 0; dx < dw; ++dx) {
            const Span& xSpan = xs[dx];
            uint64_t sum[4] = {0, 0, 0, 0};
            for (size_t j = 0; j < ySpan.weights.size(); ++j) {
                const uint8_t* row = src + size_t(ySpan.first + j) * srcPitch;
                for (size_t i = 0; i < xSpan.weights.size(); ++i) {
                    const uint8_t* p = row + size_t(xSpan.first + i) * 4;
                    const uint64_t weight = uint64_t(ySpan.weights[j]) * xSpan.weights[i];
                    for (int c = 0; c < 4; ++c) sum[c] += weight * p[c];
                }
            }
            // Adding half the divisor rounds to nearest: two texels of 10 and 13 averaged into one
            // pixel give (23 + 1) / 2 = 12.
            for (int c = 0; c < 4; ++c)
                out[size_t(dx) * 4 + c] = uint8_t((sum[map[c]] + total / 2) / total);
        }
    }
    if (dstCopy)
        convertPixels(EPF_R8G8B8A8, dst, dstPitch, target->PixelFormat, target->Data,
                      target->Pitch, dw, dh, 0);
}

// Both sides must match at the same level: from 64x16, a wanted 16x4 is level 2, while 16x8 is
// never met and gives -1. The search ends at 1x1, so a wanted size of 0 also gives -1.
int32_t CImage::findMipLevelOfSize(uint32_t width, uint32_t height, uint32_t wantedWidth,
                                   uint32_t wantedHeight) {
    if (wantedWidth > width || wantedHeight > height) return -1;
    for (int32_t level = 0;; ++level) {
        if (width == wantedWidth && height == wantedHeight) return level;
        if (width <= 1 && height <= 1) return -1;
        width = halve(width);
        height = halve(height);
    }
}

} // namespace quarra
