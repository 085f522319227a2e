#pragma once
// The game's own input events (HUD sticks and buttons, tilt, pointer, wheel, keys) carried from
// the objects that make them to the listeners of each event type. Every event reaches all
// listeners of its type at once, in the order their subscriptions were applied. Subscribing and
// unsubscribing are queued and applied before the next top-level dispatch, so a listener may
// change subscriptions (its own or others') from inside its handler. Game thread only.
#include "Core/Updatable.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace kzf {
class InputDevice;
class InputManager;
} // namespace kzf

// Event types.
enum GameEventType : int32_t {
    kGameEventKey = 0,
    kGameEventPointer = 2,
    kGameEventWheel = 3,
    kGameEventTilt = 6,
};

class GameEvent {
public:
    explicit GameEvent(int32_t type) : type_(type) {}
    virtual ~GameEvent() = default;
    virtual int32_t GetType() const { return type_; }

protected:
    int32_t type_;
};

// Type 0: a key of the framework's keyboard.
class KeyGameEvent : public GameEvent {
public:
    KeyGameEvent() : GameEvent(kGameEventKey) {}
    int32_t keyCode = 0;
    int32_t character = 0;
    uint8_t down = 0;
    // Bits 2 and 0 of the framework's modifier word.
    uint8_t modifier2 = 0;
    uint8_t modifier0 = 0;
    uint8_t zero = 0;
};

// Type 2: a pointer button.
class PointerGameEvent : public GameEvent {
public:
    PointerGameEvent(int32_t button, bool pressed, int16_t x, int16_t y)
        : GameEvent(kGameEventPointer), button(button), pressed(pressed ? 1 : 0), x(x), y(y) {}
    int32_t button;
    uint8_t pressed;
    int16_t x;
    int16_t y;
};

// Type 3: a wheel step.
class WheelGameEvent : public GameEvent {
public:
    explicit WheelGameEvent(int32_t step) : GameEvent(kGameEventWheel), step(step) {}
    int32_t step;
};

// Type 6: the scaled acceleration.
class TiltGameEvent : public GameEvent {
public:
    TiltGameEvent(float x, float y, float z) : GameEvent(kGameEventTilt), x(x), y(y), z(z) {}
    float x;
    float y;
    float z;
};

class EventDispatcher;

// A receiver of game events. A listener deleted from inside a dispatch is still called by the
// rest of that dispatch: objects that listen queue their removal and are torn down only once
// the dispatch has returned.
class InputListener {
public:
    virtual ~InputListener() = default;
    // The result is not used.
    virtual int HandleEvent(GameEvent* event, EventDispatcher* dispatcher) = 0;
};

class EventDispatcher : public Updatable {
public:
    EventDispatcher();
    // Frees the queued events and the table; listeners are neither deleted nor told.
    ~EventDispatcher() override;
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // Queue a subscription change; nothing happens until the requests are applied. Return 1.
    int AddListener(int32_t type, InputListener* listener);
    int RemoveListener(int32_t type, InputListener* listener);
    // Delivers the event now to every listener of its type; at the top level (no dispatch
    // running) the queued requests are applied first. The caller keeps the event.
    void Dispatch(GameEvent* event);
    // Applies the queued requests unless a dispatch is running. Inline: the script runner asks
    // after every command, and there is nearly never a request.
    void FlushRequests() {
        if (!requests_.empty() && depth_ <= 0) [[unlikely]]
            ApplyRequests();
    }
    // Dispatches the queued events, oldest first, deleting each after its dispatch.
    void Update(double elapsedMs) override;
    // Takes the event for the next Update.
    void QueueEvent(GameEvent* event);

    // Turns the state of the framework's pointer device and keyboard into events: wheel steps
    // and pointer button 2 go out as events; keys go to the tweak-page switcher as key records
    // and, every key down or come up this frame, to the control modes' router.
    void TranslateDeviceInput(kzf::InputManager& input);
    void TranslateDeviceInput(const kzf::InputDevice* pointer, const kzf::InputDevice* keyboard);

    // The listeners of a type in dispatch order (empty for a type not in the table).
    std::vector<InputListener*> GetListeners(int32_t type) const;
    bool HasType(int32_t type) const { return Find(type) != nullptr; }
    size_t GetPendingRequestCount() const { return requests_.size(); }
    size_t GetQueuedEventCount() const { return events_.size(); }
    int32_t GetDepth() const { return depth_; }

private:
    struct Request {
        int32_t type;
        InputListener* listener;
        bool add;
    };
    // The table: types in ascending order, each with its listeners in dispatch order; a type is
    // present only while it has listeners.
    struct Entry {
        int32_t type;
        std::vector<InputListener*> listeners;
    };
    void ApplyRequests();
    const Entry* Find(int32_t type) const;

    std::vector<Entry> listeners_;
    // The entry the last dispatch found (-1 none): events come in runs of one type.
    mutable int32_t lastType_ = 0;
    mutable int32_t lastEntry_ = -1;
    std::vector<Request> requests_;
    std::deque<GameEvent*> events_;
    int32_t depth_ = 0;
};

// The process's dispatcher, made on first use.
EventDispatcher* GetEventDispatcher();
