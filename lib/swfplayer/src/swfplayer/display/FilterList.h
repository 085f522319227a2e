#pragma once
// Filter lists as placements carry them, and the player's software Gaussian blur over 8-bit and
// 32-bit image buffers (the glyph provider blurs and glows rasterised glyphs with it).
#include "swfplayer/display/CharacterEffect.h"

#include <cstdint>

namespace swfplayer {

class SwfStream;

// The effect of every character that was given none: blend mode 0 and no filters.
const CharacterEffect& sharedDefaultEffect();

// Reads a filter list (a count byte, then the filters) and appends its blur, drop-shadow, glow
// and colour-matrix records to the effect; the other known kinds are stepped over whole. A
// filter that runs past the tag's end, or of an unknown kind, stops the list there (logged).
void readFilterList(SwfStream* in, CharacterEffect* effect);
// The destination becomes a record-for-record copy of the source.
void copyFilterList(SwfArray<FilterRecord>& destination, const SwfArray<FilterRecord>& source);

// A window on a pixel buffer: pixel (x, y) starts at
// data + byteOffset + (firstRow + y) * stride + x * bytesPerPixel. Four-byte pixels hold three
// colour bytes and alpha in the fourth.
struct ImageView {
    uint8_t* data = nullptr;
    int32_t byteOffset = 0;
    int32_t firstRow = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t bytesPerPixel = 1;

    uint8_t* row(int32_t y) const { return data + byteOffset + int64_t(firstRow + y) * stride; }
};

struct FilterContext {
    const FilterRecord* filter = nullptr;
    ImageView source;
    ImageView destination;
};

// The largest blur radius a pass takes (255 taps); larger ones are cut to it.
constexpr int32_t kMaxBlurRadius = 127;

// Copies the source's height rows of width pixels into the destination.
void copyImageView(const ImageView& source, const ImageView& destination);
// One Gaussian pass along rows (radius: blur x) or columns (blur y), source to destination.
// Taps past the image's edge are left out without renormalising; four-byte colour is weighted by
// its pixel's alpha, so the result is premultiplied. A radius below 1 copies the source.
void blurHorizontal(const FilterContext& context);
void blurVertical(const FilterContext& context);
// Applies the context's filter; the result ends in the context's destination view (for a blur
// the views trade places as passes run, and may describe the source's buffer at the end).
void applyFilterToImage(FilterContext* context);

} // namespace swfplayer
