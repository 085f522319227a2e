#pragma once
// STAND-IN: the player as the script manager's frame and mission end meet it, until the player
// character lands: the HUD's control layouts, the arrest and busted bytes, the properties the
// mission-vehicle test reads, the main player and the switch back to it. The state flags, the
// current vehicle and the seat come from the player object; the pending notification is the
// current player's level-up feedback.
#include <cstdint>

class LevelObject;

struct PlayerMissionState {
    // The HUD shows one of its two control layouts.
    bool controlLayoutShown = false;
    // Set by the failure and busted states when they close.
    bool arrested = false;
    // Caught and busted: the police have the player.
    bool caught = false;
    bool busted = false;
    // Properties 139 and 141 of the player (non-zero: not settled in the vehicle).
    int32_t property139 = 0;
    int32_t property141 = 0;
    // The main player of the story; null: the player object is the main player.
    LevelObject* mainPlayer = nullptr;
};

PlayerMissionState& GetPlayerMissionState();

// The character's state flags, the second word above the first.
uint64_t GetPlayerStateFlags64();
bool PlayerIsControlLayoutShown();
bool PlayerIsArrested();
bool PlayerIsBeingBusted();
// In a vehicle entry or exit sequence (busy bit 31, or the exit in progress).
bool PlayerIsInVehicleSequence();
int32_t PlayerGetProperty(int32_t id);
// The player's vehicle, null on foot.
LevelObject* GetPlayerVehicle();
// In a vehicle as its driver: not a passenger seat that allows shooting.
bool PlayerDrivesVehicle();
// The current player has level-up feedback to show (false without a current player).
bool PlayerHasPendingNotification();
// Its next step: the "Level Up" text, then the unlock pop-up once the text layer allows one.
void PlayerShowPendingNotification();
LevelObject* GetMainPlayerObject();
bool PlayerIsMainPlayer();
// Makes the character the one the player controls (recorded "Player::switchTo <name>").
void PlayerSwitchTo(LevelObject* character);
