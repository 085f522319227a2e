// STAND-IN for the scene database's camera: see the header.
#include "quarra/collada/CColladaCameraSceneNode.h"

namespace quarra {

CColladaCameraSceneNode::CColladaCameraSceneNode(CColladaDatabase* database, const SColladaCameraRecord& record)
    : CTargetCameraSceneNode(0, vector3d(0, 0, 0), vector3d(0, 0, 100), false),
      Database(database),
      Id(record.Id ? record.Id : ""),
      TargetReference(record.Target ? record.Target : ""),
      Record(record) {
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

void bindColladaCameraTarget(CColladaCameraSceneNode* camera, ISceneNode* root) {
    if (!camera) return;
    const char* target = camera->getRecord().Target;
    if (!root || !target || target[0] != '#') {
        camera->setTargetNode(nullptr);
        return;
    }
    camera->setTargetNode(root->findNodeByUID(target + 1).get());
}

} // namespace quarra
