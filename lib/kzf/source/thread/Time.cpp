/*
 * Wraps the system's wall clock and thread-pausing calls; the other two clock readings derive from
 * the microsecond one, so they jump with it when the system clock is set.
 */
#include "kzf/thread/Time.h"

#include "kzf/debugger/Profiler.h"

#include <sched.h>
#include <sys/time.h>
#include <unistd.h>

namespace kzf {

int64_t GetTimeUs() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int64_t GetTimeMs() {
    return int64_t(double(GetTimeUs()) / 1e6 * 1000.0);
}

int64_t GetTimeUsDouble() {
    return int64_t(double(GetTimeUs()) / 1e6 * 1e6);
}

void Sleep(uint32_t ms) {
    ProfileScope scope("[kzf] Sleep");
    if (ms == 0) {
        usleep(1);
        return;
    }
    // usleep may refuse a full second or more; split long sleeps.
    uint64_t us = uint64_t(ms) * 1000;
    // For 1200 ms this sleeps 500000, 500000 and then 200000 microseconds.
    while (us > 0) {
        uint64_t step = us > 500000 ? 500000 : us;
        usleep(useconds_t(step));
        us -= step;
    }
}

void Yield() {
    sched_yield();
}

} // namespace kzf
