#pragma once
// The commands that act on an object of any kind: move it onto another object, stop it, send it
// to a random or a waterside destination, give it a behaviour, a catch-up order, damage or
// health, play its sounds and effects and highlight it; and the four prop commands of a
// character. All are done in the frame they start.
//
// "The character or driver" of an object is the object when it is a character, the occupant of
// its driver's seat when it is a vehicle, else none. A reference that names no object makes a
// command do nothing, with one log line naming the command and the reference.
#include "Game/Scripts/ScriptCommand.h"

#include "quarra/core/Vector.h"

#include <functional>

class Behavior;
class Character;
class LevelObject;
struct ScriptProp;

class ObjectMoveTo : public ScriptCommandOf<ObjectMoveToParams> {
public:
    explicit ObjectMoveTo(Script* owner) : ScriptCommandOf(owner) {}
    // The object (the subject now) is put at the destination; the player's vehicle follows to a
    // parking place near it.
    void Start() override;
    // A skipped move completes the character's pending turn in its idle animation.
    void Skip() override;
};

class ObjectStop : public ScriptCommandOf<ObjectStopParams> {
public:
    explicit ObjectStop(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class ObjectCatchUp : public ScriptCommandOf<ObjectCatchUpParams> {
public:
    explicit ObjectCatchUp(Script* owner) : ScriptCommandOf(owner) {}
    // An empty target text gives the order no target.
    void Start() override;
    void Rewind() override;
};

class ObjectSetBehavior : public ScriptCommandOf<ObjectSetBehaviorParams> {
public:
    explicit ObjectSetBehavior(Script* owner) : ScriptCommandOf(owner) {}
    // An index naming no behaviour of the table leaves the root as it is.
    void Start() override;
    // Back to the root behaviour the start replaced, whatever replaced it since.
    void Rewind() override;
    const Behavior* savedBehavior = nullptr;
};

class ObjectSetRandomDestination : public ScriptCommandOf<ObjectSetRandomDestinationParams> {
public:
    static constexpr int32_t kWalkArrival = 100;
    static constexpr int32_t kDriveArrival = 500;
    explicit ObjectSetRandomDestination(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class ObjectSetNearestWaterEdgeDestination : public ScriptCommandOf<ObjectSetNearestWaterEdgeDestinationParams> {
public:
    static constexpr int32_t kCharacterKind = 10;
    static constexpr int32_t kSearchKinds = 6;
    explicit ObjectSetNearestWaterEdgeDestination(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The destination of each search kind 0 to 5 from the origin; the nearest one is kept (a later
// one only when strictly nearer).
quarra::vector3d NearestWaterEdge(const quarra::vector3d& origin,
                                  const std::function<quarra::vector3d(int32_t kind)>& destinationOfKind);

// Has no effect.
class ObjectSetPath : public ScriptCommandOf<ObjectSetPathParams> {
public:
    explicit ObjectSetPath(Script* owner) : ScriptCommandOf(owner) {}
};

class ObjectApplyDamage : public ScriptCommandOf<ObjectApplyDamageParams> {
public:
    explicit ObjectApplyDamage(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Characters, vehicles and dynamic props: health up by the amount (a negative one lowers it);
// past the maximum the maximum follows when asked, else the health stops at it.
class ObjectGiveHealth : public ScriptCommandOf<ObjectGiveHealthParams> {
public:
    explicit ObjectGiveHealth(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Dynamic props only.
class ObjectUse : public ScriptCommandOf<ObjectUseParams> {
public:
    explicit ObjectUse(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class ObjectPlaySFX : public ScriptCommandOf<ObjectPlaySFXParams> {
public:
    explicit ObjectPlaySFX(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The first sound when the weapon in hand of the object (of its last attacker, when asked) is of
// the weapon kind, else the second; an attacker that is no character holds no weapon.
class ObjectPlaySFXWithWeaponCondition : public ScriptCommandOf<ObjectPlaySFXWithWeaponConditionParams> {
public:
    explicit ObjectPlaySFXWithWeaponCondition(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// A character plays it at most once in 2000 ms of the application clock; others always.
class ObjectPlayVFX : public ScriptCommandOf<ObjectPlayVFXParams> {
public:
    explicit ObjectPlayVFX(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Characters only: effects 0, 1, 2, 4 and 5; others nothing.
class ObjectPlayParticleFX : public ScriptCommandOf<ObjectPlayParticleFXParams> {
public:
    explicit ObjectPlayParticleFX(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Characters only: a projectile of the character's projectile metatype explodes at once, with
// its sound and without its blast, where the character stands.
class ObjectPlayProjectileExplosionSound : public ScriptCommandOf<ObjectPlayProjectileExplosionSoundParams> {
public:
    explicit ObjectPlayProjectileExplosionSound(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Variant -1 unmarks the object; any other marks it with that variant (marker, minimap, pause
// map). The rewind unmarks it.
class ObjectHighlight : public ScriptCommandOf<ObjectHighlightParams> {
public:
    explicit ObjectHighlight(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

// A prop record of the script manager held by the character (a negative index lets go of it).
class PropAttach : public ScriptCommandOf<PropAttachParams> {
public:
    explicit PropAttach(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

class PropShoot : public ScriptCommandOf<PropShootParams> {
public:
    explicit PropShoot(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The player throws what its throwable slot holds ready (nothing when empty); others fire the
// weapon in hand.
class PropThrow : public ScriptCommandOf<PropThrowParams> {
public:
    static constexpr int32_t kThrowableSlot = 4;
    explicit PropThrow(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class PropStopShoot : public ScriptCommandOf<PropStopShootParams> {
public:
    explicit PropStopShoot(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The held prop of a character. Attaching: the record's inner node, taken from the prop's model
// with an identity transform, goes under the character's node of the record's attachment name
// (nothing when either node is missing), and the record is held; the record held already is let
// go first. Detaching puts the held node back into its model.
void AttachProp(Character* character, const ScriptProp* prop);
void DetachProp(Character* character);
const ScriptProp* GetHeldProp(const Character* character);

// The action, effect and prop commands' creators at their ids.
void RegisterObjectActionCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
