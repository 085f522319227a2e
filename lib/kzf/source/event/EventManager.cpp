/*
 * Registers event types, keeps listeners sorted by priority, and delivers events either at once or
 * through a queue. QueueEvent copies an event into a fixed-size slot under the spin lock;
 * DispatchQueued later takes the slots out in order and hands each to Dispatch, which PostEvent
 * calls directly. Dispatch first lets Filter update device or orientation state, then offers the
 * event to a snapshot of the listeners until one consumes it. Listeners run without the lock, so
 * RemoveListener uses the list of active dispatches to wait out calls on other threads before its
 * caller deletes the listener.
 */
#include "kzf/event/EventManager.h"

#include "kzf/app/App.h"
#include "kzf/console/Console.h"
#include "kzf/console/Format.h"
#include "kzf/debugger/EventSerializer.h"
#include "kzf/input/InputDevice.h"
#include "kzf/thread/Time.h"

#include <atomic>
#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace kzf {

namespace {

// The size is what QueueEvent later copies for an event of this id, so it must be that of the
// struct really sent with it.
struct FixedType {
    int32_t id;
    const char* name;
    uint32_t size;
    bool serialized;
};

const FixedType kFixedTypes[] = {
    {AET_ORIENTATION, "kzf::AET_ORIENTATION", sizeof(SystemEvent), true},
    {AET_SYSTEM, "kzf::AET_SYSTEM", sizeof(SystemEvent), true},
    {AET_DISPLAY, "kzf::AET_DISPLAY", sizeof(DisplayEvent), false},
    {IET_MOUSE_BTN_DOWN, "kzf::IET_MOUSE_BTN_DOWN", sizeof(MouseEvent), true},
    {IET_MOUSE_BTN_UP, "kzf::IET_MOUSE_BTN_UP", sizeof(MouseEvent), true},
    {IET_MOUSE_MOVED, "kzf::IET_MOUSE_MOVED", sizeof(MouseEvent), true},
    {IET_MOUSE_WHEEL, "kzf::IET_MOUSE_WHEEL", sizeof(MouseEvent), true},
    {IET_KEY_PRESSED, "kzf::IET_KEY_PRESSED", sizeof(KeyEvent), true},
    {IET_KEY_RELEASED, "kzf::IET_KEY_RELEASED", sizeof(KeyEvent), true},
    {IET_GAMEPAD_BUTTON_PRESSED, "kzf::IET_GAMEPAD_BUTTON_PRESSED", sizeof(GamepadButtonEvent), false},
    {IET_GAMEPAD_BUTTON_RELEASED, "kzf::IET_GAMEPAD_BUTTON_RELEASED", sizeof(GamepadButtonEvent), false},
    {IET_GAMEPAD_CURSOR_IN, "kzf::IET_GAMEPAD_CURSOR_IN", sizeof(CursorEvent), false},
    {IET_GAMEPAD_CURSOR_MOVED, "kzf::IET_GAMEPAD_CURSOR_MOVED", sizeof(CursorEvent), false},
    {IET_GAMEPAD_CURSOR_OUT, "kzf::IET_GAMEPAD_CURSOR_OUT", sizeof(CursorEvent), false},
    {IET_GAMEPAD_SENSOR_STICK_CHANGED, "kzf::IET_GAMEPAD_SENSOR_STICK_CHANGED", sizeof(SensorEvent), false},
    {IET_GAMEPAD_SENSOR_ACCELEROMETER_CHANGED, "kzf::IET_GAMEPAD_SENSOR_ACCELEROMETER_CHANGED", sizeof(SensorEvent),
     false},
    {IET_GAMEPAD_SENSOR_GYROSCOPE_CHANGED, "kzf::IET_GAMEPAD_SENSOR_GYROSCOPE_CHANGED", sizeof(SensorEvent), false},
    {IET_TOUCHPAD_BEGAN, "kzf::IET_TOUCHPAD_BEGAN", sizeof(TouchEvent), true},
    {IET_TOUCHPAD_MOVED, "kzf::IET_TOUCHPAD_MOVED", sizeof(TouchEvent), true},
    {IET_TOUCHPAD_ENDED, "kzf::IET_TOUCHPAD_ENDED", sizeof(TouchEvent), true},
};

static_assert(sizeof(DisplayEvent) == 72, "the display record is a fixed 72 bytes");

// A short list of listeners copied out of the tables so that none is walked while a listener
// runs; grows onto the heap only for long lists.
class ListenerSnapshot {
public:
    void Add(EventListener* listener) {
        if (count_ < kInline) inline_[count_] = listener;
        else overflow_.push_back(listener);
        ++count_;
    }
    size_t Size() const { return count_; }
    // Indexes run on from the inline array into the overflow: with 32 inline places, index 31 is
    // inline_[31] and index 32 is overflow_[0].
    EventListener* operator[](size_t i) const { return i < kInline ? inline_[i] : overflow_[i - kInline]; }

private:
    static constexpr size_t kInline = 32;
    EventListener* inline_[kInline];
    std::vector<EventListener*> overflow_;
    size_t count_ = 0;
};

} // namespace

// Types not marked as serialized are registered with a null serializer; the others share the one
// owned here.
EventManager::EventManager(App* owner) : owner_(owner), serializer_(new EventSerializer) {
    for (const FixedType& t : kFixedTypes) RegisterFixed(t.id, t.name, t.size, t.serialized ? serializer_.get() : nullptr);
}

EventManager::~EventManager() = default;

// The stored name carries the id as a suffix, so name "Foo" with id 7 is listed as "Foo#7" in both
// maps.
void EventManager::RegisterFixed(int32_t id, const char* name, uint32_t size, EventSerializer* serializer) {
    char full[256];
    Format(full, sizeof full, "%s#%d", name, id);
    SpinLockGuard guard(lock_);
    types_[id] = EventTypeInfo{full, serializer, size};
    typeIds_[full] = id;
}

// The id is both input and output: a caller's variable that already holds an application id is
// returned unchanged, otherwise it receives the next free one. Sizes outside sizeof(Event) to
// kSlotSize are refused with -1, because queueing copies that many bytes into a slot and then
// reads the header back from it.
int32_t EventManager::RegisterEventType(int32_t& id, const char* name, uint32_t size) {
    if (!name) name = "";
    if (size > kSlotSize) {
        ReportError("EventManager: event type \"%s\" of %u bytes is larger than a %u-byte queue slot; not registered\n",
                    name, size, unsigned(kSlotSize));
        return -1;
    }
    if (size < sizeof(Event)) {
        ReportError("EventManager: event type \"%s\" of %u bytes has no room for its header; not registered\n", name,
                    size);
        return -1;
    }
    SpinLockGuard guard(lock_);
    // Checked under the lock, so two threads registering through the same variable end up with one
    // id.
    if (id >= kFirstAppEventType) return id;
    int32_t newId = nextAppType_++;
    char full[256];
    Format(full, sizeof full, "%s#%d", name, newId);
    types_[newId] = EventTypeInfo{full, nullptr, size};
    typeIds_[full] = newId;
    id = newId;
    return newId;
}

bool EventManager::GetEventType(int32_t id, EventTypeInfo* info) {
    SpinLockGuard guard(lock_);
    auto it = types_.find(id);
    if (it == types_.end()) return false;
    if (info) *info = it->second;
    return true;
}

// Looks up the full name including its "#id" suffix; the bare name given at registration does not
// match. Returns -1 for null or unknown names.
int32_t EventManager::FindEventType(const char* name) {
    if (!name) return -1;
    SpinLockGuard guard(lock_);
    auto it = typeIds_.find(name);
    return it == typeIds_.end() ? -1 : it->second;
}

// With no types given, the listener goes into the general list, which is offered events of
// whatever type. Adding a listener again to a list it is already in does not duplicate it but
// replaces its priority and gives it a new sequence number, which moves it behind others of equal
// priority.
void EventManager::AddListener(EventListener* listener, int32_t priority, const int32_t* types, size_t count) {
    if (!listener) return;
    static const int32_t kAll = kAllEventTypes;
    if (count == 0 || !types) {
        types = &kAll;
        count = 1;
    }
    SpinLockGuard guard(lock_);
    for (size_t i = 0; i < count; ++i) {
        std::vector<ListenerEntry>& list = listeners_[types[i]];
        int32_t sequence = sequence_++;
        auto it = std::find_if(list.begin(), list.end(), [&](const ListenerEntry& e) { return e.listener == listener; });
        if (it != list.end()) {
            it->priority = priority;
            it->sequence = sequence;
        } else {
            list.push_back(ListenerEntry{listener, priority, sequence});
            // Counts list entries, not distinct listeners: one listener added for three types
            // counts three times.
            ++listenerCount_;
        }
        // Higher priority comes first and ties go to the earlier sequence: priorities 5, 9, 5
        // added in that order are called as 9, first 5, second 5.
        std::sort(list.begin(), list.end(), [](const ListenerEntry& a, const ListenerEntry& b) {
            return a.priority != b.priority ? a.priority > b.priority : a.sequence < b.sequence;
        });
    }
}

// One record per running Dispatch, living on that call's stack and linked into dispatches_ under
// the lock. The calling field is atomic because the dispatching thread changes it without the lock
// while RemoveListener reads it.
struct EventManager::ActiveDispatch {
    std::atomic<EventListener*> calling{nullptr};
    pthread_t thread = pthread_self();
    ActiveDispatch* prev = nullptr;
    ActiveDispatch* next = nullptr;
};

// Takes the listener out of every list, then blocks until no other thread is inside its OnEvent.
// Calls on the current thread are not waited for, since a listener that removes itself from
// OnEvent would otherwise wait for its own return; in that case the call is still on the stack
// when this returns.
void EventManager::RemoveListener(EventListener* listener) {
    lock_.Lock();
    for (auto& [type, list] : listeners_) {
        auto it = std::find_if(list.begin(), list.end(), [&](const ListenerEntry& e) { return e.listener == listener; });
        if (it != list.end()) {
            list.erase(it);
            --listenerCount_;
        }
    }
    // Seen by a dispatch that marks a call after this (it then looks the listener up under the
    // lock), or else its mark is seen by the wait below: both sides store, then load, in one
    // total order.
    removals_.fetch_add(1, std::memory_order_seq_cst);
    // No dispatch can start a call of the listener now (it is no longer listed); wait for the
    // calls already running on other threads. The caller may delete the listener next.
    const pthread_t self = pthread_self();
    for (;;) {
        bool running = false;
        for (ActiveDispatch* d = dispatches_; d && !running; d = d->next)
            running = d->calling.load(std::memory_order_seq_cst) == listener && !pthread_equal(d->thread, self);
        if (!running) break;
        // The lock is released between checks because a dispatch needs it to verify a listener and
        // to unlink itself.
        lock_.Unlock();
        Yield();
        lock_.Lock();
    }
    lock_.Unlock();
}

size_t EventManager::ListenerCount() {
    SpinLockGuard guard(lock_);
    return listenerCount_;
}

// Returns the listeners in the order they are called, without those of the general list unless
// kAllEventTypes is asked for.
std::vector<EventListener*> EventManager::ListenersOf(int32_t type) {
    std::vector<EventListener*> out;
    SpinLockGuard guard(lock_);
    auto it = listeners_.find(type);
    if (it != listeners_.end())
        for (const ListenerEntry& e : it->second) out.push_back(e.listener);
    return out;
}

// Does not lock; the caller must hold lock_.
bool EventManager::IsListedLocked(int32_t type, EventListener* listener) const {
    auto it = listeners_.find(type);
    if (it == listeners_.end()) return false;
    for (const ListenerEntry& e : it->second)
        if (e.listener == listener) return true;
    return false;
}

// Returns true if a listener consumed the event. General listeners come before those of the
// event's own type, whatever their priorities, because priority only sorts within one list. A
// listener in both lists can be called twice for one event.
bool EventManager::Dispatch(Event& event) {
    // State is updated before listeners look at it, and a rejected event reaches none of them.
    if (!Filter(event)) return false;
    // Kept apart from the event, which listeners receive by non-const reference, so that the later
    // list lookup uses the type of the snapshot.
    const int32_t type = event.type;
    ListenerSnapshot snapshot;
    size_t generalCount = 0;
    ActiveDispatch active;
    uint64_t removalsAtSnapshot = 0;
    {
        SpinLockGuard guard(lock_);
        // Removals count under the lock: none can fall between the snapshot and this.
        removalsAtSnapshot = removals_.load(std::memory_order_relaxed);
        // Returning here is fine without cleanup because the record has not been linked yet.
        if (listenerCount_ == 0) return false;
        auto all = listeners_.find(kAllEventTypes);
        if (all != listeners_.end())
            for (const ListenerEntry& e : all->second) snapshot.Add(e.listener);
        // Snapshot entries below this index came from the general list; the recheck below needs to
        // know which list to search.
        generalCount = snapshot.Size();
        auto own = listeners_.find(type);
        if (own != listeners_.end())
            for (const ListenerEntry& e : own->second) snapshot.Add(e.listener);
        active.next = dispatches_;
        if (dispatches_) dispatches_->prev = &active;
        dispatches_ = &active;
    }
    bool consumed = false;
    for (size_t i = 0; i < snapshot.Size() && !consumed; ++i) {
        EventListener* listener = snapshot[i];
        // Marked as called before it is known to be listed: a RemoveListener that has not
        // counted its removal yet will see the mark and wait for the call. A listener removed
        // meanwhile (also by an earlier one of this dispatch) is not offered the event; with no
        // removal since the snapshot every listener of it is still listed.
        active.calling.store(listener, std::memory_order_seq_cst);
        if (removals_.load(std::memory_order_seq_cst) != removalsAtSnapshot) {
            SpinLockGuard guard(lock_);
            if (!IsListedLocked(i < generalCount ? kAllEventTypes : type, listener)) {
                active.calling.store(nullptr, std::memory_order_release);
                continue;
            }
        }
        // Read after the mark, which keeps the listener alive against removal on another thread,
        // and right before the call, so a listener disabled by an earlier one is skipped.
        if (!listener->enabled) {
            active.calling.store(nullptr, std::memory_order_release);
            continue;
        }
        consumed = listener->OnEvent(event);
        active.calling.store(nullptr, std::memory_order_release);
    }
    // The record must be unlinked before it leaves scope. Dispatches on several threads may end in
    // any order, hence the links in both directions.
    SpinLockGuard guard(lock_);
    if (active.prev) active.prev->next = active.next;
    else dispatches_ = active.next;
    if (active.next) active.next->prev = active.prev;
    return consumed;
}

// Runs the listeners on the calling thread before returning, past any events still waiting in the
// queue.
bool EventManager::PostEvent(Event& event) {
    return Dispatch(event);
}

// Copies as many bytes as were registered for the type, so the object behind the reference must be
// at least that large. The queued flag is set on the copy, leaving the caller's event untouched.
bool EventManager::QueueEvent(const Event& event) {
    lock_.Lock();
    auto it = types_.find(event.type);
    if (it == types_.end()) {
        // Released first so that the error is reported outside the spin lock.
        lock_.Unlock();
        ReportError("EventManager: event of unregistered type %d not queued\n", int(event.type));
        return false;
    }
    Slot& slot = queue_.emplace_back();
    std::memcpy(slot.bytes, &event, it->second.size);
    reinterpret_cast<Event*>(slot.bytes)->flags |= kEventQueued;
    lock_.Unlock();
    return true;
}

// Runs until the queue is empty, so events that listeners queue during the loop are delivered in
// the same call.
void EventManager::DispatchQueued() {
    lock_.Lock();
    while (!queue_.empty()) {
        // Copied out so that the slot can be popped and the lock released; listeners may then
        // queue events themselves.
        Slot local = queue_.front();
        queue_.pop_front();
        lock_.Unlock();
        Dispatch(*reinterpret_cast<Event*>(local.bytes));
        lock_.Lock();
    }
    lock_.Unlock();
}

size_t EventManager::QueuedCount() {
    SpinLockGuard guard(lock_);
    return queue_.size();
}

// Returns false to drop the event. Input events are routed to the HandleEvent of the device they
// name, which may also complete their fields.
bool EventManager::Filter(Event& event) {
    if (IsInputEventType(event.type)) {
        InputDevice* device = static_cast<InputEvent&>(event).device;
        // An input event without a device has no state to update.
        return device ? device->HandleEvent(event) : true;
    }
    if (event.type == AET_ORIENTATION) {
        int32_t code = static_cast<SystemEvent&>(event).code;
        // Codes outside the known orientations go on to the listeners without touching the app.
        if (code < kOrientationPortrait || code > kOrientationLandscapeRight) return true;
        App* app = owner_ ? owner_ : App::GetInstance();
        // The code is passed as a single-bit mask, so code 2 becomes 4; a result of 0 from the app
        // drops the event.
        return app ? app->SetOrientation(1 << code) != 0 : true;
    }
    return true;
}

} // namespace kzf
