/*
 * Checks how native functions reach scripts, from their registration in the standard member tables
 * to the global object a new player sets up. The test natives write each call into g_calls, and a
 * test reads that list back to see which function ran, on which object and with which arguments.
 * Both g_calls and the member tables outlive a single test, so the fixture clears the list and
 * takes its own two names out of the object table afterwards. The later tests create a player and
 * look at its global object, at the numbered properties and at the natives bound to the built-in
 * names.
 */
#include "swfplayer/base/SwfTime.h"
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/Globals.h"
#include "swfplayer/script/StandardMembers.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace swfplayer;

namespace {

// One native call as record() saw it. The arguments are kept as text, so a whole list can be
// compared at once; thisObject is a bare pointer that is compared for identity and keeps nothing
// alive.
struct Call {
    std::string which;
    ASObject* thisObject;
    std::vector<std::string> args;
};
// Shared by the natives below, which are plain functions and have no object of their own to record
// into.
std::vector<Call> g_calls;

// The std::string is built while scratch still exists, so the returned text does not depend on
// that buffer.
std::string text(const ASValue& v) {
    SwfString scratch;
    return v.toString(scratch).c_str();
}

// Reads the arguments through fn.arg() from 0 upwards, so args[0] is the first argument of the
// call wherever it lies on the stack.
void record(const char* which, const NativeCallInfo& fn) {
    Call c{which, fn.thisObject, {}};
    for (int32_t i = 0; i < fn.argCount; ++i) c.args.push_back(text(fn.arg(i)));
    g_calls.push_back(c);
}
void firstNative(const NativeCallInfo& fn) {
    record("first", fn);
    fn.result->setString("first");
}
void secondNative(const NativeCallInfo& fn) {
    record("second", fn);
    fn.result->setString("second");
}
// Leaves fn.result untouched, so a test can see what a call yields when the native sets nothing.
void silentNative(const NativeCallInfo& fn) {
    record("silent", fn);
}

class NativesTest : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
    // Runs after each test of the fixture, also those that registered neither name, so remove()
    // has to accept a missing key. One removal covers "getString" and "GETSTRING", which share an
    // entry.
    void TearDown() override {
        standardMemberTable(MEMBERS_OBJECT)->remove(SwfString("getString"));
        standardMemberTable(MEMBERS_OBJECT)->remove(SwfString("silent"));
        g_calls.clear();
    }
};

TEST_F(NativesTest, Registry) {
    StandardMemberTable* table = standardMemberTable(MEMBERS_OBJECT);
    // The size is compared with this starting value because the table may already hold members
    // that another test installed.
    const int32_t before = table->size();
    registerNativeFunction("getString", firstNative);
    // Names match whatever their case, so this replaces the entry made one line earlier: the table
    // grows by one, and the call below must reach secondNative.
    registerNativeFunction("GETSTRING", secondNative);
    EXPECT_EQ(table->size(), before + 1);

    // Every object finds it, before its own member of the same name.
    SwfPtr<ASObject> o(new ASObject(nullptr));
    o->setMember("getString", ASValue("own"));
    ASValue function;
    ASSERT_TRUE(o->getMember("getstring", &function));
    ASSERT_TRUE(function.isFunction());

    // Argument 0 is the call's first argument, whatever lies below it on the stack.
    ASEnvironment environment;
    environment.push(ASValue("enclosing"));
    environment.push(ASValue(99));
    environment.push(ASValue("b"));   // argument 1
    environment.push(ASValue("a"));   // argument 0
    ASValue result;
    ASValue thisValue(o.get());
    // The stack holds "enclosing", 99, "b", "a" at indices 0 to 3. The first argument is at
    // stackSize() - 1 = 3 and the second one below it at 2, so with a count of 2 the values at 0
    // and 1 are not read.
    call_function_value(&result, function, &environment, thisValue, 2, environment.stackSize() - 1, "getString");
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].which, "second");
    EXPECT_EQ(g_calls[0].thisObject, o.get());
    EXPECT_EQ(g_calls[0].args, (std::vector<std::string>{"a", "b"}));
    EXPECT_STREQ(result.toCString(), "second");
    EXPECT_EQ(environment.stackSize(), 4);   // removing the arguments is the caller's business

    // A native that leaves its result alone returns undefined.
    registerNativeFunction("silent", silentNative);
    ASSERT_TRUE(o->getMember("silent", &function));
    ASValue untouched;
    call_function_value(&untouched, function, &environment, thisValue, 0, environment.stackSize() - 1, "silent");
    EXPECT_EQ(g_calls.back().which, "silent");
    EXPECT_TRUE(untouched.isUndefined());
}

TEST_F(NativesTest, StandardTablesComeFirst) {
    initStandardMembers();
    initStandardMembers();   // once only
    SwfPtr<ASObject> o(new ASObject(nullptr));
    // Neither own value is a function, so isFunction() below tells the table's entry from the
    // object's own member.
    o->setMember("watch", ASValue("own watch"));
    o->setMember("hasOwnProperty", ASValue(1));
    ASValue v;
    ASSERT_TRUE(o->getMember("watch", &v));
    EXPECT_TRUE(v.isFunction());
    ASSERT_TRUE(o->getMember("HASOWNPROPERTY", &v));
    EXPECT_TRUE(v.isFunction());

    struct Entry {
        int32_t kind;
        const char* name;
        bool property;
    };
    for (const Entry& e : {Entry{MEMBERS_OBJECT, "addEventListener", false}, Entry{MEMBERS_NUMBER, "valueOf", false},
                           Entry{MEMBERS_BOOLEAN, "toString", false}, Entry{MEMBERS_STRING, "charAt", false},
                           Entry{MEMBERS_STRING, "length", true}, Entry{MEMBERS_FUNCTION, "call", false},
                           Entry{MEMBERS_SPRITE, "addFrameScript", false}, Entry{MEMBERS_EDIT_TEXT, "getTextFormat", false},
                           Entry{MEMBERS_ARRAY, "splice", false}, Entry{MEMBERS_ARRAY, "LENGTH", true}}) {
        ASValue found;
        ASSERT_TRUE(lookupStandardMember(e.kind, SwfString(e.name), &found)) << e.kind << " " << e.name;
        EXPECT_EQ(found.isProperty(), e.property) << e.name;
        EXPECT_EQ(found.isFunction(), !e.property) << e.name;
        if (e.property) {
            // The entry sits in a table for a whole kind of value, so it names no target object; a
            // getter without a setter makes the property read-only.
            EXPECT_EQ(found.getPropertyTarget(), nullptr);
            EXPECT_NE(found.getProperty()->getter(), nullptr);
            EXPECT_EQ(found.getProperty()->setter(), nullptr);
        }
    }
    // Both lookups miss and pass no place for a result: charAt is a member of strings, not
    // numbers, and kind 8 answers false even for a name the function table holds.
    EXPECT_FALSE(lookupStandardMember(MEMBERS_NUMBER, SwfString("charAt"), nullptr));
    EXPECT_FALSE(lookupStandardMember(8, SwfString("call"), nullptr));
    // Primitive values reach their kind's table.
    ASValue number(3);
    EXPECT_TRUE(number.getMember("toString", &v));
    EXPECT_TRUE(ASValue("s").getMember("substr", &v));
    EXPECT_FALSE(ASValue(true).getMember("substr", &v));
}

TEST_F(NativesTest, GlobalsAndPropertyNames) {
    // Created before the player, so the check for an empty text further down also covers whatever
    // the player reports while it starts.
    swftest::RecordingHost host;
    const int64_t before = swf_ticks_ms();
    SwfPtr<SwfPlayer> player(new SwfPlayer);
    ASObject* global = player->getGlobal();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(player->heapObject(0), global);
    EXPECT_GE(player->getStartTime(), before);
    EXPECT_LE(player->getStartTime(), swf_ticks_ms());
    EXPECT_EQ(global->getGeneration(), player->getGeneration());
    // Slots are capacity, not members: the table has room for at least 48 entries while the count
    // below is 30.
    EXPECT_GE(global->members()->slotCount(), 48);

    ASValue v;
    ASSERT_TRUE(global->getMember("Math", &v));   // installed as "math"
    ASSERT_NE(v.getObject(), nullptr);
    EXPECT_FALSE(v.isFunction());
    ASValue pi;
    ASSERT_TRUE(v.getObject()->getMember("PI", &pi));
    EXPECT_EQ(pi.toNumber(), 3.141592653589793);
    ASSERT_TRUE(global->getMember("$version", &v));
    EXPECT_STREQ(v.toCString(), "swfPlayer");
    EXPECT_EQ(v.type(), ASValue::SHARED_STRING);
    for (const char* name : {"trace", "Array", "LocalConnection", "AsBroadcaster", "flash", "isNaN", "getActiveController"})
        EXPECT_TRUE(global->getMember(name, &v)) << name;
    // An exact count: adding or dropping a built-in global has to change this number too. It is
    // taken before the test sets "score".
    EXPECT_EQ(global->memberCount(), 30);

    // for-in over the global object lists no built-in, but a variable a script set on it.
    global->setMember("score", ASValue(10));
    SwfArray<ASValue> names;
    global->enumerate(&names);
    ASSERT_EQ(names.size(), 1);
    EXPECT_STREQ(names[0].toCString(), "score");

    struct Number {
        const char* name;
        int32_t number;
    };
    // Two names may share a number, as _rotation and _zrotation share 10, and a name that is not
    // known gives -1.
    for (const Number& n : {Number{"_x", 0}, Number{"_X", 0}, Number{"_rotation", 10}, Number{"_zrotation", 10},
                            Number{"_xmouse", 19}, Number{"_parent", 21}, Number{"..", 36}, Number{"Stage", 39},
                            Number{"_cameraDistanceSort", 50}, Number{"_fov", 49}, Number{"x", -1}, Number{"", -1},
                            Number{"@@ mystery", -1}}) {
        EXPECT_EQ(getStandardPropertyNumber(n.name), n.number) << n.name;
    }

    SwfPtr<ASObject> o(new ASObject(player.get()));
    // Starts as 5, so the undefined seen after the call must have been written by it.
    ASValue result(5);
    getPropertyByNumber(&result, o.get(), 19);
    EXPECT_TRUE(result.isUndefined());
    o->setMember("@@ mystery", ASValue("set by a script"));
    getPropertyByNumber(&result, o.get(), 19);
    EXPECT_STREQ(result.toCString(), "set by a script");
    // The two directions are not inverse: the name _xmouse gives number 19 above, but it is number
    // 20 that writes the member _xmouse, and 21 that is named _ymouse.
    setPropertyByNumber(o.get(), 20, ASValue(7));
    ASSERT_TRUE(o->getMember("_xmouse", &v));
    EXPECT_EQ(v.toNumber(), 7);
    EXPECT_EQ(host.text(), "");
    // Number 22 reports an error as well as giving undefined, whereas 19 gave undefined silently
    // while its member was missing. Number -1, the answer for an unknown name, is reported in the
    // same way when it is used to set.
    getPropertyByNumber(&result, o.get(), 22);
    EXPECT_TRUE(result.isUndefined());
    setPropertyByNumber(o.get(), -1, ASValue(1));
    EXPECT_EQ(host.text(), "error: invalid property query, property number 22\nerror: invalid setProperty, property number -1\n");
    EXPECT_STREQ(getPropertyNameByNumber(0)->c_str(), "_x");
    EXPECT_STREQ(getPropertyNameByNumber(21)->c_str(), "_ymouse");
    EXPECT_STREQ(getPlayerVersionText(), "IPHONE");
}

// Every built-in name is bound to its class: no global, no member of a global object and no
// entry of the standard member tables answers with the placeholder native.
TEST_F(NativesTest, NoPlaceholderLeft) {
    swftest::RecordingHost host;
    SwfPtr<SwfPlayer> player(new SwfPlayer);
    // The class test has to come before the cast, since entry() exists only on native functions; a
    // value that holds no object is not a placeholder.
    const auto isPlaceholder = [](const ASValue& value) {
        ASObject* object = value.getObject();
        return object && object->isA(CLASS_CPP_FUNCTION) &&
               static_cast<ASCppFunction*>(object)->entry() == swf_placeholder_native;
    };
    ASObject* global = player->getGlobal();
    ASSERT_NE(global, nullptr);
    ASSERT_NE(global->members(), nullptr);
    int32_t walked = 0;
    for (auto& entry : *global->members()) {
        ++walked;
        EXPECT_FALSE(isPlaceholder(entry.value)) << entry.key->c_str();
        ASObject* object = entry.value.getObject();
        // The walk goes one level down. Functions and objects without a member table are left out
        // here, though the value itself was checked just above.
        if (!object || object->isA(CLASS_FUNCTION) || !object->members()) continue;
        for (auto& member : *object->members())
            EXPECT_FALSE(isPlaceholder(member.value)) << entry.key->c_str() << "." << member.key->c_str();
    }
    // Makes sure that the iteration visited every member, since a walk that stopped early would
    // find no placeholder either.
    EXPECT_EQ(walked, global->memberCount());
    for (int32_t kind = 0; kind < MEMBER_KIND_COUNT; ++kind) {
        StandardMemberTable* table = standardMemberTable(kind);
        ASSERT_NE(table, nullptr) << kind;
        for (auto& entry : *table) EXPECT_FALSE(isPlaceholder(entry.value)) << kind << " " << entry.key.c_str();
    }
    // The walk sees the placeholder where it is.
    global->setMember("later", ASValue::nativeFunction(swf_placeholder_native));
    ASValue later;
    ASSERT_TRUE(global->getMember("later", &later));
    EXPECT_TRUE(isPlaceholder(later));
}

} // namespace
