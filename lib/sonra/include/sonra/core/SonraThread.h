#pragma once
// The audio engine's own lock and thread primitives and its clock. The engine's threads (game,
// engine update, SDL's audio callback, the main thread's device events) meet only through these.
#include "sonra/SonraObject.h"

#include <pthread.h>

#include <cstdint>

namespace sonra {

// A plain (non-recursive) POSIX mutex.
class SonraMutex {
public:
    SonraMutex() { pthread_mutex_init(&mutex_, nullptr); }
    ~SonraMutex() { pthread_mutex_destroy(&mutex_); }
    SonraMutex(const SonraMutex&) = delete;
    SonraMutex& operator=(const SonraMutex&) = delete;

    void Lock() { pthread_mutex_lock(&mutex_); }
    void Unlock() { pthread_mutex_unlock(&mutex_); }
    // True when the mutex was taken.
    bool TryLock() { return pthread_mutex_trylock(&mutex_) == 0; }

private:
    pthread_mutex_t mutex_;
};

class SonraLockGuard {
public:
    explicit SonraLockGuard(SonraMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~SonraLockGuard() { mutex_.Unlock(); }
    SonraLockGuard(const SonraLockGuard&) = delete;
    SonraLockGuard& operator=(const SonraLockGuard&) = delete;

private:
    SonraMutex& mutex_;
};

// Readers share, a writer excludes everyone. Waiting polls every millisecond instead of
// sleeping on a condition: the engine's sections are short and the callers are few. Not
// re-entrant for writers; a reader that asks for the writer lock of the same lock waits forever.
class SonraRWLock {
public:
    void ReadLock();
    void ReadUnlock();
    void WriteLock();
    void WriteUnlock();

    int32_t Readers();
    bool HasWriter();

private:
    int32_t readers_ = 0;
    int32_t writer_ = 0;
    SonraMutex mutex_;
};

// A named thread that calls its callback, then sleeps one millisecond, until it is destroyed.
class SonraThread : public SonraObject {
public:
    using Callback = void (*)(void* user, int argument);
    static constexpr int kNameSize = 64;

    // A null callback makes no thread. A name longer than 63 characters is cut.
    SonraThread(Callback callback, void* user, int argument, const char* name);
    // Stops the loop and joins the thread (only one that was created).
    ~SonraThread();
    SonraThread(const SonraThread&) = delete;
    SonraThread& operator=(const SonraThread&) = delete;

    // While paused the loop keeps sleeping without calling the callback.
    void SetRunning(bool running);
    const char* GetName() const { return name_; }
    bool Exists() const { return created_; }

    // Tests make thread creation fail to show that nothing is joined then.
    static void FailNextCreationForTest();

private:
    static void* Body(void* self);

    Callback callback_;
    void* user_;
    int argument_;
    SonraMutex mutex_;
    bool running_ = true;
    bool alive_ = true;
    char name_[kNameSize] = {};
    pthread_t thread_{};
    // The thread exists and must be joined: a failed creation leaves nothing to join.
    bool created_ = false;
};

// Seconds from the monotonic clock.
double SonraClock();

} // namespace sonra
