// The navigation path search against Boost Graph's astar_search on the same triangle graph
// (neighbours and links of the ground triangles), on a generated city of at least 200,000
// triangles, for the same random start and goal pairs, with the same edge weights (a
// pedestrian's point destination: every category costs 1, so a step costs the octile distance
// of the two centres) and the same admissible heuristic (1 x octile to the goal point; the
// game's search is set to that weight), unlimited and stopped after 500 expansions. Boost's
// search reopens no vertex on a consistent heuristic, so both expand alike; the expansions per
// search of both sides are counters. The game's own weighted search (10 x octile) is a figure of
// its own beside them (fewer expansions, paths not always the shortest).
// Compare the "min" rows of --benchmark_repetitions=7.
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "kzf/app/AppPlatform.h"
#include "quarra/io/IReadFile.h"

#include "BenchMain.h"
#include "CityGenerator.h"
#include "LevelFileWriter.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int kPairs = 64;

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, float>>;

struct Fixture {
    PhysicMgr mgr;
    Graph graph;
    std::vector<uint32_t> ids;        // vertex -> triangle id
    std::vector<vector3d> centres;    // vertex -> centre
    std::vector<std::pair<uint32_t, uint32_t>> pairs;   // vertices
};

Fixture* g = nullptr;

float Octile(const vector3d& a, const vector3d& b) {
    const float dx = std::fabs(a.X - b.X), dy = std::fabs(a.Y - b.Y);
    return (std::max(dx, dy) - std::min(dx, dy)) + 1.4f * std::min(dx, dy);
}

bool Setup() {
    levelfile::CityOptions options;
    options.seed = 13;
    options.targetTriangles = 200000;
    levelfile::Level level = levelfile::GenerateCityOfAtLeast(options, 200000, 20000);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!levelfile::WriteLevel(level, {}, bytes, &error)) return false;
    quarra::RefPtr<quarra::IReadFile> file =
        quarra::createMemoryReadFile(bytes.data(), int32_t(bytes.size()), "city.bin", false);
    if (!g->mgr.ReadLevelData(file.get())) return false;
    PhysicMgr::SetInstance(&g->mgr);
    PhysicMgr& mgr = g->mgr;

    // Vertices: the triangles by state index.
    std::vector<int32_t> vertexOf(mgr.GetStateCount(), -1);
    const NavArray<NavSector>& sectors = mgr.GetSectors();
    for (uint32_t s = 0; s < sectors.size(); ++s)
        for (uint32_t l = 0; l < sectors[s].layers.size(); ++l)
            for (uint32_t t = 0; t < sectors[s].layers[l].triangles.size(); ++t) {
                const uint32_t id = NavMakeId(s, l, t);
                vertexOf[uint32_t(sectors[s].layers[l].triangles[t].stateIndex)] = int32_t(g->ids.size());
                g->ids.push_back(id);
                vector3d v[3];
                mgr.GetCorners(id, v);
                g->centres.push_back(vector3d((v[0].X + v[1].X + v[2].X) / 3.0f, (v[0].Y + v[1].Y + v[2].Y) / 3.0f,
                                              (v[0].Z + v[1].Z + v[2].Z) / 3.0f));
            }
    for (size_t v = 0; v < g->ids.size(); ++v) boost::add_vertex(g->graph);
    auto vertex = [&](uint32_t id) { return vertexOf[uint32_t(mgr.GetTriangle(id)->stateIndex)]; };
    for (size_t v = 0; v < g->ids.size(); ++v) {
        const NavTriangle* t = mgr.GetTriangle(g->ids[v]);
        auto edge = [&](uint32_t n) {
            if (PhysicMgr::SurfaceKind(*mgr.StateOf(n)) != 0) return;
            const int32_t w = vertex(n);
            boost::add_edge(v, size_t(w), Octile(g->centres[v], g->centres[size_t(w)]), g->graph);
        };
        for (int k = 0; k < 3; ++k)
            if (t->neighbour[k] != -1) edge(uint32_t(t->neighbour[k]));
        for (uint32_t k = 0; t->firstLink >= 0 && k < t->linkCount; ++k) {
            const uint32_t n = mgr.GetLinks()[uint32_t(t->firstLink) + k];
            const int water = mgr.LayerOfCategory(NavSectorOf(n), kNavWater);
            if ((n & 1) && !(water >= 0 && uint32_t(water) == NavLayerOf(n))) continue;
            edge(n);
        }
    }
    std::mt19937 rng(31);
    while (g->pairs.size() < size_t(kPairs)) {
        const uint32_t a = uint32_t(rng() % g->ids.size()), b = uint32_t(rng() % g->ids.size());
        if (PhysicMgr::SurfaceKind(*mgr.StateOf(g->ids[a])) != 0 || PhysicMgr::SurfaceKind(*mgr.StateOf(g->ids[b])) != 0)
            continue;
        // The goal point must look up its own triangle, as the search's destination.
        uint32_t found = kNoTriangle;
        float h = kNoHeightYet;
        mgr.GetTriangleFromPos(found, g->centres[b], h);
        if (found != g->ids[b]) continue;
        g->pairs.emplace_back(a, b);
    }
    return true;
}

struct Found {};

class Visitor : public boost::default_astar_visitor {
public:
    Visitor(size_t goal, int32_t limit, int64_t* expansions) : goal_(goal), limit_(limit), expansions_(expansions) {}
    void examine_vertex(size_t v, const Graph&) {
        ++*expansions_;
        if (v == goal_ || (limit_ > 0 && ++count_ >= limit_)) throw Found();
    }

private:
    size_t goal_;
    int32_t limit_;
    int32_t count_ = 0;
    int64_t* expansions_;
};

class Heuristic : public boost::astar_heuristic<Graph, float> {
public:
    explicit Heuristic(const vector3d& goal) : goal_(goal) {}
    float operator()(size_t v) const { return Octile(g->centres[v], goal_); }

private:
    vector3d goal_;
};

void RunOurs(benchmark::State& state, int32_t limit, float weight = 1.0f) {
    int64_t expansions = 0, searches = 0;
    PhysicAttributes attrs(1, nullptr, false);
    const float gameWeight = GetNavHeuristicWeight();
    SetNavHeuristicWeight(weight);
    for (auto _ : state) {
        for (const auto& [a, b] : g->pairs) {
            const uint32_t start = g->ids[a];
            attrs.path.destinationTriangle = kNoTriangle;
            ComputeShortestPath(&attrs, 0, 0, nullptr, nullptr, &start, &g->centres[b], nullptr, nullptr, 0, false,
                                limit);
            expansions += int64_t(GetLastSearchTrace().mainClosed.size());
            ++searches;
        }
    }
    SetNavHeuristicWeight(gameWeight);
    state.counters["expansions"] = double(expansions) / double(searches);
    state.SetItemsProcessed(searches);
}

void RunBoost(benchmark::State& state, int32_t limit) {
    int64_t expansions = 0, searches = 0;
    std::vector<size_t> predecessors(g->ids.size());
    std::vector<float> distances(g->ids.size()), costs(g->ids.size());
    for (auto _ : state) {
        for (const auto& [a, b] : g->pairs) {
            try {
                boost::astar_search(g->graph, a, Heuristic(g->centres[b]),
                                    boost::visitor(Visitor(b, limit, &expansions))
                                        .predecessor_map(boost::make_iterator_property_map(
                                            predecessors.begin(), boost::get(boost::vertex_index, g->graph)))
                                        .distance_map(boost::make_iterator_property_map(
                                            distances.begin(), boost::get(boost::vertex_index, g->graph)))
                                        .rank_map(boost::make_iterator_property_map(
                                            costs.begin(), boost::get(boost::vertex_index, g->graph))));
            } catch (const Found&) {
            }
            ++searches;
        }
    }
    state.counters["expansions"] = double(expansions) / double(searches);
    state.SetItemsProcessed(searches);
}

void BM_PathSearch(benchmark::State& state) { RunOurs(state, 0); }
void BM_PathSearchGameWeight(benchmark::State& state) { RunOurs(state, 0, 10.0f); }
void BM_PeerBoostAStar(benchmark::State& state) { RunBoost(state, 0); }
void BM_PathSearch500(benchmark::State& state) { RunOurs(state, 500); }
void BM_PeerBoostAStar500(benchmark::State& state) { RunBoost(state, 500); }

// bench-pair: BM_PathSearch vs BM_PeerBoostAStar >= 1.0
// bench-pair: BM_PathSearch500 vs BM_PeerBoostAStar500 >= 1.0

} // namespace

BENCHMARK(BM_PathSearch)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PeerBoostAStar)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PathSearchGameWeight)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PathSearch500)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_PeerBoostAStar500)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", kzbench::fastest);

int main(int argc, char** argv) {
    kzbench::absoluteOutputPath(argc, argv);
    kzf::AppPlatform platform(argc, argv);
    g = new Fixture();
    if (!Setup()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PhysicMgr::SetInstance(nullptr);
    delete g;
    return 0;
}
