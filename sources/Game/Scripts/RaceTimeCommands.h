#pragma once
// The small command families: checkpoint races against rival drivers, the game clock, the
// trains, tutorial boxes, the tune of a portable radio prop, and the script variables that
// scripts share as counters and flags.
#include "Game/Scripts/ScriptCommand.h"

#include <cstdint>

// --- races -------------------------------------------------------------------------------------

// The values the three race commands share: the countdown in milliseconds (before the start the
// 3-2-1 countdown, after it the time the start text stays up) and the countdown number shown
// last.
struct RaceClock {
    int32_t countdown = 0;
    int32_t shownSecond = 0;
};
RaceClock& GetRaceClock();

// Sets the story's race up on the path the command names, puts the wanted level aside and counts
// down 3, 2, 1 (one "race_321" each) to the start signal ("race_go"); a cinematic skip starts the
// race at once. A rewind stops the race.
class RaceStart : public ScriptCommandOf<RaceStartParams> {
public:
    explicit RaceStart(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void Rewind() override;

    static constexpr int32_t kCountdownMs = 3000;
    static constexpr int32_t kStartTextMs = 2000;
    static constexpr int32_t kObjectiveText = 12788;
    static constexpr int32_t kStartText = 12787;
};

// The vehicle's first occupant (a driver spawned into it when it has none) races along the path
// at the speed in km/h.
class RaceAddRival : public ScriptCommandOf<RaceAddRivalParams> {
public:
    explicit RaceAddRival(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Waits for the race's end and stops it: won gives the wanted level back (result 1), lost fails
// the mission (result 0); either way the objective goes.
class RaceWaitEnded : public ScriptCommandOf<RaceWaitEndedParams> {
public:
    explicit RaceWaitEnded(Script* owner) : ScriptCommandOf(owner) {}
    int32_t Update(int32_t elapsedMs) override;
    void Skip() override;
};

// --- the clock ---------------------------------------------------------------------------------

class TimeSet : public ScriptCommandOf<TimeSetParams> {
public:
    explicit TimeSet(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void FastForward() override { Start(); }
};

class TimeStop : public ScriptCommandOf<TimeStopParams> {
public:
    explicit TimeStop(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class TimeSleep : public ScriptCommandOf<TimeSleepParams> {
public:
    explicit TimeSleep(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// Waits until the clock reaches the time; with next day first until it has wrapped past
// midnight. A fast-forward sets the clock to the time.
class TimeWait : public ScriptCommandOf<TimeWaitParams> {
public:
    explicit TimeWait(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    int32_t Update(int32_t elapsedMs) override;
    void FastForward() override;

    bool passedMidnight = false;
    int32_t lastHour = 0;
};

// --- trains (only train engines, metatype 214) -------------------------------------------------

class TrainDisableAll : public ScriptCommandOf<TrainDisableAllParams> {
public:
    explicit TrainDisableAll(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

class TrainEnableAll : public ScriptCommandOf<TrainEnableAllParams> {
public:
    explicit TrainEnableAll(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class TrainSetSpeed : public ScriptCommandOf<TrainSetSpeedParams> {
public:
    explicit TrainSetSpeed(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// The train's front at the distance of its path's point; a point below 0 or past the last
// selects the last.
class TrainSetPosition : public ScriptCommandOf<TrainSetPositionParams> {
public:
    explicit TrainSetPosition(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// --- tutorials (only with the story's tutorial switch on and the in-game text layout up) -------

class TutorialShow : public ScriptCommandOf<TutorialShowParams> {
public:
    explicit TutorialShow(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// As TutorialShow, in the blocking tutorial state.
class TutorialPop : public ScriptCommandOf<TutorialPopParams> {
public:
    explicit TutorialPop(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

class TutorialHide : public ScriptCommandOf<TutorialHideParams> {
public:
    explicit TutorialHide(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// --- the portable radio (only props of metatype 266) -------------------------------------------

class GhettoBlasterLockTune : public ScriptCommandOf<GhettoBlasterLockTuneParams> {
public:
    explicit GhettoBlasterLockTune(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void Rewind() override;
};

class GhettoBlasterUnlockTune : public ScriptCommandOf<GhettoBlasterUnlockTuneParams> {
public:
    explicit GhettoBlasterUnlockTune(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
};

// --- script variables: an index outside the table writes nothing (logged once per command) -----

class VarInc : public ScriptCommandOf<VarIncParams> {
public:
    explicit VarInc(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;

private:
    bool reported_ = false;
};

class VarSet : public ScriptCommandOf<VarSetParams> {
public:
    explicit VarSet(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override;
    void FastForward() override { Start(); }

private:
    bool reported_ = false;
};

// Whether the index names one of the script manager's variables; logs "<command>:
// script variable <index> does not exist" the first time *reported is false.
bool CheckScriptVariable(int32_t index, const char* command, bool* reported);

void RegisterRaceTimeCommands(ScriptCommandCreator (&creators)[kScriptCommandIds]);
