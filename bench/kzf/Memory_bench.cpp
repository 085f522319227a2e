// The allocator against glibc: new/delete of mixed small sizes through the replacement against
// malloc/free called directly, and bump allocation in a scoped arena against malloc's rate.
#include "kzf/app/AppPlatform.h"
#include "kzf/io/FileSystem.h"
#include "kzf/memory/MappedFile.h"
#include "kzf/memory/Memory.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>

namespace {

constexpr int kSizes = 1024;
constexpr int kWindow = 64;

// Mixed small sizes, 8 to 256 bytes, the same sequence for every benchmark.
struct SizeTable {
    size_t sizes[kSizes];
    SizeTable() {
        uint32_t x = 12345;
        for (size_t& s : sizes) {
            x = x * 1664525u + 1013904223u;
            s = 8 + (x >> 8) % 249;
        }
    }
};
const SizeTable g_table;

// Keeps a window of live blocks: each step releases the oldest and allocates the next size.
template <class Alloc, class Release>
void Churn(benchmark::State& state, Alloc alloc, Release release) {
    void* live[kWindow] = {};
    int i = 0;
    for (auto _ : state) {
        int slot = i & (kWindow - 1);
        release(live[slot]);
        live[slot] = alloc(g_table.sizes[i & (kSizes - 1)]);
        benchmark::DoNotOptimize(live[slot]);
        ++i;
    }
    for (void* p : live) release(p);
    state.SetItemsProcessed(state.iterations());
}

// Sized delete is what compiled code calls for complete types and what the standard
// containers call; the size comes from the same table entry the block was made with.
template <class Alloc, class Release>
void ChurnSized(benchmark::State& state, Alloc alloc, Release release) {
    void* live[kWindow] = {};
    size_t sizes[kWindow] = {};
    int i = 0;
    for (auto _ : state) {
        int slot = i & (kWindow - 1);
        release(live[slot], sizes[slot]);
        sizes[slot] = g_table.sizes[i & (kSizes - 1)];
        live[slot] = alloc(sizes[slot]);
        benchmark::DoNotOptimize(live[slot]);
        ++i;
    }
    for (int k = 0; k < kWindow; ++k) release(live[k], sizes[k]);
    state.SetItemsProcessed(state.iterations());
}

void BM_NewDelete_Replacement(benchmark::State& state) {
    ChurnSized(state, [](size_t n) { return ::operator new(n); }, [](void* p, size_t n) { ::operator delete(p, n); });
}

void BM_NewDeleteUnsized_Replacement(benchmark::State& state) {
    Churn(state, [](size_t n) { return ::operator new(n); }, [](void* p) { ::operator delete(p); });
}

void BM_MallocFree_Glibc(benchmark::State& state) {
    Churn(state, [](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

// malloc's sustained allocation rate: blocks allocated in batches and released afterwards
// (the releases are part of what the rate costs).
void BM_MallocBatch_Glibc(benchmark::State& state) {
    constexpr int kBatch = 1024;
    void* blocks[kBatch];
    int i = 0;
    for (auto _ : state) {
        blocks[i & (kBatch - 1)] = std::malloc(g_table.sizes[i & (kSizes - 1)]);
        benchmark::DoNotOptimize(blocks[i & (kBatch - 1)]);
        if ((++i & (kBatch - 1)) == 0)
            for (void* p : blocks) std::free(p);
    }
    for (int k = 0; k < (i & (kBatch - 1)); ++k) std::free(blocks[k]);
    state.SetItemsProcessed(state.iterations());
}

// malloc alone: the time of batches of allocations, their release untimed.
void BM_MallocOnly_Glibc(benchmark::State& state) {
    constexpr int kBatch = 1024;
    void* blocks[kBatch];
    int i = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < kBatch; ++k) {
            blocks[k] = std::malloc(g_table.sizes[i++ & (kSizes - 1)]);
            benchmark::DoNotOptimize(blocks[k]);
        }
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        for (void* p : blocks) std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Arena records last for the run (16 of them), so each run makes a fixed number of allocations
// that fit into one 2 GiB region (reserved, never touched by the bump itself).
constexpr int64_t kArenaAllocations = 10'000'000;

void BM_ArenaAlloc(benchmark::State& state) {
    // A work file without mapping: the push reserves a heap block of its length that lives
    // until the process ends, so whatever the benchmark library allocates meanwhile stays valid.
    MappedFile file;
    if (!file.Create("arena-bench.bin", size_t(2) << 30, 0)) {
        state.SkipWithError("cannot create the arena file");
        return;
    }
    int32_t wasteBefore = MemGetStats().pageWaste;
    {
        MemArenaScope scope("bench", &file);
        int i = 0;
        for (auto _ : state) {
            void* p = MemAllocTagged(g_table.sizes[i & (kSizes - 1)], "bench");
            benchmark::DoNotOptimize(p);
            ++i;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["wasted"] = double(MemGetStats().pageWaste - wasteBefore);
}

} // namespace

BENCHMARK(BM_NewDelete_Replacement);
BENCHMARK(BM_NewDeleteUnsized_Replacement);
BENCHMARK(BM_MallocFree_Glibc);
BENCHMARK(BM_MallocBatch_Glibc);
BENCHMARK(BM_MallocOnly_Glibc)->UseManualTime();
BENCHMARK(BM_ArenaAlloc)->Iterations(kArenaAllocations);
// bench-pair: BM_NewDelete_Replacement vs BM_MallocFree_Glibc >= 0.95
// bench-pair: BM_NewDeleteUnsized_Replacement vs BM_MallocFree_Glibc >= 0.95
// bench-pair: BM_ArenaAlloc vs BM_MallocOnly_Glibc >= 5

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    char folder[] = "/tmp/kzmembench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    kzf::FileSystem root;
    root.SetFolders(folder, folder, folder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove((std::string(folder) + "/arena-bench.bin").c_str());
    rmdir(folder);
    return 0;
}
