#pragma once
// What the HUD's elements share: the HUD frame time the manager sets before anything else each
// frame, the millisecond clock the blinks and delays read, and what the elements read of the
// player. Tests put their own clock and player view in place. Game thread only.
#include <cstdint>

// Milliseconds of the current HUD frame.
int32_t GetHudFrameTime();
void SetHudFrameTime(int32_t ms);

// The engine timer's milliseconds (the device clock), or the clock set in its place.
uint32_t GetHudTimeMs();
void SetHudClock(uint32_t (*clock)());

// What the HUD reads of the player; neutral values without a player.
struct HudPlayerView {
    bool exists = false;
    int32_t weaponId = -1;          // current weapon
    int32_t throwableId = -1;       // throwable weapon carried
    int32_t throwableAmmo = 0;
    bool unlimitedAmmo = false;
    int32_t vehicleWeaponCount = 0;
    float powerCharge = 0.0f;       // 0..1
    bool driving = false;           // in the driver's seat
    int32_t vehicleMetatype = -1;
    bool aeroplane = false;
};
HudPlayerView GetHudPlayerView();
void SetHudPlayerSource(HudPlayerView (*source)());
// The player stops firing (a fire button went away under its finger).
void HudPlayerStopFiring();
