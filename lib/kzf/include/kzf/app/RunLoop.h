#pragma once
#include "kzf/app/WindowSystem.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace kzf {

// The main thread's run loop: work performed on the main thread from any thread, timers, and
// the window system's events. One source is handled at a time; a timer never fires inside
// its own callback (a callback may run the loop again, as the event pump does).
class RunLoop {
public:
    using Callback = std::function<void()>;
    using EventHandler = std::function<void(const PlatformEvent&)>;

    RunLoop() = default;
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    void SetWindowSystem(WindowSystem* windowSystem) { windowSystem_ = windowSystem; }
    void SetEventHandler(EventHandler handler) { handler_ = std::move(handler); }

    // A timer firing after seconds, again every seconds when it repeats. Returns its id
    // (never 0). Main thread.
    int AddTimer(double seconds, bool repeats, Callback callback);
    // Forgets the timer; unknown ids and 0 are ignored.
    void InvalidateTimer(int id);
    bool IsTimerValid(int id) const;
    bool TimerRepeats(int id) const;
    double TimerInterval(int id) const;
    size_t TimerCount() const { return timers_.size(); }

    // Queues work for the main thread and wakes the loop. Any thread.
    void PerformOnMainThread(Callback callback);

    // Handles one pending source: queued work first, then a window-system event, then a due
    // timer. False when nothing was pending.
    bool RunOneSource();
    // Waits for a source at most until the next timer is due (and at most maxWaitMs), fires
    // the due timers, then handles the pending sources.
    void RunOnce(int maxWaitMs);
    // Runs until Stop.
    void Run();
    // Makes Run return; any thread.
    void Stop();
    bool IsStopping() const { return stopping_.load(std::memory_order_acquire); }
    void ClearStop() { stopping_.store(false, std::memory_order_release); }

    // Seconds on the loop's clock (monotonic).
    static double Now();

private:
    struct Timer {
        int id;
        double due;
        double interval;
        bool repeats;
        bool firing;
        Callback callback;
    };

    Timer* Find(int id);
    const Timer* Find(int id) const;
    // Fires one due timer (that one only, when only is not 0); false when none was due.
    bool FireDueTimer(int only);

    WindowSystem* windowSystem_ = nullptr;
    EventHandler handler_;
    std::vector<Timer> timers_;
    int nextId_ = 1;
    std::mutex mutex_;
    std::deque<Callback> work_;
    std::atomic<bool> stopping_{false};
};

} // namespace kzf
