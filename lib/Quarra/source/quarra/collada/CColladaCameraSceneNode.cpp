/*
 * Reads camera settings from a 52-byte record of the scene file and builds a target camera from
 * them. The constructor applies the lens and clipping values and keeps its own copies of the
 * strings and a database handle. The target stays a name until resolveTarget looks it up, so that
 * call must wait until the tree under the given root holds the target node.
 */
#include "quarra/collada/CColladaCameraSceneNode.h"

#include "quarra/collada/CColladaDatabase.h"

namespace quarra {

bool SColladaCameraRecord::read(const CColladaDatabase& database, SResView record) {
    if (!record.has(0, 52)) return false;
    const char* name = database.text(record.at(0));
    Id = name ? name : "";
    Projection = record.u32(4) != 0 ? ORTHOGRAPHIC : PERSPECTIVE;
    LensValue = record.f32(8);
    Aspect = record.f32(12);
    ZNear = record.f32(16);
    ZFar = record.f32(20);
    const vector3d up(record.f32(24), record.f32(28), record.f32(32));
    const vector3d direction(record.f32(36), record.f32(40), record.f32(44));
    // One non-zero vector is enough to take both; when both are zero the defaults stay.
    if (up != vector3d(0, 0, 0) || direction != vector3d(0, 0, 0)) {
        LocalUp = up;
        ViewDirection = direction;
    }
    const char* target = database.text(record.at(48));
    Target = target && *target ? target : nullptr;
    const SColladaRoot* root = database.getRoot();
    // Without a root the axis is 1, which the constructor turns into (0, 1, 0).
    UpAxis = root ? int32_t(root->UpAxis) : 1;
    return true;
}

CColladaCameraSceneNode::CColladaCameraSceneNode(const CColladaDatabase* database, const SColladaCameraRecord& record)
    : CTargetCameraSceneNode(0, vector3d(0, 0, 0), vector3d(0, 0, 100), false),
      Database(database ? new CColladaDatabase(*database) : nullptr),
      Id(record.Id ? record.Id : ""),
      TargetReference(record.Target ? record.Target : ""),
      Record(record) {
    // The copied Record still points at the caller's strings, so both pointers are moved to this
    // node's own copies.
    Record.Id = Id.c_str();
    Record.Target = record.Target ? TargetReference.c_str() : nullptr;
    static const vector3d kUpAxes[3] = {vector3d(1, 0, 0), vector3d(0, 1, 0), vector3d(0, 0, 1)};
    if (record.UpAxis >= 0 && record.UpAxis <= 2) setUpVector(kUpAxes[record.UpAxis]);
    if (record.Projection == SColladaCameraRecord::ORTHOGRAPHIC) {
        IsOrthogonal = true;
        setOrthoHalfHeight(record.LensValue);
    } else {
        setFOV(record.LensValue);
    }
    setAspectRatio(record.Aspect);
    setNearValue(record.ZNear);
    setFarValue(record.ZFar);
}

CColladaCameraSceneNode::~CColladaCameraSceneNode() = default;

void CColladaCameraSceneNode::resolveTarget(ISceneNode* root) {
    const char* target = Record.Target;
    if (!root || !target || !*target) {
        setTargetNode(nullptr);
        return;
    }
    // A target of "#cam" is looked up as "cam".
    setTargetNode(root->findNodeByUID(target[0] == '#' ? target + 1 : target).get());
}

void bindColladaCameraTarget(CColladaCameraSceneNode* camera, ISceneNode* root) {
    if (camera) camera->resolveTarget(root);
}

} // namespace quarra
