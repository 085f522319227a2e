// The vehicle phase of 50 cars on the generated city's level with scripted inputs: two
// sub-steps a frame of the driving step, the world step and the node placement, then the
// post-physics update and the wheels' spin, against the bare world steps of the same 50 bodies;
// the phase fails when the cars' operations or the world step with its contact reports allocate
// in the steady state, or when a car's values stop being numbers. The time per car, the
// allocations of each part and the collision records are reported as counters.
#include "Core/StandInCalls.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Car.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/World.h"

#include "kzf/memory/Memory.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "BenchMain.h"
#include "GeneratedCityLevel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int32_t kFleet = 50;
constexpr float kFrameMs = 16.0f;
constexpr float kSubStep = kFrameMs * 0.0005f;

class BoxNode : public quarra::CEmptySceneNode {
public:
    BoxNode() : CEmptySceneNode(-1) { Box = quarra::box3d(vector3d(-100, -225, 0), vector3d(100, 225, 150)); }
};

// A car with its four wheel nodes and a driver, its body in the world at the point.
struct BenchCar {
    explicit BenchCar(const vector3d& at) : car(false) {
        car.name = "car";
        type.kind = Car::kTypeId;
        type.isVehicle = true;
        car.metaType = &type;
        car.metaTypeIndex = 10;
        car.flags |= LevelObject::kFlagActive;
        root = quarra::RefPtr<quarra::ISceneNode>(new BoxNode);
        car.sceneNode = root;
        car.m_rootNode = root.get();
        const vector3d wheels[4] = {{-80, -140, 0}, {80, -140, 0}, {-80, 140, 0}, {80, 140, 0}};
        for (int32_t i = 0; i < 4; ++i) {
            wheelNodes[i] = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(i));
            wheelNodes[i]->setPosition(wheels[i]);
            root->addChild(wheelNodes[i].get());
            car.m_wheels[i].m_node = wheelNodes[i].get();
        }
        car.m_wheelRadius = 35;
        car.m_mass = 1500;
        car.m_roadSpeed = car.m_targetSpeed = car.m_maxSpeed = 25.0f;
        car.m_maxSteerAngle = 35.0f;
        car.m_tireGrip = 1.0f;
        car.m_dragForce = 500.0f;
        car.m_floatDepth = 100.0f;
        car.m_springStiffness = 30.0f;
        car.m_springDamping = 8.0f;
        car.m_springLengthOver = car.m_springLengthUnder = 10.0f;
        car.m_weightTransfer = 1.0f;
        car.m_steerSpeedFalloff = 0.5f;
        car.m_smokeMinSpeed = 5.0f;
        car.SetSeatCount(1);
        car.m_seats[0].occupant = &driver;
        driver.setVehicle(&car);
        car.CreateBody();
        car.physicAttributes->waterLevel = -10000.0f;
        start = at;
        PutBack();
    }
    // At the start point, still, its wheels under the node.
    void PutBack() {
        root->setPosition(start);
        root->setRotation(quarra::quaternion());
        root->updateAbsoluteTransformation(1);
        if (car.m_body) {
            car.m_body->SetTransform(ph::Vec2(start.X / 100.0f, start.Y / 100.0f), 0.0f);
            car.m_body->linearVelocity = ph::Vec2(0.0f, 0.0f);
            car.m_body->angularVelocity = 0.0f;
        }
        for (int32_t i = 0; i < 4; ++i) {
            car.m_wheels[i].m_worldPos = root->getAbsoluteTransformation().transformVect(car.m_wheels[i].m_localPos);
            car.m_wheels[i].m_verticalSpeed = 0.0f;
        }
        car.m_lastDrivenPosition = start;
    }
    ~BenchCar() {
        car.m_seats[0].occupant = nullptr;
        driver.setVehicle(nullptr);
        car.ReleaseBody();
        car.sceneNode = nullptr;
        car.metaType = nullptr;
    }
    MetaType type;
    Character driver{false};
    Car car;
    vector3d start;
    quarra::RefPtr<quarra::ISceneNode> root;
    quarra::RefPtr<quarra::ISceneNode> wheelNodes[4];
};

struct Fleet {
    Fleet() {
        if (!kzbench::loadGeneratedCityLevel(mgr, lo, hi)) return;
        std::mt19937 rng(128);
        std::uniform_real_distribution<float> x(lo[0], hi[0]), y(lo[1], hi[1]);
        for (int tries = 0; tries < 10000 && int32_t(cars.size()) < kFleet; ++tries) {
            const vector3d p(x(rng), y(rng), 2000.0f);
            uint32_t id = kNoTriangle;
            float height = kNoHeightYet;
            mgr.GetTriangleFromPos(id, p, height);
            if (id == kNoTriangle || height == kNoGround) continue;
            cars.push_back(std::make_unique<BenchCar>(vector3d(p.X, p.Y, height)));
        }
    }
    ~Fleet() {
        cars.clear();
        PhysicMgr::SetInstance(nullptr);
    }
    bool ready() const { return int32_t(cars.size()) == kFleet; }
    // 200 driven frames before the timing, so that both benchmarks start from the same steady
    // state; false (the benchmark skipped) when the level or the fleet could not be made.
    bool WarmUp(benchmark::State& state, ph::phWorld* world) {
        if (!ready()) {
            state.SkipWithError("the level or the fleet could not be made");
            return false;
        }
        for (int i = 0; i < 200; ++i) {
            Inputs();
            Phase(world);
        }
        return true;
    }
    // The scripted inputs of the frame: each car drives, brakes or coasts and steers by its own
    // phase of a slow cycle.
    void Inputs() {
        ++frame;
        for (size_t i = 0; i < cars.size(); ++i) {
            Car& c = cars[i]->car;
            // A car that leaves the city starts again where it began.
            const vector3d at = c.GetPosition();
            if (at.X < lo[0] || at.X > hi[0] || at.Y < lo[1] || at.Y > hi[1]) cars[i]->PutBack();
            const int32_t phase = int32_t((frame + int32_t(i) * 37) % 600);
            c.m_driveFlags |= Vehicle::kDriveEngineOn;
            if (phase < 300) {
                c.m_driveFlags |= Vehicle::kDriveThrottle;
                c.m_appliedBrake = 4000.0f;
                c.m_accelerate = 1.0f;
            } else if (phase < 400) {
                c.m_driveFlags |= Vehicle::kDriveBrake;
                c.m_appliedBrake = -8000.0f;
                c.m_brakeForce = 1.0f;
            } else {
                c.m_coasting = true;
                c.m_appliedBrake = 0.0f;
            }
            if (phase % 200 > 120) c.setSteering(phase % 400 > 200, 0.6f);
            c.m_speed = c.m_body->linearVelocity.Length();
            c.m_motionState = c.m_speed > 0.5f ? 1 : 0;
        }
    }
    // The allocations of the counted phases: the cars' operations and the world steps (with the
    // contact listener's reports to the cars).
    struct Allocs {
        int32_t cars = 0, step = 0;
    };
    // The frame's vehicle phase; with allocs, the allocations made are added to it (the count is
    // slow: it is kept out of the timed frames). The seconds the two world steps took are added
    // to stepSeconds.
    void Phase(ph::phWorld* world, Allocs* allocs = nullptr, double* stepSeconds = nullptr) {
        const auto counted = [&](int32_t Allocs::*into, auto&& step) {
            const int32_t before = allocs ? MemGetStats().numAllocs : 0;
            step();
            if (allocs) allocs->*into += MemGetStats().numAllocs - before;
        };
        for (int s = 0; s < 2; ++s) {
            counted(&Allocs::cars, [&] {
                for (auto& c : cars) c->car.Simulate(kSubStep);
            });
            counted(&Allocs::step, [&] {
                const auto t0 = std::chrono::steady_clock::now();
                world->Step(kSubStep, 10, 10);
                if (stepSeconds)
                    *stepSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            });
            counted(&Allocs::cars, [&] {
                for (auto& c : cars) c->car.SyncTransform();
            });
        }
        counted(&Allocs::cars, [&] {
            for (auto& c : cars) {
                c->car.PostPhysicsUpdate();
                c->car.UpdateKindEffects(kFrameMs);
            }
        });
    }
    PhysicMgr mgr;
    float lo[2] = {0.0f, 0.0f}, hi[2] = {0.0f, 0.0f};
    std::vector<std::unique_ptr<BenchCar>> cars;
    int32_t frame = 0;
};

void BM_CarPhase(benchmark::State& state) {
    Fleet fleet;
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (!fleet.WarmUp(state, world)) return;
    for (auto _ : state) {
        fleet.Inputs();
        const auto t0 = std::chrono::steady_clock::now();
        fleet.Phase(world);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(fleet.cars.front()->car.m_skid);
    }
    state.counters["us_per_car"] = benchmark::Counter(double(state.iterations()) * kFleet,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The whole phase is counted, the world step with its contact reports included (the cars
    // hitting each other are recorded as collision records): none of it allocates in the steady
    // state, once 3000 more frames have let the world's contact pools grow to the fleet's most
    // touching pairs.
    for (int i = 0; i < 3000; ++i) {
        fleet.Inputs();
        fleet.Phase(world);
    }
    Fleet::Allocs allocs;
    int32_t records = 0;
    TakeStandInCalls();
    for (int i = 0; i < 1000; ++i) {
        fleet.Inputs();
        fleet.Phase(world, &allocs);
        for (const std::string& call : TakeStandInCalls()) records += call.rfind("Vehicle::Collision ", 0) == 0;
    }
    state.counters["allocs_cars"] = allocs.cars;
    state.counters["allocs_step"] = allocs.step;
    state.counters["collision_records"] = records;
    if (allocs.cars != 0) state.SkipWithError("the cars' operations allocate in their steady state");
    if (allocs.step != 0) state.SkipWithError("the world step allocates in its steady state");
    for (auto& c : fleet.cars) {
        const Car& car = c->car;
        const vector3d at = car.GetPosition();
        if (!std::isfinite(at.X) || !std::isfinite(at.Y) || !std::isfinite(at.Z) || !std::isfinite(car.m_skid))
            state.SkipWithError("a car's position is not a number");
    }
}

// The frame's two bare world steps of the same bodies in the same states: the whole phase runs,
// only the world steps are timed.
void BM_CarWorldSteps(benchmark::State& state) {
    Fleet fleet;
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (!fleet.WarmUp(state, world)) return;
    for (auto _ : state) {
        fleet.Inputs();
        double seconds = 0.0;
        fleet.Phase(world, nullptr, &seconds);
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(fleet.cars.front()->car.m_body->linearVelocity);
    }
}

} // namespace

BENCHMARK(BM_CarPhase)->UseManualTime();
BENCHMARK(BM_CarWorldSteps)->UseManualTime();
// bench-pair: BM_CarPhase vs BM_CarWorldSteps >= 1/3

int main(int argc, char** argv) {
    CreatePhysicsWorld();
    const int result = kzbench::runBenchmarks(argc, argv);
    DestroyPhysicsWorld();
    return result;
}
