#pragma once
// The player's level object as the object code meets it: the current player character (Player.h
// sets itself here when it becomes current), or a placement a level or a test sets without one;
// null before either. Beside it the state a placement stands in with: its vehicle and state
// flags, whether it is under water, the teleport target that scripts reach under the name
// "Teleport", whether the world streamed in around it, the shop it is at and the objects it can
// use. A player character keeps these itself (its vehicle and flags as a character, the others
// as the player's fields); the accessors below answer either way.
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

// The placement's state; SetPlayerObject starts it afresh.
PlayerState& GetPlayerState();
// The player's teleport target, current shop, usable prop, interaction object and streaming
// flag: the player character's own, else the placement's state's (to read and to set).
LevelObject*& PlayerTeleportTarget();
Shop*& PlayerCurrentShop();
LevelObject*& PlayerUsableObject();
LevelObject*& PlayerInteractionObject();
bool& PlayerStreamingReady();
// The player's current vehicle and its two state flag words: the player character's own, else
// the state's (a player object that is no character).
LevelObject* PlayerVehicle();
uint32_t PlayerStateFlags();
uint32_t PlayerStateFlags2();
// Makes the shop the player's current one; a different shop that was current first gets
// Enter(false).
void SetCurrentShop(Shop* shop);
// Whether the player may be teleported now: on foot or without character state flag 0x100,
// and without state flag 0x80000000 and second-word flags 0x1 and 0x4. A player object that is
// a character is asked for its own flags and vehicle; otherwise the state above answers.
bool PlayerMayTeleport();
// The vehicle the player last used: the player character's own record of it; null before a
// player character exists.
class Vehicle;
Vehicle* PlayerLastVehicle();
