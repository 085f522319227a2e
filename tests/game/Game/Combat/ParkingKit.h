#pragma once
// A parking spot the spawn manager's free-spot search finds: a shown zone of parked vehicles
// with one location, its centre placed on the spot for the test's time (the centres are set
// back to their defaults afterwards, and the zone leaves the manager).
#include "Game/Varkon/SpawnPoint.h"
#include "Game/World/LevelTriangleQueries.h"

#include "quarra/core/Quaternion.h"
#include "quarra/core/Vector.h"

#include <memory>

namespace parkingkit {

class ParkingSpot {
public:
    explicit ParkingSpot(const quarra::vector3d& at, const quarra::quaternion& turn = {})
        : zone_(std::make_unique<SpawnZone>(false)) {
        SpawnCenter* centre = SpawnMgr::GetCenterForKind(kSpawnParkedVehicle);
        centre->outerPoint = at;
        centre->outerRadius = 1000.0f;
        zone_->kind = kSpawnParkedVehicle;
        zone_->type = 1;   // cars
        zone_->center = centre;
        zone_->boxMin = at - quarra::vector3d(100, 100, 100);
        zone_->boxMax = at + quarra::vector3d(100, 100, 100);
        SpawnLocation location;
        location.position = at;
        location.rotation[0] = turn.X;
        location.rotation[1] = turn.Y;
        location.rotation[2] = turn.Z;
        location.rotation[3] = turn.W;
        zone_->locations.push_back(location);
    }
    ~ParkingSpot() {
        zone_.reset();
        SpawnMgr::ResetCentersToDefaults();
    }
    ParkingSpot(const ParkingSpot&) = delete;
    ParkingSpot& operator=(const ParkingSpot&) = delete;
    SpawnZone* zone() { return zone_.get(); }

private:
    std::unique_ptr<SpawnZone> zone_;
};

} // namespace parkingkit
