// STAND-IN for the menu states the scripts open: see the header.
#include "Game/Menus/MenuStates.h"

#include "Core/StandInCalls.h"
#include "Game/Menus/FlashMenuBridge.h"
#include "Game/Varkon/SpawnPoint.h"

const RttiRecord& GSInGameMenuRtti() {
    static const RttiRecord record = {kRttiMagic, &StateBaseRtti(), "GSInGameMenu"};
    return record;
}

const RttiRecord& GSCustomShopMenuRtti() {
    static const RttiRecord record = {kRttiMagic, &StateBaseRtti(), "GSCustomShopMenu"};
    return record;
}

const RttiRecord& GSWeaponShopMenuRtti() {
    static const RttiRecord record = {kRttiMagic, &StateBaseRtti(), "GSWeaponShopMenu"};
    return record;
}

// The flag set here on the bridge is what IsPauseMenuOpen reads; Exit clears it.
void GSInGameMenu::Enter(StateMachine&) {
    FlashMenuBridge::GetInstance()->inGameMenuOpen = true;
    RecordStandInCall("GSInGameMenu enter");
    RefreshMapMusic();
}

void GSInGameMenu::Exit(StateMachine&) {
    FlashMenuBridge::GetInstance()->inGameMenuOpen = false;
    RecordStandInCall("GSInGameMenu exit");
    SoundManager* sound = SoundManager::GetInstance();
    sound->stopEmitter(mapMusic, 1.0f);
    sound->resetEmitter(mapMusic);
}

void GSInGameMenu::RefreshMapMusic() {
    SoundManager* sound = SoundManager::GetInstance();
    if (sound->isUserMusicPlaying()) {
        sound->stopEmitter(mapMusic, 1.0f);
        return;
    }
    // The playing test lets this be called repeatedly without starting the music a second time.
    if (!sound->isEmitterPlaying(mapMusic)) sound->playEx(&mapMusic, "map", nullptr, true, 0.0f);
}

void GSInGameMenu::Update(StateMachine& machine) {
    SpawnMgr* spawns = SpawnMgr::GetInstance();
    // Once refillComplete is set the menu stops driving the spawn manager, even if refillRequested
    // still stands.
    if (spawns->refillRequested && !refillComplete) spawns->Update(1);
    // PopState takes off whatever is on top, so without the test a close request could remove a
    // state lying above this menu. The request stays set and is honoured once the menu is on top
    // again.
    if (closeRequested && machine.GetTopState() == this) machine.PopState();
}

void GSCustomShopMenu::Init(int32_t newMode, const char* newName) {
    mode = newMode;
    // A std::string must not be assigned a null pointer, so a null name becomes empty and the
    // record then ends after the mode and a space.
    name = newName ? newName : "";
    RecordStandInCall("GSCustomShopMenu::Init " + std::to_string(mode) + " " + name);
}

void GSWeaponShopMenu::Init(int32_t newMode, const char* newName) {
    mode = newMode;
    name = newName ? newName : "";
    RecordStandInCall("GSWeaponShopMenu::Init " + std::to_string(mode) + " " + name);
}
