#pragma once
// The global functions scripts call by name that are not class constructors. So far trace; the
// others stay bound to the placeholder native until their turn.
#include "swfplayer/script/ASEnvironment.h"

namespace swfplayer {

// trace(value): the value's text goes to the player's trace log, one line per call.
void as_global_trace(const NativeCallInfo& fn);

} // namespace swfplayer
