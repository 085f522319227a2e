// What a character may shoot at and which of those it prefers: the target test, the threat
// score, the best-target search along the aim, the perception cone and the weapon's reach.
#include "Game/Varkon/Character.h"

#include "Game/AI/WantedLevelManager.h"
#include "Game/Camera/CameraManager.h"
#include "Game/Varkon/AnimationIndex.h"
#include "Game/Varkon/FactionsManager.h"
#include "Game/Varkon/TargetingRules.h"
#include "Game/Varkon/PlayerObject.h"
#include "Game/Varkon/Vehicle/Vehicle.h"
#include "Game/Weapon/Weapon.h"
#include "Game/World/GameObjectManager.h"
#include "Game/World/PhysicQueries.h"

#include <cmath>
#include <vector>

using quarra::vector3d;

// A percentage. getTargetScore multiplies by it and then by 0.01, so at 500 the target already
// held scores five times what it otherwise would, and a slightly better newcomer does not make the
// character switch.
int32_t Character::s_npcCurrentTargetThreatFactor = 500;

namespace {

using targeting::DistSq;
using targeting::DownOrStill;
using targeting::IsDestructible;

// Squared, because canTarget compares it with DistSq and so needs no square root. The comparisons
// leave the limit itself out: an object exactly 3000 away is out of range.
constexpr float kTargetRangeSq = 3000.0f * 3000.0f;

// A ratio of the best measure to this one; 0 where the measure is not positive.
float Ratio(float best, float mine) {
    // The best candidate gets 1 and the others less: with a best of 100, a measure of 400 gives
    // 0.25. As chooseTarget passes squared distances, an object twice as far gets a quarter, not a
    // half.
    return mine > 0.0f ? best / mine : 0.0f;
}

} // namespace

int32_t DestructiblePriority(const LevelObject*) {
    return 100;
}

bool Character::isStoryCharacterType() const {
    return metaType && !metaType->scriptNames.empty() && metaType->scriptNames[0] >= 0;
}

// The refusals come first, then the reasons to accept. Characters are settled entirely in the
// first branch, so the range tests at the end see only destructibles and vehicles.
bool Character::canTarget(LevelObject* candidate) const {
    if (!candidate) return false;
    const float d2 = DistSq(GetPosition(), candidate->GetPosition());
    if (const Character* c = AsCharacter(candidate)) {
        if (c->m_neverTarget) return false;
        const FactionsManager* factions = FactionsManager::GetInstance();
        // This stands before the storyCharactersHostile test, so a story character still cannot
        // target friends or ignored characters while that switch is on.
        if (factions->IsFriendly(c->m_faction, m_faction) || c->m_ignored) return false;
        // The player is exempt from the range limit, so a hostile character can target the player
        // from any distance.
        if (!IsPlayer(c) && d2 >= kTargetRangeSq) return false;
        const WantedLevelManager* wanted = WantedLevelManager::Peek();
        if (isStoryCharacterType() && wanted && wanted->storyCharactersHostile) return true;
        return factions->IsHostile(m_faction, c->m_faction);
    }
    if (IsDestructible(candidate)) return d2 < kTargetRangeSq;
    // The vehicle the character is using is never its own target.
    if (IsVehicleObject(candidate) && candidate != m_currentVehicle) return d2 < kTargetRangeSq;
    return false;
}

// Mostly a product of factors, so their order does not matter until the relation is subtracted at
// the end. Example: a healthy, standing player of a non-civilian faction, on foot, who is the
// current target of an ordinary character and targets it back, scores 1 * 5 * 2 * 1.8 * 1.5 = 27
// before the relation is taken off.
float Character::getTargetScore(LevelObject* candidate) const {
    if (!candidate) return 0.0f;
    // Health of 25 or less starts the score at 0, and no later factor can lift it; only the
    // relation still moves it.
    float s = candidate->GetHealth() < 26 ? 0.0f : 1.0f;
    const Character* c = AsCharacter(candidate);
    if (!c) return IsDestructible(candidate) || IsVehicleObject(candidate) ? 0.0f : s;
    const bool down = DownOrStill(*c);
    if (candidate == m_target && !down && !c->m_isKnockOut) s = s * float(s_npcCurrentTargetThreatFactor) * 0.01f;
    if (c->isSeated()) s *= 0.5f;
    if (IsPlayer(c)) {
        s *= 2.0f;
        if (isStoryCharacterType()) s *= 2.0f;
    }
    if (c->m_target == this) s *= 1.8f;
    if (down) s *= 0.1f;
    if (c->m_isKnockOut) s *= 0.0f;
    s *= c->m_faction == FactionsManager::kCivilian ? 0.0f : 1.5f;
    // The subtraction follows the factors, so a score they brought to 0 can still end below or
    // above 0, depending on the relation.
    return s - float(FactionsManager::GetInstance()->GetRelation(m_faction, c->m_faction));
}

// Only the player picks destructibles and vehicles out of the object list; for anyone else a
// non-character is refused here. Such an object can still compete as the target already held,
// which collectTargets adds without this test.
bool Character::acceptsAsTarget(LevelObject* object, bool player) const {
    if (Character* c = AsCharacter(object)) return c->isTargetable() && canTarget(object);
    if (!player) return false;
    if (IsDestructible(object)) return object->IsInWorld() && !object->IsDestroyed() && canTarget(object);
    if (IsVehicleObject(object)) {
        // A vehicle serving as the player's cover is left out while its fixture is the cover
        // fixture.
        if (m_coverFixture && GetFixtureOwner(m_coverFixture) == object) return false;
        return (object->flags & kObjectTargetable) && !object->IsDestroyed() && canTarget(object);
    }
    return false;
}

void Character::collectTargets(std::vector<TargetCandidate>& out) const {
    out.clear();
    const bool player = IsPlayer(this);
    vector3d eye, aim;
    if (player) {
        const CameraManager* camera = CameraManager::GetInstance();
        eye = camera->GetPosition();
        aim = camera->GetDirection();
    } else {
        eye = GetPosition();
        aim = GetNegYAxis();
    }
    const vector3d at = GetPosition();
    auto add = [&](LevelObject* object) {
        const vector3d p = object->GetPosition();
        vector3d toward = p - eye;
        const float eyeSq = toward.getLengthSQ();
        // A candidate at the eye has no direction: its cosine counts as 1, an angle of 0.
        float cosine = 1.0f;
        // The vector is not normalised, hence the division by its length. The measure stored is 1
        // minus the cosine: 0 straight ahead, 1 at a right angle and 2 directly behind.
        if (eyeSq > 0.0f) cosine = std::max(-1.0f, aim.dotProduct(toward) / std::sqrt(eyeSq));
        out.push_back({object, DistSq(at, p), eyeSq, 1.0f - cosine});
    };
    LevelObject* target = m_target;
    // The held target goes in first and without canTarget: being first, it wins ties in
    // chooseTarget.
    if (target && (AsCharacter(target) || IsDestructible(target) || IsVehicleObject(target))) add(target);
    LevelObject* current = GetPlayerObject();
    if (!player && current && target != current && canTarget(current)) add(current);
    // The user's player lives in no list of its own: it looks over the level's first.
    const ObjectList* objects = list ? list : GameObjectManager::GetInstance()->GetList(0);
    if (!objects) return;
    for (LevelObject* o = objects->first; o; o = o->next) {
        // The held target and the player were dealt with above, so skipping them here keeps them
        // from being entered twice.
        if (o == this || o == target || (!player && o == current)) continue;
        if (acceptsAsTarget(o, player)) add(o);
    }
}

LevelObject* Character::chooseTarget(const std::vector<TargetCandidate>& candidates) const {
    if (candidates.empty()) return nullptr;
    // The smallest of each measure, a 0 counting as none.
    float best[3] = {0.0f, 0.0f, 0.0f};
    for (const TargetCandidate& k : candidates) {
        const float m[3] = {k.distanceSq, k.eyeDistanceSq, k.angle};
        for (int32_t i = 0; i < 3; ++i)
            if (m[i] != 0.0f && (best[i] == 0.0f || m[i] < best[i])) best[i] = m[i];
    }
    const bool player = IsPlayer(this);
    const Weapon* weapon = player ? getCurrentWeapon() : nullptr;
    const bool meleeOnFoot = player && !isSeated() && !m_inCover && weapon && weapon->IsMelee();
    LevelObject* chosen = nullptr;
    float top = 0.0f;
    for (const TargetCandidate& k : candidates) {
        float score = Ratio(best[0], k.distanceSq) * m_targetFactors[0] +
                      Ratio(best[1], k.eyeDistanceSq) * m_targetFactors[1] +
                      Ratio(best[2], k.angle) * m_targetFactors[2] + getTargetScore(k.object) * m_targetFactors[3];
        if (meleeOnFoot && AsCharacter(k.object)) score *= 2.0f;
        // The first candidate is taken whatever its score, so a list with only negative scores
        // still yields a target. The strict comparison leaves a tie with the earlier entry.
        if (!chosen || score > top) {
            chosen = k.object;
            top = score;
        }
    }
    return chosen;
}

// The member vector is reused so that repeated searches need not allocate again. Its object
// pointers are meant for this one search; collectTargets clears them at the start of the next.
LevelObject* Character::findBestTarget() {
    std::vector<TargetCandidate>& candidates = m_targetScratch;
    collectTargets(candidates);
    return chooseTarget(candidates);
}

bool Character::perceives(LevelObject* object) const {
    if (!object) return false;
    const vector3d p = GetPosition();
    vector3d toward = object->GetPosition() - p;
    const float d2 = toward.getLengthSQ();
    const float inner = float(m_guardProximityRadius), outer = m_guardDetectionRadius;
    if (d2 <= inner * inner) return true;
    if (d2 > outer * outer) return false;
    if (m_alwaysPerceive) return true;
    if (d2 > 0.0f) toward *= 1.0f / std::sqrt(d2);
    // The cosine falls as the angle grows, so being inside the cone means a dot product at or
    // above the limit. A detection angle of 60 gives 0.5 and accepts objects up to 60 degrees to
    // either side of the facing.
    const float limit = std::cos(m_guardDetectionAngle * float(M_PI) / 180.0f);
    return GetNegYAxis().dotProduct(toward) >= limit;
}

int32_t Character::getWeaponRange(LevelObject* object) const {
    const Weapon* weapon = getCurrentWeapon();
    if (!weapon) return 0;
    return canMeleeWithWeapon(object) ? weapon->GetMeleeDistance() : weapon->GetRange();
}
