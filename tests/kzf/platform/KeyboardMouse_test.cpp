// Keys and the mouse from SDL's event queue to the framework's keyboard and mouse devices,
// through the window system, the delegate and the main view, on SDL's offscreen driver.
#include "ShellTestKit.h"

#include "kzf/event/EventManager.h"
#include "kzf/input/InputManager.h"

#include <SDL.h>

using kzftest::DelegateRig;
using kzftest::RecordingApp;

namespace {

// What a listener heard of one key or mouse event, with the device state at that moment.
struct Heard {
    int type;
    int32_t index;   // key or button
    int32_t value;   // key: character; wheel: delta
    int32_t modifiers;
    int x;
    int y;
    uint16_t state;
};

class InputRecorder : public kzf::EventListener {
public:
    explicit InputRecorder(kzf::App* app) : app_(app) {
        app_->GetEventManager().AddListener(this, 0,
                                            {kzf::IET_MOUSE_BTN_DOWN, kzf::IET_MOUSE_BTN_UP, kzf::IET_MOUSE_MOVED,
                                             kzf::IET_MOUSE_WHEEL, kzf::IET_KEY_PRESSED, kzf::IET_KEY_RELEASED});
    }
    ~InputRecorder() override { app_->GetEventManager().RemoveListener(this); }

    bool OnEvent(kzf::Event& event) override {
        kzf::InputManager& input = app_->GetInputManager();
        if (event.type == kzf::IET_KEY_PRESSED || event.type == kzf::IET_KEY_RELEASED) {
            auto& k = static_cast<kzf::KeyEvent&>(event);
            EXPECT_EQ(k.device, input.GetKeyboard());
            heard.push_back(Heard{event.type, k.key, k.value, k.modifiers, 0, 0, input.GetKeyboard()->GetButton(k.key)});
        } else {
            auto& m = static_cast<kzf::MouseEvent&>(event);
            EXPECT_EQ(m.device, input.GetMouse());
            int32_t value = event.type == kzf::IET_MOUSE_WHEEL ? m.wheel : 0;
            heard.push_back(Heard{event.type, m.button, value, 0, m.x, m.y, input.GetMouse()->GetButton(m.button)});
        }
        return false;
    }

    std::vector<Heard> heard;

private:
    kzf::App* app_;
};

// The delegate rig with its application made, and the SDL window id of its main window.
class KeyboardMouse : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.ok);
        rig.fill = [](kzf::CreationSettings& s) { s.updateMode = 0; };
        app = rig.Activate();
        ASSERT_NE(app, nullptr);
        ASSERT_NE(rig.delegate.mainWindow(), nullptr);
        windowId = SDL_GetWindowID(kzf::SdlWindowSystem::GetSdlWindow(rig.delegate.mainWindow()));
        // Whatever the start-up queued is not part of the cases.
        Deliver();
        recorder = std::make_unique<InputRecorder>(app);
    }
    void TearDown() override { recorder.reset(); }

    void Key(uint32_t type, SDL_Scancode scancode, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = windowId;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = scancode;
        SDL_PushEvent(&e);
    }
    // A button at a position in window pixels (the window has 2 pixels per point).
    void Button(uint32_t type, uint8_t button, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = windowId;
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
    void Motion(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = windowId;
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
    }
    void Wheel(int steps, bool flipped, int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = windowId;
        e.wheel.y = steps;
        e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        e.wheel.mouseX = x;
        e.wheel.mouseY = y;
        SDL_PushEvent(&e);
    }
    void Focus(uint8_t kind) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = windowId;
        e.window.event = kind;
        SDL_PushEvent(&e);
    }
    // The main loop takes everything SDL holds, then the frame's start dispatches it.
    void Deliver() {
        while (rig.delegate.GetRunLoop().RunOneSource()) {
        }
        app->GetEventManager().DispatchQueued();
    }
    void EndFrame() { app->GetInputManager().EndFrame(); }
    uint16_t KeyState(int key) { return app->GetInputManager().GetKeyboard()->GetButton(key); }
    uint16_t ButtonState(int button) { return app->GetInputManager().GetMouse()->GetButton(button); }

    DelegateRig<> rig;
    RecordingApp* app = nullptr;
    uint32_t windowId = 0;
    std::unique_ptr<InputRecorder> recorder;
};

} // namespace

// Every group of the key table: the index each place on the keyboard gets, and the character
// the keyboard's table gives it.
TEST_F(KeyboardMouse, KeyTableGivesIndicesAndCharacters) {
    struct Case {
        SDL_Scancode scancode;
        int32_t key;
        int32_t character;
    };
    const Case cases[] = {
        {SDL_SCANCODE_0, 0, '0'},          {SDL_SCANCODE_1, 1, '1'},          {SDL_SCANCODE_9, 9, '9'},
        {SDL_SCANCODE_A, 10, 'a'},         {SDL_SCANCODE_W, 32, 'w'},         {SDL_SCANCODE_Z, 35, 'z'},
        {SDL_SCANCODE_UP, 36, 0},          {SDL_SCANCODE_LEFT, 37, 0},        {SDL_SCANCODE_DOWN, 38, 0},
        {SDL_SCANCODE_RIGHT, 39, 0},       {SDL_SCANCODE_SPACE, 40, 0},       {SDL_SCANCODE_F1, 41, 0},
        {SDL_SCANCODE_F5, 45, 0},          {SDL_SCANCODE_RETURN, 46, 0},      {SDL_SCANCODE_ESCAPE, 47, 0},
        {SDL_SCANCODE_TAB, 48, 0},         {SDL_SCANCODE_BACKSPACE, 49, 0},   {SDL_SCANCODE_F6, 50, 0},
        {SDL_SCANCODE_F11, 55, 0},         {SDL_SCANCODE_KP_0, 56, '0'},      {SDL_SCANCODE_KP_9, 65, '9'},
        {SDL_SCANCODE_KP_PLUS, 66, '+'},   {SDL_SCANCODE_KP_MINUS, 67, '-'},  {SDL_SCANCODE_KP_DIVIDE, 68, '/'},
        {SDL_SCANCODE_KP_MULTIPLY, 69, '*'}, {SDL_SCANCODE_KP_ENTER, 70, 0},  {SDL_SCANCODE_KP_PERIOD, 71, '.'},
        {SDL_SCANCODE_MINUS, 75, '-'},     {SDL_SCANCODE_PERIOD, 76, '.'},    {SDL_SCANCODE_SLASH, 77, '/'},
        {SDL_SCANCODE_NONUSHASH, 78, '#'}, {SDL_SCANCODE_EQUALS, 79, '='},    {SDL_SCANCODE_F12, 80, 0},
        {SDL_SCANCODE_LSHIFT, 86, 0},      {SDL_SCANCODE_RSHIFT, 87, 0},      {SDL_SCANCODE_LCTRL, 88, 0},
        {SDL_SCANCODE_RCTRL, 89, 0},       {SDL_SCANCODE_LALT, 92, 0},        {SDL_SCANCODE_RALT, 93, 0},
    };
    for (const Case& c : cases) {
        Key(SDL_KEYDOWN, c.scancode);
        Key(SDL_KEYUP, c.scancode);
    }
    // Keys without an index give no event at all.
    for (SDL_Scancode none : {SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_LGUI, SDL_SCANCODE_HOME, SDL_SCANCODE_UNKNOWN}) {
        Key(SDL_KEYDOWN, none);
        Key(SDL_KEYUP, none);
    }
    Deliver();
    const std::vector<Heard>& heard = recorder->heard;
    ASSERT_EQ(heard.size(), 2 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
        EXPECT_EQ(heard[2 * i].type, kzf::IET_KEY_PRESSED);
        EXPECT_EQ(heard[2 * i].index, c.key);
        EXPECT_EQ(heard[2 * i].value, c.character);
        EXPECT_EQ(heard[2 * i + 1].type, kzf::IET_KEY_RELEASED);
        EXPECT_EQ(heard[2 * i + 1].index, c.key);
        EXPECT_EQ(KeyState(c.key), 0x0001) << "pressed once, up again";
    }
}

// Sequences within one frame: the events the keyboard passes on (with the modifier word it
// fills in) and the key states they leave, before and after the frame ends.
TEST_F(KeyboardMouse, KeySequencesGiveEventsModifiersAndStates) {
    struct Step {
        uint32_t type;
        SDL_Scancode scancode;
        bool repeat;
    };
    struct Expect {
        int type;
        int32_t key;
        int32_t modifiers;
    };
    struct KeyAfter {
        int32_t key;
        uint16_t inFrame;
        uint16_t afterFrame;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Expect> events;
        std::vector<KeyAfter> states;
    };
    const uint32_t D = SDL_KEYDOWN;
    const uint32_t U = SDL_KEYUP;
    const Case cases[] = {
        {"repeats are no presses",
         {{D, SDL_SCANCODE_A, false}, {D, SDL_SCANCODE_A, true}, {D, SDL_SCANCODE_A, true}},
         {{204, 10, 0}},
         {{10, 0x8001, 0xC000}}},
        {"press, release, press in one frame counts two",
         {{D, SDL_SCANCODE_D, false}, {U, SDL_SCANCODE_D, false}, {D, SDL_SCANCODE_D, false}},
         {{204, 13, 0}, {205, 13, 0}, {204, 13, 0}},
         {{13, 0x8002, 0xC000}}},
        {"a release of a key never pressed, and a second press of a held one, give nothing",
         {{U, SDL_SCANCODE_S, false}, {D, SDL_SCANCODE_W, false}, {D, SDL_SCANCODE_W, false}},
         {{204, 32, 0}},
         {{28, 0x0000, 0x0000}, {32, 0x8001, 0xC000}}},
        {"modifiers: shift, control and alt bits from either side",
         {{D, SDL_SCANCODE_LSHIFT, false},
          {D, SDL_SCANCODE_1, false},
          {D, SDL_SCANCODE_RCTRL, false},
          {D, SDL_SCANCODE_RALT, false},
          {U, SDL_SCANCODE_LSHIFT, false},
          {D, SDL_SCANCODE_RSHIFT, false},
          {U, SDL_SCANCODE_RCTRL, false},
          {U, SDL_SCANCODE_1, false}},
         {{204, 86, 1}, {204, 1, 1}, {204, 89, 3}, {204, 93, 7}, {205, 86, 6}, {204, 87, 7}, {205, 89, 5}, {205, 1, 5}},
         {{86, 0x0001, 0x0000}, {87, 0x8001, 0xC000}, {89, 0x0001, 0x0000}, {93, 0x8001, 0xC000}, {1, 0x0001, 0x0000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->heard.clear();
        for (const Step& s : c.steps) Key(s.type, s.scancode, s.repeat);
        Deliver();
        ASSERT_EQ(recorder->heard.size(), c.events.size());
        for (size_t i = 0; i < c.events.size(); ++i) {
            EXPECT_EQ(recorder->heard[i].type, c.events[i].type) << i;
            EXPECT_EQ(recorder->heard[i].index, c.events[i].key) << i;
            EXPECT_EQ(recorder->heard[i].modifiers, c.events[i].modifiers) << i;
        }
        for (const KeyAfter& k : c.states) EXPECT_EQ(KeyState(k.key), k.inFrame) << "key " << k.key;
        EndFrame();
        for (const KeyAfter& k : c.states) EXPECT_EQ(KeyState(k.key), k.afterFrame) << "key " << k.key;
        // Let go of what the case left down, outside the record.
        Focus(SDL_WINDOWEVENT_FOCUS_LOST);
        Deliver();
        EndFrame();
        EndFrame();
    }
}

TEST_F(KeyboardMouse, MouseButtonsMotionAndWheelReachTheMouseAndTheLeftButtonIsAlsoTouchZero) {
    // The window has 2 pixels per point: SDL's pixel positions arrive as points.
    Motion(20, 40);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 20, 40);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 20, 40);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 20, 40);   // held already: nothing
    Wheel(1, false, 20, 40);
    Wheel(3, true, 20, 40);   // a flipped wheel turns the other way
    Wheel(0, false, 20, 40);  // sideways only: nothing
    Motion(60, 80);
    Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 60, 80);
    // A click where the mouse was not reported moves the cursor there first.
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 100, 10);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 100, 10);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X2, 100, 10);
    Deliver();

    struct Expect {
        int type;
        int32_t index;
        int32_t value;
        int x;
        int y;
        uint16_t state;
    };
    const Expect expected[] = {
        {202, 0, 0, 10, 20, 0},       {200, 2, 0, 10, 20, 0x8001}, {200, 0, 0, 10, 20, 0x8001},
        {203, 0, 1, 10, 20, 0},       {203, 0, -3, 10, 20, 0},     {202, 0, 0, 30, 40, 0},
        {201, 2, 0, 30, 40, 0x0001},  {202, 0, 0, 50, 5, 0},       {200, 5, 0, 50, 5, 0x8001},
        {200, 1, 0, 50, 5, 0x8001},   {200, 6, 0, 50, 5, 0x8001},
    };
    const std::vector<Heard>& heard = recorder->heard;
    ASSERT_EQ(heard.size(), std::size(expected));
    for (size_t i = 0; i < heard.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(heard[i].type, expected[i].type);
        if (expected[i].type == 200 || expected[i].type == 201) {
            EXPECT_EQ(heard[i].index, expected[i].index);
            EXPECT_EQ(heard[i].state, expected[i].state);
        }
        EXPECT_EQ(heard[i].value, expected[i].value);
        EXPECT_EQ(heard[i].x, expected[i].x);
        EXPECT_EQ(heard[i].y, expected[i].y);
    }
    kzf::Mouse* mouse = app->GetInputManager().GetMouse();
    EXPECT_EQ(mouse->WheelTotal(), -2);
    EXPECT_EQ(mouse->GetCursor(0)->flags & kzf::Cursor::kInside, kzf::Cursor::kInside);
    EXPECT_EQ(mouse->GetCursor(0)->position, kzf::PackPosition(50, 5));
    EXPECT_EQ(ButtonState(0), 0x8001);
    EXPECT_EQ(ButtonState(2), 0x0001);
    for (int unused : {3, 4, 7, 8}) EXPECT_EQ(ButtonState(unused), 0) << unused;

    // The left button was touch 0 as well: began, moved, ended, positions converted by the
    // application (2 pixels per point).
    std::vector<kzf::TouchEvent> touches = app->Touches();
    ASSERT_EQ(touches.size(), 3u);
    EXPECT_EQ(touches[0].type, kzf::IET_TOUCHPAD_BEGAN);
    EXPECT_EQ(touches[0].touchId, 0);
    EXPECT_EQ(touches[0].x, 20);
    EXPECT_EQ(touches[1].type, kzf::IET_TOUCHPAD_MOVED);
    EXPECT_EQ(touches[2].type, kzf::IET_TOUCHPAD_ENDED);
    EXPECT_EQ(touches[2].y, 80);

    EndFrame();
    EXPECT_EQ(mouse->WheelTotal(), 0);
    EXPECT_EQ(ButtonState(0), 0xC000);
    EXPECT_EQ(ButtonState(2), 0x0000);
    EXPECT_EQ(mouse->GetCursor(0)->flags, kzf::Cursor::kInside | kzf::Cursor::kWasInside);
}

// Losing the focus lets go of every key and button held, once: the releases SDL may send
// afterwards change nothing.
TEST_F(KeyboardMouse, FocusLossReleasesEveryHeldKeyAndButtonOnce) {
    Key(SDL_KEYDOWN, SDL_SCANCODE_W);
    Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT);
    Key(SDL_KEYDOWN, SDL_SCANCODE_SPACE);
    Key(SDL_KEYUP, SDL_SCANCODE_SPACE);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 8, 8);
    Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 8, 8);
    Deliver();
    EndFrame();
    ASSERT_EQ(KeyState(32), 0xC000);
    ASSERT_EQ(KeyState(86), 0xC000);
    ASSERT_EQ(ButtonState(2), 0xC000);
    recorder->heard.clear();

    Focus(SDL_WINDOWEVENT_FOCUS_LOST);
    Key(SDL_KEYUP, SDL_SCANCODE_W);
    Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 8, 8);
    Deliver();
    std::vector<std::pair<int, int32_t>> released;
    for (const Heard& h : recorder->heard) released.emplace_back(h.type, h.index);
    EXPECT_EQ(released, (std::vector<std::pair<int, int32_t>>{{205, 32}, {205, 86}, {201, 0}, {201, 2}}));
    for (int key : {32, 86, 40}) {
        EXPECT_FALSE(kzf::ButtonState::IsDown(KeyState(key))) << key;
    }
    EXPECT_TRUE(kzf::ButtonState::WasReleased(KeyState(32)));
    EXPECT_TRUE(kzf::ButtonState::WasReleased(ButtonState(2)));
    EXPECT_FALSE(kzf::ButtonState::IsDown(ButtonState(0)));
    // The touch of the left button ended with the focus too, and only then.
    std::vector<kzf::TouchEvent> touches = app->Touches();
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_EQ(touches[1].type, kzf::IET_TOUCHPAD_ENDED);
    EXPECT_EQ(app->SystemCodes().back(), 2);

    // Pressed again after the focus returns: a fresh press.
    EndFrame();
    Focus(SDL_WINDOWEVENT_FOCUS_GAINED);
    Key(SDL_KEYDOWN, SDL_SCANCODE_W);
    Deliver();
    EXPECT_EQ(KeyState(32), 0x8001);
}
