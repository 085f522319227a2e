#include "quarra/task/CCpuTask.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/task/CCpuTaskQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace quarra;

// Producers post worker and frame tasks while four workers and the frame consumer take them:
// every task runs exactly once, and the groups and waits agree.
TEST(CpuTaskStress, EveryTaskRunsExactlyOnceAcrossWorkersAndTheFrameThread) {
    constexpr int kProducers = 4;
    constexpr int kTasks = 100000;
    constexpr int kPerProducer = kTasks / kProducers;

    CFrameTaskConsumer frame;
    CCpuTaskHandler::setWorkerCount(4, 16384);

    std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[kTasks]);
    for (int i = 0; i < kTasks; ++i) runs[i].store(0);
    std::atomic<int> finished{0};
    std::atomic<int> onFrameThread{0};
    const std::thread::id frameThread = std::this_thread::get_id();
    STaskGroup group;
    std::atomic<int> producersDone{0};

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int k = 0; k < kPerProducer; ++k) {
                const int index = p * kPerProducer + k;
                const bool forFrame = index % 5 == 0;
                auto body = [&, index, forFrame] {
                    runs[index].fetch_add(1, std::memory_order_relaxed);
                    if (forFrame && std::this_thread::get_id() == frameThread) onFrameThread.fetch_add(1);
                    finished.fetch_add(1, std::memory_order_release);
                };
                if (index % 97 == 0) {
                    // Now and then the producer waits for its own task, as owners of stack
                    // tasks do.
                    CCpuFunctorTask owned(forFrame ? getFrameConsumerMask() : getWorkerConsumerMask(), body);
                    owned.addToGroup(&group);
                    if (forFrame) CCpuFunctorTask::enqueue(&owned);
                    else owned.start();
                    while (!owned.isDone()) owned.wait(1000);
                    continue;
                }
                auto* task = new CCpuFunctorTask(forFrame ? getFrameConsumerMask() : getWorkerConsumerMask(), body, true);
                task->addToGroup(&group);
                if (forFrame) ASSERT_TRUE(CCpuFunctorTask::enqueue(task));
                else task->start();
            }
            producersDone.fetch_add(1);
        });
    }

    // This thread is the frame thread: it drains the frame queue a budget at a time.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while ((finished.load(std::memory_order_acquire) < kTasks || producersDone.load() < kProducers) &&
           std::chrono::steady_clock::now() < limit) {
        if (!frame.consume(false)) std::this_thread::yield();
    }
    for (auto& t : producers) t.join();
    CCpuTaskHandler::setWorkerCount(0, 0);

    ASSERT_EQ(finished.load(), kTasks);
    int wrong = 0;
    for (int i = 0; i < kTasks; ++i) wrong += runs[i].load() != 1;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(onFrameThread.load(), kTasks / 5);
    EXPECT_EQ(group.getCount(), 0);
    EXPECT_TRUE(CCpuTaskQueue::getWorkerQueue().isEmpty());
    EXPECT_TRUE(CCpuTaskQueue::getFrameQueue().isEmpty());
}

// The worker set grows and shrinks from several threads at once while the workers' own tasks
// ask for its size: the shrinking threads wait for their leavers outside the set's lock, and
// every task still runs once and every call ends.
TEST(CpuTaskStress, TheWorkerSetChangesFromSeveralThreadsWhileItsTasksAskForIt) {
    constexpr int kResizers = 3;
    constexpr int kRounds = 60;
    std::atomic<int> posted{0}, ran{0};
    std::atomic<bool> resizing{true};
    std::thread poster([&] {
        while (resizing.load()) {
            auto* task = new CCpuFunctorTask(getWorkerConsumerMask(), [&] {
                if (CCpuTaskHandler::getWorkerCount() >= 0) ran.fetch_add(1);
            }, true);
            posted.fetch_add(1);
            task->start();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<std::thread> resizers;
    for (int r = 0; r < kResizers; ++r)
        resizers.emplace_back([r] {
            for (int i = 0; i < kRounds; ++i) CCpuTaskHandler::setWorkerCount((i + r) % 5, 16384);
        });
    for (auto& t : resizers) t.join();
    resizing = false;
    poster.join();
    // Workers drain what is left, then none. A task is for the workers there were when it was
    // posted (the consumer mask), and leaving workers keep their ids while new ones start: the
    // most workers there can be take the lowest free ids again, among them every id a task
    // left may be for.
    CCpuTaskHandler::setWorkerCount(CCpuTaskHandler::kMaxWorkers, 16384);
    CCpuTaskHandler::setWorkerCount(0, 0);
    EXPECT_EQ(CCpuTaskHandler::getWorkerCount(), 0);
    EXPECT_EQ(ran.load(), posted.load());
    EXPECT_TRUE(CCpuTaskQueue::getWorkerQueue().isEmpty());
}
