/*
 * Decides the offer without touching the HUD, sound or jobs. It maps a vehicle to a job, steps the
 * caller's state and delay through references, and judges the button press from what the caller
 * passes in about the job and the story.
 */
#include "Game/SideMissions/SideMissionOffer.h"

#include "Game/SideMissions/SideMissionRules.h"

SideMissionJobKind SideMissionJobForVehicle(int32_t vehicleMetaType) {
    if (vehicleMetaType == kTaxiJobTraits.vehicleMetaType)
        return kTaxiSideMission;
    if (vehicleMetaType == kCollectionJobTraits.vehicleMetaType)
        return kCollectionSideMission;
    if (vehicleMetaType == kRescueJobTraits.vehicleMetaType)
        return kRescueSideMission;
    return kNoSideMissionJob;
}

const char* SideMissionJobName(SideMissionJobKind kind) {
    switch (kind) {
    case kRescueSideMission: return "rescue";
    case kCollectionSideMission: return "collection";
    case kTaxiSideMission: return "taxi";
    default: return "no";
    }
}

// Idle only draws the delay; the first subtraction comes with the next call. A delay of 2000 at 16
// ms a frame lets the offer come on the 125th count-down call.
SideMissionOfferStep StepSideMissionOffer(int32_t& state, int32_t& offerDelay, int32_t elapsedMs,
                                          bool hasJob, bool jobActive, bool storyRunning,
                                          bool jobStageable) {
    SideMissionOfferStep step;
    if (state == kSideMissionIdle) {
        if (hasJob) {
            offerDelay = SideMissionOfferDelay();
            state = kSideMissionCountingDown;
        }
    } else if (state == kSideMissionCountingDown) {
        // Held at the lowest value so that a long stay in the count-down (a story mission
        // running) cannot wrap the delay around.
        offerDelay = elapsedMs > 0 && offerDelay < INT32_MIN + elapsedMs ? INT32_MIN : offerDelay - elapsedMs;
        // A blocked offer does not stop the delay from falling, so once it is used up the offer
        // comes on the first call after the block lifts.
        if (!jobActive && !storyRunning && jobStageable && offerDelay <= 0) {
            state = kSideMissionOffered;
            step.offerNow = true;
        }
    }
    return step;
}

bool SideMissionButtonTaken(int32_t state, int32_t offerDelay, bool jobActive, bool storyRunning) {
    return state == kSideMissionOffered && offerDelay <= 0 && !jobActive && !storyRunning;
}
