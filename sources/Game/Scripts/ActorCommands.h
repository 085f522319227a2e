#pragma once
// The Actor command groups, registered together: movement, driving and getting in and out of
// vehicles; weapons, fights, AI settings and animation.
#include "Game/Scripts/ScriptCommand.h"

void RegisterActorCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
void RegisterActorCombatCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
