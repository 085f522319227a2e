// The player's level object and the state beside it: see the header.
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

LevelObject* PlayerVehicle() {
    if (const Character* c = AsCharacter(g_player)) return c->m_currentVehicle;
    return g_state.currentVehicle;
}

uint32_t PlayerStateFlags() {
    if (const Character* c = AsCharacter(g_player)) return c->m_stateFlags;
    return g_state.stateFlags;
}

uint32_t PlayerStateFlags2() {
    if (const Character* c = AsCharacter(g_player)) return c->m_stateFlags2;
    return g_state.stateFlags2;
}

bool PlayerMayTeleport() {
    const LevelObject* vehicle = PlayerVehicle();
    const uint32_t flags = PlayerStateFlags();
    if (vehicle && (flags & 0x100)) return false;
    return !(flags & 0x80000000u) && !(PlayerStateFlags2() & 0x5);
}

void SetCurrentShop(Shop* shop) {
    Shop* old = g_state.currentShop;
    if (old && old != shop) old->Enter(false);
    g_state.currentShop = shop;
}
