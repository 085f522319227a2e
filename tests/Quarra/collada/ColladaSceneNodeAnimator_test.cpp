// The scene file animator base: event spans of the time advance, attaching and detaching with
// the cookie, the events callback and its dispatcher, the release order and the profiler event
// of animateNode; and the events dispatcher over an events table.
#include "quarra/collada/CClipTimelineController.h"
#include "quarra/collada/IColladaSceneNodeAnimator.h"

#include "../scene/SceneTestKit.h"
#include "SceneFileTestKit.h"
#include "RecordingLogger.h"

#include "kzf/debugger/Profiler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace quarra;
using scenetest::Trace;

namespace {

// "%g" keeps six significant digits and drops trailing zeros, so 350.0f becomes "350" and traces
// can be compared as text. A rounding error further down, as in 49.9999999, does not show.
std::string num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

// The evaluation slots write what reaches them into the trace.
class TestAnimator : public IColladaSceneNodeAnimator {
public:
    // The trace is held by plain pointer and written to even from the destructor, so it has to
    // outlive the animator. The tests declare it first for that reason: locals are destroyed in
    // reverse order.
    explicit TestAnimator(Trace* trace) : trace_(trace) {}
    // A derived destructor body runs before the members of the base class are released, so this
    // entry comes ahead of those of the dispatcher and the controller.
    ~TestAnimator() override { trace_->push_back("~animator"); }

    const RefPtr<CAnimationSet>& getAnimationSet() const override { return set_; }
    void bind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie) override {
        // "own" means that the cookie was made for the node being bound, which tells it from one
        // kept from an earlier node.
        trace_->push_back("bind " + scenetest::nameOf(node) + (cookie && cookie->getRootNode() == node ? " own" : " other"));
    }
    void unbind(ISceneNode* node, const RefPtr<CColladaAnimationTreeCookie>& cookie) override {
        trace_->push_back("unbind " + scenetest::nameOf(node) + (cookie == getCookie() ? " held" : " other"));
    }
    void apply(float timeStep, const RefPtr<CColladaAnimationTreeCookie>& cookie) override {
        // The comparison is by pointer, so an animator that was never attached also reports
        // "held": the cookie passed and the one it has are both null.
        trace_->push_back("apply " + num(timeStep) + (cookie == getCookie() ? " held" : " other"));
    }
    // Stubs with neutral answers: no test here reads blend slots or tracks.
    void computeIntoBlendSlot(float, const RefPtr<CColladaAnimationTreeCookie>&, uint8_t*, int32_t, int32_t) override {}
    void computeAndApply(float, const RefPtr<CColladaAnimationTreeCookie>&) override {}
    int32_t getTrackCount() const override { return 0; }
    const char* getTrackTargetName(int32_t) const override { return ""; }
    int32_t getTrackChannelType(int32_t) const override { return 0; }
    void getTrackValue(int32_t, float, void*) override {}

    // What a derived animator does when it selects an animation.
    void selectEvents(const SColladaEvents* events) { makeEventsDispatcher(events); }
    // Puts a dispatcher in place directly, without an events table. The animator's reference is
    // the one that keeps it alive, so passing null destroys it.
    void useDispatcher(CAnimationEventsDispatcher* dispatcher) { EventsDispatcher = dispatcher; }
    void setDuration(float d) { Duration = d; }

private:
    Trace* trace_;
    RefPtr<CAnimationSet> set_;
};

// Every span handed to it, as "from to start end".
class RecordingDispatcher : public CAnimationEventsDispatcher {
public:
    // The base class gets no table and no callback, which is enough because fireEvents is replaced
    // below. With a cookie given, the destructor also reports the cookie's reference count at that
    // moment.
    RecordingDispatcher(Trace* trace, const CColladaAnimationTreeCookie* cookie = nullptr)
        : CAnimationEventsDispatcher(nullptr, nullptr, nullptr), trace_(trace), cookie_(cookie) {}
    ~RecordingDispatcher() override {
        trace_->push_back("~dispatcher" + (cookie_ ? " cookie refs " + std::to_string(cookie_->getReferenceCount()) : ""));
    }
    void fireEvents(float from, float to, float rangeStart, float rangeEnd) override {
        trace_->push_back(num(from) + " " + num(to) + " " + num(rangeStart) + " " + num(rangeEnd));
    }

private:
    Trace* trace_;
    // A plain pointer, so that watching the cookie does not change the count being reported. The
    // test must hold a reference of its own until the dispatcher is gone.
    const CColladaAnimationTreeCookie* cookie_;
};

// The controller's counterpart of RecordingDispatcher: it reports the cookie's count when it is
// destroyed, which places the release of the cookie before or after its own.
class TracedController : public CClipTimelineController {
public:
    TracedController(Trace* trace, const CColladaAnimationTreeCookie* cookie) : trace_(trace), cookie_(cookie) {}
    ~TracedController() override {
        trace_->push_back("~controller cookie refs " + std::to_string(cookie_->getReferenceCount()));
    }

private:
    Trace* trace_;
    const CColladaAnimationTreeCookie* cookie_;
};

// The loop flag is not set here. Tests that wrap without calling setLoop rely on the controller
// looping by default; the table of spans sets the flag itself for every row.
RefPtr<CClipTimelineController> loopingController(float start, float end, float time, float speed) {
    RefPtr<CClipTimelineController> c(new CClipTimelineController);
    c->setRange(start, end, false);
    c->setTime(time);
    c->setSpeed(speed);
    return c;
}

class RecordingProfiler : public kzf::Profiler {
public:
    explicit RecordingProfiler(Trace* trace) : trace_(trace) {}
    void Begin(const kzf::ProfilerScopeRecord& scope) override { trace_->push_back(std::string("begin ") + scope.name); }
    void End() override { trace_->push_back("end"); }

private:
    Trace* trace_;
};

} // namespace

TEST(ColladaSceneNodeAnimator, StartsWithoutCookieControllerOrEvents) {
    Trace trace;
    RefPtr<TestAnimator> a(new TestAnimator(&trace));
    EXPECT_EQ(a->getCookie(), nullptr);
    EXPECT_EQ(a->getController(), nullptr);
    EXPECT_EQ(a->getEventsDispatcher(), nullptr);
    // Until a callback is set, events go to a function that logs them, so an event nobody handles
    // leaves a trace in the log.
    EXPECT_EQ(a->getEventsCallback(), &IColladaSceneNodeAnimator::printUnhandledAnimationEvent);
    EXPECT_EQ(a->getEventsCallbackUserData(), nullptr);
    EXPECT_EQ(a->getKeyInterpolationMode(), 0);
    EXPECT_EQ(a->getDuration(), 0.0f);
    EXPECT_EQ(a->getBlendDepth(), 0);
    // A null clone is how the animator stays out of node copies; the copying test below depends on
    // it.
    EXPECT_EQ(a->createClone(), nullptr);
    a->setDuration(1250.5f);
    EXPECT_EQ(a->getDuration(), 1250.5f);
    // Through the scene graph's interface too.
    EXPECT_EQ(static_cast<ISceneNodeAnimator*>(a.get())->getDuration(), 1250.5f);
}

TEST(ColladaSceneNodeAnimator, TimeAdvanceWithoutDispatcherOrController) {
    Trace trace;
    RefPtr<TestAnimator> a(new TestAnimator(&trace));
    a->onPostAnimate(100); // no controller: nothing
    RefPtr<CClipTimelineController> c = loopingController(0, 1000, 900, 1);
    a->setController(c.get());
    // 900 + 250 = 1150 passes the end at 1000 and wraps to 150. The controller advances even
    // though there is no dispatcher to tell.
    a->onPostAnimate(250);
    EXPECT_FLOAT_EQ(c->Time, 150);
    EXPECT_TRUE(trace.empty());
}

// Each case: range, time, speed and step, then the spans reported in order.
TEST(ColladaSceneNodeAnimator, TimeAdvanceReportsTheSpansItCrossed) {
    // A step that stays within the range gives one span. One that wraps gives two, up to the end
    // and then from the start: 900 + 250 gives 900 to 1000 and 0 to 150. Landing exactly on the
    // end does not wrap, so 900 + 100 stays at 1000. Backwards, 100 - 250 = -150 wraps to 850.
    struct Case {
        const char* what;
        float start, end, time, speed, step;
        bool loop;
        Trace spans;
        float after;
    };
    const Case cases[] = {
        {"inside the range", 0, 1000, 100, 1, 250, true, {"100 350 0 1000"}, 350},
        {"onto the end", 0, 1000, 900, 1, 100, true, {"900 1000 0 1000"}, 1000},
        {"wrapping forwards", 0, 1000, 900, 1, 250, true, {"900 1000 0 1000", "0 150 0 1000"}, 150},
        {"wrapping backwards: still to the end, then from the start", 0, 1000, 100, -1, 250, true,
         {"100 1000 0 1000", "0 850 0 1000"}, 850},
        {"backwards inside the range", 0, 1000, 500, -1, 250, true, {"500 250 0 1000"}, 250},
        {"clamped at the end", 200, 1200, 1100, 1, 250, false, {"1100 1200 200 1200", "200 1200 200 1200"}, 1200},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Trace trace;
        RefPtr<TestAnimator> a(new TestAnimator(&trace));
        RefPtr<CClipTimelineController> c = loopingController(k.start, k.end, k.time, k.speed);
        c->setLoop(k.loop);
        a->setController(c.get());
        a->useDispatcher(new RecordingDispatcher(&trace));
        a->onPostAnimate(k.step);
        EXPECT_EQ(trace, k.spans);
        EXPECT_FLOAT_EQ(c->Time, k.after);
        // Dropped after the comparison, because the dispatcher's destructor writes one more entry
        // into the trace.
        a->useDispatcher(nullptr);
    }
}

TEST(ColladaSceneNodeAnimator, AttachMakesACookieDetachUnbindsAndKeepsIt) {
    Trace trace;
    RefPtr<scenetest::TestNode> first(new scenetest::TestNode("first"));
    RefPtr<scenetest::TestNode> second(new scenetest::TestNode("second"));
    RefPtr<TestAnimator> a(new TestAnimator(&trace));

    first->addAnimator(a.get());
    RefPtr<CColladaAnimationTreeCookie> cookie = a->getCookie();
    ASSERT_NE(cookie, nullptr);
    EXPECT_EQ(cookie->getRootNode(), first.get());
    EXPECT_EQ(cookie->getAnimator(), a.get());
    // The two references are the animator's and the test's own.
    EXPECT_EQ(cookie->getReferenceCount(), 2);

    first->removeAnimator(a.get());
    // Detaching unbinds but does not clear the cookie, so a detached animator still names the node
    // it was last on.
    EXPECT_EQ(a->getCookie(), cookie);

    // Attaching again (here to another node) replaces the cookie and lets the old one go.
    second->addAnimator(a.get());
    EXPECT_NE(a->getCookie(), cookie);
    EXPECT_EQ(a->getCookie()->getRootNode(), second.get());
    // The test's reference is the last one left. The trace below also shows that the second attach
    // did not unbind the old node again.
    EXPECT_EQ(cookie->getReferenceCount(), 1);
    EXPECT_EQ(trace, (Trace{"bind first own", "unbind first held", "bind second own"}));

    // The node's animation step reaches apply with the held cookie.
    trace.clear();
    second->onAnimate(16);
    EXPECT_EQ(trace, (Trace{"apply 16 held"}));
}

TEST(ColladaSceneNodeAnimator, CopyingANodeCopiesNoSceneFileAnimator) {
    Trace trace;
    RefPtr<scenetest::TestNode> node(new scenetest::TestNode("n"));
    RefPtr<TestAnimator> a(new TestAnimator(&trace));
    RefPtr<scenetest::RecordingAnimator> other(new scenetest::RecordingAnimator("r", &trace));
    node->addAnimator(a.get());
    node->addAnimator(other.get());
    RefPtr<ISceneNode> copy = node->clone();
    // The one animator in the copy comes from RecordingAnimator. The scene file animator gives no
    // clone and is skipped, while the original node keeps both.
    ASSERT_EQ(copy->getAnimators().size(), 1u);
    EXPECT_EQ(node->getAnimators().size(), 2u);
}

TEST(ColladaSceneNodeAnimator, ReleasesDispatcherThenCookieThenController) {
    Trace trace;
    RefPtr<scenetest::TestNode> node(new scenetest::TestNode("n"));
    RefPtr<TestAnimator> a(new TestAnimator(&trace));
    node->addAnimator(a.get());
    // Attaching made the cookie; detaching makes the node let go of the animator. Without it,
    // clearing the pointer below would not destroy the animator and the trace would stay empty.
    node->removeAnimator(a.get());
    // A reference of the test's own shows when the animator lets go of the cookie.
    RefPtr<CColladaAnimationTreeCookie> cookie = a->getCookie();
    a->setController(new TracedController(&trace, cookie.get()));
    a->useDispatcher(new RecordingDispatcher(&trace, cookie.get()));
    // Drops the bind and unbind entries, leaving the destruction alone in the trace.
    trace.clear();
    a = nullptr;
    // The count falls from 2 to 1 between the two last entries, so the animator released its
    // cookie after the dispatcher and before the controller.
    EXPECT_EQ(trace, (Trace{"~animator", "~dispatcher cookie refs 2", "~controller cookie refs 1"}));
}

TEST(ColladaSceneNodeAnimator, AnimateNodeOpensItsProfilerEventOnlyWhileAProfilerIsInstalled) {
    Trace trace;
    RefPtr<TestAnimator> a(new TestAnimator(&trace));
    a->animateNode(nullptr, 33);
    EXPECT_EQ(trace, (Trace{"apply 33 held"}));

    trace.clear();
    RecordingProfiler profiler(&trace);
    kzf::setProfiler(&profiler);
    a->animateNode(nullptr, 16);
    // A profiler that is installed but disabled gets neither begin nor end, while the animator is
    // still applied.
    profiler.disabled = 1;
    a->animateNode(nullptr, 8);
    // The profiler lives on the stack and is installed globally, so it has to be taken out before
    // the test returns.
    kzf::setProfiler(nullptr);
    EXPECT_EQ(trace, (Trace{"begin [Quarra] IColladaSceneNodeAnimator : animateNode", "apply 16 held", "end",
                            "apply 8 held"}));
}

namespace {

// An events table in native form: key times in one of the stored formats and one list of
// event names per key.
struct EventsTable {
    // The count is given apart from the bytes, so a test can claim more keys than there are times
    // stored. The events structure points into the vectors below, so the table must outlive its
    // dispatchers, and a copy would still point into the original.
    EventsTable(int32_t format, std::vector<uint8_t> times, uint32_t count, std::vector<std::vector<const char*>> names)
        : timeBytes(std::move(times)), nameLists(std::move(names)) {
        events.KeyTimeFormat = format;
        events.KeyTimeCount = count;
        events.KeyTimes = SResView{timeBytes.data(), uint32_t(timeBytes.size())};
        // Sized once before the loop and not grown afterwards, so the address handed to
        // events.Keys stays valid.
        keys.resize(nameLists.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            keys[i].Names.Items = nameLists[i].data();
            keys[i].Names.Count = uint32_t(nameLists[i].size());
        }
        events.Keys.Items = keys.data();
        events.Keys.Count = uint32_t(keys.size());
    }
    // Four bytes for each time, lowest byte first: 960 is 0x3C0 and is stored as C0 03 00 00.
    static std::vector<uint8_t> millis(std::initializer_list<int32_t> ms) {
        std::vector<uint8_t> out;
        for (int32_t v : ms)
            for (int b = 0; b < 4; ++b) out.push_back(uint8_t(uint32_t(v) >> (8 * b)));
        return out;
    }

    std::vector<uint8_t> timeBytes;
    std::vector<std::vector<const char*>> nameLists;
    std::vector<SColladaEventKey> keys;
    SColladaEvents events;
};

void recordEvent(const SAnimationEvent* event, void* userData) {
    // userData must be the Trace given along with the callback. TimeSinceEvent is the end of the
    // span less the key's time: a key at 100 in a span ending at 150 gives 50.
    static_cast<Trace*>(userData)->push_back(std::string(event->Name) + " " + num(event->TimeSinceEvent));
}

// The prefix shows which of the two callbacks an event reached after the callback was exchanged.
void otherRecorder(const SAnimationEvent* event, void* userData) {
    static_cast<Trace*>(userData)->push_back(std::string("other ") + event->Name);
}

} // namespace

TEST(AnimationEventsDispatcher, FiresTheKeysOfEachSpanOnce) {
    EventsTable table(4, EventsTable::millis({0, 100, 200, 960}), 4, {{"start"}, {"step", "sound"}, {"land"}, {"late"}});
    Trace trace;
    RefPtr<CAnimationEventsDispatcher> d(new CAnimationEventsDispatcher(&table.events, &recordEvent, &trace));
    d->fireEvents(50, 150, 0, 1000);
    EXPECT_EQ(trace, (Trace{"step 50", "sound 50"}));
    // The last fired key is an index into the table and not a time. Both names of key 1 fired, in
    // the order they are stored.
    EXPECT_EQ(d->getLastFiredKey(), 1);
    trace.clear();
    d->fireEvents(150, 250, 0, 1000);
    EXPECT_EQ(trace, (Trace{"land 50"}));
    trace.clear();
    d->fireEvents(250, 250, 0, 1000); // an empty span
    EXPECT_TRUE(trace.empty());

    // A wrap from 950 to 30: the keys after 949 up to the end at the unwrapped 1030, then those
    // from the start up to 30.
    d->fireEvents(950, 30, 0, 1000);
    // 1030 - 960 = 70 for the key before the wrap and 30 - 0 = 30 for the one after it.
    EXPECT_EQ(trace, (Trace{"late 70", "start 30"}));
    trace.clear();

    // fireKeysBetween leaves the last fired key alone.
    d->fireKeysBetween(50, 200);
    EXPECT_EQ(trace, (Trace{"step 100", "sound 100", "land 0"}));
    // Still 0, the "start" key fired by the wrap above, although fireKeysBetween has since fired
    // keys 1 and 2.
    EXPECT_EQ(d->getLastFiredKey(), 0);

    EXPECT_EQ(d->getEventTime("land"), 200);
    // Any name of a key finds its time, not just the first. The search minds upper and lower case,
    // and -1 means that no key has the name.
    EXPECT_EQ(d->getEventTime("sound"), 100);
    EXPECT_EQ(d->getEventTime("Sound"), -1);
    EXPECT_EQ(d->getEventTime("none"), -1);

    // Without a callback nothing fires.
    trace.clear();
    d->setCallback(nullptr, nullptr);
    d->fireEvents(0, 999, 0, 1000);
    EXPECT_TRUE(trace.empty());
}

TEST(AnimationEventsDispatcher, AKeyAtTheSpanStartFiresUnlessItFiredLast) {
    EventsTable table(4, EventsTable::millis({0, 100, 200}), 3, {{"a"}, {"b"}, {"c"}});
    // Spans of successive steps share an edge: with 50 to 100 and then 100 to 150, a key at 100
    // lies in both. Remembering the last fired key stops the second firing. Just one key is
    // remembered, so once "c" has fired, a span from 0 to 150 fires "a" at its start and "b"
    // again.
    struct Case {
        const char* what;
        std::vector<std::pair<float, float>> before; // spans fired first
        float from, to;
        Trace expected;
    };
    const Case cases[] = {
        {"fresh dispatcher, key at from", {}, 100, 150, {"b 50"}},
        {"key at from fired by the previous span", {{50, 100}}, 100, 150, {}},
        {"key at from fired earlier, not last", {{50, 100}, {100, 200}}, 0, 150, {"a 150", "b 50"}},
        {"span ending on a key", {}, 150, 200, {"c 0"}},
        {"span ending on the key it starts on", {{50, 100}}, 100, 200, {"c 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Trace trace;
        RefPtr<CAnimationEventsDispatcher> d(new CAnimationEventsDispatcher(&table.events, &recordEvent, &trace));
        for (const auto& [f, t] : c.before) d->fireEvents(f, t, 0, 1000);
        // Leaves the events of the preparing spans out of the comparison; the dispatcher keeps its
        // last fired key.
        trace.clear();
        d->fireEvents(c.from, c.to, 0, 1000);
        EXPECT_EQ(trace, c.expected);
    }
}

TEST(AnimationEventsDispatcher, FrameKeysCountThirtyFramesASecond) {
    // 8-bit frames 0, 3 and 6 (0, 100 and 200 ms); 16-bit frames 30 and 300 (1 s and 10 s).
    EventsTable bytes(1, {0, 3, 6}, 3, {{"a"}, {"b"}, {"c"}});
    // 16-bit frames are stored lowest byte first: 0x2c, 0x01 is 0x012C = 300.
    EventsTable words(3, {30, 0, 0x2c, 0x01}, 2, {{"d"}, {"e"}});
    Trace trace;
    RefPtr<CAnimationEventsDispatcher> d(new CAnimationEventsDispatcher(&bytes.events, &recordEvent, &trace));
    d->fireEvents(50, 150, 0, 1000);
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].substr(0, 2), "b ");
    // Frame times come from a float multiplication by about 33.333332, so name and time are taken
    // apart and the time is compared with a tolerance.
    EXPECT_NEAR(std::stof(trace[0].substr(2)), 50.0f, 1e-3f);
    EXPECT_EQ(d->getEventTime("c"), 200); // 6 x 33.333332 in float, whole milliseconds

    trace.clear();
    RefPtr<CAnimationEventsDispatcher> w(new CAnimationEventsDispatcher(&words.events, &recordEvent, &trace));
    // The span ends where frame 300 lies, at 10 s, so "e" fires with a time close to 0. "d", at 1
    // s, comes before it in the trace.
    w->fireEvents(0, 10000, 0, 20000);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[1].substr(0, 2), "e ");
    EXPECT_NEAR(std::stof(trace[1].substr(2)), 0.0f, 1e-2f);
}

TEST(AnimationEventsDispatcher, KeysBeyondTheStoredTimesOrOfAnUnknownFormatNeverFire) {
    // Three key entries, but the times of two only; and a table of an unknown time format.
    EventsTable shortTimes(4, EventsTable::millis({10, 20}), 3, {{"a"}, {"b"}, {"c"}});
    EventsTable unknown(2, {}, 2, {{"x"}, {"y"}});
    Trace trace;
    RefPtr<CAnimationEventsDispatcher> d(new CAnimationEventsDispatcher(&shortTimes.events, &recordEvent, &trace));
    d->fireEvents(0, 1000, 0, 1000);
    // The span ends at 1000, so the keys at 10 and 20 are 990 and 980 old. The third key has no
    // stored time: it is skipped, and asking for it gives -1.
    EXPECT_EQ(trace, (Trace{"a 990", "b 980"}));
    EXPECT_EQ(d->getEventTime("c"), -1);
    trace.clear();
    RefPtr<CAnimationEventsDispatcher> u(new CAnimationEventsDispatcher(&unknown.events, &recordEvent, &trace));
    // Starting at -5 puts both 0 and -1 inside the span. A key of the unknown format would fire
    // here if it were given either of these as its time.
    u->fireEvents(-5, 1000, 0, 1000);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(u->getEventTime("x"), -1);
}

TEST(ColladaSceneNodeAnimator, EventsReachTheCallbackThroughTheDispatcher) {
    EventsTable table(4, EventsTable::millis({100, 960}), 2, {{"footstep"}, {"turn"}});
    Trace trace;
    RefPtr<TestAnimator> a(new TestAnimator(&trace));
    RefPtr<CClipTimelineController> c = loopingController(0, 1000, 50, 1);
    a->setController(c.get());

    // The dispatcher takes the callback the animator has when it is made.
    a->setEventsCallback(&recordEvent, &trace);
    a->selectEvents(&table.events);
    ASSERT_NE(a->getEventsDispatcher(), nullptr);
    EXPECT_EQ(a->getEventsDispatcher()->getCallback(), &recordEvent);
    EXPECT_EQ(a->getEventsDispatcher()->getUserData(), &trace);

    a->onPostAnimate(100);  // 50 -> 150
    a->onPostAnimate(850);  // 150 -> 1000
    a->onPostAnimate(200);  // wraps: 1000 -> end, start -> 200
    // The steps end at 150, 1000 and 200, which gives 150 - 100 = 50, 1000 - 960 = 40 and 200 -
    // 100 = 100. The last step's first span, from 1000 to the end at 1000, is empty, so "turn"
    // does not fire twice.
    EXPECT_EQ(trace, (Trace{"footstep 50", "turn 40", "footstep 100"}));

    // A callback set later reaches the existing dispatcher too.
    trace.clear();
    a->setEventsCallback(&otherRecorder, &trace);
    // 200 to 1000 passes the key at 960 but not the one at 100, so a single event reaches the new
    // callback.
    a->onPostAnimate(800);
    EXPECT_EQ(trace, (Trace{"other turn"}));

    // A table of none drops the dispatcher: the controller alone advances.
    a->selectEvents(nullptr);
    EXPECT_EQ(a->getEventsDispatcher(), nullptr);
}

TEST(ColladaSceneNodeAnimator, DefaultCallbackLogsTheWarningThenTheName) {
    kztest::ScopedLogger log;
    EventsTable table(4, EventsTable::millis({100}), 1, {{"door_open"}});
    Trace trace;
    RefPtr<TestAnimator> a(new TestAnimator(&trace));
    // The RefPtr returned by the helper dies at the end of this statement, so the controller lives
    // on through the animator's reference.
    a->setController(loopingController(0, 1000, 0, 1).get());
    a->selectEvents(&table.events);
    a->onPostAnimate(200);
    const auto lines = log->lines();
    // The warning and the event's name are two separate log lines. The count is an ASSERT because
    // both are indexed below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Warning - Event not handled : See collada::CSceneNodeAnimator::setEventsCallback");
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_EQ(lines[1].text, "door_open");
    EXPECT_EQ(lines[1].level, 1);
}

// The clip table and the events table of a scene file written by the writer, as loaded.
TEST(ColladaSceneNodeAnimator, ClipsAndEventsOfAWrittenSceneFile) {
    scenefile::CSceneFileWriter w;
    scenefile::CColladaFileBuilder b(w);
    b.addClip({"Walk", 0, 1000});
    b.addClip({"RUN", 1000, 2000});
    scenefile::SEventsDesc ev;
    ev.KeyTimeFormat = 4;
    ev.KeyTimeCount = 2;
    ev.KeyTimes = EventsTable::millis({100, 1500});
    ev.Keys = {{"step"}, {"leap"}};
    b.setEvents(ev);
    b.finish();
    const scenefile::SSceneFile file = sftest::build(w);
    SResFile f;
    ASSERT_EQ(sftest::load(f, file.Bytes), 0);
    const SColladaRoot* root = f.getRoot();
    ASSERT_NE(root, nullptr);

    Trace trace;
    // The animator and the controller are given pointers into the loaded file. They are declared
    // after it, so they are destroyed first.
    RefPtr<TestAnimator> a(new TestAnimator(&trace));
    RefPtr<CClipTimelineController> c(new CClipTimelineController);
    c->setClipTable(&root->Clips);
    // Setting the table is enough to take up the range of the first clip, 0 to 1000.
    EXPECT_EQ(c->End, 1000.0f);
    a->setController(c.get());
    a->setEventsCallback(&recordEvent, &trace);
    a->selectEvents(root->Events);

    // Clip names are found whatever their case, unlike event names, while getClipName gives the
    // name as stored. Choosing the clip also moves the time to its start at 1000, on which the
    // steps below depend.
    EXPECT_EQ(a->setClipByName("run"), 1);
    EXPECT_EQ(a->getClipIndex("walk"), 0);
    EXPECT_STREQ(c->getClipName(1), "RUN");
    EXPECT_EQ(c->getCurrentClipLength(), 1000.0f);
    a->onPostAnimate(600);
    // The first step went from 1000 to 1600 and passed "leap" at 1500, 100 before its end. This
    // one reaches 2200 and wraps by the clip's length of 1000, through 1600 to 2000 and 1000 to
    // 1200, where no key lies.
    a->onPostAnimate(600); // wraps back to 1200
    EXPECT_FLOAT_EQ(c->Time, 1200);
    EXPECT_EQ(trace, (Trace{"leap 100"}));
    // The lookup covers the whole events table, so it finds "step" although its time of 100 lies
    // outside the current clip and it did not fire.
    EXPECT_EQ(a->getEventsDispatcher()->getEventTime("step"), 100);
}
