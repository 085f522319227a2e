// The player's level object and the state beside it: see the header.
#include "Game/Varkon/PlayerObject.h"

#include "Game/Varkon/Character.h"
#include "Game/Varkon/Player.h"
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
    // Happens even when the same object is set again, so values for the placement's state have to
    // be written after this call.
    g_state = PlayerState();
}

PlayerState& GetPlayerState() {
    return g_state;
}

namespace {
Player* PlayerCharacter() {
    // The type record is tested first because static_cast checks nothing itself. Null sends the
    // accessors below to g_state.
    return g_player && IsOfType(g_player->GetTypeRecord(), &Player::kTypeRecord) ? static_cast<Player*>(g_player)
                                                                                  : nullptr;
}
} // namespace

LevelObject*& PlayerTeleportTarget() {
    Player* p = PlayerCharacter();
    // The field itself is returned, so callers can assign through it. It is chosen at the time of
    // the call: a reference kept across SetPlayerObject can still lead to the former player's
    // field.
    return p ? p->m_teleportTarget : g_state.teleportTarget;
}

Shop*& PlayerCurrentShop() {
    Player* p = PlayerCharacter();
    return p ? p->m_currentShop : g_state.currentShop;
}

LevelObject*& PlayerUsableObject() {
    Player* p = PlayerCharacter();
    return p ? p->m_usableObject : g_state.usableObject;
}

LevelObject*& PlayerInteractionObject() {
    Player* p = PlayerCharacter();
    return p ? p->m_interactionObject : g_state.interactionObject;
}

bool& PlayerStreamingReady() {
    Player* p = PlayerCharacter();
    return p ? p->m_streamingReady : g_state.streamingReady;
}

LevelObject* PlayerVehicle() {
    // A character that is not a Player answers here too, unlike in the accessors above.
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

Vehicle* PlayerLastVehicle() {
    const Character* c = AsCharacter(g_player);
    return c ? c->m_previousVehicle : nullptr;
}

bool PlayerMayTeleport() {
    const LevelObject* vehicle = PlayerVehicle();
    const uint32_t flags = PlayerStateFlags();
    if (vehicle && (flags & 0x100)) return false;
    // The mask 0x5 is 0x1 and 0x4 together: a second word of 0x2 passes, 0x4 or 0x6 refuses.
    return !(flags & 0x80000000u) && !(PlayerStateFlags2() & 0x5);
}

void SetCurrentShop(Shop* shop) {
    Shop*& current = PlayerCurrentShop();
    // Setting the same shop again sends no Enter(false). A null shop leaves the old one and stores
    // null.
    Shop* old = current;
    if (old && old != shop) old->Enter(false);
    current = shop;
}
