/*
 * Tests the table that tells, for each engine pixel format, what a GL driver with given extensions
 * can use as texture, render target and render buffer, and the check that adapts a texture
 * description to it. An extension list is parsed from text, the table is filled from the list, and
 * checkGLTextureDesc then reads the table to substitute a format or layout, or to refuse the
 * description. Most tests invent the extension text, so they do not depend on the machine's
 * driver. One test fills the table from a real context instead.
 */
#include "quarra/video/CGLPixelFormatTable.h"

#include "GLTestContext.h"
#include "RecordingLogger.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <gtest/gtest.h>

#include <string>

using namespace quarra;
using namespace quarra::video;

namespace {

// The list is a temporary that ends with the fill, so the rows read later have to stand on their
// own.
CGLPixelFormatTable tableOf(const char* extensions) {
    CGLPixelFormatTable table;
    table.fill(CGLExtensionList(extensions));
    return table;
}

// The defaults describe a plain linear texture of depth 1 that is no render target, so a case
// spells out only what it is about.
STextureDesc desc(uint32_t type, EPixelFormat format, uint32_t w, uint32_t h, uint32_t layout = ETL_LINEAR,
                  bool target = false, uint32_t depth = 1) {
    STextureDesc d;
    d.Type = type;
    d.PixelFormat = format;
    d.Width = w;
    d.Height = h;
    d.Depth = depth;
    d.Layout = layout;
    d.IsRenderTarget = target;
    return d;
}

} // namespace

TEST(GLExtensionList, ReadsEveryNameOfTheTextIncludingTheLastOne) {
    // The doubled blank must not produce an empty fourth name, and GL_C has no blank behind it to
    // end it.
    CGLExtensionList list("GL_A  GL_B GL_C");
    EXPECT_EQ(list.getNames().size(), 3u);
    EXPECT_TRUE(list.hasExtension("GL_C"));
    // A common prefix of all three names is not itself a name.
    EXPECT_FALSE(list.hasExtension("GL_"));
    list.remove("GL_B");
    list.add("GL_D");
    list.add("GL_D");
    // Removing closes the gap, adding appends at the end, and adding a name that is already there
    // changes nothing.
    EXPECT_EQ(list.getNames(), (std::vector<std::string>{"GL_A", "GL_C", "GL_D"}));
}

TEST(GLPixelFormatTable, AFreshTableSupportsNothing) {
    CGLPixelFormatTable table;
    for (uint32_t f = 0; f < EPF_COUNT; ++f) {
        EXPECT_EQ(table[EPixelFormat(f)].TextureFormat, EPF_UNKNOWN);
        EXPECT_EQ(table[EPixelFormat(f)].RenderTargetFormat, EPF_UNKNOWN);
        EXPECT_EQ(table[EPixelFormat(f)].InternalFormat, 0u);
    }
    // An index past the last format must yield an unsupported row rather than read beyond the
    // table.
    EXPECT_EQ(table[EPixelFormat(200)].TextureFormat, EPF_UNKNOWN) << "outside the enumeration";
}

TEST(GLPixelFormatTable, RowsFollowTheExtensions) {
    // The extension text and the format are the input; the other fields are the row expected for
    // them. EPF_UNKNOWN in texture or target means that not even a substitute exists.
    struct Case {
        const char* extensions;
        EPixelFormat format;
        EPixelFormat texture, target;
        uint32_t internal, glFormat, type, renderBuffer;
    };
    // A format that is supported names itself in its column, otherwise the column names the
    // replacement. RGB16F shows the steps: without extensions its texture is R8G8B8A8, with
    // GL_OES_texture_float it is RGB32F, and with GL_ARB_texture_float and GL_NV_half_float it is
    // RGB16F itself. The two columns are independent: with GL_OES_depth24 alone, DEPTH24 is its
    // own render target but has no texture format.
    const Case cases[] = {
        {"", EPF_L8, EPF_L8, EPF_R5G6B5, GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 0},
        {"GL_OES_rgb8_rgba8", EPF_L8, EPF_L8, EPF_R8G8B8A8, GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 0},
        {"", EPF_A8L8, EPF_L8A8, EPF_R4G4B4A4, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
        {"", EPF_R8G8B8A8, EPF_R8G8B8A8, EPF_R4G4B4A4, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 0},
        {"GL_ARM_rgba8", EPF_R8G8B8A8, EPF_R8G8B8A8, EPF_R8G8B8A8, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8_OES},
        {"GL_ARM_rgba8", EPF_R8G8B8, EPF_R8G8B8, EPF_R8G8B8A8, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 0},
        {"GL_OES_rgb8_rgba8", EPF_R8G8B8, EPF_R8G8B8, EPF_R8G8B8, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, GL_RGB8_OES},
        // The render-target substitute is taken as it stands, even one with a substitute of its own.
        {"", EPF_B8G8R8A8, EPF_R8G8B8A8, EPF_A4R4G4B4, 0, 0, 0, 0},
        {"GL_EXT_texture_format_BGRA8888", EPF_B8G8R8A8, EPF_B8G8R8A8, EPF_A4R4G4B4, GL_BGRA_EXT, GL_BGRA_EXT,
         GL_UNSIGNED_BYTE, 0},
        {"GL_IMG_texture_format_BGRA8888", EPF_B8G8R8A8, EPF_B8G8R8A8, EPF_A4R4G4B4, GL_RGBA, GL_BGRA_EXT,
         GL_UNSIGNED_BYTE, 0},
        {"", EPF_A2B10G10R10, EPF_R8G8B8A8, EPF_R5G5B5A1, 0, GL_RGBA, 0, 0},
        {"GL_EXT_texture_compression_dxt1", EPF_COMPRESSED_RGBA_S3TC_DXT1, EPF_COMPRESSED_RGBA_S3TC_DXT1, EPF_R5G5B5A1,
         GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0},
        {"GL_EXT_texture_compression_dxt1", EPF_COMPRESSED_RGBA_S3TC_DXT5, EPF_R8G8B8A8, EPF_R4G4B4A4, 0, 0, 0, 0},
        {"", EPF_COMPRESSED_RGBA_PVRTC_4BPP, EPF_R8G8B8A8, EPF_R4G4B4A4, 0, 0, 0, 0},
        {"GL_IMG_texture_compression_pvrtc", EPF_COMPRESSED_RGBA_PVRTC_4BPP, EPF_COMPRESSED_RGBA_PVRTC_4BPP,
         EPF_R4G4B4A4, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 0, 0},
        {"", EPF_COMPRESSED_ETC1_RGB8, EPF_R8G8B8, EPF_R4G4B4A4, 0, 0, 0, 0},
        {"", EPF_COMPRESSED_ATC_RGB, EPF_UNKNOWN, EPF_R5G6B5, 0, 0, 0, 0},
        {"GL_AMD_compressed_ATC_texture", EPF_COMPRESSED_ATC_RGB, EPF_COMPRESSED_ATC_RGB, EPF_R5G6B5, GL_ATC_RGB_AMD, 0,
         0, 0},
        {"", EPF_COMPRESSED_RGB_PVRTCII_2BPP, EPF_UNKNOWN, EPF_UNKNOWN, 0, 0, 0, 0},
        {"", EPF_RGB16F, EPF_R8G8B8A8, EPF_R5G6B5, 0, 0, 0, 0},
        {"GL_OES_texture_float", EPF_RGB16F, EPF_RGB32F, EPF_R5G6B5, 0, 0, 0, 0},
        {"GL_ARB_texture_float GL_NV_half_float", EPF_RGB16F, EPF_RGB16F, EPF_R5G6B5, 0, 0, 0, 0},
        {"GL_OES_texture_half_float", EPF_RGBA16F, EPF_RGBA16F, EPF_R4G4B4A4, GL_RGBA16F_EXT, GL_RGBA,
         GL_HALF_FLOAT_OES, 0},
        {"GL_OES_texture_half_float", EPF_RGB32F, EPF_RGBA16F, EPF_R5G6B5, 0, 0, 0, 0},
        {"GL_ARB_texture_float", EPF_RGB32F, EPF_RGBA32F, EPF_R5G6B5, 0, GL_RGB, GL_FLOAT, 0},
        {"GL_ARB_texture_float", EPF_LF, EPF_UNKNOWN, EPF_UNKNOWN, 0, GL_LUMINANCE, GL_FLOAT, 0},
        {"", EPF_DEPTH16, EPF_UNKNOWN, EPF_DEPTH16, 0, 0, 0, GL_DEPTH_COMPONENT16},
        {"GL_OES_depth_texture", EPF_DEPTH24, EPF_DEPTH16, EPF_DEPTH16, 0, 0, 0, 0},
        {"GL_OES_depth24", EPF_DEPTH24, EPF_UNKNOWN, EPF_DEPTH24, 0, 0, 0, GL_DEPTH_COMPONENT24_OES},
        {"GL_OES_depth24", EPF_DEPTH32, EPF_UNKNOWN, EPF_DEPTH24, 0, 0, 0, 0},
        {"GL_NV_packed_depth_stencil", EPF_DEPTH24_STENCIL8, EPF_DEPTH24_STENCIL8, EPF_DEPTH24_STENCIL8,
         GL_DEPTH_STENCIL_OES, GL_DEPTH_STENCIL_OES, GL_UNSIGNED_INT_24_8_OES, GL_DEPTH24_STENCIL8_OES},
        {"GL_OES_stencil8", EPF_STENCIL1, EPF_UNKNOWN, EPF_STENCIL8, 0, 0, 0, 0},
        {"GL_OES_stencil1", EPF_STENCIL4, EPF_UNKNOWN, EPF_STENCIL1, 0, 0, 0, 0},
        {"", EPF_STENCIL8, EPF_UNKNOWN, EPF_STENCIL8, 0, 0, 0, GL_STENCIL_INDEX8},
    };
    for (const Case& c : cases) {
        // The trace names the format and the extension text, since the six comparisons below would
        // otherwise not say which case failed.
        SCOPED_TRACE(std::string(getPixelFormatDisplayName(c.format)) + " with \"" + c.extensions + "\"");
        // The row is copied because the table is a temporary that is gone after this statement.
        const SGLPixelFormat row = tableOf(c.extensions)[c.format];
        EXPECT_EQ(row.TextureFormat, c.texture);
        EXPECT_EQ(row.RenderTargetFormat, c.target);
        EXPECT_EQ(row.InternalFormat, c.internal);
        EXPECT_EQ(row.Format, c.glFormat);
        EXPECT_EQ(row.Type, c.type);
        EXPECT_EQ(row.RenderBufferFormat, c.renderBuffer);
    }
}

TEST(GLPixelFormatTable, MesasContextSupportsItsFormatsAsThemselves) {
    kztest::GLTestContext& gl = kztest::GLTestContext::get();
    // The extension string below can only be read with a current context, so the test stops here
    // if none could be made.
    ASSERT_TRUE(gl.ok()) << gl.error();
    CGLPixelFormatTable table;
    table.fill(CGLExtensionList(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS))));
    for (EPixelFormat f : {EPF_L8, EPF_A8, EPF_L8A8, EPF_R5G6B5, EPF_R4G4B4A4, EPF_R5G5B5A1, EPF_R8G8B8, EPF_R8G8B8A8,
                           EPF_B8G8R8A8, EPF_COMPRESSED_RGB_S3TC_DXT1, EPF_COMPRESSED_RGBA_S3TC_DXT5,
                           EPF_COMPRESSED_ETC1_RGB8, EPF_RGBA16F, EPF_RGBA32F, EPF_DEPTH16, EPF_DEPTH24_STENCIL8})
        EXPECT_EQ(table.getTextureFormat(f), f) << getPixelFormatDisplayName(f);
    // A real driver also has gaps, and the substitute must then be the same one as with an
    // invented extension list.
    EXPECT_EQ(table.getTextureFormat(EPF_COMPRESSED_RGBA_PVRTC_4BPP), EPF_R8G8B8A8) << "no PVRTC on llvmpipe";
    EXPECT_EQ(table.getRenderTargetFormat(EPF_R8G8B8A8), EPF_R8G8B8A8);
    // DEPTH24 is checked in the render target column, which does not depend on depth textures
    // being available.
    EXPECT_EQ(table.getRenderTargetFormat(EPF_DEPTH24), EPF_DEPTH24);
    EXPECT_EQ(table[EPF_R8G8B8A8].RenderBufferFormat, uint32_t(GL_RGBA8_OES));
}

// --- the description check -----------------------------------------------------------------------

TEST(GLTextureDescription, SubstitutesFormatsAndLayouts) {
    // Format and layout are the values expected in the description after the check has changed it.
    struct Case {
        const char* what;
        const char* extensions;
        STextureDesc in;
        EPixelFormat format;
        uint32_t layout;
        const char* warning; // a part of the one warning expected, or null for none
    };
    // One call may change both fields and still log a single warning: PVRTC without its extension
    // becomes R8G8B8A8, and its swizzled layout, which fitted only the compressed format, becomes
    // linear. The depth target case has GL_OES_depth24, so DEPTH24 could be rendered to as a
    // buffer; as a texture it must still follow the texture column and becomes DEPTH16.
    const Case cases[] = {
        {"A8L8 texture", "", desc(ETT_2D, EPF_A8L8, 4, 4), EPF_L8A8, ETL_LINEAR,
         "is not a supported texture pixel format; using"},
        {"L8 render target with RGBA8", "GL_OES_rgb8_rgba8", desc(ETT_2D, EPF_L8, 4, 4, ETL_LINEAR, true),
         EPF_R8G8B8A8, ETL_LINEAR, "is not a supported render target pixel format"},
        {"L8 render target without RGBA8", "", desc(ETT_2D, EPF_L8, 4, 4, ETL_LINEAR, true), EPF_R5G6B5, ETL_LINEAR,
         "render target"},
        {"depth render target uses the texture column", "GL_OES_depth_texture GL_OES_depth24",
         desc(ETT_2D, EPF_DEPTH24, 4, 4, ETL_LINEAR, true), EPF_DEPTH16, ETL_LINEAR,
         "is not a supported texture pixel format"},
        {"PVRTC without PVRTC", "", desc(ETT_2D, EPF_COMPRESSED_RGBA_PVRTC_4BPP, 8, 8, ETL_SWIZZLED), EPF_R8G8B8A8,
         ETL_LINEAR, "using R8G8B8A8 instead"},
        {"PVRTC given linear", "GL_IMG_texture_compression_pvrtc",
         desc(ETT_2D, EPF_COMPRESSED_RGBA_PVRTC_4BPP, 8, 8, ETL_LINEAR), EPF_COMPRESSED_RGBA_PVRTC_4BPP, ETL_SWIZZLED,
         "Compressed PVR texture should be loaded as swizzled (is currently Linear)"},
        {"swizzled RGBA8", "", desc(ETT_2D, EPF_R8G8B8A8, 8, 8, ETL_SWIZZLED), EPF_R8G8B8A8, ETL_LINEAR,
         "Swizzled layout not supported (will convert to linear)"},
        {"NPOT 2D under limited NPOT", "GL_APPLE_texture_2D_limited_npot", desc(ETT_2D, EPF_R8G8B8A8, 100, 64),
         EPF_R8G8B8A8, ETL_LINEAR, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kztest::ScopedLogger log;
        CGLExtensionList extensions(c.extensions);
        CGLPixelFormatTable table;
        table.fill(extensions);
        // The check writes its substitutions into the description, so it works on a copy and the
        // case stays as given.
        STextureDesc d = c.in;
        // The limited NPOT rule is no part of the table; the caller finds it in the extension list
        // and passes it as a flag.
        ASSERT_TRUE(checkGLTextureDesc("tex", d, table, extensions.hasExtension("GL_APPLE_texture_2D_limited_npot")));
        EXPECT_EQ(d.PixelFormat, c.format);
        EXPECT_EQ(d.Layout, c.layout);
        const auto lines = log->lines();
        // Without an expected warning the log must stay empty, and the line checks below, which
        // read lines[0], are skipped.
        if (!c.warning) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].text.find(c.warning), std::string::npos) << lines[0].text;
        // Searching backwards from position 0 can only match at the very start, so this tests the
        // prefix.
        EXPECT_EQ(lines[0].text.rfind("creating tex: ", 0), 0u) << lines[0].text;
        EXPECT_EQ(lines[0].level, ELL_WARNING);
    }
}

TEST(GLTextureDescription, RefusalsAreLoggedAsErrors) {
    struct Case {
        const char* what;
        const char* extensions;
        STextureDesc in;
        const char* message;
    };
    // Each case breaks one rule. For the sizes, 100 in 100x64 and 12 in 12x8 are not powers of
    // two: the first is refused as a cube map although the 2D texture of that size passes under
    // the same extension, the second because of its swizzled layout. DEPTH16 without
    // GL_OES_depth_texture has EPF_UNKNOWN as its texture format, so there is no substitute to
    // fall back on and the description is refused.
    const Case cases[] = {
        {"NPOT cube under limited NPOT", "GL_APPLE_texture_2D_limited_npot GL_OES_rgb8_rgba8",
         desc(ETT_CUBE_MAP, EPF_R8G8B8A8, 100, 64), "creating tex: Cube Map NPOT (100x64x1) texture not supported"},
        {"depth 3D texture", "GL_OES_depth_texture", desc(ETT_3D, EPF_DEPTH16, 4, 4, ETL_LINEAR, false, 4),
         "creating tex: DEPTH16 formats can only be used with 2D textures"},
        {"stencil 1D texture", "", desc(ETT_1D, EPF_STENCIL8, 4, 1),
         "creating tex: STENCIL8 formats can only be used with 2D textures"},
        {"unsupported format", "", desc(ETT_2D, EPF_COMPRESSED_ETC1_RGB8_NATIVE_DMP, 8, 8),
         "creating tex: pixel format COMPRESSED_RGB8_ETC not supported"},
        {"depth texture without depth textures", "", desc(ETT_2D, EPF_DEPTH16, 8, 8, ETL_LINEAR, true),
         "pixel format DEPTH16 not supported"},
        {"swizzled NPOT", "", desc(ETT_2D, EPF_R8G8B8A8, 12, 8, ETL_SWIZZLED),
         "creating tex: swizzled textures must have power-of-two size (provided: 12x8x1)"},
        {"tiled", "", desc(ETT_2D, EPF_R8G8B8A8, 8, 8, ETL_TILED_32), "creating tex: Tiled 32 layout not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kztest::ScopedLogger log;
        CGLExtensionList extensions(c.extensions);
        CGLPixelFormatTable table;
        table.fill(extensions);
        STextureDesc d = c.in;
        EXPECT_FALSE(checkGLTextureDesc("tex", d, table, extensions.hasExtension("GL_APPLE_texture_2D_limited_npot")));
        // Stops the test when nothing was logged, because back() on an empty list is undefined.
        ASSERT_FALSE(log->lines().empty());
        // Only the last line is looked at, so a refusal may follow a warning from an earlier step
        // of the check.
        EXPECT_EQ(log->lines().back().level, ELL_ERROR);
        // A search instead of a comparison, as a case may give just the telling part of the
        // message.
        EXPECT_NE(log->lines().back().text.find(c.message), std::string::npos) << log->lines().back().text;
    }
}
