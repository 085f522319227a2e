#pragma once
#include "physics/Math.h"

#include <cstdint>

namespace ph {

// A body's velocity as the velocity passes see it: an island keeps its bodies' in one array
// while it solves, so that the passes touch a few bytes a body instead of its whole record.
struct Velocity {
    Vec2 v;
    float w;
};

// A body's place as the position passes see it: an island whose constraints all read it so
// keeps its bodies' in one array over the passes. Laid out for the passes' loads of four
// floats: centre and angle with the rotation's cosine; its sine with the last full update's
// angle, cosine and sine (the near turn's reference); the origin and the local centre.
struct BodyPlace {
    float cx, cy, a, cos;
    float sin, turnAngle, turnCos, turnSin;
    float px, py, localX, localY;
};
static_assert(sizeof(BodyPlace) == 48, "three loads of four floats");

// One step of the world as the solvers see it.
struct TimeStep {
    float dt;
    float inv_dt;    // 1/dt, or 0 when dt ≤ 0
    float dtRatio;   // the last step's inverse dt times this dt: scales carried impulses
    int32_t velocityIterations;
    int32_t positionIterations;
    bool warmStarting;
    // The island's velocities by the bodies' islandIndex while it solves; null: the bodies' own.
    Velocity* velocities = nullptr;
};

} // namespace ph
