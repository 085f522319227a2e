#pragma once
// The player's messages: formatted into one shared 500-byte buffer (longer text is cut) and
// handed to the host interface's log operation, level 1 for swf_log and 0 for swf_trace.
// Without a host interface nothing is formatted.

namespace swfplayer {

void swf_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void swf_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace swfplayer
