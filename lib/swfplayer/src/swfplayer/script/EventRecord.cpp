/*
 * Turns a clip-event number into the handler name scripts define for it. A plain name table is
 * copied once into strings that live until exit, so the returned reference stays good after the
 * call.
 */
#include "swfplayer/script/EventRecord.h"

namespace swfplayer {

const SwfString& get_event_function_name(int eventId) {
    // Position is the event number, so the order must follow EventId: index 8 holds "onKeyPress"
    // for EVENT_KEY_PRESS.
    static const char* const kNames[EVENT_COUNT] = {
        "INVALID",       "onPress",        "onRelease",     "onRelease_Outside", "onRoll_Over",     "onRoll_Out",
        "onDrag_Over",   "onDrag_Out",     "onKeyPress",    "onInitialize",      "onLoad",          "onUnload",
        "onEnterFrame",  "onMouseDown",    "onMouseUp",     "onMouseMove",       "onKeyDown",       "onKeyUp",
        "onData",        "onConstruct",    "onSetFocus",    "onKillFocus",       "onLoadComplete",  "onLoadError",
        "onLoadInit",    "onLoadProgress", "onLoadStart",
    };
    // Built once on first use; destroyed at exit.
    static const SwfArray<SwfString> names = [] {
        SwfArray<SwfString> array;
        for (const char* name : kNames) array.pushBack(SwfString(name));
        return array;
    }();
    static const SwfString empty;
    // EVENT_COUNT itself, 27, is already out of range.
    if (eventId < 0 || eventId >= names.size()) return empty;
    return names[eventId];
}

} // namespace swfplayer
