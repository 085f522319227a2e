#include "Game/HUD/Elements/HudElement.h"

#include "Data/Flipsheet/Flipsheet.h"
#include "HudKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using hudtest::ButtonEventRecord;
using hudtest::HudTest;

class HudElementTest : public HudTest {};

// A button's events over a finger's life, through the button's own update.
TEST_F(HudElementTest, ButtonEventsFollowTheFinger) {
    hudtest::ButtonListener listener;
    hudtest::Fingers fingers;
    HudButton& button = *hud_->fireButton;   // frame 4, id 0
    button.paramA = 7;
    int marker = 0;
    button.paramB = &marker;
    const int x = CX(4), y = CY(4);
    struct Step {
        const char* what;
        char action;   // 'd' down on the button, 'm' moved off it, 'b' back over it, 'u' up, 's' show, '-' nothing
        std::vector<ButtonEventRecord> events;
        bool pressed;
        int touchOver;
    } steps[] = {
        {"a hidden button under a finger posts nothing", 'd', {}, false, 0},
        {"shown: the next frame posts phase 0 with the parameters", 's', {{0, 0, 7, &marker}}, true, 1},
        {"held: phase 1 without them", '-', {{1, 0, -1, nullptr}}, true, 1},
        {"slid off: still held", 'm', {{1, 0, -1, nullptr}}, true, 0},
        {"lifted elsewhere: phase 3, cancelled", 'u', {{3, 0, 7, &marker}}, false, 0},
        {"a new press", 'd', {{0, 0, 7, &marker}}, true, 1},
        {"lifted over the button: phase 2", 'u', {{2, 0, 7, &marker}}, false, 0},
        {"nothing more after the release", '-', {}, false, 0},
    };
    for (const Step& s : steps) {
        switch (s.action) {
        case 'd': fingers.Down(0, x, y); break;
        case 'm': fingers.Move(0, x + 400, y + 300); break;
        case 'u': fingers.Up(0, s.events.empty() || s.events[0].phase != 2 ? x + 400 : x, y); break;
        case 's': button.Show(); break;
        default: break;
        }
        fingers.Frame();
        // A lift over the button: the touch-over of the frame before the lift decides.
        button.Update(33.0);
        EXPECT_EQ(listener.Take(), s.events) << s.what;
        EXPECT_EQ(button.IsPressed(), s.pressed) << s.what;
        EXPECT_EQ(button.touchOver, s.touchOver) << s.what;
    }
}

// The idle fade of an element that fades: opaque through the delay, then down to its floor
// within the fade's length; 200 as the floor with the scope layout active.
TEST_F(HudElementTest, IdleFadeReachesItsFloor) {
    struct Case {
        bool sniper;
        int minAlpha, floor;
    } cases[] = {{false, 100, 100}, {true, 100, 200}, {false, 0, 0}, {true, 0, 0}};
    for (const Case& c : cases) {
        if (c.sniper) hud_->UseSniperLayout();
        else hud_->UseOnFootLayout();
        HudButton& b = *hud_->button21;
        b.Show();
        b.minAlpha = c.minAlpha;
        b.fadeDelay = 2000;
        b.fadeLength = 1000;
        b.TouchDown(0);
        b.TouchUp();
        ASSERT_EQ(b.alpha, 255);
        SetHudFrameTime(100);
        int at2000 = -1, at2100 = -1, at3000 = -1;
        for (int t = 100; t <= 3200; t += 100) {
            b.ApplyColour();
            HudElement::ClearColour();
            if (t == 2000) at2000 = b.alpha;
            if (t == 2100) at2100 = b.alpha;
            if (t == 3000) at3000 = b.alpha;
        }
        EXPECT_EQ(at2000, 255) << c.sniper << " " << c.minAlpha;
        EXPECT_GT(at2100, c.floor) << c.sniper << " " << c.minAlpha;
        EXPECT_LT(at2100, 255) << c.sniper << " " << c.minAlpha;
        EXPECT_EQ(at3000, c.floor) << c.sniper << " " << c.minAlpha;
        EXPECT_EQ(b.alpha, c.floor) << "it stays at the floor";
        EXPECT_EQ(b.colours[0], quarra::color(255, 255, 255, uint8_t(c.floor)));
    }
}

TEST_F(HudElementTest, HighlightNeedsTheElementShownUnlessForced) {
    HudButton& b = *hud_->button3;
    b.Hide();
    b.Highlight(1, 0);
    EXPECT_FALSE(b.IsHighlighted());
    b.Highlight(1, 1);
    EXPECT_TRUE(b.IsHighlighted());
    b.Highlight(0, 1);
    EXPECT_FALSE(b.IsHighlighted());
    b.Show();
    b.Highlight(1, 0);
    EXPECT_TRUE(b.IsHighlighted());
    // Blinks yellow and opaque while bit 0x100 of the clock is set.
    hudtest::g_clockMs = 0x100;
    b.ApplyColour();
    EXPECT_EQ(b.colours[0], quarra::color(255, 255, 51, 255));
    hudtest::g_clockMs = 0x200;
    b.ApplyColour();
    EXPECT_EQ(b.colours[0], quarra::color(255, 255, 255, 100));
    HudElement::ClearColour();
}

TEST_F(HudElementTest, DrawNumberLaysOutLeftwardsWithinItsRange) {
    sheettest::SheetRecorder recorder;
    HudButton& b = *hud_->button3;
    struct Case {
        int value, spacing;
        std::vector<int> xs;   // the characters' pen positions, last character first
    } cases[] = {
        {100000, 0, {}},
        {-10000, 0, {}},
        {-9999, 0, {950, 900, 850, 800, 750}},
        {99999, -2, {952, 904, 856, 808, 760}},
        {7, 1, {949}},
    };
    for (const Case& c : cases) {
        recorder.draws.clear();
        b.DrawNumber(c.value, 1000, 500, c.spacing, HudElement::kFontA);
        ASSERT_EQ(recorder.draws.size(), c.xs.size()) << c.value;
        // Each digit frame sits at its own place in the test sheet: the pen adds to it.
        for (size_t i = 0; i < c.xs.size(); ++i) {
            const int digit = c.value < 0 && i == c.xs.size() - 1 ? '-' : '0' + ((c.value < 0 ? -c.value : c.value) / int(std::pow(10, i))) % 10;
            EXPECT_EQ(recorder.draws[i].x, c.xs[i] + hudtest::FrameX(digit + 4)) << c.value << " char " << i;
        }
    }
}

TEST_F(HudElementTest, FlashEndsAfterAQuarterSecond) {
    HudFlash& flash = *hud_->screenFlash;
    struct { int ms; bool on; } steps[] = {{100, true}, {150, true}, {1, false}};
    flash.flashOn = 1;
    for (auto s : steps) {
        flash.Update(s.ms);
        EXPECT_EQ(flash.flashOn != 0, s.on) << s.ms;
    }
    EXPECT_EQ(flash.flashElapsed, 0);
}

TEST_F(HudElementTest, RectanglesAreTheFramesBoundingBoxes) {
    EXPECT_EQ(hud_->fireButton->GetRect().left, float(hudtest::FrameX(4)));
    EXPECT_EQ(hud_->fireButton->GetRect().bottom, float(hudtest::FrameY(4) + 30));
    EXPECT_EQ(hud_->backdrop->GetRect().right, 1280.0f);
    hud_->button20->SetFrame(180);
    EXPECT_EQ(hud_->button20->GetRect().top, float(hudtest::FrameY(180)));
    // The screens the elements draw on.
    EXPECT_EQ(hud_->backdrop->GetDrawable().screenMask, 1u);
    EXPECT_TRUE(hud_->sideMissionButton->GetDrawable().IsForMainScreen());
    EXPECT_FALSE(hud_->sideMissionButton->GetDrawable().IsForSecondScreen());
}

} // namespace
