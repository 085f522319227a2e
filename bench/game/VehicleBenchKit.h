#pragma once
// The vehicle benchmarks' kit. A fleet of vehicles runs its frame's vehicle phase (the vehicles'
// steps, the world steps and the bookkeeping after them) through a PhaseMeter, which times the
// world steps and, when asked, counts the allocations of the vehicles' operations and of the
// world steps apart. The phase benchmark times the whole phase; its partner runs the same
// phase from the same states and times only the world steps in it, so that both measure the
// same bodies in the same states. After the timing, the steady state's allocations are counted
// and the vehicles' places checked for numbers.
//
// Two places: the generated city's streets for wheeled vehicles (WheeledFleet: each one drives,
// brakes or coasts and steers by its own phase of a slow cycle) and a writer-made level of land
// and a lake for the flying ones (LoadLakeLevel).
//
// A fleet F offers: `const char* Fault() const` (null when it was made), `void Inputs()` (the
// scripted inputs of the next frame), `void Phase(PhaseMeter&)` and `vector3d Place(size_t)`
// over `size_t Count() const`.
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/World.h"

#include "kzf/memory/Memory.h"
#include "quarra/io/IReadFile.h"
#include "quarra/scene/CEmptySceneNode.h"

#include "GeneratedCityLevel.h"
#include "LevelFileWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vehiclebench {

using quarra::vector3d;

// --- the phase ------------------------------------------------------------------------------------

// One or more frames' measures of the phase.
struct PhaseMeter {
    bool count = false;   // counting allocations is slow: only outside the timed frames
    int32_t vehicleAllocs = 0, stepAllocs = 0;
    double stepSeconds = 0.0;

    // The vehicles' own operations.
    template <class Run>
    void vehicles(Run&& run) {
        const int32_t before = count ? MemGetStats().numAllocs : 0;
        run();
        if (count) vehicleAllocs += MemGetStats().numAllocs - before;
    }
    // A world step, with the contact reports it makes.
    void step(ph::phWorld* world, float dt, int32_t velocityIterations, int32_t positionIterations) {
        const int32_t before = count ? MemGetStats().numAllocs : 0;
        const auto t0 = std::chrono::steady_clock::now();
        world->Step(dt, velocityIterations, positionIterations);
        stepSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (count) stepAllocs += MemGetStats().numAllocs - before;
    }
};

// Frames of inputs and phase, untimed.
template <class Fleet>
void Run(Fleet& fleet, int32_t frames, PhaseMeter& meter) {
    for (int32_t i = 0; i < frames; ++i) {
        fleet.Inputs();
        fleet.Phase(meter);
    }
}

// 200 frames before the timing, so that both benchmarks start from the same states; false (the
// benchmark skipped) when the fleet could not be made.
template <class Fleet>
bool WarmUp(benchmark::State& state, Fleet& fleet) {
    if (const char* fault = fleet.Fault()) {
        state.SkipWithError(fault);
        return false;
    }
    PhaseMeter meter;
    Run(fleet, 200, meter);
    return true;
}

// The whole phase timed, frame by frame.
template <class Fleet>
void TimePhase(benchmark::State& state, Fleet& fleet) {
    for (auto _ : state) {
        fleet.Inputs();
        PhaseMeter meter;
        const auto t0 = std::chrono::steady_clock::now();
        fleet.Phase(meter);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["us_per_vehicle"] = benchmark::Counter(double(state.iterations()) * double(fleet.Count()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same phase from the same states, only its world steps timed.
template <class Fleet>
void TimeWorldSteps(benchmark::State& state, Fleet& fleet) {
    for (auto _ : state) {
        fleet.Inputs();
        PhaseMeter meter;
        fleet.Phase(meter);
        state.SetIterationTime(meter.stepSeconds);
    }
}

// Whether the world step's allocations in the steady state fail the benchmark or are only
// reported (where the world's contact pools still grow at the fleet's rare new peaks of touching
// pairs).
enum class StepAllocs { kFail, kReport };

// After `settle` more frames (for the world's buffers to reach the fleet's whole circuit), the
// allocations of 1000 frames, each part reported; the benchmark fails when the vehicles'
// operations (or, with StepAllocs::kFail, the world steps) allocate, or a vehicle's place is not
// a number. `afterFrame` runs after each counted frame.
template <class Fleet, class AfterFrame>
void CheckSteadyState(benchmark::State& state, Fleet& fleet, int32_t settle, StepAllocs step, AfterFrame&& afterFrame) {
    PhaseMeter meter;
    Run(fleet, settle, meter);
    meter.count = true;
    for (int32_t i = 0; i < 1000; ++i) {
        fleet.Inputs();
        fleet.Phase(meter);
        afterFrame();
    }
    state.counters["allocs_vehicles"] = meter.vehicleAllocs;
    state.counters["allocs_step"] = meter.stepAllocs;
    if (meter.vehicleAllocs != 0) state.SkipWithError("the vehicles' operations allocate in their steady state");
    if (step == StepAllocs::kFail && meter.stepAllocs != 0)
        state.SkipWithError("the world step allocates in its steady state");
    for (size_t i = 0; i < fleet.Count(); ++i) {
        const vector3d at = fleet.Place(i);
        if (!std::isfinite(at.X) || !std::isfinite(at.Y) || !std::isfinite(at.Z)) {
            state.SkipWithError("a vehicle's place is not a number");
            break;
        }
    }
}
template <class Fleet>
void CheckSteadyState(benchmark::State& state, Fleet& fleet, int32_t settle, StepAllocs step = StepAllocs::kFail) {
    CheckSteadyState(state, fleet, settle, step, [] {});
}

// --- wheeled vehicles in the generated city -----------------------------------------------------------

// A box-shaped root node of the vehicle's extent.
class BoxNode : public quarra::CEmptySceneNode {
public:
    explicit BoxNode(const quarra::box3d& box) : CEmptySceneNode(-1) { Box = box; }
};

// What makes a wheeled vehicle of the fleet: its box and wheel places (N wheels), its tuning,
// and the drive and brake forces of its inputs.
template <class V, int32_t N>
struct WheeledSetup {
    const char* name;
    quarra::box3d box;
    vector3d wheels[N];
    void (*tune)(V&);
    float driveForce, brakeForce;
};

// A vehicle with its wheel nodes and a driver, its body in the world at the point.
template <class V, int32_t N>
struct WheeledVehicle {
    WheeledVehicle(const WheeledSetup<V, N>& setup, const vector3d& at) : vehicle(false) {
        vehicle.name = setup.name;
        type.kind = V::kTypeId;
        type.isVehicle = true;
        vehicle.metaType = &type;
        vehicle.metaTypeIndex = 10;
        vehicle.flags |= LevelObject::kFlagActive;
        root = quarra::RefPtr<quarra::ISceneNode>(new BoxNode(setup.box));
        vehicle.sceneNode = root;
        vehicle.m_rootNode = root.get();
        for (int32_t i = 0; i < N; ++i) {
            wheelNodes[i] = quarra::RefPtr<quarra::ISceneNode>(new quarra::CEmptySceneNode(i));
            wheelNodes[i]->setPosition(setup.wheels[i]);
            root->addChild(wheelNodes[i].get());
            vehicle.m_wheels[i].m_node = wheelNodes[i].get();
        }
        setup.tune(vehicle);
        vehicle.SetSeatCount(1);
        vehicle.m_seats[0].occupant = &driver;
        driver.setVehicle(&vehicle);
        vehicle.CreateBody();
        vehicle.physicAttributes->waterLevel = -10000.0f;
        start = at;
        PutBack();
    }
    // At the start point, still, its wheels under the node.
    void PutBack() {
        root->setPosition(start);
        root->setRotation(quarra::quaternion());
        root->updateAbsoluteTransformation(1);
        if (vehicle.m_body) {
            vehicle.m_body->SetTransform(ph::Vec2(start.X / 100.0f, start.Y / 100.0f), 0.0f);
            vehicle.m_body->linearVelocity = ph::Vec2(0.0f, 0.0f);
            vehicle.m_body->angularVelocity = 0.0f;
        }
        for (int32_t i = 0; i < N; ++i) {
            VehicleWheel& wheel = vehicle.m_wheels[i];
            wheel.m_worldPos = root->getAbsoluteTransformation().transformVect(wheel.m_localPos);
            wheel.m_verticalSpeed = 0.0f;
        }
        vehicle.m_lastDrivenPosition = start;
    }
    ~WheeledVehicle() {
        vehicle.m_seats[0].occupant = nullptr;
        driver.setVehicle(nullptr);
        vehicle.ReleaseBody();
        vehicle.sceneNode = nullptr;
        vehicle.metaType = nullptr;
    }
    MetaType type;
    Character driver{false};
    V vehicle;
    vector3d start;
    quarra::RefPtr<quarra::ISceneNode> root;
    quarra::RefPtr<quarra::ISceneNode> wheelNodes[N];
};

// 50 wheeled vehicles at seeded places of the generated city's ground, two sub-steps a frame of
// their steps, the world step and the node placement, then the post-physics update and the
// wheels' spin.
template <class V, int32_t N>
struct WheeledFleet {
    static constexpr int32_t kFleet = 50;
    static constexpr float kFrameMs = 16.0f;
    static constexpr float kSubStep = kFrameMs * 0.0005f;

    explicit WheeledFleet(const WheeledSetup<V, N>& s) : setup(s) {
        if (!kzbench::loadGeneratedCityLevel(mgr, lo, hi)) return;
        std::mt19937 rng(128);
        std::uniform_real_distribution<float> x(lo[0], hi[0]), y(lo[1], hi[1]);
        for (int tries = 0; tries < 10000 && int32_t(fleet.size()) < kFleet; ++tries) {
            const vector3d p(x(rng), y(rng), 2000.0f);
            uint32_t id = kNoTriangle;
            float height = kNoHeightYet;
            mgr.GetTriangleFromPos(id, p, height);
            if (id == kNoTriangle || height == kNoGround) continue;
            fleet.push_back(std::make_unique<WheeledVehicle<V, N>>(setup, vector3d(p.X, p.Y, height)));
        }
    }
    ~WheeledFleet() {
        fleet.clear();
        PhysicMgr::SetInstance(nullptr);
    }
    const char* Fault() const {
        return int32_t(fleet.size()) == kFleet ? nullptr : "the level or the fleet could not be made";
    }
    size_t Count() const { return fleet.size(); }
    vector3d Place(size_t i) const { return fleet[i]->vehicle.GetPosition(); }
    V& operator[](size_t i) { return fleet[i]->vehicle; }

    void Inputs() {
        ++frame;
        for (size_t i = 0; i < fleet.size(); ++i) {
            V& c = fleet[i]->vehicle;
            // A vehicle that leaves the city starts again where it began.
            const vector3d at = c.GetPosition();
            if (at.X < lo[0] || at.X > hi[0] || at.Y < lo[1] || at.Y > hi[1]) fleet[i]->PutBack();
            const int32_t phase = int32_t((frame + int32_t(i) * 37) % 600);
            c.m_driveFlags |= Vehicle::kDriveEngineOn;
            if (phase < 300) {
                c.m_driveFlags |= Vehicle::kDriveThrottle;
                c.m_appliedBrake = setup.driveForce;
                c.m_accelerate = 1.0f;
            } else if (phase < 400) {
                c.m_driveFlags |= Vehicle::kDriveBrake;
                c.m_appliedBrake = -setup.brakeForce;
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
    void Phase(PhaseMeter& meter) {
        ph::phWorld* world = PhysicMgr::GetWorld();
        for (int s = 0; s < 2; ++s) {
            meter.vehicles([&] {
                for (auto& c : fleet) c->vehicle.Simulate(kSubStep);
            });
            meter.step(world, kSubStep, 10, 10);
            meter.vehicles([&] {
                for (auto& c : fleet) c->vehicle.SyncTransform();
            });
        }
        meter.vehicles([&] {
            for (auto& c : fleet) {
                c->vehicle.PostPhysicsUpdate();
                c->vehicle.UpdateKindEffects(kFrameMs);
            }
        });
    }

    WheeledSetup<V, N> setup;
    PhysicMgr mgr;
    float lo[2] = {0.0f, 0.0f}, hi[2] = {0.0f, 0.0f};
    std::vector<std::unique_ptr<WheeledVehicle<V, N>>> fleet;
    int32_t frame = 0;
};

// --- the lake level of the flying vehicles --------------------------------------------------------

constexpr int kLakeSquares = 60;
constexpr int kLakeSquare = 2000;
// The level's middle in x and in y.
constexpr float kLakeLevelMiddle = float(kLakeSquares * kLakeSquare) * 0.5f;

// Land at height 0 west of the last five columns of 60 by 60 squares of 20 m, a lake 600 deep in
// them: two triangles a square over a grid of shared corners (the shore's corners twice, once a
// height), read by the manager, which becomes the game's instance.
inline bool LoadLakeLevel(PhysicMgr& mgr) {
    levelfile::Level level;
    level.sectors.emplace_back();
    levelfile::Sector& sector = level.sectors.back();
    for (int category : {int(levelfile::kRoad), int(levelfile::kWater)}) {
        sector.categoryLayer[category] = uint8_t(sector.layers.size());
        sector.layers.emplace_back();
    }
    constexpr int kShore = kLakeSquares - 5;
    auto grid = [&](int firstColumn, int lastColumn, int z, int category) {
        const uint16_t base = uint16_t(sector.vertices.size());
        const int columns = lastColumn - firstColumn + 1;
        for (int i = firstColumn; i <= lastColumn; ++i)
            for (int j = 0; j <= kLakeSquares; ++j)
                sector.vertices.push_back({int16_t(i * kLakeSquare / 4), int16_t(j * kLakeSquare / 4), int16_t(z)});
        auto at = [&](int i, int j) { return uint16_t(base + (i - firstColumn) * (kLakeSquares + 1) + j); };
        auto& triangles = sector.layers[sector.categoryLayer[category]].triangles;
        for (int i = firstColumn; i < firstColumn + columns - 1; ++i)
            for (int j = 0; j < kLakeSquares; ++j) {
                levelfile::Triangle a, b;
                a.v[0] = at(i, j), a.v[1] = at(i + 1, j), a.v[2] = at(i + 1, j + 1);
                b.v[0] = at(i, j), b.v[1] = at(i + 1, j + 1), b.v[2] = at(i, j + 1);
                triangles.push_back(a);
                triangles.push_back(b);
            }
    };
    grid(0, kShore, 0, levelfile::kRoad);
    grid(kShore, kLakeSquares, -600, levelfile::kWater);
    levelfile::FindNeighbours(level);
    levelfile::BuildKdTree(level);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!levelfile::WriteLevel(level, {}, bytes, &error)) return false;
    quarra::RefPtr<quarra::IReadFile> file =
        quarra::createMemoryReadFile(bytes.data(), int32_t(bytes.size()), "lake.bin", false);
    if (!mgr.ReadLevelData(file.get())) return false;
    PhysicMgr::SetInstance(&mgr);
    return true;
}

// The farthest any of the fleet's places is from the lake level's middle in x or y.
template <class Fleet>
float LakeLevelReach(const Fleet& fleet) {
    float reach = 0.0f;
    for (size_t i = 0; i < fleet.Count(); ++i) {
        const vector3d p = fleet.Place(i);
        reach = std::max(reach, std::max(std::fabs(p.X - kLakeLevelMiddle), std::fabs(p.Y - kLakeLevelMiddle)));
    }
    return reach;
}

} // namespace vehiclebench
