// The desktop's on-foot controls: key and mouse events, queued on the application's event
// manager as the shell queues them, read as the stick, buttons, wheel and powers (one table of
// keys to inputs), and those inputs reaching a player.
#include "Game/ControlHandlers/FootControls.h"

#include "Core/StandInCalls.h"
#include "Game/Camera/CameraManager.h"
#include "Game/ControlHandlers/ControlManager.h"
#include "Game/HUD/HudControls.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/GameObjectManager.h"

#include "kzf/event/EventManager.h"
#include "kzf/input/InputDevice.h"
#include "kzf/input/InputManager.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "../Vehicles/VehicleKit.h"
#include "../../DeviceApplication.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;

// Relies on the letter keys having consecutive codes and takes lower case only: 'w' gives kKeyA +
// 22.
constexpr int32_t Letter(char c) {
    return kzf::kKeyA + (c - 'a');
}

// One event: a key (index) or a mouse button (index, mouse), down or up, or wheel steps.
struct Ev {
    // A wheel value other than 0 makes this a wheel event, whatever the other fields say; {0,
    // false, true, -1} is one step down, not a button let go.
    int32_t index;
    bool down;
    bool mouse = false;
    int32_t wheel = 0;
};

// Owns an application with its keyboard and mouse, so each test starts with untouched devices.
// Events go the whole way through the queue into these devices, and FootControls::Read turns them
// into inputs.
class FootControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FootControls::GetInstance()->Reset();
        HudControls::GetInstance()->Reset();
        CControlManager::GetInstance()->Reset();
        TakeStandInCalls();
    }
    void TearDown() override {
        FootControls::GetInstance()->Reset();
        HudControls::GetInstance()->Reset();
        // The players of these tests are locals, so the global player object is cleared and cannot
        // name one that is gone.
        SetPlayerObject(nullptr);
    }
    // Queues the frame's events, dispatches them into the devices and reads the inputs; the
    // frame then ends (pressed becomes held).
    FootControls::Inputs Frame(const std::vector<Ev>& events) {
        kzf::InputManager& input = app_.GetInputManager();
        for (const Ev& e : events) {
            if (e.mouse || e.wheel != 0) {
                kzf::MouseEvent m;
                // The wheel is looked at before the button, so an event with wheel steps never
                // becomes a button press or release.
                m.type = uint16_t(e.wheel != 0 ? kzf::IET_MOUSE_WHEEL
                                               : e.down ? kzf::IET_MOUSE_BTN_DOWN : kzf::IET_MOUSE_BTN_UP);
                m.device = input.GetMouse();
                m.button = e.index;
                m.wheel = e.wheel;
                app_.GetEventManager().QueueEvent(m);
            } else {
                kzf::KeyEvent k;
                k.type = uint16_t(e.down ? kzf::IET_KEY_PRESSED : kzf::IET_KEY_RELEASED);
                k.device = input.GetKeyboard();
                k.key = e.index;
                app_.GetEventManager().QueueEvent(k);
            }
        }
        // Nothing reaches the devices until the queue is dispatched, so this has to come before
        // the read. Events of one frame are handled together, which is how a press and its release
        // can both fall into a single read.
        app_.GetEventManager().DispatchQueued();
        const FootControls::Inputs in = FootControls::Read(input.GetKeyboard(), input.GetMouse());
        // Has to follow the read: ending the frame turns a press into a hold and drops the
        // releases, and the inputs would lose firePressed, throwReleased and their like.
        input.EndFrame();
        return in;
    }

    gametest::DeviceApplication app_;
};

// The first part takes each key on its own from a released state; the second follows one key and
// one button over several frames.
TEST_F(FootControlsTest, KeysAndMouseAreTheStickButtonsWheelAndPowers) {
    using In = FootControls::Inputs;
    struct Case {
        const char* what;
        std::vector<Ev> events;
        std::function<void(const In&)> check;
    };
    // Builds a check for a stick position. The inner lambda takes copies of the two numbers, since
    // it is called long after this call has returned.
    auto stick = [](float angle, float amount) {
        return [angle, amount](const In& in) {
            EXPECT_NEAR(in.angle, angle, 1e-5f);
            EXPECT_FLOAT_EQ(in.amount, amount);
        };
    };
    const int32_t left = kzf::kMouseButtonLeft;
    // Each case starts with every key and button up; the events are one frame's.
    const std::vector<Case> cases = {
        {"nothing", {}, [](const In& in) {
             EXPECT_EQ(in.amount, 0.0f);
             EXPECT_FALSE(in.firePressed || in.fireDown || in.throwDown || in.reload || in.cover || in.usePower ||
                          in.vehicle);
             EXPECT_EQ(in.power, -1);
             EXPECT_EQ(in.wheel, 0);
         }},
        {"W: away from the camera", {{Letter('w'), true}}, stick(0.0f, 1.0f)},
        {"Up as W", {{kzf::kKeyArrowUp, true}}, stick(0.0f, 1.0f)},
        {"S: towards it", {{Letter('s'), true}}, stick(kPi, 1.0f)},
        {"Down as S", {{kzf::kKeyArrowDown, true}}, stick(kPi, 1.0f)},
        {"A: to the left", {{Letter('a'), true}}, stick(kPi / 2.0f, 1.0f)},
        {"Left as A", {{kzf::kKeyArrowLeft, true}}, stick(kPi / 2.0f, 1.0f)},
        {"D: to the right", {{Letter('d'), true}}, stick(-kPi / 2.0f, 1.0f)},
        {"Right as D", {{kzf::kKeyArrowRight, true}}, stick(-kPi / 2.0f, 1.0f)},
        {"W and A together", {{Letter('w'), true}, {Letter('a'), true}}, stick(kPi / 4.0f, 1.0f)},
        {"W and S cancel", {{Letter('w'), true}, {Letter('s'), true}}, stick(0.0f, 0.0f)},
        {"Alt walks", {{Letter('w'), true}, {kzf::kKeyLeftAlt, true}}, stick(0.0f, 0.3f)},
        {"right Alt too", {{Letter('d'), true}, {kzf::kKeyRightAlt, true}}, stick(-kPi / 2.0f, 0.3f)},
        {"Shift sprints", {{kzf::kKeyLeftShift, true}}, [](const In& in) { EXPECT_TRUE(in.sprint); }},
        {"right Shift too", {{kzf::kKeyRightShift, true}}, [](const In& in) { EXPECT_TRUE(in.sprint); }},
        {"G is the throw button", {{Letter('g'), true}},
         [](const In& in) { EXPECT_TRUE(in.throwPressed && in.throwDown && !in.throwReleased); }},
        {"R reloads", {{Letter('r'), true}}, [](const In& in) { EXPECT_TRUE(in.reload); }},
        {"C is the cover button", {{Letter('c'), true}}, [](const In& in) { EXPECT_TRUE(in.cover); }},
        {"1 chooses the first power", {{kzf::kKey0 + 1, true}}, [](const In& in) { EXPECT_EQ(in.power, 0); }},
        {"4 the fourth", {{kzf::kKey0 + 4, true}}, [](const In& in) { EXPECT_EQ(in.power, 3); }},
        {"5 is no power", {{kzf::kKey0 + 5, true}}, [](const In& in) { EXPECT_EQ(in.power, -1); }},
        {"Q uses it", {{Letter('q'), true}}, [](const In& in) { EXPECT_TRUE(in.usePower); }},
        {"E is the vehicle key", {{Letter('e'), true}}, [](const In& in) { EXPECT_TRUE(in.vehicle); }},
        {"the left button is the fire touch", {{left, true, true}},
         [](const In& in) { EXPECT_TRUE(in.firePressed && in.fireDown && !in.fireReleased); }},
        {"the right button is not", {{kzf::kMouseButtonRight, true, true}},
         [](const In& in) { EXPECT_FALSE(in.firePressed || in.fireDown); }},
        {"a click within one frame", {{left, true, true}, {left, false, true}},
         [](const In& in) { EXPECT_TRUE(in.firePressed && !in.fireDown && in.fireReleased); }},
        {"the wheel up", {{0, false, true, 1}}, [](const In& in) { EXPECT_EQ(in.wheel, 1); }},
        {"the wheel down two steps", {{0, false, true, -1}, {0, false, true, -1}},
         [](const In& in) { EXPECT_EQ(in.wheel, -2); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.check(Frame(k.events));
        // Everything let go again (and that frame ended).
        std::vector<Ev> up;
        // Turns each press of the case into a release of the same key or button. Wheel steps leave
        // nothing held and are passed over. In the click case the button is let go a second time,
        // which does no harm to the next case.
        for (const Ev& e : k.events)
            if (e.wheel == 0 && e.down) up.push_back({e.index, false, e.mouse});
        Frame(up);
        // The release itself shows up in the frame before this one. An empty frame after it makes
        // sure the next case sees neither a held key nor a release.
        Frame({});
    }

    // Held keys and buttons: pressed once, held after, let go once.
    struct Step {
        std::vector<Ev> events;
        bool pressed, down, released;
    };
    // The fire button and the throw key have to follow the same pattern, so the same four frames
    // are run for both.
    for (bool mouse : {false, true}) {
        SCOPED_TRACE(mouse ? "fire" : "throw");
        const int32_t index = mouse ? left : Letter('g');
        // The frames are press, nothing, release, nothing. Pressed reads 1 0 0 0, down 1 1 0 0 and
        // released 0 0 1 0, so each edge shows for exactly one frame while down lasts in between.
        for (const Step& s : {Step{{{index, true, mouse}}, true, true, false}, Step{{}, false, true, false},
                              Step{{{index, false, mouse}}, false, false, true}, Step{{}, false, false, false}}) {
            const In in = Frame(s.events);
            EXPECT_EQ(mouse ? in.firePressed : in.throwPressed, s.pressed);
            EXPECT_EQ(mouse ? in.fireDown : in.throwDown, s.down);
            EXPECT_EQ(mouse ? in.fireReleased : in.throwReleased, s.released);
        }
    }
}

TEST_F(FootControlsTest, TheInputsReachThePlayer) {
    Player player(false);
    player.sceneNode = new quarra::CEmptySceneNode(-1);
    player.flags |= LevelObject::kFlagActive;
    CameraManager::GetInstance()->Reset();
    // The stick is relative to the camera, so it gets a known place behind the player, who stands
    // at the origin; away from it is then towards -y.
    CameraManager::GetInstance()->SetPosition(quarra::vector3d(0, 500, 100));
    FootControls* controls = FootControls::GetInstance();
    kzf::InputManager& input = app_.GetInputManager();

    // W held: the player moves; let go: it stops once.
    Frame({{Letter('w'), true}});
    // Frame has already read the inputs and ended the frame, so Update finds W held and no longer
    // newly pressed. That is enough for the stick, which goes by held keys. The buttons below
    // depend on edges, so they are handed to Apply in an Inputs filled by hand.
    controls->Update(&player, input.GetKeyboard(), input.GetMouse());
    EXPECT_TRUE(player.m_stateFlags & Character::kStateMoving);
    EXPECT_EQ(controls->stickAmount, 1.0f);
    Frame({{Letter('w'), false}});
    controls->Update(&player, input.GetKeyboard(), input.GetMouse());
    EXPECT_FALSE(player.m_stateFlags & Character::kStateMoving);
    // The controls remember the last amount they passed on. Back at 0, they have no further stop
    // to send while no key is held.
    EXPECT_EQ(controls->stickAmount, 0.0f);

    // 3 chooses the third power; the left button holds the fire touch until let go.
    FootControls::Inputs in;
    // Powers count from 0, so the key 3 arrives as 2; -1 would mean that none was chosen.
    in.power = 2;
    in.firePressed = in.fireDown = true;
    controls->Apply(&player, in);
    EXPECT_EQ(player.m_currentPower, 2);
    EXPECT_TRUE(HudControls::GetInstance()->fireTouchHeld);
    in = FootControls::Inputs();
    // Set on fresh inputs, so the release comes without the press, the hold and the power of the
    // frame before.
    in.fireReleased = true;
    controls->Apply(&player, in);
    EXPECT_FALSE(HudControls::GetInstance()->fireTouchHeld);
    player.Unload();
}

TEST_F(FootControlsTest, AClickPicksTheNearestCharacterAlongItsRay) {
    // A character of the level's list standing at the point.
    struct Stander : Character {
        Stander() : Character(false) { sceneNode = new quarra::CEmptySceneNode(-1); }
    };
    GameObjectManager* objects = GameObjectManager::GetInstance();
    // Owns the characters until the end of the test. The vector holds pointers, so growing it does
    // not move a character that the level's list already names.
    std::vector<std::unique_ptr<Stander>> people;
    // Creates a character with its feet at the point and enters it in the level's list, where the
    // pick looks for it. The caller has to take it out of the list again, as the list outlives the
    // test.
    auto stand = [&](float x, float y, float z) {
        people.push_back(std::make_unique<Stander>());
        people.back()->SetPosition(quarra::vector3d(x, y, z));
        objects->AddToList(people.back().get(), 0);
        return people.back().get();
    };
    Player player(false);
    player.sceneNode = new quarra::CEmptySceneNode(-1);
    // The player is in the list as well, so the next check shows that the pick leaves it out
    // because it is passed as the one to ignore, not because it cannot be found.
    objects->AddToList(&player, 0);
    // The ray from the camera behind the player, 100 above the ground, towards -y.
    const quarra::line3d ray(quarra::vector3d(0, 500, 100), quarra::vector3d(0, -3000, 100));
    EXPECT_EQ(FootControls::PickCharacter(ray, &player), nullptr) << "the player itself is never picked";

    struct Case {
        const char* what;
        float x, y, z;
        bool picked;
    };
    // The bounds lie at about 50 around a body that reaches from z to z + 180, with the ray at
    // height 100. At z = -129 the head is at 51 and the ray 49 above it, a hit; at -131 it is 51
    // above, a miss. At z = 149 the ray runs 49 under the feet. The ray spans y from 500 to -3000,
    // so 600 and -3100 lie 100 outside it, beyond that margin too.
    const Case cases[] = {
        {"on the ray", 0, -1000, 0, true},
        {"49 to its side", 49, -1000, 0, true},
        {"51 to its side", 51, -1000, 0, false},
        {"the ray 49 over its head (180 tall)", 0, -1000, -129, true},
        {"the ray 51 over it", 0, -1000, -131, false},
        {"the ray under its feet by 49", 0, -1000, 149, true},
        {"behind the camera", 0, 600, 0, false},
        {"beyond the ray's end", 0, -3100, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Stander* s = stand(k.x, k.y, k.z);
        // Compared with this very character, so picking somebody else would count as a miss. It
        // leaves the list straight after, or it could be found in the following cases.
        EXPECT_EQ(FootControls::PickCharacter(ray, &player) == s, k.picked);
        objects->RemoveFromList(s);
    }
    // Of two on the ray the nearer to the camera, whatever their order in the list.
    Stander* far = stand(0, -2000, 0);
    // Entered after the far one, so taking the first hit in the list would give the wrong
    // character. From the camera at y = 500 the distances are 1100 and 2500.
    Stander* near = stand(0, -600, 0);
    EXPECT_EQ(FootControls::PickCharacter(ray, &player), near);
    // The two characters and the player leave the list before they are destroyed, so that it keeps
    // no pointers to them.
    objects->RemoveFromList(near);
    objects->RemoveFromList(far);
    objects->RemoveFromList(&player);
    player.Unload();
}

} // namespace

// Follows one vehicle key through its meanings: nothing without an offer, a request with one, its
// withdrawal, no effect while the entry is under way, and the wish to get out once seated.
TEST_F(FootControlsTest, EGetsIntoTheOfferedVehicleAndOutAgain) {
    Player player(false);
    player.sceneNode = new quarra::CEmptySceneNode(-1);
    player.flags |= LevelObject::kFlagActive;
    TestVehicle car;
    car.name = "car";
    car.sceneNode = new quarra::CEmptySceneNode(-1);
    // One seat is enough for the player, and seat 0 has to exist for the clean-up at the end.
    car.SetSeatCount(1);
    FootControls* controls = FootControls::GetInstance();
    // The same inputs are applied again and again. vehicle stands for a fresh press, so each Apply
    // counts as one more E and the request goes on and off in turn.
    FootControls::Inputs e;
    e.vehicle = true;

    // Nothing offered: nothing wanted.
    controls->Apply(&player, e);
    EXPECT_EQ(player.m_wantFlags & Character::kWantEnterVehicle, 0u);
    // Checked apart from the flag, so a press without an offer leaves no target behind either.
    EXPECT_EQ(player.m_targetVehicle, nullptr);
    // The offered vehicle (the player's own candidate) is wanted; E again withdraws the request.
    player.m_candidateVehicle = &car;
    controls->Apply(&player, e);
    EXPECT_EQ(player.m_wantFlags & Character::kWantEnterVehicle, Character::kWantEnterVehicle);
    EXPECT_EQ(player.m_targetVehicle, &car);
    controls->Apply(&player, e);
    EXPECT_EQ(player.m_wantFlags & Character::kWantEnterVehicle, 0u);
    // Once the entry's steps run (the door opening, getting in, closing it), E leaves them be:
    // withdrawn there, the steps would stop half done with the player held at the door.
    for (const int32_t step : {103, 106, 104}) {
        SCOPED_TRACE(step);
        controls->Apply(&player, e);
        // The request was withdrawn before the loop and at the end of each round, so this press
        // has to make a new one. If it did not, the check after the step is set would prove
        // nothing, hence the fatal assertion.
        ASSERT_EQ(player.m_wantFlags & Character::kWantEnterVehicle, Character::kWantEnterVehicle);
        // Set by hand in place of a running entry, as no update moves the player through the steps
        // here.
        player.m_vehicleStep = step;
        controls->Apply(&player, e);
        EXPECT_EQ(player.m_wantFlags & Character::kWantEnterVehicle, Character::kWantEnterVehicle);
        EXPECT_EQ(player.m_vehicleStep, step);
        // With the step back at 0 the request can be withdrawn again. This proves that the step
        // alone held it, and it leaves the next round without a request.
        player.m_vehicleStep = 0;
        controls->Apply(&player, e);
        EXPECT_EQ(player.m_wantFlags & Character::kWantEnterVehicle, 0u);
    }
    // Seated, E asks to get out and the other keys do nothing.
    player.putInVehicle(&car, false);
    ASSERT_TRUE(player.isSeated());
    // A full stick is added to the vehicle key. stickAmount staying 0 shows that it was not passed
    // on to the seated player, while the same Apply still sets the wish to leave.
    e.amount = 1.0f;
    controls->Apply(&player, e);
    EXPECT_EQ(player.m_wantFlags & Character::kWantExitVehicle, Character::kWantExitVehicle);
    EXPECT_EQ(controls->stickAmount, 0.0f);
    player.leaveVehicleAtOnce();
    // The seat is emptied by hand so that the car does not name the player any more. The car is
    // declared later and therefore destroyed first.
    car.GetSeat(0)->occupant = nullptr;
    player.Unload();
}
