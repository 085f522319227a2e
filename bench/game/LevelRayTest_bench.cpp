// The ray test's object pass over 1,000 active props, half of them with a body, against a
// hand-written loop testing the same fixtures' boxes from a flat array (vertical rays, so that
// neither the physics world nor a level is asked; the ratio must stay within 2).
#include "Game/World/GameObjectManager.h"
#include "Game/World/LevelObject.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using quarra::vector3d;

// Gives LevelObject a body that the scene can plug in. The pointer is not owned, and it stays null
// for props without a body.
class Prop : public LevelObject {
public:
    Prop() : LevelObject(false) {}
    ph::phBody* GetBody() const override { return body; }
    ph::phBody* body = nullptr;
};

struct Scene {
    MetaType type;
    std::vector<std::unique_ptr<Prop>> props;
    // Bodies get the addresses of these entries as user data, so the vector takes its full size in
    // the constructor and must not grow afterwards.
    std::vector<BodyUserRecord> records;
    std::vector<ph::AABB> boxes;
    std::vector<vector3d> rays;

    Scene() : records(1000) {
        // The world has to exist before the loop below, which creates bodies in it.
        CreatePhysicsWorld();
        type.kindMask |= 1ull << 3;
        std::mt19937 rng(94);
        std::uniform_real_distribution<float> at(0, 100000);
        for (int i = 0; i < 1000; ++i) {
            auto prop = std::make_unique<Prop>();
            prop->metaType = &type;
            // Even indices get a body, which makes 500 bodies and 500 boxes; odd ones keep a null
            // body.
            if (i % 2 == 0) {
                records[size_t(i)].owner = prop.get();
                ph::BodyDef def;
                // Physics positions are level positions divided by 100, so 50,000 becomes 500 and
                // the 2 by 2 square below covers 200 by 200 level units.
                def.position = ph::Vec2(at(rng) / 100.0f, at(rng) / 100.0f);
                def.userData = &records[size_t(i)];
                prop->body = PhysicMgr::GetWorld()->CreateBody(&def);
                prop->body->SetHeight(0.0f, ph::Vec3(0, 0, 1));
                ph::phPolygonShape shape;
                const ph::Vec2 v[4] = {ph::Vec2(-1, -1), ph::Vec2(1, -1), ph::Vec2(1, 1), ph::Vec2(-1, 1)};
                const float h[8] = {3, 3, 3, 3, 0, 0, 0, 0};
                shape.Set(v, 4, h);
                ph::FixtureDef fixture;
                fixture.shape = &shape;
                boxes.push_back(prop->body->CreateFixture(&fixture)->aabb);
            }
            // The list gets the raw pointer before the unique_ptr is moved; the move leaves the
            // prop at the same address.
            GameObjectManager::GetInstance()->AddToList(prop.get(), 0);
            props.push_back(std::move(prop));
        }
        for (int i = 0; i < 4096; ++i) rays.emplace_back(at(rng), at(rng), 1000.0f);
    }
};

Scene& scene() {
    static Scene* s = new Scene();
    return *s;
}

void BM_TestRayObjectPass(benchmark::State& state) {
    Scene& s = scene();
    size_t i = 0;
    for (auto _ : state) {
        vector3d delta(0, 0, -1000);
        vector3d hit;
        benchmark::DoNotOptimize(LevelObject::TestRay(nullptr, s.rays[i++ & 4095], delta, false, false, false, true,
                                                      &hit, nullptr, nullptr, nullptr));
    }
}

void BM_FlatBoxLoop(benchmark::State& state) {
    Scene& s = scene();
    size_t i = 0;
    for (auto _ : state) {
        const vector3d& from = s.rays[i++ & 4095];
        const float x = from.X / 100.0f, y = from.Y / 100.0f;
        int found = 0;
        // Every box is tested, with no early exit. A ray at x = 50,050 becomes 500.5, inside a box
        // from 499 to 501; in height the box must reach into the ray's span, its bottom below 1000
        // and its top above 0 once scaled by 100.
        for (const ph::AABB& b : s.boxes)
            if (b.lower.x < x && x < b.upper.x && b.lower.y < y && y < b.upper.y && b.bottom * 100.0f < 1000.0f &&
                0.0f < b.top * 100.0f)
                ++found;
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(BM_TestRayObjectPass);
BENCHMARK(BM_FlatBoxLoop);
// bench-pair: BM_TestRayObjectPass vs BM_FlatBoxLoop >= 0.5

} // namespace

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
