// The members every script object answers (addProperty, registerClass, hasOwnProperty, watch,
// unwatch, addEventListener), called by byte code that tools/movie_file.py writes into real
// movies, the results traced; and a class registered for a clip that FreeHEP exported.
#include "ActionTestKit.h"

#include <gtest/gtest.h>

#include <string>

using namespace swfplayer;
using namespace actiontest;

namespace {

E o() { return var("o"); }
std::string makeO() { return setVar("o", {seq({push({S("a"), I(1), I(1)}), op(INIT_OBJECT)})}); }

TEST(ObjectMembers, AccessorsOwnMembersAndWatches) {
    // get: "got " + this.a; set: trace("set " + v).
    const E getter = function({}, returns(plus(str("got "), get(var("this"), "a"))));
    const E setter = function({"v"}, trace(plus(str("set "), var("v"))));
    // A watcher that nothing else holds: it traces its four arguments and answers a value the
    // store ignores.
    const E watcher = function({"n", "old", "v", "d"},
                               seq({trace(plus(plus(plus(plus(plus(plus(var("n"), str(" ")), var("old")), str(" ")),
                                                        var("v")),
                                                   str(" ")),
                                              var("d"))),
                                    returns(num(99))}));
    runCases({
        {"addProperty with three arguments: a hidden accessor on the object, bound to the object read",
         script({makeO(), trace(call(o(), "addProperty", {str("p"), getter, setter})), trace(get(o(), "p")),
                 setMember(o(), str("P"), num(5)), o().code, op(ENUMERATE2), op(TRACE), op(TRACE)}),
         "true\ngot 1\nset 5\na\nnull\n", ""},
        {"addProperty with two arguments answers false and adds nothing",
         script({makeO(), trace(call(o(), "addProperty", {str("p"), getter})), trace(typeOf(get(o(), "p")))}),
         "false\nundefined\n", ""},
        {"hasOwnProperty: own members in any case; neither the members every object answers nor odd counts",
         script({makeO(), trace(call(o(), "hasOwnProperty", {str("a")})), trace(call(o(), "hasOwnProperty", {str("A")})),
                 trace(call(o(), "hasOwnProperty", {str("watch")})), trace(call(o(), "hasOwnProperty", {str("b")})),
                 trace(call(o(), "hasOwnProperty")), trace(call(o(), "hasOwnProperty", {str("a"), str("a")}))}),
         "true\ntrue\nfalse\nfalse\nfalse\nfalse\n", ""},
        {"a watch sees name, old and new value and its data, keeps its callback alive and ends with unwatch",
         script({makeO(), trace(call(o(), "watch", {str("a"), watcher, str("d")})), setMember(o(), str("a"), num(2)),
                 trace(get(o(), "a")), trace(call(o(), "unwatch", {str("A")})), setMember(o(), str("a"), num(3)),
                 trace(get(o(), "a")), trace(call(o(), "unwatch", {str("a")}))}),
         "true\na 1 2 d\n2\ntrue\n3\nfalse\n", ""},
        {"watch without data passes undefined; a watch needs a function and two arguments",
         script({makeO(), trace(call(o(), "watch", {str("b"), watcher})), setMember(o(), str("b"), num(4)),
                 trace(call(o(), "watch", {str("a"), num(1)})), trace(call(o(), "watch", {str("a")})),
                 trace(call(o(), "unwatch"))}),
         "true\nb undefined 4 undefined\nfalse\nfalse\nfalse\n", ""},
        {"addEventListener accepts a listener and answers nothing",
         script({makeO(), trace(call(o(), "addEventListener", {str("click"), o()}))}), "undefined\n", ""},
        {"registerClass of a name nothing exports logs the name; one argument is quietly false",
         script({trace(call(var("Object"), "registerClass", {str("nothing here"), var("Object")})),
                 trace(call(var("Object"), "registerClass", {str("nothing here")}))}),
         "false\nfalse\n", "can't find exported resource 'nothing here'\n"},
    });
}

// The same read and write records run again and again on objects whose members change
// between the runs: each access answers what the member is at that moment.
TEST(ObjectMembers, RepeatedAccessesFollowTheMembersAsTheyChange) {
    // rw(obj, v): obj.a = v; return obj.a -- the same two records at every call.
    const std::string defineRw =
        setVar("rw", function({"obj", "v"}, seq({setMember(var("obj"), str("a"), var("v")), returns(get(var("obj"), "a"))})));
    auto rw = [](const E& object, int v) { return callFunction("rw", {object, num(v)}); };
    const E getter = function({}, returns(str("got")));
    const E setter = function({"v"}, trace(plus(str("set "), var("v"))));
    const E watcher = function({"n", "old", "v"}, trace(plus(plus(plus(plus(var("n"), str(" ")), var("old")), str(" ")), var("v"))));
    const auto deleteA = [](const E& object) { return discard({seq({object.code, str("a").code, op(DELETE)})}); };
    runCases({
        {"a value, then an accessor in its place",
         script({makeO(), defineRw, trace(rw(o(), 2)), discard(call(o(), "addProperty", {str("a"), getter, setter})),
                 trace(rw(o(), 3))}),
         "2\nset 3\ngot\n", ""},
        {"a value, then read-only",
         script({makeO(), defineRw, trace(rw(o(), 2)), discard(callFunction("ASSetPropFlags", {o(), nullValue(), num(4)})),
                 trace(rw(o(), 3))}),
         "2\n2\n", ""},
        {"a value, then watched, then unwatched",
         script({makeO(), defineRw, trace(rw(o(), 2)), discard(call(o(), "watch", {str("a"), watcher})),
                 trace(rw(o(), 3)), discard(call(o(), "unwatch", {str("a")})), trace(rw(o(), 4))}),
         "2\na 2 3\n3\n4\n", ""},
        {"a write in another case reaches the member; a standard member's name reads the standard member",
         script({makeO(), defineRw, trace(rw(o(), 2)), setMember(o(), str("A"), num(5)), trace(get(o(), "a")),
                 setMember(o(), str("watch"), num(6)), trace(typeOf(get(o(), "watch"))),
                 trace(call(o(), "hasOwnProperty", {str("watch")}))}),
         "2\n5\nfunction\ntrue\n", ""},
        {"deleted between runs; many members added, the table growing under the records",
         script({makeO(), defineRw, trace(rw(o(), 2)), deleteA(o()), trace(typeOf(get(o(), "a"))),
                 setMember(o(), str("b"), num(1)), setMember(o(), str("c"), num(1)), setMember(o(), str("d"), num(1)),
                 setMember(o(), str("e"), num(1)), setMember(o(), str("f"), num(1)), setMember(o(), str("g"), num(1)),
                 setMember(o(), str("h"), num(1)), setMember(o(), str("i"), num(1)), setMember(o(), str("j"), num(1)),
                 trace(rw(o(), 3)), trace(get(o(), "j"))}),
         "2\nundefined\n3\n1\n", ""},
        {"an object made by a constructor; arrays and functions keep their own rules",
         script({setVar("C", function({}, "")), setMember(get(var("C"), "prototype"), str("a"), num(7)),
                 setVar("c", construct("C")), trace(get(var("c"), "a")), defineRw, trace(rw(var("c"), 8)),
                 trace(get(var("c"), "a")), setVar("arr", literal({})), trace(rw(var("arr"), 4)),
                 trace(get(var("arr"), "length")), trace(rw(var("C"), 5)), trace(rw(o(), 6))}),
         "7\n8\n8\n4\n0\n5\nundefined\n", ""},
    });
}

void probeNative(const NativeCallInfo& fn) {
    if (fn.result) fn.result->setString("standard");
}
// Registers the standard member "zqProbe" while a script runs.
void registerProbe(const NativeCallInfo&) { registerNativeFunction("zqProbe", probeNative); }

// A plain read remembers that a name is none of the standard members; a standard member of
// that name registered later, in the same run, is read from then on.
TEST(ObjectMembers, StandardMemberRegisteredAfterPlainReadsIsFound) {
    initStandardMembers();
    registerNativeFunction("registerProbe", registerProbe);
    runCases({
        {"own member read twice, then a standard member of its name",
         script({makeO(), setMember(o(), str("zqProbe"), num(3)), trace(get(o(), "zqProbe")), trace(get(o(), "zqProbe")),
                 discard(callFunction("registerProbe")), trace(typeOf(get(o(), "zqProbe"))),
                 trace(call(o(), "zqProbe"))}),
         "3\n3\nfunction\nstandard\n", ""},
    });
}

// What a constructor's prototype holds stays there after objects are made from it; script
// names ignore letter case, so an instance stored as "c" replaces a constructor named "C".
TEST(ObjectMembers, PrototypeMembersOutliveConstruction) {
    const E proto = get(var("C"), "prototype");
    runCases({
        {"the prototype and the instance both answer the member",
         script({setVar("C", function({}, "")), setMember(proto, str("a"), num(7)), setVar("inst", construct("C")),
                 trace(get(proto, "a")), trace(get(var("inst"), "a"))}),
         "7\n7\n", ""},
        {"an instance named in other letter case takes the constructor's place",
         script({setVar("C", function({}, "")), setMember(proto, str("a"), num(7)), setVar("c", construct("C")),
                 trace(typeOf(var("C"))), trace(get(var("C"), "a")), trace(typeOf(proto))}),
         "object\n7\nundefined\n", ""},
    });
}

// A FreeHEP movie exports a clip symbol (under the empty name, as FreeHEP's length word before
// the name reads); its first frame registers a class for it and tries an export that is
// missing; clips attached afterwards are built by the class and answer its prototype's members
// to the second frame's script.
TEST(ObjectMembers, RegisteredClassBuildsAttachedClipsOfAFreehepExport) {
    kztest::TempDir dir;
    const std::string cp = swftest::freehepClasspath();
    const std::string out = kztest::runOutput("javac -cp " + cp + " -d " + dir.path() + " " +
                                              swftest::toolPath("movies/MovieWriter.java") +
                                              " 2>&1 && java -Djava.awt.headless=true -cp " + dir.path() + ":" + cp +
                                              " MovieWriter " + dir.path() + " 2>&1");
    struct FromFile : Logged, swftest::PlayedMovie {
        using PlayedMovie::PlayedMovie;
    } p(kztest::readFile(dir.file("exported.swf")));
    ASSERT_EQ(p.top->getFrameCount(), 2) << out;
    p.top->advance(1.0f / 24);
    ASSERT_NE(p.top->attachMovie(SwfString(""), SwfString("b1"), 16384), nullptr) << p.host.text();
    p.top->advance(1.0f / 24);
    std::string traced, logged;
    for (size_t i = 0; i < p.host.lines.size(); ++i) (p.host.levels[i] == 0 ? traced : logged) += p.host.lines[i];
    EXPECT_EQ(traced, "true\nfalse\nhello b1\nyes\n");
    EXPECT_EQ(logged, "can't find exported resource 'missing'\n");
}

} // namespace
