// Touches made on the main thread as the framework's main view makes them (queued on the event
// manager) while the game thread runs frames that dispatch the queue to the touch tracker: every
// touch reaches the tracker, in order.
#include "Core/TouchTracker.h"

#include "kzf/app/App.h"
#include "kzf/app/GLView.h"
#include "kzf/event/EventManager.h"
#include "kzf/input/InputManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class RecordingTracker : public TouchTracker {
public:
    struct Seen {
        int kind;   // 0 began, 1 moved, 2 ended
        int16_t x;
    };
    void OnTouchBegan(TouchPoint p, int32_t slot) override {
        seen.push_back({0, p.x});
        TouchTracker::OnTouchBegan(p, slot);
    }
    void OnTouchMoved(TouchPoint p, int32_t slot) override {
        seen.push_back({1, p.x});
        TouchTracker::OnTouchMoved(p, slot);
    }
    void OnTouchEnded(TouchPoint p, int32_t slot) override {
        seen.push_back({2, p.x});
        TouchTracker::OnTouchEnded(p, slot);
    }
    std::vector<Seen> seen;   // game thread only
};

// The application hands the framework's touch events to its tracker, as the game's does.
class TouchApp : public kzf::App {
public:
    bool OnEvent(kzf::Event& event) override {
        if (event.type >= kzf::IET_TOUCHPAD_BEGAN && event.type <= kzf::IET_TOUCHPAD_ENDED)
            tracker.OnFrameworkTouch(static_cast<kzf::TouchEvent&>(event));
        return false;
    }
    RecordingTracker tracker;
};

TEST(TouchStress, TouchesQueuedOnTheMainThreadReachTheTrackerInOrder) {
    TouchApp app;
    kzf::MainGLView view;
    constexpr int kTouches = 700;   // each one began, moved and ended
    std::atomic<size_t> received{0};
    std::atomic<bool> stop{false};

    std::thread game([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop.load() && std::chrono::steady_clock::now() < limit) {
            // The framework's part of a frame, then the tracker's update.
            app.GetInputManager().EndFrame();
            app.GetEventManager().DispatchQueued();
            app.tracker.Update(16.0);
            received.store(app.tracker.seen.size());
            if (received.load() >= size_t(kTouches) * 3) break;
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < kTouches; ++i) {
        const int32_t id = 1000 + i % 5;
        const float x = float(3 * i);
        view.touchesBegan({kzf::TouchPoint{id, x, 7.0f}});
        view.touchesMoved({kzf::TouchPoint{id, x + 1, 7.0f}});
        view.touchesEnded({kzf::TouchPoint{id, x + 2, 7.0f}});
        // Let the queue drain now and then so that it never fills.
        if (i % 16 == 15) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (received.load() < size_t(i + 1) * 3 && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
        }
    }
    game.join();
    stop.store(true);

    const std::vector<RecordingTracker::Seen>& seen = app.tracker.seen;
    ASSERT_EQ(seen.size(), size_t(kTouches) * 3);
    for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].kind, int(k % 3)) << k;
        EXPECT_EQ(seen[k].x, int16_t(k)) << k;
    }
    EXPECT_TRUE(app.tracker.GetActiveTouchList().empty());
}

} // namespace
