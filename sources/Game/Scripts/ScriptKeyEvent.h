#pragma once
// Input event type 13 as the scripts read it: a HUD button event whose button id is the key and
// whose phase is the action; the script manager listens for it (button 37 released over the
// button skips a cinematic).
#include "Core/GameInputEvent.h"

#include <cstdint>

class ScriptKeyEvent : public GameInputEvent {
public:
    static constexpr int32_t kType = kGameEventButton;
    static constexpr int32_t kSkipKey = 37;
    static constexpr int32_t kPressed = 2;
    ScriptKeyEvent(int32_t keyCode, int32_t action) : GameInputEvent(kType, action, keyCode, -1, nullptr) {}
};
