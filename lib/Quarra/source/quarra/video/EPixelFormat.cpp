/*
 * Describes the pixel formats in one constant table, a row per format, and answers size, name,
 * mask and byte-order questions from it. The size functions build on sliceSize, which measures one
 * two-dimensional slice from the row's block or bit counts; its callers shrink the dimensions for
 * a mip level, multiply by depth and add up levels. Rows and names are found by position, so both
 * tables must keep the order of EPixelFormat. No function keeps state between calls: results go
 * into the return value or the caller's buffer.
 */
#include "quarra/video/EPixelFormat.h"

#include <cstring>

namespace quarra {
namespace video {

namespace {

// Short forms of the flag bits, or-ed together in the flags column: A | L marks a row with both
// alpha and luminance.
constexpr uint32_t A = EPFF_ALPHA;
constexpr uint32_t F = EPFF_FLOAT;
constexpr uint32_t L = EPFF_LUMINANCE;
constexpr uint32_t C = EPFF_COMPRESSED;
constexpr uint32_t D = EPFF_DEPTH;
constexpr uint32_t S = EPFF_STENCIL;
constexpr uint32_t P = EPFF_PACKED;
// 255 lies outside the indexes 0 to 3, so the index < 4 test in buildChannelMap drops such a
// channel.
constexpr uint8_t X = 255; // no component

// Component types decide the swap width in swapPixelDataEndianness. In uncompressed byte rows a
// channel's index is its shift divided by 8: red of B8G8R8A8 has shift 16 and index 2.
constexpr uint8_t U8 = EPCT_UNSIGNED_BYTE;
constexpr uint8_t U16 = EPCT_UNSIGNED_SHORT;
constexpr uint8_t U32 = EPCT_UNSIGNED_INT;
constexpr uint8_t H16 = EPCT_HALF_FLOAT;
constexpr uint8_t F32 = EPCT_FLOAT;
constexpr uint8_t NONE = EPCT_NONE;

// A compressed row: byte components, no masks, no channel layout.
constexpr SPixelFormatDesc compressed(uint32_t flags, uint8_t blockBytes, uint8_t bits,
                                      uint8_t components, uint8_t blockWidth, uint8_t minimum) {
    // The bytes-per-pixel field holds the bytes of a whole block here, and the block height is
    // fixed at 4. The bits must agree with the block: 8 bytes over 4x4 pixels give 4 bits per
    // pixel, over 8x4 pixels 2 bits.
    return SPixelFormatDesc{C | flags, 0, 0, 0, 0, U8, blockBytes, bits, components,
                            {0, 0, 0, 0}, {0, 0, 0, 0}, {X, X, X, X},
                            blockWidth, 4, 1, minimum};
}

} // namespace

// clang-format off
const SPixelFormatDesc PixelFormatDescs[EPF_COUNT] = {
    // flags      red         green       blue        alpha       type  B  bits n  channel bits      shifts           component indexes  block    min
    {L,          0x000000FF, 0x000000FF, 0x000000FF, 0x00000000, U8,   1,   8, 1, {8, 8, 8, 0},     {0, 0, 0, 0},    {0, 0, 0, X},      1, 1, 1, 0}, // L8
    {L,          0x0000FFFF, 0x0000FFFF, 0x0000FFFF, 0x00000000, U16,  2,  16, 1, {16, 16, 16, 0},  {0, 0, 0, 0},    {0, 0, 0, X},      1, 1, 1, 0}, // L16
    {A,          0x00000000, 0x00000000, 0x00000000, 0x000000FF, U8,   1,   8, 1, {0, 0, 0, 8},     {0, 0, 0, 0},    {X, X, X, 0},      1, 1, 1, 0}, // A8
    {A | L,      0x0000FF00, 0x0000FF00, 0x0000FF00, 0x000000FF, U8,   2,  16, 2, {8, 8, 8, 8},     {8, 8, 8, 0},    {1, 1, 1, 0},      1, 1, 1, 0}, // A8L8
    {A | L,      0x000000FF, 0x000000FF, 0x000000FF, 0x0000FF00, U8,   2,  16, 2, {8, 8, 8, 8},     {0, 0, 0, 8},    {0, 0, 0, 1},      1, 1, 1, 0}, // L8A8
    {P,          0x0000F800, 0x000007E0, 0x0000001F, 0x00000000, U16,  2,  16, 3, {5, 6, 5, 0},     {11, 5, 0, 0},   {X, X, X, X},      1, 1, 1, 0}, // R5G6B5
    {A | P,      0x00000F00, 0x000000F0, 0x0000000F, 0x0000F000, U16,  2,  16, 4, {4, 4, 4, 4},     {8, 4, 0, 12},   {X, X, X, X},      1, 1, 1, 0}, // A4R4G4B4
    {A | P,      0x0000F000, 0x00000F00, 0x000000F0, 0x0000000F, U16,  2,  16, 4, {4, 4, 4, 4},     {12, 8, 4, 0},   {X, X, X, X},      1, 1, 1, 0}, // R4G4B4A4
    {A | P,      0x00007C00, 0x000003E0, 0x0000001F, 0x00008000, U16,  2,  16, 4, {5, 5, 5, 1},     {10, 5, 0, 15},  {X, X, X, X},      1, 1, 1, 0}, // A1R5G5B5
    {A | P,      0x0000F800, 0x000007C0, 0x0000003E, 0x00000001, U16,  2,  16, 4, {5, 5, 5, 1},     {11, 6, 1, 0},   {X, X, X, X},      1, 1, 1, 0}, // R5G5B5A1
    {0,          0x000000FF, 0x0000FF00, 0x00FF0000, 0x00000000, U8,   3,  24, 3, {8, 8, 8, 0},     {0, 8, 16, 0},   {0, 1, 2, X},      1, 1, 1, 0}, // R8G8B8
    {0,          0x00FF0000, 0x0000FF00, 0x000000FF, 0x00000000, U8,   3,  24, 3, {8, 8, 8, 0},     {16, 8, 0, 0},   {2, 1, 0, X},      1, 1, 1, 0}, // B8G8R8
    {A,          0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF, U8,   4,  32, 4, {8, 8, 8, 8},     {8, 16, 24, 0},  {1, 2, 3, 0},      1, 1, 1, 0}, // A8R8G8B8
    {A,          0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, U8,   4,  32, 4, {8, 8, 8, 8},     {16, 8, 0, 24},  {2, 1, 0, 3},      1, 1, 1, 0}, // B8G8R8A8
    {A,          0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, U8,   4,  32, 4, {8, 8, 8, 8},     {0, 8, 16, 24},  {0, 1, 2, 3},      1, 1, 1, 0}, // R8G8B8A8
    {A,          0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF, U8,   4,  32, 4, {8, 8, 8, 8},     {24, 16, 8, 0},  {3, 2, 1, 0},      1, 1, 1, 0}, // A8B8G8R8
    {A | P,      0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000, U32,  4,  32, 4, {10, 10, 10, 2},  {0, 10, 20, 30}, {X, X, X, X},      1, 1, 1, 0}, // A2B10G10R10
    compressed(0, 8, 4, 3, 4, 0),    // COMPRESSED_RGB_S3TC_DXT1
    compressed(A, 8, 4, 4, 4, 0),    // COMPRESSED_RGBA_S3TC_DXT1
    compressed(A, 16, 8, 4, 4, 0),   // COMPRESSED_RGBA_S3TC_DXT3
    compressed(A, 16, 8, 4, 4, 0),   // COMPRESSED_RGBA_S3TC_DXT5
    compressed(0, 8, 2, 3, 8, 32),   // COMPRESSED_RGB_PVRTC_2BPP
    compressed(A, 8, 2, 4, 8, 32),   // COMPRESSED_RGBA_PVRTC_2BPP
    compressed(0, 8, 4, 3, 4, 32),   // COMPRESSED_RGB_PVRTC_4BPP
    compressed(A, 8, 4, 4, 4, 32),   // COMPRESSED_RGBA_PVRTC_4BPP
    compressed(0, 8, 2, 3, 8, 32),   // COMPRESSED_RGB_PVRTCII_2BPP
    compressed(A, 8, 2, 4, 8, 32),   // COMPRESSED_RGBA_PVRTCII_2BPP
    compressed(0, 8, 4, 3, 4, 32),   // COMPRESSED_RGB_PVRTCII_4BPP
    compressed(A, 8, 4, 4, 4, 32),   // COMPRESSED_RGBA_PVRTCII_4BPP
    compressed(0, 8, 4, 3, 4, 8),    // COMPRESSED_ETC1_RGB8
    compressed(0, 8, 4, 3, 4, 8),    // COMPRESSED_ETC1_RGB8_NATIVE_DMP
    compressed(A, 16, 8, 4, 4, 16),  // COMPRESSED_ETC1_ALPHA_RGB8_A4_NATIVE_DMP
    compressed(0, 8, 4, 3, 4, 8),    // COMPRESSED_ATC_RGB
    compressed(A, 16, 8, 4, 4, 16),  // COMPRESSED_ATC_RGBA_EXPLICIT_ALPHA
    compressed(A, 16, 8, 4, 4, 16),  // COMPRESSED_ATC_RGBA_INTERPOLATED_ALPHA
    compressed(0, 8, 4, 1, 4, 8),    // COMPRESSED_3DC_X
    compressed(0, 16, 8, 2, 4, 16),  // COMPRESSED_3DC_XY
    {F,          0,          0,          0,          0,          H16,  6,  48, 3, {16, 16, 16, 0},  {0, 0, 0, 0},    {0, 1, 2, X},      1, 1, 1, 0}, // RGB16F
    {A | F,      0,          0,          0,          0,          H16,  8,  64, 4, {16, 16, 16, 16}, {0, 0, 0, 0},    {0, 1, 2, 3},      1, 1, 1, 0}, // RGBA16F
    {F,          0,          0,          0,          0,          F32, 12,  96, 3, {32, 32, 32, 0},  {0, 0, 0, 0},    {0, 1, 2, X},      1, 1, 1, 0}, // RGB32F
    {A | F,      0,          0,          0,          0,          F32, 16, 128, 4, {32, 32, 32, 32}, {0, 0, 0, 0},    {0, 1, 2, 3},      1, 1, 1, 0}, // RGBA32F
    {F | L,      0x0000FFFF, 0x0000FFFF, 0x0000FFFF, 0x00000000, F32,  4,  32, 1, {32, 32, 32, 0},  {0, 0, 0, 0},    {0, 0, 0, X},      1, 1, 1, 0}, // LF
    {D,          0x0000FFFF, 0,          0,          0,          U16,  2,  16, 1, {16, 0, 0, 0},    {0, 0, 0, 0},    {0, X, X, X},      1, 1, 1, 0}, // DEPTH16
    {D | P,      0xFFFFFF00, 0,          0,          0,          U32,  4,  32, 1, {24, 0, 0, 0},    {8, 0, 0, 0},    {0, X, X, X},      1, 1, 1, 0}, // DEPTH24
    {D,          0xFFFFFFFF, 0,          0,          0,          U32,  4,  32, 1, {32, 0, 0, 0},    {0, 0, 0, 0},    {0, X, X, X},      1, 1, 1, 0}, // DEPTH32
    {D | S | P,  0xFFFFFF00, 0x000000FF, 0,          0,          U32,  4,  32, 2, {24, 8, 0, 0},    {8, 0, 0, 0},    {X, X, X, X},      1, 1, 1, 0}, // DEPTH24_STENCIL8
    {S | P,      0xFFFFFFFE, 0,          0,          0,          NONE, 1,   1, 1, {1, 0, 0, 0},     {0, 0, 0, 0},    {X, X, X, X},      1, 1, 1, 0}, // STENCIL1
    {S | P,      0xFFFFFFF8, 0,          0,          0,          NONE, 1,   4, 1, {4, 0, 0, 0},     {0, 0, 0, 0},    {X, X, X, X},      1, 1, 1, 0}, // STENCIL4
    {S,          0xFFFFFFF0, 0,          0,          0,          U8,   1,   8, 1, {8, 0, 0, 0},     {0, 0, 0, 0},    {0, X, X, X},      1, 1, 1, 0}, // STENCIL8
    {0,          0,          0,          0,          0,          U8,   0,   0, 0, {0, 0, 0, 0},     {0, 0, 0, 0},    {X, X, X, X},      0, 0, 0, 0}, // UNKNOWN
};

// The texts are the system's own, the missing "C" of the interpolated-alpha ATC name included.
static const char* const PixelFormatNames[EPF_COUNT] = {
    "L8", "L16", "A8", "A8L8", "L8A8", "R5G6B5", "A4R4G4B4", "R4G4B4A4", "A1R5G5B5", "R5G5B5A1",
    "R8G8B8", "B8G8R8", "A8R8G8B8", "B8G8R8A8", "R8G8B8A8", "A8B8G8R8", "A2B10G10R10",
    "COMPRESSED_RGB_S3TC_DXT1", "COMPRESSED_RGBA_S3TC_DXT1", "COMPRESSED_RGBA_S3TC_DXT3",
    "COMPRESSED_RGBA_S3TC_DXT5", "COMPRESSED_RGB_PVRTC_2BPP", "COMPRESSED_RGBA_PVRTC_2BPP",
    "COMPRESSED_RGB_PVRTC_4BPP", "COMPRESSED_RGBA_PVRTC_4BPP", "COMPRESSED_RGB_PVRTCII_2BPP",
    "COMPRESSED_RGBA_PVRTCII_2BPP", "COMPRESSED_RGB_PVRTCII_4BPP", "COMPRESSED_RGBA_PVRTCII_4BPP",
    "COMPRESSED_RGB8_ETC", "COMPRESSED_RGB8_ETC", "COMPRESSED_RGB8_A4_ETC", "COMPRESSED_ATC_RGB",
    "COMPRESSED_ATC_RGBA_EXPLICIT_ALPHA", "OMPRESSED_ATC_RGBA_INTERPOLATED_ALPHA",
    "COMPRESSED_3DC_X", "COMPRESSED_3DC_XY", "RGB16F", "RGBA16F", "RGB32F", "RGBA32F", "EPF_LF",
    "DEPTH16", "DEPTH24", "DEPTH32", "DEPTH24_STENCIL8", "STENCIL1", "STENCIL4", "STENCIL8",
    nullptr,
};
// clang-format on

const char* const* getPixelFormatNames() {
    // The entry for EPF_UNKNOWN is null and comes last, so callers can walk the list until null or
    // index it by format.
    return PixelFormatNames;
}

// Unlike the raw table this gives a printable text for EPF_UNKNOWN and for values beyond it, so
// the null entry is not returned and the array is not overrun.
const char* getPixelFormatDisplayName(EPixelFormat format) {
    if (format >= EPF_UNKNOWN) return "unknown";
    return PixelFormatNames[format];
}

namespace {

// Size in bytes of one slice, shared by the image and mip functions. The arithmetic is 32-bit, so
// the caller's dimensions must keep width times bits, and the whole product, within that range.
uint32_t sliceSize(const SPixelFormatDesc& d, EPixelFormat format, uint32_t width, uint32_t height) {
    uint32_t size;
    if (isCompressedPixelFormat(format)) {
        // Partly covered blocks count in full, hence the rounding up. A 5x5 DXT1 image takes 2
        // blocks across and 2 down, 2 * 2 * 8 = 32 bytes.
        uint32_t across = (width + d.blockWidth - 1) / d.blockWidth;
        uint32_t down = (height + d.blockHeight - 1) / d.blockHeight;
        size = across * down * d.bytesPerPixel;
    } else {
        // Each row is brought to whole bytes before the height comes in, which matches
        // computePitch times height. No row padding is added: R8G8B8 at width 5 takes 15 bytes a
        // row.
        size = ((width * d.bitsPerPixel) / 8) * height;
    }
    // Some compressed formats need a least size however small the image. An 8x4 PVRTC 2BPP image
    // is one block of 8 bytes, but counts as 32.
    return size < d.minimumSize ? d.minimumSize : size;
}

// max(value >> level, 1), a shift of 32 or more counting as 0.
uint32_t levelDimension(uint32_t value, uint32_t level) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, so those levels are answered
    // without a shift. 100 at level 7 shifts to 0 and becomes 1.
    uint32_t shifted = level >= 32 ? 0 : value >> level;
    return shifted ? shifted : 1;
}

} // namespace

// Bytes in one row of pixels, or in one row of blocks for a compressed format. The format's
// minimum size plays no part, so pitch times rows can be less than what computeImageSize returns.
uint32_t computePitch(EPixelFormat format, uint32_t width) {
    const SPixelFormatDesc& d = getPixelFormatDesc(format);
    if (isCompressedPixelFormat(format))
        return (width + d.blockWidth - 1) / d.blockWidth * d.bytesPerPixel;
    // Multiplying before dividing keeps the bits of formats smaller than a byte: 16 pixels of
    // STENCIL4 give 64 bits, 8 bytes.
    return (width * d.bitsPerPixel) / 8;
}

// The minimum size is applied to each slice before depth multiplies it, so two slices of a tiny
// PVRTC image take 64 bytes, not 32. A depth of 0 gives 0.
uint32_t computeImageSize(EPixelFormat format, uint32_t width, uint32_t height, uint32_t depth) {
    return sliceSize(getPixelFormatDesc(format), format, width, height) * depth;
}

// Size of a single level, with level 0 the full image. Depth shrinks along with height, so a
// volume loses slices from level to level.
uint32_t computeMipLevelSize(EPixelFormat format, uint32_t width, uint32_t height, uint32_t depth,
                             uint32_t level, bool keepWidth) {
    // With keepWidth the rows stay as wide as at level 0 and only height and depth shrink. A 64x64
    // L8 image at level 2 takes 16 * 16 = 256 bytes, or 64 * 16 = 1024 with keepWidth.
    uint32_t w = keepWidth ? width : levelDimension(width, level);
    return sliceSize(getPixelFormatDesc(format), format, w, levelDimension(height, level)) *
           levelDimension(depth, level);
}

// Gives the same result as computeMipLevelSize with a depth of 1, since a dimension of 1 stays 1
// at every level.
uint32_t computeMipLevelSize2D(EPixelFormat format, uint32_t width, uint32_t height,
                               uint32_t level, bool keepWidth) {
    uint32_t w = keepWidth ? width : levelDimension(width, level);
    return sliceSize(getPixelFormatDesc(format), format, w, levelDimension(height, level));
}

// Adds the levels from 0 up with no padding between them. A 4x4 R8G8B8A8 image with 3 levels takes
// 64 + 16 + 4 = 84 bytes; a count of 0 gives 0.
uint32_t computeMipChainSize(EPixelFormat format, uint32_t width, uint32_t height, uint32_t depth,
                             uint32_t levelCount, bool keepWidth) {
    // Bounds the loop for very large counts. Levels below 1x1 are not cut off: they go on adding
    // the smallest size, so 5 levels of that 4x4 image give 84 + 4 + 4 = 92.
    if (levelCount > 256) levelCount = 256;
    uint32_t total = 0;
    for (uint32_t level = 0; level < levelCount; ++level)
        total += computeMipLevelSize(format, width, height, depth, level, keepWidth);
    return total;
}

uint32_t computeMipChainSize2D(EPixelFormat format, uint32_t width, uint32_t height,
                               uint32_t levelCount, bool keepWidth) {
    // A depth of 1 stays 1 at every level, so the volume version adds up plain two-dimensional
    // sizes.
    return computeMipChainSize(format, width, height, 1, levelCount, keepWidth);
}

// All four masks must be equal for a match, and EPF_UNKNOWN means that no row has them. Masks do
// not identify every format, as compressed and most float rows hold zeros.
EPixelFormat findPixelFormatByMasks(uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                                    uint32_t alphaMask) {
    // The first match wins, so row order matters: L16 and LF have the same masks and L16 is found.
    // Four zero masks find the first compressed row.
    for (uint32_t i = 0; i < EPF_COUNT; ++i) {
        const SPixelFormatDesc& d = PixelFormatDescs[i];
        if (d.redMask == redMask && d.greenMask == greenMask && d.blueMask == blueMask &&
            d.alphaMask == alphaMask)
            return EPixelFormat(i);
    }
    return EPF_UNKNOWN;
}

// Fills map so that map[destination component] is the source component to read. R8G8B8A8 to
// B8G8R8A8 gives {2, 1, 0, 3}. Entries that no channel reaches keep the caller's values, so map
// must be initialised beforehand; the same pointer is returned.
uint8_t* buildChannelMap(EPixelFormat sourceFormat, EPixelFormat destinationFormat, uint8_t map[4]) {
    const SPixelFormatDesc& s = getPixelFormatDesc(sourceFormat);
    const SPixelFormatDesc& d = getPixelFormatDesc(destinationFormat);
    auto set = [&](int channel) {
        uint8_t index = d.channelIndex[channel];
        // Only the destination index is tested. A channel missing from the source stores 255,
        // which a reader of the map must recognise as no component.
        if (index < 4) map[index] = s.channelIndex[channel];
    };
    set(EPC_RED);
    // Luminance rows give red, green and blue the same index, so setting all three would leave the
    // source's blue there in place of its red.
    if (!(d.flags & EPFF_LUMINANCE)) {
        set(EPC_GREEN);
        set(EPC_BLUE);
    }
    // Without alpha on both sides the alpha entry is left alone, so what the caller put there
    // decides how it is filled.
    if ((s.flags & EPFF_ALPHA) && (d.flags & EPFF_ALPHA)) set(EPC_ALPHA);
    return map;
}

// Reverses the bytes of each component and returns 1, or returns 0 with the destination unwritten
// when there is nothing to swap. After a 0 the caller must go on using the source or copy it
// itself.
int swapPixelDataEndianness(EPixelFormat format, const void* source, uint32_t byteCount, int skip,
                            void* destination) {
    const SPixelFormatDesc& d = getPixelFormatDesc(format);
    if (isCompressedPixelFormat(format) || skip || d.componentType == EPCT_UNSIGNED_BYTE) return 0;
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint8_t* out = static_cast<uint8_t*>(destination);
    // The unit is the component, not the pixel: an RGBA16F pixel is swapped as four 2-byte values.
    // Packed rows count as one component, so R5G6B5 swaps as a single 16-bit value, 0x1234
    // becoming 0x3412.
    if (d.componentType == EPCT_UNSIGNED_SHORT || d.componentType == EPCT_HALF_FLOAT) {
        // Bytes left over after the last whole component are neither swapped nor copied. Going
        // through a local value with memcpy allows unaligned buffers, and lets source and
        // destination be the same buffer.
        for (uint32_t i = 0, n = byteCount / 2; i < n; ++i) {
            uint16_t v;
            std::memcpy(&v, in + 2 * i, 2);
            v = __builtin_bswap16(v);
            std::memcpy(out + 2 * i, &v, 2);
        }
    } else {
        for (uint32_t i = 0, n = byteCount / 4; i < n; ++i) {
            uint32_t v;
            std::memcpy(&v, in + 4 * i, 4);
            v = __builtin_bswap32(v);
            std::memcpy(out + 4 * i, &v, 4);
        }
    }
    return 1;
}

} // namespace video
} // namespace quarra
