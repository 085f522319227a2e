#pragma once
// STAND-IN: the two level-of-detail selectors as far as the scene factory makes them from a
// selector record: their boundary and hysteresis values and their level count. Choosing a level
// (projected size, range) comes with the level-of-detail mesh scene node, which replaces this
// file with the selectors' own.
#include "quarra/scene/ILODSelector.h"
#include "quarra/scene/ISceneNode.h"

#include <cstdint>
#include <vector>

namespace quarra {

// Chooses by the area the node's world box covers on the screen.
class CProjectedSizeLODSelector : public ILODSelector {
public:
    static constexpr uint32_t kType = makeSceneNodeType('p', 'r', 'o', 'j');
    // `count` boundaries: thresholds (finest level first) and their hysteresis values.
    CProjectedSizeLODSelector(const float* thresholds, const float* hysteresis, uint32_t count)
        : Thresholds(thresholds, thresholds + count), Hysteresis(hysteresis, hysteresis + count) {}
    uint32_t getLevelCount() const override { return uint32_t(Thresholds.size()) + 1; }
    uint32_t getType() const { return kType; }
    const std::vector<float>& getThresholds() const { return Thresholds; }
    const std::vector<float>& getHysteresis() const { return Hysteresis; }

private:
    std::vector<float> Thresholds;
    std::vector<float> Hysteresis;
};

// Chooses by the distance from the camera to the node's world box.
class CDistanceLODSelector : public ILODSelector {
public:
    static constexpr uint32_t kType = makeSceneNodeType('r', 'a', 'n', 'g');
    // `count` boundaries: distances (ascending, also kept as the reference distances) and their
    // hysteresis values.
    CDistanceLODSelector(const float* distances, const float* hysteresis, uint32_t count)
        : Distances(distances, distances + count), ReferenceDistances(Distances),
          Hysteresis(hysteresis, hysteresis + count) {}
    uint32_t getLevelCount() const override { return uint32_t(Distances.size()) + 1; }
    uint32_t getType() const { return kType; }
    const std::vector<float>& getDistances() const { return Distances; }
    const std::vector<float>& getReferenceDistances() const { return ReferenceDistances; }
    const std::vector<float>& getHysteresis() const { return Hysteresis; }

private:
    std::vector<float> Distances;
    std::vector<float> ReferenceDistances;
    std::vector<float> Hysteresis;
};

} // namespace quarra
