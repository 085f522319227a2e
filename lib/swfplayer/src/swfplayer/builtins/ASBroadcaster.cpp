/*
 * Implements script message broadcasting and a Key object that answers queries from its own stored
 * state. initialize stores a fresh list on a target object together with three native functions,
 * which look the list up again through the target's `_listeners` member whenever they are called.
 * A sent message is copied off the script stack, then either delivered at once or queued behind
 * the broadcast already running on the same list. Key's functions check that `this` is a Key, and
 * its listeners live in the object itself rather than in a script member.
 */
#include "swfplayer/builtins/ASBroadcaster.h"

#include "swfplayer/base/SwfLog.h"

#include <optional>
#include <utility>

namespace swfplayer {

namespace {

// Shared by the store in initialize and the lookup in listenersOf, so the two cannot drift apart.
const SwfString& listenersName() {
    static const SwfString name("_listeners");
    return name;
}

// This's `_listeners` when it is a listener list, else null.
ASListenerList* listenersOf(const NativeCallInfo& fn) {
    if (!fn.thisObject) return nullptr;
    ASValue value;
    if (!fn.thisObject->getMember(listenersName(), &value)) return nullptr;
    ASObject* object = value.getObject();
    // Scripts can overwrite `_listeners` with any value, so the class is checked before the cast;
    // a number or a plain object gives null and the caller does nothing.
    return object && object->isA(CLASS_LISTENER_LIST) ? static_cast<ASListenerList*>(object) : nullptr;
}

ASKey* thisKey(const NativeCallInfo& fn) {
    ASObject* object = fn.thisObject;
    return object && object->isA(CLASS_KEY) ? static_cast<ASKey*>(object) : nullptr;
}

} // namespace

// --- the listener list -----------------------------------------------------------------------------

ASListenerList::ASListenerList(SwfPlayer* player) : ASObject(player) {}

ASListenerList::~ASListenerList() = default;

bool ASListenerList::getMember(const SwfString& name, ASValue* result) {
    // A null result asks only whether the member exists, and here any name does.
    if (!result) return true;
    if (name.equalsNoCase("length")) {
        result->setNumber(listeners_.liveCount());
        return true;
    }
    // "2" asks for the third live listener; text without leading digits, such as "foo", reads as 0
    // and asks for the first.
    result->setObject(listeners_.getByIndex(name.c_str()));
    return true;
}

void ASListenerList::enumerate(SwfArray<ASValue>* names) {
    listeners_.enumerateIndices(names);
}

// broadcasting_ stays set until the queue is empty, so a nested call only queues its message and
// deliveries on one list never nest. A queued message is later sent with the outer call's
// environment, not the one passed along with it.
void ASListenerList::broadcastMessage(ASEnvironment* environment, SwfArray<ASValue>&& arguments) {
    // Element 0 is the message name, so an empty array names nothing to call.
    if (arguments.empty()) return;
    if (broadcasting_) {
        pending_.pushBack(std::move(arguments));
        return;
    }
    // A handler may drop the broadcaster's hold on this list (initialize again, delete).
    SwfPtr<ASListenerList> hold(this);
    broadcasting_ = true;
    deliver(environment, arguments);
    // Handlers may queue more while the queue is worked off: take the head out each time.
    for (int32_t head = 0; head < pending_.size(); ++head) {
        // Moved out before delivery, because a handler may append to pending_ and move its
        // elements while the arguments are in use.
        SwfArray<ASValue> next(std::move(pending_[head]));
        deliver(environment, next);
    }
    // Delivered entries keep their slots until the loop ends, so head stays a valid position while
    // others are appended.
    pending_.clear();
    broadcasting_ = false;
}

void ASListenerList::deliver(ASEnvironment* environment, const SwfArray<ASValue>& arguments) {
    // Arguments go on the stack last first, so that the first lies on top, where a call takes
    // its argument 0.
    const int32_t base = environment->stackSize();
    // For {"onChange", 7, 8} count is 2: 8 is pushed, then 7, and the index passed on, stackSize()
    // - 1, is where 7 lies.
    const int32_t count = arguments.size() - 1;
    for (int32_t i = count; i >= 1; --i) environment->push(arguments[i]);
    listeners_.broadcast(arguments[0].textOrEmpty(), environment, count, environment->stackSize() - 1);
    // Brings the stack back to the height it had on entry, so one delivery leaves nothing behind
    // for the next.
    environment->dropTo(base);
}

// --- AsBroadcaster ---------------------------------------------------------------------------------

ASValue createAsBroadcaster(SwfPlayer* player) {
    SwfPtr<ASObject> broadcaster(new ASObject(player));
    broadcaster->setHiddenMember("initialize", ASValue::nativeFunction(as_broadcaster_initialize));
    return ASValue(broadcaster.get());
}

// Running this again on the same target swaps in an empty list, so earlier listeners are no longer
// reached through it; a broadcast still running on the old list finishes there.
void as_broadcaster_initialize(const NativeCallInfo& fn) {
    if (fn.argCount != 1) return;
    ASObject* target = fn.arg(0).getObject();
    if (!target) return;
    SwfPtr<ASObject> hold(target);
    // Without a calling environment the list takes the target's own player.
    SwfPlayer* player = fn.environment ? fn.environment->getPlayer() : target->getPlayer();
    SwfPtr<ASListenerList> list(new ASListenerList(player));
    target->setMember(listenersName(), ASValue(list.get()));
    target->setMember(SwfString("addListener"), ASValue::nativeFunction(as_broadcaster_add_listener));
    target->setMember(SwfString("removeListener"), ASValue::nativeFunction(as_broadcaster_remove_listener));
    target->setMember(SwfString("broadcastMessage"), ASValue::nativeFunction(as_broadcaster_broadcast_message));
}

void as_broadcaster_add_listener(const NativeCallInfo& fn) {
    ASListenerList* list = listenersOf(fn);
    if (list && fn.argCount >= 1) list->listeners().add(fn.arg(0).getObject());
}

void as_broadcaster_remove_listener(const NativeCallInfo& fn) {
    ASListenerList* list = listenersOf(fn);
    if (!list || fn.argCount < 1) return;
    if (ASObject* listener = fn.arg(0).getObject()) list->listeners().remove(listener);
}

void as_broadcaster_broadcast_message(const NativeCallInfo& fn) {
    ASListenerList* list = listenersOf(fn);
    if (!list || fn.argCount < 1) return;
    // Copies: the arguments live on the stack the listeners' calls push onto.
    SwfArray<ASValue> arguments;
    // If no room can be reserved, nothing is sent, rather than a message with arguments missing.
    if (!arguments.reserve(fn.argCount)) return;
    for (int32_t i = 0; i < fn.argCount; ++i) arguments.pushBack(fn.arg(i));
    // Filled only when the caller has no environment, and declared out here so that it outlives
    // the broadcast using it.
    std::optional<ASEnvironment> own;
    ASEnvironment* environment = fn.environment;
    if (!environment) environment = &own.emplace(list->getPlayer());
    list->broadcastMessage(environment, std::move(arguments));
}

// --- Key -------------------------------------------------------------------------------------------

ASKey::ASKey(SwfPlayer* player) : ASObject(player) {}

bool ASKey::isDown(int32_t code) const {
    // Codes outside the table answer false before any indexing; 222 / 8 is 27, the last of the 28
    // bytes.
    if (code < 0 || code > kMaxKeyCode) return false;
    // Eight codes share a byte, lowest bit first: code 37 is bit 5 of byte 4.
    return (keyBits_[code / 8] >> (code % 8)) & 1;
}

ASValue createKeyObject(SwfPlayer* player) {
    SwfPtr<ASKey> key(new ASKey(player));
    key->reserveMembers(48);
    static const struct {
        const char* name;
        int32_t code;
    } kCodes[] = {
        {"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46}, {"DOWN", 40}, {"END", 35},
        {"ENTER", 13},    {"ESCAPE", 27},   {"HOME", 36},    {"INSERT", 45},    {"LEFT", 37}, {"PGDN", 33},
        {"PGUP", 34},     {"RIGHT", 39},    {"SHIFT", 16},   {"SPACE", 32},     {"TAB", 9},   {"UP", 38},
    };
    for (const auto& c : kCodes) key->setMember(SwfString(c.name), ASValue(double(c.code)));
    static const struct {
        const char* name;
        NativeEntry entry;
    } kMethods[] = {
        {"addListener", key_add_listener}, {"getAscii", key_get_ascii},     {"getCode", key_get_code},
        {"isDown", key_is_down},           {"isToggled", key_is_toggled},   {"removeListener", key_remove_listener},
    };
    for (const auto& m : kMethods) key->setHiddenMember(m.name, ASValue::nativeFunction(m.entry));
    return ASValue(key.get());
}

// A missing or null listener is logged and skipped, while a `this` that is not a Key is ignored
// silently.
void key_add_listener(const NativeCallInfo& fn) {
    ASKey* key = thisKey(fn);
    if (!key) return;
    if (fn.argCount < 1) {
        swf_log("key_add_listener needs one argument (the listener object)\n");
        return;
    }
    if (ASObject* listener = fn.arg(0).getObject()) key->listeners().add(listener);
    else swf_log("key_add_listener passed a NULL object; ignored\n");
}

void key_remove_listener(const NativeCallInfo& fn) {
    ASKey* key = thisKey(fn);
    if (!key) return;
    if (fn.argCount < 1) {
        swf_log("key_remove_listener needs one argument (the listener object)\n");
        return;
    }
    if (ASObject* listener = fn.arg(0).getObject()) key->listeners().remove(listener);
}

void key_get_ascii(const NativeCallInfo& fn) {
    ASKey* key = thisKey(fn);
    // With no key recorded the result stays as the caller left it; it is not set to an empty
    // string. A code of 65 would give "A".
    if (!key || !fn.result || key->lastKeyCode() < 1) return;
    const char text[2] = {char(key->lastKeyCode() & 0xFF), 0};
    fn.result->setString(text, 1);
}

void key_get_code(const NativeCallInfo& fn) {
    ASKey* key = thisKey(fn);
    if (key && fn.result) fn.result->setNumber(key->lastKeyCode());
}

void key_is_down(const NativeCallInfo& fn) {
    ASKey* key = thisKey(fn);
    if (!key) return;
    if (fn.argCount < 1) {
        swf_log("key_is_down needs one argument (the key code)\n");
        return;
    }
    if (fn.result) fn.result->setBool(key->isDown(fn.arg(0).toInt32()));
}

// No toggle state is kept, so the answer is false whatever code is passed; the argument is not
// read.
void key_is_toggled(const NativeCallInfo& fn) {
    if (thisKey(fn) && fn.result) fn.result->setBool(false);
}

} // namespace swfplayer
