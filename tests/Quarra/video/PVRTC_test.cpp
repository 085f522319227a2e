#include "quarra/video/EPixelFormat.h"

#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace quarra::video;

namespace {

using Bytes = std::vector<uint8_t>;

// Colour halves of a block's colour word: A in the low half (bit 15 opaque), B in the high
// half (bit 31 opaque); bit 0 is the modulation mode.
uint32_t opaqueA(uint32_t r5, uint32_t g5, uint32_t b4) {
    return 0x8000u | r5 << 10 | g5 << 5 | b4 << 1;
}
uint32_t translucentA(uint32_t a3, uint32_t r4, uint32_t g4, uint32_t b3) {
    return a3 << 12 | r4 << 8 | g4 << 4 | b3 << 1;
}
uint32_t opaqueB(uint32_t r5, uint32_t g5, uint32_t b5) {
    return 0x80000000u | r5 << 26 | g5 << 21 | b5 << 16;
}
uint32_t translucentB(uint32_t a3, uint32_t r4, uint32_t g4, uint32_t b4) {
    return a3 << 28 | r4 << 24 | g4 << 20 | b4 << 16;
}

struct Block {
    uint32_t modulation, colour;
};

// Blocks given in raster order, stored in twiddled order.
Bytes pack(const std::vector<Block>& raster, uint32_t gridWidth, uint32_t gridHeight) {
    Bytes data(raster.size() * 8);
    for (uint32_t by = 0; by < gridHeight; ++by)
        for (uint32_t bx = 0; bx < gridWidth; ++bx) {
            const Block& b = raster[by * gridWidth + bx];
            uint8_t* p = &data[computeTwiddledIndex(gridWidth, gridHeight, bx, by) * 8];
            for (int i = 0; i < 4; ++i) {
                p[i] = uint8_t(b.modulation >> (8 * i));
                p[4 + i] = uint8_t(b.colour >> (8 * i));
            }
        }
    return data;
}

Bytes decode(const Bytes& data, bool is2bpp, uint32_t width, uint32_t height) {
    Bytes out(size_t(width) * height * 4, 0xCD);
    decompressPVRTC(data.data(), is2bpp, width, height, out.data());
    return out;
}

Bytes at(const Bytes& rgba, uint32_t width, uint32_t x, uint32_t y) {
    const size_t i = (size_t(y) * width + x) * 4;
    return Bytes(rgba.begin() + i, rgba.begin() + i + 4);
}

uint8_t grey(int weight) { // black A to white B
    return uint8_t(255 * weight / 8);
}

} // namespace

TEST(TwiddledIndex, SquareAndRectangularGrids) {
    struct Case {
        uint32_t w, h, x, y, expected;
    };
    const Case cases[] = {
        {4, 4, 1, 0, 2}, {4, 4, 0, 1, 1}, {4, 4, 3, 3, 15}, {4, 4, 2, 1, 9},
        {8, 2, 5, 1, 11},  // 1 + 2 + 4 x (5 >> 1)
        {2, 8, 1, 5, 11},  // tall grid: the row runs along y
        {1, 4, 0, 3, 3},   // a side below 2 interleaves nothing
        {2, 2, 1, 1, 3},
        {1u << 20, 1u << 20, 0xFFFFF, 0xFFFFF, 0xFFFFFFFFu}, // 40 bits, the low 32 kept
    };
    for (const Case& c : cases)
        EXPECT_EQ(computeTwiddledIndex(c.w, c.h, c.x, c.y), c.expected)
            << c.w << "x" << c.h << " (" << c.x << ", " << c.y << ")";
}

TEST(DecompressPVRTC, FourBppOpaqueColoursAndBothWeightTables) {
    // Colour A opaque red, B opaque blue; every row of every block has values 0, 1, 2, 3.
    const uint32_t colours = opaqueB(0, 0, 31) | opaqueA(31, 0, 0);
    for (int mode = 0; mode < 2; ++mode) {
        const Block block{0xE4E4E4E4u, colours | uint32_t(mode)};
        const Bytes out = decode(pack({block, block, block, block}, 2, 2), false, 8, 8);
        // Mode 0 weights 0, 3, 5, 8 eighths; mode 1 weights 0, 4, 4, 8 with value 2 punched.
        const Bytes expected[2][4] = {
            {{255, 0, 0, 255}, {159, 0, 95, 255}, {95, 0, 159, 255}, {0, 0, 255, 255}},
            {{255, 0, 0, 255}, {127, 0, 127, 255}, {127, 0, 127, 0}, {0, 0, 255, 255}},
        };
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                ASSERT_EQ(at(out, 8, x, y), expected[mode][x % 4]) << "mode " << mode << " " << x << ", " << y;
    }
}

TEST(DecompressPVRTC, FourBppTranslucentColoursWithPunchThrough) {
    // A: alpha 7 -> 14/15, red 15, green 8, blue 5 (3 bits): 238, 255, 140, 181.
    // B: alpha 3 -> 6/15, red 0, green 4, blue 10: 102, 0, 66, 173.
    const uint32_t colours = translucentB(3, 0, 4, 10) | translucentA(7, 15, 8, 5) | 1u;
    const Block block{0xE4E4E4E4u, colours};
    const Bytes out = decode(pack({block, block, block, block}, 2, 2), false, 8, 8);
    const Bytes expected[4] = {
        {255, 140, 181, 238},
        {127, 103, 177, 170}, // (A x 8 + (B - A) x 4) / 8, truncated
        {127, 103, 177, 0},   // punch-through
        {0, 66, 173, 102},
    };
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(at(out, 8, x, y), expected[x % 4]) << x << ", " << y;
}

TEST(DecompressPVRTC, ColoursInterpolateBetweenBlockCentresAndWrap) {
    // Only block (0, 0) has a red colour A; modulation 0 shows colour A everywhere.
    const Block red{0, opaqueA(31, 0, 0)}, black{0, opaqueA(0, 0, 0)};
    const Bytes out = decode(pack({red, black, black, black}, 2, 2), false, 8, 8);
    struct Case {
        uint32_t x, y;
        uint8_t red;
    };
    const Case cases[] = {
        {2, 2, 255}, // the block's centre: 31 x 16 -> 255
        {3, 2, 191}, // 31 x 3 x 4 = 372 -> (372 >> 6) + (372 >> 1)
        {4, 2, 127}, // 31 x 2 x 4 = 248
        {0, 0, 63},  // wraps: a quarter from the far corner, 31 x 2 x 2 = 124
        {6, 6, 0},   // the opposite centre
        {2, 0, 127}, // wraps vertically: 31 x 4 x 2
        {2, 7, 63},  // one row further from the centre: 31 x 4 x 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(at(out, 8, c.x, c.y), (Bytes{c.red, 0, 0, 255})) << c.x << ", " << c.y;
}

TEST(DecompressPVRTC, TwoBppDirectModulation) {
    // One bit per pixel: rows 0 and 1 of each block take B (white), rows 2 and 3 A (black).
    const Block block{0x0000FFFFu, opaqueB(31, 31, 31) | opaqueA(0, 0, 0)};
    const Bytes out = decode(pack({block, block, block, block}, 2, 2), true, 16, 8);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const uint8_t v = y % 4 < 2 ? 255 : 0;
            ASSERT_EQ(at(out, 16, x, y), (Bytes{v, v, v, 255})) << x << ", " << y;
        }
}

TEST(DecompressPVRTC, TwoBppInterpolatedModulation) {
    const uint32_t colours = opaqueB(31, 31, 31) | opaqueA(0, 0, 0) | 1u;
    {
        // Four-neighbour mode (bit 0 clear). Every stored value is 2 (5/8), except that pixel
        // (0, 0) takes its low bit from bit 1 and so reads 3 (8/8). Pixels between stored ones
        // average four neighbours, (sum + 2) / 4: 6 next to a (0, 0) pixel (of this block or the
        // next block right or below), else 5.
        const Block block{0xAAAAAAAAu, colours};
        const Bytes out = decode(pack({block, block, block, block}, 2, 2), true, 16, 8);
        const int weights[4][8] = {
            {8, 6, 5, 5, 5, 5, 5, 6},
            {6, 5, 5, 5, 5, 5, 5, 5},
            {5, 5, 5, 5, 5, 5, 5, 5},
            {6, 5, 5, 5, 5, 5, 5, 5},
        };
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                const uint8_t v = grey(weights[y % 4][x % 8]);
                ASSERT_EQ(at(out, 16, x, y), (Bytes{v, v, v, 255})) << x << ", " << y;
            }
    }
    // Stored rows 0 and 2 hold 3 (8/8), stored rows 1 and 3 hold 0. With bit 0 set the low
    // bit of the centre value (y 2, x 4; bit 20) picks vertical-only (set) or horizontal-only
    // (clear) averaging, (a + b + 1) / 2; the centre keeps its high bit (bit 21).
    struct Case {
        const char* what;
        uint32_t modulation;
        bool (*white)(uint32_t x, uint32_t y);
    };
    const Case cases[] = {
        {"horizontal only: whole rows", 0x00EF00FFu, [](uint32_t, uint32_t y) { return y % 2 == 0; }},
        {"vertical only: whole columns", 0x00FF00FFu, [](uint32_t x, uint32_t) { return x % 2 == 0; }},
    };
    for (const Case& c : cases) {
        const Block block{c.modulation, colours};
        const Bytes out = decode(pack({block, block, block, block}, 2, 2), true, 16, 8);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                const uint8_t v = c.white(x, y) ? 255 : 0;
                ASSERT_EQ(at(out, 16, x, y), (Bytes{v, v, v, 255})) << c.what << " " << x << ", " << y;
            }
    }
    {
        // The same values in four-neighbour mode: the pixels between are (8 + 8 + 0 + 0 + 2) / 4.
        const Block block{0x00FF00FEu, colours};
        const Bytes out = decode(pack({block, block, block, block}, 2, 2), true, 16, 8);
        EXPECT_EQ(at(out, 16, 1, 0), (Bytes{127, 127, 127, 255}));
        EXPECT_EQ(at(out, 16, 0, 1), (Bytes{127, 127, 127, 255}));
        EXPECT_EQ(at(out, 16, 2, 0), (Bytes{255, 255, 255, 255}));
        EXPECT_EQ(at(out, 16, 1, 1), (Bytes{0, 0, 0, 255}));
    }
}

TEST(DecompressPVRTC, SmallImagesReadTheMinimumGridAndWriteOnlyTheirPixels) {
    std::vector<Block> raster;
    for (uint32_t i = 0; i < 4; ++i) raster.push_back({0x1B1B1B1Bu * (i + 1), opaqueB(i, 31, 2) | opaqueA(31, i, 9) | (i & 1)});
    const Bytes packed = pack(raster, 2, 2);
    // Exactly 32 bytes on the heap: any read past them is caught by the address checker.
    std::unique_ptr<uint8_t[]> source(new uint8_t[32]);
    std::copy(packed.begin(), packed.end(), source.get());
    Bytes big(8 * 8 * 4), small(4 * 4 * 4 + 16, 0xCD);
    decompressPVRTC(source.get(), false, 8, 8, big.data());
    decompressPVRTC(source.get(), false, 4, 4, small.data());
    // The 4 x 4 image is the top-left corner of the same 2 x 2 block grid, 64 bytes.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(at(small, 4, x, y), at(big, 8, x, y));
    EXPECT_EQ(Bytes(small.begin() + 64, small.end()), Bytes(16, 0xCD));
    Bytes tiny(2 * 2 * 4 + 16, 0xCD), tiny2bpp(8 * 4 * 4);
    decompressPVRTC(source.get(), false, 2, 2, tiny.data());
    EXPECT_EQ(Bytes(tiny.begin() + 16, tiny.end()), Bytes(16, 0xCD));
    decompressPVRTC(source.get(), true, 8, 4, tiny2bpp.data());
}

TEST(DecompressPVRTC, ConvertPixelsDirectAndSlowPaths) {
    std::vector<Block> raster;
    for (uint32_t i = 0; i < 16; ++i)
        raster.push_back({0x9C3A51E7u * (i + 3), opaqueB(i, 31 - i, 7) | translucentA(i % 8, 3, i, 5) | (i % 3 == 0)});
    const Bytes data = pack(raster, 4, 4);
    const Bytes reference = decode(data, false, 16, 16);
    kztest::ScopedLogger log;
    {
        Bytes out(16 * 16 * 4);
        EXPECT_EQ(convertPixels(EPF_COMPRESSED_RGBA_PVRTC_4BPP, data.data(), 0, EPF_R8G8B8A8,
                                out.data(), 0, 16, 16, 0), 1);
        EXPECT_EQ(out, reference);
        EXPECT_EQ(convertPixels(EPF_COMPRESSED_RGB_PVRTC_4BPP, data.data(), 32, EPF_R8G8B8A8,
                                out.data(), 64, 16, 16, 1), 1);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(at(out, 16, x, y), at(reference, 16, x, 15 - y));
        EXPECT_TRUE(log->lines().empty());
    }
    {
        // BGRA, flipped: through a temporary RGBA image, with a warning.
        Bytes out(16 * 16 * 4);
        EXPECT_EQ(convertPixels(EPF_COMPRESSED_RGBA_PVRTC_4BPP, data.data(), 0, EPF_B8G8R8A8,
                                out.data(), 0, 16, 16, 1), 1);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                Bytes p = at(reference, 16, x, 15 - y);
                ASSERT_EQ(at(out, 16, x, y), (Bytes{p[2], p[1], p[0], p[3]}));
            }
        auto lines = log->lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "slow path decompression");
        EXPECT_EQ(lines[0].hint,
                  "destination is not R8G8B8A8 or does not have the \"natural\" pitch of that format");
        EXPECT_EQ(lines[0].level, 2);
    }
}

TEST(DecompressPVRTC, SizesThatAreNotPowersOfTwoAreRefused) {
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{12, 8}, {8, 24}, {5, 5}}) {
        kztest::ScopedLogger log;
        Bytes src(4096, 0x5A), dst(4096, 0xCD);
        EXPECT_EQ(convertPixels(EPF_COMPRESSED_RGBA_PVRTC_4BPP, src.data(), 0, EPF_R8G8B8A8,
                                dst.data(), 0, w, h, 0), 0);
        EXPECT_EQ(dst, Bytes(4096, 0xCD));
        auto lines = log->lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 3);
        EXPECT_NE(lines[0].text.find(std::to_string(w) + " x " + std::to_string(h)), std::string::npos)
            << lines[0].text;
    }
}
