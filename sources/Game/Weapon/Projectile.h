#pragma once
// STAND-IN: the projectile as the weapons meet it: made from its metatype's record (the common
// record and eleven values), given its owner and target, launched (recorded "Projectile::Launch
// <metatype>"; it then sits in the game-object manager's list 0), its fuse started and its fuse duration read. Flight, bounces and explosions come
// with the projectile itself, which replaces this file and its source.
#include "Game/World/LevelObject.h"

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

class Projectile : public LevelObject {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 20;
    using Record = ProjectileData;

    explicit Projectile(bool deleteOnUnload) : LevelObject(deleteOnUnload) {}

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    void Load(const ProjectileData& record);
    static LevelObject* CreateFromStream(DataStream& stream, int32_t deleteOnUnload);

    void SetOwner(LevelObject* shooter, LevelObject* aimedAt);
    void Launch(const quarra::vector3d& direction, const quarra::vector3d& position, float maxDistance);
    // The fuse clock starts now (game clock).
    void StartFuse();
    int32_t GetFuse() const { return fuse; }

    LevelObject* owner = nullptr;
    LevelObject* target = nullptr;
    int32_t damage = 0;
    int32_t blastRadius = 0;
    int32_t explosionKind = 0;
    int32_t fuse = 0;
    int32_t projectileFlags = 0;
    uint32_t launchTime = 0;
    std::string explosionSound;
};
