// The vertex data allocator against memcpy of the same bytes: placing and freeing 64 KiB
// segments of 32-byte vertices in 1024-byte pages, as the streamed world does, in a fresh block
// (every page entirely free) and in a fragmented one (every other 2 KiB segment of a full block
// freed, so the segment takes the holes). memcpy copies the 64 KiB into the same buffer.
#include "quarra/core/CVertexDataAllocator.h"

#include "quarra/video/IBuffer.h"
#include "quarra/video/detail/CUnbindableBuffer_impl.h"

#include <benchmark/benchmark.h>
#include "BenchMain.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace quarra;

namespace {

constexpr uint32_t kPageSize = 1024;
constexpr uint32_t kPageCount = 4096;
constexpr uint32_t kStride = 32;
constexpr uint32_t kSegment = 64 * 1024;

struct Setup {
    RefPtr<IBuffer> buffer;
    std::unique_ptr<CVertexDataAllocator> allocator;
    uint32_t block;
    std::vector<uint8_t> source;

    explicit Setup(bool fragmented) : source(kSegment) {
        for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 13);
        const uint32_t bytes = kPageSize * kPageCount;
        buffer = new CUnbindableBuffer(EBT_VERTEX, EBU_DYNAMIC, bytes, new uint8_t[bytes](), true);
        allocator = std::make_unique<CVertexDataAllocator>(kPageSize, kPageCount, nullptr, buffer.get());
        // The longest window: 2047 pages.
        allocator->setRandomSource([] { return 1 << 20; });
        block = allocator->allocateBlock(kStride, false);
        if (!fragmented) return;
        std::vector<SVertexChunk*> filler;
        while (SVertexChunk* c = allocator->subData(block, 2048, source.data())) filler.push_back(c);
        for (size_t i = 0; i < filler.size(); i += 2) allocator->freeChunks(filler[i]);
    }
};

void BM_Memcpy(benchmark::State& state) {
    Setup s(false);
    uint8_t* target = s.allocator->getPages() + 8;
    for (auto _ : state) {
        std::memcpy(target, s.source.data(), kSegment);
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSegment);
}

void placeAndFree(benchmark::State& state, bool fragmented) {
    Setup s(fragmented);
    for (auto _ : state) {
        SVertexChunk* c = s.allocator->subData(s.block, kSegment, s.source.data());
        if (!c) {
            state.SkipWithError("segment did not fit");
            break;
        }
        benchmark::DoNotOptimize(c);
        s.allocator->freeChunks(c);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSegment);
    size_t chunks = 0;
    SVertexChunk* c = s.allocator->subData(s.block, kSegment, s.source.data());
    for (SVertexChunk* p = c; p; p = p->Next) ++chunks;
    s.allocator->freeChunks(c);
    state.counters["chunks"] = double(chunks);
}

void BM_SubDataFresh(benchmark::State& state) { placeAndFree(state, false); }
void BM_SubDataFragmented(benchmark::State& state) { placeAndFree(state, true); }

} // namespace

BENCHMARK(BM_Memcpy)->Repetitions(9)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_SubDataFresh)->Repetitions(9)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_SubDataFragmented)->Repetitions(9)->ComputeStatistics("min", kzbench::fastest);
// bench-pair: BM_SubDataFresh vs BM_Memcpy >= 1/2
// bench-pair: BM_SubDataFragmented vs BM_Memcpy >= 1/3

BENCHMARK_MAIN();
