#pragma once
// Pixel buffers that bitmap decoding, gradients and glyph rasterising fill. Rows run top to
// bottom; RGB pixels are r, g, b; RGBA pixels r, g, b, a; alpha pixels one byte of coverage.
#include "swfplayer/base/SwfMemory.h"

#include <cstdint>

namespace swfplayer {

class SwfImage : public SwfAllocated {
public:
    enum Kind : int32_t { kRgb = 1, kRgba = 2, kAlpha = 3 };

    virtual ~SwfImage();
    SwfImage(const SwfImage&) = delete;
    SwfImage& operator=(const SwfImage&) = delete;

    uint8_t* rowPointer(int32_t y) { return data + int64_t(y) * pitch; }

    int32_t kind;
    uint8_t* data = nullptr;
    int32_t width;
    int32_t height;
    int32_t pitch;

protected:
    SwfImage(int32_t kind, int32_t width, int32_t height, int32_t pitch);
};

class SwfImageRgb : public SwfImage {
public:
    SwfImageRgb(int32_t width, int32_t height, int32_t pitch) : SwfImage(kRgb, width, height, pitch) {}
};

class SwfImageRgba : public SwfImage {
public:
    SwfImageRgba(int32_t width, int32_t height, int32_t pitch) : SwfImage(kRgba, width, height, pitch) {}
    void setPixel(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        uint8_t* p = data + int64_t(x) * 4 + int64_t(y) * pitch;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
};

class SwfImageAlpha : public SwfImage {
public:
    SwfImageAlpha(int32_t width, int32_t height, int32_t pitch) : SwfImage(kAlpha, width, height, pitch) {}
};

// An image and its pixel block (contents undefined); the pitch is width * 3 rounded up to a
// multiple of 4 for RGB, width * 4 for RGBA and width for alpha. A size whose block would not
// fit a signed 32-bit count (or a negative size) is refused: null.
SwfImageRgb* make_image_rgb(int32_t width, int32_t height);
SwfImageRgba* make_image_rgba(int32_t width, int32_t height);
SwfImageAlpha* make_image_alpha(int32_t width, int32_t height);

} // namespace swfplayer
