// STAND-IN for the car-rental menu state: see the header.
#include "Game/Menus/GSCarRentalMenu.h"

#include "Core/StandInCalls.h"

const RttiRecord& GSCarRentalMenuRtti() {
    static const RttiRecord record = {kRttiMagic, &StateBaseRtti(), "GSCarRentalMenu"};
    return record;
}

// Set repairPrice before this call, since the recorded text takes its value here.
void GSCarRentalMenu::Init(int32_t newMode, const char* newName) {
    mode = newMode;
    // A null name becomes empty, because assigning null to a std::string is undefined.
    name = newName ? newName : "";
    RecordStandInCall("GSCarRentalMenu::Init " + std::to_string(mode) + " " + std::to_string(repairPrice) + " " + name);
}
