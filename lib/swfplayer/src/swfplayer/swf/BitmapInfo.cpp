/*
 * Describes an image source in a BitmapInfoDesc and passes it to the process's render handler,
 * which makes the handle. The creation functions all end in createFromHandler, which returns a
 * NullBitmapInfo when no handler is set. Fields that a kind does not use keep their defaults.
 */
#include "swfplayer/swf/BitmapInfo.h"

#include "swfplayer/base/SwfByteBuffer.h"
#include "swfplayer/base/SwfImage.h"
#include "swfplayer/swf/RenderHandler.h"

namespace swfplayer {

namespace {

BitmapInfo* createFromHandler(const BitmapInfoDesc& desc) {
    if (RenderHandler* handler = swf_get_render_handler()) return handler->createBitmapInfo(desc);
    // Nobody else would free the bytes a handle was to take.
    delete desc.encodedData;
    return new NullBitmapInfo();
}

BitmapInfo* createFromImage(int32_t kind, const SwfImage* image) {
    BitmapInfoDesc desc;
    desc.kind = kind;
    if (image) {
        desc.width = image->width;
        desc.height = image->height;
    }
    // The casts rely on the kind matching the image's real class, which holds because both callers
    // pair a fixed kind with their own parameter type. A null image stays null here and leaves the
    // size at 0 x 0.
    if (kind == BitmapInfoDesc::Rgb)
        desc.rgbImage = static_cast<const SwfImageRgb*>(image);
    else
        desc.rgbaImage = static_cast<const SwfImageRgba*>(image);
    return createFromHandler(desc);
}

} // namespace

BitmapInfo* createBitmapInfoEmpty(int32_t width, int32_t height) {
    // One opaque texel at the corner: a placeholder shows as (almost) nothing.
    static const uint8_t kCorner[64] = {255};
    BitmapInfoDesc desc;
    desc.kind = BitmapInfoDesc::Alpha;
    desc.width = width;
    desc.height = height;
    // Must agree with kCorner: 8 x 8 alpha bytes are its 64 entries, the first 255 and the rest
    // zero.
    desc.textureWidth = desc.textureHeight = 8;
    desc.alphaData = kCorner;
    return createFromHandler(desc);
}

BitmapInfo* createBitmapInfoAlpha(int32_t width, int32_t height, const uint8_t* data) {
    BitmapInfoDesc desc;
    desc.kind = BitmapInfoDesc::Alpha;
    desc.width = desc.textureWidth = width;
    desc.height = desc.textureHeight = height;
    desc.alphaData = data;
    return createFromHandler(desc);
}

BitmapInfo* createBitmapInfoRgb(const SwfImageRgb* image) {
    return createFromImage(BitmapInfoDesc::Rgb, image);
}

BitmapInfo* createBitmapInfoRgba(const SwfImageRgba* image) {
    return createFromImage(BitmapInfoDesc::Rgba, image);
}

BitmapInfo* createBitmapInfoEncoded(int32_t width, int32_t height, SwfByteBuffer* bytes) {
    BitmapInfoDesc desc;
    desc.kind = BitmapInfoDesc::Encoded;
    desc.width = width;
    desc.height = height;
    desc.encodedData = bytes;
    return createFromHandler(desc);
}

} // namespace swfplayer
