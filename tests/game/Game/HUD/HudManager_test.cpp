#include "Game/HUD/HudManager.h"

#include "Core/StandInCalls.h"
#include "Game/World/LevelObject.h"
#include "Data/Flipsheet/Flipsheet.h"
#include "HudKit.h"
#include "kzf/memory/Memory.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using hudtest::HudTest;

// The full-screen touch element's face: counts its touch-downs by touch and its touch-ups.
class ScreenTouch : public HudTouchTarget {
public:
    ScreenTouch() { downs.reserve(256); }
    void TouchDown(int32_t touch) override {
        if (downs.size() < downs.capacity()) downs.push_back(touch);
        pressed = true;
    }
    void TouchUp() override {
        ++ups;
        pressed = false;
    }
    bool IsPressed() const override { return pressed; }
    std::vector<int32_t> downs;
    int ups = 0;
    bool pressed = false;
};

// A plain element standing in a slot whose own class comes with a later part (stick, wheel,
// sliders, bars).
class SlotElement : public HudElement {
public:
    explicit SlotElement(Flipsheet* sheet, int frame) : HudElement(sheet, frame, true) {}
};

uint64_t Bits(std::initializer_list<int> bits) {
    uint64_t m = 0;
    for (int b : bits) m |= uint64_t(1) << b;
    return m;
}

class HudManagerTest : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        hud_->screenTouch = &screen_;
        TakeStandInCalls();
    }
    // Frames: the tracker's update, then the HUD's.
    void Frame(double ms = 33.0) {
        fingers_.Frame();
        hud_->Update(ms);
    }
    ScreenTouch screen_;
    hudtest::Fingers fingers_;
};

TEST_F(HudManagerTest, TouchDispatch) {
    hudtest::ButtonListener listener;
    hud_->ShowHud();   // on foot: the fire button (frame 4) shows; the enter button (frame 2) does not
    ASSERT_TRUE(hud_->fireButton->IsVisible());
    ASSERT_FALSE(hud_->enterButton->IsVisible());

    // Two active touches, one on the visible fire button: only the other reaches the screen.
    fingers_.Down(0, CX(4), CY(4));
    fingers_.Down(1, 700, 630);
    Frame();
    EXPECT_TRUE(hud_->fireButton->IsPressed());
    EXPECT_EQ(screen_.downs, std::vector<int32_t>{1});
    EXPECT_EQ(listener.Take().size(), 1u);

    // A finger on a hidden element: no touch-down, but its touch-over follows; the screen gets it.
    fingers_.Up(0, CX(4), CY(4));
    fingers_.Up(1, 700, 630);
    Frame();
    EXPECT_EQ(screen_.ups, 1) << "all touches gone: the pressed screen is released";
    screen_.downs.clear();
    fingers_.Down(2, CX(2), CY(2));
    Frame();
    EXPECT_FALSE(hud_->enterButton->IsPressed());
    EXPECT_EQ(hud_->enterButton->touchOver, 1);
    EXPECT_EQ(screen_.downs, std::vector<int32_t>{2});
    fingers_.Up(2, CX(2), CY(2));
    Frame();

    // Overlapping visible elements both take the touch; the screen gets none.
    screen_.downs.clear();
    hud_->button21->Show();
    const HudRect fire = hud_->fireButton->GetRect();
    hud_->button21->SetRect(fire.left, fire.top, fire.right, fire.bottom);
    fingers_.Down(0, CX(4), CY(4));
    Frame();
    EXPECT_TRUE(hud_->fireButton->IsPressed());
    EXPECT_TRUE(hud_->button21->IsPressed());
    EXPECT_TRUE(screen_.downs.empty());
    listener.Take();

    // A finger that slides off keeps the button pressed, its touch-over 0, until it lifts.
    fingers_.Move(0, 900, 620);
    Frame();
    EXPECT_TRUE(hud_->fireButton->IsPressed());
    EXPECT_EQ(hud_->fireButton->touchOver, 0);
    fingers_.Up(0, 900, 620);
    Frame();
    EXPECT_FALSE(hud_->fireButton->IsPressed());
    const auto events = listener.Take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().phase, 3);

    // A touch clears a highlight.
    hud_->HighlightElement(3);
    EXPECT_TRUE(hud_->fireButton->IsHighlighted());
    fingers_.Down(0, CX(4), CY(4));
    Frame();
    EXPECT_FALSE(hud_->fireButton->IsHighlighted());
    fingers_.Up(0, CX(4), CY(4));
    Frame();
}

TEST_F(HudManagerTest, BlockedInputTouchesNothingButTheLayoutRefreshRuns) {
    hudtest::ButtonListener listener;
    hud_->ShowHud();
    hud_->UseDrivingLayout();
    ASSERT_TRUE(hud_->IsDrivingLayoutActive());
    ASSERT_TRUE(hud_->IsHudShown());
    hud_->drivingLayout->SetBit(kBitRadio, false);
    hud_->drivingLayout->SetBit(kBitSideMission, false);
    hud_->BlockInput();
    screen_.pressed = true;
    hud_->fireButtonC->Show();
    fingers_.Down(0, CX(174), CY(174));
    fingers_.Down(1, 700, 630);
    Frame();
    EXPECT_FALSE(hud_->fireButtonC->IsPressed());
    EXPECT_TRUE(screen_.downs.empty());
    EXPECT_EQ(screen_.ups, 0);
    EXPECT_TRUE(listener.Take().empty());
    EXPECT_TRUE(hud_->drivingLayout->Has(kBitRadio));
    EXPECT_TRUE(hud_->drivingLayout->Has(kBitSideMission));
    EXPECT_TRUE(hud_->drivingLayout->IsShown()) << "hidden and shown again for the new radio bit";
    hud_->UnblockInput();
    Frame();
    EXPECT_TRUE(hud_->fireButtonC->IsPressed());
}

// The dispatch allocates nothing per frame, with fingers on buttons and the screen.
TEST_F(HudManagerTest, DispatchAllocatesNothingPerFrame) {
    hudtest::ButtonListener listener;
    hud_->ShowHud();
    fingers_.Down(0, CX(4), CY(4));
    fingers_.Down(1, 700, 630);
    Frame();
    const int32_t before = MemGetStats().numAllocs;
    for (int i = 0; i < 20; ++i) {
        if (i == 10) fingers_.Move(0, 900, 620);
        const int32_t at = MemGetStats().numAllocs;
        Frame();
        EXPECT_EQ(MemGetStats().numAllocs - at, 0) << "frame " << i;
    }
    fingers_.Up(0, 900, 620);
    Frame();
    EXPECT_EQ(MemGetStats().numAllocs - before, 0);
    EXPECT_GT(listener.events.size(), 20u);
}

TEST_F(HudManagerTest, ElementOperations) {
    hud_->ShowHud();
    // Index 14 is no element: nothing changes.
    hud_->HighlightElement(14);
    for (HudElement* e : hud_->elements) EXPECT_FALSE(e->IsHighlighted());
    // Forced entries highlight hidden elements too.
    hud_->HighlightElement(4);
    EXPECT_TRUE(hud_->enterButton->IsHighlighted());
    hud_->HighlightElement(7);
    EXPECT_FALSE(hud_->button20->IsHighlighted()) << "button 20 is hidden and not forced";

    // The scope kind follows the weapon.
    struct { int weapon, kind; } scopes[] = {{31, 2}, {27, 1}, {5, 0}};
    for (auto s : scopes) {
        hudtest::g_player.weaponId = s.weapon;
        hud_->UseSniperLayout();
        EXPECT_EQ(hud_->sniperLayout->scopeKind, s.kind) << s.weapon;
        EXPECT_TRUE(hud_->IsSniperLayoutActive());
        hud_->UseOnFootLayout();
    }

    // A delayed hide of the power button: shown again on the first frame at or after 1000 ms.
    ASSERT_FALSE(hud_->powerButton->IsVisible()) << "not in the on-foot layout's first mask";
    hudtest::g_clockMs = 1000;
    hud_->ShowPowerButtonLater();
    ASSERT_TRUE(hud_->powerButton->IsVisible());
    hudtest::g_clockMs = 5000;
    hud_->HidePowerButton(true);
    EXPECT_FALSE(hud_->powerButton->IsVisible());
    EXPECT_FALSE(hud_->onFootLayout->Has(kBitPowerButton));
    for (uint32_t t : {5000u, 5500u, 5999u}) {
        hudtest::g_clockMs = t;
        hud_->ShowPowerButtonLater();
        EXPECT_FALSE(hud_->powerButton->IsVisible()) << t;
    }
    hudtest::g_clockMs = 6000;
    hud_->ShowPowerButtonLater();
    EXPECT_TRUE(hud_->powerButton->IsVisible());
    EXPECT_TRUE(hud_->onFootLayout->Has(kBitPowerButton));
    EXPECT_EQ(hud_->powerButtonHiddenAt, 0u);

    // The side-mission button's animations.
    hud_->SetSideMissionButtonActive(true);
    EXPECT_EQ(hud_->sideMissionButton->GetPlayer().getAnim(), 29);
    hud_->SetSideMissionButtonActive(false);
    EXPECT_EQ(hud_->sideMissionButton->GetPlayer().getAnim(), 28);

    // The minimap marker flag.
    LevelObject object(false);
    hud_->SetObjectOnMiniMap(&object, true, 1);
    EXPECT_TRUE(object.flags & LevelObject::kFlagMinimapMarker);
    hud_->SetObjectOnMiniMap(&object, false, 1);
    EXPECT_FALSE(object.flags & LevelObject::kFlagMinimapMarker);
}

TEST_F(HudManagerTest, Layouts) {
    SlotElement stick(hud_->sheet.get(), 0), wheel(hud_->sheet.get(), 124), sliderA(hud_->sheet.get(), 109),
        sliderB(hud_->sheet.get(), 209), steer(hud_->sheet.get(), 111), shield(hud_->sheet.get(), 230);
    hud_->moveStick = &stick;
    hud_->steeringWheel = &wheel;
    hud_->verticalSliderA = &sliderA;
    hud_->verticalSliderB = &sliderB;
    hud_->steerSlider = &steer;
    hud_->shieldBar = &shield;
    struct Restore {
        CHudManager* hud;
        ~Restore() { hud->moveStick = hud->steeringWheel = hud->verticalSliderA = hud->verticalSliderB = hud->steerSlider = hud->shieldBar = nullptr; }
    } restore{hud_};

    // The on-foot shield bar: hidden with the layout whatever bit 42 says, shown only with it.
    hud_->ShowHud();
    EXPECT_TRUE(shield.IsVisible());
    EXPECT_TRUE(stick.IsVisible());
    hud_->onFootLayout->SetBit(kBitShield, false);
    hud_->HideHud();
    EXPECT_FALSE(shield.IsVisible());
    shield.Show();
    hud_->HideHud();
    EXPECT_FALSE(shield.IsVisible()) << "hiding the layout hides the bar even with its bit clear";
    hud_->ShowHud();
    EXPECT_FALSE(shield.IsVisible());
    hud_->onFootLayout->SetBit(kBitShield, true);
    hud_->HideHud();
    hud_->ShowHud();
    EXPECT_TRUE(shield.IsVisible());

    // The enter button is an on-foot operation.
    hud_->UseDrivingLayout();
    const uint64_t drivingMask = hud_->drivingLayout->groupMask, footMask = hud_->onFootLayout->groupMask;
    hud_->ShowEnterButton();
    EXPECT_EQ(hud_->drivingLayout->groupMask, drivingMask);
    EXPECT_EQ(hud_->onFootLayout->groupMask, footMask);
    EXPECT_FALSE(hud_->enterButton->IsVisible());

    // A passenger's driving layout: no stick, wheel, pedals or sliders; the set fire buttons.
    hud_->UseOnFootLayout();
    hudtest::g_player.driving = false;
    hud_->SetSteeringMethod(CHudManager::kSteerWheel);
    hud_->drivingLayout->SetBit(kBitFireA, true);
    hud_->drivingLayout->SetBit(kBitFireB, true);
    hud_->UseDrivingLayout();
    for (HudElement* e : {static_cast<HudElement*>(&stick), static_cast<HudElement*>(&wheel),
                          static_cast<HudElement*>(&sliderA), static_cast<HudElement*>(&steer),
                          static_cast<HudElement*>(hud_->gasButtonA), static_cast<HudElement*>(hud_->brakeButtonA),
                          static_cast<HudElement*>(hud_->gasButtonB), static_cast<HudElement*>(hud_->exitButtonA)})
        EXPECT_FALSE(e->IsVisible());
    EXPECT_TRUE(hud_->fireButtonA->IsVisible());
    EXPECT_TRUE(hud_->fireButtonB->IsVisible());
    EXPECT_FALSE(hud_->fireButtonC->IsVisible()) << "bit 20 went with the 0xC004 pedals";
    // The driver sees the wheel and the 0xC004 pedals.
    hud_->UseOnFootLayout();
    hudtest::g_player.driving = true;
    hud_->UseDrivingLayout();
    EXPECT_TRUE(wheel.IsVisible());
    EXPECT_FALSE(stick.IsVisible());
    EXPECT_TRUE(hud_->gasButtonA->IsVisible());
    EXPECT_TRUE(hud_->exitButtonA->IsVisible());
    hud_->SetExitButtonVisible(false);
    EXPECT_FALSE(hud_->exitButtonA->IsVisible());
    hud_->SetDrivingControlsVisible(false);
    EXPECT_FALSE(wheel.IsVisible());
    EXPECT_FALSE(hud_->gasButtonA->IsVisible());
    hud_->SetDrivingControlsVisible(true);
    EXPECT_TRUE(wheel.IsVisible());
    EXPECT_TRUE(hud_->brakeButtonA->IsVisible());
    hud_->SetVehicleWeaponButtonBVisible(true);
    EXPECT_TRUE(hud_->vehicleWeaponButtonB->IsVisible());

    // The steering and pedal rules: tilt takes the 0x300008 pedals.
    hud_->SetSteeringMethod(CHudManager::kSteerStick);
    hud_->SetPedalLayout(CHudManager::kPedalsA);
    EXPECT_EQ(hud_->pedalLayout, CHudManager::kPedalsA);
    hud_->SetSteeringMethod(CHudManager::kSteerTilt);
    EXPECT_EQ(hud_->pedalLayout, CHudManager::kPedalsB);
    const uint64_t steeringBits = Bits({0, 1, 2, 3, 14, 15, 16, 17, 18, 19, 20, 21, 23});
    EXPECT_EQ(hud_->drivingLayout->groupMask & steeringBits, Bits({3, 20, 21, 23}));
    // The slider pedals go with any method; the button pedals follow the method.
    hud_->SetPedalLayout(CHudManager::kPedalsSlider);
    EXPECT_EQ(hud_->drivingLayout->groupMask & steeringBits, Bits({16, 17, 18, 23}));
    hud_->SetSteeringMethod(CHudManager::kSteerSlider);
    EXPECT_EQ(hud_->pedalLayout, CHudManager::kPedalsSlider);
    hud_->SetPedalLayout(CHudManager::kPedalsB);
    EXPECT_EQ(hud_->pedalLayout, CHudManager::kPedalsA);
    EXPECT_EQ(hud_->drivingLayout->groupMask & steeringBits, Bits({2, 14, 15, 19}));

    // The jetpack hides button 25, which the on-foot mask does not show.
    hud_->UseOnFootLayout();
    hud_->UseJetpackLayout();
    hud_->button25->Show();
    hud_->UseOnFootLayout();
    EXPECT_FALSE(hud_->button25->IsVisible());
    // Tilt shown in a vehicle layout switches the motion sensor on.
    hud_->tiltSteering = 0;
    hud_->SetSteeringMethod(CHudManager::kSteerTilt);
    hud_->UseDrivingLayout();
    EXPECT_EQ(hud_->tiltSteering, 1);
    hud_->UseOnFootLayout();
}

TEST_F(HudManagerTest, LayoutMasksAtStart) {
    struct { HudLayout* layout; uint32_t low, high; } masks[] = {
        {hud_->onFootLayout.get(), 0x30403DC1u, 0x402u},  {hud_->drivingLayout.get(), 0x19B03998u, 0u},
        {hud_->flightLayout.get(), 0x190F3990u, 0u},      {hud_->sniperLayout.get(), 0x60001D00u, 0u},
        {hud_->spareLayout.get(), 0xA0401500u, 0u},       {hud_->jetpackLayout.get(), 0x31403DF1u, 0x102u}};
    for (auto m : masks) {
        EXPECT_EQ(m.layout->LowWord(), m.low);
        EXPECT_EQ(m.layout->HighWord(), m.high);
    }
    EXPECT_TRUE(hud_->onFootLayout->IsOnFootLayout());
    EXPECT_TRUE(hud_->flightLayout->IsFlightLayout());
    EXPECT_FALSE(hud_->jetpackLayout->IsDrivingLayout());
    EXPECT_EQ(hud_->steeringMethod, CHudManager::kSteerTilt);
    EXPECT_EQ(hud_->pedalLayout, CHudManager::kPedalsB);
}

} // namespace
