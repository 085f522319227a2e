// The HUD drawn on a real GLES2 context over a known clear colour, from the default HUD sheet
// (tools/hud_sheet.py), against a picture composited with Pillow from the sheet's description
// and texture: the frames the shown elements draw, at their places, with their alpha.
#include "Data/Flipsheet/Flipsheet.h"
#include "Data/Flipsheet/SpriteBatch.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/HudShared.h"
#include "kzf/app/AppPlatform.h"
#include "quarra/video/IVideoDriver.h"

#include "GLTestContext.h"
#include "TestSupport.h"
#include "../../GLApplication.h"
#include "../../GameDataKit.h"
#include "../../PictureKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kHudWidth = 960;
constexpr int kHudHeight = 640;
const quarra::color kHudClear(40, 60, 80, 255);

HudPlayerView g_hudDrawPlayer;
HudPlayerView HudDrawPlayer() {
    return g_hudDrawPlayer;
}

class HudDrawnGL : public ::testing::Test {
protected:
    void SetUp() override {
        kztest::GLTestContext& gl = kztest::GLTestContext::get();
        ASSERT_TRUE(gl.ok()) << gl.error();
        ASSERT_TRUE(gl.makeCurrent());
        target_ = std::make_unique<kztest::GLOffscreenTarget>(kHudWidth, kHudHeight);
        ASSERT_TRUE(target_->ok());
        shell_.framebuffer = int(target_->framebuffer());
        kzf::AppPlatform::Get()->SetShell(&shell_);
        const std::string data = gametest::AbsoluteDataFolder();
        ASSERT_FALSE(data.empty());
        ASSERT_EQ(kztest::run("mkdir -p " + kztest::shellQuote(dir_.file("bundle")) + " " +
                              kztest::shellQuote(dir_.file("docs")) + " && ln -s " +
                              kztest::shellQuote(data + "/glsl.config") + " " + kztest::shellQuote(data + "/GLSL") + " " +
                              kztest::shellQuote(dir_.file("bundle"))),
                  0);
        ASSERT_TRUE(gametest::RunTool("hud_sheet.py", "write " + kztest::shellQuote(dir_.file("bundle"))));
        app_ = std::make_unique<gametest::GLApplication>(dir_.file("bundle"), dir_.file("docs"), kHudWidth, kHudHeight);
        ASSERT_NE(Application::GetVideoDriver(), nullptr);
        g_hudDrawPlayer = HudPlayerView();
        SetHudPlayerSource(&HudDrawPlayer);
        hud_ = CHudManager::GetInstance();
        hud_->Clear();
        hud_->Build();
        hud_->SetOwner(app_.get());
        ASSERT_TRUE(hud_->sheet->isLoaded());
        ASSERT_NE(hud_->sheet->getTexture(), nullptr);
        ASSERT_EQ(hud_->sheet->getTextureName(), "./huds.png");
    }
    void TearDown() override {
        Flipsheet::SetBatching(false);
        SetHudPlayerSource(nullptr);
        hud_->Clear();
        app_.reset();
        target_.reset();
        kztest::resetGLBindings();
        kzf::AppPlatform::Get()->SetShell(nullptr);
    }

    // One 2D pass of the shown elements, as the application draws its HUD; the draws for the
    // reference as JSON.
    gametest::Picture Draw(std::string& draws, uint32_t& drawCalls) {
        quarra::IVideoDriver* driver = Application::GetVideoDriver();
        target_->bind();
        driver->beginScene();
        driver->setClearColor(kHudClear);
        driver->clearBuffers(1 | 2);
        driver->begin2DMode();
        SpriteBatch::GetInstance()->clear();
        draws = "[";
        for (HudElement* e : hud_->elements) {
            if (!e->IsVisible()) continue;
            e->GetDrawable().Draw();
            draws += (draws.size() > 1 ? "," : "") + std::string("{\"frame\": ") + std::to_string(e->GetFrame()) +
                     ", \"x\": " + std::to_string(e->drawX) + ", \"y\": " + std::to_string(e->drawY) +
                     ", \"alpha\": " + std::to_string(e->alpha) + "}";
        }
        draws += "]";
        const int32_t flushes = SpriteBatch::GetInstance()->getFlushCount();
        const bool batched = SpriteBatch::GetInstance()->getVertexCount() > 0;
        SpriteBatch::GetInstance()->flush();
        driver->end2DMode();
        drawCalls = uint32_t(SpriteBatch::GetInstance()->getFlushCount() - flushes) + (batched ? 0u : 100u);
        driver->endScene();
        const std::vector<uint8_t> rgba = target_->readPixels();
        gametest::Picture p;
        p.width = kHudWidth;
        p.height = kHudHeight;
        p.rgb.resize(size_t(kHudWidth) * kHudHeight * 3);
        for (int y = 0; y < kHudHeight; ++y)
            for (int x = 0; x < kHudWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    p.rgb[(size_t(y) * kHudWidth + size_t(x)) * 3 + size_t(c)] =
                        rgba[(size_t(kHudHeight - 1 - y) * kHudWidth + size_t(x)) * 4 + size_t(c)];
        return p;
    }

    bool Reference(const std::string& draws, gametest::Picture& out) {
        const std::string ppm = dir_.file("reference.ppm");
        kztest::writeFile(dir_.file("draws.json"), draws);
        const std::string args = kztest::shellQuote(dir_.file("bundle/hud.json")) + " " +
                                 kztest::shellQuote(dir_.file("bundle/huds.png")) + " 960 640 40,60,80 " +
                                 kztest::shellQuote(dir_.file("draws.json")) + " " + kztest::shellQuote(ppm);
        return gametest::RunTool("hud_sheet.py", "reference " + args) && gametest::ReadPpm(ppm, out);
    }

    kztest::TempDir dir_;
    gametest::OneScreenShell shell_{kHudWidth, kHudHeight};
    std::unique_ptr<kztest::GLOffscreenTarget> target_;
    std::unique_ptr<gametest::GLApplication> app_;
    CHudManager* hud_ = nullptr;
};

TEST_F(HudDrawnGL, LayoutsMatchTheComposedReference) {
    struct Case {
        const char* what;
        bool driving;
        bool batched;
    } cases[] = {{"on foot", false, false}, {"driving", true, false}, {"on foot, one batch", false, true},
                 {"driving, one batch", true, true}};
    // A first pass sets the screen's target up (its first clear does not reach it).
    std::string warmUp;
    uint32_t warmUpCalls = 0;
    Draw(warmUp, warmUpCalls);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Flipsheet::SetBatching(c.batched);
        g_hudDrawPlayer.driving = c.driving;
        g_hudDrawPlayer.exists = true;
        hud_->SetHudShown(true);
        if (c.driving) hud_->UseDrivingLayout();
        else hud_->UseOnFootLayout();
        // Some elements fade (to their floor of 100), the money button does not.
        hud_->fireButton->minAlpha = 180;
        std::string draws;
        uint32_t drawCalls = 0;
        const gametest::Picture drawn = Draw(draws, drawCalls);
        gametest::KeepPicture(drawn, std::string("hud_") + (c.driving ? "driving" : "foot") + (c.batched ? "_batch" : ""));
        gametest::Picture want;
        ASSERT_TRUE(Reference(draws, want)) << draws;
        gametest::KeepPicture(want, std::string("hud_ref_") + (c.driving ? "driving" : "foot"));
        ASSERT_EQ(want.width, kHudWidth);
        ASSERT_EQ(want.height, kHudHeight);
        // A drawn pixel matches when the reference has its colour there or one pixel away:
        // filtering moves edges and the labels' strokes by up to a pixel, and the linear filter
        // darkens the anti-aliased rims a little (a rim texel meets a transparent black one).
        auto near = [](const uint8_t* a, const uint8_t* b, int tolerance) {
            for (int k = 0; k < 3; ++k)
                if (std::abs(int(a[k]) - int(b[k])) > tolerance) return false;
            return true;
        };
        auto matches = [&](int x, int y, int tolerance) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int rx = x + dx, ry = y + dy;
                    if (rx >= 0 && ry >= 0 && rx < kHudWidth && ry < kHudHeight &&
                        near(drawn.at(x, y), want.at(rx, ry), tolerance))
                        return true;
                }
            return false;
        };
        int changed = 0, off = 0, far = 0;
        for (int y = 0; y < kHudHeight; ++y)
            for (int x = 0; x < kHudWidth; ++x) {
                const uint8_t* a = drawn.at(x, y);
                changed += a[0] != 40 || a[1] != 60 || a[2] != 80;
                if (matches(x, y, 12)) continue;
                ++off;
                far += !matches(x, y, 72);
            }
        EXPECT_GT(changed, 5000) << "the HUD drew its buttons";
        // The rims are the outlines and labels: a sixth of the drawn pixels at most.
        EXPECT_LT(off, changed / 6) << draws;
        EXPECT_EQ(far, 0) << draws;
        if (c.batched) EXPECT_EQ(drawCalls, 1u) << "the whole HUD is one batch flush";
        EXPECT_TRUE(draws.find(c.driving ? "\"frame\": 174" : "\"frame\": 4,") != std::string::npos) << draws;
    }
}

// The sheets' 2D transform moves the immediate draws: the on-foot layout drawn under a shift of
// (40, 30) is the plain picture moved by that much, and the identity set back draws as before.
TEST_F(HudDrawnGL, TheSheetsTransformMovesTheImmediateDraws) {
    std::string draws;
    uint32_t drawCalls = 0;
    Draw(draws, drawCalls);   // the screen's target set up
    g_hudDrawPlayer.exists = true;
    hud_->SetHudShown(true);
    hud_->UseOnFootLayout();
    hud_->fireButton->minAlpha = 180;
    const gametest::Picture plain = Draw(draws, drawCalls);
    Flipsheet::SetTransform2D(quarra::matrix4::translation(quarra::vector3d(40.0f, 30.0f, 0.0f)));
    const gametest::Picture moved = Draw(draws, drawCalls);
    Flipsheet::SetTransform2D(quarra::matrix4());
    const gametest::Picture again = Draw(draws, drawCalls);
    auto background = [](const uint8_t* a) { return a[0] == 40 && a[1] == 60 && a[2] == 80; };
    int compared = 0, differ = 0, same = 0;
    for (int y = 0; y + 30 < kHudHeight; ++y)
        for (int x = 0; x + 40 < kHudWidth; ++x) {
            const uint8_t* a = plain.at(x, y);
            same += std::memcmp(a, again.at(x, y), 3) == 0;
            if (background(a)) continue;
            ++compared;
            const uint8_t* b = moved.at(x + 40, y + 30);
            for (int k = 0; k < 3; ++k)
                if (std::abs(int(a[k]) - int(b[k])) > 2) {
                    ++differ;
                    break;
                }
        }
    EXPECT_GT(compared, 5000) << "the HUD drew its buttons";
    EXPECT_LT(differ, compared / 100);
    EXPECT_EQ(same, (kHudWidth - 40) * (kHudHeight - 30)) << "the identity draws as before";
    EXPECT_TRUE(Flipsheet::GetTransform2D().getDefinitelyIdentityMatrix());
}

} // namespace
