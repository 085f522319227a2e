#pragma once
#include "kzf/debugger/Profiler.h"

#include <pthread.h>

namespace kzf {

// A POSIX mutex; kind 1 makes it recursive. Lock operations open profiler scopes while the
// profiler's lock-profiling switch is on.
class Mutex {
public:
    enum Kind { Default = 0, Recursive = 1 };

    explicit Mutex(int kind = Default);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() {
        if (ProfilingLocks()) LockProfiled();
        else pthread_mutex_lock(&mutex_);
    }
    // 1 when acquired, 0 when busy.
    int TryLock();
    void Unlock() {
        if (ProfilingLocks()) UnlockProfiled();
        else pthread_mutex_unlock(&mutex_);
    }

    pthread_mutex_t* Native() { return &mutex_; }

    static bool ProfilingLocks() {
        Profiler* p = getProfiler();
        return p && p->lockProfiling;
    }

private:
    void LockProfiled();
    void UnlockProfiled();

    pthread_mutex_t mutex_;
};

// A recursive mutex that never reports to the profiler (the debugger's own lock).
class PlainMutex {
public:
    PlainMutex();
    ~PlainMutex();
    PlainMutex(const PlainMutex&) = delete;
    PlainMutex& operator=(const PlainMutex&) = delete;

    void Lock() { pthread_mutex_lock(&mutex_); }
    int TryLock() { return pthread_mutex_trylock(&mutex_) == 0 ? 1 : 0; }
    void Unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

// A condition variable waiting with a kzf::Mutex the caller holds.
class Condition {
public:
    explicit Condition(Mutex* mutex);
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    void Signal();
    void Broadcast();
    // Waits at most ms milliseconds (0 or negative: no limit). 1 when woken, 0 on time-out or
    // error. Like any condition, a wake-up may be spurious: callers re-check their predicate.
    int Wait(int ms);

private:
    Mutex* mutex_;
    pthread_cond_t cond_;
};

} // namespace kzf
