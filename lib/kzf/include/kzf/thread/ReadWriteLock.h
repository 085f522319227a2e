#pragma once
#include "kzf/thread/Mutex.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace kzf {

namespace detail {

// The read locks of ReadWriteLocks the calling thread holds, one entry per read (a nested
// read adds another). A thread that already reads may read again while a writer waits for
// the readers to leave: blocking it would wait for a writer that waits for it. Reads beyond the
// slots are kept in a list outside (OverflowRead). Zero-initialised per thread.
struct HeldReads {
    static constexpr int32_t kSlots = 14;
    int32_t count;
    int32_t overflow;
    const void* locks[kSlots];
};
extern __thread HeldReads t_heldReads;

void OverflowRead(const void* lock);
// Removes one entry of the lock that is not the last one noted.
void DropEarlierRead(const void* lock);
bool HoldsRead(const void* lock);

inline void NoteRead(const void* lock) {
    HeldReads& held = t_heldReads;
    if (held.count < HeldReads::kSlots && held.overflow == 0) held.locks[held.count++] = lock;
    else OverflowRead(lock);
}

inline void DropRead(const void* lock) {
    HeldReads& held = t_heldReads;
    if (held.overflow == 0 && held.count > 0 && held.locks[held.count - 1] == lock) --held.count;
    else DropEarlierRead(lock);
}

} // namespace detail

// A shared lock taken by busy waiting, with one recursive writer and time-outs in
// milliseconds (negative: no limit). A thread that reads may read again, also while a writer
// waits; the writer may read. Works for any number of threads: each thread keeps its own
// nesting count per lock, the lock keeps only the number of reading threads.
class RecursiveReadLock {
public:
    RecursiveReadLock() = default;
    ~RecursiveReadLock();
    RecursiveReadLock(const RecursiveReadLock&) = delete;
    RecursiveReadLock& operator=(const RecursiveReadLock&) = delete;

    // 1 when taken, 0 after the time-out.
    int Lock(int timeoutMs = -1);
    int Unlock();
    int WriteLock(int timeoutMs = -1);
    int WriteUnlock();

    // The nesting count of the calling thread's reads.
    int ReadDepth() const;
    bool IsWriter() const;

private:
    std::atomic<int32_t> readers_{0};   // threads holding at least one read
    std::atomic<int32_t> writer_{0};    // thread index of the writer, 0 when none
    int32_t writeCount_ = 0;            // only the writer touches it
};

// A blocking read-write lock with a recursive writer that may also read. Time-outs in
// milliseconds; 0 or negative means no limit. A writer that waits for the readers to leave
// keeps new readers out (so that a stream of reads cannot starve it), but a thread that
// already reads may read again. Reads that meet no writer cost one compare-and-swap and one
// atomic subtraction besides noting the read for the thread; the mutex and conditions are only
// used when a writer is present or waited for. A read is released on the thread that took it.
class ReadWriteLock {
public:
    ReadWriteLock();
    ~ReadWriteLock() = default;
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    int ReadLock(int timeoutMs = 0) {
        uint64_t s = state_.load(std::memory_order_relaxed);
        if (!(s & kWriter) && state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            detail::NoteRead(this);
            return 1;
        }
        return ReadLockSlow(timeoutMs);
    }
    int ReadUnlock() {
        detail::DropRead(this);
        uint64_t prev = state_.fetch_sub(1, std::memory_order_release);
        // The last reader out lets a waiting writer in.
        if ((prev & kWriter) && (prev & kReaderMask) == 1) WakeWriters();
        return 1;
    }
    int WriteLock(int timeoutMs = 0);
    int WriteUnlock();

private:
    static constexpr uint64_t kReaderMask = 0xFFFFFFFFull;
    static constexpr uint64_t kWriter = 1ull << 32;

    bool CallerWrites() const;
    int ReadLockSlow(int timeoutMs);
    void WakeWriters();

    // Reader count in the low word; the writer bit is set and cleared only under the mutex.
    std::atomic<uint64_t> state_{0};
    Mutex mutex_;
    Condition readers_;
    Condition writers_;
    int32_t writeCount_ = 0;                 // under the mutex
    std::atomic<pthread_t> writer_{};
    std::atomic<bool> hasWriter_{false};
};

class ReadLockGuard {
public:
    explicit ReadLockGuard(ReadWriteLock& lock) : lock_(lock) { lock_.ReadLock(); }
    ~ReadLockGuard() { lock_.ReadUnlock(); }
    ReadLockGuard(const ReadLockGuard&) = delete;
    ReadLockGuard& operator=(const ReadLockGuard&) = delete;

private:
    ReadWriteLock& lock_;
};

class WriteLockGuard {
public:
    explicit WriteLockGuard(ReadWriteLock& lock) : lock_(lock) { lock_.WriteLock(); }
    ~WriteLockGuard() { lock_.WriteUnlock(); }
    WriteLockGuard(const WriteLockGuard&) = delete;
    WriteLockGuard& operator=(const WriteLockGuard&) = delete;

private:
    ReadWriteLock& lock_;
};

} // namespace kzf
