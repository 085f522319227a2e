// The knocked-over prop pool taken from and returned to by several threads at once: some
// release their records, others return them as a dying segment does, one keeps reading the
// count. A record is never held by two threads (each writes and reads back its own mark while it
// holds one) and the pool ends empty.
#include "Game/World/KnockedProps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(KnockedPropPoolStress, TakeAndReturnFromSeveralThreads) {
    KnockedPropPool::Reset();
    std::atomic<int> clashes{0};
    std::atomic<int> taken{0};
    std::atomic<bool> stop{false};
    auto worker = [&](int id, bool remove) {
        for (int i = 0; i < 20000; ++i) {
            KnockedProp* record = KnockedPropPool::Take();
            if (!record) {
                std::this_thread::yield();
                continue;
            }
            taken.fetch_add(1, std::memory_order_relaxed);
            record->lifetime = id * 100000 + i;
            std::this_thread::yield();
            if (record->lifetime != id * 100000 + i) clashes.fetch_add(1);
            if (remove)
                KnockedPropPool::Remove(record);
            else
                record->Release();
        }
    };
    std::thread reader([&] {
        while (!stop.load()) {
            const int32_t count = KnockedPropPool::GetCount();
            if (count < -1 || count > KnockedPropPool::kSize) clashes.fetch_add(1);
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) threads.emplace_back(worker, t + 1, t % 3 == 0);
    for (std::thread& t : threads) t.join();
    stop = true;
    reader.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_GT(taken.load(), 0);
    EXPECT_EQ(KnockedPropPool::GetCount(), 0);
    KnockedPropPool::Reset();
}
