// The keyboard's control modes: the router's mode keys, the jetpack's keys and their magnitude,
// the vehicle modes without a vehicle, and the default mode's pad on the real player.
#include "Game/ControlHandlers/ControlModes.h"

#include "Game/ControlHandlers/ControlManager.h"
#include "Game/Varkon/Vehicle/Jetpack.h"

#include "../Varkon/PlayerFrameKit.h"
#include "../Vehicles/VehicleKit.h"

#include <gtest/gtest.h>

namespace {

constexpr float kPi = 3.14159265f;
// The router's key codes for letters run on from A at 10, so D is 13, S is 28 and W is 32; the
// tests below use 14 for E in the same way.
enum : int32_t { kA = 10, kD = 13, kS = 28, kW = 32 };

// Takes the way of a real key: the router sees it first and may keep it as a mode key, otherwise
// the current mode gets it.
void Key(int32_t key, uint16_t code) {
    ControlModes::GetInstance()->Route(KeyEvent{code, key});
}
// A full press and release, for keys where the test does not care which of the two acts. Mode keys
// need the release; a lone press changes no mode.
void Tap(int32_t key) {
    Key(key, KeyEvent::kPressed);
    Key(key, KeyEvent::kReleased);
}

// The modes live in a singleton, so they are reset before and after each test. No player is set up
// here, which is why entering a vehicle mode finds no vehicle.
class Modes : public testing::Test {
protected:
    Modes() { ControlModes::GetInstance()->Reset(); }
    ~Modes() override { ControlModes::GetInstance()->Reset(); }
    static ControlModes* M() { return ControlModes::GetInstance(); }
};

// A mode can be active without being current. The key of an inactive mode makes it active and
// current; the key of an active one switches it off and makes Default current, even if another
// mode was current and stays active. F1, F2, F1 shows this: Bike keeps its active flag, yet the
// current mode is 0.
TEST_F(Modes, TheModeKeysToggleFiveModes) {
    // The steps build on each other, so a step cannot be moved or removed without working out the
    // later rows again. Keys 41 to 45 belong to modes 1 to 5, and 46 to 51 check that the range
    // ends there.
    const struct Step {
        const char* what;
        int32_t key;
        int32_t current;
        uint8_t active[6];
    } steps[] = {
        {"F1: Targeting", 41, 1, {0, 1, 0, 0, 0, 0}},
        {"F1 again: back to Default only", 41, 0, {0, 0, 0, 0, 0, 0}},
        {"F1 then F2: Targeting stays active but not current", 41, 1, {0, 1, 0, 0, 0, 0}},
        {"", 42, 2, {0, 1, 1, 0, 0, 0}},
        {"F1 now: Targeting left, Default current", 41, 0, {0, 0, 1, 0, 0, 0}},
        {"F5: Jetpacking", 45, 5, {0, 0, 1, 0, 0, 1}},
        {"Return (46) selects nothing", 46, 5, {0, 0, 1, 0, 0, 1}},
        {"Escape (47)", 47, 5, {0, 0, 1, 0, 0, 1}},
        {"Tab (48)", 48, 5, {0, 0, 1, 0, 0, 1}},
        {"Backspace (49)", 49, 5, {0, 0, 1, 0, 0, 1}},
        {"F6 (50)", 50, 5, {0, 0, 1, 0, 0, 1}},
        {"F7 (51)", 51, 5, {0, 0, 1, 0, 0, 1}},
        {"F4: Melee", 44, 4, {0, 0, 1, 0, 1, 1}},
        {"F3: Driving", 43, 3, {0, 0, 1, 1, 1, 1}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const int32_t before = M()->GetCurrent();
        Key(s.key, KeyEvent::kPressed);
        EXPECT_EQ(M()->GetCurrent(), before) << "only the release toggles";
        Key(s.key, KeyEvent::kReleased);
        EXPECT_EQ(M()->GetCurrent(), s.current);
        // Default's own flag stays 0 throughout, even while it is the current mode, so current and
        // active have to be compared separately.
        for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(M()->GetMode(i)->active, s.active[i]) << M()->GetMode(i)->name;
    }
    // Toggle's own range: 0 and 6 are refused.
    M()->Toggle(0);
    // Default is reached by switching a mode off, never by toggling 0, and 6 lies past the last
    // mode. Driving, current since the last step, has to remain so.
    M()->Toggle(6);
    EXPECT_EQ(M()->GetCurrent(), 3);
    const char* names[] = {"Default", "Targeting", "Bike", "Driving", "Melee", "Jetpacking"};
    for (int32_t i = 0; i < 6; ++i) EXPECT_STREQ(M()->GetMode(i)->name, names[i]);
}

// Each of the two modes is tried first without a vehicle and then with one, using keys that do act
// in the second half. This shows that the keys were ignored for want of a vehicle and not because
// they mean nothing.
TEST_F(Modes, WithoutAStoredVehicleTheVehicleModesIgnoreTheirKeys) {
    MetaType carType;
    carType.kind = 4;
    carType.isVehicle = true;
    TestVehicle car;
    car.metaType = &carType;
    car.m_health = 80;
    for (int32_t index : {ControlModes::kDriving, ControlModes::kJetpacking}) {
        SCOPED_TRACE(index);
        M()->Reset();
        M()->Toggle(index);
        // The cast holds for the two indices of this loop, whose modes carry a vehicle; it must
        // not be used on the others.
        auto* mode = static_cast<VehicleControlMode*>(M()->GetMode(index));
        ASSERT_EQ(mode->vehicle, nullptr) << "no player in a vehicle";
        EXPECT_EQ(mode->selector, -1);
        // The cast on kW gives the list a single element type; an enum value among plain ints
        // would keep it from being deduced.
        for (int32_t key : {3, 5, 69, 14, 18, 39, int32_t(kW), 11}) Tap(key);
        EXPECT_EQ(mode->morphWeight1, 0.0f);
        EXPECT_EQ(mode->morphWeight2, 0.0f);
        EXPECT_EQ(mode->selector, -1);
        EXPECT_EQ(car.m_health, 80);
        // The router still takes its own keys: F2 goes to the Bike mode.
        Tap(42);
        EXPECT_EQ(M()->GetCurrent(), ControlModes::kBike);
        // With the vehicle stored the same keys act: the mode left, entered again and given it.
        M()->Toggle(index);
        // Tapping F2 left this mode active but not current, so the first toggle switches it off
        // and the second enters it afresh. With one toggle Default would be current and the keys
        // below would not reach the mode.
        ASSERT_FALSE(mode->active);
        M()->Toggle(index);
        ASSERT_EQ(M()->GetCurrent(), index);
        mode->vehicle = &car;
        Tap(3);
        Tap(3);
        Tap(5);
        // A tap moves a weight by one step of 0.05, although it sends two events. Two taps of 3
        // give 0.1 on the first weight, one tap of 5 gives 0.05 on the second.
        EXPECT_NEAR(mode->morphWeight1, 0.1f, 1e-6f);
        EXPECT_NEAR(mode->morphWeight2, 0.05f, 1e-6f);
        Tap(2);
        Tap(2);
        Tap(2);
        // Key 2 lowers the first weight. It is tapped once more than the two taps that raised it,
        // and the exact comparison with 0 relies on the limit, not on float steps cancelling out.
        EXPECT_EQ(mode->morphWeight1, 0.0f) << "held within [0, 1]";
        // The car ends with this test body, before the fixture's destructor resets the modes, so
        // the mode must not keep a pointer to it.
        mode->vehicle = nullptr;
    }
}

// The jetpack's direction keys: the first press passes magnitude 0, each further press of any of
// them 0.01 more, a release starts again from 0; the direction is the pressed key's, or the
// diagonal with a key of the other axis held.
TEST_F(Modes, TheJetpackKeysPassGrowingMagnitudesAndDiagonals) {
    Jetpack pack(false);
    M()->Toggle(ControlModes::kJetpacking);
    auto* mode = static_cast<VehicleControlMode*>(M()->GetMode(ControlModes::kJetpacking));
    // Given by hand, because with no player in a vehicle the mode stored none when it was entered.
    mode->vehicle = &pack;
    // Directions are in radians, 0 ahead and growing to the left. The count runs across keys: W
    // three times, then A, then W pass 0, 0.01, 0.02, 0.03 and 0.04. A release restarts it but
    // sends nothing to the pack, so those rows repeat the values before them.
    const struct Step {
        const char* what;
        int32_t key;
        uint16_t code;
        float direction, magnitude;
    } steps[] = {
        {"W pressed", kW, KeyEvent::kPressed, 0.0f, 0.0f},
        {"W still down", kW, KeyEvent::kPressed, 0.0f, 0.01f},
        {"W still down", kW, KeyEvent::kPressed, 0.0f, 0.02f},
        {"A with W held: front left", kA, KeyEvent::kPressed, kPi / 4.0f, 0.03f},
        {"W with A held", kW, KeyEvent::kPressed, kPi / 4.0f, 0.04f},
        {"W released: the pack keeps its stick", kW, KeyEvent::kReleased, kPi / 4.0f, 0.04f},
        {"A again: from 0", kA, KeyEvent::kPressed, kPi / 2.0f, 0.0f},
        {"S with A held: back left", kS, KeyEvent::kPressed, 3.0f * kPi / 4.0f, 0.01f},
        {"A released", kA, KeyEvent::kReleased, 3.0f * kPi / 4.0f, 0.01f},
        {"S alone", kS, KeyEvent::kPressed, kPi, 0.0f},
        {"D with S held: back right", kD, KeyEvent::kPressed, -3.0f * kPi / 4.0f, 0.01f},
        {"S with D held", kS, KeyEvent::kPressed, 5.0f * kPi / 4.0f, 0.02f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Key(s.key, s.code);
        // The raw number is compared, not the angle it stands for. Back right is -3/4 pi when D is
        // pressed with S held, but 5/4 pi when S is pressed with D held: the same direction, a
        // full turn apart.
        EXPECT_NEAR(pack.m_stickDirection, s.direction, 1e-5f);
        EXPECT_NEAR(pack.m_thrust, s.magnitude, 1e-5f);
    }
    // E climbs while held.
    Key(14, KeyEvent::kPressed);
    EXPECT_EQ(pack.m_boost, 1.0f);
    Key(14, KeyEvent::kReleased);
    EXPECT_EQ(pack.m_boost, 0.0f);
    // The pack is a local too, gone before the modes are reset.
    mode->vehicle = nullptr;
}

// The default mode's pad walks the real player against the camera; a release lets go.
class PadOnThePlayer : public playerkit::PlayerFrame {
protected:
    void SetUp() override {
        PlayerFrame::SetUp();
        ControlModes::GetInstance()->Reset();
    }
    // The modes are reset first, while the player they steer still exists, and any key they hold
    // as down is forgotten.
    void TearDown() override {
        ControlModes::GetInstance()->Reset();
        PlayerFrame::TearDown();
    }
};

// Here, unlike with the jetpack, a release works out the stick anew from the keys still down:
// letting W go with A held turns front left into left, and letting A go with D held turns a
// standstill into right.
TEST_F(PadOnThePlayer, TheFourKeysGiveTheStickAndItsDiagonals) {
    const struct Step {
        const char* what;
        int32_t key;
        uint16_t code;
        float angle;
        bool moving;
    } steps[] = {
        {"W: away from the camera", kW, KeyEvent::kPressed, 0.0f, true},
        {"A with W: front left", kA, KeyEvent::kPressed, kPi / 4.0f, true},
        {"W up: left", kW, KeyEvent::kReleased, kPi / 2.0f, true},
        {"D with A: the two cancel, let go", kD, KeyEvent::kPressed, kPi / 2.0f, false},
        {"A up: right", kA, KeyEvent::kReleased, -kPi / 2.0f, true},
        {"S with D: back right", kS, KeyEvent::kPressed, -3.0f * kPi / 4.0f, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Key(s.key, s.code);
        if (s.moving) {
            EXPECT_NEAR(c_.m_moveInputX, s.angle, 1e-5f);
            EXPECT_TRUE(c_.m_moveInputFull);
        } else {
            // When opposite keys cancel, the moving flag alone is checked; the angle in that row
            // is not compared.
            EXPECT_FALSE(c_.m_stateFlags & Character::kStateMoving);
        }
    }
}

} // namespace
