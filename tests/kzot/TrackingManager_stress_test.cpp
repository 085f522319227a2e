// The game thread builds events while the main thread sends lifecycle events and a sender
// drains the collected queue under the tracker's lock: nothing is lost or reordered per thread.
#include "kzot/TrackingManager.h"

#include "kzf/thread/SpinLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(TrackingStress, AppendsWhileTheSenderDrains) {
    kzot::TrackingManager* tracker = kzot::TrackingManager::Create("1.4.1c", 1, 1);
    kzot::EventDefinition d;
    d.parameters = {"n"};
    tracker->SetDefinition(9178, d);
    tracker->SetLogging(true);

    constexpr int kGameEvents = 3000;
    constexpr int kMainEvents = 600;
    std::atomic<int> producing{2};
    std::vector<kzot::CollectedEvent> drained;
    std::thread sender([&] {
        // Half the passes take the queue whole, half drain it in place under the lock.
        for (bool whole = false;; whole = !whole) {
            const bool last = producing.load() == 0;
            if (whole) {
                for (auto& e : tracker->TakeCollected()) drained.push_back(std::move(e));
            } else {
                kzf::LockGuard<kzf::Mutex> hold(tracker->GetLock());
                auto& queue = tracker->GetCollectedQueue();
                for (auto& e : queue) drained.push_back(std::move(e));
                queue.clear();
            }
            tracker->GetLog();
            if (last) break;
            std::this_thread::yield();
        }
    });
    std::thread game([&] {
        for (int i = 0; i < kGameEvents; ++i) {
            tracker->TrackEvent<kzot::A>(9178, 0, i);
            tracker->Update(16.0);
        }
        producing.fetch_sub(1);
    });
    std::thread main([&] {
        for (int i = 0; i < kMainEvents; ++i) {
            // A new id each time: the definition map grows while the game thread reads it.
            tracker->TrackEvent<kzot::C>(100000 + i, 1, i);
            tracker->SetState(i);
        }
        producing.fetch_sub(1);
    });
    game.join();
    main.join();
    sender.join();
    for (auto& e : tracker->TakeCollected()) drained.push_back(std::move(e));

    ASSERT_EQ(drained.size(), size_t(kGameEvents + kMainEvents));
    int nextGame = 0, nextMain = 0;
    for (const auto& e : drained) {
        if (e.eventId == 9178) {
            EXPECT_NE(e.text.find("\"n\":" + std::to_string(nextGame) + "}"), std::string::npos) << e.text;
            ++nextGame;
        } else {
            EXPECT_EQ(e.eventId, 100000 + nextMain);
            EXPECT_EQ(e.kind, 1);
            ++nextMain;
        }
    }
    EXPECT_EQ(tracker->GetLog().size(), size_t(kGameEvents + kMainEvents));
    EXPECT_DOUBLE_EQ(tracker->GetTimer(), 16.0 * kGameEvents);
    kzot::TrackingManager::Destroy();
}

} // namespace
