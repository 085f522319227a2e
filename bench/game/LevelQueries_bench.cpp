// Queries over the level's collision data against Embree on the same triangles: the triangle
// under a position against a downward ray from the same point, and the segment cast through
// the kd tree (every triangle) against rtcIntersect1 on the same segments, with the same hits:
// our cast hits front faces only (corners counter-clockwise seen from the segment), so Embree's
// is given a filter that rejects the hits ours rejects, by the same test. The setup checks that
// both sides hit on the same segments and says so. The level is a
// generated city of at least 200,000 triangles, loaded as the game loads it: through
// PhysicMgr::load into the physics work file's region. Embree's scene is built before any
// timing. The allocations counter of our side must stay 0. KZ_LEVEL_LEAF=N rebuilds the kd tree
// with at most N triangles a leaf, to compare leaf sizes.
#include "Game/World/LevelTriangleQueries.h"
#include "Game/World/PhysicMgr.h"
#include "Utils/GameDataFilesMgr.h"

#include "kzf/app/AppPlatform.h"
#include "kzf/memory/MappedFile.h"
#include "kzf/memory/Memory.h"

#include "BenchMain.h"
#include "CityGenerator.h"
#include "DeviceApplication.h"
#include "LevelFileWriter.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace {

using quarra::vector3d;

constexpr size_t kQueries = 8192;

struct Fixture {
    PhysicMgr* mgr = nullptr;
    // Per triangle of Embree's scene: (v1 - v0) x (v2 - v0), as our cast's back-face test takes it.
    std::vector<float> normals;
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    std::vector<vector3d> points;                  // ground lookups
    std::vector<std::pair<vector3d, vector3d>> segments;   // origin, delta
    size_t triangles = 0;
};

Fixture g;

// Rejects a hit on a triangle's back, as our cast does: the segment must run against the
// triangle's normal by more than the same small determinant.
void RejectBackFaces(const RTCFilterFunctionNArguments* args) {
    for (unsigned i = 0; i < args->N; ++i) {
        if (args->valid[i] != -1) continue;
        const float* n = &g.normals[3 * size_t(RTCHitN_primID(args->hit, args->N, i))];
        const float det = -(RTCRayN_dir_x(args->ray, args->N, i) * n[0] + RTCRayN_dir_y(args->ray, args->N, i) * n[1] +
                            RTCRayN_dir_z(args->ray, args->N, i) * n[2]);
        if (det <= 0.000001f) args->valid[i] = 0;
    }
}

void BuildEmbree(const levelfile::Level& level) {
    g.device = rtcNewDevice("threads=1");
    g.scene = rtcNewScene(g.device);
    // The segment casts bring their back-face filter in their context; the down rays take none.
    rtcSetSceneFlags(g.scene, RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION);
    RTCGeometry geometry = rtcNewGeometry(g.device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const size_t count = level.TriangleCount();
    float* vertices = static_cast<float*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), count * 3));
    unsigned* indices = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), count));
    size_t n = 0;
    for (uint32_t s = 0; s < level.sectors.size(); ++s)
        for (const levelfile::Layer& layer : level.sectors[s].layers)
            for (const levelfile::Triangle& t : layer.triangles) {
                float c[3][3];
                level.Corners(s, t, c);
                for (int k = 0; k < 3; ++k) {
                    for (int a = 0; a < 3; ++a) vertices[9 * n + 3 * size_t(k) + size_t(a)] = c[k][a];
                    indices[3 * n + size_t(k)] = unsigned(3 * n + size_t(k));
                }
                // As the cast computes it, from the corners as the game reads them.
                const vector3d v0(c[0][0], c[0][1], c[0][2]), v1(c[1][0], c[1][1], c[1][2]), v2(c[2][0], c[2][1], c[2][2]);
                const vector3d normal = (v1 - v0).crossProduct(v2 - v0);
                g.normals.insert(g.normals.end(), {normal.X, normal.Y, normal.Z});
                ++n;
            }
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(g.scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(g.scene);
}

// One segment cast of Embree's, front faces only.
bool EmbreeSegmentHits(const vector3d& o, const vector3d& d) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    context.filter = RejectBackFaces;
    RTCRayHit rh;
    rh.ray = {o.X, o.Y, o.Z, 0.0f, d.X, d.Y, d.Z, 0.0f, 1.0f, 0xFFFFFFFFu, 0, 0};
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(g.scene, &context, &rh);
    return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
}

bool Setup(gametest::DeviceApplication& app, GameDataFilesMgr& files, PhysicMgr& mgr) {
    levelfile::CityOptions options;
    options.seed = 3;
    options.targetTriangles = 200000;
    levelfile::Level level = levelfile::GenerateCityOfAtLeast(options, 200000, 10000);
    if (const char* leaf = std::getenv("KZ_LEVEL_LEAF")) {
        levelfile::KdBuildOptions kd;
        kd.maxLeafTriangles = uint32_t(std::atoi(leaf));
        levelfile::BuildKdTree(level, kd);
    }
    g.triangles = level.TriangleCount();
    std::vector<uint8_t> bytes;
    std::string error;
    if (!levelfile::WriteLevel(level, {}, bytes, &error) || !levelfile::SaveFile(app.data() + "/city.bin", bytes, &error)) {
        std::fprintf(stderr, "level: %s\n", error.c_str());
        return false;
    }
    files.SetFreeSpaceQuery([] { return uint64_t(1) << 40; });
    if (!files.Init()) return false;
    const int32_t wasted = MemGetStats().pageWaste;
    mgr.load("city.bin", &files);
    if (!mgr.IsLoaded()) return false;
    std::fprintf(stderr, "level: %zu triangles, %u kd nodes, %u kd ids, file %zu bytes; bytes that did not fit "
                         "the %zu-byte region: %d\n",
                 g.triangles, mgr.GetKdNodes().size(), mgr.GetKdTriangleIds().size(), bytes.size(),
                 files.Find(GameDataFilesMgr::kPhysicsFile)->GetLength(), int(MemGetStats().pageWaste - wasted));
    g.mgr = &mgr;
    BuildEmbree(level);

    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (const levelfile::Sector& s : level.sectors)
        for (const levelfile::Vertex& v : s.vertices)
            for (int a = 0; a < 2; ++a) {
                const float w = (a ? v.y : v.x) * 4.0f;
                lo[a] = std::min(lo[a], w);
                hi[a] = std::max(hi[a], w);
            }
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> x(lo[0], hi[0]), y(lo[1], hi[1]), z(-50, 150), length(200, 2000),
        unit(-1, 1), flat(-0.3f, 0.3f);
    for (size_t i = 0; i < kQueries; ++i) g.points.emplace_back(x(rng), y(rng), z(rng));
    while (g.segments.size() < kQueries) {
        vector3d d(unit(rng), unit(rng), flat(rng));
        if (d.getLength() < 0.1f) continue;
        d.normalize();
        g.segments.emplace_back(vector3d(x(rng), y(rng), z(rng)), d * length(rng));
    }
    // Both sides hit on the same segments.
    size_t ours = 0, theirs = 0, differ = 0;
    for (const auto& [origin, delta] : g.segments) {
        vector3d point;
        const bool a = RayCastLevelTriangles(*g.mgr, nullptr, origin, delta, &point, nullptr, true) == 0;
        const bool b = EmbreeSegmentHits(origin, delta);
        ours += a;
        theirs += b;
        differ += a != b;
    }
    std::fprintf(stderr, "level: segment casts hit %zu of %zu, Embree's %zu; %zu differ\n", ours, g.segments.size(), theirs,
                 differ);
    return true;
}

void BM_GetTriangleFromPos(benchmark::State& state) {
    const int32_t before = MemGetStats().numAllocs;
    size_t i = 0, found = 0;
    for (auto _ : state) {
        uint32_t id;
        float height = kNoHeightYet;
        g.mgr->GetTriangleFromPos(id, g.points[i], height);
        benchmark::DoNotOptimize(height);
        found += id != kNoTriangle;
        i = (i + 1) % kQueries;
    }
    // Read before the counters below allocate their own entries.
    const int32_t allocs = MemGetStats().numAllocs - before;
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["allocs"] = double(allocs);
    state.counters["found"] = double(found) / double(state.iterations());
}

// A downward ray from the top of the lookup's window through the same point.
void BM_EmbreeDownRay(benchmark::State& state) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    size_t i = 0, found = 0;
    for (auto _ : state) {
        const vector3d& p = g.points[i];
        RTCRayHit rh;
        rh.ray = {p.X, p.Y, p.Z + 150.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, std::numeric_limits<float>::infinity(),
                  0xFFFFFFFFu, 0, 0};
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(g.scene, &context, &rh);
        benchmark::DoNotOptimize(rh.ray.tfar);
        found += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        i = (i + 1) % kQueries;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["found"] = double(found) / double(state.iterations());
}

void BM_RayCastLevelTriangles(benchmark::State& state) {
    const int32_t before = MemGetStats().numAllocs;
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        vector3d point;
        const int result =
            RayCastLevelTriangles(*g.mgr, nullptr, g.segments[i].first, g.segments[i].second, &point, nullptr, true);
        benchmark::DoNotOptimize(point);
        hits += result == 0;
        i = (i + 1) % kQueries;
    }
    // Read before the counters below allocate their own entries.
    const int32_t allocs = MemGetStats().numAllocs - before;
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["allocs"] = double(allocs);
    state.counters["hits"] = double(hits) / double(state.iterations());
}

void BM_EmbreeSegment(benchmark::State& state) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    context.filter = RejectBackFaces;
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        const vector3d& o = g.segments[i].first;
        const vector3d& d = g.segments[i].second;
        RTCRayHit rh;
        rh.ray = {o.X, o.Y, o.Z, 0.0f, d.X, d.Y, d.Z, 0.0f, 1.0f, 0xFFFFFFFFu, 0, 0};
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(g.scene, &context, &rh);
        benchmark::DoNotOptimize(rh.ray.tfar);
        hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        i = (i + 1) % kQueries;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["hits"] = double(hits) / double(state.iterations());
}

BENCHMARK(BM_GetTriangleFromPos);
BENCHMARK(BM_EmbreeDownRay);
// bench-pair: BM_GetTriangleFromPos vs BM_EmbreeDownRay >= 1
BENCHMARK(BM_RayCastLevelTriangles);
BENCHMARK(BM_EmbreeSegment);
// bench-pair: BM_RayCastLevelTriangles vs BM_EmbreeSegment >= 1/2

} // namespace

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    platform.Threads().AttachMainThread();
    int status = 0;
    {
        gametest::DeviceApplication app;
        GameDataFilesMgr files;
        PhysicMgr mgr;
        if (Setup(app, files, mgr)) {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        } else {
            std::fprintf(stderr, "level: the level did not load\n");
            status = 1;
        }
        if (g.scene) rtcReleaseScene(g.scene);
        if (g.device) rtcReleaseDevice(g.device);
    }
    platform.Threads().ReleaseMainThread();
    return status;
}
