#pragma once
// The side missions' manager: it owns one job per job vehicle, picks the one that matches the
// player's vehicle, offers it through the HUD's button a short random while later, opens the
// offer screen when the button is pressed, runs the accepted job stage by stage, pays each
// stage's reward and shows the delivery timer. Process-wide, from the world's load (Create) to
// its unload (Destroy); game thread only.
#include "Game/SideMissions/SideMission.h"

#include <cstdint>

class LevelObject;

class SideMissionManager {
public:
    // Makes the three jobs (each gathers its level points); no job selected, idle.
    static void Create();
    // Deletes the jobs.
    static void Destroy();
    // The frame's step by state, then the timer display.
    static void Update(int32_t elapsedMs);
    // The HUD button's press: opens the offer screen while the offer stands.
    static void OnButtonPressed();
    // The offer screen's OK: the job's first stage starts.
    static void Accept();
    // The offer screen's refusal: the GPS route shows again and the offer comes back after a
    // new delay.
    static void Decline();
    // Ends a running job (the fail text with showFailText 1), hides its timer, button and GPS
    // destinations and shows the GPS route again; nothing at all without a running job.
    static void StopSideMission(int32_t showFailText);
    // The player's ways out of a vehicle (climbing, jumping or bailing out, leaving at once)
    // call this once the player is out: a running job ends, with the fail text unless it
    // reports itself finished; the job's vehicle is not looked at again while a job runs.
    static void OnPlayerLeftVehicle();
    // The object manager's notice of an object leaving the world: a job holding it forgets it.
    static void OnObjectRemoved(const LevelObject* object);
    // The delivery timer in the in-game text layout.
    static void UpdateTimerDisplay();

    static SideMission* rescueJob;
    static SideMission* collectionJob;
    static SideMission* taxiJob;
    static SideMission* current;
    static int32_t managerState;
    static int32_t offerDelay;

private:
    // The job of the player's vehicle becomes the current one; any other vehicle (or none)
    // keeps the current job.
    static void SelectJob();
};
