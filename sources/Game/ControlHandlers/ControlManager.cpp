// STAND-IN for the control manager: see the header.
#include "Game/ControlHandlers/ControlManager.h"

#include "Core/StandInCalls.h"

#include <string>

CControlManager* CControlManager::GetInstance() {
    static CControlManager instance;
    return &instance;
}

void CControlManager::SwitchToDefault(bool transition) {
    RecordStandInCall(std::string("CControlManager::SwitchToDefault ") + (transition ? "1" : "0"));
    mode = 0;
    vehicleHandler = false;
}

void CControlManager::SwitchToVehicle() {
    RecordStandInCall("CControlManager::SwitchToVehicle");
    vehicleHandler = true;
}

void CControlManager::Lock() {
    RecordStandInCall("CControlManager::Lock");
    locked = true;
}

void CControlManager::Unlock() {
    RecordStandInCall("CControlManager::Unlock");
    locked = false;
}

void CControlManager::ResetInputs() {
    RecordStandInCall("CControlManager::ResetInputs");
}

void CControlManager::Reset() {
    *this = CControlManager();
}
