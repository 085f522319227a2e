// The broad phase on 2,000 boxes of which a quarter moves each step: the proxies' moves and
// the pair update, as a world step runs them. Reports steps per second (items_per_second)
// and the new pairs found per step.
#include "physics/BroadPhase.h"

#include "kzf/memory/Memory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kBoxes = 2000;
constexpr float kArea = 120.0f;

struct Mover {
    ph::Vec2 center, half, velocity;
    int32_t proxy;
};

struct CountingReceiver {
    int64_t pairs = 0;
    void AddPair(void*, void*) { ++pairs; }
};

void BM_BroadPhaseQuarterMoving(benchmark::State& state) {
    uint64_t x = 0x2545F4914F6CDD1Dull;
    auto uniform = [&](float low, float high) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return low + (high - low) * float(x >> 40) / 16777216.0f;
    };
    std::vector<Mover> boxes(kBoxes);
    ph::BroadPhase bp;
    for (Mover& m : boxes) {
        m.center = ph::Vec2(uniform(0, kArea), uniform(0, kArea));
        m.half = ph::Vec2(uniform(0.25f, 1.0f), uniform(0.25f, 1.0f));
        m.velocity = ph::Vec2(uniform(-0.2f, 0.2f), uniform(-0.2f, 0.2f));
        ph::AABB box{m.center - m.half, m.center + m.half, 0.0f, 2.0f};
        m.proxy = bp.CreateProxy(box, &m);
    }
    CountingReceiver receiver;
    bp.UpdatePairs(&receiver);
    receiver.pairs = 0;

    int step = 0;
    int32_t allocsBefore = MemGetStats().numAllocs;
    for (auto _ : state) {
        // A different quarter moves each step.
        int first = (step % 4) * (kBoxes / 4);
        for (int i = first; i < first + kBoxes / 4; ++i) {
            Mover& m = boxes[size_t(i)];
            ph::Vec2 d = 4.0f * m.velocity;   // four steps' worth since its last move
            m.center += d;
            if (m.center.x < 0 || m.center.x > kArea) m.velocity.x = -m.velocity.x;
            if (m.center.y < 0 || m.center.y > kArea) m.velocity.y = -m.velocity.y;
            ph::AABB box{m.center - m.half, m.center + m.half, 0.0f, 2.0f};
            bp.MoveProxy(m.proxy, box, d);
        }
        bp.UpdatePairs(&receiver);
        ++step;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pairs_per_step"] = double(receiver.pairs) / double(step);
    state.counters["allocs_per_step"] = double(MemGetStats().numAllocs - allocsBefore) / double(step);
}

} // namespace

BENCHMARK(BM_BroadPhaseQuarterMoving);
BENCHMARK_MAIN();
