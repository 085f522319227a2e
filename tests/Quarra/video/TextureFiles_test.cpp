// DDS files written by nvcompress and nvassemble, and PVR files written by the engine's own
// writer or laid out by hand (no public tool writes the legacy PVR header).
#include "quarra/video/IImageLoader.h"
#include "quarra/video/IImageWriter.h"
#include "quarra/video/STextureDesc.h"

#include "ImageTestKit.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace quarra;
using namespace quarra::video;
using namespace imgtest;

namespace {

// A DDS file made by nvcompress from a w x h gradient.
Bytes nvcompressed(const kztest::TempDir& dir, uint32_t w, uint32_t h, const std::string& options) {
    // Both names are fixed, so a second call on the same folder overwrites the first picture; the
    // bytes have to be read back before the next call. If either tool fails, the result is an
    // empty array.
    const std::string png = dir.file("g.png"), dds = dir.file("g.dds");
    if (!tool("/usr/bin/convert -size " + std::to_string(w) + "x" + std::to_string(h) +
              " gradient:red-blue -fill '#3c8' -draw 'circle 8,8 4,4' " + png))
        return {};
    if (!tool("/usr/bin/nvcompress " + options + " " + png + " " + dds + " >/dev/null")) return {};
    return kztest::readFile(dds);
}

// Lays out the 52-byte header field by field, with height before width. `mips` counts the levels
// beyond level 0, so a 16 x 8 texture with its whole chain has 4. Bytes 24 to 43 stay zero, and
// nothing here checks that the values agree, which lets the tests build contradictory headers.
Bytes pvrHeader(uint32_t w, uint32_t h, uint32_t mips, uint32_t flags, uint32_t dataSize,
                uint32_t surfaces = 1) {
    Bytes b(52, 0);
    putLe32(b, 0, 52);
    putLe32(b, 4, h);
    putLe32(b, 8, w);
    putLe32(b, 12, mips);
    putLe32(b, 16, flags);
    putLe32(b, 20, dataSize);
    std::memcpy(&b[44], "PVR!", 4);
    putLe32(b, 48, surfaces);
    return b;
}

// `dataSize` is the size of one face and goes into the header as given, while the body is
// `dataSize` x `faces` bytes. `surfaces` reaches only the header, so a file can claim 5 surfaces
// and still carry 6 faces.
Bytes pvrFile(uint32_t w, uint32_t h, uint32_t mips, uint32_t flags, uint32_t dataSize,
              uint32_t surfaces = 1, uint32_t faces = 1) {
    Bytes b = pvrHeader(w, h, mips, flags, dataSize, surfaces);
    // The product is taken in size_t, so it does not wrap at 32 bits on a 64-bit build. Since 13
    // is odd, the pattern repeats only after 256 bytes, and a body read from a slightly wrong
    // offset compares unequal.
    for (size_t i = 0; i < size_t(dataSize) * faces; ++i) b.push_back(uint8_t(i * 13));
    return b;
}

// The name matters to the callers: the loaders put it in their messages, as in "loading five.dds:
// ...".
bool readHeader(IImageLoader& loader, const Bytes& bytes, STextureDesc& desc, const char* name) {
    RefPtr<IReadFile> file = memoryFile(bytes, name);
    return loader.readHeader(file.get(), desc);
}

} // namespace

TEST(DDSLoader, NvcompressFilesGiveTheirDescriptionAndBytes) {
    kztest::TempDir dir;
    struct Case {
        const char* options;
        EPixelFormat format;
        bool mips;
        const char* message;
    } cases[] = {
        {"-bc1", EPF_COMPRESSED_RGBA_S3TC_DXT1, true, "DDS : EPF_DXT1 format"},
        {"-bc2", EPF_COMPRESSED_RGBA_S3TC_DXT3, true, "DDS : EPF_DXT3 format"},
        {"-bc3", EPF_COMPRESSED_RGBA_S3TC_DXT5, true, "DDS : EPF_DXT5 format"},
        {"-nomips -bc3", EPF_COMPRESSED_RGBA_S3TC_DXT5, false, "DDS : EPF_DXT5 format"},
    };
    RefPtr<IImageLoader> loader = createImageLoaderDDS();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const Bytes bytes = nvcompressed(dir, 64, 32, c.options);
        ASSERT_GT(bytes.size(), 128u);
        // One file object goes through recognition, header reading and loading with no seek in
        // between, so no loader call may rely on where the previous one left the read position.
        RefPtr<IReadFile> file = memoryFile(bytes, "g.dds");
        EXPECT_TRUE(loader->isALoadableFileFormat(file.get()));
        STextureDesc desc;
        ASSERT_TRUE(loader->readHeader(file.get(), desc));
        EXPECT_EQ(desc.Type, uint32_t(ETT_2D));
        EXPECT_EQ(desc.Layout, uint32_t(ETL_LINEAR));
        EXPECT_EQ(desc.PixelFormat, c.format);
        EXPECT_EQ(desc.Width, 64u);
        EXPECT_EQ(desc.Height, 32u);
        EXPECT_EQ(desc.Depth, 1u);
        EXPECT_EQ(desc.HasMipmaps, c.mips);

        // Created after readHeader, so the format message looked for below has to come from
        // loadImage.
        kztest::ScopedLogger log;
        RefPtr<CImage> image = loader->loadImage(file.get());
        ASSERT_TRUE(image);
        EXPECT_TRUE(log->contains(c.message, 1));
        EXPECT_EQ(image->getPixelFormat(), c.format);
        // The image counts levels beyond level 0, while computeMipChainSize2D takes the number of
        // levels including it. For 64 x 32 the levels run 64, 32, 16, 8, 4, 2, 1 in width: 7
        // levels, hence 6 here and 7 below.
        EXPECT_EQ(image->getMipLevelCount(), c.mips ? 6u : 0u);
        const uint32_t chain = computeMipChainSize2D(c.format, 64, 32, c.mips ? 7 : 1, false);
        // 128 bytes are the "DDS " magic and its 124-byte header. With -bc1, at 8 bytes per 4 x 4
        // block, the levels take 1024 + 256 + 64 + 16 + 8 + 8 + 8 = 1384 bytes, so the file has
        // 1512.
        ASSERT_EQ(bytes.size(), 128u + chain);
        EXPECT_EQ(image->getDataSize(), chain);
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(image->getData()), static_cast<uint8_t*>(image->getData()) + chain),
                  Bytes(bytes.begin() + 128, bytes.end()));
        // Level 6 is the 1 x 1 level. Its end must fall exactly on the end of the data, which
        // fails if any level offset before it is off or if the chain has a gap.
        if (c.mips) {
            EXPECT_EQ(static_cast<uint8_t*>(image->getMipLevelData(6)) +
                          computeMipLevelSize2D(c.format, 64, 32, 6, false),
                      static_cast<uint8_t*>(image->getData()) + chain);
        }
    }
}

TEST(DDSLoader, CubeMapsFromNvassemble) {
    kztest::TempDir dir;
    std::string faces;
    // The colours merely make six different inputs; no check below depends on which face got which
    // colour.
    for (const char* c : {"red", "green", "blue", "yellow", "cyan", "magenta"}) {
        const std::string png = dir.file(std::string(c) + ".png");
        ASSERT_TRUE(tool(std::string("/usr/bin/convert -size 16x16 xc:") + c + " " + png));
        faces += " " + png;
    }
    ASSERT_TRUE(tool("/usr/bin/nvassemble -cube" + faces + " -o " + dir.file("cube.dds") + " >/dev/null"));
    ASSERT_TRUE(tool("/usr/bin/nvcompress -bc1 " + dir.file("cube.dds") + " " + dir.file("c1.dds") + " >/dev/null"));
    Bytes cube = kztest::readFile(dir.file("c1.dds"));
    // Each 16 x 16 face has its own chain of 5 levels: 128 + 32 + 8 + 8 + 8 = 184 bytes in DXT1.
    // Six faces and the header make 1232 bytes.
    ASSERT_EQ(cube.size(), 128u + 6u * computeMipChainSize2D(EPF_COMPRESSED_RGBA_S3TC_DXT1, 16, 16, 5, false));
    RefPtr<IImageLoader> loader = createImageLoaderDDS();
    STextureDesc desc;
    ASSERT_TRUE(readHeader(*loader, cube, desc, "cube.dds"));
    EXPECT_EQ(desc.Type, uint32_t(ETT_CUBE_MAP));
    EXPECT_EQ(desc.PixelFormat, EPF_COMPRESSED_RGBA_S3TC_DXT1);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_TRUE(desc.HasMipmaps);

    // One face only.
    kztest::ScopedLogger log;
    // Offset 112 is the second caps word: 0x200 marks a cube map and 0x400 its +X face. The data
    // still holds six faces, so the refusal has to come from the missing face bits and not from
    // the file size.
    putLe32(cube, 112, 0x200 | 0x400);
    EXPECT_FALSE(readHeader(*loader, cube, desc, "partial.dds"));
    EXPECT_TRUE(log->contains("loading partial.dds: partial cube map not supported", 3));
}

TEST(DDSLoader, RefusesIncompleteChainsUnknownCodesAndShortData) {
    kztest::TempDir dir;
    const Bytes base = nvcompressed(dir, 256, 256, "-bc3");
    // The DDS count at offset 28 includes level 0, unlike the PVR one: 256 down to 1 is 9 levels.
    // The cases below patch copies of this file and rely on that complete chain.
    ASSERT_EQ(le32(base, 28), 9u);
    RefPtr<IImageLoader> loader = createImageLoaderDDS();
    STextureDesc desc;
    {
        kztest::ScopedLogger log;
        Bytes five = base;
        // Only the count changes; the data for all 9 levels is still there. A partial chain is
        // refused even when the file holds more than enough bytes.
        putLe32(five, 28, 5);
        EXPECT_FALSE(readHeader(*loader, five, desc, "five.dds"));
        EXPECT_TRUE(log->contains(
            "loading five.dds: only complete mipmap chains are supported; expected 9, got 5", 3));
    }
    {
        kztest::ScopedLogger log;
        Bytes unknown = base;
        // Offset 84 is the FourCC of the pixel format block.
        std::memcpy(&unknown[84], "QZ9!", 4);
        EXPECT_FALSE(readHeader(*loader, unknown, desc, "u.dds"));
        EXPECT_TRUE(log->contains("loading u.dds: unknown FourCC -- QZ9!", 3));
        // A refused header still writes to the description: the format is reset to EPF_UNKNOWN, so
        // a caller must go by the return value and not expect its old contents.
        EXPECT_EQ(desc.PixelFormat, EPF_UNKNOWN);
        RefPtr<IReadFile> file = memoryFile(unknown, "u.dds");
        // Drops what readHeader logged, so the empty log below shows that loadImage refuses an
        // unknown FourCC silently. The unknown masks in the next block do produce a message from
        // loadImage.
        log->clear();
        EXPECT_FALSE(loader->loadImage(file.get()));
        EXPECT_TRUE(log->lines().empty());
    }
    {
        kztest::ScopedLogger log;
        Bytes masks = base;
        // 0x41 is the RGB flag with the alpha flag, without the FourCC flag 0x4. The DXT5 code is
        // still in the file, but the loader must now go by the channel masks; the red one, at
        // offset 92, becomes 7 and shows up in the message.
        putLe32(masks, 80, 0x41);
        putLe32(masks, 92, 0x7);
        EXPECT_FALSE(readHeader(*loader, masks, desc, "m.dds"));
        EXPECT_TRUE(log->contains("loading m.dds: unknown pixel format (0x00000007", 3));
        RefPtr<IReadFile> file = memoryFile(masks, "m.dds");
        EXPECT_FALSE(loader->loadImage(file.get()));
        EXPECT_TRUE(log->contains("UNKNOWN DDS FORMAT TEXTURE", 3));
    }
    // Each file breaks one rule, and the message tells which check caught it. A 256 x 256 texture
    // has at most 9 levels, so 12 fails before any data is compared. In "huge size" the height is
    // 2^30: 64 x 2^28 blocks of 16 bytes are 2^38 bytes, whose low 32 bits are zero, so a size
    // kept in 32 bits would look like an empty chain and pass. "depth" sets the depth flag
    // 0x800000 together with a depth of 4.
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"short chain", Bytes(base.begin(), base.end() - 1), "short of its"},
        {"chain longer than the size", [&] { Bytes b = base; putLe32(b, 28, 12); return b; }(), "invalid DDS size"},
        {"huge size", [&] { Bytes b = base; putLe32(b, 12, 0x40000000); putLe32(b, 28, 1); return b; }(), "short of its"},
        {"header size", [&] { Bytes b = base; putLe32(b, 4, 0); return b; }(), "invalid DDS header"},
        {"depth", [&] { Bytes b = base; putLe32(b, 8, le32(b, 8) | 0x800000); putLe32(b, 24, 4); return b; }(),
         "UNSUPORTED DDS FORMAT TEXTURE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kztest::ScopedLogger log;
        RefPtr<IReadFile> file = memoryFile(c.file, "bad.dds");
        EXPECT_FALSE(loader->loadImage(file.get()));
        EXPECT_TRUE(log->contains(c.message, 3));
    }
}

TEST(PVRLoader, HeaderChecks) {
    RefPtr<IImageLoader> loader = createImageLoaderPVR();
    // The low byte of the flags is the pixel type and 0x8000 the alpha bit. Type 25 is read as the
    // same format as type 13, the one the writer uses.
    const uint32_t pvrtc4 = 25 | 0x8000;
    STextureDesc desc;
    {
        // 512 x 512 wants 9 mipmaps beyond level 0.
        kztest::ScopedLogger log;
        // Nine levels, which fits the first header (level 0 and 8 more). The second header claims
        // ten with the same data size and is still accepted: readHeader checks the level count
        // against the dimensions and leaves the size of the chain to loadImage.
        const uint32_t size = computeMipChainSize2D(EPF_COMPRESSED_RGBA_PVRTC_4BPP, 512, 512, 9, false);
        EXPECT_FALSE(readHeader(*loader, pvrFile(512, 512, 8, pvrtc4 | 0x100, size), desc, "p.pvr"));
        EXPECT_TRUE(log->contains("loading p.pvr: incomplete mipmap chain not supported", 3));
        EXPECT_TRUE(readHeader(*loader, pvrFile(512, 512, 9, pvrtc4 | 0x100, size), desc, "p.pvr"));
        EXPECT_EQ(desc.PixelFormat, EPF_COMPRESSED_RGBA_PVRTC_4BPP);
        EXPECT_TRUE(desc.HasMipmaps);
    }
    {
        kztest::ScopedLogger log;
        // Type 18 has 4 bytes per pixel, so 8 x 8 takes 256 bytes and the file 308. One byte more
        // is refused too: the file size must match exactly.
        Bytes file = pvrFile(8, 8, 0, 18, 256);
        file.push_back(0);
        EXPECT_FALSE(readHeader(*loader, file, desc, "s.pvr"));
        EXPECT_TRUE(log->contains("loading s.pvr: file size mismatches header info", 3));
    }
    {
        kztest::ScopedLogger log;
        // 0x200 is the twiddled bit. It is refused for the uncompressed type 18, but for PVRTC
        // (type 13, 32 bytes for 8 x 8 at 4 bits per pixel) it is accepted and reported as the
        // swizzled layout.
        EXPECT_FALSE(readHeader(*loader, pvrFile(8, 8, 0, 18 | 0x200, 256), desc, "t.pvr"));
        EXPECT_TRUE(log->contains("loading t.pvr: twiddled format not supported", 3));
        EXPECT_TRUE(readHeader(*loader, pvrFile(8, 8, 0, 13 | 0x200, 32), desc, "t.pvr"));
        EXPECT_EQ(desc.Layout, uint32_t(ETL_SWIZZLED));
    }
    {
        kztest::ScopedLogger log;
        EXPECT_FALSE(readHeader(*loader, pvrFile(8, 8, 0, 99, 64), desc, "x.pvr"));
        EXPECT_TRUE(log->contains("loading x.pvr: pixel format 6302u not supported", 3));
    }
    {
        // A cube map of data size S is 6 x S + 52 bytes.
        const Bytes cube = pvrFile(4, 4, 0, 18 | 0x1000, 64, 6, 6);
        // The header gives 64 bytes, one 4 x 4 face, so the whole file is 52 + 6 x 64 = 436 bytes.
        // Dropping the last face or claiming 5 surfaces over the same body must both fail.
        EXPECT_TRUE(readHeader(*loader, cube, desc, "c.pvr"));
        EXPECT_EQ(desc.Type, uint32_t(ETT_CUBE_MAP));
        EXPECT_FALSE(readHeader(*loader, Bytes(cube.begin(), cube.end() - 64), desc, "c.pvr"));
        EXPECT_FALSE(readHeader(*loader, pvrFile(4, 4, 0, 18 | 0x1000, 64, 5, 6), desc, "c.pvr"));
        // With the volume bit 0x4000 the surface count becomes the depth. The data size is counted
        // once here, not per surface as for a cube: the file is 52 + 84 bytes.
        const Bytes volume = pvrFile(4, 4, 2, 18 | 0x4000 | 0x100, 64 + 16 + 4, 4);
        EXPECT_TRUE(readHeader(*loader, volume, desc, "v.pvr"));
        EXPECT_EQ(desc.Type, uint32_t(ETT_3D));
        EXPECT_EQ(desc.Depth, 4u);
    }
    {
        // The identifier decides recognition; the name still picks the loader.
        Bytes wrong = pvrFile(8, 8, 0, 18, 256);
        // Byte 47 is the last character of the identifier at offset 44. The extension test looks
        // at the name alone and is case-sensitive.
        wrong[47] = '?';
        RefPtr<IReadFile> file = memoryFile(wrong, "w.pvr");
        EXPECT_FALSE(loader->isALoadableFileFormat(file.get()));
        EXPECT_TRUE(loader->isALoadableFileExtension("w.pvr"));
        EXPECT_FALSE(loader->isALoadableFileExtension("w.PVR"));
        kztest::ScopedLogger log;
        EXPECT_FALSE(readHeader(*loader, wrong, desc, "w.pvr"));
        EXPECT_FALSE(loader->loadImage(file.get()));
    }
}

TEST(PVRLoader, LoadImageChecksTheChainAgainstTheData) {
    RefPtr<IImageLoader> loader = createImageLoaderPVR();
    // Five levels, 16 x 8 to 1 x 1, have 128 + 32 + 8 + 2 + 1 = 171 pixels, or 684 bytes. The
    // header below says 4, since it leaves out level 0.
    const uint32_t chain = computeMipChainSize2D(EPF_R8G8B8A8, 16, 8, 5, false);
    {
        const Bytes bytes = pvrFile(16, 8, 4, 18 | 0x100, chain);
        RefPtr<IReadFile> file = memoryFile(bytes, "ok.pvr");
        RefPtr<CImage> image = loader->loadImage(file.get());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getPixelFormat(), EPF_R8G8B8A8);
        EXPECT_EQ(image->getMipLevelCount(), 4u);
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(image->getData()), static_cast<uint8_t*>(image->getData()) + chain),
                  Bytes(bytes.begin() + 52, bytes.end()));
    }
    // In the first case the file is exactly as long as its header says, so only the comparison of
    // the data size with the 684-byte chain can catch it. In the second the header is right and
    // the file one byte short. Type 5 is refused here without the alpha bit, while the writer's
    // table uses it as 0x8005.
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"data size below the chain", pvrFile(16, 8, 4, 18 | 0x100, chain - 1), "does not hold"},
        {"data past the file", [&] { Bytes b = pvrFile(16, 8, 4, 18 | 0x100, chain); b.pop_back(); return b; }(),
         "corrupt PVR file"},
        {"type", pvrFile(4, 4, 0, 5, 64), "PVR loader"},
        {"mip count", pvrFile(16, 8, 0xFFFFFFF0, 18, chain), "invalid PVR size"},
        {"header size", [&] { Bytes b = pvrFile(4, 4, 0, 18, 64); putLe32(b, 0, 0); return b; }(), "invalid PVR header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kztest::ScopedLogger log;
        RefPtr<IReadFile> file = memoryFile(c.file, "bad.pvr");
        EXPECT_FALSE(loader->loadImage(file.get()));
        EXPECT_TRUE(log->contains(c.message, 3));
    }
}

TEST(PVRWriter, MipmappedPVRTCTextureImage) {
    const EPixelFormat f = EPF_COMPRESSED_RGBA_PVRTC_4BPP;
    const uint32_t chain = computeMipChainSize2D(f, 256, 256, 9, false);
    Bytes block(chain);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 31 + 7);
    RefPtr<CImage> image = new CImage(f, 256, 256, block.data(), chain, 8, false, true);
    ASSERT_EQ(image->getMipLevelCount(), 8u);
    RefPtr<VectorWriteFile> out = new VectorWriteFile;
    ASSERT_TRUE(createImageWriterPVR()->writeImage(out.get(), image.get()));
    const Bytes& file = out->data;
    ASSERT_EQ(file.size(), 52u + chain);
    // 0x8000 is alpha, 0x0200 twiddled, 0x0100 mipmaps and 0x0D the PVRTC 4-bit type. Offset 24,
    // checked below, holds the bits per pixel.
    EXPECT_EQ(le32(file, 16), 0x830Du);
    EXPECT_EQ(le32(file, 12), 8u);
    EXPECT_EQ(le32(file, 20), chain);
    EXPECT_EQ(le32(file, 24), 4u);
    EXPECT_EQ(std::memcmp(&file[44], "PVR!", 4), 0);
    EXPECT_EQ(le32(file, 48), 1u);
    EXPECT_EQ(Bytes(file.begin() + 52, file.end()), block);

    STextureDesc desc;
    RefPtr<IImageLoader> loader = createImageLoaderPVR();
    ASSERT_TRUE(readHeader(*loader, file, desc, "w.pvr"));
    EXPECT_EQ(desc.Type, uint32_t(ETT_2D));
    EXPECT_EQ(desc.PixelFormat, f);
    EXPECT_EQ(desc.Width, 256u);
    EXPECT_EQ(desc.Height, 256u);
    EXPECT_TRUE(desc.HasMipmaps);
}

TEST(PVRWriter, RoundTripOverTheFlagsTable) {
    // The expected flags are compared as a whole word. 0x8000 separates formats that share a type,
    // such as 0x0020 and 0x8020 for the two DXT1 forms, and 0x0200 appears on the PVRTC rows
    // alone. No row has 0x0100, because these images are made without mipmaps.
    struct Row {
        EPixelFormat format;
        uint32_t flags;
    } rows[] = {
        {EPF_L8, 0x0007}, {EPF_L16, 0x003B}, {EPF_A8, 0x8039}, {EPF_L8A8, 0x8008},
        {EPF_R5G6B5, 0x0002}, {EPF_A4R4G4B4, 0x8000}, {EPF_R4G4B4A4, 0x8010},
        {EPF_A1R5G5B5, 0x8001}, {EPF_R5G5B5A1, 0x8011}, {EPF_R8G8B8, 0x0004},
        {EPF_B8G8R8A8, 0x8005}, {EPF_R8G8B8A8, 0x8012}, {EPF_RGBA16F, 0x8056},
        {EPF_RGBA32F, 0x8050}, {EPF_A2B10G10R10, 0x802A}, {EPF_COMPRESSED_RGB_S3TC_DXT1, 0x0020},
        {EPF_COMPRESSED_RGBA_S3TC_DXT1, 0x8020}, {EPF_COMPRESSED_RGBA_S3TC_DXT3, 0x8021},
        {EPF_COMPRESSED_RGBA_S3TC_DXT5, 0x8023}, {EPF_COMPRESSED_RGB_PVRTC_2BPP, 0x020C},
        {EPF_COMPRESSED_RGBA_PVRTC_2BPP, 0x820C}, {EPF_COMPRESSED_RGB_PVRTC_4BPP, 0x020D},
        {EPF_COMPRESSED_RGBA_PVRTC_4BPP, 0x820D}, {EPF_COMPRESSED_ETC1_RGB8, 0x0036},
        {EPF_COMPRESSED_ETC1_RGB8_NATIVE_DMP, 0x0060},
        {EPF_COMPRESSED_ETC1_ALPHA_RGB8_A4_NATIVE_DMP, 0x8060}, {EPF_RGB32F, 0x8053},
    };
    RefPtr<IImageLoader> loader = createImageLoaderPVR();
    RefPtr<IImageWriter> writer = createImageWriterPVR();
    for (const Row& r : rows) {
        SCOPED_TRACE(getPixelFormatDisplayName(r.format));
        RefPtr<CImage> image = new CImage(r.format, 16, 8);
        for (uint32_t i = 0; i < image->getDataSize(); ++i) static_cast<uint8_t*>(image->getData())[i] = uint8_t(i);
        RefPtr<VectorWriteFile> out = new VectorWriteFile;
        ASSERT_TRUE(writer->writeImage(out.get(), image.get()));
        EXPECT_EQ(le32(out->data, 16), r.flags);
        STextureDesc desc;
        kztest::ScopedLogger log;
        // Twiddled uncompressed data is refused by design; every other row reads back alike.
        ASSERT_TRUE(readHeader(*loader, out->data, desc, "r.pvr"));
        EXPECT_EQ(desc.PixelFormat, r.format);
        // Width and height differ on purpose of this check: the header stores height first, and a
        // square image would hide a swap.
        EXPECT_EQ(desc.Width, 16u);
        EXPECT_EQ(desc.Height, 8u);
        EXPECT_FALSE(desc.HasMipmaps);
    }
    kztest::ScopedLogger log;
    RefPtr<CImage> unsupported = new CImage(EPF_A8R8G8B8, 4, 4);
    RefPtr<VectorWriteFile> out = new VectorWriteFile;
    EXPECT_FALSE(writer->writeImage(out.get(), unsupported.get()));
    // The writer must refuse the format before it writes anything, so a failed call leaves no
    // partial header in the output.
    EXPECT_TRUE(out->data.empty());
    EXPECT_TRUE(log->contains("Pixel format c04u not supported by PVR", 3));
}
