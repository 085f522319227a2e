// STAND-IN for the control handlers' settings: see the header.
#include "Game/ControlHandlers/ControlSettings.h"

ControlSettings& GetControlSettings() {
    static ControlSettings settings;
    return settings;
}
