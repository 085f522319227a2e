#pragma once
// STAND-IN: the factions manager as the physics queries meet it: relations between factions
// (set by tests; none at start) and the friendliness test. The combat family's factions manager,
// loaded from the factions file, replaces this file and its source.
#include <cstdint>
#include <map>
#include <utility>

class FactionsManager {
public:
    // Created on first use.
    static FactionsManager* GetInstance();

    // True when faction a's relation towards b is positive.
    bool IsFriendly(int32_t a, int32_t b) const;
    void SetRelation(int32_t a, int32_t b, int32_t relation);
    void Reset() { relations_.clear(); }

private:
    FactionsManager() = default;
    std::map<std::pair<int32_t, int32_t>, int32_t> relations_;
};
