#pragma once
// STAND-IN: the car-rental menu state as the garage opens it: pushed on the state stack with
// the repair price set, then initialised in a mode (0: the repair offer for the player's
// vehicle) with a name; recorded ("GSCarRentalMenu::Init <mode> <repair price> <name>"). The
// menu state of the menus replaces this file and its source.
#include "StateMachine/StateMachine.h"

#include <cstdint>
#include <string>

const RttiRecord& GSCarRentalMenuRtti();

class GSCarRentalMenu : public GameState {
public:
    const RttiRecord& GetRtti() const override { return GSCarRentalMenuRtti(); }
    void Init(int32_t mode, const char* name);

    int32_t mode = -1;
    int32_t repairPrice = 0;
    std::string name;
};
