// STAND-IN for the environment zones: see the header.
#include "Game/Render/EnvZones.h"

#include "Core/StandInCalls.h"

#include <string>

namespace {
// Held apart from EnvZoneMgr: SetCurrentZone does not change this level, nor does setting the
// level change the zone.
int32_t g_level = 0;
}

int32_t GetCurrentZoneMultilightLevel() {
    return g_level;
}

void SetCurrentZoneMultilightLevel(int32_t level) {
    g_level = level;
}

EnvZoneMgr* EnvZoneMgr::GetInstance() {
    static EnvZoneMgr instance;
    return &instance;
}

// Leaves current_ as it is; only SetCurrentZone changes the zone.
void EnvZoneMgr::Update(int32_t ms, const quarra::vector3d& camera) {
    // std::to_string gives six decimals: 16 ms at (1.5, 0, -2) records "EnvZoneMgr::Update 16
    // 1.500000 0.000000 -2.000000".
    RecordStandInCall("EnvZoneMgr::Update " + std::to_string(ms) + " " + std::to_string(camera.X) + " " +
                      std::to_string(camera.Y) + " " + std::to_string(camera.Z));
}
