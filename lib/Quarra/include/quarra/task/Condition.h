#pragma once
#include <cstdint>
#include <pthread.h>
#include <time.h>

namespace kzf {
class Mutex;
}

namespace quarra {

// A condition variable over the POSIX mutex of a framework mutex record. Timed waits run on
// the monotonic clock, so changing the wall clock neither shortens nor stretches them. The
// caller holds the mutex for every wait.
class Condition {
public:
    explicit Condition(kzf::Mutex* mutex);
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // Wake one or every waiter; true when the call failed.
    bool signal();
    bool broadcast();
    // Waits until woken; with a non-zero time, at most that many milliseconds. True when woken,
    // false on time-out or error. A wake-up may be spurious: callers re-check their state.
    bool wait(uint32_t milliseconds);
    // Waits until woken or until the monotonic time given; true when woken.
    bool waitUntil(const timespec& deadline);

    // The monotonic time milliseconds from now, for waitUntil.
    static timespec deadlineIn(uint32_t milliseconds);

private:
    kzf::Mutex* mutex_;
    pthread_cond_t cond_;
};

} // namespace quarra
