// The gauges and status bars on the test sheet: the low-health blink and fade floor, the blink
// timeline, the bars that show themselves, the fill of a raised maximum, the throw timer and the
// hit indicators' fade; and the zero maxima that must give empty fills, never a division.
#include "Game/HUD/HudGauge.h"

#include "Data/Flipsheet/Flipsheet.h"
#include "Game/HUD/HudWantedLevel.h"
#include "HudKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using hudtest::g_clockMs;
using hudtest::g_player;

// The casts name the concrete class behind each element pointer the manager holds. They read hud_
// on every call, so they still reach the right bar after a case rebuilds the HUD. The using line
// makes hud_ public because the case lambdas reach it through a HudGaugeTest reference, where
// protected access would not compile.
class HudGaugeTest : public hudtest::HudTest {
public:
    using HudTest::hud_;
    HudHealthBar& Health() { return *static_cast<HudHealthBar*>(hud_->healthBar); }
    HudArmourBar& Armour() { return *static_cast<HudArmourBar*>(hud_->armourBar); }
    HudVehicleHealthBar& VehicleHealth() { return *static_cast<HudVehicleHealthBar*>(hud_->vehicleHealthBar); }
    HudThrowTimer& Throw() { return *static_cast<HudThrowTimer*>(hud_->throwTimer); }
    HudDamageIndicator& Damage() { return *static_cast<HudDamageIndicator*>(hud_->damageIndicator); }
    // The clock and the element together, in steps of ms.
    static void Run(HudElement& e, int total, int step) {
        // The clock moves before each update, so the element already sees the new time. A total
        // that is not a multiple of step is rounded up to a whole step.
        for (int t = 0; t < total; t += step) {
            g_clockMs += uint32_t(step);
            e.Update(step);
        }
    }
};

TEST_F(HudGaugeTest, GaugeRules) {
    g_player.exists = true;
    struct Case {
        const char* what;
        std::function<void(HudGaugeTest&)> run;
    };
    // Each case gets the fixture by reference. A failed ASSERT inside a lambda leaves only that
    // lambda, so the later cases still run.
    const Case cases[] = {
        {"health at exactly 10 % of the maximum blinks for ever",
         [](HudGaugeTest& t) {
             // 30 of 300 is the boundary itself, which must count as low. A blinkLength of -1
             // marks a blink without an end.
             g_player.health = 30;
             g_player.maxHealth = 300;
             t.Health().Update(33);
             EXPECT_EQ(t.Health().blinking, 1);
             EXPECT_EQ(t.Health().blinkLength, -1);
             Run(t.Health(), 260, 10);
             EXPECT_EQ(t.Health().blinkOff, 1) << "the fill is hidden in the second half of the cycle";
         }},
        {"at 11 % with health at most half, the bar fades only to 128",
         [](HudGaugeTest& t) {
             // 33 of 300 lies just above the blink limit and below half, so the bar must not blink
             // but gets the fade floor of 128.
             g_player.health = 33;
             g_player.maxHealth = 300;
             HudHealthBar& bar = t.Health();
             bar.Show();
             bar.Update(33);
             EXPECT_EQ(bar.blinking, 0);
             EXPECT_EQ(bar.minAlpha, 128);
             bar.Flash();
             SetHudFrameTime(500);
             // Only Draw is called here, so the fade has to advance by the frame time alone. Forty
             // draws of 500 ms are 20 seconds, long enough for the alpha to settle on its floor.
             for (int i = 0; i < 40; ++i) bar.Draw();
             // The frame time is shared state that the loop below does not reset, so it goes back
             // to 33 for the cases that follow.
             SetHudFrameTime(33);
             EXPECT_EQ(bar.alpha, 128);
             g_player.health = 200;
             bar.Update(33);
             EXPECT_EQ(bar.minAlpha, 0) << "above half the floor is 0";
         }},
        {"the low-health blink ends once the health is back above 10 %",
         [](HudGaugeTest& t) {
             g_player.health = 10;
             g_player.maxHealth = 300;
             t.Health().Update(33);
             ASSERT_EQ(t.Health().blinking, 1);
             g_player.health = 250;
             t.Health().Update(33);
             EXPECT_EQ(t.Health().blinking, 0);
             // Ending the blink must also clear the hidden half of its cycle, or the fill could
             // stay invisible.
             EXPECT_EQ(t.Health().blinkOff, 0);
         }},
        {"StartBlink(250, 1000) hides the fill over 250-500 and 750-1000 ms and leaves it on after",
         [](HudGaugeTest& t) {
             HudGauge& gauge = t.VehicleHealth();
             g_player.driving = false;
             gauge.StartBlink(250, 1000);
             // One character stands for each 10 ms step, 130 in all, with x where the fill is
             // hidden. Comparing whole strings shows the full timeline when a switch comes a step
             // early or late. The first x belongs at 250, the last of that run at 490, and
             // everything from 1000 on is a dot.
             std::string seen, want;
             for (int ms = 10; ms <= 1300; ms += 10) {
                 g_clockMs += 10;
                 gauge.Update(10);
                 seen += gauge.blinkOff ? 'x' : '.';
                 want += (ms >= 250 && ms < 500) || (ms >= 750 && ms < 1000) ? 'x' : '.';
             }
             EXPECT_EQ(seen, want);
         }},
        {"armour 0 of 100 hides the armour bar while the layout shows its group",
         [](HudGaugeTest& t) {
             t.hud_->onFootLayout->SetBit(kBitArmour, true);
             t.hud_->ShowHud();
             g_player.armour = 40;
             g_player.maxArmour = 100;
             t.Armour().Update(33);
             EXPECT_TRUE(t.Armour().IsVisible()) << "with armour the bar shows itself";
             // The group's layout bit is still set here, so it is the empty armour alone that
             // hides the bar, and the second ShowHud must not override that.
             g_player.armour = 0;
             t.Armour().Update(33);
             EXPECT_FALSE(t.Armour().IsVisible());
             t.hud_->ShowHud();
             EXPECT_FALSE(t.Armour().IsVisible()) << "a layout cannot show it";
         }},
        {"SetRatio(1.5) draws a fill 1.5 times the clip frame's width ending at its right edge",
         [](HudGaugeTest& t) {
             HudHealthBar& bar = t.Health();
             g_player.health = 300;
             g_player.maxHealth = 300;
             bar.SetRatio(1.5f);
             bar.Update(33);
             bar.Show();
             sheettest::SheetRecorder recorder;
             bar.Draw();
             ASSERT_EQ(recorder.draws.size(), 3u) << "background, fill, cap";
             // Draw 1 is the fill. Frame 42 sits in column 10, so its clip runs from 600 to 650;
             // at ratio 1.5 the fill is 75 wide and starts at 575, left of the frame.
             const quarra::rect& clip = recorder.draws[1].clip;
             const int clipLeft = hudtest::FrameX(42), clipRight = clipLeft + 50;
             EXPECT_EQ(clip.LowerRightCorner.X, clipRight);
             EXPECT_EQ(clip.LowerRightCorner.X - clip.UpperLeftCorner.X, 75);
         }},
        {"a throw timer whose throw starts this very millisecond changes nothing that frame",
         [](HudGaugeTest& t) {
             HudThrowTimer& timer = t.Throw();
             g_player.hasThrowable = true;
             g_player.throwLength = 2000;
             g_clockMs = 5000;
             // Start and clock are equal, so no time has passed and the update must leave both
             // visibility and clip alone. At 6000, 1000 of the 2000 ms are over, which gives the
             // half clip and the progress of 0.5.
             g_player.throwStart = 5000;
             t.hud_->FlashThrowTimer(false);
             const int32_t clipY = timer.fillClip[1];
             timer.Update(33);
             EXPECT_FALSE(timer.IsVisible());
             EXPECT_EQ(timer.fillClip[1], clipY);
             g_clockMs = 6000;
             timer.Update(33);
             EXPECT_TRUE(timer.IsVisible());
             EXPECT_EQ(timer.fillClip[1], timer.fillHeight / 2);
             EXPECT_FLOAT_EQ(t.hud_->GetThrowProgress(), 0.5f);
         }},
        {"a hit's intensity of 255 reaches 0 after about 500 ms",
         [](HudGaugeTest& t) {
             t.hud_->FlashHitIndicator(2);
             EXPECT_EQ(t.Damage().intensity[2], 255);
             int ms = 0;
             // The 2000 ms limit ends the loop if the intensity never falls. In steps of 33 ms the
             // bounds below accept 15 updates (495 ms) or 16 (528 ms).
             while (t.Damage().intensity[2] > 0 && ms < 2000) {
                 t.Damage().Update(33);
                 ms += 33;
             }
             EXPECT_GE(ms, 495);
             EXPECT_LE(ms, 540);
             EXPECT_EQ(t.Damage().intensity[0], 0) << "the other directions stay off";
         }},
        {"a hit shows at its strength and a weaker one does not dim a stronger one",
         [](HudGaugeTest& t) {
             t.hud_->ShowHitFrom(1, 100);
             EXPECT_EQ(t.Damage().intensity[1], 100);
             // The stronger value stays: 64 after 100 leaves 100, while 400 raises it but is cut
             // to 255.
             t.hud_->ShowHitFrom(1, 64);
             EXPECT_EQ(t.Damage().intensity[1], 100);
             t.hud_->ShowHitFrom(1, 400);
             EXPECT_EQ(t.Damage().intensity[1], 255) << "kept to a colour's alpha";
             // Valid directions are 0 to 3, so 4 and -1 lie just outside either end and must
             // change nothing.
             t.hud_->ShowHitFrom(4, 255);
             t.hud_->ShowHitFrom(-1, 255);
             EXPECT_EQ(t.Damage().intensity[0] + t.Damage().intensity[2] + t.Damage().intensity[3], 0)
                 << "no edge outside the four";
         }},
        {"the wanted-level manager's values reach the stars",
         [](HudGaugeTest& t) {
             auto& stars = *static_cast<HudWantedStars*>(t.hud_->wantedStars);
             // This manager is a singleton that rebuilding the HUD does not reset, so the case
             // ends by assigning it a default value.
             HudWantedLevel::GetInstance()->shownLevel = 3;
             HudWantedLevel::GetInstance()->fill = 0.5f;
             stars.Update(33);
             EXPECT_EQ(stars.level, 3);
             EXPECT_FLOAT_EQ(stars.brightFraction, 0.5f);
             // The test sheet's frames are 50 wide, and 50 / 5 is 10.
             EXPECT_EQ(stars.starWidth, 10) << "a fifth of the bright frame's width";
             *HudWantedLevel::GetInstance() = HudWantedLevel();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets freshly built elements, a clock at 0 and a default player, so no blink,
        // alpha or clip carries over from the case before.
        hud_->Clear();
        hud_->Build(hudtest::LoadHudSheet(files_));
        g_clockMs = 0;
        g_player = HudPlayerView();
        g_player.exists = true;
        c.run(*this);
    }
}

// A maximum of 0 (health, vehicle health) or a throwable whose length is 0 gives an empty fill
// (the throw timer hides), never a division by zero; a negative value is an empty fill too,
// not a clip of "its own size" that would draw the whole bar.
TEST_F(HudGaugeTest, ZeroMaximaGiveEmptyFills) {
    g_player.exists = true;
    g_player.driving = true;
    struct Case {
        const char* what;
        int health, maxHealth, vehicleHealth, vehicleMax;
    } cases[] = {
        {"health of maximum 0", 50, 0, 10, 100},
        {"vehicle health of maximum 0", 50, 100, 10, 0},
        {"negative health", -20, 100, -5, 100},
    };
    // The rows share one HUD without a rebuild. The second row gives health a half-full bar, so
    // the negative health of the third has to empty a fill that was there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_player.health = c.health;
        g_player.maxHealth = c.maxHealth;
        g_player.vehicleHealth = c.vehicleHealth;
        g_player.vehicleMaxHealth = c.vehicleMax;
        Health().Update(33);
        VehicleHealth().Update(33);
        // Only the bar whose values are zero or negative in this row is checked; the other one has
        // an ordinary fill.
        if (c.maxHealth <= 0 || c.health <= 0) {
            EXPECT_EQ(Health().fillClip[2], 0);
            // An empty clip has width 0 and its left edge pushed to the fill's full width, so it
            // collapses at the right end.
            EXPECT_EQ(Health().fillClip[0], Health().fillWidth);
        }
        if (c.vehicleMax <= 0 || c.vehicleHealth <= 0) {
            EXPECT_EQ(VehicleHealth().fillClip[0], VehicleHealth().fillWidth);
        }
        // Drawn: the fill's clip is empty.
        Health().Show();
        sheettest::SheetRecorder recorder;
        Health().Draw();
        // An empty fill is still drawn, between background and cap, so the count stays at three
        // and index 1 remains the fill.
        ASSERT_EQ(recorder.draws.size(), 3u);
        if (c.maxHealth <= 0 || c.health <= 0) {
            EXPECT_EQ(recorder.draws[1].clip.UpperLeftCorner.X, recorder.draws[1].clip.LowerRightCorner.X);
        }
    }
    g_player.hasThrowable = true;
    g_player.throwLength = 0;
    g_player.throwStart = 100;
    // The clock is 800 ms past the start, so this is not the case of a throw beginning in the same
    // millisecond; the zero length itself has to hide the timer.
    g_clockMs = 900;
    hud_->FlashThrowTimer(false);
    Throw().Update(33);
    EXPECT_FALSE(Throw().IsVisible()) << "a throw of length 0 hides the timer";
}

// The flash operations blink the bar they name for a second; ShowHud stops the blinking.
TEST_F(HudGaugeTest, FlashOperationsBlinkTheirBar) {
    // The lambdas capture this local pointer by value. The bar pointers in the table stay valid
    // because this test never rebuilds the HUD.
    CHudManager* hud = hud_;
    struct Case {
        const char* what;
        std::function<void(bool)> flash;
        HudElement* bar;
    } cases[] = {
        {"health", [hud](bool b) { hud->FlashHealthBar(b); }, hud->healthBar},
        {"armour", [hud](bool b) { hud->FlashArmourBar(b); }, hud->armourBar},
        {"shield", [hud](bool b) { hud->FlashShieldBar(b); }, hud->shieldBar},
        {"vehicle health", [hud](bool b) { hud->FlashVehicleHealthBar(b); }, hud->vehicleHealthBar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& bar = *static_cast<HudGauge*>(c.bar);
        // Starting from a faded alpha proves that the flash itself brings the bar back to 255.
        // With false it does only that; with true it also starts the 1000 ms blink.
        bar.alpha = 20;
        c.flash(false);
        EXPECT_EQ(bar.alpha, 255);
        EXPECT_EQ(bar.blinking, 0);
        c.flash(true);
        EXPECT_EQ(bar.blinking, 1);
        EXPECT_EQ(bar.blinkLength, 1000);
        // No time passes between the flash and this call, so the blink cannot have run out by
        // itself.
        hud->ShowHud();
        EXPECT_EQ(bar.blinking, 0);
    }
}

} // namespace
