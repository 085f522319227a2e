// STAND-IN for the factions manager: see the header.
#include "Game/Combat/FactionsManager.h"

FactionsManager* FactionsManager::GetInstance() {
    static FactionsManager instance;
    return &instance;
}

bool FactionsManager::IsFriendly(int32_t a, int32_t b) const {
    // The pair is ordered, so a's view of b says nothing about b's view of a. A relation never set
    // counts as not friendly.
    auto it = relations_.find({a, b});
    return it != relations_.end() && it->second > 0;
}

void FactionsManager::SetRelation(int32_t a, int32_t b, int32_t relation) {
    relations_[{a, b}] = relation;
}
