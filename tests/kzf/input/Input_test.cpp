/*
 * Drives the input devices through the event manager and checks the state they keep. Helpers queue
 * device events, DispatchQueued passes each one through its device, which updates its own state
 * and may complete or swallow the event, and what remains reaches the fixture as a listener.
 * InputManager::EndFrame then closes the frame by clearing press counts and wheel totals and
 * turning current state into previous state. Checks on per-frame state must therefore come between
 * the dispatch and the end of the frame.
 */
#include "kzf/event/EventManager.h"
#include "kzf/input/InputManager.h"

#include "../KzfTestKit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An event manager and an input manager over it, with a listener counting what gets through.
class InputFixture : public testing::Test, public kzf::EventListener {
protected:
    // The fixture listens to all types, so it is offered events before listeners of a single type,
    // and delivered holds only what the devices let through.
    InputFixture() : input(&events) { events.AddListener(this, 0); }
    // Takes the fixture off the list while the manager still exists, since members are destroyed
    // after this body has run.
    ~InputFixture() override { events.RemoveListener(this); }

    bool OnEvent(kzf::Event& event) override {
        delivered.push_back(event.type);
        if (event.type == kzf::IET_KEY_PRESSED || event.type == kzf::IET_KEY_RELEASED)
            modifiers.push_back(static_cast<kzf::KeyEvent&>(event).modifiers);
        // This relies on the mouse types having consecutive ids, 200 to 203. The event type is
        // what makes the cast valid.
        if (event.type >= kzf::IET_MOUSE_BTN_DOWN && event.type <= kzf::IET_MOUSE_WHEEL) {
            auto& m = static_cast<kzf::MouseEvent&>(event);
            mousePositions.push_back(kzf::PackPosition(m.x, m.y));
        }
        // Nothing is consumed, so listeners that a test adds later still get the event.
        return false;
    }

    // Builds an event of type E for one device. The device pointer matters because it ties the
    // event to the device whose state changes and whose filter judges it.
    template <class E>
    E Make(kzf::InputDevice* device, int32_t type) {
        E e;
        e.type = uint16_t(type);
        e.device = device;
        return e;
    }
    // Only queues the press or release; the button state changes when the event is dispatched. The
    // same holds for Key and Touch.
    void Button(int32_t type, int32_t index) {
        auto e = Make<kzf::GamepadButtonEvent>(input.GetGamepad(), type);
        e.button = index;
        events.QueueEvent(e);
    }
    void Key(int32_t type, int32_t key) {
        auto e = Make<kzf::KeyEvent>(input.GetKeyboard(), type);
        e.key = key;
        events.QueueEvent(e);
    }
    // Goes through PushTouch, the way touches enter the gamepad, on pad 0. The last argument turns
    // off the conversion to the application's orientation.
    void Touch(int32_t type, int32_t id, int x, int y) {
        input.GetGamepad()->PushTouch(0, type, id, float(x), float(y), false);
    }
    uint16_t GamepadButton(int i) { return input.GetGamepad()->GetButton(i); }

    // Must stay declared before input, which takes its address: members are constructed in this
    // order and destroyed in reverse.
    kzf::EventManager events;
    kzf::InputManager input;
    std::vector<int> delivered;
    std::vector<int32_t> modifiers;
    std::vector<uint32_t> mousePositions;
};

using ButtonStates = InputFixture;
using TouchPads = InputFixture;
using Devices = InputFixture;

} // namespace

TEST_F(ButtonStates, PressReleasePressInOneFrameThenFrameEnd) {
    Button(kzf::IET_GAMEPAD_BUTTON_PRESSED, 1);
    Button(kzf::IET_GAMEPAD_BUTTON_RELEASED, 1);
    Button(kzf::IET_GAMEPAD_BUTTON_PRESSED, 1);
    Button(kzf::IET_GAMEPAD_BUTTON_PRESSED, 1);   // pressed again without release: no change
    events.DispatchQueued();
    uint16_t s = GamepadButton(1);
    EXPECT_TRUE(kzf::ButtonState::IsDown(s));
    // Press, release, press counts 2, and the repeated press adds nothing. WasReleased is still
    // false because the button was not down when the frame began.
    EXPECT_EQ(kzf::ButtonState::PressCount(s), 2);
    EXPECT_TRUE(kzf::ButtonState::WasPressed(s));
    EXPECT_FALSE(kzf::ButtonState::WasReleased(s));
    // The button changed several times but is listed once.
    EXPECT_EQ(input.ChangedCount(), 1u);

    input.EndFrame();
    s = GamepadButton(1);
    // The end of the frame drops the count and leaves the two top bits: 0x8000 for down now and
    // 0x4000 for down at the last frame end.
    EXPECT_EQ(s, 0xC000);
    EXPECT_FALSE(kzf::ButtonState::WasPressed(s));
    EXPECT_EQ(input.ChangedCount(), 0u);
}

TEST_F(ButtonStates, HeldOverAFrameEndThenReleasedWasReleased) {
    Button(kzf::IET_GAMEPAD_BUTTON_PRESSED, 0);
    events.DispatchQueued();
    input.EndFrame();
    Button(kzf::IET_GAMEPAD_BUTTON_RELEASED, 0);
    events.DispatchQueued();
    uint16_t s = GamepadButton(0);
    // Down at the last frame end and up now. The next EndFrame clears this bit too, so the release
    // is reported for one frame only.
    EXPECT_EQ(s, 0x4000);
    EXPECT_TRUE(kzf::ButtonState::WasReleased(s));
    EXPECT_FALSE(kzf::ButtonState::IsDown(s));
    input.EndFrame();
    EXPECT_EQ(GamepadButton(0), 0);

    struct Case {
        uint16_t state;
        bool down, pressed, released;
    };
    // The low bits count presses. 0xC001 was held, released and pressed again: it reports a
    // release but no press, because it was down when the frame began. 0x0002 was pressed twice and
    // is up again: it reports a press but no release, because it was up when the frame began.
    const Case cases[] = {
        {0x0000, false, false, false}, {0x8001, true, true, false},  {0xC000, true, false, false},
        {0x4000, false, false, true},  {0xC001, true, false, true},  {0x0002, false, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kzf::ButtonState::IsDown(c.state), c.down) << std::hex << c.state;
        EXPECT_EQ(kzf::ButtonState::WasPressed(c.state), c.pressed) << std::hex << c.state;
        EXPECT_EQ(kzf::ButtonState::WasReleased(c.state), c.released) << std::hex << c.state;
    }
}

TEST_F(TouchPads, EleventhTouchAndItsLaterEventsAreSwallowed) {
    // Ids 100 to 109 fill the ten slots, and 110 finds none. Its move and end must be swallowed as
    // well, or listeners would see a touch that never began.
    for (int id = 0; id < 11; ++id) Touch(kzf::IET_TOUCHPAD_BEGAN, 100 + id, id, id);
    Touch(kzf::IET_TOUCHPAD_MOVED, 110, 1, 1);
    Touch(kzf::IET_TOUCHPAD_ENDED, 110, 1, 1);
    Touch(kzf::IET_TOUCHPAD_MOVED, 105, 7, 7);
    events.DispatchQueued();
    EXPECT_EQ(delivered.size(), 11u);   // ten began and the one move of an active touch
    const kzf::TouchPad* pad = input.GetGamepad()->GetTouchPad(0);
    EXPECT_EQ(pad->ActiveCount(), 10);
    EXPECT_EQ(pad->FindActive(110), -1);
    // FindActive gives a slot index, and start keeps the position where the touch began, (5, 5),
    // even after the move to (7, 7).
    EXPECT_EQ(pad->Slot(pad->FindActive(105)).start, kzf::PackPosition(5, 5));
}

TEST_F(TouchPads, HistoryKeepsTheLast60Positions) {
    Touch(kzf::IET_TOUCHPAD_BEGAN, 7, 0, 0);
    for (int i = 1; i <= 61; ++i) Touch(kzf::IET_TOUCHPAD_MOVED, 7, i, 2 * i);
    events.DispatchQueued();
    const kzf::TouchPad* pad = input.GetGamepad()->GetTouchPad(0);
    int slot = pad->FindActive(7);
    // FindActive returns -1 for an unknown touch, so the test stops here before using that as an
    // index.
    ASSERT_GE(slot, 0);
    EXPECT_EQ(pad->Slot(slot).count, 60);
    // Only moves enter the history. Of 61 moves the first is dropped, so index 0, the oldest, is
    // move 2 at (2, 4), and index 59 is move 61.
    EXPECT_EQ(pad->HistoryAt(slot, 0), kzf::PackPosition(2, 4));
    EXPECT_EQ(pad->HistoryAt(slot, 59), kzf::PackPosition(61, 122));
}

TEST_F(TouchPads, EndingTheFirstOfThreeSwapsItWithTheLastActive) {
    Touch(kzf::IET_TOUCHPAD_BEGAN, 11, 1, 1);
    Touch(kzf::IET_TOUCHPAD_BEGAN, 22, 2, 2);
    Touch(kzf::IET_TOUCHPAD_BEGAN, 33, 3, 3);
    Touch(kzf::IET_TOUCHPAD_ENDED, 11, 4, 4);
    events.DispatchQueued();
    const kzf::TouchPad* pad = input.GetGamepad()->GetTouchPad(0);
    ASSERT_EQ(pad->ActiveCount(), 2);
    std::vector<int> list;
    for (int i = 0; i < kzf::TouchPad::kMaxTouches; ++i) list.push_back(pad->ActiveSlot(i));
    // The list always names all ten slots, the active ones in front. Touch 11 held slot 0 at the
    // head; swapping it with the last active entry, slot 2, gives 2, 1, 0. With two active,
    // position 2 is the first free one, so slot 0 is used next.
    EXPECT_EQ(list, (std::vector<int>{2, 1, 0, 3, 4, 5, 6, 7, 8, 9}));
    // The next touch reuses the ended slot.
    Touch(kzf::IET_TOUCHPAD_BEGAN, 44, 5, 5);
    events.DispatchQueued();
    EXPECT_EQ(pad->FindActive(44), 0);
    // The reused slot starts with an empty history and shows no moves of the touch before.
    EXPECT_EQ(pad->Slot(0).count, 0);
}

TEST_F(TouchPads, PushTouchToAMissingPadIsIgnored) {
    // The gamepad has no pad 1 or -1 and the keyboard has no pad at all, so nothing is queued.
    input.GetGamepad()->PushTouch(1, kzf::IET_TOUCHPAD_BEGAN, 1, 0, 0, false);
    input.GetGamepad()->PushTouch(-1, kzf::IET_TOUCHPAD_BEGAN, 1, 0, 0, false);
    input.GetKeyboard()->PushTouch(0, kzf::IET_TOUCHPAD_BEGAN, 1, 0, 0, false);
    EXPECT_EQ(events.QueuedCount(), 0u);

    // Touch events naming a pad the gamepad lacks are swallowed by its filter.
    auto e = Make<kzf::TouchEvent>(input.GetGamepad(), kzf::IET_TOUCHPAD_BEGAN);
    e.pad = 3;
    // False would also be the answer for an event that was delivered but not consumed, so the
    // empty delivered list is the real proof.
    EXPECT_FALSE(events.PostEvent(e));
    EXPECT_TRUE(delivered.empty());
}

TEST_F(TouchPads, ConvertedTouchUsesTheApplicationsOrientation) {
    kzftest::TestApp app;
    kzf::CreationSettings settings;
    app.InitView(settings);   // the headless screen: 1024 x 768 at scale 1
    ASSERT_TRUE(app.SetOrientation(kzf::kLandscapeHomeRight));
    // A second input manager on the fixture's events, this one bound to the application. Declared
    // after app, it is destroyed before it.
    kzf::InputManager appInput(&events, &app);
    appInput.GetGamepad()->PushTouch(0, kzf::IET_TOUCHPAD_BEGAN, 9, 10.0f, 20.0f, true);
    kzf::TouchEvent seen;
    struct Grab : kzf::EventListener {
        kzf::TouchEvent* out;
        bool OnEvent(kzf::Event& e) override {
            *out = static_cast<kzf::TouchEvent&>(e);
            return false;
        }
    } grab;
    // The pointer has no initial value, so it must be set before the listener is added.
    grab.out = &seen;
    events.AddListener(&grab, 0, {kzf::IET_TOUCHPAD_BEGAN});
    events.DispatchQueued();
    // The manager belongs to the fixture and outlives this local listener.
    events.RemoveListener(&grab);
    EXPECT_EQ(seen.x, 20);
    // In this orientation the axes swap: x takes the raw y, 20, and y is 1024 - 10 = 1014.
    EXPECT_EQ(seen.y, 1014);
    EXPECT_EQ(seen.touchId, 9);
    EXPECT_EQ(seen.device, appInput.GetGamepad());
    EXPECT_EQ(seen.flags, kzf::kEventQueued);
}

TEST_F(Devices, KeyCharactersAndModifierBits) {
    struct CharCase {
        int key;
        int character;
    };
    // Keys without a character give 0, and so do the indices -1 and 96 outside the key range.
    const CharCase chars[] = {{0, '0'},  {9, '9'},  {10, 'a'}, {35, 'z'}, {36, 0},   {55, 0},   {56, '0'}, {65, '9'},
                              {66, '+'}, {67, '-'}, {68, '/'}, {69, '*'}, {70, 0},   {71, '.'}, {72, 0},   {73, ' '},
                              {74, '+'}, {75, '-'}, {76, '.'}, {77, '/'}, {78, '#'}, {79, '='}, {80, 0},   {95, 0},
                              {-1, 0},   {96, 0}};
    for (const CharCase& c : chars) EXPECT_EQ(kzf::Keyboard::KeyChar(c.key), c.character) << c.key;

    Key(kzf::IET_KEY_PRESSED, kzf::kKeyRightShift);
    Key(kzf::IET_KEY_PRESSED, kzf::kKeyA);
    Key(kzf::IET_KEY_PRESSED, kzf::kKeyLeftControl);
    Key(kzf::IET_KEY_PRESSED, kzf::kKeyRightAlt);
    Key(kzf::IET_KEY_RELEASED, kzf::kKeyRightShift);
    Key(kzf::IET_KEY_PRESSED, 200);   // outside the table: no state, the event still goes on
    events.DispatchQueued();
    // Shift is 1, control 2 and alt 4. The keyboard updates its state before listeners see the
    // event, so each entry already includes its own key: 1, 1, 1 + 2 = 3, then 7, and 6 once shift
    // is released. Key 200 leaves the 6 unchanged.
    EXPECT_EQ(modifiers, (std::vector<int32_t>{1, 1, 3, 7, 6, 6}));
    EXPECT_TRUE(kzf::ButtonState::IsDown(input.GetKeyboard()->GetButton(kzf::kKeyA)));
    EXPECT_EQ(input.GetKeyboard()->Modifiers(), kzf::kModifierControl | kzf::kModifierAlt);
}

TEST_F(Devices, MouseEventsCarryTheLastMovedPosition) {
    kzf::Mouse* mouse = input.GetMouse();
    auto move = Make<kzf::MouseEvent>(mouse, kzf::IET_MOUSE_MOVED);
    move.x = 40;
    move.y = 50;
    events.QueueEvent(move);
    auto wheel = Make<kzf::MouseEvent>(mouse, kzf::IET_MOUSE_WHEEL);
    wheel.wheel = 3;
    events.QueueEvent(wheel);
    wheel.wheel = -1;
    events.QueueEvent(wheel);
    auto down = Make<kzf::MouseEvent>(mouse, kzf::IET_MOUSE_BTN_DOWN);
    down.button = 2;
    events.QueueEvent(down);
    events.DispatchQueued();
    uint32_t at = kzf::PackPosition(40, 50);
    // The wheel and button events were queued without a position, and the mouse fills in the one
    // from the last move.
    EXPECT_EQ(mousePositions, (std::vector<uint32_t>{at, at, at, at}));
    // The steps add up within a frame: 3 - 1 = 2. The end of the frame resets the total.
    EXPECT_EQ(mouse->WheelTotal(), 2);
    EXPECT_TRUE(kzf::ButtonState::WasPressed(mouse->GetButton(2)));
    input.EndFrame();
    EXPECT_EQ(mouse->WheelTotal(), 0);
    // The move put the cursor inside, and the frame end copies that into the was-inside flag and
    // the position into previous.
    EXPECT_EQ(mouse->GetCursor(0)->flags, kzf::Cursor::kInside | kzf::Cursor::kWasInside);
    EXPECT_EQ(mouse->GetCursor(0)->previous, at);
}

TEST_F(Devices, GamepadCursorsAndSensors) {
    kzf::Gamepad* pad = input.GetGamepad();
    auto in = Make<kzf::CursorEvent>(pad, kzf::IET_GAMEPAD_CURSOR_IN);
    in.cursor = 3;
    in.x = 7;
    in.y = 8;
    events.QueueEvent(in);
    auto out = Make<kzf::CursorEvent>(pad, kzf::IET_GAMEPAD_CURSOR_OUT);
    out.cursor = 3;
    events.QueueEvent(out);
    auto gyro = Make<kzf::SensorEvent>(pad, kzf::IET_GAMEPAD_SENSOR_GYROSCOPE_CHANGED);
    gyro.values[0] = 0.5f;
    gyro.values[2] = -2.0f;
    events.QueueEvent(gyro);
    struct Grab : kzf::EventListener {
        uint32_t outPosition = 0;
        bool OnEvent(kzf::Event& e) override {
            auto& c = static_cast<kzf::CursorEvent&>(e);
            outPosition = kzf::PackPosition(c.x, c.y);
            return false;
        }
    } grab;
    events.AddListener(&grab, 0, {kzf::IET_GAMEPAD_CURSOR_OUT});
    events.DispatchQueued();
    events.RemoveListener(&grab);
    // The out event was queued without coordinates and receives the cursor's last position from
    // the in event.
    EXPECT_EQ(grab.outPosition, kzf::PackPosition(7, 8));
    EXPECT_EQ(pad->GetCursor(3)->flags, 0);
    EXPECT_EQ(pad->Gyroscope()[0], 0.5f);
    EXPECT_EQ(pad->Gyroscope()[2], -2.0f);
    input.EndFrame();
    EXPECT_EQ(pad->GetCursor(3)->flags, 0);
    // The frame end records the last position even though the cursor is already out.
    EXPECT_EQ(pad->GetCursor(3)->previous, kzf::PackPosition(7, 8));
}

TEST_F(Devices, AccelerometerReportsQueueWhileEnabled) {
    kzf::HeadlessShell& shell = kzf::AppPlatform::Get()->Headless();
    kzf::InputBackend* backend = input.GetBackend();
    EXPECT_EQ(kzf::GetInputBackend(), backend);
    // Enabled from the start, ten reports a second.
    EXPECT_TRUE(backend->IsAccelerometerEnabled());
    // The receiver is called directly below, so the test must stop here if it is null.
    ASSERT_EQ(shell.GetAccelerometerReceiver(), backend->GetAccelerometerDelegate());
    EXPECT_DOUBLE_EQ(shell.GetAccelerometerInterval(), 0.1);

    shell.GetAccelerometerReceiver()->OnAcceleration(0.25, -1.0, 9.5);
    events.DispatchQueued();
    EXPECT_EQ(delivered, (std::vector<int>{kzf::IET_GAMEPAD_SENSOR_ACCELEROMETER_CHANGED}));
    // Reports arrive as double and are stored as float. The chosen values are exact in both, so
    // plain equality works.
    const float* a = input.GetGamepad()->Accelerometer();
    EXPECT_EQ(a[0], 0.25f);
    EXPECT_EQ(a[1], -1.0f);
    EXPECT_EQ(a[2], 9.5f);

    input.EnableAccelerometer(false, 0.0);
    EXPECT_EQ(shell.GetAccelerometerReceiver(), nullptr);
    // Calling the delegate directly, past the shell that has dropped it, shows that a disabled
    // accelerometer ignores reports itself.
    backend->GetAccelerometerDelegate()->OnAcceleration(1, 1, 1);
    EXPECT_EQ(events.QueuedCount(), 0u);

    input.EnableAccelerometer(true, 0.5);
    EXPECT_DOUBLE_EQ(shell.GetAccelerometerInterval(), 0.5);
}
