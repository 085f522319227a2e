// STAND-IN for the wanted-level HUD element: see the header.
#include "Game/HUD/HudWantedLevel.h"

HudWantedLevel* HudWantedLevel::GetInstance() {
    static HudWantedLevel instance;
    return &instance;
}
