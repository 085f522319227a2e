// The vehicle phase of 50 motorbikes on the generated city's level with scripted inputs: two
// sub-steps a frame of the riding step, the world step and the node placement, then the
// post-physics update and the wheels' spin, against the world steps of the same phase; the
// phase fails when the bikes' operations allocate in the steady state or a bike's values stop
// being numbers. The time per bike and the allocations of each part are reported as counters.
#include "Game/Varkon/Vehicle/Motorbike.h"

#include "BenchMain.h"
#include "VehicleBenchKit.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using quarra::vector3d;
using Bikes = vehiclebench::WheeledFleet<Moto, 2>;

const vehiclebench::WheeledSetup<Moto, 2> kBike = {
    "bike",
    quarra::box3d(vector3d(-40, -110, 0), vector3d(40, 110, 120)),
    {{0, -70, 0}, {0, 70, 0}},
    [](Moto& bike) {
        bike.m_wheelRadius = 30;
        bike.m_mass = 200;
        bike.m_reverseSpeedCap = 3;
        bike.m_roadSpeed = bike.m_targetSpeed = bike.m_maxSpeed = 25.0f;
        bike.m_maxSteerAngle = 35.0f;
        bike.m_tireGrip = 1.0f;
        bike.m_dragForce = 70.0f;
        bike.m_floatDepth = 100.0f;
        bike.m_springStiffness = 4.0f;
        bike.m_springDamping = 8.0f;
        bike.m_springLengthOver = bike.m_springLengthUnder = 10.0f;
        bike.m_weightTransfer = 1.0f;
        bike.m_steerSpeedFalloff = 0.5f;
        bike.m_smokeMinSpeed = 5.0f;
    },
    600.0f,
    1200.0f,
};

void BM_MotoPhase(benchmark::State& state) {
    Bikes fleet(kBike);
    if (!vehiclebench::WarmUp(state, fleet)) return;
    vehiclebench::TimePhase(state, fleet);
    // The world step's contact pools still grow now and then at the bikes' new peaks of touching
    // pairs: its allocations are reported, not held to 0.
    vehiclebench::CheckSteadyState(state, fleet, 3000, vehiclebench::StepAllocs::kReport);
    for (size_t i = 0; i < fleet.Count(); ++i)
        if (!std::isfinite(fleet[i].m_skid)) state.SkipWithError("a bike's skid is not a number");
}

void BM_MotoWorldSteps(benchmark::State& state) {
    Bikes fleet(kBike);
    if (!vehiclebench::WarmUp(state, fleet)) return;
    vehiclebench::TimeWorldSteps(state, fleet);
}

} // namespace

BENCHMARK(BM_MotoPhase)->UseManualTime();
BENCHMARK(BM_MotoWorldSteps)->UseManualTime();
// bench-pair: BM_MotoPhase vs BM_MotoWorldSteps >= 1/3

int main(int argc, char** argv) {
    CreatePhysicsWorld();
    const int result = kzbench::runBenchmarks(argc, argv);
    DestroyPhysicsWorld();
    return result;
}
