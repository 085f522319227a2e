#include "quarra/task/CCpuTask.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskHandler.h"
#include "quarra/task/CCpuTaskQueue.h"
#include "quarra/task/Condition.h"

#include "quarra/core/ProcessBufferHeap.h"
#include "quarra/core/Timer.h"

#include "TestSupport.h"

#include "kzf/app/App.h"
#include "kzf/app/AppPlatform.h"
#include "kzf/app/HeadlessShell.h"
#include "kzf/thread/ThreadRegistry.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace quarra;
using namespace std::chrono_literals;

namespace {

uint64_t nowUs() {
    return Timer::getRealTimeMicroseconds();
}

void busyFor(uint64_t microseconds) {
    const uint64_t end = nowUs() + microseconds;
    while (nowUs() < end) {
    }
}

// Every test leaves no worker and nothing queued behind.
class CpuTasks : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CCpuTaskHandler::getWorkerCount(), 0);
        ASSERT_TRUE(CCpuTaskQueue::getWorkerQueue().isEmpty());
        ASSERT_TRUE(CCpuTaskQueue::getFrameQueue().isEmpty());
    }
    void TearDown() override {
        CCpuTaskHandler::setWorkerCount(0, 0);
        EXPECT_EQ(getWorkerConsumerMask(), 0u);
    }
};

// A task whose condition the test can poke without finishing it, as a spurious wake-up would.
class PokableTask : public CCpuTask {
public:
    PokableTask() : CCpuTask(0) {}
    void start() override {}
    void run() override { finish(); }
    void poke() {
        Mutex.Lock();
        Cond.broadcast();
        Mutex.Unlock();
    }
};

} // namespace

TEST(TaskCondition, TimedWaitEndsOnTimeAndSignalWakes) {
    kzf::Mutex mutex;
    Condition cond(&mutex);
    mutex.Lock();
    const uint64_t t0 = nowUs();
    EXPECT_FALSE(cond.wait(120));
    const uint64_t waited = nowUs() - t0;
    mutex.Unlock();
    EXPECT_GE(waited, 119000u);
    EXPECT_LT(waited, 5000000u);

    std::atomic<bool> waiting{false};
    bool woken = false;
    std::thread waiter([&] {
        mutex.Lock();
        waiting = true;
        woken = cond.wait(10000);
        mutex.Unlock();
    });
    ASSERT_TRUE(kztest::waitFor([&] { return waiting.load(); }, 5s));
    // Once we hold the mutex, the waiter is inside its wait.
    mutex.Lock();
    EXPECT_FALSE(cond.signal());
    mutex.Unlock();
    waiter.join();
    EXPECT_TRUE(woken);
    EXPECT_FALSE(cond.broadcast());
}

TEST_F(CpuTasks, TaskWithoutConsumersRunsInsideStart) {
    const std::thread::id me = std::this_thread::get_id();
    std::thread::id ranOn;
    CCpuFunctorTask onStack(0, [&] { ranOn = std::this_thread::get_id(); });
    onStack.start();
    EXPECT_EQ(ranOn, me);
    EXPECT_TRUE(onStack.isDone());
    // Finished: wait answers false at once.
    const uint64_t t0 = nowUs();
    EXPECT_FALSE(onStack.wait(0));
    EXPECT_FALSE(onStack.wait(5000));
    EXPECT_LT(nowUs() - t0, 1000000u);

    // A heap task marked delete-when-done is gone afterwards (the sanitizer sees to leaks).
    int runs = 0;
    auto* heap = new CCpuFunctorTask(0, [&] { ++runs; }, true);
    heap->start();
    EXPECT_EQ(runs, 1);

    // Callables too big to live inside the task, and callables handed over ready-made, are
    // owned and released all the same.
    std::array<char, 256> big{};
    big[255] = 7;
    int seen = 0;
    CCpuFunctorTask bigTask(0, [big, &seen] { seen = big[255]; });
    bigTask.start();
    EXPECT_EQ(seen, 7);
    struct Counter : CCpuFunctorTask::IFunctor {
        explicit Counter(int* n) : n_(n) {}
        void invoke() override { ++*n_; }
        int* n_;
    };
    (new CCpuFunctorTask(0, new Counter(&runs), true))->start();
    EXPECT_EQ(runs, 2);
}

TEST_F(CpuTasks, WaitBlocksUntilFinishAndIgnoresSpuriousWakeUps) {
    PokableTask task;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = task.wait(0) ? 1 : 0; });
    std::this_thread::sleep_for(30ms);
    for (int i = 0; i < 5; ++i) {
        task.poke();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(result.load(), -1) << "a wake-up without finish ended the wait";
    task.run();
    waiter.join();
    EXPECT_EQ(result.load(), 1);

    // A timed wait also goes on waiting through wake-ups, and reports a finish in time.
    PokableTask timed;
    std::atomic<int> timedResult{-1};
    std::thread timedWaiter([&] { timedResult = timed.wait(20000) ? 1 : 0; });
    std::this_thread::sleep_for(20ms);
    timed.poke();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(timedResult.load(), -1);
    timed.run();
    timedWaiter.join();
    EXPECT_EQ(timedResult.load(), 1);
}

TEST_F(CpuTasks, TimedWaitOnATaskNobodyRunsEndsAfterItsTime) {
    PokableTask task;
    std::thread poker([&] {
        std::this_thread::sleep_for(300ms);
        task.poke();
    });
    const uint64_t t0 = nowUs();
    EXPECT_FALSE(task.wait(1500));
    const uint64_t waited = nowUs() - t0;
    poker.join();
    EXPECT_GE(waited, 1499000u);
    EXPECT_LT(waited, 6000000u);
}

TEST_F(CpuTasks, WorkerCountIsCappedAt16AndZeroDrainsTheQueue) {
    CCpuTaskHandler::setWorkerCount(20, 16384);
    EXPECT_EQ(CCpuTaskHandler::getWorkerCount(), 16);
    EXPECT_EQ(std::popcount(getWorkerConsumerMask()), 16);
    // Shrinking keeps the first ones.
    CCpuTaskHandler::setWorkerCount(3, 16384);
    EXPECT_EQ(CCpuTaskHandler::getWorkerCount(), 3);
    EXPECT_EQ(std::popcount(getWorkerConsumerMask()), 3);

    // Queue more than the workers can finish before they are told to stop.
    std::atomic<int> ran{0};
    const int kTasks = 200;
    for (int i = 0; i < kTasks; ++i) {
        auto* task = new CCpuFunctorTask(getWorkerConsumerMask(), [&] {
            std::this_thread::sleep_for(200us);
            ran.fetch_add(1);
        }, true);
        task->start();
    }
    CCpuTaskHandler::setWorkerCount(0, 0);
    EXPECT_EQ(ran.load(), kTasks);
    EXPECT_EQ(CCpuTaskHandler::getWorkerCount(), 0);
    EXPECT_EQ(getWorkerConsumerMask(), 0u);
    EXPECT_TRUE(CCpuTaskQueue::getWorkerQueue().isEmpty());
}

TEST_F(CpuTasks, WorkersRunTasksWithTheirScratchHeapAndNotOnTheCaller) {
    CCpuTaskHandler::setWorkerCount(2, 49152);
    std::thread::id ranOn;
    size_t heapBytes = 0;
    CCpuFunctorTask task(getWorkerConsumerMask(), [&] {
        ranOn = std::this_thread::get_id();
        heapBytes = getProcessBufferHeap()->blockBytes();
    });
    task.start();
    // False either way when it was done before the wait began: the done flag tells.
    task.wait(20000);
    EXPECT_TRUE(task.isDone());
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(heapBytes, 49152u);
}

TEST_F(CpuTasks, FrameTaskInTheWorkerQueueIsNeverTakenAndDoesNotBlockStopping) {
    CFrameTaskConsumer frame;
    CCpuTaskHandler::setWorkerCount(4, 16384);
    std::atomic<bool> frameTaskRan{false};
    CCpuFunctorTask frameOnly(getFrameConsumerMask(), [&] { frameTaskRan = true; });
    ASSERT_EQ(frameOnly.getConsumerMask(), frame.getId());
    frameOnly.start();   // the worker queue: no worker may take it

    // The workers are alive and busy with their own work meanwhile.
    for (int i = 0; i < 20; ++i) {
        CCpuFunctorTask work(getWorkerConsumerMask(), [] {});
        work.start();
        work.wait(20000);
        EXPECT_TRUE(work.isDone());
    }
    EXPECT_FALSE(frameOnly.wait(100));
    EXPECT_FALSE(frameTaskRan.load());

    // Stopping "when the queue is empty" ends although the frame task is still queued.
    CCpuTaskHandler::setWorkerCount(0, 0);
    EXPECT_EQ(CCpuTaskHandler::getWorkerCount(), 0);
    EXPECT_FALSE(frameTaskRan.load());
    EXPECT_EQ(CCpuTaskQueue::getWorkerQueue().getSize(), 1u);
    EXPECT_TRUE(CCpuTaskQueue::getWorkerQueue().remove(&frameOnly));
    EXPECT_FALSE(CCpuTaskQueue::getWorkerQueue().remove(&frameOnly));
}

TEST_F(CpuTasks, FrameConsumerRunsAtLeastOneTaskAndStopsAfterTheBudget) {
    CFrameTaskConsumer frame;
    EXPECT_EQ(getFrameConsumerMask() & frame.getId(), frame.getId());
    EXPECT_EQ(getWorkerConsumerMask() & frame.getId(), 0u);
    EXPECT_EQ(frame.getTaskType(), getFrameTaskType());
    EXPECT_FALSE(frame.consume(false));

    // Each of these alone crosses the budget: one per call.
    std::atomic<int> longRan{0};
    std::vector<std::unique_ptr<CCpuFunctorTask>> longTasks;
    for (int i = 0; i < 3; ++i) {
        longTasks.push_back(std::make_unique<CCpuFunctorTask>(getFrameConsumerMask(), [&] {
            busyFor(1500);
            longRan.fetch_add(1);
        }));
        ASSERT_TRUE(CCpuFunctorTask::enqueue(longTasks.back().get()));
    }
    for (int call = 1; call <= 3; ++call) {
        EXPECT_TRUE(frame.consume(false));
        EXPECT_EQ(longRan.load(), call);
    }
    EXPECT_FALSE(frame.consume(false));

    // Short tasks: several per call, never all 20 (together they take 5 ms), all in the end.
    std::atomic<int> shortRan{0};
    for (int i = 0; i < 20; ++i) {
        auto* task = new CCpuFunctorTask(getFrameConsumerMask(), [&] {
            busyFor(250);
            shortRan.fetch_add(1);
        }, true);
        ASSERT_TRUE(CCpuFunctorTask::enqueue(task));
    }
    EXPECT_TRUE(frame.consume(false));
    const int first = shortRan.load();
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 5);
    for (int calls = 0; shortRan.load() < 20 && calls < 20; ++calls) frame.consume(false);
    EXPECT_EQ(shortRan.load(), 20);
    EXPECT_TRUE(CCpuTaskQueue::getFrameQueue().isEmpty());
}

TEST_F(CpuTasks, TaskGroupsCountTheirUnfinishedTasksDown) {
    CCpuTaskHandler::setWorkerCount(2, 16384);
    STaskGroup all;
    STaskGroup evens;
    std::vector<std::unique_ptr<CCpuFunctorTask>> tasks;
    for (int i = 0; i < 10; ++i) {
        tasks.push_back(std::make_unique<CCpuFunctorTask>(getWorkerConsumerMask(), [] { std::this_thread::sleep_for(1ms); }));
        tasks.back()->addToGroup(&all);
        if (i % 2 == 0) tasks.back()->addToGroup(&evens);
    }
    EXPECT_EQ(all.getCount(), 10);
    EXPECT_EQ(evens.getCount(), 5);
    for (auto& t : tasks) t->start();
    for (auto& t : tasks) t->wait(20000);
    EXPECT_TRUE(all.isDone());
    EXPECT_TRUE(evens.isDone());

    // A group counts a task until its finish, not its start.
    STaskGroup one;
    CCpuFunctorTask held(0, [] {});
    held.addToGroup(&one);
    EXPECT_EQ(one.getCount(), 1);
    held.start();
    EXPECT_EQ(one.getCount(), 0);
}

TEST_F(CpuTasks, StopModesOfAWorkerConsumer) {
    // Mode 3 asks the running task to cancel; the worker ends without draining the queue.
    auto consumer = std::make_unique<CWorkerTaskConsumer>();
    std::atomic<bool> started{false};
    CCpuFunctorTask* self = nullptr;
    CCpuFunctorTask cancellable(consumer->getId(), [&] {
        started = true;
        while (!self->isCancelRequested()) std::this_thread::yield();
    });
    self = &cancellable;
    CCpuFunctorTask left(consumer->getId(), [] {});
    cancellable.start();
    left.start();
    std::thread worker([&] {
        while (consumer->consume(true)) {
        }
    });
    ASSERT_TRUE(kztest::waitFor([&] { return started.load(); }, 10s));
    consumer->requestStop(CWorkerTaskConsumer::ESM_STOP_AND_CANCEL);
    worker.join();
    EXPECT_TRUE(cancellable.isDone());
    EXPECT_FALSE(left.isDone());
    EXPECT_TRUE(CCpuTaskQueue::getWorkerQueue().remove(&left));

    // Mode 2 stops a waiting worker at once.
    std::thread idle([&] {
        while (consumer->consume(true)) {
        }
    });
    std::this_thread::sleep_for(30ms);
    consumer->requestStop(CWorkerTaskConsumer::ESM_STOP);
    idle.join();
    EXPECT_EQ(consumer->getState(), CWorkerTaskConsumer::ESM_STOP);
}

TEST_F(CpuTasks, ConsumerIdsAreUniqueAndReturnedAndTaskTypesRunOut) {
    const uint32_t before = getWorkerConsumerMask();
    uint32_t ids = 0;
    {
        std::vector<std::unique_ptr<CWorkerTaskConsumer>> consumers;
        for (int i = 0; i < 5; ++i) {
            consumers.push_back(std::make_unique<CWorkerTaskConsumer>());
            const uint32_t id = consumers.back()->getId();
            EXPECT_EQ(std::popcount(id), 1);
            EXPECT_EQ(ids & id, 0u);
            ids |= id;
            EXPECT_EQ(consumers.back()->getTaskType(), getWorkerTaskType());
        }
        EXPECT_EQ(getWorkerConsumerMask(), before | ids);
    }
    EXPECT_EQ(getWorkerConsumerMask(), before);

    EXPECT_NE(getFrameTaskType(), getWorkerTaskType());
    uint32_t types = getFrameTaskType() | getWorkerTaskType();
    for (int i = 0; i < 40; ++i) {
        const uint32_t t = allocateTaskType();
        if (t == 0) break;
        EXPECT_EQ(std::popcount(t), 1);
        EXPECT_EQ(types & t, 0u);
        // The lowest free bit comes first.
        const uint32_t freeBits = ~types;
        EXPECT_EQ(t, freeBits & (0u - freeBits));
        types |= t;
    }
    EXPECT_EQ(types, 0xFFFFFFFFu);
    EXPECT_EQ(allocateTaskType(), 0u);
}

namespace {

// A shell under which only the thread that asked for it has a graphics context current.
thread_local bool t_hasContext = false;
class OneContextShell : public kzf::HeadlessShell {
public:
    kzf::GraphicsContext* GetCurrentContext() override {
        static char token;
        return t_hasContext ? reinterpret_cast<kzf::GraphicsContext*>(&token) : nullptr;
    }
};

class NoEventsApp : public kzf::App {
public:
    bool OnEvent(kzf::Event&) override { return false; }
};

} // namespace

TEST_F(CpuTasks, StoppingFromAThreadWithAContextRunsTheWorkersTasksMeanwhile) {
    OneContextShell shell;
    kzf::AppPlatform::Get()->SetShell(&shell);
    NoEventsApp app;
    t_hasContext = true;

    // The only worker waits for a task queued behind the one it runs: only the stopping
    // thread can run that one.
    CCpuTaskHandler::setWorkerCount(1, 16384);
    std::thread::id laterRanOn;
    CCpuFunctorTask later(getWorkerConsumerMask(), [&] { laterRanOn = std::this_thread::get_id(); });
    std::atomic<bool> blockerStarted{false};
    CCpuFunctorTask blocker(getWorkerConsumerMask(), [&] {
        blockerStarted = true;
        while (!later.isDone()) std::this_thread::sleep_for(1ms);
    });
    blocker.start();
    ASSERT_TRUE(kztest::waitFor([&] { return blockerStarted.load(); }, 10s));
    later.start();
    CCpuTaskHandler::setWorkerCount(0, 0);
    EXPECT_TRUE(blocker.isDone());
    EXPECT_TRUE(later.isDone());
    EXPECT_EQ(laterRanOn, std::this_thread::get_id());

    t_hasContext = false;
    kzf::AppPlatform::Get()->SetShell(nullptr);
}

namespace {

// Runs the stop on a thread of its own and waits a bounded time: a stop that deadlocks ends the
// test process with a message instead of hanging the run (its thread cannot be taken back).
void stopWorkersWithin(std::chrono::seconds limit, bool asContextThread) {
    const bool wasContextThread = kzf::App::IsContextThread();
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        if (asContextThread) {
            t_hasContext = true;
            kzf::GetThreadRegistry()->SetContextThread();
        }
        CCpuTaskHandler::setWorkerCount(0, 0);
        t_hasContext = false;
        done = true;
    });
    if (!kztest::waitFor([&] { return done.load(); }, limit)) {
        std::fprintf(stderr, "stopping the workers did not end within %d s\n", int(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    stopper.join();
    if (wasContextThread) kzf::GetThreadRegistry()->SetContextThread();
    else if (asContextThread) kzf::GetThreadRegistry()->ClearContextThread();
}

} // namespace

// A worker's last task may ask for the worker set (a texture load asks how many workers there
// are) while the set is being shrunk: the stop must not hold the set's lock while it waits.
TEST_F(CpuTasks, AWorkersLastTaskMayAskForTheWorkerCountWhileTheWorkersStop) {
    CCpuTaskHandler::setWorkerCount(2, 16384);
    std::atomic<bool> stopping{false};
    std::atomic<int32_t> seen{-1};
    auto* asks = new CCpuFunctorTask(getWorkerConsumerMask(), [&] {
        while (!stopping.load()) std::this_thread::sleep_for(1ms);
        // Long enough for the stop to be waiting for this worker.
        std::this_thread::sleep_for(100ms);
        seen = CCpuTaskHandler::getWorkerCount();
    }, true);
    asks->start();
    stopping = true;
    stopWorkersWithin(30s, false);
    EXPECT_EQ(seen.load(), 0);
    EXPECT_EQ(CCpuTaskHandler::getWorkerCount(), 0);
}

// A worker waiting for graphics work queued for the context thread (a shader it needs) ends
// when the context thread stops the workers: that thread runs the frame tasks as it waits.
TEST_F(CpuTasks, StoppingOnTheContextThreadRunsTheFrameTasksAWorkerWaitsFor) {
    OneContextShell shell;
    kzf::AppPlatform::Get()->SetShell(&shell);
    NoEventsApp app;
    CFrameTaskConsumer frame;
    ASSERT_EQ(CFrameTaskConsumer::getNewest(), &frame);

    CCpuTaskHandler::setWorkerCount(1, 16384);
    std::atomic<bool> waiting{false};
    std::thread::id graphicsRanOn;
    auto* needsGraphics = new CCpuFunctorTask(getWorkerConsumerMask(), [&] {
        CCpuFunctorTask graphics(getFrameConsumerMask(), [&] { graphicsRanOn = std::this_thread::get_id(); });
        ASSERT_TRUE(CCpuFunctorTask::enqueue(&graphics));
        waiting = true;
        graphics.wait(0);
    }, true);
    needsGraphics->start();
    ASSERT_TRUE(kztest::waitFor([&] { return waiting.load(); }, 10s));
    stopWorkersWithin(30s, true);
    EXPECT_NE(graphicsRanOn, std::thread::id());
    EXPECT_NE(graphicsRanOn, std::this_thread::get_id());
    EXPECT_TRUE(CCpuTaskQueue::getFrameQueue().isEmpty());

    kzf::AppPlatform::Get()->SetShell(nullptr);
}

// At the end no frame comes to run what is queued for it: the context thread runs it, all of
// it, without the frame's time budget, up to the limit it gives.
TEST_F(CpuTasks, PendingFrameTasksRunToTheLimitWithoutABudget) {
    CFrameTaskConsumer frame;
    std::atomic<int> ran{0};
    for (int i = 0; i < 30; ++i) {
        auto* task = new CCpuFunctorTask(getFrameConsumerMask(), [&] {
            busyFor(250);
            ran.fetch_add(1);
        }, true);
        ASSERT_TRUE(CCpuFunctorTask::enqueue(task));
    }
    EXPECT_EQ(frame.runPending(10), 10);
    EXPECT_EQ(ran.load(), 10);
    EXPECT_EQ(frame.runPending(100), 20);
    EXPECT_EQ(ran.load(), 30);
    EXPECT_EQ(frame.runPending(100), 0);
    EXPECT_TRUE(CCpuTaskQueue::getFrameQueue().isEmpty());
}
