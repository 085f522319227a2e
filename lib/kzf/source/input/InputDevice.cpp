/*
 * Turns raw touch, key and mouse input into queued events and keeps the button, cursor, sensor and
 * touch state of devices. The Push methods only queue; state changes later, when EventManager's
 * filter hands a dispatched event back to the HandleEvent of the device stamped on it, before
 * listeners run. HandleEvent may also fill in event fields such as modifiers or the cursor
 * position, and a false result stops delivery. EndFrame rolls the per-frame state over, so it
 * belongs after the frame's events have been dispatched.
 */
#include "kzf/input/InputDevice.h"

#include "kzf/app/App.h"
#include "kzf/event/EventManager.h"
#include "kzf/input/InputManager.h"
#include "kzf/thread/Time.h"

#include <cmath>

namespace kzf {

namespace {

// Truncates a view coordinate into the 16-bit range of packed positions.
int32_t Truncate(float v) {
    // Only NaN differs from itself. It and out-of-range values are handled before the cast, whose
    // result would be undefined for them: 40000 gives 32767 and -3.7 gives -3.
    if (!(v == v)) return 0;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return int32_t(v);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Touch pad

TouchPad::TouchPad() {
    // active_ stays a permutation of the slot numbers: the first activeCount_ entries are touches
    // in progress, the rest are free slots.
    for (int i = 0; i < kMaxTouches; ++i) active_[i] = i;
}

// Returns the slot in touches_, not the position in active_, or -1 if no touch in progress has
// this id.
int TouchPad::FindActive(int32_t id) const {
    for (int i = 0; i < activeCount_; ++i)
        if (touches_[active_[i]].id == id) return active_[i];
    return -1;
}

// Index 0 is the oldest position still kept. With a kHistory of 8 and first at 6, index 3 reads
// ring[1]. Bad indexes give 0, which can also be a real packed position.
uint32_t TouchPad::HistoryAt(int slot, int i) const {
    if (slot < 0 || slot >= kMaxTouches) return 0;
    const Touch& t = touches_[slot];
    if (i < 0 || i >= t.count) return 0;
    return t.ring[(t.first + i) % kHistory];
}

// A false result means the event is dropped: a touch that begins when no slot is free, or a move
// or end for an id that is not active.
bool TouchPad::HandleEvent(const TouchEvent& event) {
    uint32_t position = PackPosition(event.x, event.y);
    if (event.type == IET_TOUCHPAD_BEGAN) {
        if (activeCount_ == kMaxTouches) return false;
        Touch& t = touches_[active_[activeCount_]];
        t.id = event.touchId;
        // The starting position is kept here and not in the ring, so the history is empty until
        // the first move or end.
        t.start = position;
        t.first = 0;
        t.count = 0;
        ++activeCount_;
        return true;
    }
    if (event.type != IET_TOUCHPAD_MOVED && event.type != IET_TOUCHPAD_ENDED) return true;
    int position_in_list = -1;
    for (int i = 0; i < activeCount_; ++i) {
        if (touches_[active_[i]].id == event.touchId) {
            position_in_list = i;
            break;
        }
    }
    if (position_in_list < 0) return false;
    Touch& t = touches_[active_[position_in_list]];
    t.ring[(t.first + t.count) % kHistory] = position;
    // In a full ring the write above landed on the oldest entry, so the start moves on by one and
    // the count stays.
    if (t.count == kHistory) t.first = (t.first + 1) % kHistory;
    else ++t.count;
    if (event.type == IET_TOUCHPAD_ENDED) {
        // Swapping with the last active entry frees the slot without losing its number: ending the
        // touch in slot 4 of {4, 7, 2} leaves {2, 7} active and 4 as the next free slot. The order
        // of active touches is not kept.
        int last = activeCount_ - 1;
        int slot = active_[position_in_list];
        active_[position_in_list] = active_[last];
        active_[last] = slot;
        --activeCount_;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Device base

InputDevice::InputDevice(InputManager* owner, int buttons, int sticks, int cursors, int touchPads)
    : owner_(owner), buttons_(size_t(buttons), 0), sticks_(size_t(sticks)), cursors_(size_t(cursors)),
      pads_(size_t(touchPads)) {}

InputDevice::~InputDevice() = default;

void InputDevice::EndFrame() {
    for (uint16_t& b : buttons_) b = ButtonState::EndFrame(b);
    for (Cursor& c : cursors_) {
        // Last frame's inside state becomes kWasInside, and kInside is carried over until an event
        // clears it. A cursor that is outside ends with no flags.
        c.flags = (c.flags & Cursor::kInside) ? uint8_t(Cursor::kInside | Cursor::kWasInside) : uint8_t(0);
        c.previous = c.position;
    }
}

bool InputDevice::HandleEvent(Event&) {
    return true;
}

void InputDevice::MarkChanged() {
    if (owner_) owner_->MarkChanged(this);
}

// The result tells whether the index exists, not whether the button's state changed.
bool InputDevice::PressButton(int index, bool down) {
    if (index < 0 || index >= ButtonCount()) return false;
    if (down) ButtonState::Press(buttons_[size_t(index)]);
    else ButtonState::Release(buttons_[size_t(index)]);
    return true;
}

// Stamping the device is what lets the event manager route the event back to this object's
// HandleEvent when it is dispatched.
void InputDevice::InitInputEvent(InputEvent& event, int32_t type) {
    event.type = uint16_t(type);
    event.flags = 0;
    event.device = this;
    event.time = GetTimeMs();
}

// Queues the touch without changing the pad; without an owner or event manager the input is
// dropped silently.
void InputDevice::PushTouch(int padIndex, int32_t type, int32_t touchId, float x, float y, bool convert) {
    if (padIndex < 0 || padIndex >= TouchPadCount()) return;
    if (type < IET_TOUCHPAD_BEGAN || type > IET_TOUCHPAD_ENDED) return;
    EventManager* events = owner_ ? owner_->GetEventManager() : nullptr;
    if (!events) return;
    TouchEvent event;
    InitInputEvent(event, type);
    event.pad = padIndex;
    event.touchId = touchId;
    // The app converts the position only on request; otherwise, or without an app, the coordinates
    // are clamped and packed as they are.
    App* app = convert && owner_ ? owner_->GetApp() : nullptr;
    uint32_t packed = app ? app->ConvertTouchPosition(x, y) : PackPosition(Truncate(x), Truncate(y));
    event.x = PackedX(packed);
    event.y = PackedY(packed);
    events->QueueEvent(event);
}

// ---------------------------------------------------------------------------------------
// Keyboard

namespace {
// Only the addresses of these constants serve as type identities, so they must stay separate
// objects; their equal values do not matter.
const char kKeyboardTypeId = 0;
const char kMouseTypeId = 0;
const char kGamepadTypeId = 0;
} // namespace

Keyboard::Keyboard(InputManager* owner) : InputDevice(owner, kKeyCount, 0, 0, 0) {}

const void* Keyboard::GetTypeId() const {
    return &kKeyboardTypeId;
}

// Maps a key index to a character, or 0 if it has none: 12 gives 'c' and 58 gives '2'. Letters
// come out in lower case because modifiers are not considered.
int Keyboard::KeyChar(int key) {
    static const unsigned char kPadChars[14] = {43, 45, 47, 42, 0, 46, 0, 32, 43, 45, 46, 47, 35, 61};
    if (key >= 0 && key <= 9) return '0' + key;
    if (key >= 10 && key <= 35) return 'a' + (key - 10);
    if (key >= 56 && key <= 65) return '0' + (key - 56);
    if (key >= 66 && key <= 79) return kPadChars[key - 66];
    return 0;
}

int32_t Keyboard::Modifiers() const {
    auto down = [&](int key) { return ButtonState::IsDown(buttons_[size_t(key)]); };
    int32_t bits = 0;
    if (down(kKeyLeftShift) || down(kKeyRightShift)) bits |= kModifierShift;
    if (down(kKeyLeftControl) || down(kKeyRightControl)) bits |= kModifierControl;
    if (down(kKeyLeftAlt) || down(kKeyRightAlt)) bits |= kModifierAlt;
    return bits;
}

// Modifiers are left out here, since keys queued earlier may not have been applied yet;
// HandleEvent fills them in on dispatch.
void Keyboard::PushKey(int32_t type, int32_t key) {
    if (type != IET_KEY_PRESSED && type != IET_KEY_RELEASED) return;
    EventManager* events = owner_ ? owner_->GetEventManager() : nullptr;
    if (!events) return;
    KeyEvent event;
    InitInputEvent(event, type);
    event.value = uint16_t(KeyChar(key));
    event.key = key;
    events->QueueEvent(event);
}

bool Keyboard::HandleEvent(Event& event) {
    if (event.type != IET_KEY_PRESSED && event.type != IET_KEY_RELEASED) return true;
    KeyEvent& key = static_cast<KeyEvent&>(event);
    // A key index outside the table changes no state; the event still goes on.
    if (PressButton(key.key, event.type == IET_KEY_PRESSED)) MarkChanged();
    // Computed after the button update, so the event reflects the change made by its own key.
    key.modifiers = Modifiers();
    return true;
}

// ---------------------------------------------------------------------------------------
// Mouse

Mouse::Mouse(InputManager* owner) : InputDevice(owner, kButtonCount, 0, 1, 0) {}

const void* Mouse::GetTypeId() const {
    return &kMouseTypeId;
}

// The wheel total covers one frame, while buttons and the cursor roll over in the base class.
void Mouse::EndFrame() {
    InputDevice::EndFrame();
    wheel_ = 0;
}

void Mouse::PushMouse(int32_t type, int32_t button, float x, float y, int32_t wheel) {
    if (type < IET_MOUSE_BTN_DOWN || type > IET_MOUSE_WHEEL) return;
    EventManager* events = owner_ ? owner_->GetEventManager() : nullptr;
    if (!events) return;
    MouseEvent event;
    InitInputEvent(event, type);
    event.button = button;
    event.x = int16_t(Truncate(x));
    event.y = int16_t(Truncate(y));
    event.wheel = wheel;
    events->QueueEvent(event);
}

// Only a move sets the cursor position. Other mouse events have their own coordinates overwritten
// with the last one, so listeners see a click where the cursor was last moved to.
bool Mouse::HandleEvent(Event& event) {
    if (event.type < IET_MOUSE_BTN_DOWN || event.type > IET_MOUSE_WHEEL) return true;
    MouseEvent& mouse = static_cast<MouseEvent&>(event);
    Cursor& cursor = cursors_[0];
    switch (event.type) {
    case IET_MOUSE_WHEEL:
        // Wrapping rather than overflowing: the total only matters within one frame.
        wheel_ = int32_t(uint32_t(wheel_) + uint32_t(mouse.wheel));
        break;
    case IET_MOUSE_MOVED:
        cursor.flags |= Cursor::kInside;
        cursor.position = PackPosition(mouse.x, mouse.y);
        break;
    default: PressButton(mouse.button, event.type == IET_MOUSE_BTN_DOWN); break;
    }
    MarkChanged();
    if (event.type != IET_MOUSE_MOVED) {
        mouse.x = PackedX(cursor.position);
        mouse.y = PackedY(cursor.position);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Gamepad

Gamepad::Gamepad(InputManager* owner) : InputDevice(owner, kButtonCount, 0, kCursorCount, 1) {}

const void* Gamepad::GetTypeId() const {
    return &kGamepadTypeId;
}

// Button and cursor events mark the device as changed; stick, motion sensor and touch events
// update state without doing so.
bool Gamepad::HandleEvent(Event& event) {
    switch (event.type) {
    case IET_GAMEPAD_BUTTON_PRESSED:
    case IET_GAMEPAD_BUTTON_RELEASED: {
        auto& button = static_cast<GamepadButtonEvent&>(event);
        if (PressButton(button.button, event.type == IET_GAMEPAD_BUTTON_PRESSED)) MarkChanged();
        return true;
    }
    case IET_GAMEPAD_CURSOR_IN:
    case IET_GAMEPAD_CURSOR_MOVED:
    case IET_GAMEPAD_CURSOR_OUT: {
        auto& move = static_cast<CursorEvent&>(event);
        // An unknown cursor index changes nothing, but the event still reaches the listeners.
        if (move.cursor < 0 || move.cursor >= CursorCount()) return true;
        Cursor& cursor = cursors_[size_t(move.cursor)];
        if (event.type == IET_GAMEPAD_CURSOR_OUT) {
            // A leaving cursor keeps its last position, and the event reports that one instead of
            // its own.
            move.x = PackedX(cursor.position);
            move.y = PackedY(cursor.position);
            cursor.flags = uint8_t(cursor.flags & ~Cursor::kInside);
        } else {
            cursor.flags |= Cursor::kInside;
            cursor.position = PackPosition(move.x, move.y);
        }
        MarkChanged();
        return true;
    }
    case IET_GAMEPAD_SENSOR_STICK_CHANGED: {
        auto& sensor = static_cast<SensorEvent&>(event);
        if (sensor.index >= 0 && sensor.index < StickCount()) {
            sticks_[size_t(sensor.index)].x = sensor.values[0];
            sticks_[size_t(sensor.index)].y = sensor.values[1];
        }
        return true;
    }
    case IET_GAMEPAD_SENSOR_ACCELEROMETER_CHANGED:
    case IET_GAMEPAD_SENSOR_GYROSCOPE_CHANGED: {
        auto& sensor = static_cast<SensorEvent&>(event);
        float* target = event.type == IET_GAMEPAD_SENSOR_ACCELEROMETER_CHANGED ? accelerometer_ : gyroscope_;
        for (int i = 0; i < 3; ++i) target[i] = sensor.values[i];
        return true;
    }
    case IET_TOUCHPAD_BEGAN:
    case IET_TOUCHPAD_MOVED:
    case IET_TOUCHPAD_ENDED: {
        auto& touch = static_cast<TouchEvent&>(event);
        // Unlike an unknown cursor, an unknown pad drops the event.
        if (touch.pad < 0 || touch.pad >= TouchPadCount()) return false;
        return pads_[size_t(touch.pad)].HandleEvent(touch);
    }
    default: return true;
    }
}

} // namespace kzf
