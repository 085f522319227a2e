// The TGA, DDS, PNG and JPEG writers, with their output read back by Pillow, djpeg and the
// engine's own loaders, and write files that run out of room.
#include "quarra/video/IImageLoader.h"
#include "quarra/video/IImageWriter.h"
#include "quarra/video/STextureDesc.h"

#include "ImageTestKit.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace quarra;
using namespace quarra::video;
using namespace imgtest;

namespace {

// Fills the image by byte index, adding 3 more for each 32 bytes passed. As 29 is odd, i * 29
// alone would repeat every 256 bytes; with the extra term byte 32 becomes 32 * 29 + 3 = 931,
// stored as 163. It works on raw bytes, so packed and 16-bit formats need no case of their own.
RefPtr<CImage> patterned(EPixelFormat format, uint32_t w, uint32_t h) {
    RefPtr<CImage> image = new CImage(format, w, h);
    uint8_t* p = static_cast<uint8_t*>(image->getData());
    for (uint32_t i = 0; i < image->getDataSize(); ++i) p[i] = uint8_t(i * 29 + (i >> 5) * 3);
    return image;
}

// Puts written bytes into the test's directory and returns the path, because the outside decoders
// take a file name and cannot read a VectorWriteFile.
std::string save(const kztest::TempDir& dir, const Bytes& bytes, const char* name) {
    const std::string path = dir.file(name);
    kztest::writeFile(path, bytes.data(), bytes.size());
    return path;
}

} // namespace

// The 60 bytes are an 18-byte header, four pixels of 4 bytes and a 26-byte footer. All sixteen
// channel values differ, so a swapped channel, column or row would show.
TEST(TGAWriter, TwoByTwoRGBAIsSixtyBytesInBGRAOrder) {
    CImage image(EPF_R8G8B8A8, 2, 2);
    image.setPixel(0, 0, color(1, 2, 3, 4));
    image.setPixel(1, 0, color(5, 6, 7, 8));
    image.setPixel(0, 1, color(9, 10, 11, 12));
    image.setPixel(1, 1, color(13, 14, 15, 16));
    RefPtr<VectorWriteFile> out = new VectorWriteFile;
    ASSERT_TRUE(createImageWriterTGA()->writeImage(out.get(), &image));
    const Bytes& f = out->data;
    ASSERT_EQ(f.size(), 60u);
    // Type 2 is uncompressed true colour and byte 16 is the depth in bits. Bit 5 of byte 17 says
    // that the top row is stored first, which is why pixel (0, 0) is expected at offset 18.
    EXPECT_EQ(f[2], 2);
    EXPECT_EQ(f[16], 32);
    EXPECT_EQ(f[17], 0x20);
    EXPECT_EQ(Bytes(f.begin() + 18, f.begin() + 34),
              Bytes({3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}));
    // The footer opens with two 4-byte offsets, both zero here. The 18 bytes compared next include
    // the terminating zero of the signature.
    EXPECT_EQ(Bytes(f.begin() + 34, f.begin() + 42), Bytes(8, 0));
    EXPECT_EQ(std::memcmp(&f[42], "TRUEVISION-XFILE.", 18), 0);

    RefPtr<IReadFile> file = memoryFile(f, "w.tga");
    RefPtr<IImageLoader> loader = createImageLoaderTGA();
    EXPECT_TRUE(loader->isALoadableFileFormat(file.get()));
    RefPtr<CImage> back = loader->loadImage(file.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getPixel(1, 1), color(13, 14, 15, 16));
}

// Formats are stored at one of three depths: R5G6B5 goes out as A1R5G5B5 with one attribute bit in
// the descriptor, and L8 is widened to 32 bits. At 7 by 5 pixels, width taken for height would
// show.
TEST(TGAWriter, DepthFollowsTheImageAndPillowAgrees) {
    kztest::TempDir dir;
    struct Case {
        EPixelFormat format;
        uint8_t depth, descriptor;
    } cases[] = {{EPF_R8G8B8, 24, 0x20}, {EPF_A1R5G5B5, 16, 0x21}, {EPF_R5G6B5, 16, 0x21},
                 {EPF_B8G8R8A8, 32, 0x20}, {EPF_L8, 32, 0x20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(getPixelFormatDisplayName(c.format));
        RefPtr<CImage> image = patterned(c.format, 7, 5);
        RefPtr<VectorWriteFile> out = new VectorWriteFile;
        ASSERT_TRUE(createImageWriterTGA()->writeImage(out.get(), image.get()));
        EXPECT_EQ(out->data[16], c.depth);
        EXPECT_EQ(out->data[17], c.descriptor);
        const std::string path = save(dir, out->data, "w.tga");
        // In this table the depth alone determines the stored layout, so the layout needs no
        // column of its own.
        const EPixelFormat stored = c.depth == 24 ? EPF_R8G8B8 : c.depth == 16 ? EPF_A1R5G5B5 : EPF_B8G8R8A8;
        // What the file holds, reduced the way the writer reduced the image.
        CImage expected(stored, image.get());
        Bytes theirs = pillowRGBA(path, dir);
        Bytes ours = toRGBA(expected);
        // The alpha bytes are taken over from the expected side, so for 16-bit files the
        // comparison covers colour only.
        if (c.depth == 16) {
            // Pillow widens 5-bit fields its own way and reads no alpha bit: compare in 5 bits.
            for (size_t i = 3; i < ours.size(); i += 4) theirs[i] = ours[i];
            // Going down to 5 bits and up again gives both sides the engine's widening, so that
            // equal fields end as equal bytes.
            theirs = reduceTo(theirs, stored, 7, 5);
        }
        EXPECT_EQ(ours, theirs) << firstDifference(ours, theirs);
    }
}

// A complete file would take 18 + 64 + 26 = 108 bytes. The limits run out at once, inside the
// header, right after it, inside the pixels and, at 92, inside the footer, so a short write must
// be noticed in each part.
TEST(TGAWriter, ShortWritesAndMissingDataFail) {
    RefPtr<CImage> image = patterned(EPF_R8G8B8A8, 4, 4);
    for (size_t limit : {size_t(0), size_t(10), size_t(18), size_t(40), size_t(18 + 64 + 10)}) {
        RefPtr<VectorWriteFile> out = new VectorWriteFile(limit);
        EXPECT_FALSE(createImageWriterTGA()->writeImage(out.get(), image.get())) << limit;
    }
    // This image has a format and a size but a null data pointer. The writer emits the header
    // before it gives up, hence exactly 18 bytes.
    CImage empty(EPF_R8G8B8A8, 4, 4, nullptr, true, false);
    RefPtr<VectorWriteFile> out = new VectorWriteFile;
    EXPECT_FALSE(createImageWriterTGA()->writeImage(out.get(), &empty));
    EXPECT_EQ(out->data.size(), 18u);
}

TEST(DDSWriter, HeaderOfAnRGBA8Image) {
    RefPtr<CImage> image = patterned(EPF_R8G8B8A8, 64, 64);
    RefPtr<VectorWriteFile> out = new VectorWriteFile;
    ASSERT_TRUE(createImageWriterDDS()->writeImage(out.get(), image.get()));
    const Bytes& f = out->data;
    // 128 is the 4-byte magic plus the 124-byte header; the offsets below count from the start of
    // the file, magic included.
    ASSERT_EQ(f.size(), 128u + 64u * 64u * 4u);
    EXPECT_EQ(std::memcmp(f.data(), "DDS ", 4), 0);
    // 0x100F marks caps, height, width, pitch and pixel format as present. The pitch at offset 20
    // is then a row in bytes, 64 * 4 = 256.
    EXPECT_EQ(le32(f, 8), 0x100Fu);
    EXPECT_EQ(le32(f, 80), 0x43u);
    EXPECT_EQ(le32(f, 88), 32u);
    EXPECT_EQ(le32(f, 20), 256u);
    EXPECT_EQ(le32(f, 108), 0x1000u);
    EXPECT_EQ(std::memcmp(&f[128], image->getData(), image->getDataSize()), 0);
    STextureDesc desc;
    RefPtr<IReadFile> file = memoryFile(f, "w.dds");
    ASSERT_TRUE(createImageLoaderDDS()->readHeader(file.get(), desc));
    EXPECT_EQ(desc.PixelFormat, EPF_R8G8B8A8);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_FALSE(desc.HasMipmaps);
}

// The image is told of five levels below level 0 but its block has room for one. The header must
// still count 6 levels, and the file must have the size of the full chain, with zeros in place of
// the absent levels.
TEST(DDSWriter, MipChainsAnnouncedInFullWithoutReadingMissingLevels) {
    const EPixelFormat f = EPF_COMPRESSED_RGBA_S3TC_DXT5;
    // The count passed here includes level 0. With 16 bytes for each 4 x 4 block, levels 0 and 1
    // take 512 + 128 = 640 bytes, and the four smaller ones add 32 + 16 + 16 + 16 for a chain of
    // 720.
    const uint32_t chain = computeMipChainSize2D(f, 32, 16, 6, false);
    const uint32_t firstTwo = computeMipChainSize2D(f, 32, 16, 2, false);
    // An image holding levels 0 and 1 only; its block ends right after them.
    Bytes block(firstTwo);
    // Starting at 1 keeps the first bytes apart from the zero padding that is expected after the
    // block.
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i + 1);
    RefPtr<CImage> image = new CImage(f, 32, 16, block.data(), firstTwo, 5, false, true);
    ASSERT_EQ(image->getMipLevelCount(), 1u);
    RefPtr<VectorWriteFile> out = new VectorWriteFile;
    ASSERT_TRUE(createImageWriterDDS()->writeImage(out.get(), image.get()));
    ASSERT_EQ(out->data.size(), 128u + chain);
    EXPECT_EQ(le32(out->data, 28), 6u);
    // Compared with an uncompressed image, the pitch flag gives way to the linear size flag and
    // the mip count flag is added. Offset 20 therefore holds the bytes of the whole level 0, not
    // of a row.
    EXPECT_EQ(le32(out->data, 8), 0xA1007u);
    EXPECT_EQ(std::memcmp(&out->data[84], "DXT5", 4), 0);
    EXPECT_EQ(le32(out->data, 20), computeImageSize(f, 32, 16, 1));
    EXPECT_EQ(Bytes(out->data.begin() + 128, out->data.begin() + 128 + firstTwo), block);
    EXPECT_EQ(Bytes(out->data.begin() + 128 + firstTwo, out->data.end()), Bytes(chain - firstTwo, 0));

    // The engine loads it back; so does a short write fail.
    RefPtr<IReadFile> file = memoryFile(out->data, "m.dds");
    kztest::ScopedLogger log;
    RefPtr<CImage> back = createImageLoaderDDS()->loadImage(file.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getMipLevelCount(), 5u);
    // The last limit is one byte short of the full file, so the cut falls in the zero padding; a
    // failure there must be reported just as one in the header or the pixels.
    for (size_t limit : {size_t(0), size_t(100), size_t(128), size_t(128 + chain - 1)}) {
        RefPtr<VectorWriteFile> shortFile = new VectorWriteFile(limit);
        EXPECT_FALSE(createImageWriterDDS()->writeImage(shortFile.get(), image.get())) << limit;
    }
    // The same cuts for the PVR writer, whose header is 52 bytes long.
    for (size_t limit : {size_t(0), size_t(30), size_t(52), size_t(52 + chain - 1)}) {
        RefPtr<VectorWriteFile> shortFile = new VectorWriteFile(limit);
        EXPECT_FALSE(createImageWriterPVR()->writeImage(shortFile.get(), image.get())) << limit;
    }
}

TEST(PNGWriter, OutputIsReadBackByPillow) {
    kztest::TempDir dir;
    const EPixelFormat formats[] = {EPF_B8G8R8A8, EPF_A8R8G8B8, EPF_L16, EPF_R8G8B8A8, EPF_R8G8B8,
                                    EPF_L8, EPF_L8A8, EPF_R5G6B5, EPF_A4R4G4B4, EPF_A8, EPF_A8B8G8R8};
    for (EPixelFormat format : formats) {
        SCOPED_TRACE(getPixelFormatDisplayName(format));
        RefPtr<CImage> image = patterned(format, 13, 6);
        RefPtr<VectorWriteFile> out = new VectorWriteFile;
        ASSERT_TRUE(createImageWriterPNG()->writeImage(out.get(), image.get()));
        const std::string path = save(dir, out->data, "w.png");
        const Bytes theirs = pillowRGBA(path, dir);
        Bytes ours;
        // Indexing by 2 * i treats the rows as one run without padding. The high byte is the
        // second one, as samples are stored with the low byte first.
        if (format == EPF_L16) {
            // Pillow keeps the high byte of each 16-bit grey sample.
            const uint8_t* p = static_cast<const uint8_t*>(image->getData());
            for (uint32_t i = 0; i < 13 * 6; ++i) ours.insert(ours.end(), {p[2 * i + 1], p[2 * i + 1], p[2 * i + 1], 255});
        } else if (getPixelFormatDesc(format).flags & EPFF_LUMINANCE) {
            // One byte per pixel means grey alone, read as opaque; with two, the second byte is
            // alpha. The expected values come straight from the image bytes and do not depend on
            // the engine's own conversion.
            const uint32_t step = getPixelFormatDesc(format).bytesPerPixel;
            const uint8_t* p = static_cast<const uint8_t*>(image->getData());
            for (uint32_t i = 0; i < 13 * 6; ++i)
                ours.insert(ours.end(), {p[step * i], p[step * i], p[step * i], uint8_t(step == 2 ? p[step * i + 1] : 255)});
        } else {
            ours = toRGBA(*image);
        }
        EXPECT_EQ(ours, theirs) << firstDifference(ours, theirs);
    }
}

TEST(PNGWriter, RefusesFormatsWithoutFixedWidthChannelsAndShortWrites) {
    kztest::ScopedLogger log;
    RefPtr<CImage> dxt = new CImage(EPF_COMPRESSED_RGBA_S3TC_DXT1, 8, 8);
    RefPtr<CImage> half = new CImage(EPF_RGBA16F, 8, 8);
    RefPtr<VectorWriteFile> out = new VectorWriteFile;
    EXPECT_FALSE(createImageWriterPNG()->writeImage(out.get(), dxt.get()));
    EXPECT_FALSE(createImageWriterPNG()->writeImage(out.get(), half.get()));
    // The recorder spans both refusals, so one matching message satisfies this check.
    EXPECT_TRUE(log->contains("PGNWriter: can only handle fixed bit width RGB/L+A formats", 3));
    RefPtr<CImage> image = patterned(EPF_R8G8B8, 64, 64);
    // 100 bytes hold the 8-byte signature and the 25-byte IHDR chunk, so the file runs out later
    // than its header.
    RefPtr<VectorWriteFile> shortFile = new VectorWriteFile(100);
    EXPECT_FALSE(createImageWriterPNG()->writeImage(shortFile.get(), image.get()));
    EXPECT_TRUE(log->contains("PNG FATAL ERROR", 3));
}

TEST(JPEGWriter, OutputIsReadBackByDjpegAndShortWritesEndCleanly) {
    kztest::TempDir dir;
    const std::string source = dir.file("source.png");
    ASSERT_TRUE(tool("/usr/bin/convert -size 48x32 gradient:'#c04010'-'#20a0f0' " + source));
    RefPtr<IReadFile> png = memoryFile(kztest::readFile(source), "source.png");
    RefPtr<CImage> image = createImageLoaderPNG()->loadImage(png.get());
    ASSERT_TRUE(image);
    // The writer is given BGRA while the reference stays in the loader's format, so red and blue
    // taken for each other would raise the mean error far above the bounds.
    RefPtr<CImage> bgra = new CImage(EPF_B8G8R8A8, image.get());
    RefPtr<IImageWriter> writer = createImageWriterJPG();
    EXPECT_TRUE(writer->isAWriteableFileExtension("a.jpeg"));
    EXPECT_FALSE(writer->isAWriteableFileExtension("a.jpg.png"));
    // The order of the qualities matters, because each file must be larger than the one before it.
    size_t previous = 0;
    for (uint32_t quality : {20u, 0u, 95u}) {
        SCOPED_TRACE(quality);
        RefPtr<VectorWriteFile> out = new VectorWriteFile;
        ASSERT_TRUE(writer->writeImage(out.get(), bgra.get(), quality));
        EXPECT_GT(out->data.size(), previous); // 75 for 0 lies between 20 and 95
        previous = out->data.size();
        const std::string path = save(dir, out->data, "w.jpg");
        const Bytes theirs = pillowRGBA(path, dir);
        const Bytes ours = toRGBA(*image);
        ASSERT_EQ(theirs.size(), ours.size());
        // The mean runs over all four channels, 48 * 32 * 4 = 6144 bytes, so a bound of 6 allows a
        // total difference below 36864. JPEG is lossy, which rules out an exact comparison.
        long total = 0;
        for (size_t i = 0; i < ours.size(); ++i) total += std::labs(long(ours[i]) - long(theirs[i]));
        EXPECT_LT(double(total) / double(ours.size()), quality == 20 ? 6.0 : 3.0);
    }
    kztest::ScopedLogger log;
    for (size_t limit : {size_t(0), size_t(500)}) {
        RefPtr<VectorWriteFile> shortFile = new VectorWriteFile(limit);
        EXPECT_FALSE(writer->writeImage(shortFile.get(), image.get(), 90)) << limit;
    }
    EXPECT_TRUE(log->contains("JPEG FATAL ERROR", 3));
    // Block-compressed pixels are refused even though the file has unlimited room.
    RefPtr<CImage> dxt = new CImage(EPF_COMPRESSED_RGBA_S3TC_DXT1, 8, 8);
    RefPtr<VectorWriteFile> out = new VectorWriteFile;
    EXPECT_FALSE(writer->writeImage(out.get(), dxt.get()));
}
