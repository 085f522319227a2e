#pragma once
// The game's delegate and view on a headless context, for the platform tests.
#include "Platform/GameDelegate.h"
#include "Platform/GameView.h"
#include "StateMachine/StateMachine.h"

#include "../../kzf/platform/ShellTestKit.h"
#include "TestSupport.h"

#include <chrono>
#include <thread>

namespace gametest {

// Counts the update threads made, and can refuse to make them.
struct ThreadCounter {
    static std::atomic<int>& Made() {
        static std::atomic<int> made{0};
        return made;
    }
    static int Create(pthread_t* thread, const pthread_attr_t* attr, void* (*run)(void*), void* argument) {
        int rc = pthread_create(thread, attr, run, argument);
        if (rc == 0) Made().fetch_add(1);
        return rc;
    }
    static int Refuse(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

    ThreadCounter() {
        Made() = 0;
        GameView::SetThreadCreator(&Create);
    }
    ~ThreadCounter() { GameView::SetThreadCreator(nullptr); }
};

using GameRig = kzftest::DelegateRig<GameDelegate>;

// A state of a given kind for the top of the stack.
class KindState : public GameState {
public:
    explicit KindState(const RttiRecord& kind) : kind_(kind) {}
    const RttiRecord& GetRtti() const override { return kind_; }

private:
    const RttiRecord& kind_;
};

// Runs the delegate's main loop (whatever its frame driver) until the predicate holds or
// the time runs out; true when it held.
inline bool RunLoopUntil(GameRig& rig, const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::atomic<bool> held{false};
    std::thread watcher([&] {
        held = kztest::waitFor(done, limit);
        rig.delegate.GetRunLoop().Stop();
    });
    rig.delegate.Run();
    watcher.join();
    rig.delegate.GetRunLoop().ClearStop();
    return held;
}

} // namespace gametest
