// The main menu's loading bar, drawn on the headless context and read back.
#include "Game/Menus/MainMenu.h"

#include "Game/Menus/NativeMenuMgr.h"
#include "Game/States/GSMain.h"
#include "StateMachine/StateMachine.h"
#include "kzf/app/AppPlatform.h"
#include "quarra/video/IVideoDriver.h"

#include "../../GLApplication.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

// Draws the main menu state into an offscreen target and reads single pixels back to check the
// loading bar. The state machine and the menu manager are singletons that outlive a test, so both
// are reset before the base fixture starts and again before it is torn down. The test sets the
// load fields on the menu manager, draws one frame for each case and compares the samples.
class LoadingBarGL : public gametest::OffscreenApplicationTest {
protected:
    void SetUp() override {
        StateMachine::GetInstance()->Clear();
        NativeMenuMgr::GetInstance()->ResetMainMenuSide();
        OffscreenApplicationTest::SetUp();
    }
    void TearDown() override {
        StateMachine::GetInstance()->Clear();
        NativeMenuMgr::GetInstance()->ResetMainMenuSide();
        OffscreenApplicationTest::TearDown();
    }
};

// Two samples tell the states apart: the left one lies within the first half of the bar, the right
// one near its end. Failure must win over the progress, and a ready menu fills the bar even at 0.
TEST_F(LoadingBarGL, TheBarFillsWithTheProgressAndTurnsRedWhenTheLoadFails) {
    using Pixel = std::array<int, 3>;
    const Pixel black{0, 0, 0}, frame{96, 96, 96}, fill{240, 240, 240}, red{220, 24, 24};
    struct Case {
        const char* what;
        int32_t progress;
        bool failed;
        bool ready;
        Pixel left, right;
    };
    const Case cases[] = {
        {"nothing loaded", 0, false, false, frame, frame},
        {"half", 50, false, false, fill, frame},
        {"a counter past 100 fills it", 150, false, false, fill, fill},
        {"ready", 0, false, true, fill, fill},
        {"failed", 60, true, false, red, red},
    };
    auto* state = new GSMain;
    StateMachine::GetInstance()->PushState(state);
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    // The bar on the 64 x 48 screen: from x 8 to 56, y 36 to 40, filled from x 9.
    const MainMenu::Bar bar = MainMenu::LayoutBar(gametest::kWidth, gametest::kHeight, 50, false);
    // With the frame at x 8 to 56 and y 36 to 40 this gives y = 38, left = 8 + 48/4 = 20 and right
    // = 56 - 3 = 53.
    const int y = (bar.frame[1] + bar.frame[3]) / 2;
    const int left = bar.frame[0] + (bar.frame[2] - bar.frame[0]) / 4;
    const int right = bar.frame[2] - 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        menus->loadProgress = c.progress;
        menus->loadFailed = c.failed;
        menus->menuReady = c.ready;
        // Each case clears to black first, so a fill from the case before cannot pass for this
        // one's.
        driver_->beginScene();
        driver_->setClearColor(quarra::color(0, 0, 0, 255));
        driver_->clearBuffers(1);
        driver_->begin2DMode();
        state->Draw2D(*StateMachine::GetInstance());
        driver_->end2DMode();
        driver_->endScene();
        EXPECT_EQ(At(left, y), c.left);
        EXPECT_EQ(At(right, y), c.right);
        EXPECT_EQ(At(bar.frame[0] - 1, y), black) << "nothing beside the bar";
        EXPECT_EQ(At(gametest::kWidth / 2, 5), black);
    }
}

} // namespace
