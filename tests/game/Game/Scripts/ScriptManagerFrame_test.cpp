// The script manager's frame over compiled scripts: the menu pause, the mission-vehicle and
// wanted-level holds, the mission's end with its fail script, the busted end, the achievement
// pop-ups, the counter text, the streaming wait, the restart of the story, the player's camera,
// the switched character's failure, the mission-offer pass and the queries over waiting scripts.
// The scripts are compiled by the script compiler in the test; the waits are test commands that
// hold their script as the game's waits will.
#include "Game/Scripts/ScriptManager.h"

#include "Core/StandInCalls.h"
#include "Game/AI/WantedLevelManager.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/Minimap.h"
#include "Game/Menus/FlashMenuBridge.h"
#include "Game/Menus/InGameTextLayout.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/Scripts/Mission.h"
#include "Game/Scripts/ObjectiveMarks.h"
#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptKeyEvent.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerMissionEnd.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "StateMachine/StateMachine.h"

#include "ScriptCompiler.h"
#include "../../DeviceApplication.h"
#include "../../LogCapture.h"
#include "../HUD/HudKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// --- test commands -------------------------------------------------------------------------------

// StoryWait: finishes once its duration has passed; duration 0 holds for ever. Counts its updates,
// pauses and resumes.
class TestWait : public ScriptCommandOf<StoryWaitParams> {
public:
    // The record's id is not set here. The commands under test come from compiled scripts, through
    // the creators table that the fixture fills.
    explicit TestWait(Script* owner) : ScriptCommandOf(owner) {}
    // The elapsed time is added before the test, so a wait of 32 ms fed 16 ms frames returns 0 at
    // 16 and 1 at 32. With duration 0 the first half of the condition fails and the script stays
    // on this command for good.
    int32_t Update(int32_t elapsedMs) override {
        ++updates;
        waited += elapsedMs;
        return duration > 0 && waited >= duration ? 1 : 0;
    }
    // Only the waited time goes back to zero. The counters run on over a rewind, so a test can
    // tell a second run of the same command from a first one.
    void Rewind() override { waited = 0; }
    void Pause() override { ++pauses; }
    void Resume() override { ++resumes; }
    int32_t updates = 0, pauses = 0, resumes = 0, waited = 0;
};

// The waits the queries and the offer pass look at: never done.
template <class Params>
class Hold : public ScriptCommandOf<Params> {
public:
    explicit Hold(Script* owner) : ScriptCommandOf<Params>(owner) {}
    // Returning 0 keeps the script on this command, which is what the queries need: they look for
    // scripts standing at a wait of a given record type. The record's fields still come from the
    // compiled script.
    int32_t Update(int32_t) override { return 0; }
};

// VarWait: done once the variable holds the value.
class TestVarWait : public ScriptCommandOf<VarWaitParams> {
public:
    explicit TestVarWait(Script* owner) : ScriptCommandOf(owner) {}
    // The variable is read again at each update, so a write to it from outside the script releases
    // the wait. The offer pass does this in its test: Wait2 waits for variable 10 to be 4.
    int32_t Update(int32_t) override { return ScriptManager::GetInstance()->GetVariable(index) == value ? 1 : 0; }
};

// One instance of this template per command class gives a plain function whose address fits the
// manager's creators table.
template <class Command>
ScriptCommand* Create(Script* owner) {
    return new Command(owner);
}

// The script's wait (each of these scripts has one).
const TestWait* WaitOf(const Script* s) {
    // Goes by the object's class, not by its id or position: the wait is command 0 in A, 1 in
    // Quick and 3 in Story1. The callers use the result without a test, so they may only pass
    // scripts that hold a TestWait.
    for (int32_t i = 0; i < s->count; ++i)
        if (const auto* wait = dynamic_cast<const TestWait*>(s->GetCommandAt(i))) return wait;
    return nullptr;
}

// VarSet and VarInc act when they start.
class TestVarSet : public ScriptCommandOf<VarSetParams> {
public:
    explicit TestVarSet(Script* owner) : ScriptCommandOf(owner) {}
    // The write happens at the start and not at load, so a variable that is still 0 shows that the
    // command has not begun.
    void Start() override { ScriptManager::GetInstance()->SetVariable(index, value); }
};

// Unlike a set, an increment adds up when it runs again, so the variable's value counts the runs.
// The restart test relies on that to see which side of the rewind stop was repeated.
class TestVarInc : public ScriptCommandOf<VarIncParams> {
public:
    explicit TestVarInc(Script* owner) : ScriptCommandOf(owner) {}
    void Start() override {
        ScriptManager* m = ScriptManager::GetInstance();
        m->SetVariable(index, m->GetVariable(index) + delta);
    }
};

// The order of the scripts matters to the tests: collected lists are expected in this order, and a
// chapter 5 offer stands both before Wait2 (Level5) and after it (Level5Late). Story1 has one
// increment on each side of its rewind stop. Waits of duration 0 keep a script in place, and Fail
// is the one timed wait, lasting two frames of 16 ms.
const char* const kStory = R"(
category story
script Quick
  VarSet index=3 value=7
  StoryWait duration=0
end
script A
  StoryWait duration=0
end
script B
  StoryWait duration=0
end
script C
  StoryWait duration=0
end
script Story1
  VarInc index=4 delta=1
  ScriptRewindStop
  VarInc index=5 delta=1
  StoryWait duration=0
end
script Fail
  StoryWait duration=32
end
script Offer6
  StoryWaitCheckpoint checkpoint="cp"
  MissionStart missionIndex=$Chapter6
end
script Level5
  StoryWaitLevel level=2
  MissionStart missionIndex=$Chapter5
end
script Wait2
  VarWait index=10 value=4
  MissionStart missionIndex=$Chapter2
end
script Wait2b
  VarWait index=11 value=9
  MissionStoreID missionId=$Chapter2
end
script Running7
  StoryWait duration=0
  MissionStart missionIndex=$Chapter7
end
script Vehicle
  StoryWaitCheckpointVehicle checkpoint="cp"
end
script Steal
  StoryWaitStolen vehicle="car"
end
script Locked
  ScriptLock script=@A
  MissionStart missionIndex=$Chapter7b
end
script PlayerSwitchDead
  StoryWait duration=0
end
script PlayerSwitchBusted
  StoryWait duration=0
end
script PlayerSwitchMissionFailed
  StoryWait duration=0
end
script SKIP_onFootScript
  StoryWait duration=0
end
script Level5Late
  StoryWaitLevel level=2
  MissionStart missionIndex=$Chapter5
end
chapterstart @Story1
mission Chapter6 chapter=6 number=1
mission Chapter5 chapter=5 number=1
mission Chapter2 chapter=2 number=1
mission Chapter7 chapter=7 number=1
mission Chapter7b chapter=7 number=2
mission Survival chapter=7 number=10
)";

// The managers are singletons that outlive a test, so the fixture puts them into a known state
// before and after each one. A test gets the scripts of kStory loaded but not started, a player
// named Hero and an empty list of recorded calls.
class ScriptFrame : public ::testing::Test {
protected:
    ScriptFrame() {
        // The table belongs to the shared manager. It is copied whole before the first entry is
        // replaced, so that the destructor can give the next test the real creators back.
        std::memcpy(saved_, m()->creators, sizeof saved_);
        // The creators are replaced before Load, so that the loaded scripts are built from the
        // test commands. Replacing them later would leave commands that already exist as they are.
        m()->creators[StoryWaitParams::kId] = &Create<TestWait>;
        m()->creators[VarWaitParams::kId] = &Create<TestVarWait>;
        m()->creators[VarSetParams::kId] = &Create<TestVarSet>;
        m()->creators[VarIncParams::kId] = &Create<TestVarInc>;
        m()->creators[StoryWaitCheckpointParams::kId] = &Create<Hold<StoryWaitCheckpointParams>>;
        m()->creators[StoryWaitCheckpointVehicleParams::kId] = &Create<Hold<StoryWaitCheckpointVehicleParams>>;
        m()->creators[StoryWaitLevelParams::kId] = &Create<Hold<StoryWaitLevelParams>>;
        m()->creators[StoryWaitStolenParams::kId] = &Create<Hold<StoryWaitStolenParams>>;
        m()->creators[ScriptLockParams::kId] = &Create<Hold<ScriptLockParams>>;
        // Clears what an earlier test in the same process may have left, before the scripts of
        // this one are loaded.
        Reset();
        player_.name = "Hero";
        SetPlayerObject(&player_);
        Load(kStory);
    }
    ~ScriptFrame() override {
        Reset();
        // player_ is a member of the fixture and goes right after this body, so the global pointer
        // to it is dropped first.
        SetPlayerObject(nullptr);
        std::memcpy(m()->creators, saved_, sizeof saved_);
    }

    // Also called in the middle of tests to begin a case afresh. It drops the loaded scripts too,
    // so a test that needs scripts afterwards has to call Load again.
    static void Reset() {
        m()->Clear();
        StoryManager::GetInstance()->Reset();
        StateMachine::GetInstance()->Clear();
        Player::GetInstance()->Reset();
        GetPlayerMissionState() = PlayerMissionState();
        GetPlayerState() = PlayerState();
        Achievements::GetInstance()->ClearPendingNotifications();
        NativeMenuMgr::GetInstance()->inGameTextLayout = false;
        NativeMenuMgr::GetInstance()->mapPoints.clear();
        FlashMenuBridge::GetInstance()->inGameMenuOpen = false;
        WantedLevelManager::GetInstance()->level = 0;
        WantedLevelManager::GetInstance()->hold = false;
        // No streaming work done is what the frame takes as ready, so a streaming wait does not
        // hold unless a test sets this to true.
        CStreamTextureManager::GetInstance()->SetDidWork(false);
        CameraManager::GetInstance()->Reset();
        SetWeaponTutorialShown(false);
        SetMainMenuOpen(false);
        SetDataSaveEnabled(false);
        ResetStreamingTransition();
        // Comes last: taking the calls empties the record, so whatever the resets above caused is
        // not counted as the test's own.
        TakeStandInCalls();
    }
    static ScriptManager* m() { return ScriptManager::GetInstance(); }
    static Mission* mission() { return StoryManager::GetInstance()->GetMission(); }

    // Compiles the source, writes the files into the test's data directory and has the game's own
    // loaders read them back. A fatal assertion leaves only this function: in the constructor it
    // keeps gtest from running the test body, but after a call from a test body that body goes on.
    void Load(const std::string& source) {
        scriptc::CompiledFiles files;
        std::string error;
        ASSERT_TRUE(scriptc::Compile(source, "frame.txt", files, &error)) << error;
        ASSERT_TRUE(scriptc::WriteFiles(files, app_.data(), &error)) << error;
        m()->LoadScriptNames();
        m()->LoadAllScripts();
        m()->LoadChapterStartupScripts();
        mission()->LoadRecords("./Missions.gmap");
    }
    // A name that is not in the loaded source is reported by name but null is still returned, so
    // callers must stick to names they have loaded.
    Script* S(const char* name) {
        Script* s = m()->GetScriptByName(name, kStoryScript);
        EXPECT_NE(s, nullptr) << name;
        return s;
    }
    int32_t Index(const char* name) { return m()->GetScriptIndex(S(name)); }
    // Starting only marks the script as running. Its first command starts in the next manager
    // update, and current stays -1 until then.
    Script* Start(const char* name) {
        Script* s = S(name);
        s->Start();
        return s;
    }
    // Compares whole strings, so the arguments in an expected call must match exactly as well as
    // its name.
    static bool Has(const std::vector<std::string>& calls, const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // The running mission shows objective 12300.
    static void RunMission() {
        // The fields are written directly, so no mission script has to run. Text 12300 is the
        // mission's own objective, which the holds replace while they last and must put back
        // afterwards.
        mission()->currentIndex = 0;
        mission()->state = kMissionRunning;
        mission()->objectiveText = 12300;
    }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
    ScriptCommandCreator saved_[kScriptCommandIds];
    LevelObject player_{false};
};

// The script is started before the pause and not yet updated. Variable 3 can therefore only become
// 7 if an update gets through to the scripts.
TEST_F(ScriptFrame, PausedNothingAdvancesAndNothingIsDrawn) {
    Script* quick = Start("Quick");
    Achievements::GetInstance()->pending.push_back(4);
    // Gives DrawOverlays a half-visible fade to draw, so that its result of 0 comes from the pause
    // and not from having nothing to show.
    m()->fadeAlpha = 128;
    m()->Pause();
    for (int frame = 0; frame < 3; ++frame) m()->Update(16);
    EXPECT_EQ(quick->current, -1) << "the command that would finish at once has not even started";
    EXPECT_EQ(m()->GetVariable(3), 0);
    EXPECT_TRUE(Achievements::GetInstance()->HasPendingNotification()) << "no pop-up while paused";
    // Drops what the three updates recorded, so that the next check is about drawing alone.
    TakeStandInCalls();
    EXPECT_EQ(m()->DrawOverlays(), 0);
    EXPECT_TRUE(TakeStandInCalls().empty()) << "not even the mission draws";

    m()->Resume();
    // One frame carries the script through two commands: VarSet starts and finishes, and the wait
    // behind it starts and gets its first update.
    m()->Update(16);
    EXPECT_EQ(m()->GetVariable(3), 7);
    EXPECT_EQ(quick->current, 1);
    EXPECT_EQ(WaitOf(quick)->updates, 1) << "the next command has its first update with the same time";
}

TEST_F(ScriptFrame, LeavingTheMissionVehicleHoldsExactlyTheRunningStory) {
    MetaType boat;
    // For kind 6 the text that asks the player back is 12521, the objective expected in the rows
    // where the vehicle is left.
    boat.kind = 6;
    LevelObject car(false);
    car.name = "car";
    car.metaType = &boat;
    Script* a = Start("A");
    Script* b = Start("B");
    Script* c = Start("C");
    // Gives each wait one update before the table begins, so the 2 in the first row is this one
    // plus the row's own.
    m()->Update(16);
    // Pausing C by hand before the hold begins lets the test check that the release wakes just the
    // scripts the hold itself paused.
    c->Pause();    // held by something else
    RunMission();
    m()->SetMissionVehicle(&car);
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    PlayerMissionState& p = GetPlayerMissionState();

    struct Frame {
        const char* what;
        LevelObject* vehicle;
        int32_t property139;
        bool left;
        int32_t objective;
        int32_t state;    // of A and B
        int32_t updates;  // of A's wait after the frame
    };
    // The rows are successive frames of one run, not separate cases. The hold is decided before
    // the scripts are updated: leaving keeps A's count at 2 in that very frame, and returning
    // raises it to 3 at once. Sitting in the car with property 139 set still counts as left.
    const Frame frames[] = {
        {"seated", &car, 0, false, 12300, kScriptRunning, 2},
        {"out: held in that frame", nullptr, 0, true, 12521, kScriptPaused, 2},
        {"still out", nullptr, 0, true, 12521, kScriptPaused, 2},
        {"in but not settled (property 139)", &car, 1, true, 12521, kScriptPaused, 2},
        {"back in: released in that frame", &car, 0, false, 12300, kScriptRunning, 3},
        {"seated", &car, 0, false, 12300, kScriptRunning, 4},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.what);
        GetPlayerState().currentVehicle = f.vehicle;
        p.property139 = f.property139;
        m()->Update(16);
        EXPECT_EQ(m()->IsMissionVehicleLeft(), f.left);
        EXPECT_EQ(mission()->objectiveText, f.objective);
        EXPECT_EQ(a->state, f.state);
        EXPECT_EQ(b->state, f.state);
        EXPECT_EQ(c->state, kScriptPaused) << "paused for another reason";
        EXPECT_EQ(WaitOf(a)->updates, f.updates);
        EXPECT_EQ(menus->HasMapPoint(&car), f.left) << "marked while left";
    }
    // Three frames in a row were spent out of the vehicle, yet there is one pause and one resume.
    // The hold acts when it begins and when it ends, not in each frame between.
    EXPECT_EQ(WaitOf(a)->pauses, 1);
    EXPECT_EQ(WaitOf(a)->resumes, 1);
    EXPECT_EQ(WaitOf(c)->resumes, 0);

    // The vehicle goes while left: the hold ends with it.
    GetPlayerState().currentVehicle = nullptr;
    {
        // The inner scope makes the vehicle's destructor run at the closing brace. The checks
        // after it make no further update, so the destruction itself must clear the pointer and
        // release the scripts.
        LevelObject gone(false);
        m()->SetMissionVehicle(&gone);
        m()->Update(16);
        ASSERT_EQ(a->state, kScriptPaused);
    }
    EXPECT_EQ(m()->GetMissionVehicle(), nullptr);
    EXPECT_EQ(a->state, kScriptRunning);
    EXPECT_EQ(c->state, kScriptPaused);
}

TEST_F(ScriptFrame, ReturnToVehicleTextByKindAndIndex) {
    struct Case {
        int32_t kind, index, text;
    };
    // The pairs fix the order of the tests. Kind 6 gives 12521 even with index 5, so it comes
    // first. Then kind 5 or index 5 gives 12523, also for kind 7. Kind 7 with another index gives
    // 12522, and what is left gets 12520.
    const Case cases[] = {{6, 5, 12521}, {6, 0, 12521}, {5, 0, 12523}, {43, 5, 12523},
                          {7, 5, 12523}, {7, 0, 12522}, {43, 0, 12520}, {0, -1, 12520}};
    for (const Case& c : cases) {
        MetaType type;
        type.kind = c.kind;
        LevelObject v(false);
        v.metaType = &type;
        v.metaTypeIndex = c.index;
        EXPECT_EQ(ScriptManager::GetReturnToVehicleText(&v), c.text) << c.kind << " " << c.index;
    }
    // Null is allowed and gets the general text, the same as a vehicle of no special kind.
    EXPECT_EQ(ScriptManager::GetReturnToVehicleText(nullptr), 12520);
}

TEST_F(ScriptFrame, WantedLevelLockFrameByFrame) {
    Script* a = Start("A");
    RunMission();
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    // Asks for level 2 held for 40 ms. The countdown column below follows that time in steps of
    // one 16 ms frame.
    m()->LockWantedLevel(2, 40, true);
    struct Frame {
        int32_t level;
        int32_t objective;
        int32_t state;
        bool hold;
        int32_t countdown;
    };
    // The frame that reaches level 2 sets the countdown to 40 without subtracting; later frames
    // give 24, 8 and -8, where it stops. The hold ends once the countdown is no longer positive.
    // Level 3 is above the wanted 2 and is held just the same. The story resumes one frame after
    // the level is reached, not in the same frame.
    const Frame frames[] = {
        {0, 12314, kScriptPaused, false, 0},     // below: the story waits, the objective asks for stars
        {1, 12314, kScriptPaused, false, 0},     // still below
        {2, 12314, kScriptPaused, true, 40},     // reached: the hold starts
        {2, 12300, kScriptRunning, true, 24},    // next frame: objective back, story resumes
        {3, 12300, kScriptRunning, true, 8},
        {2, 12300, kScriptRunning, false, -8},   // the hold runs out
        {2, 12300, kScriptRunning, false, -8},
    };
    int row = 0;
    for (const Frame& f : frames) {
        SCOPED_TRACE(row++);
        wanted->level = f.level;
        m()->Update(16);
        EXPECT_EQ(mission()->objectiveText, f.objective);
        EXPECT_EQ(a->state, f.state);
        EXPECT_EQ(wanted->hold, f.hold);
        EXPECT_EQ(m()->GetWantedLock().countdown, f.countdown);
    }
    // Out of the mission vehicle the lock is not looked at.
    LevelObject car(false);
    // The player sits in no vehicle, so this one counts as left from the first frame. It has no
    // meta type, which gives the general text 12520. Level 0 would otherwise be below the lock's
    // 2.
    m()->SetMissionVehicle(&car);
    wanted->level = 0;
    m()->Update(16);
    EXPECT_EQ(mission()->objectiveText, 12520) << "the vehicle's text, not the lock's";
    EXPECT_FALSE(m()->GetWantedLock().waiting);
}

TEST_F(ScriptFrame, FailedMissionRunsItsFailScriptAloneThenRestartsAtTheRewindStop) {
    Script* story = Start("Story1");
    m()->Update(16);
    // One frame ran the first increment, the rewind stop and the second increment, and stopped at
    // the wait, command 3.
    ASSERT_EQ(story->current, 3);
    ASSERT_EQ(m()->GetVariable(5), 1);
    RunMission();
    // The fail script is given by its index. It is set while the mission runs and used up by the
    // end, after which failScriptIndex is -1.
    m()->SetFailScript(Index("Fail"));
    mission()->state = kMissionFailed;
    Script* fail = S("Fail");

    struct Frame {
        const char* what;
        int32_t flags;
        int32_t failState;
        int32_t storyUpdates;
        bool pushed;
    };
    // Successive frames of one failure. The end is noticed, and only later frames start the fail
    // script, wait for it, push the failure state and restart. Fail waits 32 ms, two updates of
    // 16, and is idle again two frames after the one that starts it.
    const Frame frames[] = {
        {"the end: bit 1, nothing updated", 1, kScriptIdle, 1, false},
        {"the fail script starts", 1, kScriptRunning, 1, false},
        {"it runs alone", 1, kScriptRunning, 1, false},
        {"it ends", 1, kScriptIdle, 1, false},
        {"the failure state", 1, kScriptIdle, 1, true},
        {"restart at the rewind stop and update", 0, kScriptIdle, 1, false},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.what);
        m()->Update(16);
        // Taken in each frame, so that the push is seen in exactly one row and not carried over to
        // the next.
        const std::vector<std::string> calls = TakeStandInCalls();
        EXPECT_EQ(m()->GetMissionEndFlags(), f.flags);
        EXPECT_EQ(fail->state, f.failState);
        EXPECT_EQ(Has(calls, "GSFailure push"), f.pushed);
        // The last row is left out because the restart updates the story in that same frame, which
        // changes its count.
        if (f.flags) {
            EXPECT_EQ(WaitOf(story)->updates, f.storyUpdates);
        }
    }
    EXPECT_EQ(fail->finishCount, 1);
    EXPECT_EQ(m()->failScriptIndex, -1);
    EXPECT_EQ(mission()->GetState(), kMissionNone) << "the mission was reset";
    EXPECT_EQ(m()->GetVariable(4), 1) << "the commands before the rewind stop did not run again";
    EXPECT_EQ(m()->GetVariable(5), 2) << "those after it did, in the restart's frame";
    EXPECT_EQ(story->current, 3);
    // The wait had already gathered 16 ms before the failure. Had the restart not rewound it, this
    // would be 32.
    EXPECT_EQ(WaitOf(story)->waited, 16) << "rewound and updated once since";
}

TEST_F(ScriptFrame, EndTestsInTheirOrder) {
    struct Case {
        const char* what;
        bool dead, dying, layout, failed, arrested, busted, lost;
        int32_t flags;
    };
    // Rows leave lower-ranked causes set beside the one that should win, so the flags show the
    // order and not just the cause. The order is death (5), failed mission (1), arrest (0x20),
    // busted (2), lost object (8). Death counts only without the dying bit and without a control
    // layout; otherwise the next cause in line decides.
    const Case cases[] = {
        {"everything: death first", true, false, false, true, true, true, true, 5},
        {"dying is not dead yet", true, true, false, true, true, true, true, 1},
        {"dead under a control layout", true, false, true, false, true, true, true, 0x20},
        {"failed before arrested", false, false, false, true, true, true, true, 1},
        {"arrested before busted", false, false, false, false, true, true, true, 0x20},
        {"busted before a lost object", false, false, false, false, false, true, true, 2},
        {"a lost protected object", false, false, false, false, false, false, true, 8},
        {"nothing", false, false, false, false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        SetPlayerObject(&player_);
        RunMission();
        // Bit 0x2000 means dead and 0x1000 still dying. Both are set in the second row, where the
        // failed mission wins with 1.
        GetPlayerState().stateFlags = (c.dead ? 0x2000u : 0u) | (c.dying ? 0x1000u : 0u);
        PlayerMissionState& p = GetPlayerMissionState();
        p.controlLayoutShown = c.layout;
        p.arrested = c.arrested;
        p.caught = p.busted = c.busted;
        if (c.failed) mission()->state = kMissionFailed;
        LevelObject gone(false);
        if (c.lost) StoryManager::GetInstance()->AddProtectedObject(&gone, 7);
        // Cleared after the setup and just before the frame, so that a true value afterwards can
        // only come from the end test.
        StoryManager::GetInstance()->SetFailureFlag(false);
        m()->Update(16);
        EXPECT_EQ(m()->GetMissionEndFlags(), c.flags);
        EXPECT_EQ(StoryManager::GetInstance()->GetFailureFlag(), c.flags == 5) << "only a death sets it";
        // An end of whatever kind empties the list of protected objects, not just the end caused
        // by one of them.
        EXPECT_EQ(StoryManager::GetInstance()->GetProtectedObjects().empty(), c.lost ? c.flags != 0 : true);
        // gone lives for one pass of the loop, so the list must not keep a pointer to it.
        StoryManager::GetInstance()->ClearProtectList();
    }
    // No test while the player gets into a vehicle (bit 31) or is busy (bit 32).
    for (uint32_t busy : {0x80000000u, 0u}) {
        Reset();
        SetPlayerObject(&player_);
        RunMission();
        mission()->state = kMissionFailed;
        GetPlayerState().stateFlags = busy;
        GetPlayerState().stateFlags2 = busy ? 0u : 1u;
        m()->Update(16);
        EXPECT_EQ(m()->GetMissionEndFlags(), 0);
    }
}

TEST_F(ScriptFrame, BustedSetsItsBitOnce) {
    Script* a = Start("A");
    PlayerMissionState& p = GetPlayerMissionState();
    // Both flags stay set to the end of the test, so it is bustedHandled alone that decides
    // whether a frame reports the arrest again.
    p.caught = p.busted = true;
    m()->Update(16);
    EXPECT_EQ(m()->GetMissionEndFlags(), 2);
    EXPECT_TRUE(m()->bustedHandled);
    // The end is found before the scripts get their turn, so A misses this frame although it was
    // already running.
    EXPECT_EQ(WaitOf(a)->updates, 0);
    m()->Update(16);
    EXPECT_EQ(WaitOf(a)->updates, 0) << "the busted state ends it, not the frame";
    // The busted state clears the flags; bustedHandled stays until it is cleared too.
    m()->SetMissionEndFlags(0);
    m()->Update(16);
    EXPECT_EQ(m()->GetMissionEndFlags(), 0);
    // With the end flags cleared and the arrest marked as handled, the frame goes on to the
    // scripts even though the player is still caught.
    EXPECT_EQ(WaitOf(a)->updates, 1);
    m()->bustedHandled = false;
    m()->Update(16);
    EXPECT_EQ(m()->GetMissionEndFlags(), 2);
}

TEST_F(ScriptFrame, AchievementsShowFiveSecondsApartAndNotInACinematic) {
    // Reset leaves this off, so the tests that expect in-game text or pop-ups turn it on first.
    NativeMenuMgr::GetInstance()->inGameTextLayout = true;
    Achievements* achievements = Achievements::GetInstance();
    achievements->pending = {11, 12, 13};
    struct Frame {
        int32_t elapsed;
        bool cinematic;
        int32_t shown;    // -1 none
    };
    // After 11 appears, 1000 + 3000 + 999 make 4999 ms and nothing shows; one more makes 5000 and
    // 12 appears. The 5000 ms under a cinematic do count towards the gap but hold 13 back, so it
    // appears in the first frame without one.
    const Frame frames[] = {{16, false, 11}, {1000, false, -1}, {3000, false, -1}, {999, false, -1},
                            {1, false, 12},  {5000, true, -1},  {16, true, -1},    {16, false, 13}};
    int row = 0;
    for (const Frame& f : frames) {
        SCOPED_TRACE(row++);
        m()->SetCinematicPlaying(f.cinematic);
        m()->Update(f.elapsed);
        const std::vector<std::string> calls = TakeStandInCalls();
        EXPECT_EQ(Has(calls, "menu achievement " + std::to_string(f.shown)), f.shown != -1);
        EXPECT_EQ(Has(calls, "SoundManager::playEx trophy 1.000000 1.000000 0 0"), f.shown != -1);
    }
    // The player's level-up feedback waits until no achievement is queued or cooling down, then
    // shows one step a frame: the text, then the unlock pop-up of the player's level.
    InGameTextLayout::GetInstance()->Reset();
    Player player(false);
    player.m_level = 6;
    player.m_levelUpStage = 1;
    // Showing 13 began another gap of 5000 ms. This frame stops one millisecond short of it, so
    // the level-up must still wait although the queue is empty.
    m()->Update(4999);
    EXPECT_EQ(player.m_levelUpStage, 1);
    EXPECT_FALSE(Has(TakeStandInCalls(), "InGameTextLayout::ShowText Level Up"));
    m()->Update(1);
    EXPECT_TRUE(Has(TakeStandInCalls(), "InGameTextLayout::ShowText Level Up"));
    EXPECT_EQ(player.m_levelUpStage, 2);
    // Stage 2 shows the pop-up with the player's level, 6, and goes back to 0, which ends the
    // feedback.
    m()->Update(16);
    EXPECT_TRUE(Has(TakeStandInCalls(), "InGameTextLayout::ShowUnlockPopup 6"));
    EXPECT_EQ(player.m_levelUpStage, 0);
    m()->Update(16);
    EXPECT_FALSE(Has(TakeStandInCalls(), "InGameTextLayout::ShowUnlockPopup 6")) << "shown once";
}

TEST_F(ScriptFrame, CounterTextFormatsOnlyOnAChangeWithOneBoundedConversion) {
    NativeMenuMgr::GetInstance()->inGameTextLayout = true;
    m()->SetCounterText(3, "%d/5");
    // Written straight into the table: the frame itself has to notice the new value by comparing
    // it, since nothing tells it of the change.
    m()->vars[3] = 2;
    m()->Update(16);
    EXPECT_EQ(TakeStandInCalls(), std::vector<std::string>{"menu in-game text 8 2/5"});
    m()->Update(16);
    EXPECT_TRUE(TakeStandInCalls().empty()) << "unchanged: not formatted again";
    m()->vars[3] = 3;
    m()->Update(16);
    EXPECT_EQ(TakeStandInCalls(), std::vector<std::string>{"menu in-game text 8 3/5"});
    // The empty text goes out at once, not in the next frame, and the update after it sends
    // nothing more.
    m()->ClearCounterText();
    EXPECT_EQ(TakeStandInCalls(), std::vector<std::string>{"menu in-game text 8 "});
    m()->Update(16);
    EXPECT_TRUE(TakeStandInCalls().empty());

    // The localised format can neither read what is not there nor write through it.
    struct Case {
        const char* format;
        std::string shown;
    };
    const std::string wide(300, 'w');
    // Only the first integer conversion is filled in. Others are copied as they stand, so %s and
    // %n before it neither read nor write anything, and a second %d stays visible. %% becomes a
    // single percent sign. A width that is too large leaves the conversion as text, and the result
    // is cut to 255 characters: 300 letters come out as 255.
    const Case cases[] = {
        {"%d/5", "42/5"},
        {"%s%n %d", "%s%n 42"},
        {"%d of %d", "42 of %d"},
        {"%05d%%", "00042%"},
        {"%-4dx", "42  x"},
        {"%999999999d", "%999999999d"},
        {"%ld %lld", "42 %lld"},
        {"%x", "2a"},
        {"%", "%"},
        {nullptr, ""},
        {wide.c_str(), std::string(255, 'w')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format ? c.format : "null");
        // Removes the previous case's text, so that a format that failed to set a new one could
        // not pass on the old result.
        m()->ClearCounterText();
        m()->SetCounterText(6, c.format);
        m()->vars[6] = 42;
        m()->Update(16);
        EXPECT_EQ(std::string(m()->GetCounterText()), c.shown);
    }
    // A variable index outside the table clears the counter with a line.
    gametest::LogCapture log;
    m()->SetCounterText(92, "%d");
    EXPECT_TRUE(log.contains("counter variable 92"));
    m()->SetCounterText(-2, "%d");
    m()->Update(16);
    EXPECT_EQ(std::string(m()->GetCounterText()), "");
}

TEST_F(ScriptFrame, FindObjectByNameKnowsPlayerNeverMeThenObjectsThenThePlayers) {
    GameObjectManager* objects = GameObjectManager::GetInstance();
    LevelObject me(false), other(false), boss(false);
    me.name = "Me";
    other.name = "Other";
    boss.name = "Boss";
    objects->AddToList(&me, 0);
    objects->AddToList(&other, 0);
    // Boss is not put into the object list, so it can only be found through the mission state's
    // main player. Hero is not in the list either and is found through the player object.
    GetPlayerMissionState().mainPlayer = &boss;
    // Me is in the list like Other, so the name itself is what makes the search refuse it.
    EXPECT_EQ(m()->FindObjectByName("Me"), nullptr);
    EXPECT_EQ(m()->FindObjectByName("Other"), &other);
    EXPECT_EQ(m()->FindObjectByName("Player"), &player_);
    EXPECT_EQ(m()->FindObjectByName("Boss"), &boss);
    EXPECT_EQ(m()->FindObjectByName("Hero"), &player_);
    // Names are compared with their case: Other was found just above, other is not.
    EXPECT_EQ(m()->FindObjectByName("other"), nullptr);
    EXPECT_EQ(m()->FindObjectByName(nullptr), nullptr);
    // The objects are locals and the list belongs to a singleton that the fixture's Reset does not
    // touch, so they must be taken out before they go.
    objects->RemoveFromList(&me);
    objects->RemoveFromList(&other);
}

// The minimap marks a checkpoint of icon 36 only while a mission-offering script waits at it:
// with '$' for a script whose name has no 'S' ("Offer6").
TEST_F(ScriptFrame, TheMinimapMarksTheCheckpointAnOfferWaitsAt) {
    sheettest::SheetFiles files;
    CHudManager* hud = CHudManager::GetInstance();
    hud->Clear();
    hud->Build(hudtest::LoadHudSheet(files));
    MiniMap* minimap = GetHudMiniMap();
    ASSERT_NE(minimap, nullptr);
    GameObjectManager* objects = GameObjectManager::GetInstance();
    LevelObject cp(false), elsewhere(false);
    cp.name = "cp";
    elsewhere.name = "elsewhere";
    for (LevelObject* o : {&cp, &elsewhere}) {
        // Both objects get the same icon and flag. The name that Offer6 waits for is then the only
        // difference between the one that is marked and the one that is not.
        o->SetMapIcon(36);
        o->flags |= LevelObject::kFlagMinimapMarker;
        objects->AddToList(o, 0);
    }
    EXPECT_EQ(minimap->AddMarker(&cp, 0), nullptr) << "no script waits yet";
    Start("Offer6");
    // Takes Offer6 to its checkpoint wait. A script that has only been started stands at no
    // command yet.
    m()->Update(16);
    const MiniMap::Marker* marker = minimap->AddMarker(&cp, 0);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->Glyph(), int32_t('$'));
    EXPECT_EQ(minimap->AddMarker(&elsewhere, 0), nullptr);
    // The marker refers to a local object, so the minimap has to let go of it before the test
    // ends.
    minimap->Forget(&cp);
    objects->RemoveFromList(&cp);
    objects->RemoveFromList(&elsewhere);
    hud->Clear();
}

TEST_F(ScriptFrame, OfferPassReleasesTheFirstEarlyVarWait) {
    // The fixture turns saving off, and this test turns it on before it expects the offer pass to
    // release anything.
    SetDataSaveEnabled(true);
    struct Case {
        const char* what;
        std::vector<const char*> started;
        int32_t var53;
        bool mainMenu;
        bool released;
    };
    // A release writes the awaited value into the variable: 4 into variable 10 for Wait2. A
    // waiting chapter 6 offer does not prevent it, but a chapter 5 offer does, wherever it stands
    // among the scripts. Variable 53 at 1 or an open main menu also stops the pass.
    const Case cases[] = {
        {"a chapter-6 offer and a chapter-2 wait", {"Offer6", "Wait2", "Wait2b"}, 0, false, true},
        {"no offer at all", {"Wait2"}, 0, false, true},
        {"a chapter-5 offer waits", {"Offer6", "Level5", "Wait2"}, 0, false, false},
        {"a chapter-5 offer after the wait holds it too", {"Wait2", "Level5Late"}, 0, false, false},
        {"the game's end", {"Offer6", "Wait2"}, 1, false, false},
        {"the main menu", {"Offer6", "Wait2"}, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is not reset between cases, so scripts started by the previous one are
        // stopped here. A leftover Level5 would block the next release.
        for (const char* name : {"Offer6", "Level5", "Wait2", "Wait2b", "Level5Late"}) S(name)->Stop();
        // A 4 left by an earlier release would end Wait2's wait by itself, and the case would pass
        // without the offer pass doing anything.
        m()->vars[10] = m()->vars[11] = 0;
        m()->vars[53] = c.var53;
        SetMainMenuOpen(c.mainMenu);
        for (const char* name : c.started) Start(name);
        m()->Update(16);
        EXPECT_EQ(m()->GetVariable(10), c.released ? 4 : 0) << "in the frame of the pass";
        EXPECT_EQ(m()->GetVariable(11), 0) << "only the first";
    }
    // With a mission running nothing is offered.
    SetMainMenuOpen(false);
    // Offer6 and Wait2 still wait from the last case, and its one obstacle, the main menu, is now
    // gone. The running mission is therefore all that can keep variable 10 at 0.
    m()->vars[53] = 0;
    m()->vars[10] = 0;
    mission()->currentIndex = 1;
    m()->Update(16);
    EXPECT_EQ(m()->GetVariable(10), 0);
}

TEST_F(ScriptFrame, RestartScriptsByState) {
    struct Case {
        const char* name;
        int32_t state;
        int32_t character;
        bool caller;
        int32_t after;
        int32_t current;
    };
    // Suspended, called-for and running scripts start over with current at -1, but one that has a
    // caller goes idle instead. Paused, cinematic-held and idle scripts, and one owned by another
    // character, keep both their state and their current of 0.
    const Case cases[] = {
        {"A", kScriptSuspended, 0, false, kScriptRunning, -1},
        {"B", kScriptWaitingForCall, 0, false, kScriptRunning, -1},
        {"C", kScriptRunning, 0, false, kScriptRunning, -1},
        {"Quick", kScriptRunning, 0, true, kScriptIdle, -1},
        {"Fail", kScriptPaused, 0, false, kScriptPaused, 0},
        {"PlayerSwitchDead", kScriptHeldByCinematic, 0, false, kScriptHeldByCinematic, 0},
        {"PlayerSwitchBusted", kScriptRunning, 1, false, kScriptRunning, 0},
        {"Story1", kScriptIdle, 0, false, kScriptIdle, 0},
    };
    Script* caller = S("Steal");
    for (const Case& c : cases) {
        Script* s = S(c.name);
        // The fields are written directly to reach states that would take long setups. A current
        // of 0 serves as a mark: it turns to -1 only where the restart went through the script.
        s->current = 0;
        s->ownerCharacter = c.character;
        s->state = c.state;
        s->caller = c.caller ? caller : nullptr;
    }
    m()->fadeAlpha = 255;
    m()->fadeRemaining = 100;
    RunMission();
    TakeStandInCalls();
    m()->RestartScripts(-1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No update runs between the call and these checks, so the states are the work of
        // RestartScripts alone.
        EXPECT_EQ(S(c.name)->state, c.after);
        EXPECT_EQ(S(c.name)->current, c.current);
    }
    EXPECT_EQ(m()->fadeAlpha.load(), ScriptManager::kNoFade);
    EXPECT_EQ(m()->fadeRemaining.load(), ScriptManager::kNoFade);
    EXPECT_EQ(mission()->GetState(), kMissionNone);
    EXPECT_EQ(CameraManager::GetInstance()->GetActiveKind(), 0) << "the follow camera on foot";

    // Both holds are cancelled: the mission vehicle goes with its marks, the paused scripts run.
    LevelObject car(false);
    // This second half begins with Fail still paused from the table. The first restart left it so
    // because neither hold was on.
    m()->SetMissionVehicle(&car);
    m()->Update(16);
    // Both this and the next check are fatal, because the checks after the restart prove nothing
    // unless the hold and its mark were there before.
    ASSERT_TRUE(m()->IsMissionVehicleLeft());
    ASSERT_TRUE(NativeMenuMgr::GetInstance()->HasMapPoint(&car));
    m()->LockWantedLevel(2, 100, true);
    m()->RestartScripts(-1);
    EXPECT_EQ(m()->GetMissionVehicle(), nullptr);
    EXPECT_FALSE(m()->IsMissionVehicleLeft()) << "else the wanted-level lock would never be looked at again";
    EXPECT_FALSE(NativeMenuMgr::GetInstance()->HasMapPoint(&car));
    EXPECT_FALSE(m()->GetWantedLock().on);
    EXPECT_EQ(S("Fail")->state, kScriptRunning) << "every paused story script resumes";
}

TEST_F(ScriptFrame, PlayerCameraByVehicleKind) {
    GameObjectManager* objects = GameObjectManager::GetInstance();
    // The new entry goes to the end of the table, so the old size is its index. A case can then
    // point at a kind 41 type by index.
    const size_t jetpack = objects->metaTypes.size();
    objects->metaTypes.emplace_back();
    objects->metaTypes.back().kind = 41;
    struct Case {
        bool inVehicle;
        int32_t kind;
        int32_t index;
        int32_t camera;
    };
    // The vehicle's own type decides: kind 7 gets camera 2 even when its index names the kind 41
    // entry, and camera 7 needs the vehicle itself to be of kind 41. On foot the kind is not
    // looked at and the camera is 0.
    const Case cases[] = {{true, 7, -1, 2}, {true, 7, int32_t(jetpack), 2}, {true, 41, int32_t(jetpack), 7},
                          {true, 43, -1, 1}, {false, 7, -1, 0}};
    for (const Case& c : cases) {
        MetaType type;
        type.kind = c.kind;
        LevelObject v(false);
        v.metaType = &type;
        v.metaTypeIndex = c.index;
        GetPlayerState().currentVehicle = c.inVehicle ? &v : nullptr;
        CameraManager::GetInstance()->Reset();
        // Starts from camera 5, which no case expects, so a reset that did nothing would fail in
        // each row.
        CameraManager::GetInstance()->SetCamera(5, nullptr, 0.0f);
        m()->ResetPlayerCamera();
        EXPECT_EQ(CameraManager::GetInstance()->GetActiveKind(), c.camera) << c.kind;
    }
    // The last vehicle was local to the loop, so the pointer is cleared. The entry added to the
    // shared type table is then taken off again, as Reset would not do it.
    GetPlayerState().currentVehicle = nullptr;
    objects->metaTypes.pop_back();
}

TEST_F(ScriptFrame, SwitchedCharacterFailure) {
    LevelObject boss(false);
    boss.name = "Boss";
    struct Case {
        const char* what;
        bool chapterStart;
        int32_t flags;
        std::vector<std::string> calls;
        const char* started;
    };
    // When the chapter's start script is the mission script, play goes back to the main character
    // and the running scripts are left alone. Otherwise one of the PlayerSwitch scripts is started
    // by the flags and the others are suspended. Death respawns with 388 and arrest with 387,
    // while a plain failure respawns nobody.
    const Case cases[] = {
        {"chapter start, died", true, 5, {"Player::switchTo Boss", "Player::respawn 388 1"}, nullptr},
        {"chapter start, failed", true, 1, {"Player::switchTo Boss"}, nullptr},
        {"died", false, 5, {"Player::respawn 388 1"}, "PlayerSwitchDead"},
        {"arrested", false, 0x20, {"Player::respawn 387 1"}, "PlayerSwitchBusted"},
        {"failed", false, 1, {}, "PlayerSwitchMissionFailed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes the player and the scripts, so both are set up again here instead of
        // being carried over from the row before.
        SetPlayerObject(&player_);
        GetPlayerMissionState().mainPlayer = &boss;
        for (const char* name : {"A", "B", "PlayerSwitchDead", "PlayerSwitchBusted", "PlayerSwitchMissionFailed"})
            S(name)->Stop();
        Script* a = Start("A");
        Script* b = Start("B");
        // Moves A and B onto their waits, command 0, so that a current of -1 afterwards shows a
        // real step back to the beginning.
        m()->Update(16);
        m()->missionScript = c.chapterStart ? S("Story1") : S("A");
        TakeStandInCalls();
        m()->HandleSwitchedCharacterFailure(c.flags);
        std::vector<std::string> calls = TakeStandInCalls();
        EXPECT_EQ(calls, c.calls);
        for (const char* name : {"PlayerSwitchDead", "PlayerSwitchBusted", "PlayerSwitchMissionFailed"})
            EXPECT_EQ(S(name)->state == kScriptRunning, c.started && std::strcmp(c.started, name) == 0) << name;
        const int32_t others = c.chapterStart ? kScriptRunning : kScriptSuspended;
        EXPECT_EQ(a->state, others);
        EXPECT_EQ(b->state, others);
        if (!c.chapterStart) {
            EXPECT_EQ(a->current, -1) << "back to its beginning";
        }
    }
    // Missing scripts start nothing; the others are suspended all the same.
    Reset();
    SetPlayerObject(&player_);
    // Only A is defined now, so the switch script for a death cannot be found. The respawn and the
    // suspension must not depend on it.
    Load("category story\nscript A\n  StoryWait duration=0\nend\n");
    Script* a = Start("A");
    m()->HandleSwitchedCharacterFailure(5);
    EXPECT_EQ(a->state, kScriptSuspended);
    EXPECT_EQ(TakeStandInCalls(), std::vector<std::string>{"Player::respawn 388 1"});
}

TEST_F(ScriptFrame, StreamingWait) {
    NativeMenuMgr::GetInstance()->inGameTextLayout = true;
    struct Case {
        const char* what;
        bool ready;
        int32_t fade;
        bool scene;
        bool waitAfter;
        bool shownAfter;
    };
    // The scene's timeline under the wait: CinematicScene_test.
    const Case cases[] = {
        {"not ready", false, ScriptManager::kNoFade, true, true, true},
        {"not ready without a scene", false, ScriptManager::kNoFade, false, true, true},
        {"ready under a fade: back at once", true, 255, true, false, true},
        {"ready: the text goes", true, ScriptManager::kNoFade, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script* a = Start("A");
        // The script is shared by all four cases, so its count is read before each frame and
        // compared with itself, not with a fixed number.
        const int32_t updates = WaitOf(a)->updates;
        m()->SetCinematicSceneLoaded(c.scene);
        m()->fadeAlpha = c.fade;
        m()->ShowStreamingWait();
        m()->SetWaitForStreaming(true);
        EXPECT_TRUE(IsInMapMode());
        CStreamTextureManager::GetInstance()->SetDidWork(!c.ready);
        TakeStandInCalls();
        m()->Update(16);
        EXPECT_EQ(m()->waitForStreaming.load(), c.waitAfter);
        EXPECT_EQ(m()->streamingWaitShown.load(), c.shownAfter);
        // This call is the one that removes the text, so it must appear exactly when the text is
        // no longer shown.
        EXPECT_EQ(Has(TakeStandInCalls(), "menu in-game text 9 -1"), !c.shownAfter);
        EXPECT_EQ(WaitOf(a)->updates, updates) << "the frame ends at the wait";
        ResetStreamingTransition();
    }
    // The main menu's background shows no wait text.
    GetStateStackFlags().mainMenuOverCity = true;
    // Makes sure the text is off first, so that the check after it shows that the second call
    // refused to turn it on.
    m()->HideStreamingWait();
    m()->ShowStreamingWait();
    EXPECT_FALSE(m()->streamingWaitShown.load());
    // Put back by hand, because the fixture's Reset does not cover this flag.
    GetStateStackFlags().mainMenuOverCity = false;
}

TEST_F(ScriptFrame, QueriesOverWaitingScripts) {
    LevelObject checkpoint(false), vehicle(false), car(false);
    for (const char* name : {"Offer6", "Vehicle", "Steal", "Locked", "Running7", "Wait2"}) Start(name);
    // The Hold commands find no objects themselves, so the subjects the queries return are set by
    // the test.
    S("Vehicle")->subject = &vehicle;
    S("Steal")->subject = &car;
    m()->Update(16);
    // The first running script at a checkpoint wait decides. Offer6 comes before Vehicle, so its
    // empty subject is the answer even though Vehicle has one. Vehicle gets its turn only once
    // Offer6 is paused.
    EXPECT_EQ(m()->GetActiveCheckpoint(), nullptr) << "Offer6 has no subject";
    S("Offer6")->subject = &checkpoint;
    EXPECT_EQ(m()->GetActiveCheckpoint(), &checkpoint);
    S("Offer6")->Pause();
    EXPECT_EQ(m()->GetActiveCheckpoint(), &vehicle) << "only running scripts";
    S("Offer6")->Resume();
    EXPECT_EQ(m()->GetVehicleToSteal(), &car);

    // Running7's mission runs: it is the mission's, the offers are the others'.
    const int32_t chapter7 = m()->GetStoryMissionId(Index("Running7"));
    mission()->currentIndex = chapter7;
    std::vector<Script*> list;
    // With false, the script of the running mission is left out; with true, Running7 joins in its
    // place between the other two. Wait2 also starts a mission, but it stands at a variable wait
    // and is in neither list.
    EXPECT_EQ(m()->CollectMissionScripts(list, false), 2);
    EXPECT_EQ(list, (std::vector<Script*>{S("Offer6"), S("Locked")}));
    // Cleared between the calls so that each comparison sees the result of a single query.
    list.clear();
    EXPECT_EQ(m()->CollectMissionScripts(list, true), 3);
    EXPECT_EQ(list, (std::vector<Script*>{S("Offer6"), S("Running7"), S("Locked")}));
    list.clear();
    // The chapter is that of the running mission. Locked leads to the second mission of chapter 7,
    // so it counts along with Running7, while Offer6 leads to chapter 6 and does not.
    EXPECT_EQ(m()->CollectChapterEndScripts(list), 2) << "chapter 7: the running one and the lock";
    EXPECT_EQ(list, (std::vector<Script*>{S("Running7"), S("Locked")}));
    mission()->currentIndex = -1;
    list.clear();
    EXPECT_EQ(m()->CollectChapterEndScripts(list), 1);
    EXPECT_EQ(m()->GetStoryMissionId(Index("Wait2b")), m()->GetStoryMissionId(Index("Wait2")))
        << "MissionStoreID when there is no MissionStart";
    // A script that neither starts nor stores a mission has no mission id, which is given as -1.
    EXPECT_EQ(m()->GetStoryMissionId(Index("A")), -1);
}

TEST_F(ScriptFrame, SkipKeyEventAndTheRegistration) {
    m()->screenTapped = true;
    TakeStandInCalls();
    // A null event is accepted. Like the key event with other values below, it returns 1 and
    // leaves screenTapped as it was; only the event (37, 2) is taken and returns 0.
    EXPECT_EQ(m()->OnEvent(nullptr), 1);
    ScriptKeyEvent other(37, 1);
    EXPECT_EQ(m()->OnEvent(&other), 1);
    EXPECT_TRUE(m()->screenTapped);
    ScriptKeyEvent skip(37, 2);
    // Set before the event is sent, since the skip applies to a cutscene that is playing at that
    // moment.
    m()->SetCinematicPlaying(true);
    EXPECT_EQ(m()->OnEvent(&skip), 0);
    EXPECT_FALSE(m()->screenTapped);
    EXPECT_TRUE(m()->IsSkippingCinematic()) << "the playing cutscene is skipped";
}

TEST_F(ScriptFrame, TrackedObjectsCountDownToZero) {
    // One object and two removals: the first brings the count to 0, and the second must leave it
    // there instead of going to -1.
    m()->trackedObjectCount = 1;
    m()->OnTrackedObjectRemoved();
    m()->OnTrackedObjectRemoved();
    EXPECT_EQ(m()->trackedObjectCount, 0);
}

} // namespace
