#pragma once
// The Actor commands that move characters on foot: walking, running and stopping, moving to an
// object, following a leader or a path, turning and looking, fleeing, waiting until an actor has
// stopped, and the three that hand an actor to a mission watcher.
//
// What the Actor commands share: an actor text is a role word or an object name, resolved by the
// owning script each time an operation runs; nothing is kept between operations unless a command
// says so. Some commands bind the actor as the script's Subject; a few act on the Subject and read
// a text they do not use. An actor text that names nothing or an object that is no character
// makes the order do nothing (one log line); a wait counts such an actor as done, as a dead one.
// All are done in the frame they start, except ActorWaitStop.
#include "Game/Scripts/ScriptCommand.h"

class Character;
class MissionCondition;

// One step along the route, then a look at the route point.
class ActorMove : public ScriptCommandOf<ActorMoveParams> {
public:
    explicit ActorMove(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Walk to the destination: it becomes the move target when it resolves (else the old one stays);
// the walk order replaces run and drive all the same. A skip places the actor at its move target
// of that moment and drops the move target.
class ActorWalkTo : public ScriptCommandOf<ActorWalkToParams> {
public:
    explicit ActorWalkTo(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Skip() override;
};

// As ActorWalkTo with the run order; a skip places the actor at the destination it names again,
// the move target unchanged.
class ActorRunTo : public ScriptCommandOf<ActorRunToParams> {
public:
    explicit ActorRunTo(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Skip() override;
};

// Clears the run order (property 153); its property 154 has no effect and is kept as a call.
class ActorWalk : public ScriptCommandOf<ActorWalkParams> {
public:
    explicit ActorWalk(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class ActorRun : public ScriptCommandOf<ActorRunParams> {
public:
    explicit ActorRun(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Clears the on-foot orders (walk, run, both paces); driving, move target and path stay.
class ActorStop : public ScriptCommandOf<ActorStopParams> {
public:
    explicit ActorStop(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// On the Subject: the move animation at speed thousandths.
class ActorSetMoveAnimation : public ScriptCommandOf<ActorSetMoveAnimationParams> {
public:
    explicit ActorSetMoveAnimation(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// On the Subject: the stick's input, the direction in degrees.
class ActorMoveCovered : public ScriptCommandOf<ActorMoveCoveredParams> {
public:
    explicit ActorMoveCovered(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class ActorFlee : public ScriptCommandOf<ActorFleeParams> {
public:
    explicit ActorFlee(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// On the Subject: its catch-up flag.
class ActorAllowCatchup : public ScriptCommandOf<ActorAllowCatchupParams> {
public:
    explicit ActorAllowCatchup(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The follower (a character, or the driver of a vehicle) follows the leader (none stops it); a
// follower at the wheel follows by driving. A rewind stops the following.
class ActorFollow : public ScriptCommandOf<ActorFollowParams> {
public:
    explicit ActorFollow(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
    // The follower a text names: the character, or the occupant of a vehicle's driver's seat.
    Character* Follower() const;
};

// The actor's follow target becomes its move target.
class ActorFollowTarget : public ScriptCommandOf<ActorFollowTargetParams> {
public:
    explicit ActorFollowTarget(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Gives the actor a path (none clears it), its move target cleared; a driver follows it by
// driving. Skip and rewind clear path and move target.
class ActorSetPath : public ScriptCommandOf<ActorSetPathParams> {
public:
    explicit ActorSetPath(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Skip() override;
    void Rewind() override;
};

// Binds the actor as Subject and sends it on to the next point of its path (500 in a vehicle,
// else 100); at the end of a path that neither loops nor turns back the path is cleared. With
// property 75 the actor moves on only when it is strictly nearer the next point than its current
// point is. A skip places the subject (or the vehicle it drives) at its next point; a rewind
// starts the path again from its first point.
class ActorFollowPath : public ScriptCommandOf<ActorFollowPathParams> {
public:
    explicit ActorFollowPath(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Skip() override;
    void Rewind() override;
};

// On the Subject: leaves its path (kept as pending) or resumes it.
class ActorSetPathDestination : public ScriptCommandOf<ActorSetPathDestinationParams> {
public:
    explicit ActorSetPathDestination(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// On the Subject: looks at a related object (a role id: 1 source, 2 destination, 3 target, 4
// assigned vehicle, 5 the player, 7 follow target, 8 to 10 the follow target's destination,
// vehicle and target); 6 looks at the follow target, or else turns to the guard zone's rotation,
// and does nothing while aiming.
class ActorTurnToward : public ScriptCommandOf<ActorTurnTowardParams> {
public:
    explicit ActorTurnToward(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Has no effect.
class ActorFaceTarget : public ScriptCommandOf<ActorFaceTargetParams> {
public:
    explicit ActorFaceTarget(Script* owner) : ScriptCommandOf(owner) {}
};

// Waits until the Subject is dead or has stopped where it was going; never done in its first
// frame. A driver that has arrived brakes fully until its vehicle rolls below 1 km/h. A skip
// places the subject at its move target.
class ActorWaitStop : public ScriptCommandOf<ActorWaitStopParams> {
public:
    explicit ActorWaitStop(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void Skip() override;
    uint8_t firstFrame = 0;
};

// Sends the actor towards its target, when it has one.
class ActorSearchForWanted : public ScriptCommandOf<ActorSearchForWantedParams> {
public:
    explicit ActorSearchForWanted(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The mission watches the player following the actor unseen.
class ActorSpyTarget : public ScriptCommandOf<ActorSpyTargetParams> {
public:
    explicit ActorSpyTarget(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The mission watches the player staying within a radius of the actor.
class ActorStayWithin : public ScriptCommandOf<ActorStayWithinParams> {
public:
    explicit ActorStayWithin(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The mission watches the player getting past the actor unseen; a rewind takes that watcher away
// again.
class ActorSneakFrom : public ScriptCommandOf<ActorSneakFromParams> {
public:
    explicit ActorSneakFrom(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
    // The watcher of the last start while the mission holds it (not owned).
    const MissionCondition* watcher = nullptr;
};

void RegisterActorMovementCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
