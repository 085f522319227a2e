// Threads hammer each lock around a plain counter; any lost exclusion shows up as a wrong
// total here and as a race under ThreadSanitizer.
#include "kzf/thread/Mutex.h"
#include "kzf/thread/ReadWriteLock.h"
#include "kzf/thread/SpinLock.h"
#include "kzf/thread/Thread.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 6;
constexpr int kRounds = 20000;

template <class Fn>
void Hammer(Fn&& fn) {
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) fn(t, i);
        });
    for (auto& th : ts) th.join();
}

} // namespace

TEST(LockStress, SpinLockCountsExactly) {
    kzf::SpinLock lock;
    long counter = 0;
    Hammer([&](int, int) {
        lock.Lock();
        ++counter;
        lock.Unlock();
    });
    EXPECT_EQ(counter, long(kThreads) * kRounds);
}

TEST(LockStress, MutexCountsExactly) {
    kzf::Mutex lock(kzf::Mutex::Recursive);
    long counter = 0;
    Hammer([&](int, int) {
        lock.Lock();
        lock.Lock();
        ++counter;
        lock.Unlock();
        lock.Unlock();
    });
    EXPECT_EQ(counter, long(kThreads) * kRounds);
}

TEST(LockStress, ReadWriteLockWritersCountExactlyWhileReadersRead) {
    kzf::ReadWriteLock lock;
    long counter = 0;
    Hammer([&](int t, int i) {
        if ((t + i) % 3 == 0) {
            lock.ReadLock(0);
            // A read under the shared lock; readers share it, so each keeps what it saw to itself.
            volatile long seen = counter;
            (void)seen;
            lock.ReadUnlock();
        } else {
            lock.WriteLock(0);
            lock.ReadLock(0);
            ++counter;
            lock.ReadUnlock();
            lock.WriteUnlock();
        }
    });
    long writes = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kRounds; ++i)
            if ((t + i) % 3 != 0) ++writes;
    EXPECT_EQ(counter, writes);
}

TEST(LockStress, RecursiveReadLockWritersCountExactly) {
    kzf::RecursiveReadLock lock;
    long counter = 0;
    std::atomic<long> reads{0};
    Hammer([&](int t, int i) {
        if ((t + i) % 2 == 0) {
            lock.Lock(-1);
            lock.Lock(-1);
            long seen = counter;
            (void)seen;
            ++reads;
            lock.Unlock();
            lock.Unlock();
        } else {
            lock.WriteLock(-1);
            lock.WriteLock(-1);
            ++counter;
            lock.WriteUnlock();
            lock.WriteUnlock();
        }
    });
    EXPECT_EQ(counter + reads.load(), long(kThreads) * kRounds);
    EXPECT_EQ(counter, long(kThreads) * kRounds / 2);
}
