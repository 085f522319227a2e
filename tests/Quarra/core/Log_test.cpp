/*
 * Checks that log calls reach the installed logger in call order and go nowhere without one, and
 * that RefPtr counts its references correctly.
 */
#include "quarra/core/Log.h"

#include "RecordingLogger.h"

#include <gtest/gtest.h>

TEST(EngineLog, SilentWithoutLoggerAndLevelFour) {
    quarra::setEngineLogger(nullptr);
    EXPECT_EQ(quarra::getLogLevel(), 4);
    quarra::printLog("nobody hears this", 3);
    quarra::printLogf(3, "%s", "nor this");
    // With no logger installed the new level is not kept: 4 is still read back.
    quarra::setLogLevel(1);
    EXPECT_EQ(quarra::getLogLevel(), 4);
}

TEST(EngineLog, ForwardsToInstalledLogger) {
    kztest::ScopedLogger logger;
    quarra::printLog("plain", 2);
    quarra::printLogWithHint("loading", "a.png", 3);
    quarra::printLogf(0, "n=%d", 5);
    quarra::printErrorf("err %s", "x");
    quarra::setLogLevel(2);
    EXPECT_EQ(quarra::getLogLevel(), 2);
    auto lines = logger->lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "plain");
    EXPECT_EQ(lines[0].level, 2);
    EXPECT_EQ(lines[1].hint, "a.png");
    EXPECT_EQ(lines[2].text, "n=5");
    EXPECT_EQ(lines[3].text, "err x");
    // printErrorf takes no level argument; its text arrives at level 1.
    EXPECT_EQ(lines[3].level, 1);
}

namespace {
struct Counted : quarra::IRefCounted {
    explicit Counted(int* deaths) : deaths_(deaths) {}
    ~Counted() override { ++*deaths_; }
    int* deaths_;
};
} // namespace

TEST(RefPtr, SelfAssignmentIsSafeAndLastDropDestroysOnce) {
    int deaths = 0;
    {
        quarra::RefPtr<Counted> a(new Counted(&deaths));
        EXPECT_EQ(a->getReferenceCount(), 1);
        // With a count of 1, releasing the old object before grabbing the new one would destroy it
        // here.
        a = a;
        quarra::RefPtr<Counted>& alias = a;
        // The same hazard through a raw pointer, where comparing RefPtr addresses would not help.
        a = alias.get();
        EXPECT_EQ(a->getReferenceCount(), 1);
        quarra::RefPtr<Counted> b = a;
        EXPECT_EQ(a->getReferenceCount(), 2);
        b = nullptr;
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
}
