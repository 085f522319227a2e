#pragma once
// Marking an object for the player: the marker over it, its minimap entry and its entry in the
// pause map's marked list go on and come off together. The mission vehicle, the mission watchers
// and the story's commands mark their objects through these.
#include <cstdint>

class LevelObject;

// Marker variant `variant`, the minimap entry, and the pause-map entry with the object's map
// icon and the next marker id unless the object is listed already. Nothing for null.
void MarkObjectForPlayer(LevelObject* object, int32_t variant);
// The marker (variant -1), the minimap entry and every pause-map entry of the object go.
void UnmarkObjectForPlayer(LevelObject* object);
