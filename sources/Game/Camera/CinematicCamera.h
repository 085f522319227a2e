#pragma once
// The cut-scene camera (kind 6): the view is the animated camera node the cut-scene's scene
// brings along. Also a level object ("CinematicCamera"), made from a common spawn record.
#include "Game/Camera/Camera.h"
#include "Game/World/Transformation.h"

namespace quarra {
class ICameraSceneNode;
}

class CinematicCamera : public Camera, public Transformation {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 43;
    static constexpr int32_t kKind = 6;
    // A scene's camera with this near value is given kNear (its scenes were made with 1).
    static constexpr float kNearFromScene = 1.0f;
    static constexpr float kNear = 20.0f;

    explicit CinematicCamera(bool deleteOnUnload);

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    virtual const RttiRecord* GetRtti() const { return &kTypeRecord; }

    void GetTarget(quarra::vector3d& out) const override;
    bool IsOverWater() override { return false; }
    void Activate(LevelObject*, int32_t) override {}
    void Update(float dt) override;
    void Reserved() override {}
    // Also the LevelObject's operations of that name.
    void Deactivate() override {}
    void Activate() override { Transformation::Activate(); }

    void SetNode(quarra::ICameraSceneNode* node);
    quarra::ICameraSceneNode* GetNode() const { return node_; }
    // The node's world position, its transformation refreshed first (zero without a node).
    const quarra::vector3d& NodePosition();

    using Record = LevelObjectData;
    void Load(const LevelObjectData& record) { Transformation::Load(record); }

private:
    quarra::ICameraSceneNode* node_ = nullptr;
};
