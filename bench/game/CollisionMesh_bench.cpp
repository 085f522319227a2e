// The collision mesh's transform against a GLM loop writing the same layout (a 5,000-vertex
// mesh), and its segment test against a bare Moller-Trumbore loop over the same transformed
// triangles (2,000 triangles), so that the clip and the bookkeeping show. Segments cross the
// mesh's box from outside.
#include "Game/World/CollisionMesh.h"

#include "quarra/core/Matrix4.h"
#include "quarra/core/Quaternion.h"

#include "AppBenchMain.h"
#include "CollisionMeshWriter.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <random>
#include <vector>

namespace {

using quarra::triangle3d;
using quarra::vector3d;

// A rough surface of `triangles` triangles over a grid, with shared corners.
std::vector<triangle3d> Terrain(int triangles, uint32_t seed) {
    // The fixed seed makes repeated calls return the same triangles, which lets separate
    // benchmarks build equal meshes.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> height(0, 40);
    // Finds the smallest square grid whose cells, at two triangles each, reach the count: 10,000
    // triangles give side 71, since 2 * 70 * 70 is only 9,800.
    int side = 1;
    while (2 * side * side < triangles) ++side;
    std::vector<float> h(size_t(side + 1) * size_t(side + 1));
    for (float& v : h) v = height(rng);
    // Heights are stored row by row with a stride of side + 1, because a row of side cells has one
    // more corner than cells.
    auto at = [&](int x, int y) { return vector3d(float(x) * 10, float(y) * 10, h[size_t(y) * size_t(side + 1) + size_t(x)]); };
    std::vector<triangle3d> out;
    for (int y = 0; y < side && int(out.size()) < triangles; ++y)
        for (int x = 0; x < side && int(out.size()) < triangles; ++x) {
            out.emplace_back(at(x, y), at(x + 1, y), at(x + 1, y + 1));
            // The count is checked again between a cell's two triangles, so an odd count stops at
            // the exact number. Both triangles wind the same way, with their front towards +Z.
            if (int(out.size()) < triangles) out.emplace_back(at(x, y), at(x + 1, y + 1), at(x, y + 1));
        }
    return out;
}

quarra::matrix4 Placement() {
    quarra::matrix4 m(quarra::matrix4::EM4CONST_NOTHING);
    quarra::quaternion(0.1f, 0.2f, 0.3f, 1.0f).normalize().getMatrix(m);
    // Set after getMatrix, so the translation holds whatever that call writes to the same
    // elements.
    m.setTranslation({1000, -2000, 30});
    return m;
}

void BM_CollisionMeshTransform(benchmark::State& state) {
    CollisionMesh mesh;
    std::vector<triangle3d> soup = Terrain(10000, 1);
    // The owner of the source mesh is a temporary that ends with this statement, so its raw
    // pointer must not be kept for later use.
    mesh.Build(collisionmesh::MakeMesh({soup}).get(), "bench");
    const quarra::matrix4 m = Placement();
    for (auto _ : state) {
        mesh.Transform(m);
        benchmark::DoNotOptimize(mesh.GetBox());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(mesh.Vertices().size()));
    state.counters["vertices"] = double(mesh.Vertices().size());
}

// The same output: a vec3 per vertex and the box of them.
void BM_GlmTransform(benchmark::State& state) {
    CollisionMesh mesh;
    mesh.Build(collisionmesh::MakeMesh({Terrain(10000, 1)}).get(), "bench");
    // make_mat4 copies the sixteen floats, so the temporary matrix may go once this line is done.
    const glm::mat4 g = glm::make_mat4(Placement().pointer());
    std::vector<glm::vec3> in, out(mesh.Vertices().size());
    for (const vector3d& v : mesh.Vertices()) in.emplace_back(v.X, v.Y, v.Z);
    for (auto _ : state) {
        // The box starts inside out in every iteration, so the first vertex sets both corners.
        glm::vec3 lo(3.4028235e38f), hi(-3.4028235e38f);
        for (size_t i = 0; i < in.size(); ++i) {
            const glm::vec3 w = glm::vec3(g * glm::vec4(in[i], 1.0f));
            out[i] = w;
            lo = glm::min(lo, w);
            hi = glm::max(hi, w);
        }
        // Nothing reads the output array, so without this the compiler could drop the stores being
        // measured.
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

struct SegmentSet {
    CollisionMesh mesh;
    std::vector<std::pair<vector3d, vector3d>> segments;
    SegmentSet() {
        mesh.Build(collisionmesh::MakeMesh({Terrain(2000, 2)}).get(), "bench");
        mesh.Transform(Placement());
        // Taken after Transform, since the segments must be laid out around the placed mesh.
        const quarra::box3d& b = mesh.GetBox();
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0, 1);
        for (int i = 0; i < 256; ++i) {
            const vector3d inside(b.MinEdge.X + (b.MaxEdge.X - b.MinEdge.X) * u(rng),
                                  b.MinEdge.Y + (b.MaxEdge.Y - b.MinEdge.Y) * u(rng), b.MaxEdge.Z + 50);
            // Runs straight down from 50 above the box to 50 below it: a box from Z 0 to 40 gives
            // 90 to -50. The box can be wider than the rotated mesh, so a segment may miss.
            segments.emplace_back(inside, inside - vector3d(0, 0, b.MaxEdge.Z - b.MinEdge.Z + 100));
        }
    }
};

void BM_CollisionMeshSegment(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count.
    static SegmentSet set;
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        float fraction;
        vector3d point;
        hits += size_t(set.mesh.IntersectSegment(set.segments[i].first, set.segments[i].second, fraction, point, nullptr));
        benchmark::DoNotOptimize(point);
        // The mask wraps 255 to 0 and relies on there being exactly 256 segments.
        i = (i + 1) & 255;
    }
    state.counters["hits"] = double(hits) / double(state.iterations());
}

// The bare loop: every transformed triangle, nearest front-face hit in (0, 1).
void BM_BareMollerTrumbore(benchmark::State& state) {
    static SegmentSet set;
    const std::vector<vector3d>& p = set.mesh.Transformed();
    const std::vector<CollisionMesh::Triangle>& tris = set.mesh.Triangles();
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        // The direction keeps the segment's full length, so distances along it come out as
        // fractions of the segment.
        const vector3d o = set.segments[i].first, d = set.segments[i].second - o;
        float best = 1.0f;
        for (const CollisionMesh::Triangle& t : tris) {
            const vector3d& v0 = p[t.index[0]];
            const vector3d e1 = p[t.index[1]] - v0, e2 = p[t.index[2]] - v0;
            const vector3d q0 = d.crossProduct(e2);
            const float det = e1.dotProduct(q0);
            // Drops back faces and near-parallel triangles; written as a negation, it drops a NaN
            // too.
            if (!(det > 0.000001f)) continue;
            const vector3d s = o - v0;
            const float u = s.dotProduct(q0);
            // The barycentric values stay scaled by det, which puts off the division until a
            // triangle is accepted. With det 4, u 1 and v 2 pass, as 3 is within 4.
            if (u < 0 || u > det) continue;
            const vector3d q = s.crossProduct(e1);
            const float v = d.dotProduct(q);
            if (v < 0 || u + v > det) continue;
            const float f = e2.dotProduct(q) / det;
            if (f > 0 && f < best) best = f;
        }
        // A best still at 1 means no hit.
        hits += best < 1.0f;
        benchmark::DoNotOptimize(best);
        i = (i + 1) & 255;
    }
    state.counters["hits"] = double(hits) / double(state.iterations());
}

BENCHMARK(BM_CollisionMeshTransform);
BENCHMARK(BM_GlmTransform);
// bench-pair: BM_CollisionMeshTransform vs BM_GlmTransform >= 1
BENCHMARK(BM_CollisionMeshSegment);
BENCHMARK(BM_BareMollerTrumbore);
// bench-pair: BM_CollisionMeshSegment vs BM_BareMollerTrumbore >= 0.9

} // namespace

int main(int argc, char** argv) {
    return kzbench::runCountingAppBenchmarks(argc, argv);
}
