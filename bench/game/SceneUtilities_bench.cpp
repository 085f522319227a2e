// The in-game module's plain matrix product against GLM's mat4 product on the same 1,000 pairs,
// and its planar segment test against the physics solver's own polygon ray cast on the same
// 1,000 polygons and segments.
#include "Game/States/SceneUtilities.h"
#include "physics/Collision.h"
#include "physics/Shape.h"
#include "quarra/core/Matrix4.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kPairs = 1000;

// Each benchmark builds its own copy, and the fixed seed makes the copies equal. The same factors
// are kept in both libraries' types, so no conversion is timed.
struct Pairs {
    Pairs() {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> value(-2, 2);
        a.resize(kPairs);
        b.resize(kPairs);
        for (int i = 0; i < kPairs; ++i)
            for (int k = 0; k < 16; ++k) {
                a[size_t(i)].pointer()[k] = value(rng);
                b[size_t(i)].pointer()[k] = value(rng);
            }
        for (int i = 0; i < kPairs; ++i) {
            // make_mat4 takes the 16 floats in memory order, so both libraries hold the same
            // numbers in the same places.
            ga.push_back(glm::make_mat4(a[size_t(i)].pointer()));
            gb.push_back(glm::make_mat4(b[size_t(i)].pointer()));
        }
        // The results get their memory here, so the timed loops only write into it.
        out.resize(kPairs);
        gout.resize(kPairs);
    }
    std::vector<quarra::matrix4> a, b, out;
    std::vector<glm::mat4> ga, gb, gout;
};

void BM_Matrix4Multiply(benchmark::State& state) {
    Pairs p;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) Matrix4Multiply(p.a[size_t(i)], p.b[size_t(i)], p.out[size_t(i)]);
        // Tells the compiler that memory may be read at this point, so the results of one pass are
        // not dropped because the next overwrites them.
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(p.out[0][0]);
}

void BM_GlmMat4Product(benchmark::State& state) {
    Pairs p;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) p.gout[size_t(i)] = p.ga[size_t(i)] * p.gb[size_t(i)];
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(p.gout[0][0][0]);
}

BENCHMARK(BM_Matrix4Multiply);
BENCHMARK(BM_GlmMat4Product);

// Convex polygons of 3 or 4 vertices on circles, with segments that hit about half of them.
struct Casts {
    Casts() {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> coordinate(-10, 10), angle(0, 6.2831853f), radius(0.5f, 3);
        for (int i = 0; i < kPairs; ++i) {
            // Even entries are triangles and odd ones have four vertices.
            const int n = 3 + i % 2;
            std::vector<float> a(static_cast<size_t>(n));
            for (float& v : a) v = angle(rng);
            // Points taken round a circle in rising angle form a convex outline,
            // counter-clockwise. Without the sort the edges of a four-sided shape could cross.
            std::sort(a.begin(), a.end());
            // Centres lie within 3 of the origin on each axis and radii go up to 3, so no polygon
            // reaches beyond 6 on an axis.
            const float cx = coordinate(rng) * 0.3f, cy = coordinate(rng) * 0.3f, r = radius(rng);
            ph::Vec2 v[4];
            for (int k = 0; k < n; ++k) v[k] = ph::Vec2(cx + r * std::cos(a[size_t(k)]), cy + r * std::sin(a[size_t(k)]));
            shapes.emplace_back();
            shapes.back().Set(v, n);
            Segment2D s;
            s.p1[0] = coordinate(rng);
            s.p1[1] = coordinate(rng);
            // The end is the start mirrored through the origin and shifted by up to 2 on each
            // axis, which sends the segment close to the polygons. From (8, -4) with draws of 5
            // and -10 the end is (-7, 2).
            s.p2[0] = -s.p1[0] + coordinate(rng) * 0.2f;
            s.p2[1] = -s.p1[1] + coordinate(rng) * 0.2f;
            segments.push_back(s);
        }
        rotation.Set(0.5f);
        transform.position = ph::Vec2(0, 0);
        transform.R = rotation;
    }
    std::vector<ph::phPolygonShape> shapes;
    std::vector<Segment2D> segments;
    ph::Mat22 rotation;
    ph::Transform transform{};
};

void BM_RaycastShape2D(benchmark::State& state) {
    Casts c;
    int hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            float fraction = 0, normal[2];
            // A result of 0 or more counts as a hit and a negative one as a miss. The comparison
            // adds 1 or 0 to the count, so no branch is needed here.
            hits += RaycastShape2D(c.shapes[size_t(i)], c.segments[size_t(i)], fraction, normal, c.rotation) >= 0;
            // Uses the result of every cast, so that none can be left out as unneeded work.
            benchmark::DoNotOptimize(fraction);
        }
    }
    benchmark::DoNotOptimize(hits);
    // One item is one cast, so the rates of the two ray cast benchmarks can be compared directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}

// The solver's ray cast of the same shapes in the identity frame (the segment test's answer is in
// the shape's frame too), with its normal turned by the same rotation.
void BM_PhysicsPolygonRayCast(benchmark::State& state) {
    // Built from the same seed as in the benchmark above, so the shapes and segments are
    // identical.
    Casts c;
    ph::Transform identity{};
    identity.position = ph::Vec2(0, 0);
    identity.R.SetIdentity();
    int hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            const Segment2D& s = c.segments[size_t(i)];
            ph::RayCastInput input;
            input.p1 = ph::Vec2(s.p1[0], s.p1[1]);
            input.p2 = ph::Vec2(s.p2[0], s.p2[1]);
            input.zA = input.zB = 0.0f;
            // A fraction of 1 lets the cast run the full length from p1 to p2 and no further.
            input.maxFraction = 1.0f;
            ph::RayCastOutput output;
            if (c.shapes[size_t(i)].RayCast(&output, input, identity)) {
                ++hits;
                // Only a hit has a normal to turn, so a miss costs no rotation here.
                const ph::Vec2 n = ph::Mul(c.rotation, output.normal);
                benchmark::DoNotOptimize(n);
            }
            benchmark::DoNotOptimize(output.fraction);
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}

BENCHMARK(BM_RaycastShape2D);
BENCHMARK(BM_PhysicsPolygonRayCast);

} // namespace

// bench-pair: BM_Matrix4Multiply vs BM_GlmMat4Product >= 1.0
// bench-pair: BM_RaycastShape2D vs BM_PhysicsPolygonRayCast >= 1.0

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
