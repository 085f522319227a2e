#pragma once
// What a placement gives a character beyond its matrix and colour transform: a blend mode and
// a list of filters. Only the blur and colour-matrix filters change what is drawn; drop shadows
// and glows are kept and copied with their placement.
#include "swfplayer/base/SwfArray.h"

#include <cstdint>

namespace swfplayer {

struct FilterRecord {
    enum Type : int32_t { DROP_SHADOW = 0, BLUR = 1, GLOW = 2, COLOR_MATRIX = 6 };

    int32_t type = BLUR;
    // Colour bytes in the order blue, green, red, alpha.
    uint8_t color[4] = {};
    float angle = 0;      // radians, drop shadow
    float distance = 0;   // drop shadow
    float strength = 0;   // drop shadow and glow
    uint8_t inner = 0, knockout = 0, compositeSource = 0;
    int32_t passes = 0;
    // Colour matrix: element (row r, column c) at r + 4c, then the adders divided by 256.
    float matrix[16] = {};
    float adders[4] = {};
    float blurX = 0, blurY = 0;
    int32_t blurPasses = 0;
};

struct CharacterEffect {
    uint32_t blendMode = 0;
    SwfArray<FilterRecord> filters;
};

} // namespace swfplayer
