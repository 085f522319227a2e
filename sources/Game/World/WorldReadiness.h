#pragma once
// STAND-IN: the world's streaming and the map view as the in-game state meets them: whether
// the cells the camera sees are loaded, the streaming switch, the streaming update around a
// point (recorded as "world streaming x y z inner outer"), and the map view's records of the
// world's locations (recorded as "map ..."). Tests fill the readiness; the world streaming and
// the map view replace this file.
#include <cstdint>

// The map view's record of a location (built when missing), the current map, and the mini map
// and GPS route taking it.
void BuildMapRecord(int32_t location);
void SetCurrentMap(int32_t location);

bool IsWorldReady();
void SetWorldReady(bool ready);
// The world-streaming switch (a tweak value; on by default).
bool IsWorldStreamingOn();
void SetWorldStreamingOn(bool on);
void UpdateWorldStreaming(float x, float y, float z, int32_t innerRadius, int32_t outerRadius);
