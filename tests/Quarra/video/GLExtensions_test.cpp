/*
 * Checks how the text a GL driver reports at startup becomes engine data: the version string a
 * number and a driver name, the extension string a set of bits. Every input is a literal string,
 * so no test here sets up a GL context. The extension tests start from the fixed list, where each
 * name stands for one bit, and go on to the loader that splits the text, logs it and sets bits in
 * a CGLExtensionSet. The last one follows a renamed extension into a CGLPixelFormatTable filled
 * from that set.
 */
#include "quarra/video/GLExtensions.h"

#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace quarra;

TEST(GLStartupStrings, VersionNumbersFromTheFirstDigitOn) {
    struct Case {
        const char* text;
        uint32_t version;
    };
    // The number is major * 100 + minor, so "3.2" gives 302 and "12.34" gives 1234. A missing
    // minor part counts as 0, and text without a digit, empty text and null all give 0.
    const Case cases[] = {
        {"OpenGL ES 3.2 Mesa 22.3.6", 302},
        {"2.0 build 7", 200},
        {"OpenGL ES 2.0 IMGSGX535-63.24", 200},
        {"OpenGL ES-CM 1.1", 101},
        {"OpenGL ES 3", 300},
        {"12.34", 1234},
        {"version 2.", 200},
        {"no digits at all", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parseGLVersion(c.text), c.version) << (c.text ? c.text : "(null)");
}

TEST(GLStartupStrings, TheDriverNameSaysOpenGLOnce) {
    EXPECT_EQ(makeGLDriverName("OpenGL ES 3.2 Mesa 22.3.6"), "OpenGL ES 3.2 Mesa 22.3.6");
    // Text without the marker "OpenGL " gets it put in front, and null is treated like empty text,
    // which leaves the bare prefix with its blank.
    EXPECT_EQ(makeGLDriverName("2.0 build 7"), "OpenGL 2.0 build 7");
    // "OpenGL" without the blank is not the marker.
    EXPECT_EQ(makeGLDriverName("OpenGLES 2.0"), "OpenGL OpenGLES 2.0");
    EXPECT_EQ(makeGLDriverName(nullptr), "OpenGL ");
}

TEST(GLExtensionNames, EveryNameHasOneFixedBit) {
    const uint32_t count = getGLExtensionCount();
    ASSERT_GT(count, 465u);
    // The round trip from bit to name and back also catches a name listed twice, because a lookup
    // can return just one of its two bits.
    for (uint32_t bit = 0; bit < count; ++bit) EXPECT_EQ(findGLExtension(getGLExtensionName(bit)), int32_t(bit));
    // The desktop names come first, the OpenGL ES names after them.
    EXPECT_LT(findGLExtension("GL_ARB_texture_rectangle"), findGLExtension("GL_OES_texture_npot"));
    for (const char* name : {"GL_ARB_texture_rectangle", "GL_ARB_half_float_pixel", "GL_ARB_texture_float",
                             "GL_EXT_texture3D", "GL_EXT_texture_filter_anisotropic", "GL_EXT_texture_compression_s3tc",
                             "GL_NV_packed_depth_stencil", "GL_NV_texture_rectangle", "GL_NV_half_float",
                             "GL_EXT_texture_compression_dxt1", "GL_EXT_packed_depth_stencil",
                             "GL_OES_compressed_ETC1_RGB8_texture", "GL_OES_depth24", "GL_OES_depth32",
                             "GL_OES_rgb8_rgba8", "GL_OES_stencil1", "GL_OES_stencil4", "GL_OES_stencil8",
                             "GL_OES_texture_3D", "GL_OES_texture_float", "GL_OES_texture_half_float",
                             "GL_OES_texture_npot", "GL_AMD_compressed_3DC_texture", "GL_AMD_compressed_ATC_texture",
                             "GL_EXT_texture_type_2_10_10_10_REV", "GL_OES_depth_texture",
                             "GL_OES_packed_depth_stencil", "GL_EXT_texture_format_BGRA8888",
                             "GL_IMG_texture_compression_pvrtc", "GL_NV_coverage_sample",
                             "GL_APPLE_framebuffer_multisample", "GL_APPLE_texture_format_BGRA8888", "GL_ARM_rgba8",
                             "GL_IMG_texture_format_BGRA8888", "GL_APPLE_texture_max_level"})
        EXPECT_GE(findGLExtension(name), 0) << name;
    // Names match as a whole: one character less or one more than a known name is unknown and
    // gives -1.
    EXPECT_EQ(findGLExtension("GL_OES_texture_npo"), -1);
    EXPECT_EQ(findGLExtension("GL_OES_texture_npot_"), -1);
    // With a length the lookup reads that many characters only. The first 19 are exactly
    // GL_OES_texture_npot, so the XYZ behind them must not matter; this lets a name be looked up
    // inside a longer text.
    EXPECT_EQ(findGLExtension("GL_OES_texture_npotXYZ", 19), findGLExtension("GL_OES_texture_npot"));
}

TEST(GLExtensionNames, TheListIsSplitAtBlanksAndItsLastNameKept) {
    struct Case {
        const char* text;
        std::vector<const char*> set;
    };
    const Case cases[] = {
        // No trailing blank: the last name still counts.
        {"GL_OES_depth24 GL_OES_texture_npot", {"GL_OES_depth24", "GL_OES_texture_npot"}},
        {"GL_OES_depth24 GL_OES_texture_npot ", {"GL_OES_depth24", "GL_OES_texture_npot"}},
        {"GL_OES_texture_npot", {"GL_OES_texture_npot"}},
        // Doubled blanks and unknown names are passed over.
        {"  GL_FOO_unknown  GL_OES_depth24 ", {"GL_OES_depth24"}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        CGLExtensionSet set;
        loadGLExtensions(c.text, set);
        // The count together with the lookups below proves that the set holds the expected names
        // and nothing else, so an unknown name cannot have set a stray bit.
        EXPECT_EQ(set.countSet(), c.set.size()) << (c.text ? c.text : "(null)");
        for (const char* name : c.set) EXPECT_TRUE(set.hasExtension(name)) << name;
    }
}

TEST(GLExtensionNames, EveryNameIsLoggedAfterTheHeading) {
    kztest::ScopedLogger log;
    CGLExtensionSet set;
    loadGLExtensions("GL_OES_depth24 GL_FOO_unknown GL_OES_texture_npot", set);
    const auto lines = log->lines();
    // One heading plus three names. The unknown name is logged too, although it has no bit to set.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "Available OpenGL extensions:");
    EXPECT_EQ(lines[1].text, "\tGL_OES_depth24");
    EXPECT_EQ(lines[2].text, "\tGL_FOO_unknown");
    EXPECT_EQ(lines[3].text, "\tGL_OES_texture_npot");
    for (const auto& line : lines) EXPECT_EQ(line.level, 1);
}

TEST(GLExtensionNames, TheImgBgraExtensionIsRecordedAsApples) {
    CGLExtensionSet set;
    loadGLExtensions("GL_IMG_texture_format_BGRA8888", set);
    EXPECT_FALSE(set.hasExtension("GL_IMG_texture_format_BGRA8888"));
    EXPECT_TRUE(set.hasExtension("GL_APPLE_texture_format_BGRA8888"));
    EXPECT_EQ(set.countSet(), 1u);

    // The row must come out right from the recorded Apple bit alone, as the set no longer knows
    // the IMG name.
    CGLPixelFormatTable table;
    table.fill(set);
    const SGLPixelFormat& bgra = table.get(video::EPF_B8G8R8A8);
    EXPECT_EQ(bgra.TextureFormat, video::EPF_B8G8R8A8);
    EXPECT_EQ(bgra.InternalFormat, 0x1908u); // GL_RGBA
    EXPECT_EQ(bgra.Format, 0x80E1u);         // GL_BGRA_EXT
}
