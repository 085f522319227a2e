// The side missions in a small world of checkpoint templates and level points: the offer and its
// screen, the stage machine with its timer, pay and ending, the stop, and the three jobs' pickups
// and deliveries with their passengers and fades.
#include "Game/SideMissions/GSSideMissionMenu.h"
#include "Game/SideMissions/SideMissionJobs.h"
#include "Game/SideMissions/SideMissionManager.h"

#include "Core/StandInCalls.h"
#include "Game/HUD/GPS.h"
#include "Game/HUD/HudManager.h"
#include "Game/Menus/InGameTextLayout.h"
#include "Game/Menus/MissionMenus.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CharacterValues.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/Checkpoint.h"
#include "StateMachine/StateMachine.h"
#include "kzf/event/Event.h"
#include "kzf/input/InputDevice.h"
#include "kzf/input/InputManager.h"

#include "../Vehicles/VehicleKit.h"
#include "../World/LevelObjectKit.h"
#include "../../DeviceApplication.h"
#include "../../LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using quarra::vector3d;

// Trigger radius of the four job point templates. The rim checks build on it: a player exactly 200
// from a point has reached it, one at 201 has not.
constexpr int32_t kRadius = 200;

// The fixture behind these tests: one player object, one test vehicle the player sits in, and the
// templates the jobs create their points from. Nothing spawns on its own, so a test adds the level
// points or the passenger it needs and then drives time through Frame.
class SideMissions : public leveltest::LevelObjects {
protected:
    // Builds the templates first, then the player and the car, and last puts the singletons back
    // to a known state, because they outlive a single test and would carry a popup, a fade or cash
    // over into the next one.
    void SetUp() override {
        // Templates up to the job points' indices; the four job points are checkpoints.
        while (int32_t(manager->metaTypes.size()) <= kPassengerPointMetaType) {
            // The table's size is both the next index and the loop's condition, so each pass has
            // to append exactly one template, a filler or a point, for the job points to land on
            // their fixed indices.
            const int32_t index = int32_t(manager->metaTypes.size());
            const bool point = index == kCollectionPointMetaType || index == kDeliveryPointMetaType ||
                               index == kDropOffPointMetaType || index == kPassengerPointMetaType;
            if (!point) {
                AddMetaType("Filler" + std::to_string(index));
                continue;
            }
            TriggerData r;
            // Assigning through the base reference fills the common part of the record and leaves
            // the trigger's own fields alone; the radius is set separately below.
            static_cast<LevelObjectData&>(r) = leveltest::Common("Point" + std::to_string(index), Checkpoint::kTypeId);
            r.radius = kRadius;
            AddTemplate(leveltest::BytesOf(r));
        }
        player_ = new LevelObject(true);
        player_->name = "player";
        player_->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
        // Far from every point the jobs may place (a level an earlier test loaded may be there).
        player_->SetPosition(vector3d(-900000, 0, 0));
        manager->AddToList(player_, 0);
        SetPlayerObject(player_);
        car_ = new TestVehicle(true);
        car_->name = "car";
        car_->SetSeatCount(4);
        car_->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
        // The vehicle's metatype decides which job is chosen. The car starts as the taxi, so a
        // test that wants another job changes this index before it runs its first frame.
        car_->metaTypeIndex = kTaxiJobTraits.vehicleMetaType;
        manager->AddToList(car_, 0);
        GetPlayerState().currentVehicle = car_;

        CHudManager::GetInstance()->Reset();
        GPS::GetInstance()->Reset();
        InGameTextLayout::GetInstance()->Reset();
        NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
        menus->inGameTextLayout = true;
        menus->popupShown = menus->popupAnswered = false;
        menus->popupAnswer = 0;
        StoryManager::GetInstance()->GetMission()->state = kMissionNone;
        ScriptManager* scripts = ScriptManager::GetInstance();
        scripts->fadeAlpha = scripts->fadeRemaining = ScriptManager::kNoFade;
        scripts->paused = false;
        StateMachine::GetInstance()->Clear();
        Player::GetInstance()->cash = 0;
        // A fixed seed makes the random offer delay and the other rand draws repeat from run to
        // run.
        std::srand(163);
        // Throws away what the set-up itself recorded, so that a test reads the calls it caused.
        TakeStandInCalls();
    }
    void TearDown() override {
        StateMachine::GetInstance()->Clear();
        SideMissionManager::Destroy();
        NativeMenuMgr::GetInstance()->inGameTextLayout = false;
        // The player state is global and outlives the fixture, so it must not keep pointing at
        // this test's car.
        GetPlayerState().currentVehicle = nullptr;
        Clean();
    }

    // A dormant level point of the metatype at (x, y, 0).
    LevelObject* AddPoint(int32_t metaType, const char* name, float x, float y) {
        LevelObject* o = manager->CreateFromMetaType(metaType);
        EXPECT_NE(o, nullptr);
        o->name = name;
        o->SetMetaType(metaType);
        o->SetPosition(vector3d(x, y, 0));
        // List 2 holds the dormant objects. The collection test relies on this when it expects its
        // hidden points to be back in that list.
        manager->AddToList(o, 2);
        return o;
    }
    // A pedestrian in the world, given to the job as its passenger.
    Character* AddPassenger(SideMission* job, const vector3d& at) {
        auto* c = new Character(true);
        c->name = "passenger";
        c->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(0));
        c->SetPosition(at);
        // List 0 is the live world; the passenger tests look there to see whether somebody stayed
        // or was removed.
        manager->AddToList(c, 0);
        // Sets the job's passenger directly, so a test knows exactly which character the job holds
        // and where it stands, without needing a pedestrian template.
        job->passenger = c;
        return c;
    }
    // One frame: the state stack (the offer screen) with the frame time, then the side missions,
    // then what the frame hands back to the manager is deleted.
    void Frame(int32_t ms) {
        // The state stack runs before the side missions, so an answer given on the offer screen is
        // already in effect when the manager updates in the same frame.
        StateMachine::GetInstance()->Update(double(ms));
        SideMissionManager::Update(ms);
        manager->PurgeDeleted();
    }
    // Frames until the predicate holds (at most `limit` of them); how many ran.
    template <class F>
    int32_t FramesUntil(F done, int32_t ms = 16, int32_t limit = 1000) {
        int32_t n = 0;
        // The predicate is tested before the first frame, so a condition that already holds costs
        // no frame and returns 0. Reaching the limit is not an error here, which is why callers
        // check the state afterwards. The default of 1000 frames of 16 ms is 16 seconds, far
        // beyond the longest offer delay of about 3.
        while (!done() && n < limit) {
            Frame(ms);
            ++n;
        }
        return n;
    }
    void MovePlayerTo(const vector3d& at) { player_->SetPosition(at); }
    // Straight to a running first stage of the current job, past the offer screen.
    void StartJob() {
        FramesUntil([] { return SideMissionManager::managerState == kSideMissionOffered; });
        ASSERT_EQ(SideMissionManager::managerState, kSideMissionOffered);
        // Accepts directly on the manager instead of through the popup. Two frames then follow:
        // the job passes through its stage start and is on its way to the pickup after the second.
        SideMissionManager::Accept();
        Frame(16);
        Frame(16);
        ASSERT_EQ(SideMissionManager::current->jobState, kJobToPickup);
    }
    static bool Has(const std::vector<std::string>& calls, const std::string& call) {
        // Compares whole strings, so a call matches only with its name and all its arguments as
        // recorded.
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    static int32_t Fade() { return ScriptManager::GetInstance()->fadeAlpha.load(); }
    // The alpha alone can't tell whether a fade runs: a screen held black has alpha 255 with no
    // fade in progress. The remaining time is what separates the two.
    static bool Fading() { return ScriptManager::GetInstance()->fadeRemaining.load() != ScriptManager::kNoFade; }

    LevelObject* player_ = nullptr;
    // A test vehicle, so that tests can read back the calls made on it and see through m_kinematic
    // whether it is being held.
    TestVehicle* car_ = nullptr;
};

// Covers the choice of job from the vehicle and the random delay before the offer. Each seed gets
// a freshly created manager, since the previous pass ends with the offer standing.
TEST_F(SideMissions, TheOfferFollowsTheVehicleComesAfterTwoToThreeSecondsAndAlwaysStartsAtStageOne) {
    SideMissionManager::Create();
    // On foot with no job chosen before: nothing in ten seconds.
    GetPlayerState().currentVehicle = nullptr;
    // 625 frames of 16 ms make the ten seconds.
    for (int i = 0; i < 625; ++i) Frame(16);
    EXPECT_EQ(SideMissionManager::managerState, kSideMissionIdle);
    EXPECT_EQ(SideMissionManager::current, nullptr);
    EXPECT_FALSE(CHudManager::GetInstance()->IsSideMissionButtonShown());

    // In the taxi: the count-down starts; the offer (sound and button) comes 2000-2999 ms later,
    // and until then the job is put back to stage 1 every frame.
    for (unsigned seed : {1u, 2u, 77u}) {
        SCOPED_TRACE(seed);
        std::srand(seed);
        SideMissionManager::Create();
        GetPlayerState().currentVehicle = car_;
        Frame(10);
        ASSERT_EQ(SideMissionManager::managerState, kSideMissionCountingDown);
        ASSERT_EQ(SideMissionManager::current, SideMissionManager::taxiJob);
        int32_t elapsed = 0;
        TakeStandInCalls();
        // The 5000 ms cap ends the loop if the offer does not come; the range checks below then
        // fail instead of the test hanging.
        while (SideMissionManager::managerState == kSideMissionCountingDown && elapsed < 5000) {
            // Any stage other than 1 would do. It is spoiled before every frame so that a reset
            // done just once, at the start of the count-down, would be noticed.
            SideMissionManager::current->stage = 7;
            Frame(10);
            elapsed += 10;
            EXPECT_EQ(SideMissionManager::current->stage, 1);
        }
        EXPECT_GE(elapsed, 2000);
        // The delay is used up in whole frames of 10 ms, so the longest draw of 2999 ms takes 300
        // frames. That is why the upper bound is 3000 and not 2999.
        EXPECT_LE(elapsed, 3000);
        EXPECT_TRUE(CHudManager::GetInstance()->IsSideMissionButtonShown());
        EXPECT_TRUE(Has(TakeStandInCalls(), "SoundManager::playEx car_cb 1.000000 1.000000 0 0"));
    }
    // Out of the vehicle the chosen job stays; another job's vehicle chooses its job.
    GetPlayerState().currentVehicle = nullptr;
    Frame(16);
    EXPECT_EQ(SideMissionManager::current, SideMissionManager::taxiJob);
    // The same car object becomes another job's vehicle just by its metatype, and the next frame
    // picks the new job even though the taxi's was still chosen.
    car_->metaTypeIndex = kCollectionJobTraits.vehicleMetaType;
    GetPlayerState().currentVehicle = car_;
    Frame(16);
    EXPECT_EQ(SideMissionManager::current, SideMissionManager::collectionJob);
}

// Goes through the states in which a press must be ignored, then through a refusal and an
// acceptance with everything the offer screen takes over and has to give back.
TEST_F(SideMissions, TheButtonOpensTheOfferScreenOnlyWhileTheOfferStandsAndTheAnswerAcceptsOrRefuses) {
    SideMissionManager::Create();
    StateMachine* machine = StateMachine::GetInstance();
    // The route has to be on beforehand, or its being switched off by the screen and back on by a
    // refusal could not be seen.
    GPS::GetInstance()->Activate(0);
    // Nothing offered (no job chosen yet): nothing.
    SideMissionManager::OnButtonPressed();
    EXPECT_EQ(machine->StateCount(), 0u);
    Frame(16);
    // Counting down: the press does nothing.
    ASSERT_EQ(SideMissionManager::managerState, kSideMissionCountingDown);
    SideMissionManager::OnButtonPressed();
    EXPECT_EQ(machine->StateCount(), 0u);
    FramesUntil([] { return SideMissionManager::managerState == kSideMissionOffered; });
    // The story mission running: nothing either.
    StoryManager::GetInstance()->GetMission()->state = kMissionRunning;
    SideMissionManager::OnButtonPressed();
    EXPECT_EQ(machine->StateCount(), 0u);
    StoryManager::GetInstance()->GetMission()->state = kMissionNone;

    // 1 refuses and 2 accepts. The refusal has to come first: after it a new offer arrives for the
    // second pass, while an accepted job would keep running and no further offer would come.
    for (int32_t answer : {1, 2}) {
        SCOPED_TRACE(answer);
        FramesUntil([] { return SideMissionManager::managerState == kSideMissionOffered; });
        ASSERT_EQ(SideMissionManager::managerState, kSideMissionOffered);
        TakeStandInCalls();
        // The HUD's control event of the shown button.
        CHudManager::GetInstance()->PressSideMissionButton();
        ASSERT_EQ(machine->StateCount(), 1u);
        EXPECT_TRUE(machine->GetTopState()->IsKindOf(GSSideMissionMenuRtti()));
        EXPECT_FALSE(CHudManager::GetInstance()->IsSideMissionButtonShown());
        EXPECT_FALSE(GPS::GetInstance()->IsActive());
        EXPECT_TRUE(IsBlockingMenuOpen());
        EXPECT_TRUE(ScriptManager::GetInstance()->paused.load());
        EXPECT_FALSE(CHudManager::GetInstance()->IsHudShown());
        EXPECT_TRUE(NativeMenuMgr::GetInstance()->popupShown);
        EXPECT_EQ(InGameTextLayout::GetInstance()->offerText, kTaxiJobTraits.offerText);
        // The car is stopped while the screen is up.
        EXPECT_TRUE(Has(car_->Take(), "Reset"));
        // No answer yet: the screen waits.
        Frame(16);
        EXPECT_EQ(machine->StateCount(), 1u);
        // Stores the answer as the popup would; the screen picks it up in the next frame, closes
        // itself and clears it.
        InGameTextLayout::GetInstance()->AnswerOfferPopup(answer);
        Frame(16);
        EXPECT_EQ(machine->StateCount(), 0u);
        EXPECT_FALSE(IsBlockingMenuOpen());
        EXPECT_FALSE(ScriptManager::GetInstance()->paused.load());
        EXPECT_TRUE(CHudManager::GetInstance()->IsHudShown());
        EXPECT_FALSE(NativeMenuMgr::GetInstance()->popupAnswered);
        EXPECT_FALSE(NativeMenuMgr::GetInstance()->popupShown);
        // The popup gone, a late answer is nobody's.
        InGameTextLayout::GetInstance()->AnswerOfferPopup(2);
        EXPECT_FALSE(NativeMenuMgr::GetInstance()->popupAnswered);
        if (answer == 2) {
            EXPECT_EQ(SideMissionManager::current->jobState, kJobStageStart);
            // The job running: the button does nothing.
            SideMissionManager::OnButtonPressed();
            EXPECT_EQ(machine->StateCount(), 0u);
        } else {
            // A refusal gives the route back, and the offer comes again after a new delay.
            EXPECT_TRUE(GPS::GetInstance()->IsActive());
            // The count-down runs again by the end of the very frame that took the refusal,
            // without a frame of idling in between that the test could see.
            EXPECT_EQ(SideMissionManager::managerState, kSideMissionCountingDown);
            EXPECT_FALSE(SideMissionManager::current->IsActive());
        }
    }
}

// The HUD's button opens the offer and the keyboard answers the popup: Return OK, Escape and
// Backspace refuse. A hidden button takes no press.
TEST_F(SideMissions, TheButtonOpensTheOfferAndTheKeysAnswerThePopup) {
    gametest::DeviceApplication app;
    kzf::InputManager& input = app.GetInputManager();
    // One frame of the devices: the key goes down, the state stack runs, the frame ends and the
    // key comes up.
    auto keyFrame = [&](int32_t key) {
        // The press is queued and dispatched before Frame so that the offer screen finds the key
        // down in this frame. EndFrame closes the devices' frame before the release is sent, and
        // the release lets the next call count as a new press.
        kzf::KeyEvent k;
        k.type = uint16_t(kzf::IET_KEY_PRESSED);
        k.device = input.GetKeyboard();
        k.key = key;
        app.GetEventManager().QueueEvent(k);
        app.GetEventManager().DispatchQueued();
        Frame(16);
        input.EndFrame();
        k.type = uint16_t(kzf::IET_KEY_RELEASED);
        app.GetEventManager().QueueEvent(k);
        app.GetEventManager().DispatchQueued();
        input.EndFrame();
    };
    SideMissionManager::Create();
    StateMachine* machine = StateMachine::GetInstance();
    Frame(16);
    ASSERT_EQ(SideMissionManager::managerState, kSideMissionCountingDown);
    // The HUD's button, as a touch on it presses it.
    auto pressButton = [&] {
        CHudManager::GetInstance()->PressSideMissionButton();
        Frame(16);
    };
    // During the count-down the button is hidden, and a press through the HUD has to be dropped
    // there.
    pressButton();
    EXPECT_EQ(machine->StateCount(), 0u) << "the button is not shown yet";
    const struct {
        int32_t refuseKey;   // -1: Return accepts
        bool accepted;
    } rows[] = {{kzf::kKeyEscape, false}, {kzf::kKeyBackspace, false}, {-1, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.refuseKey);
        FramesUntil([] { return SideMissionManager::managerState == kSideMissionOffered; });
        ASSERT_TRUE(CHudManager::GetInstance()->IsSideMissionButtonShown());
        pressButton();
        ASSERT_EQ(machine->StateCount(), 1u) << "the button opened the offer";
        // Space is bound to no answer, so the screen must survive it; this shows that the keys
        // below close the popup by what they are and not as just any key.
        keyFrame(kzf::kKeySpace);
        EXPECT_EQ(machine->StateCount(), 1u) << "another key answers nothing";
        keyFrame(row.refuseKey >= 0 ? row.refuseKey : kzf::kKeyReturn);
        EXPECT_EQ(machine->StateCount(), 0u);
        // Right after the answer the manager may still be preparing the stage with the job not yet
        // active, so either sign counts as a start.
        const bool started = SideMissionManager::current->IsActive() ||
                             SideMissionManager::managerState == kSideMissionStartingStage;
        EXPECT_EQ(started, row.accepted);
    }
}

// Leaving the vehicle ends a running job with the fail text; with none running it changes
// nothing.
TEST_F(SideMissions, LeavingTheVehicleEndsARunningJobWithTheFailText) {
    SideMissionManager::Create();
    SideMissionManager::OnPlayerLeftVehicle();
    EXPECT_TRUE(TakeStandInCalls().empty()) << "no job: nothing at all";
    StartJob();
    SideMissionManager::OnPlayerLeftVehicle();
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_TRUE(Has(calls, "CHudManager::SetInGameText 12505 3000"));
    // Checked without another frame: the car is still the player's current vehicle here, and the
    // next update would choose the taxi job and begin a new count-down.
    EXPECT_EQ(SideMissionManager::current, nullptr);
    EXPECT_EQ(SideMissionManager::managerState, kSideMissionIdle);
}

TEST_F(SideMissions, TheTimerShowsMinutesSecondsAndHundredthsAndNoneWithoutALimit) {
    SideMissionManager::Create();
    // Puts the job into a running state by hand, since the display is all that is tested and
    // neither an offer nor a pickup is needed for it.
    SideMissionManager::current = SideMissionManager::taxiJob;
    SideMissionManager::current->jobState = kJobDelivering;
    struct Case {
        int32_t timer;
        bool shown;
        int32_t minutes, seconds, hundredths;
    } cases[] = {
        {65432, true, 1, 5, 43}, {0, true, 0, 0, 0}, {59999, true, 0, 59, 99}, {kSideMissionNoTimer, false, 0, 0, 0},
    };
    InGameTextLayout* layout = InGameTextLayout::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer);
        SideMissionManager::current->timer = c.timer;
        SideMissionManager::UpdateTimerDisplay();
        EXPECT_EQ(layout->timerShown, c.shown);
        EXPECT_EQ(layout->timerMinutes, c.minutes);
        EXPECT_EQ(layout->timerSeconds, c.seconds);
        EXPECT_EQ(layout->timerHundredths, c.hundredths);
    }
}

TEST_F(SideMissions, ATimerReachingZeroFailsTheJobInThatFrameWithoutPay) {
    // One frame of 16 ms takes a timer of 16 to exactly 0, which fails the job, and one of 17 to
    // 1, which leaves it running.
    for (int32_t left : {16, 17}) {
        SCOPED_TRACE(left);
        SideMissionManager::Create();
        StartJob();
        SideMission* job = SideMissionManager::current;
        job->jobState = kJobDelivering;
        job->timer = left;
        // A reward is waiting, so the cash check below would show it if a failed stage were paid.
        job->reward = 800.0f;
        TakeStandInCalls();
        Frame(16);
        const bool failed = left == 16;
        EXPECT_EQ(job->IsActive(), !failed);
        EXPECT_EQ(job->result, failed ? kSideMissionFailed : kSideMissionNoResult);
        EXPECT_EQ(Has(TakeStandInCalls(), "CHudManager::SetInGameText 12505 3000"), failed);
        if (failed) {
            // Pay comes in the frame after a stage's end, as the tenth-stage test shows, so the
            // cash is looked at one frame after the failure.
            Frame(16);
            EXPECT_EQ(Player::GetInstance()->cash, 0) << "a failed stage pays nothing";
            EXPECT_EQ(SideMissionManager::managerState, kSideMissionIdle);
        }
    }
}

// Sets stage, state and reward by hand to reach the last two stages without driving the first
// eight. What it shows is the difference between them: the ninth leads on to another stage, the
// tenth completes the job.
TEST_F(SideMissions, TheTenthStageAddsTheBonusPaysAndTheOfferComesAgain) {
    SideMissionManager::Create();
    StartJob();
    SideMission* job = SideMissionManager::current;
    const int32_t cashBefore = Player::GetInstance()->cash;
    // The ninth stage: its pay, the progress line, and the next stage two frames later.
    job->stage = 9;
    job->progressText = "Taxi 9/10";
    job->jobState = kJobStageEnd;
    job->reward = 412.7f;
    TakeStandInCalls();
    Frame(16);
    Frame(16);
    EXPECT_TRUE(Has(TakeStandInCalls(), "CHudManager::ShowProgressText Taxi 9/10 3000"));
    // The pay is a whole number with the fraction dropped: 412.7 adds 412.
    EXPECT_EQ(Player::GetInstance()->cash, cashBefore + 412);
    EXPECT_EQ(SideMissionManager::managerState, kSideMissionBetweenStages);
    FramesUntil([job] { return job->jobState == kJobToPickup; });
    EXPECT_EQ(SideMissionManager::managerState, kSideMissionStageRunning);
    EXPECT_EQ(job->stage, 10);
    // The tenth: the bonus with the stage's reward, result 1, then idle and a new offer.
    job->jobState = kJobStageEnd;
    job->reward = 500.0f;
    TakeStandInCalls();
    Frame(16);
    EXPECT_EQ(job->result, kSideMissionCompleted);
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_TRUE(Has(calls, "CHudManager::ShowResultText 12500 3000"));
    EXPECT_TRUE(Has(calls, "CHudManager::SetInGameText 12785 3000"));
    Frame(16);
    // The sum of both stages and the bonus: 412 from the ninth, 500 from the tenth and the taxi's
    // completion bonus, which the ninth must not have paid.
    EXPECT_EQ(Player::GetInstance()->cash, cashBefore + 412 + 500 + kTaxiJobTraits.completionBonus);
    EXPECT_EQ(SideMissionManager::managerState, kSideMissionIdle);
    Frame(16);
    EXPECT_EQ(SideMissionManager::managerState, kSideMissionCountingDown);
    // The frame that starts the count-down draws the delay but is not expected to take its own 16
    // ms off, so even the shortest draw still reads 2000 here.
    EXPECT_GE(SideMissionManager::offerDelay, 2000);
}

TEST_F(SideMissions, StoppingWithoutARunningJobChangesNothing) {
    SideMissionManager::Create();
    GPS::GetInstance()->Deactivate(0);
    FramesUntil([] { return SideMissionManager::managerState == kSideMissionOffered; });
    // A destination that belongs to no job. It has to survive the first stop, and the route must
    // stay switched off, because without a running job there is nothing to clean up.
    GPS::GetInstance()->AddDestination(vector3d(5, 5, 0));
    TakeStandInCalls();
    SideMissionManager::StopSideMission(1);
    EXPECT_TRUE(TakeStandInCalls().empty());
    EXPECT_EQ(SideMissionManager::managerState, kSideMissionOffered);
    EXPECT_TRUE(CHudManager::GetInstance()->IsSideMissionButtonShown());
    EXPECT_FALSE(GPS::GetInstance()->IsActive());
    EXPECT_EQ(GPS::GetInstance()->GetDestinations().size(), 1u);
    // A running one ends with the fail text, its points gone and the route back.
    SideMissionManager::Accept();
    Frame(16);
    Frame(16);
    ASSERT_TRUE(SideMissionManager::taxiJob->IsActive());
    SideMissionManager::StopSideMission(1);
    const std::vector<std::string> calls = TakeStandInCalls();
    EXPECT_TRUE(Has(calls, "CHudManager::SetInGameText 12505 3000"));
    EXPECT_EQ(SideMissionManager::current, nullptr);
    EXPECT_EQ(SideMissionManager::managerState, kSideMissionIdle);
    EXPECT_TRUE(GPS::GetInstance()->GetDestinations().empty());
    // The route was switched off at the top of the test, so it is the stop of the running job that
    // switches it on.
    EXPECT_TRUE(GPS::GetInstance()->IsActive());
    // The target is a member of the single job classes and not of SideMission, hence the cast; it
    // must be empty once its point has been given back.
    EXPECT_FALSE(static_cast<TaxiJob*>(SideMissionManager::taxiJob)->target);
}

// Follows one collection stage from the three pickups to the delivery, then the next stage, and
// ends with a stop halfway. The pickups belong to the level and are shown and hidden, while the
// delivery point is made for the stage and deleted after it.
TEST_F(SideMissions, TheCollectionPickupAtTheFirstPointReachedHidesThemAllAndTheRimCounts) {
    LevelObject* points[] = {AddPoint(kCollectionPointMetaType, "pickup_a", 1000, 0),
                             AddPoint(kCollectionPointMetaType, "pickup_b", 2000, 0),
                             AddPoint(kCollectionPointMetaType, "pickup_c", 3000, 0)};
    car_->metaTypeIndex = kCollectionJobTraits.vehicleMetaType;
    SideMissionManager::Create();
    StartJob();
    auto* job = static_cast<CollectionJob*>(SideMissionManager::current);
    ASSERT_EQ(job->pickupPoints.size(), 3u);
    for (LevelObject* p : points) EXPECT_TRUE(p->IsActive()) << p->name;
    // Just outside the second point, then exactly on its rim.
    MovePlayerTo(vector3d(2000 + kRadius + 1, 0, 0));
    Frame(16);
    EXPECT_EQ(job->jobState, kJobToPickup);
    MovePlayerTo(vector3d(2000 + kRadius, 0, 0));
    Frame(16);
    EXPECT_EQ(job->jobState, kJobPickupDone);
    for (LevelObject* p : points) EXPECT_FALSE(p->IsActive()) << p->name;
    ASSERT_NE(job->target, nullptr);
    EXPECT_EQ(job->target->metaTypeIndex, kDeliveryPointMetaType);
    // The time for the delivery has a lower limit, so a near delivery point still leaves at least
    // the minimum.
    EXPECT_GE(job->timer, kSideMissionMinTimeMs);
    EXPECT_EQ(GPS::GetInstance()->GetDestinations().size(), 1u);
    // The delivery point reached: the point goes (and is deleted by the next purge).
    Frame(16);
    MovePlayerTo(job->target->GetPosition() + vector3d(0, float(kRadius), 0));
    Frame(16);
    EXPECT_EQ(job->target, nullptr);
    EXPECT_EQ(job->jobState, kJobDelivered);
    EXPECT_TRUE(GPS::GetInstance()->GetDestinations().empty());
    Frame(16);
    int32_t deliveryPoints = 0;
    // Searches every list of the manager, since an object merely moved to another list would still
    // exist. The comparison adds 1 for each match.
    for (int32_t list = 0; list < GameObjectManager::kListCount; ++list)
        for (LevelObject* o = manager->GetListHead(list); o; o = o->next) deliveryPoints += o->metaTypeIndex == kDeliveryPointMetaType;
    EXPECT_EQ(deliveryPoints, 0) << "the delivery point is deleted once handed back";
    FramesUntil([] { return SideMissionManager::managerState == kSideMissionBetweenStages; });
    EXPECT_EQ(job->stage, 2);
    // The next stage shows all three again.
    FramesUntil([job] { return job->jobState == kJobToPickup; });
    for (LevelObject* p : points) EXPECT_TRUE(p->IsActive()) << p->name;
    // A stop during the delivery leaves the hidden points dormant, none of them kept among the
    // objects to delete.
    MovePlayerTo(points[0]->GetPosition());
    FramesUntil([job] { return job->jobState == kJobDelivering; });
    SideMissionManager::StopSideMission(1);
    manager->PurgeDeleted();
    // The purge has already run, so level points wrongly handed over for deletion would be gone;
    // the loop below expects them in the dormant list instead.
    EXPECT_EQ(manager->GetListHead(4), nullptr);
    for (LevelObject* p : points) EXPECT_EQ(p->list, manager->GetList(2)) << p->name;
}

// Steps through the rescue pickup frame by frame. The passenger may vanish only when the screen is
// fully black, and until the fade back in has ended the vehicle stays held and the HUD hidden.
TEST_F(SideMissions, TheRescuePassengerGoesOnlyBehindACompletedFadeAndTheVehicleIsHeldMeanwhile) {
    AddPoint(kDropOffPointMetaType, "hospital_a", 5000, 0);
    AddPoint(kDropOffPointMetaType, "hospital_b", 6000, 0);
    car_->metaTypeIndex = kRescueJobTraits.vehicleMetaType;
    SideMissionManager::Create();
    StartJob();
    auto* job = static_cast<RescueJob*>(SideMissionManager::current);
    ASSERT_NE(job->target, nullptr);
    EXPECT_EQ(job->target->metaTypeIndex, kPassengerPointMetaType);
    AddPassenger(job, job->target->GetPosition());
    MovePlayerTo(job->target->GetPosition());
    // The fade out: the passenger is there until the frame that finds the screen black.
    int32_t frames = 0;
    while (job->passenger && frames < 100) {
        Frame(50);
        ++frames;
        // Looks only at frames that leave the passenger in place; in the last pass it is gone and
        // the fade out has ended, so these checks would no longer hold.
        if (job->passenger) {
            EXPECT_TRUE(Fading()) << frames;
            EXPECT_TRUE(car_->m_kinematic);
        }
    }
    // With 50 ms a frame the six steps cover 300 ms. Another frame time would give another count.
    EXPECT_EQ(frames, 8) << "a start, six steps of 50 ms, and the end";
    EXPECT_EQ(Fade(), 255);
    EXPECT_FALSE(Fading());
    EXPECT_FALSE(CHudManager::GetInstance()->IsHudShown());
    ASSERT_NE(job->target, nullptr);
    // Either hospital may be chosen, so only the start of the name is compared. The target has
    // already moved on to the drop-off although the state still says pickup.
    EXPECT_EQ(job->target->name.rfind("hospital_", 0), 0u);
    EXPECT_EQ(job->jobState, kJobToPickup) << "the pickup is reported after the fade in";
    FramesUntil([job] { return job->jobState != kJobToPickup; }, 50);
    EXPECT_EQ(Fade(), 0);
    EXPECT_TRUE(CHudManager::GetInstance()->IsHudShown());
    EXPECT_FALSE(car_->m_kinematic);
    EXPECT_GT(job->reward, 0.0f);
    // The drop-off: fades only inside its radius, then the stage ends.
    Frame(16);
    MovePlayerTo(job->target->GetPosition());
    FramesUntil([job] { return !job->IsActive(); }, 50);
    // A finished stage that is not the last leaves no result; it shows in the stage number, which
    // is now 2.
    EXPECT_EQ(job->result, kSideMissionNoResult);
    EXPECT_EQ(job->stage, 2);
    EXPECT_EQ(Fade(), 0);
}

// The taxi's passenger is a guest: it takes a seat behind the black screen, gets out at the
// delivery point and is then released as an ordinary pedestrian instead of being removed.
TEST_F(SideMissions, TheTaxiPassengerBoardsBehindTheFadeAndStaysInTheWorldAfterTheRide) {
    SideMissionManager::Create();
    StartJob();
    auto* job = static_cast<TaxiJob*>(SideMissionManager::current);
    ASSERT_NE(job->target, nullptr);
    EXPECT_TRUE(job->passengerWatchesPlayer);
    Character* rider = AddPassenger(job, job->target->GetPosition());
    MovePlayerTo(job->target->GetPosition());
    // The step leaves 0 when the passenger boards. Up to then the rider must not be in a vehicle,
    // or the player would see it jump into the seat.
    for (int i = 0; i < 20 && job->step == 0; ++i) {
        Frame(50);
        if (job->step == 0) EXPECT_EQ(rider->getCurrentVehicle(), nullptr);
    }
    EXPECT_EQ(Fade(), 255);
    // Seats count from 0, so 3 is the last of the four the set-up gave the car. The rider and the
    // car each keep their side of the link, and both are checked.
    EXPECT_EQ(rider->m_seat, 3);
    EXPECT_EQ(rider->getCurrentVehicle(), car_);
    EXPECT_EQ(car_->getOccupant(3), rider);
    ASSERT_NE(job->target, nullptr);
    EXPECT_EQ(job->target->metaTypeIndex, kDeliveryPointMetaType);
    FramesUntil([job] { return job->jobState == kJobDelivering; }, 50);
    // At the delivery point the car is held while the passenger gets out; then it is free.
    MovePlayerTo(job->target->GetPosition());
    Frame(16);
    EXPECT_TRUE(car_->m_kinematic);
    FramesUntil([job] { return !job->IsActive(); });
    EXPECT_FALSE(car_->m_kinematic);
    // The job has let go of the rider, which lives on, so the checks below go through the test's
    // own pointer.
    EXPECT_EQ(job->passenger, nullptr);
    EXPECT_EQ(rider->getCurrentVehicle(), nullptr);
    EXPECT_EQ(car_->getOccupant(3), nullptr);
    EXPECT_TRUE(rider->flags & kPassengerAmbientFlag);
    EXPECT_EQ(rider->GetProperty(CharacterValue::IsScripted), 0);
    EXPECT_EQ(rider->list, manager->GetList(0)) << "the rider stays in the world";
}

// Here the job picks its passenger itself from the pedestrian templates, unlike in the tests that
// hand one over with AddPassenger.
TEST_F(SideMissions, TheJobsPassengerIsAPedestrianUnderScriptControlAndTheRescuesLiesDying) {
    // Pedestrians of both spawn groups.
    for (int32_t group : {0, 1}) {
        NpcData r;
        static_cast<LevelObjectData&>(r) = leveltest::Common("Pedestrian" + std::to_string(group), 10);
        r.randomPedestrian = 1;
        r.spawnGroup = group;
        AddTemplate(leveltest::BytesOf(r));
    }
    AddPoint(kDropOffPointMetaType, "hospital", 5000, 0);
    struct Case {
        const char* what;
        int32_t vehicle;
        bool dying, watching;
    } cases[] = {{"rescue", kRescueJobTraits.vehicleMetaType, true, false},
                 {"taxi", kTaxiJobTraits.vehicleMetaType, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car_->metaTypeIndex = c.vehicle;
        SideMissionManager::Create();
        TakeStandInCalls();
        StartJob();
        SideMission* job = SideMissionManager::current;
        Character* passenger = job->passenger;
        ASSERT_NE(passenger, nullptr);
        // The two jobs each declare their own target, so the cast has to match the vehicle that
        // chose the job.
        const LevelObject* target = c.vehicle == kTaxiJobTraits.vehicleMetaType ? static_cast<TaxiJob*>(job)->target
                                                                                  : static_cast<RescueJob*>(job)->target;
        ASSERT_NE(target, nullptr);
        EXPECT_LT((passenger->GetPosition() - target->GetPosition()).getLength(), 1.0f);
        EXPECT_FALSE(passenger->flags & kPassengerAmbientFlag);
        EXPECT_EQ(passenger->GetProperty(CharacterValue::IsScripted), 1);
        EXPECT_TRUE(Has(TakeStandInCalls(), "Character::createDebugPage " + passenger->name));
        EXPECT_EQ(passenger->IsDead(), c.dying);
        EXPECT_EQ(job->passengerWatchesPlayer, c.watching);
        SideMissionManager::StopSideMission(0);
        // The rescue's passenger goes with the job; the taxi's stays in the world.
        EXPECT_EQ(job->passenger, nullptr);
        bool inWorld = false;
        // Compares addresses without looking into the passenger, because after the stop the
        // rescue's may no longer exist.
        for (LevelObject* o = manager->GetListHead(0); o; o = o->next) inWorld = inWorld || o == passenger;
        EXPECT_EQ(inWorld, !c.dying);
    }
}

TEST_F(SideMissions, APassengerRemovedByTheObjectManagerIsNeverTouchedAgain) {
    struct Case {
        const char* what;
        int32_t vehicle;
    } cases[] = {{"rescue", kRescueJobTraits.vehicleMetaType}, {"taxi", kTaxiJobTraits.vehicleMetaType}};
    AddPoint(kDropOffPointMetaType, "hospital", 5000, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car_->metaTypeIndex = c.vehicle;
        SideMissionManager::Create();
        StartJob();
        SideMission* job = SideMissionManager::current;
        const LevelObject* target = c.vehicle == kTaxiJobTraits.vehicleMetaType ? static_cast<TaxiJob*>(job)->target
                                                                                  : static_cast<RescueJob*>(job)->target;
        ASSERT_NE(target, nullptr);
        Character* gone = AddPassenger(job, target->GetPosition());
        // Switched on for both jobs, so that the rescue's passenger too would be looked at every
        // frame if the job still held it.
        job->passengerWatchesPlayer = true;
        manager->DestroyObject(gone, true);
        // No frame has run since the removal: the job's pointer must be cleared at once, before an
        // update could use it.
        EXPECT_EQ(job->passenger, nullptr);
        // The pickup and the delivery run on without it (ASan sees any touch of the freed one).
        MovePlayerTo(target->GetPosition());
        FramesUntil([job] { return job->jobState == kJobDelivering; }, 50);
        EXPECT_EQ(job->jobState, kJobDelivering);
        SideMissionManager::StopSideMission(0);
        EXPECT_FALSE(Fading());
        EXPECT_TRUE(CHudManager::GetInstance()->IsHudShown());
    }
}

TEST_F(SideMissions, AStopDuringAFadeGivesTheScreenTheHudAndTheVehicleBack) {
    SideMissionManager::Create();
    StartJob();
    auto* job = static_cast<TaxiJob*>(SideMissionManager::current);
    ASSERT_NE(job->target, nullptr);
    MovePlayerTo(job->target->GetPosition());
    // The first frame starts the fade out and the second is one of its steps, so the stop below
    // falls well before the screen is black.
    Frame(50);
    Frame(50);
    ASSERT_TRUE(Fading());
    ASSERT_TRUE(car_->m_kinematic);
    ASSERT_FALSE(CHudManager::GetInstance()->IsHudShown());
    // A story mission starts in the middle of the fade out.
    SideMissionManager::StopSideMission(0);
    EXPECT_FALSE(Fading());
    // A fade that runs to its end leaves alpha 0, while a stopped one takes the overlay away
    // altogether, which is the kNoFade value.
    EXPECT_EQ(Fade(), ScriptManager::kNoFade);
    EXPECT_TRUE(CHudManager::GetInstance()->IsHudShown());
    EXPECT_FALSE(car_->m_kinematic);
}

TEST_F(SideMissions, AJobWhoseLevelHasNoPointsIsNotOfferedAndSaysSoOnce) {
    gametest::LogCapture log;
    struct Case {
        const char* what;
        int32_t vehicle;
        const char* line;
    } cases[] = {
        {"rescue without drop-offs", kRescueJobTraits.vehicleMetaType, "no points for the rescue job"},
        {"collection without pickups", kCollectionJobTraits.vehicleMetaType, "no points for the collection job"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car_->metaTypeIndex = c.vehicle;
        SideMissionManager::Create();
        // 400 frames of 16 ms are 6.4 seconds, more than twice the longest offer delay, so a
        // missing offer is not just a late one.
        for (int i = 0; i < 400; ++i) Frame(16);
        // The vehicle still chooses its job; it is the offer that is held back when the level has
        // no points for it.
        EXPECT_NE(SideMissionManager::current, nullptr);
        EXPECT_NE(SideMissionManager::managerState, kSideMissionOffered);
        EXPECT_FALSE(CHudManager::GetInstance()->IsSideMissionButtonShown());
        // The capture covers both passes, but each job has its own line, so a count of 1 means it
        // was written once over all 400 frames and not on every try.
        EXPECT_EQ(log.count(c.line), 1u) << log.text();
    }
}

} // namespace
