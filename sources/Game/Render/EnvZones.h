#pragma once
// STAND-IN: the environment zones as the level objects meet them: the multilight level of the
// zone the camera is in (1 selects the two-light techniques), 0 unless set. The
// environment-zone manager replaces this file and its source.
#include <cstdint>

int32_t GetCurrentZoneMultilightLevel();
void SetCurrentZoneMultilightLevel(int32_t level);
