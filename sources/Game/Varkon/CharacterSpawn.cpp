// A character entering and leaving the world: its scene node, spawn and despawn, the full reset
// of Init and of setupMaterials, and the pooled particle effects on its body.
#include "Game/Varkon/Character.h"

#include "Game/AI/BehaviorController.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/EnvZoneMgr.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Varkon/CoverObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/JunctionQueues.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/World.h"

#include "kzf/debugger/Profiler.h"
#include "physics/Body.h"
#include "quarra/scene/CEmptySceneNode.h"
#include "quarra/video/CMaterialRenderer.h"

#include <cstring>

using namespace quarra;

// Takes a character into the world and out of it again, and puts it back to a known state at both
// ends. onspawn builds the scene node and then runs Init, which sets the starting values;
// OnDespawn runs setupMaterials, which gives back what the character holds, and releases the node
// last. Both resets also drop the body effects. Those come from pools with one slot per entry of
// this table: LoadParticles has to register the files before takeEffect can get an instance, and
// the slots are shared by all characters, while each character has its own handles.
constinit const char* const Character::kParticleFiles[kParticleFileCount] = {
    "./p_blood_00.bdae",      "./blood_puddle.bdae",    "./p_water_01.bdae",
    "./p_water_00.bdae",      "./p_explosion_blood.bdae", "./p_shotgun_blood.bdae",
    "./p_voodoo.bdae",        "./p_sculls_01.bdae",     "./p_sculls_02.bdae",
};

namespace {

// Every entry is spelled out because a missing one would be 0, which is a usable slot, and not -1
// for none. A file added to the table needs its own -1 here.
int32_t g_particleSlots[Character::kParticleFileCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};

// getParameterID is checked against this for a renderer that lacks the parameter; setting a value
// under it must be avoided.
constexpr uint16_t kNoParameter = 0xFFFF;
constexpr uint8_t kNoTechnique = 255;

// The character stands in the world: a taken effect that is not a child of its node goes under
// the world's root.
void AddToWorld(ISceneNode* node) {
    // A pooled node that already hangs somewhere stays there. With no root in the world yet the
    // node is left without a parent.
    if (!node || node->getParent()) return;
    if (ISceneNode* root = World::GetInstance()->GetRootNode()) root->addChild(node);
}

} // namespace

// --- particle files -------------------------------------------------------------------------

void Character::LoadParticles() {
    kzf::ProfileScope scope("load particles");
    SceneNodeManager* pools = SceneNodeManager::GetInstance();
    for (int32_t i = 0; i < kParticleFileCount; ++i) {
        // RegisterFile answers in a byte where 255 means no slot. It is turned into -1 so that a
        // failed file and an index out of range look the same to the users of GetParticleSlot.
        const uint8_t slot = pools->RegisterFile(kParticleFiles[i], kParticleInstances, nullptr);
        g_particleSlots[i] = slot == 255 ? -1 : int32_t(slot);
    }
}

int32_t Character::GetParticleSlot(int32_t file) {
    return file >= 0 && file < kParticleFileCount ? g_particleSlots[file] : -1;
}

void Character::ForgetParticles() {
    // Only the slot numbers go; effects that characters still hold are not released here. Until
    // LoadParticles runs again each file answers -1.
    for (int32_t& slot : g_particleSlots) slot = -1;
}

// --- scene node, spawn and despawn ------------------------------------------------------------

void Character::LoadSceneNode() {
    kzf::ProfileScope scope("grab");
    // A node that exists is kept, so a repeated call neither builds a second one nor applies the
    // sun occlusion twice.
    if (!HasSceneNode() || sceneNode) return;
    CreateSceneNode(0, nullptr, 1);
    if (sceneNode) ApplySunOcclusion();
}

void Character::onspawn() {
    kzf::ProfileScope scope("character onspawn");
    // The node comes before Init, which moves the root bone if the animator is bound to one and
    // starts the idle.
    LoadSceneNode();
    flags |= kObjectSpawned;
    LevelObject::onspawn();
    Init();
    kzf::ProfileScope animations("set anim");
    // Init has already asked for the idle with the default blend time. Asking again with a blend
    // of 0 makes the character appear in its pose instead of blending into it.
    playIdle(0, &Character::onAnimationEnd);
}

void Character::OnDespawn() {
    LevelObject::OnDespawn();
    if (physicAttributes) physicAttributes->ResetParts();
    // Only the seat that still holds this character is cleared: the vehicle may have given it
    // to someone else meanwhile.
    leaveDriverSeat();
    setVehicle(nullptr);
    flags &= ~uint32_t(kObjectSpawned);
    // This has to come before the node is released: its last step walks the node's materials to
    // make them opaque, and returns early when there is no node.
    setupMaterials();
    if (HasSceneNode()) ReleaseSceneNode();
}

// --- the resets -------------------------------------------------------------------------------

void Character::clearMovement() {
    m_hasDestination = false;
    m_path = nullptr;
    m_nextPath = nullptr;
    m_pathLoop = m_pathPingPong = m_pathKeepAtEnd = m_pathReverse = false;
    m_pathSpeedMode = 0;
    m_pathWait = 0;
    // -1 stands before the first point: the next point is index + 1, so a path followed from here
    // begins at point 0.
    m_pathIndex = -1;
    m_moveTarget = nullptr;
    // The destination becomes the place where the character stands, so no old target point is left
    // behind.
    m_destination = GetPosition();
}

void Character::resetCover() {
    // The claim on the cover is withdrawn only while it still names this character; one that
    // another character has made since stays. It must happen before m_coverFixture is cleared
    // below, as the fixture is the way to the record.
    if (m_inCover && m_coverFixture && m_coverFixture->GetBody()) {
        if (auto* user = static_cast<BodyUserRecord*>(m_coverFixture->GetBody()->userData))
            if (user->coverCharacter == this) user->coverCharacter = nullptr;
    }
    m_inCover = false;
    m_coverBlocked = false;
    m_coverResetReference = true;
    m_coverLeft = m_coverCircular = m_coverSideFlipped = false;
    m_coverSettleCount = 4;
    m_coverEdgeIndex = -1;
    m_coverSideThreshold = 0.0f;
    m_coverFixture = nullptr;
    m_coverRefresh = false;
}

void Character::resetLayerChannels() {
    for (AnimationChannel& layer : m_animator.m_queued) {
        // The whole channel is replaced first, so nothing of a queued layer survives, its end
        // handler included.
        layer = AnimationChannel();
        layer.clip = AnimationChannel::kNoClip;
        layer.speed = 1.0f;
        layer.blendTime = AnimationChannel::kDefaultBlendTime;
        layer.endHandler = nullptr;
    }
}

// Sets every group of state to its starting value without giving up the body or the inventory.
// Links to pooled or shared things are let go through their own reset calls, such as
// releaseEffects and resetCover, and not just overwritten, since the other side keeps a record
// too.
void Character::Init() {
    kzf::ProfileScope scope("character init");
    // 1. Movement.
    m_pathFailed = false;
    clearMovement();
    m_resetValue = 0;
    m_driveManoeuvre = 0;
    m_crashCorrectState = 2;
    m_fallState = 0;
    m_fallDistance = 0.0f;

    // 2. Animation.
    m_animEndAction = -1;
    m_animEndOnInterrupt = false;
    m_animEndDone = true;
    m_animator.m_request = AnimationChannel();
    m_animator.m_request.rootMotion = 6;
    resetLayerChannels();
    AnimationManager::GetInstance()->resetToBaseSet(animationOwner());
    // An offset that an earlier clip left on the root bone would otherwise shift the idle started
    // next.
    if (ISceneNode* root = m_animator.getBinding().rootBone) root->setPosition(vector3d());
    playIdle(AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);

    // 3. Effects.
    releaseEffects(true);

    // 4. Health and damage. The inventory is the character's from its first spawn on.
    m_maxHealth = m_health = m_baseMaxHealth;
    m_pendingDamage = 0;
    m_isKnockOut = m_property42 = m_isFallingDown = m_isGettingUp = m_airborne = false;
    m_lyingTime = 0;
    m_lastDamageKind = -1;
    // An inventory already held is kept, so a second Init takes no second one. setupMaterials
    // hands it back and clears the pointer, which is what makes the next spawn acquire again.
    if (!m_weapons) m_weapons = WeaponManager::GetInstance()->AcquireInventory();

    // 5. Weapon and melee.
    m_weaponEquipped = false;
    m_weaponUseTime = m_lastFireTime = m_fireHoldTime = 0;
    m_burstTimer = m_burstLength = m_burstWait = 0;
    m_coverShotsLeft = 0;
    m_hideWeapon = m_aimOverride = m_aimRequested = m_aimZoom = m_isAiming = m_isShooting = false;
    m_climbStage = 0;
    m_meleeCombo = 0;
    m_meleeAttack = m_meleeHitCount = m_meleeQueued = m_meleeTargetSlot = -1;
    m_meleeActive = false;

    // 6. State.
    m_stateFlags = m_stateFlags2 = 0;
    flags &= ~uint32_t(kObjectClearedByInit);
    m_wantFlags = 0;
    m_attackRequested = false;
    m_attackRequested = true;
    m_targetIsEnemy = m_isScared = m_designatedDriver = m_lightBody = m_inSeatTransition = false;
    m_isScripted = m_forceScripted = m_isWaitingForABeating = m_property103 = m_property104 = false;
    m_timedFlag = m_isHijackable = m_isThrowableOutOfVehicle = true;
    m_canFight = m_canFightPlayer = m_canCombatMove = m_canUseVehiclesInCombat = m_canUseCoversInCombat = true;
    m_knockDirection = 0;
    m_cannotLoseTarget = false;
    m_deathFadeTimeMs = -5000;
    m_fadeInLeftMs = 1000;
    m_fadeInActive = false;
    m_engageDistance = 0;
    m_seat = -1;
    m_doorIndex = -1;
    m_randomAnimBase = m_randomAnimCount = -1;
    // The guard values return to the character's defaults, so a change made during play lasts
    // until the next Init. character::isInDetectionRange measures with the proximity radius, the
    // detection radius and the angle.
    m_guardZoneRadius = m_defaultGuardZoneRadius;
    m_guardDetectionRadius = m_defaultGuardDetectionRadius;
    // The conversion drops the fraction: a default of 2.9 becomes 2.
    m_guardProximityRadius = int32_t(m_defaultGuardProximityRadius);
    m_guardDetectionAngle = m_defaultGuardDetectionAngle;

    // 7. Cover.
    resetCover();

    // 8. Vertical follow.
    m_verticalFollow = false;
    m_vertical = InitialVerticalFollow();

    // 9. The squad links come with the squads.

    // 10. Behaviour.
    if (m_behavior) {
        m_behavior->SetBehavior(m_defaultBehavior);
        m_behavior->Clear();
    }
    setBusted(false);
    // The player's follow camera tracks the character's root again (a ledge grab moved it to a
    // bone).
    if (IsPlayer(this)) CameraManager::GetInstance()->SetFollowCameraOnBone(0);
}

// Undoes a character's life in the world: sound, seat, body, links and inventory go back to their
// owners, then the materials are restored. Each of these may be absent and is tested first, so a
// character that never got a body or a weapon can be reset as well.
void Character::setupMaterials() {
    // 1. Weapon and sound.
    if (Weapon* weapon = getCurrentWeapon()) weapon->resetFlag = true;
    if (!m_emitter.IsEmpty()) SoundManager::GetInstance()->stopEmitter(m_emitter, 0.0f);

    // 2. Out of the vehicle, if its seat still holds the character.
    if (m_currentVehicle) {
        // The vehicle is reached through m_currentVehicle, so the seat is given up here, ahead of
        // setVehicle(nullptr) in step 6.
        m_currentVehicle->removeOccupant(this);
        m_stateFlags &= ~uint32_t(kStateSeated);
    }
    if (BehaviorController* behavior = getBehavior()) behavior->Clear();
    // No end handler yet: step 6 starts the idle once more with onAnimationEnd, after the layers
    // and the animation set have been reset.
    playAnimation(kAnimIdle, 1.0f, AnimationChannel::kDefaultBlendTime, nullptr);

    // 3. Body values and effects.
    m_mass = GetKind() == kPlayerKind ? 0.0001f : 0.00005f;
    m_massDirty = true;
    m_isGettingUp = m_isFallingDown = m_isLyingDown = false;
    m_animEndAction = -1;
    m_animEndOnInterrupt = false;
    m_animEndDone = true;
    releaseEffects(true);

    // 4. Object flags and orders.
    flags &= uint32_t(kObjectKeptOnReset);
    m_turnToPoint = vector3d();
    m_turnToPending = false;
    // Out of the junction queue it waits in: the drivers behind it would wait for it forever.
    JunctionQueues::Get().Leave(this);

    // 5. The body: kept (asleep) by the player, given back by everyone else.
    if (m_body) m_body->SetActive(false);
    if (physicAttributes) physicAttributes->ResetGroundNormal();
    if (GetKind() != kPlayerKind) {
        if (m_body) {
            // The attributes point at the same body. Their pointer is cleared before the body is
            // destroyed, so that DestroyPhysicAttributes does not meet one that is gone.
            if (physicAttributes && physicAttributes->body == m_body) physicAttributes->body = nullptr;
            PhysicMgr::DestroyBody(m_body->GetWorld(), &m_body, 1);
        }
        DestroyPhysicAttributes(physicAttributes);
        // OnDespawn and the ground normal reset above test this pointer, so it must not outlive
        // the attributes.
        physicAttributes = nullptr;
    }

    // 6. Vehicle, target and movement.
    setVehicle(nullptr);
    m_target = nullptr;
    m_secondaryInput = 0.0f;
    clearMovement();
    if (m_spawnPoint) m_spawnPoint = nullptr;
    m_previousVehicle = nullptr;
    m_property60 = m_property60b = m_meleeDone = false;
    m_wantFlags = 0;
    resetLayerChannels();
    AnimationManager::GetInstance()->resetToBaseSet(animationOwner());
    playIdle(AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);

    // 7. Cover, seat and weapon state.
    m_pollForCover = false;
    m_doorIndex = -1;
    m_engageDistance = 0;
    m_inSeatTransition = m_targetIsEnemy = false;
    resetCover();
    m_coverStance = 0;
    // A body kept through the despawn (the player's) stands full height again, out of the
    // cover stance's crouch.
    setBodyHeight(kBodyHeight);
    m_meleeTargetSlot = -1;
    m_isHijackable = m_isThrowableOutOfVehicle = true;
    // -1 means that no weapon was put aside. With 4 saved the index becomes 4 and the mark returns
    // to -1, so a second reset leaves the index alone.
    if (m_savedWeaponId != -1) m_weaponIndex = m_savedWeaponId;
    m_savedWeaponId = -1;
    m_stateFlags = m_stateFlags2 = 0;
    m_aimRequested = m_aimZoom = false;

    // 8. Inventory and links.
    if (m_weapons) WeaponManager::GetInstance()->ReleaseInventory(m_weapons);
    // Init acquires an inventory only when this is null.
    m_weapons = nullptr;
    m_hitByVehicle = nullptr;
    m_hitByObject = nullptr;
    ReleaseDebugPage();

    // 9. A faded character is opaque again.
    if (!sceneNode) return;
    const uint32_t count = sceneNode->getMaterialCount();
    bool switched = false;
    for (uint32_t i = 0; i < count; ++i) {
        RefPtr<CMaterial> material = sceneNode->getMaterial(i);
        CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
        if (!renderer) continue;
        // The id is looked up for each material because it belongs to that material's renderer,
        // and two materials may have different ones.
        const uint16_t alpha = renderer->getParameterID("Object_Alpha");
        if (alpha != kNoParameter) material->setParameterFloat(alpha, 0, 1.0f);
        const STechnique* technique = renderer->getTechnique(material->getBaseTechnique());
        // Only a material that is on the alpha technique now is switched; any other technique
        // stays as it is.
        if (!technique || std::strcmp(technique->Name.c_str(), kAlphaTechnique) != 0) continue;
        const uint8_t opaque = renderer->getTechniqueID(kOpaqueTechnique);
        // Without an opaque technique the material stays on the alpha one, drawn with the alpha of
        // 1 set above if it has that parameter.
        if (opaque == kNoTechnique) continue;
        material->setTechnique(opaque);
        switched = true;
    }
    // The switch put in the plain opaque technique, so the zone's light level is applied again,
    // once for the whole node and not per material.
    if (switched) ApplyMultilight(GetCurrentZoneMultilightLevel());
    m_alphaTechniqueOn = false;
}

// --- effects -------------------------------------------------------------------------------------

void Character::releaseEffects(bool all) {
    // The partial release covers the handles from 0 up to and including kFxWeapon. The order of
    // the handle constants therefore matters: one placed before kFxWeapon is released in both
    // cases.
    const int32_t end = all ? kEffectCount : kFxWeapon + 1;
    for (int32_t i = 0; i < end; ++i) m_effects[i].Release();
}

// Fills a handle from the pool of a file and tells whether a node came back. The callers below
// make sure that the handle is empty first, and give up quietly on false.
bool Character::takeEffect(int32_t handle, int32_t file) {
    PooledNode& h = m_effects[handle];
    h.Acquire(GetParticleSlot(file));
    return h.node != nullptr;
}

void Character::playBloodFx(const vector3d& position) {
    PooledNode& h = m_effects[kFxBlood];
    // One blood effect at a time: a hit while the handle is still filled shows nothing new.
    // takeEffect stands last in the test so that no instance is taken when an earlier condition
    // already ends the call.
    if (h.node || !takeEffect(kFxBlood, kParticleBlood)) return;
    AddToWorld(h.node.get());
    h.node->setPosition(position);
    h.PlayAnimation(false, 1);
}

void Character::playBloodPuddle() {
    PooledNode& h = m_effects[kFxBloodPuddle];
    if (h.node || !sceneNode || !takeEffect(kFxBloodPuddle, kParticleBloodPuddle)) return;
    sceneNode->addChild(h.node.get());
    // The puddle is a child of the character's node, so this is a local offset, 3 along Z, and the
    // puddle moves with the character.
    h.node->setPosition(vector3d(0.0f, 0.0f, 3.0f));
    h.PlayAnimation(true, 0);
}

void Character::playSplash() {
    if (!sceneNode) return;
    PooledNode& h = m_effects[kFxSplash];
    // The effect is taken and started only once. Further calls while it is held just move it along
    // with the character.
    if (!h.node) {
        if (!takeEffect(kFxSplash, kParticleWater1)) return;
        AddToWorld(h.node.get());
        h.PlayAnimation(false, 0);
    }
    const vector3d at = sceneNode->getAbsolutePosition();
    // X and Y follow the character but Z is fixed: from (10, 20, 95) the splash goes to (10, 20,
    // 140).
    h.node->setPosition(vector3d(at.X, at.Y, 140.0f));
}

void Character::playAtBody(int32_t handle, int32_t file) {
    PooledNode& h = m_effects[handle];
    if (h.node || !sceneNode || !takeEffect(handle, file)) return;
    AddToWorld(h.node.get());
    // The place is read once and the node is not a child of the character, so the effect stays
    // where it began when the character moves on.
    h.node->setPosition(sceneNode->getAbsolutePosition());
    h.autoHide = false;
    h.PlayAnimation(false, 0);
}

void Character::playExplosionBlood() {
    playAtBody(kFxExplosionBlood, kParticleExplosionBlood);
}

void Character::playShotgunBlood() {
    playAtBody(kFxShotgunBlood, kParticleShotgunBlood);
}

void Character::playVoodooFx() {
    PooledNode& h = m_effects[kFxVoodoo];
    if (h.node || !sceneNode || !takeEffect(kFxVoodoo, kParticleVoodoo)) return;
    sceneNode->addChild(h.node.get());
    h.node->setPosition(vector3d());
    h.autoHide = true;
    h.PlayAnimation(false, 0);
}

void Character::playWeaponFx() {
    PooledNode& h = m_effects[kFxWeapon];
    if (h.node || !m_rightHandNode) return;
    // A free node of no file: the weapon's effect hangs its own particles on it. One node is
    // kept by the handle and shown again each time.
    if (!h.heldNode) h.heldNode = RefPtr<ISceneNode>(new CEmptySceneNode(-1));
    // The handle takes over the held reference, and heldNode is cleared, so the node has one owner
    // in the handle while it is shown.
    h.node = std::move(h.heldNode);
    h.heldNode = nullptr;
    // -1 is no slot: this node was made here and belongs to no file's pool.
    h.poolSlot = -1;
    // The hand node can be another one than last time. The node is then detached from its old
    // parent first; the handle's reference keeps it alive in between.
    if (h.node->getParent() != m_rightHandNode) {
        h.node->remove();
        m_rightHandNode->addChild(h.node.get());
    }
    h.node->setPosition(vector3d());
    h.node->setVisible(true);
    h.autoHide = false;
}

void Character::playSkulls() {
    PooledNode& a = m_effects[kFxSkulls1];
    PooledNode& b = m_effects[kFxSkulls2];
    // The two effects start as a pair, so both handles must be free. If the pool yields only one
    // of them, that one still plays, and the next call waits until it is released.
    if (a.node || b.node || !sceneNode) return;
    if (takeEffect(kFxSkulls1, kParticleSkulls1)) {
        sceneNode->addChild(a.node.get());
        a.node->setPosition(vector3d());
        a.autoHide = true;
        a.PlayAnimation(true, 0);
    }
    if (takeEffect(kFxSkulls2, kParticleSkulls2)) {
        sceneNode->addChild(b.node.get());
        b.node->setPosition(vector3d());
        b.autoHide = false;
        b.PlayAnimation(false, 0);
    }
}

void Character::playParticleFx(int32_t kind) {
    switch (kind) {
    case 0: attachBodyEffect(); break;
    case 1: playBloodPuddle(); break;
    case 2: playSplash(); break;
    case 4: playExplosionBlood(); break;
    case 5: playShotgunBlood(); break;
    // Kind 3 has no case and ends here with the unknown kinds: nothing is shown.
    default: break;
    }
}

void ObjectPlayParticleFX(LevelObject* object, int32_t kind) {
    // A null object, one without a template or one of another kind is ignored, so the call can be
    // made for any level object.
    if (!object || !object->metaType || !object->metaType->HasKind(1)) return;
    if (Character* character = AsCharacter(object)) character->playParticleFx(kind);
}
