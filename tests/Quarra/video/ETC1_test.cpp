#include "quarra/video/EPixelFormat.h"

#include "GLTestContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace quarra::video;

namespace {

using Bytes = std::vector<uint8_t>;

// One ETC1 block from its two big-endian words.
void putBlock(uint8_t* at, uint32_t high, uint32_t low) {
    for (int i = 0; i < 4; ++i) {
        at[i] = uint8_t(high >> (24 - 8 * i));
        at[4 + i] = uint8_t(low >> (24 - 8 * i));
    }
}

// Individual mode: two 4-bit colours per channel, table codewords, flip bit.
uint32_t individualHigh(const int c1[3], const int c2[3], int cw1, int cw2, int flip) {
    uint32_t h = 0;
    for (int ch = 0; ch < 3; ++ch) h |= uint32_t(c1[ch]) << (28 - 8 * ch) | uint32_t(c2[ch]) << (24 - 8 * ch);
    return h | uint32_t(cw1) << 5 | uint32_t(cw2) << 2 | uint32_t(flip);
}

// Random blocks whose differential sums stay within 0..31 (the format leaves others undefined).
Bytes randomBlocks(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes data(count * 8);
    for (size_t b = 0; b < count; ++b) {
        uint32_t high = rng(), low = rng();
        if (high & 2) {
            for (int ch = 0; ch < 3; ++ch) {
                const int shift = 27 - 8 * ch;
                int base = int((high >> shift) & 31);
                int delta;
                do {
                    delta = int(rng() % 8) - 4;
                } while (base + delta < 0 || base + delta > 31);
                high = (high & ~(7u << (shift - 3))) | (uint32_t(delta) & 7u) << (shift - 3);
            }
        }
        putBlock(&data[b * 8], high, low);
    }
    return data;
}

Bytes pixelAt(const Bytes& rgb, uint32_t pitch, uint32_t x, uint32_t y) {
    return Bytes(rgb.begin() + y * pitch + x * 3, rgb.begin() + y * pitch + x * 3 + 3);
}

} // namespace

TEST(DecompressETC1, MatchesMesaOnRandomBlocks) {
    kztest::GLTestContext& gl = kztest::GLTestContext::get();
    ASSERT_TRUE(gl.ok()) << gl.error();
    ASSERT_TRUE(gl.hasExtension("GL_OES_compressed_ETC1_RGB8_texture")) << gl.renderer();
    const uint32_t width = 64, height = 64;
    const Bytes data = randomBlocks(width / 4 * height / 4, 99);

    // An error an earlier test of the process left pending is not this upload's.
    kztest::takeGLError();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, GLsizei(width), GLsizei(height), 0,
                           GLsizei(data.size()), data.data());
    ASSERT_EQ(kztest::takeGLError(), GLenum(GL_NO_ERROR));
    kztest::GLOffscreenTarget target{int(width), int(height)};
    ASSERT_TRUE(target.ok());
    target.bind();
    ASSERT_TRUE(kztest::drawTextureFullscreen(texture));
    // Read-back row 0 is the texture's first row.
    const Bytes mesa = target.readPixels();
    glDeleteTextures(1, &texture);

    Bytes ours(width * height * 3, 0);
    decompressETC1(data.data(), width / 4 * 8, ours.data(), width * 3, width, height, 0);
    int mismatches = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* m = &mesa[(y * width + x) * 4];
            const Bytes theirs = {m[0], m[1], m[2]};
            if (pixelAt(ours, width * 3, x, y) != theirs && ++mismatches < 5)
                ADD_FAILURE() << "pixel " << x << ", " << y;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(DecompressETC1, BlockCases) {
    const int c1[3] = {0x1, 0x8, 0xF}, c2[3] = {0xA, 0x3, 0x0};
    // Codewords 0 and all indexes 0: each sub-block is its base colour (nibble times 17) + 2.
    const Bytes first = {0x11 + 2, 0x88 + 2, 0xFF}, second = {0xAA + 2, 0x33 + 2, 0x00 + 2};
    for (int flip = 0; flip < 2; ++flip) {
        uint8_t block[8];
        putBlock(block, individualHigh(c1, c2, 0, 0, flip), 0);
        Bytes out(4 * 4 * 3, 0);
        decompressETC1(block, 8, out.data(), 12, 4, 4, 0);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const bool inSecond = flip ? y >= 2 : x >= 2;
                EXPECT_EQ(pixelAt(out, 12, x, y), inSecond ? second : first)
                    << "flip " << flip << " pixel " << x << ", " << y;
            }
    }
    {
        // Codeword 7 (47, 183): large positive on a bright base clamps to 255, large negative
        // on a dark base to 0. Index MSBs in the upper 16 bits, LSBs in the lower.
        const int bright[3] = {0xE, 0xE, 0xE}, dark[3] = {0x1, 0x1, 0x1};
        uint8_t block[8];
        // Every pixel index 1 (+183) in the first sub-block, 3 (-183) in the second.
        putBlock(block, individualHigh(bright, dark, 7, 7, 0), 0xFF00FFFF);
        Bytes out(4 * 4 * 3, 0);
        decompressETC1(block, 8, out.data(), 12, 4, 4, 0);
        EXPECT_EQ(pixelAt(out, 12, 0, 0), Bytes(3, 255));
        EXPECT_EQ(pixelAt(out, 12, 3, 3), Bytes(3, 0));
        // Index 2 (-47) on the bright base: 238 - 47.
        putBlock(block, individualHigh(bright, dark, 7, 7, 0), 0x00010000);
        decompressETC1(block, 8, out.data(), 12, 4, 4, 0);
        EXPECT_EQ(pixelAt(out, 12, 0, 0), Bytes(3, 238 - 47));
        EXPECT_EQ(pixelAt(out, 12, 0, 1), Bytes(3, 255)); // index 0: 238 + 47 clamped
    }
    {
        // Differential: base 5 bits extended, second colour base + delta (here -4 on red).
        uint32_t high = (16u << 27) | (4u << 24) | (31u << 19) | (0u << 16) | (0u << 11) | (1u << 8) | 2u;
        uint8_t block[8];
        putBlock(block, high, 0);
        Bytes out(4 * 4 * 3, 0);
        decompressETC1(block, 8, out.data(), 12, 4, 4, 0);
        // 16 -> 132, 31 -> 255, 0 -> 0; then 12 -> 99, 31 -> 255, 1 -> 8; each + 2.
        EXPECT_EQ(pixelAt(out, 12, 0, 0), (Bytes{134, 255, 2}));
        EXPECT_EQ(pixelAt(out, 12, 3, 0), (Bytes{101, 255, 10}));
    }
}

TEST(DecompressETC1, OnlyWholeBlocksAreWrittenAndFlipWritesBottomUp) {
    const Bytes blocks = randomBlocks(4, 5);
    {
        // 6 x 6: one whole block; the partial ones at the edges are not written.
        Bytes out(6 * 6 * 3, 0xCD);
        decompressETC1(blocks.data(), 16, out.data(), 18, 6, 6, 0);
        Bytes reference(4 * 4 * 3);
        decompressETC1(blocks.data(), 8, reference.data(), 12, 4, 4, 0);
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 6; ++x)
                EXPECT_EQ(pixelAt(out, 18, x, y),
                          x < 4 && y < 4 ? pixelAt(reference, 12, x, y) : Bytes(3, 0xCD))
                    << x << ", " << y;
    }
    {
        // 8 x 8 (2 x 2 blocks) flipped equals the unflipped image upside down.
        Bytes straight(8 * 8 * 3), flipped(8 * 8 * 3);
        decompressETC1(blocks.data(), 16, straight.data(), 24, 8, 8, 0);
        decompressETC1(blocks.data(), 16, flipped.data(), 24, 8, 8, 1);
        for (uint32_t y = 0; y < 8; ++y)
            EXPECT_EQ(Bytes(flipped.begin() + y * 24, flipped.begin() + y * 24 + 24),
                      Bytes(straight.begin() + (7 - y) * 24, straight.begin() + (8 - y) * 24));
    }
}

TEST(DecompressETC1, ConvertPixelsDecodesDirectlyOrThroughRGB8) {
    const Bytes blocks = randomBlocks(4, 17);
    Bytes rgb(8 * 8 * 3), rgba(8 * 8 * 4), expected(8 * 8 * 3);
    decompressETC1(blocks.data(), 16, expected.data(), 24, 8, 8, 1);
    EXPECT_EQ(convertPixels(EPF_COMPRESSED_ETC1_RGB8, blocks.data(), 0, EPF_R8G8B8, rgb.data(), 0,
                            8, 8, 1), 1);
    EXPECT_EQ(rgb, expected);
    EXPECT_EQ(convertPixels(EPF_COMPRESSED_ETC1_RGB8, blocks.data(), 0, EPF_R8G8B8A8, rgba.data(),
                            0, 8, 8, 1), 1);
    for (uint32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(Bytes(rgba.begin() + i * 4, rgba.begin() + i * 4 + 3),
                  Bytes(expected.begin() + i * 3, expected.begin() + i * 3 + 3));
        EXPECT_EQ(rgba[i * 4 + 3], 255);
    }
}
