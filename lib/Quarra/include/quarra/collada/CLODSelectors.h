#pragma once
// The two level-of-detail selectors of scene files and of the city's level-of-detail streaming.
// Both damp switching with a hysteresis value per boundary.
//
// CProjectedSizeLODSelector ("proj") chooses by the area the world box covers on the screen (in
// normalized device coordinates, the whole screen being 4): the finest level whose threshold
// lies below the area. CDistanceLODSelector ("rang") chooses by the distance from the camera to
// the nearest point of the box: the first level whose distance lies beyond it.
#include "quarra/scene/ILODSelector.h"
#include "quarra/scene/ICameraSceneNode.h"
#include "quarra/scene/ISceneNode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quarra {

class matrix4;

class CProjectedSizeLODSelector : public ILODSelector {
public:
    static constexpr uint32_t kType = makeSceneNodeType('p', 'r', 'o', 'j');
    // `count` boundaries: thresholds (finest level first) and their hysteresis values.
    CProjectedSizeLODSelector(const float* thresholds, const float* hysteresis, uint32_t count);
    // Validated: equal lengths and every threshold below 4294967296; otherwise no boundaries.
    CProjectedSizeLODSelector(const std::vector<float>& thresholds, const std::vector<float>& hysteresis);

    uint32_t select(const ICameraSceneNode* camera, const box3d& box, uint32_t currentLevel,
                    float maxDistance) override;
    uint32_t getLevelCount() const override { return uint32_t(Thresholds.size()) + 1; }
    uint32_t getType() const override { return kType; }
    bool write(IWriteFile* file) const override;
    const std::vector<float>& getThresholds() const { return Thresholds; }
    const std::vector<float>& getHysteresis() const { return Hysteresis; }

    // The level for a projected area (see select).
    uint32_t selectForArea(float area, uint32_t currentLevel) const;
    // The area of the box's silhouette seen from `eye` through `viewProjection` (projection x
    // view), in normalized device coordinates; -1 when the eye is inside the box.
    static float projectedArea(const box3d& box, const vector3d& eye, const matrix4& viewProjection);

private:
    std::vector<float> Thresholds;
    std::vector<float> Hysteresis;
};

class CDistanceLODSelector : public ILODSelector {
public:
    static constexpr uint32_t kType = makeSceneNodeType('r', 'a', 'n', 'g');
    // `count` boundaries: distances (ascending, also kept as the reference distances) and their
    // hysteresis values.
    CDistanceLODSelector(const float* distances, const float* hysteresis, uint32_t count);
    // Validated: equal lengths, every distance above 0 and every hysteresis value below its
    // distance; otherwise no boundaries.
    CDistanceLODSelector(const std::vector<float>& distances, const std::vector<float>& hysteresis);

    // Defined here so that callers holding the selector itself inline it: a city asks it for every
    // streamed object each frame.
    uint32_t select(const ICameraSceneNode* camera, const box3d& box, uint32_t currentLevel,
                    float maxDistance) override {
        const uint32_t n = uint32_t(Distances.size());
        if (n == 0) return 0;
        const float d = camera ? distanceToBox(camera->getAbsolutePosition(), box) : FLT_MAX;
        if (maxDistance >= 0 && d >= maxDistance) return n;
        const float* distances = Distances.data();
        const float* hysteresis = Hysteresis.data();
        for (uint32_t i = 0; i < n; ++i)
            if (distances[i] > (i > currentLevel ? d + hysteresis[i] : d)) return i;
        return n;
    }
    uint32_t getLevelCount() const override { return uint32_t(Distances.size()) + 1; }
    uint32_t getType() const override { return kType; }
    bool write(IWriteFile* file) const override;
    const std::vector<float>& getDistances() const { return Distances; }
    const std::vector<float>& getReferenceDistances() const { return ReferenceDistances; }
    const std::vector<float>& getHysteresis() const { return Hysteresis; }

    // The level for a distance (see select).
    uint32_t selectForDistance(float distance, uint32_t currentLevel, float maxDistance) const;
    // The distance from the point to the nearest point of the box (0 inside).
    static float distanceToBox(const vector3d& p, const box3d& box) {
        // Without branches: the boxes a camera sees lie on every side of it.
        auto axis = [](float v, float lo, float hi) { return std::max(std::max(lo - v, v - hi), 0.0f); };
        const float dx = axis(p.X, box.MinEdge.X, box.MaxEdge.X);
        const float dy = axis(p.Y, box.MinEdge.Y, box.MaxEdge.Y);
        const float dz = axis(p.Z, box.MinEdge.Z, box.MaxEdge.Z);
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    // Near: the previous level's distance (0 for level 0); far: the level's distance; without
    // distances 0 and 1000000. A level past the last boundary has the last distance as near and
    // 1000000 as far.
    void getLevelRange(uint32_t level, float& nearDistance, float& farDistance) const;
    // The same from the reference distances (the distances when there are none).
    void getLevelReferenceRange(uint32_t level, float& nearDistance, float& farDistance) const;
    // For i below the smaller of the boundary count and `count`: factor x each of the inputs.
    void setScaledDistances(const float* distances, const float* referenceDistances, const float* hysteresis,
                            uint32_t count, float factor);
    // Boundary i's distance; an index past the boundaries changes nothing.
    void setDistance(uint32_t i, float distance) {
        if (i < Distances.size()) Distances[i] = distance;
    }

private:
    std::vector<float> Distances;
    std::vector<float> ReferenceDistances;
    std::vector<float> Hysteresis;
};

} // namespace quarra
