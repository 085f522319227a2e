// The triangle-list index builders against memcpy of the same output size: 4M triangles (24 MiB)
// of 16-bit indices from a strip, from quads and from a fan index list, and generated from a
// vertex range, each with a base vertex (so that the plain-copy shortcut of triangle lists is not
// taken); the outputs lie beyond the caches, as a frame's batches do. The byte rate of each
// builder's output is compared with memcpy's.
#include "quarra/video/EVideoTypes.h"
#include "quarra/video/TriangleListIndices.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace quarra;

namespace {

constexpr uint32_t kTriangles = 4u << 20;

struct Data {
    std::vector<uint16_t> source;
    std::vector<uint16_t> out;
    std::vector<uint16_t> copy;
    Data() : source(kTriangles * 2 + 4), out(kTriangles * 3), copy(kTriangles * 3) {
        for (size_t i = 0; i < source.size(); ++i) source[i] = uint16_t(i * 7);
    }
};

Data& data() {
    static Data d;
    return d;
}

void finish(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * kTriangles * 3 * 2);
}

void BM_Memcpy(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        std::memcpy(d.out.data(), d.copy.data(), d.out.size() * 2);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_ConvertStrip(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(convertPrimitivesToTriangleList(EPT_TRIANGLE_STRIP, 0, kTriangles, 1, d.source.data(),
                                                                 d.out.data(), 6, 100));
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_ConvertQuads(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(convertPrimitivesToTriangleList(EPT_QUADS, 0, kTriangles / 2, 1, d.source.data(),
                                                                 d.out.data(), 6, 100));
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_ConvertFan(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(convertPrimitivesToTriangleList(EPT_TRIANGLE_FAN, 0, kTriangles, 1, d.source.data(),
                                                                 d.out.data(), 6, 100));
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_GenerateStrip(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(generateTriangleListIndices(EPT_TRIANGLE_STRIP, 0, kTriangles, d.out.data(), 6, 100));
        benchmark::ClobberMemory();
    }
    finish(state);
}

} // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_ConvertStrip);
BENCHMARK(BM_ConvertQuads);
BENCHMARK(BM_ConvertFan);
BENCHMARK(BM_GenerateStrip);
// bench-pair: BM_ConvertStrip vs BM_Memcpy >= 0.5
// bench-pair: BM_ConvertQuads vs BM_Memcpy >= 0.5
// bench-pair: BM_ConvertFan vs BM_Memcpy >= 0.5
// bench-pair: BM_GenerateStrip vs BM_Memcpy >= 0.5

BENCHMARK_MAIN();
