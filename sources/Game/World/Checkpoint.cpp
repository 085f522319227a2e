/*
 * Turns a trigger record into a live checkpoint and switches it in and out of range by camera
 * distance. Load copies the record and registers the map marks that Unload later takes away.
 * kFlagNodeWanted remembers which side of the range the object is on, so Update calls EnterRange
 * or LeaveRange only when that side changes.
 */
#include "Game/World/Checkpoint.h"

#include "Game/Camera/CameraManager.h"
#include "Game/HUD/Minimap.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/ScriptManager.h"
#include "IO/DataStream/DataStream.h"

#include "quarra/gui/ITimelineController.h"

using namespace quarra;

constinit const RttiRecord Checkpoint::kTypeRecord = {kRttiMagic, &Transformation::kTypeRecord, "Checkpoint"};

namespace {
const ObjectTypeAutoReg g_register(Checkpoint::kTypeId, "Checkpoint", CreateObjectOf<Checkpoint>,
                                   CreateObjectFromStream<Checkpoint>);
} // namespace

bool TriggerData::Read(DataStream& s) {
    const bool common = LevelObjectData::Read(s);
    // Measured after the common record but before the fields, which need four 4-byte integers and
    // three 1-byte flags, 19 bytes. With 18 left the fields are still assigned, but the result is
    // false.
    const int64_t left = BytesLeft(s);
    paramA = s.ReadInt();
    paramB = s.ReadInt();
    underwaterOnly = s.ReadBool();
    flagD = s.ReadBool();
    radius = s.ReadInt();
    scriptIndex = s.ReadInt();
    flagG = s.ReadBool();
    return common && left >= 4 * 4 + 3;
}

void TriggerData::Write(DataStream& s) const {
    LevelObjectData::Write(s);
    s.WriteInt(paramA);
    s.WriteInt(paramB);
    s.WriteBool(underwaterOnly);
    s.WriteBool(flagD);
    s.WriteInt(radius);
    s.WriteInt(scriptIndex);
    s.WriteBool(flagG);
}

void Checkpoint::Load(const TriggerData& record) {
    Transformation::Load(record);
    radius = record.radius;
    paramB = record.paramB;
    paramA = record.paramA;
    flagG = record.flagG;
    flagD = record.flagD;
    underwaterOnly = record.underwaterOnly;
    const uint8_t icon = GetMapIcon();
    if (icon == 33) return;
    if (icon == 43 || icon == 31 || icon == 37 || icon == 40 || icon == 44) flags |= kFlagMinimapMarker;
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    // Guards against a second map point when the same object is loaded again.
    if (!menus->HasMapPoint(this)) menus->AddMapPoint(this, icon);
    if (Minimap* minimap = GetHudMinimap()) minimap->AddObjectMarker(this, 0);
}

ISceneNode* Checkpoint::CreateSceneNode(int32_t a, void* out, int32_t b) {
    ISceneNode* node = Transformation::CreateSceneNode(a, out, b);
    if (IClipTimelineController* clip = FirstClipController(node)) {
        clip->setTime(0.0f);
        clip->setLoop(true);
    }
    return node;
}

void Checkpoint::SetPosition(const vector3d& p) {
    position = p;
    if (!sceneNode) return;
    sceneNode->setPosition(p);
    sceneNode->updateAbsoluteTransformation(0);
}

float Checkpoint::Update() {
    if (!updateEnabled) return 1.0f;
    if (ScriptManager::GetInstance()->HasCinematicScene() || NativeMenuMgr::GetInstance()->fullScreenMenu) {
        if (flags & kFlagNodeWanted) LeaveRange();
        return 1.0f;
    }
    const vector3d d = GetPosition() - CameraManager::GetInstance()->GetPosition();
    // Summed in double and compared squared, so no root is needed. At exactly 20000 units the
    // checkpoint counts as in range.
    const double distanceSq = double(d.X) * d.X + double(d.Y) * d.Y + double(d.Z) * d.Z;
    if ((flags & kFlagNodeWanted) && distanceSq > kRangeSq)
        LeaveRange();
    else if (distanceSq <= kRangeSq && !(flags & kFlagNodeWanted))
        EnterRange();
    return LevelObject::Update();
}

void Checkpoint::EnterRange() {
    if (HasSceneNode()) CreateSceneNode(0, nullptr, 1);
    flags |= kFlagNodeWanted;
    MoveToList(0);
}

void Checkpoint::LeaveRange() {
    if (HasSceneNode()) ReleaseSceneNode();
    flags &= ~kFlagNodeWanted;
    MoveToList(1);
}

void Checkpoint::Hide() {
    // With this cleared, Update returns before its distance test and cannot bring the checkpoint
    // back into range.
    updateEnabled = false;
    LeaveRange();
}

void Checkpoint::Unload() {
    // The map point and marker refer to this object, so they go before the base Unload, which may
    // delete it.
    NativeMenuMgr::GetInstance()->RemoveMapPoints(this);
    if (Minimap* minimap = GetHudMinimap()) minimap->RemoveObjectMarker(this);
    Transformation::Unload();
}
