#pragma once
// The commands that take hold of level objects of any kind: names (aliases) for them, searches
// near a place, putting them into the world at a place and taking them out, spawning one of a
// list, handing them back to the world, and the switches scripts set on them. All are done in
// the frame they start, except ObjectFindRandom, which waits for a candidate.
//
// A reference that names no object makes a command do nothing, with one log line naming the
// command and the reference.
#include "Game/Scripts/ScriptCommand.h"

class LevelObject;

class ObjectAlias : public ScriptCommandOf<ObjectAliasParams> {
public:
    explicit ObjectAlias(Script* owner) : ScriptCommandOf(owner) {}
    // The alias names the object, which the script holds.
    void Start() override;
    // Every alias of the object goes.
    void Rewind() override;
};

class ObjectRemoveAlias : public ScriptCommandOf<ObjectRemoveAliasParams> {
public:
    explicit ObjectRemoveAlias(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The nearest object (squared 3D distance from the reference object, strictly nearer than the
// best so far from 1e12) whose name contains the name part gets the alias: among the inactive
// objects (list 2) for ObjectFindClosestByName, among the active ones (list 0) for
// ObjectFindClosestCheckpoint. Every search starts afresh; one that finds nothing binds nothing.
class ObjectFindClosestByName : public ScriptCommandOf<ObjectFindClosestByNameParams> {
public:
    explicit ObjectFindClosestByName(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class ObjectFindClosestCheckpoint : public ScriptCommandOf<ObjectFindClosestCheckpointParams> {
public:
    explicit ObjectFindClosestCheckpoint(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Waits until an object of the kind (of list 2 for kinds 16 and 23, else of list 0) lies within
// the squared distance of the player and, with a name part, has it in its name or alias; the
// alias then names one of them picked at random.
class ObjectFindRandom : public ScriptCommandOf<ObjectFindRandomParams> {
public:
    explicit ObjectFindRandom(Script* owner) : ScriptCommandOf(owner) {}
    int32_t Update(int32_t elapsedMs) override;
};

// Puts the object into the world at the place (taking it out first when it is in): a train car
// joins the train engine the place names, a train engine goes onto the train path the place
// names, any other object takes the place's rotation and position. A spawn zone is unlocked
// instead. With an alias the script holds the object under it.
class ObjectEnable : public ScriptCommandOf<ObjectEnableParams> {
public:
    explicit ObjectEnable(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    // Takes the object out again; a vehicle the player sits in stays with the player (only let
    // go) unless the player must leave it.
    void Rewind() override;
};

// Takes the object out of the world (a spawn zone is locked instead); the rewind brings it back
// or, when it is gone, a new object of its metatype under the reference as alias.
class ObjectDisable : public ScriptCommandOf<ObjectDisableParams> {
public:
    explicit ObjectDisable(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
    // The metatype of the object the start disabled; -1 while it disabled none.
    int32_t metatype = -1;
};

// Spawns an object of one metatype of the array, picked at random, at the place, under the
// alias and held by the script; the rewind takes it out again. An empty array spawns nothing.
class ObjectSpawnFromList : public ScriptCommandOf<ObjectSpawnFromListParams> {
public:
    explicit ObjectSpawnFromList(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
    LevelObject* spawned = nullptr;
};

// The object becomes the subject and is let go to the world's despawning.
class ObjectRelease : public ScriptCommandOf<ObjectReleaseParams> {
public:
    explicit ObjectRelease(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class ObjectReleaseWhenDead : public ScriptCommandOf<ObjectReleaseWhenDeadParams> {
public:
    explicit ObjectReleaseWhenDead(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The two switches restore on a rewind the value they had before the start.
class ObjectSetTargetable : public ScriptCommandOf<ObjectSetTargetableParams> {
public:
    explicit ObjectSetTargetable(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
    uint8_t oldTargetable = 0;
};

// The rewind also resets an object of metatype 284 to full health and its idle animation.
class ObjectSetIndestructible : public ScriptCommandOf<ObjectSetIndestructibleParams> {
public:
    static constexpr int32_t kResetMetaType = 284;
    explicit ObjectSetIndestructible(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
    uint8_t oldIndestructible = 0;
};

// Characters only: shown or hidden, without a refresh.
class ObjectSetVisible : public ScriptCommandOf<ObjectSetVisibleParams> {
public:
    explicit ObjectSetVisible(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// On the subject when there is one, else on the object: a character becomes too heavy to push
// (or gets its own mass back), a vehicle is frozen (or moves again).
class ObjectSetImmobilized : public ScriptCommandOf<ObjectSetImmobilizedParams> {
public:
    static constexpr float kImmobileMass = 0.01f;
    explicit ObjectSetImmobilized(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class ObjectEnableCollisions : public ScriptCommandOf<ObjectEnableCollisionsParams> {
public:
    explicit ObjectEnableCollisions(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class ObjectDisableCollisions : public ScriptCommandOf<ObjectDisableCollisionsParams> {
public:
    explicit ObjectDisableCollisions(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Offers the player an interaction with the object that runs the story script; the rewind
// withdraws it.
class ObjectSetInteraction : public ScriptCommandOf<ObjectSetInteractionParams> {
public:
    explicit ObjectSetInteraction(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

// Sets a property of the subject (the object text is not looked at).
class ObjectSetProperty : public ScriptCommandOf<ObjectSetPropertyParams> {
public:
    explicit ObjectSetProperty(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Gives the subject (a character) the object of a role number as its source (slot 1), move
// target (slot 2), target (slot 3) or assigned vehicle (slot 4).
class ObjectAssign : public ScriptCommandOf<ObjectAssignParams> {
public:
    explicit ObjectAssign(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The object commands' creators at their ids, these and the action, effect and prop commands'.
void RegisterObjectCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
