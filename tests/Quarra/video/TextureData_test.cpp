// Pixel data from image files into textures: the shared transfer (readers, byte swapping,
// conversion, flipping, skipped levels), the TGA, DDS and PVR texture loads, and textures
// written as DDS and PVR files.
#include "quarra/io/IReadFile.h"
#include "quarra/video/IImageLoader.h"
#include "quarra/video/IImageWriter.h"
#include "quarra/video/ITexture.h"
#include "quarra/video/STextureDesc.h"

#include "../core/EngineTestSupport.h"
#include "ImageTestKit.h"
#include "RecordingLogger.h"
#include "TextureTestKit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "kzf/memory/Memory.h"

using namespace quarra;
using namespace quarra::video;
using namespace imgtest;
using namespace texturetest;

namespace {

// Fixture for loads and writes without a graphics device. Tests make a texture with texture(),
// fill it through a loader or IImageLoader::loadTextureData, and compare its client data with the
// bytes of the file.
class TextureDataTest : public testing::Test {
protected:
    // A texture made from the description (not registered).
    RefPtr<ITexture> texture(const STextureDesc& desc) {
        // A failed creation is recorded but null is still returned, so the calling test goes on
        // and may use the pointer. The texture belongs to the returned pointer alone as far as the
        // tests are concerned.
        RefPtr<ITexture> t = driver->createTexture("t", desc);
        EXPECT_TRUE(t);
        return t;
    }

    // Declared first, so that the engine exists before the driver is made and is still there when
    // the driver is released.
    kztest::ScopedEngine engine;
    kztest::TempDir dir;
    RefPtr<TextureDriver> driver{new TextureDriver()};
};

// Copies one level of one face. Level offsets are counted from the start of a face, so the
// distance to the next offset is the size of the level; for the last level this relies on
// getLevelOffset accepting the level count. Without client data the result is empty.
Bytes clientBytes(const ITexture* t, uint32_t face, uint32_t level) {
    const uint8_t* p = static_cast<const uint8_t*>(t->getClientDataPointer(face, level));
    const uint32_t size = t->getLevelOffset(level + 1) - t->getLevelOffset(level);
    return p ? Bytes(p, p + size) : Bytes();
}

// A range that does not fit gives an empty result, so a file that is too short shows up as a
// failed comparison and not as a read past its end.
Bytes slice(const Bytes& b, size_t at, size_t size) {
    return at + size <= b.size() ? Bytes(b.begin() + long(at), b.begin() + long(at + size)) : Bytes();
}

// A source the test describes completely.
struct TestSource : SImageDataSource {
    // The defaults describe plain data: no offset, native byte order, rows top-down. A pitch0 of 0
    // means that no pitch is stored and rows follow each other without padding.
    uint32_t size = 0, offset = 0, pitch0 = 0;
    bool native = true, flip = false;
    uint32_t getDataSize() const override { return size; }
    // Only level 0 can have a stored pitch; 0 for the smaller levels leaves their pitch to be
    // computed from the format.
    uint32_t getLevelPitch(uint32_t level) const override { return level == 0 ? pitch0 : 0; }
    uint32_t getDataOffset() const override { return offset; }
    bool isNativeByteOrder() const override { return native; }
    bool flipRows() const override { return flip; }
};

// On a failed header the failure is recorded and the description comes back as the loader left it,
// so tests that depend on a field assert it afterwards.
STextureDesc descOf(IImageLoader& loader, IReadFile* file) {
    STextureDesc d;
    EXPECT_TRUE(loader.readHeader(file, d));
    return d;
}

// A DDS file made by nvcompress from a picture written by ImageMagick.
Bytes nvcompressed(const kztest::TempDir& dir, uint32_t w, uint32_t h, const std::string& options,
                   const std::string& name = "g") {
    // Both files are named after the same argument, so a second call with the same name in one
    // test overwrites the first pair.
    const std::string png = dir.file(name + ".png"), dds = dir.file(name + ".dds");
    if (!tool("/usr/bin/convert -size " + std::to_string(w) + "x" + std::to_string(h) +
              " gradient:orange-navy -fill '#3c8' -draw 'circle 8,8 4,4' " + png))
        return {};
    // A failed tool gives an empty result. Callers should check the size before they look behind
    // the 128-byte DDS header.
    if (!tool("/usr/bin/nvcompress " + options + " " + png + " " + dds + " >/dev/null")) return {};
    return kztest::readFile(dds);
}

} // namespace

// --- the shared transfer -------------------------------------------------------------------------

TEST_F(TextureDataTest, WholeFileDataBecomesTheClientDataAsItStands) {
    const Bytes bytes = nvcompressed(dir, 64, 32, "-bc3");
    // 128 bytes are the DDS signature and header; anything beyond them is pixel data.
    ASSERT_GT(bytes.size(), 128u);
    RefPtr<IImageLoader> loader = createImageLoaderDDS();
    RefPtr<IReadFile> file = memoryFile(bytes, "g.dds");
    const STextureDesc desc = descOf(*loader, file.get());
    RefPtr<ITexture> t = texture(desc);
    // The longer side decides: 64, 32, 16, 8, 4, 2, 1 make seven levels.
    ASSERT_EQ(t->getMipCount(), 7u);
    kztest::ScopedLogger log;
    ASSERT_TRUE(loader->loadData(file.get(), t.get(), desc));
    EXPECT_TRUE(log->lines().empty());
    // BC3 stores 4 x 4 pixels in 16 bytes, and a level takes at least one block: 2048 + 512 + 128
    // + 32 + 16 + 16 + 16 = 2768 bytes for 64 x 32. File and texture must agree on this for the
    // data to be taken over whole.
    ASSERT_EQ(t->getSize(), bytes.size() - 128);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(t->getClientData()), static_cast<uint8_t*>(t->getClientData()) + t->getSize()),
              Bytes(bytes.begin() + 128, bytes.end()));
    // A texture left mapped could not be uploaded or mapped again by its next user.
    EXPECT_FALSE(t->isMapped());
    // New data is of use only if it reaches the driver later, so the load has to mark each level
    // for upload.
    for (uint32_t level = 0; level < 7; ++level) EXPECT_TRUE(t->isLevelDirty(0, level)) << level;
    EXPECT_TRUE(t->getDirtyBits() & ETD_UPLOAD);
}

TEST_F(TextureDataTest, AOneLevelTextureKeepsLevelZeroOfAMipChainFile) {
    // 2D from nvcompress (uncompressed, with a stored pitch) and a cube from nvassemble: the
    // levels after level 0 of each face are skipped.
    const Bytes flat = nvcompressed(dir, 32, 16, "-rgb");
    std::string faces;
    for (const char* c : {"red", "green", "blue", "yellow", "cyan", "magenta"}) {
        const std::string png = dir.file(std::string(c) + ".png");
        // The white point gives every face some detail, so that its blocks are not all of one
        // colour.
        ASSERT_TRUE(tool(std::string("/usr/bin/convert -size 16x16 xc:") + c + " -fill white -draw 'point 3,5' " + png));
        faces += " " + png;
    }
    // The faces are first joined into an uncompressed cube map. The compressor then adds the mip
    // chains, which this test needs the loader to skip.
    ASSERT_TRUE(tool("/usr/bin/nvassemble -cube" + faces + " -o " + dir.file("cube.dds") + " >/dev/null"));
    ASSERT_TRUE(tool("/usr/bin/nvcompress -bc1 " + dir.file("cube.dds") + " " + dir.file("c1.dds") + " >/dev/null"));
    const Bytes cube = kztest::readFile(dir.file("c1.dds"));

    RefPtr<IImageLoader> loader = createImageLoaderDDS();
    for (const Bytes* bytes : {&flat, &cube}) {
        RefPtr<IReadFile> file = memoryFile(*bytes, "chain.dds");
        STextureDesc desc = descOf(*loader, file.get());
        ASSERT_TRUE(desc.HasMipmaps);
        // The same changed description goes to the texture and to the loader, while the file still
        // holds the full chain.
        desc.HasMipmaps = false;
        RefPtr<ITexture> t = texture(desc);
        ASSERT_EQ(t->getMipCount(), 1u);
        kztest::ScopedLogger log;
        ASSERT_TRUE(loader->loadData(file.get(), t.get(), desc));
        // Extra levels are worth a warning, level 2, but the load still succeeds.
        EXPECT_TRUE(log->contains("loading chain.dds: superfluous texture data (texture file has mipmaps but texture "
                                  "requests none)",
                                  2));
        const uint32_t level0 = computeMipLevelSize2D(desc.PixelFormat, desc.Width, desc.Height, 0, false);
        // The step from face to face in the file is the full chain, with bit_width(longer side)
        // levels. A 16 x 16 BC1 cube has 5 levels of 128 + 32 + 8 + 8 + 8 = 184 bytes, so face 2
        // starts at 128 + 2 * 184 = 496.
        const uint32_t face = computeMipChainSize2D(desc.PixelFormat, desc.Width, desc.Height,
                                                    1 + uint32_t(std::bit_width(std::max(desc.Width, desc.Height))) - 1,
                                                    false);
        for (uint32_t f = 0; f < t->getFaceCount(); ++f)
            EXPECT_EQ(clientBytes(t.get(), f, 0), slice(*bytes, 128 + size_t(f) * face, level0)) << "face " << f;
    }
}

// Each block drives loadTextureData with a hand-made source, so that one way through the transfer
// is tested on bytes small enough to check by eye. The description passed in is that of the file;
// the texture carries its own format.
TEST_F(TextureDataTest, SwapConvertPitchAndFlipPaths) {
    // Four 16-bit grey pixels in two rows, stored big-endian.
    {
        const Bytes file = {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF, 0x80, 0x01};
        TestSource source;
        source.size = 8;
        // Says that the stored order differs from the machine's, which makes the transfer swap the
        // two bytes of each 16-bit pixel.
        source.native = false;
        RefPtr<ITexture> t = texture(desc2D(2, 2, EPF_L16));
        RefPtr<IReadFile> f = memoryFile(file, "swap.raw");
        ASSERT_TRUE(IImageLoader::loadTextureData(f.get(), source, desc2D(2, 2, EPF_L16), t.get()));
        // 0x12 0x34 becomes 0x34 0x12, and so on. Pixels and rows stay in place because nothing
        // else was asked for.
        EXPECT_EQ(clientBytes(t.get(), 0, 0), (Bytes{0x34, 0x12, 0xCD, 0xAB, 0xFF, 0x00, 0x01, 0x80}));
    }
    // B8G8R8 rows padded to 8 bytes, bottom-up, into an R8G8B8A8 texture: through the scratch
    // buffer, with the stored pitch, flipped.
    {
        const Bytes file = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
        TestSource source;
        source.size = 16;
        // Two 3-byte pixels fill 6 of the 8 bytes. With the natural pitch of 6 the second row
        // would start inside the 0xEE padding.
        source.pitch0 = 8;
        source.flip = true;
        RefPtr<ITexture> t = texture(desc2D(2, 2, EPF_R8G8B8A8));
        RefPtr<IReadFile> f = memoryFile(file, "convert.raw");
        ASSERT_TRUE(IImageLoader::loadTextureData(f.get(), source, desc2D(2, 2, EPF_B8G8R8), t.get()));
        // The second stored row comes first because of the flip. Its first pixel 7, 8, 9 is blue,
        // green, red and becomes 9, 8, 7 with alpha 255, as the source has no alpha.
        EXPECT_EQ(clientBytes(t.get(), 0, 0),
                  (Bytes{9, 8, 7, 255, 12, 11, 10, 255, 3, 2, 1, 255, 6, 5, 4, 255}));
    }
    // Same size, other format, natural pitch: converted where it was read, then flipped.
    {
        const Bytes file = {1, 2, 3, 4, 5, 6, 7, 8};
        TestSource source;
        source.size = 8;
        source.flip = true;
        RefPtr<ITexture> t = texture(desc2D(1, 2, EPF_R8G8B8A8));
        RefPtr<IReadFile> f = memoryFile(file, "inplace.raw");
        ASSERT_TRUE(IImageLoader::loadTextureData(f.get(), source, desc2D(1, 2, EPF_B8G8R8A8), t.get()));
        // The stored pixel 5, 6, 7, 8 moves to the top with red and blue exchanged. Its alpha 8 is
        // kept, where a 24-bit source would have got 255.
        EXPECT_EQ(clientBytes(t.get(), 0, 0), (Bytes{7, 6, 5, 8, 3, 2, 1, 4}));
    }
    // A data offset: the first bytes of every face are skipped.
    {
        const Bytes file = {0xAA, 0xAA, 1, 2, 3, 4};
        TestSource source;
        source.size = 6;
        source.offset = 2;
        RefPtr<ITexture> t = texture(desc2D(1, 1, EPF_R8G8B8A8));
        RefPtr<IReadFile> f = memoryFile(file, "offset.raw");
        ASSERT_TRUE(IImageLoader::loadTextureData(f.get(), source, desc2D(1, 1, EPF_R8G8B8A8), t.get()));
        EXPECT_EQ(clientBytes(t.get(), 0, 0), (Bytes{1, 2, 3, 4}));
    }
}

TEST_F(TextureDataTest, ConvertedDataStartAtTheDataOffsetOfEveryFace) {
    // Each face of the file holds a 4 x 4 B8G8R8 chain (48 + 12 + 3 bytes); the texture is its
    // 2 x 2 level in R8G8B8A8, so every face skips its level 0 and is converted on the way.
    constexpr uint32_t kFaceBytes = 63, kOffset = 48;
    for (uint32_t type : {uint32_t(ETT_2D), uint32_t(ETT_CUBE_MAP)}) {
        SCOPED_TRACE(type);
        // The texture and file descriptions share size, type and mip-mapping and differ in the
        // format only, which forces the conversion without any other special path.
        STextureDesc textureDesc = desc2D(2, 2, EPF_R8G8B8A8, true);
        textureDesc.Type = type;
        STextureDesc fileDesc = textureDesc;
        fileDesc.PixelFormat = EPF_B8G8R8;
        RefPtr<ITexture> t = texture(textureDesc);
        ASSERT_EQ(t->getMipCount(), 2u);
        const uint32_t faces = t->getFaceCount();
        // One face for the 2D texture and six for the cube, so 63 or 378 bytes. The cube shows
        // whether the offset is applied again at each face and not just once at the start of the
        // file.
        Bytes file(size_t(faces) * kFaceBytes);
        // The prime 251 keeps the pattern out of step with power-of-two sizes, so data taken from
        // a wrong place is unlikely to match by chance.
        for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i % 251);
        TestSource source;
        source.size = uint32_t(file.size()) - kOffset;
        // 48 bytes is the 4 x 4 level 0 at 3 bytes a pixel, which lies in front of the 2 x 2 level
        // in each face.
        source.offset = kOffset;
        RefPtr<IReadFile> f = memoryFile(file, "offset.raw");
        kztest::ScopedLogger log;
        ASSERT_TRUE(IImageLoader::loadTextureData(f.get(), source, fileDesc, t.get()));
        EXPECT_TRUE(log->lines().empty());
        for (uint32_t face = 0; face < faces; ++face) {
            for (uint32_t level = 0; level < 2; ++level) {
                // Level 1 follows the 12 bytes of the 2 x 2 level. For face 1 it starts at 63 + 48
                // + 12 = 123.
                const size_t at = size_t(face) * kFaceBytes + kOffset + (level ? 12 : 0);
                Bytes want;
                // Builds the expected pixels by hand: four for level 0 and one for level 1, with
                // blue and red exchanged and an opaque alpha added.
                for (size_t p = 0; p < (level ? 1u : 4u); ++p)
                    want.insert(want.end(), {file[at + 3 * p + 2], file[at + 3 * p + 1], file[at + 3 * p], 255});
                EXPECT_EQ(clientBytes(t.get(), face, level), want) << "face " << face << " level " << level;
            }
        }
        // One byte short of the last face.
        RefPtr<IReadFile> cut = memoryFile(Bytes(file.begin(), file.end() - 1), "cut.raw");
        // Shortened together with the file, so that the declared size agrees with the bytes
        // present and the failure has to come from the read itself.
        source.size -= 1;
        EXPECT_FALSE(IImageLoader::loadTextureData(cut.get(), source, fileDesc, t.get()));
        EXPECT_TRUE(log->contains("loading cut.raw: read error", 3));
    }
}

TEST_F(TextureDataTest, DataGoesThroughTheDriversMappingOfABoundTexture) {
    // 4 x 4 RGBA fits the recording texture's 64 bytes of driver memory.
    Bytes file(64);
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 3);
    TestSource source;
    source.size = 64;
    RefPtr<ITexture> t = texture(desc2D(4, 4, EPF_R8G8B8A8));
    // Once bound, the texture is mapped through the driver, and the pixels go to driverPixels and
    // not to client memory.
    recording(t.get())->markBound();
    RefPtr<IReadFile> f = memoryFile(file, "bound.raw");
    ASSERT_TRUE(IImageLoader::loadTextureData(f.get(), source, desc2D(4, 4, EPF_R8G8B8A8), t.get()));
    // The load must not make a client copy on the side when the driver supplies the memory.
    EXPECT_EQ(t->getClientData(), nullptr);
    EXPECT_EQ(Bytes(recording(t.get())->driverPixels, recording(t.get())->driverPixels + 64), file);
    EXPECT_FALSE(recording(t.get())->log.driverMaps.empty());
    // Each driver mapping needs its own unmap; the count would differ if a path through the
    // transfer returned early.
    EXPECT_EQ(recording(t.get())->log.unmaps, int(recording(t.get())->log.driverMaps.size()));
}

TEST_F(TextureDataTest, AShortFileIsAReadError) {
    // Every reader: whole, per face (a data offset), per level (superfluous levels), and the
    // scratch buffer (a conversion).
    struct Case {
        // The two descriptions and the offset together select the reader, as the names say: equal
        // ones with no offset allow one whole read, and each other row breaks that condition in a
        // single way.
        const char* name;
        STextureDesc fileDesc, textureDesc;
        uint32_t offset;
    } cases[] = {
        {"whole", desc2D(8, 8, EPF_R8G8B8A8), desc2D(8, 8, EPF_R8G8B8A8), 0},
        {"per face", desc2D(8, 8, EPF_R8G8B8A8), desc2D(8, 8, EPF_R8G8B8A8), 4},
        {"per level", desc2D(8, 8, EPF_R8G8B8A8, true), desc2D(8, 8, EPF_R8G8B8A8), 0},
        {"scratch", desc2D(8, 8, EPF_R8G8B8), desc2D(8, 8, EPF_R8G8B8A8), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bytes of level 0 in the file's format: 8 * 4 * 8 = 256 for 32-bit pixels and 8 * 3 * 8 =
        // 192 for 24-bit ones.
        const uint32_t need = computePitch(c.fileDesc.PixelFormat, 8) * 8;
        // One byte less than the offset and level 0 need, for example 256 + 4 - 1 = 259 in the
        // case with an offset. Even the smallest shortage must be noticed.
        Bytes file(need + c.offset - 1, 7);
        TestSource source;
        source.size = uint32_t(file.size());
        source.offset = c.offset;
        RefPtr<ITexture> t = texture(c.textureDesc);
        RefPtr<IReadFile> f = memoryFile(file, "short.raw");
        kztest::ScopedLogger log;
        EXPECT_FALSE(IImageLoader::loadTextureData(f.get(), source, c.fileDesc, t.get()));
        EXPECT_TRUE(log->contains("loading short.raw: read error", 3));
        // The error path has to unmap as well, or the texture would stay locked after a failed
        // load.
        EXPECT_FALSE(t->isMapped());
    }
}

// --- TGA -----------------------------------------------------------------------------------------

TEST_F(TextureDataTest, TGAFilesLoadIntoTexturesLikeTheirImages) {
    // Odd sides, so that rows are not a multiple of 4 bytes in the 24-bit and grey files and a
    // wrong row length would show.
    const std::string source = dir.file("source.png");
    ASSERT_TRUE(writeSourcePNG(source, 13, 7, dir));
    // The second string is the Python statement that ends the script; it decides the pixel format,
    // the row order and the compression of the file.
    struct Case {
        const char* name;
        const char* save;
    } cases[] = {
        {"32-bit bottom-up", "im.save(out)"},
        {"32-bit top-down", "im.save(out, orientation=1)"},
        {"24-bit run-length", "im.convert('RGB').save(out, compression='tga_rle')"},
        {"grey", "im.convert('L').save(out)"},
    };
    RefPtr<IImageLoader> loader = createImageLoaderTGA();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is used for every case and overwritten by the next one, so the bytes are
        // read into memory before they are loaded.
        const std::string path = dir.file("f.tga");
        kztest::writeFile(dir.file("save.py"), std::string("import sys\nfrom PIL import Image\n"
                                                           "im = Image.open(sys.argv[1])\nout = sys.argv[2]\n") +
                                                   c.save + "\n");
        ASSERT_TRUE(tool(std::string(kztest::python3()) + " " + dir.file("save.py") + " " + source + " " + path));
        const Bytes bytes = kztest::readFile(path);
        RefPtr<IReadFile> file = memoryFile(bytes, "f.tga");
        const STextureDesc desc = descOf(*loader, file.get());
        RefPtr<ITexture> t = texture(desc);
        ASSERT_TRUE(loader->loadData(file.get(), t.get(), desc));
        // Uses the file object that loadData has already moved through, so the loader has to find
        // the start of the data by itself.
        RefPtr<CImage> image = loader->loadImage(file.get());
        ASSERT_TRUE(image);
        // Wraps the texture's pixels in an image of the same format and size, so that toRGBA can
        // bring both results to one form, whatever the stored format is.
        RefPtr<CImage> loaded(new CImage(desc.PixelFormat, desc.Width, desc.Height, t->getClientData(), false, false));
        EXPECT_EQ(toRGBA(*loaded), toRGBA(*image));
    }

    // A 16-bit file without alpha bits (ImageMagick's) goes into its texture opaque, as its image.
    {
        const std::string path = dir.file("sixteen.tga");
        // With alpha switched off and 5 bits a channel the top bit of each pixel carries no alpha.
        // Taken literally it could make the picture transparent.
        ASSERT_TRUE(tool("/usr/bin/convert " + source + " -alpha off -type TrueColor -depth 5 " + path));
        RefPtr<IReadFile> file = memoryFile(kztest::readFile(path), "sixteen.tga");
        const STextureDesc desc = descOf(*loader, file.get());
        ASSERT_EQ(desc.PixelFormat, EPF_A1R5G5B5);
        RefPtr<ITexture> t = texture(desc);
        ASSERT_TRUE(loader->loadData(file.get(), t.get(), desc));
        RefPtr<CImage> image = loader->loadImage(file.get());
        ASSERT_TRUE(image);
        RefPtr<CImage> loaded(new CImage(desc.PixelFormat, desc.Width, desc.Height, t->getClientData(), false, false));
        EXPECT_EQ(toRGBA(*loaded), toRGBA(*image));
        // The comparison above would also pass if image and texture were both transparent, so the
        // alpha of the first pixel is checked on its own.
        EXPECT_EQ(toRGBA(*loaded)[3], 255);
    }

    // A 256 x 256 file does not go into a 128 x 128 description.
    const std::string big = dir.file("big.tga");
    ASSERT_TRUE(tool("/usr/bin/convert -size 256x256 xc:teal " + big));
    RefPtr<IReadFile> file = memoryFile(kztest::readFile(big), "big.tga");
    STextureDesc half = descOf(*loader, file.get());
    // Asks for half the size of the file. A TGA has no smaller stored level to take it from, so
    // the loader must refuse and not scale or crop.
    half.Width = half.Height = 128;
    RefPtr<ITexture> t = texture(half);
    kztest::ScopedLogger log;
    EXPECT_FALSE(loader->loadData(file.get(), t.get(), half));
    // Text, hint and level must belong to the same line, so the lines are searched by hand. Here
    // the file name is in the hint and not in the text.
    bool reported = false;
    for (const auto& line : log->lines())
        reported |= line.text == "TGA Format does not support loading of low res mipmap" && line.hint == "big.tga" &&
                    line.level == 3;
    EXPECT_TRUE(reported);
}

TEST_F(TextureDataTest, TGADataIntoAWiderTextureIsConvertedAndFlipped) {
    // A driver that keeps 24-bit pictures as 32-bit textures.
    class WideningDriver : public TextureDriver {
    public:
        // createTexture reaches this hook, so the texture gets four bytes a pixel while the
        // caller's description still says three. Loaders therefore have to compare the texture's
        // own format with that of the file.
        RefPtr<ITexture> createTextureImpl(const char* name, const STextureDesc& desc) override {
            STextureDesc wide = desc;
            if (wide.PixelFormat == EPF_B8G8R8) wide.PixelFormat = EPF_B8G8R8A8;
            return TextureDriver::createTextureImpl(name, wide);
        }
    };
    RefPtr<WideningDriver> widening(new WideningDriver());
    const std::string path = dir.file("rgb.tga");
    ASSERT_TRUE(writeSourcePNG(dir.file("s.png"), 5, 3, dir, false));
    kztest::writeFile(dir.file("save.py"), "import sys\nfrom PIL import Image\n"
                                           "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])\n");
    ASSERT_TRUE(tool(std::string(kztest::python3()) + " " + dir.file("save.py") + " " + dir.file("s.png") + " " + path));
    const Bytes bytes = kztest::readFile(path);
    // Byte 16 of a TGA header is the number of bits a pixel. Without 24 here the driver would
    // widen nothing and the test would prove nothing.
    ASSERT_EQ(bytes[16], 24);
    // Bit 0x20 of the descriptor byte means rows from the top. It has to be clear for the load to
    // need a flip on top of the conversion.
    ASSERT_EQ(bytes[17] & 0x20, 0) << "rows stored bottom-up";
    RefPtr<IImageLoader> loader = createImageLoaderTGA();
    RefPtr<IReadFile> file = memoryFile(bytes, "rgb.tga");
    const STextureDesc desc = descOf(*loader, file.get());
    RefPtr<ITexture> t = widening->createTexture("wide", desc);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->getPixelFormat(), EPF_B8G8R8A8);
    ASSERT_TRUE(loader->loadData(file.get(), t.get(), desc));
    RefPtr<CImage> loaded(new CImage(EPF_B8G8R8A8, 5, 3, t->getClientData(), false, false));
    // Pillow decodes the file independently, so a mistake shared by the engine's own image and
    // texture paths would still show.
    const Bytes theirs = pillowRGBA(path, dir);
    EXPECT_EQ(toRGBA(*loaded), theirs) << firstDifference(toRGBA(*loaded), theirs);

    // Cut inside the pixels: the expanded or direct data runs short.
    Bytes cut(bytes.begin(), bytes.begin() + 30);
    // After the 18-byte header 12 bytes are left, which is 4 of the 15 pixels. The description
    // from the whole file stays valid because the header is intact.
    RefPtr<IReadFile> shortFile = memoryFile(cut, "cut.tga");
    kztest::ScopedLogger log;
    EXPECT_FALSE(loader->loadData(shortFile.get(), t.get(), desc));
    EXPECT_TRUE(log->contains("loading cut.tga: read error", 3));
}

// --- DDS and PVR ---------------------------------------------------------------------------------

// An X8R8G8B8 cube map as nvassemble writes it (32 bits a pixel, no alpha mask): each face
// holds 32-bit pixels, read as B8G8R8A8 and opaque, equal to ImageMagick's RGBA of its picture;
// masks that fit no format of the declared size are refused.
TEST_F(TextureDataTest, X8R8G8B8CubeMapsReadAsOpaqueThirtyTwoBitFaces) {
    std::string faces;
    std::vector<std::string> pictures;
    for (const char* c : {"red", "green", "blue", "yellow", "cyan", "magenta"}) {
        // The paths are kept in the order of the faces, so that each face can later be compared
        // with its own picture.
        pictures.push_back(dir.file(std::string(c) + ".png"));
        ASSERT_TRUE(tool(std::string("/usr/bin/convert -size 16x16 xc:") + c +
                         " -fill '#405060' -draw 'rectangle 2,3 9,12' " + pictures.back()));
        faces += " " + pictures.back();
    }
    ASSERT_TRUE(tool("/usr/bin/nvassemble -cube" + faces + " -o " + dir.file("cube.dds") + " >/dev/null"));
    const Bytes bytes = kztest::readFile(dir.file("cube.dds"));
    // Six faces of 1024 bytes after the header, so there is just one level a face and no chain to
    // skip.
    ASSERT_EQ(bytes.size(), 128u + 6u * 16 * 16 * 4);
    ASSERT_EQ(le32(bytes, 88), 32u) << "32 bits a pixel";
    // The file makes no claim about alpha, yet the format chosen below has an alpha channel. The
    // loader must therefore give opaque pixels whatever the fourth byte holds.
    ASSERT_EQ(le32(bytes, 80) & 0x1, 0u) << "no alpha mask";

    RefPtr<IImageLoader> loader = createImageLoaderDDS();
    RefPtr<IReadFile> file = memoryFile(bytes, "cube.dds");
    const STextureDesc desc = descOf(*loader, file.get());
    EXPECT_EQ(desc.Type, uint32_t(ETT_CUBE_MAP));
    ASSERT_EQ(desc.PixelFormat, EPF_B8G8R8A8);
    RefPtr<ITexture> t = texture(desc);
    kztest::ScopedLogger log;
    ASSERT_TRUE(loader->loadData(file.get(), t.get(), desc));
    EXPECT_TRUE(log->lines().empty());
    ASSERT_EQ(t->getFaceCount(), 6u);
    for (uint32_t f = 0; f < 6; ++f) {
        SCOPED_TRACE(pictures[f]);
        // The image constructor takes a plain pointer while the texture hands out a const one for
        // a single face; the image is only read here.
        RefPtr<CImage> face(new CImage(EPF_B8G8R8A8, 16, 16, const_cast<void*>(t->getClientDataPointer(f, 0)), false, false));
        EXPECT_EQ(toRGBA(*face), magickRGBA(pictures[f], dir));
    }

    // The same masks at 24 bits and at 16 bits: the first is B8G8R8, the second nothing.
    Bytes narrow = bytes;
    // Only the bit count in the header changes. The pixel data no longer fits it, which does not
    // matter because just the header is read.
    putLe32(narrow, 88, 24);
    RefPtr<IReadFile> narrowFile = memoryFile(narrow, "24.dds");
    EXPECT_EQ(descOf(*loader, narrowFile.get()).PixelFormat, EPF_B8G8R8);
    Bytes odd = bytes;
    // Three 8-bit masks need 24 bits, so no 16-bit format can match and the header itself has to
    // be refused.
    putLe32(odd, 88, 16);
    RefPtr<IReadFile> oddFile = memoryFile(odd, "16.dds");
    STextureDesc none;
    EXPECT_FALSE(loader->readHeader(oddFile.get(), none));
    EXPECT_TRUE(log->contains("loading 16.dds: unknown pixel format (0x00ff0000, 0x0000ff00, 0x000000ff, 0x00000000) of 16 bits",
                              3));
}

TEST_F(TextureDataTest, DDSAtASmallerLevelSkipsTheLargerOnes) {
    const Bytes bytes = nvcompressed(dir, 1024, 1024, "-fast -bc3");
    ASSERT_GT(bytes.size(), 128u);
    RefPtr<IImageLoader> loader = createImageLoaderDDS();
    RefPtr<IReadFile> file = memoryFile(bytes, "big.dds");
    STextureDesc desc = descOf(*loader, file.get());
    ASSERT_EQ(desc.PixelFormat, EPF_COMPRESSED_RGBA_S3TC_DXT5);
    // The header still says 1024. The loader has to find the stored level that matches the
    // requested size, here level 2 after 1024 and 512.
    desc.Width = desc.Height = 256;
    RefPtr<ITexture> t = texture(desc);
    // 256 down to 1 gives nine levels, the full chain below the two that are skipped.
    ASSERT_EQ(t->getMipCount(), 9u);
    ASSERT_TRUE(loader->loadData(file.get(), t.get(), desc));
    // The BC3 sizes of the two larger levels: 256 * 256 blocks of 16 bytes for 1024 x 1024, and
    // 128 * 128 blocks for 512 x 512.
    constexpr size_t kSkipped = 1048576 + 262144;
    // Header, skipped levels and texture account for the whole file, so the comparison below
    // covers it to its last byte.
    ASSERT_EQ(bytes.size(), 128 + kSkipped + t->getSize());
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(t->getClientData()), static_cast<uint8_t*>(t->getClientData()) + t->getSize()),
              slice(bytes, 128 + kSkipped, t->getSize()));

    // No level of that size, or a level-0 size the header contradicts.
    desc.Width = 300;
    EXPECT_FALSE(loader->loadData(file.get(), t.get(), desc));
    Bytes lying = bytes;
    // The field at 20 is the stored size of level 0, really 1048576 bytes. readHeader accepts the
    // changed value, and the contradiction is reported only when the data is loaded.
    putLe32(lying, 20, 1000);
    RefPtr<IReadFile> lyingFile = memoryFile(lying, "lying.dds");
    STextureDesc full = descOf(*loader, lyingFile.get());
    RefPtr<ITexture> fullTexture = texture(full);
    kztest::ScopedLogger log;
    EXPECT_FALSE(loader->loadData(lyingFile.get(), fullTexture.get(), full));
    EXPECT_TRUE(log->contains("loading lying.dds: level 0 size mismatch", 3));
}

TEST_F(TextureDataTest, TexturesWrittenAsDDSAndPVRReadBack) {
    // flagsAt is the byte offset in the written header at which a 32-bit little-endian word must
    // equal flags. For the cube map that is the word naming the faces, for the other rows the
    // general flags.
    struct Case {
        const char* name;
        bool dds;
        STextureDesc desc;
        uint32_t flagsAt, flags;
    } cases[] = {
        {"DDS RGBA", true, desc2D(64, 64, EPF_R8G8B8A8), 8, 0x100F},
        {"DDS DXT1 mip-mapped", true, desc2D(32, 16, EPF_COMPRESSED_RGBA_S3TC_DXT1, true), 8, 0xA1007},
        {"DDS cube map", true, desc2D(8, 8, EPF_R8G8B8A8, true), 112, 0xFE00},
        {"PVR PVRTC4 mip-mapped", false, desc2D(256, 256, EPF_COMPRESSED_RGBA_PVRTC_4BPP, true), 16, 0x830D},
        {"PVR L8", false, desc2D(16, 8, EPF_L8), 16, 0x0007},
    };
    // desc2D makes only flat, linear descriptions, so the cube type and the swizzled layout are
    // set by row index. Keep the indices in step when rows are added or moved.
    cases[2].desc.Type = ETT_CUBE_MAP;
    cases[3].desc.Layout = ETL_SWIZZLED;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefPtr<IImageWriter> writer = c.dds ? createImageWriterDDS() : createImageWriterPVR();
        RefPtr<IImageLoader> loader = c.dds ? createImageLoaderDDS() : createImageLoaderPVR();
        RefPtr<ITexture> t = texture(c.desc);
        {
            // A new texture has no client data until it is mapped. The writer has to notice this
            // before it writes the header, or a useless partial file would remain.
            VectorWriteFile out;
            EXPECT_FALSE(writer->writeTexture(&out, t.get())) << "no client data";
            EXPECT_TRUE(out.data.empty());
        }
        // Mapping gives the texture client data of Size bytes, all of which is then filled.
        ASSERT_TRUE(t->map(ETA_WRITE, 0, 0));
        t->unmap();
        // Fetched after the mapping, since there was no client data before it. The memory stays
        // with the texture after unmap.
        auto* data = static_cast<uint8_t*>(t->getClientData());
        // i * 7 alone repeats every 256 bytes; adding i / 251 shifts the pattern slowly, so
        // exchanged levels or faces give different bytes.
        for (uint32_t i = 0; i < t->getSize(); ++i) data[i] = uint8_t(i * 7 + i / 251);

        VectorWriteFile out;
        ASSERT_TRUE(writer->writeTexture(&out, t.get()));
        EXPECT_EQ(le32(out.data, c.flagsAt), c.flags);
        // Only the uncompressed flat texture has a row pitch and a plain pixel format to check: 64
        // pixels of 4 bytes give the 256 at offset 20.
        if (c.dds && !c.desc.HasMipmaps && c.desc.Type == ETT_2D) {
            EXPECT_EQ(le32(out.data, 80), 0x43u);
            EXPECT_EQ(le32(out.data, 88), 32u);
            EXPECT_EQ(le32(out.data, 20), 256u);
        }
        if (!c.dds && c.desc.HasMipmaps) {
            // PVR counts the levels after the first: 256 x 256 has nine levels, so 8 is stored.
            EXPECT_EQ(le32(out.data, 12), 8u);
        }

        RefPtr<IReadFile> file = memoryFile(out.data, c.dds ? "w.dds" : "w.pvr");
        STextureDesc desc = descOf(*loader, file.get());
        EXPECT_EQ(desc.Type, c.desc.Type);
        EXPECT_EQ(desc.PixelFormat, c.desc.PixelFormat);
        EXPECT_EQ(desc.Width, c.desc.Width);
        EXPECT_EQ(desc.Height, c.desc.Height);
        EXPECT_EQ(desc.HasMipmaps, c.desc.HasMipmaps);
        // The swizzled layout has to survive the round trip too, as it says how the pixels are
        // arranged; equal bytes alone would not show that it was lost.
        EXPECT_EQ(desc.Layout, c.desc.Layout);
        RefPtr<ITexture> back = texture(desc);
        ASSERT_TRUE(loader->loadData(file.get(), back.get(), desc));
        ASSERT_EQ(back->getSize(), t->getSize());
        // Compared level by level so that a failure names the face and level, which a single
        // comparison of the whole memory would not do.
        for (uint32_t face = 0; face < t->getFaceCount(); ++face)
            for (uint32_t level = 0; level < t->getMipCount(); ++level)
                EXPECT_EQ(clientBytes(back.get(), face, level), clientBytes(t.get(), face, level))
                    << "face " << face << " level " << level;
    }
}

// A texture may describe a full chain while its client data holds level 0 only. The writers must
// follow the data, or they would read past the end of the block.
TEST_F(TextureDataTest, LevelZeroOnlyDataIsWrittenAsOneLevel) {
    RefPtr<ITexture> t = texture(desc2D(16, 16, EPF_R8G8B8A8, true));
    ASSERT_EQ(t->getMipCount(), 5u);
    const uint32_t level0 = 16 * 16 * 4;
    // The block comes from the engine's allocator and is handed to the texture below, so the test
    // does not free it. It is read again later, while the texture is still alive.
    auto* data = static_cast<uint8_t*>(MemAllocTagged(level0, "test"));
    for (uint32_t i = 0; i < level0; ++i) data[i] = uint8_t(i);
    t->setClientData(data, true, true);
    // The precondition of this test: a chain of 1024 + 256 + 64 + 16 + 4 = 1364 bytes is
    // described, but only the first 1024 exist.
    ASSERT_TRUE(t->hasOnlyLevel0());
    for (bool dds : {true, false}) {
        SCOPED_TRACE(dds ? "DDS" : "PVR");
        VectorWriteFile out;
        ASSERT_TRUE((dds ? createImageWriterDDS() : createImageWriterPVR())->writeTexture(&out, t.get()));
        // The sizes of the two file headers; the pixels start directly after them.
        const size_t header = dds ? 128 : 52;
        ASSERT_EQ(out.data.size(), header + level0);
        EXPECT_EQ(slice(out.data, header, level0), Bytes(data, data + level0));
        // The header has to agree with the data: the flag that announces mip levels, 0x20000 in
        // DDS and 0x100 in PVR, must be clear, or a reader would expect levels that were not
        // written.
        if (dds)
            EXPECT_EQ(le32(out.data, 8) & 0x20000u, 0u);
        else
            EXPECT_EQ(le32(out.data, 16) & 0x100u, 0u);
    }
}

TEST_F(TextureDataTest, PVRAtASmallerLevelSkipsTheLargerOnes) {
    RefPtr<ITexture> t = texture(desc2D(64, 64, EPF_R8G8B8A8, true));
    // Mapping is done only for its side effect of creating the client data; the bytes are filled
    // in afterwards.
    ASSERT_TRUE(t->map(ETA_WRITE, 0, 0));
    t->unmap();
    // Mixing in the high byte of the index makes neighbouring 256-byte runs differ, so a level
    // read from a wrong offset does not match by accident.
    for (uint32_t i = 0; i < t->getSize(); ++i) static_cast<uint8_t*>(t->getClientData())[i] = uint8_t(i ^ (i >> 8));
    VectorWriteFile out;
    RefPtr<IImageWriter> writer = createImageWriterPVR();
    ASSERT_TRUE(writer->writeTexture(&out, t.get()));
    RefPtr<IImageLoader> loader = createImageLoaderPVR();
    RefPtr<IReadFile> file = memoryFile(out.data, "m.pvr");
    STextureDesc desc = descOf(*loader, file.get());
    // Asks for the third level of the 64 x 64 file; the loader has to step over 64 x 64 and 32 x
    // 32 first.
    desc.Width = desc.Height = 16;
    RefPtr<ITexture> small = texture(desc);
    ASSERT_TRUE(loader->loadData(file.get(), small.get(), desc));
    // Level 0 of the small texture is level 2 of the large one, so the index is shifted by two.
    // All five levels from 16 down to 1 must match, which shows that the smaller levels follow on
    // correctly.
    for (uint32_t level = 0; level < small->getMipCount(); ++level)
        EXPECT_EQ(clientBytes(small.get(), 0, level), clientBytes(t.get(), 0, level + 2)) << level;
}
