#include "swfplayer/display/Sprite.h"
#include "swfplayer/host/RootMovie.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/EventRecord.h"
#include "swfplayer/script/StandardMembers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace swfplayer;

namespace {

ASValue number(double n) {
    return ASValue(n);
}

// What the test natives saw.
struct Seen {
    std::vector<std::string> calls;
    std::vector<std::vector<std::string>> args;
    ASValue kept;
} g_seen;

std::string text(const ASValue& v) {
    SwfString scratch;
    return v.toString(scratch).c_str();
}

void recordCall(const NativeCallInfo& fn) {
    g_seen.calls.push_back(fn.name);
    std::vector<std::string> args;
    for (int32_t i = 0; i < fn.argCount; ++i) args.push_back(text(fn.arg(i)));
    g_seen.args.push_back(args);
}
void watcherAnswersOther(const NativeCallInfo& fn) {
    recordCall(fn);
    fn.result->setNumber(999);
}
void getterOfKept(const NativeCallInfo& fn) {
    if (fn.result) *fn.result = g_seen.kept;
}
void setterKeeps(const NativeCallInfo& fn) {
    recordCall(fn);
    g_seen.kept = fn.arg(0);
}

class ASObjectTest : public ::testing::Test {
protected:
    void SetUp() override { g_seen = Seen(); }
    void TearDown() override {
        g_seen = Seen();
        if (StandardMemberTable* t = standardMemberTable(MEMBERS_OBJECT)) t->remove(SwfString("getString"));
    }
};

// Counts the hook's calls.
class HookedObject : public ASObject {
public:
    using ASObject::ASObject;
    void onMemberSet(const SwfString& name, const ASValue&) override { hooked.push_back(name.c_str()); }
    std::vector<std::string> hooked;
};

TEST_F(ASObjectTest, Members) {
    SwfPtr<HookedObject> o(new HookedObject(nullptr));
    ASValue v;

    // A name read back in other case finds the member, which keeps its first spelling.
    o->setMember("_Score", number(1));
    o->setMember("_SCORE", number(2));
    ASSERT_TRUE(o->getMember("_score", &v));
    EXPECT_EQ(v.toNumber(), 2);
    EXPECT_EQ(o->memberCount(), 1);
    SwfArray<ASValue> names;
    o->enumerate(&names);
    ASSERT_EQ(names.size(), 1);
    EXPECT_STREQ(names[0].toCString(), "_Score");

    // A property member set through setMember runs its setter and stays a property; the
    // getter runs on the object the lookup started from.
    ASValue getter, setter;
    getter.setNativeFunction(getterOfKept);
    setter.setNativeFunction(setterKeeps);
    ASValue accessor;
    accessor.setProperty(new ASProperty(getter, setter), nullptr);
    o->setMember("width", accessor);
    o->setMember("width", number(7));
    EXPECT_EQ(g_seen.calls, std::vector<std::string>{"set"});
    EXPECT_TRUE(o->findOwnMember("width")->isProperty());
    ASSERT_TRUE(o->getMember("WIDTH", &v));
    EXPECT_TRUE(v.isProperty());
    EXPECT_EQ(v.getPropertyTarget(), o.get());
    EXPECT_EQ(v.toNumber(), 7);

    // A watcher sees the name as set, old, new and user data; its answer does not change the
    // value.
    g_seen.calls.clear();
    g_seen.args.clear();
    ASValue watcher;
    watcher.setNativeFunction(watcherAnswersOther);
    EXPECT_FALSE(o->watch("level", nullptr, ASValue()));
    ASSERT_TRUE(o->watch("level", watcher.toFunction(), ASValue("data")));
    o->setMember("Level", number(3));
    o->setMember("level", number(4));
    ASSERT_TRUE(o->getMember("level", &v));
    EXPECT_EQ(v.toNumber(), 4);
    ASSERT_EQ(g_seen.args.size(), 2u);
    EXPECT_EQ(g_seen.calls[0], "Level");
    EXPECT_EQ(g_seen.args[0], (std::vector<std::string>{"Level", "undefined", "3", "data"}));
    EXPECT_EQ(g_seen.args[1], (std::vector<std::string>{"level", "3", "4", "data"}));

    // READ_ONLY keeps the value but still runs the watcher and the hook.
    ASValue fixed = number(10);
    fixed.setFlags(ASValue::READ_ONLY);
    o->setMember("level", fixed);
    o->hooked.clear();
    o->setMember("level", number(11));
    ASSERT_TRUE(o->getMember("level", &v));
    EXPECT_EQ(v.toNumber(), 10);
    EXPECT_EQ(g_seen.args.back()[2], "11");
    EXPECT_EQ(o->hooked, std::vector<std::string>{"level"});
    EXPECT_TRUE(o->unwatch("LEVEL"));
    EXPECT_FALSE(o->unwatch("level"));

    // Hidden members are not enumerated; a DONT_ENUM value copied onto another object's member
    // hides that member too.
    o->setHiddenMember("secret", number(1));
    SwfPtr<ASObject> other(new ASObject(nullptr));
    ASValue secret;
    o->getMember("secret", &secret);
    other->setMember("copied", secret);
    other->setMember("plain", number(2));
    names.clear();
    other->enumerate(&names);
    ASSERT_EQ(names.size(), 1);
    EXPECT_STREQ(names[0].toCString(), "plain");

    // Table 0 (natives and object methods) is read before the object's own members.
    o->setMember("getString", ASValue("own"));
    ASSERT_TRUE(o->getMember("getString", &v));
    EXPECT_STREQ(v.toCString(), "own");
    ASValue native;
    native.setNativeFunction(recordCall);
    standardMemberTable(MEMBERS_OBJECT)->add(SwfString("getString"), native);
    ASSERT_TRUE(o->getMember("GETSTRING", &v));
    EXPECT_TRUE(v.isFunction());
}

// A layout stamp stands while the places of the members and the watches stay as they were: a
// write to an existing member keeps it, every change of layout ends it, and no stamp is taken
// twice, also by an object made after another one ended.
TEST_F(ASObjectTest, LayoutStampsEndWithEveryChangeOfLayout) {
    ASValue watcher;
    watcher.setNativeFunction(recordCall);
    struct Change {
        const char* what;
        void (*apply)(ASObject* o, ASFunction* watcher);
        bool ends;
    };
    const Change changes[] = {
        {"a write to the member in other case", [](ASObject* o, ASFunction*) { o->setMember("A", number(2)); }, false},
        {"a read", [](ASObject* o, ASFunction*) { o->getMember("a", nullptr); }, false},
        {"a new member", [](ASObject* o, ASFunction*) { o->setMember("b", number(1)); }, true},
        {"room reserved", [](ASObject* o, ASFunction*) { o->reserveMembers(64); }, true},
        {"a watch", [](ASObject* o, ASFunction* w) { o->watch("a", w, ASValue()); }, true},
        {"an unwatch", [](ASObject* o, ASFunction*) { o->unwatch("a"); }, true},
        {"the table handed out", [](ASObject* o, ASFunction*) { o->members(); }, true},
    };
    std::vector<uint64_t> taken;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        SwfPtr<ASObject> o(new ASObject(nullptr));
        EXPECT_EQ(o->layoutStamp(), 0u);
        o->setMember("a", number(1));
        const uint64_t stamp = o->takeLayoutStamp();
        EXPECT_NE(stamp, 0u);
        EXPECT_EQ(o->takeLayoutStamp(), stamp);
        for (uint64_t earlier : taken) EXPECT_NE(stamp, earlier);
        taken.push_back(stamp);
        c.apply(o.get(), watcher.toFunction());
        EXPECT_EQ(o->layoutStamp(), c.ends ? 0u : stamp);
        const uint64_t next = o->takeLayoutStamp();
        if (c.ends) EXPECT_GT(next, stamp);
        else EXPECT_EQ(next, stamp);
    }
}

TEST_F(ASObjectTest, PrototypesConstructorsAndInstanceOf) {
    SwfPtr<ASObject> base(new ASObject(nullptr));
    SwfPtr<ASObject> derived(new ASObject(nullptr));
    ASValue baseConstructor, derivedConstructor, unrelated;
    baseConstructor.setNativeFunction(recordCall);
    derivedConstructor.setNativeFunction(getterOfKept);
    unrelated.setNativeFunction(setterKeeps);
    base->setConstructorValue(baseConstructor);
    derived->setPrototype(base.get());
    derived->setConstructorValue(derivedConstructor);
    EXPECT_TRUE(derived->instanceOf(derivedConstructor.toFunction()));
    EXPECT_TRUE(derived->instanceOf(baseConstructor.toFunction()));
    EXPECT_FALSE(derived->instanceOf(unrelated.toFunction()));
    EXPECT_FALSE(derived->instanceOf(nullptr));
    EXPECT_TRUE(ASValue(derived.get()).instanceOf(baseConstructor.toFunction()));

    // Members come through the prototype chain.
    base->setMember("inherited", number(5));
    ASValue v;
    ASSERT_TRUE(derived->getMember("inherited", &v));
    EXPECT_EQ(v.toNumber(), 5);

    // setConstructor copies the "prototype" object's members in under the object's own.
    SwfPtr<ASObject> classPrototype(new ASObject(nullptr));
    classPrototype->setMember("shared", number(1));
    classPrototype->setMember("mine", number(2));
    classPrototype->setConstructorValue(baseConstructor);
    ASValue constructor;
    constructor.setNativeFunction(recordCall);
    constructor.getObject()->setMember("prototype", ASValue(classPrototype.get()));
    SwfPtr<ASObject> instance(new ASObject(nullptr));
    instance->setMember("mine", number(20));
    ASObject* fresh = instance->setConstructor(constructor);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(instance->getPrototype(), fresh);
    instance->getMember("shared", &v);
    EXPECT_EQ(v.toNumber(), 1);
    instance->getMember("mine", &v);
    EXPECT_EQ(v.toNumber(), 20);
    EXPECT_TRUE(fresh->constructorValue().equals(baseConstructor));
    EXPECT_TRUE(instance->constructorValue().equals(constructor));
    EXPECT_TRUE(instance->getConstructor(&v));

    // A "prototype" member that is not an object leaves nothing to copy from.
    SwfPtr<ASObject> plain(new ASObject(nullptr));
    ASValue numberPrototype;
    numberPrototype.setNativeFunction(recordCall);
    numberPrototype.getObject()->setMember("prototype", number(3));
    plain->setMember("own", number(1));
    ASSERT_NE(plain->setConstructor(numberPrototype), nullptr);
    EXPECT_EQ(plain->memberCount(), 1);
    ASValue nullPrototype;
    nullPrototype.setNativeFunction(recordCall);
    ASValue nothing;
    nothing.setNull();
    nullPrototype.getObject()->setMember("prototype", nothing);
    ASSERT_NE(plain->setConstructor(nullPrototype), nullptr);
    ASSERT_NE(plain->setConstructor(number(1)), nullptr);
    EXPECT_EQ(plain->memberCount(), 1);
    EXPECT_FALSE(plain->getConstructor(&v));
}

TEST_F(ASObjectTest, ResolvePath) {
    SwfPtr<SwfPlayer> player(new SwfPlayer);
    // The top is a movie clip, as a root movie's is.
    SwfPtr<sprite> top(new sprite(player.get(), nullptr, nullptr, nullptr, -1));
    SwfPtr<ASObject> menu(new ASObject(player.get()));
    SwfPtr<ASObject> button(new ASObject(player.get()));
    SwfPtr<ASObject> dots(new ASObject(player.get()));
    top->setMember("menu", ASValue(menu.get()));
    menu->setMember("button", ASValue(button.get()));
    menu->setMember("..named", ASValue(dots.get()));
    menu->setMember("count", number(3));

    struct Case {
        ASObject* from;
        const char* path;
        ASObject* expected;
    };
    const Case cases[] = {
        {top.get(), "menu.button", button.get()},
        {top.get(), "menu/button", button.get()},
        {top.get(), "MENU/Button", button.get()},
        {top.get(), "", top.get()},
        {top.get(), "menu/", menu.get()},
        {menu.get(), "..named", dots.get()},
        {top.get(), "menu.count", nullptr},
        {top.get(), "menu.missing", nullptr},
        {top.get(), "missing.button", nullptr},
        {button.get(), "/menu/button", nullptr},   // no root movie yet
    };
    for (const Case& c : cases) EXPECT_EQ(c.from->resolvePath(c.path), c.expected) << c.path;

    SwfPtr<RootMovie> root(new RootMovie(player.get()));
    root->setRootClip(top.get());
    player->setRootMovie(root.get());
    EXPECT_EQ(button->resolvePath("/menu/button"), button.get());
    EXPECT_EQ(button->resolvePath("/"), top.get());
    EXPECT_EQ(top->resolveTarget(ASValue("menu.button")), button.get());
    EXPECT_EQ(top->resolveTarget(ASValue(menu.get())), menu.get());
    EXPECT_EQ(top->resolveTarget(number(1)), nullptr);

    // An object whose player is gone has no root movie to start from.
    SwfPtr<ASObject> orphan(new ASObject(player.get()));
    root.reset();
    player->setRootMovie(nullptr);
    top->setMember("menu", ASValue());
    menu->setMember("button", ASValue());
    player.reset();
    EXPECT_EQ(orphan->getPlayer(), nullptr);
    EXPECT_EQ(orphan->resolvePath("/menu"), nullptr);
}

TEST_F(ASObjectTest, EventHandlersGetTheirArguments) {
    SwfPtr<ASObject> o(new ASObject(nullptr));
    SwfArray<ASValue> args;
    args.pushBack(ASValue("first"));
    args.pushBack(number(2));
    EventRecord event;
    event.id = EVENT_LOAD_ERROR;
    event.args = &args;
    EXPECT_FALSE(o->callEventHandler(event));
    ASValue handler;
    handler.setNativeFunction(recordCall);
    o->setMember("onLoadError", handler);
    EXPECT_TRUE(o->callEventHandler(event));
    ASSERT_EQ(g_seen.calls.size(), 1u);
    EXPECT_EQ(g_seen.calls[0], "???");
    EXPECT_EQ(g_seen.args[0], (std::vector<std::string>{"first", "2"}));
    EXPECT_STREQ(get_event_function_name(3).c_str(), "onRelease_Outside");
    EXPECT_TRUE(get_event_function_name(27).empty());
}

TEST_F(ASObjectTest, DumpLines) {
    SwfPtr<ASObject> o(new ASObject(nullptr));
    SwfPtr<ASObject> child(new ASObject(nullptr));
    SwfPtr<ASObject> proto(new ASObject(nullptr));
    ASValue native;
    native.setNativeFunction(recordCall);
    SwfPtr<ASProperty> accessor(new ASProperty(native, ASValue()));
    ASValue property;
    property.setProperty(accessor.get(), nullptr);
    o->setMember("p", property);
    o->setMember("f", native);
    o->setMember("c", ASValue(child.get()));
    o->setMember("s", ASValue("text"));
    o->setMember("n", number(1));
    o->setPrototype(proto.get());
    proto->setMember("q", ASValue("in proto"));

    // The lines follow the member table's order.
    char line[256];
    std::string expected;
    std::snprintf(line, sizeof line, "  *** object 0x%p ***\n", static_cast<void*>(o.get()));
    expected += line;
    for (auto& entry : *o->members()) {
        const char* name = entry.key->c_str();
        const ASValue& v = entry.value;
        if (v.isProperty()) {
            std::snprintf(line, sizeof line, "  %s: <ASProperty 0x%p, target 0x%p, getter 0x%p, setter 0x%p>\n", name,
                          static_cast<void*>(accessor.get()), static_cast<void*>(nullptr),
                          static_cast<void*>(accessor->getter()), static_cast<void*>(nullptr));
        } else if (v.isFunction()) {
            std::snprintf(line, sizeof line, "  %s: <ASCppFunction 0x%p>\n", name, static_cast<void*>(v.getObject()));
        } else if (v.getObject()) {
            std::snprintf(line, sizeof line, "  %s: <ASObject 0x%p>\n", name, static_cast<void*>(v.getObject()));
        } else {
            std::snprintf(line, sizeof line, "  %s: %s\n", name, std::string(name) == "s" ? "text" : "");
        }
        expected += line;
    }
    std::snprintf(line, sizeof line, "    *** object 0x%p ***\n    q: in proto\n", static_cast<void*>(proto.get()));
    expected += line;

    testing::internal::CaptureStdout();
    o->dump();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST_F(ASObjectTest, HeapGenerationsAndCyclesFreedByHand) {
    SwfPtr<SwfPlayer> player(new SwfPlayer);
    // The player's own objects come first, the global object at index 0.
    const int32_t own = player->heapSize();
    ASObject* reached = new ASObject(player.get());
    ASObject* a = new ASObject(player.get());
    ASObject* b = new ASObject(player.get());
    // Made with a player, each object is in its heap at once, after the player's own.
    EXPECT_TRUE(a->isInHeap());
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(player->heapSize(), own + 3);
    EXPECT_EQ(player->heapObject(0), player->getGlobal());
    EXPECT_EQ(player->heapObject(own + 1), a);
    EXPECT_EQ(a->getGeneration(), 1);
    a->setMember("peer", ASValue(b));
    b->setMember("peer", ASValue(a));
    b->setPrototype(a);
    reached->setMember("child", number(1));

    player->setGeneration(2);
    reached->mark();
    EXPECT_EQ(reached->getGeneration(), 2);
    EXPECT_EQ(a->getGeneration(), 1);
    // The cycle nobody reached drops its references to older objects; the heap then frees
    // both (LSan would report the cycle otherwise).
    a->clearStaleReferences(2);
    b->clearStaleReferences(2);
    EXPECT_TRUE(a->findOwnMember("peer")->isUndefined());
    EXPECT_EQ(b->getPrototype(), nullptr);

    // Without a player an object is outside any heap and is never collected.
    SwfPtr<ASObject> loose(new ASObject(nullptr));
    EXPECT_FALSE(loose->isInHeap());
    loose->mark();
    EXPECT_EQ(loose->getGeneration(), ASObject::kGenerationNeverCollected);
}

// A watch holds its callback: a collection keeps a callback that only a reached object's watch
// refers to (it would be freed under the watch otherwise), and a watch on an object nobody
// reached lets its callback go with it.
TEST_F(ASObjectTest, WatchCallbacksThroughACollection) {
    SwfPtr<SwfPlayer> player(new SwfPlayer);
    ASObject* global = player->getGlobal();
    SwfPtr<ASObject> kept(new ASObject(player.get()));
    global->setMember("kept", ASValue(kept.get()));
    SwfPtr<ASObject> dropped(new ASObject(player.get()));
    {
        SwfPtr<ASFunction> watcher(new ASCppFunction(player.get(), recordCall));
        ASSERT_TRUE(kept->watch("level", watcher.get(), ASValue("data")));
        ASSERT_TRUE(dropped->watch("level", watcher.get(), ASValue()));
    }
    dropped = nullptr;
    for (int round = 0; round < 2; ++round) {
        player->startCollection();
        global->mark();
        player->collectStep(INT64_MAX);
    }
    kept->setMember("level", number(3));
    ASSERT_EQ(g_seen.calls.size(), 1u);
    EXPECT_EQ(g_seen.args[0], (std::vector<std::string>{"level", "undefined", "3", "data"}));
}

} // namespace
