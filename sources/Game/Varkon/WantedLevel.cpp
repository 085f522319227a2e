// STAND-IN: see the header.
#include "Game/Varkon/WantedLevel.h"

namespace {
int32_t g_wantedLevel = 0;
}

int32_t GetWantedLevel() {
    return g_wantedLevel;
}

void SetWantedLevel(int32_t level) {
    g_wantedLevel = level;
}
