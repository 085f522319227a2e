#include "swfplayer/builtins/GlobalFunctions.h"

#include "swfplayer/base/SwfLog.h"

namespace swfplayer {

void as_global_trace(const NativeCallInfo& fn) {
    if (fn.argCount < 1) return;
    SwfString scratch;
    swf_trace("%s\n", fn.arg(0).toString(scratch).c_str());
}

} // namespace swfplayer
