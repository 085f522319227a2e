/*
 * Runs one side-mission stage as a state machine and gives the jobs their shared tools for points,
 * passenger and screen fades. Begin arms the stage; each Update then works on one state and calls
 * the job's StartStage, UpdatePickup or UpdateDelivery, where a return of 1 moves the stage on. A
 * delivered stage leaves the job inactive with the stage number raised, so Begin has to be called
 * again for the next one. The fades keep their progress in the script manager between frames. End
 * may come in any active state and undoes what is still held: scripts, points, passenger, fade and
 * vehicle.
 */
#include "Game/SideMissions/SideMission.h"

#include "Core/RttiRecord.h"
#include "Game/Achievements/Achievements.h"
#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/HUD/GPS.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/InGameTextLayout.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Scripts/Mission.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/SideMissions/PassengerStandIn.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterValues.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/World/Checkpoint.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "StateMachine/StateMachine.h"
#include "kzf/console/Console.h"

#include <cmath>
#include <cstdio>

using quarra::vector3d;

namespace {


constexpr int32_t kFailText = 12505;
constexpr int32_t kCompletedResultText = 12500;
constexpr int32_t kTextMs = 4000;
constexpr int32_t kResultMs = 3000;
// The passenger turns to the player within this distance.
constexpr float kWatchDistance = 5000.0f;

// Null when the menu manager has no in-game text layout, so callers test the result before they
// use it.
InGameTextLayout* TextLayout() {
    return NativeMenuMgr::GetInstance()->inGameTextLayout ? InGameTextLayout::GetInstance() : nullptr;
}

void HideTimer() {
    if (InGameTextLayout* layout = TextLayout()) layout->SetTimer(false, 0, 0, 0);
}

// The statistics' side-mission entry of the job.
int32_t StatisticOf(SideMissionJobKind kind) {
    switch (kind) {
    case kTaxiSideMission: return 0;
    case kCollectionSideMission: return 1;
    case kRescueSideMission: return 2;
    // With -1 the end of a stage records no best result.
    default: return -1;
    }
}

// Marks the point for the player: into the world, on the minimap and on the pause map.
void ShowPoint(LevelObject* point) {
    GameObjectManager::GetInstance()->EnableObject(point);
    CHudManager::GetInstance()->SetObjectOnMiniMap(point, true, 1);
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    // A point already on the pause map gets no second entry.
    if (!menus->HasMapPoint(point)) menus->AddMapPoint(point, point->GetMapIcon());
}

void HidePoint(LevelObject* point) {
    // The markers go first, while the point still exists; after DestroyObject it must not be
    // touched.
    CHudManager::GetInstance()->SetObjectOnMiniMap(point, false, 1);
    NativeMenuMgr::GetInstance()->RemoveMapPoints(point);
    GameObjectManager::GetInstance()->DestroyObject(point, false);
}

} // namespace

LevelObject* SideMissionPlayer() {
    return GetPlayerObject();
}

LevelObject* SideMissionPlayerVehicle() {
    return CurrentVehicleOf(GetPlayerObject());
}

bool StoryMissionRunning() {
    const Mission* mission = StoryManager::GetInstance()->GetMission();
    return mission && mission->GetState() == kMissionRunning;
}

// --- the stage machine -------------------------------------------------------------------------

void SideMission::Forget(const LevelObject* object) {
    // Only the pointer is dropped. The object is leaving the world, so nothing is called on it
    // here.
    if (object && object == passenger) passenger = nullptr;
}

// The jobs' constructors call this. A passenger still set is only forgotten, not removed from the
// world, so a running job has to go through End before it.
void SideMission::Init() {
    jobState = kJobInactive;
    stage = 1;
    timer = kSideMissionNoTimer;
    reward = 0.0f;
    result = kSideMissionNoResult;
    passenger = nullptr;
    passengerWatchesPlayer = false;
}

void SideMission::Begin() {
    // The stage number is kept: after Init this starts stage 1, after a delivered stage the
    // following one. The points and passenger appear with the next Update, which calls StartStage.
    result = kSideMissionNoResult;
    jobState = kJobStageStart;
    ScriptManager::GetInstance()->SuspendCharacterScripts(nullptr, -1, -1);
}

void SideMission::End(int32_t showFailText) {
    // A stage that has been delivered is inactive as well, so its reward and stage number survive
    // a call to End.
    if (jobState == kJobInactive) return;
    if (showFailText == 1) CHudManager::GetInstance()->SetInGameText(kFailText, kResultMs);
    ScriptManager::GetInstance()->ResumeCharacterScripts();
    // The result is not touched here, so the failure that Update notes before calling End can
    // still be read through IsFinished.
    jobState = kJobInactive;
    stage = 0;
    timer = kSideMissionNoTimer;
    reward = 0.0f;
    Cleanup();
    // A stop in the middle of a fade would leave the screen dark, the HUD hidden and the vehicle
    // frozen: nothing steps the fade any more.
    if (fading_) {
        fading_ = false;
        ScriptManager* scripts = ScriptManager::GetInstance();
        scripts->fadeAlpha.store(ScriptManager::kNoFade);
        scripts->fadeRemaining.store(ScriptManager::kNoFade);
        CHudManager::GetInstance()->ShowHud();
        CHudManager::GetInstance()->EnableScreenTouch();
    }
    // This stands outside the fade's branch because the taxi's delivery holds the vehicle without
    // any fade.
    ReleaseVehicle();
    HideTimer();
}

void SideMission::HoldVehicle() {
    if (Vehicle* vehicle = AsVehicle(SideMissionPlayerVehicle())) vehicle->makeKinematic();
    // Holds do not nest: this is a flag and not a count, so a single ReleaseVehicle ends the hold
    // however often it was asked for.
    holdsVehicle_ = true;
}

void SideMission::ReleaseVehicle() {
    // End calls this for every job it stops; without the test it would also set a vehicle moving
    // that the job had not frozen.
    if (!holdsVehicle_) return;
    holdsVehicle_ = false;
    if (Vehicle* vehicle = AsVehicle(SideMissionPlayerVehicle())) vehicle->makeDynamic();
}

int32_t SideMission::GetReward() const {
    // Far beyond any city's distances (or not a number) the conversion would be undefined.
    if (!(std::fabs(reward) < 2.0e9f)) return 0;
    // Below the bound the value fits an int32_t, which ends at 2147483647. The cast drops the
    // fraction: 149.9 gives 149.
    return static_cast<int32_t>(reward);
}

// A state set in one call is acted on in the next, so picking up, announcing it and delivering
// take separate frames. In the base, elapsedMs counts only against the delivery timer.
void SideMission::Update(int32_t elapsedMs) {
    LevelObject* player = SideMissionPlayer();
    if (passenger && passengerWatchesPlayer && player &&
        player->GetPosition().getDistanceFrom(passenger->GetPosition()) < kWatchDistance)
        passenger->lookAt(player->GetPosition());
    // Without a player object the job stands still, its delivery timer included.
    if (!player) return;
    const vector3d p = player->GetPosition();
    CHudManager* hud = CHudManager::GetInstance();
    switch (jobState) {
    case kJobStageStart: {
        TextManager* texts = TextManager::GetInstance();
        const char* name = texts ? texts->GetString(GetNameText()) : nullptr;
        char text[256];
        // In the third of ten stages this gives the job's name followed by 3/10; without a name
        // only the numbers remain. A text too long for the buffer is cut and still terminated.
        std::snprintf(text, sizeof text, "%s %i/%i", name ? name : "", stage, kSideMissionStages);
        // Kept as a member because it is shown again when the stage ends, long after this frame.
        progressText = text;
        hud->ShowTaskText(GetStartText(), kTextMs);
        // The job receives the timer and reward members by reference and writes straight into
        // them, here and in UpdatePickup.
        StartStage(p, stage, timer, reward);
        jobState = kJobToPickup;
        kzf::Println("SideMission: the %s job's stage %d of %d starts", SideMissionJobName(GetKind()), int(stage),
                     int(kSideMissionStages));
        break;
    }
    case kJobToPickup:
        if (UpdatePickup(p, timer, reward, elapsedMs) == 1) jobState = kJobPickupDone;
        break;
    case kJobPickupDone:
        kzf::Println("SideMission: the %s job's stage %d: picked up", SideMissionJobName(GetKind()), int(stage));
        hud->ShowTaskText(GetPickupDoneText(), kTextMs);
        jobState = kJobDelivering;
        break;
    case kJobDelivering:
        // Time runs only while delivering, and only if the pickup set a limit. With 20 ms left and
        // a frame of 33 ms the timer drops to -13 and the job fails, even when the player arrives
        // in that same frame.
        if (timer != kSideMissionNoTimer) {
            timer -= elapsedMs;
            if (timer <= 0) {
                // The result is set before End so that it is in place by the time the job turns
                // inactive.
                result = kSideMissionFailed;
                End(1);
            }
        }
        // A job that has just failed has handed its points and passenger back: its delivery is
        // not asked again.
        if (IsActive() && UpdateDelivery(p, elapsedMs) == 1) jobState = kJobDelivered;
        break;
    case kJobDelivered:
        jobState = kJobStageEnd;
        break;
    case kJobStageEnd: {
        // Taken before the increment, since the statistic and the test for the last stage both
        // mean the stage just delivered.
        const int32_t finished = stage;
        kzf::Println("SideMission: the %s job's stage %d is delivered", SideMissionJobName(GetKind()), int(finished));
        const int32_t statistic = StatisticOf(GetKind());
        if (statistic >= 0) Achievements::GetInstance()->RecordSideMissionBest(statistic, finished);
        ++stage;
        // Of ten stages, finishing the ninth shows the progress text and leaves stage at 10 for
        // the next Begin. Finishing the tenth adds the bonus to that stage's own reward and
        // completes the job.
        if (finished < kSideMissionStages) {
            hud->ShowProgressText(progressText, kResultMs);
        } else {
            reward += float(GetCompletionBonus());
            hud->ShowResultText(kCompletedResultText, kResultMs);
            hud->SetInGameText(GetCompletionText(), kResultMs);
            result = kSideMissionCompleted;
            ScriptManager::GetInstance()->ResumeCharacterScripts();
            HideTimer();
        }
        // Cleanup is not needed here: by the time UpdateDelivery returns 1, the three jobs have
        // let go of their target and passenger. The reward stays readable until the next
        // StartStage clears it.
        jobState = kJobInactive;
        timer = kSideMissionNoTimer;
        break;
    }
    default:
        break;
    }
}

// --- what the jobs build on ----------------------------------------------------------------

LevelObject* SideMission::SpawnTarget(int32_t metaType, const vector3d& origin, float min, float max,
                                      uint32_t& triangle) {
    vector3d point;
    triangle = kNoTriangle;
    GetRandomDestination(point, 1, triangle, origin, min, max, false);
    // Unnamed, so that the object manager deletes it once the job hands it back.
    LevelObject* target = GameObjectManager::GetInstance()->SpawnFromMetaType(metaType);
    if (!target) {
        kzf::Println("SideMission: metatype %d makes no target point", metaType);
        return nullptr;
    }
    // The position is set before ShowPoint, so the point enters the world and the maps at its
    // final place.
    target->SetPosition(point);
    ShowPoint(target);
    // The destination has to be added before the job reads the GPS route length, which goes into
    // the delivery's time limit.
    GPS::GetInstance()->AddDestination(point);
    return target;
}

void SideMission::RemoveTarget(LevelObject*& target) {
    LevelObject* point = target;
    target = nullptr;
    // Cleanup calls this at whatever step the job was stopped, so there may be no target to
    // remove.
    if (!point) return;
    // The GPS finds its destination by position, which must be read before HidePoint gives the
    // object up.
    const vector3d at = point->GetPosition();
    HidePoint(point);
    GPS::GetInstance()->RemoveDestination(at);
}

// Appends without clearing, so a second call with the same list would enter the points twice.
void SideMission::CollectPoints(int32_t metaType, std::vector<LevelObject*>& list) {
    for (LevelObject* o = GameObjectManager::GetInstance()->GetListHead(2); o; o = o->next)
        if (o->metaTypeIndex == metaType && o->metaType && o->metaType->kind == Checkpoint::kTypeId) list.push_back(o);
}

LevelObject* SideMission::PickRandomPoint(std::vector<LevelObject*>& list) {
    if (list.empty()) return nullptr;
    // This reorders the caller's own list. The picked point stays in it and can come up again in a
    // later stage.
    ShuffleSideMissionPoints(list);
    LevelObject* point = list.front();
    if (!point) return nullptr;
    ShowPoint(point);
    GPS::GetInstance()->AddDestination(point->GetPosition());
    return point;
}

void SideMission::ShowAllPoints(const std::vector<LevelObject*>& list) {
    for (LevelObject* point : list)
        if (point) ShowPoint(point);
}

void SideMission::HideAllPoints(const std::vector<LevelObject*>& list) {
    // A point already out of the world stays where it is: handed back a second time, the object
    // manager would keep it among the objects to delete and tell everyone of it every frame.
    for (LevelObject* point : list)
        if (point && point->IsActive()) HidePoint(point);
}

bool SideMission::IsWithin(const vector3d& point, const LevelObject* object) {
    if (!object) return false;
    // The type is tested first because static_cast checks nothing itself. Anything other than a
    // checkpoint gets a radius of 0.
    const auto* checkpoint = IsOfType(object->GetTypeRecord(), &Checkpoint::kTypeRecord)
                                 ? static_cast<const Checkpoint*>(object)
                                 : nullptr;
    // The leading :: selects the free function; the plain name would find the member with two
    // parameters.
    return ::IsWithin(point, object->GetPosition(), checkpoint ? float(checkpoint->radius) : 0.0f);
}

bool SideMission::IsWithinAny(const vector3d& point, const std::vector<LevelObject*>& list) {
    for (const LevelObject* o : list)
        if (IsWithin(point, o)) return true;
    return false;
}

void SideMission::SpawnPassenger(const vector3d& point, uint32_t) {
    passenger = AsCharacter(GameObjectManager::GetInstance()->SpawnRandomNPCAt(-1, -1, point));
    if (!passenger) {
        // The stage runs on without one: the steps that use the passenger pass it over.
        kzf::Println("SideMission: no pedestrian came for the passenger");
        return;
    }
    // The taxi job reverses the flag and the script property when it lets its passenger go.
    // DestroyPassenger leaves them, as it removes the character altogether.
    passenger->flags &= ~kPassengerAmbientFlag;
    passenger->SetProperty(CharacterValue::IsScripted, 1);
    CharacterCreateDebugPage(passenger);
}

void SideMission::DestroyPassenger() {
    Character* gone = passenger;
    // Cleared before the removal, so that a Forget arriving for this character finds no passenger.
    passenger = nullptr;
    if (gone) GameObjectManager::GetInstance()->DestroyObject(gone, true);
}

// To be called every frame until it returns true. Each call loads the fade's values, advances them
// by one frame and stores them back, so the next call continues from there.
bool SideMission::FadeOut(int32_t lengthMs) {
    ScriptManager* scripts = ScriptManager::GetInstance();
    int32_t alpha = scripts->fadeAlpha.load();
    int32_t remaining = scripts->fadeRemaining.load();
    const SideMissionFadePhase phase = StepSideMissionFade(
        true, lengthMs, float(StateMachine::GetInstance()->GetFrameTime()), alpha, remaining);
    scripts->fadeAlpha.store(alpha);
    scripts->fadeRemaining.store(remaining);
    // Vehicle, HUD and touch are taken away on the step that starts the fade, not on every frame
    // of it. The flag tells End that they must be given back.
    if (phase == kFadeStarted) {
        fading_ = true;
        HoldVehicle();
        CHudManager::GetInstance()->DisableScreenTouch();
        CHudManager::GetInstance()->HideHud();
    }
    return phase == kFadeDone;
}

bool SideMission::FadeIn(int32_t lengthMs) {
    ScriptManager* scripts = ScriptManager::GetInstance();
    int32_t alpha = scripts->fadeAlpha.load();
    int32_t remaining = scripts->fadeRemaining.load();
    const SideMissionFadePhase phase = StepSideMissionFade(
        false, lengthMs, float(StateMachine::GetInstance()->GetFrameTime()), alpha, remaining);
    scripts->fadeAlpha.store(alpha);
    scripts->fadeRemaining.store(remaining);
    // Until the picture is fully back the vehicle stays frozen and the HUD hidden.
    if (phase != kFadeDone) return false;
    CHudManager::GetInstance()->ShowHud();
    CHudManager::GetInstance()->EnableScreenTouch();
    fading_ = false;
    ReleaseVehicle();
    return true;
}
