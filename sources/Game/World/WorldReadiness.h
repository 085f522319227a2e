#pragma once
// STAND-IN: the world's streaming and locations as the in-game state meets them: whether the
// cells the camera sees are loaded, the streaming switch, the streaming update around a point
// (recorded as "world streaming x y z inner outer"), and the location table of
// "./Locations.gmap" with the map view's records (recorded as "map ..."). Tests fill them; the
// world and the map view replace this file.
#include <cstdint>
#include <string>
#include <vector>

struct WorldLocation {
    int32_t firstFlag = 0;
    std::string anchor;
    bool area = false;
    float bounds[4] = {};
    std::string mapTexture;
};
std::vector<WorldLocation>& GetWorldLocations();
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
