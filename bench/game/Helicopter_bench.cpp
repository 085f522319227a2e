// The vehicle phase of 20 helicopters flying scripted inputs over a writer-made level of land and
// a lake, 60 by 60 squares of 20 m (each one's
// flight step, the world step, each one's placement and post-physics bookkeeping) against the
// bare world step of the same bodies in the states the flight left them in. The phase fails
// when its steady state allocates.
#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Helicopter.h"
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

struct Flock {
    Flock() {
        loaded = loadLevel(mgr);
        CreatePhysicsWorld();
        type.kind = Helicopter::kTypeId;
        type.isVehicle = true;
        // Over the middle, the lake's shore among them.
        const float cx = float(kSquares * kSquare) * 0.5f, cy = cx;
        for (int32_t i = 0; i < kFlock; ++i) {
            auto heli = std::make_unique<Helicopter>(false);
            heli->metaType = &type;
            heli->metaTypeIndex = 21;
            heli->flags |= LevelObject::kFlagActive;
            // Slow enough that the flock stays over the level for the whole run.
            heli->m_maxSpeed = heli->m_roadSpeed = 5.0f;
            heli->m_floatDepth = 100.0f;
            heli->m_springLengthOver = heli->m_springLengthUnder = 100.0f;
            const vector3d at(cx + float(i % 5 - 2) * 10000.0f, cy + float(i / 5 - 2) * 10000.0f, 1500.0f);
            helikit::Build(*heli, at, i % 4 == 3, 600);
            heli->SetPosition(at);
            heli->sceneNode->updateAbsoluteTransformation(1);
            heli->SetSeatCount(1);
            heli->m_seats[0].occupant = &pilot;
            heli->m_rotorState = Helicopter::kRotorRunning;
            heli->m_rotorSpin = heli->m_rotorSpinFull;
            helis.push_back(std::move(heli));
        }
    }
    ~Flock() {
        for (auto& h : helis) {
            h->m_seats[0].occupant = nullptr;
            h->Unload();
        }
        helis.clear();
        DestroyPhysicsWorld();
        PhysicMgr::SetInstance(nullptr);
    }
    // The scripted inputs of a frame: each helicopter leans forward and back in turn (a cycle
    // of 10 s of its own) with a little to the side, turns and climbs or sinks in turn: it keeps
    // flying to and fro over the middle of the level.
    void Inputs() {
        ++frame;
        for (int32_t i = 0; i < kFlock; ++i) {
            Helicopter& h = *helis[size_t(i)];
            const float a = float(frame + i * 37) * (6.2831853f / 625.0f);
            h.m_tiltInput[0] = 0.3f * std::sin(3.0f * a);
            h.m_tiltInput[1] = -std::cos(a);
            h.setSteering(i % 2 == 0, 0.3f);
            if ((frame / 120 + i) % 2 == 0)
                h.m_accelerate = 0.3f;
            else
                h.m_brakeForce = 0.3f;
        }
    }
    void Phase() {
        for (auto& h : helis) h->Simulate(kStep);
        PhysicMgr::GetWorld()->Step(kStep, 8, 3);
        for (auto& h : helis) h->SyncTransform();
        for (auto& h : helis) h->PostPhysicsUpdate();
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
    std::vector<std::unique_ptr<Helicopter>> helis;
    int32_t frame = 0;
};

void BM_HelicopterPhase(benchmark::State& state) {
    Flock flock;
    if (!flock.WarmUp(state)) return;
    for (auto _ : state) {
        flock.Inputs();
        flock.Phase();
        benchmark::DoNotOptimize(flock.helis.front()->m_bodyAngle);
    }
    // The steady state makes no allocation: once the world's buffers have grown to the flock's
    // whole circuit (1000 frames), 1000 more frames, counted outside the timed loop.
    for (int i = 0; i < 1000; ++i) {
        flock.Inputs();
        flock.Phase();
    }
    const uint64_t kdBefore = PhysicAttributes::GetKdFallbackCount();
    const int32_t before = MemGetStats().numAllocs;
    for (int i = 0; i < 1000; ++i) {
        flock.Inputs();
        flock.Phase();
    }
    if (MemGetStats().numAllocs != before) state.SkipWithError("the flight phase allocates");
    float reach = 0.0f;
    const float middle = float(kSquares * kSquare) * 0.5f;
    for (auto& h : flock.helis)
        reach = std::max(reach, std::max(std::fabs(h->GetPosition().X - middle), std::fabs(h->GetPosition().Y - middle)));
    state.counters["reach"] = reach;
    // Ground walks that ended in the kd lookup (the shore, where land and lake do not meet).
    state.counters["kd/frame"] = double(PhysicAttributes::GetKdFallbackCount() - kdBefore) / 1000.0;
    for (auto& h : flock.helis) {
        const vector3d p = h->GetPosition();
        if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.Z)) state.SkipWithError("a helicopter left the numbers");
    }
}

// The same bodies, flown into their states the same way, then one bare world step a frame.
void BM_HelicopterWorldStep(benchmark::State& state) {
    Flock flock;
    if (!flock.WarmUp(state)) return;
    ph::phWorld* world = PhysicMgr::GetWorld();
    for (auto _ : state) {
        world->Step(kStep, 8, 3);
        benchmark::DoNotOptimize(flock.helis.front()->m_body->linearVelocity);
    }
}

} // namespace

BENCHMARK(BM_HelicopterPhase);
BENCHMARK(BM_HelicopterWorldStep);
// bench-pair: BM_HelicopterPhase vs BM_HelicopterWorldStep >= 1/3

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
