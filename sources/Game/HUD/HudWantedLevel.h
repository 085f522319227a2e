#pragma once
// What the wanted-level manager writes for the HUD's stars: the level shown and the share of the
// stars still bright while the player escapes (0..1). The stars element (HudGauge.h) draws them.
#include <cstdint>

struct HudWantedLevel {
    static HudWantedLevel* GetInstance();
    float fill = 1.0f;
    int32_t shownLevel = 0;
};
