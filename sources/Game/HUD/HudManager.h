#pragma once
// STAND-IN: the HUD manager as the pickups meet it: the status bars' flash and the in-game text
// slots, each recorded ("CHudManager::FlashHealthBar <blink>", "CHudManager::SetText <slot>
// <text>"). The HUD manager itself replaces this file and its source.
#include <cstdint>
#include <string>

class HudGauge;

class CHudManager {
public:
    static constexpr int32_t kTextSlots = 10;
    static CHudManager* GetInstance();

    // Flashes the status bars; blinkHealth also blinks the health bar.
    void FlashHealthBar(bool blinkHealth);
    // Flashes one of the hit indicators ("CHudManager::FlashHitIndicator <which>").
    void FlashHitIndicator(int32_t which);
    // The shield gauge filled and blinking ("CHudManager::BlinkShieldBar"), the icon of the
    // selected power ("CHudManager::ShowPower <index>") and the underlay layer's rage display
    // ("CHudManager::EnterBloodlust <amount> <flag>").
    void BlinkShieldBar();
    // The shield or armour bar stops blinking ("CHudManager::StopShieldBlink",
    // "CHudManager::StopArmorBlink"); the armour gauge at the ratio, blinking
    // ("CHudManager::BlinkArmorBar <ratio>").
    void StopShieldBlink();
    void StopArmorBlink();
    void BlinkArmorBar(float ratio);
    void ShowPower(int32_t index);
    void EnterBloodlust(int32_t amount, bool flag);
    // The rage display ends ("CHudManager::LeaveBloodlust").
    void LeaveBloodlust();
    // Shows the text in the slot 0..9 (others are passed over).
    void SetText(int32_t slot, const std::string& text);
    const std::string& GetText(int32_t slot) const;
    // Shows the localised text of that id ("CHudManager::ShowText <id>").
    void ShowText(int32_t textId);
    // Shows the localised text of that id as the in-game text for so many milliseconds
    // ("CHudManager::SetInGameText <id> <ms>").
    void SetInGameText(int32_t textId, int32_t ms);
    // The mission's task text for so many milliseconds (-1: none; "CHudManager::ShowTaskText
    // <id> <ms>") and the reset of the mission display ("CHudManager::ResetMissionDisplay").
    void ShowTaskText(int32_t textId, int32_t ms);
    void ResetMissionDisplay();
    // The side-mission offer button shown or hidden ("CHudManager::ShowSideMissionButton <0|1>").
    void ShowSideMissionButton(bool show);
    // The button's control event (a touch on it; on a desktop the Return key, see
    // ControlSettings.cpp): SideMissionManager::OnButtonPressed, which decides whether the press
    // counts. Nothing while the button is hidden, as nothing can touch it then.
    void PressSideMissionButton();
    bool IsSideMissionButtonShown() const { return sideMissionButton_; }
    // A side-mission stage's progress line ("CHudManager::ShowProgressText <text> <ms>") and a
    // result text by id ("CHudManager::ShowResultText <id> <ms>").
    void ShowProgressText(const std::string& text, int32_t ms);
    void ShowResultText(int32_t textId, int32_t ms);
    // The in-game HUD layout's shown flag (set at start; "CHudManager::SetLayoutShown <0|1>").
    void SetLayoutShown(bool shown);
    bool IsLayoutShown() const { return layoutShown_; }
    // The HUD shown or hidden (the layout's shown flag) and its input and screen touch, as a
    // mission's intro takes them away and gives them back (recorded "CHudManager::<call>").
    bool IsHudShown() const { return layoutShown_; }
    void ShowHud();
    void HideHud();
    void BlockInput();
    void UnblockInput();
    void DisableScreenTouch();
    void EnableScreenTouch();
    // An object on the minimap or off it (recorded "CHudManager::SetObjectOnMiniMap <name> <on>
    // <flag>").
    void SetObjectOnMiniMap(const class LevelObject* object, bool on, int32_t flag);
    // Draws the player's eye to one HUD element (recorded "CHudManager::HighlightElement <id>").
    void HighlightElement(int32_t element);
    // The cash counter counts by the change ("CHudManager::AnimateCash <delta>") and the control
    // layout the player's model uses is shown ("CHudManager::SelectControlsLayout <layout>").
    void AnimateCash(int32_t delta);
    void SelectControlsLayout(int32_t layout);

    // The full-screen element's two touch zones recomputed from the screen size (recorded
    // "CHudManager::ScreenTouchZones <width> <height>").
    void UpdateScreenTouchZones(int32_t width, int32_t height);

    // STAND-IN for the script gauge (HudScriptGauge.cpp): shown or hidden, its bar in the
    // default style (0) or one of its two others (1, 2), and its bar; changes of the first two
    // are recorded ("CHudManager::ShowScriptGauge <0|1>", "CHudManager::ScriptGaugeStyle <n>").
    void ShowScriptGauge(bool show);
    void UseDefaultScriptGaugeStyle();
    void UseScriptGaugeStyle1();
    void UseScriptGaugeStyle2();
    bool IsScriptGaugeShown() const;
    int32_t GetScriptGaugeStyle() const;
    HudGauge* GetScriptGauge();
    // The aim test (the object lies under the player's aim) and the tap test (the user tapped it
    // on the screen); the stand-in answers for the one object each that was set (null: none).
    bool IsUnderAim(const class LevelObject* object) const { return object && object == aimed_; }
    bool IsTapped(const class LevelObject* object) const { return object && object == tapped_; }
    void SetAimedObject(const class LevelObject* object) { aimed_ = object; }
    void SetTappedObject(const class LevelObject* object) { tapped_ = object; }

    void Reset();

private:
    std::string texts_[kTextSlots];
    bool layoutShown_ = true;
    bool sideMissionButton_ = false;
    const class LevelObject* aimed_ = nullptr;
    const class LevelObject* tapped_ = nullptr;
};
