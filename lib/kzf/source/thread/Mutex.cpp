/*
 * Wraps pthread mutexes and condition variables, and brackets their operations with a named
 * profiler scope while a profiler with lock profiling on exists. The switch is looked up again on
 * each profiled call, so it can change between a lock and its unlock without harm. A Condition
 * borrows the native handle of the Mutex it was built with, so its caller must hold that mutex
 * when waiting.
 */
#include "kzf/thread/Mutex.h"

#include "kzf/debugger/Profiler.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>

namespace kzf {

namespace {

// Lock profiling is rare; everything here stays off the fast path until a profiler with its
// lock switch on exists.
inline Profiler* LockProfiler() {
    Profiler* p = getProfiler();
    return (p && p->lockProfiling) ? p : nullptr;
}

struct LockScope {
    Profiler* profiler;
    // Room for "0x", up to 16 hex digits and the terminator, 19 bytes at most. It is a member so
    // that the text outlives Begin and is still there at End.
    char detail[64];
    LockScope(Profiler* p, const char* name, const void* object) : profiler(p) {
        std::snprintf(detail, sizeof detail, "0x%llX", (unsigned long long)(uintptr_t)object);
        profiler->Begin(ProfilerScopeRecord{name, detail});
    }
    ~LockScope() { profiler->End(); }
};

} // namespace

Mutex::Mutex(int kind) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    if (kind == Recursive) pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
}

Mutex::~Mutex() {
    pthread_mutex_destroy(&mutex_);
}

void Mutex::LockProfiled() {
    if (Profiler* p = LockProfiler()) {
        // The scope opens before the lock call, so the time spent blocked is what it measures.
        LockScope scope(p, "[kzf] Mutex::Lock", this);
        pthread_mutex_lock(&mutex_);
        return;
    }
    pthread_mutex_lock(&mutex_);
}

int Mutex::TryLock() {
    if (pthread_mutex_trylock(&mutex_) != 0) return 0;
    // The scope is the whole body of the if, so it opens and closes at once: a mark for a
    // successful try. A failed try leaves none.
    if (Profiler* p = LockProfiler()) LockScope scope(p, "[kzf] Mutex::TryLock", this);
    return 1;
}

void Mutex::UnlockProfiled() {
    if (Profiler* p = LockProfiler()) {
        LockScope scope(p, "[kzf] Mutex::Unlock", this);
        pthread_mutex_unlock(&mutex_);
        return;
    }
    pthread_mutex_unlock(&mutex_);
}

PlainMutex::PlainMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
}

PlainMutex::~PlainMutex() {
    pthread_mutex_destroy(&mutex_);
}

// The mutex is only pointed to, not owned, and must outlive this condition.
Condition::Condition(Mutex* mutex) : mutex_(mutex) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Deadlines on the monotonic clock: a wall-clock step must not stretch or cut a wait.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&cond_, &attr);
    pthread_condattr_destroy(&attr);
}

Condition::~Condition() {
    pthread_cond_destroy(&cond_);
}

void Condition::Signal() {
    if (Profiler* p = LockProfiler()) {
        LockScope scope(p, "[kzf] Condition::Signal", this);
        pthread_cond_signal(&cond_);
        return;
    }
    pthread_cond_signal(&cond_);
}

void Condition::Broadcast() {
    if (Profiler* p = LockProfiler()) {
        LockScope scope(p, "[kzf] Condition::Broadcast", this);
        pthread_cond_broadcast(&cond_);
        return;
    }
    pthread_cond_broadcast(&cond_);
}

// Zero or a negative time waits without limit. Returns 1 when woken and 0 on time-out or error. A
// wake-up may be spurious, so callers test their own state again.
int Condition::Wait(int ms) {
    // Held in an optional so that the scope lasts past the if and covers the wait itself.
    std::optional<LockScope> scope;
    if (Profiler* p = LockProfiler()) scope.emplace(p, "[kzf] Condition::Wait", this);
    int rc;
    if (ms <= 0) {
        rc = pthread_cond_wait(&cond_, mutex_->Native());
    } else {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += ms / 1000;
        deadline.tv_nsec += long(ms % 1000) * 1000000L;
        // The nanoseconds must stay below one second or the wait is refused as invalid. At 10.7 s,
        // a wait of 1500 ms gives 11 s and 1200000000 ns, carried over to 12.2 s.
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        rc = pthread_cond_timedwait(&cond_, mutex_->Native(), &deadline);
    }
    return rc == 0 ? 1 : 0;
}

} // namespace kzf
