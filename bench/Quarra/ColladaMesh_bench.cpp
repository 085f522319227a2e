// Scene-file meshes against plain peers, in one binary:
//   the morph blend with weight 1 on the base only (a copy)       vs memcpy of the same bytes
//   the morph blend 0.75 x base + 0.25 x target                   vs the same sum with Eigen
//   range selection for 10,000 boxes                              vs the same math with GLM
//   projected-size selection for 10,000 boxes                     vs the same math with GLM
// 50,000 float positions per morph buffer (KZ_MORPH_VERTICES sets another count). Compare the
// "min" rows (--benchmark_repetitions=7).
#include "quarra/collada/CColladaDatabase.h"
#include "quarra/collada/CColladaMorphingMesh.h"
#include "quarra/collada/CColladaResFileManager.h"
#include "quarra/collada/CLODSelectors.h"
#include "quarra/core/EngineHooks.h"
#include "quarra/io/CKzfFileSystem.h"
#include "quarra/scene/CCameraSceneNode.h"
#include "quarra/video/CNullDriver.h"

#include "kzf/app/AppPlatform.h"

#include "BenchMain.h"
#include "ColladaFileBuilder.h"

#include <Eigen/Core>
#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unistd.h>
#include <vector>

using namespace quarra;
using namespace scenefile;

namespace {

// Compares the engine's morph blend and its two level-of-detail selectors with hand-written peers
// over the same data. morph() and boxes() each build their data on the first call and return the
// same object afterwards, so setup stays out of the timings once main has called both. The morph
// benchmarks share one mesh and set its target weight themselves before blending. The selection
// benchmarks only read the boxes and their current levels, so every iteration repeats the same
// work. main releases the engine objects by hand, because the two static objects outlive it.
const uint32_t kVertices = getenv("KZ_MORPH_VERTICES") ? uint32_t(atoi(getenv("KZ_MORPH_VERTICES"))) : 50000;
constexpr uint32_t kBoxes = 10000;

// Wraps packed x, y, z floats as the vertex data of a mesh with a single triangle. The triangle
// uses vertices 0, 1 and 2 and LastVertex is the count less one, so at least three vertices are
// needed, also when KZ_MORPH_VERTICES sets the count.
SMeshDataDesc positions(const std::vector<float>& xyz) {
    SMeshDataDesc d;
    d.VertexCount = uint32_t(xyz.size() / 3);
    d.Arrays = {SVertexArrayDesc{}};
    d.VertexData.resize(xyz.size() * 4);
    std::memcpy(d.VertexData.data(), xyz.data(), d.VertexData.size());
    SPrimitiveGroupDesc g;
    g.LastVertex = d.VertexCount - 1;
    g.IndexCount = 3;
    g.Indices = indices16({0, 1, 2});
    d.Groups = {g};
    return d;
}

// The database is held by a plain pointer, so nothing frees it by itself: main deletes it after
// the mesh made from it is gone.
struct Morph {
    std::string path;
    RefPtr<CKzfFileSystem> fileSystem;
    RefPtr<CColladaResFileManager> cache;
    RefPtr<CNullDriver> driver;
    CColladaDatabase* db = nullptr;
    RefPtr<CColladaMorphingMesh> mesh;
    std::vector<float> base, target, out;
};

Morph& morph() {
    static Morph m = [] {
        Morph m;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-10, 10);
        m.base.resize(size_t(kVertices) * 3);
        m.target.resize(m.base.size());
        m.out.resize(m.base.size());
        for (float& v : m.base) v = value(random);
        for (float& v : m.target) v = value(random);
        CSceneFileWriter w;
        CColladaFileBuilder b(w);
        b.setVersion("0,0,0,826");
        // Geometries are numbered in the order they are added: the base is 0 and the target 1,
        // which is the index the morph record stores below.
        b.addGeometry(SGeometryDesc{"base", 0, b.writeMeshData(kResident, positions(m.base))});
        b.addGeometry(SGeometryDesc{"target", 0, b.writeMeshData(kResident, positions(m.target))});
        const SPlace data = w.addRecord(kResident, 32);
        w.setPointer(data, b.text("#base"));
        w.setU32(data + 4, 0); // normalized
        w.setU32(data + 16, 1);
        const uint32_t index = 1;
        const float weight = 0.25f;
        // The target's index and its weight of 0.25 go into two separate one-element arrays, each
        // reached through its own pointer in the record.
        w.setPointer(data + 20, w.addBytes(kResident, &index, 4));
        w.setPointer(data + 28, w.addBytes(kResident, &weight, 4));
        b.addController(SControllerDesc{1, "morph", data});
        b.finish();
        SSceneFile file;
        w.build(file);
        char dir[] = "/tmp/morphbenchXXXXXX";
        m.path = std::string(mkdtemp(dir)) + "/morph.bdae";
        file.save(m.path);
        m.fileSystem = new CKzfFileSystem(nullptr);
        m.cache = new CColladaResFileManager(nullptr, m.fileSystem.get());
        m.driver = new CNullDriver(nullptr);
        m.db = new CColladaDatabase(m.path.c_str());
        RefPtr<IColladaMesh> mesh =
            CColladaFactory::getDefault()->createMorphingMesh(*m.db, m.driver.get(), m.db->getControllerRecord("morph"), nullptr);
        // The cast is unchecked, so it relies on the default factory making a CColladaMorphingMesh
        // for this record.
        m.mesh = RefPtr<CColladaMorphingMesh>(static_cast<CColladaMorphingMesh*>(mesh.get()));
        // The mesh is bound once here, before any benchmark calls blend.
        m.mesh->bindToDriver(m.driver.get(), 0);
        return m;
    }();
    return m;
}

void BM_MorphCopy(benchmark::State& state) {
    Morph& m = morph();
    // Entry 1 is the target. Without it the whole weight falls on the base and the blend comes
    // down to a copy. It is set on every run because the weighted benchmark leaves 0.25 in the
    // same mesh.
    m.mesh->getMorphEntry(1).Weight = 0.0f;
    for (auto _ : state) {
        m.mesh->blend(0);
        benchmark::ClobberMemory();
    }
    // Three floats per vertex: 50,000 vertices make 600,000 bytes per iteration, as in the memcpy
    // peer.
    state.SetBytesProcessed(int64_t(state.iterations()) * kVertices * 12);
}

void BM_PeerMemcpy(benchmark::State& state) {
    Morph& m = morph();
    for (auto _ : state) {
        std::memcpy(m.out.data(), m.base.data(), size_t(kVertices) * 12);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kVertices * 12);
}

void BM_MorphWeighted(benchmark::State& state) {
    Morph& m = morph();
    // A target weight of 0.25 leaves 0.75 for the base, the two factors written out in the Eigen
    // peer.
    m.mesh->getMorphEntry(1).Weight = 0.25f;
    for (auto _ : state) {
        m.mesh->blend(0);
        benchmark::ClobberMemory();
    }
}

void BM_PeerEigen(benchmark::State& state) {
    Morph& m = morph();
    // The maps view the vectors in place, one column per vertex, so nothing is copied. The output
    // is a buffer of its own, which is what noalias below promises.
    Eigen::Map<const Eigen::Matrix3Xf> base(m.base.data(), 3, kVertices), target(m.target.data(), 3, kVertices);
    Eigen::Map<Eigen::Matrix3Xf> out(m.out.data(), 3, kVertices);
    for (auto _ : state) {
        out.noalias() = 0.75f * base + 0.25f * target;
        benchmark::ClobberMemory();
    }
}

// --- selection ---------------------------------------------------------------------------------

struct Boxes {
    std::vector<box3d> boxes;
    std::vector<uint32_t> current;
    RefPtr<CCameraSceneNode> camera;
    CDistanceLODSelector range{std::vector<float>{100, 300, 900}, std::vector<float>{5, 10, 20}};
    CProjectedSizeLODSelector projected{std::vector<float>{0.5f, 0.05f, 0.005f}, std::vector<float>{0.01f, 0.005f, 0.001f}};
    glm::mat4 projection, view;
};

Boxes& boxes() {
    static Boxes b;
    static const bool made = [] {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> where(-1500, 1500), size(1, 40);
        for (uint32_t i = 0; i < kBoxes; ++i) {
            // Heights are cut to a tenth, so the boxes fill a flat area of 3,000 by 3,000 units
            // that is only 300 high.
            const vector3d lo(where(random), where(random), where(random) * 0.1f);
            b.boxes.emplace_back(lo, lo + vector3d(size(random), size(random), size(random)));
            // Current levels cycle through 0 to 3, so the hysteresis is exercised from every
            // level.
            b.current.push_back(i % 4);
        }
        b.camera = new CCameraSceneNode(0, {10, -20, 30}, {100, 100, 0}, false);
        b.camera->setUpVector({0, 0, 1});
        // The matrices are computed after the up vector is set and before they are copied for the
        // peers. The camera does not move afterwards, so the copies stay valid.
        b.camera->updateMatrices();
        b.projection = glm::make_mat4(b.camera->getProjectionMatrix().pointer());
        b.view = glm::make_mat4(b.camera->getViewMatrix().pointer());
        return true;
    }();
    (void)made;
    return b;
}

void BM_SelectRange(benchmark::State& state) {
    Boxes& b = boxes();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kBoxes; ++i) sum += b.range.select(b.camera.get(), b.boxes[i], b.current[i], -1.0f);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_PeerGlmRange(benchmark::State& state) {
    Boxes& b = boxes();
    const std::vector<float>& d = b.range.getDistances();
    const std::vector<float>& h = b.range.getHysteresis();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kBoxes; ++i) {
            // The eye position is fetched again for each box, since the selector is handed the
            // camera on each call as well.
            const vector3d p3 = b.camera->getAbsolutePosition();
            const glm::vec3 p(p3.X, p3.Y, p3.Z);
            const glm::vec3 lo(b.boxes[i].MinEdge.X, b.boxes[i].MinEdge.Y, b.boxes[i].MinEdge.Z);
            const glm::vec3 hi(b.boxes[i].MaxEdge.X, b.boxes[i].MaxEdge.Y, b.boxes[i].MaxEdge.Z);
            // Clamping the eye to the box gives the nearest point of the box; with the eye inside,
            // that is the eye itself and the distance is 0.
            const float distance = glm::length(p - glm::clamp(p, lo, hi));
            uint32_t level = uint32_t(d.size());
            // Takes the first level whose limit lies beyond the distance, or 3 if there is none.
            // Limits above the current level are tested with the hysteresis added: at distance 295
            // a box on level 1 stays there because 300 > 295, while one on level 0 compares 300
            // with 305 and moves on to level 2.
            for (uint32_t k = 0; k < d.size(); ++k)
                if (d[k] > (k > b.current[i] ? distance + h[k] : distance)) {
                    level = k;
                    break;
                }
            sum += level;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_SelectProjected(benchmark::State& state) {
    Boxes& b = boxes();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kBoxes; ++i) sum += b.projected.select(b.camera.get(), b.boxes[i], b.current[i], -1.0f);
        benchmark::DoNotOptimize(sum);
    }
}

// The silhouette corners by the eye's position code, as the selector numbers them.
const int8_t kCorners[64][7] = {
    {0},
    {4, 0, 4, 7, 3}, {4, 1, 2, 6, 5}, {0}, {4, 0, 1, 5, 4}, {6, 0, 1, 5, 4, 7, 3}, {6, 0, 1, 2, 6, 5, 4}, {0},
    {4, 2, 3, 7, 6}, {6, 0, 4, 7, 6, 2, 3}, {6, 1, 2, 3, 7, 6, 5}, {0}, {0}, {0}, {0}, {0},
    {4, 4, 5, 6, 7}, {6, 0, 4, 5, 6, 7, 3}, {6, 1, 2, 6, 7, 4, 5}, {0}, {6, 0, 1, 5, 6, 7, 4},
    {6, 0, 1, 5, 6, 7, 3}, {6, 0, 1, 2, 6, 7, 4}, {0}, {6, 2, 3, 7, 4, 5, 6}, {6, 0, 4, 5, 6, 2, 3},
    {6, 1, 2, 3, 7, 4, 5}, {0}, {0}, {0}, {0}, {0},
    {4, 0, 3, 2, 1}, {6, 0, 4, 7, 3, 2, 1}, {6, 0, 3, 2, 6, 5, 1}, {0}, {6, 0, 3, 2, 1, 5, 4},
    {6, 1, 5, 4, 7, 3, 2}, {6, 0, 3, 2, 6, 5, 4}, {0}, {6, 0, 3, 7, 6, 2, 1}, {6, 0, 4, 7, 6, 2, 1},
    {6, 0, 3, 7, 6, 5, 1},
};

void BM_PeerGlmProjected(benchmark::State& state) {
    Boxes& b = boxes();
    const std::vector<float>& t = b.projected.getThresholds();
    const std::vector<float>& h = b.projected.getHysteresis();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kBoxes; ++i) {
            // Multiplied anew for each box to keep the work per box, although the product is the
            // same each time.
            const glm::mat4 clip = b.projection * b.view;
            const vector3d e = b.camera->getAbsolutePosition();
            const glm::vec3 lo(b.boxes[i].MinEdge.X, b.boxes[i].MinEdge.Y, b.boxes[i].MinEdge.Z);
            const glm::vec3 hi(b.boxes[i].MaxEdge.X, b.boxes[i].MaxEdge.Y, b.boxes[i].MaxEdge.Z);
            // One bit for each side of the box that the eye is beyond, and 0 when it is inside. An
            // eye below the minimum x alone gives 1, whose corners 0, 4, 7, 3 are the four on that
            // face. Opposite bits cannot be set together, so the largest possible code is 42, and
            // the table's remaining entries are zero.
            const int code = (e.X < lo.x) | (e.X > hi.x) << 1 | (e.Y < lo.y) << 2 | (e.Y > hi.y) << 3 |
                             (e.Z > hi.z) << 4 | (e.Z < lo.z) << 5;
            const int8_t* s = kCorners[code];
            float area = -1.0f;
            if (s[0]) {
                glm::vec2 p[6];
                for (int k = 0; k < s[0]; ++k) {
                    const int c = s[1 + k];
                    // Corner numbers turn into coordinates here: 1, 2, 5, 6 take the high x, 2, 3,
                    // 6, 7 the high y, and those from 4 up the high z.
                    const bool x = c == 1 || c == 2 || c == 5 || c == 6, y = c == 2 || c == 3 || c == 6 || c == 7;
                    const glm::vec4 q = clip * glm::vec4(x ? hi.x : lo.x, y ? hi.y : lo.y, c >= 4 ? hi.z : lo.z, 1);
                    p[k] = glm::vec2(q) / q.w;
                }
                area = 0;
                // Sums signed trapezoids over the outline, starting with the edge from the last
                // corner to the first. A counter-clockwise unit square sums to 2 and is halved to
                // 1; the opposite direction would give a negative area.
                for (int k = 0, prev = s[0] - 1; k < s[0]; prev = k++) area += (p[prev].x - p[k].x) * (p[prev].y + p[k].y);
                area *= 0.5f;
            }
            // Takes the first level whose threshold is below the area: 0.1 passes over 0.5 and
            // stops at 0.05, level 1. The -1 of an eye inside the box is below every threshold and
            // ends at 3.
            uint32_t level = 0;
            while (level < t.size() && !(t[level] < area)) ++level;
            // Holds back a move to a finer level until the area clears the threshold by the
            // hysteresis. With 0.505 a box on level 1 stays there because 0.495 < 0.5; with 0.52
            // it moves to level 0.
            if (level < b.current[i] && level < t.size() && area - h[level] < t[level]) ++level;
            sum += level;
        }
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

// The "min" row appears only when the benchmark is repeated, since the library computes statistics
// over repetitions.
BENCHMARK(BM_MorphCopy)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PeerMemcpy)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_MorphWeighted)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PeerEigen)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_SelectRange)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PeerGlmRange)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_SelectProjected)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PeerGlmProjected)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    engineDeviceStarted();
    // Built here so that the first benchmark to use them does not pay for writing files and making
    // boxes, and after the engine has started, which the meshes and the camera need.
    morph();
    boxes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The static objects are destroyed only after main returns, so the camera, the mesh, the
    // database and the cache are released here while the engine is still up. The mesh goes before
    // the database it was made from, and the database before the cache.
    boxes().camera = nullptr;
    morph().mesh = nullptr;
    delete morph().db;
    morph().cache = nullptr;
    std::remove(morph().path.c_str());
    engineDeviceEnded();
    return 0;
}
