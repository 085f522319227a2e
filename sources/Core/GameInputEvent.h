#pragma once
// The HUD's input events: a type, then a phase, a code, a value and a pointer. The three numbers
// are 32-bit fields that each type reads its own way: buttons (type 13) carry phase 0 pressed,
// 1 held, 2 released over the button, 3 released elsewhere, the button's id as code and its two
// parameters as value and pointer (ints); a stick (7) carries its direction angle in radians as
// the phase and its magnitude as the code (floats); steering (9, 14) and pedals (11) carry a
// direction byte as the phase and the amount as a float code; the tilt sample (6) its x and y as
// float code and value. Posted by the HUD's elements through the event dispatcher and read by
// the control handlers.
#include "Core/EventDispatcher.h"

#include <bit>
#include <cstdint>

enum : int32_t {
    kGameEventStickMoved = 7,
    kGameEventStickReleased = 8,
    kGameEventSteer = 9,
    kGameEventPedal = 11,
    kGameEventButton = 13,
    kGameEventWheelSteer = 14,
};

class GameInputEvent : public GameEvent {
public:
    GameInputEvent(int32_t type, int32_t phase, int32_t code, int32_t value, void* pointer)
        : GameEvent(type), phase(phase), code(code), value(value), pointer(pointer) {}
    // An event whose fields are read as floats (sticks, the tilt sample) or as a direction byte
    // and a float amount (steering, pedals).
    static GameInputEvent Floats(int32_t type, float phase, float code, float value = 0.0f) {
        return GameInputEvent(type, std::bit_cast<int32_t>(phase), std::bit_cast<int32_t>(code),
                              std::bit_cast<int32_t>(value), nullptr);
    }
    static GameInputEvent Directed(int32_t type, uint8_t direction, float amount) {
        return GameInputEvent(type, int32_t(direction), std::bit_cast<int32_t>(amount), 0, nullptr);
    }
    float PhaseFloat() const { return std::bit_cast<float>(phase); }
    uint8_t PhaseByte() const { return uint8_t(uint32_t(phase) & 0xFFu); }
    float CodeFloat() const { return std::bit_cast<float>(code); }
    float ValueFloat() const { return std::bit_cast<float>(value); }

    int32_t phase;
    int32_t code;
    int32_t value;
    void* pointer;
};
