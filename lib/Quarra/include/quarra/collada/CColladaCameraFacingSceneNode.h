#pragma once
// A node of the file's node tree that keeps turning towards the scene manager's active camera
// ("daeb"): either fully (its first facing vector towards the camera, or along the camera's
// viewing axis, its second vector kept upright) or about one axis (the second vector). The
// parent's rotation and scale apply before the facing rotation, and the node's position relative
// to its parent turns with it.
//
// Its box is large enough for every orientation: the cube of the children's union's largest
// corner distance, or, when it turns about a coordinate axis, that cube with the axis' own extent
// kept. Its world box is that box under the parent's transformation.
#include "quarra/collada/CColladaSceneNode.h"

namespace quarra {

// The facing record (32 bytes: kind, mode and two vectors) in native form.
struct SColladaFacing {
    // 2: turn about Axis; any other value: turn fully.
    int32_t Kind = 0;
    // 2: align with the camera's axes; any other value: face the camera's position.
    int32_t Mode = 0;
    // The direction turned towards the camera.
    vector3d Front{0, 0, 1};
    // The axis (kind 2) or the up direction.
    vector3d Axis{0, 1, 0};

    // False (and nothing read) when the view holds fewer than 32 bytes.
    bool read(SResView record);
};

class CColladaCameraFacingSceneNode : public CColladaNodeBase {
public:
    static constexpr uint32_t kType = makeSceneNodeType('d', 'a', 'e', 'b');

    // The facing record of `record` (a node record without one faces with the defaults above).
    CColladaCameraFacingSceneNode(const CColladaDatabase* database, const SColladaNode* record);

    uint32_t getType() const override { return kType; }
    RefPtr<ISceneNode> clone() override;

    const SColladaFacing& getFacing() const { return Facing; }
    void setFacing(const SColladaFacing& facing) { Facing = facing; }

    // The facing box (see above).
    void computeBoundingBox() override;
    // The box under the parent's absolute transformation.
    const box3d& getTransformedBoundingBox() override;
    // With a scene manager that has an active camera: the facing transformation, every time
    // (the camera moves without telling the node). Otherwise, or when the two facing vectors
    // give no frame (zero or parallel), the plain transformation.
    bool refreshAbsoluteTransformation() override;

private:
    SColladaFacing Facing;
};

} // namespace quarra
