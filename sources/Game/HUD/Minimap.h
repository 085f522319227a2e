#pragma once
// STAND-IN: the HUD's minimap as the level objects meet it: markers added for an object with a
// marker kind and removed again, recorded as calls ("Minimap::Add <name> <kind>", "Minimap::Remove
// <name>"). The HUD manager and its minimap replace this file and its source.
#include <cstdint>

class LevelObject;

// Null when the HUD has no minimap; the stand-in always has one.
class Minimap* GetHudMinimap();

class Minimap {
public:
    void AddObjectMarker(LevelObject* object, int32_t kind);
    void RemoveObjectMarker(LevelObject* object);
};
