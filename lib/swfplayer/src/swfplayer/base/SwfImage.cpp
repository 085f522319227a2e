#include "swfplayer/base/SwfImage.h"

namespace swfplayer {

namespace {

template <typename Image>
Image* makeImage(int32_t width, int32_t height, int64_t pitch) {
    // A block that does not fit a signed 32-bit count is one the allocator refuses: the
    // request is -1 and the image is not made.
    int64_t bytes = pitch * height;
    if (width < 0 || height < 0 || pitch > INT32_MAX || bytes > INT32_MAX) return nullptr;
    Image* image = new Image(width, height, int32_t(pitch));
    if (!image) return nullptr;
    image->data = static_cast<uint8_t*>(swf_malloc(size_t(bytes)));
    if (!image->data && bytes > 0) {
        delete image;
        return nullptr;
    }
    return image;
}

} // namespace

SwfImage::SwfImage(int32_t k, int32_t w, int32_t h, int32_t p) : kind(k), width(w), height(h), pitch(p) {}

SwfImage::~SwfImage() {
    swf_free(data);
}

SwfImageRgb* make_image_rgb(int32_t width, int32_t height) {
    int64_t pitch = (int64_t(width) * 3 + 3) & ~int64_t(3);
    return makeImage<SwfImageRgb>(width, height, pitch);
}

SwfImageRgba* make_image_rgba(int32_t width, int32_t height) {
    return makeImage<SwfImageRgba>(width, height, int64_t(width) * 4);
}

SwfImageAlpha* make_image_alpha(int32_t width, int32_t height) {
    return makeImage<SwfImageAlpha>(width, height, width);
}

} // namespace swfplayer
