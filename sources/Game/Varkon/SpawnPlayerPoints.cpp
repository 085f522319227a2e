// The spawn points that serve the player's own vehicles: the nearest free point of a kind and
// type (clearing an ambient object parked on it), the nearest point of each of the player's
// vehicle lists, and an object made at a point.
#include "Game/Varkon/SpawnPoint.h"

#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"

#include <vector>

using quarra::vector3d;

namespace {

float DistanceSquared(const vector3d& a, const vector3d& b) {
    const vector3d d = a - b;
    return d.X * d.X + d.Y * d.Y + d.Z * d.Z;
}

SpawnPoint* Nearest(const std::vector<SpawnPoint*>& points, const vector3d& target) {
    SpawnPoint* best = nullptr;
    float bestDistance = 0.0f;
    for (SpawnPoint* point : points) {
        if (!point) continue;
        const float d = DistanceSquared(point->GetPosition(), target);
        if (!best || d < bestDistance) {
            best = point;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace

SpawnPoint* SpawnMgr::FindNearestFreeSpawnPoint(const vector3d& target, int32_t kind, int32_t type, bool clear) {
    SpawnPoint* best = nullptr;
    float bestDistance = 0.0f;
    // A copy: a despawned object may take its point with it out of the list.
    const std::vector<SpawnPoint*> candidates = points;
    for (SpawnPoint* point : candidates) {
        if (!point || point->kind != kind || (type != -1 && point->type != type)) continue;
        if (LevelObject* blocker = FindSpawnedObjectNear(point->GetPosition(), point->kind, nullptr)) {
            if (!clear || blocker->IsNamedOrAliased()) continue;
            GameObjectManager::GetInstance()->DespawnObject(blocker);
        }
        const float d = DistanceSquared(point->GetPosition(), target);
        if (!best || d < bestDistance) {
            best = point;
            bestDistance = d;
        }
    }
    return best;
}

SpawnPoint* SpawnMgr::FindNearestPlayerCarPoint(const vector3d& target) const {
    return Nearest(playerCarPoints, target);
}

SpawnPoint* SpawnMgr::FindNearestPlayerBoatPoint(const vector3d& target) const {
    return Nearest(playerBoatPoints, target);
}

SpawnPoint* SpawnMgr::FindNearestPlayerAircraftPoint(const vector3d& target) const {
    return Nearest(playerAircraftPoints, target);
}

LevelObject* SpawnPoint::SpawnObjectHere(int32_t metatype) {
    LevelObject* object = GameObjectManager::GetInstance()->SpawnFromMetaType(metatype);
    if (!object) return nullptr;
    object->SetKind(object->GetKind());
    object->onspawn();
    object->SetRotation(rotation);
    object->SetPosition(position);
    if (PhysicAttributes* physics = object->physicAttributes)
        physics->SetPosition(object->GetPosition(), object->GetBoundingBox().getExtent().Z);
    object->name.clear();
    return object;
}
