// The desktop's vehicle controls: held keys, queued on the application's event manager as the
// shell queues them, read as a vehicle's inputs (one table per kind), those inputs reaching the
// vehicle as the same calls a script of the driver's operations makes, the start seat's kind
// names and the camera's chase.
#include "Game/ControlHandlers/VehicleControls.h"

#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Airplane.h"
#include "Game/Varkon/Vehicle/Boat.h"
#include "Game/Varkon/Vehicle/Car.h"
#include "Game/Varkon/Vehicle/Helicopter.h"
#include "Game/Varkon/Vehicle/Jetpack.h"
#include "Game/Varkon/Vehicle/Motorbike.h"
#include "Game/World/GameObjectManager.h"

#include "kzf/event/EventManager.h"
#include "kzf/input/InputDevice.h"
#include "kzf/input/InputManager.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../Vehicles/VehicleKit.h"
#include "../../DeviceApplication.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;

constexpr int32_t Letter(char c) {
    return kzf::kKeyA + (c - 'a');
}

class VehicleControlsTest : public ::testing::Test {
protected:
    void SetUp() override { VehicleControls::GetInstance()->Reset(); }
    void TearDown() override {
        VehicleControls::GetInstance()->Reset();
        SetPlayerObject(nullptr);
    }
    // The keys held down for a frame, read for the kind; the keys then let go again.
    VehicleControls::Inputs Held(const std::vector<int32_t>& keys, int32_t kind) {
        kzf::InputManager& input = app_.GetInputManager();
        auto send = [&](bool down) {
            for (int32_t key : keys) {
                kzf::KeyEvent k;
                k.type = uint16_t(down ? kzf::IET_KEY_PRESSED : kzf::IET_KEY_RELEASED);
                k.device = input.GetKeyboard();
                k.key = key;
                app_.GetEventManager().QueueEvent(k);
            }
            app_.GetEventManager().DispatchQueued();
        };
        send(true);
        const VehicleControls::Inputs in = VehicleControls::Read(input.GetKeyboard(), kind);
        input.EndFrame();
        send(false);
        input.EndFrame();
        return in;
    }

    gametest::DeviceApplication app_;
};

struct Expected {
    float throttle, brake, steer, tiltX, tiltY;
    bool handbrake;
};

void ExpectInputs(const VehicleControls::Inputs& in, const Expected& e) {
    EXPECT_FLOAT_EQ(in.throttle, e.throttle);
    EXPECT_FLOAT_EQ(in.brake, e.brake);
    EXPECT_FLOAT_EQ(in.steer, e.steer);
    EXPECT_FLOAT_EQ(in.tilt[0], e.tiltX);
    EXPECT_FLOAT_EQ(in.tilt[1], e.tiltY);
    EXPECT_EQ(in.handbrake, e.handbrake);
}

} // namespace

TEST_F(VehicleControlsTest, HeldKeysAreTheDrivingInputs) {
    const int32_t up = kzf::kKeyArrowUp, down = kzf::kKeyArrowDown, left = kzf::kKeyArrowLeft, right = kzf::kKeyArrowRight;
    struct Case {
        const char* what;
        std::vector<int32_t> keys;
        Expected expected;
    } cases[] = {
        {"nothing", {}, {0, 0, 0, 0, 0, false}},
        {"W", {Letter('w')}, {1, 0, 0, 0, 0, false}},
        {"Up", {up}, {1, 0, 0, 0, 0, false}},
        {"S", {Letter('s')}, {0, 1, 0, 0, 0, false}},
        {"Down", {down}, {0, 1, 0, 0, 0, false}},
        {"W and S: the brake wins", {Letter('w'), Letter('s')}, {0, 1, 0, 0, 0, false}},
        {"A", {Letter('a')}, {0, 0, -1, 0, 0, false}},
        {"Right", {right}, {0, 0, 1, 0, 0, false}},
        {"A and D cancel", {Letter('a'), Letter('d')}, {0, 0, 0, 0, 0, false}},
        {"D and Right: still one", {Letter('d'), right}, {0, 0, 1, 0, 0, false}},
        {"A and Left: still one", {Letter('a'), left}, {0, 0, -1, 0, 0, false}},
        {"W and D", {Letter('w'), Letter('d')}, {1, 0, 1, 0, 0, false}},
        {"Space", {kzf::kKeySpace}, {0, 0, 0, 0, 0, true}},
    };
    for (int32_t kind : {Car::kTypeId, Moto::kTypeId, Boat::kTypeId})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " kind " + std::to_string(kind));
            ExpectInputs(Held(c.keys, kind), c.expected);
        }
    // Shift: the nitro, once, as it is pressed.
    EXPECT_TRUE(Held({kzf::kKeyLeftShift}, Car::kTypeId).nitro);
    EXPECT_TRUE(Held({kzf::kKeyRightShift}, Car::kTypeId).nitro);
    EXPECT_FALSE(Held({}, Car::kTypeId).nitro);
}

TEST_F(VehicleControlsTest, HeldKeysAreTheFlightInputs) {
    const int32_t up = kzf::kKeyArrowUp, down = kzf::kKeyArrowDown, left = kzf::kKeyArrowLeft, right = kzf::kKeyArrowRight;
    struct Case {
        const char* what;
        std::vector<int32_t> keys;
        Expected expected;
    } cases[] = {
        {"nothing", {}, {0, 0, 0, 0, 0, false}},
        {"W climbs", {Letter('w')}, {1, 0, 0, 0, 0, false}},
        {"S descends", {Letter('s')}, {0, 1, 0, 0, 0, false}},
        {"A turns left", {Letter('a')}, {0, 0, -1, 0, 0, false}},
        {"D turns right", {Letter('d')}, {0, 0, 1, 0, 0, false}},
        {"Up tilts forward", {up}, {0, 0, 0, 0, -1, false}},
        {"Down tilts back", {down}, {0, 0, 0, 0, 1, false}},
        {"Left tilts left", {left}, {0, 0, 0, -1, 0, false}},
        {"Up and Right", {up, right}, {0, 0, 0, 1, -1, false}},
        {"Up and Down cancel", {up, down}, {0, 0, 0, 0, 0, false}},
        {"Space is nothing aloft", {kzf::kKeySpace}, {0, 0, 0, 0, 0, false}},
    };
    for (int32_t kind : {Helicopter::kTypeId, Airplane::kTypeId})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " kind " + std::to_string(kind));
            ExpectInputs(Held(c.keys, kind), c.expected);
        }
}

TEST_F(VehicleControlsTest, HeldKeysAreTheJetpacksStickAndBoost) {
    struct Case {
        const char* what;
        std::vector<int32_t> keys;
        float angle, amount;
        bool boost;
    } cases[] = {
        {"nothing", {}, 0, 0, false},
        {"W away from the camera", {Letter('w')}, 0, 1, false},
        {"Up likewise", {kzf::kKeyArrowUp}, 0, 1, false},
        {"A to the left", {Letter('a')}, kPi / 2, 1, false},
        {"D to the right", {Letter('d')}, -kPi / 2, 1, false},
        {"S towards the camera", {Letter('s')}, kPi, 1, false},
        {"W and A", {Letter('w'), Letter('a')}, kPi / 4, 1, false},
        {"W and Up: one push", {Letter('w'), kzf::kKeyArrowUp}, 0, 1, false},
        {"Space boosts", {kzf::kKeySpace}, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VehicleControls::Inputs in = Held(c.keys, Jetpack::kTypeId);
        EXPECT_NEAR(in.stickAngle, c.angle, 1e-5f);
        EXPECT_FLOAT_EQ(in.stickAmount, c.amount);
        EXPECT_EQ(in.boost, c.boost);
        EXPECT_EQ(in.throttle, 0.0f);
    }
}

// The inputs reach a vehicle the player drives as the same operations a scripted driver's calls
// make: the vehicle's drive fields after Apply equal those after the calls.
TEST_F(VehicleControlsTest, AppliedInputsAreTheDriversOperations) {
    MetaType type;
    type.kind = Car::kTypeId;
    type.isVehicle = true;
    struct Drive {
        float accelerate, brakeForce, steerAmount;
        int32_t steerRight;
        uint32_t flags;
    };
    auto drive = [](const Vehicle& v) {
        return Drive{v.m_accelerate, v.m_brakeForce, v.m_steerAmount, v.m_steerRight, v.m_driveFlags};
    };
    struct Case {
        const char* what;
        VehicleControls::Inputs in;
        void (*script)(Player&);
    };
    auto inputs = [](float throttle, float brake, float steer, bool handbrake) {
        VehicleControls::Inputs in;
        in.throttle = throttle;
        in.brake = brake;
        in.steer = steer;
        in.handbrake = handbrake;
        return in;
    };
    const Case cases[] = {
        {"gas", inputs(1, 0, 0, false),
         [](Player& p) {
             p.accelerateVehicle(1.0f);
             p.setVehicleInput(false, 0.0f);
         }},
        {"gas and right", inputs(1, 0, 1, false),
         [](Player& p) {
             p.accelerateVehicle(1.0f);
             p.setVehicleInput(true, 1.0f);
         }},
        {"brake and left", inputs(0, 1, -1, false),
         [](Player& p) {
             p.brakeVehicle(1.0f);
             p.setVehicleInput(false, 1.0f);
         }},
        {"handbrake", inputs(0, 0, 0, true),
         [](Player& p) {
             p.brakeVehicle(1.0f);
             p.setVehicleInput(false, 0.0f);
         }},
        {"nothing: no gas", inputs(0, 0, 0, false),
         [](Player& p) {
             p.accelerateVehicle(0.0f);
             p.setVehicleInput(false, 0.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drive results[2];
        for (int32_t way = 0; way < 2; ++way) {
            Player player(false);
            TestVehicle car;
            car.metaType = &type;
            car.name = "car";
            car.SetSeatCount(1);
            car.m_seats[0].occupant = &player;
            player.setVehicle(&car);
            if (way == 0)
                VehicleControls::Apply(&player, &car, c.in);
            else
                c.script(player);
            results[way] = drive(car);
            car.m_seats[0].occupant = nullptr;
            player.setVehicle(nullptr);
        }
        EXPECT_FLOAT_EQ(results[0].accelerate, results[1].accelerate);
        EXPECT_FLOAT_EQ(results[0].brakeForce, results[1].brakeForce);
        EXPECT_FLOAT_EQ(results[0].steerAmount, results[1].steerAmount);
        EXPECT_EQ(results[0].steerRight, results[1].steerRight);
        EXPECT_EQ(results[0].flags, results[1].flags);
    }
}

TEST(VehicleControls, StartKindNames) {
    struct Case {
        const char* name;
        int32_t kind;
    } cases[] = {{"car", 4},      {"bike", 5},     {"moto", 5},  {"boat", 6},       {"helicopter", 7}, {"airplane", 8},
                 {"plane", 8},    {"jetpack", 41}, {"4", 4},     {"41", 41},        {"10", 0},         {"", 0},
                 {"Car", 0},      {"car ", 0},     {"4x", 0},    {"submarine", 0}};
    for (const Case& c : cases) EXPECT_EQ(VehicleControls::KindOfName(c.name), c.kind) << c.name;
    EXPECT_EQ(VehicleControls::KindOfName(nullptr), 0);
}

