#pragma once
// STAND-IN: the in-game text layer as the player meets it: the "Level Up" text, the level's
// unlock pop-up (shown only while the layer allows one; showing it uses the permission), the
// tutorials (through the menus' tutorial stand-in) and the live stunt and jump messages. Each
// is recorded ("InGameTextLayout::<call> ..."). The text layer replaces this file and its
// source.
#include <cstdint>
#include <string>

class InGameTextLayout {
public:
    static InGameTextLayout* GetInstance();

    void ShowText(const std::string& text);
    bool CanShowUnlockPopup() const { return unlockPopupAllowed; }
    void ShowUnlockPopup(int32_t level);
    void ShowTutorial(int32_t title, int32_t text, int32_t flag);
    // The tutorial of a vehicle kind (its kind id), recorded ("InGameTextLayout::ShowVehicleTutorial
    // <kind>"); each shown counts in vehicleTutorials.
    void ShowVehicleTutorial(int32_t kind);
    int32_t vehicleTutorials = 0;
    // A stunt or jump message: the text id with its metres and respect.
    void ShowStuntMessage(int32_t textId, int32_t metres, int32_t respect);
    // The HUD countdown shown (minutes, seconds, hundredths) or hidden, and in-game text slot 7
    // by text id (-1 clears it); each change is recorded ("InGameTextLayout::SetTimer <show>
    // <m> <s> <h>", "InGameTextLayout::SetInGameText7 <id>"), a repeat of what shows is not.
    void SetTimer(bool show, int32_t minutes, int32_t seconds, int32_t hundredths);
    void SetInGameText7(int32_t textId);
    // The offer popup: the text of that id in slot 15, the menu manager's popupShown set; the
    // answer comes back through the menu manager's popupAnswered and popupAnswer (recorded
    // "InGameTextLayout::ShowOfferPopup <id>").
    void ShowOfferPopup(int32_t textId);
    int32_t offerText = -1;
    // The offer popup's buttons: while it is shown, an answer (2 OK, 1 refuse) goes to the menu
    // manager as the popup's own buttons give it (recorded "InGameTextLayout::AnswerOfferPopup
    // <answer>"); nothing while no popup shows. On a desktop Return is OK and Escape or
    // Backspace refuse (PollOfferPopupKeys, once a frame while the offer screen is open; its
    // first poll after the popup showed reads nothing, so the press that opened the screen is
    // no answer).
    static constexpr int32_t kOfferRefused = 1;
    static constexpr int32_t kOfferAccepted = 2;
    void AnswerOfferPopup(int32_t answer);
    void PollOfferPopupKeys();
    bool offerKeysArmed = false;

    bool timerShown = false;
    int32_t timerMinutes = 0;
    int32_t timerSeconds = 0;
    int32_t timerHundredths = 0;
    int32_t text7 = -1;

    bool unlockPopupAllowed = true;

    void Reset();
};
