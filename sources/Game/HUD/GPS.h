#pragma once
// STAND-IN: the GPS as the preferences, the story and the side missions meet it: the route
// switched on and off with the setting flag, and the destinations the route leads to. Changes are
// recorded ("GPS::Activate <setting>", "GPS::AddDestination <x> <y> <z>", ...). No route is
// computed yet, so its length is 0. The GPS itself (route, map references, drawing) replaces this
// file.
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

    // Appends a destination; with more than one the minimap's destination marker goes.
    void AddDestination(const quarra::vector3d& point);
    // Removes the first destination nearer to the point than kSamePlace; with none left the
    // marker goes too.
    void RemoveDestination(const quarra::vector3d& point);
    // The marker and every destination go.
    void ClearDestinations();
    const std::vector<quarra::vector3d>& GetDestinations() const { return destinations_; }
    bool HasDestinationMarker() const { return marker_; }
    // The summed length of the route's segments; 0 without a route.
    float GetRouteLength() const { return 0.0f; }

    // Back to a fresh start (tests, world reload).
    void Reset();

private:
    GPS() = default;
    bool active_ = false;
    bool marker_ = false;
    std::vector<quarra::vector3d> destinations_;
};
