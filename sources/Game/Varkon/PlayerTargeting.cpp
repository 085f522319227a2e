// The player's own target rules: what the user's player may lock on to (its own vehicle, its
// followers and what the camera does not show are refused; the HUD's aim and tap decide the
// rest) and how a follower player keeps to its leader's fight; and the player's threat score.
#include "Game/Varkon/Player.h"

#include "Game/HUD/HudManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/TargetingRules.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicQueries.h"

using quarra::vector3d;

namespace {

using targeting::DistSq;
using targeting::DownOrStill;
using targeting::IsDestructible;

// Scripts hold the objects they name.
bool ScriptHeld(const LevelObject* object) {
    return !object->name.empty() || GameObjectManager::GetInstance()->HasAlias(object);
}

} // namespace

// Two rule sets share this method. For a player that is not the user's, its leader's fight
// decides; the user's own goes through the refusals from m_currentVehicle on, then range, then
// aim, tap or melee.
bool Player::canTarget(LevelObject* candidate) const {
    if (!candidate) return false;
    const float range = float(getWeaponRange(nullptr));
    if (!IsPlayer(this)) {
        if (!m_followTarget) return Character::canTarget(candidate);
        const Character* leader = m_followTarget;
        const Character* c = AsCharacter(candidate);
        if (leader->m_target == candidate || (c && c->m_target == leader)) return true;
        // Both sides are squared, so the reach is about 1.41 times the range: with a range of 100
        // the limit is 20000, some 141 units.
        if (DistSq(GetPosition(), candidate->GetPosition()) > 2.0f * range * range) return false;
        return Character::canTarget(candidate);
    }
    if (candidate == m_currentVehicle) return false;
    if (const Character* c = AsCharacter(candidate)) {
        if (ScriptHeld(c) && FactionsManager::GetInstance()->IsFriendly(m_faction, c->m_faction)) return false;
        if (c->m_followTarget == this) return false;
        // A seated character must have its vehicle in view as well as itself. This relies on
        // isSeated() implying a non-null m_currentVehicle.
        if (c->isSeated() && !c->m_currentVehicle->IsInFrustum()) return false;
        if (!c->IsInFrustum()) return false;
        const Weapon* theirs = c->getCurrentWeapon();
        // A melee attacker already on the player is accepted before the range test, unless another
        // target is held.
        if ((!m_target || m_target == candidate) && c->m_lastFireTime != 0 && theirs && theirs->IsMelee() &&
            c->m_target == this)
            return true;
    }
    vector3d reference = candidate->GetPosition();
    if (!isSeated() && IsVehicleObject(candidate) && (candidate->flags & 0x20)) reference = m_coverPosition;
    if (DistSq(GetPosition(), reference) > range * range) return false;
    const CHudManager* hud = CHudManager::GetInstance();
    // A held target stays valid while under the aim; a new one needs a tap or a melee weapon that
    // can reach it.
    if ((candidate == m_target && hud->IsUnderAim(candidate)) || hud->IsTapped(candidate)) return true;
    return canMeleeWithWeapon(candidate);
}

float Player::getTargetScore(LevelObject* candidate) const {
    if (!candidate) return 0.0f;
    const Character* c = AsCharacter(candidate);
    if (!c) {
        if (IsDestructible(candidate)) return float(DestructiblePriority(candidate)) * 0.01f;
        return IsVehicleObject(candidate) ? 0.0f : 1.0f;
    }
    const FactionsManager* factions = FactionsManager::GetInstance();
    const bool friendly = factions->IsFriendly(m_faction, c->m_faction);
    const bool down = DownOrStill(*c);
    float s = 1.0f;
    // The condition is (down or knocked out), so just a fit, unfriendly current target gets the
    // 1.5.
    if (candidate == m_target && !friendly) s = down || c->m_isKnockOut ? 1.0f : 1.5f;
    if (c->isSeated()) s *= 0.5f;
    // Police leave with a flat 2.0; no factor above or below, nor the relation, counts.
    if (c->m_faction == FactionsManager::kPolice) return 2.0f;
    if (c->m_target == this) s *= 1.8f;
    if (down) s *= 0.1f;
    if (c->m_isKnockOut) s *= 0.0f;
    s *= c->m_faction == FactionsManager::kCivilian || friendly ? 0.0f : 1.5f;
    // The relation is subtracted after the factors, so a zeroed score can still differ from 0. A
    // standing enemy on foot that is the current target and targets the player gets 1.5 * 1.8 *
    // 1.5 = 4.05 before it.
    return s - float(factions->GetRelation(m_faction, c->m_faction));
}
