// Ground contact and wall bodies on a generated city of at least 200,000 triangles:
//   1,000 movers walking, one ground update each (the walk from their last triangle)
//       vs a fresh triangle lookup (the kd tree) for each of the same points
//   100 movers standing along wall-lined streets, a steady frame of their wall queries and the
//       static-collision update vs the same queries followed by a loop that destroys and
//       re-creates the bodies of every requested wall ("allocs" per frame: ours must be 0)
// Compare the "min" rows of --benchmark_repetitions=7.
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/memory/Memory.h"
#include "physics/World.h"
#include "quarra/io/IReadFile.h"

#include "BenchMain.h"
#include "CityGenerator.h"
#include "LevelFileWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int kWalkers = 1000;
constexpr int kSteps = 512;
constexpr int kStanding = 100;

struct Fixture {
    PhysicMgr mgr;
    std::vector<std::unique_ptr<PhysicAttributes>> walkers;
    std::vector<vector3d> paths;   // kWalkers x kSteps points
    int step = 0;
    std::vector<std::array<float, 6>> boxes;
    std::vector<uint32_t> peerIds;
};

Fixture* g = nullptr;

bool Setup() {
    levelfile::CityOptions options;
    options.seed = 9;
    options.targetTriangles = 200000;
    levelfile::Level level = levelfile::GenerateCityOfAtLeast(options, 200000, 20000);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!levelfile::WriteLevel(level, {}, bytes, &error)) return false;
    quarra::RefPtr<quarra::IReadFile> file =
        quarra::createMemoryReadFile(bytes.data(), int32_t(bytes.size()), "city.bin", false);
    if (!g->mgr.ReadLevelData(file.get())) return false;
    PhysicMgr::SetInstance(&g->mgr);

    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (const levelfile::Sector& s : level.sectors)
        for (const levelfile::Vertex& v : s.vertices) {
            lo[0] = std::min(lo[0], v.x * 4.0f), hi[0] = std::max(hi[0], v.x * 4.0f);
            lo[1] = std::min(lo[1], v.y * 4.0f), hi[1] = std::max(hi[1], v.y * 4.0f);
        }
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> x(lo[0] + 100, hi[0] - 100), y(lo[1] + 100, hi[1] - 100),
        turn(-0.2f, 0.2f), angle(0, 6.2831853f);
    // Walkers: 8 units a step (a running character at 30 frames a second), turning a little,
    // bouncing off the city's edge.
    g->paths.resize(size_t(kWalkers) * kSteps);
    for (int w = 0; w < kWalkers; ++w) {
        float px = x(rng), py = y(rng), a = angle(rng);
        for (int s = 0; s < kSteps; ++s) {
            a += turn(rng);
            px += 8 * std::cos(a);
            py += 8 * std::sin(a);
            if (px < lo[0] + 50 || px > hi[0] - 50) a = 3.1415927f - a, px = std::clamp(px, lo[0] + 50, hi[0] - 50);
            if (py < lo[1] + 50 || py > hi[1] - 50) a = -a, py = std::clamp(py, lo[1] + 50, hi[1] - 50);
            g->paths[size_t(w) * kSteps + size_t(s)] = vector3d(px, py, 60);
        }
        g->walkers.emplace_back(new PhysicAttributes(1, nullptr, false));
    }
    // Standing movers: character boxes at random places of the city.
    for (int m = 0; m < kStanding; ++m) {
        const float px = x(rng), py = y(rng);
        g->boxes.push_back({px - 30, py - 30, 0, px + 30, py + 30, 180});
    }
    CreatePhysicsWorld();
    return true;
}

void BM_UpdateGround(benchmark::State& state) {
    const uint64_t lookups = PhysicAttributes::GetKdFallbackCount();
    for (auto _ : state) {
        const size_t s = size_t(g->step);
        for (int w = 0; w < kWalkers; ++w)
            benchmark::DoNotOptimize(g->walkers[size_t(w)]->UpdateGround(g->paths[size_t(w) * kSteps + s], 150, 0, 0));
        g->step = (g->step + 1) % kSteps;
    }
    // The share of updates that fell back to the kd lookup.
    state.counters["lookups"] = double(PhysicAttributes::GetKdFallbackCount() - lookups) /
                                (double(state.iterations()) * kWalkers);
    state.SetItemsProcessed(int64_t(state.iterations()) * kWalkers);
}

void BM_PeerFreshLookup(benchmark::State& state) {
    int step = 0;
    for (auto _ : state) {
        for (int w = 0; w < kWalkers; ++w) {
            uint32_t id = kNoTriangle;
            float h = kNoHeightYet;
            g->mgr.GetTriangleFromPos(id, g->paths[size_t(w) * kSteps + size_t(step)], h);
            benchmark::DoNotOptimize(id);
            benchmark::DoNotOptimize(h);
        }
        step = (step + 1) % kSteps;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWalkers);
}

void AskAll() {
    for (const auto& box : g->boxes) QueryAABBKdTree(nullptr, 33, box.data());
}

void BM_WallFrame(benchmark::State& state) {
    // Two frames first, so that the set of walls is steady.
    for (int i = 0; i < 2; ++i) {
        AskAll();
        PhysicAttributes::UpdateStaticCollisions();
    }
    const int32_t before = MemGetStats().numAllocs;
    for (auto _ : state) {
        AskAll();
        PhysicAttributes::UpdateStaticCollisions();
    }
    state.counters["allocs"] = double(MemGetStats().numAllocs - before) / double(state.iterations());
    state.counters["walls"] = double(PhysicAttributes::s_triCollisionMap.size());
    state.SetItemsProcessed(int64_t(state.iterations()));
    // Leave no walls for the peer.
    PhysicAttributes::ForgetStaticCollisions();
}

// The same queries, then every requested wall destroyed and made again.
void BM_PeerRecreateWalls(benchmark::State& state) {
    std::vector<uint32_t>& requests = PhysicAttributes::GetRequests();
    const int32_t before = MemGetStats().numAllocs;
    for (auto _ : state) {
        AskAll();
        g->peerIds.assign(requests.begin(), requests.end());
        requests.clear();
        std::sort(g->peerIds.begin(), g->peerIds.end());
        g->peerIds.erase(std::unique(g->peerIds.begin(), g->peerIds.end()), g->peerIds.end());
        for (uint32_t id : g->peerIds) {
            PhysicAttributes::DeleteCollisionForTri(id);
            PhysicAttributes::CreateCollisionForTri(id);
        }
    }
    state.counters["allocs"] = double(MemGetStats().numAllocs - before) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
    for (uint32_t id : g->peerIds) PhysicAttributes::DeleteCollisionForTri(id);
}

// bench-pair: BM_UpdateGround vs BM_PeerFreshLookup >= 3
// bench-pair: BM_WallFrame vs BM_PeerRecreateWalls >= 10

} // namespace

BENCHMARK(BM_UpdateGround)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PeerFreshLookup)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_WallFrame)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PeerRecreateWalls)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    g = new Fixture();
    if (!Setup()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DestroyPhysicsWorld();
    g->walkers.clear();
    PhysicMgr::SetInstance(nullptr);
    delete g;
    return 0;
}
