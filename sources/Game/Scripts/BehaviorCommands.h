#pragma once
// The commands of the behaviour system, met mostly in the AI scripts that behaviours run as
// their enter, update, exit and transition actions: a trace of those actions on the standard
// output, the watch a character keeps on an animation so that behaviour conditions can wait for
// its end, and two that do nothing. Each is done in the frame it starts.
#include "Game/Scripts/ScriptCommand.h"

#include <cstdint>

// One line on the standard output: kind 0 "BehaviorDebug ENTER", 1 "BehaviorDebug UPDATE",
// 2 "BehaviorDebug EXIT"; any other kind prints nothing. The text is not used.
class BehaviorDebug : public ScriptCommandOf<BehaviorDebugParams> {
public:
    explicit BehaviorDebug(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    // The line of a kind, or null for a kind that prints nothing.
    static const char* LineOf(int32_t kind);
};

// The character the actor text names (role or object name) watches the animation: the watched
// id, the lock flag that keeps other animations from replacing it, and the done flag cleared
// (read back through the character's properties 111 and 112). A text naming nothing, or an
// object that is no character, changes nothing and logs one line.
class BehaviorMonitorAnimationForExit : public ScriptCommandOf<BehaviorMonitorAnimationForExitParams> {
public:
    explicit BehaviorMonitorAnimationForExit(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Kept for the scripts that hold them; their value is not used.
class BehaviorUpdateTriggers : public ScriptCommandOf<BehaviorUpdateTriggersParams> {
public:
    explicit BehaviorUpdateTriggers(Script* owner) : ScriptCommandOf(owner) {}
};

class Ber : public ScriptCommandOf<BerParams> {
public:
    explicit Ber(Script* owner) : ScriptCommandOf(owner) {}
};

void RegisterBehaviorCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
