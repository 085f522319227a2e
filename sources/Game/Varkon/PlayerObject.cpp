// STAND-IN for the player's level object: see the header.
#include "Game/Varkon/PlayerObject.h"

#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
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
    const LevelObject* vehicle = s.currentVehicle;
    uint32_t flags = s.stateFlags;
    uint32_t flags2 = s.stateFlags2;
    // A player character carries its own flags and vehicle.
    if (const Character* c = AsCharacter(g_player)) {
        vehicle = c->m_currentVehicle;
        flags = c->m_stateFlags;
        flags2 = c->m_stateFlags2;
    }
    if (vehicle && (flags & 0x100)) return false;
    return !(flags & 0x80000000u) && !(flags2 & 0x5);
}

void SetCurrentShop(Shop* shop) {
    Shop* old = g_state.currentShop;
    if (old && old != shop) old->Enter(false);
    g_state.currentShop = shop;
}
