// The character object: creation, loading, destruction, activation and the small operations
// the slot table gives it. Spawning, the reset and the effects are in CharacterSpawn.cpp.
#include "Game/Varkon/Character.h"

#include "Core/StandInCalls.h"
#include "Game/AI/BehaviorController.h"
#include "Game/AI/BehaviorManager.h"
#include "Game/Varkon/AnimatorTree.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/SceneAnimationSet.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/Transformation.h"

#include "kzf/debugger/Profiler.h"
#include "physics/Body.h"

using namespace quarra;

// Points to the base's record, which is how a walk up the parents reaches LevelObject. It is
// constant-initialised, so it is ready before dynamic initialisers such as g_register run.
// AsCharacter compares its address.
constinit const RttiRecord Character::kTypeRecord = {kRttiMagic, &LevelObject::kTypeRecord, "Character"};

namespace {

const ObjectTypeAutoReg g_register(Character::kTypeId, "Character", CreateObjectOf<Character>,
                                   CreateObjectFromStream<Character>);

} // namespace

// Default initialiser of m_vertical, so it runs before the constructor's body. Fields not set here
// keep their type's defaults.
VerticalFollow Character::InitialVerticalFollow() {
    VerticalFollow follow;
    follow.tween.mode = 1;
    follow.tween.direction = 1;
    follow.tween.duration = 5000.0f;
    return follow;
}

// The character owns the post and the behaviour controller made here. The post is told to delete
// itself on unload, while the controller is deleted by Unload or the destructor.
Character::Character(bool deleteOnUnload) : LevelObject(deleteOnUnload), m_animator(this) {
    m_post = new Transformation(true);
    m_post->SetMetaType(kPostMetaType);
    m_behavior = new BehaviorController(this);
    m_animator.m_owner = this;
    effectNodes.reserve(effectNodes.size() + kEffectCount);
    // The list holds addresses of the member handles, so it must be emptied before the base
    // destructor sees it.
    for (PooledNode& handle : m_effects) effectNodes.push_back(&handle);
}

Character::~Character() {
    ReleaseDebugPage();
    if (!m_emitter.IsEmpty()) SoundManager::GetInstance()->resetEmitter(m_emitter);
    // The post deletes itself as it unloads (it was made to).
    if (m_post) m_post->Unload();
    m_post = nullptr;
    // Null already when Unload ran first, and deleting null does nothing.
    delete m_behavior;
    m_behavior = nullptr;
    if (m_weapons) WeaponManager::GetInstance()->ReleaseInventory(m_weapons);
    m_weapons = nullptr;
    // A vehicle may still list the character in a seat; it must not keep a dangling occupant.
    if (m_currentVehicle) m_currentVehicle->removeOccupant(this);
    // The level object frees its effect list; the handles are members and go with the object.
    effectNodes.clear();
    // The animator lets go of its set and tree before the ones the character built for itself are
    // released.
    m_animator.setBinding(SkeletonBinding());
    releaseOwnBinding();
}

void Character::Load(const LevelObjectData& record) {
    kzf::ProfileScope scope("Character::Load");
    LevelObject::Load(record);
    m_killRespect = record.param3;
    // isPlayerType goes by GetKind, and it is asked only after the base has loaded the record.
    m_defaultBehavior = isPlayerType() ? BehaviorManager::playerBehavior : BehaviorManager::characterBehavior;
    SetMetaTypeFlag(1);
}

void Character::Unload() {
    // The model goes back to its pool with the scene node the base releases; the animator's
    // plain pointers into it must not outlive that.
    if (sceneNode) m_animator.setBinding(SkeletonBinding());
    delete m_behavior;
    m_behavior = nullptr;
    // Comes last: the base unload deletes a self-owning character, so no member may be touched
    // after it.
    LevelObject::Unload();
}

void Character::Activate() {
    // Read before the base call changes it. Init and the idle animations run only on the change
    // from inactive to active, while the fields below are reset on every call.
    const bool wasActive = IsActive();
    LevelObject::Activate();
    m_targetIsEnemy = false;
    m_timedFlag = true;
    m_wantFlags = 0;
    if (!wasActive) {
        Init();
        playIdle(0, &Character::onAnimationEnd);
    }
    if (physicAttributes) physicAttributes->ResetParts();
}

void Character::Deactivate() {
    if (!IsActive()) return;
    // Takes the node out of its parent into the world before the base deactivation begins.
    updateAbsolutePosition(false);
    LevelObject::Deactivate();
    setupMaterials();
    for (PooledNode* handle : effectNodes)
        if (handle) handle->Release();
}

bool Character::isPlayerType() const {
    return GetKind() == kPlayerKind;
}

bool Character::IsInWorld() const {
    if (!LevelObject::IsInWorld()) return false;
    // The life state of bits 12-13: only the dead (2), not the dying (1), leave the world, and
    // not while they still aim.
    const uint32_t life = (m_stateFlags & (kStateDying | kStateDead)) >> 12;
    return life != 2 || isAimingWeapon();
}

float Character::GetSpeed() const {
    // isSeated also checks that the vehicle pointer is set, so it can be used directly. A
    // character linked to a vehicle but not seated reports its own speed.
    if (isSeated()) return m_currentVehicle->GetSpeed();
    return m_speedKmh;
}

// In the units of the physics body. A seated character whose vehicle has no body gets zero, not
// its own body's velocity.
vector3d Character::GetVelocity() const {
    const ph::phBody* body = m_body;
    if (isSeated()) body = m_currentVehicle->GetBody();
    if (!body) return {};
    return vector3d(body->linearVelocity.x, body->linearVelocity.y, 0.0f);
}

// Searches from the current level down to 0 and skips null entries. At level 2 the groups are
// tried in the order 2, 1, 0; a level outside the range starts at 0.
ISceneNode* Character::GetLodNode() const {
    if (!lodGroups) return nullptr;
    const int32_t top = lodGroup < kLodGroupCount ? int32_t(lodGroup) : 0;
    for (int32_t group = top; group >= 0; --group) {
        const std::vector<ISceneNode*>& nodes = lodGroups[group];
        for (ISceneNode* node : nodes)
            if (node) return node;
    }
    return nullptr;
}

box3d Character::GetBoundingBox() const {
    if (ISceneNode* node = GetLodNode()) return node->getBoundingBox();
    return LevelObject::GetBoundingBox();
}

// Without refresh only the bit changes, and the nodes keep their visibility until updateVisibility
// next runs.
void Character::setHoldFlag(bool refresh) {
    m_stateFlags |= kStateHold;
    if (refresh) updateVisibility();
}

void Character::clearHoldFlag(bool refresh) {
    m_stateFlags &= ~kStateHold;
    if (refresh) updateVisibility();
}

void Character::updateVisibility() {
    const bool shown = (m_stateFlags & kStateHold) == 0;
    if (sceneNode) sceneNode->setVisible(shown);
    // Only the one node GetLodNode finds is switched, not every LOD group.
    if (ISceneNode* lod = GetLodNode()) lod->setVisible(shown);
}

void Character::accelerateVehicle(float throttle) {
    if (m_currentVehicle) m_currentVehicle->accelerate(throttle);
}

void Character::brakeVehicle(float amount) {
    if (m_currentVehicle) m_currentVehicle->brake(amount);
}

void Character::setVehicleInput(bool positive, float amount) {
    if (m_currentVehicle) m_currentVehicle->setSteering(positive, amount);
}

void Character::setVehicleSecondaryInput(float value) {
    // Kept even without a vehicle, unlike the throttle, brake and steering, which are then
    // dropped.
    m_secondaryInput = value;
    if (m_currentVehicle) m_currentVehicle->setLean(value);
}

// Goes through setAnimation, so the end-action and interrupt rules may refuse it; the result is
// not checked.
void Character::playAnimation69() {
    setAnimation(Anim::Fall, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
}

void Character::playAnimation109() {
    setAnimation(Anim::Land01, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
}

// Reads the character's own body even while seated, unlike GetVelocity, which switches to the
// vehicle's.
vector2d Character::velocity() const {
    if (!m_body) return {};
    return vector2d(m_body->linearVelocity.x, m_body->linearVelocity.y);
}

void Character::setVelocity(const vector2d& v) {
    if (!m_body) return;
    m_body->linearVelocity.x = v.X;
    m_body->linearVelocity.y = v.Y;
    // A body that fell asleep standing would not move by it.
    if (v.X != 0.0f || v.Y != 0.0f) m_body->SetAwake(true);
}

// Refills one shared view and returns a reference to it, so the next call overwrites what an
// earlier caller still holds.
const AnimationOwner& Character::animationOwner() const {
    m_ownerView.faction = m_faction;
    m_ownerView.factionGroup = m_factionGroup;
    m_ownerView.storyType = false;
    m_ownerView.inCover = m_inCover;
    m_ownerView.moving = (m_stateFlags & kStateMoving) != 0;
    m_ownerView.weapon = getCurrentWeapon();
    m_ownerView.baseSet = m_animator.m_baseSet;
    // The view wants a pointer to a mutable set, but this method is const, hence the cast.
    m_ownerView.currentSet = const_cast<AnimationSet*>(&m_animator.m_set);
    return m_ownerView;
}

// Uses playAnimation, which skips the rules setAnimation applies, so a running animation's end
// action cannot refuse the idle.
void Character::playIdle(int32_t fade, AnimationEndHandler end) {
    playAnimation(kAnimIdle, 1.0f, fade, end);
    playAnimation(kAnimIdleSub, 1.0f, fade, end);
}

// Clears only the base, where -1 means no range is set. The count and the current pick stay, and
// no clip is stopped here.
void Character::stopRandomAnimation() {
    if (m_randomAnimBase != -1) m_randomAnimBase = -1;
}

// Puts the saved id back into m_weaponIndex, then saves the new one. With nothing saved, 5 is only
// stored; a later call with -1 sets m_weaponIndex to 5 and leaves nothing saved.
void Character::saveWeaponId(int32_t id) {
    if (m_savedWeaponId != -1) m_weaponIndex = m_savedWeaponId;
    m_savedWeaponId = id;
}

bool IsPlayer(const LevelObject* object) {
    // The null test comes first because, with no player published, a null object would compare
    // equal to a null player.
    return object != nullptr && object == GetPlayerObject();
}

