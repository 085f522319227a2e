// STAND-IN: see the header.
#include "Game/Scripts/PopulationReservation.h"

PopulationReservation* PopulationReservation::GetInstance() {
    static PopulationReservation instance;
    return &instance;
}

void PopulationReservation::ReservePopulation(int32_t newCivilians, int32_t newVehicles, int32_t newParked) {
    auto take = [](int32_t& reserved, int32_t value) {
        // With 5 reserved, 3 changes nothing, 8 raises it to 8 and 0 clears it, so a smaller
        // request cannot shrink one that still stands.
        if (value == 0 || reserved < value) reserved = value;
    };
    take(civilians, newCivilians);
    take(vehicles, newVehicles);
    take(parked, newParked);
    populating = false;
}
