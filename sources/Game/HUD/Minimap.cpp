// STAND-IN for the HUD's minimap: see the header.
#include "Game/HUD/Minimap.h"

#include "Core/StandInCalls.h"
#include "Game/World/LevelObject.h"

Minimap* GetHudMinimap() {
    static Minimap minimap;
    return &minimap;
}

void Minimap::AddObjectMarker(LevelObject* object, int32_t kind) {
    RecordStandInCall("Minimap::Add " + object->name + " " + std::to_string(kind));
}

void Minimap::RemoveObjectMarker(LevelObject* object) {
    RecordStandInCall("Minimap::Remove " + object->name);
}
