// STAND-IN for the collectibles: see the header.
#include "Game/World/Collectibles.h"

#include "Core/StandInCalls.h"

#include <string>

// Built on the first call and shared by all callers, so a change made through the reference is
// seen everywhere.
Collectibles& GetCollectibles() {
    static Collectibles collectibles;
    return collectibles;
}

void Collectibles::Reset() {
    *this = Collectibles();
}

void Collectibles::DeactivateParrot(int32_t index) {
    RecordStandInCall("Parrot::Deactivate " + std::to_string(index));
    // The index must lie within the parrot list, as operator[] does not check it.
    parrots[size_t(index)].collected = true;
}

void Collectibles::ActivateParrot(int32_t index) {
    RecordStandInCall("Parrot::Activate " + std::to_string(index));
    parrots[size_t(index)].collected = false;
}
