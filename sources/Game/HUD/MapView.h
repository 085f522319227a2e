#pragma once
// STAND-IN: the map view as the world presets meet it: the record of a location's map (built
// when missing: map texture and bounds) and the current map, which the mini map and the GPS
// route take. Recorded as "map record <location>" and "map current <location>". The map view
// replaces this file and its source.
#include <cstdint>

void BuildMapRecord(int32_t location);
void SetCurrentMap(int32_t location);
