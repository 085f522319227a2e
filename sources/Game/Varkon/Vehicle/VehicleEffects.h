#pragma once
// The vehicles' shared pools of the level: the light models, the engine smoke and fire, the
// boat's wake, the wheel smoke, the jetpack's flames and smoke, the crush dust, the kinds' light
// bars and the nitro and heavy-hit particles, registered once with the scene-node pool when the
// level loads and let go with it (the doors-and-seats table goes at the same time).
#include <cstdint>
#include <string>
#include <vector>

struct VehicleEffectPool {
    const char* file;
    // Instances as a multiple of n, or a fixed count when perVehicle is 0.
    int32_t perVehicle;
    int32_t fixed;
};

// The pool files and their instance counts (n = vehicle slots + 2).
const std::vector<VehicleEffectPool>& VehicleEffectPools();
// Registers every pool; vehicleSlots is the spawn configuration's number of vehicle slots.
void PreloadVehicleEffects(int32_t vehicleSlots);
// Frees the doors-and-seats table and the boats' clipping material, and forgets the pools.
void ReleaseVehicleEffects();
// The instance count registered for the file by the last preload, 0 when none.
int32_t VehicleEffectInstances(const std::string& file);
