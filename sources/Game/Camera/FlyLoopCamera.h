#pragma once
// STAND-IN for the camera family while the game has no player character to follow: a camera
// that flies round a closed loop of the level (the path "FlyLoop" of the level objects) at a
// fixed speed, looking ahead along the loop and a little down, so that the city is seen street by
// street and the world streams its parts, batches and levels of detail in and out on the way.
// The camera family (follow, vehicle and cinematic cameras) replaces it.
#include "quarra/core/Vector.h"

#include <vector>

class FlyLoopCamera {
public:
    // World units a second along the loop.
    static constexpr float kSpeed = 4000.0f;
    // The eye looks at the loop's point this far ahead, kLookDown lower than the eye.
    static constexpr float kLookAhead = 1600.0f;
    static constexpr float kLookDown = 260.0f;
    // The name of the level's loop.
    static constexpr const char* kLoopName = "FlyLoop";

    // The loop's corners; the last one joins the first. False (no loop) with fewer than two
    // corners or no length.
    bool SetLoop(const std::vector<quarra::vector3d>& corners);
    bool HasLoop() const { return length_ > 0.0f; }
    float GetLength() const { return length_; }

    // The eye and the target at distance d along the loop (any d: it wraps both ways).
    void PoseAt(float d, quarra::vector3d& eye, quarra::vector3d& target) const;
    // The point at distance d along the loop.
    quarra::vector3d PointAt(float d) const;

    // Moves on by the time given (seconds, none below 0) and answers the new distance.
    float Advance(float seconds);
    float GetDistance() const { return distance_; }
    void SetDistance(float d);

private:
    std::vector<quarra::vector3d> corners_;
    // The loop's length up to each corner (the first 0), and the whole length.
    std::vector<float> lengths_;
    float length_ = 0.0f;
    float distance_ = 0.0f;
};
