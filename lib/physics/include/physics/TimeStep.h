#pragma once
#include <cstdint>

namespace ph {

// One step of the world as the solvers see it.
struct TimeStep {
    float dt;
    float inv_dt;    // 1/dt, or 0 when dt ≤ 0
    float dtRatio;   // the last step's inverse dt times this dt: scales carried impulses
    int32_t velocityIterations;
    int32_t positionIterations;
    bool warmStarting;
};

} // namespace ph
