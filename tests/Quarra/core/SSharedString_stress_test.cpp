/*
 * Puts the shared string table and the reference counts under load from several threads and checks
 * that nothing is left over. In the string test each thread takes, copies and drops handles, and
 * the table's entry count and dump size must come back to the values read before the threads
 * began. In the count test four threads copy handles to one object, whose destructor adds to an
 * atomic counter. Results are read after the joins, when the workers' handles are gone.
 */
#include "quarra/core/IRefCounted.h"
#include "quarra/core/SSharedString.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using quarra::SSharedString;
using quarra::SSharedStringHeapEntry;

TEST(SharedStringStress, OverlappingAcquireAndReleaseEndAtZero) {
    kztest::ScopedEngine engine;
    // Names that modules intern at engine start stay throughout.
    const size_t baseCount = quarra::getSharedStringCount();
    const size_t baseDump = quarra::getSharedStringDumpSize();
    // Few names, so that entries keep falling to 0 and being made again while other threads
    // look them up.
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) names.push_back("shared name " + std::to_string(i));
    names.push_back("");

    constexpr int kThreads = 6;
    constexpr int kRounds = 3000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<SSharedString> held;
            for (int r = 0; r < kRounds; ++r) {
                const std::string& name = names[(r * 7 + t) % names.size()];
                // Every third round only looks the name up, so a null handle is a valid answer
                // there; with create set it counts as a failure.
                bool create = (r + t) % 3 != 0;
                SSharedString s(name.c_str(), create);
                if (s) {
                    // A live handle never sees a dead or foreign entry.
                    if (s.getEntry()->getCount() < 1 || std::strcmp(s.c_str(), name.c_str()) != 0) ++failures;
                    if (r % 5 == 0) held.push_back(s);
                } else if (create) {
                    ++failures;
                }
                if (held.size() > 4) held.erase(held.begin());
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(quarra::getSharedStringCount(), baseCount);
    EXPECT_EQ(quarra::getSharedStringDumpSize(), baseDump);
}

namespace {
struct Counted : quarra::IRefCounted {
    explicit Counted(std::atomic<int>* deaths) : deaths_(deaths) {}
    ~Counted() override { deaths_->fetch_add(1); }
    std::atomic<int>* deaths_;
};
} // namespace

TEST(RefCountStress, LastDropOnAnyThreadDestroysOnce) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> deaths{0};
        std::vector<std::thread> threads;
        {
            // This handle may go before or after the workers' copies, so any of the five holders
            // can be the one that drops last.
            quarra::RefPtr<Counted> shared(new Counted(&deaths));
            for (int t = 0; t < 4; ++t) {
                threads.emplace_back([copy = shared]() mutable {
                    for (int i = 0; i < 200; ++i) {
                        quarra::RefPtr<Counted> local = copy;
                        copy = local;
                    }
                });
            }
        }
        for (auto& th : threads) th.join();
        // 0 would mean a lost drop, 2 a double destroy.
        EXPECT_EQ(deaths.load(), 1);
    }
}
