/*
 * Checks convertPixels and unpackPalettizedPixels against hand-computed pixels, against a slow
 * reference that applies the channel rules one pixel at a time, and against the log lines expected
 * from refused calls. Single pixels go through convertOne, while the sweep over format pairs uses
 * takesChannelPath to choose its pairs and referenceChannelConvert to predict each result.
 * Destinations are often pre-filled with 0xCD so that a stray or partial write is visible. Calls
 * return 1 on success and 0 on refusal, and refusals are captured by a ScopedLogger that must
 * exist before the call. One test changes the process buffer heap and its fall-back flag, which
 * are shared state, and sets them again before it ends.
 */
#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/video/EPixelFormat.h"

#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace quarra::video;

namespace {

using Bytes = std::vector<uint8_t>;

const char* name(EPixelFormat f) {
    return getPixelFormatDisplayName(f);
}

// Converts a 1 x 1 image. Both pitches are 0, which asks for the natural pitch of each format, and
// the 0xCD fill makes a byte the conversion skipped differ from most expected values.
Bytes convertOne(EPixelFormat from, const Bytes& pixel, EPixelFormat to) {
    Bytes out(getPixelFormatDesc(to).bytesPerPixel, 0xCD);
    EXPECT_EQ(convertPixels(from, pixel.data(), 0, to, out.data(), 0, 1, 1, 0), 1)
        << name(from) << " -> " << name(to);
    return out;
}

// Writes the low byte first whatever the host's byte order, so le16(0x7135) is {0x35, 0x71}.
Bytes le16(uint16_t v) {
    return {uint8_t(v), uint8_t(v >> 8)};
}

Bytes le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Keeps the low byte of each draw. The same seed gives the same bytes again, so a failure can be
// repeated.
Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = uint8_t(rng());
    return b;
}

// Reference of the channel conversion rules, pixel by pixel, with the expansion tables.
uint32_t unitBytes(EPixelFormat f) {
    // Gives the size of one pixel as a little-endian unit of 1 to 4 bytes. A result of 0 means the
    // format has no such unit, and takesChannelPath then leaves it out.
    const SPixelFormatDesc& d = getPixelFormatDesc(f);
    // In a packed format the component type spans the whole pixel, so its size is the unit size.
    // An unpacked byte format instead needs one byte per component.
    const bool packedOrSingle = (d.flags & EPFF_PACKED) || d.componentCount == 1;
    switch (d.componentType) {
    case EPCT_UNSIGNED_BYTE:
        if (packedOrSingle) return 1;
        if (d.componentCount == 2) return 2;
        if (d.componentCount == 3) return 3;
        return d.componentCount == 4 ? 4 : 0;
    case EPCT_UNSIGNED_SHORT: return packedOrSingle ? 2 : 0;
    case EPCT_UNSIGNED_INT: return packedOrSingle ? 4 : 0;
    default: return 0;
    }
}

// Rescales a channel value from s bits to d bits. Narrowing drops low bits, so 16-bit 0x12FF
// becomes 8-bit 0x12. Widening repeats the source bits from the top, so that zero stays zero and
// full scale stays full scale.
uint32_t widen(uint32_t v, int s, int d) {
    if (d < s) return v >> (s - d);
    if (d == s) return v;
    // One extra copy of the bits is enough up to twice the source width, and the condition keeps 2
    // * s - d from going negative. The 6-bit value 0x20 becomes (0x20 << 2) | (0x20 >> 4) = 0x82
    // in 8 bits.
    if (d <= 2 * s) return (v << (d - s)) | (v >> (2 * s - d));
    static const uint16_t one[2] = {0, 0xFFFF};
    static const uint16_t two[4] = {0, 0x5555, 0xAAAA, 0xFFFF};
    // The tables hold the value already repeated over 16 bits, and the shift keeps the top d of
    // them. A two-bit 1 widened to 8 bits is 0x5555 >> 8 = 0x55.
    if (d <= 16 && s == 1) return one[v] >> (16 - d);
    if (d <= 16 && s == 2) return two[v] >> (16 - d);
    if (d <= 16 && s == 4) return (v * 0x1111u) >> (16 - d);
    // Wider destinations (depth) repeat the value the same way.
    uint64_t r = 0;
    // Fills the result from its top bit down, cycling through the source from its own top bit. An
    // 8-bit 0xAB widened to 24 bits gives 0xABABAB.
    for (int bit = 0; bit < d; ++bit) r |= uint64_t((v >> (s - 1 - bit % s)) & 1) << (d - 1 - bit);
    return uint32_t(r);
}

// Computes the expected destination unit for one source unit. Channels are matched by index and
// placed using the bit counts and shifts in the format descriptions, so a wrong entry there would
// mislead this reference as well.
uint32_t referenceChannelConvert(EPixelFormat from, uint32_t unit, EPixelFormat to) {
    const SPixelFormatDesc& s = getPixelFormatDesc(from);
    const SPixelFormatDesc& d = getPixelFormatDesc(to);
    uint32_t out = 0;
    for (int ch = 0; ch < 4; ++ch) {
        const int sb = s.channelBits[ch], db = d.channelBits[ch];
        if (!db) continue;
        // The mask is built in 64 bits because a 32-bit channel needs 1 << 32, which a 32-bit
        // shift cannot produce.
        uint32_t mask = uint32_t(((uint64_t(1) << db) - 1) << d.channelShift[ch]);
        if (!sb) {
            // A source without alpha counts as opaque, so every alpha bit is set: L8 0x33 becomes
            // A8L8 {0xFF, 0x33}. Other channels the source lacks stay 0, which is why A8 0x77
            // becomes {0, 0, 0, 0x77} in RGBA8.
            if (ch == EPC_ALPHA && !(s.flags & EPFF_ALPHA) && (d.flags & EPFF_ALPHA)) out |= mask;
            continue;
        }
        uint32_t v = uint32_t((uint64_t(unit) >> s.channelShift[ch]) & ((uint64_t(1) << sb) - 1));
        out |= uint32_t(uint64_t(widen(v, sb, db)) << d.channelShift[ch]) & mask;
    }
    return out;
}

// Assembles the bytes by hand because units can be 3 bytes long and padded rows may start at an
// odd offset, where a direct integer load would not fit.
uint32_t readUnit(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// Selects the pairs that the reference can predict. Copies, compressed formats, floats and formats
// without a unit size are left out, since none of them follows the per-channel rules.
bool takesChannelPath(EPixelFormat from, EPixelFormat to) {
    const SPixelFormatDesc& s = getPixelFormatDesc(from);
    const SPixelFormatDesc& d = getPixelFormatDesc(to);
    if (from == to || isCompressedPixelFormat(from) || isCompressedPixelFormat(to)) return false;
    if (((s.flags | d.flags) & EPFF_FLOAT) || !unitBytes(from) || !unitBytes(to)) return false;
    // Luminance made from colour is a weighted sum rather than a channel move, and
    // LuminanceFromColour covers it.
    if ((d.flags & EPFF_LUMINANCE) && !(s.flags & EPFF_LUMINANCE)) return false;
    // Pairs with the same component type, no packing and no alpha to invent can be served by
    // moving components unchanged. A8 is kept out of this group, so its conversions remain in the
    // channel sweep.
    const bool componentCopy = s.componentType == d.componentType &&
                               !((s.flags | d.flags) & EPFF_PACKED) &&
                               (!(d.flags & EPFF_ALPHA) || (s.flags & EPFF_ALPHA)) &&
                               from != EPF_A8 && to != EPF_A8;
    return !componentCopy;
}

} // namespace

TEST(ConvertPixels, SinglePixelCases) {
    struct Case {
        const char* what;
        EPixelFormat from;
        Bytes in;
        EPixelFormat to;
        Bytes out;
    };
    // The expected bytes follow from the bit layouts. For RGBA8 {0x12, 0x34, 0x56, 0x78} to 4444,
    // the top nibbles are red 1, green 3, blue 5 and alpha 7, and with alpha on top this gives
    // 0x7135. DEPTH24 keeps its value in the top 24 bits of the word, so 0xAB123400 puts 0xAB into
    // red.
    const Case cases[] = {
        {"565 white", EPF_R5G6B5, le16(0xFFFF), EPF_R8G8B8A8, {255, 255, 255, 255}},
        {"565 red", EPF_R5G6B5, le16(0xF800), EPF_R8G8B8A8, {255, 0, 0, 255}},
        {"565 mid green replicates its top bits", EPF_R5G6B5, le16(0x0400), EPF_R8G8B8A8,
         {0, 0x82, 0, 255}},
        {"RGBA8 to 4444 keeps the top four bits", EPF_R8G8B8A8, {0x12, 0x34, 0x56, 0x78},
         EPF_A4R4G4B4, le16(0x7135)},
        {"1555 alpha set", EPF_A1R5G5B5, le16(0x8000), EPF_R8G8B8A8, {0, 0, 0, 255}},
        {"1555 alpha clear", EPF_A1R5G5B5, le16(0x7FFF), EPF_R8G8B8A8, {255, 255, 255, 0}},
        {"5551 alpha set", EPF_R5G5B5A1, le16(0x0001), EPF_B8G8R8A8, {0, 0, 0, 255}},
        {"RGBA8 alpha to one bit", EPF_R8G8B8A8, {0, 0, 0, 0x80}, EPF_A1R5G5B5, le16(0x8000)},
        {"L8 to RGBA8", EPF_L8, {0x5A}, EPF_R8G8B8A8, {0x5A, 0x5A, 0x5A, 255}},
        {"L8 to L16 is times 257", EPF_L8, {0x5A}, EPF_L16, le16(0x5A5A)},
        {"L16 to L8 truncates", EPF_L16, le16(0x12FF), EPF_L8, {0x12}},
        {"A8L8 to RGBA8", EPF_A8L8, {0x40, 0x90}, EPF_R8G8B8A8, {0x90, 0x90, 0x90, 0x40}},
        {"L8A8 to A8L8 swaps", EPF_L8A8, {0x90, 0x40}, EPF_A8L8, {0x40, 0x90}},
        {"L8 to A8L8 is opaque", EPF_L8, {0x33}, EPF_A8L8, {0xFF, 0x33}},
        {"A2B10G10R10 two-bit alpha 1", EPF_A2B10G10R10, le32(0x40000000), EPF_R8G8B8A8,
         {0, 0, 0, 0x55}},
        {"A2B10G10R10 two-bit alpha 2 and 10-bit red", EPF_A2B10G10R10, le32(0x800003FF),
         EPF_R8G8B8A8, {255, 0, 0, 0xAA}},
        {"4444 to RGBA8 doubles nibbles", EPF_A4R4G4B4, le16(0x7135), EPF_R8G8B8A8,
         {0x11, 0x33, 0x55, 0x77}},
        {"BGRA8 to RGBA8 swizzles", EPF_B8G8R8A8, {1, 2, 3, 4}, EPF_R8G8B8A8, {3, 2, 1, 4}},
        {"ARGB8 to RGB8 drops alpha", EPF_A8R8G8B8, {4, 1, 2, 3}, EPF_R8G8B8, {1, 2, 3}},
        {"RGB8 to BGRA8 is opaque", EPF_R8G8B8, {1, 2, 3}, EPF_B8G8R8A8, {3, 2, 1, 255}},
        {"A8 to RGBA8 keeps only alpha", EPF_A8, {0x77}, EPF_R8G8B8A8, {0, 0, 0, 0x77}},
        {"RGBA8 to A8", EPF_R8G8B8A8, {1, 2, 3, 0x99}, EPF_A8, {0x99}},
        {"RGBA16F to RGB16F drops alpha", EPF_RGBA16F, {1, 2, 3, 4, 5, 6, 7, 8}, EPF_RGB16F,
         {1, 2, 3, 4, 5, 6}},
        {"RGBA32F to RGB32F", EPF_RGBA32F, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         EPF_RGB32F, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"L16 to DEPTH16 copies the component", EPF_L16, le16(0xBEEF), EPF_DEPTH16, le16(0xBEEF)},
        {"RGBA8 red into DEPTH16 widens", EPF_R8G8B8A8, {0xAB, 0, 0, 0}, EPF_DEPTH16,
         le16(0xABAB)},
        {"DEPTH24 into RGBA8 red", EPF_DEPTH24, le32(0xAB123400), EPF_R8G8B8A8,
         {0xAB, 0, 0, 255}},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports all the failing cases by
    // their description.
    for (const Case& c : cases) EXPECT_EQ(convertOne(c.from, c.in, c.to), c.out) << c.what;
}

TEST(ConvertPixels, LuminanceFromColour) {
    struct Case {
        const char* what;
        EPixelFormat from;
        Bytes in;
        EPixelFormat to;
        Bytes out;
    };
    // White has to reach full scale, 255 or 65535, from every source depth. Single colours show
    // the truncation: 255 x 0.3 = 76.5 gives 76, and 255 x 0.59 = 150.45 gives 150. Alpha takes no
    // part in the sum and is only resized, so a 4-bit 5 becomes 0x55.
    const Case cases[] = {
        {"565 white", EPF_R5G6B5, le16(0xFFFF), EPF_L8, {255}},
        {"4444 white", EPF_A4R4G4B4, le16(0xFFFF), EPF_L8, {255}},
        {"1555 white", EPF_A1R5G5B5, le16(0xFFFF), EPF_L16, le16(65535)},
        {"5551 white", EPF_R5G5B5A1, le16(0xFFFF), EPF_L8, {255}},
        {"RGB8 white", EPF_R8G8B8, {255, 255, 255}, EPF_L16, le16(65535)},
        {"BGR8 white", EPF_B8G8R8, {255, 255, 255}, EPF_L8, {255}},
        {"RGBA8 white", EPF_R8G8B8A8, {255, 255, 255, 255}, EPF_L16, le16(65535)},
        {"ARGB8 white", EPF_A8R8G8B8, {255, 255, 255, 255}, EPF_L8, {255}},
        {"A2B10G10R10 white", EPF_A2B10G10R10, le32(0xFFFFFFFF), EPF_L16, le16(65535)},
        {"black", EPF_R8G8B8A8, {0, 0, 0, 0}, EPF_L8, {0}},
        {"red weighs 0.3, truncated", EPF_R8G8B8, {255, 0, 0}, EPF_L8, {76}},
        {"green weighs 0.59, truncated", EPF_R8G8B8, {0, 255, 0}, EPF_L8, {150}},
        {"565 to A8L8 is opaque", EPF_R5G6B5, le16(0xFFFF), EPF_A8L8, {255, 255}},
        {"alpha carried to L8A8", EPF_R8G8B8A8, {255, 0, 0, 128}, EPF_L8A8, {76, 128}},
        {"4-bit alpha widened to A8L8", EPF_A4R4G4B4, le16(0x5000), EPF_A8L8, {0x55, 0}},
        {"depth stands in red", EPF_DEPTH16, le16(0xFFFF), EPF_L8, {76}},
    };
    for (const Case& c : cases) EXPECT_EQ(convertOne(c.from, c.in, c.to), c.out) << c.what;
}

// Every pair that goes through channel conversion, on random pixels with padded pitches and
// both row orders, against the rules evaluated pixel by pixel.
TEST(ConvertPixels, ChannelConversionFollowsTheRulesForEveryFormatPair) {
    // The padding makes rows start off alignment: a 2-byte unit gives a pitch of 37 x 2 + 5 = 79.
    // The odd height leaves a middle row that must keep its place when the image is flipped.
    const uint32_t width = 37, height = 3, pad = 5;
    int pairs = 0;
    for (uint32_t f = 0; f < EPF_COUNT; ++f) {
        for (uint32_t t = 0; t < EPF_COUNT; ++t) {
            const EPixelFormat from = EPixelFormat(f), to = EPixelFormat(t);
            if (!takesChannelPath(from, to)) continue;
            ++pairs;
            const uint32_t sb = unitBytes(from), db = unitBytes(to);
            const uint32_t sp = width * sb + pad, dp = width * db + pad;
            // The seed comes from the pair itself, so the bytes for one pair do not depend on
            // which pairs ran before it.
            const Bytes src = randomBytes(size_t(sp) * height, f * 100 + t);
            for (int flip = 0; flip < 2; ++flip) {
                Bytes dst(size_t(dp) * height, 0xCD);
                ASSERT_EQ(convertPixels(from, src.data(), sp, to, dst.data(), dp, width, height,
                                        flip),
                          1)
                    << name(from) << " -> " << name(to);
                for (uint32_t y = 0; y < height; ++y) {
                    // The source is always walked from the top, and only the destination row is
                    // mirrored. With three rows, 0, 1, 2 land in 2, 1, 0.
                    const uint32_t dy = flip ? height - 1 - y : y;
                    for (uint32_t x = 0; x < width; ++x) {
                        uint32_t in = readUnit(&src[y * sp + x * sb], sb);
                        uint32_t want = referenceChannelConvert(from, in, to);
                        uint32_t got = readUnit(&dst[dy * dp + x * db], db);
                        // A 4-byte unit needs its own case because shifting a 32-bit 1 by 32 is
                        // undefined. For 3 bytes the formula gives 0xFFFFFF.
                        uint32_t unitMask = db == 4 ? 0xFFFFFFFFu : (1u << (8 * db)) - 1;
                        ASSERT_EQ(got, want & unitMask)
                            << name(from) << " -> " << name(to) << " unit " << std::hex << in;
                    }
                    // The bytes after the last pixel belong to the caller, so they must still hold
                    // the fill value.
                    for (uint32_t i = width * db; i < dp; ++i)
                        ASSERT_EQ(dst[dy * dp + i], 0xCD) << "padding written";
                }
            }
        }
    }
    // Guards against an empty pass: if takesChannelPath began to reject nearly everything, the
    // loops above would succeed without testing much.
    EXPECT_GT(pairs, 100);
}

TEST(ConvertPixels, FloatConversionsOtherThanDroppingComponentsAreRefused) {
    kztest::ScopedLogger log;
    const std::string message = "handling floating point conversion (except swizzle from RGBA to "
                                "RGB with same component type) not implemented yet";
    // 16 bytes hold one pixel of the widest format used here, RGBA32F at four 4-byte components.
    Bytes src(16, 1), dst(16, 0xCD);
    EXPECT_EQ(convertPixels(EPF_RGB16F, src.data(), 0, EPF_RGBA16F, dst.data(), 0, 1, 1, 0), 0);
    EXPECT_EQ(convertPixels(EPF_R8G8B8A8, src.data(), 0, EPF_RGBA32F, dst.data(), 0, 1, 1, 0), 0);
    // A luminance destination is refused with its own message, so this third line is compared
    // separately below.
    EXPECT_EQ(convertPixels(EPF_R8G8B8A8, src.data(), 0, EPF_LF, dst.data(), 0, 1, 1, 0), 0);
    EXPECT_EQ(dst, Bytes(16, 0xCD));
    auto lines = log->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, message);
    EXPECT_EQ(lines[0].level, 3);
    EXPECT_EQ(lines[1].text, message);
    EXPECT_EQ(lines[2].text, "conversion to luminance from float format not implemented yet");
    // The earlier refusals are cleared so that the check after the next call proves that dropping
    // alpha logs nothing.
    log->clear();
    EXPECT_EQ(convertPixels(EPF_RGBA16F, src.data(), 0, EPF_RGB16F, dst.data(), 0, 1, 1, 0), 1);
    EXPECT_TRUE(log->lines().empty());
}

TEST(ConvertPixels, RefusalsLogTheirMessageAndLeaveTheDestinationAlone) {
    struct Case {
        const char* what;
        EPixelFormat from;
        // 0 asks for the natural pitch. The PVRTC case passes 24, while an 8-pixel row at 4 bits
        // per pixel is two 8-byte blocks, or 16 bytes.
        uint32_t sourcePitch;
        EPixelFormat to;
        uint32_t width, height;
        int flip;
        std::string text, hint;
    };
    const Case cases[] = {
        {"compressed destination", EPF_R8G8B8A8, 0, EPF_COMPRESSED_ETC1_RGB8, 8, 8, 0,
         "Compressed destination format not supported", "COMPRESSED_RGB8_ETC"},
        {"DXT source", EPF_COMPRESSED_RGBA_S3TC_DXT5, 0, EPF_R8G8B8A8, 8, 8, 0,
         "decompression of DXT formats not implemented", ""},
        {"PVRTC with a pitch that is not natural", EPF_COMPRESSED_RGBA_PVRTC_4BPP, 24,
         EPF_R8G8B8A8, 8, 8, 0,
         "decompressing PVRTC formats with non \"natural\" pitch size not supported", ""},
        {"flipped compressed copy", EPF_COMPRESSED_ETC1_RGB8, 0, EPF_COMPRESSED_ETC1_RGB8, 8, 8,
         1, "flipping compressed pixel format not supported", ""},
        {"luminance from float", EPF_RGBA32F, 0, EPF_A8L8, 2, 2, 0,
         "conversion to luminance from float format not implemented yet", ""},
        {"luminance from A8", EPF_A8, 0, EPF_L8, 2, 2, 0,
         "conversion to luminance from float format not implemented yet", ""},
    };
    for (const Case& c : cases) {
        // A new logger for each case means the count of one line below refers to this call alone.
        kztest::ScopedLogger log;
        Bytes src(4096, 0x11), dst(4096, 0xCD);
        EXPECT_EQ(convertPixels(c.from, src.data(), c.sourcePitch, c.to, dst.data(), 0, c.width,
                                c.height, c.flip),
                  0)
            << c.what;
        EXPECT_EQ(dst, Bytes(4096, 0xCD)) << c.what;
        auto lines = log->lines();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_EQ(lines[0].text, c.text) << c.what;
        EXPECT_EQ(lines[0].hint, c.hint) << c.what;
        EXPECT_EQ(lines[0].level, 3) << c.what;
    }
}

TEST(ConvertPixels, CompressedSourcesWithoutADecoderAreRefusedByName) {
    // Walks the enumerators by value, so the range depends on their order in the enum. A
    // compressed format added between these two ends is expected to be refused as well.
    for (uint32_t f = EPF_COMPRESSED_RGB_PVRTCII_2BPP; f <= EPF_COMPRESSED_3DC_XY; ++f) {
        if (f == EPF_COMPRESSED_ETC1_RGB8) continue;
        const EPixelFormat format = EPixelFormat(f);
        kztest::ScopedLogger log;
        Bytes src(1024, 0x11), dst(1024, 0xCD);
        EXPECT_EQ(convertPixels(format, src.data(), 0, EPF_R8G8B8A8, dst.data(), 0, 8, 8, 0), 0);
        EXPECT_EQ(dst, Bytes(1024, 0xCD));
        auto lines = log->lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 3);
        // The hint must name the source format, since the destination is the same in every pass.
        EXPECT_EQ(lines[0].hint, name(format));
    }
}

TEST(ConvertPixels, SameFormatCopies) {
    const Bytes src = randomBytes(4 * 4 * 3, 7);
    {
        Bytes dst(src.size(), 0);
        EXPECT_EQ(convertPixels(EPF_R8G8B8A8, src.data(), 0, EPF_R8G8B8A8, dst.data(), 0, 4, 3, 0), 1);
        EXPECT_EQ(dst, src);
    }
    {
        // Padded destination, flipped: each row moved whole, padding untouched.
        Bytes dst(20 * 3, 0xCD);
        // The source pitch of 16 is the natural one for four 4-byte pixels, while the destination
        // has 4 spare bytes per row. The image therefore cannot be copied as one piece.
        EXPECT_EQ(convertPixels(EPF_R8G8B8A8, src.data(), 16, EPF_R8G8B8A8, dst.data(), 20, 4, 3, 1), 1);
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(Bytes(dst.begin() + (2 - y) * 20, dst.begin() + (2 - y) * 20 + 16),
                      Bytes(src.begin() + y * 16, src.begin() + y * 16 + 16));
            EXPECT_EQ(Bytes(dst.begin() + (2 - y) * 20 + 16, dst.begin() + (2 - y) * 20 + 20),
                      Bytes(4, 0xCD));
        }
    }
    {
        // A 2 x 2 DXT1 image is one row of one block.
        Bytes block = randomBytes(8, 3), dst(16, 0xCD);
        // The image is smaller than a 4 x 4 block but still occupies a whole one, so exactly 8
        // bytes must move and the other 8 stay as they were.
        EXPECT_EQ(convertPixels(EPF_COMPRESSED_RGB_S3TC_DXT1, block.data(), 0,
                                EPF_COMPRESSED_RGB_S3TC_DXT1, dst.data(), 0, 2, 2, 0), 1);
        EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 8), block);
        EXPECT_EQ(Bytes(dst.begin() + 8, dst.end()), Bytes(8, 0xCD));
    }
}

// An empty image counts as success. The flipped calls matter because the last row, height - 1,
// does not exist here, and an address derived from it would lie outside the buffer.
TEST(ConvertPixels, HeightZeroWritesNothing) {
    const Bytes src = randomBytes(64, 1);
    Bytes dst(64, 0xCD);
    EXPECT_EQ(convertPixels(EPF_R8G8B8A8, src.data(), 0, EPF_R8G8B8A8, dst.data(), 0, 4, 0, 0), 1);
    EXPECT_EQ(convertPixels(EPF_R8G8B8A8, src.data(), 0, EPF_R8G8B8A8, dst.data(), 0, 4, 0, 1), 1);
    EXPECT_EQ(convertPixels(EPF_R5G6B5, src.data(), 0, EPF_R8G8B8A8, dst.data(), 0, 4, 0, 1), 1);
    EXPECT_EQ(convertPixels(EPF_R8G8B8A8, src.data(), 0, EPF_L8, dst.data(), 0, 4, 0, 0), 1);
    EXPECT_EQ(dst, Bytes(64, 0xCD));
}

TEST(ConvertPixels, InPlaceSameFormat) {
    kztest::ScopedLogger log;
    // Covers a single row, even counts where every row has a partner, and an odd count whose
    // middle row must stay where it is.
    for (uint32_t rows : {1u, 2u, 3u, 4u}) {
        const Bytes original = randomBytes(8 * rows, rows);
        Bytes image = original;
        EXPECT_EQ(convertPixels(EPF_R5G6B5, image.data(), 0, EPF_R5G6B5, image.data(), 0, 4, rows, 1), 1);
        for (uint32_t y = 0; y < rows; ++y)
            EXPECT_EQ(Bytes(image.begin() + y * 8, image.begin() + y * 8 + 8),
                      Bytes(original.begin() + (rows - 1 - y) * 8, original.begin() + (rows - y) * 8))
                << rows << " rows, row " << y;
        // The image is put back first, because the flip above has already changed it. Without a
        // flip, source and destination are the same rows and nothing may change.
        image = original;
        EXPECT_EQ(convertPixels(EPF_R5G6B5, image.data(), 0, EPF_R5G6B5, image.data(), 0, 4, rows, 0), 1);
        EXPECT_EQ(image, original);
    }
    EXPECT_TRUE(log->lines().empty());

    Bytes image = randomBytes(64, 9);
    const Bytes before = image;
    // With pitches of 16 and 20 in the same memory, writing one row would overrun source rows not
    // yet read, so the call must refuse before it touches a byte.
    EXPECT_EQ(convertPixels(EPF_R8G8B8A8, image.data(), 16, EPF_R8G8B8A8, image.data(), 20, 4, 3, 1), 0);
    EXPECT_EQ(image, before);
    auto lines = log->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Bad conversion parameters");
    EXPECT_EQ(lines[0].hint, "in-place conversion with different pitch");
    EXPECT_EQ(lines[0].level, 3);
}

TEST(ConvertPixels, InPlaceFlipBorrowsItsRowFromTheScratchHeap) {
    ASSERT_EQ(quarra::prepareProcessBufferHeap(4096), 0);
    // With the fall-back off, a request that the 4096-byte block cannot hold has no other source
    // of memory unless the conversion arranges one.
    quarra::setProcessBufferHeapFallback(false);
    // The rows take 64 and 16384 bytes. The second exceeds the block, yet the flip must still
    // succeed, leave the caller's fall-back setting at false and keep no buffer allocated.
    for (uint32_t width : {16u, 4096u}) { // a row within the block, and one larger than it
        const Bytes original = randomBytes(size_t(width) * 4 * 3, width);
        Bytes image = original;
        EXPECT_EQ(convertPixels(EPF_R8G8B8A8, image.data(), 0, EPF_R8G8B8A8, image.data(), 0,
                                width, 3, 1), 1);
        const size_t row = size_t(width) * 4;
        EXPECT_EQ(Bytes(image.begin(), image.begin() + row), Bytes(original.end() - row, original.end()));
        EXPECT_FALSE(quarra::getProcessBufferHeapFallback()) << "fall-back setting not restored";
        EXPECT_FALSE(quarra::getProcessBufferHeap()->hasAllocatedBuffers()) << "row not released";
    }
    // The heap and this flag outlive the test, so tests that run later in the same process would
    // otherwise inherit the disabled fall-back.
    quarra::setProcessBufferHeapFallback(true);
    EXPECT_EQ(quarra::prepareProcessBufferHeap(0), 0);
}

TEST(ConvertPixels, InPlaceBetweenFormats) {
    kztest::ScopedLogger log;
    // Equal pitches: converted where it stands, with and without flip.
    for (uint32_t rows : {1u, 3u, 4u}) {
        const uint32_t width = 300; // more than one internal chunk
        const Bytes original = randomBytes(width * 4 * rows, 40 + rows);
        for (int flip = 0; flip < 2; ++flip) {
            Bytes expected(original.size());
            // A conversion into separate memory supplies the expected image, so this test only
            // proves that working in place gives the same bytes. Whether those bytes are right is
            // left to the other tests.
            ASSERT_EQ(convertPixels(EPF_B8G8R8A8, original.data(), 0, EPF_R8G8B8A8,
                                    expected.data(), 0, width, rows, flip), 1);
            Bytes image = original;
            ASSERT_EQ(convertPixels(EPF_B8G8R8A8, image.data(), 0, EPF_R8G8B8A8, image.data(), 0,
                                    width, rows, flip), 1);
            EXPECT_EQ(image, expected) << rows << " rows, flip " << flip;
            // 1555 and 565 share a pitch too: the channel path in place.
            Bytes packed = randomBytes(width * 2 * rows, rows), packedExpected(packed.size());
            // BGRA8 to RGBA8 above only reorders whole bytes. This pair has to rescale green from
            // 5 to 6 bits and drop alpha, so it reaches different code.
            ASSERT_EQ(convertPixels(EPF_A1R5G5B5, packed.data(), 0, EPF_R5G6B5,
                                    packedExpected.data(), 0, width, rows, flip), 1);
            ASSERT_EQ(convertPixels(EPF_A1R5G5B5, packed.data(), 0, EPF_R5G6B5, packed.data(), 0,
                                    width, rows, flip), 1);
            EXPECT_EQ(packed, packedExpected) << rows << " rows, flip " << flip;
        }
    }
    EXPECT_TRUE(log->lines().empty());

    Bytes image = randomBytes(64, 5);
    const Bytes before = image;
    // Here the natural pitches differ, 16 bytes against 8. The next call uses two 4-byte formats
    // but passes unequal pitches explicitly, and it must be refused for the same reason.
    EXPECT_EQ(convertPixels(EPF_R8G8B8A8, image.data(), 0, EPF_R5G6B5, image.data(), 0, 4, 2, 0), 0);
    EXPECT_EQ(convertPixels(EPF_R8G8B8A8, image.data(), 16, EPF_B8G8R8A8, image.data(), 20, 4, 2, 0), 0);
    EXPECT_EQ(image, before);
    auto lines = log->lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.text, "in place conversion with different format pitches not supported");
        EXPECT_EQ(line.level, 3);
    }
}

TEST(UnpackPalettizedPixels, IndexesAreTakenFromTheTopBitsFirst) {
    // Entry i is i x 0x11, so each output value shows directly which index was read.
    const uint32_t palette[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    {
        const uint8_t indexes[1] = {0xAB};
        // The third element lies past the two-pixel image and must keep its 1.
        uint32_t out[3] = {1, 1, 1};
        EXPECT_EQ(unpackPalettizedPixels(indexes, 1, 4, EPF_R8G8B8A8, palette, out, 0, 2, 1, 0), 1);
        EXPECT_EQ(out[0], 0xAAu);
        EXPECT_EQ(out[1], 0xBBu);
        EXPECT_EQ(out[2], 1u);
    }
    {
        // Only the top bit is set, so only the first pixel may select entry 1. Reading from the
        // low end would light the last pixel instead.
        const uint8_t indexes[1] = {0x80};
        uint32_t out[8];
        EXPECT_EQ(unpackPalettizedPixels(indexes, 1, 1, EPF_R8G8B8A8, palette, out, 0, 8, 1, 0), 1);
        EXPECT_EQ(out[0], 0x11u);
        for (int i = 1; i < 8; ++i) EXPECT_EQ(out[i], 0x00u) << i;
    }
    {
        // 2-bit indexes over two rows with a padded index pitch, flipped, 2-byte entries.
        const uint16_t pal16[4] = {0xA000, 0xA001, 0xA002, 0xA003};
        // 0x1B is 00 01 10 11 and 0xE4 is 11 10 01 00. The 0xFF bytes are padding from the index
        // pitch of 2, and reading one as pixels would give four entries of 0xA003. The flip puts
        // the second row first in the output.
        const uint8_t indexes[4] = {0x1B, 0xFF, 0xE4, 0xFF}; // 0 1 2 3 | 3 2 1 0
        uint16_t out[8];
        EXPECT_EQ(unpackPalettizedPixels(indexes, 2, 2, EPF_R5G6B5, pal16, out, 0, 4, 2, 1), 1);
        const uint16_t expected[8] = {0xA003, 0xA002, 0xA001, 0xA000, 0xA000, 0xA001, 0xA002, 0xA003};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    }
    {
        // Each row starts at a fresh index byte; 1-byte entries.
        const uint8_t pal8[4] = {10, 20, 30, 40};
        // Three 2-bit indexes use six bits, and the last two bits of each byte are skipped. If
        // they were carried over, the second row would begin with index 0 and give 10 instead of
        // 40.
        const uint8_t indexes[2] = {0x40, 0xC0}; // row 0: 1 0 0, row 1: 3 0 0
        uint8_t out[6];
        EXPECT_EQ(unpackPalettizedPixels(indexes, 1, 2, EPF_L8, pal8, out, 3, 3, 2, 0), 1);
        EXPECT_EQ(Bytes(out, out + 6), (Bytes{20, 10, 10, 40, 10, 10}));
    }
}

TEST(UnpackPalettizedPixels, Refusals) {
    struct Case {
        uint32_t bits;
        EPixelFormat palette;
        // When set, the destination is the index buffer itself. Pixels are wider than their
        // indexes in this case, so output would overwrite indexes not yet read.
        bool inPlace;
        std::string text, hint;
    };
    const Case cases[] = {
        {3, EPF_R8G8B8A8, false, "invalid bpp value", "should be 1, 2, 4 or 8"},
        {0, EPF_R8G8B8A8, false, "invalid bpp value", "should be 1, 2, 4 or 8"},
        {16, EPF_R8G8B8A8, false, "invalid bpp value", "should be 1, 2, 4 or 8"},
        {8, EPF_R8G8B8, false, "palette format not supported", "R8G8B8"},
        {8, EPF_UNKNOWN, false, "palette format not supported", "unknown"},
        {8, EPF_R8G8B8A8, true, "in-place unpacking of palettized image not supported", ""},
    };
    // Sized for the largest case, 256 entries of 4 bytes, as 8-bit indexes can select any of them.
    const uint8_t palette[256 * 4] = {};
    for (const Case& c : cases) {
        kztest::ScopedLogger log;
        Bytes indexes(64, 0x12), out(64, 0xCD);
        uint8_t* dst = c.inPlace ? indexes.data() : out.data();
        EXPECT_EQ(unpackPalettizedPixels(indexes.data(), 4, c.bits, c.palette, palette, dst, 0, 4, 2, 0), 0);
        EXPECT_EQ(out, Bytes(64, 0xCD));
        // In the in-place case this is the check that counts, because the destination is this
        // buffer and the separate output is never passed.
        EXPECT_EQ(indexes, Bytes(64, 0x12));
        auto lines = log->lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, c.text);
        EXPECT_EQ(lines[0].hint, c.hint);
        EXPECT_EQ(lines[0].level, 3);
    }
}
