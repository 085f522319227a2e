#pragma once
// The command classes whose behaviour is written, and the creator table's filling: their
// creators first, then the defaults of ScriptCommand.h for every id still empty.
#include "Game/Scripts/ScriptCommand.h"

// Waits until a script variable reaches a value. The mission replay and the mission-offer pass
// let such a wait pass at once by giving the variable the awaited value.
class VarWait : public ScriptCommandOf<VarWaitParams> {
public:
    explicit VarWait(Script* owner) : ScriptCommandOf(owner) {}
    void SetToTarget() const;
};

// The awaited variable takes the awaited value; an index outside the variables changes nothing.
void SetVarWaitToTarget(const VarWaitParams& wait);

// Every command class's creator at its id.
void RegisterScriptCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
