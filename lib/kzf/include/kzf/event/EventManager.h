#pragma once
#include "kzf/event/Event.h"
#include "kzf/event/EventListener.h"
#include "kzf/thread/SpinLock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kzf {

class App;
class EventSerializer;

// What the registry knows of one event type.
struct EventTypeInfo {
    std::string name;                      // the registered name with "#<id>" appended
    EventSerializer* serializer = nullptr;  // the debugger's converter, when it has one
    uint32_t size = 0;                     // record size in bytes
};

// The framework's event hub: a registry of event types, listener lists per type ordered by
// priority, and a queue of events for the next frame. System events are posted (dispatched
// at once on the calling thread); input events are queued and dispatched by DispatchQueued
// at the start of the frame. Any thread may post, queue, register types or add listeners.
class EventManager {
public:
    // Largest record a queue slot holds.
    static constexpr size_t kSlotSize = 128;

    // The owner receives the orientation changes of the filter; without one the process
    // application does.
    explicit EventManager(App* owner = nullptr);
    virtual ~EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // Registers an application type once per id variable: while the variable is below 1000 a
    // new id is taken, stored into it and returned; later calls return it unchanged. A record
    // larger than a queue slot is refused with a log line (returns -1, variable unchanged).
    int32_t RegisterEventType(int32_t& id, const char* name, uint32_t size);
    bool GetEventType(int32_t id, EventTypeInfo* info);
    // The id registered under a full name (with its "#<id>"), or -1.
    int32_t FindEventType(const char* name);

    // Adds the listener to each type's list (no types: all types); a listener already in a list
    // gets the new priority and a new place behind older listeners of equal priority. Higher
    // priorities come first.
    void AddListener(EventListener* listener, int32_t priority, const int32_t* types, size_t count);
    void AddListener(EventListener* listener, int32_t priority, std::initializer_list<int32_t> types = {}) {
        AddListener(listener, priority, types.begin(), types.size());
    }
    // Removes the listener's first entry from every list. Once it returns the listener is
    // called no more: a call running on another thread is waited for (a call on this thread,
    // as when a listener removes itself, is not). Two listeners running on two threads that
    // remove each other wait for each other.
    void RemoveListener(EventListener* listener);
    size_t ListenerCount();
    // The listeners of one list (kAllEventTypes for the all-types list), in dispatch order.
    std::vector<EventListener*> ListenersOf(int32_t type);

    // Dispatches at once on the calling thread; true when a listener consumed the event.
    bool PostEvent(Event& event);
    // Copies the event (its registered size) into the queue with flag kEventQueued set. An
    // unregistered type is refused with a log line.
    bool QueueEvent(const Event& event);
    // Dispatches queued events until the queue is empty, including those queued meanwhile by
    // listeners. Never holds the lock while a listener runs.
    void DispatchQueued();
    size_t QueuedCount();

    // The manager's own step before the listeners: input events update their device,
    // orientation events change the application's orientation. False stops the event.
    virtual bool Filter(Event& event);

private:
    struct ListenerEntry {
        EventListener* listener;
        int32_t priority;
        int32_t sequence;
    };
    struct alignas(16) Slot {
        unsigned char bytes[kSlotSize];
    };
    // A dispatch in progress: the listener it is calling, so that RemoveListener can wait for
    // that call. Lives on the dispatching thread's stack, linked into the manager's list.
    struct ActiveDispatch;

    void RegisterFixed(int32_t id, const char* name, uint32_t size, EventSerializer* serializer);
    bool Dispatch(Event& event);
    bool IsListedLocked(int32_t type, EventListener* listener) const;

    App* owner_;
    SpinLock lock_;
    std::map<int32_t, EventTypeInfo> types_;
    std::map<std::string, int32_t> typeIds_;
    std::map<int32_t, std::vector<ListenerEntry>> listeners_;
    // The standard deque keeps four 128-byte slots per block and frees emptied blocks.
    std::deque<Slot> queue_;
    std::unique_ptr<EventSerializer> serializer_;
    int32_t nextAppType_ = kFirstAppEventType;
    size_t listenerCount_ = 0;
    ActiveDispatch* dispatches_ = nullptr;  // under lock_
    // Raised (under lock_) by every removal: a dispatch that sees no removal since its
    // snapshot calls its listeners without looking them up again.
    std::atomic<uint64_t> removals_{0};
    int32_t sequence_ = 0;
};

} // namespace kzf
