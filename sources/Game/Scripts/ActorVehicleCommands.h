#pragma once
// The Actor commands that put characters into vehicles and take them out again: the orders to
// get in and out and the waits for them, single steps of the entry and exit sequence, a turret,
// and the permissions around vehicles (may be hijacked, may be thrown out, may get out). The
// character carries an order out by itself; a cinematic skip completes it at once. The
// conventions of ActorMovementCommands.h hold; an order whose vehicle text names no vehicle does
// nothing (one log line).
#include "Game/Scripts/ScriptCommand.h"

// The order to get in (not repeated for an actor already seated), the door reserved and the two
// permissions set. A non-player's driver hint follows whether the door is the driver's (0).
class ActorGetIn : public ScriptCommandOf<ActorGetInParams> {
public:
    explicit ActorGetIn(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    // Seats the actor at once behind the door it chose.
    void Skip() override;
};

// A seated actor moves to the seat behind the door and gets out (at once when asked; a normal
// exit needs may-get-out). A skip always takes it out at once.
class ActorGetOut : public ScriptCommandOf<ActorGetOutParams> {
public:
    explicit ActorGetOut(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Skip() override;
};

// The actor stands at the turret; the player's own vehicle is brought near it.
class ActorSetInTurret : public ScriptCommandOf<ActorSetInTurretParams> {
public:
    explicit ActorSetInTurret(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Waits until the Subject sits in a vehicle (any: the vehicle text is not looked at); never done
// in its first frame. A missing or dead subject counts as done.
class ActorWaitGetIn : public ScriptCommandOf<ActorWaitGetInParams> {
public:
    explicit ActorWaitGetIn(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void Skip() override;
    uint8_t firstFrame = 0;
};

// Waits until the Subject is out and done with its vehicle, or dead; never done in its first
// frame. A missing subject counts as done.
class ActorWaitGetOut : public ScriptCommandOf<ActorWaitGetOutParams> {
public:
    explicit ActorWaitGetOut(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void Skip() override;
    uint8_t firstFrame = 0;
};

// The permissions; a rewind gives the opposite of the command's value, whatever was before.
class ActorSetHijackable : public ScriptCommandOf<ActorSetHijackableParams> {
public:
    explicit ActorSetHijackable(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

class ActorSetThrowable : public ScriptCommandOf<ActorSetThrowableParams> {
public:
    explicit ActorSetThrowable(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

class ActorCanGetOut : public ScriptCommandOf<ActorCanGetOutParams> {
public:
    explicit ActorCanGetOut(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// One step (12 to 27) of the actor's entry and exit sequence with the vehicle and the actor's
// chosen door; any other step does nothing.
class ActorInteractWithVehicle : public ScriptCommandOf<ActorInteractWithVehicleParams> {
public:
    explicit ActorInteractWithVehicle(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

void RegisterActorVehicleCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
