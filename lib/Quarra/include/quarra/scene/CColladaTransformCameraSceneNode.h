#pragma once
// The camera of a scene file's camera instance: its whole orientation comes from its node's
// absolute transformation (the record's local up vector and viewing direction turned with it),
// so animating the node animates the camera. A bound target node plays no part.
#include "quarra/collada/CColladaCameraSceneNode.h"

namespace quarra {

class CColladaTransformCameraSceneNode : public CColladaCameraSceneNode {
public:
    CColladaTransformCameraSceneNode(const CColladaDatabase* database, const SColladaCameraRecord& record)
        : CColladaCameraSceneNode(database, record) {}

    int32_t onRegisterSceneNode(intptr_t context) override;
    uint32_t getType() const override { return ESNT_COLLADA_TRANSFORM_CAMERA; }
};

} // namespace quarra
