#pragma once
// A placed marker with a trigger radius: shown on the minimap and the menu map, its model shown
// only while the camera is within reach, and moved between the manager's active and dormant
// lists as the camera comes and goes. Races, shops and teleports build on it.
#include "Game/World/Transformation.h"

// The trigger record of checkpoints, shops and teleports: the common record, then these fields
// in stream order.
struct TriggerData : LevelObjectData {
    int32_t paramA = 0;
    int32_t paramB = 0;
    // A teleport works only while the player is under water.
    bool underwaterOnly = false;
    bool flagD = false;
    // Trigger radius in world units.
    int32_t radius = 0;
    // The story script of a teleport (and of a shop).
    int32_t scriptIndex = 0;
    bool flagG = false;

    // As LevelObjectData::Read, then the seven fields; true when the whole record came.
    bool Read(DataStream& stream);
    void Write(DataStream& stream) const;
};

class Checkpoint : public Transformation {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 11;
    using Record = TriggerData;
    // Squared camera distance (20000 units) within which a checkpoint is in range.
    static constexpr double kRangeSq = 20000.0 * 20000.0;

    explicit Checkpoint(bool deleteOnUnload) : Transformation(deleteOnUnload) {}

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // Transformation's; the new node's first animator starts its clip at 0, looping.
    quarra::ISceneNode* CreateSceneNode(int32_t a, void* out, int32_t b) override;
    // Stores the position and moves the node there.
    void SetPosition(const quarra::vector3d& p) override;
    bool IsDestroyed() const override { return false; }
    // Range by camera distance, then the base update. Out of range while a cinematic scene is
    // loaded or a full-screen menu hides the world.
    float Update() override;
    // Takes the checkpoint's menu-map points and minimap marker away, then the base Unload
    // (which may delete the object).
    void Unload() override;

    // The common record, the trigger fields, the map-icon flag, a menu-map point and a minimap
    // marker of kind 0 (nothing after the fields for icon 33).
    void Load(const TriggerData& record);
    // Node made (pooled models), node-wanted flag set, into list 0.
    void EnterRange();
    // Node given back (pooled models), node-wanted flag cleared, into list 1.
    void LeaveRange();

    // Out of the world until enabled again: node given back, not shown, into list 1.
    void Hide();

    // The trigger fields as the story reads them: the wanted levels the player must have when
    // reaching the checkpoint (-1: no bound), whether the player is brought to rest there, and
    // whether a vehicle must have all its wheels down (or stand in water). A checkpoint that is
    // not shown shows no marks and its update does not bring it into range.
    int32_t minWanted() const { return paramB; }
    int32_t maxWanted() const { return paramA; }
    bool stopPlayer() const { return flagG; }
    bool needGrounded() const { return flagD; }
    bool shown() const { return updateEnabled; }

    int32_t radius = 0;
    int32_t paramB = -1;
    int32_t paramA = -1;
    bool flagG = false;
    bool flagD = false;
    bool updateEnabled = true;
    bool underwaterOnly = false;
};
