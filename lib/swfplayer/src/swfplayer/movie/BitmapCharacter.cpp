/*
 * Draws a bitmap as a rectangle and answers hit tests and bounds from that same rectangle, which
 * is settled at construction and does not follow later changes to the bitmap's info.
 */
#include "swfplayer/movie/BitmapCharacter.h"

#include "swfplayer/display/DisplayCharacter.h"
#include "swfplayer/swf/RenderHandler.h"

namespace swfplayer {

BitmapCharacter::BitmapCharacter(SwfPlayer* player, BitmapInfo* info, const SwfRect* bounds)
    : CharacterDefinition(player), bitmapInfo_(info) {
    if (bounds) {
        bounds_ = *bounds;
    } else if (info) {
        // Twenty twips make a pixel, so an image 100 pixels wide gets an xmax of 2000.
        bounds_.xmax = float(info->getLogicalWidth()) * 20.0f;
        bounds_.ymax = float(info->getLogicalHeight()) * 20.0f;
    }
}

BitmapCharacter::~BitmapCharacter() = default;

void BitmapCharacter::display(DisplayCharacter* character) {
    RenderHandler* handler = swf_get_render_handler();
    if (!handler || !character || !bitmapInfo_) return;
    // White put through the transform yields the tint and alpha to draw the image with.
    const SwfColor color = character->getWorldColorTransform().transformColor(SwfColor{255, 255, 255, 255});
    // The image covers only its share of a host texture that is larger than it; otherwise the
    // share is the whole texture.
    SwfRect uv;
    uv.xmax = bitmapInfo_->getUScale();
    uv.ymax = bitmapInfo_->getVScale();
    handler->drawBitmap(character->getWorldMatrix(), bitmapInfo_.get(), bounds_, uv, color);
}

bool BitmapCharacter::pointTestLocal(float x, float y) {
    // Edges count as inside, and so do transparent pixels: the image itself is not consulted.
    return bounds_.xmin <= x && x <= bounds_.xmax && bounds_.ymin <= y && y <= bounds_.ymax;
}

void BitmapCharacter::getBound(SwfRect* out) {
    if (out) *out = bounds_;
}

} // namespace swfplayer
