#pragma once
// A side-mission job: ten stages, each a pickup and a delivery, run by the side-mission manager
// one stage at a time. The base keeps the stage, the delivery timer, the stage's reward and the
// job's passenger, runs the per-frame stage machine that calls the job's own operations, and
// offers the operations the three jobs build on: placing and removing their target points,
// showing and hiding the job's listed points, the passenger, and the screen fades behind which
// the passenger changes hands.
#include "Game/SideMissions/SideMissionOffer.h"
#include "Game/SideMissions/SideMissionRules.h"

#include "quarra/core/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

class Character;
class LevelObject;

enum SideMissionJobState : int32_t {
    kJobInactive = 0,
    kJobStageStart = 1,
    kJobToPickup = 2,
    kJobPickupDone = 3,
    kJobDelivering = 4,
    kJobDelivered = 5,
    kJobStageEnd = 6,
};

// The level-object flag a job's passenger has cleared while it is the job's, and set again when
// it goes back to the world.
inline constexpr uint32_t kPassengerAmbientFlag = 0x80;

enum SideMissionResult : int32_t { kSideMissionNoResult = 0, kSideMissionCompleted = 1, kSideMissionFailed = 2 };

class SideMission {
public:
    virtual ~SideMission() = default;

    // --- the job's own operations ----------------------------------------------------------
    // Sets up the stage's pickup; ends with timer = no limit and reward = 0.
    virtual void StartStage(const quarra::vector3d& player, int32_t stage, int32_t& timer, float& reward) = 0;
    // 1 once the pickup is done; may set the delivery's time limit and add to the reward.
    virtual int32_t UpdatePickup(const quarra::vector3d& player, int32_t& timer, float& reward, int32_t elapsedMs) = 0;
    // 1 once the delivery is done.
    virtual int32_t UpdateDelivery(const quarra::vector3d& player, int32_t elapsedMs) = 0;
    // Removes the job's points and passenger.
    virtual void Cleanup() = 0;
    virtual int32_t GetCompletionBonus() const = 0;
    virtual int32_t GetNameText() const = 0;
    virtual int32_t GetOfferText() const = 0;
    virtual int32_t GetCompletionText() const = 0;
    virtual int32_t GetStartText() const = 0;
    virtual int32_t GetPickupDoneText() const = 0;
    virtual SideMissionJobKind GetKind() const = 0;
    // Forgets an object that leaves the world when the job holds it (its target, its
    // passenger), so that nothing of it is touched again.
    virtual void Forget(const LevelObject* object);
    // Whether the job has the level points it needs (the points it shows or picks); a job
    // without them is not offered.
    virtual bool HasPoints() const { return true; }

    // --- the stage machine -----------------------------------------------------------------
    // Back to stage 1, inactive, without timer, reward, result or passenger.
    void Init();
    // Starts the current stage: no result yet, the player character's story scripts suspended.
    void Begin();
    // Ends a running job (nothing when inactive): the fail text with showFailText, the story
    // scripts resumed, stage, timer and reward cleared, the job's points and passenger removed,
    // the timer hidden.
    void End(int32_t showFailText);
    bool IsActive() const { return jobState != kJobInactive; }
    // One frame of the running stage.
    void Update(int32_t elapsedMs);
    int32_t GetTimer() const { return timer; }
    bool IsFinished() const { return result == kSideMissionCompleted || result == kSideMissionFailed; }
    // The stage's reward in whole cash, toward zero.
    int32_t GetReward() const;

    int32_t jobState = kJobInactive;
    int32_t stage = 1;
    int32_t timer = kSideMissionNoTimer;
    float reward = 0.0f;
    int32_t result = kSideMissionNoResult;
    Character* passenger = nullptr;
    bool passengerWatchesPlayer = false;
    int32_t step = 0;
    std::string progressText;

    // --- what the jobs build on ------------------------------------------------------------
    // A new point of the metatype on a reachable walkway between min and max from the origin,
    // brought into the world, on the minimap, a GPS destination and on the pause map. Null when
    // the metatype makes no object (logged). `triangle` receives the point's navigation triangle.
    static LevelObject* SpawnTarget(int32_t metaType, const quarra::vector3d& origin, float min, float max,
                                    uint32_t& triangle);
    // Takes the target off the minimap, the pause map and the GPS and out of the world; the
    // pointer is cleared first, so the removal notice finds nothing of it.
    static void RemoveTarget(LevelObject*& target);
    // Every dormant checkpoint (list 2) of the metatype, in list order.
    static void CollectPoints(int32_t metaType, std::vector<LevelObject*>& list);
    // Shuffles the list (ShuffleSideMissionPoints) and brings its first entry into the world as
    // SpawnTarget does; null for an empty list.
    static LevelObject* PickRandomPoint(std::vector<LevelObject*>& list);
    static void ShowAllPoints(const std::vector<LevelObject*>& list);
    // Takes every point of the list that is in the world out of it.
    static void HideAllPoints(const std::vector<LevelObject*>& list);
    // Within the object's reach (a checkpoint's radius; the rim counts).
    static bool IsWithin(const quarra::vector3d& point, const LevelObject* object);
    static bool IsWithinAny(const quarra::vector3d& point, const std::vector<LevelObject*>& list);
    // A pedestrian placed at the point as the job's passenger, under script control.
    void SpawnPassenger(const quarra::vector3d& point, uint32_t triangle);
    // Deletes the passenger at once.
    void DestroyPassenger();
    // The 300 ms screen fades on the script manager's fade, stepped by the frame time: the fade
    // out freezes the player's vehicle and takes the HUD and the screen touch away, the fade in
    // gives them back. True on the call that finds the fade done.
    bool FadeOut(int32_t lengthMs);
    bool FadeIn(int32_t lengthMs);

protected:
    SideMission() = default;
    // Freezes the player's vehicle for the job, until ReleaseVehicle or the job's end.
    void HoldVehicle();
    void ReleaseVehicle();
    // Set once the job has said that the level cannot stage it.
    mutable bool pointsReported_ = false;

private:
    // A fade out of the job has started and its fade in has not finished; the job holds the
    // player's vehicle frozen. A job that ends meanwhile gives the screen, the HUD and the
    // vehicle back.
    bool fading_ = false;
    bool holdsVehicle_ = false;
};

// The player character's level object (null while there is none), and the vehicle it sits in.
LevelObject* SideMissionPlayer();
LevelObject* SideMissionPlayerVehicle();
// The story mission runs (its state 5): side missions keep out of its way.
bool StoryMissionRunning();
