#pragma once
// The arithmetic the side-mission jobs and their manager share: how far a stage's points lie,
// how long a delivery may take, what it pays, when the player is inside a point, how the job
// points are shuffled, when the offer comes and how the delivery timer reads. Kept free of the
// world so that the jobs and the manager only decide when to apply it.
#include "quarra/core/Vector.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

// Stages of a job; the tenth pays the completion bonus.
inline constexpr int32_t kSideMissionStages = 10;
// A delivery without a time limit.
inline constexpr int32_t kSideMissionNoTimer = -9999;
// No delivery is ever allowed less than this.
inline constexpr int32_t kSideMissionMinTimeMs = 45000;
// The length of every fade the rescue and taxi jobs run.
inline constexpr int32_t kSideMissionFadeMs = 300;

struct DistanceRange {
    float min = 0.0f;
    float max = 0.0f;
};

// The ring (in world units) in which a stage's next point is sought: interpolated in whole
// numbers from the stage-0 ring to the stage-10 ring, both given in hundreds of units.
DistanceRange DistanceBand(int32_t stage, int32_t nearAt0, int32_t farAt0, int32_t nearAt10,
                           int32_t farAt10);

// The delivery allowance in milliseconds. `routeLength` is the GPS route's length in world units
// (0 when none is known); a route no longer than the straight line is taken as 1.6 times it.
// Each stage takes 2.5 % off, and no allowance is below 45 seconds.
int32_t TimeLimit(const quarra::vector3d& from, const quarra::vector3d& to, int32_t factor,
                  int32_t stage, float routeLength);

// The cash a stage's delivery earns: stage × factor × straight distance in 100000s of units.
float RewardFor(const quarra::vector3d& from, const quarra::vector3d& to, int32_t factor,
                int32_t stage);

// Inside a point: the 3D distance to its centre is at most its radius (the rim counts).
bool IsWithin(const quarra::vector3d& point, const quarra::vector3d& centre, float radius);

// Shuffles the job's points in place the way the jobs pick them: for i = 1 .. size − 1 entry i
// is exchanged with entry rand() mod (i + 1). Lists of fewer than two entries draw nothing.
template <class T>
void ShuffleSideMissionPoints(std::vector<T>& points) {
    for (std::size_t i = 1; i < points.size(); ++i) {
        const std::size_t j = static_cast<std::size_t>(std::rand()) % (i + 1);
        std::swap(points[i], points[j]);
    }
}

// The time from the manager's count-down start to the offer: 2000 to 2999 ms.
int32_t SideMissionOfferDelay();

// How the delivery timer shows: minutes, seconds and hundredths, each truncated; a negative
// timer (no limit) is not shown at all.
struct TimerReading {
    bool shown = false;
    int32_t minutes = 0;
    int32_t seconds = 0;
    int32_t hundredths = 0;
};
TimerReading ReadSideMissionTimer(int32_t timerMs);

// One call of a job's screen fade on the script manager's fade fields (`alpha` 0 clear .. 255
// black; `remaining` the time left, -999 when no fade runs). The first call starts the fade
// (`kFadeStarted`), the calls while time is left step it by the last frame's whole milliseconds
// (`kFadeRunning`), and the call after that ends it (`kFadeDone`), leaving the screen black after
// a fade out and clear after a fade in. The caller freezes the vehicle and hides the HUD when a
// fade out starts, and gives them back when a fade in is done.
enum SideMissionFadePhase : int32_t { kFadeStarted = 0, kFadeRunning = 1, kFadeDone = 2 };
SideMissionFadePhase StepSideMissionFade(bool fadingOut, int32_t lengthMs, float frameMs,
                                         int32_t& alpha, int32_t& remaining);

// What sets one job apart from the others: the vehicle it is offered in, the metatypes of its
// points, its time and reward factors, its completion bonus and its text ids.
struct SideMissionJobTraits {
    int32_t vehicleMetaType;
    int32_t timeFactor;
    int32_t rewardFactor;
    int32_t completionBonus;
    int32_t nameText;
    int32_t offerText;
    int32_t completionText;
    int32_t startText;
    int32_t pickupDoneText;
};

inline constexpr SideMissionJobTraits kRescueJobTraits{11, 100, 75, 2000, 12777, 12776, 12786, 12778, 12779};
inline constexpr SideMissionJobTraits kCollectionJobTraits{404, 80, 50, 2000, 12781, 12780, 12784, 12782, 12783};
inline constexpr SideMissionJobTraits kTaxiJobTraits{496, 120, 100, 3000, 12773, 12772, 12785, 12774, 12775};

// Metatypes of the job points: the new pickup with its passenger, the new delivery point, the
// collection job's dormant pickups and the rescue job's dormant drop-offs.
inline constexpr int32_t kPassengerPointMetaType = 133;
inline constexpr int32_t kDeliveryPointMetaType = 100;
inline constexpr int32_t kCollectionPointMetaType = 99;
inline constexpr int32_t kDropOffPointMetaType = 101;

// Every job seeks its points in the same ring: 30000–40000 units at stage 0, 60000–70000 at 10.
DistanceRange SideMissionStageBand(int32_t stage);
