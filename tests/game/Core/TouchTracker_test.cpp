// The touch tracker over scripted framework touch events, and the tilt handler.
#include "Core/AccelerometerHandler.h"
#include "Core/EventDispatcher.h"
#include "Core/TouchTracker.h"
#include "Game/Menus/NativeMenuMgr.h"

#include "kzf/event/Event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace {

// Hand-made framework events go straight into a touch tracker or a tilt handler, and the results
// are checked right after each call, with no queue or frame loop between. Every row of the touch
// table gets a fresh tracker, which registers itself as the current one while it lives. The tilt
// fixture feeds accelerometer readings to its handler and listens on the global dispatcher for the
// events that come back. Its sensitivity lives in the menu manager singleton, so the fixture
// restores it.
kzf::TouchEvent touch(int32_t type, int32_t id, int x, int y) {
    kzf::TouchEvent e;
    e.type = uint16_t(type);
    e.touchId = id;
    e.x = int16_t(x);
    e.y = int16_t(y);
    return e;
}

// The ids passed here are the framework's touch ids, while the tracker's queries take slot
// numbers. A new finger gets the lowest free slot, so id 5 put down first is slot 0.
struct Fingers {
    TouchTracker t;
    void down(int32_t id, int x, int y) { t.OnFrameworkTouch(touch(kzf::IET_TOUCHPAD_BEGAN, id, x, y)); }
    void move(int32_t id, int x, int y) { t.OnFrameworkTouch(touch(kzf::IET_TOUCHPAD_MOVED, id, x, y)); }
    void up(int32_t id, int x, int y) { t.OnFrameworkTouch(touch(kzf::IET_TOUCHPAD_ENDED, id, x, y)); }
};

// Event coordinates are 16-bit, from -32768 to 32767, so this rectangle holds any position a touch
// can have.
TouchRect everywhere() {
    return TouchRect{-40000.0f, -40000.0f, 40000.0f, 40000.0f};
}

TEST(TouchTracker, TracksTapsSwipesSlotsAndRectangles) {
    struct Case {
        const char* what;
        std::function<void(Fingers&)> run;
    };
    const Case cases[] = {
        {"a squared distance below 144 keeps the tap, 144 gives the direction",
         [](Fingers& f) {
             f.down(5, 100, 100);
             f.move(5, 111, 104);   // 121 + 16 = 137: the largest sum of two squares below 144
             EXPECT_EQ(f.t.GetSwipeDirection(0), 0);
             f.move(5, 100, 112);   // 144
             EXPECT_EQ(f.t.GetSwipeDirection(0), 1);
             // The began event counts too: one down and two moves make 3.
             EXPECT_EQ(f.t.GetMoveCount(0), 3);
         }},
        {"straight up 20 gives 1, right 12 gives 2, left 12 gives 1",
         [](Fingers& f) {
             f.down(1, 50, 50);
             f.move(1, 50, 30);
             f.down(2, 50, 50);
             f.move(2, 62, 50);
             f.down(3, 50, 50);
             f.move(3, 38, 50);
             EXPECT_EQ(f.t.GetSwipeDirection(0), 1);
             EXPECT_EQ(f.t.GetSwipeDirection(1), 2);
             EXPECT_EQ(f.t.GetSwipeDirection(2), 1);
         }},
        {"right 20 then left 40 keeps 2",
         [](Fingers& f) {
             f.down(1, 50, 50);
             f.move(1, 70, 50);
             // The finger ends 20 to the left of its start, which alone would give 1; the
             // direction found first is kept.
             f.move(1, 30, 50);
             EXPECT_EQ(f.t.GetSwipeDirection(0), 2);
         }},
        {"eight fingers are tracked and slot 7 found; a ninth is dropped",
         [](Fingers& f) {
             for (int i = 0; i < 8; ++i) f.down(100 + i, i * 10, 0);
             f.down(200, 500, 500);
             EXPECT_EQ(f.t.GetActiveTouchList().size(), 8u);
             EXPECT_EQ(f.t.GetScanBound(), 8);
             // Finger i is at x = 10 * i, so a rectangle of zero size at x = 70 holds only slot 7.
             EXPECT_EQ(f.t.FindTouchInRect({70, 0, 70, 0}), 7);
             EXPECT_EQ(f.t.FindTouchStartedInRect({65, -1, 75, 1}), 7);
             EXPECT_TRUE(f.t.IsTouchInRect({70, 0, 70, 0}));
             EXPECT_FALSE(f.t.IsTouchInRect({499, 499, 501, 501})) << "the ninth finger";
             f.up(200, 500, 500);
             // Lifting the finger that got no slot must not end one of the eight that did.
             EXPECT_EQ(f.t.GetActiveTouchList().size(), 8u);
         }},
        {"rectangle edges are inclusive",
         [](Fingers& f) {
             f.down(1, 10, 20);
             EXPECT_EQ(f.t.FindTouchInRect({10, 20, 30, 40}), 0);
             EXPECT_EQ(f.t.FindTouchInRect({-5, 0, 10, 20}), 0);
             // The finger is at x = 10, half a unit outside the left edge; -1 means that no slot
             // matched.
             EXPECT_EQ(f.t.FindTouchInRect({10.5f, 20, 30, 40}), -1);
             EXPECT_EQ(f.t.FindTouchInRect({0, 0, 9.9f, 40}), -1);
         }},
        {"after Reset every query answers no touch",
         [](Fingers& f) {
             f.down(1, 10, 10);
             f.move(1, 40, 10);
             f.t.Update(16);
             f.t.Reset();
             EXPECT_FALSE(f.t.IsTouchInRect(everywhere()));
             EXPECT_EQ(f.t.FindTouchStartedInRect(everywhere()), -1);
             EXPECT_EQ(f.t.GetPosition(0), nullptr);
             EXPECT_EQ(f.t.GetStartPosition(0), nullptr);
             EXPECT_EQ(f.t.GetMoveCount(0), 0);
             EXPECT_EQ(f.t.GetFrameDelta(0), (TouchPoint{0, 0}));
             EXPECT_EQ(f.t.GetSwipeDirection(0), 0);
             EXPECT_TRUE(f.t.GetActiveTouchList().empty());
             // The slot keeps the id: moves change nothing, the end frees it.
             f.move(1, 90, 90);
             EXPECT_EQ(f.t.GetPosition(0), nullptr);
             f.up(1, 90, 90);
             // A touch id of -1 marks a free slot.
             EXPECT_EQ(f.t.GetSlot(0).touchId, -1);
         }},
        {"a finger put down while disabled is not tracked until lifted and put down again",
         [](Fingers& f) {
             f.t.Disable();
             f.down(1, 10, 10);
             f.t.Enable();
             // A move does not make a touch active, so the finger has no position until its next
             // began event.
             f.move(1, 30, 10);
             EXPECT_EQ(f.t.GetPosition(0), nullptr);
             EXPECT_TRUE(f.t.GetActiveTouchList().empty());
             f.up(1, 30, 10);
             f.down(1, 5, 6);
             ASSERT_NE(f.t.GetPosition(0), nullptr);
             EXPECT_EQ(*f.t.GetPosition(0), (TouchPoint{5, 6}));
         }},
        {"GetActiveTouches with capacity 2 writes the two lowest of three",
         [](Fingers& f) {
             f.down(1, 0, 0);
             f.down(2, 0, 0);
             f.down(3, 0, 0);
             f.up(1, 0, 0);
             f.down(4, 0, 0);   // takes slot 0 again
             // The third entry stays at -1 if nothing is written past the capacity of 2.
             int32_t out[3] = {-1, -1, -1};
             // The result is the number of slots written, not the three fingers that are active.
             EXPECT_EQ(f.t.GetActiveTouches(out, 2), 2);
             EXPECT_EQ(out[0], 0);
             EXPECT_EQ(out[1], 1);
             EXPECT_EQ(out[2], -1);
         }},
        {"a moved or ended event of an unknown id takes and frees a slot",
         [](Fingers& f) {
             f.move(9, 10, 10);
             // The slot is taken but not active, so position queries would not report this finger.
             EXPECT_EQ(f.t.GetSlot(0).touchId, 9);
             EXPECT_FALSE(f.t.GetSlot(0).active);
             f.up(9, 10, 10);
             EXPECT_EQ(f.t.GetSlot(0).touchId, -1);
             f.up(8, 10, 10);
             EXPECT_EQ(f.t.GetSlot(0).touchId, -1);
             // This finger lands in slot 0, which shows that the stray events left no slot taken.
             f.down(7, 1, 1);
             EXPECT_EQ(f.t.GetPosition(0)->x, 1);
         }},
        {"the frame delta is the last update's movement, (0, 0) back at the start",
         [](Fingers& f) {
             f.down(1, 10, 10);
             f.t.Update(16);
             f.move(1, 25, 4);
             f.t.Update(16);
             // The update at (10, 10) is the base: 25 - 10 = 15 and 4 - 10 = -6.
             EXPECT_EQ(f.t.GetFrameDelta(0), (TouchPoint{15, -6}));
             f.move(1, 10, 10);
             f.t.Update(16);
             // The movement since the last update is (-15, 6), yet a finger back on its start
             // point answers (0, 0).
             EXPECT_EQ(f.t.GetFrameDelta(0), (TouchPoint{0, 0}));
             f.move(1, 40, 10);
             f.move(1, 10, 10);
             EXPECT_EQ(f.t.GetFrameDelta(0), (TouchPoint{0, 0}));
         }},
        {"the scan bound follows the highest active slot",
         [](Fingers& f) {
             f.down(1, 0, 0);
             f.down(2, 0, 0);
             f.down(3, 5, 5);
             f.up(3, 5, 5);
             // The bound is the highest active slot plus one: slot 2 has ended and slot 1 is
             // active, which gives 2.
             EXPECT_EQ(f.t.GetScanBound(), 2);
             f.up(1, 0, 0);
             // One finger is left, but it is in slot 1, so the bound stays at 2; it is not a count
             // of touches.
             EXPECT_EQ(f.t.GetScanBound(), 2);
             f.t.Update(16);
             EXPECT_EQ(f.t.GetScanBound(), 2);
             f.up(2, 0, 0);
             // With no finger left the bound falls to 1, not to 0.
             EXPECT_EQ(f.t.GetScanBound(), 1);
             f.t.Update(16);
             EXPECT_EQ(f.t.GetScanBound(), 1) << "no slot active: the bound stays";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fingers f;
        // Constructing a tracker makes it the current one. Each row's tracker is destroyed at the
        // end of its pass, so none is registered after the loop.
        EXPECT_EQ(GetTouchTracker(), &f.t);
        c.run(f);
    }
    EXPECT_EQ(GetTouchTracker(), nullptr);
}

// --- tilt ----------------------------------------------------------------------------------

class Tilt : public ::testing::Test, public InputListener {
protected:
    Tilt() : handler_(nullptr) {
        GetEventDispatcher()->AddListener(kGameEventTilt, this);
        NativeMenuMgr::GetInstance()->tiltSensitivity = 1.0f;
    }
    ~Tilt() override {
        // The dispatcher outlives the fixture, so it must not keep this pointer once the test is
        // over.
        GetEventDispatcher()->RemoveListener(kGameEventTilt, this);
        GetEventDispatcher()->FlushRequests();
        NativeMenuMgr::GetInstance()->tiltSensitivity = 1.0f;
    }
    int HandleEvent(GameEvent* event, EventDispatcher*) override {
        // The cast holds because the fixture is registered for the tilt event alone.
        auto* t = static_cast<TiltGameEvent*>(event);
        events_.push_back({t->x, t->y, t->z});
        return 0;
    }
    void read(float x, float y, float z) {
        kzf::SensorEvent e;
        e.type = kzf::IET_GAMEPAD_SENSOR_ACCELEROMETER_CHANGED;
        e.values[0] = x;
        e.values[1] = y;
        e.values[2] = z;
        handler_.OnFrameworkEvent(e);
    }

    InvertedAccelerometerHandler handler_;
    std::vector<std::vector<float>> events_;
};

TEST_F(Tilt, AnglesFollowTheNegatedReading) {
    const float quarter = float(std::numbers::pi / 2);
    // Before the first reading all three angles are minus a quarter turn.
    EXPECT_EQ(handler_.GetAngleA(), -quarter);
    EXPECT_EQ(handler_.GetAngleB(), -quarter);
    EXPECT_EQ(handler_.GetAngleC(), -quarter);

    read(0, 0, -1);
    EXPECT_EQ(handler_.GetZ(), 1.0f);
    // The stored x and y are zero here, and A and B keep the negative sign they started with. A
    // plain atan2(1, -0) would give plus a quarter turn for B.
    EXPECT_EQ(handler_.GetAngleA(), -quarter);
    EXPECT_EQ(handler_.GetAngleB(), -quarter);
    EXPECT_EQ(handler_.GetAngleC(), 0.0f);
    ASSERT_EQ(events_.size(), 1u);
    // Negative and positive zero compare equal, so this does not check the sign of the zeros.
    EXPECT_EQ(events_[0], (std::vector<float>{-0.0f, -0.0f, 1.0f}));

    // Near-zero z keeps the sign of the previous C.
    const float c = 0.5f;
    // The stored values become sin(0.5) and cos(0.5), so C is 0.5; this makes the previous angle
    // positive for the next reading.
    read(-std::sin(c), 0, -std::cos(c));
    EXPECT_NEAR(handler_.GetAngleC(), 0.5f, 1e-6f);
    // Stored as x = -0.3 and z = -0.0005, for which a plain atan2 would be close to minus a
    // quarter turn. C comes out positive because the previous angle was.
    read(0.3f, 0.2f, 0.0005f);
    EXPECT_EQ(handler_.GetAngleC(), quarter);
    read(-std::sin(-c), 0, -std::cos(-c));
    EXPECT_NEAR(handler_.GetAngleC(), -0.5f, 1e-6f);
    // The stored z is now 0.0009, still treated as near zero, and the previous angle of -0.5 makes
    // C negative.
    read(0.3f, 0.2f, -0.0009f);
    EXPECT_EQ(handler_.GetAngleC(), -quarter);
    // A and B from the stored values in double precision.
    EXPECT_EQ(handler_.GetAngleA(), float(std::atan2(double(-0.2f), double(-0.3f))));
    EXPECT_EQ(handler_.GetAngleB(), float(std::atan2(double(0.0009f), double(-0.2f))));

    // Sensitivity 2 doubles the negated reading in the event.
    NativeMenuMgr::GetInstance()->tiltSensitivity = 2.0f;
    // The readings above left their own events in the list.
    events_.clear();
    read(0.25f, -0.5f, 1.0f);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0], (std::vector<float>{-0.5f, 1.0f, -2.0f}));

    // Other events change nothing.
    kzf::SensorEvent gyro;
    gyro.type = kzf::IET_GAMEPAD_SENSOR_GYROSCOPE_CHANGED;
    gyro.values[0] = 9;
    handler_.OnFrameworkEvent(gyro);
    kzf::TouchEvent t = touch(kzf::IET_TOUCHPAD_BEGAN, 1, 2, 3);
    handler_.OnFrameworkEvent(t);
    EXPECT_EQ(events_.size(), 1u);
    // The stored x carries the sensitivity as well: -0.25 * 2 = -0.5. It also shows that the
    // gyroscope's 9 did not overwrite it.
    EXPECT_EQ(handler_.GetX(), -0.5f);
}

} // namespace
