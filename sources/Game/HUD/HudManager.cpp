// STAND-IN: see the header.
#include "Game/HUD/HudManager.h"

#include "Core/StandInCalls.h"
#include "Game/HUD/HudGauge.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Game/World/LevelObject.h"

#include <cstdio>
#include <string>

CHudManager* CHudManager::GetInstance() {
    static CHudManager manager;
    return &manager;
}

void CHudManager::FlashHealthBar(bool blinkHealth) {
    RecordStandInCall("CHudManager::FlashHealthBar " + std::to_string(blinkHealth));
}

void CHudManager::BlinkShieldBar() {
    RecordStandInCall("CHudManager::BlinkShieldBar");
}

void CHudManager::StopShieldBlink() {
    RecordStandInCall("CHudManager::StopShieldBlink");
}

void CHudManager::StopArmorBlink() {
    RecordStandInCall("CHudManager::StopArmorBlink");
}

void CHudManager::BlinkArmorBar(float ratio) {
    char text[64];
    std::snprintf(text, sizeof text, "CHudManager::BlinkArmorBar %g", double(ratio));
    RecordStandInCall(text);
}

void CHudManager::ShowPower(int32_t index) {
    RecordStandInCall("CHudManager::ShowPower " + std::to_string(index));
}

void CHudManager::EnterBloodlust(int32_t amount, bool flag) {
    RecordStandInCall("CHudManager::EnterBloodlust " + std::to_string(amount) + " " + std::to_string(flag));
}

void CHudManager::LeaveBloodlust() {
    RecordStandInCall("CHudManager::LeaveBloodlust");
}

void CHudManager::FlashHitIndicator(int32_t which) {
    RecordStandInCall("CHudManager::FlashHitIndicator " + std::to_string(which));
}

void CHudManager::SetText(int32_t slot, const std::string& text) {
    if (slot < 0 || slot >= kTextSlots) return;
    RecordStandInCall("CHudManager::SetText " + std::to_string(slot) + " " + text);
    texts_[slot] = text;
}

const std::string& CHudManager::GetText(int32_t slot) const {
    static const std::string empty;
    return slot >= 0 && slot < kTextSlots ? texts_[slot] : empty;
}

void CHudManager::ShowTaskText(int32_t textId, int32_t ms) {
    RecordStandInCall("CHudManager::ShowTaskText " + std::to_string(textId) + " " + std::to_string(ms));
}

void CHudManager::ResetMissionDisplay() {
    RecordStandInCall("CHudManager::ResetMissionDisplay");
}

void CHudManager::ShowSideMissionButton(bool show) {
    RecordStandInCall("CHudManager::ShowSideMissionButton " + std::to_string(show));
    sideMissionButton_ = show;
}

void CHudManager::PressSideMissionButton() {
    if (sideMissionButton_) SideMissionManager::OnButtonPressed();
}

void CHudManager::ShowProgressText(const std::string& text, int32_t ms) {
    RecordStandInCall("CHudManager::ShowProgressText " + text + " " + std::to_string(ms));
}

void CHudManager::ShowResultText(int32_t textId, int32_t ms) {
    RecordStandInCall("CHudManager::ShowResultText " + std::to_string(textId) + " " + std::to_string(ms));
}

void CHudManager::ShowText(int32_t textId) {
    RecordStandInCall("CHudManager::ShowText " + std::to_string(textId));
}

void CHudManager::SetLayoutShown(bool shown) {
    RecordStandInCall("CHudManager::SetLayoutShown " + std::to_string(shown));
    layoutShown_ = shown;
}

void CHudManager::Reset() {
    for (std::string& t : texts_) t.clear();
    layoutShown_ = true;
    sideMissionButton_ = false;
    ResetScriptGauge();
    aimed_ = tapped_ = nullptr;
}

void CHudManager::UpdateScreenTouchZones(int32_t width, int32_t height) {
    RecordStandInCall("CHudManager::ScreenTouchZones " + std::to_string(width) + " " + std::to_string(height));
}

void CHudManager::SetInGameText(int32_t textId, int32_t ms) {
    RecordStandInCall("CHudManager::SetInGameText " + std::to_string(textId) + " " + std::to_string(ms));
}

void CHudManager::ShowHud() {
    RecordStandInCall("CHudManager::ShowHud");
    layoutShown_ = true;
}

void CHudManager::HideHud() {
    RecordStandInCall("CHudManager::HideHud");
    layoutShown_ = false;
}

void CHudManager::BlockInput() {
    RecordStandInCall("CHudManager::BlockInput");
}

void CHudManager::UnblockInput() {
    RecordStandInCall("CHudManager::UnblockInput");
}

void CHudManager::DisableScreenTouch() {
    RecordStandInCall("CHudManager::DisableScreenTouch");
}

void CHudManager::EnableScreenTouch() {
    RecordStandInCall("CHudManager::EnableScreenTouch");
}

void CHudManager::SetObjectOnMiniMap(const LevelObject* object, bool on, int32_t flag) {
    RecordStandInCall("CHudManager::SetObjectOnMiniMap " + (object ? object->name : std::string("null")) + " " +
                      std::to_string(on) + " " + std::to_string(flag));
}

void CHudManager::HighlightElement(int32_t element) {
    RecordStandInCall("CHudManager::HighlightElement " + std::to_string(element));
}

void CHudManager::AnimateCash(int32_t delta) {
    RecordStandInCall("CHudManager::AnimateCash " + std::to_string(delta));
}

void CHudManager::SelectControlsLayout(int32_t layout) {
    RecordStandInCall("CHudManager::SelectControlsLayout " + std::to_string(layout));
}
