#pragma once
// STAND-IN: the GUI font interface as far as the text scene node draws with it: one draw of a
// wide text into a rectangle. The GUI toolkit's font interface (with its bitmap and TrueType
// fonts) replaces this file.
#include "quarra/core/Color.h"
#include "quarra/core/Geometry.h"
#include "quarra/core/IRefCounted.h"

namespace quarra {

class IGUIFont : public virtual IRefCounted {
public:
    ~IGUIFont() override = default;
    // Draws the text into `position` in the colour, centred horizontally and vertically as asked,
    // clipped to `clip` when one is given.
    virtual void draw(const wchar_t* text, const rect& position, color textColor, bool hcenter, bool vcenter,
                      const rect* clip) = 0;
};

} // namespace quarra
