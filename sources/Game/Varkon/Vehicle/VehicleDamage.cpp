// How a vehicle loses health, burns, explodes, becomes a wreck, is crushed, dents in
// collisions, and how a repair undoes it.
#include "Game/Varkon/Vehicle/Vehicle.h"

#include "Core/Application.h"
#include "Core/StandInCalls.h"
#include "Game/Achievements/Achievements.h"
#include "Game/Combat/ExplosionEffects.h"
#include "Game/Combat/SpawnManager.h"
#include "Game/Varkon/Lock.h"
#include "Game/HUD/HudManager.h"
#include "Game/HUD/Minimap.h"
#include "Game/Menus/NativeMenuMgr.h"
#include "Game/Render/CGameFactory.h"
#include "Game/Render/SceneNodeManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/World/PhysicAttributes.h"
#include "Game/World/PhysicMgr.h"
#include "Game/Varkon/Character.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/PlayerObject.h"

#include "kzf/console/Console.h"
#include "kzf/debugger/Profiler.h"
#include "quarra/collada/CColladaMorphingMesh.h"
#include "quarra/gui/ITimelineController.h"

#include <algorithm>
#include <cmath>

using quarra::vector3d;

namespace {

// A kind-5 hit on a burning vehicle leaves it about 0.67 s, a kind-1 hit none, of the 6 s burn.
constexpr int32_t kBurnMs = 6000;
constexpr int32_t kBurnAfterBlast = 5334;

// The blast round an exploding vehicle.
constexpr float kBlastRadius = 700.0f;
constexpr int32_t kBlastDamage = 800;

// The water layer of the ground triangles, and the airplanes' kind (they may burn on water).
constexpr int32_t kWaterLayer = 6;
constexpr int32_t kAirplaneKind = 8;
// Below this share of the maximum the vehicle smokes and shows its damaged texture.
constexpr float kSmokeRatio = 0.3f;

// A one-shot positional sound.
void playOnce(const std::string& label, const vector3d& at) {
    const float position[3] = {at.X, at.Y, at.Z};
    SoundManager::GetInstance()->playEx(nullptr, label, position, false, 0.0f);
}

} // namespace

// Returns 0 when the hit is ignored and 1 when it is accepted, even if no health was lost. A
// vehicle without health ignores further hits, so the step from alive to destroyed is passed once
// until a repair.
int32_t Vehicle::TakeDamage(float amount, int32_t kind, LevelObject* source, int32_t) {
    if (m_health <= 0 || indestructible) return 0;
    const bool hostile = source != nullptr;
    Character* driver = getOccupant(0);
    if (driver) {
        // A hit from a non-player character whose faction is friendly to the driver's is dropped.
        // Without a driver there is no faction to compare, so the hit counts.
        const Character* attacker = AsCharacter(source);
        if (attacker && !attacker->isPlayerType() && !IsPlayer(attacker) &&
            FactionsManager::GetInstance()->IsFriendly(driver->m_faction, attacker->m_faction))
            return 0;
    }
    if (kind == 15) return 0;
    // A negative amount is dealt as its positive value and also added to a store, which a later
    // kind-14 hit deals in one go: -30 and then -20 leave 50 in the store.
    if (amount < 0.0f) {
        amount = -amount;
        m_storedDamage += int32_t(amount);
    }
    const int32_t healthBefore = m_health;
    // Sets the health to a share of the maximum instead of subtracting: amount 25 with a maximum
    // of 400 gives 300, whatever the health was before. Occupants are not notified on this path.
    if (kind == 13 && !hostile) {
        m_health = int32_t((1.0f - amount / 100.0f) * float(m_maxHealth));
    } else {
        if (kind == 14) {
            amount = float(m_storedDamage);
            m_storedDamage = 0;
        }
        m_hitThisFrame = true;
        notifyOccupants(0.0f, kind, source);
        // With a driver in the world, his invulnerability decides. An empty vehicle in the world
        // loses health. In the remaining cases it does so only if the player has a seat in it.
        bool loses;
        if (driver && driver->IsInWorld())
            loses = !driver->m_invulnerable;
        else if (!driver && IsInWorld())
            loses = true;
        else
            loses = findSeat(AsCharacter(GetPlayerObject())) >= 0;
        if (loses) m_health -= int32_t(amount);
        if (m_health < 1 && healthBefore >= 1 && source && IsPlayer(source))
            RecordStandInCall("Player::rewardDestruction " + name);
    }
    // Only the burn clock is moved here; the explosion itself comes from HandleDestruction once
    // the clock has run out.
    if (m_health <= 0 && !m_wrecked) {
        if (kind == 5) m_burnTime = kBurnAfterBlast;
        if (kind == 1) m_burnTime = kBurnMs;
    }
    if (m_debugDamage) kzf::Println("%s health %d", name.c_str(), int(m_health));
    return 1;
}

void Vehicle::setOnFire(bool on) {
    m_onFire = on;
    m_fireStartTime = m_fireDamageTime = Application::GetDeviceTimeMs();
}

// Fetches an effect on first need and hands back the same node while the handle still holds one.
// On failure the pointer stays as it was and null is returned, so the next call tries again. A new
// node starts hidden, under the particle attach node or else the scene node.
PooledNode* Vehicle::particle(PooledNode*& pointer, PooledNode& handle, const char* file) {
    if (pointer && pointer->node) return pointer;
    const uint8_t slot = SceneNodeManager::GetInstance()->FindFile(file);
    if (slot == 255) return nullptr;
    handle.Acquire(slot);
    if (!handle.node) return nullptr;
    handle.node->setVisible(false);
    if (quarra::ISceneNode* at = m_particleAttachNode ? m_particleAttachNode : sceneNode.get()) at->addChild(handle.node.get());
    handle.node->setPosition(vector3d());
    pointer = &handle;
    return pointer;
}

void Vehicle::runParticle(PooledNode* p, bool on) {
    if (!p || !p->node) return;
    p->node->setVisible(on);
    quarra::IClipTimelineController* clip = FirstClipController(p->node.get());
    if (!clip) return;
    const float start = clip->getCurrentClipStart();
    // A clip starting at 200 with length 1000 is set to 700 when switched on, so the effect
    // appears half developed; switched off, it goes back to 200 and stands still.
    clip->setTime(on ? start + clip->getCurrentClipLength() * 0.5f : start);
    clip->setSpeed(on ? 1.0f : 0.0f);
}

void Vehicle::stopFireParticles() {
    // Going through particle() also fetches the effect if it is not there yet. That sets
    // m_smokeNode, which showSmokeByHealth needs before it can show any smoke.
    runParticle(particle(m_smokeNode, m_smokeEffect, "./p_smoke_00.bdae"), false);
    runParticle(particle(m_fireNode, m_fireEffect, "./p_fire_00.bdae"), false);
}

// `start` only decides whether a silent emitter may begin. A playing one follows the vehicle
// either way, and both particles are switched on in either case.
void Vehicle::showFire(bool start) {
    SoundManager* sound = SoundManager::GetInstance();
    const vector3d at = GetPosition();
    const float position[3] = {at.X, at.Y, at.Z};
    if (sound->isEmitterPlaying(m_fireSound)) {
        sound->setEmitterPosition(m_fireSound, position);
    } else if (start) {
        sound->playEx(&m_fireSound, "car_fire", position, true, 0.0f);
        m_fireSoundOn = sound->isEmitterPlaying(m_fireSound);
    }
    runParticle(particle(m_fireNode, m_fireEffect, "./p_fire_00.bdae"), true);
    runParticle(particle(m_smokeNode, m_smokeEffect, "./p_smoke_00.bdae"), true);
}

void Vehicle::showSmokeByHealth() {
    const float ratio = healthRatio();
    // With a maximum of 1000, health 250 smokes and 400 does not. Zero is excluded because a
    // destroyed vehicle burns instead.
    if (m_smokeNode && ratio > 0.0f && ratio < kSmokeRatio) {
        kzf::ProfileScope scope("smoke anim");
        // m_smokeStarted remembers the last state, so the siren variant is marked pending only
        // when the smoke begins or ends, not on each call.
        if (!m_smokeStarted) {
            m_smokeStarted = true;
            m_sirenVariantPending = true;
        }
        runParticle(m_smokeNode, true);
        // Falling through would hide the smoke just switched on.
        return;
    }
    if (m_smokeStarted) {
        m_smokeStarted = false;
        m_sirenVariantPending = true;
    }
    stopFireParticles();
    SoundManager* sound = SoundManager::GetInstance();
    if (sound->isEmitterPlaying(m_fireSound)) {
        sound->stopEmitter(m_fireSound, 0.0f);
        sound->resetEmitter(m_fireSound);
        m_fireSoundOn = false;
    }
}

// Lying below the water height is not enough: at least one physics part must also have its ground
// triangle in the water layer.
bool Vehicle::probesInWater() const {
    if (!physicAttributes) return false;
    const vector3d at = GetPosition();
    if (at.Z >= physicAttributes->GetWaterHeight(at)) return false;
    const PhysicMgr& mgr = PhysicMgr::GetInstance();
    for (int32_t i = 0; i < physicAttributes->partCount; ++i)
        if (mgr.IsTriangleInLayer(physicAttributes->parts[i].triangle, kWaterLayer)) return true;
    return false;
}

// Picks one of three courses: water, burning at no health, or smoke by health. dt is in
// milliseconds, as it is added to the burn clock. The water course returns early, so a burn
// already begun stands still there and goes on once the vehicle is out.
void Vehicle::HandleDestruction(float dt) {
    kzf::ProfileScope scope("handle destruction");
    // A vehicle in water neither smokes nor burns (an airplane on water may); a still one that
    // is under the surface sinks.
    if (GetKind() != kAirplaneKind && (m_inWater || probesInWater())) {
        const vector3d at = GetPosition();
        const float top = m_rootNode ? m_rootNode->getBoundingBox().MaxEdge.Z : 0.0f;
        // The top of the bounding box must be below height 0: a top of 120 sinks at Z -150 (-30)
        // but not at Z -100 (20). The vehicle must also be completely still and not driven by the
        // player.
        if (!isPlayerDriving() && m_velocity == vector3d() && top + at.Z < 0.0f && !m_wrecked) {
            if (m_engineSoundController) RecordStandInCall("Player::setActiveVehicle null");
            m_health = 0;
            m_destroyed = true;
            StopEngine();
            Reset();
            SoundManager* sound = SoundManager::GetInstance();
            if (sound->isEmitterPlaying(m_siren)) {
                sound->stopEmitter(m_siren, 1.0f);
                sound->resetEmitter(m_siren);
            }
            m_driveFlags &= ~uint32_t(kDriveSiren);
            // Set directly and not through Wreck, so the occupants are not killed and no wreck is
            // counted. A later Wreck call returns at once because of this flag.
            m_wrecked = true;
        }
        return;
    }
    // The fire sound may begin only while the clock is still 0, which is the first burning step. A
    // hit that has moved the clock forward shows the flames without starting the sound.
    if (m_health <= 0) {
        // Burning: the clock runs for every destroyed vehicle; the fire needs its attach node.
        if (m_particleAttachNode) showFire(!m_wrecked && !m_exploded && m_burnTime == 0);
        if (m_wrecked || m_exploded) return;
        m_burnTime += int32_t(dt);
        // At 33 ms a step, a clock started at 0 reaches 6006 on step 182 and the vehicle explodes;
        // one started at 5334 gets there on step 21.
        if (m_burnTime > kBurnMs - 1) {
            m_burnTime = 0;
            Lock* lock = Lock::GetInstance();
            if (lock && lock->GetTarget() == this) lock->SetTarget(nullptr);
            Explode(true, true);
        }
    } else {
        showSmokeByHealth();
    }
    applyDamagedLook(kSmokeRatio);
}

// Shows the fire whatever the health, as long as there is a fire node or a place to attach one;
// otherwise the smoke rules apply.
void Vehicle::UpdateFire(float) {
    if (m_fireNode || m_particleAttachNode)
        showFire(true);
    else
        showSmokeByHealth();
    applyDamagedLook(kSmokeRatio);
}

// The order matters. m_exploded is set first, so a call that comes back here during the blast
// returns at once, and the health is 0 before the blast, so TakeDamage ignores it for this
// vehicle. Wreck comes last and deals with the occupants and the map marks.
void Vehicle::Explode(bool playSound, bool withEffect) {
    if (m_exploded) return;
    m_exploded = true;
    if (m_engineSoundController) RecordStandInCall("Player::setActiveVehicle null");
    Character* player = AsCharacter(GetPlayerObject());
    if (player && getOccupant(0) == player) player->updateAbsolutePosition(true);
    if (isPlayerAboard()) RecordStandInCall("Achievements::CountEvent vehicle " + name);
    // When the animation starts, its end callback freezes the wheels later. Without an animation
    // nothing would do so, hence the direct call.
    if (!startExplodeAnim(withEffect)) FreezeWheels();
    setMorphWeight1(m_morph, 1.0f);
    setMorphWeight2(m_morph, 1.0f);
    applyDamagedLook(0.5f);
    m_health = 0;
    if (playSound) playOnce("car_explode", GetPosition());
    if (withEffect) ExplosionEffects::Spawn(m_explosionKind, GetPosition(), vector3d(50.0f, 50.0f, 50.0f), true);
    ExplosionEffects::ApplyBlast(this, this, GetPosition(), kBlastRadius, kBlastDamage, -1);
    Wreck();
}

bool Vehicle::startExplodeAnim(bool fromStart) {
    quarra::IClipTimelineController* clip = m_explodeAnimator ? m_explodeAnimator->getController().get() : nullptr;
    if (!clip || !sceneNode) return false;
    // The body mesh takes its open-door state while it is thrown, as when a door opens.
    if (m_interiorNode && m_bodyMeshNode) m_bodyDoorsOpen = true;
    ForceNodeGroup(0);
    detachExplodeAnim();
    sceneNode->addAnimator(m_explodeAnimator.get());
    clip->setLoop(false);
    clip->setSpeed(1.0f);
    // Without the effect the vehicle takes its end pose at once: the alternative start is the
    // animation's last frame, and the next step ends it.
    clip->setTime(fromStart ? clip->getCurrentClipStart() : clip->getCurrentClipEnd());
    // The callback clears itself first, so it runs once per start. The lambda captures nothing and
    // gets the vehicle as a raw pointer, so the vehicle must outlive the clip or detach it before
    // it goes.
    clip->setEndCallback(
        [](quarra::IClipTimelineController* controller, void* data) {
            controller->setEndCallback(nullptr, nullptr);
            static_cast<Vehicle*>(data)->FreezeWheels();
        },
        this);
    return true;
}

// Marks the vehicle destroyed, stops it as a kinematic body and hides the wheels, which stay
// hidden until a full repair shows them again.
void Vehicle::FreezeWheels() {
    m_destroyed = true;
    if (!m_kinematic) makeKinematic();
    Reset();
    for (int32_t i = 0; i < m_wheelCount; ++i)
        if (m_wheels[i].m_node) m_wheels[i].m_node->setVisible(false);
}

void Vehicle::Wreck() {
    if (m_wrecked) return;
    for (int32_t i = 0; i < m_seatCount; ++i) {
        Character* c = m_seats[i].occupant;
        if (!c) continue;
        // Occupants are killed by writing their state, not through TakeDamage, so invulnerability
        // does not spare them. They keep their seats here.
        c->setHoldFlag(true);
        c->m_health = 0;
        c->m_stateFlags |= Character::kStateDying | Character::kStateDead;
    }
    StopEngine();
    Reset();
    m_driveFlags &= ~uint32_t(kDriveSiren);
    m_wrecked = true;
    SetMarker(-1);
    if (Minimap* minimap = GetHudMinimap()) minimap->RemoveObjectMarker(this);
    NativeMenuMgr::GetInstance()->RemoveMapPoints(this);
    RecordStandInCall("Achievements::CountWreck " + name);
    m_fadingOut = true;
    // m_fadingOut is set for each wreck, but SetFade is called only for a vehicle without a name
    // or alias.
    if (!IsNamedOrAliased()) SetFade(true, 1.0f);
    if (flags & 0x80000u) flags |= 0x800u;
}

void Vehicle::Crush(Vehicle* by) {
    // A vehicle is crushed once; the crush test may report the crusher again while it stands on it.
    if (m_crushState != 0) return;
    // The damage first: a vehicle being crushed no longer counts as in the world, and would
    // lose nothing.
    const int32_t before = m_health;
    // The full maximum is dealt, so any health up to it ends at 0 or below: 640 of 1000 becomes
    // -360. An invulnerable driver can still prevent the loss, which is why the health is tested
    // again further down.
    TakeDamage(float(m_maxHealth), 9, by, -1);
    m_crushTimer = 0;
    m_crushState = 2;
    m_driveFlags |= kDriveCrushed;
    ForceNodeGroup(0);
    if (PooledNode* dust = particle(m_crushNode, m_crushEffect, "./p_crushed_car_00.bdae")) {
        // particle() may have put the dust under the particle attach node; it belongs directly
        // under the scene node.
        if (sceneNode && dust->node->getParent() != sceneNode.get()) sceneNode->addChild(dust->node.get());
        dust->node->setVisible(true);
        if (quarra::IClipTimelineController* clip = FirstClipController(dust->node.get())) {
            clip->setClipByName("crush");
            clip->setTime(clip->getCurrentClipStart());
            clip->setSpeed(1.0f);
        }
    }
    // TakeDamage was given the crushing vehicle as its source, so the player is looked for here in
    // that vehicle's driver seat. A vehicle that had no health before the crush brings no reward.
    if (by && before > 0 && m_health < 1 && IsPlayer(by->getOccupant(0))) {
        RecordStandInCall("Player::rewardDestruction " + name);
        if (by->metaTypeIndex == 491 || by->metaTypeIndex == 492) RecordStandInCall("Achievements::CountTankCrush");
    }
}

// With `wreck` set, the vehicle gets just enough health to drive and keeps its dents, texture and
// hidden wheels. Otherwise the whole model is restored as well.
void Vehicle::repair(bool wreck) {
    m_fadeTime = -5000;
    m_fadingOut = false;
    restoreBodyAlpha();
    for (PooledNode* p : {m_smokeNode, m_fireNode})
        if (p && p->node) p->node->setVisible(false);
    // The explode animation may have thrown parts of the model about.
    const bool thrown = m_explodeAnimator && m_exploded;
    if (m_explodeAnimator) {
        m_bodyDoorsOpen = false;
        detachExplodeAnim();
    }
    // Clears the state that `thrown` was worked out from, so that has to be read before this line.
    m_exploded = m_destroyed = m_wrecked = m_onFire = false;
    m_fireStartTime = m_fireDamageTime = Application::GetDeviceTimeMs();
    m_burnTime = 0;
    if (wreck) {
        // A wreck that can still be driven.
        m_health = 10;
        return;
    }
    m_health = m_maxHealth;
    setMorphBaseWeight(m_morph, 0.0f);
    setMorphWeight1(m_morph, 0.0f);
    setMorphWeight2(m_morph, 0.0f);
    m_crushTimer = 1000;
    // Crush does nothing unless this is 0, so the reset lets a repaired vehicle be crushed again.
    m_crushState = 0;
    if (m_damagedLook) {
        setBodyTexture(m_bodyTexture);
        m_damagedLook = false;
    }
    for (int32_t i = 0; i < m_wheelCount; ++i)
        if (m_wheels[i].m_node) m_wheels[i].m_node->setVisible(true);
    for (int32_t i = 0; i < m_doorCount; ++i) m_doors[i].state = 0;
    showDoorPanels();
    // The parts the explosion threw go back to their places in the model (the scene node
    // itself stays where the body puts it). Only then: the effects placed under the wheels keep
    // their offsets through the repair of every activation.
    if (thrown) {
        if (sceneNode)
            for (quarra::ISceneNode* child : sceneNode->getChildren()) child->resetToRecordTransform(true);
        if (m_bodyMeshNode) m_bodyMeshNode->resetToRecordTransform(true);
    }
    ResetBodyPosition();
}

// Handles one pending contact per call, from the impact values stored with it: first the dents and
// damage, then the drivers' reactions, the feedback to the player, the impulse and the sound.
void Vehicle::ProcessCollision() {
    if (m_contactCount == 0) return;
    --m_contactCount;
    m_freeTumble = 0;
    const vector3d& v = m_impactVelocity;
    // An impact velocity of (3, 4, 0) has length 5 and gives 18, just above the 15 below which a
    // contact does no damage.
    const float s = std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z) * 3.6f;
    m_lastImpactSpeed = s;
    Vehicle* other = AsVehicle(m_impactObject);
    // Either vehicle may be the crusher. When one can crush and the other can be crushed, the
    // contact is left to the crush handling and causes neither dents nor collision damage.
    Vehicle* crusher = m_canCrush ? this : other && other->m_canCrush ? other : nullptr;
    Vehicle* crushed = m_crushable && !m_canCrush ? this : other && other->m_crushable && !other->m_canCrush ? other : nullptr;
    if (crusher && crushed) return;
    m_driveFlags |= kDriveCollision;
    if (s <= 15.0f) return;
    const float k = s / 280.0f * m_crashFactor;
    const float f = other ? other->m_ramDamageFactor : 1.0f;
    const int32_t c = m_impactValue;
    int32_t d;
    if (c == 10 || c == 13) {
        d = int32_t(k * f);
        TakeDamage(float(d), c, nullptr, -1);
    } else {
        if (m_morph && m_morph->getMorphEntryCount() == 2) {
            // A body with a front deformation only takes every dent there, at half the depth.
            addMorphWeight1(m_morph, k * 0.5f);
        } else if (m_morph) {
            const vector3d fwd = GetNegYAxis();
            // The sense turns round when another object was hit. With forward (0, -1, 0) and
            // velocity (0, -10, 0) the product is 10: a front dent without an object, a dent at
            // the other end with one.
            const bool front = (v.X * fwd.X + v.Y * fwd.Y + v.Z * fwd.Z >= 0.0f) != (m_impactObject != nullptr);
            (front ? addMorphWeight1 : addMorphWeight2)(m_morph, k);
        }
        // At s 140 with both factors 1, k is 0.5 and the damage 25. Value -2 dents the body but
        // costs no health.
        d = int32_t(k * 50.0f * f);
        if (c != -2) TakeDamage(float(d), c, nullptr, -1);
    }
    Character* driver = getOccupant(0);
    if (driver && m_impactObject) {
        Character* otherDriver = other ? other->getOccupant(0) : nullptr;
        // Squared speeds are enough, as they are only compared with each other.
        const float mine = m_velocity.X * m_velocity.X + m_velocity.Y * m_velocity.Y + m_velocity.Z * m_velocity.Z;
        const float theirs = other ? other->m_velocity.X * other->m_velocity.X + other->m_velocity.Y * other->m_velocity.Y +
                                         other->m_velocity.Z * other->m_velocity.Z
                                   : 0.0f;
        const bool playerOther = otherDriver && IsPlayer(otherDriver);
        if (playerOther && mine < theirs) RecordStandInCall("Player::reportRunOver " + name);
        // With both factors 1, the limit of 31 is reached at s 174. From there on, the driver is
        // told of a faster player's car through a hit of amount 0, which passes on the kind and
        // the other driver.
        if (d < 31)
            RecordStandInCall("Character::sayAnnoyed " + driver->name);
        else if (other && playerOther && GetSpeed() < other->GetSpeed())
            driver->TakeDamage(0.0f, 10, otherDriver, -1);
    }
    if (isPlayerDriving() || (driver && (driver->m_stateFlags & Character::kStateDriveReckless)) ||
        (m_driveFlags & kDriveReckless)) {
        // Felt by the player, or by a driver who drives for the crash: the HUD flashes and the
        // damage may be the largest hit yet.
        if (m_spawnFlag12)
            CHudManager::GetInstance()->FlashHealthBar(false);
        else
            CHudManager::GetInstance()->FlashHitIndicator(0);
        Achievements::GetInstance()->RecordVehicleBestA(d);
    } else {
        m_freeTumble |= (c == 10 || c == 13) ? 2 : 1;
    }
    // The impulse is applied only when all wheels touch the ground or the vehicle has none.
    if (c != 10 && c != 13 && (m_wheelCount == 0 || allWheelsTouching())) ApplyImpulseAt(m_impactVelocity, s);
    if (GetSpeed() > 15.0f) {
        if (c == 10 || c == 13) m_freeTumble |= 2;
        // An empty name means no sound. Apart from value 13, impacts are heard only for the
        // vehicle the player drives.
        const std::string& sound = GetImpactSound(s, c, m_impactObject);
        if (!sound.empty() && (isPlayerDriving() || c == 13)) playOnce(sound, GetPosition());
    }
}

// The flag is raised even when nobody is at the wheel; only the sound needs a driver.
void Vehicle::onHardHit() {
    if (Character* driver = getOccupant(0)) RecordStandInCall("Character::playSound 0 " + driver->name);
    m_hardHit = true;
}
