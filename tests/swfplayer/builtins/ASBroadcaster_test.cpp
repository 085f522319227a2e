// Broadcasters and the Key object, driven by byte code that tools/movie_file.py writes into real
// movies, the results traced.
#include "ActionTestKit.h"

#include <gtest/gtest.h>

#include <string>

using namespace swfplayer;
using namespace actiontest;

namespace {

// For two objects EQUALS2 is true only when they are the same object, which is how the cases tell
// a listener or a list from another one that looks alike.
E same(const E& a, const E& b) { return binary(a, b, EQUALS2); }
// Looks the list up at the moment it runs. After a second initialize this gives the new list, so a
// case that still needs the old one has to keep it in a variable first.
E listeners(const std::string& broadcaster) { return get(var(broadcaster), "_listeners"); }
// Takes the whole argument list, and not just the object, so that cases can also call it with no
// argument, with null or with one too many.
std::string initialize(const Args& args) { return discard(call(var("AsBroadcaster"), "initialize", args)); }
std::string method(const std::string& object, const std::string& name, const Args& args) {
    return discard(call(var(object), name, args));
}
// object.name = function (params) { trace(text + params...) }
std::string tracing(const std::string& object, const std::string& name, const std::string& text,
                    std::initializer_list<std::string> params = {}) {
    // Builds the traced text from left to right: the text "a" with the parameters x and y, called
    // with 1 and 2, traces "a 1 2". The names are used twice, as the function's parameters and as
    // the variables read in its body, so they have to match. Without parameters the text is traced
    // alone, even if the message carries arguments.
    E line = str(text);
    for (const std::string& p : params) line = plus(plus(line, str(" ")), var(p));
    return setMember(var(object), str(name), function(params, trace(line)));
}

// The second initialize replaces the list and does not empty the old one, so l still has length 1.
// In the second case a counts once, and the empty call and the 5 add nothing, which makes three; b
// stays in the list although it has no member m to call. In the third case both n messages wait
// until b has had m, then go out in the order they were sent. They are delivered before the outer
// broadcastMessage returns, because "done" comes last.
TEST(ASBroadcaster, Broadcasts) {
    // The list turns a name into an index the way atoi does, so "foo" becomes 0 and gives the
    // first listener, while 5 and -1 fall outside the list and give null. The last case copies o's
    // methods to q: they work on the object they are called on, so o's list stays at 0. With q's
    // _listeners set to 3, which is no list, sending still does nothing.
    runCases({
        {"initialize twice gives a new, empty list; wrong calls initialize nothing",
         script({setVar("o", emptyObject()), initialize({var("o")}), setVar("a", emptyObject()),
                 method("o", "addListener", {var("a")}), setVar("l", listeners("o")), initialize({var("o")}),
                 trace(get(listeners("o"), "length")), trace(get(var("l"), "length")), trace(same(var("l"), listeners("o"))),
                 setVar("p", emptyObject()), initialize({var("p"), num(1)}), initialize({}), initialize({nullValue()}),
                 trace(typeOf(listeners("p"))), trace(typeOf(get(var("p"), "broadcastMessage")))}),
         "0\n1\nfalse\nundefined\nundefined\n", ""},
        {"a listener added twice is called once, with the arguments in order; one without the member is skipped; "
         "a removed one is not called",
         script({setVar("o", emptyObject()), initialize({var("o")}), setVar("a", emptyObject()), setVar("b", emptyObject()),
                 setVar("c", emptyObject()), tracing("a", "m", "a", {"x", "y"}), tracing("c", "m", "c"),
                 method("o", "addListener", {var("a")}), method("o", "addListener", {var("a")}),
                 method("o", "addListener", {var("b")}), method("o", "addListener", {var("c")}),
                 method("o", "addListener", {}), method("o", "addListener", {num(5)}),
                 trace(get(listeners("o"), "length")), method("o", "broadcastMessage", {str("m"), num(1), num(2)}),
                 method("o", "removeListener", {var("a")}), method("o", "removeListener", {num(5)}),
                 method("o", "broadcastMessage", {str("m")}), trace(get(listeners("o"), "length"))}),
         "3\na 1 2\nc\nc\n2\n", ""},
        {"a message sent by a handler arrives after the running broadcast has reached every listener",
         script({setVar("o", emptyObject()), initialize({var("o")}), setVar("a", emptyObject()), setVar("b", emptyObject()),
                 setMember(var("a"), str("m"),
                           function({}, script({trace(str("a m")), method("o", "broadcastMessage", {str("n"), str("x")}),
                                                method("o", "broadcastMessage", {str("n"), str("y")}),
                                                trace(str("a m end"))}))),
                 tracing("a", "n", "a n", {"v"}), tracing("b", "m", "b m"), tracing("b", "n", "b n", {"v"}),
                 method("o", "addListener", {var("a")}), method("o", "addListener", {var("b")}),
                 method("o", "broadcastMessage", {str("m")}), trace(str("done"))}),
         "a m\na m end\nb m\na n x\nb n x\na n y\nb n y\ndone\n", ""},
        {"_listeners answers length in any case and the live listeners by atoi of the name, null past them",
         script({setVar("o", emptyObject()), initialize({var("o")}), setVar("a", emptyObject()), setVar("b", emptyObject()),
                 method("o", "addListener", {var("a")}), method("o", "addListener", {var("b")}),
                 trace(same(get(listeners("o"), "0"), var("a"))), trace(same(get(listeners("o"), "foo"), var("a"))),
                 trace(same(get(listeners("o"), "1"), var("b"))), trace(get(listeners("o"), "5")),
                 trace(get(listeners("o"), "-1")), trace(get(listeners("o"), "LENGTH"))}),
         "true\ntrue\ntrue\nnull\nnull\n2\n", ""},
        {"the members work on this's _listeners only: elsewhere they do nothing",
         script({setVar("o", emptyObject()), initialize({var("o")}), setVar("q", emptyObject()), setVar("a", emptyObject()),
                 tracing("a", "m", "a"), setMember(var("q"), str("add"), get(var("o"), "addListener")),
                 setMember(var("q"), str("send"), get(var("o"), "broadcastMessage")),
                 method("q", "add", {var("a")}), method("q", "send", {str("m")}),
                 setMember(var("q"), str("_listeners"), num(3)), method("q", "send", {str("m")}),
                 trace(get(listeners("o"), "length"))}),
         "0\n", ""},
    });
}

// A listener that dies is skipped and its slot emptied: the next listener added takes it.
TEST(ASBroadcaster, DeadListenersDropOut) {
    // Setting b to undefined drops the script's last reference to that object. The list must not
    // keep its listeners alive, or the collection could not free b and the length would still be
    // 3.
    const std::string setUp =
        script({setVar("o", emptyObject()), initialize({var("o")}), setVar("a", emptyObject()), setVar("b", emptyObject()),
                setVar("c", emptyObject()), tracing("a", "m", "a"), tracing("b", "m", "b"), tracing("c", "m", "c"),
                method("o", "addListener", {var("a")}), method("o", "addListener", {var("b")}),
                method("o", "addListener", {var("c")}), setVar("b", undef())});
    // Index 1 is read twice, before and after d is added, because it counts live listeners: first
    // it is c, which follows the dead b, and then d, which has moved into b's slot between them.
    // STOP holds the movie on this frame, so it does not loop back and run the setup again.
    const std::string check =
        script({trace(get(listeners("o"), "length")), trace(same(get(listeners("o"), "1"), var("c"))),
                method("o", "broadcastMessage", {str("m")}), setVar("d", emptyObject()),
                method("o", "addListener", {var("d")}), trace(same(get(listeners("o"), "1"), var("d"))),
                trace(get(listeners("o"), "length")), op(STOP)});
    Played p(doAction(setUp) + ", " + kShow + ", " + doAction(check) + ", " + kShow, 2);
    // The first step plays the first frame and then starts a collection, which frees b; the
    // second plays the checks.
    p.root->advance(1.0f / 24, false);
    // The first frame has to be silent, so that the lines compared after the second step come from
    // the checks alone.
    EXPECT_EQ(lines(p.traces()), "");
    p.root->advance(1.0f / 24, false);
    // The first 2 and true show b gone, a and c are the broadcast that skipped it, and the last
    // true and 3 show d in the freed slot.
    EXPECT_EQ(lines(p.traces()), "2\ntrue\na\nc\ntrue\n3\n");
    EXPECT_EQ(p.log(), "");
}

// getCode answers 0 and getAscii undefined as long as no key was pressed, so the two do not share
// a "nothing yet" value. Calls with a missing or null argument return and write one line to the
// log, which each case compares as its last string.
TEST(ASBroadcaster, KeyObject) {
    E key = var("Key");
    // In the last case isDown is called on o without a key code and still logs nothing. The check
    // that the method runs on the Key object therefore has to come before the check of the
    // arguments.
    runCases({
        {"the constants, and the state of no key ever pressed",
         script({trace(get(key, "LEFT")), trace(get(key, "PGDN")), trace(get(key, "PGUP")), trace(get(key, "DELETEKEY")),
                 trace(get(key, "BACKSPACE")), trace(get(key, "UP")), trace(call(key, "isDown", {get(key, "LEFT")})),
                 trace(call(key, "getCode")), trace(call(key, "getAscii")),
                 trace(call(key, "isToggled", {get(key, "CAPSLOCK")})), trace(call(key, "isDown", {num(0)}))}),
         "37\n33\n34\n46\n8\n38\nfalse\n0\nundefined\nfalse\nfalse\n", ""},
        {"codes outside 0 to 222 are up", script({trace(call(key, "isDown", {num(300)})), trace(call(key, "isDown", {num(-1)}))}),
         "false\nfalse\n", ""},
        {"isDown without a code", trace(call(key, "isDown")), "undefined\n", "key_is_down needs one argument (the key code)\n"},
        {"addListener of null", discard(call(key, "addListener", {nullValue()})), "",
         "key_add_listener passed a NULL object; ignored\n"},
        {"addListener without a listener", discard(call(key, "addListener")), "",
         "key_add_listener needs one argument (the listener object)\n"},
        {"removeListener without a listener", discard(call(key, "removeListener")), "",
         "key_remove_listener needs one argument (the listener object)\n"},
        {"the methods on another object do nothing, not even log",
         script({setVar("o", emptyObject()), setMember(var("o"), str("isDown"), get(key, "isDown")),
                 setMember(var("o"), str("getCode"), get(key, "getCode")), trace(call(var("o"), "isDown")),
                 trace(call(var("o"), "getCode"))}),
         "undefined\nundefined\n", ""},
    });
}

// Nothing reaches the Key object for a whole run: a check every frame sees the same state.
TEST(ASBroadcaster, KeyStaysUpForTheWholeRun) {
    E key = var("Key");
    // The first plus joins a boolean to a string, so everything after it is text too and the three
    // answers end up in one line, "false 0 undefined".
    const std::string body = trace(plus(plus(plus(plus(call(key, "isDown", {get(key, "LEFT")}), str(" ")), call(key, "getCode")),
                                           str(" ")),
                                       call(key, "getAscii")));
    // The movie has one frame and runs at 30 frames a second; the header keeps the rate as 8.8
    // fixed point, hence the shift by 8. This matches the 1/30 second of each step below. The
    // interval of 0 is meant to run the function once in each step.
    Played p(doAction(script({setVar("listener", emptyObject()), discard(call(key, "addListener", {var("listener")})),
                              discard(callFunction("setInterval", {function({}, body), num(0)}))})) +
                 ", " + kShow,
             1, 30 << 8);
    // The first step plays the frame that sets the check up.
    for (int i = 0; i <= 90; ++i) p.root->advance(1.0f / 30, false);
    // 91 steps less the one that sets the interval up leave 90 lines. More would mean that an
    // interval of 0 fires several times in a step, or that the single frame ran its actions again
    // and set up a second interval. The count has to hold first, since the loop below would pass
    // on an empty list.
    ASSERT_EQ(p.traces().size(), 90u);
    for (const std::string& line : p.traces()) EXPECT_EQ(line, "false 0 undefined");
    EXPECT_EQ(p.log(), "");
}

} // namespace
