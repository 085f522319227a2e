// The mission's fades drawn on the headless context over a known colour and read back.
#include "Game/Scripts/Mission.h"

#include "Game/Story/StoryManager.h"
#include "StateMachine/StateMachine.h"
#include "kzf/app/AppPlatform.h"
#include "quarra/video/IVideoDriver.h"

#include "../../GLApplication.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The mission belongs to a singleton that outlives the test, so it is reset on both sides: before
// the target is set up, and again before it is torn down, which leaves no half-finished fade to
// the next test.
class MissionDrawGL : public gametest::OffscreenApplicationTest {
protected:
    void SetUp() override {
        StoryManager::GetInstance()->Reset();
        OffscreenApplicationTest::SetUp();
    }
    void TearDown() override {
        StoryManager::GetInstance()->Reset();
        OffscreenApplicationTest::TearDown();
    }
    // The mission drawn over a clear of the colour; the pixel at the middle and at a corner.
    std::array<std::array<int, 3>, 2> DrawOver(const quarra::color& background) {
        driver_->beginScene();
        driver_->setClearColor(background);
        driver_->clearBuffers(1);
        driver_->begin2DMode();
        StoryManager::GetInstance()->DrawMission();
        driver_->end2DMode();
        driver_->endScene();
        // Waits until the queued drawing has been carried out, so the pixels read next hold the
        // finished frame.
        glFinish();
        const std::vector<uint8_t> pixels = target_->readPixels();
        // Two samples, because a fade that is too small or shifted could still cover the middle
        // while the corner keeps the background.
        return {gametest::PixelAt(pixels, gametest::kWidth, gametest::kHeight, gametest::kWidth / 2, gametest::kHeight / 2),
                gametest::PixelAt(pixels, gametest::kWidth, gametest::kHeight, 0, gametest::kHeight - 1)};
    }
};

// Black at alpha a over (200, 100, 40) leaves (255 - a) / 255 of each channel.
TEST_F(MissionDrawGL, TheFadesCoverTheWholeTargetAtTheirAlpha) {
    Mission* m = StoryManager::GetInstance()->GetMission();
    struct Case {
        const char* what;
        int32_t state, timer, total, fadeToBlack, alpha;
    } cases[] = {
        {"fading out, at the start", kMissionFadingOut, 100, 100, 1, 0},
        {"fading out, a quarter in", kMissionFadingOut, 75, 100, 1, 64},
        {"fading out, done", kMissionFadingOut, 0, 100, 1, 255},
        {"fading out, past its end", kMissionFadingOut, -30, 100, 1, 255},
        {"fading out, no length", kMissionFadingOut, 0, 0, 0, 255},
        {"fading in, at the start", kMissionIntro, 100, 100, 0, 255},
        {"fading in, halfway", kMissionIntro, 50, 100, 0, 127},
        {"fading in, no length", kMissionIntro, 0, 0, 0, 0},
        {"waiting for the script", kMissionWaitingForScript, 50, 100, 0, 0},
        {"result", kMissionCompleted, 50, 100, 0, 0},
    };
    // The timer counts down from the total. At 75 of 100, 255 * 75 / 100 is 191 in whole numbers,
    // so the fade out stands at 255 - 191 = 64; the fade in at 50 of 100 stands at 127. A total of
    // 0 gives the fade's end value.
    const quarra::color background(200, 100, 40, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m->SetState(c.state);
        m->timer = c.timer;
        m->timerTotal = c.total;
        m->fadeToBlack = c.fadeToBlack;
        // The other states have no fade to ask about; their alpha of 0 is checked through the
        // untouched background.
        if (c.state == kMissionFadingOut || c.state == kMissionIntro) {
            EXPECT_EQ(m->FadeAlpha(), c.alpha);
        }
        const auto pixels = DrawOver(background);
        // For alpha 64 keep is 191, which leaves 149, 74 and 29; the tolerance of 2 absorbs
        // rounding in the blend.
        const int keep = 255 - c.alpha;
        for (const auto& p : pixels) {
            EXPECT_NEAR(p[0], 200 * keep / 255, 2);
            EXPECT_NEAR(p[1], 100 * keep / 255, 2);
            EXPECT_NEAR(p[2], 40 * keep / 255, 2);
        }
    }
}

} // namespace
