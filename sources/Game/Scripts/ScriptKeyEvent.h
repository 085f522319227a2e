#pragma once
// Input event type 13: a key of the game's own key set with its action; the script manager
// listens for it (key 37 pressed skips a cinematic).
#include "Core/EventDispatcher.h"

#include <cstdint>

class ScriptKeyEvent : public GameEvent {
public:
    static constexpr int32_t kType = 13;
    static constexpr int32_t kSkipKey = 37;
    static constexpr int32_t kPressed = 2;
    ScriptKeyEvent(int32_t keyCode, int32_t action) : GameEvent(kType), keyCode(keyCode), action(action) {}
    int32_t keyCode;
    int32_t action;
};
