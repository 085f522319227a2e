// The script manager's overlays drawn on the headless context over a known colour and read back:
// the fade's alpha is clamped to 0..255, nothing is drawn below 1 or while no fade is set, and
// nothing at all while the manager is paused.
#include "Game/Scripts/ScriptManager.h"

#include "Game/Story/StoryManager.h"
#include "quarra/video/IVideoDriver.h"

#include "../../GLApplication.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

class ScriptOverlaysGL : public gametest::OffscreenApplicationTest {
protected:
    void SetUp() override {
        StoryManager::GetInstance()->Reset();
        ScriptManager::GetInstance()->Clear();
        OffscreenApplicationTest::SetUp();
    }
    void TearDown() override {
        ScriptManager::GetInstance()->Clear();
        StoryManager::GetInstance()->Reset();
        OffscreenApplicationTest::TearDown();
    }
    // The overlays over a clear of the colour: the draw's result, and the pixels at the middle
    // and at a corner.
    std::array<std::array<int, 3>, 2> DrawOver(const quarra::color& background, int32_t& result) {
        driver_->beginScene();
        driver_->setClearColor(background);
        driver_->clearBuffers(1);
        driver_->begin2DMode();
        result = ScriptManager::GetInstance()->DrawOverlays();
        driver_->end2DMode();
        driver_->endScene();
        glFinish();
        const std::vector<uint8_t> pixels = target_->readPixels();
        return {gametest::PixelAt(pixels, gametest::kWidth, gametest::kHeight, gametest::kWidth / 2, gametest::kHeight / 2),
                gametest::PixelAt(pixels, gametest::kWidth, gametest::kHeight, 0, gametest::kHeight - 1)};
    }
};

TEST_F(ScriptOverlaysGL, TheFadeBlendsBlackAtItsClampedAlpha) {
    ScriptManager* scripts = ScriptManager::GetInstance();
    struct Case {
        const char* what;
        int32_t fade;
        bool paused;
        int32_t drawn;    // the alpha that reaches the screen
    } cases[] = {
        {"half", 128, false, 128},
        {"above 255 draws as 255", 300, false, 255},
        {"255", 255, false, 255},
        {"1", 1, false, 1},
        {"0 draws nothing", 0, false, 0},
        {"negative draws nothing", -5, false, 0},
        {"no fade", ScriptManager::kNoFade, false, 0},
        {"paused: nothing", 200, true, 0},
    };
    const quarra::color background(200, 100, 40, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scripts->fadeAlpha = c.fade;
        if (c.paused) scripts->Pause();
        int32_t result = -1;
        const auto pixels = DrawOver(background, result);
        scripts->Resume();
        EXPECT_EQ(result, 0);
        const int keep = 255 - c.drawn;
        for (const auto& p : pixels) {
            EXPECT_NEAR(p[0], 200 * keep / 255, 2);
            EXPECT_NEAR(p[1], 100 * keep / 255, 2);
            EXPECT_NEAR(p[2], 40 * keep / 255, 2);
        }
    }
}

} // namespace
