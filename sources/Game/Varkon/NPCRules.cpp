/*
 * Holds the arithmetic and decisions of NPC behaviour as free functions that keep no state of
 * their own. Timers come in by reference and draws as plain arguments, so the same inputs give the
 * same result. Integers are widened to 64 bits before they are multiplied or negated, which keeps
 * extreme values defined. ApplyRecord stands apart: it writes a spawn record into a character and
 * also consults the animation table.
 */
#include "Game/Varkon/NPCRules.h"

#include "Game/Varkon/AnimationManager.h"
#include "Game/Varkon/Character.h"
#include "Game/World/GameObjectManager.h"
#include "kzf/console/Console.h"

#include <algorithm>
#include <limits>

namespace NpcRules {

// Adds a percentage bonus to the cash: 50 with outfitBonus 3 and shopFactor 10 gives 1500 / 100 =
// 15, so 65. A negative bonus can take the result below zero, as the clamp only keeps it within
// int32.
int32_t CashDropAmount(int32_t cash, int32_t outfitBonus, int32_t shopFactor) {
    if (cash < 1) return 0;
    const int64_t first = int64_t(cash) * outfitBonus; // fits: both factors are 32-bit
    int64_t product = 0;
    int64_t bonus = 0;
    if (__builtin_mul_overflow(first, int64_t(shopFactor), &product)) {
        // Far past the int32 range either way: only its sign matters for the clamp.
        bonus = ((first < 0) != (shopFactor < 0)) ? std::numeric_limits<int64_t>::min() / 100
                                                  : std::numeric_limits<int64_t>::max() / 100;
    } else {
        bonus = product / 100; // truncates towards zero
    }
    const int64_t amount = int64_t(cash) + bonus; // no overflow: |bonus| <= 2^63 / 100
    return int32_t(std::clamp<int64_t>(amount, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// A timer below zero acts as a delay: the clamp holds alpha at 1 until it passes zero. The sum
// saturates instead of wrapping, so a corpse past its time stays due for removal.
CorpseFadeStep AdvanceCorpseFade(int32_t& deathFadeTimeMs, int32_t dtMs) {
    const int64_t t = std::clamp<int64_t>(int64_t(deathFadeTimeMs) + std::max(dtMs, 0), std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max());
    deathFadeTimeMs = int32_t(t);
    CorpseFadeStep step;
    step.alpha = std::clamp(1.0f - float(t) / float(kCorpseFadeMs), 0.0f, 1.0f);
    step.remove = t >= kCorpseFadeMs;
    if (step.remove) step.alpha = 0.0f;
    return step;
}

// When the fade ends, leftMs keeps its old value, so the caller has to go by ended: 10 ms left
// with a 16 ms frame ends it and still leaves 10. Named or aliased NPCs end at once, fully opaque.
FadeInStep AdvanceFadeIn(int32_t& leftMs, int32_t dtMs, bool namedOrAliased) {
    FadeInStep step;
    const int64_t left = int64_t(leftMs) - std::max(dtMs, 0);
    if (namedOrAliased || left < 1) {
        step.ended = true;
        step.alpha = 1.0f;
        return step;
    }
    leftMs = int32_t(left);
    step.alpha = std::clamp(1.0f - float(left) / float(kFadeInMs), 0.0f, 1.0f);
    return step;
}

bool IgnoresDamageFrom(const Character* source, const Character* followTarget, const Character* player,
                       bool sourceFactionFriendly) {
    if (!source) return false;
    // Tested before the player exception, so a follower ignores damage from its leader even when
    // that is the player. Otherwise the player's hits count whatever the faction.
    if (source == followTarget) return true;
    return source != player && sourceFactionFriendly;
}

bool PlayerGetsCredit(const Character* source, const Character* lastAttacker, const Character* player,
                      int32_t damageKind) {
    // Without this, a null player would equal a null source's missing lastAttacker and earn
    // credit.
    if (!player) return false;
    // A known source decides alone; the last attacker matters only for damage without one.
    if (source) return source == player;
    return lastAttacker == player && (damageKind == 12 || damageKind == 14);
}

// Gives 1 to shotsMax: with shotsMax 4, a draw of -7 becomes 7 % 4 + 1 = 4. The early return also
// keeps zero out of the modulo.
int32_t CoverShotsDraw(int32_t shotsMax, int32_t draw) {
    if (shotsMax <= 0) return 1;
    return int32_t(int64_t(draw < 0 ? -int64_t(draw) : draw) % shotsMax) + 1;
}

// Gives 1 to period, never 0 for a positive period: with 3000, a draw of 7000 gives 3000 - 1000 =
// 2000, and 6000 gives the full 3000.
int32_t CoverPeekDraw(int32_t period, int32_t draw) {
    if (period <= 0) return 0;
    return period - int32_t((draw < 0 ? -int64_t(draw) : int64_t(draw)) % period);
}

int32_t PursuitManeuverDraw(int32_t draw) {
    // The remainder, 0 to 99, falls into five bands of 20 values each; a draw of -135 becomes 35
    // and returns 1.
    const int64_t r = (draw < 0 ? -int64_t(draw) : int64_t(draw)) % 100;
    if (r < 20) return 2;
    if (r < 40) return 1;
    if (r < 60) return 6;
    if (r < 80) return 5;
    return 4;
}

// Returns the record's cash instead of storing it, so the caller has to keep it.
int32_t ApplyRecord(Character& c, const NpcData& r) {
    c.m_maxHealth = c.m_baseMaxHealth = c.m_health = r.health;
    c.m_faction = r.faction;
    c.m_factionGroup = r.factionGroup;
    c.m_weaponIndex = r.weaponIndex;
    c.m_firingRate = r.firingRate;
    // A list with fewer than two entries leaves the character's existing value in place for each
    // missing one.
    if (r.burstLengths.size() > 0) c.m_burstLengthMin = r.burstLengths[0];
    if (r.burstLengths.size() > 1) c.m_burstLengthMax = r.burstLengths[1];
    if (r.burstWaits.size() > 0) c.m_burstWaitMin = r.burstWaits[0];
    if (r.burstWaits.size() > 1) c.m_burstWaitMax = r.burstWaits[1];
    c.m_coverShotsMax = r.coverShots;
    c.m_coverPeekPeriod = r.coverPeekPeriod;
    c.m_engageFactorNear = r.engageFactorNear;
    c.m_engageFactorFar = r.engageFactorFar;
    c.m_recordValues[3] = r.reloadSpeed;
    c.m_engageDistance = 0;
    c.m_nameId = r.nameId;
    c.m_modelIndex = r.modelIndex;
    c.m_forceScriptedRole = r.fightsBack;
    c.m_prefersMelee = r.prefersMelee;
    c.m_prefersThrowable = r.prefersThrowable;
    c.m_attackPlayerOnSight = r.attackPlayerOnSight != 0;
    c.m_defaultGuardZoneRadius = r.guardZoneRadius;
    c.m_defaultGuardDetectionRadius = r.guardDetectionRadius;
    c.m_defaultGuardProximityRadius = r.guardProximityRadius;
    c.m_defaultGuardDetectionAngle = r.guardDetectionAngle;
    c.m_voiceIndex = r.voiceIndex;
    c.setFollowerClass(r.followerClass);

    const AnimationManager* animations = AnimationManager::GetInstance();
    const AnimationSet* row = animations ? animations->getSet(r.animationSet) : nullptr;
    // The set number and its data change together or not at all, so an unknown number cannot leave
    // them disagreeing.
    if (row) {
        c.m_animator.m_baseSet = r.animationSet;
        c.m_animator.m_set = *row;
    } else {
        kzf::Println("NPC %s: animation set %d is not in the table of %d; the set stays as it is", c.name.c_str(),
                     int(r.animationSet), animations ? int(animations->GetSetCount()) : 0);
    }
    return r.cash;
}

} // namespace NpcRules
