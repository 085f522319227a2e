// The intro state and the Flash test movie state.
#include "Game/States/GSMoviePlayer.h"
#include "Game/States/GSTestSwf.h"

#include "Core/FullScreenMovie.h"
#include "Core/LaunchSettings.h"
#include "Core/StandInCalls.h"
#include "Game/Flash/GameFlashHostInterface.h"
#include "swfplayer/host/PlayerContext.h"
#include "Game/Menus/GSSpaceCheckAtStartup.h"
#include "Game/Menus/MenuHost.h"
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
    // Answers from a plain flag, so the test decides whether the intro's next update sees the
    // movie as ended.
    bool IsFinished() override { return finished; }
    // Counts calls and leaves `finished` alone, so a stop is not mistaken for a natural end and a
    // repeated stop shows up as 2.
    void Stop() override { ++stops; }
    bool finished = false;
    int stops = 0;
};

class IntroStates : public ::testing::Test {
protected:
    // The state machine is one shared instance, so states left by an earlier test are dropped
    // before this one starts.
    IntroStates() {
        StateMachine::GetInstance()->Clear();
        // The player's context outlives tests: one that an earlier test's start-up made holds
        // that test's device.
        swfplayer::PlayerContext::resetForTests();
    }
    // The states go first, so their exit code still finds the menus and the player context. The
    // recorded calls are taken last, so those made during this clean-up do not reach the next
    // test.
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
    // A count of 1 shows that the check replaced the intro and was not pushed on top of it.
    // `intro` must not be used after the update.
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
        // The intro keeps this local's address, so the machine has to be cleared before the loop
        // body ends.
        TestMovie movie;
        movie.finished = c.finished;
        auto* intro = new GSMoviePlayer;
        machine->SwitchState(intro);
        // The movie has to be set before the first update, because an intro without one hands over
        // on that update.
        intro->SetMovie(&movie);
        machine->Update(16.0);
        EXPECT_EQ(machine->IsTopStateOfKind(GSMoviePlayerRtti()), c.stays);
        EXPECT_EQ(movie.stops, 0);
        machine->Clear();
        // The unfinished movie is stopped once, by the clear. The finished one lost its intro
        // during the update, and that exit did not stop it.
        EXPECT_EQ(movie.stops, c.stopsOnExit);
    }
}

TEST_F(IntroStates, TheTestMovieLoadsTheNamedFileIntoAMenuHost) {
    // Must exist before the switch, because entering the state makes a player context on the
    // application's video driver.
    gametest::DeviceApplication app(0, 960, 640);
    // Set before the switch: the file is loaded on entry, and its path is checked below before any
    // update.
    GetLaunchSettings().flashTestFile = "./menus/test.abc";
    StateMachine* machine = StateMachine::GetInstance();
    machine->SwitchState(new GSTestSwf);
    swfplayer::PlayerContext* context = swfplayer::PlayerContext::get();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->getVideoDriver(), Application::GetVideoDriver());
    EXPECT_EQ(swfplayer::PlayerContext::getHostInterface(), GameFlashHostInterface::GetInstance());
    // The file is missing: the host plays nothing, and its update and drawing pass nothing on.
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    ASSERT_EQ(menus->loadedMenus.size(), 1u);
    EXPECT_EQ(menus->loadedMenus[0].name, "default");
    ASSERT_NE(menus->loadedMenus[0].host, nullptr);
    EXPECT_STREQ(menus->loadedMenus[0].host->getMoviePath().c_str(), "./menus/test.abc");
    EXPECT_EQ(menus->loadedMenus[0].host->getRootMovie(), nullptr);
    machine->Update(33.0);
    machine->DrawScene();
    machine->Draw2D();
    EXPECT_EQ(TakeStandInCalls(), std::vector<std::string>{});
    // Leaving the state lets go of the menus.
    machine->Clear();
    EXPECT_TRUE(menus->loadedMenus.empty());
}

} // namespace
