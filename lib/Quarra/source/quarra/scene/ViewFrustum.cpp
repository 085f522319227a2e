/*
 * Derives six outward-facing planes from the rows of a matrix, then encloses the camera position
 * and the four far corners in a box. setFrom rebuilds the box as its last step from the stored
 * camera position, so that position must be set beforehand, or recalculateBoundingBox called again
 * after changing it.
 */
#include "quarra/scene/ViewFrustum.h"

#include <cmath>

namespace quarra {

void ViewFrustum::setFrom(const matrix4& m) {
    // Row i of the matrix is (m[i], m[4 + i], m[8 + i], m[12 + i]).
    auto row = [&m](int i) { return plane3d(vector3d(m[i], m[4 + i], m[8 + i]), m[12 + i]); };
    auto add = [](const plane3d& a, const plane3d& b) { return plane3d(a.Normal + b.Normal, a.D + b.D); };
    auto sub = [](const plane3d& a, const plane3d& b) { return plane3d(a.Normal - b.Normal, a.D - b.D); };
    const plane3d r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    planes[VF_FAR_PLANE] = sub(r3, r2);
    planes[VF_NEAR_PLANE] = add(r3, r2);
    planes[VF_LEFT_PLANE] = add(r3, r0);
    planes[VF_RIGHT_PLANE] = sub(r3, r0);
    planes[VF_BOTTOM_PLANE] = add(r3, r1);
    planes[VF_TOP_PLANE] = sub(r3, r1);
    for (plane3d& p : planes) {
        const float lengthSQ = p.Normal.getLengthSQ();
        // Written as a negation so that a NaN length is skipped too; a zero normal stays as it is
        // instead of causing a division by zero.
        if (!(lengthSQ > 0)) continue;
        // Negated: the rows give inward normals.
        const float scale = -1.0f / std::sqrt(lengthSQ);
        p.Normal *= scale;
        // D is scaled with the normal so that the plane stays in place: normal (0, 0, 2) with D 4
        // becomes (0, 0, -1) with D -2.
        p.D *= scale;
    }
    recalculateBoundingBox();
}

void ViewFrustum::recalculateBoundingBox() {
    boundingBox.reset(cameraPosition);
    const plane3d& far = planes[VF_FAR_PLANE];
    const EPlane corners[4][2] = {{VF_TOP_PLANE, VF_LEFT_PLANE},
                                  {VF_TOP_PLANE, VF_RIGHT_PLANE},
                                  {VF_BOTTOM_PLANE, VF_LEFT_PLANE},
                                  {VF_BOTTOM_PLANE, VF_RIGHT_PLANE}};
    for (const auto& c : corners) {
        vector3d linePoint, lineDirection, corner(0, 0, 0);
        // If the planes do not meet in a point, for example when parallel, the origin stands in
        // for the corner and the box grows to include it.
        if (!far.intersectWithPlane(planes[c[0]], linePoint, lineDirection) ||
            !planes[c[1]].getIntersectionWithLine(linePoint, lineDirection, corner))
            corner = vector3d(0, 0, 0);
        boundingBox.addInternalPoint(corner);
    }
}

} // namespace quarra
