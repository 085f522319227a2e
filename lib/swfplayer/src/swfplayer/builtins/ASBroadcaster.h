#pragma once
// Broadcasters and the Key object. AsBroadcaster.initialize gives any script object a list of
// listeners and the members that add to it, take from it and send a message to every listener
// that answers to it; the Key object keeps its own list beside the key-code constants and the
// key-state queries. Both lists hold their listeners weakly, so a listener that dies drops out.
// No key event reaches the Key object on this device: its state stays at "nothing pressed".
#include "swfplayer/base/SwfArray.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/ASValue.h"
#include "swfplayer/script/ListenerList.h"

#include <cstdint>

namespace swfplayer {

// A broadcaster's `_listeners`: scripts see the live listeners as its members "0", "1", ...
// and their count as "length"; members they store on it are kept but never read back.
class ASListenerList : public ASObject {
public:
    explicit ASListenerList(SwfPlayer* player);
    ~ASListenerList() override;

    bool isA(int32_t classId) const override { return classId == CLASS_LISTENER_LIST || ASObject::isA(classId); }
    // Always found: "length" (any letter case) is the live count, any other name the live
    // listener at the position C's atoi reads from it, or null.
    bool getMember(const SwfString& name, ASValue* result) override;
    // The positions 0 to the live count - 1.
    void enumerate(SwfArray<ASValue>* names) override;

    ListenerList& listeners() { return listeners_; }
    // Calls the member arguments[0] names on every live listener with the other arguments. A
    // broadcast asked for by a listener while one runs waits until that one has ended, so that
    // messages arrive whole and in the order they were sent.
    void broadcastMessage(ASEnvironment* environment, SwfArray<ASValue>&& arguments);
    bool isBroadcasting() const { return broadcasting_; }

private:
    void deliver(ASEnvironment* environment, const SwfArray<ASValue>& arguments);

    ListenerList listeners_;
    bool broadcasting_ = false;
    // The broadcasts asked for during the running one, first asked first; each holds the
    // message name and its arguments.
    SwfArray<SwfArray<ASValue>> pending_;
};

// The Key object: every key up, no last key, listeners that are never called.
class ASKey : public ASObject {
public:
    // The highest key code isDown can test.
    static constexpr int32_t kMaxKeyCode = 222;

    explicit ASKey(SwfPlayer* player);

    bool isA(int32_t classId) const override { return classId == CLASS_KEY || ASObject::isA(classId); }

    bool isDown(int32_t code) const;
    int32_t lastKeyCode() const { return lastKeyCode_; }
    ListenerList& listeners() { return listeners_; }

private:
    uint8_t keyBits_[28] = {};
    int32_t lastKeyCode_ = 0;
    ListenerList listeners_;
};

// The global AsBroadcaster (with its hidden initialize) and Key objects of a player's globals.
ASValue createAsBroadcaster(SwfPlayer* player);
ASValue createKeyObject(SwfPlayer* player);

// AsBroadcaster.initialize(target): a fresh, empty `_listeners` and the three broadcaster
// members stored on the target; anything but one non-null object is ignored.
void as_broadcaster_initialize(const NativeCallInfo& fn);
// The members initialize gives: they work on this's `_listeners` and ignore wrong calls.
void as_broadcaster_add_listener(const NativeCallInfo& fn);
void as_broadcaster_remove_listener(const NativeCallInfo& fn);
void as_broadcaster_broadcast_message(const NativeCallInfo& fn);

// The Key object's methods; called on anything else they do nothing.
void key_add_listener(const NativeCallInfo& fn);
void key_remove_listener(const NativeCallInfo& fn);
void key_get_ascii(const NativeCallInfo& fn);
void key_get_code(const NativeCallInfo& fn);
void key_is_down(const NativeCallInfo& fn);
void key_is_toggled(const NativeCallInfo& fn);

} // namespace swfplayer
