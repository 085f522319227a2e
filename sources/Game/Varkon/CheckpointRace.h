#pragma once
// The story's checkpoint races: the player drives along a path from point to point, a
// checkpoint marker standing on the next point and a finish marker on the last, against up to
// three rivals driving the same path. The race shows the player's place among the racers, plays
// a sound at each checkpoint and ends when the player passes the last point (won when nobody
// finished first), when a rival finishes first or when the player leaves the vehicle. The story
// manager owns the one race; its script commands start it, add rivals and wait for its end.
// Game thread only.
#include "quarra/core/Quaternion.h"
#include "quarra/core/Vector.h"

#include <cstdint>

class LevelObject;
class Path;

class CheckpointRace {
public:
    static constexpr int32_t kMaxRacers = 3;
    enum State : int32_t { kStopped = 0, kCountdown = 1, kRunning = 2, kEnded = 3 };
    static constexpr const char* kCheckpointMarkerName = "CheckpointRace_dummy";
    static constexpr const char* kFinishMarkerName = "CheckpointRaceEnd_dummy";

    // The player follows the path from point 0; the checkpoint marker, found again by name,
    // stands on point 0 facing point 1, on the menu map and the minimap.
    void Start(Path* path);
    void SetCountdown() { state = kCountdown; }
    void SetRunning() { state = kRunning; }
    // A rival driving the path at speedKmh. 0, changing nothing, for a missing character or
    // when the three racer slots are taken; else 1.
    int32_t AddRacer(LevelObject* character, Path* path, float speedKmh);
    // One frame of the race: 1 while it goes on, 0 once it has ended (HasWon then tells).
    int32_t Update();
    // Racers, markers and the race's text slots cleared; the markers are forgotten.
    void Stop();
    bool HasWon() const { return finishers == 1; }
    // Where route guidance leads: the checkpoint marker, else the finish marker.
    LevelObject* GetTarget() const { return checkpointMarker ? checkpointMarker : finishMarker; }

    // Turns the checkpoint marker (standing on `point`) towards the player's next path point.
    void OrientMarker(const quarra::vector3d& point);
    // The rotation about z that turns +y onto the horizontal direction d (normalised, or zero):
    // the identity for d.y >= 1, a half turn for d.y <= -1, else the shortest arc.
    static quarra::quaternion TurnFromY(const quarra::vector3d& d);

    LevelObject* checkpointMarker = nullptr;
    LevelObject* finishMarker = nullptr;
    int32_t racerCount = 0;
    int32_t finishers = 0;
    int32_t state = kStopped;
    LevelObject* racers[kMaxRacers] = {};
    // Race missions in the story's mission table, and those completed (saved as RDON).
    int32_t racesTotal = 0;
    int32_t racesDone = 0;
};
