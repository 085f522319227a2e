// BMP, TGA, JPEG and PNG files written by ImageMagick, Pillow and cjpeg, decoded by the
// engine's loaders and compared with those tools' own decodes.
#include "quarra/video/IImageLoader.h"

#include "ImageTestKit.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace quarra;
using namespace quarra::video;
using namespace imgtest;

namespace {

// Odd sizes make rows end off a boundary: at 24 bits a row takes 23 * 3 = 69 bytes, which a BMP
// pads to 72, and at one bit it takes 23 bits, padded to 4 bytes. A loader that ignored row
// padding would shear the picture and fail the comparisons.
constexpr uint32_t W = 23, H = 17;

// One picture written by an outside tool and the format the loader must give it. An empty command
// selects the Pillow script; any other ends in a format prefix such as BMP3: that must touch the
// output path, so the path is appended without a space.
struct Fixture {
    const char* name;
    std::string command; // ImageMagick arguments after the source
    EPixelFormat format;
};

// Hands the loader the file's bytes from memory under a name of the caller's choice. The bytes
// stay alive in this function until loadImage has returned.
RefPtr<CImage> loadFile(IImageLoader& loader, const std::string& path, const char* name) {
    Bytes bytes = kztest::readFile(path);
    RefPtr<IReadFile> file = memoryFile(bytes, name);
    return loader.loadImage(file.get());
}

// The BMP file header and a 40-byte information header in front of palette and pixels.
Bytes bmpFile(int32_t width, int32_t height, uint16_t bpp, uint32_t compression,
              const Bytes& palette, const Bytes& pixels, uint32_t imageSize = 0) {
    // Sized whole at once: GCC's optimiser took appends to a 54-byte vector for writes past it.
    Bytes b(54 + palette.size() + pixels.size());
    b[0] = 'B';
    b[1] = 'M';
    // File size, then the offset of the pixels. Bit-field masks are passed in as the palette, so
    // the offset moves with them: 54 with neither, 54 + 12 = 66 with three masks.
    putLe32(b, 2, uint32_t(54 + palette.size() + pixels.size()));
    putLe32(b, 10, uint32_t(54 + palette.size()));
    putLe32(b, 14, 40);
    putLe32(b, 18, uint32_t(width));
    // The cast keeps the bit pattern, so a height of -1 is stored as 0xFFFFFFFF and reads back as
    // negative.
    putLe32(b, 22, uint32_t(height));
    putLe16(b, 26, 1);
    putLe16(b, 28, bpp);
    putLe32(b, 30, compression);
    // Zero by default, which an uncompressed BMP may hold; a test passes another value to claim
    // more data than the file has.
    putLe32(b, 34, imageSize);
    // Offset 54 is right behind the 40-byte header, the place for a palette as well as for
    // bit-field masks.
    std::copy(palette.begin(), palette.end(), b.begin() + 54);
    std::copy(pixels.begin(), pixels.end(), b.begin() + 54 + std::ptrdiff_t(palette.size()));
    return b;
}

// Lays the values out as little-endian 32-bit words whatever the host's byte order: 0x0000FF
// becomes FF 00 00 00, which as a palette entry is blue.
Bytes words(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

// The pixel bytes of a binary PPM.
Bytes ppmPixels(const Bytes& ppm, uint32_t& width, uint32_t& height) {
    int w = 0, h = 0, max = 0, used = 0;
    if (std::sscanf(reinterpret_cast<const char*>(ppm.data()), "P6 %d %d %d%n", &w, &h, &max, &used) != 3)
        return {};
    // Set once all three numbers have been read. A header that does not match leaves the caller's
    // values alone, so the zeros the JPEG test starts with fail its size check.
    width = uint32_t(w);
    height = uint32_t(h);
    // One whitespace byte separates the header from the pixels, hence the + 1. For "P6\n61
    // 37\n255\n" used is 12 and the pixels start at byte 13. Skipping more whitespace would be
    // wrong, as a pixel byte may have the value of a space or line break.
    return Bytes(ppm.begin() + used + 1, ppm.end());
}

} // namespace

// Each fixture is written to the same path, decoded by the loader and by ImageMagick, and compared
// byte by byte as RGBA. The checks on the file itself come before the decode, so that a tool which
// chose another layout fails the test instead of quietly testing something else.
TEST(BMPLoader, DecodesLikeImageMagick) {
    kztest::TempDir dir;
    const std::string source = dir.file("source.png");
    ASSERT_TRUE(writeSourcePNG(source, W, H, dir));
    // The names steer the checks below: a leading "1-bit" demands that depth in the file, and "V4"
    // or "V5" the long header. A renamed fixture can lose its check.
    const Fixture fixtures[] = {
        {"1-bit", "", EPF_R5G5B5A1},
        // ImageMagick's monochrome palette holds white first; two colours keep their own.
        {"1-bit white first", "-monochrome BMP3:", EPF_R5G5B5A1},
        {"1-bit negated", "-monochrome -negate BMP3:", EPF_R5G5B5A1},
        {"1-bit two colours", "-alpha off -colors 2 -type Palette -compress None BMP3:", EPF_R5G5B5A1},
        // ImageMagick's own defaults for palette images: the 108- and 124-byte headers, the
        // palette after them.
        {"1-bit V4 header", "-monochrome BMP:", EPF_R5G5B5A1},
        {"4-bit V5 header", "-alpha off -colors 12 -type Palette -compress None BMP:", EPF_R5G5B5A1},
        {"8-bit V5 header", "-alpha off -colors 200 -type Palette -compress None BMP:", EPF_R5G5B5A1},
        {"RLE8 V5 header", "-alpha off -colors 200 -type Palette -compress RLE BMP:", EPF_R5G5B5A1},
        {"4-bit", "-alpha off -colors 12 -type Palette -compress None BMP3:", EPF_R5G5B5A1},
        {"8-bit", "-alpha off -colors 200 -type Palette -compress None BMP3:", EPF_R5G5B5A1},
        {"RLE8", "-alpha off -colors 200 -type Palette -compress RLE BMP3:", EPF_R5G5B5A1},
        {"565", "-alpha off -define bmp:subtype=RGB565 BMP:", EPF_R5G6B5},
        {"555", "-alpha off -define bmp:subtype=RGB555 BMP:", EPF_R5G5B5A1},
        {"24-bit", "-alpha off BMP3:", EPF_R8G8B8},
        {"32-bit bit fields", "BMP:", EPF_B8G8R8A8},
        {"32-bit", "-define bmp3:alpha=true BMP3:", EPF_B8G8R8A8},
    };
    RefPtr<IImageLoader> loader = createImageLoaderBMP();
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.file("f.bmp");
        if (f.command.empty()) {
            // One bit: the loader's fixed palette is black, white, the order Pillow writes.
            kztest::writeFile(dir.file("one.py"), "import sys\nfrom PIL import Image\n"
                                                  "Image.open(sys.argv[1]).convert('1').save(sys.argv[2])\n");
            ASSERT_TRUE(tool(std::string(kztest::python3()) + " " + dir.file("one.py") + " " + source + " " + path));
        } else {
            ASSERT_TRUE(tool("/usr/bin/convert " + source + " " + f.command + path));
        }
        kztest::ScopedLogger log;
        const Bytes header = kztest::readFile(path);
        // Makes the reads at offsets 14 and 28 below valid: 14 bytes of file header and 40 of
        // information header are 54.
        ASSERT_GT(header.size(), 54u);
        // Comparing five characters covers every fixture whose name starts with "1-bit", including
        // the one with the V4 header. Byte 28 is the low byte of the bit count.
        if (std::strncmp(f.name, "1-bit", 5) == 0) {
            ASSERT_EQ(header[28], 1) << "the fixture must have one bit a pixel";
        }
        // The header's own size stands at offset 14. With the long headers the palette starts at
        // 14 + 108 = 122 or 14 + 124 = 138 instead of 54, so a loader that assumed 54 would read
        // header fields as colours.
        if (std::strstr(f.name, "V4") || std::strstr(f.name, "V5")) {
            ASSERT_EQ(le32(header, 14), std::strstr(f.name, "V4") ? 108u : 124u) << "the fixture must have the long header";
        }
        RefPtr<CImage> image = loadFile(*loader, path, "f.bmp");
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getPixelFormat(), f.format);
        // The size is asserted, not just expected, because the reference below is built for W by H
        // and a comparison at another size would say nothing.
        ASSERT_EQ(image->getWidth(), W);
        ASSERT_EQ(image->getHeight(), H);
        const Bytes ours = toRGBA(*image);
        // A 5-bit channel cannot hold the 8-bit values of the reference, so the reference goes
        // through reduceTo with the expected format before the bytes are compared.
        const Bytes theirs = reduceTo(magickRGBA(path, dir), f.format, W, H);
        EXPECT_EQ(ours, theirs) << firstDifference(ours, theirs);
    }
}

// Files built byte by byte, so that the expected pixels follow from the layout alone and not from
// another program's decode.
TEST(BMPLoader, HandMadeLayouts) {
    RefPtr<IImageLoader> loader = createImageLoaderBMP();
    kztest::ScopedLogger log;
    {
        // 3 x 2 at 24 bits: rows of 9 bytes padded to 12, bottom row first.
        Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
        RefPtr<IReadFile> file = memoryFile(bmpFile(3, 2, 24, 0, {}, pixels), "rows.bmp");
        RefPtr<CImage> image = loader->loadImage(file.get());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getPixelFormat(), EPF_R8G8B8);
        // Pixels are stored blue, green, red. The second stored row starts 11, 12, 13 and is the
        // top of the picture, so pixel (0, 0) is (13, 12, 11); the first stored row ends 7, 8, 9,
        // which gives (9, 8, 7) at the bottom right.
        EXPECT_EQ(image->getPixel(0, 0), color(13, 12, 11, 255)); // the file's last row
        EXPECT_EQ(image->getPixel(2, 1), color(9, 8, 7, 255));
    }
    {
        // 16 bits without bit fields: A1R5G5B5 in the file, every alpha bit set.
        Bytes pixels = {0x1F, 0x00, 0xE0, 0x03}; // blue, green; 2 x 1, 4-byte row
        RefPtr<IReadFile> file = memoryFile(bmpFile(2, 1, 16, 0, {}, pixels), "555.bmp");
        RefPtr<CImage> image = loader->loadImage(file.get());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getPixelFormat(), EPF_R5G5B5A1);
        // Two pixels of two bytes each, with no padding. The copy below relies on these four
        // bytes.
        EXPECT_EQ(image->getDataSize(), 4u);
        uint16_t v[2];
        std::memcpy(v, image->getData(), 4);
        // The file's alpha is on top and the engine's at the bottom, so the colour bits move up by
        // one and bit 0 is set: 0x001F becomes 0x003E, then 0x003F; 0x03E0 becomes 0x07C0, then
        // 0x07C1.
        EXPECT_EQ(v[0], 0x003F); // blue, alpha
        EXPECT_EQ(v[1], 0x07C1); // green, alpha
    }
    // Shared by the next two cases, so that the presence of the fourth mask is what makes their
    // alpha differ. Each pixel is blue, green, red and a spare byte.
    const Bytes pixels32 = {10, 20, 30, 0x40, 50, 60, 70, 0x80};
    {
        // Bit fields with a fourth mask of 0: the alpha byte is forced opaque.
        Bytes masks = words({0x00FF0000, 0x0000FF00, 0x000000FF, 0});
        // Four masks take 16 bytes, so the pixels start at 54 + 16 = 70. The spare bytes 0x40 and
        // 0x80 must not show up as alpha.
        RefPtr<IReadFile> file = memoryFile(bmpFile(2, 1, 32, 3, masks, pixels32), "m4.bmp");
        RefPtr<CImage> image = loader->loadImage(file.get());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getPixelFormat(), EPF_B8G8R8A8);
        EXPECT_EQ(image->getPixel(0, 0), color(30, 20, 10, 255));
        EXPECT_EQ(image->getPixel(1, 0), color(70, 60, 50, 255));
    }
    {
        // Only three masks: the spare byte is the alpha.
        Bytes masks = words({0x00FF0000, 0x0000FF00, 0x000000FF});
        // The information header is the same as in the case above; the pixel offset, 66 instead of
        // 70, shows that there is no fourth mask. A loader that read four regardless would take
        // the first pixel for the alpha mask.
        RefPtr<IReadFile> file = memoryFile(bmpFile(2, 1, 32, 3, masks, pixels32), "m3.bmp");
        RefPtr<CImage> image = loader->loadImage(file.get());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getPixel(0, 0), color(30, 20, 10, 0x40));
        EXPECT_EQ(image->getPixel(1, 0), color(70, 60, 50, 0x80));
    }
    {
        // RLE4: a run of 3 alternating indexes 1 and 2, an absolute run of 3, 0, 0, end of
        // line, end of bitmap.
        Bytes palette = words({0x000000, 0x0000FF, 0x00FF00, 0xFF0000});
        Bytes rle = {3, 0x12, 0, 3, 0x30, 0x00, 0, 0, 0, 1};
        // The byte 0x12 repeated over three pixels gives 1, 2, 1. The absolute run takes the half
        // bytes 3, 0, 0 from 0x30 0x00 and drops the last one, and two bytes need no further
        // padding. Together they fill the six pixels.
        RefPtr<IReadFile> file = memoryFile(bmpFile(6, 1, 4, 2, palette, rle), "r4.bmp");
        RefPtr<CImage> image = loader->loadImage(file.get());
        ASSERT_TRUE(image);
        const color red(255, 0, 0, 255), green(0, 255, 0, 255), blue(0, 0, 255, 255),
            black(0, 0, 0, 255);
        // Palette words are blue, green, red: entry 1 is blue, 3 red.
        const color expected[6] = {blue, green, blue, red, black, black};
        const Bytes rgba = toRGBA(*image);
        // Packs each pixel with red in the lowest byte and alpha in the highest. Alpha is made
        // unsigned before its shift, since 255 << 24 does not fit a signed 32-bit int.
        for (uint32_t x = 0; x < 6; ++x)
            EXPECT_EQ(color::fromWord(rgba[x * 4] | rgba[x * 4 + 1] << 8 | rgba[x * 4 + 2] << 16 |
                                      uint32_t(rgba[x * 4 + 3]) << 24),
                      expected[x])
                << x;
    }
}

TEST(BMPLoader, RefusesWhatItCannotReadWithAMessage) {
    RefPtr<IImageLoader> loader = createImageLoaderBMP();
    const Bytes palette = words({0x000000, 0xFFFFFF});
    const Bytes indexes = {0, 1, 2, 0}; // index 2 is beyond the two entries
    // A damaged file and a piece of the message it must cause. The huge file would need rows of
    // 180000 bytes times 60000, 10.8 billion bytes, more than 32 bits can count. Its data is too
    // short as well, so the expected text also demands that the size is what gets reported.
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"compression 4", bmpFile(2, 1, 24, 4, {}, Bytes(8)), "Compression mode not supported."},
        {"negative height", bmpFile(2, -1, 24, 0, {}, Bytes(8)), "negative height"},
        {"palette index", bmpFile(4, 1, 8, 0, palette, indexes), "palette index"},
        {"data size", bmpFile(2, 1, 24, 0, {}, Bytes(8), 4000), "exceeds"},
        {"short rows", bmpFile(2, 3, 24, 0, {}, Bytes(8)), "too short"},
        {"bit-field masks", bmpFile(2, 1, 16, 3, words({1, 2, 4}), Bytes(4)), "BMP format not supported"},
        {"depth", bmpFile(2, 1, 2, 0, {}, Bytes(4)), "depth 2"},
        {"huge", bmpFile(60000, 60000, 24, 0, {}, Bytes(8)), "too large"},
        {"header size", [] {
             // Starts from a file with complete pixel data, a row of 6 bytes padded to 8, and
             // changes the header size alone, so the refusal can have no other cause.
             Bytes b = bmpFile(2, 1, 24, 0, {}, Bytes(8));
             putLe32(b, 14, 20);
             return b;
         }(),
         "BMP header of 20 bytes not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A logger for each case, so that a message from an earlier case cannot satisfy this one.
        kztest::ScopedLogger log;
        RefPtr<IReadFile> file = memoryFile(c.file, "bad.bmp");
        EXPECT_FALSE(loader->loadImage(file.get()));
        EXPECT_TRUE(log->contains(c.message, 3));
    }
    // An OS/2 bitmap as ImageMagick writes it is refused for what it is.
    {
        kztest::TempDir dir;
        const std::string source = dir.file("source.png");
        ASSERT_TRUE(writeSourcePNG(source, W, H, dir));
        ASSERT_TRUE(tool("/usr/bin/convert " + source + " -alpha off BMP2:" + dir.file("os2.bmp")));
        // Confirms that ImageMagick wrote the 12-byte header, without which the message expected
        // below would not apply.
        ASSERT_EQ(le32(kztest::readFile(dir.file("os2.bmp")), 14), 12u);
        kztest::ScopedLogger log;
        EXPECT_FALSE(loadFile(*loader, dir.file("os2.bmp"), "os2.bmp"));
        EXPECT_TRUE(log->contains("OS/2 BMP (12-byte header) not supported", 3));
        // The short header ends at byte 14 + 12 = 26, but the compression field of the longer one
        // is at byte 30. A complaint about compression would mean that palette or pixel bytes had
        // been read as header fields.
        EXPECT_FALSE(log->contains("Compression mode"));
    }
    // Not a bitmap at all: no image and no message.
    kztest::ScopedLogger log;
    // Eighty bytes are more than the 54 of the headers, so it is the missing "BM" and not the
    // length that makes the loader decline.
    RefPtr<IReadFile> other = memoryFile(Bytes(80, 'x'), "x.bmp");
    EXPECT_FALSE(loader->loadImage(other.get()));
    EXPECT_TRUE(log->lines().empty());
}

TEST(BMPLoader, RecognisesNamesAndContent) {
    RefPtr<IImageLoader> loader = createImageLoaderBMP();
    EXPECT_TRUE(loader->isALoadableFileExtension("a/b.bmp"));
    EXPECT_TRUE(loader->isALoadableFileExtension("B.BMP"));
    // Extensions match in all lower or all upper case; mixed case is refused, and this line holds
    // the loader to that.
    EXPECT_FALSE(loader->isALoadableFileExtension("b.Bmp"));
    // Two letters are enough to be recognised, with no further header. The single byte in the
    // other file checks that a file shorter than the signature is answered with false.
    RefPtr<IReadFile> yes = memoryFile({'B', 'M', 0}, "a");
    RefPtr<IReadFile> no = memoryFile({'B'}, "b");
    EXPECT_TRUE(loader->isALoadableFileFormat(yes.get()));
    EXPECT_FALSE(loader->isALoadableFileFormat(no.get()));
    // The fuzz tests tie this answer to readHeader, which must fail for a loader that returns
    // false here.
    EXPECT_FALSE(loader->loadsTexturesDirectly());
}

TEST(TGALoader, DecodesLikePillow) {
    kztest::TempDir dir;
    const std::string source = dir.file("source.png");
    ASSERT_TRUE(writeSourcePNG(source, W, H, dir));
    // One way of saving the source with Pillow, the engine format it must load as, and the image
    // type the file must carry: 2 for true colour, 3 for grey, 10 for run-length true colour.
    struct Case {
        const char* name;
        const char* save; // Pillow conversion and save arguments
        EPixelFormat format;
        uint8_t type;
    } cases[] = {
        {"24-bit bottom-up", "im.convert('RGB').save(out)", EPF_R8G8B8, 2},
        {"24-bit top-down", "im.convert('RGB').save(out, orientation=1)", EPF_R8G8B8, 2},
        {"32-bit bottom-up", "im.save(out)", EPF_B8G8R8A8, 2},
        {"32-bit run-length", "im.save(out, compression='tga_rle')", EPF_B8G8R8A8, 10},
        {"24-bit run-length top-down", "im.convert('RGB').save(out, compression='tga_rle', orientation=1)", EPF_R8G8B8, 10},
        {"grey", "im.convert('L').save(out)", EPF_L8, 3},
        {"grey and alpha", "im.convert('LA').save(out)", EPF_L8A8, 3},
    };
    RefPtr<IImageLoader> loader = createImageLoaderTGA();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("f.tga");
        kztest::writeFile(dir.file("save.py"), std::string("import sys\nfrom PIL import Image\n"
                                                           "im = Image.open(sys.argv[1])\nout = sys.argv[2]\n") +
                                                   c.save + "\n");
        ASSERT_TRUE(tool(std::string(kztest::python3()) + " " + dir.file("save.py") + " " + source + " " + path));
        const Bytes bytes = kztest::readFile(path);
        // Shows that Pillow honoured the compression argument; otherwise a run-length case could
        // pass on plain data.
        ASSERT_EQ(bytes[2], c.type);
        RefPtr<IReadFile> file = memoryFile(bytes, "f.tga");
        EXPECT_TRUE(loader->isALoadableFileFormat(file.get()));
        kztest::ScopedLogger log;
        RefPtr<CImage> image = loader->loadImage(file.get());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getPixelFormat(), c.format);
        const Bytes ours = toRGBA(*image);
        const Bytes theirs = reduceTo(pillowRGBA(path, dir), c.format, W, H);
        EXPECT_EQ(ours, theirs) << firstDifference(ours, theirs);
    }
}

// 16-bit colour files as ImageMagick writes them: without alpha bits in the descriptor the
// picture is opaque whatever bit 15 holds; with one alpha bit, bit 15 is the alpha. Colours are
// compared with Pillow's decode. (ImageMagick stores the top row first although the descriptor
// says bottom-up, and reads its files back the same way, so its alpha is compared with its rows
// reversed; Pillow reads no 16-bit alpha.)
TEST(TGALoader, SixteenBitFilesHonourTheDeclaredAlphaBits) {
    kztest::TempDir dir;
    const std::string source = dir.file("source.png");
    ASSERT_TRUE(writeSourcePNG(source, W, H, dir));
    // The low four bits of descriptor byte 17 must equal alphaBits, and the same number selects
    // the expected alpha in the pixel loop.
    struct Case {
        const char* name;
        const char* command;
        uint8_t alphaBits;
    } cases[] = {
        {"no alpha bits", "-alpha off -type TrueColor -depth 5", 0},
        {"one alpha bit", "-channel A -threshold 50% +channel -type TrueColorAlpha -depth 5", 1},
    };
    RefPtr<IImageLoader> loader = createImageLoaderTGA();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("f.tga");
        ASSERT_TRUE(tool("/usr/bin/convert " + source + " " + c.command + " " + path));
        const Bytes bytes = kztest::readFile(path);
        // Uncompressed true colour at 16 bits with the declared alpha bits. ImageMagick decides
        // these from the picture and its options, so they are checked before the loader's result
        // is judged.
        ASSERT_EQ(bytes[2], 2);
        ASSERT_EQ(bytes[16], 16);
        ASSERT_EQ(bytes[17] & 0x0F, c.alphaBits);
        RefPtr<IReadFile> file = memoryFile(bytes, "f.tga");
        RefPtr<CImage> image = loader->loadImage(file.get());
        ASSERT_TRUE(image);
        const Bytes ours = toRGBA(*image);
        // The cases name no format, so the reference is reduced to whichever one the loader chose.
        const Bytes pillow = reduceTo(pillowRGBA(path, dir), image->getPixelFormat(), W, H);
        const Bytes magick = magickRGBA(path, dir);
        // The loop below indexes all three buffers with the same offsets, so a shorter one would
        // be read past its end.
        ASSERT_EQ(ours.size(), size_t(W) * H * 4);
        ASSERT_EQ(pillow.size(), ours.size());
        ASSERT_EQ(magick.size(), ours.size());
        // Mismatches are counted and checked once, which gives one failure line each for colour
        // and alpha instead of up to 23 * 17 = 391.
        size_t colours = 0, alphas = 0;
        for (uint32_t y = 0; y < H; ++y) {
            for (uint32_t x = 0; x < W; ++x) {
                const size_t at = (size_t(y) * W + x) * 4;
                // The same column in the row counted from the bottom: for y = 0 and x = 0 this is
                // row 16, byte 16 * 23 * 4 = 1472.
                const size_t mirrored = (size_t(H - 1 - y) * W + x) * 4;
                // Three bytes, so alpha stays out of the comparison with Pillow.
                colours += std::memcmp(&ours[at], &pillow[at], 3) != 0;
                // Without declared alpha bits every pixel must be opaque, even where bit 15 is
                // clear.
                alphas += ours[at + 3] != (c.alphaBits ? magick[mirrored + 3] : 255);
            }
        }
        EXPECT_EQ(colours, 0u);
        EXPECT_EQ(alphas, 0u);
    }
}

TEST(TGALoader, RefusesTypesDepthsAndShortData) {
    kztest::TempDir dir;
    const std::string source = dir.file("source.png");
    ASSERT_TRUE(writeSourcePNG(source, W, H, dir));
    const std::string mapped = dir.file("mapped.tga"), rle = dir.file("rle.tga");
    // One script writes both inputs: a colour-mapped file, which is refused as it stands, and a
    // run-length file from which the other damaged files are cut or altered.
    kztest::writeFile(dir.file("save.py"),
                      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                      "im.convert('P').save(sys.argv[2])\n"
                      "im.save(sys.argv[3], compression='tga_rle')\n");
    ASSERT_TRUE(tool(std::string(kztest::python3()) + " " + dir.file("save.py") + " " + source + " " +
                     mapped + " " + rle));
    RefPtr<IImageLoader> loader = createImageLoaderTGA();
    Bytes colourMapped = kztest::readFile(mapped);
    ASSERT_EQ(colourMapped[2], 1);
    Bytes fifteen = kztest::readFile(rle);
    // Changes the depth byte and nothing else, so the file type is still one the loader accepts.
    fifteen[16] = 15;
    Bytes runLength = kztest::readFile(rle);
    // The run-length file keeps its 18-byte header and the first 300 bytes of packets, for a
    // picture of 23 * 17 * 4 = 1564 bytes. Data that stops within packets has its own message;
    // plain data and a header cut at 10 of 18 bytes both give a read error.
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"type 1", colourMapped, "Unsupported TGA file type"},
        {"15 bits", fifteen, "Unsupported TGA format"},
        {"run-length data ends", Bytes(runLength.begin(), runLength.begin() + 18 + 300), "ends early"},
        {"plain data ends", [&] {
             // An uncompressed 4 x 4 picture at 32 bits needs 64 bytes of pixels, and 10 follow
             // the header.
             Bytes b(18 + 10, 0);
             b[2] = 2;
             b[12] = 4;
             b[14] = 4;
             b[16] = 32;
             return b;
         }(), "read error"},
        {"header", Bytes(runLength.begin(), runLength.begin() + 10), "read error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kztest::ScopedLogger log;
        RefPtr<IReadFile> file = memoryFile(c.file, "bad.tga");
        EXPECT_FALSE(loader->loadImage(file.get()));
        EXPECT_TRUE(log->contains(c.message, 3));
    }
}

TEST(JPEGLoader, DecodesLikeDjpegWithoutSmoothing) {
    kztest::TempDir dir;
    const std::string source = dir.file("source.png"), ppm = dir.file("source.ppm");
    // Neither side is a multiple of 8 or 16: 61 = 7 * 8 + 5 and 37 = 4 * 8 + 5. The blocks at the
    // right and bottom edges are therefore partly outside the picture and must be cropped.
    ASSERT_TRUE(writeSourcePNG(source, 61, 37, dir, false));
    ASSERT_TRUE(tool("/usr/bin/convert " + source + " -alpha off " + ppm));
    RefPtr<IImageLoader> loader = createImageLoaderJPG();
    // These cover plain, subsampled, grey, progressive and restart-marker files. The grey one must
    // also load as R8G8B8, which is why djpeg is told to write RGB for all of them.
    const char* options[] = {"-quality 90", "-quality 40 -sample 2x2", "-grayscale", "-progressive -quality 70",
                             "-optimize -restart 1"};
    for (const char* o : options) {
        SCOPED_TRACE(o);
        const std::string jpg = dir.file("f.jpg"), out = dir.file("d.ppm");
        ASSERT_TRUE(tool(std::string("/usr/bin/cjpeg ") + o + " -outfile " + jpg + " " + ppm));
        // Without -nosmooth djpeg interpolates subsampled colour, and its pixels would differ from
        // a decoder that repeats the samples. The comparison below is exact and allows no such
        // difference.
        ASSERT_TRUE(tool("/usr/bin/djpeg -nosmooth -rgb -ppm -outfile " + out + " " + jpg));
        uint32_t w = 0, h = 0;
        const Bytes expected = ppmPixels(kztest::readFile(out), w, h);
        const Bytes bytes = kztest::readFile(jpg);
        RefPtr<IReadFile> file = memoryFile(bytes, "f.jpg");
        EXPECT_TRUE(loader->isALoadableFileFormat(file.get()));
        RefPtr<CImage> image = loader->loadImage(file.get());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getPixelFormat(), EPF_R8G8B8);
        ASSERT_EQ(image->getWidth(), w);
        ASSERT_EQ(image->getHeight(), h);
        // The whole buffer is compared, so its size must be 61 * 37 * 3 = 6771 bytes; rows padded
        // to 4 bytes would fail.
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(image->getData()),
                        static_cast<uint8_t*>(image->getData()) + image->getDataSize()),
                  expected);
    }
}

TEST(JPEGLoader, ExifFilesArePickedByNameAndTruncatedFilesEndAtTheirBytes) {
    kztest::TempDir dir;
    const std::string source = dir.file("source.png"), jpg = dir.file("f.jpg");
    ASSERT_TRUE(writeSourcePNG(source, 40, 30, dir, false));
    ASSERT_TRUE(tool("/usr/bin/convert " + source + " -alpha off ppm:- | /usr/bin/cjpeg -outfile " + jpg));
    Bytes bytes = kztest::readFile(jpg);
    // The tag follows the start marker, the segment marker and the segment length, two bytes each.
    // The overwrite below depends on its being at byte 6.
    ASSERT_EQ(std::memcmp(&bytes[6], "JFIF", 4), 0);
    RefPtr<IImageLoader> loader = createImageLoaderJPG();
    Bytes exif = bytes;
    // Four letters replace four, so segment lengths and picture data stay valid and the file still
    // decodes.
    std::memcpy(&exif[6], "Exif", 4);
    RefPtr<IReadFile> exifFile = memoryFile(exif, "photo.jpg");
    // The content check knows the JFIF tag alone, so a photo with an Exif tag has to be found by
    // its extension; loadImage does not repeat that check and decodes it.
    EXPECT_FALSE(loader->isALoadableFileFormat(exifFile.get()));
    EXPECT_TRUE(loader->isALoadableFileExtension(exifFile->getFileName()));
    EXPECT_TRUE(loader->loadImage(exifFile.get()));

    // The cuts run from inside the second marker to just before the two-byte end marker. The last
    // one has all the picture data and must still fail, so a missing end is not made up for.
    for (size_t cut : {size_t(3), size_t(20), size_t(200), bytes.size() / 2, bytes.size() - 2}) {
        SCOPED_TRACE(cut);
        kztest::ScopedLogger log;
        RefPtr<IReadFile> file = memoryFile(Bytes(bytes.begin(), bytes.begin() + cut), "cut.jpg");
        EXPECT_FALSE(loader->loadImage(file.get()));
        EXPECT_TRUE(log->contains("loading cut.jpg: ", 3));
    }
}

TEST(PNGLoader, DecodesLikePillow) {
    kztest::TempDir dir;
    const std::string source = dir.file("source.png");
    ASSERT_TRUE(writeSourcePNG(source, W, H, dir));
    // Whatever the file's depth and colour type, the result has 8 bits a channel: grey and palette
    // become RGB, and an alpha channel or transparency entry makes it RGBA.
    struct Case {
        const char* name;
        // The prefix "pil:" or "im:" selects the tool and is cut off before use. In the
        // transparent palette, range(0, 240, 6) gives 40 alpha values, one for each of the 40
        // colours.
        std::string save; // Pillow or ImageMagick command writing out.png
        EPixelFormat format;
        int depth, colourType;
    } cases[] = {
        {"RGBA", "pil:im.save(out)", EPF_R8G8B8A8, 8, 6},
        {"RGB", "pil:im.convert('RGB').save(out)", EPF_R8G8B8, 8, 2},
        {"palette with transparency", "pil:im.convert('RGB').quantize(40).save(out, transparency=bytes(range(0, 240, 6)))",
         EPF_R8G8B8A8, 8, 3},
        {"palette 4-bit", "pil:im.convert('RGB').quantize(16).save(out, bits=4)", EPF_R8G8B8, 4, 3},
        {"grey 2-bit", "im:-alpha off -colorspace Gray -depth 2", EPF_R8G8B8, 2, 0},
        {"grey with alpha", "pil:im.convert('LA').save(out)", EPF_R8G8B8A8, 8, 4},
        {"RGB 16-bit", "im:-alpha off -depth 16 PNG48:", EPF_R8G8B8, 16, 2},
        {"RGBA 16-bit interlaced", "im:-depth 16 -interlace PNG PNG64:", EPF_R8G8B8A8, 16, 6},
        {"grey 16-bit", "im:-alpha off -colorspace Gray -depth 16", EPF_R8G8B8, 16, 0},
        {"grey with tRNS", "pil:im.convert('L').save(out, transparency=40)", EPF_R8G8B8A8, 8, 0},
    };
    RefPtr<IImageLoader> loader = createImageLoaderPNG();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("out.png");
        // Removes the picture of the case before, so that a tool which wrote nothing cannot have
        // the old file tested in its place. On the first pass there is nothing to remove, and the
        // result is ignored.
        std::remove(path.c_str());
        if (c.save.rfind("pil:", 0) == 0) {
            kztest::writeFile(dir.file("save.py"), "import sys\nfrom PIL import Image\n"
                                                   "im = Image.open(sys.argv[1])\nout = sys.argv[2]\n" +
                                                       c.save.substr(4) + "\n");
            ASSERT_TRUE(tool(std::string(kztest::python3()) + " " + dir.file("save.py") + " " + source + " " + path));
        } else {
            const std::string args = c.save.substr(3);
            // A format prefix such as PNG48: must touch the path, while other arguments need a
            // space before it.
            const bool prefixed = args.back() == ':';
            ASSERT_TRUE(tool("/usr/bin/convert " + source + " " + args + (prefixed ? "" : " ") + path));
        }
        const Bytes bytes = kztest::readFile(path);
        // The signature takes 8 bytes, the chunk's length and type 8, width and height 8, so bit
        // depth is byte 24 and colour type byte 25.
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(bytes[24], c.depth);
        EXPECT_EQ(bytes[25], c.colourType);
        RefPtr<IReadFile> file = memoryFile(bytes, "out.png");
        EXPECT_TRUE(loader->isALoadableFileFormat(file.get()));
        kztest::ScopedLogger log;
        RefPtr<CImage> image = loader->loadImage(file.get());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getPixelFormat(), c.format);
        const Bytes ours = toRGBA(*image);
        const Bytes theirs = reduceTo(pillowRGBA(path, dir), c.format, W, H);
        EXPECT_EQ(ours, theirs) << firstDifference(ours, theirs);
    }
}

TEST(PNGLoader, RefusesShortAndForeignFiles) {
    kztest::TempDir dir;
    const std::string source = dir.file("source.png");
    ASSERT_TRUE(writeSourcePNG(source, W, H, dir));
    const Bytes png = kztest::readFile(source);
    RefPtr<IImageLoader> loader = createImageLoaderPNG();
    EXPECT_TRUE(loader->isALoadableFileExtension("x.png"));
    EXPECT_FALSE(loader->isALoadableFileExtension("x.png.txt"));
    // Each file fails at a later stage: 5 bytes cannot hold the 8-byte signature, 20 bytes hold a
    // wrong one, and half of a real file passes the signature and fails during decoding. The first
    // two texts include the line break that ends the logged message.
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"short", Bytes(png.begin(), png.begin() + 5), "LOAD PNG: can't read file\n"},
        {"foreign", Bytes(20, 'q'), "LOAD PNG: not really a png\n"},
        {"truncated", Bytes(png.begin(), png.begin() + png.size() / 2), "PNG FATAL ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kztest::ScopedLogger log;
        RefPtr<IReadFile> file = memoryFile(c.file, "bad.png");
        EXPECT_FALSE(loader->loadImage(file.get()));
        EXPECT_TRUE(log->contains(c.message, 3));
    }
}
