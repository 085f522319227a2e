// Manifolds per second for box–box, box–circle and circle–circle on one set of random
// overlapping pairs (items_per_second).
#include "physics/Collision.h"
#include "physics/Shape.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// A fixed table of 1,024 pseudo-random placements is built once and shared, so the three
// benchmarks collide their shapes at the same transforms. Run holds the timed loop and takes the
// collide call as a template parameter. Each benchmark builds its shapes before calling Run, so
// the measured work is the manifold functions and the sum of their points.
struct Pair {
    ph::Transform xfA, xfB;
};

constexpr int kPairs = 1024;

ph::Transform At(float x, float y, float angle) {
    ph::Transform xf;
    xf.position = ph::Vec2(x, y);
    xf.R.Set(angle);
    xf.z = 0;
    xf.up = ph::Vec3(0, 0, 1);
    return xf;
}

// B lies within reach of A in a random direction: boxes of half size 0.5 and circles of
// radius 0.5 overlap for most of them.
const std::vector<Pair>& Pairs() {
    // Built on the first call, which Run makes before its timed loop, and returned by reference
    // afterwards.
    static const std::vector<Pair> pairs = [] {
        std::vector<Pair> p;
        uint64_t x = 0x853C49E6748FEA9Bull;
        auto uniform = [&](float low, float high) {
            // A linear congruential step from a fixed seed gives the same pairs in every run; the
            // unsigned product is meant to wrap.
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            // The shift leaves the top 24 bits, which a float holds exactly; divided by 2^24 they
            // give a fraction from 0 to just under 1.
            return low + (high - low) * float(x >> 40) / 16777216.0f;
        };
        for (int i = 0; i < kPairs; ++i) {
            float angle = uniform(0, 6.2831853f);
            // At least 0.3 apart, the centers never coincide, so a direction from A to B exists.
            float distance = uniform(0.3f, 1.0f);
            p.push_back({At(0, 0, uniform(-3, 3)), At(distance * std::cos(angle), distance * std::sin(angle), uniform(-3, 3))});
        }
        return p;
    }();
    return pairs;
}

ph::phPolygonShape Box() {
    // Counter-clockwise from the lower left corner.
    const ph::Vec2 v[4] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    ph::phPolygonShape box;
    box.Set(v, 4);
    return box;
}

ph::phCircleShape Circle() {
    ph::phCircleShape c;
    c.radius = 0.5f;
    return c;
}

template <class F>
void Run(benchmark::State& state, F collide) {
    const std::vector<Pair>& pairs = Pairs();
    // One manifold serves every pair, so collide has to set pointCount even when the shapes miss,
    // or the previous pair's points would be counted again.
    ph::Manifold m;
    int64_t points = 0;
    for (auto _ : state) {
        for (const Pair& p : pairs) {
            collide(&m, p);
            points += m.pointCount;
        }
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
    state.counters["points_per_pair"] = double(points) / double(int64_t(state.iterations()) * kPairs);
}

void BM_BoxBox(benchmark::State& state) {
    ph::phPolygonShape a = Box(), b = Box();
    Run(state, [&](ph::Manifold* m, const Pair& p) { ph::CollidePolygons(m, &a, p.xfA, &b, p.xfB); });
}

void BM_BoxCircle(benchmark::State& state) {
    ph::phPolygonShape a = Box();
    ph::phCircleShape b = Circle();
    Run(state, [&](ph::Manifold* m, const Pair& p) { ph::CollidePolygonAndCircle(m, &a, p.xfA, &b, p.xfB); });
}

void BM_CircleCircle(benchmark::State& state) {
    ph::phCircleShape a = Circle(), b = Circle();
    Run(state, [&](ph::Manifold* m, const Pair& p) { ph::CollideCircles(m, &a, p.xfA, &b, p.xfB); });
}

} // namespace

BENCHMARK(BM_BoxBox);
BENCHMARK(BM_BoxCircle);
BENCHMARK(BM_CircleCircle);
BENCHMARK_MAIN();
