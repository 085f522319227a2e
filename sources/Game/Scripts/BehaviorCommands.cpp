/*
 * Prints behaviour traces and starts animation watches, while the two commands without a Start of
 * their own are only registered.
 */
#include "Game/Scripts/BehaviorCommands.h"

#include "Game/Scripts/Script.h"
#include "Game/Varkon/Character.h"

#include "kzf/console/Console.h"

#include <cstdio>

const char* BehaviorDebug::LineOf(int32_t kind) {
    switch (kind) {
    case 0:
        return "BehaviorDebug ENTER";
    case 1:
        return "BehaviorDebug UPDATE";
    case 2:
        return "BehaviorDebug EXIT";
    default:
        return nullptr;
    }
}

void BehaviorDebug::Start() {
    // An unknown kind gives null, which must not reach puts; puts adds the line end itself.
    if (const char* line = LineOf(kind)) std::puts(line);
}

void BehaviorMonitorAnimationForExit::Start() {
    // A command without an owner resolves nothing and takes the same path as an unknown name,
    // logged as "no object".
    LevelObject* object = owner ? owner->ResolveRole(actor) : nullptr;
    Character* character = AsCharacter(object);
    if (!character) {
        kzf::Println("BehaviorMonitorAnimationForExit: \"%s\" names %s; no animation is watched", actor.c_str(),
                     object ? "no character" : "no object");
        return;
    }
    character->setAnimEndAction(animation, lock != 0);
}

void RegisterBehaviorCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]) {
    RegisterScriptCommand<BehaviorDebug>(creators);
    RegisterScriptCommand<BehaviorMonitorAnimationForExit>(creators);
    RegisterScriptCommand<BehaviorUpdateTriggers>(creators);
    RegisterScriptCommand<Ber>(creators);
}
