#pragma once
// The HUD's input events: a type (13 for buttons; sticks, wheels and slide controls use their
// own), a phase, a code, a value and a pointer. Button events carry phase 0 pressed, 1 held, 2
// released over the button, 3 released elsewhere, the button's id as code and its two
// parameters as value and pointer. Posted by the HUD's elements through the event dispatcher.
#include "Core/EventDispatcher.h"

#include <cstdint>

enum : int32_t { kGameEventButton = 13 };

class GameInputEvent : public GameEvent {
public:
    GameInputEvent(int32_t type, int32_t phase, int32_t code, int32_t value, void* pointer)
        : GameEvent(type), phase(phase), code(code), value(value), pointer(pointer) {}
    int32_t phase;
    int32_t code;
    int32_t value;
    void* pointer;
};
