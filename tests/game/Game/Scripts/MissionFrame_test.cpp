// The mission's frame: its start, the states it walks through to running, the failure by a
// condition (the survival mission's waves among them), the completion with its rewards, counters
// and rating prompt, the result, and the tracking records (checked with jq).
#include "Game/AI/WantedLevelManager.h"
#include "Game/Scripts/Mission.h"

#include "Core/GameQueries.h"
#include "Core/StandInCalls.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/FailSkipMenu.h"
#include "Game/Menus/GSMissionIntro.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Render/CStreamTextureManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Player.h"
#include "IO/FileSystem/FileSystemBase.h"
#include "StateMachine/StateMachine.h"
#include "kzot/TrackingManager.h"
#include "quarra/core/Timer.h"

#include "../../DeviceApplication.h"
#include "MissionTableBytes.h"
#include "ScreenTap.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using gametest::Bytes;

using gametest::MissionRow;
using gametest::MissionTableBytes;

// Indexes of the table every test loads.
enum : int32_t { kMain, kSide, kRace, kTutorial, kReplay, kSurvival, kSurvivalMain, kRecords };

// A condition with a fixed answer: 0 fails the mission, 1 lets it go on. Each call adds the id to
// a list shared by the test's conditions, so the list shows which were asked and in what order.
// The list is held by reference and must outlive the mission's use of the condition.
class Watch : public MissionCondition {
public:
    Watch(int32_t result, int32_t text, std::vector<int>& asked, int id) : result_(result), text_(text), asked_(asked), id_(id) {}
    int32_t Update(int32_t) override {
        asked_.push_back(id_);
        return result_;
    }
    int32_t GetFailText() const override { return text_; }

private:
    int32_t result_, text_;
    std::vector<int>& asked_;
    int id_;
};

// Compares the whole recorded text, arguments included, so a call with another number does not
// match. Order and repetition are not looked at; tests that care compare the full list.
bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Runs a mission against the real managers, which are singletons shared with other tests. The
// constructor therefore puts each into a known state and the destructor undoes what a test may
// have switched on, such as the tracker and saving. The application and file system are members,
// so they exist before the constructor's body writes and loads the table.
class MissionFrame : public ::testing::Test {
protected:
    MissionFrame() {
        StoryManager::GetInstance()->Reset();
        StateMachine::GetInstance()->Clear();
        ScriptManager::GetInstance()->Clear();
        NativeMenuMgr::GetInstance()->ResetMainMenuSide();
        ResetMissionMenuValues();
        CHudManager::GetInstance()->Reset();
        Player::GetInstance()->Reset();
        quarra::Timer::setTime(0);
        // The result waits for the world around the player; a test before may have left texture
        // streaming at work.
        CStreamTextureManager::GetInstance()->SetDidWork(false);
        EXPECT_TRUE(IsWorldReady());
        // The rows must stay in the order of the enum above, because tests use its names as
        // indexes. The last two rows share 7 and 10 and differ in type, which lets the survival
        // results be compared between a replayable and a main mission.
        const Bytes table = MissionTableBytes({{kMissionMain, 1, 1, 1},
                                   {kMissionSecondary, 1, 2, 1},
                                   {kMissionRace, 2, 1, 1},
                                   {kMissionTutorial, 2, 2, 1},
                                   {kMissionReplayable, 2, 3, 1},
                                   {kMissionReplayable, 7, 10, 1},
                                   {kMissionMain, 7, 10, 2}});
        EXPECT_TRUE(kztest::writeFile(app_.data() + "/Missions.gmap", std::string(table.begin(), table.end())));
        EXPECT_TRUE(m()->LoadRecords("./Missions.gmap"));
        // Drops the calls recorded during the setup, so a test sees just its own.
        TakeStandInCalls();
    }
    ~MissionFrame() override {
        StateMachine::GetInstance()->Clear();
        ScriptManager::GetInstance()->Clear();
        NativeMenuMgr::GetInstance()->ResetMainMenuSide();
        ResetMissionMenuValues();
        StoryManager::GetInstance()->Reset();
        kzot::TrackingManager::Destroy();
        SetDataSaveEnabled(false);
    }
    static Mission* m() { return StoryManager::GetInstance()->GetMission(); }
    // Starts without intro and steps the mission to running.
    void Run(int32_t index) {
        // Without intro the mission begins by waiting for the script. The updates pass 0 ms, so
        // the tap ends that wait and not the timer: the first update reaches the starting state,
        // the second running. A failed ASSERT leaves just this helper, which is why callers wrap
        // it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(m()->Start(index, -1, true));
        TapScreen();
        m()->Update(0);
        m()->Update(0);
        ASSERT_EQ(m()->GetState(), kMissionRunning);
    }
    // The file's presence proves a write only if ForgetSave removed an earlier one first.
    bool Saved() const {
        struct stat st;
        return ::stat((app_.documents() + "/" + GetSaveFileName()).c_str(), &st) == 0;
    }
    void ForgetSave() const { std::remove((app_.documents() + "/" + GetSaveFileName()).c_str()); }

    gametest::DeviceApplication app_;
    DataFileSystem fileSystem_;
};

TEST_F(MissionFrame, AStartOutsideTheTableOnlyClearsTheMissionStatistics) {
    m()->killCount = 4;
    m()->cashCollected = 12.5f;
    m()->killRespect = 3.0f;
    // The two nearest bad indexes: one before the first record and one past the last, since
    // kRecords is the number of rows.
    for (int32_t index : {int32_t(-1), int32_t(kRecords)}) {
        EXPECT_FALSE(m()->Start(index, -1, false));
        EXPECT_EQ(m()->GetState(), kMissionNone);
        EXPECT_EQ(m()->GetCurrentIndex(), -1);
    }
    EXPECT_EQ(m()->killCount, 0);
    EXPECT_EQ(m()->cashCollected, 0.0f);
    EXPECT_EQ(m()->killRespect, 0.0f);
    EXPECT_EQ(StateMachine::GetInstance()->StateCount(), 0u);
    EXPECT_TRUE(TakeStandInCalls().empty());
}

// The three ways in: a fade of its own, a screen already black, and no intro at all.
TEST_F(MissionFrame, StartsWithAFadeAfterACinematicsFadeOrWithoutIntro) {
    struct Case {
        const char* what;
        bool faded, withoutIntro;
        int32_t state;
        bool intro, hudHidden;
    } cases[] = {
        {"own fade", false, false, kMissionFadingOut, true, true},
        {"already faded", true, false, kMissionWaitingForScript, true, true},
        {"without intro", true, true, kMissionWaitingForScript, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateMachine::GetInstance()->Clear();
        CHudManager::GetInstance()->Reset();
        m()->Reset();
        m()->faded = c.faded;
        // Cleared so that the 1 expected below, after a start with its own fade, must come from
        // Start.
        m()->fadeToBlack = 0;
        WantedLevelManager::GetInstance()->SetWantedLevel(3);
        // A side-mission job delivering.
        SideMissionManager::Create();
        // The manager's current job and its state are set by hand, as if the player were in the
        // middle of a taxi fare when the mission begins.
        SideMissionManager::current = SideMissionManager::taxiJob;
        SideMissionManager::current->jobState = kJobDelivering;
        SideMissionManager::managerState = kSideMissionStageRunning;
        ASSERT_TRUE(m()->Start(kMain, -1, c.withoutIntro));
        const std::vector<std::string> calls = TakeStandInCalls();
        EXPECT_EQ(m()->GetState(), c.state);
        // A length of -1 asks for the default of 100 ms, and the timer begins at its total in all
        // three cases, even where no fade is drawn.
        EXPECT_EQ(m()->timer, 100);
        EXPECT_EQ(m()->timerTotal, 100);
        EXPECT_FALSE(m()->faded);
        EXPECT_EQ(GSMissionIntro::IsActive(), c.intro);
        EXPECT_EQ(CHudManager::GetInstance()->IsHudShown(), !c.hudHidden);
        EXPECT_EQ(Has(calls, "CHudManager::BlockInput"), c.intro);
        // Start does not show the HUD itself: without an intro it is visible because it was not
        // hidden.
        EXPECT_FALSE(Has(calls, "CHudManager::ShowHud"));
        // The story mission stops the job, without the fail text.
        EXPECT_EQ(SideMissionManager::current, nullptr);
        EXPECT_FALSE(SideMissionManager::taxiJob->IsActive());
        EXPECT_EQ(SideMissionManager::managerState, kSideMissionIdle);
        EXPECT_FALSE(Has(calls, "CHudManager::SetInGameText 12505 3000"));
        SideMissionManager::Destroy();
        EXPECT_EQ(WantedLevelManager::GetInstance()->level, 0) << "a mission starts without a wanted level";
        if (c.state == kMissionFadingOut) {
            EXPECT_EQ(m()->fadeToBlack, 1);
        }
    }
    // A given fade length is taken as it is.
    m()->Reset();
    ASSERT_TRUE(m()->Start(kMain, 750, false));
    EXPECT_EQ(m()->timerTotal, 750);
}

TEST_F(MissionFrame, WalksFromTheFadeThroughTheIntroToRunning) {
    ScriptManager* scripts = ScriptManager::GetInstance();
    ASSERT_TRUE(m()->Start(kMain, -1, false));
    ASSERT_EQ(CHudManager::GetInstance()->IsHudShown(), false);
    // The fade lasts 100 ms: after 60 it is still running, and 60 + 40 uses it up exactly, which
    // is enough to move on.
    m()->Update(60);
    EXPECT_EQ(m()->GetState(), kMissionFadingOut);
    m()->Update(40);
    EXPECT_EQ(m()->GetState(), kMissionWaitingForScript);
    // A tap ends the wait before its 100 ms.
    m()->Update(10);
    EXPECT_EQ(m()->GetState(), kMissionWaitingForScript);
    TapScreen();
    m()->Update(10);
    EXPECT_EQ(m()->GetState(), kMissionIntro);
    EXPECT_EQ(m()->fadeToBlack, 0);
    // The fade in, then the intro screen until it says it is done.
    m()->Update(100);
    m()->Update(16);
    EXPECT_EQ(m()->GetState(), kMissionIntro);
    // Stands for the intro screen reporting its end. The fade in was used up by the 100 ms above,
    // so this flag is the one thing the state still waits for.
    NativeMenuMgr::GetInstance()->missionIntroDone = true;
    TakeStandInCalls();
    m()->Update(16);
    EXPECT_EQ(m()->GetState(), kMissionStarting);
    EXPECT_FALSE(GSMissionIntro::IsActive());
    // The 500 ms do not hold the mission back: the next update, of 16 ms, already reaches running.
    EXPECT_EQ(m()->timerTotal, 500);
    m()->Update(16);
    EXPECT_EQ(m()->GetState(), kMissionRunning);
    // The full list in order: going from the intro to running gives back touch, HUD and input, and
    // makes no other recorded call.
    EXPECT_EQ(TakeStandInCalls(), (std::vector<std::string>{"CHudManager::EnableScreenTouch", "CHudManager::ShowHud",
                                                            "CHudManager::UnblockInput"}));
    EXPECT_TRUE(StoryManager::GetInstance()->GetFailureFlag());

    // With the intro screen gone early, state 3 goes on at once and sets the volume back.
    m()->Reset();
    StateMachine::GetInstance()->Clear();
    ASSERT_TRUE(m()->Start(kSide, -1, false));
    m()->Update(100);
    TapScreen();
    m()->Update(0);
    ASSERT_EQ(m()->GetState(), kMissionIntro);
    StateMachine::GetInstance()->Clear();
    TakeStandInCalls();
    m()->Update(100);
    EXPECT_EQ(m()->GetState(), kMissionStarting);
    EXPECT_EQ(TakeStandInCalls(), std::vector<std::string>{"SoundManager::applyVolumeSettings"});

    // A cinematic skip ends every wait.
    m()->Reset();
    // The fade is 5000 ms long and the updates pass 0 ms, so no timer can run out and each step is
    // due to the skip. The intro state is passed within one update and is not seen from outside.
    ASSERT_TRUE(m()->Start(kSide, 5000, false));
    scripts->SetSkippingCinematic(true);
    for (int32_t expected : {kMissionWaitingForScript, kMissionStarting, kMissionRunning}) {
        m()->Update(0);
        EXPECT_EQ(m()->GetState(), expected);
    }
    // The script manager outlives this test, so the skip is switched off again.
    scripts->SetSkippingCinematic(false);
}

TEST_F(MissionFrame, OnlyTheFirstFailingConditionIsAskedAndGivesTheReason) {
    std::vector<int> asked;
    for (int32_t type : {kMain, kReplay}) {
        SCOPED_TRACE(type);
        asked.clear();
        ASSERT_NO_FATAL_FAILURE(Run(type));
        // The first condition holds and the other two would both fail. Asking stops at the second,
        // so its text 22 becomes the reason and the third is not reached.
        m()->AddCondition(std::make_unique<Watch>(1, 11, asked, 1));
        m()->AddCondition(std::make_unique<Watch>(0, 22, asked, 2));
        m()->AddCondition(std::make_unique<Watch>(0, 33, asked, 3));
        TakeStandInCalls();
        m()->Update(16);
        EXPECT_EQ(asked, (std::vector<int>{1, 2}));
        EXPECT_EQ(m()->GetState(), kMissionFailed);
        // Failing drops the conditions, so none is left holding the reference to the local list.
        EXPECT_EQ(m()->GetConditionCount(), 0);
        EXPECT_EQ(m()->GetFailText(), 22);
        EXPECT_EQ(StoryManager::GetInstance()->GetFailText(), 22);
        EXPECT_TRUE(StoryManager::GetInstance()->GetFailureFlag());
        EXPECT_EQ(GetMissionMenuValues().lastFailedMission, type);
        const std::vector<std::string> calls = TakeStandInCalls();
        EXPECT_EQ(Has(calls, "FailSkipMenu::CountFailure 1"), type != kReplay) << "a replay counts no failure";
        EXPECT_TRUE(Has(calls, "Player::syncSavedValue"));
        m()->Reset();
    }
    // Reset keeps the fail count, and the replay is included: one failure from each round gives 2,
    // although the replay was not reported to the fail menu.
    EXPECT_EQ(m()->GetFailCount(), 2);
    // Failing outside the running state does nothing.
    m()->Fail();
    EXPECT_EQ(m()->GetState(), kMissionNone);
}

// The survival mission ends by failing; its result is the last wave, and the best wave is raised
// (and the progress written) only when it was lower.
TEST_F(MissionFrame, TheSurvivalMissionRecordsItsWaves) {
    SetDataSaveEnabled(true);
    StoryManager* story = StoryManager::GetInstance();
    NativeMenuMgr::GetInstance()->inGameTextLayout = true;
    // The result is one less than this variable: 12 gives wave 11. A best of 5 is raised to 11 and
    // saved; 11 is equal and 20 is higher, so both stay and nothing is written.
    ScriptManager::GetInstance()->SetVariable(87, 12);
    std::vector<int> asked;
    for (const auto& [best, expected, saved] : {std::tuple{5, 11, true}, std::tuple{11, 11, false}, std::tuple{20, 20, false}}) {
        SCOPED_TRACE(best);
        story->bestWave = best;
        ASSERT_NO_FATAL_FAILURE(Run(kSurvivalMain));
        m()->AddCondition(std::make_unique<Watch>(0, 44, asked, 1));
        // Removed after the mission is running, so a file found later was written by the failure
        // itself.
        ForgetSave();
        TakeStandInCalls();
        m()->Update(16);
        EXPECT_EQ(m()->GetState(), kMissionFailed);
        EXPECT_EQ(story->GetLastWave(), 11);
        EXPECT_EQ(story->GetBestWave(), expected);
        EXPECT_EQ(Saved(), saved);
        // For this mission the failing condition is just the way it ends: the failure flag is down
        // and the condition's text 44 is not passed on.
        EXPECT_FALSE(story->GetFailureFlag());
        EXPECT_EQ(m()->GetFailText(), -1) << "no failure reason";
        EXPECT_TRUE(Has(TakeStandInCalls(), "menu wave result 0 7 10"));
        m()->Reset();
    }
    // The replayable survival mission completed shows the waves as completed.
    story->bestWave = 3;
    ASSERT_NO_FATAL_FAILURE(Run(kSurvival));
    ASSERT_TRUE(m()->Complete(true));
    TakeStandInCalls();
    // Complete only changes the state; the result screen is opened by the following update, which
    // is why the calls are dropped between the two.
    m()->Update(16);
    EXPECT_TRUE(Has(TakeStandInCalls(), "menu wave result 1 7 10"));
    EXPECT_EQ(story->GetBestWave(), 11);
}

TEST_F(MissionFrame, CompletionPaysCountsMarksAndShowsTheResult) {
    PlayerStandIn* player = Player::GetInstance();
    StoryManager* story = StoryManager::GetInstance();
    NativeMenuMgr::GetInstance()->inGameTextLayout = true;
    EXPECT_FALSE(m()->Complete(true)) << "no current mission";
    for (int32_t index : {kMain, kSide, kRace, kTutorial}) {
        ASSERT_NO_FATAL_FAILURE(Run(index));
        // A count other than 0, so that its clearing by Complete can be seen.
        m()->failCount = 3;
        ASSERT_TRUE(m()->Complete(index != kTutorial));
        EXPECT_EQ(m()->GetState(), kMissionCompleted);
        EXPECT_EQ(m()->GetFailCount(), 0);
        EXPECT_TRUE(m()->IsCompleted(*m()->GetRecord(index)));
        if (index == kTutorial) {
            // No result asked for: the state ends when the 3 s have passed.
            m()->Update(2999);
            EXPECT_EQ(m()->GetState(), kMissionCompleted);
        } else {
            TakeStandInCalls();
            m()->Update(16);
            const std::vector<std::string> calls = TakeStandInCalls();
            EXPECT_TRUE(Has(calls, "menu in-game text 1 " + std::to_string(5000 + index) + " 3000"));
            EXPECT_TRUE(Has(calls, "sound music mission_end"));
            EXPECT_EQ(m()->shownTaskText, 5000 + index);
            // Showing the result does not restart the time: 16 + 2983 makes 2999 ms, and the 1 ms
            // below completes the 3000 after which the mission is cleared.
            m()->Update(2983);
        }
        m()->Update(1);
        EXPECT_EQ(m()->GetState(), kMissionNone);
        EXPECT_EQ(m()->GetCurrentIndex(), -1);
    }
    // The record at index i pays 100 * (i + 1) cash and 10 * (i + 1) respect, so the four missions
    // add up to 1000 and 100. The tutorial pays too, but raises none of the three counters below.
    EXPECT_EQ(player->cash, 100 + 200 + 300 + 400);
    EXPECT_EQ(player->respectPoints, 10 + 20 + 30 + 40);
    EXPECT_EQ(m()->mainMissionsDone, 1);
    EXPECT_EQ(m()->sideMissionsDone, 1);
    EXPECT_EQ(story->GetRace().racesDone, 1);

    // A replayable mission's own screen.
    ASSERT_NO_FATAL_FAILURE(Run(kReplay));
    ASSERT_TRUE(m()->Complete(true));
    TakeStandInCalls();
    m()->Update(16);
    EXPECT_TRUE(Has(TakeStandInCalls(), "menu replayable complete 12869 5004"));
}

TEST_F(MissionFrame, TheRatingPromptComesEverySeventhCountedCompletion) {
    MissionMenuValues& menus = GetMissionMenuValues();
    std::vector<int32_t> asked;
    for (int round = 1; round <= 16; ++round) {
        // Round 10 is not counted, so the count stays at 9 and 16 rounds make 15. The prompt
        // therefore comes in round 7, at a count of 7, and in round 15, at 14. It must also go
        // down again in between, or round 8 would add an 8 to the list.
        ASSERT_NO_FATAL_FAILURE(Run(kMain));
        // Completing the mission skipped last counts nothing.
        menus.lastSkippedMission = round == 10 ? kMain : -1;
        ASSERT_TRUE(m()->Complete(false));
        if (menus.ratingPrompt) asked.push_back(m()->completedCount);
        m()->Reset();
    }
    EXPECT_EQ(m()->completedCount, 15);
    EXPECT_EQ(asked, (std::vector<int32_t>{7, 14}));
    // Once answered, never again.
    menus.ratingAnswered = true;
    // The next completion is number 21, a multiple of seven, so the prompt would be due if it had
    // not been answered.
    m()->completedCount = 20;
    ASSERT_NO_FATAL_FAILURE(Run(kMain));
    ASSERT_TRUE(m()->Complete(false));
    EXPECT_FALSE(menus.ratingPrompt);
}

// The tracking records as the tracker writes them, read with jq.
std::string Jq(const std::string& filter, const std::string& json) {
    kztest::TempDir dir;
    const std::string path = dir.file("event.json");
    if (!kztest::writeFile(path, json)) return "<unwritten>";
    // The filter is placed between single quotes for the shell and so must not contain one. With
    // -c, jq prints each result on one line, which keeps the comparisons simple.
    const std::string command = "jq -c '" + filter + "' " + path;
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        // A non-zero exit status from jq is turned into a marked text, so the comparison fails and
        // shows what was printed.
        if (::pclose(pipe) != 0) return "<jq failed: " + out + ">";
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST_F(MissionFrame, StartCompletionAndSkipAreTracked) {
    kzot::TrackingManager* tracker = kzot::TrackingManager::Create("1.4.1c", 1, 1);
    kzot::EventDefinition definition;
    // The names decide both the keys and their order in the record; the version given to Create is
    // put in front of them as "ver".
    definition.parameters = {"mtype", "mid", "step", "rec", "secs", "lvl", "v7", "v8", "cash"};
    tracker->SetDefinition(Mission::kTrackingEvent, definition);
    PlayerStandIn* player = Player::GetInstance();
    // The records carry the level plus one: 2 is written as 3.
    player->level = 2;
    player->cash = 50;

    quarra::Timer::setTime(1000);
    ASSERT_NO_FATAL_FAILURE(Run(kSide));
    // Set after the start, because Start clears these statistics.
    m()->cashCollected = 12.5f;
    m()->killRespect = 3.25f;
    // 65999 ms are written as 65: whole seconds, cut off and not rounded.
    quarra::Timer::setTime(1000 + 65999);
    ASSERT_TRUE(m()->Complete(false));
    std::vector<kzot::CollectedEvent> events = tracker->TakeCollected();
    // One record from the start and two from the completion: the first of those carries the reward
    // of 200 and 20, the second the cash and respect collected on the way. Cash goes from 50 to
    // 250 between them, so the reward is paid before the completion is recorded.
    ASSERT_EQ(events.size(), 3u);
    for (const kzot::CollectedEvent& e : events) EXPECT_EQ(e.eventId, 13786);
    EXPECT_EQ(Jq("[keys_unsorted, .type, (.data | keys_unsorted)]", events[0].text),
              R"([["type","ts","token","data"],13786,["ver","mtype","mid","step","rec","secs","lvl","v7","v8","cash"]])");
    EXPECT_EQ(Jq("[.data[]]", events[0].text), R"(["1.4.1c",8942,901,9005,9009,0,3,0,0,50])");
    EXPECT_EQ(Jq("[.data[]]", events[1].text), R"(["1.4.1c",8942,901,9007,9009,65,3,200,20,250])");
    EXPECT_EQ(Jq("[.data[]]", events[2].text), R"(["1.4.1c",8942,901,9007,9008,65,3,12.5,3.25,250])");

    // The skip: the collected record with its step code.
    m()->Reset();
    quarra::Timer::setTime(5000);
    ASSERT_NO_FATAL_FAILURE(Run(kReplay));
    m()->cashCollected = 7.0f;
    quarra::Timer::setTime(5000 + 3000);
    m()->TrackSkip();
    events = tracker->TakeCollected();
    ASSERT_EQ(events.size(), 2u);
    // The respect is 0 and not the 3.25 from before, since the new start cleared it. Cash stays at
    // 250: a skip pays nothing.
    EXPECT_EQ(Jq("[.data[]]", events[1].text), R"(["1.4.1c",20847,904,9006,9008,3,3,7,0,250])");
    // The decimals keep their point even when whole (jq prints them as integers).
    EXPECT_NE(events[1].text.find(R"("v7":7.0,"v8":0.0,)"), std::string::npos) << events[1].text;
    EXPECT_NE(events[1].text.find(R"("secs":3,"lvl":3,)"), std::string::npos) << events[1].text;

    // Tutorials are not tracked.
    m()->Reset();
    ASSERT_NO_FATAL_FAILURE(Run(kTutorial));
    ASSERT_TRUE(m()->Complete(false));
    m()->TrackSkip();
    // Empty after a start, a completion and a skip, so all three leave the tutorial out.
    EXPECT_TRUE(tracker->TakeCollected().empty());
}

} // namespace
