// Decoding the grid's gap-coded cell lists against memcpy of the decoded ids as 32-bit words:
// one million 1-byte codes (gaps of 0 to 254) into an array of ids, and the same ids copied.
#include "quarra/scene/CRegularGridStreaming.h"

#include <benchmark/benchmark.h>
#include "BenchMain.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using namespace quarra;

namespace {

constexpr size_t kCodes = 1u << 20;

struct Data {
    std::vector<uint8_t> codes;
    std::vector<uint32_t> ids, out;
    Data() : codes(kCodes), ids(kCodes), out(kCodes) {
        std::mt19937 rng(7);
        uint32_t base = 0;
        for (size_t i = 0; i < kCodes; ++i) {
            codes[i] = uint8_t(rng() % 255);
            ids[i] = base + codes[i];
            base = ids[i] + 1;
        }
    }
};

Data& data() {
    static Data d;
    return d;
}

void BM_MemcpyIds(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        std::memcpy(d.out.data(), d.ids.data(), kCodes * 4);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kCodes));
}

void BM_DecodeCellIds(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CRegularGridStreaming::decodeCellIds(d.codes.data(), d.codes.data() + kCodes,
                                                                      d.out.data()));
        benchmark::ClobberMemory();
    }
    if (d.out != d.ids) state.SkipWithError("decoded ids differ");
    state.SetItemsProcessed(int64_t(state.iterations() * kCodes));
}

} // namespace

BENCHMARK(BM_MemcpyIds)->Repetitions(9)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_DecodeCellIds)->Repetitions(9)->ComputeStatistics("min", kzbench::fastest);
// bench-pair: BM_DecodeCellIds vs BM_MemcpyIds >= 1/2.5

BENCHMARK_MAIN();
