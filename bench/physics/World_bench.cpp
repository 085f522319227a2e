// World steps of the scenes the world tests use, with sleeping off: a 20-row pyramid of boxes
// on a ground edge, and 500 circles and boxes falling in a ring of wall edges; then 1,000
// box queries and 1,000 ray casts over the settled 500-body scene. 10 velocity and 10
// position iterations, dt 1/60. items_per_second is steps (or queries) per second.
#include "SceneKit.h"

#include "kzf/memory/Memory.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace phscene;

constexpr float kDt = 1.0f / 60.0f;

struct Lcg {
    uint64_t x = 0x9E3779B97F4A7C15ull;
    float Uniform(float low, float high) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return low + (high - low) * float(x >> 40) / 16777216.0f;
    }
};

std::unique_ptr<ph::phWorld> RingScene() {
    auto world = MakeWorld(ph::Vec2(0, -10), false);
    AddRingField(world.get(), 500);
    return world;
}

void RunSteps(benchmark::State& state, ph::phWorld* world) {
    for (int i = 0; i < 300; ++i) world->Step(kDt, 10, 10);   // settled: every buffer at its size
    int32_t allocsBefore = MemGetStats().numAllocs;
    int64_t steps = 0;
    for (auto _ : state) {
        world->Step(kDt, 10, 10);
        ++steps;
    }
    state.SetItemsProcessed(steps);
    state.counters["contacts"] = double(world->GetContactCount());
    state.counters["stack_max"] = double(world->stackAllocator.GetMaxAllocation());
    state.counters["allocs_per_step"] = double(MemGetStats().numAllocs - allocsBefore) / double(steps);
}

void BM_Pyramid20(benchmark::State& state) {
    auto world = MakeWorld(ph::Vec2(0, -10), false);
    AddGround(world.get());
    AddPyramid(world.get(), 20);
    RunSteps(state, world.get());
}

void BM_Ring500(benchmark::State& state) {
    auto world = RingScene();
    RunSteps(state, world.get());
}

struct CountQuery : ph::QueryCallback {
    int64_t found = 0;
    bool ReportFixture(ph::phFixture*) override {
        ++found;
        return true;
    }
};

struct NearestRay : ph::RayCastCallback {
    int64_t hits = 0;
    float ReportFixture(ph::phFixture*, const ph::Vec2&, const ph::Vec2&, float fraction, const ph::RayCastInput&,
                        int32_t) override {
        ++hits;
        return fraction;
    }
};

std::unique_ptr<ph::phWorld> SettledRing() {
    auto world = RingScene();
    for (int i = 0; i < 300; ++i) world->Step(kDt, 10, 10);
    return world;
}

void BM_QueryAABB1000(benchmark::State& state) {
    auto world = SettledRing();
    std::vector<ph::AABB> boxes;
    Lcg random;
    for (int i = 0; i < 1000; ++i) {
        ph::Vec2 c(random.Uniform(-25, 25), random.Uniform(-25, 25));
        ph::Vec2 h(random.Uniform(0.5f, 3), random.Uniform(0.5f, 3));
        boxes.push_back(ph::AABB{c - h, c + h, 0.0f, 2.0f});
    }
    CountQuery query;
    for (auto _ : state)
        for (const ph::AABB& box : boxes) world->QueryAABB(&query, box);
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
    state.counters["found_per_query"] = double(query.found) / double(int64_t(state.iterations()) * 1000);
}

void BM_RayCast1000(benchmark::State& state) {
    auto world = SettledRing();
    std::vector<std::pair<ph::Vec2, ph::Vec2>> rays;
    Lcg random;
    for (int i = 0; i < 1000; ++i) {
        float a = random.Uniform(0, 6.2831853f);
        ph::Vec2 from(random.Uniform(-20, 20), random.Uniform(-20, 20));
        rays.push_back({from, from + 10.0f * ph::Vec2(std::cos(a), std::sin(a))});
    }
    NearestRay ray;
    for (auto _ : state)
        for (const auto& r : rays) world->RayCast(&ray, r.first, r.second, 1.0f, 1.0f);
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
    state.counters["hits_per_ray"] = double(ray.hits) / double(int64_t(state.iterations()) * 1000);
}

} // namespace

BENCHMARK(BM_Pyramid20)->Iterations(1200);
BENCHMARK(BM_Ring500)->Iterations(1200);
BENCHMARK(BM_QueryAABB1000);
BENCHMARK(BM_RayCast1000);
BENCHMARK_MAIN();
