#pragma once
#include "quarra/core/Quaternion.h"

namespace quarra {

// The sines and cosines of half of each Euler angle (about x, then y, then z) in double
// precision: what quaternion::fromEulerRadians works the rotation out of. A caller whose angles
// change one at a time keeps the others' and makes only the changed ones again.
struct EulerHalfAngles {
    double sx = 0, cx = 1, sy = 0, cy = 1, sz = 0, cz = 1;
};

// The sine and cosine of half the angle, as fromEulerRadians takes them.
void halfAngleSinCos(float radians, double& s, double& c);

// The normalised rotation of the angles whose half-angle sines and cosines h holds: the same
// bits as quaternion::fromEulerRadians of those angles.
quaternion quaternionFromHalfAngles(const EulerHalfAngles& h);

} // namespace quarra
