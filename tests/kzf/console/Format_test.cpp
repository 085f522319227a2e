/*
 * Checks the kzf formatter and a few string helpers against fixed expectations. Where the
 * formatter follows printf, the same arguments go to snprintf, and both text and length must
 * agree; where it has rules of its own, the expected text is written out. Small variadic wrappers
 * build the va_list that VFormat, FormatN and FormatMayPrintTagOpen take. The brace prediction is
 * compared with real output from Fmt as well, so the two cannot drift apart unnoticed.
 */
#include "kzf/console/Format.h"
#include "kzf/console/StringUtils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>

namespace {

// No printf attribute: the formats below include the formatter's own conversions.
std::string Fmt(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    int n = kzf::VFormat(buffer, sizeof buffer, format, args);
    va_end(args);
    // The returned length counts the whole result while strlen sees only what was kept, so this
    // holds only for results shorter than the buffer and without a zero byte, such as one printed
    // by %c.
    EXPECT_EQ(size_t(n), std::strlen(buffer)) << format;
    return buffer;
}

} // namespace

// Formats on which both follow printf give what glibc gives, 64-bit arguments and integer
// parts beyond 32 bits included.
TEST(VFormat, AgreesWithGlibcWhereBothFollowPrintf) {
// The arguments are expanded into two calls, so they must have no side effects. Stringizing them
// makes a failure show the whole format call.
#define SAME(...)                                                                 \
    do {                                                                          \
        char expected[4096];                                                      \
        int expectedLength = std::snprintf(expected, sizeof expected, __VA_ARGS__); \
        char actual[4096];                                                        \
        int actualLength = kzf::Format(actual, sizeof actual, __VA_ARGS__);       \
        EXPECT_STREQ(actual, expected) << #__VA_ARGS__;                           \
        EXPECT_EQ(actualLength, expectedLength) << #__VA_ARGS__;                  \
    } while (0)
    SAME("plain text");
    SAME("%d|%d|%d|%d|%d", 0, 42, -42, INT_MIN, INT_MAX);
    SAME("%5d|%-5d|%05d|%+d|% d|%+05d", 42, 42, 42, 42, 42, -42);
    // Precision is a minimum number of digits: 7 becomes 007, and 0 at precision 0 prints nothing
    // at all. In %8.3d, -7 becomes -007 and is then padded to eight characters.
    SAME("%.3d|%.0d|%8.3d|%-+6d|%-8.3d|", 7, 0, -7, 5, 9);
    SAME("%x|%X|%o|%u|%.4x", 0xdeadbeefu, 0xdeadbeefu, 8u, unsigned(-1), 0xau);
    SAME("%hd|%hu|%hhd|%hhu", 70000, -1, 300, 511);
    SAME("%ld|%lu|%lx", LONG_MIN, ULONG_MAX, 0x123456789abcdef0L);
    SAME("%lld|%llu|%llX", LLONG_MIN, ULLONG_MAX, 0xfedcba9876543210ULL);
    SAME("%zu|%zd|%zx", SIZE_MAX, ssize_t(-5), size_t(1) << 40);
    SAME("%jd|%ju|%td", INTMAX_MIN, UINTMAX_MAX, ptrdiff_t(-9));
    SAME("%c|%3c|%-3c|", 'A', 'b', 'c');
    SAME("%s|%.2s|%10s|%-10s|%.0s", "hello", "hello", "right", "left", "gone");
    // A negative width taken from '*' means left alignment at its absolute value, so -6 pads 42 on
    // the right to six characters. A negative precision counts as none given.
    SAME("%*d|%-*d|%*d|%.*d|%.*d", 6, 42, 6, 42, -6, 42, 5, 42, -1, 42);
    SAME("100%% of %s", "it");
    SAME("%.3f|%10.4f|%-10.2f|%+.1f|% .2f", 3.14159, -2.71828, 0.3, 2.26, 1.0);
    SAME("%010.3f|%.0f|%f|%f|%.9f", -1.2345, 2.7, 0.0, 1e-7, 0.123456789);
    // These fractions are exact in binary or leave no tie to round, so glibc's rounding and the
    // formatter's half-up rule give the same digits.
    SAME("%.2f|%.1f|%.3f", 4294967296.75, -3e10, -5000000000.125);
    SAME("%.2f|%.0f|%.0f", 1e20, 1e300, DBL_MAX);
    // 9.3e18 is above the signed 64-bit maximum but below the unsigned one, and
    // 18446744073709551616 is 2 to the 64th, the first value that no 64-bit integer holds.
    SAME("%.3f|%.0f|%.0f", 9.3e18, 18446744073709551616.0, -18446744073709551616.0);
    SAME("%f|%E|%G|%f|%.2f", double(INFINITY), double(INFINITY), -double(INFINITY), double(NAN), -double(INFINITY));
    // The zero flag must not fill an infinity with zeros: the result is padded with spaces, as "
    // inf".
    SAME("%06f|%+f|%-6f|", double(INFINITY), double(INFINITY), double(INFINITY));
    SAME("%1000d|%-300s|", 7, "x");
    SAME("%s=%d (%5.2f%%) %c%lu", "key", -3, 12.5, 'z', 123456789012UL);
#undef SAME
}

TEST(VFormat, OwnRules) {
    struct Case {
        std::string actual;
        const char* expected;
    };
    // Each actual text is formatted while the array is built. 0.125, 2.5 and 0.5 are exact ties,
    // which glibc rounds to even (0.12, 2, 0), so they belong here and not under SAME. 9.96 shows
    // the carry running into the integer part, and -0.001 keeps its sign after its digits round to
    // zero. In "a%wsb%yc%d" the 's' is skipped with the 'w', and since %y takes no argument, the 5
    // still reaches %d.
    const Case cases[] = {
        {Fmt("%s", static_cast<const char*>(nullptr)), "<NULL>"},
        {Fmt("[%8s]", static_cast<const char*>(nullptr)), "[  <NULL>]"},
        // Pointers: lower-case hexadecimal, no prefix, signed, never cut to 32 bits.
        {Fmt("%p", reinterpret_cast<void*>(uintptr_t(0x12345678abcdULL))), "12345678abcd"},
        {Fmt("%p", static_cast<void*>(nullptr)), "0"},
        {Fmt("%p", reinterpret_cast<void*>(intptr_t(-16))), "-10"},
        // Every floating conversion is fixed-point, rounded half up, precision at most 9.
        {Fmt("%.2f", 2.999), "3.00"},
        {Fmt("%5.1e", 1.5), "  1.5"},
        {Fmt("%g|%G|%E", 1.5, 0.5, 100.0), "1.500000|0.500000|100.000000"},
        {Fmt("%.2f|%.0f|%.0f", 0.125, 2.5, 0.5), "0.13|3|1"},
        {Fmt("%.1f", 9.96), "10.0"},
        {Fmt("%.12f|%.15e", 1.5, 0.1), "1.500000000|0.100000000"},
        {Fmt("%.2f|%f", -0.001, -0.0), "-0.00|0.000000"},
        {Fmt("%Lf", 2.5L), "2.500000"},
        // "#" has no effect.
        {Fmt("%#x|%#o|%#X", 255u, 8u, 255u), "ff|10|FF"},
        // "w" skips itself and the next character; unknown conversions print nothing and take
        // no argument.
        {Fmt("a%wsb%yc%d", 5), "abc5"},
        {Fmt("%a|%F|%d", 7), "||7"},
        {Fmt("%w"), ""},
        {Fmt("end%"), "end"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(VFormat, NStoresCountAtTheModifiersWidth) {
    // The starting values differ from the expected counts, so a conversion that stores nothing is
    // noticed.
    int n = -1;
    short h = -1;
    signed char hh = -1;
    long l = -1;
    long long ll = -1;
    size_t z = 0;
    // %n adds nothing to the text, so the counts are 2 after "ab", 4 after "cd" and 6 from "ef"
    // onwards. Each pointer must match its modifier, since the formatter writes exactly that many
    // bytes through it.
    EXPECT_EQ(Fmt("ab%ncd%hnef%hhn%ln%lln%zn", &n, &h, &hh, &l, &ll, &z), "abcdef");
    EXPECT_EQ(n, 2);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(hh, 6);
    EXPECT_EQ(l, 6);
    EXPECT_EQ(ll, 6);
    EXPECT_EQ(z, 6u);
    // The count is of the whole result, beyond what the buffer kept.
    char small[3];
    int cut = -1;
    kzf::Format(small, sizeof small, "abcdef%n", &cut);
    EXPECT_EQ(cut, 6);
}

TEST(VFormat, CutOutputIsTerminatedAndNullBufferMeasures) {
    char buffer[6];
    std::memset(buffer, 'x', sizeof buffer);
    // The full text "abcdefgh-12" has 11 characters; six bytes keep five of them and the
    // terminator.
    EXPECT_EQ(kzf::Format(buffer, sizeof buffer, "%s-%d", "abcdefgh", 12), 11);
    EXPECT_STREQ(buffer, "abcde");

    std::memset(buffer, 'x', sizeof buffer);
    // One byte has room for the terminator alone, and the byte after it must stay untouched.
    EXPECT_EQ(kzf::Format(buffer, 1, "%d", 123), 3);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');

    std::memset(buffer, 'x', sizeof buffer);
    // With size 0 not even a terminator may be written.
    EXPECT_EQ(kzf::Format(buffer, 0, "%d", 123), 3);
    EXPECT_EQ(buffer[0], 'x');

    EXPECT_EQ(kzf::Format(nullptr, 0, "%d-%s", 42, "abcd"), 7);
    // A null buffer is only measured, even when the size claims room. 1e20 has 21 digits, and the
    // point with two decimals makes 24.
    EXPECT_EQ(kzf::Format(nullptr, 100, "%.2f", 1e20), 24);
}

namespace {
int CallFormatN(char* buffer, size_t size, size_t limit, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = kzf::FormatN(buffer, size, limit, format, args);
    va_end(args);
    return n;
}
} // namespace

TEST(FormatN, KeepsAtMostTheLimitAndReportsWhatWasKept) {
    char buffer[16];
    // The smaller of the limit and the size less one decides: here limit 5 against 15, in the next
    // call limit 10 against 3. Unlike Format, the result is the length kept, not the length of the
    // full text.
    EXPECT_EQ(CallFormatN(buffer, sizeof buffer, 5, "%s", "abcdefgh"), 5);
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(CallFormatN(buffer, 4, 10, "%s", "abcdefgh"), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(CallFormatN(buffer, sizeof buffer, 10, "%d", 42), 2);
    EXPECT_STREQ(buffer, "42");
    // Without a buffer only the limit applies, so the eight characters count as 4.
    EXPECT_EQ(CallFormatN(nullptr, 0, 4, "%s", "abcdefgh"), 4);
}

namespace {
bool MayPrintTagOpen(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool may = kzf::FormatMayPrintTagOpen(format, args);
    va_end(args);
    return may;
}
} // namespace

// The answer is whether the formatted text holds a '{': every argument before a string must be
// taken at its own width (a '*', a long double, a 64-bit integer), or the string read is another.
TEST(FormatMayPrintTagOpen, AnswersWhetherTheFormattedTextHoldsABrace) {
// The arguments are used twice, once for the prediction and once for formatting. The %n and null
// formats are checked outside this macro.
#define TAG_CASE(expected, ...)                                                        \
    do {                                                                               \
        EXPECT_EQ(MayPrintTagOpen(__VA_ARGS__), expected) << #__VA_ARGS__;             \
        EXPECT_EQ(Fmt(__VA_ARGS__).find('{') != std::string::npos, expected) << #__VA_ARGS__; \
    } while (0)
    TAG_CASE(false, "plain text } and %d%%", 5);
    TAG_CASE(true, "{push:red}%d", 5);
    TAG_CASE(true, "%%{");
    TAG_CASE(false, "%s: no set %d (%s) among the %zu read", "./AnimationSets.gmap", -1, "weapon set", size_t(58));
    TAG_CASE(true, "%s: %s", "file", "{pop}");
    // Before the last string come 7 and 1 for the first conversion, then 9, 3 and "abc" for the
    // second. Missing one '*' would read an integer as a string pointer.
    TAG_CASE(true, "%*d|%-*.*s|%s", 7, 1, 9, 3, "abc", "x{");
    // Precision 2 cuts "ab{" to "ab", so a brace in the argument counts only if it would be
    // printed.
    TAG_CASE(false, "%*d|%.*s|%s", 7, 1, 2, "ab{", "x");
    TAG_CASE(true, "%Lf %lld %hhd %zu %p %s", 1.5L, -1LL, 3, size_t(2), static_cast<void*>(nullptr), "{");
    TAG_CASE(true, "%e %g %x %o %c", 1.0, 2.0, 10u, 8u, '{');
    // The brace after %w is skipped with it, and the null string prints as "<NULL>", which holds
    // none.
    TAG_CASE(false, "%c%s|%w{%y", 'a', static_cast<const char*>(nullptr));
    TAG_CASE(false, "%.3s", "abc{");
    TAG_CASE(false, "end%");
#undef TAG_CASE
    // A count is stored only by formatting: such a format always takes the full way.
    int n = 0;
    EXPECT_TRUE(MayPrintTagOpen("ab%n", &n));
    EXPECT_FALSE(MayPrintTagOpen(nullptr));
}

TEST(StringUtils, CaseInsensitiveCompareAndBoundedCopy) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Results are compared exactly, so the function must return -1, 0 or 1 and not a plain byte
    // difference. Null sorts before a string and equals another null.
    const Case cases[] = {
        {"abc", "ABC", 0}, {"a", "B", -1},  {"B", "a", 1},   {"abc", "ab", 1},  {"", "", 0},
        {"_", "A", -1},    // letters fold to lower case, so "A" sorts after "_"
        {"Zebra", "zebra", 0}, {nullptr, "a", -1}, {"a", nullptr, 1}, {nullptr, nullptr, 0},
    };
    // Null is replaced in the message because streaming a null char pointer is not allowed.
    for (const Case& c : cases)
        EXPECT_EQ(kzf::StrCaseCmp(c.a, c.b), c.expected) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");

    EXPECT_EQ(kzf::StrCmp("b", "a"), 1);
    EXPECT_EQ(kzf::StrNCmp("abcd", "abcz", 3), 0);
    EXPECT_EQ(kzf::StrLen(nullptr), 0u);

    char buffer[4];
    // The result is the source length, not the length copied: 6 against a size of 4 tells the
    // caller that the text was cut to three characters.
    EXPECT_EQ(kzf::StrCopy(buffer, sizeof buffer, "abcdef"), 6u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(kzf::StrCopy(buffer, sizeof buffer, "xy"), 2u);
    EXPECT_STREQ(buffer, "xy");
}
