// STAND-IN for the Flash player's context: see the header.
#include "Game/Flash/PlayerContext.h"

#include "Core/Application.h"

#include <memory>

namespace {
std::unique_ptr<PlayerContext> g_context;
}

// Settings and driver are read at creation; a later caller's settings are ignored.
PlayerContext* PlayerContext::getOrCreate(const PlayerContextSettings& settings) {
    if (!g_context) {
        g_context = std::make_unique<PlayerContext>();
        g_context->settings_ = settings;
        g_context->driver_ = Application::GetVideoDriver();
    }
    return g_context.get();
}

PlayerContext* PlayerContext::Get() {
    return g_context.get();
}

// Destroys the context, so pointers handed out earlier dangle; the next getOrCreate builds a new
// one.
void PlayerContext::Reset() {
    g_context.reset();
}
