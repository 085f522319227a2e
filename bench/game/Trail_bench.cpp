// Tyre-mark trails: a push onto a full 60-point trail against a memmove of the same point and
// vertex bytes, and the pool's fade of four full trails against a plain loop ageing the same lives
// and writing the same alpha bytes. The allocations counters are per run and must stay 0.
#include "Game/Trail/Trail.h"

#include "kzf/memory/Memory.h"

#include "AppBenchMain.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int32_t kPoints = 60;
// Long enough that no point dies while a benchmark runs, so every run fades full trails.
constexpr int32_t kLifetime = 1 << 30;

void Fill(Trail& trail) {
    for (int32_t i = 0; i < kPoints; ++i) trail.AddPoint(vector3d(float(10 * i), 0, 0), vector3d(0, 0, 1), false);
}

void BM_TrailAddPoint(benchmark::State& state) {
    Trail trail;
    if (!trail.Init(kPoints, 0, kLifetime, 25.0f, 0.15f)) {
        state.SkipWithError("Init failed");
        return;
    }
    Fill(trail);
    float x = float(10 * kPoints);
    const int32_t before = MemGetStats().numAllocs;
    for (auto _ : state) {
        x += 10.0f;
        benchmark::DoNotOptimize(trail.AddPoint(vector3d(x, 0, 0), vector3d(0, 0, 1), false));
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = double(MemGetStats().numAllocs - before);
    state.SetItemsProcessed(state.iterations());
}

void BM_MemmoveTrailBytes(benchmark::State& state) {
    std::vector<Trail::Point> points(kPoints);
    std::vector<uint8_t> vertices(size_t(kPoints) * 2 * Trail::kVertexSize);
    for (auto _ : state) {
        std::memmove(&points[1], &points[0], (kPoints - 1) * sizeof(Trail::Point));
        std::memmove(vertices.data() + 2 * Trail::kVertexSize, vertices.data(),
                     (kPoints - 1) * 2 * Trail::kVertexSize);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TrailPoolUpdateAll(benchmark::State& state) {
    TrailPool pool;
    if (!pool.Init(kPoints, 0, kLifetime, 25.0f, 0.15f)) {
        state.SkipWithError("Init failed");
        return;
    }
    for (int32_t i = 0; i < TrailPool::kTrailCount; ++i) Fill(pool.GetTrail(i));
    const int32_t before = MemGetStats().numAllocs;
    for (auto _ : state) {
        pool.UpdateAll();
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = double(MemGetStats().numAllocs - before);
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainAlphaLoop(benchmark::State& state) {
    constexpr int32_t trails = TrailPool::kTrailCount;
    std::vector<int32_t> lives(size_t(trails) * kPoints, kLifetime);
    std::vector<uint8_t> vertices(size_t(trails) * kPoints * 2 * Trail::kVertexSize);
    const int64_t alpha = 255;
    for (auto _ : state) {
        for (int32_t t = 0; t < trails; ++t) {
            int32_t* life = lives.data() + t * kPoints;
            uint8_t* pair = vertices.data() + size_t(t) * kPoints * 2 * Trail::kVertexSize;
            for (int32_t k = 0; k < kPoints; ++k, pair += 2 * Trail::kVertexSize) {
                life[k] = life[k] > 0 ? life[k] - 1 : 0;
                const uint8_t a = uint8_t(alpha * life[k] / kLifetime);
                pair[Trail::kColourOffset + 3] = a;
                pair[Trail::kVertexSize + Trail::kColourOffset + 3] = a;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_TrailAddPoint);
BENCHMARK(BM_MemmoveTrailBytes);
// bench-pair: BM_TrailAddPoint vs BM_MemmoveTrailBytes >= 0.5
BENCHMARK(BM_TrailPoolUpdateAll);
BENCHMARK(BM_PlainAlphaLoop);
// bench-pair: BM_TrailPoolUpdateAll vs BM_PlainAlphaLoop >= 0.5

} // namespace

int main(int argc, char** argv) {
    return kzbench::runCountingAppBenchmarks(argc, argv);
}
