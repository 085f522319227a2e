#pragma once
// STAND-IN: the GPS route as the preferences and the story meet it: switched on and off with the
// setting flag, and the destinations the route leads to. The GPS itself (route, map references,
// drawing) replaces this file.
#include "quarra/core/Vector.h"

#include <cstdint>
#include <vector>

class GPS {
public:
    // A destination within this distance of a point is the destination of that point.
    static constexpr float kSamePlace = 100.0f;

    static GPS* GetInstance();
    void Activate(int32_t setting);
    void Deactivate(int32_t setting);
    bool IsActive() const { return active_; }

    // Appends a destination.
    void AddDestination(const quarra::vector3d& point);
    // Removes the first destination nearer to the point than kSamePlace; none, nothing.
    void RemoveDestination(const quarra::vector3d& point);
    // The destination marker and every destination go.
    void ClearDestinations();
    const std::vector<quarra::vector3d>& GetDestinations() const { return destinations_; }

private:
    GPS() = default;
    bool active_ = false;
    std::vector<quarra::vector3d> destinations_;
};
