// World steps of jointed scenes, dt 1/60, 10 velocity and 10 position iterations, sleeping off:
// a 100-link chain of revolute joints hanging from a pin, and a 20 × 20 net of circles tied by
// rigid distance joints. items_per_second is steps per second.
#include "SceneKit.h"

#include "kzf/memory/Memory.h"

#include <benchmark/benchmark.h>

namespace {

using namespace phscene;

void RunSteps(benchmark::State& state, ph::phWorld* world) {
    for (int i = 0; i < 120; ++i) world->Step(1.0f / 60.0f, 10, 10);
    int32_t allocsBefore = MemGetStats().numAllocs;
    int64_t steps = 0;
    for (auto _ : state) {
        world->Step(1.0f / 60.0f, 10, 10);
        ++steps;
    }
    state.SetItemsProcessed(steps);
    state.counters["joints"] = double(world->GetJointCount());
    state.counters["allocs_per_step"] = double(MemGetStats().numAllocs - allocsBefore) / double(steps);
}

void BM_Chain100(benchmark::State& state) {
    auto world = MakeWorld(ph::Vec2(0, -10), false);
    ph::BodyDef def = Def(ph::kStaticBody, ph::Vec2(0, 0));
    ph::phBody* pin = world->CreateBody(&def);
    world->SetWalkEnd(pin);
    AddChain(world.get(), pin, 100);
    RunSteps(state, world.get());
}

void BM_Net20x20(benchmark::State& state) {
    auto world = MakeWorld(ph::Vec2(0, -10), false);
    AddNet(world.get(), 20);
    RunSteps(state, world.get());
}

} // namespace

BENCHMARK(BM_Chain100)->Iterations(1200);
BENCHMARK(BM_Net20x20)->Iterations(1200);
BENCHMARK_MAIN();
