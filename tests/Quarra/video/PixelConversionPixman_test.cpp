// pixman converts between the same formats with PIXMAN_OP_SRC, truncating and replicating
// bits the same way: both must give identical bytes.
#include "quarra/video/EPixelFormat.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <random>
#include <vector>

using namespace quarra::video;

namespace {

// Ties one engine format to the pixman code for the same memory layout. A wrong pairing would show
// up as swapped channels rather than as a failed call.
struct Pair {
    EPixelFormat engine;
    pixman_format_code_t pixman;
};

// Byte-component formats read as little-endian words name their channels in reverse.
const Pair kFormats[] = {
    {EPF_R5G6B5, PIXMAN_r5g6b5},     {EPF_A1R5G5B5, PIXMAN_a1r5g5b5},
    {EPF_A4R4G4B4, PIXMAN_a4r4g4b4}, {EPF_R8G8B8A8, PIXMAN_a8b8g8r8},
    {EPF_B8G8R8A8, PIXMAN_a8r8g8b8},
};

// Row pitch in bytes, rounded up to a multiple of 4. A 67-pixel R5G6B5 row takes 134 bytes and
// becomes 136, while a 4-byte format stays at 268.
uint32_t stride(EPixelFormat f, uint32_t width) {
    return (computePitch(f, width) + 3) & ~3u; // pixman wants whole 32-bit words per row
}

} // namespace

TEST(ConvertPixelsAgainstPixman, RandomImagesConvertToIdenticalBytes) {
    // An odd width gives the 2-byte formats two bytes of row padding, so the pitch handling of
    // both libraries is exercised too.
    const uint32_t width = 67, height = 13;
    // The fixed seed makes a failing image come out the same on the next run.
    std::mt19937 rng(1234);
    for (const Pair& from : kFormats) {
        const uint32_t sp = stride(from.engine, width);
        // Storage is in 32-bit words because pixman takes its rows as uint32_t. The stride is a
        // multiple of 4, so sp / 4 loses nothing.
        std::vector<uint32_t> src(sp / 4 * height);
        for (auto& v : src) v = rng();
        pixman_image_t* source =
            pixman_image_create_bits(from.pixman, int(width), int(height), src.data(), int(sp));
        ASSERT_NE(source, nullptr);
        for (const Pair& to : kFormats) {
            // A pair of equal formats would be a plain copy and test no conversion.
            if (to.engine == from.engine) continue;
            const uint32_t dp = stride(to.engine, width);
            std::vector<uint32_t> ours(dp / 4 * height, 0), theirs(dp / 4 * height, 0);
            ASSERT_EQ(convertPixels(from.engine, src.data(), sp, to.engine, ours.data(), dp, width,
                                    height, 0),
                      1);
            pixman_image_t* target = pixman_image_create_bits(to.pixman, int(width), int(height),
                                                              theirs.data(), int(dp));
            ASSERT_NE(target, nullptr);
            // With the SRC operator and no mask, the source replaces the target without blending,
            // so alpha is converted like any other channel.
            pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0,
                                     int(width), int(height));
            pixman_image_unref(target);
            // Compare the pixels, not the row padding.
            const uint32_t rowBytes = computePitch(to.engine, width);
            for (uint32_t y = 0; y < height; ++y) {
                const uint8_t* a = reinterpret_cast<const uint8_t*>(ours.data()) + y * dp;
                const uint8_t* b = reinterpret_cast<const uint8_t*>(theirs.data()) + y * dp;
                // Comparing whole rows as vectors lets a failure print the bytes of both sides,
                // and the message adds the format pair and the row.
                ASSERT_EQ(std::vector<uint8_t>(a, a + rowBytes), std::vector<uint8_t>(b, b + rowBytes))
                    << getPixelFormatDisplayName(from.engine) << " -> "
                    << getPixelFormatDisplayName(to.engine) << " row " << y;
            }
        }
        pixman_image_unref(source);
    }
}
