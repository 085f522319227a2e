// STAND-IN for the in-game text layer: see the header.
#include "Game/Menus/InGameTextLayout.h"

#include "Core/StandInCalls.h"
#include "Game/Menus/NativeMenuMgr.h"

InGameTextLayout* InGameTextLayout::GetInstance() {
    static InGameTextLayout instance;
    return &instance;
}

void InGameTextLayout::ShowText(const std::string& text) {
    RecordStandInCall("InGameTextLayout::ShowText " + text);
}

void InGameTextLayout::ShowUnlockPopup(int32_t level) {
    RecordStandInCall("InGameTextLayout::ShowUnlockPopup " + std::to_string(level));
    unlockPopupAllowed = false;
}

void InGameTextLayout::ShowTutorial(int32_t title, int32_t text, int32_t flag) {
    NativeMenuMgr::GetInstance()->ShowTutorial(title, text, flag);
}

void InGameTextLayout::ShowStuntMessage(int32_t textId, int32_t metres, int32_t respect) {
    RecordStandInCall("InGameTextLayout::ShowStuntMessage " + std::to_string(textId) + " " + std::to_string(metres) +
                      " " + std::to_string(respect));
}

void InGameTextLayout::Reset() {
    *this = InGameTextLayout();
}
