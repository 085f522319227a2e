#pragma once
// STAND-IN: the busted menu that the in-game update pushes when the story's delay runs out: a
// state of its own record that does nothing yet. The menu state replaces this file.
#include "StateMachine/StateMachine.h"

const RttiRecord& GSBustedMenuRtti();
GameState* CreateBustedMenuState();
