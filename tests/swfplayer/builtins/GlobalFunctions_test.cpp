// The global functions and the Object constructor, called by byte code that tools/movie_file.py
// writes into real movies, the results traced.
#include "ActionTestKit.h"

#include "swfplayer/builtins/GlobalFunctions.h"

#include <gtest/gtest.h>

#include <string>

using namespace swfplayer;
using namespace actiontest;

namespace {

E global(const std::string& name, const Args& args = {}) { return callFunction(name, args); }

// An object literal of one-letter names and integer values, in the order given.
E object(std::initializer_list<std::pair<const char*, int>> members) {
    // INIT_OBJECT takes the member count from the top of the stack and then the pairs below it:
    // {{"a", 1}, {"b", 2}} pushes a, 1, b, 2 and then the count 2.
    std::string code;
    for (const auto& m : members) code = seq({code, push({S(m.first), I(m.second)})});
    return {seq({code, push({I(int(members.size()))}), op(INIT_OBJECT)})};
}

// {x: text}: a names object whose one string member names the text.
E naming(const std::string& text) { return {seq({push({S("x"), S(text), I(1)}), op(INIT_OBJECT)})}; }

// Traces the names a for-in over the variable meets, then the null that ends them; n names
// are expected.
std::string traceEnumerated(const std::string& name, int n) {
    // ENUMERATE2 leaves the names on the stack above a null, and each TRACE takes one value off.
    // The loop runs n + 1 times to take the null too; if there is a name more than expected, it
    // shows in place of the closing "null".
    std::string code = seq({var(name).code, op(ENUMERATE2)});
    for (int i = 0; i <= n; ++i) code = seq({code, op(TRACE)});
    return code;
}

// An integer out of range is clamped to 32 bits: "-99999999999" gives -2147483648, not NaN. Both
// parsers answer NaN for an argument that is a number already, such as 12 or 2.5, while isNaN
// converts its argument, so the text "5" counts as a number.
TEST(GlobalFunctions, Parsers) {
    runCases({
        {"parseInt reads a base-10 integer filling the text, leading blanks allowed; numbers are not texts",
         script({trace(global("parseInt", {str("12")})), trace(global("parseInt", {str("12px")})),
                 trace(global("parseInt", {str("0x1F")})), trace(global("parseInt", {str("1.5")})),
                 trace(global("parseInt", {str("")})), trace(global("parseInt", {str(" 7")})),
                 trace(global("parseInt", {num(12)})), trace(global("parseInt")),
                 trace(global("parseInt", {str("-99999999999")}))}),
         "12\nNaN\nNaN\nNaN\nNaN\n7\nNaN\nNaN\n-2147483648\n", ""},
        {"a radix is logged and ignored",
         trace(global("parseInt", {str("12"), num(16)})), "12\n", "parseInt: radix is not yet supported\n"},
        {"parseFloat: the whole text or NaN, and exactly one argument",
         script({trace(global("parseFloat", {str("3.25")})), trace(global("parseFloat", {str("3.25 ")})),
                 trace(global("parseFloat", {str("1e3")})), trace(global("parseFloat")),
                 trace(global("parseFloat", {str("1"), str("2")})), trace(global("parseFloat", {dbl("2.5")}))}),
         "3.25\nNaN\n1000\nNaN\nNaN\nNaN\n", ""},
        {"isNaN converts one argument and is true for any other count",
         script({trace(global("isNaN")), trace(global("isNaN", {num(1), num(2)})), trace(global("isNaN", {str("abc")})),
                 trace(global("isNaN", {str("5")})), trace(global("isNaN", {undef()}))}),
         "true\ntrue\ntrue\nfalse\ntrue\n", ""},
    });
}

TEST(GlobalFunctions, WholeTextParsersForOtherCallers) {
    // The value is written even when the text is refused: "3.25 " answers false and still leaves
    // 3.25, and a text with no number at its start leaves 0. A caller must go by the answer, not
    // by the value.
    const struct {
        const char* text;
        bool whole;
        double value;
    } doubles[] = {{"3.25", true, 3.25}, {" -1e3", true, -1000}, {"3.25 ", false, 3.25}, {"", false, 0}, {"x1", false, 0}};
    for (const auto& c : doubles) {
        SCOPED_TRACE(c.text);
        // Starts at a value no case expects, so that an output left unwritten fails the
        // comparison.
        double value = -7;
        EXPECT_EQ(swf_parseDouble(c.text, &value), c.whole);
        EXPECT_EQ(value, c.value);
    }
    int32_t n = -7;
    EXPECT_TRUE(swf_parseInt("+42", &n));
    EXPECT_EQ(n, 42);
    EXPECT_FALSE(swf_parseInt("42.0", &n));
    // The text is 2^32, which int32_t cannot hold. It is clamped to the maximum, still with the
    // answer true; cutting it to its low 32 bits would give 0.
    EXPECT_TRUE(swf_parseInt("4294967296", &n));
    EXPECT_EQ(n, INT32_MAX);
    EXPECT_FALSE(swf_parseDouble(nullptr, nullptr));
    EXPECT_FALSE(swf_parseInt(nullptr, nullptr));
}

TEST(GlobalFunctions, SetPropFlags) {
    // Null in place of the names means every own member. In the flags, 1 hides a member from
    // for-in and 4 makes it read-only.
    const std::string hide = discard(global("ASSetPropFlags", {var("o"), nullValue(), num(1)}));
    // The count given to traceEnumerated is the number of names still visible, so 0 expects the
    // closing null alone. Names match without case: "A" hides a and leaves b. With set and clear
    // both 0 the names are ignored, so naming b hides a.
    runCases({
        {"set 1 hides every own member from for-in; clear 1 shows them again",
         script({setVar("o", object({{"a", 1}})), hide, traceEnumerated("o", 0),
                 discard(global("ASSetPropFlags", {var("o"), nullValue(), num(0), num(1)})), traceEnumerated("o", 1)}),
         "null\na\nnull\n", ""},
        {"set and clear both 0 hide everything, whatever the names",
         script({setVar("o", object({{"a", 1}})), discard(global("ASSetPropFlags", {var("o"), naming("b"), num(0)})), traceEnumerated("o", 0)}),
         "null\n", ""},
        {"the string members of a names object pick the members; an array's elements pick none",
         script({setVar("o", object({{"a", 1}, {"b", 2}})),
                 discard(global("ASSetPropFlags", {var("o"), naming("A"), num(1)})),
                 traceEnumerated("o", 1), setVar("p", object({{"a", 1}})),
                 discard(global("ASSetPropFlags", {var("p"), literal({str("a")}), num(1)})), traceEnumerated("p", 1)}),
         "b\nnull\na\nnull\n", ""},
        {"read-only set through the flags keeps a member's value",
         script({setVar("o", object({{"a", 1}})), discard(global("ASSetPropFlags", {var("o"), nullValue(), num(4)})),
                 setMember(var("o"), str("a"), num(2)), trace(get(var("o"), "a"))}),
         "1\n", ""},
        {"no object to change", discard(global("ASSetPropFlags", {nullValue(), nullValue(), num(1)})), "",
         "error: assetpropflags for NULL object\n"},
    });
}

// Version-5 movies had no clear argument: there three arguments clear every flag first, so that
// set 0 shows exactly the named members; later movies read it as "hide everything".
TEST(GlobalFunctions, SetPropFlagsWithThreeArgumentsByMovieVersion) {
    const struct {
        int version;
        int shown;
        const char* traced;
    } cases[] = {{5, 1, "a\nnull\n"}, {10, 0, "null\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // The first call hides a and b. In version 5 the second clears the flags of a alone, so a
        // shows and b stays hidden. Without the first call b would show as well, and the trace
        // could not tell the named member from the other.
        const std::string actions =
            script({setVar("o", object({{"a", 1}, {"b", 2}})),
                    discard(global("ASSetPropFlags", {var("o"), nullValue(), num(1)})),
                    discard(global("ASSetPropFlags", {var("o"), naming("a"), num(0)})), traceEnumerated("o", c.shown)});
        std::string spec = movieSpec(doAction(actions) + ", " + kShow, 1);
        const std::string version = "\"version\": 10";
        // Rewrites the version in the text of the spec. If the text were not there, find() would
        // give npos and replace() would throw std::out_of_range, so the test cannot run on with
        // the wrong version unnoticed.
        spec.replace(spec.find(version), version.size(), "\"version\": " + std::to_string(c.version));
        // Logged is the first base, so it is built before the movie and destroyed after it.
        struct Movie : Logged, swftest::PlayedMovie {
            using PlayedMovie::PlayedMovie;
        } p(swftest::writeMovie(spec));
        p.top->advance(1.0f / 24);
        EXPECT_EQ(p.host.text(), c.traced);
    }
}

// EQUALS2 compares two objects by identity, so false for two empty ones shows that each call makes
// its own. The 5 passed to Object is dropped: the trace is "[object Object]", not 5.
TEST(GlobalFunctions, TraceVersionControllerAndObject) {
    runCases({
        {"trace() prints undefined; getVersion and the controller of a movie nobody touched",
         script({discard(global("trace")), trace(global("getVersion")), trace(global("getActiveController"))}),
         "undefined\nIPHONE\n0\n", ""},
        {"Object with and without new makes a fresh plain object and ignores its arguments",
         script({trace(typeOf(global("Object"))), trace(construct("Object", {num(5)})),
                 setVar("a", construct("Object")), setMember(var("a"), str("k"), num(3)), trace(get(var("a"), "k")),
                 trace(binary(construct("Object"), construct("Object"), EQUALS2))}),
         "object\n[object Object]\n3\nfalse\n", ""},
    });
}

} // namespace
