// Eight threads making their first selections at once, each over every channel type and key
// format: each kind is one object whichever thread asked first.
#include "quarra/collada/CTrackHandlerFamilies.h"

#include "TrackHandlerTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace quarra;
using namespace tracktest;

TEST(TrackSelectionStress, FirstSelectionsOnEightThreadsGiveOneObjectPerKind) {
    // One track per (type, key format), built before the threads start.
    std::vector<Track> tracks;
    for (int32_t type = 1; type <= 119; ++type) {
        for (int32_t format = -1; format <= 2; ++format) {
            if (format >= 0 && type > 13) break;
            Track& t = tracks.emplace_back();
            const uint32_t times = t.addArray(bytesOf(std::vector<int32_t>{0}));
            const uint32_t values = t.addArray(std::vector<uint8_t>(16, 0));
            t.addChannel(type, samplerBytes(1, 4, times, values, type == 114 ? 1 : 6, type == 114 ? 3 : 1));
            if (format >= 0) t.setQuantization(uint32_t(format), {1, 1, 1, 1}, {0, 0, 0, 0});
        }
    }
    std::vector<const SColladaAnimation*> animations;
    for (Track& t : tracks) animations.push_back(&t.animation());
    constexpr int kThreads = 8;
    std::vector<std::vector<const IAnimationTrackHandler*>> chosen(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            // Half the threads walk the types backwards, so that first uses meet.
            for (size_t k = 0; k < animations.size(); ++k) {
                const size_t j = i % 2 ? animations.size() - 1 - k : k;
                chosen[i].push_back(selectTrackHandler(*animations[j]));
            }
            if (i % 2) std::reverse(chosen[i].begin(), chosen[i].end());
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 1; i < kThreads; ++i) EXPECT_EQ(chosen[i], chosen[0]) << "thread " << i;
    size_t some = 0;
    for (const IAnimationTrackHandler* h : chosen[0]) some += h != nullptr;
    EXPECT_GT(some, 80u);
}
