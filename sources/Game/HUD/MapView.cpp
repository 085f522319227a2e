// STAND-IN for the map view: see the header.
#include "Game/HUD/MapView.h"

#include "Core/StandInCalls.h"

#include <string>

void BuildMapRecord(int32_t location) {
    RecordStandInCall("map record " + std::to_string(location));
}

void SetCurrentMap(int32_t location) {
    RecordStandInCall("map current " + std::to_string(location));
}
