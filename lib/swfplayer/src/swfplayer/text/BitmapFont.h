#pragma once
// STAND-IN for the bitmap-font provider's font: only the pixel source the RGBA glyph cache
// copies from. The ".fnt" files, their provider and their metrics replace it.
#include "swfplayer/base/SwfRefCounted.h"

#include <cstdint>

namespace swfplayer {

struct BitmapGlyphImage {
    int32_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* pixels = nullptr;
};

struct BitmapGlyphPlacement {
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t advance = 0;
};

class BitmapFont : public SwfRefCounted {
public:
    // The glyph's 32-bit pixels and placement (either may be null); false when there is none.
    virtual bool getGlyphPixels(BitmapGlyphImage* image, uint16_t code, int32_t size, BitmapGlyphPlacement* glyph) {
        (void)image;
        (void)code;
        (void)size;
        (void)glyph;
        return false;
    }
};

} // namespace swfplayer
