#include "kzf/thread/ReadWriteLock.h"

#include "kzf/thread/Thread.h"
#include "kzf/thread/Time.h"

#include <vector>

namespace kzf {

namespace {

// The calling thread's read nesting per RecursiveReadLock. Threads rarely hold more than a
// few locks at once, so a short list searched linearly beats any map.
struct ReadEntry {
    const RecursiveReadLock* lock;
    int32_t depth;
};

thread_local std::vector<ReadEntry> t_reads;

ReadEntry* FindRead(const RecursiveReadLock* lock) {
    for (ReadEntry& e : t_reads)
        if (e.lock == lock) return &e;
    return nullptr;
}

void DropRead(const RecursiveReadLock* lock) {
    for (size_t i = 0; i < t_reads.size(); ++i) {
        if (t_reads[i].lock == lock) {
            t_reads[i] = t_reads.back();
            t_reads.pop_back();
            return;
        }
    }
}

// Measures a time-out from the first failed attempt, as a lock's callers expect.
class Deadline {
public:
    explicit Deadline(int timeoutMs) : timeoutMs_(timeoutMs) {}
    bool Expired() {
        if (timeoutMs_ < 0) return false;
        int64_t now = GetTimeMs();
        if (start_ < 0) start_ = now;
        return now - start_ > timeoutMs_;
    }

private:
    int timeoutMs_;
    int64_t start_ = -1;
};

} // namespace

namespace detail {

__thread HeldReads t_heldReads;

namespace {

// Reads past the thread's slots, in the order taken. Once it is in use every later read goes
// here too until it empties, so that the slots stay the oldest reads.
thread_local std::vector<const void*> t_overflowReads;

} // namespace

void OverflowRead(const void* lock) {
    t_overflowReads.push_back(lock);
    t_heldReads.overflow = int32_t(t_overflowReads.size());
}

void DropEarlierRead(const void* lock) {
    HeldReads& held = t_heldReads;
    for (size_t i = t_overflowReads.size(); i-- > 0;) {
        if (t_overflowReads[i] == lock) {
            t_overflowReads.erase(t_overflowReads.begin() + std::ptrdiff_t(i));
            held.overflow = int32_t(t_overflowReads.size());
            return;
        }
    }
    for (int32_t i = held.count; i-- > 0;) {
        if (held.locks[i] == lock) {
            for (int32_t j = i + 1; j < held.count; ++j) held.locks[j - 1] = held.locks[j];
            --held.count;
            // Keep the overflow list behind full slots only.
            if (!t_overflowReads.empty()) {
                held.locks[held.count++] = t_overflowReads.front();
                t_overflowReads.erase(t_overflowReads.begin());
                held.overflow = int32_t(t_overflowReads.size());
            }
            return;
        }
    }
}

bool HoldsRead(const void* lock) {
    const HeldReads& held = t_heldReads;
    for (int32_t i = 0; i < held.count; ++i)
        if (held.locks[i] == lock) return true;
    for (const void* l : t_overflowReads)
        if (l == lock) return true;
    return false;
}

} // namespace detail

RecursiveReadLock::~RecursiveReadLock() = default;

int RecursiveReadLock::ReadDepth() const {
    const ReadEntry* e = FindRead(this);
    return e ? e->depth : 0;
}

bool RecursiveReadLock::IsWriter() const {
    return writer_.load(std::memory_order_acquire) == GetThreadIndex();
}

int RecursiveReadLock::Lock(int timeoutMs) {
    const int32_t me = GetThreadIndex();
    if (ReadEntry* e = FindRead(this)) {
        ++e->depth;
        return 1;
    }
    Deadline deadline(timeoutMs);
    for (;;) {
        int32_t w = writer_.load(std::memory_order_acquire);
        if (w == 0 || w == me) {
            readers_.fetch_add(1, std::memory_order_acq_rel);
            w = writer_.load(std::memory_order_acquire);
            if (w == 0 || w == me) {
                t_reads.push_back(ReadEntry{this, 1});
                return 1;
            }
            readers_.fetch_sub(1, std::memory_order_acq_rel);
        }
        if (deadline.Expired()) return 0;
        Sleep(0);
    }
}

int RecursiveReadLock::Unlock() {
    ReadEntry* e = FindRead(this);
    if (!e) return 1;
    if (--e->depth == 0) {
        DropRead(this);
        readers_.fetch_sub(1, std::memory_order_acq_rel);
    }
    return 1;
}

int RecursiveReadLock::WriteLock(int timeoutMs) {
    const int32_t me = GetThreadIndex();
    if (writer_.load(std::memory_order_acquire) == me) {
        ++writeCount_;
        return 1;
    }
    Deadline deadline(timeoutMs);
    for (;;) {
        int32_t expected = 0;
        if (writer_.compare_exchange_strong(expected, me, std::memory_order_acq_rel)) break;
        if (deadline.Expired()) return 0;
        Sleep(0);
    }
    ++writeCount_;
    // New readers stay out now; wait for the ones inside to leave. A writer that reads itself
    // waits for its own read, as callers of this lock expect, until its time-out.
    while (readers_.load(std::memory_order_acquire) != 0) {
        if (deadline.Expired()) {
            if (--writeCount_ == 0) writer_.store(0, std::memory_order_release);
            return 0;
        }
        Sleep(0);
    }
    return 1;
}

int RecursiveReadLock::WriteUnlock() {
    if (writer_.load(std::memory_order_acquire) != GetThreadIndex()) return 1;
    if (--writeCount_ == 0) writer_.store(0, std::memory_order_release);
    return 1;
}

ReadWriteLock::ReadWriteLock() : mutex_(Mutex::Default), readers_(&mutex_), writers_(&mutex_) {}

bool ReadWriteLock::CallerWrites() const {
    return hasWriter_.load(std::memory_order_acquire) &&
           pthread_equal(writer_.load(std::memory_order_relaxed), pthread_self());
}

int ReadWriteLock::ReadLockSlow(int timeoutMs) {
    // The writer reads past its own bit; a thread that already reads passes a writer that waits
    // for it (no writer can hold the lock while this thread's read is counted).
    if (CallerWrites() || detail::HoldsRead(this)) {
        state_.fetch_add(1, std::memory_order_acquire);
        detail::NoteRead(this);
        return 1;
    }
    mutex_.Lock();
    for (;;) {
        uint64_t s = state_.load(std::memory_order_relaxed);
        if (!(s & kWriter)) {
            if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) break;
            continue;
        }
        if (readers_.Wait(timeoutMs) == 0 && timeoutMs > 0 && (state_.load(std::memory_order_relaxed) & kWriter)) {
            mutex_.Unlock();
            return 0;
        }
    }
    mutex_.Unlock();
    detail::NoteRead(this);
    return 1;
}

void ReadWriteLock::WakeWriters() {
    mutex_.Lock();
    writers_.Broadcast();
    mutex_.Unlock();
}

int ReadWriteLock::WriteLock(int timeoutMs) {
    mutex_.Lock();
    if (CallerWrites()) {
        ++writeCount_;
        mutex_.Unlock();
        return 1;
    }
    while (state_.load(std::memory_order_relaxed) & kWriter) {
        if (writers_.Wait(timeoutMs) == 0 && timeoutMs > 0 && (state_.load(std::memory_order_relaxed) & kWriter)) {
            mutex_.Unlock();
            return 0;
        }
    }
    // From here new readers queue behind us; wait for the ones inside.
    state_.fetch_or(kWriter, std::memory_order_relaxed);
    writer_.store(pthread_self(), std::memory_order_relaxed);
    hasWriter_.store(true, std::memory_order_release);
    writeCount_ = 1;
    while (state_.load(std::memory_order_acquire) & kReaderMask) {
        if (writers_.Wait(timeoutMs) == 0 && timeoutMs > 0 && (state_.load(std::memory_order_acquire) & kReaderMask)) {
            writeCount_ = 0;
            hasWriter_.store(false, std::memory_order_release);
            state_.fetch_and(~kWriter, std::memory_order_release);
            readers_.Broadcast();
            writers_.Broadcast();
            mutex_.Unlock();
            return 0;
        }
    }
    mutex_.Unlock();
    return 1;
}

int ReadWriteLock::WriteUnlock() {
    mutex_.Lock();
    if (writeCount_ > 0 && --writeCount_ == 0) {
        hasWriter_.store(false, std::memory_order_release);
        state_.fetch_and(~kWriter, std::memory_order_release);
        writers_.Broadcast();
        readers_.Broadcast();
    }
    mutex_.Unlock();
    return 1;
}

} // namespace kzf
