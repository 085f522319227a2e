// The attribute values: conversions between types, the text forms both ways, the number
// scanner, the fallbacks, and the texture attribute's two calls into the texture manager.
#include "quarra/io/CAttributeImpl.h"
#include "quarra/video/CLight.h"
#include "quarra/video/CNullDriver.h"

#include "../core/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace quarra;

namespace {

// Gives a new attribute an owner at once. Used inside an expression, as in hold(new
// X)->getString(), the attribute lives until the end of that full expression and is then released.
template <class A>
RefPtr<A> hold(A* attribute) {
    return RefPtr<A>(attribute);
}

// The C library's general form with its six significant digits, or the fewest beyond them
// that read back as the same float (at most nine).
EngineString glibcG(float value) {
    char text[64];
    for (int digits = 6; digits <= 9; ++digits) {
        // Tries six digits first and adds one at a time. 0.1f stops at "0.1", while 1234567 with
        // six digits is "1.23457e+06", which reads back as another number, so it takes a seventh
        // and becomes "1234567".
        std::snprintf(text, sizeof text, "%.*g", digits, double(value));
        const float back = std::strtof(text, nullptr);
        // The bits are compared and not the values, so -0 is not mistaken for 0. NaN never equals
        // itself and gets a condition of its own.
        if (std::memcmp(&back, &value, sizeof value) == 0 || (value != value && back != back)) break;
    }
    return text;
}

} // namespace

TEST(AttributeValues, NumberTextsConvertBothWays) {
    struct Case {
        const char* text;
        vector3d value;
        const char* back;
    };
    // Numbers are picked up in order and whatever stands between them is skipped. A fourth number
    // is dropped and a missing one reads 0, so "7" becomes 7, 0, 0.
    const Case cases[] = {
        {"1.5, -2, 3e2", {1.5f, -2, 300}, "1.5, -2, 300"}, // an exponent after an integer
        {"1e+06, 2.5E-3, -4e1", {1e6f, 0.0025f, -40}, "1e+06, 0.0025, -40"}, // signs and capitals
        {"1e, 2e+, 3", {1, 2, 3}, "1, 2, 3"}, // an "e" without digits is no exponent
        {"7", {7, 0, 0}, "7, 0, 0"},
        {"1, 2, 3, 4", {1, 2, 3}, "1, 2, 3"},
        {"1 2 3", {1, 2, 3}, "1, 2, 3"},
        {"(1;2;3)", {1, 2, 3}, "1, 2, 3"},
        {"+4, .5, x-0.25", {4, 5, -0.25f}, "4, 5, -0.25"}, // '+' and '.' only separate
        {"1.5e2, 2.5e-1, 1.e1", {150, 0.25f, 10}, "150, 0.25, 10"}, // a '.' starts a fraction
        {"", {0, 0, 0}, "0, 0, 0"},
        {"no numbers", {0, 0, 0}, "0, 0, 0"},
        {"1.00000000000000000000, 2", {1, 2, 0}, "1, 2, 0"}, // 20 fraction digits
        {"-", {-0.0f, 0, 0}, "-0, 0, 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts from nines, so a component that the text fails to overwrite shows up in the
        // comparison.
        auto a = hold(new CVector3dAttribute(vector3d(9, 9, 9)));
        a->setString(c.text);
        EXPECT_EQ(a->getVector3d(), c.value);
        EXPECT_EQ(a->getString(), c.back);
        // The same text, widened one character at a time, has to give the same numbers.
        a->setStringW(EngineWString(c.text, c.text + std::strlen(c.text)).c_str());
        EXPECT_EQ(a->getVector3d(), c.value) << "the wide text is narrowed first";
        EXPECT_EQ(a->getStringW(), EngineWString(c.back, c.back + std::strlen(c.back)));
    }
    // A fraction longer than the table of powers stays a number near its value.
    auto a = hold(new CFloatAttribute(0));
    a->setString("0.12345678901234567890123");
    EXPECT_TRUE(std::isfinite(a->getFloat()));
    a->setString("3.000000000000000000000000000001");
    // The digit in the thirtieth place is far below the precision of a float, so the result is
    // exactly 3.
    EXPECT_EQ(a->getFloat(), 3.0f);
}

TEST(AttributeValues, TheScannerReadsFromTheFirstCharacter) {
    struct Case {
        const char* text;
        float value;
        size_t consumed;
    };
    // The last column is how far the scanner moves. " 5" is not read at all, "5e" stops before the
    // letter, and "12." takes the point along. The integer 4294967296, which is 2 to the 32nd,
    // comes out as 0, and exponents out of range give 0 or infinity.
    const Case cases[] = {
        {" 5", 0, 0},         {"5", 5, 1},        {"-0.25", -0.25f, 5}, {"5e3", 5000, 3},
        {"5e", 5, 1},         {"-inf", -std::numeric_limits<float>::infinity(), 4},
        {"Infinity!", std::numeric_limits<float>::infinity(), 8},  {"1e-50", 0, 5},
        {"2.5e3x", 2500, 5},  {"1.5e-2", 0.015f, 6}, {"12.", 12, 3},     {"4294967296", 0, 10},
        {"1.5e99999", std::numeric_limits<float>::infinity(), 9},       {"0.1", 0.1f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* p = c.text;
        // The scanner moves the pointer it is given, which is how the next line can tell the
        // characters consumed.
        EXPECT_EQ(scanAttributeNumber(p), c.value);
        EXPECT_EQ(size_t(p - c.text), c.consumed);
        // Starts at 1, so that the texts which read as 0 are seen to overwrite the old value.
        auto f = hold(new CFloatAttribute(1));
        f->setString(c.text);
        EXPECT_EQ(f->getFloat(), c.value);
    }
}

TEST(AttributeValues, GeneralFormMatchesTheCLibrary) {
    // Chosen for the turning points of the format: 100000 and 1000000 around the sixth digit, the
    // largest and smallest normal floats, a denormal, negative zero and the infinities.
    const float values[] = {1,       0.5f,     1234567,  0.00001f, -3.25f,    100000,     1000000, 0.1f,
                            1e30f,   -0.0f,    3.4028235e38f, 1.17549435e-38f, 1e-45f, 123456.7f, 0.000123456f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (float v : values) {
        SCOPED_TRACE(glibcG(v).c_str());
        EXPECT_EQ(hold(new CFloatAttribute(v))->getString(), glibcG(v));
        EXPECT_EQ(hold(new CVector2dAttribute(vector2d(v, 1)))->getString(), glibcG(v) + ", 1");
        auto s = hold(new CStringAttribute(""));
        s->setFloat(v);
        EXPECT_EQ(s->getString(), glibcG(v));
    }
    // Fixed texts, so that the rule does not rest on the helper above alone. The largest float
    // needs eight digits, and 0.00001 is small enough for the exponent form.
    EXPECT_EQ(hold(new CFloatAttribute(1234567))->getString(), "1234567");
    EXPECT_EQ(hold(new CFloatAttribute(0.1f))->getString(), "0.1");
    EXPECT_EQ(hold(new CFloatAttribute(3.4028235e38f))->getString(), "3.4028235e+38");
    EXPECT_EQ(hold(new CFloatAttribute(0.00001f))->getString(), "1e-05");
}

TEST(AttributeValues, RectanglesTruncateAndRepeatAMissingCorner) {
    auto r = hold(new CRectAttribute(rect()));
    r->setString("1.9, 2.9, 3.9, 4.9");
    EXPECT_EQ(r->getRect(), rect(1, 2, 3, 4));
    EXPECT_EQ(r->getString(), "1, 2, 3, 4");
    // Truncation goes towards zero, so -1.9 becomes -1 and not -2.
    r->setString("-1.9 5");
    EXPECT_EQ(r->getRect(), rect(-1, 5, 0, 0)) << "four numbers held, the rest 0";
    // Fewer than four numbers: the second corner is the first.
    EXPECT_EQ(hold(new CVector2diAttribute(vector2di(5, 6)))->getRect(), rect(5, 6, 5, 6));
    // The third number is there and serves as the second corner's x; only its y is missing and
    // repeats the 2 of the first corner.
    EXPECT_EQ(hold(new CVector3diAttribute(vector3di(1, 2, 3)))->getRect(), rect(1, 2, 3, 2));
    auto one = hold(new CNumberListAttribute(1, true));
    one->setFloat(7.5f);
    // One number is held: 7.5 truncates to 7, the missing y is 0, and the second corner repeats
    // both.
    EXPECT_EQ(one->getRect(), rect(7, 0, 7, 0));
    EXPECT_EQ(hold(new CNumberListAttribute(0, true))->getRect(), rect());
}

TEST(AttributeValues, ColoursReadAsWordsAndHexText) {
    auto cf = hold(new CColorfAttribute(colorf(1, 0, 0, 1)));
    EXPECT_EQ(uint32_t(cf->getInt()), 0x0000FFFFu) << "alpha in the low byte, red next";
    EXPECT_EQ(cf->getString(), "1, 0, 0, 1");
    EXPECT_EQ(cf->getStringW(), L"1, 0, 0, 1");

    auto c = hold(new CColorAttribute(color(255, 0, 0, 255)));
    EXPECT_EQ(uint32_t(c->getInt()), 0x0000FFFFu);
    // The hex text runs alpha, red, green, blue, two digits each, which is not the byte order of
    // the integer above.
    EXPECT_EQ(c->getStringW(), L"ffff0000");
    EXPECT_EQ(c->getString(), "1, 0, 0, 1") << "the narrow text stays numeric";
    c->setString("80ff0000");
    EXPECT_EQ(c->getColor(), color(255, 0, 0, 128));
    // Capitals count as hex digits here: alpha 255, red 0, green 255, blue 127.
    c->setStringW(L"FF00ff7f");
    EXPECT_EQ(c->getColor(), color(0, 255, 127, 255));
    // "c0" gives alpha 192 and the single "f" gives red 15; green and blue have no digits left and
    // are 0.
    c->setString("c0f");
    EXPECT_EQ(c->getColor(), color(15, 0, 0, 192)) << "a short text fills what it can";
    c->setString("");
    EXPECT_EQ(c->getColor(), color(0, 0, 0, 0));

    // From the low byte up the word holds alpha 0x10, red 0x20, green 0x40 and blue 0x80.
    c->setInt(int32_t(0x80402010u));
    EXPECT_EQ(c->getColor(), color(0x20, 0x40, 0x80, 0x10));
    // The fraction is cut off first: 65535 is 0x0000FFFF, so alpha and red are 255.
    c->setFloat(65535.9f);
    EXPECT_EQ(c->getColor(), color(255, 0, 0, 255));
    EXPECT_EQ(hold(new CColorAttribute(color(0, 0, 0, 255)))->getFloat(), 255.0f);
    // Blue is the top byte, so the word is 255 times 2 to the 24th. Read as a signed number it
    // would be negative.
    EXPECT_EQ(hold(new CColorAttribute(color(0, 0, 255, 0)))->getFloat(), 4278190080.0f) << "unsigned";

    // Three numbers give alpha 0; components outside 0..1 wrap as bytes.
    auto three = hold(new CVector3dAttribute(vector3d(1, 0.5f, 2)));
    EXPECT_EQ(three->getColorf(), colorf(1, 0.5f, 2, 0));
    // Components are multiplied by 255 and truncated: 0.5 gives 127, and 2 gives 510, which wraps
    // to 254 in a byte.
    EXPECT_EQ(three->getColor(), color(255, 127, 254, 0));
    // Integer storage counts 0..255.
    auto ints = hold(new CVector4diAttribute(vector4di()));
    ints->setColorf(colorf(1, 0.5f, 0, 1));
    EXPECT_EQ(ints->getVector4di(), vector4di(255, 127, 0, 255));
    // A byte colour goes into integer storage unscaled, unlike the float colour before it.
    ints->setColor(color(1, 2, 3, 4));
    EXPECT_EQ(ints->getVector4di(), vector4di(1, 2, 3, 4));
    EXPECT_EQ(ints->getColor(), color(1, 2, 3, 4));
}

TEST(AttributeValues, CompositeReadsFillMissingComponentsWithZero) {
    auto three = hold(new CVector3dAttribute(vector3d(1, 2, 3)));
    EXPECT_EQ(three->getQuaternion(), quaternion(1, 2, 3, 0)) << "W = 0";
    EXPECT_EQ(three->getVector4d(), vector4d(1, 2, 3, 0));
    EXPECT_EQ(three->getPlane(), plane3d(vector3d(1, 2, 3), 0));
    EXPECT_EQ(three->getInt(), 1);
    EXPECT_TRUE(three->getBool());
    EXPECT_FALSE(hold(new CVector3dAttribute(vector3d()))->getBool());

    matrix4 t = three->getMatrix();
    // Three floats are taken as a translation.
    EXPECT_TRUE(t.equals(matrix4::translation(vector3d(1, 2, 3))));
    EXPECT_FALSE(t.getDefinitelyIdentityMatrix());
    matrix4 t4 = hold(new CVector4dAttribute(vector4d(1, 2, 3, 4)))->getMatrix();
    // With four floats the fourth goes into the last element of the matrix.
    EXPECT_EQ(t4[15], 4.0f);
    // Two floats are too few for a translation, and three integers do not count as one, so both
    // give the plain identity.
    EXPECT_TRUE(hold(new CVector2dAttribute(vector2d(1, 2)))->getMatrix().getDefinitelyIdentityMatrix());
    EXPECT_TRUE(hold(new CVector3diAttribute(vector3di(1, 2, 3)))->getMatrix().getDefinitelyIdentityMatrix());

    // A plain list takes the matrix elements it has and clears the flag.
    auto list = hold(new CNumberListAttribute(2, true));
    list->setString("5 6");
    matrix4 m = list->getMatrix();
    EXPECT_EQ(m[0], 5.0f);
    EXPECT_EQ(m[1], 6.0f);
    // The elements the list cannot supply keep their identity values.
    EXPECT_EQ(m[5], 1.0f);
    EXPECT_FALSE(m.getDefinitelyIdentityMatrix());
    // An empty list overwrites nothing, so the flag stays set.
    EXPECT_TRUE(hold(new CNumberListAttribute(0, true))->getMatrix().getDefinitelyIdentityMatrix());

    auto q = hold(new CQuaternionAttribute(quaternion(0, 0, 0, 1)));
    matrix4 qm = q->getMatrix();
    EXPECT_TRUE(qm.equals(matrix4()));
    EXPECT_FALSE(qm.getDefinitelyIdentityMatrix()) << "identity elements, flag clear";
    // A turn of 0.5 radians about Z: the quaternion holds the sine and cosine of half the angle.
    quaternion turned(0, 0, std::sin(0.25f), std::cos(0.25f));
    matrix4 turn;
    turned.getMatrix(turn);
    quaternion back = hold(new CMatrixAttribute(turn))->getQuaternion();
    // The way through the matrix and back costs some rounding, so the comparison needs a
    // tolerance.
    EXPECT_NEAR(back.Z, turned.Z, 1e-6f);
    EXPECT_NEAR(back.W, turned.W, 1e-6f);
}

TEST(AttributeValues, TrianglesReadAsThePlaneThroughTheirPoints) {
    auto t = hold(new CTriangleAttribute(triangle3d(vector3d(0, 0, 2), vector3d(3, 0, 2), vector3d(0, 3, 2))));
    plane3d p = t->getPlane();
    // The edges (3, 0, 0) and (0, 3, 0) have the cross product (0, 0, 9), which has length 1 once
    // normalised. D is minus the product of normal and point, here -2.
    EXPECT_EQ(p.Normal, vector3d(0, 0, 1)) << "normalised";
    EXPECT_EQ(p.D, -2.0f);
    // Three points on one line give a zero cross product. Dividing by its length would fill the
    // plane with NaN.
    auto flat = hold(new CTriangleAttribute(triangle3d(vector3d(1, 1, 1), vector3d(2, 2, 2), vector3d(3, 3, 3))));
    plane3d degenerate = flat->getPlane();
    EXPECT_EQ(degenerate.Normal, vector3d(0, 0, 0)) << "a zero normal is left as it is";
    EXPECT_EQ(degenerate.D, 0.0f);
}

TEST(AttributeValues, SettersZeroFirstAndFillWhatFits) {
    auto v = hold(new CVector4dAttribute(vector4d(9, 9, 9, 9)));
    v->setVector2d(vector2d(1, 2));
    EXPECT_EQ(v->getVector4d(), vector4d(1, 2, 0, 0));
    v->setMatrix(matrix4::translation(vector3d(5, 6, 7)));
    // The 5, 6 and 7 lie beyond the first four elements and are lost.
    EXPECT_EQ(v->getVector4d(), vector4d(1, 0, 0, 0)) << "the first four elements";
    v->setInt(3);
    // A single number goes into all components, whereas a vector fills just as many as it has.
    EXPECT_EQ(v->getVector4d(), vector4d(3, 3, 3, 3));
    v->setBool(false);
    EXPECT_FALSE(v->getBool());
    auto r = hold(new CRectAttribute(rect()));
    r->setVector4d(vector4d(-1.9f, 2.9f, 1e20f, std::nanf("")));
    EXPECT_EQ(r->getRect(), rect(-1, 2, INT32_MAX, 0)) << "truncated; out of range saturates, NaN is 0";
    r->setFloat(-7.7f);
    // -7.7 is truncated towards zero and then repeated.
    EXPECT_EQ(r->getVector4di(), vector4di(-7, -7, -7, -7));
    r->setLine2di(line2di{{1, 2}, {3, 4}});
    EXPECT_EQ(r->getLine2di(), (line2di{{1, 2}, {3, 4}}));
    r->setDimension2di(dimension2di{8, 9});
    EXPECT_EQ(r->getRect(), rect(8, 9, 0, 0));

    auto list = hold(new CNumberListAttribute(3, false));
    EXPECT_EQ(std::wstring(list->getTypeName()), L"intlist");
    EXPECT_EQ(std::wstring(hold(new CNumberListAttribute(3, true))->getTypeName()), L"floatlist");
    const float four[] = {1.5f, -2.5f, 3.5f, 4.5f};
    list->setFloatArray(four);
    // The length stays 3, so the fourth value is dropped, and integer storage cuts off the
    // fractions.
    EXPECT_EQ(list->getIntArray(), (std::vector<int32_t>{1, -2, 3}));
    const int32_t one[] = {7};
    list->setIntArray(one);
    // A shorter array leaves zeros behind it, not the values held before.
    EXPECT_EQ(list->getFloatArray(), (std::vector<float>{7, 0, 0}));
    EXPECT_FALSE(list->isFloat());
    EXPECT_TRUE(list->isNumbers());
}

TEST(AttributeValues, IntegersFloatsAndBooleans) {
    auto i = hold(new CIntAttribute(-42));
    EXPECT_EQ(i->getString(), "-42");
    EXPECT_EQ(i->getStringW(), L"-42");
    EXPECT_EQ(i->getFloat(), -42.0f);
    EXPECT_TRUE(i->getBool());
    // Leading spaces are skipped and reading stops at the first letter, unlike the float scanner,
    // which stops at a space.
    i->setString("  -17abc");
    EXPECT_EQ(i->getInt(), -17);
    // A number too large for 32 bits is held at the largest value and does not wrap.
    i->setString("99999999999");
    EXPECT_EQ(i->getInt(), INT32_MAX);
    // This value has no positive counterpart in 32 bits, so it cannot be written by negating it
    // first.
    i->setInt(INT32_MIN);
    EXPECT_EQ(i->getStringW(), L"-2147483648");
    i->setFloat(-3.9f);
    EXPECT_EQ(i->getInt(), -3);
    i->setString(nullptr);
    EXPECT_EQ(i->getInt(), 0);

    auto f = hold(new CFloatAttribute(2.75f));
    EXPECT_EQ(f->getInt(), 2);
    EXPECT_EQ(f->getStringW(), L"2.75");
    f->setInt(3);
    EXPECT_EQ(f->getFloat(), 3.0f);
    EXPECT_EQ(f->getVector3d(), vector3d()) << "a float is no vector";

    auto b = hold(new CBoolAttribute(true));
    EXPECT_EQ(b->getString(), "true");
    EXPECT_EQ(b->getFloat(), 1.0f);
    b->setString("TRUE");
    EXPECT_FALSE(b->getBool()) << "only exactly true";
    EXPECT_EQ(b->getStringW(), L"false");
    b->setString("true");
    EXPECT_TRUE(b->getBool());
    // Tested against zero and not truncated: as an integer 0.5 would be 0 and read false.
    b->setFloat(0.5f);
    EXPECT_TRUE(b->getBool());
}

TEST(AttributeValues, StringsConvertFromTheirText) {
    auto s = hold(new CStringAttribute("TRUE"));
    EXPECT_TRUE(s->getBool()) << "any case";
    s->setString(" 12.5e1");
    // The integer reading skips the space and stops at the point, so the exponent plays no part.
    EXPECT_EQ(s->getInt(), 12);
    EXPECT_EQ(s->getFloat(), 0.0f) << "the scanner does not skip spaces";
    s->setString("12.5e1");
    EXPECT_EQ(s->getFloat(), 125.0f);
    s->setInt(-5);
    EXPECT_EQ(s->getString(), "-5");
    s->setBool(true);
    EXPECT_EQ(s->getString(), "true");
    EXPECT_EQ(s->getVector3d(), vector3d()) << "text read as a vector is the zero vector";
    EXPECT_EQ(s->getColor(), color(255, 255, 255, 255)) << "the fallback";

    auto w = hold(new CStringAttribute(L"\x0141\x00E9"));
    EXPECT_TRUE(w->isWide());
    // Each wide character keeps its low byte: 0x0141 becomes 0x41, which is 'A', and 0x00E9 stays
    // 0xE9.
    EXPECT_EQ(w->getString(), "A\xE9");
    // Where char is signed this byte is -1, and widening it directly would give a character far
    // above 0xFF.
    w->setString("\xFF");
    EXPECT_EQ(w->getStringW(), L"\x00FF") << "bytes widen without a sign";
}

TEST(AttributeValues, BinaryTextDecodesPairsAndStopsInTime) {
    // The length is passed because the data begins with a zero byte, which would end it as a
    // string.
    auto b = hold(new CBinaryAttribute("\x00\xFF", 2));
    EXPECT_EQ(b->getString(), "00ff");
    uint8_t out[4] = {7, 7, 7, 7};
    // Asks for more than is held: the two bytes after the data are written as zeros.
    b->getBinary(out, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0x00}));
    // Upper-case and other characters count 0; a final single digit is the high nibble.
    b->setString("AbzZ5");
    b->getBinary(out, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x0B, 0x00, 0x50, 0x00}));
    uint8_t small[2] = {1, 1};
    b->setString("aabbccdd");
    b->getBinary(small, 1);
    EXPECT_EQ(small[0], 0xAA);
    EXPECT_EQ(small[1], 1) << "never past the given length";
    // A negative length writes nothing.
    b->getBinary(small, -1);
    EXPECT_EQ(small[0], 0xAA);
    EXPECT_EQ(std::wstring(b->getTypeName()), L"binary");
}

TEST(AttributeValues, EnumerationsCompareIgnoringCase) {
    const char* literals[] = {"Off", "On", nullptr};
    // Matches the second literal although the case differs, while the text is kept as it was
    // given.
    auto e = hold(new CEnumAttribute("on", literals));
    EXPECT_EQ(e->getInt(), 1);
    EXPECT_EQ(e->getFloat(), 1.0f);
    EXPECT_STREQ(e->getEnum(), "on");
    EXPECT_EQ(e->getStringW(), L"on");
    e->setString("Dim");
    EXPECT_EQ(e->getInt(), -1) << "not checked against the list";
    EXPECT_TRUE(e->getBool()) << "-1 reads true";
    e->setInt(0);
    EXPECT_STREQ(e->getEnum(), "Off");
    EXPECT_FALSE(e->getBool());
    // Truncated to index 1.
    e->setFloat(1.7f);
    EXPECT_STREQ(e->getEnum(), "On");
    // Index 2 is the null that ends the list; it gives an empty text and not a null pointer.
    e->setInt(2);
    EXPECT_STREQ(e->getEnum(), "");
    EXPECT_EQ(hold(new CEnumAttribute("x", nullptr))->getInt(), -1);
}

TEST(AttributeValues, UserPointersKeepEveryBit) {
    // Has bits set above the low 32, so a conversion through an int would show. The pointer is
    // only compared and never followed.
    void* wide = reinterpret_cast<void*>(uintptr_t(0x7ffd12345678abcdull));
    auto p = hold(new CUserPointerAttribute(wide));
    EXPECT_EQ(p->getString(), "0x7ffd12345678abcd");
    EXPECT_EQ(p->getStringW(), L"") << "no wide text";
    // The integer reading keeps the low 32 bits.
    EXPECT_EQ(uint32_t(p->getInt()), 0x5678abcdu);
    p->setInt(5);
    p->setFloat(5);
    EXPECT_EQ(p->getUserPointer(), wide) << "numbers are ignored";
    p->setString("0x1");
    EXPECT_EQ(p->getUserPointer(), reinterpret_cast<void*>(uintptr_t(1)));
    p->setString(p->getString().c_str());
    p->setString("0xFFFFFFFFFFFFFFFF");
    EXPECT_EQ(p->getUserPointer(), reinterpret_cast<void*>(~uintptr_t(0)));
    // Digits without the 0x prefix are ignored, and so is the prefix without digits. One check
    // covers both, since either would have changed the all-ones value.
    p->setString("1234");
    p->setString("0x");
    EXPECT_EQ(p->getUserPointer(), reinterpret_cast<void*>(~uintptr_t(0))) << "texts without hex digits are ignored";
    char buffer[8];
    p->getString(buffer, sizeof buffer);
    // Eight bytes hold seven characters and the terminator.
    EXPECT_STREQ(buffer, "0xfffff");
    p->setUserPointer(nullptr);
    EXPECT_FALSE(p->getBool());
    EXPECT_EQ(p->getString(), "0x0");
}

TEST(AttributeValues, LightsHaveOnlyANameForText) {
    RefPtr<CLight> light;
    CLight::allocate(light);
    auto a = hold(new CLightAttribute(nullptr, nullptr));
    EXPECT_EQ(a->getString(), "light");
    EXPECT_EQ(a->getStringW(), L"");
    // Filled beforehand to show that the buffer is emptied. Without a light this form gives no
    // text, although the string form above still answers "light".
    char buffer[4] = "xyz";
    a->getString(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    a->setLight(light.get());
    // The local reference and the attribute's own.
    EXPECT_EQ(light->getReferenceCount(), 2);
    EXPECT_TRUE(a->getBool());
    EXPECT_EQ(a->getStringW(), L"light");
    a->getString(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "lig");
    a->setString("anything");
    // A text cannot name a light, so setting one leaves the held light in place.
    EXPECT_EQ(a->getLight(), light);
    a->setLight(nullptr);
    EXPECT_EQ(light->getReferenceCount(), 1);
}

TEST(AttributeValues, FallbacksOfTypesAClassDoesNotAnswer) {
    // A boolean answers none of the composite types asked for here, so each read shows the shared
    // fallback.
    auto b = hold(new CBoolAttribute(true));
    EXPECT_EQ(b->getColorf(), colorf(1, 1, 1, 1));
    EXPECT_EQ(b->getColor(), color(255, 255, 255, 255));
    EXPECT_EQ(b->getQuaternion(), quaternion(0, 0, 0, 1));
    EXPECT_TRUE(b->getMatrix().getDefinitelyIdentityMatrix());
    EXPECT_EQ(b->getLine2d(), line2d(vector2d(0, 0), vector2d(1, 1)));
    EXPECT_EQ(b->getLine3d(), line3d(vector3d(0, 0, 0), vector3d(1, 1, 1)));
    EXPECT_EQ(b->getLine2di(), (line2di{{0, 0}, {1, 1}}));
    EXPECT_TRUE(b->getBox3d().isEmpty());
    EXPECT_EQ(b->getPlane(), plane3d(vector3d(0, 1, 0), -0.0f));
    // Null marks a type without literals; an enumeration given an index outside its list answers
    // with an empty text instead.
    EXPECT_EQ(b->getEnum(), nullptr);
    EXPECT_TRUE(b->getArray().empty());
    auto list = hold(new CStringWArrayAttribute(EngineWStringArray{L"a"}));
    EXPECT_EQ(list->getString(), "") << "an array has no text";
    // Setting a text on an array is ignored as well, and its one entry survives.
    list->setString("b");
    EXPECT_EQ(list->getArray(), EngineWStringArray{L"a"});
}

// The texture attribute's two calls into the texture manager, recorded.
namespace {

// Replaces the two protected calls with canned answers, so no texture manager is needed and the
// base can be given null pointers.
class RecordingTextureAttribute : public CTextureAttribute {
public:
    RecordingTextureAttribute() : CTextureAttribute(nullptr, nullptr) {}

    // Mutable because both overrides are const and still have to note their calls.
    mutable std::vector<std::string> calls;
    // Null stands for a texture without a known file, which the text shows as "<null>".
    const char* fileNameAnswer = nullptr;
    RefPtr<ITexture> textureAnswer;

protected:
    const char* getTextureFileName(ITexture* texture) const override {
        calls.push_back("fileName(" + std::string(texture->getName().c_str()) + ")");
        return fileNameAnswer;
    }
    RefPtr<ITexture> findTexture(const char* fileName, const char* textureName) const override {
        calls.push_back("find(" + std::string(fileName) + "," + textureName + ")");
        return textureAnswer;
    }
};

} // namespace

TEST(AttributeValues, TextureTextsGoThroughTheManagersFileNameAndLookup) {
    kztest::ScopedEngine engine;
    RefPtr<IVideoDriver> driver = createNullDriver(nullptr);
    RefPtr<ITexture> texture = driver->createTexture("stone", STextureDesc());
    auto a = hold(new RecordingTextureAttribute());
    a->textureAnswer = texture;

    struct Case {
        const char* text;
        const char* call;
    };
    // The text is split at the first ';' alone, so "x;y;z" asks for file "x" and texture "y;z".
    // Without a ';' the whole text serves as both names, and an empty part is passed on as it is.
    const Case cases[] = {
        {"tex.png", "find(tex.png,tex.png)"},
        {"dir/a.png;A", "find(dir/a.png,A)"},
        {"x;y;z", "find(x,y;z)"},
        {";name", "find(,name)"},
        {"file;", "find(file,)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        a->calls.clear();
        // Cleared before each case, so the texture found afterwards can only come from this
        // lookup.
        a->setTexture(nullptr);
        a->setString(c.text);
        EXPECT_EQ(a->calls, std::vector<std::string>{c.call});
        EXPECT_EQ(a->getTexture(), texture);
    }
    a->calls.clear();
    // Neither an empty nor a null text leads to a lookup; both simply leave the attribute without
    // a texture.
    a->setString("");
    a->setString(nullptr);
    EXPECT_TRUE(a->calls.empty());
    EXPECT_FALSE(a->getBool()) << "an empty text holds no texture";
    EXPECT_EQ(a->getString(), "");
    EXPECT_TRUE(a->calls.empty()) << "no texture, no question";

    a->setTexture(texture.get());
    EXPECT_EQ(a->getString(), "<null>;stone");
    a->fileNameAnswer = "textures/stone.pvr";
    EXPECT_EQ(a->getStringW(), L"textures/stone.pvr;stone");
    // One question for each text produced: the file name is not remembered between calls.
    EXPECT_EQ(a->calls, (std::vector<std::string>{"fileName(stone)", "fileName(stone)"}));
    char buffer[10];
    a->getString(buffer, sizeof buffer);
    // Ten bytes leave room for nine characters, so the text is cut just after the slash.
    EXPECT_STREQ(buffer, "textures/");

    // A lookup that finds nothing leaves no texture, and the old one is released.
    a->textureAnswer = nullptr;
    // Read after the test's canned answer has let go of the texture, so the drop by one below is
    // the attribute's own reference.
    const int32_t held = texture->getReferenceCount();
    a->setString("gone.png");
    EXPECT_FALSE(a->getTexture());
    EXPECT_EQ(texture->getReferenceCount(), held - 1);
}
