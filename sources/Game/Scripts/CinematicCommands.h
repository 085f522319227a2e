#pragma once
// The camera, control-lock and cinematic commands: the camera for the player's situation or a
// placed scene camera, the sniper scope, the lock of the player's controls, the cinematic state's
// start and stop, the play of a cinematic scene, the fades to and from black, and a staged
// explosion. The script manager owns the cinematic state, the scene and the fade; these commands
// drive them.
#include "Game/Scripts/ScriptCommand.h"

class LevelObject;

// The camera that fits the player's situation, blended in over blendMs.
class CamDefault : public ScriptCommandOf<CamDefaultParams> {
public:
    explicit CamDefault(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    // Without blending (but a jetpack's), and an aeroplane counts as a car.
    void Skip() override;
};

// A placed scene camera (made the script's subject) looks at a target. A camera name naming
// nothing leaves the camera as it is (logged once).
class CamSet : public ScriptCommandOf<CamSetParams> {
public:
    explicit CamSet(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Skip() override;

private:
    LevelObject* Camera();
    bool reported_ = false;
};

class CamToggleSniperScope : public ScriptCommandOf<CamToggleSniperScopeParams> {
public:
    explicit CamToggleSniperScope(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Locks or unlocks the player's controls; nothing in a script whose subject is someone else.
class ControlsSetLock : public ScriptCommandOf<ControlsSetLockParams> {
public:
    explicit ControlsSetLock(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Enters the cinematic state once the controls have settled.
class CineStart : public ScriptCommandOf<CineStartParams> {
public:
    explicit CineStart(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
};

// Ends the cinematic state and waits until the game is back to play.
class CineStop : public ScriptCommandOf<CineStopParams> {
public:
    explicit CineStop(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void Skip() override;
};

// Plays a cinematic scene at an anchor object with a sound, holding the other story scripts, and
// fades to black 700 ms before its end.
class CinePlay : public ScriptCommandOf<CinePlayParams> {
public:
    explicit CinePlay(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void Skip() override;
    void Rewind() override;

    bool savedClockPaused = false;
    bool fadeOutStarted = false;
};

// Fades to black, then jumps the scene to its end.
class CineEnd : public ScriptCommandOf<CineEndParams> {
public:
    explicit CineEnd(Script* owner) : ScriptCommandOf(owner) {}
    int32_t Update(int32_t elapsedMs) override;
};

// Fades from black and gives the HUD back.
class CineFadeIn : public ScriptCommandOf<CineFadeInParams> {
public:
    explicit CineFadeIn(Script* owner) : ScriptCommandOf(owner) {}
    int32_t Update(int32_t elapsedMs) override;
    void Skip() override;
};

// Takes the HUD away and fades to black.
class CineFadeOut : public ScriptCommandOf<CineFadeOutParams> {
public:
    explicit CineFadeOut(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void Skip() override;
};

// An explosion with its sound at a named object; a name naming nothing does nothing (logged once).
class CineExplosion : public ScriptCommandOf<CineExplosionParams> {
public:
    explicit CineExplosion(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;

private:
    bool reported_ = false;
};

// The script manager's fade as these commands step it: 1 when finished. dt and the duration in
// milliseconds.
int32_t StepFadeToBlack(int32_t dt, int32_t durationMs);
int32_t StepFadeFromBlack(int32_t dt, int32_t durationMs);

// Each command's creator at its id.
void RegisterCinematicCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
