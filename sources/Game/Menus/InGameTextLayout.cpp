// STAND-IN for the in-game text layer: see the header.
#include "Game/Menus/InGameTextLayout.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/Menus/NativeMenuMgr.h"

#include "kzf/input/InputDevice.h"
#include "kzf/input/InputManager.h"

InGameTextLayout* InGameTextLayout::GetInstance() {
    static InGameTextLayout instance;
    return &instance;
}

void InGameTextLayout::ShowText(const std::string& text) {
    RecordStandInCall("InGameTextLayout::ShowText " + text);
}

void InGameTextLayout::ShowUnlockPopup(int32_t level) {
    RecordStandInCall("InGameTextLayout::ShowUnlockPopup " + std::to_string(level));
    // Cleared on each call but not tested here, so a caller that honours the flag has to check it
    // first.
    unlockPopupAllowed = false;
}

void InGameTextLayout::ShowTutorial(int32_t title, int32_t text, int32_t flag) {
    NativeMenuMgr::GetInstance()->ShowTutorial(title, text, flag);
}

void InGameTextLayout::ShowVehicleTutorial(int32_t kind) {
    RecordStandInCall("InGameTextLayout::ShowVehicleTutorial " + std::to_string(kind));
    ++vehicleTutorials;
}

void InGameTextLayout::ShowStuntMessage(int32_t textId, int32_t metres, int32_t respect) {
    RecordStandInCall("InGameTextLayout::ShowStuntMessage " + std::to_string(textId) + " " + std::to_string(metres) +
                      " " + std::to_string(respect));
}

void InGameTextLayout::SetTimer(bool show, int32_t minutes, int32_t seconds, int32_t hundredths) {
    // Returns early when all four values are unchanged, so a timer set every frame is recorded
    // only when it moves, as from 10 to 11 hundredths.
    if (show == timerShown && minutes == timerMinutes && seconds == timerSeconds && hundredths == timerHundredths)
        return;
    timerShown = show;
    timerMinutes = minutes;
    timerSeconds = seconds;
    timerHundredths = hundredths;
    RecordStandInCall("InGameTextLayout::SetTimer " + std::to_string(show) + " " + std::to_string(minutes) + " " +
                      std::to_string(seconds) + " " + std::to_string(hundredths));
}

void InGameTextLayout::SetInGameText7(int32_t textId) {
    // Negative ids become -1 before the comparison, so -5 after -1 is no change and is not
    // recorded.
    if (textId < 0) textId = -1;
    if (textId == text7) return;
    text7 = textId;
    RecordStandInCall("InGameTextLayout::SetInGameText7 " + std::to_string(textId));
}

void InGameTextLayout::ShowOfferPopup(int32_t textId) {
    RecordStandInCall("InGameTextLayout::ShowOfferPopup " + std::to_string(textId));
    offerText = textId;
    // Makes the next poll that finds a keyboard skip its keys, so the press that led to the offer
    // does not also answer it.
    offerKeysArmed = false;
    NativeMenuMgr::GetInstance()->popupShown = true;
}

void InGameTextLayout::AnswerOfferPopup(int32_t answer) {
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    // With no popup shown the answer is dropped, neither stored nor recorded.
    if (!menus->popupShown) return;
    RecordStandInCall("InGameTextLayout::AnswerOfferPopup " + std::to_string(answer));
    menus->popupAnswer = answer;
    menus->popupAnswered = true;
}

// Does not test whether an offer is open; AnswerOfferPopup discards the key press if none is.
void InGameTextLayout::PollOfferPopupKeys() {
    Application* app = Application::GetInstance();
    const kzf::InputDevice* keyboard = app ? app->GetInputManager().GetKeyboard() : nullptr;
    // Leaves before arming, so a poll without a keyboard does not use up the skipped one.
    if (!keyboard) return;
    if (!offerKeysArmed) {
        offerKeysArmed = true;
        return;
    }
    auto pressed = [keyboard](int32_t key) { return kzf::ButtonState::WasPressed(keyboard->GetButton(key)); };
    // Return is tested first, so it wins over Escape or Backspace pressed in the same poll.
    if (pressed(kzf::kKeyReturn))
        AnswerOfferPopup(kOfferAccepted);
    else if (pressed(kzf::kKeyEscape) || pressed(kzf::kKeyBackspace))
        AnswerOfferPopup(kOfferRefused);
}

// Restores this object's own fields; the popup flags live in NativeMenuMgr and are not assigned
// here.
void InGameTextLayout::Reset() {
    *this = InGameTextLayout();
}
