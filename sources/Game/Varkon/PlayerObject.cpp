// STAND-IN for the player's level object: see the header.
#include "Game/Varkon/PlayerObject.h"

#include "Game/World/Shop.h"

namespace {
LevelObject* g_player = nullptr;
PlayerState g_state;
}

LevelObject* GetPlayerObject() {
    return g_player;
}

void SetPlayerObject(LevelObject* object) {
    g_player = object;
    g_state = PlayerState();
}

PlayerState& GetPlayerState() {
    return g_state;
}

bool PlayerMayTeleport() {
    const PlayerState& s = g_state;
    if (s.currentVehicle && (s.stateFlags & 0x100)) return false;
    return !(s.stateFlags & 0x80000000u) && !(s.stateFlags2 & 0x5);
}

void SetCurrentShop(Shop* shop) {
    Shop* old = g_state.currentShop;
    if (old && old != shop) old->Enter(false);
    g_state.currentShop = shop;
}
