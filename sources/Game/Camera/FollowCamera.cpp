// STAND-IN for the on-foot camera: see the header.
#include "Game/Camera/FollowCamera.h"

#include <cmath>

namespace {
constexpr float kPi = 3.14159265358979f;

// The angle brought into (-pi, pi], so that a long drag keeps it precise.
float Wrapped(float angle) {
    if (!std::isfinite(angle)) return 0.0f;
    angle = std::remainder(angle, 2.0f * kPi);
    return angle <= -kPi ? angle + 2.0f * kPi : angle;
}
} // namespace

void FollowCamera::Start(const quarra::vector3d& facing) {
    if (!std::isfinite(facing.X) || !std::isfinite(facing.Y)) return;
    if (facing.X == 0.0f && facing.Y == 0.0f) return;
    heading_ = Wrapped(std::atan2(facing.Y, facing.X));
}

void FollowCamera::Drag(float points) {
    if (!std::isfinite(points)) return;
    heading_ = Wrapped(heading_ - points * kTurnPerPoint);
}

quarra::vector3d FollowCamera::Forward() const {
    return quarra::vector3d(std::cos(heading_), std::sin(heading_), 0.0f);
}

void FollowCamera::Pose(const quarra::vector3d& at, quarra::vector3d& eye, quarra::vector3d& target) const {
    const quarra::vector3d forward = Forward();
    eye = at - forward * kDistance + quarra::vector3d(0.0f, 0.0f, kEyeHeight);
    target = at + quarra::vector3d(0.0f, 0.0f, kLookHeight);
}
