#pragma once
// STAND-IN: the environment zones as the level objects meet them: the multilight level of the
// zone the camera is in, always 0 here. The environment-zone manager replaces this file.
#include <cstdint>

inline int32_t GetCurrentZoneMultilightLevel() {
    return 0;
}
