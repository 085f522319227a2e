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
    // The gauges' values: health, armour and the shield pool with their maxima, the driven
    // vehicle's health, the throw in progress (its start on the HUD clock and its length, the
    // throwable's damage value) and the cash.
    int32_t health = 0, maxHealth = 0;
    int32_t armour = 0, maxArmour = 0;
    int32_t shield = 0, maxShield = 0;
    int32_t vehicleHealth = 0, vehicleMaxHealth = 0;
    bool hasThrowable = false;
    uint32_t throwStart = 0;
    int32_t throwLength = 0;
    int32_t cash = 0;
    // The weapon selector's: whether the player may use weapons, and the current weapon's
    // ammunition (type, rounds in the clip, the inventory's count of the type, excluded from the
    // arsenal); the power selector's: the current power's remaining count.
    bool mayUseWeapons = false;
    int32_t ammoType = -1;
    int32_t clipRounds = 0;
    int32_t ammoTotal = 0;
    bool excludedFromArsenal = false;
    int32_t powerCount = 0;
};
HudPlayerView GetHudPlayerView();
void SetHudPlayerSource(HudPlayerView (*source)());
// The player's next (direction 1) or previous (-1) weapon kind after a kind, and next or
// previous available power after a power index; -1 when there is none. Tests put their own in
// place.
int32_t HudCycleWeaponKind(int32_t kind, int32_t direction);
int32_t HudCyclePower(int32_t power, int32_t direction);
void SetHudCycleSources(int32_t (*weapons)(int32_t, int32_t), int32_t (*powers)(int32_t, int32_t));
// The player stops firing (a fire button went away under its finger).
void HudPlayerStopFiring();
