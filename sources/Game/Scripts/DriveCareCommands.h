#pragma once
// The commands that watch how carefully the player drives: a care gauge of 1000 points that
// damage, impacts, speeding, jumps, skids, police attention and things hit wear down, with
// warning scripts started as the gauge crosses its marks. ActorDriveBad runs the gauge itself
// and is done when it is used up on the ground; ActorDriveWell hands the watch to the mission.
#include "Game/Scripts/HeldObjectWatch.h"
#include "Game/Scripts/ScriptCommand.h"

#include <cstdint>

class Vehicle;

// Follows the player from vehicle to vehicle (each new one starts at 1000). Out of the vehicle,
// the objective asks the player back, the vehicle is marked and the gauge refills unseen. The
// gauge's marks (1000 / (n + 1) apart, the lowest the first listed script's) start their scripts
// as it falls past them; at 0 with the vehicle on the ground, or on a cinematic skip, the
// running listed scripts are rewound and the command is done.
class ActorDriveBad : public ScriptCommandOf<ActorDriveBadParams>, public HeldObjectWatch {
public:
    static constexpr float kFull = 1000.0f;
    // The most a single frame's damage may cost.
    static constexpr int32_t kDamageCapPerFrame = 180;

    explicit ActorDriveBad(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void Rewind() override;
    void Pause() override;
    void Resume() override;
    void ForgetObject(const LevelObject* object) override;

    Vehicle* vehicle = nullptr;
    float gauge = kFull;
    int32_t lastHealth = 0;
    int32_t lastHits = 0;
    int32_t lastWanted = 0;
};

// With the player in a vehicle, the mission gets a vehicle care watcher over it and the
// command's scripts; on foot, nothing. Done at once.
class ActorDriveWell : public ScriptCommandOf<ActorDriveWellParams> {
public:
    explicit ActorDriveWell(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

void RegisterDriveCareCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
