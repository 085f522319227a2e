// The framework's locks against a bare pthread mutex, uncontended and with two threads on a
// short section.
#include "kzf/app/AppPlatform.h"
#include "kzf/thread/Mutex.h"
#include "kzf/thread/SpinLock.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <pthread.h>

namespace {

alignas(64) kzf::SpinLock g_spin;
alignas(64) kzf::Mutex g_mutex;
alignas(64) pthread_mutex_t g_pthread = PTHREAD_MUTEX_INITIALIZER;
alignas(64) long g_counter = 0;

template <class Lock, class Unlock>
void Section(benchmark::State& state, Lock lock, Unlock unlock) {
    for (auto _ : state) {
        lock();
        benchmark::DoNotOptimize(++g_counter);
        unlock();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SpinLock(benchmark::State& s) { Section(s, [] { g_spin.Lock(); }, [] { g_spin.Unlock(); }); }
void BM_KzfMutex(benchmark::State& s) { Section(s, [] { g_mutex.Lock(); }, [] { g_mutex.Unlock(); }); }
void BM_PthreadMutex(benchmark::State& s) {
    Section(s, [] { pthread_mutex_lock(&g_pthread); }, [] { pthread_mutex_unlock(&g_pthread); });
}

} // namespace

BENCHMARK(BM_SpinLock)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_KzfMutex)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_PthreadMutex)->Threads(1)->Threads(2)->UseRealTime();
// bench-pair: BM_SpinLock/threads:1 vs BM_PthreadMutex/threads:1 >= 1
// bench-pair: BM_SpinLock/threads:2 vs BM_PthreadMutex/threads:2 >= 1
// bench-pair: BM_KzfMutex/threads:1 vs BM_PthreadMutex/threads:1 >= 1/1.05
// bench-pair: BM_KzfMutex/threads:2 vs BM_PthreadMutex/threads:2

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
