// Materials on the draw path: the technique lookup against reading the technique field (no
// technique maps anywhere), the lookup through the registry from four threads, and sorting
// 10000 draws by material against std::sort over the same draws' precomputed 64-bit keys, once
// with a material of its own per draw and once with draws sharing 1000 materials.
#include "quarra/core/EngineHooks.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRendererManager.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/video/MaterialComparison.h"

#include "kzf/app/AppPlatform.h"

#include "BenchMain.h"

#include "MaterialRendererTestKit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace quarra;

namespace {

constexpr size_t kDraws = 10000;
constexpr size_t kLookups = 1024;

struct Scene {
    RefPtr<CNullDriver> driver;
    std::vector<RefPtr<mrtest::TestShader>> shaders;
    std::vector<RefPtr<CMaterialRenderer>> renderers;
    std::vector<RefPtr<CMaterial>> materials;
    // The draws in submission order and their keys: [0] one material each, [1] sharing 1000.
    std::vector<CMaterial*> draws[2];
    std::vector<uint64_t> keys[2];
};

Scene& scene() {
    static Scene s;
    return s;
}

// Eight shaders, a renderer over each (a one-pass and a two-pass technique), 10000 materials
// with tints from a small set, drawn in a shuffled order; every key made fresh.
void buildScene() {
    Scene& s = scene();
    s.driver = new CNullDriver(nullptr);
    std::mt19937 random(1);
    for (uint16_t i = 0; i < 8; ++i) {
        s.shaders.emplace_back(new mrtest::TestShader(uint16_t(i + 1), "shader",
                                                      {mrtest::shaderParameter("tint", ESPT_CONSTANT)},
                                                      {mrtest::shaderParameter("time", ESPT_TIME, 255, ESPVT_FLOAT)},
                                                      s.driver.get()));
        mrtest::RendererBuilder b;
        b.addParameter("tint", ESPT_CONSTANT, ESPVT_FLOAT4);
        b.addParameter("time", ESPT_TIME, ESPVT_FLOAT);
        SRenderState state;
        state.BlendFactorSrc = i % 3;
        b.beginTechnique("one");
        b.addPass(s.shaders.back().get(), {0, 1}, state);
        b.beginTechnique("two");
        b.addPass(s.shaders.back().get(), {0, 1}, state);
        b.addPass(s.shaders.back().get(), {0, 1}, state);
        s.renderers.push_back(b.build(s.driver.get(), "renderer"));
        const uint16_t id = s.driver->getMaterialRendererManager()->addRenderer(s.renderers.back().get());
        s.renderers.back()->setID(id);
    }
    for (size_t i = 0; i < kDraws; ++i) {
        RefPtr<CMaterial> m = CMaterial::allocate(s.renderers[random() % 8].get());
        m->setParameterFloat4(0, 0, vector4d(float(random() % 50), 1, 1, 1));
        m->setParameterFloat(1, 0, float(random() % 4));
        m->setTechnique(random() % 16 == 0 ? 1 : 0);
        s.materials.push_back(m);
        s.draws[0].push_back(m.get());
        s.draws[1].push_back(nullptr);
    }
    std::shuffle(s.draws[0].begin(), s.draws[0].end(), random);
    for (CMaterial*& m : s.draws[1]) m = s.materials[random() % 1000].get();
    for (int d = 0; d < 2; ++d)
        for (CMaterial* m : s.draws[d]) s.keys[d].push_back(getMaterialDrawKey(m));
}

void BM_TechniqueField(benchmark::State& state) {
    const auto& draws = scene().draws[0];
    for (auto _ : state) {
        uint32_t sum = 0;
        for (size_t i = 0; i < kLookups; ++i) sum += draws[i]->getBaseTechnique();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}

void BM_GetTechniqueWithoutMaps(benchmark::State& state) {
    const auto& draws = scene().draws[0];
    for (auto _ : state) {
        uint32_t sum = 0;
        for (size_t i = 0; i < kLookups; ++i) sum += draws[i]->getTechnique();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}

// Every lookup goes through the driver's offsets and the registry's lock, four threads at once.
void BM_GetTechniqueWithMaps(benchmark::State& state) {
    Scene& s = scene();
    static const uint8_t map[4] = {1, 0, 0, 1};
    static const uint32_t offsets[2] = {0, 2};
    if (state.thread_index() == 0) {
        s.driver->setTechniqueMapOffsets(offsets, 2);
        for (const auto& r : s.renderers) s.driver->getMaterialRendererManager()->setTechniqueMap(r->getID(), map);
    }
    const size_t first = size_t(state.thread_index()) * kLookups;
    for (auto _ : state) {
        uint32_t sum = 0;
        for (size_t i = first; i < first + kLookups; ++i) sum += s.draws[0][i]->getTechnique();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
    if (state.thread_index() == 0) {
        for (const auto& r : s.renderers) s.driver->getMaterialRendererManager()->setTechniqueMap(r->getID(), nullptr);
        s.driver->setTechniqueMapOffsets(nullptr, 0);
    }
}

// Argument 0: a material per draw; 1: draws sharing 1000 materials.
void BM_SortDrawsByMaterial(benchmark::State& state) {
    const auto& draws = scene().draws[state.range(0)];
    std::vector<CMaterial*> sorted;
    for (auto _ : state) {
        sorted = draws;
        std::sort(sorted.begin(), sorted.end(),
                  [](CMaterial* a, CMaterial* b) { return compareMaterialsForSort(a, b); });
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}

// The least a comparison through the materials costs: their kept draw keys, no tie-break.
void BM_SortDrawsByKeyOnly(benchmark::State& state) {
    const auto& draws = scene().draws[state.range(0)];
    std::vector<CMaterial*> sorted;
    for (auto _ : state) {
        sorted = draws;
        std::sort(sorted.begin(), sorted.end(),
                  [](CMaterial* a, CMaterial* b) { return a->getDrawKey() < b->getDrawKey(); });
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}

void BM_PeerSortKeys(benchmark::State& state) {
    const auto& keys = scene().keys[state.range(0)];
    std::vector<uint64_t> sorted;
    for (auto _ : state) {
        sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}

} // namespace

BENCHMARK(BM_TechniqueField);
BENCHMARK(BM_GetTechniqueWithoutMaps);
BENCHMARK(BM_GetTechniqueWithMaps)->Threads(4)->UseRealTime();
BENCHMARK(BM_SortDrawsByMaterial)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortDrawsByKeyOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerSortKeys)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// bench-pair: BM_GetTechniqueWithoutMaps vs BM_TechniqueField >= 1/1.2
// bench-pair: BM_SortDrawsByMaterial/0 vs BM_PeerSortKeys/0 >= 1/2
// bench-pair: BM_SortDrawsByMaterial/1 vs BM_PeerSortKeys/1 >= 1/2

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    engineDeviceStarted();
    buildScene();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Scene& s = scene();
    for (auto& d : s.draws) d.clear();
    s.materials.clear();
    s.renderers.clear();
    s.shaders.clear();
    s.driver = nullptr;
    engineDeviceEnded();
    return 0;
}
