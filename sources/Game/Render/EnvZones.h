#pragma once
// STAND-IN: the environment zones as the level objects meet them: the multilight level of the
// zone the camera is in (1 selects the two-light techniques), 0 unless set. The
// environment-zone manager replaces this file and its source.
#include "quarra/core/Vector.h"

#include <cstdint>

// The environment-zone manager's frame: the zone around the camera (recorded
// "EnvZoneMgr::Update <ms> <x> <y> <z>").
class EnvZoneMgr {
public:
    static EnvZoneMgr* GetInstance();
    void Update(int32_t ms, const quarra::vector3d& camera);

private:
    EnvZoneMgr() = default;
};

int32_t GetCurrentZoneMultilightLevel();
void SetCurrentZoneMultilightLevel(int32_t level);
