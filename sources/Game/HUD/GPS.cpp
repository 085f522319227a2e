// STAND-IN for the GPS route: see the header.
#include "Game/HUD/GPS.h"

#include "Core/StandInCalls.h"

#include <string>

GPS* GPS::GetInstance() {
    static GPS instance;
    return &instance;
}

void GPS::Activate(int32_t setting) {
    RecordStandInCall("GPS::Activate " + std::to_string(setting));
    active_ = true;
}

void GPS::Deactivate(int32_t setting) {
    RecordStandInCall("GPS::Deactivate " + std::to_string(setting));
    active_ = false;
}
