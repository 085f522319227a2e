/*
 * Carries a level object through its common life: filled from a spawn record, switched on and off,
 * updated, and finally unloaded or destroyed. The metatype is set first, because its pool slot
 * decides whether the scene node is borrowed from the node pool or made for the object. Activating
 * and deactivating then keep three things in step: the flags, the node's visibility and the
 * manager's list the object is linked into. Position, rotation and box live in the node, and
 * ground data in the physics attributes, so the getters fall back to neutral values without them.
 * Before an object leaves, the others are told, so that they can let go of it.
 */
#include "Game/World/LevelObject.h"

#include "Game/Camera/CameraManager.h"
#include "Game/ControlHandlers/ControlManager.h"

#include "Game/Scripts/Script.h"
#include "Game/Scripts/ScriptManager.h"

#include "Game/HUD/Minimap.h"
#include "Game/Render/CGameFactory.h"
#include "Game/Render/CustomBillboardSceneNode.h"
#include "Game/Varkon/EnvZoneMgr.h"
#include "Game/SideMissions/SideMissionManager.h"
#include "Game/Varkon/CharacterPool.h"
#include "Game/Varkon/NPCRoundRobinManager.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/SpawnPoint.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Item.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/World.h"

#include "quarra/core/Matrix4.h"

#include <atomic>
#include <cmath>
#include <cstring>

using namespace quarra;

// The records form a chain through their parent pointers. Being constant-initialised, they are
// ready before any start-up code, such as the registration below, can use them.
constinit const RttiRecord ILevelObject::kTypeRecord = {kRttiMagic, nullptr, "ILevelObject"};
constinit const RttiRecord LevelObject::kTypeRecord = {kRttiMagic, &ILevelObject::kTypeRecord, "LevelObject"};

namespace {

// Constructing this object at start-up registers the type with its two factories; nothing else
// needs to refer to it.
const ObjectTypeAutoReg g_register(LevelObject::kTypeId, "LevelObject", CreateObjectOf<LevelObject>,
                                   CreateObjectFromStream<LevelObject>);

// Stands in as the default callback, so that CreateSceneNode has a real function to pass on.
void NoNodeCallback(ISceneNode*, void*) {}

// The model names that switch the special factory's load option on, matched at the start of
// the file name or right after a '/'.
constexpr const char* kOptionModels[] = {"car_", "boat_", "bike_", "heli_", "char_main_",
                                         "atv",  "bus",   "planesss", "tank"};

bool WantsLoadOption(const std::string& file) {
    for (const char* model : kOptionModels) {
        // A hit in the middle of a name does not end the search: in "oldcar_/car_1" the first
        // "car_" follows a 'd' and is passed over, the second follows the '/' and matches.
        for (size_t at = file.find(model); at != std::string::npos; at = file.find(model, at + 1))
            if (at == 0 || file[at - 1] == '/') return true;
    }
    return false;
}

} // namespace

quaternion QuaternionFromEulerDegrees(const vector3d& degrees) {
    const double r = double(DEGTORAD);
    // A quaternion holds half angles, hence the division by 2. Degrees of (0, 0, 90) give about
    // (0, 0, 0.707, 0.707), a quarter turn about Z.
    const double a = degrees.X * r / 2, b = degrees.Y * r / 2, c = degrees.Z * r / 2;
    const double sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b), sc = std::sin(c),
                 cc = std::cos(c);
    quaternion q(float(sa * cb * cc - ca * sb * sc), float(ca * sb * cc + sa * cb * sc),
                 float(ca * cb * sc - sa * sb * cc), float(ca * cb * cc + sa * sb * sc));
    return q.normalize();
}

quaternion QuaternionFromRecord(const int32_t rotation[4]) {
    auto unit = [](int32_t v) { return float(double(v) / 2147483647.0); };
    // The record stores w first while the constructor takes it last, so a record of (2147483647,
    // 0, 0, 0) becomes the identity.
    return quaternion(unit(rotation[1]), unit(rotation[2]), unit(rotation[3]), unit(rotation[0]));
}

namespace {
// Objects are made and deleted on the game thread; the debugger may read the count elsewhere.
std::atomic<int32_t> g_liveObjects{0};
} // namespace

int32_t GameObjectManager::GetLiveObjectCount() {
    // Relaxed order is enough: the count stands alone and no other data is read on the strength of
    // it.
    return g_liveObjects.load(std::memory_order_relaxed);
}

int64_t GameObjectManager::GetLiveObjectBytes() {
    // Counts each object at the size of this base class; what subclasses add and what objects hold
    // on the heap are not included.
    return int64_t(GetLiveObjectCount()) * int64_t(sizeof(LevelObject));
}

LevelObject::LevelObject(bool deleteOnUnload) : manager(GameObjectManager::GetInstance()), deleteOnUnload(deleteOnUnload) {
    g_liveObjects.fetch_add(1, std::memory_order_relaxed);
}

LevelObject::~LevelObject() {
    // The test keeps the script's count from dropping below zero.
    if (ownerScript && ownerScript->ownedObjects > 0) --ownerScript->ownedObjects;
    // Objects deleted while the manager clears its lists are never reported as removed.
    ScriptManager::GetInstance()->OnObjectRemoved(this);
    // The subclass part is already destroyed here, so a virtual call back into this object reaches
    // LevelObject's own version.
    NPCRoundRobinManager::Forget(this);
    ForgetMiniMapObject(this);
    CameraManager::ForgetObject(this);
    CControlManager::ForgetObject(this);
    Screen::ForgetObject(this);
    FreeLodGroups();
    // The player's state never names an object that is gone (the player character reads its
    // vehicle and flags through it).
    if (GetPlayerObject() == this) SetPlayerObject(nullptr);
    g_liveObjects.fetch_sub(1, std::memory_order_relaxed);
}

void LevelObject::Load(const LevelObjectData& record) {
    name = record.name;
    // The object joins the list of this index when it is added to it; until then it is in
    // none, so that nothing takes it out of a list it is not linked into.
    listIndex = uint8_t(record.listIndex);
    mapIcon = uint8_t(record.mapIcon);
    flags = uint32_t(record.flags);
    // Needed before the node is made: MakeSceneNode gets the index this sets.
    SetMetaType(manager->FindMetaTypeIndex(name));
    lodClass = manager->FindLodClassIndex(record.lodClassName);

    // Item models load with the items' factory (the game's, whose roots turn to face the camera).
    const bool item = GetTypeRecord() == &Item::kTypeRecord;
    CGameFactory* factory = item ? CItemFactory::GetInstance() : nullptr;
    if (CGameFactory* game = CGameFactory::GetInstance(); game->IsSpecialModel(record.modelFile)) {
        // An item keeps its own factory even for a special model. Other objects use the game's
        // factory for special models and pass null for the rest.
        if (!factory) factory = game;
        // Set to true or false for each special model, so that a value from an earlier load does
        // not carry over.
        factory->SetLoadOption(WantsLoadOption(record.modelFile));
    }
    sceneNode = manager->MakeSceneNode(metaTypeIndex, record, factory);

    // Must follow the node's creation: position and rotation are stored in the node, and the
    // setters do nothing without one.
    SetPosition(vector3d(float(record.position[0]), float(record.position[1]), float(record.position[2])));
    SetRotation(QuaternionFromRecord(record.rotation));
    if (sceneNode) {
        sceneNode->setScale(vector3d(1, 1, 1));
        // Both bits are required; an active object whose node is not wanted starts hidden.
        sceneNode->setVisible((flags & (kFlagActive | kFlagNodeWanted)) == (kFlagActive | kFlagNodeWanted));
        // SetRotation and setScale leave the absolute transformation as it was, so it is refreshed
        // once after both.
        sceneNode->updateAbsoluteTransformation(0);
        BuildNodeGroups();
    }
    SetKind(metaType ? metaType->kind : -1);
}

ISceneNode* LevelObject::CreateSceneNode(int32_t a, void* out, int32_t b) {
    // An object that already has a node keeps it and gets it returned, and one whose metatype has
    // no pool slot gets no new one. Calling this twice therefore takes only one node from the
    // pool.
    if (HasSceneNode() && !sceneNode) {
        sceneNode = SceneNodeManager::GetInstance()->Take(GetSceneNodeSlot(), this, a, out, b, GetNodeCallback());
        if (sceneNode) {
            sceneNode->setPosition(vector3d());
            sceneNode->updateAbsoluteTransformation(0);
            sceneNode->setVisible(true);
            BuildNodeGroups();
        }
    }
    return sceneNode.get();
}

void LevelObject::ReleaseSceneNode() {
    if (!HasSceneNode() || !sceneNode) return;
    if (markerNode && markerPoolSlot != 255) SetMarker(-1);
    sceneNode->setVisible(false);
    // On any other result the object keeps its hidden node and LOD groups. While the node is not
    // wanted, Update calls this again and so retries.
    if (SceneNodeManager::GetInstance()->GiveBack(GetSceneNodeSlot(), sceneNode.get()) == 1) {
        sceneNode = nullptr;
        FreeLodGroups();
    }
}

NodeCallback LevelObject::GetNodeCallback() const {
    return &NoNodeCallback;
}

void LevelObject::Activate() {
    const bool wasActive = IsActive();
    flags &= ~kFlagHidden;
    // For an object already active, nothing more may happen: its node is attached and its list is
    // left as it is.
    if (wasActive) return;
    flags |= kFlagActive | kFlagNodeWanted;
    // A pooled node was given back on deactivation, so a new one is taken; a node of the object's
    // own is still there and just gets attached again below.
    if (HasSceneNode() && !sceneNode) {
        CreateSceneNode(0, nullptr, 1);
        ApplySunOcclusion();
    }
    if (sceneNode) {
        if (ISceneNode* root = World::GetInstance()->GetRootNode()) root->addChild(sceneNode.get());
        sceneNode->setVisible(true);
    }
    // Taken out of the old list first, since the object has a single pair of links and can be in
    // one list at a time.
    manager->RemoveFromList(this);
    manager->AddToList(this, 0);
}

void LevelObject::Deactivate() {
    if (!IsActive()) return;
    // Sent first, while the object is still active, in its list and holding its node, so that
    // those told can still read its state.
    NotifyObjectRemoved();
    flags &= ~(kFlagHidden | kFlagNodeWanted | kFlagActive);
    if (sceneNode) {
        sceneNode->setVisible(false);
        sceneNode->remove();
        if (HasSceneNode()) ReleaseSceneNode();
    }
    MoveToList(2);
    SetKind(metaType ? metaType->kind : -1);
}

void LevelObject::Unload() {
    if (markerPoolSlot != 255 && markerNode) {
        SceneNodeManager::GetInstance()->GiveBack(markerPoolSlot, markerNode.get());
        markerNode = nullptr;
        markerPoolSlot = 255;
        markerVariant = -1;
    }
    if (sceneNode) {
        // A node of the object's own is detached and its children are released, while a pooled one
        // goes back whole. The metatype must still be set here, as it decides between the two.
        if (!HasSceneNode()) {
            sceneNode->remove();
            ReleaseNodeChildren(sceneNode.get());
        } else {
            ReleaseSceneNode();
        }
    }
    FreeLodGroups();
    delete physicAttributes;
    physicAttributes = nullptr;
    ReleaseDebugPage();
    // Must stay the last statement, as no member may be touched after it.
    if (deleteOnUnload) delete this;
}

bool LevelObject::HasMinimapBlip() const {
    return metaType && !metaType->blips.empty() && metaType->blips[0] >= 0 && !metaType->isVehicle;
}

void LevelObject::onspawn() {
    sunOcclusionCell = nullptr;
    // The active bit is set again on the next line, so the lasting change here is that the
    // spawn-clear bit goes.
    flags &= ~(kFlagSpawnClear | kFlagSpawned | kFlagActive);
    flags |= kFlagSpawned | kFlagActive;
    if (HasMinimapBlip()) {
        flags |= kFlagMinimapMarker;
        if (Minimap* minimap = GetHudMinimap()) minimap->AddObjectMarker(this, 1);
    }
    ApplyMultilight(GetCurrentZoneMultilightLevel());
}

void LevelObject::OnDespawn() {
    if (HasMinimapBlip()) {
        flags &= ~kFlagMinimapMarker;
        if (Minimap* minimap = GetHudMinimap()) minimap->RemoveObjectMarker(this);
    }
    flags &= ~kFlagActive;
    // Left out while the manager clears its lists, because the notice walks those same lists.
    if (!manager->IsClearing()) NotifyObjectRemoved();
}

int32_t LevelObject::GetKind() const {
    return metaType ? metaType->kind : -1;
}

PhysicPart* LevelObject::GetGroundRecord() const {
    return physicAttributes ? physicAttributes->GetCurrentPart() : nullptr;
}

int32_t LevelObject::GetGroundSector() const {
    const PhysicPart* p = GetGroundRecord();
    // The sector sits from bit 19 up, the layer in bits 16 to 18 and the triangle in bits 1 to 15;
    // bit 0 belongs to none of them. The id 0x2A0006 gives sector 5, layer 2, triangle 3.
    return p ? int32_t(p->triangle >> 19) : -1;
}

int32_t LevelObject::GetGroundLayer() const {
    const PhysicPart* p = GetGroundRecord();
    return p ? int32_t((p->triangle >> 16) & 7) : -1;
}

int32_t LevelObject::GetGroundTriangle() const {
    const PhysicPart* p = GetGroundRecord();
    return p ? int32_t((p->triangle >> 1) & 0x7FFF) : -1;
}

bool LevelObject::IsSceneNodeVisible() const {
    return sceneNode && sceneNode->isTrulyVisible();
}

vector3d LevelObject::GetPosition() const {
    return sceneNode ? sceneNode->getPosition() : vector3d();
}

quaternion LevelObject::GetRotation() const {
    return sceneNode ? sceneNode->getRotation() : quaternion();
}

vector3d LevelObject::GetNegXAxis() const {
    if (!sceneNode) return vector3d(-1, 0, 0);
    // Read from the absolute transformation, which is as fresh as its last refresh: after a bare
    // SetRotation the axes are still the old ones.
    const matrix4& m = sceneNode->getAbsoluteTransformation();
    return vector3d(-m[0], -m[1], -m[2]);
}

vector3d LevelObject::GetNegYAxis() const {
    if (!sceneNode) return vector3d(0, -1, 0);
    const matrix4& m = sceneNode->getAbsoluteTransformation();
    return vector3d(-m[4], -m[5], -m[6]);
}

void LevelObject::SetPosition(const vector3d& position) {
    if (!sceneNode) return;
    sceneNode->setPosition(position);
    // Refreshed at once, so that GetNegXAxis and GetNegYAxis read a transformation that fits the
    // new position.
    sceneNode->updateAbsoluteTransformation(0);
}

void LevelObject::SetRotationEuler(const vector3d& degrees) {
    if (sceneNode) sceneNode->setRotation(QuaternionFromEulerDegrees(degrees));
}

void LevelObject::SetRotation(const quaternion& rotation) {
    if (sceneNode) sceneNode->setRotation(rotation);
}

void LevelObject::MoveTo(LevelObject* other) {
    if (!IsActive() || !other) return;
    // Rotation goes first because SetPosition refreshes the transformation and so takes in both.
    SetRotation(other->GetRotation());
    SetPosition(other->GetPosition());
    if (physicAttributes) {
        // The physics attributes hold a place of their own, which would otherwise stay at the old
        // spot. A box from Z -10 to 170 gives a height of 180.
        const box3d box = GetBoundingBox();
        physicAttributes->PlaceAt(GetPosition(), box.MaxEdge.Z - box.MinEdge.Z);
    }
}

box3d LevelObject::GetBoundingBox() const {
    return sceneNode ? sceneNode->getBoundingBox() : box3d();
}

float LevelObject::Update() {
    if (HasSceneNode()) {
        // The flag states what is wanted and this brings the node into line, so other code can
        // change the flag and leave the pool work to the next update.
        if (sceneNode && !(flags & kFlagNodeWanted))
            ReleaseSceneNode();
        else if (!sceneNode && (flags & kFlagNodeWanted)) {
            CreateSceneNode(0, nullptr, 1);
            ApplySunOcclusion();
        }
    }
    UpdateLod();
    return PostUpdate();
}

void LevelObject::HideNode() {
    if (sceneNode) sceneNode->setVisible(false);
}

void LevelObject::ShowNode() {
    if (sceneNode) sceneNode->setVisible(true);
}

void LevelObject::MoveToList(int32_t index) {
    manager->RemoveFromList(this);
    manager->AddToList(this, index);
}

void LevelObject::SetMetaType(int32_t index) {
    metaType = manager->GetMetaType(index);
    // When the manager knows no such metatype the index becomes -1, so pointer and index agree.
    metaTypeIndex = metaType ? index : -1;
}

bool LevelObject::HasSceneNode() const {
    // Tells whether the model comes from the pool, not whether a node is held now: a pooled object
    // that has given its node back still answers true.
    return metaType && metaType->poolSlot != 255;
}

uint8_t LevelObject::GetSceneNodeSlot() const {
    return metaType ? metaType->poolSlot : 255;
}

bool LevelObject::IsNamedOrAliased() const {
    return !name.empty() || manager->HasAlias(this);
}

void LevelObject::SetMetaTypeFlag(int32_t bit) {
    // Shifting by 64 or more, or by a negative count, is undefined, hence the range test. The
    // metatype is shared, so the bit is added atomically and stays set for everything that uses
    // it.
    if (metaType && bit >= 0 && bit < 64) metaType->kindMask.fetch_or(uint64_t(1) << bit, std::memory_order_relaxed);
}

void LevelObject::NotifyObjectRemoved() {
    for (int32_t index : {0, 2, 4, 1, 3})
        for (LevelObject* o = manager->GetListHead(index); o;) {
            // The told object may leave its list; its follower is taken first.
            LevelObject* follower = o->next;
            // The leaving object is not passed over: if it is still linked into one of these
            // lists, it gets the call about itself too.
            o->OnObjectRemoved(this);
            o = follower;
        }
    if (LevelObject* player = GetPlayerObject()) player->OnObjectRemoved(this);
    SpawnMgr::GetInstance()->TellPooledObjects(this);
    SideMissionManager::OnObjectRemoved(this);
    ScriptManager::GetInstance()->OnObjectRemoved(this);
}

void LevelObject::FreeLodGroups() {
    delete[] lodGroups;
    // ReleaseSceneNode, Unload and the destructor may each come here for the same object; the null
    // makes the later calls do nothing and HasNodeGroups answer false.
    lodGroups = nullptr;
}
