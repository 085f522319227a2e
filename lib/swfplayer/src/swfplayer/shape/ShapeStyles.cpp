/*
 * Reads fill and line styles from a shape tag and later hands them to the render handler. A
 * gradient is turned into a small ramp bitmap with a matrix from shape coordinates to its texels,
 * so apply() sets it in the same way as a bitmap fill. For morph shapes setLerp() overwrites a
 * style with a mix of two others and drops its ramp, which apply() then builds again when needed.
 */
#include "swfplayer/shape/ShapeStyles.h"

#include "swfplayer/base/SwfImage.h"
#include "swfplayer/movie/BitmapCharacter.h"
#include "swfplayer/movie/MovieDefinition.h"
#include "swfplayer/movie/SwfStream.h"
#include "swfplayer/swf/BitmapInfo.h"
#include "swfplayer/swf/RenderHandler.h"

#include <cmath>

namespace swfplayer {

namespace {

float finiteOrZero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

void zeroNonFinite(SwfMatrix* m) {
    m->a = finiteOrZero(m->a);
    m->b = finiteOrZero(m->b);
    m->c = finiteOrZero(m->c);
    m->d = finiteOrZero(m->d);
    m->tx = finiteOrZero(m->tx);
    m->ty = finiteOrZero(m->ty);
}

// Rounds to the nearest step: 10 to 20 at t = 0.25 gives 12.5 + 0.5 = 13. t has to stay within 0
// to 1 for the result to fit a byte.
uint8_t lerpByte(uint8_t a, uint8_t b, float t) {
    return uint8_t(float(a) + (float(b) - float(a)) * t + 0.5f);
}

SwfColor lerpColor(const SwfColor& a, const SwfColor& b, float t) {
    return SwfColor{lerpByte(a.r, b.r, t), lerpByte(a.g, b.g, t), lerpByte(a.b, b.b, t), lerpByte(a.a, b.a, t)};
}

bool isGradient(int32_t type) {
    return type == FILL_LINEAR_GRADIENT || type == FILL_RADIAL_GRADIENT;
}

} // namespace

SwfMatrix gradientTexelMatrix(int32_t type, SwfMatrix fileMatrix) {
    zeroNonFinite(&fileMatrix);
    // The gradient square of 32768 twips onto the ramp's texels: 256 of a linear ramp,
    // 64 of a radial one, centred.
    SwfMatrix texels;
    if (type == FILL_LINEAR_GRADIENT) {
        // On the linear ramp x = -16384 lands on -128 + 128 = 0 and x = 16384 on 256. The rows are
        // alike, so y needs no offset.
        texels.a = texels.d = 1.0f / 128.0f;
        texels.tx = 128;
    } else {
        // On the radial ramp -16384 lands on -32 + 32 = 0 and 16384 on 64, on both axes.
        texels.a = texels.d = 1.0f / 512.0f;
        texels.tx = texels.ty = 32;
    }
    SwfMatrix inverse;
    inverse.setInverse(fileMatrix);
    // A shape point goes through the inverse first, into the gradient square, and then onto the
    // texels.
    texels.concatenate(inverse);
    // The product can overflow even from finite inputs, so the result is checked again.
    zeroNonFinite(&texels);
    return texels;
}


void GradientRecord::read(SwfStream* in, int tagType) {
    ratio = in->readU8();
    color.read(in, tagType);
}

// The copy operations and the destructor are defined here, where the bitmap classes held by SwfPtr
// are included; the header just forward-declares them.
FillStyle::FillStyle() = default;
FillStyle::FillStyle(const FillStyle& other) = default;
FillStyle& FillStyle::operator=(const FillStyle& other) = default;
FillStyle::~FillStyle() = default;

void FillStyle::read(SwfStream* in, int tagType, MovieDefinitionSub* definition) {
    type = in->readU8();
    if (type == FILL_SOLID) {
        // Solid colours carry an alpha byte in tag types above 22; up to 22 they are three bytes.
        if (tagType > 22)
            color.readRgba(in);
        else
            color.readRgb(in);
    } else if (isGradient(type)) {
        SwfMatrix m;
        m.read(in);
        gradientMatrix = gradientTexelMatrix(type, m);
        // The count is the low four bits, so at most 15 records: a byte of 0x43 means 3.
        const int32_t count = in->readU8() & 0x0F;
        gradients.resize(count);
        for (int32_t i = 0; i < count; ++i) gradients[i].read(in, tagType);
        if (count > 0) color = gradients[0].color;
        // When bitmap data is skipped, a 1 x 1 bitmap stands in. As the pointer is then set,
        // apply() does not build a ramp later.
        if (definition && definition->skipsBitmapData())
            gradientBitmap = createBitmapInfoEmpty(1, 1);
        else
            buildGradientBitmap();
        if (definition && gradientBitmap) definition->addBitmapInfo(gradientBitmap.get());
    } else if (type == FILL_FOCAL_GRADIENT) {
        // Read so that the next style starts where it should; focal gradients draw nothing.
        SwfMatrix m;
        m.read(in);
        const int32_t count = in->readU8() & 0x0F;
        for (int32_t i = 0; i < count; ++i) {
            // Each record is consumed in full, a ratio byte and an RGBA colour, and the 16-bit
            // value after the loop ends the style.
            in->readU8();
            SwfColor c;
            c.readRgba(in);
        }
        in->readU16();
    } else if (type >= FILL_TILED_BITMAP && type <= FILL_CLIPPED_BITMAP_HARD) {
        const int id = in->readU16();
        bitmapCharacter = definition ? definition->getBitmapCharacter(id) : nullptr;
        SwfMatrix m;
        m.read(in);
        m.a = finiteOrZero(m.a);
        m.b = finiteOrZero(m.b);
        m.c = finiteOrZero(m.c);
        m.d = finiteOrZero(m.d);
        // The file's matrix places the bitmap in the shape, while the renderer is given the
        // opposite direction, from shape to bitmap.
        bitmapMatrix.setInverse(m);
    }
}

// Expects the records in rising order of ratio. Below the first and above the last, the colour of
// that end record holds.
SwfColor FillStyle::sampleGradient(int32_t ratio) const {
    if (gradients.empty()) return color;
    if (ratio < gradients[0].ratio) return gradients[0].color;
    for (int32_t k = 1; k < gradients.size(); ++k) {
        const GradientRecord& to = gradients[k];
        if (to.ratio < ratio) continue;
        const GradientRecord& from = gradients[k - 1];
        // Two records at the same ratio would divide by zero, so the earlier colour is taken.
        // Otherwise, between ratios 0 and 200 a value of 50 gives t = 0.25.
        const float t = to.ratio == from.ratio ? 0.0f : float(ratio - from.ratio) / float(to.ratio - from.ratio);
        return lerpColor(from.color, to.color, t);
    }
    return gradients[gradients.size() - 1].color;
}

void FillStyle::buildGradientBitmap() {
    SwfImageRgba* image = nullptr;
    if (type == FILL_LINEAR_GRADIENT) {
        image = make_image_rgba(256, 8);
        if (image)
            for (int32_t i = 0; i < 256; ++i) {
                // Column i holds the colour at ratio i, repeated over the eight rows.
                const SwfColor c = sampleGradient(i);
                for (int32_t y = 0; y < 8; ++y) image->setPixel(i, y, c.r, c.g, c.b, c.a);
            }
    } else if (type == FILL_RADIAL_GRADIENT) {
        image = make_image_rgba(64, 64);
        if (image)
            for (int32_t i = 0; i < 64; ++i)
                for (int32_t j = 0; j < 64; ++j) {
                    // The centre lies between pixels 31 and 32, so the distance is measured from
                    // 31.5 and is 1 at the middle of each side.
                    const float dx = (float(j) - 31.5f) / 31.5f, dy = (float(i) - 31.5f) / 31.5f;
                    int32_t r = int32_t(std::floor(std::sqrt(dx * dx + dy * dy) * 255.5f));
                    // Corners are farther out than the ramp reaches (about 361), so they take the
                    // last colour.
                    if (r > 255) r = 255;
                    const SwfColor c = sampleGradient(r);
                    image->setPixel(j, i, c.r, c.g, c.b, c.a);
                }
    }
    // Reached without an image for a type that is not a gradient or when none could be made;
    // gradientBitmap then stays as it was.
    if (!image) return;
    gradientBitmap = createBitmapInfoRgba(image);
    // The image still belongs to this method after the bitmap info is made from it.
    delete image;
}

void FillStyle::apply(int32_t fillSide, float) {
    RenderHandler* handler = swf_get_render_handler();
    if (!handler) return;
    if (isGradient(type)) {
        // Builds the ramp on first use, which is the normal case for a morph, as setLerp() has
        // just cleared it.
        if (!gradientBitmap) buildGradientBitmap();
        handler->setFillBitmap(fillSide, gradientBitmap.get(), gradientMatrix, true);
    } else if (type == FILL_SOLID) {
        handler->setFillColor(fillSide, color);
    } else if (bitmapCharacter && bitmapCharacter->getBitmapInfo()) {
        // Both repeating kinds repeat, smoothed or not; the clipped ones clamp.
        const bool repeats = type == FILL_TILED_BITMAP || type == FILL_TILED_BITMAP_HARD;
        handler->setFillBitmap(fillSide, bitmapCharacter->getBitmapInfo(), bitmapMatrix, !repeats);
    }
}

// Type and bitmap come from a alone; just colours, ratios and matrices are mixed.
void FillStyle::setLerp(const FillStyle& a, const FillStyle& b, float t) {
    type = a.type;
    color = lerpColor(a.color, b.color, t);
    gradientMatrix.lerp(a.gradientMatrix, b.gradientMatrix, t);
    for (int32_t i = 0; i < gradients.size(); ++i) {
        const GradientRecord* ra = i < a.gradients.size() ? &a.gradients[i] : nullptr;
        const GradientRecord* rb = i < b.gradients.size() ? &b.gradients[i] : nullptr;
        // A record missing at either end is left as it is.
        if (!ra || !rb) continue;
        gradients[i].ratio = lerpByte(ra->ratio, rb->ratio, t);
        gradients[i].color = lerpColor(ra->color, rb->color, t);
    }
    // The old ramp shows the previous colours, so it must go whenever the records change.
    gradientBitmap = nullptr;
    bitmapCharacter = a.bitmapCharacter;
    bitmapMatrix.lerp(a.bitmapMatrix, b.bitmapMatrix, t);
}

void LineStyle::read(SwfStream* in, int tagType, MovieDefinitionSub* definition) {
    width = float(in->readU16());
    if (tagType != 83) {
        color.read(in, tagType);
        return;
    }
    startCap = uint8_t(in->readUInt(2));
    join = uint8_t(in->readUInt(2));
    hasFill = uint8_t(in->readUInt(1));
    noHScale = uint8_t(in->readUInt(1));
    noVScale = uint8_t(in->readUInt(1));
    pixelHinting = uint8_t(in->readUInt(1));
    // Reserved bits: with them the flags fill 16 bits, so the next field starts on a whole byte.
    in->readUInt(5);
    noClose = uint8_t(in->readUInt(1));
    endCap = uint8_t(in->readUInt(2));
    // The limit is in the stream just for join value 2; reading it otherwise would shift all that
    // follows.
    if (join == 2) miterLimit = in->readU16();
    // A fill replaces the colour in the stream, so color keeps its default.
    if (hasFill)
        fill.read(in, 83, definition);
    else
        color.readRgba(in);
}

// Just colour and width reach the handler; caps, joins and the other flags are not passed on here.
void LineStyle::apply(float) {
    RenderHandler* handler = swf_get_render_handler();
    if (!handler) return;
    handler->setLineColor(color);
    handler->setLineWidth(width);
}

} // namespace swfplayer
