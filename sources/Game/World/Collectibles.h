#pragma once
// STAND-IN: the parrots as the progress file meets them: the parrot list in list order with
// their collected flags and save indices. (The collectible items are the items' own lists,
// Item::GetCollectibles.) The level objects themselves replace this file.
#include <cstdint>
#include <vector>

struct CollectibleItem {
    bool collected = false;
    int32_t saveIndex = 0;
};

struct Collectibles {
    std::vector<CollectibleItem> parrots;

    // A parrot is deactivated when collected, activated when not.
    void DeactivateParrot(int32_t index);
    void ActivateParrot(int32_t index);

    void Reset();
};

Collectibles& GetCollectibles();
