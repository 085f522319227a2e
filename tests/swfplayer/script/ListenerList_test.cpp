// Weak listener lists (slots reused after death, index lookups as atoi reads names, snapshot
// notification) and the LocalConnection queue, with native methods that record their calls.
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/EventRecord.h"
#include "swfplayer/script/ListenerList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// What the recording natives and objects saw, in order.
std::vector<std::string> g_calls;
ListenerList* g_list = nullptr;

std::string name(ASObject* object) {
    ASValue tag;
    SwfString scratch;
    return object && object->getMember("tag", &tag) ? tag.toString(scratch).c_str() : "?";
}

// The method every listener shares: notes who was called with which arguments.
void note(const NativeCallInfo& fn) {
    std::string line = name(fn.thisObject) + "(";
    for (int32_t i = 0; i < fn.argCount; ++i) {
        SwfString scratch;
        line += std::string(i ? "," : "") + fn.arg(i).toString(scratch).c_str();
    }
    g_calls.push_back(line + ")");
}

// Notes the call, then takes its listener out of the list.
void noteAndLeave(const NativeCallInfo& fn) {
    note(fn);
    g_list->remove(fn.thisObject);
}

class Recorded : public ASObject {
public:
    Recorded(SwfPlayer* player, const char* tag) : ASObject(player) { setMember("tag", ASValue(tag)); }
    bool callEventHandler(const EventRecord& event) override {
        g_calls.push_back(name(this) + " event " + std::to_string(event.id));
        return true;
    }
    void advance(float seconds) override { g_calls.push_back(name(this) + " advance " + std::to_string(seconds)); }
};

std::string calls() {
    std::string all;
    for (const std::string& c : g_calls) all += (all.empty() ? "" : " ") + c;
    g_calls.clear();
    return all;
}

ASValue method(NativeEntry entry) {
    ASValue v;
    v.setNativeFunction(entry);
    return v;
}

class ListenerListTest : public testing::Test {
protected:
    SwfPtr<Recorded> make(const char* tag) { return SwfPtr<Recorded>(new Recorded(player.get(), tag)); }
    // Outside the player's heap, so that letting go of it ends it.
    SwfPtr<Recorded> makeMortal(const char* tag) { return SwfPtr<Recorded>(new Recorded(nullptr, tag)); }
    void TearDown() override {
        g_calls.clear();
        g_list = nullptr;
    }
    SwfPtr<SwfPlayer> player{new SwfPlayer()};
};

TEST_F(ListenerListTest, SlotsAreWeakOnceEachAndReusedAfterDeath) {
    ListenerList list;
    SwfPtr<Recorded> a = make("A");
    SwfPtr<Recorded> b = make("B");
    list.add(a.get());
    list.add(a.get());
    list.add(nullptr);
    EXPECT_EQ(list.slotCount(), 1);
    EXPECT_EQ(list.liveCount(), 1);

    // [dead, A, B]: the dead one keeps its slot until an add takes it.
    SwfPtr<Recorded> dead = makeMortal("dead");
    ListenerList ordered;
    ordered.add(dead.get());
    ordered.add(a.get());
    ordered.add(b.get());
    dead.reset();
    EXPECT_EQ(ordered.liveCount(), 2);
    EXPECT_EQ(ordered.slotCount(), 3);
    struct Lookup {
        const char* name;
        ASObject* expected;
    };
    for (const Lookup& l : {Lookup{"1", b.get()}, Lookup{"0", a.get()}, Lookup{"x", a.get()}, Lookup{"1abc", b.get()},
                            Lookup{"2", nullptr}, Lookup{"-1", nullptr}, Lookup{"3", nullptr}})
        EXPECT_EQ(ordered.getByIndex(l.name), l.expected) << l.name;
    SwfArray<ASValue> indices;
    ordered.enumerateIndices(&indices);
    ASSERT_EQ(indices.size(), 2);
    EXPECT_EQ(indices[1].toNumber(), 1.0);

    SwfPtr<Recorded> c = make("C");
    ordered.add(c.get());
    EXPECT_EQ(ordered.slotCount(), 3);
    EXPECT_EQ(ordered.getByIndex("0"), c.get());
    EXPECT_EQ(ordered.liveCount(), 3);

    ordered.remove(a.get());
    EXPECT_EQ(ordered.liveCount(), 2);
    EXPECT_EQ(ordered.getByIndex("1"), b.get());
}

TEST_F(ListenerListTest, NotificationsWorkOnTheListAsItWasWhenTheyStarted) {
    ListenerList list;
    g_list = &list;
    SwfPtr<Recorded> a = make("A");
    SwfPtr<Recorded> leaver = make("leaver");
    SwfPtr<Recorded> b = make("B");
    SwfPtr<Recorded> dead = makeMortal("dead");
    SwfPtr<Recorded> none = make("none");   // has no such member
    a->setMember("onPing", method(note));
    leaver->setMember("onPing", method(noteAndLeave));
    b->setMember("onPing", method(note));
    dead->setMember("onPing", method(note));
    for (Recorded* r : {a.get(), leaver.get(), dead.get(), none.get(), b.get()}) list.add(r);
    dead.reset();

    ASEnvironment environment(player.get());
    environment.push(ASValue(2.0));
    environment.push(ASValue(1.0));
    list.broadcast("onPing", &environment, 2, environment.stackSize() - 1);
    EXPECT_EQ(calls(), "A(1,2) leaver(1,2) B(1,2)");
    list.broadcast("onPing", &environment, 0, environment.stackSize() - 1);
    EXPECT_EQ(calls(), "A() B()");

    // A listener added by a handler is first told at the next notification.
    SwfPtr<Recorded> late = make("late");
    late->setMember("onPing", method(note));
    static Recorded* s_late = nullptr;
    s_late = late.get();
    a->setMember("onPing", method([](const NativeCallInfo& fn) {
                     note(fn);
                     g_list->add(s_late);
                 }));
    list.broadcast("onPing", &environment, 0, environment.stackSize() - 1);
    EXPECT_EQ(calls(), "A() B()");
    list.broadcast("onPing", &environment, 0, environment.stackSize() - 1);
    EXPECT_EQ(calls(), "A() late() B()");

    list.notifyEvent(EVENT_KEY_DOWN);
    EXPECT_EQ(calls(), "A event 16 late event 16 none event 16 B event 16");
    list.advanceAll(0.5f);
    EXPECT_EQ(calls(), "A advance 0.500000 late advance 0.500000 none advance 0.500000 B advance 0.500000");

    // Marking reaches the live listeners and the objects of a plain array.
    player->startCollection();
    list.markAll();
    for (Recorded* r : {a.get(), late.get(), none.get(), b.get()})
        EXPECT_EQ(r->getGeneration(), player->getGeneration()) << name(r);
    SwfPtr<Recorded> held = make("held");
    player->startCollection();
    SwfArray<SwfPtr<ASObject>> objects;
    objects.pushBack(SwfPtr<ASObject>(held.get()));
    ListenerList::markEach(objects);
    EXPECT_EQ(held->getGeneration(), player->getGeneration());
    EXPECT_LT(a->getGeneration(), player->getGeneration());
}

TEST_F(ListenerListTest, LocalConnectionMessagesReachEveryReceiverOfTheirNameOnce) {
    LocalConnectionQueue queue;
    SwfPtr<Recorded> first = make("first");
    SwfPtr<Recorded> upper = make("upper");
    SwfPtr<Recorded> second = make("second");
    SwfPtr<Recorded> silent = make("silent");   // connected, without the method
    for (Recorded* r : {first.get(), upper.get(), second.get()}) r->setMember("show", method(note));
    queue.addReceiver(first.get(), "box");
    queue.addReceiver(upper.get(), "Box");
    queue.addReceiver(silent.get(), "box");
    queue.addReceiver(second.get(), "box");

    SwfArray<ASValue> args;
    for (double v : {1.0, 2.0, 3.0}) args.pushBack(ASValue(v));
    queue.queueLocalConnectionMessage("box", "show", args);
    queue.queueLocalConnectionMessage("nobody", "show", args);
    args.clear();
    queue.queueLocalConnectionMessage("Box", "show", args);
    EXPECT_EQ(queue.queuedCount(), 3);
    queue.dispatchLocalConnectionMessages(player.get());
    // Arguments arrive last first; names compare with case; the message without receivers goes.
    EXPECT_EQ(calls(), "first(3,2,1) second(3,2,1) upper()");
    EXPECT_EQ(queue.queuedCount(), 0);
    queue.dispatchLocalConnectionMessages(player.get());
    EXPECT_EQ(calls(), "");

    // The queue holds copies; without a player the messages are dropped undelivered.
    SwfArray<ASValue> one;
    one.pushBack(ASValue("kept"));
    queue.queueLocalConnectionMessage("box", "show", one);
    one[0] = ASValue("changed");
    queue.dispatchLocalConnectionMessages(player.get());
    EXPECT_EQ(calls(), "first(kept) second(kept)");
    queue.queueLocalConnectionMessage("box", "show", one);
    queue.dispatchLocalConnectionMessages(nullptr);
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(queue.queuedCount(), 0);
    // Receivers are held by the queue.
    SwfWeakPtr<Recorded> watched(first.get());
    first.reset();
    EXPECT_TRUE(watched.get());
}

} // namespace
