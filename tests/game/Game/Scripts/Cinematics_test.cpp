// The script manager's cinematic state machine, its fade, the holding of other scripts, the skip
// of a cutscene without a scene, and the trigger file's reader (with a bounded fuzz).
#include "Game/Scripts/CinematicTriggers.h"
#include "IO/DataStream/TableReader.h"

#include "CinematicsKit.h"
#include "../../LogCapture.h"

#include <cstring>
#include <random>

namespace {

using namespace cinetest;

// StoryWait is the kit's Hold here, so a script that reaches it stays there. In Cut, CineStart is
// command 0 and StoryWait command 1, which the skip test relies on. Caller gives a script that
// waits for another one.
const char* const kStory = R"(
category story
script Cut
  CineStart switchFlag=1
  StoryWait duration=0
end
script Caller
  CineStart switchFlag=1
  ScriptPlay script=@Called
end
script Called
  StoryWait duration=0
end
script Other
  StoryWait duration=0
end
mission First chapter=1 number=1
)";

// Loading in the constructor gives each test a freshly compiled story. If an ASSERT in Load fails,
// googletest does not run the test body.
class Cinematics : public Fixture {
protected:
    Cinematics() { Load(kStory); }
};

TEST_F(Cinematics, PlayingOnlyInTheStatesOneToThree) {
    for (int32_t state : {0, 1, 2, 3}) {
        m()->SetCinematicState(state);
        EXPECT_EQ(m()->IsCinematicPlaying(), state >= 1 && state <= 3) << state;
        EXPECT_EQ(m()->cinematicState.load(), state);
    }
    m()->SetCinematicState(0);
    // Drops what the change from 3 to 0 recorded, so that only the repeated 0 is measured.
    TakeStandInCalls();
    m()->SetCinematicState(0);
    EXPECT_TRUE(TakeStandInCalls().empty()) << "the state it has runs nothing";
}

TEST_F(Cinematics, EachStateRunsItsActionsInOrder) {
    NativeMenuMgr::GetInstance()->inGameTextLayout = true;
    WantedLevelManager* wanted = WantedLevelManager::GetInstance();
    wanted->heat = 40;
    // Set beforehand so that the check below can see state 1 clear it.
    m()->screenTapped = true;
    m()->SetCinematicState(1);
    // The order counts, as the lists are compared whole. The in-game texts are cleared twice,
    // first near the start and again after the tutorials are closed.
    const std::vector<std::string> start = {
        "CHudManager::HideHud",
        "menu clear in-game texts",
        "menu cinematic flag 1",
        "Player::ClearTargetLock",
        "Character::standIdle",
        "Character::setProperty 61 0",
        "Character::stopCurrentAction",
        "CHudManager::DisableScreenTouch",
        "camera target factor 0",
        "ClearObjectsOfKind 4",
        "ClearObjectsOfKind 5",
        "ClearObjectsOfKind 6",
        "ClearObjectsOfKind 7",
        "ClearObjectsOfKind 10",
        "ClearObjectsOfKind 13",
        "Character::ClearPropertyStates",
        "menu close tutorials",
        "menu clear in-game texts",
    };
    EXPECT_EQ(Calls({"CHudManager::", "menu ", "Player::", "Character::", "camera ", "ClearObjects"}), start);
    EXPECT_FALSE(m()->screenTapped);
    EXPECT_TRUE(HasCinematicOverlay());
    EXPECT_EQ(Application::GetPendingMenuAction(), 1);
    EXPECT_TRUE(wanted->frozen);
    EXPECT_EQ(wanted->savedHeat, 40);

    // 1 -> 2 in the next step: the player's control layout hands control back with the flag.
    GetPlayerMissionState().controlLayoutShown = true;
    // This flag comes out as switchCamera, which is why 0 is expected there below.
    m()->controlSwitchFlag = 0;
    m()->Update(16);
    EXPECT_EQ(m()->cinematicState.load(), 2);
    // A leave towards the on-foot handler without its camera (a cinematic plays: no transition
    // in the way).
    EXPECT_EQ(CControlManager::GetInstance()->state, CControlManager::kStateLeave);
    EXPECT_EQ(CControlManager::GetInstance()->pendingType, CControlManager::kOnFoot);
    EXPECT_EQ(CControlManager::GetInstance()->switchCamera, 0);

    // 3: the heat back and the player's cinematic byte cleared; then 0 in the next step.
    m()->SetCinematicState(3);
    EXPECT_FALSE(wanted->frozen);
    EXPECT_EQ(Calls({"Player::"}), std::vector<std::string>{"Player::cinematic 0"});
    // Set by hand so that the step to 0 has something to clear.
    m()->scenePlaying = true;
    m()->Update(16);
    EXPECT_EQ(m()->cinematicState.load(), 0);
    EXPECT_FALSE(m()->scenePlaying.load());
    EXPECT_FALSE(HasCinematicOverlay());
    // The take above emptied the record, so these calls belong to the step from 3 to 0. The
    // tutorial prefix is asked for only so that an unwanted tutorial would break the comparison.
    EXPECT_EQ(Calls({"CHudManager::ShowHud", "CHudManager::EnableScreenTouch", "menu tutorial"}),
              (std::vector<std::string>{"CHudManager::ShowHud", "CHudManager::EnableScreenTouch"}))
        << "no failure yet: no tutorial";
}

// Two whole rounds of start and end with one failure on record: the first shows the tutorial and
// sets cineTutorialShown, the second must record none.
TEST_F(Cinematics, TheTutorialShowsOnceAfterAFailure) {
    NativeMenuMgr::GetInstance()->inGameTextLayout = true;
    StoryManager::GetInstance()->GetMission()->SetFailCount(1);
    for (int round = 0; round < 2; ++round) {
        m()->SetCinematicState(1);
        m()->SetCinematicState(0);
        const std::vector<std::string> calls = Calls({"menu tutorial"});
        EXPECT_EQ(calls.size(), round == 0 ? 1u : 0u) << round;
        // EXPECT_EQ does not stop the test, so an empty list must not be indexed.
        if (!calls.empty()) {
            EXPECT_EQ(calls[0], "menu tutorial 12576 12577 0");
        }
    }
    EXPECT_TRUE(m()->cineTutorialShown);
}

TEST_F(Cinematics, FadeFromAndToBlack) {
    struct Case {
        bool in;
        std::vector<int32_t> alphas;
    };
    // From black, alpha is 255 * remaining / total with the fraction cut: after 100 of 1000 ms,
    // 229.5 gives 229. To black it is 255 minus that value, so the same step gives 26, not 25.
    const Case cases[] = {
        {true, {229, 204, 178, 153, 127, 102, 76, 51, 25, 0}},
        {false, {26, 51, 77, 102, 128, 153, 179, 204, 230, 255}},
    };
    for (const Case& c : cases) {
        if (c.in)
            m()->StartFadeIn(1000);
        else
            m()->StartFadeOut(1000);
        EXPECT_EQ(m()->fadeAlpha.load(), c.in ? 255 : 0);
        std::vector<int32_t> seen;
        // Ten steps are expected; the limit of 20 keeps a fade that never ends from hanging the
        // test.
        while (m()->IsFading() && seen.size() < 20) {
            m()->UpdateFade(100);
            seen.push_back(m()->fadeAlpha.load());
        }
        EXPECT_EQ(seen, c.alphas) << (c.in ? "from black" : "to black");
        EXPECT_EQ(m()->fadeMode, 0);
    }
}

// Holding has a state of its own, apart from paused. That lets the release wake Other without also
// resuming a script that was paused before the cinematic.
TEST_F(Cinematics, HeldScriptsAreReleasedAndNoOthers) {
    Script* cut = S("Cut");
    Script* other = S("Other");
    Script* paused = S("Called");
    cut->Start();
    other->Start();
    paused->Start();
    paused->Pause();
    m()->HoldOtherScripts(cut);
    EXPECT_EQ(cut->state, kScriptRunning);
    EXPECT_EQ(other->state, kScriptHeldByCinematic);
    EXPECT_EQ(paused->state, kScriptPaused);
    m()->ReleaseHeldScripts();
    EXPECT_EQ(other->state, kScriptRunning);
    EXPECT_EQ(paused->state, kScriptPaused);
}

TEST_F(Cinematics, SkipWithoutASceneRewindsTheCutsceneScriptsToTheirStart) {
    Script* cut = S("Cut");
    Script* caller = S("Caller");
    Script* other = S("Other");
    // One update takes Cut to its StoryWait and Caller into its ScriptPlay, where it waits for
    // Called.
    for (Script* s : {cut, caller, other}) {
        s->Start();
        s->Update(16);
    }
    // The two cutscene scripts are past their CineStart, one of them waiting for a call.
    cut->isCinematic = caller->isCinematic = 1;
    EXPECT_EQ(caller->state, kScriptWaitingForCall);
    // A skip is accepted in state 2; the next test shows it refused in state 1.
    m()->SetCinematicState(2);
    // A fade under way, so that the skip's cancelling of it shows as kNoFade.
    m()->StartFadeOut(300);
    const int32_t cutAt = cut->current;
    EXPECT_EQ(cutAt, 1);
    TakeStandInCalls();
    m()->SkipCinematic();
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.find("sfx_menu_cutscene_skip") != std::string::npos; }));
    EXPECT_EQ(m()->fadeAlpha.load(), ScriptManager::kNoFade);
    EXPECT_EQ(m()->fadeRemaining.load(), ScriptManager::kNoFade);
    // Caller was waiting for its call, so the skip must end that wait as well as move the script
    // back.
    EXPECT_EQ(caller->state, kScriptRunning) << "back to its CineStart and running";
    EXPECT_LE(caller->current, 0);
    EXPECT_EQ(cut->current, 0) << "rewound until its CineStart";
    EXPECT_EQ(other->state, kScriptRunning) << "not a cutscene script";
    EXPECT_TRUE(m()->IsSkippingCinematic());
    EXPECT_TRUE(m()->skipPending);
    EXPECT_TRUE(IsInMapMode());

    // A second skip does nothing.
    caller->current = 1;
    // Caller was moved to 1 by hand: another rewind would take it back to its start, so an
    // unchanged 1 proves that nothing ran.
    m()->SkipCinematic();
    EXPECT_EQ(caller->current, 1);
    EXPECT_EQ(m()->skipCount.load(), 1);

    // The state 3 ends the skip.
    m()->SetCinematicState(3);
    EXPECT_FALSE(m()->IsSkippingCinematic());
    EXPECT_FALSE(m()->skipPending);
}

// State 1 already counts as playing for IsCinematicPlaying, yet it is too early for a skip.
TEST_F(Cinematics, SkipOutsideThePlayingStateDoesNothing) {
    m()->SetCinematicState(1);
    m()->SkipCinematic();
    EXPECT_FALSE(m()->IsSkippingCinematic());
}

// --- the trigger file ----------------------------------------------------------------------------

std::vector<uint8_t> Ints(const std::vector<int32_t>& values) {
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// The layout is a frame count, the frames, a script count, the scripts. A count beyond the data
// yields the entries that are there, a negative one yields none, and both are logged. The two
// lists may differ in length without a log entry.
TEST(CinematicTriggers, CountsAreBoundedByTheBytesLeft) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<int32_t> frames, scripts;
        bool cutLogged;
    };
    std::vector<uint8_t> shortTail = Ints({1, 5, 2, 7});
    // Two scripts are announced, but after the 7 only one byte is left: the list ends at {7} and
    // the cut is logged.
    shortTail.push_back(9);
    const Case cases[] = {
        {"two and two", Ints({2, 1, 31, 2, 4, 6}), {1, 31}, {4, 6}, false},
        {"fewer scripts than frames", Ints({2, 1, 31, 1, 4}), {1, 31}, {4}, false},
        {"frame count past the bytes", Ints({1000000, 1, 2}), {1, 2}, {}, true},
        {"negative script count", Ints({1, 3, -5, 8}), {3}, {}, true},
        {"script count past the bytes", Ints({1, 3, 0x7fffffff, 8}), {3}, {8}, true},
        {"a cut last script", shortTail, {5}, {7}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gametest::LogCapture log;
        TableReader reader(c.bytes.data(), int32_t(c.bytes.size()), "scene.cinematicScripts.gmap");
        // The 99 must be gone afterwards: reading replaces the old contents instead of adding to
        // them.
        std::vector<int32_t> frames{99}, scripts{99};
        // Even a cut file counts as read; the log, which must name the file, is the only sign of
        // the cut.
        EXPECT_TRUE(ReadCinematicTriggers(reader, frames, scripts));
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(scripts, c.scripts);
        EXPECT_EQ(log.contains("scene.cinematicScripts.gmap"), c.cutLogged) << log.text();
    }
}

TEST(CinematicTriggers, BoundedFuzz) {
    gametest::LogCapture log;
    // The fixed seed gives the same inputs on each run, so a failing round can be repeated.
    std::mt19937 random(153);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes(random() % 48);
        for (uint8_t& b : bytes) b = uint8_t(random());
        // Often a plausible count up front, so that the lists are walked and not only refused.
        if (bytes.size() >= 4 && round % 2) bytes[0] = uint8_t(random() % 12), bytes[1] = bytes[2] = bytes[3] = 0;
        TableReader reader(bytes.data(), int32_t(bytes.size()), "fuzz");
        std::vector<int32_t> frames, scripts;
        ReadCinematicTriggers(reader, frames, scripts);
        // Each entry needs four bytes of input, so 47 bytes can give at most 11 entries in both
        // lists together. The return value is ignored, as random bytes have no expected result.
        ASSERT_LE((frames.size() + scripts.size()) * 4, bytes.size()) << round;
    }
}

} // namespace
