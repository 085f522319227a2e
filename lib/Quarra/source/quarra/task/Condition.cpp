/*
 * Wraps a pthread condition variable tied to one external mutex, which a caller must hold while it
 * waits. Timeouts are measured on the monotonic clock, so a change of the wall clock does not
 * shift them.
 */
#include "quarra/task/Condition.h"

#include "kzf/thread/Mutex.h"

namespace quarra {

Condition::Condition(kzf::Mutex* mutex) : mutex_(mutex) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&cond_, &attr);
    pthread_condattr_destroy(&attr);
}

Condition::~Condition() {
    pthread_cond_destroy(&cond_);
}

bool Condition::signal() {
    return pthread_cond_signal(&cond_) != 0;
}

bool Condition::broadcast() {
    return pthread_cond_broadcast(&cond_) != 0;
}

bool Condition::wait(uint32_t milliseconds) {
    // Zero means no time limit, not an immediate return.
    if (milliseconds == 0) return pthread_cond_wait(&cond_, mutex_->Native()) == 0;
    return waitUntil(deadlineIn(milliseconds));
}

bool Condition::waitUntil(const timespec& deadline) {
    return pthread_cond_timedwait(&cond_, mutex_->Native(), &deadline) == 0;
}

timespec Condition::deadlineIn(uint32_t milliseconds) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += time_t(milliseconds / 1000u);
    t.tv_nsec += long(milliseconds % 1000u) * 1000000L;
    // The timed wait needs nanoseconds below one second: 1500 ms after 10.7 s gives 11 s and
    // 1200000000 ns, stored as 12 s and 200000000 ns.
    if (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    return t;
}

} // namespace quarra
