#pragma once
// The event a character or listener is told about: the clip-event number (whose name is the
// member its handler is stored under), the key of a key press, and the arguments to pass.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/script/ASValue.h"

#include <cstdint>

namespace swfplayer {

enum EventId : uint8_t {
    EVENT_INVALID = 0,
    EVENT_PRESS = 1,
    EVENT_RELEASE = 2,
    EVENT_RELEASE_OUTSIDE = 3,
    EVENT_ROLL_OVER = 4,
    EVENT_ROLL_OUT = 5,
    EVENT_DRAG_OVER = 6,
    EVENT_DRAG_OUT = 7,
    EVENT_KEY_PRESS = 8,
    EVENT_INITIALIZE = 9,
    EVENT_LOAD = 10,
    EVENT_UNLOAD = 11,
    EVENT_ENTER_FRAME = 12,
    EVENT_MOUSE_DOWN = 13,
    EVENT_MOUSE_UP = 14,
    EVENT_MOUSE_MOVE = 15,
    EVENT_KEY_DOWN = 16,
    EVENT_KEY_UP = 17,
    EVENT_DATA = 18,
    EVENT_CONSTRUCT = 19,
    EVENT_SET_FOCUS = 20,
    EVENT_KILL_FOCUS = 21,
    EVENT_LOAD_COMPLETE = 22,
    EVENT_LOAD_ERROR = 23,
    EVENT_LOAD_INIT = 24,
    EVENT_LOAD_PROGRESS = 25,
    EVENT_LOAD_START = 26,
    EVENT_COUNT = 27,
};

struct EventRecord {
    uint8_t id = EVENT_INVALID;
    uint8_t keyCode = 0;
    // The arguments, argument 0 first (null for none).
    const SwfArray<ASValue>* args = nullptr;
};

// The handler name of an event number 0 to 26 ("onRelease_Outside" for 3); the empty string
// for any other number.
const SwfString& get_event_function_name(int eventId);

} // namespace swfplayer
