#pragma once
// STAND-IN: the game-object manager as the performance profiles and the progress file meet it:
// applying a profile's level-of-detail overrides (recorded), and the destructible props of its
// lists 0, 1 and 2 whose destroyed state the progress file keeps. The manager itself (object
// lists, type tables, the LOD table the overrides change) replaces this file.
#include "Core/PerformanceProfile.h"

#include <cstdint>
#include <string>
#include <vector>

// A placed object as the progress file sees it.
struct GameProp {
    std::string name;
    // Flag bit 3 of its type: the destroyed state is saved.
    bool savesDestroyed = false;
    int32_t destroyedValue = 0;
    int32_t keepDestroyedValue = 0;
    bool destroyed = false;
};

class GameObjectManager {
public:
    static GameObjectManager* GetInstance();

    // Overrides the LOD table's entries whose names match (here: records them).
    void ApplyLodOverrides(const std::vector<LodOverride>& overrides);

    const std::vector<LodOverride>& GetAppliedLodOverrides() const { return applied_; }
    int32_t GetLodOverrideApplications() const { return applications_; }
    void ResetRecords();

    // The objects of lists 0, 1 and 2, in that order.
    std::vector<GameProp> props;
    void SetDestroyed(GameProp& prop, bool destroyed);

private:
    GameObjectManager() = default;

    std::vector<LodOverride> applied_;
    int32_t applications_ = 0;
};
