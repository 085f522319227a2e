// The cover search of 100 characters among 1,000 cover walls (250 cover objects of four walls
// each on a 100-metre square): Character::pollForCover for all of them, against the physics
// world's box query it makes, with a callback that only counts the fixtures, at the same
// positions. The search may cost at most 1.5 times the query alone. The same query with the
// cover search's own callback (what pollForCover adds to it is the cover state) is measured too.
#include "Game/Varkon/Character.h"
#include "Game/Varkon/CoverObject.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PhysicQueries.h"

#include "physics/Body.h"
#include "physics/World.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "CoverKit.h"
#include "GameBenchMain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int kCharacters = 100;
constexpr int kCovers = 250;
constexpr float kSide = 10000.0f;
constexpr float kReach = 3.5f;

struct Scene {
    std::vector<std::unique_ptr<CoverObject>> covers;
    std::vector<std::unique_ptr<Character>> characters;
};

Scene* g_scene = nullptr;

bool makeScene() {
    g_scene = new Scene;
    CreatePhysicsWorld();
    std::mt19937 rng(123);
    std::uniform_real_distribution<float> at(0.0f, kSide), size(50.0f, 200.0f), turn(0.0f, 360.0f);
    for (int i = 0; i < kCovers; ++i) {
        const float hx = size(rng), hy = size(rng) / 2.0f;
        const float degrees = turn(rng);
        const float x = at(rng), y = at(rng);
        auto cover = coverkit::MakeCover(vector3d(x, y, 0.0f), quarra::box3d({-hx, -hy, 0}, {hx, hy, 150}), degrees);
        if (!cover->body) return false;
        g_scene->covers.push_back(std::move(cover));
    }
    for (int i = 0; i < kCharacters; ++i) {
        auto c = std::make_unique<Character>(false);
        c->sceneNode = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(-1));
        c->SetPosition(vector3d(at(rng), at(rng), 0.0f));
        c->sceneNode->updateAbsoluteTransformation(0);
        c->createBody();
        if (!c->m_body) return false;
        g_scene->characters.push_back(std::move(c));
    }
    return true;
}

void tearDown() {
    if (!g_scene) return;
    for (auto& c : g_scene->characters) {
        c->resetCover();
        c->releaseBody();
        c->sceneNode = nullptr;
    }
    g_scene->characters.clear();
    for (auto& cover : g_scene->covers) cover->Unload();
    g_scene->covers.clear();
    if (PhysicMgr::GetWorld()) DestroyPhysicsWorld();
    delete g_scene;
    g_scene = nullptr;
}

void BM_PollForCover(benchmark::State& state) {
    int64_t found = 0;
    for (auto _ : state) {
        for (auto& c : g_scene->characters) {
            c->m_coverRefresh = true;
            c->pollForCover();
            found += c->m_coverFixture != nullptr;
        }
        benchmark::ClobberMemory();
    }
    state.counters["found"] = benchmark::Counter(double(found) / double(state.iterations()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

// The same box query with a callback that only counts what overlaps.
struct Count : ph::QueryCallback {
    bool ReportFixture(ph::phFixture*) override {
        ++fixtures;
        return true;
    }
    int64_t fixtures = 0;
};

void BM_BoxQueryAlone(benchmark::State& state) {
    Count count;
    for (auto _ : state) {
        for (auto& c : g_scene->characters) {
            const ph::Vec2 p = c->m_body->GetPosition();
            const float z = c->GetPosition().Z / 100.0f;
            const ph::AABB box{ph::Vec2(p.x - kReach, p.y - kReach), ph::Vec2(p.x + kReach, p.y + kReach), z - kReach,
                               z + kReach};
            c->m_body->GetWorld()->QueryAABB(&count, box);
        }
        benchmark::ClobberMemory();
    }
    state.counters["fixtures"] = benchmark::Counter(double(count.fixtures) / double(state.iterations()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

void BM_BoxQueryWithTheCoverSearch(benchmark::State& state) {
    for (auto _ : state) {
        for (auto& c : g_scene->characters) {
            const ph::Vec2 p = c->m_body->GetPosition();
            const float z = c->GetPosition().Z / 100.0f;
            const ph::AABB box{ph::Vec2(p.x - kReach, p.y - kReach), ph::Vec2(p.x + kReach, p.y + kReach), z - kReach,
                               z + kReach};
            TargetQueryCallback search(TargetQueryCallback::kCover);
            search.source = c.get();
            search.QueryCover(c->m_body->GetWorld(), box);
            benchmark::DoNotOptimize(search.coverFixture);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

} // namespace

BENCHMARK(BM_PollForCover);
BENCHMARK(BM_BoxQueryAlone);
BENCHMARK(BM_BoxQueryWithTheCoverSearch);
// bench-pair: BM_PollForCover vs BM_BoxQueryAlone >= 1/1.5

int main(int argc, char** argv) {
    return kzbench::runGameBenchmarks(argc, argv, makeScene, tearDown, "the cover scene");
}
