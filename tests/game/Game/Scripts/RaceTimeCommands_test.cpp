// The race commands (the 3-2-1 countdown at 33 ms frames, the cinematic skip, the race's end won
// and lost), the clock commands (the wait past midnight, the wrap of the time set), the train and
// radio commands on their metatypes only, the tutorials and the script variables with their
// bounds.
#include "Game/Scripts/RaceTimeCommands.h"

#include "Core/StandInCalls.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/TextManager.h"
#include "Game/Scripts/Mission.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptCommands.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterState.h"
#include "Game/Varkon/CheckpointRace.h"
#include "Game/Varkon/DayTime.h"
#include "Game/Varkon/GameObject/GhettoBlaster.h"
#include "Game/Varkon/GameObject/Train.h"
#include "Game/Varkon/GameObject/TrainManager.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/Path.h"
#include "kzot/TrackingManager.h"

#include "../Varkon/PropKit.h"
#include "../Vehicles/VehicleKit.h"
#include "../../DeviceApplication.h"
#include "../../LogCapture.h"
#include "MissionTableBytes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using quarra::box3d;
using quarra::vector3d;

namespace {

// A placed object that stands somewhere and counts its resets.
class Body : public Transformation {
public:
    explicit Body(const char* label) : Transformation(true) { name = label; }
    void Reset() override { ++resets; }
    int resets = 0;
};

// The managers used here are singletons that outlive a test, so the fixture puts them back both
// before and after each one. A test that adds state to a manager this class does not reset, such
// as the clock, has to restore it itself.
class RaceTime : public propkit::GameProps {
protected:
    RaceTime() {
        TrainManager::GetInstance()->Forget();
        ScriptManager::GetInstance()->Clear();
        StoryManager::GetInstance()->Reset();
        character::ForgetAll();
        // The whole race object is replaced, so racers, state and counters left by another test
        // are gone, not merely stopped.
        race() = CheckpointRace();
        owner = ScriptManager::GetInstance()->AddScript("owner", kStoryScript);
        player = Add(new Body("player"), 0);
        SetPlayerObject(player);
        // The race commands look at the player's vehicle: a running race with none is lost, so a
        // car must be in place before the tests start.
        GetPlayerState().currentVehicle = Add(new Body("playerCar"), 0);
        // A single race record is enough: the tests select it as index 0. The file is written
        // under the test's data folder and loaded through "./", which the application maps to that
        // folder.
        const gametest::Bytes table = gametest::MissionTableBytes({{kMissionRace, 1, 1, 1}});
        EXPECT_TRUE(kztest::writeFile(app_.data() + "/Missions.gmap", std::string(table.begin(), table.end())));
        EXPECT_TRUE(mission()->LoadRecords("./Missions.gmap"));
        WantedLevelManager* wanted = WantedLevelManager::GetInstance();
        wanted->Unfreeze();
        wanted->heat = 0;
        // Taking the calls also empties the record, so calls made during this setup do not show up
        // in a test's expectations.
        TakeStandInCalls();
    }
    // This body runs before the members and the base are destroyed, so the objects, the commands
    // and the application still exist while the managers let go of them.
    ~RaceTime() override {
        race().Stop();
        race() = CheckpointRace();
        TrainManager::GetInstance()->Forget();
        ScriptManager::GetInstance()->Clear();
        StoryManager::GetInstance()->Reset();
        WantedLevelManager::GetInstance()->Unfreeze();
        WantedLevelManager::GetInstance()->Reset();
        NativeMenuMgr::GetInstance()->inGameTextLayout = false;
        SetCinematicOverlay(false);
        GetPlayerState() = PlayerState();
        character::ForgetAll();
        kzot::TrackingManager::Destroy();
    }
    // Returned by reference so that the fixture can assign a fresh race over the old one.
    static CheckpointRace& race() { return StoryManager::GetInstance()->GetRace(); }
    static Mission* mission() { return StoryManager::GetInstance()->GetMission(); }

    // Returns the pointer with its own type, so an object can be created, registered and kept in
    // one expression.
    template <class T>
    T* Add(T* o, int list) {
        manager->AddToList(o, list);
        return o;
    }
    // The points keep the order given and count from 0. Commands find the path by its name, so the
    // name must match the text set in the command.
    Path* MakePath(const char* name, const std::vector<vector3d>& points) {
        auto* p = Add(new Path(true), 2);
        p->name = name;
        for (const vector3d& v : points) p->AddPoint(v);
        return p;
    }
    // The command gets its id by hand and belongs to the shared owner script. commands_ owns it,
    // so the raw pointer stays good until the fixture is destroyed and a test must not delete it.
    template <class Command>
    Command* Make() {
        auto* command = new Command(owner);
        command->id = Command::kId;
        commands_.emplace_back(command);
        return command;
    }
    static void Text(ScriptText& field, const std::string& text) { field.Assign(text.data(), text.size()); }
    // The race's texts and sounds among the calls.
    static std::vector<std::string> RaceCalls() {
        // This takes the whole record and returns part of it: calls that match neither prefix are
        // dropped for good. A test that needs other calls has to take them itself before coming
        // here.
        std::vector<std::string> out;
        for (const std::string& c : TakeStandInCalls())
            if (c.rfind("CHudManager::SetText 7", 0) == 0 || c.rfind("sound play race_", 0) == 0) out.push_back(c);
        return out;
    }

    gametest::DeviceApplication app_;
    Script* owner = nullptr;
    Body* player = nullptr;
    // Declared last, hence destroyed first among the members: the commands go while app_ is still
    // alive.
    std::vector<std::unique_ptr<ScriptCommand>> commands_;
};

TEST_F(RaceTime, TheCountdownShowsThreeTwoOneOnceEachThenTheStart) {
    MakePath("course", {{0, 0, 0}, {1000, 0, 0}});
    Add(new Body(CheckpointRace::kCheckpointMarkerName), 2);
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    wanted->heat = 40;
    auto* start = Make<RaceStart>();
    Text(start->raceCheckpoint, "course");
    start->Start();
    EXPECT_EQ(race().state, CheckpointRace::kCountdown);
    // Start makes the player follow the same object that it leaves as the script's subject.
    EXPECT_EQ(character::getPath(player), owner->subject);
    // The heat is parked, not lost: 40 moves to savedHeat, the live value drops to 0 and freezing
    // holds it there. The next test shows a won race bringing it back.
    EXPECT_EQ(wanted->savedHeat, 40);
    EXPECT_EQ(wanted->heat, 0);
    EXPECT_TRUE(wanted->frozen);
    EXPECT_EQ(mission()->objectiveText, RaceStart::kObjectiveText);
    // Drops what Start itself called, so the list checked after the loop begins with the first
    // update.
    TakeStandInCalls();

    // Under the cinematic overlay the countdown stands still.
    SetCinematicOverlay(true);
    // A return of 0 means the command is not done. The countdown still has its full value
    // afterwards, so the frame's 33 ms were not counted.
    EXPECT_EQ(start->Update(33), 0);
    EXPECT_EQ(GetRaceClock().countdown, RaceStart::kCountdownMs);
    SetCinematicOverlay(false);

    int frames = 0;
    int32_t done = 0;
    // The cap turns a countdown that never finishes into a failed frame count instead of a hanging
    // test.
    while (!done && frames < 1000) {
        done = start->Update(33);
        ++frames;
    }
    // 90 frames to 30 ms, one more to 0, and the start.
    EXPECT_EQ(frames, 92);
    // No text manager in the test: the start text is empty.
    const std::string go;
    // The list is compared whole and in order, so a digit shown again on a later frame would add
    // an entry and fail. Each digit's text comes before its sound, while at the start the sound
    // comes before the text.
    EXPECT_EQ(RaceCalls(), (std::vector<std::string>{"CHudManager::SetText 7 3", "sound play race_321 0 1 0",
                                                     "CHudManager::SetText 7 2", "sound play race_321 0 1 0",
                                                     "CHudManager::SetText 7 1", "sound play race_321 0 1 0",
                                                     "sound play race_go 0 1 0", "CHudManager::SetText 7 " + go}));
    EXPECT_EQ(race().state, CheckpointRace::kRunning);
    // The same clock field now serves a second purpose: once the race runs it holds the time left
    // for the start text, which RaceWaitEnded counts down.
    EXPECT_EQ(GetRaceClock().countdown, RaceStart::kStartTextMs);

    // A cinematic skip starts the race at once; a new start shows its 3 again.
    start->Start();
    // One ordinary frame shows the 3 and leaves the command unfinished, so the skip on the next
    // frame cuts into a countdown with nearly all its time left. The 2 and the 1 are passed over,
    // but the start sound and text still come.
    EXPECT_EQ(start->Update(33), 0);
    ScriptManager::GetInstance()->SetSkippingCinematic(true);
    EXPECT_EQ(start->Update(33), 1);
    ScriptManager::GetInstance()->SetSkippingCinematic(false);
    EXPECT_EQ(RaceCalls(), (std::vector<std::string>{"CHudManager::SetText 7 3", "sound play race_321 0 1 0",
                                                     "sound play race_go 0 1 0", "CHudManager::SetText 7 " + go}));
    // Rewinding the start command also stops the race it has set going.
    start->Rewind();
    EXPECT_EQ(race().state, CheckpointRace::kStopped);
}

TEST_F(RaceTime, TheRaceEndsWonWithTheHeatBackOrLostWithTheMissionFailed) {
    Path* course = MakePath("course", {{0, 0, 0}, {1000, 0, 0}, {2000, 0, 0}});
    Add(new Body(CheckpointRace::kCheckpointMarkerName), 2);
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    // The result is what the final update returns. A lost race returns 0: the wait does not
    // complete, and the failed mission takes over instead.
    struct Case {
        const char* what;
        bool reachesTheEnd;
        int32_t result;
        int32_t missionState;
    };
    const Case cases[] = {
        {"won", true, 1, kMissionRunning},
        {"lost", false, 0, kMissionFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases share one mission, and a lost race leaves it failed, so index and state are
        // set anew to keep the cases independent of their order.
        mission()->currentIndex = 0;
        mission()->state = kMissionRunning;
        wanted->heat = 40;
        auto* start = Make<RaceStart>();
        Text(start->raceCheckpoint, "course");
        start->Start();
        // With the skip flag on, a single update starts the race, which spares the case the 92
        // frames of countdown.
        ScriptManager::GetInstance()->SetSkippingCinematic(true);
        start->Update(16);
        ScriptManager::GetInstance()->SetSkippingCinematic(false);
        auto* wait = Make<RaceWaitEnded>();
        // While a mission is being skipped the wait holds.
        StoryManager::GetInstance()->SetSkipFlag();
        EXPECT_EQ(wait->Update(16), 0);
        StoryManager::GetInstance()->skipping = false;
        // Running: the start text's time runs down.
        const int32_t countdown = GetRaceClock().countdown;
        // The value to compare with was read after the held update, so exactly one frame of 16 ms
        // lies between the two readings.
        EXPECT_EQ(wait->Update(16), 0);
        EXPECT_EQ(GetRaceClock().countdown, countdown - 16);
        // The course has points 0 to 2, so a next point of 3, equal to the count, means the last
        // one has been passed. The other case loses by leaving the player without a vehicle.
        if (c.reachesTheEnd) character::setNextPoint(player, course->GetPointCount());
        else GetPlayerState().currentVehicle = nullptr;
        EXPECT_EQ(wait->Update(16), c.result);
        EXPECT_EQ(race().state, CheckpointRace::kStopped);
        // Winning unfreezes the wanted level and gives back the parked 40. Losing leaves it frozen
        // at 0.
        EXPECT_EQ(wanted->frozen, !c.result);
        EXPECT_EQ(wanted->heat, c.result ? 40 : 0);
        EXPECT_EQ(mission()->state, c.missionState);
        EXPECT_EQ(mission()->objectiveText, -1);
        // Any object will do as a vehicle for the next case, which needs one that is not null. The
        // unfreeze is needed because a lost race leaves the wanted level frozen, and the next case
        // sets its heat before starting.
        GetPlayerState().currentVehicle = player;
        wanted->Unfreeze();
    }
}

TEST_F(RaceTime, ARivalNeedsAVehicleAndADriver) {
    // The name does resolve, but to a plain Body, which gets the command past the first check and
    // on to the missing driver.
    Add(new Body("van"), 0);
    struct Case {
        const char* vehicle;
        const char* line;
    };
    // A vehicle name naming nothing, and an object with no driver to spawn into it.
    const Case cases[] = {
        {"nowhere", "RaceAddRival: no vehicle \"nowhere\"; nothing happens"},
        {"van", "RaceAddRival: no driver for \"van\"; no rival"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vehicle);
        gametest::LogCapture log;
        auto* rival = Make<RaceAddRival>();
        Text(rival->vehicle, c.vehicle);
        Text(rival->path, "course");
        rival->speed = 90;
        rival->Start();
        // Exactly one line is expected, so a failure that is silent or reported twice would both
        // show up.
        EXPECT_EQ(log.count(c.line), 1u) << log.text();
        EXPECT_EQ(race().racerCount, 0);
    }
}

// The vehicle's first occupant races the path recklessly at the speed, its vehicle marked; a
// counter left from an earlier race starts again at 0.
TEST_F(RaceTime, ARivalIsTheVehiclesFirstOccupantAndItsCounterStartsAgain) {
    Path* course = MakePath("course", {{0, 0, 0}, {1000, 0, 0}});
    auto* van = Add(new TestVehicle(true), 0);
    van->name = "van";
    van->SetSeatCount(3);
    auto* driver = Add(new Character(true), 0);
    driver->name = "rival";
    // Seat 0 is empty: the first seat with someone in it gives the rival.
    van->GetSeat(1)->occupant = driver;
    // Any value other than 0 shows the reset.
    character::State(driver).rivalCounter = 7;
    auto* rival = Make<RaceAddRival>();
    Text(rival->vehicle, "van");
    Text(rival->path, "course");
    rival->speed = 90;
    rival->Start();
    ASSERT_EQ(race().racerCount, 1);
    EXPECT_EQ(race().racers[0], driver);
    EXPECT_EQ(character::State(driver).rivalCounter, 0);
    EXPECT_EQ(character::getPath(driver), course);
    // No RaceStart runs in this test: adding a rival is enough to set the race running.
    EXPECT_EQ(race().state, CheckpointRace::kRunning);
    race().Stop();
    // Emptied by hand so that the van no longer points to the driver when the objects are torn
    // down.
    van->GetSeat(1)->occupant = nullptr;
}

TEST_F(RaceTime, TheClockWaitsAndWraps) {
    DayTime* clock = DayTime::GetInstance();
    struct SetCase {
        int32_t hour, minute, h, m;
    };
    // Hour and minute wrap separately, with no carry between them: 25:61 becomes 01:01 and not
    // 02:01, and 48:120 becomes 00:00 and not 02:00. Negative values wrap from the top, so −1:−1
    // is 23:59.
    for (const SetCase& c : {SetCase{7, 30, 7, 30}, SetCase{25, 61, 1, 1}, SetCase{-1, -1, 23, 59}, SetCase{48, 120, 0, 0}}) {
        auto* set = Make<TimeSet>();
        set->hour = c.hour;
        set->minute = c.minute;
        set->Start();
        EXPECT_EQ(clock->GetHour(), c.h);
        EXPECT_EQ(clock->GetMinute(), c.m);
    }
    struct WaitCase {
        const char* what;
        bool nextDay;
        // The clock at the start, then at each update.
        std::vector<std::pair<int32_t, int32_t>> times;
        // The update that ends the wait (0: none).
        int doneAt;
    };
    // The target is 10:15 throughout. In the fourth case 21:00 and 23:30 are past it but do not
    // count before midnight; 00:10 brings the new day, 09:00 is too early and 10:20 ends the wait
    // at update 5. In the last case the drop from 22:00 to 11:00 itself shows that midnight has
    // passed, and 11:00 is already late enough, so one update settles both.
    const WaitCase cases[] = {
        {"a time already past is done at once", false, {{20, 0}, {20, 0}}, 1},
        {"the exact minute", false, {{8, 0}, {9, 59}, {10, 15}}, 2},
        {"before the time", false, {{6, 0}, {7, 0}, {9, 0}, {10, 14}}, 0},
        {"next day waits for midnight first", true, {{20, 0}, {21, 0}, {23, 30}, {0, 10}, {9, 0}, {10, 20}}, 5},
        {"next day with the time past after midnight", true, {{20, 0}, {22, 0}, {11, 0}}, 2},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto* wait = Make<TimeWait>();
        wait->hour = 10;
        wait->minute = 15;
        wait->nextDay = c.nextDay;
        // The starting time has to be on the clock before Start, so that the wait begins from it
        // and not from the time the previous case left behind.
        clock->SetTime(c.times[0].first, c.times[0].second);
        wait->Start();
        int doneAt = 0;
        // Entry 0 is the starting time, so the index of an entry is also the number of its update.
        // The loop ends at the first update that reports done.
        for (size_t i = 1; i < c.times.size() && !doneAt; ++i) {
            clock->SetTime(c.times[i].first, c.times[i].second);
            if (wait->Update(16)) doneAt = int(i);
        }
        EXPECT_EQ(doneAt, c.doneAt);
    }
    auto* wait = Make<TimeWait>();
    wait->hour = 6;
    wait->minute = 45;
    // Fast-forwarding does not wait: it moves the clock straight to the target.
    wait->FastForward();
    EXPECT_EQ(clock->GetHour(), 6);
    EXPECT_EQ(clock->GetMinute(), 45);
    // A sleep by night wakes in the day at the same share of it, ten past the hour: phases of
    // dawn 03:00, day 06:00, dusk 15:00, night 18:00 to 03:00; 20:10 is 4 hours before
    // midnight, 4/9 of the night, so 3 + (int)(15 × 4/9) = 09:10.
    const DayPhaseTable saved = g_dayPhases;
    // Each phase is a start and a length in milliseconds: dawn 3 h from 03:00, day 9 h from 06:00,
    // dusk 3 h from 15:00, night 9 h from 18:00. The lengths add up to 24 h, with the night
    // running over midnight.
    g_dayPhases = {3 * 3600000, 3 * 3600000, 6 * 3600000, 9 * 3600000, 15 * 3600000, 3 * 3600000, 18 * 3600000, 9 * 3600000};
    clock->SetTime(20, 10);
    Make<TimeSleep>()->Start();
    EXPECT_EQ(clock->GetHour(), 9);
    EXPECT_EQ(clock->GetMinute(), 10);
    g_dayPhases = saved;
    auto* stop = Make<TimeStop>();
    stop->stopped = 1;
    stop->Start();
    EXPECT_TRUE(clock->clockStopped);
    // One command works both ways, by its flag. Ending on 0 also leaves the shared clock running
    // for later tests, as the fixture does not reset it.
    stop->stopped = 0;
    stop->Start();
    EXPECT_FALSE(clock->clockStopped);
}

TEST_F(RaceTime, TrainAndRadioCommandsActOnTheirMetatypesOnly) {
    Path* path = MakePath("rails", {{0, 0, 0}, {5000, 0, 0}, {10000, 0, 0}, {15000, 0, 0}});
    EngineCar* engine = new EngineCar(true);
    engine->name = "engine";
    engine->sceneNode = propkit::Model(box3d(vector3d(-150, -600, 0), vector3d(150, 600, 300)));
    engine->flags |= LevelObject::kFlagActive;
    manager->AddToList(engine, 2);
    engine->Init();
    engine->SetPath(path);
    engine->metaTypeIndex = TrainCar::kEngineMetaType;
    // Built just like the engine, with the same model and path, so that the metatype is what
    // decides whether a command acts on it.
    EngineCar* other = new EngineCar(true);
    other->name = "tram";
    other->sceneNode = propkit::Model(box3d(vector3d(-150, -600, 0), vector3d(150, 600, 300)));
    other->flags |= LevelObject::kFlagActive;
    manager->AddToList(other, 2);
    other->Init();
    other->SetPath(path);
    other->metaTypeIndex = 77;

    struct Case {
        const char* train;
        int32_t point;
        float distance;
    };
    // Points lie 5000 apart, so point 2 is at 10000. Both −1 and a number past the end give the
    // last point, at 15000. A distance of −1 in this table is a marker: expect the train's own
    // length.
    const Case cases[] = {
        {"engine", 2, 10000.0f},
        {"engine", -1, 15000.0f},
        {"engine", 9, 15000.0f},    // past the last point: the last
        {"engine", 0, -1.0f},       // clamped up to the train's length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        auto* position = Make<TrainSetPosition>();
        position->pathPoint = c.point;
        Text(position->train, c.train);
        position->Start();
        // The engine's centre stands half its length behind the front.
        const float front = engine->pathDistance + engine->carLength / 2.0f;
        EXPECT_FLOAT_EQ(front, c.distance >= 0 ? c.distance : engine->GetTrainLength());
    }
    // Read beforehand because the tram's place comes from its setup. The comparison below is
    // exact, since a refused command must not write at all.
    const float otherAt = other->pathDistance;
    auto* position = Make<TrainSetPosition>();
    position->pathPoint = 2;
    Text(position->train, "tram");
    position->Start();
    EXPECT_EQ(other->pathDistance, otherAt) << "not metatype 214";

    auto* speed = Make<TrainSetSpeed>();
    speed->speed = 35;
    Text(speed->train, "engine");
    speed->Start();
    EXPECT_FLOAT_EQ(engine->topSpeed, 35.0f);
    Text(speed->train, "tram");
    speed->Start();
    // 20 is the speed the tram already had, so the 35 still held by the command did not reach it.
    EXPECT_FLOAT_EQ(other->topSpeed, 20.0f);
    {
        gametest::LogCapture log;
        Text(speed->train, "ghost");
        speed->Start();
        EXPECT_EQ(log.count("TrainSetSpeed: no train \"ghost\""), 1u);
    }

    // Disabling takes every running train away (engine and cars).
    TrainManager* trains = TrainManager::GetInstance();
    trains->RegisterTrain(engine);
    ASSERT_EQ(trains->trains.size(), 1u);
    // The engine pointer is not used again after this, as the command takes the registered trains
    // away.
    Make<TrainDisableAll>()->Start();
    EXPECT_TRUE(trains->trains.empty());
    // −1 stands for no current train.
    EXPECT_EQ(trains->current, -1);

    // The radio: only metatype 266 locks.
    GhettoBlaster* blaster = GameProps::Make<GhettoBlaster>(box3d(vector3d(-10, -10, 0), vector3d(10, 10, 20)), {0, 0, 0});
    blaster->name = "boombox";
    blaster->metaTypeIndex = GhettoBlaster::kLockableMetaType;
    GhettoBlaster* plain = GameProps::Make<GhettoBlaster>(box3d(vector3d(-10, -10, 0), vector3d(10, 10, 20)), {0, 0, 0});
    plain->name = "plainbox";
    plain->metaTypeIndex = 12;
    for (GhettoBlaster* b : {blaster, plain}) {
        SCOPED_TRACE(b->name);
        auto* lock = Make<GhettoBlasterLockTune>();
        Text(lock->tune, "tune_7");
        Text(lock->radio, b->name);
        lock->Start();
        const bool lockable = b == blaster;
        EXPECT_EQ(b->tuneLocked, lockable);
        EXPECT_EQ(b->lockedTune, lockable ? "tune_7" : "");
        // Rewind undoes the lock. Starting again afterwards gives the unlock command below
        // something to release on the lockable radio.
        lock->Rewind();
        EXPECT_FALSE(b->tuneLocked);
        lock->Start();
        auto* unlock = Make<GhettoBlasterUnlockTune>();
        Text(unlock->radio, b->name);
        unlock->Start();
        EXPECT_FALSE(b->tuneLocked);
    }
    gametest::LogCapture log;
    auto* unlock = Make<GhettoBlasterUnlockTune>();
    Text(unlock->radio, "nobox");
    unlock->Start();
    EXPECT_EQ(log.count("GhettoBlasterUnlockTune: no radio \"nobox\""), 1u);
}

TEST_F(RaceTime, TutorialsNeedTheStorySwitchAndTheLayout) {
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    struct Case {
        const char* what;
        bool layout;
        // The switch governs showing and popping a tutorial, but not hiding one.
        uint32_t switchOn;
        int32_t first, second;
        bool pop;
        std::vector<std::string> calls;
    };
    // The last number of the menu call tells a pop (1) from a plain show (0). A text of −1 is an
    // absent one: the sound plays if at least one of the two is present, while the menu is called
    // even when both are absent.
    const Case cases[] = {
        {"shown", true, 1, 100, 200, false, {"menu tutorial 100 200 0", "sound play tutorial_appear 0 1 0"}},
        {"popped", true, 1, 100, 200, true, {"menu tutorial 100 200 1", "sound play tutorial_appear 0 1 0"}},
        {"one text", true, 1, -1, 200, false, {"menu tutorial -1 200 0", "sound play tutorial_appear 0 1 0"}},
        {"both texts -1: no sound", true, 1, -1, -1, false, {"menu tutorial -1 -1 0"}},
        {"the switch off", true, 0, 100, 200, false, {}},
        {"no layout", false, 1, 100, 200, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        menus->inGameTextLayout = c.layout;
        StoryManager::GetInstance()->tutorialsEnabled = c.switchOn;
        TakeStandInCalls();
        if (c.pop) {
            auto* pop = Make<TutorialPop>();
            pop->firstText = c.first;
            pop->secondText = c.second;
            pop->Start();
        } else {
            auto* show = Make<TutorialShow>();
            show->firstText = c.first;
            show->secondText = c.second;
            show->Start();
        }
        EXPECT_EQ(TakeStandInCalls(), c.calls);
        Make<TutorialHide>()->Start();
        // Hiding depends on the layout alone, so the case with the switch off still closes the
        // tutorials.
        EXPECT_EQ(TakeStandInCalls(), c.layout ? std::vector<std::string>{"menu close tutorials"} : std::vector<std::string>{});
    }
    // Leaves the switch on whatever case comes last in the table.
    StoryManager::GetInstance()->tutorialsEnabled = 1;
}

TEST_F(RaceTime, VariablesAreWrittenWithinTheTableOnly) {
    ScriptManager* m = ScriptManager::GetInstance();
    for (int32_t& v : m->vars) v = 0;
    auto* set = Make<VarSet>();
    // 91 is the last index of the table; 92, tried below, is already outside.
    set->index = 91;
    set->value = 7;
    set->Start();
    EXPECT_EQ(m->vars[91], 7);
    set->value = 9;
    set->FastForward();
    EXPECT_EQ(m->vars[91], 9) << "a fast-forward sets it too";
    auto* inc = Make<VarInc>();
    inc->index = 0;
    inc->delta = -3;
    inc->Start();
    inc->Start();
    // Start applies the delta each time it runs: twice −3 gives −6.
    EXPECT_EQ(m->vars[0], -6);
    // Adding 1 to the largest value must give the smallest. Signed overflow is undefined in C++,
    // so the addition cannot be a plain int32_t sum if this is to hold.
    m->vars[1] = INT32_MAX;
    inc->index = 1;
    inc->delta = 1;
    inc->Start();
    EXPECT_EQ(m->vars[1], INT32_MIN) << "a 32-bit counter wraps";

    // Outside the table: nothing written, one line per command however often it runs.
    std::vector<int32_t> snapshot(std::begin(m->vars), std::end(m->vars));
    // The nearest index on either side of the table, then the two extremes, where careless index
    // arithmetic would overflow.
    for (int32_t index : {-1, 92, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        gametest::LogCapture log;
        auto* badSet = Make<VarSet>();
        badSet->index = index;
        badSet->value = 5;
        badSet->Start();
        badSet->FastForward();
        auto* badInc = Make<VarInc>();
        badInc->index = index;
        badInc->delta = 5;
        badInc->Start();
        badInc->Start();
        auto* badWait = Make<VarWait>();
        badWait->index = index;
        // A target of 0 with or-more would be met at once by a variable that reads 0, so the
        // result 0 shows that a missing variable is not treated as zero.
        badWait->value = 0;
        badWait->orMore = 1;
        EXPECT_EQ(badWait->Update(16), 0) << "never holds";
        EXPECT_EQ(badWait->Update(16), 0);
        EXPECT_EQ(std::vector<int32_t>(std::begin(m->vars), std::end(m->vars)), snapshot);
        const std::string tail = "script variable " + std::to_string(index) + " does not exist";
        // Each command ran twice but logs once. New commands are made for each index, so the line
        // is expected afresh every round.
        EXPECT_EQ(log.count("VarSet: " + tail), 1u);
        EXPECT_EQ(log.count("VarInc: " + tail), 1u);
        EXPECT_EQ(log.count("VarWait: " + tail), 1u);
    }

    struct WaitCase {
        const char* what;
        uint8_t orMore;
        int32_t variable;
        bool release;
        int32_t done;
    };
    // The target is 4. Without or-more only equality ends the wait, so 5 keeps waiting; with it, 5
    // passes and 3 does not. The release ends the wait even at 3.
    const WaitCase waits[] = {
        {"equal", 0, 4, false, 1},
        {"below", 0, 3, false, 0},
        {"above without or-more waits", 0, 5, false, 0},
        {"above with or-more", 1, 5, false, 1},
        {"below with or-more", 1, 3, false, 0},
        {"released", 0, 3, true, 1},
    };
    for (const WaitCase& c : waits) {
        SCOPED_TRACE(c.what);
        auto* wait = Make<VarWait>();
        wait->orMore = c.orMore;
        wait->index = 10;
        wait->value = 4;
        m->vars[10] = c.variable;
        m->SetReleaseVarWaits(c.release);
        EXPECT_EQ(wait->Update(16), c.done);
        EXPECT_EQ(wait->GetIndex(), 10);
        // The release flag sits on the shared manager, so it is cleared before the next case.
        m->SetReleaseVarWaits(false);
        // Writes the target into the variable whatever it held: 3 is raised to 4, and 5 is lowered
        // to it.
        wait->SetToTarget();
        EXPECT_EQ(m->vars[10], 4);
    }
    // A released wait passes even on a variable outside the table.
    auto* outside = Make<VarWait>();
    outside->index = 500;
    m->SetReleaseVarWaits(true);
    // The release takes precedence over the bounds check, which would otherwise hold this wait
    // forever.
    EXPECT_EQ(outside->Update(16), 1);
    m->SetReleaseVarWaits(false);
}

} // namespace
