/*
 * Turns the notice of a shot into a recorded call carrying its value.
 */
#include "Game/ControlHandlers/AimingNotice.h"

#include "Core/StandInCalls.h"

#include <string>

void NotifyAimingShot(int32_t value) {
    RecordStandInCall("AimingInterface::OnShot " + std::to_string(value));
}
