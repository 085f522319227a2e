/*
 * Exercises the script value type through its own calls: conversion to text, number and boolean,
 * equality, accessor properties, moves, and the ownership of string characters. Small builders
 * make one value of a wanted kind and asText turns a value back into a comparable string, so the
 * conversion tests can be plain tables of value and expectation. Ownership is observed from
 * outside, by comparing string addresses and reference counts around a change. The accessor
 * natives report through globals, so a test that checks the number of getter calls sets the
 * counter to 0 before it starts.
 */
#include "swfplayer/host/SwfPlayer.h"
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASFunction.h"
#include "swfplayer/script/ASObject.h"
#include "swfplayer/script/ASValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace swfplayer;

namespace {

ASValue number(double n) {
    return ASValue(n);
}
ASValue text(const char* s) {
    return ASValue(s);
}
ASValue boolean(bool b) {
    return ASValue(b);
}
// A default-built value is undefined, so null has to be set on it afterwards.
ASValue null() {
    ASValue v;
    v.setNull();
    return v;
}

// The characters are copied into the std::string while scratch still exists; handing out the C
// string itself could leave a pointer into the destroyed scratch.
std::string asText(const ASValue& v) {
    SwfString scratch;
    return v.toString(scratch).c_str();
}

TEST(ASValue, Conversions) {
    SwfPtr<ASObject> object(new ASObject(nullptr));
    ASValue objectValue(object.get());
    struct Text {
        ASValue value;
        const char* expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Numbers print with fourteen significant digits, so 0.1 + 0.2, held as 0.30000000000000004,
    // comes out as 0.3, and 123456789012345678 rounds to 1.2345678901235e+17.
    const Text texts[] = {
        {number(0.1 + 0.2), "0.3"},
        {number(1e21), "1e+21"},
        {number(-0.0), "-0"},
        {number(inf), "inf"},
        {number(-inf), "-inf"},
        {number(std::nan("")), "NaN"},
        {number(123456789012345678.0), "1.2345678901235e+17"},
        {boolean(true), "true"},
        {ASValue(), "undefined"},
        {null(), "null"},
        {objectValue, "[object Object]"},
        {text("as is"), "as is"},
    };
    for (const Text& c : texts) EXPECT_EQ(asText(c.value), c.expected);

    struct Number {
        ASValue value;
        double expected;   // NaN: expects NaN
    };
    // A leading blank is skipped, but trailing characters, a blank among them, spoil the number: "
    // 5" gives 5 while "5 " and "12abc" give NaN. Hexadecimal is read, so 0x1A is 1 * 16 + 10 =
    // 26. Null gives NaN, not 0.
    const Number numbers[] = {
        {text("12abc"), NAN}, {text(""), NAN},       {text("5 "), NAN},      {text(" 5"), 5},
        {text("0x1A"), 26},   {text("-1.5e3"), -1500}, {ASValue(), NAN},     {null(), NAN},
        {boolean(true), 1},   {objectValue, NAN},
    };
    for (const Number& c : numbers) {
        double n = c.value.toNumber();
        // NaN is unequal to itself, so these rows need isnan; EXPECT_EQ would fail even on the
        // right answer.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(n)) << asText(c.value);
        } else {
            EXPECT_EQ(n, c.expected) << asText(c.value);
        }
    }

    struct Bool {
        ASValue value;
        bool expected;
    };
    // The texts "0" and "false" are true and the empty text is false, so the characters are not
    // interpreted. NaN counts as true, unlike both zeros.
    const Bool bools[] = {
        {number(std::nan("")), true}, {text("0"), true}, {text("false"), true}, {text(""), false},
        {null(), false},              {number(0), false}, {number(-0.0), false}, {ASValue(), false},
        {objectValue, true},
    };
    for (const Bool& c : bools) EXPECT_EQ(c.value.toBool(), c.expected) << asText(c.value);

    EXPECT_STREQ(null().typeOf(), "null");
    EXPECT_STREQ(objectValue.typeOf(), "object");
    EXPECT_STREQ(text("x").typeOf(), "string");
    EXPECT_STREQ(ASValue().typeOf(), "undefined");
    EXPECT_STREQ(number(1).typeOf(), "number");
    EXPECT_STREQ(boolean(false).typeOf(), "boolean");
    ASValue native;
    // The kind is kept apart from the pointer: a native entry of null still reports itself as a
    // function.
    native.setNativeFunction(nullptr);
    EXPECT_STREQ(native.typeOf(), "function");
    EXPECT_TRUE(native.isFunction());
    // toCString does not convert: a number gives the empty text here, where toString would give
    // "3".
    EXPECT_STREQ(number(3).toCString(), "");
}

TEST(ASValue, Equality) {
    SwfPtr<ASObject> a(new ASObject(nullptr));
    SwfPtr<ASObject> b(new ASObject(nullptr));
    struct Case {
        ASValue left, right;
        bool equal;
    };
    // Undefined equals null but neither false nor 0. True equals 2, so a boolean meets a number by
    // its truth; converting true to 1 would make the two unequal. Text meets a number by
    // toNumber's reading, so " 5" equals 5.
    const Case cases[] = {
        {ASValue(), null(), true},
        {null(), ASValue(), true},
        {ASValue(), ASValue(), true},
        {ASValue(), boolean(false), false},
        {ASValue(), number(0), false},
        {number(std::nan("")), number(std::nan("")), false},
        {boolean(true), number(2), true},
        {boolean(false), number(0), true},
        {text("1"), boolean(true), true},
        {boolean(true), text("1"), true},
        {text("abc"), text("ABC"), false},
        {text("abc"), text("abc"), true},
        {number(5), text("5"), true},
        {text(" 5"), number(5), true},
        {ASValue(a.get()), ASValue(a.get()), true},
        {ASValue(a.get()), ASValue(b.get()), false},
        {ASValue(a.get()), text("[object Object]"), false},   // objects never convert
        {null(), null(), true},
        {number(0), ASValue(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.left.equals(c.right), c.equal) << asText(c.left) << " == " << asText(c.right);
        // The opposite must hold for NaN too: equals is false for NaN against NaN, so notEquals
        // has to be true.
        EXPECT_EQ(c.left.notEquals(c.right), !c.equal);
    }
}

// Accessor natives: the getter answers the number of calls so far; the setter keeps its
// argument.
int g_getterCalls = 0;
ASValue g_setterArgument;
// Counts before it answers, so the first read gives 1. The count rises even when the caller passes
// no place for a result.
void countingGetter(const NativeCallInfo& fn) {
    ++g_getterCalls;
    if (fn.result) fn.result->setNumber(g_getterCalls);
}
// Leaves the result untouched, so what the reader ends up with is decided by the caller of the
// getter.
void silentGetter(const NativeCallInfo&) {}
void keepingSetter(const NativeCallInfo& fn) {
    if (fn.argCount > 0) g_setterArgument = fn.arg(0);
}

// A null entry leaves that side undefined instead of wrapping a null native as a function. The
// returned pointer holds the reference that the last test expects to find alone.
SwfPtr<ASProperty> property(NativeEntry getter, NativeEntry setter) {
    ASValue g, s;
    if (getter) g.setNativeFunction(getter);
    if (setter) s.setNativeFunction(setter);
    return SwfPtr<ASProperty>(new ASProperty(g, s));
}

TEST(ASValue, PropertiesAndCopies) {
    g_getterCalls = 0;
    SwfPtr<ASObject> target(new ASObject(nullptr));
    SwfPtr<ASProperty> counter = property(countingGetter, keepingSetter);

    // Copying a property with a target copies its current value.
    ASValue bound;
    bound.setProperty(counter.get(), target.get());
    ASValue copy;
    // The assignment calls the getter once and stores the number 1, so the two checks below read a
    // plain number and do not raise the count.
    copy = bound;
    EXPECT_TRUE(copy.isNumber());
    EXPECT_EQ(copy.toNumber(), 1);
    // Without a target the property itself is copied.
    ASValue unbound;
    unbound.setProperty(counter.get(), nullptr);
    copy = unbound;
    EXPECT_TRUE(copy.isProperty());
    EXPECT_EQ(copy.getProperty(), counter.get());
    EXPECT_EQ(g_getterCalls, 1);

    // A getter that gives nothing leaves the copy undefined, whatever it held before.
    SwfPtr<ASProperty> silent = property(silentGetter, nullptr);
    ASValue quiet;
    quiet.setProperty(silent.get(), target.get());
    ASValue holder;
    holder.setString("a string that owned a heap block before the copy");
    holder = quiet;
    EXPECT_TRUE(holder.isUndefined());
    EXPECT_EQ(asText(holder), "undefined");

    bound.callSetter(number(42));
    EXPECT_EQ(g_setterArgument.toNumber(), 42);
    // This is the second read, giving 2; the equality below makes the third, giving 3; the
    // reversed comparison adds none, so the count ends at 3.
    EXPECT_EQ(bound.toNumber(), 2);
    EXPECT_TRUE(bound.equals(number(3)));   // a property on the left is read
    EXPECT_FALSE(number(4).equals(bound));  // on the right it never is
    EXPECT_EQ(g_getterCalls, 3);

    // Flags travel with the value; undefined clears them.
    ASValue hidden = text("h");
    hidden.setFlags(ASValue::DONT_ENUM | ASValue::READ_ONLY);
    ASValue other;
    other = hidden;
    EXPECT_EQ(other.flags(), ASValue::DONT_ENUM | ASValue::READ_ONLY);
    other = ASValue();
    EXPECT_EQ(other.flags(), 0);
}

// A move hands the payload over as it stands: a bound property is not read, and a value moved
// out of an object that only the destination kept alive stays valid.
TEST(ASValue, MovesTakeThePayloadWithoutReadingIt) {
    g_getterCalls = 0;
    SwfPtr<ASObject> target(new ASObject(nullptr));
    SwfPtr<ASProperty> counter = property(countingGetter, nullptr);
    ASValue bound;
    bound.setProperty(counter.get(), target.get());
    bound.setFlags(ASValue::DONT_ENUM);
    // The cast to an rvalue selects the moving constructor. Copy assignment, as the test before
    // shows, would call the getter and leave a number instead of the property.
    ASValue moved(static_cast<ASValue&&>(bound));
    EXPECT_TRUE(moved.isProperty());
    EXPECT_EQ(moved.getPropertyTarget(), target.get());
    EXPECT_EQ(moved.flags(), ASValue::DONT_ENUM);
    EXPECT_TRUE(bound.isUndefined());
    EXPECT_EQ(g_getterCalls, 0);

    // The holder's only reference is the value assigned to: the member moved out must be taken
    // before the holder goes.
    ASValue slot;
    {
        SwfPtr<ASObject> holder(new ASObject(nullptr));
        holder->setMember("m", text("a member text longer than the inline characters"));
        slot.setObject(holder.get());
    }
    // A raw pointer adds no reference. With a SwfPtr here the holder would outlive the assignment
    // below and the order of taking and releasing would not be exercised.
    ASObject* holder = slot.getObject();
    slot = static_cast<ASValue&&>(*holder->findOwnMember("m"));
    EXPECT_EQ(asText(slot), "a member text longer than the inline characters");

    // Strings made from a text or moved in own their characters.
    ASValue piece;
    piece.setString("abcdef", 3);
    EXPECT_EQ(asText(piece), "abc");
    // The source lies inside the value's own characters: from "abc", one in and two long, gives
    // "bc". They have to be read before the old text is overwritten or freed.
    piece.setString(piece.toCString() + 1, 2);
    EXPECT_EQ(asText(piece), "bc");
    SwfString built("built");
    piece.takeString(static_cast<SwfString&&>(built));
    EXPECT_EQ(asText(piece), "built");
    ASValue fresh;
    fresh.takeString(SwfString("fresh"));
    EXPECT_EQ(fresh.type(), ASValue::OWNED_STRING);
}

// Copies of a made string share its characters; whichever copy changes gets a text of its own,
// and only a value no copy shares is changed in place.
TEST(ASValue, CopiesShareAMadeStringUntilOneChanges) {
    const char* kLong = "a made text longer than the inline characters";
    ASValue made;
    made.setString(kLong);
    // ownedString answers a text only while no other value shares it, so it turns null below once
    // the two copies exist.
    ASSERT_NE(made.ownedString(), nullptr);
    ASValue copied(made);
    ASValue assigned;
    assigned = made;
    EXPECT_EQ(copied.getString(), made.getString());
    EXPECT_EQ(assigned.getString(), made.getString());
    EXPECT_EQ(made.ownedString(), nullptr);

    struct Change {
        const char* what;
        void (*change)(ASValue&);
        const char* expected;
    };
    const Change changes[] = {
        {"setString", [](ASValue& v) { v.setString("other"); }, "other"},
        {"setString of its own characters", [](ASValue& v) { v.setString(v.toCString() + 2, 4); }, "made"},
        {"takeString", [](ASValue& v) { v.takeString(SwfString("taken")); }, "taken"},
        {"setWideString", [](ASValue& v) { const uint16_t w[] = {'w', 0}; v.setWideString(w); }, "w"},
        {"setNumber", [](ASValue& v) { v.setNumber(7); }, "7"},
    };
    // Each round starts from a new copy, so the text is shared at the moment it is changed. For
    // the second row, two characters into kLong and four long is "made".
    for (const Change& c : changes) {
        ASValue mine(made);
        c.change(mine);
        EXPECT_EQ(asText(mine), c.expected) << c.what;
        EXPECT_EQ(asText(made), kLong) << c.what;
        EXPECT_EQ(asText(copied), kLong) << c.what;
    }

    // The last holder left owns the text alone again and may change it where it lies.
    copied.setUndefined();
    assigned = ASValue();
    ASSERT_NE(made.ownedString(), nullptr);
    const SwfString* before = made.getString();
    made.setString("changed in place");
    // The same address shows that the text was rewritten in its holder; a shared text would have
    // needed a new one.
    EXPECT_EQ(made.getString(), before);
    EXPECT_EQ(asText(made), "changed in place");
}

TEST(ASValue, StringsOwnedSharedAndInterned) {
    // The smart pointer takes the new player at once, and the player has to outlive the interned
    // string used below.
    SwfPlayer* player = new SwfPlayer;
    SwfPtr<SwfPlayer> hold(player);
    SwfString* interned = player->internString("shared name");
    ASValue v;
    v.setStringRef(*interned);
    EXPECT_EQ(v.type(), ASValue::SHARED_STRING);
    EXPECT_EQ(v.getString(), interned);
    ASValue copy(v);
    EXPECT_EQ(copy.getString(), interned);

    SwfString plain("not interned");
    // A string that is not interned belongs to someone else, so its characters go into a holder of
    // the value's own; an interned one above is kept by address.
    v.setStringRef(plain);
    EXPECT_EQ(v.type(), ASValue::OWNED_STRING);
    EXPECT_NE(v.getString(), &plain);
    const SwfString* holder = v.getString();
    v.setString("reuses the holder");
    EXPECT_EQ(v.getString(), holder);
    v.setStringRef(*v.getString());   // its own holder: nothing happens
    EXPECT_STREQ(v.toCString(), "reuses the holder");

    SwfPtr<SwfStringObject> text(new SwfStringObject("from a native"));
    ASValue shared;
    shared.setSharedString(text.get());
    // One reference is the local pointer's and one the value's. The copy makes it 3, assigning the
    // same string again keeps 3, and emptying both values leaves the local pointer's 1.
    EXPECT_EQ(text->getRefCount(), 2);
    ASValue again(shared);
    EXPECT_EQ(text->getRefCount(), 3);
    again = shared;   // the owner is counted before the old payload goes
    EXPECT_EQ(text->getRefCount(), 3);
    shared.setUndefined();
    again.setNumber(1);
    EXPECT_EQ(text->getRefCount(), 1);

    // The character 0xE9 needs two bytes in UTF-8, C3 A9, so the two wide characters become three
    // bytes.
    const uint16_t wide[] = {'W', 0xE9, 0};
    ASValue w;
    w.setWideString(wide);
    EXPECT_STREQ(w.toCString(), "W\xC3\xA9");
}

TEST(ASValue, CopiesAndConversionsInLoopsLeaveNothing) {
    // Under LSan: every payload kind copied, converted and dropped many times.
    SwfPtr<ASObject> object(new ASObject(nullptr));
    SwfPtr<ASProperty> counter = property(countingGetter, keepingSetter);
    SwfPtr<SwfStringObject> holder(new SwfStringObject("held"));
    for (int i = 0; i < 500; ++i) {
        ASValue values[7];
        values[0].setNumber(i);
        values[1].setString("a text long enough to need a heap block of its own");
        values[2].setObject(object.get());
        values[3].setProperty(counter.get(), object.get());
        values[4].setSharedString(holder.get());
        values[5].setBool(i % 2);
        values[6].setNativeFunction(countingGetter);
        for (int a = 0; a < 7; ++a) {
            // The 7 by 7 pairs replace each kind of payload by each kind, its own included, so
            // both the release of the old payload and the taking of the new one run for every
            // combination.
            for (int b = 0; b < 7; ++b) {
                ASValue t(values[a]);
                t = values[b];
                SwfString scratch;
                t.toString(scratch);
                t.toNumber();
                t.equals(values[a]);
            }
        }
    }
    // The values array has gone by now, so each count must be back to the local pointer's single
    // reference; a higher one means that some copy or conversion kept a reference.
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_EQ(holder->getRefCount(), 1);
    EXPECT_EQ(counter->getRefCount(), 1);
}

} // namespace
