/*
 * Ties level objects to a marker so that they move, turn, appear and disappear with it, and builds
 * the player's vehicle jumps on such markers. A record read from a stream gives a marker its child
 * names; ResolveChildren turns them into object pointers once the objects exist, and the setters
 * and activation then pass changes on to them. A jump marker instead finds its camera, start zone
 * and landing zones by the two digits at the end of its own name. SetUpAll must therefore run
 * after loading and before the first update, and it also sizes the done flags. The jump markers
 * share one JumpState, through which UpdateBy arms, starts and ends a single jump at a time.
 */
#include "Game/Varkon/ParentMarker.h"

#include "Game/Achievements/Achievements.h"
#include "Game/HUD/HudManager.h"
#include "Game/Persistence/SaveFile.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/States/GS3DStuff.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Vehicles/VehicleState.h"
#include "Game/World/GameObjectManager.h"
#include "IO/DataStream/DataStream.h"
#include "StateMachine/StateMachine.h"

#include "kzf/console/Console.h"
#include "quarra/core/Matrix4.h"

#include <algorithm>
#include <cstdio>

using quarra::matrix4;
using quarra::quaternion;
using quarra::vector3d;

constinit const RttiRecord ParentMarker::kTypeRecord = {kRttiMagic, &Transformation::kTypeRecord, "ParentMarker"};
constinit const RttiRecord JumpParentMarker::kTypeRecord = {kRttiMagic, &ParentMarker::kTypeRecord,
                                                            "JumpParentMarker"};

namespace {
// In this order: the jump marker registers after the parent marker.
const ObjectTypeAutoReg g_registerParent(ParentMarker::kTypeId, "ParentMarker", CreateObjectOf<ParentMarker>,
                                         CreateObjectFromStream<ParentMarker>);
const ObjectTypeAutoReg g_registerJump(JumpParentMarker::kTypeId, "JumpParentMarker",
                                       CreateObjectOf<JumpParentMarker>, CreateObjectFromStream<JumpParentMarker>);

// Equals the inverse only for a unit quaternion, which is what TakeOver needs it for.
quaternion Conjugate(const quaternion& q) {
    return quaternion(-q.X, -q.Y, -q.Z, q.W);
}

} // namespace

// --- records ----------------------------------------------------------------------------------

bool ParentMarkerData::Read(DataStream& s) {
    bool whole = LevelObjectData::Read(s);
    whole = whole && BytesLeft(s) >= 4;
    const int32_t count = s.ReadInt();
    // Each name takes at least its length word.
    const int32_t held = BoundedCount(s, count, 4, "ParentMarker child names");
    // If the count was cut down, the record is reported as not whole, but the names that fit are
    // still read.
    whole = whole && held == count;
    childNames.clear();
    for (int32_t i = 0; i < held; ++i) {
        const int64_t left = BytesLeft(s);
        // The length is only peeked at, because ReadString reads it again itself. With 12 bytes
        // left, 4 go to the length word, so a name of 10 does not fit into the other 8.
        const int32_t length = s.PeekInt();
        if (left < 4 || length < 0 || int64_t(length) > left - 4) {
            kzf::Println("ParentMarker child name %d of %d bytes does not fit the %lld bytes left; %d names kept",
                         int(i), int(length), static_cast<long long>(left), int(i));
            // Once a length is wrong, nothing after it can be located, so the stream goes to its
            // end.
            s.Seek(0, 2);
            return false;
        }
        std::string name;
        s.ReadString(name);
        childNames.push_back(std::move(name));
    }
    return whole;
}

void ParentMarkerData::Write(DataStream& s) const {
    LevelObjectData::Write(s);
    s.WriteInt(int32_t(childNames.size()));
    for (const std::string& n : childNames) {
        // Length word, then the bare characters without a terminator, as Read expects them.
        s.WriteInt(int32_t(n.size()));
        for (char c : n) s.WriteByte(int8_t(c));
    }
}

bool JumpMarkerData::Read(DataStream& s) {
    const bool names = ParentMarkerData::Read(s);
    // Taken before the six reads, which use up 24 bytes. The box is read even if the names failed,
    // so the result has to combine both checks.
    const int64_t left = BytesLeft(s);
    for (int32_t& v : triggerMax) v = s.ReadInt();
    for (int32_t& v : triggerMin) v = s.ReadInt();
    return names && left >= 6 * 4;
}

void JumpMarkerData::Write(DataStream& s) const {
    ParentMarkerData::Write(s);
    for (int32_t v : triggerMax) s.WriteInt(v);
    for (int32_t v : triggerMin) s.WriteInt(v);
}

// --- parent marker ----------------------------------------------------------------------------

void ParentMarker::Load(const ParentMarkerData& record) {
    Transformation::Load(record);
    // The count outlives the names, which are cleared on resolving; the jump marker works out its
    // number of landing zones from it.
    childCount = int32_t(record.childNames.size());
    childNames = record.childNames;
}

ParentMarker::Child ParentMarker::TakeOver(LevelObject* object) const {
    Child c;
    c.object = object;
    c.offset = object->GetPosition() - GetPosition();
    // The object's rotation as seen from the marker: with the marker at 30 degrees and the object
    // at 90 about the same axis, 60 is stored, and multiplying by the marker's rotation gives 90
    // again.
    c.rotation = Conjugate(GetRotation()) * object->GetRotation();
    GameObjectManager* manager = GameObjectManager::GetInstance();
    // The object is in no list after this; the caller must add it to one.
    manager->RemoveFromList(object);
    return c;
}

void ParentMarker::ResolveChildren() {
    // Resolving happens once; a second call would take the children over again with whatever
    // offsets they have by then.
    if (hasChildTable) return;
    GameObjectManager* manager = GameObjectManager::GetInstance();
    children.clear();
    children.reserve(childNames.size());
    for (const std::string& childName : childNames) {
        LevelObject* object = manager->FindObject(childName.c_str(), false);
        // A marker that names itself is left out like a missing name, so that it never becomes its
        // own child.
        if (!object || object == this) {
            kzf::Println("ParentMarker %s: no child named %s; left out", name.c_str(), childName.c_str());
            continue;
        }
        children.push_back(TakeOver(object));
        manager->AddToList(object, 3);
    }
    hasChildTable = true;
    childNames.clear();
}

void ParentMarker::Activate() {
    // A child can be a marker too, and its children may lead back here. The busy flag ends such a
    // circle, which would otherwise recurse without end; the setters and Deactivate use it in the
    // same way.
    if (busy_) return;
    busy_ = true;
    Transformation::Activate();
    GameObjectManager* manager = GameObjectManager::GetInstance();
    for (const Child& c : children) manager->EnableObject(c.object);
    busy_ = false;
}

void ParentMarker::Deactivate() {
    if (busy_) return;
    busy_ = true;
    Transformation::Deactivate();
    GameObjectManager* manager = GameObjectManager::GetInstance();
    // At once: a deferred destroy would leave a child that the marker enables again in this
    // frame to be deactivated by the purge.
    for (const Child& c : children) manager->DestroyObject(c.object, true);
    MoveToList(3);
    busy_ = false;
}

void ParentMarker::Unload() {
    childNames.clear();
    // The children are only forgotten, not destroyed: the marker holds plain pointers to them.
    // With the table flag down, the next Load can be resolved again.
    children.clear();
    hasChildTable = false;
    Transformation::Unload();
}

void ParentMarker::SetPosition(const vector3d& p) {
    if (busy_) return;
    busy_ = true;
    // Must be worked out before the base call changes position; afterwards the step would be zero.
    // Children move by this step and not to a stored offset, so one that has moved on its own
    // keeps its displacement.
    const vector3d d = p - position;
    Transformation::SetPosition(p);
    for (const Child& c : children) c.object->SetPosition(c.object->GetPosition() + d);
    busy_ = false;
}

void ParentMarker::SetRotation(const quaternion& q) {
    if (busy_) return;
    busy_ = true;
    Transformation::SetRotation(q);
    matrix4 marker;
    q.getMatrix(marker);
    marker.setTranslation(position);
    // Unlike SetPosition, this places each child from its stored offset and rotation, which
    // discards any movement of its own since.
    for (const Child& c : children) {
        matrix4 entry;
        c.rotation.getMatrix(entry);
        entry.setTranslation(c.offset);
        const matrix4 world = marker * entry;
        quaternion turned;
        turned.fromMatrix(world);
        // Going through a matrix leaves rounding errors in the length, and a rotation has to be a
        // unit quaternion.
        turned.normalize();
        c.object->SetRotation(turned);
        c.object->SetPosition(world.getTranslation());
    }
    busy_ = false;
}

void ParentMarker::SnapTo(LevelObject* object) {
    if (!object) return;
    // The children are first turned about the old position; SetPosition then shifts marker and
    // children together by one step.
    SetRotation(object->GetRotation());
    SetPosition(object->GetPosition());
}

// --- jumps ------------------------------------------------------------------------------------

void JumpState::SetJumpCount(int32_t count) {
    jumpCount = count > 0 ? count : 0;
    // Clears completions already recorded, not only the size.
    doneFlags.assign(size_t(jumpCount), 0);
}

bool JumpState::IsDone(int32_t id) const {
    // The range is tested before the index, so a negative or unknown id simply counts as not done.
    return id >= 0 && size_t(id) < doneFlags.size() && doneFlags[size_t(id)] != 0;
}

JumpState& GetJumpState() {
    static JumpState state;
    return state;
}

bool InsideBox(const quarra::box3d& b, const vector3d& p) {
    // The edges belong to the box. A box with a minimum above its maximum on some axis contains
    // nothing.
    return p.X >= b.MinEdge.X && p.X <= b.MaxEdge.X && p.Y >= b.MinEdge.Y && p.Y <= b.MaxEdge.Y &&
           p.Z >= b.MinEdge.Z && p.Z <= b.MaxEdge.Z;
}

void JumpParentMarker::Load(const JumpMarkerData& record) {
    ParentMarker::Load(record);
    triggerBox.MaxEdge = vector3d(float(record.triggerMax[0]), float(record.triggerMax[1]), float(record.triggerMax[2]));
    triggerBox.MinEdge = vector3d(float(record.triggerMin[0]), float(record.triggerMin[1]), float(record.triggerMin[2]));
}

void JumpParentMarker::ResolveChildren() {
    // Markers without children are the zones themselves. They get no table, and UpdateBy therefore
    // passes over them.
    if (hasChildTable || childCount < 1) {
        childNames.clear();
        return;
    }
    childNames.clear();
    const size_t length = name.size();
    if (length < 2 || name[length - 2] < '0' || name[length - 2] > '9' || name[length - 1] < '0' ||
        name[length - 1] > '9') {
        kzf::Println("JumpParentMarker %s: the name does not end in a two-digit jump number; skipped", name.c_str());
        return;
    }
    const std::string suffix = name.substr(length - 2);
    // A name ending in 07 gives jump 7, while the suffix keeps its leading zero for the lookups
    // below.
    jumpId = (suffix[0] - '0') * 10 + (suffix[1] - '0');

    GameObjectManager* manager = GameObjectManager::GetInstance();
    auto zone = [&](const std::string& zoneName) -> LevelObject* {
        LevelObject* o = manager->FindObject(zoneName.c_str(), false);
        // The type is tested because UpdateBy later casts the start and landing zones to
        // JumpParentMarker without asking.
        return o && o != this && IsOfType(o->GetTypeRecord(), &JumpParentMarker::kTypeRecord) ? o : nullptr;
    };
    LevelObject* camera = manager->FindObject(("SceneCamera_Jump_" + suffix).c_str(), false);
    LevelObject* start = childCount >= 2 ? zone("JumpParentMarker_Start_" + suffix) : nullptr;
    if (!camera || camera == this || !start) {
        kzf::Println("JumpParentMarker %s: no %s; skipped", name.c_str(),
                     !camera || camera == this ? "jump camera" : "start zone");
        return;
    }
    std::vector<LevelObject*> taken = {camera, start};
    // The count includes the camera and the start zone, so 4 children mean two landing zones, End0
    // and End1.
    for (int32_t i = 0; i + 2 < childCount; ++i) {
        char landing[64];
        std::snprintf(landing, sizeof landing, "JumpParentMarker_End%u_%s", unsigned(i), suffix.c_str());
        LevelObject* o = zone(landing);
        if (!o) {
            kzf::Println("JumpParentMarker %s: no landing zone %s; left out", name.c_str(), landing);
            continue;
        }
        taken.push_back(o);
    }
    children.clear();
    // Objects are taken over only now that camera and start are certain, so a skipped jump leaves
    // them in their lists. UpdateBy relies on the order: camera at 0, start at 1, landing zones
    // from 2.
    for (LevelObject* o : taken) {
        children.push_back(TakeOver(o));
        manager->AddToList(o, 2);
    }
    hasChildTable = true;
}

void JumpParentMarker::SetUpAll() {
    GameObjectManager* manager = GameObjectManager::GetInstance();
    std::vector<JumpParentMarker*> markers;
    // Markers are collected first, because resolving moves objects between lists and would upset a
    // walk along next.
    for (LevelObject* o = manager->GetListHead(2); o; o = o->next)
        if (o->metaTypeIndex == kMetaType && IsOfType(o->GetTypeRecord(), &kTypeRecord))
            markers.push_back(static_cast<JumpParentMarker*>(o));

    // A zone taken over by a marker stays in list 2, whichever of the two came first.
    std::vector<const LevelObject*> zones;
    auto isZone = [&](const LevelObject* o) { return std::find(zones.begin(), zones.end(), o) != zones.end(); };
    for (JumpParentMarker* m : markers) {
        if (isZone(m)) continue;
        m->ResolveChildren();
        for (const Child& c : m->children) zones.push_back(c.object);
        if (m->list == manager->GetList(2)) m->MoveToList(0);
    }

    // Every jump id must name a done flag: drop the jumps whose id is not below the count of
    // jumps, which may lower the count in turn.
    std::vector<JumpParentMarker*> jumps;
    // Tested again, since a marker may have been taken over as a zone after its own turn in the
    // loop above.
    for (JumpParentMarker* m : markers)
        if (m->hasChildTable && !isZone(m)) jumps.push_back(m);
    for (bool dropped = true; dropped;) {
        dropped = false;
        // The count stays fixed during a pass. Ids 0, 2 and 3 give a count of 3, which drops 3;
        // the next pass with 2 drops 2; the third, with 1, keeps 0 and ends the loop.
        const int32_t count = int32_t(jumps.size());
        for (size_t i = 0; i < jumps.size();) {
            JumpParentMarker* m = jumps[i];
            if (m->jumpId >= 0 && m->jumpId < count) {
                ++i;
                continue;
            }
            kzf::Println("JumpParentMarker %s: jump %d is not below the %d jumps; skipped", m->name.c_str(),
                         int(m->jumpId), int(count));
            m->children.clear();
            m->hasChildTable = false;
            jumps.erase(jumps.begin() + long(i));
            dropped = true;
        }
    }
    GetJumpState().SetJumpCount(int32_t(jumps.size()));
}

float JumpParentMarker::Update() {
    UpdateBy(float(StateMachine::GetInstance()->GetFrameTime()));
    return 1.0f;
}

void JumpParentMarker::UpdateBy(float elapsedMs) {
    JumpState& jumps = GetJumpState();
    if (!hasChildTable || !jumps.jumpsEnabled) return;
    // Only jump 0 advances the shared timer. If every marker did, the time would pass several
    // times over in one round of updates.
    if (jumpId == 0 && jumps.armedJumpId != -1 && !jumps.jumpInProgress) {
        jumps.armTimer += elapsedMs;
        if (jumps.armTimer > JumpState::kArmingMs) {
            jumps.armedJumpId = -1;
            jumps.armTimer = 0.0f;
        }
    }
    LevelObject* player = GetPlayerObject();
    if (!player) return;
    const vector3d at = player->GetPosition();
    LevelObject* car = PlayerVehicle();
    const uint32_t flags = PlayerStateFlags();
    constexpr uint32_t kDriving = 0x100, kInVehicle = 0x800000;
    if ((flags & kDriving) && (flags & kInVehicle) && car) {
        // Helicopters (kind 7) and aeroplanes do not arm jumps.
        const int32_t kind = car->metaType ? car->metaType->kind : -1;
        if (kind != 7 && !GameObjectManager::GetInstance()->IsAirplaneType(car->metaTypeIndex) &&
            InsideBox(triggerBox, at)) {
            jumps.armedJumpId = jumpId;
            // The timer restarts on every update inside the box, so the arming time runs from when
            // the player leaves it.
            jumps.armTimer = 0.0f;
        }
    }
    if (jumps.armedJumpId != jumpId) return;

    ScriptManager* scripts = ScriptManager::GetInstance();
    if (jumps.jumpInProgress) {
        const Script* script = scripts->GetScriptByName(kScriptName, ScriptManager::kStoryScripts);
        if (script && script->state == 2) return;
        bool landed = false;
        // Judged where the player is on the first update after the script has left state 2.
        // Without landing zones the jump cannot succeed.
        for (size_t i = 2; i < children.size() && !landed; ++i)
            landed = InsideBox(static_cast<const JumpParentMarker*>(children[i].object)->triggerBox, at);
        if (landed) {
            Player::GetInstance()->awardJump();
            // The award is given for every landing, the text, the count and the save only for the
            // first.
            if (!jumps.IsDone(jumpId) && size_t(jumpId) < jumps.doneFlags.size()) {
                CHudManager::GetInstance()->ShowText(kFirstCompletionText);
                // Marked and counted before the save, so that the file written for this
                // completion holds it.
                jumps.doneFlags[size_t(jumpId)] = 1;
                Achievements::GetInstance()->CountJumpDone();
                SaveFile().Save(GetSaveFileName());
            }
        }
        // Landed or not, normal speed returns and the jump must be armed again.
        SetTimeDivisor(1.0f);
        jumps.armedJumpId = -1;
        jumps.jumpInProgress = false;
        return;
    }

    // The null test has to stay first, as the other two read the car.
    if (!car || !vehicle::isAirborne(car) || vehicle::State(car).blockingState != 0) return;
    const auto* start = static_cast<const JumpParentMarker*>(children[1].object);
    if (!InsideBox(start->triggerBox, at)) return;
    // The alias is set before the script starts, as its first step runs in this same frame.
    GameObjectManager::GetInstance()->SetAlias(kCameraAlias, children[0].object);
    if (Script* script = scripts->GetScriptByName(kScriptName, ScriptManager::kStoryScripts)) {
        script->Start();
        script->Update(0);
    }
    CHudManager::GetInstance()->SetLayoutShown(false);
    SetTimeDivisor(3.0f);
    // From here on the arming timer stands still, so a long jump cannot be disarmed halfway.
    jumps.jumpInProgress = true;
    jumps.armTimer = 0.0f;
}
