// The HUD drawn on a real GLES2 context over a known clear colour, from the default HUD sheet
// (tools/hud_sheet.py), against a picture composited with Pillow from the sheet's description
// and texture: the frames the shown elements draw, at their places, with their alpha.
#include "Data/Flipsheet/Flipsheet.h"
#include "Data/Flipsheet/SpriteBatch.h"
#include "Game/HUD/HudCarousel.h"
#include "Game/HUD/HudGauge.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/Elements/HudAnalogControls.h"
#include "Game/HUD/HudMoney.h"
#include "Game/HUD/HudShared.h"
#include "Game/HUD/HudWantedLevel.h"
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
#include <vector>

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
    gametest::Picture Draw(std::string& draws, uint32_t& drawCalls) { return Draw(draws, drawCalls, nullptr); }
    // Only these elements, through their drawables (no draws listed).
    gametest::Picture DrawOnly(const std::vector<HudElement*>& only) {
        std::string draws;
        uint32_t drawCalls = 0;
        return Draw(draws, drawCalls, &only);
    }
    gametest::Picture Draw(std::string& draws, uint32_t& drawCalls, const std::vector<HudElement*>* only) {
        quarra::IVideoDriver* driver = Application::GetVideoDriver();
        target_->bind();
        driver->beginScene();
        driver->setClearColor(kHudClear);
        driver->clearBuffers(1 | 2);
        driver->begin2DMode();
        SpriteBatch::GetInstance()->clear();
        draws = "[";
        if (only)
            for (HudElement* e : *only) e->GetDrawable().Draw();
        for (HudElement* e : only ? std::vector<HudElement*>() : hud_->elements) {
            if (!e->IsVisible()) continue;
            // The gauges and carousels draw several clipped frames: checked on their own below.
            if (dynamic_cast<HudGauge*>(e) || dynamic_cast<HudCarousel*>(e)) continue;
            e->GetDrawable().Draw();
            draws += (draws.size() > 1 ? "," : "") + std::string("{\"frame\": ") + std::to_string(e->GetFrame()) +
                     ", \"x\": " + std::to_string(e->drawX) + ", \"y\": " + std::to_string(e->drawY) +
                     ", \"alpha\": " + std::to_string(e->alpha) + "}";
            // The stick's knob over its base, at the knob's offset.
            if (auto* stick = dynamic_cast<HudStick*>(e))
                draws += ",{\"frame\": " + std::to_string(stick->knobFrame) + ", \"x\": " +
                         std::to_string(e->drawX + int(stick->knobX)) + ", \"y\": " +
                         std::to_string(e->drawY + int(stick->knobY)) + ", \"alpha\": " + std::to_string(e->alpha) + "}";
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


// A drawn pixel's match against the reference (its colour there or one pixel away): the pixels
// off by more than 12 and by more than 72 in a channel, and the pixels the draw changed.
struct PictureMatch {
    int changed = 0, off = 0, far = 0;
};
PictureMatch ComparePictures(const gametest::Picture& drawn, const gametest::Picture& want) {
    auto near = [](const uint8_t* a, const uint8_t* b, int tolerance) {
        for (int k = 0; k < 3; ++k)
            if (std::abs(int(a[k]) - int(b[k])) > tolerance) return false;
        return true;
    };
    auto matches = [&](int x, int y, int tolerance) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int rx = x + dx, ry = y + dy;
                if (rx >= 0 && ry >= 0 && rx < kHudWidth && ry < kHudHeight && near(drawn.at(x, y), want.at(rx, ry), tolerance))
                    return true;
            }
        return false;
    };
    PictureMatch m;
    for (int y = 0; y < kHudHeight; ++y)
        for (int x = 0; x < kHudWidth; ++x) {
            const uint8_t* a = drawn.at(x, y);
            m.changed += a[0] != 40 || a[1] != 60 || a[2] != 80;
            if (matches(x, y, 12)) continue;
            ++m.off;
            m.far += !matches(x, y, 72);
        }
    return m;
}

std::string DrawJson(int frame, int x, int y, const std::string& clip = "", int alpha = 255) {
    return "{\"frame\": " + std::to_string(frame) + ", \"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) +
           ", \"alpha\": " + std::to_string(alpha) + (clip.empty() ? "" : ", \"clip\": [" + clip + "]") + "}";
}

// The gauges at set values, the wanted stars with one cooling, a money change beside the total
// and the weapon carousel with its ammunition count, drawn from the default sheet, against the
// draws worked out from the sheet's description (tools/hud_sheet.py) composited with Pillow.
TEST_F(HudDrawnGL, GaugesMoneyAndCarouselMatchTheComposedReference) {
    std::string warmUp;
    uint32_t warmUpCalls = 0;
    Draw(warmUp, warmUpCalls);
    struct Case {
        const char* what;
        int armour;
    } cases[] = {{"armour 0: the armour bar hidden", 0}, {"armour at 80 %", 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hud_->Reset();
        g_hudDrawPlayer = HudPlayerView();
        g_hudDrawPlayer.exists = true;
        g_hudDrawPlayer.mayUseWeapons = true;
        g_hudDrawPlayer.health = 111;   // 37 %
        g_hudDrawPlayer.maxHealth = 300;
        g_hudDrawPlayer.armour = c.armour;
        g_hudDrawPlayer.maxArmour = 100;
        g_hudDrawPlayer.cash = 1000;
        g_hudDrawPlayer.ammoType = 2;
        g_hudDrawPlayer.clipRounds = 12;
        g_hudDrawPlayer.ammoTotal = 40;
        HudWantedLevel::GetInstance()->shownLevel = 3;
        HudWantedLevel::GetInstance()->fill = 2.5f / 3.0f;   // the third star half cooled
        auto* weapons = static_cast<HudWeaponSelector*>(hud_->weaponSelector);
        auto* total = static_cast<HudMoneyCounter*>(hud_->moneyTotal);
        weapons->SetWeapon(1);
        for (HudElement* e : {hud_->healthBar, hud_->armourBar, hud_->wantedStars, hud_->moneyTotal, hud_->weaponSelector})
            e->Update(33.0);
        g_hudDrawPlayer.cash = 2250;
        hud_->ShowMoneyChange(1250);
        for (HudElement* e : {hud_->healthBar, hud_->wantedStars, hud_->moneyTotal, hud_->weaponSelector}) e->Show();
        // No fading in this frame.
        SetHudFrameTime(0);
        const std::vector<HudElement*> drawnElements = {hud_->healthBar,   hud_->armourBar,   hud_->wantedStars,
                                                        hud_->moneyTotal,  hud_->moneyChange, hud_->weaponSelector};
        const gametest::Picture drawn = DrawOnly(drawnElements);
        SetHudFrameTime(33);
        EXPECT_EQ(hud_->armourBar->IsVisible(), c.armour > 0);
        EXPECT_EQ(total->amount, 1000) << "the total waits 3 s before it rolls";

        // Health: the right-hand 192 x 111 / 300 = 71 pixels of the fill (frames 41, 43, 44).
        std::string draws = "[" + DrawJson(41, 0, 0) + "," + DrawJson(43, 0, 0, "121, 0, 71, -1") + "," + DrawJson(44, 0, 0);
        if (c.armour > 0)
            draws += "," + DrawJson(45, 0, 0) + "," + DrawJson(46, 0, 0, "39, 0, 153, -1") + "," + DrawJson(48, 0, 0);
        // Three stars of 24 pixels, two and a half of them bright, at the idle floor of 100 (the
        // stars fade at once: no delay, no length).
        draws += "," + DrawJson(49, 0, 0, "0, 0, 72, -1", 100) + "," +
                 DrawJson(50, 0, 0, "0, 0, " + std::to_string(int(72.0f * (2.5f / 3.0f))) + ", -1", 100);
        // "R$1.000" from frame 206's place (440, 120): 'R' 63, '$' 64, digits 65.., '.' 76.
        int pen = 440;
        for (int f : {63, 64, 66, 76, 65, 65, 65}) {
            draws += "," + DrawJson(f, pen, 120);
            pen += f == 76 ? 6 : 12;
        }
        // "+" then "R$1.250" from frame 205's place (444, 152) in the gain's frames.
        draws += "," + DrawJson(91, 444, 152);
        pen = 444 + 13;
        for (int f : {77, 78, 80, 90, 81, 84, 79}) {
            draws += "," + DrawJson(f, pen, 152);
            pen += f == 90 ? 6 : 12;
        }
        // The carousel: its base and weapon 1's icon, then "12/28" leftwards from frame 207's
        // place (936, 66), characters 2 pixels closer than their widths (a screen of 960).
        draws += "," + DrawJson(5, 0, 0) + "," + DrawJson(125, 0, 0);
        pen = 936;
        for (int f : {60, 54, 51, 54, 53}) {
            pen -= (f == 51 ? 8 : 14) - 2;
            draws += "," + DrawJson(f, pen, 66);
        }
        draws += "]";
        gametest::Picture want;
        ASSERT_TRUE(Reference(draws, want)) << draws;
        gametest::KeepPicture(drawn, std::string("hud_gauges_") + std::to_string(c.armour));
        gametest::KeepPicture(want, std::string("hud_gauges_ref_") + std::to_string(c.armour));
        const PictureMatch m = ComparePictures(drawn, want);
        EXPECT_GT(m.changed, 3000) << "the gauges, money and carousel drew";
        EXPECT_LT(m.off, m.changed / 6) << draws;
        // The digits' one-pixel strokes and a module's outermost texel column are sampled half
        // from their transparent neighbours (the driver's half-texel offset): a few pixels there
        // come out at half strength, nowhere else.
        EXPECT_LT(m.far, m.changed / 100) << draws;
    }
    *HudWantedLevel::GetInstance() = HudWantedLevel();
}

} // namespace
