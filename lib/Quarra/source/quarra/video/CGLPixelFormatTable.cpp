/*
 * Answers which pixel formats a GL ES 2 device can take and fits texture requests to that answer.
 * The extension list splits GL's space-separated string into whole names for lookup. The table's
 * fill() asks an extension query for each relevant name once, then writes one row per engine
 * format: the format to use as a texture, the one to use as a render target, and the GL constants
 * for both. checkGLTextureDesc() reads those rows to replace an unsupported format or refuse it,
 * and then settles the memory layout, so the table must be filled before any description is
 * checked.
 */
#include "quarra/video/CGLPixelFormatTable.h"

#include "quarra/core/Log.h"
#include "quarra/video/EVideoTypes.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstring>

namespace quarra {

using namespace video;

// --- extension lists ---------------------------------------------------------------------------

CGLExtensionList::CGLExtensionList(const char* spaceSeparated) {
    // A null string gives an empty list; glGetString returns null when it fails, for instance with
    // no current context.
    if (!spaceSeparated) return;
    const char* p = spaceSeparated;
    while (*p) {
        while (*p == ' ') ++p;
        const char* end = p;
        while (*end && *end != ' ') ++end;
        // Leading, doubled and trailing spaces make empty tokens, which are dropped here: "a  b "
        // yields "a" and "b". Duplicates are kept, unlike in add().
        if (end != p) Names.emplace_back(p, size_t(end - p));
        p = end;
    }
}

void CGLExtensionList::add(const char* name) {
    if (name && *name && !hasExtension(name)) Names.emplace_back(name);
}

void CGLExtensionList::remove(const char* name) {
    if (!name) return;
    // Erases every copy, because the constructor may have stored a name more than once.
    Names.erase(std::remove(Names.begin(), Names.end(), std::string(name)), Names.end());
}

// Compares whole names. A substring search in the raw string would find GL_OES_texture_float
// inside GL_OES_texture_float_linear and report an extension the device lacks.
bool CGLExtensionList::hasExtension(const char* name) const {
    if (!name) return false;
    for (const std::string& n : Names)
        if (n == name) return true;
    return false;
}

// --- the table ---------------------------------------------------------------------------------

void CGLPixelFormatTable::reset() {
    for (SGLPixelFormat& row : Rows) row = SGLPixelFormat{};
}

void CGLPixelFormatTable::fill(const IGLExtensionQuery& ext) {
    // Cleared first so that a format without a row below holds a default entry, not one left from
    // an earlier fill with other extensions.
    reset();
    auto has = [&](const char* name) { return ext.hasExtension(name); };

    const bool oesRGBA8 = has("GL_OES_rgb8_rgba8");
    const bool armRGBA8 = has("GL_ARM_rgba8");
    const bool rgba8 = oesRGBA8 || armRGBA8;
    // The IMG name is the same extension under another vendor's prefix.
    const bool appleBGRA = has("GL_APPLE_texture_format_BGRA8888") || has("GL_IMG_texture_format_BGRA8888");
    const bool bgra = has("GL_EXT_texture_format_BGRA8888") || appleBGRA;
    const bool s3tc = has("GL_EXT_texture_compression_s3tc");
    // The full S3TC extension covers DXT1 as well, while the dxt1 extension alone says nothing
    // about DXT3 and DXT5, so those rows test s3tc.
    const bool dxt1 = has("GL_EXT_texture_compression_dxt1") || s3tc;
    const bool pvrtc = has("GL_IMG_texture_compression_pvrtc");
    const bool etc1 = has("GL_OES_compressed_ETC1_RGB8_texture");
    const bool atc = has("GL_AMD_compressed_ATC_texture");
    const bool threeDC = has("GL_AMD_compressed_3DC_texture");
    const bool oesHalf = has("GL_OES_texture_half_float");
    const bool oesFloat = has("GL_OES_texture_float");
    const bool arbFloat = has("GL_ARB_texture_float");
    // The ARB float extension defines half-float storage but not the half-float pixel type, so it
    // counts only together with one of the two extensions that bring that type.
    const bool half = oesHalf || (arbFloat && (has("GL_ARB_half_float_pixel") || has("GL_NV_half_float")));
    const bool floats = arbFloat || oesFloat;
    const bool depthTexture = has("GL_OES_depth_texture");
    const bool packed = has("GL_EXT_packed_depth_stencil") || has("GL_NV_packed_depth_stencil") ||
                        has("GL_OES_packed_depth_stencil");
    const bool depth24 = has("GL_OES_depth24");
    const bool depth32 = has("GL_OES_depth32");
    const bool stencil1 = has("GL_OES_stencil1");
    const bool stencil4 = has("GL_OES_stencil4");
    const bool stencil8 = has("GL_OES_stencil8");
    const bool rev2101010 = has("GL_EXT_texture_type_2_10_10_10_REV");

    // The columns are the texture format, the render target format, then the GL internal format,
    // format, type and render buffer format. GL values left out are 0. A format that names itself
    // in a column is used as it is; another name is a replacement, and EPF_UNKNOWN means it has
    // none.
    auto row = [&](EPixelFormat format, EPixelFormat texture, EPixelFormat target, uint32_t internal = 0,
                   uint32_t glFormat = 0, uint32_t type = 0, uint32_t renderBuffer = 0) {
        Rows[format] = SGLPixelFormat{texture, target, internal, glFormat, type, renderBuffer};
    };
    // GL values that exist only with a condition.
    auto when = [](bool condition, uint32_t value) { return condition ? value : 0u; };
    // Render buffers of 8 bits per channel need an extension in ES 2. Without it, formats with
    // alpha fall back to 4444 and those without to 565.
    const EPixelFormat rgba8Or4444 = rgba8 ? EPF_R8G8B8A8 : EPF_R4G4B4A4;
    const EPixelFormat rgba8Or565 = rgba8 ? EPF_R8G8B8A8 : EPF_R5G6B5;
    // The OES extension brings both RGB8 and RGBA8 render buffers, the ARM one only RGBA8. So an
    // RGB target becomes R8G8B8 with OES, R8G8B8A8 with ARM alone and R5G6B5 with neither.
    const EPixelFormat rgbTarget = oesRGBA8 ? EPF_R8G8B8 : armRGBA8 ? EPF_R8G8B8A8 : EPF_R5G6B5;

    row(EPF_L8, EPF_L8, rgba8Or565, GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE);
    row(EPF_L16, EPF_L8, rgba8Or565);
    row(EPF_A8, EPF_A8, EPF_R8G8B8A8, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE);
    row(EPF_A8L8, EPF_L8A8, rgba8Or4444, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    row(EPF_L8A8, EPF_L8A8, rgba8Or4444, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE);
    // RGB565, RGBA4 and RGB5_A1 are the colour render buffer formats of core ES 2, so their render
    // buffer values need no condition.
    row(EPF_R5G6B5, EPF_R5G6B5, EPF_R5G6B5, GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_RGB565);
    row(EPF_A4R4G4B4, EPF_R4G4B4A4, EPF_R4G4B4A4);
    row(EPF_R4G4B4A4, EPF_R4G4B4A4, EPF_R4G4B4A4, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, GL_RGBA4);
    row(EPF_A1R5G5B5, EPF_R5G5B5A1, EPF_R5G5B5A1);
    row(EPF_R5G5B5A1, EPF_R5G5B5A1, EPF_R5G5B5A1, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, GL_RGB5_A1);
    row(EPF_R8G8B8, EPF_R8G8B8, rgbTarget, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, when(oesRGBA8, GL_RGB8_OES));
    row(EPF_B8G8R8, EPF_R8G8B8, rgbTarget);
    row(EPF_A8R8G8B8, EPF_R8G8B8A8, EPF_R8G8B8A8);
    // The two BGRA extensions disagree on the internal format: Apple's wants GL_RGBA with
    // GL_BGRA_EXT as the data format, the EXT one wants GL_BGRA_EXT for both. Apple's form wins
    // when both are listed. With neither, the GL values are 0 and the texture becomes R8G8B8A8.
    row(EPF_B8G8R8A8, bgra ? EPF_B8G8R8A8 : EPF_R8G8B8A8, rgba8 ? EPF_R8G8B8A8 : EPF_A4R4G4B4,
        appleBGRA ? GL_RGBA : when(bgra, GL_BGRA_EXT), when(bgra, GL_BGRA_EXT), when(bgra, GL_UNSIGNED_BYTE));
    row(EPF_R8G8B8A8, EPF_R8G8B8A8, rgba8 ? EPF_R8G8B8A8 : EPF_R4G4B4A4, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE,
        when(rgba8, GL_RGBA8_OES));
    row(EPF_A8B8G8R8, EPF_R8G8B8A8, rgba8Or4444);
    row(EPF_A2B10G10R10, rev2101010 ? EPF_A2B10G10R10 : EPF_R8G8B8A8, rgba8 ? EPF_R8G8B8A8 : EPF_R5G5B5A1,
        when(rev2101010, GL_RGBA), GL_RGBA, when(rev2101010, GL_UNSIGNED_INT_2_10_10_10_REV_EXT));

    // Compressed uploads pass only an internal format, so the other GL values stay 0. The
    // uncompressed replacements follow the alpha each format carries: none gives 565, the one bit
    // of DXT1 gives 5551, and DXT3 and DXT5 give 8888.
    row(EPF_COMPRESSED_RGB_S3TC_DXT1, dxt1 ? EPF_COMPRESSED_RGB_S3TC_DXT1 : EPF_R5G6B5, EPF_R5G6B5,
        when(dxt1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT));
    row(EPF_COMPRESSED_RGBA_S3TC_DXT1, dxt1 ? EPF_COMPRESSED_RGBA_S3TC_DXT1 : EPF_R5G5B5A1, EPF_R5G5B5A1,
        when(dxt1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT));
    row(EPF_COMPRESSED_RGBA_S3TC_DXT3, s3tc ? EPF_COMPRESSED_RGBA_S3TC_DXT3 : EPF_R8G8B8A8, rgba8Or4444,
        when(s3tc, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT));
    row(EPF_COMPRESSED_RGBA_S3TC_DXT5, s3tc ? EPF_COMPRESSED_RGBA_S3TC_DXT5 : EPF_R8G8B8A8, rgba8Or4444,
        when(s3tc, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
    // Without PVRTC support even the RGB variants become R8G8B8A8; checkGLTextureDesc() then also
    // switches the layout to linear.
    row(EPF_COMPRESSED_RGB_PVRTC_2BPP, pvrtc ? EPF_COMPRESSED_RGB_PVRTC_2BPP : EPF_R8G8B8A8, EPF_R5G6B5,
        when(pvrtc, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG));
    row(EPF_COMPRESSED_RGBA_PVRTC_2BPP, pvrtc ? EPF_COMPRESSED_RGBA_PVRTC_2BPP : EPF_R8G8B8A8, EPF_R4G4B4A4,
        when(pvrtc, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG));
    row(EPF_COMPRESSED_RGB_PVRTC_4BPP, pvrtc ? EPF_COMPRESSED_RGB_PVRTC_4BPP : EPF_R8G8B8A8, EPF_R5G6B5,
        when(pvrtc, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG));
    row(EPF_COMPRESSED_RGBA_PVRTC_4BPP, pvrtc ? EPF_COMPRESSED_RGBA_PVRTC_4BPP : EPF_R8G8B8A8, EPF_R4G4B4A4,
        when(pvrtc, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG));
    row(EPF_COMPRESSED_ETC1_RGB8, etc1 ? EPF_COMPRESSED_ETC1_RGB8 : EPF_R8G8B8, EPF_R4G4B4A4,
        when(etc1, GL_ETC1_RGB8_OES));
    row(EPF_COMPRESSED_ETC1_RGB8_NATIVE_DMP, EPF_UNKNOWN, EPF_R5G6B5);
    row(EPF_COMPRESSED_ETC1_ALPHA_RGB8_A4_NATIVE_DMP, EPF_UNKNOWN, EPF_R4G4B4A4);
    // ATC devices take the RGB variant as it is, so it gets its GL name like the other two.
    row(EPF_COMPRESSED_ATC_RGB, atc ? EPF_COMPRESSED_ATC_RGB : EPF_UNKNOWN, EPF_R5G6B5, when(atc, GL_ATC_RGB_AMD));
    // There is no uncompressed replacement here: without the extension the texture column is
    // EPF_UNKNOWN, and checkGLTextureDesc() refuses the texture.
    row(EPF_COMPRESSED_ATC_RGBA_EXPLICIT_ALPHA, atc ? EPF_COMPRESSED_ATC_RGBA_EXPLICIT_ALPHA : EPF_UNKNOWN,
        EPF_R4G4B4A4, when(atc, GL_ATC_RGBA_EXPLICIT_ALPHA_AMD));
    row(EPF_COMPRESSED_ATC_RGBA_INTERPOLATED_ALPHA, atc ? EPF_COMPRESSED_ATC_RGBA_INTERPOLATED_ALPHA : EPF_UNKNOWN,
        EPF_R4G4B4A4, when(atc, GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD));
    row(EPF_COMPRESSED_3DC_X, threeDC ? EPF_COMPRESSED_3DC_X : EPF_UNKNOWN, EPF_R5G6B5);
    row(EPF_COMPRESSED_3DC_XY, threeDC ? EPF_COMPRESSED_3DC_XY : EPF_UNKNOWN, EPF_R5G6B5);

    row(EPF_RGB16F, half ? EPF_RGB16F : oesFloat ? EPF_RGB32F : EPF_R8G8B8A8, rgbTarget,
        when(oesHalf, GL_RGB16F_EXT), when(oesHalf, GL_RGB), when(oesHalf, GL_HALF_FLOAT_OES));
    // The texture choice goes from half float to full float to 8 bits. With GL_OES_texture_float
    // alone, for example, RGBA16F becomes RGBA32F.
    row(EPF_RGBA16F, half ? EPF_RGBA16F : oesFloat ? EPF_RGBA32F : EPF_R8G8B8A8,
        oesRGBA8 ? EPF_R8G8B8 : armRGBA8 ? EPF_R8G8B8A8 : EPF_R4G4B4A4, when(oesHalf, GL_RGBA16F_EXT),
        when(oesHalf, GL_RGBA), when(oesHalf, GL_HALF_FLOAT_OES));
    row(EPF_RGB32F, floats ? EPF_RGBA32F : oesHalf ? EPF_RGBA16F : EPF_R8G8B8A8, rgbTarget,
        when(oesFloat, GL_RGB32F_EXT), when(floats, GL_RGB), when(floats, GL_FLOAT));
    row(EPF_RGBA32F, floats ? EPF_RGBA32F : oesHalf ? EPF_RGBA16F : EPF_R8G8B8A8, rgba8Or4444,
        when(floats, GL_RGBA32F_EXT), when(floats, GL_RGBA), when(floats, GL_FLOAT));
    row(EPF_LF, EPF_UNKNOWN, EPF_UNKNOWN, 0, when(arbFloat, GL_LUMINANCE), when(arbFloat, GL_FLOAT));

    // A 16-bit depth render buffer is core ES 2 and needs no condition, while sampling depth as a
    // texture needs GL_OES_depth_texture.
    row(EPF_DEPTH16, depthTexture ? EPF_DEPTH16 : EPF_UNKNOWN, EPF_DEPTH16, when(depthTexture, GL_DEPTH_COMPONENT),
        when(depthTexture, GL_DEPTH_COMPONENT), when(depthTexture, GL_UNSIGNED_SHORT), GL_DEPTH_COMPONENT16);
    row(EPF_DEPTH24, depthTexture ? EPF_DEPTH16 : EPF_UNKNOWN, depth24 ? EPF_DEPTH24 : EPF_DEPTH16, 0, 0, 0,
        when(depth24, GL_DEPTH_COMPONENT24_OES));
    // The render target steps down to the next depth size available: with GL_OES_depth24 but not
    // GL_OES_depth32, a DEPTH32 target becomes DEPTH24, and with neither DEPTH16.
    row(EPF_DEPTH32, depthTexture ? EPF_DEPTH32 : EPF_UNKNOWN,
        depth32 ? EPF_DEPTH32 : depth24 ? EPF_DEPTH24 : EPF_DEPTH16, when(depthTexture, GL_DEPTH_COMPONENT),
        when(depthTexture, GL_DEPTH_COMPONENT), when(depthTexture, GL_UNSIGNED_INT),
        when(depth32, GL_DEPTH_COMPONENT32_OES));
    // All or nothing: without a packed extension both columns are EPF_UNKNOWN, as no other row
    // format holds depth and stencil together.
    row(EPF_DEPTH24_STENCIL8, packed ? EPF_DEPTH24_STENCIL8 : EPF_UNKNOWN, packed ? EPF_DEPTH24_STENCIL8 : EPF_UNKNOWN,
        when(packed, GL_DEPTH_STENCIL_OES), when(packed, GL_DEPTH_STENCIL_OES), when(packed, GL_UNSIGNED_INT_24_8_OES),
        when(packed, GL_DEPTH24_STENCIL8_OES));
    row(EPF_STENCIL1, EPF_UNKNOWN,
        stencil1 ? EPF_STENCIL1 : stencil4 ? EPF_STENCIL4 : stencil8 ? EPF_STENCIL8 : EPF_UNKNOWN, 0, 0, 0,
        when(stencil1, GL_STENCIL_INDEX1_OES));
    // More bits are preferred to fewer. With stencil1 and stencil8 but no stencil4, a STENCIL4
    // request gets STENCIL8; STENCIL1 is taken only when nothing larger is listed.
    row(EPF_STENCIL4, EPF_UNKNOWN,
        stencil4 ? EPF_STENCIL4 : stencil8 ? EPF_STENCIL8 : stencil1 ? EPF_STENCIL1 : EPF_UNKNOWN, 0, 0, 0,
        when(stencil4, GL_STENCIL_INDEX4_OES));
    row(EPF_STENCIL8, EPF_UNKNOWN, EPF_STENCIL8, 0, 0, 0, GL_STENCIL_INDEX8);
}

// --- the description check ---------------------------------------------------------------------

namespace {

bool isPow2(uint32_t v) {
    // A power of two has one bit set, so clearing the lowest set bit leaves 0: 64 & 63 is 0, but 6
    // & 5 is 4. Zero would pass that test and is excluded separately.
    return v != 0 && (v & (v - 1)) == 0;
}

const char* layoutName(uint32_t layout) {
    // The bound keeps an out-of-range layout value from indexing past the name array while a
    // message is being built.
    return layout <= ETL_PSP2_RAW ? getTextureLayoutNames()[layout] : "unknown";
}

bool isDepthFormat(EPixelFormat format) {
    return format == EPF_DEPTH16 || format == EPF_DEPTH24 || format == EPF_DEPTH32 || format == EPF_DEPTH24_STENCIL8;
}

} // namespace

// Edits desc in place to what the device can take. A replaced format or layout is logged as a
// warning and still returns true; false means the texture can't be created, with an error logged.
// Some refusals come after PixelFormat was replaced, so after false the description may differ
// from what was passed in.
bool checkGLTextureDesc(const char* name, STextureDesc& desc, const CGLPixelFormatTable& table, bool limitedNPOT) {
    if (!name) name = "";
    const uint32_t type = desc.Type;
    // Depth has a meaning only for 3D textures; taking 1 for the others keeps a stray value from
    // failing the power-of-two test.
    const uint32_t depth = type == ETT_3D ? desc.Depth : 1;
    const bool pow2 = isPow2(desc.Width) && isPow2(desc.Height) && isPow2(depth);

    // With limited support only 2D and rectangle textures may have other sizes. A 3D texture of
    // 64x64x6 is refused here because 6 is not a power of two.
    if (limitedNPOT && type != ETT_2D && type != ETT_RECTANGLE && !pow2) {
        printLogf(ELL_ERROR, "creating %s: %s NPOT (%dx%dx%u) texture not supported", name,
                  getTextureTypeDisplayName(type), int(desc.Width), int(desc.Height), desc.Depth);
        return false;
    }

    const EPixelFormat requested = desc.PixelFormat;
    if ((getPixelFormatDesc(requested).flags & (EPFF_DEPTH | EPFF_STENCIL)) && type != ETT_2D && type != ETT_CUBE_MAP) {
        printLogf(ELL_ERROR, "creating %s: %s formats can only be used with 2D textures", name,
                  getPixelFormatDisplayName(requested));
        return false;
    }

    // Depth formats are looked up in the texture column even for a render target, so a depth
    // texture is accepted only where depth can be sampled.
    const bool asTarget = desc.IsRenderTarget && !isDepthFormat(requested);
    const EPixelFormat substitute = asTarget ? table.getRenderTargetFormat(requested) : table.getTextureFormat(requested);
    if (substitute != requested) {
        if (substitute == EPF_UNKNOWN) {
            printLogf(ELL_ERROR, "creating %s: pixel format %s not supported", name,
                      getPixelFormatDisplayName(requested));
            return false;
        }
        printLogf(ELL_WARNING, "creating %s: %s is not a supported %s pixel format; using %s instead", name,
                  getPixelFormatDisplayName(requested), asTarget ? "render target" : "texture",
                  getPixelFormatDisplayName(substitute));
        desc.PixelFormat = substitute;
        // Decoded PVRTC data are plain rows.
        if (isPVRTCPixelFormat(requested)) desc.Layout = ETL_LINEAR;
    }

    // Tested after the format replacement: a swizzled 100x100 PVRTC texture that became R8G8B8A8
    // is linear by now and passes, while a 100x100 texture still marked swizzled is refused.
    if (desc.Layout == ETL_SWIZZLED && !pow2) {
        printLogf(ELL_ERROR, "creating %s: swizzled textures must have power-of-two size (provided: %dx%dx%u)", name,
                  int(desc.Width), int(desc.Height), desc.Depth);
        return false;
    }
    if (desc.Layout == ETL_TILED_32) {
        printLogf(ELL_ERROR, "creating %s: %s layout not supported", name, layoutName(desc.Layout));
        return false;
    }

    // Looks at the format after replacement. Only PVRTC keeps a swizzled layout; the others are
    // set to linear. Just the description changes here, no pixel data is moved.
    if (!isPVRTCPixelFormat(desc.PixelFormat)) {
        if (desc.Layout != ETL_LINEAR) {
            printLogf(ELL_WARNING, "creating %s: %s layout not supported (will convert to linear)", name,
                      layoutName(desc.Layout));
            desc.Layout = ETL_LINEAR;
        }
    } else if (desc.Layout != ETL_SWIZZLED) {
        printLogf(ELL_WARNING, "creating %s: Compressed PVR texture should be loaded as swizzled (is currently %s)",
                  name, layoutName(desc.Layout));
        desc.Layout = ETL_SWIZZLED;
    }
    return true;
}

} // namespace quarra
