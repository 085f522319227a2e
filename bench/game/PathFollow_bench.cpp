// The path-following step of 200 walkers on looping script paths round the blocks of a box
// world (400 static boxes in the physics world), against a hand-written loop doing the same
// work for the same walkers: the segment's projection and look-ahead, the advance along the
// path, the carrot and the same ray test from the walker to it. The step may cost at most 1.5
// times the loop. Nobody moves, so every frame does the same work.
#include "Game/Varkon/Character.h"
#include "Game/World/Path.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int kWalkers = 200;
constexpr int kBlocks = 20;
// Blocks of 1000 with streets of 600 between them: a block every 1600 units.
constexpr float kPitch = 1600.0f;

struct Walker {
    std::unique_ptr<Character> character;
    std::unique_ptr<Path> path;
    vector3d at;
    // The hand loop's own route state.
    int32_t index = 1;
    float progress = 0.0f;
    vector3d carrot;
};

struct World {
    std::vector<BodyUserRecord> records;
    std::vector<Walker> walkers;

    World() {
        CreatePhysicsWorld();
        for (int i = 0; i < kBlocks; ++i)
            for (int j = 0; j < kBlocks; ++j) {
                ph::BodyDef def;
                def.position = ph::Vec2(float(i) * kPitch / 100.0f, float(j) * kPitch / 100.0f);
                ph::phBody* body = PhysicMgr::GetWorld()->CreateBody(&def);
                body->SetHeight(0.0f, ph::Vec3(0, 0, 1));
                ph::phPolygonShape shape;
                const ph::Vec2 v[4] = {ph::Vec2(-5, -5), ph::Vec2(5, -5), ph::Vec2(5, 5), ph::Vec2(-5, 5)};
                const float h[8] = {3, 3, 3, 3, 0, 0, 0, 0};
                shape.Set(v, 4, h);
                ph::FixtureDef fixture;
                fixture.shape = &shape;
                body->CreateFixture(&fixture);
            }
        std::mt19937 rng(122);
        std::uniform_int_distribution<int> block(0, kBlocks - 2);
        std::uniform_real_distribution<float> along(0.1f, 0.9f);
        walkers.resize(kWalkers);
        for (Walker& w : walkers) {
            // Round the block at (bx, by) down the middle of its streets.
            const float x0 = float(block(rng)) * kPitch + kPitch / 2, y0 = float(block(rng)) * kPitch + kPitch / 2;
            w.path = std::make_unique<Path>(false);
            w.path->AddPoint({x0, y0, 0});
            w.path->AddPoint({x0 + kPitch, y0, 0});
            w.path->AddPoint({x0 + kPitch, y0 + kPitch, 0});
            w.path->AddPoint({x0, y0 + kPitch, 0});
            w.at = vector3d(x0 + along(rng) * kPitch, y0, 0);
            w.character = std::make_unique<Character>(false);
            w.character->sceneNode = new quarra::CEmptySceneNode(-1);
            w.character->SetPosition(w.at);
            w.character->physicAttributes = new PhysicAttributes(1, nullptr, false);
            w.character->setPath(w.path.get(), true, false, false, 0, 0);
            w.character->m_pathIndex = 1;
            w.character->physicAttributes->path.waypointIndex = 1;
        }
    }
};

World& world() {
    static World* w = new World();
    return *w;
}

void BM_FollowPath(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        for (Walker& walker : w.walkers) walker.character->followPath();
        benchmark::DoNotOptimize(w.walkers.front().character->m_steerPoint);
    }
}

// What the step does for a walker whose way is free, written out for these paths.
void BM_HandLoop(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        for (Walker& walker : w.walkers) {
            const Path& path = *walker.path;
            const int32_t count = path.GetPointCount();
            vector3d a, b;
            path.GetPoint((walker.index + count - 1) % count, a);
            path.GetPoint(walker.index, b);
            a.Z += 50.0f;
            b.Z += 50.0f;
            const vector3d at = walker.character->GetPosition();
            float dx = b.X - a.X, dy = b.Y - a.Y;
            float d = std::sqrt(dx * dx + dy * dy);
            const float p = ((at.X - a.X) * dx + (at.Y - a.Y) * dy) / (d * d) + 100.0f / d;
            walker.progress = std::max(walker.progress, p);
            while (walker.progress >= 1.0f) {
                walker.index = (walker.index + 1) % count;
                a = b;
                path.GetPoint(walker.index, b);
                b.Z += 50.0f;
                dx = b.X - a.X;
                dy = b.Y - a.Y;
                const float dNew = std::sqrt(dx * dx + dy * dy);
                if (dNew != 0.0f) walker.progress = (walker.progress - 1.0f) * d / dNew;
                d = dNew;
            }
            const float height = std::max(a.Z, at.Z);
            const vector3d start(at.X, at.Y, height);
            walker.carrot = vector3d(a.X + walker.progress * dx, a.Y + walker.progress * dy, height);
            vector3d delta = walker.carrot - start;
            vector3d hit, normal;
            ph::phFixture* fixture = nullptr;
            benchmark::DoNotOptimize(LevelObject::TestRay(walker.character.get(), start, delta, false, false, false,
                                                          true, &hit, &normal, &fixture, nullptr));
        }
        benchmark::DoNotOptimize(w.walkers.front().carrot);
    }
}

BENCHMARK(BM_FollowPath);
BENCHMARK(BM_HandLoop);
// bench-pair: BM_FollowPath vs BM_HandLoop >= 1/1.5

} // namespace

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
