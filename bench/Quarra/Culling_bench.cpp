// The default culler, on the same input in one binary:
//   testBoxAgainstFrustum, mode 2, over 1,000,000 random boxes   vs the same p-vertex test
//                                                                  written with GLM
//   the registration walk over a 10,000-node scene               (ns per node; "allocs" counts
//                                                                  heap allocations per walk)
#include "quarra/core/EngineHooks.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CDefaultCuller.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/video/CNullDriver.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/memory/Memory.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <algorithm>
#include <random>
#include <vector>

using namespace quarra;

namespace {

constexpr size_t kBoxes = 1000000;
// Counts group nodes and their children; the root and the camera come on top.
constexpr size_t kNodes = 10000;

// A node that registers nothing but is handed to the visitor, so the walk does all its work.
class CullNode : public ISceneNode {
public:
    explicit CullNode(const vector3d& position) : ISceneNode(0, position, quaternion(), vector3d(1, 1, 1)) {}
    // Passes itself straight to the visitor without looking at its box or its children.
    void getCullingData(ICullingVisitor* visitor) override { visitor->visit(this, 0); }
    int32_t onRegisterSceneNode(intptr_t) override {
        // Gives the otherwise empty callback an effect the compiler must keep.
        benchmark::DoNotOptimize(this);
        return 1;
    }
    void render(uint32_t) override {}
    const box3d& getBoundingBox() const override { return Box; }
    RefPtr<ISceneNode> clone() override { return nullptr; }
    // Public because build() replaces it on group nodes; getBoundingBox returns a reference to it,
    // so the change shows at once.
    box3d Box{vector3d(-2, -2, -2), vector3d(2, 2, 2)};
};

// Everything the benchmarks share. It sits in a function static, so main has to release the engine
// objects by hand before the engine ends.
struct Fixture {
    RefPtr<CCameraSceneNode> camera;
    std::vector<box3d> boxes;
    // The same frustum and boxes for the GLM peer.
    glm::vec4 planes[6];
    glm::vec3 volumeMin, volumeMax;
    std::vector<glm::vec3> mins, maxs;
    RefPtr<IVideoDriver> driver;
    RefPtr<CDefaultCuller> culler;
    RefPtr<CSceneManager> manager;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Runs once from main, after the engine has started and before any benchmark. The GLM copies are
// made from the same values as the engine's data, so both tests should sort the boxes alike.
void build() {
    Fixture& f = fixture();
    f.camera = RefPtr<CCameraSceneNode>(new CCameraSceneNode(0, {0, 10, 0}, {100, 0, -300}, false));
    f.camera->setFarValue(600);
    // Has to follow setFarValue, so that the frustum copied below reflects the far distance of
    // 600.
    f.camera->updateMatrices();
    const ViewFrustum& frustum = f.camera->getViewFrustum();
    for (int i = 0; i < 6; ++i)
        f.planes[i] = glm::vec4(frustum.planes[i].Normal.X, frustum.planes[i].Normal.Y, frustum.planes[i].Normal.Z,
                                frustum.planes[i].D);
    f.volumeMin = {frustum.boundingBox.MinEdge.X, frustum.boundingBox.MinEdge.Y, frustum.boundingBox.MinEdge.Z};
    f.volumeMax = {frustum.boundingBox.MaxEdge.X, frustum.boundingBox.MaxEdge.Y, frustum.boundingBox.MaxEdge.Z};

    std::mt19937 rng(11);
    // Centres reach 700 units along x and z, beyond the far distance of 600, and lie on all sides
    // of the camera, so the input mixes boxes that are rejected with boxes that are kept.
    std::uniform_real_distribution<float> place(-700, 700), size(0.5f, 30);
    f.boxes.reserve(kBoxes);
    for (size_t i = 0; i < kBoxes; ++i) {
        const vector3d c(place(rng), place(rng) * 0.2f, place(rng));
        const vector3d h(size(rng), size(rng), size(rng));
        f.boxes.push_back(box3d(c - h, c + h));
        f.mins.push_back({c.X - h.X, c.Y - h.Y, c.Z - h.Z});
        f.maxs.push_back({c.X + h.X, c.Y + h.Y, c.Z + h.Z});
    }

    // A scene of 10,000 nodes in groups of 100 under 100 culled (mode 2) group nodes.
    f.driver = RefPtr<IVideoDriver>(new CNullDriver(nullptr));
    f.culler = RefPtr<CDefaultCuller>(new CDefaultCuller());
    f.manager = RefPtr<CSceneManager>(
        new CSceneManager(f.driver.get(), nullptr, f.culler.get(), nullptr, nullptr, nullptr));
    ISceneNode* root = f.manager->getRootSceneNode();
    root->addChild(f.camera.get());
    f.manager->setActiveCamera(f.camera.get());
    // 100 groups, each one group node plus 99 children (i starts at 1), give exactly 10,000 nodes.
    for (size_t g = 0; g < kNodes / 100; ++g) {
        RefPtr<CullNode> group(new CullNode({place(rng), 0, place(rng)}));
        // Large enough for all its children: they lie at most 700 x 0.05 = 35 units from the group
        // along an axis and reach 2 further, so 37 against 60.
        group->Box = box3d(vector3d(-60, -60, -60), vector3d(60, 60, 60));
        group->setAutomaticCulling(2);
        root->addChild(group.get());
        for (size_t i = 1; i < 100; ++i) {
            RefPtr<CullNode> n(new CullNode({place(rng) * 0.05f, place(rng) * 0.05f, place(rng) * 0.05f}));
            n->setAutomaticCulling(2);
            group->addChild(n.get());
        }
    }
    // Done once the tree is complete, so each child's absolute position includes its group's.
    // BM_RegistrationWalk makes no such call itself.
    root->updateAbsoluteTransformation(1);
    // Nothing here moves the camera after the planes were copied for GLM, so the engine's frustum
    // and the copy still agree.
    f.camera->updateMatrices();
}

void BM_TestBoxAgainstFrustum(benchmark::State& state) {
    const Fixture& f = fixture();
    const ViewFrustum& frustum = f.camera->getViewFrustum();
    for (auto _ : state) {
        int32_t sum = 0;
        for (const box3d& b : f.boxes) sum += CDefaultCuller::testBoxAgainstFrustum(frustum, 2, b);
        // Using the sum keeps the calls from being optimised away. With results of at most 2 a box
        // it stays within 2,000,000 and fits an int32_t.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBoxes));
}

// Returns 0 for a box outside, 1 for one wholly inside and 2 for one that crosses a plane. Plane
// normals point outwards, so a positive distance means outside.
int32_t glmTest(const Fixture& f, const glm::vec3& mn, const glm::vec3& mx) {
    // Cheap rejection against the frustum's own bounding box. The comparisons are strict, so a box
    // that merely touches it goes on to the plane tests.
    if (glm::any(glm::greaterThan(f.volumeMin, mx)) || glm::any(glm::lessThan(f.volumeMax, mn))) return 0;
    int32_t result = 1;
    for (const glm::vec4& p : f.planes) {
        const glm::vec3 n(p);
        const glm::bvec3 negative = glm::lessThan(n, glm::vec3(0));
        // Picks the corner lowest along the normal: the maximum where a component is negative, the
        // minimum elsewhere. If even this corner is in front of the plane, the whole box is
        // outside. For normal (1,0,0) and w = -10, a box from x = 11 to 12 gives 1 and is
        // rejected.
        const glm::vec3 nearest = glm::mix(mn, mx, negative);
        if (glm::dot(n, nearest) + p.w > 0) return 0;
        const glm::vec3 farthest = glm::mix(mx, mn, negative);
        // No early return here, because a later plane may still reject the box. With the plane
        // above, a box from x = 8 to 12 gives -2 for the near corner and 2 for the far one, so it
        // crosses.
        if (glm::dot(n, farthest) + p.w > 0) result = 2;
    }
    return result;
}

void BM_PeerGlmPVertexTest(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        int32_t sum = 0;
        for (size_t i = 0; i < kBoxes; ++i) sum += glmTest(f, f.mins[i], f.maxs[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBoxes));
}

// bench-pair: BM_TestBoxAgainstFrustum vs BM_PeerGlmPVertexTest >= 1.0

void BM_RegistrationWalk(benchmark::State& state) {
    Fixture& f = fixture();
    // An untimed first walk, so that storage allocated once and then reused doesn't count towards
    // the allocations per walk.
    f.culler->registerSceneNodes(f.manager.get(), nullptr);
    const int64_t allocs = MemGetStats().numAllocs;
    for (auto _ : state) f.culler->registerSceneNodes(f.manager.get(), nullptr);
    // Allocations since the baseline, averaged over the timed walks; 0 means a repeated walk
    // allocates nothing.
    state.counters["allocs"] = double(MemGetStats().numAllocs - allocs) / double(state.iterations());
    state.counters["visited"] = double(f.culler->getVisitedCount());
    // The rate is nodes per second and kInvert turns it into seconds per node. 100 walks in 0.05 s
    // are 1,000,000 nodes, or 20,000,000 a second, which is reported as 50 ns.
    state.counters["ns/node"] = benchmark::Counter(double(state.iterations()) * double(kNodes),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kNodes));
}

} // namespace

// The "min" row is computed across repetitions, so it appears only when the benchmark is repeated.
BENCHMARK(BM_TestBoxAgainstFrustum)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PeerGlmPVertexTest)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_RegistrationWalk)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    engineDeviceStarted();
    build();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Fixture& f = fixture();
    // The scene is emptied and the manager released first, because it was constructed with raw
    // pointers to the culler and the driver. All of this must come before engineDeviceEnded, since
    // the static fixture itself lives until exit.
    f.manager->clear();
    f.manager = nullptr;
    f.culler = nullptr;
    f.camera = nullptr;
    f.driver = nullptr;
    engineDeviceEnded();
    return 0;
}
