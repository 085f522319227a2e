#include "kzf/event/EventManager.h"
#include "kzf/input/InputManager.h"
#include "kzf/thread/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Stamped : kzf::Event {
    int32_t producer = 0;
    int32_t sequence = 0;
};

// Checks that each producer's events arrive complete and in order.
class OrderChecker : public kzf::EventListener {
public:
    explicit OrderChecker(int producers) : next(size_t(producers), 0) {}
    bool OnEvent(kzf::Event& event) override {
        if (event.flags != kzf::kEventQueued) ++badFlags;
        auto& s = static_cast<Stamped&>(event);
        if (s.producer < 0 || size_t(s.producer) >= next.size() || next[size_t(s.producer)] != s.sequence) ++outOfOrder;
        else ++next[size_t(s.producer)];
        ++received;
        return false;
    }
    std::vector<int32_t> next;
    int outOfOrder = 0;
    int badFlags = 0;
    std::atomic<int> received{0};
};

class Idle : public kzf::EventListener {
public:
    bool OnEvent(kzf::Event&) override { return false; }
};

} // namespace

// Producers queue application events and touches while the frame thread dispatches, and a
// further thread adds and removes listeners meanwhile.
TEST(EventManagerStress, ThreadsQueueWhileTheFrameThreadDispatches) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 4000;
    kzf::EventManager events;
    kzf::InputManager input(&events);
    int32_t type = 0;
    ASSERT_GE(events.RegisterEventType(type, "stress::Stamped", sizeof(Stamped)), 1000);
    OrderChecker checker(kProducers);
    events.AddListener(&checker, 0, {type});

    std::atomic<bool> producing{true};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            Stamped e;
            e.type = uint16_t(type);
            e.producer = p;
            for (int i = 0; i < kPerProducer; ++i) {
                e.sequence = i;
                events.QueueEvent(e);
                // Touches change device state only while dispatched, on the frame thread.
                if (i % 16 == 0) {
                    input.GetGamepad()->PushTouch(0, kzf::IET_TOUCHPAD_BEGAN, p, 1.0f, 2.0f, false);
                    input.GetGamepad()->PushTouch(0, kzf::IET_TOUCHPAD_ENDED, p, 1.0f, 2.0f, false);
                }
            }
        });
    }
    Idle idle;
    std::thread churn([&] {
        while (producing.load()) {
            events.AddListener(&idle, 5, {type, kzf::IET_TOUCHPAD_BEGAN});
            events.RemoveListener(&idle);
            kzf::Yield();
        }
    });

    int64_t deadline = kzf::GetTimeMs() + 60000;
    while (checker.received.load() < kProducers * kPerProducer && kzf::GetTimeMs() < deadline) {
        events.DispatchQueued();
        input.EndFrame();
    }
    for (std::thread& t : threads) t.join();
    producing = false;
    churn.join();
    events.DispatchQueued();

    EXPECT_EQ(checker.received.load(), kProducers * kPerProducer);
    EXPECT_EQ(checker.outOfOrder, 0);
    EXPECT_EQ(checker.badFlags, 0);
    EXPECT_EQ(input.GetGamepad()->GetTouchPad(0)->ActiveCount(), 0);
    EXPECT_EQ(events.QueuedCount(), 0u);
}

namespace {

// Writes into itself on every call, before and after a pause, so that a call that reaches a
// deleted listener (or runs on while it is deleted) is a use after free.
class Deletable : public kzf::EventListener {
public:
    bool OnEvent(kzf::Event& event) override {
        calls += 1;
        if ((calls & 7) == 0) kzf::Yield();
        last = event.type;
        calls += 1;
        return false;
    }
    long calls = 0;
    int last = 0;
};

} // namespace

// One thread posts system events while another adds listeners, removes them and deletes them
// at once: no listener is called (or still running) once RemoveListener has returned.
TEST(EventManagerStress, RemovedListenersAreNeverCalledAgain) {
    kzf::EventManager events;
    Idle idle;
    events.AddListener(&idle, 0);
    std::atomic<bool> posting{true};
    std::atomic<long> posts{0};
    std::thread poster([&] {
        kzf::SystemEvent event;
        event.type = kzf::AET_SYSTEM;
        event.code = kzf::kSystemMemoryWarning;
        while (posting.load(std::memory_order_acquire)) {
            events.PostEvent(event);
            posts.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (int round = 0; round < 4000; ++round) {
        Deletable* listeners[3];
        for (int k = 0; k < 3; ++k) {
            listeners[k] = new Deletable;
            if (k == 0) events.AddListener(listeners[k], k);
            else events.AddListener(listeners[k], k, {kzf::AET_SYSTEM});
        }
        if (round % 8 == 0) {
            const long seen = posts.load();
            while (posts.load() < seen + 2) kzf::Yield();
        }
        for (Deletable* l : listeners) {
            events.RemoveListener(l);
            delete l;
        }
    }
    posting = false;
    poster.join();
    EXPECT_EQ(events.ListenerCount(), 1u);
    EXPECT_GT(posts.load(), 0);
}
