#pragma once
// STAND-IN: the class records of the two states the application shell tests the top state
// against, the in-game city ("GS3DStuff") and the main menu ("GSMain"). Each state class owns
// its record once the states exist; they replace this file.
#include "StateMachine/StateMachine.h"

const RttiRecord& GS3DStuffRtti();
const RttiRecord& GSMainRtti();
