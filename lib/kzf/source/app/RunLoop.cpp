/*
 * Runs timers, posted work and window events on one thread. RunOnce waits until something may be
 * due, fires the due timers, then drains sources one by one through RunOneSource. Only the work
 * queue is guarded by the mutex, so other threads may post work or stop the loop, while timers
 * must be added, queried and invalidated on the loop's own thread.
 */
#include "kzf/app/RunLoop.h"

#include "kzf/thread/Time.h"

#include <algorithm>
#include <cmath>
#include <time.h>

namespace kzf {

// The monotonic clock keeps timers steady when the wall clock is set.
double RunLoop::Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

int RunLoop::AddTimer(double seconds, bool repeats, Callback callback) {
    // Written as a negation so that NaN becomes 0 as well as negative values.
    if (!(seconds >= 0.0)) seconds = 0.0;
    int id = nextId_++;
    if (nextId_ <= 0) nextId_ = 1;
    timers_.push_back(Timer{id, Now() + seconds, seconds, repeats, false, std::move(callback)});
    return id;
}

RunLoop::Timer* RunLoop::Find(int id) {
    for (Timer& t : timers_)
        if (t.id == id) return &t;
    return nullptr;
}

const RunLoop::Timer* RunLoop::Find(int id) const {
    for (const Timer& t : timers_)
        if (t.id == id) return &t;
    return nullptr;
}

void RunLoop::InvalidateTimer(int id) {
    if (id == 0) return;
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; }),
                  timers_.end());
}

bool RunLoop::IsTimerValid(int id) const {
    return Find(id) != nullptr;
}

bool RunLoop::TimerRepeats(int id) const {
    const Timer* t = Find(id);
    return t && t->repeats;
}

double RunLoop::TimerInterval(int id) const {
    const Timer* t = Find(id);
    return t ? t->interval : 0.0;
}

void RunLoop::PerformOnMainThread(Callback callback) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        work_.push_back(std::move(callback));
    }
    // Ends a wait in WaitEvents. Without a window system the work is picked up once the current
    // sleep is over.
    if (windowSystem_) windowSystem_->Wake();
}

void RunLoop::Stop() {
    stopping_.store(true, std::memory_order_release);
    if (windowSystem_) windowSystem_->Wake();
}

// Fires at most one timer; 0 for the id means whichever due timer comes first in the list.
bool RunLoop::FireDueTimer(int only) {
    double now = Now();
    int id = 0;
    Callback callback;
    for (Timer& t : timers_) {
        if (t.firing || t.due > now || (only != 0 && t.id != only)) continue;
        id = t.id;
        if (t.repeats) {
            // A repeating timer that fell behind skips the missed firings.
            t.due += t.interval > 0.0 ? t.interval * std::max(1.0, std::ceil((now - t.due) / t.interval)) : 0.0;
            // With interval 0.1 and due 10.0, a call at 10.25 moves due to 10.3. Landing exactly
            // on now would fire again at once, hence this push.
            if (t.due <= now) t.due = now + t.interval;
            t.firing = true;
            // Copied, as the callback may invalidate its own timer; the firing flag keeps a nested
            // loop from entering it again.
            callback = t.callback;
        } else {
            callback = std::move(t.callback);
            InvalidateTimer(id);
        }
        break;
    }
    if (id == 0) return false;
    callback();
    // Looked up anew because the callback may have added or erased timers, which moves the
    // elements.
    if (Timer* t = Find(id)) t->firing = false;
    return true;
}

bool RunLoop::RunOneSource() {
    Callback work;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!work_.empty()) {
            work = std::move(work_.front());
            work_.pop_front();
        }
    }
    if (work) {
        // Run outside the lock, so the work may post more work.
        work();
        return true;
    }
    if (windowSystem_) {
        PlatformEvent event;
        if (windowSystem_->PollEvent(event)) {
            if (handler_) handler_(event);
            return true;
        }
    }
    return FireDueTimer(0);
}

void RunLoop::RunOnce(int maxWaitMs) {
    double wait = double(std::max(0, maxWaitMs)) / 1000.0;
    double now = Now();
    for (const Timer& t : timers_)
        if (!t.firing) wait = std::min(wait, std::max(0.0, t.due - now));
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!work_.empty()) wait = 0.0;
    }
    if (wait > 0.0 && !IsStopping()) {
        // Rounded up: a timer due in 12.3 ms waits 13, where 12 would wake the loop too early.
        if (windowSystem_) windowSystem_->WaitEvents(int(std::ceil(wait * 1000.0)));
        else Sleep(uint32_t(std::ceil(wait * 1000.0)));
    }
    // Every due timer gets its turn first, so that sources that keep coming (a flood of
    // events, work from other threads) do not keep the loop from its timers.
    std::vector<int> due;
    now = Now();
    for (const Timer& t : timers_)
        if (!t.firing && t.due <= now) due.push_back(t.id);
    // Ids, not pointers, since each callback may change the list. FireDueTimer simply finds
    // nothing for a timer invalidated meanwhile.
    for (int id : due)
        if (!IsStopping()) FireDueTimer(id);
    // The cap returns control to the caller even when work keeps reposting itself or a
    // zero-interval timer is due on every pass.
    for (int i = 0; i < 1000 && !IsStopping() && RunOneSource(); ++i) {
    }
}

void RunLoop::Run() {
    while (!IsStopping()) RunOnce(50);
}

} // namespace kzf
