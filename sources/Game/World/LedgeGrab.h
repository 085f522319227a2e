#pragma once
// The ledge a falling character grabbed: the contact listener fills it when the character
// hangs on (movement state 3): the animation it interrupted, the ledge's height above the
// character and the time it may hang on (5000 ms at the grab).
#include <cstdint>

struct LedgeGrab {
    bool started = false;
    int32_t animation = 0;
    float height = 0.0f;
    float timer = 0.0f;
    bool active = false;
};
