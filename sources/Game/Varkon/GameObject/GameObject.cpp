/*
 * Runs a placed prop from spawn to unload: its model and static body, distance-based visibility,
 * health and objective tracking. A spawn record fills the fields first, and Init then builds
 * nodes, mesh and body from them. UpdateBy checks the camera distance and goes through Show and
 * Hide, which count nested calls. Damage passes from TakeDamage through ApplyDamage to OnEvent,
 * the hook that derived props override. The tracked bit lives in stateFlags, which the resets
 * wipe, so StopTracking only works while that bit is still set.
 */
#include "Game/Varkon/GameObject/GameObject.h"

#include "Game/Achievements/Achievements.h"
#include "Game/Camera/CameraManager.h"
#include "Game/HUD/Minimap.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/PooledNode.h"
#include "Game/World/World.h"
#include "IO/DataStream/DataStream.h"
#include "StateMachine/StateMachine.h"

#include "kzf/debugger/Profiler.h"
#include "kzf/memory/Memory.h"
#include "physics/Body.h"
#include "physics/Fixture.h"
#include "physics/Shape.h"
#include "physics/World.h"
#include "quarra/core/Matrix4.h"
#include "quarra/gui/ITimelineController.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace quarra;

constinit const RttiRecord GameObject::kTypeRecord = {kRttiMagic, &LevelObject::kTypeRecord, "GameObject"};

namespace {

const ObjectTypeAutoReg g_register(GameObject::kTypeId, "GameObject", CreateObjectOf<GameObject>,
                                   CreateObjectFromStream<GameObject>);

constexpr float kDegreesToRadians = 0.017453292f;
constexpr int32_t kPlayerKind = 13;
// The prop family's bit of the metatype's kind mask.
constexpr int32_t kPropFamilyBit = 3;

// A float damage amount as an int32, saturated at the type's ends (NaN counts as 0).
int32_t SaturatedAmount(float amount) {
    // Only NaN differs from itself, so this catches it before the integer cast, which would be
    // undefined for it.
    if (!(amount == amount)) return 0;
    // As a float this limit rounds up to 2147483648, hence >=: the next lower float, 2147483520,
    // still fits the cast below.
    if (amount >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (amount <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(amount);
}

int32_t SaturatedSum(int32_t a, int32_t b) {
    // Adding in 64 bits keeps the sum exact, so the range tests see the true value instead of a
    // signed overflow.
    const int64_t sum = int64_t(a) + int64_t(b);
    if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(sum);
}

void SetBodyHeight(ph::phBody* body, float z) {
    // World units become physics units by dividing by 100, so a z of 250 gives a height of 2.5
    // along the z axis.
    body->SetHeight(z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
}

} // namespace

bool IsPlayerType(const LevelObject* object) {
    return object && object->GetKind() == kPlayerKind;
}

// --- the record -----------------------------------------------------------------------------------

bool GameObjectData::Read(DataStream& s) {
    bool whole = LevelObjectData::Read(s);
    // The prop's fields: 6 words, a byte, 2 words, 2 bytes, 2 words and the 12 extras.
    constexpr int64_t kFieldBytes = 6 * 4 + 1 + 2 * 4 + 2 + 2 * 4 + kExtraCount * 4;
    // Tested before the first field is read: 91 bytes must remain. A short stream does not stop
    // the reads, it only turns the result false.
    whole &= BytesLeft(s) >= kFieldBytes;
    value0 = s.ReadInt();
    factor0 = s.ReadFloat();
    value1 = s.ReadInt();
    value2 = s.ReadInt();
    value3 = s.ReadInt();
    value4 = s.ReadInt();
    physicsEnabled = s.ReadBool();
    health = s.ReadInt();
    markerHeight = s.ReadInt();
    keepDestroyed = s.ReadBool();
    flag1 = s.ReadBool();
    factorB = s.ReadFloat();
    factorA = s.ReadFloat();
    for (int32_t& v : extra) v = s.ReadInt();
    return whole;
}

// Order and widths must mirror Read exactly, because nothing in the stream marks the fields. A new
// field has to go into both methods and into the byte count in Read.
void GameObjectData::Write(DataStream& s) const {
    LevelObjectData::Write(s);
    s.WriteInt(value0);
    s.WriteFloat(factor0);
    s.WriteInt(value1);
    s.WriteInt(value2);
    s.WriteInt(value3);
    s.WriteInt(value4);
    s.WriteBool(physicsEnabled);
    s.WriteInt(health);
    s.WriteInt(markerHeight);
    s.WriteBool(keepDestroyed);
    s.WriteBool(flag1);
    s.WriteFloat(factorB);
    s.WriteFloat(factorA);
    for (int32_t v : extra) s.WriteInt(v);
}

// --- life cycle ---------------------------------------------------------------------------------

GameObject::~GameObject() {
    PhysicMgr::DestroyBody(PhysicMgr::GetWorld(), &body, 1);
}

void GameObject::ApplySpawnRecord(const GameObjectData& record) {
    LevelObject::Load(record);
    manager->GridUpdate(this);
    SetMetaTypeFlag(kPropFamilyBit);
    // The health fields and physicsEnabled must be set before the Init call below: Init copies
    // spawnHealth into maxHealth and switches the body off when physics is not wanted.
    health = maxHealth = spawnHealth = record.health;
    factorA = record.factorA;
    factorB = record.factorB;
    keepDestroyed = record.keepDestroyed;
    physicsEnabled = record.physicsEnabled;
    spawnTag = record.extra[11];
    markerHeight = record.markerHeight;
    destroyed = false;
    // An inactive prop gets no body here; Activate or onspawn calls Init for it later.
    if (!HasSceneNode() && IsActive()) Init();
    clipController = FirstClipController(sceneNode.get());
    if (clipController) PlayIdleClip();
}

void GameObject::Init() {
    kzf::ProfileScope profile("gameobject init");
    if (!sceneNode) LevelObject::CreateSceneNode(0, nullptr, 1);
    if (sceneNode) {
        animNode = sceneNode->findNodeByType(kAnimNodeType);
        collisionNode = sceneNode->findNodeByUID("collision-mesh");
        if (collisionNode) {
            // The collision node serves only as a source of triangles, so it is hidden and its
            // geometry copied into collisionMesh.
            collisionNode->setVisible(false);
            collisionMesh.BuildFromNode(collisionNode.get());
        }
    }
    if (!body) CreatePhysicsBody();
    // CreatePhysicsBody makes every body active, so a prop without physics has to switch it off
    // afterwards.
    if (!physicsEnabled && body && body->IsActive()) body->SetActive(false);
    stateFlags = 0;
    pendingDamage = 0;
    // Drops any maximum that AddHealth raised, back to the record's value. Current health is left
    // alone here; ResetState refills it.
    maxHealth = spawnHealth;
}

void GameObject::CreatePhysicsBody() {
    if (body || !sceneNode) return;
    ph::phWorld* world = PhysicMgr::GetWorld();
    if (!world) return;
    const box3d& box = sceneNode->getBoundingBox();
    const vector3d p = GetPosition();
    auto* user = new ("Game/Varkon/GameObject/GameObject", __LINE__) BodyUserRecord();
    if (!user) return;
    // These two heights stay in world units, unlike the shapes below. Their float bits are copied
    // unchanged into the user record's words, so a reader must copy them back as floats.
    const float bottom = p.Z + box.MinEdge.Z;
    const float top = p.Z + box.MaxEdge.Z;
    user->owner = this;
    std::memcpy(&user->words[0], &bottom, 4);
    std::memcpy(&user->words[1], &top, 4);

    ph::BodyDef def;
    def.type = ph::kStaticBody;
    def.allowSleep = true;
    def.awake = false;
    def.active = true;
    def.userData = user;
    body = world->CreateBody(&def);
    if (!body) {
        // No body took the user record over, so it is still owned here and must be freed.
        delete user;
        return;
    }
    SetBodyHeight(body, p.Z);

    // Box edges are relative to the node and stay so, only scaled: an edge at 150 becomes 1.5. The
    // body's transform places them in the world.
    const float x0 = box.MinEdge.X / 100.0f, x1 = box.MaxEdge.X / 100.0f;
    const float y0 = box.MinEdge.Y / 100.0f, y1 = box.MaxEdge.Y / 100.0f;
    // The four walls run counter-clockwise, each starting at the corner where the previous one
    // ended, so the outline closes without a gap.
    const ph::Vec2 sides[4][2] = {{ph::Vec2(x1, y1), ph::Vec2(x0, y1)},
                                  {ph::Vec2(x0, y1), ph::Vec2(x0, y0)},
                                  {ph::Vec2(x0, y0), ph::Vec2(x1, y0)},
                                  {ph::Vec2(x1, y0), ph::Vec2(x1, y1)}};
    const float upper = box.MaxEdge.Z / 100.0f, lower = box.MinEdge.Z / 100.0f;
    const float heights[4] = {upper, upper, lower, lower};
    for (const auto& side : sides) {
        ph::phPolygonShape shape;
        shape.Set(side, 2, heights);
        shape.radius = 0.01f;
        ph::FixtureDef fixture;
        fixture.shape = &shape;
        fixture.friction = 0.2f;
        fixture.restitution = 0.0f;
        fixture.density = 1.0f;
        body->CreateFixture(&fixture);
    }
    // The position is set from p directly, since SetPosition only moves a body that already
    // exists.
    body->SetTransform(ph::Vec2(p.X / 100.0f, p.Y / 100.0f), BodyAngleOf(GetRotation()));
}

void GameObject::Activate() {
    if (!IsActive()) {
        LevelObject::Activate();
        Init();
        // Init does not switch on a body that already existed and was inactive, so that is done
        // here.
        if (physicsEnabled && body && !body->IsActive()) body->SetActive(true);
    }
    // Outside the test, so calling Activate on an active prop still refills its health, unless it
    // keeps its destroyed state.
    ResetState(false);
}

void GameObject::Deactivate() {
    if (!IsActive()) return;
    // Must precede ResetState, which clears the tracked bit. In the other order StopTracking would
    // return early, leaving the markers in place and the scripts untold.
    StopTracking();
    Reset();
    ResetState(false);
    LevelObject::Deactivate();
    DestroyPhysics();
}

void GameObject::Unload() {
    manager->GridRemove(this);
    if (PlayerUsableObject() == this) PlayerUsableObject() = nullptr;
    PhysicMgr::DestroyBody(PhysicMgr::GetWorld(), &body, 1);
    // Comes last because the base may delete the prop; no member may be touched after it.
    LevelObject::Unload();
}

void GameObject::onspawn() {
    if (HasSceneNode() && !sceneNode) {
        kzf::ProfileScope profile("grab");
        CreateSceneNode(0, nullptr, 1);
        ApplySunOcclusion();
    }
    LevelObject::onspawn();
    Init();
}

void GameObject::OnDespawn() {
    LevelObject::OnDespawn();
    ResetState(false);
    DestroyPhysics();
    if (HasSceneNode()) ReleaseSceneNode();
}

void GameObject::DestroyPhysics() {
    ReleaseDebugPage();
    PhysicMgr::DestroyBody(PhysicMgr::GetWorld(), &body, 1);
    // Also covers props that keep their destroyed state, for which a non-forced ResetState returns
    // before clearing the flags.
    stateFlags = 0;
}

// --- placement ----------------------------------------------------------------------------------

float GameObject::BodyAngleOf(const quaternion& rotation) {
    matrix4 m;
    rotation.getMatrix(m);
    // The matrix yields Euler angles in degrees while the body wants radians: 90 degrees becomes
    // about 1.5708. Tilt about x and y is dropped, as the body turns only about z.
    return m.getRotationDegrees().Z * kDegreesToRadians;
}

void GameObject::SetPosition(const vector3d& position) {
    // The base goes first so that the node has moved before its absolute transformation is applied
    // to the mesh.
    LevelObject::SetPosition(position);
    if (sceneNode) collisionMesh.Transform(sceneNode->getAbsoluteTransformation());
    if (body) {
        kzf::ProfileScope profile("SetTransform");
        SetBodyHeight(body, position.Z);
        body->SetTransform(ph::Vec2(position.X / 100.0f, position.Y / 100.0f), body->GetAngle());
    }
}

void GameObject::SetRotation(const quaternion& rotation) {
    LevelObject::SetRotation(rotation);
    const float angle = BodyAngleOf(rotation);
    if (body) body->SetTransform(body->GetPosition(), angle);
}

box3d GameObject::GetBoundingBox() const {
    if (animNode) return animNode->getBoundingBox();
    if (collisionNode) return collisionMesh.GetBox();
    return LevelObject::GetBoundingBox();
}

// --- the frame ----------------------------------------------------------------------------------

float GameObject::Update() {
    return UpdateBy(int32_t(StateMachine::GetInstance()->GetFrameTime()));
}

float GameObject::UpdateBy(int32_t) {
    const float result = LevelObject::Update();
    const vector3d p = GetPosition();
    if (body) SetBodyHeight(body, p.Z);
    // With the main menu over the city, props keep their present visibility whatever the camera
    // does.
    if (GetStateStackFlags().mainMenuOverCity) return result;
    // Squared lengths avoid a root. An offset of (3000, 4000, 0) gives exactly 25000000, which
    // still counts as near: only a greater distance hides.
    const float distanceSq = (p - CameraManager::GetInstance()->GetPosition()).getLengthSQ();
    if (flags & kFlagNodeWanted) {
        if (distanceSq > kShowDistanceSq) Hide();
    } else if (distanceSq <= kShowDistanceSq) {
        Show();
    }
    return result;
}

void GameObject::Show() {
    // Only the step from 0 to 1 does the work. After two calls the count is 2, and the first Hide
    // merely brings it to 1.
    if (showCount++ != 0) return;
    if (sceneNode) sceneNode->setVisible(true);
    // Only a nameless prop is restored when it comes back into view; a named one returns with the
    // health and state it had.
    if (name.empty()) ResetState(false);
    CreateSceneNode(0, nullptr, 1);
    if (sceneNode)
        if (ISceneNode* root = World::GetInstance()->GetRootNode()) root->addChild(sceneNode.get());
    flags |= kFlagNodeWanted;
    MoveToList(0);
    if (physicsEnabled && body && !body->IsActive()) body->SetActive(true);
}

void GameObject::Hide() {
    // Keeps the count from going below zero, which would make a later Show miss its 0 to 1 step.
    if (showCount < 1) return;
    if (--showCount != 0) return;
    if (sceneNode) sceneNode->setVisible(false);
    LevelObject::ReleaseSceneNode();
    if (sceneNode) sceneNode->remove();
    flags &= ~kFlagNodeWanted;
    MoveToList(1);
    if (physicsEnabled && body && body->IsActive()) body->SetActive(false);
}

// --- health and state ---------------------------------------------------------------------------

int32_t GameObject::TakeDamage(float amount, int32_t kind, LevelObject* source, int32_t) {
    // Zero tells the caller that nothing was hit. Every other path returns 1, even when
    // kFlagIgnoresDamage leaves the health unchanged.
    if (indestructible) return 0;
    ApplyDamage(amount, kind, source);
    if (IsDestroyed() && !destroyed) {
        // Latched before the event is sent, so a handler that leads back into TakeDamage cannot
        // destroy the prop twice. Later hits on the wreck still send the damage event.
        destroyed = true;
        OnEvent(kEventDestroyed, source);
        if (source && source == GetPlayerObject())
            if (Achievements* achievements = Achievements::GetInstance()) achievements->CountPropDestroyed(metaTypeIndex);
    }
    return 1;
}

void GameObject::ApplyDamage(float amount, int32_t kind, LevelObject* source) {
    int32_t applied = SaturatedAmount(amount);
    if (applied < 0) {
        // The most negative amount has no positive twin: it saturates.
        applied = applied == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -applied;
        // A negative amount both hurts now and is stored. With health 100, -30 leaves 70 and 30
        // pending; a later non-negative hit of kind 14 ignores its own amount, takes those 30,
        // leaves 40 and empties the store.
        pendingDamage = SaturatedSum(pendingDamage, applied);
    } else if (kind == kPendingDamageKind) {
        applied = pendingDamage;
        pendingDamage = 0;
    }
    if (!(flags & kFlagIgnoresDamage)) {
        const int64_t left = int64_t(health) - int64_t(applied);
        // Stopping at exactly 0 matters because IsDestroyed tests for equality with 0.
        health = left <= 0 ? 0 : left > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(left);
    }
    // Sent before lastAttacker changes, so a handler must take the new attacker from its argument;
    // the field still names the previous one.
    OnEvent(kEventDamaged, source);
    lastAttacker = source;
}

void GameObject::AddHealth(int32_t amount, bool raiseMaximum) {
    health = SaturatedSum(health, amount);
    // With health 90, maximum 100 and 30 added, the result is 120 of 120 when raising, otherwise
    // 100 of 100.
    if (health > maxHealth) {
        if (raiseMaximum) maxHealth = health;
        else health = maxHealth;
    }
}

void GameObject::OnObjectRemoved(LevelObject* other) {
    // lastAttacker is a plain pointer, so it has to be dropped when its object goes away.
    if (lastAttacker == other) lastAttacker = nullptr;
}

void GameObject::OnEvent(int32_t kind, LevelObject*) {
    if (kind != kEventDestroyed) return;
    PlayClipOnce("explosion");
    StopTracking();
}

int32_t GameObject::Use(LevelObject* user) {
    OnEvent(kEventUsed, user);
    return 1;
}

void GameObject::PlayClipOnce(const char* clip) {
    if (!clipController) return;
    clipController->setLoop(false);
    clipController->setClipByName(clip);
}

void GameObject::PlayIdleClip() {
    if (!clipController) return;
    clipController->setSpeed(1.0f);
    clipController->setClipByName("idle");
}

void GameObject::ResetState(bool force) {
    if (keepDestroyed && !force) return;
    health = maxHealth;
    destroyed = false;
    PlayIdleClip();
    stateFlags = 0;
}

void GameObject::SetDestroyed(bool on) {
    // Sets the wrecked look and state directly, without OnEvent: no explosion clip, blast or
    // achievement follows.
    if (on) {
        health = 0;
        destroyed = true;
        PlayClipOnce("destroyed");
    } else {
        health = maxHealth;
        destroyed = false;
        PlayIdleClip();
    }
}

// --- tracking -----------------------------------------------------------------------------------

void GameObject::SetTracked(bool on, bool withMarker) {
    NativeMenuMgr* menus = NativeMenuMgr::GetInstance();
    if (on) {
        stateFlags |= kStateTracked;
        flags |= kFlagObjective;
        // withMarker matters only when switching on; switching off removes markers in either case.
        if (!withMarker) return;
        SetMarker(0);
        if (Minimap* minimap = GetHudMinimap()) minimap->AddObjectMarker(this, 0);
        // The check prevents a second map entry when an already tracked prop is tracked again.
        if (!menus->HasMapPoint(this)) menus->AddMapPoint(this, mapIcon);
        return;
    }
    stateFlags &= ~kStateTracked;
    if (Minimap* minimap = GetHudMinimap()) minimap->RemoveObjectMarker(this);
    menus->RemoveMapPoints(this);
    SetMarker(-1);
}

void GameObject::PlaySound3D(const char* label, bool loop, float fadeIn, EmitterHandle* keep) const {
    kzf::ProfileScope profile("SOUND 3D");
    const vector3d p = GetPosition();
    const float at[3] = {p.X, p.Y, p.Z};
    SoundManager* sound = SoundManager::GetInstance();
    // play3D belongs to the shared sound manager, so it is raised just for this call and lowered
    // again before other sounds start.
    sound->play3D = true;
    EmitterHandle handle;
    sound->playEx(&handle, label, at, loop, fadeIn);
    sound->play3D = false;
    if (keep) *keep = handle;
}

void GameObject::StopEmitter(EmitterHandle& handle) {
    if (handle.IsEmpty()) return;
    SoundManager* sound = SoundManager::GetInstance();
    sound->stopEmitter(handle, 0.0f);
    sound->resetEmitter(handle);
}

void GameObject::StopTracking() {
    // Makes repeated calls harmless: a prop destroyed and later deactivated reports the end of its
    // tracking to the scripts once.
    if (!IsTracked()) return;
    SetTracked(false, true);
    ScriptManager::GetInstance()->OnTrackedObjectRemoved();
}
