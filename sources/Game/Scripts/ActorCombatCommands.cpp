/*
 * Fills the creator table with the weapon, fight and animation command groups in one call, each
 * through its own register function.
 */
#include "Game/Scripts/ActorCommands.h"

#include "Game/Scripts/ActorAnimationCommands.h"
#include "Game/Scripts/ActorFightCommands.h"
#include "Game/Scripts/ActorWeaponCommands.h"

void RegisterActorCombatCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterActorWeaponCommands(creators);
    RegisterActorFightCommands(creators);
    RegisterActorAnimationCommands(creators);
}
