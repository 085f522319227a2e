/*
 * Turns a node toward the active camera when its absolute transformation is refreshed. The
 * settings come from a 32-byte record: Kind 2 turns about one axis, other kinds turn the whole
 * frame; Mode 2 takes the facing direction from the view matrix, other modes aim at the camera's
 * position. The turn goes between the parent's transformation and the node's own relative one, so
 * the pivot is the parent's origin. A facing refresh marks the transformed bounding box dirty, and
 * the next request for that box recomputes it.
 */
#include "quarra/collada/CColladaCameraFacingSceneNode.h"

#include "quarra/scene/CSceneManager.h"
#include "quarra/scene/ICameraSceneNode.h"

#include "kzf/memory/Memory.h"

#include <algorithm>
#include <cmath>

namespace quarra {

namespace {

constexpr const char* kSourceTag = "collada/CColladaCameraFacingSceneNode";

// Single precision throughout: this runs for every facing node every frame.
inline vector3d normalized(const vector3d& v) {
    const float l2 = v.X * v.X + v.Y * v.Y + v.Z * v.Z;
    // A zero vector comes back unchanged, which avoids dividing by zero and lets the caller spot
    // it with isZero.
    if (l2 == 0.0f) return v;
    const float inv = 1.0f / std::sqrt(l2);
    return vector3d(v.X * inv, v.Y * inv, v.Z * inv);
}

inline vector3d cross(const vector3d& a, const vector3d& b) {
    return vector3d(a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X);
}

inline float dot(const vector3d& a, const vector3d& b) {
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

// The 3x3 part of `m` applied to `v`.
inline vector3d rotated(const float* m, const vector3d& v) {
    // Elements 12 to 14, the translation, are left out, so this suits directions and not points.
    return vector3d(v.X * m[0] + v.Y * m[4] + v.Z * m[8], v.X * m[1] + v.Y * m[5] + v.Z * m[9],
                    v.X * m[2] + v.Y * m[6] + v.Z * m[10]);
}

inline bool isZero(const vector3d& v) {
    return v.X == 0.0f && v.Y == 0.0f && v.Z == 0.0f;
}

} // namespace

bool SColladaFacing::read(SResView record) {
    if (!record.has(0, 32)) return false;
    Kind = record.i32(0);
    Mode = record.i32(4);
    Front = vector3d(record.f32(8), record.f32(12), record.f32(16));
    Axis = vector3d(record.f32(20), record.f32(24), record.f32(28));
    return true;
}

CColladaCameraFacingSceneNode::CColladaCameraFacingSceneNode(const CColladaDatabase* database,
                                                             const SColladaNode* record)
    : CColladaNodeBase(database, record) {
    // The result of read is ignored: a record that is too short leaves Facing as it was
    // initialised.
    if (record) Facing.read(record->Facing);
}

RefPtr<ISceneNode> CColladaCameraFacingSceneNode::clone() {
    RefPtr<CColladaCameraFacingSceneNode> copy(new (0, 0, kSourceTag, __LINE__)
                                                   CColladaCameraFacingSceneNode(Database.get(), Record));
    copy->cloneMembers(this);
    copy->copyColladaMembers(*this);
    // Taken from this node, so settings changed after loading replace the ones the constructor
    // read again from the record.
    copy->Facing = Facing;
    return copy;
}

void CColladaCameraFacingSceneNode::computeBoundingBox() {
    box3d box = Box;
    unionOfChildBoxes(box);
    // Corners (-1, -2, -2) and (3, 4, 0) have lengths 3 and 5, so the cube runs from -5 to 5 on
    // each axis.
    const float b = std::max(box.MinEdge.getLength(), box.MaxEdge.getLength());
    const vector3d cube(b, b, b);
    Box = box3d(-cube, cube);
    // A turn about a main axis leaves coordinates along it unchanged, so that axis keeps its tight
    // extent. Other axes keep the full cube.
    if (Facing.Kind != 2) return;
    if (Facing.Axis == vector3d(1, 0, 0)) {
        Box.MinEdge.X = box.MinEdge.X;
        Box.MaxEdge.X = box.MaxEdge.X;
    } else if (Facing.Axis == vector3d(0, 1, 0)) {
        Box.MinEdge.Y = box.MinEdge.Y;
        Box.MaxEdge.Y = box.MaxEdge.Y;
    } else if (Facing.Axis == vector3d(0, 0, 1)) {
        Box.MinEdge.Z = box.MinEdge.Z;
        Box.MaxEdge.Z = box.MaxEdge.Z;
    }
}

const box3d& CColladaCameraFacingSceneNode::getTransformedBoundingBox() {
    if (Flags & EFlagBoundingBoxDirty) {
        TransformedBoundingBox = Box;
        // Box is taken as lying in the parent's space: the node's own relative transformation is
        // not applied here.
        if (Parent) Parent->getAbsoluteTransformation().transformBox(TransformedBoundingBox);
        Flags &= ~uint32_t(EFlagBoundingBoxDirty);
    }
    return TransformedBoundingBox;
}

bool CColladaCameraFacingSceneNode::refreshAbsoluteTransformation() {
    const ICameraSceneNode* camera = SceneManager ? SceneManager->getActiveCamera() : nullptr;
    if (!camera) return ISceneNode::refreshAbsoluteTransformation();

    const float* P = Parent ? Parent->getAbsoluteTransformation().pointer() : IdentityMatrix.pointer();
    const vector3d p(P[12], P[13], P[14]);

    // The node frame: C, D and W1 as the columns of N.
    const vector3d w1 = normalized(rotated(P, Facing.Front));
    const vector3d w2 = normalized(rotated(P, Facing.Axis));
    // C is perpendicular to both facing vectors; it comes out zero when they are parallel or one
    // of them is zero.
    const vector3d c = normalized(cross(w2, w1));
    // Zero or parallel facing vectors span no frame; the rotation would not be one.
    if (isZero(w1) || isZero(c)) return ISceneNode::refreshAbsoluteTransformation();
    const vector3d d = normalized(cross(w1, c));

    const float* V = camera->getViewMatrix().pointer();
    vector3d f;
    if (Facing.Mode == 2) {
        f = vector3d(V[2], V[6], V[10]);
    } else {
        const float* cm = camera->getAbsoluteTransformation().pointer();
        f = normalized(vector3d(cm[12] - p.X, cm[13] - p.Y, cm[14] - p.Z));
    }

    float R[9]; // column-major 3x3
    if (Facing.Kind == 2) {
        // h and k are f and W1 with their parts along the axis removed, so the angle between them
        // is the turn about the axis.
        const vector3d h = normalized(cross(cross(w2, f), w2));
        const vector3d k = normalized(cross(c, w2));
        const float cosine = std::clamp(dot(h, k), -1.0f, 1.0f);
        // The half angle of theta = +-acos(cosine) from the half-angle identities: theta / 2 lies
        // in 0..90 degrees (its sine takes theta's sign), so no trigonometric call is needed.
        float s = std::sqrt(std::max(0.0f, (1.0f - cosine) * 0.5f));
        // With w2 = (0, 1, 0), k = (0, 0, 1) and h = (1, 0, 0) the cosine is 0 and the sign stays
        // positive, so s and w are about 0.707 and R carries k onto h.
        if (dot(w2, cross(k, h)) < 0.0f) s = -s;
        const float w = std::sqrt(std::max(0.0f, (1.0f + cosine) * 0.5f));
        const float x = w2.X * s, y = w2.Y * s, z = w2.Z * s;
        R[0] = 1 - 2 * (y * y + z * z);
        R[1] = 2 * (x * y + z * w);
        R[2] = 2 * (x * z - y * w);
        R[3] = 2 * (x * y - z * w);
        R[4] = 1 - 2 * (x * x + z * z);
        R[5] = 2 * (y * z + x * w);
        R[6] = 2 * (x * z + y * w);
        R[7] = 2 * (y * z - x * w);
        R[8] = 1 - 2 * (x * x + y * y);
    } else {
        vector3d u, v;
        if (Facing.Mode == 2) {
            u = vector3d(V[0], V[4], V[8]);
            v = vector3d(V[1], V[5], V[9]);
        } else {
            // The view's second row serves as the up hint; v needs no normalizing because f and u
            // are perpendicular unit vectors.
            u = normalized(cross(vector3d(V[1], V[5], V[9]), f));
            v = cross(f, u);
        }
        // R = T * N^-1, and N is orthonormal: R = U C^T + V D^T + F W1^T.
        for (int col = 0; col < 3; ++col) {
            // Relies on X, Y and Z lying next to each other in memory. The sum carries C to U, D
            // to V and W1 to F.
            const float cc = (&c.X)[col], dc = (&d.X)[col], wc = (&w1.X)[col];
            R[3 * col + 0] = u.X * cc + v.X * dc + f.X * wc;
            R[3 * col + 1] = u.Y * cc + v.Y * dc + f.Y * wc;
            R[3 * col + 2] = u.Z * cc + v.Z * dc + f.Z * wc;
        }
    }

    // translation(p) * R * P0, then times the relative transformation.
    matrix4 A(matrix4::EM4CONST_NOTHING);
    float* a = A.pointer();
    for (int col = 0; col < 3; ++col) {
        const float x = P[4 * col], y = P[4 * col + 1], z = P[4 * col + 2];
        a[4 * col + 0] = R[0] * x + R[3] * y + R[6] * z;
        a[4 * col + 1] = R[1] * x + R[4] * y + R[7] * z;
        a[4 * col + 2] = R[2] * x + R[5] * y + R[8] * z;
        a[4 * col + 3] = 0.0f;
    }
    a[12] = p.X;
    a[13] = p.Y;
    a[14] = p.Z;
    a[15] = 1.0f;
    matrix4::multiplyAffine(A, getRelativeTransformation(), AbsoluteTransformation);
    Flags |= EFlagBoundingBoxDirty;
    return true;
}

} // namespace quarra
