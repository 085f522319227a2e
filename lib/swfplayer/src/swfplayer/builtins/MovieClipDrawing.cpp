/*
 * Turns the drawing calls of scripts into calls on a movie clip's canvas. Each function finds its
 * clip, converts pixels to twips and colour numbers to colour bytes, and passes them on; the
 * drawing state itself is in the canvas.
 */
#include "swfplayer/builtins/MovieClipDrawing.h"

#include "swfplayer/builtins/MovieClipMethods.h"
#include "swfplayer/display/Sprite.h"
#include "swfplayer/shape/DrawingCanvas.h"

namespace swfplayer {

namespace {

DrawingCanvas* canvasOf(const NativeCallInfo& fn) {
    sprite* clip = movieClipOf(fn);
    return clip ? clip->getCanvas() : nullptr;
}

// Pixels to twips, as floats.
float twips(const NativeCallInfo& fn, int32_t n) {
    return float(fn.arg(n).toNumber() * 20.0);
}

// The red, green and blue of a 0xRRGGBB number, opaque.
SwfColor rgbOf(const ASValue& value) {
    // The cast to bytes drops anything above the low 24 bits: 0xFF8000 gives 255, 128, 0.
    const uint32_t rgb = uint32_t(value.toInt32());
    return SwfColor{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255};
}

} // namespace

void sprite_begin_fill(const NativeCallInfo& fn) {
    DrawingCanvas* canvas = canvasOf(fn);
    if (!canvas) return;
    SwfColor color{0, 0, 0, 255};
    if (fn.argCount >= 1) color = rgbOf(fn.arg(0));
    if (fn.argCount >= 2) {
        const int32_t alpha = fn.arg(1).toInt32();
        // Whole-number arithmetic, rounded down: 50 gives 127, and 150 is held at 100 and gives
        // 255.
        color.a = alpha < 1 ? 0 : uint8_t((alpha < 100 ? alpha : 100) * 255 / 100);
    }
    canvas->beginFill(color);
}

void sprite_end_fill(const NativeCallInfo& fn) {
    if (DrawingCanvas* canvas = canvasOf(fn)) canvas->endFill();
}

void sprite_line_to(const NativeCallInfo& fn) {
    // Tested before the canvas is asked for, so a call with too few arguments does not make one.
    if (fn.argCount < 2) return;
    if (DrawingCanvas* canvas = canvasOf(fn)) canvas->lineTo(twips(fn, 0), twips(fn, 1));
}

void sprite_move_to(const NativeCallInfo& fn) {
    if (fn.argCount < 2) return;
    if (DrawingCanvas* canvas = canvasOf(fn)) canvas->moveTo(twips(fn, 0), twips(fn, 1));
}

void sprite_curve_to(const NativeCallInfo& fn) {
    if (fn.argCount < 4) return;
    if (DrawingCanvas* canvas = canvasOf(fn))
        canvas->curveTo(twips(fn, 0), twips(fn, 1), twips(fn, 2), twips(fn, 3));
}

void sprite_clear(const NativeCallInfo& fn) {
    // Goes to the clip directly, as canvasOf would make a canvas only for it to be dropped.
    if (sprite* clip = movieClipOf(fn)) clip->clearCanvas();
}

void sprite_line_style(const NativeCallInfo& fn) {
    DrawingCanvas* canvas = canvasOf(fn);
    if (!canvas) return;
    // No arguments removes the line style, whereas a thickness of 0 still sets one, of width 0.
    if (fn.argCount == 0) {
        canvas->clearLineStyle();
        return;
    }
    const double thickness = fn.arg(0).toNumber();
    // Not above 255 pixels; NaN draws no line.
    const float width = !(thickness > 0) ? 0.0f : thickness < 255 ? float(int32_t(thickness * 20)) : 5100.0f;
    SwfColor color{0, 0, 0, 255};
    if (fn.argCount >= 2) color = rgbOf(fn.arg(1));
    if (fn.argCount >= 3) {
        double alpha = fn.arg(2).toNumber();
        // The alpha keeps its fraction, unlike in beginFill: 50.5 gives 128. NaN fails the first
        // comparison and becomes 0, so the cast to a byte stays in range.
        alpha = alpha > 0 ? (alpha < 100 ? alpha : 100) : 0;
        color.a = uint8_t(alpha / 100 * 255);
    }
    canvas->lineStyle(width, color);
}

} // namespace swfplayer
