#pragma once
// STAND-IN: the menu states the scripts open, as far as the scripts meet them, until the menu
// bridge's states land: the in-game menu (open while it is on the stack; a close request makes
// it leave at its next update) and the clothes and weapon shop menus (set up with a mode and
// the shop object's name). Entering, leaving and setting up are recorded ("GSInGameMenu enter",
// "GSInGameMenu exit", "GSCustomShopMenu::Init <mode> <name>", "GSWeaponShopMenu::Init <mode>
// <name>").
#include "IO/Audio/SoundManager.h"
#include "StateMachine/StateMachine.h"

#include <cstdint>
#include <string>

const RttiRecord& GSInGameMenuRtti();
const RttiRecord& GSCustomShopMenuRtti();
const RttiRecord& GSWeaponShopMenuRtti();

class GSInGameMenu : public GameState {
public:
    const RttiRecord& GetRtti() const override { return GSInGameMenuRtti(); }
    // The in-game menu counts as open (the pause menu's flag) while the state is on the stack.
    void Enter(StateMachine&) override;
    void Exit(StateMachine&) override;
    // Pops itself once a close was asked for.
    void Update(StateMachine& machine) override;
    void RequestClose() { closeRequested = true; }
    // The menu's "map" music: stopped with a 1 s fade while the player's own music plays, else
    // started again when it does not play (entering, and after the player's music changed).
    void RefreshMapMusic();
    EmitterHandle mapMusic;
    bool closeRequested = false;
    // Set by the spawn manager when the refill the menu asked for has ended; until then the
    // menu runs the population's frame itself (the game behind it is paused).
    bool refillComplete = false;
};

// The shop menus: mode 1 a shop in the city, 0 the safehouse's wardrobe or gun rack.
class GSCustomShopMenu : public GameState {
public:
    const RttiRecord& GetRtti() const override { return GSCustomShopMenuRtti(); }
    void Init(int32_t mode, const char* name);
    int32_t mode = -1;
    std::string name;
};

class GSWeaponShopMenu : public GameState {
public:
    const RttiRecord& GetRtti() const override { return GSWeaponShopMenuRtti(); }
    void Init(int32_t mode, const char* name);
    int32_t mode = -1;
    std::string name;
};
