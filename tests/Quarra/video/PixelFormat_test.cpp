/*
 * Checks the pixel format table and the functions that read it, mostly by running rows of inputs
 * against literal results. The flag and mask tests read the table directly, while the others go
 * through the name, size, lookup, channel map and byte swap functions. The tests share no state,
 * so they can run in any order. Many expectations depend on the position of a format in the table,
 * so moving or inserting a row means revisiting them.
 */
#include "quarra/video/EPixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace quarra::video;

namespace {

// The shift is done in 64 bits because a 32-bit channel would otherwise shift by the full width of
// its type, which is undefined. Five bits at shift 11 give 31 << 11 = 0xF800, and zero bits give
// mask 0 whatever the shift.
uint32_t expectedMask(uint32_t bits, uint32_t shift) {
    return uint32_t(((uint64_t(1) << bits) - 1) << shift);
}

} // namespace

TEST(PixelFormatTable, CompressedFlagMarksExactlyTheCompressedRange) {
    for (uint32_t f = 0; f < EPF_COUNT; ++f) {
        const bool flagged = (PixelFormatDescs[f].flags & EPFF_COMPRESSED) != 0;
        // Both bounds are inclusive row numbers written as literals, so a format added before or
        // inside the range breaks this line until they are adjusted.
        EXPECT_EQ(flagged, f >= 17 && f <= 36) << "format " << f;
        EXPECT_EQ(isCompressedPixelFormat(EPixelFormat(f)), flagged) << "format " << f;
    }
    // A value far above the range must answer false, which a test of the lower bound alone would
    // get wrong.
    EXPECT_FALSE(isCompressedPixelFormat(EPixelFormat(1000)));
}

TEST(PixelFormatTable, MasksAgreeWithChannelBitsAndShifts) {
    auto check = [](uint32_t f) {
        const SPixelFormatDesc& d = PixelFormatDescs[f];
        const uint32_t masks[4] = {d.redMask, d.greenMask, d.blueMask, d.alphaMask};
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(masks[ch], expectedMask(d.channelBits[ch], d.channelShift[ch]))
                << "format " << f << " channel " << ch;
    };
    // Only rows 0 to 16 and 42 to 45 are held to this rule. Rows 17 to 41, which include the
    // compressed ones, are not checked here.
    for (uint32_t f = 0; f <= 16; ++f) check(f);
    for (uint32_t f = 42; f <= 45; ++f) check(f);
}

// The strings are compared exactly, so callers that match on them are covered. Two ETC1 formats
// share one name, which means a name cannot be turned back into a unique format.
TEST(PixelFormatTable, DisplayNamesKeepTheirQuirks) {
    const char* const* names = getPixelFormatNames();
    EXPECT_STREQ(names[EPF_L8], "L8");
    EXPECT_STREQ(names[EPF_A2B10G10R10], "A2B10G10R10");
    EXPECT_STREQ(names[EPF_COMPRESSED_ETC1_RGB8], "COMPRESSED_RGB8_ETC");
    EXPECT_STREQ(names[EPF_COMPRESSED_ETC1_RGB8_NATIVE_DMP], "COMPRESSED_RGB8_ETC");
    EXPECT_STREQ(names[EPF_COMPRESSED_ETC1_ALPHA_RGB8_A4_NATIVE_DMP], "COMPRESSED_RGB8_A4_ETC");
    EXPECT_STREQ(names[EPF_COMPRESSED_ATC_RGBA_INTERPOLATED_ALPHA],
                 "OMPRESSED_ATC_RGBA_INTERPOLATED_ALPHA");
    EXPECT_STREQ(names[EPF_LF], "EPF_LF");
    EXPECT_STREQ(names[EPF_STENCIL8], "STENCIL8");
    // The raw array holds null for this entry, while the display function substitutes a printable
    // word. Code that prints a name straight from the array has to handle the null itself.
    EXPECT_EQ(names[EPF_UNKNOWN], nullptr);
    EXPECT_STREQ(getPixelFormatDisplayName(EPF_UNKNOWN), "unknown");
    EXPECT_STREQ(getPixelFormatDisplayName(EPF_R5G6B5), "R5G6B5");
}

TEST(PixelFormatSizes, PitchImageLevelAndChainSizes) {
    struct Case {
        const char* what;
        uint32_t got;
        uint32_t expected;
    };
    // Sizes are in bytes. PVRTC 4bpp at 16x16 takes 16 * 16 / 2 = 128, but 4x4 would take 8 and is
    // raised to 32, and the minimum applies to each level of a chain. Keeping the width at level 3
    // shrinks only the height: 64 * 8 * 4 = 2048 against 8 * 8 * 4 = 256. The 4x4 chain adds 64 +
    // 16 + 4 = 84.
    const Case cases[] = {
        {"PVRTC 2bpp 1024x512 level 10 (1x1, one block raised to 32)",
         computeMipLevelSize(EPF_COMPRESSED_RGB_PVRTC_2BPP, 1024, 512, 1, 10, false), 32},
        {"PVRTC 2bpp 1024x512 level 7 (8x4, one block raised to 32)",
         computeMipLevelSize(EPF_COMPRESSED_RGB_PVRTC_2BPP, 1024, 512, 1, 7, false), 32},
        {"PVRTC 4bpp 4x4", computeImageSize(EPF_COMPRESSED_RGBA_PVRTC_4BPP, 4, 4, 1), 32},
        {"PVRTC 4bpp 16x16", computeImageSize(EPF_COMPRESSED_RGBA_PVRTC_4BPP, 16, 16, 1), 128},
        {"DXT1 2x2", computeImageSize(EPF_COMPRESSED_RGB_S3TC_DXT1, 2, 2, 1), 8},
        {"ETC1 1x1 is one block", computeImageSize(EPF_COMPRESSED_ETC1_RGB8, 1, 1, 1), 8},
        {"RGBA8 64x64 level 3 keeping the width",
         computeMipLevelSize(EPF_R8G8B8A8, 64, 64, 1, 3, true), 2048},
        {"RGBA8 64x64 level 3", computeMipLevelSize(EPF_R8G8B8A8, 64, 64, 1, 3, false), 256},
        {"2D RGBA8 64x64 level 3 keeping the width",
         computeMipLevelSize2D(EPF_R8G8B8A8, 64, 64, 3, true), 2048},
        {"level 40 counts as a shift to 0, so 1x1",
         computeMipLevelSize(EPF_R8G8B8A8, 64, 64, 1, 40, false), 4},
        {"3D level halves the depth too", computeMipLevelSize(EPF_L8, 8, 8, 8, 1, false), 64},
        {"chain of 0 levels", computeMipChainSize(EPF_R8G8B8A8, 64, 64, 1, 0, false), 0},
        {"chain RGBA8 4x4 3 levels", computeMipChainSize2D(EPF_R8G8B8A8, 4, 4, 3, false), 84},
        {"chain PVRTC 4bpp 16x16 5 levels each at least 32",
         computeMipChainSize2D(EPF_COMPRESSED_RGB_PVRTC_4BPP, 16, 16, 5, false),
         128 + 32 + 32 + 32 + 32},
        {"image of depth 0", computeImageSize(EPF_R8G8B8A8, 16, 16, 0), 0},
        {"unknown pitch", computePitch(EPF_UNKNOWN, 1000), 0},
        {"unknown image", computeImageSize(EPF_UNKNOWN, 16, 16, 1), 0},
        {"DXT5 pitch of 5 pixels is two blocks", computePitch(EPF_COMPRESSED_RGBA_S3TC_DXT5, 5), 32},
        {"R8G8B8 pitch", computePitch(EPF_R8G8B8, 7), 21},
        {"STENCIL1 loses the partial byte", computePitch(EPF_STENCIL1, 15), 1},
        {"STENCIL4 loses the partial byte", computePitch(EPF_STENCIL4, 3), 1},
        {"RGBA32F pitch", computePitch(EPF_RGBA32F, 3), 48},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(PixelFormatLookup, FindByMasksReturnsTheFirstMatchingRow) {
    // Four zero masks do not mean unknown: they match the first row whose masks are all zero,
    // which is a compressed format. A caller without masks must deal with that before it asks.
    EXPECT_EQ(findPixelFormatByMasks(0, 0, 0, 0), EPF_COMPRESSED_RGB_S3TC_DXT1);
    EXPECT_EQ(findPixelFormatByMasks(0xFFFF, 0xFFFF, 0xFFFF, 0), EPF_L16);
    EXPECT_EQ(findPixelFormatByMasks(0xF800, 0x07E0, 0x001F, 0), EPF_R5G6B5);
    EXPECT_EQ(findPixelFormatByMasks(0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000),
              EPF_B8G8R8A8);
    EXPECT_EQ(findPixelFormatByMasks(0xFFFFFFFE, 0, 0, 0), EPF_STENCIL1);
    // The three colour masks are those of B8G8R8A8 above, so this shows that a mismatch in alpha
    // alone rejects a row.
    EXPECT_EQ(findPixelFormatByMasks(0x00FF0000, 0x0000FF00, 0x000000FF, 0x12), EPF_UNKNOWN);
}

TEST(PixelFormatLookup, ChannelMapWritesOnlyTheChannelsItMaps) {
    struct Case {
        EPixelFormat from, to;
        uint8_t expected[4];
    };
    // The index is the destination component and the value is the source component to read. A8L8
    // stores alpha in component 0 and luminance in 1, so red, green and blue all read 1 and alpha
    // reads 0.
    const Case cases[] = {
        {EPF_A8L8, EPF_R8G8B8A8, {1, 1, 1, 0}},
        {EPF_B8G8R8A8, EPF_R8G8B8A8, {2, 1, 0, 3}},
        {EPF_R8G8B8A8, EPF_L8, {0, 9, 9, 9}},            // luminance: red only
        {EPF_R8G8B8, EPF_A8R8G8B8, {9, 0, 1, 2}},        // no source alpha: slot 0 untouched
        {EPF_L16, EPF_DEPTH16, {0, 9, 9, 9}},            // depth lacks green and blue
        {EPF_A8, EPF_R8G8B8A8, {255, 255, 255, 0}},      // absent source channels stay 255
        {EPF_R5G6B5, EPF_R8G8B8A8, {255, 255, 255, 9}},  // packed source: no components
    };
    for (const Case& c : cases) {
        // The 9 is neither a component number nor the 255 used for an absent channel, so any 9
        // left afterwards proves that the slot was not written. Callers that need all four slots
        // defined must fill the map first.
        uint8_t map[4] = {9, 9, 9, 9};
        EXPECT_EQ(buildChannelMap(c.from, c.to, map), map);
        EXPECT_EQ(std::vector<uint8_t>(map, map + 4), std::vector<uint8_t>(c.expected, c.expected + 4))
            << getPixelFormatDisplayName(c.from) << " -> " << getPixelFormatDisplayName(c.to);
    }
}

TEST(PixelFormatSwap, ByteFormatsCompressedAndSkipAreLeftAlone) {
    std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> original = data;
    // Source and destination are the same array, so a stray write would show in the final
    // comparison. A return of 0 reports that nothing was swapped.
    EXPECT_EQ(swapPixelDataEndianness(EPF_R8G8B8A8, data.data(), 8, 0, data.data()), 0);
    EXPECT_EQ(swapPixelDataEndianness(EPF_COMPRESSED_ETC1_RGB8, data.data(), 8, 0, data.data()), 0);
    // This format is swapped when the fourth argument is 0, as the next test shows, so it is the 1
    // that stops it here.
    EXPECT_EQ(swapPixelDataEndianness(EPF_R5G6B5, data.data(), 8, 1, data.data()), 0);
    EXPECT_EQ(data, original);
}

TEST(PixelFormatSwap, SwapsWholeUnitsAndNothingPastTheCount) {
    struct Case {
        EPixelFormat format;
        std::vector<uint8_t> in, out;
        size_t swapped; // bytes belonging to whole units
    };
    // The unit follows the component, not the pixel: six bytes of RGBA16F are less than one pixel,
    // yet all three 16-bit values are swapped. With 4-byte units, 7 bytes hold one whole unit, so
    // 4 are swapped and 3 remain.
    const Case cases[] = {
        {EPF_R5G6B5, {1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 6, 5}, 6},
        {EPF_R5G6B5, {1, 2, 3, 4, 5}, {2, 1, 4, 3, 5}, 4},                // odd: last byte kept
        {EPF_RGBA16F, {1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 6, 5}, 6},
        {EPF_A2B10G10R10, {1, 2, 3, 4, 5, 6, 7}, {4, 3, 2, 1, 5, 6, 7}, 4}, // partial word kept
        {EPF_DEPTH32, {1, 2, 3, 4}, {4, 3, 2, 1}, 4},
        {EPF_STENCIL1, {1, 2, 3, 4}, {4, 3, 2, 1}, 4},                      // type none: words
    };
    for (const Case& c : cases) {
        // Exact-size buffers: touching a byte past the count is caught by the address checker.
        std::vector<uint8_t> source = c.in, separate(c.in.size(), 0xEE), inPlace = c.in;
        EXPECT_EQ(swapPixelDataEndianness(c.format, source.data(), uint32_t(source.size()), 0,
                                          separate.data()),
                  1);
        EXPECT_EQ(swapPixelDataEndianness(c.format, inPlace.data(), uint32_t(inPlace.size()), 0,
                                          inPlace.data()),
                  1);
        // In place, the tail keeps its old bytes simply because it is not written. With a separate
        // destination those bytes stay 0xEE, so a caller that needs the tail must copy it.
        EXPECT_EQ(inPlace, c.out) << getPixelFormatDisplayName(c.format);
        // A separate destination receives the whole units only.
        for (size_t i = 0; i < c.out.size(); ++i)
            EXPECT_EQ(separate[i], i < c.swapped ? c.out[i] : 0xEE) << "byte " << i;
        EXPECT_EQ(source, c.in);
    }
}
