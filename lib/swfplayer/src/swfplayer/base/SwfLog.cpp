/*
 * Formats the player's printf-style messages and passes them to the host's log operation, with
 * both entry points sharing one formatter and one buffer.
 */
#include "swfplayer/base/SwfLog.h"

#include "swfplayer/base/FlashHostInterface.h"

#include <cstdarg>
#include <cstdio>

namespace swfplayer {

namespace {

// Shared by every message: the player runs on one thread.
char g_buffer[500];

void emit(int level, const char* format, va_list args) {
    FlashHostInterface* host = swf_get_host_interface();
    if (!host) return;
    // At most 499 characters and a terminator are written; the next message overwrites them.
    std::vsnprintf(g_buffer, sizeof g_buffer, format, args);
    host->log(level, g_buffer, nullptr);
}

} // namespace

void swf_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(1, format, args);
    va_end(args);
}

void swf_trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(0, format, args);
    va_end(args);
}

} // namespace swfplayer
