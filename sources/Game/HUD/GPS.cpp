// STAND-IN for the GPS: see the header.
#include "Game/HUD/GPS.h"

#include "Core/StandInCalls.h"

#include <cstdio>
#include <string>

namespace {

std::string pointText(const quarra::vector3d& p) {
    char text[96];
    std::snprintf(text, sizeof text, "%.0f %.0f %.0f", double(p.X), double(p.Y), double(p.Z));
    return text;
}

} // namespace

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
    RecordStandInCall("GPS::AddDestination " + pointText(point));
    destinations_.push_back(point);
    // One destination shows its marker on the minimap; the route to several shows none.
    marker_ = destinations_.size() == 1;
}

void GPS::RemoveDestination(const quarra::vector3d& point) {
    RecordStandInCall("GPS::RemoveDestination " + pointText(point));
    for (auto it = destinations_.begin(); it != destinations_.end(); ++it)
        if (const double dx = double(it->X) - point.X, dy = double(it->Y) - point.Y, dz = double(it->Z) - point.Z;
            dx * dx + dy * dy + dz * dz < double(kSamePlace) * kSamePlace) {
            destinations_.erase(it);
            break;
        }
    if (destinations_.empty()) marker_ = false;
}

void GPS::ClearDestinations() {
    RecordStandInCall("GPS::ClearDestinations");
    destinations_.clear();
    marker_ = false;
}

void GPS::Reset() {
    active_ = false;
    marker_ = false;
    destinations_.clear();
}
