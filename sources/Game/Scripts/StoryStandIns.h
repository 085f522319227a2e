#pragma once
// STAND-IN: what the story's waiting commands need of characters, vehicles, props and the player
// until their owners carry it: the mission-target flag (the families' SetMissionTarget), a
// character's beaten-target flag, and the player's checkpoint block, pending object and the two
// detection bytes that the sight test sets. Objects leaving the world are forgotten. Game thread
// only.
#include <cstdint>

class LevelObject;

namespace storystandin {

// Sets or clears the object's mission-target flag; with showMarker the object is also marked
// (variant 0) or unmarked. A non-player character takes its own mark (NPC::setMissionTarget),
// which makes it targetable. Nothing for null.
void SetMissionTarget(LevelObject* object, bool on, bool showMarker);
bool IsMissionTarget(const LevelObject* object);
void SetBeatenTarget(LevelObject* character, bool on);
bool IsBeatenTarget(const LevelObject* character);

struct PlayerStoryBytes {
    // 1: no checkpoint can be reached.
    uint8_t checkpointBlock = 0;
    // The object the player was sent to; a reached checkpoint clears it.
    LevelObject* pendingObject = nullptr;
    // While detectionWatch is set, a character seeing the player sets detected.
    uint8_t detectionWatch = 0;
    uint8_t detected = 0;
};
PlayerStoryBytes& GetPlayerStoryBytes();

// Everything back to its start (tests, a new level).
void ForgetAll();

} // namespace storystandin
