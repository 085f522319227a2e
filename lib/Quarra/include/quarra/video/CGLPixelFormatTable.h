#pragma once
// How each pixel format reaches GL on this device: the format a texture or a render target of
// that format really gets, and the GL enums of its upload and of its render-buffer storage.
// The GL driver fills the table once from the extensions the context reports.
#include "quarra/video/EPixelFormat.h"
#include "quarra/video/STextureDesc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarra {

// Whether the context reports an extension, asked by its GL name ("GL_OES_rgb8_rgba8").
class IGLExtensionQuery {
public:
    virtual ~IGLExtensionQuery() = default;
    virtual bool hasExtension(const char* name) const = 0;
};

// A plain set of extension names, read from a space-separated GL_EXTENSIONS text (every name,
// the last one too) or made by hand.
class CGLExtensionList : public IGLExtensionQuery {
public:
    CGLExtensionList() = default;
    explicit CGLExtensionList(const char* spaceSeparated);

    void add(const char* name);
    void remove(const char* name);
    bool hasExtension(const char* name) const override;
    const std::vector<std::string>& getNames() const { return Names; }

private:
    std::vector<std::string> Names;
};

// One row of the table. A substitute equal to the row's own format means "supported as it
// is", EPF_UNKNOWN "not supported". GL values are 0 where GL has none; 0xFFFFFFFF marks a
// format that is never uploaded as itself.
struct SGLPixelFormat {
    video::EPixelFormat TextureFormat = video::EPF_UNKNOWN;
    video::EPixelFormat RenderTargetFormat = video::EPF_UNKNOWN;
    uint32_t InternalFormat = 0;
    uint32_t Format = 0;
    uint32_t Type = 0;
    uint32_t RenderBufferFormat = 0;
};

class CGLPixelFormatTable {
public:
    // Every format unsupported.
    CGLPixelFormatTable() { reset(); }

    void reset();
    // The rows for a context with these extensions.
    void fill(const IGLExtensionQuery& extensions);

    // The row of a format; formats outside the enumeration read as EPF_UNKNOWN's row.
    const SGLPixelFormat& get(video::EPixelFormat format) const {
        return Rows[format < video::EPF_COUNT ? format : video::EPF_UNKNOWN];
    }
    const SGLPixelFormat& operator[](video::EPixelFormat format) const { return get(format); }
    SGLPixelFormat& at(video::EPixelFormat format) { return Rows[format < video::EPF_COUNT ? format : video::EPF_UNKNOWN]; }

    // The substitute a texture or a render target of the format gets (looked up once).
    video::EPixelFormat getTextureFormat(video::EPixelFormat format) const { return get(format).TextureFormat; }
    video::EPixelFormat getRenderTargetFormat(video::EPixelFormat format) const {
        return get(format).RenderTargetFormat;
    }

private:
    SGLPixelFormat Rows[video::EPF_COUNT];
};

// The eight PVRTC formats, both versions.
inline bool isPVRTCPixelFormat(video::EPixelFormat format) {
    return format >= video::EPF_COMPRESSED_RGB_PVRTC_2BPP && format <= video::EPF_COMPRESSED_RGBA_PVRTCII_4BPP;
}

// The GL driver's check of a texture description (after the driver base's own checks): the
// NPOT rule of GL_APPLE_texture_2D_limited_npot, depth and stencil formats only for 2D and cube
// maps, the substitute pixel format and the layout GL can take. On success the description
// carries the substitute format and layout; a refusal is logged and returns false.
bool checkGLTextureDesc(const char* name, STextureDesc& desc, const CGLPixelFormatTable& table,
                        bool limitedNPOT);

} // namespace quarra
