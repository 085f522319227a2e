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

void GSInGameMenu::Enter(StateMachine&) {
    FlashMenuBridge::GetInstance()->inGameMenuOpen = true;
    RecordStandInCall("GSInGameMenu enter");
}

void GSInGameMenu::Exit(StateMachine&) {
    FlashMenuBridge::GetInstance()->inGameMenuOpen = false;
    RecordStandInCall("GSInGameMenu exit");
}

void GSInGameMenu::Update(StateMachine& machine) {
    SpawnMgr* spawns = SpawnMgr::GetInstance();
    if (spawns->refillRequested && !refillComplete) spawns->Update(1);
    if (closeRequested && machine.GetTopState() == this) machine.PopState();
}

void GSCustomShopMenu::Init(int32_t newMode, const char* newName) {
    mode = newMode;
    name = newName ? newName : "";
    RecordStandInCall("GSCustomShopMenu::Init " + std::to_string(mode) + " " + name);
}

void GSWeaponShopMenu::Init(int32_t newMode, const char* newName) {
    mode = newMode;
    name = newName ? newName : "";
    RecordStandInCall("GSWeaponShopMenu::Init " + std::to_string(mode) + " " + name);
}
