#pragma once
// The fill and line styles of a shape, as a shape tag stores them, and what they set on the
// render handler when a mesh of theirs is drawn.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfGeometry.h"
#include "swfplayer/base/SwfRefCounted.h"

#include <cstdint>

namespace swfplayer {

class BitmapCharacter;
class BitmapInfo;
class MovieDefinitionSub;
class SwfStream;

struct GradientRecord {
    uint8_t ratio = 0;
    SwfColor color{255, 255, 255, 255};

    void read(SwfStream* in, int tagType);
};

enum FillType : int32_t {
    FILL_SOLID = 0x00,
    FILL_LINEAR_GRADIENT = 0x10,
    FILL_RADIAL_GRADIENT = 0x12,
    FILL_FOCAL_GRADIENT = 0x13,
    FILL_TILED_BITMAP = 0x40,
    FILL_CLIPPED_BITMAP = 0x41,
    FILL_TILED_BITMAP_HARD = 0x42,
    FILL_CLIPPED_BITMAP_HARD = 0x43,
};

// A gradient fill's matrix from the file's: the ramp's texels after the inverse of the file's
// matrix, with values that are not finite taken as 0.
SwfMatrix gradientTexelMatrix(int32_t type, SwfMatrix fileMatrix);

class FillStyle {
public:
    FillStyle();
    FillStyle(const FillStyle& other);
    FillStyle& operator=(const FillStyle& other);
    virtual ~FillStyle();

    void read(SwfStream* in, int tagType, MovieDefinitionSub* definition);
    // Sets this style as the render handler's fill of that side (0 or 1).
    virtual void apply(int32_t fillSide, float ratio);
    // The style between a and b (morph shapes); the records are this style's own, sized by the
    // caller.
    void setLerp(const FillStyle& a, const FillStyle& b, float t);
    // The gradient's ramp as a bitmap: 256 x 8 for linear gradients, 64 x 64 for radial ones.
    void buildGradientBitmap();
    // The colour of the gradient at ratio r (0 to 255).
    SwfColor sampleGradient(int32_t ratio) const;

    int32_t type = FILL_SOLID;
    SwfColor color{255, 255, 255, 255};
    SwfMatrix gradientMatrix;
    SwfArray<GradientRecord> gradients;
    SwfPtr<BitmapInfo> gradientBitmap;
    SwfPtr<BitmapCharacter> bitmapCharacter;
    SwfMatrix bitmapMatrix;
};

class LineStyle {
public:
    LineStyle() = default;
    virtual ~LineStyle() = default;

    void read(SwfStream* in, int tagType, MovieDefinitionSub* definition);
    virtual void apply(float ratio);

    float width = 0;
    SwfColor color{255, 255, 255, 255};
    // DefineShape4 lines may name a fill instead of a colour; it is not drawn (the line is then
    // opaque white).
    FillStyle fill;
    uint8_t startCap = 0;
    uint8_t join = 0;
    uint8_t hasFill = 0;
    uint8_t noHScale = 0;
    uint8_t noVScale = 0;
    uint8_t pixelHinting = 0;
    uint8_t noClose = 0;
    uint8_t endCap = 0;
    uint16_t miterLimit = 0;
};

} // namespace swfplayer
