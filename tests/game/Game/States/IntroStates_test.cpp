// The intro state and the Flash test movie state.
#include "Game/States/GSMoviePlayer.h"
#include "Game/States/GSTestSwf.h"

#include "Core/FullScreenMovie.h"
#include "Core/LaunchSettings.h"
#include "Core/StandInCalls.h"
#include "Game/Flash/GameFlashHostInterface.h"
#include "swfplayer/host/PlayerContext.h"
#include "Game/Menus/GSSpaceCheckAtStartup.h"
#include "Game/Menus/NativeMenuMgr.h"

#include "../../DeviceApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A movie that finishes when told and records its stops.
class TestMovie : public FullScreenMovie {
public:
    TestMovie() : FullScreenMovie(nullptr) {}
    bool IsFinished() override { return finished; }
    void Stop() override { ++stops; }
    bool finished = false;
    int stops = 0;
};

class IntroStates : public ::testing::Test {
protected:
    IntroStates() {
        StateMachine::GetInstance()->Clear();
        // The player's context outlives tests: one that an earlier test's start-up made holds
        // that test's device.
        swfplayer::PlayerContext::resetForTests();
    }
    ~IntroStates() override {
        StateMachine::GetInstance()->Clear();
        NativeMenuMgr::GetInstance()->ResetMainMenuSide();
        swfplayer::PlayerContext::resetForTests();
        GetLaunchSettings().flashTestFile.clear();
        TakeStandInCalls();
    }
};

TEST_F(IntroStates, WithoutAMovieTheFirstUpdateHandsOverToTheStorageCheck) {
    StateMachine* machine = StateMachine::GetInstance();
    auto* intro = new GSMoviePlayer;
    machine->SwitchState(intro);
    EXPECT_EQ(intro->GetMovie(), nullptr);
    machine->Update(16.0);
    ASSERT_EQ(machine->StateCount(), 1u);
    EXPECT_TRUE(machine->IsTopStateOfKind(GSSpaceCheckAtStartupRtti()));
}

TEST_F(IntroStates, AnUnfinishedMovieKeepsTheIntroAndItsExitStopsIt) {
    struct Case {
        bool finished;
        bool stays;
        int stopsOnExit;
    };
    for (Case c : {Case{false, true, 1}, Case{true, false, 0}}) {
        SCOPED_TRACE(c.finished);
        StateMachine* machine = StateMachine::GetInstance();
        TestMovie movie;
        movie.finished = c.finished;
        auto* intro = new GSMoviePlayer;
        machine->SwitchState(intro);
        intro->SetMovie(&movie);
        machine->Update(16.0);
        EXPECT_EQ(machine->IsTopStateOfKind(GSMoviePlayerRtti()), c.stays);
        EXPECT_EQ(movie.stops, 0);
        machine->Clear();
        EXPECT_EQ(movie.stops, c.stopsOnExit);
    }
}

TEST_F(IntroStates, TheTestMovieLoadsUpdatesAndDrawsTheNamedFileOverTheWholeScreen) {
    gametest::DeviceApplication app(0, 960, 640);
    GetLaunchSettings().flashTestFile = "./menus/test.abc";
    StateMachine* machine = StateMachine::GetInstance();
    machine->SwitchState(new GSTestSwf);
    swfplayer::PlayerContext* context = swfplayer::PlayerContext::get();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->getVideoDriver(), Application::GetVideoDriver());
    EXPECT_EQ(swfplayer::PlayerContext::getHostInterface(), GameFlashHostInterface::GetInstance());
    machine->Update(33.0);
    machine->DrawScene();
    machine->Draw2D();
    // 960 / 1.3333334 + 1 prints as 721.
    const std::string draw = "menu draw default viewport 0 0 960 640 display 0 0 960 721";
    EXPECT_EQ(TakeStandInCalls(),
              (std::vector<std::string>{"menu load default ./menus/test.abc", "menu update 33", draw, draw}));
}

} // namespace
