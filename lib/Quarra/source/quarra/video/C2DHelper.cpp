// STAND-IN for the 2D helper: see the header.
#include "quarra/video/C2DHelper.h"

namespace quarra {

void C2DHelper::draw2DImage(ITexture*, const vector2di&, const rect&, const rect*, color, bool) {}

void C2DHelper::draw2DImage(ITexture*, const rect&, const rect&, const rect*, const color*, bool) {}

void C2DHelper::draw2DRectangle(color, const rect&, const rect*) {}

void C2DHelper::draw2DRectangle(const rect&, color, color, color, color, const rect*) {}

void C2DHelper::releaseTextures() {}

} // namespace quarra
