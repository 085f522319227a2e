// The CPU task path against an everyday peer, on the same work in one binary:
//   batches of small tasks through the engine's workers   vs a std::mutex/condition_variable
//                                                             pool with as many threads
//   frame tasks posted and drained on one thread           (no peer: the frame queue's cost)
// Wall-clock times: the work runs on the pools' threads.
#include "quarra/core/EngineHooks.h"
#include "quarra/task/CCpuTask.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/task/CCpuTaskHandler.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/thread/ThreadRegistry.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kBatch = 1000;

// A few hundred nanoseconds of arithmetic, the size of a small loading step.
void work(std::atomic<uint64_t>& sink) {
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 64; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    sink.fetch_add(x & 1, std::memory_order_relaxed);
}

std::atomic<uint64_t> g_sink{0};

void BM_EngineWorkers(benchmark::State& state) {
    quarra::CCpuTaskHandler::setWorkerCount(int32_t(state.range(0)), 16384);
    for (auto _ : state) {
        quarra::STaskGroup group;
        for (int i = 0; i < kBatch; ++i) {
            auto* task = new quarra::CCpuFunctorTask(quarra::getWorkerConsumerMask(), [] { work(g_sink); }, true);
            task->addToGroup(&group);
            task->start();
        }
        while (!group.isDone()) std::this_thread::yield();
    }
    quarra::CCpuTaskHandler::setWorkerCount(0, 0);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EngineWorkers)->Arg(1)->Arg(4)->UseRealTime();

// The peer: a plain pool over the standard library with a counter per batch.
class StdPool {
public:
    explicit StdPool(int threads) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                for (;;) {
                    std::function<void()> job;
                    {
                        std::unique_lock<std::mutex> lock(mutex_);
                        cond_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
                        if (jobs_.empty()) return;
                        job = std::move(jobs_.front());
                        jobs_.pop_front();
                    }
                    job();
                }
            });
    }
    ~StdPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        cond_.notify_all();
        for (auto& t : threads_) t.join();
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        cond_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

void BM_StdPool(benchmark::State& state) {
    StdPool pool(int(state.range(0)));
    for (auto _ : state) {
        std::atomic<int> left{kBatch};
        for (int i = 0; i < kBatch; ++i)
            pool.post([&left] {
                work(g_sink);
                left.fetch_sub(1, std::memory_order_acq_rel);
            });
        while (left.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_StdPool)->Arg(1)->Arg(4)->UseRealTime();
// bench-pair: BM_EngineWorkers/1 vs BM_StdPool/1
// bench-pair: BM_EngineWorkers/4 vs BM_StdPool/4

void BM_FrameQueuePostAndDrain(benchmark::State& state) {
    quarra::CFrameTaskConsumer frame;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            quarra::CCpuFunctorTask::enqueue(
                new quarra::CCpuFunctorTask(quarra::getFrameConsumerMask(), [] { work(g_sink); }, true));
        while (frame.consume(false)) {
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_FrameQueuePostAndDrain);

} // namespace

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    quarra::engineDeviceStarted();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    quarra::engineDeviceEnded();
    platform.Threads().ReleaseMainThread();
    return 0;
}
