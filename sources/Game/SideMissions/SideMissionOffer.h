#pragma once
// The side-mission manager's states and the part of its frame that decides the offer: which job
// the player's vehicle selects, the random delay before the offer, and when the offer button is
// taken. The manager applies the effects (sound, button, job reset) that these decisions call for.
#include <cstdint>

enum SideMissionManagerState : int32_t {
    kSideMissionIdle = 0,
    kSideMissionCountingDown = 1,
    kSideMissionOffered = 2,
    kSideMissionBetweenStages = 3,
    kSideMissionStartingStage = 4,
    kSideMissionStageRunning = 5,
    kSideMissionStageEnded = 6,
};

enum SideMissionJobKind : int32_t {
    kNoSideMissionJob = -1,
    kRescueSideMission = 0,
    kCollectionSideMission = 1,
    kTaxiSideMission = 2,
};

// The job a vehicle of that metatype index offers; any other vehicle (or none, -1) offers none,
// and the manager then keeps the job it chose before.
SideMissionJobKind SideMissionJobForVehicle(int32_t vehicleMetaType);
// "taxi", "collection", "rescue"; "no" for any other kind (the log lines' name of a job).
const char* SideMissionJobName(SideMissionJobKind kind);

// What the offer step found this frame.
struct SideMissionOfferStep {
    // The offer is made now: sound, button, the job reset to its first stage.
    bool offerNow = false;
};

// States 0 and 1 of the manager's frame. `hasJob` is whether a job is selected (after this
// frame's selection), `jobActive` whether it runs, `storyRunning` whether the story mission is in
// its running state. Idle with a job starts the count-down (2000–2999 ms); counting down, the
// offer comes once the delay is used up while neither the job nor the story mission runs, and
// only for a job the level can stage (`jobStageable`: its points exist).
SideMissionOfferStep StepSideMissionOffer(int32_t& state, int32_t& offerDelay, int32_t elapsedMs,
                                          bool hasJob, bool jobActive, bool storyRunning,
                                          bool jobStageable = true);

// Whether a press of the offer button opens the offer screen: only while the offer stands, its
// delay is used up, the job is not running and the story mission is not.
bool SideMissionButtonTaken(int32_t state, int32_t offerDelay, bool jobActive, bool storyRunning);
