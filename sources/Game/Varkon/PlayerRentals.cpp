// The player's rented vehicles: where they are delivered, and bringing one back to its return
// point once the player has left the rented vehicle behind.
#include "Game/Varkon/Player.h"

#include "Game/Varkon/SpawnPoint.h"

#include "kzf/console/Console.h"

using quarra::vector3d;

namespace {

// The parked-vehicle point type that delivers each rental kind.
constexpr int32_t kDeliveryType[Player::kRentalKinds] = {1, 2, 4};

// The three kinds share one lookup here. The default covers a kind outside 0..2, so a caller sees
// the same null as when no point is found.
SpawnPoint* NearestReturnPoint(int32_t kind, const vector3d& at) {
    const SpawnMgr* spawns = SpawnMgr::GetInstance();
    switch (kind) {
    case 0:
        return spawns->FindNearestPlayerCarPoint(at);
    case 1:
        return spawns->FindNearestPlayerBoatPoint(at);
    case 2:
        return spawns->FindNearestPlayerAircraftPoint(at);
    default:
        return nullptr;
    }
}

} // namespace

// Does two searches from the player's place: the return point is remembered in m_rentalPoint, the
// free delivery point is the result. Kind 2, for example, is delivered at parked-vehicle type 4.
// The range check comes first because kind indexes both arrays.
SpawnPoint* Player::findRentalPoint(int32_t kind) {
    if (kind < 0 || kind >= kRentalKinds) {
        kzf::Println("Player: no rental kind %d", kind);
        return nullptr;
    }
    const vector3d at = GetPosition();
    m_rentalPoint[kind] = NearestReturnPoint(kind, at);
    return SpawnMgr::GetInstance()->FindNearestFreeSpawnPoint(at, kSpawnParkedVehicle, kDeliveryType[kind], true);
}

LevelObject* Player::spawnRentalVehicle(SpawnPoint* point, int32_t id) {
    if (!point) return nullptr;
    LevelObject* vehicle = point->SpawnObjectHere(id);
    m_rentalSpawned = vehicle;
    return vehicle;
}

void Player::checkRentalReturns() {
    const vector3d at = GetPosition();
    for (int32_t kind = 0; kind < kRentalKinds; ++kind) {
        const int32_t id = m_rentalPointId[kind];
        // A kind with its vehicle already set, or with id -1, has nothing to bring back.
        if (m_rentalVehicle[kind] || id == -1) continue;
        SpawnPoint* point = NearestReturnPoint(kind, at);
        m_rentalPoint[kind] = point;
        if (!point) continue;
        const vector3d d = at - point->GetPosition();
        const float radius = point->GetRadius();
        // Squares are compared, which needs no root. With radius 5 and an offset of (3, 4, 0), 25
        // <= 25 still counts as inside, so nothing spawns yet.
        if (d.X * d.X + d.Y * d.Y + d.Z * d.Z <= radius * radius) continue;
        // m_rentalSpawned is one reference shared by all kinds and also set by spawnRentalVehicle.
        // While it has this metatype, no second vehicle is made.
        if (m_rentalSpawned && m_rentalSpawned->metaTypeIndex == id) continue;
        LevelObject* vehicle = point->SpawnObjectHere(id);
        if (!vehicle) continue;
        m_rentalSpawned = vehicle;
        m_rentalVehicle[kind] = vehicle;
        vehicle->Reset();
    }
}
