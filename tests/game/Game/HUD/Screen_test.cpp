// The full-screen touch element over the player's frame kit: taps, drags, the lock they select
// or release, the double tap's recentring and the zones' margin.
#include "Game/HUD/Elements/Screen.h"
#include "Game/HUD/HudSprites.h"

#include "../Varkon/PlayerFrameKit.h"
#include "../Vehicles/VehicleKit.h"
#include "HudKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace playerkit;
using quarra::vector3d;

constexpr vector3d kEye(0, 500, 200);

// A foe with a body-sized box.
class Target : public Foe {
public:
    // The box reaches from the object's position up to 180, so the cases aim at height 90 to hit
    // its middle.
    quarra::box3d GetBoundingBox() const override { return quarra::box3d(vector3d(-40, -40, 0), vector3d(40, 40, 180)); }
};

// The picking ray the test aims: from the eye towards a world point.
vector3d g_aim;
// Ignores the touch point, so where the finger lands never decides what is hit. The ray runs on to
// twenty times the aim's distance, so that the aimed point lies well inside it: aiming at (400,
// 250, 90) ends it at (8000, -4500, -2000).
bool AimedRay(Screen::Point16, quarra::line3d& out) {
    out = quarra::line3d(kEye, kEye + (g_aim - kEye) * 20.0f);
    return true;
}

class ScreenTouchTest : public PlayerFrame {
public:
    void SetUp() override {
        PlayerFrame::SetUp();
        // A fatal failure in the base's SetUp returns from that function only, so it has to be
        // checked for here.
        if (HasFatalFailure()) return;
        Camera(kEye, vector3d(0, -500, 100));
        CameraManager::GetInstance()->SetCamera(0, &c_, 0.0f);
        screen_ = std::make_unique<Screen>();
        screen_->enabled = 1;
        // A cinematic an earlier test ran in this process switched the touch off.
        HudSprites::GetInstance()->screenTouchEnabled = true;
        Screen::SetRaySource(&AimedRay);
        g_aim = vector3d(5000, 5000, 5000);   // nothing there
        // Drops the calls recorded during set-up, so that a case counts only its own.
        TakeStandInCalls();
    }
    void TearDown() override {
        // The ray source and the drag are static and would outlast screen_ into the next test.
        Screen::SetRaySource(nullptr);
        Screen::ClearDrag();
        screen_.reset();
        // The object manager lists the targets by plain pointer while targets_ owns them, so they
        // leave the list before they are destroyed.
        for (auto& t : targets_)
            if (t->list) GameObjectManager::GetInstance()->RemoveFromList(t.get());
        targets_.clear();
        PlayerFrame::TearDown();
    }
    // The returned pointer stays good while more targets are added, since the vector moves its
    // unique_ptrs and not the objects. It dies when the loop clears targets_ after the case.
    Target* AddTarget(const vector3d& at) {
        targets_.push_back(std::make_unique<Target>());
        Target* t = targets_.back().get();
        t->name = "target" + std::to_string(targets_.size());
        t->flags |= LevelObject::kFlagActive;
        t->SetPosition(at);
        t->sceneNode->updateAbsoluteTransformation(0);
        GameObjectManager::GetInstance()->AddToList(t, 0);
        return t;
    }
    // A finger down and up where it landed, as the HUD's dispatch hands it on.
    void Tap() {
        // Each finger event is followed by Frame before the screen is told, so that the element
        // reads the new finger state. A tap moves the clock by 50, which keeps several in a row
        // inside one tap window.
        fingers_.Down(0, 480, 320);
        fingers_.Frame();
        screen_->TouchDown(0);
        fingers_.Up(0, 480, 320);
        fingers_.Frame();
        screen_->TouchUp();
        clock_.now += 50;
    }
    void Drag() {
        fingers_.Down(0, 480, 320);
        fingers_.Frame();
        screen_->TouchDown(0);
        fingers_.Move(0, 530, 300);
        fingers_.Frame();
        screen_->TouchDown(0);
        // Has to be read before the finger lifts, because TouchUp ends the drag.
        dragSeen_ = Screen::IsDragging();
        fingers_.Up(0, 530, 300);
        fingers_.Frame();
        screen_->TouchUp();
    }
    // The tap window over.
    void Settle() {
        // The clock moves first, because it is Update that finds the window over and settles the
        // taps.
        clock_.now += 300;
        screen_->Update(33.0);
    }
    // Taking the calls also empties the record, so a second count in the same case sees only what
    // came after the first.
    int CameraSets(const std::string& prefix = "camera set ") { return Count(TakeStandInCalls(), prefix); }

    std::unique_ptr<Screen> screen_;
    hudtest::Fingers fingers_;
    std::vector<std::unique_ptr<Target>> targets_;
    std::vector<std::unique_ptr<TestVehicle>> vehicles_;
    bool dragSeen_ = false;
};

TEST_F(ScreenTouchTest, TapsDragsAndTheLock) {
    struct Case {
        const char* what;
        std::function<void(ScreenTouchTest&)> run;
    };
    const std::vector<Case> cases = {
        {"three quick taps are a double tap: the follow camera recentres",
         [](ScreenTouchTest& t) {
             t.Tap();
             t.Tap();
             t.Tap();
             // tapCount grows while the window is open. Settle then moves it to lastTaps, sets it
             // back to zero and lets the taps act.
             EXPECT_EQ(t.screen_->tapCount, 3);
             t.Settle();
             EXPECT_EQ(t.screen_->lastTaps, 3);
             EXPECT_EQ(t.screen_->tapCount, 0);
             EXPECT_EQ(t.CameraSets("camera set 0 "), 1);
         }},
        {"taps further apart than the window are single taps",
         [](ScreenTouchTest& t) {
             t.Tap();
             t.Settle();
             // Settling after each tap closes its window, so the second tap counts as 1 again and
             // not as 2.
             EXPECT_EQ(t.screen_->lastTaps, 1);
             t.Tap();
             t.Settle();
             EXPECT_EQ(t.screen_->lastTaps, 1);
             EXPECT_EQ(t.CameraSets(), 0) << "nothing under the finger, nothing locked";
         }},
        {"a drag without lock-on leaves the camera where it was",
         [](ScreenTouchTest& t) {
             t.Drag();
             EXPECT_TRUE(t.dragSeen_);
             EXPECT_FALSE(Screen::IsDragging());
             EXPECT_EQ(t.screen_->tapCount, 0) << "a drag is no tap";
             EXPECT_EQ(t.CameraSets(), 0);
         }},
        {"a drag while locked on swings back behind the player over the free-look end time",
         [](ScreenTouchTest& t) {
             Target* foe = t.AddTarget(vector3d(0, -600, 0));
             t.c_.setLockTarget(foe, true);
             // Drops whatever taking the lock recorded, so that only the drag's own camera call is
             // counted.
             TakeStandInCalls();
             t.Drag();
             EXPECT_EQ(t.CameraSets("camera set 0 " + t.c_.name + " 0.3 "), 1);
         }},
        {"tapping the lock target releases the lock",
         [](ScreenTouchTest& t) {
             Target* foe = t.AddTarget(vector3d(0, -600, 0));
             t.c_.setLockTarget(foe, true);
             // A failed ASSERT leaves only this lambda; the loop's clean-up still runs.
             ASSERT_TRUE(t.c_.isTargetLocked());
             g_aim = vector3d(0, -600, 90);
             t.Tap();
             t.Settle();
             EXPECT_FALSE(t.c_.isTargetLocked());
         }},
        {"tapping empty space releases the lock",
         [](ScreenTouchTest& t) {
             Target* foe = t.AddTarget(vector3d(0, -600, 0));
             t.c_.setLockTarget(foe, true);
             t.Tap();
             t.Settle();
             EXPECT_FALSE(t.c_.isTargetLocked());
         }},
        {"tapping another object locks on to it and swings the camera over the switch time",
         [](ScreenTouchTest& t) {
             // Near the eye, where the picking boxes grow little with the distance.
             Target* first = t.AddTarget(vector3d(0, 250, 0));
             Target* second = t.AddTarget(vector3d(400, 250, 0));
             t.c_.setLockTarget(first, true);
             TakeStandInCalls();
             // The second target stands 400 to the side and the boxes are 40 to each side, so this
             // ray is well clear of the first.
             g_aim = vector3d(400, 250, 90);
             t.Tap();
             t.Settle();
             EXPECT_EQ(t.c_.m_target, second);
             EXPECT_TRUE(t.c_.isTargetLocked());
             EXPECT_EQ(t.screen_->pageTarget, second);
             EXPECT_EQ(t.CameraSets("camera set 0 " + t.c_.name + " 0.1 "), 1);
         }},
        {"disabled, touches neither turn the camera nor count as taps",
         [](ScreenTouchTest& t) {
             t.screen_->enabled = 0;
             t.Drag();
             EXPECT_FALSE(t.dragSeen_);
             t.Tap();
             t.Tap();
             EXPECT_EQ(t.screen_->tapCount, 0);
             t.Settle();
             EXPECT_EQ(t.screen_->lastTaps, 0);
             EXPECT_EQ(t.CameraSets(), 0);
         }},
        {"a double tap in a moving vehicle only hides the marker; standing, it recentres",
         [](ScreenTouchTest& t) {
             TestVehicle* car = characterkit::AddVehicle(t.vehicles_, "car", -1, vector3d(0, 0, 0), 2, 0);
             characterkit::Seat(&t.c_, car, 0);
             CameraManager::GetInstance()->SetCamera(1, car, 0.0f);
             Target* foe = t.AddTarget(vector3d(0, -600, 0));
             Lock::GetInstance()->SetTarget(foe);
             // The speed is set directly; it alone tells the two halves of this case apart for the
             // camera.
             car->m_speed = 10.0f;
             TakeStandInCalls();
             t.Tap();
             t.Tap();
             t.Settle();
             EXPECT_EQ(Lock::GetInstance()->GetTarget(), nullptr);
             EXPECT_EQ(t.CameraSets(), 0);
             car->m_speed = 0.0f;
             t.Tap();
             t.Tap();
             t.Settle();
             EXPECT_EQ(t.CameraSets("camera set 1 car 0.3 0"), 1);
             // The loop's clean-up does not touch the seat, so the case takes the player out of
             // the car itself.
             t.c_.m_currentVehicle = nullptr;
             t.c_.m_stateFlags &= ~Character::kStateSeated;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.run(*this);
        // The lock, the marker and the selected page can all point at a target, so they are
        // cleared before targets_ is.
        c_.releaseLock();
        Lock::GetInstance()->SetTarget(nullptr);
        Place(vector3d(0, 0, 0));
        screen_->enabled = 1;
        screen_->lastTaps = 0;
        screen_->SelectPage(nullptr);
        for (auto& target : targets_)
            if (target->list) GameObjectManager::GetInstance()->RemoveFromList(target.get());
        targets_.clear();
        g_aim = vector3d(5000, 5000, 5000);
        CameraManager::GetInstance()->SetCamera(0, &c_, 0.0f);
        // Comes last because the SetCamera just above is itself recorded and would count in the
        // next case.
        TakeStandInCalls();
    }
}

TEST(ScreenZones, AreCentredAndTestedStrictlyWithTheMargin) {
    Screen::Zone inner, outer;
    // The centre is (480, 320). The inner zone reaches 120 and 160 to either side of it, the outer
    // one 240 both ways.
    Screen::ComputeZones(960, 640, inner, outer);
    EXPECT_EQ((std::vector<int32_t>{inner.x0, inner.y0, inner.x1, inner.y1}), (std::vector<int32_t>{360, 160, 600, 480}));
    EXPECT_EQ((std::vector<int32_t>{outer.x0, outer.y0, outer.x1, outer.y1}), (std::vector<int32_t>{240, 80, 720, 560}));
    // Odd sizes halve as integers first.
    Screen::ComputeZones(961, 641, inner, outer);
    // 961 / 2 is 480 in integers, and 480 - 120 = 360, the same edge as for a width of 960.
    EXPECT_EQ(inner.x0, 360);
    struct Case {
        int x, y;
        bool in;
    };
    // The margin is 10 and its edge is outside: with the inner zone's x from 360 to 600, 351 and
    // 609 are in while 350 and 610 are out. Likewise y runs from 151 to 489.
    const Case cases[] = {
        {480, 320, true}, {351, 320, true}, {350, 320, false}, {609, 320, true}, {610, 320, false},
        {480, 151, true}, {480, 150, false}, {480, 489, true}, {480, 490, false}, {-10000, -10000, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Screen::ZoneContains(inner, c.x, c.y), c.in) << c.x << "," << c.y;
}

} // namespace
