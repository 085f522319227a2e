// STAND-IN for the player's level object: see the header.
#include "Game/Varkon/PlayerObject.h"

namespace {
LevelObject* g_player = nullptr;
}

LevelObject* GetPlayerObject() {
    return g_player;
}

void SetPlayerObject(LevelObject* object) {
    g_player = object;
}
