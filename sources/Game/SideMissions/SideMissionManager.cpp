/*
 * Drives a frame-stepped state machine that turns the player's vehicle into a job offer and an
 * accepted offer into a run of paid stages. Update selects a job while idle, counts a delay down,
 * then waits in the offered state until Accept or Decline, called from outside, moves it on.
 * Accepting leads through starting, running and ended, where the reward is paid, and then to
 * another stage or back to idle. The methods share static state, and Create has to run first,
 * since the job pointers start out null.
 */
#include "Game/SideMissions/SideMissionManager.h"

#include "Game/Achievements/Achievements.h"
#include "Game/HUD/GPS.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/InGameTextLayout.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/SideMissions/GSSideMissionMenu.h"
#include "Game/SideMissions/SideMissionJobs.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/LevelObject.h"
#include "IO/Audio/SoundManager.h"
#include "StateMachine/StateMachine.h"
#include "kzf/console/Console.h"

namespace {
constexpr int32_t kCashDisplayMs = 3000;
} // namespace

SideMission* SideMissionManager::rescueJob = nullptr;
SideMission* SideMissionManager::collectionJob = nullptr;
SideMission* SideMissionManager::taxiJob = nullptr;
// Borrowed: null or one of the three jobs above, so Destroy clears it without deleting it.
SideMission* SideMissionManager::current = nullptr;
int32_t SideMissionManager::managerState = kSideMissionIdle;
int32_t SideMissionManager::offerDelay = 0;

void SideMissionManager::Create() {
    // A second load without an unload between gets fresh jobs, not a second set beside the first.
    Destroy();
    rescueJob = new RescueJob();
    collectionJob = new CollectionJob();
    taxiJob = new TaxiJob();
    current = nullptr;
    managerState = kSideMissionIdle;
    offerDelay = 0;
}

void SideMissionManager::Destroy() {
    delete rescueJob;
    delete collectionJob;
    delete taxiJob;
    rescueJob = collectionJob = taxiJob = current = nullptr;
    managerState = kSideMissionIdle;
}

// Called only while idle, counting down or offered, so changing vehicles cannot swap the job under
// a running stage. Metatype 404, for instance, selects the collection job.
void SideMissionManager::SelectJob() {
    const LevelObject* vehicle = SideMissionPlayerVehicle();
    if (!vehicle) return;
    switch (SideMissionJobForVehicle(vehicle->metaTypeIndex)) {
    case kTaxiSideMission: current = taxiJob; break;
    case kCollectionSideMission: current = collectionJob; break;
    case kRescueSideMission: current = rescueJob; break;
    default: break;
    }
}

void SideMissionManager::Update(int32_t elapsedMs) {
    switch (managerState) {
    case kSideMissionIdle: {
        SelectJob();
        const bool stageable = current && current->HasPoints();
        // Passing stageable as hasJob keeps the manager idle in a level that lacks the job's
        // points; the two false arguments are not read in this state.
        StepSideMissionOffer(managerState, offerDelay, elapsedMs, stageable, false, false, stageable);
        break;
    }
    case kSideMissionCountingDown: {
        const bool stageable = current && current->HasPoints();
        const SideMissionOfferStep step = StepSideMissionOffer(
            managerState, offerDelay, elapsedMs, true, current && current->IsActive(), StoryMissionRunning(), stageable);
        if (step.offerNow) {
            kzf::Println("SideMissionManager: the %s job is offered",
                         SideMissionJobName(current ? current->GetKind() : kNoSideMissionJob));
            SoundManager::GetInstance()->playEx("car_cb", 1.0f, 1.0f, false);
            CHudManager::GetInstance()->ShowSideMissionButton(true);
            if (current) current->Init();
        }
        // While counting down, as while the offer stands, the job follows the player's vehicle
        // and starts from stage 1.
        SelectJob();
        if (current) current->Init();
        break;
    }
    case kSideMissionOffered:
        SelectJob();
        if (current) current->Init();
        break;
    case kSideMissionBetweenStages:
        managerState = kSideMissionStartingStage;
        break;
    // A stage ended in frame N passes between stages in N + 1 and begins here in N + 2; the job's
    // first Update follows in N + 3.
    case kSideMissionStartingStage:
        if (current) current->Begin();
        managerState = kSideMissionStageRunning;
        break;
    case kSideMissionStageRunning:
        if (current) current->Update(elapsedMs);
        // With no current job the stage counts as ended, which pays 0 and returns to idle, so an
        // Accept without a job does not get stuck here.
        if (!current || !current->IsActive()) managerState = kSideMissionStageEnded;
        break;
    // StopSideMission goes straight to idle, so a job it ends is not paid here.
    case kSideMissionStageEnded: {
        const int32_t cash = current ? current->GetReward() : 0;
        kzf::Println("SideMissionManager: the %s job's stage has ended, %d paid",
                     SideMissionJobName(current ? current->GetKind() : kNoSideMissionJob), int(cash));
        Player::GetInstance()->addCash(cash, kCashDisplayMs);
        Achievements::GetInstance()->AddMissionCash(cash);
        // A finished job is offered again after a new delay while the player stays in its
        // vehicle; otherwise the next stage begins two frames on.
        managerState = !current || current->IsFinished() ? kSideMissionIdle : kSideMissionBetweenStages;
        break;
    }
    default:
        break;
    }
    UpdateTimerDisplay();
}

void SideMissionManager::UpdateTimerDisplay() {
    if (!current || StoryMissionRunning() || !current->IsActive() || !NativeMenuMgr::GetInstance()->inGameTextLayout)
        return;
    InGameTextLayout* layout = InGameTextLayout::GetInstance();
    // A timer of 83450 ms reads as 1 minute, 23 seconds and 45 hundredths; kSideMissionNoTimer is
    // negative and hides the display.
    const TimerReading reading = ReadSideMissionTimer(current->GetTimer());
    if (reading.shown && !IsMenuBackground())
        layout->SetTimer(true, reading.minutes, reading.seconds, reading.hundredths);
    else
        layout->SetTimer(false, 0, 0, 0);
}

void SideMissionManager::OnButtonPressed() {
    if (!current || !SideMissionButtonTaken(managerState, offerDelay, current->IsActive(), StoryMissionRunning()))
        return;
    CHudManager::GetInstance()->ShowSideMissionButton(false);
    if (Vehicle* vehicle = AsVehicle(SideMissionPlayerVehicle())) vehicle->StopSounds();
    StateMachine::GetInstance()->PushState(new GSSideMissionMenu());
    GPS::GetInstance()->Deactivate(0);
}

void SideMissionManager::Accept() {
    managerState = kSideMissionStartingStage;
}

void SideMissionManager::Decline() {
    // A refusal arriving while the job runs is ignored, as going idle would cut the stage off
    // before its payment.
    if (current && current->IsActive()) return;
    GPS::GetInstance()->Activate(0);
    managerState = kSideMissionIdle;
}

void SideMissionManager::StopSideMission(int32_t showFailText) {
    if (!current || !current->IsActive()) return;
    current->End(showFailText);
    // Cleared only after End has run on it. Unlike Decline, this leaves nothing selected, so no
    // count-down starts until the player is in a job vehicle.
    current = nullptr;
    if (NativeMenuMgr::GetInstance()->inGameTextLayout) InGameTextLayout::GetInstance()->SetTimer(false, 0, 0, 0);
    CHudManager::GetInstance()->ShowSideMissionButton(false);
    GPS::GetInstance()->ClearDestinations();
    GPS::GetInstance()->Activate(0);
    managerState = kSideMissionIdle;
}

// A running job ends with its vehicle left: with the fail text unless the job reports itself
// finished.
void SideMissionManager::OnPlayerLeftVehicle() {
    StopSideMission(current && current->IsFinished() ? 0 : 1);
}

void SideMissionManager::OnObjectRemoved(const LevelObject* object) {
    if (!object) return;
    // All three are told, not just the current one, because the rescue and collection jobs hold
    // points gathered when they were made.
    for (SideMission* job : {rescueJob, collectionJob, taxiJob})
        if (job) job->Forget(object);
}
