#pragma once
// STAND-IN: the class records of the states other code tests the top state against that do not
// exist yet: the main menu ("GSMain") and the start-up storage check ("GSSpaceCheckAtStartup",
// whose unlocks save no preferences). Each state class owns its record once it exists; they
// replace this file. The in-game state's record is GS3DStuffRtti (Game/States/GS3DStuff.h).
#include "StateMachine/StateMachine.h"

const RttiRecord& GSMainRtti();
const RttiRecord& GSSpaceCheckAtStartupRtti();
