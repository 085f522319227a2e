/*
 * Works out how many instances of each shared vehicle effect a level needs, registers them with
 * the scene-node pool and remembers the counts by file name. The preload fills the map that
 * VehicleEffectInstances answers from, and the release empties it. The release also drops the
 * vehicles' node caches, their shared tables and the boats' clipping material, so no vehicle may
 * be loading then. The map has no lock of its own.
 */
#include "Game/Varkon/Vehicle/VehicleEffects.h"

#include "Game/Render/CGameFactory.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/Vehicle/Boat.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Varkon/Vehicle/VehicleCameraTable.h"
#include "Game/Varkon/Vehicle/VehicleDoorsAndSeats.h"

#include <map>

namespace {

std::map<std::string, int32_t>& Registered() {
    static std::map<std::string, int32_t> registered;
    return registered;
}

} // namespace

// Each row sets just one of its two numbers; the preload looks at the fixed count only when the
// multiple is 0.
const std::vector<VehicleEffectPool>& VehicleEffectPools() {
    static const std::vector<VehicleEffectPool> pools = {
        {"light_car_light_00.bdae", 2, 0},
        {"light_car_headlight_00.bdae", 2, 0},
        {"light_car_light_01.bdae", 2, 0},
        {"./p_smoke_00.bdae", 1, 0},
        {"./p_fire_00.bdae", 1, 0},
        {"./p_water_boat_00.bdae", 0, 4},
        {"./p_smoke_01.bdae", 4, 0},
        {"./p_firejetpack_00.bdae", 0, 2},
        {"./p_jetpack_fire.bdae", 0, 2},
        {"./p_jetpack_smoke.bdae", 0, 2},
        {"./p_crushed_car_00.bdae", 0, 4},
        {"./light_car_bearcat.bdae", 0, 6},
        {"./light_car_police_rich.bdae", 0, 6},
        {"./light_boat_speedboat_police.bdae", 0, 6},
        {"./p_nitro_moto.bdae", 0, 8},
        {"./p_nitro.bdae", 0, 8},
        {"./p_heavy_hit.bdae", 0, 8},
    };
    return pools;
}

void PreloadVehicleEffects(int32_t vehicleSlots) {
    // Ten slots give n = 12: 24 headlights and 48 wheel smokes, but still 4 boat wakes. A negative
    // slot count is taken as none, so n is at least 2.
    const int32_t n = std::max(vehicleSlots, 0) + 2;
    SceneNodeManager* pool = SceneNodeManager::GetInstance();
    Registered().clear();
    for (const VehicleEffectPool& p : VehicleEffectPools()) {
        const int32_t count = p.perVehicle ? p.perVehicle * n : p.fixed;
        pool->RegisterFile(p.file, count, CGameFactory::GetInstance());
        Registered()[p.file] = count;
    }
}

void ReleaseVehicleEffects() {
    Registered().clear();
    Vehicle::ForgetNodeCaches();
    VehicleDoorsAndSeats::Free();
    VehicleCameraTable::Free();
    // Made again by the next level's first boat, while the driver that drew it still lives.
    Boat::ReleaseClippingMaterial();
}

int32_t VehicleEffectInstances(const std::string& file) {
    const auto it = Registered().find(file);
    return it == Registered().end() ? 0 : it->second;
}
