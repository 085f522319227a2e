// Spawn zones over a navigation level of 5,000 sidewalk triangles (tools/levelfile) held by 50
// zones of 100 locations each:
//   - Rebuild: the Civilian centre jumps 1100 units every iteration, so every zone rebuilds its
//     visible locations (ring tests of each triangle's corners, then the shuffle); against a
//     bare loop ring-testing the same corners from flat arrays with the same shuffle.
//   - Steady frame: SpawnMgr::UpdateSpawnZones and the 50 rebuild checks of a frame in which the
//     centre has not moved far enough; against a bare loop of the same box and distance tests.
#include "Game/Varkon/SpawnPoint.h"
#include "Game/World/PhysicMgr.h"

#include "quarra/io/IReadFile.h"

#include "AppBenchMain.h"
#include "LevelFileWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using quarra::vector3d;

// The grid holds 10 by 5 zones of 500 by 1000 units each, so the level is a square of 5000 units a
// side.
constexpr int kZoneColumns = 10, kZoneRows = 5;
constexpr int kSquare = 100;                    // world units
constexpr int kZoneSquaresX = 5, kZoneSquaresY = 10;   // 50 squares, 100 triangles a zone
// The two places of the inner point differ by 1100 units, more than the 1000 that BM_FlatRebuilds
// asks for before it rebuilds a zone. Closer than that, its zones would be skipped.
const vector3d kInner[2] = {{2000, 2500, 0}, {3100, 2500, 0}};   // 1100 apart
const vector3d kOuter[2] = {{2700, 2500, 0}, {3800, 2500, 0}};

struct Fixture {
    PhysicMgr nav;
    std::vector<uint8_t> bytes;
    bool ready = false;
    // The flat side: per zone its first location, per location three corners (x, y).
    std::vector<size_t> zoneFirst;
    std::vector<float> cx, cy;
    std::vector<float> boxes;   // per zone min x, min y, max x, max y
    std::vector<std::vector<uint32_t>> visible;
    // The inner point at each zone's last flat rebuild. Both flat benchmarks write it, so
    // BM_FlatSteadyFrame sets it again before its timed loop.
    vector3d lastCenter[kZoneColumns * kZoneRows];
};

Fixture* g = nullptr;

bool SetUp() {
    // A failed build is remembered too: g then exists with ready false, and later calls return
    // false without trying again.
    if (g) return g->ready;
    g = new Fixture;
    levelfile::Level level;
    level.sectors.emplace_back();
    levelfile::Sector& s = level.sectors.back();
    s.categoryLayer[1] = 0;
    s.layers.emplace_back();
    auto vertex = [&s](int x, int y) {
        // Coordinates are stored in steps of 4 units. Those of the grid are multiples of 100, so
        // nothing is lost: 5000 becomes 1250, well inside int16_t.
        s.vertices.push_back({int16_t(x / 4), int16_t(y / 4), 0});
        return uint16_t(s.vertices.size() - 1);
    };
    const int side = kZoneColumns * kZoneSquaresX, rows = kZoneRows * kZoneSquaresY;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < side; ++i) {
            const int x0 = i * kSquare, y0 = j * kSquare, x1 = x0 + kSquare, y1 = y0 + kSquare;
            // Squares share no vertices: 2,500 squares make 10,000 of them, which a 16-bit index
            // can still number.
            const uint16_t a = vertex(x0, y0), b = vertex(x1, y0), c = vertex(x1, y1), d = vertex(x0, y1);
            levelfile::Triangle t;
            t.state = 1;
            t.v[0] = a;
            t.v[1] = b;
            t.v[2] = c;
            s.layers[0].triangles.push_back(t);
            // The second triangle keeps v[0] and becomes a, c, d beside a, b, c; the two share the
            // diagonal from a to c.
            t.v[1] = c;
            t.v[2] = d;
            s.layers[0].triangles.push_back(t);
        }
    level.kd.assign(1, levelfile::KdNode{});
    for (uint32_t t = 0; t < s.layers[0].triangles.size(); ++t) level.kd[0].ids.push_back(levelfile::MakeTriangleId(0, 0, t));
    std::string error;
    if (!levelfile::WriteLevel(level, {}, g->bytes, &error, nullptr)) return false;
    quarra::RefPtr<quarra::IReadFile> file =
        quarra::createMemoryReadFile(g->bytes.data(), int32_t(g->bytes.size()), "spawn_bench.bin", false);
    if (!g->nav.ReadLevelData(file.get())) return false;

    SpawnMgr* mgr = SpawnMgr::GetInstance();
    for (int zy = 0; zy < kZoneRows; ++zy)
        for (int zx = 0; zx < kZoneColumns; ++zx) {
            auto* zone = new SpawnZone(true);
            // All zones point at the one Civilian centre, so a single Place moves it for all 50.
            zone->center = SpawnMgr::GetCenterForKind(kSpawnCivilian);
            zone->boxMin = vector3d(float(zx * kZoneSquaresX * kSquare), float(zy * kZoneSquaresY * kSquare), -10);
            // The maximum stops one unit before the next zone begins, so neighbouring boxes do not
            // touch: the first spans x 0 to 499, the second starts at 500.
            zone->boxMax = zone->boxMin + vector3d(kZoneSquaresX * kSquare - 1, kZoneSquaresY * kSquare - 1, 20);
        }
    mgr->PrepareZones();   // radii only: the locations come from the bench's level below
    size_t total = 0;
    for (SpawnZone* zone : mgr->zones) {
        zone->BuildLocations(g->nav);
        // Stored before total grows, so it is the number of the zone's first location: 0, 100, 200
        // and so on. The entry added after the loop closes the last zone, so zone z always ends at
        // zoneFirst[z + 1].
        g->zoneFirst.push_back(total);
        for (const SpawnLocation& l : zone->locations) {
            vector3d c[3];
            g->nav.GetCorners(l.triangle, c);
            for (const vector3d& k : c) {
                g->cx.push_back(k.X);
                g->cy.push_back(k.Y);
            }
        }
        total += zone->locations.size();
        g->boxes.insert(g->boxes.end(), {zone->boxMin.X, zone->boxMin.Y, zone->boxMax.X, zone->boxMax.Y});
    }
    g->zoneFirst.push_back(total);
    g->visible.resize(mgr->zones.size());
    // The rebuild benchmarks report a fixed 5000 items per iteration, so any other total counts as
    // a failed set-up.
    g->ready = total == 5000;
    return g->ready;
}

void Place(int k) {
    SpawnCenter* c = SpawnMgr::GetCenterForKind(kSpawnCivilian);
    c->innerPoint = kInner[k];
    c->outerPoint = kOuter[k];
}

void BM_ZoneRebuilds(benchmark::State& state) {
    if (!SetUp()) return state.SkipWithError("no level");
    SpawnMgr* mgr = SpawnMgr::GetInstance();
    int k = 0;
    size_t seen = 0;
    for (auto _ : state) {
        Place(k ^= 1);
        for (SpawnZone* zone : mgr->zones) {
            zone->updateVisiblePoints();
            seen += zone->visibleLocations.size();
        }
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations() * 5000);
}

void BM_FlatRebuilds(benchmark::State& state) {
    if (!SetUp()) return state.SkipWithError("no level");
    // Bound once, but its points are read anew after each Place, which writes to this same centre.
    const SpawnCenter& c = *SpawnMgr::GetCenterForKind(kSpawnCivilian);
    int k = 0;
    size_t seen = 0;
    for (auto _ : state) {
        Place(k ^= 1);
        const float ix = c.innerPoint.X, iy = c.innerPoint.Y, ox = c.outerPoint.X, oy = c.outerPoint.Y;
        const float ri = c.innerRadiusSquaredF, ro = c.outerRadiusSquaredF;
        for (size_t z = 0; z + 1 < g->zoneFirst.size(); ++z) {
            const vector3d centre = c.innerPoint;
            if (g->lastCenter[z].getDistanceFrom(centre) < 1000.0f) continue;
            g->lastCenter[z] = centre;
            std::vector<uint32_t>& out = g->visible[z];
            out.clear();
            for (size_t l = g->zoneFirst[z]; l < g->zoneFirst[z + 1]; ++l) {
                // One corner in the ring is enough, and the search stops there. The corner must
                // lie at least the inner radius from the inner point and at most the outer radius
                // from the outer point, which is 700 units away from it.
                bool in = false;
                for (size_t q = 3 * l; q < 3 * l + 3 && !in; ++q) {
                    const float dx = g->cx[q] - ox, dy = g->cy[q] - oy, ex = g->cx[q] - ix, ey = g->cy[q] - iy;
                    in = ex * ex + ey * ey >= ri && dx * dx + dy * dy <= ro;
                }
                if (in) out.push_back(uint32_t(l));
            }
            // Each entry swaps with one at 0 to i, itself included. A list of none or one never
            // enters the loop.
            for (size_t i = 1; i < out.size(); ++i) std::swap(out[i], out[size_t(std::rand()) % (i + 1)]);
            seen += out.size();
        }
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations() * 5000);
}

void BM_SteadyFrame(benchmark::State& state) {
    if (!SetUp()) return state.SkipWithError("no level");
    SpawnMgr* mgr = SpawnMgr::GetInstance();
    Place(0);
    // Brings the zones up to date with the centre before timing starts, so the timed checks find
    // it unmoved.
    for (SpawnZone* zone : mgr->zones) zone->updateVisiblePoints();
    for (auto _ : state) {
        mgr->UpdateSpawnZones();
        for (SpawnZone* zone : mgr->zones) zone->updateVisiblePoints();
    }
    benchmark::DoNotOptimize(mgr->visibleZones.data());
    state.SetItemsProcessed(state.iterations() * int64_t(mgr->zones.size()));
}

void BM_FlatSteadyFrame(benchmark::State& state) {
    if (!SetUp()) return state.SkipWithError("no level");
    const SpawnCenter& c = *SpawnMgr::GetCenterForKind(kSpawnCivilian);
    Place(0);
    const size_t zones = g->zoneFirst.size() - 1;
    for (size_t z = 0; z < zones; ++z) g->lastCenter[z] = c.innerPoint;
    std::vector<uint32_t> inRange, before;
    size_t rebuilt = 0;
    for (auto _ : state) {
        inRange.clear();
        const float ox = c.outerPoint.X, oy = c.outerPoint.Y, r2 = c.outerRadius * c.outerRadius;
        for (size_t z = 0; z < zones; ++z) {
            const float* b = &g->boxes[4 * z];
            // Clamping the outer point to the box gives the nearest point of the box. For x 2700,
            // a box from 0 to 499 gives dx 2201, while one from 2500 to 2999 gives 0.
            const float dx = ox - std::clamp(ox, b[0], b[2]), dy = oy - std::clamp(oy, b[1], b[3]);
            if (dx * dx + dy * dy < r2) inRange.push_back(uint32_t(z));
        }
        // The new list becomes before, and the storage of the old one is cleared and filled again
        // in the next frame.
        before.swap(inRange);
        for (size_t z = 0; z < zones; ++z)
            if (g->lastCenter[z].getDistanceFrom(c.innerPoint) >= 1000.0f) ++rebuilt;
    }
    benchmark::DoNotOptimize(rebuilt);
    benchmark::DoNotOptimize(before.data());
    state.SetItemsProcessed(state.iterations() * int64_t(zones));
}

// bench-pair: BM_ZoneRebuilds vs BM_FlatRebuilds >= 0.5
// bench-pair: BM_SteadyFrame vs BM_FlatSteadyFrame >= 0.5
BENCHMARK(BM_ZoneRebuilds);
BENCHMARK(BM_FlatRebuilds);
BENCHMARK(BM_SteadyFrame);
BENCHMARK(BM_FlatSteadyFrame);

void TearDown() {
    SpawnMgr::GetInstance()->Reset();
    // If no benchmark built the fixture, g is null and the delete does nothing.
    delete g;
    g = nullptr;
}

} // namespace

int main(int argc, char** argv) { return kzbench::runAppBenchmarks(argc, argv, false, &TearDown); }
