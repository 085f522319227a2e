#pragma once
// A scene-file mesh drawn at one of several levels of detail ("dael"): each level is a list of
// meshes, and once per engine frame, as the node is animated, its selector picks the level from
// the active camera and the node's world box. Registration ids pack the buffer index + 1 (bits
// 0-15), the mesh's index in its level (bits 16-23) and the level (bits 24-31); buffers that
// these bits cannot name are not registered (logged once per node).
#include "quarra/collada/CColladaMeshSceneNode.h"
#include "quarra/scene/ILODSelector.h"

#include <vector>

namespace quarra {

class CColladaLODMeshSceneNode : public CColladaMeshSceneNode {
public:
    static constexpr uint32_t kType = makeSceneNodeType('d', 'a', 'e', 'l');

    // One empty mesh list per level of the selector (one level without a selector).
    CColladaLODMeshSceneNode(ILODSelector* selector, const SColladaNode* record, int32_t id,
                             const vector3d& position, const quaternion& rotation, const vector3d& scale);
    ~CColladaLODMeshSceneNode() override;

    ILODSelector* getSelector() const { return Selector.get(); }
    uint32_t getLevelCount() const { return uint32_t(Levels.size()); }
    // Appends a mesh to a level's list; false (nothing added) past the levels or for a null mesh.
    bool appendMesh(uint32_t level, IColladaMesh* mesh);
    // A level's meshes (an empty list past the levels).
    const std::vector<RefPtr<IColladaMesh>>& getLevelMeshes(uint32_t level) const;
    uint32_t getCurrentLevel() const { return CurrentLevel; }

    // The selection (at most once per engine frame), then the mesh node's animation step.
    void onAnimate(float timeMs) override;
    // Asks the selector for the level unless it was asked in this frame already; without an
    // active camera the level stays. Tells the culler that the node changed.
    void selectLevel();

    int32_t onRegisterSceneNode(intptr_t context) override;
    // Every buffer of every mesh of every level, without asking the meshes and without the
    // shadow receiver pass.
    virtual int32_t onRegisterForWarmUp(intptr_t context);
    void render(uint32_t id) override;
    // The warm-up draw: as render, nothing for an id naming no mesh.
    void renderSecondary(uint32_t id) override { render(id); }
    uint32_t getBufferVertexCount(uint32_t id) const override;
    // The union of the current level's mesh boxes, rebuilt after the level changed.
    const box3d& getBoundingBox() const override;
    const box3d& getTransformedBoundingBox() override;
    // The record's id, else the current mesh's, else that of the current level's first mesh.
    const char* getUID() const override;
    uint32_t getType() const override { return kType; }
    // Same selector, record, id and transformation, the node's members; empty levels.
    RefPtr<ISceneNode> clone() override;
    void onVisibilityChanged(bool visible) override;

    static uint32_t packId(uint32_t level, uint32_t meshIndex, uint32_t bufferIndex) {
        return (bufferIndex + 1) | (meshIndex << 16) | (level << 24);
    }

private:
    // The mesh an id names, or null.
    IColladaMesh* meshOf(uint32_t id) const;
    // False (logged once) when the ids cannot name the buffer.
    bool fitsId(uint32_t level, uint32_t meshIndex, uint32_t bufferIndex);

    RefPtr<ILODSelector> Selector;
    uint32_t CurrentLevel = 0;
    int64_t SelectionStamp = -1;
    mutable bool LevelChanged = true;
    bool LoggedIdOverflow = false;
    mutable box3d Box;
    std::vector<std::vector<RefPtr<IColladaMesh>>> Levels;
};

} // namespace quarra
