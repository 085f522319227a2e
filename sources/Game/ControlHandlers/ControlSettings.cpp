// STAND-IN for the control handlers' settings: see the header.
#include "Game/ControlHandlers/ControlSettings.h"

#include "Core/StandInCalls.h"

ControlSettings& GetControlSettings() {
    static ControlSettings settings;
    return settings;
}

void UpdateControlManager() {
    RecordStandInCall("CControlManager::Update");
}

namespace {
bool g_controlLocked = false;
} // namespace

bool IsControlLocked() {
    return g_controlLocked;
}

void SetControlLocked(bool locked) {
    g_controlLocked = locked;
}

void SwitchControlToDefault() {
    RecordStandInCall("CControlManager::SwitchToDefault");
}
