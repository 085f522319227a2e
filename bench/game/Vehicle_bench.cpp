// Spawning and despawning a car: Activate (Init, CreateBody) and Deactivate (ReleaseBody) of a
// vehicle of a 2 m × 4.5 m box, against creating the same body, four fixtures and physics
// attributes directly and destroying them, in the game's physics world. A third run makes
// 10,000 cycles and fails when the heap, the world's bodies or the manager's objects grew.
// Then the frame of 50 such cars cruising (the traffic step and Vehicle::Update, with the sound
// stand-ins) against one bare world step of their 50 bodies; the frame fails when its steady
// state allocates.
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"

#include "kzf/memory/Memory.h"
#include "quarra/scene/CEmptySceneNode.h"

#include <cmath>

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <vector>

namespace {

using quarra::vector3d;

class BenchCar : public Vehicle {
public:
    BenchCar() : Vehicle(false) {}
    const char* GetExplodeAnimFile() const override { return "./car_explode.bdae"; }
    void Simulate(float) override {}
    void ApplyImpulseAt(const vector3d&, float) override {}
};

class BoxNode : public quarra::CEmptySceneNode {
public:
    BoxNode() : CEmptySceneNode(-1) { Box = quarra::box3d(vector3d(-100, -225, 0), vector3d(100, 225, 150)); }
};

BenchCar* makeCar() {
    auto* car = new BenchCar;
    car->name = "car";
    car->sceneNode = new BoxNode;
    car->m_collisionNode = car->sceneNode.get();
    car->m_mass = 1200;
    car->SetWheelCount(4);
    car->SetSeatCount(2);
    return car;
}

void spawnCycle(BenchCar* car) {
    car->Activate();
    car->Deactivate();
}

void BM_VehicleSpawnDespawn(benchmark::State& state) {
    BenchCar* car = makeCar();
    // A spawn that made no body would be measured as very fast: that is a broken benchmark.
    car->Activate();
    if (!car->m_body || car->m_body->GetFixtureList() == nullptr) state.SkipWithError("the spawn made no body");
    car->Deactivate();
    for (auto _ : state) {
        spawnCycle(car);
        benchmark::DoNotOptimize(car->m_body);
    }
    if (car->list) GameObjectManager::GetInstance()->RemoveFromList(car);
    delete car;
}

// What the vehicle's spawn and despawn make and destroy, written out.
void BM_BodyCreateDestroy(benchmark::State& state) {
    ph::phWorld* world = PhysicMgr::GetWorld();
    LevelObject owner(false);
    for (auto _ : state) {
        auto* record = new BodyUserRecord;
        record->owner = &owner;
        ph::BodyDef def;
        def.type = ph::kDynamicBody;
        def.bullet = true;
        def.upper = 1.5f;
        def.userData = record;
        ph::phBody* body = world->CreateBody(&def);
        auto* attributes = new PhysicAttributes(5, body, false);
        ph::FixtureDef f;
        f.friction = 0.2f;
        f.density = 1.0f;
        for (const float y : {1.25f, -1.25f}) {
            ph::phCircleShape circle;
            circle.radius = 1.0f;
            circle.p = ph::Vec2(0.0f, y);
            circle.top = 1.5f;
            f.shape = &circle;
            body->CreateFixture(&f);
        }
        const float heights[8] = {1.5f, 1.5f, 1.5f, 1.5f, 0, 0, 0, 0};
        for (const float lo : {-5.25f, -1.25f}) {
            ph::phPolygonShape box;
            const float hi = lo == -1.25f ? 1.25f : -1.25f;
            const ph::Vec2 v[4] = {{-1.0f, lo}, {1.0f, lo}, {1.0f, hi}, {-1.0f, hi}};
            box.Set(v, 4, heights);
            f.shape = &box;
            f.isSensor = lo < -2.0f;
            body->CreateFixture(&f);
        }
        body->SetTransform(ph::Vec2(0.0f, 0.0f), 0.0f);
        ph::MassData mass{1200.0f, ph::Vec2(0.0f, 0.0f), 2425.0f};
        body->SetMassData(&mass);
        benchmark::DoNotOptimize(body);
        PhysicMgr::DestroyBody(world, &body, 1);
        DestroyPhysicAttributes(attributes);
    }
}

void BM_VehicleNoGrowthOver10000Cycles(benchmark::State& state) {
    BenchCar* car = makeCar();
    ph::phWorld* world = PhysicMgr::GetWorld();
    for (int i = 0; i < 100; ++i) spawnCycle(car);
    for (auto _ : state) {
        const size_t heap = mallinfo2().uordblks;
        const int32_t bodies = world->GetBodyCount();
        const int32_t objects = GameObjectManager::GetLiveObjectCount();
        for (int i = 0; i < 10000; ++i) spawnCycle(car);
        if (world->GetBodyCount() != bodies || GameObjectManager::GetLiveObjectCount() != objects ||
            mallinfo2().uordblks > heap + 64 * 1024) {
            state.SkipWithError("spawning and despawning grew the heap, the world or the objects");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    if (car->list) GameObjectManager::GetInstance()->RemoveFromList(car);
    delete car;
}

constexpr int32_t kFleet = 50;
constexpr float kFrameMs = 16.0f;

// 50 cars in the world, 10 m apart, each running straight ahead at 10 m/s.
struct Fleet {
    Fleet() {
        for (int32_t i = 0; i < kFleet; ++i) {
            BenchCar* car = makeCar();
            // Healthy: a car of no health would burn out and explode during the run.
            car->m_initialHealth = 100;
            car->Activate();
            car->SetPosition(vector3d(float(i) * 1000.0f, 0.0f, 0.0f));
            car->m_roadSpeed = car->m_maxSpeed = 20.0f;
            car->m_targetSpeed = 10.0f;
            cars.push_back(car);
        }
        Drive();
    }
    ~Fleet() {
        for (BenchCar* car : cars) {
            car->Deactivate();
            if (car->list) GameObjectManager::GetInstance()->RemoveFromList(car);
            delete car;
        }
    }
    // What the traffic's cruise step leaves on a car with no road under it: the body running
    // ahead at the target speed.
    void Drive() {
        for (BenchCar* car : cars) {
            if (!car->m_body) continue;
            car->m_body->linearVelocity = ph::Vec2(0.0f, car->m_targetSpeed);
            car->m_velocity = vector3d(0.0f, car->m_targetSpeed, 0.0f);
        }
    }
    void Frame() {
        for (BenchCar* car : cars) {
            car->cruise();
            car->Update(kFrameMs);
        }
    }
    std::vector<BenchCar*> cars;
};

void BM_FleetUpdate(benchmark::State& state) {
    Fleet fleet;
    for (BenchCar* car : fleet.cars)
        if (!car->m_body || car->m_health <= 0) state.SkipWithError("a car has no body or no health");
    for (int i = 0; i < 100; ++i) fleet.Frame();
    for (auto _ : state) {
        fleet.Drive();
        fleet.Frame();
        benchmark::DoNotOptimize(fleet.cars.front()->m_speed);
    }
    // The steady state makes no allocation: 1000 more frames, counted outside the timed loop
    // (whose own bookkeeping allocates).
    const int32_t before = MemGetStats().numAllocs;
    for (int i = 0; i < 1000; ++i) {
        fleet.Drive();
        fleet.Frame();
    }
    if (MemGetStats().numAllocs != before) state.SkipWithError("the cruising frame allocates");
    for (BenchCar* car : fleet.cars) {
        if (!std::isfinite(car->m_speed) || !std::isfinite(car->m_heading.X) || !std::isfinite(car->m_heading.Y))
            state.SkipWithError("a car's speed or heading is not a number");
        if (car->m_destroyed || car->m_health <= 0) state.SkipWithError("a cruising car was destroyed");
    }
}

// The same 50 bodies, one bare world step a frame.
void BM_FleetWorldStep(benchmark::State& state) {
    Fleet fleet;
    ph::phWorld* world = PhysicMgr::GetWorld();
    for (auto _ : state) {
        fleet.Drive();
        world->Step(kFrameMs / 1000.0f, 10, 10);
        benchmark::DoNotOptimize(fleet.cars.front()->m_body->linearVelocity);
    }
}

} // namespace

BENCHMARK(BM_VehicleSpawnDespawn);
BENCHMARK(BM_FleetUpdate);
BENCHMARK(BM_FleetWorldStep);
// bench-pair: BM_FleetUpdate vs BM_FleetWorldStep >= 1.0
BENCHMARK(BM_BodyCreateDestroy);
BENCHMARK(BM_VehicleNoGrowthOver10000Cycles)->Iterations(3);
// bench-pair: BM_VehicleSpawnDespawn vs BM_BodyCreateDestroy >= 1/1.5

int main(int argc, char** argv) {
    CreatePhysicsWorld();
    const int result = kzbench::runBenchmarks(argc, argv);
    DestroyPhysicsWorld();
    return result;
}
