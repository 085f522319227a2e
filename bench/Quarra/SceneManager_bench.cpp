// The scene manager's render lists, on the same input in one binary:
//   heap sort of 10,000 solid entries (fresh draw keys)   vs std::make_heap + std::sort_heap and
//                                                          vs std::sort, with the same comparison
//   one frame of 10,000 registered nodes on the null driver: time and heap allocations after
//   the first frame ("allocs" per frame)
// Compare the "min" rows of --benchmark_repetitions=7.
#include "quarra/core/EngineHooks.h"
#include "quarra/core/SSharedString.h"
#include "quarra/scene/CDefaultCuller.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"
#include "quarra/video/CNullDriver.h"
#include "quarra/video/MaterialComparison.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/memory/Memory.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace quarra;

namespace {

// Fills one shared fixture with materials, nodes and a ready list of solid entries, then times
// sorting that list in three ways and running whole frames through the scene manager. build() must
// run once before any benchmark. The sorts work on copies and leave the fixture's list as it was,
// while the frame benchmark drives the manager, whose nodes register themselves anew. main() takes
// the fixture apart by hand before the engine ends, because the static holding it lives longer.
constexpr size_t kEntries = 10000;
constexpr int kMaterials = 64;

// A node drawing one solid entry.
class SolidNode : public ISceneNode {
public:
    // The material is kept as a raw pointer; the fixture's materials list owns it and has to
    // outlive the use of the node.
    SolidNode(CMaterial* material, const vector3d& position)
        : ISceneNode(0, position, quaternion(), vector3d(1, 1, 1)), Material(material) {}
    // Adds one solid entry per call. SceneManager is used without a check, so it must be set
    // before the node is asked to register.
    int32_t onRegisterSceneNode(intptr_t context) override {
        SceneManager->getRegistrationTarget()->registerNodeForRendering(this, context, Material, 0, ESNRP_SOLID,
                                                                        nullptr, kNodeRenderingLayer);
        return 1;
    }
    void getCullingData(ICullingVisitor* visitor) override { visitor->visit(this, 0); }
    // Draws nothing, so the frame time is the manager's own work on its nodes and lists; the call
    // only keeps the compiler from discarding the body.
    void render(uint32_t) override { benchmark::DoNotOptimize(this); }
    const box3d& getBoundingBox() const override { return Box; }
    RefPtr<ISceneNode> clone() override { return nullptr; }

    CMaterial* Material;
    box3d Box{vector3d(-1, -1, -1), vector3d(1, 1, 1)};
};

// The least camera: registers in the camera pass and puts identity matrices on the driver.
class BenchCamera : public ICameraSceneNode {
public:
    BenchCamera() : ICameraSceneNode(0, {}, {}, {1, 1, 1}) {}
    int32_t onRegisterSceneNode(intptr_t context) override {
        // Only the active camera registers, so build() has to make this one active or the camera
        // pass stays empty.
        if (SceneManager->getActiveCamera() == this)
            SceneManager->getRegistrationTarget()->registerNodeForRendering(this, context, nullptr, 0, ESNRP_CAMERA,
                                                                            nullptr, kNodeRenderingLayer);
        return 1;
    }
    void render(uint32_t) override {
        // One matrix serves as both projection and view, so setProjectionMatrix() would change the
        // two together.
        SceneManager->getVideoDriver()->setTransform(ETS_PROJECTION, Matrix);
        SceneManager->getVideoDriver()->setTransform(ETS_VIEW, Matrix);
    }
    const box3d& getBoundingBox() const override { return Box; }
    RefPtr<ISceneNode> clone() override { return nullptr; }
    void setProjectionMatrix(const matrix4& m, bool) override { Matrix = m; }
    const matrix4& getProjectionMatrix() override { return Matrix; }
    const matrix4& getViewMatrix() const override { return Matrix; }
    // This setter and most of those below ignore their argument, and the getters return constants,
    // so the camera's state cannot change during a run.
    void setTarget(const vector3d&) override {}
    const vector3d& getTarget() const override { return Target; }
    RefPtr<ISceneNode> getTargetNode() const override { return nullptr; }
    void setUpVector(const vector3d&) override {}
    const vector3d& getUpVector() const override { return Target; }
    float getNearValue() const override { return 1; }
    float getFarValue() const override { return 100; }
    float getAspectRatio() const override { return 1; }
    float getFOV() const override { return 1; }
    bool isInfiniteFar() const override { return false; }
    void setNearValue(float) override {}
    void setFarValue(float) override {}
    void setAspectRatio(float) override {}
    void setFOV(float) override {}
    void setInfiniteFar(bool) override {}
    // There is no frustum to return a reference to, so the process ends if anything asks for one.
    // A benchmark that culls against the view needs another camera.
    const ViewFrustum& getViewFrustum() const override { std::abort(); }
    void setInputReceiverEnabled(bool) override {}
    bool isInputReceiverEnabled() const override { return false; }
    float getOrthoHalfHeight() const override { return 1; }
    void setOrthoHalfHeight(float) override {}
    void recalculateProjectionMatrix() override {}
    void updateMatrices() override {}
    bool OnEvent(kzf::Event&) override { return false; }

    matrix4 Matrix;
    vector3d Target;
    box3d Box;
};

struct Fixture {
    // Declared in the order of dependence: materials are made from renderers, entries and nodes
    // point at materials, and the manager is built on the driver. main() releases them in its own
    // explicit order.
    std::vector<RefPtr<CMaterialRenderer>> renderers;
    std::vector<RefPtr<CMaterial>> materials;
    std::vector<SSolidEntry> entries;
    std::vector<RefPtr<SolidNode>> nodes;
    RefPtr<IVideoDriver> driver;
    RefPtr<CSceneManager> manager;
    RefPtr<BenchCamera> camera;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Appends to the fixture's lists without clearing them, so a second call would double the input.
void build() {
    Fixture& f = fixture();
    std::mt19937 rng(7);
    // Materials over a few renderers (render states) with values of their own, so that draw
    // keys differ in both halves and some repeat.
    for (int r = 0; r < 8; ++r) {
        SRenderState state;
        // r runs from 0 to 7, so the eight renderers get eight different render states.
        state.DepthFunc = uint32_t(r % 8);
        state.BlendFactorSrc = uint32_t(r);
        CMaterialRenderer::STechniqueDesc technique;
        technique.Name = SSharedString("t");
        CMaterialRenderer::SPassDesc pass;
        pass.RenderState = state;
        // technique points at pass, and both are locals of this loop turn, as is name. The
        // renderer must therefore not hold on to these pointers after allocate() returns.
        technique.Passes = &pass;
        technique.PassCount = 1;
        char name[32];
        std::snprintf(name, sizeof name, "renderer%d", r);
        f.renderers.push_back(CMaterialRenderer::allocate(nullptr, 0xFFFF, name, &technique, 1, 0, nullptr, 0, 0, nullptr));
    }
    for (int m = 0; m < kMaterials; ++m) {
        char name[32];
        std::snprintf(name, sizeof name, "m%d", m);
        // Materials are dealt out in turn: with 64 materials and 8 renderers, renderer 0 gets m0,
        // m8, ... m56, eight in all.
        f.materials.push_back(CMaterial::allocate(f.renderers[size_t(m) % f.renderers.size()].get(), name));
    }

    f.driver = RefPtr<IVideoDriver>(new CNullDriver(nullptr));
    // The RefPtr around the culler is a temporary that ends with this statement, so the manager
    // has to hold a reference of its own.
    f.manager = RefPtr<CSceneManager>(
        new CSceneManager(f.driver.get(), nullptr, RefPtr<ICuller>(new CDefaultCuller()).get(), nullptr, nullptr, nullptr));
    f.camera = RefPtr<BenchCamera>(new BenchCamera());
    f.manager->getRootSceneNode()->addChild(f.camera.get());
    f.manager->setActiveCamera(f.camera.get());
    // Both ends of an integer distribution are included, hence kMaterials - 1. With 10,000 entries
    // over 64 materials, each material appears about 156 times, so the sorts meet many equal
    // materials.
    std::uniform_int_distribution<int> material(0, kMaterials - 1), layer(0, 3);
    std::uniform_real_distribution<float> place(-100, 100);
    for (size_t i = 0; i < kEntries; ++i) {
        RefPtr<SolidNode> n(new SolidNode(f.materials[size_t(material(rng))].get(), {place(rng), place(rng), place(rng)}));
        f.manager->getRootSceneNode()->addChild(n.get());
        // The random layer from 0 to 3 exists only in this list for the sorts. When the nodes
        // register in a frame, they pass kNodeRenderingLayer instead.
        f.entries.push_back({n.get(), uint32_t(i), n->Material, layer(rng)});
        f.nodes.push_back(n);
    }
    // Fresh keys: every material's draw key computed once before sorting.
    for (auto& m : f.materials) benchmark::DoNotOptimize(getMaterialDrawKey(m.get()));
}

void BM_HeapSortSolidEntries(benchmark::State& state) {
    const std::vector<SSolidEntry>& source = fixture().entries;
    // Allocated once outside the loop, so no iteration pays for memory.
    std::vector<SSolidEntry> work(source.size());
    for (auto _ : state) {
        // Each iteration needs the unsorted order again, or every sort after the first would get
        // sorted input. The copy is timed, but equally in all three sort benchmarks.
        std::copy(source.begin(), source.end(), work.begin());
        heapSort(work.data(), work.size(), compareSolidEntries);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

void BM_PeerStdHeapSolidEntries(benchmark::State& state) {
    const std::vector<SSolidEntry>& source = fixture().entries;
    std::vector<SSolidEntry> work(source.size());
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), work.begin());
        // sort_heap requires a heap built with the same comparison, so the two calls belong
        // together and are timed as one sort.
        std::make_heap(work.begin(), work.end(), compareSolidEntries);
        std::sort_heap(work.begin(), work.end(), compareSolidEntries);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

void BM_PeerStdSortSolidEntries(benchmark::State& state) {
    const std::vector<SSolidEntry>& source = fixture().entries;
    std::vector<SSolidEntry> work(source.size());
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), work.begin());
        // std::sort does not keep the order of equal entries, so its result may differ from the
        // heap sorts' where the comparison finds a tie. Only times are compared here.
        std::sort(work.begin(), work.end(), compareSolidEntries);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

void BM_FrameOfTenThousandNodes(benchmark::State& state) {
    Fixture& f = fixture();
    f.manager->drawAll(nullptr, false, true);  // the first frame grows the lists
    const int64_t allocs = MemGetStats().numAllocs;
    for (auto _ : state) {
        // Both calls are timed and counted, but animate() did not run in the warm-up. An
        // allocation made only on its first call would show as a fraction, such as 0.01 over 100
        // iterations.
        f.manager->animate(16, 0);
        f.manager->drawAll(nullptr, false, true);
    }
    state.counters["allocs"] = double(MemGetStats().numAllocs - allocs) / double(state.iterations());
    // Counts the solid nodes alone; the camera and the root are left out.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kEntries));
}

// bench-pair: BM_HeapSortSolidEntries vs BM_PeerStdHeapSolidEntries >= 1.0
// bench-pair: BM_HeapSortSolidEntries vs BM_PeerStdSortSolidEntries >= 1/2

} // namespace

BENCHMARK(BM_HeapSortSolidEntries)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PeerStdHeapSolidEntries)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PeerStdSortSolidEntries)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_FrameOfTenThousandNodes)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    engineDeviceStarted();
    // Needs the engine started, and comes before the runs because the benchmarks only read
    // fixture() and never fill it.
    build();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Fixture& f = fixture();
    // The entries were made from raw node and material pointers, so they go before the things they
    // point at.
    f.entries.clear();
    // Empties the manager before the fixture drops its own references to the nodes and the camera.
    f.manager->clear();
    f.nodes.clear();
    f.camera = nullptr;
    f.manager = nullptr;
    f.driver = nullptr;
    // Materials go before the renderers they were allocated from, and both go before the engine
    // ends.
    f.materials.clear();
    f.renderers.clear();
    engineDeviceEnded();
    return 0;
}
