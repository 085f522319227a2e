#pragma once
// The level object a launcher or a throwable weapon fires: rockets, grenades, Molotov cocktails,
// shells, the football. The weapon makes one from its ammunition's metatype, holds it on a dummy
// of its model and, firing, gives it its owner and target and launches it. It then moves on its
// own: horizontally as a body of the physics world, vertically by a model of its own, along a
// straight line (optionally homing on its target) or on a ballistic arc aimed at the target
// (optionally bouncing off the ground and ceilings). It explodes on contact, near its target, at
// the ground or a ceiling, or when its fuse runs out, and is then removed by the in-game update.
//
// Heights are world units and vertical speeds world units per millisecond; the horizontal speed
// is in physics units (100 world units) per second, as the record gives it.
#include "Game/World/LevelObject.h"

#include "quarra/core/Quaternion.h"
#include "quarra/core/Vector.h"

#include <cstdint>
#include <string>

class DataStream;

struct ProjectileData : LevelObjectData {
    int32_t ignored = 0;
    int32_t explosionScale = 0;
    int32_t damage = 0;
    int32_t blastRadius = 0;
    std::string explosionSound;
    int32_t explosionKind = 0;
    int32_t fuse = 0;
    int32_t projectileFlags = 0;
    int32_t size = 0;
    int32_t speed = 0;
    int32_t gravity = 0;

    // False when the record is cut or its sound is longer than what is left.
    bool Read(DataStream& stream);
    void Write(DataStream& stream) const;
};

// The shortest rotation taking the unit vector `from` onto the unit vector `to`: the identity
// when they coincide; when they are opposite a half turn about `halfTurnAxis` (a unit vector
// perpendicular to `from`).
quarra::quaternion ShortestArc(const quarra::vector3d& from, const quarra::vector3d& to,
                               const quarra::vector3d& halfTurnAxis);

class Projectile : public LevelObject {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 20;
    using Record = ProjectileData;

    // Bits of `projectileFlags`.
    enum : int32_t {
        kExplosive = 1,
        kShakes = 2,
        kBounces = 4,
        kProximityFuse = 8,
        kStraight = 16,
        kHoming = 32,
    };
    // The level-object flag that hands the object to the in-game update's removal.
    static constexpr uint32_t kFlagRemove = 0x10;
    static constexpr float kRestitution = 0.54f;
    static constexpr float kFriction = 0.3f;
    static constexpr uint16_t kCategory = 2;
    // Homing: a steering step every this many ms, every frame within kCloseRange; the
    // proximity fuse's range.
    static constexpr int32_t kSteerInterval = 100;
    static constexpr float kCloseRange = 300.0f;
    // An owner in cover launches from this much higher.
    static constexpr float kCoverRaise = 30.0f;
    // No surface above.
    static constexpr float kNoCeiling = 999999.0f;

    explicit Projectile(bool deleteOnUnload) : LevelObject(deleteOnUnload) {}

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    static LevelObject* CreateFromStream(DataStream& stream, int32_t deleteOnUnload);

    // The level object's load, the record's values, one ground part, the model's first clip
    // stopped at its start unless it has an "idle" clip, the explosion effect loaded ahead, and
    // the "gun_rocket" node shown.
    void Load(const ProjectileData& record);
    // Destroys the body (and its user record) and the physics attributes, then the level
    // object's unload (which may delete the projectile).
    void Unload() override;
    ph::phBody* GetBody() const override { return body; }
    // The frame's step with the state machine's frame time.
    float Update() override;
    // Forgets the owner or the target when it is the object leaving the world.
    void OnObjectRemoved(LevelObject* other) override;
    // Without a model the projectile keeps its position itself.
    quarra::vector3d GetPosition() const override;
    void SetPosition(const quarra::vector3d& position) override;

    // The shooter (credited with the damage) and what it flies at; the ground contact starts
    // from the owner's.
    void SetOwner(LevelObject* shooter, LevelObject* aimedAt);
    // Starts the flight from `position` along the unit `direction`; a ballistic flight aims at
    // the target within `maxDistance` (and the owner's throw distance).
    void Launch(const quarra::vector3d& direction, const quarra::vector3d& position, float maxDistance);
    // The fuse clock starts now (game clock).
    void StartFuse();
    int32_t GetFuse() const { return fuse; }
    // One step of flight, fuses and ground queries.
    void Update(int32_t elapsedMs);
    // Once: the sound with withSound, the effect and the blast with withBlast for an explosive
    // projectile; the body stopped and the projectile marked for removal.
    void Explode(bool withBlast, bool withSound);
    bool IsExplosive() const { return (projectileFlags & kExplosive) != 0; }
    // A non-explosive projectile touching an object: marked for removal, the object damaged
    // (damage type 1, credited to the owner); once.
    void HitObject(LevelObject* object);
    bool HasExploded() const { return exploded; }

    LevelObject* target = nullptr;
    ph::phBody* body = nullptr;
    LevelObject* owner = nullptr;
    int32_t projectileFlags = 0;
    int32_t damage = 0;
    int32_t blastRadius = 0;
    int32_t speed = 0;
    int32_t size = 0;
    int32_t explosionScale = 0;
    int32_t explosionKind = 0;
    int32_t fuse = 0;
    float gravity = 0.0f;
    uint32_t launchTime = 0;
    std::string explosionSound;
    bool exploded = false;
    bool firstBounce = false;
    float bounceSpeed = 0.0f;
    quarra::vector3d direction;
    quarra::vector3d lastPosition;
    float apexTime = 0.0f;
    float verticalSpeed = 0.0f;
    float height = 0.0f;
    int32_t homingTimer = 0;

private:
    // The model's forward axis (its negated second axis); the launch direction without a model.
    quarra::vector3d Forward() const;
    // Turns the model halfway from its forward axis towards the target's aim point.
    void Steer();
    void CreateBody(const quarra::vector3d& position);
    void BallisticSetUp(float maxDistance);
    // The straight flight's height with the body at (bx, by); a homing projectile steers and
    // sets its body's velocity.
    float StraightHeight(float bx, float by, int32_t elapsedMs);
    // The ballistic height with the body at (bx, by): the fall, the bounces off the ground and
    // the ceiling, or the explosion there.
    float BallisticHeight(int32_t elapsedMs, float bx, float by, float ground, float ceiling);
    void PlayBounceSound();

    quarra::vector3d position_;
};

// The object as a projectile (its class, not only its kind), else null.
Projectile* AsProjectile(LevelObject* object);
