// The spawn points that serve the player's own vehicles: the nearest free point of a kind and
// type (clearing an ambient object parked on it), the nearest point of each of the player's
// vehicle lists, an object made at a point, and a parking place for the player's last vehicle.
#include "Game/Varkon/SpawnPoint.h"

#include "Game/Vehicles/VehicleTypeRecords.h"
#include "Game/Varkon/Character.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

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

namespace {

// The parking type of an object: boat 2, aeroplane 3, helicopter 4, another vehicle 1,
// character 0; anything else (or nothing) 1.
int32_t ParkingType(const LevelObject* object) {
    if (!object) return 1;
    const RttiRecord* record = object->GetTypeRecord();
    if (IsOfType(record, &kBoatTypeRecord)) return 2;
    if (IsOfType(record, &kAirplaneTypeRecord)) return 3;
    if (IsOfType(record, &kHelicopterTypeRecord)) return 4;
    if (IsOfType(record, &kVehicleTypeRecord)) return 1;
    if (IsOfType(record, &Character::kTypeRecord)) return 0;
    return 1;
}

bool IsPlayerVehiclePoint(const LevelObject* object) {
    if (!object) return false;
    const int32_t m = object->metaTypeIndex;
    return m == SpawnMgr::kPlayerCarMetaType || m == SpawnMgr::kPlayerBoatMetaType ||
           m == SpawnMgr::kPlayerAircraftMetaType;
}

} // namespace

bool SpawnMgr::FindParkingSpot(vector3d& outPosition, quarra::quaternion& outRotation, const vector3d& target,
                               int32_t kind, LevelObject* object, bool fallback) {
    std::vector<SpawnZone*> visible;
    GetVisibleSpawnZones(visible);
    const int32_t type = ParkingType(object);
    outPosition = target;
    outRotation = quarra::quaternion();
    const SpawnLocation* best = nullptr;
    float bestDistance = 40000000.0f;
    for (const SpawnZone* zone : visible) {
        if (zone->kind != kind || zone->type != type) continue;
        // Every location of the zone, not only those in its centre's ring: the vehicle is put
        // down near the target wherever the camera looks.
        for (const SpawnLocation& location : zone->locations) {
            if (IsPlayerVehiclePoint(location.object)) continue;
            const float d = DistanceSquared(location.position, target);
            if (d >= bestDistance) continue;
            bestDistance = d;
            best = &location;
            if (d < 5.0f) break;
        }
        if (best && bestDistance < 5.0f) break;
    }
    if (best) {
        outPosition = best->position;
        // A location without a turn (all zeros) stands unturned.
        const float* q = best->rotation;
        if (q[0] != 0.0f || q[1] != 0.0f || q[2] != 0.0f || q[3] != 0.0f)
            outRotation = quarra::quaternion(q[0], q[1], q[2], q[3]);
        return true;
    }
    if (!fallback) return false;
    uint32_t triangle = kNoTriangle;
    float height = target.Z;
    GetTriangleFromPos(triangle, target, height);
    if (triangle == kNoTriangle) return false;
    const bool vehicle = object && IsOfType(object->GetTypeRecord(), &kVehicleTypeRecord);
    const int layer = type == 2 ? kNavWater : vehicle ? kNavRoad : kNavSidewalk;
    GetRandomDestination(outPosition, layer, triangle, target, 500.0f, 1500.0f, false);
    return true;
}
