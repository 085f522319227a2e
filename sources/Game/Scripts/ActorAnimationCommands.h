#pragma once
// The Actor commands that play animations on characters, switch their animation set, set a
// character property after a delay or at the end of an animation, and run the hurdle's and the
// climb's steps.
// The delayed and animation-bound property commands work in Start: a script that executes them
// again and again (a behaviour's update script) uses them as timers. The actor text is resolved
// on every use; a text that names nothing or no character does nothing (one log line).
#include "Game/Scripts/ScriptCommand.h"

// Nothing on a dead actor; random: one of three variants at rate 1.0 with a 300 ms blend.
class ActorSetAnim : public ScriptCommandOf<ActorSetAnimParams> {
public:
    explicit ActorSetAnim(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The full-body animation, then the layer animation; a skip plays the layer one.
class ActorSetAnim2 : public ScriptCommandOf<ActorSetAnim2Params> {
public:
    explicit ActorSetAnim2(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Skip() override;
};

// An animation set the table does not hold does nothing (one log line).
class ActorSetMood : public ScriptCommandOf<ActorSetMoodParams> {
public:
    explicit ActorSetMood(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Counts the delay down across executions by the frame time; once it has passed the Subject's
// property is set and the count starts again.
class ActorWaitAndSet : public ScriptCommandOf<ActorWaitAndSetParams> {
public:
    static constexpr int32_t kNotCounting = -9999;
    explicit ActorWaitAndSet(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t remaining = kNotCounting;
};

// The Subject's property set once its upper-body (then also back to the idle) or full-body
// animation has ended.
class ActorWaitCurrentAnimAndSet : public ScriptCommandOf<ActorWaitCurrentAnimAndSetParams> {
public:
    explicit ActorWaitCurrentAnimAndSet(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The vault: collisions off (the body kept) and its animation; once that has ended, collisions
// back and the idle.
class ActorStartHurdle : public ScriptCommandOf<ActorStartHurdleParams> {
public:
    explicit ActorStartHurdle(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class ActorUpdateHurdle : public ScriptCommandOf<ActorUpdateHurdleParams> {
public:
    explicit ActorUpdateHurdle(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The climb's next part: the body switched off, then, when a part waits (the climb stage the
// character's climb start or its last part's end set), Climb (43) pointed at that part's clip and
// played; the middle parts rise to the ledge, the last parts lift the body.
class ActorStartClimb : public ScriptCommandOf<ActorStartClimbParams> {
public:
    explicit ActorStartClimb(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Off the top: collisions back, the climb flag down, the character placed where the animation's
// root took it (lifted by what the climb lifted) and the idle.
class ActorExitClimb : public ScriptCommandOf<ActorExitClimbParams> {
public:
    explicit ActorExitClimb(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

void RegisterActorAnimationCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
