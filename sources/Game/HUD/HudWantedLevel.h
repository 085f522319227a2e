#pragma once
// STAND-IN: the wanted-level HUD element as the wanted-level manager meets it: the share of the
// stars still shown while the player escapes (0..1) and the level it shows. The HUD element
// replaces this file and its source.
#include <cstdint>

struct HudWantedLevel {
    static HudWantedLevel* GetInstance();
    float fill = 1.0f;
    int32_t shownLevel = 0;
};
