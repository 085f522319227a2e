// Shader constants at 10k points inside a 64 x 16 x 64 irradiance volume: the manager, which
// reads eight corner records per point from its file, against the same trilinear arithmetic
// over the cells held in memory.
#include "quarra/irradiance/CIrradianceManager.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using quarra::CIrradianceManager;
using quarra::IrradianceVector;
using quarra::SIrradianceSample;

namespace {

// Compares CIrradianceManager, working from a volume file, with peerConstants, working from an
// array of the same samples. The shared Fixture writes random samples to a temporary file, loads
// it into the manager and keeps the array and a fixed set of query points. main first runs both
// sides over all the points and stops if any result differs by a single bit, and only then are the
// benchmarks timed.
constexpr int NX = 64, NY = 16, NZ = 64, POINTS = 10000;

struct Fixture {
    std::string path;
    std::vector<SIrradianceSample> cells; // the peer's copy
    std::vector<IrradianceVector> points;
    CIrradianceManager manager;

    Fixture() {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/irrbench.XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        path = std::string(dir) + "/bench.ird";
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-1.f, 1.f);
        cells.resize(size_t(NX) * NY * NZ);
        for (SIrradianceSample& c : cells)
            for (float& v : c.Values) v = u(rng);

        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        const uint32_t header[3] = {0x5368494D, 2, 1};
        // The box runs from 0 to N - 1 on each axis, so sample i lies at coordinate i and a
        // point's whole part is its cell index.
        const float box[8] = {0, 0, 0, NX - 1, NY - 1, NZ - 1, 1.f, 10.f};
        const int32_t layers = 1;
        std::fwrite(header, 4, 3, f);
        std::fwrite(box, 4, 8, f);
        std::fwrite(&layers, 4, 1, f);
        // Samples go out as raw memory, x varying fastest, then y, then z. The at lambda in
        // peerConstants must index in the same order.
        std::fwrite(cells.data(), sizeof(SIrradianceSample), cells.size(), f);
        std::fclose(f);
        // Only after fclose, since until then part of the data may still sit in the stream's
        // buffer.
        if (!manager.load(path.c_str())) std::abort();

        for (int i = 0; i < POINTS; ++i)
            points.push_back({std::uniform_real_distribution<float>(0, NX - 1)(rng),
                              std::uniform_real_distribution<float>(0, NY - 1)(rng),
                              std::uniform_real_distribution<float>(0, NZ - 1)(rng)});
    }
    ~Fixture() {
        // The file goes first because rmdir only removes an empty directory.
        std::remove(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
};

// Built on the first call, which main makes before the benchmarks, so writing and loading the file
// is not timed.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The peer: the volume's trilinear sampling and the manager's conversion, over memory.
void peerConstants(const std::vector<SIrradianceSample>& cells, float out[33], const IrradianceVector& p) {
    const int n[3] = {NX, NY, NZ};
    const float coords[3] = {p.X, p.Y, p.Z};
    const float inv = 1.f / 1.f;
    int lo[3], hi[3];
    float t[3];
    for (int a = 0; a < 3; ++a) {
        float f = coords[a] * inv;
        // The conversion truncates, which equals rounding down because no point is negative. A
        // coordinate of 12.25 gives cell 12, t = 0.25 and neighbours 12 and 13; at the last
        // sample, 63, both neighbours clamp to 63.
        int i = int(f);
        t[a] = f - float(i);
        lo[a] = std::min(std::max(i, 0), n[a] - 1);
        hi[a] = std::min(std::max(i + 1, 0), n[a] - 1);
    }
    auto at = [&](int x, int y, int z) -> const SIrradianceSample& {
        // Cell (1, 2, 3) is at 1 + 64 * (2 + 16 * 3) = 3201.
        return cells[size_t(x) + size_t(NX) * (size_t(y) + size_t(NY) * size_t(z))];
    };
    SIrradianceSample pairs[4], a, b, s;
    const int xs[4] = {lo[0], hi[0], lo[0], hi[0]}, ys[4] = {lo[1], lo[1], hi[1], hi[1]};
    // Blends along z first, then y, then x. Bit 0 of k picks the x side and bit 1 the y side, so
    // pairs 0 and 2 share the low x. Another order would round differently and fail the bitwise
    // comparison in main.
    for (int k = 0; k < 4; ++k) pairs[k].lerp(at(xs[k], ys[k], lo[2]), at(xs[k], ys[k], hi[2]), t[2]);
    a.lerp(pairs[0], pairs[2], t[1]);
    b.lerp(pairs[1], pairs[3], t[1]);
    s.lerp(a, b, t[0]);

    const float sqrtPi = 1.7724539f;
    // Roughly 0.2821, 0.3257, 0.2731, 0.0788 and, for c4, 0.1366.
    const float c0 = 1.f / (2.f * sqrtPi), c1 = std::sqrt(3.f) / (3.f * sqrtPi),
                c2 = std::sqrt(15.f) / (8.f * sqrtPi), c3 = std::sqrt(5.f) / (16.f * sqrtPi), c4 = c2 / 2.f;
    // Nine spherical harmonic coefficients per colour channel become the terms of a quadratic in
    // the normal: four values in out[0..11], four in out[12..23] and one in out[24..26]. Channel 1
    // reads Values[9..17] and writes out[4..7], out[16..19] and out[25]. L[6] is used twice, as
    // its basis function has both a squared and a constant part.
    for (int c = 0; c < 3; ++c) {
        const float* L = s.Values + 9 * c;
        float* A = out + 4 * c;
        A[0] = -c1 * L[3];
        A[1] = -c1 * L[1];
        A[2] = c1 * L[2];
        A[3] = c0 * L[0] - c3 * L[6];
        float* B = out + 12 + 4 * c;
        B[0] = c2 * L[4];
        B[1] = -c2 * L[5];
        B[2] = 3.f * c3 * L[6];
        B[3] = -c2 * L[7];
        out[24 + c] = c4 * L[8];
    }
    // The six values after the 3 * 9 coefficients are interpolated but otherwise passed on
    // unchanged.
    for (int i = 0; i < 6; ++i) out[27 + i] = s.Values[27 + i];
}

void BM_ManagerFromFile(benchmark::State& state) {
    Fixture& f = fixture();
    float out[33];
    for (auto _ : state) {
        for (const IrradianceVector& p : f.points) {
            f.manager.computeShaderConstants(out, p);
            // Inside the inner loop, so that the result of each point counts as used and not just
            // the last one.
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}

void BM_PeerInMemory(benchmark::State& state) {
    Fixture& f = fixture();
    float out[33];
    for (auto _ : state) {
        for (const IrradianceVector& p : f.points) {
            peerConstants(f.cells, out, p);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}

BENCHMARK(BM_ManagerFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerInMemory)->Unit(benchmark::kMillisecond);
// bench-pair: BM_ManagerFromFile vs BM_PeerInMemory >= 1/3

} // namespace

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    // Both sides must agree on every point before their speed means anything.
    Fixture& f = fixture();
    float a[33], b[33];
    for (const IrradianceVector& p : f.points) {
        f.manager.computeShaderConstants(a, p);
        peerConstants(f.cells, b, p);
        // Compares bytes, which is stricter than ==: even 0 and -0 would count as different.
        if (std::memcmp(a, b, sizeof a) != 0) {
            std::fprintf(stderr, "results differ at %g %g %g\n", p.X, p.Y, p.Z);
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
