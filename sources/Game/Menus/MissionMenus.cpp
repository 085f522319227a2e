/*
 * Answers questions about which menus are up and turns menu actions into recorded calls. The
 * answers come either from flags in this file, changed through their setters and kept until set
 * again, or live from the menu bridge and the state stack, which therefore have no setter here.
 * The actions keep no state: they write a record line, directly or through NativeMenuMgr, and
 * leave the flags alone.
 */
#include "Game/Menus/MissionMenus.h"

#include "Core/StandInCalls.h"
#include "Game/Menus/FlashMenuBridge.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "StateMachine/StateMachine.h"

namespace {

bool g_mainMenuOpen = false;
bool g_cinematicOverlay = false;
bool g_weaponTutorialShown = false;

} // namespace

bool IsPauseMenuOpen() {
    return FlashMenuBridge::GetInstance()->inGameMenuOpen;
}

bool IsMainMenuOpen() {
    return g_mainMenuOpen;
}

void SetMainMenuOpen(bool open) {
    g_mainMenuOpen = open;
}

namespace {
bool g_blockingMenuOpen = false;
} // namespace

bool IsBlockingMenuOpen() {
    return g_blockingMenuOpen;
}

void SetBlockingMenuOpen(bool open) {
    g_blockingMenuOpen = open;
}

bool IsMenuBackground() {
    return GetStateStackFlags().mainMenuOverCity;
}

void SetInGameText8(const std::string& text) {
    // The menu manager writes the record, with the slot number as part of it: "menu in-game text 8
    // " followed by the text.
    NativeMenuMgr::GetInstance()->SetInGameText(8, text);
}

void SetInGameText9(int32_t textId) {
    // The id is not compared with an earlier one, so repeats are recorded again and a clear
    // appears as "menu in-game text 9 -1".
    RecordStandInCall("menu in-game text 9 " + std::to_string(textId));
}

void SetInGameText10(int32_t textId) {
    RecordStandInCall("menu in-game text 10 " + std::to_string(textId));
}

void SetInGameText12(int32_t nameId) {
    RecordStandInCall("menu in-game text 12 " + std::to_string(nameId));
}

void ShowAchievementPopup(int32_t id) {
    RecordStandInCall("menu achievement " + std::to_string(id));
}

void ShowMissionResultPanel() {
    RecordStandInCall("menu mission result");
}

bool HasCinematicOverlay() {
    return g_cinematicOverlay;
}

void SetCinematicOverlay(bool exists) {
    g_cinematicOverlay = exists;
}

void UpdateCinematicOverlay(int32_t ms) {
    // The overlay flag is not consulted, so the call is recorded even while HasCinematicOverlay is
    // false.
    RecordStandInCall("menu cinematic overlay update " + std::to_string(ms));
}

void DrawCinematicOverlay() {
    RecordStandInCall("menu cinematic overlay draw");
}

void SetCinematicTextDialogue(int32_t textId) {
    RecordStandInCall("menu cinematic dialogue " + std::to_string(textId));
}

void SetCinematicTextName(int32_t nameId) {
    RecordStandInCall("menu cinematic name " + std::to_string(nameId));
}

namespace {
// Starts true, unlike the other flags here: the bridge counts as ready until a caller clears it.
bool g_menuBridgeReady = true;
} // namespace

bool IsMenuBridgeReady() {
    return g_menuBridgeReady;
}

void SetMenuBridgeReady(bool ready) {
    g_menuBridgeReady = ready;
}

void PushFailureState() {
    RecordStandInCall("GSFailure push");
}

bool IsWeaponTutorialShown() {
    return g_weaponTutorialShown;
}

void SetWeaponTutorialShown(bool shown) {
    g_weaponTutorialShown = shown;
}
