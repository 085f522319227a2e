// Threads hammer each lock around a plain counter; any lost exclusion shows up as a wrong
// total here and as a race under ThreadSanitizer.
#include "kzf/thread/Mutex.h"
#include "kzf/thread/ReadWriteLock.h"
#include "kzf/thread/SpinLock.h"
#include "kzf/thread/Thread.h"

#include "kzf/thread/Time.h"

#include <gtest/gtest.h>

#include <atomic>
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

// A thread that reads and reads again while a writer waits for it gets its second read at once
// (the writer waits for that thread, so blocking it would never end); a thread that does not
// read yet stays behind the waiting writer, which gets the lock once the reads are gone.
// Every wait has a time-out, so a regression fails instead of hanging.
TEST(LockStress, NestedReadPassesAWaitingWriterWhileNewReadersQueue) {
    kzf::ReadWriteLock lock;
    ASSERT_EQ(lock.ReadLock(5000), 1);
    std::atomic<bool> writerStarted{false}, writerIn{false};
    int writeResult = -1;
    long shared = 0;
    std::thread writer([&] {
        writerStarted = true;
        writeResult = lock.WriteLock(5000);
        writerIn = true;
        shared = 1;
        lock.WriteUnlock();
    });
    while (!writerStarted) kzf::Sleep(1);
    kzf::Sleep(50);   // the writer is waiting for this thread's read by now
    ASSERT_FALSE(writerIn.load());

    const int64_t t0 = kzf::GetTimeMs();
    EXPECT_EQ(lock.ReadLock(3000), 1) << "the nested read waited for the writer";
    EXPECT_LT(kzf::GetTimeMs() - t0, 1000);
    int newcomer = -1;
    std::thread reader([&] { newcomer = lock.ReadLock(100); if (newcomer == 1) lock.ReadUnlock(); });
    reader.join();
    EXPECT_EQ(newcomer, 0) << "a new reader overtook the waiting writer";
    EXPECT_FALSE(writerIn.load());
    EXPECT_EQ(shared, 0);
    lock.ReadUnlock();
    lock.ReadUnlock();
    writer.join();
    EXPECT_EQ(writeResult, 1);
    EXPECT_EQ(shared, 1);
}

// Readers that hold a read across calls which read again (and read other locks in between)
// while writers keep coming: nothing waits for good, and writers still count exactly.
TEST(LockStress, NestedReadsAcrossCallsNeverStallWriters) {
    constexpr int kNestedRounds = 4000;
    kzf::ReadWriteLock outer, inner;
    long counter = 0, innerCounter = 0;
    std::atomic<int> timedOut{0}, started{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([&, t] {
            // All at once, so that writers meet readers in the middle of their nesting.
            started.fetch_add(1);
            while (started.load() < kThreads) kzf::Yield();
            for (int i = 0; i < kNestedRounds && timedOut.load() == 0; ++i) {
                if ((t + i) % 3 == 0) {
                    if (outer.WriteLock(5000) != 1) { ++timedOut; continue; }
                    ++counter;
                    outer.WriteUnlock();
                    if (inner.WriteLock(5000) != 1) { ++timedOut; continue; }
                    ++innerCounter;
                    inner.WriteUnlock();
                    continue;
                }
                if (outer.ReadLock(5000) != 1) { ++timedOut; continue; }
                long seen = counter;
                // Deeper than the slots a thread keeps in place, another lock in between, and
                // pauses that let writers start waiting.
                int depth = 1 + (t + i) % 20;
                int taken = 0;
                for (; taken < depth; ++taken) {
                    if (taken % 4 == 1) kzf::Yield();
                    if (outer.ReadLock(5000) != 1) { ++timedOut; break; }
                    if (taken % 5 == 2 && inner.ReadLock(5000) == 1) {
                        (void)innerCounter;
                        inner.ReadUnlock();
                    }
                }
                EXPECT_EQ(seen, counter);
                for (int k = 0; k < taken; ++k) outer.ReadUnlock();
                outer.ReadUnlock();
            }
        });
    }
    for (auto& th : ts) th.join();
    ASSERT_EQ(timedOut.load(), 0);
    long writes = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kNestedRounds; ++i)
            if ((t + i) % 3 == 0) ++writes;
    EXPECT_EQ(counter, writes);
    EXPECT_EQ(innerCounter, writes);
}
