#pragma once
// The Actor commands that make a character drive the vehicle it sits in: driving towards an
// object, one driving step along the route, reckless driving, the engine, braking, intersections
// and crashes, deep water, and the chase manoeuvres against the actor's target (overtake, pit,
// cut-off, bump, the police stop). Each start of a steering or manoeuvre command is one step; a
// behaviour's update script starts it again every frame. The manoeuvres report their outcome in
// the character's manoeuvre state. All are done in the frame they start; the conventions of
// ActorMovementCommands.h hold (a driving order to an actor that sits in no vehicle does nothing).
#include "Game/Scripts/ScriptCommand.h"

// Drives to the destination: MoveDrive is set, and the destination becomes the move target when
// it resolves. A skip places the Subject (not the command's actor) at the subject's move target.
class ActorDriveTo : public ScriptCommandOf<ActorDriveToParams> {
public:
    explicit ActorDriveTo(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Skip() override;
};

// One step along the route, then the drive towards the route point.
class ActorDrive : public ScriptCommandOf<ActorDriveParams> {
public:
    explicit ActorDrive(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// As ActorDrive, on the Subject.
class ActorSail : public ScriptCommandOf<ActorSailParams> {
public:
    explicit ActorSail(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class ActorDriveRecklessly : public ScriptCommandOf<ActorDriveRecklesslyParams> {
public:
    explicit ActorDriveRecklessly(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The Subject's vehicle starts its engine.
class ActorStartDriving : public ScriptCommandOf<ActorStartDrivingParams> {
public:
    explicit ActorStartDriving(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The Subject's move target goes, and its vehicle's engine stops unless somebody else holds the
// driver's seat.
class ActorStopDriving : public ScriptCommandOf<ActorStopDrivingParams> {
public:
    explicit ActorStopDriving(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// A driving actor brakes fully.
class ActorShutdown : public ScriptCommandOf<ActorShutdownParams> {
public:
    explicit ActorShutdown(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Brakes fully; a fleeing actor then gets out and flees on foot.
class ActorStopForObject : public ScriptCommandOf<ActorStopForObjectParams> {
public:
    explicit ActorStopForObject(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Continues the approach to the intersection ahead; unless told otherwise, starts one.
class ActorApproachIntersection : public ScriptCommandOf<ActorApproachIntersectionParams> {
public:
    explicit ActorApproachIntersection(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class ActorCorrectCrash : public ScriptCommandOf<ActorCorrectCrashParams> {
public:
    explicit ActorCorrectCrash(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// On the Subject: the boat keeps to deep water.
class ActorSteerTowardDeepWater : public ScriptCommandOf<ActorSteerTowardDeepWaterParams> {
public:
    explicit ActorSteerTowardDeepWater(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// One step of a manoeuvre against the actor's target.
class ActorOvertakeManeuver : public ScriptCommandOf<ActorOvertakeManeuverParams> {
public:
    explicit ActorOvertakeManeuver(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class ActorPitManeuver : public ScriptCommandOf<ActorPitManeuverParams> {
public:
    explicit ActorPitManeuver(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class ActorCutoffManeuver : public ScriptCommandOf<ActorCutoffManeuverParams> {
public:
    explicit ActorCutoffManeuver(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class ActorBumpManeuver : public ScriptCommandOf<ActorBumpManeuverParams> {
public:
    explicit ActorBumpManeuver(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class ActorCopStop : public ScriptCommandOf<ActorCopStopParams> {
public:
    explicit ActorCopStop(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

void RegisterActorDrivingCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
