#pragma once
// STAND-IN: the environment zones as the level objects and the wanted level meet them: the
// multilight level of the zone the camera is in (1 selects the two-light techniques), 0 unless
// set, and that zone's heat multiplier (none unless set). The environment-zone manager replaces
// this file and its source.
#include "quarra/core/Vector.h"

#include <cstdint>

struct EnvZone {
    // Scales the heat of every crime committed in the zone.
    float heatMultiplier = 1.0f;
};

// The environment-zone manager's frame: the zone around the camera (recorded
// "EnvZoneMgr::Update <ms> <x> <y> <z>").
class EnvZoneMgr {
public:
    static EnvZoneMgr* GetInstance();
    void Update(int32_t ms, const quarra::vector3d& camera);
    // The zone the camera is in; null outside every zone.
    const EnvZone* GetCurrentZone() const { return current_; }
    void SetCurrentZone(const EnvZone* zone) { current_ = zone; }

private:
    EnvZoneMgr() = default;
    const EnvZone* current_ = nullptr;
};

int32_t GetCurrentZoneMultilightLevel();
void SetCurrentZoneMultilightLevel(int32_t level);
