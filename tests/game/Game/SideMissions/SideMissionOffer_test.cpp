// The side-mission manager's offer: the job the vehicle selects, the random delay counted down
// by the frames, the story mission holding the offer back, and when the offer button is taken.
#include "Game/SideMissions/SideMissionOffer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(SideMissionOffer, OnlyTheThreeJobVehiclesSelectAJob) {
    struct Case {
        int32_t metaType;
        SideMissionJobKind job;
    };
    const Case cases[] = {
        {496, kTaxiSideMission}, {404, kCollectionSideMission}, {11, kRescueSideMission},
        {-1, kNoSideMissionJob}, {0, kNoSideMissionJob},        {12, kNoSideMissionJob},
        {133, kNoSideMissionJob},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SideMissionJobForVehicle(c.metaType), c.job) << c.metaType;
}

// Frames of frameMs from the idle state until the offer; -1 when none came within maxFrames.
int FramesUntilOffer(unsigned seed, int32_t frameMs, bool hasJob, int storyFrames, int maxFrames,
                     int32_t* delayOut = nullptr) {
    std::srand(seed);
    int32_t state = kSideMissionIdle, delay = 0;
    for (int frame = 0; frame < maxFrames; ++frame) {
        const SideMissionOfferStep step =
            StepSideMissionOffer(state, delay, frameMs, hasJob, false, frame < storyFrames);
        if (frame == 0 && delayOut)
            *delayOut = delay;
        if (step.offerNow) {
            EXPECT_EQ(state, kSideMissionOffered);
            // The offer stands: further frames change nothing.
            const int32_t held = delay;
            EXPECT_FALSE(StepSideMissionOffer(state, delay, frameMs, hasJob, false, false).offerNow);
            EXPECT_EQ(state, kSideMissionOffered);
            EXPECT_EQ(delay, held);
            return frame;
        }
    }
    return -1;
}

TEST(SideMissionOffer, TheOfferComesTwoToThreeSecondsAfterTheCountDownStarts) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::srand(seed);
        const int32_t expected = 2000 + std::rand() % 1000;
        int32_t delay = 0;
        // Frame 0 only starts the count-down; each later frame takes 10 ms off.
        const int frame = FramesUntilOffer(seed, 10, true, 0, 1000, &delay);
        EXPECT_EQ(delay, expected) << "seed " << seed;
        EXPECT_EQ(frame, (expected + 9) / 10) << "seed " << seed;
    }
    // A delay used up to exactly 0 offers in that frame: 2000 + 500 in frames of 500 ms.
    unsigned seed = 1;
    for (; seed < 100000; ++seed) {
        std::srand(seed);
        if (std::rand() % 1000 == 500)
            break;
    }
    ASSERT_LT(seed, 100000u);
    EXPECT_EQ(FramesUntilOffer(seed, 500, true, 0, 100), 5);
}

TEST(SideMissionOffer, NothingIsOfferedOnFootOrWhileTheStoryMissionOrTheJobRuns) {
    // On foot with no job chosen before: idle for good.
    EXPECT_EQ(FramesUntilOffer(3, 100, false, 0, 500), -1);
    // The story mission runs for 100 frames of 100 ms, far past the delay: the offer comes in
    // the first frame after it stops.
    EXPECT_EQ(FramesUntilOffer(3, 100, true, 100, 500), 100);
    // A running job holds the offer back too.
    int32_t state = kSideMissionCountingDown, delay = 0;
    EXPECT_FALSE(StepSideMissionOffer(state, delay, 16, true, true, false).offerNow);
    EXPECT_EQ(state, kSideMissionCountingDown);
    // A count-down held for very long does not wrap the delay around.
    state = kSideMissionCountingDown;
    delay = INT32_MIN + 5;
    StepSideMissionOffer(state, delay, 1000, true, false, true);
    EXPECT_EQ(delay, INT32_MIN);
    // The stage states are not the offer's.
    for (const int32_t s : {3, 4, 5, 6}) {
        state = s;
        delay = 0;
        EXPECT_FALSE(StepSideMissionOffer(state, delay, 16, true, false, false).offerNow);
        EXPECT_EQ(state, s);
    }
}

TEST(SideMissionOffer, TheButtonIsTakenOnlyWhileTheOfferStands) {
    struct Case {
        int32_t state, delay;
        bool jobActive, storyRunning, taken;
    };
    const Case cases[] = {
        {kSideMissionOffered, 0, false, false, true},
        {kSideMissionOffered, -15, false, false, true},
        {kSideMissionOffered, 1, false, false, false},      // still counting down
        {kSideMissionCountingDown, -15, false, false, false},
        {kSideMissionOffered, 0, false, true, false},      // story mission running
        {kSideMissionOffered, 0, true, false, false},      // job already running
        {kSideMissionIdle, 0, false, false, false},        // nothing offered
        {kSideMissionStageRunning, 0, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SideMissionButtonTaken(c.state, c.delay, c.jobActive, c.storyRunning), c.taken)
            << "state " << c.state << " delay " << c.delay << " job " << c.jobActive << " story "
            << c.storyRunning;
}

}  // namespace
