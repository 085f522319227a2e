// The framework's locks against a bare pthread mutex, uncontended and with two threads on a
// short section. Run with --benchmark_counters_tabular=true and compare items_per_second.
#include "kzf/app/AppPlatform.h"
#include "kzf/thread/Mutex.h"
#include "kzf/thread/SpinLock.h"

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

int main(int argc, char** argv) {
    kzf::AppPlatform platform(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
