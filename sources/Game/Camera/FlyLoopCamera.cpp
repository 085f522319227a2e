// STAND-IN for the camera family: see the header.
#include "Game/Camera/FlyLoopCamera.h"

#include <algorithm>
#include <cmath>

bool FlyLoopCamera::SetLoop(const std::vector<quarra::vector3d>& corners) {
    corners_.clear();
    lengths_.clear();
    length_ = 0.0f;
    distance_ = 0.0f;
    if (corners.size() < 2) return false;
    float total = 0.0f;
    for (size_t i = 0; i < corners.size(); ++i) {
        // Each entry is the length before its corner: a square with sides of 100 gives 0, 100,
        // 200, 300 and a total of 400.
        lengths_.push_back(total);
        total += (corners[(i + 1) % corners.size()] - corners[i]).getLength();
    }
    // Written as a negation so that a total that is not a number fails too.
    if (!(total > 0.0f) || !std::isfinite(total)) {
        lengths_.clear();
        return false;
    }
    corners_ = corners;
    length_ = total;
    return true;
}

quarra::vector3d FlyLoopCamera::PointAt(float d) const {
    if (!HasLoop()) return quarra::vector3d();
    float at = std::fmod(d, length_);
    if (at < 0.0f) at += length_;
    // The last corner whose length is not beyond the distance.
    const size_t i = size_t(std::upper_bound(lengths_.begin(), lengths_.end(), at) - lengths_.begin()) - 1;
    const quarra::vector3d& a = corners_[i];
    const quarra::vector3d& b = corners_[(i + 1) % corners_.size()];
    const float end = i + 1 < lengths_.size() ? lengths_[i + 1] : length_;
    const float side = end - lengths_[i];
    const float t = side > 0.0f ? std::clamp((at - lengths_[i]) / side, 0.0f, 1.0f) : 0.0f;
    return a + (b - a) * t;
}

void FlyLoopCamera::PoseAt(float d, quarra::vector3d& eye, quarra::vector3d& target) const {
    eye = PointAt(d);
    target = PointAt(d + kLookAhead);
    // The drop is taken from the eye, so slopes in the loop do not change how far the camera looks
    // down.
    target.Z = eye.Z - kLookDown;
}

float FlyLoopCamera::Advance(float seconds) {
    if (HasLoop() && seconds > 0.0f) SetDistance(distance_ + kSpeed * seconds);
    return distance_;
}

void FlyLoopCamera::SetDistance(float d) {
    if (!HasLoop()) return;
    distance_ = std::fmod(d, length_);
    // fmod keeps the sign of d: -50 on a loop of 400 becomes 350.
    if (distance_ < 0.0f) distance_ += length_;
}
