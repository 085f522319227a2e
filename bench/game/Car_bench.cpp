// The vehicle phase of 50 cars on the generated city's level with scripted inputs: two
// sub-steps a frame of the driving step, the world step and the node placement, then the
// post-physics update and the wheels' spin, against the world steps of the same phase; the
// phase fails when the cars' operations or the world step with its contact reports allocate in
// the steady state, or when a car's values stop being numbers. The time per car, the
// allocations of each part and the collision records are reported as counters.
#include "Core/StandInCalls.h"
#include "Game/Varkon/Vehicle/Car.h"

#include "BenchMain.h"
#include "VehicleBenchKit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

using quarra::vector3d;
using Fleet = vehiclebench::WheeledFleet<Car, 4>;

const vehiclebench::WheeledSetup<Car, 4> kCar = {
    "car",
    quarra::box3d(vector3d(-100, -225, 0), vector3d(100, 225, 150)),
    {{-80, -140, 0}, {80, -140, 0}, {-80, 140, 0}, {80, 140, 0}},
    [](Car& car) {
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
    },
    4000.0f,
    8000.0f,
};

void BM_CarPhase(benchmark::State& state) {
    Fleet fleet(kCar);
    if (!vehiclebench::WarmUp(state, fleet)) return;
    vehiclebench::TimePhase(state, fleet);
    // The cars hitting each other are reported from the world step's contact reports as
    // collision records, which allocate nothing either.
    int32_t records = 0;
    TakeStandInCalls();
    vehiclebench::CheckSteadyState(state, fleet, 3000, vehiclebench::StepAllocs::kFail, [&] {
        for (const std::string& call : TakeStandInCalls()) records += call.rfind("Vehicle::Collision ", 0) == 0;
    });
    state.counters["collision_records"] = records;
    for (size_t i = 0; i < fleet.Count(); ++i)
        if (!std::isfinite(fleet[i].m_skid)) state.SkipWithError("a car's skid is not a number");
}

void BM_CarWorldSteps(benchmark::State& state) {
    Fleet fleet(kCar);
    if (!vehiclebench::WarmUp(state, fleet)) return;
    vehiclebench::TimeWorldSteps(state, fleet);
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
