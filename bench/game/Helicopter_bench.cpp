// The vehicle phase of 20 helicopters flying scripted inputs over a writer-made level of land and
// a lake, 60 by 60 squares of 20 m (each one's flight step, the world step, each one's placement
// and post-physics bookkeeping) against the world step of the same phase. The phase fails when
// its steady state allocates.
#include "Game/Varkon/Vehicle/Helicopter.h"

#include "Game/Vehicles/HelicopterKit.h"

#include "BenchMain.h"
#include "VehicleBenchKit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int32_t kFlock = 20;
constexpr float kStep = 0.016f;

struct Flock {
    Flock() {
        loaded = vehiclebench::LoadLakeLevel(mgr);
        CreatePhysicsWorld();
        type.kind = Helicopter::kTypeId;
        type.isVehicle = true;
        // Over the middle, the lake's shore among them.
        const float cx = vehiclebench::kLakeLevelMiddle, cy = cx;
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
    const char* Fault() const { return loaded ? nullptr : "the level did not load"; }
    size_t Count() const { return helis.size(); }
    vector3d Place(size_t i) const { return helis[i]->GetPosition(); }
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
    void Phase(vehiclebench::PhaseMeter& meter) {
        meter.vehicles([&] {
            for (auto& h : helis) h->Simulate(kStep);
        });
        meter.step(PhysicMgr::GetWorld(), kStep, 8, 3);
        meter.vehicles([&] {
            for (auto& h : helis) h->SyncTransform();
            for (auto& h : helis) h->PostPhysicsUpdate();
        });
    }

    PhysicMgr mgr;
    bool loaded = false;
    MetaType type;
    Character pilot{false};
    std::vector<std::unique_ptr<Helicopter>> helis;
    int32_t frame = 0;
};

void BM_HelicopterPhase(benchmark::State& state) {
    Flock flock;
    if (!vehiclebench::WarmUp(state, flock)) return;
    vehiclebench::TimePhase(state, flock);
    // The steady state makes no allocation: once the world's buffers have grown to the flock's
    // whole circuit (1000 frames), 1000 more frames, counted outside the timed loop.
    const uint64_t kdBefore = PhysicAttributes::GetKdFallbackCount();
    vehiclebench::CheckSteadyState(state, flock, 1000);
    state.counters["reach"] = vehiclebench::LakeLevelReach(flock);
    // Ground walks that ended in the kd lookup (the shore, where land and lake do not meet).
    state.counters["kd/frame"] = double(PhysicAttributes::GetKdFallbackCount() - kdBefore) / 2000.0;
}

void BM_HelicopterWorldStep(benchmark::State& state) {
    Flock flock;
    if (!vehiclebench::WarmUp(state, flock)) return;
    vehiclebench::TimeWorldSteps(state, flock);
}

} // namespace

BENCHMARK(BM_HelicopterPhase)->UseManualTime();
BENCHMARK(BM_HelicopterWorldStep)->UseManualTime();
// bench-pair: BM_HelicopterPhase vs BM_HelicopterWorldStep >= 1/3

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
