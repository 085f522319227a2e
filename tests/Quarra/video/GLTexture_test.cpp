// GL textures on a real headless GLES context: upload of every format Mesa takes (read back with
// texelFetch), faces, levels and unpack alignment, the unit cache, sampler flushes, upload
// failures, generated mip maps, mapping, and binds from threads with a shared context or none.
// GL calls are counted through the GL function table.
#include "quarra/video/CGLTexture.h"

#include "quarra/io/IReadFile.h"
#include "quarra/video/CImage.h"
#include "quarra/video/CTextureManager.h"

#include "GLTextureTestKit.h"
#include "GLRigTest.h"
#include "RecordingLogger.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

using namespace quarra;
using namespace quarra::video;
using gltest::GLCall;
using gltex::GLTextureRig;

namespace {

// Fixture for the tests below, which reach the driver, texture maker and frame queue through rig,
// and the GL calls made so far through recorder and names(). Tests call recorder->clear() just
// before the step they measure, so that the set-up calls don't enter the counts.
class GLTextures : public gltest::RecordedRigTest<GLTextureRig> {};

// A pattern of distinct RGBA colours, row after row.
std::vector<uint8_t> pattern(uint32_t width, uint32_t height, uint8_t alpha = 0) {
    // The width is widened before multiplying, so the byte count is worked out in size_t.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (uint32_t i = 0; i < width * height; ++i) {
        // Each channel steps by its own odd factor and wraps modulo 256, so swapped channels or
        // shifted texels show up. Texel 0 is (17, 200, 5, 255) and texel 1 is (46, 187, 58, 248).
        rgba[i * 4 + 0] = uint8_t(17 + i * 29);
        rgba[i * 4 + 1] = uint8_t(200 - i * 13);
        rgba[i * 4 + 2] = uint8_t(i * 53 + 5);
        // An alpha argument of 0 selects the varying alpha, so a constant alpha of 0 can't be
        // asked for. Callers pass 255 when the result is compared with something that has no alpha
        // of its own.
        rgba[i * 4 + 3] = alpha ? alpha : uint8_t(255 - i * 7);
    }
    return rgba;
}

// Packs RGBA bytes into the given format with the engine's own converter, giving data ready for
// rig->make.
std::vector<uint8_t> toFormat(const std::vector<uint8_t>& rgba, EPixelFormat format, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out(computeImageSize(format, w, h, 1));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns a vector. A failed conversion is recorded and the caller carries on.
    EXPECT_EQ(convertPixels(EPF_R8G8B8A8, rgba.data(), 0, format, out.data(), 0, w, h, 0), 1);
    return out;
}

// Encodes a float as a 16-bit half: 5 exponent bits biased by 15 over 10 fraction bits. For 1.0,
// frexp gives 0.5 and exponent 1, so the fraction is 0, the exponent field is 15 and the result is
// 0x3C00. The smallest nonzero input used here, 1/255, gives exponent field 7 and fraction 4, well
// clear of the subnormal range.
uint16_t toHalf(float v) {
    // Values in [0, 1]: normal halves or zero.
    if (v <= 0.0f) return 0;
    int exponent = 0;
    const float mantissa = std::frexp(v, &exponent); // v = mantissa * 2^exponent, mantissa in [0.5, 1)
    // Moves the mantissa from [0.5, 1) to a fraction in [0, 1) without its implicit leading one,
    // then rounds it to 10 bits. The rounding can yield 1024, one more than the field holds.
    const uint32_t bits = uint32_t(std::lround((mantissa * 2.0f - 1.0f) * 1024.0f));
    // Added rather than or-ed, so that a fraction rounded up to 1024 carries into the exponent and
    // gives the next power of two.
    return uint16_t((uint32_t(exponent - 1 + 15) << 10) + bits);
}

} // namespace

// --- uploads -------------------------------------------------------------------------------------

TEST_F(GLTextures, EachFormatOfMesasTableUploadsAndReadsBack) {
    constexpr uint32_t w = 8, h = 4;
    const std::vector<uint8_t> rgba = pattern(w, h);
    // The tolerance is the largest difference allowed in one byte. A five-bit channel has steps of
    // about 8.2 and a four-bit one steps of 17, so 4 and 9 are roughly half a step; formats with
    // eight bits per channel must match exactly.
    struct Case {
        EPixelFormat format;
        int tolerance;
    };
    // Fixed-point formats: the texels GL returns are the pattern at the format's precision.
    const Case cases[] = {{EPF_R8G8B8A8, 0}, {EPF_R8G8B8, 0},   {EPF_B8G8R8A8, 0}, {EPF_R5G6B5, 4},
                          {EPF_R4G4B4A4, 9}, {EPF_R5G5B5A1, 4}, {EPF_L8, 0},       {EPF_A8, 0},
                          {EPF_L8A8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(getPixelFormatDisplayName(c.format));
        // The source data are packed before the texture is made, so they are laid out for c.format
        // and for no substitute the driver might choose.
        const std::vector<uint8_t> data = toFormat(rgba, c.format, w, h);
        RefPtr<CGLTexture> texture = rig->make("t", GLTextureRig::desc2D(c.format, w, h), data);
        ASSERT_TRUE(texture);
        // A substituted format would make the bytes below mean something else, so the case stops
        // here rather than comparing texels that can't match.
        ASSERT_EQ(texture->getPixelFormat(), c.format) << "supported as it is";
        EXPECT_TRUE(texture->bind(0, 0));
        // What the format keeps of the pattern, as GL expands it: grey formats repeat the grey
        // (the engine's grey is the pattern's red) and alpha-only formats read black.
        std::vector<uint8_t> expected(rgba.size());
        // The expected texels come from the packed data, not from the original pattern. Precision
        // lost while packing therefore isn't counted against the upload.
        ASSERT_EQ(convertPixels(c.format, data.data(), 0, EPF_R8G8B8A8, expected.data(), 0, w, h, 0), 1);
        // GL samples an alpha-only texture as (0, 0, 0, A), so the colour bytes are cleared
        // whatever the converter put there.
        if (c.format == EPF_A8)
            for (size_t i = 0; i < expected.size(); i += 4) expected[i] = expected[i + 1] = expected[i + 2] = 0;
        const std::vector<uint8_t> texels = gltex::fetchTexels(texture->getGLName(), GL_TEXTURE_2D, 0, w, h);
        EXPECT_LE(gltex::maxDifference(texels, expected), c.tolerance);
    }
}

// Compressed blocks are checked against colours worked out by hand or by the engine's decoder, and
// float texels against the bytes they were made from. The compressed cases come first because the
// float part may skip the rest of the test.
TEST_F(GLTextures, CompressedAndFloatFormatsUploadAndReadBack) {
    // DXT1: red and blue end points, indices 0 to 3 along each row: red, blue, 2/3 and 1/3.
    const uint8_t dxt1Block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    // DXT5: the same colours, alpha 255 for index 0 and 0 for index 1, alternating per texel.
    const uint8_t dxt5Block[16] = {0xFF, 0x00, 0x08, 0x82, 0x20, 0x08, 0x82, 0x20,
                                   0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    // Indexed by column, since each row of the block runs through indices 0 to 3. The last two
    // entries are blends of the end points: 170 is two thirds of 255 and 85 is one third.
    const int dxtColour[4][3] = {{255, 0, 0}, {0, 0, 255}, {170, 0, 85}, {85, 0, 170}};
    {
        SCOPED_TRACE("DXT1");
        std::vector<uint8_t> data(dxt1Block, dxt1Block + 8);
        RefPtr<CGLTexture> texture = rig->make("dxt1", GLTextureRig::desc2D(EPF_COMPRESSED_RGB_S3TC_DXT1, 4, 4), data);
        ASSERT_TRUE(texture && texture->bind(0, 0));
        std::vector<uint8_t> expected;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) expected.insert(expected.end(), {uint8_t(dxtColour[x][0]), 0, uint8_t(dxtColour[x][2]), 255});
        // Decoders may round the two blended colours differently, hence the allowance of 2.
        EXPECT_LE(gltex::maxDifference(gltex::fetchTexels(texture->getGLName(), GL_TEXTURE_2D, 0, 4, 4), expected), 2);
    }
    {
        SCOPED_TRACE("DXT5");
        std::vector<uint8_t> data(dxt5Block, dxt5Block + 16);
        RefPtr<CGLTexture> texture = rig->make("dxt5", GLTextureRig::desc2D(EPF_COMPRESSED_RGBA_S3TC_DXT5, 4, 4), data);
        ASSERT_TRUE(texture && texture->bind(0, 0));
        std::vector<uint8_t> texels = gltex::fetchTexels(texture->getGLName(), GL_TEXTURE_2D, 0, 4, 4);
        ASSERT_EQ(texels.size(), 64u);
        // Texels are numbered row by row in a 4-wide image, so i % 4 is the column that picks the
        // colour, and i % 2 follows the alternating alpha. Texel 5, for example, is in column 1:
        // blue with alpha 0.
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(texels[i * 4 + 0], dxtColour[i % 4][0], 2) << i;
            EXPECT_EQ(texels[i * 4 + 3], (i % 2) ? 0 : 255) << i;
        }
    }
    {
        SCOPED_TRACE("ETC1");
        // Two sub-blocks in differential mode with different tables; the engine's decoder says
        // what the texels are.
        const std::vector<uint8_t> block = {0x84, 0x4A, 0x3C, 0x5A, 0xA5, 0x0F, 0x33, 0xC6,
                                            0x10, 0x80, 0xF0, 0x21, 0x00, 0xFF, 0x5A, 0xA5};
        // An 8 x 4 image is two 4 x 4 blocks of 8 bytes side by side, which uses the 16 bytes
        // exactly.
        RefPtr<CGLTexture> texture = rig->make("etc1", GLTextureRig::desc2D(EPF_COMPRESSED_ETC1_RGB8, 8, 4), block);
        ASSERT_TRUE(texture && texture->bind(0, 0));
        std::vector<uint8_t> rgb(8 * 4 * 3), expected(8 * 4 * 4);
        // The row sizes are 16 bytes for the two blocks and 24 bytes for 8 texels of RGB.
        decompressETC1(block.data(), 16, rgb.data(), 24, 8, 4, 0);
        // Widens the decoder's RGB to the RGBA that fetchTexels returns; a format without alpha
        // reads back as 255.
        for (int i = 0; i < 32; ++i) {
            std::memcpy(&expected[i * 4], &rgb[i * 3], 3);
            expected[i * 4 + 3] = 255;
        }
        // No tolerance here: ETC1 decoding is defined in whole numbers, so GL and the engine must
        // agree to the bit.
        EXPECT_EQ(gltex::maxDifference(gltex::fetchTexels(texture->getGLName(), GL_TEXTURE_2D, 0, 8, 4), expected), 0);
    }
    const std::vector<uint8_t> rgba = pattern(4, 4);
    for (EPixelFormat format : {EPF_RGBA16F, EPF_RGBA32F}) {
        SCOPED_TRACE(getPixelFormatDisplayName(format));
        // The table answers with another format when the driver can't take this one. The skip
        // leaves the whole test, so the second float format isn't tried either.
        if (rig->driver->getPixelFormatTable().getTextureFormat(format) != format) GTEST_SKIP() << "no float textures";
        std::vector<uint8_t> data;
        for (uint8_t byte : rgba) {
            const float v = byte / 255.0f;
            // Each byte of the pattern becomes one component in [0, 1], stored as four bytes of
            // float or two of half.
            if (format == EPF_RGBA32F) {
                uint8_t b[4];
                std::memcpy(b, &v, 4);
                data.insert(data.end(), b, b + 4);
            } else {
                // The half goes in low byte first, which is the order GL reads 16-bit components
                // in on a little-endian machine.
                const uint16_t half = toHalf(v);
                data.push_back(uint8_t(half));
                data.push_back(uint8_t(half >> 8));
            }
        }
        RefPtr<CGLTexture> texture = rig->make("float", GLTextureRig::desc2D(format, 4, 4), data);
        ASSERT_TRUE(texture && texture->bind(0, 0));
        // Close to 1.0 a half is off by at most 1/4096, about 0.06 of a byte step, so the
        // tolerance of 1 is there for the rounding back to RGBA8.
        EXPECT_LE(gltex::maxDifference(gltex::fetchTexels(texture->getGLName(), GL_TEXTURE_2D, 0, 4, 4), rgba), 1);
    }
}

// Loads a DDS file through the texture manager and compares the uploaded texels with ImageMagick's
// own reading of the same file, so the expected values don't depend on the engine's loader.
TEST_F(GLTextures, ImagesInFormatsGLLacksAreConvertedOnLoad) {
    kztest::TempDir dir;
    const std::string file = dir.file("colours.dds");
    // One red, one green and one blue point lie on white at places without symmetry. Swapped
    // channels, flipped rows or mirrored columns would each move or recolour a point.
    ASSERT_EQ(kztest::run("/usr/bin/convert -size 4x2 xc:white -fill '#ff0000' -draw 'point 0,0' "
                          "-fill '#00ff00' -draw 'point 3,0' -fill '#0000ff' -draw 'point 1,1' -alpha off "
                          "-define dds:compression=none -define dds:mipmaps=0 " + kztest::shellQuote(file)),
              0);
    const std::string raw = dir.file("colours.rgba");
    ASSERT_EQ(kztest::run("/usr/bin/convert " + kztest::shellQuote(file) + " -depth 8 rgba:" + kztest::shellQuote(raw)), 0);
    const std::vector<uint8_t> magick = kztest::readFile(raw);
    // 4 x 2 texels of 4 bytes. The check also catches a conversion that wrote nothing.
    ASSERT_EQ(magick.size(), 32u);

    CTextureManager* manager = rig->driver->getTextureManager();
    RefPtr<IReadFile> read = createReadFile(file.c_str());
    ASSERT_TRUE(read);
    // The file's blue-first bytes without alpha are a format GL ES does not take as it stands:
    // the texture gets the substitute and the data are converted while they load.
    kztest::ScopedLogger log;
    RefPtr<ITexture> texture = manager->getTexture(read.get(), "colours");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getPixelFormat(), EPF_R8G8B8);
    EXPECT_TRUE(log->contains("creating colours: B8G8R8 is not a supported texture pixel format; using R8G8B8 instead",
                              ELL_WARNING));
    ASSERT_TRUE(texture->bind(0, 0));
    // The manager hands out the interface. The cast relies on this driver making its textures as
    // CGLTexture, as rig->make does too.
    auto* glTexture = static_cast<CGLTexture*>(texture.get());
    // DDS rows run from the top, like the texture's t axis.
    EXPECT_EQ(gltex::fetchTexels(glTexture->getGLName(), GL_TEXTURE_2D, 0, 4, 2), magick);
}

// Gives each of the 18 images of a cube map its own colour, so that an image sent to the wrong
// face or level is noticed, then changes one of them and checks that only that one is sent again.
TEST_F(GLTextures, CubeFacesAndLevelsEachReachTheirImage) {
    STextureDesc desc = GLTextureRig::desc2D(EPF_R8G8B8A8, 4, 4, true);
    desc.Type = ETT_CUBE_MAP;
    RefPtr<CGLTexture> texture = rig->make("cube", desc);
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->getMipCount(), 3u);
    // Red tells the face, green the level, and blue runs against red. Face 5 at level 2, for
    // instance, is (200, 160, 105, 255), and no product leaves the byte range.
    auto colourOf = [](uint32_t face, uint32_t level) {
        return std::vector<uint8_t>{uint8_t(40 * face), uint8_t(80 * level), uint8_t(255 - 30 * face), 255};
    };
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t level = 0; level < 3; ++level) {
            // The texture was made without pixels, so its levels are filled through map, one at a
            // time, with each unmapped before the next is mapped.
            auto* p = static_cast<uint8_t*>(texture->map(ETA_WRITE, face, level));
            ASSERT_TRUE(p);
            // Texels in the level: 16, 4 and 1.
            const uint32_t n = (4u >> level) * (4u >> level);
            for (uint32_t i = 0; i < n; ++i) std::memcpy(p + i * 4, colourOf(face, level).data(), 4);
            texture->unmap();
        }
    recorder->clear();
    ASSERT_TRUE(texture->bind(0, 0));
    // Six faces of three levels (4 x 4, 2 x 2 and 1 x 1).
    EXPECT_EQ(recorder->count("glTexImage2D"), 18u);
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t level = 0; level < 3; ++level) {
            SCOPED_TRACE("face " + std::to_string(face) + " level " + std::to_string(level));
            const int size = int(4u >> level);
            std::vector<uint8_t> expected;
            for (int i = 0; i < size * size; ++i) {
                const std::vector<uint8_t> c = colourOf(face, level);
                expected.insert(expected.end(), c.begin(), c.end());
            }
            EXPECT_EQ(gltex::fetchTexels(texture->getGLName(), GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, size, size),
                      expected);
        }

    // An update sends only the level that changed, as a sub-image.
    auto* p = static_cast<uint8_t*>(texture->map(ETA_WRITE, 4, 1));
    ASSERT_TRUE(p);
    // Level 1 is 2 x 2 RGBA texels, so 16 bytes cover it whole.
    std::memset(p, 0x7F, 16);
    texture->unmap();
    recorder->clear();
    ASSERT_TRUE(texture->bind(0, 0));
    ASSERT_EQ(recorder->count("glTexSubImage2D"), 1u);
    // Argument 0 is the face target and argument 1 the level, the same pair that was mapped.
    EXPECT_EQ(recorder->calls("glTexSubImage2D")[0].arg(0), GL_TEXTURE_CUBE_MAP_POSITIVE_X + 4);
    EXPECT_EQ(recorder->calls("glTexSubImage2D")[0].arg(1), 1);
    EXPECT_EQ(recorder->count("glTexImage2D"), 0u);
    EXPECT_EQ(gltex::fetchTexels(texture->getGLName(), GL_TEXTURE_CUBE_MAP_POSITIVE_X + 4, 1, 2, 2),
              std::vector<uint8_t>(16, 0x7F));
}

// GL must be told an unpack alignment that divides the row size, or it would skip padding bytes
// that aren't there. The driver remembers the last value sent, so the counts below depend on the
// order of the uploads.
TEST_F(GLTextures, UnpackAlignmentFollowsEachLevelsRowsAndIsSentOnlyOnChange) {
    // 5 x 3 RGB8: rows of 15 bytes.
    const std::vector<uint8_t> rgb = toFormat(pattern(5, 3, 255), EPF_R8G8B8, 5, 3);
    RefPtr<CGLTexture> a = rig->make("a", GLTextureRig::desc2D(EPF_R8G8B8, 5, 3), rgb);
    RefPtr<CGLTexture> b = rig->make("b", GLTextureRig::desc2D(EPF_R8G8B8, 5, 3), rgb);
    ASSERT_TRUE(a && b);
    recorder->clear();
    ASSERT_TRUE(a->bind(0, 0));
    ASSERT_TRUE(b->bind(0, 0));
    std::vector<GLCall> stores = recorder->calls("glPixelStorei");
    ASSERT_EQ(stores.size(), 1u) << "the second texture finds alignment 1 in place";
    EXPECT_EQ(stores[0].arg(0), GL_UNPACK_ALIGNMENT);
    EXPECT_EQ(stores[0].arg(1), 1);
    std::vector<uint8_t> expected(5 * 3 * 4);
    convertPixels(EPF_R8G8B8, rgb.data(), 0, EPF_R8G8B8A8, expected.data(), 0, 5, 3, 0);
    EXPECT_EQ(gltex::fetchTexels(b->getGLName(), GL_TEXTURE_2D, 0, 5, 3), expected);

    // 4 x 4 RGB8 with its chain: rows of 12, 6 and 3 bytes read at alignments 4, 2 and 1.
    RefPtr<CGLTexture> chain = rig->make("chain", GLTextureRig::desc2D(EPF_R8G8B8, 4, 4, true));
    ASSERT_TRUE(chain);
    for (uint32_t level = 0; level < 3; ++level) {
        auto* p = static_cast<uint8_t*>(chain->map(ETA_WRITE, 0, level));
        const uint32_t n = (4u >> level) * (4u >> level) * 3;
        // Bytes run through the level in steps of 11 from a start of 70 times the level. At level
        // 1, texel i begins at byte 3i, so its red is 33i + 70, which is where the expected values
        // below come from.
        for (uint32_t i = 0; i < n; ++i) p[i] = uint8_t(i * 11 + level * 70);
        chain->unmap();
    }
    recorder->clear();
    ASSERT_TRUE(chain->bind(0, 0));
    stores = recorder->calls("glPixelStorei");
    // Three changes are seen because the uploads above left the alignment at 1. Had it been 4
    // already, the first level would have sent nothing.
    ASSERT_EQ(stores.size(), 3u);
    EXPECT_EQ(stores[0].arg(1), 4);
    EXPECT_EQ(stores[1].arg(1), 2);
    EXPECT_EQ(stores[2].arg(1), 1);
    std::vector<uint8_t> level1;
    for (uint32_t i = 0; i < 4; ++i)
        for (uint8_t v : {uint8_t(i * 33 + 70), uint8_t(i * 33 + 81), uint8_t(i * 33 + 92), uint8_t(255)}) level1.push_back(v);
    EXPECT_EQ(gltex::fetchTexels(chain->getGLName(), GL_TEXTURE_2D, 1, 2, 2), level1);
}

// --- the unit cache and sampler state ------------------------------------------------------------

TEST_F(GLTextures, ACurrentCleanTextureRebindsWithoutAnyGLCall) {
    RefPtr<CGLTexture> texture = rig->make("t", GLTextureRig::desc2D(EPF_R8G8B8A8, 4, 4), pattern(4, 4));
    // The first bind through the unit cache also uploads the texture; the later ones find it
    // clean.
    ASSERT_TRUE(rig->driver->bindTextureToUnit(2, texture.get(), ETT_2D));
    EXPECT_EQ(rig->driver->getUnitTexture(ETT_2D, 2), texture.get());
    EXPECT_TRUE(texture->isBound());
    GLint bound = 0;
    // GL reports the 2D binding of the active unit, so unit 2 has to be selected for the query.
    glActiveTexture(GL_TEXTURE2);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // The query above went past the driver, so GL is put back on the unit the driver believes is
    // active. Otherwise its next unit change could be wrongly left out.
    glActiveTexture(GL_TEXTURE0 + rig->driver->getActiveTextureUnit());
    EXPECT_EQ(GLuint(bound), texture->getGLName()) << "made current on the unit asked for";

    const uint32_t bindings = rig->driver->getTextureBindingCount();
    recorder->clear();
    EXPECT_TRUE(rig->driver->bindTextureToUnit(2, texture.get(), ETT_2D));
    EXPECT_EQ(recorder->total(), 0u) << recorder->names();
    (void)bindings;

    // Only the changed sampler field goes out, on its unit.
    texture->setMagFilter(ETFT_NEAREST);
    // Moves the driver off unit 2, so that sending the sampler change has to switch units first
    // and glActiveTexture appears in the sequence.
    rig->driver->setActiveTextureUnit(0);
    recorder->clear();
    EXPECT_TRUE(rig->driver->bindTextureToUnit(2, texture.get(), ETT_2D));
    // No glBindTexture is expected, because the texture is still current on unit 2.
    EXPECT_EQ(names(), (std::vector<std::string>{"glActiveTexture", "glTexParameteri"}));
    std::vector<GLCall> params = recorder->calls("glTexParameteri");
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].arg(1), GL_TEXTURE_MAG_FILTER);
    EXPECT_EQ(params[0].arg(2), GL_NEAREST);

    // A null texture only empties the entry; a unit past the count is refused without a call.
    recorder->clear();
    EXPECT_TRUE(rig->driver->bindTextureToUnit(2, nullptr, ETT_2D));
    EXPECT_EQ(rig->driver->getUnitTexture(ETT_2D, 2), nullptr);
    // With a count of 4, units 0 to 3 are valid: 4 is the first one refused and 3 the last one
    // accepted.
    rig->driver->setTextureUnitCount(4);
    EXPECT_FALSE(rig->driver->bindTextureToUnit(4, texture.get(), ETT_2D));
    EXPECT_TRUE(rig->driver->bindTextureToUnit(3, nullptr, ETT_2D));
    EXPECT_EQ(recorder->total(), 0u) << recorder->names();
}

TEST_F(GLTextures, AChainUploadsUnderAMipFilterAndGetsItsOwnFilterBack) {
    // The given pixels fill level 0; make leaves the bytes of the lower levels at zero. The chain
    // is 8, 4, 2 and 1 texels wide.
    RefPtr<CGLTexture> texture = rig->make("chain", GLTextureRig::desc2D(EPF_R8G8B8A8, 8, 8, true), pattern(8, 8));
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->getMipCount(), 4u);
    // Neither value suits the upload: a filter without mip maps and a top level of 1, below the
    // last level 3. Bind must override both for a while and then restore them.
    texture->setMinFilter(ETFT_LINEAR);
    texture->setMaxLOD(1.0f);
    recorder->clear();
    ASSERT_TRUE(texture->bind(0, 0));

    // Sampler state before the first level, then the texture's own values after the last.
    const std::vector<GLCall> calls = recorder->calls();
    int firstImage = -1, lastImage = -1;
    for (int i = 0; i < int(calls.size()); ++i)
        if (std::string(calls[i].name) == "glTexImage2D") {
            if (firstImage < 0) firstImage = i;
            lastImage = i;
        }
    ASSERT_GE(firstImage, 0);
    // Replays the recorded calls up to index end and returns the last value sent for the
    // parameter, which is what GL holds at that point, or -1 when none was sent.
    auto parameterBefore = [&](int end, GLenum pname) {
        int64_t value = -1;
        for (int i = 0; i < end; ++i)
            if (std::string(calls[i].name) == "glTexParameteri" && calls[i].arg(1) == pname) value = calls[i].arg(2);
        return value;
    };
    EXPECT_EQ(parameterBefore(firstImage, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
    // Four levels, so the highest index is 3 while they are being uploaded.
    EXPECT_EQ(parameterBefore(firstImage, GL_TEXTURE_MAX_LEVEL), 3);
    EXPECT_EQ(parameterBefore(int(calls.size()), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(parameterBefore(int(calls.size()), GL_TEXTURE_MAX_LEVEL), 1);
    EXPECT_GT(int(calls.size()), lastImage);
    // The temporary values must not leak into the texture's own fields.
    EXPECT_EQ(texture->getMinFilter(), uint32_t(ETFT_LINEAR));
    EXPECT_EQ(texture->getMaxLOD(), 1.0f);
    EXPECT_EQ(texture->getDirtyBits() & 0x3FFA, 0);

    GLint minFilter = 0, maxLevel = 0;
    glBindTexture(GL_TEXTURE_2D, texture->getGLName());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    // The raw glBindTexture above changed a binding the driver caches, so the driver's view and GL
    // are brought together again before it is used further.
    rig->driver->restoreShadowState();
    EXPECT_EQ(minFilter, GL_LINEAR);
    EXPECT_EQ(maxLevel, 1);
}

// --- failures, mapping, mip generation -----------------------------------------------------------

TEST_F(GLTextures, AGLErrorAfterALevelDeletesTheGLTextureAndKeepsTheClientCopy) {
    RefPtr<CGLTexture> texture = rig->make("fails", GLTextureRig::desc2D(EPF_R8G8B8A8, 4, 4, true), pattern(4, 4));
    ASSERT_TRUE(texture);
    void* client = texture->getClientData();
    // The next glTexImage2D reports this error, so the upload breaks off in the first of the three
    // levels.
    recorder->failNext("glTexImage2D", GL_OUT_OF_MEMORY);
    // Release of the client copy is asked for on purpose: it may happen only after a successful
    // upload, or the pixels would be lost with the failed one.
    EXPECT_FALSE(texture->bind(ETBF_RELEASE_CLIENT_DATA, 0));
    EXPECT_TRUE(texture->getFlags() & ETF_BIND_FAILED);
    EXPECT_FALSE(texture->isBound());
    EXPECT_EQ(texture->getGLName(), 0u);
    EXPECT_EQ(recorder->count("glDeleteTextures"), 1u);
    EXPECT_EQ(texture->getClientData(), client) << "the client copy stays for another try";
    // The upload bit has to stay set, as it is what makes the next bind send the levels again.
    EXPECT_TRUE(texture->getDirtyBits() & ETD_UPLOAD);

    // The next bind starts afresh.
    EXPECT_TRUE(texture->bind(0, 0));
    EXPECT_FALSE(texture->getFlags() & ETF_BIND_FAILED);
    EXPECT_TRUE(texture->isBound());
    EXPECT_EQ(gltex::fetchTexels(texture->getGLName(), GL_TEXTURE_2D, 0, 4, 4), pattern(4, 4));
}

TEST_F(GLTextures, GeneratedLevelOneIsTheMeanOfEachTwoByTwo) {
    const std::vector<uint8_t> rgba = pattern(4, 4, 255);
    RefPtr<ITexture> texture = rig->driver->createTexture("auto", GLTextureRig::desc2D(EPF_R8G8B8A8, 4, 4, true));
    ASSERT_TRUE(texture);
    // Level 1 starts where level 0 ends, so its offset is the size of level 0 alone, here 64
    // bytes. rig->make isn't used because it supplies data for the whole chain.
    void* data = MemAllocTagged(texture->getLevelOffset(1), "tests");
    std::memcpy(data, rgba.data(), rgba.size());
    texture->setClientData(data, true, true);
    ASSERT_TRUE(texture->hasOnlyLevel0());
    recorder->clear();
    ASSERT_TRUE(texture->bind(ETBF_RELEASE_CLIENT_DATA, 0));
    // Only level 0 is sent; glGenerateMipmap makes the other two.
    EXPECT_EQ(recorder->count("glTexImage2D"), 1u);
    EXPECT_EQ(recorder->count("glGenerateMipmap"), 1u);
    EXPECT_EQ(texture->getClientData(), nullptr);
    EXPECT_TRUE(texture->hasOnlyLevel0()) << "the mip-map mode stays with the client copy gone";

    std::vector<uint8_t> mean(16);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) sum += rgba[((y * 2 + dy) * 4 + x * 2 + dx) * 4 + c];
                // Adding 2 before dividing by 4 rounds to the nearest value. For the red of the
                // first texel the sum is 17 + 46 + 133 + 162 = 358, and (358 + 2) / 4 gives 90 for
                // a mean of 89.5.
                mean[(y * 2 + x) * 4 + c] = uint8_t((sum + 2) / 4);
            }
    auto* glTexture = static_cast<CGLTexture*>(texture.get());
    // One step is allowed because GL may round such halves the other way.
    EXPECT_LE(gltex::maxDifference(gltex::fetchTexels(glTexture->getGLName(), GL_TEXTURE_2D, 1, 2, 2), mean), 1);
}

TEST_F(GLTextures, MappingABoundTextureWithoutClientDataMakesACopyForUpload) {
    RefPtr<CGLTexture> texture = rig->make("mapped", GLTextureRig::desc2D(EPF_R8G8B8A8, 4, 4), pattern(4, 4));
    // After this the pixels exist in GL alone, the state in which map has to provide new memory.
    ASSERT_TRUE(texture->bind(ETBF_RELEASE_CLIENT_DATA, 0));
    ASSERT_EQ(texture->getClientData(), nullptr);
    kztest::ScopedLogger log;
    auto* p = static_cast<uint8_t*>(texture->map(ETA_READ, 0, 0));
    ASSERT_TRUE(p);
    const auto lines = log->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "CTexture::mapImpl");
    EXPECT_EQ(lines[0].hint, "reallocating client data");
    EXPECT_EQ(lines[0].level, ELL_WARNING);
    std::memset(p, 0x40, 64);
    texture->unmap();
    // The mapping was opened for reading, yet the new client copy must still be marked for upload,
    // or the bytes written above would not reach GL.
    EXPECT_TRUE(texture->getDirtyBits() & ETD_UPLOAD);
    recorder->clear();
    ASSERT_TRUE(texture->bind(0, 0));
    // The GL texture already has storage of this size, so the update goes in as a sub-image.
    EXPECT_EQ(recorder->count("glTexSubImage2D"), 1u);
    EXPECT_EQ(gltex::fetchTexels(texture->getGLName(), GL_TEXTURE_2D, 0, 4, 4), std::vector<uint8_t>(64, 0x40));
}

TEST_F(GLTextures, ReinitialisingLetsGoOfTheOldGLTexture) {
    RefPtr<CGLTexture> texture = rig->make("re", GLTextureRig::desc2D(EPF_R8G8B8A8, 4, 4), pattern(4, 4));
    ASSERT_TRUE(texture->bind(0, 0));
    // The new shape, 8 x 2, takes the same 64 bytes as 4 x 4, so keeping the old GL texture by
    // mistake can't be excused by an equal size.
    ASSERT_TRUE(rig->driver->initTexture(texture.get(), GLTextureRig::desc2D(EPF_R8G8B8A8, 8, 2)));
    EXPECT_EQ(texture->getGLName(), 0u);
    EXPECT_FALSE(texture->isBound());
    auto* p = static_cast<uint8_t*>(texture->map(ETA_WRITE, 0, 0));
    ASSERT_TRUE(p);
    std::memset(p, 0x22, 64);
    texture->unmap();
    ASSERT_TRUE(texture->bind(0, 0));
    EXPECT_EQ(gltex::fetchTexels(texture->getGLName(), GL_TEXTURE_2D, 0, 8, 2), std::vector<uint8_t>(64, 0x22));
}

// --- threads -------------------------------------------------------------------------------------

TEST_F(GLTextures, ASharedContextWorkerBindsDirectlyAndFinishesWithoutTouchingTheUnitCache) {
    RefPtr<CGLTexture> texture = rig->make("loaded", GLTextureRig::desc2D(EPF_R8G8B8A8, 4, 4), pattern(4, 4));
    const uint32_t active = rig->driver->getActiveTextureUnit();
    // These are written by the worker and read after join, which orders the two threads, so they
    // need no lock.
    std::thread::id workerId;
    bool current = false, bound = false;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        current = kztest::GLTestContext::get().makeSharedCurrent();
        if (current) bound = texture->bind(0, 0);
        kztest::GLTestContext::get().releaseShared();
    });
    worker.join();
    ASSERT_TRUE(current);
    EXPECT_TRUE(bound);
    const std::vector<GLCall> calls = recorder->calls();
    ASSERT_GE(calls.size(), 3u);
    for (const GLCall& call : calls) EXPECT_EQ(call.thread, workerId) << call.name;
    // The worker ends by binding texture 0 and then calling glFinish, so that the upload is
    // complete before bind returns and another context uses the texture.
    EXPECT_EQ(calls[calls.size() - 2].name, std::string("glBindTexture"));
    EXPECT_EQ(calls[calls.size() - 2].arg(1), 0);
    EXPECT_EQ(calls.back().name, std::string("glFinish"));
    // Units and their bindings belong to a context. The worker's bind must leave alone the cache,
    // which describes the main context.
    EXPECT_EQ(recorder->count("glActiveTexture"), 0u);
    for (uint32_t unit = 0; unit < 8; ++unit) EXPECT_EQ(rig->driver->getUnitTexture(ETT_2D, unit), nullptr);
    EXPECT_EQ(rig->driver->getActiveTextureUnit(), active);
    // The main context sees the finished texture.
    EXPECT_EQ(gltex::fetchTexels(texture->getGLName(), GL_TEXTURE_2D, 0, 4, 4), pattern(4, 4));

    // A chain generated from level 0 there: all of its GL work happens while it is bound.
    RefPtr<ITexture> chain = rig->driver->createTexture("chain", GLTextureRig::desc2D(EPF_R8G8B8A8, 4, 4, true));
    void* data = MemAllocTagged(chain->getLevelOffset(1), "tests");
    std::memcpy(data, pattern(4, 4, 255).data(), 64);
    chain->setClientData(data, true, true);
    chain->setMinFilter(ETFT_LINEAR);
    recorder->clear();
    std::thread([&] {
        if (kztest::GLTestContext::get().makeSharedCurrent()) chain->bind(0, 0);
        kztest::GLTestContext::get().releaseShared();
    }).join();
    const std::vector<std::string> sequence = names();
    ASSERT_GE(sequence.size(), 2u);
    EXPECT_EQ(std::count(sequence.begin(), sequence.end(), "glGenerateMipmap"), 1);
    EXPECT_EQ(sequence[sequence.size() - 2], "glBindTexture");
    EXPECT_EQ(sequence.back(), "glFinish");
    // One call binds the texture and one unbinds it. A third would mean that the mip generation or
    // the restoring of the filter happened outside that span.
    EXPECT_EQ(std::count(sequence.begin(), sequence.end(), "glBindTexture"), 2) << recorder->names();
    GLint minFilter = 0;
    glBindTexture(GL_TEXTURE_2D, static_cast<CGLTexture*>(chain.get())->getGLName());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    rig->driver->restoreShadowState();
    EXPECT_EQ(minFilter, GL_LINEAR);
}

TEST_F(GLTextures, AThreadWithoutAContextLeavesTheBindToTheFrameThread) {
    RefPtr<CGLTexture> texture = rig->make("later", GLTextureRig::desc2D(EPF_R8G8B8A8, 4, 4), pattern(4, 4));
    // Starts as true, so the false checked below must come from bind, which reports that the
    // upload hasn't happened yet.
    bool result = true;
    std::thread([&] { result = texture->bind(0, 0); }).join();
    EXPECT_FALSE(result);
    EXPECT_EQ(recorder->total(), 0u);
    EXPECT_FALSE(texture->isBound());

    rig->drain();
    EXPECT_TRUE(texture->isBound());
    // The calls seen after the drain were all made by this thread, the one that has the context.
    for (const GLCall& call : recorder->calls()) EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.name;
    EXPECT_EQ(gltex::fetchTexels(texture->getGLName(), GL_TEXTURE_2D, 0, 4, 4), pattern(4, 4));

    // With the wait flag the caller returns once the frame thread has done it.
    RefPtr<CGLTexture> waited = rig->make("waited", GLTextureRig::desc2D(EPF_R8G8B8A8, 4, 4), pattern(4, 4));
    bool boundWhenReturned = false;
    // A plain thread and join would not do here: the worker waits for the frame thread, which has
    // to drain the queue meanwhile.
    ASSERT_TRUE(rig->runElsewhere([&] {
        waited->bind(ETBF_DRIVER, 0);
        // Read on the worker right after bind returns. Looking after runElsewhere would prove
        // less, since that drains the queue once more at its end.
        boundWhenReturned = waited->isBound();
    }));
    EXPECT_TRUE(boundWhenReturned);
}

TEST_F(GLTextures, AWaitThatTimesOutLeavesTheTaskToTheFrameThreadEvenWithTheTextureReleased) {
    RefPtr<CGLTexture> texture = rig->make("dropped", GLTextureRig::desc2D(EPF_R8G8B8A8, 4, 4), pattern(4, 4));
    // The owning pointer is moved into the worker, so this plain one is kept to read the count. It
    // is valid only while the queued task holds the texture, that is, until the drain.
    CGLTexture* raw = texture.get();
    std::thread worker([&] {
        RefPtr<CGLTexture> mine = std::move(texture);
        // Nobody drains the frame queue meanwhile: the wait runs out.
        EXPECT_FALSE(mine->bind(ETBF_DRIVER, 5));
        EXPECT_FALSE(mine->isBound());
        // The worker lets go of the last reference outside the queued task.
    });
    worker.join();
    EXPECT_EQ(raw->getReferenceCount(), 1) << "only the queued task holds it";
    rig->drain();
    // The task ran the bind, then freed itself and the texture (ASan checks both); the GL
    // texture it made went with it.
    EXPECT_EQ(recorder->count("glTexImage2D"), 1u);
    // The task held the last reference, so the texture goes as soon as the task does, within the
    // same drain.
    EXPECT_EQ(recorder->count("glDeleteTextures"), 1u);
}

TEST_F(GLTextures, DeletingATextureTheUnitCacheHoldsFromAnotherThreadIsPosted) {
    RefPtr<CGLTexture> texture = rig->make("cached", GLTextureRig::desc2D(EPF_R8G8B8A8, 4, 4), pattern(4, 4));
    ASSERT_TRUE(rig->driver->bindTextureToUnit(1, texture.get(), ETT_2D));
    // The name is noted now because the object is gone by the time GL is asked about it.
    const GLuint name = texture->getGLName();
    recorder->clear();
    // Drops the last reference on a thread without a context. The unit cache must not keep the
    // texture alive, and its entry has to be emptied at once, as the pointer would otherwise
    // dangle.
    std::thread([&] { texture = nullptr; }).join();
    EXPECT_EQ(recorder->total(), 0u) << recorder->names();
    EXPECT_EQ(rig->driver->getUnitTexture(ETT_2D, 1), nullptr);
    // The object is gone but its GL texture lives on until the frame thread runs the posted
    // deletion.
    EXPECT_TRUE(glIsTexture(name));
    rig->drain();
    std::vector<GLCall> deletes = recorder->calls("glDeleteTextures");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].thread, std::this_thread::get_id());
    EXPECT_FALSE(glIsTexture(name));
}
