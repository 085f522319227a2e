#pragma once
// STAND-IN until the spawn manager carries the population reservation itself
// (SpawnMgr::ReservePopulation, SpawnMgr::IsPopulating): the handshake the random encounters
// use to wait for room. An update that finds room below the population's limit reports it
// (populating); a reservation takes the numbers and clears it again. Game thread only.
#include <cstdint>

struct PopulationReservation {
    int32_t civilians = 0;
    int32_t vehicles = 0;
    int32_t parked = 0;
    bool populating = false;

    static PopulationReservation* GetInstance();
    // For each of the three: the reserved number becomes the value when it is larger than what
    // is reserved, and 0 clears it; a smaller non-zero value leaves it. Clears populating.
    void ReservePopulation(int32_t newCivilians, int32_t newVehicles, int32_t newParked);
    bool IsPopulating() const { return populating; }
    // The population's update found room.
    void ReportRoom() { populating = true; }
    void Reset() { *this = PopulationReservation(); }
};
