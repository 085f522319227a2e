#pragma once
// STAND-IN: the menus as the script manager's frame meets them, until the menu bridge's layouts
// and menu states land: which menus are up, the in-game text layout's slots 8 and 9, its
// achievement pop-up and mission result panel, the cinematic overlay layout, and the failure
// state pushed after a mission's end. Each action is recorded ("menu ...", "GSFailure push").
#include <cstdint>
#include <string>

// The pause menu is open (the in-game menu).
bool IsPauseMenuOpen();
// The main menu is open.
bool IsMainMenuOpen();
void SetMainMenuOpen(bool open);
// The city runs as the main menu's background.
bool IsMenuBackground();
// A blocking menu state is open (the side-mission offer screen sets it while it is up).
bool IsBlockingMenuOpen();
void SetBlockingMenuOpen(bool open);

// The layout's slots when it exists: 8 a text ("menu in-game text 8 <text>"), 9 a text id (-1
// clears; "menu in-game text 9 <id>").
void SetInGameText8(const std::string& text);
void SetInGameText9(int32_t textId);
// Lines 10 (a text id) and 12 (a name id; -2 a non-breaking space) of the layout, -1 clears
// ("menu in-game text 10 <id>", "menu in-game text 12 <id>").
void SetInGameText10(int32_t textId);
void SetInGameText12(int32_t nameId);
// "menu achievement <id>", "menu mission result".
void ShowAchievementPopup(int32_t id);
void ShowMissionResultPanel();
// The cinematic overlay layout: whether it exists, its update ("menu cinematic overlay update
// <ms>") and draw ("menu cinematic overlay draw").
bool HasCinematicOverlay();
void SetCinematicOverlay(bool exists);
void UpdateCinematicOverlay(int32_t ms);
void DrawCinematicOverlay();
// The overlay's dialogue and speaker name lines, -1 clears ("menu cinematic dialogue <id>",
// "menu cinematic name <id>").
void SetCinematicTextDialogue(int32_t textId);
void SetCinematicTextName(int32_t nameId);
// The menu bridge's ready byte, cleared while a level-unlock popup is shown.
bool IsMenuBridgeReady();
void SetMenuBridgeReady(bool ready);
// Pushes the mission failure state on the state machine ("GSFailure push").
void PushFailureState();
// The weapon tutorial has been shown (kept with the progress).
bool IsWeaponTutorialShown();
void SetWeaponTutorialShown(bool shown);
