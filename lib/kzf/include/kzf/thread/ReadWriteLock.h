#pragma once
#include "kzf/thread/Mutex.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace kzf {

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
// milliseconds; 0 or negative means no limit. Reads that meet no writer cost one
// compare-and-swap and one atomic subtraction; the mutex and conditions are only used when a
// writer is present or waited for.
class ReadWriteLock {
public:
    ReadWriteLock();
    ~ReadWriteLock() = default;
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    int ReadLock(int timeoutMs = 0) {
        uint64_t s = state_.load(std::memory_order_relaxed);
        if (!(s & kWriter) && state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return 1;
        return ReadLockSlow(timeoutMs);
    }
    int ReadUnlock() {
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
