#pragma once
// STAND-IN: the on-screen controls of the HUD as the player meets them: the fire touch and the
// throw button's strength (what the buttons report), and what the player's frame shows: the
// fire, weapon-switch, reload, cover, action and get-up buttons, the throw button's blink, the
// context prompt, the foot or vehicle layout and the weapon display. The HUD's elements replace
// this file and its source.
#include <cstdint>

class LevelObject;

class HudControls {
public:
    static HudControls* GetInstance();

    enum Prompt : int32_t { kPromptDefault = 0, kPromptVehicle = 1, kPromptMarker = 2, kPromptMarkerText = 3, kPromptPickup = 4 };
    enum CoverButton : int32_t { kCoverHidden = 0, kCoverTake = 1, kCoverLeave = 2 };
    static constexpr uint32_t kActionReshowMs = 1000;

    // What the buttons report: the fire button's touch held, and the throw strength (0 to 1)
    // the throw button's drag gives.
    bool fireTouchHeld = false;
    float throwStrength = 1.0f;

    // The action button: hidden at once; a timed hide comes back kActionReshowMs later.
    void HideActionButton(bool timed, uint32_t now);
    // The timed hide over: the button shown again.
    void UpdateActionButton(uint32_t now);
    bool actionShown = true;
    bool actionTimed = false;
    uint32_t actionHiddenAt = 0;

    // The weapon display (recorded "HudControls::ShowWeapon <kind>"), passed to the HUD's weapon
    // selector.
    void ShowWeapon(int32_t kind);
    int32_t shownWeapon = -1;

    bool fireShown = false;
    bool weaponSwitchShown = false;
    bool reloadShown = false;
    bool throwBlinking = false;
    bool getUpShown = false;
    int32_t coverButton = kCoverHidden;
    int32_t prompt = kPromptDefault;
    int32_t promptText = 0;
    bool footLayout = true;
    bool driverControls = false;
    bool boostEnabled = false;
    bool exitShown = false;
    bool vehicleModeShown[2] = {false, false};

    void Reset();
};
