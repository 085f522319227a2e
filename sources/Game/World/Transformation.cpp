/*
 * Keeps an object's place in its own fields and copies it to a scene node only when one is
 * created. The axis getters work straight from the stored quaternion, so they give results without
 * a node.
 */
#include "Game/World/Transformation.h"

using namespace quarra;

constinit const RttiRecord Transformation::kTypeRecord = {kRttiMagic, &LevelObject::kTypeRecord, "Transformation"};
constinit const RttiRecord RandomEncounterMarker::kTypeRecord = {kRttiMagic, &Transformation::kTypeRecord,
                                                                 "RandomEncounterMarker"};

namespace {
// Declaration order.
const ObjectTypeAutoReg g_registerTransformation(Transformation::kTypeId, "Transformation",
                                                 CreateObjectOf<Transformation>,
                                                 CreateObjectFromStream<Transformation>);
const ObjectTypeAutoReg g_registerMarker(RandomEncounterMarker::kTypeId, "RandomEncounterMarker",
                                         CreateObjectOf<RandomEncounterMarker>,
                                         CreateObjectFromStream<RandomEncounterMarker>);
} // namespace

ISceneNode* Transformation::CreateSceneNode(int32_t a, void* out, int32_t b) {
    ISceneNode* node = LevelObject::CreateSceneNode(a, out, b);
    if (node) {
        node->setPosition(GetPosition());
        node->setRotation(GetRotation());
        // Runs after both setters so that the node's absolute transform already reflects them on
        // return.
        node->updateAbsoluteTransformation(0);
    }
    return node;
}

// Expects a unit quaternion, as nothing is normalised here. The identity gives (-1, 0, 0).
vector3d Transformation::GetNegXAxis() const {
    const quaternion& q = rotation;
    return vector3d(-(1 - 2 * (q.Y * q.Y + q.Z * q.Z)), -(2 * (q.X * q.Y + q.Z * q.W)), -(2 * (q.X * q.Z - q.Y * q.W)));
}

// For 90 degrees about Z, Z and W are both about 0.7071, which gives (1, 0, 0).
vector3d Transformation::GetNegYAxis() const {
    const quaternion& q = rotation;
    return vector3d(-(2 * (q.X * q.Y - q.Z * q.W)), -(1 - 2 * (q.X * q.X + q.Z * q.Z)), -(2 * (q.Y * q.Z + q.X * q.W)));
}

void Transformation::SetRotationEuler(const vector3d& degrees) {
    // Only the field changes; an existing node keeps its old rotation.
    rotation = QuaternionFromEulerDegrees(degrees);
}
