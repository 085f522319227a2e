#pragma once
// STAND-IN for the movie player's render handler: the drawing operations every character goes
// through. Until the engine's handler lands only the operations the display list calls exist,
// and the process-wide slot stays empty unless a test installs a handler of its own.
#include <cstdint>

namespace swfplayer {

class RenderHandler {
public:
    virtual ~RenderHandler() = default;

    virtual void setBlendMode(int32_t) {}
    // A mask is drawn between beginSubmitMask and endSubmitMask; what follows is clipped to it
    // until disableMask.
    virtual void beginSubmitMask() {}
    virtual void endSubmitMask() {}
    virtual void disableMask() {}
};

// The process-wide render handler, or null.
RenderHandler* swf_get_render_handler();
void swf_set_render_handler(RenderHandler* handler);

} // namespace swfplayer
