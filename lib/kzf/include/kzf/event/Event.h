#pragma once
#include <cstdint>

namespace kzf {

class InputDevice;

// Framework event type ids. Application types are handed out from kFirstAppEventType up.
enum EventType : int32_t {
    AET_ORIENTATION = 100,
    AET_SYSTEM = 101,
    AET_DISPLAY = 102,
    IET_MOUSE_BTN_DOWN = 200,
    IET_MOUSE_BTN_UP = 201,
    IET_MOUSE_MOVED = 202,
    IET_MOUSE_WHEEL = 203,
    IET_KEY_PRESSED = 204,
    IET_KEY_RELEASED = 205,
    IET_GAMEPAD_BUTTON_PRESSED = 206,
    IET_GAMEPAD_BUTTON_RELEASED = 207,
    IET_GAMEPAD_CURSOR_IN = 208,
    IET_GAMEPAD_CURSOR_MOVED = 209,
    IET_GAMEPAD_CURSOR_OUT = 210,
    IET_GAMEPAD_SENSOR_STICK_CHANGED = 211,
    IET_GAMEPAD_SENSOR_ACCELEROMETER_CHANGED = 212,
    IET_GAMEPAD_SENSOR_GYROSCOPE_CHANGED = 213,
    IET_TOUCHPAD_BEGAN = 214,
    IET_TOUCHPAD_MOVED = 215,
    IET_TOUCHPAD_ENDED = 216,
};

constexpr int32_t kAllEventTypes = -1;
constexpr int32_t kFirstAppEventType = 1000;
// Flag bit of an event that went through the queue.
constexpr uint16_t kEventQueued = 2;

inline bool IsInputEventType(int32_t type) {
    return type >= IET_MOUSE_BTN_DOWN && type <= IET_TOUCHPAD_ENDED;
}

// Every event record starts with these two words. Records are plain values, copied by their
// registered size.
struct Event {
    uint16_t type = 0;
    uint16_t flags = 0;
};

// Orientation codes (AET_ORIENTATION).
enum OrientationCode : int32_t {
    kOrientationUnknown = -1,
    kOrientationPortrait = 0,
    kOrientationPortraitUpsideDown = 1,
    kOrientationLandscapeLeft = 2,    // home button on the right
    kOrientationLandscapeRight = 3,   // home button on the left
    kOrientationFaceUp = 4,
    kOrientationFaceDown = 5,
};

// Lifecycle codes (AET_SYSTEM).
enum SystemCode : int32_t {
    kSystemBecameActive = 1,
    kSystemWillResignActive = 2,
    kSystemWillTerminate = 3,
    kSystemEnteredBackground = 4,
    kSystemWillEnterForeground = 5,
    kSystemMemoryWarning = 6,
};

// AET_ORIENTATION and AET_SYSTEM.
struct SystemEvent : Event {
    int32_t code = 0;
};

struct ScreenMode {
    int16_t width = 0;
    int16_t height = 0;
};

// Display status codes (AET_DISPLAY).
enum DisplayStatus : uint8_t {
    kDisplayOffered = 0,    // posted; a listener returning true accepts it
    kDisplayInUse = 1,      // queued; mode 0 holds the chosen size
    kDisplayGoing = 2,      // posted
    kDisplayReleased = 3,   // queued
};

struct DisplayEvent : Event {
    static constexpr int kMaxModes = 16;
    ScreenMode modes[kMaxModes];
    uint8_t selectedMode = 0;
    uint8_t screenIndex = 0;
    uint8_t modeCount = 0;
    uint8_t status = 0;
};

// Header of every input event (200 to 216).
struct InputEvent : Event {
    InputDevice* device = nullptr;
    int64_t time = 0;   // kzf::GetTimeMs()
};

// A position packed into one word: x in the low 16 bits, y in the high 16 bits.
inline uint32_t PackPosition(int32_t x, int32_t y) {
    return (uint32_t(uint16_t(x))) | (uint32_t(uint16_t(y)) << 16);
}
inline int16_t PackedX(uint32_t packed) {
    return int16_t(uint16_t(packed & 0xFFFFu));
}
inline int16_t PackedY(uint32_t packed) {
    return int16_t(uint16_t(packed >> 16));
}

struct MouseEvent : InputEvent {   // 200 to 203
    int32_t button = 0;
    int16_t x = 0;
    int16_t y = 0;
    int32_t wheel = 0;
};

struct KeyEvent : InputEvent {   // 204, 205
    uint16_t value = 0;   // carried for the receiver
    int32_t key = 0;
    int32_t modifiers = 0;   // filled in by the keyboard
};

struct GamepadButtonEvent : InputEvent {   // 206, 207
    int32_t button = 0;
};

struct CursorEvent : InputEvent {   // 208 to 210
    int32_t cursor = 0;
    int16_t x = 0;
    int16_t y = 0;
};

struct SensorEvent : InputEvent {   // 211 to 213
    int32_t index = 0;
    float values[3] = {};   // stick: x, y; accelerometer and gyroscope: x, y, z
};

struct TouchEvent : InputEvent {   // 214 to 216
    int32_t pad = 0;
    int32_t touchId = 0;
    int16_t x = 0;
    int16_t y = 0;
};

} // namespace kzf
