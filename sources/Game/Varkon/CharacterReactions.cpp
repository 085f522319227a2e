// How a character answers what happens around it: a threat by a hostile character (it and its
// allies fight back or take fright), a gunshot nearby, an object leaving the world, a leader to
// follow; the attack-token arbitration between the attackers of one target; the health setters,
// the vehicle link and the small operations the rest of the game calls on every character.
#include "Game/Varkon/Character.h"

#include "Core/Application.h"
#include "Core/GameQueries.h"
#include "Game/Combat/SpawnManager.h"
#include "Game/Scripts/ScriptManager.h"
#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/Player.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Weapon.h"
#include "Game/Weapon/WeaponManager.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/Path.h"

#include "physics/Body.h"
#include "physics/Fixture.h"
#include "quarra/video/CMaterial.h"
#include "quarra/video/CMaterialRenderer.h"

#include <algorithm>
#include <cstdlib>

using quarra::vector3d;

namespace {

constexpr int32_t kBoatKind = 6;
constexpr int32_t kBoatRenderLayer = 150;
constexpr uint32_t kNoParameter = 0xFFFF;
constexpr uint32_t kAttackTokenMs = 3000;
// A bystander answers a threat to an ally this near (squared), or twice as far from a vehicle.
constexpr float kAssistRangeSq = 1000.0f * 1000.0f;
constexpr float kAssistRangeSeatedSq = 2000.0f * 2000.0f;

// Squared distances are compared throughout, so a limit has to be squared as well; no square root
// is taken.
float DistSq(const vector3d& a, const vector3d& b) {
    return (a - b).getLengthSQ();
}

// The squared distance from where the character stands (Character::GetPosition: its vehicle's
// place while seated, else its node's) to the point, read without the virtual calls: the threat
// and shot walks make this test for every character of the list.
float DistSqFrom(const Character& c, const vector3d& at) {
    if (c.isSeated()) return DistSq(c.m_currentVehicle->GetPosition(), at);
    // Without a scene node the character counts as standing at the world origin, so the result is
    // the point's own squared length.
    if (!c.sceneNode) return at.getLengthSQ();
    const vector3d& p = c.sceneNode->getPosition();
    const float dx = p.X - at.X, dy = p.Y - at.Y, dz = p.Z - at.Z;
    return dx * dx + dy * dy + dz * dz;
}

bool IsMeshNode(const quarra::ISceneNode* node) {
    const uint32_t type = node->getType();
    return type == quarra::ESNT_MESH || type == kMeshNodeTypes[0] || type == kMeshNodeTypes[1] ||
           type == kMeshNodeTypes[2];
}

// Goes through the whole tree below the node, passing through nodes that are not meshes to reach
// meshes beneath them. The node handed in keeps its own layer, since only children are set.
void SetMeshLayer(quarra::ISceneNode* node, int32_t layer) {
    for (quarra::ISceneNode* child : node->getChildren()) {
        if (IsMeshNode(child)) child->setRenderingLayer(layer);
        SetMeshLayer(child, layer);
    }
}

// Out of the queue, the last entry taking its place.
void SwapRemove(std::vector<Character*>& queue, Character* who) {
    auto it = std::find(queue.begin(), queue.end(), who);
    if (it == queue.end()) return;
    *it = queue.back();
    queue.pop_back();
}

// A holder in one of these states loses the token at the next request, however much of its turn is
// left.
bool Unfit(const Character& c) {
    return c.IsDead() || c.m_isKnockOut || c.m_isFallingDown || c.m_isGettingUp || c.m_isLyingDown;
}

} // namespace

// --- health ------------------------------------------------------------------------------------

void Character::addHealth(int32_t amount, bool raiseMax) {
    m_health += amount;
    if (m_health <= m_maxHealth) return;
    if (raiseMax)
        m_maxHealth = m_health;
    else
        m_health = m_maxHealth;
}

// Unlike addHealth this does not hold the value to the maximum. At 0 or below it also empties the
// damage pool, so no stored damage outlives the health.
void Character::setHealth(int32_t value) {
    m_health = value;
    if (value <= 0) m_damagePool = 0;
}

// --- following ---------------------------------------------------------------------------------

void Character::follow(Character* leader) {
    // The player's follower list is updated before m_followTarget changes, because the removal
    // test needs the old leader. Named or aliased characters never enter or leave the list here.
    if (!IsNamedOrAliased()) {
        Player* player = Player::GetCurrent();
        if (leader && leader == player && IsGameplayInteractive())
            player->addFollower(this);
        else if (!leader && player && m_followTarget == player)
            player->removeFollower(this);
    }
    m_followTarget = leader;
    // With no move target left, the destination has nothing to follow.
    m_hasDestination = false;
    m_moveTarget = nullptr;
    if (leader)
        m_stateFlags |= kStateWantToFollowTarget;
    else
        m_stateFlags &= ~uint32_t(kStateWantToFollowTarget);
}

// --- threats and shots -------------------------------------------------------------------------

void Character::onThreat(LevelObject* source) {
    Character* attacker = AsCharacter(source);
    FactionsManager* factions = FactionsManager::GetInstance();
    if (!attacker || factions->IsFriendly(m_faction, attacker->m_faction)) return;
    if (!m_target) m_target = attacker;

    const vector3d victim = GetPosition();
    GameObjectManager::GetInstance()->ForEachInList(
        0,
        [&](LevelObject* object, int32_t&) {
            Character* c = AsCharacter(object);
            // Allies already engaged with an enemy or already scared are passed over, so repeated
            // threats do not restart their reaction.
            if (!c || c == this || c->m_targetIsEnemy || c->m_isScared) return false;
            if (!factions->IsEnabled(c->m_faction) || !factions->IsFriendly(c->m_faction, m_faction)) return false;
            // An ally 1500 away has a squared distance of 2,250,000: too far on foot (1,000,000),
            // near enough when seated (4,000,000).
            return DistSqFrom(*c, victim) <= (c->isSeated() ? kAssistRangeSeatedSq : kAssistRangeSq);
        },
        [&](LevelObject* object, int32_t) {
            Character* c = static_cast<Character*>(object);
            if (!c->fightsBack()) {
                c->m_isScared = true;
                return;
            }
            c->updateTargetHostility(attacker, 1);
            // In contrast to the victim, an ally gives up the target it already had, provided the
            // attacker can be targeted.
            if (attacker->isTargetable() && c->canTarget(attacker)) c->m_target = attacker;
        });
}

// The shot's place is copied once here, so it stays put when the shooter moves on; without a
// shooter it is a default vector.
GunshotScare::GunshotScare(const Character* from) : shooter(from), origin(from ? from->GetPosition() : vector3d()) {}

// --- objects leaving the world -----------------------------------------------------------------

void Character::OnObjectRemoved(LevelObject* object) {
    if (!object) return;
    auto drop = [object](auto*& reference) {
        if (reference == object) reference = nullptr;
    };
    drop(m_lastAttacker);
    drop(m_previousVehicle);
    drop(m_secondaryTarget);
    drop(m_aimedAtBy);
    drop(m_seatClaimant);
    drop(m_scriptObject);
    drop(m_hitByVehicle);
    drop(m_hitByObject);
    drop(m_target);
    drop(m_candidateVehicle);
    // Not in the removal table, but a speed reference, a token target, a player link or a
    // platform left behind would point at freed memory.
    drop(m_pathSpeed.reference);
    drop(m_attackTokenTarget);
    drop(m_playerLink);
    if (m_platform == object) {
        m_platform = nullptr;
        m_onPlatform = false;
    }

    // Goes through follow instead of drop, so that the player's follower list and the follow state
    // flag are cleared along with the pointer.
    if (m_followTarget == object) {
        follow(nullptr);
    }
    if (m_moveTarget == object) {
        m_hasDestination = false;
        m_moveTarget = nullptr;
    }
    if (m_currentVehicle && m_currentVehicle == object) {
        Vehicle* vehicle = m_currentVehicle;
        // An entry in progress is cancelled, while a driver or someone on the way out is taken out
        // at once. Other occupants only lose the link, through setVehicle below.
        if (m_wantFlags & kWantEnterVehicle) {
            cancelVehicleEntry(vehicle, m_doorIndex);
        } else if ((m_wantFlags & kWantExitVehicle) || (isSeated() && m_seat == 0)) {
            // The population's driver goes with its car (the car's despawn tells its occupants
            // first, and would find the seat empty): it would stand where the car was.
            const bool populationDriver = isSeated() && m_seat == 0 && (flags & kFlagSpawnPool) && !IsNamedOrAliased();
            leaveVehicleAtOnce();
            if (populationDriver)
                SpawnManager::GetInstance()->Despawn(this);
            else if (!IsNamedOrAliased())
                setHoldFlag(true);
        }
        // Done last, because the steps above still read the seat and the vehicle; it also puts the
        // character's meshes back on layer 0.
        setVehicle(nullptr);
    }
    if (m_contactVehicle == object) m_contactVehicle = nullptr;
    // The spawn point keeps no record of its characters yet; only the character's side goes.
    drop(m_spawnPoint);
    if (m_targetVehicle && m_targetVehicle == object) {
        if (m_wantFlags & kWantEnterVehicle)
            cancelVehicleEntry(m_targetVehicle, m_doorIndex);
        else if (m_wantFlags & kWantExitVehicle)
            leaveVehicleAtOnce();
        m_targetVehicle = nullptr;
    }
    // The cover is remembered as a fixture, not as an object, so the match is made through the
    // body both belong to.
    if (m_coverFixture && object->GetBody() && m_coverFixture->GetBody() == object->GetBody()) m_coverFixture = nullptr;

    // When the holder goes, the whole queue goes with it and the waiting attackers have to ask
    // again. When a mere waiter goes, only its entry is removed and the holder keeps its turn.
    if (m_attackTokenHolder && m_attackTokenHolder == object) {
        m_attackTokenHolder->m_attackTokenTarget = nullptr;
        m_attackTokenHolder = nullptr;
        m_attackTokenUntil = 0;
        m_attackTokenQueue.clear();
    } else {
        auto it = std::find(m_attackTokenQueue.begin(), m_attackTokenQueue.end(), object);
        if (it != m_attackTokenQueue.end()) m_attackTokenQueue.erase(it);
    }
}

// --- attack tokens -----------------------------------------------------------------------------

void Character::requestAttackToken() {
    Character* target = AsCharacter(m_target);
    if (!target || !m_isAlerted) return;
    // A character that wants cover may ask only while it can shoot from its seat or, on foot,
    // while it is not moving.
    if (m_wantFlags & kWantCover) {
        const bool allowed = isSeated() ? canShootFromSeat() : (m_stateFlags & kStateMoving) == 0;
        if (!allowed) return;
    }
    const uint32_t now = Application::GetDeviceTimeMs();
    std::vector<Character*>& queue = target->m_attackTokenQueue;

    if (Character* holder = target->m_attackTokenHolder) {
        bool revoke = Unfit(*holder) || !holder->m_isAlerted;
        // A holder in cover that no longer wants cover is exempt from the distance test and keeps
        // its turn against nearer attackers.
        if (!revoke && (!holder->m_inCover || (holder->m_wantFlags & kWantCover))) {
            const vector3d at = target->GetPosition();
            const float holderSq = DistSq(holder->GetPosition(), at);
            const float holderReach = holder->engageDistanceFar();
            const float mySq = DistSq(GetPosition(), at);
            // Holder at 30 with reach 20, caller at 12 with reach 10: 900 > 400 puts the holder
            // out of reach, and 144 * 400 = 57,600 < 900 * 100 = 90,000, so the token is taken
            // away.
            const float myReach = engageDistanceFar();
            // d(me)² / E(me)² < d(H)² / E(H)², multiplied out so that no reach of 0 divides.
            revoke = holderSq > holderReach * holderReach &&
                     mySq * holderReach * holderReach < holderSq * myReach * myReach;
        }
        if (!revoke) {
            const bool keeps = holder == this && (m_meleeActive || (m_inCover && !isInCoverStance()));
            // As the holder is normally in the queue itself, one entry means a rival only if it is
            // someone else. Without a rival the holder keeps the token past its end time.
            const bool othersWait = queue.size() > 1 || (queue.size() == 1 && queue[0] != holder);
            revoke = !keeps && now >= target->m_attackTokenUntil && othersWait;
        }
        if (revoke) {
            // Taken out before the draw, so a revoked holder cannot be drawn again, unless it is
            // the caller, which joins anew just below.
            SwapRemove(queue, holder);
            holder->m_attackTokenTarget = nullptr;
            target->m_attackTokenHolder = nullptr;
        }
    }
    if (target->m_attackTokenHolder != this && std::find(queue.begin(), queue.end(), this) == queue.end())
        queue.push_back(this);
    if (!target->m_attackTokenHolder && !queue.empty()) {
        // The draw covers all who wait, so the caller may queue and still see another attacker
        // chosen.
        Character* chosen = queue[size_t(std::rand()) % queue.size()];
        target->m_attackTokenHolder = chosen;
        target->m_attackTokenUntil = now + kAttackTokenMs;
        // Holder and target point at each other; both sides must be set and cleared together.
        chosen->m_attackTokenTarget = target;
    }
}

void Character::releaseAttackToken() {
    Character* target = m_attackTokenTarget;
    // With nobody else queued the token is kept, as there is no one to pass it to.
    if (!target || target->m_attackTokenHolder != this || target->m_attackTokenQueue.size() < 2) return;
    m_attackTokenTarget = nullptr;
    // The queue is emptied, not handed on: the next attacker to ask is then alone in it and gets
    // the token at once.
    target->m_attackTokenQueue.clear();
    target->m_attackTokenHolder = nullptr;
    target->m_attackTokenUntil = 0;
}

// --- weapons -----------------------------------------------------------------------------------

bool Character::hasFirearm() const {
    // Index 0 and below mean no firearm; valid slots run from 1 to kWeaponCount inclusive.
    if (!m_weapons || m_weaponIndex <= 0 || m_weaponIndex > WeaponManager::kWeaponCount) return false;
    const Weapon* weapon = m_weapons->weapons[m_weaponIndex];
    return weapon && !weapon->IsMelee();
}

Weapon* Character::getCurrentWeapon() const {
    // A mounted weapon replaces the driver's own; passengers keep theirs.
    if (m_currentVehicle && m_currentVehicle->m_mountedWeapon && isSeated() && m_seat == 0)
        return m_currentVehicle->m_mountedWeapon;
    return WeaponManager::GetInstance()->GetCurrentWeapon(m_weapons);
}

// --- route speed -------------------------------------------------------------------------------

float Character::getRouteSpeed(float base) const {
    vector3d point;
    if (!m_path || !m_path->GetPoint(m_pathIndex, point)) return -1.0f;
    // A range of 0 or less would divide by zero: the speed stays the base.
    if (!m_pathSpeed.reference || m_pathSpeed.range <= 0) return base;
    const vector3d p = GetPosition();
    vector3d d = point - p;
    d.normalize();
    const float projection = (m_pathSpeed.reference->GetPosition() - p).dotProduct(d);
    // With base 4, lead 10, range 20 and gain 0.5, a reference 10 ahead gives t = -1 and speed 6;
    // one 30 behind gives t = 1 and speed 2. The limit at -1 caps the gain in speed only.
    const float t = std::max(-1.0f, -(projection + float(m_pathSpeed.lead)) / float(m_pathSpeed.range));
    return base - t * m_pathSpeed.gain * base;
}

// --- small operations --------------------------------------------------------------------------

bool Character::isSeatedIdle() const {
    if (ScriptManager::GetInstance()->IsCinematicPlaying()) return false;
    return AnimationManager::isSeatedIdle(m_animator.m_channel[0].logical);
}

// The link is set even without a scene node; only the layer change needs one. Any vehicle but a
// boat, or none, puts the meshes on layer 0.
void Character::setVehicle(Vehicle* vehicle) {
    m_currentVehicle = vehicle;
    if (!sceneNode) return;
    SetMeshLayer(sceneNode.get(), vehicle && vehicle->GetKind() == kBoatKind ? kBoatRenderLayer : 0);
}

// Passes the factor worked out by the base class on to the materials of the current weapon, which
// for a driver may be the mounted one, and returns it unchanged.
float Character::GetSunOcclusionFactor() {
    const float factor = LevelObject::PostUpdate();
    const Weapon* weapon = getCurrentWeapon();
    if (!weapon || !weapon->sceneNode) return factor;
    quarra::ISceneNode* node = weapon->sceneNode.get();
    const uint32_t count = node->getMaterialCount();
    for (uint32_t i = 0; i < count; ++i) {
        quarra::RefPtr<quarra::CMaterial> material = node->getMaterial(i);
        const quarra::CMaterialRenderer* renderer = material ? material->getRenderer() : nullptr;
        if (!renderer) continue;
        const uint16_t parameter = renderer->getParameterID("SunOcclusionFactor");
        if (parameter != kNoParameter) material->setParameterFloat(parameter, 0, factor);
    }
    return factor;
}

void Character::setCollisionMask(uint16_t mask) {
    if (!m_body) return;
    for (ph::phFixture* fixture = m_body->GetFixtureList(); fixture; fixture = fixture->GetNext()) {
        if (fixture->filter.maskBits == mask) continue;
        // SetFilterData replaces the whole filter, so category and group are filled in again from
        // the character's own record.
        ph::Filter filter;
        filter.categoryBits = m_collisionFilter.category;
        filter.groupIndex = m_collisionFilter.group;
        filter.maskBits = mask;
        fixture->SetFilterData(filter);
    }
}

// --- reinforcements ----------------------------------------------------------------------------

void ReinforcementCallback::operator()() const {
    if (!character) return;
    // Place and faction group are read for the spawn before the character is put to zero health;
    // the fields are written directly, without setHealth.
    const vector3d at = character->GetPosition();
    const float position[3] = {at.X, at.Y, at.Z};
    SpawnManager::GetInstance()->SpawnReinforcement(object, position, character->m_factionGroup);
    character->m_health = 0;
    character->m_damagePool = 0;
    character->clearHoldFlag(false);
}
