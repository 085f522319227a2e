// Arrays as scripts use them: byte code written by tools/movie_file.py into real movies, the
// results traced and compared with what the script means.
#include "swfplayer/builtins/ASArray.h"
#include "swfplayer/script/Globals.h"

#include "ActionTestKit.h"

#include <gtest/gtest.h>

#include <string>

using namespace swfplayer;
using namespace actiontest;

namespace {

// Byte code that looks the variable up when it runs, so the same expression after a new setVar
// reads the new array.
E a() { return var("a"); }
// Reads a sort option from the Array object at run time, so the scripts depend on the option's
// name and not on its number.
E constant(const char* name) { return get(var("Array"), name); }
// Comparison functions: (x > y) * 2 answers 2 or 0; minus 1 it answers exactly 1 or -1.
E answersTwo() { return function({"x", "y"}, returns(binary(binary(var("x"), var("y"), GREATER), num(2), MULTIPLY))); }
// With x = 3 and y = 1 the answer is 1 * 2 - 1 = 1; with 1 and 3 it is 0 * 2 - 1 = -1. Equal
// values also give -1, because GREATER is false for them, so this function has no answer that
// means "equal".
E answersOne() {
    return function({"x", "y"},
                    returns(binary(binary(binary(var("x"), var("y"), GREATER), num(2), MULTIPLY), num(1), SUBTRACT)));
}
// (x > y) * k, and its answer made a string or left a boolean: whatever reads as 1 when cut to
// a whole number puts one before the other.
E answersTimes(const E& k) { return function({"x", "y"}, returns(binary(binary(var("x"), var("y"), GREATER), k, MULTIPLY))); }
// The multiplication by 1 turns the boolean into a number before ADD2 joins it to a string. The
// answer is then the text "1" or "0"; without that step it would be "true" or "false", which does
// not read as a number.
E answersText() {
    return function({"x", "y"},
                    returns(binary(binary(binary(var("x"), var("y"), GREATER), num(1), MULTIPLY), str(""), ADD2)));
}
// The bare comparison result: true has to count as 1 in the sort, and false as no reason to swap.
E answersBoolean() { return function({"x", "y"}, returns(binary(var("x"), var("y"), GREATER))); }
// Serves both as the elements of an array literal and as the arguments of a call. The order is
// kept, so numbers({1, 1, 7, 8}) given to splice means start 1, count 1 and then the items 7 and
// 8.
Args numbers(std::initializer_list<int> values) {
    Args list;
    for (int v : values) list.push_back(num(v));
    return list;
}

// listed(name, n) gives the array's length, a colon and the first n elements, so n may be smaller
// than the length: "3:1,two" is an array of three with two elements read. In the constructor case
// a lone number is a count, but the string "3" and NaN each become a single element, and -2 gives
// an empty array. In the join case numbers have no text, so 1, 2, 3 joins to ",,", and the
// separator 5, not being a string, counts as nothing.
TEST(ASArray, ConstructorsJoinsAndSorts) {
    // A plain sort leaves the numbers 3,1,2 where they stand but orders strings by character code,
    // B (66) before a (97) before b (98). Options combine by addition. CASEINSENSITIVE makes b and
    // B equal, and the expected a,B,b pins which of them comes first. The sort returns the array
    // itself, while reverse works in place and returns undefined: B,a,b becomes b,a,B. A
    // comparison answer is cut to a whole number, so 1.999 sorts, but 0.999 becomes 0 and 2 stays
    // 2, and both leave 3,1,2 unchanged.
    runCases({
        {"the constructor's forms: a count, a string, a count below 1, NaN, several values, a call, a literal",
         script({setVar("a", construct("Array", {num(3)})), trace(listed("a", 3)),
                 setVar("a", construct("Array", {str("3")})), trace(listed("a", 1)),
                 setVar("a", construct("Array", {num(-2)})), trace(listed("a", 0)),
                 setVar("a", construct("Array", {binary(num(0), num(0), DIVIDE)})), trace(listed("a", 1)),
                 setVar("a", construct("Array", {num(1), str("b")})), trace(listed("a", 2)),
                 setVar("a", construct("Array")), trace(listed("a", 0)),
                 setVar("a", callFunction("Array", {num(4), num(5)})), trace(listed("a", 2)),
                 setVar("a", literal({num(1), str("two"), literal({})})), trace(listed("a", 2)),
                 trace(typeOf(get(a(), num(2)))), trace(binary(a(), var("Array"), INSTANCE_OF))}),
         "3:undefined,undefined,undefined\n1:3\n0:\n1:NaN\n2:1,b\n0:\n2:4,5\n3:1,two\nobject\ntrue\n", ""},
        {"joins: only strings have text; the separator is a string argument or nothing",
         script({setVar("a", literal(numbers({1, 2, 3}))), trace(call(a(), "join")), trace(call(a(), "toString")),
                 trace(a()), setVar("a", literal({str("a"), str("b")})), trace(call(a(), "join", {str("-")})),
                 trace(call(a(), "join", {num(5)})), trace(call(a(), "join", {str("")})),
                 trace(call(literal({}), "join")), trace(call(literal({str("x")}), "join", {str("-")}))}),
         ",,\n,,\n,,\na-b\nab\nab\n\nx\n", ""},
        {"sorts: by position only without options, by number, descending, without case",
         script({setVar("a", literal(numbers({3, 1, 2}))), discard(call(a(), "sort")), trace(listed("a", 3)),
                 discard(call(a(), "sort", {constant("NUMERIC")})), trace(listed("a", 3)),
                 discard(call(a(), "sort", {binary(constant("NUMERIC"), constant("DESCENDING"), ADD2)})),
                 trace(listed("a", 3)),
                 setVar("a", literal({str("b"), str("B"), str("a")})),
                 discard(call(a(), "sort", {constant("CASEINSENSITIVE")})), trace(listed("a", 3)),
                 discard(call(a(), "sort")), trace(listed("a", 3)),
                 discard(call(a(), "sort", {constant("DESCENDING")})), trace(listed("a", 3)),
                 trace(binary(call(a(), "sort"), a(), EQUALS2)), trace(typeOf(call(a(), "reverse"))),
                 trace(listed("a", 3))}),
         "3:3,1,2\n3:1,2,3\n3:3,2,1\n3:a,B,b\n3:B,a,b\n3:b,a,B\ntrue\nundefined\n3:b,a,B\n", ""},
        {"comparison functions: only an answer of exactly 1 puts one before the other; options are then ignored",
         script({setVar("a", literal(numbers({3, 1, 2}))), discard(call(a(), "sort", {answersTwo()})),
                 trace(listed("a", 3)), discard(call(a(), "sort", {answersOne(), constant("DESCENDING")})),
                 trace(listed("a", 3)),
                 setVar("a", literal(numbers({17, 3, 9, 12, 0, 5, 20, 1, 14, 8, 2, 19, 6, 11, 4, 16, 7, 13, 10, 18, 15}))),
                 discard(call(a(), "sort", {answersOne()})), trace(listed("a", 21))}),
         "3:3,1,2\n3:1,2,3\n21:0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n", ""},
        {"comparison answers between 1 and 2, just below 1, a string and a boolean",
         script({setVar("a", literal(numbers({3, 1, 2}))), discard(call(a(), "sort", {answersTimes(dbl("1.5"))})),
                 trace(listed("a", 3)), setVar("a", literal(numbers({3, 1, 2}))),
                 discard(call(a(), "sort", {answersTimes(dbl("1.999"))})), trace(listed("a", 3)),
                 setVar("a", literal(numbers({3, 1, 2}))), discard(call(a(), "sort", {answersTimes(dbl("0.999"))})),
                 trace(listed("a", 3)), setVar("a", literal(numbers({3, 1, 2}))),
                 discard(call(a(), "sort", {answersText()})), trace(listed("a", 3)),
                 setVar("a", literal(numbers({3, 1, 2}))), discard(call(a(), "sort", {answersBoolean()})),
                 trace(listed("a", 3))}),
         "3:1,2,3\n3:1,2,3\n3:3,1,2\n3:1,2,3\n3:1,2,3\n", ""},
    });
}

// In concat, array arguments are spread and plain values dropped: 1,2 with 3, an array of 4,5 and
// "s" gives 1,2,4,5. In splice, a negative start counts from the end and a negative count removes
// nothing: on 1,2,3 the call (-2, -1, 6) starts at 3 - 2 = 1 and gives 1,6,2,3. Just the first
// item is inserted, so (1, 1, 7, 8) gives 1,7,3. A start past the end is pulled back to it, which
// puts the 4 of (5, 1, 4) at index 0 of an empty array.
TEST(ASArray, MembersThatCutAndGrow) {
    // Setting element "2" of an empty array grows it to length 3 and fills the gap with undefined;
    // assigning length leaves it at 3. unshift keeps the order of its arguments, so 1 and 2 put
    // before 3 give 1,2,3. In the for-in case ENUMERATE2 leaves null on the stack first and the
    // names above it, and the four TRACE operations pop from the top. That is why the output runs
    // backwards and ends with null, the mark where a for-in loop stops.
    runCases({
        {"concat skips plain values; slice counts a negative start from the end",
         script({setVar("a", call(literal(numbers({1, 2})), "concat", {num(3), literal(numbers({4, 5})), str("s")})),
                 trace(listed("a", 4)), setVar("a", call(literal(numbers({1, 2, 3})), "slice", {num(-2)})),
                 trace(listed("a", 2)), setVar("a", call(literal(numbers({1, 2, 3})), "slice", {num(2), num(1)})),
                 trace(listed("a", 0)), setVar("a", call(literal(numbers({1, 2, 3})), "slice")), trace(listed("a", 3))}),
         "4:1,2,4,5\n2:2,3\n0:\n3:1,2,3\n", ""},
        {"splice: everything, a tail, a range with an item, an insert at the end, undefined not inserted, a negative count",
         script({setVar("a", literal(numbers({1, 2, 3}))), setVar("r", call(a(), "splice")), trace(listed("r", 3)),
                 trace(listed("a", 0)),
                 setVar("a", literal(numbers({1, 2, 3}))), setVar("r", call(a(), "splice", {num(1)})), trace(listed("r", 2)),
                 trace(listed("a", 1)),
                 setVar("a", literal(numbers({1, 2, 3}))), setVar("r", call(a(), "splice", numbers({1, 1, 7, 8}))),
                 trace(listed("r", 1)), trace(listed("a", 3)),
                 setVar("a", literal(numbers({1, 2}))), discard(call(a(), "splice", numbers({2, 0, 9}))), trace(listed("a", 3)),
                 setVar("a", literal(numbers({1, 2}))), discard(call(a(), "splice", {num(0), num(0), undef()})),
                 trace(listed("a", 2)),
                 setVar("a", literal(numbers({1, 2, 3}))), setVar("r", call(a(), "splice", numbers({-2, -1, 6}))),
                 trace(listed("r", 0)), trace(listed("a", 4)),
                 setVar("a", literal({})), discard(call(a(), "splice", numbers({5, 1, 4}))), trace(listed("a", 1))}),
         "3:1,2,3\n0:\n2:2,3\n1:1\n1:2\n3:1,7,3\n3:1,2,9\n2:1,2\n0:\n4:1,6,2,3\n1:4\n", ""},
        {"push, pop, shift and unshift with their results; empty arrays answer undefined",
         script({setVar("a", literal(numbers({3}))), trace(call(a(), "unshift", numbers({1, 2}))), trace(listed("a", 3)),
                 trace(call(a(), "push", {num(4), num(5)})), trace(call(a(), "shift")), trace(call(a(), "pop")),
                 trace(listed("a", 3)), setVar("a", literal({})), trace(call(a(), "pop")), trace(call(a(), "shift")),
                 trace(listed("a", 0))}),
         "3\n3:1,2,3\n5\n1\n5\n3:2,3,4\nundefined\nundefined\n0:\n", ""},
        {"member names: digits are elements (the empty name is 0), -1 is a plain member, length cannot be set",
         script({setVar("a", literal({})), setMember(a(), str("2"), str("x")), trace(listed("a", 3)),
                 setMember(a(), str("-1"), str("m")), trace(get(a(), "-1")), trace(listed("a", 3)),
                 setMember(a(), str(""), str("zero")), trace(get(a(), "")), trace(get(a(), "0")),
                 setMember(a(), str("length"), num(9)), trace(get(a(), "length")),
                 trace(get(literal({str("p")}), str("")))}),
         "3:undefined,undefined,x\nm\n3:undefined,undefined,x\nzero\nzero\n3\np\n", ""},
        {"for-in: the own members are listed first, then the indices; the script takes them from the top",
         script({setVar("a", literal({str("p"), str("q")})), setMember(a(), str("k"), str("v")), a().code,
                 op(ENUMERATE2), op(TRACE), op(TRACE), op(TRACE), op(TRACE)}),
         "1\n0\nk\nnull\n", ""},
    });
}

// Scripts that ask for too much, or sort with answers that make no order, are refused or
// answered inside the array; the player goes on.
TEST(ASArray, HostileCallsStayInside) {
    // Index 2147483647 needs 2147483648 elements, one more than a signed 32-bit integer holds, and
    // the message has to show that number unwrapped. The second comparison function pops one
    // element and pushes three at every call, yet the length stays 20 and the numeric sort still
    // finds 0,1,2 in front, so a sort must not take over what its comparison does to the array. In
    // the last case 1 + "2" + 3 gives "123": the string "2" is ordered by its number but stays a
    // string, since three numbers would add up to 6.
    runCases({
        {"a huge count to the constructor is refused with a message and leaves the array empty",
         script({setVar("a", construct("Array", {num(2147483647)})), trace(listed("a", 0))}), "0:\n",
         "error: array of 2147483647 elements refused"},
        {"a huge index assigned is refused and changes nothing",
         script({setVar("a", literal(numbers({1}))), setMember(a(), num(2147483647), num(1)), trace(listed("a", 1))}),
         "1:1\n", "error: array of 2147483648 elements refused"},
        {"comparison functions that contradict themselves, or change the array, keep its elements",
         script({setVar("a", literal(numbers({5, 3, 8, 1, 9, 2, 7, 4, 6, 0, 11, 15, 13, 12, 10, 14, 19, 17, 16, 18}))),
                 discard(call(a(), "sort", {function({"x", "y"}, returns(num(1)))})), trace(get(a(), "length")),
                 discard(call(a(), "sort", {function({"x", "y"}, seq({discard(call(a(), "pop")),
                                                                       discard(call(a(), "push", numbers({1, 2, 3}))),
                                                                       returns(num(-1))}))})),
                 trace(get(a(), "length")), discard(call(a(), "sort", {constant("NUMERIC")})),
                 trace(listed("a", 3))}),
         "20\n20\n20:0,1,2\n", ""},
        {"a NUMERIC sort of values without a number keeps every element",
         script({setVar("a", literal({num(3), str("x"), num(1), undef(), str("2"), binary(num(0), num(0), DIVIDE)})),
                 discard(call(a(), "sort", {constant("NUMERIC")})), trace(get(a(), "length")),
                 trace(binary(binary(get(a(), num(0)), get(a(), num(1)), ADD2), get(a(), num(2)), ADD2))}),
         "6\n123\n", ""},
    });
}

// The game's natives build arrays with push and take values out with pop.
ASValue g_lastTaken;
void makeList(const NativeCallInfo& fn) {
    // The smart pointer owns the new array until the function returns. The result has to be set
    // before that, because from then on it is what keeps the array alive for the script.
    SwfPtr<ASArray> list(new ASArray(fn.environment ? fn.environment->getPlayer() : nullptr));
    list->push(ASValue("first"));
    list->push(ASValue(2.0));
    if (fn.result) fn.result->setObject(list.get());
}
void takeLast(const NativeCallInfo& fn) {
    ASObject* object = fn.argCount > 0 ? fn.arg(0).getObject() : nullptr;
    // The cast below is valid for arrays alone, so other arguments, or none, leave both the result
    // and g_lastTaken as they were.
    if (!object || !object->isA(CLASS_ARRAY)) return;
    // pop writes to its target even when the array is empty, storing undefined there. Without
    // that, the third call in the test would return the 4 left by the second.
    static_cast<ASArray*>(object)->pop(&g_lastTaken);
    if (fn.result) *fn.result = g_lastTaken;
}

TEST(ASArray, GameNativesPushAndPop) {
    initStandardMembers();
    registerNativeFunction("makeList", makeList);
    registerNativeFunction("takeLast", takeLast);
    runCases({
        {"a native's array read by the script, and a script's array emptied by a native",
         script({setVar("a", callFunction("makeList")), trace(listed("a", 2)), setVar("a", literal(numbers({4, 5}))),
                 trace(callFunction("takeLast", {a()})), trace(callFunction("takeLast", {a()})),
                 trace(callFunction("takeLast", {a()})), trace(listed("a", 0))}),
         "2:first,2\n5\n4\nundefined\n0:\n", ""},
    });
    // The script took 5, then 4, then popped an empty array, so the last value stored has to be
    // undefined.
    EXPECT_TRUE(g_lastTaken.isUndefined());
    // The variable outlives the test, and a failed EXPECT_TRUE does not stop it, so a value left
    // behind is cleared here in that case too.
    g_lastTaken.setUndefined();
}

} // namespace
