// STAND-IN for the environment zones: see the header.
#include "Game/Render/EnvZones.h"

namespace {
int32_t g_level = 0;
}

int32_t GetCurrentZoneMultilightLevel() {
    return g_level;
}

void SetCurrentZoneMultilightLevel(int32_t level) {
    g_level = level;
}
