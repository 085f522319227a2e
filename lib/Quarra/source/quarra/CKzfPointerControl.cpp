/*
 * Converts the pointer position between whole pixels and fractions of a Width by Height screen.
 * The position is read from the mouse's cursor 0 and is the origin when there is no mouse or
 * cursor.
 */
#include "quarra/CKzfPointerControl.h"

#include "kzf/input/InputDevice.h"

#include <cmath>

namespace quarra {

namespace {
// A float position to whole pixels, saturating instead of overflowing.
int32_t toPixels(float v) {
    // Only NaN differs from itself, and casting it to an integer is undefined.
    if (!(v == v)) return 0;
    // This is the largest float below 2^31; the next one no longer fits.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}
} // namespace

CKzfPointerControl::CKzfPointerControl(kzf::Mouse* mouse, IDevice* device, uint32_t width, uint32_t height)
    : Mouse(mouse), Device(device), Width(width), Height(height) {}

void CKzfPointerControl::setPosition(float x, float y) {
    setPosition(toPixels(x * float(Width)), toPixels(y * float(Height)));
}

vector2di CKzfPointerControl::getPosition() const {
    const kzf::Cursor* cursor = Mouse ? Mouse->GetCursor(0) : nullptr;
    if (!cursor) return {};
    return {kzf::PackedX(cursor->position), kzf::PackedY(cursor->position)};
}

vector2d CKzfPointerControl::getRelativePosition() const {
    vector2di p = getPosition();
    return {Width ? float(p.X) / float(Width) : 0.0f, Height ? float(p.Y) / float(Height) : 0.0f};
}

} // namespace quarra
