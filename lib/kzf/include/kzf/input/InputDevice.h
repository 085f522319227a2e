#pragma once
#include "kzf/event/Event.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kzf {

class InputManager;

// The 16-bit state word of a button or key: bit 15 while it is down, bit 14 when it was down
// as the previous frame ended, bits 0 to 13 the presses since then.
struct ButtonState {
    static constexpr uint16_t kDown = 0x8000;
    static constexpr uint16_t kWasDown = 0x4000;
    static constexpr uint16_t kPressMask = 0x3FFF;

    static bool IsDown(uint16_t state) { return (state & kDown) != 0; }
    static int PressCount(uint16_t state) { return state & kPressMask; }
    static bool WasPressed(uint16_t state) { return PressCount(state) != 0 && !(state & kWasDown); }
    // Down at the previous frame end and let go since.
    static bool WasReleased(uint16_t state) {
        if (!(state & kWasDown)) return false;
        return PressCount(state) - (IsDown(state) ? 1 : 0) + 1 != 0;
    }
    // A press of a button that is up sets bit 15 and counts; repeated presses change nothing.
    static void Press(uint16_t& state) {
        if (state & kDown) return;
        // The count saturates rather than carry into the flag bits.
        uint16_t count = uint16_t(state & kPressMask);
        if (count < kPressMask) ++count;
        state = uint16_t((state & ~kPressMask) | kDown | count);
    }
    static void Release(uint16_t& state) { state = uint16_t(state & ~kDown); }
    static uint16_t EndFrame(uint16_t state) { return (state & kDown) ? uint16_t(kDown | kWasDown) : uint16_t(0); }
};

struct Cursor {
    static constexpr uint8_t kInside = 1;
    static constexpr uint8_t kWasInside = 2;
    uint8_t flags = 0;
    uint32_t previous = 0;   // packed position at the previous frame end
    uint32_t position = 0;   // packed
};

struct Stick {
    float x = 0.0f;
    float y = 0.0f;
};

// Up to ten touches with a history of their last 60 positions each.
class TouchPad {
public:
    static constexpr int kMaxTouches = 10;
    static constexpr int kHistory = 60;

    struct Touch {
        int32_t id = -1;         // -1 while never used
        uint32_t start = 0;      // packed
        uint32_t ring[kHistory] = {};
        int first = 0;
        int count = 0;
    };

    TouchPad();

    // Updates the touches from a touch event; false swallows the event (an eleventh touch, or
    // a move or end of a touch that is not active).
    bool HandleEvent(const TouchEvent& event);

    int ActiveCount() const { return activeCount_; }
    // The slot index at position i of the active list (the free slots follow the active ones).
    int ActiveSlot(int i) const { return active_[i]; }
    const Touch& Slot(int slot) const { return touches_[slot]; }
    // The i-th oldest remembered position of a slot.
    uint32_t HistoryAt(int slot, int i) const;
    // The slot of the active touch with that id, or -1.
    int FindActive(int32_t id) const;

private:
    Touch touches_[kMaxTouches];
    int active_[kMaxTouches];
    int activeCount_ = 0;
};

// A keyboard, mouse or gamepad: button states, sticks, cursors and touch pads. The devices'
// state changes only while their events are dispatched and at the frame end, both on the
// frame thread.
class InputDevice {
public:
    InputDevice(InputManager* owner, int buttons, int sticks, int cursors, int touchPads);
    virtual ~InputDevice();
    InputDevice(const InputDevice&) = delete;
    InputDevice& operator=(const InputDevice&) = delete;

    // An identity unique to the device class.
    virtual const void* GetTypeId() const = 0;
    // Pressed-this-frame becomes held: buttons 0xC000 while down, else 0; cursors remember
    // whether they were inside and where.
    virtual void EndFrame();
    // Updates the state from one of the device's events; true lets the event go on to the
    // listeners.
    virtual bool HandleEvent(Event& event);

    // Queues a touch event (IET_TOUCHPAD_*) on the owner's event manager. With convert the
    // view position goes through the application's ConvertTouchPosition, otherwise it is
    // truncated. Ignored for a missing pad.
    void PushTouch(int padIndex, int32_t type, int32_t touchId, float x, float y, bool convert);

    int ButtonCount() const { return int(buttons_.size()); }
    uint16_t GetButton(int i) const { return (i >= 0 && i < ButtonCount()) ? buttons_[size_t(i)] : 0; }
    int StickCount() const { return int(sticks_.size()); }
    const Stick* GetStick(int i) const { return (i >= 0 && i < StickCount()) ? &sticks_[size_t(i)] : nullptr; }
    int CursorCount() const { return int(cursors_.size()); }
    const Cursor* GetCursor(int i) const { return (i >= 0 && i < CursorCount()) ? &cursors_[size_t(i)] : nullptr; }
    int TouchPadCount() const { return int(pads_.size()); }
    const TouchPad* GetTouchPad(int i) const { return (i >= 0 && i < TouchPadCount()) ? &pads_[size_t(i)] : nullptr; }
    InputManager* GetOwner() const { return owner_; }

protected:
    void MarkChanged();
    bool PressButton(int index, bool down);
    void InitInputEvent(InputEvent& event, int32_t type);

    InputManager* owner_;
    std::vector<uint16_t> buttons_;
    std::vector<Stick> sticks_;
    std::vector<Cursor> cursors_;
    std::vector<TouchPad> pads_;
};

// Key indices with a meaning of their own; the shell maps its keys onto them. The desktop
// keys sit where the game's own key translation looks (36 to 50) or on indices nothing else
// uses.
enum KeyIndex : int32_t {
    kKey0 = 0,          // 0 to 9: the digits
    kKeyA = 10,         // 10 to 35: the letters a to z
    kKeyArrowUp = 36,
    kKeyArrowLeft = 37,
    kKeyArrowDown = 38,
    kKeyArrowRight = 39,
    kKeySpace = 40,
    kKeyF1 = 41,        // 41 to 45: F1 to F5
    kKeyReturn = 46,
    kKeyEscape = 47,
    kKeyTab = 48,
    kKeyBackspace = 49,
    kKeyF6 = 50,        // 50 to 55: F6 to F11
    kKeyPad0 = 56,      // 56 to 65: keypad digits
    kKeyPadPlus = 66,   // 66 to 79: keypad operators and punctuation, see Keyboard::KeyChar
    kKeyPadMinus = 67,
    kKeyPadDivide = 68,
    kKeyPadMultiply = 69,
    kKeyPadEnter = 70,
    kKeyPadPeriod = 71,
    kKeyMinus = 75,
    kKeyPeriod = 76,
    kKeySlash = 77,
    kKeyHash = 78,
    kKeyEquals = 79,
    kKeyF12 = 80,
    kKeyLeftShift = 86,
    kKeyRightShift = 87,
    kKeyLeftControl = 88,
    kKeyRightControl = 89,
    kKeyLeftAlt = 92,
    kKeyRightAlt = 93,
};

// Mouse button indices. Buttons 3 and 4 stay free: the game reads them as wheel steps, and
// the wheel arrives as wheel events instead.
enum MouseButtonIndex : int32_t {
    kMouseButtonRight = 0,
    kMouseButtonMiddle = 1,
    kMouseButtonLeft = 2,
    kMouseButtonBack = 5,
    kMouseButtonForward = 6,
};

enum KeyModifier : int32_t {
    kModifierShift = 1,     // key 86 or 87 down
    kModifierControl = 2,   // key 88 or 89 down
    kModifierAlt = 4,       // key 92 or 93 down
};

class Keyboard : public InputDevice {
public:
    static constexpr int kKeyCount = 96;
    explicit Keyboard(InputManager* owner);
    const void* GetTypeId() const override;
    bool HandleEvent(Event& event) override;
    // The character a key stands for, 0 when none.
    static int KeyChar(int key);
    int32_t Modifiers() const;
    // Queues a key event (IET_KEY_PRESSED or IET_KEY_RELEASED) on the owner's event manager,
    // carrying the key's character (KeyChar) as its value.
    void PushKey(int32_t type, int32_t key);
};

class Mouse : public InputDevice {
public:
    static constexpr int kButtonCount = 9;
    explicit Mouse(InputManager* owner);
    const void* GetTypeId() const override;
    void EndFrame() override;
    bool HandleEvent(Event& event) override;
    int32_t WheelTotal() const { return wheel_; }
    // Queues a mouse event (IET_MOUSE_*) on the owner's event manager: the button for presses
    // and releases, the position (points, truncated) for moves, the delta for the wheel.
    void PushMouse(int32_t type, int32_t button, float x, float y, int32_t wheel);

private:
    int32_t wheel_ = 0;
};

// Carries the touch screen as touch pad 0 and the accelerometer and gyroscope as sensors.
class Gamepad : public InputDevice {
public:
    static constexpr int kButtonCount = 4;
    static constexpr int kCursorCount = 4;
    explicit Gamepad(InputManager* owner);
    const void* GetTypeId() const override;
    bool HandleEvent(Event& event) override;
    const float* Accelerometer() const { return accelerometer_; }
    const float* Gyroscope() const { return gyroscope_; }

private:
    float accelerometer_[3] = {};
    float gyroscope_[3] = {};
};

} // namespace kzf
