/*
 * Answers questions about the player from three places: the player object, the current Player, and
 * one mission record kept here that starts at its defaults. The combined 64-bit flag word feeds
 * the vehicle sequence test, and the vehicle getter feeds the driver test. Switching the player
 * replaces the player object, so the queries that read it answer for the new one afterwards, while
 * the mission record keeps its values.
 */
#include "Game/Varkon/PlayerMissionEnd.h"

#include "Core/StandInCalls.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/LevelObject.h"

#include <string>

namespace {

constexpr uint64_t kVehicleSequenceBit = uint64_t(1) << 31;
constexpr uint64_t kExitInProgressBit = uint64_t(1) << 34;

} // namespace

PlayerMissionState& GetPlayerMissionState() {
    static PlayerMissionState state;
    return state;
}

uint64_t GetPlayerStateFlags64() {
    const LevelObject* player = GetPlayerObject();
    // Bit n of the second word becomes bit 32 + n, so bit 34 tested below is 0x4 of m_stateFlags2.
    // The widening must come before the shift, as a 32-bit value cannot be shifted by 32.
    if (const Character* c = AsCharacter(player)) return uint64_t(c->m_stateFlags) | uint64_t(c->m_stateFlags2) << 32;
    const PlayerState& s = GetPlayerState();
    return uint64_t(s.stateFlags) | uint64_t(s.stateFlags2) << 32;
}

bool PlayerIsControlLayoutShown() {
    return GetPlayerMissionState().controlLayoutShown;
}

bool PlayerIsArrested() {
    return GetPlayerMissionState().arrested;
}

bool PlayerIsBeingBusted() {
    const PlayerMissionState& s = GetPlayerMissionState();
    return s.caught && s.busted;
}

bool PlayerIsInVehicleSequence() {
    return (GetPlayerStateFlags64() & (kVehicleSequenceBit | kExitInProgressBit)) != 0;
}

int32_t PlayerGetProperty(int32_t id) {
    const PlayerMissionState& s = GetPlayerMissionState();
    return id == 139 ? s.property139 : id == 141 ? s.property141 : 0;
}

LevelObject* GetPlayerVehicle() {
    const LevelObject* player = GetPlayerObject();
    return player ? character::getCurrentVehicle(player) : nullptr;
}

bool PlayerDrivesVehicle() {
    if (!GetPlayerVehicle()) return false;
    const Character* c = AsCharacter(GetPlayerObject());
    // A player object that is no character counts as the driver, having no seat to ask.
    return !(c && c->canShootFromSeat());
}

bool PlayerHasPendingNotification() {
    const Player* player = Player::GetCurrent();
    return player && player->hasLevelUpFeedback();
}

void PlayerShowPendingNotification() {
    if (Player* player = Player::GetCurrent()) player->updateLevelUpFeedback();
}

LevelObject* GetMainPlayerObject() {
    LevelObject* main = GetPlayerMissionState().mainPlayer;
    return main ? main : GetPlayerObject();
}

bool PlayerIsMainPlayer() {
    return GetPlayerObject() == GetMainPlayerObject();
}

void PlayerSwitchTo(LevelObject* character) {
    // Stopping for the same character matters: SetPlayerObject would reset the state beside it.
    if (!character || character == GetPlayerObject()) return;
    RecordStandInCall("Player::switchTo " + character->name);
    SetPlayerObject(character);
}
