// The attribute container: lookups by name and position, repeated names, removal, missing
// defaults, groups, the typed families over every value type, and the buffer reads.
#include "quarra/io/CAttributes.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/video/CLight.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/video/CTextureManager.h"

#include "../core/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>

using namespace quarra;

namespace {

// Hands back the container in a RefPtr, so each test lets go of it on scope exit. The driver stays
// null unless a test needs text to find a texture; then the container must know a driver whose
// texture manager can be asked.
RefPtr<CAttributes> newAttributes(IVideoDriver* driver = nullptr) {
    return RefPtr<CAttributes>(new CAttributes(driver));
}

} // namespace

// An add by name does not replace: the second "A" takes position 1 behind the first. Lookups by
// name stop at the lowest position, so the later value 2 can be reached by position only.
TEST(Attributes, RepeatedNamesAreAppendedAndTheFirstIsFound) {
    RefPtr<CAttributes> a = newAttributes();
    a->addInt("A", 1);
    a->addInt("A", 2);
    a->addInt("Position", 3);
    EXPECT_EQ(a->getAttributeCount(), 3);
    EXPECT_EQ(a->getInt("A"), 1);
    EXPECT_EQ(a->findAttribute("A"), 0);
    EXPECT_EQ(a->getInt(1), 2);
    EXPECT_STREQ(a->getAttributeName(1), "A");
    // Full-length, case-sensitive comparison.
    EXPECT_FALSE(a->existsAttribute("Pos"));
    EXPECT_FALSE(a->existsAttribute("position"));
    EXPECT_FALSE(a->existsAttribute("PositionX"));
    EXPECT_EQ(a->findAttribute("Position"), 2);
    // With three attributes the valid positions are 0 to 2, so 3 is the first one past the end.
    // The answer is a null pointer, not an empty text, and a caller must test it before using it
    // as a string.
    EXPECT_EQ(a->getAttributeName(3), nullptr);
    EXPECT_EQ(a->getAttributeName(-1), nullptr);
}

// A null text means different things to the two families: a set takes the attribute out of the
// list, while an add stores an attribute with an empty text.
TEST(Attributes, NullTextRemovesOnlyTheFirstAttributeOfThatName) {
    RefPtr<CAttributes> a = newAttributes();
    a->setString("missing", nullptr);
    a->setStringW("missing", nullptr);
    EXPECT_EQ(a->getAttributeCount(), 0) << "removing an absent name creates nothing";

    a->addString("A", "one");
    a->addInt("B", 7);
    a->addString("A", "two");
    a->addString("C", nullptr);
    // The list goes from A, B, A, C to B, A, C. Everything behind the removed entry moves down one
    // position, so positions kept from before a removal are stale, and a lookup of "A" now reaches
    // "two".
    a->setString("A", nullptr);
    ASSERT_EQ(a->getAttributeCount(), 3);
    EXPECT_STREQ(a->getAttributeName(0), "B");
    EXPECT_STREQ(a->getAttributeName(1), "A");
    EXPECT_EQ(a->getString("A"), "two");
    EXPECT_EQ(a->getString("C"), "") << "added with a null text: the empty text";
    // "B" was added as an integer, yet the wide text setter removes it as well; the held type
    // plays no part when the text is null.
    a->setStringW("B", nullptr);
    EXPECT_FALSE(a->existsAttribute("B")) << "any type goes";
    EXPECT_EQ(a->getAttributeCount(), 2);
}

TEST(Attributes, MissingNamesAndPositionsGiveTheDefaults) {
    RefPtr<CAttributes> a = newAttributes();
    // One attribute is enough to make position 1 the first invalid one, next to -1 on the other
    // side.
    a->addInt("present", 1);
    // By a missing name and by positions on both sides of the list.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        // Pass 0 asks by name, pass 1 by position -1 and pass 2 by position 1. Both callables
        // stand in one conditional expression, so the two overloads of a getter need compatible
        // return types.
        auto get = [&](auto byName, auto byIndex) { return pass == 0 ? byName("nope") : byIndex(pass == 1 ? -1 : 1); };
// The getter name is pasted into two lambdas whose parameter types, const char* and int32_t,
// select the overload. The lambdas return by value, so a getter that returned a reference would be
// copied here.
#define GET(Name) get([&](const char* n) { return a->get##Name(n); }, [&](int32_t i) { return a->get##Name(i); })
        EXPECT_EQ(GET(Int), 0);
        EXPECT_EQ(GET(Float), 0.0f);
        EXPECT_EQ(GET(String), "");
        EXPECT_EQ(GET(StringW), L"");
        EXPECT_TRUE(GET(Array).empty());
        EXPECT_FALSE(GET(Bool));
        EXPECT_EQ(GET(EnumLiteral), nullptr);
        EXPECT_EQ(GET(Color).toWord(), 0x00000000u) << "transparent black";
        // The two colour families disagree on alpha: the default of getColor has alpha 0, that of
        // getColorf has alpha 1.
        EXPECT_EQ(GET(Colorf), colorf(0, 0, 0, 1));
        EXPECT_EQ(GET(Vector2di), vector2di());
        EXPECT_EQ(GET(Vector3di), vector3di());
        EXPECT_EQ(GET(Vector4di), vector4di());
        EXPECT_EQ(GET(Vector2d), vector2d());
        EXPECT_EQ(GET(Vector3d), vector3d());
        EXPECT_EQ(GET(Vector4d), vector4d());
        EXPECT_EQ(GET(Rect), rect());
        matrix4 m = GET(Matrix);
        EXPECT_TRUE(m.equals(matrix4()));
        // Comparing the elements is not enough, as the matrix also reports whether it is known to
        // be the identity, and the default has to do both.
        EXPECT_TRUE(m.getDefinitelyIdentityMatrix());
        EXPECT_EQ(GET(Quaternion), quaternion(0, 1, 0, 0)) << "not the identity";
        EXPECT_EQ(GET(Box3d), box3d(vector3d(), vector3d())) << "not the empty box";
        plane3d p = GET(Plane);
        EXPECT_EQ(p.Normal, vector3d(0, 1, 0));
        EXPECT_EQ(p.D, 0.0f);
        // -0.0f compares equal to 0.0f, so the check above passes for either zero; only the sign
        // bit tells them apart.
        EXPECT_TRUE(std::signbit(p.D)) << "-0.0";
        EXPECT_EQ(GET(Triangle), triangle3d());
        EXPECT_EQ(GET(Line2d), line2d(vector2d(), vector2d())) << "not the attribute fallback (0,0)-(1,1)";
        EXPECT_EQ(GET(Line3d), line3d(vector3d(), vector3d()));
        EXPECT_FALSE(GET(Texture));
        EXPECT_FALSE(GET(Light));
        EXPECT_EQ(GET(UserPointer), nullptr);
#undef GET
        const char* literals[] = {"x", nullptr};
        // Index 0 is a valid literal, which is why a failed lookup answers -1 and not 0.
        EXPECT_EQ(pass == 0 ? a->getEnumIndex("nope", literals) : a->getEnumIndex(pass == 1 ? -1 : 1, literals), -1);
        uint8_t buffer[3] = {1, 2, 3};
        if (pass == 0)
            a->getBinary("nope", buffer, 3);
        else
            a->getBinary(pass == 1 ? -1 : 1, buffer, 3);
        // The bytes start as 1, 2 and 3, so a read that cleared the buffer on a miss would bring
        // the sum from 6 down to 0.
        EXPECT_EQ(buffer[0] + buffer[1] + buffer[2], 6) << "left untouched";
    }
    EXPECT_EQ(a->getAttributeType(-1), EAT_UNKNOWN);
    // Pins the number itself, since comparing with the enumerator would still pass if its value
    // moved.
    EXPECT_EQ(int(a->getAttributeType(-1)), 29);
    EXPECT_EQ(std::wstring(a->getAttributeTypeName(-1)), L"unknown");
    EXPECT_EQ(a->getAttributeType("nope"), EAT_UNKNOWN);
    EXPECT_EQ(std::wstring(a->getAttributeTypeName("nope")), L"unknown");
    EXPECT_EQ(std::wstring(a->getAttributeTypeName("present")), L"int");
}

// Setters by position only change what is there, while setters by name may also create. The
// positions tried cover a negative one, the one equal to the count, and ones further out.
TEST(Attributes, SetsByPositionOutsideTheListChangeNothing) {
    RefPtr<CAttributes> a = newAttributes();
    a->addInt("a", 1);
    a->addInt("b", 2);
    a->addInt("c", 3);
    a->setInt(5, 9);
    a->setInt(-1, 9);
    a->setString(3, "9");
    a->setVector3d(7, vector3d(1, 1, 1));
    ASSERT_EQ(a->getAttributeCount(), 3);
    // Packs the three values into one number, 1 * 100 + 2 * 10 + 3 = 123, so one check covers both
    // the values and their order.
    EXPECT_EQ(a->getInt(0) * 100 + a->getInt(1) * 10 + a->getInt(2), 123);
    a->setInt(1, 5);
    EXPECT_EQ(a->getInt("b"), 5);
    // By name an absent attribute is created, converted values land in existing ones.
    a->setFloat("b", 7.9f);
    // The attribute keeps the type it was created with, and the float is converted to it: 7.9 is
    // cut to 7, not rounded to 8.
    EXPECT_EQ(a->getAttributeType("b"), EAT_INT);
    EXPECT_EQ(a->getInt("b"), 7);
    // No "d" exists yet, so the setter creates it, and the setter's own type decides that it is a
    // float.
    a->setFloat("d", 2.5f);
    EXPECT_EQ(a->getAttributeType("d"), EAT_FLOAT);
    EXPECT_EQ(a->getAttributeCount(), 4);
}

TEST(Attributes, GroupsAreFoundByExactNameAndHideTheirAttributes) {
    RefPtr<CAttributes> a = newAttributes();
    a->addInt("top", 1);
    // Name and number are joined into one group name, so "Material" with 3 is the same group that
    // the plain name "Material3" opens further down.
    a->beginGroup("Material", 3);
    EXPECT_STREQ(a->getGroupName(), "Material3");
    a->addInt("x", 5);
    a->endGroup();
    EXPECT_STREQ(a->getGroupName(), "");
    EXPECT_FALSE(a->existsAttribute("x")) << "lookups stay in the current group";
    // Beginning a group whose name exists enters it again with its contents and makes no second
    // one; the count of two at the end depends on this.
    a->beginGroup("Material3");
    EXPECT_EQ(a->getInt("x"), 5);
    EXPECT_FALSE(a->existsAttribute("top")) << "nor climb to the parent";
    a->endGroup();
    // With a number alone the name is "group" followed by that number, and a minus sign is kept.
    a->beginGroup(0);
    EXPECT_STREQ(a->getGroupName(), "group0");
    // This begins inside "group0", so it becomes a child of that group, and two calls of endGroup
    // are needed to get back to the root.
    a->beginGroup(-12);
    EXPECT_STREQ(a->getGroupName(), "group-12");
    a->endGroup();
    a->endGroup();
    // The root counts its direct children only: "Material3" and "group0". The nested "group-12"
    // belongs to "group0".
    EXPECT_EQ(a->getGroupCount(), 2);
    a->endGroup();
    EXPECT_STREQ(a->getGroupName(), "") << "ending at the root stays at the root";
    // Two groups give the valid positions 0 and 1, so 2 is just past the end. A refused entry
    // leaves the current group as it was.
    a->enterGroup(2);
    a->enterGroup(-1);
    EXPECT_STREQ(a->getGroupName(), "") << "entering a group that does not exist is ignored";
    a->enterGroup(1);
    EXPECT_STREQ(a->getGroupName(), "group0");
    // The count follows the current group, which is now "group0" with its single child "group-12".
    EXPECT_EQ(a->getGroupCount(), 1);
}

TEST(Attributes, ClearInsideAGroupEmptiesTheTreeAndReturnsToTheRoot) {
    RefPtr<CAttributes> a = newAttributes();
    a->addInt("root", 1);
    a->beginGroup("a");
    a->addInt("in a", 2);
    a->beginGroup("b");
    a->addInt("in b", 3);
    // The current group is two levels down when the tree goes away. It has to be reset to the
    // root, or later calls would work on a group that is no longer part of the tree.
    a->clear();
    EXPECT_STREQ(a->getGroupName(), "");
    EXPECT_EQ(a->getAttributeCount(), 0);
    EXPECT_EQ(a->getGroupCount(), 0);
    // Had the old "a" survived the clear, this would enter it again and find one attribute.
    a->beginGroup("a");
    EXPECT_EQ(a->getAttributeCount(), 0) << "a new, empty group";
}

TEST(Attributes, BufferReadsCutTheTextShortAndTerminate) {
    RefPtr<CAttributes> a = newAttributes();
    a->addString("s", "hello world");
    // The space after the escape matters: a hex escape takes in every hex digit that follows, so a
    // letter from a to f there would become part of the character code.
    a->addStringW("w", L"wide \x0141 text");
    char narrow[8];
    // The filler makes a write beyond the given size visible.
    std::memset(narrow, 'x', sizeof narrow);
    // The size includes the terminator: 6 leaves room for the five letters of "hello" and the zero
    // at index 5, and index 6 keeps its filler.
    a->getString("s", narrow, 6);
    EXPECT_STREQ(narrow, "hello");
    EXPECT_EQ(narrow[6], 'x') << "nothing past the given size";
    // A size of 1 has room for the terminator alone.
    a->getString("s", narrow, 1);
    EXPECT_STREQ(narrow, "");
    // A missing name still writes an empty text, unlike getBinary, which leaves the buffer as it
    // was.
    a->getString("missing", narrow, sizeof narrow);
    EXPECT_STREQ(narrow, "");
    // The marker shows that a size of 0 writes nothing, as there is no room even for a terminator.
    narrow[0] = 'q';
    a->getString("s", narrow, 0);
    EXPECT_EQ(narrow[0], 'q');
    a->getString("s", narrow, sizeof narrow);
    EXPECT_STREQ(narrow, "hello w");

    wchar_t wide[8];
    std::wmemset(wide, L'x', 8);
    // The size counts characters, not bytes: 7 holds the six characters up to and including the
    // wide one, plus the terminator.
    a->getStringW("w", wide, 7);
    EXPECT_EQ(std::wstring(wide), L"wide \x0141");
    EXPECT_EQ(wide[7], L'x');
    char big[64];
    // 0x0141 & 0xFF is 0x41, the letter A.
    a->getString("w", big, sizeof big);
    EXPECT_STREQ(big, "wide A text") << "narrowing keeps the low eight bits";
}

TEST(Attributes, WideTextStaysWideAndNarrowTextNarrow) {
    RefPtr<CAttributes> a = newAttributes();
    a->addString("n", "abc");
    // The attribute was created by addString and stays narrow, so 0x0141 is stored as 0x41. The
    // upper bits are lost at the set; reading it back as wide text cannot restore them.
    a->setStringW("n", L"\x0141");
    EXPECT_EQ(a->getStringW("n"), L"A") << "a narrow attribute narrows what it is given";
    a->setStringW("w", L"\x0141");
    EXPECT_EQ(a->getStringW("w"), L"\x0141") << "created by setStringW: wide";
    // The byte 0xE9 has to widen to 0x00E9. Where char is signed, a plain conversion would extend
    // the sign and give a different character.
    a->setString("w", "\xE9");
    EXPECT_EQ(a->getStringW("w"), L"\x00E9");
    // A wide attribute reports the ordinary string type, so the type does not tell a caller
    // whether wide characters survive.
    EXPECT_EQ(a->getAttributeType("w"), EAT_STRING);
}

TEST(Attributes, EnumerationsByLiteralAndIndex) {
    RefPtr<CAttributes> a = newAttributes();
    const char* literals[] = {"Off", "On", nullptr};
    const char* lower[] = {"off", "on", nullptr};
    a->addEnum("mode", "On", literals, true);
    a->addEnum("byIndex", 1, literals);
    // There are two literals, so index 5 names none of them. The literal then reads as an empty
    // text, whereas a missing attribute gives a null pointer.
    a->addEnum("outside", 5, literals);
    a->addInt("plain", 1);
    EXPECT_STREQ(a->getEnumLiteral("mode"), "On");
    EXPECT_EQ(a->getEnumIndex("mode", literals), 1);
    // The index comes from looking up the held literal in the array passed in, not from the
    // attribute's own list, so "On" is not found among "off" and "on".
    EXPECT_EQ(a->getEnumIndex("mode", lower), -1) << "the caller's array is compared exactly";
    EXPECT_EQ(a->getEnumIndex("mode", nullptr), -1);
    EXPECT_EQ(a->getEnumIndex("plain", literals), -1) << "an integer has no literal";
    EXPECT_STREQ(a->getEnumLiteral("byIndex"), "On");
    EXPECT_STREQ(a->getEnumLiteral("outside"), "");
    // The integer form is the index within the held literals: "On" is second, hence 1.
    EXPECT_EQ(a->getInt("mode"), 1);

    EngineStringArray list{"keep"};
    a->getEnumLiterals("plain", list);
    ASSERT_EQ(list.size(), 1u) << "left alone for other types";
    // For an enumeration the list is replaced, not extended: "keep" gives way to "Off" and "On".
    // Appending would have made three entries.
    a->getEnumLiterals(0, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], "On");

    // Null literals leave the held ones in place, so "Off" is found there at index 0.
    a->setEnum("mode", "Off", nullptr);
    EXPECT_EQ(a->getEnumIndex(0, literals), 0);
    const char* more[] = {"Auto", nullptr};
    // "Auto" joins behind "Off" and "On", which makes its index 2 and leaves the indices of the
    // older literals unchanged.
    a->setEnum(0, "Auto", more);
    a->getEnumLiterals("mode", list);
    EXPECT_EQ(list.size(), 3u) << "new literals join the held ones";
    EXPECT_EQ(a->getInt("mode"), 2);
    // Created without any literals, the attribute has nothing to match "x" against, so its integer
    // form is -1.
    a->setEnum("new", "x", nullptr);
    EXPECT_EQ(a->getAttributeType("new"), EAT_ENUM);
    EXPECT_EQ(a->getInt("new"), -1);
}

TEST(Attributes, BinaryDataIsKeptAsHexText) {
    RefPtr<CAttributes> a = newAttributes();
    const uint8_t bytes[] = {0x00, 0xFF};
    a->addBinary("b", bytes, 2);
    EXPECT_EQ(a->getAttributeType("b"), EAT_BINARY);
    EXPECT_EQ(std::wstring(a->getAttributeTypeName("b")), L"binary");
    // Each byte becomes two lower-case digits, high half first, leading zeros included; without
    // those the byte boundaries would be lost.
    EXPECT_EQ(a->getString("b"), "00ff");
    uint8_t out[4] = {9, 9, 9, 9};
    // Four bytes are asked for and two are held. The rest is filled with zeros, which the initial
    // nines make visible.
    a->getBinary("b", out, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0x00}));
    const uint8_t other[] = {0x0A, 0x1B, 0xC0};
    a->setBinary(0, other, 3);
    EXPECT_EQ(a->getString(0), "0a1bc0");
    // Three bytes are held but only two requested, so 0xC0 is not written and out[2] keeps the
    // zero from the earlier read.
    a->getBinary(0, out, 2);
    EXPECT_EQ(out[0] * 256 + out[1], 0x0A1B) << "at most the given length";
    EXPECT_EQ(out[2], 0x00);
    // An odd number of digits: "0a" gives 0x0A, and the single "1" left over counts as the high
    // half of its byte, giving 0x10. The bytes behind it are zero.
    a->addBinary("t", L"0a1", true);
    a->getBinary("t", out, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x0A, 0x10, 0x00, 0x00}));
    a->setBinary("new", bytes, 2);
    EXPECT_EQ(a->getAttributeType("new"), EAT_BINARY);
    a->setBinary("new", nullptr, 0);
    EXPECT_EQ(a->getString("new"), "");
}

TEST(Attributes, ArraysAreCopiedInAndOut) {
    RefPtr<CAttributes> a = newAttributes();
    EngineWStringArray list{L"one", L"t\x0141o"};
    a->addArray("list", list);
    // Growing the caller's list after the add must not reach the attribute, which still holds two
    // entries.
    list.push_back(L"three");
    EXPECT_EQ(a->getArray("list").size(), 2u);
    a->setArray(0, list);
    EXPECT_EQ(a->getArray(0), list);
    EXPECT_EQ(a->getStringW("list"), L"") << "no text form";
    // An empty array is a value like any other, so the set by name creates the attribute; only a
    // null text means removal.
    a->setArray("other", EngineWStringArray{});
    EXPECT_EQ(a->getAttributeType("other"), EAT_STRINGWARRAY);
    EXPECT_TRUE(a->getArray("other").empty());
}

// Each value type: its attribute class (by type name), the value back by name and by
// position, a set on the existing attribute, and an attribute made from text.
TEST(Attributes, EveryValueTypeHasItsSixOperations) {
    RefPtr<CAttributes> a = newAttributes();
    // One row per value type. The first value is read back by position and the changed one by
    // name, so both getter overloads are exercised. The type name is also the key into the table
    // of text adds below, so a new row needs an entry there too.
    struct Row {
        const wchar_t* typeName;
        std::function<void(CAttributes&)> add;      // adds "v" with a value
        std::function<bool(CAttributes&, int32_t)> holdsValue;
        std::function<void(CAttributes&)> change;   // sets "v" to another value
        std::function<bool(CAttributes&)> holdsChange;
        // Text is read leniently. Missing numbers become 0, so "7" gives (7, 0, 0); surplus ones
        // are dropped, as the 5 in "1 2 3 4 5"; and brackets, semicolons or blanks separate as
        // well as commas. Integer types cut fractions toward zero, so "5.9, -6.9" gives (5, -6).
        const wchar_t* text;                         // made from this text as "t"
        std::function<bool(CAttributes&)> holdsText;
    };
    // The matrix row captures this by reference, so it has to be declared before the table and
    // outlive the calls in the loop.
    const matrix4 translate = matrix4::translation(vector3d(1, 2, 3));
    // The colour text is hexadecimal with alpha first: "80ff0000" is alpha 0x80 and red 0xff,
    // which is color(255, 0, 0, 128) in the constructor's red, green, blue, alpha order. A colorf
    // with three numbers gets alpha 0 from the rule for missing numbers, not 1.
    const std::vector<Row> rows = {
        {L"int", [](CAttributes& c) { c.addInt("v", -7); }, [](CAttributes& c, int32_t i) { return c.getInt(i) == -7; },
         [](CAttributes& c) { c.setInt("v", 8); }, [](CAttributes& c) { return c.getInt("v") == 8; }, L" 42x",
         [](CAttributes& c) { return c.getInt("t") == 42; }},
        {L"float", [](CAttributes& c) { c.addFloat("v", 1.5f); },
         [](CAttributes& c, int32_t i) { return c.getFloat(i) == 1.5f; }, [](CAttributes& c) { c.setFloat("v", -2.0f); },
         [](CAttributes& c) { return c.getFloat("v") == -2.0f; }, L"0.25", [](CAttributes& c) { return c.getFloat("t") == 0.25f; }},
        {L"bool", [](CAttributes& c) { c.addBool("v", true); }, [](CAttributes& c, int32_t i) { return c.getBool(i); },
         [](CAttributes& c) { c.setBool("v", false); }, [](CAttributes& c) { return !c.getBool("v"); }, L"true",
         [](CAttributes& c) { return c.getBool("t"); }},
        {L"color", [](CAttributes& c) { c.addColor("v", color(1, 2, 3, 4)); },
         [](CAttributes& c, int32_t i) { return c.getColor(i) == color(1, 2, 3, 4); },
         [](CAttributes& c) { c.setColor("v", color(255, 0, 0, 255)); },
         [](CAttributes& c) { return c.getColor("v") == color(255, 0, 0, 255); }, L"80ff0000",
         [](CAttributes& c) { return c.getColor("t") == color(255, 0, 0, 128); }},
        {L"colorf", [](CAttributes& c) { c.addColorf("v", colorf(0.5f, 0.25f, 2, 1)); },
         [](CAttributes& c, int32_t i) { return c.getColorf(i) == colorf(0.5f, 0.25f, 2, 1); },
         [](CAttributes& c) { c.setColorf("v", colorf(0, 0, 0, 0)); },
         [](CAttributes& c) { return c.getColorf("v") == colorf(0, 0, 0, 0); }, L"1, 0.5, 0",
         [](CAttributes& c) { return c.getColorf("t") == colorf(1, 0.5f, 0, 0); }},
        {L"vector2di", [](CAttributes& c) { c.addVector2di("v", vector2di(-1, 2)); },
         [](CAttributes& c, int32_t i) { return c.getVector2di(i) == vector2di(-1, 2); },
         [](CAttributes& c) { c.setVector2di("v", vector2di(3, 4)); },
         [](CAttributes& c) { return c.getVector2di("v") == vector2di(3, 4); }, L"5.9, -6.9",
         [](CAttributes& c) { return c.getVector2di("t") == vector2di(5, -6); }},
        {L"vector3di", [](CAttributes& c) { c.addVector3di("v", vector3di(1, 2, 3)); },
         [](CAttributes& c, int32_t i) { return c.getVector3di(i) == vector3di(1, 2, 3); },
         [](CAttributes& c) { c.setVector3di("v", vector3di(0, 0, 9)); },
         [](CAttributes& c) { return c.getVector3di("v") == vector3di(0, 0, 9); }, L"7",
         [](CAttributes& c) { return c.getVector3di("t") == vector3di(7, 0, 0); }},
        {L"vector4di", [](CAttributes& c) { c.addVector4di("v", vector4di(1, 2, 3, 4)); },
         [](CAttributes& c, int32_t i) { return c.getVector4di(i) == vector4di(1, 2, 3, 4); },
         [](CAttributes& c) { c.setVector4di("v", vector4di(4, 3, 2, 1)); },
         [](CAttributes& c) { return c.getVector4di("v") == vector4di(4, 3, 2, 1); }, L"1 2 3 4 5",
         [](CAttributes& c) { return c.getVector4di("t") == vector4di(1, 2, 3, 4); }},
        {L"vector2d", [](CAttributes& c) { c.addVector2d("v", vector2d(0.5f, 2)); },
         [](CAttributes& c, int32_t i) { return c.getVector2d(i) == vector2d(0.5f, 2); },
         [](CAttributes& c) { c.setVector2d("v", vector2d(1, 1)); },
         [](CAttributes& c) { return c.getVector2d("v") == vector2d(1, 1); }, L"(3;4)",
         [](CAttributes& c) { return c.getVector2d("t") == vector2d(3, 4); }},
        {L"vector3d", [](CAttributes& c) { c.addVector3d("v", vector3d(1, 2, 3)); },
         [](CAttributes& c, int32_t i) { return c.getVector3d(i) == vector3d(1, 2, 3); },
         [](CAttributes& c) { c.setVector3d("v", vector3d(3, 2, 1)); },
         [](CAttributes& c) { return c.getVector3d("v") == vector3d(3, 2, 1); }, L"1.5, -2, 3e2",
         [](CAttributes& c) { return c.getVector3d("t") == vector3d(1.5f, -2, 300); }},
        {L"vector4d", [](CAttributes& c) { c.addVector4d("v", vector4d(1, 2, 3, 4)); },
         [](CAttributes& c, int32_t i) { return c.getVector4d(i) == vector4d(1, 2, 3, 4); },
         [](CAttributes& c) { c.setVector4d("v", vector4d()); },
         [](CAttributes& c) { return c.getVector4d("v") == vector4d(); }, L"1, 2, 3, 4",
         [](CAttributes& c) { return c.getVector4d("t") == vector4d(1, 2, 3, 4); }},
        {L"rect", [](CAttributes& c) { c.addRect("v", rect(1, 2, 3, 4)); },
         [](CAttributes& c, int32_t i) { return c.getRect(i) == rect(1, 2, 3, 4); },
         [](CAttributes& c) { c.setRect("v", rect(-1, -2, 5, 6)); },
         [](CAttributes& c) { return c.getRect("v") == rect(-1, -2, 5, 6); }, L"1.9, 2.9, 3.9, 4.9",
         [](CAttributes& c) { return c.getRect("t") == rect(1, 2, 3, 4); }},
        {L"matrix", [&](CAttributes& c) { c.addMatrix("v", translate); },
         [&](CAttributes& c, int32_t i) { return c.getMatrix(i).equals(translate); },
         [](CAttributes& c) { c.setMatrix("v", matrix4()); },
         [](CAttributes& c) { return c.getMatrix("v").equals(matrix4()); }, L"2",
         [](CAttributes& c) {
             // The single number fills element 0 and the others become 0, the diagonal included,
             // so a short text does not start from an identity. The matrix must also not report
             // itself as one, or code relying on that would ignore its elements.
             matrix4 m = c.getMatrix("t");
             return m[0] == 2 && m[5] == 0 && m[15] == 0 && !m.getDefinitelyIdentityMatrix();
         }},
        {L"quaternion", [](CAttributes& c) { c.addQuaternion("v", quaternion(0, 0, 1, 0)); },
         [](CAttributes& c, int32_t i) { return c.getQuaternion(i) == quaternion(0, 0, 1, 0); },
         [](CAttributes& c) { c.setQuaternion("v", quaternion()); },
         [](CAttributes& c) { return c.getQuaternion("v") == quaternion(); }, L"0, 0, 0",
         [](CAttributes& c) { return c.getQuaternion("t") == quaternion(0, 0, 0, 0); }},
        {L"box3d", [](CAttributes& c) { c.addBox3d("v", box3d(vector3d(-1, -1, -1), vector3d(1, 1, 1))); },
         [](CAttributes& c, int32_t i) { return c.getBox3d(i) == box3d(vector3d(-1, -1, -1), vector3d(1, 1, 1)); },
         [](CAttributes& c) { c.setBox3d("v", box3d(vector3d(0, 0, 0), vector3d(2, 2, 2))); },
         [](CAttributes& c) { return c.getBox3d("v") == box3d(vector3d(0, 0, 0), vector3d(2, 2, 2)); }, L"1, 2, 3",
         [](CAttributes& c) { return c.getBox3d("t") == box3d(vector3d(1, 2, 3), vector3d(0, 0, 0)); }},
        {L"plane", [](CAttributes& c) { c.addPlane("v", plane3d(vector3d(0, 0, 1), 5)); },
         [](CAttributes& c, int32_t i) { return c.getPlane(i) == plane3d(vector3d(0, 0, 1), 5); },
         [](CAttributes& c) { c.setPlane("v", plane3d(vector3d(1, 0, 0), -1)); },
         [](CAttributes& c) { return c.getPlane("v") == plane3d(vector3d(1, 0, 0), -1); }, L"0, 1, 0, -2.5",
         [](CAttributes& c) { return c.getPlane("t") == plane3d(vector3d(0, 1, 0), -2.5f); }},
        {L"triangle", [](CAttributes& c) { c.addTriangle("v", triangle3d(vector3d(1, 0, 0), vector3d(0, 1, 0), vector3d(0, 0, 1))); },
         [](CAttributes& c, int32_t i) {
             return c.getTriangle(i) == triangle3d(vector3d(1, 0, 0), vector3d(0, 1, 0), vector3d(0, 0, 1));
         },
         [](CAttributes& c) { c.setTriangle("v", triangle3d()); },
         [](CAttributes& c) { return c.getTriangle("v") == triangle3d(); }, L"1 2 3 4 5 6 7 8 9",
         [](CAttributes& c) { return c.getTriangle("t").pointC == vector3d(7, 8, 9); }},
        {L"line2d", [](CAttributes& c) { c.addLine2d("v", line2d(vector2d(1, 2), vector2d(3, 4))); },
         [](CAttributes& c, int32_t i) { return c.getLine2d(i) == line2d(vector2d(1, 2), vector2d(3, 4)); },
         [](CAttributes& c) { c.setLine2d("v", line2d()); }, [](CAttributes& c) { return c.getLine2d("v") == line2d(); },
         L"5, 6", [](CAttributes& c) { return c.getLine2d("t") == line2d(vector2d(5, 6), vector2d(0, 0)); }},
        {L"line3d", [](CAttributes& c) { c.addLine3d("v", line3d(vector3d(1, 2, 3), vector3d(4, 5, 6))); },
         [](CAttributes& c, int32_t i) { return c.getLine3d(i) == line3d(vector3d(1, 2, 3), vector3d(4, 5, 6)); },
         [](CAttributes& c) { c.setLine3d("v", line3d()); }, [](CAttributes& c) { return c.getLine3d("v") == line3d(); },
         L"-1", [](CAttributes& c) { return c.getLine3d("t") == line3d(vector3d(-1, 0, 0), vector3d(0, 0, 0)); }},
        {L"userPointer", [](CAttributes& c) { c.addUserPointer("v", reinterpret_cast<void*>(uintptr_t(0x1234))); },
         [](CAttributes& c, int32_t i) { return c.getUserPointer(i) == reinterpret_cast<void*>(uintptr_t(0x1234)); },
         [](CAttributes& c) { c.setUserPointer("v", nullptr); },
         [](CAttributes& c) { return c.getUserPointer("v") == nullptr; }, L"0xbeef",
         [](CAttributes& c) { return c.getUserPointer("t") == reinterpret_cast<void*>(uintptr_t(0xbeef)); }},
    };
    // The text form of each add.
#define FROM_TEXT(Name, type) {type, [](CAttributes& c, const wchar_t* t) { c.add##Name("t", t); }}
    // The overload is fixed at compile time, so the loop needs this table to pick the right add
    // from a type name at run time. The wide text argument selects the text form of each add.
    const std::map<std::wstring, std::function<void(CAttributes&, const wchar_t*)>> addFromText = {
        FROM_TEXT(Int, L"int"),           FROM_TEXT(Float, L"float"),         FROM_TEXT(Bool, L"bool"),
        FROM_TEXT(Color, L"color"),       FROM_TEXT(Colorf, L"colorf"),       FROM_TEXT(Vector2di, L"vector2di"),
        FROM_TEXT(Vector3di, L"vector3di"), FROM_TEXT(Vector4di, L"vector4di"), FROM_TEXT(Vector2d, L"vector2d"),
        FROM_TEXT(Vector3d, L"vector3d"), FROM_TEXT(Vector4d, L"vector4d"),   FROM_TEXT(Rect, L"rect"),
        FROM_TEXT(Matrix, L"matrix"),     FROM_TEXT(Quaternion, L"quaternion"), FROM_TEXT(Box3d, L"box3d"),
        FROM_TEXT(Plane, L"plane"),       FROM_TEXT(Triangle, L"triangle"),   FROM_TEXT(Line2d, L"line2d"),
        FROM_TEXT(Line3d, L"line3d"),     FROM_TEXT(UserPointer, L"userPointer"),
    };
#undef FROM_TEXT
    // Each row runs three rounds on an emptied container: add then change, change with nothing
    // there, and creation from text.
    for (const Row& row : rows) {
        // Narrows the wide name one character at a time, which is enough because the type names
        // are plain ASCII. It tells which row a failure belongs to.
        SCOPED_TRACE(std::string(row.typeName, row.typeName + std::wcslen(row.typeName)));
        a->clear();
        // Takes position 0 so that "v" lands at 1, the position asked for below. A getter that
        // ignored its position would read this entry instead.
        a->addInt("first", 0);
        row.add(*a);
        EXPECT_EQ(std::wstring(a->getAttributeTypeName("v")), row.typeName);
        EXPECT_TRUE(row.holdsValue(*a, 1));
        row.change(*a);
        EXPECT_TRUE(row.holdsChange(*a));
        EXPECT_EQ(a->getAttributeCount(), 2) << "a set by name on an existing attribute adds nothing";
        a->clear();
        // The same change as before, but now without a "v" to land in, so it has to create one of
        // the setter's type.
        row.change(*a);
        EXPECT_EQ(std::wstring(a->getAttributeTypeName("v")), row.typeName) << "a set by name creates";
        EXPECT_TRUE(row.holdsChange(*a));
        a->clear();
        // at() throws for a key that is not in the table, so a row without a matching entry cannot
        // pass unnoticed.
        addFromText.at(row.typeName)(*a, row.text);
        ASSERT_EQ(a->getAttributeCount(), 1);
        EXPECT_EQ(std::wstring(a->getAttributeTypeName(0)), row.typeName);
        EXPECT_TRUE(row.holdsText(*a));
    }
}

TEST(Attributes, TexturesAndLightsAreCountedAndHoldTheDriver) {
    // Declared first and therefore destroyed last, after the driver, the texture and the light
    // below.
    kztest::ScopedEngine engine;
    RefPtr<IVideoDriver> driver = createNullDriver(nullptr);
    RefPtr<ITexture> texture = driver->createTexture("rock", STextureDesc());
    // Ties the texture to a file name. The text form "tex/rock.png;rock" takes its first half from
    // here, and the lookup by text further down relies on it.
    ASSERT_TRUE(driver->getTextureManager()->registerLoadedTexture(texture.get(), texture->getPixelFormat(),
                                                                   "tex/rock.png"));
    RefPtr<CLight> light;
    CLight::allocate(light);
    // Taken after the registration, so references that exist before the container does cancel out
    // and only the container's own are measured.
    const int32_t textureRefs = texture->getReferenceCount();
    const int32_t driverRefs = driver->getReferenceCount();
    {
        RefPtr<CAttributes> a = newAttributes(driver.get());
        EXPECT_EQ(a->getDriver(), driver.get());
        a->addTexture("T", texture.get());
        a->addLight("L", light.get());
        // The attribute holds a counted reference of its own, so the texture stays alive even if
        // the caller drops its pointer.
        EXPECT_EQ(texture->getReferenceCount(), textureRefs + 1);
        // Only the local pointer held the light so far, so an absolute count works here: one for
        // it and one for the attribute.
        EXPECT_EQ(light->getReferenceCount(), 2);
        EXPECT_EQ(a->getTexture("T"), texture);
        EXPECT_EQ(a->getLight(1), light);
        // The file name comes first, then a semicolon, then the texture's own name.
        EXPECT_EQ(a->getStringW("T"), L"tex/rock.png;rock");
        EXPECT_EQ(a->getStringW("L"), L"light");

        // Text looks the texture up through the driver's texture manager.
        a->addTexture("byText", L"tex/rock.png;rock");
        EXPECT_EQ(a->getTexture("byText"), texture);
        a->setTexture("byText", nullptr);
        // Read as a bool, a texture attribute says whether it holds a texture.
        EXPECT_FALSE(a->getBool("byText"));
        // "light" is exactly what a light attribute gives as its text, so a light does not survive
        // a round trip through text, while a registered texture does.
        a->addLight("noLight", L"light");
        EXPECT_FALSE(a->getLight("noLight")) << "no text makes a light";
        // Only an increase is checked, not how many references the container and its attributes
        // take between them.
        EXPECT_GT(driver->getReferenceCount(), driverRefs);
    }
    // The container went out of scope at the brace above, so every reference it took on the
    // texture, the light and the driver must be back.
    EXPECT_EQ(texture->getReferenceCount(), textureRefs);
    EXPECT_EQ(light->getReferenceCount(), 1);
    EXPECT_EQ(driver->getReferenceCount(), driverRefs);

    // Without a driver no text finds a texture, but given textures are held.
    RefPtr<CAttributes> bare = newAttributes();
    // The attribute is still created, only with no texture in it, which is why the set that
    // follows finds a "T" at position 0.
    bare->addTexture("T", L"tex/rock.png;rock");
    EXPECT_FALSE(bare->getTexture("T"));
    bare->setTexture("T", texture.get());
    EXPECT_EQ(bare->getTexture(0), texture);
    // The file half of the text needs the texture manager and becomes "<null>" without one; the
    // name half comes from the texture itself.
    EXPECT_EQ(bare->getString("T"), "<null>;rock") << "no manager to name the file";
}

// The file system serves as a factory here: the container it returns is in the same state as a
// newly constructed one, at the root with no attributes and no groups.
TEST(Attributes, TheFileSystemMakesEmptyContainersBoundToTheDriver) {
    kztest::ScopedEngine engine;
    RefPtr<IVideoDriver> driver = createNullDriver(nullptr);
    RefPtr<IFileSystem> fs(new CKzfFileSystem(nullptr));
    RefPtr<CAttributes> a = fs->createEmptyAttributes(driver.get());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getDriver(), driver.get());
    EXPECT_EQ(a->getAttributeCount(), 0);
    EXPECT_EQ(a->getGroupCount(), 0);
    EXPECT_STREQ(a->getGroupName(), "");
    // A null driver is accepted and still yields a container, so a null result cannot be read as a
    // sign of a missing driver.
    RefPtr<CAttributes> none = fs->createEmptyAttributes(nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->getDriver(), nullptr);
}
