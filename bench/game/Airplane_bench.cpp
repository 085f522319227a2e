// The vehicle phase of 20 airplanes flying scripted inputs over a writer-made level of land and a
// lake, 60 by 60 squares of 20 m (each one's flight step, the world step, each one's attitude
// and post-physics bookkeeping) against the world step of the same phase. The phase fails when
// its steady state allocates.
#include "Game/Varkon/Vehicle/Airplane.h"
#include "Game/Varkon/Vehicle/AirplaneTuning.h"

#include "Game/Vehicles/HelicopterKit.h"

#include "BenchMain.h"
#include "VehicleBenchKit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using quarra::vector3d;

constexpr int32_t kFlock = 20;
constexpr float kStep = 0.016f;

struct Flight {
    Flight() {
        loaded = vehiclebench::LoadLakeLevel(mgr);
        CreatePhysicsWorld();
        type.kind = Airplane::kTypeId;
        type.isVehicle = true;
        const float cx = vehiclebench::kLakeLevelMiddle, cy = cx;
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
    const char* Fault() const { return loaded ? nullptr : "the level did not load"; }
    size_t Count() const { return planes.size(); }
    vector3d Place(size_t i) const { return planes[i]->GetPosition(); }
    void Phase(vehiclebench::PhaseMeter& meter) {
        meter.vehicles([&] {
            for (auto& a : planes) a->Simulate(kStep);
        });
        meter.step(PhysicMgr::GetWorld(), kStep, 8, 3);
        meter.vehicles([&] {
            for (auto& a : planes) a->SyncTransform();
            for (auto& a : planes) a->PostPhysicsUpdate();
        });
    }

    PhysicMgr mgr;
    bool loaded = false;
    MetaType type;
    Character pilot{false};
    std::vector<std::unique_ptr<Airplane>> planes;
    int32_t frame = 0;
};

void BM_AirplanePhase(benchmark::State& state) {
    Flight flight;
    if (!vehiclebench::WarmUp(state, flight)) return;
    vehiclebench::TimePhase(state, flight);
    // 3000 frames for the world's buffers to grow to the flight's whole circuit (the circling
    // airplanes meet each other's paths) before the steady state is counted.
    vehiclebench::CheckSteadyState(state, flight, 3000);
    float lowest = 1e9f;
    for (size_t i = 0; i < flight.Count(); ++i) lowest = std::min(lowest, flight.Place(i).Z);
    state.counters["reach"] = vehiclebench::LakeLevelReach(flight);
    state.counters["lowest"] = lowest;
}

void BM_AirplaneWorldStep(benchmark::State& state) {
    Flight flight;
    if (!vehiclebench::WarmUp(state, flight)) return;
    vehiclebench::TimeWorldSteps(state, flight);
}

} // namespace

BENCHMARK(BM_AirplanePhase)->UseManualTime();
BENCHMARK(BM_AirplaneWorldStep)->UseManualTime();
// The world step is light here since airborne bodies touch nothing, so the airplanes' own share
// (the five ground lookups each makes a step lead it) is most of the phase.
// bench-pair: BM_AirplanePhase vs BM_AirplaneWorldStep >= 1/3

int main(int argc, char** argv) {
    return kzbench::runBenchmarks(argc, argv);
}
