// The in-game module's plain matrix product against GLM's mat4 product on the same 1,000 pairs.
#include "Game/States/SceneUtilities.h"
#include "quarra/core/Matrix4.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <random>
#include <vector>

namespace {

constexpr int kPairs = 1000;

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
            ga.push_back(glm::make_mat4(a[size_t(i)].pointer()));
            gb.push_back(glm::make_mat4(b[size_t(i)].pointer()));
        }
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

} // namespace

// bench-pair: BM_Matrix4Multiply vs BM_GlmMat4Product >= 1.0

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
