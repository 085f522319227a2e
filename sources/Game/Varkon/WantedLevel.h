#pragma once
// STAND-IN for the wanted level (0 to 5) of the police system until it lands.
#include <cstdint>

int32_t GetWantedLevel();
void SetWantedLevel(int32_t level);
