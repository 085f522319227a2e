#pragma once
// STAND-IN: the start-up storage check as far as the intro leads to it: an open language
// choice takes the default language at once (there is no language menu to ask the player), then
// it reads the early preferences (the default volumes when that fails), switches the stack to a
// new in-game state, pushes a new main-menu state and gives it a new loader. Its screens (the
// language menu, the free-storage check and its prompts) come with the menu states, which
// replace this file.
#include "StateMachine/StateMachine.h"

// "GSSpaceCheckAtStartup" under the states' root record.
const RttiRecord& GSSpaceCheckAtStartupRtti();

class GSSpaceCheckAtStartup : public GameState {
public:
    const RttiRecord& GetRtti() const override { return GSSpaceCheckAtStartupRtti(); }
    void Update(StateMachine& machine) override;
};
