#pragma once
// The lasting checks a story command hands to the running mission: a time limit, staying near an
// actor, following an actor unseen and keeping a vehicle in good shape. Each sets up its HUD
// parts (timer, warning text, script gauge, markers, map entries) when it is made and takes them
// down when it is destroyed; the mission asks it every frame and fails when it says so.
//
// The watchers hold their actor or vehicle without owning it. Every live watcher (and every
// other holder that registers as a HeldObjectWatch) is told when the object manager removes an
// object and lets go of it: a lost actor counts as out of the streamed world, a lost vehicle is
// no longer counted. Game thread only.
#include "Game/Scripts/HeldObjectWatch.h"
#include "Game/Scripts/Mission.h"

#include <cstdint>
#include <vector>

class LevelObject;
class Vehicle;

// The minutes, seconds and hundredths of a time in milliseconds, as the HUD timer shows them.
struct TimerDigits {
    int32_t minutes;
    int32_t seconds;
    int32_t hundredths;
};
TimerDigits SplitTimer(int32_t ms);

// A time limit: shown on the HUD timer while the game is interactive and counted down only then;
// at 0 the fail script is set and the mission fails with text 12806.
class CountdownWatcher : public MissionCondition {
public:
    static constexpr int32_t kFailText = 12806;

    CountdownWatcher(int32_t durationMs, int32_t failScript);
    ~CountdownWatcher() override;
    CountdownWatcher(const CountdownWatcher&) = delete;
    CountdownWatcher& operator=(const CountdownWatcher&) = delete;
    int32_t Update(int32_t elapsedMs) override;
    int32_t GetFailText() const override { return kFailText; }

    int32_t timeLeft;
    int32_t failScript;
};

// The player must stay within a radius of an actor (or of the vehicle the actor sits in): out of
// range, a warning shows and 10 s of grace run down (on the HUD timer when asked for); the grace
// comes back in full on return. A dead actor ends the watch; grace used up fails the mission.
class StayWithinWatcher : public MissionCondition, public HeldObjectWatch {
public:
    static constexpr int32_t kGraceMs = 10000;
    static constexpr int32_t kMarkerVariant = 1;
    // The object kind that has no map entries and is measured even outside the streamed world.
    static constexpr int32_t kUnmappedKind = 11;

    StayWithinWatcher(LevelObject* actor, int32_t radius, int32_t warningText, int32_t failScript, bool showCountdown,
                      int32_t failText);
    ~StayWithinWatcher() override;
    int32_t Update(int32_t elapsedMs) override;
    void Draw() override;
    int32_t GetFailText() const override { return failText; }
    void ForgetObject(const LevelObject* object) override;

    // The watcher whose countdown and warning the HUD shows: the one with the least grace left.
    static StayWithinWatcher* activeStayWithin;

    LevelObject* actor;
    int32_t radiusSq;
    int32_t timeLeft = kGraceMs;
    int32_t graceTime = kGraceMs;
    int32_t warningText;
    int32_t failScript;
    int32_t failText;
    int32_t shownWarning = -1;
    int32_t shownTime = -1;
    bool showCountdown;
    bool countdownShown = false;
    // The vehicle the marker moved to while the actor sits in it: it gives the marker back when
    // the actor gets out, and it is let go of when removed.
    Vehicle* markedVehicle = nullptr;
};

// The player follows an actor unseen: farther than the far distance the actor is lost (12510);
// nearer than the near one, or when the actor targets the player or the player's vehicle, the
// player is spotted (12511), as when the actor dies. The script gauge shows where between the
// two distances the player is.
class SpyWatcher : public MissionCondition, public HeldObjectWatch {
public:
    static constexpr int32_t kLostText = 12510;
    static constexpr int32_t kSpottedText = 12511;

    SpyWatcher(LevelObject* actor, float maxDistance, float minDistance);
    ~SpyWatcher() override;
    int32_t Update(int32_t elapsedMs) override;
    int32_t GetFailText() const override { return failText; }
    void ForgetObject(const LevelObject* object) override;

    LevelObject* actor;
    float maxDistance;
    float minDistance;
    int32_t failText = -1;
};

// The care points of one vehicle (1000 at start): damage, hard impacts, things hit, speeding,
// flying, skidding and the police take them; 20 points a second come back, never above the top of
// the third of the range the points have fallen into. Crossing a mark starts the warning script
// of that mark; at 0 the running warning scripts are rewound and the mission fails.
class VehicleCareWatcher : public MissionCondition, public HeldObjectWatch {
public:
    static constexpr float kFull = 1000.0f;
    static constexpr float kThird = 333.33334f;

    VehicleCareWatcher(Vehicle* vehicle, const int32_t* scripts, int32_t scriptCount);
    ~VehicleCareWatcher() override;
    int32_t Update(int32_t elapsedMs) override;
    void ForgetObject(const LevelObject* object) override;

    Vehicle* vehicle;
    int32_t lastHealth;
    // The command's script list, copied: the command may go (its script reloaded) while the
    // mission still holds the watcher.
    std::vector<int32_t> scripts;
    int32_t lastWanted;
    int32_t lastHits;
    float gauge = kFull;
    float cap = kFull;
};

// Care-gauge helpers the drive commands share.
namespace drivecare {
// Reads and clears the vehicle's hard-impact flag.
bool TakeHardImpact(Vehicle* vehicle);
// Some wheel touches the ground (false for a vehicle without wheels).
bool HasGroundContact(const Vehicle* vehicle);
// Every listed story script that is Running goes back to its beginning.
void RewindRunningScripts(const int32_t* scripts, int32_t count);
// Starts a story script and gives it its first update at once.
void StartWarningScript(int32_t index);
} // namespace drivecare
