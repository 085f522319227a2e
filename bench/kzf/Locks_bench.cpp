// The framework's locks against a bare pthread mutex, uncontended and with two threads on a
// short section; the read-write lock read-locked (alone and nested in a second read) beside a
// pthread read-write lock.
#include "kzf/app/AppPlatform.h"
#include "kzf/thread/Mutex.h"
#include "kzf/thread/ReadWriteLock.h"
#include "kzf/thread/SpinLock.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <pthread.h>

namespace {

alignas(64) kzf::SpinLock g_spin;
alignas(64) kzf::Mutex g_mutex;
alignas(64) pthread_mutex_t g_pthread = PTHREAD_MUTEX_INITIALIZER;
alignas(64) kzf::ReadWriteLock g_rw;
alignas(64) pthread_rwlock_t g_pthreadRw = PTHREAD_RWLOCK_INITIALIZER;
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

// Reads only count their section privately: the readers share the lock, not a counter.
template <class Lock, class Unlock>
void ReadSection(benchmark::State& state, Lock lock, Unlock unlock) {
    long local = 0;
    for (auto _ : state) {
        lock();
        benchmark::DoNotOptimize(++local);
        unlock();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadWriteLockRead(benchmark::State& s) {
    ReadSection(s, [] { g_rw.ReadLock(); }, [] { g_rw.ReadUnlock(); });
}
void BM_ReadWriteLockNestedRead(benchmark::State& s) {
    ReadSection(s, [] { g_rw.ReadLock(); g_rw.ReadLock(); }, [] { g_rw.ReadUnlock(); g_rw.ReadUnlock(); });
}
void BM_PthreadRwlockRead(benchmark::State& s) {
    ReadSection(s, [] { pthread_rwlock_rdlock(&g_pthreadRw); }, [] { pthread_rwlock_unlock(&g_pthreadRw); });
}

} // namespace

BENCHMARK(BM_ReadWriteLockRead)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_ReadWriteLockNestedRead)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(BM_PthreadRwlockRead)->Threads(1)->Threads(2)->UseRealTime();
// bench-pair: BM_ReadWriteLockRead/threads:1 vs BM_PthreadRwlockRead/threads:1
// bench-pair: BM_ReadWriteLockRead/threads:2 vs BM_PthreadRwlockRead/threads:2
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
