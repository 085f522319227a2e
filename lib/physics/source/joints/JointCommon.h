#pragma once
// Shared pieces of the joint solvers.
#include "physics/Body.h"
#include "physics/Joints.h"

namespace ph::joint {

inline constexpr float kEqualAngleBand = 0.069813170f;        // 4 degrees
inline constexpr float kEqualTranslationBand = 0.01f;
inline constexpr float kPreCorrectionSquared = 0.0024999997f;  // (10 × linear slop)²
inline constexpr float kTwoPi = 6.2831855f;

// A body's velocity where the passes keep it: the island's array while it solves, else the
// body's own (a joint solved on its own).
struct VelocityRef {
    Vec2& v;
    float& w;
};

inline VelocityRef VelocityOf(const TimeStep& step, phBody* body) {
    if (step.velocities) {
        Velocity& x = step.velocities[body->islandIndex];
        return {x.v, x.w};
    }
    return {body->linearVelocity, body->angularVelocity};
}

// The arm from a body's centre of mass to a local anchor, in world axes.
inline Vec2 Arm(const phBody* body, const Vec2& localAnchor) {
    return Mul(body->xf.R, localAnchor - body->sweep.localCenter);
}

inline float InvertOrZero(float value) {
    return value != 0.0f ? 1.0f / value : 0.0f;
}

// The 3×3 effective mass of a point and an angle row (revolute and weld joints).
inline Mat33 PointAngleMass(float mA, float mB, float iA, float iB, const Vec2& r1, const Vec2& r2) {
    Mat33 K;
    K.col1.x = mA + mB + r1.y * r1.y * iA + r2.y * r2.y * iB;
    K.col2.x = -r1.y * r1.x * iA - r2.y * r2.x * iB;
    K.col3.x = -r1.y * iA - r2.y * iB;
    K.col1.y = K.col2.x;
    K.col2.y = mA + mB + r1.x * r1.x * iA + r2.x * r2.x * iB;
    K.col3.y = r1.x * iA + r2.x * iB;
    K.col1.z = K.col3.x;
    K.col2.z = K.col3.y;
    K.col3.z = iA + iB;
    return K;
}

} // namespace ph::joint
