#pragma once
// The command classes whose behaviour is written, and the creator table's filling: their
// creators first, then the defaults of ScriptCommand.h for every id still empty.
#include "Game/Scripts/ScriptCommand.h"

// Waits until a script variable holds a value (with or more, also while it is above it), or
// until the script manager releases every variable wait. The mission replay and the
// mission-offer pass let such a wait pass at once by giving the variable the awaited value. A
// variable outside the table never holds (logged once per command); a release still passes it.
class VarWait : public ScriptCommandOf<VarWaitParams> {
public:
    explicit VarWait(Script* owner) : ScriptCommandOf(owner) {}
    int32_t Update(int32_t elapsedMs) override;
    void SetToTarget() const;
    int32_t GetIndex() const { return index; }

private:
    bool reportedVariable_ = false;
};

// The awaited variable takes the awaited value; an index outside the variables changes nothing.
void SetVarWaitToTarget(const VarWaitParams& wait);

// --- the commands that act on scripts ------------------------------------------------------
// Script indices name story scripts; an index naming none makes the command do nothing. All of
// them are done in the frame they start.

// Binds one of its script's roles (or its subject's) to the object a role word or name names.
class ScriptAssign : public ScriptCommandOf<ScriptAssignParams> {
public:
    explicit ScriptAssign(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Stops a script; a fast-forward over it stops it too.
class ScriptLock : public ScriptCommandOf<ScriptLockParams> {
public:
    explicit ScriptLock(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void FastForward() override { Start(); }
};

// Calls a script and waits for it to finish.
class ScriptPlay : public ScriptCommandOf<ScriptPlayParams> {
public:
    explicit ScriptPlay(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    // A cinematic skip does not wait: the called script goes on alone.
    void Skip() override;
    void Rewind() override;
};

// Calls one of its scripts, picked at random.
class ScriptPlayRandom : public ScriptCommandOf<ScriptPlayRandomParams> {
public:
    explicit ScriptPlayRandom(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    // Stops the script the last start called.
    void Rewind() override;
    // The script index the last start picked; -1 before any (or with no scripts to pick from).
    int32_t chosen = -1;
};

// Restores the stored mission checkpoint, unless a mission is running.
class ScriptRewindStop : public ScriptCommandOf<ScriptRewindStopParams> {
public:
    explicit ScriptRewindStop(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Starts a script; a rewind stops it again.
class ScriptUnlock : public ScriptCommandOf<ScriptUnlockParams> {
public:
    explicit ScriptUnlock(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

// Starts a script when a script variable compares with a value (9 <, 10 <=, 11 =, 12 >=, 13 >;
// any other comparison never holds); a rewind stops that script whether or not it was started.
class ScriptUnlockIfVar : public ScriptCommandOf<ScriptUnlockIfVarParams> {
public:
    explicit ScriptUnlockIfVar(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
    // Whether the test holds now. A variable outside the table never passes (logged once per
    // command).
    bool Holds();

private:
    bool reportedVariable_ = false;
};

// Every command class's creator at its id.
void RegisterScriptCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
