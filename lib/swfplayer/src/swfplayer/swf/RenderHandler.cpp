// STAND-IN: see the header.
#include "swfplayer/swf/RenderHandler.h"

namespace swfplayer {

namespace {
RenderHandler* g_renderHandler = nullptr;
} // namespace

RenderHandler* swf_get_render_handler() {
    return g_renderHandler;
}

void swf_set_render_handler(RenderHandler* handler) {
    g_renderHandler = handler;
}

} // namespace swfplayer
