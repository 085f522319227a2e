#pragma once
// The Actor command groups of movement, driving and getting in and out of vehicles, registered
// together.
#include "Game/Scripts/ScriptCommand.h"

void RegisterActorCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
