// The clip and wrap timeline controllers: advancing, wrapping and clamping with the end
// callback, clip tables and ranges, and the wrap controller's absolute times.
#include "quarra/collada/CClipTimelineController.h"
#include "quarra/collada/CWrapTimelineController.h"

#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace quarra;

namespace {

// Passed as the callback's user data. The seen pointer stays null until the first call, so a case
// that expects callbacks can also check which controller was handed in.
struct CallbackCount {
    int calls = 0;
    IClipTimelineController* seen = nullptr;
};

// The cast is unchecked, so the pointer registered with setEndCallback must point to a
// CallbackCount that is still alive whenever advance runs.
void countCall(IClipTimelineController* controller, void* userData) {
    auto* count = static_cast<CallbackCount*>(userData);
    ++count->calls;
    count->seen = controller;
}

// A clip table in native form, as a loaded scene file hands it out.
struct ClipTable {
    // The table points into the storage of records, so records must be filled before the body runs
    // and must not grow afterwards. Copying a ClipTable would leave the copy's table pointing at
    // the original's records.
    explicit ClipTable(std::vector<SColladaRange> clips) : records(std::move(clips)) {
        table.Items = records.data();
        table.Count = uint32_t(records.size());
    }
    std::vector<SColladaRange> records;
    SAnimationClipTable table;
};

SColladaRange clip(const char* name, int32_t start, int32_t end) {
    SColladaRange r;
    r.Name = name;
    r.Start = start;
    r.End = end;
    return r;
}

// The controller is new and has no clip table, so setRange takes effect; with a table it would be
// ignored. Passing false leaves the time alone, and setTime then places it. No callback is
// registered here, so tests that count calls must add one before the first advance.
RefPtr<CClipTimelineController> controllerOn(float start, float end, float time, float speed, bool loop) {
    RefPtr<CClipTimelineController> c(new CClipTimelineController);
    c->setRange(start, end, false);
    c->setTime(time);
    c->setSpeed(speed);
    c->setLoop(loop);
    return c;
}

} // namespace

TEST(TimelineController, StartsLoopingOnAnEmptyRangeAtSpeedOne) {
    RefPtr<CClipTimelineController> c(new CClipTimelineController);
    EXPECT_EQ(c->Time, 0.0f);
    EXPECT_EQ(c->Start, 0.0f);
    EXPECT_EQ(c->End, 0.0f);
    EXPECT_TRUE(c->getLoop());
    EXPECT_EQ(c->getSpeed(), 1.0f);
    EXPECT_EQ(c->getClipTable(), nullptr);
    EXPECT_EQ(c->getCurrentClip(), 0);
    EXPECT_FALSE(c->isEndReached());
    EXPECT_EQ(c->EndCallback, nullptr);
}

// Each case: range, time, speed, loop, the steps taken in order, then the time after the last
// step, the callbacks over all steps and whether the end is reached.
TEST(TimelineController, AdvanceCases) {
    struct Case {
        const char* what;
        float start, end, time, speed;
        bool loop;
        // A list rather than one number, so that a case can show what carries over from one
        // advance to the next, such as the end staying reached after a clamp.
        std::vector<float> steps;
        float time_after;
        // Counted per crossing, not per range length covered.
        int callbacks;
        bool endReached;
    };
    // Forward wrap: 900 + 250 = 1150 is 150 past the end, so the time becomes start + 150, which
    // is 350 for the range 200..1200. Backward wrap: 100 - 250 = -150 gives 1000 - 150 = 850. A
    // step of 2250 reaches 3150, and the excess of 2150 folds to 150 with one callback. Landing
    // exactly on an edge is still inside the range, hence no callback there. Without looping, the
    // first crossing calls back and later ones stay silent until the end is re-armed.
    const std::vector<Case> cases = {
        {"lands exactly on the end", 0, 1000, 900, 1, true, {100}, 1000, 0, false},
        {"lands exactly on the start backwards", 0, 1000, 100, -1, true, {100}, 0, 0, false},
        {"inside the range", 0, 1000, 100, 1, true, {250}, 350, 0, false},
        {"loops past the end", 0, 1000, 900, 1, true, {250}, 150, 1, false},
        {"loops past the end of an offset range", 200, 1200, 1100, 1, true, {250}, 350, 1, false},
        {"loops past the start backwards", 0, 1000, 100, -1, true, {250}, 850, 1, false},
        {"negative step with positive speed plays backwards", 0, 1000, 100, 1, true, {-250}, 850, 1, false},
        {"a step of several lengths wraps once", 0, 1000, 900, 1, true, {2250}, 150, 1, false},
        {"every wrap calls back", 0, 1000, 900, 1, true, {250, 1000, 1000}, 150, 3, false},
        {"speed scales the step", 0, 1000, 900, 2, true, {125}, 150, 1, false},
        {"zero-length range jumps to the start", 500, 500, 500, 1, true, {10}, 500, 1, false},
        {"zero-length range backwards jumps to the end", 500, 500, 500, -1, true, {10}, 500, 1, false},
        {"loops just past the start backwards", 200, 700, 200, -1, true, {10}, 690, 1, false},
        {"not looping clamps at the end", 0, 1000, 900, 1, false, {250}, 1000, 1, true},
        {"not looping clamps at the start", 0, 1000, 100, -1, false, {250}, 0, 1, true},
        {"later crossings clamp silently", 0, 1000, 900, 1, false, {250, 250, 5000}, 1000, 1, true},
        {"after the clamp a step back moves freely", 0, 1000, 900, 1, false, {250, -300}, 700, 1, true},
        {"speed 0 pauses", 0, 1000, 900, 0, true, {250, 10000}, 900, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RefPtr<CClipTimelineController> c = controllerOn(k.start, k.end, k.time, k.speed, k.loop);
        CallbackCount count;
        // Registered before the first step, because a crossing is reported from inside advance.
        c->setEndCallback(&countCall, &count);
        for (float step : k.steps) c->advance(step);
        EXPECT_FLOAT_EQ(c->Time, k.time_after);
        EXPECT_EQ(count.calls, k.callbacks);
        // With no callback expected, seen is still null and there is no controller to compare.
        if (k.callbacks) {
            EXPECT_EQ(count.seen, c.get());
        }
        EXPECT_EQ(c->isEndReached(), k.endReached);
        // The last step is the size of the scaled step, without sign and not shortened by a clamp
        // or wrap: the steps 250, 250, 5000 report 5000, a step of -300 reports 300, and speed 0
        // reports 0.
        EXPECT_FLOAT_EQ(c->getLastStep(), std::fabs(k.steps.back() * k.speed));
    }
}

TEST(TimelineController, ZeroLengthRangeAtZeroJumpsToTheOppositeEdgeEveryTime) {
    RefPtr<CClipTimelineController> c(new CClipTimelineController);
    CallbackCount count;
    c->setEndCallback(&countCall, &count);
    // With start and end both 0, a step of 16 always passes the end. The loop puts the time back
    // on 0 and reports a crossing each time, so three steps give three calls.
    for (int i = 0; i < 3; ++i) c->advance(16);
    EXPECT_EQ(c->Time, 0.0f);
    EXPECT_EQ(count.calls, 3);
}

TEST(TimelineController, WouldLeaveRangeIgnoresLoopingAndFollowsTheSpeed) {
    struct Case {
        float time, speed, step;
        bool loop, leaves;
    };
    // The edges count as inside: 900 + 100 = 1000 stays, 900 + 101 = 1001 leaves. Backwards, 100 -
    // 100 = 0 stays and 100 - 101 = -1 leaves. Speed scales first, so 60 at speed 2 reaches 1020,
    // while at speed 0 even a step of 1e6 goes nowhere.
    const Case cases[] = {
        {900, 1, 100, true, false},  {900, 1, 101, true, true},   {900, 1, 101, false, true},
        {100, -1, 100, true, false}, {100, -1, 101, false, true}, {100, 1, -101, true, true},
        {900, 0, 1e6f, true, false}, {900, 2, 60, true, true},
    };
    for (const Case& k : cases) {
        RefPtr<CClipTimelineController> c = controllerOn(0, 1000, k.time, k.speed, k.loop);
        EXPECT_EQ(c->leavesRange(k.step), k.leaves) << k.time << " " << k.speed << " " << k.step;
        // leavesRange is a pure question; the time must be the same after it.
        EXPECT_EQ(c->Time, k.time);
    }
}

TEST(TimelineController, SetTimeAndSetClipClearEndReached) {
    ClipTable clips({clip("idle", 0, 500), clip("walk", 500, 1500)});
    RefPtr<CClipTimelineController> c(new CClipTimelineController);
    c->setClipTable(&clips.table);
    c->setLoop(false);
    CallbackCount count;
    c->setEndCallback(&countCall, &count);

    // Setting the table selected clip 0, the range 0..500, so 600 clamps at 500 and makes the
    // first callback.
    c->advance(600);
    EXPECT_TRUE(c->isEndReached());
    // Moving the time re-arms the end. The next step reaches 100 + 600 = 700, past 500 again, and
    // is therefore reported as the second callback.
    c->setTime(100);
    EXPECT_FALSE(c->isEndReached());
    c->advance(600);
    EXPECT_EQ(count.calls, 2);

    // Selecting a clip takes over its range, moves the time to its start and re-arms the end, so
    // the walk clip gets a callback of its own.
    c->setClip(1);
    EXPECT_FALSE(c->isEndReached());
    EXPECT_EQ(c->Time, 500.0f);
    c->advance(2000);
    // The first of these steps clamps at 1500 and makes the third callback. This one starts on the
    // end already reached and adds none.
    c->advance(2000);
    EXPECT_EQ(c->Time, 1500.0f);
    EXPECT_EQ(count.calls, 3);
}

namespace {

struct CallbackChanges {
    float time;
    float speed;
    bool loop;
};

// Runs inside advance, so it shows which changes made by a callback survive the rest of that call.
// The block is only read, which lets both controllers of the test share it.
void changeEverything(IClipTimelineController* controller, void* userData) {
    const auto* change = static_cast<const CallbackChanges*>(userData);
    controller->setTime(change->time);
    controller->setSpeed(change->speed);
    controller->setLoop(change->loop);
}

} // namespace

TEST(TimelineController, TimeSetByTheEndCallbackIsOverwrittenSpeedAndLoopStay) {
    RefPtr<CClipTimelineController> c = controllerOn(0, 1000, 900, 1, true);
    CallbackChanges change{42, 0.5f, false};
    c->setEndCallback(&changeEverything, &change);
    // The step of 250 was scaled with the old speed 1, and the wrapped time 150 is written after
    // the callback returns, so the 42 set there is lost. The new speed and loop flag apply from
    // the next advance.
    c->advance(250);
    EXPECT_FLOAT_EQ(c->Time, 150);
    EXPECT_EQ(c->getSpeed(), 0.5f);
    EXPECT_FALSE(c->getLoop());

    // Clamping: the callback's setTime also re-armed the end, but the edge time wins.
    RefPtr<CClipTimelineController> d = controllerOn(0, 1000, 900, 1, false);
    d->setEndCallback(&changeEverything, &change);
    d->advance(250);
    EXPECT_EQ(d->Time, 1000.0f);
    EXPECT_EQ(d->getSpeed(), 0.5f);
}

TEST(TimelineController, ClipsByNameIgnoringCase) {
    kztest::ScopedLogger log;
    // Two clips differ only in case, so a lookup that ignores case finds both and the table order
    // has to decide.
    ClipTable clips({clip("Idle", 0, 400), clip("WALK_fast", 400, 1000), clip("walk_FAST", 1000, 2000)});
    RefPtr<CClipTimelineController> c(new CClipTimelineController);
    c->setClipTable(&clips.table);
    EXPECT_EQ(c->getClipCount(), 3);
    EXPECT_EQ(c->findClip("idle"), 0);
    EXPECT_EQ(c->findClip("walk_fast"), 1); // the first match in table order
    EXPECT_TRUE(log->lines().empty());

    EXPECT_EQ(c->setClipByName("IDLE"), 0);
    EXPECT_EQ(c->setClipByName("Walk_Fast"), 1);
    EXPECT_EQ(c->getCurrentClip(), 1);
    EXPECT_EQ(c->Start, 400.0f);
    EXPECT_EQ(c->End, 1000.0f);
    EXPECT_EQ(c->Time, 400.0f);

    // A time away from the clip's start of 400, so a failed selection that still reset the time
    // would show.
    c->setTime(700);
    EXPECT_EQ(c->setClipByName("run"), -1);
    // Names are not trimmed: the trailing space makes this a different name, and the failed lookup
    // adds the second log line.
    EXPECT_EQ(c->findClip("idle "), -1);
    ASSERT_EQ(log->lines().size(), 2u);
    EXPECT_EQ(log->lines()[0].text, "Unknown animation clip: run");
    EXPECT_EQ(log->lines()[0].level, 3);
    EXPECT_EQ(log->lines()[1].text, "Unknown animation clip: idle ");
    // The selection and the time stay.
    EXPECT_EQ(c->getCurrentClip(), 1);
    EXPECT_EQ(c->Time, 700.0f);

    EXPECT_STREQ(c->getClipName(2), "walk_FAST");
    EXPECT_EQ(c->getClipStart(2), 1000.0f);
    EXPECT_EQ(c->getClipEnd(2), 2000.0f);
    EXPECT_EQ(c->getClipLength(2), 1000.0f);
    EXPECT_EQ(c->getCurrentClipLength(), 600.0f);
}

TEST(TimelineController, WithoutATableClipsAreTheRangeAndNothingIsLogged) {
    kztest::ScopedLogger log;
    RefPtr<CClipTimelineController> c = controllerOn(100, 300, 150, 1, true);
    // With no table, a name cannot be unknown: the lookup answers 0, the single implied clip, and
    // does not warn.
    EXPECT_EQ(c->findClip("anything"), 0);
    EXPECT_EQ(c->setClipByName("anything"), 0);
    // setClip(0) without a table: range kept, time to its start.
    EXPECT_EQ(c->Start, 100.0f);
    EXPECT_EQ(c->End, 300.0f);
    EXPECT_EQ(c->Time, 100.0f);
    // Without a table this index is neither selected nor logged, unlike an index outside a real
    // table.
    c->setClip(5);
    EXPECT_EQ(c->getCurrentClip(), 0);
    EXPECT_EQ(c->getClipCount(), 0);
    EXPECT_EQ(c->getClipStart(3), 100.0f);
    EXPECT_EQ(c->getClipEnd(3), 300.0f);
    EXPECT_EQ(c->getCurrentClipLength(), 200.0f);
    EXPECT_STREQ(c->getClipName(0), "");
    EXPECT_TRUE(log->lines().empty());
}

TEST(TimelineController, ClipTablesAndRanges) {
    ClipTable clips({clip("a", 100, 400), clip("b", 400, 900)});
    ClipTable none({});
    // Makes the empty table explicit: a count of 0 and no items, whatever data() returns for an
    // empty vector.
    none.table.Items = nullptr;

    // A table with clips selects clip 0.
    RefPtr<CClipTimelineController> c = controllerOn(0, 50, 20, 1, true);
    c->setClip(0);
    // Takes the time from 0 to 100, the start of clip 0, and replaces the range that setRange had
    // given.
    c->setClipTable(&clips.table);
    EXPECT_EQ(c->getCurrentClip(), 0);
    EXPECT_EQ(c->Start, 100.0f);
    EXPECT_EQ(c->End, 400.0f);
    EXPECT_EQ(c->Time, 100.0f);

    // A table keeps its clip's range; resetTime still moves the time to the start.
    c->setClip(1);
    c->setTime(700);
    c->setRange(0, 10, false);
    EXPECT_EQ(c->Start, 400.0f);
    EXPECT_EQ(c->End, 900.0f);
    EXPECT_EQ(c->Time, 700.0f);
    c->setRange(0, 10, true);
    EXPECT_EQ(c->Time, 400.0f);

    // Null: the range becomes (0, 1) and the clip and time stay.
    c->setTime(650);
    c->setClipTable(nullptr);
    EXPECT_EQ(c->getClipTable(), nullptr);
    EXPECT_EQ(c->Start, 0.0f);
    EXPECT_EQ(c->End, 1.0f);
    EXPECT_EQ(c->Time, 650.0f);
    EXPECT_EQ(c->getCurrentClip(), 1);

    // A table without clips is no table.
    c->setClipTable(&none.table);
    EXPECT_EQ(c->getClipTable(), nullptr);
    EXPECT_EQ(c->End, 1.0f);
    // With the empty table refused, the name is not searched for and the answer is 0, as for any
    // name without a table.
    EXPECT_EQ(c->findClip("a"), 0);

    // Without a table setRange sets the range; resetTime moves the time.
    c->setRange(200, 600, false);
    EXPECT_EQ(c->Start, 200.0f);
    EXPECT_EQ(c->End, 600.0f);
    EXPECT_EQ(c->Time, 650.0f);
    c->setLoop(false);
    // The time is still 650, already past the end of 600, so even a step of 1 clamps and marks the
    // end as reached.
    c->advance(1);
    EXPECT_TRUE(c->isEndReached());
    // Resetting the time to the start also clears the reached end, as setTime does.
    c->setRange(200, 600, true);
    EXPECT_EQ(c->Time, 200.0f);
    EXPECT_FALSE(c->isEndReached());
}

// Indexes outside the table are refused: the selection stays and the accessors answer the
// current range.
TEST(TimelineController, ClipIndexesOutsideTheTable) {
    kztest::ScopedLogger log;
    ClipTable clips({clip("a", 100, 400), clip("b", 400, 900)});
    RefPtr<CClipTimelineController> c(new CClipTimelineController);
    c->setClipTable(&clips.table);
    c->setClip(1);
    c->setTime(600);
    // 2 is the first index past the two clips, and the smallest int32_t checks the far negative
    // side.
    for (int32_t bad : {2, -1, 1000000, std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(bad);
        // Cleared for each index, so the count below proves one line per refused setClip.
        log->clear();
        c->setClip(bad);
        EXPECT_EQ(c->getCurrentClip(), 1);
        EXPECT_EQ(c->Time, 600.0f);
        EXPECT_EQ(c->Start, 400.0f);
        ASSERT_EQ(log->lines().size(), 1u);
        EXPECT_EQ(log->lines()[0].level, 3);
        EXPECT_NE(log->lines()[0].text.find(std::to_string(bad)), std::string::npos);
        EXPECT_EQ(c->getClipStart(bad), 400.0f);
        EXPECT_EQ(c->getClipEnd(bad), 900.0f);
        EXPECT_EQ(c->getClipLength(bad), 500.0f);
        EXPECT_STREQ(c->getClipName(bad), "");
    }
}

TEST(TimelineController, WrapControllerFoldsAnAbsoluteTimeIntoTheRangeLength) {
    struct Case {
        float start, end, time, expected;
    };
    // The length is the divisor and the start is not added back: for 200..1200 the time 2500 gives
    // 2500 mod 1000 = 500, not 700. A time equal to the length gives 0. 1e7 + 1 is still exact in
    // a float, and 10000001 = 3 * 3333333 + 2 leaves 2. An empty range gives 0.
    const Case cases[] = {
        {0, 0, 2500, 0},      {200, 1200, 2500, 500}, {0, 1000, 999.5f, 999.5f}, {0, 1000, 1000, 0},
        {500, 400, 700, 0},   {0, 3, 1e7f + 1, 2},    {300, 400, 250, 50},
        {0, 1000, -250, -250}, // the remainder keeps the time's sign
    };
    for (const Case& k : cases) {
        RefPtr<CWrapTimelineController> c(new CWrapTimelineController);
        c->setRange(k.start, k.end, false);
        // Loop off and a speed of -3 must make no difference: the argument is taken as the time
        // itself, not as a step to scale, and it folds without a callback or a reached end.
        c->setLoop(false);
        c->setSpeed(-3);
        CallbackCount count;
        c->setEndCallback(&countCall, &count);
        c->advance(k.time);
        EXPECT_EQ(c->Time, k.expected) << k.start << ".." << k.end << " at " << k.time;
        EXPECT_EQ(count.calls, 0);
        EXPECT_FALSE(c->isEndReached());
        EXPECT_FALSE(c->getLoop());
    }
}
