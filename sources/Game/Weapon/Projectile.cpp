// STAND-IN for the projectile: see the header.
#include "Game/Weapon/Projectile.h"

#include "Core/StandInCalls.h"
#include "Game/World/GameObjectManager.h"
#include "IO/DataStream/DataStream.h"
#include "kzf/console/Console.h"

#include "quarra/core/Timer.h"

#include <string>

constinit const RttiRecord Projectile::kTypeRecord = {kRttiMagic, &LevelObject::kTypeRecord, "Projectile"};

namespace {

const ObjectTypeAutoReg g_register(Projectile::kTypeId, "Projectile", CreateObjectOf<Projectile>,
                                   Projectile::CreateFromStream);

} // namespace

bool ProjectileData::Read(DataStream& s) {
    bool whole = LevelObjectData::Read(s);
    const auto next = [&]() {
        whole &= BytesLeft(s) >= 4;
        return whole ? s.ReadInt() : 0;
    };
    ignored = next();
    explosionScale = next();
    damage = next();
    blastRadius = next();
    if (whole) {
        const int64_t left = BytesLeft(s);
        const int32_t length = left >= 4 ? s.PeekInt() : -1;
        if (length < 0 || int64_t(length) > left - 4) {
            kzf::Println("Projectile %s: the explosion sound does not fit the %lld bytes left of its record",
                         name.c_str(), static_cast<long long>(left));
            whole = false;
        } else {
            s.ReadString(explosionSound);
        }
    }
    explosionKind = next();
    fuse = next();
    projectileFlags = next();
    size = next();
    speed = next();
    gravity = next();
    return whole;
}

void ProjectileData::Write(DataStream& s) const {
    LevelObjectData::Write(s);
    for (int32_t v : {ignored, explosionScale, damage, blastRadius}) s.WriteInt(v);
    s.WriteInt(int32_t(explosionSound.size()));
    for (char c : explosionSound) s.WriteByte(int8_t(c));
    for (int32_t v : {explosionKind, fuse, projectileFlags, size, speed, gravity}) s.WriteInt(v);
}

LevelObject* Projectile::CreateFromStream(DataStream& stream, int32_t deleteOnUnload) {
    ProjectileData record;
    if (!record.Read(stream)) return nullptr;
    auto* projectile = new Projectile(deleteOnUnload != 0);
    projectile->Load(record);
    projectile->PostLoad();
    return projectile;
}

void Projectile::Load(const ProjectileData& record) {
    LevelObject::Load(record);
    damage = record.damage;
    blastRadius = record.blastRadius;
    explosionKind = record.explosionKind;
    fuse = record.fuse;
    projectileFlags = record.projectileFlags;
    explosionSound = record.explosionSound;
}

void Projectile::SetOwner(LevelObject* shooter, LevelObject* aimedAt) {
    owner = shooter;
    target = aimedAt;
}

void Projectile::Launch(const quarra::vector3d&, const quarra::vector3d&, float) {
    RecordStandInCall("Projectile::Launch " + std::to_string(metaTypeIndex));
    // Launched, it belongs to the world's active objects, which unload it with the level.
    if (manager && !list) manager->AddToList(this, 0);
}

void Projectile::StartFuse() {
    launchTime = quarra::Timer::getTime();
}
