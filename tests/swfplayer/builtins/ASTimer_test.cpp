// Interval timers in movies at 30 frames per second, advanced by their root movie a frame's time
// at a time, driven by byte code that tools/movie_file.py writes; the calls traced.
#include "ActionTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace swfplayer;
using namespace actiontest;

namespace {

// Frame rates in a movie header are 8.8 fixed point, so 30 frames per second is 30 * 256 = 7680.
constexpr int kRate = 30 << 8;
constexpr float kStep = 1.0f / 30;

E setInterval(const Args& args) { return callFunction("setInterval", args); }
std::string clearInterval(const Args& args) { return discard(callFunction("clearInterval", args)); }
std::string tracer(const std::string& name, const std::string& text) {
    return setVar(name, function({}, trace(str(text))));
}

// The traced lines, each after the number of the step that gave it. Step 0 plays the first frame,
// whose script sets the timers up.
struct TimedRun : Played {
    // The constructor body already runs step 0, and a 0 ms timer set there gives its first call in
    // step 1. The members below are initialised before the body runs, so take() can use them here.
    explicit TimedRun(const std::string& actions) : Played(doAction(actions) + ", " + kShow, 1, kRate) {
        root->advance(kStep, false);
        take(0);
    }
    void steps(int count) {
        for (int i = 0; i < count; ++i) {
            root->advance(kStep, false);
            take(++step);
        }
    }
    // The whole list of traces comes back each time, and seen marks how much of it has been
    // written. With one line taken in step 1 and two in the list after step 2, only the second is
    // added, as "2:f".
    void take(int at) {
        std::vector<std::string> all = traces();
        for (; seen < all.size(); ++seen) out += std::to_string(at) + ":" + all[seen] + "\n";
    }
    std::string out;
    size_t seen = 0;
    int step = 0;
};

struct IntervalCase {
    const char* what;
    std::string actions;
    int steps;
    const char* traced;
};

// At 33.3 ms a step, 40 ms are passed in step 2, at 66.7 ms. The 26.7 ms left over are dropped; if
// they were kept, the next call would come in step 3 instead of step 4.
TEST(ASTimer, Intervals) {
    // In the method form the member is looked up while setInterval runs: replacing obj.tick
    // afterwards does not change what the timer calls, so the trace is "obj", not "new". In the
    // clearing case f still runs in step 3, ahead of the stop that clears its timer.
    const std::vector<IntervalCase> cases = {
        {"1000 ms: the first call on the step that reaches a second, then from 0 again",
         script({tracer("f", "f"), discard(setInterval({var("f"), num(1000)}))}), 61, "30:f\n60:f\n"},
        {"40 ms in steps of 33: what passes the interval is dropped, so every second step",
         script({tracer("f", "f"), discard(setInterval({var("f"), num(40)}))}), 6, "2:f\n4:f\n6:f\n"},
        {"0 ms: every step", script({tracer("f", "f"), discard(setInterval({var("f"), num(0)}))}), 3, "1:f\n2:f\n3:f\n"},
        {"the extra arguments reach the function last first",
         script({setVar("g", function({"a", "b"}, trace(plus(plus(var("a"), str(",")), var("b"))))),
                 setVar("h", function({"a"}, trace(var("a")))),
                 discard(setInterval({var("g"), num(100), num(1), num(2)})),
                 discard(setInterval({var("h"), num(100), str("one")}))}),
         6, "3:2,1\n3:one\n6:2,1\n6:one\n"},
        {"the method form calls the member found at the call, with the object as this",
         script({setVar("obj", emptyObject()), setMember(var("obj"), str("n"), str("obj")),
                 setMember(var("obj"), str("tick"), function({}, trace(get(var("this"), "n")))),
                 discard(setInterval({var("obj"), str("tick"), num(100)})),
                 setMember(var("obj"), str("tick"), function({}, trace(str("new"))))}),
         3, "3:obj\n"},
        {"null without a function or an interval; a NaN interval makes a timer that never calls",
         script({tracer("f", "f"), setVar("obj", emptyObject()), setMember(var("obj"), str("tick"), var("f")),
                 trace(setInterval({var("f")})), trace(setInterval({num(5), num(100)})), trace(setInterval({})),
                 trace(setInterval({var("obj"), str("missing"), num(100)})), trace(setInterval({var("obj"), str("tick")})),
                 trace(setInterval({nullValue(), num(100)})), trace(typeOf(setInterval({var("f"), str("soon")})))}),
         3, "0:null\n0:null\n0:null\n0:null\n0:null\n0:null\n0:object\n"},
        {"clearInterval of anything but one timer does nothing; of the timer it stops the calls",
         script({tracer("f", "f"), setVar("id", setInterval({var("f"), num(0)})), clearInterval({num(5)}),
                 clearInterval({}), clearInterval({var("id"), num(1)}),
                 setVar("stop", function({}, script({trace(str("stop")), clearInterval({var("id")})}))),
                 discard(setInterval({var("stop"), num(100)}))}),
         6, "1:f\n2:f\n3:f\n3:stop\n6:stop\n"},
        {"a function that clears its own timer is not called again",
         script({setVar("once", function({}, script({trace(str("once")), clearInterval({var("id")})}))),
                 setVar("id", setInterval({var("once"), num(0)}))}),
         3, "1:once\n"},
    };
    for (const IntervalCase& c : cases) {
        SCOPED_TRACE(c.what);
        TimedRun run(c.actions);
        run.steps(c.steps);
        EXPECT_EQ(run.out, c.traced);
        // Refused calls answer null without logging, so the log stays empty in every case.
        EXPECT_EQ(run.log(), "");
    }
}

// Accepts a null object and answers null for it, so lookups can be nested without a check between
// them.
ASObject* member(ASObject* object, const char* name) {
    ASValue value;
    return object && object->getMember(SwfString(name), &value) ? value.getObject() : nullptr;
}

// A cleared timer that no script reaches goes with the next collection, together with its
// receiver and function, although the three refer to each other. A running timer keeps what it
// calls alive: its receiver and arguments, reachable through it alone, survive collections.
TEST(ASTimer, CollectedOnceClearedAndUnreferenced) {
    // After this script only the running timer leads to the first object and to the argument,
    // since both variables are set to undefined. The second object holds its timer in id, and the
    // timer holds the object and its tick, a cycle that reference counts alone cannot free.
    TimedRun run(script({setVar("o", emptyObject()), setMember(var("o"), str("inner"), emptyObject()),
                    setMember(get(var("o"), "inner"), str("v"), str("kept")),
                    setMember(var("o"), str("tick"),
                              function({"x"}, trace(plus(plus(get(get(var("this"), "inner"), "v"), str(" ")),
                                                         get(var("x"), "v"))))),
                    setVar("arg", emptyObject()), setMember(var("arg"), str("v"), str("arg")),
                    discard(setInterval({var("o"), str("tick"), num(0), var("arg")})), setVar("o", undef()),
                    setVar("arg", undef()),
                    setVar("c", emptyObject()), setMember(var("c"), str("tick"), function({}, trace(str("c")))),
                    setMember(var("c"), str("id"), setInterval({var("c"), str("tick"), num(0)})),
                    clearInterval({get(var("c"), "id")})}));
    ASObject* c = member(run.top.get(), "c");
    ASSERT_NE(c, nullptr);
    // Weak pointers watch the three objects without keeping them alive; a strong one held here
    // would stop the collection that the test waits for.
    SwfWeakPtr<ASObject> receiver(c);
    SwfWeakPtr<ASObject> timer(member(c, "id"));
    SwfWeakPtr<ASObject> function(member(c, "tick"));
    // Without these checks a pointer that was null from the start would pass the tests for
    // collection below.
    ASSERT_TRUE(timer.get() && timer->isA(CLASS_TIMER));
    ASSERT_TRUE(function.get());
    // Drops the last way to reach the cycle from a script; the plain pointer c is not used past
    // this line.
    run.top->setMember(SwfString("c"), ASValue());

    // More than the root movie's two seconds between markings.
    run.steps(70);
    EXPECT_EQ(timer.get(), nullptr);
    EXPECT_EQ(function.get(), nullptr);
    EXPECT_EQ(receiver.get(), nullptr);
    std::string expected;
    // One line for each of the 70 steps shows that the running timer missed no call over the
    // collections, and the absence of a line "c" shows that the cleared one made none.
    for (int i = 1; i <= 70; ++i) expected += std::to_string(i) + ":kept arg\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.log(), "");
}

} // namespace
