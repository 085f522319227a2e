/*
 * Makes a camera that stands where its level record puts it, or rides along with an object once
 * activated with one. The Transformation's position and localTarget keep what was loaded, while
 * position_ and target_ are the camera's current view. Activating with an object turns the loaded
 * pair into offsets, and Update adds them to the object's position. With nothing followed, Update
 * changes nothing.
 */
#include "Game/Camera/SceneCamera.h"

#include "Game/Varkon/Character.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/World/ObjectTypeRegistry.h"
#include "IO/DataStream/DataStream.h"
#include "quarra/core/Matrix4.h"
#include "quarra/core/Quaternion.h"

constinit const RttiRecord SceneCamera::kTypeRecord = {kRttiMagic, &Transformation::kTypeRecord, "SceneCamera"};

namespace {

const ObjectTypeAutoReg g_register(SceneCamera::kTypeId, "SceneCamera", &SceneCamera::Create,
                                   &SceneCamera::CreateFromStream);

// The vector turned by the rotation of the scene node's quaternion.
quarra::vector3d Turned(const quarra::quaternion& r, const quarra::vector3d& v) {
    quarra::matrix4 m;
    r.getMatrix(m);
    return m.rotateVect(v);
}

} // namespace

LevelObject* SceneCamera::Create(int32_t deleteOnUnload) {
    auto* camera = new SceneCamera(deleteOnUnload != 0);
    camera->Activate(nullptr, 0);
    return camera;
}

LevelObject* SceneCamera::CreateFromStream(DataStream& stream, int32_t deleteOnUnload) {
    SceneCameraData record;
    record.Read(stream);
    auto* camera = new SceneCamera(deleteOnUnload != 0);
    camera->Activate(nullptr, 0);
    camera->Load(record);
    camera->PostLoad();
    return camera;
}

bool SceneCameraData::Read(DataStream& s) {
    bool whole = LevelObjectData::Read(s);
    // One byte, three floats and three ints: 25 bytes.
    if (BytesLeft(s) < 25) return false;
    // The bytes are checked as one block, so these fields are either all read or all left at their
    // defaults. The order has to match Write.
    flag = s.ReadByte() != 0;
    for (float& v : values) v = s.ReadFloat();
    for (int32_t& v : lookAt) v = s.ReadInt();
    return whole;
}

void SceneCameraData::Write(DataStream& s) const {
    LevelObjectData::Write(s);
    s.WriteByte(flag ? 1 : 0);
    for (float v : values) s.WriteFloat(v);
    for (int32_t v : lookAt) s.WriteInt(v);
}

SceneCamera::SceneCamera(bool deleteOnUnload) : Camera(nullptr), Transformation(deleteOnUnload) {}

void SceneCamera::Load(const SceneCameraData& record) {
    Transformation::Load(record);
    localTarget = quarra::vector3d(float(record.lookAt[0]), float(record.lookAt[1]), float(record.lookAt[2]));
    position_ = Transformation::GetPosition();
    target_ = localTarget;
}

void SceneCamera::Activate(LevelObject* object, int32_t) {
    if (const Character* character = AsCharacter(object); character && character->isSeated())
        object = character->m_currentVehicle;
    Attach(object);
    if (!object) return;
    const quarra::quaternion r = object->sceneNode ? object->sceneNode->getRotation() : object->GetRotation();
    // The loaded position and target serve as offsets here, turned once. If the object turns
    // later, the camera keeps its side until the next activation.
    positionOffset = Turned(r, Transformation::GetPosition());
    targetOffset = Turned(r, localTarget);
    Update(0.0f);
}

void SceneCamera::Update(float) {
    if (!followed_) return;
    const quarra::vector3d o = followed_->GetPosition();
    // Detached, the camera stays where it is and only watches the object, aiming at its position
    // without the offset.
    if (attached) position_ = o + positionOffset;
    target_ = attached ? o + targetOffset : o;
}
