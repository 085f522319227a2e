/*
 * Implements the three side-mission jobs on top of the base's stage machine: rescue, collection
 * and taxi. StartStage puts out the points to reach, UpdatePickup swaps them for a delivery target
 * and sets time limit and reward, and UpdateDelivery reports 1 when the player has brought the
 * load there. The one target pointer serves first the pickup and then the delivery. Rescue and
 * taxi spread their work over several frames with step, which each phase sets back to 0 for the
 * next. Cleanup can follow at any of these steps and copes with a target or passenger that is
 * already gone.
 */
#include "Game/SideMissions/SideMissionJobs.h"

#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/HUD/GPS.h"
#include "Game/SideMissions/PassengerStandIn.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterValues.h"
#include "Game/World/Checkpoint.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "kzf/console/Console.h"

using quarra::vector3d;

namespace {

constexpr int32_t kFadeMs = kSideMissionFadeMs;
// The animation the waiting taxi passenger plays (hailing the car), and the seat it takes.
constexpr int32_t kHailAnimation = 221;
constexpr int32_t kHailBlendMs = 125;
constexpr int32_t kPassengerSeat = 3;

// Whether the level's metatype table makes checkpoints of that index.
bool MakesCheckpoints(int32_t metaType) {
    const MetaType* m = GameObjectManager::GetInstance()->GetMetaType(metaType);
    return m && m->kind == Checkpoint::kTypeId;
}

// A job the level cannot stage is not offered; said once per job and world.
bool Stageable(const char* job, bool pointsListed, std::initializer_list<int32_t> metaTypes, bool& reported) {
    // Every metatype the job uses must make checkpoints, and its listed points must exist. The
    // answer is worked out anew on each call; only the message is held back by the reported flag.
    bool ok = pointsListed;
    for (int32_t m : metaTypes) ok = ok && MakesCheckpoints(m);
    if (!ok && !reported) {
        reported = true;
        kzf::Println("SideMission: the level has no points for the %s job; it is not offered", job);
    }
    return ok;
}

float RouteLength() {
    return GPS::GetInstance()->GetRouteLength();
}

} // namespace

// --- the rescue ----------------------------------------------------------------------------

RescueJob::RescueJob() {
    Init();
    // The list is filled once, here, so the level's checkpoints must already be with the object
    // manager when the job is made.
    CollectPoints(kDropOffPointMetaType, dropOffPoints);
}

bool RescueJob::HasPoints() const {
    return Stageable("rescue", !dropOffPoints.empty(), {kPassengerPointMetaType, kDropOffPointMetaType}, pointsReported_);
}

void RescueJob::Forget(const LevelObject* object) {
    SideMission::Forget(object);
    if (object && object == target) target = nullptr;
}

void RescueJob::StartStage(const vector3d& player, int32_t newStage, int32_t& newTimer, float& newReward) {
    stage = newStage;
    // The base would otherwise keep turning the dying passenger towards the player.
    passengerWatchesPlayer = false;
    const DistanceRange band = SideMissionStageBand(stage);
    uint32_t triangle = 0;
    target = SpawnTarget(kPassengerPointMetaType, player, band.min, band.max, triangle);
    if (target) SpawnPassenger(target->GetPosition(), triangle);
    if (passenger) {
        // Lying there dying: the behaviour tree keeps it down.
        if (BehaviorController* behaviour = passenger->getBehavior())
            behaviour->SetBehavior(BehaviorManager::dieBehavior);
        passenger->setHealth(0);
        passenger->die(false);
    }
    newTimer = kSideMissionNoTimer;
    newReward = 0.0f;
    step = 0;
}

int32_t RescueJob::UpdatePickup(const vector3d& player, int32_t& newTimer, float& newReward, int32_t) {
    // Step 0 is the wait for the player and the fade out, step 1 the fade in.
    if (step == 0) {
        // The reach is tested first, so the fade does not begin until the player is at the
        // passenger. The swap below then happens once, in the frame that finds the screen dark.
        if (IsWithin(player, target) && FadeOut(kFadeMs)) {
            DestroyPassenger();
            // The old target leaves the GPS before the drop-off point joins it, so the route
            // length read below belongs to the delivery.
            RemoveTarget(target);
            target = PickRandomPoint(dropOffPoints);
            if (target) {
                newTimer = TimeLimit(player, target->GetPosition(), kRescueJobTraits.timeFactor, stage, RouteLength());
                newReward += RewardFor(player, target->GetPosition(), kRescueJobTraits.rewardFactor, stage);
            }
            step = 1;
        }
        return 0;
    }
    if (FadeIn(kFadeMs)) {
        // UpdateDelivery counts its own fades with the same field and expects to start at 0.
        step = 0;
        return 1;
    }
    return 0;
}

int32_t RescueJob::UpdateDelivery(const vector3d& player, int32_t) {
    // The reach is tested during both fades as well; the vehicle frozen by the fade out keeps a
    // driving player inside it.
    if (!target || !IsWithin(player, target)) return 0;
    if (step == 0) {
        if (FadeOut(kFadeMs)) step = 1;
        return 0;
    }
    if (FadeIn(kFadeMs)) {
        // The drop-off point leaves the world but stays in dropOffPoints, where a later stage can
        // pick it again.
        RemoveTarget(target);
        step = 0;
        return 1;
    }
    return 0;
}

void RescueJob::Cleanup() {
    RemoveTarget(target);
    if (passenger) DestroyPassenger();
}

// --- the collection ------------------------------------------------------------------------

CollectionJob::CollectionJob() {
    Init();
    CollectPoints(kCollectionPointMetaType, pickupPoints);
}

bool CollectionJob::HasPoints() const {
    return Stageable("collection", !pickupPoints.empty(), {kCollectionPointMetaType, kDeliveryPointMetaType},
                     pointsReported_);
}

void CollectionJob::Forget(const LevelObject* object) {
    SideMission::Forget(object);
    if (object && object == target) target = nullptr;
}

void CollectionJob::StartStage(const vector3d&, int32_t newStage, int32_t& newTimer, float& newReward) {
    stage = newStage;
    // The player may choose among all the listed points, so no single target is set yet.
    ShowAllPoints(pickupPoints);
    newTimer = kSideMissionNoTimer;
    newReward = 0.0f;
}

int32_t CollectionJob::UpdatePickup(const vector3d& player, int32_t& newTimer, float& newReward, int32_t) {
    if (!IsWithinAny(player, pickupPoints)) return 0;
    // Reaching one point settles the pickup, and the rest of the list is hidden with it.
    HideAllPoints(pickupPoints);
    const DistanceRange band = SideMissionStageBand(stage);
    uint32_t triangle = 0;
    // The distance band is measured from where the player picked up, not from where the stage
    // began.
    target = SpawnTarget(kDeliveryPointMetaType, player, band.min, band.max, triangle);
    if (target) {
        newTimer = TimeLimit(player, target->GetPosition(), kCollectionJobTraits.timeFactor, stage, RouteLength());
        newReward += RewardFor(player, target->GetPosition(), kCollectionJobTraits.rewardFactor, stage);
    }
    return 1;
}

int32_t CollectionJob::UpdateDelivery(const vector3d& player, int32_t) {
    // Nobody changes seats here, so there is no fade and the delivery is done in the frame the
    // player arrives.
    if (!target || !IsWithin(player, target)) return 0;
    RemoveTarget(target);
    return 1;
}

void CollectionJob::Cleanup() {
    // This fits both halves of a stage: before the pickup the listed points are taken away, after
    // it they are already out of the world and are passed over.
    HideAllPoints(pickupPoints);
    RemoveTarget(target);
}

// --- the taxi ------------------------------------------------------------------------------

TaxiJob::TaxiJob() {
    Init();
}

bool TaxiJob::HasPoints() const {
    // The taxi lists no level points, hence the plain true: both of its targets are made by
    // SpawnTarget and need only their metatypes.
    return Stageable("taxi", true, {kPassengerPointMetaType, kDeliveryPointMetaType}, pointsReported_);
}

void TaxiJob::Forget(const LevelObject* object) {
    SideMission::Forget(object);
    if (object && object == target) target = nullptr;
}

void TaxiJob::StartStage(const vector3d& player, int32_t newStage, int32_t& newTimer, float& newReward) {
    stage = newStage;
    passengerWatchesPlayer = true;
    const DistanceRange band = SideMissionStageBand(stage);
    uint32_t triangle = 0;
    target = SpawnTarget(kPassengerPointMetaType, player, band.min, band.max, triangle);
    if (target) SpawnPassenger(target->GetPosition(), triangle);
    newTimer = kSideMissionNoTimer;
    newReward = 0.0f;
    step = 0;
}

int32_t TaxiJob::UpdatePickup(const vector3d& player, int32_t& newTimer, float& newReward, int32_t) {
    if (step == 0) {
        if (passenger) passenger->setAnimation(kHailAnimation, 1.0f, kHailBlendMs, &Character::onAnimationEnd);
        if (!IsWithin(player, target)) return 0;
        // From the first frame within reach the base stops turning the passenger to the player.
        passengerWatchesPlayer = false;
        if (!FadeOut(kFadeMs)) return 0;
        // Behind the black screen the passenger is in the back of the car.
        if (passenger) {
            // The seat must be set before the call, which looks it up through m_seat. If the
            // vehicle lacks that seat or it is taken, the passenger stays outside and the stage
            // goes on.
            passenger->m_seat = kPassengerSeat;
            CharacterEnterVehicleAtOnce(passenger, SideMissionPlayerVehicle(), false);
        }
        RemoveTarget(target);
        const DistanceRange band = SideMissionStageBand(stage);
        uint32_t triangle = 0;
        target = SpawnTarget(kDeliveryPointMetaType, player, band.min, band.max, triangle);
        if (target) {
            newTimer = TimeLimit(player, target->GetPosition(), kTaxiJobTraits.timeFactor, stage, RouteLength());
            newReward += RewardFor(player, target->GetPosition(), kTaxiJobTraits.rewardFactor, stage);
        }
        step = 1;
        return 0;
    }
    if (FadeIn(kFadeMs)) {
        step = 0;
        return 1;
    }
    return 0;
}

int32_t TaxiJob::UpdateDelivery(const vector3d& player, int32_t) {
    switch (step) {
    case 0:
        if (target && IsWithin(player, target)) {
            // The vehicle is held while the passenger gets out, over the next two steps. The
            // target is gone from here on, so those steps no longer test the reach.
            HoldVehicle();
            RemoveTarget(target);
            step = 1;
        }
        return 0;
    case 1:
        if (passenger) {
            CharacterGetOutOfVehicle(passenger, 1, 0);
            passenger->flags |= kPassengerAmbientFlag;
        }
        step = 2;
        return 0;
    default:
        // The stage waits while the passenger still sits in a seat above 0. The present way of
        // getting out clears vehicle and seat at once, so the first look already passes.
        if (passenger && passenger->getCurrentVehicle() && passenger->m_seat > 0) return 0;
        if (passenger) passenger->SetProperty(CharacterValue::IsScripted, 0);
        // Out of the car the passenger is an ordinary pedestrian again: the job lets go of it.
        passenger = nullptr;
        // Ends the hold of step 0. If the job is stopped before this, End releases the vehicle
        // instead.
        ReleaseVehicle();
        step = 0;
        return 1;
    }
}

void TaxiJob::ReleasePassenger() {
    if (!passenger) return;
    // A job stopped before the pickup has its passenger still on foot, and then only the flag and
    // the script property are put back.
    if (passenger->getCurrentVehicle() && passenger->m_seat >= 1) CharacterGetOutOfVehicle(passenger, 1, 0);
    passenger->flags |= kPassengerAmbientFlag;
    passenger->SetProperty(CharacterValue::IsScripted, 0);
    passenger = nullptr;
}

void TaxiJob::Cleanup() {
    RemoveTarget(target);
    // Never deleted: after the ride the passenger stays in the world.
    ReleasePassenger();
}
