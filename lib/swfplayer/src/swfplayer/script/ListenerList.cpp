/*
 * Tells groups of script objects about events, method calls and time steps, and carries calls
 * between named connections. The notifying methods share forEachLive, which walks a copy of the
 * slots and holds each listener while its code runs, so handlers may change the list. The
 * connection queue owns its receivers instead; sending only stores a call, and a later dispatch
 * takes the stored calls out and makes them.
 */
#include "swfplayer/script/ListenerList.h"

#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/EventRecord.h"

#include <cstdlib>

namespace swfplayer {

// Scans for the object through all slots before using an empty one, since it may sit behind a gap.
// With slots A, empty, B, adding B changes nothing, and adding C fills slot 1.
void ListenerList::add(ASObject* object) {
    if (!object) return;
    int32_t empty = -1;
    for (int32_t i = 0; i < slots_.size(); ++i) {
        ASObject* present = slots_[i].get();
        if (present == object) return;
        if (!present) empty = i;
    }
    if (empty >= 0) slots_[empty] = object;
    else slots_.pushBack(SwfWeakPtr<ASObject>(object));
}

void ListenerList::remove(ASObject* object) {
    for (SwfWeakPtr<ASObject>& slot : slots_)
        if (slot.get() == object) slot.reset();
}

// Counts live listeners and not slots: with slots A, dead, B the name "1" gives B, and "2" gives
// null.
ASObject* ListenerList::getByIndex(const char* name) {
    const int32_t n = name ? std::atoi(name) : 0;
    if (n < 0 || n >= slots_.size()) return nullptr;
    int32_t live = 0;
    for (SwfWeakPtr<ASObject>& slot : slots_) {
        ASObject* object = slot.get();
        if (!object) continue;
        if (live++ == n) return object;
    }
    return nullptr;
}

int32_t ListenerList::liveCount() const {
    int32_t count = 0;
    for (int32_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].get()) ++count;
    return count;
}

// Appends to the array without clearing it, so entries the caller already collected stay in front.
void ListenerList::enumerateIndices(SwfArray<ASValue>* out) const {
    if (!out) return;
    const int32_t count = liveCount();
    for (int32_t i = 0; i < count; ++i) out->pushBack(ASValue(double(i)));
}

template <typename Call>
void ListenerList::forEachLive(const Call& call) {
    // Handlers may add and remove listeners: walk a copy, whose weak slots still see a
    // listener die while the walk goes on.
    SwfArray<SwfWeakPtr<ASObject>> snapshot(slots_);
    for (SwfWeakPtr<ASObject>& slot : snapshot) {
        ASObject* object = slot.get();
        if (!object) continue;
        // The slots are weak, so a handler could drop the last reference to its own listener; this
        // one keeps the object alive until the call returns.
        SwfPtr<ASObject> hold(object);
        call(object);
    }
}

// All listeners get the same argument array by pointer, so it must outlive the whole walk.
void ListenerList::notifyEvent(int32_t eventId, const SwfArray<ASValue>* args) {
    forEachLive([eventId, args](ASObject* object) {
        EventRecord event;
        event.id = uint8_t(eventId);
        event.args = args;
        object->callEventHandler(event);
    });
}

// Nothing is popped here between listeners, so each call is given the same argument positions;
// clearing the stack is left to the caller.
void ListenerList::broadcast(const SwfString& methodName, ASEnvironment* environment, int32_t argCount,
                             int32_t firstArgIndex) {
    forEachLive([&](ASObject* object) {
        ASValue method;
        if (!object->getMember(methodName, &method)) return;
        ASValue thisValue;
        thisValue.setObject(object);
        ASValue result;
        call_function_value(&result, method, environment, thisValue, argCount, firstArgIndex, "???");
    });
}

void ListenerList::advanceAll(float seconds) {
    forEachLive([seconds](ASObject* object) { object->advance(seconds); });
}

void ListenerList::markAll() {
    for (SwfWeakPtr<ASObject>& slot : slots_)
        if (ASObject* object = slot.get()) object->mark();
}

void ListenerList::markEach(const SwfArray<SwfPtr<ASObject>>& objects) {
    for (int32_t i = 0; i < objects.size(); ++i)
        if (ASObject* object = objects[i].get()) object->mark();
}

// --- LocalConnection ---------------------------------------------------------------------------

void LocalConnectionQueue::addReceiver(ASObject* object, const SwfString& connectionName) {
    if (!object) return;
    // The two arrays are matched by index. If the name can't be stored, the object is taken out
    // again so that they stay equally long.
    if (!receivers_.pushBack(SwfPtr<ASObject>(object))) return;
    if (!receiverNames_.pushBack(connectionName)) receivers_.popBack();
}

void LocalConnectionQueue::queueLocalConnectionMessage(const SwfString& connectionName, const SwfString& methodName,
                                                       const SwfArray<ASValue>& arguments) {
    Message message;
    message.connectionName = connectionName;
    message.methodName = methodName;
    message.arguments = arguments;
    queue_.pushBack(static_cast<Message&&>(message));
}

void LocalConnectionQueue::dispatchLocalConnectionMessages(SwfPlayer* player) {
    // Methods may send again: what they queue waits for the next dispatch.
    SwfArray<Message> messages(static_cast<SwfArray<Message>&&>(queue_));
    // Tested after the queue has been moved out, so the queue is emptied even without a player.
    if (!player) return;
    SwfPtr<SwfPlayer> holdPlayer(player);
    // Receivers connected by a method join from the next message on.
    for (const Message& message : messages) {
        for (int32_t r = 0; r < receivers_.size(); ++r) {
            if (!receiverNames_[r].equals(message.connectionName)) continue;
            // A counted copy, because the method may add a receiver and make the array move its
            // storage during the call.
            SwfPtr<ASObject> receiver(receivers_[r]);
            ASValue method;
            if (!receiver || !receiver->getMember(message.methodName, &method) || !method.isFunction()) continue;
            // Made anew for each receiver, so one call's leftovers never reach the next.
            ASEnvironment environment(player);
            for (const ASValue& argument : message.arguments) environment.push(argument);
            ASValue thisValue;
            thisValue.setObject(receiver.get());
            ASValue result;
            // The first argument is the top of the stack: after pushing a, b, c the index is 3 - 1
            // = 2, which is c.
            call_function_value(&result, method, &environment, thisValue, message.arguments.size(),
                                environment.stackSize() - 1, "localConnection");
        }
    }
}

} // namespace swfplayer
