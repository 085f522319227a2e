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

void GPS::AddDestination(const quarra::vector3d& point) {
    destinations_.push_back(point);
}

void GPS::RemoveDestination(const quarra::vector3d& point) {
    for (auto it = destinations_.begin(); it != destinations_.end(); ++it) {
        const double dx = double(it->X) - point.X, dy = double(it->Y) - point.Y, dz = double(it->Z) - point.Z;
        if (dx * dx + dy * dy + dz * dz < double(kSamePlace) * kSamePlace) {
            destinations_.erase(it);
            return;
        }
    }
}

void GPS::ClearDestinations() {
    RecordStandInCall("GPS::ClearDestinations");
    destinations_.clear();
}
