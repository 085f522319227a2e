#pragma once
// Pixel formats: the enumeration every image, texture and render target names its layout by,
// the constant description table, the size queries, and the conversions between formats.
#include <cstdint>

namespace quarra {
namespace video {

// The numbers are part of the engine's contract: code compares formats by value and range.
enum EPixelFormat : uint32_t {
    EPF_L8 = 0,
    EPF_L16,
    EPF_A8,
    EPF_A8L8,
    EPF_L8A8,
    EPF_R5G6B5,
    EPF_A4R4G4B4,
    EPF_R4G4B4A4,
    EPF_A1R5G5B5,
    EPF_R5G5B5A1,
    EPF_R8G8B8,
    EPF_B8G8R8,
    EPF_A8R8G8B8,
    EPF_B8G8R8A8,
    EPF_R8G8B8A8,
    EPF_A8B8G8R8,
    EPF_A2B10G10R10,
    EPF_COMPRESSED_RGB_S3TC_DXT1, // 17: first compressed format
    EPF_COMPRESSED_RGBA_S3TC_DXT1,
    EPF_COMPRESSED_RGBA_S3TC_DXT3,
    EPF_COMPRESSED_RGBA_S3TC_DXT5,
    EPF_COMPRESSED_RGB_PVRTC_2BPP,
    EPF_COMPRESSED_RGBA_PVRTC_2BPP,
    EPF_COMPRESSED_RGB_PVRTC_4BPP,
    EPF_COMPRESSED_RGBA_PVRTC_4BPP,
    EPF_COMPRESSED_RGB_PVRTCII_2BPP,
    EPF_COMPRESSED_RGBA_PVRTCII_2BPP,
    EPF_COMPRESSED_RGB_PVRTCII_4BPP,
    EPF_COMPRESSED_RGBA_PVRTCII_4BPP,
    EPF_COMPRESSED_ETC1_RGB8,
    EPF_COMPRESSED_ETC1_RGB8_NATIVE_DMP,
    EPF_COMPRESSED_ETC1_ALPHA_RGB8_A4_NATIVE_DMP,
    EPF_COMPRESSED_ATC_RGB,
    EPF_COMPRESSED_ATC_RGBA_EXPLICIT_ALPHA,
    EPF_COMPRESSED_ATC_RGBA_INTERPOLATED_ALPHA,
    EPF_COMPRESSED_3DC_X,
    EPF_COMPRESSED_3DC_XY, // 36: last compressed format
    EPF_RGB16F,
    EPF_RGBA16F,
    EPF_RGB32F,
    EPF_RGBA32F,
    EPF_LF,
    EPF_DEPTH16,
    EPF_DEPTH24,
    EPF_DEPTH32,
    EPF_DEPTH24_STENCIL8,
    EPF_STENCIL1,
    EPF_STENCIL4,
    EPF_STENCIL8,
    EPF_UNKNOWN,
    EPF_COUNT = EPF_UNKNOWN + 1
};

enum EPixelFormatFlag : uint32_t {
    EPFF_ALPHA = 0x01,
    EPFF_FLOAT = 0x02,
    EPFF_LUMINANCE = 0x04, // one grey component stands for red, green and blue
    EPFF_COMPRESSED = 0x08,
    EPFF_DEPTH = 0x10,
    EPFF_STENCIL = 0x20,
    EPFF_PACKED = 0x40, // channels are bit fields of one storage unit
};

enum EPixelComponentType : uint8_t {
    EPCT_UNSIGNED_BYTE = 0,
    EPCT_UNSIGNED_SHORT = 1,
    EPCT_UNSIGNED_INT = 2,
    EPCT_HALF_FLOAT = 3,
    EPCT_FLOAT = 4,
    EPCT_NONE = 255, // smaller than a byte
};

// Channel slots of channelBits, channelShift and channelIndex.
enum { EPC_RED = 0, EPC_GREEN = 1, EPC_BLUE = 2, EPC_ALPHA = 3 };

// One constant row per format. Masks describe one pixel read as a little-endian unit; for
// compressed formats bytesPerPixel is the size of one block and bitsPerPixel the average.
struct SPixelFormatDesc {
    uint32_t flags;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    uint32_t alphaMask;
    uint8_t componentType;
    uint8_t bytesPerPixel;
    uint8_t bitsPerPixel;
    uint8_t componentCount;
    uint8_t channelBits[4];
    uint8_t channelShift[4];
    // Component (in units of componentType) holding each channel; 255 when absent or packed.
    uint8_t channelIndex[4];
    uint8_t blockWidth;
    uint8_t blockHeight;
    uint8_t blockDepth;
    // Smallest byte size of one slice or mip level, 0 for none.
    uint8_t minimumSize;
};

// Indexed by EPixelFormat.
extern const SPixelFormatDesc PixelFormatDescs[EPF_COUNT];

// A format outside the enumeration reads as EPF_UNKNOWN.
inline const SPixelFormatDesc& getPixelFormatDesc(EPixelFormat format) {
    return PixelFormatDescs[format < EPF_COUNT ? format : EPF_UNKNOWN];
}

// Compressed formats are exactly the contiguous range 17 to 36.
inline bool isCompressedPixelFormat(EPixelFormat format) {
    return uint32_t(format) - uint32_t(EPF_COMPRESSED_RGB_S3TC_DXT1) < 20u;
}

// The 50 display names, in enumerator order; the entry of EPF_UNKNOWN is null.
const char* const* getPixelFormatNames();
// The display name for messages: "unknown" for EPF_UNKNOWN (and anything outside the table).
const char* getPixelFormatDisplayName(EPixelFormat format);

// Natural byte length of one row (of one row of blocks for compressed formats).
uint32_t computePitch(EPixelFormat format, uint32_t width);
// Byte size of depth slices, each raised to the format's minimum size.
uint32_t computeImageSize(EPixelFormat format, uint32_t width, uint32_t height, uint32_t depth);
// Byte size of one mip level. With keepWidth the level keeps the level-0 width, for data whose
// levels all share the level-0 row pitch.
uint32_t computeMipLevelSize(EPixelFormat format, uint32_t width, uint32_t height, uint32_t depth,
                             uint32_t level, bool keepWidth);
uint32_t computeMipLevelSize2D(EPixelFormat format, uint32_t width, uint32_t height,
                               uint32_t level, bool keepWidth);
// Sum of the level sizes of levels 0 to levelCount - 1 (at most 256 levels).
uint32_t computeMipChainSize(EPixelFormat format, uint32_t width, uint32_t height, uint32_t depth,
                             uint32_t levelCount, bool keepWidth);
uint32_t computeMipChainSize2D(EPixelFormat format, uint32_t width, uint32_t height,
                               uint32_t levelCount, bool keepWidth);

// The first format (in enumerator order) whose four masks equal these, else EPF_UNKNOWN.
EPixelFormat findPixelFormatByMasks(uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                                    uint32_t alphaMask);

// Fills map[destination component] with the source component that feeds it and returns map.
// Entries that no destination channel names keep what the caller put there.
uint8_t* buildChannelMap(EPixelFormat sourceFormat, EPixelFormat destinationFormat, uint8_t map[4]);

// Reverses the byte order of every storage unit of uncompressed pixel data (destination may
// be source). Returns 0 and does nothing for compressed or byte formats or when skip is set.
int swapPixelDataEndianness(EPixelFormat format, const void* source, uint32_t byteCount,
                            int skip, void* destination);

// Copies a width x height rectangle from source to destination, converting the format, the
// pitch (0 means natural) and, with flip = 1, the row order. Source and destination may be
// the same buffer within the limits of in-place conversion. Returns 1 on success; failures
// are logged and leave the destination untouched.
int convertPixels(EPixelFormat sourceFormat, const void* source, uint32_t sourcePitch,
                  EPixelFormat destinationFormat, void* destination, uint32_t destinationPitch,
                  uint32_t width, uint32_t height, int flip);

// Expands 1-, 2-, 4- or 8-bit palette indexes (most significant bits first) into palette
// entries of paletteFormat (1, 2 or 4 bytes each). The destination must not be the indexes.
int unpackPalettizedPixels(const void* indexes, uint32_t indexPitch, uint32_t bitsPerIndex,
                           EPixelFormat paletteFormat, const void* palette, void* destination,
                           uint32_t destinationPitch, uint32_t width, uint32_t height, int flip);

// Decodes whole 4 x 4 ETC1 blocks into R8G8B8 pixels. sourcePitch separates block rows,
// destinationPitch pixel rows; flip = 1 writes the image bottom-up.
void decompressETC1(const void* source, uint32_t sourcePitch, void* destination,
                    uint32_t destinationPitch, uint32_t width, uint32_t height, int flip);

// Decodes PVRTC (first version) data into R8G8B8A8 pixels at natural pitch. Width and height
// must be powers of two (anything else decodes nothing); the source holds at least
// max(width / blockWidth, 2) x max(height / 4, 2) blocks of 8 bytes.
void decompressPVRTC(const void* source, bool is2bpp, uint32_t width, uint32_t height,
                     void* destination);

// Index of element (x, y) of a width x height grid in twiddled (Morton) order, y in the even
// bits; a rectangular grid is a row of square tiles along its longer side.
uint32_t computeTwiddledIndex(uint32_t width, uint32_t height, uint32_t x, uint32_t y);

} // namespace video
} // namespace quarra
