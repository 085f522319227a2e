#pragma once
// STAND-IN: the collectible items and parrots as the progress file meets them: the three
// collectible item lists (metatypes 157, 158, 159) and the parrot list in list order with their
// collected flags and save indices. The level objects themselves replace this file.
#include <cstdint>
#include <vector>

struct CollectibleItem {
    bool collected = false;
    int32_t saveIndex = 0;
};

struct Collectibles {
    static constexpr int32_t kItemLists = 3;
    std::vector<CollectibleItem> items[kItemLists];
    std::vector<CollectibleItem> parrots;

    // The item is taken (hidden, collected) or available again.
    void SetTaken(int32_t list, int32_t index);
    void MakeAvailable(int32_t list, int32_t index);
    // A parrot is deactivated when collected, activated when not.
    void DeactivateParrot(int32_t index);
    void ActivateParrot(int32_t index);

    void Reset();
};

Collectibles& GetCollectibles();
