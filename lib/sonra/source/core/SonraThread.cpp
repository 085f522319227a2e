/*
 * A reader-writer lock that waits by polling, a worker thread that repeats a callback with a pause
 * between passes, and a monotonic clock. The lock's mutex protects only its counters and is free
 * again while a reader or writer holds the lock. The worker copies its two flags under a mutex,
 * and the owner steers it by changing them.
 */
#include "sonra/core/SonraThread.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace sonra {

void SonraRWLock::ReadLock() {
    mutex_.Lock();
    // Only a writer that holds the lock keeps readers out, not one that waits, so a thread may
    // nest read locks.
    while (writer_) {
        mutex_.Unlock();
        usleep(1000);
        mutex_.Lock();
    }
    ++readers_;
    mutex_.Unlock();
}

void SonraRWLock::ReadUnlock() {
    SonraLockGuard guard(mutex_);
    --readers_;
}

void SonraRWLock::WriteLock() {
    mutex_.Lock();
    // The caller's own read lock counts too: a thread that asks for the write lock while reading
    // waits forever.
    while (writer_ || readers_ != 0) {
        mutex_.Unlock();
        usleep(1000);
        mutex_.Lock();
    }
    writer_ = 1;
    mutex_.Unlock();
}

void SonraRWLock::WriteUnlock() {
    SonraLockGuard guard(mutex_);
    --writer_;
}

int32_t SonraRWLock::Readers() {
    SonraLockGuard guard(mutex_);
    return readers_;
}

bool SonraRWLock::HasWriter() {
    SonraLockGuard guard(mutex_);
    return writer_ != 0;
}

namespace {
std::atomic<bool> g_failNextCreation{false};
} // namespace

void SonraThread::FailNextCreationForTest() {
    g_failNextCreation.store(true);
}

SonraThread::SonraThread(Callback callback, void* user, int argument, const char* name)
    : callback_(callback), user_(user), argument_(argument) {
    std::strncpy(name_, name ? name : "SonraThread", kNameSize - 1);
    if (!callback_) {
        alive_ = false;
        return;
    }
    // The exchange clears the flag, so one request fails one creation. As with a real failure,
    // created_ is not set and the destructor joins nothing.
    if (g_failNextCreation.exchange(false)) return;
    if (pthread_create(&thread_, nullptr, &SonraThread::Body, this) != 0) return;
    created_ = true;
    // The mixer is fed from this thread: ask for a raised priority within what the policy allows
    // (an unprivileged process keeps what it has).
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(thread_, &policy, &param) == 0) {
        const int lowest = sched_get_priority_min(policy);
        const int highest = sched_get_priority_max(policy);
        // Aims for 32, kept within the policy's range: a range of 1 to 99 gives 32, and 0 to 0
        // gives 0.
        param.sched_priority = highest < 32 ? highest : (lowest <= 32 ? 32 : lowest);
        pthread_setschedparam(thread_, policy, &param);
    }
}

SonraThread::~SonraThread() {
    mutex_.Lock();
    running_ = false;
    alive_ = false;
    mutex_.Unlock();
    // Joined after the mutex is released, because Body needs it to see that alive_ is false. A
    // callback in progress finishes first, so the object must not be destroyed from its own
    // callback.
    if (created_) pthread_join(thread_, nullptr);
}

void SonraThread::SetRunning(bool running) {
    SonraLockGuard guard(mutex_);
    running_ = running;
}

void* SonraThread::Body(void* self) {
    SonraThread* thread = static_cast<SonraThread*>(self);
    thread->mutex_.Lock();
    bool running = thread->running_;
    bool alive = thread->alive_;
    thread->mutex_.Unlock();
    while (alive) {
        // Called without the mutex, so the callback may use SetRunning. Pausing does not wait for
        // a pass already under way.
        if (running) thread->callback_(thread->user_, thread->argument_);
        // A whole millisecond after every pass, however long the pass took, so that the
        // update never starves the game's threads.
        usleep(1000);
        thread->mutex_.Lock();
        running = thread->running_;
        alive = thread->alive_;
        thread->mutex_.Unlock();
    }
    return nullptr;
}

double SonraClock() {
    timespec now{};
    // Setting the wall clock does not move this one; only differences between readings have
    // meaning.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace sonra
