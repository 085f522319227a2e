// The values the wanted-level manager writes for the stars: see the header.
#include "Game/HUD/HudWantedLevel.h"

HudWantedLevel* HudWantedLevel::GetInstance() {
    static HudWantedLevel instance;
    return &instance;
}
