// The streamed batch scene node, on the same input in one binary:
//   one frame registering 50,000 visible segments through the default culler and the node
//   (segment and batch maps, draw records, the scene manager's lists)      vs
//   the same box-against-frustum tests over a flat array of the segment boxes
// ("allocs" counts heap allocations per frame after the first).
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/core/EngineHooks.h"
#include "quarra/io/IReadFile.h"
#include "quarra/core/Timer.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/scene/CDefaultCuller.h"
#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/CStreamedBatchMesh.h"
#include "quarra/scene/CStreamedBatchSceneNode.h"
#include "quarra/task/CCpuTaskConsumer.h"
#include "quarra/video/CNullDriver.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/memory/Memory.h"
#include "kzf/thread/Time.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace quarra;

namespace {

// Writes the mesh's two input files in memory, fills the mesh with small segments, and puts it
// under a scene manager with a camera. One benchmark then runs the manager's registration and list
// rendering, the other loops over a plain array of the same boxes with the same camera's frustum.
// build() must come first and run once, since both only read the fixture. main() releases the
// parts by hand, users before what they use.
constexpr uint32_t kSegments = 50000;
constexpr uint32_t kBatches = 64;

// A memory read file over bytes the fixture keeps.
RefPtr<IReadFile> memoryFile(const std::vector<uint8_t>& bytes, const char* name) {
    // The file gets a copy of its own, so it does not depend on the caller's vector, which is a
    // local of build(). Nothing here deletes the copy; it is left to the file object.
    uint8_t* copy = new uint8_t[bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
    return createMemoryReadFile(copy, int32_t(bytes.size()), name, true);
}

template <class T>
void put(std::vector<uint8_t>& out, T v) {
    // Appends the bytes of v in the machine's own order and without padding. The type of v decides
    // the width, so the casts at the calls are part of the layout. memcpy is needed because the
    // position may not be aligned for T.
    const size_t at = out.size();
    out.resize(at + sizeof v);
    std::memcpy(out.data() + at, &v, sizeof v);
}

struct Fixture {
    RefPtr<IVideoDriver> driver;
    std::unique_ptr<CColladaDatabase> materials;
    RefPtr<CStreamedBatchMesh> mesh;
    RefPtr<CSceneManager> manager;
    RefPtr<CStreamedBatchSceneNode> node;
    RefPtr<CCameraSceneNode> camera;
    // Holds the boxes of only those segments the mesh accepted, so the peer tests the same set.
    std::vector<box3d> boxes;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Runs the frame queue (batch materials are made there) while it lives.
class ContextThread {
public:
    ContextThread() : thread_([this] {
        // stop_ is looked at before each task, so work still queued when the object dies may stay
        // undone. Whoever needs a result must wait for it while this object lives.
        while (!stop_)
            if (!consumer_.consume(false)) kzf::Yield();
    }) {}
    ~ContextThread() {
        stop_ = true;
        // The join must come before the members go: the thread uses consumer_ and stop_, and
        // destroying a joinable std::thread ends the program.
        thread_.join();
    }

private:
    CFrameTaskConsumer consumer_;
    std::atomic<bool> stop_{false};
    // Must stay the last member. Members are built in declaration order, and the thread starts at
    // once and reads the two above.
    std::thread thread_;
};

// kBatches batches of 4-byte vertices (built-in material 0), kSegments one-triangle segments in
// boxes spread in front of and around a wide camera.
void build() {
    Fixture& f = fixture();
    constexpr uint32_t kStride = 4;
    std::vector<uint8_t> info;
    for (float v : {-2000.f, -2000.f, -2000.f, 2000.f, 2000.f, 2000.f}) put(info, v);
    put(info, int32_t(1 << 16));
    put(info, int32_t(128));
    std::vector<uint8_t> record;
    put(record, int16_t(0));
    for (int a = 0; a < 30; ++a) put(record, int8_t(a == 0 ? 0 : -1));
    put(record, uint8_t(0));
    put(record, uint32_t(1));
    put(record, uint32_t(0));
    for (uint16_t v : {uint16_t(0), uint16_t(0), uint16_t(4), uint16_t(kStride)}) put(record, v);
    for (float v : {1.f, 1.f, 1.f, 0.f, 0.f, 0.f}) put(record, v);
    put(record, uint32_t(0));
    for (uint32_t v : {6u, 1u, 0u, 0u, 0u, 0u}) put(record, v);
    // The fields put so far take 101 bytes, so this adds 27 zero bytes. With the leading word, the
    // 64 records make a file of 4 + 64 * 128 = 8196 bytes.
    record.resize(128);
    std::vector<uint8_t> batches;
    put(batches, uint32_t(128));
    for (uint32_t b = 0; b < kBatches; ++b) batches.insert(batches.end(), record.begin(), record.end());

    f.driver = createNullDriver(nullptr);
    f.materials = std::make_unique<CColladaDatabase>("bench_materials.bdae");
    f.mesh = new CStreamedBatchMesh(f.driver.get(), memoryFile(info, "stream_info.bin").get(),
                                    memoryFile(batches, "batch_info.bin").get(), f.materials.get(), 1024, 1 << 16);
    {
        // The inner block keeps the thread alive for just the AddBatch calls, which need the frame
        // queue served, and joins it before the segments are added.
        ContextThread context;
        for (uint32_t b = 0; b < kBatches; ++b) f.mesh->AddBatch(b);
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> place(-800, 800), size(0.5f, 5);
    const uint8_t vertices[3 * kStride] = {};
    const uint16_t indices[3] = {0, 1, 2};
    for (uint32_t id = 0; id < kSegments; ++id) {
        SStreamedSegmentRecord r;
        r.SegmentId = id;
        // Deals the segments out in turn. 50,000 is 64 * 781 + 16, so batches 0 to 15 get 782
        // segments and the others 781.
        r.BatchId = id % kBatches;
        // Centres lie within 800 of the origin in X, within 80 in Y, and from -5 to -405 in Z, on
        // the side of the camera's target. Half sizes stay below 5, so no box reaches past Z = 0.
        const vector3d c(place(rng), place(rng) * 0.1f, -std::abs(place(rng)) * 0.5f - 5.f);
        const vector3d h(size(rng), size(rng), size(rng));
        r.Box = box3d(c - h, c + h);
        r.VertexBytes = sizeof vertices;
        r.IndexBytes = sizeof indices;
        r.Visible = 1;
        // A refused segment is left out of boxes, which keeps the peer's work and both item counts
        // in step with the mesh.
        if (f.mesh->AddSegment(r, vertices, indices, 1, sizeof indices)) f.boxes.push_back(r.Box);
    }
    RefPtr<CDefaultCuller> culler(new CDefaultCuller());
    f.manager = new CSceneManager(f.driver.get(), nullptr, culler.get(), nullptr, nullptr, nullptr);
    f.node = new CStreamedBatchSceneNode(f.driver.get(), f.mesh.get(), -1, true);
    f.manager->getRootSceneNode()->addChild(f.node.get());
    f.camera = new CCameraSceneNode(0, {0, 0, 0}, {0, 0, -10}, false);
    f.camera->setFarValue(5000);
    f.camera->setFOV(3.0f);
    f.manager->getRootSceneNode()->addChild(f.camera.get());
    f.manager->setActiveCamera(f.camera.get());
    // Comes after the far value and field of view are set, so that the frustum reflects them. The
    // peer draws no frame of its own and, when run alone through a filter, has only this update to
    // rely on.
    f.camera->updateMatrices();
}

void BM_NodeRegistersSegments(benchmark::State& state) {
    Fixture& f = fixture();
    // The order matters: registerSceneNodes() fills the lists that renderLists() then works
    // through, so a frame is timed from culling to the last list.
    auto frame = [&f] {
        Timer::tick();
        f.manager->drawInit(f.driver.get());
        f.manager->registerSceneNodes(nullptr);
        f.manager->renderLists(f.driver.get(), true);
    };
    // One frame ahead of the count, so that buffers growing for the first time do not show up in
    // "allocs".
    frame();
    const int64_t allocs = MemGetStats().numAllocs;
    for (auto _ : state) frame();
    state.counters["allocs"] = double(MemGetStats().numAllocs - allocs) / double(state.iterations());
    // Read once after the loop and not divided by the iterations, unlike "allocs".
    state.counters["tested"] = double(f.manager->getTestedCount());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.boxes.size()));
}

void BM_PeerFlatBoxTests(benchmark::State& state) {
    const Fixture& f = fixture();
    const ViewFrustum& frustum = f.camera->getViewFrustum();
    for (auto _ : state) {
        int32_t sum = 0;
        // Adding up the results gives every test a use, so none can be optimised away. There is no
        // early exit: each box is tested in each iteration.
        for (const box3d& b : f.boxes) sum += CDefaultCuller::testBoxAgainstFrustum(frustum, 2, b);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.boxes.size()));
}

// bench-pair: BM_NodeRegistersSegments vs BM_PeerFlatBoxTests >= 1/5

} // namespace

// One iteration is a whole frame or a whole pass over the boxes, hence milliseconds.
BENCHMARK(BM_NodeRegistersSegments)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PeerFlatBoxTests)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", kzbench::fastest);

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    engineDeviceStarted();
    build();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Fixture& f = fixture();
    f.manager->clear();
    // The node was built on the mesh and sits in the manager's scene, so it is let go before
    // either of them.
    f.node = nullptr;
    f.manager = nullptr;
    f.camera = nullptr;
    // The mesh is emptied while its driver and material database still exist; it was given both as
    // raw pointers, so they are released after it.
    f.mesh->clear(1);
    f.mesh = nullptr;
    f.materials.reset();
    f.driver = nullptr;
    engineDeviceEnded();
    return 0;
}
