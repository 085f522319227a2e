#pragma once
// Weak lists of script objects to notify: the listeners of broadcasters, the objects advanced
// every frame, the text fields told about keys. A slot never keeps its listener alive and is
// emptied once the listener dies; slots are never taken out, so a dead one is reused by the
// next add and the list only grows.
//
// The LocalConnection queue beside it holds the method calls sent to named connections until
// the root movie's next advance delivers them.
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/base/SwfRefCounted.h"
#include "swfplayer/base/SwfString.h"
#include "swfplayer/script/ASValue.h"

#include <cstdint>

namespace swfplayer {

class ASEnvironment;
class ASObject;
class SwfPlayer;

class ListenerList {
public:
    // Once per object: a null object and one already listed are ignored; a new one takes the
    // last empty slot, else a new slot.
    void add(ASObject* object);
    // Empties every slot of the object.
    void remove(ASObject* object);
    // The n-th live listener in slot order, n read from the name as C's atoi reads it (a name
    // that does not start with a digit is 0); null past the live listeners.
    ASObject* getByIndex(const char* name);
    int32_t liveCount() const;
    // The names scripts see the listeners under: the numbers 0 to liveCount - 1.
    void enumerateIndices(SwfArray<ASValue>* out) const;

    // The notifications work on a copy of the list taken as they start: listeners added by a
    // handler wait for the next one, and a listener removed by a handler is still told when it
    // was alive at the start.
    // The event goes to each listener's handler of its name, with the arguments (argument 0
    // first) when given.
    void notifyEvent(int32_t eventId, const SwfArray<ASValue>* args = nullptr);
    // Calls the listeners' member of that name, where they have one, with the arguments the
    // caller left on the environment's stack (the first at firstArgIndex).
    void broadcast(const SwfString& methodName, ASEnvironment* environment, int32_t argCount, int32_t firstArgIndex);
    void advanceAll(float seconds);
    // Marks the live listeners for the collector.
    void markAll();
    static void markEach(const SwfArray<SwfPtr<ASObject>>& objects);

    int32_t slotCount() const { return slots_.size(); }

private:
    template <typename Call>
    void forEachLive(const Call& call);

    SwfArray<SwfWeakPtr<ASObject>> slots_;
};

// The connections of one root movie and the messages sent to them.
class LocalConnectionQueue {
public:
    // A connected object, held until the queue goes, under its connection name.
    void addReceiver(ASObject* object, const SwfString& connectionName);
    int32_t receiverCount() const { return receivers_.size(); }
    const SwfArray<SwfPtr<ASObject>>& receivers() const { return receivers_; }

    // Queues a copy of the call.
    void queueLocalConnectionMessage(const SwfString& connectionName, const SwfString& methodName,
                                     const SwfArray<ASValue>& arguments);
    int32_t queuedCount() const { return queue_.size(); }
    // Calls every queued message's method on every receiver of its connection name (compared
    // exactly), in queue and then receiver order, and empties the queue. The arguments go on
    // the stack in their stored order, so the method receives them last first. With no player
    // the messages are dropped.
    void dispatchLocalConnectionMessages(SwfPlayer* player);

private:
    struct Message {
        SwfString connectionName;
        SwfString methodName;
        SwfArray<ASValue> arguments;
    };

    SwfArray<SwfPtr<ASObject>> receivers_;
    SwfArray<SwfString> receiverNames_;
    SwfArray<Message> queue_;
};

} // namespace swfplayer
