#pragma once
// STAND-IN: the player's level object as the object code meets it: null until a player object
// is set (tests set one), and the player's state the teleports and the LOD choice read and
// write: the current vehicle, the two character state flag words, whether the player is under
// water, whether the world streamed in around it, and the teleport target that scripts reach
// under the name "Teleport". The player character class replaces this file and its source.
#include <cstdint>

class LevelObject;
class Shop;

LevelObject* GetPlayerObject();
void SetPlayerObject(LevelObject* object);

struct PlayerState {
    LevelObject* currentVehicle = nullptr;
    uint32_t stateFlags = 0;
    uint32_t stateFlags2 = 0;
    bool underWater = false;
    LevelObject* teleportTarget = nullptr;
    // The shop the player is nearest to (set through SetCurrentShop).
    Shop* currentShop = nullptr;
    // The interactive prop the player can use now (set by props the player comes close to),
    // and the object the player's interaction currently points at.
    LevelObject* usableObject = nullptr;
    LevelObject* interactionObject = nullptr;
    // Whether the world around the player has streamed in since the scripts' last wait for it
    // began (the wait clears it at its start and sets it when it ends or is skipped).
    bool streamingReady = true;
};

// The player's state; SetPlayerObject starts it afresh.
PlayerState& GetPlayerState();
// Makes the shop the player's current one; a different shop that was current first gets
// Enter(false).
void SetCurrentShop(Shop* shop);
// Whether the player may be teleported now: on foot or without character state flag 0x100,
// and without state flag 0x80000000 and second-word flags 0x1 and 0x4. A player object that is
// a character is asked for its own flags and vehicle; otherwise the state above answers.
bool PlayerMayTeleport();
