// The math object and Date, called by byte code that tools/movie_file.py writes into real
// movies, the results traced; local-time fields are checked against Python's time.localtime
// of the same second.
#include "ActionTestKit.h"

#include "swfplayer/base/SwfTime.h"
#include "swfplayer/builtins/ASMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

using namespace swfplayer;
using namespace actiontest;

namespace {

// Scripts spell it Math, as the object's lower-case name answers any case.
E math(const std::string& function, const Args& args = {}) { return call(var("Math"), function, args); }
// Zero divided by zero makes the NaN at run time, so the cases see a value that the player's own
// arithmetic gave.
E nan() { return binary(num(0), num(0), DIVIDE); }

// A case holds its description, the script, the expected traces and the expected log. max(1, NaN)
// is NaN and max(NaN, 1) is 1 because a comparison with NaN is false and the second argument is
// then taken; max(1) is NaN as its second argument is missing. The rounding cases fit floor(x +
// 0.5): -2.5 gives floor(-2.0) = -2, and -2.6 gives floor(-2.1) = -3.
TEST(ASMath, Functions) {
    runCases({
        {"max and min compare two arguments only and answer the second unless the first wins",
         script({trace(math("max", {num(1), nan()})), trace(math("max", {nan(), num(1)})),
                 trace(math("max", {num(1), num(5), num(9)})), trace(math("min", {num(3), num(2), num(1)})),
                 trace(math("min", {nan(), num(1)})), trace(math("max", {num(1)}))}),
         "NaN\n1\n5\n2\n1\nNaN\n", ""},
        {"round moves halves up; abs clears the sign of -0 (1/abs(-0) is +inf, not -inf); a missing argument is NaN",
         script({trace(math("round", {dbl("-2.5")})), trace(math("round", {dbl("2.5")})),
                 trace(math("round", {dbl("-2.6")})), trace(binary(num(1), math("abs", {dbl("-0.0")}), DIVIDE)),
                 trace(math("sqrt")), trace(math("sqrt", {num(16)})), trace(math("abs", {str("-3")}))}),
         "-2\n3\n-3\ninf\nNaN\n4\n3\n", ""},
        {"the C library's functions and the constants",
         script({trace(math("pow", {num(2), num(10)})), trace(math("floor", {dbl("-1.5")})),
                 trace(math("ceil", {dbl("1.2")})), trace(math("atan2", {num(0), num(-1)})), trace(get(var("Math"), "PI")),
                 trace(binary(get(var("Math"), "SQRT2"), get(var("Math"), "sqrt1_2"), MULTIPLY)),
                 trace(math("exp", {num(0)})), trace(math("log", {get(var("Math"), "E")})),
                 trace(typeOf(math("random")))}),
         "1024\n-2\n2\n3.1415926535898\n3.1415926535898\n1\n1\n1\nnumber\n", ""},
        {"every member is hidden from for-in", records({var("Math").code, op(ENUMERATE2), op(TRACE)}), "null\n", ""},
    });
}

// Calls the native functions directly, since a traced number would not show the sign of a zero.
TEST(ASMath, AbsClearsTheSignBitAndRandomStaysInItsRange) {
    for (double x : {-0.0, -HUGE_VAL, -2.5}) {
        ASEnvironment environment(nullptr);
        environment.push(ASValue(x));
        ASValue result;
        NativeCallInfo fn;
        fn.result = &result;
        fn.environment = &environment;
        fn.argCount = 1;
        // The one argument was just pushed, so it sits at the top of the stack, at index size - 1.
        fn.firstArgIndex = environment.stackSize() - 1;
        math_abs(fn);
        const double y = result.toNumber();
        uint64_t bits = 0;
        // Copying the bytes is the defined way to read a double's bits; bit 63 is the sign.
        std::memcpy(&bits, &y, sizeof bits);
        EXPECT_EQ(bits >> 63, 0u) << x;
        // -0.0 compares equal to 0.0, so for the first input this check passes with either sign
        // and the bit test above is the one that decides.
        EXPECT_EQ(y, -x);
    }
    // The draws are random, so the test can only bound them. Both ends of 0 to 1 are accepted.
    for (int i = 0; i < 200; ++i) {
        ASValue result;
        NativeCallInfo fn;
        fn.result = &result;
        math_random(fn);
        ASSERT_GE(result.toNumber(), 0.0);
        ASSERT_LE(result.toNumber(), 1.0);
    }
}

// Python's local-time fields of a second in the order the script traces the getters.
std::string pythonFields(int64_t seconds) {
    // Python counts weekdays from Monday = 0 and months from 1, the script from Sunday = 0 and
    // from January = 0. For Sunday 15 January 2012, tm_wday 6 becomes (6 + 1) % 7 = 0, tm_mon 1
    // becomes 0 and the short year is 2012 - 1900 = 112.
    return swftest::python("import sys, time\n"
                           "s = int(sys.argv[1]); t = time.localtime(s)\n"
                           "for v in (s * 1000, 0, t.tm_mday, (t.tm_wday + 1) % 7, t.tm_year, t.tm_hour, t.tm_min,\n"
                           "          t.tm_mon - 1, t.tm_sec, t.tm_year - 1900):\n"
                           "    print(v)\n",
                           std::to_string(seconds));
}

// The order must match the tuple in pythonFields, because the two outputs are compared as one
// text.
const std::string kGetters[] = {"getTime",    "getMilliseconds", "getDate",  "getDay",     "getFullYear",
                                "getHours",   "getMinutes",      "getMonth", "getSeconds", "getYear"};

std::string traceGetters(const std::string& name) {
    std::string code;
    for (const std::string& g : kGetters) code = seq({code, trace(call(var(name), g))});
    return code;
}

// The time source outlives a test, so the destructor takes it out again even when an assertion
// leaves the test early.
struct FixedClock {
    static constexpr int64_t kSecond = 1326628800;   // 2012-01-15 12:00 UTC: January 2012 in every zone
    FixedClock() { swf_set_time_source([] { return kSecond; }); }
    ~FixedClock() { swf_set_time_source(nullptr); }
};

TEST(ASDate, FieldsOfAFixedSecond) {
    FixedClock clock;
    const std::string expected = pythonFields(FixedClock::kSecond);
    // The 13 digits and the newline make 14 characters. This stops the test at once if Python did
    // not run or print as expected.
    ASSERT_EQ(expected.substr(0, 14), "1326628800000\n");
    // The arguments 2012, 1, 1 are ignored and logged, so d holds the fixed second. A getter
    // borrowed by a plain object gives undefined, and Date called without new still gives a date
    // object with that same second.
    Played p(doAction(script({setVar("d", construct("Date", {num(2012), num(1), num(1)})), traceGetters("d"),
                              trace(call(var("d"), "getMonth")), trace(call(var("d"), "getYear")),
                              setVar("o", emptyObject()), setMember(var("o"), str("f"), get(var("d"), "getMonth")),
                              trace(typeOf(call(var("o"), "f"))), trace(typeOf(callFunction("Date"))),
                              trace(call(callFunction("Date"), "getTime"))})) +
             ", " + kShow);
    p.advance();
    EXPECT_EQ(lines(p.traces()), expected + "0\n112\nundefined\nobject\n1326628800000\n");
    EXPECT_EQ(p.log(), "Additional parameters are not supported yet\n");
}

TEST(ASDate, NowInWholeSecondsAgainstPython) {
    // Two dates made together fall in one second unless the clock ticks between them: a few
    // tries find a pair that did not straddle a tick.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Played p(doAction(script({setVar("a", construct("Date")), setVar("b", construct("Date")),
                                  trace(call(var("a"), "getTime")), trace(call(var("b"), "getTime")),
                                  traceGetters("a")})) +
                 ", " + kShow);
        p.advance();
        const std::vector<std::string> traced = p.traces();
        // Two getTime calls and the ten getters.
        ASSERT_EQ(traced.size(), 12u);
        if (traced[0] != traced[1]) continue;
        const int64_t ms = std::stoll(traced[0]);
        EXPECT_EQ(ms % 1000, 0);
        // The five seconds leave room for the time that passes between the script's clock reading
        // and this one.
        EXPECT_NEAR(double(ms / 1000), double(swf_time_now()), 5.0);
        // The first two traces served to compare the dates; the rest are the fields of "a", in the
        // order of kGetters.
        EXPECT_EQ(lines(std::vector<std::string>(traced.begin() + 2, traced.end())), pythonFields(ms / 1000));
        EXPECT_EQ(p.log(), "");
        return;
    }
    FAIL() << "no two dates fell in one second";
}

} // namespace
