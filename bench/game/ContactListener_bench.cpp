// A street of 500 bodies stepped in the game's physics world, once with the game's contact
// listener and filter and once with the solver's own (which do nothing beyond the filter
// bits): 150 cars (a body circle and a sensor box each) and 200 pedestrians moving about,
// 100 cover walls and 46 knock-over street props standing, four walls around it all. The
// movers get their velocities back every 60 steps so that the street never settles. The rate
// with the game's rules must stay within 0.9 of the bare solver's. Compare the "min" rows of
// --benchmark_repetitions=9.
#include "Batching/SegmentExt.h"
#include "Core/StandInCalls.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Vehicles/VehicleLinks.h"
#include "Game/World/ContactListener.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/KnockedProps.h"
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

constexpr int kCars = 150;
constexpr int kPeople = 200;
constexpr int kWalls = 100;
constexpr int kProps = 46;
constexpr float kHalfSide = 20.0f;   // physics units
constexpr float kDt = 1.0f / 60.0f;

// A vehicle kind without a driving step: the street's solver moves the cars.
class BenchCar : public Vehicle {
public:
    explicit BenchCar(bool deleteOnUnload) : Vehicle(deleteOnUnload) {}
    const char* GetExplodeAnimFile() const override { return "./car_explode.bdae"; }
    void Simulate(float) override {}
    void ApplyImpulseAt(const vector3d&, float) override {}
};

// A car (Base a vehicle) or a person of the street, placed by its body.
template <class Base>
class MoverOf : public Base {
public:
    explicit MoverOf(bool vehicle) : Base(false) {
        if (vehicle)
            type.isVehicle = true;
        else
            type.kindMask |= GameObjectManager::kCharacterBit;
        type.kind = vehicle ? 4 : 0;
        this->metaType = &type;
        this->flags |= LevelObject::kFlagActive;
        record.owner = this;
    }
    ~MoverOf() override { this->metaType = nullptr; }
    vector3d GetPosition() const override {
        if (!body) return vector3d();
        const ph::Vec2 p = body->GetPosition();
        return vector3d(p.x * 100.0f, p.y * 100.0f, 0.0f);
    }
    ph::phBody* GetBody() const override { return body; }

    MetaType type;
    BodyUserRecord record;
    ph::phBody* body = nullptr;
};

ph::phFixture* AddCircle(ph::phBody* body, float radius, bool sensor = false) {
    ph::phCircleShape shape;
    shape.radius = radius;
    shape.bottom = 0.0f;
    shape.top = 1.8f;
    ph::FixtureDef def;
    def.shape = &shape;
    def.density = 1.0f;
    def.isSensor = sensor;
    return body->CreateFixture(&def);
}

ph::phFixture* AddBox(ph::phBody* body, float hx, float hy, bool sensor = false) {
    ph::phPolygonShape shape;
    const ph::Vec2 v[4] = {ph::Vec2(-hx, -hy), ph::Vec2(hx, -hy), ph::Vec2(hx, hy), ph::Vec2(-hx, hy)};
    const float heights[8] = {3, 3, 3, 3, 0, 0, 0, 0};
    shape.Set(v, 4, heights);
    ph::FixtureDef def;
    def.shape = &shape;
    def.density = 1.0f;
    def.isSensor = sensor;
    return body->CreateFixture(&def);
}

using Car = MoverOf<BenchCar>;
using Person = MoverOf<Character>;

struct Street {
    // First made, last gone: the cars it drives let go of it as they go.
    Person player{false};
    std::vector<std::unique_ptr<LevelObject>> movers;
    std::vector<ph::phBody*> bodies;
    std::vector<ph::Vec2> velocities;
    std::vector<std::unique_ptr<SegmentExt>> segments;
    std::vector<std::unique_ptr<BodyUserRecord>> records;
    ph::ContactFilter solverFilter;
    ph::ContactListenerBase solverListener;

    explicit Street(bool gameRules) {
        CreatePhysicsWorld();
        ph::phWorld* world = PhysicMgr::GetWorld();
        if (!gameRules) {
            world->SetContactFilter(&solverFilter);
            world->SetContactListener(&solverListener);
        }
        std::mt19937 rng(93);
        std::uniform_real_distribution<float> at(-kHalfSide + 2, kHalfSide - 2), speed(-8, 8);
        auto body = [&](ph::BodyType type, void* user) {
            ph::BodyDef def;
            def.type = type;
            def.position = ph::Vec2(at(rng), at(rng));
            def.angle = at(rng);
            def.userData = user;
            def.lower = 0.0f;
            def.upper = 3.0f;
            ph::phBody* b = world->CreateBody(&def);
            b->SetHeight(0.0f, ph::Vec3(0, 0, 1));
            return b;
        };
        for (int i = 0; i < kCars + kPeople; ++i) {
            const bool car = i < kCars;
            if (car) {
                auto m = std::make_unique<Car>(true);
                m->body = body(ph::kDynamicBody, &m->record);
                AddCircle(m->body, 0.9f);
                AddBox(m->body, 1.0f, 2.2f, true);
                // Driven cars, none pushable: pushed cars let their pushers through, and the
                // two streets would then no longer hold the same contacts.
                m->m_driven = i % 2 == 0;
                if (i % 5 == 0) {
                    m->SetSeatCount(1);
                    m->m_seats[0].occupant = &player;
                }
                bodies.push_back(m->body);
                movers.push_back(std::move(m));
            } else {
                auto m = std::make_unique<Person>(false);
                m->body = body(ph::kDynamicBody, &m->record);
                AddCircle(m->body, 0.3f);
                bodies.push_back(m->body);
                movers.push_back(std::move(m));
            }
            const float scale = car ? 1.0f : 0.2f;
            velocities.emplace_back(speed(rng) * scale, speed(rng) * scale);
        }
        for (int i = 0; i < kWalls + kProps; ++i) {
            const bool wall = i < kWalls;
            segments.push_back(std::make_unique<SegmentExt>(nullptr, i, -1));
            segments.back()->kind = wall ? SegmentExt::kKindCoverWall : SegmentExt::kKindKnockOver;
            records.push_back(std::make_unique<BodyUserRecord>());
            records.back()->segment = segments.back().get();
            ph::phBody* b = body(ph::kStaticBody, records.back().get());
            if (wall)
                AddBox(b, 0.2f, 1.5f);
            else
                AddCircle(b, 0.2f);
        }
        // The street's sides.
        for (int side = 0; side < 4; ++side) {
            ph::BodyDef def;
            const float c = side % 2 == 0 ? kHalfSide : -kHalfSide;
            def.position = side < 2 ? ph::Vec2(c, 0) : ph::Vec2(0, c);
            def.lower = 0.0f;
            def.upper = 3.0f;
            ph::phBody* b = world->CreateBody(&def);
            b->SetHeight(0.0f, ph::Vec3(0, 0, 1));
            if (side < 2)
                AddBox(b, 0.5f, kHalfSide + 0.5f);
            else
                AddBox(b, kHalfSide + 0.5f, 0.5f);
        }
        SetPlayerObject(&player);
        Kick();
    }
    ~Street() {
        SetPlayerObject(nullptr);
        DestroyPhysicsWorld();
        ActorStateTable().clear();
        GroundStateTable().clear();
        KnockedPropPool::Reset();
        TakeStandInCalls();
    }
    void Kick() {
        for (size_t i = 0; i < bodies.size(); ++i) {
            bodies[i]->linearVelocity = velocities[i];
            bodies[i]->SetAwake(true);
        }
    }
};

void RunStreet(benchmark::State& state, bool gameRules) {
    Street street(gameRules);
    ph::phWorld* world = PhysicMgr::GetWorld();
    for (int i = 0; i < 120; ++i) world->Step(kDt, 10, 10);
    TakeStandInCalls();
    int64_t steps = 0;
    double contacts = 0, reactions = 0;
    for (auto _ : state) {
        world->Step(kDt, 10, 10);
        if (++steps % 60 == 0) {
            // Outside the measure: the stand-ins' record of the reactions the rules started.
            state.PauseTiming();
            street.Kick();
            KnockedPropPool::Update(1000);
            reactions += double(TakeStandInCalls().size());
            state.ResumeTiming();
        }
        contacts += world->GetContactCount();
    }
    state.SetItemsProcessed(steps);
    state.counters["contacts"] = contacts / double(steps);
    state.counters["reactions"] = reactions / double(steps);
    state.counters["refused"] = double(world->lockedRefusals);
}

void BM_StreetGameRules(benchmark::State& state) {
    RunStreet(state, true);
}

void BM_StreetSolverDefaults(benchmark::State& state) {
    RunStreet(state, false);
}

BENCHMARK(BM_StreetGameRules)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
BENCHMARK(BM_StreetSolverDefaults)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", kzbench::fastest);
// bench-pair: BM_StreetGameRules vs BM_StreetSolverDefaults >= 0.9

} // namespace

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
