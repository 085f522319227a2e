#pragma once
// STAND-IN: the game-object manager as the performance profiles meet it: applying a profile's
// level-of-detail overrides. It only records the overrides it was given; the manager itself
// (object lists, type tables, the LOD table the overrides change) replaces this file.
#include "Core/PerformanceProfile.h"

#include <cstdint>
#include <vector>

class GameObjectManager {
public:
    static GameObjectManager* GetInstance();

    // Overrides the LOD table's entries whose names match (here: records them).
    void ApplyLodOverrides(const std::vector<LodOverride>& overrides);

    const std::vector<LodOverride>& GetAppliedLodOverrides() const { return applied_; }
    int32_t GetLodOverrideApplications() const { return applications_; }
    void ResetRecords();

private:
    GameObjectManager() = default;

    std::vector<LodOverride> applied_;
    int32_t applications_ = 0;
};
