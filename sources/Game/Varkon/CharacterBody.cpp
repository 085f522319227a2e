// A character's physics body and placement, being knocked down by vehicles and trains, and its
// death: the death animation, the kill credit and the dead body it leaves.
#include "Game/Varkon/Character.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Story/StoryManager.h"
#include "Game/Varkon/GameObject/Train.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/World/World.h"

#include "kzf/debugger/Profiler.h"
#include "physics/Body.h"
#include "physics/World.h"
#include "quarra/core/Matrix4.h"
#include "quarra/scene/ISceneNode.h"
#include "quarra/video/CMaterialRenderer.h"

#include <cmath>

using namespace quarra;

// Keeps a character's scene node, physics body and shadow in step, and carries it through being
// run over and dying. Scene positions are a hundred times the physics ones, so each crossing
// between the two divides or multiplies by 100. Vehicle and train hits both go through knockDown,
// which picks the fall clips before dealing damage. The dying and dead bits in m_stateFlags tell
// how far a death has come: die sets one of them, and makeDeadBody replaces dying with dead.
int32_t Character::s_bodyEffectSlot = -1;
bool Character::s_bodyEffects = false;

namespace {

constexpr float kBodyMass = 5e-5f;
constexpr uint16_t kCategory = 4;
constexpr uint16_t kPlayerCategory = 2;
// Knock-downs: no knock-down up to this speed (km/h), all the health from the strong speed on.
constexpr float kKnockDownSpeed = 18.0f;
constexpr float kStrongSpeed = 50.0f;
constexpr int32_t kDamageVehicle = 10;
constexpr uint32_t kSpeechGapMs = 2000;
constexpr uint32_t kObjectFlagMarksRemoval = 1u << 19;
constexpr uint32_t kObjectFlagReleased = 1u << 11;
constexpr uint8_t kNoTechnique = 255;

// Turns the X axis by the rotation and measures its angle in the ground plane, which drops pitch
// and roll. An X axis turned onto (0, 1, 0) gives a quarter turn, about 1.57.
float yawOf(const quaternion& rotation) {
    matrix4 m;
    rotation.getMatrix(m);
    const vector3d x = m.rotateVect(vector3d(1.0f, 0.0f, 0.0f));
    return std::atan2(x.Y, x.X);
}

} // namespace

bool Character::isUnderWater() const {
    if (!physicAttributes) return false;
    const vector3d p = GetPosition();
    // The position must be at least 140 units below the surface: with water at 500, a Z of 360
    // counts and 361 does not.
    return p.Z <= physicAttributes->GetWaterHeight(p) - 140.0f;
}

// --- body ---------------------------------------------------------------------------------------

void Character::createBody() {
    kzf::ProfileScope scope("create body");
    ph::phWorld* world = PhysicMgr::GetWorld();
    // Calling this again with a body in place skips straight to enableBody, which is how a body
    // that was only deactivated comes back.
    if (!m_body && world) {
        if (!physicAttributes) {
            physicAttributes = new PhysicAttributes(1, nullptr, true);
            // A character given its attributes while in a vehicle starts from the vehicle's part 0
            // rather than from blank ones.
            if (m_currentVehicle && m_currentVehicle->physicAttributes)
                PhysicAttributes::CopyPart(physicAttributes, m_currentVehicle->physicAttributes, 0, 0);
        }
        const vector3d p = LevelObject::GetPosition();
        // The record travels with the body as its user data, so it is deleted here only when no
        // body was made to carry it.
        auto* user = new BodyUserRecord();
        user->owner = this;
        ph::BodyDef def;
        def.type = ph::kDynamicBody;
        def.position = ph::Vec2(p.X / 100.0f, p.Y / 100.0f);
        def.userData = user;
        // As tall as the player's: contacts need bodies that overlap in height.
        def.upper = kBodyHeight;
        m_body = world->CreateBody(&def);
        if (!m_body) {
            delete user;
            return;
        }
        ph::phCircleShape circle;
        circle.radius = kBodyRadius;
        circle.SetTop(kBodyHeight);
        ph::FixtureDef fixture;
        fixture.shape = &circle;
        fixture.density = 1.0f;
        fixture.friction = 0.3f;
        m_collisionFilter.category = IsPlayer(this) ? kPlayerCategory : kCategory;
        m_collisionFilter.mask = 0xFFFF;
        // Slot 0 gives group 1, so the first slot does not end up with group 0.
        m_collisionFilter.group = int16_t(physicAttributes->slot + 1);
        fixture.filter.categoryBits = m_collisionFilter.category;
        fixture.filter.maskBits = m_collisionFilter.mask;
        fixture.filter.groupIndex = m_collisionFilter.group;
        m_body->CreateFixture(&fixture);
        m_body->SetHeight(p.Z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
        // A nearly weightless body: the character is moved by its animation, and cars push it
        // aside rather than stop against it.
        const ph::MassData mass{kBodyMass, m_body->sweep.localCenter, m_body->I};
        m_body->SetMassData(&mass);
        physicAttributes->body = m_body;
    }
    enableBody();
}

// The player's body is only switched off and stays allocated. Any other character's is destroyed,
// after the attributes have let go of it so that they don't point at a dead body.
void Character::releaseBody() {
    if (!m_body) return;
    if (IsPlayer(this)) {
        m_body->SetActive(false);
        return;
    }
    if (physicAttributes && physicAttributes->body == m_body) physicAttributes->body = nullptr;
    PhysicMgr::DestroyBody(m_body->GetWorld(), &m_body, 1);
}

// Does two jobs in order: first the node follows the body, then the shadow is laid on the ground
// below the character. The shadow depends on the node's new place.
void Character::placeShadow() {
    ISceneNode* node = sceneNode.get();
    if (!node) return;
    const bool seated = m_currentVehicle && (m_stateFlags & kStateSeated);
    // A body put to rest (getting into a vehicle, hung under its door node) stays where the
    // character stood: the node, placed by the door, does not follow it.
    if (!seated && !m_inSeatTransition && m_body && m_body->IsActive()) {
        const ph::Vec2 p = m_body->xf.position;
        // The base class version moves the node alone. Character::SetPosition would write the
        // place back into the body and mark it as a teleport. Height stays the node's own, since
        // the body supplies only X and Y.
        LevelObject::SetPosition(vector3d(p.x * 100.0f, p.y * 100.0f, node->getPosition().Z));
    }
    SetRotation(GetRotation());

    const SkeletonBinding& binding = m_animator.getBinding();
    ISceneNode* shadow = binding.shadow;
    ISceneNode* parent = m_animator.m_channel[0].logical == Anim::Backrun_Sub ? node : binding.rootBone;
    if (!shadow || !parent || shadow == parent) return;
    if (shadow->getParent() != parent) {
        // Held because removeChild may drop the last reference before addChild takes a new one.
        RefPtr<ISceneNode> keep(shadow);
        if (shadow->getParent()) shadow->getParent()->removeChild(shadow);
        parent->addChild(shadow);
    }
    // The parent's absolute transformation is read and inverted below, so it must reflect the move
    // just made.
    node->updateAbsoluteTransformation(1);

    // On the ground under the parent, turned with the character and tilted to the ground.
    const vector3d n = physicAttributes ? physicAttributes->groundNormal : vector3d(0.0f, 0.0f, 1.0f);
    quaternion tilt;
    // For a normal pointing almost straight down, s below would approach zero and the division
    // would blow up, so a half turn about X is used instead.
    if (n.Z < -0.9999f) {
        tilt = quaternion(1.0f, 0.0f, 0.0f, 0.0f);
    } else {
        // The shortest turn from the vertical to the normal: about up x n by the angle between.
        const float s = std::sqrt((1.0f + n.Z) * 2.0f);
        // On flat ground n is (0, 0, 1), s is 2 and the result is (0, 0, 0, 1), no tilt. For n of
        // (1, 0, 0), s is about 1.414 and the result is (0, 0.707, 0, 0.707), a quarter turn about
        // Y.
        tilt = quaternion(-n.Y / s, n.X / s, 0.0f, s * 0.5f);
        tilt.normalize();
    }
    quaternion yaw;
    yaw.fromEulerRadians(0.0f, 0.0f, yawOf(GetRotation()));
    const matrix4& parentAbsolute = parent->getAbsoluteTransformation();
    matrix4 wanted;
    wanted.setRotationScale(tilt * yaw, vector3d(1.0f, 1.0f, 1.0f));
    const vector3d at = parentAbsolute.getTranslation();
    wanted.setTranslation(vector3d(at.X, at.Y, m_groundHeight + 6.0f));
    matrix4 inverse;
    if (!parentAbsolute.getInverse(inverse)) return;
    // Expressing the wanted placement relative to the parent cancels the bone's own motion, so the
    // shadow stays flat on the ground while the bone swings. A parent that can't be inverted
    // leaves the shadow with its previous local placement.
    const matrix4 local = inverse * wanted;
    quaternion rotation;
    rotation.fromMatrix(local);
    shadow->setPosition(local.getTranslation());
    shadow->setRotation(rotation);
    shadow->updateAbsoluteTransformation(0);
}

void Character::updateAbsolutePosition(bool withParent) {
    ISceneNode* node = sceneNode.get();
    if (!node) return;
    if (ISceneNode* parent = node->getParent(); parent && withParent) {
        kzf::ProfileScope scope("updateAbsolutePosition1");
        // Parent before node, since the node's absolute transformation is built on the parent's.
        // Without withParent, the last computed one is used.
        parent->updateAbsoluteTransformation(0);
        node->updateAbsoluteTransformation(0);
    }
    // The node keeps where it stands in the world, now directly under the world's root, and
    // keeps only its heading: a parent's tilt must not lean the character.
    const matrix4 absolute = node->getAbsoluteTransformation();
    const vector3d position = absolute.getTranslation();
    quaternion rotation;
    rotation.fromMatrix(absolute);
    ISceneNode* root = World::GetInstance()->GetRootNode();
    if (root && node->getParent() != root) {
        RefPtr<ISceneNode> keep(node);
        if (node->getParent()) node->getParent()->removeChild(node);
        root->addChild(node);
    }
    quaternion heading;
    heading.fromEulerRadians(0.0f, 0.0f, yawOf(rotation));
    node->setPosition(position);
    node->setRotation(heading);
    {
        kzf::ProfileScope scope("updateAbsolutePosition2");
        node->updateAbsoluteTransformation(0);
    }
    // Sets the body directly rather than through SetPosition, so this change of parent is not
    // marked as a teleport.
    if (m_body) m_body->SetTransform(ph::Vec2(position.X / 100.0f, position.Y / 100.0f), m_body->GetAngle());
}

// Moves node and body together as a jump: the attributes' parts are reset and m_teleported is
// raised, unlike the steady following in placeShadow.
void Character::SetPosition(const vector3d& position) {
    LevelObject::SetPosition(position);
    if (m_body) {
        if (physicAttributes) physicAttributes->ResetParts();
        m_teleported = true;
        m_body->SetHeight(position.Z / 100.0f, ph::Vec3(0.0f, 0.0f, 1.0f));
        m_body->SetTransform(ph::Vec2(position.X / 100.0f, position.Y / 100.0f), m_body->GetAngle());
    }
    m_stateFlags &= ~uint32_t(1u << 4);
}

// --- knock-downs ----------------------------------------------------------------------------------

namespace {

// What one side of impact leads to: the direction code and clips for an ordinary hit, and the same
// again for a strong one.
struct KnockDown {
    int32_t direction;
    int32_t strongDirection;
    // The order is fixed: falling, lying, getting up. knockDown maps them by position onto
    // FallDown, DownIdle and DownToIdle.
    int32_t clips[3];
    int32_t strongClips[3];
};

// Hit from behind, from one side, from the front, from the other side.
constexpr KnockDown kBehind = {3, 4, {Anim::CarHitBack02, Anim::CarHitBackIdle02, Anim::CarHitBackGetUp02},
                               {Anim::CarHitBack01, Anim::CarHitBackIdle01, Anim::CarHitBackGetUp01}};
// From here on both strengths share their clips and differ only in the direction code; only a hit
// from behind has separate strong clips.
constexpr KnockDown kLeft = {7, 8, {Anim::CarHitLeft, Anim::CarHitLeftIdle, Anim::CarHitLeftGetUp},
                             {Anim::CarHitLeft, Anim::CarHitLeftIdle, Anim::CarHitLeftGetUp}};
constexpr KnockDown kFront = {1, 2, {Anim::CarHitFront, Anim::CarHitFrontIdle, Anim::CarHitFrontGetUp},
                              {Anim::CarHitFront, Anim::CarHitFrontIdle, Anim::CarHitFrontGetUp}};
constexpr KnockDown kRight = {5, 6, {Anim::CarHitRight, Anim::CarHitRightIdle, Anim::CarHitRightGetUp},
                              {Anim::CarHitRight, Anim::CarHitRightIdle, Anim::CarHitRightGetUp}};

} // namespace

// Returns true only when the hit took effect. A character that still has m_hitByVehicle or
// m_hitByObject set refuses further hits, so one collision reported over several frames hurts
// once.
bool Character::knockDown(LevelObject* hitter, Vehicle* vehicle, float speedKmh, const vector3d& velocity) {
    if (!m_canBeKnockedDown || (m_stateFlags2 & (kState2NoKnockDown | kState2KeepSecondaryInput)) ||
        m_hitByVehicle || m_hitByObject || (m_stateFlags & kStateBlocked) || m_fallState != 0) {
        return false;
    }
    // Both the hitter's own speed and the impact velocity must exceed the threshold. The velocity
    // is converted to km/h: a length of 10 becomes 36 and passes, while 4 becomes 14.4 and does
    // not.
    if (speedKmh <= kKnockDownSpeed || velocity.getLength() / 1000.0f * 3600.0f <= kKnockDownSpeed) return false;

    const bool strong = speedKmh >= kStrongSpeed;
    // With a maximum health of 90, a hit at 30 km/h costs 27 and one at 50 or more costs 90. For
    // the player these become 9 and 30.
    float damage = strong ? float(m_maxHealth) : float(m_maxHealth) * 0.3f;
    if (IsPlayer(this)) damage /= 3.0f;

    const bool underWater = isUnderWater();
    // Under water the fall is skipped, but the damage and the rest below still apply.
    if (!underWater) {
        const vector3d forward = GetNegYAxis();
        const vector3d side = GetNegXAxis();
        const float f = velocity.X * forward.X + velocity.Y * forward.Y;
        const float s = velocity.X * side.X + velocity.Y * side.Y;
        const KnockDown* kind = &kFront;
        int32_t direction = 0;
        // The larger component of the velocity along the character's axes decides the side, and a
        // tie goes to front or back. Moving the way the character faces means a hit from behind.
        // With neither component the front clips are used and the direction stays 0.
        if (f != 0.0f || s != 0.0f) {
            if (std::fabs(f) >= std::fabs(s)) kind = f > 0.0f ? &kBehind : &kFront;
            else kind = s > 0.0f ? &kLeft : &kRight;
            direction = strong ? kind->strongDirection : kind->direction;
        }
        m_knockDirection = direction;
        const int32_t* clips = strong ? kind->strongClips : kind->clips;
        remapAnimation(Anim::FallDown, clips[0]);
        remapAnimation(Anim::DownIdle, clips[1]);
        remapAnimation(Anim::DownToIdle, clips[2]);
        m_animator.m_request.speed = strong ? 1.5f : 1.0f;
        m_isFallingDown = true;
        m_weaponUseTime = 0;
        m_property60 = false;
    }

    Character* driver = nullptr;
    if (vehicle) {
        m_hitByVehicle = vehicle;
        driver = vehicle->getOccupant(0);
        if (driver) driver->speakThrottled(vehicle->GetKind() == 5 ? 8 : 7);
    } else {
        m_hitByObject = hitter;
    }

    // Damage comes before the IsDead test below, so that a death caused by this very hit is
    // counted. The driver is null for trains and empty vehicles.
    TakeDamage(damage, kDamageVehicle, driver, -1);
    if (Weapon* weapon = getCurrentWeapon(); weapon && (!IsPlayer(this) || !underWater)) weapon->StopFireSound(this);
    if (m_inCover) --m_coverShotsLeft;
    if (!IsPlayer(this) && IsDead() && driver && IsPlayer(driver)) Achievements::GetInstance()->CountCharacterEvent3();
    PlaySound(19, 0, 0);
    return true;
}

void Character::onHitByVehicle(Vehicle* vehicle, const vector3d& velocity) {
    if (!vehicle) return;
    knockDown(vehicle, vehicle, vehicle->GetSpeed(), velocity);
}

void Character::onHitByTrain(LevelObject* car, const vector3d& velocity) {
    const bool isCar = car && IsOfType(car->GetTypeRecord(), &TrainCar::kTypeRecord);
    // The cast is valid only after the type check. A car without a train, or with one that is
    // parked or waiting, knocks nobody down.
    const EngineCar* train = isCar ? static_cast<TrainCar*>(car)->GetOwnerTrain() : nullptr;
    if (!train || train->parked || train->waiting) return;
    // Metres per second to km/h: 10 becomes 36. Passing no vehicle files the train car under
    // m_hitByObject and leaves the damage without a driver to credit.
    knockDown(car, nullptr, train->GetCurrentSpeed() * 3.6f, velocity);
}

// --- death ----------------------------------------------------------------------------------------

void Character::leaveDriverSeat() {
    Vehicle* vehicle = m_currentVehicle;
    if (!vehicle) return;
    VehicleSeat* first = vehicle->GetSeat(0);
    if (!first || first->occupant != this) return;
    first->occupant = nullptr;
    if (markerVariant != -1 && vehicle->markerVariant == markerVariant) vehicle->SetMarker(-1);
}

// Silences and stops what the character was doing, picks a clip and life state, credits the kill,
// then clears targets and markers. With withAnimation false the falling clip is not played.
void Character::die(bool withAnimation) {
    Weapon* weapon = getCurrentWeapon();
    if (weapon) weapon->StopFireSound(this);
    if (!m_emitter.IsEmpty()) SoundManager::GetInstance()->stopEmitter(m_emitter, 0.0f);
    clearAnimEndAction();
    if (m_inCover) leaveCover(true);
    m_pollForCover = false;
    if (m_lyingTime == 0) stopUpperBody(0);

    // The death animation: a death must play whatever the running clip's interrupt rules say.
    const bool seated = m_currentVehicle && (m_stateFlags & kStateSeated);
    const bool underWater = isUnderWater();
    const auto playing = [this](std::initializer_list<int32_t> indices) {
        for (int32_t index : indices)
            if (m_animator.isPlaying(index)) return true;
        return false;
    };
    const auto play = [this](int32_t index) {
        setAnimation(index, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd, true);
    };
    uint32_t life = kStateDead;
    // A landing already under way serves as the death clip, so nothing new is started and the
    // character is dead at once.
    if (playing({Anim::Land01})) {
        life = kStateDead;
    } else if (playing({Anim::DownIdle, Anim::DownToIdle, Anim::FallDown})) {
        // Already down from a knock-down: it stays lying there instead of standing up to play the
        // fall again.
        play(Anim::DownIdle);
        life = kStateDying;
    } else if (!withAnimation ||
               playing({Anim::DownKicked, Anim::DeadIdle, Anim::DeadIdleWater, Anim::CarHitBack01, Anim::CarHitBack02,
                        Anim::CarHitFront, Anim::CarHitLeft, Anim::CarHitRight}) ||
               seated || !IsSceneNodeVisible() || m_isLyingDown || (m_stateFlags & kStateHold)) {
        // No fall can be shown from here, so the character goes straight to its resting pose as
        // dead, and its body stops taking part in the physics.
        if (m_body) m_body->SetActive(false);
        play(underWater ? Anim::DeadIdleWater : Anim::DeadIdle);
        life = kStateDead;
    } else {
        play(underWater ? Anim::DeadIdleWater : Anim::Die);
        life = kStateDying;
    }
    // Both bits are cleared first so that dying and dead are not left set together.
    m_stateFlags = (m_stateFlags & ~uint32_t(kStateDying | kStateDead)) | life;

    // Only the first match sounds. Fall state 9 is silent unless the character was seated in a
    // vehicle in water.
    if (seated && m_currentVehicle->isInWater()) PlaySound(53, 0, 0);
    else if (m_fallState == 8) PlaySound(25, 0, 0);
    else if (m_fallState != 9) PlaySound(22, 0, 0);

    Achievements* achievements = Achievements::GetInstance();
    if (isPlayerType()) {
        CountedCharacter victim;
        victim.isPlayer = true;
        achievements->CountEvent(victim);
    } else if (Character* killer = AsCharacter(m_lastAttacker); killer && IsPlayer(killer)) {
        if (m_onFire) achievements->CountCharacterEvent();
        CountedCharacter victim;
        victim.classValue = m_faction;
        victim.typeIndex = metaTypeIndex;
        achievements->CountEvent(victim);
        StoryManager::GetInstance()->NotifyKill(this);
        killer->registerKill();
        const Weapon* killerWeapon = killer->getCurrentWeapon();
        // The streak is read after registerKill, and has to be at least 3.
        if (killerWeapon && killerWeapon->GetWeaponId() == 7 && killer->getKillStreak() > 2) killer->startRage();
    }

    leaveDriverSeat();
    m_targetIsEnemy = false;
    m_sprintRequested = false;
    m_stateFlags &= ~uint32_t(kStateMoving);
    stopShooting();
    if (markerVariant != -1) SetMarker(-1);
    m_targetVehicle = nullptr;
    if (flags & kObjectFlagMarksRemoval) flags |= kObjectFlagReleased;
}

// Settles a character as dead: the dying bit gives way to the dead one and the looks are switched
// over. The player keeps its materials.
void Character::makeDeadBody() {
    m_stateFlags = (m_stateFlags & ~uint32_t(kStateDying)) | kStateDead;
    if (s_bodyEffects) attachBodyEffect();
    if (sceneNode && !IsPlayer(this)) {
        for (uint32_t i = 0; i < sceneNode->getMaterialCount(); ++i) {
            RefPtr<CMaterial> material = sceneNode->getMaterial(i);
            CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
            if (!renderer) continue;
            const uint8_t technique = renderer->getTechniqueID(kAlphaTechnique);
            // A renderer without the alpha technique answers 255, and that material keeps the
            // technique it has.
            if (technique != kNoTechnique) material->setTechnique(technique);
        }
    }
    if (flags & kFlagMinimapMarker) {
        // Clearing the flag keeps a second call from asking for the marker's removal again.
        flags &= ~uint32_t(kFlagMinimapMarker);
        RecordStandInCall("MiniMap::RemoveMarker " + name);
    }
}

// Does nothing when the effect is already attached. The shadow is hidden only once a node was
// really obtained, so a failed Acquire leaves the body with its shadow.
void Character::attachBodyEffect() {
    PooledNode& effect = m_effects[kFxBody];
    if (effect.node || !sceneNode) return;
    effect.Acquire(s_bodyEffectSlot);
    if (!effect.node) return;
    effect.node->setScale(vector3d(1.0f, 1.0f, 1.0f));
    if (ISceneNode* shadow = m_animator.getBinding().shadow) shadow->setVisible(false);
    sceneNode->addChild(effect.node.get());
    effect.node->setPosition(vector3d(0.0f, 0.0f, 3.0f));
    effect.PlayAnimation(true, 0);
}

// --- small operations ------------------------------------------------------------------------------

void Character::setTargetVehicleFrom(LevelObject* object) {
    if (const Character* c = AsCharacter(object)) {
        m_targetVehicle = c->m_currentVehicle;
    } else {
        const bool isVehicle = object && IsOfType(object->GetTypeRecord(), &Vehicle::kTypeRecord);
        m_targetVehicle = isVehicle ? static_cast<Vehicle*>(object) : nullptr;
    }
}

// Leaves seated, blocked or otherwise engaged characters alone, and does not restart an Idle that
// is already running.
void Character::playIdleIfFree() {
    if ((m_currentVehicle && (m_stateFlags & kStateSeated)) || (m_stateFlags & kStateBlocked) ||
        (m_stateFlags2 & (kState2KeepSecondaryInput | kState2WantToCloseVehicleDoor)) ||
        m_animator.isPlaying(Anim::Idle)) {
        return;
    }
    setAnimation(Anim::Idle, 1.0f, AnimationChannel::kDefaultBlendTime, &Character::onAnimationEnd);
}

void Character::speakThrottled(int32_t sound) {
    const uint32_t now = Application::GetDeviceTimeMs();
    // A last time of 0 means nothing was said yet, so the first line is not held back. The
    // unsigned difference survives the clock wrapping: from 1000 ms before the wrap to 500 ms
    // after it is 1500, still too soon.
    if (m_lastSpeechTime != 0 && now - m_lastSpeechTime < kSpeechGapMs) return;
    PlaySound(sound, 0, 0);
    m_lastSpeechTime = now;
}
