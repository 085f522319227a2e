// The members of strings, numbers and booleans and their constructors, called by byte code
// that tools/movie_file.py writes into real movies, the results traced.
#include "ActionTestKit.h"

#include <gtest/gtest.h>

#include <string>

using namespace swfplayer;
using namespace actiontest;

namespace {

// The two bytes C3 A9 make one character with code 0xE9, which is 233. The cases lean on that gap
// between bytes and characters: length answers 2, charCodeAt(0) answers 233, and charAt(0) answers
// the single byte E9, so its result is not equal to this constant.
const std::string kE = "\xc3\xa9";   // é, two bytes in UTF-8

// Calls a method on a string literal, with no variable in between. Leaving args out makes a call
// with no arguments at all, which the cases treat apart from a call with the empty text: indexOf()
// answers -1, indexOf("") answers 0.
E on(const std::string& text, const std::string& method, const Args& args = {}) { return call(str(text), method, args); }

// Each case gives a name, a script, the traced text and the logged text. Every trace call adds one
// line, so the expected lines must stay in the order of the calls, and an empty result still
// leaves an empty line. Where undefined and the empty text must be told apart, the script traces
// typeOf instead of the value, as for substr(2) and slice(2) on "ab".
TEST(PrimitiveMembers, Strings) {
    // Negative positions differ by method: slice(-3, -1) on "hello" counts from the end, 5-3=2 to
    // 5-1=4, and gives "ll", while substr(-2, 2) starts at 0 and gives "he". In the split case the
    // number before the colon is the array's length, so "3:a,b," means a, b and one empty piece.
    // Expected texts built with kE pass c_str() of a temporary string, which lives only until this
    // call ends; a list kept longer must not hold such pointers.
    runCases({
        {"characters count UTF-8 sequences, length counts bytes; charAt gives the low byte of the code",
         script({trace(get(str(kE), "length")), trace(on(kE, "charCodeAt", {num(0)})), trace(on(kE, "charAt", {num(0)})),
                 trace(get(on(kE, "charAt", {num(0)}), "length")), trace(on("h" + kE + "llo", "charAt", {num(2)})),
                 trace(on("h" + kE + "llo", "charCodeAt", {num(1)}))}),
         "2\n233\n\xe9\n1\nl\n233\n", ""},
        {"indices outside the text: charAt is undefined, charCodeAt NaN",
         script({trace(on("hello", "charAt", {num(-1)})), trace(on("hello", "charAt", {num(5)})),
                 trace(on("hello", "charCodeAt", {num(5)})), trace(on("hello", "charCodeAt", {num(-1)})),
                 trace(on("hello", "charAt"))}),
         "undefined\nundefined\nNaN\nNaN\nh\n", ""},
        {"substr past the end is undefined where slice is empty; substring orders and clamps its ends",
         script({trace(typeOf(on("ab", "substr", {num(2)}))), trace(typeOf(on("ab", "slice", {num(2)}))),
                 trace(on("hello", "substring", {num(4), num(1)})), trace(on("hello", "substring", {num(1), num(4)})),
                 trace(on("hello", "substring", {num(-3)})), trace(on("hello", "substr", {num(1), num(2)})),
                 trace(on("hello", "substr", {num(-2), num(2)})), trace(typeOf(on("hello", "substr"))),
                 trace(on("hello", "slice", {num(-3), num(-1)})), trace(on("h" + kE + "llo", "slice", {num(1), num(3)})),
                 trace(on("hello", "slice", {num(3), num(1)})), trace(on(kE + "x", "substring", {num(1)}))}),
         ("undefined\nstring\nell\nell\nhello\nel\nhe\nundefined\nll\n" + kE + "l\n\nx\n").c_str(), ""},
        {"indexOf and lastIndexOf: no argument, the empty text, starts outside the text (kept inside), characters before",
         script({trace(on("hello", "indexOf")), trace(on("hello", "indexOf", {str("")})),
                 trace(on("hello", "indexOf", {str(""), num(2)})), trace(on("hello", "lastIndexOf", {str("")})),
                 trace(on("hello", "lastIndexOf")), trace(on("hello", "indexOf", {str("l")})),
                 trace(on("hello", "indexOf", {str("l"), num(3)})), trace(on("hello", "lastIndexOf", {str("l")})),
                 trace(on("hello", "indexOf", {str("l"), num(-5)})), trace(on("hello", "indexOf", {str("l"), num(99)})),
                 trace(on("hello", "lastIndexOf", {str("l"), num(99)})), trace(on("hello", "indexOf", {str(""), num(99)})),
                 trace(on("h" + kE + "llo", "indexOf", {str("l")})), trace(on("hello", "indexOf", {str("z")}))}),
         "-1\n0\n2\n5\n-1\n2\n3\n3\n2\n-1\n-1\n5\n2\n-1\n", ""},
        {"split: a final separator adds nothing, a leading one an empty piece, none splits characters, a limit stops",
         script({setVar("a", on("a,b,,", "split", {str(",")})), trace(listed("a", 3)),
                 setVar("a", on(",a", "split", {str(",")})), trace(listed("a", 2)),
                 setVar("a", on(kE + ",x", "split")), trace(listed("a", 3)),
                 setVar("a", on("", "split", {str(",")})), trace(listed("a", 0)),
                 setVar("a", on("a,b,c", "split", {str(","), num(2)})), trace(listed("a", 2)),
                 setVar("a", on("a,b,c", "split", {str(","), num(0)})), trace(listed("a", 0)),
                 setVar("a", on("a" + kE + "b" + kE + "c", "split", {str(kE)})), trace(listed("a", 3)),
                 setVar("a", on("a--b-c", "split", {str("--")})), trace(listed("a", 2)),
                 setVar("a", on("abc", "split", {str("abcd")})), trace(listed("a", 1))}),
         ("3:a,b,\n2:,a\n3:" + kE + ",,,x\n0:\n2:a,b\n0:\n3:a,b,c\n2:a,b-c\n1:abc\n").c_str(), ""},
        {"the other members: case, codes to text, concat with conversions, toString",
         script({trace(on("Hello World 9", "toUpperCase")), trace(on("Hello World 9", "toLowerCase")),
                 trace(on("", "fromCharCode", {num(104), num(105), num(233)})),
                 trace(on("a", "concat", {num(1), boolean(true), undef()})), trace(on("abc", "toString"))}),
         ("HELLO WORLD 9\nhello world 9\nhi" + kE + "\na1trueundefined\nabc\n").c_str(), ""},
    });
}

// Calling a constructor with new is expected to give a plain value too: typeOf(new Number("3")) is
// "number", not "object". Number accepts one argument only, so Number(1, 2) answers 0 just as
// Number() does, and String() answers the empty text, seen as the blank second line.
TEST(PrimitiveMembers, NumbersBooleansAndConstructors) {
    // A radix converts the whole part only: 7.9 in radix 10 gives 7, 5 in radix 2 gives 101, and
    // -255 in radix 16 keeps its sign in front, -FF. Radixes 1 and 37 lie just outside the range
    // and each leave a blank line. NaN is made by dividing 0 by 0, and valueOf goes through typeOf
    // to show that its result is undefined.
    runCases({
        {"the constructors with one argument and with none",
         script({trace(callFunction("String", {num(5)})), trace(callFunction("String")),
                 trace(typeOf(callFunction("String", {num(5)}))), trace(callFunction("Number", {str("12")})),
                 trace(callFunction("Number")), trace(callFunction("Boolean", {str("")})), trace(callFunction("Boolean")),
                 trace(callFunction("Boolean", {str("x")})), trace(callFunction("Number", {num(1), num(2)})),
                 trace(typeOf(construct("Number", {str("3")}))), trace(construct("String", {boolean(true)}))}),
         "5\n\nstring\n12\n0\nfalse\nfalse\ntrue\n0\nnumber\ntrue\n", ""},
        {"numbers as text: radixes 2 to 36 with the digit table, none outside, fractions dropped",
         script({trace(call(num(255), "toString", {num(16)})), trace(call(num(35), "toString", {num(36)})),
                 trace(call(num(31), "toString", {num(36)})), trace(call(num(255), "toString", {num(1)})),
                 trace(call(num(255), "toString", {num(37)})), trace(call(num(0), "toString", {num(2)})),
                 trace(call(dbl("7.9"), "toString", {num(10)})), trace(call(num(5), "toString", {num(2)})),
                 trace(call(num(-255), "toString", {num(16)}))}),
         "FF\nW\nV\n\n\n0\n7\n101\n-FF\n", ""},
        {"numbers without a radix, booleans, and valueOf that answers nothing",
         script({trace(call(dbl("12.5"), "toString")), trace(call(binary(num(0), num(0), DIVIDE), "toString")),
                 trace(call(dbl("1e20"), "toString")), trace(call(boolean(true), "toString")),
                 trace(call(boolean(false), "toString")), trace(typeOf(call(num(5), "valueOf"))),
                 trace(typeOf(call(boolean(true), "valueOf")))}),
         "12.5\nNaN\n1e+20\ntrue\nfalse\nundefined\nundefined\n", ""},
    });
}

} // namespace
