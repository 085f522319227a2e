/*
 * Tests the UTF-8 decoder and encoder, the bounded copies, the caseless comparison and the NaN
 * constant. Decoding and encoding are checked against byte tables, and encoded text is decoded
 * again to confirm the round trip. Malformed input yields U+FFFD while the cursor still moves on,
 * so a caller's loop makes progress; a return of 0 means the end of the text.
 */
#include "swfplayer/base/SwfUtf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace swfplayer;

namespace {

TEST(SwfUtf8, DecodesWithReplacementsAndEnds) {
    struct Case {
        const char* bytes;
        uint32_t codepoint;
        int advance;
    };
    const Case cases[] = {
        {"A", 0x41, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xC0\x80", 0xFFFD, 2},           // overlong
        {"\xED\xA0\x80", 0xFFFD, 3},       // surrogate
        {"\xEF\xBF\xBE", 0xFFFD, 3},       // U+FFFE
        {"\xE2\x82", 0, 2},                // zero inside a sequence: the end, cursor on it
        {"\xE2\x41", 0xFFFD, 1},           // a non-continuation byte stops on that byte
        {"\x80", 0xFFFD, 1},               // stray continuation
        {"\xFF", 0xFFFD, 1},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF8\x88\x80\x80\x80", 0x200000, 5},
        {"\xFC\x84\x80\x80\x80\x80", 0x4000000, 6},
        {"", 0, 0},
    };
    // The advance matters as much as the value. After E2 41 the cursor stands on 41, so the next
    // call still delivers that letter, and at an empty text it does not move past the terminator.
    for (const Case& c : cases) {
        const char* cursor = c.bytes;
        EXPECT_EQ(swf_utf8_decode_next(&cursor), c.codepoint) << c.bytes;
        EXPECT_EQ(cursor - c.bytes, c.advance) << c.bytes;
    }
    // The stray 80 counts as one character, giving a, the two-byte character, the stray byte and
    // z.
    EXPECT_EQ(swf_utf8_length("a\xC3\xA9\x80z", 5), 4);
    EXPECT_EQ(swf_utf8_length("abc", 0), 0);
    // A zero byte ends the count even though the given length reaches beyond it.
    EXPECT_EQ(swf_utf8_length("ab\0cd", 5), 2);
}

TEST(SwfUtf8, EncodesEveryLength) {
    struct Case {
        uint32_t codepoint;
        const char* bytes;
    };
    const Case cases[] = {
        {0x24, "\x24"},
        {0xE9, "\xC3\xA9"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
        {0x80000000, ""},
    };
    for (const Case& c : cases) {
        // Six bytes is the longest sequence, so the zeroed array keeps a terminator behind it for
        // the decoder.
        char out[8] = {};
        int32_t position = 0;
        swf_utf8_encode(out, &position, c.codepoint);
        EXPECT_EQ(position, int32_t(std::strlen(c.bytes))) << std::hex << c.codepoint;
        EXPECT_EQ(std::string(out, size_t(position)), std::string(c.bytes));
        const char* cursor = out;
        if (position > 0) {
            EXPECT_EQ(swf_utf8_decode_next(&cursor), c.codepoint);
        }
    }
}

TEST(SwfUtf8, BoundedCopiesAndComparison) {
    char dest[4];
    std::strcpy(dest, "old");
    // Four characters need five bytes with the terminator. On refusal the destination is emptied,
    // not left with its old or a cut text.
    EXPECT_EQ(swf_strcpy_s(dest, 4, "abcd"), 34);
    EXPECT_STREQ(dest, "");
    EXPECT_EQ(swf_strcpy_s(dest, 4, "abc"), 0);
    EXPECT_STREQ(dest, "abc");
    EXPECT_EQ(swf_strcpy_s(dest, 0, "a"), 34);
    EXPECT_EQ(swf_strcpy_s(nullptr, 4, "a"), 34);
    EXPECT_EQ(swf_strcpy_s(dest, 4, nullptr), 34);

    char n[4] = {'x', 'x', 'x', 'x'};
    // Four characters are asked for but only 3 bytes are available, so the copy is refused.
    EXPECT_EQ(swf_strncpy_s(n, 3, "abcdef", 4), 1);
    EXPECT_EQ(swf_strncpy_s(n, 4, "ab", 4), 0);
    EXPECT_STREQ(n, "ab");
    // count equal to the size: no room left for a terminator.
    std::memset(n, 'x', 4);
    EXPECT_EQ(swf_strncpy_s(n, 4, "abcdef", 4), 0);
    EXPECT_EQ(std::string(n, 4), "abcd");
    EXPECT_EQ(swf_strncpy_s(nullptr, 4, "ab", 1), 1);

    EXPECT_EQ(swf_stricmp("_X", "_x"), 0);
    EXPECT_LT(swf_stricmp("abc", "ABD"), 0);
    EXPECT_GT(swf_stricmp("abcd", "ABC"), 0);
    // Only ASCII letters fold.
    EXPECT_NE(swf_stricmp("\xC3\xA9", "\xC3\x89"), 0);

    double nan = swf_nan();
    EXPECT_TRUE(std::isnan(nan));
    uint64_t bits;
    // NaN compares unequal even to itself, so the exact pattern can be checked only through its
    // bits.
    std::memcpy(&bits, &nan, sizeof bits);
    EXPECT_EQ(bits, 0xFFFFFFFFE0000000ull);
}

} // namespace
