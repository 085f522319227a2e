// The terrain's per-registration index generation against memcpy of the same bytes, in one
// binary: a 257 x 257 terrain of patch size 17 (16 x 16 patches), every patch at full detail,
// 32-bit indices (393,216 indices, 1.5 MiB).
// Compare the "min" rows of --benchmark_repetitions=7.
#include "quarra/core/EngineHooks.h"
#include "quarra/io/IReadFile.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CTerrainSceneNode.h"
#include "quarra/video/CNullDriver.h"

#include "kzf/app/AppPlatform.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace quarra;

namespace {

constexpr uint32_t kSize = 257;

// The static in fixture() keeps these objects and buffers alive across both benchmarks. It would
// otherwise release them after main has returned, so main empties it by hand.
struct Fixture {
    RefPtr<CNullDriver> driver;
    RefPtr<CSceneManager> manager;
    RefPtr<CTerrainSceneNode> terrain;
    std::vector<uint8_t> source, target;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// An uncompressed 8-bit grey TGA, top row first, of gentle hills.
std::vector<uint8_t> heightmapFile() {
    // 18 header bytes, then one byte per sample. The vector starts zeroed, so the header fields
    // not set below stay 0: no image ID and no colour map come between header and samples.
    std::vector<uint8_t> tga(18 + size_t(kSize) * kSize);
    tga[2] = 3;
    // Width and height are 16-bit little-endian fields: 257 is stored as 1 in the low byte and 1
    // in the high byte.
    tga[12] = uint8_t(kSize & 0xFF);
    tga[13] = uint8_t(kSize >> 8);
    tga[14] = uint8_t(kSize & 0xFF);
    tga[15] = uint8_t(kSize >> 8);
    tga[16] = 8;
    tga[17] = 0x20;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) tga[18 + size_t(y) * kSize + x] = uint8_t((x * 3 + y * 5) % 251);
    return tga;
}

bool build() {
    Fixture& f = fixture();
    f.driver = new CNullDriver(nullptr);
    f.manager = new CSceneManager(f.driver.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    f.terrain = new CTerrainSceneNode(nullptr, 1, (1u << EVA_POSITION) | (1u << EVA_TEXCOORD0) | (1u << EVA_NORMAL), 4,
                                      17, vector3d(), quaternion(), vector3d(1, 1, 1));
    f.manager->getRootSceneNode()->addChild(f.terrain.get());
    std::vector<uint8_t> bytes = heightmapFile();
    // A vector can't give up its storage, so the file gets a new[] block of its own, which this
    // function doesn't delete.
    auto* block = new uint8_t[bytes.size()];
    std::memcpy(block, bytes.data(), bytes.size());
    RefPtr<IReadFile> file = createMemoryReadFile(block, int32_t(bytes.size()), "hills.tga", true);
    if (!f.terrain->loadHeightmap(file.get(), color(255, 255, 255, 255), 0)) return false;
    // Must run before the sizes are taken, because getIndicesToRender() is read from this first
    // build.
    f.terrain->buildIndices();
    const size_t bytesWritten = size_t(f.terrain->getIndicesToRender()) * 4;
    // Filling both buffers touches their memory here, so the timed memcpy doesn't pay for
    // first-use page faults.
    f.source.assign(bytesWritten, 7);
    f.target.assign(bytesWritten, 0);
    // Stops the run unless the build has the expected shape: 256 patches x 256 cells x 6 indices =
    // 393,216. The 257 x 257 = 66,049 vertices are more than 16-bit indices can number.
    return f.terrain->getRenderBuffer()->PrimitiveStream.IndexType == EIT_32BIT &&
           f.terrain->getIndicesToRender() == 16 * 16 * 16 * 16 * 6;
}

void BM_BuildIndices(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        f.terrain->buildIndices();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.terrain->getIndicesToRender()) * 4);
}

void BM_PeerMemcpy(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::memcpy(f.target.data(), f.source.data(), f.source.size());
        benchmark::DoNotOptimize(f.target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.source.size()));
}

// bench-pair: BM_BuildIndices vs BM_PeerMemcpy >= 1/3

} // namespace

BENCHMARK(BM_BuildIndices)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PeerMemcpy)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    engineDeviceStarted();
    if (!build()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Fixture& f = fixture();
    // Children before owners: the scene is emptied, then terrain, manager and driver references
    // are dropped, all before the engine is told that the device has ended.
    f.manager->clear();
    f.terrain = nullptr;
    f.manager = nullptr;
    f.driver = nullptr;
    engineDeviceEnded();
    return 0;
}
