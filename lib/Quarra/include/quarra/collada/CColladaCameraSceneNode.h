#pragma once
// STAND-IN: the scene database's camera as far as the scene-file cameras need it: a target
// camera built from a scene file's camera record (lens values, up axis, target reference and
// the two local vectors the transform camera turns with its node), answering the record's id
// as its UID, and the binding of its target node. The scene database's camera node replaces
// this file and its source.
#include "quarra/core/EngineString.h"
#include "quarra/scene/CTargetCameraSceneNode.h"

namespace quarra {

class CColladaDatabase;

// A scene file's camera, as the scene database reads it.
struct SColladaCameraRecord {
    enum EProjection : uint32_t { PERSPECTIVE = 0, ORTHOGRAPHIC = 1 };
    const char* Id = "";
    uint32_t Projection = PERSPECTIVE;
    // The vertical field of view (radians) or the orthographic half-height.
    float LensValue = 1.2566371f;
    float Aspect = 1.3333334f;
    float ZNear = 1.0f;
    float ZFar = 3000.0f;
    // "#" and the id of the node looked at, or null.
    const char* Target = nullptr;
    // The scene's up axis: 0 x, 1 y, 2 z.
    int32_t UpAxis = 1;
    // In the node's local frame.
    vector3d LocalUp{0, 1, 0};
    vector3d ViewDirection{0, 0, -1};
};

class CColladaCameraSceneNode : public CTargetCameraSceneNode {
public:
    // Id 0 at the origin looking at (0, 0, 100), finite far plane; then the record's lens values.
    CColladaCameraSceneNode(CColladaDatabase* database, const SColladaCameraRecord& record);

    uint32_t getType() const override { return ESNT_COLLADA_CAMERA; }
    const char* getUID() const override { return Id.c_str(); }
    CColladaDatabase* getDatabase() const { return Database; }
    const SColladaCameraRecord& getRecord() const { return Record; }

protected:
    CColladaDatabase* Database;
    // The record's texts are held by the camera.
    EngineString Id;
    EngineString TargetReference;
    SColladaCameraRecord Record;
};

// Makes the node named by the camera record's target ("#" and a node id, searched below `root`)
// the camera's followed node; a target that is not found (or none) leaves it following nothing.
void bindColladaCameraTarget(CColladaCameraSceneNode* camera, ISceneNode* root);

} // namespace quarra
