// The interpreter runs byte code that tools/movie_file.py assembles into real movies; the
// player loads each movie and advances it, and the lines the scripts trace are compared with
// what the code means.
#include "swfplayer/script/ASEnvironment.h"
#include "swfplayer/script/ASFunction.h"

#include "ActionTestKit.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace swfplayer;
using namespace actiontest;

namespace {

// Each row gives a rule, the records, the lines they must trace and the text expected in the log.
// Operands are pushed in reading order, the last on top: push 7, 0 and MODULO computes 7 % 0. The
// sign of a zero remainder is read by dividing 1 by it: -4 % 2 is -0, 1 / -0 is minus infinity,
// and that lies below -1e308, so true is traced; 4 % -2 is +0 and passes the opposite test.
TEST(ActionInterpreter, Operators) {
    // Shift counts are taken as a byte: 259 shifts by 3 and gives 8, while 33 stays 33 and shifts
    // everything out. Numbers beyond the 32-bit range are clamped for BIT_AND, so 1e20 & -1 gives
    // 2147483647. Single characters are bytes too: the first byte of "\xc3\xa9" is 195, read
    // signed as -61, and 321 becomes character 65, "A". STRING_ADD and STRING_EQUALS take a number
    // as an empty text, so "ab" and 7 join to "ab".
    runCases({
        {"Modulo by 0 gives undefined, otherwise the C remainder",
         records({traceOf(records({push({I(7), I(0)}), op(MODULO)})), traceOf(records({push({I(-7), I(3)}), op(MODULO)}))}),
         "undefined\n-1\n", ""},
        {"Modulo keeps the dividend's sign, a zero remainder's too, for whole numbers within 2^53 and beyond, and "
         "for fractions",
         records({traceOf(records({push({I(7), I(-3)}), op(MODULO)})), traceOf(records({push({D("5.5"), I(2)}), op(MODULO)})),
                  traceOf(records({push({D("7"), D("2")}), op(MODULO)})),
                  traceOf(records({push({D("2147483648"), I(3)}), op(MODULO)})),
                  traceOf(records({push({D("-2147483648"), I(7)}), op(MODULO)})),
                  traceOf(records({push({D("1e12"), I(7)}), op(MODULO)})),
                  traceOf(records({push({D("1e300"), I(7)}), op(MODULO)})),
                  push({I(1), I(-4), I(2)}), op(MODULO), op(DIVIDE), push({D("-1e308")}), op(LESS2), op(TRACE),
                  push({I(1), I(4), I(-2)}), op(MODULO), op(DIVIDE), push({D("1e308")}), op(GREATER), op(TRACE),
                  push({I(1), D("-2147483648"), I(-1)}), op(MODULO), op(DIVIDE), push({D("-1e308")}), op(LESS2),
                  op(TRACE)}),
         "1\n1.5\n1\n2\n-2\n1\n1\ntrue\ntrue\ntrue\n", ""},
        {"Divide by 0 gives an infinity of the dividend's sign",
         records({push({I(1), I(0)}), op(DIVIDE), push({D("1e308")}), op(GREATER), op(TRACE),
                  push({I(-1), I(0)}), op(DIVIDE), push({D("-1e308")}), op(LESS2), op(TRACE)}),
         "true\ntrue\n", ""},
        {"StringEquals compares texts only: 5 and the empty string are alike; Equals2 follows value equality",
         records({traceOf(records({push({I(5), S("")}), op(STRING_EQUALS)})),
                  traceOf(records({push({I(5), S("5")}), op(EQUALS2)})),
                  traceOf(records({push({I(5), S("6")}), op(EQUALS2)})),
                  traceOf(records({push({S("a"), S("a")}), op(STRICT_EQUALS)})),
                  traceOf(records({push({U(), N()}), op(EQUALS2)}))}),
         "true\ntrue\nfalse\ntrue\ntrue\n", ""},
        {"shifts by 32 and more: left gives 0, right keeps the sign, unsigned right gives 0",
         records({traceOf(records({push({I(1), I(33)}), op(BIT_LSHIFT)})),
                  traceOf(records({push({I(-8), I(40)}), op(BIT_RSHIFT)})),
                  traceOf(records({push({I(-8), I(1)}), op(BIT_RSHIFT)})),
                  traceOf(records({push({D("4294967295"), I(28)}), op(BIT_URSHIFT)})),
                  traceOf(records({push({I(-1), I(1)}), op(BIT_URSHIFT)})),
                  traceOf(records({push({D("4294967295"), I(32)}), op(BIT_URSHIFT)})),
                  traceOf(records({push({I(1), I(256 + 3)}), op(BIT_LSHIFT)})),
                  traceOf(records({push({D("1e20"), I(-1)}), op(BIT_AND)}))}),
         "0\n-1\n-4\n15\n0\n0\n8\n2147483647\n", ""},
        {"Add2 joins when either side is a string, else adds; Less2 and Greater compare texts when x is one",
         records({traceOf(records({push({S("a"), I(1)}), op(ADD2)})), traceOf(records({push({I(1), B(true)}), op(ADD2)})),
                  traceOf(records({push({I(2), S("10")}), op(LESS2)})), traceOf(records({push({S("2"), S("10")}), op(LESS2)})),
                  traceOf(records({push({S("b"), I(5)}), op(GREATER)})), traceOf(records({push({F("2.5"), I(2)}), op(GREATER)})),
                  traceOf(records({push({I(1), I(2)}), op(ADD)})), traceOf(records({push({S("x"), I(2)}), op(ADD)}))}),
         "a1\n2\ntrue\nfalse\ntrue\ntrue\n3\nNaN\n", ""},
        {"joining onto a string leaves the copies made of it before as they were",
         records({push({S("a"), S("b")}), op(ADD2), op(DUPLICATE), push({S("c")}), op(ADD2), op(TRACE), op(TRACE),
                  push({S("v"), S("x"), I(1)}), op(ADD2), op(SET_VARIABLE), push({S("v")}), op(GET_VARIABLE), push({S("y")}),
                  op(ADD2), op(TRACE), traceOf(records({push({S("v")}), op(GET_VARIABLE)}))}),
         "abc\nab\nx1y\nx1\n", ""},
        {"joining onto a register's string leaves the register as it was",
         records({push({S("a long text in a register")}), storeRegister(2), push({S("!")}), op(ADD2), storeRegister(1),
                  op(POP), traceOf(push({R(2)})), traceOf(push({R(1)})), push({R(1), S("?")}), op(STRING_ADD), op(TRACE),
                  traceOf(push({R(1)}))}),
         "a long text in a register\na long text in a register!\na long text in a register!?\n"
         "a long text in a register!\n", ""},
        {"strings and characters: byte indexes from 1, UTF-8 lengths, signed first bytes",
         records({traceOf(records({push({S("hello"), I(2), I(3)}), op(STRING_EXTRACT)})),
                  traceOf(records({push({S("hello"), I(0), I(99)}), op(STRING_EXTRACT)})),
                  traceOf(records({push({S("hello"), I(3), I(-1)}), op(STRING_EXTRACT)})),
                  traceOf(records({push({S("h\xc3\xa9llo")}), op(STRING_LENGTH)})),
                  traceOf(records({push({S("\xc3\xa9")}), op(CHAR_TO_ASCII)})),
                  traceOf(records({push({S("")}), op(CHAR_TO_ASCII)})),
                  traceOf(records({push({I(65 + 256)}), op(ASCII_TO_CHAR)})),
                  traceOf(records({push({S("ab"), I(7)}), op(STRING_ADD)})),
                  traceOf(records({push({S("abc"), S("abd")}), op(STRING_LESS)}))}),
         "ell\nhello\n\n5\n-61\n0\nA\nab\ntrue\n", ""},
        {"conversions and the stack operations",
         records({traceOf(records({push({D("-1.5")}), op(TO_INTEGER)})), traceOf(records({push({N()}), op(TYPE_OF)})),
                  traceOf(records({push({I(3)}), op(TO_STRING), op(TYPE_OF)})),
                  push({S("x"), S("y")}), op(SWAP), op(TRACE), op(DUPLICATE), op(TRACE), op(TRACE),
                  traceOf(records({push({S("4")}), op(INCREMENT)})), traceOf(records({push({I(0)}), op(NOT)}))}),
         "-2\nnull\nstring\nx\ny\ny\n5\ntrue\n", ""},
        {"the todo codes log their code and take nothing from the stack",
         records({push({S("kept")}), op(THROW), op(0x08), op(TRACE)}), "kept\n", "todo opcode: 2A\n"},
        {"unknown codes below and from 0x80 are passed over silently",
         records({op(0x01), op(0x7F), op(0x82, "ffff"), op(0xA0), op(0xFF, "00"), traceOf(push({S("after")}))}),
         "after\n", ""},
    });
}

// These rows build their state inside the movie: a variable set by one record is read back by
// later ones in the same row. SetMember takes the object, the name and the value in that order
// from below to the top, and InitObject takes name and value pairs with their count on top.
TEST(ActionInterpreter, VariablesMembersAndObjects) {
    // InitArray takes its elements from the top down, so pushing "c", "b", "a", 3 makes an array
    // whose element 2 is "c". Member names are found regardless of letter case, since NAME finds
    // name. In the short With row, the push, the lookup and the trace inside take 6 + 1 + 1 = 8
    // bytes and so lie within its 9; the next lookup comes after them and finds the outer value.
    runCases({
        {"variables, locals and Delete",
         records({push({S("v"), I(1)}), op(SET_VARIABLE), traceOf(records({push({S("v")}), op(GET_VARIABLE)})),
                  push({S("l"), S("local")}), op(DEFINE_LOCAL), traceOf(records({push({S("l")}), op(GET_VARIABLE)})),
                  // An object {a: 1}: deleting a leaves it undefined; deleting a missing name is false.
                  push({S("o"), S("a"), I(1), I(1)}), op(INIT_OBJECT), op(SET_VARIABLE),
                  traceOf(records({push({S("o")}), op(GET_VARIABLE), push({S("a")}), op(DELETE)})),
                  traceOf(records({push({S("o")}), op(GET_VARIABLE), push({S("a")}), op(GET_MEMBER), op(TYPE_OF)})),
                  traceOf(records({push({S("o")}), op(GET_VARIABLE), push({S("zz")}), op(DELETE)}))}),
         "1\nlocal\ntrue\nundefined\nfalse\n", ""},
        {"members by name and by number, arrays from InitArray, and __resolve for missing names",
         records({push({S("o"), I(0)}), op(INIT_OBJECT), op(SET_VARIABLE),
                  push({S("o")}), op(GET_VARIABLE), push({S("name"), S("n")}), op(SET_MEMBER),
                  traceOf(records({push({S("o")}), op(GET_VARIABLE), push({S("NAME")}), op(GET_MEMBER)})),
                  push({S("a"), S("c"), S("b"), S("a"), I(3)}), op(INIT_ARRAY), op(SET_VARIABLE),
                  traceOf(records({push({S("a")}), op(GET_VARIABLE), push({I(2)}), op(GET_MEMBER)})),
                  push({S("a")}), op(GET_VARIABLE), push({I(0), S("z")}), op(SET_MEMBER),
                  traceOf(records({push({S("a")}), op(GET_VARIABLE), push({I(0)}), op(GET_MEMBER)})),
                  // o.__resolve = function (name) { return "resolved " + name; }
                  push({S("o")}), op(GET_VARIABLE), push({S("__resolve")}),
                  defineFunction("", {"n"}, records({push({S("resolved "), S("n")}), op(GET_VARIABLE), op(ADD2), op(RETURN)})),
                  op(SET_MEMBER),
                  traceOf(records({push({S("o")}), op(GET_VARIABLE), push({S("missing")}), op(GET_MEMBER)})),
                  traceOf(records({push({S("abc"), S("length")}), op(GET_MEMBER)}))}),
         "n\nc\nz\nresolved missing\n3\n", ""},
        {"Enumerate2 pushes null and then the enumerable names",
         records({push({S("k"), I(1), I(1)}), op(INIT_OBJECT), op(ENUMERATE2), op(TRACE), op(TRACE)}), "k\nnull\n", ""},
        {"With nine deep: the ninth pops its object and pushes no entry",
         [] {
             // The marker lies below the objects: if the ninth With left its object on the stack,
             // the final Trace would show that object instead.
             std::string r = push({S("marker")});
             // Each object holds its own number in v, so the value found later tells which With
             // entry is the innermost. The size 1000 reaches past the remaining records, so no
             // With ends before the lookup.
             for (int i = 1; i <= 9; ++i)
                 r += ", " + records({push({S("v"), S("o" + std::to_string(i)), I(1)}), op(INIT_OBJECT), with(1000)});
             // The lookup answers o8: eight entries are in effect and the ninth object was popped
             // without becoming one.
             return records({r, traceOf(records({push({S("v")}), op(GET_VARIABLE)})), op(TRACE)});
         }(),
         "o8\nmarker\n", ""},
        {"a With block ends at its size: names resolve outside it again",
         records({push({S("v"), S("outer")}), op(SET_VARIABLE), push({S("v"), S("inner"), I(1)}), op(INIT_OBJECT),
                  with(9), push({S("v")}), op(GET_VARIABLE), op(TRACE), traceOf(records({push({S("v")}), op(GET_VARIABLE)}))}),
         "inner\nouter\n", ""},
        {"constant pools: lookups by index, and an index at the dictionary's size logs and pushes 0",
         records({constantPool({"zero", "one"}), traceOf(push({L(1)})), traceOf(push({L(2)}))}), "one\n0\n",
         "error: dict_lookup(2) is out of bounds!\n"},
        {"registers outside functions: 0 to 3; StoreRegister 4 logs and leaves the stack",
         records({push({S("r")}), storeRegister(3), op(POP), traceOf(push({R(3)})), push({S("top")}), storeRegister(4),
                  op(TRACE), traceOf(push({R(4)}))}),
         "r\ntop\nundefined\n", "store_register[4] -- register out of bounds!"},
        {"push register 4 outside functions logs", traceOf(push({R(4)})), "undefined\n",
         "push register[4] -- register out of bounds!\n"},
    });
}

// A call finds its operands as arguments, count and name from below to the top, with the object
// between count and name for the method forms. The first argument lies nearest the count. Rows
// about something missing expect both a log text and a value, since the record has to leave a
// result for the records after it: undefined for most calls, null for NewMethod.
TEST(ActionInterpreter, CallsAndFunctions) {
    // Branch offsets count from the end of the branch record. The loop's records, its If included,
    // take 41 bytes, so -41 lands on the first push; the Jump of 13 passes the 12-byte push of
    // "skipped" and its Trace. In the row that jumps into a record, -10 from byte 20 lands on byte
    // 10, the first number byte of the second Push, whose 0x26 then runs as a Trace of the "x"
    // still on the stack.
    runCases({
        {"CallMethod with an empty name calls the function with itself as this",
         records({push({S("f")}),
                  defineFunction("", {}, records({push({S("this")}), op(GET_VARIABLE), push({S("f")}), op(GET_VARIABLE),
                                                  op(EQUALS2), op(TRACE)})),
                  op(SET_VARIABLE), push({I(0), S("f")}), op(GET_VARIABLE), push({S("")}), op(CALL_METHOD), op(POP)}),
         "true\n", ""},
        {"CallMethod with a name: this is the object; a missing method logs",
         records({push({S("o"), S("tag"), S("the o"), I(1)}), op(INIT_OBJECT), op(SET_VARIABLE),
                  push({S("o")}), op(GET_VARIABLE), push({S("m")}),
                  defineFunction("", {"a"}, records({push({S("this")}), op(GET_VARIABLE), push({S("tag")}), op(GET_MEMBER),
                                                     push({S("a")}), op(GET_VARIABLE), op(ADD2), op(RETURN)})),
                  op(SET_MEMBER),
                  traceOf(records({push({S("!"), I(1), S("o")}), op(GET_VARIABLE), push({S("m")}), op(CALL_METHOD)})),
                  traceOf(records({push({I(0), S("o")}), op(GET_VARIABLE), push({S("nope")}), op(CALL_METHOD)}))}),
         "the o!\nundefined\n", "error: can't find method nope\n"},
        {"CallFunction of a value that is not a function logs and pushes undefined",
         traceOf(records({push({I(0), S("notThere")}), op(CALL_FUNCTION)})), "undefined\n",
         "error in call_function: 'notThere' is not a function\n"},
        {"NewObject of a script class: the prototype's members, this, and the constructor",
         records({defineFunction("Pt", {"x"}, records({push({S("this")}), op(GET_VARIABLE), push({S("x"), S("x")}),
                                                       op(GET_VARIABLE), op(SET_MEMBER)})),
                  push({S("Pt")}), op(GET_VARIABLE), push({S("prototype")}), op(GET_MEMBER), push({S("kind"), S("point")}),
                  op(SET_MEMBER), push({S("p"), I(4), I(1), S("Pt")}), op(NEW_OBJECT), op(SET_VARIABLE),
                  traceOf(records({push({S("p")}), op(GET_VARIABLE), push({S("x")}), op(GET_MEMBER)})),
                  traceOf(records({push({S("p")}), op(GET_VARIABLE), push({S("kind")}), op(GET_MEMBER)})),
                  traceOf(records({push({S("p")}), op(GET_VARIABLE), push({S("Pt")}), op(GET_VARIABLE), op(INSTANCE_OF)})),
                  traceOf(records({push({I(0), S("Nothing")}), op(NEW_OBJECT)}))}),
         "4\npoint\ntrue\nundefined\n", "can't create object with unknown class 'Nothing'\n"},
        {"NewMethod constructs through a member; a missing one pushes null",
         records({push({S("o"), I(0)}), op(INIT_OBJECT), op(SET_VARIABLE), push({S("o")}), op(GET_VARIABLE),
                  push({S("C")}), defineFunction("", {}, records({push({S("this")}), op(GET_VARIABLE), push({S("made"), B(true)}),
                                                                  op(SET_MEMBER)})),
                  op(SET_MEMBER),
                  traceOf(records({push({I(0), S("o")}), op(GET_VARIABLE), push({S("C")}), op(NEW_METHOD), push({S("made")}),
                                   op(GET_MEMBER)})),
                  traceOf(records({push({I(0), S("o")}), op(GET_VARIABLE), push({S("D")}), op(NEW_METHOD)}))}),
         "true\nnull\n", ""},
        {"Extends: the subclass's prototype inherits from the superclass's",
         records({defineFunction("A", {}, ""), defineFunction("B", {}, ""), push({S("A")}), op(GET_VARIABLE),
                  push({S("prototype")}), op(GET_MEMBER), push({S("hello"), S("from A")}), op(SET_MEMBER),
                  push({S("B"), S("A")}), op(GET_VARIABLE), op(SWAP), op(GET_VARIABLE), op(SWAP), op(EXTENDS),
                  traceOf(records({push({S("B")}), op(GET_VARIABLE), push({S("prototype")}), op(GET_MEMBER),
                                   push({S("hello")}), op(GET_MEMBER)})),
                  // Extends of something that is not a function changes nothing.
                  push({S("B"), I(3)}), op(GET_VARIABLE), op(SWAP), op(EXTENDS),
                  traceOf(records({push({S("B")}), op(GET_VARIABLE), push({S("prototype")}), op(GET_MEMBER),
                                   push({S("hello")}), op(GET_MEMBER)}))}),
         "from A\nfrom A\n", ""},
        {"If beyond the range logs the branch and ends the block",
         records({push({B(true)}), branchIf(500), traceOf(push({S("not run")}))}), "",
         "branch to offset "},
        {"If and Jump: a loop counting to 3",
         // i = 0; do { trace(i); i++ } while (i < 3)
         records({push({S("i"), I(0)}), op(SET_VARIABLE), push({S("i")}), op(GET_VARIABLE), op(TRACE), push({S("i"), S("i")}),
                  op(GET_VARIABLE), op(INCREMENT), op(SET_VARIABLE), push({S("i")}), op(GET_VARIABLE), push({I(3)}),
                  op(LESS2), branchIf(-41), jump(13), traceOf(push({S("skipped")}))}),
         "0\n1\n2\n", ""},
        {"a branch into a record that ran already reads the bytes there as records: the Push's number 0x26 is a "
         "Trace, and its next byte ends the block",
         records({push({S("x")}), op(0x96, "0726000000"), op(POP), jump(-10), traceOf(push({S("not run")}))}), "x\n", ""},
        {"stack underflow: Pop on an empty stack and operators without operands read undefined, logged once",
         records({op(POP), op(ADD), op(TRACE), op(POP), traceOf(push({S("still running")}))}), "NaN\nstill running\n",
         "error: action stack underflow"},
        {"a call count larger than the stack takes what is there",
         records({push({S("only"), I(1000), S("trace")}), op(CALL_FUNCTION), op(POP), traceOf(push({S("next")}))}),
         "only\nnext\n", "error: action stack underflow"},
        {"getURL: FSCommand goes to the player, other URLs to the environment",
         records({getUrl("FSCommand:quit", "now"), getUrl("pic.jpg", "_root"), traceOf(push({S("done")}))}),
         "done\n", "can't load jpeg image data"},
    });
}

// The loop runs an operator on two numbers together with the Push before it, and a Pop with
// the StoreRegister before it; whatever the operands are, the result is that of the records one
// by one.
TEST(ActionInterpreter, RecordsRunTogetherAsTheyRunApart) {
    // The three suppress bits together make 0x2A. With them a call sets up neither this, arguments
    // nor super, so the registers hold nothing but the parameters and what the body stores.
    const int kSuppressThisArgumentsSuper = 0x02 | 0x08 | 0x20;
    // In the last row the Subtract lies at byte 26 and the Jump ends at byte 69, so -43 lands on
    // the operator without the Push in front of it: 100 - 1 is traced as 99. The If's 31 leads
    // from byte 38 to 69, the end of the block, which stops the second round.
    runCases({
        {"a register outside the function's count reads undefined and is logged, not the caller's register",
         // f's register 5 would be g's register 2 in the registers the two calls share.
         records({defineFunction2("f", {}, 2, kSuppressThisArgumentsSuper, records({push({I(3), R(5)}), op(ADD2), op(RETURN)})),
                  defineFunction2("g", {}, 8, kSuppressThisArgumentsSuper,
                                  records({push({I(40)}), storeRegister(2), op(POP), push({I(0), S("f")}), op(CALL_FUNCTION),
                                           op(RETURN)})),
                  traceOf(records({push({I(0), S("g")}), op(CALL_FUNCTION)}))}),
         "NaN\n", "error: function register 5 is outside its 2 registers; ignored\n"},
        {"operands that are not both numbers: a string register is joined, a string below is converted",
         records({push({S("a")}), storeRegister(1), op(POP), traceOf(records({push({I(5), R(1)}), op(ADD2)})),
                  push({S("7")}), traceOf(records({push({I(2)}), op(MULTIPLY)})),
                  push({B(true)}), traceOf(records({push({I(2)}), op(MULTIPLY)})),
                  push({S("b")}), traceOf(records({push({I(1)}), op(LESS2)}))}),
         "5a\n14\n2\nfalse\n", ""},
        {"undefined and booleans read as numbers, from the stack and from a register",
         records({push({B(true)}), storeRegister(2), op(POP), traceOf(records({push({I(3), R(2)}), op(ADD2)})),
                  traceOf(records({push({U(), I(1)}), op(ADD2)})), traceOf(records({push({U(), I(1)}), op(LESS2)})),
                  traceOf(records({push({B(true), B(false)}), op(GREATER)})),
                  traceOf(records({push({B(true)}), op(INCREMENT)})), traceOf(records({push({I(1), U()}), op(ADD)}))}),
         "4\nNaN\nfalse\ntrue\n2\nNaN\n", ""},
        {"a Push of one number onto an empty stack: the operator's missing operand is logged",
         records({push({I(5)}), op(SUBTRACT), op(TRACE), traceOf(push({S("on")}))}), "NaN\non\n",
         "error: action stack underflow"},
        {"StoreRegister and Pop on an empty stack store undefined and are logged once",
         records({push({S("kept")}), storeRegister(1), op(POP), op(POP), storeRegister(1), op(POP), traceOf(push({R(1)}))}),
         "undefined\n", "error: action stack underflow"},
        {"every operator on numbers, NaN and the infinities among them",
         records({traceOf(records({push({I(7), I(2)}), op(SUBTRACT)})), traceOf(records({push({I(7), I(2)}), op(DIVIDE)})),
                  traceOf(records({push({I(7), I(2)}), op(ADD)})), traceOf(records({push({I(7), I(-2)}), op(MODULO)})),
                  traceOf(records({push({I(7), I(0)}), op(MODULO)})), traceOf(records({push({I(2), I(7)}), op(0x0F)})),
                  traceOf(records({push({D("NaN"), I(7)}), op(LESS2)})), traceOf(records({push({D("NaN"), I(7)}), op(GREATER)})),
                  traceOf(records({push({D("Infinity"), D("-Infinity")}), op(ADD2)}))}),
         "5\n3.5\n9\n1\nundefined\ntrue\nfalse\nfalse\nNaN\n", ""},
        {"a jump onto the operator of a Push and operator that ran together runs the operator alone",
         // r1 = 0; trace(10 - 20); if (r1) exit; r1 = 1; push 100, 1; jump back to the Subtract: trace(99)
         records({push({I(0)}), storeRegister(1), op(POP), push({I(10), I(20)}), op(SUBTRACT), op(TRACE), push({R(1)}),
                  branchIf(31), push({I(1)}), storeRegister(1), op(POP), push({I(100), I(1)}), jump(-43)}),
         "-10\n99\n", ""},
    });
}

// A DefineFunction2 body runs as register code from its second call on. Each case runs its
// movie with the translation off and on: the traced lines and the log must be the same both
// ways, and as the code means.
TEST(ActionInterpreter, RegisterCodeRunsAsTheLoop) {
    // A body with these flags needs nothing from its call but registers, which keeps the rows
    // about the records themselves apart from the set-up of this, arguments and super.
    const int kBare = 0x02 | 0x08 | 0x20;   // suppress this, arguments and super
    // One movie with one expectation for both ways. The traced text pins down the meaning of the
    // code, and the comparison between the ways covers what the table does not spell out, such as
    // the full log.
    struct TwoWay {
        const char* what;
        std::string actions;
        const char* traced;
        // The empty text demands an empty log; any other text has only to occur somewhere in it.
        const char* logged;
    };
    // Three calls of f with these arguments, their results traced.
    auto threeCalls = [](const Args& first, const Args& second, const Args& third) {
        // Three calls in one movie cover the change of ways: the first runs in the loop, the
        // second is the first to run as register code, and the third runs code that has been used
        // before.
        return script({trace(callFunction("f", first)), trace(callFunction("f", second)), trace(callFunction("f", third))});
    };
    // return b < a ? a : b
    const std::string larger = records({push({R(2), R(1)}), op(LESS2), branchIf(6), push({R(2)}), op(RETURN),
                                        push({R(1)}), op(RETURN)});
    // sum of i * i % 7 for i below n, as a do-while
    const std::string sumOfSquares =
        records({push({I(0)}), storeRegister(2), storeRegister(3), op(POP), push({R(2), R(3), R(3)}), op(MULTIPLY),
                 push({I(7)}), op(MODULO), op(ADD2), storeRegister(2), op(POP), push({R(3)}), op(INCREMENT),
                 storeRegister(3), push({R(1)}), op(LESS2), branchIf(-46), push({R(2)}), op(RETURN)});
    // The If skips 6 bytes, the 5-byte push of the register and the Return. The first call's
    // result waits on the stack while the second runs. From the string "6" the subtraction makes
    // the number 5, so the calls below the first work on numbers: fib(5) + fib(4) = 5 + 3 = 8.
    const std::string fib =
        records({push({R(1), I(2)}), op(LESS2), op(NOT), branchIf(6), push({R(1)}), op(RETURN), push({R(1), I(1)}),
                 op(SUBTRACT), push({I(1), S("fib")}), op(CALL_FUNCTION), push({R(1), I(2)}), op(SUBTRACT),
                 push({I(1), S("fib")}), op(CALL_FUNCTION), op(ADD2), op(RETURN)});
    // o = {x: 0}; i = 0; do { o.x = o.x + i; i++ } while (i < 5); return o.x
    const std::string members =
        records({push({S("x"), I(0), I(1)}), op(INIT_OBJECT), storeRegister(1), op(POP), push({I(0)}), storeRegister(2),
                 op(POP), push({R(1), S("x"), R(1), S("x")}), op(GET_MEMBER), push({R(2)}), op(ADD2), op(SET_MEMBER),
                 push({R(2)}), op(INCREMENT), storeRegister(2), push({I(5)}), op(LESS2), branchIf(-45), push({R(1), S("x")}),
                 op(GET_MEMBER), op(RETURN)});
    // In the first row, i * i % 7 for i from 0 to 9 gives 0, 1, 4, 2, 2, 4, 1, 0, 1, 4, which sum
    // to 19. A missing limit compares as false after one pass, so the sum stays 0. In the row
    // without an end to its recursion, the depth is stored before each further call: 256 calls
    // from 1 leave 256, and from 1000 they leave 1000 + 255 = 1255.
    const std::vector<TwoWay> cases = {
        {"a loop on registers; the limit a number, a string, and missing",
         script({defineFunction2("f", {{1, "n"}}, 4, kBare, sumOfSquares), threeCalls({num(10)}, {str("10")}, {})}),
         "19\n19\n0\n", ""},
        {"operands that are not numbers take the action's own rules: strings, booleans, null, undefined",
         script({defineFunction2("f", {{1, "a"}}, 2, kBare,
                                 records({traceOf(records({push({R(1), I(5)}), op(ADD2)})),
                                          traceOf(records({push({R(1), I(2)}), op(MULTIPLY)})),
                                          traceOf(records({push({R(1), I(1)}), op(LESS2)})),
                                          traceOf(records({push({R(1), I(1)}), op(GREATER)})),
                                          traceOf(records({push({R(1), I(3)}), op(MODULO)})),
                                          traceOf(records({push({R(1)}), op(INCREMENT)})),
                                          traceOf(records({push({R(1), R(1)}), op(SUBTRACT)})),
                                          traceOf(records({push({I(1), R(1)}), op(ADD)}))})),
                 discard(callFunction("f", {str("7")})), discard(callFunction("f", {boolean(true)})),
                 discard(callFunction("f", {nullValue()})), discard(callFunction("f", {}))}),
         "75\n14\nfalse\ntrue\n1\n8\n0\n8\n"
         "6\n2\nfalse\nfalse\n1\n2\n0\n2\n"
         "NaN\nNaN\nfalse\nfalse\nNaN\nNaN\nNaN\nNaN\n"
         "NaN\nNaN\nfalse\nfalse\nNaN\nNaN\nNaN\nNaN\n",
         ""},
        {"a comparison and its branch on NaN, infinities and strings",
         script({defineFunction2("f", {{1, "a"}, {2, "b"}}, 3, kBare, larger),
                 threeCalls({num(1), num(2)}, {dbl("NaN"), num(1)}, {num(1), dbl("NaN")}),
                 threeCalls({str("b"), str("a")}, {dbl("Infinity"), dbl("-Infinity")}, {str("10"), num(9)})}),
         "2\n1\nNaN\nb\ninf\n10\n", ""},
        {"a comparison's boolean as an operand, and booleans and undefined compared and branched on: "
         "(a > b) * 2 - 1, then the larger",
         script({defineFunction2("f", {{1, "a"}, {2, "b"}}, 3, kBare,
                                 records({traceOf(records({push({R(1), R(2)}), op(GREATER), push({I(2)}), op(MULTIPLY),
                                                           push({I(1)}), op(SUBTRACT)})),
                                          larger})),
                 threeCalls({boolean(true), boolean(false)}, {}, {num(1), boolean(true)})}),
         "1\ntrue\n-1\nundefined\n-1\ntrue\n", ""},
        {"Modulo and Divide by zero, negative and fractional operands, the divisor in a register",
         script({defineFunction2("f", {{1, "a"}}, 2, kBare,
                                 records({traceOf(records({push({R(1), I(0)}), op(MODULO)})),
                                          traceOf(records({push({R(1), I(-3)}), op(MODULO)})),
                                          traceOf(records({push({R(1), I(0)}), op(DIVIDE)})),
                                          traceOf(records({push({I(10), R(1)}), op(MODULO)}))})),
                 discard(callFunction("f", {num(7)})), discard(callFunction("f", {num(-7)})),
                 discard(callFunction("f", {dbl("5.5")}))}),
         "undefined\n1\ninf\n3\nundefined\n-1\n-inf\n3\nundefined\n2.5\ninf\n4.5\n", ""},
        {"Modulo by whole constants: large, negative and zero dividends (the sign of a zero shown by 1 / it), "
         "dividends at 2^52 and past it, fractions, and divisors of 1, -7, 2^32 - 1 and 2.5",
         script({defineFunction2("f", {{1, "a"}}, 2, kBare,
                                 records({traceOf(records({push({R(1), I(7)}), op(MODULO)})),
                                          traceOf(records({push({R(1), I(-7)}), op(MODULO)})),
                                          traceOf(records({push({I(1), R(1), I(7)}), op(MODULO), op(DIVIDE)})),
                                          traceOf(records({push({R(1), I(1)}), op(MODULO)})),
                                          traceOf(records({push({R(1), D("4294967295")}), op(MODULO)})),
                                          traceOf(records({push({R(1), D("2.5")}), op(MODULO)}))})),
                 discard(callFunction("f", {dbl("1000000000003")})), discard(callFunction("f", {num(-7)})),
                 discard(callFunction("f", {dbl("-0.0")})), discard(callFunction("f", {dbl("4503599627370495")})),
                 discard(callFunction("f", {dbl("4503599627370497")})), discard(callFunction("f", {dbl("-20.5")}))}),
         "4\n4\n0.25\n0\n3567587563\n0.5\n"
         "-0\n-0\n-inf\n-0\n-7\n-2\n"
         "-0\n-0\n-inf\n-0\n-0\n-0\n"
         "1\n1\n1\n0\n1048575\n0\n"
         "3\n3\n0.33333333333333\n0\n1048577\n2\n"
         "-6.5\n-6.5\n-0.15384615384615\n-0.5\n-20.5\n-0.5\n", ""},
        {"a product's remainder by a whole constant and the operators on two registers, over a table of operand "
         "kinds: whole, negative and fractional numbers, -0 (shown by 1 / it), products below, at and past 2^52, the "
         "least denormal, NaN, the infinities and a product overflowing to one, a 32-bit overflow, booleans, "
         "undefined, null and strings; the product's temporary first holding a string",
         script({defineFunction2("f", {{1, "a"}, {2, "b"}}, 3, kBare,
                                 records({traceOf(records({push({R(1), S("|")}), op(ADD2)})),
                                          traceOf(records({push({R(1), R(2)}), op(MULTIPLY), push({I(7)}), op(MODULO)})),
                                          traceOf(records({push({R(1), R(2)}), op(MULTIPLY), push({I(-7)}), op(MODULO)})),
                                          traceOf(records({push({I(1), R(1), R(2)}), op(MULTIPLY), push({I(7)}),
                                                           op(MODULO), op(DIVIDE)})),
                                          traceOf(records({push({R(1), R(2)}), op(MULTIPLY), push({D("2.5")}), op(MODULO)})),
                                          traceOf(records({push({R(1), I(7)}), op(MODULO)})),
                                          traceOf(records({push({R(1), R(2)}), op(ADD2)})),
                                          traceOf(records({push({R(1), R(2)}), op(SUBTRACT)})),
                                          traceOf(records({push({R(1), R(2)}), op(DIVIDE)})),
                                          traceOf(records({push({R(1), R(2)}), op(LESS2)})),
                                          traceOf(records({push({R(1), R(2)}), op(GREATER)}))})),
                 discard(callFunction("f", {num(3), num(4)})), discard(callFunction("f", {num(3), num(4)})),
                 discard(callFunction("f", {num(-3), num(4)})), discard(callFunction("f", {dbl("-0.0"), num(5)})),
                 discard(callFunction("f", {num(0), num(-5)})), discard(callFunction("f", {dbl("1.5"), num(3)})),
                 discard(callFunction("f", {dbl("67108864"), dbl("67108863")})),
                 discard(callFunction("f", {dbl("67108865"), dbl("67108865")})),
                 discard(callFunction("f", {dbl("NaN"), num(1)})), discard(callFunction("f", {dbl("Infinity"), num(2)})),
                 discard(callFunction("f", {dbl("-Infinity"), num(0)})),
                 discard(callFunction("f", {dbl("2147483647"), num(2)})),
                 discard(callFunction("f", {dbl("4503599627370495"), num(1)})),
                 discard(callFunction("f", {dbl("4503599627370496"), num(1)})),
                 discard(callFunction("f", {dbl("5e-324"), num(1)})), discard(callFunction("f", {dbl("1e300"), dbl("1e10")})),
                 discard(callFunction("f", {boolean(true), num(5)})), discard(callFunction("f", {num(5), boolean(false)})),
                 discard(callFunction("f", {num(4)})), discard(callFunction("f", {nullValue(), num(3)})),
                 discard(callFunction("f", {str("6"), str("2")})), discard(callFunction("f", {str("x"), num(2)}))}),
         "3|\n5\n5\n0.2\n2\n3\n7\n-1\n0.75\ntrue\nfalse\n"
         "3|\n5\n5\n0.2\n2\n3\n7\n-1\n0.75\ntrue\nfalse\n"
         "-3|\n-5\n-5\n-0.2\n-2\n-3\n1\n-7\n-0.75\ntrue\nfalse\n"
         "-0|\n-0\n-0\n-inf\n-0\n-0\n5\n-5\n-0\ntrue\nfalse\n"
         "0|\n-0\n-0\n-inf\n-0\n0\n-5\n5\n-0\nfalse\ntrue\n"
         "1.5|\n4.5\n4.5\n0.22222222222222\n2\n1.5\n4.5\n-1.5\n0.5\ntrue\nfalse\n"
         "67108864|\n5\n5\n0.2\n2\n4\n134217727\n1\n1.0000000149012\nfalse\ntrue\n"
         "67108865|\n4\n4\n0.25\n0\n5\n134217730\n0\n1\nfalse\nfalse\n"
         "NaN|\nNaN\nNaN\nNaN\nNaN\nNaN\nNaN\nNaN\nNaN\nfalse\nfalse\n"
         "inf|\nNaN\nNaN\nNaN\nNaN\nNaN\ninf\ninf\ninf\nfalse\ntrue\n"
         "-inf|\nNaN\nNaN\nNaN\nNaN\nNaN\n-inf\n-inf\n-inf\ntrue\nfalse\n"
         "2147483647|\n2\n2\n0.5\n1.5\n1\n2147483649\n2147483645\n1073741823.5\nfalse\ntrue\n"
         "4.5035996273705e+15|\n1\n1\n1\n0\n"
         "1\n4.5035996273705e+15\n4.5035996273705e+15\n4.5035996273705e+15\nfalse\ntrue\n"
         "4.5035996273705e+15|\n2\n2\n0.5\n1\n"
         "2\n4.5035996273705e+15\n4.5035996273705e+15\n4.5035996273705e+15\nfalse\ntrue\n"
         "4.9406564584125e-324|\n4.9406564584125e-324\n4.9406564584125e-324\ninf\n4.9406564584125e-324\n"
         "4.9406564584125e-324\n1\n-1\n4.9406564584125e-324\ntrue\nfalse\n"
         "1e+300|\nNaN\nNaN\nNaN\nNaN\n1\n1e+300\n1e+300\n1e+290\nfalse\ntrue\n"
         "true|\n5\n5\n0.2\n0\n1\n6\n-4\n0.2\ntrue\nfalse\n"
         "5|\n0\n0\ninf\n0\n5\n5\n5\ninf\nfalse\ntrue\n"
         "4|\nNaN\nNaN\nNaN\nNaN\n4\nNaN\nNaN\nNaN\nfalse\nfalse\n"
         "null|\nNaN\nNaN\nNaN\nNaN\nNaN\nNaN\nNaN\nNaN\nfalse\nfalse\n"
         "6|\n5\n5\n0.2\n2\n6\n62\n4\n3\nfalse\ntrue\n"
         "x|\nNaN\nNaN\nNaN\nNaN\nNaN\nx2\nNaN\nNaN\nfalse\ntrue\n",
         ""},
        {"a counter's increment and its test against a constant: from a number, a string, and undefined",
         // s = 0; do { s = s + a; a++ } while (a < 5); trace(a); return s
         script({defineFunction2("f", {{1, "a"}}, 3, kBare,
                                 records({push({I(0)}), storeRegister(2), op(POP), push({R(2), R(1)}), op(ADD2),
                                          storeRegister(2), op(POP), push({R(1)}), op(INCREMENT), storeRegister(1),
                                          push({I(5)}), op(LESS2), branchIf(-37), traceOf(push({R(1)})), push({R(2)}),
                                          op(RETURN)})),
                 threeCalls({num(0)}, {str("3")}, {})}),
         "5\n10\n5\n034\nNaN\nNaN\n", ""},
        {"a jump onto the operator of a Push and operator pair runs the operator alone",
         script({defineFunction2("f", {}, 2, kBare,
                                 records({push({I(0)}), storeRegister(1), op(POP), push({I(10), I(20)}), op(SUBTRACT),
                                          op(TRACE), push({R(1)}), branchIf(31), push({I(1)}), storeRegister(1), op(POP),
                                          push({I(100), I(1)}), jump(-43)})),
                 discard(callFunction("f")), discard(callFunction("f")), discard(callFunction("f"))}),
         "-10\n99\n-10\n99\n-10\n99\n", ""},
        {"registers beyond the count read undefined and are not written, logged once per call",
         script({defineFunction2("f", {}, 2, kBare,
                                 records({traceOf(records({push({I(3), R(5)}), op(ADD2)})), push({S("x")}), storeRegister(4),
                                          op(TRACE), traceOf(push({R(4)}))})),
                 discard(callFunction("f")), discard(callFunction("f")), discard(callFunction("f"))}),
         "NaN\nx\nundefined\nNaN\nx\nundefined\nNaN\nx\nundefined\n",
         "error: function register 5 is outside its 2 registers; ignored\n"},
        {"a register read before a store to it keeps the value it had: a + (a + 1)",
         script({defineFunction2("f", {{1, "a"}}, 2, kBare,
                                 records({push({R(1)}), push({R(1), I(1)}), op(ADD2), storeRegister(1), op(ADD2),
                                          op(RETURN)})),
                 threeCalls({num(10)}, {str("x")}, {})}),
         "21\nxx1\nNaN\n", ""},
        {"a constant stored in a register, then a string over it while the product waits",
         script({defineFunction2("f", {}, 3, kBare,
                                 records({push({I(3)}), storeRegister(2), op(POP), push({R(2), R(2)}), op(MULTIPLY),
                                          push({S("n")}), storeRegister(2), op(POP), push({R(2)}), op(ADD2), op(RETURN)})),
                 threeCalls({}, {}, {})}),
         "9n\n9n\n9n\n", ""},
        {"PushDuplicate and StackSwap of registers and of computed values: a*a + (a-1) + (a+1)*(a+1)",
         script({defineFunction2("f", {{1, "a"}}, 2, kBare,
                                 records({push({R(1)}), op(DUPLICATE), op(MULTIPLY), push({I(1), R(1)}), op(SWAP),
                                          op(SUBTRACT), op(ADD2), push({R(1), I(1)}), op(ADD2), op(DUPLICATE),
                                          op(MULTIPLY), op(ADD2), op(RETURN)})),
                 threeCalls({num(3)}, {str("2")}, {})}),
         "27\n446\nNaN\n", ""},
        {"a value pushed before a branch is added after both paths meet",
         // return "v:" + (a ? "yes" : "no")
         script({defineFunction2("f", {{1, "a"}}, 2, kBare,
                                 records({push({S("v:"), R(1)}), op(NOT), branchIf(13), push({S("yes")}), jump(7),
                                          push({S("no")}), op(ADD2), op(RETURN)})),
                 threeCalls({num(1)}, {num(0)}, {})}),
         "v:yes\nv:no\nv:no\n", ""},
        {"a body that pops more than it pushed takes the call's own operands (the name, then the count 0), then "
         "reads undefined, logged",
         script({defineFunction2("f", {}, 1, kBare, records({op(POP), push({I(5)}), op(SUBTRACT), op(TRACE), op(ADD), op(TRACE)})),
                 discard(callFunction("f")), discard(callFunction("f"))}),
         "-5\nNaN\n-5\nNaN\n", "error: action stack underflow"},
        {"a code the player does not do, and a call whose result the body adds to",
         script({defineFunction("g", {}, records({push({I(40)}), op(RETURN)})),
                 defineFunction2("f", {}, 1, kBare,
                                 records({push({S("thrown")}), op(THROW), push({I(2), I(0), S("g")}), op(CALL_FUNCTION),
                                          op(ADD2), op(RETURN)})),
                 threeCalls({}, {}, {})}),
         "42\n42\n42\n", "todo opcode: 2A\n"},
        {"recursion: Fibonacci of 10, of 1, and of a string",
         script({defineFunction2("fib", {{1, "n"}}, 2, kBare, fib), trace(callFunction("fib", {num(10)})),
                 trace(callFunction("fib", {num(1)})), trace(callFunction("fib", {str("6")}))}),
         "55\n1\n8\n", ""},
        {"recursion without end stops at 256 nested calls, and the calls after run again",
         script({defineFunction2("down", {{1, "n"}}, 2, kBare,
                                 records({push({S("deepest"), R(1)}), op(SET_VARIABLE), push({R(1), I(1)}), op(ADD2),
                                          push({I(1), S("down")}), op(CALL_FUNCTION), op(POP)})),
                 discard(callFunction("down", {num(1)})), trace(var("deepest")),
                 discard(callFunction("down", {num(1000)})), trace(var("deepest"))}),
         "256\n1255\n", "error: script calls nested deeper than 256; the call of down returns undefined\n"},
        {"a body's code is made anew when the block's dictionary changes under a function that kept it",
         // g was defined before the first pool ran, so that its own copy of the block takes the
         // second pool; f's translation read entry 0 as "a".
         script({defineFunction("g", {}, constantPool({"b"})), constantPool({"a"}),
                 defineFunction2("f", {}, 1, kBare, records({push({L(0)}), op(RETURN)})), threeCalls({}, {}, {}),
                 discard(callFunction("g")), threeCalls({}, {}, {})}),
         "a\na\na\nb\nb\nb\n", ""},
        {"the function a call by name finds: redefined between calls, a native, a value that is not a function, "
         "and an instance, whose constructor is called",
         script({setVar("g", function({"x"}, returns(plus(var("x"), str("1"))))),
                 defineFunction2("f", {{1, "a"}}, 2, kBare, returns(callFunction("g", {E{push({R(1)})}}))),
                 trace(callFunction("f", {str("a")})), trace(callFunction("f", {str("b")})),
                 setVar("g", function({"x"}, returns(plus(var("x"), str("2"))))), trace(callFunction("f", {str("c")})),
                 setVar("g", var("String")), trace(typeOf(callFunction("f", {num(5)}))),
                 setVar("g", num(3)), trace(callFunction("f", {num(5)})),
                 setVar("Pt", function({}, returns(str("Pt called")))), setVar("g", construct("Pt")),
                 trace(callFunction("f", {num(5)}))}),
         "a1\nb1\nc2\nstring\nundefined\nPt called\n", "error in call_function: 'g' is not a function\n"},
        {"a name a translated call finds among the locals of the frames that called it",
         script({setVar("g", function({}, returns(str("global g")))),
                 defineFunction2("h", {}, 1, kBare, returns(callFunction("g"))),
                 defineFunction("outer", {}, script({push({S("g")}), function({}, returns(str("local g"))).code,
                                                     op(DEFINE_LOCAL), trace(callFunction("h")),
                                                     trace(callFunction("h")), trace(callFunction("h"))})),
                 discard(callFunction("outer")), trace(callFunction("h")), trace(callFunction("h"))}),
         "local g\nlocal g\nlocal g\nglobal g\nglobal g\n", ""},
        {"members and a loop counter in one body",
         script({defineFunction2("f", {}, 3, kBare, members), threeCalls({}, {}, {})}), "10\n10\n10\n", ""},
        // A call of a function that needs nothing but its registers puts the arguments straight
        // into them; the cases around it take the general way.
        {"parameters in registers: more arguments than parameters, as many, fewer and none",
         script({defineFunction2("f", {{1, "a"}, {2, "b"}}, 3, kBare, records({push({R(1), R(2)}), op(ADD2), op(RETURN)})),
                 threeCalls({num(1), num(2), num(3)}, {str("x"), str("y")}, {str("z")}), trace(callFunction("f"))}),
         "3\nxy\nzundefined\nNaN\n", ""},
        {"a parameter in register 0 is a local beside one in a register",
         script({defineFunction2("f", {{1, "a"}, {0, "b"}}, 2, kBare,
                                 records({push({R(1), S("b")}), op(GET_VARIABLE), op(ADD2), op(RETURN)})),
                 threeCalls({str("x"), str("y")}, {str("p"), str("q")}, {str("r")})}),
         "xy\npq\nrundefined\n", ""},
        {"two parameters in one register: the later one's argument is what it holds",
         script({defineFunction2("f", {{1, "a"}, {1, "b"}}, 2, kBare, records({push({R(1)}), op(RETURN)})),
                 threeCalls({num(1), num(2)}, {num(3)}, {})}),
         "2\n3\nundefined\n", ""},
        {"a parameter's register beyond the count is logged and stored nowhere",
         script({defineFunction2("f", {{3, "a"}}, 2, kBare,
                                 records({push({R(1), S("a")}), op(GET_VARIABLE), op(ADD2), op(RETURN)})),
                 threeCalls({num(1)}, {num(2)}, {num(3)})}),
         "NaN\nNaN\nNaN\n", "error: function register 3 is outside its 2 registers; ignored\n"},
        {"a preload beside suppressed this, arguments and super: _global in register 1, the parameter after it",
         script({defineFunction2("f", {{2, "a"}}, 3, kBare | 0x100,
                                 records({traceOf(records({push({R(1)}), op(TYPE_OF)})), push({R(2)}), op(RETURN)})),
                 threeCalls({num(1)}, {str("s")}, {})}),
         "object\n1\nobject\ns\nobject\nundefined\n", ""},
    };
    // The remainders around 2^52 can be checked by hand: 2^52 leaves 2 when divided by 7, so 2^52
    // - 1 must give 1 and 2^52 + 1 must give 3. The product 67108864 * 67108863 is 2^52 - 2^26 and
    // leaves 5. Off by one in any of these would mean that a dividend was rounded on its way
    // through the operator.
    for (const TwoWay& c : cases) {
        SCOPED_TRACE(c.what);
        std::string traced[2];
        std::string logged[2];
        // Index 0 holds the loop's run and index 1 the translated one; both are compared after the
        // two rounds.
        uint64_t actions[2];
        for (int translated = 0; translated < 2; ++translated) {
            // Set before the movie is built, so that the whole life of the movie runs under one
            // setting.
            swf_set_register_code(translated != 0);
            // The number of register code runs is a running total over the process, so only its
            // growth during this round says anything.
            const uint64_t before = swf_register_code_runs();
            {
                // Each round loads a movie of its own. Running the second round in the first one's
                // movie would find its variables set and its functions already called. The inner
                // block ends that movie before the counter is looked at.
                Played p(doAction(c.actions) + ", " + kShow);
                // Taken after loading, so the difference counts only the records that the advance
                // runs.
                const uint64_t actionsBefore = swf_action_count();
                p.advance();
                actions[translated] = swf_action_count() - actionsBefore;
                traced[translated] = lines(p.traces());
                logged[translated] = p.log();
            }
            // Without this check a row would also pass if the body were not translated at all,
            // since both rounds would then run the same loop. The other branch makes sure that the
            // switch really keeps register code out.
            if (translated) EXPECT_GT(swf_register_code_runs(), before);
            else EXPECT_EQ(swf_register_code_runs(), before);
        }
        // The switch belongs to no movie and stays as it was last set, so the tests that follow
        // depend on it being on.
        swf_set_register_code(true);
        EXPECT_EQ(traced[0], c.traced);
        // Only the loop's lines are held against the table; the translated ones are held against
        // the loop's, so a failure tells whether the expectation or the translation disagrees.
        EXPECT_EQ(traced[1], traced[0]);
        EXPECT_EQ(logged[1], logged[0]);
        // The records are counted as run the same either way.
        EXPECT_EQ(actions[1], actions[0]);
        // Searching the loop's log is enough, as the two logs have already been compared for
        // equality.
        if (*c.logged) EXPECT_NE(logged[0].find(c.logged), std::string::npos) << logged[0];
        else EXPECT_EQ(logged[0], "");
    }
}

// f(obj, v) of a DefineFunction2 reads and writes obj.<name> by constant name twice per call, with
// change(obj) between:
//   i = 0; do { trace(obj.name); obj.name = v + i; trace(obj.name); change(obj); i++ } while (i < 2);
//   return obj.name
std::string memberLoop(const std::string& name) {
    // With nothing preloaded, registers 1 and 2 are free for the two parameters and register 3 for
    // the counter.
    const int kBare = 0x02 | 0x08 | 0x20;   // suppress this, arguments and super
    // The loop's bytes with a one-letter name; each of its three name pushes is longer by the rest.
    const int loopBytes = 78 + 3 * (int(name.size()) - 1);
    // The first push leaves object and name under the sum, so SetMember finds its three operands
    // without another lookup. With a at 1 and v at 10, one call traces 1, 10, 10, 11 and returns
    // 11: the second pass first reads what the first one wrote. The name is pushed three times
    // inside the loop, which is why an eleven-letter name makes the branch 78 + 3 * 10 = 108 bytes
    // long; a wrong length would land inside a record.
    const std::string body =
        records({push({I(0)}), storeRegister(3), op(POP), push({R(1), S(name)}), op(GET_MEMBER), op(TRACE),
                 push({R(1), S(name), R(2), R(3)}), op(ADD2), op(SET_MEMBER), push({R(1), S(name)}), op(GET_MEMBER),
                 op(TRACE), push({R(1), I(1), S("change")}), op(CALL_FUNCTION), op(POP), push({R(3)}), op(INCREMENT),
                 storeRegister(3), push({I(2)}), op(LESS2), branchIf(-loopBytes), push({R(1), S(name)}), op(GET_MEMBER),
                 op(RETURN)});
    // The count 4 covers registers 0 to 3. The function is called f in the movie, and the movie
    // has to define change before it calls f.
    return defineFunction2("f", {{1, "obj"}, {2, "v"}}, 4, kBare, body);
}

// The movie of these tags run with the translation off and then on: the traces, the log and the
// records counted as run must be the same both ways, and the traces as given.
void expectSameBothWaysOfTags(const char* what, const std::string& tags, const char* traced, const char* logged) {
    // Names the row in each failure message of this function, since many rows share these checks.
    SCOPED_TRACE(what);
    std::string lines2[2];
    std::string logs[2];
    uint64_t actions2[2];
    // The loop goes first, as its result is the one compared with the given text. The order also
    // means that the switch is on when the rounds end.
    for (int translated = 0; translated < 2; ++translated) {
        swf_set_register_code(translated != 0);
        // Remembered before the movie exists, so runs made while it loads or ends count as well.
        const uint64_t before = swf_register_code_runs();
        {
            Played p(tags);
            // The records run while loading are left out of the count; what is compared is the
            // work of one advance.
            const uint64_t actionsBefore = swf_action_count();
            p.advance();
            actions2[translated] = swf_action_count() - actionsBefore;
            lines2[translated] = lines(p.traces());
            logs[translated] = p.log();
        }
        // The translated round must have entered register code at least once, and the other round
        // not at all; otherwise the comparison below would compare one way with itself.
        if (translated) EXPECT_GT(swf_register_code_runs(), before);
        else EXPECT_EQ(swf_register_code_runs(), before);
    }
    swf_set_register_code(true);
    // The given lines are compared with the loop's and then the loop's with the translated ones,
    // so both are tied to the same text without printing it twice on failure.
    EXPECT_EQ(lines2[0], traced);
    EXPECT_EQ(lines2[1], lines2[0]);
    EXPECT_EQ(logs[1], logs[0]);
    EXPECT_EQ(actions2[1], actions2[0]);
    // A given log text needs only to be found, as messages may surround it; an empty one allows no
    // message.
    if (*logged) EXPECT_NE(logs[0].find(logged), std::string::npos) << logs[0];
    else EXPECT_EQ(logs[0], "");
}

// One block of actions in the first frame, run both ways.
void expectSameBothWays(const char* what, const std::string& actions, const char* traced, const char* logged) {
    // The ShowFrame tag ends the first frame, so the single advance runs the block.
    expectSameBothWaysOfTags(what, doAction(actions) + ", " + kShow, traced, logged);
}

// Array.sort with a DefineFunction2 comparator. Once its body is translated, a comparator that
// needs only its registers, whose code keeps to them, called on values that are not objects,
// runs in one frame kept for the sort; every other comparison takes the general way. Each case
// runs with the translation off (every comparison the general way) and on.
TEST(ActionInterpreter, SortComparatorsInAKeptFrame) {
    // A comparator defined with anything else set up by its call could not run from registers
    // alone; one of the rows below drops a flag for that purpose.
    const int kBare = 0x02 | 0x08 | 0x20;   // suppress this, arguments and super
    // An expression that reads the variable, not a value: each use puts the records of the lookup
    // into the movie again.
    const E a = var("a");
    // The numbers 0 to 20, each once, in mixed order. A correct ascending sort therefore gives the
    // plain count from 0 to 20, and an unchanged array is recognised by its leading 17, 3, 9.
    const std::string numbers21 =
        setVar("a", literal({num(17), num(3), num(9), num(12), num(0), num(5), num(20), num(1), num(14), num(8), num(2),
                             num(19), num(6), num(11), num(4), num(16), num(7), num(13), num(10), num(18), num(15)}));
    // Sorts the movie's array in place and drops the call's result; the array has to be traced
    // separately to see the effect.
    auto sortA = [&](const std::string& comparator) { return discard(call(a, "sort", {E{comparator}})); };
    // (x > y) * k, a DefineFunction2 on registers 1 and 2
    auto times = [&](const std::string& k) {
        // The comparison gives a boolean that the product turns into 0 or k, so a comparator
        // answers 0 for x <= y and k for x > y.
        return defineFunction2("", {{1, "x"}, {2, "y"}}, 3, kBare,
                               records({push({R(1), R(2)}), op(GREATER), push({D(k)}), op(MULTIPLY), op(RETURN)}));
    };
    // (x > y) * 2 - 1, answering exactly 1 or -1
    const std::string records21 = records({push({R(1), R(2)}), op(GREATER), push({I(2)}), op(MULTIPLY), push({I(1)}),
                                           op(SUBTRACT), op(RETURN)});
    // For 3 and 1 this gives 1 * 2 - 1 = 1, and for 1 and 3 it gives 0 * 2 - 1 = -1. Equal values
    // also give -1, so 0 is not among its answers.
    const std::string ascending = defineFunction2("", {{1, "x"}, {2, "y"}}, 3, kBare, records21);
    // Chains several sorts in one movie, so that a frame kept for one sort could show its traces
    // in the next.
    auto sortsOf = [&](std::initializer_list<std::string> comparators) {
        std::string all;
        // The array is set anew before each sort. Without that the second comparator would meet an
        // already sorted array, and one that does nothing would look right.
        for (const std::string& c : comparators) all = seq({all, numbers21, sortA(c), trace(listed("a", 21))});
        return all;
    };
    // The answer is cut to a whole number: 1.5 and 1.999 become 1 and sort, while 0.999 becomes 0
    // and leaves the order as it was. A text "1" and the boolean true sort like 1. NaN and the
    // undefined of an empty body leave the order alone, like 0.
    expectSameBothWays(
        "answers of 1.5, 1.999 and 0.999, a string, a boolean, NaN and undefined",
        sortsOf({times("1.5"), times("1.999"), times("0.999"),
                 defineFunction2("", {{1, "x"}, {2, "y"}}, 3, kBare,
                                 records({push({R(1), R(2)}), op(GREATER), push({I(1)}), op(MULTIPLY), push({S("")}),
                                          op(ADD2), op(RETURN)})),
                 defineFunction2("", {{1, "x"}, {2, "y"}}, 3, kBare, records({push({R(1), R(2)}), op(GREATER), op(RETURN)})),
                 defineFunction2("", {{1, "x"}, {2, "y"}}, 3, kBare, records({push({D("NaN")}), op(RETURN)})),
                 defineFunction2("", {{1, "x"}, {2, "y"}}, 3, kBare, "")}),
        "21:0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n"
        "21:0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n"
        "21:17,3,9,12,0,5,20,1,14,8,2,19,6,11,4,16,7,13,10,18,15\n"
        "21:0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n"
        "21:0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n"
        "21:17,3,9,12,0,5,20,1,14,8,2,19,6,11,4,16,7,13,10,18,15\n"
        "21:17,3,9,12,0,5,20,1,14,8,2,19,6,11,4,16,7,13,10,18,15\n", "");
    // The first comparator compares register 3 with undefined and then stores 5 in it. In a
    // cleared frame the answer is true each time; a frame handed on with the 5 still in it would
    // answer false from the second comparison on and give another order. That the register is
    // reset between comparisons is thus visible in the odd but fixed order expected here.
    expectSameBothWays(
        "registers beyond the parameters start undefined at every comparison; fewer and more parameters than two",
        sortsOf({// (r3 === undefined), then r3 = 5: true at every call of a fresh frame
                 defineFunction2("", {{1, "x"}, {2, "y"}}, 4, kBare,
                                 records({push({R(3), U()}), op(STRICT_EQUALS), push({I(5)}), storeRegister(3), op(POP),
                                          op(RETURN)})),
                 // (x > 9) * 2 - 1 with one parameter
                 defineFunction2("", {{1, "x"}}, 2, kBare,
                                 records({push({R(1), I(9)}), op(GREATER), push({I(2)}), op(MULTIPLY), push({I(1)}),
                                          op(SUBTRACT), op(RETURN)})),
                 // (x > y) * 2 - 1 - !(z === undefined) with a third parameter, never given
                 defineFunction2("", {{1, "x"}, {2, "y"}, {3, "z"}}, 4, kBare,
                                 records({push({R(1), R(2)}), op(GREATER), push({I(2)}), op(MULTIPLY), push({I(1)}),
                                          op(SUBTRACT), push({R(3), U()}), op(STRICT_EQUALS), op(NOT), op(SUBTRACT),
                                          op(RETURN)})),
                 // both parameters in register 1: the second argument is the one it holds
                 defineFunction2("", {{1, "x"}, {1, "y"}}, 3, kBare,
                                 records({push({R(1), I(9)}), op(GREATER), push({I(2)}), op(MULTIPLY), push({I(1)}),
                                          op(SUBTRACT), op(RETURN)}))}),
        "21:15,18,10,13,7,16,4,11,6,19,2,8,14,1,20,5,0,12,9,3,17\n"
        "21:3,9,0,5,1,8,2,6,4,7,15,18,10,13,16,11,19,14,20,12,17\n"
        "21:0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n"
        "21:15,18,10,13,16,11,19,14,20,12,17,3,9,0,5,1,8,2,6,4,7\n", "");
    // The object's valueOf would trace its own name if a comparison called it, and no such line is
    // expected. The array mixes kinds on purpose of the switch between the two ways: a comparison
    // with an object goes the general way, and the next one between plain values must find the
    // kept frame intact.
    expectSameBothWays(
        "objects among plain values take the general way between comparisons in the kept frame",
        script({setVar("o", {seq({push({S("valueOf")}), function({}, seq({trace(str("valueOf")), returns(num(4))})).code,
                                  push({I(1)}), op(INIT_OBJECT)})}),
                setVar("a", literal({num(3), str("10"), var("o"), undef(), num(2), nullValue(), boolean(true), num(7),
                                     str("b"), var("o"), num(1), dbl("NaN")})),
                sortA(ascending), trace(listed("a", 12))}),
        "12:true,3,[object Object],undefined,2,null,7,[object Object],1,NaN,10,b\n", "");
    // The long column of numbers is the first argument of each comparison of the tracing
    // comparator, so it pins down which pairs are compared and in what order, not only the result.
    // In the nested case the inner sort of three values runs during an outer comparison, so each
    // sort needs a frame of its own.
    expectSameBothWays(
        "comparators that do not keep to their registers: one tracing, one sorting another array with a kept frame "
        "inside, one that is not registers-only",
        script({numbers21,
                sortA(defineFunction2("", {{1, "x"}, {2, "y"}}, 3, kBare,
                                      records({push({R(1)}), op(TRACE), records21}))),
                trace(listed("a", 21)), numbers21, setVar("b", literal({num(3), num(1), num(2)})),
                sortA(defineFunction2("", {{1, "x"}, {2, "y"}}, 3, kBare,
                                      records({call(var("b"), "sort", {E{ascending}}).code, op(POP), records21}))),
                trace(listed("a", 21)), trace(listed("b", 3)), numbers21,
                sortA(defineFunction2("", {{1, "x"}, {2, "y"}}, 3, 0x02 | 0x08, records21)), trace(listed("a", 21))}),
        "17\n12\n9\n9\n3\n3\n17\n17\n5\n14\n1\n5\n5\n20\n20\n0\n3\n3\n9\n9\n9\n12\n17\n17\n2\n11\n6\n6\n2\n"
        "19\n19\n19\n7\n16\n16\n18\n10\n7\n13\n13\n16\n16\n2\n4\n6\n11\n11\n11\n19\n19\n19\n19\n0\n1\n3\n3\n"
        "5\n5\n8\n8\n8\n9\n12\n12\n12\n14\n14\n17\n17\n17\n20\n20\n"
        "21:0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n"
        "21:0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n3:1,2,3\n"
        "21:0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n", "");
    // r(n) recurses n deep and then sorts: the sort's comparisons are script calls one deeper
    // still, refused (undefined answers, logged) beyond 256, whether the frame is kept or not.
    // The same comparator has sorted outside before, so that its body is translated. The 32
    // bytes skipped are those of "return r(n - 1)".
    auto sortedDeep = [&](int n) {
        // The comparator is fetched by name here, so that the sort before the recursion and the
        // one at its bottom use one function object and one translated body.
        const std::string sortWithCmp = discard(call(a, "sort", {var("cmp")}));
        // The first sort shows that the comparator works and gets it translated; the array is then
        // set back to its mixed order for the sort at the bottom of the recursion. r calls itself
        // until n is 0, so r(n) makes n + 1 nested calls before it sorts.
        return script({setVar("cmp", E{ascending}), numbers21, sortWithCmp, trace(listed("a", 21)), numbers21,
                       defineFunction("r", {"n"},
                                      records({binary(var("n"), num(0), GREATER).code, op(NOT), branchIf(32),
                                               returns(callFunction("r", {binary(var("n"), num(1), SUBTRACT)})),
                                               sortWithCmp})),
                       discard(callFunction("r", {num(n)})), trace(listed("a", 21))});
    };
    // r(254) down to r(0) are 255 nested calls, so the comparator is the 256th and still allowed:
    // the array is sorted and nothing is logged.
    expectSameBothWays("comparisons 256 calls deep, the deepest allowed", sortedDeep(254),
                       "21:0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n"
                       "21:0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n",
                       "");
    // One level more makes the comparator call the 257th. Each answer is then undefined, which
    // counts as equal, so the array keeps the order it was given.
    expectSameBothWays("comparisons 257 calls deep, refused", sortedDeep(255),
                       "21:0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n"
                       "21:17,3,9,12,0,5,20,1,14,8,2,19,6,11,4,16,7,13,10,18,15\n",
                       "error: script calls nested deeper than 256");
}

// Register code reads and writes a member by constant name where it found it the time before.
// Each case changes the member, the object's table or the object between two runs of the same
// records, once while the function is not running (between the second and the third call) and
// once in the middle of its third call: the records must answer what the member is then.
TEST(ActionInterpreter, RegisterCodeMemberAccessesFollowTheMembers) {
    // Read by name at each use, so all the calls of f below are given the object that the movie's
    // variable holds at that time.
    const E o = var("o");
    // A new object with the single member a at 1; the first line traced by each row is this 1.
    const std::string makeO = setVar("o", {seq({push({S("a"), I(1), I(1)}), op(INIT_OBJECT)})});
    // f calls change in each pass, so a harmless one has to exist before the first call; without
    // it the log would fill with missing function messages.
    const std::string noChange = setVar("change", function({"o"}, ""));
    // f(o, 10), f(o, 20); then change(o) does the case's change, and f(o, 30).
    auto changedInThirdCall = [&](const std::string& change) {
        // The first two calls get the accesses translated and their place remembered. The new
        // change then runs from inside the third call, between a write and the next read of the
        // same records.
        return script({makeO, memberLoop("a"), noChange, trace(callFunction("f", {o, num(10)})),
                       trace(callFunction("f", {o, num(20)})), setVar("change", function({"o"}, change)),
                       trace(callFunction("f", {o, num(30)}))});
    };
    // The first two calls' lines: o.a from 1 to 11, then to 21.
    const std::string before = "1\n10\n10\n11\n11\n11\n20\n20\n21\n21\n";
    // Returns a text, so a read through the accessor cannot be mistaken for the number stored
    // before.
    const E getter = function({}, returns(str("got")));
    // Traces what it is handed and stores nothing, which shows whether a write reached the
    // accessor.
    const E setter = function({"v"}, trace(plus(str("set "), var("v"))));
    // Traces name, old and new value. It answers 99, yet the expected lines after the watch show
    // 31, the value written, so the answer does not show up in the member.
    const E watcher = function({"n", "old", "v"},
                               seq({trace(plus(plus(plus(plus(var("n"), str(" ")), var("old")), str(" ")), var("v"))),
                                    returns(num(99))}));
    std::string grow;
    // Twelve further members force the object's table to grow, so the place remembered for a is no
    // longer where the member lies.
    for (const char* name : {"b", "c", "d", "e", "f2", "g", "h", "i", "j", "k", "l", "m"})
        grow = seq({grow, setMember(o, str(name), num(1))});
    // The third call's lines are kept apart because the first two calls trace the same ten lines
    // in each row.
    struct Changed {
        const char* what;
        std::string change;
        std::string third;   // the third call's lines
    };
    // change runs at the end of both passes, so the last line, the returned member, is read after
    // the second change. When the member is deleted: 21 is read, 30 written and read, the deletion
    // makes the next read undefined, 31 is written and read, and the second deletion makes the
    // result undefined. When it becomes read-only, the write of 31 is refused and the value stays
    // 30 to the end.
    const std::vector<Changed> cases = {
        {"nothing changes", "", "21\n30\n30\n31\n31\n"},
        {"an accessor takes the member's place", discard(call(o, "addProperty", {str("a"), getter, setter})),
         // The second addProperty meets the accessor and hands the new pair to its setter.
         "21\n30\ngot\nset 31\ngot\nset got\ngot\n"},
        {"the member becomes read-only", discard(callFunction("ASSetPropFlags", {o, nullValue(), num(4)})),
         "21\n30\n30\n30\n30\n"},
        {"a watch on the member", discard(call(o, "watch", {str("a"), watcher})), "21\n30\n30\na 30 31\n31\n31\n"},
        {"a watch on another member", discard(call(o, "watch", {str("b"), watcher})), "21\n30\n30\n31\n31\n"},
        {"the member deleted", discard({seq({o.code, str("a").code, op(DELETE)})}), "21\n30\nundefined\n31\nundefined\n"},
        {"written in other letter case", setMember(o, str("A"), num(100)), "21\n30\n100\n31\n100\n"},
        {"a string in the member", setMember(o, str("a"), str("s")), "21\n30\ns\n31\ns\n"},
        {"an object in the member", setMember(o, str("a"), emptyObject()),
         "21\n30\n[object Object]\n31\n[object Object]\n"},
        {"the object's table grows under the member", grow, "21\n30\n30\n31\n31\n"},
    };
    for (const Changed& c : cases) {
        // Kept in a named string because the call below takes a C string, which must stay valid
        // while both rounds run.
        const std::string expected = before + c.third;
        expectSameBothWays(c.what, changedInThirdCall(c.change), expected.c_str(), "");
    }

    // The member lies on the prototype, so a read finds 7 through it, while a write gives the
    // instance a member of its own.
    const std::string proto = seq({setVar("C", function({}, "")), setMember(get(var("C"), "prototype"), str("a"), num(7))});
    // The same records meet a different object at each call, so a place remembered for one must
    // not be used for another. Each new instance of C reads 7 first, which shows that the write to
    // the previous instance did not reach the prototype. A number holds no member and reads
    // undefined throughout. At the end o still has the 21 it was left with, untouched by the
    // writes to the others.
    expectSameBothWays(
        "other objects in the register: another plain one, an array, the clip, a number, a fresh instance "
        "whose member is its prototype's, and the first again",
        script({makeO, memberLoop("a"), noChange, proto, setVar("p", {seq({push({S("a"), I(5), I(1)}), op(INIT_OBJECT)})}),
                trace(callFunction("f", {o, num(10)})), trace(callFunction("f", {o, num(20)})),
                trace(callFunction("f", {var("p"), num(30)})), trace(callFunction("f", {literal({}), num(40)})),
                trace(callFunction("f", {var("this"), num(50)})), trace(callFunction("f", {num(5), num(60)})),
                trace(callFunction("f", {construct("C"), num(70)})), trace(callFunction("f", {construct("C"), num(80)})),
                trace(callFunction("f", {o, num(90)}))}),
        "1\n10\n10\n11\n11\n11\n20\n20\n21\n21\n"
        "5\n30\n30\n31\n31\nundefined\n40\n40\n41\n41\nundefined\n50\n50\n51\n51\n"
        "undefined\nundefined\nundefined\nundefined\nundefined\n7\n70\n70\n71\n71\n7\n80\n80\n81\n81\n"
        "21\n90\n90\n91\n91\n",
        "");
}

// Registers its first argument's text as the name of a native every object answers.
void registerNamed(const NativeCallInfo& fn) {
    // The registered native does nothing and leaves its result unset, so a call of it gives
    // undefined. The registration is not undone when the movie ends.
    if (fn.argCount >= 1) registerNativeFunction(fn.arg(0).textOrEmpty().c_str(), [](const NativeCallInfo&) {});
}

// A standard member registered in the middle of a translated run, under the name of a member the
// register code has read in place: the read finds the standard member from then on. Natives stay
// registered, so each way reads a name of its own.
TEST(ActionInterpreter, RegisterCodeMemberReadsFindAStandardMemberRegisteredMeanwhile) {
    // The standard members are set up first, so the one registered during the run is the only new
    // name that the movie can meet.
    initStandardMembers();
    registerNativeFunction("registerNamed", registerNamed);
    for (int translated = 0; translated < 2; ++translated) {
        // The names must differ between the rounds: in the second one a shared name would be
        // registered from the start, and the reads of the first two calls would find the native
        // instead of the object's member.
        const std::string name = translated ? "zqLaterRegs" : "zqLaterLoop";
        SCOPED_TRACE(name);
        swf_set_register_code(translated != 0);
        const uint64_t before = swf_register_code_runs();
        const E o = var("o");
        // The name is a member of the object from the start, and f has read it in two calls before
        // the new change registers the native in the middle of the third.
        Played p(doAction(script({setVar("o", {seq({push({S(name), I(1), I(1)}), op(INIT_OBJECT)})}), memberLoop(name),
                                  setVar("change", function({"o"}, "")), trace(callFunction("f", {o, num(10)})),
                                  trace(callFunction("f", {o, num(20)})),
                                  setVar("change", function({"o"}, discard(callFunction("registerNamed", {str(name)})))),
                                  trace(callFunction("f", {o, num(30)})), trace(typeOf(get(o, name)))})) +
                 ", " + kShow);
        p.advance();
        swf_set_register_code(true);
        // Covers both rounds in one check: register code must have run when it is on and must not
        // have when it is off.
        EXPECT_EQ(swf_register_code_runs() > before, translated != 0);
        // A function traces as its address.
        const std::string traced = std::regex_replace(lines(p.traces()), std::regex("<function 0x[^>]*>"), "<function>");
        // The third call reads 21, writes and reads 30, and then the native is registered. From
        // there the reads give the function, although the second pass still writes 31; the
        // returned value is the function too, and typeof confirms it.
        EXPECT_EQ(traced, "1\n10\n10\n11\n11\n11\n20\n20\n21\n21\n21\n30\n<function>\n<function>\n<function>\n"
                          "function\n");
        EXPECT_EQ(p.log(), "");
    }
}

// Register code's call of a name by CallFunction asks anew only when something the lookup went
// through may have changed since the call found the function: each case changes what "g" finds,
// once between two calls of f and once in the middle of a call (in change, which f calls between
// its two calls of g), and both ways must trace and log the same. f is
//   trace(g()); change(); trace(g())
// or the case's own body around the two calls.
std::string gMembers(const char* prefix, int n) {
    // Builds the records that set n numbered variables, from prefix0 upwards, each to its own
    // number. With 40 of them the clip's member table has to grow, which moves what a call found
    // there before.
    std::string code;
    for (int i = 0; i < n; ++i) code = seq({code, setVar(prefix + std::to_string(i), num(i))});
    return code;
}

TEST(ActionInterpreter, RegisterCodeCallsByNameFollowWhatTheNameFinds) {
    // f takes no parameter and gets one register, number 0; its calls of g and change go through
    // names only.
    const int kBare = 0x02 | 0x08 | 0x20;   // suppress this, arguments and super
    // At the top of the frame script this is the clip the block runs in, whose members are the
    // variables set by name.
    const E self = var("this");
    // Makes a function that returns a fixed text, so a traced line tells which function the name
    // led to.
    auto fn = [](const char* text) { return function({}, returns(str(text))); };
    // Two separate call records for g: the second one follows the change within the same run and
    // must not rely on what either of them found earlier.
    const std::string around = records({trace(callFunction("g")), discard(callFunction("change")), trace(callFunction("g"))});
    // between runs once while f is not running; middle becomes the body of change and so runs
    // inside f. An empty one means that the row leaves that moment out.
    struct CallCase {
        const char* what;
        std::string between;
        std::string middle;
        const char* traced;
        const char* logged;
        // Empty stands for the common body; only a row that has to do something else between its
        // calls gives its own.
        std::string body = "";
        // Records put in front of the definitions of g and f, for clips or functions the row
        // needs.
        std::string before = "";
    };
    // Each call of f traces two lines, so the ten lines fall into five pairs: two calls before the
    // change, one after between, and two with the new change. In the first row that reads g1 g1,
    // g1 g1, g2 g2, g2 g3, g3 g3: the fourth call changes g between its own two calls.
    const std::vector<CallCase> cases = {
        {"g written in place", setVar("g", fn("g2")), setVar("g", fn("g3")),
         "g1\ng1\ng1\ng1\ng2\ng2\ng2\ng3\ng3\ng3\n", ""},
        {"the this a function found in place sees: the calling clip",
         setVar("g", function({}, returns(plus(typeOf(self), get(self, "_target"))))), "",
         "g1\ng1\ng1\ng1\nmovieclip/\nmovieclip/\nmovieclip/\nmovieclip/\nmovieclip/\nmovieclip/\n", ""},
        {"members added until the table grows, then g written", seq({gMembers("m", 40), setVar("g", fn("g2"))}),
         seq({gMembers("n", 40), setVar("g", fn("g3"))}), "g1\ng1\ng1\ng1\ng2\ng2\ng2\ng3\ng3\ng3\n", ""},
        {"g set to a number, then deleted (undefined where it lay)", setVar("g", num(3)),
         seq({push({S("g")}), op(0x3B)}), "g1\ng1\ng1\ng1\nundefined\nundefined\nundefined\nundefined\nundefined\n"
         "undefined\n", "error in call_function: 'g' is not a function\n"},
        {"an accessor put under the name",
         discard(call(self, "addProperty", {str("g"), function({}, returns(fn("from getter"))), nullValue()})),
         "", "g1\ng1\ng1\ng1\nundefined\nundefined\nundefined\nundefined\nundefined\nundefined\n",
         "error in call_function: 'g' is not a function\n"},
        {"an accessor put under the name in the middle of a call", "",
         discard(call(self, "addProperty", {str("g"), function({}, returns(fn("from getter"))), nullValue()})),
         "g1\ng1\ng1\ng1\ng1\ng1\ng1\nundefined\nundefined\nundefined\n",
         "error in call_function: 'g' is not a function\n"},
        // A clip called by name is constructed (its constructor is Object's), which gives an object.
        {"a child clip named g comes before the member, and its removal gives the name back",
         discard(call(self, "createEmptyMovieClip", {str("g"), num(1)})), discard(call(var("g"), "removeMovieClip")),
         "g1\ng1\ng1\ng1\n[object Object]\n[object Object]\n[object Object]\ng1\ng1\ng1\n",
         // the second removal finds g the function again
         "error: can't find method removeMovieClip\n"},
        {"a child clip named g made in the middle of a call", "",
         discard(call(self, "createEmptyMovieClip", {str("g"), num(1)})),
         "g1\ng1\ng1\ng1\ng1\ng1\ng1\n[object Object]\n[object Object]\n[object Object]\n", ""},
        // After calls that found g as a member, a local g of a frame below: outer's, then
        // change's, which calls f again from inside f.
        {"a local g in a calling frame", discard(callFunction("outer")),
         seq({setVar("change", function({}, "")), push({S("g")}), fn("local").code, op(DEFINE_LOCAL),
              discard(callFunction("f"))}),
         "g1\ng1\ng1\ng1\nlocal\nlocal\ng1\ng1\ng1\nlocal\nlocal\ng1\ng1\ng1\n", "", "",
         defineFunction("outer", {}, script({push({S("g")}), fn("local").code, op(DEFINE_LOCAL), discard(callFunction("f"))}))},
        {"the body's target moved to a clip with a g of its own, and back", "", "",
         "g1\nc's g\ng1\ng1\nc's g\ng1\ng1\nc's g\ng1\ng1\nc's g\ng1\ng1\nc's g\ng1\n", "",
         records({trace(callFunction("g")), setTarget("c"), trace(callFunction("g")), setTarget(""),
                  trace(callFunction("g"))}),
         seq({discard(call(self, "createEmptyMovieClip", {str("c"), num(2)})), setMember(var("c"), str("g"), fn("c's g"))})},
    };
    for (const CallCase& c : cases) {
        // Both choices are existing strings, so the reference is bound without a copy and stays
        // valid for the round.
        const std::string& body = c.body.empty() ? around : c.body;
        // f is called twice before anything changes, so that its body is translated and its call
        // records have found g. Only then can a remembered result be out of date.
        expectSameBothWays(c.what,
                           script({c.before, setVar("g", fn("g1")), defineFunction2("f", {}, 1, kBare, body),
                                   setVar("change", function({}, "")), discard(callFunction("f")),
                                   discard(callFunction("f")), c.between, discard(callFunction("f")),
                                   setVar("change", function({}, c.middle)), discard(callFunction("f")),
                                   discard(callFunction("f"))}),
                           c.traced, c.logged);
    }
}

// A native every object answers registered under the name a translated call found as a member of
// its clip, in the middle of a call: the call finds the native from then on. Each way calls a
// name of its own (natives stay registered).
TEST(ActionInterpreter, RegisterCodeCallsByNameFindAStandardMemberRegisteredMeanwhile) {
    const int kBare = 0x02 | 0x08 | 0x20;   // suppress this, arguments and super
    // Done before the first movie, so that the later registration is the one event that can alter
    // what the name finds.
    initStandardMembers();
    registerNativeFunction("registerNamed", registerNamed);
    for (int translated = 0; translated < 2; ++translated) {
        // A native outlives its round, so the second round needs a name that the first has not
        // registered.
        const std::string name = translated ? "zqCallRegs" : "zqCallLoop";
        SCOPED_TRACE(name);
        swf_set_register_code(translated != 0);
        const uint64_t before = swf_register_code_runs();
        // The first call of the third run has to reach the script function and the second, after
        // change, the native; both lie in one run of the body.
        const std::string body =
            records({trace(callFunction(name)), discard(callFunction("change")), trace(callFunction(name))});
        // The clip gets a function of that name first. Two calls of f let the call records settle
        // on it, the third registers the native halfway, and the fourth starts with the native in
        // place.
        Played p(doAction(script({setVar(name, function({}, returns(str("own")))), defineFunction2("f", {}, 1, kBare, body),
                                  setVar("change", function({}, "")), discard(callFunction("f")),
                                  discard(callFunction("f")),
                                  setVar("change", function({}, discard(callFunction("registerNamed", {str(name)})))),
                                  discard(callFunction("f")), discard(callFunction("f"))})) +
                 ", " + kShow);
        p.advance();
        swf_set_register_code(true);
        EXPECT_EQ(swf_register_code_runs() > before, translated != 0);
        // Five lines come from the clip's own function: two calls with two each, and the first
        // half of the third. The remaining three are undefined, the answer of a native that sets
        // no result.
        EXPECT_EQ(lines(p.traces()), "own\nown\nown\nown\nown\nundefined\nundefined\nundefined\n");
        EXPECT_EQ(p.log(), "");
    }
}

// A clip "kid" at depth 1 whose first frame runs the actions.
std::string kidSymbol(const std::string& actions) {
    // The text is a pair of tags, definition before placement, as the placement names the symbol
    // by its number. Empty actions leave out the DoAction tag together with its comma, and the
    // caller adds the comma after the pair.
    return R"({"tag": "DefineSprite", "id": 1, "frames": 1, "tags": [)" +
           (actions.empty() ? std::string() : doAction(actions) + ", ") + R"({"tag": "ShowFrame"}, {"tag": "End"}]}, )" +
           R"({"tag": "PlaceObject2", "depth": 1, "character": 1, "name": "kid"})";
}

// A translated call by name of a function that needs only its registers runs the callee's code
// in the caller's own run once both are translated and the call site has found the callee (from
// f's third call on). What the callee does to the run (the target, a local, its own name,
// the nesting depth, the block it lies in) must leave the caller as a run of its own would. The
// frame calls f(1) to f(5), with change, which the callees call, set between the third and the
// fourth.
TEST(ActionInterpreter, RegisterCodeCallsInPlaceLeaveTheCallerAsTheirOwnRunsWould) {
    // A callee with these flags can run from registers alone, which is what lets a call run in the
    // caller's own loop; some rows add or change flags to force the general way.
    const int kBare = 0x02 | 0x08 | 0x20;   // suppress this, arguments and super
    const E self = var("this");
    // Reads register 1 of whichever function the records are put into: the counter in f, the
    // argument in a callee.
    const E k{push({R(1)})};
    // One row defines the callees and f's body; the calls themselves are the same for all rows and
    // are added by the loop at the end of the test.
    struct InPlaceCase {
        const char* what;
        std::string defined;   // before f, in f's block
        std::string body;      // f's, of one parameter k in register 1
        const char* traced;
        const char* logged;
        // Left empty, change still exists and is replaced by another empty function, so a body may
        // call it in each of the five calls.
        std::string middle = "";   // change's body from f's fourth call on
        // Tags put ahead of the main block in the same frame: a block of its own that defines a
        // callee, or a placed clip.
        std::string before = "";   // tags before f's block
    };
    // r(n): n < 1 ? 0 : r(n - 1) + 1
    const std::string depth =
        records({push({R(1), I(1)}), op(LESS2), op(NOT), branchIf(9), push({I(0)}), op(RETURN), push({R(1), I(1)}),
                 op(SUBTRACT), push({I(1), S("r")}), op(CALL_FUNCTION), push({I(1)}), op(ADD2), op(RETURN)});
    // g(n): n < 2 ? n : g(n - 1) + g(n - 2)
    const std::string fibonacci =
        records({push({R(1), I(2)}), op(LESS2), op(NOT), branchIf(6), push({R(1)}), op(RETURN), push({R(1), I(1)}),
                 op(SUBTRACT), push({I(1), S("g")}), op(CALL_FUNCTION), push({R(1), I(2)}), op(SUBTRACT),
                 push({I(1), S("g")}), op(CALL_FUNCTION), op(ADD2), op(RETURN)});
    // n < 1 ? atZero : other(n - 1)
    auto evenOdd = [](const std::string& other, bool atZero) {
        // The If skips 6 bytes, the 5-byte push of the boolean and the Return. The other
        // function's result is returned as it is, so the answer comes from the deepest call:
        // even(10) ends in even(0), which gives true.
        return records({push({R(1), I(1)}), op(LESS2), op(NOT), branchIf(6), push({B(atZero)}), op(RETURN),
                        push({R(1), I(1)}), op(SUBTRACT), push({I(1), S(other)}), op(CALL_FUNCTION), op(RETURN)});
    };
    // g(n): n < 1 ? 0 : p(n - 1) + 1, with p(n) = g(n) + 1
    const std::string throughP =
        records({push({R(1), I(1)}), op(LESS2), op(NOT), branchIf(9), push({I(0)}), op(RETURN), push({R(1), I(1)}),
                 op(SUBTRACT), push({I(1), S("p")}), op(CALL_FUNCTION), push({I(1)}), op(ADD2), op(RETURN)});
    // The argument grows with the call, 3 to 15, so the later calls, which run in place, also go
    // deepest.
    const E k3{records({push({R(1), I(3)}), op(MULTIPLY)})};
    // At the fifth call this is 50, well within the nesting limit even when two functions take
    // turns.
    const E k10{records({push({R(1), I(10)}), op(MULTIPLY)})};
    // Each row's lines are five groups, one for each call of f. The limit of 256 counts f itself:
    // r(254) down to r(0) are 255 calls, 256 with f, and give 254; r(255) needs one more, whose
    // refused call gives undefined, and undefined + 1 is NaN all the way up. In the recursion
    // through p each step of n takes two calls, so g(120) needs 121 + 120 + 1 = 242 and gives 240,
    // while g(180) goes beyond the limit.
    const std::vector<InPlaceCase> cases = {
        // Constants, f's register and a temporary as arguments; h takes the general way, with
        // the arguments in their order.
        {"arguments fewer and more than the parameters, texts and an object",
         seq({defineFunction2("g", {{1, "a"}, {2, "b"}}, 3, kBare, records({push({R(1), R(2)}), op(ADD2), op(RETURN)})),
              defineFunction("h", {"a", "b"}, returns(plus(plus(var("a"), str(",")), var("b"))))}),
         records({trace(callFunction("g", {num(1), num(2)})), trace(callFunction("g", {num(1)})),
                  trace(callFunction("g", {num(1), num(2), num(3)})), trace(callFunction("g", {str("x"), str("y")})),
                  trace(callFunction("g", {emptyObject(), k})), trace(callFunction("g", {str("k"), k})),
                  trace(callFunction("g", {plus(k, num(10)), k})), trace(callFunction("h", {str("p"), k})),
                  // f's register, a temporary and a constant held below the arguments
                  trace(plus(k, callFunction("g", {num(5), num(5)}))),
                  trace(plus(plus(k, num(1)), callFunction("g", {num(5), num(5)}))),
                  trace(plus(str("c:"), callFunction("h", {num(5), k})))}),
         "3\nNaN\n3\nxy\nNaN\nk1\n12\np,1\n11\n12\nc:5,1\n3\nNaN\n3\nxy\nNaN\nk2\n14\np,2\n12\n13\nc:5,2\n"
         "3\nNaN\n3\nxy\nNaN\nk3\n16\np,3\n13\n14\nc:5,3\n3\nNaN\n3\nxy\nNaN\nk4\n18\np,4\n14\n15\nc:5,4\n"
         "3\nNaN\n3\nxy\nNaN\nk5\n20\np,5\n15\n16\nc:5,5\n",
         ""},
        {"two parameters in one register: the later argument",
         defineFunction2("g", {{1, "a"}, {1, "b"}}, 2, kBare, records({push({R(1)}), op(RETURN)})),
         trace(callFunction("g", {k, str("b")})), "b\nb\nb\nb\nb\n", ""},
        {"recursion to the deepest call allowed, and one beyond (refused and logged)",
         defineFunction2("r", {{1, "n"}}, 2, kBare, depth),
         records({trace(callFunction("r", {num(254)})), trace(callFunction("r", {num(255)}))}),
         "254\nNaN\n254\nNaN\n254\nNaN\n254\nNaN\n254\nNaN\n",
         "error: script calls nested deeper than 256; the call of r returns undefined\n"},
        {"the callee moves the target and returns: the caller's target is back",
         seq({discard(call(self, "createEmptyMovieClip", {str("c"), num(2)})),
              defineFunction2("g", {}, 1, kBare, records({setTarget("c"), trace(var("_target")), returns(num(1))}))}),
         records({trace(callFunction("g")), trace(var("_target"))}),
         "/c\n1\n/\n/c\n1\n/\n/c\n1\n/\n/c\n1\n/\n/c\n1\n/\n", ""},
        {"the caller moved the target before the call: the callee's return comes back to it",
         seq({discard(call(self, "createEmptyMovieClip", {str("c"), num(2)})),
              defineFunction2("g0", {}, 1, kBare, records({trace(var("_target")), setTarget(""), returns(num(1))})),
              setMember(var("c"), str("g"), var("g0"))}),
         records({setTarget("c"), trace(callFunction("g")), trace(var("_target")), setTarget("")}),
         "/c\n1\n/c\n/c\n1\n/c\n/c\n1\n/c\n/c\n1\n/c\n/c\n1\n/c\n", ""},
        // f's own local after the call makes its frame's locals looked through.
        {"the callee defines a local: it does not reach the caller",
         defineFunction2("g", {}, 1, kBare, records({push({S("x"), S("local")}), op(DEFINE_LOCAL), returns(num(2))})),
         records({trace(callFunction("g")), trace(var("x")), push({S("z"), I(0)}), op(DEFINE_LOCAL), trace(var("x")),
                  trace(callFunction("g"))}),
         "2\nundefined\nundefined\n2\n2\nundefined\nundefined\n2\n2\nundefined\nundefined\n2\n"
         "2\nundefined\nundefined\n2\n2\nundefined\nundefined\n2\n", ""},
        {"the callee's name written over while it runs: it runs to its end",
         defineFunction2("g", {}, 1, kBare, records({discard(callFunction("change")), returns(str("g"))})),
         trace(callFunction("g")), "g\ng\ng\ng\nother\n", "", setVar("g", function({}, returns(str("other"))))},
        {"a callee of another block whose records run as steps that read their bytes",
         discard(call(self, "createEmptyMovieClip", {str("c"), num(2)})), trace(callFunction("g", {k})),
         "/c\n2\n/c\n3\n/c\n4\n/c\n5\n/c\n6\n", "", "",
         doAction(defineFunction2("g", {{1, "a"}}, 2, kBare,
                                  records({setTarget("c"), trace(var("_target")), setTarget(""), push({R(1), I(1)}),
                                           op(ADD2), op(RETURN)})))},
        {"a callee defined in another clip runs in that clip's environment",
         seq({setTarget("kid"), defineFunction2("g", {}, 1, kBare, records({trace(var("_target")), returns(num(1))})),
              setTarget(""), setVar("g", get(var("kid"), "g"))}),
         trace(callFunction("g")), "/kid\n1\n/kid\n1\n/kid\n1\n/kid\n1\n/kid\n1\n", "", "", kidSymbol("")},
        // The calls below run in the caller's loop once the sites have found their callees, nested
        // in one another: each callee's end must hand its caller what a run of its own would.
        {"recursion through two calls a level, their results added (Fibonacci of 3k)",
         defineFunction2("g", {{1, "n"}}, 2, kBare, fibonacci), trace(callFunction("g", {k3})),
         "2\n8\n34\n144\n610\n", ""},
        {"two functions calling each other 10k deep (even and odd)",
         seq({defineFunction2("even", {{1, "n"}}, 2, kBare, evenOdd("odd", true)),
              defineFunction2("odd", {{1, "n"}}, 2, kBare, evenOdd("even", false))}),
         records({trace(callFunction("even", {k10})), trace(callFunction("odd", {k10}))}),
         "true\nfalse\ntrue\nfalse\ntrue\nfalse\ntrue\nfalse\ntrue\nfalse\n", ""},
        {"results that refer to something, and a body that ends without Return",
         seq({defineFunction2("s", {{1, "a"}}, 2, kBare, returns(plus(str("s"), k))),
              defineFunction2("o", {{1, "a"}}, 2, kBare,
                              returns(E{seq({push({S("v")}), k.code, push({I(1)}), op(INIT_OBJECT)})})),
              defineFunction2("q", {{1, "a"}}, 2, kBare, records({push({R(1), I(1)}), op(ADD2), storeRegister(1), op(POP)})),
              defineFunction2("w", {{1, "a"}}, 2, kBare,
                              returns(plus(plus(callFunction("s", {k}), get(callFunction("o", {k}), "v")),
                                           typeOf(callFunction("q", {k})))))}),
         records({trace(callFunction("w", {k})), trace(plus(callFunction("s", {k}), callFunction("s", {k})))}),
         "s11undefined\ns1s1\ns22undefined\ns2s2\ns33undefined\ns3s3\ns44undefined\ns4s4\ns55undefined\ns5s5\n", ""},
        // The jumps to the next record push what is held onto the stack.
        {"a callee that leaves values on the stack: its end cuts the stack back to where it began",
         defineFunction2("g", {{1, "a"}}, 2, kBare, records({push({I(7), I(8)}), jump(0), push({R(1)}), op(RETURN)})),
         records({push({S("m")}), jump(0), trace(callFunction("g", {k})), op(TRACE)}),
         "1\nm\n2\nm\n3\nm\n4\nm\n5\nm\n", ""},
        {"the callee's name given another function between two calls of one run",
         seq({defineFunction2("plusOne", {{1, "a"}}, 2, kBare, returns(plus(k, num(1)))),
              defineFunction2("timesTen", {{1, "a"}}, 2, kBare, returns(E{records({push({R(1), I(10)}), op(MULTIPLY)})})),
              setVar("g", var("plusOne"))}),
         records({trace(callFunction("g", {k})), setVar("g", var("timesTen")), trace(callFunction("g", {k})),
                  setVar("g", var("plusOne")), trace(callFunction("g", {k}))}),
         "2\n10\n2\n3\n20\n3\n4\n30\n4\n5\n40\n5\n6\n50\n6\n", ""},
        // p preloads _global: it takes the general way, between calls in the loop on both sides.
        {"recursion through a function of the general kind, within the deepest nesting and beyond it",
         seq({defineFunction2("g", {{1, "n"}}, 2, kBare, throughP),
              defineFunction2("p", {{2, "n"}}, 3, kBare | 0x100,
                              returns(plus(callFunction("g", {E{push({R(2)})}}), num(1))))}),
         records({trace(callFunction("g", {k10})), trace(callFunction("g", {E{records({push({R(1), I(60)}), op(MULTIPLY)})}}))}),
         "20\n120\n40\n240\n60\nNaN\n80\nNaN\n100\nNaN\n",
         "error: script calls nested deeper than 256; the call of "},
        // A frame is given back with only the registers the code may write cleared (from the
        // lowest one on), as the registers it never writes are still undefined.
        {"a register the callee writes on some calls only: undefined again at the next call",
         defineFunction2("g", {{2, "a"}}, 3, kBare,
                         records({push({R(2)}), branchIf(6), push({R(1)}), op(RETURN), push({R(2), I(1)}), op(ADD2),
                                  storeRegister(1), op(POP), push({R(1)}), op(RETURN)})),
         records({trace(callFunction("g", {num(0)})), trace(callFunction("g", {k})), trace(callFunction("g", {num(0)}))}),
         "undefined\n2\nundefined\nundefined\n3\nundefined\nundefined\n4\nundefined\nundefined\n5\nundefined\n"
         "undefined\n6\nundefined\n",
         ""},
        // g neither steps nor pushes: its call leaves the register count of the environment alone,
        // which f's step of a register beyond its own reads.
        {"a callee with more registers than its caller: the caller's registers after the call are its own",
         defineFunction2("g", {{1, "a"}}, 5, kBare, records({push({R(1), I(1)}), op(ADD2), op(RETURN)})),
         records({trace(callFunction("g", {k})), push({R(3)}), op(TRACE)}),
         "2\nundefined\n3\nundefined\n4\nundefined\n5\nundefined\n6\nundefined\n",
         "error: function register 3 is outside its 2 registers"},
        // The one argument made by adding a number to or taking one from a value: a number runs
        // with the call as one operation, every other value (a text, a boolean, undefined) and a
        // callee of the general kind the ways of the two apart.
        {"an argument made by adding to or taking from a value, of each kind, for both kinds of callee",
         seq({defineFunction2("g", {{1, "a"}}, 2, kBare, records({push({R(1)}), op(RETURN)})),
              defineFunction("h", {"a"}, returns(var("a")))}),
         records({trace(callFunction("g", {E{records({push({R(1), I(1)}), op(SUBTRACT)})}})),
                  trace(callFunction("g", {E{seq({plus(str("1"), k).code, push({I(1)}), op(SUBTRACT)})}})),
                  trace(callFunction("g", {E{records({push({B(true), I(1)}), op(ADD2)})}})),
                  trace(callFunction("g", {E{records({push({R(0), I(1)}), op(SUBTRACT)})}})),
                  trace(callFunction("h", {E{records({push({R(1), I(1)}), op(ADD2)})}}))}),
         "0\n10\n2\nNaN\n2\n1\n11\n2\nNaN\n3\n2\n12\n2\nNaN\n4\n3\n13\n2\nNaN\n5\n4\n14\n2\nNaN\n6\n",
         ""},
        {"a callee whose defining clip was removed",
         seq({discard(call(self, "createEmptyMovieClip", {str("c"), num(2)})), setTarget("c"),
              defineFunction2("g", {{1, "a"}}, 2, kBare, returns(plus(k, num(100)))), setTarget(""),
              setVar("g", get(var("c"), "g")), push({S("c")}), op(REMOVE_SPRITE)}),
         records({trace(callFunction("g", {k})), trace(typeOf(var("c")))}),
         "101\nundefined\n102\nundefined\n103\nundefined\n104\nundefined\n105\nundefined\n", ""},
    };
    for (const InPlaceCase& c : cases) {
        std::string calls;
        // Five calls, because a call runs in place only from the third on: the first two translate
        // the body and let the call record find its callee.
        for (int k = 1; k <= 5; ++k) {
            // Placed before the fourth call, so the change happens while the callee is already
            // being run in place. For a row that replaces g, this fourth call still ends with the
            // old result, and the fifth finds the new function.
            if (k == 4) calls = seq({calls, setVar("change", function({}, c.middle))});
            calls = seq({calls, discard(callFunction("f", {num(k)}))});
        }
        // change is defined first and the row's callees next, so f's body finds its names from its
        // first call on.
        const std::string main = script({setVar("change", function({}, "")), c.defined,
                                         defineFunction2("f", {{1, "k"}}, 2, kBare, c.body), calls});
        // Tags are separated by commas, so the comma belongs to the optional part; an empty one
        // must not leave a stray comma at the start.
        expectSameBothWaysOfTags(c.what, (c.before.empty() ? "" : c.before + ", ") + doAction(main) + ", " + kShow,
                                 c.traced, c.logged);
    }
}

// Function frames: registers, preloads and arguments.
TEST(ActionInterpreter, FunctionFrames) {
    // Preloads are put into registers from 1 upwards, in a fixed order. With this and arguments
    // preloaded, registers 1 and 2 are taken, and the count 3 covers just these and register 0.
    const int kPreloadThis = 0x01, kPreloadArguments = 0x04, kSuppressArguments = 0x08;
    // In the first row the arguments are pushed last one first, so the array in register 2 has
    // "second" at index 1 while the parameter a is "first". A parameter with register 0 becomes a
    // local, which is why a is read by name there. The register row has the count 2, so register 1
    // is kept and register 2 is the first one outside. In the row about the stack, "mark" lies
    // below the call and must be the next value after the result.
    runCases({
        {"registerCount 3 with PreloadThis | PreloadArguments: this in 1, arguments in 2, the parameter in its own",
         records({push({S("o"), S("tag"), S("O"), I(1)}), op(INIT_OBJECT), op(SET_VARIABLE), push({S("o")}), op(GET_VARIABLE),
                  push({S("m")}),
                  defineFunction2("", {{0, "a"}}, 3, kPreloadThis | kPreloadArguments,
                                  records({traceOf(records({push({R(1), S("tag")}), op(GET_MEMBER)})),
                                           traceOf(records({push({R(2), I(1)}), op(GET_MEMBER)})),
                                           traceOf(records({push({S("a")}), op(GET_VARIABLE)})),
                                           traceOf(records({push({S("arguments")}), op(GET_VARIABLE), op(TYPE_OF)}))})),
                  op(SET_MEMBER), push({S("second"), S("first"), I(2), S("o")}), op(GET_VARIABLE), push({S("m")}),
                  op(CALL_METHOD), op(POP)}),
         "O\nsecond\nfirst\nobject\n", ""},
        {"SuppressArguments alone: no arguments local, parameters in registers",
         records({defineFunction2("f", {{1, "a"}}, 2, kSuppressArguments,
                                  records({traceOf(records({push({S("arguments")}), op(GET_VARIABLE), op(TYPE_OF)})),
                                           traceOf(push({R(1)}))})),
                  push({S("x"), I(1), S("f")}), op(CALL_FUNCTION), op(POP)}),
         "undefined\nx\n", ""},
        {"a register at or above the call's count is ignored and logged",
         records({defineFunction2("f", {}, 2, 0,
                                  records({push({S("kept")}), storeRegister(1), storeRegister(2), op(POP),
                                           traceOf(push({R(1)})), traceOf(push({R(2)}))})),
                  push({I(0), S("f")}), op(CALL_FUNCTION), op(POP)}),
         "kept\nundefined\n", "error: function register 2 is outside its 2 registers; ignored\n"},
        {"extra arguments to a DefineFunction are invisible",
         records({defineFunction("f", {"a"},
                                 records({traceOf(records({push({S("a")}), op(GET_VARIABLE)})),
                                          traceOf(records({push({S("arguments")}), op(GET_VARIABLE), op(TYPE_OF)}))})),
                  push({S("third"), S("second"), S("first"), I(3), S("f")}), op(CALL_FUNCTION), op(POP)}),
         "first\nundefined\n", ""},
        {"the stack is cut at return: only the result stays",
         records({defineFunction("f", {}, records({push({S("junk"), S("more junk"), S("result")}), op(RETURN)})),
                  push({S("mark"), I(0), S("f")}), op(CALL_FUNCTION), op(TRACE), op(TRACE)}),
         "result\nmark\n", ""},
        {"a function that falls off its end returns undefined; one defined inside another runs",
         records({defineFunction("outer", {}, records({defineFunction("inner", {}, records({push({S("inner ran")}), op(RETURN)})),
                                                       push({I(0), S("inner")}), op(CALL_FUNCTION), op(RETURN)})),
                  traceOf(records({push({I(0), S("outer")}), op(CALL_FUNCTION)})),
                  defineFunction("nothing", {}, ""), traceOf(records({push({I(0), S("nothing")}), op(CALL_FUNCTION)}))}),
         "inner ran\nundefined\n", ""},
        {"locals across calls: a call without locals still sees its callers', and a callee's are gone after it",
         // The lookups skip the frames only while no frame holds a local.
         records({push({S("x"), S("frame local")}), op(DEFINE_LOCAL),
                  defineFunction2("bare", {}, 1, kSuppressArguments | 0x02 | 0x20,
                                  records({traceOf(records({push({S("x")}), op(GET_VARIABLE)})),
                                           traceOf(records({push({S("v")}), op(GET_VARIABLE)}))})),
                  defineFunction("outer", {}, records({push({S("v"), S("outer's")}), op(DEFINE_LOCAL),
                                                       push({I(0), S("bare")}), op(CALL_FUNCTION), op(POP)})),
                  push({I(0), S("outer")}), op(CALL_FUNCTION), op(POP),
                  push({I(0), S("bare")}), op(CALL_FUNCTION), op(POP),
                  traceOf(records({push({S("x")}), op(GET_VARIABLE)}))}),
         "frame local\nouter's\nframe local\nundefined\nframe local\n", ""},
        {"locals of calls made while no frame holds one: each call's DefineLocal is its own, and gone after it",
         records({defineFunction("inner", {}, records({push({S("v"), S("inner's")}), op(DEFINE_LOCAL),
                                                       traceOf(records({push({S("v")}), op(GET_VARIABLE)}))})),
                  defineFunction2("outer", {}, 1, kSuppressArguments | 0x02 | 0x20,
                                  records({push({S("v"), S("outer's")}), op(DEFINE_LOCAL), push({I(0), S("inner")}),
                                           op(CALL_FUNCTION), op(POP), traceOf(records({push({S("v")}), op(GET_VARIABLE)}))})),
                  push({I(0), S("outer")}), op(CALL_FUNCTION), op(POP), push({I(0), S("inner")}), op(CALL_FUNCTION),
                  op(POP), traceOf(records({push({S("v")}), op(GET_VARIABLE)}))}),
         "inner's\nouter's\ninner's\nundefined\n", ""},
    });
}

// A string literal in a Push is replaced, at its first run, by an index into the block's
// dictionary, written over the literal's own bytes. The test looks at the bytes before and after
// and then runs the block again.
TEST(ActionInterpreter, PushStringsAreRewrittenOnce) {
    // The first block pushes two strings and traces only the upper, empty one; "abc" stays on the
    // stack for the second block's Trace. This gives the empty line followed by abc, and shows
    // that the stack goes on from one block to the next.
    Played p(doAction(traceOf(push({S("abc"), S("")}))) + ", " + doAction(op(TRACE)) + ", " + kShow);
    ActionBuffer* block = p.frameBlock(0, 0);
    ASSERT_NE(block, nullptr);
    // 96 len | 00 'a' 'b' 'c' 00 | 00 00 | 26 | 00
    ASSERT_EQ(block->data()[3], 0);
    // The first run of the block, which does the rewriting.
    p.advance();
    EXPECT_EQ(lines(p.traces()), "\nabc\n");
    // The type byte changes from 0, a literal, to 10, and the two bytes after it now hold the
    // index 0 in place of 'a' and 'b'.
    EXPECT_EQ(block->data()[3], 10);
    EXPECT_EQ(block->data()[4] | block->data()[5] << 8, 0);
    // The record must keep its length, since branches count in bytes; the rest of the literal
    // therefore has to be stepped over when the rewritten value is read.
    EXPECT_EQ(block->data()[6], 'c');     // what is left of the literal stays
    // An index needs two bytes and the empty literal has one, its terminator, so writing there
    // would run into the next record.
    EXPECT_EQ(block->data()[8], 0);       // the empty string cannot hold an index
    // One entry was added for "abc". The block has no constant pool, so the dictionary was made by
    // the rewriting alone.
    ASSERT_EQ(block->dictionary().size(), 1);
    const SwfString* interned = block->dictionary()[0];
    EXPECT_EQ(interned, p.player->internString("abc"));

    // The second run meets the rewritten record and reads the string through the index. Adding the
    // string once more would make the dictionary grow at each run.
    block->execute(p.top->getEnvironment());
    ASSERT_NE(p.frameBlock(0, 1), nullptr);
    // Takes "abc" from the stack, as the frame's second block did during the advance.
    p.frameBlock(0, 1)->execute(p.top->getEnvironment());
    EXPECT_EQ(lines(p.traces()), "\nabc\n\nabc\n");
    EXPECT_EQ(block->dictionary().size(), 1);
    EXPECT_EQ(block->dictionary()[0], interned);
    EXPECT_EQ(p.log(), "");
}

// Guards the identity of a function: a definition record that runs again must give the same
// object, so members set on it and references to it stay good.
TEST(ActionInterpreter, DefineFunctionRunTwiceMakesOneFunction) {
    Played p(doAction(defineFunction("g", {}, traceOf(push({S("g"), I(1)})))) + ", " + kShow);
    p.advance();
    // Two separate values are filled, so that the first object is still held when the definition
    // runs a second time; a new object could then not take its address.
    ASValue first, second;
    ASSERT_TRUE(p.top->getMember("g", &first));
    ASSERT_TRUE(first.isFunction());
    // Runs the block outside the timeline, in the clip's own environment, so the same definition
    // record writes the same variable again.
    p.frameBlock(0, 0)->execute(p.top->getEnvironment());
    ASSERT_TRUE(p.top->getMember("g", &second));
    // Compares addresses, as two functions made from the same record would look alike in any
    // traced text.
    EXPECT_EQ(first.getObject(), second.getObject());
}

// A clip symbol 1 of one frame with the given actions, placed as "kid".
TEST(ActionInterpreter, TargetsAcrossBlocksAndCalls) {
    {
        SCOPED_TRACE("a SetTarget left open at End stays for the next block of the environment");
        // The kid has to be placed before the block runs, since SetTarget looks the name up at
        // that moment. The block has no closing SetTarget.
        Played p(kidSymbol("") + ", " + doAction(setTarget("kid")) + ", " + kShow);
        p.advance();
        sprite* kid = p.child("kid");
        ASSERT_NE(kid, nullptr);
        // The target is a field of the environment and not of the block, so it is still the kid
        // after the block has ended.
        EXPECT_EQ(p.top->getEnvironment()->target.get(), kid);
    }
    {
        SCOPED_TRACE("a branch beyond the block ends it with the target it began with");
        // The target is moved first and the branch of 500 bytes then leaves the block, so the
        // record that would normally set the target back is not reached.
        Played p(kidSymbol("") + ", " + doAction(records({setTarget("kid"), push({B(true)}), branchIf(500)})) + ", " + kShow);
        p.advance();
        // Unlike the open SetTarget above, leaving by a branch out of range puts the target back
        // to the clip the block started with.
        EXPECT_EQ(p.top->getEnvironment()->target.get(), p.top.get());
        EXPECT_NE(p.log().find("branch to offset"), std::string::npos);
    }
    {
        SCOPED_TRACE("a function that sets the target has its caller's restored at return");
        // Both clips get a variable of the same name with different texts, so each read tells
        // which clip is the target. The variable set in h lands in the kid because the target was
        // moved before it was written.
        Played p(kidSymbol("") + ", " +
                 doAction(records({push({S("where"), S("top")}), op(SET_VARIABLE),
                                   defineFunction("h", {}, records({setTarget("kid"), push({S("where"), S("kid")}), op(SET_VARIABLE),
                                                                    push({I(1)}), op(RETURN)})),
                                   push({I(0), S("h")}), op(CALL_FUNCTION), op(POP),
                                   traceOf(records({push({S("where")}), op(GET_VARIABLE)})),
                                   traceOf(records({push({S("kid")}), op(GET_VARIABLE), push({S("where")}), op(GET_MEMBER)})),
                                   // SetTarget2 "" returns to the target the block began with.
                                   setTarget("kid"), push({S("")}), op(SET_TARGET2),
                                   traceOf(records({push({S("where")}), op(GET_VARIABLE)}))})) +
                 ", " + kShow);
        p.advance();
        // The first line is read after h returned and comes from the top clip, the second reads
        // the kid's member directly, and the third follows the SetTarget2 with the empty text.
        EXPECT_EQ(lines(p.traces()), "top\nkid\ntop\n");
        EXPECT_EQ(p.top->getEnvironment()->target.get(), p.top.get());
    }
    {
        SCOPED_TRACE("a function whose defining target died still runs");
        // The function is defined by the kid's own frame script, which makes the kid its defining
        // target. Its body traces a constant and needs nothing of that clip.
        Played p(kidSymbol(defineFunction("fn", {}, traceOf(push({S("still runs")})))) + ", " + kShow);
        p.advance();
        sprite* kid = p.child("kid");
        ASSERT_NE(kid, nullptr);
        ASValue function;
        ASSERT_TRUE(kid->getMember("fn", &function));
        ASSERT_TRUE(function.isFunction());
        // A weak pointer does not keep the kid alive and turns null when it is freed, which is
        // what the check below relies on.
        SwfWeakPtr<ASObject> watch(kid);
        // Once taken off the display list, the kid is no longer reached from the top clip.
        p.top->removeDisplayObject(1, 1);
        kid = nullptr;
        // A collection with the kid unreached frees it.
        SwfPtr<ASObject> hold(function.getObject());
        // The collection works by marking: the test marks the top clip and the function by hand,
        // and the steps run until the collector is idle. The kid is marked only if one of these
        // two reaches it, so its end also shows that a function does not keep its defining clip
        // alive.
        p.player->startCollection();
        p.top->mark();
        hold->mark();
        while (p.player->getCollectorState() != SwfPlayer::COLLECTOR_IDLE) p.player->collectStep(INT64_MAX);
        // Without this the call below could run with the clip still there and would prove nothing
        // about a dead target.
        ASSERT_FALSE(watch.get());
        ASValue result;
        // Called with no arguments and an undefined this, in the top clip's environment. The
        // function must run although the clip it was defined in is gone.
        call_function_value(&result, function, p.top->getEnvironment(), ASValue(), 0, -1, "fn");
        EXPECT_EQ(lines(p.traces()), "still runs\n");
    }
}

// Frame scripts at the timeline's points: clip events, frame actions, onEnterFrame and gotos.
TEST(ActionInterpreter, FrameScriptsOfAMovie) {
    // Two frames, each tracing its number; the Stop on the second keeps the kid from going round,
    // so each of its frame lines appears once.
    const std::string kid =
        R"({"tag": "DefineSprite", "id": 1, "frames": 2, "tags": [)" + doAction(traceOf(push({S("kid frame 1")}))) +
        ", " + kShow + ", " + doAction(records({traceOf(push({S("kid frame 2")})), op(STOP)})) + ", " + kShow +
        R"(, {"tag": "End"}]})";
    // The flag values 1 and 2 select the load and the enter-frame event of the placed clip, as
    // their traced texts say.
    const std::string events = R"([{"flags": 1, "actions": [)" + traceOf(push({S("kid onLoad")})) +
                               R"(]}, {"flags": 2, "actions": [)" + traceOf(push({S("kid enterFrame")})) + "]}]";
    // The kid is placed in frame 1 only. When the movie later goes back to that frame, neither its
    // load line nor its frame lines come again, so the clip is kept and not made anew.
    const std::string place = R"({"tag": "PlaceObject2", "depth": 1, "character": 1, "name": "kid", "events": )" + events + "}";
    // Frame 1 defines onEnterFrame, frame 2 goes back to frame 1 the first time and to frame 3
    // (by label) the second; frame 3 stops and deletes the handler.
    const std::string frame1 = doAction(records(
        {traceOf(push({S("root frame 1")})), push({S("onEnterFrame")}), defineFunction("", {}, traceOf(push({S("enter")}))),
         op(SET_VARIABLE)}));
    // The variable laps tells the first visit from the second. While it is undefined, Equals2
    // gives true, Not gives false, and the If does not branch: laps is set and the clip goes to
    // frame 1. The If's 32 bytes cover that part, its closing Jump included: 14 + 1 + 8 + 4 + 5.
    // The Jump's 12 pass the push of "end", 8 bytes, and the 4-byte goto.
    const std::string frame2 = doAction(records(
        {traceOf(push({S("root frame 2")})), push({S("laps")}), op(GET_VARIABLE), op(TYPE_OF), push({S("undefined")}),
         op(EQUALS2), op(NOT), branchIf(32), push({S("laps"), I(1)}), op(SET_VARIABLE), push({I(1)}), gotoFrame2(true),
         jump(12), push({S("end")}), gotoFrame2(false)}));
    // The record 0x3B deletes by name and pushes whether it succeeded, which the Trace shows as
    // true. From then on "enter" must not appear.
    const std::string frame3 =
        doAction(records({traceOf(push({S("root frame 3")})), push({S("onEnterFrame")}), op(0x3B), op(TRACE)}));
    // Within frame 1 the kid is placed before the frame's actions, and the FrameLabel stands in
    // frame 3, where the goto by name has to find it.
    Played p(kid + ", " + place + ", " + frame1 + ", " + kShow + ", " + frame2 + ", " + kShow +
                 R"(, {"tag": "FrameLabel", "name": "end"}, )" + frame3 + ", " + kShow,
             3);
    // Five advances are enough for one lap back, the goto by label, and one quiet advance on the
    // last frame.
    p.advance(5);
    // Each advance: the gotos queued by the advance before, the next frame, onEnterFrame, the
    // frame's actions, then the children.
    const char* expected =
        "root frame 1\n"
        "kid onLoad\n"
        "kid frame 1\n"
        // 2: the second frame goes back to the first
        "enter\n"
        "root frame 2\n"
        "kid enterFrame\n"
        "kid frame 2\n"
        // 3: the first frame's actions run again, then the second goes to "end"
        "root frame 1\n"
        "enter\n"
        "root frame 2\n"
        "kid enterFrame\n"
        // 4: the frame "end" deletes the handler; the kid stopped on its last frame
        "root frame 3\n"
        "true\n"
        "kid enterFrame\n"
        // 5
        "kid enterFrame\n";
    // A goto takes effect only at the next advance: "root frame 2" in the second advance is
    // followed by the kid's own lines, and "root frame 1" opens the third.
    EXPECT_EQ(lines(p.traces()), expected);
    // The current frame counts from 0, so 2 is the third frame, the one with the label; the goto
    // was made without play and the clip stays there.
    EXPECT_EQ(p.top->getCurrentFrame(), 2);
    EXPECT_EQ(p.log(), "");
}

// GotoFrame2 to the frame the clip stands on: the timeline refuses that goto, but the play
// flag still decides whether the clip plays on from there.
TEST(ActionInterpreter, GotoFrame2ToTheCurrentFrame) {
    // Each row names how the frame is given, whether the goto asks to play, the play state
    // expected after it, and the lines traced over three advances.
    struct Case {
        const char* name;
        std::string frame;
        bool play;
        bool playing;
        const char* traces;
    };
    const Case cases[] = {
        {"a number, play", push({I(1)}), true, true, "first\nfirst\n"},
        {"numeric text, play", push({S("1")}), true, true, "first\nfirst\n"},
        {"a number, stop", push({I(1)}), false, false, "first\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The Stop runs before the goto, so a clip found playing afterwards was started by the
        // goto's flag and not left running from before. Frame 1 by number is the frame this script
        // belongs to.
        const std::string frame1 =
            doAction(records({traceOf(push({S("first")})), op(STOP), c.frame, gotoFrame2(c.play)}));
        // A second, empty frame is needed so that a playing clip has somewhere to go; with one
        // frame both rows would stand still.
        Played p(frame1 + ", " + kShow + ", " + kShow, 2);
        p.advance();
        // Checked after the first advance, before the timeline moves on, so it shows the direct
        // effect of the play flag.
        EXPECT_EQ(p.top->getPlayState(), c.playing ? sprite::PLAYING : sprite::STOPPED);
        // A playing clip goes on to the second frame and round to the first, running its script again.
        p.advance(2);
        // Both outcomes end on frame 0: the playing clip by way of frame 1 and back, the stopped
        // one by staying. What tells them apart is the second "first" in the traced lines.
        EXPECT_EQ(p.top->getCurrentFrame(), 0);
        EXPECT_EQ(lines(p.traces()), c.traces);
        EXPECT_EQ(p.log(), "");
    }
}

} // namespace
