#pragma once
// STAND-IN: the skid-mark manager as the vehicles meet it. A trail is opened for a wheel with
// the vehicle's mark width, extended point by point (position, up vector, colour and alpha) and
// closed again; the manager owns the trails. The wheels' marks move onto the tyre-mark trails of
// the in-game state's TrailPool (sources/Game/Trail) when the vehicles' wheel step is built.
#include "quarra/core/Vector.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct SkidTrail {
    struct Point {
        quarra::vector3d position;
        quarra::vector3d up;
        uint32_t colour = 0;
        int32_t alpha = 0;
    };
    int32_t width = 0;
    bool open = true;
    std::vector<Point> points;

    void Extend(const quarra::vector3d& position, const quarra::vector3d& up, uint32_t colour, int32_t alpha) {
        points.push_back({position, up, colour, alpha});
    }
};

class SkidMarkManager {
public:
    static SkidMarkManager* GetInstance() {
        static SkidMarkManager instance;
        return &instance;
    }
    SkidTrail* CreateTrail(int32_t width) {
        std::lock_guard<std::mutex> guard(mutex_);
        trails.push_back(std::make_unique<SkidTrail>());
        trails.back()->width = width;
        return trails.back().get();
    }
    void CloseTrail(SkidTrail* trail) {
        if (trail) trail->open = false;
    }
    // Every trail forgotten (tests, a new level).
    void Clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        trails.clear();
    }
    std::vector<std::unique_ptr<SkidTrail>> trails;

private:
    std::mutex mutex_;
};
