/*
 * Checks CImage on small images whose bytes can be worked out by hand: pixel access, filling,
 * copying with clipping and scaling, mip levels, and the ownership of pixel memory. Data goes in
 * through setPixel, a caller's block or direct writes to getData, and is mostly read back by a
 * different way than it went in, so that an error shared by reader and writer does not cancel out.
 * The 16-bit helpers serve this by going around getPixel and setPixel. No image is carried from
 * one test to the next.
 */
#include "quarra/video/CImage.h"

#include "kzf/memory/Memory.h"

#include "ImageTestKit.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace quarra;
using namespace quarra::video;
using imgtest::Bytes;

namespace {

// Numbers the bytes of an image: the first RGBA pixel is 1, 8, 15, 22. As 7 is odd, values repeat
// only after 256 bytes, so in the 120 bytes of a 6 x 5 RGBA image no two are equal and a pixel
// copied from the wrong place is noticed.
RefPtr<CImage> numbered(EPixelFormat format, uint32_t w, uint32_t h) {
    RefPtr<CImage> image = new CImage(format, w, h);
    uint8_t* p = static_cast<uint8_t*>(image->getData());
    for (uint32_t i = 0; i < image->getDataSize(); ++i) p[i] = uint8_t(i * 7 + 1);
    return image;
}

// Reads the stored word of a two-byte pixel without any conversion, in the byte order of the
// machine. There is no range check, so x and y must lie inside the image. The memcpy avoids an
// unaligned or wrongly typed access.
uint16_t read16(const CImage& image, uint32_t x, uint32_t y) {
    uint16_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(image.getData()) + y * image.getPitch() + x * 2, 2);
    return v;
}

// Counterpart of read16, with the same need for x and y inside the image.
void write16(CImage& image, uint32_t x, uint32_t y, uint16_t v) {
    std::memcpy(static_cast<uint8_t*>(image.getData()) + y * image.getPitch() + x * 2, &v, 2);
}

} // namespace

// A field is widened by repeating its top bits below it, so a full field gives 255 and not 248. A
// 1 in five bits becomes 8, and in six bits 4. The single alpha bit becomes 0 or 255, and a format
// without colour reads as black.
TEST(Image, GetPixelWidensPackedFieldsAndReadsMissingAlphaAsOpaque) {
    CImage rgb565(EPF_R5G6B5, 2, 1);
    write16(rgb565, 0, 0, 0xFFFF);
    write16(rgb565, 1, 0, 0x0821); // 1 in every field
    EXPECT_EQ(rgb565.getPixel(0, 0), color(255, 255, 255, 255));
    EXPECT_EQ(rgb565.getPixel(1, 0), color(8, 4, 8, 255));

    CImage argb1555(EPF_A1R5G5B5, 2, 1);
    write16(argb1555, 0, 0, 0x7FFF);
    write16(argb1555, 1, 0, 0x8000);
    EXPECT_EQ(argb1555.getPixel(0, 0), color(255, 255, 255, 0));
    EXPECT_EQ(argb1555.getPixel(1, 0), color(0, 0, 0, 255));

    CImage a8(EPF_A8, 1, 1);
    static_cast<uint8_t*>(a8.getData())[0] = 0x5A;
    EXPECT_EQ(a8.getPixel(0, 0), color(0, 0, 0, 0x5A));
}

TEST(Image, SetPixelStoresTheBytesOfEachFormat) {
    // The four bytes differ, so swapped channels show. Alpha has its top bit set and therefore
    // becomes 1 in a one-bit field.
    const color c(0x12, 0x34, 0x56, 0x9A);
    // For R5G6B5 the fields are 0x12 >> 3 = 2, 0x34 >> 2 = 13 and 0x56 >> 3 = 10, which make the
    // word 0x11AA, stored low byte first as AA 11. Reading back widens 10 to 0x52, so the 0x56
    // that was set is not recovered.
    struct Case {
        EPixelFormat format;
        Bytes stored;
        color readBack;
    } cases[] = {
        {EPF_A8, {0x9A}, color(0, 0, 0, 0x9A)},
        {EPF_R5G6B5, {0xAA, 0x11}, color(0x10, 0x34, 0x52, 255)},
        {EPF_A1R5G5B5, {0xCA, 0x88}, color(0x10, 0x31, 0x52, 255)},
        {EPF_R8G8B8, {0x12, 0x34, 0x56}, color(0x12, 0x34, 0x56, 255)},
        {EPF_A8R8G8B8, {0x9A, 0x12, 0x34, 0x56}, c},
        {EPF_B8G8R8A8, {0x56, 0x34, 0x12, 0x9A}, c},
        {EPF_R8G8B8A8, {0x12, 0x34, 0x56, 0x9A}, c},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(getPixelFormatDisplayName(k.format));
        CImage image(k.format, 3, 2);
        std::memset(image.getData(), 0, image.getDataSize());
        image.setPixel(2, 1, c);
        // The length of the expected bytes doubles as the pixel size: one row down, then two
        // pixels along.
        const uint8_t* p = static_cast<const uint8_t*>(image.getData()) + image.getPitch() +
                           2 * k.stored.size();
        EXPECT_EQ(Bytes(p, p + k.stored.size()), k.stored);
        EXPECT_EQ(image.getPixel(2, 1), k.readBack);
        // Outside the image nothing is written and zeros are read.
        image.setPixel(3, 0, c);
        image.setPixel(0, 2, c);
        EXPECT_EQ(image.getPixel(3, 0), color(0, 0, 0, 0));
        EXPECT_EQ(image.getPixel(0, 2), color(0, 0, 0, 0));
        const uint8_t* all = static_cast<const uint8_t*>(image.getData());
        // With rows of three pixels and no padding, an unchecked write to (3, 0) would land on (0,
        // 1). More non-zero bytes than one pixel has would reveal it.
        size_t nonZero = 0;
        for (uint32_t i = 0; i < image.getDataSize(); ++i) nonZero += all[i] != 0;
        EXPECT_LE(nonZero, k.stored.size());
    }
    CImage grey(EPF_L8, 2, 2);
    std::memset(grey.getData(), 7, grey.getDataSize());
    grey.setPixel(0, 0, c);
    EXPECT_EQ(static_cast<uint8_t*>(grey.getData())[0], 7) << "luminance is read, not written";
    EXPECT_EQ(grey.getPixel(0, 0), color(7, 7, 7, 255));
}

TEST(Image, GetPixelReadsLuminanceAsGrey) {
    // Words are stored low byte first, so 0x40C8 puts C8 first in memory: grey for L8A8, alpha for
    // A8L8. Sixteen bits are scaled by 257, and 0x00FF gives 255 / 257 = 0.99, which rounds to 1
    // where taking the high byte would give 0.
    struct Case {
        EPixelFormat format;
        uint16_t word; // the pixel at (1, 1); one byte for L8
        color expected;
    } cases[] = {
        {EPF_L8, 0xC8, color(0xC8, 0xC8, 0xC8, 255)},
        {EPF_L8A8, 0x40C8, color(0xC8, 0xC8, 0xC8, 0x40)},
        {EPF_A8L8, 0x40C8, color(0x40, 0x40, 0x40, 0xC8)},
        // 16 bits to 8, rounded to the nearest: 0x8080 is exactly 128, 0x807F rounds down.
        {EPF_L16, 0x8080, color(128, 128, 128, 255)},
        {EPF_L16, 0xFFFF, color(255, 255, 255, 255)},
        {EPF_L16, 0x00FF, color(1, 1, 1, 255)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(getPixelFormatDisplayName(k.format));
        CImage image(k.format, 3, 2);
        std::memset(image.getData(), 0, image.getDataSize());
        // write16 steps two bytes per pixel and would hit the wrong place in a one-byte format.
        if (k.format == EPF_L8)
            static_cast<uint8_t*>(image.getData())[image.getPitch() + 1] = uint8_t(k.word);
        else
            write16(image, 1, 1, k.word);
        EXPECT_EQ(image.getPixel(1, 1), k.expected);
        // The left neighbour must remain zero, which shows that the pixel was looked up at its own
        // column.
        EXPECT_EQ(image.getPixel(0, 1).R, 0);
        EXPECT_EQ(image.getPixel(3, 1), color(0, 0, 0, 0)) << "outside the image";
    }
}

// Filling works in 32-bit words, so a two-byte format gets its colour twice per word. Bytes past
// the last whole word keep their old content: the third pixel here.
TEST(Image, FillWritesWholeWordsAndLeavesTheTail) {
    CImage rgb565(EPF_R5G6B5, 3, 1); // 6 bytes: one whole word and a half
    std::memset(rgb565.getData(), 0xEE, rgb565.getDataSize());
    rgb565.fill(color(255, 0, 0, 255));
    EXPECT_EQ(read16(rgb565, 0, 0), 0xF800);
    EXPECT_EQ(read16(rgb565, 1, 0), 0xF800);
    EXPECT_EQ(read16(rgb565, 2, 0), 0xEEEE);

    CImage bgra(EPF_B8G8R8A8, 2, 2);
    bgra.fill(color(1, 2, 3, 4));
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(bgra.getPixel(x, y), color(1, 2, 3, 4));

    CImage rgb(EPF_R8G8B8, 4, 1); // not a fill format
    std::memset(rgb.getData(), 0x33, rgb.getDataSize());
    rgb.fill(color(9, 9, 9, 9));
    // Three-byte pixels do not line up with 32-bit words; the call leaves such an image as it was.
    EXPECT_EQ(rgb.getPixel(3, 0), color(0x33, 0x33, 0x33, 255));
}

TEST(Image, CopyToAboveAndLeftShiftsAndShortensTheSource) {
    RefPtr<CImage> source = numbered(EPF_R8G8B8A8, 6, 5);
    CImage target(EPF_R8G8B8A8, 4, 4);
    // The filler marks target pixels that the copy must not touch.
    target.fill(color(0xEE, 0xEE, 0xEE, 0xEE));
    // A negative position drops source columns and rows instead of moving the start of the target:
    // target pixel (0, 0) receives source pixel (2, 3).
    source->copyTo(&target, vector2di(-2, -3));
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // Source rows 3 and 4 remain after shifting by 3; columns 2 to 5 by 2.
            const color expected = y < 2 ? source->getPixel(x + 2, y + 3) : color(0xEE, 0xEE, 0xEE, 0xEE);
            EXPECT_EQ(target.getPixel(x, y), expected);
        }
    }

    // A clip rectangle cuts the copy; a rectangle of the source picks what is copied, and the
    // copy converts into the target's format.
    CImage clipped(EPF_R5G6B5, 4, 4);
    std::memset(clipped.getData(), 0, clipped.getDataSize());
    const rect clip(1, 1, 3, 4);
    // Right and bottom edges are exclusive. The source rectangle is 4 x 2 pixels and would cover
    // target columns 0 to 3 in rows 2 and 3; the clip leaves columns 1 and 2. Target pixel (1, 2)
    // then comes from source pixel (2, 1).
    source->copyTo(&clipped, vector2di(0, 2), rect(1, 1, 5, 3), &clip);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const bool inside = x >= 1 && x < 3 && y >= 2 && y < 4;
            CImage one(EPF_R5G6B5, 1, 1);
            // setPixel on a 1 x 1 image supplies the expected word, so the copy must convert to
            // exactly the bits that setPixel stores.
            one.setPixel(0, 0, inside ? source->getPixel(x + 1, y - 1) : color(0, 0, 0, 255));
            EXPECT_EQ(read16(clipped, x, y), read16(one, 0, 0));
        }
    }
}

TEST(Image, CopyToReachesMipLevelsOfTheTargetOnly) {
    RefPtr<CImage> source = numbered(EPF_R8G8B8A8, 2, 2);
    CImage target(EPF_R8G8B8A8, 8, 4, true); // levels 4x2, 2x1, 1x1
    ASSERT_EQ(target.getMipLevelCount(), 3u);
    // The last argument picks the level of the target; the pixels come from level 0 of the source.
    // Level 1 is 4 pixels wide, so at column 3 only the left column of the source fits.
    source->copyTo(&target, vector2di(3, 0), 1);
    const uint8_t* level1 = static_cast<const uint8_t*>(target.getMipLevelData(1));
    const uint8_t* s = static_cast<const uint8_t*>(source->getData());
    EXPECT_EQ(std::memcmp(level1 + 3 * 4, s, 4), 0);     // (0,0) -> (3,0)
    EXPECT_EQ(std::memcmp(level1 + 7 * 4, s + 8, 4), 0); // (0,1) -> (3,1)
    EXPECT_EQ(level1[2 * 4], 0);                          // untouched test pattern of level 1
    // Level 3 is saved before it is overwritten, so that its initial pattern can still be checked
    // at the end.
    Bytes before(static_cast<const uint8_t*>(target.getMipLevelData(3)),
                 static_cast<const uint8_t*>(target.getMipLevelData(3)) + 4);
    source->copyTo(&target, vector2di(0, 0), 4); // beyond the levels: nothing
    // Level 3 is a single pixel, so only the first pixel of the 2 x 2 source arrives.
    source->copyTo(&target, vector2di(0, 0), 3);
    EXPECT_EQ(std::memcmp(target.getMipLevelData(3), s, 4), 0);
    EXPECT_EQ(before, Bytes(4, 30)); // level 3 carried the pattern 30
}

// PVRTC blocks are not stored row by row, so a copy has to compute the place of each block anew in
// the grid of each image, here 4 x 4 for the source and 8 x 8 for the target.
TEST(Image, CopyToMovesPVRTCBlocksBetweenTwiddledPlaces) {
    // 16 x 16 at 4 bits: 4 x 4 blocks of 8 bytes, each block holding its own coordinates.
    const EPixelFormat f = EPF_COMPRESSED_RGBA_PVRTC_4BPP;
    CImage source(f, 16, 16);
    // The loop below writes through a raw pointer, so the test stops here if the data could not
    // hold all 16 blocks.
    ASSERT_GE(source.getDataSize(), 4u * 4u * 8u);
    uint8_t* s = static_cast<uint8_t*>(source.getData());
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            std::memset(s + computeTwiddledIndex(4, 4, x, y) * 8, int(0x10 * y + x + 1), 8);
    CImage target(f, 32, 32);
    std::memset(target.getData(), 0, target.getDataSize());
    // Pixel (9, 5) lies in block (2, 1); a 6 x 6 area from source pixel (4, 4) rounds out to
    // 2 x 2 blocks starting at source block (1, 1).
    source.copyTo(&target, vector2di(9, 5), rect(4, 4, 10, 10), nullptr);
    const uint8_t* t = static_cast<const uint8_t*>(target.getData());
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const uint8_t got = t[computeTwiddledIndex(8, 8, x, y) * 8];
            const bool copied = x >= 2 && x < 4 && y >= 1 && y < 3;
            // Block values start at 1, so 0 means not copied. Target block (2, 1) must hold source
            // block (1, 1), which is 0x10 + 1 + 1 = 0x12.
            const uint8_t expected = copied ? uint8_t(0x10 * (y - 1 + 1) + (x - 2 + 1) + 1) : 0;
            EXPECT_EQ(got, expected) << x << "," << y;
        }
    }
    // Into another format nothing is copied.
    CImage other(EPF_COMPRESSED_RGBA_PVRTC_2BPP, 32, 32);
    std::memset(other.getData(), 0, other.getDataSize());
    source.copyTo(&other, vector2di(0, 0));
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(other.getData()),
                    static_cast<uint8_t*>(other.getData()) + other.getDataSize()),
              Bytes(other.getDataSize(), 0));
}

// Adding 2 before dividing by 4 rounds to the nearest. For target pixel (1, 1) blue sums to 40 +
// 60 + 60 + 90 = 250, and (250 + 2) / 4 gives 63 where plain division would give 62.
TEST(Image, CopyToScalingAveragesTheFootprint) {
    // 4 x 4 -> 2 x 2: each target pixel is the mean of a 2 x 2 box.
    CImage source(EPF_R8G8B8A8, 4, 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            source.setPixel(x, y, color(uint8_t(x * 60), uint8_t(y * 40), uint8_t(x * y * 10), 255));
    CImage target(EPF_R8G8B8A8, 2, 2);
    source.copyToScaling(&target);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 2; ++x) {
            int sum[4] = {0, 0, 0, 0};
            for (uint32_t j = 0; j < 2; ++j)
                for (uint32_t i = 0; i < 2; ++i) {
                    color c = source.getPixel(2 * x + i, 2 * y + j);
                    sum[0] += c.R, sum[1] += c.G, sum[2] += c.B, sum[3] += c.A;
                }
            EXPECT_EQ(target.getPixel(x, y),
                      color(uint8_t((sum[0] + 2) / 4), uint8_t((sum[1] + 2) / 4),
                            uint8_t((sum[2] + 2) / 4), uint8_t((sum[3] + 2) / 4)))
                << x << "," << y;
        }
    }

    // 3 x 1 -> 2 x 1: the middle texel counts half for each target pixel.
    CImage row(EPF_R8G8B8, 3, 1);
    row.setPixel(0, 0, color(90, 0, 0, 255));
    row.setPixel(1, 0, color(30, 0, 0, 255));
    row.setPixel(2, 0, color(0, 200, 0, 255));
    CImage half(EPF_B8G8R8A8, 2, 1);
    // Each target pixel covers 1.5 source pixels. The source has no alpha channel, so the target's
    // alpha must come out as 255.
    row.copyToScaling(&half);
    EXPECT_EQ(half.getPixel(0, 0), color(70, 0, 0, 255));  // (90 + 30 / 2) / 1.5
    EXPECT_EQ(half.getPixel(1, 0), color(10, 133, 0, 255)); // (30 / 2 + 0) / 1.5, 200 / 1.5

    // Equal sizes copy, converting.
    CImage same(EPF_R5G6B5, 3, 1);
    row.copyToScaling(&same);
    // 200 >> 2 is 50, and widening gives 50 * 4 + 3 = 203.
    EXPECT_EQ(same.getPixel(2, 0), color(0, 203, 0, 255)); // 200 in 6 bits, widened
}

// Counts the halvings from the first size to the second and gives -1 when no level matches both
// sides. 256 x 64 halved three times is 32 x 8.
TEST(Image, FindMipLevelOfSize) {
    EXPECT_EQ(CImage::findMipLevelOfSize(256, 64, 32, 8), 3);
    EXPECT_EQ(CImage::findMipLevelOfSize(256, 64, 512, 64), -1);
    // A side that has reached 1 stays there while the other goes on: 4 x 1, 2 x 1, 1 x 1.
    EXPECT_EQ(CImage::findMipLevelOfSize(4, 1, 1, 1), 2);
    EXPECT_EQ(CImage::findMipLevelOfSize(256, 64, 256, 64), 0);
    EXPECT_EQ(CImage::findMipLevelOfSize(256, 64, 2, 1), 7);
    EXPECT_EQ(CImage::findMipLevelOfSize(256, 64, 32, 16), -1); // never that shape
    EXPECT_EQ(CImage::findMipLevelOfSize(1, 1, 1, 1), 0);
}

// Sides are halved rounding down, so 5 x 2 is followed by 2 x 1 and 1 x 1. The expected bytes are
// 0 for level 1 and 15 for level 2. The level count leaves out level 0.
TEST(Image, GeneratingConstructorFillsLevelsWithTheTestPattern) {
    CImage image(EPF_R8G8B8A8, 5, 2, true); // 2x1, 1x1
    ASSERT_TRUE(image.hasMipMaps());
    ASSERT_EQ(image.getMipLevelCount(), 2u);
    const uint8_t* l1 = static_cast<const uint8_t*>(image.getMipLevelData(1));
    const uint8_t* l2 = static_cast<const uint8_t*>(image.getMipLevelData(2));
    EXPECT_EQ(Bytes(l1, l1 + 8), Bytes(8, 0));
    EXPECT_EQ(Bytes(l2, l2 + 4), Bytes(4, 15));
    EXPECT_EQ(image.getMipLevelData(3), nullptr);
    EXPECT_EQ(image.getLevelPitch(1), 8u);
    EXPECT_EQ(image.getPitch(), 20u);
}

TEST(Image, BlockConstructorPlacesLevelsInTheBlockAndFreesOneBlockAndOneTable) {
    const uint32_t size = computeMipChainSize2D(EPF_R8G8B8A8, 8, 8, 4, false); // 256+64+16+4
    ASSERT_EQ(size, 340u);
    // The image takes ownership of this block and frees it, so it has to come from the engine's
    // allocator.
    auto* block = static_cast<uint8_t*>(MemAllocTagged(size, "test"));
    CImage* image = new CImage(EPF_R8G8B8A8, 8, 8, block, size, 3, true, true);
    // The object is held by a plain pointer, so this one reference is what the drop below gives
    // up, and that drop destroys the image.
    image->grab();
    EXPECT_EQ(image->getData(), block);
    // Levels follow each other without gaps: 256, then 256 + 64 = 320, then 320 + 16 = 336.
    EXPECT_EQ(image->getMipLevelData(1), block + 256);
    EXPECT_EQ(image->getMipLevelData(2), block + 320);
    EXPECT_EQ(image->getMipLevelData(3), block + 336);
    EXPECT_EQ(image->getMipLevelCount(), 3u);
    EXPECT_EQ(image->getDataSize(), size);
    // The counters are read directly around the drop. Anything else that frees memory between the
    // two readings would change the count.
    const MemStats before = MemGetStats();
    image->drop();
    const MemStats after = MemGetStats();
    // The data block, the mip table and the image object itself.
    EXPECT_EQ(after.numFreeThisFrame - before.numFreeThisFrame, 3);

    // A block too short for the announced levels lists only those that fit.
    std::vector<uint8_t> shortBlock(256 + 64 + 10);
    CImage partial(EPF_R8G8B8A8, 8, 8, shortBlock.data(), uint32_t(shortBlock.size()), 3, false, true);
    EXPECT_EQ(partial.getMipLevelCount(), 1u);
    EXPECT_EQ(partial.getMipLevelData(2), nullptr);
    EXPECT_NE(partial.getData(), shortBlock.data()); // copied
}

TEST(Image, ForeignMemoryIsUsedOrCopied) {
    uint8_t pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The first flag makes the image use the caller's memory, the second would make it free that
    // memory. The array is on the stack, so it must outlive the image and must not be freed by it.
    CImage adopted(EPF_R8G8B8, 2, 2, pixels, true, false);
    EXPECT_EQ(adopted.getData(), pixels);
    EXPECT_EQ(adopted.getPitch(), 6u);
    CImage copied(EPF_R8G8B8, 2, 2, pixels, false, false);
    EXPECT_NE(copied.getData(), pixels);
    EXPECT_EQ(std::memcmp(copied.getData(), pixels, 12), 0);
    // A copy belongs to the image and is freed with it, although false was passed for the caller's
    // memory.
    EXPECT_TRUE(copied.deletesMemory());
}

TEST(Image, ConvertingConstructorConvertsLevelZeroOrEndsEmpty) {
    CImage source(EPF_R8G8B8A8, 2, 2, true);
    source.setPixel(1, 1, color(255, 0, 0, 255));
    CImage converted(EPF_R5G6B5, &source);
    EXPECT_EQ(converted.getPixelFormat(), EPF_R5G6B5);
    // Full red fills the top five bits of the word, 0xF800.
    EXPECT_EQ(read16(converted, 1, 1), 0xF800);
    EXPECT_TRUE(converted.hasMipMaps());
    ASSERT_EQ(converted.getMipLevelCount(), 1u);
    EXPECT_EQ(static_cast<uint8_t*>(converted.getMipLevelData(1))[0], 0);

    kztest::ScopedLogger log;
    // A constructor has no result to return, so a failed conversion shows in the object itself:
    // unknown format, null data and zero sizes. Callers have to look at these before they use the
    // image.
    CImage failed(EPF_COMPRESSED_RGBA_S3TC_DXT5, &source);
    EXPECT_EQ(failed.getPixelFormat(), EPF_UNKNOWN);
    EXPECT_EQ(failed.getData(), nullptr);
    EXPECT_EQ(failed.getWidth(), 0u);
    EXPECT_EQ(failed.getHeight(), 0u);
    EXPECT_EQ(failed.getDataSize(), 0u);
    EXPECT_EQ(failed.getMipLevelCount(), 0u);
    EXPECT_FALSE(failed.hasMipMaps());
}
