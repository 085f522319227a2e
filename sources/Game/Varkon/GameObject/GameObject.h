#pragma once
// A placed, destructible world prop: a level object with a health pool, a destroyed state shown
// by named clips of its model, a static body built from the model's box (four thin walls with
// the box's height range), an optional triangle mesh from the model's "collision-mesh" node, a
// camera-distance rule that shows it within 5000 units and hides it beyond, and an event hook
// through which the prop kinds and the train cars react to damage (2), use (3) and destruction
// (4).
#include "Game/World/CollisionMesh.h"
#include "Game/World/LevelObject.h"
#include "IO/Audio/SoundManager.h"

#include <cstdint>

namespace quarra {
class IClipTimelineController;
}

// The prop's spawn record: the common record, then these fields in stream order.
struct GameObjectData : LevelObjectData {
    static constexpr int32_t kExtraCount = 12;
    int32_t value0 = 0;       // vending machine: price of one use
    float factor0 = 0.0f;     // radio: gain while the player sits in a vehicle
    int32_t value1 = 0;
    int32_t value2 = 0;       // gas tank: blast value
    int32_t value3 = 0;       // gas tank: blast radius
    int32_t value4 = 0;       // explosive car: explosion kind
    bool physicsEnabled = false;
    int32_t health = 0;
    int32_t markerHeight = 0;
    bool keepDestroyed = false;
    bool flag1 = false;
    float factorB = 0.0f;
    float factorA = 0.0f;
    // Vending machine: 0 uses, 1 cash pickups, 2 drink pickups, 3 refill seconds; radio: 10
    // station; 11 the spawn tag.
    int32_t extra[kExtraCount] = {};

    // The common record, then the fields. A stream that ends inside the record leaves zeros in
    // what did not come; true when the whole record came.
    bool Read(DataStream& stream);
    void Write(DataStream& stream) const;
};

class GameObject : public LevelObject {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 3;
    using Record = GameObjectData;

    // Event kinds of OnEvent.
    enum : int32_t { kEventDamaged = 2, kEventUsed = 3, kEventDestroyed = 4 };
    // stateFlags: tracked as an objective.
    static constexpr uint32_t kStateTracked = 0x10000;
    // Level-object flags the prop reads: tracked as an objective (2), ignores damage (15).
    static constexpr uint32_t kFlagObjective = 0x4;
    static constexpr uint32_t kFlagIgnoresDamage = 0x8000;
    // Type code of the node that carries the prop's own box ("daes" in memory order).
    static constexpr uint32_t kAnimNodeType = 1936023908;
    // The kind of damage that applies the damage held back by earlier negative amounts.
    static constexpr int32_t kPendingDamageKind = 14;
    // The squared camera distance (5000 units) within which the prop is shown.
    static constexpr float kShowDistanceSq = 25000000.0f;

    explicit GameObject(bool deleteOnUnload) : LevelObject(deleteOnUnload) {}
    // Destroys the body with its user record when it was not given back before.
    ~GameObject() override;

    // --- level-object operations --------------------------------------------------------------
    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // When not active: the base's, then Init, and the body switched on when the prop uses
    // physics. Always ends with a non-forced ResetState.
    void Activate() override;
    // Only when active: tracking off (the scripts told), Reset, ResetState, the base's, and the
    // body destroyed.
    void Deactivate() override;
    // Out of the object grid and the player's usable-object pointer, the body destroyed, then
    // the base's Unload (which may delete the prop).
    void Unload() override;
    // A pooled model taken first; the base's, then Init.
    void onspawn() override;
    void OnDespawn() override;
    float GetMarkerHeight() const override { return float(markerHeight); }
    // The base's, then the collision mesh and the body follow (the body keeps its angle).
    void SetPosition(const quarra::vector3d& position) override;
    // The base's, then the body takes the rotation's angle about z (keeping its place).
    void SetRotation(const quarra::quaternion& rotation) override;
    ph::phBody* GetBody() const override { return body; }
    int32_t GetMaxHealth() const override { return maxHealth; }
    int32_t GetHealth() const override { return health; }
    bool IsDestroyed() const override { return health == 0; }
    float GetFactorA() const override { return factorA; }
    float GetFactorB() const override { return factorB; }
    quarra::ISceneNode* GetAltBoxSource() const override { return animNode.get(); }
    // The box of the "daes" node, else of the collision mesh, else the scene node's.
    quarra::box3d GetBoundingBox() const override;
    // The frame's update by the state machine's frame time (UpdateBy).
    float Update() override;
    void Init() override;
    void DestroyPhysics() override;
    // Applies the damage (a negative amount is held back and applied; kind 14 applies what was
    // held back instead), sends event 2, and event 4 on the hit that destroys the prop. Amounts
    // saturate: none reaches past the int32 range, and health never falls below 0. An
    // indestructible prop takes nothing (0).
    int32_t TakeDamage(float amount, int32_t kind, LevelObject* source, int32_t value) override;
    void OnObjectRemoved(LevelObject* other) override;

    // --- the prop's operations ----------------------------------------------------------------
    // The static body from the node's box; nothing while a body exists or without a node or a
    // physics world.
    virtual void CreatePhysicsBody();
    // Applies the spawn record once, to a newly made prop.
    virtual void ApplySpawnRecord(const GameObjectData& record);
    virtual void SetMaxHealth(int32_t value) { maxHealth = value; }
    virtual void SetHealth(int32_t value) { health = value; }
    // Adds to the health; past the maximum, raises the maximum with raiseMaximum, else clamps.
    virtual void AddHealth(int32_t amount, bool raiseMaximum);
    virtual float GetDestroyedValue() const { return destroyed ? 1.0f : 0.0f; }
    virtual float GetKeepDestroyedValue() const { return keepDestroyed ? 1.0f : 0.0f; }
    virtual int32_t GetSpawnTag() const { return spawnTag; }
    virtual LevelObject* GetLastAttacker() const { return lastAttacker; }
    // Kind 4: the "explosion" clip once, tracking off.
    virtual void OnEvent(int32_t kind, LevelObject* other);
    // OnEvent(3, user); returns 1.
    virtual int32_t Use(LevelObject* user);
    virtual void ClearStateFlags() { stateFlags = 0; }
    // Nested: the first Show puts the prop into the world (node, root, list 0, body on); the
    // Hide that ends the last Show takes it out (list 1, body off). Hide without Show does
    // nothing.
    virtual void Show();
    virtual void Hide();
    // Back to intact health and the idle clip, objective flags cleared; a prop that keeps its
    // destroyed state stays as it is unless forced.
    virtual void ResetState(bool force);
    virtual void SetDestroyed(bool on);
    // On: objective flag, and with marker the marker, the minimap and the objective list.
    // Off: all of them removed (the objective flag bit 2 stays).
    virtual void SetTracked(bool on, bool withMarker);
    virtual bool IsTracked() const { return (stateFlags & kStateTracked) != 0; }
    virtual bool IsObjective() const { return (flags & kFlagObjective) != 0; }

    // The update of `elapsedMs` milliseconds; the prop kinds extend it.
    virtual float UpdateBy(int32_t elapsedMs);
    // Applies the spawn record (what the stream factory calls).
    void Load(const GameObjectData& record) { ApplySpawnRecord(record); }

    // The steps of TakeDamage before the destroyed test: the amount (held back, or what was
    // held back for kind 14) off the health unless the prop ignores damage, event 2, the
    // attacker kept.
    void ApplyDamage(float amount, int32_t kind, LevelObject* source);
    // Plays a label at the prop through the sound manager's 3D play, looping or once, with a
    // fade-in; `keep`, when given, names the emitter afterwards (otherwise it is let go at once).
    void PlaySound3D(const char* label, bool loop, float fadeIn, EmitterHandle* keep = nullptr) const;
    // Stops the emitter at once and lets go of it.
    static void StopEmitter(EmitterHandle& handle);
    // Tracking off with the scripts told, when tracked.
    void StopTracking();
    // Plays a clip of the model once (with looping off) or from the idle state.
    void PlayClipOnce(const char* clip);
    void PlayIdleClip();
    // The body's angle of a rotation: its Euler angle about z in degrees, in radians.
    static float BodyAngleOf(const quarra::quaternion& rotation);

    quarra::RefPtr<quarra::ISceneNode> animNode;
    quarra::RefPtr<quarra::ISceneNode> collisionNode;
    CollisionMesh collisionMesh;
    ph::phBody* body = nullptr;
    uint32_t stateFlags = 0;
    int32_t health = 100;
    int32_t pendingDamage = 0;
    int32_t maxHealth = 100;
    int32_t spawnHealth = 100;
    int32_t markerHeight = 0;
    float factorB = 100.0f;
    float factorA = 1.0f;
    bool destroyed = false;
    bool keepDestroyed = false;
    bool physicsEnabled = true;
    int32_t showCount = 0;
    int32_t spawnTag = 0;
    int32_t collectibleIndex = -1;
    bool collected = false;
    quarra::IClipTimelineController* clipController = nullptr;
    LevelObject* lastAttacker = nullptr;
};

// Whether the object is of the player class (its metatype's kind is 13).
bool IsPlayerType(const LevelObject* object);
