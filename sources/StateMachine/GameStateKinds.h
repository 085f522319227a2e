#pragma once
// STAND-IN: the class records of the states other code tests the top state against: the
// in-game city ("GS3DStuff"), the main menu ("GSMain") and the start-up storage check
// ("GSSpaceCheckAtStartup", whose unlocks save no preferences). Each state class owns its
// record once the states exist; they replace this file.
#include "StateMachine/StateMachine.h"

const RttiRecord& GS3DStuffRtti();
const RttiRecord& GSMainRtti();
const RttiRecord& GSSpaceCheckAtStartupRtti();
