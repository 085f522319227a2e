#pragma once
// The camera of a scene file ("daec"): a target camera whose lens values, up axis and target
// reference come from the file's camera record. It keeps a handle on the database that made it
// (keeping the file alive) and answers the record's name as its UID; the root scene node binds
// the node its target reference names once the scene is built. Scene files get the derived
// transform camera ("daeC"), which turns with its node.
#include "quarra/collada/SResFile.h"
#include "quarra/core/EngineString.h"
#include "quarra/scene/CTargetCameraSceneNode.h"

#include <memory>

namespace quarra {

class CColladaDatabase;

// A camera record (52 bytes stored) in native form.
struct SColladaCameraRecord {
    enum EProjection : uint32_t { PERSPECTIVE = 0, ORTHOGRAPHIC = 1 };
    const char* Id = "";
    uint32_t Projection = PERSPECTIVE;
    // The vertical field of view (radians) or the orthographic half-height.
    float LensValue = 1.2566371f;
    float Aspect = 1.3333334f;
    float ZNear = 1.0f;
    float ZFar = 3000.0f;
    // "#" and the UID of the node looked at, or null.
    const char* Target = nullptr;
    // The scene's up axis: 0 x, 1 y, 2 z.
    int32_t UpAxis = 1;
    // In the node's local frame (stored at +24 and +36).
    vector3d LocalUp{0, 1, 0};
    vector3d ViewDirection{0, 0, -1};

    // The stored record of `database`'s file: name (+0), projection word (+4, nonzero:
    // orthographic), field of view or size (+8), aspect ratio (+12), near (+16) and far plane
    // (+20), the local up vector (+24) and viewing direction (+36), and the target text (+48);
    // the up axis is the file's. A record whose two vectors are both zero keeps the defaults
    // above. False (nothing read) for a record shorter than 52 bytes.
    bool read(const CColladaDatabase& database, SResView record);
};

class CColladaCameraSceneNode : public CTargetCameraSceneNode {
public:
    // Id 0 at the origin looking at (0, 0, 100), finite far plane; then the up vector of the
    // record's up axis and its lens values. Takes a handle of its own on `database` (null: none).
    CColladaCameraSceneNode(const CColladaDatabase* database, const SColladaCameraRecord& record);
    ~CColladaCameraSceneNode() override;

    uint32_t getType() const override { return ESNT_COLLADA_CAMERA; }
    const char* getUID() const override { return Id.c_str(); }
    const CColladaDatabase* getDatabase() const { return Database.get(); }
    const SColladaCameraRecord& getRecord() const { return Record; }

    // Follows the node below `root` whose UID is the record's target text (after its "#"); a
    // text naming no node, or none, leaves the camera following nothing.
    void resolveTarget(ISceneNode* root);

protected:
    std::unique_ptr<CColladaDatabase> Database;
    // The record's texts are held by the camera.
    EngineString Id;
    EngineString TargetReference;
    SColladaCameraRecord Record;
};

// The same as camera->resolveTarget(root); nothing for a null camera.
void bindColladaCameraTarget(CColladaCameraSceneNode* camera, ISceneNode* root);

} // namespace quarra
