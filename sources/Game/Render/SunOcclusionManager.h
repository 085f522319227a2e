#pragma once
// STAND-IN: the city's sun-occlusion data as the level objects meet it: the lookup of an
// object's occlusion factor at a position, which keeps a cell hint and the last value with the
// object and recomputes them only when asked. This stand-in answers a settable factor (1.0
// unless set) and counts the lookups, the recomputing ones and the player's. The sun-occlusion
// manager replaces this file and its source.
#include "quarra/core/Vector.h"

#include <cstdint>

class SunOcclusionManager {
public:
    static SunOcclusionManager* GetInstance();

    // The factor at the position. With `recompute` the hint and the value are set afresh; else
    // the cached value is answered. `defaultArgument` -1 asks for the manager's own default;
    // `notPlayer` is false for the player and the player's vehicle.
    float Lookup(const quarra::vector3d& position, void*& cell, float& value, bool recompute, int32_t defaultArgument,
                 bool notPlayer);

    // Advances the occlusion data by the elapsed milliseconds (recorded
    // "SunOcclusionManager::Update <ms>").
    void Update(int32_t ms);

    float factor = 1.0f;
    // The occlusion set of the time of day (0 morning, 1 day, 2 evening and night) the day
    // cycle selected last.
    int32_t currentSet = 0;
    void SetCurrentSet(int32_t set) { currentSet = set; }
    int32_t lookups = 0;
    int32_t recomputes = 0;
    int32_t playerLookups = 0;
    // Factor 1.0, counts 0.
    void Reset();
};
