// STAND-IN for the menu bridge: see the header.
#include "Game/Menus/NativeMenuMgr.h"

#include "Core/StandInCalls.h"
#include "Core/TouchTracker.h"
#include "Game/Menus/MainMenu.h"
#include "Game/Menus/MenuHost.h"
#include "IO/Audio/SoundManager.h"

#include "swfplayer/host/PlayerContext.h"

#include <algorithm>
#include <cstdio>

#include <string>

namespace {
bool g_cheats = false;
}

bool CheatsEnabled() {
    return g_cheats;
}

void SetCheatsEnabled(bool enabled) {
    g_cheats = enabled;
}

// The one instance is built on the first call and lives until the program ends; callers share it
// and must not delete it.
NativeMenuMgr* NativeMenuMgr::GetInstance() {
    static NativeMenuMgr instance;
    return &instance;
}

void NativeMenuMgr::PrepareRenderTargetResources() {
    // Later calls return here, so the preparation count does not go above 1.
    if (renderTargetResources_) return;
    renderTargetResources_ = true;
    ++preparations_;
}

void NativeMenuMgr::ApplyControlLayout(int32_t layout) {
    RecordStandInCall("NativeMenuMgr::ApplyControlLayout " + std::to_string(layout));
    controlLayout = layout;
}

bool NativeMenuMgr::HasMapPoint(const LevelObject* object) const {
    for (const MenuMapPoint& p : mapPoints)
        if (p.object == object) return true;
    return false;
}

void NativeMenuMgr::AddMapPoint(LevelObject* object, uint8_t mapIcon) {
    // Duplicates are not refused; a caller that wants one point per object asks HasMapPoint first.
    // With nextMapPointId at 5 the point gets id 5 and the counter becomes 6. Removing points does
    // not lower the counter, so ids are not handed out again.
    mapPoints.push_back({object, mapIcon, nextMapPointId++, 0});
}

void NativeMenuMgr::SetFakePlayerPosition(const float position[3]) {
    fakePlayerPositionSet = true;
    for (int k = 0; k < 3; ++k) fakePlayerPosition[k] = position[k];
}

void NativeMenuMgr::RemoveMapPoints(const LevelObject* object) {
    // Points are matched by address alone, so the object itself is not read.
    std::erase_if(mapPoints, [&](const MenuMapPoint& p) { return p.object == object; });
}

void NativeMenuMgr::ResetSettings() {
    // The layout is set directly, not through ApplyControlLayout, so a reset leaves no record.
    // Tilt sensitivity and liftInput keep their values.
    controlLayout = 0;
    floatSetting = 0.0f;
    flagA = flagB = autoGps = false;
}

void NativeMenuMgr::ShowTutorial(int32_t title, int32_t text, int32_t mode) {
    RecordStandInCall("menu tutorial " + std::to_string(title) + " " + std::to_string(text) + " " + std::to_string(mode));
    // One id other than -1 is enough for the sound: (-1, 12) plays it, (-1, -1) is silent. Both
    // are recorded.
    if (title != -1 || text != -1) SoundManager::GetInstance()->playEx(nullptr, "tutorial_appear", nullptr, false, 1.0f);
}

void NativeMenuMgr::SetShopsActive(bool on) {
    shopsActive = on;
    RecordStandInCall(std::string("menu shops active ") + (on ? "1" : "0"));
}

void NativeMenuMgr::CloseAllTutorials() {
    RecordStandInCall("menu close tutorials");
}

void NativeMenuMgr::CaptureBlurredBackground() {
    RecordStandInCall("menu capture blurred background");
}

void NativeMenuMgr::ClearInGameTexts() {
    RecordStandInCall("menu clear in-game texts");
}

void NativeMenuMgr::SetInGameText(int32_t slot, const std::string& text) {
    RecordStandInCall("menu in-game text " + std::to_string(slot) + " " + text);
}

void NativeMenuMgr::SetInGameText1(int32_t textId, int32_t ms) {
    RecordStandInCall("menu in-game text 1 " + std::to_string(textId) + " " + std::to_string(ms));
}

void NativeMenuMgr::ShowWaveResult(bool completed, int32_t chapter, int32_t number) {
    // The bool is written as 1 or 0, so a completed wave 3 of chapter 2 gives "menu wave result 1
    // 2 3".
    RecordStandInCall("menu wave result " + std::to_string(completed) + " " + std::to_string(chapter) + " " +
                      std::to_string(number));
}

void NativeMenuMgr::ShowReplayableMissionComplete(int32_t titleText, int32_t text) {
    RecordStandInCall("menu replayable complete " + std::to_string(titleText) + " " + std::to_string(text));
}

void NativeMenuMgr::ReleaseIdleTextures() {
    RecordStandInCall("menu release idle textures");
}

void NativeMenuMgr::LoadMenus(int32_t count, const char* const* namesAndFiles) {
    // count is the number of pairs, not of strings: names sit at even indexes and files at odd
    // ones, so a count of 2 reads entries 0 to 3. A null array loads nothing, and a null entry
    // becomes an empty string.
    for (int32_t i = 0; i < count && namesAndFiles; ++i) {
        const char* name = namesAndFiles[2 * i] ? namesAndFiles[2 * i] : "";
        const char* file = namesAndFiles[2 * i + 1] ? namesAndFiles[2 * i + 1] : "";
        std::shared_ptr<MenuHost> host;
        if (swfplayer::PlayerContext* context = swfplayer::PlayerContext::get()) {
            host = std::make_shared<MenuHost>();
            host->loadMovie(file, context);
        }
        // The entry is kept even without a host, so code that walks loadedMenus must test host for
        // null, as Update, DrawFirstMenu and UnloadMenus do.
        loadedMenus.push_back({name, file, host});
    }
}

void NativeMenuMgr::Update(int32_t ms) {
    swfplayer::FlashCursorState cursor;
    if (TouchTracker* touches = GetTouchTracker()) {
        const std::vector<int32_t> active = touches->GetActiveTouchList();
        // With no active touch the stored position stays as it was and pressed is not set, so the
        // movies see the release where the touch was last seen, not at 0, 0.
        if (!active.empty()) {
            const TouchSlot& slot = touches->GetSlot(active.front());
            cursorX_ = float(slot.current.x);
            cursorY_ = float(slot.current.y);
            cursor.pressed = 1;
        }
    }
    cursor.x = cursorX_;
    cursor.y = cursorY_;
    for (LoadedMenu& menu : loadedMenus) {
        // A menu may be unloaded by what its movie asks: the host is held for the call.
        std::shared_ptr<MenuHost> host = menu.host;
        if (!host) continue;
        host->receiveCursorState(cursor, 0);
        host->update(ms, false);
    }
}

void NativeMenuMgr::DrawFirstMenu(const int32_t viewport[4], const float displayRect[4]) {
    if (loadedMenus.empty() || !loadedMenus.front().host) return;
    MenuHost& host = *loadedMenus.front().host;
    host.setViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // The menus cover the display rectangle with the movie.
    host.setViewportFitted(int32_t(displayRect[0]), int32_t(displayRect[1]), int32_t(displayRect[2]),
                           int32_t(displayRect[3]), 1);
    host.display();
}

void NativeMenuMgr::UnloadMenus() {
    for (LoadedMenu& menu : loadedMenus)
        if (menu.host) menu.host->unload();
    loadedMenus.clear();
}

int32_t NativeMenuMgr::GetMainLoadingProgress() const {
    // Failure is tested first, so it wins even when menuReady is set. The clamp turns a counter of
    // -5 into 0 and 130 into 100, which leaves -1 to mean failure alone; MainMenu::Draw relies on
    // that for its red bar.
    if (loadFailed) return -1;
    if (menuReady) return 100;
    return std::clamp(loadProgress, 0, 100);
}

// Clears the menu flags, the popup's state and the load state, but keeps the settings, map points
// and render-target mark. menuReady, loadProgress and loadFailed have to go back together, or the
// loading bar would start at an old value, such as 100 from a menuReady left set.
void NativeMenuMgr::ResetMainMenuSide() {
    worldLoaded = false;
    leave = false;
    splash = false;
    menuReady = false;
    // Deletes the menu object, so pointers taken earlier with mainMenu.get() are no longer valid.
    mainMenu.reset();
    secondaryMenu.reset();
    inGameTextLayout = false;
    missionIntroDone = false;
    hudRestorePending = false;
    shopsActive = false;
    popupShown = popupAnswered = false;
    popupAnswer = 0;
    UnloadMenus();
    loadProgress = 0;
    loadFailed = false;
}
