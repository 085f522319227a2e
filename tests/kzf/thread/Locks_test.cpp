/*
 * Probes the spin lock and the two read/write locks one rule at a time: one thread holds a lock
 * while a helper std::thread tries to get it. An attempt yields 1 when the lock was taken and 0
 * when the time-out ran out, so result variables start at -1 to tell "not run" from both. The
 * helpers write plain variables, which the test reads only after join().
 */
#include "kzf/thread/ReadWriteLock.h"
#include "kzf/thread/SpinLock.h"
#include "kzf/thread/Thread.h"
#include "kzf/thread/Time.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

// Lock() returns how many retries it needed, which is what tells an uncontended lock (0) from a
// contended one here.
TEST(SpinLock, FreeLockCostsNoRetriesHeldLockManyAndStrayUnlockLeavesItFree) {
    kzf::SpinLock lock;
    EXPECT_EQ(lock.Lock(), 0u);
    uint32_t retries = 0;
    std::atomic<bool> started{false};
    std::thread other([&] {
        started.store(true);
        retries = lock.Lock();
        lock.Unlock();
    });
    // Held from the moment the other thread runs: on a loaded machine it may not be scheduled
    // within a fixed sleep of the start, and then it would find the lock free.
    while (!started.load()) kzf::Sleep(1);
    // The lock stays held for 100 ms after the other thread reported in, so its Lock() has to spin
    // well past the 64 retries asked for below.
    kzf::Sleep(100);
    lock.Unlock();
    other.join();
    EXPECT_GT(retries, 64u);

    // An Unlock() without a Lock() must not leave a state that makes the next Lock() wait.
    kzf::SpinLock idle;
    idle.Unlock();
    EXPECT_FALSE(idle.IsLocked());
    EXPECT_EQ(idle.Lock(), 0u);
    idle.Unlock();
}

TEST(RecursiveReadLock, NestedReadsNeedAsManyUnlocks) {
    kzf::RecursiveReadLock lock;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lock.Lock(-1), 1);
    EXPECT_EQ(lock.ReadDepth(), 3);
    // Three reads are held, so a writer on another thread has to give up after its 20 ms. Two
    // unlocks then bring the depth to 1, and the third frees the lock for writer2.
    int writeResult = -1;
    std::thread writer([&] { writeResult = lock.WriteLock(20); });
    writer.join();
    EXPECT_EQ(writeResult, 0);
    lock.Unlock();
    lock.Unlock();
    EXPECT_EQ(lock.ReadDepth(), 1);
    lock.Unlock();
    EXPECT_EQ(lock.ReadDepth(), 0);
    std::thread writer2([&] { writeResult = lock.WriteLock(-1); lock.WriteUnlock(); });
    writer2.join();
    EXPECT_EQ(writeResult, 1);
}

TEST(RecursiveReadLock, WriterTimingOutOnReaderLeavesNoWriter) {
    kzf::RecursiveReadLock lock;
    ASSERT_EQ(lock.Lock(-1), 1);
    int64_t dt = 0;
    int r = -1;
    std::thread writer([&] {
        // The clock is read inside the writer thread, so the time needed to start that thread does
        // not count towards the wait.
        int64_t t0 = kzf::GetTimeMs();
        r = lock.WriteLock(30);
        dt = kzf::GetTimeMs() - t0;
    });
    writer.join();
    EXPECT_EQ(r, 0);
    EXPECT_GE(dt, 30);
    EXPECT_LT(dt, 2000);
    lock.Unlock();
    // No writer stays recorded: another thread reads at once.
    int readResult = -1;
    std::thread reader([&] { readResult = lock.Lock(0); lock.Unlock(); });
    reader.join();
    EXPECT_EQ(readResult, 1);
}

// The same thread takes write, write, read and gives them back in reverse. After the read and one
// write are released it must still be the writer; only the second WriteUnlock() ends that.
TEST(RecursiveReadLock, WriterReentersAndReadsInsideItsWrite) {
    kzf::RecursiveReadLock lock;
    ASSERT_EQ(lock.WriteLock(-1), 1);
    EXPECT_EQ(lock.WriteLock(0), 1);
    EXPECT_EQ(lock.Lock(0), 1);
    EXPECT_TRUE(lock.IsWriter());
    int other = -1;
    std::thread reader([&] { other = lock.Lock(20); });
    reader.join();
    EXPECT_EQ(other, 0);
    lock.Unlock();
    lock.WriteUnlock();
    EXPECT_TRUE(lock.IsWriter());
    lock.WriteUnlock();
    EXPECT_FALSE(lock.IsWriter());
}

TEST(RecursiveReadLock, WorksForThreadsWithIndicesAboveEight) {
    // Take enough indices that the threads below get ones past the first eight.
    std::vector<std::thread> burn;
    for (int i = 0; i < 10; ++i) burn.emplace_back([] { kzf::GetThreadIndex(); });
    for (auto& t : burn) t.join();

    kzf::RecursiveReadLock lock;
    std::atomic<int> readers{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> ts;
    std::atomic<int32_t> maxIndex{0};
    for (int i = 0; i < 12; ++i) {
        ts.emplace_back([&] {
            int32_t idx = kzf::GetThreadIndex();
            int32_t m = maxIndex.load();
            // A failed exchange reloads m, so the loop ends once a larger index is stored. With
            // idx 9 and m 5, if another thread stores 11 first, m becomes 11 and 9 is dropped.
            while (idx > m && !maxIndex.compare_exchange_weak(m, idx)) {}
            ASSERT_EQ(lock.Lock(-1), 1);
            ASSERT_EQ(lock.Lock(-1), 1);
            ++readers;
            while (!release) kzf::Sleep(1);
            lock.Unlock();
            lock.Unlock();
        });
    }
    // Each thread counts itself after its second Lock(), so at 12 all of them hold two reads and
    // maxIndex has its final value.
    ASSERT_TRUE(kztest::waitFor([&] { return readers.load() == 12; }, 5s));
    EXPECT_GT(maxIndex.load(), 8);
    int w = -1;
    std::thread writer([&] { w = lock.WriteLock(10); });
    writer.join();
    EXPECT_EQ(w, 0);
    release = true;
    for (auto& t : ts) t.join();
    std::thread writer2([&] { w = lock.WriteLock(-1); lock.WriteUnlock(); });
    writer2.join();
    EXPECT_EQ(w, 1);
}

TEST(ReadWriteLock, ReadBlocksUntilWriterReleasesAndTimesOut) {
    kzf::ReadWriteLock lock;
    ASSERT_EQ(lock.WriteLock(0), 1);
    int r = -1;
    int64_t dt = 0;
    std::thread timed([&] {
        int64_t t0 = kzf::GetTimeMs();
        r = lock.ReadLock(10);
        dt = kzf::GetTimeMs() - t0;
    });
    timed.join();
    EXPECT_EQ(r, 0);
    EXPECT_GE(dt, 9);
    EXPECT_LT(dt, 2000);

    std::atomic<bool> got{false};
    std::thread blocking([&] {
        lock.ReadLock(0);
        got = true;
        lock.ReadUnlock();
    });
    // The time-out 0 means no limit for this lock: the reader has to sit through these 30 ms and
    // get in only after WriteUnlock().
    kzf::Sleep(30);
    EXPECT_FALSE(got.load());
    lock.WriteUnlock();
    blocking.join();
    EXPECT_TRUE(got.load());
}

TEST(ReadWriteLock, WriterReadsAndReentersWithoutWaiting) {
    kzf::ReadWriteLock lock;
    ASSERT_EQ(lock.WriteLock(0), 1);
    EXPECT_EQ(lock.ReadLock(10), 1);
    EXPECT_EQ(lock.WriteLock(10), 1);
    lock.WriteUnlock();
    lock.ReadUnlock();
    lock.WriteUnlock();
    int w = -1;
    // Another thread can take the write lock only if the three releases above balanced the write,
    // read and write exactly.
    std::thread other([&] { w = lock.WriteLock(100); lock.WriteUnlock(); });
    other.join();
    EXPECT_EQ(w, 1);
}

TEST(ReadWriteLock, WriterWaitsForReadersAndTimesOut) {
    kzf::ReadWriteLock lock;
    ASSERT_EQ(lock.ReadLock(0), 1);
    int w = -1;
    std::thread writer([&] { w = lock.WriteLock(15); });
    writer.join();
    EXPECT_EQ(w, 0);
    lock.ReadUnlock();
    // The writer that timed out must leave no claim behind, or this second one would not get the
    // lock after the read is gone.
    std::thread writer2([&] { w = lock.WriteLock(0); lock.WriteUnlock(); });
    writer2.join();
    EXPECT_EQ(w, 1);
}
