/*
 * Drives the HUD's stick, steering wheel and slide with simulated fingers and checks the events
 * they post and how the wheel is drawn. The fixture hands touches straight to an element, so it
 * need not lie under the finger. A listener collects the posted events and decodes the float
 * carried in their code, while a draw target notes the 2D transform at the moment of drawing.
 * Steering sensitivity, draw target and listeners are global state, so set-up, tear-down and
 * destructors put them back.
 */
#include "Game/HUD/Elements/HudAnalogControls.h"

#include "Data/Flipsheet/Flipsheet.h"
#include "HudKit.h"
#include "quarra/core/Matrix4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using hudtest::HudTest;

// The phase stays a raw integer because its meaning depends on the type: the bits of an angle for
// the two-axis stick, a direction for the others.
struct AnalogRecord {
    int32_t type;
    int32_t phase;
    float code;
};

// Records the analog controls' events (types 7 to 15) with the code's float.
class AnalogListener : public InputListener {
public:
    AnalogListener() {
        for (int32_t t = 7; t <= 15; ++t)
            if (t != kGameEventButton) GetEventDispatcher()->AddListener(t, this);
        // Without this flush the additions could still be pending when the first drag posts its
        // events.
        GetEventDispatcher()->FlushRequests();
    }
    ~AnalogListener() override {
        for (int32_t t = 7; t <= 15; ++t)
            if (t != kGameEventButton) GetEventDispatcher()->RemoveListener(t, this);
        // The listener is a local object, so its removal has to take effect before it is gone.
        GetEventDispatcher()->FlushRequests();
    }
    int HandleEvent(GameEvent* event, EventDispatcher*) override {
        // The cast relies on the types listened to being input events.
        auto* e = static_cast<GameInputEvent*>(event);
        events.push_back({e->GetType(), e->phase, AnalogEventFloat(e->code)});
        return 1;
    }
    std::vector<AnalogRecord> events;
};

// Records the 2D transform in force at each module drawn.
class TurnRecorder : public SpriteDrawTarget {
public:
    // The recorder takes the place of the global draw target while it lives, so a test sees just
    // the draws made in its scope.
    TurnRecorder() { Flipsheet::SetDrawTarget(this); }
    ~TurnRecorder() override { Flipsheet::SetDrawTarget(nullptr); }
    void DrawImage(quarra::ITexture*, const quarra::vector2di&, const quarra::rect&, const quarra::rect&,
                   const quarra::color*) override {
        // The image arguments are ignored; the transform is copied now because the wheel sets it
        // back once drawn.
        turns.push_back(Flipsheet::GetTransform2D());
    }
    std::vector<quarra::matrix4> turns;
};

class HudAnalogControlsTest : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        // Amounts scale with this global factor, so the expected numbers below hold for a factor
        // of 1.
        SetSteeringSensitivity(1.0f);
    }
    void TearDown() override {
        SetSteeringSensitivity(1.0f);
        HudTest::TearDown();
    }
    // A finger lands at `from`, moves to `to` (a frame each) while the element takes touch-down
    // every frame, as the dispatch does.
    void Drag(HudElement* e, int fx, int fy, int tx, int ty) {
        // The first TouchDown fixes the landing point and the second sees the displacement from
        // it, so one drag gives one displaced frame.
        fingers_.Down(0, fx, fy);
        fingers_.Frame();
        e->TouchDown(0);
        fingers_.Move(0, tx, ty);
        fingers_.Frame();
        e->TouchDown(0);
    }
    void Lift(HudElement* e, int x, int y) {
        fingers_.Up(0, x, y);
        // The frame comes before TouchUp so that the fingers' state already shows the lift.
        fingers_.Frame();
        e->TouchUp();
    }
    hudtest::Fingers fingers_;
};

TEST_F(HudAnalogControlsTest, BuildMakesTheControlsOfTheirFrames) {
    auto* stick = dynamic_cast<HudStick*>(hud_->moveStick);
    ASSERT_NE(stick, nullptr);
    EXPECT_EQ(stick->radius, 25) << "half the knob frame's width";
    EXPECT_EQ(stick->knobFrame, 1);
    ASSERT_NE(dynamic_cast<HudSteeringWheel*>(hud_->steeringWheel), nullptr);
    auto* vertical = dynamic_cast<HudSlideControl*>(hud_->verticalSliderA);
    auto* horizontal = dynamic_cast<HudSlideControl*>(hud_->steerSlider);
    ASSERT_NE(vertical, nullptr);
    ASSERT_NE(horizontal, nullptr);
    EXPECT_EQ(vertical->orientation, HudSlideControl::kVertical);
    EXPECT_EQ(vertical->relative, 0);
    EXPECT_EQ(horizontal->relative, 1);
    // The test sheet's frames are 50 by 30, so a frame's middle lies 25 and 15 from its corner.
    EXPECT_EQ(vertical->knobCentreX, hudtest::FrameX(110) + 25);
    EXPECT_EQ(vertical->knobCentreY, hudtest::FrameY(110) + 15);
    // The stick follows the layouts' mode.
    hud_->UseDrivingLayout();
    EXPECT_EQ(stick->mode, HudStick::kHorizontal);
    hud_->UseOnFootLayout();
    EXPECT_EQ(stick->mode, HudStick::kTwoAxes);
}

// Each row lands, moves once and lifts. Its types list holds the moved event and then the lift's,
// or is empty when the movement doesn't count for that control.
TEST_F(HudAnalogControlsTest, FingerMovementsBecomeEvents) {
    constexpr float kPi = std::numbers::pi_v<float>;
    enum Control { kStick, kWheel, kVerticalSlide };
    struct Case {
        const char* name;
        Control control;
        int32_t mode;   // the stick's
        int dx, dy;     // from where the finger lands (the knob's centre for the vertical slide)
        std::vector<int32_t> types;   // while moved, then on the lift
        int32_t phase;  // of the moved event (direction byte, or the angle's bits)
        float angle;    // the stick's in two axes
        float code;
        bool pressed;
        float knobX, knobY;
    };
    // With a radius of 25, 10 px gives 0.4 and 75 px is capped at 1. Beyond the rim the knob keeps
    // its direction: (-30, -40) is 50 long, so it is halved to (-15, -20). Angles start at 0 for
    // up and grow counter-clockwise, so right is -pi/2. In driving mode the vertical part is
    // dropped. The wheel reaches 1 at 70 px, so 35 px gives 0.5 and 140 px is capped.
    const Case cases[] = {
        {"held still", kStick, HudStick::kTwoAxes, 0, 0, {}, 0, 0.0f, 0.0f, false, 0.0f, 0.0f},
        {"three radii right", kStick, HudStick::kTwoAxes, 75, 0, {7, 8}, 0, -kPi / 2.0f, 1.0f, true, 25.0f, 0.0f},
        {"straight down", kStick, HudStick::kTwoAxes, 0, 10, {7, 8}, 0, kPi, 0.4f, true, 0.0f, 10.0f},
        {"straight up", kStick, HudStick::kTwoAxes, 0, -20, {7, 8}, 0, 0.0f, 0.8f, true, 0.0f, -20.0f},
        {"up and left beyond the rim", kStick, HudStick::kTwoAxes, -30, -40, {7, 8}, 0,
         -std::atan2(-30.0f, 40.0f), 1.0f, true, -15.0f, -20.0f},
        {"driving stick moved up", kStick, HudStick::kHorizontal, 0, -30, {}, 0, 0.0f, 0.0f, false, 0.0f, 0.0f},
        {"driving stick moved left", kStick, HudStick::kHorizontal, -10, -30, {9, 10}, 0, 0.0f, 0.4f, true, -10.0f, 0.0f},
        {"wheel 35 px left", kWheel, 0, -35, 0, {14, 15}, 0, 0.0f, 0.5f, true, 0.0f, 0.0f},
        {"wheel 140 px right", kWheel, 0, 140, 5, {14, 15}, 1, 0.0f, 1.0f, true, 0.0f, 0.0f},
        {"slide touched at the knob centre", kVerticalSlide, 0, 0, 0, {}, 0, 0.0f, 0.0f, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hud_->Reset();
        auto* stick = static_cast<HudStick*>(hud_->moveStick);
        auto* slide = static_cast<HudSlideControl*>(hud_->verticalSliderA);
        HudElement* e = c.control == kStick ? hud_->moveStick : c.control == kWheel ? hud_->steeringWheel : slide;
        e->Show();
        stick->mode = c.mode;
        // The slide measures from its knob's centre, so landing there means no displacement. Stick
        // and wheel measure from the landing point, so 100 is as good as another place.
        const int x = c.control == kVerticalSlide ? slide->knobCentreX : 100;
        const int y = c.control == kVerticalSlide ? slide->knobCentreY : 100;
        // Created after Reset and Show, and anew for each row, so the list holds this drag's
        // events alone.
        AnalogListener listener;
        Drag(e, x, y, x + c.dx, y + c.dy);
        EXPECT_EQ(e->IsPressed(), c.pressed);
        if (c.control == kStick) {
            EXPECT_FLOAT_EQ(stick->knobX, c.knobX);
            EXPECT_FLOAT_EQ(stick->knobY, c.knobY);
        }
        Lift(e, x + c.dx, y + c.dy);
        std::vector<int32_t> types;
        for (const AnalogRecord& r : listener.events) types.push_back(r.type);
        // Every displaced frame posts; the landing frame is not displaced.
        ASSERT_EQ(types, c.types);
        // Rows without events end here, since front() and back() on an empty vector are undefined.
        if (c.types.empty()) continue;
        const AnalogRecord& moved = listener.events.front();
        // The angle travels as float bits in the integer phase, so it is decoded and compared with
        // a tolerance; a direction is compared exactly.
        if (moved.type == AnalogEvent::kStickMoved) EXPECT_NEAR(AnalogEventFloat(moved.phase), c.angle, 1e-6f);
        else EXPECT_EQ(moved.phase, c.phase);
        EXPECT_NEAR(moved.code, c.code, 1e-6f);
        // The lift repeats the last values and recentres the knob.
        EXPECT_EQ(listener.events.back().phase, moved.phase);
        EXPECT_FLOAT_EQ(listener.events.back().code, moved.code);
        EXPECT_FALSE(e->IsPressed());
        EXPECT_EQ(stick->knobX, 0.0f);
    }
}

TEST_F(HudAnalogControlsTest, TheTurnedWheelIsDrawnTurnedAboutItsMiddle) {
    auto* wheel = static_cast<HudSteeringWheel*>(hud_->steeringWheel);
    wheel->Show();
    // 35 px to the left of the landing point, half of the wheel's full travel.
    Drag(wheel, 500, 300, 465, 300);
    ASSERT_FLOAT_EQ(wheel->amount, 0.5f);
    TurnRecorder recorder;
    wheel->Draw();
    ASSERT_EQ(recorder.turns.size(), 1u);
    const quarra::matrix4& m = recorder.turns[0];
    // Counter-clockwise on the screen by 0.5 rad, the frame's middle staying put.
    EXPECT_NEAR(m[0], std::cos(-0.5f), 1e-6f);
    EXPECT_NEAR(m[1], std::sin(-0.5f), 1e-6f);
    // The middle of frame 124, the point the turn must leave in place.
    const float cx = float(hudtest::FrameX(124) + 25), cy = float(hudtest::FrameY(124) + 15);
    // The point is multiplied as a row vector, with the translation in elements 12 and 13. The
    // tolerance is looser than for the sine and cosine because whole screen coordinates are
    // involved.
    EXPECT_NEAR(cx * m[0] + cy * m[4] + m[12], cx, 1e-3f);
    EXPECT_NEAR(cx * m[1] + cy * m[5] + m[13], cy, 1e-3f);
    EXPECT_TRUE(Flipsheet::GetTransform2D().equals(quarra::matrix4())) << "the identity again after the draw";
    // Released, it is drawn plainly.
    Lift(wheel, 465, 300);
    // Drops the turned draw, so turns[0] below is the released wheel's.
    recorder.turns.clear();
    wheel->Draw();
    ASSERT_EQ(recorder.turns.size(), 1u);
    EXPECT_TRUE(recorder.turns[0].equals(quarra::matrix4()));

    // A halved sensitivity halves the amount.
    SetSteeringSensitivity(0.5f);
    // The same 35 px as before: 0.5 times the sensitivity of 0.5 gives 0.25. TearDown sets the
    // factor back to 1.
    Drag(wheel, 500, 300, 465, 300);
    EXPECT_FLOAT_EQ(wheel->amount, 0.25f);
    Lift(wheel, 465, 300);
}

TEST_F(HudAnalogControlsTest, ReleaseZeroesTheStick) {
    auto* stick = static_cast<HudStick*>(hud_->moveStick);
    stick->Show();
    // The movement (10, -10) is about 14 px long, inside the rim, so the magnitude is near 0.57.
    Drag(stick, 100, 100, 110, 90);
    ASSERT_TRUE(stick->IsPressed());
    ASSERT_GT(stick->magnitude, 0.0f);
    // Called while the finger is still down and without a TouchUp, so the zeroes come from Release
    // itself.
    stick->Release();
    EXPECT_FALSE(stick->IsPressed());
    EXPECT_EQ(stick->angle, 0.0f);
    EXPECT_EQ(stick->magnitude, 0.0f);
    EXPECT_EQ(stick->knobX, 0.0f);
    EXPECT_EQ(stick->knobY, 0.0f);
    // Lifts the finger afterwards, so no touch is left held when the test ends.
    fingers_.Up(0, 110, 90);
    fingers_.Frame();
}

} // namespace
