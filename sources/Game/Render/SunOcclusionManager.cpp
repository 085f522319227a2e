// STAND-IN for the sun-occlusion data: see the header.
#include "Game/Render/SunOcclusionManager.h"

#include "Core/StandInCalls.h"

#include <string>

SunOcclusionManager* SunOcclusionManager::GetInstance() {
    static SunOcclusionManager instance;
    return &instance;
}

float SunOcclusionManager::Lookup(const quarra::vector3d&, void*& cell, float& value, bool recompute, int32_t,
                                  bool notPlayer) {
    ++lookups;
    if (!notPlayer) ++playerLookups;
    if (recompute || !cell) {
        if (recompute) ++recomputes;
        cell = this;
        value = factor;
    }
    return value;
}

void SunOcclusionManager::Reset() {
    factor = 1.0f;
    lookups = recomputes = playerLookups = 0;
}

void SunOcclusionManager::Update(int32_t ms) {
    RecordStandInCall("SunOcclusionManager::Update " + std::to_string(ms));
}
