#pragma once
// STAND-IN: the aiming interface's notice of a shot (value 1: the player fired a sniper shot),
// recorded "AimingInterface::OnShot <value>". The aiming control replaces it.
#include <cstdint>

void NotifyAimingShot(int32_t value);
