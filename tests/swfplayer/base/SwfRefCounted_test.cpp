#include "swfplayer/base/SwfRandom.h"
#include "swfplayer/base/SwfRefCounted.h"

#include "SwfTestKit.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace swfplayer;

namespace {

struct Tracked : SwfRefCounted {
    explicit Tracked(int* alive) : alive(alive) { ++*alive; }
    ~Tracked() override { --*alive; }
    int* alive;
    SwfPtr<Tracked> next;
};

TEST(SwfRefCounted, CountsAndWeakReferences) {
    int alive = 0;
    SwfWeakPtr<Tracked> early;
    SwfWeakPtr<Tracked> late;
    {
        SwfPtr<Tracked> strong(new Tracked(&alive));
        EXPECT_EQ(strong->getRefCount(), 1);
        early = strong.get();
        late = early;
        EXPECT_EQ(early.proxy()->count, 3);   // the object and two weak holders
        EXPECT_EQ(early.get(), strong.get());
        strong = strong;   // a self-assignment changes nothing
        EXPECT_EQ(strong->getRefCount(), 1);
    }
    EXPECT_EQ(alive, 0);
    // The dead target reads null and its proxy is let go by that reader; the other holder
    // still keeps it (ASan would report the proxy freed too early or leaked).
    EXPECT_EQ(early.get(), nullptr);
    EXPECT_EQ(early.proxy(), nullptr);
    EXPECT_EQ(late.proxy()->count, 1);
    EXPECT_EQ(late.proxy()->alive, 0);
    late.reset();
}

TEST(SwfRefCounted, NewTargetIsCountedBeforeTheOldGoes) {
    int alive = 0;
    SwfPtr<Tracked> head(new Tracked(&alive));
    head->next = new Tracked(&alive);
    // The second object is held only through the first: replacing the first by it must not
    // free it on the way.
    head = head->next;
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(head->getRefCount(), 1);
    head.reset();
    EXPECT_EQ(alive, 0);
}

TEST(SwfRandom, MatchesTheIndependentGenerator) {
    int status = -1;
    std::string out = kztest::runOutput(std::string(kztest::python3()) + " " + swftest::toolPath("swf_random.py") + " 1000", &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream lines(out);
    SwfRandomState state;
    int count = 0;
    uint64_t expected;
    while (lines >> expected) {
        ASSERT_EQ(swf_random_next(&state), uint32_t(expected)) << "value " << count;
        ++count;
    }
    EXPECT_EQ(count, 1000);
    // Every fresh start gives the same first value.
    SwfRandomState again;
    EXPECT_EQ(swf_random_next(&again), 3168642946u);
}

} // namespace
