#pragma once
// A named place in the city: a level object that keeps its own position and rotation, so that
// it needs no scene node to have a place; a model is put there only when its metatype gives one.
// Scripts, spawners and cameras refer to it; checkpoints, items, zones and paths derive from it.
#include "Game/World/LevelObject.h"

class Transformation : public LevelObject {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 16;

    explicit Transformation(bool deleteOnUnload) : LevelObject(deleteOnUnload) {}

    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
    // The base operation, then the new node takes the object's position and rotation.
    quarra::ISceneNode* CreateSceneNode(int32_t a, void* out, int32_t b) override;
    quarra::vector3d GetPosition() const override { return position; }
    quarra::quaternion GetRotation() const override { return rotation; }
    // The negated first and second columns of the rotation's matrix.
    quarra::vector3d GetNegXAxis() const override;
    quarra::vector3d GetNegYAxis() const override;
    // Stores the position; the scene node stays where it is until it is made again.
    void SetPosition(const quarra::vector3d& p) override { position = p; }
    void SetRotationEuler(const quarra::vector3d& degrees) override;
    void SetRotation(const quarra::quaternion& q) override { rotation = q; }

    // LevelObject::Load: the record's position and rotation land in the fields.
    void Load(const LevelObjectData& record) { LevelObject::Load(record); }

    quarra::vector3d position;
    quarra::quaternion rotation;
};

// A Transformation of a class of its own for the random encounters. The level loader makes
// plain Transformations of its records; these come from the registry's factories.
class RandomEncounterMarker : public Transformation {
public:
    static const RttiRecord kTypeRecord;
    static constexpr int32_t kTypeId = 29;

    explicit RandomEncounterMarker(bool deleteOnUnload) : Transformation(deleteOnUnload) {}
    const RttiRecord* GetTypeRecord() const override { return &kTypeRecord; }
};
