#include "Game/Scripts/ScriptCommands.h"

#include "Game/Scripts/ScriptManager.h"

namespace {

template <class Command>
ScriptCommand* Create(Script* owner) {
    return new Command(owner);
}

} // namespace

void SetVarWaitToTarget(const VarWaitParams& wait) {
    ScriptManager::GetInstance()->SetVariable(wait.index, wait.value);
}

void VarWait::SetToTarget() const {
    SetVarWaitToTarget(*this);
}

void RegisterScriptCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    if (!creators[VarWaitParams::kId]) creators[VarWaitParams::kId] = &Create<VarWait>;
    RegisterDefaultScriptCommands(creators);
}
