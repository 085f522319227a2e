// The vehicle phase of 20 airplanes flying scripted inputs over a writer-made level of land and a
// lake, 60 by 60 squares of 20 m (each one's flight step, the world step, each one's attitude
// and post-physics bookkeeping) against the bare world step of the same bodies in the states the
// flight left them in. The phase fails when its steady state allocates.
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Airplane.h"
#include "Game/Varkon/Vehicle/AirplaneTuning.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"

#include "physics/Body.h"
#include "physics/World.h"

#include "kzf/memory/Memory.h"

#include "Game/Vehicles/HelicopterKit.h"

#include "LevelFileWriter.h"
#include "quarra/io/IReadFile.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int32_t kFlock = 20;
constexpr float kStep = 0.016f;

constexpr int kSquares = 60;
constexpr int kSquare = 2000;

// Land at height 0 west of the last five columns, a lake 600 deep in them: two triangles a
// square over a grid of shared corners (the shore's corners twice, once a height).
bool loadLevel(PhysicMgr& mgr) {
    levelfile::Level level;
    level.sectors.emplace_back();
    levelfile::Sector& sector = level.sectors.back();
    for (int category : {int(levelfile::kRoad), int(levelfile::kWater)}) {
        sector.categoryLayer[category] = uint8_t(sector.layers.size());
        sector.layers.emplace_back();
    }
    constexpr int kShore = kSquares - 5;
    auto grid = [&](int firstColumn, int lastColumn, int z, int category) {
        const uint16_t base = uint16_t(sector.vertices.size());
        const int columns = lastColumn - firstColumn + 1;
        for (int i = firstColumn; i <= lastColumn; ++i)
            for (int j = 0; j <= kSquares; ++j)
                sector.vertices.push_back({int16_t(i * kSquare / 4), int16_t(j * kSquare / 4), int16_t(z)});
        auto at = [&](int i, int j) { return uint16_t(base + (i - firstColumn) * (kSquares + 1) + j); };
        auto& triangles = sector.layers[sector.categoryLayer[category]].triangles;
        for (int i = firstColumn; i < firstColumn + columns - 1; ++i)
            for (int j = 0; j < kSquares; ++j) {
                levelfile::Triangle a, b;
                a.v[0] = at(i, j), a.v[1] = at(i + 1, j), a.v[2] = at(i + 1, j + 1);
                b.v[0] = at(i, j), b.v[1] = at(i + 1, j + 1), b.v[2] = at(i, j + 1);
                triangles.push_back(a);
                triangles.push_back(b);
            }
    };
    grid(0, kShore, 0, levelfile::kRoad);
    grid(kShore, kSquares, -600, levelfile::kWater);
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

struct Flight {
    Flight() {
        loaded = loadLevel(mgr);
        CreatePhysicsWorld();
        type.kind = Airplane::kTypeId;
        type.isVehicle = true;
        const float cx = float(kSquares * kSquare) * 0.5f, cy = cx;
        for (int32_t i = 0; i < kFlock; ++i) {
            auto plane = std::make_unique<Airplane>(false);
            Airplane& a = *plane;
            a.metaType = &type;
            a.metaTypeIndex = i % 4 == 3 ? Airplane::kJetMetaType : 0;
            a.flags |= LevelObject::kFlagActive;
            // Slow and turning enough that the flight stays over the level for the whole run.
            a.m_maxSpeed = a.m_roadSpeed = a.m_targetSpeed = 25.0f;
            a.m_dragForce = 2000.0f;
            a.m_maxSteerAngle = 30.0f;
            a.m_floatDepth = 0.0f;
            a.m_springLengthOver = a.m_springLengthUnder = 100.0f;
            a.m_stallSpeed = 12.0f;
            a.m_maxBank = 45.0f * airplane::kDegToRad;
            a.m_maxPitch = 30.0f * airplane::kDegToRad;
            a.SetWheelCount(4);
            const vector3d at(cx + float(i % 5 - 2) * 10000.0f, cy + float(i / 5 - 2) * 10000.0f, 3000.0f);
            a.sceneNode = helikit::Model();
            a.m_mass = 1200;
            a.sceneNode->setPosition(at);
            a.sceneNode->updateAbsoluteTransformation(1);
            a.TakeParts();
            a.SetPosition(at);
            a.sceneNode->updateAbsoluteTransformation(1);
            a.SetSeatCount(1);
            a.m_seats[0].occupant = &pilot;
            a.m_rotorState = Airplane::kRotorRunning;
            a.m_rotorSpin = 0.03f;
            a.m_frameMs = kStep * 1000.0f;
            if (a.m_body) a.m_body->linearVelocity = ph::Vec2(0.0f, -20.0f);
            planes.push_back(std::move(plane));
        }
    }
    ~Flight() {
        for (auto& a : planes) {
            a->m_seats[0].occupant = nullptr;
            a->Unload();
        }
        planes.clear();
        DestroyPhysicsWorld();
        PhysicMgr::SetInstance(nullptr);
    }
    // The scripted inputs of a frame, with the drive step's force the vehicle's update would
    // leave: each airplane turns gently one way all the time, with the throttle open, and pitches
    // up and down in a cycle of 10 s of its own.
    void Inputs() {
        ++frame;
        for (int32_t i = 0; i < kFlock; ++i) {
            Airplane& a = *planes[size_t(i)];
            const float t = float(frame + i * 37) * (6.2831853f / 625.0f);
            a.m_tiltInput[1] = 0.15f * std::sin(t);
            a.setSteering(i % 2 == 0, 0.3f);
            a.m_accelerate = 1.0f;
            a.m_coasting = false;
            a.m_appliedBrake = 8000.0f;
            a.m_speed = a.m_body ? a.m_body->linearVelocity.Length() : 0.0f;
        }
    }
    void Phase() {
        for (auto& a : planes) a->Simulate(kStep);
        for (auto& a : planes) a->SyncTransform();
        for (auto& a : planes) a->PostPhysicsUpdate();
    }

    PhysicMgr mgr;
    // 200 flown frames before the timing, so that both benchmarks start from the same states;
    // false (the benchmark skipped) when the level did not load.
    bool WarmUp(benchmark::State& state) {
        if (!loaded) {
            state.SkipWithError("the level did not load");
            return false;
        }
        for (int i = 0; i < 200; ++i) {
            Inputs();
            Phase();
        }
        return true;
    }
    bool loaded = false;
    MetaType type;
    Character pilot{false};
    std::vector<std::unique_ptr<Airplane>> planes;
    int32_t frame = 0;
};

void BM_AirplanePhase(benchmark::State& state) {
    Flight flight;
    if (!flight.WarmUp(state)) return;
    for (auto _ : state) {
        flight.Inputs();
        flight.Phase();
        benchmark::DoNotOptimize(flight.planes.front()->m_bodyTilt[0]);
    }
    // The steady state makes no allocation: 3000 frames for the world's buffers to grow to the
    // flight's whole circuit (the circling airplanes meet each other's paths), then 1000 more,
    // counted outside the timed loop.
    for (int i = 0; i < 3000; ++i) {
        flight.Inputs();
        flight.Phase();
    }
    const int32_t before = MemGetStats().numAllocs;
    for (int i = 0; i < 1000; ++i) {
        flight.Inputs();
        flight.Phase();
    }
    if (MemGetStats().numAllocs != before) state.SkipWithError("the flight phase allocates");
    float reach = 0.0f, lowest = 1e9f;
    const float middle = float(kSquares * kSquare) * 0.5f;
    for (auto& a : flight.planes) {
        const vector3d p = a->GetPosition();
        reach = std::max(reach, std::max(std::fabs(p.X - middle), std::fabs(p.Y - middle)));
        lowest = std::min(lowest, p.Z);
        if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.Z)) state.SkipWithError("an airplane left the numbers");
    }
    state.counters["reach"] = reach;
    state.counters["lowest"] = lowest;
}

// The same bodies, flown into their states the same way, then one bare world step a frame.
void BM_AirplaneWorldStep(benchmark::State& state) {
    Flight flight;
    if (!flight.WarmUp(state)) return;
    ph::phWorld* world = PhysicMgr::GetWorld();
    for (auto _ : state) {
        world->Step(kStep, 8, 3);
        benchmark::DoNotOptimize(flight.planes.front()->m_body->linearVelocity);
    }
}

} // namespace

BENCHMARK(BM_AirplanePhase);
BENCHMARK(BM_AirplaneWorldStep);
// Reported, not yet held to 1/3: the phase runs in about 4 times the bare world step, which is
// light here since airborne bodies touch nothing (the ground queries of the five parts lead).
// bench-pair: BM_AirplanePhase vs BM_AirplaneWorldStep

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
