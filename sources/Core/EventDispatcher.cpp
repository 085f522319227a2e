/*
 * Routes input events to listeners through a table sorted by event type. Subscription changes wait
 * in a request list and are merged into the table only while no dispatch is running, which keeps a
 * listener list still while it is walked. An event is either dispatched at once and stays with its
 * caller, or is queued, owned here and deleted by Update() after delivery. TranslateDeviceInput()
 * reads the state of the devices and dispatches wheel and pointer events through the table, while
 * keys bypass it and go straight to the tweak pages and the control modes.
 */
#include "Core/EventDispatcher.h"

#include "Core/tweak/TweakPageSwitcher.h"
#include "Game/ControlHandlers/ControlModes.h"

#include "kzf/console/Console.h"
#include "kzf/event/Event.h"
#include "kzf/input/InputDevice.h"
#include "kzf/input/InputManager.h"
#include "kzf/thread/Time.h"

#include <algorithm>
#include <atomic>

namespace {

// Limits the missing-position message to one per process: exchange() returns the old value, so
// only the first caller sees false.
std::atomic<bool> g_noPositionLogged{false};

void sendKey(const kzf::InputDevice* keyboard, int32_t key, int32_t character, int32_t code) {
    const uint16_t state = keyboard->GetButton(key);
    const bool released = kzf::ButtonState::WasReleased(state);
    // A held key passes this test on each call, so it yields a pressed record every time, not just
    // on the first. When a release is reported too, the record is a release.
    if (!(state & kzf::ButtonState::kDown) && !released) return;
    TweakKeyRecord record;
    record.type = released ? kzf::IET_KEY_RELEASED : kzf::IET_KEY_PRESSED;
    record.time = kzf::GetTimeMs();
    record.character = character;
    record.code = code;
    TweakPageSwitcher::GetInstance()->OnKey(record);
}

// Every key down this frame (204, each frame it stays down) or come up in it (205) goes to the
// control modes; a key pressed and let go within one frame sends both.
void routeKeys(const kzf::InputDevice* keyboard) {
    ControlModes* modes = ControlModes::GetInstance();
    for (int32_t key = 0; key < kzf::Keyboard::kKeyCount; ++key) {
        const uint16_t state = keyboard->GetButton(key);
        if (state == 0) continue;
        const bool down = kzf::ButtonState::IsDown(state);
        // The press count is what reveals a key that went down and up between two calls. Not down
        // with a count of 1 sends pressed, then released; a key that is still down sends only
        // pressed, whatever its count.
        const bool tapped = kzf::ButtonState::PressCount(state) > 0;
        if (down || tapped) modes->Route(KeyEvent{KeyEvent::kPressed, key});
        if (!down && ((state & kzf::ButtonState::kWasDown) || tapped)) modes->Route(KeyEvent{KeyEvent::kReleased, key});
    }
}

} // namespace

EventDispatcher* GetEventDispatcher() {
    static EventDispatcher dispatcher;
    return &dispatcher;
}

EventDispatcher::EventDispatcher() = default;

EventDispatcher::~EventDispatcher() {
    // Events still queued are owned here and are dropped undelivered.
    for (GameEvent* event : events_) delete event;
}

int EventDispatcher::AddListener(int32_t type, InputListener* listener) {
    // Nothing is checked here. Requests are replayed in order, so an add followed by a removal of
    // the same pair leaves the listener unsubscribed.
    requests_.push_back(Request{type, listener, true});
    return 1;
}

int EventDispatcher::RemoveListener(int32_t type, InputListener* listener) {
    requests_.push_back(Request{type, listener, false});
    return 1;
}

const EventDispatcher::Entry* EventDispatcher::Find(int32_t type) const {
    // A repeat of the last type found skips the search. The entry is kept as an index that holds
    // only until the table changes, so ApplyRequests() resets it first. A failed search leaves the
    // cache as it was.
    if (lastEntry_ >= 0 && lastType_ == type) return &listeners_[size_t(lastEntry_)];
    auto at = std::lower_bound(listeners_.begin(), listeners_.end(), type,
                               [](const Entry& e, int32_t t) { return e.type < t; });
    // lower_bound gives the first type not below the one wanted. With types 2, 3 and 6 in the
    // table, 3 is found at index 1, while 5 lands on 6 and counts as absent.
    if (at == listeners_.end() || at->type != type) return nullptr;
    lastType_ = type;
    lastEntry_ = int32_t(at - listeners_.begin());
    return &*at;
}

void EventDispatcher::ApplyRequests() {
    lastEntry_ = -1;
    for (const Request& r : requests_) {
        auto at = std::lower_bound(listeners_.begin(), listeners_.end(), r.type,
                                   [](const Entry& e, int32_t t) { return e.type < t; });
        const bool present = at != listeners_.end() && at->type == r.type;
        if (r.add) {
            // Inserting at the search position keeps the types ascending, which both binary
            // searches rely on.
            if (!present) at = listeners_.insert(at, Entry{r.type, {}});
            std::vector<InputListener*>& list = at->listeners;
            // A second add of the same listener is ignored and it keeps its place; a removal
            // followed by an add moves it to the end.
            if (std::find(list.begin(), list.end(), r.listener) == list.end()) list.push_back(r.listener);
            continue;
        }
        if (!present) continue;
        std::vector<InputListener*>& list = at->listeners;
        auto listener = std::find(list.begin(), list.end(), r.listener);
        if (listener == list.end()) continue;
        list.erase(listener);
        if (list.empty()) listeners_.erase(at);
    }
    requests_.clear();
}

void EventDispatcher::Dispatch(GameEvent* event) {
    if (!event) return;
    // A dispatch made from inside a handler has a depth above 0 and leaves the requests waiting,
    // because applying them could move the list that the outer call is walking.
    if (depth_ <= 0 && !requests_.empty()) ApplyRequests();
    ++depth_;
    if (const Entry* entry = Find(event->GetType())) {
        // No request is applied while the depth is above 0, so the list stays as it is for the
        // whole walk.
        InputListener* const* listener = entry->listeners.data();
        InputListener* const* end = listener + entry->listeners.size();
        for (; listener != end; ++listener) (*listener)->HandleEvent(event, this);
    }
    --depth_;
}

void EventDispatcher::QueueEvent(GameEvent* event) {
    if (event) events_.push_back(event);
}

void EventDispatcher::Update(double) {
    // Runs until the queue is empty, so an event queued by a handler still goes out in this same
    // call, after those already waiting.
    while (!events_.empty()) {
        GameEvent* event = events_.front();
        Dispatch(event);
        delete event;
        events_.pop_front();
    }
}

std::vector<InputListener*> EventDispatcher::GetListeners(int32_t type) const {
    const Entry* entry = Find(type);
    // Returns a copy, which later changes to the table do not touch. Requests not yet applied do
    // not show in it.
    return entry ? entry->listeners : std::vector<InputListener*>();
}

void EventDispatcher::TranslateDeviceInput(kzf::InputManager& input) {
    TranslateDeviceInput(input.GetMouse(0), input.GetKeyboard(0));
}

void EventDispatcher::TranslateDeviceInput(const kzf::InputDevice* pointer, const kzf::InputDevice* keyboard) {
    using kzf::ButtonState;
    if (pointer) {
        // 1. The wheel.
        if (ButtonState::WasPressed(pointer->GetButton(4))) {
            // The event lives on the stack and is gone after the dispatch, so a listener must copy
            // what it wants to keep. At most one wheel step is sent per call, and button 4 wins
            // over button 3.
            WheelGameEvent wheel(1);
            Dispatch(&wheel);
        } else if (ButtonState::WasPressed(pointer->GetButton(3))) {
            WheelGameEvent wheel(-1);
            Dispatch(&wheel);
        }
        // 2, 3. Button 2 at the first pointer position; a device without one sends nothing.
        if (const kzf::Cursor* cursor = pointer->GetCursor(0)) {
            const int16_t x = kzf::PackedX(cursor->position);
            const int16_t y = kzf::PackedY(cursor->position);
            const uint16_t button = pointer->GetButton(2);
            // Framework button 2 goes out as button 1. Press and release are tested separately, so
            // one call can send both, press first and at the same position.
            if (ButtonState::WasPressed(button)) {
                PointerGameEvent press(1, true, x, y);
                Dispatch(&press);
            }
            if (ButtonState::WasReleased(button)) {
                PointerGameEvent release(1, false, x, y);
                Dispatch(&release);
            }
        } else if (!g_noPositionLogged.exchange(true)) {
            kzf::Println("%s(%d): %s - %s", "kzf/input/InputDevice.h", 228, "operator[]", "idx >= mNum");
        }
    }
    // Wheel and pointer events have already gone out by now; a missing keyboard skips only the key
    // steps.
    if (!keyboard) return;
    // 4. Keys, as records for the tweak-page switcher.
    for (int32_t key = 40; key <= 50; ++key) sendKey(keyboard, key, 0, key);
    // The code works out to the key number itself: key 56 gives character '0' (48) and code 48 + 0
    // + 8 = 56. Keys 0 to 8 below send the same characters, so the code is what tells the two
    // groups apart.
    for (int32_t key = 56; key <= 64; ++key) sendKey(keyboard, key, '0' + (key - 56), '0' + (key - 56) + 8);
    for (int32_t key = 0; key <= 8; ++key) sendKey(keyboard, key, '0' + key, key);
    // Here too the code equals the key: 10 gives 'a' (97) and 97 - 87 = 10, and 34 gives 'y' (121)
    // and 34.
    for (int32_t key = 10; key <= 34; ++key) sendKey(keyboard, key, 'a' + (key - 10), 'a' + (key - 10) - 87);
    for (int32_t key : {69, 68, 67, 66, 39, 37, 38, 36}) sendKey(keyboard, key, 0, key);
    // 5. Every key, to the control modes.
    routeKeys(keyboard);
}
