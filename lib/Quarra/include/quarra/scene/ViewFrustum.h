#pragma once
// The view volume of a camera as of its last update: the camera's place, six planes with
// outward normals (a point p lies outside a plane when normal . p + D > 0), a box around the
// volume, and the transforms the camera computed, indexed by transform kind.
#include "quarra/core/Geometry.h"
#include "quarra/core/Matrix4.h"

#include <cstdint>

namespace quarra {

struct ViewFrustum {
    enum EPlane : uint32_t {
        VF_FAR_PLANE = 0,
        VF_NEAR_PLANE = 1,
        VF_LEFT_PLANE = 2,
        VF_RIGHT_PLANE = 3,
        VF_BOTTOM_PLANE = 4,
        VF_TOP_PLANE = 5,
        VF_PLANE_COUNT = 6,
    };
    // The transforms a camera fills; kinds 0 and 5 stay identity.
    enum ETransform : uint32_t {
        VF_VIEW = 1,
        VF_PROJECTION = 2,
        VF_VIEW_PROJECTION = 3,
        // The inverse of the view: the camera's world matrix.
        VF_INVERSE_VIEW = 4,
        VF_TRANSFORM_COUNT = 6,
    };

    vector3d cameraPosition;
    plane3d planes[VF_PLANE_COUNT];
    // Empty until the first update.
    box3d boundingBox;
    matrix4 transforms[VF_TRANSFORM_COUNT];

    // The planes from a projection * view matrix (rows combined, then scaled to unit outward
    // normals; a plane with a zero normal is kept as computed), then the box.
    void setFrom(const matrix4& viewProjection);
    // The box around cameraPosition and the four far corners; a corner that cannot be found
    // (parallel planes) adds (0, 0, 0) instead.
    void recalculateBoundingBox();
    const matrix4& getTransform(uint32_t kind) const { return transforms[kind]; }
};

} // namespace quarra
